// The full-text table: indexing and top-10 searches of a platform database
// through the stand-in (CairnFtIndex, the path of KVDatabaseCreateFTIndex;
// the provider's search slot with scores and a limit of 10) side by side
// with SQLite FTS5 and Xapian, every engine reading the notes back from the
// same store, in one run. It prints one table: our times, and the peers'
// times as ratios (ours / theirs: below 1 means ours is faster).
//
// The notes: 100,000 (FTQ_TABLE_NOTES sets another count) of 50 to 250
// words, drawn by a fixed-seed Zipf law over the plain words (lower-case
// letters only) of /usr/share/dict/american-english in a fixed-seed
// shuffled order; a subject of the first four words, a body of the rest.
// The store is made once into a cache folder of the build tree
// (FTQ_TABLE_CACHE names another) and reused; each run indexes it from
// nothing with all three engines (FTQ_TABLE_REUSE=1 keeps the indexes of
// the last run and skips the index row).
//
// Queries: one word, two words AND, a two-word phrase of adjacent body
// words, a 4-letter prefix wildcard; FTQ_TABLE_QUERIES of each kind (100),
// run FTQ_TABLE_ROUNDS times (5), the engines taking turns within a round;
// FTQ_TABLE_KIND (1 to 4) runs only the queries of that kind, to profile one.
// Before timing, every query's match count is compared across the three
// (ours: a count-only search without a limit; FTS5: count(*); Xapian: an
// exact count); a difference is printed. Times are wall clock and the thread's
// processor time (the machine is shared: the cpu columns are steadier).
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <xapian.h>

#include "platform/cairn/kcairn.h"

namespace {

namespace fs = std::filesystem;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

const int kNotes = EnvInt("FTQ_TABLE_NOTES", 100000);
const int kQueries = EnvInt("FTQ_TABLE_QUERIES", 100);
const int kRounds = EnvInt("FTQ_TABLE_ROUNDS", 5);
const int kOnlyKind = EnvInt("FTQ_TABLE_KIND", 0);
constexpr uint16_t kLimit = 10;
constexpr uint32_t kSeed = 20261225;

// ---- The corpus ---------------------------------------------------------------

struct Corpus {
  std::vector<std::string> words;  // by Zipf rank
  std::vector<double> weights;
};

const Corpus& Words() {
  static const Corpus c = [] {
    Corpus c;
    std::ifstream in("/usr/share/dict/american-english");
    std::string w;
    while (std::getline(in, w)) {
      if (w.size() >= 2 && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; })) {
        c.words.push_back(w);
      }
    }
    std::mt19937 rng(kSeed);
    std::shuffle(c.words.begin(), c.words.end(), rng);
    for (size_t r = 0; r < c.words.size(); r++) c.weights.push_back(1.0 / static_cast<double>(r + 1));
    return c;
  }();
  return c;
}

// The word ranks of note i, made again from the note's own seed.
std::vector<int> NoteWords(int i) {
  const Corpus& c = Words();
  static std::discrete_distribution<int> zipf(c.weights.begin(), c.weights.end());
  std::mt19937 rng(kSeed + static_cast<uint32_t>(i) * 7919u);
  std::vector<int> out(static_cast<size_t>(50 + rng() % 201));
  for (int& w : out) w = zipf(rng);
  return out;
}

void NoteTexts(const std::vector<int>& words, std::string* subject, std::string* body) {
  const Corpus& c = Words();
  subject->clear();
  body->clear();
  for (size_t k = 0; k < words.size(); k++) {
    std::string* to = k < 4 ? subject : body;
    if (!to->empty()) *to += ' ';
    *to += c.words[static_cast<size_t>(words[k])];
  }
}

// ---- The store ----------------------------------------------------------------

std::string CacheDir() {
  const char* d = std::getenv("FTQ_TABLE_CACHE");
  return d != nullptr && *d != 0 ? d : KRO_BENCH_CACHE;
}

struct Store {
  std::string dir;
  CairnDbHandle db = 0;
  bool ok = false;
  int64_t text_bytes = 0;
};

