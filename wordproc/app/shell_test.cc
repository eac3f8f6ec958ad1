/*
 * Runs the whole word processor without a display and checks what its commands do to windows,
 * documents, files and saved settings. The fixture starts the application object; tests then send
 * it commands and window messages, and read the results from the frame, the documents and the
 * shared application record. File access and view input go through replaceable handlers, and the
 * fakes here log to one Seen object through a global pointer. Dialogs are answered by scripts that
 * must be queued before the command that opens them. Teardown stops the application before the
 * toolkit and then compares the count of live memory blocks.
 */
#include "wordproc/app/shell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/core_steps.h"
#include "wordproc/app/document.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/view_input.h"
#include "wordproc/app/testing/start_settings.h"
#include "core/registry.h"
#include "wordproc/app/host_service.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/object_list.h"
#include "wordproc/objects/page_objects.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// What the fake reader and writer and the input handlers saw.
struct Seen {
  // One entry for each read, failed ones included, with at most the first 63 bytes of the file.
  std::vector<std::string> reads;
  // Counts attempts, since FakeWrite raises it before it prints.
  int writes = 0;
  std::vector<ViewInputEvent> mouse;
  std::vector<ViewInputEvent> ruler;
  // The key number with its text, where "(key)" marks a call that came with no text.
  std::vector<std::pair<int32_t, std::string>> keys;
};
// The handlers are plain functions and cannot hold a fixture, so they reach the running test's log
// through this pointer. They use it unchecked, so they may only run between SetUp and TearDown.
Seen* g_seen = nullptr;

// Logs the content first and then picks the result, so a failed read still shows in the log. Only
// the first six characters decide: "broken template" gives -1 just as "broken" does, while "hello"
// gives 0.
int32_t FakeRead(DocRecord* record, FILE* file) {
  char text[64] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  g_seen->reads.emplace_back(text, n);
  (void)record;
  return std::strncmp(text, "broken", 6) == 0 ? -1 : 0;
}

// Writes the three format preferences as the file's content, so a test can read back which options
// the save used, such as "format 1 1 0". Returns 0 on success and 1 when printing fails.
int32_t FakeWrite(DocRecord* record, FILE* file) {
  ++g_seen->writes;
  return std::fprintf(file, "format %d %d %d", record->prefs.save_format, record->prefs.text_option1,
                      record->prefs.text_option2) > 0
             ? 0
             : 1;
}

// Gives each test its own registry folder and temporary folder, so settings live through a Stop
// and a second Start but never pass from one test to another.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kro::win::prompt_script::Reset();
    file_dialog_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    // This flag is program-wide and a start leaves it set, so it is cleared here for the start-up
    // test to prove that its own start sets it.
    FirstViewDone() = false;
    CScrivaneApp::InjectStartFault(0);
    g_seen = &seen;
    // Taken before an application exists, so blocks that the application leaves behind show up as
    // a difference in TearDown.
    live_ = kro::MemLiveBlocks();
  }
  // Runs even when an assertion ended the test early. The application has to go first, while the
  // toolkit, the handlers and g_seen are still in place. The handlers are then taken out because
  // the next test may rely on having none, as the start-up test does when it expects Open to be
  // disabled.
  void TearDown() override {
    Stop();
    CScrivaneApp::InjectStartFault(0);
    ShellSetFileHandlers(nullptr);
    ViewSetInputHandlers(nullptr);
    StopGui();
    g_seen = nullptr;
    file_dialog_script::Reset();
    kro::win::prompt_script::Reset();
    EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
  }
  // May be called again after Stop. The second run reads the settings the first one wrote, because
  // the registry folder belongs to the fixture.
  void Start() {
    app = std::make_unique<CScrivaneApp>();
    ::scrivane::testing::WriteShowEasyStart(0);
    ASSERT_TRUE(app->InitInstance());
    SplashHide();  // the start's splash would take the first press
  }
  // Does nothing without an application, so TearDown can call it after a test has stopped the
  // program itself. The main window closes before ExitInstance. If it has already gone, as after
  // the Exit command, only the close is skipped.
  void Stop() {
    if (!app) return;
    ::scrivane::testing::DropChanges(app.get());
    if (CMainFrame* f = Main()) f->OnClose();
    app->ExitInstance();
    app.reset();
  }
  // Called before Start, so that the start-up document's own read of the Normal template goes
  // through FakeRead too. Tests that count reads clear the log after Start for that reason.
  void UseFakeFiles() {
    DocFileHandlers files;
    files.read = &FakeRead;
    files.write = &FakeWrite;
    ShellSetFileHandlers(&files);
  }
  // Null without an application, and also once the main window has gone, which the Exit test uses
  // as its proof of closing.
  CMainFrame* Main() const { return app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr; }
  CDocTemplate* Template() const { return app->doc_templates().front(); }
  std::vector<CDocument*> Documents() const { return Template()->documents(); }
  // Index 0 is the start-up document and later ones follow in the order they were opened. An index
  // past the end throws, since at() checks the range.
  CScrivaneDoc* Doc(size_t i) const { return dynamic_cast<CScrivaneDoc*>(Documents().at(i)); }
  CScrivaneView* View(size_t i) const {
    return dynamic_cast<CScrivaneView*>(Documents().at(i)->views().front());
  }
  // The temporary stream is destroyed at the end of its statement, so the content is on disk and
  // the file closed before the path is returned. A folder within the name must exist already,
  // because a stream does not create folders.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Asks the target's command route for the state of one command and returns whether it is
  // enabled. TRUE asks, as in MFC, for a command without a handler to be disabled.
  static UINT Update(CCmdTarget* target, UINT id) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(target, TRUE);
    return ui.enabled;
  }

  kro::win::testing::ScopedRegistryDir registry;
  kro::win::testing::TempDir dir;
  std::unique_ptr<CScrivaneApp> app;
  Seen seen;

 private:
  long live_ = 0;
};

