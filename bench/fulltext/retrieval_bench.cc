// Query evaluation through the retrieval loop over 100,000 generated
// documents (the fixed-seed Zipf corpus of zipf_corpus.h) against Xapian's
// Enquire (get_mset of every match) on a database of the same documents
// with positions.
//
// Four kinds of query, 40 of each, from words of ranks 20 to 2,000: a term,
// a two-word phrase, a boolean And(a, Or(b, c)) and Near/5(a, b) (Xapian:
// OP_NEAR with a window of 6). The engine's collection is built by BULKADD
// twice: into 2 partitions (50,000 documents each; a partition holds at most
// 65,520) and into 50 partitions (2,000 each). Reported per kind: p50 and
// p95 milliseconds of one query (a retrieval made, run to its end and
// freed; for Xapian an Enquire and its MSet), the same of the thread's CPU
// time (the figure to compare on a loaded machine) and the matches found.
// With RETRIEVAL_BENCH_CHECK set, each query's count is compared with
// Xapian's and every difference printed; RETRIEVAL_BENCH_CACHE_BLOCKS sets
// the block cache (default 1,024 blocks) and RETRIEVAL_BENCH_MAX_FILES the
// file pool (512 here, so that the tables of 50 partitions stay open).
// BM_XapianShards runs the same queries on the documents split into
// databases as the engine's partitions are (2 and 50 of them), searched
// together.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <time.h>

#include <xapian.h>

#include "bench/fulltext/corpus_stream.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/query/access_query.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::kDocs;
using zipf_corpus::Texts;

constexpr int kPerKind = 40;
enum Kind { kTerm, kPhrase, kBoolean, kNear };

// The words of each query: ranks drawn once.
struct QuerySpec {
  Kind kind;
  std::vector<int> words;
};
const std::vector<QuerySpec>& Queries() {
  static const std::vector<QuerySpec> queries = [] {
    std::vector<QuerySpec> q;
    std::mt19937 rng(67);
    std::uniform_int_distribution<int> rank(20, 2000);
    for (Kind k : {kTerm, kPhrase, kBoolean, kNear}) {
      for (int i = 0; i < kPerKind; i++) q.push_back({k, {rank(rng), rank(rng), rank(rng)}});
    }
    // A phrase of two words that stand side by side somewhere.
    const auto& docs = Texts().docs;
    for (size_t i = 0; i < q.size(); i++) {
      if (q[i].kind != kPhrase) continue;
      const auto& d = docs[i * 97 % docs.size()];
      const size_t at = i % (d.size() - 1);
      q[i].words = {d[at], d[at + 1]};
    }
    return q;
  }();
  return queries;
}

struct Engine {
  std::string dir;
  Gsv* gsv = nullptr;
  Coll* coll = nullptr;
  Kb* kb = nullptr;
};

Engine* Build(int per_partition) {
  auto* e = new Engine;
  char pattern[] = "/tmp/retrieval_benchXXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  e->dir = pattern;
  // The collections are removed when the run ends.
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& dir : made) fs::remove_all(dir, ignored);
    });
  }
  made.push_back(e->dir);
  const std::string home = e->dir + "/home";
  fs::create_directories(home);
  for (const char* name : {kMsgDbTable, kMsgDbDescriptor}) {
    fs::copy_file(std::string(KRO_MSGDB_DIR) + "/" + name, home + "/" + name,
                  fs::copy_options::overwrite_existing);
  }
  std::ofstream(home + "/srkhome.id");
  Texts();
  SdbInstall();
  EngOptions o{};
  o.debug = kDebugQuiet;
  if (const char* blocks = std::getenv("RETRIEVAL_BENCH_CACHE_BLOCKS")) o.cache_blocks = std::atoi(blocks);
  // Enough open files for every table of 50 partitions, as a server holding
  // such a collection would be set up; the default of 50 would close and
  // reopen them on every query.
  o.max_files = 512;
  if (const char* files = std::getenv("RETRIEVAL_BENCH_MAX_FILES")) o.max_files = std::atoi(files);
  o.home = home.c_str();
  o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
  if (ENG_start(&e->gsv, nullptr, nullptr, 0, &o) != 0) std::abort();
  Gsv* gsv = e->gsv;
  fs::create_directories(e->dir + "/base/style");
  if (CollDefaultStyleWrite(gsv, (e->dir + "/base/style").c_str()) != 0) std::abort();
  auto* root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
  root->type = kSrkRoot;
  root->task = gsv;
  root->base_dir = HEAP_strdup(gsv, gsv->heap, (e->dir + "/base").c_str(), kColourApi);
  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) std::abort();
  static SessionServices services{};
  CollLockFillSessionServices(&services);
  ENG_setservices(&services);
  corpus_stream::Install();
  PartIndexInstall();
  const std::string path = e->dir + "/coll";
  CollOpenRecord open{};
  open.path = path.c_str();
  open.mode = kCollModeCreate;
  if (CollOpen(nullptr, root, &e->coll, &open, nullptr, 1) != 0) std::abort();
  e->coll->service_mode = 0x0002;
  e->coll->eng.check_interval = 3600;
  e->coll->eng.service_interval = 0;
  e->coll->policy->max_new_docs = static_cast<uint16_t>(per_partition);  // documents of one new partition
  {
    std::ofstream bulk(path + "/docs.blk");
    for (int d = 0; d < kDocs; d++) bulk << "SrkQgwKey: doc" << d << "\n<<EOD>>\n";
  }
  const char* file = "docs.blk";
  if (WorkSubmit(e->coll, kReqBulkAdd, &file, 1, 0, 0, 1) != 0) std::abort();
  for (int r; (r = ENG_workstep(&e->coll->eng)) == 1 || r == 2;) {
  }
  IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
  KbRegistryInit(gsv);
  if (TpcSetNew(gsv, &e->kb, (e->dir + "/q.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80,
                1) != 0) {
    std::abort();
  }
  AccessQueryInstall();
  return e;
}

