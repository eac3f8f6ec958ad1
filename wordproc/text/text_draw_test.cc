#include "wordproc/text/text_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_notes.h"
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

// A stand-in for the drawing tools' line: it keeps its bounds and the
// separator values it was given, and draws itself as one line.
constexpr uint32_t kLineType = KROFourCC("LINE");
struct LineSeen {
  GRect bounds{};
  int32_t values[5] = {};  // slots 6-10
  int brackets = 0;
  int draws = 0;
  int32_t refuse = 0;  // the answer to the opening bracket
} g_line;

int32_t LineMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  switch (message) {
    case KROMsgSetPosition:
      g_line.bounds = *static_cast<GRect*>(pointer);
      return 0;
    case 31:
      ++g_line.brackets;
      return value == 1 ? g_line.refuse : 0;
    case KROMsgDraw:
      if (value == 2) {
        ++g_line.draws;
        for (int i = 0; i < 5; ++i)
          std::memcpy(&g_line.values[i], KROAttrFromValue(o->slots[6 + i])->value, 4);
        auto* record = static_cast<KRODrawRecord*>(pointer);
        GDrawLine(record->g, g_line.bounds.left, g_line.bounds.top, g_line.bounds.right,
                  g_line.bounds.bottom);
      }
      return 0;
    default:
      return ObjectMsgFunc(self, message, pointer, value);
  }
}

class FootnoteTest : public TextDrawTest {
 protected:
  void SetUp() override {
    TextDrawTest::SetUp();
    g_line = LineSeen{};
    // A page main text frame two columns wide with a footnote area.
    FrameGeometry geometry;
    geometry.height = 300000;
    frame = NewFrame(geometry);
    frame->flags |= kObjectMasterCopy;
    FrameLink(frame)->bottom_reserve = 60000;
    s = FrameStory(frame);
    EXPECT_EQ(StoryBuild(s, frame, Paras({"body text"})), 0);
    Plain(s);
    LayOutAll(s);
    // The note's text, laid out in a frame of its own and lent to the note.
    Object* holder = NewFrame();
    note_story = FrameStory(holder);
    EXPECT_EQ(StoryBuild(note_story, holder, Paras({"first note", "second note"})), 0);
    Plain(note_story);
    LayOutAll(note_story);
    SListNew(&note.paras);
    SListMove(&note.paras, note_story->paras.head, note_story->paras.tailpred);
    if (!record->note_texts.head) SListNew(&record->note_texts);
    SListAddBefore(&note.node, &record->note_texts.tail);
    // Separator: 1 point thick, colour 5, style 2, half width.
    const int32_t thickness = 1000, colour = 5;
    std::memcpy(record->note_settings + kNoteThicknessAt, &thickness, 4);
    std::memcpy(record->note_settings + kNoteColourAt, &colour, 4);
    record->note_settings[kNoteLineStyleAt] = 2;
  }
  void TearDown() override {
    SListRemove(&note.node);
    SListMove(&note_story->paras, note.paras.head, note.paras.tailpred);
    KROUnregister(KRORegObject, TagData{kLineType}, TagEnd);
    TextDrawTest::TearDown();
  }
  void RegisterLine() {
    static const uint32_t kSlots[] = {KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      KROFourCC("MEAS"),
                                      KROFourCC("GPOS"),
                                      0};
    ASSERT_EQ(
        KRORegister(KRORegObject, TagData{kLineType}, KRORegMsgFunc, reinterpret_cast<TagData>(&LineMsgFunc),
                    KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegName,
                    reinterpret_cast<TagData>("Line"), TagEnd),
        0);
  }
  // Marks the note's lines as standing in the frame of that chain index.
  void NoteIn(int32_t chain) {
    note.first_page = note.last_page = chain;
    for (Paragraph* p = ParaOf(SListFirst(&note.paras)); p; p = ParaOf(SListNext(p)))
      for (TextLine* l = FirstLine(p); l; l = LineOf(SListNext(l)))
        l->generated = static_cast<uint16_t>(chain);
  }

