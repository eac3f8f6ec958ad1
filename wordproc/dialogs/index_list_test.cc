#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wordproc/app/markers.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/index_blocks.h"
#include "wordproc/dialogs/index_generate.h"
#include "wordproc/dialogs/list_blocks.h"
#include "wordproc/dialogs/list_generate.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_layout.h"

namespace scrivane::testing {
namespace {

using Lines = std::vector<std::string>;

// A document whose main text holds pages of paragraphs: each inner list is
// one page, ended by a page break.
class IndexListTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(MarkersInit(record));
    markers_ = true;
    UseRealViewService();
    frame = Body();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    story->current_frame = frame;
    world->active = frame;
  }

  void TearDown() override {
    if (markers_) MarkersFree(record);
    DialogsTest::TearDown();
  }

  void BuildPages(const std::vector<Lines>& pages) {
    Lines texts;
    std::vector<size_t> ends;
    for (const Lines& page : pages) {
      texts.insert(texts.end(), page.begin(), page.end());
      ends.push_back(texts.size() - 1);
    }
    ASSERT_EQ(StoryBuild(story, frame, Paras(texts)), 0);
    for (size_t i = 0; i + 1 < ends.size(); ++i) Para(static_cast<int32_t>(ends[i]))->break_after = 1;
    Plain(story);
    LayOutAll(story);
    Caret(0, 0);
    original_ = static_cast<int32_t>(texts.size());
    EXPECT_STORY_OK(story);
  }

  // The paragraph of text (exactly) on the given page, from 0.
  int32_t Find(const std::string& text, int32_t from = 0) {
    const Lines all = Texts();
    for (int32_t i = from; i < static_cast<int32_t>(all.size()); ++i)
      if (all[static_cast<size_t>(i)].find(text) != std::string::npos) return i;
    ADD_FAILURE() << "no paragraph holds " << text;
    return 0;
  }

  // Marks characters [from, to) of paragraph para (none: the caret at from)
  // as an index entry through the block.
  void MarkIndex(int32_t para, int32_t from, int32_t to, const std::string& main,
                 const std::string& first = "", const std::string& second = "", uint8_t include_all = 0,
                 uint8_t exclude = 0) {
    if (to > from)
      Select(para, from, para, to);
    else
      Caret(para, from);
    IndexEntryData* block = nullptr;
    ASSERT_EQ(IndexEntryDataGet(world, &block), 0);
    std::snprintf(block->main, sizeof block->main, "%s", main.c_str());
    std::snprintf(block->first, sizeof block->first, "%s", first.c_str());
    std::snprintf(block->second, sizeof block->second, "%s", second.c_str());
    block->include_all = include_all;
    block->exclude = exclude;
    EXPECT_EQ(IndexEntryDataSet(world, block), 0);
    EXPECT_EQ(IndexEntryDataApply(world, block), 0);
    EXPECT_EQ(IndexEntryDataFree(world, block), 0);
    EXPECT_STORY_OK(story);
  }
  // Marks the start of paragraph para as an entry of the list at a level.
  void MarkList(int32_t para, const std::string& text, int32_t level, const std::string& list = "") {
    Caret(para, 0);
    Select(para, 0, para, 1);  // with a selection: only the mark goes in
    ListEntryData* block = nullptr;
    ASSERT_EQ(ListEntryDataGet(world, &block), 0);
    if (!list.empty()) std::snprintf(block->list_name, sizeof block->list_name, "%s", list.c_str());
    std::snprintf(block->entry_text, sizeof block->entry_text, "%s", text.c_str());
    block->level = level;
    EXPECT_EQ(ListEntryDataApply(world, block), 0);
    EXPECT_EQ(ListEntryDataFree(world, block), 0);
    EXPECT_STORY_OK(story);
  }

