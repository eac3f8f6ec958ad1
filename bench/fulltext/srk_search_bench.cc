// The whole engine through its interface entries: 100,000 generated
// documents (the fixed-seed Zipf corpus of zipf_corpus.h, 300 words on
// average) indexed by a bulk submit and service steps, then term, phrase,
// boolean, Near and wildcard queries for the top 10 and the top 100 through
// SrkSearchNew and SrkSearchGetResult, side by side with Xapian
// (QueryParser, Enquire with positions) and SQLite FTS5 (MATCH ordered by
// bm25, LIMIT) over the same words.
//
// Each query kind runs a fixed list of queries; a benchmark reports the
// median, 95th and 99th percentile of one query's time (wall clock, and the
// thread's processor time as cpu_...), warm (after one untimed run of the
// list, so that the page cache holds what the queries read) and cold. Before each cold query every side
// closes and opens its index again (the engine its collection, Xapian its database, SQLite its connection),
// so that it holds no open file, mapping or cached block of it, then every index file is dropped from the
// page cache with posix_fadvise DONTNEED; neither step is timed. The counters resident_kB and mapped show
// that cold is cold: the most bytes of the index files found in the page cache (mincore) and the most
// mappings of them in this process just before a cold query. read_kB and majflt are a query's reads from
// storage (/proc/self/io) and major faults; hits is the hit count reported beside the results.
//
// The engine counts every match of a query. Xapian asked for a top 10
// estimates its count and checks positions only where a document can still
// reach the top: BM_Xapian runs so, BM_XapianExact with check_at_least the
// document count, which counts every match as the engine does. FTS5 gives
// no count beside a LIMIT.
//
// The index benchmarks report the build time and the index bytes. The
// boolean queries' hit counts (the engine's, Xapian's exact count, FTS5's
// count(*)) are compared before any timing; a difference is printed and
// fails the engine's benchmarks.
//
// Environment: SRK_BENCH_XAPIAN_DB names a Xapian database kept between
// runs (taken as it is when it exists, else built there);
// SRK_BENCH_ITERATIONS runs each query list that many times; SRK_BENCH_MERGE
// merges the collection's partitions (SrkCollectionOptimize with the merge
// flag, untimed) before any query.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <xapian.h>

#include "bench/fulltext/corpus_stream.h"
#include "bench/fulltext/zipf_corpus.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/msg_db.h"

