// Language data files ("PH"): load, code a few words, release.
#include <cstring>

#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/word_coding.h"

// Loads the input as a language data file, then tries codes 1 to 16 to find what it registered.
// Each loaded language is made active, takes a few words through flagging, unflagging and
// encoding, and is closed again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  static const std::string path = fuzz::ScratchPath("qmspell_fuzz_ph");
  fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  if (QMSPELL_phonread(p.data(), 0, 0) != 0) return 0;
  for (int code = 1; code <= 16; ++code) {
    if (PhonLoaded(code) == nullptr) continue;
    QMSPELL_setlanguage(code);
    for (const char* w : {"hello", "Paris", "e.g.", "BeLow", "IJssel", "Aerger", "accommodate", "x'y-z."}) {
      unsigned char word[64], folded[64], out[200];
      std::strcpy(reinterpret_cast<char*>(word), w);
      int flags = QMSPELL_doflags(word, folded, 64);
      if (flags < 0) continue;
      QMSPELL_undoflags(folded, flags, out);
      uint8_t enc[kEncodedMax];
      SpellEncodeWord(folded, enc, sizeof enc, false);
    }
    // Closes until the language is gone, so that none stays loaded for the next input; a failing
    // close also ends the loop, which could otherwise spin.
    while (QMSPELL_phonclose(code) == 0 && PhonLoaded(code) != nullptr) {
    }
  }
  return 0;
}
