// The spelling library beside Hunspell on the same words, in one run.
//
//   Verify/*:  every word of wamerican verified once per iteration (words/s).
//   Suggest/*: misspellings made from wamerican words by a fixed-seed
//              generator (drop, swap, double or replace one letter), each
//              corrected once; counters give the median and worst latency
//              (microseconds) and the hit rate (the intended word among the
//              suggestions, and first).
//   Memory/*:  the heap each speller adds (MB, in use by malloc's count), once
//              its data is loaded and once it has verified every word, each
//              measured at the start in a child process of its own.
//
// After the runs it prints our verification time and memory as ratios to
// Hunspell's.
//
// Our library reads the data that spell/tools builds from wamerican; Hunspell
// reads the en_US dictionary of hunspell-en-us.
#include <benchmark/benchmark.h>
#include <hunspell.hxx>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/qmspell.h"

namespace {

constexpr const char* kWordList = "/usr/share/dict/american-english";
constexpr const char* kHunspellAff = "/usr/share/hunspell/en_US.aff";
constexpr const char* kHunspellDic = "/usr/share/hunspell/en_US.dic";
constexpr size_t kMisspellings = 400;
constexpr unsigned kSeed = 20261217;

struct Word {
  std::string utf8;      // for Hunspell
  std::string alphabet;  // for our library
};

// UTF-8 to the library's alphabet; false when a character is missing.
bool ToAlphabet(const std::string& utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else
      return false;
    if (i + n > utf8.size()) return false;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    int b = qmspell::AlphaFromUnicode(cp);
    if (b <= 0) return false;
    out->push_back(static_cast<char>(b));
    i += n;
  }
  return true;
}

