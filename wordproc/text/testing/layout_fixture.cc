#include "wordproc/text/testing/layout_fixture.h"

#include "core/gfont.h"
#include "core/gtext.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/host_service.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"

namespace scrivane::testing {

constexpr int32_t kMargin = 3600;

void LayoutTest::SetUp() {
  TextTest::SetUp();
  if (HasFatalFailure()) return;
  dc = gdi::Dc::CreateRecording(1200, 1200);
  ASSERT_NE(dc, nullptr);
  layout.zoom = 100;
  layout.ppi_x = layout.ppi_y = layout.device_ppi_x = layout.device_ppi_y = 96;
  layout.units_per_pixel_x = layout.units_per_pixel_y = 750;
  layout.visible_right = layout.visible_bottom = 1199;
  layout.visible_width = layout.visible_height = 1200;
  g.world = world;
  g.document = record;
  g.host = &record->host;
  g.layout = &layout;
  g.dc = dc.get();
  g.pixel_x = g.pixel_y = 750;
  g.clip_right = g.clip_bottom = 1199;
  g.draw_mode = kGDrawModeCopy;
  g.dash = 0xFFFF;
  g.fill_colour = 0xFFFFFF;
  g.kind = 1;
  probe = NewFrame();
  ASSERT_NE(probe, nullptr);
}

void LayoutTest::TearDown() {
  if (view_replaced_) KROSetVariable(KROV_VIEWSERVICE, previous_view_);
  TextSetHyphenator(nullptr);
  TextTest::TearDown();
}

void LayoutTest::UseRealViewService() {
  if (!view_replaced_) previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&ViewServiceFunc));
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

void LayoutTest::LayOutAll(TextStory* s) {
  Object* frame = s->current_frame;
  while (FrameLink(frame)->prev) frame = FrameLink(frame)->prev;
  s->layout_frame = frame;
  int32_t running = 0, chain = 0, column = 0, changed = 0;
  Paragraph* p = FirstPara(s);
  TextLineHeight(FirstLine(p), p, s);
  int32_t bottom = s->top_margin / 1000 + FirstLine(p)->height;
  for (;;) {
    ASSERT_EQ(TextLayout(s, &changed, &running, &bottom, &chain, &column, FirstLine(p), p, kLayoutParagraph, 0, 0),
              0);
    Paragraph* np = ParaOf(SListNext(p));
    if (!np) break;
    TextLineHeight(FirstLine(np), np, s);
    bottom += FirstLine(np)->height;
    Object* f = s->layout_frame;
    const int32_t code = TextLineFitsFrame(FirstLine(np), np, &bottom, column, s, f);
    if (code == kFlowNextColumn) ++column;
    if (code == kFlowNextFrame || column >= s->columns) {
      column = 0;
      ++chain;
      s->layout_frame = TextChainFindFrame(s, f, chain, 0);
    }
    p = np;
  }
  s->layout_frame = nullptr;
  TextFlowChain(s, frame, 0);
  TextHeightChanged(kHeightRecount, s);
}

void LayoutTest::Drop(Object* frame) { FrameStory(frame)->measure_handle = nullptr; }

std::vector<std::string> LayoutTest::LineTexts(Paragraph* p) {
  std::vector<std::string> out;
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
    out.emplace_back(reinterpret_cast<const char*>(LineOf(n)->start), LineOf(n)->length);
  return out;
}

}  // namespace scrivane::testing
