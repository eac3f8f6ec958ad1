// The view's dialog commands on the program's view through the headless
// driver, with the dialogs and data blocks of the writing tools faked.
#include "wordproc/app/commands/dialog_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/definitions.h"
#include "core/commands.h"
#include "core/registry.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/printing.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/fake_dialogs.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/dialogs/font_dialog.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/tabs_dialog.h"
#include "wordproc/objects/colours.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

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
    ::scrivane::testing::WriteShowEasyStart(0);
    ASSERT_TRUE(app->InitInstance());
    SplashHide();  // the start's splash would take the first press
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

TEST_F(DialogCommandsTest, ModalDialogsApplyTheirBlocksOnlyOnOk) {
  struct Case {
    const char* name;
    uint32_t id;
    int answer;
    int32_t changed;
    std::vector<std::string> calls;
    std::string title;
  } const cases[] = {
      {"go to", 32821, IDOK, 0, {"GoTo 7"}, ""},
      {"go to cancelled", 32821, IDCANCEL, 0, {}, ""},
      {"sort", 32805, IDOK, 0, {"Sort 1"}, ""},
      {"statistics", 32804, IDOK, 0,
       {"BlockGet", "BlockGet", "StatsDataApply", "MoreStatsDataApply", "BlockFree", "BlockFree"}, "Statistics"},
      {"statistics cancelled", 32804, IDCANCEL, 0, {"BlockGet", "BlockGet", "BlockFree", "BlockFree"}, "Statistics"},
      {"page setup, options changed", 32774, IDOK, 1,
       {"BlockGet", "BlockGet", "DocOptionsDataApply", "PageSetupDataStore", "PageSetupDataApply", "BlockFree",
        "BlockFree"},
       "Page Setup"},
      {"page setup, options as they were", 32774, IDOK, 0,
       {"BlockGet", "BlockGet", "PageSetupDataStore", "PageSetupDataApply", "BlockFree", "BlockFree"}, "Page Setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake.calls.clear();
    fake.shown_title.clear();
    fake.answer = c.answer;
    fake.chosen_page = 7;
    fake.sheet_changed = c.changed;
    Run(c.id);
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(fake.shown_title, c.title);
    EXPECT_EQ(view->layout()->focus, 1);
  }
  // The thesaurus needs a text frame: none is current, then the body is.
  fake.calls.clear();
  DocWorld* world = view->Record()->world;
  Object* active = world->active;
  world->active = nullptr;
  Run(32802);
  EXPECT_TRUE(fake.calls.empty());
  world->active = DocFindFrame(world, kRoleBody);
  Run(32802);
  world->active = active;
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"Thesaurus 0"}));
  EXPECT_EQ(view->layout()->focus, 1);
  // Style Sheets at a style number shows that style's name.
  ViewStyleSheets(view->Record(), view->layout(), 1);
  EXPECT_EQ(fake.shown_name, "Normal");
}

TEST_F(DialogCommandsTest, OptionsOkSwitchesHyphenationAndKeepsTheFolders) {
  DocRecord* doc = view->Record();
  doc->hyphenate = 0;
  fake.options_hyphenation = 1;
  fake.options_documents = "/tmp/letters";
  Run(32877);
  EXPECT_EQ(doc->hyphenate, 1);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"HyphenationOpen"}));
  EXPECT_STREQ(TheAppRecord()->documents_folder, "/tmp/letters");
  fake.calls.clear();
  fake.options_hyphenation = 0;
  Run(32877);
  EXPECT_EQ(doc->hyphenate, 0);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"HyphenationClose"}));
}



// The view's Format menu on the program's own document: a selected word
// gets another face, 18 points, bold and red; its paragraph is centred and
// gets two tab stops; one Undo takes back each dialog's run.
TEST_F(DialogCommandsTest, FormatMenuDialogsChangeTheTextAndUndoEachInOneStep) {
  DocRecord* doc = view->Record();
  DocWorld* world = doc->world;
  Object* body = DocFindFrame(world, kRoleBody);
  ASSERT_NE(body, nullptr);
  world->active = body;
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("make this red")), 0);
  TextStory* s = FrameStory(body);
  Paragraph* p = FirstPara(s);
  TextLine* line = FirstLine(p);
  s->caret.para = p;
  s->caret.line = line;
  s->caret.offset = 9;
  TextCaretRefresh(s);
  s->sel_start = s->sel_anchor = TextPosition{p, line, 5};
  s->sel_end = TextPosition{p, line, 9};
  const ColourList* colours = DocColourList(world, kColourListPlain);
  ASSERT_NE(colours, nullptr);
  int red = -1, index = 0;
  for (SListNode* n = SListFirst(&colours->items); n; n = SListNext(n), ++index)
    if (std::string(reinterpret_cast<const ColourItem*>(n)->text) == "Red") red = index;
  ASSERT_GE(red, 0);
  const TextRun before = *ParaFindRun(p, 5);
  auto run_at = [&](uint32_t i) { return ParaFindRun(FirstPara(s), i); };
  auto face_of = [&](const TextRun* r) { return std::string(StoryFontOf(s, r->font)->spec.face); };

  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kFontFaceBox)->UserType("Courier New");
    d->GetDlgItem(kFontSizeBox)->UserType("18");
    d->GetDlgItem(kFontStyleBox)->UserSelect(2);  // "Bold"
    d->GetDlgItem(scrivane::kFontTextColour)->UserSelect(red);
    d->GetDlgItem(IDOK)->UserClick();
  });
  Run(57696);
  EXPECT_EQ(face_of(run_at(5)), "Courier New");
  EXPECT_EQ(StoryFontOf(s, run_at(5)->font)->spec.size, 18000);
  EXPECT_EQ(run_at(5)->style1 & 1, 1);
  EXPECT_EQ(run_at(5)->text_colour, red);
  EXPECT_EQ(run_at(0)->text_colour, before.text_colour) << "outside the selection";
  // Every Apply empties the undo history, so each run is undone on its own.
  ASSERT_EQ(DocCommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(run_at(5)->font, before.font);
  EXPECT_EQ(run_at(5)->style1, before.style1);
  EXPECT_EQ(run_at(5)->text_colour, before.text_colour);

  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(kParaJustification)->UserSelect(2);  // "Centre"
    d->GetDlgItem(IDOK)->UserClick();
  });
  Run(32772);
  EXPECT_EQ(FirstPara(s)->justification, 1);
  ASSERT_EQ(DocCommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(FirstPara(s)->justification, 0);

  dialog_script::Push([](CDialog* d) {
    for (const char* at : {"1in", "2in"}) {
      d->GetDlgItem(kTabsPosition)->UserType(at);
      d->GetDlgItem(kTabsNew)->UserClick();
    }
    d->GetDlgItem(IDOK)->UserClick();
  });
  Run(32773);
  EXPECT_EQ(SListLength(&FirstPara(s)->tabs), 2);
  EXPECT_EQ(dialog_script::Pending(), 0u);

  ASSERT_EQ(DocCommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(SListLength(&FirstPara(s)->tabs), 0);
  world->active = nullptr;
}

}  // namespace
}  // namespace scrivane
