#include "wordproc/dialogs/note_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/variables.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/dialogs/testing/notes_fixture.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_frame.h"

namespace scrivane::testing {
namespace {

using Named = std::vector<std::pair<int32_t, std::string>>;
using Ids = std::vector<int32_t>;

class NoteTextsTest : public NotesTest {
 protected:
  // Per note: its paragraphs as the texts of their lines, joined.
  std::vector<std::vector<std::string>> FootParas() {
    std::vector<std::vector<std::string>> out;
    for (auto* n = Notes(); n; n = Next(n)) {
      out.emplace_back();
      for (SListNode* p = SListFirst(&n->paras); p; p = SListNext(p)) {
        std::string text;
        for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l)) text += LineText(LineOf(l));
        out.back().push_back(text);
      }
    }
    return out;
  }
  // The pages the lines of a note stand on, in order.
  static std::vector<int32_t> LinePages(NoteText* n) {
    std::vector<int32_t> out;
    for (SListNode* p = SListFirst(&n->paras); p; p = SListNext(p))
      for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l))
        out.push_back(LineOf(l)->generated & 0x7FFF);
    return out;
  }
  int32_t Zone(int32_t page) {
    Object* f = body;
    while (f && FrameLink(f)->index < page) f = FrameLink(f)->next;
    return f ? FrameLink(f)->bottom_reserve : -1;
  }
  int32_t ZoneLimit() {
    return (FrameSlot(body, kSlotHeight) - story->top_margin - story->bottom_margin) * 5 / 6;
  }
  static std::string Long(int words) {
    std::string out;
    for (int i = 0; i < words; ++i) out += "word" + std::to_string(i) + " ";
    return out;
  }
};

// Endnotes become an area after a page break; switching to footnotes takes
// the area away with the paragraph end before it.
TEST_F(NoteTextsTest, EndnotesToFootnotesRemovesTheAreaAndItsParagraphEnd) {
  BodyText({"First paragraph", "Second"});
  ASSERT_EQ(AddNote(0, 5, "alpha"), 0);
  ASSERT_EQ(AddNote(1, 6, "beta\\tgamma"), 1);
  Rebuild();
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{"First# paragraph", "Second#", "#\talpha", "#\tbeta\tgamma", "#"}));
  EXPECT_EQ(Para(1)->break_after, 1) << "the area starts a page";
  EXPECT_STORY_OK(story);
  Placement(true);
  Rebuild();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"First# paragraph", "Second#"}));
  EXPECT_EQ(FootParas(), (std::vector<std::vector<std::string>>{{"1\talpha"}, {"2\tbeta\tgamma"}}));
  EXPECT_GT(Zone(0), 0);
  // And back: the area again, once.
  Placement(false);
  Rebuild();
  Rebuild();
  EXPECT_EQ(MarkIds(), (Ids{0, 1, 2048, 2049, 4095}));
  EXPECT_EQ(Zone(0), 0);
  EXPECT_STORY_OK(story);
}

// Paragraph marks split a footnote; only the first paragraph has the
// number, raised.
TEST_F(NoteTextsTest, ParagraphMarkMakesTwoFootnoteParagraphs) {
  Placement(true);
  BodyText({"Body"});
  ASSERT_EQ(AddNote(0, 4, "first\xB6second\\\\"), 0);
  Rebuild();
  EXPECT_EQ(FootParas(), (std::vector<std::vector<std::string>>{{"1\tfirst", "second\\"}}));
  NoteText* n = Notes();
  Paragraph* first = ParaOf(SListFirst(&n->paras));
  EXPECT_EQ(FirstRun(first)->style2 & 1, 1);
  ASSERT_NE(SListNext(FirstRun(first)), nullptr);
  EXPECT_EQ(RunOf(SListNext(FirstRun(first)))->start, 2u);
  EXPECT_EQ(RunOf(SListNext(FirstRun(first)))->style2 & 1, 0);
  Paragraph* second = ParaOf(SListNext(&first->node));
  EXPECT_EQ(FirstRun(second)->style2 & 1, 0);
}

