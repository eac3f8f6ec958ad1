// Documents, views, frames and the application: command routing, update-UI,
// view updates and the save question, on the headless toolkit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/document.h"
#include "platform/ui/frame_wnd.h"
#include "platform/ui/view.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

// Every handler writes its name here.
std::vector<std::string>* g_log = nullptr;
// Handlers may run without a fixture, as when RuntimeClassTest creates a TestDoc, so a null log is
// ignored.
void Log(const std::string& what) {
  if (g_log != nullptr) g_log->push_back(what);
}

constexpr UINT kIdViewCmd = 32001;   // handled by the view
constexpr UINT kIdDocCmd = 32002;    // by the document
constexpr UINT kIdChildCmd = 32003;  // by the child frame
constexpr UINT kIdMainCmd = 32004;   // by the main frame
constexpr UINT kIdAppCmd = 32005;    // by the application
constexpr UINT kIdEveryone = 32006;  // by all of them: the first in the route wins
constexpr UINT kIdNobody = 32007;    // by none
constexpr UINT kIdPassOn = 32008;    // the view's update-UI passes it on to the document
constexpr int kNotifyCode = -12;

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)

 public:
  // The path is logged before the base class saves, so the tests see which path was chosen, be it
  // the document's own or one from Save As.
  BOOL OnSaveDocument(LPCSTR path) override {
    Log(std::string("save ") + path);
    return CDocument::OnSaveDocument(path);
  }
  void OnDocCmd() { Log("doc"); }
  void OnEveryone() { Log("doc everyone"); }
  // The check mark proves that this handler ran: a command that is merely enabled because it has a
  // command handler keeps a check of 0.
  void OnUpdateEveryone(CCmdUI* ui) {
    Log("doc update");
    ui->SetCheck(1);
  }
  void OnUpdatePassOn(CCmdUI* ui) {
    Log("doc update pass-on");
    ui->Enable(FALSE);
  }
  DECLARE_MESSAGE_MAP()
};

// For kIdEveryone this map has both a command and an update entry, while the view has only the
// command. The command therefore stops at the view, but its update is answered here.
BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(kIdDocCmd, OnDocCmd)
ON_COMMAND(kIdEveryone, OnEveryone)
ON_UPDATE_COMMAND_UI(kIdEveryone, OnUpdateEveryone)
ON_UPDATE_COMMAND_UI(kIdPassOn, OnUpdatePassOn)
END_MESSAGE_MAP()
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)

 public:
  // Records the call without passing it to the base class, so the tests can tell who sent which
  // hint.
  void OnUpdate(CView* sender, LPARAM hint, CObject*) override { updates.push_back({sender, hint}); }
  void OnViewCmd() { Log("view"); }
  void OnEveryone() { Log("view everyone"); }
  // A matching update handler normally ends the search. ContinueRouting lets it go on to the
  // document, which then disables the item.
  void OnUpdatePassOn(CCmdUI* ui) {
    Log("view update pass-on");
    ui->ContinueRouting();
  }
  // The value stored in *result becomes the return value of the WM_NOTIFY message.
  void OnNotifyBar(NMHDR* header, LRESULT* result) {
    Log("notify " + std::to_string(header->idFrom));
    *result = 5;
  }
  // Adding both parameters shows that each one arrives: 2 and 3 give 5.
  LRESULT OnUserMessage(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); }
  LRESULT OnPrinterChanged(WPARAM, LPARAM) {
    Log("printer changed");
    return 1;
  }
  static UINT printer_message;
  std::vector<std::pair<CView*, LPARAM>> updates;
  DECLARE_MESSAGE_MAP()
};
// The number is known only at run time, so it is registered when the program initialises its
// statics, before the tests run, and the message map refers to this variable.
UINT TestView::printer_message = RegisterWindowMessageA("ScrivanePrinterChanged");

