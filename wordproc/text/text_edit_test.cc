/*
 * Runs the text editing calls against real stories built from short strings and compares the
 * result with text, style runs, block tables and published events written out by hand. A test
 * builds the paragraphs, sets the caret, makes one edit and then has the story's own consistency
 * check run over the lists and blocks. An insertion leaves the caret in front of the new
 * character, so tests that type several in a row must step or set the caret between them. Tests of
 * published states register a callback that appends to a file-level vector, which they clear
 * before the call under test. The last test replays thousands of random edits on the story and on
 * a simple model side by side.
 */
#include "wordproc/text/text_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/definitions.h"
#include "core/events.h"
#include "core/registry.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/text_fixture.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_redraw.h"

namespace scrivane::testing {
namespace {

// Gives each test one frame and the story that belongs to it, with helpers that read the story
// back as plain strings and pairs. The helpers walk the live lists on each call, so their results
// follow the edits made so far.
class TextEditTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check the
    // frame would be made on a half-built fixture.
    if (HasFatalFailure()) return;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    ASSERT_NE(story->document, nullptr);
  }

  // The ASSERT here leaves Build but not the test that called it. Tests that build more than once
  // free and initialise the story first.
  void Build(const std::vector<ParaSpec>& paras) {
    ASSERT_EQ(StoryBuild(story, frame, paras), 0);
    EXPECT_STORY_OK(story);
  }

  // The index counts from 0 in the list as it is now: after a split of paragraph 0, Para(1) is the
  // new second half.
  Paragraph* Para(int32_t index) {
    return ParaOf(static_cast<SListNode*>(SListFindNumber(&story->paras, index)));
  }

  // Bytes are taken by length, since a line has no terminator: its text lies in a block, where the
  // next line's bytes may follow directly.
  static std::string ParaText(const Paragraph* p) {
    std::string out;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      out.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    return out;
  }

  // The strings are copies, so a result taken before an edit can be compared with one taken after
  // it.
  std::vector<std::string> Text() {
    std::vector<std::string> out;
    for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p)) out.push_back(ParaText(ParaOf(p)));
    return out;
  }

  // Runs as (start, style byte 1) pairs.
  static std::vector<std::pair<uint32_t, int>> Runs(Paragraph* p) {
    // A run stores where it starts but not where it ends; it reaches to the next run's start or
    // the paragraph's end. {0, a}, {5, b}, {7, a} thus means that b covers characters 5 and 6.
    std::vector<std::pair<uint32_t, int>> out;
    for (SListNode* r = SListFirst(&p->runs); r; r = SListNext(r))
      out.emplace_back(RunOf(r)->start, RunOf(r)->style1);
    return out;
  }

  // Caret at a character offset of a paragraph: on the first line that holds
  // it.
  void SetCaret(int32_t para, int32_t offset) {
    Paragraph* p = Para(para);
    ASSERT_NE(p, nullptr);
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      TextLine* l = LineOf(n);
      // An offset equal to the line's length stays at that line's end. With lines of 5 and 4
      // characters, offset 5 is the end of the first and offset 6 is offset 1 of the second. The
      // last line takes whatever is left.
      if (offset <= l->length || !SListNext(n)) {
        story->caret.para = p;
        story->caret.line = l;
        story->caret.offset = static_cast<uint16_t>(offset);
        // The caret fields were set by hand; the refresh brings caret.pointer, which CaretIndex
        // and some tests read, into line with them.
        TextCaretRefresh(story);
        // The selection collapses onto the caret, so no edit sees a range left from before, which
        // could name lines that are gone.
        story->sel_start = story->sel_end = story->sel_anchor = TextPosition{p, l, story->caret.offset};
        return;
      }
      offset -= l->length;
    }
  }

  // The caret steps over the character just stored.
  void StepRight() {
    // At the end of the line the caret stays put instead of running past the text.
    if (story->caret.offset < story->caret.line->length) {
      ++story->caret.offset;
      TextCaretRefresh(story);
    }
  }

  // The character index of the caret in its paragraph.
  int32_t CaretIndex() {
    // Counts from the paragraph's first line up to caret.pointer, so the caret must have been
    // refreshed since its line or offset last changed.
    return ParaCharIndex(story->caret.pointer, story->caret.line, FirstLine(story->caret.para), story);
  }

  // Stops at the first refused character and returns its error; those typed before it stay in the
  // story. Without the step after each one, "XY" would come out as "YX".
  int32_t Type(const std::string& text) {
    for (char c : text) {
      if (int32_t err = TextInsertCharAt(static_cast<uint8_t>(c), story, frame)) return err;
      StepRight();
    }
    return 0;
  }

  Object* frame = nullptr;
  // Found through the frame. Tests that need a fresh story free and initialise it in place, so
  // this pointer stays the same.
  TextStory* story = nullptr;
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST_F(TextEditTest, TypingIntoAFullFirstBlockMovesItsLastLinesOn) {
  // Ten paragraphs of 100 bytes fill block 0.
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) texts.push_back(Repeat(static_cast<char>('a' + i), 100));
  Build(Paras(texts));
  // The test means something only if block 0 is full to the last byte, so that one more character
  // has no room.
  ASSERT_EQ(story->block_end[0] - story->block_start[0], 1000);

  struct Case {
    int32_t para, offset;
    int32_t caret_block;
  } cases[] = {{9, 3, 1}, {0, 0, 0}, {4, 50, 0}};
  // The cases run on the same story, so order matters. The first meets a full block 0, and the
  // last line goes on to block 1 with the caret in it. That frees room in block 0, and the other
  // two insertions stay there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.para);
    SetCaret(c.para, c.offset);
    // Taken afresh for each case, since the text already holds the Z of the cases before.
    std::vector<std::string> want = Text();
    want[static_cast<size_t>(c.para)].insert(static_cast<size_t>(c.offset), "Z");
    ASSERT_EQ(TextInsertCharAt('Z', story, frame), 0);
    EXPECT_STORY_OK(story);
    EXPECT_EQ(Text(), want);
    // The caret stands in front of the character just stored, not behind it.
    EXPECT_EQ(*story->caret.pointer, 'Z');
    EXPECT_EQ(story->caret_block, c.caret_block);
    EXPECT_NE(story->block_start[1], nullptr);
    EXPECT_LE(story->block_end[0] - story->block_start[0], 1000);
  }
}

