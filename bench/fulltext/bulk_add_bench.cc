// Indexing 100,000 generated documents (a fixed-seed Zipf vocabulary of
// 50,000 words, 150 to 450 words a document, 300 on average) by BULKADD
// through a collection's work queue and service steps, with the default
// policy (4,000 documents a transaction, so 25 partitions, each committed
// into a new partition directory), against Xapian (WritableDatabase with
// positions, a commit every 4,000 documents) and SQLite FTS5 (a transaction
// every 4,000 rows) over the same texts.
//
// The engine's documents come through the style's token stream, which here
// hands out each document's words by its key. Each engine runs in a child
// process of its own, so that its peak RSS is its own. Reported: documents
// a second, the index's bytes on disk and the peak RSS; the time includes
// the submission.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "bench/fulltext/corpus_stream.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::Corpus;
using zipf_corpus::kDocs;
using zipf_corpus::Texts;

constexpr int kBatch = 4000;

double EngineBulkAdd(const std::string& dir) {
  Texts();
  SdbInstall();
  Gsv* gsv = StartQuietTask();
  if (gsv == nullptr) return -1;
  fs::create_directories(dir + "/base/style");
  if (CollDefaultStyleWrite(gsv, (dir + "/base/style").c_str()) != 0) return -1;
  auto* root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
  root->type = kSrkRoot;
  root->task = gsv;
  root->base_dir = HEAP_strdup(gsv, gsv->heap, (dir + "/base").c_str(), kColourApi);
  PartSetInitRecord record{};
  if (PartSetInit(gsv, &record) != 0) return -1;
  static SessionServices services{};
  CollLockFillSessionServices(&services);
  ENG_setservices(&services);
  corpus_stream::Install();
  PartIndexInstall();
  const std::string path = dir + "/coll";
  CollOpenRecord open{};
  open.path = path.c_str();
  open.mode = kCollModeCreate;
  Coll* coll = nullptr;
  if (CollOpen(nullptr, root, &coll, &open, nullptr, 1) != 0) return -1;
  coll->service_mode = 0x0002;  // adding only
  coll->eng.check_interval = 3600;
  coll->eng.service_interval = 0;
  {
    std::ofstream bulk(path + "/docs.blk");
    for (int d = 0; d < kDocs; d++) bulk << "SrkQgwKey: doc" << d << "\n<<EOD>>\n";
  }
  const auto start = std::chrono::steady_clock::now();
  const char* file = "docs.blk";
  if (WorkSubmit(coll, kReqBulkAdd, &file, 1, 0, 0, 1) != 0) return -1;
  int steps = 0;
  for (int r; (r = ENG_workstep(&coll->eng)) == 1 || r == 2;) steps += r == 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (steps != kDocs / kBatch || fs::exists(path + "/docs.blk")) return -1;
  return seconds;
}

double XapianBuild(const std::string& dir) {
  const Corpus& c = Texts();
  const auto start = std::chrono::steady_clock::now();
  Xapian::WritableDatabase db(dir + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
  int n = 0;
  for (const auto& d : c.docs) {
    Xapian::Document doc;
    Xapian::termpos pos = 1;
    for (int32_t w : d) doc.add_posting(c.words[static_cast<size_t>(w)], pos++);
    db.add_document(doc);
    if (++n % kBatch == 0) db.commit();
  }
  db.commit();
  db.close();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Fts5Build(const std::string& dir) {
  const Corpus& c = Texts();
  const auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/fts5.db").c_str(), &db) != SQLITE_OK) return -1;
  sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
  std::string text;
  int n = 0;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& d : c.docs) {
    text.clear();
    for (int32_t w : d) text += c.words[static_cast<size_t>(w)], text += ' ';
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return -1;
    sqlite3_reset(insert);
    if (++n % kBatch == 0) {
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EngineBulkAdd(benchmark::State& state) { zipf_corpus::Report(state, EngineBulkAdd, "bulkadd"); }
void BM_XapianBuild(benchmark::State& state) { zipf_corpus::Report(state, XapianBuild, "bulkadd"); }
void BM_Fts5Build(benchmark::State& state) { zipf_corpus::Report(state, Fts5Build, "bulkadd"); }

BENCHMARK(BM_EngineBulkAdd)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_XapianBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Fts5Build)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
