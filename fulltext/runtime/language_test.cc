#include "fulltext/runtime/language.h"

#include "fulltext/runtime/test_task.h"

namespace {

using LanguageTest = TaskTest;

TEST_F(LanguageTest, EnglishTablesAndCompares) {
  ASSERT_STREQ(gsv->lng.name, "english");
  const LngDef& l = gsv->lng;
  EXPECT_EQ(l.ctype['7'], kCtypeDigit);
  EXPECT_EQ(l.ctype['\t'], kCtypeSpace);
  EXPECT_EQ(l.ctype[0x82], kCtypeLower);  // é
  EXPECT_EQ(l.ctype[0x90], kCtypeUpper);  // É
  EXPECT_EQ(l.toupper[0x82], 0x90);
  EXPECT_EQ(l.tolower[0x90], 0x82);
  EXPECT_EQ(l.toupper[0x98], 0x98);
  EXPECT_EQ(l.sortmap['0'], 17);
  EXPECT_EQ(l.sortmap['A'], 34);
  EXPECT_EQ(l.sortmap['a'], 35);
  EXPECT_EQ(l.sortmap['B'], 44);
  EXPECT_NE(l.compare(gsv, "a", "A"), 0);
  EXPECT_EQ(l.fold_compare(gsv, "a", "A"), 0);
  EXPECT_LT(l.compare(gsv, "A", "a"), 0);  // ties broken by case
  EXPECT_LT(l.compare(gsv, "e", "\x90"), 0);      // É after e
  EXPECT_LT(l.compare(gsv, "\x90", "\x82"), 0);   // and before é
  EXPECT_LT(l.compare(gsv, "z", "\x8E"), 0);      // Ä after z
  EXPECT_EQ(l.fold_compare_n(gsv, "abcX", "ABCy", 3), 0);
  char out[4];
  EXPECT_EQ(l.uppercpy(gsv, out, "abcdef", sizeof out), 3);
  EXPECT_STREQ(out, "ABC");
}

TEST_F(LanguageTest, SelectingLanguages) {
  LngDef seven{};
  seven.name = "7BIT";
  seven.decimal = ',';
  LngSelect(gsv, &seven);
  EXPECT_STREQ(gsv->lng.name, "7bit");
  EXPECT_EQ(gsv->lng.toupper[0x82], 0x82);
  EXPECT_EQ(gsv->lng.decimal, ',');
  LngDef custom{};
  custom.name = "klingon";
  static const uint8_t map[256] = {};
  custom.display_map = map;
  LngSelect(gsv, &custom);
  EXPECT_STREQ(gsv->lng.name, "klingon");  // the default tables under the new name
  EXPECT_EQ(gsv->lng.toupper['a'], 'A');
  EXPECT_EQ(gsv->lng.display_map, map);
  EXPECT_EQ(gsv->lng.decimal, '.');
}

}  // namespace