namespace {

namespace fs = std::filesystem;
using zipf_corpus::kDocs;
using zipf_corpus::Texts;

enum Kind { kTerm, kPhrase, kBoolean, kNear, kWildcard, kKinds };
const char* const kKindNames[] = {"term", "phrase", "boolean", "near", "wildcard"};
constexpr int kQueriesPerKind = 40;

struct Query {
  Kind kind;
  std::vector<std::string> words;  // the wildcard's prefix for kWildcard
};

const std::string& W(int n) { return Texts().words[static_cast<size_t>(n)]; }

// Words from the middle of the Zipf ranks, so that lists are neither tiny
// nor the whole corpus; phrases and Near pairs from adjacent words of a
// document, so that they match.
std::vector<Query> Queries(Kind kind) {
  std::mt19937 rng(77 + kind);
  std::vector<Query> out;
  while (static_cast<int>(out.size()) < kQueriesPerKind) {
    Query q{kind, {}};
    const auto& doc = Texts().docs[rng() % kDocs];
    const size_t at = rng() % (doc.size() - 3);
    switch (kind) {
      case kTerm:
        q.words = {W(10 + static_cast<int>(rng() % 2000))};
        break;
      case kPhrase:
        q.words = {W(doc[at]), W(doc[at + 1])};
        break;
      case kBoolean:
        q.words = {W(5 + static_cast<int>(rng() % 200)), W(50 + static_cast<int>(rng() % 2000)),
                   W(50 + static_cast<int>(rng() % 2000))};
        break;
      case kNear:
        q.words = {W(doc[at]), W(doc[at + 3])};
        break;
      default: {
        const std::string& w = W(20 + static_cast<int>(rng() % 500));
        q.words = {w.substr(0, std::min<size_t>(4, w.size() - 1))};
        break;
      }
    }
    out.push_back(q);
  }
  return out;
}

std::string EngineText(const Query& q) {
  switch (q.kind) {
    case kTerm:
      return q.words[0];
    case kPhrase:
      return "\"" + q.words[0] + " " + q.words[1] + "\"";
    case kBoolean:
      return q.words[0] + " <And> (" + q.words[1] + " <Or> " + q.words[2] + ")";
    // The prefix form keeps the distance: an infix Near has none.
    case kNear:
      return "<Near/5>(" + q.words[0] + ", " + q.words[1] + ")";
    default:
      return q.words[0] + "*";
  }
}
std::string XapianText(const Query& q) {
  switch (q.kind) {
    case kTerm:
      return q.words[0];
    case kPhrase:
      return "\"" + q.words[0] + " " + q.words[1] + "\"";
    case kBoolean:
      return q.words[0] + " AND (" + q.words[1] + " OR " + q.words[2] + ")";
    case kNear:
      return q.words[0] + " NEAR/5 " + q.words[1];
    default:
      return q.words[0] + "*";
  }
}
std::string Fts5Text(const Query& q) {
  switch (q.kind) {
    case kTerm:
      return q.words[0];
    case kPhrase:
      return "\"" + q.words[0] + " " + q.words[1] + "\"";
    case kBoolean:
      return q.words[0] + " AND (" + q.words[1] + " OR " + q.words[2] + ")";
    case kNear:
      return "NEAR(" + q.words[0] + " " + q.words[1] + ", 5)";
    default:
      return q.words[0] + "*";
  }
}

// ---- The three indexes, built once -------------------------------------------

struct Built {
  std::string dir;
  std::string db;  // Xapian's database
  double seconds = 0;
  int64_t bytes = 0;
};

// The folders made for the indexes, removed when the run ends.
std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

std::string Folder(const char* name) {
  std::string tmpl = std::string("/tmp/") + name + "XXXXXX";
  Folders().push_back(mkdtemp(tmpl.data()));
  return Folders().back();
}

struct Engine {
  Built built;
  SrkSession* session = nullptr;
  Coll* coll = nullptr;
  SrkCollectionOpenRecord open{};  // the collection's open, repeated by a reopen
  SrkParser* words = nullptr;      // Word leaves, for the exact hit counts
  std::string home;
  int partitions = 0;
};

Engine& TheEngine() {
  static Engine* e = [] {
    auto* e = new Engine;
    Texts();
    e->built.dir = Folder("srkbench");
    e->home = e->built.dir + "/home";
    fs::create_directories(e->home);
    fs::create_directories(e->built.dir + "/style");
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      fs::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, e->home + "/" + f);
    }
    std::ofstream(e->home + "/srkhome.id") << "";
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "srkbench";
    a.home = e->home.c_str();
    a.msg_callback = reinterpret_cast<void*>(+[](intptr_t, intptr_t) -> long { return 0; });
    if (SrkSessionNew(&e->session, &a) != 0) return e;
    CollDefaultStyleWrite(ApiHeap(e->session), (e->built.dir + "/style").c_str());
    corpus_stream::Install();
    static std::string path = e->built.dir + "/coll";
    static std::string style = e->built.dir + "/style";
    SrkCollectionOpenRecord& r = e->open;
    r.header = {sizeof r, kSrkVersion};
    r.path = path.c_str();
    r.title = style.c_str();
    r.create = kSrkYes;
    r.add_to_defaults = kSrkYes;
    // The service mode the platform's provider opens with: the work loop
    // adds, and also merges by the collection's policy as it does in
    // service, so the timed build includes the merges.
    r.service_mode = 0x23F;
    if (SrkCollectionOpen(e->session, &e->coll, &r) != 0) return e;
    r.create = kSrkNo;
    const auto start = std::chrono::steady_clock::now();
    {
      std::ofstream bulk(path + "/in.blk");
      for (int d = 0; d < kDocs; d++) bulk << "SrkQgwKey: doc" << d << "\n<<EOD>>\n";
    }
    static std::string blk = path + "/in.blk";
    const char* keys[] = {blk.c_str()};
    SrkSubmitRecord sub{};
    sub.header = {sizeof sub, kSrkVersion};
    sub.kind = 4;
    sub.count = 1;
    sub.keys = keys;
    sub.queue_only = kSrkYes;
    if (SrkSubmit(e->coll, &sub) != 0) return e;
    while (SrkService(e->session) == 0) {
    }
    e->built.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (std::getenv("SRK_BENCH_MERGE") != nullptr) {
      SrkOptimizeRecord o{{sizeof o, kSrkVersion}, e->coll, 0x01};
      if (SrkCollectionOptimize(e->session, &o) != 0) return e;
      while (SrkService(e->session) == 0) {
      }
    }
    e->built.bytes = zipf_corpus::DiskBytes(path);
    // A merge leaves its inputs in place, marked, until a cleaning removes
    // them: the partitions searched are the unmarked ones.
    for (const auto& f : fs::directory_iterator(path + "/parts")) {
      fs::path marker = f.path();
      marker.replace_extension(".mrg");
      if (f.path().extension() == ".did" && !fs::exists(marker)) {
        e->partitions++;
      }
    }
    SrkParserRecord p{};
    p.header = {sizeof p, kSrkVersion};
    p.leaf_op = "Word";
    p.phrase_op = "Phrase";
    p.autowild = kSrkYes;
    SrkParserNew(e->session, &e->words, &p);
    return e;
  }();
  return *e;
}

