// The desktop shell on both toolkits with the tool's real resource libraries:
// the main windows of the server and the job runner, their logs, tray icons,
// prompts from workers and the timed dialog.
#include "platform/win/desktop_shell.h"

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/window.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/desktop_shell_wx.h"
#include "platform/ui/testutil.h"
#include "platform/win/prompts.h"
#include "platform/win/resource_library.h"
#include "webtool/common/server_text.h"
#include "webtool/common/tray_icon.h"

namespace webtool {
namespace {

using kro::ui::GuiToolkit;
using kro::win::MainWindowHandlers;
using kro::win::MainWindowSpec;
using kro::win::MainWindowView;
using kro::win::Shell;
using kro::win::ShowCommand;

// The parameter picks the toolkit, so a test body runs once on the headless shell and once on the
// wx one, and asks Toolkit() where the two behave differently. Window makers are members because
// they need the libraries that SetUp loads.
class ShellTest : public kro::ui::testing::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before a shell is started.
    if (IsSkipped() || HasFatalFailure()) return;
    // Comparing the toolkit that really started with the requested one keeps a run from passing on
    // the wrong toolkit.
    ASSERT_EQ(kro::ui::StartDesktopShell(), Toolkit());
    // Needed by the prompts that have no scripted answer: UnattendedPromptsTakeTheSafeAnswer
    // relies on these defaults.
    kro::win::SetSafePromptDefaults();
    server_ = kro::win::LoadResourceLibrary("srvres");
    runner_ = kro::win::LoadResourceLibrary("runres");
    // A fatal failure here makes gtest skip the test body, so no window is built from a null
    // library. TearDown still runs.
    ASSERT_NE(server_, nullptr);
    ASSERT_NE(runner_, nullptr);
  }
  void TearDown() override {
    // The shell stops before the scripts are reset and the base is torn down, the reverse of
    // SetUp. The reset matters because a test may leave a key scripted as held.
    kro::ui::StopDesktopShell();
    kro::win::shell_script::Reset();
    GuiTest::TearDown();
  }

  // The server's main window as its entry makes it.
  HWND MakeServerWindow(MainWindowHandlers handlers = {}) {
    // The window starts hidden with its log hidden too, so a test that needs either must call
    // ShowMainWindow or ShowLog first.
    MainWindowSpec spec;
    spec.title = kro::win::ResourceText(server_, ServerText::kTitle);
    spec.x = 50;
    spec.y = 50;
    spec.width = 200;
    spec.height = 50;
    spec.topmost = true;
    spec.menu = kro::win::LoadResourceMenu(server_, kServerMenu);
    spec.icon = kro::win::LoadResourceIcon(server_, kServerIcon);
    spec.log_shown = false;
    return Shell().CreateMainWindow(spec, std::move(handlers));
  }

  // The job runner's window as it makes it.
  HWND MakeJobsWindow(MainWindowHandlers handlers = {}) {
    // Position, size, topmost and log_shown keep the defaults of MainWindowSpec, unlike in the
    // server's window.
    MainWindowSpec spec;
    spec.title = kro::win::ResourceText(runner_, 5000);
    spec.menu = kro::win::LoadResourceMenu(runner_, kJobsMenu);
    spec.icon = kro::win::LoadResourceIcon(runner_, kJobsIcon);
    return Shell().CreateMainWindow(spec, std::move(handlers));
  }

  // Waits, serving the GUI, until the window's last log line is visible.
  static bool LastLineVisible(HWND window) {
    // Polls a fresh Inspect until the condition holds or the time limit passes. Returning false
    // means the limit was reached.
    return kro::ui::WaitServingGui(
        [&] {
          const MainWindowView view = Shell().Inspect(window);
          // An empty log gives -1, which the first test below rejects, so a window without lines
          // is never reported as visible.
          const int last = static_cast<int>(view.log.size()) - 1;
          // The last line must lie between the top row and the bottom one. With 1000 lines last is
          // 999: a top of 980 and 20 rows reach it (999 < 1000), a top of 979 does not (999 <
          // 999). A row count of 0 is taken as 1, so a very low log can still pass when its top
          // line is the last one.
          return last >= 0 && view.log_top >= 0 && view.log_top <= last &&
                 last < view.log_top + std::max(view.log_rows, 1);
        },
        5000);
  }

  HINSTANCE server_ = nullptr;
  HINSTANCE runner_ = nullptr;
};

