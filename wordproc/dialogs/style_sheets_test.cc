/*
 * Tests the style operations directly and then through the dialog without a screen. A test builds
 * a document, adds styles to its list, calls Open to get the working copy, and compares working
 * list, document list and paragraphs before and after the commit. Answers to prompts, file choices
 * and dialog actions are queued ahead of the call that uses them. Saved documents are compared as
 * bytes to show that a cancelled or failed edit left no trace. The dialog tests drive the controls
 * from a callback that runs while the modal call is in progress.
 */
#include "wordproc/dialogs/style_sheets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/win/prompts.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/style_sheets_dialog.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/text_notes.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
namespace file_dialog_script = kro::ui::file_dialog_script;
namespace prompt_script = kro::win::prompt_script;

// Relies on the list node lying at the very start of StyleEntry, so that both have the same
// address.
StyleEntry* EntryOf(SListNode* n) { return reinterpret_cast<StyleEntry*>(n); }

// Fixture shared by both groups of tests. It owns the dialog block in block_, which TearDown frees
// if a test leaves it set, and a directory of its own for the files to import. A test that frees
// the block itself must set block_ to null, or it would be freed twice.
class StyleSheetsTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The process id and the test's name keep tests that run in parallel out of one another's
    // files.
    dir_ = std::filesystem::temp_directory_path() /
           ("style_sheets_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Saved documents are compared byte for byte, so a running clock would make two saves differ.
    // A start time 1,000,000 seconds ahead, over eleven days, can't be reached during a test.
    record->made = std::time(nullptr) + 1000000;  // the saved editing time stays 0
  }
  void TearDown() override {
    // Turns off any planned allocation failure first, so that the cleanup below runs normally even
    // after a test stopped halfway.
    kro::MemFailAt(0);
    if (block_) StyleSheetDataFree(world, block_);
    block_ = nullptr;
    // Drops unused answers, which would otherwise be taken by the next test.
    dialog_script::Reset();
    file_dialog_script::Reset();
    prompt_script::Reset();
    std::error_code ec;
    // The error_code form doesn't throw, so a directory that can't be removed doesn't end the
    // teardown early.
    std::filesystem::remove_all(dir_, ec);
    DialogsTest::TearDown();
  }
  // Appends a document style numbered `number` copied from Normal.
  StyleEntry* AddStyle(int32_t number, const char* name) {
    // The copy goes into the document list, not the working one, so a test calls this before Open.
    StyleEntry* copy = StyleCopy(EntryOf(SListFirst(&record->styles)));
    EXPECT_NE(copy, nullptr);
    // A style that names its own number as base has no base, so the new one starts unlinked
    // although it is a copy of Normal.
    copy->number = copy->based_on = copy->following = number;
    std::snprintf(copy->name, sizeof copy->name, "%s", name);
    // Inserting before the tail marker appends, so styles keep the order in which they were added.
    SListAddBefore(copy, &record->styles.tail);
    return copy;
  }
  StyleEntry* Normal() { return EntryOf(SListFirst(&record->styles)); }
  // A failed ASSERT in this helper ends only the helper; the test itself carries on.
  void Open() { ASSERT_EQ(StyleSheetDataGet(world, &block_), 0); }
  std::vector<int32_t> Numbers(SList* list) {
    std::vector<int32_t> out;
    for (SListNode* n = SListFirst(list); n; n = SListNext(n)) out.push_back(EntryOf(n)->number);
    return out;
  }
  std::vector<std::string> Names(SList* list) {
    std::vector<std::string> out;
    // StringListItem gives null past the last row, which ends the loop.
    for (int32_t i = 0; const char* t = StringListItem(record, list, i); ++i) out.push_back(t);
    return out;
  }
  // The whole document as the program would write it, for comparing two states byte by byte.
  std::vector<uint8_t> Saved() {
    MemoryByteFile file;
    EXPECT_EQ(NativeWrite(record, 0, 0, &file), kWriteOk);
    return file.bytes();
  }
  // A native document file holding the styles (after Normal) with these
  // names, each with a left indent of 1000 * its index, written from the
  // fixture's own document.
  std::string StyleFile(const std::vector<std::string>& names, const char* file = "other.qmd") {
    // The document's own list is set aside, extended for the save and then put back, so the test's
    // document is unchanged afterwards. Styles already present would go into the file too, so the
    // tests call this while the list holds just Normal.
    SList saved;
    SListNew(&saved);
    StyleListCopy(&saved, &record->styles);
    int32_t n = 2;
    for (const std::string& name : names) {
      StyleEntry* s = AddStyle(n, name.c_str());
      s->indents[0] = 1000 * n;
      ++n;
    }
    const std::vector<uint8_t> bytes = Saved();
    StyleListCopy(&record->styles, &saved);
    StyleListClear(&saved);
    const std::string path = (dir_ / file).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Imports without the file dialog. The record's file name stays set to the imported path, and
  // since StyleImport gives 0 in any case, the tests judge the result by the working list.
  int32_t Import(const std::string& path) {
    std::snprintf(record->file_name, sizeof record->file_name, "%s", path.c_str());
    return StyleImport(world, block_);
  }

  std::filesystem::path dir_;
  StyleSheetData* block_ = nullptr;
};

