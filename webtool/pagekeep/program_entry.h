// The program entry of the local server, its threads and its main window.
//
// Every thread but the main one is started by calling the entry again with a
// thread command line: the kind letter, the sequence number, the address of
// the ServerState in decimal and the argument ("%c%d %ld %s").
#ifndef WEBTOOL_PAGEKEEP_PROGRAM_ENTRY_H_
#define WEBTOOL_PAGEKEEP_PROGRAM_ENTRY_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/win/desktop_shell.h"
#include "platform/win/resource_library.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The entry: `previous` is 0 for a process start, 1 for a thread. Returns the
// exit code of the main loop, or 0.
int pagekeep_main(HINSTANCE instance, int previous, const char* command_line, int show);

void start_thread(char letter, int sequence, ServerState* state, const std::string& argument);
// The same, calling `then` on that thread once the thread's body is over.
void start_thread(char letter, int sequence, ServerState* state, const std::string& argument,
                  std::function<void()> then);
// Runs `body` on a thread of its own: a parked one when one is free, else a
// new one.
void run_on_thread(std::function<void()> body);
void thread_trampoline(std::string* command_line);
void dispatch_thread_kind(const char* command_line);

// The body of the thread kind `letter` ('a' to 'l' but 'f'), run with the
// thread's handle and argument. A kind whose body is not installed ends at
// once after its entry checks.
using ThreadBody = std::function<void(ThreadHandle* handle, const std::string& argument)>;
void set_thread_body(char letter, ThreadBody body);

// The common thread entry: reads the name, the state address and the
// argument of the command line and opens the thread's handle. Shows the
// bad-shared-data message and gives null when the state is 0.
ThreadHandle* thread_entry_open(const char* command_line, std::string* argument);

// The lock file of the work folder (the current folder), held by the one
// server that runs on it.
inline constexpr char kWorkFolderLock[] = "pagekeep.lck";

// Takes the work folder's lock for the life of the process; false when
// another process holds it.
bool take_work_folder_lock();
// Lets the lock go (before a restart starts the next process).
void release_work_folder_lock();

// The URL a start hands to the running instance through "wxlaunch.dat": the
// argument, or the text between its first two double quotes when it begins
// with one.
std::string launch_url(std::string_view argument);

bool load_resource_library();
HINSTANCE server_resources();
// Resource text `id` of "srvres".
std::string server_text(int id);

// The main window's class: the window layout with the menu (105) and icon (102) of
// the resource library `module`, which create_main_window completes.
kro::win::MainWindowSpec register_main_class(HINSTANCE module);

bool create_main_window(HINSTANCE module, int show, const char* command_line);
// The main thread's handle (its state once start-up has made it), or null
// before the main window exists.
ThreadHandle* main_thread_handle();
// The main window's events.
void main_window_command(UINT id);
void main_window_close_request();
void main_window_shutdown();

// The program's own folder (where "htmdata" and the images are) and the path
// of the running program.
std::string program_folder();
std::string program_path();

// Ends the process at once with `code`, without running the destructors of
// objects other threads may still use.
[[noreturn]] void end_process(int code);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PROGRAM_ENTRY_H_
