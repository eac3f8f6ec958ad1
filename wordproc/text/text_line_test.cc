/*
 * Checks how lines of text are measured, drawn, highlighted and invalidated, by comparing the x
 * that measuring returns with the calls a recording graphics context has stored. A test builds a
 * small story in a frame, prepares a Target to draw on, then calls the text functions and reads
 * back the recorded calls or the story's fields. The second fixture builds on the first and swaps
 * some text services for fakes that count their calls or give fixed answers. View service and text
 * service functions are plain pointers, so their fakes reach test data through globals, which must
 * be set before the call under test and undone afterwards.
 */
#include "wordproc/text/text_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/gtext.h"
#include "core/variables.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/text_fixture.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

// A graphics handle over a recording, image or PDF context, on the
// document's fonts.
struct Target {
  // Owns the context. g holds raw pointers to this context and to layout, so a Target must stay
  // where it is once Prepare has filled it.
  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
};

// Gives a test one frame and its story. Text is added with StoryBuild, after which Para reaches
// the paragraphs, and Measure and Pieces give the two sides that the tests compare.
class TextLineTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A fatal gtest failure returns just from the function it occurs in, so a failed base SetUp
    // still comes back here. Without this check NewFrame would run on a half-made fixture.
    if (HasFatalFailure()) return;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    ASSERT_NE(story->document, nullptr);
    // The test host answers texts by number: give it the field codes.
    for (uint32_t n : {265u, 266u})
      host->recording().catalogue[static_cast<int32_t>(n)] = Message(ProgramCatalogueHandle(), n);
  }

  // Takes over the context and fills the handle by hand for 96 pixels per inch. Tests that need a
  // finer scale overwrite the resolution fields afterwards, so those changes must follow this
  // call.
  void Prepare(Target& t, std::unique_ptr<gdi::Dc> dc, int32_t kind) {
    t.dc = std::move(dc);
    ASSERT_NE(t.dc, nullptr);
    t.layout.zoom = 100;
    t.layout.ppi_x = t.layout.ppi_y = t.layout.device_ppi_x = t.layout.device_ppi_y = 96;
    // 96 pixels of 750 units make 72000 units to the inch, so a unit is a thousandth of a point.
    // That is why line heights, which are in points, are multiplied by 1000 further down.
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
    // The tests use 0 for a screen and 1 for a printer. The kind decides whether codes such as the
    // pilcrow and field names are drawn.
    t.g.kind = kind;
  }

  // Paragraphs are counted from 0 in story order.
  Paragraph* Para(int32_t index) {
    return ParaOf(static_cast<SListNode*>(SListFindNumber(&story->paras, index)));
  }

  // The stop goes in just before the list's tail, which is the end of the list. Positions are
  // therefore to be added in rising order if the list is to be sorted.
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
    // Calls are kept in drawing order, and so are the pieces. Tests rely on this when they search
    // forward through a line or take the last piece as the line's end.
    for (const gdi::DcCall& call : dc.calls())
      if (call.op == "ExtTextOut" && !call.text.empty()) out.emplace_back(call.args[0], call.text);
    return out;
  }

  // Returns the x after count characters, relative to the frame's left edge, so callers add
  // frame->bounds.left to get a page position. The 1 makes the line find its own start; with 0, as
  // in DefaultTabGrid, measuring starts from the pen passed in. The chain index is fixed at 0
  // here.
  int32_t Measure(TextLine* line, Paragraph* p, int32_t count, GInfo* g, int32_t column = 0) {
    return TextLineMeasure(line, p, p->justification, 1, 0, line->height, count, 0, column, story, frame, g);
  }

  Object* frame = nullptr;
  TextStory* story = nullptr;
};

// A right-aligned line measured beyond its end gives the right edge of its text area, whatever the
// text is. For a footnote that edge is the story's width less the right indent, while column 0 of
// two must end earlier.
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

