// The note store: databases, notes, items, modified-note tables, replica
// information, formulas, and what two processes see of one database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_fulltext.h"
#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/cairn_time.h"

namespace cairn {
namespace {

// Gives a test one open single-mode database, web.nsf, in the data folder of the base fixture.
// Tests that need a second view of the same file open "web.nsf" again, in this process or in a
// forked one, and compare what that handle sees with what db_ sees.
class DbTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    // Created with overwrite 0, so SetUp fails if a web.nsf is already there. The ASSERT matters:
    // after a fatal failure in SetUp, gtest skips the test body, which would otherwise run with
    // db_ still 0.
    ASSERT_EQ(STODbCreate("web.nsf", CAIRN_DB_MODE_SINGLE, 0), 0);
    ASSERT_EQ(STODbOpen("web.nsf", &db_), 0);
  }
  void TearDown() override {
    // The handle is closed before the base class does its own teardown. A test that closes db_
    // itself must put a freshly opened handle back into it, as the replica and killed-writer tests
    // do.
    STODbClose(db_);
    DataDirTest::TearDown();
  }
  // Stores a note with one text item; returns its id.
  CairnNoteId AddNote(const std::string& subject) {
    // EXPECT is used here, not ASSERT, because a fatal assertion returns without a value and
    // cannot stand in a function that returns an id.
    CairnNoteHandle note;
    EXPECT_EQ(STONoteCreate(db_, &note), 0);
    EXPECT_EQ(STOItemSetText(note, "Subject", subject.data(), static_cast<uint32_t>(subject.size())), 0);
    EXPECT_EQ(STONoteUpdate(note, 0), 0);
    CairnNoteId id = 0;
    // The id can only be read after the update, since an unsaved note reports 0. It names the note
    // in the database, not the handle, so it stays usable after the close below.
    STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
    STONoteClose(note);
    return id;
  }
  std::vector<CairnNoteId> Ids(CairnMemHandle table) {
    std::vector<CairnNoteId> ids;
    CairnNoteId id;
    // The first call passes 1 to start the walk and later calls pass 0 to continue it. The same
    // `id` is handed back in on each round, so it must not be changed between calls. The table
    // stays the caller's to free.
    for (int first = 1; CairnIdTableNext(table, first, &id); first = 0) ids.push_back(id);
    return ids;
  }

  CairnDbHandle db_ = 0;
};

// Runs on the base fixture, so no database is open at the start. The loop's successful "plain.nsf"
// is needed further down, where creating it again must give CAIRN_ERR_DB_EXISTS without overwrite
// and succeed with it. The nested case expects success although the test makes no sub/dir itself.
// "sub/../../outside.nsf" goes one level down and two up, so it ends one level above the folder
// and is refused even though it begins with a plain name.
TEST_F(DataDirTest, DatabaseNamesAreConfinedToTheDataFolder) {
  struct Case {
    const char* name;
    CairnStatus status;
  } const cases[] = {
      {"plain.nsf", 0},
      {"sub/dir/nested.nsf", 0},
      {"../outside.nsf", CAIRN_ERR_PATH_REFUSED},
      {"sub/../../outside.nsf", CAIRN_ERR_PATH_REFUSED},
      {"/etc/passwd.nsf", CAIRN_ERR_PATH_REFUSED},
      {"", CAIRN_ERR_PATH_REFUSED},
  };
  for (const Case& c : cases) EXPECT_EQ(STODbCreate(c.name, 0, 0), c.status) << c.name;
  std::string inside = dir_ + "/abs.nsf";
  EXPECT_EQ(STODbCreate(inside.c_str(), 0, 0), 0) << "an absolute path inside the folder is fine";
  EXPECT_EQ(STODbCreate("plain.nsf", 0, 0), CAIRN_ERR_DB_EXISTS);
  EXPECT_EQ(STODbCreate("plain.nsf", 0, 1), 0) << "overwrite";
  CairnDbHandle db;
  EXPECT_EQ(STODbOpen("missing.nsf", &db), CAIRN_ERR_NO_SUCH_FILE);
  EXPECT_EQ(STODbOpen("../x.nsf", &db), CAIRN_ERR_PATH_REFUSED);
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before STODbOpen looks at it.
  std::ofstream(Path("junk.nsf")) << "this is not a database at all, just some text";
  EXPECT_EQ(STODbOpen("junk.nsf", &db), CAIRN_ERR_DB_DAMAGED);
  EXPECT_FALSE(std::filesystem::exists(Path("outside.nsf")));
}

TEST_F(DbTest, DatabasePropertiesAndPaths) {
  CairnId8 id{};
  ASSERT_EQ(STODbIDGet(db_, &id), 0);
  // Either word of an id may be zero by itself; only both being zero would mean that no id was
  // made.
  EXPECT_TRUE(id.w[0] || id.w[1]);
  // 9 is none of the defined modes. CAIRN_DB_MODE_SINGLE is 0, so starting from 0 would hide a
  // call that succeeds without writing its result.
  uint16_t mode = 9;
  ASSERT_EQ(STODbModeGet(db_, &mode), 0);
  EXPECT_EQ(mode, CAIRN_DB_MODE_SINGLE);
  char canonical[CAIRN_MAX_PATH], expanded[CAIRN_MAX_PATH];
  ASSERT_EQ(STODbPathGet(db_, canonical, expanded), 0);
  EXPECT_STREQ(canonical, "web.nsf");
  EXPECT_EQ(std::string(expanded), dir_ + "/web.nsf");
  ASSERT_EQ(STODbCreate("multi.nsf", CAIRN_DB_MODE_MULTI, 0), 0);
  CairnDbHandle multi;
  ASSERT_EQ(STODbOpen("multi.nsf", &multi), 0);
  STODbModeGet(multi, &mode);
  EXPECT_EQ(mode, CAIRN_DB_MODE_MULTI);
  STODbClose(multi);
}