// An ON_NOTIFY entry matches on the code and the control id together, so the same code from
// control 701 finds no handler here.
BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND(kIdViewCmd, OnViewCmd)
ON_COMMAND(kIdEveryone, OnEveryone)
ON_UPDATE_COMMAND_UI(kIdPassOn, OnUpdatePassOn)
ON_NOTIFY(kNotifyCode, 700, OnNotifyBar)
ON_MESSAGE(WM_USER, OnUserMessage)
ON_REGISTERED_MESSAGE(TestView::printer_message, OnPrinterChanged)
END_MESSAGE_MAP()
IMPLEMENT_DYNCREATE(TestView, CView)

class TestChild : public CMDIChildWnd {
  // The document template creates the frame through its runtime class, which needs this
  // declaration and a default constructor. TestMain does without because SetUp creates it with
  // new.
  DECLARE_DYNCREATE(TestChild)

 public:
  void OnChildCmd() { Log("child"); }
  void OnEveryone() { Log("child everyone"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestChild, CMDIChildWnd)
ON_COMMAND(kIdChildCmd, OnChildCmd)
ON_COMMAND(kIdEveryone, OnEveryone)
END_MESSAGE_MAP()
IMPLEMENT_DYNCREATE(TestChild, CMDIChildWnd)

class TestMain : public CMDIFrameWnd {
 public:
  void OnMainCmd() { Log("main"); }
  void OnEveryone() { Log("main everyone"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestMain, CMDIFrameWnd)
ON_COMMAND(kIdMainCmd, OnMainCmd)
ON_COMMAND(kIdEveryone, OnEveryone)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp("Scrivane") {}
  // Takes the place of the file dialog: an empty save_as acts as Cancel, anything else as the name
  // the user chose.
  BOOL DoPromptFileName(std::string& name, UINT, DWORD, BOOL, CDocTemplate*) override {
    if (save_as.empty()) return FALSE;
    name = save_as;
    return TRUE;
  }
  void OnAppCmd() { Log("app"); }
  void OnEveryone() { Log("app everyone"); }
  std::string save_as;
  DECLARE_MESSAGE_MAP()
};
// The application comes last in the route, so its kIdEveryone handler runs only when none before
// it takes the command.
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(kIdAppCmd, OnAppCmd)
ON_COMMAND(kIdEveryone, OnEveryone)
END_MESSAGE_MAP()

class DocViewTest : public ::testing::Test {
 protected:
  // The order matters: the log has to exist before a handler can run, and the toolkit has to be
  // started before windows are created.
  void SetUp() override {
    g_log = &log_;
    win::prompt_script::Reset();
    ASSERT_EQ(StartGui(GuiChoice::kHeadless), GuiToolkit::kHeadless);
    app_ = std::make_unique<TestApp>();
    // The template ties the three classes together, so opening a file creates a document, its
    // child frame and a view in one step.
    app_->AddDocTemplate(new CMultiDocTemplate(167, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(TestChild),
                                               RUNTIME_CLASS(TestView)));
    // A plain pointer, because the frame's life follows its window: TearDown destroys the window
    // and does not delete the object.
    main_ = new TestMain;
    app_->m_pMainWnd = main_;
  }
  void TearDown() override {
    // A test that closed the main window has left m_pMainWnd null. main_ then points to a frame
    // that is gone and must not be used.
    if (app_->m_pMainWnd != nullptr) {
      app_->CloseAllDocuments(TRUE);
      main_->DestroyWindow();
    }
    app_.reset();
    StopGui();
    win::prompt_script::Reset();
    // The log is detached last, since closing documents and destroying the application may still
    // call handlers, and log_ itself goes away with the fixture.
    g_log = nullptr;
  }
  // SendMessage returns only after the command was handled, so the log is complete. It is cleared
  // first and holds the effect of this one command.
  std::vector<std::string> Command(UINT id) {
    log_.clear();
    main_->SendMessage(WM_COMMAND, id);
    return log_;
  }

  std::vector<std::string> log_;
  std::unique_ptr<TestApp> app_;
  TestMain* main_ = nullptr;
};

TEST_F(DocViewTest, CommandsRouteThroughViewDocumentChildMainAndApp) {
  CDocument* first = app_->OpenDocumentFile("/tmp/first.qmd");
  CDocument* second = app_->OpenDocumentFile("/tmp/second.qmd");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(main_->children().size(), 2u);
  // The document opened last is the active one, and the main window's title carries its name.
  EXPECT_EQ(main_->GetActiveDocument(), second);
  EXPECT_EQ(main_->GetWindowText(), "Scrivane - second.qmd");

  // Five commands have a handler in just one class each, which shows that the route reaches every
  // stage. For kIdEveryone, which all five classes handle, only the view answers.
  const std::pair<UINT, std::vector<std::string>> routes[] = {
      {kIdViewCmd, {"view"}}, {kIdDocCmd, {"doc"}}, {kIdChildCmd, {"child"}},
      {kIdMainCmd, {"main"}}, {kIdAppCmd, {"app"}}, {kIdEveryone, {"view everyone"}},
      {kIdNobody, {}},
  };
  for (const auto& [id, expected] : routes) EXPECT_EQ(Command(id), expected) << id;

  // Activating the other child moves the route to its view and document.
  main_->MDINext();
  EXPECT_EQ(main_->GetActiveDocument(), first);
  EXPECT_EQ(main_->GetWindowText(), "Scrivane - first.qmd");
}

TEST_F(DocViewTest, UpdateUiFollowsTheRouteAndDisablesWhatNobodyHandles) {
  app_->OpenDocumentFile("/tmp/a.qmd");
  struct Case {
    UINT id;
    BOOL enabled;
    int check;
    std::vector<std::string> log;
  };
  // The first case shows that an update handler further along the route counts for more than the
  // view's plain command handler: the log holds "doc update" and the check is 1.
  const Case cases[] = {
      {kIdEveryone, TRUE, 1, {"doc update"}},                                // the document's update handler
      {kIdPassOn, FALSE, 0, {"view update pass-on", "doc update pass-on"}},  // the view passes it on
      {kIdAppCmd, TRUE, 0, {}},                                              // a command handler: enabled
      {kIdNobody, FALSE, 0, {}},                                             // nothing: disabled
  };
  for (const Case& c : cases) {
    log_.clear();
    // A new object for each case keeps the enabled and check state of one command out of the next.
    CCmdUI ui;
    ui.m_nID = c.id;
    // TRUE asks for the item to be disabled when no handler is found, which is what the kIdNobody
    // case relies on.
    ui.DoUpdate(main_, TRUE);
    EXPECT_EQ(ui.enabled, c.enabled) << c.id;
    EXPECT_EQ(ui.check, c.check) << c.id;
    EXPECT_EQ(log_, c.log) << c.id;
  }
}

TEST_F(DocViewTest, NotificationsUserAndRegisteredMessagesReachTheirHandlers) {
  app_->OpenDocumentFile("/tmp/a.qmd");
  CView* view = main_->MDIGetActive()->GetActiveView();
  NMHDR header{view->GetSafeHwnd(), 700, kNotifyCode};
  log_.clear();
  // The message goes to the main frame but the handler is in the view, so notifications travel the
  // same route as commands.
  EXPECT_EQ(main_->SendMessage(WM_NOTIFY, 700, reinterpret_cast<LPARAM>(&header)), 5);
  EXPECT_EQ(log_, std::vector<std::string>{"notify 700"});
  header.idFrom = 701;  // no handler for this control
  EXPECT_EQ(main_->SendMessage(WM_NOTIFY, 701, reinterpret_cast<LPARAM>(&header)), 0);

  EXPECT_EQ(view->SendMessage(WM_USER, 2, 3), 5);
  // Registered names ignore case, so the lower-case spelling yields the same number.
  EXPECT_EQ(RegisterWindowMessageA("scrivaneprinterchanged"), TestView::printer_message);
  EXPECT_GE(TestView::printer_message, kFirstRegisteredMessage);
  EXPECT_EQ(view->SendMessage(TestView::printer_message), 1);
  EXPECT_EQ(CWnd::FromHandle(view->GetSafeHwnd()), view);
}

TEST_F(DocViewTest, UpdateAllViewsSkipsTheSender) {
  CDocument* doc = app_->OpenDocumentFile("/tmp/a.qmd");
  // A second frame on the same document.
  CFrameWnd* frame = doc->GetDocTemplate()->CreateNewFrame(doc, nullptr);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(doc->views().size(), 2u);
  auto* first = static_cast<TestView*>(doc->views()[0]);
  auto* second = static_cast<TestView*>(doc->views()[1]);
  // Opening the views may already have called OnUpdate, so both records are emptied before
  // counting.
  first->updates.clear();
  second->updates.clear();
  // The sender is left out because it already knows of its own change. The other view gets the
  // sender and the hint 42.
  doc->UpdateAllViews(first, 42);
  EXPECT_TRUE(first->updates.empty());
  ASSERT_EQ(second->updates.size(), 1u);
  EXPECT_EQ(second->updates[0], (std::pair<CView*, LPARAM>{first, 42}));
  // With no sender nobody is skipped: the first view now has one update and the second has two.
  doc->UpdateAllViews(nullptr);
  EXPECT_EQ(first->updates.size(), 1u);
  EXPECT_EQ(second->updates.size(), 2u);
}

TEST_F(DocViewTest, ClosingAModifiedDocumentAsksTheSaveQuestion) {
  struct Case {
    int answer;
    bool has_path;
    bool closes;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {IDCANCEL, true, false, {}},
      {IDNO, true, true, {}},
      {IDYES, true, true, {"save /tmp/doc.qmd"}},
      {IDYES, false, true, {"save /tmp/named.qmd"}},  // untitled: Save As asks for a name
  };
  // Only the untitled case uses this name, as the other documents already have a path to save to.
  app_->save_as = "/tmp/named.qmd";
  for (const Case& c : cases) {
    // OnFileNew gives back no document, so the comma expression runs it first and then takes the
    // active one.
    CDocument* doc =
        c.has_path ? app_->OpenDocumentFile("/tmp/doc.qmd") : (app_->OnFileNew(), main_->GetActiveDocument());
    ASSERT_NE(doc, nullptr);
    // Without the flag the document would close without a question.
    doc->SetModifiedFlag();
    win::prompt_script::Reset();
    win::prompt_script::Push(c.answer);
    log_.clear();
    main_->MDIGetActive()->SendMessage(WM_CLOSE);
    const auto shown = win::prompt_script::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Save changes to " + std::string(c.has_path ? "doc.qmd" : "Untitled1") + "?");
    // The mask leaves only the button set of the prompt, without its icon and default button bits.
    EXPECT_EQ(shown[0].type & MB_TYPEMASK, MB_YESNOCANCEL);
    EXPECT_EQ(main_->children().empty(), c.closes) << c.answer;
    EXPECT_EQ(log_, c.log) << c.answer;
    // The Cancel case leaves its document open. Closing it here lets the next case start with no
    // child frames.
    app_->CloseAllDocuments(TRUE);
  }
}

TEST_F(DocViewTest, ClosingTheMainFrameEndsTheLoopAfterEveryDocumentAgrees) {
  CDocument* doc = app_->OpenDocumentFile("/tmp/a.qmd");
  doc->SetModifiedFlag();
  win::prompt_script::Push(IDCANCEL);
  // The close stops at the document's question, and Cancel there keeps the whole application open.
  main_->SendMessage(WM_CLOSE);
  EXPECT_EQ(app_->m_pMainWnd, main_);  // refused: still open
  win::prompt_script::Push(IDNO);
  // Posted and not sent, so that the close is handled inside RunGuiLoop, which then ends with 0.
  main_->PostMessage(WM_CLOSE);
  EXPECT_EQ(RunGuiLoop(), 0);
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
}

TEST_F(DocViewTest, TheFileMenuSavesClosesAndExitsThroughTheDocumentAndTheApplication) {
  CDocument* doc = app_->OpenDocumentFile("/tmp/doc.qmd");
  ASSERT_NE(doc, nullptr);
  // Handled by the framework's document and application: enabled.
  for (UINT id : {ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_FILE_CLOSE, ID_APP_EXIT}) {
    CCmdUI ui;
    // The test classes have no entries for these ids, so an enabled item shows that the base
    // classes handle it.
    ui.m_nID = id;
    ui.DoUpdate(main_, TRUE);
    EXPECT_TRUE(ui.enabled) << id;
  }
  // Save writes to the document's path; Save As to the name asked for.
  EXPECT_EQ(Command(ID_FILE_SAVE), std::vector<std::string>{"save /tmp/doc.qmd"});
  app_->save_as = "/tmp/other.qmd";
  EXPECT_EQ(Command(ID_FILE_SAVE_AS), std::vector<std::string>{"save /tmp/other.qmd"});
  // Save As also moves the document to the new path, which a later save would use.
  EXPECT_EQ(doc->GetPathName(), "/tmp/other.qmd");
  app_->save_as.clear();  // Save As cancelled: nothing saved, the path stays
  EXPECT_TRUE(Command(ID_FILE_SAVE_AS).empty());
  EXPECT_EQ(doc->GetPathName(), "/tmp/other.qmd");

  // Close asks about a modified document; Cancel keeps it, No closes it.
  doc->SetModifiedFlag();
  win::prompt_script::Push(IDCANCEL);
  Command(ID_FILE_CLOSE);
  EXPECT_EQ(main_->children().size(), 1u);
  win::prompt_script::Push(IDNO);
  Command(ID_FILE_CLOSE);
  EXPECT_TRUE(main_->children().empty());
  // The prompt record was last cleared in SetUp, so it holds exactly the two questions from Cancel
  // and No.
  EXPECT_EQ(win::prompt_script::Shown().size(), 2u);

  // Exit closes the main window once the command is done, and the loop ends.
  app_->OpenDocumentFile("/tmp/doc.qmd");
  // The command only requests the close: the main window is still there when it returns, and goes
  // once the loop runs.
  Command(ID_APP_EXIT);
  EXPECT_EQ(app_->m_pMainWnd, main_);
  EXPECT_EQ(RunGuiLoop(), 0);
  EXPECT_EQ(app_->m_pMainWnd, nullptr);
}

TEST(RuntimeClassTest, ClassesAreFoundAndCreatedByName) {
  const CRuntimeClass* doc_class = CRuntimeClass::FromName("TestDoc");
  ASSERT_EQ(doc_class, RUNTIME_CLASS(TestDoc));
  // CreateObject hands over a new object, which the pointer deletes at the end of the test.
  std::unique_ptr<CObject> object(doc_class->CreateObject());
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CDocument)));
  EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CView)));
  // Class names are matched with their case, unlike the registered message names.
  EXPECT_EQ(CRuntimeClass::FromName("testdoc"), nullptr);
  EXPECT_EQ(CRuntimeClass::FromName("NoSuchClass"), nullptr);
  EXPECT_EQ(RUNTIME_CLASS(CFrameWnd)->CreateObject(), nullptr);  // not creatable
}