// Numbers and names are searched for separately. With 1, 2 and 4 in use the new number is 3 in
// both of the first two cases, but the name moves from #2 to #3 when "New Style #2" is already
// there. With Normal alone the style gets number 2 and the name "New Style #1".
TEST_F(StyleSheetsTest, NewStyleTakesTheSmallestFreeNumberAndAFreeName) {
  struct Case {
    std::vector<int32_t> numbers;
    std::vector<std::string> names;
    int32_t number;
    std::string name;
  } const cases[] = {
      {{2, 4}, {"Two", "Four"}, 3, "New Style #2"},
      {{2, 4}, {"New Style #2", "Four"}, 3, "New Style #3"},
      {{}, {}, 2, "New Style #1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build({"one"});
    for (size_t i = 0; i < c.numbers.size(); ++i) AddStyle(c.numbers[i], c.names[i].c_str());
    Open();
    int16_t position = 0;
    ASSERT_EQ(StyleCreate(world, block_, &position), 0);
    // Positions count from 1 and Normal holds the first. With two added styles the new one is at
    // 4, one past the three existing.
    EXPECT_EQ(position, static_cast<int16_t>(c.numbers.size() + 2));
    StyleEntry* made = StyleWorkingAt(record, position);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->number, c.number);
    EXPECT_EQ(made->name, c.name);
    EXPECT_EQ(made->based_on, c.number) << "no base";
    EXPECT_EQ(Names(block_->all_names).back(), c.name);
    // This list has no "No Style" row, so its size is the number of styles: Normal, the added ones
    // and the new one.
    EXPECT_EQ(Names(block_->following_names).size(), c.numbers.size() + 2);
    StyleSheetDataFree(world, block_);
    block_ = nullptr;
    // Leaves Normal alone for the next case. Removing the tail only unlinks an entry, so it is
    // freed separately.
    while (SListLength(&record->styles) > 1)
      StyleFree(static_cast<StyleEntry*>(SListRemTail(&record->styles)));
  }
}

// With Normal as 1 and the loop adding 2 to 255, no number that a paragraph can hold is left. New
// and Copy must both refuse, and the count of 255 shows that neither left a partly made entry
// behind.
TEST_F(StyleSheetsTest, NumberAbove255IsRefused) {
  Build({"one"});
  for (int32_t n = 2; n <= 255; ++n) AddStyle(n, ("S" + std::to_string(n)).c_str());
  Open();
  int16_t position = 0;
  EXPECT_EQ(StyleCreate(world, block_, &position), 1);
  EXPECT_EQ(StyleDuplicate(world, block_, 3, &position), 1);
  EXPECT_EQ(SListLength(&record->working_styles), 255);
}

// A new name is compared exactly, so "Normal" is taken and "normal" is free. The accepted rename
// shows at once in the working style and the name lists, while the document's own entry keeps
// "Heading" until a commit.
TEST_F(StyleSheetsTest, RenameRefusesNoStyleAndUsedNamesExactly) {
  Build({"one"});
  AddStyle(2, "Heading");
  Open();
  EXPECT_EQ(StyleRename(world, block_, 2, "No Style"), 1);
  EXPECT_EQ(StyleRename(world, block_, 2, "Normal"), 1);
  EXPECT_EQ(StyleRename(world, block_, 5, "Other"), 1) << "no such position";
  EXPECT_EQ(StyleRename(world, block_, 2, "normal"), 0) << "case counts";
  EXPECT_STREQ(StyleWorkingAt(record, 2)->name, "normal");
  EXPECT_EQ(Names(block_->all_names), (std::vector<std::string>{"No Style", "Normal", "normal"}));
  EXPECT_EQ(Names(block_->based_on_names), (std::vector<std::string>{"Normal", "normal"}));
  EXPECT_STREQ(EntryOf(SListNext(SListFirst(&record->styles)))->name, "Heading") << "the document list waits";
}