// Justification is 0 for left, 1 for centred, 2 for right and 3 for justified. The left-aligned x
// is taken first and serves as the yardstick for the exceptions.
TEST_F(TextLineTest, AlignmentRules) {
  ASSERT_EQ(StoryBuild(story, frame,
                       {ParaSpec{{LineSpec{"centred\ttab", 0}}},
                        ParaSpec{{LineSpec{"a b c ", 0}, LineSpec{"last line", 0}}}}),
            0);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  Paragraph* centred = Para(0);
  TextLine* line = FirstLine(centred);
  centred->justification = 0;
  // Three characters stop short of the tab at index 7, so the value reflects where the line starts
  // and not where the tab lands.
  const int32_t left = Measure(line, centred, 3, &t.g);
  centred->justification = 1;
  EXPECT_EQ(Measure(line, centred, 3, &t.g), left) << "a centred line holding a tab is left-aligned";

  Paragraph* full = Para(1);
  TextLine* first = FirstLine(full);
  TextLine* last = LineOf(full->lines.tailpred);
  full->justification = 0;
  // Four characters of "a b c " take in two spaces, so widened gaps must show in the first line's
  // value. Measuring five leaves out the trailing space, which gets no share of the widening.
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
  // Without stops of its own the paragraph falls back on the grid given by tab_interval.
  SListFreeAll(&p->tabs);
  // With an interval of 0 or 1 there is no usable grid, and the tab leaves the pen at 5000.
  for (int32_t interval : {0, 1}) {
    p->tab_interval = interval;
    EXPECT_EQ(TextLineMeasure(line, p, 0, 0, 5000, 12, 1, 0, 0, story, frame, &t.g), 5000) << interval;
  }
  p->tab_interval = 36000;
  // The next grid stop must be at least 5 units ahead of the pen. From 35995 the tab goes to
  // 36000, but from 35996 that stop is too near and the tab goes on to 72000. A pen exactly on a
  // stop also moves to the next one.
  struct Case {
    int32_t pen, want;
  } cases[] = {{36000 - 4, 72000}, {36000 - 5, 36000}, {0, 36000}, {36000, 72000}};
  for (const Case& c : cases)
    EXPECT_EQ(TextLineMeasure(line, p, 0, 0, c.pen, 12, 1, 0, 0, story, frame, &t.g), c.want) << c.pen;
}

// For lines with every tab kind and justification, the x measured at each
// count is where drawing put that character.
TEST_F(TextLineTest, MeasuredEqualsDrawn) {
  // Between them the texts cover plain words, one tab for each kind of stop, gaps that can be
  // widened, and several tabs in a row. The extra "end" line keeps the first two from being the
  // paragraph's last line, which justification leaves alone.
  const std::vector<std::string> texts = {
      "plain words here",
      "a\tleft\tright\tcentre\tdec 12.5 end",
      "word word word word",
      "x\t\t\tdefault grid",
  };
  ASSERT_EQ(StoryBuild(story, frame,
                       {ParaSpec{{LineSpec{texts[0], 0}, LineSpec{texts[2], 0}, LineSpec{"end", 0}}},
                        ParaSpec{{LineSpec{texts[1], 0}}}, ParaSpec{{LineSpec{texts[3], 0}}}}),
            0);
  // The decimal stop lines text up on this character, so "12.5" needs it to be a full stop.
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
        // A new Target for each line keeps the recorded calls of one line apart from those of the
        // next.
        Target t;
        // One pixel per twip, so that positions are compared to the twip.
        Prepare(t, gdi::Dc::CreateRecording(12000, 1200, 1440), 1);
        // Must come after Prepare, which sets 96 pixels per inch. At 1440 the unit count per pixel
        // is 72000 / 1440 = 50, the divisor used in the comparisons below.
        t.layout.ppi_x = t.layout.ppi_y = t.layout.device_ppi_x = t.layout.device_ppi_y = 1440;
        t.layout.units_per_pixel_x = t.layout.units_per_pixel_y = 50;
        t.g.pixel_x = t.g.pixel_y = 50;
        t.g.clip_right = 11999;
        TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
        const auto pieces = Pieces(*t.dc);
        ASSERT_FALSE(pieces.empty());
        // Match each drawn piece to its character index in the line.
        const std::string text(reinterpret_cast<char*>(line->start), static_cast<size_t>(line->length));
        // The search resumes after the previous piece, so repeated words match in turn. In "word
        // word word word" a first piece "word" found at 0 moves this to 4, and the next "word" is
        // then found at 5.
        size_t at = 0;
        int64_t origin = 0;
        bool first = true;
        for (const auto& [x, piece] : pieces) {
          const size_t found = text.find(piece, at);
          ASSERT_NE(found, std::string::npos) << piece;
          const int32_t measured = Measure(line, p, static_cast<int32_t>(found), &t.g);
          // The fixed distance between page and context positions is taken from the first piece.
          // That piece therefore agrees by construction, and the later ones carry the test.
          if (first) origin = x - (frame->bounds.left + measured) / 50;
          first = false;
          // One pixel of play allows for the rounding when units are divided by 50.
          EXPECT_NEAR(x, origin + (frame->bounds.left + measured) / 50, 1) << "piece '" << piece << "'";
          at = found + piece.size();
        }
      }
    }
  }
}