Built& XapianIndex() {
  static Built* b = [] {
    auto* b = new Built;
    // SRK_BENCH_XAPIAN_DB names a database to keep between runs: one that
    // exists is taken as it is (its build is not timed), else it is built
    // there.
    const char* kept = std::getenv("SRK_BENCH_XAPIAN_DB");
    b->dir = kept != nullptr ? kept : Folder("xapbench");
    b->db = kept != nullptr ? kept : b->dir + "/db";
    if (kept != nullptr && fs::exists(b->db + "/iamglass")) {
      b->bytes = zipf_corpus::DiskBytes(b->dir);
      return b;
    }
    const auto start = std::chrono::steady_clock::now();
    Xapian::WritableDatabase db(b->db, Xapian::DB_CREATE_OR_OVERWRITE);
    for (int d = 0; d < kDocs; d++) {
      Xapian::Document doc;
      Xapian::termpos pos = 1;
      for (int32_t w : Texts().docs[static_cast<size_t>(d)]) doc.add_posting(W(w), pos++);
      db.add_document(doc);
      if ((d + 1) % 4000 == 0) db.commit();
    }
    db.commit();
    b->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    b->bytes = zipf_corpus::DiskBytes(b->dir);
    return b;
  }();
  return *b;
}

Built& Fts5Index() {
  static Built* b = [] {
    auto* b = new Built;
    b->dir = Folder("fts5bench");
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((b->dir + "/fts5.db").c_str(), &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE t USING fts5(body)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t(body) VALUES (?)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    std::string text;
    for (int d = 0; d < kDocs; d++) {
      text.clear();
      for (int32_t w : Texts().docs[static_cast<size_t>(d)]) text += W(w) + " ";
      sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      if ((d + 1) % 4000 == 0) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    b->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    b->bytes = zipf_corpus::DiskBytes(b->dir);
    return b;
  }();
  return *b;
}

void DropCache(const std::string& dir) {
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    if (!f.is_regular_file()) continue;
    const int fd = open(f.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// What a cold query must start without: the bytes of a folder's files in
// the page cache (mincore over a mapping of each, which reads nothing) and
// this process's mappings of them.
struct Residence {
  int64_t bytes = 0;
  int mappings = 0;
};

Residence Resident(const std::string& dir) {
  Residence r;
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> pages;
  for (const auto& f : fs::recursive_directory_iterator(dir)) {
    if (!f.is_regular_file() || f.file_size() == 0) continue;
    const int fd = open(f.path().c_str(), O_RDONLY);
    if (fd < 0) continue;
    const auto size = static_cast<size_t>(f.file_size());
    void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) continue;
    pages.assign((size + page - 1) / page, 0);
    if (mincore(map, size, pages.data()) == 0) {
      for (unsigned char p : pages) r.bytes += (p & 1) != 0 ? static_cast<int64_t>(page) : 0;
    }
    munmap(map, size);
  }
  const std::string canonical = fs::canonical(dir).string() + "/";
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(canonical) != std::string::npos) r.mappings++;
  }
  return r;
}

// The bytes this process has had read from storage (read_bytes of
// /proc/self/io, which counts the reads of mapped pages' faults too) and its
// major faults.
struct IoCount {
  int64_t read_bytes = 0;
  int64_t major_faults = 0;
};

IoCount IoNow() {
  IoCount c;
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("read_bytes: ", 0) == 0) c.read_bytes = std::atoll(line.c_str() + 12);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  c.major_faults = u.ru_majflt;
  return c;
}