bool OpenStore(Store* s) {
  s->dir = CacheDir();
  const std::string done = s->dir + "/store-" + std::to_string(kNotes);
  setenv(CAIRN_ENV_DATA_DIR, s->dir.c_str(), 1);
  if (fs::exists(done)) {
    std::ifstream(done) >> s->text_bytes;
    return STODbOpen("table.sto", &s->db) == 0;
  }
  fs::remove_all(s->dir);
  fs::create_directories(s->dir);
  if (STODbCreate("table.sto", CAIRN_DB_MODE_SINGLE, 1) != 0 || STODbOpen("table.sto", &s->db) != 0)
    return false;
  std::string subject, body;
  for (int i = 0; i < kNotes; i++) {
    NoteTexts(NoteWords(i), &subject, &body);
    s->text_bytes += static_cast<int64_t>(subject.size() + body.size());
    CairnNoteHandle note = 0;
    if (STONoteCreate(s->db, &note) != 0) return false;
    STOItemSetText(note, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
    STOItemSetText(note, "Body", body.data(), static_cast<uint32_t>(body.size()));
    const CairnStatus st = STONoteUpdate(note, 0);
    STONoteClose(note);
    if (st != 0) return false;
  }
  std::ofstream(done) << s->text_bytes << "\n";
  return true;
}

// Every note's id, subject and body read back from the store, as an
// engine's feed would.
template <typename Fn>
void EachNote(CairnDbHandle db, Fn fn) {
  CairnTime since{}, until{};
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &since);
  CairnMemHandle table = 0;
  STODbGetModifiedNoteTable(db, CAIRN_NOTE_CLASS_DOCUMENT, &since, &until, &table);
  CairnNoteId id = 0;
  static char subject[65535], body[65535];
  for (bool more = CairnIdTableNext(table, 1, &id); more; more = CairnIdTableNext(table, 0, &id)) {
    CairnNoteHandle note = 0;
    if (STONoteOpen(db, id, 0, &note) != 0) continue;
    uint16_t sn = 0, bn = 0;
    STOItemGetText(note, "Subject", subject, sizeof subject, &sn);
    STOItemGetText(note, "Body", body, sizeof body, &bn);
    STONoteClose(note);
    fn(id, subject, sn, body, bn);
  }
  CairnIdTableFree(table);
}

// ---- Timing -------------------------------------------------------------------

double ProcessCpu() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

struct Span {
  double wall = 0, cpu = 0;
};

template <typename Fn>
Span TimeIt(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ProcessCpu();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          ProcessCpu() - cpu};
}

// ---- Indexing -----------------------------------------------------------------

bool IndexOurs(Store& s) {
  fs::remove_all(s.dir + "/table.ft");
  return CairnFtIndex(s.db, 0, nullptr) == 0;
}

