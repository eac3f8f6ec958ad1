#include "wordproc/dialogs/page_setup_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "wordproc/dialogs/testing/page_setup_fixture.h"
#include "wordproc/text/text_notes.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialogItem;
using kro::ui::CPropertySheet;

constexpr uint32_t kPageSetupCommand = 32774;

class PageSetupSheetTest : public PageSetupTest {
 protected:
  static CDialogItem* Item(CPropertySheet* s, int page, int id) {
    if (s->GetActiveIndex() != page) s->UserSelectTab(page);
    return s->GetPage(page)->GetDlgItem(id);
  }
  static std::string Text(CPropertySheet* s, int page, int id) { return Item(s, page, id)->GetWindowText(); }
  static bool Enabled(CPropertySheet* s, int page, int id) {
    return Item(s, page, id)->IsWindowEnabled() != 0;
  }
  static int Selected(CPropertySheet* s, int page, int id) { return Item(s, page, id)->GetCurSel(); }
  // The status texts shown since `from` (the rebuild shows one and clears it).
  int Statuses(int from) { return host->recording().Count(11) - from; }
};

// The Page page shows the document; a size from the list fills the paper
// fields, typing a size picks "Custom"; facing pages enable the options
// that need them.
TEST_F(PageSetupSheetTest, PagePageShowsAndEditsThePaper) {
  record->landscape = 1;
  record->page_width = 843336;
  record->page_height = 595440;
  DocumentPageGeometry(record);
  bool ran = false;
  RunSheet(
      kPageSetupCommand,
      [&](CPropertySheet* s) {
        EXPECT_EQ(s->GetPageCount(), 3);
        EXPECT_FALSE(s->HasButton(kro::ui::ID_APPLY_NOW));
        EXPECT_FALSE(s->HasButton(kro::ui::ID_PSHELP));
        EXPECT_EQ(Selected(s, 0, kPageSize), 1);
        EXPECT_EQ(Item(s, 0, kPageLandscape)->GetCheck(), 1);
        EXPECT_EQ(Text(s, 0, kPageWidth), LengthText(843336));
        EXPECT_FALSE(Enabled(s, 0, kPageMirror));
        EXPECT_FALSE(Enabled(s, 0, kPageDoubleSpread));
        Item(s, 0, kPageWidth)->UserType("5in");
        EXPECT_EQ(Selected(s, 0, kPageSize), kPaperCustom);
        Item(s, 0, kPageWidth)->UserLeave();
        EXPECT_EQ(Text(s, 0, kPageWidth), LengthText(360000)) << "shown again in the current unit";
        Item(s, 0, kPageSize)->UserSelect(1);
        EXPECT_EQ(Selected(s, 0, kPageSize), 1);
        EXPECT_EQ(Text(s, 0, kPageWidth), LengthText(843336)) << "swapped for landscape";
        EXPECT_EQ(Text(s, 0, kPageHeight), LengthText(595440));
        Item(s, 0, kPageFacing)->UserClick();
        EXPECT_TRUE(Enabled(s, 0, kPageMirror));
        EXPECT_TRUE(Enabled(s, 0, kPageDoubleSpread));
        Item(s, 0, kPageFacing)->UserClick();
        EXPECT_FALSE(Enabled(s, 0, kPageMirror));
        EXPECT_FALSE(Enabled(s, 0, kPageDoubleSpread));
        ran = true;
      },
      IDCANCEL);
  EXPECT_TRUE(ran);
  EXPECT_EQ(record->dialog_blocks[kPageSetupSlot], nullptr) << "freed on Cancel";
  EXPECT_EQ(record->dialog_blocks[kDocOptionsSlot], nullptr);

  record->page_width = 500000;
  RunSheet(
      kPageSetupCommand, [&](CPropertySheet* s) { EXPECT_EQ(Selected(s, 0, kPageSize), kPaperCustom); },
      IDCANCEL);
}

// OK applies the page: portrait to landscape with two columns turns the
// paper and the pages; the Options page is applied only when it changed.
TEST_F(PageSetupSheetTest, OkAppliesThePageAndOnlyChangedOptions) {
  record->date_style = 99;  // no entry: only an applied Options page changes it
  RunSheet(
      kPageSetupCommand,
      [&](CPropertySheet* s) {
        Item(s, 0, kPageLandscape)->UserClick();
        Item(s, 0, kPageColumns)->UserType("2");
      },
      IDOK);
  EXPECT_EQ(record->landscape, 1);
  EXPECT_EQ(record->page_width, 843336);
  EXPECT_EQ(record->page_height, 595440);
  EXPECT_EQ(record->columns, 2);
  EXPECT_EQ(world->setup.columns, 2);
  EXPECT_EQ(world->setup.width, 843336);
  EXPECT_EQ(record->date_style, 99) << "the Options page did not change";

  RunSheet(
      kPageSetupCommand, [&](CPropertySheet* s) { Item(s, 1, kOptStartAt)->UserType("5"); }, IDOK);
  EXPECT_EQ(record->first_page_number, 5);
  EXPECT_EQ(record->date_style, 9) << "the shown entry, applied";
}