// ---- One query of each engine -------------------------------------------------

// What one query gave: the results read back (at most the limit; -1 when
// the query failed) and the hit count the searcher reports for the whole
// query, exact or estimated.
struct Answer {
  int64_t results = -1;
  int64_t hits = -1;
};

Answer EngineRun(const Query& q, int32_t limit, bool exact) {
  Engine& e = TheEngine();
  const std::string text = EngineText(q);
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = text.c_str();
  r.selection_parser = exact ? reinterpret_cast<intptr_t>(e.words) : 0;
  r.limit = limit;
  SrkSearch* search = nullptr;
  if (SrkSearchNew(e.session, &search, &r) != 0) return {};
  Answer a{0, -1};
  uint32_t id = 0;
  uint8_t score = 0;
  while (SrkSearchGetResult(search, static_cast<int32_t>(a.results), &id, &score) == 0) a.results++;
  SrkSearchInfoRequest ask{};
  ask.header = {sizeof ask, kSrkVersion};
  SrkSearchInfo* info = nullptr;
  if (SrkSearchGetInfo(search, &ask, &info) == 0 && info != nullptr) {
    a.hits = info->counters[2];  // the documents offered to the result list
    SrkSearchInfoFree(info);
  }
  SrkSearchFree(search);
  return a;
}

// Closes and opens the collection again: afterwards the engine holds no
// mapping, open file or cached block of its index files.
bool EngineReopen() {
  Engine& e = TheEngine();
  if (e.coll != nullptr && SrkCollectionClose(e.coll) != 0) return false;
  e.coll = nullptr;
  return SrkCollectionOpen(e.session, &e.coll, &e.open) == 0;
}

std::unique_ptr<Xapian::Database>& XapianHandle() {
  static std::unique_ptr<Xapian::Database> db;
  return db;
}

Xapian::Database& XapianDb() {
  auto& db = XapianHandle();
  if (db == nullptr) db = std::make_unique<Xapian::Database>(XapianIndex().db);
  return *db;
}

bool XapianReopen() {
  XapianHandle().reset();
  XapianDb();
  return true;
}

// Xapian's top `limit`. Asked for no more than that, Enquire estimates the
// hit count and, for the phrase and Near queries, checks positions only in
// documents that can still reach the top; with check_at_least the
// database's document count (`exact`) it counts every match, as the engine
// does.
Answer XapianRun(const Query& q, int32_t limit, bool exact) {
  Xapian::QueryParser parser;
  parser.set_database(XapianDb());
  parser.set_default_op(Xapian::Query::OP_AND);
  const unsigned flags = Xapian::QueryParser::FLAG_BOOLEAN | Xapian::QueryParser::FLAG_PHRASE |
                         Xapian::QueryParser::FLAG_WILDCARD;
  const Xapian::Query query = parser.parse_query(XapianText(q), flags);
  Xapian::Enquire enquire(XapianDb());
  enquire.set_query(query);
  const Xapian::MSet m =
      enquire.get_mset(0, static_cast<Xapian::doccount>(limit), exact ? XapianDb().get_doccount() : 0);
  if (exact && m.get_matches_lower_bound() != m.get_matches_upper_bound()) return {};
  return {static_cast<int64_t>(m.size()), static_cast<int64_t>(m.get_matches_estimated())};
}

sqlite3*& Fts5Handle() {
  static sqlite3* db = nullptr;
  return db;
}

sqlite3* Fts5Db() {
  sqlite3*& db = Fts5Handle();
  if (db == nullptr) sqlite3_open((Fts5Index().dir + "/fts5.db").c_str(), &db);
  return db;
}

bool Fts5Reopen() {
  sqlite3_close(Fts5Handle());
  Fts5Handle() = nullptr;
  return Fts5Db() != nullptr;
}

// FTS5's top `limit`, or with limit 0 its count of every match. It reports
// no hit count beside a LIMIT.
Answer Fts5Run(const Query& q, int32_t limit) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = limit > 0 ? "SELECT rowid FROM t WHERE t MATCH ?1 ORDER BY bm25(t) LIMIT ?2"
                                    : "SELECT count(*) FROM t WHERE t MATCH ?1";
  if (sqlite3_prepare_v2(Fts5Db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return {};
  const std::string text = Fts5Text(q);
  sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
  if (limit > 0) sqlite3_bind_int(st, 2, limit);
  Answer a{0, -1};
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (limit > 0) {
      a.results++;
    } else {
      a.hits = sqlite3_column_int64(st, 0);
    }
  }
  sqlite3_finalize(st);
  return a;
}

