/*
 * Checks a text frame's column arithmetic and the ruler marks of its caret paragraph, partly by
 * direct calls and partly by sending the ruler messages to the frame. Each test starts with Make,
 * which points frame, story and para at a new frame without tab stops, and then sets the stops and
 * indents it needs. Build fills the fixture's marks array, and the tests of messages 43 to 45 pass
 * that same array on in a RulerChange, so a message works on the marks of the latest Build. Marks
 * are expected at page positions, stored indents and stops at column 0 positions.
 */
#include "wordproc/text/column_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

// Added to each expected mark position, because marks count from the page and stored values from
// the frame: a stop stored at 36000 in column 0 is marked at 108000.
constexpr int32_t kLeft = 72000;  // the frames' From Left

struct Mark {
  int32_t kind;
  int32_t position;
  bool operator==(const Mark&) const = default;
};

// googletest prints a failed comparison through this operator; without it a Mark would show as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Mark& m) {
  return os << "{" << m.kind << ", " << m.position << "}";
}

class ColumnGeometryTest : public TextTest {
 protected:
  // A frame of 7 inches with the columns; its story's caret paragraph.
  void Make(int32_t columns, int32_t caret_column = 0) {
    frame = NewFrame({.left = kLeft, .columns = columns, .gap = 18000});
    story = FrameStory(frame);
    // The marks are built for the column that holds the caret, so this decides by how many column
    // steps they are shifted.
    story->caret_column = static_cast<uint16_t>(caret_column);
    para = FirstPara(story);
    // With neither stops nor an interval, a one-column frame has just three marks: first indent,
    // left indent and right edge.
    SListFreeAll(&para->tabs);
    para->tab_interval = 0;
  }
  // Appends the stop before the list's tail node, so the list keeps the order of the calls and not
  // that of the positions. It goes round the messages and therefore does no clipping.
  void AddTab(uint16_t kind, int32_t position) {
    auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    stop->kind = kind;
    stop->position = position;
    SListAddBefore(stop, &para->tabs.tail);
  }
  std::vector<int32_t> Positions() {
    std::vector<int32_t> out;
    for (SListNode* n = SListFirst(&para->tabs); n; n = SListNext(n)) out.push_back(TabOf(n)->position);
    return out;
  }
  // Reads pairs up to kMarkEnd, so the words must come from a finished build; the zeros a fresh
  // fixture holds are no terminator.
  std::vector<Mark> Marks(const int32_t* words) {
    std::vector<Mark> out;
    for (int i = 0; words[2 * i] != kMarkEnd; ++i) out.push_back({words[2 * i], words[2 * i + 1]});
    return out;
  }
  std::vector<Mark> Build() {
    RulerMarksBuild(marks, story, frame);
    return Marks(marks);
  }
  Object* frame = nullptr;
  TextStory* story = nullptr;
  Paragraph* para = nullptr;
  int32_t marks[kRulerMarkWords] = {};
};

TEST_F(ColumnGeometryTest, ColumnStepAndTabPositions) {
  Make(2, 1);
  // (504000 − 3600 − 3600 + 18000) / 2 = 257400. The stop stored at 36000 thus lies at 293400 in
  // column 1.
  EXPECT_EQ(ColumnStep(story), 257400);
  AddTab(kTabLeft, 36000);
  int32_t position = 0;
  ASSERT_NE(ColumnTabStop(0, &position, para, 1, story, frame), nullptr);
  EXPECT_EQ(position, 293400);
  EXPECT_EQ(ColumnTabStop(1, &position, para, 1, story, frame), nullptr);
  // Index 5, because two indents, the right edge and the two gap edges come before the first stop.
  EXPECT_EQ(Build()[5], (Mark{kMarkLeftTab, 293400 + kLeft}));
  EXPECT_STORY_OK(story);
}

TEST_F(ColumnGeometryTest, ClippingDropsStopsAtOrOutsideTheColumn) {
  Make(1);
  para->first_indent = 10000;
  para->left_indent = 20000;
  const int32_t edge = ColumnRightEdge(para, story, 0);
  // The lower bound is the smaller indent, 10000, so the stop at 20000 stays although it sits on
  // the left indent. Both bounds are exclusive: 10000 and edge go, 10001 and edge - 1 stay.
  for (int32_t position : {10000, 10001, 20000, edge - 1, edge, edge + 5000}) AddTab(kTabLeft, position);
  ColumnClipTabs(para, story, frame);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{10001, 20000, edge - 1}));
}

