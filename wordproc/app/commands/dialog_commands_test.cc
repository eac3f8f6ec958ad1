// The view's dialog commands on the program's view through the headless
// driver, with the dialogs and data blocks of the writing tools faked.
#include "wordproc/app/commands/dialog_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/fake_dialogs.h"

namespace scrivane {
namespace {

using namespace kro::ui;

class DialogCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    dialog_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    FirstViewDone() = false;
    testing::InstallFakeDialogs(&fake);
    app = std::make_unique<CScrivaneApp>();
    ASSERT_TRUE(app->InitInstance());
    view = dynamic_cast<CScrivaneView*>(app->doc_templates().front()->documents().front()->views().front());
    ASSERT_NE(view, nullptr);
    fake.layout = view->layout();
    view->layout()->focus = 1;
  }
  void TearDown() override {
    ViewDialogsClosed();
    if (app) {
      if (auto* f = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) f->OnClose();
      app->ExitInstance();
      app.reset();
    }
    testing::InstallFakeDialogs(nullptr);
    StopGui();
    dialog_script::Reset();
    kro::win::prompt_script::Reset();
  }
  void Run(uint32_t id) { ViewCommandRun(view->Context(), id); }

  kro::win::testing::ScopedRegistryDir registry;
  testing::FakeDialogs fake;
  std::unique_ptr<CScrivaneApp> app;
  CScrivaneView* view = nullptr;
};

TEST_F(DialogCommandsTest, ParagraphRunsGetDialogFreeWithTheFocusOff) {
  struct Case {
    const char* name;
    bool fails;
    int answer;
    std::vector<std::string> calls;
  } const cases[] = {
      {"apply then cancel", false, IDCANCEL, {"ParagraphDataGet", "ParagraphDialog", "ParagraphDataFree"}},
      {"ok", false, IDOK, {"ParagraphDataGet", "ParagraphDialog", "ParagraphDataFree"}},
      {"failed get", true, IDOK, {"ParagraphDataGet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    fake.get_fails = c.fails;
    fake.focus_seen = -1;
    fake.apply_user = [&](ApplyDialogArgs* args) {
      args->applied = c.answer == IDCANCEL;
      return c.answer;
    };
    Run(32772);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.focus_seen, c.fails ? -1 : 0);
    EXPECT_EQ(view->layout()->focus, 1);
  }
}

TEST_F(DialogCommandsTest, FontDialogOnMixedFontsAndSizesSelectsNone) {
  struct Case {
    const char* name;
    int16_t number;
    int32_t size;
    bool face_empty, size_empty;
  } const cases[] = {
      {"two fonts", -1, 12000, true, false},
      {"two sizes", 3, kFontSizeMixed, false, true},
      {"one font", 3, 12000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.font = FontData{};
    fake.font.font_number = c.number;
    std::snprintf(fake.font.face, sizeof fake.font.face, "%s", "Arial");
    fake.font.size = c.size;
    bool ran = false;
    dialog_script::Push([&](CDialog* d) {
      ran = true;
      auto* dialog = static_cast<CFontDialog*>(d);
      EXPECT_EQ(dialog->m_cf.Flags & 0x347u, 0x347u);
      EXPECT_EQ(d->GetDlgItem(kFontFaceBox)->GetWindowText().empty(), c.face_empty);
      EXPECT_EQ((dialog->m_cf.Flags & CF_NOFACESEL) != 0, c.face_empty);
      EXPECT_EQ((dialog->m_cf.Flags & CF_NOSIZESEL) != 0, c.size_empty);
      if (c.size_empty) {
        EXPECT_LT(d->GetDlgItem(kFontSizeBox)->GetCurSel(), 0);
      }
      d->GetDlgItem(IDCANCEL)->UserClick();
    });
    Run(57696);
    EXPECT_TRUE(ran);
    EXPECT_EQ(view->layout()->focus, 1);
  }
  const FontDialogStart start = FontDialogStartOf(FontData{0, "Arial", 12000, 0xFF, {}, {}, 0, 0, 0, 0}, 96);
  EXPECT_EQ(start.height, 16);
  EXPECT_EQ(start.underline, 2);
  EXPECT_NE(start.flags & CF_NOSTYLESEL, 0u);
}

TEST_F(DialogCommandsTest, FindAndReplaceShareOneModelessDialog) {
  Run(57641);  // Replace
  EXPECT_EQ(ViewFindDialogForm(), 1);
  fake.calls.clear();
  Run(57636);  // Find closes Replace and opens Find
  EXPECT_EQ(ViewFindDialogForm(), 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"FindDataFree", "FindDataGet"}));
  fake.calls.clear();
  Run(57636);  // Find while Find is open: nothing
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_EQ(ViewFindDialogForm(), 0);
}

TEST_F(DialogCommandsTest, SecondInsertWhileOpenDoesNothing) {
  Run(32822);
  Run(32822);
  EXPECT_EQ(fake.insert_windows, 1);
  EXPECT_NE(ViewInsertDialog(), nullptr);
  EXPECT_EQ(view->layout()->focus, 0);
}

TEST_F(DialogCommandsTest, LibrarianCancelKeepsTheListOkSavesIt) {
  for (const std::string file : {"teh=the\n", ""}) {  // the second: the file is unreadable
    SCOPED_TRACE(file.empty() ? "unreadable file" : "file");
    fake.list = {"teh=the"};
    fake.file = file;
    fake.librarian_user = [&](LibrarianData* block) {
      static_cast<std::vector<std::string>*>(block->list)->push_back("adn=and");
      return IDCANCEL;
    };
    Run(32801);
    EXPECT_EQ(fake.list, (std::vector<std::string>{"teh=the"}));
    EXPECT_EQ(fake.file, file);
  }
  fake.librarian_user = [&](LibrarianData* block) {
    static_cast<std::vector<std::string>*>(block->list)->push_back("adn=and");
    return IDOK;
  };
  Run(32801);
  EXPECT_EQ(fake.file, "teh=the\nadn=and\n");
}

TEST_F(DialogCommandsTest, OptionsOpensAtThePageLastLeft) {
  fake.options_leave_at = 2;
  Run(32877);
  EXPECT_EQ(fake.options_opened_at, 0);
  Run(32877);
  EXPECT_EQ(fake.options_opened_at, 2);
  ViewOptionsSheet(view->Record(), 3);  // from the Toolbars dialog
  EXPECT_EQ(fake.options_opened_at, 3);
  fake.options_leave_at = 3;
  ViewOptionsSheet(view->Record(), 3);
  Run(32877);
  EXPECT_EQ(fake.options_opened_at, 3);
}

TEST_F(DialogCommandsTest, SpellCheckStartsWithTheFirstSuggestionOrTheWord) {
  fake.spell = SpellCheckData{};
  std::snprintf(fake.spell.word, sizeof fake.spell.word, "%s", "qwzx");
  Run(32785);
  EXPECT_EQ(fake.spell_replacement, "qwzx");
  fake.spell.suggestions[0] = "quiz";
  Run(32785);
  EXPECT_EQ(fake.spell_replacement, "quiz");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"SpellCheckDataApply", "SpellCheckDataApply"}));
}

}  // namespace
}  // namespace scrivane