// Makes start-up fail at each stage in turn and checks that shutdown undoes just the levels that
// were reached. Stages 4 to 6 all fail with the record already made, so they share one level. The
// comparisons with >= need the level constants to rise in the order of start-up.
TEST_F(ShellTest, ExitReleasesExactlyWhatStartUpReached) {
  struct Case {
    int stage;
    int level;
  } const cases[] = {{1, kLevelNone},   {2, kLevelCatalogue}, {3, kLevelCore},
                     {4, kLevelRecord}, {5, kLevelRecord},    {6, kLevelRecord}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    // Each stage gets a new settings folder; otherwise the "VRuler" value written after one stage
    // could be taken for the work of another.
    kro::win::testing::ScopedRegistryDir fresh;
    CScrivaneApp::InjectStartFault(c.stage);
    CScrivaneApp failing;
    EXPECT_FALSE(failing.InitInstance());
    EXPECT_EQ(failing.level(), c.level);
    EXPECT_EQ(UndoCommand() != nullptr, c.level >= kLevelCore) << "core started";
    // A late failure can leave a main window behind. It is destroyed here and the pointer cleared,
    // so that ExitInstance does not meet a window that is gone.
    if (auto* frame = dynamic_cast<CFrameWnd*>(failing.m_pMainWnd)) {
      frame->DestroyWindow();
      failing.m_pMainWnd = nullptr;
    }
    failing.ExitInstance();
    EXPECT_EQ(failing.level(), kLevelNone);
    EXPECT_EQ(UndoCommand(), nullptr) << "core stopped";
    // Only a record that was made has its settings written.
    EXPECT_EQ(failing.GetProfileString(kSettingsSection, "VRuler") == "1", c.level >= kLevelRecord);
  }
  CScrivaneApp::InjectStartFault(0);
}

TEST_F(ShellTest, StartsWithThreeBarsAndOneMaximisedUntitledDocument) {
  Start();
  EXPECT_EQ(app->level(), kLevelRecord);
  EXPECT_TRUE(app->complete());
  CMainFrame* main = Main();
  ASSERT_NE(main, nullptr);
  // The standard, formatting and drawing bars; the status bar is not among the three.
  EXPECT_EQ(main->control_bars().size(), 3u);
  EXPECT_EQ(main->bar(kStandardBarId).GetCount(), 39);
  EXPECT_EQ(main->bar(kFormattingBarId).GetCount(), 24);
  EXPECT_EQ(main->bar(kDrawingBarId).GetCount(), 13);  // tools 0-12, text effects among them
  EXPECT_EQ(main->bar(kDrawingBarId).dock_side(), AFX_IDW_DOCKBAR_LEFT);
  EXPECT_EQ(main->status_bar().GetCount(), 5);
  // Button images: every button of a bar but the combos' places has one.
  UINT id = 0, style = 0;
  int image = -1;
  main->bar(kFormattingBarId)
      .GetButtonInfo(main->bar(kFormattingBarId).CommandToIndex(32779), id, style, image);
  EXPECT_EQ(image, 27);
  // The three combos are there and work on the open document; the font box
  // lists the faces.
  main->OnIdleUpdateCmdUI();
  for (UINT command : {32865u, 32833u, 32834u}) {
    CToolBar& formatting = main->bar(kFormattingBarId);
    // GetButtonInfo takes a position, so the command is first turned into an index. The disabled
    // bit read here is the one left by the idle update just run.
    formatting.GetButtonInfo(formatting.CommandToIndex(command), id, style, image);
    EXPECT_EQ(style & TBBS_DISABLED, 0u) << command;
  }
  EXPECT_EQ(SListLength(&TheAppRecord()->documents), 1);
  EXPECT_GT(main->combo(kFontCombo).GetCount(), 0);
  // Without readers and writers, Open and Save are disabled; New is not.
  EXPECT_FALSE(Update(main, ID_FILE_OPEN));
  EXPECT_FALSE(Update(main, ID_FILE_SAVE));
  EXPECT_TRUE(Update(main, ID_FILE_NEW));

  ASSERT_EQ(Documents().size(), 1u);
  CScrivaneDoc* doc = Doc(0);
  ASSERT_NE(doc->record(), nullptr);
  EXPECT_NE(doc->world(), nullptr);
  EXPECT_EQ(doc->record()->page_count, 1);
  EXPECT_EQ(doc->record()->view_ready, 1);
  EXPECT_TRUE(doc->GetPathName().empty());
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(main->MDIGetActive()->show_state(), SW_SHOWMAXIMIZED);
  CScrivaneView* view = View(0);
  EXPECT_EQ(view->layout()->zoom, 100);
  EXPECT_EQ(view->layout()->ppi_y, 96);
  EXPECT_EQ(view->layout()->scroll_y, -16);
  // Each view lists one window for printer changes, so a single view gives one entry.
  EXPECT_EQ(app->printer_windows().size(), 1u);
  EXPECT_TRUE(FirstViewDone());
}

