/*
 * Follows tab stops from a paragraph or style into the item list, through the Tabs dialog and
 * back. The dialog's user is a script queued before the dialog opens, and RunDialog ends that
 * script with OK and then applies the block. Results are compared as pairs of kind and position,
 * where item kinds count from 0 and paragraph kinds from 1. Positions are in internal units, 72000
 * to the inch. The last test lets TabsFormatDialog handle the whole run, to see what Cancel and
 * undo leave.
 */
#include "wordproc/dialogs/tabs_data.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/variables.h"
#include "platform/ui/dialog.h"
#include "wordproc/app/styles.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/dialogs/tabs_dialog.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

// 720000 / 254 is 2834.6, cut to 2834, so multiples of it fall slightly short of the exact
// distance.
constexpr int32_t kMm = 72000 * 10 / 254;  // internal units per millimetre, whole
constexpr int32_t kUnitMillimetres = 3;
constexpr int32_t kUnitInches = 5;

class TabsDataTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // Variable 2 is the display unit, which the tests change; the value found here is put back in
    // TearDown.
    unit_ = KROGetVariable(2);
  }
  void TearDown() override {
    KROSetVariable(2, unit_);
    // Drops script steps that a failed test left queued, so that the next test's dialog does not
    // run them.
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  // Takes the paragraph's kind, 1 for left, and appends without sorting, so callers pass stops in
  // ascending order. A failed assertion here leaves only this helper, not the test.
  void AddStop(Paragraph* p, uint16_t kind, int32_t position) {
    auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    ASSERT_NE(tab, nullptr);
    tab->kind = kind;
    tab->position = position;
    SListAddBefore(tab, &p->tabs.tail);
  }
  static std::vector<std::pair<int, int32_t>> Stops(const Paragraph* p) {
    std::vector<std::pair<int, int32_t>> out;
    for (SListNode* n = SListFirst(&p->tabs); n; n = SListNext(n))
      out.emplace_back(TabOf(n)->kind, TabOf(n)->position);
    return out;
  }
  static std::vector<std::pair<int, int32_t>> Items(SList* items) {
    std::vector<std::pair<int, int32_t>> out;
    for (SListNode* n = SListFirst(items); n; n = SListNext(n)) {
      const auto* item = reinterpret_cast<const TabItem*>(n);
      out.emplace_back(item->kind, item->position);
    }
    return out;
  }
  // Runs the Tabs dialog over the block with a user's steps, then OK.
  void RunDialog(TabsData* block, const std::function<void(CDialog*)>& user) {
    QmTabsDialog dialog(world, block);
    // The script must be queued before DoModal, which returns only once the dialog is closed. That
    // also keeps the captured user steps alive while they run.
    dialog_script::Push([&](CDialog* d) {
      user(d);
      d->GetDlgItem(IDOK)->UserClick();
    });
    ASSERT_EQ(dialog.DoModal(), IDOK);
    dialog.ApplyTabs();
  }
  int32_t unit_ = 0;
};

TEST_F(TabsDataTest, ItemsKeepPositionOrderAndEqualPositionsBoth) {
  SList items;
  SListNew(&items);
  ASSERT_NE(TabItemAdd(world, &items, 72000, kTabRight), nullptr);
  ASSERT_NE(TabItemAdd(world, &items, 36000, kTabLeft), nullptr);
  ASSERT_NE(TabItemAdd(world, &items, 72000, kTabDecimal), nullptr);
  EXPECT_EQ(Items(&items), (std::vector<std::pair<int, int32_t>>{{0, 36000}, {1, 72000}, {3, 72000}}));
  int32_t position = -1;
  // No tab kind is 9, so a match below shows that the parse wrote the value.
  uint16_t kind = 9;
  EXPECT_EQ(TabItemParse(world, reinterpret_cast<TabItem*>(SListFindNumber(&items, 1)), &position, &kind), 0);
  EXPECT_EQ(kind, kTabRight);
  // Indexes count from 0, so with three items 3 is one past the end.
  EXPECT_EQ(TabItemRemove(world, &items, 3), 1);
  EXPECT_EQ(TabItemRemove(world, &items, 0), 0);
  // This item sits on the stack and is never linked, so TabItemsFree does not try to free its text
  // array.
  TabItem blank{};
  char text[] = "nothing";
  blank.text = text;
  EXPECT_EQ(TabItemParse(world, &blank, &position, &kind), 0);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(kind, 0);
  TabItemsFree(&items);
}

TEST_F(TabsDataTest, DialogEditsKindAndPositionOfTheSelectedItem) {
  KROSetVariable(2, kUnitInches);
  Build({"one"});
  AddStop(Para(0), 1, 72000);
  AddStop(Para(0), 1, 144000);
  AddStop(Para(0), 1, 216000);
  TabsData* block = nullptr;
  ASSERT_EQ(TabsDataGet(world, &block, kTabsModeParagraph), 0);
  std::vector<std::pair<int, int32_t>> after_kind, after_type;
  RunDialog(block, [&](CDialog* d) {
    EXPECT_FALSE(d->GetDlgItem(kTabsDelete)->IsWindowEnabled()) << "nothing selected";
    d->GetDlgItem(kTabsList)->UserSelect(0);
    d->GetDlgItem(kTabsKindFirst + 2)->UserClick();  // "Centred"
    // The list is copied between the steps because the next one changes it again.
    after_kind = Items(block->items);
    // 2.5 inches is 180000, which lies between the stops at 144000 and 216000, so the item moves
    // from index 0 to 1.
    d->GetDlgItem(kTabsPosition)->UserType("2.5in");
    after_type = Items(block->items);
    EXPECT_EQ(d->GetDlgItem(kTabsList)->GetCurSel(), 1) << "the moved item stays selected";
  });
  EXPECT_EQ(after_kind, (std::vector<std::pair<int, int32_t>>{{2, 72000}, {0, 144000}, {0, 216000}}));
  EXPECT_EQ(after_type, (std::vector<std::pair<int, int32_t>>{{0, 144000}, {2, 180000}, {0, 216000}}));
  // Kinds come back one higher than in the items: centred is 2 there and 3 here.
  EXPECT_EQ(Stops(Para(0)), (std::vector<std::pair<int, int32_t>>{{1, 144000}, {3, 180000}, {1, 216000}}));
  EXPECT_EQ(TabsDataFree(world, block), 0);
  EXPECT_STORY_OK(story);
}

