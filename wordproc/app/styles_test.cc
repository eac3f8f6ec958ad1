/*
 * Exercises the style lists on a document record, then the style box on a story built from plain
 * paragraphs. The first tests cover creating "Normal", copying entries and running out of memory.
 * The second fixture gives each paragraph the "Normal" style, and its tests read the rows back as
 * pairs of text and current flag, or apply a style and look at the runs. The order of setup
 * matters: the world comes first, then "Normal", then the story and its caret, since each step
 * uses the one before. The last test replaces the text engine's drawing services to count layouts.
 */
#include "wordproc/app/styles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/testing/world_fixture.h"
#include "wordproc/objects/colours.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane::testing {
namespace {

using StylesTest = WorldTest;

StyleEntry* First(SList* list) { return reinterpret_cast<StyleEntry*>(SListFirst(list)); }

TEST_F(StylesTest, NormalComesFromTheDocumentDefaultsOnceTheWorldExists) {
  EXPECT_TRUE(SListIsEmpty(&record->styles)) << "no world yet: an empty list";
  record->default_tabs[0] = {1, 36000};
  record->default_tabs[1] = {2, 72000};
  record->default_tabs[3] = {1, 99000};  // after the end marker: not taken
  record->default_para_bytes[0] = 3;
  MakeWorld(Setup());
  // Taken before "Normal" is made, so the later comparison shows only what StyleListInit itself
  // leaves behind.
  const int32_t in_use = record->default_font->use_count;  // the stories' text holds uses too
  ASSERT_EQ(StyleListInit(record), 0);
  ASSERT_EQ(SListLength(&record->styles), 1);
  StyleEntry* normal = First(&record->styles);
  EXPECT_EQ(normal->number, 1);
  EXPECT_STREQ(normal->name, "Normal");
  EXPECT_STREQ(normal->face, "Arial") << "the default font's real face";
  EXPECT_EQ(normal->size, 12);
  EXPECT_EQ(normal->scales[0], 100);
  EXPECT_EQ(normal->based_on, 1);
  EXPECT_EQ(normal->following, 1);
  EXPECT_EQ(normal->kind, kStyleAny);
  EXPECT_EQ(normal->para_bytes[0], 3);
  EXPECT_EQ(SListLength(&normal->tabs), 2);
  EXPECT_EQ(
      ColourListValue(DocColourList(record->world, kColourListPlain), normal->char_bytes[kStyleTextColour]),
      0x000000);
  EXPECT_EQ(
      ColourListValue(DocColourList(record->world, kColourListNone), normal->char_bytes[kStyleBackColour]),
      kColourNone);
  EXPECT_EQ(record->default_font->use_count, in_use) << "the font opened for it is closed again";
  ASSERT_EQ(StyleListInit(record), 0);
  EXPECT_EQ(SListLength(&record->styles), 1) << "a list with entries is kept";
}

TEST_F(StylesTest, WithoutTheDefaultFontNormalKeepsItsOwnFace) {
  MakeWorld(Setup());
  // Without a default font the opening fails, and the values set beforehand have to survive.
  record->host.default_font = 0;
  ASSERT_EQ(StyleListInit(record), 0);
  EXPECT_STREQ(First(&record->styles)->face, kStyleDefaultFace);
  EXPECT_EQ(First(&record->styles)->size, kStyleDefaultSize);
}

TEST_F(StylesTest, AFailedCopyLeavesTheTargetEmpty) {
  MakeWorld(Setup());
  ASSERT_EQ(StyleListInit(record), 0);
  StyleEntry* second = StyleCopy(First(&record->styles));
  ASSERT_NE(second, nullptr);
  second->number = 2;
  std::strcpy(second->name, "Heading");
  SListAddBefore(second, &record->styles.tail);
  EXPECT_EQ(SListLength(&second->tabs), 0);
  int failures = 0;
  // Makes the nth allocation fail, with n growing until the copy succeeds. Both entries are
  // without tab stops and take one block each, so the failure hits first the first copy and then
  // the second. This covers a target that is still empty and one that is partly filled.
  for (long n = 1;; ++n) {
    StyleEntry* stale = StyleCopy(First(&record->styles));  // the target starts non-empty
    ASSERT_NE(stale, nullptr);
    SListAddBefore(stale, &record->working_styles.tail);
    const long live = kro::MemLiveBlocks();
    kro::MemFailAt(n);
    const int32_t ok = StyleListCopy(&record->working_styles, &record->styles);
    // Switched off at once, so that the copy made at the top of the next round can succeed.
    kro::MemFailAt(0);
    if (ok) break;
    ++failures;
    EXPECT_TRUE(SListIsEmpty(&record->working_styles)) << n;
    // The count falls below the earlier one because the stale entry was freed and no partial copy
    // remains.
    EXPECT_LT(kro::MemLiveBlocks(), live) << n;
  }
  EXPECT_GT(failures, 0);
  ASSERT_EQ(SListLength(&record->working_styles), 2);
  // The last entry sits just before the tail marker; finding "Heading" there shows that the order
  // was kept.
  auto* copy = reinterpret_cast<StyleEntry*>(record->working_styles.tailpred);
  EXPECT_STREQ(copy->name, "Heading");
  EXPECT_NE(copy, second);
}

TEST_F(StylesTest, CopiesOwnTheirTabStops) {
  MakeWorld(Setup());
  // Set before StyleListInit, which is when the default tab stops are read.
  record->default_tabs[0] = {1, 36000};
  ASSERT_EQ(StyleListInit(record), 0);
  StyleEntry* copy = StyleCopy(First(&record->styles));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SListLength(&copy->tabs), 1);
  EXPECT_NE(SListFirst(&copy->tabs), SListFirst(&First(&record->styles)->tabs));
  // This copy was never linked into a list, so nothing else would free it.
  StyleFree(copy);
}

