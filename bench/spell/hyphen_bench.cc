// Hyphenation beside libhyphen: the compiled American English patterns
// against libhyphen on the same pattern file, over the same words of the
// Debian list (every plain lower-case word). Items are words.
#include <benchmark/benchmark.h>
#include <hyphen.h>

#include <fstream>
#include <string>
#include <vector>

#include "spell/qmspell.h"

namespace {

// Reads the list once, on the first call, and hands out the same vector afterwards. Words with
// capitals, apostrophes or accents are dropped, and an unreadable file leaves the list empty.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    std::ifstream in("/usr/share/dict/american-english");
    for (std::string line; std::getline(in, line);) {
      bool plain = !line.empty();
      for (char c : line) plain = plain && c >= 'a' && c <= 'z';
      if (plain) w.push_back(line);
    }
    return w;
  }();
  return words;
}

std::string Built() { return std::string(KRO_BIN_DIR) + "/spell/english/Hyphenation"; }

// Fetches block n from byte n * 1024, so block 3 starts at 3072. Each call overwrites the one
// static buffer, so a result holds only until the next call. A failed seek or a block shorter than
// 1024 bytes gives null.
const unsigned char* Loader(long block, void* file) {
  static unsigned char buffer[1024];
  auto* f = static_cast<std::FILE*>(file);
  if (std::fseek(f, block * 1024, SEEK_SET) != 0 || std::fread(buffer, 1, 1024, f) != 1024) return nullptr;
  return buffer;
}

void Ours(benchmark::State& state, QMSPELL_BLOCKLOADER loader, bool rank) {
  std::string path = Built();
  HYPHEN* h = QMSPELL_sahyread(path.data(), 1, 0, loader);
  if (h == nullptr) {
    state.SkipWithError("no built hyphenation file");
    return;
  }
  // A copy, because the library takes pointers to writable characters and the shared list is
  // const. It is made before the timed loop.
  std::vector<std::string> words = Words();
  unsigned char marks[256];
  long breaks = 0;
  for (auto _ : state) {
    for (std::string& w : words) {
      auto* u = reinterpret_cast<unsigned char*>(w.data());
      QMSPELL_sahycalc(u, marks, h);
      // Ranking works on the marks sahycalc has just written for the same word, so it has to come
      // second.
      if (rank) QMSPELL_sahyrank(u, marks, h);
      // Adding up one mark per word gives the loop a result to keep; it is not a count of all
      // breaks.
      breaks += marks[1];
    }
  }
  benchmark::DoNotOptimize(breaks);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(words.size()));
  QMSPELL_sahyfree(h);
}

// The three variants differ only in the loader, where null passes none, and in whether ranking
// follows.
void BM_Ours(benchmark::State& state) { Ours(state, nullptr, false); }
void BM_OursWithRanking(benchmark::State& state) { Ours(state, nullptr, true); }
void BM_OursThroughLoader(benchmark::State& state) { Ours(state, Loader, false); }

void BM_Libhyphen(benchmark::State& state) {
  HyphenDict* dict = hnj_hyphen_load("/usr/share/hyphen/hyph_en_US.dic");
  if (dict == nullptr) {
    state.SkipWithError("no libhyphen patterns");
    return;
  }
  // Allows a break only with at least two letters on either side, replacing whatever minimums the
  // pattern file set.
  dict->lhmin = 2;
  dict->rhmin = 2;
  const std::vector<std::string>& words = Words();
  std::vector<char> hy(256);
  long breaks = 0;
  for (auto _ : state) {
    for (const std::string& w : words) {
      // Cleared for every word, so that no replacement arrays from the word before are passed in.
      char** rep = nullptr;
      int* pos = nullptr;
      int* cut = nullptr;
      hnj_hyphen_hyphenate2(dict, w.c_str(), static_cast<int>(w.size()), hy.data(), nullptr, &rep, &pos,
                            &cut);
      breaks += hy[1];
    }
  }
  benchmark::DoNotOptimize(breaks);
  state.SetItemsProcessed(state.iterations() * static_cast<long>(words.size()));
  hnj_hyphen_free(dict);
}

BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursWithRanking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursThroughLoader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libhyphen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