  // Runs Create Index with the settings changed by set; the paragraphs it
  // added.
  Lines CreateIndex(const std::function<void(CreateIndexData*)>& set = {}) {
    CreateIndexData* block = nullptr;
    EXPECT_EQ(CreateIndexDataGet(world, &block), 0);
    if (!block) return {};
    if (set) set(block);
    EXPECT_EQ(CreateIndexDataApply(world, block), 0);
    EXPECT_EQ(CreateIndexDataFree(world, block), 0);
    EXPECT_STORY_OK(story);
    return Added();
  }
  // Without a title or letter headings: only the entry lines.
  Lines PlainIndex(bool ranges = true) {
    return CreateIndex([ranges](CreateIndexData* b) {
      b->title[0] = 0;
      b->letter_headings = 0;
      b->page_ranges = ranges ? 1 : 0;
    });
  }
  Lines CreateList(const std::function<void(CreateListData*)>& set = {}) {
    CreateListData* block = nullptr;
    EXPECT_EQ(CreateListDataGet(world, &block), 0);
    if (!block) return {};
    if (set) set(block);
    EXPECT_EQ(CreateListDataApply(world, block), 0);
    EXPECT_EQ(CreateListDataFree(world, block), 0);
    EXPECT_STORY_OK(story);
    return Texts();
  }
  // The paragraphs after the story's original ones, marks left out.
  Lines Added() {
    Lines all = Texts();
    Lines out(all.begin() + std::min<size_t>(all.size(), static_cast<size_t>(original_)), all.end());
    for (std::string& s : out) s.erase(std::remove(s.begin(), s.end(), '\x05'), s.end());
    return out;
  }
  int32_t CountMarks() {
    int32_t n = 0;
    StoryMarksVisit(story, [&](const StoryMark&) {
      ++n;
      return true;
    });
    return n;
  }
  StyleEntry* AddStyle(int32_t number, const char* name) {
    auto* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
    StyleEntry* style = StyleCopy(normal);
    EXPECT_NE(style, nullptr);
    style->number = number;
    std::snprintf(style->name, sizeof style->name, "%s", name);
    SListAddBefore(style, &record->styles.tail);
    return style;
  }

  int32_t original_ = 0;
  bool markers_ = false;
};

// --- index generation ---

TEST_F(IndexListTest, IndexWritesPagesWithRangesAndSubEntries) {
  // Pages 1 to 9, one paragraph each.
  std::vector<Lines> pages;
  for (int i = 1; i <= 9; ++i) pages.push_back({"page " + std::to_string(i) + " Fruit apple"});
  BuildPages(pages);
  for (int page : {3, 4, 5, 7}) MarkIndex(page - 1, 7, 12, "Fruit");
  MarkIndex(8, 13, 18, "Fruit", "apple");
  EXPECT_EQ(CreateIndex(), (Lines{"Index", "", "", "F", "", "Fruit, 3-5,7", "     apple, 9", ""}));
  // The index follows a page break at the story's end.
  EXPECT_EQ(Para(original_ - 1)->break_after, 1);
}

// Marks at the caret: each entry's pages, with and without ranges.
TEST_F(IndexListTest, PageNumbersOfANode) {
  struct Case {
    std::string entry;
    std::vector<int> pages;
    std::string ranges, plain;
  } cases[] = {
      {"a", {2, 3, 4}, "a, 2-4", "a, 2,3,4"},
      {"b", {2, 4}, "b, 2,4", "b, 2,4"},
      {"c", {5, 5, 5}, "c, 5", "c, 5"},  // three marks on one page
      {"d", {8, 1, 2, 4, 5, 6}, "d, 1-2,4-6,8", "d, 1,2,4,5,6,8"},
  };
  BuildPages(std::vector<Lines>(8, Lines{"text"}));
  for (const Case& c : cases)
    for (int page : c.pages) MarkIndex(page - 1, 0, 0, c.entry);
  Lines ranges, plain;
  for (const Case& c : cases) {
    ranges.push_back(c.ranges);
    plain.push_back(c.plain);
  }
  ranges.push_back("");
  plain.push_back("");
  EXPECT_EQ(PlainIndex(true), ranges);
  // A second run appends a second index: the first stays.
  Lines both = ranges;
  both.insert(both.end(), plain.begin(), plain.end());
  EXPECT_EQ(PlainIndex(false), both);
}

