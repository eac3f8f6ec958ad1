// Query profiles against SQLite FTS5: 10,000 generated documents (a
// fixed-seed Zipf vocabulary of 5,000 words, 100 to 300 words a document, a
// sentence end every 5 to 20 words) matched by profiles of 1, 100 and 1,000
// generated queries (words, And, Or, phrases and Near/5 over two words).
//
// The profile takes each document as a token stream and answers its hits
// after it; FTS5 gets the same documents as rows of a temporary table
// (inserts in one transaction) and answers one MATCH per query. Reported:
// documents a second for each side, and the hits found (both count the
// same documents for every query kind but Near, whose windows differ).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/query/profile.h"

namespace {

// Measures how quickly standing queries are matched against a stream of documents, with SQLite
// doing the same work as an index built and then searched. Texts builds one corpus in two forms,
// word numbers for the profile and plain text for FTS5, and Queries writes each query in both
// syntaxes. Replay turns the word numbers of a document back into tokens as the profile pulls
// them. In BM_Profile the queries must be added before a document is fed, and the hits are read
// before the next one replaces it. The long-document benchmark uses the same reader on its own
// two-word corpus.
constexpr int kDocs = 10000;
constexpr int kVocabulary = 5000;
// Word numbers are indexes from 0 up, so -1 in a document can only mean a sentence end.
constexpr int kBreak = -1;

struct Corpus {
  std::vector<std::string> words;
  std::vector<std::vector<int>> docs;
  std::vector<std::string> texts;
};

// Built on the first call and kept until the program ends, so pointers into its strings stay valid
// for token readers and SQLite bindings. Words, lengths, breaks and word choices all draw from one
// generator in sequence; an added or moved draw changes everything generated after it.
const Corpus& Texts() {
  static const Corpus corpus = [] {
    Corpus c;
    std::mt19937 rng(20261219);
    for (int w = 0; w < kVocabulary; w++) {
      std::string s;
      const int length = 3 + static_cast<int>(rng() % 6);
      for (int i = 0; i < length; i++) s += static_cast<char>('a' + rng() % 26);
      c.words.push_back(s);
    }
    std::vector<double> weights(kVocabulary);
    // Weight falls with rank: word 0 gets 1, word 1 gets 0.5 and word 9 gets 0.1. The distribution
    // scales the weights itself, so they need not add up to 1.
    for (int w = 0; w < kVocabulary; w++) weights[static_cast<size_t>(w)] = 1.0 / (w + 1);
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    for (int d = 0; d < kDocs; d++) {
      std::vector<int> doc;
      std::string text;
      const int length = 100 + static_cast<int>(rng() % 201);
      int next_break = 5 + static_cast<int>(rng() % 16);
      for (int i = 0; i < length; i++) {
        // The counter drops before a word is added, so a first draw of 5 puts the break after four
        // words. Later draws count the word that follows the break, so there a 5 gives five words.
        // Breaks come on top of `length`, which counts words only.
        if (--next_break == 0) {
          doc.push_back(kBreak);
          text += ". ";
          next_break = 5 + static_cast<int>(rng() % 16);
        }
        doc.push_back(zipf(rng));
        text += c.words[static_cast<size_t>(doc.back())] + " ";
      }
      c.docs.push_back(std::move(doc));
      c.texts.push_back(std::move(text));
    }
    return c;
  }();
  return corpus;
}

struct Query {
  std::string profile;
  std::string fts;
};

// The seed depends on n, so both benchmarks get identical queries for the same n, while the sets
// for 1, 100 and 1,000 are separate draws and not extensions of each other. The kinds rotate by i
// % 5: n = 100 gives 20 of each, and n = 1 gives a single plain word.
std::vector<Query> Queries(int n) {
  const Corpus& c = Texts();
  std::mt19937 rng(7 + static_cast<unsigned>(n));
  // Words from the frequent half of the vocabulary's head, so that queries hit.
  auto word = [&] { return c.words[static_cast<size_t>(rng() % 400)]; };
  std::vector<Query> out;
  for (int i = 0; i < n; i++) {
    const std::string a = word(), b = word();
    switch (i % 5) {
      case 0:
        // FTS5 can take the words bare, since its operators are recognized only in capitals and
        // the generated words are lower case.
        out.push_back({"\"" + a + "\"", a});
        break;
      case 1:
        out.push_back({"(And \"" + a + "\", \"" + b + "\")", a + " AND " + b});
        break;
      case 2:
        out.push_back({"(Or \"" + a + "\", \"" + b + "\")", a + " OR " + b});
        break;
      case 3:
        out.push_back({"(Phrase \"" + a + "\", \"" + b + "\")", "\"" + a + " " + b + "\""});
        break;
      default:
        out.push_back({"(Near/5 \"" + a + "\", \"" + b + "\")", "NEAR(" + a + " " + b + ", 5)"});
        break;
    }
  }
  return out;
}

// A token reader over one stored document. `head` must remain the first member, because Next
// receives a pointer to it and casts that back to the whole Replay.
struct Replay {
  TokenReader head;
  const std::vector<int>* doc;
  const Corpus* corpus;
  size_t at;
  // Returns -1 at the end of the document, 302 for a sentence break and 303 for a word, whose text
  // is then in r->data. The pointer leads straight into the corpus, so nothing is copied or freed.
  // The -1 returned here is separate from kBreak, which is only compared with stored numbers.
  static int Next(Gsv*, TokenReader* r) {
    auto* p = reinterpret_cast<Replay*>(r);
    if (p->at >= p->doc->size()) return -1;
    const int w = (*p->doc)[p->at++];
    if (w == kBreak) return 302;
    r->data = p->corpus->words[static_cast<size_t>(w)].c_str();
    return 303;
  }
};

void BM_Profile(benchmark::State& state) {
  static Gsv* gsv = StartQuietTask();
  const Corpus& c = Texts();
  const std::vector<Query> queries = Queries(static_cast<int>(state.range(0)));
  long hits = 0;
  double seconds = 0;
  for (auto _ : state) {
    Prf* prf = nullptr;
    if (PrfCreate(gsv, nullptr, &prf, -1, nullptr) != 0) {
      state.SkipWithError("PrfCreate");
      return;
    }
    for (const Query& q : queries) {
      PrfQuery* h = nullptr;
      // The handle is dropped because hits are counted by walking the found list, without asking
      // which query matched.
      if (PrfQueryAdd(prf, &h, kPrfLanguage, q.profile.c_str(), 0) != 0) {
        state.SkipWithError(q.profile.c_str());
        return;
      }
    }
    hits = 0;
    const auto start = std::chrono::steady_clock::now();
    // One reader serves the whole corpus. Both `doc` and `at` have to be set again before each
    // feed; with `at` left at the end of the previous document, Next could return -1 too early.
    Replay r{{kReaderTokenList, nullptr, nullptr, Replay::Next, nullptr}, nullptr, &c, 0};
    for (const auto& doc : c.docs) {
      r.doc = &doc;
      r.at = 0;
      PrfDocFeed(prf, &r.head, 0);
      PrfQuery* found = nullptr;
      PrfHitsGet(prf, &found);
      for (; found != nullptr; found = PrfQueryNext(found)) hits++;
    }
    // Covers feeding and walking the hits, but not creating the profile or adding its queries.
    // BM_Fts5 does count its table creation, inserts and searches, since its index has to exist
    // before a query can run.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    PrfFree(prf);
  }
  state.counters["docs_per_s"] = kDocs / seconds;
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_Fts5(benchmark::State& state) {
  const Corpus& c = Texts();
  const std::vector<Query> queries = Queries(static_cast<int>(state.range(0)));
  long hits = 0;
  double seconds = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open("", &db);  // a private database: the table is a temporary one
    const auto start = std::chrono::steady_clock::now();
    if (sqlite3_exec(db, "CREATE VIRTUAL TABLE temp.docs USING fts5(body)", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_close(db);
      return;
    }
    // Without an open transaction SQLite would commit after every INSERT, and the commits would
    // weigh on the time.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO docs(body) VALUES (?)", -1, &insert, nullptr);
    for (const std::string& text : c.texts) {
      // SQLITE_STATIC tells SQLite not to copy the text, which is allowed because the corpus
      // outlives the statement.
      sqlite3_bind_text(insert, 1, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    hits = 0;
    sqlite3_stmt* match = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM docs WHERE docs MATCH ?", -1, &match, nullptr);
    for (const Query& q : queries) {
      sqlite3_bind_text(match, 1, q.fts.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(match) == SQLITE_ROW) hits++;
      // A statement has to be reset before a new value can be bound to it, so this must come
      // before the next query.
      sqlite3_reset(match);
    }
    sqlite3_finalize(match);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    // Both statements are finalized by now; sqlite3_close refuses to close a connection that still
    // has open ones.
    sqlite3_close(db);
  }
  state.counters["docs_per_s"] = kDocs / seconds;
  state.counters["hits"] = static_cast<double>(hits);
}

// One document of 65,000 words of only two kinds, under every proximity
// operator over them: each evaluation stays near linear in the occurrences.
void BM_ProfileLongDocument(benchmark::State& state) {
  static Gsv* gsv = StartQuietTask();
  static Corpus one = [] {
    Corpus c;
    c.words = {"alpha", "beta"};
    c.docs.emplace_back();
    // Even positions hold alpha and odd ones beta, 32,500 of each, with no kBreak anywhere, so the
    // reader never reports a sentence end.
    for (int i = 0; i < 65000; i++) c.docs[0].push_back(i % 2);
    return c;
  }();
  const char* const texts[] = {R"((Phrase "alpha", "beta"))",
                               R"((Sentence/Order "beta", "alpha"))",
                               R"((Paragraph "alpha", "beta"))",
                               R"((Near/3 "alpha", "beta"))",
                               R"((Near/Order "beta", "alpha"))",
                               R"((Near/200 "alpha", "beta", "alpha"))",
                               R"("alpha"/Many)"};
  Prf* prf = nullptr;
  if (PrfCreate(gsv, nullptr, &prf, -1, nullptr) != 0) return state.SkipWithError("PrfCreate");
  for (const char* t : texts) {
    PrfQuery* h = nullptr;
    if (PrfQueryAdd(prf, &h, kPrfLanguage, t, 0) != 0) return state.SkipWithError(t);
  }
  long hits = 0;
  for (auto _ : state) {
    // A new reader for each run starts again at position 0, while the profile and its queries are
    // built once outside the timed loop.
    Replay r{{kReaderTokenList, nullptr, nullptr, Replay::Next, nullptr}, &one.docs[0], &one, 0};
    PrfDocFeed(prf, &r.head, 0);
    PrfQuery* found = nullptr;
    PrfHitsGet(prf, &found);
    for (hits = 0; found != nullptr; found = PrfQueryNext(found)) hits++;
  }
  state.counters["hits"] = static_cast<double>(hits);
  PrfFree(prf);
}

BENCHMARK(BM_ProfileLongDocument)->Unit(benchmark::kMillisecond);
// Manual time makes the figure passed to SetIterationTime the reported one, which keeps the setup
// inside the loop out of it. The argument is the number of queries.
BENCHMARK(BM_Profile)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fts5)->Arg(1)->Arg(100)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
