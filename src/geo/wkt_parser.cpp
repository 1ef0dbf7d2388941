/*
 * Parses WKT1 text into a WktNode tree by recursive descent. Parser keeps a reference to the text
 * and one cursor; Node reads a keyword and its bracketed items and calls itself for each nested
 * node; Document requires that only blanks follow the root. The accessors then read the finished
 * tree, and ReadNumber turns values into doubles the same way under any locale.
 */
#include "geo/wkt_parser.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace geo {

namespace {

// Depth starts at 0 for the root, so 33 nested levels are accepted.
constexpr int kMaxDepth = 32;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// '.', '+' and '-' count as word characters, so a number such as -1.5e+3 reads as one bare word.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '+' || c == '-';
}

bool EqualNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(const std::string& text) : s_(text) {}

  bool Document(WktNode& root) {
    if (!Node(root, 0)) return false;
    SkipBlanks();
    return at_ == s_.size();
  }

 private:
  void SkipBlanks() {
    while (at_ < s_.size() && IsBlank(s_[at_])) ++at_;
  }

  bool Word(std::string& out) {
    const std::size_t from = at_;
    while (at_ < s_.size() && IsWordChar(s_[at_])) ++at_;
    out.assign(s_, from, at_ - from);
    return at_ > from;
  }

  // WKT doubles a quote inside a quoted text.
  bool Quoted(std::string& out) {
    // The cursor starts on the opening quote; text with no closing quote fails.
    ++at_;
    out.clear();
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c != '"') {
        out += c;
      } else if (at_ < s_.size() && s_[at_] == '"') {
        out += '"';
        ++at_;
      } else {
        return true;
      }
    }
    return false;
  }

  bool Node(WktNode& node, int depth) {
    if (depth > kMaxDepth) return false;
    SkipBlanks();
    if (!Word(node.keyword)) return false;
    SkipBlanks();
    if (at_ >= s_.size() || (s_[at_] != '[' && s_[at_] != '(')) return false;
    // A node must close with the kind of bracket it opened with: "A[1)" fails.
    const char close = s_[at_] == '[' ? ']' : ')';
    ++at_;
    for (;;) {
      SkipBlanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_] == '"') {
        std::string text;
        if (!Quoted(text)) return false;
        node.values.push_back(std::move(text));
      } else {
        const std::size_t start = at_;
        std::string word;
        // An empty item fails, so "A[]" and "A[1,,2]" are rejected.
        if (!Word(word)) return false;
        SkipBlanks();
        // A word followed by '[' or '(' is a nested keyword. The cursor returns to its start so
        // that the recursive Node reads the keyword again.
        if (at_ < s_.size() && (s_[at_] == '[' || s_[at_] == '(')) {
          at_ = start;
          node.children.emplace_back();
          if (!Node(node.children.back(), depth + 1)) return false;
        } else {
          node.values.push_back(std::move(word));
        }
      }
      SkipBlanks();
      if (at_ >= s_.size()) return false;
      if (s_[at_] == close) {
        ++at_;
        return true;
      }
      if (s_[at_] != ',') return false;
      ++at_;
    }
  }

  const std::string& s_;
  std::size_t at_ = 0;
};

}  // namespace

const WktNode* WktNode::Child(const char* name) const {
  for (const WktNode& c : children) {
    if (EqualNoCase(c.keyword, name)) return &c;
  }
  return nullptr;
}

bool WktNode::Number(std::size_t i, double& out) const { return i < values.size() && ReadNumber(values[i], out); }

const std::string& WktNode::Text(std::size_t i) const {
  // The empty string is static, so the returned reference outlives the call.
  static const std::string kEmpty;
  return i < values.size() ? values[i] : kEmpty;
}

bool ParseWkt(const std::string& text, WktNode& root) {
  // The reset means a failed parse never keeps parts of an earlier tree, though it may leave a
  // partial new one.
  root = WktNode();
  return Parser(text).Document(root);
}

bool ReadNumber(const std::string& text, double& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars takes no '+', which WKT writers sometimes put before a number.
  if (first != last && *first == '+') ++first;
  double v = 0.0;
  const auto r = std::from_chars(first, last, v);
  // Trailing text, overflow, "inf" and "nan" all fail: "12abc" and "1e999" are rejected, while
  // "+5" reads 5.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return false;
  out = v;
  return true;
}

}  // namespace geo
