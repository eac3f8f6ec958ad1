// Searches through the engine interface alone: collections made and indexed
// through the entries, queried with generated texts and checked against a
// brute-force scan of the documents' words.
#include "fulltext/provider/srk_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/provider/srk_api_test_util.h"
#include "fulltext/provider/srk_doc.h"
#include "fulltext/provider/srk_highlight.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/storage/dlst.h"

namespace {

const char* const kWords[] = {"apple", "banana", "cherry", "delta", "echo",  "golf",
                              "hotel", "india",  "kilo",   "lima",  "oscar", "tango"};
constexpr int kWordCount = 12;
using Doc = std::vector<int>;

class SrkSearchTest : public SrkTest {
 protected:
  // A collection of generated documents, one text file each, added through
  // SrkSubmit and the service steps.
  void Build(int n, unsigned seed) {
    s = NewSession();
    ASSERT_NE(s, nullptr);
    c = Open(s, Path("coll"));
    ASSERT_NE(c, nullptr);
    Add(n, seed);
    ASSERT_EQ(Drain(s), 1) << Messages();
  }
  // Generated documents submitted to the collection (queued, or indexed
  // before SrkSubmit returns).
  void Add(int n, unsigned seed, bool queue_only = true) {
    std::filesystem::create_directories(Path("texts"));
    std::mt19937 rng(seed);
    std::vector<std::string> files;
    for (int i = static_cast<int>(docs.size()), end = i + n; i < end; i++) {
      Doc d;
      const int len = 3 + static_cast<int>(rng() % 30);
      std::string text;
      for (int w = 0; w < len; w++) {
        d.push_back(static_cast<int>(rng() % kWordCount));
        text += std::string(kWords[d.back()]) + " ";
      }
      docs.push_back(d);
      files.push_back(Path("texts/d" + std::to_string(i) + ".txt"));
      std::ofstream(files.back()) << text << "\n";
    }
    for (size_t first = 0; first < files.size(); first += 8000) {
      std::vector<const char*> keys;
      for (size_t i = first; i < std::min(files.size(), first + 8000); i++) keys.push_back(files[i].c_str());
      const SrkSubmitRecord sub = SubmitRecord(1, keys, queue_only);
      ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    }
  }
  std::set<int> Matching(int word) const {
    std::set<int> out;
    for (size_t d = 0; d < docs.size(); d++) {
      if (std::find(docs[d].begin(), docs[d].end(), word) != docs[d].end()) out.insert(static_cast<int>(d));
    }
    return out;
  }
  SrkSearchRecord Record(const char* selection) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = selection;
    r.limit = -1;
    return r;
  }
  // The generated document number of a document id, through its key.
  int DocOf(uint32_t id) {
    char key[512] = "";
    Gsv* gsv = ApiHeap(s);
    if (DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), "SrkQgwKey", key,
                    sizeof key, 0) != 0) {
      return -1;
    }
    const std::string k = key;
    const size_t at = k.rfind("/d");
    return at == std::string::npos ? -1 : std::atoi(k.c_str() + at + 2);
  }
  // The documents of every result, and their scores in result order.
  std::set<int> Results(SrkSearch* search, std::vector<int>* scores = nullptr) {
    std::set<int> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &score) == 0; n++) {
      out.insert(DocOf(id));
      if (scores != nullptr) scores->push_back(score);
    }
    return out;
  }
  std::set<int> Run(const std::string& text, int16_t want = 0) {
    SrkSearchRecord r = Record(text.c_str());
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), want) << text << "\n" << Messages();
    if (search == nullptr) return {};
    std::set<int> out = Results(search);
    EXPECT_EQ(SrkSearchFree(search), 0);
    return out;
  }

  SrkSession* s = nullptr;
  Coll* c = nullptr;
  std::vector<Doc> docs;
};

bool Has(const Doc& d, int w) { return std::find(d.begin(), d.end(), w) != d.end(); }
bool Adjacent(const Doc& d, int a, int b) {
  for (size_t i = 0; i + 1 < d.size(); i++) {
    if (d[i] == a && d[i + 1] == b) return true;
  }
  return false;
}

