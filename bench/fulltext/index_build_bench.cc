// Building the word index of 100,000 generated documents (a fixed-seed Zipf
// vocabulary of 50,000 words, 150 to 450 words a document, 300 on average)
// against Xapian (WritableDatabase, positions, one commit) and SQLite FTS5
// (inserts in one transaction) over the same texts and words.
//
// The engine path is the collection's: a bulk submit file of the documents'
// keys becomes the document tables of two partitions of 50,000 documents (a
// partition's document numbers are 16-bit), and the build run indexes each
// from the documents' word tokens within a 2,000,000-record budget. Each
// engine runs in a child process of its own, so that its peak RSS is its
// own. Reported: documents and text megabytes a second, the index's bytes on
// disk, the peak RSS and the child's CPU seconds (steadier than the time on a
// busy machine; the engine's include writing its bulk file); the time is the
// whole build.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/bulk.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::Corpus;
using zipf_corpus::kDocs;
using zipf_corpus::Texts;

constexpr int kPartDocs = 50000;
constexpr uint32_t kBudget = 2000000;

// The documents' word tokens, by document table row and partition.
struct CorpusStream {
  IdxTokenStream head{Open, Next, nullptr};
  const Corpus* corpus;
  int base;  // the partition's first document
  const std::vector<int32_t>* doc = nullptr;
  size_t at = 0;
  IdxToken token{};
  static int Open(Gsv*, IdxTokenStream* s, IdxDocContext* ctx) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    c->doc = &c->corpus->docs[static_cast<size_t>(c->base + ctx->row)];
    c->at = 0;
    s->current = &c->token;
    return 0;
  }
  static int Next(Gsv*, IdxTokenStream* s) {
    auto* c = reinterpret_cast<CorpusStream*>(s);
    if (c->at >= c->doc->size()) return kIdxTokEnd;
    c->token.text = c->corpus->words[static_cast<size_t>((*c->doc)[c->at++])].c_str();
    return kIdxTokWord;
  }
};

double EngineBuild(const std::string& dir) {
  const Corpus& c = Texts();
  Gsv* gsv = StartQuietTask();
  if (gsv == nullptr) return -1;
  SdbInstall();
  fs::create_directories(dir + "/style");
  fs::create_directories(dir + "/parts");
  if (CollDefaultStyleWrite(gsv, (dir + "/style").c_str()) != 0) return -1;
  // The bulk submit file of every document's key.
  {
    std::ofstream bulk(dir + "/docs.blk");
    for (int d = 0; d < kDocs; d++) bulk << "SrkQgwKey: doc" << d << "\n<<EOD>>\n";
  }
  const std::string ddd = dir + "/style/style.ddd", did = dir + "/style/style.did";
  const auto start = std::chrono::steady_clock::now();
  InStream* in = nullptr;
  if (InStreamOpen(gsv, &in, (dir + "/docs.blk").c_str(), 0, 0, kInStreamNoLimit) != 0) return -1;
  BulkReadState* state = BulkStateNew(gsv, (dir + "/docs.blk").c_str());
  for (int part = 0; part < kDocs / kPartDocs; part++) {
    const std::string name = dir + "/parts/0000000" + std::to_string(part + 1);
    SdbTable* docs = nullptr;
    if (SdbCreate(gsv, &docs, (name + ".ddd").c_str(), 0, kSdbUpdate, ddd.c_str()) != 0) return -1;
    for (int row = 0; row < kPartDocs; row++) {
      if (BulkRecordRead(gsv, state, in) < -1 || state->key_count != 1) return -1;
      state->document = row;
      if (BulkRecordApply(gsv, docs, state) != 0) return -1;
    }
    CorpusStream stream;
    stream.corpus = &c;
    stream.base = part * kPartDocs;
    WexRequest rq{};
    rq.docs = docs;
    const std::string words = name + ".did";
    rq.words_path = words.c_str();
    rq.words_style = did.c_str();
    rq.budget = kBudget;
    rq.size_limit = 0x3000000;
    rq.stream = &stream.head;
    if (WexRun(gsv, &rq) != 0) return -1;
    WexFree(gsv, &rq);
    SdbClose(gsv, docs);
  }
  BulkStateClear(gsv, state, 1);
  InStreamFree(gsv, in);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(dir + "/docs.blk");  // the index is what stays
  return seconds;
}

double XapianBuild(const std::string& dir) {
  const Corpus& c = Texts();
  const auto start = std::chrono::steady_clock::now();
  Xapian::WritableDatabase db(dir + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
  for (const auto& d : c.docs) {
    Xapian::Document doc;
    Xapian::termpos pos = 1;
    for (int32_t w : d) doc.add_posting(c.words[static_cast<size_t>(w)], pos++);
    db.add_document(doc);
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
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE t USING fts5(body)", nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
  std::string text;
  for (const auto& d : c.docs) {
    text.clear();
    for (int32_t w : d) text += c.words[static_cast<size_t>(w)], text += ' ';
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) return -1;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_EngineBuild(benchmark::State& state) { zipf_corpus::Report(state, EngineBuild, "idxbuild"); }
void BM_XapianBuild(benchmark::State& state) { zipf_corpus::Report(state, XapianBuild, "idxbuild"); }
void BM_Fts5Build(benchmark::State& state) { zipf_corpus::Report(state, Fts5Build, "idxbuild"); }

BENCHMARK(BM_EngineBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_XapianBuild)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Fts5Build)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
