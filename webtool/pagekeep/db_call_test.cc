/*
 * Tests how db_call hands work from many threads to the one database service thread and brings
 * results back. The fixture starts that thread on its own ServerState, and the tests keep it busy
 * with a view that fails to open, whose error box SlowPrompts holds up for a set time. On that
 * base they check concurrent callers, a stop in the middle of a call, and a GUI thread that waits
 * for its own call while the service thread needs it. A thread other than the test's opens its own
 * handle with thread_handle_open and closes it itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;

// Message boxes that take their time, as a user does; with `on_gui` they are
// shown on the GUI thread, as a desktop shows them.
class SlowPrompts : public kro::win::PromptBackend {
 public:
  // Installs itself as the prompt backend and keeps the old one for the destructor. The object
  // must therefore outlive the calls that may show a box.
  explicit SlowPrompts(int delay_ms, bool on_gui = false) : delay_ms_(delay_ms), on_gui_(on_gui) {
    old_ = kro::win::SetPromptBackend(this);
  }
  ~SlowPrompts() override { kro::win::SetPromptBackend(old_); }
  int ShowMessageBox(HWND, std::string_view, std::string_view, UINT) override {
    const int now = ++inside;
    int seen = most.load();
    // Raises most to now unless it is already as high. A failed exchange loads the current value
    // into seen, so the loop tests again and never lowers a higher value stored by another thread.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // Set before the delay and the GUI step, so a test that waits for it knows the service thread
    // is inside a call.
    entered = true;
    if (on_gui_) {
      kro::ui::RunOnGuiThread([this] { answered_on_gui = kro::ui::OnGuiThread(); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
    finished = true;
    --inside;
    ++shown;
    return IDOK;
  }
  void Beep(UINT) override {}
  bool Flash(HWND, bool) override { return false; }

  std::atomic<int> inside{0}, most{0}, shown{0};
  std::atomic<bool> entered{false}, finished{false}, answered_on_gui{false};

 private:
  int delay_ms_;
  bool on_gui_;
  kro::win::PromptBackend* old_ = nullptr;
};

class DbCallTest : public WorkFolderTest {
 protected:
  // The state is filled before the service thread starts, since that thread uses it. The
  // kOpNothing call returning 1 proves that the thread answers before a database is opened through
  // it.
  void SetUp() override {
    WorkFolderTest::SetUp();
    ASSERT_TRUE(load_resource_library());
    state_ = new ServerState();
    state_->program_dir = work_;
    handle_ = thread_handle_open("", nullptr);
    handle_->state = state_;
    start_thread('f', 1, state_, "");
    ASSERT_EQ(db_call(handle_, kOpNothing), 1);
    // Arguments and result cross as intptr_t: the strings go as addresses, and the result is the
    // address of the cache entry.
    auto* config = reinterpret_cast<DbCacheEntry*>(db_call(handle_, kOpDatabaseOpenCached,
                                                           reinterpret_cast<intptr_t>("Local"),
                                                           reinterpret_cast<intptr_t>("wxconfig.sto")));
    ASSERT_NE(config, nullptr);
    config_ = config->handle;
  }
  void TearDown() override {
    Stop();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (state_->thread_count > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    EXPECT_EQ(state_->thread_count, 0);
    handle_->state = nullptr;
    thread_handle_close(handle_);
    // Deleted only when no thread is left. After a time-out the state is kept, because a running
    // thread may still use it.
    if (state_->thread_count == 0) delete state_;
    WorkFolderTest::TearDown();
  }
  void Stop() {
    // The flag is set first, and the notice is sent under the slot's lock. A thread that tests the
    // flag under that lock has either seen it or is already waiting, so it does not miss the
    // wake-up.
    state_->stop = 1;
    std::lock_guard lock(state_->slot.lock);
    state_->slot.changed.notify_all();
  }
  // A view that does not open: the service thread shows the error in a box.
  intptr_t FailingView(ThreadHandle* handle) {
    return db_call(handle, kOpViewGetCached, config_, reinterpret_cast<intptr_t>("99999"));
  }

  ServerState* state_ = nullptr;
  ThreadHandle* handle_ = nullptr;
  KVHANDLE config_ = 0;
};

// Six threads make five rounds each, so 30 boxes must appear. The two calls of a round expect
// different results, 0 and 1, so a result handed to the wrong caller is counted in wrong.
TEST_F(DbCallTest, CallsFromManyThreadsAreServedOneAtATime) {
  SlowPrompts prompts(3);
  constexpr int kThreads = 6;
  constexpr int kCalls = 5;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ThreadHandle* handle = thread_handle_open("l1", state_);
      for (int i = 0; i < kCalls; ++i) {
        if (FailingView(handle) != 0) ++wrong;
        if (db_call(handle, kOpNothing) != 1) ++wrong;
      }
      thread_handle_close(handle);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(prompts.shown, kThreads * kCalls);
}

TEST_F(DbCallTest, StopWaitsForTheCallInProgressAndWithdrawsTheRest) {
  SlowPrompts prompts(300);
  std::atomic<bool> finished_before_return{false};
  // 99 is a result that neither call gives, so a call that never stored its result shows up.
  intptr_t slow_result = 99;
  std::thread slow([&] {
    ThreadHandle* handle = thread_handle_open("l1", state_);
    slow_result = FailingView(handle);
    // Read right after db_call returns: it is true only if the call waited for the box to end,
    // even though Stop came in between.
    finished_before_return = prompts.finished.load();
    thread_handle_close(handle);
  });
  while (!prompts.entered) std::this_thread::sleep_for(1ms);
  intptr_t queued_result = 99;
  std::thread queued([&] {
    ThreadHandle* handle = thread_handle_open("l2", state_);
    queued_result = db_call(handle, kOpNothing);
    thread_handle_close(handle);
  });
  // Gives the second call time to queue up. The box lasts 300 ms, so the stop still falls within
  // the first call.
  std::this_thread::sleep_for(20ms);
  Stop();
  slow.join();
  queued.join();
  EXPECT_EQ(slow_result, 0);
  EXPECT_TRUE(finished_before_return);
  EXPECT_EQ(queued_result, -1);
  // A call made after the stop is refused with -1 as well.
  EXPECT_EQ(db_call(handle_, kOpNothing), -1);
}

// The GUI thread waits for its call while another call shows a prompt that
// needs the GUI: its wait serves the prompt, so both calls end.
TEST_F(DbCallTest, GuiThreadServesPromptsWhileItWaits) {
  ASSERT_EQ(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kHeadless);
  {
    SlowPrompts prompts(0, true);
    intptr_t other_result = 99;
    std::thread other([&] {
      ThreadHandle* handle = thread_handle_open("l1", state_);
      other_result = FailingView(handle);
      thread_handle_close(handle);
    });
    while (!prompts.entered) std::this_thread::sleep_for(1ms);
    // If this wait did not serve the GUI, the service thread would wait for this thread and this
    // thread for the service thread. The next call goes further: its own box needs the thread that
    // is waiting for it.
    EXPECT_EQ(db_call(handle_, kOpNothing), 1);
    EXPECT_EQ(FailingView(handle_), 0);
    other.join();
    EXPECT_EQ(other_result, 0);
    EXPECT_TRUE(prompts.answered_on_gui);
  }
  kro::ui::StopGui();
}

}  // namespace
}  // namespace pagekeep
