#include "wordproc/text/text_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "platform/gdi/dc.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_relayout.h"

namespace scrivane::testing {
namespace {

std::string ParaText(Paragraph* p) {
  std::string out;
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
    out.append(reinterpret_cast<const char*>(LineOf(n)->start), LineOf(n)->length);
  return out;
}

// Follows the lines of a story down its frames and columns as the layout
// places them.
struct FlowWalk {
  Object* frame;
  int32_t bottom = 0;
  int32_t chain = 0;
  int32_t column = 0;
  bool first = true;

  // Moves past line l of paragraph p; false for the story's first line,
  // which stands at the top margin whatever the frame.
  bool Place(TextLine* l, Paragraph* p, TextStory* s) {
    if (first) {
      bottom = s->top_margin / 1000 + l->height;
      first = false;
      return false;
    }
    bottom += l->height;
    const int32_t code = TextLineFitsFrame(l, p, &bottom, column, s, frame);
    if (code == kFlowNextColumn) ++column;
    if (code == kFlowNextFrame || column >= s->columns) {
      column = 0;
      ++chain;
      frame = TextChainFindFrame(s, frame, chain, 0);
    }
    return true;
  }
};

class TextLayoutTest : public LayoutTest {
 protected:
  // A chain of count free frames of the geometry.
  std::vector<Object*> Chain(int32_t count, const FrameGeometry& geometry) {
    std::vector<Object*> frames;
    for (int32_t i = 0; i < count; ++i) {
      frames.push_back(NewFrame(geometry));
      if (i > 0) {
        EXPECT_EQ(SendFrame(frames[i - 1], kMsgLink, frames[i], 0), 0);
      }
    }
    return frames;
  }

  // Fills the story of `first` with paragraphs of random words from a seed
  // (and hands them back in texts) and lays it all out.
  void LayOutRandomWords(Object* first, uint32_t seed, int paragraphs, int words,
                         std::vector<std::string>* texts = nullptr) {
    std::mt19937 rng(seed);
    std::vector<std::string> made;
    for (int i = 0; i < paragraphs; ++i) made.push_back(Words(rng, words));
    TextStory* s = FrameStory(first);
    ASSERT_EQ(StoryBuild(s, first, InBlocks(made)), 0);
    Plain(s);
    LayOutAll(s);
    if (texts != nullptr) *texts = std::move(made);
  }

  // Every line with its place: paragraph, text, column, chain index, and the
  // space left of the last line of each column.
  struct Placed {
    int para;
    std::string text;
    int32_t column;
    int32_t chain;
    int32_t space_left;  // -1 unless last in its column
  };
  std::vector<Placed> Places(TextStory* s) {
    std::vector<Placed> out;
    Object* frame = s->current_frame;
    while (FrameLink(frame)->prev) frame = FrameLink(frame)->prev;
    FlowWalk walk{frame};
    int pi = 0;
    for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn), ++pi) {
      Paragraph* p = ParaOf(pn);
      for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
        TextLine* l = LineOf(ln);
        if (walk.Place(l, p, s) && !out.empty() &&
            (out.back().column != walk.column || out.back().chain != walk.chain))
          out.back().space_left = LineOf(ln->pred ? ln->pred : ln)->space_left;
        out.push_back(Placed{pi, std::string(reinterpret_cast<const char*>(l->start), l->length), walk.column,
                             walk.chain, -1});
      }
    }
    return out;
  }
};

TEST_F(TextLayoutTest, LineTallerThanColumnStaysAtColumnTop) {
  FrameGeometry geometry;
  geometry.height = 3 * 3600 + 20000;  // 20 points of text height
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame, Paras({"first", "tall"})), 0);
  Plain(s);
  Paragraph* tall = ParaOf(SListNext(FirstPara(s)));
  tall->spacing_mode = 3;
  tall->spacing = 100;
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  TextLine* line = FirstLine(tall);
  EXPECT_EQ(line->height, 100);
  int32_t bottom = s->top_margin / 1000 + line->height;
  EXPECT_EQ(TextLineFitsFrame(line, tall, &bottom, 0, s, frame), kFlowFits);
  EXPECT_EQ(line->space_left, 0);
  // It went to a frame of its own.
  TextFlowChain(s, frame, 0);
  EXPECT_EQ(s->frames_needed, 2);
}