  Object* frame = nullptr;
  TextStory* s = nullptr;
  TextStory* note_story = nullptr;
  NoteText note{};
};

TEST_F(FootnoteTest, SeparatorAndNoteLinesOnScreenAndInPrint) {
  RegisterLine();
  NoteIn(0);
  record->show_margins = 0;
  const GRect all = frame->bounds;
  for (int32_t kind : {0, 1}) {
    g_line = LineSeen{};
    const std::vector<gdi::DcCall> calls = Draw(frame, all, kind);
    EXPECT_EQ(Texts(calls), "body text/first note/second note/") << kind;
    EXPECT_EQ(g_line.draws, 1) << kind;
    EXPECT_EQ(g_line.brackets, 2) << kind;
  }
  // Half width from the left margin, 2 points below the area's top.
  const int32_t x0 = all.left + s->left_margin;
  const int32_t x1 = all.right - s->right_margin;
  EXPECT_EQ(g_line.bounds.left, x0);
  EXPECT_EQ(g_line.bounds.right, x1 - (x1 - x0) / 2);
  const int32_t area_top = all.top + FrameSlot(frame, kSlotHeight) - s->bottom_margin - 60000;
  EXPECT_EQ(g_line.bounds.top, 500 + area_top + 2000);
  EXPECT_EQ(g_line.values[2], 1000);  // slot 8: thickness
  EXPECT_EQ(g_line.values[0], 2);     // slot 6: line style
  EXPECT_EQ(g_line.values[1], 5);     // slot 7: colour
  // Full width reaches the right margin; a refused bracket draws nothing.
  record->note_settings[kNoteFullWidthAt] = 1;
  g_line = LineSeen{};
  g_line.refuse = 1;
  Draw(frame, all, 0);
  EXPECT_EQ(g_line.bounds.right, x1);
  EXPECT_EQ(g_line.draws, 0);
}

TEST_F(FootnoteTest, WhatTheAreaLeavesOut) {
  NoteIn(0);
  record->show_margins = 0;
  const GRect all = frame->bounds;
  // No 'LINE' type: the note lines without a separator.
  EXPECT_EQ(Texts(Draw(frame, all, 0)), "body text/first note/second note/");
  RegisterLine();
  // Notes of another frame are not drawn here.
  NoteIn(1);
  EXPECT_EQ(Texts(Draw(frame, all, 0)), "body text/");
  EXPECT_EQ(g_line.draws, 1);
  // A band above the area leaves it out.
  NoteIn(0);
  g_line = LineSeen{};
  GRect band = all;
  band.bottom = all.top + 20000;
  EXPECT_EQ(Texts(Draw(frame, band, 0)), "body text/");
  EXPECT_EQ(g_line.draws, 0);
  // A zero reserve: neither separator nor notes.
  FrameLink(frame)->bottom_reserve = 0;
  EXPECT_EQ(Texts(Draw(frame, all, 0)), "body text/");
  EXPECT_EQ(g_line.draws, 0);
  // A free frame has no footnote area.
  FrameLink(frame)->bottom_reserve = 60000;
  frame->flags &= static_cast<uint8_t>(~kObjectMasterCopy);
  EXPECT_EQ(Texts(Draw(frame, all, 0)), "body text/");
}