TEST_F(ShellTest, ClosingWritesPlacementAndTheNextStartRestoresIt) {
  Start();
  CFrameWnd::Placement placement;
  placement.show = SW_SHOWNORMAL;
  placement.left = 20;
  placement.top = 30;
  placement.right = 820;
  placement.bottom = 630;
  Main()->SetWindowPlacement(placement);
  // The bar's hidden state has to come back through the saved preferences, apart from the window
  // placement.
  Main()->ShowControlBar(&Main()->bar(kDrawingBarId), FALSE);
  Stop();
  // Reads the settings apart from the application, which has stopped, so these checks see only
  // what was really stored.
  kro::win::ProfileSettings profile;
  profile.SetRegistryKey("Tarrow International");
  profile.SetProfileName("Scrivane");
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "WindowShowCmd", 0), 1u);
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "WindowLeft", 0), 20u);
  // The stored size counts both edges: 820 - 20 + 1 = 801, and 630 - 30 + 1 = 601. The restore
  // must take the one off again, 20 + 801 - 1 = 820, or the window would grow by one at every
  // start.
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "WindowWidth", 0), 801u);
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "WindowHeight", 0), 601u);

  Start();
  const CFrameWnd::Placement restored = Main()->GetWindowPlacement();
  EXPECT_EQ(restored.show, SW_SHOWNORMAL);
  EXPECT_EQ(restored.left, 20);
  EXPECT_EQ(restored.right, 820);
  EXPECT_EQ(restored.bottom, 630);
  EXPECT_FALSE(Main()->bar(kDrawingBarId).visible());
  EXPECT_EQ(TheAppRecord()->prefs.drawing_bar_hidden, 1);
  EXPECT_EQ(TheAppRecord()->prefs.formatting_bar_hidden, 0);
}

TEST_F(ShellTest, FormattingBarAnswersToBothItsIds) {
  Start();
  CMainFrame* main = Main();
  // Both ids must report the same bar as shown, so each update comes back with a check of 1.
  for (UINT id : {kFormattingBarId, kFormattingBarAlias}) {
    CCmdUI ui;
    ui.m_nID = id;
    ui.DoUpdate(main, TRUE);
    EXPECT_EQ(ui.check, 1) << id;
  }
  // Each command toggles the bar: the alias hides it and the main id shows it again, which proves
  // that both act on one state.
  main->SendMessage(WM_COMMAND, kFormattingBarAlias);
  EXPECT_FALSE(main->bar(kFormattingBarId).visible());
  EXPECT_EQ(TheAppRecord()->prefs.formatting_bar_hidden, 1);
  main->SendMessage(WM_COMMAND, kFormattingBarId);
  EXPECT_TRUE(main->bar(kFormattingBarId).visible());
}

// Presence is worked out during start-up from another program's settings, so the test has to stop,
// write a data path there and start again to see the answer change.
TEST_F(ShellTest, SiblingProductsAreProbedByTheirSettings) {
  Start();
  EXPECT_EQ(app->fiscalo_present(), 0);
  EXPECT_EQ(app->ledgerly_present(), 0);
  Stop();
  kro::win::ProfileSettings fiscalo;
  fiscalo.SetRegistryKey("Tarrow Open Systems");
  fiscalo.SetProfileName("Fiscalo Pro 5.0");
  fiscalo.WriteProfileString("Preferences", "DataPath", "/srv/fiscalo");
  Start();
  EXPECT_EQ(app->fiscalo_present(), 1);
  EXPECT_EQ(app->ledgerly_present(), 0);
  // Later settings go to the program's own profile again.
  EXPECT_STREQ(app->m_pszProfileName, "Scrivane");
  EXPECT_EQ(app->profile().registry_key(), "Tarrow International");
}

TEST_F(ShellTest, PaletteChangesAndActivationSetTheProgramWideFlags) {
  Start();
  CMainFrame* main = Main();
  main->OnActivateApp(FALSE);
  EXPECT_FALSE(CMainFrame::application_active());
  // Cleared by hand, so that the next check shows that activation itself sets the request.
  CMainFrame::realise_palette() = false;
  main->OnActivateApp(TRUE);
  EXPECT_TRUE(CMainFrame::application_active());
  EXPECT_TRUE(CMainFrame::realise_palette());
  // A change from the active view clears the request; one from outside
  // leaves it.
  main->OnPaletteChanged(nullptr);
  EXPECT_TRUE(CMainFrame::realise_palette());
  main->OnPaletteChanged(View(0));
  EXPECT_FALSE(CMainFrame::realise_palette());
}

