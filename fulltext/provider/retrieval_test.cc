// Retrieval over real collections built by bulk adds: generated queries
// (words, And, Or, Not, Phrase, Near, Sentence, Paragraph, wildcards)
// compiled from topic trees and run through the partition loop, checked
// against a brute-force scan of each document's words, in several partition
// layouts.
#include "fulltext/provider/retrieval.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/query/access_query.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/kb_graph.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/score.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/page_cache_test_util.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb_field.h"

namespace {

const char* const kVocabulary[] = {"apple", "banana", "cherry", "chess", "delta", "echo",
                                   "golf",  "hotel",  "india",  "kilo",  "lima",  "oscar"};
constexpr int kWords = 12;

using Doc = std::vector<int>;  // word numbers

// A query as a tree the test can both compile and evaluate by hand.
struct Q {
  enum Kind { kWord, kWild, kAnd, kOr, kAndNot, kPhrase, kNear, kSentence, kParagraph, kField } kind = kWord;
  int word = 0;        // kWord
  std::string prefix;  // kWild; kField: the end of the document's key
  int distance = 0;    // kNear
  std::vector<Q> kids;
};

bool HasWord(const Doc& d, int w) { return std::find(d.begin(), d.end(), w) != d.end(); }

// Positions of a leaf (a word or a wildcard).
std::vector<int> Positions(const Doc& d, const Q& q) {
  std::vector<int> out;
  for (size_t i = 0; i < d.size(); i++) {
    const bool hit =
        q.kind == Q::kWord ? d[i] == q.word : std::string(kVocabulary[d[i]]).rfind(q.prefix, 0) == 0;
    if (hit) out.push_back(static_cast<int>(i));
  }
  return out;
}

// Document `index` (its key ends "/d<index>.txt").
bool Matches(const Doc& d, const Q& q, int index) {
  switch (q.kind) {
    case Q::kWord:
      return HasWord(d, q.word);
    case Q::kWild:
      return !Positions(d, q).empty();
    case Q::kField: {
      const std::string key = "/d" + std::to_string(index) + ".txt";
      return key.size() >= q.prefix.size() &&
             key.compare(key.size() - q.prefix.size(), q.prefix.size(), q.prefix) == 0;
    }
    case Q::kAnd:
      return Matches(d, q.kids[0], index) && Matches(d, q.kids[1], index);
    case Q::kOr:
      return Matches(d, q.kids[0], index) || Matches(d, q.kids[1], index);
    case Q::kAndNot:
      return Matches(d, q.kids[0], index) && !Matches(d, q.kids[1], index);
    case Q::kPhrase: {
      const auto a = Positions(d, q.kids[0]);
      const auto b = Positions(d, q.kids[1]);
      for (int i : a) {
        if (std::find(b.begin(), b.end(), i + 1) != b.end()) return true;
      }
      return false;
    }
    default: {
      const int limit = q.kind == Q::kSentence ? 15 : q.kind == Q::kParagraph ? 100 : q.distance;
      const auto a = Positions(d, q.kids[0]);
      const auto b = Positions(d, q.kids[1]);
      for (int i : a) {
        for (int j : b) {
          if (limit == 0 || std::abs(i - j) <= limit) return true;
        }
      }
      return false;
    }
  }
}

// The documents a brute-force scan finds the query in.
std::set<int> Reference(const std::vector<Doc>& docs, const Q& q) {
  std::set<int> found;
  for (size_t d = 0; d < docs.size(); d++) {
    if (Matches(docs[d], q, static_cast<int>(d))) found.insert(static_cast<int>(d));
  }
  return found;
}

std::string Show(const Q& q) {
  switch (q.kind) {
    case Q::kWord:
      return kVocabulary[q.word];
    case Q::kWild:
      return q.prefix + "*";
    case Q::kField:
      return "SrkQgwKey ends " + q.prefix;
    default:
      break;
  }
  static const char* const kNames[] = {"",       "",     "And",      "Or",       "AndNot",
                                       "Phrase", "Near", "Sentence", "Paragraph"};
  std::string s = kNames[q.kind];
  if (q.kind == Q::kNear) s += "/" + std::to_string(q.distance);
  return s + "(" + Show(q.kids[0]) + ", " + Show(q.kids[1]) + ")";
}

Q Leaf(std::mt19937& rng) {
  Q q;
  q.kind = Q::kWord;
  if (rng() % 8 == 0) {
    q.kind = Q::kWild;
    q.prefix = rng() % 2 ? "ch" : "e";
  } else {
    q.word = static_cast<int>(rng() % kWords);
  }
  return q;
}

Q Generate(std::mt19937& rng, int depth) {
  const int pick = static_cast<int>(rng() % 9);
  if ((depth == 0 || pick == 0) && rng() % 6 == 0) {
    // A field test on the document's key: its last digit or two.
    Q q;
    q.kind = Q::kField;
    q.prefix = std::to_string(rng() % (rng() % 2 ? 10 : 100)) + ".txt";
    return q;
  }
  if (depth == 0 || pick == 0) return Leaf(rng);
  Q q;
  q.kind = Q::kAnd;
  if (pick <= 4) {
    q.kind = pick == 1 ? Q::kAnd : pick == 2 ? Q::kOr : pick == 3 ? Q::kAndNot : Q::kAnd;
    q.kids = {Generate(rng, depth - 1), Generate(rng, depth - 1)};
    return q;
  }
  static const int kDistances[] = {1, 2, 3, 5, 8, 0};
  q.kind = pick == 5 ? Q::kPhrase : pick == 6 ? Q::kNear : pick == 7 ? Q::kSentence : Q::kParagraph;
  q.distance = kDistances[rng() % 6];
  q.kids = {Leaf(rng), Leaf(rng)};
  return q;
}

class RetrievalTest : public ServicedWorkTest {
 protected:
  void SetUp() override {
    ServicedWorkTest::SetUp();
    ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr), 0);
    ASSERT_EQ(KbRegistryInit(gsv), 0);
    ASSERT_EQ(TpcSetNew(gsv, &kb, Path("u.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 1),
              0);
    AccessQueryInstall();
  }
  void TearDown() override {
    RetEngFreeAll(gsv);
    if (kb != nullptr) TpcSetClose(gsv, kb);
    RestoreEngineServices(previous_services);
    WorkTest::TearDown();
  }

  static std::vector<Doc> Corpus(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::vector<Doc> docs;
    for (int i = 0; i < n; i++) {
      Doc d;
      const int len = 3 + static_cast<int>(rng() % 40);
      for (int w = 0; w < len; w++) d.push_back(static_cast<int>(rng() % kWords));
      docs.push_back(d);
    }
    return docs;
  }
  static std::string Text(const Doc& d) {
    std::string text;
    for (int w : d) text += std::string(kVocabulary[w]) + " ";
    return text;
  }
  // Adds docs[first, end) as one partition.
  void Build(const std::vector<Doc>& docs, size_t first, size_t end) {
    const std::string tag = "b" + std::to_string(first);
    std::string text;
    for (size_t i = first; i < end; i++) {
      const std::string doc = "c/in/d" + std::to_string(i) + ".txt";
      WriteFile(doc, Text(docs[i]));
      text += "SrkQgwKey: " + Path(doc) + "\n<<EOD>>\n";
    }
    WriteFile("c/in/" + tag + ".blk", text);
    ASSERT_EQ(Submit(kReqBulkAdd, {"in/" + tag + ".blk"}, 0, 0, 1), 0);
    for (int i = 0, r; i < 200 && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
    }
  }
  // Adds docs in `parts` partitions of about equal size.
  void BuildParts(const std::vector<Doc>& docs, int parts) {
    for (int p = 0; p < parts; p++) Build(docs, docs.size() * p / parts, docs.size() * (p + 1) / parts);
  }
  // One evaluation of object over part, as bits or score bytes, within
  // candidates when given; the context as it ended in out.
  std::vector<uint8_t> EvalOver(Part* part, AccessObject* object, int kind,
                                const uint8_t* candidates = nullptr, EvalContext* out = nullptr) {
    PartReader* reader = nullptr;
    EXPECT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
    std::vector<uint8_t> vector(kind == kEvalBits ? (part->count + 7) / 8 : part->count, 0xEE);
    EvalContext ctx{};
    ctx.reader = reader;
    ctx.vector = vector.data();
    ctx.kind = kind;
    ctx.candidates = candidates;
    EXPECT_GE(EvalNode(gsv, 0, object, &ctx), 0);
    if (out != nullptr) *out = ctx;
    PartReaderFree(gsv, reader, 0);
    return vector;
  }
  // Builds all of docs as the collection's one partition and opens it; null
  // (with a failure) when that did not come about.
  Part* BuildOnePartition(const std::vector<Doc>& docs) {
    Build(docs, 0, docs.size());
    if (HasFatalFailure() || Partitions() != 1) {
      ADD_FAILURE() << "not one partition";
      return nullptr;
    }
    PddEntry* e = PddEntries(c);
    EXPECT_EQ(PddEntryOpen(c, e), 0);
    EXPECT_NE(e->part, nullptr);
    return e->part;
  }
  int Partitions() {
    EXPECT_EQ(PddRefresh(c), 0);
    int n = 0;
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) n++;
    return n;
  }

