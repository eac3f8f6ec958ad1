// The Options sheet and its two blocks on a real document world, the user
// dictionary over built English data, the program's profile store and the
// GUI layer's choosers under scripts.
#include "wordproc/dialogs/options_sheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/objects.h"
#include "core/variables.h"
#include "platform/ui/customize_pages.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/folder_dialog.h"
#include "platform/ui/tool_bar.h"
#include "platform/ui/toolbar_manager.h"
#include "platform/ui/win_app.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/commands/dialog_commands.h"
#include "wordproc/app/document_settings.h"
#include "wordproc/dialogs/options_data.h"
#include "wordproc/dialogs/page_setup.h"
#include "wordproc/dialogs/page_setup_sheet.h"
#include "wordproc/dialogs/testing/spell_fixture.h"

namespace scrivane {
namespace {

using kro::ui::CDialogItem;
using kro::ui::CPropertySheet;

constexpr uint32_t kOptionsCommand = 32877;
constexpr uint32_t kPageSetupCommand = 32774;

struct Recorded {
  int touches = 0;
  int invalidated = 0;
  std::vector<int32_t> refreshes;
};
Recorded* g_recorded = nullptr;

class OptionsTest : public testing::SpellTest {
 protected:
  void SetUp() override {
    SpellTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    app_ = TheAppRecord();
    saved_prefs_ = app_->prefs;
    std::memcpy(saved_paths_[0], app_->documents_folder, sizeof saved_paths_[0]);
    std::memcpy(saved_paths_[1], app_->clipart_folder, sizeof saved_paths_[1]);
    std::memcpy(saved_paths_[2], app_->organiser_file, sizeof saved_paths_[2]);
    saved_flags_ = KROGetVariable(KROV_FLAGS);
    saved_unit_ = KROGetVariable(KROV_NUMBERFORMAT);
    g_recorded = &recorded;
    SpellHostCalls calls = SpellGetHostCalls();
    calls.app_prefs = [] { return &TheAppRecord()->prefs; };
    calls.prefs_touch = [] { ++g_recorded->touches; };
    calls.refresh_views = [](int32_t change, DocRecord*) { g_recorded->refreshes.push_back(change); };
    SpellSetHostCalls(&calls);
    DocumentSettingsInstall();
    DocumentSettingsServices services = DocumentSettingsGetServices();
    services.invalidate_view = [](DocRecord*) { ++g_recorded->invalidated; };
    DocumentSettingsSetServices(&services);
    kro::ui::folder_dialog_script::Reset();
    kro::ui::file_dialog_script::Reset();
    installed_ = true;
  }
  void TearDown() override {
    if (installed_) {
      kro::ui::property_sheet_script::Reset();
      kro::ui::folder_dialog_script::Reset();
      kro::ui::file_dialog_script::Reset();
      DialogKitSet(nullptr);
      DocumentSettingsRemove();
      app_->prefs = saved_prefs_;
      std::memcpy(app_->documents_folder, saved_paths_[0], sizeof saved_paths_[0]);
      std::memcpy(app_->clipart_folder, saved_paths_[1], sizeof saved_paths_[1]);
      std::memcpy(app_->organiser_file, saved_paths_[2], sizeof saved_paths_[2]);
      KROSetVariable(KROV_FLAGS, saved_flags_);
      KROSetVariable(KROV_NUMBERFORMAT, saved_unit_);
      g_recorded = nullptr;
    }
    SpellTest::TearDown();
  }

