// Word assist over the assist word list of a 100,000-document collection
// (the fixed-seed Zipf corpus of zipf_corpus.h, indexed through the engine's
// entries, its word list built by the WORDS job): 1,000 random two-letter
// wildcard prefixes ("ab*") each listed through SrkAssistWords, side by side
// with SQLite FTS5's vocabulary table (fts5vocab, term GLOB 'ab*') over the
// same documents. Reported: lookups a second; the words each side found are
// compared before any timing and a difference fails the engine's benchmark.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/corpus_stream.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/srk_assist.h"
#include "fulltext/provider/srk_maint.h"
#include "fulltext/storage/msg_db.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::kDocs;
using zipf_corpus::Texts;

// Both the number of prefixes made and the divisor behind the two counters in Run, so the two uses
// must stay the same constant.
constexpr int kLookups = 1000;

// mkdtemp overwrites the six X's in place, so it needs a writable buffer. The pointer it returns
// lies inside tmpl and is copied into the result before tmpl goes away.
std::string Folder(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + "XXXXXX";
  return mkdtemp(tmpl.data());
}

// The prefixes: the first two letters of words drawn from the vocabulary.
const std::vector<std::string>& Prefixes() {
  // Made once from a fixed seed, so the agreement check and both timed runs walk the same list in
  // the same order.
  static const std::vector<std::string> prefixes = [] {
    std::mt19937 rng(69);
    std::vector<std::string> out;
    const auto& words = Texts().words;
    // A drawn word "abacus" becomes "ab*". Words are drawn with replacement, so a prefix may occur
    // several times. The star has the same meaning in SQLite's GLOB, which lets one string serve
    // both sides.
    for (int i = 0; i < kLookups; i++) out.push_back(words[rng() % words.size()].substr(0, 2) + "*");
    return out;
  }();
  return prefixes;
}

// ready turns true only when the last step of the setup succeeded. After an early return the
// pointers set so far remain, but assist must not be used.
struct Engine {
  SrkSession* session = nullptr;
  Coll* coll = nullptr;
  SrkAssist* assist = nullptr;
  bool ready = false;
};

// Runs the whole setup on the first call and hands out the same object afterwards, even when the
// setup failed. The object is never deleted, so its session and collection stay open until the
// process ends.
Engine& TheEngine() {
  static Engine* e = [] {
    auto* e = new Engine;
    Texts();
    const std::string dir = Folder("assistbench");
    const std::string home = dir + "/home";
    fs::create_directories(home);
    fs::create_directories(dir + "/style");
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor})
      fs::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, home + "/" + f);
    std::ofstream(home + "/srkhome.id") << "";
    // Static, as are the other paths below, so that the pointers put into the records stay valid
    // for the rest of the process, whether or not the engine keeps them.
    static std::string home_path = home;
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "assistbench";
    a.home = home_path.c_str();
    // The unary plus turns the captureless lambda into a plain function pointer, which a cast to
    // void* needs. The second argument carries the message record's address as an integer.
    a.msg_callback = reinterpret_cast<void*>(+[](intptr_t, intptr_t message) -> long {
      const auto* m = reinterpret_cast<const SesMsgRecord*>(message);
      if (m != nullptr && m->text != nullptr && std::strncmp(m->text, "Error", 5) == 0)
        std::fprintf(stderr, "%s\n", m->text);
      return 0;
    });
    if (SrkSessionNew(&e->session, &a) != 0) return e;
    CollDefaultStyleWrite(ApiHeap(e->session), (dir + "/style").c_str());
    corpus_stream::Install();
    static std::string path = dir + "/coll";
    static std::string style = dir + "/style";
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = path.c_str();
    r.title = style.c_str();
    r.create = kSrkYes;
    r.add_to_defaults = kSrkYes;
    r.service_mode = 0x0002 | 0x0020;
    if (SrkCollectionOpen(e->session, &e->coll, &r) != 0) return e;
    {
      // The block closes the stream, and so flushes the file, before it is submitted. A record
      // holds nothing but its key, such as doc0; the words come from the token stream installed
      // above.
      std::ofstream bulk(path + "/in.blk");
      for (int d = 0; d < kDocs; d++) bulk << "SrkQgwKey: doc" << d << "\n<<EOD>>\n";
    }
    static std::string blk = path + "/in.blk";
    const char* keys[] = {blk.c_str()};
    SrkSubmitRecord sub{};
    sub.header = {sizeof sub, kSrkVersion};
    sub.kind = 4;
    sub.count = 1;
    sub.keys = keys;
    sub.queue_only = kSrkYes;
    if (SrkSubmit(e->coll, &sub) != 0) return e;
    // Indexing happens in these calls, hence the empty body. The first nonzero return ends the
    // loop whatever its reason, so documents left out would only show up in CountsAgree.
    while (SrkService(e->session) == 0) {
    }
    // Has to follow the service loop, because the word list is drawn from what has been indexed by
    // then.
    SrkCollectionAssistRecord words{{sizeof words, kSrkVersion}, e->coll, 0, 0};
    if (const int16_t r = SrkCollectionAssist(e->session, &words); r != 0) {
      std::fprintf(stderr, "the word list was not built: %d\n", r);
      return e;
    }
    SrkAssistSetup setup{{sizeof setup, kSrkVersion}, 0, 0, nullptr, 0, nullptr};
    e->ready = SrkAssistNew(e->session, &e->assist, &setup) == 0;
    if (!e->ready) std::fprintf(stderr, "no assist object\n");
    return e;
  }();
  return *e;
}

