// Indexing databases through the platform stand-in and the loaded provider.
#include <set>
#include <string>

#include "fulltext/collection/pdd_list.h"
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

class FtqIndexTest : public FtqTest {};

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
  IndexReader reader(Path("srkhome"), Path("small.ft"));
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(reader.Keys(), keys);
  EXPECT_EQ(reader.Stamp("CAIRN_ODSVERSION"), "00090000");
}

}  // namespace
