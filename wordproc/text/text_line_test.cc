#include "wordproc/text/text_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/gtext.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_record.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

// A graphics handle over a recording, image or PDF context, on the
// document's fonts.
struct Target {
  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
};

class TextLineTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    if (HasFatalFailure()) return;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    ASSERT_NE(story->document, nullptr);
    // The test host answers texts by number: give it the field codes.
    for (uint32_t n : {265u, 266u}) host->recording().catalogue[static_cast<int32_t>(n)] = Message(ProgramCatalogueHandle(), n);
  }

  void Prepare(Target& t, std::unique_ptr<gdi::Dc> dc, int32_t kind) {
    t.dc = std::move(dc);
    ASSERT_NE(t.dc, nullptr);
    t.layout.zoom = 100;
    t.layout.ppi_x = t.layout.ppi_y = t.layout.device_ppi_x = t.layout.device_ppi_y = 96;
    t.layout.units_per_pixel_x = t.layout.units_per_pixel_y = 750;
    t.layout.visible_right = t.layout.visible_bottom = 1199;
    t.layout.visible_width = t.layout.visible_height = 1200;
    t.g.world = world;
    t.g.document = record;
    t.g.host = &record->host;
    t.g.layout = &t.layout;
    t.g.dc = t.dc.get();
    t.g.pixel_x = t.g.pixel_y = 750;
    t.g.clip_right = t.g.clip_bottom = 1199;
    t.g.draw_mode = kGDrawModeCopy;
    t.g.dash = 0xFFFF;
    t.g.fill_colour = 0xFFFFFF;
    t.g.kind = kind;
  }

  Paragraph* Para(int32_t index) { return ParaOf(static_cast<SListNode*>(SListFindNumber(&story->paras, index))); }

  void AddTab(Paragraph* p, uint16_t kind, int32_t position) {
    auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    ASSERT_NE(stop, nullptr);
    stop->kind = kind;
    stop->position = position;
    SListAddBefore(stop, &p->tabs.tail);
  }

  // The text pieces drawn: x in the context's units and the text.
  static std::vector<std::pair<int64_t, std::string>> Pieces(const gdi::Dc& dc) {
    std::vector<std::pair<int64_t, std::string>> out;
    for (const gdi::DcCall& call : dc.calls())
      if (call.op == "ExtTextOut" && !call.text.empty()) out.emplace_back(call.args[0], call.text);
    return out;
  }

  int32_t Measure(TextLine* line, Paragraph* p, int32_t count, GInfo* g, int32_t column = 0) {
    return TextLineMeasure(line, p, p->justification, 1, 0, line->height, count, 0, column, story, frame, g);
  }

  Object* frame = nullptr;
  TextStory* story = nullptr;
};

TEST_F(TextLineTest, FootnoteLinesSpanTheWholeWidth) {
  story->columns = 2;
  ASSERT_EQ(StoryBuild(story, frame, Paras({"abc"})), 0);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  p->justification = 2;  // right: the end of the text area shows
  const int32_t width = TextMeasureLineWidth(line, p, story, frame, &t.g);
  ASSERT_GT(width, 0);
  const int32_t footnote = Measure(line, p, kMeasureBeyondEnd, &t.g, kFootnoteColumn);
  const int32_t column0 = Measure(line, p, kMeasureBeyondEnd, &t.g, 0);
  EXPECT_EQ(footnote, story->width - p->right_indent);
  EXPECT_LT(column0, footnote);
}

TEST_F(TextLineTest, AlignmentRules) {
  ASSERT_EQ(StoryBuild(story, frame,
                       {ParaSpec{{LineSpec{"centred\ttab", 0}}}, ParaSpec{{LineSpec{"a b c ", 0}, LineSpec{"last line", 0}}}}),
            0);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  Paragraph* centred = Para(0);
  TextLine* line = FirstLine(centred);
  centred->justification = 0;
  const int32_t left = Measure(line, centred, 3, &t.g);
  centred->justification = 1;
  EXPECT_EQ(Measure(line, centred, 3, &t.g), left) << "a centred line holding a tab is left-aligned";

  Paragraph* full = Para(1);
  TextLine* first = FirstLine(full);
  TextLine* last = LineOf(full->lines.tailpred);
  full->justification = 0;
  const int32_t plain_last = Measure(last, full, 4, &t.g);
  const int32_t plain_first = Measure(first, full, 4, &t.g);
  full->justification = 3;
  EXPECT_EQ(Measure(last, full, 4, &t.g), plain_last) << "a justified last line is left-aligned";
  EXPECT_GT(Measure(first, full, 4, &t.g), plain_first) << "the gaps of other lines widen";
  // The widened first line ends at the text area's end (trailing space aside).
  EXPECT_EQ(Measure(first, full, 5, &t.g), story->width - full->right_indent);
}

