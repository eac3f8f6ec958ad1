// The Formatting bar's combos, the palette, the context menus and the Find
// and Replace requests of the program started headless on a new document.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "core/undo_list.h"
#include "platform/ui/combo_box.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/context_help.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/commands/context_menus.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/find_data.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/view_input.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane {
namespace {

using namespace kro::ui;

constexpr uint32_t kBoxType = KROFourCC("RBOX");

// What the stand-in commands were asked to do.
std::vector<std::pair<std::string, intptr_t>>* g_runs = nullptr;
// Takes the place of a command's message function: it notes the command's name and argument on
// execution and answers 0 to all messages.
int32_t RecordRun(void*, int32_t message, void* pointer, intptr_t argument) {
  if (message == KROMsgCommandExecute && g_runs) {
    auto* step = static_cast<UndoStep*>(pointer);
    g_runs->emplace_back(step->command->name, argument);
    // The tool number is still set, because the buttons' checked state is read back from it after
    // the command has run.
    if (std::strcmp(step->command->name, "ShowDrawingTools") == 0)
      DrawingToolNumber() = static_cast<int32_t>(argument);
  }
  return 0;
}

// Starts the whole program headless for each test and takes it down again. Tests act through the
// frame, view and document of that run, replace commands with Stand, and read what was asked of
// them from runs.
class FormatBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These records are global and outlive a single test, so they are emptied before the program
    // starts; tests count their entries from zero.
    kro::win::prompt_script::Reset();
    help_record::Reset();
    FindDataRequests().clear();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    FirstViewDone() = false;
    // Taken before the application is created, so the comparison in TearDown covers everything
    // that the run allocated.
    live_ = kro::MemLiveBlocks();
    app = std::make_unique<CScrivaneApp>();
    ::scrivane::testing::WriteShowEasyStart(0);
    ASSERT_TRUE(app->InitInstance());
    SplashHide();  // the start's splash would take the first press
    // Recording begins after the start, so commands run by InitInstance do not count.
    g_runs = &runs;
  }
  // Undoes the set-up in an order that matters: the replaced commands get their functions back
  // while their definitions still exist, and blocks are counted after the application is gone.
  void TearDown() override {
    g_runs = nullptr;
    for (auto& [def, func] : replaced_) def->msgfunc = func;
    for (const std::string& name : registered_)
      KROUnregister(KRORegCommand, reinterpret_cast<TagData>(name.c_str()), TagEnd);
    // The type exists only if a test called NewBox; the check lets the other tests pass through
    // here.
    if (ObjectFindDef(kBoxType)) KROUnregister(KRORegObject, TagData{kBoxType}, TagEnd);
    ::scrivane::testing::DropChanges(app.get());
    if (CMainFrame* f = Main()) f->OnClose();
    app->ExitInstance();
    app.reset();
    ViewSetInputHandlers(nullptr);
    StopGui();
    kro::win::prompt_script::Reset();
    // The tool number is global and RecordRun may have changed it, so the next test would
    // otherwise start with another tool.
    DrawingToolNumber() = 0;
    EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
  }
  // The cast gives null when there is no main window of this type, which TearDown relies on after
  // a failed start.
  CMainFrame* Main() const { return dynamic_cast<CMainFrame*>(app->m_pMainWnd); }
  CScrivaneDoc* Doc() const {
    return dynamic_cast<CScrivaneDoc*>(app->doc_templates().front()->documents().at(0));
  }
  CScrivaneView* View() const { return dynamic_cast<CScrivaneView*>(Doc()->views().at(0)); }
  DocRecord* Record() const { return Doc()->record(); }
  // The named core command records its runs instead of doing its work; a
  // name the core does not know is registered for the test.
  void Stand(const char* name) {
    // Asserts inside a helper end just the helper, not the test that called it.
    CommandDef* def = CommandFindDef(name);
    if (!def) {
      ASSERT_EQ(KRORegister(KRORegCommand, reinterpret_cast<TagData>(name), KRORegMsgFunc,
                            reinterpret_cast<TagData>(&RecordRun), TagEnd),
                0);
      registered_.push_back(name);
      return;
    }
    // The original function is kept beside its definition for TearDown to put back.
    replaced_.emplace_back(def, def->msgfunc);
    def->msgfunc = &RecordRun;
  }
  // Runs the update that calls UpdateCombo for the boxes, which a live program does when it is
  // idle.
  void Idle() { Main()->OnIdleUpdateCmdUI(); }
  std::vector<std::string> Items(CComboBox& box) {
    std::vector<std::string> items;
    for (int i = 0; i < box.GetCount(); ++i) items.push_back(box.GetLBText(i));
    return items;
  }
  // Types into a combo and leaves it for the view.
  void TypeAndLeave(UINT control, const char* text) {
    // Moving the focus to the view makes the box report CBN_KILLFOCUS, and that is the moment at
    // which the frame applies the text.
    CComboBox& box = Main()->combo(control);
    box.SetFocus();
    box.UserType(text);
    View()->SetFocus();
  }

  kro::win::testing::ScopedRegistryDir registry;
  std::unique_ptr<CScrivaneApp> app;
  std::vector<std::pair<std::string, intptr_t>> runs;

 private:
  std::vector<std::pair<CommandDef*, MsgFunc>> replaced_;
  std::vector<std::string> registered_;
  long live_ = 0;
};