// Takes one of two ways, depending on whether the machine has a printer. Without one, the setter
// must not bring any defaults into being. With one, each change is read back from the device
// defaults.
TEST_F(ShellTest, PrinterOrientationAndCopies) {
  Start();
  PrinterDefaults defaults;
  if (!app->GetPrinterDeviceDefaults(&defaults)) {
    app->AppSetPrinterCopies(3);  // without a printer nothing changes
    EXPECT_FALSE(app->GetPrinterDeviceDefaults(&defaults));
    return;
  }
  app->AppSetPrinterOrientation(TRUE);
  // Zero copies makes no sense for a printer, so it is raised to 1.
  app->AppSetPrinterCopies(0);
  ASSERT_TRUE(app->GetPrinterDeviceDefaults(&defaults));
  EXPECT_EQ(defaults.orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(defaults.copies, 1);
  app->AppSetPrinterOrientation(FALSE);
  app->AppSetPrinterCopies(4);
  ASSERT_TRUE(app->GetPrinterDeviceDefaults(&defaults));
  EXPECT_EQ(defaults.orientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(defaults.copies, 4);
}

// Needs no running application. Bar 0, meaning no particular bar, shares the standard bar's
// context, and the alias shares the formatting bar's.
TEST(MainFrameHelp, ContextsPerBar) {
  struct Case {
    UINT bar;
    DWORD context;
  } const cases[] = {{0, 0x1006B},
                     {kStandardBarId, 0x1006B},
                     {kFormattingBarId, 0x1006C},
                     {kFormattingBarAlias, 0x1006C},
                     {kDrawingBarId, 0x1006D},
                     {kStatusBarId, 0x1006E}};
  for (const Case& c : cases) EXPECT_EQ(MainFrameHelpContext(c.bar), c.context) << c.bar;
}

// The folder is what stands before the last slash, but a root path keeps its slash, a doubled
// slash is kept whole, and a path without any slash comes back unchanged. A null path succeeds
// with an empty folder.
TEST(ProgramFolder, FromTheProgramsPath) {
  struct Case {
    const char* path;
    const char* folder;
    bool ok;
  } const cases[] = {{"/usr/bin/scrivane", "/usr/bin", true},
                     {"/scrivane", "/", true},
                     {"scrivane", "scrivane", true},
                     {"/opt/app//scrivane", "/opt/app//", true},
                     {nullptr, "", true}};
  for (const Case& c : cases) {
    char folder[kAppPathSize];
    EXPECT_EQ(AppProgramFolder(c.path, folder), c.ok);
    EXPECT_STREQ(folder, c.folder) << (c.path ? c.path : "(none)");
  }
  char folder[kAppPathSize];
  // The folder part is 1 + 260 = 261 characters, too long for the buffer, so the call reports
  // failure.
  const std::string long_path = "/" + std::string(260, 'f') + "/scrivane";
  EXPECT_FALSE(AppProgramFolder(long_path.c_str(), folder));
  // The folder part is 1 + 254 = 255 characters, the longest tested that fits along with its
  // terminator.
  const std::string fits = "/" + std::string(254, 'f') + "/scrivane";
  EXPECT_TRUE(AppProgramFolder(fits.c_str(), folder));
  EXPECT_EQ(std::strlen(folder), 255u);
}

// A new document window takes its state from the window that is active when it opens: normal after
// a restored one, maximised after a maximised one.
TEST_F(ShellTest, ChildFramesOpenMaximisedOnlyAfterAMaximisedOne) {
  Start();
  CMainFrame* main = Main();
  main->MDIGetActive()->MDIRestore();
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(main->children().size(), 2u);
  EXPECT_EQ(main->children()[1]->show_state(), SW_SHOWNORMAL);
  main->MDIGetActive()->MDIMaximize();
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(main->children().size(), 3u);
  EXPECT_EQ(main->children()[2]->show_state(), SW_SHOWMAXIMIZED);
  EXPECT_TRUE(ChildFrameOpensMaximised(false, main->children()[1]));
}

TEST_F(ShellTest, OnlyTheFirstViewBuildsTheWorld) {
  Start();
  CScrivaneDoc* doc = Doc(0);
  DocWorld* world = doc->world();
  // A second window on the same document runs the same first update as the start-up view did,
  // which is where a second world could be built by mistake.
  CFrameWnd* second = Template()->CreateNewFrame(doc, nullptr);
  ASSERT_NE(second, nullptr);
  Template()->InitialUpdateFrame(second, doc, TRUE);
  EXPECT_EQ(doc->world(), world);
  EXPECT_EQ(doc->views().size(), 2u);
  EXPECT_EQ(app->printer_windows().size(), 2u);
  auto* view = dynamic_cast<CScrivaneView*>(doc->views()[1]);
  EXPECT_EQ(view->layout()->zoom, 100);
  // Destroying the frame takes its view with it, and that view must leave the printer list, which
  // holds window pointers.
  second->DestroyWindow();
  EXPECT_EQ(app->printer_windows().size(), 1u);
}

TEST_F(ShellTest, EditCutPasteGroupLockAndUndoChangeThePage) {
  Start();
  // The shapes are empty groups: the plug-ins register their types in the
  // shared core, not in this test's.
  ObjectDef* rect = ObjectFindDef(kGroupType);
  ASSERT_NE(rect, nullptr);
  CScrivaneView* view = View(0);
  DocWorld* world = Doc(0)->world();
  // Sends the commands through the view, the way a menu choice would reach it.
  auto command = [&](UINT id) { view->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); };
  // The page's own objects, front first, without its text frames.
  auto drawn = [&] {
    std::vector<Object*> out;
    // Casting a node to an Object works only while the list node is the first member of Object.
    for (SListNode* n = SListFirst(&world->pages[0]->objects); n; n = SListNext(n)) {
      auto* o = reinterpret_cast<Object*>(n);
      if (!(o->flags & kObjectPageFrame) && !(o->flags & kObjectMasterCopy)) out.push_back(o);
    }
    return out;
  };
  // Starts with nothing selected, so that Group takes in just the two objects made below.
  SelectionClearExcept(world, nullptr);
  for (int i = 0; i < 2; ++i) {
    Object* o = nullptr;
    ASSERT_EQ(ObjectNewType(&o, rect, 1), 0);
    // Only the first value differs: 72000 for the first object and 72000 + 144000 = 216000 for the
    // second. Each value is copied as four raw bytes into its slot.
    const int32_t values[4] = {72000 + i * 144000, 72000, 72000, 72000};
    for (int s = 0; s < 4; ++s) std::memcpy(o->slots[s], &values[s], 4);
    ASSERT_EQ(HostServiceFunc(world, kHostPlaceSnap, reinterpret_cast<intptr_t>(o), 0), 0);
    ObjectSetSelected(o, kSelectOn);
  }
  command(32795);  // Group
  std::vector<Object*> objects = drawn();
  // The two objects have moved into the group, so the page lists one object and one is selected.
  ASSERT_EQ(objects.size(), 1u);
  Object* group = objects[0];
  ASSERT_TRUE(ObjectIsGroup(group));
  EXPECT_EQ(world->selected_count, 1);
  command(32797);  // Lock
  EXPECT_EQ(ObjectGetDefAttrs(group, nullptr), 0xF);
  command(32798);  // Unlock
  EXPECT_EQ(ObjectGetDefAttrs(group, nullptr), 0);
  command(57635);  // Cut
  EXPECT_TRUE(drawn().empty());
  // Cut both empties the page and fills the clipboard. The clipboard must outlast the Undo below,
  // because the later Paste still takes from it.
  EXPECT_FALSE(SListIsEmpty(&ObjectClipboard()->objects));
  command(57643);  // Undo
  // Compares addresses: Undo puts back the very object that was cut and not a copy, so Cut must
  // not free it.
  EXPECT_EQ(drawn(), std::vector<Object*>{group});
  command(57637);  // Paste: a copy at the same place
  objects = drawn();
  ASSERT_EQ(objects.size(), 2u);
  // The list runs front first, so the pasted copy at index 0 lies in front of the original at
  // index 1.
  EXPECT_TRUE(ObjectIsGroup(objects[0]));
  // Two members in each group show that Paste copies the members as well, and neither moves them
  // nor shares them with the original.
  EXPECT_EQ(SListLength(GroupMembers(objects[0])), 2);
  EXPECT_EQ(SListLength(GroupMembers(group)), 2);
  EXPECT_EQ(objects[1], group);
}

// A window that counts the printer-change messages it hears.
class Listener : public CWnd {
 public:
  // The log is borrowed and must outlive the window. Several listeners share it, so it also
  // records the order in which they were reached.
  explicit Listener(std::vector<int>* log, int id) : log_(log), id_(id) {}

 protected:
  // Messages without a handler of their own end up here, so the broadcast can be caught without a
  // message map. Only one with both parameters zero is logged.
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == AppPrinterMessage() && wParam == 0 && lParam == 0) log_->push_back(id_);
    return 0;
  }

 private:
  std::vector<int>* log_;
  int id_;
};