// Boolean and phrase query texts compiled by the default parser equal the
// brute-force answers.
TEST_F(SrkSearchTest, GeneratedQueriesEqualTheReference) {
  Build(3000, 5);
  std::mt19937 rng(17);
  for (int q = 0; q < 500; q++) {
    const int a = static_cast<int>(rng() % kWordCount);
    const int b = static_cast<int>(rng() % kWordCount);
    const int k = static_cast<int>(rng() % kWordCount);
    const int kind = static_cast<int>(rng() % 5);
    std::string text;
    std::function<bool(const Doc&)> match;
    switch (kind) {
      case 0:
        text = kWords[a];
        match = [=](const Doc& d) { return Has(d, a); };
        break;
      case 1:
        text = std::string(kWords[a]) + " <And> " + kWords[b];
        match = [=](const Doc& d) { return Has(d, a) && Has(d, b); };
        break;
      case 2:
        text = "(" + std::string(kWords[a]) + " <Or> " + kWords[b] + ") <And> " + kWords[k];
        match = [=](const Doc& d) { return (Has(d, a) || Has(d, b)) && Has(d, k); };
        break;
      case 3:
        text = std::string(kWords[a]) + " <And> <Not> " + kWords[b];
        match = [=](const Doc& d) { return Has(d, a) && !Has(d, b); };
        break;
      default:
        text = "\"" + std::string(kWords[a]) + " " + kWords[b] + "\"";
        match = [=](const Doc& d) { return Adjacent(d, a, b); };
        break;
    }
    std::set<int> want;
    for (size_t d = 0; d < docs.size(); d++) {
      if (match(docs[d])) want.insert(static_cast<int>(d));
    }
    ASSERT_EQ(Run(text), want) << text;
  }
}

// Limits: 0 means 500, -1 everything; a field sort holds at most 15000 and
// says so (16) unless the record asked for everything.
TEST_F(SrkSearchTest, LimitsAndSortSpecifications) {
  Build(40, 3);
  struct Case {
    int32_t limit;
    const char* sort;
    int16_t status;
    int32_t held;
  } cases[] = {
      {0, nullptr, 0, 500},
      {-1, nullptr, 0, 0x7FFFFFFF},
      {-1, "SrkQgwKey asc", 0, 15000},
      {20000, "SrkQgwKey desc", 16, 15000},
      {20000, nullptr, 0, 20000},
      {100, "SrkQgwKey asc _DOCID desc", 0, 100},
      {100, "title", kSrkBadArg, 0},
      {100, "SrkQgwKey up", kSrkBadArg, 0},
      {100, "nosuchfield asc", kSrkBadArg, 0},
  };
  for (const Case& k : cases) {
    SrkSearchRecord r = Record("apple");
    r.limit = k.limit;
    r.sort = k.sort;
    SrkSearch* search = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &search, &r), k.status) << k.limit << " " << (k.sort ? k.sort : "");
    if (k.status < 0) {
      EXPECT_EQ(search, nullptr);
      EXPECT_EQ(s->searches, nullptr);
      continue;
    }
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->limit, k.held);
    if (k.sort != nullptr && std::string(k.sort).find("_DOCID") != std::string::npos) {
      ASSERT_EQ(search->sort_count, 2);
      EXPECT_STREQ(search->sort_keys[1].field, "_DOCID");
      EXPECT_EQ(search->sort_keys[1].descending, 1);
    }
    // A key sort gives the hits in key order, each with score 100.
    std::vector<int> scores;
    std::set<int> want;
    for (size_t d = 0; d < docs.size(); d++) {
      if (Has(docs[d], 0)) want.insert(static_cast<int>(d));
    }
    EXPECT_EQ(Results(search, &scores), want);
    for (int v : scores) EXPECT_EQ(v, 100);
    EXPECT_EQ(SrkSearchFree(search), 0);
  }
}

