// Core lexicons: read, look words up, walk every length.
#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/core_lexicon.h"

// Writes the input to a scratch file that the next run overwrites and reads it back as a core
// lexicon. A refused file ends the run; an accepted one is searched, walked at lengths 0 to 16 and
// freed before returning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  static const std::string path = fuzz::ScratchPath("qmspell_fuzz_clx");
  fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  COREHEAD head;
  CORELEX* lex = QMSPELL_clxread(p.data(), -1, 0, &head);
  if (lex == nullptr) return 0;
  for (const char* w : {"a", "the", "zebra", "abcdefghijklmno", "\xff\xfe"})
    CoreLexiconLookup(*lex, reinterpret_cast<const uint8_t*>(w));
  for (int len = 0; len <= 16; ++len) CoreLexiconWalk(*lex, len, [](const uint8_t*, int) { return true; });
  QMSPELL_clxfree(lex);
  return 0;
}
