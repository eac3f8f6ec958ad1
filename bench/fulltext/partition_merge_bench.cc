// Merging k partitions of one generated corpus into one (k = 2, 4, 16, 64),
// against Xapian's compaction of k shards into one database (what
// xapian-compact does) and SQLite FTS5's 'optimize' after k separate insert
// transactions (k segments merged into one).
//
// The corpus is the first 60,000 documents of the fixed-seed Zipf corpus:
// a partition holds at most 65,520 documents, so 60,000 is the largest round
// count one merged partition takes. The shards are built before the clock
// starts; the time is the merge alone. Reported: the time and the bytes the
// merge wrote (the new partition's tables, the compacted database, the FTS5
// file after 'optimize') and the merge's CPU seconds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/query/wex.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::Corpus;
using zipf_corpus::Texts;

constexpr int kMergeDocs = 60000;

// Feeds the word index build from the corpus in memory. head has to stay the first member: Open
// and Next get a pointer to it and cast that to the whole CorpusStream.
struct CorpusStream {
  IdxTokenStream head{Open, Next, nullptr};
  const Corpus* corpus;
  // Corpus number of the shard's first document, added to the table row. In the second of four
  // shards base is 15,000, so row 3 reads document 15,003.
  int base;
  const std::vector<int32_t>* doc = nullptr;
  size_t at = 0;
  IdxToken token{};
  // Starts a document: finds its words, goes back to the first and publishes the token. Next then
  // changes only that token's text, so s->current stays as set here.
  static int Open(Gsv*, IdxTokenStream* s, IdxDocContext* ctx) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    c->doc = &c->corpus->docs[static_cast<size_t>(c->base + ctx->row)];
    c->at = 0;
    s->current = &c->token;
    return 0;
  }
  static int Next(Gsv*, IdxTokenStream* s) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    // A document without words ends on the first call.
    if (c->at >= c->doc->size()) return kIdxTokEnd;
    // The token points at the corpus's own string and copies nothing, so the corpus must outlive
    // the build.
    c->token.text = c->corpus->words[static_cast<size_t>((*c->doc)[c->at++])].c_str();
    return kIdxTokWord;
  }
};

// mkdtemp replaces the six X's in place, which is why it gets the string's writable data.
std::string Dir(const char* prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(tmpl.data());
}

// Sums the files of one partition by name without extension: the stem 00000005 takes in
// 00000005.ddd and 00000005.did and leaves out the input partitions in the same folder.
int64_t BytesOf(const std::string& dir, const std::string& stem) {
  int64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().stem() == stem) n += static_cast<int64_t>(e.file_size());
  }
  return n;
}

// CPU seconds of this process: steadier than the time on a busy machine.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Called once an iteration, after the merge. With manual timing the seconds given here are the
// time reported; cpu is already a difference, and megabytes are 1,000,000 bytes. A merge of 2
// seconds gives 30,000 documents a second.
void Finish(benchmark::State& state, double seconds, int64_t bytes, double cpu) {
  state.SetIterationTime(seconds);
  state.counters["merge_cpu_s"] = cpu;
  state.counters["written_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["docs_per_s"] = kMergeDocs / seconds;
}

// Builds k partitions in a fresh folder, then times PartMerge alone. The shards are rebuilt in
// each iteration, but manual timing keeps that work out of the result.
void BM_EngineMerge(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Corpus& c = Texts();
  Gsv* gsv = StartQuietTask();
  SdbInstall();
  for (auto _ : state) {
    const std::string dir = Dir("pmerge");
    fs::create_directories(dir + "/style");
    fs::create_directories(dir + "/parts");
    // Written first, because the document tables and the word indexes below are created from the
    // style files in this folder.
    CollDefaultStyleWrite(gsv, (dir + "/style").c_str());
    const std::string ddd = dir + "/style/style.ddd", did = dir + "/style/style.did";
    std::vector<std::string> names;
    for (int p = 0; p < k; p++) {
      char name[64];
      std::snprintf(name, sizeof name, "/parts/%08d", p + 1);
      names.push_back(dir + name);
      // Multiplying before dividing spreads the remainder, and each shard ends where the next
      // begins, so no document is lost or taken twice. For k = 64 the first shard is 0 to 936 and
      // the second 937 to 1,874. The largest product, 60,000 * 64, fits an int.
      const int first = kMergeDocs * p / k, end = kMergeDocs * (p + 1) / k;
      SdbTable* docs = nullptr;
      if (SdbCreate(gsv, &docs, (names.back() + ".ddd").c_str(), 0, kSdbUpdate, ddd.c_str()) != 0) {
        state.SkipWithError("document table");
        return;
      }
      const int key = SdbFieldFind(gsv, docs, "SrkQgwKey");
      // One row for each document of the shard, numbered from 0, as CorpusStream::Open expects
      // when it adds base. The key's text is the same in every row.
      for (int row = 0; row < end - first; row++) SdbFieldWriteStr(gsv, docs, key, row, "doc");
      CorpusStream stream;
      stream.corpus = &c;
      stream.base = first;
      WexRequest rq{};
      rq.docs = docs;
      // Kept in a variable because the request holds only the pointer, which has to stay valid
      // through WexRun and WexFree.
      const std::string words = names.back() + ".did";
      rq.words_path = words.c_str();
      rq.words_style = did.c_str();
      rq.budget = 5000000;  // a shard in one run (up to 30,000 documents)
      rq.size_limit = 0x3000000;
      rq.stream = &stream.head;
      if (WexRun(gsv, &rq) != 0) {
        state.SkipWithError("shard build");
        return;
      }
      // The request still points at the document table, so it is freed before the table is closed.
      WexFree(gsv, &rq);
      SdbClose(gsv, docs);
    }
    std::vector<const char*> inputs;
    // The pointers are taken only now that names has stopped growing: a push_back that reallocates
    // would move the strings and could leave earlier pointers dangling.
    for (auto& n : names) inputs.push_back(n.c_str());
    // The list ends with a null pointer that input_count does not include.
    inputs.push_back(nullptr);
    char output[256];
    // The output takes the number after the last input: for k = 4 the inputs are 00000001 to
    // 00000004 and the output is 00000005.
    std::snprintf(output, sizeof output, "%s/parts/%08d", dir.c_str(), k + 1);
    const std::string style = dir + "/style/style";
    PartMergeRequest rq{};
    rq.output = output;
    rq.style = style.c_str();
    rq.inputs = inputs.data();
    rq.input_count = k;
    rq.temp_dir = dir.c_str();
    const double cpu = CpuNow();
    const auto start = std::chrono::steady_clock::now();
    const int rc = PartMerge(gsv, &rq);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("merge");
      return;
    }
    char stem[16];
    std::snprintf(stem, sizeof stem, "%08d", k + 1);
    Finish(state, seconds, BytesOf(dir + "/parts", stem), CpuNow() - cpu);
    // Removed only after BytesOf has measured the new partition.
    fs::remove_all(dir);
  }
}

