// The writing tools over the spelling library, beside the peers a user
// would pick, in one run:
// - a full spell check of a generated 100-page document with 2 % misspelt
//   words (the dialog's walk, going on with Ignore at each stop) beside
//   Hunspell checking the same tokens;
// - 10,000 words checked as one types (a mode-3 speller run around each
//   word), with the median and the 99th percentile of its CPU time;
// - 10,000 thesaurus look-ups (meanings and the first meaning's synonyms)
//   beside MyThes on the en_US thesaurus, and the same on the part of them
//   MyThes finds and on the part it does not.
// Our library reads the data spell/tools builds from wamerican and the
// Debian thesaurus; Hunspell reads hunspell-en-us, MyThes mythes-en-us.
#include <benchmark/benchmark.h>
#include <hunspell.hxx>
#include <mythes.hxx>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spell/tools/spell_folder.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/spell_check.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/dialogs/thesaurus.h"
#include "bench/wordproc/bench_document.h"

namespace {

using namespace scrivane;

constexpr const char* kWordList = "/usr/share/dict/american-english";
constexpr const char* kHunspellAff = "/usr/share/hunspell/en_US.aff";
constexpr const char* kHunspellDic = "/usr/share/hunspell/en_US.dic";
constexpr const char* kMyThesIdx = "/usr/share/mythes/th_en_US_v2.idx";
constexpr const char* kMyThesDat = "/usr/share/mythes/th_en_US_v2.dat";
constexpr int kPages = 100;
constexpr int kPageWords = 450;
constexpr int kParagraphWords = 90;
constexpr int kMisspeltPercent = 2;
constexpr int kTypedWords = 10000;
constexpr int kLookups = 10000;
constexpr unsigned kSeed = 20261218;
// The frame the document's text stands in (points x 1000): a hundred pages.
constexpr int32_t kFrameHeight = 100 * 700000;

// Plain lower-case ASCII words of the word list.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    std::ifstream in(kWordList);
    for (std::string w; std::getline(in, w);) {
      if (w.size() < 2 || w.size() > 12) continue;
      if (std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) out.push_back(w);
    }
    return out;
  }();
  return words;
}

// A word with one letter changed, swapped or doubled.
std::string Misspelt(std::string w, std::mt19937& rng) {
  const size_t at = rng() % w.size();
  switch (rng() % 3) {
    case 0:
      w[at] = static_cast<char>('a' + rng() % 26);
      break;
    case 1:
      if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
      break;
    default:
      w.insert(at, 1, w[at]);
      break;
  }
  return w;
}

// The document's paragraphs and its tokens.
struct Document {
  std::vector<std::string> paragraphs;
  std::vector<std::string> tokens;
};
const Document& TheDocument() {
  static const Document doc = [] {
    Document d;
    std::mt19937 rng(kSeed);
    const std::vector<std::string>& words = Words();
    const int total = kPages * kPageWords;
    std::string para;
    for (int i = 0; i < total; ++i) {
      std::string w = words[rng() % words.size()];
      if (static_cast<int>(rng() % 100) < kMisspeltPercent) w = Misspelt(w, rng);
      d.tokens.push_back(w);
      para += (para.empty() ? "" : " ") + w;
      if ((i + 1) % kParagraphWords == 0) {
        d.paragraphs.push_back(para + ".");
        para.clear();
      }
    }
    if (!para.empty()) d.paragraphs.push_back(para);
    return d;
  }();
  return doc;
}

std::string& Folder() {
  static std::string folder;
  return folder;
}

