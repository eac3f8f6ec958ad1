// A fixture for tests of the running program on a private display: the
// program starts with its own settings folder and no EasyStart, with one new
// document; commands come in as the menu sends them, and screenshots of the
// display go beside the test's output. Skips when there is no display.
#ifndef WORDPROC_APP_TESTING_PROGRAM_WINDOW_H_
#define WORDPROC_APP_TESTING_PROGRAM_WINDOW_H_

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/testutil.h"
#include "wordproc/app/shell.h"

namespace kro::testing {
// The folder the test program writes what it keeps to (KRO_TEST_OUTPUT of
// its own folder): kro_tests defines it in every test program.
const char* OutputFolder();
}  // namespace kro::testing

namespace scrivane::testing {

class ProgramWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Serves the toolkit until what is pending has run.
  void Settle();
  CMainFrame* Main() const;
  // The first document and its first view.
  CScrivaneDoc* Doc() const;
  CScrivaneView* View() const;
  // A menu command as the menu bar sends it (WM_COMMAND to the main frame).
  void Menu(unsigned id);
  // Writes the display, as the X server holds it, to name.png beside the
  // test's output; false when it cannot.
  bool Screenshot(const std::string& name);
  std::string ScreenshotPath(const std::string& name) const;

  kro::win::testing::ScopedRegistryDir registry;
  // Ends the process with a clear message when a test outlives its deadline
  // (a modal box or dialog left waiting for a user, a wait that never ends),
  // so a stuck test fails at once instead of holding the run.
  class Watchdog {
   public:
    Watchdog(std::string test, int seconds);
    ~Watchdog();

   private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
  };
  std::unique_ptr<Watchdog> watchdog;
  std::unique_ptr<CScrivaneApp> app;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_PROGRAM_WINDOW_H_