TEST(CommandLineTest, ParsesShellCommandsPrinterAndSplash) {
  struct Case {
    std::vector<const char*> args;
    int command;
    std::string file, printer, driver, port;
    bool splash;
  };
  // The first argument is the program's name and is skipped. Switches start with / or - and ignore
  // case. A file name after /p or -PT keeps the print command instead of turning it into FileOpen,
  // and -PT then takes printer, driver and port in that order.
  const Case cases[] = {
      {{"scrivane"}, CCommandLineInfo::FileNew, "", "", "", "", true},
      {{"scrivane", "/home/a/Letter.qmd"},
       CCommandLineInfo::FileOpen,
       "/home/a/Letter.qmd",
       "",
       "",
       "",
       true},
      {{"scrivane", "/p", "doc.qmd"}, CCommandLineInfo::FilePrint, "doc.qmd", "", "", "", true},
      {{"scrivane", "-PT", "doc.qmd", "Laser", "drv", "LPT1:"},
       CCommandLineInfo::FilePrintTo,
       "doc.qmd",
       "Laser",
       "drv",
       "LPT1:",
       true},
      {{"scrivane", "-Embedding"}, CCommandLineInfo::FileNew, "", "", "", "", false},
      {{"scrivane", "/automation", "x.qmd"}, CCommandLineInfo::FileOpen, "x.qmd", "", "", "", false},
      {{"scrivane", "/dde"}, CCommandLineInfo::FileDDE, "", "", "", "", true},
  };
  for (const Case& c : cases) {
    CCommandLineInfo info;
    ParseCommandLine(static_cast<int>(c.args.size()), c.args.data(), info);
    EXPECT_EQ(info.m_nShellCommand, c.command) << c.args.back();
    EXPECT_EQ(info.m_strFileName, c.file);
    EXPECT_EQ(info.m_strPrinterName, c.printer);
    EXPECT_EQ(info.m_strDriverName, c.driver);
    EXPECT_EQ(info.m_strPortName, c.port);
    EXPECT_EQ(info.m_bShowSplash, c.splash ? TRUE : FALSE);
  }
}

