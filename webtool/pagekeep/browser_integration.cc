/*
 * Makes the tool the browser's local HTTP proxy and later puts the user's settings back; it also
 * empties the browser's cache and starts, watches and ends the browser. The install chooses a
 * branch by the preferred browser, records it in state->browser_kind, saves the old settings and
 * returns the former proxy as the tool's upstream. Restoring and cache emptying switch on that
 * kind, so the install has to come first. Netscape 4 keeps its settings in a preferences file,
 * whose text and folder are held in globals under g_lock, together with the launched process.
 */
#include "webtool/pagekeep/browser_integration.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win/desktop_shell.h"
#include "platform/win/file_dialogs.h"
#include "platform/win/process.h"
#include "platform/win/prompts.h"
#include "platform/win/registry.h"
#include "webtool/common/browser_settings.h"
#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tray_icon.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/startup.h"

namespace pagekeep {

namespace {

// A small file of /proc read whole (at most 4,096 bytes).
std::string ReadSmall(const std::string& path) {
  // A file that cannot be opened gives an empty text. That is normal for /proc, where a process
  // can end between the listing of its folder and the read.
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb"); file != nullptr) {
    char block[4096];
    text.assign(block, std::fread(block, 1, sizeof block, file));
    std::fclose(file);
  }
  return text;
}

}  // namespace