// Deleting a style has to repair the styles that refer to it at once, but the paragraphs only at
// the commit. Normal can't be deleted, and a cancelled prompt leaves the list as it was.
TEST_F(StyleSheetsTest, DeleteUnlinksBasesAndFollowersAndCommitGivesParagraphsTheFirstStyle) {
  Build({"one", "two", "three"});
  for (int32_t n = 2; n <= 5; ++n) AddStyle(n, ("S" + std::to_string(n)).c_str());
  // Style 4 both builds on and is followed by style 3, so deleting 3 must repair both links.
  StyleEntry* s4 = EntryOf(SListNext(SListNext(SListNext(SListFirst(&record->styles)))));
  s4->based_on = 3;
  s4->following = 3;
  Para(1)->style = 3;
  Open();
  prompt_script::Push(IDCANCEL);
  EXPECT_EQ(StyleDelete(world, block_, 3), 1) << "cancelled";
  prompt_script::Push({IDOK, IDOK});
  EXPECT_EQ(StyleDelete(world, block_, 1), 1) << "Normal stays";
  ASSERT_EQ(StyleDelete(world, block_, 3), 0);
  EXPECT_EQ(Numbers(&record->working_styles), (std::vector<int32_t>{1, 2, 4, 5}));
  // With style 3 gone, style 4 has moved up to position 3. Its base becomes its own number, 4, and
  // its following style becomes 1.
  EXPECT_EQ(StyleWorkingAt(record, 3)->based_on, 4) << "no base";
  EXPECT_EQ(StyleWorkingAt(record, 3)->following, 1);
  // "No Style" and the four remaining styles.
  EXPECT_EQ(Names(block_->all_names).size(), 5u);
  EXPECT_EQ(Para(1)->style, 3) << "nothing changes before commit";
  ASSERT_EQ(StyleSheetDataApply(world), 0);
  EXPECT_EQ(Numbers(&record->styles), (std::vector<int32_t>{1, 2, 4, 5}));
  EXPECT_EQ(Para(1)->style, 1);
}

// Paragraphs refer to a style by number, so changing the name before the delete must not keep the
// commit from finding them. The paragraph that used style 2 ends up with style 1.
TEST_F(StyleSheetsTest, RenamedThenDeletedStyleStillReformatsItsParagraphs) {
  Build({"one", "two"});
  AddStyle(2, "Quote")->indents[0] = 20000;
  Para(0)->style = 2;
  Open();
  ASSERT_EQ(StyleRename(world, block_, 2, "Citation"), 0);
  prompt_script::Push(IDOK);
  ASSERT_EQ(StyleDelete(world, block_, 2), 0);
  ASSERT_EQ(StyleSheetDataApply(world), 0);
  EXPECT_EQ(Para(0)->style, 1);
}

// The edited style is held as a pointer, which would refer to a freed entry if the delete left it
// set. With it cleared, edits that depend on it are refused until another StyleSelect.
TEST_F(StyleSheetsTest, DeletingTheEditedStyleClearsThePointer) {
  Build({"one"});
  AddStyle(2, "Two");
  Open();
  ASSERT_EQ(StyleSelect(world, block_, 2), 0);
  EXPECT_NE(StyleEdited(world), nullptr);
  prompt_script::Push(IDOK);
  ASSERT_EQ(StyleDelete(world, block_, 2), 0);
  EXPECT_EQ(StyleEdited(world), nullptr);
  EXPECT_EQ(StyleSetAppliesTo(world, block_, 1), 1) << "nothing to edit";
}

// Basing a style on another copies the values once and records the link. Later changes to the base
// reach the derived style through StyleChangePassOn, not by themselves.
TEST_F(StyleSheetsTest, BaseOnCopiesValuesAndLinksAndLaterChangesPassOnlyThroughPassingOn) {
  Build({"one"});
  StyleEntry* base = AddStyle(2, "Base");
  base->indents[0] = 11000;
  base->char_bytes[0] = 1;
  base->kind = kStyleParagraphs;
  AddStyle(3, "Derived");
  Open();
  ASSERT_EQ(StyleSelect(world, block_, 3), 0);
  ASSERT_EQ(StyleBaseOn(world, block_, 2), 0);
  StyleEntry* derived = StyleWorkingAt(record, 3);
  EXPECT_EQ(derived->indents[0], 11000);
  EXPECT_EQ(derived->char_bytes[0], 1);
  EXPECT_EQ(derived->based_on, 2);
  EXPECT_EQ(derived->kind, kStyleParagraphs);
  EXPECT_EQ(derived->mark, kStyleMarkChanged);
  StyleEntry* working_base = StyleWorkingAt(record, 2);
  working_base->indents[0] = 22000;  // a direct change of the base
  EXPECT_EQ(derived->indents[0], 11000) << "a copy, not a reference";
  // Taken just before the edit that is to be passed on. The callback compares the derived value
  // with this old one: equal means it still follows the base and takes the new value, different
  // means the style has its own and keeps it. Here indents[2] was copied from the base, so it
  // becomes 5000.
  const StyleEntry old = *working_base;
  working_base->indents[2] = 5000;
  StyleChangePassOn(record, working_base, old, [](StyleEntry* b, const StyleEntry* o, StyleEntry* d) {
    if (d->indents[2] == o->indents[2]) d->indents[2] = b->indents[2];
  });
  EXPECT_EQ(derived->indents[2], 5000) << "passing on reaches the derived style";
  // Based on itself: no base.
  ASSERT_EQ(StyleBaseOn(world, block_, 3), 0);
  EXPECT_EQ(derived->based_on, 3);
}

