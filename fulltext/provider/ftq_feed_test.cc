// The document feed over notes of a stand-in database: its token batches,
// field map, title and totals.
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/storage/gateway.h"

#include <sqlite3.h>

namespace {

struct Token {
  int16_t kind;
  std::string text;
  std::vector<uint8_t> data;
  intptr_t zone_flag;
};

class FtqFeedTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    db = NewDb("feed.sto");
    FtqReadSessionSettings();
  }
  void TearDown() override {
    FtqFeedFree(&ctx);
    if (ctx.item_defs != 0) CairnMemFree(ctx.item_defs);
    FtqFeedBind(nullptr);
    FtqTest::TearDown();
  }
  // Binds the context to the database as an index run does.
  void Bind(uint16_t options = 0, uint32_t format = 0x90000) {
    if (ctx.item_defs != 0) CairnMemFree(ctx.item_defs);
    ctx.reader.db = db;
    ctx.options = options;
    ctx.format = format;
    ASSERT_EQ(STODbItemDefTable(db, &ctx.item_defs), 0);
    ctx.item_def_count = CairnItemDefCount(CairnMemLock(ctx.item_defs));
    CairnMemUnlock(ctx.item_defs);
    FtqFeedBind(&ctx);
  }
  // Feeds one note; each batch's tokens, copied.
  std::vector<std::vector<Token>> Feed(CairnNoteId id) {
    char key[16];
    std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(id));
    return FeedKey(key);
  }
  // Feeds the note of a catalog run's key.
  std::vector<std::vector<Token>> FeedCatalog(CairnNoteId id) {
    CairnOriginatorId oid{};
    EXPECT_EQ(STODbGetNoteInfo(db, id, &oid, nullptr, nullptr), 0);
    ctx.catalog = 1;
    ctx.db2 = db;
    char key[64];
    std::snprintf(key, sizeof key, "%08x%08x:%08x%08x:%08x%08x", 1u, 2u, oid.unid.file.w[0],
                  oid.unid.file.w[1], oid.unid.note.w[0], oid.unid.note.w[1]);
    return FeedKey(key);
  }
  std::vector<std::vector<Token>> FeedKey(const char* key) {
    std::vector<std::vector<Token>> out;
    GwStreamRequest rq{};
    rq.header = {sizeof rq, 0x0120};
    rq.key = key;
    void* doc = nullptr;
    EXPECT_EQ(FtqFeedOpen(0, 0, reinterpret_cast<intptr_t>(&doc), reinterpret_cast<intptr_t>(&rq)), 0);
    for (int guard = 0; guard < 10000; guard++) {
      GatewayTokenBatch* b = nullptr;
      EXPECT_EQ(FtqFeedRead(0, reinterpret_cast<intptr_t>(doc), reinterpret_cast<intptr_t>(&b)), 0);
      if (b == nullptr) break;
      std::vector<Token> batch;
      bool end = false;
      for (uint32_t i = 0; i < b->item_count; i++) {
        const GatewayToken& t = b->items[i];
        Token c{t.kind, t.words[0] ? reinterpret_cast<const char*>(t.words[0]) : "", {}, t.words[1]};
        if (t.words[3] != 0) {
          const auto* p = reinterpret_cast<const uint8_t*>(t.words[3]);
          c.data.assign(p, p + (t.words[2] ? t.words[2] : std::strlen(reinterpret_cast<const char*>(p))));
        }
        end |= t.kind == -1;
        batch.push_back(c);
      }
      out.push_back(batch);
      if (end) break;
    }
    EXPECT_EQ(FtqFeedClose(0, reinterpret_cast<intptr_t>(doc)), 0);
    return out;
  }
  static const Token* Field(const std::vector<std::vector<Token>>& batches, const std::string& name) {
    for (const auto& b : batches) {
      for (const auto& t : b) {
        if (t.kind == 0x154 && t.text == name) return &t;
      }
    }
    return nullptr;
  }
  // The map's entries as position, field number, position, ...
  static std::vector<uint16_t> MapEntries(const Token* map) {
    std::vector<uint16_t> out;
    for (size_t i = 8; i + 2 <= map->data.size(); i += 2) {
      out.push_back(static_cast<uint16_t>(map->data[i] | map->data[i + 1] << 8));
    }
    return out;
  }
  CairnNoteId Note(const std::vector<std::pair<const char*, std::string>>& texts) {
    CairnNoteHandle n = 0;
    EXPECT_EQ(STONoteCreate(db, &n), 0);
    for (const auto& [name, text] : texts)
      STOItemSetText(n, name, text.data(), static_cast<uint32_t>(text.size()));
    EXPECT_EQ(STONoteUpdate(n, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
    STONoteClose(n);
    return id;
  }

  CairnDbHandle db = 0;
  FTQIndexContext ctx{};
};

TEST_F(FtqFeedTest, NoteWithoutTextGivesOneBatchOfTheEndFields) {
  const CairnNoteId id = Note({});
  for (uint32_t format : {0x90000u, 0x40000u}) {
    Bind(0, format);
    const auto batches = Feed(id);
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::string> names;
    for (const Token& t : batches[0]) names.push_back(t.kind == -1 ? "<end>" : t.text);
    const std::vector<std::string> with_titles = {"_CAIRN_FIELDPARA",    "_SEQUENCE_TIME",
                                                  "RLK_QUARRY_TITLE",    "RLK_QUARRY_DATE",
                                                  "RLK_QUARRY_REV_DATE", "<end>"};
    const std::vector<std::string> without = {"_CAIRN_FIELDPARA", "_SEQUENCE_TIME", "<end>"};
    EXPECT_EQ(names, format >= 0x50000 ? with_titles : without);
    EXPECT_EQ(Field(batches, "_CAIRN_FIELDPARA")->data.size(), 8u);
    EXPECT_EQ(Field(batches, "_SEQUENCE_TIME")->data.size(), 8u);
  }
}

TEST_F(FtqFeedTest, FieldsStartAtWordPositionsDivisibleBy64) {
  const CairnNoteId id =
      Note({{"Subject", "one two three"}, {"Body", std::string(100, 'a') + " b c d"}, {"Other", "z"}});
  Bind();
  auto batches = Feed(id);
  const Token* map = Field(batches, "_CAIRN_FIELDPARA");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->data[2], 2) << "word unit";
  EXPECT_EQ(map->data[4], 6) << "shift";
  // (position, field) pairs: the first field at word 64, the next ones at
  // the next multiples of 64 after the words before them.
  const std::vector<uint16_t> entries = MapEntries(map);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0], 1);
  EXPECT_EQ(entries[2], 2);
  EXPECT_EQ(entries[4], 3);
  // Every word sits after the pad of its field.
  int zones = 0;
  for (const auto& b : batches) {
    for (const Token& t : b) zones += t.kind == 0x155 && t.zone_flag == 0;
  }
  EXPECT_EQ(zones, 3);
  uint16_t field = 0;
  uint32_t offset = 0;
  uint16_t occurrence = 0;
  FTQFieldMapLookup(map->data.data(), 64 * 2 + 5, &field, &offset, &occurrence);
  EXPECT_EQ(field, entries[3]);
  EXPECT_EQ(offset, 5u);
  EXPECT_EQ(occurrence, 1);
  // By paragraphs, the map counts paragraphs and nothing pads.
  Bind(0x0010);
  batches = Feed(id);
  EXPECT_EQ(MapEntries(Field(batches, "_CAIRN_FIELDPARA")),
            (std::vector<uint16_t>{1, entries[1], 2, entries[3], 3, entries[5]}));
}