// Appends one item of each listed type, stores the note, then reads it back through a new handle,
// so the values compared come from the database and not from the note that was built in memory.
// Values go in without a type word and come out with one, which is why each length grows by 2:
// "Hello" goes in as 5 bytes and comes out as 7, and the empty text comes out as 2.
TEST_F(DbTest, ItemsOfEveryTypeRoundTripThroughAppendInfoAndNext) {
  const double number = 3.25;
  uint8_t number_bytes[8];
  std::memcpy(number_bytes, &number, 8);
  // Count 2, then the lengths 3 and 2, then the texts "one" and "hi" run together without padding
  // or NULs: 6 bytes of head and 5 of text make 11.
  const uint8_t list[] = {2, 0, 3, 0, 2, 0, 'o', 'n', 'e', 'h', 'i'};
  const uint8_t time[] = {1, 2, 3, 4, 5, 6, 7, 0};
  uint8_t composite[12] = {};
  CairnRecordHeadWrite(composite, CAIRN_SIG_GRAPHIC, 12);
  uint8_t object[CAIRN_FILE_OBJECT_SIZE + 5] = {0, 0, 5, 0};
  std::memcpy(object + CAIRN_FILE_OBJECT_SIZE, "a.txt", 5);
  const uint8_t highlights[] = {1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
  const uint8_t formula[] = {'M', 'F', 1, 0, 1, 0, 4, 0, '@', 'A', 'l', 'l'};
  struct Case {
    const char* name;
    uint16_t type;
    const void* value;
    uint32_t len;
  } const cases[] = {
      {"Subject", CAIRN_TYPE_TEXT, "Hello", 5},
      {"Categories", CAIRN_TYPE_TEXT_LIST, list, sizeof list},
      {"Price", CAIRN_TYPE_NUMBER, number_bytes, 8},
      {"Due", CAIRN_TYPE_TIME, time, 8},
      {"Body", CAIRN_TYPE_COMPOSITE, composite, sizeof composite},
      {"$FILE", CAIRN_TYPE_OBJECT, object, sizeof object},
      {"$Highlights_Body", CAIRN_TYPE_HIGHLIGHTS, highlights, sizeof highlights},
      {"$ReplFormula", CAIRN_TYPE_FORMULA, formula, sizeof formula},
      {"Empty", CAIRN_TYPE_TEXT, "", 0},
  };
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  for (const Case& c : cases) {
    ASSERT_EQ(STOItemAppend(note, CAIRN_ITEM_SUMMARY, c.name, static_cast<uint16_t>(std::strlen(c.name)),
                            c.type, c.value, c.len),
              0)
        << c.name;
  }
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
  // The walk with no name gives every item in order, value behind its type word.
  CairnItemRef item{};
  uint16_t type;
  const void* value;
  uint32_t len;
  size_t k = 0;
  // `item` serves as both the previous item and the output. That works because STOItemInfoNext
  // takes the previous reference by value, so writing the new one cannot disturb the lookup.
  for (CairnStatus s = STOItemInfo(note, nullptr, 0, &item, &type, &value, &len); s == 0;
       s = STOItemInfoNext(note, item, nullptr, 0, &item, &type, &value, &len), ++k) {
    // Must come before cases[k] is read: an extra item would index past the array. Too few items
    // are caught by the check of k after the loop.
    ASSERT_LT(k, std::size(cases));
    const Case& c = cases[k];
    EXPECT_EQ(type, c.type) << c.name;
    ASSERT_EQ(len, c.len + 2) << c.name;
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The type word is little-endian whatever the host, so it is put together from bytes. For a
    // text item the bytes 0x00, 0x05 give 0x0500.
    EXPECT_EQ(bytes[0] | bytes[1] << 8, c.type);
    EXPECT_EQ(std::memcmp(bytes + 2, c.value, c.len), 0) << c.name;
    char name[CAIRN_MAX_ITEM_NAME + 1];
    uint16_t flags;
    ASSERT_EQ(STOItemQuery(item, name, sizeof name, &flags, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(flags, CAIRN_ITEM_SUMMARY);
  }
  EXPECT_EQ(k, std::size(cases));
  // Lookup by name is case-blind.
  EXPECT_EQ(STOItemInfo(note, "subject", 7, nullptr, &type, nullptr, nullptr), 0);
  EXPECT_EQ(type, CAIRN_TYPE_TEXT);
  EXPECT_EQ(STOItemInfo(note, "Nothing", 7, nullptr, nullptr, nullptr, nullptr), CAIRN_ERR_ITEM_NOT_FOUND);
  STONoteClose(note);
}

// "Other" items are interleaved with the "$FILE" ones, so a walk by name has to skip entries and
// still keep append order. Starting with "$file" and going on with "$FILE" shows that both lookup
// calls ignore case. The values are bare file names with no object header, which STOItemAppend
// accepts since the type is only a label to it.
TEST_F(DbTest, SeveralItemsOfOneNameAreWalkedByName) {
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  for (const char* file : {"a.txt", "b.txt", "c.txt"}) {
    STOItemAppend(note, 0, "$FILE", 5, CAIRN_TYPE_OBJECT, file, 5);
    STOItemAppend(note, 0, "Other", 5, CAIRN_TYPE_TEXT, "x", 1);
  }
  std::vector<std::string> seen;
  CairnItemRef item;
  const void* value;
  uint32_t len;
  for (CairnStatus s = STOItemInfo(note, "$file", 5, &item, nullptr, &value, &len); s == 0;
       s = STOItemInfoNext(note, item, "$FILE", 5, &item, nullptr, &value, &len)) {
    // The value begins with the 2-byte type, and the length counts it: "a.txt" is reported as 7
    // bytes, of which the last 5 are the name. Copying into a string also keeps the result
    // independent of the note's memory, which the delete below may change.
    seen.emplace_back(static_cast<const char*>(value) + 2, len - 2);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(STOItemDelete(note, "$FILE", 5), 0);
  EXPECT_EQ(STOItemInfo(note, "$FILE", 5, nullptr, nullptr, nullptr, nullptr), CAIRN_ERR_ITEM_NOT_FOUND);
  EXPECT_EQ(STOItemDelete(note, "$FILE", 5), CAIRN_ERR_ITEM_NOT_FOUND);
  STONoteClose(note);
}

// Writes typed items, stores and reopens the note, then reads them back along with the error for a
// missing item, a wrong type and a bad name. The wrong-type checks show that the calls do not
// convert: a number is not handed out as text, and a plain text item is not turned into a list by
// an append.
TEST_F(DbTest, TypedValuesAndTheirErrors) {
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  ASSERT_EQ(STOItemSetText(note, "Title", "Old", 3), 0);
  ASSERT_EQ(STOItemSetText(note, "Title", "New title", 9), 0);
  ASSERT_EQ(STOItemSetNumber(note, "Count", 42.5), 0);
  CairnTime when;
  CairnTimeFromParts(1997, 3, 5, 14, 2, 9, 0, &when);
  ASSERT_EQ(STOItemSetTime(note, "When", &when), 0);
  ASSERT_EQ(STOItemCreateTextList(note, "Tags", "red", 3), 0);
  ASSERT_EQ(STOItemAppendTextList(note, "Tags", "green", 5), 0);
  // An empty entry still counts. The list becomes "red", "green", "", so the entry count below is
  // 3, the valid indexes are 0 to 2, and index 3 is the first one refused.
  ASSERT_EQ(STOItemAppendTextList(note, "Tags", "", 0), 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
  char text[32];
  uint16_t len;
  ASSERT_EQ(STOItemGetText(note, "Title", text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "New title") << "a set replaces the item";
  // The size includes the terminating NUL, so 4 leaves room for three characters. A cut is a
  // success here, not an error, unlike the item name buffer of STOItemQuery.
  EXPECT_EQ(STOItemGetText(note, "Title", text, 4, &len), 0);
  EXPECT_STREQ(text, "New") << "cut to a short buffer";
  double number = 0;
  ASSERT_EQ(STOItemGetNumber(note, "Count", &number), 0);
  EXPECT_EQ(number, 42.5);
  CairnTime back{};
  ASSERT_EQ(STOItemGetTime(note, "When", &back), 0);
  EXPECT_EQ(CairnTimeCompare(&back, &when), 0);
  uint16_t count = 0;
  ASSERT_EQ(STOItemGetTextListEntries(note, "Tags", &count), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(STOItemGetTextListEntry(note, "Tags", 1, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "green");
  EXPECT_EQ(STOItemGetTextListEntry(note, "Tags", 3, text, sizeof text, &len), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(STOItemGetNumber(note, "Title", &number), CAIRN_ERR_WRONG_ITEM_TYPE);
  EXPECT_EQ(STOItemGetTime(note, "Count", &back), CAIRN_ERR_WRONG_ITEM_TYPE);
  EXPECT_EQ(STOItemGetText(note, "Count", text, sizeof text, &len), CAIRN_ERR_WRONG_ITEM_TYPE);
  EXPECT_EQ(STOItemAppendTextList(note, "Title", "x", 1), CAIRN_ERR_WRONG_ITEM_TYPE);
  EXPECT_EQ(STOItemGetNumber(note, "Missing", &number), CAIRN_ERR_ITEM_NOT_FOUND);
  // One byte over the limit, 256 in all, which still fits the uint16_t length. The refusal is
  // therefore due to the limit and not to a length that wrapped round.
  std::string long_name(CAIRN_MAX_ITEM_NAME + 1, 'n');
  EXPECT_EQ(STOItemAppend(note, 0, long_name.c_str(), static_cast<uint16_t>(long_name.size()),
                          CAIRN_TYPE_TEXT, "", 0),
            CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(STOItemAppend(note, 0, "", 0, CAIRN_TYPE_TEXT, "", 0), CAIRN_ERR_BAD_ARGUMENT);
  // The length 3 is given explicitly, so the bytes 'A', NUL, 'B' all reach the call. Measured with
  // strlen the name would be just "A" and would be accepted.
  EXPECT_EQ(STOItemAppend(note, 0, "A\0B", 3, CAIRN_TYPE_TEXT, "", 0), CAIRN_ERR_BAD_ARGUMENT);
  STONoteClose(note);
}

TEST_F(DbTest, BadHandlesGiveStatusesNotCrashes) {
  CairnNoteHandle note;
  CairnId8 id;
  CairnTime t{};
  CairnMemHandle table;
  // A value this test never got from STODbOpen. The calls must look a handle up before using it,
  // and 0 has to fail in the same way.
  const CairnDbHandle bad_db = 0x5000FFFF;
  EXPECT_EQ(STODbIDGet(bad_db, &id), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(STODbModifiedTime(0, &t), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(STODbGetModifiedNoteTable(bad_db, 1, &t, &t, &table), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(STONoteCreate(bad_db, &note), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(STONoteOpen(db_, 4000, 0, &note), CAIRN_ERR_NOTE_NOT_FOUND);
  EXPECT_EQ(STOItemInfo(0x6000FFFF, "x", 1, nullptr, nullptr, nullptr, nullptr), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(STONoteUpdate(db_, 0), CAIRN_ERR_BAD_HANDLE) << "a database handle is not a note handle";
  // A note whose database was closed fails cleanly.
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  CairnDbHandle second;
  ASSERT_EQ(STODbOpen("web.nsf", &second), 0);
  CairnNoteHandle orphan;
  // `orphan` belongs to the second handle while `note` belongs to db_, both on the same file.
  // Closing `second` cuts off only the orphan, whose update then fails although web.nsf is still
  // open through db_. The note handle itself still has to be closed by its owner.
  ASSERT_EQ(STONoteCreate(second, &orphan), 0);
  STODbClose(second);
  EXPECT_EQ(STONoteUpdate(orphan, 0), CAIRN_ERR_BAD_HANDLE);
  STONoteClose(orphan);
  STONoteClose(note);
  // "Longer" needs 7 bytes with its NUL. Names are refused when they do not fit, not cut, since a
  // cut name could be taken for another item's.
  char name[4];
  CairnItemRef ref{};
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  STOItemAppend(note, 0, "Longer", 6, CAIRN_TYPE_TEXT, "", 0);
  STOItemInfo(note, "Longer", 6, &ref, nullptr, nullptr, nullptr);
  EXPECT_EQ(STOItemQuery(ref, name, sizeof name, nullptr, nullptr, nullptr, nullptr),
            CAIRN_ERR_BUFFER_TOO_SMALL);
  // The note holds a single item, so index 99 is out of range. A reference is just a note handle
  // and an index, so the index has to be checked on use.
  ref.index = 99;
  EXPECT_EQ(STOItemQuery(ref, nullptr, 0, nullptr, nullptr, nullptr, nullptr), CAIRN_ERR_ITEM_NOT_FOUND);
  STONoteClose(note);
}

// Follows the loop of an incremental reader: take everything since the minimum time, keep `until`,
// and pass it as `since` next time. This only loses nothing if change times strictly increase,
// because `since` is exclusive: a change stamped with exactly the time in `until` would be missed
// by the next call.
TEST_F(DbTest, ModifiedNoteTableListsChangesSinceATimeAndFlagsDeletions) {
  CairnTime minimum;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
  CairnNoteId a = AddNote("a"), b = AddNote("b"), c = AddNote("c");
  EXPECT_EQ(a % 4, 0u);
  EXPECT_TRUE(a < b && b < c);
  CairnTime until{};
  CairnMemHandle table;
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_DOCUMENT, &minimum, &until, &table), 0);
  EXPECT_EQ(Ids(table), (std::vector<CairnNoteId>{a, b, c}));
  CairnIdTableFree(table);
  CairnTime modified;
  STODbModifiedTime(db_, &modified);
  EXPECT_EQ(CairnTimeCompare(&until, &modified), 0);

  // Change b, delete c, add d: exactly those come after `until`.
  CairnNoteHandle note;
  ASSERT_EQ(STONoteOpen(db_, b, 0, &note), 0);
  STOItemSetText(note, "Subject", "b2", 2);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  STONoteClose(note);
  ASSERT_EQ(STONoteDelete(db_, c, 0), 0);
  CairnNoteId d = AddNote("d");
  CairnTime until2{};
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_DOCUMENT, &until, &until2, &table), 0);
  // The stub of c comes after d although c is the smaller id, so the deleted flag takes part in
  // the table's order. The note a is absent because it has not changed since `until`.
  EXPECT_EQ(Ids(table), (std::vector<CairnNoteId>{b, d, c | CAIRN_NOTE_ID_DELETED}));
  CairnIdTableFree(table);
  EXPECT_GT(CairnTimeCompare(&until2, &until), 0);

  // Nothing after the last change; a time after it is refused.
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_DOCUMENT, &until2, &until, &table), 0);
  EXPECT_EQ(CairnIdTableCount(table), 0u);
  CairnIdTableFree(table);
  CairnTime later = until2;
  CairnTimeAdjust(&later, 1, 0);
  EXPECT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_DOCUMENT, &later, &until, &table),
            CAIRN_ERR_NO_MODIFIED_NOTES);
  // Another class is not listed.
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, 0x0800, &minimum, &until, &table), 0);
  EXPECT_EQ(CairnIdTableCount(table), 0u);
  CairnIdTableFree(table);

  // The stub keeps its originator id; the note cannot be opened or deleted again.
  CairnOriginatorId oid{};
  uint16_t note_class = 0;
  ASSERT_EQ(STODbGetNoteInfo(db_, c, &oid, nullptr, &note_class), 0);
  // The first store gave c sequence 1 and the deletion raised it to 2, so a deletion counts as a
  // change of the note.
  EXPECT_EQ(oid.sequence, 2u);
  EXPECT_EQ(note_class, CAIRN_NOTE_CLASS_DOCUMENT);
  EXPECT_EQ(STONoteOpen(db_, c, 0, &note), CAIRN_ERR_NOTE_DELETED);
  EXPECT_EQ(STONoteDelete(db_, c, 512), CAIRN_ERR_NOTE_DELETED);
  // 999996 is a multiple of 4, so it is a well-formed id that was simply never given out. That
  // sets "not found" apart from "deleted", the answer for c.
  EXPECT_EQ(STODbGetNoteInfo(db_, 999996, &oid, nullptr, nullptr), CAIRN_ERR_NOTE_NOT_FOUND);
}

// Stores one note twice through the same handle. The second store must update the note in place
// and raise its sequence to 2, and the handle's own copy of the originator id must follow, because
// it is compared byte for byte with what the database reports.
TEST_F(DbTest, NoteInfoTracksSequenceAndClass) {
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  uint16_t repl_class = 0x0800;
  ASSERT_EQ(STONoteSetInfo(note, CAIRN_NOTE_CLASS, &repl_class), 0);
  uint16_t zero = 0;
  // A class of 0 has no bit for a class mask to match, so such a note could never be selected. The
  // next check fails for another reason: the id belongs to the store and cannot be set.
  EXPECT_EQ(STONoteSetInfo(note, CAIRN_NOTE_CLASS, &zero), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(STONoteSetInfo(note, CAIRN_NOTE_ID, &zero), CAIRN_ERR_BAD_ARGUMENT);
  CairnNoteId id = 1;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  EXPECT_EQ(id, 0u) << "not stored yet";
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnOriginatorId oid{};
  STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  EXPECT_EQ(oid.sequence, 2u);
  CairnId8 dbid;
  STODbIDGet(db_, &dbid);
  // The file part of a note's UNID is the id of the database it was made in, so it can be compared
  // directly with STODbIDGet.
  EXPECT_EQ(std::memcmp(&oid.unid.file, &dbid, 8), 0);
  CairnOriginatorId stored{};
  CairnTime modified;
  uint16_t note_class;
  ASSERT_EQ(STODbGetNoteInfo(db_, id, &stored, &modified, &note_class), 0);
  EXPECT_EQ(std::memcmp(&stored, &oid, sizeof oid), 0);
  EXPECT_EQ(note_class, 0x0800);
  // One store uses a single time for both the modified time and the sequence time. Taking the
  // clock twice could make them differ.
  EXPECT_EQ(CairnTimeCompare(&modified, &oid.sequence_time), 0);
  uint16_t flags = 1;
  STONoteGetInfo(note, CAIRN_NOTE_FLAGS, &flags);
  EXPECT_EQ(flags & CAIRN_NOTE_FLAG_RAW_ITEMS, 0);
  STONoteClose(note);
}

TEST_F(DbTest, ItemDefinitionTableListsNamesTypesAndPositions) {
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  STOItemSetText(note, "Subject", "x", 1);
  STOItemSetNumber(note, "Price", 1);
  CairnTime t;
  CairnTimeNow(&t);
  STOItemSetTime(note, "Due", &t);
  // The set replaces the earlier "Subject", so the note is stored with three items. The table must
  // hold 3 entries too, not one for each spelling.
  STOItemSetText(note, "subject", "y", 1);  // same name, other case
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  STONoteClose(note);
  CairnMemHandle defs;
  ASSERT_EQ(STODbItemDefTable(db_, &defs), 0);
  const void* table = CairnMemLock(defs);
  EXPECT_EQ(CairnItemDefCount(table), 3);
  uint16_t type = 0, position = 9;
  ASSERT_TRUE(CairnItemDefLookup(table, "PRICE", 5, &type, &position));
  EXPECT_EQ(type, CAIRN_TYPE_NUMBER);
  const char* name;
  uint16_t name_len;
  // The position comes from the lookup and is not assumed, so the test does not depend on the
  // table's order. The entry gives back the stored spelling "Price" although "PRICE" was asked
  // for.
  ASSERT_EQ(CairnItemDefEntry(table, position, &type, &name, &name_len), 0);
  // `name` points into the locked block, so it has to be used or copied before CairnMemUnlock
  // below.
  EXPECT_EQ(std::string(name, name_len), "Price");
  EXPECT_FALSE(CairnItemDefLookup(table, "Pric", 4, &type, &position));
  // With 3 entries the valid positions are 0 to 2, so 3 is the first one past the end.
  EXPECT_EQ(CairnItemDefEntry(table, 3, &type, &name, &name_len), CAIRN_ERR_BAD_ARGUMENT);
  CairnMemUnlock(defs);
  CairnMemFree(defs);
  EXPECT_TRUE(CairnItemNameIsValid("$Highlights_Body", 16));
  // The space is 0x20, just below the lowest allowed byte 0x21. STOItemAppend has a looser rule of
  // its own, so this check is for field names and not for what the store can hold.
  EXPECT_FALSE(CairnItemNameIsValid("Two words", 9));
  EXPECT_FALSE(CairnItemNameIsValid("", 0));
}

// The information is read first, changed and written back whole, because the set call replaces the
// complete structure: starting from an empty one would also clear the replica id. Reopening makes
// the second read come from the file. The new handle goes into db_ so that TearDown closes it.
TEST_F(DbTest, ReplicaInformationPersistsAcrossReopen) {
  CairnReplicaInfo info{};
  ASSERT_EQ(STODbReplicaInfoGet(db_, &info), 0);
  CairnId8 dbid;
  STODbIDGet(db_, &dbid);
  EXPECT_EQ(std::memcmp(&info.id, &dbid, 8), 0) << "a new database is its own first replica";
  CairnTime cutoff;
  CairnTimeNow(&cutoff);
  CairnTimeAdjust(&cutoff, -7300, 0);
  info.cutoff = cutoff;
  info.cutoff_days = 7300;
  info.flags = 128;
  ASSERT_EQ(STODbReplicaInfoSet(db_, &info), 0);
  STODbClose(db_);
  ASSERT_EQ(STODbOpen("web.nsf", &db_), 0);
  CairnReplicaInfo back{};
  ASSERT_EQ(STODbReplicaInfoGet(db_, &back), 0);
  EXPECT_EQ(CairnTimeCompare(&back.cutoff, &cutoff), 0);
  EXPECT_EQ(back.cutoff_days, 7300);
  EXPECT_EQ(back.flags, 128);
}

TEST(FormulaTest, CompileAndDecompileRoundTrip) {
  const char* text = "SELECT   Form = \"Page\"  &  @Contains(Subject; \"a  b\")";
  CairnMemHandle compiled;
  uint16_t compiled_len = 0, error_offset = 9;
  ASSERT_EQ(STOFormulaCompile(text, static_cast<uint16_t>(std::strlen(text)), &compiled, &compiled_len,
                              &error_offset),
            0);
  EXPECT_EQ(CairnMemSize(compiled), compiled_len);
  CairnMemHandle back;
  uint16_t back_len;
  ASSERT_EQ(STOFormulaDecompile(CairnMemLock(compiled), compiled_len, &back, &back_len), 0);
  EXPECT_STREQ(static_cast<const char*>(CairnMemLock(back)),
               "SELECT Form = \"Page\" & @Contains(Subject; \"a  b\")");
  CairnMemFree(back);
  EXPECT_EQ(STOFormulaDecompile(CairnMemLock(compiled), compiled_len - 1, &back, &back_len),
            CAIRN_ERR_BAD_FORMULA);
  EXPECT_EQ(STOFormulaDecompile("junk", 4, &back, &back_len), CAIRN_ERR_BAD_FORMULA);
  CairnMemFree(compiled);
  struct Case {
    const char* text;
    uint16_t offset;
  } const bad[] = {{"\"open", 0}, {"(a", 2}, {"a)", 1}, {"[x)", 2}, {"@", 0}, {"x := @1", 5}};
  for (const Case& c : bad) {
    EXPECT_EQ(STOFormulaCompile(c.text, static_cast<uint16_t>(std::strlen(c.text)), &compiled, &compiled_len,
                                &error_offset),
              CAIRN_ERR_FORMULA_SYNTAX)
        << c.text;
    EXPECT_EQ(error_offset, c.offset) << c.text;
    // `compiled` still holds a handle value from an earlier call, so a failed compile has to set
    // it to 0 itself. Otherwise a caller could free or use an old handle.
    EXPECT_EQ(compiled, 0u);
  }
}

// Runs `child` in a forked process and returns its exit status.
template <typename Fn>
int InChild(Fn child) {
  pid_t pid = fork();
  // _exit ends the child at once, without running exit handlers or flushing stdio buffers copied
  // from the parent, and keeps it from going on with the remaining tests. Only the low 8 bits of
  // the result reach the parent, so children should return 0 to 255. The -1 below means the child
  // did not exit by itself, for example because a signal killed it.
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DbTest, ANoteWrittenByOneProcessIsReadByAnother) {
  ASSERT_EQ(InChild([] {
              CairnDbHandle db;
              // The child opens the database anew and does not use the inherited db_, because an
              // SQLite connection must not be carried across a fork. The return codes 1 and 2 tell
              // which step failed.
              if (STODbOpen("web.nsf", &db)) return 1;
              CairnNoteHandle note;
              if (STONoteCreate(db, &note) || STOItemSetText(note, "Subject", "from child", 10) ||
                  STONoteUpdate(note, 0)) {
                return 2;
              }
              return 0;
            }),
            0);
  CairnTime minimum;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
  CairnMemHandle table;
  // db_ was opened before the child wrote, so its reads must not rely on anything cached at open.
  // The child's note is the only one in the database, which is why the first id in the table is
  // enough.
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_ALL, &minimum, nullptr, &table), 0);
  CairnNoteId id;
  ASSERT_TRUE(CairnIdTableNext(table, 1, &id));
  CairnIdTableFree(table);
  CairnNoteHandle note;
  ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
  char text[32];
  ASSERT_EQ(STOItemGetText(note, "Subject", text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "from child");
  STONoteClose(note);
}

// A child stores notes of ten items without end while the parent watches the count, then kills it
// at an arbitrary moment. Since a store is one transaction, each listed note must have either all
// ten items or not be there at all; a note with, say, six would mean the items and the note were
// written separately.
TEST_F(DbTest, AKilledWriterLeavesEveryNoteWhole) {
  constexpr int kItems = 10;
  pid_t pid = fork();
  if (pid == 0) {
    CairnDbHandle db;
    if (STODbOpen("web.nsf", &db)) _exit(1);
    // The loop has no exit: only the parent's SIGKILL ends it. `n % 26` picks the letter that
    // fills the values, so note 27 uses 'b' again.
    for (int n = 0;; ++n) {
      CairnNoteHandle note;
      STONoteCreate(db, &note);
      for (int i = 0; i < kItems; ++i) {
        std::string name = "Item" + std::to_string(i);
        std::string value(200, static_cast<char>('a' + n % 26));
        STOItemSetText(note, name.c_str(), value.data(), static_cast<uint32_t>(value.size()));
      }
      STONoteUpdate(note, 0);
      STONoteClose(note);
    }
  }
  // Let the writer store a good number of notes, then kill it mid-stream.
  CairnTime minimum;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
  // Polls every 10 ms, about 5 seconds in all, and goes on once 50 notes are there. If the limit
  // runs out first, for instance because the child could not open the database, the count check
  // after the reopen fails and the test does not hang.
  for (int tries = 0; tries < 500; ++tries) {
    usleep(10000);
    CairnMemHandle table;
    if (STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_ALL, &minimum, nullptr, &table) == 0) {
      uint32_t count = CairnIdTableCount(table);
      CairnIdTableFree(table);
      if (count >= 50) break;
    }
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so the child gets no chance to finish or roll back its write.
  // Waiting for it makes sure that it is gone, with its file locks, before the database is opened
  // again.
  waitpid(pid, nullptr, 0);
  STODbClose(db_);
  ASSERT_EQ(STODbOpen("web.nsf", &db_), 0);
  CairnMemHandle table;
  ASSERT_EQ(STODbGetModifiedNoteTable(db_, CAIRN_NOTE_CLASS_ALL, &minimum, nullptr, &table), 0);
  EXPECT_GE(CairnIdTableCount(table), 50u);
  CairnNoteId id;
  for (int first = 1; CairnIdTableNext(table, first, &id); first = 0) {
    CairnNoteHandle note;
    ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
    int items = 0;
    CairnItemRef ref;
    for (CairnStatus s = STOItemInfo(note, nullptr, 0, &ref, nullptr, nullptr, nullptr); s == 0;
         s = STOItemInfoNext(note, ref, nullptr, 0, &ref, nullptr, nullptr, nullptr)) {
      ++items;
    }
    EXPECT_EQ(items, kItems) << "note " << id;
    STONoteClose(note);
  }
  CairnIdTableFree(table);
  // The database still takes writes.
  EXPECT_NE(AddNote("after"), 0u);
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST_F(DbTest, FullTextControlSeesIndexRunsOfOtherHandlesAndProcesses) {
  uint32_t value = 99;
  // This run is begun and ended but not marked done, and the child still counts it. CAIRN_FT_DONE,
  // not CAIRN_FT_END, is what takes a run out of the count, so the parent calls it only after the
  // child has finished.
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_BEGIN, 0, nullptr), 0);
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_INDEXERS, 0, &value), 0);
  EXPECT_EQ(value, 1u) << "this run alone";
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_END, 0, nullptr), 0);
  // Another process that starts a run meanwhile counts two and gives up; its
  // delete sees the index in use.
  int child = InChild([] {
    CairnDbHandle db;
    if (STODbOpen("web.nsf", &db)) return 10;
    if (CairnDbFullTextControl(db, CAIRN_FT_BEGIN, 0, nullptr)) return 11;
    uint32_t runs = 0, users = 0;
    CairnDbFullTextControl(db, CAIRN_FT_USERS, 0, &users);
    CairnDbFullTextControl(db, CAIRN_FT_INDEXERS, 0, &runs);
    CairnDbFullTextControl(db, CAIRN_FT_DONE, 0, nullptr);
    CairnDbFullTextControl(db, CAIRN_FT_END, 0, nullptr);
    // Packs both counts into one exit code. The expected 21 means two runs, the parent's and the
    // child's, and one user, so the user count leaves out the run of the handle that asks.
    return static_cast<int>(runs * 10 + users);
  });
  EXPECT_EQ(child, 21);
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_DONE, 0, nullptr), 0);
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_USERS, 0, &value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(CairnDbFullTextControl(db_, CAIRN_FT_BATCH, 0, &value), 0);
  // Only the upper 16 bits are checked; the lower half of the result is left open here.
  EXPECT_EQ(value >> 16, 0u);
  EXPECT_EQ(CairnDbFullTextControl(db_, 99, 0, &value), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnDbFullTextControl(0, CAIRN_FT_CHECK, 0, &value), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnDbIsCatalog(db_), 0);
  ASSERT_EQ(STODbCreate("catalog.nsf", CAIRN_DB_MODE_CATALOG, 0), 0);
  CairnDbHandle catalog;
  ASSERT_EQ(STODbOpen("catalog.nsf", &catalog), 0);
  EXPECT_EQ(CairnDbIsCatalog(catalog), 1);
  STODbClose(catalog);
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

