/*
 * Runs the insert and create commands for index and list entries with scripted user steps in
 * headless dialogs, and checks what they leave in the document. The fixture lays out three short
 * paragraphs, makes their frame the active object and puts the caret at the start. RunDialog
 * queues a script and then runs the command, so expectations inside a script see the controls
 * while the dialog is open, and those after it see the stored entries, lists and paragraphs. Each
 * script ends with a click on OK or Cancel. Later steps in a test build on entries made by earlier
 * ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/frame_wnd.h"
#include "wordproc/app/markers.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/index_dialogs.h"
#include "wordproc/dialogs/list_dialogs.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
using Lines = std::vector<std::string>;

// The four dialogs run headless by their commands on a page's main text.
class IndexDialogsTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // A fatal failure in the base SetUp leaves only that function, so it has to be asked for here
    // before record is used.
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(MarkersInit(record));
    // Set only once MarkersInit has succeeded, so that TearDown frees the markers only when there
    // are some.
    markers_ = true;
    UseRealViewService();
    frame = Body();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    story->current_frame = frame;
    world->active = frame;
    ASSERT_EQ(StoryBuild(story, frame, Paras({"Fruit and banana", "Chapter one", "Chapter two"})), 0);
    Plain(story);
    LayOutAll(story);
    Caret(0, 0);
  }
  void TearDown() override {
    // Drops steps that a failed test left queued, which would otherwise run in the next test's
    // dialog.
    dialog_script::Reset();
    // MarkersFree works on record, so it comes before the base fixture is torn down.
    if (markers_) MarkersFree(record);
    DialogsTest::TearDown();
  }
  // Runs the command with the user's steps in its dialog.
  int32_t RunDialog(const char* command, const std::function<void(CDialog*)>& user) {
    // The dialog opens inside Run, so its steps must be queued first.
    dialog_script::Push(user);
    const int32_t answer = Run(command);
    // A step still pending means that the command returned without opening its dialog, in which
    // case the expectations in the script were never checked.
    EXPECT_EQ(dialog_script::Pending(), 0u);
    return answer;
  }
  static bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled(); }
  Lines ListNamesOfDocument() {
    Lines out;
    for (SListNode* n = SListFirst(&record->index_lists); n; n = SListNext(n))
      out.push_back(reinterpret_cast<ListDef*>(n)->name);
    return out;
  }
  bool markers_ = false;
};

TEST_F(IndexDialogsTest, InsertIndexEntryPicksAParentLine) {
  // An entry "Fruit" exists; the dialog opens on the selected "banana".
  Caret(0, 0);
  // This first entry supplies the one parent line that the second run finds in its list.
  ASSERT_EQ(RunDialog("InsertIndexEntry",
                      [](CDialog* d) {
                        d->GetDlgItem(kIndexEntryMain)->UserType("Fruit");
                        d->GetDlgItem(IDOK)->UserClick();
                      }),
            0);
  // "banana" stood at 10 to 16; the mark of the first entry now takes one place at the start of
  // the paragraph, so the selection is 11 to 17, end exclusive.
  Select(0, 11, 0, 17);
  std::string caption;
  ASSERT_EQ(RunDialog("InsertIndexEntry",
                      [&](CDialog* d) {
                        caption = d->GetDlgItem(IDOK)->GetWindowText();
                        EXPECT_EQ(d->GetDlgItemText(kIndexEntryMain), "banana");
                        EXPECT_FALSE(Enabled(d, kIndexEntryFirst));
                        EXPECT_FALSE(Enabled(d, kIndexEntrySecond));
                        EXPECT_EQ(d->GetDlgItem(kIndexEntryList)->GetCount(), 1);
                        // Picking a parent line turns the text into a sub-entry: "Fruit" takes the
                        // main field, "banana" moves down to the first sub-entry, and that field
                        // is enabled and gets the focus.
                        d->GetDlgItem(kIndexEntryList)->UserSelect(0);
                        EXPECT_EQ(d->GetDlgItemText(kIndexEntryMain), "Fruit");
                        EXPECT_EQ(d->GetDlgItemText(kIndexEntryFirst), "banana");
                        EXPECT_TRUE(Enabled(d, kIndexEntryFirst));
                        EXPECT_FALSE(Enabled(d, kIndexEntrySecond));
                        EXPECT_EQ(kro::ui::CWnd::GetFocus(), d->GetDlgItem(kIndexEntryFirst));
                        d->GetDlgItem(kIndexEntryIncludeAll)->UserClick();
                        d->GetDlgItem(IDOK)->UserClick();
                      }),
            0);
  EXPECT_EQ(caption, "Insert");
  // tailpred is the last node of the list, here the entry that was just added.
  auto* last = reinterpret_cast<IndexEntry*>(record->notes.tailpred);
  EXPECT_STREQ(last->texts[0], "Fruit");
  EXPECT_STREQ(last->texts[1], "banana");
  // Index generation reads the same bits: 1 makes it search the whole story for the text, 4 makes
  // it compare the text behind the mark with texts[1].
  EXPECT_EQ(last->flags[0], 1 | 4);  // include all, the selection was the first sub-entry
  // Cancel adds nothing.
  ASSERT_EQ(RunDialog("InsertIndexEntry", [](CDialog* d) { d->GetDlgItem(IDCANCEL)->UserClick(); }), 0);
  EXPECT_EQ(SListLength(&record->notes), 2);
}

TEST_F(IndexDialogsTest, CreateIndexOffersStylesAndCreates) {
  // The selected "Fruit" is enough for an entry, so the script only has to click OK.
  Select(0, 0, 0, 5);
  RunDialog("InsertIndexEntry", [](CDialog* d) { d->GetDlgItem(IDOK)->UserClick(); });
  std::string caption;
  ASSERT_EQ(RunDialog("CreateIndex",
                      [&](CDialog* d) {
                        caption = d->GetDlgItem(IDOK)->GetWindowText();
                        EXPECT_EQ(d->GetDlgItemText(kCreateIndexTitle), "Index");
                        EXPECT_EQ(d->GetDlgItem(kCreateIndexEntryStyle)->GetCount(), 1);
                        EXPECT_EQ(d->GetDlgItem(kCreateIndexEntryStyle)->GetCurSel(), 0);
                        // Twenty characters are typed and nine stay, the limit
                        // kCreateIndexShortChars.
                        d->GetDlgItem(kCreateIndexSeparator)->UserType("; and more than nine");
                        EXPECT_EQ(d->GetDlgItemText(kCreateIndexSeparator).size(), 9u);
                        // This click turns the letter headings off, which is why no "F" paragraph
                        // is expected before "Fruit, 1".
                        d->GetDlgItem(kCreateIndexHeadings)->UserClick();
                        d->GetDlgItem(kCreateIndexTitle)->UserType("Register");
                        d->GetDlgItem(IDOK)->UserClick();
                      }),
            0);
  EXPECT_EQ(caption, "Create");
  const Lines texts = Texts();
  ASSERT_GE(texts.size(), 4u);
  // The first empty paragraph follows the title, the last one comes from the paragraph end of the
  // entry line. The typed separator does not show, as it is written only from the second page
  // number on.
  EXPECT_EQ(Lines(texts.end() - 4, texts.end()), (Lines{"Register", "", "Fruit, 1", ""}));
}

TEST_F(IndexDialogsTest, InsertListEntryNewListsAndChoices) {
  // Two names typed in turn, then Cancel: neither list stays.
  ASSERT_EQ(RunDialog("InsertListEntry",
                      [&](CDialog* d) {
                        EXPECT_EQ(d->GetDlgItemText(kListEntryListName), "Table of Contents");
                        EXPECT_FALSE(Enabled(d, kListEntryInsert));  // no entry text yet
                        d->GetDlgItem(kListEntryListName)->UserType("Figures");
                        d->GetDlgItem(kListEntryListName)->UserLeave();
                        d->GetDlgItem(kListEntryListName)->UserType("Tables");
                        d->GetDlgItem(kListEntryListName)->UserLeave();
                        // Leaving the name field makes the list while the dialog is still open,
                        // and a second name replaces the first, so "Figures" is gone already.
                        // Cancel then takes "Tables" away too.
                        EXPECT_EQ(ListNamesOfDocument(), (Lines{"Table of Contents", "Tables"}));
                        EXPECT_EQ(d->GetDlgItem(kListEntryLists)->GetCount(), 2);
                        d->GetDlgItem(IDCANCEL)->UserClick();
                      }),
            0);
  EXPECT_EQ(ListNamesOfDocument(), (Lines{"Table of Contents"}));
  // An entry of level 2; then a second run picks it: its level, no text.
  Caret(1, 0);
  ASSERT_EQ(RunDialog("InsertListEntry",
                      [&](CDialog* d) {
                        d->GetDlgItem(kListEntryText)->UserType("Chapter one");
                        EXPECT_TRUE(Enabled(d, kListEntryInsert));
                        d->GetDlgItem(kListEntryLevel)->UserType("2");
                        d->GetDlgItem(IDOK)->UserClick();
                      }),
            0);
  ASSERT_EQ(RunDialog("InsertListEntry",
                      [&](CDialog* d) {
                        EXPECT_EQ(d->GetDlgItem(kListEntryEntries)->GetCount(), 1);
                        // The text was typed without leading spaces; the two here belong to the
                        // list row, not to the entry.
                        EXPECT_EQ(d->GetDlgItem(kListEntryEntries)->GetText(0), "  Chapter one");
                        d->GetDlgItem(kListEntryText)->UserType("something");
                        d->GetDlgItem(kListEntryEntries)->UserSelect(0);
                        EXPECT_EQ(d->GetDlgItemText(kListEntryLevel), "2");
                        EXPECT_EQ(d->GetDlgItemText(kListEntryText), "");
                        // Choosing a list drops the level taken from the picked entry, from 2 back
                        // to 0.
                        d->GetDlgItem(kListEntryLists)->UserSelect(0);
                        EXPECT_EQ(d->GetDlgItemText(kListEntryLevel), "0");
                        d->GetDlgItem(IDCANCEL)->UserClick();
                      }),
            0);
  // The typed entry text goes into the paragraph behind its mark, before the words already there,
  // hence "Chapter one" twice. The literal is split because C is a hex digit and would otherwise
  // be read as part of the \x05 escape.
  EXPECT_EQ(Texts()[1],
            "\x05"
            "Chapter oneChapter one");
}

TEST_F(IndexDialogsTest, CreateListLevelsAndListChoice) {
  Select(1, 0, 1, 7);
  RunDialog("InsertListEntry", [](CDialog* d) { d->GetDlgItem(IDOK)->UserClick(); });
  std::string caption;
  ASSERT_EQ(RunDialog("CreateList",
                      [&](CDialog* d) {
                        caption = d->GetDlgItem(IDOK)->GetWindowText();
                        EXPECT_EQ(d->GetDlgItemText(kCreateListTitle), "Table of Contents");
                        EXPECT_EQ(d->GetDlgItem(kCreateListLists)->GetCount(), 1);
                        // Typing a first level and leaving the field switches the radio buttons to
                        // the range by itself; going back to all levels sets both fields to 0.
                        d->GetDlgItem(kCreateListFirst)->UserType("2");
                        d->GetDlgItem(kCreateListFirst)->UserLeave();
                        EXPECT_EQ(d->GetCheckedRadioButton(kCreateListAllLevels, kCreateListRange),
                                  kCreateListRange);
                        EXPECT_EQ(d->GetDlgItemText(kCreateListFirst), "2");
                        d->GetDlgItem(kCreateListAllLevels)->UserClick();
                        EXPECT_EQ(d->GetDlgItemText(kCreateListFirst), "0");
                        EXPECT_EQ(d->GetDlgItemText(kCreateListLast), "0");
                        // The last-only box depends on the page numbers box: the first click turns
                        // numbers off and disables it, the second restores both.
                        d->GetDlgItem(kCreateListNumbers)->UserClick();
                        EXPECT_FALSE(Enabled(d, kCreateListLastOnly));
                        d->GetDlgItem(kCreateListNumbers)->UserClick();
                        EXPECT_TRUE(Enabled(d, kCreateListLastOnly));
                        // The typed title is there to be overwritten: picking a list puts that
                        // list's name back.
                        d->GetDlgItem(kCreateListTitle)->UserType("x");
                        d->GetDlgItem(kCreateListLists)->UserSelect(0);
                        EXPECT_EQ(d->GetDlgItemText(kCreateListTitle), "Table of Contents");
                        d->GetDlgItem(IDOK)->UserClick();
                      }),
            0);
  EXPECT_EQ(caption, "Create");
  // The list went in at the caret with all levels.
  const Lines texts = Texts();
  // The entry came from the selected "Chapter", so its line is that text, a tab and page number 1.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Chapter\t1"), texts.end());
}

}  // namespace
}  // namespace scrivane::testing
