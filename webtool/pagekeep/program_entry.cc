/*
 * Starts the server process and serves as the entry of its worker threads. A process start passes
 * the folder and instance checks, builds the main window and starts the listening thread, then
 * stays in the GUI loop. Worker threads re-enter pagekeep_main with a text command line that
 * carries the ServerState address; it is parsed back into a ThreadHandle and routed by kind letter
 * to an installed body. The handles share one ServerState, whose thread_count shutdown watches.
 * Thread bodies must be installed before threads start, and shutdown must raise the stop flag
 * before it waits and removes the temporary folder.
 */
#include "webtool/pagekeep/program_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "platform/ui/wx_start.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/process.h"
#include "platform/win/process_mutex.h"
#include "platform/win/prompts.h"
#include "platform/win/registry.h"
#include "platform/win/resource_library.h"
#include "webtool/common/resources.h"
#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tray_icon.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/browser_integration.h"
#include "webtool/pagekeep/startup.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr char kErrorTitle[] = "Pagekeep Error Condition Encountered";
constexpr char kBadSharedData[] = "Thread got bad Shared Data! Thread terminating.";
constexpr char kListenBadSharedData[] = "LISTEN thread got bad Shared Data! Terminating.";
constexpr char kLaunchFile[] = "wxlaunch.dat";
// Command ids that main_window_command receives; they must match the items of the menu loaded from
// the resource library.
constexpr UINT kMenuLog = 40004;
constexpr UINT kMenuBrowser = 40005;
constexpr UINT kMenuDashboard = 40006;
constexpr UINT kTrayId = 1;
// Longest URL handed to the running instance.
constexpr size_t kMostLaunchUrl = 2048;

HINSTANCE g_resources = nullptr;
HWND g_main_window = nullptr;
// Opened with a null state before start-up runs, so code that reaches the state through it must
// test both the handle and its state.
ThreadHandle* g_main_handle = nullptr;
// Set by the first close request that finds the browser open and not cleared afterwards, so later
// requests go straight to the stop question.
bool g_close_asked = false;
// Guards the map in Bodies(), both when a body is installed and when a starting thread looks its
// body up.
std::mutex g_bodies_lock;
std::map<char, ThreadBody>& Bodies() {
  static std::map<char, ThreadBody> bodies;
  return bodies;
}

// Threads whose body has returned wait here a while for the next body, so a
// request does not pay for making a thread and giving back its stack (which
// stops every other core of the process to flush its address cache). Each
// body still runs alone on its thread, from a fresh start: a new handle, a
// clear last error. A park thread that finds no work for a while ends.
class ThreadPark {
 public:
  // Claims a parked thread by lowering idle_ under the lock, before that thread wakes. With one
  // parked thread, idle_ goes from 1 to 0, so a second Run arriving before the wake-up makes a new
  // thread instead of queueing a body nobody is free to take.
  void Run(std::function<void()> body) {
    {
      std::lock_guard lock(lock_);
      if (idle_ > 0) {
        --idle_;
        work_.push_back(std::move(body));
        wake_.notify_one();
        return;
      }
    }
    // Detached, so nobody can join it; the park must therefore outlive the thread, and completion
    // has to be tracked by other means such as thread_count.
    std::thread([this, first = std::move(body)]() mutable { Loop(std::move(first)); }).detach();
  }

 private:
  static constexpr auto kIdleLife = std::chrono::seconds(20);

