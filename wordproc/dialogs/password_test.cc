#include "wordproc/dialogs/password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

class PasswordTest : public DialogsTest {
 protected:
  void TearDown() override {
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  // Runs a command whose dialog the user works through, then closes with
  // the button; what the dialog's field showed.
  std::string RunWith(const char* command, const std::function<void(CDialog*, int edit)>& user, int button) {
    std::string shown = "(no dialog)";
    dialog_script::Push([&, user, button](CDialog* d) {
      const int edit = d->GetDlgItem(kSetPasswordEdit) ? kSetPasswordEdit : kPasswordEdit;
      shown = d->GetDlgItem(edit)->GetWindowText();
      EXPECT_NE(d->GetDlgItem(edit)->style() & kro::ui::ES_PASSWORD, 0u) << "a masked field";
      EXPECT_EQ(d->GetDlgItem(edit)->limit(), static_cast<UINT>(kPasswordChars));
      user(d, edit);
      d->GetDlgItem(button)->UserClick();
    });
    EXPECT_EQ(Run(command), 0);
    return shown;
  }
  static void Type(const std::string& text, CDialog* d, int edit) { d->GetDlgItem(edit)->UserType(text); }
};

// Set Password shows the current password masked; OK without typing keeps
// it, a new text replaces it (a change of the document), the empty text
// removes it, Cancel keeps it.
TEST_F(PasswordTest, SetPasswordSetsKeepsAndRemoves) {
  std::strcpy(record->password, "Old");
  const int changes = host->recording().Count(4);
  EXPECT_EQ(RunWith(
                "SetPassword", [](CDialog*, int) {}, IDOK),
            "Old");
  EXPECT_STREQ(record->password, "Old");
  EXPECT_EQ(host->recording().Count(4), changes) << "an unchanged password is no change";
  RunWith(
      "SetPassword", [](CDialog* d, int e) { Type("New one", d, e); }, IDOK);
  EXPECT_STREQ(record->password, "New one");
  EXPECT_GT(host->recording().Count(4), changes) << "a new password must be saved";
  RunWith(
      "SetPassword", [](CDialog* d, int e) { Type("Other", d, e); }, IDCANCEL);
  EXPECT_STREQ(record->password, "New one");
  RunWith(
      "SetPassword", [](CDialog* d, int e) { Type("", d, e); }, IDOK);
  EXPECT_STREQ(record->password, "");
  EXPECT_EQ(record->dialog_blocks[kPasswordSlot], nullptr);
}

// Enter Password starts empty; only the exact text keeps the password, a
// case difference or Cancel clears it (the reader then refuses the file).
TEST_F(PasswordTest, EnterPasswordChecksCaseSensitively) {
  struct Case {
    const char* typed;
    int button;
    const char* left;
  };
  const Case cases[] = {
      {"Secret", IDOK, "Secret"},
      {"secret", IDOK, ""},
      {"Secret", IDCANCEL, ""},
      {"", IDOK, ""},
  };
  for (const Case& c : cases) {
    std::strcpy(record->password, "Secret");
    EXPECT_EQ(RunWith(
                  "EnterPassword", [&](CDialog* d, int e) { Type(c.typed, d, e); }, c.button),
              "");
    EXPECT_STREQ(record->password, c.left) << c.typed << " " << c.button;
  }
}

// The blocks: one at a time, freed whether or not one is out.
TEST_F(PasswordTest, OneBlockAtATime) {
  PasswordData* block = nullptr;
  ASSERT_EQ(PasswordEntryGet(record, &block), 0);
  EXPECT_STREQ(block->text, "");
  PasswordData* second = nullptr;
  EXPECT_EQ(PasswordDataGet(record, &second), 1);
  bool shown = false;
  dialog_script::Push([&](CDialog*) { shown = true; });
  EXPECT_EQ(Run("SetPassword"), 1);
  EXPECT_FALSE(shown) << "no dialog while a block is out";
  EXPECT_EQ(PasswordDataFree(record, block), 0);
  EXPECT_EQ(PasswordDataFree(record, nullptr), 0);
  dialog_script::Reset();
}

}  // namespace
}  // namespace scrivane::testing