// The cases build on one another: a refused text must leave the size of the case before it. After
// "12", the texts "0.5", "1700" and "twelve" all keep 12000 and show "12".
TEST_F(FormatBarTest, SizesTypedIntoTheSizeBoxAreSentOrIgnored) {
  Stand("SetFontSize");
  struct Case {
    const char* typed;
    int32_t chosen;  // the document's chosen size after, 1/1000 point
    const char* shown;
  };
  const Case cases[] = {
      {"10.5", 10500, "10.5"}, {"12", 12000, "12"},     {"0.5", 12000, "12"},
      {"1700", 12000, "12"},   {"twelve", 12000, "12"}, {" 9 ", 9000, " 9 "},
  };
  // A valid text stays as typed, so " 9 " is sent as 9000 but still shows its blanks at this
  // point.
  for (const Case& c : cases) {
    TypeAndLeave(kSizeCombo, c.typed);
    EXPECT_EQ(Record()->chosen_size, c.chosen) << c.typed;
    EXPECT_EQ(Main()->combo(kSizeCombo).GetWindowText(), c.shown) << c.typed;
  }
  // The three are "10.5", "12" and " 9 "; the refused texts must not reach the command.
  EXPECT_EQ(runs.size(), 3u) << "only valid sizes are set";
  // Opening the list shows the sixteen sizes of an outline face.
  CComboBox& fonts = Main()->combo(kFontCombo);
  // The sizes offered depend on the selected font entry, so an outline face is chosen before the
  // list is opened.
  fonts.SetCurSel(fonts.FindStringExact(-1, "Liberation Serif"));
  Main()->combo(kSizeCombo).ShowDropDown(TRUE);
  EXPECT_EQ(Main()->combo(kSizeCombo).GetCount(), 16);
  // Opening the list reads the text, refills the rows and writes the size back through ShowSize,
  // which turns " 9 " into "9".
  EXPECT_EQ(Main()->combo(kSizeCombo).GetWindowText(), "9") << "the size again, in the list's form";
}