  TpcNodeId Node(OpCode op, const char* word = nullptr) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, word, op), 0);
    return n;
  }
  void Link(TpcNodeId parent, TpcNodeId child, int not_flag = 0) {
    TpcLinkId l = 0;
    TpcLinkWeightRecord w{static_cast<uint8_t>(not_flag), 127, 0};
    ASSERT_EQ(TpcLinkAdd(gsv, &l, parent, child, -1, &w), 0);
  }
  TpcNodeId Compile(const Q& q) {
    switch (q.kind) {
      case Q::kWord:
        return Node(kOpRowWord, kVocabulary[q.word]);
      case Q::kWild:
        return Node(kOpRowWildcard, (q.prefix + "*").c_str());
      case Q::kField: {
        TpcNodeId n = 0;
        EXPECT_EQ(TpcRelNodeNew(gsv, kb, &n, nullptr, "SrkQgwKey", kOpCmpEnds, q.prefix.c_str()), 0);
        return n;
      }
      default:
        break;
    }
    static const OpCode kOps[] = {
        0, 0, kOpRowAnd, kOpRowOr, kOpRowAnd, kOpRowPhrase, kOpRowNear, kOpRowSentence, kOpRowParagraph};
    const TpcNodeId n = Node(kOps[q.kind]);
    if (q.kind == Q::kNear) {
      EXPECT_EQ(TpcNodeSet(gsv, n, 2, q.distance), 0);
    }
    Link(n, Compile(q.kids[0]));
    Link(n, Compile(q.kids[1]), q.kind == Q::kAndNot ? 1 : 0);
    return n;
  }

  // The document numbers a retrieval returns, read back through the rows'
  // keys.
  std::set<int> Run(TpcNodeId selection, TpcNodeId ranking = 0,
                    std::vector<std::pair<int, int>>* scored = nullptr, const RetSetup* base = nullptr) {
    RetSetup setup = base != nullptr ? *base : RetSetup{};
    setup.selection = selection;
    setup.ranking = ranking;
    Coll* colls[] = {c};
    setup.collections = colls;
    setup.collection_count = 1;
    Retrieval* r = nullptr;
    EXPECT_EQ(RetOptions(gsv, &r, nullptr, &setup), 0);
    if (r == nullptr) return {};
    struct Seen {
      RetrievalTest* test;
      std::set<int> docs;
      std::vector<std::pair<int, int>>* scored;
    } seen{this, {}, scored};
    RetEngSet(gsv, r, 10, reinterpret_cast<intptr_t>(&seen));
    RetEngSet(
        gsv, r, 9,
        reinterpret_cast<intptr_t>(+[](Gsv* g, intptr_t value, Retrieval*, Part* part, const uint16_t* rows,
                                       const uint8_t* scores, int32_t count) -> int {
          auto* s = reinterpret_cast<Seen*>(value);
          if (part == nullptr) return 0;
          const int f = SdbFieldFind(g, part->docs, "SrkQgwKey");
          for (int32_t i = 0; i < count; i++) {
            char key[512] = "";
            SdbFieldToText(g, part->docs, f, rows[i], key, sizeof key, 0);
            const std::string k = key;
            const size_t at = k.rfind("/d");
            const int doc = at == std::string::npos ? -1 : std::atoi(k.c_str() + at + 2);
            s->docs.insert(doc);
            if (s->scored != nullptr) s->scored->emplace_back(doc, scores[i]);
          }
          return 0;
        }));
    EXPECT_EQ(RetEngRun(gsv, r), 0);
    RetEngFree(gsv, r);
    return seen.docs;
  }

  Kb* kb = nullptr;
};

class RetrievalLayoutTest : public RetrievalTest, public ::testing::WithParamInterface<int> {};

