// Wildcard patterns from query texts: the first line is the pattern, the rest
// the word.
#include <cstdint>
#include <string>

#include "fulltext/runtime/wildcard.h"
#include "fuzz/fulltext/fuzz_task.h"

// Without a newline the whole input is the pattern and the word is empty. The calls take C
// strings, so a zero byte ends either one early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t nl = text.find('\n');
  std::string pattern = text.substr(0, nl);
  std::string word = nl == std::string::npos ? "" : text.substr(nl + 1);
  STR_wildcheck(gsv, pattern.c_str(), 1, 1);
  STR_wildcheck(gsv, pattern.c_str(), 0, 0);
  STR_wildmatch(gsv, pattern.c_str(), word.c_str(), -1, 0);
  // An explicit length cuts the word short: "abc" is matched with length 1.
  STR_wildmatch(gsv, pattern.c_str(), word.c_str(), static_cast<int>(word.size() / 2), 1);
  // Room for the whole pattern and its terminator.
  std::string prefix(pattern.size() + 1, '\0');
  STR_wildprefix(gsv, pattern.c_str(), prefix.data());
  return 0;
}
