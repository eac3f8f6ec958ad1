#include "fulltext/collection/key_table_list.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/fio_test_util.h"

namespace {

const CdbKind kText{0, 0, "name"};
const CdbEnum kColours[] = {{1, "red"}, {2, "blue"}, {0, nullptr}};
const CdbKind kColour{3, reinterpret_cast<intptr_t>(kColours), nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbKind* const kColourKinds[] = {&kColour, nullptr};

extern const CdbDef* const kTop[];
const CdbDef kFlag{"verbose", 10, 0, 0, nullptr, nullptr, 0x04, -1};
const CdbDef kLevel{"level", 11, 0, 1, kColourKinds, nullptr, 0x04, -1};
const CdbDef* const kSectionKeys[] = {&kFlag, &kLevel, nullptr};
const CdbDef kSection{"section", 2, 1, 1, kTextKinds, kSectionKeys, 0x02 | 0x08, -1};
const CdbDef kNested{"nested", 3, 0, 0, nullptr, kTop, 0, -1};
const CdbDef kHidden{"_hidden", 4, 0, 0, nullptr, nullptr, 0, -1};
const CdbDef kPaint{"paint", 5, 1, 2, kColourKinds, nullptr, 0, -1};
const CdbDef* const kTop[] = {&kSection, &kNested, &kHidden, &kPaint, nullptr};

class KeyTableListTest : public FioTask {};

TEST_F(KeyTableListTest, ListsKeysSubKeysRecursionAndEnumerations) {
  KeyListOutput out{};
  EXPECT_EQ(KeyTableList(gsv, &out, kTop), 0);  // no writer: nothing
  ASSERT_EQ(IO_openout(gsv, &out.writer, Path("syntax.txt").c_str(), 0), 0);
  EXPECT_EQ(KeyTableList(gsv, &out, kTop), 1);
  ASSERT_EQ(OUT_close(gsv, out.writer), 0);
  EXPECT_EQ(ReadFile("syntax.txt"),
            "#\n"
            "section: <text>[name]\n"
            "  /verbose\n"
            "  /level Optional: = <enum1>\n"
            "...\n"
            "nested:\n"
            "{\n"
            "  <self>\n"
            "}\n"
            "paint: <enum1> Optional: <enum1>\n"
            "<enum1>: red blue\n");
}

TEST_F(KeyTableListTest, EnumerationIndexes) {
  static CdbEnum tables[17][1] = {};
  EnumTab list{};
  for (int i = 0; i < 16; i++) EXPECT_EQ(EnumTabIndex(gsv, &list, tables[i]), i + 1);
  EXPECT_EQ(EnumTabIndex(gsv, &list, tables[3]), 4);
  EXPECT_EQ(EnumTabIndex(gsv, &list, tables[16]), 0);
}

}  // namespace