TEST_F(TextLineTest, CodesOnTheScreenOnly) {
  // The literal is split after \xA0 because a hex escape takes in as many hex digits as follow,
  // and the "c" would become part of it. The \x02 is the date field.
  ASSERT_EQ(StoryBuild(story, frame,
                       Paras({std::string("a b\xA0"
                                          "c\t\x02")})),
            0);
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
    // One matching piece anywhere in the line is enough, so the position of the codes is not
    // tested here.
    for (const auto& [x, piece] : Pieces(*t.dc)) {
      pilcrow |= piece == "\xB6";
      date_code |= piece == "{DATE}";
    }
    EXPECT_EQ(pilcrow, c.codes);
    EXPECT_EQ(date_code, c.codes) << "the screen shows the field's name, a printer its value";
    // Drawing must leave the host record's underline values at 0, or the next text drawn through
    // this host would inherit this line's values.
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

// With codes shown, a space is drawn as a filled square. The plain space comes first in the text
// and the no-break space second, so the two recorded fills are in that order. The pilcrow is drawn
// as text and adds no fill.
TEST_F(TextLineTest, NoBreakSpaceShowsTheLargerSquare) {
  ASSERT_EQ(StoryBuild(story, frame,
                       Paras({std::string("a b\xA0"
                                          "c")})),
            0);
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
// The view service has no parameter that this test can use for its own data, so the host to look
// at is passed through a global.
GHostRecord* g_host = nullptr;
// Operation 5 is called in the middle of drawing, when the line reaches its \x01 field. That makes
// it the moment to sample the underline values, which are reset once the line is done. The 7 it
// stores is the page number the test then looks for.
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
  // The metrics are set by hand after building, so the expected values don't depend on the font. A
  // baseline of 24 points is 24000 units; the thickness of 2000 is a twelfth of that and the
  // offset of 3000 an eighth.
  line->baseline = 24;
  line->height = 30;
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 1);
  g_host = &record->host;
  // KROSetVariable returns the former value. It is put back straight after drawing so that later
  // calls don't reach this fake.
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

// The text has two spaces of its own, so more than two space pieces means that extra ones were
// drawn to carry the underline across the widened gaps. Without the underline style the gaps are
// just skipped and no space is drawn.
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
// Points to a local of the running test, so it is set before drawing or measuring and cleared
// before that local goes away.
FakeRepel* g_repel = nullptr;
intptr_t FakeView(void*, int32_t operation, intptr_t a, intptr_t b) {
  if (operation == kViewOpRepelAny) return g_repel->any;
  if (operation != kViewOpRepel) return 0;
  g_repel->modes.push_back(static_cast<int32_t>(b));
  // The band is cut down to the free span and is not widened. A free span that reaches past the
  // band on one side leaves that side as it was.
  auto* r = reinterpret_cast<GRect*>(a);
  if (g_repel->free_left > r->left) r->left = g_repel->free_left;
  if (g_repel->free_right < r->right) r->right = g_repel->free_right;
  return 1;
}

// Measuring 0 characters gives the x where the line starts, which shows a cut on the left. A cut
// on the right doesn't move a left-aligned start, so it shows in line->narrowed alone.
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
      {0, fl + 100000, fl + 400000, p->left_indent, 0},  // nothing repels here
      {1, fl + 100000, fl + 900000, 100000, 1},          // an object on the left
      {1, fl - 1000, fl + 300000, p->left_indent, 1},    // an object on the right
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_left - fl);
    // Each case starts with an empty list of modes, so the check below sees just the queries made
    // for this case.
    repel = FakeRepel{c.any, c.free_left, c.free_right, {}};
    const int32_t x = TextLineMeasure(line, p, 0, 1, 0, line->height, 0, 0, 0, story, frame, &t.g);
    EXPECT_EQ(x, c.want_start);
    EXPECT_EQ(line->narrowed, c.narrowed);
    if (c.any) {
      EXPECT_FALSE(repel.modes.empty());
      for (int32_t mode : repel.modes)
        EXPECT_TRUE(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 6 || mode == 7 || mode == 8 ||
                    mode == 9)
            << mode;
    }
  }
  KROSetVariable(KROV_VIEWSERVICE, old);
  g_repel = nullptr;
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

// Hooks of the text services that the drawing tests install.
struct ServiceFakes {
  GInfo* lend = nullptr;  // the handle begin_draw lends
  int begins = 0, ends = 0;
  int32_t fit_answer = 0;
  int32_t left_page = 0;
  std::vector<std::pair<GRect, intptr_t>> invalidated;
};
// Set by the fixture's SetUp, as the service functions have no argument that could carry the
// fixture.
ServiceFakes* g_fakes = nullptr;

// Counts the request even when there is nothing to lend, so tests can see failed attempts too. 0
// means success and 1 failure.
int32_t LendHandle(GInfo** out, DocRecord*) {
  ++g_fakes->begins;
  *out = g_fakes->lend;
  return g_fakes->lend ? 0 : 1;
}
void ReturnHandle(GInfo** slot) {
  ++g_fakes->ends;
  *slot = nullptr;
}
// The answer ignores the text and the width, so tests choose where a line seems to stop fitting.
int32_t FitQuery(GInfo*, const char*, int32_t, int32_t) { return g_fakes->fit_answer; }
int32_t LeftPage(Object*) { return g_fakes->left_page; }
// Colour list 0: index 5 is red; list 2: index 6 is green, everything else
// "none".
int32_t Colours(DocWorld*, int32_t kind, int32_t index) {
  if (kind == 0) return index == 5 ? 0x0000FF : 0;
  return index == 6 ? 0x00FF00 : -2;
}
// Copies the rectangle out of the caller's storage so that it can be checked after the call has
// returned. Other operations get a plain 0.
intptr_t RecordInvalidations(void*, int32_t operation, intptr_t a, intptr_t b) {
  if (operation == kViewOpInvalidate) g_fakes->invalidated.emplace_back(*reinterpret_cast<GRect*>(a), b);
  return 0;
}

