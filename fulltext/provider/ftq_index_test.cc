// Indexing databases through the platform stand-in and the loaded provider.
#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <set>
#include <string>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Reads an index with an engine of the test's own: the keys of its
// documents and its stamps.
class IndexReader : public FtqEngineReader {
 public:
  using FtqEngineReader::FtqEngineReader;
  // The keys of the documents a query text finds; "<failed>" when it does
  // not run.
  std::set<std::string> Search(const std::string& text) {
    auto found = Find(text);
    return found ? *found : std::set<std::string>{"<failed>"};
  }
  std::set<std::string> Keys() {
    std::set<std::string> out;
    Gsv* gsv = coll_->task;
    PddRefresh(coll_);
    for (PddEntry* e = PddEntries(coll_); e != nullptr; e = e->next) {
      char path[kPathMax];
      PartPathName(coll_, e->number, path);
      SdbTable* t = nullptr;
      if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) continue;
      const int key = SdbFieldFind(gsv, t, "SrkQgwKey");
      const int docid = SdbFieldFind(gsv, t, "_DOCID");
      const int security = SdbFieldFind(gsv, t, "_SECURITY");
      for (int32_t row = 0; row < SdbNumRecords(gsv, t, docid); row++) {
        // A deleted document keeps its row with a bit above the low 24 set.
        int32_t mark = 0;
        if (security >= 0 && row < SdbNumRecords(gsv, t, security))
          SdbFieldReadInt(gsv, t, security, row, &mark);
        if ((static_cast<uint32_t>(mark) & ~0x00FFFFFFu) != 0) continue;
        char text[64] = {};
        if (SdbFieldRead(gsv, t, key, row, text, sizeof text - 1) == 0) out.insert(text);
      }
      SdbClose(gsv, t);
    }
    return out;
  }
  size_t Partitions() {
    PddRefresh(coll_);
    size_t n = 0;
    for (PddEntry* e = PddEntries(coll_); e != nullptr; e = e->next) n++;
    return n;
  }
  // The document rows of each partition.
  std::multiset<int32_t> PartitionSizes() {
    std::multiset<int32_t> out;
    Gsv* gsv = coll_->task;
    PddRefresh(coll_);
    for (PddEntry* e = PddEntries(coll_); e != nullptr; e = e->next) {
      char path[kPathMax];
      PartPathName(coll_, e->number, path);
      SdbTable* t = nullptr;
      if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) continue;
      out.insert(SdbNumRecords(gsv, t, SdbFieldFind(gsv, t, "_DOCID")));
      SdbClose(gsv, t);
    }
    return out;
  }
  // The words of every partition's word index.
  std::set<std::string> Words() {
    std::set<std::string> out;
    Gsv* gsv = coll_->task;
    PddRefresh(coll_);
    for (PddEntry* e = PddEntries(coll_); e != nullptr; e = e->next) {
      char path[kPathMax];
      PartPathName(coll_, e->number, path);
      SdbTable* t = nullptr;
      if (SdbOpen(gsv, &t, (std::string(path) + ".did").c_str(), 0) != 0) continue;
      const int word = SdbFieldFind(gsv, t, "FWWORD");
      for (int32_t row = 0; word >= 0 && row < SdbNumRecords(gsv, t, word); row++) {
        char text[300] = {};
        if (SdbFieldRead(gsv, t, word, row, text, sizeof text - 1) == 0) out.insert(text);
      }
      SdbClose(gsv, t);
    }
    return out;
  }
  bool SetStamp(const char* name, const char* value) {
    AboutProperty p{0, const_cast<char*>(name), nullptr, const_cast<char*>(value)};
    SrkCollectionSettings settings{};
    settings.header = {sizeof settings, kSrkVersion};
    settings.about_count = 1;
    settings.about = &p;
    if (SrkCollectionInfo(coll_, &settings) != 0) return false;
    while (SrkService(session_) == 0) {
    }
    return true;
  }
  std::string Stamp(const char* name) {
    SrkCollectionInfoRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.partitions = kSrkNo;
    rq.about = kSrkYes;
    SrkCollectionInfoRecord* info = nullptr;
    std::string value = "<none>";
    if (SrkCollectionGetInfo(coll_, &rq, &info) != 0) return value;
    for (uint16_t i = 0; i < info->about_count; i++) {
      if (info->about[i].name != nullptr && std::string(info->about[i].name) == name)
        value = info->about[i].value;
    }
    SrkCollectionInfoFree(info);
    return value;
  }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Key(CairnNoteId id) {
  char k[16];
  std::snprintf(k, sizeof k, "%08lx", static_cast<unsigned long>(id));
  return k;
}