Engine* Layout(int per_partition) {
  static std::map<int, Engine*> built;
  Engine*& e = built[per_partition];
  if (e == nullptr) e = Build(per_partition);
  return e;
}

TpcNodeId Node(Engine* e, OpCode op, const char* word = nullptr) {
  TpcNodeId n = 0;
  TpcNodeNew(e->gsv, e->kb, &n, word, op);
  return n;
}
void Link(Engine* e, TpcNodeId parent, TpcNodeId child) {
  TpcLinkId l = 0;
  TpcLinkWeightRecord w{0, 127, 0};
  TpcLinkAdd(e->gsv, &l, parent, child, -1, &w);
}
TpcNodeId Compile(Engine* e, const QuerySpec& q) {
  auto word = [&](int i) {
    return Node(e, kOpRowWord, Texts().words[static_cast<size_t>(q.words[static_cast<size_t>(i)])].c_str());
  };
  switch (q.kind) {
    case kTerm:
      return word(0);
    case kPhrase: {
      const TpcNodeId n = Node(e, kOpRowPhrase);
      Link(e, n, word(0));
      Link(e, n, word(1));
      return n;
    }
    case kBoolean: {
      const TpcNodeId n = Node(e, kOpRowAnd), o = Node(e, kOpRowOr);
      Link(e, n, word(0));
      Link(e, o, word(1));
      Link(e, o, word(2));
      Link(e, n, o);
      return n;
    }
    case kNear: {
      const TpcNodeId n = Node(e, kOpRowNear);
      TpcNodeSet(e->gsv, n, 2, 5);
      Link(e, n, word(0));
      Link(e, n, word(1));
      return n;
    }
  }
  return 0;
}

// The folder the peer's databases are built in: RETRIEVAL_BENCH_XAPIAN_DB
// names one to keep between runs (a database that exists there is taken as
// it is); without it a folder removed when the run ends.
const std::string& XapianHome() {
  static const std::string home = [] {
    if (const char* kept = std::getenv("RETRIEVAL_BENCH_XAPIAN_DB")) return std::string(kept);
    char pattern[] = "/tmp/retrieval_xapianXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    static std::string made;
    made = pattern;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return made + "/db";
  }();
  return home;
}

// Documents [first, last) of the corpus, with positions, into the database
// at `path`, unless one is there already.
Xapian::Database XapianBuild(const std::string& path, size_t first, size_t last) {
  if (!fs::exists(fs::path(path) / "iamglass")) {
    const auto& c = Texts();
    Xapian::WritableDatabase w(path, Xapian::DB_CREATE_OR_OVERWRITE);
    for (size_t i = first; i < last; i++) {
      Xapian::Document doc;
      Xapian::termpos pos = 1;
      for (int32_t word : c.docs[i]) doc.add_posting(c.words[static_cast<size_t>(word)], pos++);
      w.add_document(doc);
      if ((i - first + 1) % 4000 == 0) w.commit();
    }
    w.commit();
  }
  return Xapian::Database(path);
}

Xapian::Database& XapianDb() {
  static auto* db = new Xapian::Database(XapianBuild(XapianHome(), 0, Texts().docs.size()));
  return *db;
}

// The same documents split as the engine's partitions are, one database of
// `per_partition` documents each, searched together (add_database): the
// peer in the engine's layout.
Xapian::Database& XapianShards(int per_partition) {
  static std::map<int, Xapian::Database> made;
  auto it = made.find(per_partition);
  if (it != made.end()) return it->second;
  Xapian::Database all;
  const size_t docs = Texts().docs.size(), per = static_cast<size_t>(per_partition);
  for (size_t first = 0; first < docs; first += per) {
    const std::string path =
        XapianHome() + ".shards" + std::to_string(per) + "." + std::to_string(first / per);
    all.add_database(XapianBuild(path, first, std::min(docs, first + per)));
  }
  return made.emplace(per_partition, all).first->second;
}