TEST_F(IndexListTest, IndexSortsByFoldedBytesAndHeadsLetterGroups) {
  BuildPages({{"text"}});
  for (const char* entry : {"zebra", "banana", "9",
                            "\xE9"
                            "clair",
                            "apple", "10", "Apple"})
    MarkIndex(0, 0, 0, entry);
  const Lines lines = CreateIndex([](CreateIndexData* b) { b->title[0] = 0; });
  // "apple" and "Apple" are one line; digits come first without a heading
  // and an accented letter last; each letter group has an empty line on
  // either side of its heading.
  ASSERT_GE(lines.size(), 2u);
  Lines expected = {"10, 1",
                    "9, 1",
                    "",
                    "A",
                    "",
                    "",
                    "",
                    "B",
                    "",
                    "banana, 1",
                    "",
                    "Z",
                    "",
                    "zebra, 1",
                    "\xE9"
                    "clair, 1",
                    ""};
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(lines[5] == "apple, 1" || lines[5] == "Apple, 1", true) << lines[5];
  expected[5] = lines[5];
  EXPECT_EQ(lines, expected);
}

TEST_F(IndexListTest, TidyingDeletesMarksWhoseTextChanged) {
  // "cat" now reads "cot"; "dog" was marked in "dogs" and still stands; the
  // selected "Apple" was marked as "apple" (equal ignoring case), but tidying
  // compares with case.
  BuildPages({{"cat sat", "dogs sat", "Apple pie"}});
  MarkIndex(0, 0, 3, "cat");
  MarkIndex(1, 0, 3, "dog");
  MarkIndex(2, 0, 5, "apple");
  EXPECT_EQ(CountMarks(), 3);
  FirstLine(Para(0))->start[2] = 'o';
  EXPECT_EQ(PlainIndex(), (Lines{"apple", "cat", "dog, 1", ""}));
  EXPECT_EQ(CountMarks(), 1);
  EXPECT_EQ(Texts()[0], "cot sat");
  EXPECT_EQ(Texts()[1],
            "\x05"
            "dogs sat");
}

TEST_F(IndexListTest, IncludeAllCountsEveryOccurrenceAndExcludeRemovesItsPage) {
  BuildPages({{"art here"}, {"a start and art"}, {"nothing"}, {"ART"}});
  MarkIndex(0, 0, 3, "art", "", "", 1);
  EXPECT_EQ(PlainIndex(), (Lines{"art, 1-2,4", ""}));
  // An excluded mark takes its page away after all pages were added, though
  // other occurrences stand there (the first index, on page 5, counts too).
  MarkIndex(Find("a start"), 12, 15, "art", "", "", 0, 1);
  const Lines lines = PlainIndex();
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"art, 1,4-5", ""}));
}

// Include-all texts of one byte, texts sharing their first bytes, and texts
// ending their paragraph are all met in one pass over each paragraph.
TEST_F(IndexListTest, IncludeAllFindsShortSharedAndParagraphEndTexts) {
  BuildPages({{"q"}, {"artist"}, {"nothing"}, {"the ARTS"}, {"a q"}});
  MarkIndex(0, 0, 1, "q", "", "", 1);
  MarkIndex(Find("artist"), 0, 3, "art", "", "", 1);
  MarkIndex(Find("the ARTS"), 4, 8, "arts", "", "", 1);
  EXPECT_EQ(PlainIndex(), (Lines{"art, 2,4", "arts, 4", "q, 1,5", ""}));
}

TEST_F(IndexListTest, EntryWithoutItsMarkKeepsItsLineAndNoEntriesInsertNothing) {
  BuildPages({{"one two"}});
  const Lines before = Texts();
  CreateIndex();
  EXPECT_EQ(Texts(), before);
  EXPECT_EQ(Flashes(), 1);
  MarkIndex(0, 4, 7, "two");
  // The user deletes the mark.
  Select(0, 4, 0, 5);
  TextDeleteSelection(0, story);
  EXPECT_EQ(CountMarks(), 0);
  EXPECT_EQ(PlainIndex(), (Lines{"two", ""}));
}

TEST_F(IndexListTest, EntryTextsAndTitleComeOutAsTyped) {
  BuildPages({{"path"}});
  MarkIndex(0, 0, 0, "C:\\ud", "back\\slash");
  const Lines lines = CreateIndex([](CreateIndexData* b) {
    std::snprintf(b->title, sizeof b->title, "%s", "Para\xB6mark \\n");
    b->letter_headings = 0;
  });
  EXPECT_EQ(lines, (Lines{"Para\xB6mark \\n", "", "C:\\ud", "     back\\slash, 1", ""}));
}