// The story's first line moves on to block 1 when it fills block 0 alone;
// an empty paragraph made in front of it then types into block 0.
TEST_F(TextEditTest, AnEmptyFirstLineInFrontOfAMovedLineTypesIntoBlockZero) {
  // The 1000 bytes of the first line fill block 0 and "b" lies in block 1, so a single added
  // character forces the whole first line out.
  Build({ParaSpec{{LineSpec{Repeat('a', 1000), 0}}}, ParaSpec{{LineSpec{"b", 1}}}});
  SetCaret(0, 0);
  ASSERT_EQ(TextInsertCharAt('Z', story, frame), 0);
  EXPECT_STORY_OK(story);
  ASSERT_EQ(story->block_end[0], story->block_start[0]);  // the line went on
  SetCaret(0, 0);
  // A split at offset 0 puts an empty paragraph in front of the text that moved to block 1.
  ASSERT_EQ(TextSplitParagraph(story, frame, 0, 0), 0);
  EXPECT_STORY_OK(story);
  for (const char c : std::string("xy")) {
    // Sets the caret by hand for each letter: x goes to offset 0 and y behind it at offset 1.
    SetCaret(0, c == 'x' ? 0 : 1);
    ASSERT_EQ(TextInsertCharAt(static_cast<uint8_t>(c), story, frame), 0);
    EXPECT_STORY_OK(story);
  }
  EXPECT_EQ(Text(), (std::vector<std::string>{"xy", "Z" + Repeat('a', 1000), "b"}));
  // Only "xy" lies in block 0; the line of 1001 bytes stays in its later block.
  EXPECT_EQ(story->block_end[0] - story->block_start[0], 2);
}

TEST_F(TextEditTest, TheBlockAfterTheLastFailsAndChangesNothing) {
  // Every one of the blocks is full: one line each (1200 here, the real
  // limit would take 130 MB).
  constexpr int32_t kTextBlockMax = 1200;
  // The limit is not kept in the story, so it would go on to hold for later tests if it were not
  // put back.
  TextSetBlockLimit(kTextBlockMax);
  // The destructor also runs when an ASSERT returns early from the test.
  struct Restore {
    ~Restore() { TextSetBlockLimit(0); }
  } restore;
  void** starts = reinterpret_cast<void**>(&story->block_start);
  void** ends = reinterpret_cast<void**>(&story->block_end);
  ASSERT_EQ(_ArrayResize(starts, kTextBlockMax), 0);
  ASSERT_EQ(_ArrayResize(ends, kTextBlockMax), 0);
  // A null start marks the end of the blocks in use, so the added entries must be null. Entry 0 is
  // left alone because the story already has its first block.
  for (int32_t i = 1; i < kTextBlockMax; ++i) story->block_start[i] = story->block_end[i] = nullptr;
  // The tables were resized by hand, so the capacity has to be set to match them.
  story->block_capacity = kTextBlockMax;
  std::vector<ParaSpec> paras;
  paras.push_back(ParaSpec{{LineSpec{Repeat('a', 1000), 0}}});
  // Block 0 holds 1000 bytes and each later block 2000, which leaves no free byte in the story.
  // The letters change from block to block, so text moved to the wrong place would show.
  for (int32_t b = 1; b < kTextBlockMax; ++b)
    paras.push_back(ParaSpec{{LineSpec{Repeat(static_cast<char>('a' + b % 26), 2000), b}}});
  Build(paras);
  const std::vector<std::string> before = Text();
  // The last, the first and a middle block are tried: a line pushed out of any of them finds no
  // room further on either.
  for (int32_t para : {kTextBlockMax - 1, 0, 600}) {
    SCOPED_TRACE(para);
    SetCaret(para, 7);
    EXPECT_EQ(TextInsertCharAt('Z', story, frame), -1);
    EXPECT_STORY_OK(story);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, about 2.4 million
    // characters each.
    EXPECT_TRUE(Text() == before);
  }
}

