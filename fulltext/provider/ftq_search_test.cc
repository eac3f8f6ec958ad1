// Searching databases indexed by the provider, through the provider's slots
// as the core calls them: result tables, limits, restriction, refinement
// and the search of a note-id table without an index.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/provider/ftq_search_internal.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

using Hits = std::vector<std::pair<CairnNoteId, int>>;

uint32_t U32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A database-index result table read back: the hits and the raw layout.
struct Table {
  uint32_t count = 0;
  uint16_t flags = 0;
  uint32_t size = 0;
  Hits hits;
  std::vector<uint8_t> bytes;
};
Table ReadTable(CairnMemHandle h) {
  Table t;
  t.size = CairnMemSize(h);
  const auto* p = static_cast<const uint8_t*>(CairnMemLock(h));
  t.bytes.assign(p, p + t.size);
  CairnMemUnlock(h);
  t.count = U32At(p);
  t.flags = static_cast<uint16_t>(p[4] | p[5] << 8);
  for (uint32_t i = 0; i < t.count; i++) {
    t.hits.emplace_back(U32At(p + 8 + 4 * i), (t.flags & 1) != 0 ? p[8 + 4 * t.count + i] : -1);
  }
  return t;
}

std::vector<CairnNoteId> Ids(CairnMemHandle table) {
  std::vector<CairnNoteId> out;
  CairnNoteId id = 0;
  for (bool more = CairnIdTableNext(table, 1, &id) != 0; more; more = CairnIdTableNext(table, 0, &id))
    out.push_back(id);
  return out;
}

std::vector<CairnNoteId> IdsOf(const Hits& hits) {
  std::vector<CairnNoteId> out;
  for (const auto& h : hits) out.push_back(h.first);
  std::sort(out.begin(), out.end());
  return out;
}

// One search record of the core's, searched through the provider's slot.
// The engine texts are given as already translated, so they reach the
// engine as they stand.
struct Record {
  explicit Record(CairnDbHandle db, uint32_t options = FTQ_SEARCH_SCORES) {
    ctx = CairnFtProvider(nullptr);
    rec.db = db;
    rec.options = options;
  }
  ~Record() { ctx->close_search(CairnFtThreadBlock(), &rec); }
  uint16_t Run(const char* engine_text, CairnMemHandle* result, CairnMemHandle note_table = 0) {
    rec.state = 0x02;
    return ctx->search(CairnFtThreadBlock(), &rec, note_table, engine_text, nullptr, result);
  }
  // Runs and reads the result table.
  uint16_t Hits(const char* engine_text, Table* out, CairnMemHandle note_table = 0) {
    CairnMemHandle result = 0;
    const uint16_t st = Run(engine_text, &result, note_table);
    if (result != 0) {
      *out = ReadTable(result);
      CairnMemFree(result);
    }
    return st;
  }
  FTQContext* ctx;
  FTQSearchHandle rec{};
};

const char* const kBodies[] = {
    "the quick brown fox jumps over the lazy dog",  // 0
    "a brown bear sleeps in the forest",            // 1
    "quick thinking saves the day",                 // 2
    "the fox and the hound are friends",            // 3
    "lazy afternoons in the garden",                // 4
    "brown bread and butter",                       // 5
    "nothing to see here",                          // 6
    "the quick fox runs quick and quicker",         // 7
};

class FtqSearchTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    db = NewDb("search.nsf");
    for (const char* body : kBodies) notes.push_back(AddNote(db, "Note", body));
    ASSERT_EQ(Index("search.nsf"), KV_OK) << Error();
  }
  // The notes whose body holds every word.
  std::vector<CairnNoteId> Having(std::initializer_list<const char*> words) {
    std::vector<CairnNoteId> out;
    for (size_t i = 0; i < notes.size(); i++) {
      const std::string body = std::string(" ") + kBodies[i] + " ";
      bool all = true;
      for (const char* w : words) all &= body.find(std::string(" ") + w + " ") != std::string::npos;
      if (all) out.push_back(notes[i]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  CairnMemHandle TableOf(std::initializer_list<CairnNoteId> ids) {
    CairnMemHandle t = 0;
    EXPECT_EQ(CairnIdTableCreate(&t), 0);
    for (CairnNoteId id : ids) CairnIdTableInsert(t, id, nullptr);
    tables.push_back(t);
    return t;
  }
  void TearDown() override {
    for (CairnMemHandle t : tables) CairnIdTableFree(t);
    FtqTest::TearDown();
  }

  CairnDbHandle db = 0;
  std::vector<CairnNoteId> notes;
  std::vector<CairnMemHandle> tables;
};

TEST_F(FtqSearchTest, HitsComeInRankOrderWithTheirScores) {
  Record r(db);
  Table t;
  ASSERT_EQ(r.Hits("quick", &t), 0) << LogText();
  EXPECT_EQ(IdsOf(t.hits), Having({"quick"}));
  EXPECT_EQ(t.flags, 0x0001);
  EXPECT_EQ(r.rec.hit_count, t.count);
  for (size_t i = 1; i < t.hits.size(); i++) EXPECT_GE(t.hits[i - 1].second, t.hits[i].second);
  for (const auto& h : t.hits) EXPECT_GT(h.second, 0);
  // The note that says it three times ranks first, above the others.
  ASSERT_EQ(t.hits.size(), 3u);
  EXPECT_EQ(t.hits[0].first, notes[7]);
  EXPECT_GT(t.hits[0].second, t.hits[1].second);

  // Without the scores option the table holds the ids alone.
  r.rec.options = 0;
  ASSERT_EQ(r.Hits("brown", &t), 0);
  EXPECT_EQ(t.flags, 0);
  EXPECT_EQ(t.size, 8 + 4 * Having({"brown"}).size());
  EXPECT_EQ(IdsOf(t.hits), Having({"brown"}));
}

TEST_F(FtqSearchTest, TheMaximumCutsTheTableAndMovesTheScoresDown) {
  Record all(db);
  Table every;
  ASSERT_EQ(all.Hits("the", &every), 0);
  ASSERT_GE(every.count, 4u);
  Record r(db);
  r.rec.max_hits = 2;
  Table t;
  ASSERT_EQ(r.Hits("the", &t), 0);
  ASSERT_EQ(t.count, 2u);
  // Allocated for two hits: the header, two ids, two score bytes.
  EXPECT_EQ(t.size, 8u + 2 * 4 + 2);
  EXPECT_EQ(Hits(every.hits.begin(), every.hits.begin() + 2), t.hits);
  EXPECT_EQ(t.bytes[16], every.hits[0].second);
  EXPECT_EQ(t.bytes[17], every.hits[1].second);
}

TEST_F(FtqSearchTest, ARestrictionTableKeepsOnlyItsNotesAndItsSize) {
  const std::vector<CairnNoteId> brown = Having({"brown"});
  ASSERT_EQ(brown.size(), 3u);
  // Two notes with "the", one without and one missing from the database.
  Record r(db, FTQ_SEARCH_SCORES | FTQ_SEARCH_RESTRICT);
  Table t;
  ASSERT_EQ(r.Hits("the", &t, TableOf({notes[0], notes[3], notes[5]})), 0);
  EXPECT_EQ(IdsOf(t.hits), (std::vector<CairnNoteId>{notes[0], notes[3]}));
  ASSERT_EQ(r.Hits("brown", &t, TableOf({notes[0], notes[1], notes[5]})), 0);
  EXPECT_EQ(IdsOf(t.hits), (std::vector<CairnNoteId>{notes[0], notes[1], notes[5]}));
  // Without the option the table is ignored.
  r.rec.options = FTQ_SEARCH_SCORES;
  ASSERT_EQ(r.Hits("brown", &t, TableOf({notes[0]})), 0);
  EXPECT_EQ(IdsOf(t.hits), brown);
}

TEST_F(FtqSearchTest, ANoteIdTableComesBackWithOption0x0010) {
  Record r(db, FTQ_SEARCH_ID_TABLE);
  CairnMemHandle result = 0;
  ASSERT_EQ(r.Run("fox", &result), 0);
  ASSERT_NE(result, 0u);
  EXPECT_EQ(Ids(result), Having({"fox"}));
  CairnIdTableFree(result);
  // Counting only builds nothing.
  r.rec.options = FTQ_SEARCH_COUNT_ONLY;
  ASSERT_EQ(r.Run("fox", &result), 0);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(r.rec.hit_count, Having({"fox"}).size());
}

TEST_F(FtqSearchTest, RefinementNarrowsTheSetAndKeepsThePreviousSearchWhenNothingIsLeft) {
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), 0);
  Record r(db, FTQ_SEARCH_SCORES | FTQ_SEARCH_REFINE);
  r.rec.refine_set = set;
  CairnMemHandle result = 0;
  // A new set restricts nothing; the table goes to the set, not the caller.
  ASSERT_EQ(r.Run("the", &result), 0) << LogText();
  EXPECT_EQ(result, 0u);
  uint32_t count = 0;
  ASSERT_EQ(CairnRefineCount(set, &count), 0);
  EXPECT_EQ(count, Having({"the"}).size());
  ASSERT_EQ(r.Run("fox", &result), 0);
  ASSERT_EQ(CairnRefineCount(set, &count), 0);
  EXPECT_EQ(count, Having({"the", "fox"}).size());
  void* const kept = r.rec.engine_search;
  ASSERT_NE(kept, nullptr);

  // "bread" is only in a note without "the": nothing is left.
  ASSERT_EQ(Having({"the", "fox", "bread"}).size(), 0u);
  EXPECT_EQ(r.Run("bread", &result), kFtqRefinedAway);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(CairnRefineCount(set, &count), 0);
  EXPECT_EQ(count, Having({"the", "fox"}).size());
  // The record still holds the previous search, and it still answers.
  EXPECT_EQ(r.rec.engine_search, kept);
  ASSERT_NE(r.rec.session, nullptr);
  uint32_t doc = 0;
  uint8_t score = 0;
  EXPECT_EQ(SrkSearchGetResult(static_cast<SrkSearch*>(kept), 0, &doc, &score), 0);
  // And the next refinement goes on from it.
  ASSERT_EQ(r.Run("quick", &result), 0);
  ASSERT_EQ(CairnRefineCount(set, &count), 0);
  EXPECT_EQ(count, Having({"the", "fox", "quick"}).size());
  EXPECT_EQ(CairnRefineFree(set), 0);
}