// A relevance key among field keys orders by the documents' scores: after a
// field that every document shares it decides the order, before a field
// that tells them all apart the field only breaks its ties.
TEST_F(SrkSearchTest, ARelevanceKeyAmongFieldKeysOrdersByScore) {
  Build(300, 9);
  std::map<int, int> score;
  {
    SrkSearchRecord r = Record(nullptr);
    r.ranking = "apple, banana";
    SrkSearch* search = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
    uint32_t id = 0;
    uint8_t value = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &value) == 0; n++) score[DocOf(id)] = value;
    EXPECT_EQ(SrkSearchFree(search), 0);
  }
  std::set<int> distinct;
  for (const auto& [doc, v] : score) distinct.insert(v);
  ASSERT_GE(distinct.size(), 2u);
  const std::string relevance = RetLabel(ApiHeap(s), 0);
  struct Case {
    std::string sort;
    bool by_score;  // else by key
  } cases[] = {{"_SECURITY asc " + relevance + " desc SrkQgwKey asc", true},
               {relevance + " desc SrkQgwKey desc", true},
               {"SrkQgwKey asc " + relevance + " desc", false}};
  for (const Case& k : cases) {
    SrkSearchRecord r = Record(nullptr);
    r.ranking = "apple, banana";
    r.sort = k.sort.c_str();
    SrkSearch* search = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << k.sort << "\n" << Messages();
    std::vector<int> order;
    uint32_t id = 0;
    uint8_t value = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &value) == 0; n++) order.push_back(DocOf(id));
    EXPECT_EQ(SrkSearchFree(search), 0);
    ASSERT_EQ(order.size(), score.size()) << k.sort;
    for (size_t i = 1; i < order.size(); i++) {
      const int a = order[i - 1], b = order[i];
      const std::string ka = "d" + std::to_string(a), kb = "d" + std::to_string(b);
      if (k.by_score) {
        ASSERT_GE(score[a], score[b]) << k.sort << " at " << i;
      } else {
        ASSERT_LT(Path("texts/" + ka + ".txt"), Path("texts/" + kb + ".txt")) << k.sort << " at " << i;
      }
    }
  }
}

// Ranked results come back in score order with scores 1 to 100.
TEST_F(SrkSearchTest, RankedResultsInScoreOrder) {
  Build(300, 9);
  SrkSearchRecord r = Record(nullptr);
  r.ranking = "apple, banana";
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
  std::vector<int> scores;
  const std::set<int> got = Results(search, &scores);
  ASSERT_FALSE(scores.empty());
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
  EXPECT_GE(scores.back(), 1);
  EXPECT_LE(scores.front(), 100);
  for (int d : got) EXPECT_TRUE(Has(docs[d], 0) || Has(docs[d], 1)) << d;
  // A limited search keeps the head of the whole ranked list: the same
  // documents with the same scores, in the same order.
  auto ranked = [&](SrkSearch* from) {
    std::vector<std::pair<uint32_t, int>> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; SrkSearchGetResult(from, n, &id, &score) == 0; n++) out.emplace_back(id, score);
    return out;
  };
  const auto whole = ranked(search);
  EXPECT_EQ(SrkSearchFree(search), 0);
  for (int32_t limit : {1, 7, 40}) {
    SrkSearchRecord top = Record(nullptr);
    top.ranking = "apple, banana";
    top.limit = limit;
    SrkSearch* head = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &head, &top), 0) << Messages();
    const auto want = std::vector<std::pair<uint32_t, int>>(
        whole.begin(), whole.begin() + std::min<size_t>(whole.size(), static_cast<size_t>(limit)));
    EXPECT_EQ(ranked(head), want) << limit;
    EXPECT_EQ(SrkSearchFree(head), 0);
  }
  // The same ranking from weighted terms.
  const RetTerm terms[] = {{"apple", nullptr, 100}, {"banana", nullptr, 100}};
  SrkSearchRecord t = Record(nullptr);
  t.term_count = 2;
  t.terms = terms;
  ASSERT_EQ(SrkSearchNew(s, &search, &t), 0) << Messages();
  EXPECT_EQ(Results(search), got);
  EXPECT_EQ(SrkSearchFree(search), 0);
}

// When the system topics change, every retrieval engine is marked stale and
// rebuilds its topic data at its next walk; searches after the change answer
// as before.
TEST_F(SrkSearchTest, ATopicChangeMarksTheRetrievalEnginesStale) {
  Build(60, 5);
  SrkSearchRecord r = Record("apple");
  SrkSearch* held = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &held, &r), 0) << Messages();
  const std::set<int> before = Results(held);
  ASSERT_FALSE(before.empty());
  Gsv* gsv = ApiHeap(s);
  ASSERT_NE(held->retrieval, nullptr);
  EXPECT_EQ(held->retrieval->topics_stale, 0);
  OpsEnginesStale(gsv);
  EXPECT_EQ(held->retrieval->topics_stale, 1);
  int32_t cursor = 0, found = 0;
  while (Retrieval* e = RetEngFind(gsv, &cursor)) {
    EXPECT_EQ(e->topics_stale, 1);
    found++;
  }
  EXPECT_GE(found, 1);
  EXPECT_EQ(Run("apple"), before);
  EXPECT_EQ(Results(held), before);
  ASSERT_EQ(RetEngRun(gsv, held->retrieval), 0);
  EXPECT_EQ(held->retrieval->topics_stale, 0);
  EXPECT_EQ(SrkSearchFree(held), 0);
}

