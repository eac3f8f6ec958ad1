// Highlights of a search's hits in a note: "$Highlights_" items per field
// occurrence, named after attachments in "$FILE" items, with the stale
// flag of a note changed since indexing; and deleting an index.
#include "fulltext/provider/ftq_highlights.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/ftq_search_internal.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_api.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_fulltext.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_refine.h"

namespace {

// A "$Highlights_" item as read back: its name after the prefix, the
// header words and the positions.
struct HighlightItem {
  std::string field;
  uint16_t unit = 0;
  uint16_t stale = 0;
  std::vector<uint32_t> positions;
  bool operator==(const HighlightItem&) const = default;
};

void PrintTo(const HighlightItem& h, std::ostream* os) {
  *os << "{" << h.field << " unit " << h.unit << " stale " << h.stale << " [";
  for (uint32_t p : h.positions) *os << " " << p;
  *os << " ]}";
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Every "$Highlights_" item of an open note, in order; a malformed value
// fails the test.
std::vector<HighlightItem> Highlights(CairnNoteHandle note) {
  std::vector<HighlightItem> out;
  CairnItemRef item{};
  CairnStatus st = STOItemInfo(note, nullptr, 0, &item, nullptr, nullptr, nullptr);
  for (; st == 0; st = STOItemInfoNext(note, item, nullptr, 0, &item, nullptr, nullptr, nullptr)) {
    char name[CAIRN_MAX_ITEM_NAME + 1];
    uint16_t type = 0;
    const void* value = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(STOItemQuery(item, name, sizeof name, nullptr, &type, &value, &length), 0);
    const std::string n = name;
    if (n.rfind(kFtqHighlightsPrefix, 0) != 0) continue;
    EXPECT_EQ(type, CAIRN_TYPE_HIGHLIGHTS) << n;
    const auto* v = static_cast<const uint8_t*>(value) + 2;  // past the type word
    const uint32_t size = length - 2;
    EXPECT_GE(size, kFtqHighlightsHeader) << n;
    if (size < kFtqHighlightsHeader) continue;
    HighlightItem h;
    h.field = n.substr(std::strlen(kFtqHighlightsPrefix));
    const uint16_t count = U16(v);
    h.unit = U16(v + 2);
    h.stale = U16(v + 4);
    EXPECT_EQ(std::vector<uint8_t>(v + 6, v + 12), std::vector<uint8_t>(6, 0)) << n;
    EXPECT_EQ(size, kFtqHighlightsHeader + 4u * count) << n;
    for (uint32_t i = 0; i < count && kFtqHighlightsHeader + 4 * i + 4 <= size; i++) {
      h.positions.push_back(U32(v + kFtqHighlightsHeader + 4 * i));
    }
    out.push_back(std::move(h));
  }
  return out;
}

// A field map: unit 1 (paragraphs, shift 0) or 2 (words, shift 6) and its
// entries (position, field number).
std::vector<uint8_t> FieldMap(uint16_t unit, const std::vector<std::pair<uint16_t, uint16_t>>& entries) {
  std::vector<uint8_t> map;
  auto put = [&](uint16_t v) {
    map.push_back(static_cast<uint8_t>(v));
    map.push_back(static_cast<uint8_t>(v >> 8));
  };
  put(static_cast<uint16_t>(entries.size()));
  put(unit);
  put(unit == 1 ? 0 : 6);
  put(0);
  for (auto [position, field] : entries) {
    put(position);
    put(field);
  }
  return map;
}

// A linked position list as the engine hands it out.
struct PositionList {
  explicit PositionList(const std::vector<uint32_t>& values) : nodes(values.size()) {
    for (size_t i = 0; i < values.size(); i++) {
      nodes[i].position = values[i];
      nodes[i].next = i + 1 < values.size() ? &nodes[i + 1] : nullptr;
    }
  }
  const SrkHighlightPosition* head() const { return nodes.empty() ? nullptr : nodes.data(); }
  std::vector<SrkHighlightPosition> nodes;
};

class FtqHighlightsTest : public FtqTest {
 protected:
  void TearDown() override {
    if (engine_search != nullptr) SrkSearchFree(engine_search);
    if (coll != nullptr) SrkCollectionClose(coll);
    if (thread.session != nullptr) FTQApiRelease(&thread);
    if (record.item_defs != 0) CairnMemFree(record.item_defs);
    if (ctx.term != nullptr) FTQTerm(&ctx);
    for (CairnNoteHandle n : notes) STONoteClose(n);
    FtqTest::TearDown();
  }
  // A search record as the search leaves it, made with the provider linked
  // into the test: its engine session, the index's collection and the engine
  // search of `query`.
  void Search(CairnDbHandle db, const std::string& index, const char* query) {
    ctx.index_size = kFtqIndexSize;
    ctx.search_size = kFtqSearchSize;
    ctx.thread_size = kFtqThreadSize;
    ctx.process_size = kFtqProcessSize;
    ASSERT_EQ(FTQInit(&ctx), 0);
    thread.context = &ctx;
    ASSERT_EQ(FTQApiGet(&thread, 0), 0);
    auto* session = static_cast<SrkSession*>(thread.session);
    SrkCollectionOpenRecord open{};
    open.header = {sizeof open, kSrkVersion};
    open.path = index.c_str();
    open.create = kSrkNo;
    ASSERT_GE(SrkCollectionOpen(session, &coll, &open), 0);
    SrkSearchRecord s{};
    s.header = {sizeof s, kSrkVersion};
    s.selection = query;
    s.limit = -1;
    ASSERT_EQ(SrkSearchNew(session, &engine_search, &s), 0);
    collections[0] = coll;
    record.db = db;
    record.in_use = 1;
    record.session = session;
    record.collections = collections;
    record.collection_count = 1;
    record.engine_search = engine_search;
  }
  CairnNoteHandle Open(CairnDbHandle db, CairnNoteId id) {
    CairnNoteHandle n = 0;
    EXPECT_EQ(STONoteOpen(db, id, 0, &n), 0);
    notes.push_back(n);
    return n;
  }
  // FTQGetHighlights on a freshly opened note: its status, count and items.
  std::vector<HighlightItem> Get(CairnDbHandle db, CairnNoteId id, uint16_t* count, uint16_t* status) {
    CairnNoteHandle n = Open(db, id);
    *status = FTQGetHighlights(&thread, &record, n, id, count);
    return Highlights(n);
  }
  static uint16_t FieldNumber(CairnDbHandle db, const char* name) {
    CairnMemHandle defs = 0;
    EXPECT_EQ(STODbItemDefTable(db, &defs), 0);
    uint16_t type = 0, position = 0xFFFF;
    EXPECT_EQ(CairnItemDefLookup(CairnMemLock(defs), name, static_cast<uint16_t>(std::strlen(name)), &type,
                                 &position),
              1)
        << name;
    CairnMemUnlock(defs);
    CairnMemFree(defs);
    return position;
  }

  FTQContext ctx{};
  FTQThreadBlock thread{};
  FTQSearchHandle record{};
  Coll* coll = nullptr;
  SrkSearch* engine_search = nullptr;
  void* collections[1] = {nullptr};
  std::vector<CairnNoteHandle> notes;
};

TEST_F(FtqHighlightsTest, HitsInTwoFieldsGiveTwoItemsOfWordOffsets) {
  CairnDbHandle db = NewDb("two.sto");
  const CairnNoteId hit = AddNote(db, "apple tree", "an apple a day keeps apple pickers busy");
  const CairnNoteId miss = AddNote(db, "pear", "nothing to see");
  ASSERT_EQ(Index("two.sto"), KV_OK) << Error();
  Search(db, Path("two.ft"), "apple");
  uint16_t count = 0, status = 0xFFFF;
  const std::vector<HighlightItem> items = Get(db, hit, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 3);
  // Offsets count words from the field's start.
  EXPECT_EQ(items, (std::vector<HighlightItem>{{"Subject", 2, 0, {0}}, {"Body", 2, 0, {1, 5}}}));
  EXPECT_TRUE(Get(db, miss, &count, &status).empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0);
  // A note added after the index was built is not in it: nothing, no failure.
  const CairnNoteId later = AddNote(db, "apple", "");
  EXPECT_TRUE(Get(db, later, &count, &status).empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0);
}

// An index by paragraphs keeps paragraph, sentence and word numbers, which
// the field map places: the paragraph within the field, the sentence within
// the paragraph and the word within the sentence.
TEST_F(FtqHighlightsTest, AParagraphIndexPlacesItsPositionsInTheirFields) {
  CairnDbHandle db = NewDb("para.sto");
  const CairnNoteId id = AddNote(db, "apple tree", "One line. Then an apple");
  {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteOpen(db, id, 0, &n), 0);
    ASSERT_EQ(STOItemCreateTextList(n, "Tags", "pear", 4), 0);
    ASSERT_EQ(STOItemAppendTextList(n, "Tags", "red apple", 9), 0);
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }
  ASSERT_EQ(Index("para.sto", 0x0010), KV_OK) << Error();
  Search(db, Path("para.ft"), "apple");
  uint16_t count = 0, status = 0xFFFF;
  const std::vector<HighlightItem> items = Get(db, id, &count, &status);
  EXPECT_EQ(status, 0);
  // Bits 0..15 the paragraph within the field, 16..23 the sentence, 24..31 the word.
  EXPECT_EQ(items, (std::vector<HighlightItem>{{"Subject", 1, 0, {0}},
                                               {"Body", 1, 0, {1u << 16 | 2u << 24}},
                                               {"Tags", 1, 0, {1u | 1u << 24}}}));
  EXPECT_EQ(count, 3);
  // Phrases of such an index stay within their sentence.
  auto* session = static_cast<SrkSession*>(record.session);
  for (const auto& [query, hits] :
       std::vector<std::pair<const char*, int>>{{"<PHRASE>(`an`, `apple`)", 1},
                                                {"<PHRASE>(`red`, `apple`)", 1},
                                                {"<PHRASE>(`line`, `then`)", 0}}) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = query;
    r.limit = -1;
    SrkSearch* s = nullptr;
    ASSERT_EQ(SrkSearchNew(session, &s, &r), 0) << query;
    int found = 0;
    uint32_t doc = 0;
    uint8_t score = 0;
    while (SrkSearchGetResult(s, found, &doc, &score) == 0) found++;
    SrkSearchFree(s);
    EXPECT_EQ(found, hits) << query;
  }
}