// Replaces five text services for the length of a test and leaves the others as they were, by
// changing a copy of the current table. Tests steer the fakes through the fakes member.
class LineServicesTest : public TextLineTest {
 protected:
  void SetUp() override {
    TextLineTest::SetUp();
    if (HasFatalFailure()) return;
    saved_ = TextGetServices();
    TextServices services = saved_;
    services.begin_draw = &LendHandle;
    services.end_draw = &ReturnHandle;
    services.text_fit = &FitQuery;
    services.left_page_frame = &LeftPage;
    services.colour_value = &Colours;
    TextSetServices(&services);
    g_fakes = &fakes;
  }
  // The saved table goes back before the base class tears down, so that its clean-up no longer
  // runs into the fakes.
  void TearDown() override {
    TextSetServices(&saved_);
    g_fakes = nullptr;
    TextLineTest::TearDown();
  }

  // A run from start with the given changes to the first run's format.
  TextRun* AddRun(Paragraph* p, uint32_t start) {
    TextRun* run = TextRunNew();
    RunCopyFormat(FirstRun(p), run, story);
    run->start = start;
    // The run is appended, so callers add runs in rising order of start. A run reaches up to the
    // start of the next: adding 3 and then 5 makes the first of them cover characters 3 and 4.
    SListAddBefore(run, &p->runs.tail);
    return run;
  }

  static int Count(const gdi::Dc& dc, const std::string& op) {
    int n = 0;
    for (const gdi::DcCall& call : dc.calls()) n += call.op == op;
    return n;
  }

  ServiceFakes fakes;
  TextServices saved_{};
};

// TextSetRunFont returns 1 when it selects a font and 0 when the cache already holds it. Each call
// changes what the next one finds, so the order of these lines is part of the test.
TEST_F(LineServicesTest, FontCacheHoldsForTheMeasuringHandleOnly) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"abc"})), 0);
  TextRun* run = FirstRun(Para(0));
  Target measuring, other;
  Prepare(measuring, gdi::Dc::CreateRecording(1200, 1200), 0);
  Prepare(other, gdi::Dc::CreateRecording(1200, 1200), 0);
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 0, story, frame), 1) << "no measuring handle: always selects";
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 0, story, frame), 1);
  story->measure_handle = &measuring.g;
  // Clears what the calls above may have left behind, so the next call has to select and fill the
  // cache.
  story->font_cache.valid = 0;
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 0, story, frame), 1);
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 0, story, frame), 0) << "the cache holds the font";
  EXPECT_EQ(TextSetRunFont(&other.g, run, 1, story, frame), 1);
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 0, story, frame), 0) << "another handle leaves the cache alone";
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 1, story, frame), 1) << "style byte 2 differs";
  run->format1 = 2;
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 1, story, frame), 1) << "tracking differs";
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 1, story, frame), 0);
  // A handle whose font was changed behind the cache's back selects again.
  GSetFont(&measuring.g, nullptr);
  EXPECT_EQ(TextSetRunFont(&measuring.g, run, 1, story, frame), 1);
  EXPECT_NE(measuring.g.font, nullptr);
  // The handle belongs to a local Target, so the story must let go of it before the test returns.
  story->measure_handle = nullptr;
}

// With no handle passed, measuring first uses the story's measuring handle, then asks begin_draw
// for one, and gives 0 if that fails. A failed begin must not be followed by an end.
TEST_F(LineServicesTest, MeasuringWithoutAHandle) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"some text"})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  const int32_t want = Measure(line, p, kMeasureWholeLine, &t.g);
  ASSERT_GT(want, 0);
  // No handle can be had: 0.
  EXPECT_EQ(Measure(line, p, kMeasureWholeLine, nullptr), 0);
  EXPECT_EQ(TextMeasureLineWidth(line, p, story, frame, nullptr), 0);
  EXPECT_EQ(fakes.begins, 2);
  EXPECT_EQ(fakes.ends, 0) << "nothing to give back";
  fakes.begins = 0;
  // A context opened for the call, its attributes given back.
  fakes.lend = &t.g;
  GFont* font = t.g.font;
  const int32_t style = t.g.text_style;
  // Marked valid beforehand so that the check below can show that measuring through a borrowed
  // context clears it.
  story->font_cache.valid = 1;
  EXPECT_EQ(Measure(line, p, kMeasureWholeLine, nullptr), want);
  EXPECT_EQ(fakes.begins, 1);
  EXPECT_EQ(fakes.ends, 1);
  EXPECT_EQ(t.g.font, font);
  EXPECT_EQ(t.g.text_style, style);
  EXPECT_EQ(story->font_cache.valid, 0);
  EXPECT_GT(TextCharWidth(line->start, line, p, story, frame, nullptr), 0);
  EXPECT_EQ(fakes.begins, 2);
  // The story's measuring handle is borrowed without opening a context.
  story->measure_handle = &t.g;
  EXPECT_EQ(Measure(line, p, kMeasureWholeLine, nullptr), want);
  EXPECT_EQ(fakes.begins, 2);
  story->measure_handle = nullptr;
}