TEST_F(StylesTest, AStyleFaceFitsAFontDescription) {
  StyleEntry entry{};
  // Fills the whole field, so the copy must stop by its length limit and not by finding a NUL.
  std::memset(entry.face, 'x', sizeof entry.face);  // 60 bytes, no NUL
  entry.size = 11;
  entry.scales[0] = 100;
  GFontSpec spec;
  StyleFontSpec(&entry, &spec);
  EXPECT_EQ(std::string(spec.face), std::string(31, 'x'));
  EXPECT_EQ(spec.size, 11000);
  EXPECT_EQ(spec.scale, 100 << 16);
}

// A document with "Normal" and the body frame current, its story built from
// paragraphs of text, the caret at the start of the first.
class StyleBoxTest : public WorldTest {
 protected:
  void Build(const std::vector<std::string>& texts) {
    MakeWorld(Setup());
    // Must come before the story's paragraphs are styled below, as they take the first entry of
    // this list.
    ASSERT_EQ(StyleListInit(record), 0);
    frame = DocGetTextObject(record->world);
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    ASSERT_NE(story, nullptr);
    ASSERT_EQ(StoryBuild(story, frame, Paras(texts)), 0);
    // The body story keeps the frame's size before anything is laid out.
    story->width = FrameSlot(frame, kSlotWidth);
    story->height = FrameSlot(frame, kSlotHeight);
    story->current_frame = frame;
    CaretAt(FirstPara(story));
    // Every paragraph starts as "Normal".
    for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
      // Gives each paragraph the number and settings of "Normal", so that its row starts without a
      // plus.
      ParaApplyStyle(First(&record->styles), ParaOf(n), story, 0, nullptr);
    }
  }
  void CaretAt(Paragraph* p) {
    story->caret.para = p;
    story->caret.line = FirstLine(p);
    story->caret.pointer = FirstLine(p)->start;
    story->caret.offset = 0;
    // Equal ends mean no selection, so a style applied now goes to the caret's paragraph alone.
    story->sel_start = story->sel_end = {p, FirstLine(p), 0};
  }
  void Select(Paragraph* from, Paragraph* to) {
    // Leaves the caret where it was, so rows read for a uniform selection still describe the
    // caret's paragraph. The first argument must not come after the second in the story, since
    // targets are walked forward.
    story->sel_start = {from, FirstLine(from), 0};
    story->sel_end = {to, FirstLine(to), static_cast<uint16_t>(FirstLine(to)->length)};
  }
  // A run from `start` in the paragraph with the given font and style byte.
  TextRun* AddRun(Paragraph* p, uint32_t start, const char* face, uint8_t style1,
                  uint8_t marker = kMarkerNone) {
    // Colours and the second style byte come from the first run, so the new run differs from it
    // only in what the caller asks for.
    TextRun* base = FirstRun(p);
    TextRun* run = TextRunNew();
    run->start = start;
    run->style1 = style1;
    run->style2 = base->style2;
    run->text_colour = base->text_colour;
    run->back_colour = base->back_colour;
    run->marker_kind = marker;
    // Marked runs get a number of their own; both the kind and the number decide whether a run can
    // merge with the one before it.
    run->marker_number = marker ? 7 : 0;
    GFontSpec spec{};
    std::strcpy(spec.face, face);
    // Size 12000 and width 100 << 16 equal the 12 and 100 of "Normal", which leaves the face and
    // the style byte as the possible differences.
    spec.size = 12000;
    spec.scale = 100 << 16;
    GFont* font = DocFontAdd(&spec, 0, &record->host);
    run->font = static_cast<uint8_t>(DocFontNumber(font, &record->host));
    // Appended without sorting, so calls for one paragraph must come in rising order of start.
    SListAddBefore(run, &p->runs.tail);
    return run;
  }
  std::vector<std::pair<std::string, int>> Rows() {
    std::vector<std::pair<std::string, int>> rows;
    // StyleCount includes row 0, so the first pair is "No Style" and a style's position is its
    // index here.
    for (int32_t i = 0; i < StyleCount(record); ++i) {
      char text[kStyleRowBytes];
      const int32_t current = StyleDisplayName(i, text, record);
      rows.emplace_back(text, current);
    }
    return rows;
  }
  StyleEntry* AddStyle(int32_t number, const char* name, int32_t kind) {
    // The settings are those of "Normal"; only the number, name and kind set here tell the new
    // style apart.
    StyleEntry* s = StyleCopy(First(&record->styles));
    s->number = number;
    std::strcpy(s->name, name);
    s->kind = kind;
    SListAddBefore(s, &record->styles.tail);
    return s;
  }
  std::string FirstRunFace() {
    GFontMetrics m;
    GFontGetMetrics(StoryFontOf(story, FirstRun(FirstPara(story))->font), &m);
    return m.spec.face;
  }
  Object* frame = nullptr;
  TextStory* story = nullptr;
};