// Runs `work` on a worker while the GUI thread serves, as a program's main
// thread waits on its workers.
template <typename Work>
void OnWorker(Work work) {
  // The worker holds references to this flag and to `work`, so both must outlive it; the join
  // below ensures that.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  // Serving rather than just joining lets calls that need the GUI thread finish. This is EXPECT
  // and not ASSERT because an early return would destroy a joinable thread, which terminates the
  // program.
  EXPECT_TRUE(kro::ui::WaitServingGui([&] { return done.load(); }, 60000));
  worker.join();
}

// The result points into `view`, so the caller must keep the view in a named variable while using
// it. Null means the menu has no such item.
const kro::win::MenuItemView* ItemOf(const MainWindowView& view, UINT id) {
  for (const auto& item : view.menu) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

TEST_P(ShellTest, MenusShowTheirEnablesAndCheckMarks) {
  std::vector<UINT> chosen;
  MainWindowHandlers handlers;
  // Both windows get a copy of this handler and append to the same vector, so the final check also
  // covers the order of choices across windows.
  handlers.command = [&](UINT id) { chosen.push_back(id); };
  const HWND server = MakeServerWindow(handlers);
  const HWND jobs = MakeJobsWindow(handlers);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(jobs, nullptr);
  EXPECT_EQ(Shell().Inspect(server).title, "Meridia Pagekeep");

  // As the resources have them: the items the windows enable start disabled.
  struct Case {
    HWND window;
    UINT id;
    bool enabled;
    bool checked;
  };
  for (const Case& c :
       {Case{server, 40004, false, false}, Case{server, 40005, true, false}, Case{server, 40006, true, false},
        Case{jobs, 40001, false, false}, Case{jobs, 40002, false, true}}) {
    // A view is a snapshot, so it is taken again for each case instead of being reused after a
    // change.
    const MainWindowView view = Shell().Inspect(c.window);
    const auto* item = ItemOf(view, c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->enabled, c.enabled) << c.id;
    EXPECT_EQ(item->checked, c.checked) << c.id;
  }
  // A disabled item cannot be chosen.
  Shell().ChooseMenuItem(server, 40004);
  EXPECT_TRUE(chosen.empty());

  EXPECT_TRUE(Shell().EnableMenuItem(server, 40004, true));
  EXPECT_TRUE(Shell().CheckMenuItem(server, 40006, true));
  EXPECT_TRUE(Shell().EnableMenuItem(jobs, 40001, true));
  // Item 40002 starts disabled and checked. Enabling it and clearing its mark are separate calls,
  // and the second table checks that neither undoes the other.
  EXPECT_TRUE(Shell().EnableMenuItem(jobs, 40002, true));
  EXPECT_TRUE(Shell().CheckMenuItem(jobs, 40002, false));
  EXPECT_FALSE(Shell().EnableMenuItem(jobs, 40004, true));  // not in that menu
  for (const Case& c : {Case{server, 40004, true, false}, Case{server, 40006, true, true},
                        Case{jobs, 40001, true, false}, Case{jobs, 40002, true, false}}) {
    const MainWindowView view = Shell().Inspect(c.window);
    const auto* item = ItemOf(view, c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->enabled, c.enabled) << c.id;
    EXPECT_EQ(item->checked, c.checked) << c.id;
  }
  Shell().ChooseMenuItem(server, 40004);
  Shell().ChooseMenuItem(jobs, 40001);
  // The earlier choice of 40004, made while it was disabled, must not turn up late: only the two
  // choices made after enabling are listed.
  EXPECT_EQ(chosen, (std::vector<UINT>{40004, 40001}));
}

TEST_P(ShellTest, LogLinesFromFourThreadsAllAppearInOrderAndTheLastIsVisible) {
  const HWND window = MakeJobsWindow();
  Shell().ShowMainWindow(window, ShowCommand::kShow);
  Shell().ShowLog(window, true);
  constexpr int kThreads = 4;
  constexpr int kLines = 250;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs. The
    // rest is captured by reference and outlives the joined workers.
    workers.emplace_back([&, t] {
      for (int n = 0; n < kLines; ++n)
        Shell().AddLogLine(window, std::to_string(t) + " " + std::to_string(n));
      // Counted only after the thread's last AddLogLine has returned, so once the count reaches
      // kThreads all 1000 lines have been handed over.
      ++finished;
    });
  }
  // The GUI thread serves while it waits, as a program's main thread does.
  ASSERT_TRUE(kro::ui::WaitServingGui([&] { return finished.load() == kThreads; }, 60000));
  for (auto& worker : workers) worker.join();

  const MainWindowView view = Shell().Inspect(window);
  EXPECT_TRUE(view.log_shown);
  ASSERT_EQ(view.log.size(), static_cast<size_t>(kThreads * kLines));
  // Holds the next number expected from each thread. Lines of different threads may interleave
  // freely: "0 0", "2 0", "0 1" passes, while "0 1" ahead of "0 0" fails.
  int next[kThreads] = {};
  for (const std::string& line : view.log) {
    // Reading a single digit works only while kThreads is at most 10.
    const int t = line[0] - '0';
    // Fatal because `t` indexes `next` below. An empty line gives a negative value and is stopped
    // here too.
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(line, std::to_string(t) + " " + std::to_string(next[t])) << "out of order";
    ++next[t];
  }
  EXPECT_TRUE(LastLineVisible(window));
}