  // Runs Options from the menu (or at a page); the user works through the
  // sheet, which then closes with the button. False when no sheet showed.
  bool RunOptions(const std::function<void(CPropertySheet*)>& user, UINT button, int32_t page = -1) {
    DocumentSettingsKitInstall();
    bool shown = false;
    kro::ui::property_sheet_script::Push([&, user, button](CPropertySheet* s) {
      shown = true;
      user(s);
      s->UserClick(button);
    });
    if (page == -1) {
      PageLayout layout{};
      ViewDialogCommand(record, &layout, kOptionsCommand);
    } else {
      ViewOptionsSheet(record, page);
    }
    kro::ui::property_sheet_script::Reset();
    DialogKitSet(nullptr);
    return shown;
  }
  // The lines the frame draws on screen as the page view has it drawn.
  int FrameLines() {
    g.kind = 0;
    dc->ClearCalls();
    KRODrawRecord draw{&g, frame->bounds, 0};
    EXPECT_EQ(frame->def->msgfunc(frame, KROMsgDraw, &draw, 2), 0);
    int n = 0;
    for (const gdi::DcCall& c : dc->calls()) n += c.op == "LineTo";
    return n;
  }
  static CDialogItem* Item(CPropertySheet* s, int page, int id) {
    if (s->GetActiveIndex() != page) s->UserSelectTab(page);
    return s->GetPage(page)->GetDlgItem(id);
  }
  static std::vector<std::string> Shown(CDialogItem* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetText(i));
    return out;
  }
  // The user dictionary's words as the glue reads them from its file.
  std::vector<std::string> DictionaryWords() {
    std::vector<std::string> out;
    if (!SpellLexiconsAcquire(record)) return out;
    UserDictionaryLoadList(record);
    SList* words = &SpellDoc(record)->user_words;
    for (SListNode* n = words->head ? SListFirst(words) : nullptr; n; n = SListNext(n))
      out.push_back(reinterpret_cast<StringNode*>(n)->text);
    UserDictionaryListClear(record);
    SpellLexiconsRelease(record);
    return out;
  }
  void Learn(std::initializer_list<const char*> words) {
    ASSERT_EQ(SpellLexiconsAcquire(record), 1);
    for (const char* w : words) UserDictionaryAddWord(record, w, 0);
    SpellLexiconsRelease(record);
  }

  Recorded recorded;
  AppRecord* app_ = nullptr;
  AppPrefs saved_prefs_{};
  char saved_paths_[3][kAppPathSize] = {};
  intptr_t saved_flags_ = 0;
  intptr_t saved_unit_ = 0;
  bool installed_ = false;
};

// The View page: unchecking "&Text frames" hides the frame guides in the
// document and stores 1 under "ShowTextFrameGuides"; "Points" sets the core
// unit 1 and the document's unit 3; "Eight Handles" sets bit 0 and keeps
// bits 1 and 2; every view is refreshed and the document counts a change.
TEST_F(OptionsTest, ViewPageStoresGuidesUnitAndHandles) {
  record->frame_guides_hidden = 0;
  record->margin_guides_hidden = 1;
  record->show_margins = 1;
  EXPECT_EQ(FrameLines(), 4) << "the frame's outline";
  KROSetVariable(KROV_FLAGS, 0x100 | kFlagHandleMode1 | kFlagHandleMode2);
  KROSetVariable(KROV_NUMBERFORMAT, 5);
  const int changes = host->recording().Count(4);
  ASSERT_TRUE(RunOptions(
      [&](CPropertySheet* s) {
        EXPECT_EQ(s->GetPageCount(), kOptionsPages);
        EXPECT_FALSE(s->HasButton(kro::ui::ID_APPLY_NOW));
        EXPECT_FALSE(s->HasButton(kro::ui::ID_PSHELP));
        EXPECT_TRUE(s->GetExStyle() & kro::ui::WS_EX_CONTEXTHELP);
        EXPECT_EQ(Item(s, 0, kOptFrameGuides)->GetCheck(), 1);
        EXPECT_EQ(Item(s, 0, kOptHandles)->GetCurSel(), 0);
        EXPECT_EQ(Item(s, 0, kOptUnit)->GetCurSel(), 0);
        Item(s, 0, kOptFrameGuides)->UserClick();
        Item(s, 0, kOptUnit)->UserSelect(3);
        Item(s, 0, kOptHandles)->UserSelect(1);
      },
      IDOK));
  EXPECT_EQ(record->frame_guides_hidden, 1);
  EXPECT_EQ(FrameLines(), 0) << "the frame lost its guides";
  EXPECT_EQ(record->margin_guides_hidden, 1);
  EXPECT_EQ(app_->prefs.frame_guides, 1);
  EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), 1);
  EXPECT_EQ(record->measure, 3);
  EXPECT_EQ(record->ruler_unit, 3);
  EXPECT_EQ(app_->prefs.measure, 3);
  EXPECT_EQ(KROGetVariable(KROV_FLAGS), 0x100 | 7);
  EXPECT_EQ(recorded.refreshes, std::vector<int32_t>({kRefreshView, kRefreshSpelling}));
  EXPECT_EQ(recorded.invalidated, 1);
  EXPECT_GT(recorded.touches, 0);
  EXPECT_GT(host->recording().Count(4), changes);
  EXPECT_EQ(record->dialog_blocks[kViewOptionsSlot], nullptr);
  EXPECT_EQ(record->dialog_blocks[kSpellOptionsSlot], nullptr);

  kro::win::testing::ScopedRegistryDir registry;
  kro::win::ProfileSettings profile;
  profile.SetRegistryKey("Tarrow International");
  profile.SetProfileName("Scrivane");
  AppSaveSettings(app_, profile);
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "ShowTextFrameGuides", 7), 1u);
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "CurrentMeasure", 7), 3u);
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "KROV_NUMBERFORMAT", 7), 1u);

  // OK with nothing changed refreshes no view; Cancel applies nothing.
  recorded.refreshes.clear();
  ASSERT_TRUE(RunOptions([](CPropertySheet*) {}, IDOK));
  EXPECT_EQ(recorded.refreshes, std::vector<int32_t>({kRefreshSpelling}));
  EXPECT_EQ(recorded.invalidated, 1);
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { Item(s, 0, kOptFrameGuides)->UserClick(); }, IDCANCEL));
  EXPECT_EQ(record->frame_guides_hidden, 1);
}

