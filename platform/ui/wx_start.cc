// The GUI thread, its queue of marshalled calls and its loops, over wx or headless.
#include "platform/ui/wx_start.h"

#include <glib.h>
#include <signal.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kro::ui {
namespace {

// Environment variable that keeps GuiChoice::kAuto headless.
constexpr const char* kHeadlessVariable = "KRO_UI_HEADLESS";
// How often a headless loop or a wait looks at its condition and at signals
// when nothing wakes it (milliseconds).
constexpr int kPollMs = 10;
// First window handle value and the step between handles: small values and
// odd ones are never handles.
constexpr uintptr_t kFirstHandle = 0x10000;
constexpr uintptr_t kHandleStep = 4;

// The application object wx needs; the layer has no wxApp main, so the object
// only keeps wx from parsing the command line or ending on the last frame.
bool RunIdleHandler();

class LayerApp final : public wxApp {
 public:
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    Bind(wxEVT_IDLE, [](wxIdleEvent& event) {
      event.Skip();
      if (RunIdleHandler()) event.RequestMore();
    });
    return true;
  }
};

// A call waiting for the GUI thread; `waiter` is set when a thread waits for it.
struct Waiter {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool ran = false;
};

struct QueuedCall {
  std::function<void()> call;
  std::shared_ptr<Waiter> waiter;
};

// One running loop: headless loops test `quit`, wx loops also hold the wx loop.
struct LoopFrame {
  bool quit = false;
  int code = 0;
  wxGUIEventLoop* wx_loop = nullptr;
};

// A modal run that a close request must end first.
struct ModalEntry {
  const void* key;  // the ModalRun or the wx dialog
  std::function<void()> cancel;
  bool cancelled = false;
};

struct GuiState {
  std::mutex mutex;
  std::condition_variable wake;  // a call was queued (headless loops and waits)
  std::deque<QueuedCall> queue;
  std::atomic<GuiToolkit> toolkit{GuiToolkit::kNone};
  std::thread::id gui_thread;
  // GUI thread only:
  std::vector<LoopFrame*> loops;
  std::function<void()> close_handler;
  std::vector<ModalEntry> modals;  // innermost last
  bool close_pending = false;      // a close request waits for the modal runs
  std::function<bool()> idle_handler;
  std::unordered_map<uintptr_t, wxWindow*> windows;
  std::unordered_map<const wxWindow*, uintptr_t> handles;
  uintptr_t next_handle = kFirstHandle;
};

GuiState& State() {
  static GuiState* state = new GuiState;  // lives for the process: worker threads may post late
  return *state;
}

// Set by the headless signal handler; the GUI thread turns it into a close request.
std::atomic<bool> g_close_signal{false};
struct sigaction g_old_int;
struct sigaction g_old_term;

void FinishWaiter(const std::shared_ptr<Waiter>& waiter, bool ran) {
  if (!waiter) return;
  std::lock_guard lock(waiter->mutex);
  waiter->done = true;
  waiter->ran = ran;
  waiter->done_cv.notify_all();
}

// Runs every queued call, including those queued while it runs.
void DrainQueue() {
  GuiState& s = State();
  for (;;) {
    QueuedCall next;
    {
      std::lock_guard lock(s.mutex);
      if (s.queue.empty()) return;
      next = std::move(s.queue.front());
      s.queue.pop_front();
    }
    next.call();
    FinishWaiter(next.waiter, true);
  }
}

bool RunIdleHandler() {
  GuiState& s = State();
  if (!s.idle_handler) return false;
  std::function<bool()> handler = s.idle_handler;  // it may replace itself
  return handler();
}

void HandleCloseRequest() {
  GuiState& s = State();
  if (!s.modals.empty()) {
    // The windows under a modal run stay until it has ended.
    s.close_pending = true;
    ModalEntry& top = s.modals.back();
    if (top.cancelled) return;
    top.cancelled = true;
    std::function<void()> cancel = top.cancel;  // may end the run at once
    cancel();
    return;
  }
  if (s.close_handler) {
    // A copy: the handler may replace itself.
    std::function<void()> handler = s.close_handler;
    handler();
  } else {
    QuitGuiLoop(0);
  }
}

