/*
 * Runs a document view's commands, item updates, Formatting bar notifications and activation
 * against the whole program, started headless on one new document. The base fixture starts the
 * program, sends ids through the view's own message routing and checks at the end that no memory
 * blocks are left. Tests then look at the document record, its world, the window's layout and the
 * application's preferences, where the commands leave their results. Dialogs and shell calls are
 * replaced by captureless lambdas or scripted by control id, so what they record sits in static or
 * file-level variables. A second fixture adds a table object type whose message function keeps the
 * requests it hears; that type must be registered before the table commands and outlive the table
 * object.
 */
#include "wordproc/app/commands/view_commands.h"

#include <gtest/gtest.h>

#include <map>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/commands/screen_commands.h"
#include "wordproc/app/commands/view_shell.h"
#include "wordproc/app/document.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/view_input.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_line.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// Raised by hand in the Repeat test; the activation test sees the same event come from the view
// itself.
constexpr uint32_t kEvActD = KROFourCC("ActD");

// The program started headless on a new document.
class ViewCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the toolkit starts first, the block count is taken before the application
  // object exists, and the start settings are written before InitInstance runs. Taken later, the
  // count would include the program's own blocks and a leak could go unnoticed.
  void SetUp() override {
    kro::win::prompt_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    FirstViewDone() = false;
    live_ = kro::MemLiveBlocks();
    app = std::make_unique<CScrivaneApp>();
    ::scrivane::testing::WriteShowEasyStart(0);
    ASSERT_TRUE(app->InitInstance());
    SplashHide();  // the start's splash would take the first press
  }
  // Undoes SetUp roughly in reverse. The main frame closes before ExitInstance, and the
  // application is destroyed before the toolkit stops. The block count is compared last, once the
  // program has had its chance to free what it took, so a test that creates something itself must
  // release it before this point.
  void TearDown() override {
    ViewSetDialogCalls(nullptr);
    ::scrivane::testing::DropChanges(app.get());
    if (CMainFrame* f = Main()) f->OnClose();
    app->ExitInstance();
    app.reset();
    ViewSetInputHandlers(nullptr);
    StopGui();
    kro::win::prompt_script::Reset();
    EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
  }
  // Null when the main window is missing or of another class; TearDown relies on that and skips
  // the close.
  CMainFrame* Main() const { return dynamic_cast<CMainFrame*>(app->m_pMainWnd); }
  CDocTemplate* Template() const { return app->doc_templates().front(); }
  // Documents are numbered in the template's own order. Index 1 exists once a test has sent
  // ID_FILE_NEW; a bad index throws from at().
  CScrivaneDoc* Doc(size_t i) const { return dynamic_cast<CScrivaneDoc*>(Template()->documents().at(i)); }
  CScrivaneView* View(CScrivaneDoc* doc, size_t i) const {
    return dynamic_cast<CScrivaneView*>(doc->views().at(i));
  }
  // A second window on the document.
  CScrivaneView* SecondWindow(CScrivaneDoc* doc) {
    // Non-fatal expectations are used because this helper returns a value, and gtest's ASSERT
    // macros work only in functions returning void. The caller therefore has to test for null. The
    // new view is taken to be the last of the document's list.
    CFrameWnd* frame = Template()->CreateNewFrame(doc, nullptr);
    EXPECT_NE(frame, nullptr);
    if (!frame) return nullptr;
    Template()->InitialUpdateFrame(frame, doc, TRUE);
    return View(doc, doc->views().size() - 1);
  }
  // The routing's answer is dropped, so an id the view does not handle passes silently; tests have
  // to check the effect.
  static void Command(CScrivaneView* view, UINT id) { view->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
  // Starts from the default state: enabled, check -1, no text. When the handler declines, those
  // defaults come back, so an enabled item with check -1 can also mean that nothing was decided.
  static ViewItemState Update(CScrivaneView* view, UINT id) {
    ViewItemState state;
    ViewCommandUpdate(view->Context(), id, &state);
    return state;
  }
  // A notification of the Formatting bar through the view's routing.
  struct FormatNotify {
    // The format follows the header in memory, which is where the handler looks for it.
    NMHDR header;
    ViewCharFormat format;
  };
  // The route goes in the high word and the code in the low one, so negative codes have to be
  // masked: -4 becomes 0xFFFC and would otherwise overwrite the route. The result starts at -99,
  // which cannot be mistaken for the 0 or 1 a handler gives.
  static LRESULT Notify(CScrivaneView* view, UINT sender, int code, NMHDR* header) {
    header->idFrom = sender;
    header->code = code;
    LRESULT result = -99;
    AFX_NOTIFY notify{&result, header};
    view->OnCmdMsg(sender, (kNotifyRoute << 16) | (code & 0xFFFF), &notify, nullptr);
    return result;
  }

  // Declared before the application so that it is built first and destroyed last; the program
  // starts and exits while the scoped directory is in place.
  kro::win::testing::ScopedRegistryDir registry;
  std::unique_ptr<CScrivaneApp> app;

 private:
  long live_ = 0;
};