sqlite3* Fts5Db() {
  static sqlite3* db = [] {
    const std::string dir = Folder("assistfts5");
    sqlite3* d = nullptr;
    sqlite3_open((dir + "/fts5.db").c_str(), &d);
    // A 'row' vocabulary table has one row per distinct term of the whole index, so counting its
    // rows counts words and not occurrences.
    sqlite3_exec(d,
                 "CREATE VIRTUAL TABLE t USING fts5(body); CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row')",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
    // One transaction spans the load; without it each insert would be committed on its own.
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    std::string text;
    for (int doc = 0; doc < kDocs; doc++) {
      text.clear();
      for (int32_t w : Texts().docs[static_cast<size_t>(doc)])
        text += Texts().words[static_cast<size_t>(w)] + " ";
      sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  return db;
}

// The words of one prefix; -1 when the lookup fails.
int64_t EngineLookup(const std::string& pattern) {
  Engine& e = TheEngine();
  SrkAssistWordRequest request{};
  request.header = {sizeof request, kSrkVersion};
  request.source = kAssistWordOrder;
  request.kind = kAssistWildcard;
  request.pattern = pattern.c_str();
  // 65,535 is more than the 50,000 words of the corpus vocabulary, so no prefix can have more
  // matches than this.
  request.maximum = 0xFFFF;
  SrkAssistWordList* words = nullptr;
  if (SrkAssistWords(e.assist, &request, &words) != 0) return -1;
  // A negative count becomes 0, which keeps -1 for a failed call alone. The count is read before
  // the list is freed.
  const int64_t n = words->count < 0 ? 0 : words->count;
  SrkAssistWordsFree(words);
  return n;
}

// The statement is prepared on the first call and reused, so later lookups pay only for binding
// and stepping. The reset at the end is required: SQLite refuses to bind to a statement that is
// still in the middle of a run.
int64_t Fts5Lookup(const std::string& pattern) {
  static sqlite3_stmt* select = [] {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(Fts5Db(), "SELECT term FROM v WHERE term GLOB ?", -1, &s, nullptr);
    return s;
  }();
  sqlite3_bind_text(select, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
  int64_t n = 0;
  while (sqlite3_step(select) == SQLITE_ROW) n++;
  sqlite3_reset(select);
  return n;
}

// Compares the number of words per prefix, not the words themselves, and stops at the first
// difference. A failed engine lookup gives -1, which no FTS5 count can equal, so it counts as a
// difference too. The result is kept, so repetitions don't run the check again.
bool CountsAgree() {
  static const bool agree = [] {
    for (const std::string& p : Prefixes()) {
      const int64_t engine = EngineLookup(p);
      const int64_t fts5 = Fts5Lookup(p);
      if (engine != fts5) {
        std::fprintf(stderr, "%s: engine %lld, fts5 %lld\n", p.c_str(), static_cast<long long>(engine),
                     static_cast<long long>(fts5));
        return false;
      }
    }
    return true;
  }();
  return agree;
}

// Times one pass over the whole prefix list as one iteration and reports it as manual time, so the
// lookup function is the only thing that differs between the two benchmarks.
void Run(benchmark::State& state, int64_t (*lookup)(const std::string&)) {
  int64_t found = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& p : Prefixes()) found += lookup(p);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // A rate counter is divided by the measured time: one iteration of 1,000 lookups taking 0.5 s
  // shows as 2,000 a second.
  state.counters["lookups_per_s"] =
      benchmark::Counter(static_cast<double>(kLookups) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["words_per_lookup"] =
      static_cast<double>(found) / (static_cast<double>(kLookups) * state.iterations());
}

void BM_EngineAssistWords(benchmark::State& state) {
  // The order matters: CountsAgree uses the assist object, which exists only when ready is set.
  if (!TheEngine().ready || !CountsAgree()) {
    state.SkipWithError("the engine's word list is not there or its words differ from FTS5's");
    return;
  }
  Run(state, EngineLookup);
}

void BM_Fts5Vocab(benchmark::State& state) {
  Fts5Lookup(Prefixes().front());  // the index is built before the timing
  Run(state, Fts5Lookup);
}

}  // namespace

// Three repetitions of a single pass each; the collection and the FTS5 table are static and are
// built just once for them.
BENCHMARK(BM_EngineAssistWords)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fts5Vocab)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