void BeginModal(const void* key, std::function<void()> cancel) {
  State().modals.push_back({key, std::move(cancel)});
}

void EndModal(const void* key) {
  GuiState& s = State();
  for (auto it = s.modals.end(); it != s.modals.begin();) {
    --it;
    if (it->key != key) continue;
    s.modals.erase(it);
    break;
  }
  // A waiting close request goes on from the loop the run returns to: the
  // next modal run out, or the main window.
  if (s.close_pending) {
    s.close_pending = false;
    PostToGuiThread(&HandleCloseRequest);
  }
}

// Every wx dialog shown modal, native ones too. A close ends one as its close
// box does (a dialog of the layer takes that as Cancel); one that stays open
// is ended as Cancel.
class ModalDialogWatch final : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    BeginModal(dialog, [dialog] {
      dialog->Close();
      if (dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
    });
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override { EndModal(dialog); }
};

ModalDialogWatch* g_modal_watch = nullptr;

void TakeHeadlessSignal() {
  if (g_close_signal.exchange(false)) HandleCloseRequest();
}

extern "C" void HeadlessSignal(int) { g_close_signal.store(true); }

void WxSignal(int) { HandleCloseRequest(); }

void InstallSignalHandlers(GuiToolkit toolkit) {
  if (toolkit == GuiToolkit::kWx) {
    if (g_modal_watch == nullptr) {
      g_modal_watch = new ModalDialogWatch;
      g_modal_watch->Register();
    }
    wxTheApp->SetSignalHandler(SIGINT, &WxSignal);
    wxTheApp->SetSignalHandler(SIGTERM, &WxSignal);
    return;
  }
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &HeadlessSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_old_int);
  sigaction(SIGTERM, &action, &g_old_term);
}

void RemoveSignalHandlers(GuiToolkit toolkit) {
  if (toolkit == GuiToolkit::kWx) {
    if (g_modal_watch != nullptr) {
      g_modal_watch->Unregister();
      delete g_modal_watch;
      g_modal_watch = nullptr;
    }
    // wx restores the defaults when its application object goes.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return;
  }
  sigaction(SIGINT, &g_old_int, nullptr);
  sigaction(SIGTERM, &g_old_term, nullptr);
}

bool DisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display != nullptr && *display != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool HeadlessAsked() {
  const char* value = std::getenv(kHeadlessVariable);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// A failed toolkit check is reported on stderr; wx's own handler would stop
// the program on a modal dialog.
void ReportWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg) {
  std::fprintf(stderr, "[ui] toolkit check failed at %s:%d in %s: %s %s\n", file.utf8_str().data(), line,
               func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
}

bool StartWx(int* argc, char** argv) {
  wxSetAssertHandler(&ReportWxAssert);
  int no_argc = 0;
  char* no_argv[] = {nullptr};
  if (argc == nullptr || argv == nullptr) {
    argc = &no_argc;
    argv = no_argv;
  }
  wxApp::SetInstance(new LayerApp);
  if (!wxEntryStart(*argc, argv)) return false;  // cleans itself up
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return false;
  }
  wxInitAllImageHandlers();
  // Toolkit log messages go to stderr, never to a box of their own.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  return true;
}