TEST_F(TextLayoutTest, PageBreakStartsNextFrameAndTextFlowsOverChain) {
  FrameGeometry geometry;
  geometry.width = 600000;
  geometry.height = 100000;
  geometry.columns = 2;
  std::vector<Object*> frames = Chain(3, geometry);
  TextStory* s = FrameStory(frames[0]);
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(frames[0], 7, 14, 12));
  EXPECT_STORY_OK(s);
  std::vector<Placed> placed = Places(s);
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed.back().chain, 2) << "the text reaches the third frame";
  bool seen[3][2] = {};
  for (const Placed& p : placed) seen[p.chain][p.column] = true;
  for (auto& f : seen) EXPECT_TRUE(f[0] && f[1]);
  EXPECT_EQ(s->frames_needed, 3);

  // A page break after the first paragraph sends the second to frame 1.
  FirstPara(s)->break_after = 1;
  LayOutAll(s);
  placed = Places(s);
  for (const Placed& p : placed) {
    if (p.para == 0) {
      EXPECT_EQ(p.chain, 0);
    }
    if (p.para == 1) {
      EXPECT_EQ(p.chain, 1);
      EXPECT_EQ(p.column, 0);
      break;
    }
  }
}

TEST_F(TextLayoutTest, MainTextGainsAndLosesPages) {
  UseRealViewService();
  Object* body = Body();
  ASSERT_NE(body, nullptr);
  TextStory* s = FrameStory(body);
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(body, 3, 80, 20));
  EXPECT_STORY_OK(s);
  ASSERT_GE(s->frames_needed, 2);
  EXPECT_EQ(DocPageCount(world), s->frames_needed);
  EXPECT_EQ(s->frames_in_chain, s->frames_needed);
  // Delete the paragraphs that reach past the first page.
  while (SListLength(&s->paras) > 3) {
    Paragraph* last = ParaOf(s->paras.tailpred);
    SListRemove(last);
    ParaFree(last, s);
  }
  TextFlowChain(s, body, 0);
  TextHeightChanged(kHeightRecount, s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(s->frames_needed, 1);
  EXPECT_EQ(DocPageCount(world), 1);
  EXPECT_EQ(s->frames_in_chain, 1);
}

TEST_F(TextLayoutTest, MinimumPageCountAddsPagesAndKeepsThem) {
  UseRealViewService();
  Object* body = Body();
  ASSERT_NE(body, nullptr);
  TextStory* s = FrameStory(body);
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(body, 3, 80, 20));
  ASSERT_GE(s->frames_needed, 2);
  s->document->min_page_mode = s->frames_needed + 2;
  TextHeightChanged(kHeightRecount, s);
  EXPECT_EQ(DocPageCount(world), s->frames_needed + 2) << "pages up to the minimum";
  EXPECT_EQ(s->frames_in_chain, DocPageCount(world));
  // Less text: the pages stay at the minimum.
  const int32_t minimum = s->document->min_page_mode;
  while (SListLength(&s->paras) > 1) {
    Paragraph* last = ParaOf(s->paras.tailpred);
    SListRemove(last);
    ParaFree(last, s);
  }
  TextFlowChain(s, body, 0);
  TextHeightChanged(kHeightRecount, s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(s->frames_needed, 1);
  EXPECT_EQ(DocPageCount(world), minimum) << "never trimmed below the minimum";
  s->document->min_page_mode = 0;
  TextHeightChanged(kHeightRecount, s);
  EXPECT_EQ(DocPageCount(world), 1) << "without the mode the pages follow the text";
}

// A frame taller than 455 inches: bottoms and heights past 32767 points.
TEST_F(TextLayoutTest, FrameOverFourHundredFiftyFiveInchesLaysOut) {
  FrameGeometry geometry;
  geometry.height = 500 * 72000;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  const std::vector<std::string> texts(2200, "w");
  ASSERT_EQ(StoryBuild(s, frame, InBlocks(texts)), 0);
  Plain(s);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(s->frames_needed, 1);
  const int32_t height = FirstLine(FirstPara(s))->height;
  EXPECT_EQ(s->last_frame_height, 2200 * height);
  EXPECT_GT(s->last_frame_height, 32767);
  TextLine* last = FirstLine(ParaOf(s->paras.tailpred));
  EXPECT_EQ(last->space_left,
            (geometry.height - geometry.margin) / 1000 - s->top_margin / 1000 - 2200 * height);
}

