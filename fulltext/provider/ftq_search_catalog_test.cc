// Catalog and multi-database searches: the collections of a multi-database
// search's members and the rich result table, over databases indexed by the
// loaded provider and read with an engine session of the test's own.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_search_internal.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_doc.h"
#include "fulltext/provider/srk_search.h"

namespace {

constexpr uint32_t kHeader = 8;
constexpr uint32_t kEntry = 62;
constexpr uint32_t kLimit = 65406;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// One entry of a result table, with its texts.
struct Entry {
  uint32_t db[2];
  uint32_t oid[4];
  uint32_t modified[2], second[2], revised[2];
  uint16_t flags;
  std::string s, t, categories, h, summary;
  uint8_t score;
};

struct Table {
  uint32_t count = 0;
  uint16_t flags = 0;
  uint16_t text_bytes = 0;
  uint32_t size = 0;
  std::vector<Entry> entries;
};

// Decodes a result table, checking that its texts fill it exactly.
Table Decode(CairnMemHandle h) {
  Table t;
  t.size = CairnMemSize(h);
  const auto* p = static_cast<const uint8_t*>(CairnMemLock(h));
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return t;
  t.count = U32(p);
  t.flags = U16(p + 4);
  t.text_bytes = U16(p + 6);
  EXPECT_EQ(t.size, kHeader + kEntry * t.count + t.text_bytes);
  const char* text = reinterpret_cast<const char*>(p + kHeader + kEntry * t.count);
  for (uint32_t i = 0; i < t.count && kHeader + kEntry * (i + 1) <= t.size; i++) {
    const uint8_t* e = p + kHeader + kEntry * i;
    Entry x{};
    for (int w = 0; w < 2; w++) {
      x.db[w] = U32(e + 4 * w);
      x.modified[w] = U32(e + 24 + 4 * w);
      x.second[w] = U32(e + 32 + 4 * w);
      x.revised[w] = U32(e + 40 + 4 * w);
    }
    for (int w = 0; w < 4; w++) x.oid[w] = U32(e + 8 + 4 * w);
    x.flags = U16(e + 48);
    std::string* texts[] = {&x.s, &x.t, &x.categories, &x.h, &x.summary};
    for (int k = 0; k < 5; k++) {
      const uint16_t n = U16(e + 50 + 2 * k);
      texts[k]->assign(text, n);
      text += n;
    }
    x.score = e[60];
    EXPECT_EQ(e[61], 0);
    t.entries.push_back(x);
  }
  CairnMemUnlock(h);
  return t;
}

class FtqSearchCatalogTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    SrkEngineInstall();
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "ftqtest";
    home_ = Home();
    a.home = home_.c_str();
    a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    ASSERT_EQ(SrkSessionNew(&session_, &a), 0);
    search_.session = session_;
    search_.in_use = 1;
  }
  void TearDown() override {
    for (uint32_t i = 0; i < search_.collection_count; i++)
      FTQCollClose(static_cast<Coll*>(search_.collections[i]));
    for (CairnMemHandle h : {search_.collections_handle, search_.id_pairs_handle}) {
      if (h == 0) continue;
      CairnMemUnlock(h);
      CairnMemFree(h);
    }
    if (session_ != nullptr) SrkSessionFree(session_);
    FtqTest::TearDown();
  }

  CairnDbHandle NewCatalog(const std::string& name) {
    EXPECT_EQ(STODbCreate(name.c_str(), CAIRN_DB_MODE_CATALOG, 1), 0);
    CairnDbHandle h = 0;
    EXPECT_EQ(STODbOpen(name.c_str(), &h), 0);
    core_dbs.push_back(h);
    return h;
  }
  // Opens a catalog's collection as the record's one collection.
  void OpenCatalog(const std::string& name) {
    Coll* coll = nullptr;
    ASSERT_EQ(FTQCollOpen(session_, Path(name).c_str(), &coll, 1), 0);
    ASSERT_NE(coll, nullptr);
    ASSERT_EQ(CairnMemAlloc(1, sizeof(void*), &search_.collections_handle), 0);
    search_.collections = static_cast<void**>(CairnMemLock(search_.collections_handle));
    search_.collections[0] = coll;
    search_.collection_count = 1;
    search_.collection_capacity = 1;
    search_.catalog = 1;
  }
  Coll* Collection(uint32_t i) const { return static_cast<Coll*>(search_.collections[i]); }

  // Writes stamps into a collection through a serviced opening of its own.
  void SetStamps(const std::string& dir, const std::map<std::string, std::string>& values) {
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    const std::string path = Path(dir);
    r.path = path.c_str();
    r.create = kSrkNo;
    r.add_to_defaults = kSrkNo;
    r.service_mode = 0x23F;
    Coll* coll = nullptr;
    ASSERT_GE(SrkCollectionOpen(session_, &coll, &r), 0);
    std::vector<AboutProperty> props;
    for (const auto& [name, value] : values) {
      props.push_back(
          AboutProperty{0, const_cast<char*>(name.c_str()), nullptr, const_cast<char*>(value.c_str())});
    }
    SrkCollectionSettings settings{};
    settings.header = {sizeof settings, kSrkVersion};
    settings.about_count = static_cast<uint16_t>(props.size());
    settings.about = props.data();
    EXPECT_EQ(SrkCollectionInfo(coll, &settings), 0);
    while (SrkService(session_) == 0) {
    }
    SrkCollectionClose(coll);
  }
  // A document field as the engine holds it, as text, read into a buffer of
  // `size` bytes (a key's is the 50 characters of the record and its end).
  std::string Field(uint32_t doc, const char* field, size_t size = 512) {
    std::vector<char> text(size, 0);
    SrkDocFieldRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.doc_id = doc;
    rq.field = field;
    rq.type = kSrkValueText;
    rq.buffer_size = static_cast<decltype(rq.buffer_size)>(text.size());
    rq.buffer = text.data();
    SrkDocFieldValue* v = nullptr;
    EXPECT_EQ(SrkDocGetInfo(session_, &rq, &v), 0) << field;
    if (v != nullptr) SrkDocInfoFree(v);
    return text.data();
  }
  std::string Key(uint32_t doc) { return Field(doc, kSrkKeyField, 51); }
  // The documents a query finds in the record's collections, in rank order,
  // with their scores.
  std::vector<std::pair<uint32_t, uint8_t>> Hits(const char* query) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = query;
    r.limit = -1;
    r.collection_count = static_cast<uint16_t>(search_.collection_count);
    r.collections = search_.collections;
    SrkSearch* s = nullptr;
    EXPECT_EQ(SrkSearchNew(session_, &s, &r), 0);
    std::vector<std::pair<uint32_t, uint8_t>> out;
    uint32_t doc = 0;
    uint8_t score = 0;
    for (int32_t n = 0; s != nullptr && SrkSearchGetResult(s, n, &doc, &score) == 0; n++)
      out.emplace_back(doc, score);
    if (s != nullptr) SrkSearchFree(s);
    return out;
  }
  // Fills a result table from the hits in rank order, as the search does:
  // each hit with its key and, in a multi-database search, the id pair of
  // its collection, until the table is full.
  Table Run(const char* query) {
    FtqCatalogTable* table = nullptr;
    EXPECT_EQ(FtqCatalogTableNew(&search_, &table), 0);
    for (const auto& [doc, score] : Hits(query)) {
      const uint32_t* pair = nullptr;
      if (search_.multi_db) {
        SrkDocFindRecord f{};
        f.header = {sizeof f, kSrkVersion};
        f.doc_id = doc;
        SrkDocFindResult* found = nullptr;
        EXPECT_EQ(SrkDocFind(session_, &f, &found), 0);
        for (uint32_t i = 0; found != nullptr && i < search_.collection_count; i++) {
          if (Collection(i) == found->collection) pair = &search_.id_pairs[2 * i];
        }
        if (found != nullptr) SrkDocFindFree(found);
        EXPECT_NE(pair, nullptr);
      }
      bool full = false;
      EXPECT_EQ(FtqCatalogTableAdd(table, session_, doc, Key(doc).c_str(), score, pair, &full), 0);
      if (full) break;
    }
    CairnMemHandle h = 0;
    EXPECT_EQ(FtqCatalogTableFinish(table, &h), 0);
    FtqCatalogTableFree(table);
    Table t = Decode(h);
    CairnMemFree(h);
    return t;
  }
  // Searches `db` through the loaded provider's slot, as the core does; the
  // engine text is given as already translated.
  static Table Slot(CairnDbHandle db, uint32_t options, const char* engine_text, uint16_t* status) {
    FTQContext* ctx = CairnFtProvider(nullptr);
    FTQSearchHandle rec{};
    rec.db = db;
    rec.options = options;
    rec.state = 0x02;
    CairnMemHandle result = 0;
    *status = ctx->search(CairnFtThreadBlock(), &rec, 0, engine_text, nullptr, &result);
    Table t;
    if (result != 0) {
      t = Decode(result);
      CairnMemFree(result);
    }
    ctx->close_search(CairnFtThreadBlock(), &rec);
    return t;
  }
  static std::string IdText(const CairnId8& id) {
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", id.w[0], id.w[1]);
    return text;
  }

  std::string home_;
  SrkSession* session_ = nullptr;
  FTQSearchHandle search_{};
};

