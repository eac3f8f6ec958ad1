// Dashboard commands: URLs "http://[wc]/" letter "/" argument that the
// tool's pages send. One command thread answers them in turn; most do their
// work and send the browser back to the page it came from. Also the
// dashboard frame pages, the redirect to the schedules view, "What's Next"
// for a page the user looks at, fetching a page's title and the dialog that
// sets the number of lines of a view page.
#ifndef WEBTOOL_PAGEKEEP_COMMANDS_H_
#define WEBTOOL_PAGEKEEP_COMMANDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// A command request: "%s http://[wc]/%c/%[^\r\n]" with bounded fields.
struct CommandRequest {
  std::string method;
  char letter = 0;                      // 0: none
  std::optional<std::string> argument;  // cut at its last blank (the protocol version)
};
inline constexpr size_t kMostCommandMethod = 16;
inline constexpr size_t kMostCommandArgument = 16384;

// Parses the request line of a command request; fields that do not match
// stay empty (a request that does not read as a command has no letter).
CommandRequest parse_command_request(std::string_view request);

// Where a command sends the browser back to: the Referer with "#dashboard"
// added when it lacks it; "http://[wc]/" without a Referer; the start page
// for a Referer that is not an http URL of one of the tool's hosts.
std::string command_redirect_target(std::string_view request, const ServerState* state);

// Thread 'e' and its loop.
void command_thread(ThreadHandle* handle, const std::string& argument);
void run_command(ThreadHandle* handle);

// The offline switch (command 'O', "?on" or "?off"): the switch file
// "shunt.dat" in the work folder is made or removed; going offline makes
// the next request test the network afresh.
void set_offline_switch(ThreadHandle* handle, bool offline);

// Where the offline switch sends the browser: to the page its argument
// names after a second '?' ("?on?http://…"), else back to the referring
// page, whichever site either is on; `target` when there is none.
std::string offline_switch_target(std::string_view request, std::string_view argument,
                                  const std::string& target);

// Opcode 30: the dashboard frame ('F') or the page bar ('D') into the reply
// file; 0 when it wrote a page, −1 otherwise.
intptr_t dashboard_frame(const char* argument, const char* reply_path, ThreadHandle* handle);
// Opcode 28: the redirect to the schedules view into `path`; returns 1.
intptr_t schedules_redirect(const char* ignored, const char* path, ThreadHandle* handle);
// Opcode 31: "What's Next" for the page `url`; a URL to redirect to
// (malloc'd) or −1.
intptr_t find_web_element(const char* url, ThreadHandle* handle);
// The title of the page `url` as fetched from the web; resource text 5027
// without network or title.
std::string fetch_page_title(const char* url, ThreadHandle* handle);
// The title in a received block: the text after "<TITLE>" up to "</TITLE"
// (any case) of the same block; none when the block holds no whole title.
std::optional<std::string> title_in_block(std::string_view block);
// A found title (or none) as it is used: line ends, ',' and ';' as blanks,
// leading blanks gone; 5027 for none or a title beginning with "Error".
std::string clean_page_title(const std::optional<std::string>& title);

// Dialog 138: asks for the number of lines of a view page; the new number,
// or 0 when cancelled.
int ask_lines_in_view(ThreadHandle* handle);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_COMMANDS_H_