// A search ranked by its own selection text evaluates the query once; it
// ranks and scores exactly as a ranking text compiled on its own (the same
// query with a trailing blank, so not recognised as the selection).
TEST_F(SrkSearchTest, RankingBySelectionScoresAsASeparateRanking) {
  Build(800, 23);
  auto ranked = [&](const char* selection, const std::string& ranking) {
    SrkSearchRecord r = Record(selection);
    r.ranking = ranking.c_str();
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), 0) << selection << "\n" << Messages();
    std::vector<std::pair<uint32_t, int>> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; search != nullptr && SrkSearchGetResult(search, n, &id, &score) == 0; n++) {
      out.emplace_back(id, score);
    }
    if (search != nullptr) {
      EXPECT_EQ(SrkSearchFree(search), 0);
    }
    return out;
  };
  for (const char* q :
       {"apple", "ch*", "apple <And> banana", "(apple <Or> banana) <And> <Not> cherry", "\"delta echo\"",
        "golf <Near/3> hotel", "<Many> kilo", "apple <Or> \"lima oscar\""}) {
    const auto once = ranked(q, q);
    ASSERT_FALSE(once.empty()) << q;
    EXPECT_EQ(once, ranked(q, std::string(q) + " ")) << q;
    for (const auto& [id, score] : once) EXPECT_GE(score, 1) << q;
  }
}

// Conflicting or missing fields fail with nothing left behind.
TEST_F(SrkSearchTest, BadRecordsLeaveNoSearch) {
  Build(10, 1);
  RetTerm term{"apple", nullptr, 50};
  SrkSearchRecord terms_and_text = Record("apple");
  terms_and_text.ranking = "banana";
  terms_and_text.term_count = 1;
  terms_and_text.terms = &term;
  SrkSearchRecord follow = Record("apple");
  follow.follow = kSrkYes;
  SrkSearchRecord rows = Record("apple");
  rows.row_mode = kSrkYes;
  SrkSearchRecord syntax = Record("(apple");
  SrkSearchRecord set_and_text = Record("apple");
  set_and_text.query_set = "$X";
  set_and_text.ranking = "banana";
  const struct {
    SrkSearchRecord* record;
    int16_t status;
  } cases[] = {{&terms_and_text, kSrkBadArg},
               {&follow, kSrkBadArg},
               {&rows, kSrkMissingArg},
               {&syntax, kSrkFailed},
               {&set_and_text, kSrkBadArg}};
  for (const auto& k : cases) {
    SrkSearch* search = reinterpret_cast<SrkSearch*>(1);
    EXPECT_EQ(SrkSearchNew(s, &search, k.record), k.status);
    EXPECT_EQ(search, nullptr);
    EXPECT_EQ(s->searches, nullptr);
  }
  SrkSearchRecord shorter = Record("apple");
  shorter.header.size = sizeof shorter - 8;
  SrkSearch* search = nullptr;
  EXPECT_EQ(SrkSearchNew(s, &search, &shorter), kSrkBadRecord);
}

// A query that fails over every partition for what it asks (a named set
// that does not exist) fails that search only: the collection is not taken
// for damaged, and the searches after it find what they found before.
TEST_F(SrkSearchTest, AFailedQueryLeavesTheCollectionSearchable) {
  Build(40, 7);
  const std::set<int> apple = Matching(0);
  ASSERT_EQ(Run("apple"), apple);
  const struct {
    const char* text;
    intptr_t parser;
  } cases[] = {{"$=\x8b", -3}, {"$nosuch", 0}, {"apple & $nosuch", 0}};
  for (const auto& k : cases) {
    SrkSearchRecord r = Record(k.text);
    r.selection_parser = k.parser;
    SrkSearch* search = nullptr;
    if (SrkSearchNew(s, &search, &r) == 0 && search != nullptr) SrkSearchFree(search);
    EXPECT_EQ(c->state_mark, kCollMarkUp) << k.text;
    EXPECT_EQ(Run("apple"), apple) << k.text;
  }
}

struct Reports {
  std::vector<uint16_t> kinds;
  std::vector<uint32_t> ids;
  bool free_self = false;
  static long On(intptr_t user, intptr_t record) {
    auto* self = reinterpret_cast<Reports*>(user);
    const auto* p = reinterpret_cast<const SrkProgressRecord*>(record);
    self->kinds.push_back(p->kind);
    for (int32_t i = 0; i < p->row_count; i++) self->ids.push_back(p->doc_ids[i]);
    if (self->free_self && p->kind == kSrchDone) {
      EXPECT_EQ(SrkSearchFree(p->search), 0);
    }
    return 0;
  }
};