// Builds k databases with the same document ranges as the engine's shards, then times the
// compaction of the group into one.
void BM_XapianCompact(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Corpus& c = Texts();
  for (auto _ : state) {
    const std::string dir = Dir("xmerge");
    Xapian::Database all;
    for (int p = 0; p < k; p++) {
      const std::string shard = dir + "/s" + std::to_string(p);
      {
        // The block closes the writer before the shard is opened again for reading and joined to
        // the group.
        Xapian::WritableDatabase db(shard, Xapian::DB_CREATE_OR_OVERWRITE);
        for (int d = kMergeDocs * p / k; d < kMergeDocs * (p + 1) / k; d++) {
          Xapian::Document doc;
          Xapian::termpos pos = 1;
          for (int32_t w : c.docs[static_cast<size_t>(d)])
            doc.add_posting(c.words[static_cast<size_t>(w)], pos++);
          db.add_document(doc);
        }
        db.commit();
      }
      all.add_database(Xapian::Database(shard));
    }
    const double cpu = CpuNow();
    const auto start = std::chrono::steady_clock::now();
    // With more than three inputs this flag merges the posting lists in several passes, using
    // temporary disk space; it matters for k = 4 and above.
    all.compact(dir + "/out", Xapian::DBCOMPACT_MULTIPASS);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Finish(state, seconds, zipf_corpus::DiskBytes(dir + "/out"), CpuNow() - cpu);
    fs::remove_all(dir);
  }
}

// Inserts the corpus in k transactions, one for each shard's range, then times the 'optimize'
// command alone.
void BM_Fts5Optimize(benchmark::State& state) {
  const int k = static_cast<int>(state.range(0));
  const Corpus& c = Texts();
  for (auto _ : state) {
    const std::string dir = Dir("fmerge");
    sqlite3* db = nullptr;
    sqlite3_open((dir + "/fts5.db").c_str(), &db);
    // Setting automerge to 0 turns off FTS5's incremental merging, which would otherwise do part
    // of the measured work during the untimed inserts.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE t USING fts5(body);"
                 "INSERT INTO t(t, rank) VALUES('automerge', 0)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
    std::string text;
    for (int p = 0; p < k; p++) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (int d = kMergeDocs * p / k; d < kMergeDocs * (p + 1) / k; d++) {
        text.clear();
        for (int32_t w : c.docs[static_cast<size_t>(d)]) text += c.words[static_cast<size_t>(w)], text += ' ';
        // SQLITE_STATIC makes no copy, so text must stay unchanged until the row has been stepped;
        // it is cleared only for the next document, after the reset.
        sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(insert);
    const double cpu = CpuNow();
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "INSERT INTO t(t) VALUES('optimize')", nullptr, nullptr, nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    // The size is that of the whole database file, which holds the stored texts as well as the
    // index.
    Finish(state, seconds, static_cast<int64_t>(fs::file_size(dir + "/fts5.db")), CpuNow() - cpu);
    fs::remove_all(dir);
  }
}

// One iteration is enough, as each rebuilds all its shards; UseManualTime takes the time from
// Finish. The shards range from 30,000 documents each at k = 2 to 937 or 938 at k = 64.
BENCHMARK(BM_EngineMerge)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianCompact)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fts5Optimize)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