TEST_F(FtqFeedTest, TitleComesFromTheEarliestListedTitleName) {
  // Stored in the reverse of "WindowTitle,Subject,Title,$WebCrawler".
  const CairnNoteId id = Note({{"Title", "the title item"}, {"Subject", "the subject item"}});
  Bind();
  const auto batches = Feed(id);
  const Token* title = Field(batches, "RLK_QUARRY_TITLE");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(title->data.begin(), title->data.end()), std::string("the subject item") + '\0');
  // A long title keeps its first FTQ_TITLE_MAX - 1 bytes as the item holds
  // them: accents are folded in the indexed words only.
  const std::string long_text = "Caf\xE9 " + std::string(200, 'x');
  const CairnNoteId long_id = Note({{"Subject", long_text}});
  const auto long_batches = Feed(long_id);
  const Token* cut = Field(long_batches, "RLK_QUARRY_TITLE");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::string(cut->data.begin(), cut->data.end()), long_text.substr(0, FTQ_TITLE_MAX - 1) + '\0');
}

TEST_F(FtqFeedTest, DocumentOpenedTwiceIsCountedOnce) {
  const CairnNoteId a = Note({{"Subject", "alpha beta"}});
  const CairnNoteId b = Note({{"Subject", "gamma"}});
  Bind();
  Feed(a);
  const uint32_t bytes = ctx.total_text_bytes;
  Feed(a);
  EXPECT_EQ(ctx.docs_indexed, 1u);
  EXPECT_EQ(ctx.total_text_bytes, bytes);
  Feed(b);
  EXPECT_EQ(ctx.docs_indexed, 2u);
  EXPECT_GT(ctx.total_text_bytes, bytes);
}