TEST_P(ShellTest, LogLinesAreShownAsTheirTextAndCutAtTheLimit) {
  const HWND window = MakeJobsWindow();
  Shell().ShowMainWindow(window, ShowCommand::kShow);
  // Texts from crawled pages: markup and mnemonics stay text, Windows-1252
  // letters survive, an over-long line is cut.
  const std::vector<std::string> lines = {"<b>bold</b> &amp; &File", "caf\xe9 \x93quoted\x94 \x80 5",
                                          std::string(40000, 'x')};
  for (const std::string& line : lines) Shell().AddLogLine(window, line);
  const MainWindowView view = Shell().Inspect(window);
  ASSERT_EQ(view.log.size(), 3u);
  EXPECT_EQ(view.log[0], lines[0]);
  EXPECT_EQ(view.log[1], lines[1]);
  // The cut keeps the start of the line and adds no mark such as an ellipsis. The 40000 characters
  // must stay above kLogLineLimit for this to test anything.
  EXPECT_EQ(view.log[2], std::string(kro::win::kLogLineLimit, 'x'));
  EXPECT_TRUE(LastLineVisible(window));
}

TEST_P(ShellTest, ShowHideAndToggle) {
  const HWND window = MakeServerWindow();
  EXPECT_FALSE(Shell().Inspect(window).shown);  // made hidden
  struct Step {
    ShowCommand command;
    bool shown;
  };
  // Each step starts from the state the previous one left. Show on a shown window and hide on a
  // hidden one are included to check that they change nothing, unlike toggle.
  for (const Step& step :
       {Step{ShowCommand::kToggle, true}, Step{ShowCommand::kShow, true}, Step{ShowCommand::kToggle, false},
        Step{ShowCommand::kHide, false}, Step{ShowCommand::kShow, true}, Step{ShowCommand::kHide, false}}) {
    Shell().ShowMainWindow(window, step.command);
    EXPECT_EQ(Shell().Inspect(window).shown, step.shown);
  }
  // The window is hidden after the last step, so log_shown is checked here as the log's own state,
  // apart from whether the window can be seen.
  Shell().ShowLog(window, true);
  EXPECT_TRUE(Shell().Inspect(window).log_shown);
  Shell().ShowLog(window, false);
  EXPECT_FALSE(Shell().Inspect(window).log_shown);
}

TEST_P(ShellTest, CloseRequestReachesTheProgramAndTheWindowStaysUntilDestroyed) {
  int close_requests = 0;
  int destroyed = 0;
  MainWindowHandlers handlers;
  handlers.close_request = [&] { ++close_requests; };
  handlers.destroyed = [&] { ++destroyed; };
  const HWND window = MakeServerWindow(handlers);
  Shell().ShowMainWindow(window, ShowCommand::kShow);
  Shell().RequestClose(window);
  Shell().RequestClose(window);
  // A close request only calls the handler. Two requests give two calls, since the first neither
  // closes the window nor blocks the second.
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(Shell().Inspect(window).exists);
  EXPECT_TRUE(Shell().Inspect(window).shown);

  tray_icon_set(window, 1, kro::win::LoadResourceIcon(server_, kServerIcon), "tip");
  Shell().DestroyMainWindow(window);
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(Shell().Inspect(window).exists);
  EXPECT_TRUE(Shell().TrayIcons().empty());  // the window's tray icon goes with it
  // Calls on a window that is gone find nothing.
  Shell().AddLogLine(window, "late");
  Shell().RequestClose(window);
  EXPECT_FALSE(Shell().EnableMenuItem(window, 40004, true));
  // Still 2: the request sent after destruction did not reach the handler.
  EXPECT_EQ(close_requests, 2);
}

