#include "wordproc/dialogs/notes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "wordproc/dialogs/testing/notes_fixture.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"

namespace scrivane::testing {
namespace {

using Named = std::vector<std::pair<int32_t, std::string>>;
using Ids = std::vector<int32_t>;

// Notes 1 and 2, then a note between them: it becomes 2, the old 2 becomes 3
// with its record renamed; the caret's would-be number is asked first.
TEST_F(NotesTest, NoteBetweenTwoTakesTheNextNumberAndRenumbersTheRest) {
  BodyText({"Alpha beta gamma delta"});
  ASSERT_EQ(AddNote(0, 5, "first"), 0);
  ASSERT_EQ(AddNote(0, 23, "second"), 1);
  Caret(0, 12);
  EXPECT_EQ(NoteInsert(story, 0), 1);
  EXPECT_EQ(MarkIds(), (Ids{0, 1})) << "asking inserts nothing";
  ASSERT_EQ(AddNote(0, 12, "between"), 1);
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2}));
  EXPECT_EQ(Shown()[0], "Alpha# beta #gamma delta#");
  EXPECT_EQ(Records(), (Named{{0, "Note #1"}, {2, "Note #3"}, {1, "Note #2"}}));
  EXPECT_EQ(record->current_note, 1);
  EXPECT_STORY_OK(story);
}

// A note can only go into the main flow, before the note area.
TEST_F(NotesTest, NoteRefusedAfterTheAreaAndOutsideTheMainFlow) {
  BodyText({"Body text"});
  ASSERT_EQ(AddNote(0, 4, "one"), 0);
  Rebuild();
  const Ids marks = MarkIds();
  ASSERT_EQ(marks, (Ids{0, 2048, 4095}));
  const int32_t last = static_cast<int32_t>(Texts().size()) - 1;
  Caret(last - 1, 1);  // after the anchor
  EXPECT_EQ(NoteInsert(story, 1), -1);
  EXPECT_EQ(MarkIds(), marks);
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_EQ(Flashes(), 1);
  // A free frame is no main flow.
  Object* free_frame = NewFrame();
  TextStory* free_story = FrameStory(free_frame);
  free_story->current_frame = free_frame;
  EXPECT_EQ(NoteInsert(free_story, 1), -1);
}

class NotesDeleteTest : public NotesTest {
 protected:
  // Five notes in endnote placement, one per word.
  void FiveNotes() {
    BodyText({"one two three four five"});
    const int32_t at[] = {3, 8, 15, 21, 27};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(AddNote(0, at[i], "text " + std::to_string(i + 1)), i);
    Rebuild();
    ASSERT_EQ(MarkIds(), (Ids{0, 1, 2, 3, 4, 2048, 2049, 2050, 2051, 2052, 4095}));
  }
};

// Deleting references 2 and 3 through the engine's own deletion: their
// texts and anchors go, note 5 becomes 3 with its anchor and record.
TEST_F(NotesDeleteTest, DeletingTwoReferencesRenumbersTheLaterNotes) {
  FiveNotes();
  Select(0, 5, 0, 17);  // "wo# three#"
  TextDeleteSelection(0, story);
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2, 2048, 2049, 2050, 4095}));
  EXPECT_EQ(NoteList(), (Named{{0, "text 1"}, {1, "text 4"}, {2, "text 5"}}));
  EXPECT_EQ(Records(), (Named{{0, "Note #1"}, {1, "Note #2"}, {2, "Note #3"}}));
  const std::vector<std::string> shown = Shown();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(shown.end() - 4, shown.end()),
            (std::vector<std::string>{"#\ttext 1", "#\ttext 4", "#\ttext 5", "#"}));
  EXPECT_STORY_OK(story);
}

// Deleting every reference removes the whole note area with its end mark.
TEST_F(NotesDeleteTest, DeletingAllReferencesRemovesTheArea) {
  FiveNotes();
  Select(0, 0, 0, 28);
  TextDeleteSelection(0, story);
  EXPECT_EQ(MarkIds(), Ids{});
  EXPECT_EQ(NoteList(), Named{});
  EXPECT_EQ(Records(), Named{});
  EXPECT_STORY_OK(story);
}

// Anchors deleted from the area take their references, records and texts.
TEST_F(NotesDeleteTest, DeletingAnAnchorTakesItsReferenceAndText) {
  FiveNotes();
  const int32_t paras = static_cast<int32_t>(Texts().size());
  // The anchor paragraph of note 2 (five anchors, then the end mark).
  Select(paras - 5, 0, paras - 4, 0);
  TextDeleteSelection(0, story);
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2, 3, 2048, 2049, 2050, 2051, 4095}));
  EXPECT_EQ(NoteList(), (Named{{0, "text 1"}, {1, "text 3"}, {2, "text 4"}, {3, "text 5"}}));
  EXPECT_EQ(Shown()[0], "one# two three# four# five#");
  EXPECT_STORY_OK(story);
}

