/*
 * Drives the Notes and Insert Bookmark commands from end to end. Each dialog test pushes a script
 * that plays the user, runs the command by its name, and then compares notes, records and marks
 * with what is expected. Checks inside a script see the dialog while it is open; checks after the
 * run see what reached the document. DisplayLines alone needs no dialog and calls the formatting
 * of a note's line directly.
 */
#include "wordproc/dialogs/note_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/testing/notes_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
using kro::ui::CDialogItem;
namespace dialog_script = kro::ui::dialog_script;
using Named = std::vector<std::pair<int32_t, std::string>>;
using Ids = std::vector<int32_t>;

class NoteDialogsTest : public NotesTest {
 protected:
  void TearDown() override {
    // The scripts are kept outside the fixture, so they are cleared here and none is left for the
    // next test.
    dialog_script::Reset();
    NotesTest::TearDown();
  }
  // Runs a command whose dialog the user works through, then closes with
  // the button.
  int32_t RunWith(const char* command, const std::function<void(CDialog*)>& user, int button) {
    // The script is pushed before the command starts, because Run returns only after the dialog
    // has closed. The closing click comes last, so the user function always works on an open
    // dialog.
    dialog_script::Push([user, button](CDialog* d) {
      user(d);
      d->GetDlgItem(button)->UserClick();
    });
    return Run(command);
  }
  static std::vector<std::string> Lines(CDialog* d) {
    std::vector<std::string> out;
    CDialogItem* list = d->GetDlgItem(kNotesNumber);
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetText(i));
    return out;
  }
  static bool Enabled(CDialog* d, int id) { return d->GetDlgItem(id)->IsWindowEnabled() != 0; }
};

// Without notes the number and text are disabled until "&Insert" adds the
// new note; a second "&Insert" is not offered. OK puts the reference in.
TEST_F(NoteDialogsTest, InsertIntoADocumentWithoutNotes) {
  BodyText({"Body text"});
  Caret(0, 4);
  // Set at the end of the script. Without it, a dialog that never opened would skip the checks
  // inside unnoticed.
  bool checked = false;
  EXPECT_EQ(RunWith(
                "Notes",
                [&](CDialog* d) {
                  EXPECT_FALSE(Enabled(d, kNotesNumber));
                  EXPECT_FALSE(Enabled(d, kNotesText));
                  EXPECT_EQ(Lines(d), std::vector<std::string>{});
                  d->GetDlgItem(kNotesInsert)->UserClick();
                  EXPECT_EQ(Lines(d), std::vector<std::string>{"1: (new note)"});
                  EXPECT_TRUE(Enabled(d, kNotesNumber));
                  EXPECT_TRUE(Enabled(d, kNotesText));
                  EXPECT_FALSE(Enabled(d, kNotesInsert));
                  EXPECT_EQ(d->GetDlgItem(kNotesNumber)->GetCurSel(), 0);
                  d->GetDlgItem(kNotesText)->UserType("A note");
                  // Leaving the field is what stores the text, so the line changes from the
                  // placeholder to the typed words only now.
                  d->GetDlgItem(kNotesText)->UserLeave();
                  EXPECT_EQ(Lines(d), std::vector<std::string>{"1: A note"});
                  checked = true;
                },
                IDOK),
            0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(NoteList(), (Named{{0, "A note"}}));
  // One note gives the id 0 and the id 0 + 2048, with 4095 once. Three notes, in a later test,
  // give 0 to 2, 2048 to 2050 and again a single 4095.
  EXPECT_EQ(MarkIds(), (Ids{0, 2048, 4095}));
  // The caret stood after the fourth character, so the reference, shown as #, follows Body.
  EXPECT_EQ(Shown()[0], "Body# text");
  // No notes block may stay behind once the command has returned.
  EXPECT_EQ(StoryBlockLive(world, StoryBlock::kNotes), nullptr);
  EXPECT_STORY_OK(story);
}

// Cancel after "&Insert" leaves no note and no reference.
TEST_F(NoteDialogsTest, CancelAfterInsertLeavesNothing) {
  BodyText({"Body text"});
  EXPECT_EQ(RunWith(
                "Notes", [](CDialog* d) { d->GetDlgItem(kNotesInsert)->UserClick(); }, IDCANCEL),
            0);
  EXPECT_EQ(NoteList(), Named{});
  EXPECT_EQ(MarkIds(), Ids{});
  EXPECT_EQ(Records(), Named{});
}

// A note inserted before two others shows first, the others renumbered,
// before OK; a long text is cut in its line.
TEST_F(NoteDialogsTest, NewNoteBeforeOthersRenumbersTheLines) {
  BodyText({"one two three"});
  const std::string sixty(60, 'x');
  ASSERT_EQ(AddNote(0, 7, sixty), 0);
  ASSERT_EQ(AddNote(0, 13, "last"), 1);
  Rebuild();
  // Position 3 lies before both references, at 7 and 13, so the new note must become number 1.
  Caret(0, 3);
  EXPECT_EQ(
      RunWith(
          "Notes",
          [&](CDialog* d) {
            EXPECT_EQ(Lines(d), (std::vector<std::string>{"1: " + std::string(33, 'x') + "...", "2: last"}));
            // Only the line is cut; the text field shows all sixty letters.
            EXPECT_EQ(d->GetDlgItemText(kNotesText), sixty);
            d->GetDlgItem(kNotesInsert)->UserClick();
            EXPECT_EQ(Lines(d), (std::vector<std::string>{"1: (new note)",
                                                          "2: " + std::string(33, 'x') + "...", "3: last"}));
            // Index 2 is the note that was at index 1 before the insert.
            d->GetDlgItem(kNotesNumber)->UserSelect(2);
            EXPECT_EQ(d->GetDlgItemText(kNotesText), "last");
          },
          IDOK),
      0);
  // Nothing was typed for the new note, so it keeps its placeholder as text. OK is clicked with
  // the third note chosen, and the other two stay unchanged.
  EXPECT_EQ(NoteList(), (Named{{0, "(new note)"}, {1, sixty}, {2, "last"}}));
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2, 2048, 2049, 2050, 4095}));
  // The notes added as 0 and 1 now have the ids 1 and 2. The new note's record stands last
  // although its note comes first.
  EXPECT_EQ(Records(), (Named{{1, "Note #2"}, {2, "Note #3"}, {0, "Note #1"}}));
}

