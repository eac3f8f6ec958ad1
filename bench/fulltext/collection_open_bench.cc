// Opening a collection of 200 partitions against Xapian opening one database
// of 200 shards (add_database), and bringing either up to date.
//
// Engine: a collection made once in a temporary folder with 200 partitions
// of 50 documents listed in one partition directory. Xapian: 200 Glass
// databases of 50 documents each, one shard per partition.
//
// Open: open and close per iteration (the engine registers and opens all 200
// partitions; Xapian opens all 200 shards and reads the document count).
// Unchanged: a refresh with nothing new (PddRefresh; Database::reopen).
// New revision: a refresh after another process wrote a revision (the
// directory touched as a commit does; a document added to one shard), the
// writing outside the timing. The ratio is engine time over Xapian time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;

// With 50 documents in each, both sides hold 200 * 50 = 10,000 documents.
constexpr int kParts = 200;
constexpr int kPartDocs = 50;

// Builds both sides in one temporary folder. The constructor returns at the first failed engine
// step, and ok is set as its very last act, so a benchmark must test ok before it uses anything
// else here.
struct Fixture {
  Gsv* gsv = nullptr;
  TaskRoot* root = nullptr;
  std::string dir;
  std::string coll_path;
  std::vector<std::string> shards;
  bool ok = false;

  Fixture() {
    SdbInstall();
    gsv = StartQuietTask();
    if (gsv == nullptr) return;
    char pattern[] = "/tmp/collbenchXXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir = pattern;
    fs::create_directories(dir + "/base/style");
    if (CollDefaultStyleWrite(gsv, (dir + "/base/style").c_str()) != 0) return;
    root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourApi));
    root->type = kSrkRoot;
    root->task = gsv;
    root->base_dir = HEAP_strdup(gsv, gsv->heap, (dir + "/base").c_str(), kColourApi);
    PartSetInitRecord record{};
    if (PartSetInit(gsv, &record) != 0) return;
    coll_path = dir + "/coll";
    Coll* coll = nullptr;
    // The collection is created first because the partitions and the directory written below go
    // into its folder.
    if (Open(&coll, 1) != 0) return;
    std::vector<std::string> names;
    for (int p = 1; p <= kParts; p++) {
      char name[64];
      // The same buffer serves two names. This one is the file's full path, 44 characters for the
      // folder pattern above; a much longer pattern would be cut off at 63.
      std::snprintf(name, sizeof name, "%s/parts/%08d.ddd", coll_path.c_str(), p);
      SdbTable* t = nullptr;
      if (SdbCreate(gsv, &t, name, 0, kSdbUpdate, "../style/style.ddd") != 0) return;
      const int id = SdbFieldFind(gsv, t, "_DOCID");
      // Rows 0 to 49 of _DOCID give the partition its 50 documents; no words are indexed, since
      // only opening is measured.
      for (int r = 0; r < kPartDocs; r++) SdbFieldWriteInt(gsv, t, id, r, 0);
      const char none[4] = {0, 0, 0, 0};
      SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, none, 4);
      if (SdbClose(gsv, t) != 0) return;
      // The name as listed in the directory, relative to the pdd folder and without the extension:
      // ../parts/00000001 for the first partition.
      std::snprintf(name, sizeof name, "../parts/%08d", p);
      names.push_back(name);
    }
    // The pointers are gathered only once names is complete, since growing that vector moves its
    // strings and could leave earlier pointers dangling. The null ends the list.
    std::vector<const char*> add;
    for (const std::string& n : names) add.push_back(n.c_str());
    add.push_back(nullptr);
    // Touch builds this same path again, so the two must change together.
    const std::string pdd = coll_path + "/pdd/00000001.pdd";
    PddBuildArgs a{};
    a.path = pdd.c_str();
    a.add_list = add.data();
    a.create_mode = -1;
    a.id_base = 0;
    a.no_side_list = 1;
    a.coll = coll;
    if (PddBuild(gsv, &a) != 0) return;
    CollRelease(coll);

    fs::create_directories(dir + "/xapian");
    for (int p = 0; p < kParts; p++) {
      const std::string path = dir + "/xapian/" + std::to_string(p);
      Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OPEN | Xapian::DB_BACKEND_GLASS);
      for (int d = 0; d < kPartDocs; d++) {
        Xapian::Document doc;
        // The terms run on across the shards and stay unique: document 7 of shard 3 gets Q157. The
        // writer closes at the end of each round, which releases the shard's write lock for the
        // later benchmark that writes to shard 0.
        doc.add_term("Q" + std::to_string(p * kPartDocs + d));
        db.add_document(doc);
      }
      db.commit();
      shards.push_back(path);
    }
    ok = true;
  }
  ~Fixture() {
    // The error_code form keeps a failed removal from throwing out of a destructor. The test skips
    // the removal when no folder was made.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // The create flag goes both into the record's mode and into the last argument, so the two always
  // agree. The caller owns the opened collection and gives it back with CollRelease.
  int Open(Coll** out, int create = 0) {
    CollOpenRecord record{};
    record.path = coll_path.c_str();
    record.mode = create ? kCollModeCreate : kCollModeOpen;
    return CollOpen(nullptr, root, out, &record, nullptr, create);
  }
  Xapian::Database OpenShards() const {
    Xapian::Database db;
    for (const std::string& s : shards) db.add_database(Xapian::Database(s));
    return db;
  }
  void Touch() const {
    const std::string pdd = coll_path + "/pdd/00000001.pdd";
    // Null times set the access and modification times to now. The contents stay the same, so a
    // refresh finds the same 200 partitions listed.
    utimensat(AT_FDCWD, pdd.c_str(), nullptr, 0);
  }
};

