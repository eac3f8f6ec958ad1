// The Insert list, its actions at the caret, and the modeless Insert
// dialog's one slot.
#include "wordproc/dialogs/insert_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/testutil.h"
#include "wordproc/dialogs/merge_field_dialogs.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/dialogs/testing/organiser_writer.h"

namespace scrivane {
namespace {

// Gives each test its own application record and closes the dialogs a test left open.
class InsertDialogTest : public testing::DialogsTest {
 protected:
  // The order matters: the dialogs clear their slots in app as they go, so they are destroyed
  // while app still exists, and the record's pointer to app is cut before the base fixture tears
  // down. The product flags are program-wide and would otherwise carry over into the next test.
  void TearDown() override {
    if (app.insert_dialog) static_cast<QmInsertDialog*>(app.insert_dialog)->DestroyWindow();
    for (void*& open : app.merge_field_dialogs)
      if (open) static_cast<kro::ui::CDialog*>(open)->DestroyWindow();
    if (app.address_dialog) static_cast<kro::ui::CDialog*>(app.address_dialog)->DestroyWindow();
    if (record && record->app == &app) record->app = nullptr;
    InsertSetProducts(false, false);
    DialogsTest::TearDown();
  }
  // Opens the dialog as the view's Insert command does.
  QmInsertDialog* Open() {
    // The dialog takes over the block and deletes itself when its window is destroyed, so callers
    // neither free the block nor delete the dialog.
    InsertData* block = nullptr;
    EXPECT_EQ(InsertDataGet(world, &block), 0);
    auto* dialog = new QmInsertDialog(&app, block);
    app.dialog_record = record;
    app.insert_dialog = dialog;
    EXPECT_TRUE(dialog->Create(kInsertTemplate));
    return dialog;
  }
  static int Count(const std::string& text, char c) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
  }

  AppRecord app{};
};

// The block is program-wide, so each successful InsertDataGet here is paired with an
// InsertDataFree before the next one that has to succeed.
TEST_F(InsertDialogTest, ListHoldsTheEntriesAndTheProductsFound) {
  Build({"text"});
  InsertData* block = nullptr;
  ASSERT_EQ(InsertDataGet(world, &block), 0);
  EXPECT_EQ(SListLength(block->list), 11);
  InsertData* second = nullptr;
  EXPECT_EQ(InsertDataGet(world, &second), 1) << "one Insert block in the program";
  EXPECT_EQ(InsertDataFree(world, block), 0);

  InsertSetProducts(true, true);
  ASSERT_EQ(InsertDataGet(world, &block), 0);
  // Eleven fixed entries plus one for each of the two products.
  EXPECT_EQ(SListLength(block->list), 13);
  InsertDataFree(world, block);

  world->active = nullptr;
  EXPECT_EQ(InsertDataGet(world, &block), 1) << "no text frame";
  EXPECT_EQ(InsertDataApply(world, kInsertPageBreak), 1);
}

TEST_F(InsertDialogTest, ActionsPutTheirFieldsAtTheCaret) {
  struct Case {
    int32_t index;
    char field;  // the field character that goes in, 0 for plain text
  };
  for (const Case& c :
       std::vector<Case>{{kInsertUpdatingTime, 3}, {kInsertUpdatingDate, 2}, {kInsertCurrentDate, 0}}) {
    SCOPED_TRACE(c.index);
    Fresh();
    Build({"ab"});
    // The caret sits between a and b, so a field entry must give a, the field character, b. That
    // character is 3 for the updating time and 2 for the updating date.
    Caret(0, 1);
    EXPECT_EQ(InsertDataApply(world, c.index), 0);
    const std::string text = Texts()[0];
    if (c.field) {
      EXPECT_EQ(text, std::string("a") + c.field + "b");
    } else {
      // Two characters were there before, so more than four means the date added at least three;
      // the next check makes sure none of them is a field character.
      EXPECT_GT(text.size(), 4u) << "the date as plain text";
      EXPECT_EQ(Count(text, 2) + Count(text, 3), 0);
    }
  }
  Fresh();
  Build({"ab"});
  // Neither index has a case in InsertDataApply, which still returns 0.
  EXPECT_EQ(InsertDataApply(world, 99), 0);
  EXPECT_EQ(InsertDataApply(world, -1), 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"ab"}) << "no such entry: nothing";
}