// 1,000 generated queries (words, wildcards, field tests, combiners and
// proximity) over the same 4,000 documents (RETRIEVAL_TEST_DOCS others),
// split into 1, 3 and 17 partitions, equal the brute-force answers.
TEST_P(RetrievalLayoutTest, GeneratedQueriesEqualTheReference) {
  const int parts = GetParam();
  const char* n = std::getenv("RETRIEVAL_TEST_DOCS");
  const std::vector<Doc> docs = Corpus(7, n != nullptr ? std::max(100, std::atoi(n)) : 4000);
  BuildParts(docs, parts);
  ASSERT_GE(Partitions(), parts);  // a large add may fill more than one
  std::mt19937 rng(11);
  for (int i = 0; i < 1000; i++) {
    const Q q = Generate(rng, 2);
    const std::set<int> expected = Reference(docs, q);
    EXPECT_EQ(Run(Compile(q)), expected) << Show(q);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RetrievalLayoutTest, ::testing::Values(1, 3, 17));

// Proximity of words that each occur in a few documents only, among
// documents made mostly of one other word: the walk visits only the
// documents every word occurs in, and the answers stay the brute-force ones.
TEST_F(RetrievalTest, ProximityOfRareWordsEqualsTheReference) {
  constexpr int kParts = 3;
  std::mt19937 rng(41);
  std::vector<Doc> docs(3000);
  for (Doc& d : docs) {
    const int len = 20 + static_cast<int>(rng() % 40);
    for (int w = 0; w < len; w++) d.push_back(rng() % 25 == 0 ? static_cast<int>(rng() % 6) : kWords - 1);
  }
  BuildParts(docs, kParts);
  ASSERT_GE(Partitions(), kParts);
  auto word = [](int w) {
    Q q;
    q.word = w;
    return q;
  };
  for (const Q::Kind kind : {Q::kPhrase, Q::kNear, Q::kSentence, Q::kParagraph}) {
    for (int a = 0; a < 6; a++) {
      for (int b = 0; b < 6; b++) {
        Q q;
        q.kind = kind;
        q.distance = 2;
        q.kids = {word(a), word(b)};
        EXPECT_EQ(Run(Compile(q)), Reference(docs, q)) << Show(q);
      }
    }
  }
}

// Searches over partitions whose word indexes are not open and whose files
// are out of memory: the walk asks for their lookups' and lists' reads
// ahead, in rounds that stop at every read not in memory, and the answers
// stay the brute-force ones.
TEST_F(RetrievalTest, SearchesOverPartitionsOutOfMemoryEqualTheReference) {
  const std::vector<Doc> docs = Corpus(19, 12000);
  constexpr int kParts = 3;
  BuildParts(docs, kParts);
  ASSERT_GE(Partitions(), kParts);
  std::mt19937 rng(23);
  for (int i = 0; i < 40; i++) {
    const Q q = Generate(rng, 2);
    const std::set<int> expected = Reference(docs, q);
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
      if (e->part != nullptr) PartTablesClose(gsv, e->part);
    }
    DropFolderFromCache(Path("c/parts"));
    EXPECT_EQ(Run(Compile(q)), expected) << Show(q);
  }
}

// Once searches have read a partition's lists, what the look-ahead asks the
// processor for is where each list lies in the mapping of its file, and the
// searches' own reads of the lists come from there: the bytes are the lists
// as stored (all of them read in one read of the file), and stay so after
// the pool has closed the files, which takes their mappings away.
TEST_F(RetrievalTest, ListViewsShowTheListsAsStored) {
  const std::vector<Doc> docs = Corpus(29, 8000);
  BuildParts(docs, 1);
  ASSERT_GE(Partitions(), 1);
  for (int w = 0; w < kWords; w++) {
    const TpcNodeId word = Node(kOpRowWord, kVocabulary[w]);
    for (int times = 0; times < 4; times++) Run(word);
  }
  int shown = 0;
  int32_t all = 0;
  std::vector<std::function<void()>> checks;  // each partition's, after the files are closed
  for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
    Part* part = e->part;
    ASSERT_NE(part, nullptr);
    ASSERT_NE(part->words, nullptr);
    FwIndex idx{};
    ASSERT_EQ(FwIndexOpen(gsv, &idx, part->words, part, 0), 0);
    const int32_t rows = SdbNumRecords(gsv, part->words, idx.list_field);
    auto stored = std::make_shared<std::vector<std::string>>();
    ASSERT_EQ(SdbFieldReadAllValues(gsv, part->words, idx.list_field, stored.get()), 0);
    ASSERT_EQ(stored->size(), static_cast<size_t>(rows));
    all += rows;
    const int field = idx.list_field;
    SdbTable* table = part->words;
    auto reads_as_stored = [this, stored, field, table](int32_t row) {
      const std::string& want = (*stored)[static_cast<size_t>(row)];
      const auto size = static_cast<int32_t>(want.size());
      ASSERT_EQ(SdbFieldSize(gsv, table, field, row), size) << row;
      std::string read(want.size(), '\0');
      ASSERT_EQ(SdbFieldRead(gsv, table, field, row, read.data(), size), 0) << row;
      ASSERT_EQ(read, want) << row;
    };
    for (int32_t row = 0; row < rows; row++) {
      int32_t size = 0;
      const uint8_t* view = SdbValueView(gsv, part->words, idx.list_field, row, &size);
      if (view == nullptr) continue;
      shown++;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(view), static_cast<size_t>(size)),
                (*stored)[static_cast<size_t>(row)])
          << row;
      reads_as_stored(row);
      SdbRowValuesPrefetch(gsv, part->words, row, kFwListPrefetchBytes);
    }
    // Nothing for a row past the table, or a field without kept places.
    int32_t size = 7;
    EXPECT_EQ(SdbValueView(gsv, part->words, idx.list_field, rows + 5, &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(SdbValueView(gsv, part->words, -1, 0, &size), nullptr);
    SdbRowValuesPrefetch(gsv, part->words, rows + 5, kFwListPrefetchBytes);
    checks.push_back([reads_as_stored, rows] {
      for (int32_t row = 0; row < rows; row++) reads_as_stored(row);
    });
  }
  EXPECT_GT(shown, all / 2) << shown << " of " << all;
  while (PfCloseOne(gsv) == 0) {
  }
  for (const auto& check : checks) check();
}

// A partition of the built collection with a reader over it (no search).
class EvalTest : public RetrievalTest {
 protected:
  void SetUp() override {
    RetrievalTest::SetUp();
    docs = {{0, 1, 2}, {1, 1, 1, 1}, {3}, {0, 0, 4}, {5, 0}};
    part = BuildOnePartition(docs);
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->count, docs.size());
  }
  std::vector<uint8_t> Eval(TpcNodeId node, int kind, EvalContext* out = nullptr) {
    AccessObject* object = nullptr;
    EXPECT_EQ(AccessNew(gsv, &object, node, nullptr), 0);
    std::vector<uint8_t> vector = EvalOver(part, object, kind, nullptr, out);
    AccessFree(gsv, object);
    return vector;
  }
  std::vector<Doc> docs;
  Part* part = nullptr;
};

// A word absent from the partition gives all zeros; an And over it ends
// after narrowing, before its program runs.
TEST_F(EvalTest, AbsentLeafGivesZerosAndEndsAnAndEarly) {
  EXPECT_EQ(Eval(Node(kOpRowWord, "zulu"), kEvalBits), std::vector<uint8_t>{0});
  EXPECT_EQ(Eval(Node(kOpRowWord, "zulu"), kEvalBytes), std::vector<uint8_t>(5, 0));
  const TpcNodeId both = Node(kOpRowAnd);
  Link(both, Node(kOpRowWord, "banana"));
  Link(both, Node(kOpRowWord, "zulu"));
  EvalContext ctx{};
  EXPECT_EQ(Eval(both, kEvalBytes, &ctx), std::vector<uint8_t>(5, 0));
  EXPECT_EQ(ctx.done, 1);
  // banana alone: documents 0 and 1, scored against their lengths.
  const std::vector<uint8_t> scores = Eval(Node(kOpRowWord, "banana"), kEvalBytes);
  EXPECT_EQ(scores[0], ScoreScale(1, 4));
  EXPECT_EQ(scores[1], ScoreScale(4, 5));
  EXPECT_EQ(scores[2] | scores[3] | scores[4], 0);
  EXPECT_EQ(Eval(Node(kOpRowWord, "banana"), kEvalBits), std::vector<uint8_t>{0x03});
}

