/*
 * Exercises the operator table through a task fixture, from text to code, from code to display
 * text, and through the classifiers and nesting rules. Expected codes combine a table row in the
 * low byte with modifier bits above it, so 0x413 is row 19 (Stem) with Many (0x400). Name and
 * alias tests depend on the per-task name table, which the calls share within one test. The last
 * two tests reach the table through the preferences and the text comparison, and both call
 * `OpTableInit` first.
 */
#include "fulltext/query/op_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/op_compare.h"

namespace {

class OpTableTest : public TaskTest {};

TEST_F(OpTableTest, LookupReadsOperatorTexts) {
  struct Case {
    const char* text;
    OpCode code;
    long distance;  // -1: not stored
  } cases[] = {
      {"<Near/5>", 40, 5},
      {"Near/5", 40, 5},
      {"near 5", 40, 5},
      {"Near", 40, 0},
      {"<Many><Stem>", 0x413, -1},
      {"!=", 0x117, -1},
      {"Wordgroup", 15, -1},
      {"Filter", 17, -1},
      {"<Case><Stem>", 19, -1},
      {"<Case><Many><Stem>", 0x413, -1},
      {"<Case><Soundex>", 0, -1},
      {"<Not><Not><Word>", 0, -1},
      {"Word Stem", 0, -1},
      {"Not", 2, -1},
      {"Order", 44, -1},
      {"Not Case", 0, -1},
      {">=", 26, -1},
      {">", 24, -1},
      {"<=", 27, -1},
      {"<", 25, -1},
      {"<Case>!=", 0x317, -1},
      {"<Order><Near/3>", 0x828, 3},
      {"<Many><Near>", 0, -1},
      {"Frobnicate", 0, -1},
      {"", 0, -1},
      {"  <Word>  ", 18, -1},
      {"!= !=", 0, -1},
      {"<Case>Stem Word", 0, -1},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes the plain "Near" case meaningful: its expected distance 0 can only come
    // from the lookup having written it.
    long distance = -1;
    EXPECT_EQ(OpLookup(gsv, c.text, &distance), c.code) << c.text;
    if (c.distance >= 0) {
      EXPECT_EQ(distance, c.distance) << c.text;
    }
  }
  // A null text gives 0, and a null distance pointer is accepted.
  EXPECT_EQ(OpLookup(gsv, nullptr, nullptr), 0u);
}

TEST_F(OpTableTest, NamesShowModifiersAndDistance) {
  EXPECT_STREQ(OpName(gsv, 0x413, 0), "<Many><Stem>");
  EXPECT_STREQ(OpName(gsv, 40, 5), "<Near/5>");
  EXPECT_STREQ(OpName(gsv, 0x828, 5), "<Order><Near>");  // a distance only on plain Near
  EXPECT_STREQ(OpName(gsv, 26, 0), ">=");
  EXPECT_STREQ(OpName(gsv, 0x117, 0), "!=");
  EXPECT_STREQ(OpName(gsv, 0x317, 0), "<Case>!=");
  // 0x712 is row 18 with 0x100, 0x200 and 0x400. The text lists them as Not, Many, Case, which is
  // not the order of the bits.
  EXPECT_STREQ(OpName(gsv, 0x712, 0), "<Not><Many><Case><Word>");
  EXPECT_STREQ(OpName(gsv, 37, 0), "<_Leaf>");
  EXPECT_STREQ(OpName(gsv, 0xFF, 0), "<None>");  // past the table
  // Every name reads back as its code.
  for (int row = 5; row < kOpRows; row++) {
    // The loop starts past none, assign and the three modifier rows 2 to 4; the Order modifier in
    // row 44 is left out here.
    if (row == 44) continue;
    EXPECT_EQ(OpLookup(gsv, OpName(gsv, static_cast<OpCode>(row), 0), nullptr), static_cast<OpCode>(row))
        << row;
  }
}

TEST_F(OpTableTest, ResultsUseFourBuffersAndStayInThem) {
  const char* first = OpName(gsv, 5, 0);
  OpName(gsv, 6, 0);
  OpName(gsv, 8, 0);
  OpName(gsv, 11, 0);
  EXPECT_STREQ(first, "<Accrue>");
  OpName(gsv, 12, 0);
  EXPECT_STREQ(first, "<Paragraph>");  // the fifth call reuses the first buffer

  // "<" and 33 letters do not fit in 32 bytes with the NUL, so 30 letters remain and the closing
  // bracket is lost.
  const std::string long_name(33, 'x');
  OpAliasSet(gsv, "accrue", long_name.c_str());
  const char* shown = OpName(gsv, 5, 0);
  EXPECT_EQ(std::strlen(shown), static_cast<size_t>(kOpNameSize - 1));
  EXPECT_EQ(std::string(shown), "<" + std::string(30, 'x'));
}

TEST_F(OpTableTest, AliasesReplaceDisplayNames) {
  OpAliasSet(gsv, "Accrue", "Sammeln");
  EXPECT_EQ(OpLookup(gsv, "Sammeln", nullptr), 5u);
  // While an alias is set, the internal name no longer resolves.
  EXPECT_EQ(OpLookup(gsv, "Accrue", nullptr), 0u);
  EXPECT_STREQ(OpName(gsv, 5, 0), "<Sammeln>");
  OpAliasSet(gsv, "NoSuchOperator", "Whatever");  // ignored
  OpAliasesReset(gsv);
  EXPECT_EQ(OpLookup(gsv, "Accrue", nullptr), 5u);
  OpAliasesClear(gsv);
  EXPECT_EQ(OpLookup(gsv, "accrue", nullptr), 5u);
  // Display names are the internal names: no row differs.
  int position = 0;
  const char* internal = nullptr;
  const char* display = nullptr;
  EXPECT_EQ(OpNameNextDiffering(gsv, &position, &internal, &display), -2);
  // A start at `kOpRows`, one past the last row 48, must end the search as well.
  position = 49;
  EXPECT_EQ(OpNameNextDiffering(gsv, &position, &internal, &display), -2);
}

TEST_F(OpTableTest, ClassifiersFollowTheTable) {
  struct Case {
    OpCode code;
    int arity;
    int precedence;
    int op_class;
  } cases[] = {
      {18, 1, 10, kOpClassWord},      {0x412, 8, 10, kOpClassWord},      {40, 8, 35, kOpClassProximity},
      {41, 8, 0, kOpClassSpecial},    {5, 8, 70, kOpClassCombiner},      {26, 1, 55, kOpClassRelational},
      {15, 1, 25, kOpClassProximity}, {0x40F, 8, 25, kOpClassProximity}, {2, 0, 0, kOpClassSpecial},
  };
  // Row 18 has arity 1 and 0x412, the same row with Many, has arity 8; precedence and class stay
  // the same.
  for (const Case& c : cases) {
    EXPECT_EQ(OpArity(gsv, c.code), c.arity) << c.code;
    EXPECT_EQ(OpPrecedence(gsv, c.code), c.precedence) << c.code;
    EXPECT_EQ(OpClass(gsv, c.code), c.op_class) << c.code;
  }
  EXPECT_TRUE(OpHasTextArg(gsv, 21));
  EXPECT_TRUE(OpArgKind2(gsv, 35));
  EXPECT_FALSE(OpLacksArgKind4(gsv, 41));
  EXPECT_TRUE(OpArgKind8(gsv, 48));
  EXPECT_TRUE(OpIsSimple(gsv, 12));
  EXPECT_FALSE(OpIsSimple(gsv, 23));
  // Stem does not allow Case, so the result is 0 and not the unchanged code.
  EXPECT_EQ(OpModSet(gsv, 19, kOpRowCase, 1), 0u);
  EXPECT_EQ(OpModSet(gsv, 18, kOpRowCase, 1), 0x212u);
  EXPECT_EQ(OpModSet(gsv, 0x212, kOpRowCase, -1), 18u);
  EXPECT_EQ(OpModSet(gsv, 0x212, kOpRowCase, 0), 0x212u);
  EXPECT_EQ(OpModMerge(gsv, 19, 0xF00), 0x413u);
  // The low byte 0x0F of the second code is ignored, and of its four modifier bits Near takes only
  // Order: 40 + 0x800 = 0x828.
  EXPECT_EQ(OpModMerge(gsv, 40, 0xF0F), 0x828u);
  EXPECT_EQ(OpHasMod(gsv, 0x413, kOpRowMany), 0x400u);
}

// Nesting is directional: a paragraph (12) may hold a sentence (13), but the reverse gives -2.
TEST_F(OpTableTest, NestingRules) {
  struct Case {
    OpCode parent, child;
    int result;
  } cases[] = {
      {40, 40, -2}, {15, 12, 0},  {13, 12, -2}, {12, 8, -2},  {8, 12, 0},
      {40, 14, 0},  {12, 23, -2}, {18, 0, -2},  {16, 18, -2}, {12, 0, 0},
      {12, 37, -2}, {5, 26, 0},   {12, 13, 0},  {11, 15, 0},  {14, 15, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpCanContain(gsv, c.parent, c.child), c.result) << c.parent << " " << c.child;
}

TEST_F(OpTableTest, PreferencesResolveOperatorsThroughTheTable) {
  OpTableInit();
  EXPECT_EQ(PREF_oplookup(gsv, "<Many><Stem>"), 0x413u);
  // Emptied so that a message found below can only come from the failed lookup.
  msgs.clear();
  EXPECT_EQ(PREF_oplookup(gsv, "Sideways"), 0u);
  EXPECT_FALSE(msgs.empty());
}

// Field tests of Contains match the operand as words of the value.
TEST_F(OpTableTest, ContainsMatchesWords) {
  // The cases cover case folding, the case-sensitive flag, word order, and whole words: "quick"
  // does not match inside "quickest".
  OpTableInit();
  EXPECT_EQ(OpCmpText(gsv, kOpCmpContains, "the quick brown fox", -1, "Quick Brown", -1), 1);
  EXPECT_EQ(OpCmpText(gsv, kOpCmpContains | kOpCmpCase, "the quick brown fox", -1, "Quick Brown", -1), 0);
  EXPECT_EQ(OpCmpText(gsv, kOpCmpContains, "the quick brown fox", -1, "brown quick", -1), 0);
  EXPECT_EQ(OpCmpText(gsv, kOpCmpContains, "the quickest fox", -1, "quick", -1), 0);
}

}  // namespace