// The boolean queries' hit counts, compared once: the engine's results
// read back without a limit and the count its top 10 reports, Xapian's
// exact count beside its top 10, and FTS5's count of every match.
bool CountsAgree() {
  static const bool agree = [] {
    bool ok = true;
    for (const Query& q : Queries(kBoolean)) {
      const int64_t engine = EngineRun(q, -1, true).results;
      const int64_t engine_top = EngineRun(q, 10, false).hits;
      const int64_t xapian = XapianRun(q, 10, true).hits;
      const int64_t fts5 = Fts5Run(q, 0).hits;
      if (engine != engine_top || engine != xapian || engine != fts5) {
        std::fprintf(stderr, "boolean %s: engine %lld (%lld beside its top 10), Xapian %lld, FTS5 %lld\n",
                     EngineText(q).c_str(), static_cast<long long>(engine),
                     static_cast<long long>(engine_top), static_cast<long long>(xapian),
                     static_cast<long long>(fts5));
        ok = false;
      }
    }
    return ok;
  }();
  return agree;
}

// ---- The engine's hit sets against a brute-force reference -------------------

// 250 boolean queries (a And (b Or c), a And Not b, a Or b) and 250 phrases
// of two or three adjacent words of a document, answered from the corpus
// itself: postings for the words, the documents' word sequences for the
// phrases.
struct Reference {
  int queries = 0;
  int differing = 0;
  int64_t hits = 0;
};

const Reference& ReferenceCheck() {
  static const Reference result = [] {
    Reference out;
    Engine& e = TheEngine();
    const auto& docs = Texts().docs;
    // A word by its text: the vocabulary repeats a few short texts.
    std::vector<int32_t> same(Texts().words.size());
    {
      std::unordered_map<std::string, int32_t> first;
      for (size_t w = 0; w < same.size(); w++) same[w] = first.emplace(Texts().words[w], w).first->second;
    }
    std::vector<std::vector<int32_t>> postings(Texts().words.size());
    for (int32_t d = 0; d < kDocs; d++) {
      for (int32_t w : docs[static_cast<size_t>(d)]) {
        auto& p = postings[static_cast<size_t>(same[static_cast<size_t>(w)])];
        if (p.empty() || p.back() != d) p.push_back(d);
      }
    }
    auto posting = [&](int32_t w) -> const std::vector<int32_t>& {
      return postings[static_cast<size_t>(same[static_cast<size_t>(w)])];
    };
    // The engine's document ids, by their keys "doc<n>".
    Gsv* gsv = ApiHeap(e.session);
    std::unordered_map<uint32_t, int32_t> doc_of;
    auto doc = [&](uint32_t id) {
      auto it = doc_of.find(id);
      if (it != doc_of.end()) return it->second;
      char key[64] = "";
      DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), "SrkQgwKey", key,
                  sizeof key, 0);
      const int32_t n = std::strncmp(key, "doc", 3) == 0 ? std::atoi(key + 3) : -1;
      doc_of.emplace(id, n);
      return n;
    };
    auto join = [](const std::vector<int32_t>& a, const std::vector<int32_t>& b, int op) {
      std::vector<int32_t> r;
      if (op == 0) std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
      if (op == 1) std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
      if (op == 2) std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(r));
      return r;
    };
    std::mt19937 rng(4242);
    for (int q = 0; q < 500; q++) {
      std::string text;
      std::vector<int32_t> want;
      auto word = [&](int low, int span) {
        return low + static_cast<int>(rng() % static_cast<unsigned>(span));
      };
      if (q % 2 == 0) {
        const int a = word(5, 300), b = word(30, 3000), c = word(30, 3000);
        const auto& pa = posting(a);
        const auto& pb = posting(b);
        switch (q / 2 % 3) {
          case 0:
            text = W(a) + " <And> (" + W(b) + " <Or> " + W(c) + ")";
            want = join(pa, join(pb, posting(c), 1), 0);
            break;
          case 1:
            text = W(a) + " <And> <Not> " + W(b);
            want = join(pa, pb, 2);
            break;
          default:
            text = W(b) + " <Or> " + W(c);
            want = join(pb, posting(c), 1);
            break;
        }
      } else {
        const auto& from = docs[rng() % kDocs];
        const size_t length = 2 + rng() % 2;
        const size_t at = rng() % (from.size() - length);
        const std::vector<int32_t> phrase(from.begin() + static_cast<std::ptrdiff_t>(at),
                                          from.begin() + static_cast<std::ptrdiff_t>(at + length));
        text = "\"";
        std::vector<int32_t> candidates = posting(phrase[0]);
        for (size_t i = 0; i < length; i++) {
          text += (i > 0 ? " " : "") + W(phrase[i]);
          if (i > 0) candidates = join(candidates, posting(phrase[i]), 0);
        }
        text += "\"";
        auto equal = [&](int32_t x, int32_t y) {
          return same[static_cast<size_t>(x)] == same[static_cast<size_t>(y)];
        };
        for (int32_t d : candidates) {
          const auto& words = docs[static_cast<size_t>(d)];
          if (std::search(words.begin(), words.end(), phrase.begin(), phrase.end(), equal) != words.end()) {
            want.push_back(d);
          }
        }
      }
      SrkSearchRecord r{};
      r.header = {sizeof r, kSrkVersion};
      r.selection = text.c_str();
      r.selection_parser = reinterpret_cast<intptr_t>(e.words);
      r.limit = -1;
      SrkSearch* search = nullptr;
      std::vector<int32_t> got;
      if (SrkSearchNew(e.session, &search, &r) == 0) {
        uint32_t id = 0;
        for (int32_t n = 0; SrkSearchGetResult(search, n, &id, nullptr) == 0; n++) got.push_back(doc(id));
        SrkSearchFree(search);
      } else {
        got.push_back(-1);
      }
      std::sort(got.begin(), got.end());
      out.queries++;
      out.hits += static_cast<int64_t>(want.size());
      if (got != want) {
        out.differing++;
        std::fprintf(stderr, "reference: %s: engine %zu hits, reference %zu\n", text.c_str(), got.size(),
                     want.size());
      }
    }
    return out;
  }();
  return result;
}

