// Keeping a database's full-text index through the provider library the
// platform loaded: backed up, the copy opens and answers the same searches;
// purged, the index is empty until the platform rebuilds it; opened with an
// occurrence filter, its searches see only the occurrences the filter keeps;
// closed while a search holds its hits, the search forgets them.
#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/provider/ftq_test_util.h"
#include "fulltext/provider/srk_maint.h"
#include "fulltext/provider/srk_search.h"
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
  decltype(&SrkSearchNew) search_new = nullptr;
  decltype(&SrkSearchGetResult) search_result = nullptr;
  decltype(&SrkSearchFree) search_free = nullptr;
  bool Load() {
    void* lib = dlopen((std::string(KRO_BIN_DIR) + "/libkftq.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (lib == nullptr) return false;
    session_new = reinterpret_cast<decltype(session_new)>(dlsym(lib, "SrkSessionNew"));
    session_free = reinterpret_cast<decltype(session_free)>(dlsym(lib, "SrkSessionFree"));
    open = reinterpret_cast<decltype(open)>(dlsym(lib, "SrkCollectionOpen"));
    close = reinterpret_cast<decltype(close)>(dlsym(lib, "SrkCollectionClose"));
    backup = reinterpret_cast<decltype(backup)>(dlsym(lib, "SrkCollectionBackup"));
    purge = reinterpret_cast<decltype(purge)>(dlsym(lib, "SrkCollectionPurge"));
    search_new = reinterpret_cast<decltype(search_new)>(dlsym(lib, "SrkSearchNew"));
    search_result = reinterpret_cast<decltype(search_result)>(dlsym(lib, "SrkSearchGetResult"));
    search_free = reinterpret_cast<decltype(search_free)>(dlsym(lib, "SrkSearchFree"));
    dlclose(lib);
    return session_new && session_free && open && close && backup && purge && search_new && search_result &&
           search_free;
  }
};

class FtqMaintJourneyTest : public FtqTest {
 protected:
  SrkSession* NewSession(ProviderEntries& lib) {
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "keeper";
    home_ = Home();
    a.home = home_.c_str();
    a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    SrkSession* session = nullptr;
    EXPECT_EQ(lib.session_new(&session, &a), 0);
    return session;
  }
  // The number of hits of an engine query over one collection, -1 when the
  // search fails.
  static int Hits(ProviderEntries& lib, SrkSession* session, Coll* c, const char* query) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = query;
    r.limit = -1;
    void* const collections[1] = {c};
    r.collection_count = 1;
    r.collections = collections;
    SrkSearch* search = nullptr;
    if (lib.search_new(session, &search, &r) != 0 || search == nullptr) return -1;
    int n = 0;
    uint32_t id = 0;
    uint8_t score = 0;
    while (lib.search_result(search, n, &id, &score) == 0) n++;
    lib.search_free(search);
    return n;
  }
  std::string home_;
};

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
    for (size_t i = 0; i < std::size(queries); i++)
      EXPECT_EQ(*reader.Find(queries[i]), want[i]) << queries[i];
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

// What the application's occurrence filter saw, and the filter value whose
// occurrences it drops.
struct DropValue {
  int32_t drop = 0;
  int calls = 0;
};

int DropOccurrences(void* owner, FwFilterBlock* block) {
  auto* f = static_cast<DropValue*>(owner);
  f->calls++;
  return block->filter_value == f->drop ? 0 : 100;
}