// Mask 0 means every report kind; mask 2 reports completion only. An
// asynchronous search runs on the next service step, and one freed from its
// own callback is released afterwards.
TEST_F(SrkSearchTest, StatusMasksRowModeAndAsynchronousSearches) {
  Build(30, 4);
  for (uint16_t mask : {uint16_t{0}, uint16_t{2}}) {
    Reports reports;
    SrkSearchRecord r = Record("apple");
    r.status_callback = Reports::On;
    r.status_user = reinterpret_cast<intptr_t>(&reports);
    r.status_mask = mask;
    SrkSearch* search = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &search, &r), 0);
    EXPECT_EQ(search->status_mask, mask == 0 ? 31 : 2);
    ASSERT_FALSE(reports.kinds.empty());
    EXPECT_EQ(reports.kinds.back(), kSrchDone);
    const bool running =
        std::find(reports.kinds.begin(), reports.kinds.end(), kSrchRunning) != reports.kinds.end();
    EXPECT_EQ(running, mask == 0);
    EXPECT_EQ(std::count(reports.kinds.begin(), reports.kinds.end(), kSrchDone), 1);
    EXPECT_EQ(SrkSearchFree(search), 0);
  }
  std::set<int> want;
  for (size_t d = 0; d < docs.size(); d++) {
    if (Has(docs[d], 0)) want.insert(static_cast<int>(d));
  }
  Reports rows;
  rows.free_self = true;
  SrkSearchRecord r = Record("apple");
  r.status_callback = Reports::On;
  r.status_user = reinterpret_cast<intptr_t>(&rows);
  r.row_mode = kSrkYes;
  r.async = kSrkYes;
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0);
  EXPECT_TRUE(rows.kinds.empty());
  uint32_t id = 0;
  EXPECT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), kSrkBadHandle);  // no result list
  EXPECT_EQ(SrkService(s), 0);
  std::set<int> got;
  for (uint32_t i : rows.ids) got.insert(DocOf(i));
  EXPECT_EQ(got, want);
  EXPECT_EQ(rows.kinds.back(), kSrchDone);
  EXPECT_FALSE(ApiLive(search, kSrkSearch));  // queued while its callback ran
  SrkService(s);                              // the next step releases it
  EXPECT_EQ(s->searches, nullptr);
}

// The built-in configurations stay; a session's own ones are freed with it.
TEST_F(SrkSearchTest, ParserConfigurations) {
  Build(10, 2);
  EXPECT_EQ(SrkParserFree(reinterpret_cast<SrkParser*>(-2)), kSrkBadArg);
  EXPECT_EQ(SrkParserFree(nullptr), kSrkBadHandle);
  EXPECT_NE(ParserResolve(s->root, -2), nullptr);
  SrkParserRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.leaf_op = "Word";
  r.autowild = kSrkNo;
  SrkParser* p = nullptr;
  ASSERT_EQ(SrkParserNew(s, &p, &r), 0) << Messages();
  EXPECT_EQ(p->options->autowild, 0u);
  EXPECT_EQ(p->options->unused3[2], 1u);
  SrkParserRecord derived = r;
  derived.base = p;
  derived.leaf_op = nullptr;
  derived.grammar = reinterpret_cast<const char*>(static_cast<intptr_t>(-2));
  SrkParser* q = nullptr;
  ASSERT_EQ(SrkParserNew(s, &q, &derived), 0);
  EXPECT_EQ(q->options->def_leaf, p->options->def_leaf);
  SrkParserRecord bad = r;
  bad.leaf_op = "NoSuchOperator";
  SrkParser* none = nullptr;
  EXPECT_EQ(SrkParserNew(s, &none, &bad), kSrkFailed);
  bad = r;
  bad.base = reinterpret_cast<SrkParser*>(s);
  EXPECT_EQ(SrkParserNew(s, &none, &bad), kSrkBadHandle);
  bad = r;
  bad.grammar = "no-such-grammar.gram";
  EXPECT_EQ(SrkParserNew(s, &none, &bad), kSrkNoGrammar);
  EXPECT_EQ(none, nullptr);
  // A search through the own configuration.
  SrkSearchRecord sr = Record("apple");
  sr.selection_parser = reinterpret_cast<intptr_t>(p);
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &sr), 0) << Messages();
  std::set<int> want;
  for (size_t d = 0; d < docs.size(); d++) {
    if (Has(docs[d], 0)) want.insert(static_cast<int>(d));
  }
  EXPECT_EQ(Results(search), want);
  // The session lists its configurations, newest first, and its searches.
  SrkSessionInfoRequest iq{};
  iq.header = {sizeof iq, kSrkVersion};
  iq.searches = kSrkYes;
  iq.parsers = kSrkYes;
  SrkSessionInfo* info = nullptr;
  ASSERT_EQ(SrkSessionGetInfo(s, &iq, &info), 0);
  ASSERT_EQ(info->parsers.count, 2);
  EXPECT_EQ(info->parsers.items[0], q);
  EXPECT_EQ(info->parsers.items[1], p);
  ASSERT_EQ(info->searches.count, 1);
  EXPECT_EQ(info->searches.items[0], search);
  EXPECT_EQ(SrkSessionInfoFree(info), 0);
  EXPECT_EQ(SrkParserFree(q), 0);
  EXPECT_EQ(SrkParserFree(q), kSrkBadHandle);
}