  void Loop(std::function<void()> body) {
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      body();
      // Drops the captured objects before parking; otherwise they could stay alive for the whole
      // idle period. It also runs their destructors outside the lock.
      body = nullptr;
      std::unique_lock lock(lock_);
      ++idle_;
      // The predicate is checked again at the timeout, so a body queued at the last moment is
      // still taken. Only a thread leaving with an empty queue lowers idle_ here; for one that
      // takes work, Run has already done so.
      if (!wake_.wait_for(lock, kIdleLife, [this] { return !work_.empty(); })) {
        --idle_;
        return;
      }
      body = std::move(work_.front());
      work_.pop_front();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  // Waiting threads less the bodies queued for them.
  int idle_ = 0;
};

// Never destroyed: parked threads may still wait on it at exit.
ThreadPark& Park() {
  static ThreadPark* park = new ThreadPark();
  return *park;
}

// The per-user instance lock: held by the full instance for its life.
std::unique_ptr<kro::win::ProcessMutex>& InstanceLock() {
  static std::unique_ptr<kro::win::ProcessMutex> lock;
  return lock;
}

// Tries the mutex without waiting. An abandoned mutex counts as taken, because its earlier owner
// ended without releasing it. On success the lock object stays in InstanceLock, so later calls
// answer false at once; when another process owns it the object is dropped. If the mutex cannot be
// made, the start goes on as if it were alone.
bool AnotherInstanceRuns() {
  auto& lock = InstanceLock();
  if (lock == nullptr) {
    lock = std::make_unique<kro::win::ProcessMutex>("Pagekeep_MainWindow", true);
    if (!lock->ok()) return false;
    const DWORD wait = lock->Wait(0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return false;
    lock.reset();
    return true;
  }
  return false;
}

}  // namespace

namespace {
int g_work_folder_lock = -1;
}  // namespace

void release_work_folder_lock() {
  if (g_work_folder_lock >= 0) close(g_work_folder_lock);
  g_work_folder_lock = -1;
}

bool take_work_folder_lock() {
  int& held = g_work_folder_lock;
  // A repeated call must stop here: flock treats a second open of the same file as a different
  // owner, so the process would be refused by its own lock.
  if (held >= 0) return true;
  // Close-on-exec keeps the descriptor out of programs started later, which would otherwise hold
  // the lock on after the server has ended. The file itself is left in place; only the flock on it
  // matters.
  const int fd = open(kWorkFolderLock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  held = fd;  // held for the life of the process
  return true;
}

// For example, "abc" def with its quotes gives abc, and a missing closing quote gives everything
// after the first one. Text that does not begin with a quote is returned whole.
std::string launch_url(std::string_view argument) {
  if (!argument.empty() && argument[0] == '"') {
    argument.remove_prefix(1);
    argument = argument.substr(0, argument.find('"'));
  }
  return std::string(argument);
}

namespace {

// Writes the URL of a start to "wxlaunch.dat" for the running instance.
void WriteLaunchFile(std::string_view argument) {
  const std::string url = launch_url(argument);
  if (url.size() > kMostLaunchUrl) return;
  // The text goes to a temporary file named with the process id and is then renamed, so a reader
  // finds either the old file or the complete new one, and two starts do not write into the same
  // temporary file.
  const std::string temp = std::string(kLaunchFile) + ".tmp" + std::to_string(getpid());
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return;
  bool ok = std::fwrite(url.data(), 1, url.size(), file) == url.size();
  // fclose comes first in the expression so that it runs even after a short write; its result
  // counts because buffered bytes may only reach the file here.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), kLaunchFile) != 0) std::remove(temp.c_str());
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The item is checked when dashboard_state is 0, so zero is the "on" value.
void SetDashboardCheck(ServerState* state) {
  kro::win::Shell().CheckMenuItem(state->main_window, kMenuDashboard, state->dashboard_state == 0);
}

}  // namespace

ThreadHandle* main_thread_handle() { return g_main_handle; }

// The executable's folder does not change while it runs.
std::string program_folder() {
  static const std::string folder = kro::win::ProgramDir();
  return folder;
}

std::string program_path() {
  char path[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. On failure
  // the path falls back to the name "pagekeep" in the program folder.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return program_folder() + "/pagekeep";
  return std::string(path, static_cast<size_t>(length));
}

void end_process(int code) {
  // _exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  _exit(code);
}

bool load_resource_library() {
  g_resources = kro::win::LoadResourceLibrary("srvres");
  return g_resources != nullptr;
}

HINSTANCE server_resources() { return g_resources; }

std::string server_text(int id) { return kro::win::ResourceText(g_resources, static_cast<UINT>(id)); }

// Counts the handle in the state's thread_count, which shutdown waits on; each handle opened with
// a state therefore needs a matching thread_handle_close. A null state is allowed and not counted.
// The name is cut to fit its field.
ThreadHandle* thread_handle_open(const char* name, ServerState* state) {
  auto* handle = new ThreadHandle();
  std::snprintf(handle->name, sizeof handle->name, "%s", name != nullptr ? name : "");
  handle->state = state;
  if (state != nullptr) ++state->thread_count;
  return handle;
}

void thread_handle_close(ThreadHandle* handle) {
  if (handle == nullptr) return;
  if (handle->state != nullptr) --handle->state->thread_count;
  delete handle;
}

// Does nothing unless logging is on and the list box is set; shutdown clears the list box to
// silence threads that are still running. Text beyond 4095 bytes is cut, and leading line breaks
// are dropped.
void server_log(const ServerState* state, const char* format, ...) {
  if (state == nullptr || state->log_enabled != 1) return;
  const HWND list = state->log_list_box;
  if (list == nullptr) return;
  char line[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::string_view shown = line;
  while (!shown.empty() && (shown.front() == '\n' || shown.front() == '\r')) shown.remove_prefix(1);
  kro::win::Shell().AddLogLine(state->main_window, shown);
}

void set_thread_body(char letter, ThreadBody body) {
  std::lock_guard lock(g_bodies_lock);
  Bodies()[letter] = std::move(body);
}

void start_thread(char letter, int sequence, ServerState* state, const std::string& argument) {
  start_thread(letter, sequence, state, argument, nullptr);
}

void start_thread(char letter, int sequence, ServerState* state, const std::string& argument,
                  std::function<void()> then) {
  // With the state at address 4096, kind 'a', number 1 and an empty argument, the line is "a1 4096
  // " with a trailing space. The whole line is limited to 511 characters, so a longer argument is
  // cut.
  char line[512];
  std::snprintf(line, sizeof line, "%c%d %ld %s", letter, sequence,
                static_cast<long>(reinterpret_cast<intptr_t>(state)), argument.c_str());
  // Allocated on the heap because the caller may return before the thread reads it;
  // thread_trampoline takes ownership and deletes it.
  auto* command_line = new std::string(line);
  run_on_thread([command_line, then = std::move(then)] {
    thread_trampoline(command_line);
    if (then) then();
  });
}

void run_on_thread(std::function<void()> body) { Park().Run(std::move(body)); }

void thread_trampoline(std::string* command_line) {
  pagekeep_main(g_resources, 1, command_line->c_str(), 0);
  delete command_line;
}

ThreadHandle* thread_entry_open(const char* command_line, std::string* argument) {
  // "<name> <state address> <argument>", each field bounded.
  std::string_view rest = command_line != nullptr ? command_line : "";
  auto field = [&rest]() {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // Without a further space find gives npos, and the minimum turns that into the rest of the
    // line, so the last field needs no terminator.
    const size_t end = std::min(rest.find(' '), rest.size());
    std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
  };
  const std::string_view name = field();
  const std::string_view address = field();
  // Removes just the one separating space, so spaces that begin the argument itself are kept: "b2
  // 4096  x" gives " x".
  if (!rest.empty()) rest.remove_prefix(1);
  if (argument != nullptr) *argument = std::string(rest);
  intptr_t value = 0;
  // An address that is missing, too long or followed by other characters, such as "4096x", leaves
  // the value 0 and ends in the bad-shared-data message. A well-formed number is taken as a
  // pointer as it stands, so the state must outlive the threads started with it.
  if (!address.empty() && address.size() < 24) {
    const std::string digits(address);
    char* end = nullptr;
    const long long number = std::strtoll(digits.c_str(), &end, 10);
    if (*end == '\0') value = static_cast<intptr_t>(number);
  }
  auto* state = reinterpret_cast<ServerState*>(value);
  if (state == nullptr) {
    const bool listening = !name.empty() && name.front() == 'a';
    MessageBoxA(nullptr, listening ? kListenBadSharedData : kBadSharedData, kErrorTitle,
                MB_OK | MB_SETFOREGROUND);
    return nullptr;
  }
  const std::string short_name(name.substr(0, 7));
  return thread_handle_open(short_name.c_str(), state);
}

void dispatch_thread_kind(const char* command_line) {
  if (command_line == nullptr) return;
  const char letter = command_line[0];
  // Kind 'f' gets the unparsed command line and does not use the body table; the handle opened
  // below is for the other kinds.
  if (letter == 'f') {
    db_service_thread(command_line);
    return;
  }
  if (letter < 'a' || letter > 'l') return;
  std::string argument;
  ThreadHandle* handle = thread_entry_open(command_line, &argument);
  if (handle == nullptr) return;
  ThreadBody body;
  {
    // The body is copied under the lock and called after it is released, so a long-running body
    // does not hold up other threads that look theirs up.
    std::lock_guard lock(g_bodies_lock);
    auto found = Bodies().find(letter);
    if (found != Bodies().end()) body = found->second;
  }
  if (body) body(handle, argument);
  thread_handle_close(handle);
}

int pagekeep_main(HINSTANCE instance, int previous, const char* command_line, int show) {
  if (g_resources == nullptr) {
    g_resources = webtool::RequireResourceLibrary("srvres", webtool::kNoResourceLibraryText,
                                                  webtool::kNoResourceLibraryTitle);
  }
  if (instance == nullptr) instance = g_resources;
  // Thread starts pass this check too, since it stands before the branch on previous. It looks in
  // the program's folder, not the current one, and a failure ends the whole process.
  if (!IsFolder(program_folder() + "/htmdata")) {
    MessageBoxA(nullptr, server_text(text::kNotInProgramFolder).c_str(), webtool::kNoResourceLibraryTitle,
                MB_OK);
    end_process(0);
  }
  std::string line = command_line != nullptr ? command_line : "";
  if (previous == 1) {
    dispatch_thread_kind(line.c_str());
    return 0;
  }
  // Must come before create_main_window, which starts the listening thread: a kind with no
  // installed body would end at once.
  install_server_threads();
  bool first = !AnotherInstanceRuns();
  // The URL is written out whether or not another instance runs. Clearing the line keeps it from
  // matching the later tests and from reaching start-up as an option.
  if (webtool::StartsWithIgnoreCase(line, "URL=")) {
    WriteLaunchFile(std::string_view(line).substr(4));
    line.clear();
  }
  if (webtool::StartsWithIgnoreCase(line, "http://") || webtool::StartsWithIgnoreCase(line, "\"http:/")) {
    WriteLaunchFile(line);
    line.clear();
  }
  // Lets this start go on beside a running instance; the work folder lock below still applies to
  // it.
  if (webtool::StartsWithIgnoreCase(line, "/s")) first = true;
  if (!first) return 0;  // the running instance picks the URL up
  // One server per work folder: a second one would share its temporary
  // folder and delete it when it stops.
  if (!take_work_folder_lock()) {
    char folder[4096] = {};
    if (getcwd(folder, sizeof folder - 1) == nullptr) folder[0] = '\0';
    const std::string shown =
        kro::win::FormatText(server_text(text::kWorkFolderInUse), {std::string_view(folder)});
    MessageBoxA(nullptr, shown.c_str(), server_text(text::kTitle).c_str(),
                MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
    return 1;
  }
  if (!create_main_window(instance, show, line.c_str())) return 0;
  return kro::ui::RunGuiLoop();
}

kro::win::MainWindowSpec register_main_class(HINSTANCE module) {
  // The class of the main window: its menu and icon from the resource library.
  kro::win::MainWindowSpec layout;
  layout.menu = kro::win::LoadResourceMenu(module, webtool::kServerMenu);
  layout.icon = kro::win::LoadResourceIcon(module, webtool::kServerIcon);
  return layout;
}

// Returns false only when the window cannot be made. The main handle is opened before
// startup_configure, which receives it.
bool create_main_window(HINSTANCE module, int show, const char* command_line) {
  (void)show;
  kro::win::MainWindowSpec layout = register_main_class(module);
  layout.title = server_text(text::kTitle);
  layout.x = 50;
  layout.y = 50;
  layout.width = 200;
  layout.height = 50;
  layout.topmost = true;
  layout.log_shown = false;
  kro::win::MainWindowHandlers handlers;
  handlers.command = [](UINT id) { main_window_command(id); };
  handlers.close_request = [] { main_window_close_request(); };
  HWND window = kro::win::Shell().CreateMainWindow(layout, std::move(handlers));
  if (window == nullptr) return false;
  g_main_window = window;
  kro::win::Shell().EnableMenuItem(window, kMenuLog, true);
  webtool::tray_icon_set(window, kTrayId, layout.icon, layout.title.c_str());
  kro::ui::SetCloseRequestHandler([] { main_window_close_request(); });
  g_main_handle = thread_handle_open("", nullptr);
  ServerState* state = startup_configure(command_line, window, window, g_main_handle);
  if (state == nullptr) {
    MessageBoxA(nullptr, server_text(text::kStartupFailed).c_str(), kErrorTitle, MB_OK | MB_SETFOREGROUND);
    main_window_shutdown();
    // Still true after a failed start-up: the shutdown has already asked the GUI loop to quit, so
    // the caller enters the loop and leaves it in the normal way.
    return true;
  }
  if (state->log_enabled == 1) kro::win::Shell().ShowLog(window, true);
  SetDashboardCheck(state);
  // The socket is opened on the main thread before the listening thread starts.
  open_listen_socket(g_main_handle);
  start_thread('a', 1, state, "");
  return true;
}

void main_window_command(UINT id) {
  ServerState* state = g_main_handle != nullptr ? g_main_handle->state : nullptr;
  if (state == nullptr) return;
  if (id == kMenuLog) {
    // Any value other than 1 counts as off and switches to 1.
    state->log_enabled = state->log_enabled == 1 ? 0 : 1;
    kro::win::Shell().ShowLog(state->main_window, state->log_enabled == 1);
    std::string message = server_text(text::kLogSwitched);
    if (message.size() > 1024) message.resize(1024);
    MessageBoxA(state->main_window, message.c_str(), server_text(text::kLogCaption).c_str(),
                MB_OK | MB_SETFOREGROUND);
  } else if (id == kMenuBrowser) {
    choose_browser(g_main_handle);
  } else if (id == kMenuDashboard) {
    state->dashboard_state = state->dashboard_state == 0 ? 1 : 0;
    char value[16];
    std::snprintf(value, sizeof value, "%d", static_cast<int>(state->dashboard_state));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      // Stored as text with its terminating zero, so "0" takes two bytes. If the key cannot be
      // opened, the change lasts only for this run.
      RegSetValueExA(key, "DashboardState", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     static_cast<DWORD>(std::strlen(value) + 1));
      RegFlushKey(key);
      RegCloseKey(key);
    }
    SetDashboardCheck(state);
  }
}

// Stops at once when there is no state, in driver mode or with no browser window open. Otherwise
// the first request only shows a notice, and each later one asks and stops on Yes.
void main_window_close_request() {
  ServerState* state = g_main_handle != nullptr ? g_main_handle->state : nullptr;
  if (state == nullptr || state->driver_mode == 1 || !browser_window_open(g_main_handle)) {
    main_window_shutdown();
    return;
  }
  if (!g_close_asked) {
    g_close_asked = true;
    MessageBoxA(state->main_window, server_text(text::kCloseBrowserFirst).c_str(), state->title.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return;
  }
  if (MessageBoxA(state->main_window, server_text(text::kStopNow).c_str(), state->title.c_str(),
                  MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES) {
    main_window_shutdown();
  }
}

void main_window_shutdown() {
  // Several paths lead here, among them a failed start-up and close requests; the flag makes the
  // steps below run once.
  static bool done = false;
  if (done || g_main_window == nullptr) return;
  done = true;
  ServerState* state = g_main_handle != nullptr ? g_main_handle->state : nullptr;
  bool restart = false;
  if (state != nullptr) {
    save_shutdown_items(g_main_handle);
    // Cleared before the window is destroyed, so server_log calls from threads still running
    // return early instead of adding lines to it.
    state->log_list_box = nullptr;
    state->stop = 1;
    {
      // stop is set before the lock is taken, so a waiter that tests it while holding this lock
      // either sees it or is already waiting when the notification comes.
      std::lock_guard lock(state->slot.lock);
      state->slot.changed.notify_all();
    }
    restart = state->restart == 1;
    if (!restart) {
      // Waits for the counted handles to close, but only up to the limit, so a stuck thread cannot
      // block the exit. A restart skips this wait and leaves the browser open.
      kro::ui::WaitServingGui([state] { return state->thread_count <= 0; }, 7000);
    }
    if (!restart && state->driver_mode == 0) close_browser(g_main_handle);
    remove_temp_dir(g_main_handle);
    if (restart) {
      std::fflush(nullptr);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      // The lock must be free before the next process starts, or that process would find the work
      // folder in use and give up.
      release_work_folder_lock();
      kro::win::StartDetached(program_path(), {"Restart"});
    }
  }
  webtool::tray_icon_remove(g_main_window, kTrayId);
  kro::win::Shell().DestroyMainWindow(g_main_window);
  kro::ui::QuitGuiLoop(0);
}

}  // namespace pagekeep
