#include "wordproc/app/page_rulers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/system_values.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace scrivane::testing {
namespace {

class PageRulerTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    Client(1200, 900, true);
    surface = gdi::Dc::CreateRecording(1200, 900);
    layout.paint_dc = surface.get();
  }
  void TearDown() override {
    DocRecordListsFree(record);  // the off-screen context records into nothing past here
    layout.paint_dc = nullptr;
    PageViewTest::TearDown();
  }
  void Draw() {
    surface->ClearCalls();
    if (record->offscreen_dc) record->offscreen_dc->ClearCalls();
    ViewDrawRulers(record, &layout, 0, 0, 1200, 900);
  }
  // The calls of the horizontal ruler (drawn off screen) or the vertical one.
  const std::vector<gdi::DcCall>& Horizontal() const { return record->offscreen_dc->calls(); }
  std::vector<std::string> Labels(const std::vector<gdi::DcCall>& calls, size_t count) const {
    std::vector<std::string> out;
    for (const gdi::DcCall& c : calls)
      if (c.op == "ExtTextOut" && out.size() < count) out.push_back(c.text);
    return out;
  }
  // Length of the tick drawn up from the ruler's middle at x, 0 when none.
  int TickAt(int x) const {
    for (const gdi::DcCall& c : Horizontal())
      if (c.op == "FillRect" && c.args[0] == x && c.args[2] == x + 1 && c.args[3] == 13)
        return 13 - c.args[1];
    return 0;
  }
  std::unique_ptr<gdi::Dc> surface;
};

TEST_F(PageRulerTest, TicksAndLabelsFollowTheUnit) {
  struct Case {
    uint8_t unit;
    std::vector<std::string> labels;
    int step;  // units per tick
    int ticks[3];
  } cases[] = {
      {0, {"0", "1", "2"}, 9000, {6, 3, 4}},   {1, {"0", "1", "2"}, 2835, {6, 2, 2}},
      {2, {"0", "6", "12"}, 12000, {6, 3, 4}}, {3, {"0", "72", "144"}, 6000, {6, 3, 3}},
      {4, {"0", "10", "20"}, 2835, {6, 2, 2}},
  };
  const int x0 = layout.visible_left;  // the first page's left edge
  for (const Case& c : cases) {
    record->ruler_unit = c.unit;
    Draw();
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(Labels(Horizontal(), 3), c.labels);
    EXPECT_EQ(Labels(surface->calls(), 3), c.labels);  // the vertical ruler
    for (int n = 0; n < 3; ++n) EXPECT_EQ(TickAt(x0 + n * c.step / 750), c.ticks[n]) << n;
  }
  // Millimetres: the tenth tick is the labelled one, 37 pixels on.
  record->ruler_unit = 4;
  Draw();
  bool found = false;
  for (const gdi::DcCall& c : Horizontal())
    if (c.op == "ExtTextOut" && c.text == "10") found = c.args[0] == x0 + 28350 / 750 + 2 && c.args[1] == -1;
  EXPECT_TRUE(found);
  EXPECT_EQ(TickAt(x0 + 5 * 2835 / 750), 4);
}

TEST_F(PageRulerTest, MarkersSitAtTheirPositionsAndTheListIsCut) {
  DocWorld* world = MakeWorld(Setup(1, 0));
  ASSERT_NE(world, nullptr);
  // A source that keeps the list it is given (a text frame would build its own
  // when asked to refresh it).
  Object* frame = NewDrawing(0, 0, 0, 72000, 72000);
  ASSERT_NE(frame, nullptr);
  std::vector<int32_t> list;
  for (int32_t kind = 1; kind <= 9; ++kind) list.insert(list.end(), {kind, kind * 72000});
  while (list.size() < 2 * 102) list.insert(list.end(), {kMarkImplicitTab, 700000});
  list.push_back(kMarkEnd);
  ViewSetRulerTabs(frame, list.data());
  EXPECT_EQ(record->ruler_marks[2 * kRulerMarkPairs], kMarkEnd);
  EXPECT_EQ(record->ruler_frame, frame);
  EXPECT_EQ(record->ruler_page, 0);
  Pages(2, 2, true);
  Draw();
  const int x0 = layout.visible_left;
  struct Want {
    int x, y;
  } want[] = {{x0 + 96, 13 + 6},  {x0 + 192, 13},     {x0 + 288 - 6, 13}, {x0 + 384 - 1, 13},
              {x0 + 480 - 3, 13}, {x0 + 576 - 3, 13}, {x0 + 672 - 3, 13}, {x0 + 768 - 3, 13}};
  std::vector<std::pair<int, int>> icons;
  bool bar = false;
  for (const gdi::DcCall& c : Horizontal()) {
    if (c.op == "DrawIcon") icons.emplace_back(c.args[0], c.args[1]);
    if (c.op == "FillRect" && c.args[0] == x0 + 864 && c.args[2] == x0 + 866 && c.args[3] - c.args[1] == 11)
      bar = true;
  }
  ASSERT_GE(icons.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(icons[i].first, want[i].x) << i;
    EXPECT_EQ(icons[i].second, want[i].y) << i;
  }
  EXPECT_EQ(icons.size(), 8u + (kRulerMarkPairs - 9));
  EXPECT_TRUE(bar);
  // On the right page of a spread, positions count from the spread offset.
  record->ruler_page = 1;
  record->ruler_marks[0] = kMarkLeftTab;
  record->ruler_marks[1] = record->page_width + 72000;
  record->ruler_marks[2] = kMarkEnd;
  Draw();
  int32_t x1 = 0;
  ViewPlacePage(1, &x1, nullptr, nullptr, nullptr, &layout, record);
  int icon_x = -1;
  for (const gdi::DcCall& c : Horizontal())
    if (c.op == "DrawIcon") icon_x = static_cast<int>(c.args[0]);
  EXPECT_EQ(icon_x, x1 + 96 - 3);
}

TEST_F(PageRulerTest, RulersPaintIntoTheWindow) {
  Pages(2);
  layout.paint_dc = nullptr;
  layout.scroll_x = layout.scroll_y = -16;
  PaintAll();
  SavePng("");
  const gdi::Colour face = gdi::GetSysColour(gdi::SystemColour::kInactiveBorder);
  EXPECT_EQ(At(5, 300), face);          // the vertical ruler
  EXPECT_EQ(At(15, 300), gdi::kBlack);  // its right edge
  EXPECT_EQ(At(600, 3), face);          // the horizontal ruler
  EXPECT_EQ(At(600, 25), gdi::kBlack);
  EXPECT_EQ(At(8, 8), face);             // the corner
  EXPECT_EQ(At(100, 100), gdi::kWhite);  // the page
}

}  // namespace
}  // namespace scrivane::testing
