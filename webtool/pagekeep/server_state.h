// The local server's shared state: the one ServerState of the process, the
// per-thread ThreadHandle through which every thread reaches it, the request
// slot of the database service thread and the cache of open databases.
#ifndef WEBTOOL_PAGEKEEP_SERVER_STATE_H_
#define WEBTOOL_PAGEKEEP_SERVER_STATE_H_

#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/cairn/kvapi45.h"
#include "platform/net/host_lookup.h"
#include "platform/win/win32.h"
#include "webtool/common/url_grammar.h"

namespace pagekeep {

struct DbCacheEntry;
struct RequestEvent;

// One entry of a database's sorted list of views and folders, or of forms.
struct NameListEntry {
  std::string name;
  uint32_t note_id = 0;
  uint16_t kind = 0;
};

// A state table of a view: its default state (+1 or −1) and the entries
// listed with the opposite state. A free slot is 0 (or an empty text). The
// table is allocated on first use; `slots` grows 256 at a time.
struct NoteStateTable {
  bool allocated = false;
  int32_t default_state = -1;
  std::vector<uint32_t> slots;
};
struct PositionStateTable {
  bool allocated = false;
  int32_t default_state = 1;
  std::vector<std::string> slots;
};

struct ViewCacheEntry {
  uint32_t view_id = 0;
  std::string name;        // display name, '_' removed
  std::string short_name;  // first name text of its list record
  KVHANDLE index = 0;      // 0 while closed
  std::vector<uint32_t> column_widths;
  std::vector<uint8_t> column_flags;
  uint32_t column_count = 0;
  uint32_t category_column = 0;
  uint16_t search_bar = 0;
  uint16_t preview = 0;
  std::string search_text;
  uint16_t search_active = 0;
  std::string header;
  std::string position = "1";
  std::string current;
  DbCacheEntry* database = nullptr;
  PositionStateTable category_states;
  NoteStateTable selection_marks;
  NoteStateTable deletion_marks;
};

struct DbCacheEntry {
  std::string server;
  std::string path;  // '/' between folders
  std::string replica_id;
  std::string title;
  KVHANDLE handle = 0;  // 0 while closed by close_database_handles
  std::vector<NameListEntry> view_list;
  std::vector<NameListEntry> form_list;
  std::vector<std::unique_ptr<ViewCacheEntry>> views;
  int32_t navigator_percent = 0;
  int32_t navigator_id = 0;
  int32_t navigator_orientation = 0;
};

// The one cross-thread call slot. The words are pointer-sized: texts and
// records travel by address.
struct RequestSlot {
  std::array<intptr_t, 8> args{};
  intptr_t result = -1;
  uint16_t opcode = 0;  // 0: free or done
  bool taken = false;   // the service thread runs the call
  std::mutex lock;      // guards the fields above
  std::condition_variable changed;
};

// Browser kinds are 0 to 3 (browser_integration.h); none before the install.
inline constexpr uint32_t kNoBrowser = 0xFFFFFFFFu;

struct ServerState {
  std::mutex state_lock;
  std::atomic<uint16_t> stop{0};  // 1 shut-down, 2 no listening socket, 3 no database API
  std::atomic<uint16_t> log_enabled{0};
  std::atomic<uint16_t> restart{0};
  uint16_t local_port = 0;
  int16_t network_timeout = 120;
  int16_t job_runner_limit = 3;
  std::atomic<uint16_t> dashboard_state{1};
  uint16_t dashboard_style = 0;
  uint16_t rebuilding_views = 0;
  std::string upstream_proxy;
  std::string proxy_bypass;
  std::string startup_url;
  std::string startup_target;
  int listen_socket = -1;
  HWND main_window = nullptr;
  std::atomic<HWND> log_list_box{nullptr};
  HWND hidden_window = nullptr;
  std::string program_dir;  // the work folder
  // Where pages find the program's pictures: an http URL on the client alias
  // under which the server answers the files of the program's "images"
  // folder (program_image_prefix).
  std::string program_dir_url;
  int32_t lines_in_view = 30;
  std::atomic<int16_t> thread_count{0};
  // The listener adds to a pending counter, the dispatcher of its kind takes
  // from it.
  std::atomic<uint16_t> pending_proxy{0}, pending_database{0}, pending_replica{0}, pending_command{0};
  int16_t proxy_seq = 0, database_seq = 0, replica_seq = 0, command_seq = 0;
  // The accepted requests, oldest first; guarded by state_lock.
  RequestEvent* events = nullptr;
  // Where walks of `events` may start (state_lock): the event read_request
  // added last, and one before which every event is taken. Finished events
  // stay listed until the janitor frees them, which clears both.
  RequestEvent* events_last = nullptr;
  RequestEvent* events_open = nullptr;
  // Wakes the dispatcher of a kind when a request of that kind is pending
  // (with state_lock), one per RequestKind.
  std::array<std::condition_variable, 4> events_pending;
  // The host names the browser uses for the tool's pages.
  webtool::UrlAliases aliases;
  // The secret of this run's cookie on the tool's own pages (hexadecimal).
  std::string guard_secret;
  // The largest request body accepted, in bytes.
  uint32_t max_request_body = 16u << 20;
  std::mutex slot_lock;
  RequestSlot slot;
  std::vector<std::unique_ptr<DbCacheEntry>> db_cache;
  std::atomic<ViewCacheEntry*> last_view{nullptr};
  std::atomic<DbCacheEntry*> current_db{nullptr};
  std::atomic<DbCacheEntry*> repository_db{nullptr};
  std::mutex host_cache_lock;
  std::vector<kronet::HostEntry> host_cache;  // host_cache_lock
  std::atomic<uint16_t> network_ok{0};
  // The host the network test asks for when neither an upstream proxy nor
  // "$Pagekeep_PingServer" names one (a setting).
  std::string default_ping_host = "www.debian.org";
  // The scheduler's waits (a setting, "$Pagekeep_Scheduler_Period" in
  // milliseconds): the first pass comes after four periods.
  std::chrono::milliseconds scheduler_period{5000};
  // How deep template includes nest (a setting).
  int include_depth_limit = 8;
  std::string title;
  std::string default_web_database;
  std::atomic<uint16_t> driver_mode{0};
  std::atomic<uint32_t> browser_kind{kNoBrowser};
  // One second of the browser launch and watch waits (a setting,
  // "$Pagekeep_Browser_Watch_Second" in milliseconds).
  std::chrono::milliseconds browser_watch_second{1000};
  std::string extra_browsers;
  // The database service thread, for the check that keeps API calls on it.
  std::atomic<std::thread::id> service_thread{};
};

// The job runners started and not yet ended.
inline std::atomic<int16_t> running_job_runners{0};

struct ThreadHandle {
  char name[8] = {};
  ServerState* state = nullptr;
  RequestEvent* event = nullptr;
};

// Opens a handle for the thread `name` (at most 7 characters kept); counts
// the thread in the state's thread_count when a state is given.
ThreadHandle* thread_handle_open(const char* name, ServerState* state);
void thread_handle_close(ThreadHandle* handle);

// A log line: written to the main window's log list while the log is on.
void server_log(const ServerState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_SERVER_STATE_H_
