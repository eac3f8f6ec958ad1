/*
 * Runs the document-list wrappers against small fake kinds whose operations note the keys they
 * receive in one shared record, so a test can tell what arrived behind the method table. The
 * fixture points that record at its own member before registering the kinds, and on the way out
 * closes an open table before it frees the kinds and the task. Two tests put real tables behind
 * the calls; the others cover knowledge-base slots, value comparison and message counts.
 */
#include "fulltext/storage/dlst.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// A fake base kind (5) that records what reaches it, and a kind (7) that
// supplies only GetBase: key k maps to 10 k, key 0 to none.
struct Seen {
  std::vector<int32_t> keys;
  std::string slot;
  // Taken while Delete is running, the only moment at which a temporary key block of the caller is
  // still allocated.
  size_t blocks_during = 0;
};
// The operations are plain function pointers and cannot reach the fixture, so they write through
// this global. It is set only between SetUp and TearDown; calling a fake operation outside that
// span would dereference null.
Seen* g_seen = nullptr;
Part g_part{};

size_t UsedBlocks(Gsv* gsv) {
  HeapTotals totals{};
  HEAP_totals(gsv, gsv->heap, &totals);
  return totals.used_blocks;
}

int BaseGetPart(Gsv*, Dlst*, int32_t key, Part** part, int32_t* row) {
  g_seen->slot = "GetPart";
  g_seen->keys = {key};
  *part = &g_part;
  *row = key;
  return 0;
}
int BaseAccess(Gsv*, Dlst*, int32_t key, const char*, int mode, DlstIo* io) {
  g_seen->slot = "Access";
  g_seen->keys = {key};
  // The answer encodes both the key and the mode that arrived, so a single number shows whether
  // the key was mapped and which mode the wrapper chose.
  io->value = key * 100 + mode;
  return 0;
}
int BaseDelete(Gsv* gsv, Dlst*, const int32_t* keys, int count, int, const char*, uint8_t*) {
  g_seen->slot = "Delete";
  // The keys are copied because the array may be a temporary of the caller that is gone once
  // Delete returns.
  g_seen->keys.assign(keys, keys + count);
  g_seen->blocks_during = UsedBlocks(gsv);
  return 0;
}
// Key 0 gives 0, which the callers take as "no base key"; the tests use it as the key that cannot
// be mapped.
int32_t ChildGetBase(Gsv*, Dlst*, int32_t key) { return key * 10; }
int PositionFind(Gsv*, Dlst*, int32_t id, int32_t* key) {
  *key = id;
  return 0;
}
int PositionAccess(Gsv*, Dlst*, int32_t key, const char*, int, DlstIo* io) {
  g_seen->keys = {key};
  io->value = key;
  return 0;
}

// The initialisers are positional: they must follow the field order of DlstOps, and each nullptr
// is a slot that registration fills with the default.
const DlstOps kBase = {kDlstPartitionKey, 0,       0,       1,          "Base",  nullptr,
                       nullptr,           nullptr, nullptr, BaseDelete, nullptr, BaseGetPart,
                       BaseAccess,        nullptr, nullptr, nullptr};
// Base kind 5 ties this kind to kBase, so its default operations have somewhere to forward the
// mapped keys.
const DlstOps kChild = {kDlstFlatList, kDlstPartitionKey, 0,       0,       "Child",      nullptr,
                        nullptr,       nullptr,           nullptr, nullptr, ChildGetBase, nullptr,
                        nullptr,       nullptr,           nullptr, nullptr};
// With neither operations nor a base kind, each call ends in a default that has nowhere to forward
// to.
const DlstOps kPrimary = {kDlstPrimaryKey, 0,       0,       1,       "PrimaryKey", nullptr,
                          nullptr,         nullptr, nullptr, nullptr, nullptr,      nullptr,
                          nullptr,         nullptr, nullptr, nullptr};
// The 1 in the third place turns on position keys. PositionAccess returns the bare key as the
// value, so the effect of masking can be read directly.
const DlstOps kPositions = {
    kDlstSrvSesKey, 0,          1,       0,       "Positions",    nullptr, nullptr, nullptr,
    PositionFind,   BaseDelete, nullptr, nullptr, PositionAccess, nullptr, nullptr, nullptr};
