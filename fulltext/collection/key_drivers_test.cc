/*
 * Exercises the four key drivers against two small partitions registered in a session, mostly
 * through the general list calls and sometimes through a driver's own table. The fixture builds
 * the partitions and their lists, and the tests then convert keys, read and write fields in the
 * different modes, delete documents and walk descriptors. Deletion is also tried with a merge
 * marker present from the start and with one that appears halfway. Expected numbers follow from
 * the fixture's layout: "a" holds numbers 1 to 3 and "b" holds 4 to 8.
 */
#include "fulltext/collection/key_drivers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/part_test_util.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlfd_walk.h"
#include "fulltext/storage/generic_sdb.h"

namespace {

// The null entry ends the list for DlstKindsInit.
const DlstOps* const kKinds[] = {&kGenericSdbOps, &kFlatListOps,     &kSrvSesKeyOps,
                                 &kPrimaryKeyOps, &kPartitionKeyOps, nullptr};

// Two registered partitions: "a" of 3 documents whose ids come from runs
// ({100, 2}, {200, 1}), "b" of 5 documents with an empty index and the ids
// 300 to 304 in its "_DOCID" column.
class KeyDriverTest : public PartTask {
 protected:
  void SetUp() override {
    PartTask::SetUp();
    // The column gets 1 in each row, unlike the ids in the runs, so a test that reads 100, 101 or
    // 200 shows that the runs were used.
    MakeDocs("a", {1, 1, 1}, DocIndexBytes({{100, 2}, {200, 1}}));
    MakeDocs("b", {300, 301, 302, 303, 304}, std::string(12, '\0'));
    InitSet();
    // The order of registration fixes the numbering: "a" first gives it base 1, and its 3
    // documents put "b" at base 4.
    a = Register("a");
    b = Register("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(DlstKindsInit(gsv, kKinds), 0);
    srv = DlstKindEntry(gsv, kDlstSrvSesKey);
    pk = DlstKindEntry(gsv, kDlstPartitionKey);
    prim = DlstKindEntry(gsv, kDlstPrimaryKey);
    flat = DlstKindEntry(gsv, kDlstFlatList);
  }
  void TearDown() override {
    // The kinds are freed while the session still exists, before the base class takes it down.
    DlstKindsFree(gsv);
    PartTask::TearDown();
  }
  // Builds a key independently of the driver's own packing, and takes rows past the end too, so
  // tests can form bad keys.
  int32_t Key(const Part* part, int row) const { return static_cast<int32_t>(part->handle) << 16 | row; }
  Part* a = nullptr;
  Part* b = nullptr;
  Dlst* srv = nullptr;
  Dlst* pk = nullptr;
  Dlst* prim = nullptr;
  Dlst* flat = nullptr;
};

// Takes each number through the conversions and back, then tries keys that must fail.
TEST_F(KeyDriverTest, KeysRoundTripAcrossTheKinds) {
  EXPECT_EQ(a->base, 1u);
  EXPECT_EQ(b->base, 4u);
  const uint32_t ids[] = {100, 101, 200, 300, 301, 302, 303, 304};
  for (int32_t number = 1; number <= 8; number++) {
    SCOPED_TRACE(number);
    Part* want = number <= 3 ? a : b;
    // Number minus base: number 5 is row 5 - 4 = 1 of "b".
    int32_t row = number <= 3 ? number - 1 : number - 4;
    int32_t key = 0;
    ASSERT_EQ(DlstFindRow(gsv, srv, number, &key), 0);
    EXPECT_EQ(key, number);
    int32_t partition_key = DlstGetBase(gsv, srv, key);
    EXPECT_EQ(partition_key, Key(want, row));
    int32_t found = 0;
    ASSERT_EQ(DlstFindRow(gsv, pk, number, &found), 0);
    EXPECT_EQ(found, partition_key);
    Part* part = nullptr;
    int32_t got_row = -1;
    ASSERT_EQ(DlstGetEntry(gsv, pk, partition_key, &part, &got_row), 0);
    EXPECT_EQ(part, want);
    EXPECT_EQ(got_row, row);
    // The default GetPart of SrvSesKey goes through its base list.
    ASSERT_EQ(DlstGetEntry(gsv, srv, number, &part, &got_row), 0);
    EXPECT_EQ(got_row, row);
    EXPECT_EQ(DlstGetBase(gsv, pk, partition_key), number);
    // Ids: from the runs in "a", from the column in "b".
    EXPECT_EQ(DlstDocId(gsv, srv, number), ids[number - 1]);
    int32_t id = 0;
    ASSERT_EQ(DlstFindRow(gsv, prim, number, &id), 0);
    EXPECT_EQ(static_cast<uint32_t>(id), ids[number - 1]);
    char title[16];
    ASSERT_EQ(DlstGetText(gsv, srv, number, "title", title, sizeof title, 0), 0);
    // The expected title is built from partition name and row, "b-1" for number 5, so a read from
    // the wrong partition or row would show.
    EXPECT_EQ(std::string(title), std::string(want->name) + "-" + std::to_string(row));
  }
  // PrimaryKey's base: through the external-id map of the ranges.
  EXPECT_EQ(DlstGetBase(gsv, prim, 101), 2);
  EXPECT_EQ(DlstGetBase(gsv, prim, 200), 3);
  // Id 150 lies between the run 100 to 101 and the run starting at 200, so no document has it.
  EXPECT_EQ(DlstGetBase(gsv, prim, 150), 0);
  // Keys outside their kind's range.
  int32_t key = 0;
  // Number 0 fails in the lookup itself, while number 9, one past the last document, is caught on
  // conversion to a partition key.
  EXPECT_EQ(DlstFindRow(gsv, srv, 0, &key), -2);
  EXPECT_EQ(DlstGetBase(gsv, srv, 9), 0);
  EXPECT_EQ(DlstFindRow(gsv, pk, 9, &key), -2);
  Part* part = nullptr;
  int32_t row = 0;
  EXPECT_EQ(DlstGetEntry(gsv, pk, Key(a, 3), &part, &row), -2);  // row 3 of 3 is no row of "b"
  EXPECT_EQ(DlstGetBase(gsv, pk, Key(a, 3)), 0);
  // The handle half is 0x7FFF, which belongs to neither partition.
  EXPECT_EQ(DlstGetEntry(gsv, pk, 0x7FFF0000, &part, &row), -2);
  int32_t value = 0;
  EXPECT_EQ(DlstGetLong(gsv, pk, Key(a, 3), "size", &value), -2);
  EXPECT_EQ(DlstGetLong(gsv, srv, 9, "size", &value), -2);
  // No descriptor of this name is created here, and the '$' keeps the name from being looked up as
  // a table field.
  EXPECT_EQ(DlstGetLong(gsv, srv, 1, "$named", &value), -2);
}

TEST_F(KeyDriverTest, FlatListCountsOverPartitionsInOrder) {
  intptr_t total = 0;
  ASSERT_EQ(DlstGetInfo(gsv, flat, 19, &total), 0);
  EXPECT_EQ(total, 8);
  // One below the lowest accepted code, 19.
  EXPECT_EQ(DlstGetInfo(gsv, flat, 18, &total), -2);
  // Ordinal 4 passes the 3 documents of "a" and leaves 1, so it is row 1 of "b".
  EXPECT_EQ(DlstGetBase(gsv, flat, 4), Key(b, 1));
  EXPECT_EQ(DlstGetBase(gsv, flat, 0), Key(a, 0));
  EXPECT_EQ(DlstGetBase(gsv, flat, 2), Key(a, 2));
  // The ordinals end at 7, as they start from 0 and there are 8 documents.
  EXPECT_EQ(DlstGetBase(gsv, flat, 8), 0);
  // Through the base list: ordinal 4 reads row 1 of "b".
  int32_t value = 0;
  ASSERT_EQ(DlstGetLong(gsv, flat, 4, "_DOCID", &value), 0);
  EXPECT_EQ(value, 301);
  // The extra bit must be gone by the time the driver sees the ordinal: FlatGetBase would take
  // 0x40000004 as far past the 8 documents and return 0.
  ASSERT_EQ(DlstGetLong(gsv, flat, 4 | 0x40000000, "_DOCID", &value), 0);
  EXPECT_EQ(value, 301);
}

// Runs a table of modes against one row of "b". The cases share that row and run in order, so the
// reads of "title" that expect "b-2" must stay ahead of the cases that write it.
TEST_F(KeyDriverTest, AccessModes) {
  const int32_t key = Key(b, 2);
  char buffer[64];
  // One call and what it should leave behind; a null text means the buffer is not compared.
  struct Case {
    int mode;
    const char* name;
    int result;
    int32_t value;
    const char* text;
    uint8_t type;
  } cases[] = {
      {0, "size", 0, 0, nullptr, kSdbFixwidth | kSdbSigned},
      {0, "nothing", 0, 0, nullptr, 0},
      {1, "title", 0, 12, nullptr, 0},
      {2, "size", 0, 20, nullptr, 0},
      {2, "_docid", 0, 302, nullptr, 0},
      {10, "size", 0, 20, nullptr, kSdbFixwidth | kSdbSigned},
      {10, "title", 0, 0, "b-2", kSdbFixwidth | kSdbText},
      {3, "keep", 0, 0, nullptr, 0},
      {4, "title", 0, 0, "b-2", 0},
      {4, "nothing", -2, 0, "", 0},
      {5, "title", 0, 0, nullptr, 0},
      {6, "_DOCID", 0, 0, "\x2e\x01", 0},
      {7, "title", 0, 0, nullptr, 0},
      {9, "title", -2, 0, nullptr, 0},
      {11, "size", -2, 0, nullptr, 0},
  };
  // The io block and buffer are set up afresh per case, so no result carries over from the case
  // before. Modes that write take 55 or "written" from it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + c.name);
    DlstIo io{};
    std::memset(buffer, 0, sizeof buffer);
    io.buffer = buffer;
    io.length = sizeof buffer;
    io.value = 55;
    io.data = "written";
    // Four bytes of "written" are offered, which is why the title reads back as "writ" further
    // down, replacing the full word from mode 5.
    if (c.mode == 7) io.length = 4;
    msgs.clear();
    EXPECT_EQ(pk->ops->Access(gsv, pk, key, c.name, c.mode, &io), c.result);
    if (c.mode == 0 || c.mode == 10) {
      EXPECT_EQ(io.type, c.type);
    }
    // The value is compared where a mode returns a number. A mode 10 case with value 0 is the text
    // one, whose result is in the buffer.
    if (c.mode == 1 || c.mode == 2 || (c.mode == 10 && c.value != 0)) {
      EXPECT_EQ(io.value, c.value);
    }
    if (c.text != nullptr) {
      // For mode 6 the buffer holds raw bytes: id 302 is 0x012E, stored low byte first as 2E 01,
      // and the cleared buffer ends the string.
      EXPECT_STREQ(buffer, c.text);
    }
    // An unknown mode must also report an error, not just return -2.
    if (c.mode == 11) {
      EXPECT_FALSE(msgs.empty());
    }
  }
  // The writes of modes 3, 5 and 7 read back.
  int32_t value = 0;
  ASSERT_EQ(DlstGetLong(gsv, pk, key, "keep", &value), 0);
  EXPECT_EQ(value, 55);
  ASSERT_EQ(DlstGetText(gsv, pk, key, "title", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "writ");
  // Mode 8 opens a stream when the field's kind has one.
  void* stream = nullptr;
  DlstOpenStream(gsv, pk, key, "body", &stream, 0);
  // The third retrieval label names the document's place.
  ASSERT_EQ(DlstGetText(gsv, pk, Key(a, 1), RetLabel(gsv, 2), buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(std::string(buffer), "<" + std::to_string(a->handle) + ":1>");
  // A row beyond the runs has no id.
  a->ranges[1] = 1;
  EXPECT_EQ(DlstGetLong(gsv, pk, Key(a, 2), "_DOCID", &value), -2);
  // Mode 10 by type: a float value comes as its 8 bytes.
  DlstValue typed{};
  ASSERT_EQ(DlstGetValue(gsv, pk, key, "weight", &typed), 0);
  EXPECT_EQ(typed.type, kSdbFixwidth | kSdbFloat);
}

TEST_F(KeyDriverTest, DeleteMarksSecurityOnceAndCommits) {
  // Two neighbouring keys of "a" and one of "b" make two groups, each with its own commit.
  int32_t keys[] = {Key(a, 0), Key(a, 2), Key(b, 1)};
  // 9 is neither outcome, so a flag the driver failed to write would be noticed.
  uint8_t flags[3] = {9, 9, 9};
  // Modes below 4 do nothing.
  EXPECT_EQ(DlstBulk(gsv, pk, keys, 3, 3, nullptr, nullptr), 0);
  int32_t security = 0;
  ASSERT_EQ(DlstGetLong(gsv, pk, keys[0], "_SECURITY", &security), 0);
  EXPECT_EQ(security, 0);

  // Names "keep" as the field that a delete sets to 0. The 7 written next makes that change
  // visible.
  ASSERT_EQ(DlstSetDeleteMark(gsv, "keep"), 0);
  ASSERT_EQ(DlstPutLong(gsv, pk, keys[1], "keep", 7), 0);
  ASSERT_EQ(DlstBulk(gsv, pk, keys, 3, 6, "title", flags), 0);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 3), (std::vector<uint8_t>{0, 0, 0}));
  for (int32_t key : keys) {
    ASSERT_EQ(DlstGetLong(gsv, pk, key, "_SECURITY", &security), 0);
    EXPECT_EQ(static_cast<uint32_t>(security), kSecurityDeleted);
  }
  char title[16];
  ASSERT_EQ(DlstGetText(gsv, pk, keys[0], "title", title, sizeof title, 0), 0);
  EXPECT_STREQ(title, "");
  int32_t mark = 0;
  ASSERT_EQ(DlstGetLong(gsv, pk, keys[1], "keep", &mark), 0);
  EXPECT_EQ(mark, 0);

  // A second delete leaves "_SECURITY" as it is and counts as done.
  ASSERT_EQ(DlstSetDeleteMark(gsv, nullptr), 0);
  // The extra bits 0x300 would be lost if a second delete stored the plain deleted bit over the
  // old value.
  ASSERT_EQ(DlstPutLong(gsv, pk, keys[0], "_SECURITY", static_cast<int32_t>(kSecurityDeleted | 0x300)), 0);
  EXPECT_EQ(DlstBulk(gsv, pk, keys, 1, 6, nullptr, nullptr), 0);
  ASSERT_EQ(DlstGetLong(gsv, pk, keys[0], "_SECURITY", &security), 0);
  EXPECT_EQ(static_cast<uint32_t>(security), kSecurityDeleted | 0x300);

  // A key of an unknown partition or past the rows fails alone.
  int32_t bad[] = {Key(b, 4), Key(b, 5), 0x7FFF0001};
  ASSERT_EQ(DlstBulk(gsv, pk, bad, 3, 6, nullptr, flags), 0);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 3), (std::vector<uint8_t>{0, 1, 1}));
  // Without flags a single failed key turns the whole result into -2, although row 4 counts as
  // done.
  EXPECT_EQ(DlstBulk(gsv, pk, bad, 3, 6, nullptr, nullptr), -2);
}

