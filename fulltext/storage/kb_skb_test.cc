/*
 * Checks how simple knowledge-base text is read and laid out, how it survives a write to disk, and
 * how a browse window is placed. The tests share the session of the FioTask fixture. Two of them
 * loop over tables of cases, so a failure prints the text or row it came from.
 */
#include "fulltext/storage/kb_skb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/kb_table.h"

namespace {

class SkbFileTest : public FioTask {};

TEST_F(SkbFileTest, ControlValueListsSplitOnCommasOutsideQuotes) {
  const struct {
    const char* text;
    int status;
    std::vector<std::string> values;
  } cases[] = {
      {"a, b ,c", 0, {"a", "b", "c"}},
      {"(a, b)", 0, {"a", "b"}},
      {" \"x, y\" , z", 0, {"x, y", "z"}},
      {"", 0, {}},
      {"one", 0, {"one"}},
      {"a, \"open", -2, {}},
  };
  // For a refused list the status alone is compared.
  for (const auto& c : cases) {
    std::vector<std::string> values;
    EXPECT_EQ(CtlReadList(gsv, c.text, &values), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(values, c.values) << c.text;
    }
  }
}

TEST_F(SkbFileTest, WrittenFilesReadBackTheSame) {
  SkbLists lists;
  // The text mixes three line ends (CR LF, lone CR, LF). Both "$RO" and the empty name go to the
  // root line and the later one wins, so root_text is "nameless"; the "#c" line yields no entry.
  ASSERT_EQ(SkbParse(gsv, "$RO: b, a\r\nb : x\rempty:\n#c: no\n:nameless\n", &lists), 0);
  // A name that starts "$ROOT" counts as the root line; the empty name too.
  EXPECT_TRUE(lists.has_root);
  EXPECT_EQ(lists.root_text, "nameless");
  EXPECT_EQ(lists.names, (std::vector<std::string>{"b", "empty"}));
  EXPECT_EQ(lists.expansions, (std::vector<std::string>{"x", ""}));
  const std::string text = SkbFormat(lists);
  EXPECT_EQ(text, "$ROOT:nameless\nb:x\nempty:\n");
  const std::string path = Path("round.skb");
  ASSERT_EQ(SkbWrite(gsv, path.c_str(), lists), 0);
  EXPECT_EQ(ReadFile("round.skb"), text);
  SkbLists again;
  ASSERT_EQ(SkbParse(gsv, text, &again), 0);
  EXPECT_EQ(SkbFormat(again), text);
  // A bad root list stops the read and keeps what came before.
  ASSERT_EQ(SkbParse(gsv, "a: 1\n$ROOT: \"x\nb: 2\n", &again), -2);
  EXPECT_EQ(again.names, std::vector<std::string>{"a"});
}

TEST_F(SkbFileTest, TheWindowMovesBackAtTheEnd) {
  const struct {
    int64_t total, row, before, window;
    int status;
    int64_t start;
    int32_t index;
    int64_t count;
  } cases[] = {
      {1000, 999, 3, 10, 0, 990, 9, 10},  // position 999 of 1000 rows
      {1000, 500, 3, 10, 0, 497, 3, 10}, {1000, 1, 3, 10, 0, 0, 1, 10}, {5, 2, 1, 10, 0, 0, 2, 5},
      {5, 0, 0, 0, 1, 0, -1, 0},         {0, 0, 0, 10, 1, 0, -1, 0},
  };
  // Row 999 with 3 rows before it would start at 996 and end at 1006, so the start drops by 6 to
  // 990 and the index rises to 9.
  for (const auto& c : cases) {
    int64_t start = -1;
    int32_t index = -2;
    int64_t count = -1;
    EXPECT_EQ(KbWindowPlace(c.total, c.row, c.before, c.window, &start, &index, &count), c.status) << c.row;
    if (c.status != 0) continue;
    EXPECT_EQ(start, c.start) << c.row;
    EXPECT_EQ(index, c.index) << c.row;
    EXPECT_EQ(count, c.count) << c.row;
  }
}

}  // namespace
