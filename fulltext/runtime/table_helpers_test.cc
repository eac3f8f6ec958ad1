/*
 * Runs the table helpers against an in-memory table layer, so that no real table is needed.
 * FakeOps fills a TableOps with functions that treat the table pointer as a FakeTable, and the
 * fixture installs it for each test and removes it afterwards. The settings of a FakeTable steer
 * SdbCopyField into its bulk or its row-by-row branch, and bulk_reads tells which was taken. Lists
 * and records come from the task heap and are released with the helpers under test.
 */
#include "fulltext/runtime/table_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/test_task.h"

namespace {

// A fake table layer: one field of values per table.
struct FakeTable {
  // The index is the row number; the write operations lengthen it as needed.
  std::vector<std::string> rows;
  int width = 0;  // > 0: fixed width
  bool range = false;
  // Raised once for each read_rows call, so it equals the number of chunks.
  int bulk_reads = 0;
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of TableOps.
// Operations work only on the table they are handed.
TableOps FakeOps() {
  TableOps ops{};
  // The helper only needs something that is not null here, so the table doubles as its own
  // descriptor.
  ops.field_desc = [](Gsv*, void* t, int) -> void* { return t; };
  ops.field_range = [](Gsv*, void* t, int, void*, long* min, long* max) {
    *min = *max = static_cast<FakeTable*>(t)->range ? 1 : -1;
    return 0;
  };
  // Type 2 equals kStorageFixed; 1 is simply another value, which rules out the bulk branch.
  ops.field_type = [](Gsv*, void* t, int) { return static_cast<FakeTable*>(t)->width > 0 ? 2 : 1; };
  ops.field_width = [](Gsv*, void* t, int) { return static_cast<FakeTable*>(t)->width; };
  ops.read_rows = [](Gsv*, void* t, int, long first, long end, void* buffer, size_t) {
    auto* f = static_cast<FakeTable*>(t);
    f->bulk_reads++;
    for (long r = first; r < end; r++)
      std::memcpy(static_cast<char*>(buffer) + (r - first) * f->width, f->rows[r].data(), f->width);
    return 0;
  };
  ops.write_rows = [](Gsv*, void* t, int, long first, long end, const void* buffer, size_t) {
    auto* f = static_cast<FakeTable*>(t);
    if (f->rows.size() < static_cast<size_t>(end)) f->rows.resize(end);
    for (long r = first; r < end; r++)
      f->rows[r].assign(static_cast<const char*>(buffer) + (r - first) * f->width, f->width);
    return 0;
  };
  ops.field_size = [](Gsv*, void* t, int, long row) {
    return static_cast<long>(static_cast<FakeTable*>(t)->rows[row].size());
  };
  ops.field_read = [](Gsv*, void* t, int, long row, void* buffer, size_t size) {
    std::memcpy(buffer, static_cast<FakeTable*>(t)->rows[row].data(), size);
    return 0;
  };
  ops.field_write = [](Gsv*, void* t, int, long row, const void* buffer, size_t size) {
    auto* f = static_cast<FakeTable*>(t);
    if (f->rows.size() <= static_cast<size_t>(row)) f->rows.resize(row + 1);
    f->rows[row].assign(static_cast<const char*>(buffer), size);
    return 0;
  };
  ops.field_name = [](Gsv*, void*, int) { return "F"; };
  ops.table_path = [](Gsv*, void*) { return "t.tab"; };
  ops.ret_label = [](Gsv*, int) { return "score"; };
  // The value encodes both arguments, so a test can see that they arrived: entry 5 and field 7
  // give 507. A negative field plays the failing read.
  ops.dlst_read_field = [](Gsv*, void*, long entry, int field, DlstValue* out) {
    out->type = 16;
    out->value = static_cast<int32_t>(entry * 100 + field);
    return field < 0 ? -2 : 0;
  };
  return ops;
}

// Installs a pointer to its own member, so TearDown has to clear it before the fixture is
// destroyed; otherwise the process-wide pointer would dangle.
class TableHelpersTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ops = FakeOps();
    TableSetOps(&ops);
  }
  void TearDown() override {
    TableSetOps(nullptr);
    TaskTest::TearDown();
  }
  TableOps ops;
};

TEST_F(TableHelpersTest, CopySkipsRowsOfTheBitmap) {
  FakeTable src{{"a", "bb", "c", "dd", "e"}};
  FakeTable dst;
  const uint8_t skip[] = {0x05};  // rows 0 and 2
  // Rows 1, 3 and 4 remain and land in 10, 11 and 12 without gaps, which makes the destination 13
  // rows long.
  ASSERT_EQ(SdbCopyField(gsv, &dst, 0, 10, &src, 0, 0, 5, skip), 0);
  ASSERT_EQ(dst.rows.size(), 13u);
  EXPECT_EQ(dst.rows[10], "bb");
  EXPECT_EQ(dst.rows[11], "dd");
  EXPECT_EQ(dst.rows[12], "e");
}