// An application opens a database's index with an occurrence filter that
// drops the occurrences asked for with class 7: a search for "cherry [7]"
// finds nothing, one for plain "cherry" (no class, the filter is not asked)
// and for "cherry [3]" finds every note; without the filter "cherry [7]"
// finds them too.
TEST_F(FtqMaintJourneyTest, AnOccurrenceFilterGivenAtOpenDropsWhatItRejects) {
  CairnDbHandle db = NewDb("notes.sto");
  for (int i = 0; i < 12; i++) {
    AddNote(db, "note" + std::to_string(i), i % 3 == 0 ? "apple cherry pie" : "apple tart");
  }
  ASSERT_EQ(Index("notes.sto"), KV_OK) << Error();
  ASSERT_NE(CairnFtProvider(nullptr), nullptr);
  ProviderEntries lib;
  ASSERT_TRUE(lib.Load()) << dlerror();
  const std::string index = Path("notes.ft");
  auto open = [&](SrkSession* session, DropValue* filter) {
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = index.c_str();
    r.create = kSrkNo;
    r.add_to_defaults = kSrkNo;
    if (filter != nullptr) {
      r.values[0] = reinterpret_cast<intptr_t>(&DropOccurrences);
      r.values[1] = reinterpret_cast<intptr_t>(filter);
    }
    Coll* c = nullptr;
    EXPECT_EQ(lib.open(session, &c, &r), 0);
    return c;
  };

  DropValue filter;
  filter.drop = 7;
  SrkSession* session = NewSession(lib);
  ASSERT_NE(session, nullptr);
  Coll* c = open(session, &filter);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Hits(lib, session, c, "cherry"), 4);
  EXPECT_EQ(filter.calls, 0);
  EXPECT_EQ(Hits(lib, session, c, "cherry [7]"), 0);
  EXPECT_GT(filter.calls, 0);
  EXPECT_EQ(Hits(lib, session, c, "cherry [3]"), 4);
  EXPECT_EQ(Hits(lib, session, c, "apple <And> cherry [7]"), 0);
  EXPECT_EQ(Hits(lib, session, c, "apple"), 12);
  EXPECT_EQ(lib.close(c), 0);
  EXPECT_EQ(lib.session_free(session), 0);

  session = NewSession(lib);
  ASSERT_NE(session, nullptr);
  c = open(session, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Hits(lib, session, c, "cherry [7]"), 4);
  EXPECT_EQ(lib.close(c), 0);
  EXPECT_EQ(lib.session_free(session), 0);
}

// An application searches the indexes of two databases at once and closes
// one of them while the search holds its hits: the search's next read gives
// only the other index's documents, the closed handle is refused, and a new
// search runs on what is left.
TEST_F(FtqMaintJourneyTest, ClosingAnIndexASearchHoldsLeavesTheOtherIndexsHits) {
  for (const char* name : {"a.sto", "b.sto"}) {
    CairnDbHandle db = NewDb(name);
    for (int i = 0; i < (name[0] == 'a' ? 6 : 4); i++)
      AddNote(db, "note" + std::to_string(i), "shared words");
    ASSERT_EQ(Index(name), KV_OK) << Error();
  }
  ASSERT_NE(CairnFtProvider(nullptr), nullptr);
  ProviderEntries lib;
  ASSERT_TRUE(lib.Load()) << dlerror();
  SrkSession* session = NewSession(lib);
  ASSERT_NE(session, nullptr);
  std::vector<Coll*> open;
  for (const char* name : {"a.ft", "b.ft"}) {
    const std::string index = Path(name);
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = index.c_str();
    r.create = kSrkNo;
    Coll* c = nullptr;
    ASSERT_EQ(lib.open(session, &c, &r), 0);
    open.push_back(c);
  }
  SrkSearchRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.selection = "shared";
  r.limit = -1;
  void* const collections[2] = {open[0], open[1]};
  r.collection_count = 2;
  r.collections = collections;
  SrkSearch* search = nullptr;
  ASSERT_EQ(lib.search_new(session, &search, &r), 0);
  auto ids = [&](SrkSearch* from) {
    std::vector<uint32_t> out;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; lib.search_result(from, n, &id, &score) == 0; n++) out.push_back(id);
    return out;
  };
  ASSERT_EQ(ids(search).size(), 10u);
  const uint32_t b_number = static_cast<uint32_t>(open[1]->number - 1);
  ASSERT_EQ(lib.close(open[0]), 0);
  const std::vector<uint32_t> after = ids(search);
  EXPECT_EQ(after.size(), 4u);
  for (uint32_t id : after) EXPECT_EQ(id >> 24, b_number) << id;
  EXPECT_EQ(lib.close(open[0]), kSrkBadHandle);
  EXPECT_EQ(lib.search_free(search), 0);
  void* const left[1] = {open[1]};
  r.collection_count = 1;
  r.collections = left;
  search = nullptr;
  ASSERT_EQ(lib.search_new(session, &search, &r), 0);
  EXPECT_EQ(ids(search).size(), 4u);
  EXPECT_EQ(lib.search_free(search), 0);
  EXPECT_EQ(lib.close(open[1]), 0);
  EXPECT_EQ(lib.session_free(session), 0);
}

}  // namespace