TEST_F(DbTest, NotesAreFoundByTheirUnid) {
  CairnNoteId id = AddNote("by unid");
  CairnOriginatorId oid{};
  ASSERT_EQ(STODbGetNoteInfo(db_, id, &oid, nullptr, nullptr), 0);
  CairnNoteId found = 0;
  ASSERT_EQ(STODbGetNoteInfoByUNID(db_, &oid.unid, &found, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(found, id);
  CairnNoteHandle note;
  ASSERT_EQ(STONoteOpenByUNID(db_, &oid.unid, 0, &note), 0);
  char text[16];
  STOItemGetText(note, "Subject", text, sizeof text, nullptr);
  EXPECT_STREQ(text, "by unid");
  STONoteClose(note);
  CairnUnid other = oid.unid;
  // Flips one bit in the note part and leaves the file part alone. The lookup has to compare the
  // whole UNID, as notes made in one database share the file part.
  other.note.w[0] ^= 1;
  EXPECT_EQ(STODbGetNoteInfoByUNID(db_, &other, &found, nullptr, nullptr, nullptr), CAIRN_ERR_NOTE_NOT_FOUND);
  EXPECT_EQ(STONoteOpenByUNID(db_, &other, 0, &note), CAIRN_ERR_NOTE_NOT_FOUND);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads bytes through iterators, so embedded NULs are kept. A file that cannot be opened gives
  // an empty string, which then fails the comparison with non-empty content.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A batch is one transaction: its writes are seen by its own handle at once,
// by another handle only once it ends, and not at all when it is dropped;
// a write that fails inside it leaves the batch's other writes.
TEST_F(DbTest, ABatchOfWritesIsOneTransaction) {
  CairnDbHandle other;
  ASSERT_EQ(STODbOpen("web.nsf", &other), 0);
  auto store = [&](const char* text) {
    CairnNoteHandle note;
    EXPECT_EQ(STONoteCreate(db_, &note), 0);
    EXPECT_EQ(STOItemSetText(note, "Subject", text, static_cast<uint32_t>(std::strlen(text))), 0);
    EXPECT_EQ(STONoteUpdate(note, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
    STONoteClose(note);
    return id;
  };
  // Answers only whether the note opens through the given handle. The handle is a parameter so
  // that the same note can be tried inside the batch's connection and from outside it.
  auto readable = [](CairnDbHandle db, CairnNoteId id) {
    CairnNoteHandle note;
    if (STONoteOpen(db, id, 0, &note) != 0) return false;
    STONoteClose(note);
    return true;
  };
  // Runs the same steps twice, first committing and then dropping. In the second round the inner
  // end still asks for a commit, yet both notes must vanish, because the outer end alone decides.
  // The failed delete in the middle must undo only itself: `second` is stored after it and shares
  // the fate of `first`.
  for (const int commit : {1, 0}) {
    ASSERT_EQ(STODbBatchBegin(db_), 0);
    ASSERT_EQ(STODbBatchBegin(db_), 0);  // nested: only the outer end counts
    const CairnNoteId first = store("one");
    EXPECT_EQ(STONoteDelete(db_, first + 4000, 0), CAIRN_ERR_NOTE_NOT_FOUND);
    const CairnNoteId second = store("two");
    EXPECT_TRUE(readable(db_, first) && readable(db_, second));
    EXPECT_EQ(STODbBatchEnd(db_, 1), 0);
    EXPECT_FALSE(readable(other, first)) << "the batch is still open";
    EXPECT_EQ(STODbBatchEnd(db_, commit), 0);
    EXPECT_EQ(readable(other, first), commit == 1);
    EXPECT_EQ(readable(other, second), commit == 1);
  }
  // Begins and ends are balanced by now, so one more end has no batch to close and is refused.
  EXPECT_EQ(STODbBatchEnd(db_, 1), CAIRN_ERR_BAD_ARGUMENT);
  // A batch still open when its handle closes is kept.
  ASSERT_EQ(STODbBatchBegin(other), 0);
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(other, &note), 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id = 0;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  EXPECT_EQ(STODbClose(other), 0);
  EXPECT_TRUE(readable(db_, id));
}

TEST_F(DbTest, AnAttachmentMadeInMemoryIsStoredAsAFileIs) {
  // The length 8 is needed because the bytes include a NUL: built from the literal alone, the
  // string would stop after the six characters "GIF89a".
  const std::string content("GIF89a\0\1", 8);
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  ASSERT_EQ(
      STONoteAttachBytes(note, nullptr, content.data(), static_cast<uint32_t>(content.size()), "pic.gif", 0),
      0);
  EXPECT_EQ(STONoteAttachBytes(note, nullptr, content.data(), 8, "a/b", 0), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(STONoteAttachBytes(note, nullptr, nullptr, 8, "x", 0), CAIRN_ERR_BAD_ARGUMENT);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  // Reopening drops the note that held the bytes in memory, so the extraction below has to read
  // them from the database.
  ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
  CairnItemRef item;
  ASSERT_EQ(STOItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(STONoteExtractFile(item, Path("pic.out").c_str()), 0);
  STONoteClose(note);
  std::ifstream in(Path("pic.out"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), content);
}

TEST_F(DbTest, AttachmentsAreStoredExtractedAndDropped) {
  std::string source = Path("report.txt");
  // 70000 bytes do not fit a 16-bit length, and the NUL put at index 5 would cut the content short
  // if it were handled as a C string. A correct round trip rules out both.
  std::string content(70000, 'r');
  content[5] = '\0';
  std::ofstream(source, std::ios::binary) << content;
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  ASSERT_EQ(STONoteAttachFile(note, nullptr, source.c_str(), "report.txt", 0), 0);
  ASSERT_EQ(STONoteAttachFile(note, nullptr, source.c_str(), "copy.txt", 0), 0);
  EXPECT_EQ(STONoteAttachFile(note, nullptr, Path("missing").c_str(), "m", 0), CAIRN_ERR_NO_SUCH_FILE);
  EXPECT_EQ(STONoteAttachFile(note, nullptr, source.c_str(), "../x", 0), CAIRN_ERR_BAD_ARGUMENT);
  // A directory exists, and may even open, but has no bytes to read, so it is reported like a
  // missing file.
  EXPECT_EQ(STONoteAttachFile(note, nullptr, dir_.c_str(), "dir", 0), CAIRN_ERR_NO_SUCH_FILE);
  // Before the store, the file comes from memory.
  CairnItemRef item;
  ASSERT_EQ(STOItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(STONoteExtractFile(item, Path("early.out").c_str()), 0);
  EXPECT_EQ(ReadAll(Path("early.out")), content);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);

  ASSERT_EQ(STONoteOpen(db_, id, 0, &note), 0);
  const void* value;
  uint32_t len;
  ASSERT_EQ(STOItemInfo(note, "$FILE", 5, &item, nullptr, &value, &len), 0);
  EXPECT_GT(len, 37u) << "an attachment object as the full-text provider finds it";
  CairnFileObject object{};
  ASSERT_EQ(
      CairnStructConvert(CAIRN_STRUCT_FILE_OBJECT, static_cast<const uint8_t*>(value) + 2, len - 2, &object),
      0);
  EXPECT_EQ(object.kind, CAIRN_OBJECT_FILE);
  EXPECT_EQ(object.file_size, content.size());
  // The value is laid out as the 2-byte type, the object header, then the name. The name has no
  // NUL of its own, so name_length from the header must bound it.
  EXPECT_EQ(std::string(static_cast<const char*>(value) + 2 + CAIRN_FILE_OBJECT_SIZE, object.name_length),
            "report.txt");
  std::string out = Path("out.txt");
  ASSERT_EQ(STONoteExtractFile(item, out.c_str()), 0);
  EXPECT_EQ(ReadAll(out), content);
  // Detach the first and store: the second still extracts, the first's bytes are gone.
  ASSERT_EQ(STONoteDetachFile(item), 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  ASSERT_EQ(STOItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(STONoteExtractFile(item, out.c_str()), 0);
  EXPECT_EQ(ReadAll(out), content);
  CairnItemRef text_item;
  STOItemSetText(note, "Subject", "s", 1);
  STOItemInfo(note, "Subject", 7, &text_item, nullptr, nullptr, nullptr);
  EXPECT_EQ(STONoteExtractFile(text_item, out.c_str()), CAIRN_ERR_WRONG_ITEM_TYPE);
  EXPECT_EQ(STONoteDetachFile(text_item), CAIRN_ERR_WRONG_ITEM_TYPE);
  STONoteClose(note);
  auto stored_objects = [&] {
    // Opens the file with SQLite directly, past the store's own calls, to count the rows that hold
    // attachment bytes. The store has no call that would show leftover rows. As a separate
    // connection it sees only committed data.
    sqlite3* raw;
    sqlite3_open(Path("web.nsf").c_str(), &raw);
    sqlite3_stmt* st;
    sqlite3_prepare_v2(raw, "SELECT count(*) FROM objects", -1, &st, nullptr);
    sqlite3_step(st);
    int count = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return count;
  };
  // Two files were attached and one was detached before the last store, so one row is left. The
  // text item set since then was not stored and does not matter here.
  EXPECT_EQ(stored_objects(), 1);
  ASSERT_EQ(STONoteDelete(db_, id, 0), 0);
  EXPECT_EQ(stored_objects(), 0) << "a deleted note leaves no file bytes behind";
}

}  // namespace
}  // namespace cairn

namespace cairn {
namespace {

// Counts through the modified-note table from the minimum time, so deletion stubs would be counted
// as well. A failed call also gives 0, which a caller cannot tell from an empty database.
uint32_t CountNotes(CairnDbHandle db) {
  CairnTime minimum;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &minimum);
  CairnMemHandle table;
  if (STODbGetModifiedNoteTable(db, CAIRN_NOTE_CLASS_ALL, &minimum, nullptr, &table)) return 0;
  uint32_t count = CairnIdTableCount(table);
  CairnIdTableFree(table);
  return count;
}

TEST_F(DbTest, ThreadsAndProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 60;
  // Returns the number of notes that could not be stored. A failed create has no handle to close,
  // so it is counted and skipped. The writers compete for one write lock, and waiting for it up to
  // CAIRN_DB_BUSY_MS must not show up as a failure.
  auto write = [](CairnDbHandle db, int n) {
    int failures = 0;
    for (int i = 0; i < n; ++i) {
      CairnNoteHandle note;
      if (STONoteCreate(db, &note)) {
        ++failures;
        continue;
      }
      STOItemSetNumber(note, "N", i);
      failures += STONoteUpdate(note, 0) != 0;
      STONoteClose(note);
    }
    return failures;
  };
  pid_t children[2];
  // The children are forked before the threads start: a fork copies only the calling thread, and a
  // lock held by another would stay locked in the child. Each child leaves through _exit, so it
  // never forks again in this loop. Its code is the failure count, at most 60, or 100 when the
  // open failed.
  for (pid_t& child : children) {
    child = fork();
    if (child == 0) {
      CairnDbHandle db;
      if (STODbOpen("web.nsf", &db)) _exit(100);
      _exit(write(db, kEach));
    }
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // The three threads share one database handle, while each child has its own, so this covers both
  // locking inside the process and locking between processes. The failure count is atomic because
  // the threads add to it at the same time.
  for (int t = 0; t < 3; ++t) threads.emplace_back([&] { failures += write(db_, kEach); });
  for (auto& t : threads) t.join();
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(failures.load(), 0);
  // Two children and three threads with 60 notes each make 300. A lower count with no reported
  // failure would mean that a store succeeded and its note was lost.
  EXPECT_EQ(CountNotes(db_), 5u * kEach);
}

}  // namespace
}  // namespace cairn
