// Lists of the member databases of a multi-database database.
#include "platform/cairn/cairn_dblist.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_ordinals.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

// Runs each test in the data folder set up by DataDirTest, so the names given to the database
// calls are relative to that folder.
class DbListTest : public DataDirTest {
 protected:
  // Adds one member document to an open database. The list follows note-id order, so the order of
  // these calls is the order the tests expect back. The ASSERT macros return from this helper
  // only, not from the test.
  static void AddMember(CairnDbHandle db, const std::string& name) {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteCreate(db, &n), 0);
    ASSERT_EQ(STOItemSetText(n, CAIRN_DB_MEMBER_ITEM, name.data(), static_cast<uint32_t>(name.size())), 0);
    // The list is built from what the database holds when it is opened by name, so the note has to
    // be stored before its handle is closed.
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }
  // Reads the id through a separate open, giving the tests a value that does not come from the
  // list. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  static CairnId8 IdOf(const char* name) {
    CairnDbHandle db = 0;
    EXPECT_EQ(STODbOpen(name, &db), 0);
    CairnId8 id{};
    EXPECT_EQ(STODbIDGet(db, &id), 0);
    STODbClose(db);
    return id;
  }
  using Walked = std::vector<std::pair<std::string, CairnId8>>;
  // Copies the path and id, since the entry is valid only during the call.
  static CairnStatus Collect(void* context, const CairnDbListEntry* e) {
    static_cast<Walked*>(context)->emplace_back(e->path, e->id);
    return 0;
  }
};

// The members named in the multi-database's documents are listed with their
// ids in note order; a name that leaves the data folder, a member that does
// not exist and a document without the item are left out.
TEST_F(DbListTest, ListsTheMembersThatOpenWithTheirIds) {
  ASSERT_EQ(STODbCreate("multi.sto", CAIRN_DB_MODE_MULTI, 0), 0);
  ASSERT_EQ(STODbCreate("b.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  ASSERT_EQ(STODbCreate("sub/a.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  CairnDbHandle multi = 0;
  ASSERT_EQ(STODbOpen("multi.sto", &multi), 0);
  AddMember(multi, "b.sto");
  // The two names that must be dropped stand between the two good ones, so the result also shows
  // that a skipped member does not end the listing.
  AddMember(multi, "../outside.sto");
  AddMember(multi, "missing.sto");
  AddMember(multi, "sub/a.sto");
  CairnNoteHandle other = 0;
  ASSERT_EQ(STONoteCreate(multi, &other), 0);
  ASSERT_EQ(STOItemSetText(other, "Subject", "no member", 9), 0);
  ASSERT_EQ(STONoteUpdate(other, 0), 0);
  STONoteClose(other);
  STODbClose(multi);

  // Through the ordinals, as the provider calls them.
  auto create = reinterpret_cast<decltype(&CairnDbListCreate)>(CairnOrdinalLookup(2579));
  auto walk = reinterpret_cast<decltype(&CairnDbListWalk)>(CairnOrdinalLookup(2236));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(walk, nullptr);
  CairnMemHandle list = 0;
  // The flags value has no effect on the result; a non-zero one is passed to show that it is
  // accepted.
  ASSERT_EQ(create("multi.sto", CAIRN_DBLIST_MEMBERS, 0x10, &list), 0);
  Walked walked;
  ASSERT_EQ(walk(list, &DbListTest::Collect, &walked), 0);
  // Five documents were written and two remain: one name leaves the folder, one database is
  // missing and one document has no member item.
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0].first, "b.sto");
  EXPECT_EQ(walked[1].first, "sub/a.sto");
  const CairnId8 b = IdOf("b.sto"), a = IdOf("sub/a.sto");
  EXPECT_EQ(walked[0].second.w[0], b.w[0]);
  EXPECT_EQ(walked[0].second.w[1], b.w[1]);
  EXPECT_EQ(walked[1].second.w[0], a.w[0]);
  EXPECT_EQ(walked[1].second.w[1], a.w[1]);

  // A callback's status stops the walk and comes back.
  int calls = 0;
  // A lambda without captures converts to the plain function pointer the walk takes, so the
  // counter travels through the context pointer.
  auto stop = [](void* c, const CairnDbListEntry*) -> CairnStatus {
    ++*static_cast<int*>(c);
    return CAIRN_ERR_CANCELLED;
  };
  EXPECT_EQ(walk(list, stop, &calls), CAIRN_ERR_CANCELLED);
  // The list has two entries, so one call proves that the walk ended at the first.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CairnMemFree(list), 0);
  // A freed list, a block that is no list, and no handle at all.
  EXPECT_EQ(walk(list, &DbListTest::Collect, &walked), CAIRN_ERR_BAD_HANDLE);
  CairnMemHandle block = 0;
  // This is a live memory handle whose block is not a list, so being live is not enough for the
  // walk to accept it.
  ASSERT_EQ(CairnMemAlloc(1, 64, &block), 0);
  EXPECT_EQ(walk(block, &DbListTest::Collect, &walked), CAIRN_ERR_BAD_HANDLE);
  CairnMemFree(block);
  EXPECT_EQ(walk(0, &DbListTest::Collect, &walked), CAIRN_ERR_BAD_HANDLE);
  // Still the two entries of the first walk: the refused handles led to no callback.
  EXPECT_EQ(walked.size(), 2u);
}

TEST_F(DbListTest, OtherDatabasesHaveNoMembersAndBadArgumentsAreRefused) {
  ASSERT_EQ(STODbCreate("single.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  ASSERT_EQ(STODbCreate("b.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  CairnDbHandle single = 0;
  ASSERT_EQ(STODbOpen("single.sto", &single), 0);
  // The member document is there on purpose: the list must be empty because of the database's
  // mode, not for want of documents.
  AddMember(single, "b.sto");
  STODbClose(single);
  CairnMemHandle list = 0;
  ASSERT_EQ(CairnDbListCreate("single.sto", CAIRN_DBLIST_MEMBERS, 0, &list), 0);
  Walked walked;
  EXPECT_EQ(CairnDbListWalk(list, &DbListTest::Collect, &walked), 0);
  EXPECT_TRUE(walked.empty());
  CairnMemFree(list);

  EXPECT_EQ(CairnDbListCreate("single.sto", 2, 0, &list), CAIRN_ERR_BAD_ARGUMENT);
  // The variable still held the freed handle of the earlier list, so zero here shows that a
  // refused call clears it.
  EXPECT_EQ(list, 0u);
  EXPECT_EQ(CairnDbListCreate(nullptr, CAIRN_DBLIST_MEMBERS, 0, &list), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnDbListCreate("nothing.sto", CAIRN_DBLIST_MEMBERS, 0, &list), CAIRN_ERR_NO_SUCH_FILE);
  EXPECT_EQ(CairnDbListCreate("../x.sto", CAIRN_DBLIST_MEMBERS, 0, &list), CAIRN_ERR_PATH_REFUSED);
}

}  // namespace
}  // namespace cairn
