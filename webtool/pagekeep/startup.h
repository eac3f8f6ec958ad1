// Start-up of the local server: the ServerState, the data folder, the
// database service thread, the configuration document and environment
// items; and their counterparts at shut-down.
#ifndef WEBTOOL_PAGEKEEP_STARTUP_H_
#define WEBTOOL_PAGEKEEP_STARTUP_H_

#include <optional>
#include <string>
#include <string_view>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr char kRegistryKey[] = "Software\\Meridia\\Pagekeep\\";
inline constexpr char kProxyRegistryKey[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\";
// The environment item that switches the log on at start, as the log menu
// item does.
inline constexpr char kLogEnvironment[] = "PAGEKEEP_LOG";
// The environment item that overrides the configured port ("0": any free
// port, as tests and a second copy on one machine use).
inline constexpr char kPortEnvironment[] = "PAGEKEEP_LOCAL_PORT";

// A port as "LocalPort" or the override give it: a decimal number from
// `low` to 65535, blanks around it allowed; none for anything else.
std::optional<uint16_t> port_number(std::string_view text, long low);

// Builds the ServerState and brings the server up; stores the state in
// `handle` and returns it. Ends the process (code 0) when the configuration
// database cannot be opened.
ServerState* startup_configure(const char* command_line, HWND main_window, HWND log_list_box,
                               ThreadHandle* handle);
void save_shutdown_items(ThreadHandle* handle);
// Shut-down clean-up: removes the temporary folder and, when no thread holds
// the state any more, frees it.
void remove_temp_dir(ThreadHandle* handle);

// The local time zone as minutes west of UTC.
long local_minutes_west();
// The "Timezone" item for a zone `minutes_west` of UTC.
std::string timezone_item(long minutes_west);
void set_timezone_env(ThreadHandle* handle);

// Whether "DisableUnderline" of the configuration starts with 'Y'.
bool underline_disabled();

// The value `name` of `section` (null: any section) in the settings file
// `path` ("[section]" and "name=value" lines, names without regard to case);
// empty when the file or the value is missing, or the value is longer than
// 256 characters.
std::string cairn_ini_value(const std::string& path, const char* section, const char* name);
// The same over the text of such a file.
std::string ini_text_value(std::string_view text, const char* section, const char* name);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_STARTUP_H_
