// Text environments: decode the input as a "DT" image, and when it holds
// together, describe a few texts under it (its tables drive the matches).
#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/text_env.h"
#include "spell/tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  QmDetEnv env;
  if (TextEnvDecode(data, size, -1, &env) != 0) return 0;
  env.language = 1;
  QMSPELL_envopen(&env);
  TOKEN t{};
  if (QMSPELL_tokinit(&t, 0) == 1) {
    const char* text = "(The) l'house's 12/05/97 $1,234.56th xiv word!! \"etc.\" well-known a) (x(y)z) end.";
    for (const char* c = text;; ++c) {
      int r = QMSPELL_tokmake(static_cast<unsigned char>(*c), 0, &t);
      if (r == 1)
        for (int i = 0; i < 100 && QMSPELL_tokdesc(&t) > 4; ++i) {
          QMSPELL_tokspos(&t);
          QMSPELL_tokepos(&t);
        }
      if (r == 4) QMSPELL_tokinit(&t, 2);
      if (*c == 0) break;
    }
  }
  QmDetEnv empty;
  empty.language = 1;
  QMSPELL_envopen(&empty);  // the record on the stack goes; leave none behind
  QMSPELL_envclose(1);
  return 0;
}