TEST_F(ShellTest, PrinterChangesReachEveryListedWindowInOrder) {
  Start();
  std::vector<int> heard;
  Listener first(&heard, 1), second(&heard, 2);
  app->AddPrinterWindow(&first);
  app->AddPrinterWindow(&second);
  app->AppBroadcastPrinterChanged(FALSE);
  EXPECT_EQ(heard, (std::vector<int>{1, 2}));
  // The application keeps plain pointers to these local windows, so they must be taken off the
  // list before they go out of scope.
  app->RemovePrinterWindow(&first);
  app->RemovePrinterWindow(&second);
}

// Copies the event, since the pointer is only lent for the length of the call.
void RecordMouse(DocRecord*, ViewInputEvent* e) { g_seen->mouse.push_back(*e); }
void RecordRuler(DocRecord*, ViewInputEvent* e) { g_seen->ruler.push_back(*e); }
// Replaces missing text by "(key)", so that a key press can be told from a typed character.
void RecordKey(DocWorld*, int32_t key, const char* text, int32_t) {
  g_seen->keys.emplace_back(key, text ? text : "(key)");
}

TEST_F(ShellTest, ViewInputReachesTheRulerAndTheSelectionLayer) {
  ViewInputHandlers handlers;
  handlers.mouse = &RecordMouse;
  handlers.ruler = &RecordRuler;
  handlers.key = &RecordKey;
  ViewSetInputHandlers(&handlers);
  Start();
  CScrivaneView* view = View(0);
  // A double click on the vertical ruler goes nowhere; on the page it goes
  // to the selection layer only.
  view->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 200));
  EXPECT_TRUE(seen.mouse.empty());
  // The point (300, 200) lies clear of both rulers, and the Shift flag of the message must arrive
  // as the program's own modifier.
  view->SendMessage(WM_LBUTTONDBLCLK, MK_SHIFT, MAKELPARAM(300, 200));
  ASSERT_EQ(seen.mouse.size(), 1u);
  EXPECT_EQ(seen.mouse[0].double_click, 1);
  EXPECT_EQ(seen.mouse[0].modifiers, kModShift);
  EXPECT_TRUE(seen.ruler.empty());
  // A press on a ruler reaches the ruler handler but not the selection layer.
  view->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(300, 10));
  EXPECT_EQ(seen.ruler.size(), 1u);
  EXPECT_EQ(seen.mouse.size(), 1u);
  view->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(300, 10));
  // Unlike the press, the release reaches the selection layer even over the ruler, so the count
  // goes from 1 to 2.
  EXPECT_EQ(seen.mouse.size(), 2u);
  EXPECT_EQ(seen.mouse.back().phase, kPhaseUp);
  EXPECT_EQ(View(0)->Record()->last_mouse_y, 10);

  // Keys: Return as 68; a typed Tab without Ctrl is not text.
  view->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  view->SendMessage(WM_CHAR, '\t', 0);
  view->SendMessage(WM_CHAR, 'q', 0);
  // Three messages were sent but only two are logged, because the Tab was dropped. Return comes as
  // a key number without text, and 'q' as text with key 0.
  ASSERT_EQ(seen.keys.size(), 2u);
  EXPECT_EQ(seen.keys[0], (std::pair<int32_t, std::string>{68, "(key)"}));
  EXPECT_EQ(seen.keys[1], (std::pair<int32_t, std::string>{0, "q"}));

  // Timer ticks only with the focus, which a new view takes.
  const size_t before = seen.ruler.size();
  // A new view already has the focus, so it is taken away first to show that a tick without focus
  // is ignored.
  view->SendMessage(WM_KILLFOCUS, 0, 0);
  view->SendMessage(WM_TIMER, 1, 0);
  EXPECT_EQ(seen.ruler.size(), before);
  view->SendMessage(WM_SETFOCUS, 0, 0);
  view->SendMessage(WM_TIMER, 1, 0);
  ASSERT_EQ(seen.ruler.size(), before + 1);
  EXPECT_EQ(seen.ruler.back().kind, kInputTick);
  EXPECT_EQ(seen.mouse.back().kind, kInputTick);
  view->SendMessage(WM_KILLFOCUS, 0, 0);
  view->SendMessage(WM_TIMER, 1, 0);
  EXPECT_EQ(seen.ruler.size(), before + 1);
}