// The highlight positions of a document are the word positions of the
// query's hits, checked against the documents' words for generated word,
// And and phrase queries.
TEST_F(SrkSearchTest, HighlightPositionsEqualTheReference) {
  Build(400, 21);
  std::mt19937 rng(23);
  int checked = 0;
  for (int q = 0; q < 200; q++) {
    const int a = static_cast<int>(rng() % kWordCount);
    const int b = static_cast<int>(rng() % kWordCount);
    const int kind = static_cast<int>(rng() % 3);
    const std::string text = kind == 0   ? std::string(kWords[a])
                             : kind == 1 ? std::string(kWords[a]) + " <And> " + kWords[b]
                                         : "\"" + std::string(kWords[a]) + " " + kWords[b] + "\"";
    SrkSearchRecord r = Record(text.c_str());
    r.limit = 5;
    SrkSearch* search = nullptr;
    ASSERT_EQ(SrkSearchNew(s, &search, &r), 0) << text;
    uint32_t id = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, nullptr) == 0; n++) {
      const Doc& d = docs[static_cast<size_t>(DocOf(id))];
      std::vector<uint32_t> want;
      for (size_t i = 0; i < d.size(); i++) {
        const bool hit = kind == 0   ? d[i] == a
                         : kind == 1 ? d[i] == a || d[i] == b
                                     : (d[i] == a && i + 1 < d.size() && d[i + 1] == b) ||
                                           (d[i] == b && i > 0 && d[i - 1] == a);
        if (hit) want.push_back(static_cast<uint32_t>(i + 1));  // words count from 1
      }
      SrkHighlightsRequest hr{};
      hr.header = {sizeof hr, kSrkVersion};
      hr.search = search;
      hr.doc_id = id;
      SrkHighlights* h = nullptr;
      ASSERT_EQ(SrkHighlightsGet(s, &hr, &h), 0) << text << Messages();
      std::vector<uint32_t> got;
      for (const SrkHighlightPosition* p = h->positions; p != nullptr; p = p->next)
        got.push_back(p->position);
      EXPECT_EQ(h->count, static_cast<int32_t>(got.size()));
      EXPECT_EQ(got, want) << text << " in document " << DocOf(id);
      EXPECT_EQ(SrkHighlightsFree(h), 0);
      checked++;
    }
    EXPECT_EQ(SrkSearchFree(search), 0);
  }
  EXPECT_GT(checked, 500);
}

// A word the document lacks gives no position; a query text of the request
// is compiled on its own.
TEST_F(SrkSearchTest, HighlightsOfAnAbsentWordAndOfARequestText) {
  Build(20, 8);
  SrkSearchRecord r = Record("apple");
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0);
  uint32_t id = 0;
  ASSERT_EQ(SrkSearchGetResult(search, 0, &id, nullptr), 0);
  const Doc& d = docs[static_cast<size_t>(DocOf(id))];
  int absent = 0;
  while (Has(d, absent)) absent++;
  SrkHighlightsRequest hr{};
  hr.header = {sizeof hr, kSrkVersion};
  hr.doc_id = id;
  hr.query = kWords[absent];
  SrkHighlights* h = nullptr;
  if (absent < kWordCount) {
    ASSERT_EQ(SrkHighlightsGet(s, &hr, &h), 0) << Messages();
    EXPECT_EQ(h->count, 0);
    EXPECT_EQ(h->positions, nullptr);
    EXPECT_EQ(SrkHighlightsFree(h), 0);
  }
  hr.query = nullptr;
  EXPECT_EQ(SrkHighlightsGet(s, &hr, &h), kSrkMissingArg);  // neither text nor search
  hr.search = reinterpret_cast<SrkSearch*>(s);
  EXPECT_EQ(SrkHighlightsGet(s, &hr, &h), kSrkBadHandle);
  hr.header.size = 8;
  EXPECT_EQ(SrkHighlightsGet(s, &hr, &h), kSrkBadRecord);
  EXPECT_EQ(SrkSearchFree(search), 0);
}