// The coloured run covers "cd". The run added at 5 copies the first run's format, so the colours
// end there and the fill must stop at that character.
TEST_F(LineServicesTest, RunColoursAndBackground) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"ab cdef"})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  TextRun* run = AddRun(p, 3);
  run->text_colour = 5;
  AddRun(p, 5);
  // Index 0 has no background in the fake colour list and must give no fill, while index 6 must
  // give exactly one.
  for (uint8_t back : {uint8_t{0}, uint8_t{6}}) {
    SCOPED_TRACE(back);
    run->back_colour = back;
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(12000, 12000, 1440), 1);
    t.layout.ppi_x = t.layout.ppi_y = t.layout.device_ppi_x = t.layout.device_ppi_y = 1440;
    t.layout.units_per_pixel_x = t.layout.units_per_pixel_y = 50;
    t.g.pixel_x = t.g.pixel_y = 50;
    t.g.clip_right = t.g.clip_bottom = 11999;
    t.layout.visible_right = t.layout.visible_bottom = 11999;
    TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
    std::vector<gdi::DcCall> fills;
    bool red = false;
    for (const gdi::DcCall& call : t.dc->calls()) {
      if (call.op == "FillRect") fills.push_back(call);
      if (call.op == "SetTextColor") red |= (call.args[0] & 0xFFFFFF) == 0x0000FF;
    }
    EXPECT_TRUE(red) << "the run's text colour";
    if (!back) {
      EXPECT_TRUE(fills.empty());
      continue;
    }
    ASSERT_EQ(fills.size(), 1u) << "only the coloured run's box";
    const int64_t from = (frame->bounds.left + Measure(line, p, 3, &t.g)) / 50;
    const int64_t to = (frame->bounds.left + Measure(line, p, 5, &t.g)) / 50;
    EXPECT_NEAR(fills[0].args[0], from, 1);
    EXPECT_NEAR(fills[0].args[2], to, 1);
    // The box is as high as the line: a height of 12 points would be 12 * 1000 / 50 = 240 pixels.
    EXPECT_EQ(fills[0].args[3] - fills[0].args[1], line->height * 1000 / 50);
  }
}

// Marker codes are counted as filled bars. The text holds no spaces, whose squares would be
// recorded as fills as well and spoil the count. The last case repeats kind 2 on a printer, where
// nothing may show.
TEST_F(LineServicesTest, MarkerCodesOnTheScreen) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"abcd"})), 0);
  Paragraph* p = Para(0);
  TextRun* run = AddRun(p, 2);
  // Ends the marked run after one character. It copies the first run, whose marker kind stays 0,
  // so the marker sits on a single run.
  AddRun(p, 3);
  record->show_codes = 1;
  struct Case {
    uint8_t kind;
    int32_t target;
    int bars;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 3}, {3, 0, 2}, {2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << int{c.kind} << " target " << c.target);
    run->marker_kind = c.kind;
    run->marker_number = 5000;
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(1200, 1200), c.target);
    TextDrawLine(FirstLine(p), p, FirstLine(p)->height, 0, 0, &t.g, story, frame);
    EXPECT_EQ(Count(*t.dc, "FillRect"), c.bars);
  }
  run->marker_kind = 0;
}