// Proximity visits only the documents its words share and reads positions
// there alone: longer phrases, a missing word, and a word next to
// itself (the occurrence after a document's last one belongs to the next).
TEST_F(EvalTest, ProximityOverSharedDocuments) {
  auto words = [&](OpCode op, std::initializer_list<TpcNodeId> kids) {
    const TpcNodeId n = Node(op);
    for (TpcNodeId k : kids) Link(n, k);
    return n;
  };
  auto w = [&](const char* word) { return Node(kOpRowWord, word); };
  const struct {
    const char* name;
    TpcNodeId node;
    uint8_t bits;
  } cases[] = {
      {"apple banana cherry", words(kOpRowPhrase, {w("apple"), w("banana"), w("cherry")}), 0x01},
      {"apple apple", words(kOpRowPhrase, {w("apple"), w("apple")}), 0x08},
      {"banana banana", words(kOpRowPhrase, {w("banana"), w("banana")}), 0x02},
      {"banana near cherry", words(kOpRowNear, {w("cherry"), w("banana")}), 0x01},
      {"apple zulu", words(kOpRowPhrase, {w("apple"), w("zulu")}), 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(c.node, kEvalBits), std::vector<uint8_t>{c.bits}) << c.name;
  }
}

// A field test reads the document table's field; under an And it narrows
// the word's documents.
TEST_F(EvalTest, FieldTestsSelectRowsByTheirValues) {
  auto field = [&](int doc) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcRelNodeNew(gsv, kb, &n, nullptr, "SrkQgwKey", kOpCmpEqual,
                            Path("c/in/d" + std::to_string(doc) + ".txt").c_str()),
              0);
    return n;
  };
  EXPECT_EQ(Eval(field(3), kEvalBits), std::vector<uint8_t>{0x08});
  EXPECT_EQ(Eval(field(3), kEvalBytes), (std::vector<uint8_t>{0, 0, 0, 100, 0}));
  const TpcNodeId both = Node(kOpRowAnd);
  Link(both, Node(kOpRowWord, "apple"));  // documents 0, 3 and 4
  Link(both, field(4));
  EXPECT_EQ(Eval(both, kEvalBits), std::vector<uint8_t>{0x10});
  const TpcNodeId missing = Node(kOpRowAnd);
  Link(missing, Node(kOpRowWord, "apple"));
  TpcNodeId none = 0;
  ASSERT_EQ(TpcRelNodeNew(gsv, kb, &none, nullptr, "NOSUCHFIELD", kOpCmpEqual, "x"), 0);
  Link(missing, none);
  EXPECT_EQ(Eval(missing, kEvalBits), std::vector<uint8_t>{0});
}

// Readers: the restriction set of a partial range, none for the whole
// partition, only the result set without queries; a missing system topic
// index is status 1.
TEST_F(EvalTest, ReadersAllocateWhatTheRangeAndQueriesNeed) {
  Part fake{};
  fake.count = 20;
  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, &fake, 8, 8), 0);
  ASSERT_NE(reader->restriction, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(reader->restriction, reader->restriction + 3),
            (std::vector<uint8_t>{0, 0xFF, 0}));
  PartReaderFree(gsv, reader, 0);
  PartSearchEngine engine{};
  ASSERT_EQ(PartReaderNew(gsv, &reader, &engine, &fake, 0, 0), 0);
  EXPECT_EQ(reader->restriction, nullptr);
  EXPECT_EQ(reader->result, nullptr);  // no restriction query, mode 0
  EXPECT_EQ(reader->scores, nullptr);
  PartReaderFree(gsv, reader, 0);
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, &fake, 0, 20), 0);
  EXPECT_EQ(reader->restriction, nullptr);
  EXPECT_NE(reader->result, nullptr);
  EXPECT_EQ(reader->scores, nullptr);
  PartReaderFree(gsv, reader, 0);

  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  void* cursor = nullptr;
  EXPECT_EQ(PartValidate(gsv, reader, kValidateSystemTopics, &cursor), 1);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(PartValidate(gsv, reader, kValidateWords, &cursor), 0);
  EXPECT_NE(cursor, nullptr);
  PartReaderFree(gsv, reader, 0);
}

TEST_F(EvalTest, DocumentLengthsDefaultTo2000WithoutNumwords) {
  Part fake{};
  fake.count = 3;
  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, &fake, 0, 0), 0);
  ASSERT_EQ(EvalDocLengths(gsv, reader), 0);
  EXPECT_EQ(std::vector<uint16_t>(reader->doc_lengths, reader->doc_lengths + 3),
            (std::vector<uint16_t>{2000, 2000, 2000}));
  PartReaderFree(gsv, reader, 0);
  // The built partition counts its documents' words.
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  void* words = nullptr;
  ASSERT_EQ(PartValidate(gsv, reader, kValidateWords, &words), 0);
  ASSERT_EQ(EvalDocLengths(gsv, reader), 0);
  EXPECT_EQ(reader->doc_lengths[1], 5);  // four words and the end of the text
  // Every row as the field holds it, one row at a time.
  SdbTable* table = part->words;
  const int f = SdbFieldFind(gsv, table, "NUMWORDS");
  ASSERT_GE(f, 0);
  for (uint16_t r = 0; r < part->count; r++) {
    int32_t v = 0;
    ASSERT_EQ(SdbFieldReadInt(gsv, table, f, r, &v), 0);
    EXPECT_EQ(reader->doc_lengths[r], v) << r;
  }
  PartReaderFree(gsv, reader, 0);
  // Counts rewritten while the partition stays open are read anew; values
  // past 16 bits are cut to 0xFFFF.
  const int width = SdbFieldWidth(gsv, table, f);
  const int32_t big = width >= 3 ? 70000 : 0x7F;
  ASSERT_EQ(SdbFieldWriteInt(gsv, table, f, 0, big), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, table, f, 4, 9), 0);
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, part, 0, 0), 0);
  ASSERT_EQ(EvalDocLengths(gsv, reader), 0);
  EXPECT_EQ(reader->doc_lengths[0], std::min(big, 0xFFFF));
  EXPECT_EQ(reader->doc_lengths[4], 9);
  EXPECT_EQ(reader->doc_lengths[1], 5);
  PartReaderFree(gsv, reader, 0);
}