// The styles are listed with numbers 1, 7, 3, so that number and position differ. Base number 7
// must come back as position 2, and number 99, which belongs to no style, as position 1. Position
// 0 is "No Style", and 4 lies past the end.
TEST_F(StyleSheetsTest, FindTurnsNumbersIntoPositions) {
  Build({"one"});
  AddStyle(7, "Seven")->following = 1;
  AddStyle(3, "Three")->based_on = 7;
  // tailpred is the last entry, here "Three".
  EntryOf(record->styles.tailpred)->following = 99;  // no such style
  Open();
  char name[20];
  int16_t based_on = 0, following = 0;
  int32_t applies = -1;
  ASSERT_EQ(StyleListFind(world, block_, 3, name, &based_on, &following, &applies), 0);
  EXPECT_STREQ(name, "Three");
  EXPECT_EQ(based_on, 2);
  EXPECT_EQ(following, 1) << "an unknown number gives position 1";
  ASSERT_EQ(StyleListFind(world, block_, 0, name, &based_on, &following, &applies), 0);
  EXPECT_STREQ(name, "No Style");
  EXPECT_EQ(StyleListFind(world, block_, 4, name, &based_on, &following, &applies), 1);
}

// Covers one style for each kind of description text: font attributes, tabs, an exact line height,
// and a character style whose paragraph lines stay empty.
TEST_F(StyleSheetsTest, Descriptions) {
  Build({"one"});
  StyleEntry* normal = Normal();
  normal->char_bytes[0] = 0;
  StyleEntry* bold = AddStyle(2, "Bold");
  bold->based_on = 1;
  bold->char_bytes[0] = 1 | 4;
  bold->indents[2] = normal->indents[2] + 1000;
  StyleEntry* tabs = AddStyle(3, "Tabs");
  for (int i = 1; i <= 5; ++i) {
    void* raw = nullptr;
    ASSERT_EQ(_MemNew(&raw, sizeof(StyleTab)), 0);
    std::memset(raw, 0, sizeof(StyleTab));
    auto* tab = static_cast<StyleTab*>(raw);
    tab->kind = 1;
    // Five tabs, 72000 apart. The line shows the first three and then "...", which is why two
    // commas are expected below.
    tab->position = i * 72000;
    SListAddBefore(tab, &tabs->tabs.tail);
  }
  StyleEntry* exact = AddStyle(4, "Exact");
  // A line height of 300 doesn't fit in one byte. spacing[0] holds 44, and the missing 256 comes
  // from spacing[1]: 44 + 256 = 300.
  exact->spacing[0] = 300 - 256;
  exact->spacing[1] = 0x13;
  Open();
  const char* lines[4];
  ASSERT_EQ(StyleDescribe(world, block_, 0, lines), 0);
  EXPECT_STREQ(lines[0], "Removes all modifications made to paragraph.");
  EXPECT_STREQ(lines[1], "");
  ASSERT_EQ(StyleDescribe(world, block_, 2, lines), 0);
  EXPECT_STREQ(lines[0], "Font: ~~~, Bold, Underlined.");
  EXPECT_NE(std::string(lines[1]).find("Left: ~~~"), std::string::npos) << lines[1];
  EXPECT_EQ(std::string(lines[1]).find("Right: ~~~"), std::string::npos) << lines[1];
  EXPECT_NE(std::string(lines[1]).find("First Line: ~~~."), std::string::npos) << lines[1];
  EXPECT_STREQ(lines[2], "Justification: ~~~, Line Height: ~~~, Spacing: ~~~");
  ASSERT_EQ(StyleDescribe(world, block_, 3, lines), 0);
  const std::string tab_line = lines[3];
  EXPECT_EQ(tab_line.rfind("Tabs: ", 0), 0u) << tab_line;
  EXPECT_EQ(tab_line.substr(tab_line.size() - 3), "...");
  EXPECT_EQ(std::count(tab_line.begin(), tab_line.end(), ','), 2) << tab_line;
  EXPECT_EQ(tab_line.find(", ..."), std::string::npos) << "directly after the third";
  ASSERT_EQ(StyleDescribe(world, block_, 4, lines), 0);
  const std::string exact_line = lines[2];
  EXPECT_NE(exact_line.find("Line Height: 300"), std::string::npos) << exact_line;
  EXPECT_NE(exact_line.find("Spacing: Single"), std::string::npos) << exact_line;
  bold->kind = kStyleCharacters;
  StyleWorkingAt(record, 2)->kind = kStyleCharacters;
  ASSERT_EQ(StyleDescribe(world, block_, 2, lines), 0);
  EXPECT_STREQ(lines[1], "") << "a font style has no paragraph lines";
  // The list has four styles, so position 9 is refused.
  EXPECT_EQ(StyleDescribe(world, block_, 9, lines), 1);
}

