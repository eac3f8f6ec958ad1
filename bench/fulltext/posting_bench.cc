// Occurrence lists of the word index against Xapian's posting lists over the
// same generated postings: 100,000 documents of 60 words drawn from a
// fixed-seed Zipf distribution over 2,000 words. The engine keeps them in
// two partitions of 50,000 documents (document numbers of a partition are
// 16-bit); Xapian in one Glass database with positions.
//
// Full decode: every list read and walked to its last position (engine:
// load and Next; Xapian: the posting list and each document's position
// list). Skips: SeekDoc (engine) and skip_to (Xapian) through the 50 most
// frequent words in steps of 37 documents. Items are postings (decode) and
// seeks (skips); the ratio is engine time over Xapian time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kDocs = 100000;
// kDocs must stay twice this: the arrays in Engine and the loops over part are written for two
// partitions.
constexpr int kPartDocs = 50000;
constexpr int kWords = 2000;
constexpr int kDocLength = 60;
constexpr int kSeekWords = 50;
// Targets run 37, 74 and so on to 49,987, so a word takes at most 1,351 seeks in a partition.
constexpr int kSeekStep = 37;

struct Corpus {
  // Per word, its (document, position) postings in order.
  std::vector<std::vector<std::pair<int, int>>> postings;
  int64_t total = 0;
};

// Draws 60 words for each document, 6,000,000 postings in all. Word w has weight 1 / (w + 1), so
// word 0 comes about twice as often as word 1 and low numbers are the frequent words. The fixed
// seed repeats the same sequence of draws.
const Corpus& Postings() {
  static const Corpus corpus = [] {
    Corpus c;
    c.postings.resize(kWords);
    std::vector<double> weights(kWords);
    for (int w = 0; w < kWords; w++) weights[w] = 1.0 / (w + 1);
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::mt19937 rng(127);
    for (int d = 0; d < kDocs; d++) {
      for (int p = 1; p <= kDocLength; p++) {
        // Documents and positions both rise as the loops run, so each word's list is in order
        // without sorting. A word drawn twice in a document gets two postings.
        c.postings[static_cast<size_t>(zipf(rng))].emplace_back(d, p);
        c.total++;
      }
    }
    return c;
  }();
  return corpus;
}

// One folder for the whole process, shared by the engine's tables and the Xapian database; /tmp
// itself is used if mkdtemp fails.
std::string Folder() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/posting_bench_XXXXXX";
    const char* made = mkdtemp(tmpl);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

struct Engine {
  Gsv* gsv = nullptr;
  SdbTable* tables[2] = {};
  FwIndex idx[2] = {};
  int64_t bytes = 0;
};

// Built on the first call and kept for the process. Each partition gets its own list for every
// word, written at the row that equals the word's number, which is how the benchmarks find it
// again.
Engine& EngineIndex() {
  static Engine e = [] {
    Engine e;
    e.gsv = StartQuietTask();
    SdbInstall();
    const std::string dir = Folder();
    std::ofstream(dir + "/srk10.fwb") << "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n"
                                         "  varwidth: FWWORD wrd\n  varwidth: FWCOUNT cnt\n"
                                         "  fixwidth: FWCOUNT_SZ 4 UNSIGNED-INTEGER\n }\n}\n$$\n";
    const Corpus& c = Postings();
    for (int part = 0; part < 2; part++) {
      const std::string path = dir + "/p" + std::to_string(part) + ".did";
      if (SdbCreate(e.gsv, &e.tables[part], path.c_str(), 0, kSdbUpdate, "fwb") != 0) std::abort();
      FwIndexOpen(e.gsv, &e.idx[part], e.tables[part], nullptr, 0);
      const int text = SdbFieldFind(e.gsv, e.tables[part], "FWWORD");
      for (int w = 0; w < kWords; w++) {
        // Slot 0 is a placeholder, so that index 0 can stand for no earlier record.
        std::vector<FwOccRecord> records(1);
        int32_t newest = 0;
        for (auto [d, p] : c.postings[static_cast<size_t>(w)]) {
          if (d / kPartDocs != part) continue;
          // Each record holds the index of the one before it: the first, at index 1, links to 0,
          // the second, at 2, links to 1. The encoder gets newest, the end of that chain. Document
          // 73,210 belongs to partition 1 as 23,210; the remainder is at most 49,999 and fits 16
          // bits.
          records.push_back({newest, p, static_cast<uint16_t>(d % kPartDocs), 0});
          newest = static_cast<int32_t>(records.size() - 1);
        }
        FwCursor cur{};
        const std::string word = "w" + std::to_string(w);
        // The cursor carries the encoded list from here to FwWordWrite, so it is freed only after
        // the write and after its stored size has been added.
        FwWordEncode(e.gsv, &e.idx[part], &cur, records.data(), word.c_str(), newest, nullptr, nullptr, 0, 1);
        FwWordWrite(e.gsv, &e.idx[part], &cur, w, text, word.c_str());
        e.bytes += cur.stored;
        FwBufFree(e.gsv, &cur);
      }
    }
    return e;
  }();
  return e;
}