namespace {

namespace text = webtool::ServerText;
using webtool::RegistryKey;

// While the tool is installed, the user's own values are kept under this key or the next; the
// restore copies them back and then deletes the key.
constexpr char kSavedNetscape[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\Netscape Navigator";
constexpr char kSavedExplorer[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\Internet Explorer";
constexpr char kExplorerSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kExplorerMain[] = "Software\\Microsoft\\Internet Explorer\\Main";
constexpr char kNetscapeProxy[] = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
constexpr char kNetscapeMain[] = "Software\\Netscape\\Netscape Navigator\\Main";
constexpr char kNetscapeCache[] = "Software\\Netscape\\Netscape Navigator\\Cache";
constexpr char kExplorer3Cache[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Cache\\Paths";
constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// A saved value is read into a zeroed buffer of this size, so a value that
// was never saved comes back as an empty text or 0.
constexpr size_t kValueBuffer = webtool::kRegistryValueBuffer;
constexpr size_t kPreferredBrowserBuffer = 1000;

// Copies the value `name` from one key to another as `type` (a text up to
// its end, a number or 4 bytes), through a zeroed 500-byte buffer.
void CopyValue(const RegistryKey& from, const RegistryKey& to, const char* name, DWORD type) {
  // The target is written even when the source lacks the value; it then gets an empty text or 0.
  if (type == REG_SZ) {
    to.SetText(name, from.Text(name));
  } else {
    to.SetNumber(name, from.Number(name), type);
  }
}

// Guards the three variables below. Code that needs the preferences for longer takes a copy, so
// that it does not parse or touch files under the lock.
std::mutex g_lock;
std::string g_prefs_text;      // the profile's "prefs.js" since the install
std::string g_profile_folder;  // where it was read
kro::win::Process g_browser;   // the browser the tool launched

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return webtool::find_nocase('<', text, part) != std::string_view::npos;
}

// "no" when the configuration disables underlined links, else "yes".
std::string UnderlineValue() { return underline_disabled() ? "no" : "yes"; }

void SaveAndSetUnderline(const char* main_path, const RegistryKey& saved) {
  RegistryKey main(HKEY_CURRENT_USER, main_path, false);
  // Only an existing value is saved and changed, so a browser without this setting does not gain
  // one. Flushing `saved` is left to the caller.
  if (!main.ok() || !main.Exists("Anchor Underline")) return;
  CopyValue(main, saved, "Anchor Underline", REG_SZ);
  main.SetText("Anchor Underline", UnderlineValue());
  main.Flush();
}

BrowserUpstream InstallExplorer(ServerState* state, const std::string& browser) {
  // Any version other than 4 is handled as kExplorer3; the two kinds share their proxy settings
  // but differ in where the cache is looked for.
  state->browser_kind = ie_version(browser) == 4 ? kExplorer4 : kExplorer3;
  BrowserUpstream upstream;
  RegistryKey saved(HKEY_CURRENT_USER, kSavedExplorer, true);
  RegistryKey settings(HKEY_CURRENT_USER, kExplorerSettings, true);
  if (!saved.ok() || !settings.ok()) return upstream;
  const std::string old = settings.Text("ProxyServer", kPreferredBrowserBuffer);
  const std::string own = "http=localhost:" + std::to_string(state->local_port);
  // Our own entry, ended by the text's end or the next ';' (so port 80 is not
  // taken for 8080).
  for (size_t at = webtool::find_nocase('<', old, own); at != std::string::npos;
       at = webtool::FindIgnoreCase(old, own, at + 1)) {
    const size_t end = at + own.size();
    if (end == old.size() || old[end] == ';') {
      // The browser already points at the tool, for example because the last run ended without a
      // restore. The saved key then still holds the user's values, and saving again would
      // overwrite them with the tool's own, so only the saved switch is reported and nothing is
      // written.
      upstream.proxy_switch = static_cast<long>(saved.Number("ProxyEnable"));
      return upstream;
    }
  }
  // These copies must come before the writes further down; afterwards the user's values could no
  // longer be read.
  CopyValue(settings, saved, "ProxyServer", REG_SZ);
  CopyValue(settings, saved, "ProxyEnable", REG_BINARY);
  CopyValue(settings, saved, "SyncMode", REG_DWORD);
  CopyValue(settings, saved, "ProxyOverride", REG_SZ);
  const DWORD enabled = settings.Number("ProxyEnable");
  upstream.bypass = settings.Text("ProxyOverride");
  const std::string port = std::to_string(state->local_port);
  std::string server;
  if (old.empty()) {
    server = "ftp=;gopher=;http=localhost:" + port + ";https=;";
  } else if (const size_t at = webtool::find_nocase('<', old, "http="); at != std::string::npos) {
    // Only the http entry changes hands. With local port 8080, "ftp=a:21;http=b:80;https=c:443"
    // gives the upstream "b:80" and the new text "ftp=a:21;http=localhost:8080;https=c:443". When
    // no ';' follows, find returns npos and min turns that into the text's end.
    const size_t end = std::min(old.find(';', at), old.size());
    upstream.host = old.substr(at + 5, end - at - 5);
    server = old.substr(0, at) + "http=localhost:" + port + old.substr(end);
  } else {
    // A single proxy for all protocols is split up, so that the others still go straight to it.
    // "p:80" becomes "ftp=p:80;gopher=p:80;http=localhost:8080;https=p:80", with "p:80" as the
    // upstream.
    server = "ftp=" + old + ";gopher=" + old + ";http=localhost:" + port + ";https=" + old;
    upstream.host = old;
  }
  // A proxy that was entered but switched off must not become the upstream; its text is still in
  // the saved key for the restore.
  if (enabled == 0) upstream.host.clear();
  upstream.proxy_switch = static_cast<long>(enabled);
  settings.SetText("ProxyServer", server);
  settings.SetNumber("ProxyEnable", 1, REG_BINARY);
  settings.SetNumber("SyncMode", 3);
  // With no exceptions left, hosts the user had exempted come through the tool too; the old list
  // travels on in upstream.bypass.
  settings.SetText("ProxyOverride", "");
  settings.Flush();
  SaveAndSetUnderline(kExplorerMain, saved);
  saved.Flush();
  return upstream;
}

BrowserUpstream InstallNetscape3(ServerState* state) {
  state->browser_kind = kNetscape3;
  BrowserUpstream upstream;
  RegistryKey saved(HKEY_CURRENT_USER, kSavedNetscape, true);
  RegistryKey proxy(HKEY_CURRENT_USER, kNetscapeProxy, false);
  if (!saved.ok() || !proxy.ok()) return upstream;
  // Host and port must both match: another local proxy on a different port is the user's own and
  // is saved like any other. On a match the saved values stay as they are, for the restore.
  if (webtool::EqualsIgnoreCase(proxy.Text("HTTP_Proxy"), "localhost") &&
      proxy.Number("Http_ProxyPort") == static_cast<DWORD>(state->local_port)) {
    upstream.proxy_switch = static_cast<long>(saved.Number("Proxy Type"));
    return upstream;
  }
  CopyValue(proxy, saved, "HTTP_Proxy", REG_SZ);
  CopyValue(proxy, saved, "Proxy Type", REG_DWORD);
  CopyValue(proxy, saved, "No_Proxy", REG_SZ);
  CopyValue(proxy, saved, "Http_ProxyPort", REG_DWORD);
  const DWORD type = proxy.Number("Proxy Type");
  upstream.bypass = proxy.Text("No_Proxy");
  // Built from the old host and port, so it has to precede the writes below. A type of 0 then
  // clears it, as no proxy was in use.
  upstream.host =
      proxy_host_text(proxy.Text("HTTP_Proxy"), static_cast<long>(proxy.Number("Http_ProxyPort")));
  if (type == 0) upstream.host.clear();
  upstream.proxy_switch = static_cast<long>(type);
  proxy.SetText("HTTP_Proxy", "localhost");
  proxy.SetNumber("Http_ProxyPort", static_cast<DWORD>(state->local_port));
  proxy.SetNumber("Proxy Type", 1);
  proxy.SetText("No_Proxy", "");
  proxy.Flush();
  SaveAndSetUnderline(kNetscapeMain, saved);
  if (RegistryKey main(HKEY_CURRENT_USER, kNetscapeMain, false); main.ok()) {
    CopyValue(main, saved, "Check Server", REG_DWORD);
    main.SetNumber("Check Server", 0);
    main.Flush();
  }
  saved.Flush();
  return upstream;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and the close counts too, since buffered bytes
  // may fail to reach the disk only then.
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

BrowserUpstream InstallNetscape4(ServerState* state) {
  state->browser_kind = kNetscape4;
  BrowserUpstream upstream;
  const std::string folder = webtool::netscape_profile_folder();
  if (folder.empty()) return upstream;
  const std::string prefs_path = folder + "/prefs.js";
  FILE* file = std::fopen(prefs_path.c_str(), "rb");
  if (file == nullptr) return upstream;
  std::optional<std::string> whole = webtool::read_small_file(file);
  std::fclose(file);
  // A file too long to be read whole is left alone, because a rewrite from part of it would lose
  // the rest.
  if (!whole) {
    server_log(state, "The browser's preferences %s are too long to change.", prefs_path.c_str());
    return upstream;
  }
  std::string prefs;
  {
    // Stored before the test for an earlier install below, so that the restore moves the saved
    // copy back in that case too. The text also serves browser_cache_dirs.
    std::lock_guard lock(g_lock);
    g_prefs_text = *whole;
    g_profile_folder = folder;
    prefs = g_prefs_text;
  }
  upstream.proxy_switch = prefs_number_value(prefs, "network.proxy.type");
  // The file already names the tool, so prefs_sv.js may hold the user's version from an earlier
  // run; going on would replace that copy with the tool's own file.
  if (webtool::EqualsIgnoreCase(prefs_text_value(prefs, "network.proxy.http"), "localhost") &&
      prefs_number_value(prefs, "network.proxy.http_port") == state->local_port) {
    return upstream;
  }
  static constexpr const char* kOwnKeys[] = {
      "network.proxy.type",          "network.proxy.http",        "network.proxy.http_port",
      "network.proxy.no_proxies_on", "browser.underline_anchors", "browser.cache.check_doc_frequency"};
  std::string rewritten;
  std::string_view rest = prefs;
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    // The last line may lack its newline, and remove_prefix must not go past the end. For "a\nb"
    // the first round removes 2 characters, the second min(2, 1) = 1.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    bool own = false;
    // A line is dropped when a key occurs anywhere in it. The new lines below replace five of the
    // six settings; the list of exempt hosts is not written again, so it is empty while the tool
    // is installed.
    for (const char* key : kOwnKeys) own = own || line.find(key) != std::string_view::npos;
    if (!own) rewritten.append(line).append("\n");
  }
  rewritten += "user_pref(\"network.proxy.type\", 1);\n";
  rewritten += "user_pref(\"network.proxy.http\", \"localhost\");\n";
  rewritten += "user_pref(\"network.proxy.http_port\", " + std::to_string(state->local_port) + ");\n";
  rewritten += std::string("user_pref(\"browser.underline_anchors\", ") +
               (underline_disabled() ? "false" : "true") + ");\n";
  rewritten += "user_pref(\"browser.cache.check_doc_frequency\", 1);\n";
  // The new file is whole before the user's moves aside.
  const std::string fresh = folder + "/prefs.js.new";
  const std::string saved = folder + "/prefs_sv.js";
  if (!WriteWhole(fresh, rewritten) || std::rename(prefs_path.c_str(), saved.c_str()) != 0 ||
      std::rename(fresh.c_str(), prefs_path.c_str()) != 0) {
    std::remove(fresh.c_str());
    server_log(state, "The browser's preferences %s could not be changed.", prefs_path.c_str());
    std::lock_guard lock(g_lock);
    g_prefs_text.clear();
    return upstream;
  }
  // `prefs` is the text from before the rewrite, so these are still the user's values.
  upstream.bypass = prefs_text_value(prefs, "network.proxy.no_proxies_on");
  upstream.host = proxy_host_text(prefs_text_value(prefs, "network.proxy.http"),
                                  prefs_number_value(prefs, "network.proxy.http_port"));
  if (upstream.proxy_switch == 0) upstream.host.clear();
  return upstream;
}

// The position just after `"key"` in the preferences, or npos.
size_t AfterKey(std::string_view prefs, std::string_view key) {
  // The quotes make the match exact: a search for network.proxy.http does not stop at
  // network.proxy.http_port.
  const std::string quoted = "\"" + std::string(key) + "\"";
  const size_t at = prefs.find(quoted);
  return at == std::string_view::npos ? at : at + quoted.size();
}

// Device and inode together identify a file, however its path is spelled.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// Takes what stands between the next two quotes after the key: `"network.proxy.http",
// "p.example");` gives p.example. A missing key, a value without quotes or one whose closing quote
// lies outside the window gives an empty text, which callers cannot tell from an empty value.
std::string prefs_text_value(std::string_view prefs, std::string_view key) {
  const size_t after = AfterKey(prefs, key);
  if (after == std::string_view::npos) return {};
  // The value lies in a window of 500 bytes and on the key's line.
  std::string_view window = prefs.substr(after, kValueBuffer);
  window = window.substr(0, window.find('\n'));
  const size_t open = window.find('"');
  if (open == std::string_view::npos) return {};
  const size_t close = window.find('"', open + 1);
  if (close == std::string_view::npos) return {};
  return std::string(window.substr(open + 1, close - open - 1));
}

// Skips one character and blanks after the key, then reads an optional minus and at most nine
// digits, so the result fits even a 32-bit long. `"network.proxy.type", 1);` gives 1; a missing
// key or a value that does not start with a number gives 0.
long prefs_number_value(std::string_view prefs, std::string_view key) {
  size_t at = AfterKey(prefs, key);
  if (at == std::string_view::npos || at >= prefs.size()) return 0;
  ++at;  // the comma
  while (at < prefs.size() && (prefs[at] == ' ' || prefs[at] == '\t')) ++at;
  long value = 0;
  bool negative = false;
  if (at < prefs.size() && prefs[at] == '-') {
    negative = true;
    ++at;
  }
  for (int digits = 0; at < prefs.size() && prefs[at] >= '0' && prefs[at] <= '9' && digits < 9;
       ++at, ++digits) {
    value = value * 10 + (prefs[at] - '0');
  }
  return negative ? -value : value;
}

std::string proxy_host_text(std::string_view host, long port) {
  if (webtool::StartsWithIgnoreCase(host, "http://")) host.remove_prefix(7);
  if (host.empty() || host.front() == '(' || host.front() == ':') return {};
  return std::string(host) + ":" + std::to_string(port);
}

std::string prefs_text() {
  std::lock_guard lock(g_lock);
  return g_prefs_text;
}

// Explorer is recognised by its program name and Netscape 3 by its version; every other browser is
// treated as Netscape 4, which returns an empty upstream when no profile folder is found.
BrowserUpstream install_browser_proxy(ServerState* state) {
  const std::string browser = webtool::preferred_browser();
  if (ContainsNoCase(browser, "iexplore")) return InstallExplorer(state, browser);
  if (netscape_version(browser) == 3) return InstallNetscape3(state);
  return InstallNetscape4(state);
}

// Undoes the install for the kind recorded in the state; a kind it does not know leaves everything
// alone.
void restore_browser_proxy(ServerState* state) {
  switch (state->browser_kind) {
    case kNetscape3: {
      {
        RegistryKey saved(HKEY_CURRENT_USER, kSavedNetscape, false);
        RegistryKey proxy(HKEY_CURRENT_USER, kNetscapeProxy, false);
        // Returns before the deletion below, so saved values that could not be copied back are not
        // lost.
        if (!saved.ok() || !proxy.ok()) return;
        CopyValue(saved, proxy, "HTTP_Proxy", REG_SZ);
        CopyValue(saved, proxy, "Http_ProxyPort", REG_DWORD);
        CopyValue(saved, proxy, "Proxy Type", REG_DWORD);
        CopyValue(saved, proxy, "No_Proxy", REG_SZ);
        proxy.Flush();
        if (RegistryKey main(HKEY_CURRENT_USER, kNetscapeMain, false); main.ok()) {
          CopyValue(saved, main, "Anchor Underline", REG_SZ);
          CopyValue(saved, main, "Check Server", REG_DWORD);
          main.Flush();
        }
      }
      // The inner block has ended, so the key objects are gone before the saved key is deleted.
      RegDeleteKeyA(HKEY_CURRENT_USER, kSavedNetscape);
      return;
    }
    case kNetscape4: {
      std::lock_guard lock(g_lock);
      // An empty text means that nothing was installed or that it was already undone. Without this
      // check a second call could move an old prefs_sv.js over the current preferences.
      if (g_prefs_text.empty()) return;
      g_prefs_text.clear();
      // The rename replaces the tool's file in one step; without a saved
      // copy the file stays as it is.
      const std::string saved = g_profile_folder + "/prefs_sv.js";
      const std::string prefs = g_profile_folder + "/prefs.js";
      if (std::rename(saved.c_str(), prefs.c_str()) != 0) {
        server_log(state, "The browser's preferences %s could not be put back.", prefs.c_str());
      }
      return;
    }
    case kExplorer3:
    case kExplorer4: {
      {
        RegistryKey saved(HKEY_CURRENT_USER, kSavedExplorer, false);
        RegistryKey settings(HKEY_CURRENT_USER, kExplorerSettings, false);
        // As with Netscape 3, the saved key outlives a restore that could not open both sides.
        if (!saved.ok() || !settings.ok()) return;
        CopyValue(saved, settings, "ProxyServer", REG_SZ);
        CopyValue(saved, settings, "ProxyEnable", REG_BINARY);
        CopyValue(saved, settings, "ProxyOverride", REG_SZ);
        CopyValue(saved, settings, "SyncMode", REG_DWORD);
        settings.Flush();
        if (RegistryKey main(HKEY_CURRENT_USER, kExplorerMain, false); main.ok()) {
          CopyValue(saved, main, "Anchor Underline", REG_SZ);
          main.Flush();
        }
      }
      RegDeleteKeyA(HKEY_CURRENT_USER, kSavedExplorer);
      return;
    }
    default:
      return;
  }
}

// Deletes the regular files directly in the folder; sub-folders and links stay. The path comes
// from the browser's settings and may name anything, hence the checks before the first deletion.
// True means that the folder was opened and gone through, not that each file could be removed.
bool empty_cache_folder(ServerState* state, const std::string& folder) {
  if (folder.empty()) return false;
  struct stat info {};
  // lstat looks at the name itself, so a link to a folder is refused as well.
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    server_log(state, "The browser cache %s is not a folder; it is left alone.", folder.c_str());
    return false;
  }
  struct stat root {};
  struct stat home {};
  const char* home_path = std::getenv("HOME");
  struct stat parent {};
  const bool is_root = stat("/", &root) == 0 && SameFile(info, root);
  const bool is_home = home_path != nullptr && stat(home_path, &home) == 0 && SameFile(info, home);
  // A mount point is the root of its filesystem.
  const bool is_mount = stat((folder + "/..").c_str(), &parent) == 0 && parent.st_dev != info.st_dev;
  if (is_root || is_home || is_mount) {
    server_log(state, "The browser cache %s is a home or root folder; it is left alone.", folder.c_str());
    return false;
  }
  // Fails if the name has become a link since the checks. From here on the files are reached
  // through the descriptor, so a renamed path cannot lead the deletions elsewhere.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns the descriptor and closedir closes it; only the failure path closes
  // it by hand.
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    struct stat file {};
    // Without AT_SYMLINK_NOFOLLOW a link to a file would pass as a regular file.
    if (fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(file.st_mode)) continue;
    unlinkat(fd, entry->d_name, 0);
  }
  closedir(dir);
  return true;
}

// Looks up the cache folder where the installed kind of browser keeps its setting and empties it.
// A folder that is not set or is refused by the checks is passed over without telling the caller.
void browser_cache_dirs(ServerState* state) {
  switch (state->browser_kind) {
    case kNetscape3: {
      RegistryKey cache(HKEY_CURRENT_USER, kNetscapeCache, false);
      if (cache.ok()) empty_cache_folder(state, cache.Text("Cache Dir", kPreferredBrowserBuffer));
      return;
    }
    case kNetscape4: {
      // This is the text read at the install. After a restore it is empty, and the folder below
      // falls back to "cache" in the profile.
      const std::string prefs = prefs_text();
      std::string folder = prefs_text_value(prefs, "browser.cache.directory");
      // The preferences write each backslash as two. One of a pair is erased and the search goes
      // on after the one that stays, so four in a row become two.
      for (size_t at = folder.find("\\\\"); at != std::string::npos; at = folder.find("\\\\", at + 1)) {
        folder.erase(at, 1);
      }
      if (folder.empty()) {
        const std::string profile = webtool::netscape_profile_folder();
        if (!profile.empty()) folder = profile + "/cache";
      }
      empty_cache_folder(state, folder);
      return;
    }
    case kExplorer3: {
      RegistryKey paths(HKEY_LOCAL_MACHINE, kExplorer3Cache, false);
      if (paths.ok()) empty_cache_folder(state, paths.Text("Directory"));
      return;
    }
    case kExplorer4: {
      RegistryKey shell(HKEY_CURRENT_USER, kShellFolders, false);
      if (!shell.ok()) return;
      const std::string folder = shell.Text("Cache");
      // When the folder itself was refused, its sub-folders must not be touched either.
      if (!empty_cache_folder(state, folder)) return;
      // Then each of its sub-folders, one level down.
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;
      DIR* dir = fdopendir(fd);
      if (dir == nullptr) {
        close(fd);
        return;
      }
      while (const dirent* entry = readdir(dir)) {
        // Both names are folders to fstatat; ".." would have the files of the parent folder
        // deleted.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat info {};
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode)) continue;
        empty_cache_folder(state, folder + "/" + entry->d_name);
      }
      closedir(dir);
      return;
    }
    default:
      return;
  }
}