using RowList = std::vector<std::pair<std::string, int>>;

TEST_F(StyleBoxTest, ANewDocumentShowsNormalCurrentAndAChangedWordAddsAPlus) {
  Build({"Plain words here"});
  EXPECT_EQ(Rows(), (RowList{{"No Style", 0}, {"Normal", 1}}));
  // Offset 6 is the start of "words" and 11 the space after it, so one word is in another face and
  // the rest returns to the first.
  AddRun(FirstPara(story), 6, "Courier New", 0);
  AddRun(FirstPara(story), 11, FirstRunFace().c_str(), 0);
  EXPECT_EQ(Rows(), (RowList{{"No Style", 0}, {"Normal+", 1}}));
}

TEST_F(StyleBoxTest, RowsNameTheKindAndABadIndexGivesNothing) {
  Build({"one"});
  AddStyle(2, "Quote", kStyleCharacters);
  AddStyle(3, "Heading", kStyleParagraphs);
  EXPECT_EQ(Rows(), (RowList{{"No Style", 0}, {"Normal", 1}, {"Quote(f)", 0}, {"Heading(\xB6)", 0}}));
  char text[kStyleRowBytes] = "x";
  EXPECT_EQ(StyleDisplayName(9, text, record), 0);
  EXPECT_STREQ(text, "");
  // A paragraph with an unlisted number must not make the row for a bad index count as current.
  FirstPara(story)->style = 200;  // a number the list does not hold
  EXPECT_EQ(StyleDisplayName(-1, text, record), 0);
  // Without a current text frame no row is current.
  record->world->active = nullptr;
  EXPECT_EQ(Rows(), (RowList{{"No Style", 0}, {"Normal", 0}, {"Quote(f)", 0}, {"Heading(\xB6)", 0}}));
  // Returns 0 as a successful call does, so this shows only that the call copes with having no
  // story.
  EXPECT_EQ(StyleApplyByIndex(1, 0, record), 0);
}

TEST_F(StyleBoxTest, ASelectionOfTwoStylesMakesNoStyleCurrent) {
  Build({"first", "second"});
  StyleEntry* heading = AddStyle(2, "Heading", kStyleParagraphs);
  Paragraph* second = ParaOf(SListNext(&FirstPara(story)->node));
  // Gives the two selected paragraphs the numbers 1 and 2, which is what makes the selection
  // mixed.
  ParaApplyStyle(heading, second, story, 0, nullptr);
  Select(FirstPara(story), second);
  EXPECT_EQ(Rows(), (RowList{{"No Style", 1}, {"Normal", 0}, {"Heading(\xB6)", 0}}));
  // Applying one style to both makes them agree.
  EXPECT_EQ(StyleApplyByIndex(2, 0, record), 0);
  EXPECT_EQ(FirstPara(story)->style, 2);
  EXPECT_EQ(second->style, 2);
  EXPECT_EQ(Rows()[2].second, 1);
}

