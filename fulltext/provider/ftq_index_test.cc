// Indexing databases through the platform stand-in and the loaded provider.
#include <set>
#include <string>

#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Reads an index with an engine of the test's own: the keys of its
// documents and its stamps.
class IndexReader {
 public:
  IndexReader(const std::string& home, const std::string& path) {
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "ftqtest";
    a.home = home.c_str();
    a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    SrkEngineInstall();
    if (SrkSessionNew(&session_, &a) != 0) return;
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = path.c_str();
    r.create = kSrkNo;
    r.add_to_defaults = kSrkNo;
    if (SrkCollectionOpen(session_, &coll_, &r) < 0) coll_ = nullptr;
  }
  ~IndexReader() {
    if (coll_ != nullptr) SrkCollectionClose(coll_);
    if (session_ != nullptr) SrkSessionFree(session_);
  }
  bool ok() const { return coll_ != nullptr; }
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
      for (int32_t row = 0; row < SdbNumRecords(gsv, t, docid); row++) {
        char text[64] = {};
        if (SdbFieldRead(gsv, t, key, row, text, sizeof text - 1) == 0) out.insert(text);
      }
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
  std::string Stamp(const char* name) {
    SrkCollectionInfoRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.partitions = kSrkNo;
    rq.about = kSrkYes;
    SrkCollectionInfoRecord* info = nullptr;
    std::string value = "<none>";
    if (SrkCollectionGetInfo(coll_, &rq, &info) != 0) return value;
    for (uint16_t i = 0; i < info->about_count; i++) {
      if (info->about[i].name != nullptr && std::string(info->about[i].name) == name) value = info->about[i].value;
    }
    SrkCollectionInfoFree(info);
    return value;
  }

 private:
  SrkSession* session_ = nullptr;
  Coll* coll_ = nullptr;
};

std::string Key(CairnNoteId id) {
  char k[16];
  std::snprintf(k, sizeof k, "%08lx", static_cast<unsigned long>(id));
  return k;
}

// What the core's progress hook was told: the documents to index of each run.
std::vector<uintptr_t> g_to_index;
uint16_t Progress(uint16_t kind, uintptr_t value, uintptr_t) {
  if (kind == 2) g_to_index.push_back(value);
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

TEST_F(FtqIndexTest, LargeDatabaseInBatchesThenAnUpdateSubmitsOnlyWhatChanged) {
  CairnDbHandle db = NewDb("large.sto");
  std::vector<CairnNoteId> ids;
  std::set<std::string> keys;
  for (int i = 0; i < 12000; i++) {
    ids.push_back(AddFullNote(db, i));
    keys.insert(Key(ids.back()));
  }
  ASSERT_EQ(Index("large.sto"), KV_OK) << Error();
  EXPECT_EQ(g_to_index, std::vector<uintptr_t>{12000});
  const KVDATETIME first = IndexedAt("large.sto");
  {
    IndexReader reader(Home(), Path("large.ft"));
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader.Keys(), keys);
    // A full build goes in bulk files of at most 5000 documents.
    std::vector<size_t> records;
    for (int f = 0; std::filesystem::exists(Path("large.ft/temp/bulk" + std::to_string(f) + ".tmp")); f++) {
      std::ifstream in(Path("large.ft/temp/bulk" + std::to_string(f) + ".tmp"));
      std::string line;
      size_t n = 0;
      while (std::getline(in, line)) n += line == "<<EOD>>";
      records.push_back(n);
    }
    EXPECT_EQ(records, (std::vector<size_t>{5000, 5000, 2000}));
    const std::set<std::string> words = reader.Words();
    for (const char* w : {"richbody7", "paragraph", "subject11999", "green"}) EXPECT_TRUE(words.count(w)) << w;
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
}

}  // namespace
