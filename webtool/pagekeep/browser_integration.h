// The browser integration: the tool is the browser's HTTP proxy. At start it
// points the preferred browser at the local server, keeps the browser's own
// proxy as the upstream, empties the browser's cache and launches the
// browser; at shut-down it puts every setting back.
//
// Four browser kinds keep their settings in the registry (Netscape Navigator
// 3, Internet Explorer 3 and 4) or in the profile's "prefs.js" (Netscape
// Navigator 4). The tool's copies of the user's settings live under
// kProxyRegistryKey until the restore, so a second install while they are in
// place saves nothing.
//
// The browser's sign of life is the process the tool launched: it runs while
// the browser runs. Extra browsers' windows are none on this desktop.
#ifndef WEBTOOL_PAGEKEEP_BROWSER_INTEGRATION_H_
#define WEBTOOL_PAGEKEEP_BROWSER_INTEGRATION_H_

#include <string>
#include <string_view>
#include <vector>

#include "webtool/common/browser_settings.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

inline constexpr uint32_t kNetscape3 = 0;
inline constexpr uint32_t kNetscape4 = 1;
inline constexpr uint32_t kExplorer3 = 2;
inline constexpr uint32_t kExplorer4 = 3;

// What the browser used before it was pointed at this server: the proxy
// host ("host:port") and the bypass list, both empty when the browser already
// pointed here; and the browser's proxy switch as start-up reads it.
struct BrowserUpstream {
  std::string host;
  std::string bypass;
  long proxy_switch = 0;
};

using webtool::ie_version;
using webtool::netscape_version;

// Sets browser_kind, saves the browser's settings and points it at
// localhost:local_port.
BrowserUpstream install_browser_proxy(ServerState* state);
// Writes the saved settings back and deletes the saved copies.
void restore_browser_proxy(ServerState* state);
// Empties the browser's cache folders (regular files directly in them only).
void browser_cache_dirs(ServerState* state);
// Empties one cache folder: only regular files directly in it, never through
// a symbolic link; a path that is no folder, the home folder or a root is
// left alone with a log line. Returns whether the folder was emptied.
bool empty_cache_folder(ServerState* state, const std::string& folder);

// Starts the preferred browser on the start URL (one argument). With check 1
// a running browser ends the tool with text 5220.
void launch_browser(int check, ServerState* state);
// Lets the user pick the browser program (the "open file" dialog).
void choose_browser(ThreadHandle* handle);
// Makes `program` the preferred browser when it is a program file of this
// computer (an absolute path to an executable regular file); false, and
// nothing written, otherwise. What choose_browser writes, for the page that
// asks in the browser when no desktop runs.
bool set_preferred_browser(const std::string& program);
// Whether a window of `extra_browsers` is open: on this desktop, whether a
// process runs whose name is one of the list's classes.
bool extra_browser_window_open(ServerState* state);

// The classes of an "$Pagekeep_Add_Browsers" list (class, "title", class, …).
std::vector<std::string> extra_browser_classes(std::string_view list);

// Whether a process of this machine runs under one of `names` (its name or
// its program file's name, any case).
bool process_named_running(const std::vector<std::string>& names);
// Whether the browser the tool launched still runs.
bool browser_process_running();
// Whether any browser is known to run (extra window or the launched one).
bool browser_window_open(ThreadHandle* handle);
// Asks the launched browser to end and waits a while for it.
void close_browser(ThreadHandle* handle);

// A preference of a "prefs.js" text: the text value of `key`, or its number
// (0 when missing).
std::string prefs_text_value(std::string_view prefs, std::string_view key);
long prefs_number_value(std::string_view prefs, std::string_view key);
// The proxy host "host:port" from a proxy setting: a leading "http://" is
// dropped; empty when the host is empty or starts with '(' or ':'.
std::string proxy_host_text(std::string_view host, long port);
// The profile's "prefs.js" held since the install (empty when none).
std::string prefs_text();

// Forgets the launched browser and the held preferences (tests).
void reset_browser_integration();

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_BROWSER_INTEGRATION_H_