TEST_P(ShellTest, TrayIconIsRecordedAndAClickTogglesTheWindow) {
  const HWND window = MakeServerWindow();
  const std::string title = Shell().Inspect(window).title;
  const std::string long_tip = title + " " + std::string(100, 't');
  tray_icon_set(window, 1, kro::win::LoadResourceIcon(server_, kServerIcon), long_tip.c_str());
  const auto trays = Shell().TrayIcons();
  ASSERT_EQ(trays.size(), 1u);
  EXPECT_EQ(trays[0].id, 1u);
  EXPECT_EQ(trays[0].icon, static_cast<UINT>(kServerIcon));
  // The tip is cut to 63 characters. With the title "Meridia Pagekeep" (16) and the space, 46 of
  // the 100 letters remain.
  EXPECT_EQ(trays[0].tip, long_tip.substr(0, 63));

  const MainWindowView view = Shell().Inspect(window);
  if (Toolkit() == GuiToolkit::kWx) {
    // A virtual display has no tray: the window is shown and its log says why.
    EXPECT_FALSE(trays[0].on_desktop);
    EXPECT_TRUE(view.shown);
    // Exactly one line, because nothing else has written to this new window's log.
    ASSERT_EQ(view.log.size(), 1u);
    EXPECT_NE(view.log[0].find("no system tray"), std::string::npos) << view.log[0];
  } else {
    EXPECT_FALSE(trays[0].on_desktop);  // recorded only
    EXPECT_FALSE(view.shown);
  }
  // The starting state differs by toolkit, shown on wx and hidden on headless, so the clicks are
  // checked relative to it. No tray handler is set, which leaves the click to the shell's own
  // toggle.
  const bool before = view.shown;
  Shell().ClickTrayIcon(window, 1, kro::win::kTrayLeftButtonDown);
  EXPECT_EQ(Shell().Inspect(window).shown, !before);
  Shell().ClickTrayIcon(window, 1, 0x0202);  // a button release does nothing
  EXPECT_EQ(Shell().Inspect(window).shown, !before);
  Shell().ClickTrayIcon(window, 1, kro::win::kTrayLeftButtonDown);
  EXPECT_EQ(Shell().Inspect(window).shown, before);

  tray_icon_remove(window, 1);
  EXPECT_TRUE(Shell().TrayIcons().empty());
}

TEST_P(ShellTest, ProgramTrayHandlerGetsTheCallback) {
  std::vector<std::pair<UINT, UINT>> reports;
  MainWindowHandlers handlers;
  handlers.tray = [&](UINT id, UINT message) { reports.emplace_back(id, message); };
  const HWND window = MakeJobsWindow(handlers);
  // A null icon and a null tip are accepted; the tip is then recorded as an empty string.
  tray_icon_set(window, 3, nullptr, nullptr);
  Shell().ClickTrayIcon(window, 3, kro::win::kTrayLeftButtonDown);
  EXPECT_EQ(reports, (std::vector<std::pair<UINT, UINT>>{{3, kro::win::kTrayLeftButtonDown}}));
  ASSERT_EQ(Shell().TrayIcons().size(), 1u);
  EXPECT_EQ(Shell().TrayIcons()[0].tip, "");
}

TEST_P(ShellTest, WorkerPromptShowsOnTheGuiThreadWhileTheMainThreadWaitsForIt) {
  const HWND window = MakeServerWindow();
  // The test ends the box with Yes; without that the safe answer would be No.
  kro::win::prompt_script::Push(IDYES);
  // Starts at 0, which is not IDYES, so a prompt that never returned cannot pass the check. It is
  // stored before `done` is set.
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answer = MessageBoxA(window, "Delete the <b>selected</b> pages?", "Meridia Pagekeep",
                         MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
    done = true;
  });
  // The main thread waits on the worker that is inside the prompt.
  EXPECT_TRUE(kro::ui::WaitServingGui([&] { return done.load(); }, 60000));
  worker.join();
  EXPECT_EQ(answer.load(), IDYES);
  const auto shown = kro::win::prompt_script::Shown();
  // Fatal because back() on an empty list is undefined.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "Delete the <b>selected</b> pages?");
  EXPECT_EQ(shown.back().owner, window);
}