// Commits one changed style and checks the main text and a header. A run takes the new format only
// if it matched the old style: the first paragraph's run goes from 0 to 2 with the style, while
// the second had 1 against the style's 0 and keeps it.
TEST_F(StyleSheetsTest, CommitReformatsEveryFrameAndKeepsRunsThatDiffered) {
  Build({"body one", "body two"});
  StyleEntry* quote = AddStyle(2, "Quote");
  Para(0)->style = 2;
  Para(1)->style = 2;
  // The second paragraph's text differs from the style: it is bold.
  TextRun* run = reinterpret_cast<TextRun*>(SListFirst(&Para(1)->runs));
  run->style1 = 1;
  quote->char_bytes[0] = 0;
  Object* header = DocFindFrame(world, 13);
  ASSERT_NE(header, nullptr);
  // A second story using the same style, to show that the commit goes beyond the frame being
  // edited.
  TextStory* head = FrameStory(header);
  ASSERT_EQ(StoryBuild(head, header, Paras({"header"})), 0);
  ParaOf(SListFirst(&head->paras))->style = 2;
  Open();
  ASSERT_EQ(StyleSelect(world, block_, 2), 0);
  StyleEntry* w = StyleWorkingAt(record, 2);
  w->indents[0] = 30000;
  w->char_bytes[0] = 2;  // italic
  // The test writes the fields directly, so it sets the mark itself; the mark tells the commit
  // that the style has changed.
  w->mark = kStyleMarkChanged;
  ASSERT_EQ(StyleSheetDataApply(world), 0);
  // A paragraph's left_indent includes the story's margin, so the margin is taken off before
  // comparing with the style's 30000.
  EXPECT_EQ(Para(0)->left_indent - story->left_margin, 30000);
  EXPECT_EQ(reinterpret_cast<TextRun*>(SListFirst(&Para(0)->runs))->style1, 2);
  EXPECT_EQ(reinterpret_cast<TextRun*>(SListFirst(&Para(1)->runs))->style1, 1)
      << "a run that differed keeps its format";
  Paragraph* hp = ParaOf(SListFirst(&head->paras));
  EXPECT_EQ(hp->left_indent - head->left_margin, 30000) << "the header frame too";
  // The commit clears the mark, so a second Apply doesn't treat the style as changed again.
  EXPECT_EQ(StyleWorkingAt(record, 2)->mark, 0);
  EXPECT_EQ(EntryOf(SListNext(SListFirst(&record->styles)))->indents[0], 30000);
}

// The note settings hold a style number too. When that style is deleted, the commit must point
// them at style 1, just as it does for paragraphs.
TEST_F(StyleSheetsTest, DeletedNoteStyleBecomesOne) {
  Build({"one"});
  AddStyle(2, "Note");
  record->note_settings[kNoteStyleAt] = 2;
  Open();
  prompt_script::Push(IDOK);
  ASSERT_EQ(StyleDelete(world, block_, 2), 0);
  ASSERT_EQ(StyleSheetDataApply(world), 0);
  EXPECT_EQ(record->note_settings[kNoteStyleAt], 1);
}

// Makes a new style, deletes one and imports others, then frees the block without a commit. The
// working list must be empty afterwards and the saved bytes the same as before.
TEST_F(StyleSheetsTest, CancelAfterNewDeleteAndImportSavesTheSameDocument) {
  Build({"one", "two"});
  const std::string other = StyleFile({"Two", "Imported"});
  AddStyle(2, "Two");
  AddStyle(3, "Three");
  Para(0)->style = 2;
  const std::vector<uint8_t> before = Saved();
  Open();
  int16_t position = 0;
  ASSERT_EQ(StyleCreate(world, block_, &position), 0);
  // Taken in order: IDOK confirms the delete, IDYES answers the first name clash of the import.
  prompt_script::Push({IDOK, IDYES});
  ASSERT_EQ(StyleDelete(world, block_, 3), 0);
  Import(other);
  // After the new style and the delete, three are left: Normal, Two and the new one. More than
  // three shows that the import really added something to throw away.
  EXPECT_GT(SListLength(&record->working_styles), 3);
  ASSERT_EQ(StyleSheetDataFree(world, block_), 0);
  block_ = nullptr;
  EXPECT_TRUE(SListIsEmpty(&record->working_styles));
  EXPECT_EQ(Saved(), before);
}

