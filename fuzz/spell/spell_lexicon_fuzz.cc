// Lexicon files: open under English, look words up, walk every entry.
#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/lexicon_file.h"
#include "spell/word_coding.h"

// Loads English first, because the lexicon is opened under the active language, then opens the
// input from a scratch file and searches and walks it. Words found by the walk are looked up
// again, so lookups also meet entries the file really holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qmspell;
  fuzz::EnsureEnglish();
  static const std::string path = fuzz::ScratchPath("qmspell_fuzz_lex");
  fuzz::WriteScratch(path, data, size);
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  LEX* lex = QMSPELL_lexopen(4, 3, p.data(), 0);
  if (lex == nullptr) return 0;
  std::vector<uint8_t> flags;
  for (const char* w : {"a", "the", "zebra", "hello", "walking"}) {
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w), enc, sizeof enc, false);
    if (n > 0) LexiconLookup(*lex, enc, n, &flags);
  }
  long visited = 0;
  std::vector<std::vector<uint8_t>> seen;  // some walked words, looked up again below
  LexiconWalk(*lex, {}, [&](const uint8_t* w, int len, const uint8_t*, int, long) {
    // Copies words 0, 7, 14 and so on up to 64 of them, and ends the walk at the 100,000th entry
    // to bound the time per input.
    if (visited % 7 == 0 && seen.size() < 64) seen.emplace_back(w, w + len);
    return ++visited < 100000;
  });
  for (const auto& w : seen) LexiconLookup(*lex, w.data(), static_cast<int>(w.size()), &flags);
  QMSPELL_lexclose(lex);
  return 0;
}