TEST_F(ShellTest, OpenReadsTheFileAndAFailedReadClosesItsWindow) {
  UseFakeFiles();
  Start();
  seen.reads.clear();  // the start-up document read the built Normal template
  const std::string good = Write("good.qmd", "hello");
  ASSERT_NE(app->OpenDocumentFile(good.c_str()), nullptr);
  ASSERT_EQ(Documents().size(), 2u);
  EXPECT_EQ(seen.reads, (std::vector<std::string>{"hello"}));
  EXPECT_STREQ(Doc(1)->record()->file_name, good.c_str());
  EXPECT_EQ(Doc(1)->GetPathName(), good);

  const std::string broken = Write("broken.qmd", "broken");
  // Counted before the failing open, so the check below shows that the broken file's record has
  // left the application's list along with its window.
  const size_t listed = SListLength(&TheAppRecord()->documents);
  EXPECT_EQ(app->OpenDocumentFile(broken.c_str()), nullptr);
  EXPECT_EQ(Documents().size(), 2u);
  EXPECT_EQ(Main()->children().size(), 2u);
  EXPECT_EQ(SListLength(&TheAppRecord()->documents), static_cast<int32_t>(listed));

  // A missing file must fail without leaving a document behind.
  EXPECT_EQ(app->OpenDocumentFile((dir.path() + "/missing.qmd").c_str()), nullptr);
  EXPECT_EQ(Documents().size(), 2u);
}