TEST_F(IndexListTest, IndexParagraphsTakeTheChosenStyles) {
  BuildPages({{"text"}});
  AddStyle(2, "Title");
  AddStyle(3, "Heading");
  AddStyle(4, "Entry");
  MarkIndex(0, 0, 0, "word");
  CreateIndex([](CreateIndexData* b) {
    b->title_style = 1;
    b->heading_style = 2;
    b->entry_style = 3;
  });
  std::vector<int> styles;
  for (int32_t i = original_; i < static_cast<int32_t>(SListLength(&story->paras)); ++i)
    styles.push_back(Para(i)->style);
  // "Index", the empty heading paragraph, the opened entry paragraph, the
  // heading "W" and its empty neighbour, the entry; the last paragraph is
  // the one the page break made.
  EXPECT_EQ(Added(), (Lines{"Index", "", "", "W", "", "word, 1", ""}));
  styles.pop_back();
  EXPECT_EQ(styles, (std::vector<int>{2, 3, 4, 3, 4, 4}));
}

TEST_F(IndexListTest, IndexLongerThanItsBlockEndsAtTheLastWholeLine) {
  BuildPages({{"text"}});
  // Texts of 255 bytes, as a document file brings them.
  const std::string long_text(251, 'x');
  for (int i = 0; i < 200; ++i) {
    IndexEntry* entry =
        IndexEntryNew((std::to_string(1000 + i) + long_text).c_str(), nullptr, nullptr, record);
    ASSERT_NE(entry, nullptr);
    Caret(0, 0);
    ASSERT_EQ(StoryMarkInsert(story, frame, kMarkerKindIndex, entry->id), 0);
  }
  const Lines lines = PlainIndex();
  ASSERT_GT(lines.size(), 2u);
  EXPECT_LT(lines.size(), 201u);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i], std::to_string(1000 + i) + long_text + ", 1");
}

// --- list generation ---

class ListTest : public IndexListTest {
 protected:
  // Pages: "Intro" (level 1) and "Scope" (2) on page 1, "Detail" (3) and
  // "Deep" (4) on page 2, "Close" (1) on page 3.
  void Headings() {
    BuildPages({{"Intro", "Scope"}, {"Detail", "Deep"}, {"Close"}});
    MarkList(0, "Intro", 1);
    MarkList(1, "Scope", 2);
    MarkList(2, "Detail", 3);
    MarkList(3, "Deep", 4);
    MarkList(4, "Close", 1);
    Caret(4, 6);
  }
  // The lines the list inserted at the end of the story.
  Lines ListAtEnd(const std::function<void(CreateListData*)>& set) {
    CreateList(set);
    return Added();
  }
};

TEST_F(ListTest, LevelsPrefixesAndPageNumbers) {
  Headings();
  struct Case {
    const char* name;
    std::function<void(CreateListData*)> set;
    Lines lines;
  } cases[] = {
      {"levels 2 to 3",
       [](CreateListData* b) {
         b->level_range = 1;
         b->first_level = 2;
         b->last_level = 3;
       },
       {"", "     Scope\t1", "          Detail\t2", "", ""}},
      {"only the last level numbered",
       [](CreateListData* b) { b->last_level_only = 1; },
       {"", "Intro\t", "     Scope\t", "          Detail\t", "               Deep\t2", "Close\t3", "", ""}},
      {"no page numbers",
       [](CreateListData* b) { b->page_numbers = 0; },
       {"", "Intro\t", "     Scope\t", "          Detail\t", "               Deep\t", "Close\t", "", ""}},
      {"all levels",
       {},
       {"", "Intro\t1", "     Scope\t1", "          Detail\t2", "               Deep\t2", "Close\t3", "",
        ""}},
  };
  // Each list ends with the paragraph that its page break starts.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At the end of the story; the title joins the last paragraph.
    const int32_t at = static_cast<int32_t>(SListLength(&story->paras)) - 1;
    std::string last = EditingTest::ParaText(Para(at));
    Caret(at, static_cast<int32_t>(last.size()));
    last.erase(std::remove(last.begin(), last.end(), '\x05'), last.end());
    original_ = at;
    Lines lines = ListAtEnd(c.set);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), last + "Table of Contents");
    lines.erase(lines.begin());
    EXPECT_EQ(lines, c.lines);
  }
  EXPECT_EQ(CountMarks(), 5);
}