TEST_F(KeyDriverTest, DeleteDuringAMergeLeavesTheRowsAlone) {
  // The marker exists before the delete starts, so the group of "a" is refused before a row is
  // changed, while "b" goes ahead.
  WriteFile("a.mrg", "");
  int32_t keys[] = {Key(a, 0), Key(a, 1), Key(b, 0)};
  uint8_t flags[3] = {9, 9, 9};
  ASSERT_EQ(DlstBulk(gsv, pk, keys, 3, 6, "title", flags), 0);
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 3), (std::vector<uint8_t>{1, 1, 0}));
  EXPECT_EQ(DlstBulk(gsv, pk, keys, 2, 6, "title", nullptr), -2);
  // Closed and opened again, "a" is as it was and "b" row 0 is deleted.
  PartTablesClose(gsv, a);
  PartTablesClose(gsv, b);
  int32_t security = 0;
  char title[16];
  for (int row = 0; row < 2; row++) {
    ASSERT_EQ(DlstGetLong(gsv, pk, Key(a, row), "_SECURITY", &security), 0);
    EXPECT_EQ(security, 0);
    ASSERT_EQ(DlstGetText(gsv, pk, Key(a, row), "title", title, sizeof title, 0), 0);
    EXPECT_EQ(std::string(title), "a-" + std::to_string(row));
  }
  ASSERT_EQ(DlstGetLong(gsv, pk, Key(b, 0), "_SECURITY", &security), 0);
  EXPECT_EQ(static_cast<uint32_t>(security), kSecurityDeleted);
}