// A stray reference after the area's end mark (as a file may bring it)
// goes with its note's anchor; deleting every anchor takes the end mark
// too, judged by what stands before it while the marks after it go.
TEST_F(NotesDeleteTest, DeletingTheAnchorsAlsoTakesAStrayReferenceAfterTheArea) {
  FiveNotes();
  const int32_t paras = static_cast<int32_t>(Texts().size());
  Caret(paras - 1, 1);  // after the end mark
  ASSERT_EQ(NoteInsertMark(story, body, kCharMarker2, 1), 0);
  Select(paras - 6, 0, paras - 1, 0);  // the five anchor paragraphs
  TextDeleteSelection(0, story);
  EXPECT_EQ(MarkIds(), Ids{});
  EXPECT_EQ(NoteList(), Named{});
  EXPECT_EQ(Records(), Named{});
  EXPECT_STORY_OK(story);
}

// The queue waits while the active object is no main flow frame.
TEST_F(NotesDeleteTest, RepairWaitsForTheMainFlow) {
  FiveNotes();
  auto* node = static_cast<NoteQueueNode*>(MemCalloc(1, sizeof(NoteQueueNode)));
  ASSERT_NE(node, nullptr);
  node->id = 2049;  // the anchor of note 2, as if deleted
  SListAddBefore(node, &record->free_note_numbers.tail);
  world->active = NewFrame();
  NotesRepairDeleted(record);
  EXPECT_EQ(NoteList().size(), 5u);
  world->active = body;
  NotesRepairDeleted(record);
  EXPECT_EQ(NoteList(), (Named{{0, "text 1"}, {1, "text 3"}, {2, "text 4"}, {3, "text 5"}}));
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2, 3, 2048, 2049, 2050, 2051, 4095}));
  EXPECT_TRUE(SListIsEmpty(&record->free_note_numbers));
}

TEST_F(NotesTest, BookmarkNamesRefusedAndAccepted) {
  BodyText({"Some words to mark"});
  Caret(0, 4);
  BookmarkInsert("Intro", story);
  ASSERT_EQ(MarkIds(kCharMarker), (Ids{4096}));
  const struct {
    const char* name;
    bool made;
  } cases[] = {{"note #7", false}, {"NOTE #", false},  {"##note", false},
               {"intro", false},   {"Notebook", true}, {"Note 7", true}};
  for (const auto& c : cases) {
    const size_t before = Records().size();
    BookmarkInsert(c.name, story);
    EXPECT_EQ(Records().size(), before + (c.made ? 1 : 0)) << c.name;
  }
  EXPECT_EQ(MarkIds(kCharMarker), (Ids{4096, 4097, 4098}));
  EXPECT_EQ(record->current_note, 4098);
  ASSERT_EQ(BookmarkNamesBuild(record), 1);
  EXPECT_EQ(SListLength(&record->bookmark_names), 3);
  EXPECT_STORY_OK(story);
}

// The end mark shows nothing; an anchor shows its note's number.
TEST_F(NotesTest, NoteNumbersDrawnFromTheFirstNoteNumber) {
  BodyText({"x"});
  record->note_offset = 5;
  const auto width = [&](int32_t id) {
    story->current_marker = static_cast<uint16_t>(id);
    return NoteDrawNumber(&g, story, body, 2);
  };
  EXPECT_EQ(width(kNoteAreaEnd), 0);
  EXPECT_GT(width(2), 0);
  EXPECT_EQ(width(2), width(kNoteAnchorBase + 2));
  EXPECT_GT(width(5), width(4)) << "10 is wider than 9";
}

// The jump lands right after the last inserted mark; with no such record it
// changes nothing.
TEST_F(NotesTest, GoToLastLandsAfterTheLastInsertedMark) {
  BodyText({"Alpha beta gamma", "delta"});
  ASSERT_EQ(AddNote(0, 5, "a"), 0);
  Caret(1, 2);
  BookmarkInsert("Here", story);
  ASSERT_EQ(AddNote(0, 12, "b"), 1);
  Caret(1, 0);
  NoteGoToLast(record);
  EXPECT_EQ(story->caret.para, Para(0));
  EXPECT_EQ(CaretIndex(), 13);
  record->current_note = 4096;
  NoteGoToLast(record);
  EXPECT_EQ(story->caret.para, Para(1));
  EXPECT_EQ(CaretIndex(), 3);
  record->current_note = 77;
  NoteGoToLast(record);
  EXPECT_EQ(CaretIndex(), 3);
}

}  // namespace
}  // namespace scrivane::testing
