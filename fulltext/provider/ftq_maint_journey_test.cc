// Keeping a database's full-text index through the provider library the
// platform loaded: backed up, the copy opens and answers the same searches;
// purged, the index is empty until the platform rebuilds it.
#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>

#include "fulltext/collection/work_select.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_maint.h"
#include "platform/cairn/cairn_ftq.h"

namespace {

// The engine entries of the loaded provider library itself.
struct ProviderEntries {
  decltype(&SrkSessionNew) session_new = nullptr;
  decltype(&SrkSessionFree) session_free = nullptr;
  decltype(&SrkCollectionOpen) open = nullptr;
  decltype(&SrkCollectionClose) close = nullptr;
  decltype(&SrkCollectionBackup) backup = nullptr;
  decltype(&SrkCollectionPurge) purge = nullptr;
  bool Load() {
    void* lib = dlopen((std::string(KRO_BIN_DIR) + "/libkftq.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) return false;
    session_new = reinterpret_cast<decltype(session_new)>(dlsym(lib, "SrkSessionNew"));
    session_free = reinterpret_cast<decltype(session_free)>(dlsym(lib, "SrkSessionFree"));
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "SrkCollectionOpen"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "SrkCollectionClose"));
    backup = reinterpret_cast<decltype(backup)>(dlsym(lib, "SrkCollectionBackup"));
    purge = reinterpret_cast<decltype(purge)>(dlsym(lib, "SrkCollectionPurge"));
    dlclose(lib);
    return session_new && session_free && open && close && backup && purge;
  }
};

class FtqMaintJourneyTest : public FtqTest {};

TEST_F(FtqMaintJourneyTest, BackupAnswersTheSameSearchesAndPurgeEmptiesUntilRebuilt) {
  CairnDbHandle db = NewDb("notes.sto");
  std::vector<CairnNoteId> ids;
  for (int i = 0; i < 40; i++) {
    ids.push_back(AddNote(db, "note" + std::to_string(i), i % 2 ? "odd words here" : "even words there"));
  }
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  // Notes deleted in the database leave the index at the next update.
  for (int i = 0; i < 6; i++) ASSERT_EQ(STONoteDelete(db, ids[i], 0), 0);
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  const char* const queries[] = {"odd", "even", "words", "note17"};
  std::vector<std::set<std::string>> want;
  {
    FtqEngineReader reader(Home(), Path("notes.ft"));
    ASSERT_TRUE(reader.ok());
    for (const char* q : queries) want.push_back(*reader.Find(q));
  }
  EXPECT_EQ(want[0].size(), 17u);
  EXPECT_EQ(want[1].size(), 17u);

  ASSERT_NE(CairnFtProvider(nullptr), nullptr);
  ProviderEntries lib;
  ASSERT_TRUE(lib.Load()) << dlerror();
  SrkSessionArgs a{};
  a.header = {sizeof a, kSrkVersion};
  a.app_name = "keeper";
  const std::string home = Home();
  a.home = home.c_str();
  a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
  SrkSession* session = nullptr;
  ASSERT_EQ(lib.session_new(&session, &a), 0);
  const std::string index = Path("notes.ft");
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = index.c_str();
  r.create = kSrkNo;
  r.add_to_defaults = kSrkNo;
  r.service_mode = kWorkAllowAdd | kWorkAllowDelete | kWorkAllowBackup | kWorkAllowPurge;
  Coll* c = nullptr;
  ASSERT_EQ(lib.open(session, &c, &r), 0);

  // The backup, made at once, opens and answers the same searches.
  const std::string copy = Path("copy.ft");
  SrkCollectionBackupRecord backup{{sizeof backup, kSrkVersion}, c, copy.c_str(), 11, 10, kSrkMaintNow};
  ASSERT_EQ(lib.backup(session, &backup), 0);
  {
    FtqEngineReader reader(Home(), copy);
    ASSERT_TRUE(reader.ok());
    for (size_t i = 0; i < std::size(queries); i++) EXPECT_EQ(*reader.Find(queries[i]), want[i]) << queries[i];
  }
  // Purged (waiting 20 ms for other users), the index keeps its frame and
  // holds nothing.
  SrkCollectionPurgeRecord purge{{sizeof purge, kSrkVersion}, c, 20, 10};
  ASSERT_EQ(lib.purge(session, &purge), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("notes.ft/style")));
  EXPECT_EQ(lib.close(c), 0);
  EXPECT_EQ(lib.session_free(session), 0);
  {
    FtqEngineReader reader(Home(), Path("notes.ft"));
    ASSERT_TRUE(reader.ok());
    EXPECT_TRUE(reader.Find("words")->empty());
  }
  // A purged index has lost its stamps: an update run refuses it, and the
  // platform's rebuild option builds it again from the database.
  EXPECT_NE(Index("notes.sto"), KV_OK);
  ASSERT_EQ(Index("notes.sto", 0x0002), KV_OK) << Error();
  FtqEngineReader reader(Home(), Path("notes.ft"));
  ASSERT_TRUE(reader.ok());
  for (size_t i = 0; i < std::size(queries); i++) EXPECT_EQ(*reader.Find(queries[i]), want[i]) << queries[i];
}

}  // namespace