// Each list entry sets its pair of unit codes; Get shows an unknown core
// unit as inches and Apply takes an index outside the list as inches. The
// handle mode of bits 1 and 2 goes back as it came.
TEST_F(OptionsTest, UnitTableAndHandleBits) {
  const struct {
    int16_t index;
    intptr_t core;
    uint8_t doc;
  } cases[] = {{0, 5, 0}, {1, 4, 1}, {2, 3, 5}, {3, 1, 3}, {4, 2, 2}, {9, 5, 0}, {-1, 5, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    ViewOptionsData* b = nullptr;
    ASSERT_EQ(ViewOptionsDataGet(record, &b), 0);
    b->unitIndex = c.index;
    ViewOptionsDataApply(record, b);
    ViewOptionsDataFree(record, b);
    EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), c.core);
    EXPECT_EQ(record->measure, c.doc);
  }
  KROSetVariable(KROV_NUMBERFORMAT, 7);
  for (intptr_t bits : {0, 2, 4, 6, 7}) {
    SCOPED_TRACE(bits);
    KROSetVariable(KROV_FLAGS, bits);
    ViewOptionsData* b = nullptr;
    ASSERT_EQ(ViewOptionsDataGet(record, &b), 0);
    EXPECT_EQ(b->unitIndex, 0);
    EXPECT_EQ(b->eightHandles, bits & 1);
    ViewOptionsData* again = nullptr;
    EXPECT_EQ(ViewOptionsDataGet(record, &again), 1) << "one block per document";
    ViewOptionsDataApply(record, b);
    ViewOptionsDataFree(record, b);
    // Bit 2 alone reads as mode 1, which is both bits.
    EXPECT_EQ(KROGetVariable(KROV_FLAGS), bits == 4 ? 6 : bits);
  }
}

// "Points", then the page-setup sheet shows its lengths in points.
TEST_F(OptionsTest, PointsReachThePageSetupSheet) {
  record->margin_left = 72000;
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { Item(s, 0, kOptUnit)->UserSelect(3); }, IDOK));
  DocumentSettingsKitInstall();
  std::string left;
  kro::ui::property_sheet_script::Push([&](CPropertySheet* s) {
    left = s->GetPage(0)->GetDlgItem(kPageLeft)->GetWindowText();
    s->UserClick(IDCANCEL);
  });
  PageLayout layout{};
  ViewDialogCommand(record, &layout, kPageSetupCommand);
  EXPECT_EQ(left, LengthText(72000));
  EXPECT_NE(left.find("pt"), std::string::npos) << left;
}

