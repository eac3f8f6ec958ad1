// The folder chooser under a script, on both toolkits.
#include "platform/ui/folder_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/ui/testutil.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

class FolderDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    folder_dialog_script::Reset();
    std::filesystem::create_directory(dir_.path() + "/Letters");
  }
  void TearDown() override {
    folder_dialog_script::Reset();
    GuiTest::TearDown();
  }
  static std::string WorkingDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
  win::testing::TempDir dir_;
};

// A relative answer is taken in the starting folder; a folder that does not
// exist is passed over; the working directory never moves.
TEST_P(FolderDialogTest, ChoosesAnExistingFolderFromTheStartingOne) {
  const std::string before = WorkingDirectory();
  CFolderDialog dialog("Choose Documents folder", dir_.path());
  folder_dialog_script::PushFolder("Missing");
  folder_dialog_script::PushFolder("Letters");
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), dir_.path() + "/Letters");
  const auto shown = folder_dialog_script::ShownSoFar();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Choose Documents folder");
  EXPECT_EQ(shown[0].folder, dir_.path());
  EXPECT_EQ(WorkingDirectory(), before);

  // Cancelled, or with every answer refused, nothing is chosen.
  CFolderDialog cancelled("t", dir_.path());
  folder_dialog_script::PushCancel();
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.GetPathName(), "");
  CFolderDialog refused("t", dir_.path() + "/nowhere");
  folder_dialog_script::PushFolder("Letters");  // relative to a start that does not exist
  EXPECT_EQ(refused.DoModal(), IDCANCEL);
  EXPECT_EQ(WorkingDirectory(), before);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FolderDialogTest,
                         ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx), testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