std::vector<std::string> extra_browser_classes(std::string_view list) {
  // class , "title" , class , "title" …: the classes are the entries that
  // are not in double quotes.
  std::vector<std::string> classes;
  // For `Foo, "Foo, a browser", Bar` the result is Foo and Bar: a quoted title is skipped up to
  // its closing quote, so the comma inside it separates nothing.
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && (list[at] == ' ' || list[at] == ',' || list[at] == '\t')) ++at;
    if (at >= list.size()) break;
    if (list[at] == '"') {
      const size_t close = list.find('"', at + 1);
      // A title without a closing quote ends the list.
      at = close == std::string_view::npos ? list.size() : close + 1;
      continue;
    }
    const size_t end = std::min(list.find(',', at), list.size());
    std::string_view name = list.substr(at, end - at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) classes.emplace_back(name);
    // Stops on the comma itself, which the skipping at the top of the loop passes over.
    at = end;
  }
  return classes;
}

// Goes through the numbered folders of /proc until one process matches a name, without regard to
// case. An empty list or an unreadable /proc counts as not running.
bool process_named_running(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + entry->d_name;
    // The kernel cuts this name to 15 characters, so a longer program name can match only through
    // the command line read below.
    std::string comm = ReadSmall(base + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    // The program's own name: the first word of its command line, without its folder.
    std::string command = ReadSmall(base + "/cmdline");
    // Arguments are separated by zero bytes: "/opt/x/foo\0-a" is cut to "/opt/x/foo", and the next
    // line leaves "foo".
    command = command.substr(0, command.find('\0'));
    command = command.substr(command.rfind('/') == std::string::npos ? 0 : command.rfind('/') + 1);
    for (const std::string& name : names) {
      if ((!comm.empty() && webtool::EqualsIgnoreCase(comm, name)) ||
          (!command.empty() && webtool::EqualsIgnoreCase(command, name))) {
        found = true;
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

bool extra_browser_window_open(ServerState* state) {
  // This desktop has no window classes: a listed browser counts as open
  // while a process of that name runs.
  return state != nullptr && process_named_running(extra_browser_classes(state->extra_browsers));
}

bool browser_process_running() {
  std::lock_guard lock(g_lock);
  // A wait of 0 returns at once, and WAIT_TIMEOUT then means that the process has not ended.
  return g_browser.started() && g_browser.Wait(0) == WAIT_TIMEOUT;
}

bool browser_window_open(ThreadHandle* handle) {
  return extra_browser_window_open(handle->state) || browser_process_running();
}

void close_browser(ThreadHandle*) {
  pid_t pid = 0;
  {
    std::lock_guard lock(g_lock);
    // Only a process started by launch_browser and still running is ended; a browser the user
    // opened is not held in g_browser.
    if (!g_browser.started() || g_browser.Wait(0) != WAIT_TIMEOUT) return;
    pid = g_browser.pid();
  }
  kill(pid, SIGTERM);
  // SIGTERM lets the browser close down by itself. The wait holds g_lock, so prefs_text and
  // browser_process_running block until it ends or times out.
  std::lock_guard lock(g_lock);
  g_browser.Wait(5000);
}

// Starts the preferred browser on the start URL, or on the tool's splash page when none is set.
// With `check` equal to 1 a browser that is already open stops the tool instead: the user is told,
// the tray icon is removed and the process ends. The pauses are three times browser_watch_second,
// so that value scales them.
void launch_browser(int check, ServerState* state) {
  const auto second = state->browser_watch_second;
  if (check == 1 && (extra_browser_window_open(state) || browser_process_running())) {
    MessageBoxA(state->main_window, server_text(text::kBrowserRunning).c_str(), state->title.c_str(),
                MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    webtool::tray_icon_remove(state->main_window, 1);
    end_process(0);
  }
  const std::string browser = webtool::preferred_browser();
  if (browser.empty()) {
    // The pause is the same as after a launch, so the caller's timing does not depend on whether a
    // browser is set.
    std::this_thread::sleep_for(3 * second);
    return;
  }
  // The start URL goes over as one argument, however it is written; the
  // tool's own pages under the names the browser uses for them.
  const std::string url = !state->startup_url.empty() ? browser_urls(state->startup_url, state->aliases)
                                                      : state->program_dir_url + "/htmdata/splash.htm";
  kro::win::Process process;
  const DWORD started = process.Start(browser, {url});
  if (started != ERROR_SUCCESS) {
    server_log(state, "The browser %s could not be started (error %lu).", browser.c_str(),
               static_cast<unsigned long>(started));
  } else {
    server_log(state, "The browser %s was started on %s.", browser.c_str(), url.c_str());
    std::lock_guard lock(g_lock);
    // Stored only after a good start, under a lock that ends before the sleep below, so others can
    // ask about the browser meanwhile.
    g_browser = std::move(process);
  }
  std::this_thread::sleep_for(3 * second);
}

void choose_browser(ThreadHandle* handle) {
  ServerState* state = handle->state;
  // Held until the function returns, also while the dialog is open, so other users of state_lock
  // wait for the user's answer.
  std::unique_lock lock(state->state_lock);
  std::string suggestion = webtool::preferred_browser();
  if (suggestion.empty()) {
    RegistryKey netscape(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "Netscape.exe").c_str(), false);
    if (netscape.ok()) {
      // A null name reads the key's default value, which under App Paths is the program's path.
      // Explorer is tried only when the Netscape key cannot be opened.
      suggestion = netscape.Text(nullptr, 512);
    } else if (RegistryKey explorer(HKEY_LOCAL_MACHINE, (std::string(kAppPaths) + "IEXPLORE.EXE").c_str(),
                                    false);
               explorer.ok()) {
      suggestion = explorer.Text(nullptr, 512);
    }
  }
  kro::win::Shell().ShowMainWindow(state->main_window, kro::win::ShowCommand::kShow);
  kro::win::FileDialogSpec spec;
  spec.filter = server_text(text::kBrowserFilter);
  spec.initial_name = suggestion.substr(0, 511);
  spec.flags = kro::win::OFN_HIDEREADONLY | kro::win::OFN_NOCHANGEDIR | kro::win::OFN_PATHMUSTEXIST;
  const std::optional<std::string> chosen = kro::win::Shell().ChooseFile(state->main_window, spec);
  // A cancelled dialog leaves the stored choice as it was.
  if (!chosen || chosen->empty()) return;
  RegistryKey key(HKEY_CURRENT_USER, kProxyRegistryKey, true);
  if (!key.ok()) return;
  // Cuts a longer path to 999 characters, where set_preferred_browser refuses one of 1,000 or
  // more.
  key.SetText("Preferred Browser", chosen->substr(0, kPreferredBrowserBuffer - 1));
  key.Flush();
}

// Stores the program only if its path is absolute, fits the limit and leads to a regular file that
// can be executed; otherwise it returns false and the old choice stays. stat follows links, so a
// link to a program is accepted.
bool set_preferred_browser(const std::string& program) {
  if (program.empty() || program[0] != '/' || program.size() >= kPreferredBrowserBuffer) return false;
  struct stat info {};
  // The mode test asks for at least one execute bit, and access asks whether this process may run
  // the file.
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0 ||
      access(program.c_str(), X_OK) != 0) {
    return false;
  }
  RegistryKey key(HKEY_CURRENT_USER, kProxyRegistryKey, true);
  if (!key.ok()) return false;
  key.SetText("Preferred Browser", program);
  key.Flush();
  return true;
}

// Resets the globals only: the registry and prefs.js are not put back, and with the text cleared a
// later Netscape 4 restore does nothing.
void reset_browser_integration() {
  std::lock_guard lock(g_lock);
  g_prefs_text.clear();
  g_profile_folder.clear();
  g_browser = kro::win::Process();
}

}  // namespace pagekeep