// The Spelling page over the real user dictionary: the words show sorted
// without regard to case; deleting the last word selects the one before;
// "&New" then leaving the empty field adds nothing; a typed word is added
// and selected, editing a selected word replaces it, a word the list holds
// in another case takes its place; and Cancel keeps every change.
TEST_F(OptionsTest, SpellingPageEditsTheUserDictionaryAtOnce) {
  Learn({"beta", "Alpha", "gamma"});
  ASSERT_TRUE(RunOptions(
      [&](CPropertySheet* s) {
        EXPECT_NE(record->speller, nullptr) << "the lexicons are taken while the sheet is open";
        CDialogItem* list = Item(s, 1, kOptWordList);
        CDialogItem* field = Item(s, 1, kOptWord);
        EXPECT_EQ(Shown(list), std::vector<std::string>({"Alpha", "beta", "gamma"}));
        EXPECT_FALSE(Item(s, 1, kOptDeleteWord)->IsWindowEnabled());
        list->UserSelect(2);
        EXPECT_EQ(field->GetWindowText(), "gamma");
        EXPECT_TRUE(Item(s, 1, kOptDeleteWord)->IsWindowEnabled());
        Item(s, 1, kOptDeleteWord)->UserClick();
        EXPECT_EQ(Shown(list), std::vector<std::string>({"Alpha", "beta"}));
        EXPECT_EQ(list->GetCurSel(), 1);
        EXPECT_EQ(field->GetWindowText(), "beta");

        Item(s, 1, kOptNewWord)->UserClick();
        EXPECT_EQ(list->GetCurSel(), -1);
        EXPECT_EQ(field->GetWindowText(), "");
        field->UserLeave();
        EXPECT_EQ(list->GetCount(), 2);

        field->UserType("Zorbling");
        field->UserLeave();
        EXPECT_EQ(Shown(list), std::vector<std::string>({"Alpha", "beta", "Zorbling"}));
        EXPECT_EQ(list->GetCurSel(), 2);

        list->UserSelect(0);
        field->UserType("Aleph");
        field->UserLeave();
        EXPECT_EQ(Shown(list), std::vector<std::string>({"Aleph", "beta", "Zorbling"}));

        Item(s, 1, kOptNewWord)->UserClick();
        field->UserType("BETA");
        field->UserLeave();
        EXPECT_EQ(Shown(list), std::vector<std::string>({"Aleph", "BETA", "Zorbling"}));
        EXPECT_EQ(list->GetCurSel(), 1);
      },
      IDCANCEL, kOptionsSpellPage));
  EXPECT_EQ(record->speller, nullptr) << "given back; not checking as one types";
  const std::vector<std::string> words = DictionaryWords();
  EXPECT_EQ(words.size(), 3u);
  for (const char* w : {"Aleph", "Zorbling"})
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
  for (const char* w : {"Alpha", "gamma"})
    EXPECT_EQ(std::find(words.begin(), words.end(), w), words.end()) << w;
  EXPECT_EQ(rec.codes, std::vector<int32_t>{});
}

// A word is at most 50 characters, in the field and in the list.
TEST_F(OptionsTest, UserWordsHoldFiftyCharacters) {
  const std::string long_word(70, 'q');
  ASSERT_TRUE(RunOptions(
      [&](CPropertySheet* s) {
        CDialogItem* field = Item(s, 1, kOptWord);
        field->UserType(long_word);
        EXPECT_EQ(field->GetWindowText().size(), 50u);
        field->UserLeave();
        EXPECT_EQ(Item(s, 1, kOptWordList)->GetText(0), std::string(50, 'q'));
      },
      IDOK, kOptionsSpellPage));
  SList list;
  SListNew(&list);
  StringNode* node = UserWordAdd(record, &list, long_word.c_str());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(std::strlen(node->text), 50u);
  EXPECT_EQ(UserWordAdd(record, &list, ""), nullptr);
  EXPECT_EQ(UserWordRemove(record, &list, 5), 0);
  EXPECT_EQ(SListLength(&list), 1);
  SListFreeNodes(&list);
}

