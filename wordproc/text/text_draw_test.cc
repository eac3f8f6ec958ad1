#include "wordproc/text/text_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/objects.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"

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

}  // namespace
}  // namespace scrivane::testing