// Threshold 0 takes every document of value 1 or more; 40 documents by
// relevance (the counting order) keep equal ones in document order.
TEST_F(EvalTest, ResultListsKeepDocumentOrderAmongEquals) {
  Part fake{};
  fake.count = 40;
  PartReader* reader = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &reader, nullptr, &fake, 0, 0), 0);
  std::vector<uint8_t> values(40);
  for (int d = 0; d < 40; d++) values[d] = static_cast<uint8_t>(d % 3 == 0 ? 0 : d % 2 == 0 ? 50 : 90);
  ResultListRequest request{};
  request.values = values.data();
  request.kind = kEvalBytes;
  request.descending = 1;
  ASSERT_EQ(ResultListBuild(gsv, &request, reader), 0);
  std::vector<uint16_t> rows(request.rows, request.rows + request.count);
  std::vector<uint16_t> expected;
  for (int pass : {90, 50}) {
    for (int d = 0; d < 40; d++) {
      if (values[d] == pass) expected.push_back(static_cast<uint16_t>(d));
    }
  }
  EXPECT_EQ(rows, expected);
  ResultListFree(gsv, &request);
  // Under 32 documents the comparison order gives the same.
  Part small{};
  small.count = 6;
  PartReader* r6 = nullptr;
  ASSERT_EQ(PartReaderNew(gsv, &r6, nullptr, &small, 0, 0), 0);
  const uint8_t six[] = {1, 0, 7, 1, 7, 2};
  request = ResultListRequest{};
  request.values = six;
  request.kind = kEvalBytes;
  request.descending = 1;
  ASSERT_EQ(ResultListBuild(gsv, &request, r6), 0);
  EXPECT_EQ(std::vector<uint16_t>(request.rows, request.rows + request.count),
            (std::vector<uint16_t>{2, 4, 5, 0, 3}));
  ResultListFree(gsv, &request);
  PartReaderFree(gsv, r6, 0);
  PartReaderFree(gsv, reader, 0);
}

// A combiner's match set is the set of documents its scores leave nonzero:
// generated combiners of every kind over words, wildcards, phrases and field
// tests, scored or not, with weighted and Not links (small weights take
// scores to 0 or leave the leaves' ranges undecided), each evaluated as bits
// and as scores over one partition, with and without candidates.
TEST_F(RetrievalTest, CombinerMatchesAreItsNonzeroScores) {
  const std::vector<Doc> docs = Corpus(3, 700);
  Part* part = BuildOnePartition(docs);
  ASSERT_NE(part, nullptr);
  const uint32_t count = part->count;
  std::mt19937 rng(23);
  const OpCode combiners[] = {kOpRowAnd, kOpRowOr, kOpRowAccrue, 7, 45, 46, 47, 48};
  const uint8_t weights[] = {127, 127, 100, 60, 5, 1, 0};
  std::function<TpcNodeId(int)> make = [&](int depth) -> TpcNodeId {
    if (depth == 0 || rng() % 4 == 0) {
      switch (rng() % 6) {
        case 0:
          return Compile(Generate(rng, 0));  // a word, a wildcard or a field test
        case 1: {
          // A phrase, scored by its count with Many.
          const TpcNodeId phrase = Node(kOpRowPhrase | (rng() % 2 != 0 ? kOpMany : 0));
          Link(phrase, Compile(Leaf(rng)));
          Link(phrase, Compile(Leaf(rng)));
          return phrase;
        }
        // A word, scored by its count with Many (as parsed queries give).
        default:
          return Node(kOpRowWord | (rng() % 4 != 0 ? kOpMany : 0), kVocabulary[rng() % kWords]);
      }
    }
    const TpcNodeId n = Node(combiners[rng() % std::size(combiners)]);
    const int children = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < children; i++) {
      TpcLinkId l = 0;
      TpcLinkWeightRecord w{static_cast<uint8_t>(rng() % 5 == 0 ? 1 : 0), weights[rng() % std::size(weights)],
                            0};
      EXPECT_EQ(TpcLinkAdd(gsv, &l, n, make(depth - 1), -1, &w), 0);
    }
    return n;
  };
  std::vector<uint8_t> candidates((count + 7) / 8);
  int matched = 0;
  for (int q = 0; q < 400; q++) {
    const TpcNodeId node = make(1 + static_cast<int>(rng() % 2));
    AccessObject* object = nullptr;
    ASSERT_EQ(AccessNew(gsv, &object, node, nullptr), 0) << q;
    // Leaves without a stamp never look for a cached result.
    if (const auto* program = static_cast<const CombProgram*>(object->data);
        program != nullptr && AccessOpClass(gsv, object->op) == kOpClassCombiner && q % 2 == 0) {
      for (int32_t i = 0; i < program->nary_count; i++) program->nary[i]->stamp = 0;
    }
    const bool narrowed = q % 3 == 2;
    for (uint8_t& b : candidates) b = static_cast<uint8_t>(rng());
    auto eval = [&](int kind) {
      SCOPED_TRACE(q);
      return EvalOver(part, object, kind, narrowed ? candidates.data() : nullptr);
    };
    const std::vector<uint8_t> bits = eval(kEvalBits);
    const std::vector<uint8_t> scores = eval(kEvalBytes);
    AccessFree(gsv, object);
    for (uint32_t d = 0; d < count; d++) {
      const bool bit = (bits[d >> 3] >> (d & 7)) & 1;
      ASSERT_EQ(bit, scores[d] != 0) << "query " << q << " document " << d;
      matched += bit;
    }
  }
  EXPECT_GT(matched, 0);
}

