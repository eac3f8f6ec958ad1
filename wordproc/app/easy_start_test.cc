/*
 * Checks the chooser from its plain helper functions up to whole runs of the program without a
 * real display. The fixture starts the application headless on a temporary folder and registry,
 * installs a document reader that records what it was given, and queues the user's part as a
 * function before the dialog opens. Tests of a choice then follow one chain: write files, play the
 * dialog, compare the documents made and the contents read. The queue, the file handlers and
 * g_reads lie outside the fixture, so SetUp and TearDown have to reset them.
 */
#include "wordproc/app/easy_start.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/window_class.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/about_dialog.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// Leading blanks go before the absolute path is recognised, so "  /home/ann/letters" still counts
// as absolute. A setting that is not empty also switches the ending from ".qmd" to "qmd".
TEST(EasyStartFolders, DocumentsSettingIsUsedAsItStandsWhenAbsolute) {
  struct Case {
    const char* program;
    const char* setting;
    const char* documents;
    const char* ending;
  } const cases[] = {
      {"/opt/app", "", "/opt/app/Documents", ".qmd"},
      {"/opt/app", "/home/ann/letters", "/home/ann/letters", "qmd"},
      {"/opt/app", "  /home/ann/letters", "/home/ann/letters", "qmd"},
      {"/opt/app", "Letters", "/opt/app/Letters", "qmd"},
      {"/opt/app", "  Letters", "/opt/app/Letters", "qmd"},
      {"/", "Letters", "/Letters", "qmd"},
      {"", "", "Documents", ".qmd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const EasyStartFolders folders = EasyStartFoldersOf(c.program, c.setting);
    EXPECT_EQ(folders.documents, c.documents);
    EXPECT_STREQ(folders.documents_ending, c.ending);
  }
  const EasyStartFolders folders = EasyStartFoldersOf("/opt/app", "");
  EXPECT_EQ(folders.templates, "/opt/app/Templates");
  EXPECT_EQ(folders.mail_merge, "/opt/app/Mail Merge Documents");
}

// Length alone decides, not the ending: "aqmd" has exactly four characters and stays whole, while
// "x.qmd" has five and loses four.
TEST(EasyStartItems, TextDropsTheLastFourCharactersOfLongerNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Letter.qmd", "Letter"}, {"x.qmd", "x"}, {"aqmd", "aqmd"}, {".qmd", ".qmd"}, {"ab", "ab"}, {"", ""}};
  for (const auto& [name, text] : cases) EXPECT_EQ(EasyStartItemText(name), text) << name;
  // The numbers compared below are indices into this vector. 0xC9 and 0xE9 are the capital and
  // small e with acute accent in Windows-1252.
  const std::vector<std::string> texts = {"beta", "Alpha", "alpha", "\xC9t\xE9", "\xE9t\xE9"};
  const LPARAM list = reinterpret_cast<LPARAM>(&texts);
  EXPECT_LT(EasyStartCompareItems(1, 0, list), 0);
  EXPECT_EQ(EasyStartCompareItems(1, 2, list), 0);
  EXPECT_EQ(EasyStartCompareItems(3, 4, list), 0);  // accented capitals too
  EXPECT_GT(EasyStartCompareItems(3, 0, list), 0);
  EXPECT_EQ(EasyStartCompareItems(0, 9, list), 0);  // an unknown item
}

// What the fake reader saw.
std::vector<std::string>* g_reads = nullptr;

// Keeps up to 63 bytes of the file in g_reads, so a test can tell from the contents which file was
// opened. While g_reads is null nothing is kept.
int32_t FakeRead(DocRecord*, FILE* file) {
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  if (g_reads != nullptr) g_reads->emplace_back(text, n);
  return 0;
}

// Gives each test its own registry and folder. The application is started by Start and not by
// SetUp, so a test can write files and settings first.
class EasyStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    dialog_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    FirstViewDone() = false;
    g_reads = &reads;
    DocFileHandlers files;
    files.read = &FakeRead;
    ShellSetFileHandlers(&files);
    std::filesystem::create_directories(dir.path() + "/Templates");
    Write("Templates/Normal.qmd", "normal text");
    Write("Templates/Fax.qmd", "fax text");
    Write("Templates/Memo.QMD", "memo text");
    Write("Templates/notes.txt", "not a template");
  }
  void TearDown() override {
    // A test may already have reset the application, and then only the shared state is put back.
    // Otherwise the window closes, the instance exits, and the toolkit stops after both.
    if (app) {
      if (auto* main = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) main->OnClose();
      app->ExitInstance();
      app.reset();
    }
    ShellSetFileHandlers(nullptr);
    StopGui();
    g_reads = nullptr;
    dialog_script::Reset();
    kro::win::prompt_script::Reset();
  }
  // Starts the program (EasyStart off unless `easy_start`) and makes the
  // test's folder the program folder.
  void Start(bool easy_start = false, const std::function<void(CScrivaneApp*)>& before = nullptr) {
    // Must precede InitInstance, or the dialog could open during the start. With easy_start true
    // the setting is not touched, so the test has to write it itself.
    if (!easy_start) ::scrivane::testing::WriteShowEasyStart(0);
    app = std::make_unique<CScrivaneApp>();
    if (before) before(app.get());
    ASSERT_TRUE(app->InitInstance());
    SplashHide();
    // Set after InitInstance, so the test's folder serves later EasyStart runs and not one opened
    // during the start itself.
    std::strcpy(TheAppRecord()->program_folder, dir.path().c_str());
    // Drops what the start read and counts its documents, so later checks see only what EasyStart
    // caused.
    reads.clear();
    first_ = Documents().size();
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir.path() + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Runs EasyStart with `play` as the user.
  void RunEasyStart(const std::function<void(QmEasyStartDialog*)>& play) {
    // Queued first because the dialog is played inside EasyStartRun. An empty queue afterwards
    // shows that a dialog took the script.
    dialog_script::Push([play](CDialog* d) {
      ASSERT_EQ(d->template_id(), kEasyStartTemplate);
      play(static_cast<QmEasyStartDialog*>(d));
    });
    app->EasyStartRun();
    EXPECT_EQ(dialog_script::Pending(), 0u);
  }
  static std::vector<std::string> Texts(CDialogItem* list) {
    std::vector<std::string> texts;
    for (int i = 0; i < list->GetItemCount(); ++i) texts.push_back(list->GetItemText(i, 0));
    return texts;
  }
  std::vector<CDocument*> Documents() const { return app->doc_templates().front()->documents(); }
  // The documents EasyStart made (after the start's own).
  std::vector<CDocument*> Made() const {
    std::vector<CDocument*> all = Documents();
    // With first_ at 1 and three documents this gives the last two. The min keeps the iterator in
    // range when fewer documents are left than first_ counted.
    return std::vector<CDocument*>(all.begin() + static_cast<ptrdiff_t>(std::min(first_, all.size())),
                                   all.end());
  }
  size_t first_ = 0;

  kro::win::testing::ScopedRegistryDir registry;
  kro::win::testing::TempDir dir;
  std::unique_ptr<CScrivaneApp> app;
  std::vector<std::string> reads;
};