TEST_F(FormatBarTest, FontsPickedOrTypedGoToTheViewAndTheCaretFaceIsShown) {
  Stand("SetFont");
  CComboBox& fonts = Main()->combo(kFontCombo);
  EXPECT_EQ(fonts.GetLimitText(), 32);
  EXPECT_EQ(Main()->combo(kSizeCombo).GetLimitText(), 4);
  ASSERT_GE(fonts.FindStringExact(-1, "Liberation Sans"), 0);
  TypeAndLeave(kFontCombo, "Liberation Sans");
  EXPECT_STREQ(Record()->chosen_face, "Liberation Sans");
  // A face need not be in the list: the typed name is passed on as it stands.
  TypeAndLeave(kFontCombo, "No Such Face At All");
  EXPECT_STREQ(Record()->chosen_face, "No Such Face At All");
  EXPECT_EQ(runs.size(), 2u);
  TypeAndLeave(kFontCombo, "");
  EXPECT_EQ(runs.size(), 2u) << "an empty text sends nothing";

  // The caret's format reaches the boxes on the next idle update.
  std::strcpy(Record()->chosen_face, "Liberation Serif");
  // In 1/1000 point, so 18000 must appear as "18" in the size box.
  Record()->chosen_size = 18000;
  Record()->fonts_answered = 0;
  Idle();
  EXPECT_EQ(fonts.GetWindowText(), "Liberation Serif");
  EXPECT_EQ(fonts.GetCurSel(), fonts.FindStringExact(-1, "Liberation Serif"));
  EXPECT_EQ(Main()->combo(kSizeCombo).GetWindowText(), "18");
  // A face the list does not hold becomes the text.
  std::strcpy(Record()->chosen_face, "Gone Face");
  Record()->fonts_answered = 0;
  Idle();
  EXPECT_EQ(fonts.GetWindowText(), "Gone Face");
  // RefreshFontAndSize clears the selection before it sets the text, so no row stays marked for a
  // face that is not listed.
  EXPECT_EQ(fonts.GetCurSel(), CB_ERR);
}

TEST_F(FormatBarTest, WhileFontIsDisabledTheCombosAreDisabledAndNotRefreshed) {
  CommandDef* font = CommandFindDef("Font");
  ASSERT_NE(font, nullptr);
  // Kept so that the second half can enable the command again with its other state bits unchanged.
  const uint32_t state = font->state;
  font->state |= 2;
  std::strcpy(Record()->chosen_face, "Liberation Mono");
  Record()->fonts_answered = 0;
  // Emptied by hand to make a refresh visible: if the idle update filled the box in spite of the
  // disabled command, the count would no longer be 0.
  Main()->combo(kStyleCombo).ResetContent();
  Idle();
  EXPECT_EQ(Main()->combo(kFontCombo).GetWindowText(), "");
  EXPECT_EQ(Main()->combo(kStyleCombo).GetCount(), 0);
  CToolBar& bar = Main()->bar(kFormattingBarId);
  for (UINT command : {32865u, 32833u, 32834u}) {
    UINT id = 0, style = 0;
    int image = 0;
    bar.GetButtonInfo(bar.CommandToIndex(command), id, style, image);
    EXPECT_NE(style & TBBS_DISABLED, 0u) << command;
  }
  font->state = state;
  // The same pending face and the emptied style box are now picked up, which shows that the
  // refresh was put off and not lost.
  Idle();
  EXPECT_EQ(Main()->combo(kFontCombo).GetWindowText(), "Liberation Mono");
  EXPECT_EQ(Items(Main()->combo(kStyleCombo)), (std::vector<std::string>{"No Style", "Normal"}));
}

TEST_F(FormatBarTest, TheStyleBoxShowsTheDocumentsStylesAndAppliesThePickedOne) {
  Idle();
  CComboBox& styles = Main()->combo(kStyleCombo);
  EXPECT_EQ(Items(styles), (std::vector<std::string>{"No Style", "Normal"}));
  EXPECT_EQ(styles.GetCurSel(), 1);
  // An unchanged list is left alone (the same rows and current row).
  styles.SetWindowText("typed");
  // SetWindowText changed neither the rows nor the current row, so RefreshStyles finds nothing to
  // do and the text survives.
  Idle();
  EXPECT_EQ(styles.GetWindowText(), "typed");
  // Picking a row applies it; a text that is no row applies nothing.
  TypeAndLeave(kStyleCombo, "Normal");
  Object* body = DocGetTextObject(Record()->world);
  ASSERT_NE(body, nullptr);
  // The paragraph's style equals the row number that was sent: "Normal" is row 1, after "No
  // Style".
  EXPECT_EQ(FrameStory(body)->caret.para->style, 1);
  TypeAndLeave(kStyleCombo, "Nothing");
}