// What the core's progress hook was told: the documents to index of each
// run. While documents are read, the records of each bulk file then in
// g_bulk_dir are counted (the run removes its bulk files when done).
std::vector<uintptr_t> g_to_index;
std::string g_bulk_dir;
std::vector<size_t> g_bulk_records;
uint16_t Progress(uint16_t kind, uintptr_t value, uintptr_t) {
  if (kind == 2) g_to_index.push_back(value);
  if (kind == 4 && !g_bulk_dir.empty()) {
    for (size_t f = g_bulk_records.size();; f++) {
      std::ifstream in(g_bulk_dir + "/bulk" + std::to_string(f) + ".tmp");
      if (!in) break;
      std::string line;
      size_t n = 0;
      while (std::getline(in, line)) n += line == "<<EOD>>";
      g_bulk_records.push_back(n);
    }
  }
  return 0;
}

class FtqIndexTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    g_to_index.clear();
    CairnHookSet(CAIRN_HOOK_PROGRESS, reinterpret_cast<void*>(&Progress));
  }
  void TearDown() override {
    CairnHookSet(CAIRN_HOOK_PROGRESS, nullptr);
    g_bulk_dir.clear();
    FtqTest::TearDown();
  }
};

// A rich-text item of one paragraph per text.
std::string RichText(const std::vector<std::string>& paragraphs) {
  std::string out;
  for (const std::string& p : paragraphs) {
    for (auto [sig, body] : {std::pair<uint16_t, std::string>{CAIRN_SIG_PARAGRAPH, ""},
                             {CAIRN_SIG_TEXT, std::string("\x01\0\0\x0a", 4) + p}}) {
      char head[6];
      const uint32_t len = static_cast<uint32_t>(6 + body.size());
      CairnRecordHeadWrite(head, sig, len);
      out.append(head, 6);
      out += body;
      if (len & 1) out.push_back('\0');
    }
  }
  return out;
}