TEST_F(FtqSearchTest, AFailedFirstSearchLeavesNothingOpen) {
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), 0);
  CairnMemHandle taken = 0;
  ASSERT_EQ(CairnMemAlloc(1, 12, &taken), 0);
  auto* p = static_cast<uint8_t*>(CairnMemLock(taken));
  p[0] = 1;
  std::memcpy(p + 8, &notes[6], 4);
  CairnMemUnlock(taken);
  ASSERT_EQ(CairnRefineTakeTable(set, taken), 0);
  Record r(db, FTQ_SEARCH_SCORES | FTQ_SEARCH_REFINE);
  r.rec.refine_set = set;
  CairnMemHandle result = 0;
  EXPECT_EQ(r.Run("fox", &result), kFtqRefinedAway);
  EXPECT_EQ(r.rec.engine_search, nullptr);
  EXPECT_EQ(r.rec.session, nullptr);
  EXPECT_EQ(r.rec.collection_count, 0u);
  CairnRefineFree(set);
}

TEST_F(FtqSearchTest, ADatabaseWithoutAnIndexAnswersNoIndex) {
  CairnDbHandle bare = NewDb("bare.nsf");
  AddNote(bare, "Note", "quick words");
  Record r(bare);
  CairnMemHandle result = 0;
  EXPECT_EQ(r.Run("quick", &result), kFtqNoIndex);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(r.rec.session, nullptr);
}

