// The program's main frame and document window on the display: commands
// come in as the menu sends them (WM_COMMAND to the main frame), the mouse
// as the window's messages; screenshots of the display go beside the test's
// output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/slist.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/commands/ruler_mouse.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/shell.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/program_window.h"

namespace scrivane {
namespace {

using namespace kro::ui;

class ViewWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Settle();
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    ViewSetInputHandlers(nullptr);
  }
  // Types a few paragraphs into the document's body text, with the caret in
  // the first, and makes the body frame the ruler's source.
  Paragraph* WriteText() {
    DocWorld* world = Doc()->record()->world;
    Object* body = DocFindFrame(world, kRoleBody);
    EXPECT_NE(body, nullptr);
    if (!body) return nullptr;
    TextStory* story = FrameStory(body);
    const char* text =
        "The ruler shows the indents and tab stops of the paragraph that holds the caret; dragging the "
        "left indent marker moves the paragraph's text to the right.";
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>(text),
                               static_cast<int32_t>(std::strlen(text)), story, body),
                0);
      const uint8_t end = 13;
      TextInsertChar(&end, 1, story, body);
    }
    DocRecord* record = Doc()->record();
    record->ruler_frame = body;
    record->ruler_page = body->page < record->page_count ? body->page : 0;
    objects::SendObject(body, kMsgRulerQuery, nullptr, 0);
    record->ruler_frame = body;
    View()->Invalidate(FALSE);
    Settle();
    return TextSelectionStartPara(story);
  }
};

TEST_F(ViewWindowTest, ViewMenuZoomsFitsAndSwitchesPagesAcross) {
  ASSERT_NE(Main()->GetMenu(), nullptr);
  ASSERT_NE(WriteText(), nullptr);
  PageLayout* layout = View()->layout();
  Menu(32825);  // 100%
  EXPECT_EQ(layout->zoom, 100);
  for (int i = 0; i < 5; ++i) Menu(32841);  // Zoom Out
  EXPECT_EQ(layout->zoom, 50);
  Screenshot("view_zoom_50");
  Menu(32825);
  for (int i = 0; i < 5; ++i) Menu(32840);  // Zoom In
  EXPECT_EQ(layout->zoom, 150);
  Screenshot("view_zoom_150");
  Menu(32827);  // Fit Page Width
  const int32_t width = layout->visible_width;
  EXPECT_GE(layout->zoom, 25);
  EXPECT_LE(layout->zoom, 200);
  EXPECT_LE(layout->page_width, width);
  Menu(32828);  // Fit Whole Page
  EXPECT_LE(layout->page_height, layout->visible_height);
  Menu(32844);  // two pages across
  EXPECT_EQ(Doc()->record()->pages_across, 2);
  Menu(32845);
  EXPECT_EQ(Doc()->record()->pages_across, 4);
  Menu(32843);
  EXPECT_EQ(Doc()->record()->pages_across, 0);
  Menu(32812);  // rulers off and on
  EXPECT_EQ(Doc()->record()->horizontal_ruler, 0);
  Menu(32812);
  EXPECT_EQ(Doc()->record()->horizontal_ruler, 1);
}

TEST_F(ViewWindowTest, DraggingTheLeftIndentMovesTheParagraph) {
  Paragraph* para = WriteText();
  ASSERT_NE(para, nullptr);
  Menu(32825);
  DocRecord* record = Doc()->record();
  ASSERT_EQ(record->ruler_marks[2], kMarkLeftIndent);
  int32_t x = 0;
  ASSERT_TRUE(RulerMarkerX(record, record->ruler_marks[3], &x));
  const int32_t indent = para->left_indent;
  const int y = View()->layout()->visible_top - 2;  // the left indent's half of the band
  CScrivaneView* view = View();
  view->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(x + 1, y));
  for (int step = 1; step <= 8; ++step)
    view->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 1 + 5 * step, y));
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x + 41, y));
  Settle();
  EXPECT_EQ(para->left_indent, indent + 40 * View()->layout()->units_per_pixel_x);
  EXPECT_EQ(para->first_indent, para->left_indent);
  Screenshot("view_indented");
}

}  // namespace
}  // namespace scrivane