// A catalog search ends its table at the byte limit even when the entries
// carry no text: 1054 entries of 62 bytes fit beside the header, and longer
// texts end it earlier, each entry with all its texts or not at all.
TEST_F(FtqSearchCatalogTest, CatalogTablesEndAtTheByteLimit) {
  CairnDbHandle db = NewCatalog("big.sto");
  for (int i = 0; i < 3000; i++) AddNote(db, "listed entry " + std::to_string(i), "");
  ASSERT_EQ(Index("big.sto"), KV_OK) << Error();
  OpenCatalog("big.ft");
  ASSERT_EQ(Hits("listed").size(), 3000u);

  Table plain = Run("listed");
  EXPECT_EQ(plain.count, (kLimit - kHeader) / kEntry);
  EXPECT_EQ(plain.count, 1054u);
  EXPECT_EQ(plain.flags, 0x0002);
  EXPECT_EQ(plain.text_bytes, 0);

  CairnId8 id{};
  ASSERT_EQ(STODbIDGet(db, &id), 0);
  const std::string s_text(200, 's'), t_text(127, 't');
  FTQCollClose(Collection(0));
  SetStamps("big.ft", {{"S_" + IdText(id), s_text}, {"T_" + IdText(id), t_text + "cut"}});
  Coll* reopened = nullptr;
  ASSERT_EQ(FTQCollOpen(session_, Path("big.ft").c_str(), &reopened, 1), 0);
  search_.collections[0] = reopened;
  search_.options = FTQ_SEARCH_SCORES;
  Table texts = Run("listed");
  const uint32_t per_entry = kEntry + 200 + 127;
  EXPECT_EQ(texts.count, (kLimit - kHeader) / per_entry);
  EXPECT_EQ(texts.flags, 0x0003);
  EXPECT_EQ(texts.text_bytes, texts.count * (200 + 127));
  ASSERT_EQ(texts.entries.size(), texts.count);
  for (const Entry& e : texts.entries) {
    EXPECT_EQ(e.s, s_text);
    EXPECT_EQ(e.t, t_text);  // at most 127 characters
  }

  // The same through the provider, as the core searches.
  uint16_t status = 1;
  const Table slot = Slot(db, FTQ_SEARCH_SCORES, "listed", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(slot.count, texts.count);
  EXPECT_EQ(slot.flags, 0x0003);
  EXPECT_EQ(slot.text_bytes, texts.text_bytes);
  ASSERT_FALSE(slot.entries.empty());
  EXPECT_EQ(slot.entries[0].db[0], id.w[0]);
  EXPECT_EQ(slot.entries[0].s, s_text);
}

// The entry of a catalog hit: the catalogued database and the note's
// universal id from the key, the "M_" time, and the restriction flags,
// summary, categories and revision time the index run took from the note's
// items, with the texts each flag and option lets through.
TEST_F(FtqSearchCatalogTest, CatalogEntriesCarryTheirFieldsAndStamps) {
  CairnDbHandle db = NewCatalog("cat.sto");
  const std::vector<std::string> names = {"open", "restricted", "untitled", "both"};
  const std::map<std::string, std::string> restricted = {
      {"open", "00"}, {"restricted", "10"}, {"untitled", "01"}, {"both", "11"}};
  const std::map<std::string, std::string> revised = {{"open", "05-Mar-97 10:20:30"},
                                                      {"restricted", "24-Dec-99 11:30:00 PM"},
                                                      {"untitled", "no date"},
                                                      {"both", "01-Apr-97 00:00:00"}};
  std::map<std::string, CairnOriginatorId> oids;
  for (const std::string& n : names) {
    CairnNoteHandle note = 0;
    ASSERT_EQ(STONoteCreate(db, &note), 0);
    auto set = [&](const char* item, const std::string& text) {
      ASSERT_EQ(STOItemSetText(note, item, text.data(), static_cast<uint32_t>(text.size())), 0);
    };
    set("Subject", "entry " + n);
    set("_RestrictedDoc", restricted.at(n));
    // A summary with accents, which the index keeps as the note has it.
    set("_Summary", "about " + n + " caf\xE9");
    if (n == "both") {
      // A time item gives the same day-month-year text.
      CairnTime t{};
      ASSERT_EQ(CairnTimeFromParts(1997, 4, 1, 0, 0, 0, 0, &t), 0);
      ASSERT_EQ(STOItemSetTime(note, "_RevisionDate", &t), 0);
    } else {
      set("_RevisionDate", revised.at(n));
    }
    // The categories as a list: its entries, one after the other.
    const std::string first = "Sales\\" + n;
    ASSERT_EQ(STOItemCreateTextList(note, "DbCategories", first.data(), static_cast<uint16_t>(first.size())),
              0);
    ASSERT_EQ(STOItemAppendTextList(note, "DbCategories", "Europe", 6), 0);
    ASSERT_EQ(STONoteUpdate(note, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
    STONoteClose(note);
    ASSERT_EQ(STODbGetNoteInfo(db, id, &oids[n], nullptr, nullptr), 0);
  }
  ASSERT_EQ(Index("cat.sto"), KV_OK) << Error();
  CairnId8 dbid{};
  ASSERT_EQ(STODbIDGet(db, &dbid), 0);
  const std::string id = IdText(dbid);
  SetStamps("cat.ft", {{"S_" + id, "Sales"}, {"T_" + id, "Sales database"}, {"H_" + id, "host/sales"}});
  OpenCatalog("cat.ft");

  // The documents' catalog fields as the engine holds them.
  for (const std::string& n : names) {
    const auto hits = Hits(n.c_str());
    ASSERT_EQ(hits.size(), 1u) << n;
    EXPECT_EQ(Field(hits[0].first, "_RestrictedDoc"), restricted.at(n));
    EXPECT_EQ(Field(hits[0].first, "_Summary"), "about " + n + " caf\xE9");
    EXPECT_EQ(Field(hits[0].first, "DbCategories"), "Sales\\" + n + ";Europe");
    EXPECT_EQ(Field(hits[0].first, "_RevisionDate"), revised.at(n));
  }
  char m_stamp[64] = {};
  CairnTime indexed{};
  {
    SrkCollectionInfoRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.about = kSrkYes;
    SrkCollectionInfoRecord* info = nullptr;
    ASSERT_EQ(SrkCollectionGetInfo(Collection(0), &rq, &info), 0);
    for (uint16_t i = 0; i < info->about_count; i++) {
      if (std::string(info->about[i].name) == "M_" + id)
        std::snprintf(m_stamp, sizeof m_stamp, "%s", info->about[i].value);
    }
    SrkCollectionInfoFree(info);
    ASSERT_EQ(std::strlen(m_stamp), 17u);
    unsigned w0 = 0, w1 = 0;
    ASSERT_EQ(std::sscanf(m_stamp, "%8x%8x", &w0, &w1), 2);
    CairnTimeFromWords(w0, w1, &indexed);
  }

  struct Want {
    uint16_t flags;
    bool t, h, summary, categories;
  };
  const std::map<std::string, Want> want = {
      {"open", {0x0000, true, true, true, true}},
      {"restricted", {0x0001, true, false, false, false}},
      {"untitled", {0x0002, false, true, true, true}},
      {"both", {0x0003, false, false, false, false}},
  };
  const uint32_t all = FTQ_SEARCH_H_STAMP + FTQ_SEARCH_CATEGORIES + FTQ_SEARCH_SCORES;
  for (uint32_t options : {0u, all, all | 0x10000u}) {
    // The last run goes through the provider, as the core searches.
    const bool slot = (options & 0x10000u) != 0;
    options &= 0xFFFFu;
    search_.options = options;
    uint16_t status = 0;
    const Table table = slot ? Slot(db, options, "entry", &status) : Run("entry");
    ASSERT_EQ(status, 0);
    ASSERT_EQ(table.count, 4u);
    EXPECT_EQ(table.flags, (options & FTQ_SEARCH_SCORES) ? 0x0003 : 0x0002);
    std::set<std::string> seen;
    for (const Entry& e : table.entries) {
      EXPECT_EQ(e.db[0], dbid.w[0]);
      EXPECT_EQ(e.db[1], dbid.w[1]);
      std::string name;
      for (const auto& [n, oid] : oids) {
        if (e.oid[0] == oid.unid.file.w[0] && e.oid[1] == oid.unid.file.w[1] &&
            e.oid[2] == oid.unid.note.w[0] && e.oid[3] == oid.unid.note.w[1]) {
          name = n;
        }
      }
      ASSERT_FALSE(name.empty());
      seen.insert(name);
      const Want& w = want.at(name);
      SCOPED_TRACE(name + " options " + std::to_string(options) + (slot ? " through the provider" : ""));
      EXPECT_EQ(e.flags, w.flags);
      EXPECT_EQ(e.modified[0], indexed.w[0]);
      EXPECT_EQ(e.modified[1], indexed.w[1]);
      // The stamp holds one time and the option character.
      EXPECT_EQ(e.second[0] | e.second[1], 0u);
      const CairnTime rev = FtqRevisionTime(revised.at(name).c_str());
      EXPECT_EQ(e.revised[0], rev.w[0]);
      EXPECT_EQ(e.revised[1], rev.w[1]);
      EXPECT_EQ(name == "untitled", (rev.w[0] | rev.w[1]) == 0) << "a note without a readable date has none";
      EXPECT_EQ(e.s, "Sales");
      EXPECT_EQ(e.t, w.t ? "Sales database" : "");
      const bool with_h = w.h && (options & FTQ_SEARCH_H_STAMP);
      EXPECT_EQ(e.h, with_h ? "host/sales" : "");
      EXPECT_EQ(e.summary, w.summary ? "about " + name + " caf\xE9" : "");
      const bool with_categories = w.categories && (options & FTQ_SEARCH_CATEGORIES);
      EXPECT_EQ(e.categories, with_categories ? "Sales\\" + name + ";Europe" : "");
      if (options & FTQ_SEARCH_SCORES) {
        EXPECT_GT(e.score, 0);
      } else {
        EXPECT_EQ(e.score, 0);
      }
    }
    EXPECT_EQ(seen.size(), 4u);
  }
}

// A multi-database search opens the indexes of the members its database
// lists, leaving out those whose index format is below 5 and those without
// an index; its hits carry each member's id and the note's universal id.
TEST_F(FtqSearchCatalogTest, MultiDatabaseSearchesReadTheMembersOfFormatFiveAndAbove) {
  struct Member {
    std::string name;
    bool indexed, old;
  };
  const std::vector<Member> members = {{"a.sto", true, false},     {"b.sto", true, false},
                                       {"old.sto", true, true},    {"c.sto", true, false},
                                       {"bare.sto", false, false}, {"d.sto", true, false}};
  std::map<std::string, std::vector<CairnOriginatorId>> notes;
  std::map<std::string, CairnId8> ids;
  for (const Member& m : members) {
    CairnDbHandle db = NewDb(m.name);
    ASSERT_EQ(STODbIDGet(db, &ids[m.name]), 0);
    for (int i = 0; i < 2; i++) {
      const CairnNoteId id = AddNote(db, "shared " + m.name, "");
      CairnOriginatorId oid{};
      ASSERT_EQ(STODbGetNoteInfo(db, id, &oid, nullptr, nullptr), 0);
      notes[m.name].push_back(oid);
    }
    if (m.indexed) {
      ASSERT_EQ(Index(m.name), KV_OK) << Error();
    }
    if (m.old) SetStamps("old.ft", {{"CAIRN_ODSVERSION", "00040000"}});
  }
  ASSERT_EQ(STODbCreate("multi.sto", CAIRN_DB_MODE_MULTI, 1), 0);
  CairnDbHandle multi = 0;
  ASSERT_EQ(STODbOpen("multi.sto", &multi), 0);
  core_dbs.push_back(multi);
  for (const Member& m : members) {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteCreate(multi, &n), 0);
    ASSERT_EQ(STOItemSetText(n, CAIRN_DB_MEMBER_ITEM, m.name.data(), static_cast<uint32_t>(m.name.size())),
              0);
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }

  search_.db = multi;
  search_.multi_db = 1;
  ASSERT_EQ(FtqMultiDbCollectionsOpen(&search_), 0);
  // Four members kept: the arrays grew from 3 to 6.
  ASSERT_EQ(search_.collection_count, 4u);
  EXPECT_EQ(search_.collection_capacity, 6u);
  const std::vector<std::string> kept = {"a.sto", "b.sto", "c.sto", "d.sto"};
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(search_.id_pairs[2 * i], ids[kept[i]].w[0]) << kept[i];
    EXPECT_EQ(search_.id_pairs[2 * i + 1], ids[kept[i]].w[1]) << kept[i];
  }

  search_.options = FTQ_SEARCH_SCORES;
  const Table table = Run("shared");
  ASSERT_EQ(table.count, 8u);
  EXPECT_EQ(table.flags, 0x0003);
  std::multiset<std::string> from;
  for (const Entry& e : table.entries) {
    std::string name;
    for (const auto& [n, id] : ids) {
      if (id.w[0] == e.db[0] && id.w[1] == e.db[1]) name = n;
    }
    from.insert(name);
    ASSERT_TRUE(notes.count(name)) << "a hit from no member";
    bool known = false;
    for (const CairnOriginatorId& oid : notes[name]) {
      known |= e.oid[0] == oid.unid.file.w[0] && e.oid[1] == oid.unid.file.w[1] &&
               e.oid[2] == oid.unid.note.w[0] && e.oid[3] == oid.unid.note.w[1];
    }
    EXPECT_TRUE(known) << name;
    EXPECT_GT(e.score, 0);
  }
  EXPECT_EQ(from, (std::multiset<std::string>{"a.sto", "a.sto", "b.sto", "b.sto", "c.sto", "c.sto", "d.sto",
                                              "d.sto"}));

  // The same through the provider, as the core searches.
  uint16_t status = 1;
  const Table slot = Slot(multi, 0, "shared", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(slot.flags, 0x0002);
  std::multiset<std::string> slot_from;
  for (const Entry& e : slot.entries) {
    for (const auto& [n, id] : ids) {
      if (id.w[0] == e.db[0] && id.w[1] == e.db[1]) slot_from.insert(n);
    }
  }
  EXPECT_EQ(slot_from, from);
  // A member's own index has no catalog fields, and none is asked for.
  EXPECT_FALSE(Logged("has no field")) << LogText();

  // A multi-database database none of whose members has an index to read
  // finds nothing.
  ASSERT_EQ(STODbCreate("none.sto", CAIRN_DB_MODE_MULTI, 1), 0);
  CairnDbHandle none = 0;
  ASSERT_EQ(STODbOpen("none.sto", &none), 0);
  core_dbs.push_back(none);
  for (const char* name : {"old.sto", "bare.sto"}) {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteCreate(none, &n), 0);
    ASSERT_EQ(STOItemSetText(n, CAIRN_DB_MEMBER_ITEM, name, static_cast<uint32_t>(std::strlen(name))), 0);
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }
  const Table empty = Slot(none, 0, "shared", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.size, 8u);
}

TEST(FtqRevisionTimeTest, DayMonthYearTextsWithAMonthAbbreviationAreRead) {
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second;  // year 0: no time
  };
  const Case cases[] = {
      {"05-Mar-97 10:20:30", 1997, 3, 5, 10, 20, 30},
      {"31-Jan-97 01:02:03", 1997, 1, 31, 1, 2, 3},
      {"28-Feb-00 23:59:59", 2000, 2, 28, 23, 59, 59},
      {"01-Apr-97 00:00:00", 1997, 4, 1, 0, 0, 0},
      {"15-May-03 09:00:00", 2003, 5, 15, 9, 0, 0},
      {"30-Jun-97 12:00:00", 1997, 6, 30, 12, 0, 0},
      {"04-Jul-97 07:15:00", 1997, 7, 4, 7, 15, 0},
      {"19-Aug-97 18:45:10", 1997, 8, 19, 18, 45, 10},
      {"09-Sep-97 09:09:09", 1997, 9, 9, 9, 9, 9},
      {"10-Oct-97 10:10:10", 1997, 10, 10, 10, 10, 10},
      {"11-Nov-97 11:11:11", 1997, 11, 11, 11, 11, 11},
      {"24-Dec-99 11:30:00 PM", 1999, 12, 24, 23, 30, 0},
      {"05-Mar-97", 1997, 3, 5, 0, 0, 0},
      // No abbreviation: the time stays zero.
      {"03/05/1997 10:20:30", 0, 0, 0, 0, 0, 0},
      {"05-mar-97 10:20:30", 0, 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0, 0},
      // An abbreviation where no date is: nothing is read.
      {"Mar", 0, 0, 0, 0, 0, 0},
      {"see Mar", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CairnTime t = FtqRevisionTime(c.text);
    if (c.year == 0) {
      EXPECT_EQ(t.w[0] | t.w[1], 0u);
      continue;
    }
    CairnTime want{};
    ASSERT_EQ(CairnTimeFromParts(c.year, c.month, c.day, c.hour, c.minute, c.second, 0, &want), 0);
    EXPECT_EQ(t.w[0], want.w[0]);
    EXPECT_EQ(t.w[1], want.w[1]);
  }
  // An abbreviation at the very end of the longest text is moved within it.
  std::string tail(252, '1');
  tail += "Dec";
  const CairnTime t = FtqRevisionTime(tail.c_str());
  EXPECT_EQ(t.w[0] | t.w[1], 0u);
}

}  // namespace