const DlstOps* const kKinds[] = {&kBase, &kChild, &kPrimary, &kPositions, nullptr};

class DlstTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
    g_seen = &seen;
    ASSERT_EQ(DlstKindsInit(gsv, kKinds), 0);
  }
  // The order matters: the table and the lists live in the task, so they must go before FioTask
  // ends it. DlstKindsFree also frees the lists a test made with New and left open.
  void TearDown() override {
    if (table != nullptr) SdbClose(gsv, table);
    DlstKindsFree(gsv);
    g_seen = nullptr;
    FioTask::TearDown();
  }
  Dlst* New(int kind) {
    Dlst* list = nullptr;
    EXPECT_EQ(DlstNew(gsv, &list, kind, 0), 0);
    return list;
  }
  int Count(int number) const {
    int n = 0;
    for (const CapturedMsg& m : msgs) n += m.number == number;
    return n;
  }
  Seen seen;
  SdbTable* table = nullptr;
};

TEST_F(DlstTest, KindWithOnlyGetBaseAnswersThroughItsBaseList) {
  Dlst* list = New(kDlstFlatList);
  // The base is the static entry of kind 5, not a list that someone opened.
  EXPECT_EQ(list->base, DlstKindEntry(gsv, kDlstPartitionKey));
  Part* part = nullptr;
  int32_t row = -1;
  ASSERT_EQ(DlstGetEntry(gsv, list, 3, &part, &row), 0);
  EXPECT_EQ(seen.slot, "GetPart");
  EXPECT_EQ(part, &g_part);
  // Key 3 was mapped to 30 before the base kind saw it.
  EXPECT_EQ(row, 30);
  int32_t value = 0;
  ASSERT_EQ(DlstGetLong(gsv, list, 4, "F", &value), 0);
  EXPECT_EQ(seen.slot, "Access");
  // Key 4 maps to 40, and DlstGetLong reads with mode 2: 40 * 100 + 2.
  EXPECT_EQ(value, 4002);

  // Key 0 has no base key: the slot is reported unsupported.
  msgs.clear();
  EXPECT_EQ(DlstGetEntry(gsv, list, 0, &part, &row), -2);
  EXPECT_TRUE(Posted(kMsgDlstUnsupportedSlot));
  EXPECT_TRUE(Posted(kMsgDlstNoDocKey));
  // A kind with no base list at all reports Access unsupported.
  Dlst* primary = New(kDlstPrimaryKey);
  msgs.clear();
  EXPECT_EQ(DlstGetLong(gsv, primary, 9, "F", &value), -2);
  // For a PrimaryKey list its own message takes the place of the one that names the slot.
  EXPECT_TRUE(Posted(kMsgDlstPrimaryKey));
  EXPECT_FALSE(Posted(kMsgDlstUnsupportedSlot));
}

TEST_F(DlstTest, UnsupportedCallsPostOncePerListAndKey) {
  Dlst* a = New(kDlstFlatList);
  Dlst* b = New(kDlstFlatList);
  int32_t key = 0;
  struct Step {
    Dlst* list;
    int32_t id;
    int posted;  // -30527 messages after the step
  } steps[] = {{a, 5, 1}, {a, 5, 1}, {a, 6, 2}, {b, 6, 3}, {b, 6, 3}, {a, 5, 4}};
  for (const Step& s : steps) {
    EXPECT_EQ(DlstFindRow(gsv, s.list, s.id, &key), -2);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(Count(kMsgDlstNoDocKey), s.posted) << s.id;
  }
  // The name is made once and kept.
  const char* name = DlstName(gsv, a);
  // Comparing the pointers, not the text, shows that the second request built nothing new.
  EXPECT_EQ(DlstName(gsv, a), name);
  EXPECT_EQ(std::string(name).rfind("DLST: ", 0), 0u);
}