TEST_F(FormatBarTest, TabMovesAlongTheCombosAndReturnGivesTheViewTheFocus) {
  CComboBox& styles = Main()->combo(kStyleCombo);
  styles.SetFocus();
  EXPECT_TRUE(styles.UserKey(0x09));
  // UserKey returning true means that the frame used the key; the focus shows where it led.
  EXPECT_EQ(CWnd::GetFocus(), &Main()->combo(kFontCombo));
  EXPECT_TRUE(Main()->combo(kFontCombo).UserKey(0x09));
  EXPECT_EQ(CWnd::GetFocus(), &Main()->combo(kSizeCombo));
  EXPECT_TRUE(Main()->combo(kSizeCombo).UserKey(0x0D));
  EXPECT_EQ(CWnd::GetFocus(), View());
  // Down opens the list, not with Alt, and not when it is open already.
  CComboBox& sizes = Main()->combo(kSizeCombo);
  EXPECT_FALSE(sizes.UserKey(0x28, true, false));
  EXPECT_TRUE(sizes.UserKey(0x28));
  EXPECT_TRUE(sizes.GetDroppedState());
  // With the list open the frame declines the key, leaving it for moving through the rows.
  EXPECT_FALSE(sizes.UserKey(0x28));
}

TEST_F(FormatBarTest, ToolButtonsRunTheirToolAndShowTheCurrentOne) {
  Stand("ShowDrawingTools");
  View()->OnCmdMsg(32867, CN_COMMAND, nullptr, nullptr);  // Line
  // The run carries the tool number as its argument, 1 for Line, and RecordRun stores it for the
  // check below.
  ASSERT_EQ(runs.back(), (std::pair<std::string, intptr_t>{"ShowDrawingTools", 1}));
  for (UINT id : {32866u, 32867u, 32868u, 32876u, 32901u}) {
    ViewItemState state;
    ASSERT_TRUE(ViewCommandUpdate(View()->Context(), id, &state));
    EXPECT_TRUE(state.enabled);
    // Exactly one of the five buttons may be checked, the one whose tool ran last.
    EXPECT_EQ(state.check, id == 32867u ? 1 : 0) << id;
  }
  View()->OnCmdMsg(32901, CN_COMMAND, nullptr, nullptr);  // Table, whatever table types exist
  EXPECT_EQ(runs.back(), (std::pair<std::string, intptr_t>{"ShowDrawingTools", 13}));
  // After CleanScreen the palette toggle shows the palette again.
  View()->OnCmdMsg(32810, CN_COMMAND, nullptr, nullptr);
  // Checked first, so that the toggle below is known to start from a hidden palette.
  EXPECT_FALSE(Main()->BarShown(kDrawingBarId));
  View()->OnCmdMsg(32813, CN_COMMAND, nullptr, nullptr);
  EXPECT_TRUE(Main()->BarShown(kDrawingBarId));
  EXPECT_EQ(TheAppRecord()->prefs.drawing_bar_hidden, 0);
}

// A rectangle type whose objects answer the hit test as a filled shape does
// (kHitObject inside their bounds).
GRect g_box{};
// Answers a hit test with a hit without looking at the point and leaves the other messages to the
// default object function.
int32_t BoxMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgHitTest) return kHitObject;
  return ObjectMsgFunc(self, message, pointer, value);
}

// Makes a rectangle on the first page, giving its place both as attribute values and as bounds.
// With left 36000 and width 72000 the right edge is 108000. The caller has to unlink and delete
// it.
Object* NewBox(DocWorld* world, int32_t left, int32_t top, int32_t width, int32_t height) {
  static const uint32_t kSlots[] = {kAttrMeasure,   kGroupPosition, kAttrMeasure,
                                    kGroupPosition, kAttrMeasure,   kGroupPosition,
                                    kAttrMeasure,   kGroupPosition, 0};
  // Registered on first use only; TearDown removes the type again.
  if (!ObjectFindDef(kBoxType)) {
    EXPECT_EQ(KRORegister(KRORegObject, TagData{kBoxType}, KRORegName, reinterpret_cast<TagData>("Box"),
                          KRORegDepends, reinterpret_cast<TagData>(kSlots), KRORegMsgFunc,
                          reinterpret_cast<TagData>(&BoxMsgFunc), KRORegDataSize, TagData{0}, TagEnd),
              0);
  }
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, kBoxType, 1), 0);
  if (!o) return nullptr;
  g_box = {left, top, left + width, top + height};
  int32_t values[4] = {left, top, width, height};
  for (int i = 0; i < 4; ++i) std::memcpy(o->slots[i], &values[i], 4);
  o->bounds = g_box;
  o->owner = o->document = world;
  o->page = 0;
  // Being in the page's list is what lets SelectOnClick come across the object.
  SListAddAfter(o, &world->pages[0]->objects);
  return o;
}