TEST_F(TextEditTest, DeletingUntilTheNextBlockFitsFreesItAndShiftsTheTables) {
  std::vector<ParaSpec> paras;
  // Block 0 is full with 1000 bytes, block 1 holds 60 and block 2 holds 1900. Block 1 can be taken
  // back as soon as 60 bytes are free in block 0.
  for (int i = 0; i < 10; ++i)
    paras.push_back(ParaSpec{{LineSpec{Repeat(static_cast<char>('a' + i), 100), 0}}});
  paras.push_back(ParaSpec{{LineSpec{Repeat('x', 60), 1}}});
  paras.push_back(ParaSpec{{LineSpec{Repeat('y', 1900), 2}}});
  Build(paras);
  // Kept to show that the tables shift: after block 1 is freed, entry 1 must hold this same
  // pointer.
  uint8_t* third = story->block_start[2];
  SetCaret(0, 0);
  // After 59 deletions block 0 holds 941 bytes, one too many to take the 60. The next deletion
  // brings it to 940, and 940 + 60 is exactly 1000.
  for (int i = 0; i < 59; ++i) ASSERT_EQ(TextDeleteChar(story), 0);
  EXPECT_STORY_OK(story);
  EXPECT_NE(story->block_start[1], third) << "60 bytes do not fit into 59";
  ASSERT_EQ(TextDeleteChar(story), 0);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(story->block_start[1], third);
  EXPECT_EQ(story->block_start[2], nullptr);
  EXPECT_EQ(story->block_end[2], nullptr);
  EXPECT_EQ(Text()[10], Repeat('x', 60));
  // The line of x now ends where the text of block 0 ends, so it was added behind the lines
  // already there.
  EXPECT_EQ(FirstLine(Para(10))->start + 60, story->block_end[0]);
}

TEST_F(TextEditTest, PendingFormatSplitsThePlainRun) {
  Build(Paras({"hello world"}));
  Paragraph* p = Para(0);
  const int plain = FirstRun(p)->style1;
  story->style1 = static_cast<uint8_t>(plain | 1);
  // Marks style1 as chosen for the next typing, so that it wins over the plain run the caret
  // stands in. Typing uses the mark up, as the check for 0 below shows.
  story->typing_pending = 1;
  SetCaret(0, 5);
  ASSERT_EQ(Type("XY"), 0);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(Text()[0], "helloXY world");
  // "hello" is 0 to 4, "XY" is 5 and 6, and " world" begins at 7, so one plain run has become
  // three.
  const std::vector<std::pair<uint32_t, int>> want = {{0, plain}, {5, plain | 1}, {7, plain}};
  EXPECT_EQ(Runs(p), want);
  EXPECT_EQ(story->typing_pending, 0u);
  // Back to plain at the end of the bold text: the runs join again.
  story->style1 = static_cast<uint8_t>(plain);
  ASSERT_EQ(Type("Z"), 0);
  // Z lands at index 7, where the plain run already begins. It joins that run, so the starts stay
  // as they were and no fourth run appears.
  const std::vector<std::pair<uint32_t, int>> joined = {{0, plain}, {5, plain | 1}, {7, plain}};
  EXPECT_EQ(Runs(p), joined);
  EXPECT_EQ(Text()[0], "helloXYZ world");
}

