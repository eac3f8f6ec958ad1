// libhyphen's marks for one word, the reference the hyphenation data is
// built and checked against: byte i of the answer has bit 0 set when the
// word may break after its byte i. The word is in the dictionary's own
// encoding (UTF-8 or one byte a letter).
#ifndef SPELL_TOOLS_LIBHYPHEN_MARKS_H_
#define SPELL_TOOLS_LIBHYPHEN_MARKS_H_

#include <hyphen.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qmspell::tools {

inline std::vector<char> LibhyphenMarks(HyphenDict* dict, const std::string& word) {
  std::vector<char> hy(word.size() + 5, 0);
  char** rep = nullptr;
  int* pos = nullptr;
  int* cut = nullptr;
  hnj_hyphen_hyphenate2(dict, word.data(), static_cast<int>(word.size()), hy.data(), nullptr, &rep, &pos,
                        &cut);
  if (rep != nullptr) {
    for (size_t i = 0; i < word.size(); ++i) std::free(rep[i]);
    std::free(rep);
    std::free(pos);
    std::free(cut);
  }
  return hy;
}

}  // namespace qmspell::tools

#endif  // SPELL_TOOLS_LIBHYPHEN_MARKS_H_