// A hyphen is added where the document hyphenates, the paragraph doesn't forbid it, and the line
// is neither the paragraph's last nor ends in a space, tab or hyphen. The cases change one of
// these conditions at a time.
TEST_F(LineServicesTest, HyphenAtTheLineEnd) {
  struct Case {
    const char* first;
    uint8_t doc_on, para_off;
    bool last_line;
    bool hyphen;
  } cases[] = {
      {"hyphen", 1, 0, false, true}, {"space ", 1, 0, false, false}, {"dash-", 1, 0, false, false},
      {"tab\t", 1, 0, false, false}, {"hyphen", 0, 0, false, false}, {"hyphen", 1, 1, false, false},
      {"hyphen", 1, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " doc " << int{c.doc_on} << " para " << int{c.para_off}
                                      << " last " << c.last_line);
    // The text differs from case to case, so the story is emptied and set up again before it is
    // built.
    StoryFree(story);
    ASSERT_EQ(StoryInit(story, frame), 0);
    ASSERT_EQ(StoryBuild(story, frame, {ParaSpec{{LineSpec{c.first, 0}, LineSpec{"next", 0}}}}), 0);
    Paragraph* p = Para(0);
    TextLine* line = c.last_line ? LineOf(p->lines.tailpred) : FirstLine(p);
    if (c.last_line) {
      // The last line takes over the first line's start and length, so it ends in the same "n"
      // that would get a hyphen elsewhere. What is left to prevent one is its place in the
      // paragraph.
      FirstLine(p)->length = 0;  // the whole text on the last line
      line->start = FirstLine(p)->start;
      line->length = static_cast<int16_t>(std::strlen(c.first));
    }
    record->hyphenate = c.doc_on;
    p->no_hyphenation = c.para_off;
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 1);
    TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
    const auto pieces = Pieces(*t.dc);
    ASSERT_FALSE(pieces.empty());
    EXPECT_EQ(pieces.back().second == "-", c.hyphen);
    // Measuring up to the line's length leaves the hyphen out, since it is not a character of the
    // text. Measuring beyond the end takes it in, so the difference is the hyphen's width or 0.
    const int32_t at_end = Measure(line, p, line->length, &t.g);
    const int32_t beyond = Measure(line, p, kMeasureBeyondEnd, &t.g);
    const int32_t dash = GGetTextLength(&t.g, "-", 1);
    EXPECT_EQ(beyond - at_end, c.hyphen ? dash : 0) << "measured only beyond the last character";
    if (c.last_line) {
      FirstLine(p)->length = 0;
      line->length = 4;
    }
  }
  record->hyphenate = 0;
}

// The \x06 character shows its run's marker number plus the document's offset, so 5 with an offset
// of 10 shows as 15. A marker of 2050 shows as 2, which is 2050 - 2048, and 4095 shows nothing
// even with an offset.
TEST_F(LineServicesTest, PageReferencesShowTheMarkerNumber) {
  struct Case {
    uint16_t marker;
    int16_t offset;
    const char* want;
  } cases[] = {{5, 0, "5"}, {5, 10, "15"}, {2050, 0, "2"}, {4095, 3, nullptr}};
  ASSERT_EQ(StoryBuild(story, frame, Paras({std::string("x\x06")})), 0);
  Paragraph* p = Para(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    FirstRun(p)->marker_kind = kMarkerIndex;
    FirstRun(p)->marker_number = c.marker;
    record->note_offset = c.offset;
    for (int32_t kind : {0, 1}) {
      Target t;
      Prepare(t, gdi::Dc::CreateRecording(1200, 1200), kind);
      TextDrawLine(FirstLine(p), p, FirstLine(p)->height, 0, 0, &t.g, story, frame);
      const auto pieces = Pieces(*t.dc);
      ASSERT_FALSE(pieces.empty());
      if (c.want) {
        // One piece is the "x" before the reference and the other the number. Screen and printer
        // must agree here.
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[1].second, c.want);
        EXPECT_GT(Measure(FirstLine(p), p, 2, &t.g), Measure(FirstLine(p), p, 1, &t.g))
            << "measured as drawn";
      } else {
        EXPECT_EQ(pieces.size(), 1u);
        // A reference that shows nothing must also take no width, or the text after it would be
        // drawn in the wrong place.
        EXPECT_EQ(Measure(FirstLine(p), p, 2, &t.g), Measure(FirstLine(p), p, 1, &t.g));
      }
    }
  }
  FirstRun(p)->marker_kind = 0;
}

// The parts are 0 for a line outside the selection, 1 for one wholly inside, 2 where the selection
// starts and runs on, 3 where it ends, and 4 where it does both. An empty selection gives 0 even
// on its own line.
TEST_F(LineServicesTest, SelectionPartsOfLines) {
  ASSERT_EQ(StoryBuild(story, frame,
                       {ParaSpec{{LineSpec{"p0a ", 0}, LineSpec{"p0b ", 0}, LineSpec{"p0c", 0}}},
                        ParaSpec{{LineSpec{"p1", 0}}}, ParaSpec{{LineSpec{"p2a ", 0}, LineSpec{"p2b", 0}}}}),
            0);
  auto line = [&](int32_t para, int32_t index) {
    return LineOf(static_cast<SListNode*>(SListFindNumber(&Para(para)->lines, index)));
  };
  struct Sel {
    int32_t start_para, start_line, start_offset, end_para, end_line, end_offset;
    std::vector<int32_t> want;  // p0a p0b p0c p1 p2a p2b
  } cases[] = {
      {0, 1, 1, 2, 0, 2, {0, 2, 1, 1, 3, 0}},
      {0, 0, 1, 0, 2, 1, {2, 1, 3, 0, 0, 0}},
      {1, 0, 0, 1, 0, 2, {0, 0, 0, 4, 0, 0}},
      {1, 0, 1, 1, 0, 1, {0, 0, 0, 0, 0, 0}},  // empty
  };
  // Must keep the order of the want lists, since the results are compared position by position.
  const std::pair<int32_t, int32_t> lines[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}, {2, 1}};
  for (const Sel& c : cases) {
    story->sel_start = TextPosition{Para(c.start_para), line(c.start_para, c.start_line),
                                    static_cast<uint16_t>(c.start_offset)};
    story->sel_end =
        TextPosition{Para(c.end_para), line(c.end_para, c.end_line), static_cast<uint16_t>(c.end_offset)};
    std::vector<int32_t> got;
    for (const auto& [para, index] : lines)
      got.push_back(TextLineSelectionPart(line(para, index), Para(para), story));
    EXPECT_EQ(got, c.want) << c.start_para << "/" << c.start_line << " to " << c.end_para << "/"
                           << c.end_line;
  }
}