// Information, settings and refresh of a finished search.
TEST_F(SrkSearchTest, InformationSettingsAndRefresh) {
  Build(60, 12);
  Reports reports;
  SrkSearchRecord r = Record("apple");
  r.limit = 1000;
  r.status_callback = Reports::On;
  r.status_user = reinterpret_cast<intptr_t>(&reports);
  SrkSearch* search = nullptr;
  ASSERT_EQ(SrkSearchNew(s, &search, &r), 0);
  const std::set<int> hits = Results(search);
  SrkSearchInfoRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.collections = kSrkYes;
  SrkSearchInfo* info = nullptr;
  ASSERT_EQ(SrkSearchGetInfo(search, &q, &info), 0);
  EXPECT_EQ(info->counters[0], static_cast<int32_t>(hits.size()));
  EXPECT_EQ(info->progress, 1000);
  EXPECT_EQ(info->complete, kSrkYes);
  EXPECT_EQ(info->row_mode, kSrkNo);
  EXPECT_EQ(info->limit, 1000);
  ASSERT_EQ(info->collections.count, 1);
  EXPECT_EQ(info->collections.items[0], c);
  EXPECT_EQ(SrkSearchInfoFree(info), 0);
  SrkSearchSettings set{};
  set.header = {sizeof set, kSrkVersion};
  set.limit = 2000;
  EXPECT_EQ(SrkSearchSet(search, &set), kSrkBadArg);  // above the current limit
  set.limit = 10;
  set.status_mask = kSrchRefresh;
  ASSERT_EQ(SrkSearchSet(search, &set), 0);
  EXPECT_EQ(search->limit, 10);
  reports.kinds.clear();
  EXPECT_EQ(SrkSearchRefresh(search), 0);
  EXPECT_EQ(reports.kinds, std::vector<uint16_t>{kSrchRefresh});
  EXPECT_EQ(SrkSearchGetDoc(search, 1, nullptr), kSrkBadArg);
  EXPECT_EQ(SrkSearchFree(search), 0);
  EXPECT_EQ(SrkSearchFree(search), kSrkBadHandle);
}

// A following search takes the documents indexed after it into new
// partitions, each once, also after a merge (which keeps every input's
// ids, so that later documents get new ones); a search that does not
// follow keeps the ids its collections had when it was made.
TEST_F(SrkSearchTest, FollowingSearchesTakeLaterDocuments) {
  Build(200, 31);
  const std::set<int> before = Matching(0);
  auto async = [&](bool follow, Reports* rows) {
    SrkSearchRecord r = Record("apple");
    r.async = kSrkYes;
    r.follow = follow ? kSrkYes : kSrkNo;
    if (rows != nullptr) {
      r.row_mode = kSrkYes;
      r.status_callback = Reports::On;
      r.status_user = reinterpret_cast<intptr_t>(rows);
    }
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
    return search;
  };
  // One more following search, of a second session of the root: the
  // service steps of the first one serve it too.
  SrkSessionRecord made{};
  made.header = {sizeof made, kSrkVersion};
  SrkSession* other = nullptr;
  ASSERT_EQ(SrkSessionNewFrom(s, &other, &made), 0) << Messages();
  ASSERT_EQ(other->root, s->root);
  SrkSearchRecord elsewhere = Record("apple");
  elsewhere.async = elsewhere.follow = kSrkYes;
  void* colls[] = {c};
  elsewhere.collection_count = 1;
  elsewhere.collections = colls;
  SrkSearch* second = nullptr;
  ASSERT_EQ(SrkSearchNew(other, &second, &elsewhere), 0) << Messages();
  Reports rows;
  SrkSearch* listed = async(true, nullptr);
  SrkSearch* batches = async(true, &rows);
  SrkSearch* fixed = async(false, nullptr);
  ASSERT_TRUE(listed != nullptr && batches != nullptr && fixed != nullptr);
  // Indexed before any of them ran: only the following ones take them.
  Add(150, 32, false);
  ASSERT_EQ(Drain(s), 1) << Messages();
  const std::set<int> middle = Matching(0);
  ASSERT_GT(middle.size(), before.size());
  EXPECT_EQ(Results(listed), middle);
  EXPECT_EQ(Results(fixed), before);
  // Queued and indexed by later service steps.
  Add(150, 33);
  ASSERT_EQ(Drain(s), 1) << Messages();
  const std::set<int> after = Matching(0);
  ASSERT_GT(after.size(), middle.size());
  EXPECT_EQ(Results(listed), after);
  EXPECT_EQ(Results(fixed), before);
  // A merge into one partition delivers nothing twice.
  const SrkOptimizeRecord o{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, 0x01};
  ASSERT_EQ(SrkCollectionOptimize(s, &o), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  Add(40, 34);
  ASSERT_EQ(Drain(s), 1) << Messages();
  EXPECT_EQ(Results(listed), Matching(0));
  EXPECT_EQ(Results(second), Matching(0));
  std::vector<int> delivered;
  for (uint32_t id : rows.ids) delivered.push_back(DocOf(id));
  std::sort(delivered.begin(), delivered.end());
  EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end());
  const std::set<int> all = Matching(0);
  EXPECT_EQ(std::set<int>(delivered.begin(), delivered.end()), all);
  for (SrkSearch* search : {listed, batches, fixed, second}) EXPECT_EQ(SrkSearchFree(search), 0);
  EXPECT_EQ(SrkSessionFree(other), 0);
}