// One pass of the toolkit's events without blocking.
void DispatchWxPending() {
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

gboolean TickSource(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

GuiToolkit StartGui(GuiChoice choice, int* argc, char** argv) {
  GuiState& s = State();
  const GuiToolkit running = s.toolkit.load();
  if (running != GuiToolkit::kNone) return running;
  GuiToolkit toolkit = GuiToolkit::kHeadless;
  if (choice == GuiChoice::kWx || (choice == GuiChoice::kAuto && DisplayNamed() && !HeadlessAsked())) {
    if (StartWx(argc, argv)) {
      toolkit = GuiToolkit::kWx;
    } else if (choice == GuiChoice::kWx) {
      return GuiToolkit::kNone;
    }
  }
  {
    std::lock_guard lock(s.mutex);
    s.gui_thread = std::this_thread::get_id();
    s.toolkit.store(toolkit);
  }
  g_close_signal.store(false);
  InstallSignalHandlers(toolkit);
  return toolkit;
}

void StopGui() {
  GuiState& s = State();
  const GuiToolkit toolkit = s.toolkit.load();
  if (toolkit == GuiToolkit::kNone || !OnGuiThread()) return;
  DrainQueue();
  if (toolkit == GuiToolkit::kWx) {
    // Destroy() only schedules a top-level window's deletion; idle processing does it.
    const wxWindowList windows = wxTopLevelWindows;
    for (wxWindow* window : windows) window->Destroy();
    DispatchWxPending();
    wxTheApp->ProcessIdle();
  }
  RemoveSignalHandlers(toolkit);
  std::deque<QueuedCall> left;
  {
    std::lock_guard lock(s.mutex);
    s.toolkit.store(GuiToolkit::kNone);
    s.gui_thread = std::thread::id();
    left.swap(s.queue);
  }
  for (QueuedCall& call : left) FinishWaiter(call.waiter, false);
  s.loops.clear();
  s.windows.clear();
  s.handles.clear();
  s.close_handler = nullptr;
  s.idle_handler = nullptr;
  s.modals.clear();
  s.close_pending = false;
  if (toolkit == GuiToolkit::kWx) wxEntryCleanup();
}

GuiToolkit CurrentToolkit() { return State().toolkit.load(); }

bool OnGuiThread() {
  GuiState& s = State();
  std::lock_guard lock(s.mutex);
  return s.toolkit.load() != GuiToolkit::kNone && s.gui_thread == std::this_thread::get_id();
}

namespace {

bool Enqueue(QueuedCall call) {
  GuiState& s = State();
  std::lock_guard lock(s.mutex);
  const GuiToolkit toolkit = s.toolkit.load();
  if (toolkit == GuiToolkit::kNone) return false;
  s.queue.push_back(std::move(call));
  s.wake.notify_all();
  // Under the lock, so StopGui cannot clean wx up between the test and the call.
  if (toolkit == GuiToolkit::kWx) wxTheApp->CallAfter(&DrainQueue);
  return true;
}

}  // namespace

bool RunOnGuiThread(std::function<void()> call) {
  if (OnGuiThread()) {
    call();
    return true;
  }
  auto waiter = std::make_shared<Waiter>();
  if (!Enqueue({std::move(call), waiter})) return false;
  std::unique_lock lock(waiter->mutex);
  waiter->done_cv.wait(lock, [&] { return waiter->done; });
  return waiter->ran;
}

bool PostToGuiThread(std::function<void()> call) { return Enqueue({std::move(call), nullptr}); }

void ServeGuiOnce() {
  if (!OnGuiThread()) return;
  TakeHeadlessSignal();
  DrainQueue();
  if (CurrentToolkit() == GuiToolkit::kWx) DispatchWxPending();
}

int RunGuiLoop() {
  GuiState& s = State();
  if (!OnGuiThread()) return -1;
  LoopFrame frame;
  s.loops.push_back(&frame);
  if (CurrentToolkit() == GuiToolkit::kWx) {
    wxGUIEventLoop loop;
    frame.wx_loop = &loop;
    DrainQueue();
    if (!frame.quit) frame.code = loop.Run();
    frame.wx_loop = nullptr;
  } else {
    bool idle_done = false;
    while (!frame.quit) {
      TakeHeadlessSignal();
      {
        std::lock_guard lock(s.mutex);
        if (!s.queue.empty()) idle_done = false;
      }
      DrainQueue();
      if (frame.quit) break;
      if (!idle_done) idle_done = !RunIdleHandler();
      if (frame.quit) break;
      std::unique_lock lock(s.mutex);
      s.wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return !s.queue.empty(); });
    }
  }
  s.loops.pop_back();
  return frame.code;
}