// Word leaves and combiners over them give, within any candidates, what
// they give without candidates, and an And's matches are the brute-force
// ones, whether the candidates are dense or a few documents far apart (where
// long lists are read at the candidates alone), and whichever of an And's
// groups has the longer lists.
TEST_F(RetrievalTest, CandidatesKeepTheValuesOfTheWholeEvaluation) {
  // "apple" and "banana" in nearly every document, a few times in long
  // ones (so that their counts tell in their scores); "kilo", "lima" and
  // "oscar" in few.
  std::mt19937 rng(5);
  std::vector<Doc> docs;
  for (int i = 0; i < 2000; i++) {
    Doc d;
    const int len = 40 + static_cast<int>(rng() % 300);
    for (int w = 0; w < len; w++) {
      const unsigned pick = rng() % 1000;
      d.push_back(pick < 20     ? 0
                  : pick < 30   ? 1
                  : pick == 999 ? 9 + static_cast<int>(rng() % 3)
                                : 2 + static_cast<int>(rng() % 7));
    }
    docs.push_back(d);
  }
  Part* part = BuildOnePartition(docs);
  ASSERT_NE(part, nullptr);
  const uint32_t count = part->count;
  ASSERT_EQ(count, docs.size());

  auto word = [&](int w, OpCode flags = 0) { return Node(kOpRowWord | flags, kVocabulary[w]); };
  auto join = [&](OpCode op, std::initializer_list<TpcNodeId> kids) {
    const TpcNodeId n = Node(op);
    for (TpcNodeId k : kids) Link(n, k);
    return n;
  };
  struct Case {
    const char* name;
    TpcNodeId node;
    Q reference;  // its matches
  };
  auto leaf = [](int w) {
    Q q;
    q.word = w;
    return q;
  };
  auto both = [](Q::Kind kind, Q a, Q b) {
    Q q;
    q.kind = kind;
    q.kids = {std::move(a), std::move(b)};
    return q;
  };
  Q chess_wild;
  chess_wild.kind = Q::kWild;
  chess_wild.prefix = "ch";
  const Case cases[] = {
      {"apple", word(0), leaf(0)},
      {"apple counted", word(0, kOpMany), leaf(0)},
      {"ch*", Node(kOpRowWildcard, "ch*"), chess_wild},
      {"kilo", word(9), leaf(9)},
      {"And(apple, Or(kilo, lima))", join(kOpRowAnd, {word(0), join(kOpRowOr, {word(9), word(10)})}),
       both(Q::kAnd, leaf(0), both(Q::kOr, leaf(9), leaf(10)))},
      {"And(Or(kilo, oscar), banana counted)",
       join(kOpRowAnd, {join(kOpRowOr, {word(9), word(11)}), word(1, kOpMany)}),
       both(Q::kAnd, both(Q::kOr, leaf(9), leaf(11)), leaf(1))},
      {"And(apple, banana, lima)", join(kOpRowAnd, {word(0), word(1), word(10)}),
       both(Q::kAnd, both(Q::kAnd, leaf(0), leaf(1)), leaf(10))},
      {"And(Or(apple, banana), ch*)",
       join(kOpRowAnd, {join(kOpRowOr, {word(0), word(1)}), Node(kOpRowWildcard, "ch*")}),
       both(Q::kAnd, both(Q::kOr, leaf(0), leaf(1)), chess_wild)},
  };
  // Candidate sets: every other document, one in 16, one in 200, the first
  // and the last alone.
  std::vector<std::vector<uint8_t>> candidate_sets;
  for (uint32_t every : {2u, 16u, 200u}) {
    std::vector<uint8_t> set((count + 7) / 8, 0);
    for (uint32_t d = rng() % every; d < count; d += 1 + rng() % (2 * every - 1))
      set[d >> 3] |= 1u << (d & 7);
    candidate_sets.push_back(set);
  }
  for (uint32_t d : {0u, count - 1}) {
    std::vector<uint8_t> set((count + 7) / 8, 0);
    set[d >> 3] |= 1u << (d & 7);
    candidate_sets.push_back(set);
  }
  auto in = [](const std::vector<uint8_t>& set, uint32_t d) { return ((set[d >> 3] >> (d & 7)) & 1) != 0; };
  for (const Case& test : cases) {
    AccessObject* object = nullptr;
    ASSERT_EQ(AccessNew(gsv, &object, test.node, nullptr), 0) << test.name;
    auto eval = [&](int kind, const uint8_t* candidates) {
      SCOPED_TRACE(test.name);
      return EvalOver(part, object, kind, candidates);
    };
    const std::vector<uint8_t> all_bits = eval(kEvalBits, nullptr);
    const std::vector<uint8_t> all_scores = eval(kEvalBytes, nullptr);
    for (uint32_t d = 0; d < count; d++) {
      ASSERT_EQ(in(all_bits, d), Matches(docs[d], test.reference, static_cast<int>(d)))
          << test.name << " " << d;
      ASSERT_EQ(in(all_bits, d), all_scores[d] != 0) << test.name << " " << d;
    }
    for (size_t k = 0; k < candidate_sets.size(); k++) {
      const std::vector<uint8_t>& set = candidate_sets[k];
      const std::vector<uint8_t> bits = eval(kEvalBits, set.data());
      const std::vector<uint8_t> scores = eval(kEvalBytes, set.data());
      for (uint32_t d = 0; d < count; d++) {
        ASSERT_EQ(in(bits, d), in(set, d) && in(all_bits, d))
            << test.name << " set " << k << " document " << d;
        ASSERT_EQ(scores[d], in(set, d) ? all_scores[d] : 0)
            << test.name << " set " << k << " document " << d;
      }
    }
    AccessFree(gsv, object);
  }
}

TEST(ScoreFixed, PercentsConvertThroughTheTables) {
  const std::pair<int, uint16_t> cases[] = {
      {0, 0}, {5, 1638}, {37, 12124}, {99, 29491 + 2949}, {100, 0x8000}, {0x80 | 100, 0x8000}, {127, 0x8000}};
  for (const auto& [percent, fixed] : cases) EXPECT_EQ(ScoreToFixed(percent), fixed) << percent;
  EXPECT_EQ(FixedToScore(0x8000), 100);
  EXPECT_EQ(FixedToScore(0xFFFF), 100);
  EXPECT_EQ(FixedToScore(326), 0);
  EXPECT_EQ(FixedToScore(327 * 42), 42);
}

TEST_F(RetrievalTest, QueryTextsOfTermLists) {
  const std::string accrue = OpName(gsv, kOpRowAccrue, 0);
  const std::string conj = OpName(gsv, kOpRowAnd, 0);
  const std::string neg = OpName(gsv, kOpRowNot, 0);
  auto build = [&](std::vector<RetTerm> terms) {
    RetTermList list{sizeof(RetTermList), kRetVersion, 2,      static_cast<uint16_t>(terms.size()),
                     terms.data(),        0,           nullptr};
    RetQueryText* text = nullptr;
    EXPECT_EQ(RetQueryBuild(gsv, nullptr, &list, &text), 0);
    std::string out = text != nullptr ? text->text : "(null)";
    RetQueryFree(gsv, text);
    return out;
  };
  EXPECT_EQ(build({{"a", nullptr, 100}, {"b", nullptr, 50}}), accrue + "([1.0]a, [.50]b)");
  EXPECT_EQ(build({{"  a", nullptr, -1}}), "a");
  EXPECT_EQ(build({{" ", nullptr, -1}, {"", nullptr, 40}}), "");
  EXPECT_EQ(build({{"a", nullptr, -1}, {"b", nullptr, -2}, {"c", nullptr, 5}}),
            accrue + "([.10](" + conj + "(a, " + neg + " b)), [1.0]" + conj + "((" + conj + "(a, " + neg +
                " b)), ([.05]c)))");
  RetTermList empty{sizeof(RetTermList), kRetVersion, 2, 0, nullptr, 0, nullptr};
  RetQueryText* text = nullptr;
  EXPECT_EQ(RetQueryBuild(gsv, nullptr, &empty, &text), -14);
  EXPECT_EQ(text, nullptr);
  // The thesaurus rendering's prefixes.
  for (const auto& [weight, negated, expected] : std::vector<std::tuple<int, int, std::string>>{
           {100, 0, "w"}, {127, 0, "w"}, {5, 0, "[.05] w"}, {100, 1, neg + " w"}, {5, 1, neg + " [.05] w"}}) {
    char* piece = RetWeightPrefix(gsv, "w", weight, negated);
    EXPECT_EQ(std::string(piece), expected) << weight << " " << negated;
    HEAP_freeif(gsv, piece);
  }
}

// The handle sequence wraps from 0xFFFF to 1, never 0; an empty query runs
// over every document.
TEST_F(RetrievalTest, HandlesWrapAndAnEmptyQueryTakesEveryDocument) {
  RetSetup setup{};
  uint32_t last = 0;
  for (int i = 0; i < 0x10001; i++) {
    Retrieval* r = nullptr;
    ASSERT_EQ(RetOptions(gsv, &r, nullptr, &setup), 0);
    last = r->handle;
    if (i == 0xFFFE) {
      EXPECT_EQ(last >> 16, 0xFFFFu);
    }
    RetEngFree(gsv, r);
  }
  EXPECT_EQ(last >> 16, 2u);  // 0xFFFF, then 1, then 2

  const std::vector<Doc> docs = Corpus(3, 30);
  Build(docs, 0, docs.size());
  std::set<int> all;
  for (int i = 0; i < 30; i++) all.insert(i);
  EXPECT_EQ(Run(0), all);
}

