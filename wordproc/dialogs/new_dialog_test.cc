// The New dialog on template folders of the test's own.
#include "wordproc/dialogs/new_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/wx_start.h"
#include "platform/win/testutil.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/dialogs/dialog_services.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

// Runs the dialog without a display on a temporary program folder, with the user's part scripted
// beforehand.
class NewDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kHeadless);
    // The services are shared by the whole program. Only program_text is replaced, in a copy, and
    // TearDown puts the saved set back.
    saved_ = DialogGetServices();
    DialogServices services = saved_;
    services.program_text = &ProgramCatalogueText;
    DialogSetServices(&services);
    dialog_script::Reset();
    std::filesystem::create_directories(dir.path() + "/Templates");
  }
  void TearDown() override {
    dialog_script::Reset();
    DialogSetServices(&saved_);
    kro::ui::StopGui();
  }
  // Creates a template holding its own name and returns the full path, in the form the dialog is
  // expected to report.
  std::string Template(const std::string& name) {
    const std::string path = dir.path() + "/Templates/" + name;
    std::ofstream(path) << name;
    return path;
  }
  static std::vector<std::string> Listed(CDialog* d) {
    std::vector<std::string> out;
    kro::ui::CDialogItem* list = d->GetDlgItem(kNewList);
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetText(i));
    return out;
  }

  kro::win::testing::TempDir dir;
  DialogServices saved_{};
};

TEST_F(NewDialogTest, NormalComesFirstOnceAndTheOtherTemplatesFollowByName) {
  const std::string normal = Template("Normal.qmd");
  const std::string memo = Template("memo.QMD");
  const std::string fax = Template("Fax.qmd");
  // Windows-1252 has "é" but no check mark; a name is shown, never formatted.
  const std::string accented = Template("R\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.qmd");
  const std::string percent = Template("%s%n%d.qmd");
  // 251 letters and the four characters of the ending make 255 bytes.
  const std::string longest = Template(std::string(251, 'z') + ".qmd");  // the longest name a folder holds
  Template("notes.txt");
  Template(".qmd");  // nothing but the extension: listed as it stands
  std::filesystem::create_directories(dir.path() + "/Templates/Folder.qmd");

  QmNewDialog dialog;
  dialog.program_folder = dir.path();
  std::vector<std::string> shown;
  // The script has to be pushed before DoModal, which does not return until a button has closed
  // the dialog.
  dialog_script::Push([&](CDialog* d) {
    shown = Listed(d);
    d->GetDlgItem(kNewList)->UserSelect(4);
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The order is by bytes: the percent sign, the full stop, capitals, then small letters, which
  // puts Résumé at index 4. The text file has the wrong ending and Folder.qmd is a directory, so
  // neither is listed.
  EXPECT_EQ(shown, (std::vector<std::string>{"Normal", "%s%n%d", ".qmd", "Fax", "R\xE9sum\xE9 ?", "memo",
                                             std::string(251, 'z')}));
  EXPECT_EQ(dialog.first_filled, 1);
  EXPECT_EQ(dialog.selected, 4);
  EXPECT_EQ(dialog.ChosenPath(), accented) << "the file itself, whatever its name shows";
  // The Normal file gets no line of its own among the others; its path sits behind entry 0.
  EXPECT_EQ(dialog.Paths()[0], normal);
  EXPECT_EQ(dialog.Paths()[5], memo);
  EXPECT_EQ(dialog.Paths()[6], longest);
}

TEST_F(NewDialogTest, AnEntryKeepsItsFileWhenTheFolderChanges) {
  Template("Fax.qmd");
  const std::string memo = Template("Memo.qmd");
  QmNewDialog dialog;
  dialog.program_folder = dir.path();
  dialog_script::Push([&](CDialog* d) {
    // A template added before "Memo" while the dialog is open.
    Template("Letter.qmd");
    // When the dialog opened, the entries were Normal, Fax and Memo, so index 2 is Memo. Reading
    // the folder again at this point would put Letter there, and the path check below would fail.
    d->GetDlgItem(kNewList)->UserDoubleClick(2);  // a double click confirms
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.ChosenPath(), memo);

  // Without a Normal template its entry has no file; Cancel chooses nothing.
  dialog_script::Push([&](CDialog* d) {
    // A new dialog reads the folder afresh, so Letter now appears between Fax and Memo.
    EXPECT_EQ(Listed(d), (std::vector<std::string>{"Normal", "Fax", "Letter", "Memo"}));
    d->GetDlgItem(IDOK)->UserClick();
  });
  QmNewDialog again;
  again.program_folder = dir.path();
  ASSERT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(again.selected, 0);
  EXPECT_EQ(again.ChosenPath(), "");
  dialog_script::Push([&](CDialog* d) { d->GetDlgItem(IDCANCEL)->UserClick(); });
  QmNewDialog cancelled;
  cancelled.program_folder = dir.path();
  // The choice is stored only when the dialog saves its data, which Cancel does not do, so
  // selected keeps its initial -1.
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_EQ(cancelled.selected, -1);
}

TEST_F(NewDialogTest, WithoutAProgramFolderTheTemplatesAreBesideTheWorkingDirectory) {
  const std::string fax = Template("Fax.qmd");
  const std::string before = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const std::vector<std::string> files = NewTemplateFiles("");
  // The working directory belongs to the whole process, so it is put back before the results are
  // checked.
  ASSERT_EQ(chdir(before.c_str()), 0);
  // An empty program folder puts nothing in front, so the path stays relative.
  EXPECT_EQ(files, std::vector<std::string>{"Templates/Fax.qmd"});
  // A folder that does not exist gives an empty list and no exception.
  EXPECT_TRUE(NewTemplateFiles(dir.path() + "/missing").empty());
}

}  // namespace
}  // namespace scrivane