// Sub-code 2 fills the frame within the band widened by 2000 units; 6 with a
// text-drag record draws the dotted drop caret at the point's position.
TEST_F(TextDrawTest, FillAndDropCaret) {
  FrameGeometry geometry;
  geometry.height = 100000;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"drop here", "or there"})), 0);
  Plain(s);
  LayOutAll(s);
  record->show_margins = 0;
  FrameSlotSet(frame, kSlotFill, 3);
  GRect band = frame->bounds;
  band.top += 10000;
  band.bottom = band.top + 5000;
  const std::vector<gdi::DcCall> calls = Draw(frame, band, 0);
  ASSERT_FALSE(calls.empty());
  int fills = 0;
  for (const gdi::DcCall& c : calls) fills += c.op == "FillRect" || c.op == "PatBlt" || c.op == "Rectangle";
  EXPECT_GE(fills, 1);
  FrameSlotSet(frame, kSlotFill, kFrameNoFill);
  // The drop caret.
  Paragraph* second = ParaOf(SListNext(FirstPara(s)));
  TextSetCaretAt(second, FirstLine(second), 0, 0, s, frame);
  const int32_t y = frame->bounds.top + (s->caret_bottom - 2) * 1000;
  g.kind = 0;
  dc->ClearCalls();
  KRODrawRecord record{&g, GRect{frame->bounds.left + s->caret_x + 200, y, 0, 0}, kDragKind};
  EXPECT_EQ(SendFrame(frame, KROMsgDraw, &record, kDrawFeedback), 0);
  EXPECT_EQ(s->drop.line, FirstLine(second));
  EXPECT_EQ(s->drop.offset, 0);
  EXPECT_EQ(Count(dc->calls(), "LineTo"), 1);
  EXPECT_EQ(s->draw_mode, 0u);
  // Another record mode is the default's.
  record.mode = 0;
  dc->ClearCalls();
  SendFrame(frame, KROMsgDraw, &record, kDrawFeedback);
  EXPECT_EQ(Count(dc->calls(), "LineTo"), 0);
}

// On edited text with dragging allowed, a press inside the selection starts
// a text drag; outside it, or extending, it is the frame's own answer.
TEST_F(TextDrawTest, HitInsideTheSelectionStartsATextDrag) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"drag these words"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  TextLine* l = FirstLine(p);
  TextSetCaretAt(p, l, 0, 0, s, frame);
  s->editing = 1;
  record->text_drag = 1;
  s->sel_start = TextPosition{p, l, 0};
  s->sel_end = TextPosition{p, l, 4};
  const int32_t y = frame->bounds.top + (s->caret_bottom - 2) * 1000;
  const int32_t left = frame->bounds.left + s->caret_x;
  struct Case {
    int32_t dx;
    uint16_t modifiers;
    uint8_t drag;
    int32_t answer;
  } cases[] = {
      {3000, 0, 1, kDragKind}, {60000, 0, 1, kHitObject}, {3000, 1, 1, kHitObject}, {3000, 0, 0, kHitObject}};
  for (const Case& c : cases) {
    record->text_drag = c.drag;
    KROHitRecord hit{};
    hit.x = left + c.dx;
    hit.y = y;
    hit.upp_x = hit.upp_y = 750;
    hit.modifiers = c.modifiers;
    EXPECT_EQ(SendFrame(frame, KROMsgHitTest, &hit, 2), c.answer) << c.dx << " " << c.modifiers;
    if (c.answer == kDragKind) {
      EXPECT_EQ(hit.detail, kDragKind);
      EXPECT_EQ(hit.anchor_x, hit.x);
    }
  }
}

