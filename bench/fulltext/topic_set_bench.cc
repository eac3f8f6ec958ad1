// Topic sets against SQLite: building a set of named topics and links, then
// resolving random names through the name index, beside SQLite tables of the
// same rows with an index on the name. A topic set holds at most 19,999
// topics and 31,999 links, so both sides get that many.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"

namespace {

// Times two stores over one shared set of inputs. Data() makes the names, links and probes once,
// and both sides insert and look up exactly those. Each build benchmark deletes its file and
// writes it anew in every iteration. BM_TopicSetResolve makes a set of its own, while
// BM_SqliteResolve opens the file BM_SqliteBuild wrote, so the SQLite build has to be registered,
// and so run, before it.
constexpr int kTopics = 19999;
constexpr int kLinks = 31999;
constexpr int kLookups = 1000000;

// Links and probes hold positions in names, not handles, so each side maps them its own way:
// position i is nodes[i] in a topic set and row i + 1 in SQLite.
struct Fixture {
  Gsv* gsv = nullptr;
  std::string dir;
  std::vector<std::string> names;          // in creation order
  std::vector<std::pair<int, int>> links;  // parent, child (0-based topics)
  std::vector<int> probes;                 // topics to look up
};

// The first call does the whole setup and later calls return the same object. The fixture is never
// deleted, so the exit handler can still read dir from it.
Fixture& Data() {
  static Fixture* f = [] {
    auto* fx = new Fixture;
    char pattern[] = "/tmp/topic_set_benchXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    fx->dir = pattern;
    std::atexit([] { std::filesystem::remove_all(Data().dir); });
    const std::string home = fx->dir + "/home";
    std::filesystem::create_directories(home);
    for (const char* name : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + name, home + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(home + "/srkhome.id");
    SdbInstall();
    EngOptions o{};
    o.debug = kDebugQuiet;
    // The same memory for pages as SQLite's default cache (2,000 KiB).
    o.cache_blocks = 2000;
    o.home = home.c_str();
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    ENG_start(&fx->gsv, nullptr, nullptr, 0, &o);
    IO_setsearchpath(fx->gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
    KbRegistryInit(fx->gsv);
    // Names, links and probes come from this one generator in that order. The fixed seed repeats
    // them on every run, but a change to kTopics or kLinks also shifts every later draw.
    std::mt19937 rng(58);
    for (int i = 0; i < kTopics; i++) {
      char name[32];
      // The position at the end keeps names distinct even if two random parts are equal. The
      // longest name takes 20 characters, so it fits the buffer.
      std::snprintf(name, sizeof name, "topic-%08x-%d", static_cast<unsigned>(rng()), i);
      fx->names.push_back(name);
    }
    // Links run from earlier topics to later ones, so they form no cycle.
    for (int i = 0; i < kLinks; i++) {
      int a = static_cast<int>(rng() % kTopics), b = static_cast<int>(rng() % kTopics);
      // Keeps a topic from linking to itself. If both draws are 19998, b wraps to 0 and the link
      // becomes 0 to 19998.
      if (a == b) b = (b + 1) % kTopics;
      fx->links.emplace_back(std::min(a, b), std::max(a, b));
    }
    for (int i = 0; i < kLookups; i++) fx->probes.push_back(static_cast<int>(rng() % kTopics));
    return fx;
  }();
  return *f;
}

// Builds the set at `path`; the node handles in creation order.
std::vector<TpcNodeId> BuildSet(Fixture& f, const std::string& path, Kb** out) {
  std::filesystem::remove(path);
  Kb* kb = nullptr;
  std::vector<TpcNodeId> nodes;
  // If the set cannot be made, the returned vector is empty and *out keeps the caller's value;
  // BM_TopicSetBuild detects this by the size.
  if (TpcSetNew(f.gsv, &kb, path.c_str(), kKbSystemClass | kKbCreate | kKbReadWrite | 0x80, 0) != 0)
    return nodes;
  for (const std::string& name : f.names) {
    TpcNodeId n = 0;
    kb->ops.NodeCreate(f.gsv, kb, &n, name.c_str(), kOpRowOr);
    // One entry per name keeps nodes[i] matched to names[i], which the link loop below relies on.
    nodes.push_back(n);
  }
  for (auto [parent, child] : f.links) {
    TpcLinkId l = 0;
    kb->ops.LinkCreate(f.gsv, kb, &l, nodes[static_cast<size_t>(parent)], nodes[static_cast<size_t>(child)],
                       0);
  }
  *out = kb;
  return nodes;
}

void BM_TopicSetBuild(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    Kb* kb = nullptr;
    const auto nodes = BuildSet(f, f.dir + "/build.std", &kb);
    if (nodes.size() != static_cast<size_t>(kTopics)) state.SkipWithError("the set could not be built");
    // Closing is inside the timed loop, as sqlite3_close is in BM_SqliteBuild.
    TpcSetClose(f.gsv, kb);
  }
  state.SetItemsProcessed(state.iterations() * (kTopics + kLinks));
}

void BM_SqliteBuild(benchmark::State& state) {
  Fixture& f = Data();
  const std::string path = f.dir + "/build.db";
  for (auto _ : state) {
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The index exists before the first row, so each insert also maintains it. BEGIN puts all rows
    // in one transaction; without it every insert would commit on its own.
    sqlite3_exec(db,
                 "CREATE TABLE topic(row INTEGER PRIMARY KEY, op INTEGER, name TEXT);"
                 "CREATE INDEX topic_name ON topic(name);"
                 "CREATE TABLE link(row INTEGER PRIMARY KEY, parent INTEGER, child INTEGER, weight INTEGER);"
                 "BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* topic = nullptr;
    sqlite3_stmt* link = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO topic(op, name) VALUES(6, ?)", -1, &topic, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO link(parent, child, weight) VALUES(?, ?, 127)", -1, &link, nullptr);
    for (const std::string& name : f.names) {
      // SQLITE_STATIC makes SQLite use the text without copying it, which holds because the
      // fixture's names outlive the statement.
      sqlite3_bind_text(topic, 1, name.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(topic);
      sqlite3_reset(topic);
    }
    for (auto [parent, child] : f.links) {
      // Rows in the new table number from 1, so the link 0 to 19998 is stored as 1 and 19999.
      sqlite3_bind_int(link, 1, parent + 1);
      sqlite3_bind_int(link, 2, child + 1);
      sqlite3_step(link);
      sqlite3_reset(link);
    }
    // Both statements must be finalized before sqlite3_close, which otherwise refuses with
    // SQLITE_BUSY.
    sqlite3_finalize(topic);
    sqlite3_finalize(link);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * (kTopics + kLinks));
}

void BM_TopicSetResolve(benchmark::State& state) {
  Fixture& f = Data();
  static Kb* kb = nullptr;
  // Runs once per process and before the timed loop. The set is closed after building and opened
  // again without the create and read-write flags, so lookups use the stored set.
  if (kb == nullptr) {
    BuildSet(f, f.dir + "/resolve.std", &kb);
    TpcSetClose(f.gsv, kb);
    kb = nullptr;
    TpcSetNew(f.gsv, &kb, (f.dir + "/resolve.std").c_str(), kKbSystemClass, 0);
  }
  size_t i = 0, found = 0;
  for (auto _ : state) {
    intptr_t node = 0;
    const std::string& name = f.names[static_cast<size_t>(f.probes[i++ % f.probes.size()])];
    if (kb->ops.Resolve(f.gsv, kb, 2, reinterpret_cast<intptr_t>(name.c_str()), &node) == 0) found++;
    benchmark::DoNotOptimize(node);
  }
  // Every probe is the position of an existing name, so any miss means a lookup failed and the
  // timing is rejected.
  if (static_cast<benchmark::IterationCount>(found) != state.iterations())
    state.SkipWithError("a name was not found");
  state.SetItemsProcessed(state.iterations());
}

void BM_SqliteResolve(benchmark::State& state) {
  Fixture& f = Data();
  // The database BM_SqliteBuild left.
  const std::string path = f.dir + "/build.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(db, "SELECT row FROM topic WHERE name = ?", -1, &find, nullptr);
  size_t i = 0, found = 0;
  for (auto _ : state) {
    const std::string& name = f.names[static_cast<size_t>(f.probes[i++ % f.probes.size()])];
    sqlite3_bind_text(find, 1, name.c_str(), -1, SQLITE_STATIC);
    if (sqlite3_step(find) == SQLITE_ROW) found++;
    benchmark::DoNotOptimize(sqlite3_column_int(find, 0));
    // The statement must be reset before the next name can be bound to it.
    sqlite3_reset(find);
  }
  sqlite3_finalize(find);
  sqlite3_close(db);
  if (static_cast<benchmark::IterationCount>(found) != state.iterations())
    state.SkipWithError("a name was not found");
  state.SetItemsProcessed(state.iterations());
}

// One run each, as the comparison asks: a whole build, then a million names.
BENCHMARK(BM_TopicSetBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
// The iteration count equals the number of probes, so each probe is used once and the reported
// time is per name.
BENCHMARK(BM_TopicSetResolve)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteResolve)->Iterations(kLookups)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