// Walks the command table and looks each menu entry up in the real menu by id, comparing the text
// including its accelerator part. A new table entry with a menu text therefore needs a matching
// menu item.
TEST_F(ViewCommandsTest, TheMainMenuCarriesEveryMenuItemOfTheTable) {
  CMenu* menu = Main()->GetMenu();
  ASSERT_NE(menu, nullptr);
  size_t count = 0;
  const ViewCommandEntry* table = ViewCommandTable(&count);
  int menu_items = 0;
  for (size_t i = 0; i < count; ++i) {
    // An ampersand marks a mnemonic, which menu texts have and tool tips lack.
    if (!std::strchr(table[i].text, '&')) continue;  // tool bar buttons only
    ++menu_items;
    CMenu::Item* item = menu->FindItem(table[i].id);
    ASSERT_NE(item, nullptr) << table[i].id;
    EXPECT_EQ(item->text, table[i].text);
  }
  // Guards the loop itself: if the filter skipped too much, the comparisons above would pass
  // without proving anything.
  EXPECT_GT(menu_items, 60);
  // The accelerators reach the commands.
  EXPECT_TRUE(Main()->TranslateAccelerator('B', FCONTROL));
  EXPECT_TRUE(Main()->TranslateAccelerator(0x76, 0));  // F7
}

TEST_F(ViewCommandsTest, EachWindowOfADocumentActsOnItsOwnLayout) {
  CScrivaneDoc* doc = Doc(0);
  CScrivaneView* first = View(doc, 0);
  CScrivaneView* second = SecondWindow(doc);
  ASSERT_NE(second, nullptr);
  // A copy, not a reference, so the values stay as they were while the commands change the live
  // layouts.
  const PageLayout before = *first->layout();
  Command(second, 32840);  // Zoom In
  Command(second, 32779);  // Bold
  // The prologue of the last command made the second window's layout the record's current one. The
  // zoom must have changed there and nowhere else: up by 10 in the second window, unchanged in the
  // first.
  EXPECT_EQ(doc->record()->host.layout, second->layout());
  EXPECT_EQ(second->layout()->zoom, before.zoom + 10);
  EXPECT_EQ(first->layout()->zoom, before.zoom);
  EXPECT_EQ(first->layout()->ppi_x, before.ppi_x);
  EXPECT_EQ(first->layout()->ruler_height, before.ruler_height);
  Command(first, 32825);  // 100 %
  EXPECT_EQ(doc->record()->host.layout, first->layout());
  // A view whose document has no world ignores its commands.
  DocWorld* world = doc->record()->world;
  doc->record()->world = nullptr;
  Command(first, 32840);
  // The zoom stays at the 100 set just before. Had the prologue let the command through, Zoom In
  // would have raised it.
  EXPECT_EQ(first->layout()->zoom, 100);
  // Put back because teardown still has to close this document.
  doc->record()->world = world;
}

// A fresh document has nothing to repeat: Edit > Repeat is disabled, also
// after the events that tell the text commands of the active text, until a
// format change is made.
TEST_F(ViewCommandsTest, RepeatIsDisabledUntilThereIsSomethingToRepeat) {
  CScrivaneView* view = View(Doc(0), 0);
  DocRecord* record = Doc(0)->record();
  EXPECT_EQ(record->repeat.kind, 0);
  EXPECT_FALSE(Update(view, 57640).enabled);
  // Events are queued, so the loop below delivers them until the queue reports 0; only then have
  // the commands had the chance to change their state.
  EventsRaise(record->world, KROFourCC("ActO"), 0);
  EventsRaise(record->world, kEvActD, 0);
  while (EventPopOne(record->world) != 0) {
  }
  EXPECT_FALSE(Update(view, 57640).enabled);
  Command(view, 32840);  // Zoom In: not a format change
  EXPECT_FALSE(Update(view, 57640).enabled);
  record->repeat.kind = 1;  // as a format change leaves it
  // The menu item reads the command definition, not the record, so setting the kind by hand has no
  // effect until the state is worked out again.
  RepeatUpdateState(record);
  EXPECT_TRUE(Update(view, 57640).enabled);
  EventsRaise(record->world, KROFourCC("ActO"), 0);
  while (EventPopOne(record->world) != 0) {
  }
  EXPECT_TRUE(Update(view, 57640).enabled);
}

// Text laid out while the view shows a whole page in a few dozen pixels
// must still end inside the margins when the view goes back to 100 %: the
// layout is the page's, whatever the zoom.
TEST_F(ViewCommandsTest, TextLaidOutAtAFitZoomEndsInsideTheMarginAtEveryZoom) {
  // Lays text out at a small zoom, then measures the same lines at other zooms. Equal widths show
  // that line breaks and measurements do not depend on the pixels of the screen.
  CScrivaneView* view = View(Doc(0), 0);
  DocRecord* record = Doc(0)->record();
  Command(view, 32828);  // Fit Whole Page
  // Precondition: at 100 % or more the test would not exercise the small zoom it is about.
  ASSERT_LT(view->layout()->zoom, 100);
  Object* text = DocGetTextObject(record->world);
  ASSERT_NE(text, nullptr);
  TextStory* story = FrameStory(text);
  ASSERT_NE(story, nullptr);
  // The phrase has 42 characters, so the loop stops after six rounds at 252: past 250, yet within
  // the limit of 255.
  std::string words;  // the 255 characters a set text holds at most
  while (words.size() < 250) words += "Quick brown foxes jumping over lazy dogs, ";
  StorySetText(story, text, words.c_str());
  // Measures afresh at each call, paragraph by paragraph and line by line, so a change in the
  // number of lines shows up as well as a change in width.
  const auto widths = [&] {
    std::vector<int32_t> out;
    for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p))
      for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l))
        out.push_back(TextMeasureLineWidth(LineOf(l), ParaOf(p), story, text, nullptr));
    return out;
  };
  const std::vector<int32_t> fitted = widths();
  // Several lines are needed, as a text that fits on one line would say little about where lines
  // break.
  ASSERT_GE(fitted.size(), 3u);
  // The room a line may fill: the story's width less both margins.
  const int32_t column = story->width - story->left_margin - story->right_margin;
  for (UINT zoom : {32825u, 32840u, 32841u}) {  // 100 %, Zoom In, Zoom Out
    Command(view, zoom);
    EXPECT_EQ(widths(), fitted) << view->layout()->zoom;
  }
  for (int32_t width : fitted) EXPECT_LE(width, column);
}