// Without an index the notes of the argument table are fed one by one
// through a profile of the query, and the same notes come back as from the
// indexed search.
TEST_F(FtqSearchTest, ANoteTableSearchWithoutAnIndexFindsWhatTheIndexFinds) {
  CairnDbHandle bare = NewDb("bare.nsf");
  std::vector<CairnNoteId> ids;
  for (const char* body : kBodies) ids.push_back(AddNote(bare, "Note", body));
  CairnMemHandle all = 0;
  ASSERT_EQ(CairnIdTableCreate(&all), 0);
  tables.push_back(all);
  for (CairnNoteId id : ids) CairnIdTableInsert(all, id, nullptr);
  for (const char* q : {"quick", "brown <And> fox", "\"lazy dog\"", "fox <And> <Not> quick"}) {
    Record indexed(db);
    Table want;
    ASSERT_EQ(indexed.Hits(q, &want), 0) << q;
    Record bare_search(bare, FTQ_SEARCH_SCORES | FTQ_SEARCH_NO_INDEX);
    Table got;
    ASSERT_EQ(bare_search.Hits(q, &got, all), 0) << q << "\n" << LogText();
    EXPECT_EQ(bare_search.rec.format, 9);
    // The notes of both databases were made in the same order.
    std::vector<CairnNoteId> mapped;
    for (CairnNoteId id : IdsOf(want.hits)) {
      mapped.push_back(ids[static_cast<size_t>(std::find(notes.begin(), notes.end(), id) - notes.begin())]);
    }
    EXPECT_EQ(IdsOf(got.hits), mapped) << q;
    for (const auto& h : got.hits) EXPECT_GT(h.second, 0) << q;
  }
  // With the search setting 0x20 a database without an index is searched
  // over every note it has.
  ASSERT_EQ(CairnEnvSet("DEBUG_FTQ_SEARCH", "32"), 0);
  {
    Record every(bare);
    Table got;
    const uint16_t st = every.Hits("brown", &got);
    CairnEnvSet("DEBUG_FTQ_SEARCH", "0");
    ASSERT_EQ(st, 0) << LogText();
    EXPECT_EQ(got.count, 3u);
    EXPECT_EQ(every.rec.format, 9);
  }
  // An empty table is refused.
  Record r(bare, FTQ_SEARCH_NO_INDEX);
  CairnMemHandle result = 0;
  CairnMemHandle none = 0;
  ASSERT_EQ(CairnIdTableCreate(&none), 0);
  tables.push_back(none);
  EXPECT_EQ(r.Run("quick", &result, none), kFtqNoNotes);
  EXPECT_EQ(r.Run("quick", &result, 0), kFtqNoNotes);
}

}  // namespace

namespace {

// One database of 6000 notes that all hold "common", indexed once for the
// tests of the hit limit.
class FtqManyHitsTest : public FtqTest {
 protected:
  static constexpr int kNotes = 6000;
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ftqmanyXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    suite_dir_ = new std::string(pattern);
    setenv(CAIRN_ENV_DATA_DIR, suite_dir_->c_str(), 1);
    ASSERT_EQ(STODbCreate("many.nsf", CAIRN_DB_MODE_SINGLE, 1), 0);
    ASSERT_EQ(STODbOpen("many.nsf", &many_), 0);
    for (int i = 0; i < kNotes; i++) {
      AddNote(many_, "Note",
              "common text " + std::string(i % 2 == 0 ? "even" : "odd") + " w" + std::to_string(i));
    }
    ASSERT_EQ(CairnFtIndex(many_, 0, nullptr), 0);
  }
  static void TearDownTestSuite() {
    STODbClose(many_);
    std::error_code ec;
    std::filesystem::remove_all(*suite_dir_, ec);
    delete suite_dir_;
  }
  static std::string* suite_dir_;
  static CairnDbHandle many_;
};
std::string* FtqManyHitsTest::suite_dir_ = nullptr;
CairnDbHandle FtqManyHitsTest::many_ = 0;

