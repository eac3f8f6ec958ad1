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
#include "wordproc/dialogs/merge_field_dialogs.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/tabs_dialog.h"
#include "wordproc/objects/colours.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/objects/selection_keys.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// Each test gets a started program of its own on the headless toolkit and runs commands in the
// context of the view that the start opened. The fakes record calls and supply answers, while the
// prompt and dialog scripts answer message boxes and real dialogs.
class DialogCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both scripts live outside the fixture, so they are emptied before and after a test; an
    // answer left queued would otherwise go to the next test's dialog.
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
  // The order matters: dialogs close while the program and its view still exist, changes are
  // dropped before the frame closes, and the fakes and the toolkit go after the program.
  // GoogleTest calls this even after a failed SetUp, hence the test for app.
  void TearDown() override {
    ViewDialogsClosed();
    if (app) {
      ::scrivane::testing::DropChanges(app.get());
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

// Form 1 is Replace and form 0 is Find. The recorded order shows that the first dialog's data
// block is freed before the second one's is fetched.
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

// Insert is modeless, so the first Run returns with the window still open and the second finds it
// there. The focus of 0 replaces the 1 that SetUp stored.
TEST_F(DialogCommandsTest, SecondInsertWhileOpenDoesNothing) {
  Run(32822);
  Run(32822);
  EXPECT_EQ(fake.insert_windows, 1);
  EXPECT_NE(ViewInsertDialog(), nullptr);
  EXPECT_EQ(view->layout()->focus, 0);
}

// Two of the three commands share the kFiscalo slot, so the second case passes its null check only
// because destroying the first case's dialog emptied the slot.
TEST_F(DialogCommandsTest, CompanionMailMergeCommandsOpenTheirFieldLists) {
  AppRecord* record = TheAppRecord();
  const struct {
    uint32_t id;
    FieldListKind kind;
  } cases[] = {
      {32857, FieldListKind::kFiscalo}, {32879, FieldListKind::kFiscalo}, {32859, FieldListKind::kLedgerly}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    void*& slot = record->merge_field_dialogs[static_cast<int>(c.kind)];
    ASSERT_EQ(slot, nullptr);
    Run(c.id);
    ASSERT_NE(slot, nullptr);
    static_cast<CDialog*>(slot)->DestroyWindow();
    EXPECT_EQ(slot, nullptr);
  }
}

// The first run opens at page 0 and is left at 2, so the second opens at 2. A page passed to
// ViewOptionsSheet overrides the remembered one, and leaving that sheet at 3 makes the next plain
// command open at 3.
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

// Each row is compared with the exact list of calls, so their order counts too. Cancelling the
// statistics sheet drops the Apply calls, yet both fetched blocks are still freed.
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
      {"statistics",
       32804,
       IDOK,
       0,
       {"BlockGet", "BlockGet", "StatsDataApply", "MoreStatsDataApply", "BlockFree", "BlockFree"},
       "Statistics"},
      {"statistics cancelled",
       32804,
       IDCANCEL,
       0,
       {"BlockGet", "BlockGet", "BlockFree", "BlockFree"},
       "Statistics"},
      {"page setup, options changed",
       32774,
       IDOK,
       1,
       {"BlockGet", "BlockGet", "DocOptionsDataApply", "PageSetupDataStore", "PageSetupDataApply",
        "BlockFree", "BlockFree"},
       "Page Setup"},
      {"page setup, options as they were",
       32774,
       IDOK,
       0,
       {"BlockGet", "BlockGet", "PageSetupDataStore", "PageSetupDataApply", "BlockFree", "BlockFree"},
       "Page Setup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each row: a title left by the statistics row would let the cancelled row pass
    // its title check without showing a sheet.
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
  // Style Sheets at a style number opens the real dialog on that style.
  std::string shown;
  // Runs while the dialog is open inside ViewStyleSheets; clicking Cancel lets that call return,
  // so the text has to be copied out first.
  kro::ui::dialog_script::Push([&](kro::ui::CDialog* d) {
    shown = d->GetDlgItemText(1096);
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  ViewStyleSheets(view->Record(), view->layout(), 1);
  // If no dialog opened, the script would still be queued with a reference to the local string, so
  // it is dropped before that string goes out of scope.
  kro::ui::dialog_script::Reset();
  EXPECT_EQ(shown, "Normal");
}

// The first OK must set the flag and provide a hyphenator; the second must clear both. Storing 0
// beforehand proves that the 1 comes from the dialog.
TEST_F(DialogCommandsTest, OptionsOkSwitchesHyphenationAndKeepsTheFolders) {
  DocRecord* doc = view->Record();
  doc->hyphenate = 0;
  fake.options_hyphenation = 1;
  fake.options_documents = "/tmp/letters";
  Run(32877);
  EXPECT_EQ(doc->hyphenate, 1);
  EXPECT_NE(doc->hyphenator, nullptr) << "the patterns of the program's Spell folder";
  EXPECT_STREQ(TheAppRecord()->documents_folder, "/tmp/letters");
  fake.calls.clear();
  fake.options_hyphenation = 0;
  Run(32877);
  EXPECT_EQ(doc->hyphenate, 0);
  EXPECT_EQ(doc->hyphenator, nullptr);
}

// The writing tools on the program's own "Spell" folder (the build lays it
// out beside the program): a word typed with spell-as-you-type on, and
// Spell Check replacing a word and then asking about a double word.
TEST_F(DialogCommandsTest, WritingToolsOnTheProgramsSpellFolder) {
  DocRecord* doc = view->Record();
  DocWorld* world = doc->world;
  world->active = DocFindFrame(world, kRoleBody);
  ASSERT_NE(world->active, nullptr);
  doc->spell_as_you_type = 1;
  auto type = [&](const std::string& text) {
    for (char c : text) {
      const char one[2] = {c, 0};
      SelectionKeyInput(world, 0, 0, one, 1);
    }
  };
  kro::win::prompt_script::Reset();
  // The trailing space ends the misspelt word. One beep and one flash are expected for the eight
  // keys together, so a warning at every key would fail.
  type("recieve ");
  int beeps = 0, flashes = 0;
  for (const kro::win::PromptRecord& r : kro::win::prompt_script::Shown()) {
    beeps += r.kind == kro::win::PromptKind::kBeep;
    flashes += r.kind == kro::win::PromptKind::kFlash;
  }
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(flashes, 1);
  doc->spell_as_you_type = 0;
  SpellLexiconsClose(doc);
  // Spell Check from the story's start.
  TextStory* story = FrameStory(world->active);
  TextSelectAll(story, world->active, 0);
  TextDeleteSelection(0, story);
  // Autocorrect could turn "Teh" into "The" during typing, leaving the dialog nothing to replace.
  doc->autocorrect = doc->capitalise_days = 0;
  type("Teh cat sat on on the mat");
  TextGoToFirstFrame(story, world->active);
  std::string unknown, replacement;
  kro::win::prompt_script::Reset();
  kro::win::prompt_script::Push(IDYES);
  // The fields are read before the click, because Replace moves the check on. The IDYES queued
  // above then answers the question about the double word.
  dialog_script::Push([&](CDialog* d) {
    unknown = d->GetDlgItemText(1054);
    replacement = d->GetDlgItemText(1053);
    d->GetDlgItem(5)->UserClick();  // Replace
    d->EndDialog(IDCANCEL);
  });
  Run(32785);
  EXPECT_EQ(unknown, "Teh");
  EXPECT_EQ(replacement, "The");
  std::vector<std::string> texts;
  for (const kro::win::PromptRecord& r : kro::win::prompt_script::Shown())
    if (r.kind == kro::win::PromptKind::kMessageBox) texts.push_back(r.text);
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Delete double word:\n'on'?");
  char text[64] = {};
  TextSelectAll(story, world->active, 0);
  TextGetSelection(text, sizeof text, 0, kSelectionRaw, story);
  // Of the 25 characters typed, 22 remain once one "on" and its space are gone.
  EXPECT_STREQ(text, "The cat sat on the mat");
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
  // The selection is built by hand, with the caret at its end as after selecting forwards. In
  // "make this red" offsets 5 to 9 cover "this", the end being exclusive.
  s->caret.para = p;
  s->caret.line = line;
  s->caret.offset = 9;
  TextCaretRefresh(s);
  s->sel_start = s->sel_anchor = TextPosition{p, line, 5};
  s->sel_end = TextPosition{p, line, 9};
  const ColourList* colours = DocColourList(world, kColourListPlain);
  ASSERT_NE(colours, nullptr);
  int red = -1, index = 0;
  // The colour box is set by index and the run is compared with that same index, so the name is
  // first turned into its place in the list.
  for (SListNode* n = SListFirst(&colours->items); n; n = SListNext(n), ++index)
    if (std::string(reinterpret_cast<const ColourItem*>(n)->text) == "Red") red = index;
  ASSERT_GE(red, 0);
  // Copied by value, because the dialog may split or rewrite the run that the pointer leads to.
  const TextRun before = *ParaFindRun(p, 5);
  auto run_at = [&](uint32_t i) { return ParaFindRun(FirstPara(s), i); };
  auto face_of = [&](const TextRun* r) { return std::string(StoryFontOf(s, r->font)->spec.face); };

  // Pushed before Run, which does not return until the dialog is closed. Entry 2 of the style box
  // shows up as bit 0 of style1, and a typed 18 as a size of 18000, in thousandths of a point.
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

  // Entry number and stored value differ: choosing entry 2 gives justification 1.
  dialog_script::Push([](CDialog* d) {
    d->GetDlgItem(kParaJustification)->UserSelect(2);  // "Centre"
    d->GetDlgItem(IDOK)->UserClick();
  });
  Run(32772);
  EXPECT_EQ(FirstPara(s)->justification, 1);
  ASSERT_EQ(DocCommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(FirstPara(s)->justification, 0);

  dialog_script::Push([](CDialog* d) {
    // New takes the position typed just before it, so each stop needs its own pair of steps. Both
    // stops belong to one OK and go again with one Undo.
    for (const char* at : {"1in", "2in"}) {
      d->GetDlgItem(kTabsPosition)->UserType(at);
      d->GetDlgItem(kTabsNew)->UserClick();
    }
    d->GetDlgItem(IDOK)->UserClick();
  });
  Run(32773);
  EXPECT_EQ(SListLength(&FirstPara(s)->tabs), 2);
  // Nothing left over means that all three commands really opened their dialogs.
  EXPECT_EQ(dialog_script::Pending(), 0u);

  ASSERT_EQ(DocCommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(SListLength(&FirstPara(s)->tabs), 0);
  world->active = nullptr;
}

}  // namespace
}  // namespace scrivane