// In highlight mode drawing inverts the selected span and leaves the text out. If the selection
// goes on into the next paragraph, the end of this one counts as selected too, and the bar grows
// by the width of a pilcrow.
TEST_F(LineServicesTest, HighlightModeDrawsOnlyTheSelection) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"abcdef", "other"})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  story->draw_mode = 1;
  struct Case {
    int32_t start, end_para, end;
    int inverts;
    bool pilcrow;  // the selection runs past the paragraph's end
  } cases[] = {{1, 0, 3, 1, false}, {2, 1, 2, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    story->sel_start = TextPosition{p, line, static_cast<uint16_t>(c.start)};
    story->sel_end =
        TextPosition{Para(c.end_para), FirstLine(Para(c.end_para)), static_cast<uint16_t>(c.end)};
    Target t;
    Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
    TextDrawLine(line, p, line->height, 0, 0, &t.g, story, frame);
    EXPECT_TRUE(Pieces(*t.dc).empty()) << "no text in highlight mode";
    std::vector<gdi::DcCall> inverts;
    for (const gdi::DcCall& call : t.dc->calls())
      if (call.op == "InvertRect") inverts.push_back(call);
    ASSERT_EQ(static_cast<int>(inverts.size()), c.inverts);
    const int64_t from = (frame->bounds.left + Measure(line, p, c.start, &t.g)) / 750;
    const int32_t end_x = c.pilcrow ? Measure(line, p, line->length, &t.g) : Measure(line, p, c.end, &t.g);
    EXPECT_NEAR(inverts[0].args[0], from, 1);
    if (c.pilcrow)
      EXPECT_GT(inverts[0].args[2], (frame->bounds.left + end_x) / 750 + 1) << "one pilcrow wider";
    else
      EXPECT_NEAR(inverts[0].args[2], (frame->bounds.left + end_x) / 750, 1);
    // A line outside the selection draws nothing at all.
    Target outside;
    Prepare(outside, gdi::Dc::CreateRecording(1200, 1200), 0);
    // Shrinks the selection to one character of the first paragraph, which puts the second
    // paragraph's line outside it.
    story->sel_end = TextPosition{p, line, static_cast<uint16_t>(c.start + 1)};
    TextDrawLine(FirstLine(Para(1)), Para(1), line->height * 2, 0, 0, &outside.g, story, frame);
    EXPECT_TRUE(outside.dc->calls().empty() ||
                (Count(*outside.dc, "InvertRect") == 0 && Pieces(*outside.dc).empty()));
  }
  story->draw_mode = 0;
}

// The area to repaint ends in the middle of the gap between columns and runs to the frame's edge
// on the outer side, so neighbouring columns meet without overlapping. A footnote line takes the
// story's full width.
TEST_F(LineServicesTest, RefreshInvalidatesTheLineInItsColumn) {
  story->columns = 2;
  story->gap = 18000;
  ASSERT_EQ(StoryBuild(story, frame, Paras({"plain", std::string("tall \xC4")})), 0);
  const intptr_t old = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&RecordInvalidations));
  // The distance from one column's start to the next, which is a column plus its gap. With 200000
  // units between the margins it is (200000 + 18000) / 2 = 109000, so a column is 91000 wide.
  const int32_t w = (story->width + story->gap - story->left_margin - story->right_margin) / 2;
  const int32_t fl = frame->bounds.left, ft = frame->bounds.top;
  struct Case {
    int32_t para, column, flag;
    int32_t left, right;
    bool raised;
  } cases[] = {
      {0, 0, 0, 0, story->width - (story->right_margin + w) + story->gap / 2, false},
      {0, 1, 1, story->left_margin + w - story->gap / 2, story->width, false},
      {1, 0, 0, 0, story->width - (story->right_margin + w) + story->gap / 2, true},
      {0, kFootnoteColumn, 0, 0, story->width, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.para << " column " << c.column);
    fakes.invalidated.clear();
    TextLine* line = FirstLine(Para(c.para));
    // The line's bottom is at 40 points. With no handle to draw on, the call must ask the view
    // service to repaint instead.
    TextLineRefresh(line, Para(c.para), 40, 0, c.column, story, frame, nullptr, c.flag);
    ASSERT_EQ(fakes.invalidated.size(), 1u);
    const GRect& r = fakes.invalidated[0].first;
    EXPECT_EQ(r.left, fl + c.left);
    EXPECT_EQ(r.right, fl + c.right);
    EXPECT_EQ(r.bottom, ft + 40000);
    // A line holding \xC4 reaches half its height further up. The halving is done in whole points
    // before the scaling: a height of 13 would add 6000 units and not 6500.
    EXPECT_EQ(r.top, ft + (40 - line->height) * 1000 - (c.raised ? line->height / 2 * 1000 : 0));
    EXPECT_EQ(fakes.invalidated[0].second, c.flag ? 2 : 0);
  }
  // With a handle the line is drawn at once; nothing is invalidated.
  fakes.invalidated.clear();
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  TextLineRefresh(FirstLine(Para(0)), Para(0), 40, 0, 0, story, frame, &t.g, 0);
  EXPECT_TRUE(fakes.invalidated.empty());
  EXPECT_FALSE(Pieces(*t.dc).empty());
  KROSetVariable(KROV_VIEWSERVICE, old);
}

