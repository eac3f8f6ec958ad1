// The tokenizer: the input is host text (with 0 bytes standing for skipped
// positions, the byte after each giving their count), fed under the English
// environment; every token is described to its end.
#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/text_env.h"
#include "spell/tokenizer.h"
#include "spell/tools/text_env_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  static QmDetEnv env;
  static bool loaded = false;
  if (!loaded) {
    std::vector<uint8_t> image = TextEnvEncode(tools::TextEnvForLanguage(1));
    loaded = TextEnvDecode(image.data(), image.size(), 1, &env) == 0;
    static CACHE* words = QMSPELL_cshopen(1, 2, 4096, 0);
    for (const char* w : {"the", "house", "word", "well", "known", "s", "etc", "a"}) {
      std::string s = w;
      QMSPELL_cshadd(reinterpret_cast<unsigned char*>(s.data()), 1, words);
    }
  }
  QMSPELL_envopen(&env);
  TOKEN t{};
  if (QMSPELL_tokinit(&t, 0) != 1) return 0;
  for (size_t i = 0; i <= size; ++i) {
    int c = i < size ? data[i] : 0;
    int skipped = 0;
    if (c == 0 && i + 1 < size) skipped = data[++i];
    int r = QMSPELL_tokmake(c, skipped, &t);
    if (r == 1) {
      for (int k = 0; k < 300; ++k) {
        int d = QMSPELL_tokdesc(&t);
        QMSPELL_tokspos(&t);
        QMSPELL_tokepos(&t);
        if (d == 17) QMSPELL_tokskip(&t);
        if (d == 2 || d == 4 || d == 6) break;
      }
    }
    if (r == 4 || t.status == 4) QMSPELL_tokinit(&t, 2);
  }
  return 0;
}