// Sets the command states and the world's format bytes directly, then reads the items. Byte 0
// holds the style bits, byte 2 the justification and byte 3 the spacing.
TEST_F(ViewCommandsTest, UpdatesFollowTheCommandStateAndTheCurrentFormat) {
  CScrivaneView* view = View(Doc(0), 0);
  DocWorld* world = Doc(0)->record()->world;
  CommandDef* plain = CommandFindDef("Plain");
  CommandDef* bold = CommandFindDef("Bold");
  ASSERT_TRUE(plain && bold);
  // Cleared so that no disabled bit left by the document hides the check marks.
  plain->state = bold->state = 0;
  // The last value, 3, combines two bits: Bold must be checked because bit 0 is set, and Plain
  // clear because the byte is not 0. With 2, both are clear.
  for (uint8_t style : {0, 1, 2, 4, 8, 16, 3}) {
    world->format_state[0] = style;
    SCOPED_TRACE(style);
    EXPECT_EQ(Update(view, 32778).check, style == 0 ? 1 : 0);
    EXPECT_EQ(Update(view, 32779).check, style & 1 ? 1 : 0);
  }
  // Disabled, an item keeps its check mark.
  bold->state = kCommandStateDisabledBit;
  const ViewItemState disabled = Update(view, 32779);
  EXPECT_FALSE(disabled.enabled);
  // -1 leaves the mark as the item last showed it, whatever the format says.
  EXPECT_EQ(disabled.check, -1);
  bold->state = 0;
  // Justification, spacing and the tab-type buttons.
  world->format_state[2] = 4;
  world->format_state[3] = 2;
  // Each of these items compares its own table value with the byte, so with justification 4 item
  // 32837 is checked and its neighbour 32836 is not.
  EXPECT_EQ(Update(view, 32837).check, 1);
  EXPECT_EQ(Update(view, 32836).check, 0);
  EXPECT_EQ(Update(view, 32848).check, 1);
  Command(view, 32852);
  EXPECT_EQ(world->tab_type, 3);
  EXPECT_EQ(Update(view, 32852).check, 1);
  EXPECT_EQ(Update(view, 32850).check, 0);
  // Find Again needs a search text.
  CommandFindDef("FindAgain")->state = 0;
  // The command itself is enabled at this point, so the missing search text alone disables the
  // item.
  EXPECT_FALSE(Update(view, 32820).enabled);
  std::strcpy(Doc(0)->record()->find_text, "word");
  EXPECT_TRUE(Update(view, 32820).enabled);
}

TEST_F(ViewCommandsTest, TheUndoItemNamesTheStepOrSaysNothingCanBeUndone) {
  CScrivaneView* view = View(Doc(0), 0);
  CommandDef* undo = CommandFindDef("Undo");
  ASSERT_NE(undo, nullptr);
  // Clears the stored undo text, so the item has to fall back on its built-in wording. Which
  // wording it takes then depends on the command's disabled bit.
  HostServiceFunc(nullptr, kHostUndoText, 0, 0);
  undo->state = kCommandStateDisabledBit;
  ViewItemState state = Update(view, 57643);
  EXPECT_EQ(state.text, "Can't &Undo\tCtrl+Z");
  EXPECT_FALSE(state.enabled);
  undo->state = 0;
  state = Update(view, 57643);
  EXPECT_EQ(state.text, "&Undo\tCtrl+Z");
  EXPECT_TRUE(state.enabled);
  // A stored text replaces the fallback and reaches the item unchanged.
  HostServiceFunc(nullptr, kHostUndoText, reinterpret_cast<intptr_t>("&Undo Bold\tCtrl+Z"), 0);
  EXPECT_EQ(Update(view, 57643).text, "&Undo Bold\tCtrl+Z");
  HostServiceFunc(nullptr, kHostUndoText, 0, 0);
}

// What SetFont and SetFontSize were asked to do.
std::vector<std::string>* g_runs = nullptr;
// Stands in for a command's message function. On execute it notes the name of the step's command
// and reports success, so nothing is applied to the text. A plain function pointer cannot capture,
// hence the global list.
int32_t RecordRun(void*, int32_t message, void* pointer, intptr_t) {
  if (message == KROMsgCommandExecute && g_runs)
    g_runs->push_back(static_cast<UndoStep*>(pointer)->command->name);
  return 0;
}