// A paragraph of more than 255 sentences goes on in the next paragraph of
// the index; the field map counts it the same way, so a later field's hits
// keep their place.
TEST_F(FtqHighlightsTest, ParagraphsOfMoreThan255SentencesKeepLaterFieldsInPlace) {
  CairnDbHandle db = NewDb("long.sto");
  std::string body;
  for (int i = 0; i < 300; i++) body += "Word. ";
  const CairnNoteId id = AddNote(db, "apple tree", body);
  {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteOpen(db, id, 0, &n), 0);
    ASSERT_EQ(STOItemCreateTextList(n, "Tags", "pear", 4), 0);
    ASSERT_EQ(STOItemAppendTextList(n, "Tags", "red apple", 9), 0);
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }
  ASSERT_EQ(Index("long.sto", 0x0010), KV_OK) << Error();
  Search(db, Path("long.ft"), "apple");
  uint16_t count = 0, status = 0xFFFF;
  const std::vector<HighlightItem> items = Get(db, id, &count, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(items, (std::vector<HighlightItem>{{"Subject", 1, 0, {0}}, {"Tags", 1, 0, {1u | 1u << 24}}}));
}

TEST_F(FtqHighlightsTest, ANoteChangedSinceIndexingGetsTheStaleFlag) {
  CairnDbHandle db = NewDb("stale.sto");
  const CairnNoteId id = AddNote(db, "apple", "");
  ASSERT_EQ(Index("stale.sto"), KV_OK) << Error();
  SetText(db, id, "Subject", "apple");  // stored again: a new sequence time
  Search(db, Path("stale.ft"), "apple");
  uint16_t count = 0, status = 0xFFFF;
  EXPECT_EQ(Get(db, id, &count, &status), (std::vector<HighlightItem>{{"Subject", 2, 1, {0}}}));
  EXPECT_EQ(status, 0);
}