// Built on the first call from the same postings, then opened for reading.
Xapian::Database& XapianIndex() {
  static Xapian::Database db = [] {
    const std::string path = Folder() + "/xapian";
    {
      Xapian::WritableDatabase w(path, Xapian::DB_CREATE_OR_OVERWRITE);
      const Corpus& c = Postings();
      // The postings are grouped by word but Xapian adds whole documents, so all of them are
      // filled in memory first. Adding them in order to a new database gives document d the id d +
      // 1, which the skips rely on.
      std::vector<Xapian::Document> docs(kDocs);
      for (int word = 0; word < kWords; word++) {
        const std::string term = "w" + std::to_string(word);
        for (auto [d, p] : c.postings[static_cast<size_t>(word)])
          docs[static_cast<size_t>(d)].add_posting(term, p);
      }
      for (auto& d : docs) w.add_document(d);
      // The writer is committed and, at the end of the block, closed before the database is opened
      // for reading.
      w.commit();
    }
    return Xapian::Database(path);
  }();
  return db;
}

void BM_EngineDecode(benchmark::State& state) {
  Engine& e = EngineIndex();
  int64_t postings = 0;
  for (auto _ : state) {
    for (int part = 0; part < 2; part++) {
      for (int w = 0; w < kWords; w++) {
        FwCursor cur{};
        // The row is the word's number and has to be set before load, which reads the list of that
        // row.
        cur.row = w;
        kFwFlat.load(e.gsv, &e.idx[part], &cur, 0);
        while (kFwFlat.next(e.gsv, &e.idx[part], &cur) == 0) postings++;
        FwBufFree(e.gsv, &cur);
      }
    }
  }
  // postings has grown over all iterations and goes in as it is, while e.bytes is the size of one
  // pass and is multiplied.
  state.SetItemsProcessed(postings);
  state.SetBytesProcessed(e.bytes * state.iterations());
}

void BM_XapianDecode(benchmark::State& state) {
  Xapian::Database& db = XapianIndex();
  int64_t postings = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWords; w++) {
      const std::string term = "w" + std::to_string(w);
      for (auto it = db.postlist_begin(term); it != db.postlist_end(term); ++it) {
        // Counts positions, not documents, so that an item here is the same as one call of next in
        // the engine's decode.
        for (auto p = it.positionlist_begin(); p != it.positionlist_end(); ++p) postings++;
      }
    }
  }
  state.SetItemsProcessed(postings);
}

void BM_EngineSeekDoc(benchmark::State& state) {
  Engine& e = EngineIndex();
  int64_t seeks = 0;
  for (auto _ : state) {
    // The lowest numbers are the most frequent words, whose lists are the longest.
    for (int w = 0; w < kSeekWords; w++) {
      for (int part = 0; part < 2; part++) {
        FwCursor cur{};
        cur.row = w;
        kFwFlat.load(e.gsv, &e.idx[part], &cur, 0);
        // Stops at the last target or once the cursor reports the end of the list. The seek that
        // reaches the end is still counted.
        for (int d = kSeekStep; d < kPartDocs && cur.doc != kFwEndDoc; d += kSeekStep, seeks++) {
          kFwFlat.seek_doc(e.gsv, &e.idx[part], &cur, static_cast<uint16_t>(d));
        }
        FwBufFree(e.gsv, &cur);
      }
    }
  }
  state.SetItemsProcessed(seeks);
}

void BM_XapianSkipTo(benchmark::State& state) {
  Xapian::Database& db = XapianIndex();
  int64_t seeks = 0;
  for (auto _ : state) {
    for (int w = 0; w < kSeekWords; w++) {
      const std::string term = "w" + std::to_string(w);
      for (int part = 0; part < 2; part++) {
        Xapian::PostingIterator it = db.postlist_begin(term);
        const Xapian::PostingIterator end = db.postlist_end(term);
        // Xapian's document ids start at 1.
        it.skip_to(static_cast<Xapian::docid>(part * kPartDocs + 1));
        for (int d = kSeekStep; d < kPartDocs && it != end; d += kSeekStep, seeks++) {
          // The same targets as the engine's: partition 1 and d = 37 give id 50,038.
          it.skip_to(static_cast<Xapian::docid>(part * kPartDocs + d + 1));
        }
      }
    }
  }
  state.SetItemsProcessed(seeks);
}

// The indexes are built before the timed loop in each benchmark, so the first run's set-up is not
// part of its time.
BENCHMARK(BM_EngineDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSeekDoc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XapianSkipTo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