// Covers both directions of the font boxes. Asking is answered once per format: a successful
// answer sets fonts_answered, and later requests get 0 until it is cleared. Setting runs the
// command that the mask selects.
TEST_F(ViewCommandsTest, TheFormattingBarAsksForTheFormatOnceAndSetsFaceAndSize) {
  CScrivaneView* view = View(Doc(0), 0);
  DocRecord* record = Doc(0)->record();
  std::strcpy(record->chosen_face, "Times New Roman");
  // Size 0 stands for mixed sizes and is reported to the bar as height -1.
  record->chosen_size = 0;  // mixed sizes
  record->fonts_answered = 0;
  FormatNotify n{};
  n.format.size = 60;
  EXPECT_EQ(Notify(view, 135, kNotifyGetFormat, &n.header), 1);
  EXPECT_STREQ(n.format.face, "Times New Roman");
  EXPECT_EQ(n.format.height, -1);
  // Face, charset and size together: 0x20000000 + 0x08000000 + 0x80000000.
  EXPECT_EQ(n.format.mask, 0xA8000000u);
  EXPECT_EQ(Notify(view, 134, kNotifyGetFormat, &n.header), 0);  // already given
  record->fonts_answered = 0;                                    // the caret's format changed
  record->chosen_size = 12000;
  EXPECT_EQ(Notify(view, 59408, kNotifyGetFormat, &n.header), 1);
  // The record counts thousandths of a point and the bar twips, 20 to the point: 12000 is 12
  // points, hence 240.
  EXPECT_EQ(n.format.height, 240);
  // Cleared again so that the wrong record size alone explains the 0 below.
  record->fonts_answered = 0;
  n.format.size = 58;  // not a format record
  EXPECT_EQ(Notify(view, 134, kNotifyGetFormat, &n.header), 0);

  std::vector<std::string> runs;
  g_runs = &runs;
  CommandDef* set_font = CommandFindDef("SetFont");
  CommandDef* set_size = CommandFindDef("SetFontSize");
  // The command definitions are shared, so the real functions are kept and put back after the
  // recording.
  MsgFunc font_func = set_font->msgfunc, size_func = set_size->msgfunc;
  set_font->msgfunc = set_size->msgfunc = &RecordRun;
  n.format = ViewCharFormat{};
  n.format.size = 60;
  // The face is filled in too but its bit is not set: SetFontSize alone must run, and the chosen
  // face must stay.
  n.format.mask = kFormatMaskSize;
  n.format.height = 240;
  std::strcpy(n.format.face, "Courier");
  EXPECT_EQ(Notify(view, 135, kNotifySetFormat, &n.header), 1);
  EXPECT_EQ(runs, std::vector<std::string>{"SetFontSize"});
  EXPECT_EQ(record->chosen_size, 12000);
  EXPECT_STREQ(record->chosen_face, "Times New Roman");
  // The reverse case: the height is still 240, but only the face counts now.
  n.format.mask = kFormatMaskFace;
  Notify(view, 134, kNotifySetFormat, &n.header);
  EXPECT_EQ(runs.back(), "SetFont");
  EXPECT_STREQ(record->chosen_face, "Courier");
  set_font->msgfunc = font_func;
  set_size->msgfunc = size_func;
  g_runs = nullptr;

  // The style box gets the document and applies styles through the style layer.
  struct DocNotify {
    NMHDR header;
    // Used both ways: the document request writes the record's address here, and the style request
    // reads a style index from it.
    intptr_t value;
  } d{};
  EXPECT_EQ(Notify(view, 133, kNotifyGetDocument, &d.header), 1);
  EXPECT_EQ(reinterpret_cast<DocRecord*>(d.value), record);
  static int32_t applied = -1;
  ViewDialogCalls dialogs;
  dialogs.style_apply = [](DocRecord*, int32_t index, int32_t) { applied = index; };
  ViewSetDialogCalls(&dialogs);
  d.value = 3;
  EXPECT_EQ(Notify(view, 133, kNotifyApplyStyle, &d.header), 1);
  EXPECT_EQ(applied, 3);
}

// The tool bar dialog's result decides what follows: 20584 opens the options dialog at page 3,
// while a result such as 1 ends the command.
TEST_F(ViewCommandsTest, TheToolbarsDialogsCustomiseButtonOpensTheOptionsAtTheToolbarPage) {
  CScrivaneView* view = View(Doc(0), 0);
  static int32_t result = 0;
  static std::vector<int32_t> pages;
  pages.clear();
  ViewDialogCalls dialogs;
  dialogs.toolbars = [] { return result; };
  dialogs.options = [](DocRecord*, int32_t page) { pages.push_back(page); };
  ViewSetDialogCalls(&dialogs);
  result = 1;  // closed otherwise
  Command(view, 32943);
  EXPECT_TRUE(pages.empty());
  result = 20584;
  Command(view, 32943);
  EXPECT_EQ(pages, std::vector<int32_t>{3});
}

