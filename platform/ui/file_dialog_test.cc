// The file dialog under a script, on both toolkits.
#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/ui/testutil.h"
#include "platform/ui/wx_prompts.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

// Runs the file dialog without a user: each fixture test queues file answers and message-box
// answers, calls DoModal, then reads back the result and what was shown. The answers go in first
// because DoModal uses them up before it returns. The two plain tests call ParseFilterList and
// NameForFilter directly, with no toolkit or dialog. In this list index 1 means *.qmd, 2 means
// *.rtf and 3 means *.*.
constexpr const char* kFilter =
    "Scrivane Documents (*.qmd)|*.qmd|Rich Text Format (*.rtf)|*.rtf|All Documents (*.*)|*.*||";

class FileDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so the rest of this one has
    // to be left out by hand.
    if (IsSkipped()) return;
    file_dialog_script::Reset();
    InstallGuiPrompts();
    // The temporary stream closes at the end of the statement, so a.qmd is on disk before the test
    // body starts. It is the one existing file the tests rely on.
    std::ofstream(dir_.path() + "/a.qmd") << "x";
  }
  void TearDown() override {
    RemoveGuiPrompts();
    file_dialog_script::Reset();
    GuiTest::TearDown();
  }
  win::testing::TempDir dir_;
};

TEST_P(FileDialogTest, OpenRefusesAMissingFileAndReportsTheFilterIndex) {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, kFilter);
  // Starts at 2 so that the 1 expected below can only have come from the accepted answer.
  dialog.m_ofn.nFilterIndex = 2;
  dialog.m_ofn.lpstrInitialDir = dir_.path().c_str();
  dialog.m_ofn.lpstrTitle = "Open";
  file_dialog_script::PushFile("missing.qmd");
  file_dialog_script::PushFile("a.qmd", 1);
  win::prompt_script::Push(IDOK);  // the user reads "File not found" and tries again
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetPathName(), dir_.path() + "/a.qmd");
  EXPECT_EQ(dialog.GetFileTitle(), "a");
  EXPECT_EQ(dialog.GetFileExt(), "qmd");
  EXPECT_EQ(dialog.m_ofn.nFilterIndex, 1u);
  const auto shown = win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find("missing.qmd\nFile not found."), std::string::npos);
  // One title for two answers: a refused answer is retried inside the same DoModal, not counted as
  // a new dialog.
  EXPECT_EQ(file_dialog_script::Shown(), std::vector<std::string>{"Open"});

  // A dialog whose answers are all refused is cancelled, the index unchanged.
  CFileDialog again(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST, kFilter);
  again.m_ofn.nFilterIndex = 3;
  // The only answer lies in a folder that does not exist, so after its message box the queue is
  // empty and the dialog ends as cancelled.
  file_dialog_script::PushFile(dir_.path() + "/nowhere/x.qmd");
  win::prompt_script::Push(IDOK);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_EQ(again.m_ofn.nFilterIndex, 3u);
}

TEST_P(FileDialogTest, SaveAddsTheExtensionOfTheChosenTypeAndAsksBeforeReplacing) {
  struct Case {
    std::string name;
    DWORD index;
    std::string expected;
  };
  // None of these names exists in dir_, so no overwrite question comes up and no prompt answer is
  // queued.
  const Case cases[] = {
      {"letter", 2, "letter.rtf"},  // the filter's extension
      {"letter", 1, "letter.qmd"},
      {"letter", 3, "letter.rtf"},    // *.*: the default extension
      {"notes.txt", 1, "notes.txt"},  // an extension of its own stays
  };
  for (const Case& c : cases) {
    // The default extension is passed as a pattern here, and the *.* row still expects plain
    // "letter.rtf".
    CFileDialog dialog(FALSE, "*.rtf", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter);
    dialog.m_ofn.lpstrInitialDir = dir_.path().c_str();
    file_dialog_script::PushFile(c.name, c.index);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetFileName(), c.expected) << c.index;
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, c.index);
  }
  // Replacing a.qmd is refused; the next answer is taken.
  win::prompt_script::Reset();
  CFileDialog dialog(FALSE, "qmd", nullptr, OFN_OVERWRITEPROMPT, kFilter);
  dialog.m_ofn.lpstrInitialDir = dir_.path().c_str();
  // "a" has to become a.qmd before the existence check, otherwise no question would be asked. IDNO
  // turns it down, and "b" becomes b.qmd, which does not exist, so exactly one prompt is shown.
  file_dialog_script::PushFile("a");
  file_dialog_script::PushFile("b");
  win::prompt_script::Push(IDNO);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.GetFileName(), "b.qmd");
  ASSERT_EQ(win::prompt_script::Shown().size(), 1u);
  // The mask drops the icon and default-button bits, leaving just the set of buttons to compare.
  EXPECT_EQ(win::prompt_script::Shown()[0].type & MB_TYPEMASK, MB_YESNO);

  // The queue is empty by now, and without this answer the wx run would open the desktop's dialog.
  file_dialog_script::PushCancel();
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST(FileDialogFilters, NulSeparatedListsParse) {
  const char list[] = "Scrivane Documents (*.qmd)\0*.qmd\0Text Document (*.txt)\0*.txt\0\0";
  const auto pairs = ParseFilterList(list);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].first, "Text Document (*.txt)");
  EXPECT_EQ(pairs[1].second, "*.txt");
  EXPECT_TRUE(ParseFilterList(nullptr).empty());
  // A description with no pattern after it still counts as a pair.
  const char odd[] = "Only a description\0\0";
  EXPECT_EQ(ParseFilterList(odd).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FileDialogTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         testing::ToolkitName);

// The name a save dialog shows follows the type the user picks.
TEST(FileDialogFilters, PickedTypeGivesTheNameItsExtension) {
  const std::vector<std::pair<std::string, std::string>> filters = {{"Documents (*.qmd)", "*.qmd"},
                                                                    {"Rich Text Format (*.rtf)", "*.rtf"},
                                                                    {"Text (*.txt)", "*.txt"},
                                                                    {"All (*.*)", "*.*"}};
  // Only an extension that one of the filters gives is replaced, whatever its case: Report.RTF
  // becomes Report.qmd, while .v2 belongs to no filter and is kept. Indexes 0 and 9 fall outside 1
  // to 4 and change nothing. A name that is just ".rtf" counts as having no extension, so it gains
  // one.
  struct Case {
    const char* name;
    DWORD index;
    const char* shown;
  } cases[] = {
      {"Untitled1.qmd", 2, "Untitled1.rtf"},
      {"Untitled1.rtf", 3, "Untitled1.txt"},
      {"Untitled1", 2, "Untitled1.rtf"},
      {"Report.RTF", 1, "Report.qmd"},
      {"notes.v2", 2, "notes.v2.rtf"},
      {"Untitled1.qmd", 4, "Untitled1.qmd"},
      {"Untitled1.qmd", 0, "Untitled1.qmd"},
      {"Untitled1.qmd", 9, "Untitled1.qmd"},
      {"", 2, ""},
      {".rtf", 1, ".rtf.qmd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NameForFilter(c.name, filters, c.index), c.shown);
  }
}

}  // namespace
}  // namespace kro::ui