// A view that adds no page leaves the main text overflowing its last frame,
// every character kept.
TEST_F(TextLayoutTest, RefusedPageLeavesTextOverflowing) {
  Object* body = Body();
  TextStory* s = FrameStory(body);
  std::vector<std::string> texts;
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(body, 5, 80, 20, &texts));
  EXPECT_STORY_OK(s);
  EXPECT_GE(s->frames_needed, 2);
  EXPECT_EQ(s->frames_in_chain, 1);
  EXPECT_EQ(DocPageCount(world), 1);
  std::vector<std::string> now;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) now.push_back(ParaText(ParaOf(n)));
  EXPECT_EQ(now, texts);
}

// Walking a main text's chain past its end asks for the pages.
TEST_F(TextLayoutTest, ChainWalkWithExtendAddsPages) {
  UseRealViewService();
  Object* body = Body();
  TextStory* s = FrameStory(body);
  Plain(s);
  EXPECT_EQ(TextChainFindFrame(s, body, 2, 0), body);
  Object* third = TextChainFindFrame(s, body, 2, 1);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(FrameLink(third)->index, 2);
  EXPECT_EQ(DocPageCount(world), 3);
  EXPECT_EQ(s->frames_in_chain, 3);
  EXPECT_EQ(TextChainFindFrameBack(s, third, 0, 0), body);
  // The recount gives back what the text does not need.
  TextFlowChain(s, body, 0);
  TextHeightChanged(kHeightRecount, s);
  EXPECT_EQ(DocPageCount(world), 1);
}

// A page break in a one-page main text gives the text after it the next
// page at once.
TEST_F(TextLayoutTest, PageBreakAddsThePageItsTextNeeds) {
  UseRealViewService();
  Object* body = Body();
  TextStory* s = FrameStory(body);
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(body, 6, 3, 5));
  ASSERT_EQ(DocPageCount(world), 1);
  s->current_frame = body;
  TextPosition at{FirstPara(s), FirstLine(FirstPara(s)), 0};
  s->caret.para = at.para;
  s->caret.line = at.line;
  s->caret.offset = at.offset;
  s->sel_start = s->sel_end = s->sel_anchor = at;
  TextInsertPageBreak(s);
  EXPECT_STORY_OK(s);
  EXPECT_EQ(s->frames_needed, 2);
  EXPECT_EQ(s->frames_in_chain, 2);
  EXPECT_EQ(DocPageCount(world), 2);
}

// The caret moving down from the last line of the body's only page onto
// text that overflows it asks for the next page, whose frame it enters.
TEST_F(TextLayoutTest, CaretDownPastTheLastFrameAddsAPage) {
  Object* body = Body();
  TextStory* s = FrameStory(body);
  ASSERT_NO_FATAL_FAILURE(LayOutRandomWords(body, 5, 80, 20));
  ASSERT_EQ(DocPageCount(world), 1);
  ASSERT_GE(s->frames_needed, 2);
  UseRealViewService();
  // The last line standing in the first frame.
  Paragraph* p = FirstPara(s);
  TextLine* l = FirstLine(p);
  TextSetCaretAt(p, l, 0, 0, s, body);
  while (s->caret_frame == 0) {
    p = s->caret.para;
    l = s->caret.line;
    TextCaretDown(s, body, 0);
    ASSERT_TRUE(s->caret.line != l || s->caret.para != p);
  }
  EXPECT_EQ(s->caret_frame, 1);
  EXPECT_EQ(DocPageCount(world), 2);
  ASSERT_NE(s->current_frame, body);
  EXPECT_EQ(FrameLink(s->current_frame)->index, 1);
  EXPECT_EQ(s->message_frame, s->current_frame);
  // And back up into the first page.
  TextCaretUp(s, s->current_frame, 0);
  EXPECT_EQ(s->caret_frame, 0);
  EXPECT_EQ(s->caret.line, l);
}