// With first note number 5 the third note shows 7 in the text, in the area
// and at the foot; a user's bookmark keeps its name through rebuilds.
TEST_F(NoteTextsTest, FirstNoteNumberFollowsEverywhereAndBookmarksKeepNames) {
  BodyText({"a b c d"});
  Caret(0, 1);
  BookmarkInsert("Mine", story);
  record->note_offset = 5;
  ASSERT_EQ(AddNote(0, 2, "x"), 0);
  ASSERT_EQ(AddNote(0, 4, "y"), 1);
  ASSERT_EQ(AddNote(0, 6, "z"), 2);
  Rebuild();
  const auto width = [&](int32_t id) {
    story->current_marker = static_cast<uint16_t>(id);
    return NoteDrawNumber(&g, story, body, 2);
  };
  EXPECT_EQ(width(2), width(kNoteAnchorBase + 2));
  EXPECT_EQ(Shown().back(), "#") << "the end mark";
  record->note_offset = 1;
  Rebuild();
  EXPECT_EQ(Records(), (Named{{4096, "Mine"}, {0, "Note #1"}, {1, "Note #2"}, {2, "Note #3"}}));
  record->note_offset = 5;
  Rebuild();
  EXPECT_EQ(Records(), (Named{{4096, "Mine"}, {0, "Note #5"}, {1, "Note #6"}, {2, "Note #7"}}));
  Placement(true);
  Rebuild();
  EXPECT_EQ(FootParas()[2], std::vector<std::string>{"7\tz"});
  EXPECT_EQ(MarkIds(kCharMarker), Ids{4096});
}

// Notes on one page share its zone; what no longer fits under five sixths
// of the page continues at the foot of the next page, which the layout
// keeps. Note texts hold at most 999 characters: five long ones overflow.
TEST_F(NoteTextsTest, NotesShareAZoneAndOverflowToTheNextPage) {
  Placement(true);
  BodyText({"One short body paragraph."});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddNote(0, 3 + i, Long(130)), i);
  Rebuild();
  std::vector<int32_t> all;
  EXPECT_EQ(Notes()->first_page, 0);
  for (auto* n = Notes(); n; n = Next(n)) {
    const std::vector<int32_t> pages = LinePages(n);
    EXPECT_EQ(n->first_page, pages.front());
    EXPECT_GT(pages.size(), 5u);
    EXPECT_EQ(n->last_page, pages.back());
    all.insert(all.end(), pages.begin(), pages.end());
  }
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(all.front(), 0);
  EXPECT_EQ(all.back(), 1);
  EXPECT_LE(Zone(0), ZoneLimit());
  EXPECT_GT(Zone(0), ZoneLimit() * 9 / 10);
  EXPECT_GT(Zone(1), 0);
  EXPECT_EQ(DocPageCount(world), 2);
  EXPECT_EQ(story->frames_in_chain, 2);
  EXPECT_STORY_OK(story);
}

// A view that adds no page ends the placement: the rest stays unplaced and
// the zone at its limit.
TEST_F(NoteTextsTest, RefusedPageEndsPlacement) {
  Placement(true);
  BodyText({"Body"});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(AddNote(0, 1 + i, Long(130)), i);
  KROSetVariable(KROV_VIEWSERVICE, 0);
  Rebuild();
  EXPECT_EQ(DocPageCount(world), 1);
  EXPECT_GT(Zone(0), ZoneLimit() * 9 / 10);
  EXPECT_LE(Zone(0), ZoneLimit());
  NoteText* last = Notes();
  while (Next(last)) last = Next(last);
  EXPECT_EQ(LinePages(last).back(), 0x7FFF);
  EXPECT_EQ(LinePages(Notes()).front(), 0);
  UseRealViewService();
}

// The note texts come back from a saved note area.
TEST_F(NoteTextsTest, RecoverReadsTheNoteArea) {
  BodyText({"Text with notes"});
  ASSERT_EQ(AddNote(0, 4, "plain"), 0);
  ASSERT_EQ(AddNote(0, 9, "two\xB6paragraphs"), 1);
  ASSERT_EQ(AddNote(0, 15, "tab\\there"), 2);
  Rebuild();
  const Named before = NoteList();
  NoteTextListFree(record);
  DocumentFieldsUpdate(body, story);
  EXPECT_EQ(NoteList(), before);
  EXPECT_EQ(CaretIndex(), 0);
  // Without an area nothing changes.
  Fresh();
  world->active = frame;
  DocumentFieldsUpdate(frame, story);
  EXPECT_EQ(NoteList(), before);
}

// Printing and merging refresh footnotes; an edit that moves a reference to
// another page places them again.
TEST_F(NoteTextsTest, GeneratedTextFollowsMovedReferences) {
  Placement(true);
  BodyText({"Body", "More"});
  ASSERT_EQ(AddNote(1, 4, "foot"), 0);
  Rebuild();
  ASSERT_EQ(Notes()->first_page, 0);
  // A page break before the reference's paragraph.
  Caret(0, 4);
  TextInsertPageBreak(story);
  GeneratedTextLayout(record);
  EXPECT_EQ(Notes()->first_page, 1);
  EXPECT_EQ(Zone(0), 0);
  EXPECT_GT(Zone(1), 0);
  EXPECT_EQ(SendFrame(body, kMsgRequest, nullptr, kRequestMergeStart), 0);
  EXPECT_EQ(LinePages(Notes()), std::vector<int32_t>{1});
}

}  // namespace
}  // namespace scrivane::testing