TEST_F(ShellTest, TemplatesOpenUntitledAndSaveAsksForAName) {
  UseFakeFiles();
  Start();
  seen.reads.clear();  // the start-up document read the built Normal template
  // The templates of a program folder of the test's own.
  std::filesystem::create_directories(dir.path() + "/Templates");
  Write("Templates/Normal.qmd", "normal text");
  Write("Templates/Fax.qmd", "fax text");
  Write("Templates/Memo.QMD", "memo text");
  // Points the running program at the test's own Templates folder. The copy is unchecked, so the
  // path must fit the record's field.
  std::strcpy(TheAppRecord()->program_folder, dir.path().c_str());

  // Normal is number 0 and the others count from 1 in order of name: Fax is 1 and Memo is 2. The
  // upper-case ".QMD" counts as a template as well.
  app->NewFromTemplate(2);  // the second template other than Normal, by name
  ASSERT_EQ(Documents().size(), 2u);
  EXPECT_EQ(seen.reads.back(), "memo text");
  CScrivaneDoc* doc = Doc(1);
  // The name stays empty although a file was read, so a later save asks for a name and does not
  // overwrite the template.
  EXPECT_STREQ(doc->record()->file_name, "");
  EXPECT_TRUE(doc->GetPathName().empty());
  EXPECT_EQ(doc->record()->loading_template, 0);

  app->NewFromTemplate(0);
  EXPECT_EQ(seen.reads.back(), "normal text");
  // Past the other templates: a plain new document, which its first view
  // fills from the Normal template while it stays untitled.
  app->NewFromTemplate(3);
  ASSERT_EQ(Documents().size(), 4u);
  // The three reads are Memo, Normal by number 0, and Normal again for the plain document.
  EXPECT_EQ(seen.reads.size(), 3u);
  EXPECT_EQ(seen.reads.back(), "normal text");
  EXPECT_TRUE(Doc(3)->GetPathName().empty());
  // A template that cannot be read gives an empty untitled document, which
  // its fresh record fills from the Normal template.
  Write("Templates/Broken.qmd", "broken template");
  // "Broken" sorts before "Fax", so the new file is now number 1. Its text starts with "broken",
  // so FakeRead logs it and fails, and the reading of Normal that follows makes five reads.
  app->NewFromTemplate(1);
  ASSERT_EQ(Documents().size(), 5u);
  ASSERT_EQ(seen.reads.size(), 5u);
  EXPECT_EQ(seen.reads[3], "broken template");
  EXPECT_EQ(seen.reads[4], "normal text");
  EXPECT_NE(Doc(4)->world(), nullptr);
  EXPECT_TRUE(Doc(4)->GetPathName().empty());

  // Saving the untitled document asks for a name; cancelling saves nothing.
  file_dialog_script::PushCancel();
  EXPECT_FALSE(doc->DoFileSave());
  EXPECT_EQ(file_dialog_script::Shown().size(), 1u);
  EXPECT_EQ(seen.writes, 0);
  // "Text Document With Line Breaks" (the fourth type).
  const std::string target = dir.path() + "/memo.txt";
  // The type number counts from 1, so 4 picks the fourth entry of the dialog's list.
  file_dialog_script::PushFile(target, 4);
  EXPECT_TRUE(doc->DoFileSave());
  EXPECT_EQ(doc->save_type(), kSaveTypeTextLines);
  EXPECT_EQ(doc->GetPathName(), target);
  std::ifstream in(target);
  std::string written((std::istreambuf_iterator<char>(in)), {});
  // The chosen type reached the writer as save format 1 with the first text option on and the
  // second off.
  EXPECT_EQ(written, "format 1 1 0");
  // A second save goes to the same file without asking.
  EXPECT_TRUE(doc->DoFileSave());
  // Still two dialogs, the cancelled one and the one that gave the name, against two writes.
  EXPECT_EQ(file_dialog_script::Shown().size(), 2u);
  EXPECT_EQ(seen.writes, 2);
}