// Tells a change of document from a change of window. Moving between two windows of one document
// must switch the layout but leave the zoom field and the event queue alone.
TEST_F(ViewCommandsTest, ReactivatingAWindowOfTheSameDocumentRaisesNothing) {
  static int zoom_fields = 0;
  zoom_fields = 0;
  // Starts from the installed calls and replaces one, so the rest of the shell keeps working.
  ViewShellCalls calls = ViewGetShellCalls();
  calls.zoom_status = [](DocRecord*) { ++zoom_fields; };
  ViewSetShellCalls(&calls);
  CScrivaneDoc* doc = Doc(0);
  CScrivaneView* first = View(doc, 0);
  CScrivaneView* second = SecondWindow(doc);
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  CScrivaneView* other = View(Doc(1), 0);
  DocWorld* world = doc->record()->world;
  // Drains what creating the windows queued; otherwise an old event could pass for one raised by
  // the activation.
  while (EventPopOne(world) != 0) {
  }
  auto activate = [](CScrivaneView* v) { v->OnActivateView(TRUE, v, nullptr); };
  // Makes the other document the last active one, so that activating the first window counts as a
  // change.
  activate(other);
  activate(first);
  EXPECT_EQ(TheAppRecord()->active_document, doc->record());
  const int fields = zoom_fields;
  EXPECT_NE(EventPopOne(world), 0);  // 'ActD' was raised
  activate(second);
  activate(first);
  EXPECT_EQ(zoom_fields, fields);
  // One event was popped above and the queue is now empty: the change of document raised a single
  // event, and the two later activations added none.
  EXPECT_EQ(EventPopOne(world), 0);
  EXPECT_EQ(doc->record()->host.layout, first->layout());
  (void)kEvActD;
}

TEST_F(ViewCommandsTest, APaletteChangeRedrawsAndReleasesTheHeldPalette) {
  // Process-wide switches such as this one and application_active are set back at the end so that
  // other tests are not affected.
  gdi::SetPaletteDeviceForTesting(true);
  CScrivaneDoc* doc = Doc(0);
  CScrivaneView* view = View(doc, 0);
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  CScrivaneView* other = View(Doc(1), 0);
  DocRecord* record = doc->record();
  std::vector<gdi::Colour> entries(256);
  for (int i = 0; i < 256; ++i) entries[i] = static_cast<gdi::Colour>(i);
  std::unique_ptr<gdi::Palette> palette = gdi::Palette::Create(entries);
  // The two large palettes differ in entry 3 alone, which must be enough to count as a change.
  entries[3] = 0x090909;
  std::unique_ptr<gdi::Palette> changed = gdi::Palette::Create(entries);
  std::unique_ptr<gdi::Palette> held = gdi::Palette::Create({0x030201u});
  std::unique_ptr<gdi::Dc> dc = gdi::Dc::CreateImage(8, 8);
  // The record gets bare pointers while this test keeps the ownership, so they are cleared before
  // the palettes and the device context go out of scope.
  record->palette = palette.get();
  record->draw_dc = dc.get();
  auto activate = [](CScrivaneView* v) { v->OnActivateView(TRUE, v, nullptr); };
  // The first realisation counts as a change: the held palette goes back out
  // and the view is redrawn.
  record->draw_dc_palette = held.get();
  dc->SelectPalette(palette.get(), false);
  const int before = view->invalidations();
  activate(other);
  activate(view);
  // Null means that the palette held for the drawing context has been selected back.
  EXPECT_EQ(record->draw_dc_palette, nullptr);
  EXPECT_GT(view->invalidations(), before);
  // The same palette again: nothing to redraw.
  const int same = view->invalidations();
  activate(other);
  activate(view);
  EXPECT_EQ(view->invalidations(), same);
  // The main frame's palette message: from the view itself it is ignored;
  // from elsewhere with a changed palette the view is redrawn.
  record->palette = changed.get();
  // The record's palette has already changed here, so the missing redraw is due to the sender
  // being the view itself.
  EXPECT_EQ(view->SendMessage(WM_USER, reinterpret_cast<WPARAM>(view->GetSafeHwnd()), 0), 0);
  EXPECT_EQ(view->invalidations(), same);
  CMainFrame::application_active() = true;
  view->SendMessage(WM_USER, 0, 0);
  EXPECT_GT(view->invalidations(), same);
  CMainFrame::application_active() = false;
  record->palette = nullptr;
  record->draw_dc = nullptr;
  gdi::SetPaletteDeviceForTesting(false);
}

// A table type that records the requests it hears.
struct HeardRequest {
  std::vector<int32_t> words;
  intptr_t sub_code;
};
std::vector<HeardRequest>* g_requests = nullptr;

