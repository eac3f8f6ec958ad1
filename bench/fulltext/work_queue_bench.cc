// Submitting and committing work through the request files and the work log,
// against SQLite appending the same rows to a queue table.
//
// Engine: each iteration submits one request file of 100 keys (WorkSubmit),
// then takes the collection lock, reads the log and the queue, writes the new
// log to temp.trn and commits it (the request file deleted, temp.trn renamed
// over data.trn). The 100 new requests are taken at once, as a plan would take
// them, so the log keeps the given number of other requests pending. The log
// is rewritten whole at every commit, so its cost grows with that backlog.
//
// SQLite: one transaction per file appending the 100 rows (kind, key, source,
// time) to a queue table that already holds the same backlog, in the default
// rollback-journal mode with full syncs.
//
// 10,000 iterations each; the figure is the time per commit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 100;
constexpr int kIterations = 10000;

std::vector<std::string> Keys(int file) {
  std::vector<std::string> keys;
  for (int k = 0; k < kKeys; k++) {
    keys.push_back("/data/docs/batch" + std::to_string(file) + "/document" + std::to_string(k) + ".txt");
  }
  return keys;
}

struct Engine {
  Gsv* gsv = nullptr;
  TaskRoot* root = nullptr;
  Coll* coll = nullptr;
  std::string dir;
  ApiStatusRecord status{};

  bool Make(int pending) {
    gsv = StartQuietTask();
    if (gsv == nullptr) return false;
    SdbInstall();
    char tmpl[] = "/tmp/work_queue_bench_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir = tmpl;
    fs::create_directories(dir + "/base/style");
    if (CollDefaultStyleWrite(gsv, (dir + "/base/style").c_str()) != 0) return false;
    root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
    root->type = kSrkRoot;
    root->task = gsv;
    root->base_dir = HEAP_strdup(gsv, gsv->heap, (dir + "/base").c_str(), kColourApi);
    PartSetInitRecord record{};
    if (PartSetInit(gsv, &record) != 0) return false;
    const std::string path = dir + "/c";
    CollOpenRecord open{};
    open.path = path.c_str();
    open.mode = kCollModeCreate;
    if (CollOpen(nullptr, root, &coll, &open, nullptr, 1) != 0) return false;
    status.current_collection = &coll->eng;
    gsv->api_status = &status;
    coll->policy->max_new_docs = 65535;  // no backlog warnings
    // The backlog: requests already in the log that stay pending.
    std::string text = "LAST LOGCHECK \"0\"\nLAST CLEAN \"0\"\nLAST OPTIMIZE \"0\"\nLAST MAINTENANCE \"0\"\n";
    for (int i = 0; i < pending; i++) {
      text += "SUBMIT 0 DEL \"/data/docs/old/document" + std::to_string(i) + ".txt\"\n";
    }
    FILE* f = std::fopen(coll->data_log, "wb");
    if (f == nullptr) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return true;
  }
  bool Step(int file) {
    const std::vector<std::string> keys = Keys(file);
    std::vector<const char*> p;
    for (const auto& k : keys) p.push_back(k.c_str());
    if (WorkSubmit(coll, kReqAdd, p.data(), kKeys, -1, 0, 0) != 0) return false;
    if (TransLockTake(root, coll) != 0) return false;
    const int fd = open(coll->data_log, O_RDONLY);
    TransLog log{};
    bool ok = TransLogRead(coll, fd, &log, 1) == 0;
    TransFileClose(gsv, fd);
    for (RequestNode* r = log.pending; r != nullptr; r = r->next) r->taken = r->kind == kReqAdd;
    ok = ok && TransTempWrite(coll, &log) == 0 && TransCommitRequests(coll, &log) == 0;
    TransLogFree(&log);
    return TransLockRelease(root, coll) == 0 && ok;
  }
  ~Engine() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

void BM_EngineQueueCommit(benchmark::State& state) {
  Engine e;
  if (!e.Make(static_cast<int>(state.range(0)))) {
    state.SkipWithError("collection not made");
    return;
  }
  int file = 0;
  for (auto _ : state) {
    if (!e.Step(file++)) {
      state.SkipWithError("commit failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SqliteQueueCommit(benchmark::State& state) {
  char tmpl[] = "/tmp/work_queue_sqlite_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no folder");
    return;
  }
  const std::string dir = tmpl;
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/queue.db").c_str(), &db);
  sqlite3_exec(
      db, "CREATE TABLE queue(id INTEGER PRIMARY KEY, kind INTEGER, key TEXT, source TEXT, time INTEGER)",
      nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO queue(kind, key, source, time) VALUES(?, ?, ?, ?)", -1, &insert,
                     nullptr);
  for (int i = 0; i < state.range(0); i++) {
    const std::string key = "/data/docs/old/document" + std::to_string(i) + ".txt";
    sqlite3_bind_int(insert, 1, kReqDel);
    sqlite3_bind_text(insert, 2, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(insert, 3);
    sqlite3_bind_int64(insert, 4, 0);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  int file = 0;
  for (auto _ : state) {
    const std::vector<std::string> keys = Keys(file);
    char source[16];
    std::snprintf(source, sizeof source, "t%07x", file++);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& k : keys) {
      sqlite3_bind_int(insert, 1, kReqAdd);
      sqlite3_bind_text(insert, 2, k.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, source, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, 3900000000LL + file);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(insert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("commit failed");
  }
  state.SetItemsProcessed(state.iterations() * kKeys);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

BENCHMARK(BM_EngineQueueCommit)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteQueueCommit)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(kIterations)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