// ---- Benchmarks ---------------------------------------------------------------

void Percentiles(benchmark::State& state, std::vector<double> ms, const std::string& prefix = "") {
  std::sort(ms.begin(), ms.end());
  auto at = [&](double p) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))];
  };
  state.counters[prefix + "p50_ms"] = at(0.50);
  state.counters[prefix + "p95_ms"] = at(0.95);
  state.counters[prefix + "p99_ms"] = at(0.99);
}

// The thread's processor time in milliseconds: on a shared machine the
// wall clock also counts the waits for a processor.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One side of the comparison: its query, the reopening of its index for a
// cold query, and the folder of its index files.
struct Side {
  std::function<Answer(const Query&, int32_t)> run;
  std::function<bool()> reopen;
  std::string dir;
};

// Arguments: kind, limit, cold. A cold query starts from a reopened index
// whose files were then dropped from the page cache; the counters
// resident_kB and mapped are the most of the index files found in the page
// cache and mapped by this process just before a cold query (both 0 when
// cold is cold), read_kB and majflt a query's reads from storage and major
// faults, hits the hit count reported beside the results.
void RunQueries(benchmark::State& state, const Side& side) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto limit = static_cast<int32_t>(state.range(1));
  const bool cold = state.range(2) != 0;
  const std::vector<Query> queries = Queries(kind);
  std::vector<double> ms, cpu;
  int64_t results = 0, hits = 0, read_bytes = 0, major_faults = 0;
  Residence most;
  if (!cold) {
    for (const Query& q : queries) side.run(q, limit);
  }
  for (auto _ : state) {
    for (const Query& q : queries) {
      if (cold) {
        state.PauseTiming();
        if (!side.reopen()) {
          state.SkipWithError("reopening the index failed");
          return;
        }
        DropCache(side.dir);
        const Residence left = Resident(side.dir);
        most.bytes = std::max(most.bytes, left.bytes);
        most.mappings = std::max(most.mappings, left.mappings);
        state.ResumeTiming();
      }
      const IoCount io = IoNow();
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = ThreadMs();
      const Answer a = side.run(q, limit);
      cpu.push_back(ThreadMs() - cpu_start);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      const IoCount after = IoNow();
      if (a.results < 0) {
        state.SkipWithError("query failed");
        return;
      }
      results += a.results;
      hits += a.hits;
      read_bytes += after.read_bytes - io.read_bytes;
      major_faults += after.major_faults - io.major_faults;
    }
  }
  Percentiles(state, ms);
  Percentiles(state, cpu, "cpu_");
  const auto n = static_cast<double>(ms.size());
  state.counters["results"] = static_cast<double>(results) / n;
  state.counters["hits"] = static_cast<double>(hits) / n;
  state.counters["read_kB"] = static_cast<double>(read_bytes) / 1e3 / n;
  state.counters["majflt"] = static_cast<double>(major_faults) / n;
  if (cold) {
    state.counters["resident_kB"] = static_cast<double>(most.bytes) / 1e3;
    state.counters["mapped"] = most.mappings;
  }
  state.SetLabel(std::string(kKindNames[kind]) + " top" + std::to_string(limit) + (cold ? " cold" : " warm"));
}