TEST_F(FtqHighlightsTest, FiftyAndFiftyOnePositionsAreAllWritten) {
  CairnDbHandle db = NewDb("many.sto");
  std::vector<std::pair<CairnNoteId, uint32_t>> cases;
  for (uint32_t n : {kFtqHighlightsFixed, kFtqHighlightsFixed + 1, 300u}) {
    std::string body;
    for (uint32_t i = 0; i < n; i++) body += "apple pie ";
    cases.emplace_back(AddNote(db, "fruit", body), n);
  }
  ASSERT_EQ(Index("many.sto"), KV_OK) << Error();
  Search(db, Path("many.ft"), "apple");
  for (auto [id, n] : cases) {
    uint16_t count = 0, status = 0xFFFF;
    const std::vector<HighlightItem> items = Get(db, id, &count, &status);
    EXPECT_EQ(status, 0) << n;
    EXPECT_EQ(count, n);
    ASSERT_EQ(items.size(), 1u) << n;
    std::vector<uint32_t> every_other;
    for (uint32_t i = 0; i < n; i++) every_other.push_back(2 * i);
    EXPECT_EQ(items[0].positions, every_other) << n;
  }
}

TEST_F(FtqHighlightsTest, ALegacyKeyedSearchOrADatabaseWithoutIndexHasNoHighlights) {
  CairnDbHandle db = NewDb("legacy.sto");
  const CairnNoteId id = AddNote(db, "apple", "");
  ASSERT_EQ(Index("legacy.sto"), KV_OK) << Error();
  Search(db, Path("legacy.ft"), "apple");
  record.legacy_keys = 1;
  uint16_t count = 7, status = 0xFFFF;
  EXPECT_TRUE(Get(db, id, &count, &status).empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 0);
  record.legacy_keys = 0;
  CairnDbHandle plain = NewDb("plain.sto");
  record.db = plain;
  const CairnNoteId other = AddNote(plain, "apple", "");
  EXPECT_TRUE(Get(plain, other, &count, &status).empty());
  EXPECT_EQ(status, kFtqNoIndex);
}