// The speller in use elsewhere: the glue says so, the word list is empty and
// the sheet still opens; OK with "&Spell check as you type" keeps the
// lexicons open for checking as one types and tells the other documents.
TEST_F(OptionsTest, SpellerInUseStillOpensTheSheetAndAsYouTypeKeepsTheLexicons) {
  Learn({"Zorbling"});
  SpellLockRefuseForTests(true);
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { EXPECT_EQ(Item(s, 1, kOptWordList)->GetCount(), 0); },
                         IDCANCEL, kOptionsSpellPage));
  EXPECT_EQ(rec.codes, std::vector<int32_t>{kSpellErrInUse});
  SpellLockRefuseForTests(false);

  record->spell_as_you_type = 0;
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { Item(s, 1, kOptSpellAsYouType)->UserClick(); }, IDOK,
                         kOptionsSpellPage));
  EXPECT_EQ(record->spell_as_you_type, 1);
  EXPECT_EQ(app_->prefs.spell_as_you_type, 1);
  EXPECT_NE(record->speller, nullptr);
  EXPECT_EQ(recorded.refreshes.back(), kRefreshSpelling);
  EXPECT_STREQ(app_->prefs.spelling_text1, record->prefs.spelling_text1);
}

// The sheet opens on the page given, else on the page last shown; a page
// number the sheet has not opens the first page.
TEST_F(OptionsTest, ReopensOnThePageLastUsed) {
  record->last_options_page = 0;
  int opened = -1;
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { s->UserSelectTab(2); }, IDCANCEL));
  EXPECT_EQ(record->last_options_page, kOptionsFilePage);
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { opened = s->GetActiveIndex(); }, IDCANCEL));
  EXPECT_EQ(opened, kOptionsFilePage);
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { opened = s->GetActiveIndex(); }, IDOK, kOptionsSpellPage));
  EXPECT_EQ(opened, kOptionsSpellPage);
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { opened = s->GetActiveIndex(); }, IDCANCEL, kOptionsPages));
  EXPECT_EQ(opened, kOptionsViewPage);
}

// The Toolbars dialog's Customize asks for page 3: the tool bar layer's
// Toolbars page over the main frame, followed by its Commands page with the
// frame's button groups, which keeps the bars in customise mode while the
// sheet is open. The sheet reopens on the page it closed on.
TEST_F(OptionsTest, ToolbarsAndCommandsPagesActOnTheMainFrame) {
  kro::ui::CWinApp app("Scrivane");
  auto* main_frame = new kro::ui::CFrameWnd;
  main_frame->Create("Scrivane");
  app.m_pMainWnd = main_frame;
  auto bar = std::make_unique<kro::ui::CToolBar>();
  bar->Create(main_frame, kro::ui::AFX_IDW_TOOLBAR);
  bar->SetWindowText("Standard");
  kro::ui::CToolBarManager manager(main_frame);
  manager.SetButtonGroups({{"File", {57601, 57603}}, {"Tools", {32785, 32801}}});
  record->last_options_page = 0;
  ASSERT_TRUE(RunOptions(
      [&](CPropertySheet* s) {
        ASSERT_EQ(s->GetActiveIndex(), kOptionsToolbarsPage);
        EXPECT_EQ(s->GetPage(kOptionsToolbarsPage)->GetTabText(), "Toolbars");
        EXPECT_EQ(s->GetPage(kOptionsCommandsPage)->GetTabText(), "Commands");
        CDialogItem* standard = Item(s, kOptionsToolbarsPage, kro::ui::kToolbarsFirstCheck);
        EXPECT_EQ(standard->GetWindowText(), "Standard");
        standard->UserClick();
        CDialogItem* groups = Item(s, kOptionsCommandsPage, kro::ui::kCommandsGroups);
        EXPECT_TRUE(manager.customizing());
        ASSERT_EQ(groups->GetCount(), 2);
        EXPECT_EQ(groups->GetText(1), "Tools");
        groups->UserSelect(1);
        CDialogItem* buttons = Item(s, kOptionsCommandsPage, kro::ui::kCommandsButtons);
        ASSERT_EQ(buttons->GetCount(), 2);
        buttons->UserSelect(0);
        EXPECT_EQ(Item(s, kOptionsCommandsPage, kro::ui::kCommandsDescription)->GetWindowText(),
                  kro::ui::CommandPrompt(32785));
      },
      IDOK, kOptionsToolbarsPage));
  EXPECT_FALSE(bar->visible());
  EXPECT_FALSE(manager.customizing());
  EXPECT_EQ(record->last_options_page, kOptionsCommandsPage);
  int opened = -1;
  ASSERT_TRUE(RunOptions([&](CPropertySheet* s) { opened = s->GetActiveIndex(); }, IDCANCEL));
  EXPECT_EQ(opened, kOptionsCommandsPage);
  bar.reset();
  app.m_pMainWnd = nullptr;
  main_frame->DestroyWindow();
}

