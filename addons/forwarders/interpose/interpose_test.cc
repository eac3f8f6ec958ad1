// libksto.so linked ahead of libkcairn.so: every name the two share resolves
// to the forwarder, for this program and for the core's calls of its own
// exports alike. The forwarder's slots still hold the core's functions, so
// nothing calls itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/kcairn.h"

namespace {

std::string LibraryOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

class InterposedStoreTest : public cairn::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    alarm(60);  // a call that went round in a loop would never return
  }
  void TearDown() override {
    alarm(0);
    DataDirTest::TearDown();
  }
};

TEST_F(InterposedStoreTest, ForwardedNamesReachTheCoreWithoutALoop) {
  ASSERT_EQ(LibraryOf(dlsym(RTLD_DEFAULT, "STONoteDelete")), "libksto.so");
  ASSERT_EQ(LibraryOf(dlsym(RTLD_DEFAULT, "STODbModeGet")), "libksto.so");
  // The ordinal table gives the core's own functions.
  EXPECT_EQ(LibraryOf(CairnOrdinalLookup(2010)), "libkcairn.so");

  CairnDbHandle db = 0;
  ASSERT_EQ(STODbCreate("interposed.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
  ASSERT_EQ(STODbOpen("interposed.sto", &db), 0);
  CairnNoteHandle note = 0;
  ASSERT_EQ(STONoteCreate(db, &note), 0);
  ASSERT_EQ(STOItemSetText(note, "Form", "Memo", 4), 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id = 0;
  CairnOriginatorId oid{};
  ASSERT_EQ(STONoteGetInfo(note, CAIRN_NOTE_ID, &id), 0);
  ASSERT_EQ(STONoteGetInfo(note, CAIRN_NOTE_OID, &oid), 0);
  ASSERT_EQ(STONoteClose(note), 0);

  // The core's calls of its own exports: opening by UNID looks the note up
  // and opens it; the catalog check reads the database's mode.
  ASSERT_EQ(STONoteOpenByUNID(db, &oid.unid, 0, &note), 0);
  EXPECT_EQ(STONoteClose(note), 0);
  EXPECT_EQ(CairnDbIsCatalog(db), 0);

  EXPECT_EQ(STONoteDelete(db, id, 0), 0);
  EXPECT_EQ(STONoteOpen(db, id, 0, &note), CAIRN_ERR_NOTE_DELETED);
  EXPECT_EQ(STONoteDelete(db, 0x7FFC, 0), CAIRN_ERR_NOTE_NOT_FOUND);
  EXPECT_EQ(STODbClose(db), 0);
}

}  // namespace