TEST_F(TableHelpersTest, FixedWidthFieldsMoveInChunks) {
  FakeTable src;
  src.width = 4;
  // The letter changes from row to row, so a chunk written at a wrong offset would show in the
  // comparison.
  for (int i = 0; i < 40000; i++) src.rows.push_back(std::string(3, static_cast<char>('a' + i % 26)) + "x");
  FakeTable dst;
  dst.width = 4;
  ASSERT_EQ(SdbCopyField(gsv, &dst, 0, 0, &src, 0, 0, 40000, nullptr), 0);
  EXPECT_EQ(src.bulk_reads, 3);  // 16,384 rows a chunk
  EXPECT_EQ(dst.rows, src.rows);
  // A recorded range sends the copy row by row.
  FakeTable ranged;
  ranged.width = 4;
  ranged.range = true;
  src.bulk_reads = 0;
  ASSERT_EQ(SdbCopyField(gsv, &ranged, 0, 0, &src, 0, 0, 10, nullptr), 0);
  EXPECT_EQ(src.bulk_reads, 0);
}

TEST_F(TableHelpersTest, OversizedValueIsRefused) {
  // One byte above kFieldValueMax, the smallest size that is refused.
  FakeTable src{{std::string(32768, 'v')}};
  FakeTable dst;
  EXPECT_EQ(SdbCopyField(gsv, &dst, 0, 0, &src, 0, 0, 1, nullptr), kMsgFieldTooLarge);
}

TEST_F(TableHelpersTest, ColumnMapAndDocumentFields) {
  EXPECT_EQ(KeyColumnMap(0, 3), 5);
  EXPECT_EQ(KeyColumnMap(1, 3), 3);
  EXPECT_EQ(KeyColumnMap(0, 2), 4);
  // The third descriptor makes the fake read fail. The call with 0x102 stops after two entries and
  // never reaches it, while the call with 3 does.
  const DlstFieldDesc descs[] = {{7, 0}, {0, kDlstOwnId}, {-1, 0}};
  DlstValue out[3]{};
  EXPECT_EQ(DlstGetFields(gsv, nullptr, 5, descs, out, 0x102), 0);  // count in the low byte
  EXPECT_EQ(out[0].value, 507);
  EXPECT_EQ(out[1].type, kDlstIdType);
  EXPECT_EQ(out[1].value, 5);
  EXPECT_EQ(DlstGetFields(gsv, nullptr, 5, descs, out, 3), -2);
}

TEST_F(TableHelpersTest, FieldListsCopyNamesAndFlags) {
  const KeyColumnSpec specs[] = {{"a", 7, {}}, {"b", 1, {}}};
  FieldListEntry* list = nullptr;
  uint8_t count = 2;
  // Flags 3 asks for the label entry and its low bit, hence 0x101 on the third entry. The 7 of the
  // first column is cut to its two low bits, giving 3.
  ASSERT_EQ(FieldListFromRecords(gsv, specs, &list, &count, 3), 0);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(list[0].name, "a");
  EXPECT_EQ(list[0].flags, 3u);
  EXPECT_STREQ(list[2].name, "score");
  EXPECT_EQ(list[2].flags, 0x101u);
  FieldListEntry* copy = nullptr;
  ASSERT_EQ(FieldListDup(gsv, list, count, &copy), 0);
  EXPECT_STREQ(copy[1].name, "b");
  EXPECT_EQ(copy[1].flags, 1u);
  // The copy has names of its own, so both lists are freed separately.
  FieldListFree(gsv, list, count);
  FieldListFree(gsv, copy, count);
  // Built by hand, since no helper here creates a FieldSet. The head member can stay unset because
  // FieldSetFree does not read it.
  auto* set = static_cast<FieldSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(FieldSet), kColourDefault));
  set->count = 2;
  set->entries =
      static_cast<FieldSetEntry*>(HEAP_alloc(gsv, gsv->heap, 2 * sizeof(FieldSetEntry), kColourDefault));
  set->entries[0].text = HEAP_strdup(gsv, gsv->heap, "x", kColourDefault);
  set->entries[1].text = HEAP_strdup(gsv, gsv->heap, "y", kColourDefault);
  FieldSetFree(gsv, set);
  EXPECT_EQ(BuildHookPre(nullptr), 0);
  EXPECT_EQ(BuildHookPost(nullptr), 0);
}

}  // namespace
