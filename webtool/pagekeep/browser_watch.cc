/*
 * A loop on its own thread wakes every 3 watch seconds, looks whether a browser window or process
 * is left, and picks up the launch file. Its waits go through Pause, which gives up once the stop
 * flag in the shared state is set, so the thread ends soon after. driver_mode in the same state
 * switches the check off, and the loop sets it itself when it has missed the browser.
 */
#include "webtool/pagekeep/browser_watch.h"

#include <cstdio>
#include <thread>

#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/pagekeep/browser_integration.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr char kLaunchFile[] = "wxlaunch.dat";

// Sleeps `seconds` watch seconds in short steps; false when the tool stops
// meanwhile.
bool Pause(ServerState* state, int seconds) {
  const auto until = std::chrono::steady_clock::now() + seconds * state->browser_watch_second;
  // With a watch second of 1000 ms the step is 100 ms, with one of 40 ms it is 40 ms, so a stop is
  // noticed within about one step.
  const auto step =
      std::min<std::chrono::milliseconds>(state->browser_watch_second, std::chrono::milliseconds(100));
  while (std::chrono::steady_clock::now() < until) {
    if (state->stop != 0) return false;
    std::this_thread::sleep_for(step);
  }
  return state->stop == 0;
}

int Ask(ServerState* state, const std::string& question) {
  return MessageBoxA(state->main_window, question.c_str(), state->title.c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND);
}

void Inform(ServerState* state, const std::string& message) {
  MessageBoxA(state->main_window, message.c_str(), state->title.c_str(),
              MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace

bool take_launch_file(ServerState* state) {
  FILE* file = std::fopen(kLaunchFile, "rb");
  if (file == nullptr) return false;
  const auto url = webtool::read_small_file(file);
  std::fclose(file);
  // The file goes before the launch, so that the next pass does not open the same URL again. An
  // empty file still launches the browser, with startup_url left as it was.
  std::remove(kLaunchFile);
  if (url && !url->empty()) {
    std::lock_guard lock(state->state_lock);
    state->startup_url = *url;
  }
  launch_browser(0, state);
  return true;
}

void browser_watch_thread(ThreadHandle* handle, const std::string&) { browser_watch_loop(handle); }

void browser_watch_loop(ThreadHandle* handle) {
  ServerState* state = handle->state;
  take_launch_file(state);
  // The browser has just been launched and needs time to start.
  if (state->driver_mode == 0 && !Pause(state, 25)) return;
  const std::string closed = server_text(text::kBrowserClosed);
  const std::string keep_running = server_text(text::kKeepRunning);
  const std::string keep_waiting = server_text(text::kKeepWaiting);
  for (bool first_pass = true; state->stop == 0; first_pass = false) {
    if (!Pause(state, 3)) return;
    if (state->driver_mode == 0 && !extra_browser_window_open(state) && !browser_process_running()) {
      server_log(state, "The browser has ended or has not started.");
      // Set before the question, so that later passes skip the check and do not ask again. Only
      // the wish to wait longer sets it back to 0.
      state->driver_mode = 1;
      if (Ask(state, closed) == IDYES) {
        // As the destroy message would: the main window's thread shuts down.
        kro::ui::PostToGuiThread([] { main_window_shutdown(); });
      } else if (first_pass) {
        if (Ask(state, keep_waiting) == IDYES) {
          state->driver_mode = 0;
          if (!Pause(state, 20)) return;
        } else {
          Inform(state, keep_running);
        }
      } else {
        Inform(state, keep_running);
      }
    }
    take_launch_file(state);
  }
}

}  // namespace pagekeep