// The text benchmarks' document, whose frame holds the texts, and the
// spelling folder laid out in a program folder of its own.
struct Program {
  wordproc_bench::DocumentProgram doc;
  Program() {
    char pattern[] = "/tmp/writing_tools_bench_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    Folder() = pattern;
    std::string error;
    if (!qmspell::tools::SpellFolderLayout(std::string(KRO_BIN_DIR) + "/spell/english", Folder() + "/Spell",
                                           &error))
      std::abort();
    // An installed program's data is old: give the files the time of an
    // installation an hour ago, so that the library treats them as it does
    // on a user's machine (it keeps decodings only of files not just written).
    const auto installed = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder()))
      if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), installed);
    SpellHostCalls calls;
    calls.program_folder = [] { return Folder().c_str(); };
    SpellSetHostCalls(&calls);
    // The document's text frame is the current text object.
    DialogServices services;
    services.text_object = [](DocWorld* world) { return world->active; };
    DialogSetServices(&services);
  }
  ~Program() {
    Forget();
    SpellSetHostCalls(nullptr);
    DialogSetServices(nullptr);
    std::filesystem::remove_all(Folder());
  }
  TextStory* Open(const std::vector<std::string>& texts) {
    Forget();
    TextStory* s = doc.Open(texts, kFrameHeight);
    record = doc.record;
    world = doc.world;
    body = doc.frame;
    return s;
  }
  void Forget() {
    if (!doc.record) return;
    SpellLexiconsClose(doc.record);
    SpellDocForget(doc.record);
  }
  DocRecord* record = nullptr;
  DocWorld* world = nullptr;
  Object* body = nullptr;
};

Program& TheProgram() {
  static Program program;
  return program;
}

void CaretToStart(TextStory* s) {
  ::Paragraph* first = FirstPara(s);
  s->caret = TextCaret{};
  s->caret.para = first;
  s->caret.line = FirstLine(first);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{first, FirstLine(first), 0};
}

// The whole check as the dialog runs it: Get, Ignore at every stop, Free.
void BM_SpellCheckDocument(benchmark::State& state) {
  Program& program = TheProgram();
  TextStory* s = program.Open(TheDocument().paragraphs);
  int stops = 0;
  for (auto _ : state) {
    CaretToStart(s);
    stops = 0;
    SpellCheckData* block = nullptr;
    if (SpellCheckDataGet(program.world, &block) == 0) {
      do {
        ++stops;
      } while (SpellCheckIgnore(program.world, kIgnoreOnce, block->word) == 0 && block->word[0]);
      SpellCheckDataFree(program.world, block);
    }
  }
  state.counters["stops"] = stops;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(TheDocument().tokens.size()));
}
BENCHMARK(BM_SpellCheckDocument)->Unit(benchmark::kMillisecond);

void BM_HunspellCheckDocument(benchmark::State& state) {
  Hunspell hunspell(kHunspellAff, kHunspellDic);
  int unknown = 0;
  for (auto _ : state) {
    unknown = 0;
    for (const std::string& w : TheDocument().tokens) unknown += hunspell.spell(w) ? 0 : 1;
  }
  state.counters["stops"] = unknown;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(TheDocument().tokens.size()));
}
BENCHMARK(BM_HunspellCheckDocument)->Unit(benchmark::kMillisecond);

// CPU time of this thread in microseconds: on a loaded machine the wall
// clock of one word mostly measures the scheduler.
double ThreadMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Each word as the typing path checks it: a mode-3 run, the walk over the
// word at the selection start, the run closed; the lexicons stay open.
void BM_CheckAsYouType(benchmark::State& state) {
  Program& program = TheProgram();
  std::mt19937 rng(kSeed + 1);
  std::vector<std::string> paragraphs;
  for (int i = 0; i < kTypedWords; ++i) {
    std::string w = Words()[rng() % Words().size()];
    if (static_cast<int>(rng() % 100) < kMisspeltPercent) w = Misspelt(w, rng);
    paragraphs.push_back(w + " ");
  }
  TextStory* s = program.Open(paragraphs);
  program.record->spell_as_you_type = 1;
  SpellLexiconsOpen(program.record);
  std::vector<double> micros;
  micros.reserve(kTypedWords);
  for (auto _ : state) {
    micros.clear();
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
      ::Paragraph* p = ParaOf(n);
      s->caret = TextCaret{};
      s->caret.para = p;
      s->caret.line = FirstLine(p);
      s->sel_start = s->sel_anchor = TextPosition{p, FirstLine(p), 0};
      s->sel_end = TextPosition{p, FirstLine(p), static_cast<uint16_t>(FirstLine(p)->length)};
      const double start = ThreadMicros();
      if (scrivane::SpellerOpen(kSpellerAsYouType, program.record)) {
        SpellCheckTyped("", kWalkTyped, s, program.body);
        scrivane::SpellerClose(kSpellerAsYouType, program.record);
      }
      micros.push_back(ThreadMicros() - start);
    }
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_cpu_us"] = micros[micros.size() / 2];
  state.counters["p99_cpu_us"] = micros[micros.size() * 99 / 100];
  state.SetItemsProcessed(state.iterations() * kTypedWords);
  program.record->spell_as_you_type = 0;
}
BENCHMARK(BM_CheckAsYouType)->Unit(benchmark::kMillisecond)->Iterations(3);