// "All levels" is levels 1 to 7: an entry of level 8 stays out.
TEST_F(ListTest, AllLevelsAreOneToSeven) {
  BuildPages({{"Seven", "Eight"}});
  MarkList(0, "Seven", 7);
  MarkList(1, "Eight", 8);
  Caret(1, 6);
  original_ = 1;
  EXPECT_EQ(ListAtEnd([](CreateListData* b) { b->level_range = 0; }),
            (Lines{"EightTable of Contents", "", std::string(30, ' ') + "Seven\t1", "", ""}));
}

TEST_F(ListTest, ContentsAtTheStoryStartCountsItsOwnPages) {
  Headings();
  Caret(0, 0);
  const Lines all = CreateList();
  // Title, empty line, five entries, then the text after a page break: the
  // list's own page comes first.
  ASSERT_GE(all.size(), 8u);
  EXPECT_EQ(Lines(all.begin(), all.begin() + 8),
            (Lines{"Table of Contents", "", "Intro\t2", "     Scope\t2", "          Detail\t3",
                   "               Deep\t3", "Close\t4", ""}));
  EXPECT_EQ(Para(7)->break_after, 1);
  EXPECT_EQ(CountMarks(), 5);
}

TEST_F(ListTest, AdjacentMarksOfOneEntryGiveOneLine) {
  BuildPages({{"Alpha", "Beta", "Again"}});
  MarkList(0, "Alpha", 1);
  MarkList(1, "Beta", 1);
  // A second mark of "Alpha" right after the first, and one further on.
  ListDef* contents = ListDefFind("Table of Contents", record);
  ASSERT_NE(contents, nullptr);
  const uint16_t alpha = reinterpret_cast<ListEntry*>(SListFirst(&contents->entries))->id;
  Caret(0, 1);
  ASSERT_EQ(StoryMarkInsert(story, frame, kMarkerKindList, alpha), 0);
  Caret(2, 0);
  ASSERT_EQ(StoryMarkInsert(story, frame, kMarkerKindList, alpha), 0);
  Caret(2, 6);
  original_ = 2;
  EXPECT_EQ(ListAtEnd({}), (Lines{"AgainTable of Contents", "", "Alpha\t1", "Beta\t1", "Alpha\t1", "", ""}));
}

TEST_F(ListTest, ListWithoutMarksInsertsItsTitleAndNamesMustMatch) {
  BuildPages({{"text"}});
  Caret(0, 4);
  original_ = 0;
  EXPECT_EQ(ListAtEnd({}), (Lines{"textTable of Contents", "", "", ""}));
  // A title that names no list inserts nothing.
  const Lines before = Texts();
  CreateList([](CreateListData* b) { std::snprintf(b->title, sizeof b->title, "%s", "Figures"); });
  EXPECT_EQ(Texts(), before);
  EXPECT_EQ(Flashes(), 1);
}

TEST_F(ListTest, ASecondListNumbersOnlyItsOwnLines) {
  Headings();
  const int32_t at = static_cast<int32_t>(SListLength(&story->paras)) - 1;
  Caret(at, 6);
  original_ = at;
  CreateList([](CreateListData* b) { b->page_numbers = 0; });
  const int32_t end = static_cast<int32_t>(SListLength(&story->paras)) - 1;
  Caret(end, 0);
  const Lines lines = ListAtEnd({});
  EXPECT_EQ(Lines(lines.begin() + 1, lines.begin() + 7),
            (Lines{"", "Intro\t", "     Scope\t", "          Detail\t", "               Deep\t", "Close\t"}));
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()), (Lines{"               Deep\t2", "Close\t3", "", ""}));
}

// --- entries and blocks ---

TEST_F(IndexListTest, IndexMarkAtTheCaretCountsItsPageAndStaysAfterTidying) {
  BuildPages({{"one"}, {"two"}});
  MarkIndex(1, 1, 1, "mark");
  EXPECT_EQ(Texts()[1], "t\x05wo");
  EXPECT_EQ(PlainIndex(), (Lines{"mark, 2", ""}));
  EXPECT_EQ(CountMarks(), 1);
}