// A header frame's margin guides leave out the bottom side, a footer's the
// top; a document hiding headers and footers draws neither frame.
TEST_F(TextDrawTest, HeaderAndFooterGuidesLeaveOutTheirInnerSide) {
  FrameGeometry geometry;
  geometry.height = 60000;
  record->show_margins = 1;
  record->header_on_first = 1;
  struct Case {
    int32_t kind;  // slot 16
    bool top;      // the horizontal guide left is the top one
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    Object* frame = NewFrame(geometry);
    frame->flags |= kObjectMasterCopy;
    FrameSlotSet(frame, kSlotHeaderFooter, c.kind);
    TextStory* s = FrameStory(frame);
    ASSERT_EQ(StoryBuild(s, frame, Paras({"running head"})), 0);
    Plain(s);
    LayOutAll(s);
    const std::vector<gdi::DcCall> calls = Draw(frame, frame->bounds, 0);
    // Guides go out as move-and-line pairs, the sides from top to bottom:
    // two sides and one horizontal.
    std::vector<int64_t> horizontal, side_top, side_bottom;
    for (size_t i = 1; i < calls.size(); ++i) {
      if (calls[i].op != "LineTo" || calls[i - 1].op != "MoveTo") continue;
      if (calls[i].args[1] == calls[i - 1].args[1]) {
        horizontal.push_back(calls[i].args[1]);
      } else {
        side_top.push_back(calls[i - 1].args[1]);
        side_bottom.push_back(calls[i].args[1]);
      }
    }
    ASSERT_EQ(horizontal.size(), 1u) << c.kind;
    ASSERT_EQ(side_top.size(), 2u) << c.kind;
    // (a horizontal line may snap to the next device row)
    EXPECT_NEAR(horizontal[0], c.top ? side_top[0] : side_bottom[0], 1) << c.kind;
    EXPECT_GT(std::abs(side_top[0] - side_bottom[0]), 10);
    EXPECT_EQ(Texts(calls), "running head/");
    record->hide_headers = 1;
    EXPECT_TRUE(Draw(frame, frame->bounds, 0).empty()) << c.kind;
    record->hide_headers = 0;
  }
}

// Zoomed out to a pixel of 1000 units or more, the update band falls on
// whole points: a band within a line's first point is that point's top
// edge, which no line reaches into.
TEST_F(TextDrawTest, ZoomedOutBandsFallOnWholePoints) {
  FrameGeometry geometry;
  geometry.height = 100000;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"alpha", "beta", "gamma"})), 0);
  Plain(s);
  LayOutAll(s);
  record->show_margins = 0;
  TextLine* first = FirstLine(FirstPara(s));
  const int32_t beta_top = frame->bounds.top + (s->top_margin / 1000 + first->height) * 1000;
  GRect band = frame->bounds;
  band.top = beta_top + 500;
  band.bottom = beta_top + 900;
  struct Case {
    int32_t pixel;
    std::string drawn;
  } cases[] = {{750, "beta/"}, {999, "beta/"}, {1000, ""}, {1500, ""}};
  for (const Case& c : cases) {
    g.pixel_x = g.pixel_y = c.pixel;
    EXPECT_EQ(Texts(Draw(frame, band, 0)), c.drawn) << c.pixel;
  }
  g.pixel_x = g.pixel_y = 750;
}

// Sub-code 4 draws the selection (here the shown caret of an empty one);
// page frames then answer without handles, free frames add the core's.
// A record in mode 1 asks for the handles only.
TEST_F(TextDrawTest, HandlesMessageDrawsTheSelectionThenTheHandles) {
  Object* frame = NewFrame();
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"handles"})), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  TextSetCaretAt(p, FirstLine(p), 2, 0, s, frame);
  s->current_frame = frame;
  s->sel_start = s->sel_end = TextPosition{p, FirstLine(p), 2};
  g.kind = 0;
  auto draw = [&](int32_t mode) {
    s->caret_shown = 1;
    dc->ClearCalls();
    KRODrawRecord record{&g, frame->bounds, mode};
    EXPECT_EQ(SendFrame(frame, KROMsgDraw, &record, kDrawHandles), 0);
    EXPECT_EQ(s->draw_mode, 0u);
    return dc->calls();
  };
  const std::vector<gdi::DcCall> free_calls = draw(0);
  EXPECT_EQ(Count(free_calls, "LineTo"), 2);  // the caret
  const std::vector<gdi::DcCall> free_handles = draw(1);
  EXPECT_FALSE(free_handles.empty());
  EXPECT_EQ(Count(free_handles, "LineTo"), 0);
  frame->flags |= kObjectMasterCopy;
  const std::vector<gdi::DcCall> page_calls = draw(0);
  EXPECT_EQ(Count(page_calls, "LineTo"), 2);
  EXPECT_LT(page_calls.size(), free_calls.size());
  EXPECT_TRUE(draw(1).empty());
}

}  // namespace
}  // namespace scrivane::testing