// Words the thesaurus is asked about: a fixed draw from the word list.
const std::vector<std::string>& LookupWords() {
  static const std::vector<std::string> words = [] {
    std::mt19937 rng(kSeed + 2);
    std::vector<std::string> out;
    for (int i = 0; i < kLookups; ++i) out.push_back(Words()[rng() % Words().size()]);
    return out;
  }();
  return words;
}

// The look-up words MyThes finds meanings for (found) or not: where both
// thesauri answer, a comparison of like with like; the other words we still
// answer through their base forms, where MyThes gives up after its index
// search, and their part shows what those answers cost.
std::vector<std::string> WordsMyThesFinds(bool found) {
  MyThes thesaurus(kMyThesIdx, kMyThesDat);
  std::vector<std::string> out;
  for (const std::string& w : LookupWords()) {
    mentry* meanings = nullptr;
    const int n = thesaurus.Lookup(w.c_str(), static_cast<int>(w.size()), &meanings);
    if ((n > 0) == found) out.push_back(w);
    thesaurus.CleanUpAfterLookup(&meanings, n);
  }
  return out;
}
const std::vector<std::string>& WordsBothFind() {
  static const std::vector<std::string> words = WordsMyThesFinds(true);
  return words;
}
const std::vector<std::string>& WordsMyThesMisses() {
  static const std::vector<std::string> words = WordsMyThesFinds(false);
  return words;
}

void ThesaurusLookups(benchmark::State& state, const std::vector<std::string>& words) {
  Program& program = TheProgram();
  program.Open({"word"});
  ThesaurusData* block = nullptr;
  if (ThesaurusDataGet(program.world, &block) != 0) {
    state.SkipWithError("no thesaurus");
    return;
  }
  // The headless host records every host call, a look-up's four busy
  // signals among them; MyThes's side records nothing, so what it recorded
  // is let go between iterations, outside the timing, and the list does not
  // grow through the run.
  std::vector<kro::testing::HostCallRecord>& recorded = program.doc.services_.host->recording().calls;
  recorded.clear();
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    recorded.clear();
    state.ResumeTiming();
    found = 0;
    for (const std::string& w : words) {
      char info[kThesaurusText] = {};
      ThesaurusLookup(program.record, w.c_str(), 1, info);
      found += SListIsEmpty(&SpellDoc(program.record)->meanings) ? 0 : 1;
    }
  }
  ThesaurusDataFree(program.world, block);
  state.counters["found"] = found;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}

void MyThesLookups(benchmark::State& state, const std::vector<std::string>& words) {
  MyThes thesaurus(kMyThesIdx, kMyThesDat);
  int found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& w : words) {
      mentry* meanings = nullptr;
      const int n = thesaurus.Lookup(w.c_str(), static_cast<int>(w.size()), &meanings);
      if (n > 0) {
        ++found;
        benchmark::DoNotOptimize(meanings[0].psyns);
      }
      thesaurus.CleanUpAfterLookup(&meanings, n);
    }
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}

void BM_ThesaurusLookups(benchmark::State& state) { ThesaurusLookups(state, LookupWords()); }
void BM_MyThesLookups(benchmark::State& state) { MyThesLookups(state, LookupWords()); }
void BM_ThesaurusLookupsBothFind(benchmark::State& state) { ThesaurusLookups(state, WordsBothFind()); }
void BM_MyThesLookupsBothFind(benchmark::State& state) { MyThesLookups(state, WordsBothFind()); }
void BM_ThesaurusLookupsMyThesMisses(benchmark::State& state) {
  ThesaurusLookups(state, WordsMyThesMisses());
}
void BM_MyThesLookupsMyThesMisses(benchmark::State& state) { MyThesLookups(state, WordsMyThesMisses()); }
BENCHMARK(BM_ThesaurusLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyThesLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThesaurusLookupsBothFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyThesLookupsBothFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThesaurusLookupsMyThesMisses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MyThesLookupsMyThesMisses)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
