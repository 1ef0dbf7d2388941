// OGC WKT1 read as a tree: KEYWORD[value, value, CHILD[...], ...].
#ifndef ZELTO_GEO_WKT_PARSER_H
#define ZELTO_GEO_WKT_PARSER_H

#include <string>
#include <vector>

namespace geo {

struct WktNode {
  std::string keyword;
  // Quoted texts (without their quotes), numbers and bare words, in order.
  std::vector<std::string> values;
  std::vector<WktNode> children;

  // The first direct child of that keyword (case-insensitive), or null.
  const WktNode* Child(const char* name) const;
  // Value i read as a number; false when absent or not wholly a number.
  bool Number(std::size_t i, double& out) const;
  // Value i, or "" when absent.
  const std::string& Text(std::size_t i) const;
};

// False for text that is not one well-formed node (nothing may follow it but
// blanks), or that nests deeper than any coordinate system does.
bool ParseWkt(const std::string& text, WktNode& root);

// A number as the C locale writes it, exponent included, whatever locale the
// process has set; false unless the whole text is one finite number.
bool ReadNumber(const std::string& text, double& out);

}  // namespace geo

#endif
