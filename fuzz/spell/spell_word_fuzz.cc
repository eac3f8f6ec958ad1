// Words as the host passes them: fold, show and encode an arbitrary byte
// string under languages with their own folding rules (English, Dutch, Swiss
// German), with every output size.
#include <cstring>

#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/spell_state.h"
#include "spell/word_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  static const bool loaded = [] {
    for (const char* name : {"english", "dutch", "swiss_german"}) {
      const tools::LanguageDef* def = tools::FindLanguage(name);
      std::vector<uint8_t> ph = LanguageDataEncode(tools::MakeLanguageSpec(*def, {"", "\x10", "\x13"}));
      std::string path = fuzz::ScratchPath("qmspell_fuzz_word_ph");
      fuzz::WriteScratch(path, ph.data(), ph.size());
      tools::LoadLanguage(path, def->code);
      std::remove(path.c_str());
    }
    return true;
  }();
  (void)loaded;
  if (size == 0) return 0;
  unsigned char word[96];
  size_t n = size < sizeof word - 1 ? size : sizeof word - 1;
  std::memcpy(word, data + 1, n > 0 ? n - 1 : 0);
  word[n > 0 ? n - 1 : 0] = 0;
  const int outsize = 1 + data[0] % 70;  // includes sizes the library refuses
  for (int code : {1, 10, 14}) {
    QMSPELL_setlanguage(code);
    unsigned char folded[64];
    int flags = QMSPELL_doflags(word, folded, outsize);
    if (flags < 0) continue;
    unsigned char shown[300];
    QMSPELL_undoflags(folded, flags, shown);
    QMSPELL_undoflags(folded, data[0], shown);
    uint8_t enc[kEncodedMax];
    int len = SpellEncodeWord(folded, enc, sizeof enc, (data[0] & 1) != 0);
    if (len > 2) SpellDecodeCodes(*State().active_phon, enc + 2, enc + len);
  }
  return 0;
}