TEST_F(TextLineTest, DefaultTabGrid) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"\tx"})), 0);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  SListFreeAll(&p->tabs);
  for (int32_t interval : {0, 1}) {
    p->tab_interval = interval;
    EXPECT_EQ(TextLineMeasure(line, p, 0, 0, 5000, 12, 1, 0, 0, story, frame, &t.g), 5000) << interval;
  }
  p->tab_interval = 36000;
  struct Case {
    int32_t pen, want;
  } cases[] = {{36000 - 4, 72000}, {36000 - 5, 36000}, {0, 36000}, {36000, 72000}};
  for (const Case& c : cases)
    EXPECT_EQ(TextLineMeasure(line, p, 0, 0, c.pen, 12, 1, 0, 0, story, frame, &t.g), c.want) << c.pen;
}

// For lines with every tab kind and justification, the x measured at each
// count is where drawing put that character.
TEST_F(TextLineTest, MeasuredEqualsDrawn) {
  const std::vector<std::string> texts = {
      "plain words here",    "a\tleft\tright\tcentre\tdec 12.5 end",
      "word word word word", "x\t\t\tdefault grid",
  };
  ASSERT_EQ(StoryBuild(story, frame, {ParaSpec{{LineSpec{texts[0], 0}, LineSpec{texts[2], 0}, LineSpec{"end", 0}}},
                                      ParaSpec{{LineSpec{texts[1], 0}}}, ParaSpec{{LineSpec{texts[3], 0}}}}),
            0);
  record->decimal_separator = '.';
  for (int32_t i = 0; i < 3; ++i) {
    Paragraph* p = Para(i);
    SListFreeAll(&p->tabs);
    AddTab(p, kTabLeft, 72000);
    AddTab(p, kTabRight, 216000);
    AddTab(p, kTabCentred, 288000);
    AddTab(p, kTabDecimal, 400000);
  }
  for (int32_t just = 0; just < 4; ++just) {
    for (int32_t i = 0; i < 3; ++i) {
      Paragraph* p = Para(i);
      p->justification = static_cast<uint8_t>(just);
      for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
        TextLine* line = LineOf(n);
        SCOPED_TRACE(std::string(reinterpret_cast<char*>(line->start), static_cast<size_t>(line->length)) +
                     " justification " + std::to_string(just));
        Target t;
        // One pixel per twip, so that positions are compared to the twip.
        Prepare(t, gdi::Dc::CreateRecording(12000, 1200, 1440), 1);
        t.layout.ppi_x = t.layout.ppi_y = t.layout.device_ppi_x = t.layout.device_ppi_y = 1440;
        t.layout.units_per_pixel_x = t.layout.units_per_pixel_y = 50;
        t.g.pixel_x = t.g.pixel_y = 50;
        t.g.clip_right = 11999;
        TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
        const auto pieces = Pieces(*t.dc);
        ASSERT_FALSE(pieces.empty());
        // Match each drawn piece to its character index in the line.
        const std::string text(reinterpret_cast<char*>(line->start), static_cast<size_t>(line->length));
        size_t at = 0;
        int64_t origin = 0;
        bool first = true;
        for (const auto& [x, piece] : pieces) {
          const size_t found = text.find(piece, at);
          ASSERT_NE(found, std::string::npos) << piece;
          const int32_t measured = Measure(line, p, static_cast<int32_t>(found), &t.g);
          if (first) origin = x - (frame->bounds.left + measured) / 50;
          first = false;
          EXPECT_NEAR(x, origin + (frame->bounds.left + measured) / 50, 1) << "piece '" << piece << "'";
          at = found + piece.size();
        }
      }
    }
  }
}

TEST_F(TextLineTest, CodesOnTheScreenOnly) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({std::string("a b\xA0" "c\t\x02")})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  record->show_codes = 1;
  struct Case {
    int32_t kind;
    bool codes;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(1200, 1200), c.kind);
    TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
    bool pilcrow = false, date_code = false;
    for (const auto& [x, piece] : Pieces(*t.dc)) {
      pilcrow |= piece == "\xB6";
      date_code |= piece == "{DATE}";
    }
    EXPECT_EQ(pilcrow, c.codes);
    EXPECT_EQ(date_code, c.codes) << "the screen shows the field's name, a printer its value";
    EXPECT_EQ(record->host.underline_thickness, 0);
    EXPECT_EQ(record->host.underline_offset, 0);
  }
  // Draws on an image and into a PDF as well.
  Target image;
  Prepare(image, gdi::Dc::CreateImage(1200, 1200), 0);
  TextDrawLine(line, p, line->height, 0, 0, &image.g, story, frame);
  Target pdf;
  Prepare(pdf, gdi::Dc::CreatePdf(std::string(KRO_TEST_OUTPUT) + "/text_line.pdf", 1200, 1200, 96), 1);
  TextDrawLine(line, p, line->height, 0, 0, &pdf.g, story, frame);
}

