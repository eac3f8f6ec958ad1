#include "fulltext/query/thesaurus.h"

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/query/phrase_parser.h"
#include "fulltext/query/topic_tree.h"

namespace {

constexpr size_t kMarkLength = sizeof kHyphenMark - 1;

}  // namespace

int HyphenExpand(Gsv* gsv, OpCode op, const char* pattern, int word_class, TpcNodeId* node) {
  *node = 0;
  if (pattern == nullptr) return 1;
  while (std::strncmp(pattern, kHyphenMark, kMarkLength) == 0) pattern += kMarkLength;
  // Parts between the first two marks; the rest, with its marks as '-', is
  // the last part.
  std::vector<std::string> parts;
  const char* at = pattern;
  while (parts.size() < 2) {
    const char* mark = std::strstr(at, kHyphenMark);
    if (mark == nullptr) break;
    parts.emplace_back(at, static_cast<size_t>(mark - at));
    at = mark + kMarkLength;
  }
  if (parts.empty()) return 1;
  std::string last;
  for (const char* c = at; *c != 0;) {
    if (std::strncmp(c, kHyphenMark, kMarkLength) == 0) {
      last += '-';
      c += kMarkLength;
    } else {
      last += *c++;
    }
  }
  parts.push_back(last);
  std::string text;
  if (parts.size() == 2) {
    const std::string& a = parts[0];
    const std::string& b = parts[1];
    text = a + b + ", " + a + " " + b + ", " + a + "-" + b;
  } else {
    const std::string& a = parts[0];
    const std::string& b = parts[1];
    const std::string& d = parts[2];
    text = a + b + d + ", " + a + b + " " + d + ", " + a + " " + b + d + ", " + a + " " + b + " " + d + ", " + a +
           "-" + b + "-" + d;
  }
  PqOptions options{};
  PqOptSet(&options, kOptDefLeaf,
           static_cast<int32_t>((op & kOpCase) != 0 ? (kOpRowWord | kOpCase) : kOpRowStem));
  PqOptSet(&options, kOptDefPhrase, kOpRowPhrase);
  PqOptSet(&options, kOptDefComb, static_cast<int32_t>(kOpRowAny | (op & kOpMany)));
  PqOptSet(&options, kOptAutoWild, 1);
  PqOptSet(&options, kOptForceOparg, word_class);
  return TpcTreeBuild(gsv, &options, text.c_str(), nullptr, nullptr, node, nullptr, nullptr) == 0 ? 0 : -2;
}