// A note of every kind of item the feed reads.
CairnNoteId AddFullNote(CairnDbHandle db, int i) {
  CairnNoteHandle n = 0;
  EXPECT_EQ(STONoteCreate(db, &n), 0);
  const std::string subject = "subject" + std::to_string(i);
  STOItemSetText(n, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
  STOItemCreateTextList(n, "Tags", "red", 3);
  STOItemAppendTextList(n, "Tags", "green", 5);
  STOItemSetNumber(n, "Price", i * 1.5);
  CairnTime t{};
  CairnTimeFromParts(1997, 1 + i % 12, 1 + i % 28, 10, 0, 0, 0, &t);
  STOItemSetTime(n, "Due", &t);
  const std::string rich = RichText({"richbody" + std::to_string(i % 50), "second paragraph"});
  STOItemAppend(n, 0, "Body", 4, CAIRN_TYPE_COMPOSITE, rich.data(), static_cast<uint32_t>(rich.size()));
  EXPECT_EQ(STONoteUpdate(n, 0), 0);
  CairnNoteId id = 0;
  STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
  STONoteClose(n);
  return id;
}

TEST_F(FtqIndexTest, FirstBuildIndexesEveryNoteAndReportsTheIndex) {
  CairnDbHandle db = NewDb("small.sto");
  std::set<std::string> keys;
  for (int i = 0; i < 30; i++) keys.insert(Key(AddNote(db, "subject " + std::to_string(i), "the body text")));
  EXPECT_EQ(HasIndex("small.sto"), 0);
  ASSERT_EQ(Index("small.sto"), KV_OK) << Error() << LogText();
  EXPECT_TRUE(std::filesystem::is_directory(Path("small.ft")));
  EXPECT_EQ(HasIndex("small.sto"), 1);
  const KVDATETIME at = IndexedAt("small.sto");
  EXPECT_NE(at.w[0] | at.w[1], 0u);
  IndexReader reader(Home(), Path("small.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.Keys(), keys);
  EXPECT_EQ(reader.Stamp("CAIRN_ODSVERSION"), "00090000");
}

// The database's number and time items are declared as fields of the new
// collection, stored with every note and found by field tests.
TEST_F(FtqIndexTest, NumberAndTimeItemsAreStoredAndFoundByFieldTests) {
  CairnDbHandle db = NewDb("fields.sto");
  std::vector<std::string> keys;
  for (int i = 0; i < 10; i++) keys.push_back(Key(AddFullNote(db, i)));
  ASSERT_EQ(Index("fields.sto"), KV_OK) << Error() << LogText();
  EXPECT_EQ(ReadText(Path("fields.ft/style/style.dts")),
            "    fixwidth:\tPrice\t8 float\r\n    fixwidth:\tDue\t4 xdate\r\n");
  IndexReader reader(Home(), Path("fields.ft"));
  ASSERT_TRUE(reader.ok());
  ASSERT_EQ(reader.Keys().size(), 10u);
  // Price is 1.5 i; Due is the first of month 1 + i, day 1 + i, 1997.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"Price > 9", {keys[7], keys[8], keys[9]}},
      {"Price = 3", {keys[2]}},
      {"Price < 1", {keys[0]}},
      {"Due >= \"08/08/1997\"", {keys[7], keys[8], keys[9]}},
      {"Due < 02/03/1997", {keys[0], keys[1]}},
      {"(Price > 9) <AND> (Due < 09/01/1997)", {keys[7]}},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(reader.Search(query), want) << query;
}

// A catalog database is indexed with 50-character keys of its id and the
// notes' universal ids, the catalog's style fields and its stamps; its index
// time is read back from the "M_" stamp, and changes and deletions find the
// documents by their catalog keys.
TEST_F(FtqIndexTest, CatalogDatabasesUseCatalogKeysAndStamps) {
  ASSERT_EQ(STODbCreate("cat.sto", CAIRN_DB_MODE_CATALOG, 1), 0);
  CairnDbHandle db = 0;
  ASSERT_EQ(STODbOpen("cat.sto", &db), 0);
  core_dbs.push_back(db);
  CairnId8 dbid{};
  ASSERT_EQ(STODbIDGet(db, &dbid), 0);
  char idtext[17];
  std::snprintf(idtext, sizeof idtext, "%08x%08x", dbid.w[0], dbid.w[1]);
  auto key_of = [&](CairnNoteId id) {
    CairnOriginatorId oid{};
    EXPECT_EQ(STODbGetNoteInfo(db, id, &oid, nullptr, nullptr), 0);
    char k[64];
    std::snprintf(k, sizeof k, "%s:%08x%08x:%08x%08x", idtext, oid.unid.file.w[0], oid.unid.file.w[1],
                  oid.unid.note.w[0], oid.unid.note.w[1]);
    return std::string(k);
  };
  std::vector<CairnNoteId> ids;
  std::set<std::string> keys;
  for (int i = 0; i < 6; i++) {
    ids.push_back(AddNote(db, "catalogued " + std::to_string(i), "entry text"));
    keys.insert(key_of(ids.back()));
  }
  ASSERT_EQ(Index("cat.sto", 0x0040), KV_OK) << Error() << LogText();
  EXPECT_EQ(ReadText(Path("cat.ft/style/style.dts")),
            "    varwidth:\t_Summary\t_dv\r\n    varwidth:\t_RestrictedDoc\t_dv\r\n"
            "    varwidth:\tDbCategories\t_dv\r\n    varwidth:\t$WebCrawler\t_dv\r\n"
            "    varwidth:\t_RevisionDate\t_dv\r\n");
  {
    IndexReader reader(Home(), Path("cat.ft"));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.Keys(), keys);
    for (const std::string& k : keys) EXPECT_EQ(k.size(), 50u) << k;
    EXPECT_EQ(reader.Search("catalogued"), keys);
    EXPECT_EQ(reader.Stamp("CAIRN_ODSVERSION"), "00020000");
    EXPECT_EQ(reader.Stamp("CAIRN_CATALOG"), "1");
    EXPECT_EQ(reader.Stamp("CAIRN_DBID"), idtext);
    const std::string m = reader.Stamp(("M_" + std::string(idtext)).c_str());
    ASSERT_EQ(m.size(), 17u) << m;
    EXPECT_EQ(m.back(), '3');  // option 0x0040
    EXPECT_EQ(m.substr(0, 16), reader.Stamp("CAIRN_INDEXTIME"));
    EXPECT_EQ(reader.Stamp(("V_" + std::string(idtext)).c_str()), std::string(32, '0'));
  }
  EXPECT_EQ(HasIndex("cat.sto"), 1);

  // A change and a deletion go by catalog key; the unchanged notes are not
  // submitted again (their index time comes from the "M_" stamp).
  g_to_index.clear();
  SetText(db, ids[1], "Subject", "renamed entry");
  const std::string gone = key_of(ids[2]);
  ASSERT_EQ(STONoteDelete(db, ids[2], 0), 0);
  ASSERT_EQ(Index("cat.sto"), KV_OK) << Error() << LogText();
  EXPECT_EQ(g_to_index, (std::vector<uintptr_t>{2}));
  IndexReader reader(Home(), Path("cat.ft"));
  ASSERT_TRUE(reader.ok());
  keys.erase(gone);
  EXPECT_EQ(reader.Keys(), keys);
  EXPECT_EQ(reader.Search("renamed"), (std::set<std::string>{key_of(ids[1])}));
}

TEST_F(FtqIndexTest, LargeDatabaseInBatchesThenAnUpdateSubmitsOnlyWhatChanged) {
  CairnDbHandle db = NewDb("large.sto");
  std::vector<CairnNoteId> ids;
  std::set<std::string> keys;
  for (int i = 0; i < 12000; i++) {
    ids.push_back(AddFullNote(db, i));
    keys.insert(Key(ids.back()));
  }
  g_bulk_dir = Path("large.ft/temp");
  g_bulk_records.clear();
  ASSERT_EQ(Index("large.sto"), KV_OK) << Error();
  g_bulk_dir.clear();
  EXPECT_EQ(g_to_index, std::vector<uintptr_t>{12000});
  const KVDATETIME first = IndexedAt("large.sto");
  {
    IndexReader reader(Home(), Path("large.ft"));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.Keys(), keys);
    // A full build goes in bulk files of at most 5000 documents; a new
    // index keeps neither them nor the partitions its merges superseded.
    EXPECT_EQ(g_bulk_records, (std::vector<size_t>{5000, 5000, 2000}));
    // Each bulk file is built into one partition; three stay under the
    // policy's partition goal, so none is merged.
    EXPECT_EQ(reader.PartitionSizes(), (std::multiset<int32_t>{5000, 5000, 2000}));
    EXPECT_FALSE(std::filesystem::exists(Path("large.ft/temp/bulk0.tmp")));
    for (const auto& e : std::filesystem::directory_iterator(Path("large.ft/parts"))) {
      EXPECT_NE(e.path().extension(), ".mrg") << e.path();
    }
    const std::set<std::string> words = reader.Words();
    for (const char* w : {"richbody7", "paragraph", "subject11999", "green"})
      EXPECT_TRUE(words.count(w)) << w;
  }
  // 100 notes change, 10 go.
  for (int i = 0; i < 100; i++) SetText(db, ids[i * 7], "Subject", "changed" + std::to_string(i));
  for (int i = 0; i < 10; i++) {
    ASSERT_EQ(STONoteDelete(db, ids[i * 7 + 1], 0), 0);
    keys.erase(Key(ids[i * 7 + 1]));
  }
  g_to_index.clear();
  ASSERT_EQ(Index("large.sto"), KV_OK) << Error();
  EXPECT_EQ(g_to_index, std::vector<uintptr_t>{110});
  const KVDATETIME second = IndexedAt("large.sto");
  EXPECT_TRUE(second.w[1] > first.w[1] || (second.w[1] == first.w[1] && second.w[0] > first.w[0]));
  IndexReader reader(Home(), Path("large.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE(reader.Words().count("changed99"));
  EXPECT_EQ(reader.Keys(), keys);
}

TEST_F(FtqIndexTest, UnchangedDatabaseWritesNothing) {
  CairnDbHandle db = NewDb("same.sto");
  AddNote(db, "alpha", "beta");
  ASSERT_EQ(Index("same.sto"), KV_OK) << Error();
  const KVDATETIME first = IndexedAt("same.sto");
  const auto before = std::filesystem::last_write_time(Path("same.ft/assists"));
  g_to_index.clear();
  ASSERT_EQ(Index("same.sto"), KV_OK) << Error();
  EXPECT_TRUE(g_to_index.empty());
  const KVDATETIME second = IndexedAt("same.sto");
  EXPECT_EQ(std::make_pair(first.w[0], first.w[1]), std::make_pair(second.w[0], second.w[1]));
  EXPECT_EQ(std::filesystem::last_write_time(Path("same.ft/assists")), before);
}

TEST_F(FtqIndexTest, IndexOfAnOldFormatIsDeletedAndRebuiltInTheSameCall) {
  CairnDbHandle db = NewDb("old.sto");
  std::set<std::string> keys;
  for (int i = 0; i < 5; i++) keys.insert(Key(AddNote(db, "note", "text")));
  ASSERT_EQ(Index("old.sto"), KV_OK) << Error();
  {
    IndexReader reader(Home(), Path("old.ft"));
    ASSERT_TRUE(reader.ok());
    ASSERT_TRUE(reader.SetStamp("CAIRN_ODSVERSION", "00050000"));
  }
  std::ofstream(Path("old.ft/marker")) << "left from the old index";
  ASSERT_EQ(Index("old.sto"), KV_OK) << Error();
  EXPECT_FALSE(std::filesystem::exists(Path("old.ft/marker")));
  IndexReader reader(Home(), Path("old.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.Stamp("CAIRN_ODSVERSION"), "00090000");
  EXPECT_EQ(reader.Keys(), keys);
}

TEST_F(FtqIndexTest, StopWordFileWithoutAPathIsFoundThroughTheCoreSearch) {
  CairnDbHandle db = NewDb("stop.sto");
  AddNote(db, "the words", "of a note");
  std::ofstream(Path("words.stp")) << "the\nof\n";
  ASSERT_EQ(CairnFtIndex(db, 0, "words.stp"), 0);
  std::ifstream copied(Path("stop.ft/style/style.stp"));
  std::string text((std::istreambuf_iterator<char>(copied)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "the\nof\n");
}

TEST_F(FtqIndexTest, FileLinksNameTheIndexDirectory) {
  std::filesystem::create_directories(Path("empty"));
  CairnDbHandle target = NewDb("target.sto");
  AddNote(target, "first", "");
  ASSERT_EQ(CairnFtIndex(target, 0, nullptr), 0);
  // The linking databases' notes are stored after the target's index time.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ofstream(Path("plain.txt")) << "x";
  const struct {
    const char* link;  // the ".ft" file's text
    uint16_t status;
  } cases[] = {
      {"missing/dir\n", 0x0F02}, {" \r\n", 0x0F12}, {"", 0x0F12},
      {"plain.txt\n", 0x0F12},   {"empty", 0x0F27}, {"target.ft, more words", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "link" + std::to_string(n++);
    CairnDbHandle db = NewDb(name + ".sto");
    AddNote(db, "linked", "");
    std::ofstream(Path(name + ".ft")) << c.link;
    // Links are read relative to the process's folder; the tests' are the data folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(CairnFtIndex(db, 0, nullptr), c.status) << c.link;
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_regular_file(Path(name + ".ft"))) << c.link;
  }
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  EXPECT_TRUE(std::filesystem::is_empty(Path("empty")));
  IndexReader reader(Home(), Path("target.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE(reader.Words().count("linked")) << "the linking database's note is indexed there";
}

// An index found on "FULLTEXTSEARCHPATH": entries are resolved and must
// exist; nothing is made beside the database or for a missing entry.
TEST_F(FtqIndexTest, IndexOnTheSearchPathIsFoundAndNothingIsMadeElsewhere) {
  // The provider reads the setting once, when it starts: the run needs a
  // process of its own, where this is the provider's first run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [this] {
    std::filesystem::create_directories(Path("search"));
    const std::string list = Path("nowhere") + ";" + Path("search/../search");
    ASSERT_EQ(CairnEnvSet("FULLTEXTSEARCHPATH", list.c_str()), 0);
    CairnDbHandle db = NewDb("sp.sto");
    AddNote(db, "early", "");
    ASSERT_EQ(Index("sp.sto"), KV_OK) << Error() << LogText();
    // No index on the path yet: it was made beside the database; moved there.
    ASSERT_TRUE(std::filesystem::is_directory(Path("sp.ft")));
    std::filesystem::rename(Path("sp.ft"), Path("search/sp.ft"));
    EXPECT_EQ(HasIndex("sp.sto"), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    AddNote(db, "later", "");
    ASSERT_EQ(Index("sp.sto"), KV_OK) << Error() << LogText();
    EXPECT_FALSE(std::filesystem::exists(Path("sp.ft")));
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
    IndexReader reader(Home(), Path("search/sp.ft"));
    ASSERT_TRUE(reader.ok());
    const std::set<std::string> words = reader.Words();
    EXPECT_TRUE(words.count("early") && words.count("later"));
  };
  EXPECT_EXIT(
      {
        run();
        const bool failed = HasFailure();
        // Only the child's stderr reaches the report.
        const ::testing::TestResult* result =
            ::testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int i = 0; i < result->total_part_count(); i++) {
          const ::testing::TestPartResult& part = result->GetTestPartResult(i);
          if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
        }
        TearDown();
        std::exit(failed ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// "FT_INDEX_CDROM" (or option 0x0020) optimizes the collection after the
// run: the batches' partitions become one.
TEST_F(FtqIndexTest, OptimizeForCdromLeavesOnePartition) {
  ASSERT_EQ(CairnEnvSet("FT_INITIAL_DOCS", "2"), 0);
  for (const char* cdrom : {"0", "1"}) {
    ASSERT_EQ(CairnEnvSet("FT_INDEX_CDROM", cdrom), 0);
    const std::string name = std::string("cd") + cdrom + ".sto";
    CairnDbHandle db = NewDb(name);
    for (int i = 0; i < 6; i++) AddNote(db, "note " + std::to_string(i), "");
    ASSERT_EQ(Index(name), KV_OK) << Error() << LogText();
    IndexReader reader(Home(), Path(std::string("cd") + cdrom + ".ft"));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.Keys().size(), 6u);
    if (cdrom[0] == '1') {
      EXPECT_EQ(reader.Partitions(), 1u);
    } else {
      EXPECT_GT(reader.Partitions(), 1u);
    }
  }
}

int g_abort_after = 0;
int AbortHook() { return --g_abort_after < 0 ? 1 : 0; }

TEST_F(FtqIndexTest, AbortedFirstBuildLeavesNoIndex) {
  CairnDbHandle db = NewDb("stopped.sto");
  for (int i = 0; i < 50; i++) AddNote(db, "note " + std::to_string(i), "some words");
  g_abort_after = 40;
  CairnHookSet(CAIRN_HOOK_ABORT, reinterpret_cast<void*>(&AbortHook));
  const uint16_t st = CairnFtIndex(db, 0, nullptr);
  CairnHookSet(CAIRN_HOOK_ABORT, nullptr);
  EXPECT_EQ(st, 0x019D);
  EXPECT_FALSE(std::filesystem::exists(Path("stopped.ft")));
  EXPECT_EQ(HasIndex("stopped.sto"), 0);
  // The next run builds it whole.
  ASSERT_EQ(CairnFtIndex(db, 0, nullptr), 0);
  EXPECT_EQ(HasIndex("stopped.sto"), 1);
}

}  // namespace
