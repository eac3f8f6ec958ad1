// A fixture for the document settings' tests: the notes fixture's body
// text in a real world, on an A4 document with inch margins whose world
// follows its page setup, the page setup's shell calls installed.
#ifndef WORDPROC_DIALOGS_TESTING_PAGE_SETUP_FIXTURE_H_
#define WORDPROC_DIALOGS_TESTING_PAGE_SETUP_FIXTURE_H_

#include <functional>

#include "platform/ui/property_sheet.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/document_settings.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/testing/notes_fixture.h"

namespace scrivane::testing {

class PageSetupTest : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    DocumentSettingsInstall();
    services_ = true;
    // An A4 document with inch margins and headers half an inch from the
    // edge; the world follows the record's page setup from here.
    record->page_width = 595440;
    record->page_height = 843336;
    record->margin_top = record->margin_bottom = record->margin_left = record->margin_right = 72000;
    record->header_distance = record->footer_distance = 36000;
    for (int i = 0; i < 6; ++i) record->applied_margins[i] = i < 4 ? 72000 : 36000;
    record->columns = 1;
    record->column_gap = 18000;
    DocumentPageGeometry(record);
  }
  void TearDown() override {
    if (services_) DocumentSettingsRemove();
    NotesTest::TearDown();
  }
  // Runs Get, lets edit change a copy of the block, then Store, Update and Free.
  template <typename Edit>
  int32_t Apply(Edit edit) {
    PageSetupData* block = nullptr;
    EXPECT_EQ(PageSetupDataGet(record, &block), 0);
    if (!block) return -1;
    PageSetupData mine = *block;
    edit(mine);
    PageSetupDataStore(record, &mine);
    const int32_t result = PageSetupUpdate(record, block, 0);
    PageSetupDataFree(record, block);
    return result;
  }
  static int32_t Left(Object* o) { return Slot(o, 0); }
  // Runs a view command whose sheet the user works through, then closes
  // with the button (the view's dialog commands with the real sheets).
  void RunSheet(uint32_t command, const std::function<void(kro::ui::CPropertySheet*)>& user, UINT button) {
    DocumentSettingsKitInstall();
    kro::ui::property_sheet_script::Push([user, button](kro::ui::CPropertySheet* s) {
      user(s);
      s->UserClick(button);
    });
    PageLayout layout{};
    ViewDialogCommand(record, &layout, command);
    kro::ui::property_sheet_script::Reset();
    DialogKitSet(nullptr);
  }

  bool services_ = false;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_DIALOGS_TESTING_PAGE_SETUP_FIXTURE_H_