TEST_F(ShellTest, NewOffersTheTemplatesAndOpensTheFileOfTheChosenEntry) {
  UseFakeFiles();
  Start();
  seen.reads.clear();
  std::filesystem::create_directories(dir.path() + "/Templates");
  Write("Templates/Normal.qmd", "normal text");
  std::strcpy(TheAppRecord()->program_folder, dir.path().c_str());
  // Normal alone: no choice to offer, a new document from it.
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(Documents().size(), 2u);
  EXPECT_EQ(seen.reads.back(), "normal text");
  EXPECT_EQ(dialog_script::Pending(), 0u);

  // With templates besides Normal there is a choice to make, so from here on New opens the dialog.
  Write("Templates/Fax.qmd", "fax text");
  Write("Templates/Memo.qmd", "memo text");
  // "Memo" is chosen after a template that sorts before it has appeared:
  // the entry still opens Memo.
  std::vector<std::string> listed;
  // Runs while the dialog is open, within the command sent below, so it can change the folder
  // between the listing and the choice.
  dialog_script::Push([&](CDialog* d) {
    for (int i = 0; i < d->GetDlgItem(1090)->GetCount(); ++i)
      listed.push_back(d->GetDlgItem(1090)->GetText(i));
    // After this the folder's order is Normal, Agenda, Fax, Memo, so looking up entry 2 anew would
    // give Fax. The dialog has to keep the files it listed, where entry 2 is Memo.
    Write("Templates/Agenda.qmd", "agenda text");
    d->GetDlgItem(1090)->UserSelect(2);
    d->GetDlgItem(IDOK)->UserClick();
  });
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(Documents().size(), 3u);
  EXPECT_EQ(seen.reads.back(), "memo text");
  EXPECT_TRUE(Doc(2)->GetPathName().empty()) << "a template opens untitled";
  EXPECT_EQ(listed, (std::vector<std::string>{"Normal", "Fax", "Memo"}));
  // Cancel makes nothing; a template gone meanwhile gives a plain new one.
  dialog_script::Push([](CDialog* d) { d->GetDlgItem(IDCANCEL)->UserClick(); });
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  EXPECT_EQ(Documents().size(), 3u);
  // A template path of 254 characters (the record keeps it after the
  // template mark) opens; a longer one (the longest name a folder holds) is
  // refused with the document layer's message.
  const std::string folder = dir.path() + "/Templates/";
  // Folder, name and the four characters of ".qmd" add up to 254: with a folder of 40 characters,
  // the name gets 254 - 40 - 4 = 210.
  Write("Templates/" + std::string(254 - folder.size() - 4, 'z') + ".qmd", "long name text");
  // The file name alone is 251 + 4 = 255 characters, so with any folder before it the path is over
  // the limit.
  Write("Templates/" + std::string(251, 'z') + ".qmd", "too long");
  // Counts from the end of the list, where the two "z" names stand. The shorter sorts first, so 2
  // picks the one that fits and 1 the one that is too long.
  auto choose = [&](int from_end) {
    dialog_script::Push([from_end](CDialog* d) {
      d->GetDlgItem(1090)->UserSelect(d->GetDlgItem(1090)->GetCount() - from_end);
      d->GetDlgItem(IDOK)->UserClick();
    });
    app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  };
  choose(2);
  ASSERT_EQ(Documents().size(), 4u);
  EXPECT_EQ(seen.reads.back(), "long name text");
  // Clears earlier prompts, so that the single prompt counted below can only come from the refused
  // template.
  kro::win::prompt_script::Reset();
  choose(1);
  EXPECT_EQ(Documents().size(), 4u);
  ASSERT_EQ(kro::win::prompt_script::Shown().size(), 1u);
  EXPECT_NE(kro::win::prompt_script::Shown()[0].text.find("longer than 255"), std::string::npos);
  // Entry 2 is now Fax, after Normal and Agenda. Its file is removed before OK, so the program has
  // a chosen path that no longer exists and falls back to a document filled from Normal.
  dialog_script::Push([&](CDialog* d) {
    std::filesystem::remove(dir.path() + "/Templates/Fax.qmd");
    d->GetDlgItem(1090)->UserSelect(2);
    d->GetDlgItem(IDOK)->UserClick();
  });
  app->OnCmdMsg(ID_FILE_NEW, CN_COMMAND, nullptr, nullptr);
  ASSERT_EQ(Documents().size(), 5u);
  EXPECT_EQ(seen.reads.back(), "normal text");
}

TEST_F(ShellTest, TheFileMenuSavesPrintsClosesAndExits) {
  UseFakeFiles();
  Start();
  const std::string path = Write("letter.qmd", "hello");
  ASSERT_NE(app->OpenDocumentFile(path.c_str()), nullptr);
  ASSERT_EQ(Documents().size(), 2u);
  // With a document window and the readers and writers, every File item is
  // enabled: the printing ones through the view, the others through the
  // document and the application.
  for (UINT id :
       {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_APP_EXIT})
    EXPECT_TRUE(Update(Main(), id)) << id;

  // Save writes the named document without asking for a name.
  CScrivaneDoc* doc = Doc(1);
  // Marks the document as changed, so that the later check proves that saving clears the mark.
  doc->SetModifiedFlag();
  Main()->SendMessage(WM_COMMAND, ID_FILE_SAVE);
  EXPECT_EQ(seen.writes, 1);
  EXPECT_TRUE(file_dialog_script::Shown().empty());
  EXPECT_FALSE(doc->IsModified());
  std::ifstream in(path);
  // The file's old content is replaced, and a document opened by name without choosing a type is
  // written with format 0 and both options off.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "format 0 0 0");

  // Close closes the active document's window only.
  Main()->SendMessage(WM_COMMAND, ID_FILE_CLOSE);
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_EQ(Main()->children().size(), 1u);

  // Exit: the main window closes after the command, and the loop ends.
  Main()->SendMessage(WM_COMMAND, ID_APP_EXIT);
  // The window must outlive the command that asks for the exit, since that command is still being
  // handled through it. The close takes place in the loop below, which then ends with 0.
  ASSERT_NE(Main(), nullptr);
  EXPECT_EQ(RunGuiLoop(), 0);
  EXPECT_EQ(Main(), nullptr);
}

}  // namespace
}  // namespace scrivane
