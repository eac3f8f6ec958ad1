/*
 * Tests the header rows and the choice of auxiliary fields on a small word-index table. The first
 * test writes each header value and reads it back, growing the field from empty to 8 rows, so its
 * steps depend on their order. The second sets up sizes and first rows and then runs two lists of
 * cases, one for lookup by number and one for the check against the word count.
 */
#include "fulltext/storage/fw_idx.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

// The fields in "wrd" share their rows with FWWORD, so writing words gives them the same count;
// FWODD sits apart to get another. There is no "Qualify", which sends number 1 to FWAUX1.
const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: hdr\n {\n  fixwidth: FWIDX 3 UNSIGNED-INTEGER\n }\n"
    " data-table: wrd\n {\n  fixwidth: FWWORD 8 TEXT\n  fixwidth: Location 4 SIGNED-INTEGER\n"
    "  fixwidth: FWAUX1 2 SIGNED-INTEGER\n  fixwidth: FWAUX2 2 SIGNED-INTEGER\n }\n"
    " data-table: one\n {\n  fixwidth: Location_Bytes 1 UNSIGNED-INTEGER\n  fixwidth: FWAUX1SIZE 1 "
    "UNSIGNED-INTEGER\n"
    "  fixwidth: FWAUX2SIZE 1 UNSIGNED-INTEGER\n  constant: FWCONST SIGNED-INTEGER 1\n }\n"
    " data-table: odd\n {\n  fixwidth: FWODD 2 SIGNED-INTEGER\n }\n"
    "}\n$$\n";

using FwIdxTest = SdbTableTest;

TEST_F(FwIdxTest, HeaderRowsRoundTrip) {
  Create(kDesc);
  int32_t v = -1;
  // An empty header reads as 0.
  EXPECT_EQ(FwIdxGetPair(gsv, t, &v, 1), 0);
  EXPECT_EQ(v, 0);
  // The top bit of the 16 is set, so a sign extension on reading would show as a negative number.
  ASSERT_EQ(FwIdxSetStamp(gsv, t, 0xBEEF), 0);
  ASSERT_EQ(FwIdxGetStamp(gsv, t, &v), 0);
  EXPECT_EQ(v, 0xBEEF);
  ASSERT_EQ(FwIdxSetPair(gsv, t, 0x12345678, 1), 0);
  ASSERT_EQ(FwIdxGetPair(gsv, t, &v, 1), 0);
  EXPECT_EQ(v, 0x12345678);
  // A value takes the upper two bytes of its row.
  uint8_t row[4] = {};
  ASSERT_EQ(SdbFieldRead(gsv, t, F("FWIDX"), 1, row, 3), 0);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 0x34);
  EXPECT_EQ(row[2], 0x12);
  // Too few rows for the pair: 0 with success.
  EXPECT_EQ(FwIdxGetCount3(gsv, t, &v), 0);
  EXPECT_EQ(v, 0);
  // More than 65535, so both rows matter: 1 in row 3 and 4464 in row 4.
  ASSERT_EQ(FwIdxSetCount3(gsv, t, 70000), 0);
  ASSERT_EQ(FwIdxGetCount3(gsv, t, &v), 0);
  EXPECT_EQ(v, 70000);
  // Set before FwIdxSetCount5, which copies the name's first bytes while writing the count.
  gsv->lng.name = "english";
  ASSERT_EQ(FwIdxSetCount5(gsv, t, -2), 0);
  ASSERT_EQ(FwIdxGetCount5(gsv, t, &v), 0);
  EXPECT_EQ(v, -2);
  // The fourth byte stays zero and ends the three bytes read, so they compare as a string.
  char name[4] = {};
  ASSERT_EQ(SdbFieldRead(gsv, t, F("FWIDX"), 7, name, 3), 0);
  EXPECT_STREQ(name, "eng");
  EXPECT_EQ(SdbNumRecords(gsv, t, F("FWIDX")), 8);
}

TEST_F(FwIdxTest, AuxiliaryFieldsBySizeAndRows) {
  Create(kDesc);
  for (int32_t row = 0; row < 3; row++) {
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("FWWORD"), row, "w"), 0);
  }
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("Location_Bytes"), 0, 3), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("FWAUX1SIZE"), 0, 0), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("FWAUX2SIZE"), 0, 9), 0);
  struct Case {
    int number;
    int result;
    const char* field;
    int size;
  } cases[] = {
      {0, 0, "Location", 3},  // by its own name
      {1, 0, nullptr, 0},     // "Qualify" absent, FWAUX1 sized 0: none
      {2, -2, nullptr, 0},    // a size of 9
      {3, 0, nullptr, 0},     // no such field
  };
  for (const Case& c : cases) {
    // Neither 7 is an expected result, so an output left unwritten would be noticed.
    int field = 7, size = 7;
    msgs.clear();
    EXPECT_EQ(FwAuxFields(gsv, t, c.number, &field, &size), c.result) << c.number;
    if (c.result != 0) {
      EXPECT_TRUE(Posted(kMsgFwAuxSize)) << c.number;
      continue;
    }
    EXPECT_EQ(field, c.field != nullptr ? F(c.field) : -1) << c.number;
    EXPECT_EQ(size, c.size) << c.number;
  }

  // Checks against the word count.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("Location"), 0, 5), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("FWAUX1"), 0, -1), 0);  // rows 0 and 1 both 0 on FWAUX2
  // One row against three words, so the field is turned down for its count.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("FWODD"), 0, 1), 0);
  // In `out`, 0 stands for "the named field itself" and is replaced by its number in the loop; -1
  // and -2 are compared as they are. The count 4 for Location fails because the field has 3 rows.
  struct Check {
    int32_t count;
    const char* name;
    int out;  // a field name's number, or -1 / -2
  } checks[] = {
      {-1, "Location", 0}, {3, "Location", 0},  {4, "Location", -1}, {-1, "FWAUX1", -1},
      {-1, "FWAUX2", -2},  {-1, "FWCONST", -2}, {-1, "FWODD", -1},   {-1, "NOPE", -1},
  };
  for (const Check& c : checks) {
    int out = 7;
    ASSERT_EQ(FwFieldCheck(gsv, t, c.count, c.name, &out), 0) << c.name;
    EXPECT_EQ(out, c.out == 0 ? F(c.name) : c.out) << c.name << " " << c.count;
  }
}

}  // namespace
