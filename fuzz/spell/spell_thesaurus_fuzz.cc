// Thesaurus files (a lexicon file with a thesaurus section): open under
// English, look a few words up, page through their meanings and read every
// synonym list.
#include "fuzz/spell/spell_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  static const std::string path = fuzz::ScratchPath("qmspell_fuzz_th");
  fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  LEX* lex = QMSPELL_lexopen(0, 0, p.data(), 0);
  if (lex == nullptr) return 0;
  if (QMSPELL_thesopen(lex) == 1) {
    QMSPELL_engsetths();
    static char buf[8][256];
    char* lines[8];
    for (int i = 0; i < 8; ++i) lines[i] = buf[i];
    for (const char* w : {"a", "the", "hello", "Zebra", "walking", "two words"}) {
      std::string word = w;
      for (int first = 1; first <= 9; first += 8) {
        int n = QMSPELL_thesword(word.data(), first, 8, lines);
        for (int m = first; m < first + n; ++m) {
          char** lists[5];
          QMSPELL_thesinfo(m, lists);
        }
      }
    }
    QMSPELL_thescntrl((1L << 16) | 1);
    std::string word = "the";
    QMSPELL_thesword(word.data(), 1, 8, lines);
    QMSPELL_thesclose();
  }
  QMSPELL_lexclose(lex);
  return 0;
}