TEST_F(DlstTest, DefaultDeleteTakesTheHeapOnlyBeyondSixteenKeys) {
  Dlst* list = New(kDlstFlatList);
  // The two counts sit on either side of the limit: 16 keys fit in the frame, 17 need a heap
  // block.
  for (int count : {16, 17}) {
    std::vector<int32_t> keys;
    for (int i = 1; i <= count; i++) keys.push_back(i);
    size_t before = UsedBlocks(gsv);
    EXPECT_EQ(DlstBulk(gsv, list, keys.data(), count, 6, nullptr, nullptr), 0);
    EXPECT_EQ(seen.slot, "Delete");
    ASSERT_EQ(seen.keys.size(), static_cast<size_t>(count));
    EXPECT_EQ(seen.keys.back(), count * 10);
    // The vectors use the C++ allocator, so the only growth the task heap can show here is the
    // temporary key block. The next check shows that it was given back.
    EXPECT_EQ(seen.blocks_during - before, count > 16 ? 1u : 0u) << count;
    EXPECT_EQ(UsedBlocks(gsv), before);
  }
  // A key without a base key makes the result 1; the others are deleted.
  int32_t keys[] = {1, 0, 2};
  EXPECT_EQ(DlstBulk(gsv, list, keys, 3, 6, nullptr, nullptr), 1);
  // Keys 1 and 2 became 10 and 20; key 0 was left out and did not stop the rest.
  EXPECT_EQ(seen.keys, (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(DlstBulk(gsv, list, keys, 0, 6, nullptr, nullptr), 0);
}

TEST_F(DlstTest, PositionKeysAreMaskedAndNoRowIsRefused) {
  Dlst* list = New(kDlstSrvSesKey);
  int32_t value = 0;
  seen.keys.clear();
  EXPECT_EQ(DlstGetLong(gsv, list, kDlstNoRow, "F", &value), -2);
  EXPECT_EQ(DlstFieldKind(gsv, list, kDlstNoRow, "F", 0), -2);
  // The record was cleared beforehand, so its being empty proves that the refusal came before any
  // operation of the kind was called.
  EXPECT_TRUE(seen.keys.empty());
  ASSERT_EQ(DlstGetLong(gsv, list, 0x40000005, "F", &value), 0);
  EXPECT_EQ(value, 5);
  std::vector<int32_t> keys(17, 0x40000003);
  ASSERT_EQ(DlstBulk(gsv, list, keys.data(), 17, 6, nullptr, nullptr), 0);
  EXPECT_EQ(seen.keys, std::vector<int32_t>(17, 3));
  // One -199 among the keys refuses the whole batch, not just that key.
  keys[4] = kDlstNoRow;
  EXPECT_EQ(DlstBulk(gsv, list, keys.data(), 17, 6, nullptr, nullptr), -2);
}

TEST_F(DlstTest, KnowledgeBaseSlots) {
  // There are 61 usable slots, 2 to 62. The extra record is the one that finds them full and later
  // takes over a freed slot.
  std::vector<KbSlotRecord> records(62);
  for (int i = 0; i < 61; i++) {
    ASSERT_EQ(KbSlotAlloc(gsv, &records[i]), 0);
    EXPECT_EQ(records[i].slot, i + 2);
  }
  // Index 5 holds slot 7, because numbering starts at 2.
  EXPECT_EQ(records[5].handle_base, 7u << 24);
  EXPECT_EQ(records[5].writable_base, 7u << 24 | 0x40000000u);
  msgs.clear();
  EXPECT_EQ(KbSlotAlloc(gsv, &records[61]), kMsgKbSlotsFull);
  EXPECT_TRUE(Posted(kMsgKbSlotsFull));
  // The low 24 bits do not take part in finding the record; the slot number above them decides.
  EXPECT_EQ(KbFromHandle(gsv, 7u << 24 | 0x1234), &records[5]);
  ASSERT_EQ(KbSlotFree(gsv, &records[5]), 0);
  EXPECT_EQ(records[5].slot, 0);
  EXPECT_EQ(KbFromHandle(gsv, 7u << 24), nullptr);
  // The first free set the slot to 0, so a second one has nothing to release and is refused.
  EXPECT_EQ(KbSlotFree(gsv, &records[5]), -2);
  ASSERT_EQ(KbSlotAlloc(gsv, &records[61]), 0);
  // The freed number 7 is handed out again, being the only one open.
  EXPECT_EQ(records[61].slot, 7);

  KbSlotRecord reserved{};
  KbSetReserved(gsv, &reserved);
  EXPECT_EQ(KbFromHandle(gsv, 1), &reserved);
  // Handle 5 has slot number 0 and is not the reserved handle 1; 63 lies one past the last slot.
  // Both must answer null and post a message.
  for (uint32_t handle : {0x00000005u, 63u << 24}) {
    msgs.clear();
    EXPECT_EQ(KbFromHandle(gsv, handle), nullptr);
    EXPECT_FALSE(msgs.empty()) << handle;
  }
}

TEST_F(DlstTest, ValueCompareAcrossClassesAndNullTexts) {
  auto text = [](const char* s, bool null = false) {
    DlstValue v{};
    // The null mark 0x04 leaves the upper half of the type byte at 0, so a null text still belongs
    // to the text class.
    v.type = static_cast<uint8_t>(null ? 0x04 : 0);
    std::strncpy(reinterpret_cast<char*>(v.data), s, sizeof v.data);
    return v;
  };
  auto number = [](uint8_t type, int32_t n) {
    DlstValue v{};
    v.type = type;
    v.value = n;
    return v;
  };
  // The upper half of the type byte is the class and is compared first: 1 in class 0x20 beats 9 in
  // class 0x10. Within class 0x20, -1 is read as 0xFFFFFFFF and so exceeds 3. 0x60 is 96, just
  // above the last comparable class, hence -2.
  struct Case {
    DlstValue a, b;
    int want;
  } cases[] = {
      {text("apple"), text("banana"), -1},
      {text("same"), text("same"), 0},
      {text("", true), text("a"), -1},
      {text("z"), text("", true), 1},
      {text("", true), text("", true), 0},
      {number(0x10, -5), number(0x10, 3), -1},
      {number(0x20, -1), number(0x20, 3), 1},  // unsigned: a negative value sorts high
      {number(0x30, 100), number(0x30, 100), 0},
      {text("9"), number(0x10, 1), -1},  // text ranks before the numbers
      {number(0x20, 1), number(0x10, 9), 1},
      {number(0x60, 1), number(0x10, 1), -2},
  };
  for (const Case& c : cases) EXPECT_EQ(DlstValueCompare(gsv, &c.a, &c.b), c.want);
}

// `_DOCID` is the only one of the document key fields here, which is enough for both
// GenericListNew and DocKeyField. The tests store the text as srk10.gen and create the table with
// "gen".
const char kGenericDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: rec\n {\n"
    "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n"
    "  fixwidth: title 8 TEXT\n"
    "  fixwidth: size 2 SIGNED-INTEGER\n"
    " }\n"
    "}\n$$\n";

TEST_F(DlstTest, GenericListOverATableWithOnlyDocIds) {
  const DlstOps* const generic[] = {&kGenericSdbOps, nullptr};
  // This second registration adds kind 6 to the table that SetUp already made.
  ASSERT_EQ(DlstKindsInit(gsv, generic), 0);
  WriteFile("srk10.gen", kGenericDesc);
  ASSERT_EQ(SdbCreate(gsv, &table, Path("t.ddd").c_str(), 0, kSdbUpdate, "gen"), 0);
  const int id = SdbFieldFind(gsv, table, "_DOCID");
  const int title = SdbFieldFind(gsv, table, "title");
  for (int row = 0; row < 3; row++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, table, id, row, 500 + row), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, table, title, row, ("doc" + std::to_string(row)).c_str()), 0);
  }
  Dlst* list = GenericListNew(gsv, table, -1, nullptr);
  ASSERT_NE(list, nullptr);
  intptr_t info = 0;
  EXPECT_EQ(DlstGetInfo(gsv, list, 18, &info), -2);
  ASSERT_EQ(DlstGetInfo(gsv, list, 19, &info), 0);
  EXPECT_EQ(info, 3);
  Part* part = nullptr;
  int32_t row = 0;
  ASSERT_EQ(DlstGetEntry(gsv, list, 2, &part, &row), 0);
  EXPECT_EQ(part->docs, table);
  // Rows count from 0 in this kind, so with three rows the last is 2 and 3 is refused.
  EXPECT_EQ(DlstGetEntry(gsv, list, 3, &part, &row), -2);

  // Row 1 was written with 500 + 1.
  EXPECT_EQ(DlstDocId(gsv, list, 1), 501u);
  char text[16];
  ASSERT_EQ(DlstGetText(gsv, list, 2, "title", text, sizeof text, 0), 0);
  EXPECT_STREQ(text, "doc2");
  EXPECT_EQ(DlstFieldKind(gsv, list, 0, "title", 0), kSdbFixwidth | kSdbText);
  ASSERT_EQ(DlstPutText(gsv, list, 0, "title", "new"), 0);
  ASSERT_EQ(DlstGetText(gsv, list, 0, "title", text, sizeof text, 0), 0);
  EXPECT_STREQ(text, "new");
  msgs.clear();
  // Asking for the kind of a missing field is a quiet test that answers 0, while reading its text
  // is an error that posts a message.
  EXPECT_EQ(DlstFieldKind(gsv, list, 0, "nothing", 0), 0);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(DlstGetText(gsv, list, 0, "nothing", text, sizeof text, 0), -2);
  EXPECT_TRUE(Posted(kMsgSdbNoField));
  EXPECT_EQ(DlstGetText(gsv, list, 3, "title", text, sizeof text, 0), -2);
  // Mode 10 is no mode of this kind.
  msgs.clear();
  DlstValue value{};
  EXPECT_EQ(DlstGetValue(gsv, list, 0, "title", &value), -2);
  EXPECT_FALSE(msgs.empty());
  // The list's partition points at the table, so the list goes before the table is closed.
  DlstFree(gsv, list);

  // A table with none of the key fields gives no list.
  SdbClose(gsv, table);
  WriteFile("srk10.nok",
            "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: x 4 TEXT\n }\n}\n$$\n");
  // Creating into the same member hands the new table to TearDown, which closes it.
  ASSERT_EQ(SdbCreate(gsv, &table, Path("n.ddd").c_str(), 0, kSdbUpdate, "nok"), 0);
  EXPECT_EQ(GenericListNew(gsv, table, -1, nullptr), nullptr);
}

