/*
 * Drives the field lists and the organiser address list through their controls, against a document
 * holding one empty paragraph and an application record owned by the fixture. A test opens a list
 * with its insert function, picks the dialog up from its slot in that record, works the list box
 * and buttons, then compares the paragraphs typed into the text frame. The slot doubles as the
 * open state: it is null after closing and when nothing opened. The address tests first write an
 * organiser file into a temporary directory and point the application record at it.
 */
#include "wordproc/dialogs/merge_field_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_record.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/dialogs/testing/organiser_writer.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
using kro::ui::CDialogItem;

class MergeFieldDialogsTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // A base set-up that failed or was skipped leaves nothing to build on.
    if (HasFatalFailure() || IsSkipped()) return;
    record->app = &app_;
    kro::win::prompt_script::Reset();
    Build({""});
    Caret(0, 0);
  }
  void TearDown() override {
    // Closing a list clears its slot in app_, so the open ones are destroyed while app_ and the
    // document still exist.
    for (void*& open : app_.merge_field_dialogs)
      if (open) static_cast<CDialog*>(open)->DestroyWindow();
    if (app_.address_dialog) static_cast<CDialog*>(app_.address_dialog)->DestroyWindow();
    // app_ dies with the fixture, so the document's record has to let go of it before the base
    // class tears down.
    if (record) record->app = nullptr;
    kro::win::prompt_script::Reset();
    DialogsTest::TearDown();
  }
  CDialog* Open(void* slot) { return static_cast<CDialog*>(slot); }
  std::vector<std::string> Listed(CDialog* d, int list) {
    std::vector<std::string> out;
    CDialogItem* item = d->GetDlgItem(list);
    for (int i = 0; i < item->GetCount(); ++i) out.push_back(item->GetText(i));
    return out;
  }
  void Organiser(const std::string& bytes) {
    const std::string path = dir_.path() + "/o.pln";
    std::ofstream(path, std::ios::binary) << bytes;
    std::snprintf(app_.organiser_file, sizeof app_.organiser_file, "%s", path.c_str());
  }

  AppRecord app_{};
  kro::win::testing::TempDir dir_;
};

TEST_F(MergeFieldDialogsTest, MergeFieldsOpenOnceAndType) {
  InsertMergeFields(story, frame);
  CDialog* d = Open(app_.merge_field_dialogs[0]);
  ASSERT_NE(d, nullptr);
  // Asking again while the list is open must leave the same dialog in the slot.
  InsertMergeFields(story, frame);
  EXPECT_EQ(app_.merge_field_dialogs[0], d);
  const std::vector<std::string> shown = Listed(d, kMergeFieldsList);
  ASSERT_EQ(shown.size(), 10u);
  EXPECT_EQ(shown[9], "\xAB:IF FIELD0 = ??\xBB");
  // Two double clicks type two codes and leave the list open; Insert types
  // and closes it.
  d->GetDlgItem(kMergeFieldsList)->UserDoubleClick(1);
  d->GetDlgItem(kMergeFieldsList)->UserDoubleClick(5);
  EXPECT_EQ(app_.merge_field_dialogs[0], d);
  d->GetDlgItem(kMergeFieldsList)->UserSelect(6);
  d->GetDlgItem(IDOK)->UserClick();
  EXPECT_EQ(app_.merge_field_dialogs[0], nullptr);
  // Rows 1, 5 and 6 give FIELD1, :NEXT and :SKIP, run together because the caret ends up behind
  // the code just typed.
  EXPECT_EQ(Texts(), std::vector<std::string>{"\xAB"
                                              "FIELD1\xBB\xAB:NEXT\xBB\xAB:SKIP\xBB"});
}