TEST(WinAppTest, RecentFilesKeepFiveNewestFirstAcrossRuns) {
  // Stands before both application objects, so they share one settings store that belongs to this
  // test alone.
  win::testing::ScopedRegistryDir registry;
  {
    CWinApp app("Scrivane");
    app.SetRegistryKey("Tarrow International");
    app.LoadStdProfileSettings(5);
    // Six names leave 6, 5, 4, 3, 2, as the oldest drops out beyond five. Adding 3 again moves it
    // to the front without a second entry, giving 3, 6, 5, 4, 2.
    for (const char* f : {"/d/1", "/d/2", "/d/3", "/d/4", "/d/5", "/d/6", "/d/3"}) app.AddToRecentFileList(f);
    EXPECT_EQ(app.recent_files(), (std::vector<std::string>{"/d/3", "/d/6", "/d/5", "/d/4", "/d/2"}));
    // Ends the first run and stores the list, which the second application object then reads back.
    app.ExitInstance();
  }
  CWinApp app("Scrivane");
  app.SetRegistryKey("Tarrow International");
  EXPECT_EQ(app.GetProfileString("Recent File List", "File1"), "/d/3");
  app.LoadStdProfileSettings(5);
  EXPECT_EQ(app.recent_files().size(), 5u);
  EXPECT_EQ(app.recent_files()[4], "/d/2");
  EXPECT_TRUE(app.WriteProfileInt("Settings", "Zoom", 150));
  // The default of 100 differs from the stored 150, so a lost write would show.
  EXPECT_EQ(app.GetProfileInt("Settings", "Zoom", 100), 150u);
}