std::string ToUtf8(const unsigned char* s) {
  std::string out;
  for (; *s != 0; ++s) {
    uint32_t cp = qmspell::AlphaToUnicode(*s);
    if (cp < 0x80)
      out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

const std::vector<Word>& Words() {
  static std::vector<Word> words;
  if (words.empty()) {
    std::ifstream in(kWordList);
    std::string line;
    while (std::getline(in, line)) {
      Word w{line, {}};
      if (!line.empty() && line.size() < 32 && ToAlphabet(line, &w.alphabet)) words.push_back(std::move(w));
    }
  }
  return words;
}

// Our library with the built American English data, opened as the word
// processor opens it.
bool OpenOurs() {
  static int state = 0;
  if (state == 0) {
    std::string dir = std::string(KRO_BIN_DIR) + "/spell/english/";
    std::string phon = dir + "Phonetics", core = dir + "Corelex2", dict = dir + "Dictionary";
    state = -1;
    if (QMSPELL_phonread(phon.data(), 1, 0) != 0) return false;
    if (QMSPELL_setenglish() != 0) return false;
    CORELEX* lex = QMSPELL_clxread(core.data(), -1, 0, nullptr);
    if (lex == nullptr || QMSPELL_clxopen(3, 3, lex) == nullptr) return false;
    if (QMSPELL_lexopen(4, 3, dict.data(), 0) == nullptr) return false;
    state = 1;
  }
  return state == 1;
}

Hunspell& Theirs() {
  static Hunspell h(kHunspellAff, kHunspellDic);
  return h;
}

struct Misspelling {
  Word typo;
  Word intended;
};

// Misspellings of lower-case words of four letters or more, each not itself
// a word of the list.
const std::vector<Misspelling>& Misspellings() {
  static std::vector<Misspelling> out;
  if (!out.empty()) return out;
  std::vector<const Word*> pool;
  std::vector<std::string> sorted;
  for (const Word& w : Words()) {
    sorted.push_back(w.utf8);
    bool plain = w.utf8.size() >= 4 &&
                 std::all_of(w.utf8.begin(), w.utf8.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    if (plain) pool.push_back(&w);
  }
  std::sort(sorted.begin(), sorted.end());
  std::mt19937 rng(kSeed);
  while (out.size() < kMisspellings) {
    const Word& w = *pool[rng() % pool.size()];
    std::string t = w.utf8;
    size_t at = rng() % t.size();
    switch (rng() % 4) {
      case 0:
        t.erase(at, 1);
        break;  // drop
      case 1:
        if (at + 1 < t.size()) std::swap(t[at], t[at + 1]);
        break;  // swap
      case 2:
        t.insert(at, 1, t[at]);
        break;  // double
      default:
        t[at] = static_cast<char>('a' + rng() % 26);
        break;  // replace
    }
    if (std::binary_search(sorted.begin(), sorted.end(), t)) continue;
    out.push_back({{t, t}, w});
  }
  return out;
}

void Verify(benchmark::State& state, bool ours) {
  const std::vector<Word>& words = Words();
  if (ours && !OpenOurs()) {
    state.SkipWithError("the built English data is missing");
    return;
  }
  long accepted = 0;
  std::vector<std::string> buffers;
  for (const Word& w : words) buffers.push_back(w.alphabet);
  for (auto _ : state) {
    accepted = 0;
    if (ours) {
      for (std::string& b : buffers)
        accepted += QMSPELL_isword(reinterpret_cast<unsigned char*>(b.data())) != 0;
    } else {
      Hunspell& h = Theirs();
      for (const Word& w : words) accepted += h.spell(w.utf8);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
  state.counters["accepted%"] = 100.0 * static_cast<double>(accepted) / static_cast<double>(words.size());
}

void Suggest(benchmark::State& state, bool ours) {
  if (ours && !OpenOurs()) {
    state.SkipWithError("the built English data is missing");
    return;
  }
  const std::vector<Misspelling>& list = Misspellings();
  std::vector<double> micros;
  long hits = 0, firsts = 0;
  for (auto _ : state) {
    micros.clear();
    hits = firsts = 0;
    for (const Misspelling& m : list) {
      std::vector<std::string> got;
      auto start = std::chrono::steady_clock::now();
      if (ours) {
        std::string typo = m.typo.alphabet;
        unsigned char** r = QMSPELL_correct(reinterpret_cast<unsigned char*>(typo.data()));
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        for (; *r != nullptr; ++r) got.push_back(ToUtf8(*r));
      } else {
        got = Theirs().suggest(m.typo.utf8);
        auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
      if (!got.empty() && got[0] == m.intended.utf8) ++firsts;
      if (std::find(got.begin(), got.end(), m.intended.utf8) != got.end()) ++hits;
    }
  }
  std::sort(micros.begin(), micros.end());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * list.size()));
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["worst_us"] = micros.back();
  state.counters["hit%"] = 100.0 * static_cast<double>(hits) / static_cast<double>(list.size());
  state.counters["first%"] = 100.0 * static_cast<double>(firsts) / static_cast<double>(list.size());
}

// Bytes of the heap in use (malloc's count, mapped chunks included): what a
// speller holds, whatever the heap had free before it came.
double HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

struct MemoryUse {
  double loaded = 0, verified = 0;  // bytes added after loading, after verifying every word
  bool ok = false;
};

// Loads one speller in a child process and verifies every word there; what
// it added to the child's resident memory comes back through a pipe.
MemoryUse MeasureMemory(bool ours) {
  MemoryUse use;
  int fds[2];
  if (pipe(fds) != 0) return use;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return use;
  }
  if (child == 0) {
    close(fds[0]);
    std::vector<std::string> buffers;
    for (const Word& w : Words()) buffers.push_back(w.alphabet);
    MemoryUse got;
    const double base = HeapBytes();
    long accepted = 0;
    if (ours) {
      got.ok = OpenOurs();
      got.loaded = HeapBytes() - base;
      if (got.ok)
        for (std::string& b : buffers)
          accepted += QMSPELL_isword(reinterpret_cast<unsigned char*>(b.data())) != 0;
    } else {
      Hunspell& h = Theirs();
      got.ok = true;
      got.loaded = HeapBytes() - base;
      for (const Word& w : Words()) accepted += h.spell(w.utf8);
    }
    got.verified = HeapBytes() - base;
    got.ok = got.ok && accepted > 0;
    ssize_t n = write(fds[1], &got, sizeof got);
    _exit(n == static_cast<ssize_t>(sizeof got) ? 0 : 1);
  }
  close(fds[1]);
  MemoryUse got;
  if (read(fds[0], &got, sizeof got) == static_cast<ssize_t>(sizeof got)) use = got;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return use;
}

// Measured before any benchmark runs, while neither speller is loaded in
// this process (a child inherits what is).
MemoryUse g_memory[2];

void Memory(benchmark::State& state, bool ours) {
  const MemoryUse& use = g_memory[ours ? 1 : 0];
  for (auto _ : state) {
  }
  if (!use.ok) {
    state.SkipWithError("the speller could not be measured");
    return;
  }
  state.counters["loaded_MB"] = use.loaded / 1e6;
  state.counters["verified_MB"] = use.verified / 1e6;
}

BENCHMARK_CAPTURE(Verify, qmspell, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Verify, hunspell, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Suggest, qmspell, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Suggest, hunspell, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Memory, qmspell, true)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(Memory, hunspell, false)->Unit(benchmark::kMillisecond)->Iterations(1);

// Keeps what the runs measured, to print ours as ratios to Hunspell's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.benchmark_name();
      times_[name].push_back(r.GetAdjustedRealTime());
      for (const auto& [counter, c] : r.counters) counters_[name + "." + counter] = c.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    auto median = [&](const std::string& name) {
      auto it = times_.find(name);
      if (it == times_.end() || it->second.empty()) return 0.0;
      std::vector<double> v = it->second;
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    auto line = [](const char* what, double r) {
      if (r > 0) std::printf("  %-28s %.2f\n", what, r);
    };
    auto counter = [&](const std::string& key) {
      auto it = counters_.find(key);
      return it == counters_.end() ? 0.0 : it->second;
    };
    std::printf("\nqmspell / Hunspell:\n");
    line("verify time (median)", ratio(median("Verify/qmspell"), median("Verify/hunspell")));
    line("memory after loading", ratio(counter("Memory/qmspell/iterations:1.loaded_MB"),
                                       counter("Memory/hunspell/iterations:1.loaded_MB")));
    line("memory after verifying all", ratio(counter("Memory/qmspell/iterations:1.verified_MB"),
                                             counter("Memory/hunspell/iterations:1.verified_MB")));
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Words();
  g_memory[1] = MeasureMemory(true);
  g_memory[0] = MeasureMemory(false);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