void IndexFts5(Store& s) {
  const std::string path = s.dir + "/fts5.db";
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=OFF; CREATE VIRTUAL TABLE t USING fts5(subject, body); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, subject, body) VALUES (?, ?, ?)", -1, &insert, nullptr);
  EachNote(s.db, [&](CairnNoteId id, const char* subject, uint16_t sn, const char* body, uint16_t bn) {
    sqlite3_bind_int64(insert, 1, id);
    sqlite3_bind_text(insert, 2, subject, sn, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, body, bn, SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  });
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void IndexXapian(Store& s) {
  const std::string path = s.dir + "/xapian";
  fs::remove_all(path);
  Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
  Xapian::TermGenerator gen;
  EachNote(s.db, [&](CairnNoteId id, const char* subject, uint16_t sn, const char* body, uint16_t bn) {
    Xapian::Document doc;
    gen.set_document(doc);
    gen.index_text(std::string(subject, sn));
    gen.increase_termpos(100);
    gen.index_text(std::string(body, bn));
    db.replace_document(id, doc);
  });
  db.commit();
}

// ---- Queries ------------------------------------------------------------------

enum Kind { kWord, kAnd, kPhrase, kPrefix, kKinds };
const char* const kKindNames[] = {"one word", "two words AND", "phrase", "4-letter prefix"};

struct Query {
  std::string ours, fts, xapian;
};

std::vector<Query> Queries(Kind kind) {
  const Corpus& c = Words();
  std::mt19937 rng(kSeed + 100 + kind);
  std::vector<Query> out;
  while (static_cast<int>(out.size()) < kQueries) {
    const std::string& a = c.words[static_cast<size_t>(100 + rng() % 2000)];
    switch (kind) {
      case kWord:
        out.push_back({a, a, a});
        break;
      case kAnd: {
        const std::string& x = c.words[static_cast<size_t>(20 + rng() % 300)];
        if (x == a) continue;
        out.push_back({x + " & " + a, x + " AND " + a, x + " AND " + a});
        break;
      }
      case kPhrase: {
        const std::vector<int> words = NoteWords(static_cast<int>(rng() % static_cast<uint32_t>(kNotes)));
        const size_t at = 4 + rng() % (words.size() - 5);
        const std::string p = "\"" + c.words[static_cast<size_t>(words[at])] + " " +
                              c.words[static_cast<size_t>(words[at + 1])] + "\"";
        out.push_back({p, p, p});
        break;
      }
      default: {
        const std::string& w = c.words[static_cast<size_t>(20 + rng() % 500)];
        if (w.size() < 6) continue;
        const std::string p = w.substr(0, 4) + "*";
        out.push_back({p, p, p});
        break;
      }
    }
  }
  return out;
}

struct Engines {
  Store* store = nullptr;
  FTQContext* ctx = nullptr;
  FTQSearchHandle rec{};
  FTQSearchHandle counting{};  // every match counted, no result table
  sqlite3* fts = nullptr;
  sqlite3_stmt* match = nullptr;
  sqlite3_stmt* count = nullptr;
  Xapian::Database* xdb = nullptr;
  Xapian::QueryParser qp;

  bool Open(Store& s) {
    store = &s;
    ctx = CairnFtProvider(nullptr);
    if (ctx == nullptr) return false;
    rec.db = s.db;
    rec.options = FTQ_SEARCH_SCORES;
    rec.max_hits = kLimit;
    counting.db = s.db;
    counting.options = FTQ_SEARCH_COUNT_ONLY;
    sqlite3_open((s.dir + "/fts5.db").c_str(), &fts);
    sqlite3_prepare_v2(fts, "SELECT rowid, bm25(t) FROM t WHERE t MATCH ? ORDER BY bm25(t) LIMIT ?", -1,
                       &match, nullptr);
    sqlite3_prepare_v2(fts, "SELECT count(*) FROM t WHERE t MATCH ?", -1, &count, nullptr);
    xdb = new Xapian::Database(s.dir + "/xapian");
    qp.set_database(*xdb);
    qp.set_default_op(Xapian::Query::OP_AND);
    return match != nullptr && count != nullptr;
  }
  ~Engines() {
    if (ctx != nullptr) ctx->close_search(CairnFtThreadBlock(), &rec);
    if (ctx != nullptr) ctx->close_search(CairnFtThreadBlock(), &counting);
    sqlite3_finalize(match);
    sqlite3_finalize(count);
    if (fts != nullptr) sqlite3_close(fts);
    delete xdb;
  }

  // Each returns the match count (FTS5: the rows given, with exact set).
  int64_t Ours(const Query& q, bool exact) {
    FTQSearchHandle& r = exact ? counting : rec;
    r.state = 0;
    CairnMemHandle result = 0;
    const uint16_t st = ctx->search(CairnFtThreadBlock(), &r, 0, q.ours.c_str(), nullptr, &result);
    if (result != 0) CairnMemFree(result);
    return st == 0 ? r.hit_count : -1;
  }
  int64_t Fts5(const Query& q, bool exact) {
    int64_t n = 0;
    if (exact) {
      sqlite3_bind_text(count, 1, q.fts.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(count) == SQLITE_ROW) n = sqlite3_column_int64(count, 0);
      sqlite3_reset(count);
      return n;
    }
    sqlite3_bind_text(match, 1, q.fts.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(match, 2, kLimit);
    while (sqlite3_step(match) == SQLITE_ROW) n++;
    sqlite3_reset(match);
    return n;
  }
  int64_t Xapian(const Query& q, bool exact) {
    const unsigned flags = Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_BOOLEAN |
                           Xapian::QueryParser::FLAG_WILDCARD;
    Xapian::Enquire enquire(*xdb);
    enquire.set_query(qp.parse_query(q.xapian, flags));
    const Xapian::MSet m = enquire.get_mset(0, kLimit, exact ? xdb->get_doccount() : 0);
    int64_t n = 0;
    for (auto it = m.begin(); it != m.end(); ++it) n += it.get_weight() >= 0;
    return exact ? static_cast<int64_t>(m.get_matches_estimated()) : n;
  }
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

struct Times {
  std::vector<double> wall, cpu;
};

template <typename Fn>
void TimeQuery(Times* t, Fn fn) {
  const double cpu = ThreadCpuUs();
  const auto start = std::chrono::steady_clock::now();
  fn();
  t->wall.push_back(
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  t->cpu.push_back(ThreadCpuUs() - cpu);
}

}  // namespace

int main() {
  Store s;
  std::printf("words: %zu plain words of american-english; notes: %d\n", Words().words.size(), kNotes);
  if (!OpenStore(&s)) {
    std::fprintf(stderr, "the store could not be made in %s\n", s.dir.c_str());
    return 1;
  }
  std::printf("text: %.1f MB\n", static_cast<double>(s.text_bytes) / 1e6);
  const bool reuse =
      EnvInt("FTQ_TABLE_REUSE", 0) == 1 && fs::exists(s.dir + "/xapian") && fs::exists(s.dir + "/fts5.db");
  Span ours{}, fts{}, xap{};
  if (!reuse) {
    bool ok = true;
    ours = TimeIt([&] { ok = IndexOurs(s); });
    if (!ok) {
      std::fprintf(stderr, "CairnFtIndex failed\n");
      return 1;
    }
    fts = TimeIt([&] { IndexFts5(s); });
    xap = TimeIt([&] { IndexXapian(s); });
  }
  Engines e;
  if (!e.Open(s)) {
    std::fprintf(stderr, "an engine could not open its index\n");
    return 1;
  }
  std::printf("\n%-28s %12s %12s %12s %12s %12s\n", "work", "ours", "/ FTS5", "/ Xapian", "cpu / FTS5",
              "cpu / Xapian");
  if (!reuse) {
    std::printf("%-28s %10.2f s %12.2f %12.2f %12.2f %12.2f\n", "index (CairnFtIndex)", ours.wall,
                ours.wall / fts.wall, ours.wall / xap.wall, ours.cpu / fts.cpu, ours.cpu / xap.cpu);
  }
  int differences = 0;
  for (int k = 0; k < kKinds; k++) {
    if (kOnlyKind != 0 && kOnlyKind != k + 1) continue;
    const std::vector<Query> queries = Queries(static_cast<Kind>(k));
    int64_t hits = 0;
    for (const Query& q : queries) {
      const int64_t a = e.Ours(q, true), b = e.Fts5(q, true), c = e.Xapian(q, true);
      hits += a;
      if (a != b || a != c) {
        if (differences++ < 10) {
          std::printf("  counts differ for %s: ours %lld, FTS5 %lld, Xapian %lld\n", q.ours.c_str(),
                      static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c));
        }
      }
    }
    Times to, tf, tx;
    for (int r = 0; r < kRounds; r++) {
      for (const Query& q : queries) {
        TimeQuery(&to, [&] { e.Ours(q, false); });
        TimeQuery(&tf, [&] { e.Fts5(q, false); });
        TimeQuery(&tx, [&] { e.Xapian(q, false); });
      }
    }
    for (const double p : {0.50, 0.95}) {
      char label[64];
      std::snprintf(label, sizeof label, "%s p%d", kKindNames[k], static_cast<int>(p * 100));
      const double ow = Percentile(to.wall, p), oc = Percentile(to.cpu, p);
      std::printf("%-28s %9.0f us %12.2f %12.2f %12.2f %12.2f\n", label, ow, ow / Percentile(tf.wall, p),
                  ow / Percentile(tx.wall, p), oc / Percentile(tf.cpu, p), oc / Percentile(tx.cpu, p));
    }
    std::printf("%-28s %12.1f\n", "  mean matches",
                static_cast<double>(hits) / static_cast<double>(queries.size()));
  }
  if (differences != 0) std::printf("\n%d queries' match counts differ\n", differences);
  if (!reuse) {
    std::printf("\nindex seconds: ours %.2f (cpu %.2f), FTS5 %.2f (cpu %.2f), Xapian %.2f (cpu %.2f)\n",
                ours.wall, ours.cpu, fts.wall, fts.cpu, xap.wall, xap.cpu);
  }
  return 0;
}