// The selection layer's stand-in: a click selects what it hits.
void SelectOnClick(DocRecord* doc, ViewInputEvent* event) {
  // Acts on the release alone, so that one click selects once.
  if (event->phase != kPhaseUp) return;
  for (SListNode* n = SListFirst(&doc->world->pages[0]->objects); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    // Takes any box on the first page and ignores the event's position, which is enough for a test
    // with a single box.
    if (o->def->id != kBoxType) continue;
    SelectionClearExcept(doc->world, o);
    ObjectSelect(o, kSelectOn, nullptr);
  }
}

TEST_F(FormatBarTest, ARightClickOpensTheMenuOfWhatLiesUnderIt) {
  DocRecord* doc = Record();
  CScrivaneView* view = View();
  PageLayout* layout = view->layout();
  ASSERT_GT(layout->ruler_height, 0);
  int32_t page_x = 0, page_y = 0;
  doc->host.layout = layout;
  ViewPageOrigin(0, &page_x, &page_y, layout, doc);
  auto menu_at = [&](int x, int y) { return ViewContextMenuChoose(view->Context(), x, y); };
  // The horizontal ruler, even above the page.
  EXPECT_EQ(menu_at(page_x + 40, layout->ruler_height / 2), kMenuRulers);
  // Beside the page.
  ASSERT_GT(page_x - 4, layout->ruler_width);
  EXPECT_EQ(menu_at(page_x - 4, page_y + 40), kMenuPage);
  // The body text frame holds the caret: text without and with a selection.
  const int inch = layout->ppi_x * layout->zoom / 100;
  // One and a half inches into the page in both directions, a point meant to lie within the body
  // text.
  const int text_x = page_x + inch + inch / 2, text_y = page_y + inch + inch / 2;
  EXPECT_EQ(menu_at(text_x, text_y), kMenuText);
  TextStory* story = FrameStory(DocGetTextObject(doc->world));
  ASSERT_EQ(TextInsertChar(reinterpret_cast<const uint8_t*>("abc"), 3, story, DocGetTextObject(doc->world)),
            0);
  story->sel_start = {story->caret.para, story->caret.line, 0};
  // Covers the first two of the three inserted characters; with start and end apart, the same
  // point must give the selection's menu.
  story->sel_end = {story->caret.para, story->caret.line, 2};
  EXPECT_EQ(menu_at(text_x, text_y), kMenuSelection);
  // The page's top margin holds nothing; with no text frame current: 202.
  Object* body = doc->world->active;
  // The frame is put aside so that the margin is tested without a current text frame, and put back
  // right after.
  doc->world->active = nullptr;
  EXPECT_EQ(menu_at(page_x + inch, page_y + inch / 4), kMenuPage);
  doc->world->active = body;
  // An unselected rectangle in the margin: selected first, then 199.
  ViewInputHandlers handlers;
  handlers.mouse = &SelectOnClick;
  ViewSetInputHandlers(&handlers);
  Object* box = NewBox(doc->world, 36000, 9000, 72000, 18000);  // half an inch in, an eighth down
  ASSERT_NE(box, nullptr);
  // The middle of the box: at 72000 units per inch it spans 0.5 to 1.5 inches across and 0.125 to
  // 0.375 down, and the point is at 1 and 0.25.
  const int box_x = page_x + inch, box_y = page_y + inch / 4;
  view->SendMessage(WM_CONTEXTMENU, 0, MAKELPARAM(box_x, box_y));
  EXPECT_EQ(ContextMenuLast(), kMenuObject);
  // The menu alone would not prove that the right click also selected the box, so both are
  // checked.
  EXPECT_EQ(ObjectSelectionState(box), kSelectOn);
  const CMenu* shown = CMenu::LastTracked();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->GetMenuItemCount(), 17u);
  EXPECT_EQ(shown->items()[kObjectMenuDefault].text, "P&roperties");
  EXPECT_TRUE(shown->items()[kObjectMenuDefault].is_default);
  // What's This? of that menu asks for the object menu's topic.
  view->OnCmdMsg(32886, CN_COMMAND, nullptr, nullptr);
  std::vector<HelpRequest> help = help_record::Requests();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].context, 0x1006Au);
  EXPECT_EQ(help[0].command, kHelpContextPopup);
  // Deselected and unlinked before it is deleted, so that neither the selection nor the page keeps
  // a pointer to it; the block count in TearDown needs the deletion.
  ObjectSelect(box, kSelectNone, nullptr);
  SListRemove(box);
  ObjectDelete(&box);
}