TEST_F(FtqFeedTest, NumericItemsPastTheDefinitionCountAreNotIndexed) {
  CairnNoteHandle n = 0;
  ASSERT_EQ(STONoteCreate(db, &n), 0);
  STOItemSetNumber(n, "Price", 12.5);
  ASSERT_EQ(STONoteUpdate(n, 0), 0);
  CairnNoteId id = 0;
  STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
  STONoteClose(n);
  Bind();
  auto batches = Feed(id);
  const Token* price = Field(batches, "Price");
  ASSERT_NE(price, nullptr);
  EXPECT_EQ(std::string(price->data.begin(), price->data.end()), "12.5");
  EXPECT_EQ(ctx.numeric_bytes, 8u);
  ctx.item_def_count = 0;  // the definitions end before the item
  batches = Feed(id);
  EXPECT_EQ(Field(batches, "Price"), nullptr);
}

// A catalog note's items of the catalog style's fields give their text, as
// the note holds it, as the fields' values when their zones close; other
// items and other runs give words only. The end of the note waits for the
// next batch when the value leaves no room for the closing fields.
TEST_F(FtqFeedTest, CatalogItemsGiveTheirTextAsFieldValues) {
  // Nineteen punctuation tokens after the last word leave room for the value
  // but not for the closing fields.
  const std::string summary = "Caf\xE9 prices" + std::string(19, ',');
  const std::string long_text(300, 'x');
  const CairnNoteId id = Note({{"Subject", "listed"},
                               {"DbCategories", long_text},
                               {"_RestrictedDoc", "10"},
                               {"Body", "not a field"},
                               {"_summary", summary}});
  Bind();
  auto batches = Feed(id);
  EXPECT_EQ(Field(batches, "_RestrictedDoc"), nullptr) << "a database index gives words only";
  batches = FeedCatalog(id);
  std::vector<std::string> fields;
  for (const auto& b : batches) {
    EXPECT_LE(b.size(), static_cast<size_t>(FTQ_TOKENS));
    for (const auto& t : b) {
      if (t.kind == 0x154) fields.push_back(t.text + "=" + std::string(t.data.begin(), t.data.end()));
    }
  }
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.begin() + 3),
            (std::vector<std::string>{"DbCategories=" + long_text.substr(0, FTQ_TEXT_MAX - 1),
                                      "_RestrictedDoc=10", "_summary=" + summary}));
  EXPECT_EQ(fields[3].substr(0, 17), "_CAIRN_FIELDPARA=");
  // The last value filled its batch; the closing fields came in the next.
  ASSERT_GE(batches.size(), 2u);
  EXPECT_EQ(batches.back().front().text, "_CAIRN_FIELDPARA");
  EXPECT_EQ(batches.back().back().kind, -1);
  EXPECT_EQ(batches[batches.size() - 2].back().text, "_summary");
}

TEST_F(FtqFeedTest, NoteThatCannotBeOpenedReadsAsEmpty) {
  const CairnNoteId id = Note({{"Subject", "gone"}});
  ASSERT_EQ(STONoteDelete(db, id, 0), 0);
  Bind();
  auto batches = Feed(id);
  ASSERT_EQ(batches.size(), 1u);
  ASSERT_EQ(batches[0].size(), 1u);
  EXPECT_EQ(batches[0][0].kind, -1);
  EXPECT_EQ(LogText().find("indexed as empty"), std::string::npos) << "a deleted note is skipped silently";
  // A note whose items cannot be read (its store damaged under it) is
  // skipped with the core's error event naming the note.
  const CairnNoteId damaged = Note({{"Subject", "kept"}});
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(Path("feed.sto").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "DROP TABLE items", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  std::snprintf(ctx.index_dir, sizeof ctx.index_dir, "%s", Path("feed.ft").c_str());
  batches = Feed(damaged);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].back().kind, -1);
  char logged[64];
  std::snprintf(logged, sizeof logged, "note 0x%x of index ", static_cast<unsigned>(damaged));
  EXPECT_NE(LogText().find(logged + Path("feed.ft") + " indexed as empty"), std::string::npos) << LogText();
  // A key that is not a note id fails the open.
  GwStreamRequest rq{};
  rq.header = {sizeof rq, 0x0120};
  rq.key = "not hex";
  void* doc = nullptr;
  EXPECT_EQ(FtqFeedOpen(0, 0, reinterpret_cast<intptr_t>(&doc), reinterpret_cast<intptr_t>(&rq)), -2);
}

}  // namespace