Xapian::Query XapianQuery(const QuerySpec& q) {
  auto word = [&](int i) {
    return Xapian::Query(Texts().words[static_cast<size_t>(q.words[static_cast<size_t>(i)])]);
  };
  switch (q.kind) {
    case kTerm:
      return word(0);
    case kPhrase: {
      const Xapian::Query pair[] = {word(0), word(1)};
      return Xapian::Query(Xapian::Query::OP_PHRASE, pair, pair + 2, 2);
    }
    case kBoolean:
      return Xapian::Query(Xapian::Query::OP_AND, word(0),
                           Xapian::Query(Xapian::Query::OP_OR, word(1), word(2)));
    case kNear: {
      const Xapian::Query pair[] = {word(0), word(1)};
      return Xapian::Query(Xapian::Query::OP_NEAR, pair, pair + 2, 6);
    }
  }
  return Xapian::Query();
}

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

void Report(benchmark::State& state, std::vector<double> ms, std::vector<double> cpu, double matches) {
  auto put = [&](const char* p50, const char* p95, std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    state.counters[p50] = v[v.size() / 2];
    state.counters[p95] = v[std::min(v.size() - 1, v.size() * 95 / 100)];
  };
  put("p50_ms", "p95_ms", ms);
  put("cpu_p50_ms", "cpu_p95_ms", cpu);
  state.counters["matches"] = matches;
}

void BM_Retrieval(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  Engine* e = Layout(static_cast<int>(state.range(1)));
  std::vector<TpcNodeId> nodes;
  std::vector<const QuerySpec*> specs;
  for (const QuerySpec& q : Queries()) {
    if (q.kind == kind) {
      nodes.push_back(Compile(e, q));
      specs.push_back(&q);
    }
  }
  std::vector<double> ms, cpu;
  double matches = 0;
  for (auto _ : state) {
    ms.clear();
    cpu.clear();
    matches = 0;
    for (const TpcNodeId& node : nodes) {
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = CpuMs();
      RetSetup setup{};
      setup.selection = node;
      Coll* colls[] = {e->coll};
      setup.collections = colls;
      setup.collection_count = 1;
      Retrieval* r = nullptr;
      if (RetOptions(e->gsv, &r, nullptr, &setup) != 0) std::abort();
      int64_t found = 0;
      RetEngSet(e->gsv, r, 10, reinterpret_cast<intptr_t>(&found));
      RetEngSet(e->gsv, r, 9,
                reinterpret_cast<intptr_t>(+[](Gsv*, intptr_t value, Retrieval*, Part*, const uint16_t*,
                                               const uint8_t*, int32_t count) -> int {
                  if (count > 0) *reinterpret_cast<int64_t*>(value) += count;
                  return 0;
                }));
      if (RetEngRun(e->gsv, r) != 0) std::abort();
      RetEngFree(e->gsv, r);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu.push_back(CpuMs() - cpu_start);
      matches += static_cast<double>(found);
      if (std::getenv("RETRIEVAL_BENCH_CHECK") != nullptr) {
        const QuerySpec& q = *specs[static_cast<size_t>(&node - nodes.data())];
        Xapian::Enquire enquire(XapianDb());
        enquire.set_query(XapianQuery(q));
        const auto want = enquire.get_mset(0, XapianDb().get_doccount()).size();
        if (want != static_cast<size_t>(found)) {
          std::fprintf(stderr, "query %s: %lld matches, Xapian %zu\n",
                       XapianQuery(q).get_description().c_str(), static_cast<long long>(found),
                       static_cast<size_t>(want));
        }
      }
    }
    state.SetIterationTime(std::accumulate(ms.begin(), ms.end(), 0.0) / 1000);
  }
  Report(state, ms, cpu, matches);
}

void XapianRun(benchmark::State& state, Xapian::Database& db) {
  const auto kind = static_cast<Kind>(state.range(0));
  std::vector<double> ms, cpu;
  double matches = 0;
  for (auto _ : state) {
    ms.clear();
    cpu.clear();
    matches = 0;
    for (const QuerySpec& q : Queries()) {
      if (q.kind != kind) continue;
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = CpuMs();
      Xapian::Enquire enquire(db);
      enquire.set_query(XapianQuery(q));
      const Xapian::MSet mset = enquire.get_mset(0, db.get_doccount());
      matches += mset.size();
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      cpu.push_back(CpuMs() - cpu_start);
    }
    state.SetIterationTime(std::accumulate(ms.begin(), ms.end(), 0.0) / 1000);
  }
  Report(state, ms, cpu, matches);
}

void BM_Xapian(benchmark::State& state) { XapianRun(state, XapianDb()); }

void BM_XapianShards(benchmark::State& state) {
  XapianRun(state, XapianShards(static_cast<int>(state.range(1))));
}

// RETRIEVAL_BENCH_ITERATIONS raises the runs of the query set (for a profile
// of the queries rather than of the build).
const int kIterations = std::getenv("RETRIEVAL_BENCH_ITERATIONS") != nullptr
                            ? std::max(1, std::atoi(std::getenv("RETRIEVAL_BENCH_ITERATIONS")))
                            : 3;

}  // namespace

BENCHMARK(BM_Retrieval)
    ->ArgsProduct({{kTerm, kPhrase, kBoolean, kNear}, {50000, 2000}})
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xapian)
    ->DenseRange(kTerm, kNear)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianShards)
    ->ArgsProduct({{kTerm, kPhrase, kBoolean, kNear}, {50000, 2000}})
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