TEST_F(IndexListTest, MarkingASelectionKeepsItAndRecordsWhichTextItWas) {
  BuildPages({{"the Apple tree"}});
  MarkIndex(0, 4, 9, "fruit", "apple");
  EXPECT_EQ(Texts()[0],
            "the \x05"
            "Apple tree");
  auto* entry = reinterpret_cast<IndexEntry*>(SListFirst(&record->notes));
  EXPECT_EQ(entry->flags[0], 4);  // the first sub-entry, compared ignoring case
  char selected[kEntryTextBytes];
  TextGetSelection(selected, sizeof selected, 1, kEscapeTab, story);
  EXPECT_STREQ(selected, "Apple");
}

TEST_F(IndexListTest, EntryLinesAndPickingALine) {
  BuildPages({{"text banana"}});
  MarkIndex(0, 0, 0, "Fruit");
  MarkIndex(0, 0, 0, "Fruit", "pear", "green");
  MarkIndex(0, 0, 0, std::string(60, 'l'));
  Select(0, 8, 0, 14);  // "banana", behind the three marks
  IndexEntryData* block = nullptr;
  ASSERT_EQ(IndexEntryDataGet(world, &block), 0);
  EXPECT_STREQ(block->main, "banana");
  Lines shown;
  for (SListNode* n = SListFirst(block->lines); n; n = SListNext(n))
    shown.push_back(reinterpret_cast<IndexEntryLine*>(n)->display);
  EXPECT_EQ(shown, (Lines{"Fruit", "    pear", "        green", std::string(48, 'l') + " "}));
  struct Case {
    int32_t line;
    Lines texts;
    int32_t focus;
  } cases[] = {
      {0, {"Fruit", "banana", ""}, 2},
      {1, {"Fruit", "pear", "banana"}, 3},
      {2, {"Fruit", "pear", "banana"}, 4},
  };
  for (const Case& c : cases) {
    char main[kEntryTextBytes], first[kEntryTextBytes], second[kEntryTextBytes];
    int32_t focus = 0;
    ASSERT_EQ(IndexEntryDataPickLine(world, block->lines, c.line, main, first, second, &focus), 0);
    EXPECT_EQ((Lines{main, first, second}), c.texts);
    EXPECT_EQ(focus, c.focus);
  }
  char main[kEntryTextBytes], first[kEntryTextBytes], second[kEntryTextBytes];
  EXPECT_EQ(IndexEntryDataPickLine(world, block->lines, 9, main, first, second, nullptr), 1);
  IndexEntryData* again = nullptr;
  EXPECT_EQ(IndexEntryDataGet(world, &again), 1);  // the slot is taken
  EXPECT_EQ(IndexEntryDataFree(world, block), 0);
}

TEST_F(IndexListTest, ListEntryWithoutSelectionTypesItsText) {
  BuildPages({{"heading"}});
  Caret(0, 7);
  ListEntryData* block = nullptr;
  ASSERT_EQ(ListEntryDataGet(world, &block), 0);
  std::snprintf(block->entry_text, sizeof block->entry_text, "%s", "A\\tB\\\\C\\");
  block->level = 300;
  EXPECT_EQ(ListEntryDataApply(world, block), 0);
  EXPECT_EQ(ListEntryDataFree(world, block), 0);
  EXPECT_EQ(Texts()[0],
            "heading\x05"
            "A\tB\\C");
  ListDef* contents = ListDefFind("Table of Contents", record);
  ASSERT_NE(contents, nullptr);
  auto* entry = reinterpret_cast<ListEntry*>(SListFirst(&contents->entries));
  EXPECT_EQ(entry->level, 254);  // level 255, kept within the byte
  // The same text again is refused and adds no mark.
  ASSERT_EQ(ListEntryDataGet(world, &block), 0);
  std::snprintf(block->entry_text, sizeof block->entry_text, "%s", "a\\tb\\\\c\\");
  EXPECT_EQ(ListEntryDataApply(world, block), 0);
  EXPECT_EQ(ListEntryDataFree(world, block), 0);
  EXPECT_EQ(CountMarks(), 1);
}

