/*
 * Checks the written syntax summary against a small hand-built key table, and the numbering of
 * enumerations on its own. The table's definitions are chosen so that each takes a different path
 * through the listing: sub-keys on "/" lines, a reference back to the top table, a private key and
 * repeated values. The summary goes to a file through a writer, which is closed before the text is
 * read back and compared whole.
 */
#include "fulltext/collection/key_table_list.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/fio_test_util.h"

namespace {

// The default text is what appears in brackets, as "<text>[name]", because kSection sets the 0x08
// flag.
const CdbKind kText{0, 0, "name"};
const CdbEnum kColours[] = {{1, "red"}, {2, "blue"}, {0, nullptr}};
const CdbKind kColour{3, reinterpret_cast<intptr_t>(kColours), nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbKind* const kColourKinds[] = {&kColour, nullptr};

// Declared ahead of its definition because kNested points back to the table that contains it.
extern const CdbDef* const kTop[];
const CdbDef kFlag{.name = "verbose",
                   .key = 10,
                   .min_values = 0,
                   .max_values = 0,
                   .kinds = nullptr,
                   .children = nullptr,
                   .flags = 0x04,
                   .letter = -1};
// With no required value, "Optional:" comes before the first one, and the simple form adds "=",
// giving "/level Optional: = <enum1>".
const CdbDef kLevel{.name = "level",
                    .key = 11,
                    .min_values = 0,
                    .max_values = 1,
                    .kinds = kColourKinds,
                    .children = nullptr,
                    .flags = 0x04,
                    .letter = -1};
const CdbDef* const kSectionKeys[] = {&kFlag, &kLevel, nullptr};
// Both children are simple, so they are written as "/" lines and no braces follow. The "..." line
// comes from the 0x02 flag.
const CdbDef kSection{.name = "section",
                      .key = 2,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = kSectionKeys,
                      .flags = 0x02 | 0x08,
                      .letter = -1};
const CdbDef kNested{.name = "nested",
                     .key = 3,
                     .min_values = 0,
                     .max_values = 0,
                     .kinds = nullptr,
                     .children = kTop,
                     .flags = 0,
                     .letter = -1};
// It is missing from the expected text because private_keys is 0 and the name begins with "_".
const CdbDef kHidden{.name = "_hidden",
                     .key = 4,
                     .min_values = 0,
                     .max_values = 0,
                     .kinds = nullptr,
                     .children = nullptr,
                     .flags = 0,
                     .letter = -1};
// Its single kind serves both values, and it shares kColours with kLevel, so both show <enum1> and
// the call returns 1.
const CdbDef kPaint{.name = "paint",
                    .key = 5,
                    .min_values = 1,
                    .max_values = 2,
                    .kinds = kColourKinds,
                    .children = nullptr,
                    .flags = 0,
                    .letter = -1};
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
  // The contents stay zero since only the address of each row matters. Sixteen rows fill the list,
  // a repeated row finds its old number, and the seventeenth gets 0.
  static CdbEnum tables[17][1] = {};
  EnumTab list{};
  for (int i = 0; i < 16; i++) EXPECT_EQ(EnumTabIndex(gsv, &list, tables[i]), i + 1);
  EXPECT_EQ(EnumTabIndex(gsv, &list, tables[3]), 4);
  EXPECT_EQ(EnumTabIndex(gsv, &list, tables[16]), 0);
}

}  // namespace