// Intercepts table requests while a test is listening and hands other messages to the common
// object function, which the object's creation and deletion need. The words are copied, so they
// can be examined after the command has finished.
int32_t TableMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == kMsgTableRequest && g_requests && pointer) {
    // Both commands send the whole record: seven words.
    const auto* words = static_cast<const int32_t*>(pointer);
    g_requests->push_back({std::vector<int32_t>(words, words + sizeof(scrivane::TableRequest) / 4), value});
    return 0;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

class TableCommandsTest : public ViewCommandsTest {
 protected:
  // The table goes first, while its type is still registered, then the commands, then the type.
  // Calculate remembers its last choices, so they are reset for the next test. The base teardown
  // comes last because it counts the remaining blocks.
  void TearDown() override {
    if (table) ObjectDelete(&table);
    TableCommandsUnregister();
    KROUnregister(KRORegObject, TagData{kTableType}, TagEnd);
    CalculateResetChoices();
    g_requests = nullptr;
    ViewCommandsTest::TearDown();
  }
  // The object type must exist before the commands are registered; without it the registration
  // succeeds but adds no command.
  void RegisterTableType() {
    ASSERT_EQ(KRORegister(KRORegObject, TagData{kTableType}, KRORegName, reinterpret_cast<TagData>("Table"),
                          KRORegMsgFunc, reinterpret_cast<TagData>(&TableMsgFunc), KRORegDataSize, TagData{0},
                          TagEnd),
              0);
    ASSERT_EQ(TableCommandsRegister(), 0);
    ASSERT_NE(CommandFindDef("Tables"), nullptr);
    ASSERT_EQ(ObjectNew(&table, kTableType, 1), 0);
  }
  // The state the command reports for the world's active object.
  bool Disabled(const char* name, DocWorld* world) {
    // Hands the command an event directly, which makes it work out its state for the active
    // object, and then reads the disabled bit. The command must be registered, as the definition
    // is used without a check.
    CommandDef* def = CommandFindDef(name);
    KROEventDelivery delivery{world, nullptr, def};
    def->msgfunc(world, KROMsgEvent, &delivery, 0);
    return (def->state & kCommandStateDisabledBit) != 0;
  }
  Object* table = nullptr;
};

TEST_F(TableCommandsTest, WithoutATableTypeNothingIsRegistered) {
  // Having no table type is not an error: the result is still 0.
  EXPECT_EQ(TableCommandsRegister(), 0);
  EXPECT_EQ(CommandFindDef("Tables"), nullptr);
  EXPECT_EQ(CommandFindDef("Calculate"), nullptr);
  TableCommandsUnregister();  // nothing to undo
  // The view's items run nothing and are disabled.
  CScrivaneView* view = View(Doc(0), 0);
  for (uint32_t id : {32777u, 32806u}) {
    ViewItemState state;
    state.enabled = true;
    // The handler answers, and a command that does not exist counts as disabled.
    EXPECT_TRUE(ViewCommandUpdate(view->Context(), id, &state)) << id;
    EXPECT_FALSE(state.enabled) << id;
  }
  Command(view, 32777);
  // A lookup that does succeed, showing that the nulls above come from the missing table commands.
  EXPECT_NE(CommandFindDef("UpdateRuler"), nullptr);
}

TEST_F(TableCommandsTest, RequestsGoToTheActiveTable) {
  RegisterTableType();
  std::vector<HeardRequest> requests;
  g_requests = &requests;
  DocWorld* world = Doc(0)->record()->world;
  CScrivaneView* view = View(Doc(0), 0);
  // A text frame (or nothing) active: both commands are disabled and refuse.
  world->active = DocGetTextObject(world);
  EXPECT_TRUE(Disabled("Tables", world));
  EXPECT_TRUE(Disabled("Calculate", world));
  // 1 is the refusal; the request does not reach a table.
  EXPECT_EQ(DocCommandExecuteByName(world, "Tables", 0), 1);
  world->active = table;
  EXPECT_FALSE(Disabled("Tables", world));
  EXPECT_FALSE(Disabled("Calculate", world));
  // The item reads the command's state, which the calls just above brought up to date.
  EXPECT_TRUE(Update(view, 32806).enabled);

  static std::vector<std::vector<int32_t>> offered;
  static std::vector<int32_t> answer;
  offered.clear();
  ViewDialogCalls dialogs;
  // The array goes in with the starting choices and comes out with the answer; returning 0 means
  // cancelled.
  dialogs.tables = [](int32_t c[3]) {
    offered.push_back({c[0], c[1], c[2]});
    if (answer.empty()) return 0;
    for (int i = 0; i < 3; ++i) c[i] = answer[i];
    return 1;
  };
  dialogs.calculate = [](int32_t c[2]) {
    offered.push_back({c[0], c[1]});
    c[0] = 1;  // the cells to the left
    c[1] = 1;  // average
    return 1;
  };
  ViewSetDialogCalls(&dialogs);
  answer = {};  // cancelled: nothing is sent
  Command(view, 32777);
  EXPECT_TRUE(requests.empty());
  answer = {1, 1, 3};  // columns, insert before, 3
  Command(view, 32777);
  ASSERT_EQ(requests.size(), 1u);
  // The sixth word carries the action, here 1 for insert before, and the seventh the count of 3.
  EXPECT_EQ(requests[0].words, (std::vector<int32_t>{1, 1, 0, 0, 0, 1, 3}));
  EXPECT_EQ(requests[0].sub_code, kTableFormat);
  EXPECT_EQ(offered[0], (std::vector<int32_t>{0, 0, 1}));  // rows, insert after, one
  // Calculate offers total over the cells above first, then what was chosen.
  Command(view, 32806);
  Command(view, 32806);
  ASSERT_EQ(requests.size(), 3u);
  // Entries 0 and 1 came from the two Tables runs, so Calculate's two runs are entries 2 and 3.
  EXPECT_EQ(offered[2], (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(offered[3], (std::vector<int32_t>{1, 1}));
  // The direction is turned round on the way: the dialog's 1 for the cells to the left is sent as
  // 0. The sixth word is the calculation, 1 for average.
  EXPECT_EQ(requests[1].words, (std::vector<int32_t>{0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(requests[1].sub_code, kTableCalculate);
  // The table is deleted in teardown, so the world must not go on pointing at it.
  world->active = nullptr;
}

// The program's own Tables and Calculate dialogs, answered by control id.
TEST_F(TableCommandsTest, TheDialogsOpenOnTheirStartingChoicesAndSendWhatWasChosen) {
  RegisterTableType();
  std::vector<HeardRequest> requests;
  g_requests = &requests;
  DocWorld* world = Doc(0)->record()->world;
  CScrivaneView* view = View(Doc(0), 0);
  world->active = table;
  ASSERT_EQ(ViewGetDialogCalls().tables, &TablesDialogRun) << "the shell installs the dialogs";
  ASSERT_EQ(ViewGetDialogCalls().calculate, &CalculateDialogRun);
  using kro::ui::CDialog;
  namespace dialog_script = kro::ui::dialog_script;
  // What a dialog opened on: the checked button of each group and the count.
  std::vector<int> opened;
  // Adds the checked buttons in the order of the list given, which fixes the order the
  // expectations below rely on.
  auto checked = [&](CDialog* d, std::initializer_list<int> ids) {
    for (int id : ids)
      if (d->IsDlgButtonChecked(id)) opened.push_back(id);
  };

  // Tables opens on insert after, rows and 1 every time; 0 and 1000 are
  // refused by OK (the dialog stays open and says why), 12 goes.
  dialog_script::Push([&](CDialog* d) {
    checked(d, {kTablesInsertAfter, kTablesInsertBefore, kTablesDelete, kTablesRows, kTablesColumns});
    opened.push_back(std::stoi(d->GetDlgItemText(kTablesCount)));
    d->GetDlgItem(kTablesDelete)->UserCheck(1);
    d->GetDlgItem(kTablesColumns)->UserCheck(1);
    // OK is pressed three times within one opening: 0 and 1000 each bring up a message and leave
    // the dialog open, and 12 closes it.
    for (const char* count : {"0", "1000", "12"}) {
      d->SetDlgItemText(kTablesCount, count);
      d->GetDlgItem(IDOK)->UserClick();
    }
  });
  Command(view, 32777);
  EXPECT_EQ(kro::win::prompt_script::Shown().size(), 2u) << "one range message for 0 and one for 1000";
  // Opened again after Delete, Columns and 12 were sent: the starting choices must be back, unlike
  // Calculate, which keeps its last ones.
  dialog_script::Push([&](CDialog* d) {
    checked(d, {kTablesInsertAfter, kTablesInsertBefore, kTablesDelete, kTablesRows, kTablesColumns});
    opened.push_back(std::stoi(d->GetDlgItemText(kTablesCount)));
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  Command(view, 32777);
  EXPECT_EQ(opened,
            (std::vector<int>{kTablesInsertAfter, kTablesRows, 1, kTablesInsertAfter, kTablesRows, 1}));
  ASSERT_EQ(requests.size(), 1u) << "Cancel sends nothing";
  EXPECT_EQ(requests[0].words, (std::vector<int32_t>{1, 1, 0, 0, 0, 2, 12}));
  EXPECT_EQ(requests[0].sub_code, kTableFormat);

  // Calculate opens on above and total, then on the last choice; "Cells to
  // &left" sends 0 at offset 0, "Cells &above" 1.
  opened.clear();
  const int calc_ids[] = {kCalculateAbove,   kCalculateLeft,    kCalculateTotal,
                          kCalculateAverage, kCalculateMinimum, kCalculateMaximum};
  // The script is queued before the command because the dialog runs inside it. What the dialog
  // opened on is noted before the new choices are made.
  auto open_and_choose = [&](int direction, int calculation) {
    dialog_script::Push([&, direction, calculation](CDialog* d) {
      for (int id : calc_ids)
        if (d->IsDlgButtonChecked(id)) opened.push_back(id);
      d->GetDlgItem(direction)->UserCheck(1);
      d->GetDlgItem(calculation)->UserCheck(1);
      d->GetDlgItem(IDOK)->UserClick();
    });
    Command(view, 32806);
  };
  open_and_choose(kCalculateLeft, kCalculateMaximum);
  open_and_choose(kCalculateAbove, kCalculateMinimum);
  // Repeats the previous choices so that a third opening can show what the second one left: above
  // and minimum.
  open_and_choose(kCalculateAbove, kCalculateMinimum);
  EXPECT_EQ(opened, (std::vector<int>{kCalculateAbove, kCalculateTotal, kCalculateLeft, kCalculateMaximum,
                                      kCalculateAbove, kCalculateMinimum}));
  // One request from Tables and three from Calculate.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].words, (std::vector<int32_t>{0, 1, 0, 0, 0, 3, 0}));
  EXPECT_EQ(requests[2].words, (std::vector<int32_t>{1, 1, 0, 0, 0, 2, 0}));
  EXPECT_EQ(requests[1].sub_code, kTableCalculate);
  // Without an active table neither dialog opens.
  world->active = nullptr;
  dialog_script::Push([](CDialog* d) { d->GetDlgItem(IDCANCEL)->UserClick(); });
  Command(view, 32806);
  // The script is still waiting, which proves that no dialog opened. It is then discarded so that
  // a later dialog cannot pick it up.
  EXPECT_EQ(dialog_script::Pending(), 1u);
  dialog_script::Reset();
}

// Clean Screen works as a pair: one run hides the bars and rulers and remembers which were shown,
// the next brings those back. Showing something in between breaks the pair, and the next run hides
// again.
TEST_F(ViewCommandsTest, CleanScreenClearsTheWindowAndAgainRestoresExactlyWhatItHid) {
  CScrivaneView* view = View(Doc(0), 0);
  DocRecord* record = Doc(0)->record();
  CMainFrame* main = Main();
  record->horizontal_ruler = record->vertical_ruler = 1;
  // Cleared so that old remembered values cannot pass for those this run has to store.
  TheAppRecord()->last_horizontal_ruler = TheAppRecord()->last_vertical_ruler = 0;
  const uint8_t formatting_hidden = TheAppRecord()->prefs.formatting_bar_hidden;
  const uint8_t drawing_hidden = TheAppRecord()->prefs.drawing_bar_hidden;
  std::map<UINT, bool> shown;
  for (UINT bar : {kStandardBarId, kFormattingBarId, kDrawingBarId, 0u}) shown[bar] = main->BarShown(bar);
  ASSERT_TRUE(shown[kStandardBarId] && shown[kFormattingBarId] && shown[kDrawingBarId]);
  Command(view, 32810);  // Clean Screen
  EXPECT_EQ(record->horizontal_ruler + record->vertical_ruler, 0);
  for (UINT bar : {kStandardBarId, kFormattingBarId, kDrawingBarId, 0u})
    EXPECT_FALSE(main->BarShown(bar)) << bar;
  // The preferences must follow the bars, both when they are hidden and when they return.
  EXPECT_EQ(TheAppRecord()->prefs.formatting_bar_hidden, 1);
  EXPECT_EQ(TheAppRecord()->prefs.drawing_bar_hidden, 1);
  EXPECT_EQ(Update(view, 59408).check, 0);
  EXPECT_EQ(Update(view, 32812).check, 0);
  // Again: what it hid comes back, and only that.
  Command(view, 32810);
  EXPECT_EQ(record->horizontal_ruler + record->vertical_ruler, 2);
  for (UINT bar : {kStandardBarId, kFormattingBarId, kDrawingBarId, 0u})
    EXPECT_EQ(main->BarShown(bar), shown[bar]) << bar;
  EXPECT_EQ(TheAppRecord()->prefs.formatting_bar_hidden, formatting_hidden);
  EXPECT_EQ(TheAppRecord()->prefs.drawing_bar_hidden, drawing_hidden);
  // A bar and a ruler hidden before stay hidden after.
  main->ShowControlBar(&main->bar(kFormattingBarId), FALSE, FALSE);
  record->vertical_ruler = 0;
  Command(view, 32810);
  Command(view, 32810);
  // The horizontal ruler returns, while the vertical one and the Formatting bar, hidden before the
  // pair of runs, stay hidden.
  EXPECT_EQ(record->horizontal_ruler, 1);
  EXPECT_EQ(record->vertical_ruler, 0);
  EXPECT_FALSE(main->BarShown(kFormattingBarId));
  for (UINT bar : {kStandardBarId, kDrawingBarId, 0u}) EXPECT_EQ(main->BarShown(bar), shown[bar]) << bar;
  // Something shown again in between: the next run cleans the screen.
  Command(view, 32810);
  Command(view, 32813);  // Drawing Tools
  Command(view, 32810);
  // The Drawing bar had been shown again, so this run hid it instead of restoring the rest.
  EXPECT_FALSE(main->BarShown(kDrawingBarId));
  EXPECT_EQ(record->horizontal_ruler, 0);
  Command(view, 32812);  // Rulers
  // Rulers switches both on, including the vertical one that was hidden by hand earlier.
  EXPECT_EQ(record->horizontal_ruler, 1);
  EXPECT_EQ(record->vertical_ruler, 1);
  EXPECT_EQ(Update(view, 32812).check, 1);
  Command(view, 32813);  // Drawing Tools
  EXPECT_TRUE(main->BarShown(kDrawingBarId));
  EXPECT_EQ(TheAppRecord()->prefs.drawing_bar_hidden, 0);
}

// Both flags are written to the record and to the preferences, and a new record takes its start
// value from the preferences.
TEST_F(ViewCommandsTest, ShowCodesAndGuidesFlipAndAreKeptForNewDocuments) {
  CScrivaneView* view = View(Doc(0), 0);
  DocRecord* record = Doc(0)->record();
  const uint8_t codes = record->show_codes;
  Command(view, 32815);
  EXPECT_EQ(record->show_codes, codes ? 0 : 1);
  EXPECT_EQ(TheAppRecord()->prefs.show_codes, record->show_codes);
  EXPECT_EQ(Update(view, 32815).check, record->show_codes);
  const int guides = Update(view, 32816).check;
  Command(view, 32816);
  EXPECT_EQ(Update(view, 32816).check, guides ? 0 : 1);
  EXPECT_EQ(record->show_margins, guides ? 0 : 1) << "the guides and margins the page view draws";
  EXPECT_EQ(TheAppRecord()->prefs.show_margins, record->show_margins);
  // Created directly from the application record, without a window, to see what a new document
  // starts with; released below, as teardown expects no blocks to be left.
  DocRecord* fresh = DocRecordCreate(TheAppRecord());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->show_margins, record->show_margins);
  DocRecordRelease(nullptr, fresh);
}

}  // namespace
}  // namespace scrivane
