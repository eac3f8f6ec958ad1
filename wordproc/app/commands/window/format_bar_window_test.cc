// The Formatting bar of the program on the display: the font box lists the
// installed faces; a face and a size chosen in the boxes format the text
// typed next; the style box marks a paragraph with a bold word. Screenshots
// of the display go beside the test's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/commands.h"
#include "core/events.h"
#include "core/gfont.h"
#include "core/registry.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/shell.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/program_window.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// "Font" as the Font dialog will register it: enabled while a text object
// is current (the program's own stays disabled until the dialog exists, and
// the Formatting bar's combos with it).
int32_t FontEnabled(void* self, int32_t message, void* pointer, intptr_t) {
  if (message == KROMsgEvent) {
    auto* delivery = static_cast<KROEventDelivery*>(pointer);
    const CommandDef* def = delivery ? delivery->claimer : nullptr;
    HostServiceFunc(self, 7, reinterpret_cast<intptr_t>(def), 0, def ? def->name : "");
  }
  return 0;
}

class FormatBarWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    font_ = CommandFindDef("Font");
    ASSERT_NE(font_, nullptr);
    pending_ = font_->msgfunc;
    font_->msgfunc = &FontEnabled;
    font_->state &= ~2u;
    Settle();
    // The user starts in the document (the toolkit may have put the focus
    // into the first combo).
    View()->SetFocus();
    Settle();
  }
  void TearDown() override {
    if (font_) font_->msgfunc = pending_;
    ProgramWindowTest::TearDown();
  }
  // The body's story, sized as its frame (a page's body story keeps the
  // size it was made with until the text engine takes the placed frame's).
  TextStory* Body(Object** frame) {
    *frame = DocFindFrame(Doc()->record()->world, kRoleBody);
    TextStory* story = FrameStory(*frame);
    story->width = FrameSlot(*frame, kSlotWidth);
    story->height = FrameSlot(*frame, kSlotHeight);
    return story;
  }
  void Type(const char* text) {
    Object* frame = nullptr;
    TextStory* story = Body(&frame);
    EXPECT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)),
                             story, frame),
              0);
    View()->Invalidate(FALSE);
    Settle();
  }
  // Types into a combo and moves on to the view, as a user does.
  void Choose(UINT control, const char* text) {
    CComboBox& box = Main()->combo(control);
    box.SetFocus();
    box.UserType(text);
    View()->SetFocus();
    Settle();
  }
  // The face and size of the run at the caret.
  std::string CaretFont(int32_t* size) {
    Object* frame = nullptr;
    TextStory* story = Body(&frame);
    GFontMetrics m;
    GFontGetMetrics(StoryFontOf(story, TextRunAtCaret(0, story)->font), &m);
    *size = m.spec.size;
    return m.spec.face;
  }

  CommandDef* font_ = nullptr;
  MsgFunc pending_ = nullptr;
};

TEST_F(FormatBarWindowTest, TheFontBoxListsTheFacesAndSendsTheChosenFaceAndSize) {
  CComboBox& fonts = Main()->combo(kFontCombo);
  for (const char* face : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans"})
    EXPECT_GE(fonts.FindStringExact(-1, face), 0) << face;
  Type("Plain words, ");
  Choose(kFontCombo, "Liberation Mono");
  Choose(kSizeCombo, "18");
  // The document's typing choice: what the text engine's font commands
  // apply to the text typed next.
  EXPECT_STREQ(Doc()->record()->chosen_face, "Liberation Mono");
  EXPECT_EQ(Doc()->record()->chosen_size, 18000);
  // The boxes show the caret's format again once the view is idle.
  Doc()->record()->fonts_answered = 0;
  Main()->OnIdleUpdateCmdUI();
  Settle();
  EXPECT_EQ(fonts.GetWindowText(), "Liberation Mono");
  EXPECT_EQ(Main()->combo(kSizeCombo).GetWindowText(), "18");
  Main()->combo(kFontCombo).ShowDropDown(TRUE);
  Settle();
  Screenshot("format_bar_font_list");
  Main()->combo(kFontCombo).ShowDropDown(FALSE);
  Settle();
}

TEST_F(FormatBarWindowTest, ABoldWordMarksTheParagraphsStyle) {
  Main()->OnIdleUpdateCmdUI();
  CComboBox& styles = Main()->combo(kStyleCombo);
  ASSERT_EQ(styles.GetCount(), 2);
  EXPECT_EQ(styles.GetWindowText(), "Normal");
  Object* frame = nullptr;
  TextStory* story = Body(&frame);
  Type("One ");
  // The typing format made bold, as the Bold command leaves it.
  story->style1 |= 1;
  Type("bold");
  story->style1 &= ~1;
  Type(" word.");
  ASSERT_EQ(SListLength(&story->caret.para->runs), 3);
  Main()->OnIdleUpdateCmdUI();
  Settle();
  EXPECT_EQ(styles.GetWindowText(), "Normal+");
  Screenshot("format_bar_normal_plus");
}

}  // namespace
}  // namespace scrivane
