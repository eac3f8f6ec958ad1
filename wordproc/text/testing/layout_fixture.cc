/*
 * Gives layout tests a recording device to measure text with, frames cut to the width of a given
 * text, and stories stripped of paragraph formatting. Set-up makes a probe frame whose first run
 * supplies the font for width measurements. Plain comes before LayOutAll, as it hands the story
 * the measuring handle and the frame's current size.
 */
#include "wordproc/text/testing/layout_fixture.h"

#include "core/gfont.h"
#include "core/gtext.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/host_service.h"
#include "wordproc/text/testing/story_layout.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {

constexpr int32_t kMargin = 3600;

void LayoutTest::SetUp() {
  TextTest::SetUp();
  // A failed ASSERT in the base returns from the base's function alone, so it has to be checked
  // for here.
  if (HasFatalFailure()) return;
  dc = gdi::Dc::CreateRecording(1200, 1200);
  ASSERT_NE(dc, nullptr);
  SetUpMeasuring(world, record, dc.get(), &layout, &g);
  g.draw_mode = kGDrawModeCopy;
  g.dash = 0xFFFF;
  g.fill_colour = 0xFFFFFF;
  probe = NewFrame();
  ASSERT_NE(probe, nullptr);
}

void LayoutTest::TearDown() {
  if (view_replaced_) KROSetVariable(KROV_VIEWSERVICE, previous_view_);
  TextSetHyphenator(nullptr);
  TextTest::TearDown();
}

void LayoutTest::UseRealViewService() {
  // The old service is saved on the first call alone; a second call would otherwise record the
  // replacement as the original, and TearDown would put that back.
  if (!view_replaced_)
    previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&ViewServiceFunc));
  view_replaced_ = true;
}

int32_t LayoutTest::Width(const std::string& text) {
  TextStory* s = FrameStory(probe);
  TextRun* run = FirstRun(FirstPara(s));
  TextSetRunFont(&g, run, run->style2, s, probe);
  return GGetTextLength(&g, text.data(), static_cast<int32_t>(text.size()));
}

Object* LayoutTest::FrameFor(const std::string& text, int32_t height) {
  FrameGeometry geometry;
  // Leaves exactly the text's width between the margins: a text measuring 50000 gets a frame of
  // 57200, and AreaWidth takes the 7200 off again.
  geometry.width = 2 * kMargin + Width(text);
  geometry.height = height;
  geometry.margin = kMargin;
  return NewFrame(geometry);
}

int32_t LayoutTest::AreaWidth(Object* frame) { return FrameStory(frame)->width - 2 * kMargin; }

void LayoutTest::Plain(TextStory* story) {
  story->measure_handle = &g;
  // The story's copies of the frame's size, which a page's frames may not
  // have passed on yet.
  story->width = FrameSlot(story->current_frame, kSlotWidth);
  story->height = FrameSlot(story->current_frame, kSlotHeight);
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
    Paragraph* p = ParaOf(n);
    p->first_indent = p->left_indent = story->left_margin;
    p->right_indent = story->right_margin;
    p->spacing = p->spacing_mode = p->space_before = p->space_after = 0;
    p->justification = 0;
  }
}

void LayoutTest::LayOutAll(TextStory* s) { ASSERT_EQ(LayOutStory(s), 0); }

void LayoutTest::Drop(Object* frame) { FrameStory(frame)->measure_handle = nullptr; }

std::vector<std::string> LayoutTest::LineTexts(Paragraph* p) {
  std::vector<std::string> out;
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
    out.emplace_back(reinterpret_cast<const char*>(LineOf(n)->start), LineOf(n)->length);
  return out;
}

}  // namespace scrivane::testing