// A row callback's answer: a positive one stops the walk after that
// partition and the retrieval succeeds; a negative one (rows it could not
// take) fails the retrieval rather than end it as if they had not matched.
TEST_F(RetrievalTest, RowCallbacksStopOrFailTheWalk) {
  const std::vector<Doc> docs = Corpus(3, 30);
  BuildParts(docs, 3);
  const struct {
    int answer;
    int status;
    int batches;
  } cases[] = {{0, 0, 3}, {1, 0, 1}, {-2, -2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    RetSetup setup{};
    Coll* colls[] = {this->c};
    setup.collections = colls;
    setup.collection_count = 1;
    Retrieval* r = nullptr;
    ASSERT_EQ(RetOptions(gsv, &r, nullptr, &setup), 0);
    struct Seen {
      int answer;
      int batches;
    } seen{c.answer, 0};
    RetEngSet(gsv, r, 10, reinterpret_cast<intptr_t>(&seen));
    RetEngSet(gsv, r, 9,
              reinterpret_cast<intptr_t>(+[](Gsv*, intptr_t value, Retrieval*, Part* part, const uint16_t*,
                                             const uint8_t*, int32_t) -> int {
                auto* s = reinterpret_cast<Seen*>(value);
                if (part == nullptr) return 0;
                s->batches++;
                return s->answer;
              }));
    EXPECT_EQ(RetEngRun(gsv, r), c.status);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(seen.batches, c.batches);
    RetEngFree(gsv, r);
  }
}

// Named sets narrow a retrieval: a restriction set of stored document ids
// (and its number map: a partition outside it is only counted), the
// task's "$SECURITY" set and a session security set made from queries;
// beside a query they are joined under one unnamed set.
TEST_F(RetrievalTest, NamedSetsNarrowTheResult) {
  const std::vector<Doc> docs = Corpus(5, 40);
  Part* part = BuildOnePartition(docs);
  ASSERT_NE(part, nullptr);
  auto with = [&](int w) {
    std::set<int> out;
    for (size_t d = 0; d < docs.size(); d++) {
      if (HasWord(docs[d], w)) out.insert(static_cast<int>(d));
    }
    return out;
  };
  auto both = [](const std::set<int>& a, const std::set<int>& b) {
    std::set<int> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.begin()));
    return out;
  };
  // Rows follow the bulk file's order.
  char name[] = "$R";
  DlfdCreate block{};
  block.kind = 2;
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  for (int d : {2, 5, 7, 30}) ASSERT_EQ(KtabSet(gsv, DlfdFind(gsv, "$R", 1)->set, RetRowId(part, d), 1), 0);
  RetSetup restricted{};
  restricted.restriction_set = "$R";
  EXPECT_EQ(Run(0, 0, nullptr, &restricted), (std::set<int>{2, 5, 7, 30}));
  EXPECT_EQ(Run(Node(kOpRowWord, "apple"), 0, nullptr, &restricted), both({2, 5, 7, 30}, with(0)));
  RetSetup stored_query{};
  stored_query.query_set = "$R";
  stored_query.refine = 1;
  EXPECT_EQ(Run(0, 0, nullptr, &stored_query), (std::set<int>{2, 5, 7, 30}));
  char far[] = "$FAR";
  ASSERT_EQ(DlfdNew(gsv, far, &block), 0);
  ASSERT_EQ(KtabSet(gsv, DlfdFind(gsv, "$FAR", 1)->set, 0x7F000000u, 1), 0);
  restricted.restriction_set = "$FAR";
  EXPECT_EQ(Run(0, 0, nullptr, &restricted), std::set<int>{});

  // A session's security set alone (the refine flag keeps "$SECURITY" out).
  ASSERT_EQ(ENG_setsecurity(gsv, "$READERS", -1, Node(kOpRowWord, "banana")), 0);
  RetSetup session{};
  session.security_set = "$READERS";
  session.refine = 1;
  EXPECT_EQ(Run(0, 0, nullptr, &session), with(1));
  // The task's security set, alone and beside a query.
  ASSERT_EQ(ENG_setsecurity(gsv, nullptr, -1, Node(kOpRowWord, "cherry")), 0);
  EXPECT_NE(DlfdFind(gsv, kRetSecuritySet, 0), nullptr);
  EXPECT_EQ(Run(0), with(2));
  RetSetup plain{};
  plain.selection = Node(kOpRowWord, "delta");
  Retrieval* r = nullptr;
  ASSERT_EQ(RetOptions(gsv, &r, nullptr, &plain), 0);
  intptr_t result = 0, query = 0;
  ASSERT_EQ(RetEngNode(gsv, r, 7, &result), 0);
  ASSERT_EQ(RetEngNode(gsv, r, 6, &query), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(result)[0], '#');
  EXPECT_EQ(reinterpret_cast<const char*>(query)[0], '#');
  EXPECT_STRNE(reinterpret_cast<const char*>(result), reinterpret_cast<const char*>(query));
  // Task mode runs here and keeps the caller's reference.
  EXPECT_EQ(RetEngLookup(gsv, nullptr, r), 0);
  EXPECT_EQ(r->refs, 1);
  const std::string made = reinterpret_cast<const char*>(result);
  RetEngFree(gsv, r);
  EXPECT_EQ(DlfdFind(gsv, made.c_str(), 0), nullptr);  // released with the retrieval

  // A user value: a field test on "_SECURITY" in the default knowledge
  // base; user 0 makes the set current.
  KbSetClass(gsv, kKbUserClass, kb);
  ASSERT_EQ(ENG_setsecurity(gsv, "$U0", 0, 0), 0);
  EXPECT_STREQ(DlfdSetCurrent(gsv, nullptr), "$U0");
  EXPECT_EQ(ENG_setsecurity(gsv, nullptr, -1, 0), 0);  // references the current set
  EXPECT_EQ(DlfdFind(gsv, "$U0", 1)->refs, 3);
  EXPECT_EQ(ENG_setsecurity(gsv, "$U0", 5, 0), -2);  // the name is taken
}