TEST_F(TabsDataTest, PrinterOffsetIsShownAndTakenOffAndStopsStayExact) {
  struct Case {
    const char* name;
    int32_t unit;
    int32_t offset;
    const char* shown;  // the first item's text, or null
  } const cases[] = {
      {"6 mm offset in millimetres", kUnitMillimetres, 6 * kMm, nullptr},
      {"inches, no offset", kUnitInches, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROSetVariable(2, c.unit);
    record->extra_offsets[2] = c.offset;
    Fresh();
    Build({"one"});
    // Multiplying first gives 56692, while 20 * kMm would give 56680. In inches this is about
    // 0.787, which a rounded text could not return exactly.
    const int32_t stop = 20 * 72000 * 10 / 254;  // 20 mm, not a whole unit in inches
    AddStop(Para(0), 2, stop);
    TabsData* block = nullptr;
    ASSERT_EQ(TabsDataGet(world, &block, kTabsModeParagraph), 0);
    const auto* item = reinterpret_cast<const TabItem*>(SListFirst(block->items));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->position, stop + c.offset);
    if (c.unit == kUnitMillimetres) {
      // 56692 plus the offset of 17004 is 73696, or 26 mm as shown.
      EXPECT_EQ(std::string(item->text).substr(0, 2), "26");
    }
    // No edits, just OK: the stop must come back to the unit, which holds only if the item's kept
    // position is used and not its text.
    RunDialog(block, [](CDialog*) {});
    EXPECT_EQ(Stops(Para(0)), (std::vector<std::pair<int, int32_t>>{{2, stop}}));
    EXPECT_EQ(TabsDataFree(world, block), 0);
  }
  record->extra_offsets[2] = 0;
}

TEST_F(TabsDataTest, FillKeepsTwoCharactersAndDefaultDistanceApplies) {
  KROSetVariable(2, kUnitInches);
  Build({"one"});
  TabsData* block = nullptr;
  ASSERT_EQ(TabsDataGet(world, &block, kTabsModeParagraph), 0);
  RunDialog(block, [](CDialog* d) {
    d->GetDlgItem(kTabsPosition)->UserType("1in");
    d->GetDlgItem(kTabsNew)->UserClick();
    // Three characters are typed to show that the third, "=", does not reach the paragraph.
    d->GetDlgItem(kTabsFill)->UserType("-.=");
    d->GetDlgItem(kTabsDefault)->UserType("0.25in");
  });
  EXPECT_EQ(Para(0)->format1, '-');
  EXPECT_EQ(Para(0)->format2, '.');
  EXPECT_EQ(Para(0)->tab_interval, 18000);
  EXPECT_EQ(Stops(Para(0)), (std::vector<std::pair<int, int32_t>>{{1, 72000}}));
  EXPECT_EQ(TabsDataFree(world, block), 0);
}

TEST_F(TabsDataTest, StyleModeDisablesApplyAndChangesOnlyTheStyle) {
  Build({"one"});
  StyleEntry* normal = reinterpret_cast<StyleEntry*>(SListFirst(&record->styles));
  // Cleared first, so that the check on the mark below can pass only if applying the block set it.
  normal->mark = 0;
  // Must precede TabsDataGet, which reads the edited style from the story; it is cleared at the
  // end so that the story keeps no pointer to it.
  StoryEditedStyleSet(story, normal);
  TabsData* block = nullptr;
  ASSERT_EQ(TabsDataGet(world, &block, kTabsModeStyle), 0);
  // Starts as true, so the check fails if the script never ran.
  bool apply_enabled = true;
  RunDialog(block, [&](CDialog* d) {
    apply_enabled = d->GetDlgItem(kTabsApply)->IsWindowEnabled();
    d->GetDlgItem(kTabsPosition)->UserType("1in");
    d->GetDlgItem(kTabsNew)->UserClick();
  });
  EXPECT_FALSE(apply_enabled);
  EXPECT_EQ(normal->mark, kStyleMarkChanged);
  ASSERT_EQ(SListLength(&normal->tabs), 1);
  EXPECT_TRUE(SListIsEmpty(&Para(0)->tabs)) << "no paragraph touched";
  EXPECT_EQ(TabsDataFree(world, block), 0);
  StoryEditedStyleSet(story, nullptr);
}

TEST_F(TabsDataTest, ApplyAndCancelIsUndoneAsOneTabsStep) {
  Build({"one"});
  AddStop(Para(0), 1, 72000);
  // Apply takes the stop out of the paragraph while the dialog is still open, so finding it
  // afterwards shows that Cancel brought it back.
  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(kTabsDeleteAll)->UserClick();
    d->GetDlgItem(kTabsApply)->UserClick();
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  EXPECT_EQ(TabsFormatDialog(record), 0);
  EXPECT_EQ(Stops(Para(0)), (std::vector<std::pair<int, int32_t>>{{1, 72000}}));
  // The whole list is compared, so a second undo entry from Apply or Cancel would fail here.
  EXPECT_EQ(UndoNames(), std::vector<std::string>{"Tabs"});
}

}  // namespace
}  // namespace scrivane::testing
