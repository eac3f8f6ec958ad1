// The GUI thread: starting the toolkit, its event loop, and running calls from
// other threads on it.
//
// Every program with windows starts the GUI once, on the thread that will own
// its windows (normally the main thread); that thread is the GUI thread from
// then on. Two toolkits serve the same calls: wxWidgets (GTK 3) when a display
// is there, and a headless one that has no windows but the same thread rule,
// queue and loop, so program logic and its tests run without a display.
//
// Every window call stays on the GUI thread. Another thread that needs one
// hands it over with RunOnGuiThread (waits for it) or PostToGuiThread (does
// not); the GUI thread serves those calls in its event loop and in
// WaitServingGui, so a GUI thread that waits for a worker never deadlocks with
// a worker that waits for it.
#ifndef PLATFORM_UI_WX_START_H_
#define PLATFORM_UI_WX_START_H_

#include <functional>

#include "platform/win/win32.h"

class wxWindow;

namespace kro::ui {

enum class GuiToolkit {
  kNone,      // not started
  kHeadless,  // no windows: controls live as data, prompts answer by script
  kWx,        // wxWidgets on GTK 3
};

// How StartGui chooses.
enum class GuiChoice {
  kAuto,      // wx when a display is named (DISPLAY or WAYLAND_DISPLAY) and
              // KRO_UI_HEADLESS is unset or "0"; headless otherwise
  kHeadless,  // always headless
  kWx,        // wx or nothing: fails when the display cannot be opened
};

// Starts the GUI on the calling thread, which becomes the GUI thread, and
// returns the toolkit in use; kNone when kWx was asked and the display cannot
// be opened. Starting again while started returns the running toolkit. wx is
// started without a wxApp main: the layer owns its own application object.
// `argc`/`argv` may be null; GTK takes its own options out of them.
GuiToolkit StartGui(GuiChoice choice = GuiChoice::kAuto, int* argc = nullptr, char** argv = nullptr);

// Stops the GUI: runs what is still queued, closes every top-level window and
// cleans the toolkit up. Only on the GUI thread. The GUI can be started again.
void StopGui();

GuiToolkit CurrentToolkit();
// Whether the calling thread is the GUI thread (false before StartGui).
bool OnGuiThread();

// Runs `call` on the GUI thread and returns when it has run; runs it at once
// when called on the GUI thread. Returns false (without running it) when the
// GUI is not started or stops before serving it.
bool RunOnGuiThread(std::function<void()> call);
// Queues `call` for the GUI thread and returns at once; false when the GUI is
// not started. Calls run in the order they were posted.
bool PostToGuiThread(std::function<void()> call);

// Runs the event loop on the GUI thread until QuitGuiLoop; returns the code
// given to it. Loops nest: QuitGuiLoop ends the innermost.
int RunGuiLoop();
// Ends the innermost RunGuiLoop with `code`. From any thread.
void QuitGuiLoop(int code);

// Waits until `done` returns true or `timeout_ms` passes (negative: no limit).
// On the GUI thread it keeps serving marshalled calls and toolkit events
// meanwhile; elsewhere it only waits. `done` runs on the calling thread.
// Returns done()'s last answer.
bool WaitServingGui(const std::function<bool()>& done, int timeout_ms = -1);

// Serves what is queued for the GUI thread (and pending toolkit events) once,
// without waiting. Only on the GUI thread.
void ServeGuiOnce();

// Idle work: `handler` runs on the GUI thread when its loop has nothing else
// to do (once per quiet spell; again while it returns true). Empty removes it.
void SetIdleHandler(std::function<bool()> handler);

// Close requests from outside: SIGINT and SIGTERM call `handler` on the GUI
// thread (through the toolkit's signal handling, never inside the signal).
// An empty handler ends the innermost loop with code 0. Installed by StartGui.
void SetCloseRequestHandler(std::function<void()> handler);

// Modal runs. While one runs, a close request from outside does not close
// the windows under it: it ends the innermost run as Cancel, through the
// run's own cancel path, and is served again once that run has ended, so
// every modal run has ended before the close handler runs. Every wx dialog
// shown modal counts by itself; a modal run without a wx loop (headless
// dialogs) counts while a ModalRun lives. `cancel` runs on the GUI thread, at
// most once, and must end the run. Only on the GUI thread.
class ModalRun {
 public:
  explicit ModalRun(std::function<void()> cancel);
  ~ModalRun();
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;
};

// Window handles. A window of the layer gets an HWND when it is created and
// loses it when it is destroyed; a handle is never reused while the process
// runs, so a stale one finds nothing. Only on the GUI thread.
HWND RegisterWindowHandle(wxWindow* window);
void UnregisterWindowHandle(HWND handle);
// Gives a handle registered without a window (or with another) its wx window.
void AttachWxWindow(HWND handle, wxWindow* window);
wxWindow* WxWindowFromHandle(HWND handle);
HWND HandleOfWxWindow(const wxWindow* window);

}  // namespace kro::ui

#endif  // PLATFORM_UI_WX_START_H_