TEST_F(FormatBarTest, TheBarsMenuRecordsTheHelpOfTheBarUnderTheMouse) {
  struct Case {
    CWnd* window;
    DWORD help;
  };
  // The last case clicks the frame itself, which is none of the bars, and expects the same topic
  // as the Standard bar.
  const Case cases[] = {{&Main()->bar(kFormattingBarId), 0x1006C},
                        {&Main()->bar(kDrawingBarId), 0x1006D},
                        {&Main()->bar(kStandardBarId), 0x1006B},
                        {&Main()->status_bar(), 0x1006E},
                        {Main(), 0x1006B}};
  for (const Case& c : cases) {
    Main()->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(c.window->GetSafeHwnd()),
                        MAKELPARAM(20, 20));
    EXPECT_EQ(Main()->help_context(), c.help);
    ASSERT_NE(CMenu::LastTracked(), nullptr);
    EXPECT_EQ(CMenu::LastTracked()->items().front().text, "T&oolbars...");
  }
  // The loop ended on the frame's own topic, so the Formatting bar is clicked again; 0x1006C below
  // can then come only from this click.
  Main()->SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Main()->bar(kFormattingBarId).GetSafeHwnd()),
                      0);
  View()->OnCmdMsg(32886, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(help_record::Requests().size(), 1u);
  EXPECT_EQ(help_record::Requests()[0].context, 0x1006Cu);
}

// What's This? on the Standard bar, then a click on a button: its command
// does not run; the pop-up shows what the command does and that there is
// no help file. The contents command and a right-click menu's What's This?
// show their texts too.
TEST_F(FormatBarTest, WhatsThisThenAButtonShowsTheCommandsTextInsteadOfRunningIt) {
  using kro::ui::ID_CONTEXT_HELP;
  Stand("Bold");
  CCmdUI state;
  state.m_nID = ID_CONTEXT_HELP;
  // The button must be enabled before it is pressed; the update request is answered by the frame.
  static_cast<kro::ui::CCmdTarget*>(Main())->OnCmdMsg(ID_CONTEXT_HELP, CN_UPDATE_COMMAND_UI, &state, nullptr);
  EXPECT_TRUE(state.enabled);
  Main()->SendMessage(WM_COMMAND, ID_CONTEXT_HELP);
  EXPECT_TRUE(kro::ui::FrameInHelpMode());
  Main()->SendMessage(WM_COMMAND, 32779);  // Bold
  // A single command ends the mode, which is why the same message runs Bold further down.
  EXPECT_FALSE(kro::ui::FrameInHelpMode());
  EXPECT_TRUE(runs.empty()) << "the command ran in help mode";
  ASSERT_EQ(help_record::Requests().size(), 1u);
  EXPECT_EQ(help_record::Requests()[0].context, kro::ui::HID_BASE_COMMAND + 32779);
  std::vector<kro::win::PromptRecord> shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, kro::ui::CommandPrompt(32779) + "\n\n" + kro::ui::kNoHelpFile);
  // Out of help mode the command runs again.
  Main()->SendMessage(WM_COMMAND, 32779);
  EXPECT_EQ(runs.size(), 1u);

  // The text's right-click menu, then its What's This?.
  kro::win::prompt_script::Reset();
  // Set directly instead of opening the menu; What's This? looks here for the menu it belongs to.
  ContextMenuLast() = kMenuText;
  View()->OnCmdMsg(32886, CN_COMMAND, nullptr, nullptr);
  shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, ContextHelpText(kHelpTextMenu) + "\n\n" + kro::ui::kNoHelpFile);
  EXPECT_FALSE(ContextHelpText(kHelpTextMenu).empty());
  // A context the program has nothing for says there is no topic.
  EXPECT_EQ(ProgramHelpText(0x30000), "");
}

