/*
 * Runs the whole application inside the test process, drives it with window messages and grabs the
 * display, while a second thread stands by to abort a test that overruns. SetUp arms that watchdog
 * before it starts the toolkit and TearDown drops it after the toolkit has stopped, so a hang
 * while the program starts or closes also counts against the deadline.
 */
#include "wordproc/app/testing/program_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/start_settings.h"

namespace scrivane::testing {

using namespace kro::ui;

// A stuck grab ends after 60 s, or 65 s if it has to be killed, well inside the 240 s of the test,
// so it is reported as a failed screenshot before the watchdog aborts.
constexpr int kScreenshotSeconds = 60;
constexpr int kTestSeconds = 240;

// The thread uses the mutex, the condition variable and done_ as soon as it starts. That works
// because thread_ is the last member declared, so the others are built before it.
ProgramWindowTest::Watchdog::Watchdog(std::string test, int seconds)
    : thread_([this, test = std::move(test), seconds] {
        std::unique_lock lock(mutex_);
        // The predicate also covers a notification sent before the wait began and wake-ups without
        // a cause: only done_ ends the wait early.
        if (done_cv_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) return;
        std::fprintf(stderr,
                     "%s: still running after %d s; a modal dialog or message box may be waiting for "
                     "input, or a wait has no end. Aborting.\n",
                     test.c_str(), seconds);
        std::fflush(stderr);
        std::abort();
      }) {}

ProgramWindowTest::Watchdog::~Watchdog() {
  {
    // The lock must be released before the join, because the thread needs the mutex again to leave
    // its wait.
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  thread_.join();
}

void ProgramWindowTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  watchdog = std::make_unique<Watchdog>(
      info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "program window test",
      kTestSeconds);
  kro::win::prompt_script::Reset();
  // A skip returns from here, but TearDown still runs, with app null.
  if (StartGui(GuiChoice::kWx) != GuiToolkit::kWx) GTEST_SKIP() << "no display";
  FirstViewDone() = false;
  app = std::make_unique<CScrivaneApp>();
  WriteShowEasyStart(0);
  ASSERT_TRUE(app->InitInstance());
  SplashHide();  // the start's splash would take the first press
}

void ProgramWindowTest::TearDown() {
  if (app) {
    ::scrivane::testing::DropChanges(app.get());
    // The cast gives null when start-up failed before there was a main frame; the rest of the
    // closing still runs.
    if (auto* f = dynamic_cast<CMainFrame*>(app->m_pMainWnd)) f->OnClose();
    app->ExitInstance();
    app.reset();
    Settle();  // the closed windows go from the display
  }
  StopGui();
  kro::win::prompt_script::Reset();
  watchdog.reset();
}

// The wait's condition is never true, so it serves the toolkit for its full limit. Each Menu call
// pays that time too.
void ProgramWindowTest::Settle() {
  for (int i = 0; i < 20; ++i) ServeGuiOnce();
  WaitServingGui([] { return false; }, 200);
}

CMainFrame* ProgramWindowTest::Main() const { return dynamic_cast<CMainFrame*>(app->m_pMainWnd); }

CScrivaneDoc* ProgramWindowTest::Doc() const {
  if (app->doc_templates().empty() || app->doc_templates().front()->documents().empty()) return nullptr;
  return dynamic_cast<CScrivaneDoc*>(app->doc_templates().front()->documents().front());
}

// Needs an open document that has a view, as Doc may answer null.
CScrivaneView* ProgramWindowTest::View() const {
  return dynamic_cast<CScrivaneView*>(Doc()->views().front());
}

void ProgramWindowTest::Menu(unsigned id) {
  Main()->SendMessage(WM_COMMAND, id, 0);
  Settle();
}

std::string ProgramWindowTest::ScreenshotPath(const std::string& name) const {
  return std::string(kro::testing::OutputFolder()) + "/" + name + ".png";
}

bool ProgramWindowTest::Screenshot(const std::string& name) {
  const std::string path = ScreenshotPath(name);
  // Written aside and renamed into place, so a reader never sees half a file
  // (also when copies of the test run side by side); the grab has a deadline,
  // so a stuck X server fails the test instead of hanging it.
  const std::string part = path + "." + std::to_string(getpid()) + ".part";
  // The png: prefix names the format, which the .part ending would hide from import.
  const std::string command = "timeout -k 5 " + std::to_string(kScreenshotSeconds) +
                              " import -window root 'png:" + part + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  if (status == 0 && std::rename(part.c_str(), path.c_str()) == 0) return true;
  std::remove(part.c_str());
  std::fprintf(stderr, "no screenshot %s (%s)\n", path.c_str(),
               WIFEXITED(status) && WEXITSTATUS(status) == 124 ? "timed out" : "import failed");
  return false;
}

}  // namespace scrivane::testing