TEST_F(InsertDialogTest, InsertClosesTheDialogAndActsOnItsDocument) {
  Build({"ab"});
  Caret(0, 2);
  QmInsertDialog* dialog = Open();
  EXPECT_EQ(dialog->GetDlgItem(kInsertList)->GetCount(), 11);
  // Item 1 is IDOK. Without a selection GetCurSel is negative and OnOK returns before
  // DestroyWindow, so the slot keeps the dialog.
  dialog->GetDlgItem(1)->UserClick();  // nothing chosen: stays open
  EXPECT_EQ(app.insert_dialog, dialog);
  dialog->GetDlgItem(kInsertList)->UserSelect(kInsertUpdatingTime);
  dialog->GetDlgItem(1)->UserClick();
  EXPECT_EQ(app.insert_dialog, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"ab\x03"});
  InsertData* block = nullptr;
  ASSERT_EQ(InsertDataGet(world, &block), 0) << "the block went with the dialog";
  InsertDataFree(world, block);

  // After its document closed the dialog inserts nothing; Close clears the
  // slot.
  dialog = Open();
  // Cleared after Open, which has just set it; OnOK then finds no document and does not reach
  // InsertDataApply.
  app.dialog_record = nullptr;
  dialog->GetDlgItem(kInsertList)->UserSelect(kInsertUpdatingDate);
  dialog->GetDlgItem(1)->UserClick();
  EXPECT_EQ(Texts(), std::vector<std::string>{"ab\x03"});
  dialog = Open();
  dialog->GetDlgItem(2)->UserClick();
  EXPECT_EQ(app.insert_dialog, nullptr);
}

TEST_F(InsertDialogTest, TheFieldAndAddressEntriesOpenTheirLists) {
  kro::win::testing::TempDir dir;
  const std::string organiser = dir.path() + "/o.pln";
  // The stream is a temporary, closed at the end of this statement, so the archive is completely
  // written before a dialog needs it.
  std::ofstream(organiser, std::ios::binary) << testing::OrganiserArchive([](testing::ArchiveWriter& w) {
    testing::WriteAddress(w, {{{2, "Ann"}, {3, "Bell"}}, 1, 0, ""});
  });
  std::snprintf(app.organiser_file, sizeof app.organiser_file, "%s", organiser.c_str());
  InsertSetProducts(true, true);
  struct Case {
    int32_t entry;
    void** slot;
  };
  // Holds the addresses of the slots rather than their values, as a slot is filled only once its
  // entry has been chosen.
  const Case cases[] = {{kInsertMergeFields, &app.merge_field_dialogs[0]},
                        {kInsertOrganiserFields, &app.merge_field_dialogs[1]},
                        {kInsertOrganiserAddress, &app.address_dialog},
                        {kInsertLedgerlyFields, &app.merge_field_dialogs[2]},
                        {kInsertFiscaloFields, &app.merge_field_dialogs[3]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Fresh();
    Build({"ab"});
    record->app = &app;
    Caret(0, 1);
    // Chosen in the Insert dialog: Insert closes and the entry's list opens
    // on the same document, with nothing typed yet.
    QmInsertDialog* dialog = Open();
    dialog->GetDlgItem(kInsertList)->UserSelect(c.entry);
    dialog->GetDlgItem(1)->UserClick();
    EXPECT_EQ(app.insert_dialog, nullptr);
    ASSERT_NE(*c.slot, nullptr);
    EXPECT_EQ(app.dialog_record, record);
    EXPECT_EQ(Texts(), std::vector<std::string>{"ab"});
    // Closed within the round, so the next one starts without this list open.
    static_cast<kro::ui::CDialog*>(*c.slot)->DestroyWindow();
    EXPECT_EQ(*c.slot, nullptr) << "the list clears its slot as it goes";
  }
}

}  // namespace
}  // namespace scrivane