DocRecord* g_address_doc = nullptr;
Object* g_address_frame = nullptr;
// Notes its arguments so the test can tell both whether it was called and for which frame.
void InsertAddress(DocRecord* doc, Object* frame) {
  g_address_doc = doc;
  g_address_frame = frame;
}

TEST_F(FormatBarTest, InsertAddressGoesToTheCurrentTextFrameOnly) {
  ViewDialogCalls calls;
  calls.insert_address = &InsertAddress;
  ViewSetDialogCalls(&calls);
  DocWorld* world = Record()->world;
  Object* body = world->active;
  // With no current frame the command must not reach the dialog call at all, so the recorded frame
  // stays null.
  world->active = nullptr;
  View()->OnCmdMsg(32885, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(g_address_frame, nullptr) << "no text frame: nothing happens";
  world->active = body;
  View()->OnCmdMsg(32885, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(g_address_doc, Record());
  EXPECT_EQ(g_address_frame, body);
  // The table of calls is a local of this test, so it is taken out before the test ends.
  ViewSetDialogCalls(nullptr);
}

TEST_F(FormatBarTest, FindAndReplaceRequestsReachTheFindDataUntilTheDialogCloses) {
  // Writable arrays, because the request's text fields are not pointers to constant text.
  char find[] = "needle";
  char replace[] = "thread";
  FINDREPLACE request;
  request.lpstrFindWhat = find;
  request.lpstrReplaceWith = replace;
  const UINT message = RegisterWindowMessageA(FINDMSGSTRING);
  // One request is sent again and again with new flags, as the texts stay the same throughout.
  auto send = [&](DWORD flags) {
    request.Flags = flags;
    Main()->SendMessage(message, 0, reinterpret_cast<LPARAM>(&request));
  };
  // Without a document to act on (it closed), a request does nothing.
  TheAppRecord()->dialog_record = nullptr;
  // It is also sent before any find data exists, so an empty record shows that the frame stopped
  // at the missing document.
  send(FR_FINDNEXT | FR_DOWN);
  EXPECT_TRUE(FindDataRequests().empty());
  // The dialog acts on the document that opened it.
  TheAppRecord()->dialog_record = Record();
  send(FR_FINDNEXT | FR_DOWN | FR_MATCHCASE);
  // Without FR_DOWN, so this request must come out as a backward search, and without FR_MATCHCASE,
  // which must clear the option left by the one before.
  send(FR_REPLACE | FR_WHOLEWORD);
  send(FR_REPLACEALL | FR_DOWN);
  ASSERT_NE(Main()->find_data(), nullptr);
  send(FR_DIALOGTERM);
  EXPECT_EQ(Main()->find_data(), nullptr);
  const std::vector<FindDataRequest>& r = FindDataRequests();
  std::vector<std::string> calls;
  for (const FindDataRequest& q : r) calls.push_back(q.call);
  // Each request sets the text before it acts. Replace is followed by a search of its own, which
  // gives the second "FindNext", and the closing flag alone gives "Free".
  EXPECT_EQ(calls, (std::vector<std::string>{"SetText", "FindNext", "SetText", "Replace", "FindNext",
                                             "SetText", "ReplaceAll", "Free"}));
  // Entry 1 is the first search and entry 3 the replacement, counting the "SetText" calls at 0 and
  // 2.
  EXPECT_EQ(r[1].data.text, "needle");
  EXPECT_EQ(r[1].data.match_case, 1);
  EXPECT_EQ(r[1].data.backward, 0);
  EXPECT_EQ(r[3].data.whole_word, 1);
  EXPECT_EQ(r[3].data.match_case, 0);
  EXPECT_EQ(r[3].data.backward, 1);
  EXPECT_EQ(r[3].data.replacement, "thread");
  // The text is also kept in the document's record, where it outlives the freed find data.
  EXPECT_STREQ(Record()->find_text, "needle");
}

}  // namespace
}  // namespace scrivane