// A merge that starts while a group is being marked: the deletion-mark
// write of the list creates the marker file.
std::string* g_marker = nullptr;
// Stands in for the partition-key driver's Access: it creates the marker, then passes the call on
// so the write itself still succeeds. DeleteGroup gets here after its first marker test and before
// its commit, the gap this test needs.
int MarkerAccess(Gsv* gsv, Dlst*, int32_t key, const char* name, int mode, DlstIo* io) {
  std::FILE* f = std::fopen(g_marker->c_str(), "w");
  if (f != nullptr) std::fclose(f);
  Dlst* pk = DlstKindEntry(gsv, kDlstPartitionKey);
  return pk->ops->Access(gsv, pk, key, name, mode, io);
}

// Uses a copy of the partition-key table under another kind number, with Access replaced and
// Delete unchanged, so the real delete code runs against a merge that starts midway.
TEST_F(KeyDriverTest, DeleteThatCannotCommitPutsSecurityBack) {
  std::string marker = Path("b.mrg");
  g_marker = &marker;
  DlstOps ops = kPartitionKeyOps;
  ops.kind = 2;
  ops.Access = MarkerAccess;
  const DlstOps* const racing[] = {&ops, nullptr};
  ASSERT_EQ(DlstKindsInit(gsv, racing), 0);
  Dlst* list = nullptr;
  ASSERT_EQ(DlstNew(gsv, &list, 2, 0), 0);
  // Without a deletion mark DeleteGroup would not write through the list, MarkerAccess would not
  // run and the delete would commit.
  ASSERT_EQ(DlstSetDeleteMark(gsv, "keep"), 0);
  int32_t keys[] = {Key(b, 0), Key(b, 3)};
  uint8_t flags[2] = {9, 9};
  // The call returns 0 because flags are passed; the failure shows in them.
  ASSERT_EQ(list->ops->Delete(gsv, list, keys, 2, 6, nullptr, flags), 0);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 1);
  // The marker string is local to this test, so the global must not outlive it.
  g_marker = nullptr;
  PartTablesClose(gsv, b);
  for (int32_t key : keys) {
    // Starts at -1 so that the 0 expected below must come from the table.
    int32_t security = -1;
    ASSERT_EQ(DlstGetLong(gsv, pk, key, "_SECURITY", &security), 0);
    EXPECT_EQ(security, 0);
  }
}