TEST_F(ColumnGeometryTest, MarksInKindOrder) {
  Make(1);
  para->tab_interval = 36000;
  // One column, no stops: indents, right edge, implicit stops from the first
  // multiple at least 5 units beyond the left indent (3600).
  std::vector<Mark> m = Build();
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(m[0], (Mark{kMarkFirstIndent, 3600 + kLeft}));
  EXPECT_EQ(m[1], (Mark{kMarkLeftIndent, 3600 + kLeft}));
  EXPECT_EQ(m[2], (Mark{kMarkRightIndent, 504000 - 3600 - 1 + kLeft}));
  EXPECT_EQ(m[3], (Mark{kMarkImplicitTab, 36000 + kLeft}));
  EXPECT_EQ(m.back().kind, kMarkImplicitTab);
  EXPECT_LE(m.back().position, m[2].position);
  // The next multiple, 504000, would lie beyond the right edge at 500399.
  EXPECT_EQ(m.size(), 3u + 13u) << "36000 to 468000";
  for (const Mark& mark : m) EXPECT_NE(mark.kind, kMarkGapEdge);

  // An indent exactly on a multiple less 4 units: that multiple is too close.
  para->left_indent = para->first_indent = 71996;
  EXPECT_EQ(Build()[3], (Mark{kMarkImplicitTab, 108000 + kLeft}));
  // 71995 + 5 is exactly 72000, so that multiple still counts; with 71996 the sum is 72001 and the
  // marks begin at 108000.
  para->left_indent = para->first_indent = 71995;
  EXPECT_EQ(Build()[3], (Mark{kMarkImplicitTab, 72000 + kLeft}));

  // Two columns: the gap edges, the explicit stops, then implicit ones after
  // the rightmost stop.
  Make(2, 1);
  para->tab_interval = 36000;
  AddTab(kTabDecimal, 100000);
  AddTab(kTabCentred, 50000);
  m = Build();
  const int32_t w = 257400;
  EXPECT_EQ(m[0], (Mark{kMarkFirstIndent, 3600 + w + kLeft}));
  // The gap edges lie half the gap, 9000, outside the column's indent and right edge: 257400 +
  // 3600 − 9000 = 252000 from the frame's left edge.
  EXPECT_EQ(m[3], (Mark{kMarkGapEdge, w + 3600 - 9000 + kLeft}));
  EXPECT_EQ(m[4], (Mark{kMarkGapEdge, m[2].position + 9000}));
  // Explicit stops keep their list order, so 100000 comes before 50000. The implicit ones still
  // start after the larger of the two, at 108000.
  EXPECT_EQ(m[5], (Mark{kMarkDecimalTab, 100000 + w + kLeft}));
  EXPECT_EQ(m[6], (Mark{kMarkLeftTab + 2, 50000 + w + kLeft}));
  EXPECT_EQ(m[7].kind, kMarkImplicitTab);
  EXPECT_EQ(m[7].position, w + 144000 - 36000 + kLeft) << "the first multiple beyond the rightmost stop";
}

TEST_F(ColumnGeometryTest, TheListStopsAtNinetyNineMarks) {
  Make(1);
  para->tab_interval = 2;  // thousands of implicit stops would fit
  std::vector<Mark> m = Build();
  EXPECT_EQ(m.size(), static_cast<size_t>(kRulerMarkMax));
  // The terminator takes the pair after the last mark, word 198, which is still inside the 201
  // words.
  EXPECT_EQ(marks[2 * kRulerMarkMax], kMarkEnd);
}