// Trees in retrieval form are used as they are; a combiner under a
// proximity operator makes a copy in which it becomes All.
TEST_F(RetrievalTest, TreesAreBroughtIntoRetrievalForm) {
  const TpcNodeId in_form = Node(kOpRowAnd);
  const TpcNodeId phrase = Node(kOpRowPhrase);
  Link(in_form, phrase);
  Link(phrase, Node(kOpRowWord, "apple"));
  Link(phrase, Node(kOpRowWord, "banana"));
  uint32_t out = 1;
  ASSERT_EQ(RetTreeNormalize(gsv, kb, in_form, &out, 0), 0);
  EXPECT_EQ(out, 0u);

  const TpcNodeId outer = Node(kOpRowPhrase);
  const TpcNodeId inner = Node(kOpRowAnd);
  TpcLinkId unchecked = 0;
  const TpcLinkWeightRecord none{0, 127, 0};
  ASSERT_EQ(TpcLinkNew(gsv, &unchecked, outer, inner, -1, &none, 0), 0);  // as a stored tree may hold it
  Link(inner, Node(kOpRowWord, "apple"));
  Link(inner, Node(kOpRowWord, "banana"));
  Link(outer, Node(kOpRowWord, "cherry"));
  ASSERT_EQ(RetTreeNormalize(gsv, kb, outer, &out, 0), 0);
  ASSERT_NE(out, 0u);
  EXPECT_NE(out, outer);
  EXPECT_EQ(TpcNodeGet(gsv, out, kTpcOperator) & 0xFF, kOpRowPhrase);
  const auto first = static_cast<TpcLinkId>(TpcNodeGet(gsv, out, kTpcFirstChild));
  const auto copy = static_cast<TpcNodeId>(TpcNodeGet(gsv, first, kTpcLinkChild));
  EXPECT_EQ(TpcNodeGet(gsv, copy, kTpcOperator) & 0xFF, kOpRowAll);
  EXPECT_EQ(TpcNodeGet(gsv, inner, kTpcOperator) & 0xFF, kOpRowAnd);  // the original stays
  // Freeing the copy leaves the original whole: it is copied again alike.
  ASSERT_EQ(TpcNodeFree(gsv, out, 1), 0);
  ASSERT_EQ(RetTreeNormalize(gsv, kb, outer, &out, 0), 0);
  ASSERT_NE(out, 0u);
  int leaves = 0;
  for (auto l = static_cast<TpcLinkId>(TpcNodeGet(gsv, inner, kTpcFirstChild)); l != 0;
       l = static_cast<TpcLinkId>(TpcNodeGet(gsv, l, kTpcLinkNextChild))) {
    leaves += TpcNodeGet(gsv, static_cast<TpcNodeId>(TpcNodeGet(gsv, l, kTpcLinkChild)), kTpcOperator) ==
              kOpRowWord;
  }
  EXPECT_EQ(leaves, 2);
}

// A thesaurus expansion as query text: children in parentheses with their
// links' weight prefixes (none for 100 and 127, two digits below 100, the
// Not text for a negated link); a qualified node names its qualifier.
TEST_F(RetrievalTest, ThesaurusExpansionsAsText) {
  std::string texts[] = {"top", "a", "b", "c", "<Word>", "TITLE"};
  KbGraphNode nodes[4] = {};
  for (int i = 0; i < 4; i++) nodes[i].key = texts[i].data();
  nodes[3].op_text = texts[4].data();
  nodes[3].field = texts[5].data();
  KbGraphEdge edges[] = {{100, kKbGraphPlain, 1}, {5, kKbGraphPlain, 2}, {127, kKbGraphNot, 3}};
  int32_t children[] = {0, 1, 2};
  nodes[0].children = children;
  nodes[0].child_count = 3;
  KbGraph graph{};
  graph.nodes = nodes;
  graph.node_count = 4;
  graph.edges = edges;
  graph.edge_count = 3;
  char* text = RetThesText(gsv, &graph, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text),
            std::string("top(a, [.05] b, ") + OpName(gsv, kOpRowNot, 0) + " <Word> c `TITLE`)");
  HEAP_free(gsv, gsv->heap, text);
}

// A ranked list over a base list of kind 2 keeps every row when the
// preference says so; otherwise the search's limit holds.
TEST_F(RetrievalTest, UnlimitedPreferenceLiftsTheLimit) {
  RetSetup setup{};
  setup.limit = 10;
  setup.base_kind = 2;
  for (const auto& [pref, maximum] :
       std::vector<std::pair<const char*, int32_t>>{{nullptr, 10}, {"1", INT32_MAX}}) {
    if (pref != nullptr) {
      ASSERT_EQ(PREF_setstr(gsv, kRetUnlimitedPref, pref), 0);
    }
    Retrieval* r = nullptr;
    ResultList* list = nullptr;
    ASSERT_EQ(RetOptions(gsv, &r, &list, &setup), 0);
    EXPECT_EQ(list->maximum, maximum);
    list->ops->Free(gsv, list);
    RetEngFree(gsv, r);
  }
}

// Read lists hold whole names: reader1 is added beside reader12 and a
// session of reader1 reads only what lists reader1.
TEST_F(RetrievalTest, ReadListsHoldWholeNames) {
  SdbTable* t = nullptr;
  WriteFile("sec.dsc",
            "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: _READLIST rl\n"
            "  varwidth: _DISSEMINEE ds\n  varwidth: TITLE tt\n  varwidth: AB ab\n  varwidth: NOTE nt\n"
            "  fixwidth: TITLE_SZ 4 UNSIGNED-INTEGER\n }\n}\n$$\n");
  ASSERT_EQ(SdbCreate(gsv, &t, Path("sec").c_str(), 0, kSdbUpdate, Path("sec.dsc").c_str()), 0);
  const int f = SdbFieldFind(gsv, t, "_READLIST");
  auto text = [&](int field, int32_t row) {
    char out[512] = "";
    SdbFieldToText(gsv, t, field, row, out, sizeof out, 0);
    return std::string(out);
  };
  ASSERT_EQ(DocReadListAdd(gsv, t, 0, nullptr, "reader12"), 0);
  ASSERT_EQ(DocReadListAdd(gsv, t, 0, nullptr, "reader1"), 0);
  ASSERT_EQ(DocReadListAdd(gsv, t, 0, nullptr, "reader1"), 0);  // once only
  EXPECT_EQ(text(f, 0), "reader12 reader1");
  EXPECT_FALSE(ReadListHas("reader12", "reader1"));
  EXPECT_TRUE(ReadListHas("reader12 reader1", "reader1"));
  EXPECT_FALSE(ReadListHas("xreader1", "reader1"));
  EXPECT_TRUE(ReadListHas("a,reader1", "reader1"));

  const int d = SdbFieldFind(gsv, t, "_DISSEMINEE");
  ASSERT_EQ(DocDisseminate(gsv, t, 0, "ann", "news", "x, y z"), 0);
  ASSERT_EQ(DocDisseminate(gsv, t, 0, "bob", nullptr, nullptr), 0);
  EXPECT_EQ(text(d, 0), "<ann<+news+>x>y>z>\n <bob<\n");
  const std::string huge(kDissMax, 'q');
  EXPECT_EQ(DocDisseminate(gsv, t, 0, "ann", huge.c_str(), nullptr), -2);
  EXPECT_EQ(text(d, 0), "<ann<+news+>x>y>z>\n <bob<\n");

  // Visible fields: those with a value, without '_' first or third from
  // the end, last first; the label leads when asked.
  ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "TITLE"), 0, "t", 2), 0);
  ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "AB"), 0, "a", 2), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "TITLE_SZ"), 0, 2), 0);
  char** names = nullptr;
  int count = 0;
  ASSERT_EQ(DocFieldNames(gsv, t, 0, 1, &names, &count), 0);
  EXPECT_EQ(std::vector<std::string>(names, names + count),
            (std::vector<std::string>{RetLabel(gsv, 1), "AB", "TITLE"}));
  DocFieldNamesFree(gsv, names, count);
  SdbClose(gsv, t);
}

}  // namespace