// One call of the range callback, kept in order of arrival.
struct Listed {
  uint32_t first, last;
  int32_t value;
};
std::vector<Listed>* g_listed = nullptr;
int g_stop_after = 0;

// A non-zero return asks the walk to stop. With g_stop_after at 0 it does not stop; at 1 it stops
// on the first call.
int Collect(Gsv*, OutWriter*, uint32_t first, uint32_t last, int32_t value) {
  g_listed->push_back({first, last, value});
  return g_stop_after != 0 && static_cast<int>(g_listed->size()) >= g_stop_after ? 1 : 0;
}

TEST_F(KeyDriverTest, DescriptorWalksTurnNumbersIntoIds) {
  ASSERT_EQ(DlfdInit(gsv), 0);
  DlfdCreate block{};
  block.kind = 2;
  char name[] = "$docs";
  ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
  char copy[] = "$copy";
  ASSERT_EQ(DlfdNew(gsv, copy, &block), 0);
  Dlfd* d = DlfdFind(gsv, "$docs", 1);
  // Number 4 is left out, so 2 and 3 form one run and 5 and 6 another.
  for (uint32_t number : {2u, 3u, 5u, 6u}) ASSERT_EQ(DlfdAddKey(gsv, d, number, 1), 0);

  std::vector<Listed> runs;
  uint32_t cursor = 0;
  // The bound keeps a cursor that fails to reach its end value from hanging the test.
  for (int guard = 0; guard < 10; guard++) {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t value = 0;
    ASSERT_EQ(DlfdNextDocRun(gsv, "$docs", &cursor, &first, &count, &value), 0);
    // The walk signals its end through the cursor with a result of 0, so the cursor must be
    // checked before the run is used.
    if (cursor == 0xFFFFFFFFu) break;
    runs.push_back({first, first + count - 1, static_cast<int32_t>(value)});
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 101u);  // number 2 is id 101 of "a"
  EXPECT_EQ(runs[1].first, 301u);  // number 5 is row 1 of "b"
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t value = 0;
  // A cursor already at its end value is refused with -2 rather than starting over.
  EXPECT_EQ(DlfdNextDocRun(gsv, "$docs", &cursor, &first, &count, &value), -2);

  ASSERT_EQ(DlfdCopy(gsv, "$copy", "$docs", 0), 0);
  std::vector<Listed> listed;
  g_listed = &listed;
  g_stop_after = 0;
  ASSERT_EQ(DlfdPrintRanges(gsv, "$copy", Collect, nullptr), 0);
  // Two ranges and the closing call, which has 0 as its first id.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].first, 101u);
  EXPECT_EQ(listed[0].last, 102u);
  EXPECT_EQ(listed[2].first, 0u);  // the end mark
  listed.clear();
  g_stop_after = 1;
  // Stopping early makes the result -2, yet the end mark still arrives, so the list holds one
  // range plus the mark.
  EXPECT_EQ(DlfdPrintRanges(gsv, "$copy", Collect, nullptr), -2);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].first, 0u);
  g_listed = nullptr;
  // The default printer writes one line per range.
  std::string out = Path("ranges.txt");
  ASSERT_EQ(DlfdPrintRanges(gsv, "$docs", nullptr, out.c_str()), 0);
  EXPECT_EQ(ReadFile("ranges.txt"), "101-102 1\n301-302 1\n");
  // A name without a descriptor fails.
  EXPECT_EQ(DlfdPrintRanges(gsv, "$gone", nullptr, out.c_str()), -2);
}

}  // namespace
