#include "wordproc/text/text_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/objects.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_relayout.h"

namespace scrivane::testing {
namespace {

class TextDrawTest : public LayoutTest {
 protected:
  // Draws frame as the page view does, answering the calls made.
  std::vector<gdi::DcCall> Draw(Object* frame, const GRect& rect, int32_t kind) {
    g.kind = kind;
    dc->ClearCalls();
    KRODrawRecord record{&g, rect, 0};
    EXPECT_EQ(frame->def->msgfunc(frame, KROMsgDraw, &record, 2), 0);
    return dc->calls();
  }
  static int Count(const std::vector<gdi::DcCall>& calls, const std::string& op) {
    int n = 0;
    for (const gdi::DcCall& c : calls) n += c.op == op;
    return n;
  }
  static std::string Texts(const std::vector<gdi::DcCall>& calls) {
    std::string out;
    for (const gdi::DcCall& c : calls)
      if (!c.text.empty() && c.op.find("Text") != std::string::npos) out += c.text + "/";
    return out;
  }
};

TEST_F(TextDrawTest, ScreenShowsGuidesAndLinesPrintingOnlyLines) {
  FrameGeometry geometry;
  geometry.height = 100000;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"alpha", "beta", "gamma"})), 0);
  Plain(s);
  LayOutAll(s);
  record->show_margins = 1;
  const GRect all = frame->bounds;
  // Screen: four dotted margin guides, the free frame's outline, the lines.
  std::vector<gdi::DcCall> calls = Draw(frame, all, 0);
  EXPECT_EQ(Count(calls, "LineTo"), 8);
  EXPECT_EQ(Texts(calls), "alpha/beta/gamma/");
  // Attributes come back as they were.
  EXPECT_EQ(g.dash, 0xFFFF);
  EXPECT_EQ(g.draw_mode, kGDrawModeCopy);
  // Printing: the lines only.
  calls = Draw(frame, all, 1);
  EXPECT_EQ(Count(calls, "LineTo"), 0);
  EXPECT_EQ(Texts(calls), "alpha/beta/gamma/");
  // Hidden guides: the frame outline alone; no guides without ShowMargins.
  record->margin_guides_hidden = 1;
  EXPECT_EQ(Count(Draw(frame, all, 0), "LineTo"), 4);
  record->show_margins = 0;
  EXPECT_EQ(Count(Draw(frame, all, 0), "LineTo"), 0);
  // An update band that ends above the second line's top draws the first.
  TextLine* first = FirstLine(FirstPara(s));
  GRect band = all;
  band.bottom = all.top + (s->top_margin / 1000 + first->height) * 1000 - 1;
  EXPECT_EQ(Texts(Draw(frame, band, 0)), "alpha/");
  band.top = band.bottom + 2000;
  band.bottom = all.bottom;
  EXPECT_EQ(Texts(Draw(frame, band, 0)), "beta/gamma/");
}

TEST_F(TextDrawTest, CaretBlinksInvertsAndShowsItsPosition) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"caret here"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  TextSetCaretAt(p, FirstLine(p), 5, 0, s, frame);
  EXPECT_GT(s->caret_x, p->first_indent);
  s->sel_start = s->sel_end = TextPosition{p, FirstLine(p), 5};
  record->caret_blink = 1;
  record->first_page_number = 1;
  auto& calls = host->recording().calls;
  calls.clear();
  // Message 28 toggles the caret and puts the position in status pane 2.
  const uint8_t shown = s->caret_shown;
  EXPECT_EQ(frame->def->msgfunc(frame, KROMsgBlink, nullptr, 0), 0);
  EXPECT_NE(s->caret_shown, shown);
  EXPECT_EQ(frame->def->msgfunc(frame, KROMsgBlink, nullptr, 0), 0);
  EXPECT_EQ(s->caret_shown, shown);
  int status = 0;
  for (const auto& c : calls) {
    if (c.operation != 11 || c.b != 2) continue;
    ++status;
    const std::string text = reinterpret_cast<const char*>(c.a);
    EXPECT_NE(text.find("From Left: "), std::string::npos) << text;
    EXPECT_NE(text.find("Column 1    Page 1"), std::string::npos) << text;
  }
  EXPECT_EQ(status, 2);
  // With a handle the caret is two inverted lines: drawn twice, nothing.
  g.kind = 0;
  dc->ClearCalls();
  s->current_frame = frame;
  TextDrawSelection(&g, s, frame, 0);
  EXPECT_EQ(Count(dc->calls(), "LineTo"), 2);
  EXPECT_EQ(g.draw_mode, 10);
  // With a selection, hiding draws nothing and clears the caret-shown byte.
  s->caret_shown = 1;
  s->sel_end.offset = 7;
  dc->ClearCalls();
  TextHideSelection(nullptr, s, frame);
  EXPECT_EQ(s->caret_shown, 0);
  EXPECT_EQ(Count(dc->calls(), "LineTo"), 0);
}

// Drawing the selection (mode 1) of an empty selection draws the caret only
// while it is shown; a selection draws its lines.
TEST_F(TextDrawTest, SelectionModeDrawsTheShownCaretOfAnEmptySelection) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"caret here"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  TextSetCaretAt(p, FirstLine(p), 3, 0, s, frame);
  s->current_frame = frame;
  s->sel_start = s->sel_end = TextPosition{p, FirstLine(p), 3};
  g.kind = 0;
  KRODrawRecord record{&g, frame->bounds, 0};
  s->draw_mode = 1;
  struct Case {
    uint8_t shown;
    uint16_t end;
    int lines;
  } cases[] = {{1, 3, 2}, {0, 3, 0}};
  for (const Case& c : cases) {
    s->caret_shown = c.shown;
    s->sel_end.offset = c.end;
    dc->ClearCalls();
    TextDrawFrameContents(s, frame, &record, &record);
    EXPECT_EQ(Count(dc->calls(), "LineTo"), c.lines) << int{c.shown};
    EXPECT_EQ(Texts(dc->calls()), "") << int{c.shown};
  }
  s->draw_mode = 0;
}

}  // namespace
}  // namespace scrivane::testing
