// Sorting the selected paragraphs of a laid-out story, the Sort block and
// dialog.
#include "wordproc/dialogs/sort_paragraphs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;
using Texts_ = std::vector<std::string>;

// Adds two things to the shared dialog fixture: a selection over the whole story and the removal
// of leftover dialog scripts.
class SortTest : public testing::DialogsTest {
 protected:
  void TearDown() override {
    // Scripts go before the base fixture is torn down, so one left unused cannot answer a dialog
    // of a later test.
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  void SelectAll() {
    const int32_t last = static_cast<int32_t>(Texts().size()) - 1;
    // Starts after the first character of the first paragraph and ends after the first of the
    // last: for three paragraphs, Select(0, 1, 2, 1).
    Select(0, 1, last, 1);  // partly selected ends still sort whole
  }
};

TEST_F(SortTest, OrdersWithoutRegardToCase) {
  struct Case {
    const char* name;
    Texts_ before;
    int32_t order;
    Texts_ after;
  };
  // As long as kSortKeyMax, so the "z" and "a" added below are the 256th characters and never
  // reach the key.
  const std::string common(255, 'k');
  // In the accented case both words fold to 0xE9, 't' and then differ: 'e' (0x65) is below 0xE9,
  // so the capitalised word comes first, and "d" (0x64) precedes both. In the descending tie,
  // sorting upwards and reversing would swap "B" and "b".
  const std::vector<Case> cases = {
      {"ascending", {"beta", "Alpha", "gamma"}, 0, {"Alpha", "beta", "gamma"}},
      {"descending", {"beta", "Alpha", "gamma"}, 1, {"gamma", "beta", "Alpha"}},
      {"equal keys keep their order", {"b", "Ab", "aB", "AB"}, 0, {"Ab", "aB", "AB", "b"}},
      {"equal keys descending keep their order", {"x", "B", "b", "a"}, 1, {"x", "B", "b", "a"}},
      {"a prefix first", {"abc", "ab", "a"}, 0, {"a", "ab", "abc"}},
      {"accented capitals fold", {"\xE9t\xE9", "\xC9te", "d"}, 0, {"d", "\xC9te", "\xE9t\xE9"}},
      {"keys equal in their first 255 characters",
       {common + "z", common + "a"},
       0,
       {common + "z", common + "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases build stories of different lengths, so each starts from a new one.
    Fresh();
    Build(c.before);
    SelectAll();
    EXPECT_EQ(SortParagraphs(world, c.order), 0);
    EXPECT_EQ(Texts(), c.after);
    EXPECT_STORY_OK(story);
    EXPECT_EQ(record->last_sort_order, c.order);
  }
}

TEST_F(SortTest, SortsOnlyTheSelectedParagraphsAndUndoInsertsNothing) {
  Build({"top", "c", "b", "a", "bottom"});
  // "bottom" follows the selection, so the deletion runs up to its start and the scrap gets one
  // entry more than the three sorted.
  Select(1, 0, 3, 1);
  EXPECT_EQ(SortParagraphs(world, 0), 0);
  EXPECT_EQ(Texts(), (Texts_{"top", "a", "b", "c", "bottom"}));
  EXPECT_EQ(record->undo_scrap.length, 0u);
  EXPECT_TRUE(SListIsEmpty(&record->undo_scrap.paras)) << "the borrowed scrap is spent";
  Run("Undo");
  EXPECT_EQ(Texts(), (Texts_{"top", "a", "b", "c", "bottom"})) << "Undo inserts nothing";
  EXPECT_STORY_OK(story);

  // One paragraph, or a caret, sorts nothing.
  Select(1, 0, 1, 1);
  EXPECT_EQ(SortParagraphs(world, 1), 0);
  EXPECT_EQ(Texts(), (Texts_{"top", "a", "b", "c", "bottom"}));
  // Without an active object no story is found; Fresh below sets up a new world state for the last
  // part.
  world->active = nullptr;
  EXPECT_EQ(SortParagraphs(world, 0), 1) << "no text frame";

  // The story's last paragraphs sort apart from the one before them.
  Fresh();
  // No paragraph follows "a" here, so the selection has to end at the end of its last line
  // instead.
  Build({"top", "c", "b", "a"});
  Select(1, 0, 3, 1);
  EXPECT_EQ(SortParagraphs(world, 0), 0);
  EXPECT_EQ(Texts(), (Texts_{"top", "a", "b", "c"}));
  EXPECT_STORY_OK(story);
}

TEST_F(SortTest, TextCommandsSortAtOnce) {
  Build({"beta", "Alpha", "gamma"});
  const TextServices saved = TextGetServices();
  TextServices services = saved;
  // The text commands reach the sort through this service pointer, so the test installs it itself.
  services.sort_paragraphs = &SortParagraphs;
  TextSetServices(&services);
  SelectAll();
  EXPECT_EQ(Run("SortDescending"), 0);
  EXPECT_EQ(Texts(), (Texts_{"gamma", "beta", "Alpha"}));
  // Selects again, so the second command does not depend on what the first sort left selected.
  SelectAll();
  EXPECT_EQ(Run("SortAscending"), 0);
  EXPECT_EQ(Texts(), (Texts_{"Alpha", "beta", "gamma"}));
  // Only non-fatal checks stand above, so the shared services are restored even when one fails.
  TextSetServices(&saved);
}

TEST_F(SortTest, BlockAndDialog) {
  Build({"beta", "Alpha", "gamma"});
  SortData* block = nullptr;
  ASSERT_EQ(SortDataGet(world, &block), 0);
  EXPECT_EQ(block->order, 0);
  SortData* second = nullptr;
  EXPECT_EQ(SortDataGet(world, &second), 1) << "one block per story";
  // The refused Get left second null, and a null block is never the story's.
  EXPECT_EQ(SortDataFree(world, second), 1);

  // The radio index starts at the block's order; Sort hands the choice on.
  QmSortDialog dialog;
  EXPECT_EQ(dialog.radio, -1);
  // Without this the index would stay at -1 and no button would start checked.
  dialog.radio = block->order;
  int shown = -1;
  // Must be queued before DoModal, which does not return until the script closes the dialog.
  dialog_script::Push([&](CDialog* d) {
    shown = d->IsDlgButtonChecked(kSortAscending);
    d->GetDlgItem(kSortDescending)->UserCheck(1);
    // Control 1 is IDOK, the dialog's Sort button.
    d->GetDlgItem(1)->UserClick();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(dialog.radio, 1);
  SelectAll();
  EXPECT_EQ(SortDataApply(world, static_cast<int16_t>(dialog.radio)), 0);
  EXPECT_EQ(Texts(), (Texts_{"gamma", "beta", "Alpha"}));
  EXPECT_EQ(SortDataFree(world, block), 0);
  EXPECT_EQ(SortDataGet(world, &block), 0) << "the slot is free again";
  EXPECT_EQ(SortDataFree(world, block), 0);
}

}  // namespace
}  // namespace scrivane