TEST_P(ShellTest, UnattendedPromptsTakeTheSafeAnswer) {
  if (Toolkit() == GuiToolkit::kWx) GTEST_SKIP() << "a desktop box waits for its user";
  struct Case {
    UINT type;
    int answer;
  };
  // The safe answer does not follow the default button: MB_DEFBUTTON3 would point to Ignore, yet
  // Abort is expected. MB_OK offers only OK, so that is its answer.
  for (const Case& c : {Case{MB_YESNO | MB_ICONQUESTION, IDNO}, Case{MB_YESNO | MB_DEFBUTTON1, IDNO},
                        Case{MB_YESNOCANCEL, IDCANCEL}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_OK, IDOK},
                        Case{MB_RETRYCANCEL, IDCANCEL}, Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDABORT}}) {
    // A plain int is enough, as OnWorker joins the thread before the value is read.
    int answer = 0;
    OnWorker([&] { answer = MessageBoxA(nullptr, "Delete everything?", "Meridia Pagekeep", c.type); });
    EXPECT_EQ(answer, c.answer) << c.type;
  }
  // A scripted answer still comes first.
  kro::win::prompt_script::Push(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Delete everything?", "Meridia Pagekeep", MB_YESNO), IDYES);
}

TEST_P(ShellTest, TimedDialogEndsByItself) {
  const HWND window = MakeJobsWindow();
  // From the GUI thread and from a worker.
  Shell().ShowTimedDialog(window, "<a href=x>Title</a> & more", 200);
  // Nothing here dismisses the dialog, so a call that never returned would run into OnWorker's
  // time limit. This one also has no owner window.
  OnWorker([] { Shell().ShowTimedDialog(nullptr, "The job was cancelled.", 200); });
}

TEST_P(ShellTest, KeysAreNotHeldUnlessTheScriptSaysSo) {
  EXPECT_FALSE(Shell().KeyHeld(kro::win::kVirtualKeyControl));
  EXPECT_FALSE(Shell().KeyHeld(kro::win::kVirtualKeyAlt));
  if (Toolkit() == GuiToolkit::kWx) return;  // the desktop's own keyboard answers there
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyControl, true);
  bool held = false;
  // The key is scripted on the main thread and read on a worker, so the scripted state must not be
  // per thread.
  OnWorker([&] { held = Shell().KeyHeld(kro::win::kVirtualKeyControl); });
  EXPECT_TRUE(held);
  EXPECT_FALSE(Shell().KeyHeld(kro::win::kVirtualKeyAlt));
}

// A picture of the server's window with its log, for the eye.
TEST_P(ShellTest, ScreenshotOfTheServerWindow) {
  if (Toolkit() != GuiToolkit::kWx) GTEST_SKIP() << "no desktop";
  const HWND window = MakeServerWindow();
  wxWindow* frame = kro::ui::WxWindowFromHandle(window);
  ASSERT_NE(frame, nullptr);
  // The window is made only 200 by 50, too small for the log lines below to be readable in the
  // picture.
  frame->SetSize(60, 60, 640, 320);
  Shell().EnableMenuItem(window, 40004, true);
  Shell().ShowMainWindow(window, ShowCommand::kShow);
  Shell().ShowLog(window, true);
  const char* lines[] = {"Database API initialised successfully",
                         "Listening on 127.0.0.1:8089",
                         "d1: GET http://[wx]/Local:/Replicas.Web/wxwebrs.sto:/?OpenDatabase",
                         "h1: scheduler started",
                         "b1: proxy GET http://example.org/index.html",
                         "b1: 200 OK, 5120 bytes",
                         "l3: view \"by Category\" page 1",
                         "Pagekeep is running."};
  for (const char* line : lines) Shell().AddLogLine(window, line);
  ASSERT_TRUE(LastLineVisible(window));
  // The condition is never true, so the wait lasts its full time while events are served, and its
  // false result is expected.
  kro::ui::WaitServingGui([] { return false; }, 500);  // let the desktop draw
  // Screen coordinates are needed because the picture is copied from the screen, not from the
  // window. Whatever covers the window would be in it too.
  const wxRect rect = frame->GetScreenRect();
  wxBitmap bitmap(rect.width, rect.height);
  {
    // The inner scope destroys the memory DC before the bitmap is converted, since a bitmap should
    // not be used elsewhere while selected into a DC.
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
  }
  // Registered only if missing, because another test in the same process may have added it.
  // wxImage takes ownership of the handler.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  // Checks only that the file was written; what the picture shows is left to a person.
  EXPECT_TRUE(bitmap.ConvertToImage().SaveFile(KRO_TEST_OUTPUT "/pagekeep_window.png", wxBITMAP_TYPE_PNG));
}

// Both toolkits run the whole suite. UnattendedPromptsTakeTheSafeAnswer skips itself on wx and
// ScreenshotOfTheServerWindow on headless.
INSTANTIATE_TEST_SUITE_P(Toolkits, ShellTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         kro::ui::testing::ToolkitName);

}  // namespace
}  // namespace webtool