TEST(WinAppTest, PrintToCommandLineInstallsDeviceNames) {
  const std::vector<BYTE> block = EncodeDevNames("drv", "Laser", "LPT1:");
  // The three texts take 3, 5 and 5 bytes. The other 11 are the header of four 16-bit offsets, 8
  // bytes, and one closing zero for each text, which makes 24.
  ASSERT_EQ(block.size(), 3u + 5u + 5u + 11u);
  EXPECT_EQ(block[0], 8);   // driver offset
  EXPECT_EQ(block[2], 12);  // device offset: 8 + 3 + 1
  EXPECT_EQ(block[4], 18);  // output offset: 12 + 5 + 1
  CWinApp app("Scrivane");
  app.SetPrinterDevNames(block);
  PrinterDefaults printer;
  ASSERT_TRUE(app.GetPrinterDeviceDefaults(&printer));
  EXPECT_EQ(printer.device, "Laser");
  EXPECT_EQ(printer.driver, "drv");
  EXPECT_EQ(printer.port, "LPT1:");
  // A block whose offsets point outside it is refused.
  std::vector<BYTE> bad = block;
  // An output offset of 200 lies far beyond the 24 bytes of the block.
  bad[4] = 200;
  std::string d, v, p;
  EXPECT_FALSE(DecodeDevNames(bad, &d, &v, &p));
  // Three bytes are too few even for the 8-byte header.
  EXPECT_FALSE(DecodeDevNames({1, 2, 3}, &d, &v, &p));
}

}  // namespace
}  // namespace kro::ui