TEST_F(StyleBoxTest, ANewStyleTakesTheNextFreeNumber) {
  Build({"x"});
  // Names are checked against the working list, so it is filled first, as a copy of the document's
  // list.
  ASSERT_EQ(StyleListCopy(&record->working_styles, &record->styles), 1);
  StyleEntry* first = StyleUniqueName(record, First(&record->styles), 2);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "New Style #1");
  EXPECT_EQ(first->number, 2);
  EXPECT_EQ(first->based_on, 2);
  EXPECT_EQ(first->following, 2);
  EXPECT_EQ(first->third, 0);
  // The same number is asked for again. The search starts at 1 once more, finds "New Style #1"
  // taken and settles on 2, so the suffix need not follow the style's number.
  StyleEntry* next = StyleUniqueName(record, First(&record->styles), 2);
  ASSERT_NE(next, nullptr);
  EXPECT_STREQ(next->name, "New Style #2");
  EXPECT_EQ(SListLength(&record->working_styles), 3);
}

TEST_F(StyleBoxTest, NoStyleMergesRepeatedFormatAndKeepsMarkedRuns) {
  Build({"alpha beta gamma delta"});
  Paragraph* p = FirstPara(story);
  const uint8_t base_font = FirstRun(p)->font;
  // The offsets 6, 11 and 17 are the starts of "beta", "gamma" and "delta". This run has no
  // marker, like the first one, so it is merged away too.
  AddRun(p, 6, "Courier New", 1);
  AddRun(p, 11, "Courier New", 1);  // the same marker as the run before: goes
  AddRun(p, 17, "Courier New", 3, kMarkerBookmark);
  ASSERT_EQ(SListLength(&p->runs), 4);
  EXPECT_EQ(StyleApplyByIndex(0, 0, record), 0);
  // Of four runs, the two unmarked additions are gone and the marked one remains.
  ASSERT_EQ(SListLength(&p->runs), 2) << "the bookmark run stays separate";
  TextRun* marked = RunOf(SListNext(&FirstRun(p)->node));
  EXPECT_EQ(marked->marker_kind, kMarkerBookmark);
  EXPECT_EQ(marked->style1, FirstRun(p)->style1);
  // The marked run stays but takes the first run's font in place of its own.
  EXPECT_EQ(marked->font, base_font);
  // No plus: with the format evened out, the paragraph matches its style again.
  EXPECT_EQ(Rows()[1], (std::pair<std::string, int>{"Normal", 1}));
}

// Laying text out opens a measuring context: counted here, and refused, so
// that nothing else happens.
int g_measures = 0;
int32_t CountMeasure(GInfo** out, DocRecord*) {
  *out = nullptr;
  // Counts the attempt even though it is refused; the null output and the non-zero result tell the
  // caller there is no context.
  ++g_measures;
  return 1;
}
void NoEnd(GInfo**) {}

TEST_F(StyleBoxTest, ACharacterStyleAtTheCaretDoesNotLayOutAgain) {
  Build({"some words"});
  Paragraph* p = FirstPara(story);
  AddStyle(2, "Emphasis", kStyleCharacters);
  AddStyle(3, "Body", kStyleAny);
  // Starts from the services in use and replaces just the two that open and close a measuring
  // context.
  TextServices services = TextGetServices();
  services.begin_draw = &CountMeasure;
  services.end_draw = &NoEnd;
  TextSetServices(&services);
  g_measures = 0;
  EXPECT_EQ(StyleApplyByIndex(2, 0, record), 0);
  // Kept as the baseline, since the steps common to every application may ask for a context as
  // well. The later checks compare with it and do not assume zero.
  const int character_style = g_measures;
  g_measures = 0;
  EXPECT_EQ(StyleApplyByIndex(3, 0, record), 0);
  EXPECT_GT(g_measures, character_style) << "a paragraph style lays the paragraph out";
  EXPECT_EQ(p->style, 3);
  g_measures = 0;
  // The same paragraph style as before, so the mode alone accounts for the lower count.
  EXPECT_EQ(StyleApplyByIndex(3, kStyleModeFresh, record), 0);
  EXPECT_EQ(g_measures, character_style) << "applied afresh: no lay-out at the caret";
}

}  // namespace
}  // namespace scrivane::testing