TEST_F(ColumnGeometryTest, DraggingMarks) {
  struct Case {
    const char* name;
    int32_t columns, column;
    // Without implicit marks the indexes are 0 first indent, 1 left indent, 2 right edge and 3 the
    // stop; with two columns the gap edges push the stop to 5.
    int32_t mark;  // index
    int32_t to, from;
    int32_t first, left, right;  // indents after
    std::vector<int32_t> tabs;
    // The message writes the position it settled on back into the list, so a clamped or refused
    // drag shows here as a value other than the one asked for.
    int32_t mark_after;
  };
  const int32_t w = 257400;
  // The edge lies one unit inside the right indent. Dragging it to 400000 therefore stores 504000
  // − 400000 − 1 = 103999. A left indent at 440000 would leave 60399 before this edge, less than
  // 72000, and is refused.
  const int32_t right_edge1 = 504000 - 3600 - 1;  // the last column's edge
  // clang-format off
  const Case cases[] = {
      {"left indent", 1, 0, 1, kLeft + 20000, kLeft + 3600, 3600, 20000, 3600, {36000}, kLeft + 20000},
      {"left indent below the margin", 1, 0, 1, kLeft - 500, kLeft + 3600, 3600, 0, 3600, {36000}, kLeft},
      {"left indent within an inch of the right", 1, 0, 1, kLeft + 440000, kLeft + 3600, 3600, 3600, 3600,
       {36000}, kLeft + 3600},
      {"first indent in column 1", 2, 1, 0, kLeft + w + 10000, kLeft + w + 3600, 10000, 3600, 3600, {36000},
       kLeft + w + 10000},
      {"first indent may reach half the gap into the margin", 2, 0, 0, kLeft - 20000, kLeft + 3600, 3600 - 9000,
       3600, 3600, {36000}, kLeft - 5400},
      {"right indent", 1, 0, 2, kLeft + 400000, kLeft + right_edge1, 3600, 3600, 103999, {36000},
       kLeft + 400000},
      {"right indent within an inch", 1, 0, 2, kLeft + 60000, kLeft + right_edge1, 3600, 3600, 3600, {36000},
       kLeft + right_edge1},
      {"tab moves", 1, 0, 3, kLeft + 50000, kLeft + 36000, 3600, 3600, 3600, {50000}, kLeft + 50000},
      {"tab past the edge", 1, 0, 3, kLeft + 600000, kLeft + 36000, 3600, 3600, 3600, {right_edge1 - 1},
       kLeft + right_edge1 - 1},
      {"tab onto the indent", 1, 0, 3, kLeft, kLeft + 36000, 3600, 3600, 3600, {3601}, kLeft + 3601},
      {"tab in column 1", 2, 1, 5, kLeft + w + 40000, kLeft + w + 36000, 3600, 3600, 3600, {40000},
       kLeft + w + 40000},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.columns, c.column);
    AddTab(kTabLeft, 36000);
    Build();
    RulerChange change{marks, c.mark, c.to, c.from, kRulerMoved};
    ASSERT_EQ(SendFrame(frame, kMsgRulerMoved, &change, 0), 0);
    EXPECT_EQ(para->first_indent, c.first);
    EXPECT_EQ(para->left_indent, c.left);
    EXPECT_EQ(para->right_indent, c.right);
    EXPECT_EQ(Positions(), c.tabs);
    EXPECT_EQ(marks[2 * c.mark + 1], c.mark_after);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(ColumnGeometryTest, AddingTabsFromTheRuler) {
  Make(1);
  para->tab_interval = 36000;
  // The new stop takes its kind from the document record, not from the message.
  record->current_tab_kind = kTabRight;
  std::vector<Mark> m = Build();
  RulerChange change{marks, 0, kLeft + 50000, 0, kRulerMoved};
  ASSERT_EQ(SendFrame(frame, kMsgRulerTabAdd, &change, 0), 0);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{50000}));
  EXPECT_EQ(TabOf(SListFirst(&para->tabs))->kind, kTabRight);
  // The message fills in the index itself; the 0 passed in is not used as the place. The new mark
  // overwrites the implicit mark at index 3, which is words 6 and 7.
  EXPECT_EQ(change.index, 3) << "the first implicit mark";
  EXPECT_EQ(marks[6], kMarkLeftTab + 1);
  EXPECT_EQ(marks[7], kLeft + 50000);
  EXPECT_EQ(change.old_position, kLeft + 50000);

  // At or left of the smaller indent: not kept.
  for (int32_t x : {3600, 1000}) {
    change = RulerChange{marks, 0, kLeft + x, 0, kRulerMoved};
    ASSERT_EQ(SendFrame(frame, kMsgRulerTabAdd, &change, 0), 0);
    EXPECT_EQ(SListLength(&para->tabs), 1) << x;
  }
  // Without implicit marks the new mark takes the terminator's place.
  para->tab_interval = 0;
  Build();
  change = RulerChange{marks, 0, kLeft + 60000, 0, kRulerMoved};
  ASSERT_EQ(SendFrame(frame, kMsgRulerTabAdd, &change, 0), 0);
  // The rebuilt list has four marks, the three of the indents and the stop at 50000, so the new
  // one lands at index 4 and the terminator moves on to word 10.
  EXPECT_EQ(change.index, 4);
  EXPECT_EQ(marks[10], kMarkEnd);
  // Sixteen stops at most.
  while (SListLength(&para->tabs) < kTabStopMax) AddTab(kTabLeft, 200000);
  change = RulerChange{marks, 0, kLeft + 70000, 0, kRulerMoved};
  ASSERT_EQ(SendFrame(frame, kMsgRulerTabAdd, &change, 0), 0);
  EXPECT_EQ(SListLength(&para->tabs), kTabStopMax) << "a seventeenth stop is refused";
}

TEST_F(ColumnGeometryTest, EndingADrag) {
  Make(1);
  AddTab(kTabLeft, 36000);
  AddTab(kTabLeft, 72000);
  Build();
  // A tab mark dragged off the ruler removes its stop.
  RulerChange change{marks, 3, kLeft + 36000, kLeft + 36000, kRulerTabDropped};
  ASSERT_EQ(SendFrame(frame, kMsgRulerApply, &change, 0), 0);
  EXPECT_EQ(Positions(), (std::vector<int32_t>{72000}));
  EXPECT_EQ(Marks(marks).size(), 4u) << "the marks are built again";
  // A left indent moved past a stop clips it.
  para->left_indent = para->first_indent = 80000;
  change = RulerChange{marks, 1, kLeft + 80000, kLeft + 3600, kRulerMoved};
  ASSERT_EQ(SendFrame(frame, kMsgRulerApply, &change, 0), 0);
  EXPECT_TRUE(Positions().empty());
  EXPECT_STORY_OK(story);
}

TEST_F(ColumnGeometryTest, TheQueryHandsTheMarksToTheRuler) {
  Make(1);
  ASSERT_EQ(SendFrame(frame, kMsgRulerQuery, nullptr, 0), 0);
  EXPECT_EQ(record->ruler_marks[0], kMarkFirstIndent);
  // Three marks take words 0 to 5, so the terminator is word 6.
  EXPECT_EQ(record->ruler_marks[6], kMarkEnd);
  EXPECT_EQ(record->ruler_frame, frame) << "the page view shows the source's marks";
}

}  // namespace
}  // namespace scrivane::testing