void BM_EngineIndex(benchmark::State& state) {
  for (auto _ : state) {
    const Built& b = TheEngine().built;
    if (b.seconds <= 0) {
      state.SkipWithError("the engine's index failed");
      return;
    }
    state.SetIterationTime(b.seconds);
    state.counters["index_MB"] = static_cast<double>(b.bytes) / 1e6;
    state.counters["docs_per_s"] = kDocs / b.seconds;
    state.counters["partitions"] = TheEngine().partitions;
  }
}
void BM_XapianIndex(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(XapianIndex().seconds);
    state.counters["index_MB"] = static_cast<double>(XapianIndex().bytes) / 1e6;
    state.counters["docs_per_s"] = kDocs / XapianIndex().seconds;
  }
}
void BM_Fts5Index(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(Fts5Index().seconds);
    state.counters["index_MB"] = static_cast<double>(Fts5Index().bytes) / 1e6;
    state.counters["docs_per_s"] = kDocs / Fts5Index().seconds;
  }
}

void BM_Engine(benchmark::State& state) {
  if (!CountsAgree()) {
    state.SkipWithError("boolean hit counts differ");
    return;
  }
  RunQueries(state, {[](const Query& q, int32_t limit) { return EngineRun(q, limit, false); }, EngineReopen,
                     TheEngine().built.dir + "/coll"});
}
// Xapian with its estimated hit count, and counting every match.
void BM_Xapian(benchmark::State& state) {
  RunQueries(state, {[](const Query& q, int32_t limit) { return XapianRun(q, limit, false); }, XapianReopen,
                     XapianIndex().dir});
}
void BM_XapianExact(benchmark::State& state) {
  RunQueries(state, {[](const Query& q, int32_t limit) { return XapianRun(q, limit, true); }, XapianReopen,
                     XapianIndex().dir});
}
// The reference check, once: its counters are the queries, the ones whose
// hit set differs, and the reference's hits.
void BM_EngineReference(benchmark::State& state) {
  for (auto _ : state) {
    const Reference& r = ReferenceCheck();
    state.counters["queries"] = r.queries;
    state.counters["differing"] = r.differing;
    state.counters["hits"] = static_cast<double>(r.hits);
    if (r.differing != 0) state.SkipWithError("hit sets differ from the reference");
  }
}
void BM_Fts5(benchmark::State& state) { RunQueries(state, {Fts5Run, Fts5Reopen, Fts5Index().dir}); }

void Args(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < kKinds; kind++) {
    for (int limit : {10, 100}) {
      for (int cold : {0, 1}) b->Args({kind, limit, cold});
    }
  }
  // SRK_BENCH_ITERATIONS runs each query list more than once (for a
  // profile of the queries rather than of the builds).
  const char* runs = std::getenv("SRK_BENCH_ITERATIONS");
  b->Iterations(runs != nullptr ? std::max(1, std::atoi(runs)) : 1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_EngineIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_XapianIndex)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Fts5Index)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EngineReference)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Engine)->Apply(Args);
BENCHMARK(BM_Xapian)->Apply(Args);
BENCHMARK(BM_XapianExact)->Apply(Args);
BENCHMARK(BM_Fts5)->Apply(Args);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& dir : Folders()) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  return 0;
}
