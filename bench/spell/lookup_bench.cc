// Word lookups in the built English data beside Hunspell's en_US dictionary,
// over the same words of the Debian list (every fifth word misspelt by a
// swapped pair of letters). Ours is the lexicon-file lookup that verification
// stands on (fold, encode, find), not yet the whole verification.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "spell/core_lexicon.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/tools/language_build.h"
#include "spell/user_dict.h"

#ifdef KRO_HAVE_HUNSPELL
#include <hunspell/hunspell.hxx>
#endif

namespace {

using namespace qmspell;

// An upper limit: the stride in TestWords can yield fewer.
constexpr size_t kWords = 20000;

// Both vectors receive the same strings in the same order, since TestWords keeps only ASCII words.
struct Words {
  std::vector<std::string> utf8;   // for Hunspell
  std::vector<std::string> alpha;  // in the library's alphabet
};

const Words& TestWords() {
  static const Words words = [] {
    Words w;
    const tools::LanguageDef* def = tools::FindLanguage("english");
    std::vector<std::string> list;
    tools::ListStats stats;
    tools::ReadWordList(*def, def->list, &list, &stats);
    // The stride spreads the sample over the whole list instead of taking its beginning. A list of
    // 100000 words gives a step of 6 and at most 16667 words.
    for (size_t i = 0; i < list.size() && w.alpha.size() < kWords; i += list.size() / kWords + 1) {
      std::string a = list[i];
      bool ascii = true;
      for (unsigned char c : a) ascii = ascii && c < 128;
      if (!ascii) continue;
      // Counts kept words, so indexes 4, 9, 14 and so on are altered however many were skipped:
      // "word" becomes "wrod". Words of three letters or fewer stay as they are, and so does one
      // like "book", whose second and third letters are equal.
      if (w.alpha.size() % 5 == 4 && a.size() > 3) std::swap(a[1], a[2]);
      w.alpha.push_back(a);
      w.utf8.push_back(a);
    }
    return w;
  }();
  return words;
}

// Loads the phonetics and then opens the dictionary, once per process. A null result is remembered
// too, so later callers get it without another attempt.
LEX* OpenEnglish() {
  static LEX* lex = [] {
    std::string dir = std::string(KRO_BIN_DIR) + "/spell/english/";
    tools::LoadLanguage(dir + "Phonetics", 1);
    std::string dict = dir + "Dictionary";
    return QMSPELL_lexopen(4, 3, dict.data(), 0);
  }();
  return lex;
}

void BM_QmspellLexiconLookup(benchmark::State& state) {
  const Words& words = TestWords();
  LEX* lex = OpenEnglish();
  if (lex == nullptr) {
    state.SkipWithError("built English data missing");
    return;
  }
  std::vector<uint8_t> flags;
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& w : words.alpha) {
      // The copy takes the terminator along, so a word may have at most 63 bytes.
      unsigned char in[64], folded[64];
      std::memcpy(in, w.c_str(), w.size() + 1);
      // A word that can't be folded is skipped without a lookup but still counts among the items
      // processed.
      if (QMSPELL_doflags(in, folded, 64) < 0) continue;
      LexiconLookupWord(*lex, folded, &flags);
      found += !flags.empty();
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.alpha.size()));
}
BENCHMARK(BM_QmspellLexiconLookup)->Unit(benchmark::kMillisecond);

#ifdef KRO_HAVE_HUNSPELL
void BM_HunspellSpell(benchmark::State& state) {
  const Words& words = TestWords();
  // Static, so the dictionary is loaded once and outside the timed loop.
  static Hunspell hun("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& w : words.utf8) found += hun.spell(w);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.utf8.size()));
}
BENCHMARK(BM_HunspellSpell)->Unit(benchmark::kMillisecond);
#endif

// Opening and closing the dictionary are timed together with the additions. The file is removed
// only after the last iteration, so every iteration opens the same path.
void BM_QmspellUserDictionaryAdd(benchmark::State& state) {
  const Words& words = TestWords();
  // Called for the language data it loads; the lexicon it returns is not used here.
  OpenEnglish();
  std::string path = "/tmp/qmspell_bench_user.dic";
  for (auto _ : state) {
    CLAM* d = QMSPELL_clamopen(5, 16 | 2, path.data());
    for (const std::string& w : words.alpha) {
      unsigned char in[64], folded[64];
      std::memcpy(in, w.c_str(), w.size() + 1);
      // The non-negative result is passed on to clamadd together with the folded word, while a
      // negative one leaves the word out.
      int f = QMSPELL_doflags(in, folded, 64);
      if (f >= 0) QMSPELL_clamadd(folded, f, d);
    }
    QMSPELL_clamclose(d);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.alpha.size()));
}
BENCHMARK(BM_QmspellUserDictionaryAdd)->Unit(benchmark::kMillisecond);

#ifdef KRO_HAVE_HUNSPELL
void BM_HunspellAdd(benchmark::State& state) {
  const Words& words = TestWords();
  for (auto _ : state) {
    // Constructed inside the loop, so each iteration starts without the words added before, and
    // the time includes loading the whole dictionary.
    Hunspell hun("/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic");
    for (const std::string& w : words.utf8) hun.add(w);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.utf8.size()));
}
BENCHMARK(BM_HunspellAdd)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