// A whole line may have 40 characters: "12: " and 36 digits just fit. With 37 digits the text is
// cut to 32 and three dots are added, 39 in all. A null text shows as question marks, an empty one
// as nothing after the number.
TEST_F(NoteDialogsTest, DisplayLines) {
  const struct {
    int32_t number;
    const char* text;
    const char* line;
  } cases[] = {{1, nullptr, "1: ???"},
               {1, "short", "1: short"},
               {12, "012345678901234567890123456789012345", "12: 012345678901234567890123456789012345"},
               {12, "0123456789012345678901234567890123456", "12: 01234567890123456789012345678901..."},
               {-3, "", "-3: "}};
  for (const auto& c : cases) {
    char line[kNoteLineMax + 1];
    NoteDisplayLine(c.number, c.text, line);
    EXPECT_STREQ(line, c.line);
  }
}

// The proposed name is the selection (empty without one, the first 39
// characters of a long one); a name in use inserts nothing.
TEST_F(NoteDialogsTest, InsertBookmarkProposesTheSelection) {
  const std::string long_text = "A selection of well over thirty nine characters in all";
  BodyText({long_text});
  std::string shown;
  // Notes what the name field proposes and leaves it unchanged; each run overwrites shown.
  auto proposed = [&](CDialog* d) { shown = d->GetDlgItemText(kBookmarkName); };
  EXPECT_EQ(RunWith("InsertBookmark", proposed, IDCANCEL), 0);
  EXPECT_EQ(shown, "");
  Select(0, 0, 0, static_cast<int32_t>(long_text.size()));
  EXPECT_EQ(RunWith("InsertBookmark", proposed, IDCANCEL), 0);
  EXPECT_EQ(shown, long_text.substr(0, 39));
  Caret(0, 2);
  EXPECT_EQ(RunWith(
                "InsertBookmark", [](CDialog* d) { d->GetDlgItem(kBookmarkName)->UserType("Start"); }, IDOK),
            0);
  EXPECT_EQ(Records(), (Named{{4096, "Start"}}));
  Caret(0, 6);
  std::vector<std::string> listed;
  EXPECT_EQ(RunWith(
                "InsertBookmark",
                [&](CDialog* d) {
                  CDialogItem* list = d->GetDlgItem(kBookmarkList);
                  for (int i = 0; i < list->GetCount(); ++i) listed.push_back(list->GetText(i));
                  // Choosing a listed name copies it into the name field, so OK asks for a name
                  // that already exists.
                  list->UserSelect(0);
                  EXPECT_EQ(d->GetDlgItemText(kBookmarkName), "Start");
                },
                IDOK),
            0);
  EXPECT_EQ(listed, std::vector<std::string>{"Start"});
  // Still one record and one mark: the second OK added neither.
  EXPECT_EQ(Records(), (Named{{4096, "Start"}}));
  EXPECT_EQ(MarkIds(kCharMarker), Ids{4096});
  // The bookmark command, too, must leave no live block behind.
  EXPECT_EQ(StoryBlockLive(world, StoryBlock::kBookmark), nullptr);
}

}  // namespace
}  // namespace scrivane::testing