TEST_F(TextLayoutTest, KeepTogetherSetsAndClearsAutomaticBreak) {
  // Two columns of one word's width and six lines' height.
  FrameGeometry geometry;
  const int32_t column = geometry.gap + Width("abcdefghij") + 100;
  geometry.width = 2 * column - geometry.gap + 2 * geometry.margin;
  geometry.height = 2 * geometry.margin + 6 * 16000 + 4000;
  geometry.columns = 2;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  ASSERT_EQ(StoryBuild(s, frame,
                       Paras({"abcdefghij abcdefghij abcdefghij",
                              "abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij"})),
            0);
  Plain(s);
  Paragraph* first = FirstPara(s);
  Paragraph* kept = ParaOf(SListNext(first));
  LayOutAll(s);
  ASSERT_EQ(FirstLine(first)->height, 16);
  auto columns_of_kept = [&] {
    std::vector<int32_t> out;
    for (const Placed& p : Places(s))
      if (p.para == 1) out.push_back(p.column);
    return out;
  };
  EXPECT_EQ(columns_of_kept(), (std::vector<int32_t>{0, 0, 0, 1, 1}));
  kept->keep_together = 1;
  host->recording().calls.clear();
  EXPECT_EQ(TextKeepTogether(0, s), 1);
  EXPECT_EQ(first->break_after, 2);
  // Busy while it runs, with its status text, both taken back at the end.
  std::vector<std::pair<int32_t, std::string>> seen;
  for (const auto& c : host->recording().calls) {
    if (c.operation == 3) seen.emplace_back(3, c.b ? "busy" : "idle");
    if (c.operation == 11) seen.emplace_back(11, c.a ? reinterpret_cast<const char*>(c.a) : "");
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, std::string>>{
                      {3, "busy"}, {11, "Formatting document..."}, {11, ""}, {3, "idle"}}));
  EXPECT_EQ(columns_of_kept(), (std::vector<int32_t>{1, 1, 1, 1, 1}));
  EXPECT_EQ(s->frames_needed, 1);
  // A second pass changes nothing.
  EXPECT_EQ(TextKeepTogether(0, s), 0);
  // Shrunk to one short line, the paragraph fits below again.
  while (SListLength(&kept->lines) > 1) {
    TextLine* l = LineOf(kept->lines.tailpred);
    SListRemove(l);
    MemRelease(l);
  }
  FirstLine(kept)->length = 3;
  LayOutAll(s);
  EXPECT_EQ(TextKeepTogether(0, s), 1);
  EXPECT_EQ(first->break_after, 0);
  EXPECT_EQ(columns_of_kept(), (std::vector<int32_t>{0}));
  EXPECT_STORY_OK(s);
  // Without keep-together and automatic breaks nothing is asked.
  kept->keep_together = 0;
  EXPECT_EQ(TextKeepTogether(0, s), 0);
}

TEST_F(TextLayoutTest, NarrowedModeLeavesLinesBeforeFirstNarrowedLine) {
  Object* frame = FrameFor("aaaa bbbb cc");
  TextStory* s = FrameStory(frame);
  ParaSpec spec;
  spec.lines = {{"aaaa bbbb cccc dddd eeee ", 0}, {"x ", 0}, {"ffff gggg hhhh iiii", 0}};
  ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
  Plain(s);
  Paragraph* p = FirstPara(s);
  LineOf(SListNext(SListNext(FirstLine(p))))->narrowed = 1;
  s->layout_frame = frame;
  int32_t changed = 0, running = 0, chain = 0, column = 0;
  int32_t bottom = s->top_margin / 1000 + FirstLine(p)->height;
  ASSERT_EQ(
      TextLayout(s, &changed, &running, &bottom, &chain, &column, FirstLine(p), p, kLayoutNarrowed, 0, 0), 0);
  std::vector<std::string> lines = LineTexts(p);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "aaaa bbbb cccc dddd eeee ");
  EXPECT_EQ(lines[1], "x ");
  EXPECT_EQ(lines[2], "ffff gggg ");
  EXPECT_EQ(changed, 1);
  EXPECT_STORY_OK(s);
}

// Layout from the caret stops at the first line that needs no change; a line
// that was cut back hands its excess on, so the line after it is fitted too.
TEST_F(TextLayoutTest, CaretLayoutFitsTheLineACutFilled) {
  Object* frame = FrameFor("aaa bbbb c");
  TextStory* s = FrameStory(frame);
  ParaSpec spec;
  spec.lines = {{"aaa bbbb ", 0}, {"cccc dd", 0}};
  ASSERT_EQ(StoryBuild(s, frame, {spec}), 0);
  Plain(s);
  LayOutAll(s);
  Paragraph* p = FirstPara(s);
  ASSERT_EQ(LineTexts(p), (std::vector<std::string>{"aaa bbbb ", "cccc dd"}));
  s->caret.line = FirstLine(p);
  s->caret.offset = 8;
  TextCaretRefresh(s);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, FirstLine(p), 8};
  s->caret_bottom = s->top_margin / 1000 + FirstLine(p)->height;
  ASSERT_EQ(TextDeleteChar(s), 0);  // joins "bbbb" and "cccc"
  EXPECT_STORY_OK(s);
  EXPECT_EQ(LineTexts(p), (std::vector<std::string>{"aaa ", "bbbbcccc ", "dd"}));
  for (const std::string& l : LineTexts(p))
    EXPECT_LE(Width(l.substr(0, l.find_last_not_of(' ') + 1)), AreaWidth(frame));
}