// Built on first use and shared by the benchmarks. Each calls this before its loop, so the setup
// is not timed.
Fixture& Get() {
  static Fixture f;
  return f;
}

void BM_CollOpen(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.ok) return state.SkipWithError("fixture");
  for (auto _ : state) {
    Coll* coll = nullptr;
    // An open that yields no entry list counts as failed, so an empty collection cannot pass for a
    // fast one.
    if (f.Open(&coll) != 0 || PddEntries(coll) == nullptr) return state.SkipWithError("open");
    benchmark::DoNotOptimize(coll->next_doc_id);
    CollRelease(coll);
  }
  // Items are partitions, 200 per iteration; the Xapian side counts its shards the same way, which
  // makes the rates comparable.
  state.SetItemsProcessed(state.iterations() * kParts);
}

void BM_XapianOpen(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.ok) return state.SkipWithError("fixture");
  for (auto _ : state) {
    Xapian::Database db = f.OpenShards();
    benchmark::DoNotOptimize(db.get_doccount());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}

void BM_CollRefreshUnchanged(benchmark::State& state) {
  Fixture& f = Get();
  Coll* coll = nullptr;
  if (!f.ok || f.Open(&coll) != 0) return state.SkipWithError("open");
  for (auto _ : state) benchmark::DoNotOptimize(PddRefresh(coll));
  CollRelease(coll);
}

void BM_XapianReopenUnchanged(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.ok) return state.SkipWithError("fixture");
  Xapian::Database db = f.OpenShards();
  // With no new revision, reopen returns false and leaves the shards as they are.
  for (auto _ : state) benchmark::DoNotOptimize(db.reopen());
}

void BM_CollRefreshNewRevision(benchmark::State& state) {
  Fixture& f = Get();
  Coll* coll = nullptr;
  if (!f.ok || f.Open(&coll) != 0) return state.SkipWithError("open");
  for (auto _ : state) {
    state.PauseTiming();
    f.Touch();
    state.ResumeTiming();
    if (PddRefresh(coll) != 0) return state.SkipWithError("refresh");
  }
  CollRelease(coll);
}

void BM_XapianReopenNewRevision(benchmark::State& state) {
  Fixture& f = Get();
  if (!f.ok) return state.SkipWithError("fixture");
  Xapian::Database db = f.OpenShards();
  // Opened once and kept, as Xapian allows one writer per database beside any number of readers.
  // Only the add and the commit recur in the loop.
  Xapian::WritableDatabase writer(f.shards[0], Xapian::DB_OPEN);
  for (auto _ : state) {
    state.PauseTiming();
    Xapian::Document doc;
    doc.add_term("Qextra");
    writer.add_document(doc);
    // Readers see committed revisions only, so without this the reopen below would find nothing
    // new.
    writer.commit();
    state.ResumeTiming();
    benchmark::DoNotOptimize(db.reopen());
  }
}

BENCHMARK(BM_CollOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XapianOpen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollRefreshUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XapianReopenUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollRefreshNewRevision)->Unit(benchmark::kMicrosecond);
// Registered last: it adds one document to shard 0 per iteration, and in this order the other
// benchmarks have already run on the shards as built.
BENCHMARK(BM_XapianReopenNewRevision)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