// Fails the first allocation of the commit, then the second and so on, until a commit gets
// through. After each failure the document must save to the same bytes and still list styles 1, 2
// and 3. The working edits must survive as well, since the same ones are committed by the next
// round.
TEST_F(StyleSheetsTest, FailedAllocationAtAnyStepOfCommitLeavesTheOldList) {
  Build({"one"});
  AddStyle(2, "Two")->indents[0] = 5000;
  AddStyle(3, "Three");
  Para(0)->style = 2;
  Open();
  StyleEntry* w = StyleWorkingAt(record, 2);
  w->indents[0] = 9000;
  w->mark = kStyleMarkChanged;
  prompt_script::Push(IDOK);
  ASSERT_EQ(StyleDelete(world, block_, 3), 0);
  // Taken after the working edits, which don't touch the document until the commit.
  const std::vector<uint8_t> before = Saved();
  for (long step = 1;; ++step) {
    SCOPED_TRACE(step);
    const long start = kro::MemAllocations();
    kro::MemFailAt(step);
    const int32_t result = StyleSheetDataApply(world);
    // Switched off before the checks, because saving the document may allocate memory too.
    kro::MemFailAt(0);
    if (result == 0) {
      // Shows that the loop really had allocations to fail; otherwise the first round would pass
      // without testing anything.
      EXPECT_GT(kro::MemAllocations() - start, 1) << "the commit allocates";
      break;
    }
    // Stops the loop if the commit never succeeds.
    ASSERT_LT(step, 50);
    EXPECT_EQ(Saved(), before);
    EXPECT_EQ(Numbers(&record->styles), (std::vector<int32_t>{1, 2, 3}));
  }
  EXPECT_EQ(Numbers(&record->styles), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(EntryOf(SListNext(SListFirst(&record->styles)))->indents[0], 9000);
}

// The names are chosen by length around the limit of 19 characters. "Twelve chars" with "Import:"
// makes exactly 19. "Fourteen chars" would make 21, so "Imp:" gives 18. "Seventeen letters" would
// make 21 even with "Imp:", so "~" gives 18. At 19 characters there is no room for a prefix and
// the last character is replaced.
TEST_F(StyleSheetsTest, ImportClashNamesByLengthAndReplacement) {
  Build({"one"});
  struct Case {
    std::string name;
    int answer;
    std::string stored;
  } const cases[] = {
      {"Short", IDNO, "Import:Short"},
      {"Twelve chars", IDNO, "Import:Twelve chars"},
      {"Fourteen chars", IDNO, "Imp:Fourteen chars"},
      {"Seventeen letters", IDNO, "~Seventeen letters"},
      {"Nineteen characters", IDNO, "Nineteen character~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = StyleFile({c.name});
    AddStyle(2, c.name.c_str());
    Open();
    // The imported file carries Normal as its first style, so that clash takes the first answer
    // and the named style the second.
    prompt_script::Push({IDYES, c.answer});  // the file's Normal replaces Normal
    Import(path);
    ASSERT_EQ(SListLength(&record->working_styles), 3);
    EXPECT_EQ(StyleWorkingAt(record, 3)->name, c.stored);
    EXPECT_EQ(std::strlen(StyleWorkingAt(record, 3)->name), std::min<size_t>(c.stored.size(), 19));
    // Numbers 1 and 2 are in use, so the imported style can't keep its own 2 and gets 3.
    EXPECT_EQ(StyleWorkingAt(record, 3)->number, 3);
    EXPECT_EQ(Names(block_->all_names).back(), c.stored);
    StyleSheetDataFree(world, block_);
    block_ = nullptr;
    // Without a commit the document list still has the style added for this case. It is removed so
    // that the next StyleFile starts from Normal alone.
    StyleFree(static_cast<StyleEntry*>(SListRemTail(&record->styles)));
  }
  // Yes: the imported style takes the old one's place and number.
  const std::string path = StyleFile({"Body"});
  AddStyle(2, "Body");
  AddStyle(3, "Tail");
  Para(0)->style = 2;
  Open();
  prompt_script::Push({IDYES, IDYES});
  Import(path);
  EXPECT_EQ(Numbers(&record->working_styles), (std::vector<int32_t>{1, 2, 3}));
  // The file's "Body" was written as style 2, with an indent of 1000 * 2. Finding it here shows
  // that the values were replaced while the number stayed.
  EXPECT_EQ(StyleWorkingAt(record, 2)->indents[0], 2000);
  // The mark makes the commit re-format the paragraphs that already use style 2, which the last
  // check confirms.
  EXPECT_EQ(StyleWorkingAt(record, 2)->mark, kStyleMarkChanged);
  ASSERT_EQ(StyleSheetDataApply(world), 0);
  EXPECT_EQ(Para(0)->left_indent - story->left_margin, 2000);
}

// An import that can't be used must leave the working list as it was, whether the header doesn't
// match or the file doesn't exist. A file without write permission must still import, as nothing
// is written to it.
TEST_F(StyleSheetsTest, ImportRefusesAForeignHeaderAndReadsReadOnlyFiles) {
  Build({"one"});
  const std::string path = StyleFile({"Fresh"});
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  Open();
  record->view_options[2] = 1;  // the file says 0 at offset 2 of QPF0
  Import(path);
  EXPECT_EQ(SListLength(&record->working_styles), 1) << "a header that fails the check imports nothing";
  record->view_options[2] = 0;
  Import(path);
  ASSERT_EQ(SListLength(&record->working_styles), 2) << "a read-only file imports";
  EXPECT_STREQ(StyleWorkingAt(record, 2)->name, "Fresh");
  Import((dir_ / "missing.qmd").string());
  EXPECT_EQ(SListLength(&record->working_styles), 2);
}

// Builds the file by hand to reach field contents that the program's own writer wouldn't
// conveniently give: a face name without an end and tab data whose length is not a whole number of
// records.
TEST_F(StyleSheetsTest, ImportReadsTabsAndCutsLongFaces) {
  Build({"one"});
  // A hand-made file: one QMTF form with QPF0, a QSTY whose face fills its
  // field without a NUL, a QSTT with two records and a 5-byte tail.
  std::vector<uint8_t> qsty(130, 0);
  std::memcpy(qsty.data(), "Tabbed", 6);
  qsty[20] = 2;
  // The 61 bytes from 51 run up to offset 111, right to the next value at 112, so the reader finds
  // no end mark inside the field and has to cut the name itself.
  std::memset(qsty.data() + 51, 'F', 61);
  qsty[112] = 12;
  // Two records of 6 bytes and 5 bytes over, 17 in all. The odd length also makes the chunk need a
  // padding byte.
  std::vector<uint8_t> qstt = {0x40, 0x19, 0x01, 0x00, 1, 0, 0x80, 0x32, 0x02, 0x00, 2, 0, 9, 9, 9, 9, 9};
  // Writes a chunk as a four-letter id, the length with its high byte first, the data, and a zero
  // byte if the length is odd. The length doesn't count that padding: 17 data bytes are announced
  // as 17 and take up 18.
  auto chunk = [](const char* id, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(id, id + 4);
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
    out.insert(out.end(), data.begin(), data.end());
    if (n % 2) out.push_back(0);
    return out;
  };
  std::vector<uint8_t> body = {'Q', 'M', 'T', 'F'};
  for (const auto& c : {chunk("QPF0", std::vector<uint8_t>(20, 0)), chunk("QSTY", qsty), chunk("QSTT", qstt)})
    body.insert(body.end(), c.begin(), c.end());
  // The outer FORM chunk wraps the type and the inner chunks, so its length is known only now that
  // the body is complete.
  const std::vector<uint8_t> file = chunk("FORM", body);
  const std::string path = (dir_ / "hand.qmd").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  Open();
  Import(path);
  ASSERT_EQ(SListLength(&record->working_styles), 2);
  StyleEntry* s = StyleWorkingAt(record, 2);
  // The face is cut to 31 characters and properly ended.
  EXPECT_EQ(std::string(s->face), std::string(31, 'F'));
  ASSERT_EQ(SListLength(&s->tabs), 2) << "the 5-byte tail is ignored";
  // The first four bytes of the record are read with the low byte first: 40 19 01 00 gives
  // 0x11940, which is 72000.
  EXPECT_EQ(reinterpret_cast<StyleTab*>(SListFirst(&s->tabs))->position, 0x11940);
  EXPECT_EQ(s->based_on, 2) << "no base";
}

// ---- The dialog, headless ----

class StyleSheetsDialogTest : public StyleSheetsTest {
 protected:
  // One flag for each control whose state depends on the selection, compared as a whole.
  struct States {
    bool name, applies, modify, based, following, copy, del;
    bool operator==(const States&) const = default;
  };
  static States StatesOf(CDialog* d) {
    auto on = [d](int id) { return d->GetDlgItem(id)->IsWindowEnabled() != 0; };
    // The values are matched to the fields of States by order, so the two must be changed
    // together.
    return {on(kSheetName),      on(kSheetAppliesTo), on(kSheetModify), on(kSheetBasedOn),
            on(kSheetFollowing), on(kSheetCopy),      on(kSheetDelete)};
  }
};

// Checks the three cases of SetControlStates through real selections: the first style, "No Style"
// and a later style.
TEST_F(StyleSheetsDialogTest, ControlStatesFollowTheSelectedPosition) {
  Build({"one"});
  AddStyle(2, "Two");
  std::vector<States> seen;
  // The callback runs inside the modal call below and must close the dialog itself. The states are
  // collected there and compared after the call has returned.
  dialog_script::Push([&](CDialog* d) {
    seen.push_back(StatesOf(d));
    d->GetDlgItem(kSheetList)->UserSelect(0);
    seen.push_back(StatesOf(d));
    d->GetDlgItem(kSheetList)->UserSelect(2);
    seen.push_back(StatesOf(d));
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  ASSERT_EQ(StyleSheetsFormatDialog(record, 0), 0);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (States{false, false, true, false, true, true, false})) << "opened on Normal";
  EXPECT_EQ(seen[1], (States{false, false, false, false, false, false, false}));
  EXPECT_EQ(seen[2], (States{true, true, true, true, true, true, true}));
}

// Follows the positions through New, rename and delete. The first new style lands at 3 and becomes
// "Letter". The second lands at 4, is refused the same name and is deleted, which moves the
// selection back to 3. OK then commits Normal, Two and Letter.
TEST_F(StyleSheetsDialogTest, NewNameDeleteLastAndOk) {
  Build({"one"});
  AddStyle(2, "Two");
  std::string description;
  int after_delete = -1;
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kSheetNew)->UserClick();
    d->GetDlgItem(kSheetName)->UserType("Letter");
    d->GetDlgItem(kSheetName)->UserLeave();
    d->GetDlgItem(kSheetNew)->UserClick();
    d->GetDlgItem(kSheetName)->UserType("Letter");  // taken: keeps its own name
    d->GetDlgItem(kSheetName)->UserLeave();
    // Queued just before the click, because the delete asks for confirmation.
    prompt_script::Push(IDOK);
    d->GetDlgItem(kSheetDelete)->UserClick();  // the last style
    after_delete = d->GetDlgItem(kSheetList)->GetCurSel();
    d->GetDlgItem(kSheetList)->UserSelect(0);
    description = d->GetDlgItemText(kSheetDescription);
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(StyleSheetsFormatDialog(record, 0), 0);
  EXPECT_EQ(after_delete, 3) << "the style before the deleted last one";
  EXPECT_EQ(description.rfind("Removes all modifications made to paragraph.", 0), 0u);
  std::vector<std::string> names;
  for (SListNode* n = SListFirst(&record->styles); n; n = SListNext(n)) names.push_back(EntryOf(n)->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Normal", "Two", "Letter"}));
  // The working list is empty again once the dialog function has returned, after OK as well as
  // Cancel.
  EXPECT_TRUE(SListIsEmpty(&record->working_styles));
}

// Changes a style through the font dialog, then uses Apply with "No Style" selected. Apply does
// two things here: it commits the bold style, which reaches paragraph 0, and it clears the
// differing run in paragraph 1, where the caret stands.
TEST_F(StyleSheetsDialogTest, ModifyFontInStyleModeAndApplyWithNoStyle) {
  Build({"one", "two"});
  AddStyle(2, "Strong");
  Para(0)->style = 2;
  // A deviating run in paragraph 1 (Normal).
  Para(1)->style = 1;
  Normal()->char_bytes[0] = 0;
  // Normal has 0 here, so a run with 2 differs from its style.
  reinterpret_cast<TextRun*>(SListFirst(&Para(1)->runs))->style1 = 2;
  Caret(1, 0);
  int second_font_runs = 0;
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kSheetList)->UserSelect(2);
    // Queued from inside the outer callback, so that the font dialog opened by the Modify
    // selection below is the one that takes it.
    dialog_script::Push([](CDialog* font) {
      font->GetDlgItem(1137)->UserSelect(2);  // Bold
      font->GetDlgItem(IDOK)->UserClick();
    });
    EXPECT_EQ(d->GetDlgItem(kSheetModify)->GetCurSel(), kModifyNone);
    d->GetDlgItem(kSheetModify)->UserSelect(0);
    EXPECT_EQ(d->GetDlgItem(kSheetModify)->GetCurSel(), kModifyNone) << "ready for Font... again";
    // "Font..." again at once: the font dialog opens a second time.
    dialog_script::Push([&](CDialog* font) {
      ++second_font_runs;
      font->GetDlgItem(IDCANCEL)->UserClick();
    });
    d->GetDlgItem(kSheetModify)->UserSelect(0);
    d->GetDlgItem(kSheetList)->UserSelect(0);
    d->GetDlgItem(kSheetApply)->UserClick();
    // Cancel after Apply: the checks below show that the committed change stays.
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  ASSERT_EQ(StyleSheetsFormatDialog(record, 0), 0);
  EXPECT_EQ(EntryOf(SListNext(SListFirst(&record->styles)))->char_bytes[0] & 1, 1) << "Apply committed";
  EXPECT_EQ(reinterpret_cast<TextRun*>(SListFirst(&Para(0)->runs))->style1 & 1, 1);
  EXPECT_EQ(reinterpret_cast<TextRun*>(SListFirst(&Para(1)->runs))->style1, 0)
      << "No Style cleared the deviation";
  EXPECT_TRUE(UndoNames().empty()) << "style mode takes no undo step";
  EXPECT_EQ(second_font_runs, 1);
}

// The import borrows the record's file name for the chosen path, so the document's own name must
// be back afterwards.
TEST_F(StyleSheetsDialogTest, ImportButtonKeepsTheDocumentsName) {
  Build({"one"});
  const std::string path = StyleFile({"Imported"});
  std::snprintf(record->file_name, sizeof record->file_name, "%s", "/tmp/mine.qmd");
  int count = 0;
  dialog_script::Push([&](CDialog* d) {
    file_dialog_script::PushFile(path);
    d->GetDlgItem(kSheetImport)->UserClick();
    // "No Style", Normal and the imported style. Three rows show that the open dialog refilled its
    // list after the import.
    count = d->GetDlgItem(kSheetList)->GetCount();
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  ASSERT_EQ(StyleSheetsFormatDialog(record, 0), 0);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(record->file_name, "/tmp/mine.qmd");
  EXPECT_EQ(SListLength(&record->styles), 1) << "cancelled";
}

}  // namespace
}  // namespace scrivane::testing