void QuitGuiLoop(int code) {
  if (!OnGuiThread()) {
    PostToGuiThread([code] { QuitGuiLoop(code); });
    return;
  }
  GuiState& s = State();
  if (s.loops.empty()) return;
  LoopFrame* frame = s.loops.back();
  if (frame->quit) return;
  frame->quit = true;
  frame->code = code;
  if (frame->wx_loop != nullptr && frame->wx_loop->IsRunning()) frame->wx_loop->ScheduleExit(code);
  s.wake.notify_all();
}

bool WaitServingGui(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
  auto timed_out = [&] { return timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline; };
  if (!OnGuiThread()) {
    while (!done()) {
      if (timed_out()) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  GuiState& s = State();
  const bool wx = CurrentToolkit() == GuiToolkit::kWx;
  // A tick keeps the blocking iteration below from sleeping past the deadline
  // or past a condition that changes without any event.
  const guint tick = wx ? g_timeout_add(kPollMs, &TickSource, nullptr) : 0;
  bool result = false;
  for (;;) {
    TakeHeadlessSignal();
    DrainQueue();
    if (done()) {
      result = true;
      break;
    }
    if (timed_out()) break;
    if (wx) {
      if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
      g_main_context_iteration(nullptr, TRUE);
    } else {
      std::unique_lock lock(s.mutex);
      s.wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] { return !s.queue.empty(); });
    }
  }
  if (tick != 0) g_source_remove(tick);
  return result;
}

void SetIdleHandler(std::function<bool()> handler) {
  if (!OnGuiThread()) {
    RunOnGuiThread([&] { SetIdleHandler(std::move(handler)); });
    return;
  }
  State().idle_handler = std::move(handler);
}

void SetCloseRequestHandler(std::function<void()> handler) {
  if (!OnGuiThread()) {
    RunOnGuiThread([&] { SetCloseRequestHandler(std::move(handler)); });
    return;
  }
  State().close_handler = std::move(handler);
}

ModalRun::ModalRun(std::function<void()> cancel) { BeginModal(this, std::move(cancel)); }

ModalRun::~ModalRun() { EndModal(this); }

HWND RegisterWindowHandle(wxWindow* window) {
  GuiState& s = State();
  if (window != nullptr) {
    auto found = s.handles.find(window);
    if (found != s.handles.end()) return reinterpret_cast<HWND>(found->second);
  }
  const uintptr_t value = s.next_handle;
  s.next_handle += kHandleStep;
  s.windows[value] = window;
  if (window != nullptr) s.handles[window] = value;
  return reinterpret_cast<HWND>(value);
}

void UnregisterWindowHandle(HWND handle) {
  GuiState& s = State();
  auto found = s.windows.find(reinterpret_cast<uintptr_t>(handle));
  if (found == s.windows.end()) return;
  if (found->second != nullptr) s.handles.erase(found->second);
  s.windows.erase(found);
}

void AttachWxWindow(HWND handle, wxWindow* window) {
  GuiState& s = State();
  auto found = s.windows.find(reinterpret_cast<uintptr_t>(handle));
  if (found == s.windows.end()) return;
  if (found->second != nullptr) s.handles.erase(found->second);
  found->second = window;
  if (window != nullptr) s.handles[window] = reinterpret_cast<uintptr_t>(handle);
}

wxWindow* WxWindowFromHandle(HWND handle) {
  GuiState& s = State();
  auto found = s.windows.find(reinterpret_cast<uintptr_t>(handle));
  return found == s.windows.end() ? nullptr : found->second;
}

HWND HandleOfWxWindow(const wxWindow* window) {
  GuiState& s = State();
  auto found = s.handles.find(window);
  return found == s.handles.end() ? nullptr : reinterpret_cast<HWND>(found->second);
}

}  // namespace kro::ui