TEST_F(MergeFieldDialogsTest, OtherListsShowNamesAndTypeCodes) {
  struct Case {
    void (*open)(TextStory*, Object*);
    int kind;
    int list;
    std::string first_shown;
    std::string last_code;
  };
  // The literals are split after \xAB because a hex escape swallows the hex digits that follow it,
  // such as the E of E-mail.
  const Case cases[] = {{&InsertOrganiserMergeFields, 1, kOrganiserFieldsList, "Salutation",
                         "\xAB"
                         "E-mail\xBB"},
                        {&InsertLedgerlyMergeFields, 2, kLedgerlyFieldsList, "Company ID",
                         "\xAB"
                         "Company PostCode\xBB"},
                        {&InsertFiscaloMergeFields, 3, kFiscaloFieldsList, "Surname",
                         "\xAB"
                         "TaxReference\xBB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Starting over keeps the code typed by one list out of the next comparison.
    Fresh();
    Build({""});
    Caret(0, 0);
    c.open(story, frame);
    CDialog* d = Open(app_.merge_field_dialogs[c.kind]);
    ASSERT_NE(d, nullptr);
    const std::vector<std::string> shown = Listed(d, c.list);
    EXPECT_EQ(shown.front(), c.first_shown);
    // Picking the last row shows up a list of names and a list of codes that differ in length.
    d->GetDlgItem(c.list)->UserSelect(static_cast<int>(shown.size()) - 1);
    d->GetDlgItem(IDOK)->UserClick();
    EXPECT_EQ(Texts(), std::vector<std::string>{c.last_code});
  }
}

TEST_F(MergeFieldDialogsTest, WithoutATextFrameNothingOpensOrTypes) {
  // Without an active object the open request leaves the slot null and the direct insert answers
  // 1.
  world->active = nullptr;
  InsertMergeFields(story, frame);
  EXPECT_EQ(app_.merge_field_dialogs[0], nullptr);
  EXPECT_EQ(MergeFieldInsert(world, 1), 1);
}

std::string TwoAddresses() {
  return OrganiserArchive([](ArchiveWriter& w) {
    // The first address has two lines and a backslash; it must come out as two paragraphs with the
    // backslash kept.
    WriteAddress(w, {{{2, "Ann"}, {3, "Bell"}, {6, "1 Road\r\nC:\\Leeds"}}, 1, 0, ""});
    WriteAddress(w, {{{5, "Acme"}, {6, "Unit 2"}}, 1, 2, ""});
  });
}

TEST_F(MergeFieldDialogsTest, AddressesInsertAsParagraphs) {
  Organiser(TwoAddresses());
  app_.name_above_address = 0;
  InsertOrganiserAddress(story, frame);
  CDialog* d = Open(app_.address_dialog);
  ASSERT_NE(d, nullptr);
  InsertOrganiserAddress(story, frame);
  EXPECT_EQ(app_.address_dialog, d);
  EXPECT_EQ(Listed(d, kOrganiserAddressList), (std::vector<std::string>{"Ann Bell", "Acme"}));
  d->GetDlgItem(kOrganiserAddressList)->UserDoubleClick(0);
  // The name above the address from now on, kept as the program's setting.
  d->GetDlgItem(kNameAboveAddress)->UserClick();
  EXPECT_EQ(app_.name_above_address, 1);
  d->GetDlgItem(kOrganiserAddressList)->UserDoubleClick(1);
  // The first insert, with the flag at 0, gives the two address lines; the second, with it at 1,
  // puts Acme above Unit 2. The empty paragraph at the end is where the caret waits.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"1 Road", "C:\\Leeds", "Acme", "Unit 2", ""}));
  // Once its document is gone the dialog inserts nothing.
  app_.dialog_record = nullptr;
  d->GetDlgItem(kOrganiserAddressList)->UserDoubleClick(1);
  EXPECT_EQ(Texts().size(), 5u);
  d->GetDlgItem(IDCANCEL)->UserClick();
  EXPECT_EQ(app_.address_dialog, nullptr);
}

TEST_F(MergeFieldDialogsTest, AnUnreadableOrganiserFileOpensNothing) {
  Organiser("\x07\x00short");
  InsertOrganiserAddress(story, frame);
  EXPECT_EQ(app_.address_dialog, nullptr);
  EXPECT_EQ(kro::win::prompt_script::Shown().size(), 1u);
}

}  // namespace
}  // namespace scrivane::testing