TEST_F(DlstTest, DocKeyFieldCountsTheFirstKeyFieldAndLabelsFallBack) {
  WriteFile("srk10.gen", kGenericDesc);
  ASSERT_EQ(SdbCreate(gsv, &table, Path("t.ddd").c_str(), 0, kSdbUpdate, "gen"), 0);
  const int id = SdbFieldFind(gsv, table, "_DOCID");
  for (int row = 0; row < 4; row++) ASSERT_EQ(SdbFieldWriteInt(gsv, table, id, row, row + 1), 0);
  uint16_t count = 0;
  ASSERT_EQ(DocKeyField(gsv, table, &count), 0);
  // The count is the four rows written above, not the number of key fields.
  EXPECT_EQ(count, 4);
  SdbClose(gsv, table);
  WriteFile("srk10.nok",
            "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: x 4 TEXT\n }\n}\n$$\n");
  ASSERT_EQ(SdbCreate(gsv, &table, Path("n.ddd").c_str(), 0, kSdbUpdate, "nok"), 0);
  EXPECT_EQ(DocKeyField(gsv, table, &count), -2);
  EXPECT_TRUE(Posted(kMsgDocKeyField));
  // Without a message database the labels read "???".
  EXPECT_STREQ(RetLabel(gsv, 2), "???");
  // Index 3 is outside the labels 0 to 2 and reads the same as a missing message text.
  EXPECT_STREQ(RetLabel(gsv, 3), "???");
}

}  // namespace