// After each step of a random edit sequence the incremental layout from the
// caret equals laying the same text out from scratch.
TEST_F(TextLayoutTest, IncrementalLayoutMatchesFullLayout) {
  FrameGeometry geometry;
  geometry.width = 260000;
  geometry.height = 2 * 3600 + 400000;
  geometry.columns = 2;
  Object* frame = NewFrame(geometry);
  TextStory* s = FrameStory(frame);
  std::mt19937 rng(2026);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back(Words(rng, 4 + static_cast<int>(rng() % 30)));
  ASSERT_EQ(StoryBuild(s, frame, InBlocks(texts)), 0);
  Plain(s);
  LayOutAll(s);
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // The caret to a random place, its position found from the start.
    const int pi = static_cast<int>(rng() % SListLength(&s->paras));
    Paragraph* p = ParaOf(static_cast<SListNode*>(SListFindNumber(&s->paras, pi)));
    const int li = static_cast<int>(rng() % SListLength(&p->lines));
    TextLine* l = LineOf(static_cast<SListNode*>(SListFindNumber(&p->lines, li)));
    s->caret.para = p;
    s->caret.line = l;
    s->caret.offset = static_cast<uint16_t>(rng() % (l->length + 1));
    TextCaretRefresh(s);
    s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, l, s->caret.offset};
    int32_t running = 0, bottom = s->top_margin / 1000 + FirstLine(FirstPara(s))->height, chain = 0,
            column = 0;
    s->layout_frame = frame;
    TextCaretRelocate(FirstLine(FirstPara(s)), FirstPara(s), &running, &bottom, &chain, &column, s);
    s->layout_frame = nullptr;
    // Edits keep every word narrower than a column: a word longer than the
    // column is split where the cuts leave it, and only whole words come
    // back up (without hyphenation), so its pieces depend on the edits.
    const std::string text = ParaText(s->caret.para);
    const int32_t at = ParaCharIndex(s->caret.pointer, s->caret.line, FirstLine(s->caret.para), s);
    auto word_around = [&](int32_t i) {
      int32_t from = i, to = i;
      while (from > 0 && text[from - 1] != ' ') --from;
      while (to < static_cast<int32_t>(text.size()) && text[to] != ' ') ++to;
      return to - from;
    };
    // Nor do they make runs of spaces, at whose line ends the spaces may
    // stand on either side of the break.
    const int32_t size = static_cast<int32_t>(text.size());
    auto space_at = [&](int32_t i) { return i < 0 || i >= size || text[i] == ' '; };
    unsigned op = rng() % 10;
    if (op >= 6 && op < 9 && (at >= size || text[at] == ' ' || (space_at(at - 1) && space_at(at + 1))))
      op = 2;
    if (op == 9 && (at == 0 || text[at - 1] == ' ' || (space_at(at - 2) && space_at(at)))) op = 2;
    if (op < 6) {
      char c = op < 2 ? ' ' : static_cast<char>('a' + rng() % 26);
      if (c != ' ' && word_around(at) >= 10) c = ' ';
      if (c == ' ' && (space_at(at - 1) || space_at(at))) c = static_cast<char>('a' + rng() % 26);
      ASSERT_EQ(TextInsertCharAt(static_cast<uint8_t>(c), s, frame), 0);
      ++s->caret.offset;
      TextCaretRefresh(s);
      s->sel_start = s->sel_end = s->sel_anchor = TextPosition{s->caret.para, s->caret.line, s->caret.offset};
      TextLayoutFromCaret(s, 1);
    } else if (op < 9) {
      TextDeleteChar(s);
    } else {
      TextBackspace(s);
    }
    EXPECT_STORY_OK(s);
    // The caret's place is where a walk from the start finds it.
    const int32_t caret_bottom = s->caret_bottom, caret_column = s->caret_column,
                  caret_frame = s->caret_frame;
    running = 0;
    bottom = s->top_margin / 1000 + FirstLine(FirstPara(s))->height;
    chain = column = 0;
    s->layout_frame = frame;
    TextCaretRelocate(FirstLine(FirstPara(s)), FirstPara(s), &running, &bottom, &chain, &column, s);
    s->layout_frame = nullptr;
    EXPECT_EQ(caret_bottom, s->caret_bottom);
    EXPECT_EQ(caret_column, s->caret_column);
    EXPECT_EQ(caret_frame, s->caret_frame);
    // The recount the re-layout passes make.
    TextFlowChain(s, frame, 1);
    TextHeightChanged(kHeightRecount, s);
    // The same text from scratch.
    std::vector<std::string> now;
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) now.push_back(ParaText(ParaOf(n)));
    Object* fresh = NewFrame(geometry);
    TextStory* r = FrameStory(fresh);
    ASSERT_EQ(StoryBuild(r, fresh, InBlocks(now)), 0);
    Plain(r);
    LayOutAll(r);
    const std::vector<Placed> got = Places(s), want = Places(r);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text) << "line " << i;
      EXPECT_EQ(got[i].column, want[i].column) << "line " << i;
      EXPECT_EQ(got[i].chain, want[i].chain) << "line " << i;
      EXPECT_EQ(got[i].space_left, want[i].space_left) << "line " << i;
    }
    EXPECT_EQ(s->frames_needed, r->frames_needed);
    Drop(fresh);
    if (HasFailure()) break;
  }
}