// The grouping and naming over a note's real attachments, with field maps
// as the feed writes them.
class FtqHighlightsWriteTest : public FtqHighlightsTest {
 protected:
  void SetUp() override {
    FtqHighlightsTest::SetUp();
    db = NewDb("files.sto");
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteCreate(db, &n), 0);
    STOItemSetText(n, "Body", "see the files", 13);
    for (const char* name : {"first.txt", "second.txt", "third.txt"}) {
      const std::string path = Path(name);
      std::ofstream(path) << "contents of " << name;
      ASSERT_EQ(STONoteAttachFile(n, nullptr, path.c_str(), name, 0), 0);
    }
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
    STONoteClose(n);
    body = FieldNumber(db, "Body");
    file = FieldNumber(db, "$FILE");
    ASSERT_EQ(STODbItemDefTable(db, &defs_handle), 0);
    defs = CairnMemLock(defs_handle);
    note = Open(db, id);
  }
  void TearDown() override {
    if (defs_handle != 0) {
      CairnMemUnlock(defs_handle);
      CairnMemFree(defs_handle);
    }
    FtqHighlightsTest::TearDown();
  }
  // Positions in the form of the map's unit unless `flat` says otherwise.
  uint16_t Write(const std::vector<uint8_t>& map, const std::vector<uint32_t>& positions, uint32_t* written,
                 uint16_t stale = 0, int flat = -1) {
    const PositionList list(positions);
    if (flat < 0) flat = map[2] == 2 ? 1 : 0;
    return FtqHighlightsWrite(note, defs, map.data(), list.head(), static_cast<uint32_t>(positions.size()),
                              flat, stale, written);
  }
  CairnDbHandle db = 0;
  CairnNoteId id = 0;
  uint16_t body = 0, file = 0;
  CairnMemHandle defs_handle = 0;
  const void* defs = nullptr;
  CairnNoteHandle note = 0;
};

TEST_F(FtqHighlightsWriteTest, PositionsInTheSecondAndThirdAttachmentsNameTheirFiles) {
  const std::vector<uint8_t> map = FieldMap(2, {{1, body}, {2, file}, {3, file}, {4, file}});
  uint32_t written = 0;
  EXPECT_EQ(Write(map, {64 + 1, 3 * 64 + 2, 3 * 64 + 5, 4 * 64 + 1}, &written, 1), 0);
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(Highlights(note),
            (std::vector<HighlightItem>{
                {"Body", 2, 1, {1}}, {"$FILE.second.txt", 2, 1, {2, 5}}, {"$FILE.third.txt", 2, 1, {1}}}));
}

TEST_F(FtqHighlightsWriteTest, ParagraphPositionsKeepTheirSentenceAndWordBytes) {
  const std::vector<uint8_t> map = FieldMap(1, {{1, body}, {3, file}});
  uint32_t written = 0;
  EXPECT_EQ(Write(map, {1u << 16 | 0 << 8 | 2, 2u << 16 | 1 << 8 | 4, 4u << 16 | 2 << 8 | 7}, &written), 0);
  EXPECT_EQ(Highlights(note),
            (std::vector<HighlightItem>{{"Body", 1, 0, {0u | 0 << 16 | 2u << 24, 1u | 1 << 16 | 4u << 24}},
                                        {"$FILE.first.txt", 1, 0, {1u | 2 << 16 | 7u << 24}}}));
}

