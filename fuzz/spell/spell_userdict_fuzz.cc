// User dictionaries: open under English, enumerate, look up, add, close.
#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/user_dict.h"
#include "spell/word_coding.h"

// Each run rewrites one scratch file with the input and opens it as a dictionary; a null handle
// ends the run. Otherwise the same handle is walked, searched for one word, given three words and
// closed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  static const std::string path = fuzz::ScratchPath("qmspell_fuzz_clam");
  fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  // The open call gets a writable, 0-ended copy, so the static path stays unchanged.
  p.push_back(0);
  CLAM* d = QMSPELL_clamopen(5, 2, p.data());
  if (d == nullptr) return 0;
  unsigned char buf[300];
  int flag;
  // The third argument is 1 on the first call and 0 afterwards; a negative result ends the walk.
  for (int r = QMSPELL_clamnext(buf, &flag, 1, d); r >= 0; r = QMSPELL_clamnext(buf, &flag, 0, d)) {
  }
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>("hello"), enc, sizeof enc, false);
  if (n > 0) UserDictLookupEncoded(*d, enc, n);
  for (const char* w : {"hello", "zebra", "qwerty"}) {
    unsigned char word[16];
    std::snprintf(reinterpret_cast<char*>(word), sizeof word, "%s", w);
    QMSPELL_clamadd(word, 1, d);
  }
  QMSPELL_clamclose(d);
  QMSPELL_memfree();
  return 0;
}