// The Options page: date code 9 is the first entry; headers off disable
// their fields; superscript 10 is kept as 25 and the sizes reach the text.
TEST_F(PageSetupSheetTest, OptionsPageShowsAndAppliesTheDocumentOptions) {
  record->date_style = 9;
  record->time_style = 3;
  record->hide_headers = 1;
  RunSheet(
      kPageSetupCommand,
      [&](CPropertySheet* s) {
        EXPECT_EQ(Selected(s, 1, kOptDate), 0);
        EXPECT_EQ(Item(s, 1, kOptDate)->GetText(0), "31. January 1997");
        EXPECT_EQ(Selected(s, 1, kOptTime), 3);
        EXPECT_FALSE(Enabled(s, 1, kOptHeaderMargin));
        EXPECT_FALSE(Enabled(s, 1, kOptFirstPage));
        Item(s, 1, kOptUseHeaders)->UserClick();
        EXPECT_TRUE(Enabled(s, 1, kOptHeaderMargin));
        Item(s, 1, kOptSuperscript)->UserType("10");
        Item(s, 1, kOptSmallCaps)->UserType("60");
      },
      IDOK);
  EXPECT_EQ(record->raised_percent, 25);
  EXPECT_EQ(record->host.raised_size, 25);
  EXPECT_EQ(record->small_caps_percent, 60);
  EXPECT_EQ(record->hide_headers, 0);
}

// What an Options change rebuilds: only the page numbering repaints; a
// header margin that does not fit above the top margin is dropped while
// the rest applies; headers off rebuild the pages.
TEST_F(PageSetupSheetTest, OptionsRebuildOnlyForHeadersAndFooters) {
  DocOptionsData* block = nullptr;
  ASSERT_EQ(DocOptionsDataGet(record, &block), 0);
  DocOptionsData kept = *block;
  EXPECT_EQ(DocOptionsDataGet(record, &block), 1) << "one block at a time";

  int from = host->recording().Count(11);
  block->first_page_number = 3;
  block->number_style = 2;
  DocOptionsDataApply(record, block);
  EXPECT_EQ(record->first_page_number, 3);
  EXPECT_EQ(record->page_number_style, 1) << "\"I II III\"";
  EXPECT_EQ(Statuses(from), 0) << "no rebuild";

  from = host->recording().Count(11);
  *block = kept;
  block->header_margin = 100000;  // below the inch of top margin
  block->show_on_first_page = 1;
  block->date_format = 5;
  DocOptionsDataApply(record, block);
  EXPECT_EQ(record->header_distance, 36000);
  EXPECT_EQ(record->header_on_first, 1);
  EXPECT_EQ(record->date_style, 7);
  EXPECT_EQ(Statuses(from), 2);

  from = host->recording().Count(11);
  *block = kept;
  block->use_headers = 0;
  DocOptionsDataApply(record, block);
  EXPECT_EQ(record->hide_headers, 1);
  EXPECT_EQ(Statuses(from), 2);
  DocOptionsDataFree(record, block);

  // Without headers the top margin need not clear the header margin.
  ASSERT_EQ(Apply([](PageSetupData& b) { b.top = 10000; }), 0);
  EXPECT_EQ(record->margin_top, 10000);
}

// The Notes page: footnotes move the note texts from the note area to the
// page feet, and the start number renumbers them.
TEST_F(PageSetupSheetTest, NotesPagePlacesAndRenumbersTheNotes) {
  BodyText({"First paragraph", "Second"});
  ASSERT_EQ(AddNote(0, 5, "alpha"), 0);
  ASSERT_EQ(AddNote(1, 6, "beta"), 1);
  Rebuild();
  ASSERT_EQ(Shown(), (std::vector<std::string>{"First# paragraph", "Second#", "#\talpha", "#\tbeta", "#"}));
  RunSheet(
      kPageSetupCommand,
      [&](CPropertySheet* s) {
        EXPECT_EQ(Item(s, 2, kNotesEndnotes)->GetCheck(), 1);
        EXPECT_EQ(Text(s, 2, kNotesStart), "1");
        Item(s, 2, kNotesFootnotes)->UserClick();
        Item(s, 2, kNotesStart)->UserType("5");
      },
      IDOK);
  EXPECT_EQ(record->note_settings[kNotePlacementAt], kNotesAtFoot);
  EXPECT_EQ(record->note_offset, 5);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"First# paragraph", "Second#"})) << "the note area went";
  ASSERT_NE(Notes(), nullptr);
  ASSERT_NE(SListFirst(&Notes()->paras), nullptr);
  const TextLine* line = LineOf(SListFirst(&ParaOf(SListFirst(&Notes()->paras))->lines));
  EXPECT_EQ(LineText(line), "5\talpha");
  EXPECT_STORY_OK(story);
}

}  // namespace
}  // namespace scrivane::testing