// The search gives Fax, Memo, Normal; Normal is folded into the fixed first entry, so rows and
// data values run 0, 1, 2 together and row 2 must open Memo.
TEST_F(EasyStartTest, TemplatesListNormalFirstAndOnce) {
  Start();
  RunEasyStart([](QmEasyStartDialog* d) {
    CDialogItem* templates = d->GetDlgItem(kTemplatesList);
    EXPECT_EQ(Texts(templates), (std::vector<std::string>{"Normal", "Fax", "Memo"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(templates->GetItemData(i), static_cast<DWORD_PTR>(i));
    EXPECT_EQ(templates->GetCurSel(), 0);
    EXPECT_EQ(templates->image_count(), 1);
    EXPECT_EQ(d->chosen_kind, kEasyTemplates);
    EXPECT_EQ(d->chosen_item, 0);
    // No Documents folder: an empty list.
    EXPECT_EQ(d->GetDlgItem(kDocumentsList)->GetItemCount(), 0);
    EXPECT_EQ(d->GetDlgItemText(IDOK), "Create");
    d->GetDlgItem(kTemplatesList)->UserDoubleClick(2);
  });
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_EQ(reads, std::vector<std::string>{"memo text"});
  EXPECT_TRUE(Made()[0]->GetPathName().empty()) << "a template opens untitled";
}

// Rows and data values differ here. The search order by bytes is A, Z, b, c, giving data 0 to 3,
// while the shown order is A, b, c, Z, so row 3 carries data 1. Using the row as an index would
// open c.qmd.
TEST_F(EasyStartTest, SortedDocumentsOpenTheClickedFileAfterTheFolderChanged) {
  Start();
  for (const char* name : {"b.qmd", "A.qmd", "c.qmd", "Z.qmd"}) Write(std::string("Documents/") + name, name);
  Write("Documents/readme.txt", "not a document");
  const std::string chosen = dir.path() + "/Documents/Z.qmd";
  RunEasyStart([this](QmEasyStartDialog* d) {
    CDialogItem* documents = d->GetDlgItem(kDocumentsList);
    ASSERT_EQ(Texts(documents), (std::vector<std::string>{"A", "b", "c", "Z"}));
    // A file that sorts first arrives while the dialog shows.
    Write("Documents/0.qmd", "newcomer");
    // A fresh search would now put A.qmd at index 1; the stored path still leads to Z.qmd.
    documents->UserSelect(3);
    EXPECT_EQ(d->GetDlgItemText(IDOK), "Open");
    EXPECT_EQ(d->chosen_kind, kEasyDocuments);
    documents->UserDoubleClick(3);
  });
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_EQ(reads, std::vector<std::string>{"Z.qmd"});
  EXPECT_EQ(Made()[0]->GetPathName(), chosen);
  ASSERT_FALSE(app->recent_files().empty());
  EXPECT_EQ(app->recent_files().front(), chosen);
}

TEST_F(EasyStartTest, FilesGoneAfterFillingGiveAPlainDocumentOrNothing) {
  Start();
  Write("Documents/Letter.qmd", "letter");
  // A template: a plain new document, which its view fills from Normal.
  RunEasyStart([this](QmEasyStartDialog* d) {
    std::filesystem::remove(dir.path() + "/Templates/Fax.qmd");
    d->GetDlgItem(kTemplatesList)->UserDoubleClick(1);
  });
  ASSERT_EQ(Made().size(), 1u);
  EXPECT_TRUE(Made()[0]->GetPathName().empty());
  EXPECT_EQ(reads, std::vector<std::string>{"normal text"});
  // A document: nothing opens.
  RunEasyStart([this](QmEasyStartDialog* d) {
    std::filesystem::remove(dir.path() + "/Documents/Letter.qmd");
    d->GetDlgItem(kDocumentsList)->UserDoubleClick(0);
  });
  EXPECT_EQ(Made().size(), 1u);
}

// Plays three endings, Close, OK and a double-click, each with the box changed first, and expects
// the setting to follow every time.
TEST_F(EasyStartTest, TheCheckBoxBecomesTheSettingHoweverTheDialogEnds) {
  Start();
  ASSERT_EQ(AppWindow().show_easy_start, 0);
  AppWindow().show_easy_start = 1;
  RunEasyStart([](QmEasyStartDialog* d) {
    EXPECT_EQ(d->GetDlgItem(kShowEasyStartCheck)->GetCheck(), BST_CHECKED);
    d->GetDlgItem(kShowEasyStartCheck)->UserCheck(BST_UNCHECKED);
    d->GetDlgItem(IDCANCEL)->UserClick();  // "Close"
  });
  EXPECT_EQ(AppWindow().show_easy_start, 0);
  EXPECT_TRUE(Made().empty());
  RunEasyStart([](QmEasyStartDialog* d) {
    d->GetDlgItem(kShowEasyStartCheck)->UserCheck(BST_CHECKED);
    d->GetDlgItem(IDOK)->UserClick();  // Normal
  });
  EXPECT_EQ(AppWindow().show_easy_start, 1);
  EXPECT_EQ(Made().size(), 1u);
  RunEasyStart([](QmEasyStartDialog* d) {
    d->GetDlgItem(kShowEasyStartCheck)->UserCheck(BST_UNCHECKED);
    d->GetDlgItem(kTemplatesList)->UserDoubleClick(1);
  });
  EXPECT_EQ(AppWindow().show_easy_start, 0);
  EXPECT_EQ(Made().size(), 2u);
  // Saved at exit.
  if (auto* main = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) main->OnClose();
  app->ExitInstance();
  // The default of 1 makes a missing entry fail the check.
  EXPECT_EQ(app->GetProfileInt(kSettingsSection, "ShowEasyStart", 1), 0u);
  // Tells TearDown that closing and exiting are already done.
  app.reset();
}

// A folder from the setting matches names ending in "qmd" without the dot: "aqmd" stays whole at
// four characters and "Memoqmd" is cut to "Mem". The blanks before Mine are dropped and the folder
// is taken below the program folder.
TEST_F(EasyStartTest, DocumentsSettingNamesTheFolderSearched) {
  const std::string elsewhere = dir.path() + "/elsewhere";
  Write("elsewhere/Letter.qmd", "letter");
  Write("elsewhere/aqmd", "four");
  Write("elsewhere/Memoqmd", "memo");
  Write("Mine/Note.qmd", "note");
  struct Case {
    std::string setting;
    std::vector<std::string> texts;
  } const cases[] = {
      {elsewhere, {"aqmd", "Letter", "Mem"}},
      {"  Mine", {"Note"}},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::strcpy(TheAppRecord()->documents_folder, c.setting.c_str());
    RunEasyStart([&c](QmEasyStartDialog* d) { EXPECT_EQ(Texts(d->GetDlgItem(kDocumentsList)), c.texts); });
  }
}

TEST_F(EasyStartTest, MaskedPicturesArePaintedAtTheirPlaces) {
  Start();
  std::unique_ptr<gdi::Bitmap> picture = LoadBitmapResource(115);
  std::unique_ptr<gdi::Bitmap> mask = LoadBitmapResource(175);
  ASSERT_TRUE(picture && mask);
  RunEasyStart([&](QmEasyStartDialog* d) {
    const RECT place = d->GetDlgItem(1277)->client_rect();
    std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(place.right + 40, place.bottom + 40);
    // The white ground shows whether a pixel was painted: where the mask is black the picture's
    // pixel must appear, where it is white the ground must remain.
    dc->FillRect(gdi::Rect{0, 0, place.right + 40, place.bottom + 40}, gdi::Brush::Solid(gdi::kWhite));
    PaintWindow(d->m_hWnd, dc.get());
    ASSERT_EQ(mask->Pixel(16, 16), gdi::kBlack);
    EXPECT_EQ(dc->Pixel(place.left + 16, place.top + 16), picture->Pixel(16, 16));
    ASSERT_EQ(mask->Pixel(0, 0), gdi::kWhite);
    EXPECT_EQ(dc->Pixel(place.left, place.top), gdi::kWhite);
  });
}

// The Documents setting is an absolute path because the dialog opens inside InitInstance, before
// Start puts the test's folder into the application record.
TEST_F(EasyStartTest, FirstStartWithTheSettingOnShowsEasyStartAndOpensTheChoice) {
  const std::string letter = Write("letters/Letter.qmd", "letter");
  ::scrivane::testing::WriteShowEasyStart(1);
  {
    kro::win::ProfileSettings profile;
    profile.SetRegistryKey("Tarrow International");
    profile.SetProfileName("Scrivane");
    profile.WriteProfileString(kSettingsSection, "Documents", (dir.path() + "/letters").c_str());
  }
  dialog_script::Push([](CDialog* d) {
    ASSERT_EQ(d->template_id(), kEasyStartTemplate);
    d->GetDlgItem(kDocumentsList)->UserDoubleClick(0);
  });
  Start(true);
  EXPECT_EQ(dialog_script::Pending(), 0u);
  // Uses Documents and not Made, because Start has already counted the chosen document into
  // first_.
  ASSERT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Documents()[0]->GetPathName(), letter);
}

TEST_F(EasyStartTest, EmbeddedStartShowsNoSplashAndAFileShowsNoEasyStart) {
  const std::string letter = Write("Letter.qmd", "letter");
  ::scrivane::testing::WriteShowEasyStart(1);
  dialog_script::Push([](CDialog*) { ADD_FAILURE() << "no dialog expected"; });
  // Started by hand because Start hides the splash, which would make the check for none pointless.
  // The command line has to be set before InitInstance.
  app = std::make_unique<CScrivaneApp>();
  const char* argv[] = {"scrivane", "-Embedding", letter.c_str()};
  app->SetCommandLine(3, argv);
  ASSERT_TRUE(app->InitInstance());
  EXPECT_EQ(SplashCurrent(), nullptr);
  // The script is still queued, so no dialog took it.
  EXPECT_EQ(dialog_script::Pending(), 1u);
  EXPECT_EQ(Documents().size(), 1u);
  dialog_script::Reset();
}

TEST_F(EasyStartTest, HelpMenuRunsEasyStartAndTheAboutBoxWithItsCredits) {
  Start();
  RunEasyStart([](QmEasyStartDialog*) {});  // through the application directly
  dialog_script::Push([](CDialog* d) { EXPECT_EQ(d->template_id(), kEasyStartTemplate); });
  app->OnCmdMsg(kEasyStartCommand, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(dialog_script::Pending(), 0u);

  // Kept outside the script so that the window can be checked after the box has ended.
  HWND credits = nullptr;
  dialog_script::Push([&credits](CDialog* d) {
    ASSERT_EQ(d->template_id(), kAboutTemplate);
    EXPECT_NE(d->GetExStyle() & WS_EX_CONTEXTHELP, 0u);
    credits = d->GetDlgItem(kCreditsControl)->custom_window();
    ASSERT_NE(credits, nullptr);
    const CreditsControl* control = CreditsOf(credits);
    ASSERT_NE(control, nullptr);
    ASSERT_GT(control->lines.size(), 10u);
    EXPECT_EQ(control->lines[0].text, "Scrivane");
    EXPECT_EQ(control->lines[0].bold, 1);
    EXPECT_EQ(control->lines[1].bold, 0);
    // Every heading follows an empty line; the credits name no one.
    for (size_t i = 1; i < control->lines.size(); ++i)
      EXPECT_EQ(control->lines[i].bold, control->lines[i - 1].text.empty() ? 1 : 0) << i;
    EXPECT_NE(control->normal_font, nullptr);
    EXPECT_EQ(control->bold_font->request().weight, 700);
    d->GetDlgItem(IDOK)->UserClick();
  });
  app->OnCmdMsg(ID_APP_ABOUT, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(dialog_script::Pending(), 0u);
  EXPECT_FALSE(IsWindow(credits)) << "the box's end destroys the control";
}

}  // namespace
}  // namespace scrivane