TEST_F(IndexListTest, NewListsInTheDialogStayOnlyWhenApplied) {
  BuildPages({{"text"}});
  auto names = [&] {
    Lines out;
    for (SListNode* n = SListFirst(&record->index_lists); n; n = SListNext(n))
      out.push_back(reinterpret_cast<ListDef*>(n)->name);
    return out;
  };
  ListEntryData* block = nullptr;
  ASSERT_EQ(ListEntryDataGet(world, &block), 0);
  EXPECT_EQ(ListEntryDataNewList(world, block->list_names, "Figures"), 0);
  EXPECT_EQ(ListEntryDataNewList(world, block->list_names, "Tables"), 0);
  EXPECT_EQ(ListEntryDataNewList(world, block->list_names, "toc"), 0);
  EXPECT_EQ(names(), (Lines{"Table of Contents", "Tables"}));
  EXPECT_EQ(StringListItem(record, block->list_names, 1), std::string("Tables"));
  // Cancelled: the new list goes.
  EXPECT_EQ(ListEntryDataFree(world, block), 0);
  EXPECT_EQ(names(), (Lines{"Table of Contents"}));
  // Applied: it stays, and its entry's mark carries its number.
  ASSERT_EQ(ListEntryDataGet(world, &block), 0);
  EXPECT_EQ(ListEntryDataNewList(world, block->list_names, "Tables"), 0);
  EXPECT_EQ(ListEntryDataSelectList(world, block, 1), 0);
  EXPECT_STREQ(block->list_name, "Tables");
  std::snprintf(block->entry_text, sizeof block->entry_text, "%s", "First table");
  EXPECT_EQ(ListEntryDataApply(world, block), 0);
  EXPECT_EQ(ListEntryDataFree(world, block), 0);
  EXPECT_EQ(names(), (Lines{"Table of Contents", "Tables"}));
  int32_t id = -1;
  StoryMarksVisit(story, [&](const StoryMark& m) {
    id = m.id;
    return true;
  });
  EXPECT_EQ(id, 16 | 1);
  // Sixteen lists at most.
  for (int i = 2; i < 16; ++i)
    ASSERT_NE(ListDefNew(("L" + std::to_string(i)).c_str(), static_cast<uint16_t>(i), record), nullptr);
  ASSERT_EQ(ListEntryDataGet(world, &block), 0);
  EXPECT_EQ(ListEntryDataNewList(world, block->list_names, "Seventeenth"), 1);
  EXPECT_EQ(ListDefFind("Seventeenth", record), nullptr);
  EXPECT_EQ(ListEntryDataFree(world, block), 0);
}

TEST_F(IndexListTest, ListEntryNamesIndentByLevelWithinTheirField) {
  char line[kDisplayLineBytes];
  struct Case {
    std::string text;
    int32_t level;
    std::string shown;
  } cases[] = {
      {"Intro", 0, "Intro"},
      {"Scope", 2, "    Scope"},
      {std::string(60, 'x'), 0, std::string(48, 'x') + " "},
      {std::string(60, 'x'), 30, std::string(40, ' ') + std::string(8, 'x') + " "},
  };
  for (const Case& c : cases) {
    ListEntryLineText(line, c.text.c_str(), c.level);
    EXPECT_EQ(std::string(line), c.shown);
  }
}

TEST_F(IndexListTest, BlocksNeedThePagesMainText) {
  Fresh();  // a free frame
  IndexEntryData* entry = nullptr;
  CreateIndexData* index = nullptr;
  ListEntryData* list_entry = nullptr;
  CreateListData* list = nullptr;
  EXPECT_EQ(IndexEntryDataGet(world, &entry), 1);
  EXPECT_EQ(CreateIndexDataGet(world, &index), 1);
  EXPECT_EQ(ListEntryDataGet(world, &list_entry), 1);
  EXPECT_EQ(CreateListDataGet(world, &list), 1);
}

TEST_F(IndexListTest, StyleCombosOfferAtMostTwoHundredFiftyStyles) {
  BuildPages({{"text"}});
  for (int i = 2; i <= 260; ++i) AddStyle(i, ("S" + std::to_string(i)).c_str());
  CreateIndexData* block = nullptr;
  ASSERT_EQ(CreateIndexDataGet(world, &block), 0);
  EXPECT_EQ(SListLength(block->entry_styles), 250);
  EXPECT_STREQ(StringListItem(record, block->title_styles, 249), "S250");
  EXPECT_EQ(CreateIndexDataFree(world, block), 0);
}

}  // namespace
}  // namespace scrivane::testing
