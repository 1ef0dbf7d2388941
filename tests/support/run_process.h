// Runs a program as a user would from a shell: its own process, stdout and
// stderr captured, exit status reported.
#ifndef ZELTO_TEST_RUN_PROCESS_H
#define ZELTO_TEST_RUN_PROCESS_H

#include <string>
#include <vector>

namespace runproc {

struct Result {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the arguments; stdin is empty, stdout and stderr
// go through files in scratchDir.
Result Run(const std::vector<std::string>& argv, const std::string& scratchDir);

std::string Slurp(const std::string& path);
bool Exists(const std::string& path);

}  // namespace runproc

#endif