TEST_F(FtqManyHitsTest, MoreThan5000HitsFailUnlessOnlyANoteIdTableIsAsked) {
  const struct {
    uint32_t options;
    uint16_t max;
    const char* query;
    uint16_t status;
    uint32_t hits;
  } cases[] = {
      {FTQ_SEARCH_SCORES, 0, "common", kFtqTooManyHits, 0},
      {FTQ_SEARCH_ID_TABLE, 0, "common", 0, kNotes},
      {FTQ_SEARCH_ID_TABLE | FTQ_SEARCH_REFINE, 0, "common", kFtqTooManyHits, 0},
      {FTQ_SEARCH_SCORES, 5000, "common", 0, 5000},
      {FTQ_SEARCH_SCORES, 0, "even", 0, kNotes / 2},
      {FTQ_SEARCH_SCORES, 10, "common", 0, 10},
  };
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), 0);
  for (const auto& c : cases) {
    Record r(many_, c.options);
    r.rec.max_hits = c.max;
    r.rec.refine_set = set;
    CairnMemHandle result = 0;
    EXPECT_EQ(r.Run(c.query, &result), c.status) << c.options << " " << c.query;
    if (c.status != 0) {
      EXPECT_EQ(result, 0u);
      continue;
    }
    ASSERT_NE(result, 0u);
    EXPECT_EQ(r.rec.hit_count, c.hits) << c.options << " " << c.query;
    if ((c.options & FTQ_SEARCH_ID_TABLE) != 0) {
      EXPECT_EQ(CairnIdTableCount(result), c.hits);
      CairnIdTableFree(result);
    } else {
      const Table t = ReadTable(result);
      CairnMemFree(result);
      EXPECT_EQ(t.count, c.hits);
      EXPECT_EQ(t.size, 8 + 5 * c.hits);
    }
  }
  CairnRefineFree(set);
}

}  // namespace

namespace {

// A collection of the old layout: read-only, found through a partition
// index beside its partitions ("partind.pdd"), with no stamps; its
// documents carry their note's number in "_CAIRN_ID". It is made here from
// an index the provider built over notes with a "_CAIRN_ID" number.
class FtqLegacyTest : public FtqTest {};

TEST_F(FtqLegacyTest, ALegacyCollectionMapsCairnIdSevenToNoteThirty) {
  const std::string dts = Path("legacy.dts");
  std::ofstream(dts) << "    varwidth:\t_CAIRN_ID\t_dv\r\n";
  ASSERT_EQ(CairnEnvSet("FTQ_FIELDS_legacy.nsf", dts.c_str()), 0);
  CairnDbHandle db = NewDb("legacy.nsf");
  for (int n : {7, 8}) {
    CairnNoteHandle h = 0;
    ASSERT_EQ(STONoteCreate(db, &h), 0);
    const std::string body = n == 7 ? "ancient scroll" : "modern paper";
    STOItemSetText(h, "Body", body.data(), static_cast<uint32_t>(body.size()));
    STOItemSetNumber(h, "_CAIRN_ID", n);
    ASSERT_EQ(STONoteUpdate(h, 0), 0);
    STONoteClose(h);
  }
  ASSERT_EQ(Index("legacy.nsf"), KV_OK) << Error();
  // The partition directory becomes the partition index, each partition
  // named by its path.
  const std::string ft = Path("legacy.ft");
  std::string pdd;
  for (const auto& e : std::filesystem::directory_iterator(ft + "/pdd")) pdd = e.path();
  ASSERT_FALSE(pdd.empty());
  std::filesystem::copy_file(pdd, ft + "/partind.pdd");
  // Its tables name their style one folder up, where the old layout kept it.
  std::filesystem::copy(ft + "/style", Path("style"));
  {
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "ftqtest";
    const std::string home = Home();
    a.home = home.c_str();
    a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    SrkSession* s = nullptr;
    ASSERT_EQ(SrkSessionNew(&s, &a), 0);
    Gsv* gsv = ApiHeap(s);
    SdbTable* t = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &t, (ft + "/partind.pdd").c_str(), kSdbWritable), 0);
    const int name = SdbFieldFind(gsv, t, "_PDD_PARTNAME");
    const int path = SdbFieldFind(gsv, t, "_PDD_PARTPATH");
    for (int32_t row = 0; row < SdbNumRecords(gsv, t, name); row++) {
      char text[64] = {};
      ASSERT_EQ(SdbFieldRead(gsv, t, name, row, text, sizeof text - 1), 0);
      if (text[0] == 0) continue;
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, path, row, (std::string("parts/") + text).c_str()), 0);
    }
    SdbClose(gsv, t);
    SrkSessionFree(s);
  }
  Record r(db);
  Table got;
  ASSERT_EQ(r.Hits("scroll", &got), 0) << LogText();
  EXPECT_EQ(r.rec.legacy_keys, 1u);
  EXPECT_EQ(r.rec.format, 0);
  EXPECT_EQ(got.hits, (Hits{{30, got.hits.empty() ? 0 : got.hits[0].second}}));
}

}  // namespace