TEST_F(TextLineTest, NoBreakSpaceShowsTheLargerSquare) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({std::string("a b\xA0" "c")})), 0);
  Paragraph* p = Para(0);
  record->show_codes = 1;
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  TextDrawLine(FirstLine(p), p, FirstLine(p)->height, 0, 0, &t.g, story, frame);
  std::vector<int64_t> widths;
  for (const gdi::DcCall& call : t.dc->calls())
    if (call.op == "FillRect") widths.push_back(call.args[2] - call.args[0]);
  ASSERT_EQ(widths.size(), 2u);
  EXPECT_LT(widths[0], widths[1]);
}

// While a line is drawn the underline scales with its baseline; after it
// both values are back to the core's defaults.
int32_t g_seen_thickness = -1, g_seen_offset = -1;
GHostRecord* g_host = nullptr;
intptr_t PageNumberView(void*, int32_t operation, intptr_t a, intptr_t) {
  if (operation != 5) return 0;
  g_seen_thickness = g_host->underline_thickness;
  g_seen_offset = g_host->underline_offset;
  *reinterpret_cast<int32_t*>(a) = 7;
  return 0;
}

TEST_F(TextLineTest, UnderlineFollowsTheBaseline) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({std::string("page \x01")})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  line->baseline = 24;
  line->height = 30;
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 1);
  g_host = &record->host;
  const intptr_t old = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&PageNumberView));
  TextDrawLine(line, p, 30, 0, 0, &t.g, story, frame);
  KROSetVariable(KROV_VIEWSERVICE, old);
  EXPECT_EQ(g_seen_thickness, 2000);
  EXPECT_EQ(g_seen_offset, 3000);
  EXPECT_EQ(record->host.underline_thickness, 0);
  EXPECT_EQ(record->host.underline_offset, 0);
  bool number = false;
  for (const auto& [x, piece] : Pieces(*t.dc)) number |= piece == "7";
  EXPECT_TRUE(number);
}

TEST_F(TextLineTest, JustifiedUnderlineRunsThroughTheGaps) {
  ASSERT_EQ(StoryBuild(story, frame, {ParaSpec{{LineSpec{"one two three", 0}, LineSpec{"end", 0}}}}), 0);
  Paragraph* p = Para(0);
  p->justification = 3;
  TextLine* line = FirstLine(p);
  for (uint8_t style : {uint8_t{0}, uint8_t{4}}) {
    FirstRun(p)->style1 = style;
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 1);
    TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
    int spaces = 0;
    for (const auto& [x, piece] : Pieces(*t.dc)) spaces += piece == " ";
    if (style)
      EXPECT_GT(spaces, 2) << "spaces fill the widened gaps";
    else
      EXPECT_EQ(spaces, 0);
  }
}

// A fake view service: repelling objects leave [free_left, free_right) of
// every band free, and op 18 says whether anything repels.
struct FakeRepel {
  int32_t any = 1;
  int32_t free_left = 0, free_right = 0;  // page units
  std::vector<int32_t> modes;
};
FakeRepel* g_repel = nullptr;
intptr_t FakeView(void*, int32_t operation, intptr_t a, intptr_t b) {
  if (operation == kViewOpRepelAny) return g_repel->any;
  if (operation != kViewOpRepel) return 0;
  g_repel->modes.push_back(static_cast<int32_t>(b));
  auto* r = reinterpret_cast<GRect*>(a);
  if (g_repel->free_left > r->left) r->left = g_repel->free_left;
  if (g_repel->free_right < r->right) r->right = g_repel->free_right;
  return 1;
}

TEST_F(TextLineTest, RepelNarrowsTheTextArea) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"x"})), 0);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  const intptr_t old = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&FakeView));
  FakeRepel repel;
  g_repel = &repel;
  const int32_t fl = frame->bounds.left;
  struct Case {
    int32_t any, free_left, free_right;
    int32_t want_start;
    uint8_t narrowed;
  } cases[] = {
      {0, fl + 100000, fl + 400000, p->left_indent, 0},        // nothing repels here
      {1, fl + 100000, fl + 900000, 100000, 1},                // an object on the left
      {1, fl - 1000, fl + 300000, p->left_indent, 1},          // an object on the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_left - fl);
    repel = FakeRepel{c.any, c.free_left, c.free_right, {}};
    const int32_t x = TextLineMeasure(line, p, 0, 1, 0, line->height, 0, 0, 0, story, frame, &t.g);
    EXPECT_EQ(x, c.want_start);
    EXPECT_EQ(line->narrowed, c.narrowed);
    if (c.any) {
      EXPECT_FALSE(repel.modes.empty());
      for (int32_t mode : repel.modes) EXPECT_TRUE(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 6 ||
                                                   mode == 7 || mode == 8 || mode == 9) << mode;
    }
  }
  KROSetVariable(KROV_VIEWSERVICE, old);
  g_repel = nullptr;
}

}  // namespace
}  // namespace scrivane::testing