// A 300-page story: every line lies inside its frame's text area and
// column, and the document has the pages its frames need.
TEST_F(TextLayoutTest, LongStoryStaysInsideFramesAndPages) {
  UseRealViewService();
  Object* body = Body();
  TextStory* s = FrameStory(body);
  std::mt19937 rng(300);
  std::vector<std::string> texts;
  int32_t bytes = 0;
  while (bytes < 300 * 2600) {
    texts.push_back(Words(rng, 20 + static_cast<int>(rng() % 60)));
    bytes += static_cast<int32_t>(texts.back().size());
  }
  // Room in the block tables for the built blocks.
  const std::vector<ParaSpec> specs = InBlocks(texts);
  const int32_t blocks = specs.back().lines.back().block + 1;
  ASSERT_EQ(_ArrayResize(reinterpret_cast<void**>(&s->block_start), blocks), 0);
  ASSERT_EQ(_ArrayResize(reinterpret_cast<void**>(&s->block_end), blocks), 0);
  for (int32_t i = s->block_capacity; i < blocks; ++i) s->block_start[i] = s->block_end[i] = nullptr;
  s->block_capacity = static_cast<uint16_t>(blocks);
  ASSERT_EQ(StoryBuild(s, body, specs), 0);
  Plain(s);
  LayOutAll(s);
  EXPECT_STORY_OK(s);
  EXPECT_GE(s->frames_needed, 250);
  EXPECT_EQ(DocPageCount(world), s->frames_needed);
  EXPECT_EQ(s->frames_in_chain, s->frames_needed);
  // The walk over all lines.
  FlowWalk walk{body};
  int32_t lines = 0;
  for (SListNode* pn = SListFirst(&s->paras); pn; pn = SListNext(pn)) {
    Paragraph* p = ParaOf(pn);
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln), ++lines) {
      TextLine* l = LineOf(ln);
      walk.Place(l, p, s);
      Object* frame = walk.frame;
      const int32_t bottom = walk.bottom, chain = walk.chain, column = walk.column;
      ASSERT_EQ(FrameLink(frame)->index, chain) << "line " << lines;
      ASSERT_LE(int64_t{bottom} * 1000, FrameSlot(frame, 3) - TextFrameBottomInset(s, frame))
          << "line " << lines;
      const int32_t end = TextLineMeasure(l, p, 0, 1, 0, bottom, l->length, chain, column, s, frame, nullptr);
      int32_t trimmed = l->length;
      while (trimmed > 0 && l->start[trimmed - 1] == ' ') --trimmed;
      const int32_t end_trimmed =
          TextLineMeasure(l, p, 0, 1, 0, bottom, trimmed, chain, column, s, frame, nullptr);
      ASSERT_LE(end_trimmed, s->width - p->right_indent) << "line " << lines << " ends at " << end;
      // Greedy: the next line's first word would not have fitted here.
      if (TextLine* next = LineOf(SListNext(ln))) {
        std::string here(reinterpret_cast<const char*>(l->start), static_cast<size_t>(trimmed));
        std::string word(reinterpret_cast<const char*>(next->start), static_cast<size_t>(next->length));
        word = word.substr(0, word.find(' '));
        if (here.size() < static_cast<size_t>(l->length)) here += std::string(l->length - trimmed, ' ');
        ASSERT_GT(Width(here + word), s->width - p->right_indent - p->left_indent) << "line " << lines;
      }
    }
  }
  EXPECT_EQ(walk.chain + 1, s->frames_needed);
}

}  // namespace
}  // namespace scrivane::testing