TEST_F(FtqHighlightsWriteTest, PositionsOfTheOtherFormThanTheMapAreNotPlaced) {
  uint32_t written = 9;
  EXPECT_EQ(Write(FieldMap(1, {{1, body}}), {2, 10}, &written, 0, 1), 0);  // word numbers, paragraph map
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Write(FieldMap(2, {{1, body}}), {1u << 16 | 2}, &written, 0, 0), 0);  // packed, word map
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Highlights(note).empty());
}

TEST_F(FtqHighlightsWriteTest, AMissingAttachmentEndsTheStepAndKeepsTheItemsBefore) {
  // A fourth "$FILE" field that the note does not hold.
  const std::vector<uint8_t> map = FieldMap(2, {{1, body}, {2, file}, {3, file}, {4, file}, {5, file}});
  uint32_t written = 0;
  EXPECT_EQ(Write(map, {64 + 3, 5 * 64 + 1, 5 * 64 + 2}, &written), CAIRN_ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Highlights(note), (std::vector<HighlightItem>{{"Body", 2, 0, {3}}}));
}

// Through the core's slots of the loaded provider, as the platform runs it:
// a search, the highlights of its hits, and a refinement that leaves nothing.
TEST_F(FtqHighlightsTest, TheHitsOfASearchThroughTheCoreHighlightAlsoAfterARefinementLeftNothing) {
  CairnDbHandle db = NewDb("core.sto");
  const CairnNoteId fox = AddNote(db, "the fox", "the quick brown fox");
  const CairnNoteId bread = AddNote(db, "bread", "brown bread and butter");
  ASSERT_EQ(Index("core.sto"), KV_OK) << Error();
  FTQContext* provider = CairnFtProvider(nullptr);
  ASSERT_NE(provider, nullptr);
  uint16_t set = 0;
  ASSERT_EQ(CairnRefineCreate(&set), 0);
  FTQSearchHandle rec{};
  rec.db = db;
  rec.options = FTQ_SEARCH_REFINE;
  rec.refine_set = set;
  auto search = [&](const char* engine_text) {
    rec.state = 0x02;  // the text is the engine's already
    CairnMemHandle result = 0;
    const uint16_t st = provider->search(CairnFtThreadBlock(), &rec, 0, engine_text, nullptr, &result);
    if (result != 0) CairnMemFree(result);
    return st;
  };
  auto highlights = [&](CairnNoteId id, uint16_t* count, uint16_t* status) {
    CairnNoteHandle n = Open(db, id);
    *status = provider->get_highlights(CairnFtThreadBlock(), &rec, n, id, count);
    return Highlights(n);
  };
  ASSERT_EQ(search("fox"), 0) << LogText();
  uint16_t count = 0, status = 0xFFFF;
  const std::vector<HighlightItem> foxes = {{"Subject", 2, 0, {1}}, {"Body", 2, 0, {3}}};
  EXPECT_EQ(highlights(fox, &count, &status), foxes);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 2);
  // Within the set of "fox", "bread" leaves no hit; the search of "fox" stays.
  EXPECT_EQ(search("bread"), kFtqRefinedAway);
  EXPECT_EQ(highlights(fox, &count, &status), foxes);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(highlights(bread, &count, &status).empty());
  EXPECT_EQ(count, 0);
  provider->close_search(CairnFtThreadBlock(), &rec);
  EXPECT_EQ(CairnRefineFree(set), 0);
}

TEST_F(FtqHighlightsTest, DeletingTheIndexOfADatabaseWithoutOneSucceedsAndAnIndexGoes) {
  CairnDbHandle none = NewDb("none.sto");
  EXPECT_EQ(CairnFtDeleteIndex(none), 0);
  CairnDbHandle db = NewDb("gone.sto");
  AddNote(db, "apple", "");
  ASSERT_EQ(Index("gone.sto"), KV_OK) << Error();
  ASSERT_TRUE(std::filesystem::is_directory(Path("gone.ft")));
  EXPECT_EQ(CairnFtDeleteIndex(db), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("gone.ft")));
  EXPECT_EQ(HasIndex("gone.sto"), 0);
  EXPECT_EQ(CairnFtDeleteIndex(db), 0);  // and again, now without one
}

}  // namespace