// Count 0 gives the line's start, which follows the margin on its left. With the margins
// exchanged, that start must move by exactly the difference between them.
TEST_F(LineServicesTest, LeftPagesMirrorTheMargins) {
  ASSERT_EQ(StoryBuild(story, frame, Paras({"x"})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  // Makes the margins differ by a known amount; equal margins would hide the exchange.
  story->right_margin = story->left_margin + 20000;
  auto start = [&](int32_t chain) {
    return TextLineMeasure(line, p, 0, 1, 0, line->height, 0, chain, 0, story, frame, &t.g);
  };
  const int32_t plain = start(0);
  EXPECT_EQ(start(1), plain) << "no mirroring unless the document asks";
  record->mirrored = 1;
  EXPECT_EQ(start(1), plain + 20000) << "odd chain indexes are left pages";
  EXPECT_EQ(start(2), plain);
  // A left page's header frame is mirrored whatever its chain index.
  const uint8_t flags = frame->flags;
  // For a master copy in the header or footer slot the left_page_frame service decides, and not
  // the chain index. Index 0, which is not mirrored otherwise, is used to show this.
  frame->flags |= kObjectMasterCopy;
  FrameSlotSet(frame, kSlotHeaderFooter, 1);
  fakes.left_page = 1;
  EXPECT_EQ(start(0), plain + 20000);
  fakes.left_page = 0;
  EXPECT_EQ(start(0), plain);
  FrameSlotSet(frame, kSlotHeaderFooter, 0);
  frame->flags = flags;
  record->mirrored = 0;
}

TEST_F(LineServicesTest, FitQuery) {
  Target t;
  Prepare(t, gdi::Dc::CreateRecording(1200, 1200), 0);
  // The width must lie beyond the pen for the service to be asked, as the last check with a width
  // of 0 shows.
  story->fit_width = 100000;
  // The result is the service's count plus the base of 10, so 2 becomes 12. It is 0 when the whole
  // text fits, when nothing does, or when the count stops at \x01 or \x85. Stopping at a tab is
  // accepted.
  struct Case {
    std::string text;
    int32_t answer;
    int32_t want;
  } cases[] = {
      {"ab\tcd", 2, 12},
      {"ab\x01"
       "cd",
       2, 0},
      {std::string("ab\x85") + "cd", 2, 0},
      {"abcde", 5, 0},
      {"abcde", 0, 0},
  };
  for (const Case& c : cases) {
    fakes.fit_answer = c.answer;
    EXPECT_EQ(TextFitChars(&t.g, reinterpret_cast<const uint8_t*>(c.text.data()),
                           static_cast<int32_t>(c.text.size()), story, frame, 0, 10),
              c.want)
        << c.text << " " << c.answer;
  }
  // While a fit test runs, an answer ends the measuring before the piece.
  ASSERT_EQ(StoryBuild(story, frame, Paras({"words to fit"})), 0);
  Paragraph* p = Para(0);
  TextLine* line = FirstLine(p);
  fakes.fit_answer = 3;
  // Taken before fit_test is set, so it is the full width, to which measuring must return once the
  // pen is past the fit width.
  const int32_t whole = Measure(line, p, kMeasureWholeLine, &t.g);
  story->fit_test = 1;
  EXPECT_EQ(Measure(line, p, kMeasureWholeLine, &t.g), Measure(line, p, 0, &t.g));
  story->fit_width = 0;
  EXPECT_EQ(Measure(line, p, kMeasureWholeLine, &t.g), whole) << "the pen is past the fit width";
  story->fit_test = 0;
}

}  // namespace
}  // namespace scrivane::testing