// Ranked scores come from each document's word count, which searches keep
// beside a partition's tables between searches: after a merge renumbers the
// rows, and after deletions, the documents keep the scores that a new
// session reading every table afresh gives them.
TEST_F(SrkSearchTest, RankedScoresFollowMergesAndDeletions) {
  s = NewSession();
  ASSERT_NE(s, nullptr);
  c = Open(s, Path("coll"));
  ASSERT_NE(c, nullptr);
  // One "apple" in documents of 1 to 600 words, in two partitions.
  std::filesystem::create_directories(Path("texts"));
  for (int batch = 0; batch < 2; batch++) {
    std::vector<std::string> files;
    for (int i = batch * 40; i < batch * 40 + 40; i++) {
      std::string text = "apple";
      for (int w = 0; w < (i * 37) % 600; w++) text += " kilo";
      files.push_back(Path("texts/d" + std::to_string(i) + ".txt"));
      std::ofstream(files.back()) << text << "\n";
    }
    std::vector<const char*> keys;
    for (const std::string& f : files) keys.push_back(f.c_str());
    const SrkSubmitRecord sub = SubmitRecord(1, keys, true);
    ASSERT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    ASSERT_EQ(Drain(s), 1) << Messages();
  }
  auto scored = [&](SrkSession* in) {
    SrkSearchRecord r = Record(nullptr);
    r.ranking = "apple";
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(in, &search, &r), 0) << Messages();
    std::map<uint32_t, int> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; search != nullptr && SrkSearchGetResult(search, n, &id, &score) == 0; n++)
      out[id] = score;
    if (search != nullptr) {
      EXPECT_EQ(SrkSearchFree(search), 0);
    }
    return out;
  };
  auto fresh = [&] {
    SrkSession* other = NewSession();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(Open(other, Path("coll")), nullptr);
    return scored(other);
  };
  const std::map<uint32_t, int> first = scored(s);
  ASSERT_EQ(first.size(), 80u);
  std::set<int> distinct;
  for (const auto& [id, score] : first) distinct.insert(score);
  ASSERT_GT(distinct.size(), 3u);  // the lengths tell the documents apart
  EXPECT_EQ(scored(s), first);
  const SrkOptimizeRecord o{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, 0x01};
  ASSERT_EQ(SrkCollectionOptimize(s, &o), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  EXPECT_EQ(scored(s), first);
  EXPECT_EQ(fresh(), first);
  // Every third document of the ranked ones goes.
  std::vector<uint32_t> gone;
  for (const auto& [id, score] : first) {
    if (id % 3 == 0) gone.push_back(id);
  }
  SrkDocDeleteRecord d{};
  d.header = {sizeof d, kSrkVersion};
  d.count = static_cast<int32_t>(gone.size());
  d.ids = gone.data();
  ASSERT_EQ(SrkDocDelete(s, &d), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  const std::map<uint32_t, int> after = scored(s);
  for (uint32_t id : gone) EXPECT_EQ(after.count(id), 0u) << id;
  EXPECT_EQ(after.size(), first.size() - gone.size());
  EXPECT_EQ(fresh(), after);
}

}  // namespace
