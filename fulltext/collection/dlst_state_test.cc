// The state operations of document lists over a real score list, and the
// row-flag rules of lists without a state.
#include "fulltext/storage/dlst_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/collection/testing/sort_docs.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"

namespace {

// Builds a ResultKey list over a score list whose documents take their scores from the named set
// "$keep". Tests reach the score list through rl and the list around it through rk; Make joins the
// two by hand.
class DlstStateTest : public SortDocsTask {
 protected:
  void TearDown() override {
    // The list is freed while the task is still there, before the base class tears down; rk is
    // null when a test has already freed it.
    if (rk != nullptr) DlstFree(gsv, rk);
    SortDocsTask::TearDown();
  }
  // `n` documents scored by the named set "$keep", in a score list of
  // `maximum` rows under a ResultKey list.
  void Make(int n, int32_t maximum, bool add = true) {
    std::vector<SortDoc> group;
    std::vector<uint8_t> scores;
    for (int i = 0; i < n; i++) {
      // Scores run from 1 to 100 and start over: document 0 gets 1, document 99 gets 100, document
      // 100 gets 1 again.
      scores.push_back(static_cast<uint8_t>(1 + i % 100));
      group.push_back(SortDoc{"t", 0, scores.back()});
    }
    MakeParts({group});
    DlfdCreate block{};
    block.kind = 1;
    block.set_type1 = 8;
    char name[8] = "$keep";
    ASSERT_EQ(DlfdNew(gsv, name, &block), 0);
    // The scores are written as one run from the first document's number, which relies on the
    // documents being numbered consecutively.
    ASSERT_EQ(KtabWrite(gsv, DlfdFind(gsv, name, 1)->set, static_cast<uint32_t>(numbers[0]),
                        static_cast<uint32_t>(scores.size()), reinterpret_cast<uintptr_t>(scores.data())),
              0);
    ResultListDesc d{list, "$keep", nullptr, nullptr, 0, maximum};
    ASSERT_EQ(ResultScoreNew(gsv, &d, &rl), 0);
    ASSERT_EQ(DlstNew(gsv, &rk, kDlstResultKey, 0), 0);
    rk->state = rl;
    rk->base = list;
    if (!add) return;
    std::vector<int32_t> offsets;
    // AddBatch takes offsets from the base number passed beside them, so the first document is 0.
    for (int i = 0; i < n; i++) offsets.push_back(numbers[static_cast<size_t>(i)] - numbers[0]);
    ASSERT_EQ(rl->ops->AddBatch(gsv, rl, offsets.data(), numbers[0], n, n, nullptr), 0);
  }
  ResultList* rl = nullptr;
  Dlst* rk = nullptr;
};

TEST_F(DlstStateTest, StateAnswersPositionsCountsAndSteps) {
  Make(5, 0);
  const int32_t root = rl->ops->GetRoot(gsv, rl);
  EXPECT_EQ(DlstRowCount(gsv, rk, root), 5);
  int32_t first = 0;
  ASSERT_EQ(DlstPosition(gsv, rk, root, 0, &first), 0);
  EXPECT_EQ(DlstFirst(gsv, rk), first);
  // Walking on visits every row once and ends with 0; walking back from the
  // first row gives -199.
  int visited = 0;
  for (int32_t row = first; row != 0; row = DlstNext(gsv, rk, row)) {
    ASSERT_GT(row, 0);
    // The count also bounds the walk: a sixth row ends the test instead of letting it loop for
    // ever.
    ASSERT_LE(++visited, 5);
  }
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(DlstStep(gsv, rk, first, kDlstStepBack), kDlstNoRow);
  int32_t second = 0;
  ASSERT_EQ(DlstPosition(gsv, rk, root, 1, &second), 0);
  EXPECT_EQ(DlstStep(gsv, rk, second, kDlstStepBack), first);
  EXPECT_EQ(DlstRowCompare(gsv, rk, first, first), 0);
  EXPECT_EQ(DlstRowCompare(gsv, rk, first, second), -DlstRowCompare(gsv, rk, second, first));
  int32_t none = 1;
  EXPECT_EQ(DlstPosition(gsv, rk, root, 9, &none), -2);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(DlstStep(gsv, rk, first, 7), -2);
}

TEST_F(DlstStateTest, AttributesOfTheListAndItsState) {
  Make(3, 0);
  const struct {
    int attribute;
    intptr_t want;
  } cases[] = {
      {kDlstAttrKind, kDlstResultKey},
      {kDlstAttrState, reinterpret_cast<intptr_t>(rl)},
      {kDlstAttrFirstText, reinterpret_cast<intptr_t>(rl->score_field)},
      {kDlstAttrRows, 3},
      {kDlstAttrKeepOrder, 0},
  };
  for (const auto& c : cases) {
    intptr_t value = -1;
    EXPECT_EQ(DlstAttrGet(gsv, rk, c.attribute, &value), 0) << c.attribute;
    EXPECT_EQ(value, c.want) << c.attribute;
  }
  ASSERT_EQ(DlstAttrSet(gsv, rk, kDlstAttrKeepOrder, 1), 0);
  EXPECT_EQ(rl->flags & kDlstKeepOrderFlag, kDlstKeepOrderFlag);
  ASSERT_EQ(DlstAttrSet(gsv, rk, kDlstAttrUser, 77), 0);
  intptr_t value = 0;
  ASSERT_EQ(DlstAttrGet(gsv, rk, kDlstAttrUser, &value), 0);
  EXPECT_EQ(value, 77);
  ASSERT_EQ(DlstAttrGet(gsv, rk, kDlstAttrName, &value), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(value), DlstName(gsv, rk));  // one name for the list's life
  // Without a state the state's attributes answer -2 and null.
  rk->state = nullptr;
  value = 5;
  EXPECT_EQ(DlstAttrGet(gsv, rk, kDlstAttrFirstText, &value), -2);
  EXPECT_EQ(value, 0);
  // The -2 tells that there was no old state and is no refusal: the new state is in place
  // afterwards, and TearDown frees the list with it.
  EXPECT_EQ(DlstAttrSet(gsv, rk, kDlstAttrState, reinterpret_cast<intptr_t>(rl)), -2);  // had none
  EXPECT_EQ(rk->state, rl);
}

TEST_F(DlstStateTest, ListWithoutStateFollowsTheRowFlagRules) {
  Make(4, 0);
  // A flat list carries row flags and no state.
  Dlst* flat = nullptr;
  ASSERT_EQ(DlstNew(gsv, &flat, kDlstFlatList, 0), 0);
  // Hides the fixture's member of the same name, which Make uses as the base of rk.
  Dlst* list = flat;
  int32_t row = 0;
  // Without a state a position is turned straight into a row number: 5 gives 5 with the row flag
  // set.
  ASSERT_EQ(DlstPosition(gsv, list, kDlstNoRow, 5, &row), 0);
  EXPECT_EQ(static_cast<uint32_t>(row), 5u | kDlstRowFlag);
  EXPECT_EQ(DlstPosition(gsv, list, 3, 5, &row), -2);
  EXPECT_EQ(DlstRowCount(gsv, list, 3), 0);
  // The flag bit takes no part in the comparison: 0x40000003 counts as 3 and so comes before 4.
  EXPECT_EQ(DlstRowCompare(gsv, list, 0x40000003, 4), -1);
  int32_t found = 0;
  EXPECT_EQ(DlstLookup(gsv, list, kDlstNoRow, 1, &found), -2);
  EXPECT_EQ(DlstStep(gsv, list, 1, kDlstStepBack), kDlstNoRow);
  // The step back drops the flag too: flagged 3 becomes plain 2, whereas row 1 above has nothing
  // before it.
  EXPECT_EQ(DlstStep(gsv, list, 0x40000003, kDlstStepBack), 2);
  DlstFree(gsv, flat);
}

TEST_F(DlstStateTest, NotifyDropsTheRangeAndTellsTheCallback) {
  Make(4, 0);
  // Static, so the lambda can use it without a capture; reset because the value would last into a
  // repeated run.
  static int codes;
  codes = 0;
  rl->callback = [](Gsv*, intptr_t, Dlst*, int code) {
    codes += code;
    return 0;
  };
  ASSERT_EQ(DlstStateNotify(gsv, rk, static_cast<uint32_t>(numbers[0]), 2), 0);
  EXPECT_EQ(codes, 2);
  EXPECT_EQ(DlstRowCount(gsv, rk, rl->ops->GetRoot(gsv, rl)), 2);
  rk->state = nullptr;
  EXPECT_EQ(DlstStateNotify(gsv, rk, 1, 1), -2);
  rk->state = rl;
}

TEST_F(DlstStateTest, RefreshSpillsOnlyLargeBoundedLists) {
  // The cases sit on the borders: 10000 rows with a limit of 32768 spill, while one row fewer or a
  // limit one higher keeps the rows held.
  const struct {
    int rows;
    int32_t limit;
    bool spills;
  } cases[] = {{9999, 32768, false}, {10000, 32768, true}, {10000, 32769, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "/" + std::to_string(c.limit));
    Make(c.rows, c.limit);
    ASSERT_EQ(DlstRefresh(gsv, rk), 0) << [&] {
      std::string t;
      for (const auto& m : msgs) t += std::to_string(m.number) + " " + m.text + "\n";
      return t;
    }();
    EXPECT_EQ(rl->held == 0, c.spills);
    EXPECT_EQ(DlfdFind(gsv, "$keep", 1)->set->side->count > 0, c.spills);
    DlstFree(gsv, rk);
    // Cleared so that the TearDown called next does not free the list again. SetUp then gives the
    // next case a fresh task, and the one made after the last case is ended by the test
    // framework's own TearDown.
    rk = nullptr;
    TearDown();
    SetUp();
  }
}

TEST_F(DlstStateTest, FieldsPrintNamesEachField) {
  Make(2, 0);
  const char* names[] = {"title", "no such field"};
  EXPECT_EQ(DlstFieldsPrint(gsv, list, numbers[0], 1, names), 0);
  EXPECT_EQ(DlstFieldsPrint(gsv, list, numbers[0], 2, names), -2);
  EXPECT_EQ(DlstFieldsPrint(gsv, list, numbers[0], 0, nullptr), 0);
}

}  // namespace