TEST_F(TextEditTest, RefusedCharactersChangeNothing) {
  Build(Paras({"abc"}));
  SetCaret(0, 1);
  for (int c : {0, 7, 8, 10, 13, 27, 31, 128, 0x80 + 3, 150, 159}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(TextInsertCharAt(static_cast<uint8_t>(c), story, frame), -1);
  }
  // 1 to 6 and 9 are accepted although they lie below the space, so a simple lower limit would not
  // describe the rule.
  for (int c : {1, 2, 3, 4, 5, 6, 9, 32, 127, 160, 255})
    EXPECT_TRUE(TextCharAllowed(static_cast<uint8_t>(c))) << c;
  EXPECT_EQ(Text()[0], "abc");
  EXPECT_STORY_OK(story);
}

TEST_F(TextEditTest, ParagraphEdits) {
  struct Case {
    const char* name;
    std::vector<std::string> paras;
    int32_t para, offset;
    int op;  // 0 Enter, 1 Delete, 2 Backspace, 3 overtype 'X', 4 type 'X'
    // Goes into document->overtype. Ops 3 and 4 make the same call, so this flag alone tells them
    // apart.
    bool overtype;
    // -1 is expected where there is nothing to remove: Delete at the story's end and Backspace at
    // its start.
    int32_t result;
    std::vector<std::string> want;
    // Where the caret must end: in front of a typed character, at the seam after a join (3 for
    // "abc" and "def"), and with the text behind the break after Enter. Enter at the start of
    // "def" therefore leaves it in paragraph 2, behind the new empty one.
    int32_t caret_para, caret_index;
  } cases[] = {
      {"enter at a paragraph's start", {"abc", "def"}, 1, 0, 0, false, 0, {"abc", "", "def"}, 2, 0},
      {"enter inside", {"abcdef"}, 0, 2, 0, false, 0, {"ab", "cdef"}, 1, 0},
      {"enter at the end", {"abc"}, 0, 3, 0, false, 0, {"abc", ""}, 1, 0},
      {"delete at a paragraph's end joins", {"abc", "def"}, 0, 3, 1, false, 0, {"abcdef"}, 0, 3},
      {"delete on an empty paragraph removes it",
       {"abc", "", "def"},
       1,
       0,
       1,
       false,
       0,
       {"abc", "def"},
       1,
       0},
      {"delete inside", {"abc"}, 0, 1, 1, false, 0, {"ac"}, 0, 1},
      {"delete at the story's end", {"abc", "de"}, 1, 2, 1, false, -1, {"abc", "de"}, 1, 2},
      {"backspace at the story's start", {"abc"}, 0, 0, 2, false, -1, {"abc"}, 0, 0},
      {"backspace at a paragraph's start joins", {"abc", "def"}, 1, 0, 2, false, 0, {"abcdef"}, 0, 3},
      {"backspace inside", {"abc"}, 0, 2, 2, false, 0, {"ac"}, 0, 1},
      {"overtype replaces inside", {"abcdef"}, 0, 2, 3, true, 0, {"abXdef"}, 0, 2},
      {"overtype inserts at the end", {"abc"}, 0, 3, 3, true, 0, {"abcX"}, 0, 3},
      {"typing inserts", {"abc"}, 0, 1, 4, false, 0, {"aXbc"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty story, so one that fails does not spoil the next.
    StoryFree(story);
    ASSERT_EQ(StoryInit(story, frame), 0);
    Build(Paras(c.paras));
    story->document->overtype = c.overtype;
    SetCaret(c.para, c.offset);
    int32_t result = 0;
    switch (c.op) {
      case 0:
        result = TextSplitParagraph(story, frame, 0, 0);
        break;
      case 1:
        result = TextDeleteChar(story);
        break;
      case 2:
        result = TextBackspace(story);
        break;
      default:
        result = TextInsertCharAt('X', story, frame);
        break;
    }
    story->document->overtype = 0;
    EXPECT_EQ(result, c.result);
    EXPECT_STORY_OK(story);
    EXPECT_EQ(Text(), c.want);
    EXPECT_EQ(story->caret.para, Para(c.caret_para));
    EXPECT_EQ(CaretIndex(), c.caret_index);
  }
}

TEST_F(TextEditTest, SplitAndJoinCarryRunsAndTheBreak) {
  Build(Paras({"aaBBcc"}));
  Paragraph* p = Para(0);
  // Adds two runs by hand to make three: "aa" plain from 0, "BB" bold from 2 and "cc" plain from
  // 4. The format is copied first, since copying after style1 is set would overwrite the bold.
  TextRun* bold = TextRunNew();
  RunCopyFormat(FirstRun(p), bold, story);
  bold->start = 2;
  bold->style1 = 1;
  // Adding in front of the tail appends to the list; runs must stand in order of their starts.
  SListAddBefore(bold, &p->runs.tail);
  TextRun* plain = TextRunNew();
  RunCopyFormat(FirstRun(p), plain, story);
  plain->start = 4;
  SListAddBefore(plain, &p->runs.tail);
  // The break belongs to the paragraph's end, so a split must hand it to the second half.
  p->break_after = 1;
  const int base = FirstRun(p)->style1;

  // Offset 3 lies inside "BB", so both halves need a bold run. In the second half the starts count
  // from the split: the bold begins at 0 and the plain run moves from 4 to 1.
  SetCaret(0, 3);
  ASSERT_EQ(TextSplitParagraph(story, frame, 0, 0), 0);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(Text(), (std::vector<std::string>{"aaB", "Bcc"}));
  EXPECT_EQ(Runs(Para(0)), (std::vector<std::pair<uint32_t, int>>{{0, base}, {2, 1}}));
  EXPECT_EQ(Runs(Para(1)), (std::vector<std::pair<uint32_t, int>>{{0, 1}, {1, base}}));
  EXPECT_EQ(Para(0)->break_after, 0);
  EXPECT_EQ(Para(1)->break_after, 1);

  // Joining them again gives the one paragraph back, runs merged.
  TextJoinParagraphs(Para(0), Para(1), story);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(Text(), std::vector<std::string>{"aaBBcc"});
  // The second half's starts go up by the 3 characters in front, to 3 and 4. The bold run at 3
  // equals the one at 2 and merges into it.
  EXPECT_EQ(Runs(Para(0)), (std::vector<std::pair<uint32_t, int>>{{0, base}, {2, 1}, {4, base}}));
  EXPECT_EQ(Para(0)->break_after, 1);
}

// File-level because the registered callback is a plain function that is handed no test object.
std::vector<int32_t> g_just;
// Records a value only when a state is being set; with set at 0 nothing is stored. The pointer is
// read as a state record for this one message, since other messages may carry something else.
int32_t JustMsg(void*, int32_t message, void* pointer, intptr_t set) {
  if (message == KROMsgEventState && set)
    g_just.push_back(*static_cast<KROEventStateRecord*>(pointer)->value);
  return 0;
}

TEST_F(TextEditTest, JustificationOfTheCaretParagraphOrTheSelection) {
  constexpr uint32_t kJust = KROFourCC("Just");
  ASSERT_EQ(
      KRORegister(KRORegEvent, TagData{kJust}, KRORegMsgFunc, reinterpret_cast<TagData>(&JustMsg), TagEnd),
      0);
  g_just.clear();
  Build(Paras({"one", "two", "three", "four"}));
  SetCaret(1, 1);
  // SetCaret left the selection empty, so the caret's paragraph alone changes.
  TextSetJustification(story, frame, 2, 0);
  EXPECT_EQ(Para(1)->justification, 2);
  EXPECT_EQ(Para(0)->justification, 0);
  // A selection ending at the start of a paragraph leaves that one out.
  story->sel_start = TextPosition{Para(0), FirstLine(Para(0)), 1};
  // Runs from inside paragraph 0 to offset 0 of paragraph 2. Paragraph 0 counts as a whole
  // although it is only partly covered.
  story->sel_end = TextPosition{Para(2), FirstLine(Para(2)), 0};
  TextSetJustification(story, frame, 3, 1);
  EXPECT_EQ(Para(0)->justification, 3);
  EXPECT_EQ(Para(1)->justification, 3);
  EXPECT_EQ(Para(2)->justification, 0);
  EXPECT_EQ(Para(3)->justification, 0);
  EXPECT_STORY_OK(story);
  // Each call publishes once: the second one changes two paragraphs but adds a single 8.
  EXPECT_EQ(g_just, (std::vector<int32_t>{2, 8})) << "right and full are published as states 2 and 8";
  // The callback is taken out again so that it does not record the events of later tests.
  KROUnregister(KRORegEvent, TagData{kJust}, TagEnd);
}

std::vector<int32_t> g_styl;
int32_t StylMsg(void*, int32_t message, void* pointer, intptr_t set) {
  if (message == KROMsgEventState && set)
    g_styl.push_back(*static_cast<KROEventStateRecord*>(pointer)->value);
  return 0;
}

// Enter publishes the typing style, keeps the caret's bottom on its line and,
// at the end of a paragraph with redraw mode 2, gives the new paragraph the
// style that follows the paragraph's style.
TEST_F(TextEditTest, EnterPublishesTheStyleAndAppliesTheNextStyle) {
  constexpr uint32_t kStyl = KROFourCC("Styl");
  ASSERT_EQ(
      KRORegister(KRORegEvent, TagData{kStyl}, KRORegMsgFunc, reinterpret_cast<TagData>(&StylMsg), TagEnd),
      0);
  auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  ASSERT_NE(normal, nullptr);
  // A second style is needed whose follower is a different one; a copy of the first gives it valid
  // values in the fields not set here.
  StyleEntry* heading = StyleCopy(normal);
  ASSERT_NE(heading, nullptr);
  heading->number = 7;
  std::strcpy(heading->name, "Heading");
  heading->following = normal->number;
  // This byte is the style's justification, as the check against normal->para_bytes[0] below
  // shows.
  heading->para_bytes[0] = 1;
  SListAddBefore(heading, &record->styles.tail);

  struct Case {
    int32_t offset, redraw;
    bool next_style;
  } cases[] = {{5, 2, true}, {5, 0, false}, {2, 2, false}};
  // "Title" has five characters, so offset 5 is its end. The following style needs both that and
  // redraw mode 2; each of the other two cases lacks one of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " redraw " << c.redraw);
    StoryFree(story);
    ASSERT_EQ(StoryInit(story, frame), 0);
    Build(Paras({"Title"}));
    Para(0)->style = 7;
    Para(0)->justification = 1;
    FirstLine(Para(0))->height = 14;
    SetCaret(0, c.offset);
    // A made-up position, so that the move down by exactly one line height can be checked.
    story->caret_bottom = 20;
    story->style1 = 3;  // bold and italic
    // The published value carries this as bit 8, next to the 3 from style1: 3 | 8 is 11.
    story->style2 = 1;  // superscript
    g_styl.clear();
    ASSERT_EQ(TextSplitParagraph(story, frame, c.redraw, 0), 0);
    EXPECT_STORY_OK(story);
    EXPECT_EQ(story->caret.para, Para(1));
    // The new line is measured from its fonts by the layout.
    EXPECT_EQ(story->caret_bottom, 20 + FirstLine(Para(1))->height) << "the caret is one line lower";
    ASSERT_FALSE(g_styl.empty());
    EXPECT_EQ(g_styl.back(), 3 | 8) << "the held typing style is published last";
    EXPECT_EQ(Para(1)->style, c.next_style ? normal->number : 7);
    EXPECT_EQ(Para(1)->justification, c.next_style ? normal->para_bytes[0] : 1);
    EXPECT_EQ(Para(0)->style, 7);
  }
  KROUnregister(KRORegEvent, TagData{kStyl}, TagEnd);
}

std::vector<std::pair<uint32_t, int32_t>> g_published;
// Keeps the event's id with the value, so one callback serves several events and their order can
// be checked too.
int32_t RecordState(void* self, int32_t message, void* pointer, intptr_t set) {
  if (message == KROMsgEventState && set) {
    auto* r = static_cast<KROEventStateRecord*>(pointer);
    g_published.push_back({r->event->id, *r->value});
  }
  (void)self;
  return 0;
}

// A new caret paragraph publishes only what differs from the old one,
// everything when forced or when there was none; the typing format follows
// the run at the caret.
TEST_F(TextEditTest, CaretParagraphAndFormatArePublished) {
  constexpr uint32_t kJust = KROFourCC("Just"), kLSpc = KROFourCC("LSpc"), kStyl = KROFourCC("Styl");
  for (uint32_t id : {kJust, kLSpc, kStyl})
    ASSERT_EQ(
        KRORegister(KRORegEvent, TagData{id}, KRORegMsgFunc, reinterpret_cast<TagData>(&RecordState), TagEnd),
        0);
  Build(Paras({"one", "two", "three"}));
  // Paragraphs 1 and 2 share their format, so moving between them gives nothing to publish, while
  // paragraph 0 differs in both values.
  Para(1)->justification = Para(2)->justification = 2;
  Para(1)->spacing = Para(2)->spacing = 16;
  SetCaret(0, 0);
  using Published = std::vector<std::pair<uint32_t, int32_t>>;
  struct Case {
    int32_t para, force;
    bool none_before;
    Published expected;
  } cases[] = {
      {1, 0, false, {{kJust, 2}, {kLSpc, 2}}},
      {2, 0, false, {}},
      {2, 1, false, {{kJust, 2}, {kLSpc, 2}}},
      {0, 0, true, {{kJust, 1}, {kLSpc, 1}}},
  };
  // Each case starts from the paragraph the one before left the caret in: 0 to 1, 1 to 2, 2 again
  // with force, and then 0 with no old paragraph to compare with.
  for (const Case& c : cases) {
    if (c.none_before) story->caret.para = nullptr;
    g_published.clear();
    TextCaretChanged(Para(c.para), c.force, story, frame);
    EXPECT_EQ(story->caret.para, Para(c.para));
    EXPECT_EQ(g_published, c.expected) << c.para << " force " << c.force;
  }

  TextRun* run = FirstRun(Para(0));
  run->style1 = 1;
  run->text_colour = 3;
  SetCaret(0, 2);
  // Must differ from the run's style 1, or there would be no change to publish.
  story->style1 = 0;
  story->pending_marker_kind = 1;
  g_published.clear();
  TextSyncCaretFormat(story, frame);
  EXPECT_EQ(story->style1, 1);
  EXPECT_EQ(story->text_colour, 3);
  EXPECT_EQ(story->font_id, run->font);
  EXPECT_EQ(story->pending_marker_kind, 0);
  EXPECT_EQ(g_published, (Published{{kStyl, 1}}));
  for (uint32_t id : {kJust, kLSpc, kStyl}) KROUnregister(KRORegEvent, TagData{id}, TagEnd);
}

// Inserting the time as text drops the pending undo step first.
TEST_F(TextEditTest, FieldTextDropsTheUndoStep) {
  Build(Paras({"at "}));
  SetCaret(0, 3);
  // Sets up an empty list first, so that a paragraph can be added in front of its tail.
  SListNew(&record->undo_scrap.paras);
  Paragraph* held = ParaNew(story, frame, 0);
  ASSERT_NE(held, nullptr);
  SListAddBefore(held, &record->undo_scrap.paras.tail);
  // 2 is the state TextEraseUndoStep sets for a recorded deletion. With typed characters and a
  // held paragraph as well, each part of the step has something to clear.
  record->undo_state = 2;
  record->typed_count = 4;
  ASSERT_EQ(FieldInsertTime(nullptr, story, frame, kFieldInsert), 0);
  EXPECT_STORY_OK(story);
  EXPECT_EQ(record->undo_state, 0);
  EXPECT_EQ(record->typed_count, 0);
  EXPECT_EQ(SListFirst(&record->undo_scrap.paras), nullptr);
  char time[kFieldTextMax];
  FieldFormatTime(time, story);
  // Compares lengths and not digits, since the clock may move on between the insertion and this
  // second formatting. The 3 is "at ".
  EXPECT_EQ(Text()[0].size(), 3 + std::strlen(time));
}

// The typing font becomes the measuring handle's font, and the font cache
// no longer holds.
TEST_F(TextEditTest, TypingFontGoesIntoTheMeasuringHandle) {
  Build(Paras({"x"}));
  GFontSpec spec{};
  std::strcpy(spec.face, "Arial");
  spec.size = 18000;
  spec.scale = 100 << 16;
  // typing_spec is filled byte by byte, so the build must fail if the spec no longer fits into it.
  static_assert(sizeof spec <= sizeof story->typing_spec);
  std::memcpy(story->typing_spec, &spec, sizeof spec);
  GInfo g{};
  g.world = world;
  g.document = record;
  g.host = &record->host;
  story->measure_handle = &g;
  // Set so that the check below can see it being cleared.
  story->font_cache.valid = 1;
  GFont* font = TextTypingFont(story, frame);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(g.font, font);
  EXPECT_EQ(story->font_cache.valid, 0);
  // The handle is a local of this test, so the story must not keep its address.
  story->measure_handle = nullptr;
}

// A random mix of edits against a plain model: one string and one style
// byte per character for each paragraph.
TEST_F(TextEditTest, RandomEditsMatchAPlainModel) {
  // text and style always have the same length; each edit below changes both.
  struct ModelPara {
    std::string text;
    std::vector<int> style;
  };
  std::vector<ParaSpec> specs;
  std::vector<ModelPara> model;
  int32_t block = 0, used = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string text = Repeat(static_cast<char>('a' + i % 26), 80);
    // Starts a new block when 80 more bytes would not fit. Block 0 takes 12 paragraphs (960 bytes,
    // as 1040 would be over 1000), block 1 takes 25 and the last 3 go to block 2.
    if (used + 80 > BlockCapacity(block)) {
      ++block;
      used = 0;
    }
    used += 80;
    specs.push_back(ParaSpec{{LineSpec{text, block}}});
  }
  Build(specs);
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
    ModelPara m{ParaText(ParaOf(n)), {}};
    m.style.assign(m.text.size(), FirstRun(ParaOf(n))->style1);
    model.push_back(m);
  }
  // The fixed seed makes a failure repeat at the same step.
  std::mt19937 rng(29);
  // A plain remainder gives the same numbers with each standard library, which the library's
  // distributions do not promise.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  int32_t cpara = 0, cindex = 0;
  const int base = story->style1;
  for (int step = 0; step < 10000; ++step) {
    SCOPED_TRACE(step);
    // About one step in six jumps somewhere else; the others go on where the last edit left off.
    // The + 1 lets the caret also stand at the paragraph's end.
    if (pick(6) == 0) {
      cpara = pick(static_cast<int>(model.size()));
      cindex = pick(static_cast<int>(model[static_cast<size_t>(cpara)].text.size()) + 1);
    }
    SetCaret(cpara, cindex);
    // A reference into the vector: it must not be used once a paragraph has been inserted into or
    // erased from the model.
    ModelPara& m = model[static_cast<size_t>(cpara)];
    const int op = pick(10);
    if (op < 5) {
      if (pick(5) == 0) {
        story->style1 = static_cast<uint8_t>(base | pick(2));
        story->typing_pending = 1;
      }
      const char c = static_cast<char>('A' + pick(26));
      ASSERT_EQ(TextInsertCharAt(static_cast<uint8_t>(c), story, frame), 0);
      StepRight();
      m.text.insert(static_cast<size_t>(cindex), 1, c);
      // Read after the insertion, when style1 is the format the character was typed in. The run
      // check further down then holds the story to it.
      m.style.insert(m.style.begin() + cindex, story->style1);
      ++cindex;
    } else if (op < 7) {
      const bool at_end = cindex == static_cast<int32_t>(m.text.size());
      const bool last = cpara + 1 == static_cast<int32_t>(model.size());
      ASSERT_EQ(TextDeleteChar(story), at_end && last ? -1 : 0);
      if (!at_end) {
        m.text.erase(static_cast<size_t>(cindex), 1);
        m.style.erase(m.style.begin() + cindex);
      } else if (!last) {
        ModelPara next = model[static_cast<size_t>(cpara) + 1];
        m.text += next.text;
        m.style.insert(m.style.end(), next.style.begin(), next.style.end());
        model.erase(model.begin() + cpara + 1);
      }
    } else if (op < 9) {
      const bool first = cindex == 0 && cpara == 0;
      ASSERT_EQ(TextBackspace(story), first ? -1 : 0);
      if (cindex > 0) {
        --cindex;
        m.text.erase(static_cast<size_t>(cindex), 1);
        m.style.erase(m.style.begin() + cindex);
      } else if (!first) {
        ModelPara& prev = model[static_cast<size_t>(cpara) - 1];
        // Taken before the text is appended, since the old length is the seam where the caret
        // ends.
        cindex = static_cast<int32_t>(prev.text.size());
        prev.text += m.text;
        prev.style.insert(prev.style.end(), m.style.begin(), m.style.end());
        model.erase(model.begin() + cpara);
        --cpara;
      }
    } else {
      ASSERT_EQ(TextSplitParagraph(story, frame, 0, 0), 0);
      // The tail is copied before m is cut, and m is cut before the insert, which may move the
      // vector's elements.
      ModelPara tail{m.text.substr(static_cast<size_t>(cindex)),
                     std::vector<int>(m.style.begin() + cindex, m.style.end())};
      m.text.resize(static_cast<size_t>(cindex));
      m.style.resize(static_cast<size_t>(cindex));
      model.insert(model.begin() + cpara + 1, tail);
      ++cpara;
      cindex = 0;
    }
    const std::string broken = StoryCheck(story);
    ASSERT_EQ(broken, "");
    ASSERT_EQ(story->caret.para, Para(cpara));
    ASSERT_EQ(CaretIndex(), cindex);
    // Comparing all text and runs walks the whole story, so it is done on every 97th step and on
    // the last.
    if (step % 97 == 0 || step == 9999) {
      ASSERT_EQ(static_cast<int32_t>(model.size()), SListLength(&story->paras));
      int32_t i = 0;
      for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n), ++i) {
        Paragraph* p = ParaOf(n);
        const ModelPara& want = model[static_cast<size_t>(i)];
        ASSERT_EQ(ParaText(p), want.text) << "paragraph " << i;
        std::vector<int> style;
        // Looks the style up character by character, so the comparison does not depend on how the
        // runs are divided.
        for (uint32_t k = 0; k < want.text.size(); ++k) style.push_back(ParaFindRun(p, k)->style1);
        ASSERT_EQ(style, want.style) << "paragraph " << i;
        // Begins at the second run: the first starts at 0 even in an empty paragraph. In a
        // paragraph of 5 characters a later run may start at 4 at most.
        for (SListNode* r = SListNext(SListFirst(&p->runs)); r; r = SListNext(r))
          ASSERT_LT(RunOf(r)->start, want.text.size()) << "a run covering nothing";
      }
    }
  }
  // The text spread over several blocks all along.
  EXPECT_NE(story->block_start[2], nullptr);
}

}  // namespace
}  // namespace scrivane::testing
