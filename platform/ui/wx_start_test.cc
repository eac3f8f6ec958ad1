// The GUI thread and the prompt backend, run on both toolkits.
#include "platform/ui/wx_start.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <wx/dialog.h>
#include <wx/frame.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/testutil.h"
#include "platform/ui/wx_prompts.h"

namespace kro::ui {
namespace {

using testing::GuiTest;

TEST_P(GuiTest, CallsFromWorkersRunOnTheGuiThreadInOrder) {
  std::vector<int> order;
  std::atomic<int> off_thread{0};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(RunOnGuiThread([&, i] {
        if (!OnGuiThread()) ++off_thread;
        order.push_back(i);
      }));
    }
    QuitGuiLoop(7);
  });
  EXPECT_EQ(RunGuiLoop(), 7);
  worker.join();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(off_thread.load(), 0);
}

TEST_P(GuiTest, QuitEndsTheInnermostLoop) {
  std::vector<int> codes;
  PostToGuiThread([&] {
    PostToGuiThread([] { QuitGuiLoop(2); });
    codes.push_back(RunGuiLoop());
    QuitGuiLoop(1);
  });
  codes.push_back(RunGuiLoop());
  EXPECT_EQ(codes, (std::vector<int>{2, 1}));
}

TEST_P(GuiTest, WaitServingKeepsServingUntilDoneOrTimeout) {
  std::atomic<bool> worker_done{false};
  int served = 0;
  std::thread worker([&] {
    // This worker needs the GUI thread while the GUI thread waits for it.
    RunOnGuiThread([&] { ++served; });
    worker_done = true;
  });
  EXPECT_TRUE(WaitServingGui([&] { return worker_done.load(); }, 10000));
  worker.join();
  EXPECT_EQ(served, 1);
  EXPECT_FALSE(WaitServingGui([] { return false; }, 30));
}

TEST_P(GuiTest, CallsQueuedAtStopAreRefusedNotLost) {
  std::promise<bool> ran;
  std::atomic<bool> calling{false};
  std::thread worker([&] {
    calling = true;
    ran.set_value(RunOnGuiThread([] {}));
  });
  // Wait until the call is queued, then stop without serving it: the worker
  // must not hang. (The worker is past its flag; queueing is a few
  // instructions further, given time on a loaded machine.)
  while (!calling) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  StopGui();
  worker.join();
  // StopGui runs what is queued before it stops.
  EXPECT_TRUE(ran.get_future().get());
  EXPECT_FALSE(RunOnGuiThread([] {}));
  EXPECT_FALSE(PostToGuiThread([] {}));
}

TEST_P(GuiTest, TerminationSignalBecomesACloseRequestOnTheGuiThread) {
  bool on_gui = false;
  SetCloseRequestHandler([&] {
    on_gui = OnGuiThread();
    QuitGuiLoop(0);
  });
  PostToGuiThread([] { raise(SIGTERM); });
  EXPECT_EQ(RunGuiLoop(), 0);
  EXPECT_TRUE(on_gui);
}

TEST_P(GuiTest, IdleWorkRunsWhenTheLoopIsQuiet) {
  int idle = 0;
  SetIdleHandler([&] {
    if (++idle == 3) QuitGuiLoop(3);
    return idle < 3;  // asks for more until the third call
  });
  EXPECT_EQ(RunGuiLoop(), 3);
  EXPECT_EQ(idle, 3);
  SetIdleHandler(nullptr);
}

TEST_P(GuiTest, StaleWindowHandlesFindNothing) {
  wxFrame* frame = nullptr;
  if (Toolkit() == GuiToolkit::kWx) frame = new wxFrame(nullptr, wxID_ANY, "handles");
  const HWND handle = RegisterWindowHandle(frame);
  EXPECT_EQ(WxWindowFromHandle(handle), frame);
  if (frame != nullptr) {
    EXPECT_EQ(HandleOfWxWindow(frame), handle);
  }
  UnregisterWindowHandle(handle);
  EXPECT_EQ(WxWindowFromHandle(handle), nullptr);
  const HWND next = RegisterWindowHandle(frame);
  EXPECT_NE(next, handle);
  UnregisterWindowHandle(next);
  if (frame != nullptr) frame->Destroy();
}

// A box asked for by a worker is answered on the GUI thread, by script on
// both toolkits (on wx the real dialog shows and closes itself).
TEST_P(GuiTest, WorkerMessageBoxGetsItsAnswerThroughTheGuiThread) {
  InstallGuiPrompts();
  struct Case {
    UINT type;
    int scripted;
  };
  const Case cases[] = {
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDNO},
      {MB_ABORTRETRYIGNORE, IDIGNORE},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDOK},
      {MB_YESNO, IDYES},
      {MB_OK, IDOK},
  };
  for (const Case& c : cases) {
    win::prompt_script::Reset();
    win::prompt_script::Push(c.scripted);
    std::atomic<bool> done{false};
    int answer = 0;
    std::thread worker([&] {
      answer = MessageBoxA(nullptr, "Caf\xe9 ferm\xe9?", "Scrivane", c.type);
      done = true;
    });
    // Nothing answers while the GUI thread does not serve.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(done.load());
    EXPECT_TRUE(WaitServingGui([&] { return done.load(); }, 20000));
    worker.join();
    EXPECT_EQ(answer, c.scripted) << "type " << c.type;
    const auto shown = win::prompt_script::Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Caf\xe9 ferm\xe9?");
  }
  RemoveGuiPrompts();
}

TEST_P(GuiTest, UnscriptedBoxTakesTheDefaultOrTheUsersButton) {
  InstallGuiPrompts();
  if (Toolkit() == GuiToolkit::kHeadless) {
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Scrivane", MB_YESNOCANCEL | MB_DEFBUTTON2), IDNO);
  } else {
    // The user presses No on the real dialog.
    PostToGuiThread([] {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(window, wxDialog);
        if (dialog != nullptr && dialog->IsModal()) dialog->EndModal(wxID_NO);
      }
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Save?", "Scrivane", MB_YESNOCANCEL), IDNO);
    // Closed without a button: Cancel.
    PostToGuiThread([] {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = wxDynamicCast(window, wxDialog);
        if (dialog != nullptr && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
      }
    });
    EXPECT_EQ(MessageBoxA(nullptr, "Retry?", "Scrivane", MB_RETRYCANCEL), IDCANCEL);
  }
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 0x0F), 0);  // no such button set
  RemoveGuiPrompts();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GuiTest, ::testing::Values(GuiToolkit::kHeadless, GuiToolkit::kWx),
                         testing::ToolkitName);

}  // namespace
}  // namespace kro::ui