// A block that cannot be had shows no sheet and gives back the other.
TEST_F(OptionsTest, ABlockAlreadyOutShowsNothing) {
  int dummy = 0;
  for (int slot : {kViewOptionsSlot, kSpellOptionsSlot}) {
    SCOPED_TRACE(slot);
    record->dialog_blocks[slot] = &dummy;
    EXPECT_FALSE(RunOptions([](CPropertySheet*) {}, IDOK));
    EXPECT_EQ(record->dialog_blocks[slot], &dummy);
    record->dialog_blocks[slot] = nullptr;
    EXPECT_EQ(record->dialog_blocks[kViewOptionsSlot], nullptr);
    EXPECT_EQ(record->dialog_blocks[kSpellOptionsSlot], nullptr);
    EXPECT_EQ(record->speller, nullptr);
  }
}

// The File page: Browse starts the folder chooser at the field's folder and
// its choice replaces the field, leaving the working directory as it was; a
// folder the field cannot hold is refused; the organiser file's Browse is a
// file-open dialog; OK stores the texts in the preferences.
TEST_F(OptionsTest, FilePageBrowsesWithoutMovingTheWorkingDirectory) {
  const std::string letters = root_ + "/Letters";
  std::filesystem::create_directories(letters);
  std::string deep = root_;
  while (deep.size() <= static_cast<size_t>(kOptionsPathChars)) deep += "/a_rather_long_folder_name";
  std::filesystem::create_directories(deep);
  std::ofstream(root_ + "/addresses.pln") << "x";
  std::snprintf(app_->documents_folder, sizeof app_->documents_folder, "%s", root_.c_str());
  std::snprintf(app_->clipart_folder, sizeof app_->clipart_folder, "%s", "");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  const int flashes = Flashes();
  ASSERT_TRUE(RunOptions(
      [&](CPropertySheet* s) {
        EXPECT_EQ(Item(s, 2, kOptDocuments)->GetWindowText(), root_);
        kro::ui::folder_dialog_script::PushFolder("Letters");
        Item(s, 2, kOptBrowseDocuments)->UserClick();
        EXPECT_EQ(Item(s, 2, kOptDocuments)->GetWindowText(), letters);
        kro::ui::folder_dialog_script::PushFolder(deep);
        Item(s, 2, kOptBrowsePictures)->UserClick();
        EXPECT_EQ(Item(s, 2, kOptPictures)->GetWindowText(), "");
        kro::ui::file_dialog_script::PushFile(root_ + "/addresses.pln");
        Item(s, 2, kOptBrowseOrganiser)->UserClick();
        EXPECT_EQ(Item(s, 2, kOptOrganiser)->GetWindowText(), root_ + "/addresses.pln");
        Item(s, 2, kOptPictures)->UserType(std::string(300, 'p'));
        EXPECT_EQ(Item(s, 2, kOptPictures)->GetWindowText().size(), 255u);
      },
      IDOK, kOptionsFilePage));
  const auto shown = kro::ui::folder_dialog_script::ShownSoFar();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, "Choose Documents folder");
  EXPECT_EQ(shown[0].folder, root_);
  EXPECT_EQ(shown[1].title, "Choose Pictures folder");
  EXPECT_EQ(kro::ui::file_dialog_script::Shown(), std::vector<std::string>{"Choose Organiser File"});
  EXPECT_EQ(Flashes(), flashes + 1) << "the folder too long for the field";
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
  EXPECT_EQ(std::string(app_->documents_folder), letters);
  EXPECT_EQ(std::string(app_->clipart_folder), std::string(255, 'p'));
  EXPECT_EQ(std::string(app_->organiser_file), root_ + "/addresses.pln");
}

}  // namespace
}  // namespace scrivane
