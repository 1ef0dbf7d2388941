/*
 * Runs a program in its own process with stdin empty and stdout and stderr redirected to two files
 * in a scratch directory. It waits for the program, then reads the files back into a Result and
 * deletes them. Spawn has a Windows body built on CreateProcessA with inheritable file handles and
 * a POSIX body built on posix_spawn with file actions.
 */
#include "run_process.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace runproc {

// A missing or unreadable file gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a failure as false instead of throwing.
  return std::filesystem::exists(path, ec);
}

namespace {

#ifdef _WIN32
// One argument as the C run-time's command-line parser splits it back.
std::string Quote(const std::string& arg) {
  // An argument is left bare only when it is non-empty and free of whitespace and quotes; an empty
  // argument becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes matter only before a quote: there they are doubled plus one to escape it, so
    // a\"b becomes "a\\\"b"; elsewhere they stay as they are.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

HANDLE Inheritable(const std::string& path, DWORD access, DWORD creation) {
  // Marked inheritable so the child receives these handles through the bInheritHandles TRUE passed
  // below.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

int Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
  std::string line;
  for (const std::string& a : argv) line += (line.empty() ? "" : " ") + Quote(a);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
  startup.hStdOutput = Inheritable(outPath, GENERIC_WRITE, CREATE_ALWAYS);
  startup.hStdError = Inheritable(errPath, GENERIC_WRITE, CREATE_ALWAYS);
  PROCESS_INFORMATION process = {};
  int status = -1;
  // line.data() is passed because CreateProcessA takes a writable command line.
  if (CreateProcessA(argv[0].c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    // status stays -1 when the process could not start or its exit code cannot be read.
    if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Handles are closed whether or not the process started; the ones that failed to open are
  // skipped.
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return status;
}
#else
int Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int status = -1;
  pid_t pid = 0;
  // args[0] is used as a path; posix_spawn does not search PATH.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A child killed by a signal gives 128 plus the signal number, so SIGKILL (9) reports 137.
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  return status;
}
#endif

}  // namespace

Result Run(const std::vector<std::string>& argv, const std::string& scratchDir) {
  const std::filesystem::path dir(scratchDir);
  // Every call uses these same two names in scratchDir, so concurrent runs need different scratch
  // directories.
  const std::string outPath = (dir / ".stdout").string(), errPath = (dir / ".stderr").string();
  Result r;
  r.status = Spawn(argv, outPath, errPath);
  r.out = Slurp(outPath);
  r.err = Slurp(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}

}  // namespace runproc
