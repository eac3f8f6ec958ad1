/*
 * Brings the local server from an empty state to running and takes it down again.
 * startup_configure fills a new ServerState from the process environment, the registry,
 * "cairn.ini" and the items of a configuration document, then points the browser at the server and
 * writes the splash page. Database work goes through db_call to the service thread, so that thread
 * is started before the first item is read. Unreadable and missing values both come back as empty
 * texts, which the callers turn into defaults. At the end save_shutdown_items has to run while
 * database calls still work, and remove_temp_dir after it, because that one may free the state.
 */
#include "webtool/pagekeep/startup.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/win/prompts.h"
#include "platform/win/registry.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/server_text.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tray_icon.h"
#include "webtool/pagekeep/browser_integration.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/program_images.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr char kLaunchFile[] = "wxlaunch.dat";
constexpr char kCairnIni[] = "cairn.ini";
// A longer work folder path is cut to this many characters.
constexpr size_t kMostProgramDir = 2040;
// A longer value is dropped, not cut: ini_text_value then answers an empty text.
constexpr size_t kMostIniValue = 256;
constexpr uint16_t kDefaultPort = 8088;

// Set once by startup_configure and read through underline_disabled; atomic because the readers
// may be on other threads. False until the configuration has been read.
std::atomic<bool> g_disable_underline{false};

// A failed call and a missing item look the same to the caller: both give an empty text.
std::string EnvironmentItem(ThreadHandle* handle, const char* name) {
  char buffer[kEnvironmentBufferSize] = {};
  if (db_call(handle, kOpGetEnvironment, reinterpret_cast<intptr_t>(name), sizeof buffer,
              reinterpret_cast<intptr_t>(buffer)) != 0) {
    return {};
  }
  // Ends the text even if the call filled the whole buffer.
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

// The name and value travel by address, so both must live until db_call returns. Callers clear an
// item by storing an empty text, since EnvironmentItem reads empty and missing alike.
void SetEnvironmentItem(ThreadHandle* handle, const char* name, const std::string& value) {
  db_call(handle, kOpSetEnvironment, reinterpret_cast<intptr_t>(name),
          reinterpret_cast<intptr_t>(value.c_str()), 1);
}

// A numeric item; an empty text counts as missing.
template <typename Number>
Number NumberOr(const std::string& value, Number fallback, long low, long high) {
  // Out-of-range numbers are replaced by the fallback, not clamped: with the range 10 to 3600000
  // and the fallback 5000, "5" gives 5000 and not 10.
  if (value.empty()) return fallback;
  const long number = webtool::ParseDecimalPrefix(value);
  if (number < low || number > high) return fallback;
  return static_cast<Number>(number);
}

}  // namespace

// Strict, unlike NumberOr: after trimming blanks and a trailing carriage return, only digits may
// remain, so a sign or a unit makes the whole text unusable. " 8088\r" gives 8088, "65536" and
// "80a" give nothing. `low` lets the caller decide whether 0 is a port.
std::optional<uint16_t> port_number(std::string_view text, long low) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t end = text.size();
  while (end > at && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  // Five digits at most keep the sum below 100000, so it can't overflow; leading zeros count, so
  // "000080" is refused.
  if (at == end || end - at > 5) return std::nullopt;
  long number = 0;
  for (size_t i = at; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    number = number * 10 + (text[i] - '0');
  }
  if (number < low || number > 65535) return std::nullopt;
  return static_cast<uint16_t>(number);
}

namespace {

// A document handle of 0 stands for no configuration document and reads as empty items, so startup
// can go on with its defaults. The result ends at the first zero byte of the item.
std::string ItemText(ThreadHandle* handle, KVHANDLE doc, const char* name) {
  if (doc == 0) return {};
  char buffer[2048] = {};
  uint32_t length = 0;
  uint32_t type = KV_TYPE_TEXT;
  if (db_call(handle, kOpItemFetch, doc, reinterpret_cast<intptr_t>(name), sizeof buffer - 1,
              reinterpret_cast<intptr_t>(&length), reinterpret_cast<intptr_t>(&type),
              reinterpret_cast<intptr_t>(buffer)) != 0) {
    return {};
  }
  // The length is limited to the buffer, so the terminator stays inside it whatever length the
  // call reports.
  buffer[std::min<size_t>(length, sizeof buffer - 1)] = '\0';
  return buffer;
}

// Does nothing without a document. The values are put on the open document; startup_configure asks
// for the save when it closes it.
void PutItemText(ThreadHandle* handle, KVHANDLE doc, const char* name, const std::string& value) {
  if (doc == 0) return;
  db_call(handle, kOpItemPut, doc, reinterpret_cast<intptr_t>(name), 0, static_cast<intptr_t>(value.size()),
          KV_TYPE_TEXT, reinterpret_cast<intptr_t>(value.c_str()), 0);
}

// Only a REG_SZ value of the current user counts; a missing key, another type or a value too long
// for the buffer gives an empty text.
std::string RegistryText(const char* key_path, const char* value_name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buffer[1001] = {};
  // One byte is held back from the query: a registry text may be stored without its terminator,
  // and the zeroed last byte then ends it.
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  const LONG read =
      RegQueryValueExA(key, value_name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return {};
  return buffer;
}

void SetRegistryText(const char* key_path, const char* value_name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  // The size of a REG_SZ value includes its terminating zero, hence the + 1.
  RegSetValueExA(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegFlushKey(key);
  RegCloseKey(key);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// startup_configure uses the database entry right after this call, so it must not return. The tray
// icon is removed first because the process ends here.
void NoConfiguration(ServerState* state) {
  MessageBoxA(state->main_window, server_text(text::kNoConfiguration).c_str(), state->title.c_str(),
              MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
  webtool::tray_icon_remove(state->main_window, 1);
  end_process(0);
}

// The data folder named by the work folder's "cairn.ini", when it names one.
void UseConfiguredDataFolder(const std::string& work) {
  // Must run before the service thread starts, as that thread makes the missing databases. A
  // relative folder is taken from the work folder: "data" under "/srv/pk" becomes "/srv/pk/data".
  // A value already in the environment is replaced.
  std::string folder = cairn_ini_value(kCairnIni, "Cairn", "Directory");
  if (folder.empty()) return;
  if (folder.front() != '/') folder = work + "/" + folder;
  setenv("CAIRN_DATA_DIR", folder.c_str(), 1);
}

// Expands the splash template into "htmdata/splash.htm" (on the service
// thread, through opcode 34).
void WriteSplashPage(ThreadHandle* handle, const char* name) {
  const auto text = read_template_file(handle, name);
  if (!text) return;
  const std::string target = "htmdata/splash.htm";
  // The page is written beside its target and renamed over it, so a reader sees the old page or
  // the finished one, not a half-written one. Both paths are relative and rely on the work folder
  // being current and "htmdata" existing.
  const std::string temp = target + ".new";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) return;
  auto context = template_context_new(handle, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  db_call(handle, kOpExpandTemplate, reinterpret_cast<intptr_t>(context.get()),
          reinterpret_cast<intptr_t>(out), reinterpret_cast<intptr_t>(text->c_str()));
  // Buffered output may fail only when it is flushed, so the result of fclose decides whether the
  // new page replaces the old one.
  const bool ok = std::fclose(out) == 0;
  if (!ok || std::rename(temp.c_str(), target.c_str()) != 0) std::remove(temp.c_str());
}

}  // namespace

bool underline_disabled() { return g_disable_underline; }

// A file that can't be opened or read gives the same empty text as a missing entry.
std::string cairn_ini_value(const std::string& path, const char* section, const char* name) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const auto text = webtool::read_small_file(file);
  std::fclose(file);
  return text ? ini_text_value(*text, section, name) : std::string();
}

// The first matching line wins, and names compare without regard to case. A null section matches
// entries anywhere, before or under any header. Blanks around '=' are not trimmed: "Directory =
// data" doesn't match "Directory", because the name compared still ends in a space.
std::string ini_text_value(std::string_view text, const char* section, const char* name) {
  bool in_section = section == nullptr;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack its newline; then end + 1 would pass the end of the text, so it is
    // limited.
    text.remove_prefix(std::min(end + 1, text.size()));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      const size_t close = line.find(']');
      if (section != nullptr) {
        // For "[Cairn]" the bracket is found at 6 and the five characters from 1 are compared. A
        // header without its bracket ends the current section.
        in_section =
            close != std::string_view::npos && webtool::EqualsIgnoreCase(line.substr(1, close - 1), section);
      }
      continue;
    }
    if (!in_section) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || !webtool::EqualsIgnoreCase(line.substr(0, equals), name))
      continue;
    const std::string_view value = line.substr(equals + 1);
    return value.size() > kMostIniValue ? std::string() : std::string(value);
  }
  return {};
}

// The C library's `timezone` holds seconds west of UTC without daylight saving, and is valid only
// after tzset. UTC+1 has -3600 and gives -60; UTC-5 has 18000 and gives 300.
long local_minutes_west() {
  tzset();
  return ::timezone / 60;
}

// Whole hours up to twelve either way become the hour count: 300 gives "5", -60 gives "-1". The
// listed part-hour zones are written as minutes followed by two digits of hours, so -345 (5 h 45
// min east) is "-4505". Any other offset gives "0", the same as UTC.
std::string timezone_item(long minutes_west) {
  if (minutes_west != 0 && minutes_west % 60 == 0 && minutes_west >= -720 && minutes_west <= 720) {
    return std::to_string(minutes_west / 60);
  }
  static constexpr struct {
    long minutes;
    const char* item;
  } kParts[] = {{210, "3003"},   {570, "3009"},   {-210, "-3003"}, {-270, "-3004"},
                {-330, "-3005"}, {-345, "-4505"}, {-390, "-3006"}, {-570, "-3009"},
                {-630, "-3010"}, {-690, "-3011"}, {-765, "-4512"}};
  for (const auto& part : kParts) {
    if (part.minutes == minutes_west) return part.item;
  }
  return "0";
}

void set_timezone_env(ThreadHandle* handle) {
  const std::string item = timezone_item(local_minutes_west());
  SetEnvironmentItem(handle, "ZONE_SET", "1");
  SetEnvironmentItem(handle, "Timezone", item);
  // `daylight` tells whether the zone has daylight saving rules at all, not whether they apply
  // today.
  SetEnvironmentItem(handle, "DST", ::daylight != 0 ? "1" : "0");
}

// The order of the steps matters: the data folder is set before the service thread starts, the
// settings document stays open until the proxy values are put into it, and the browser starts
// last. The returned state is also kept in `handle`, through which remove_temp_dir later frees it.
ServerState* startup_configure(const char* command_line, HWND main_window, HWND log_list_box,
                               ThreadHandle* handle) {
  auto* state = new ServerState();
  // Set before any database call, since those are given only the handle.
  handle->state = state;
  const char* log = std::getenv(kLogEnvironment);
  // Only the exact text "1" turns the log on.
  state->log_enabled = log != nullptr && std::strcmp(log, "1") == 0 ? 1 : 0;
  state->main_window = main_window;
  state->log_list_box = log_list_box;
  state->title = server_text(text::kTitle);
  state->default_web_database = server_text(text::kDefaultWebDatabase);

  std::error_code error;
  std::string work = std::filesystem::current_path(error).string();
  if (work.size() > kMostProgramDir) work.resize(kMostProgramDir);
  state->program_dir = work;
  state->program_dir_url = program_image_url(state->aliases);
  // A folder that exists already is not an error here, and the error_code overload reports other
  // failures without throwing.
  std::filesystem::create_directory(work + "/wtemp", error);
  std::filesystem::create_directory(work + "/htmdata", error);
  server_log(state, "Pagekeep starts in the work folder %s.", work.c_str());

  const std::string dashboard = RegistryText(kRegistryKey, "DashboardState");
  state->dashboard_state = NumberOr<uint16_t>(dashboard, 1, 0, 65535);

  UseConfiguredDataFolder(work);
  // The service thread makes the tool's missing databases before anything
  // else, so the configuration database is there unless it cannot be made.
  start_thread('f', 1, state, "");
  auto* config = reinterpret_cast<DbCacheEntry*>(
      db_call(handle, kOpDatabaseOpenCached, reinterpret_cast<intptr_t>("Local"),
              reinterpret_cast<intptr_t>(webtool::kConfigDatabase)));
  // The result is a pointer carried in a word; -1 is what the request slot holds initially, so it
  // counts as a failure just like null.
  if (config == nullptr || reinterpret_cast<intptr_t>(config) == -1) NoConfiguration(state);
  const KVHANDLE config_db = config->handle;

  // Reopens the database that save_shutdown_items recorded. Server and path fall back separately.
  // The result isn't tested here; later steps check repository_db for null instead.
  std::string server = EnvironmentItem(handle, "$Pagekeep_Last_Web_DBServer");
  std::string database = EnvironmentItem(handle, "$Pagekeep_Last_Web_Database");
  if (server.empty()) server = "Local";
  if (database.empty()) database = state->default_web_database;
  db_call(handle, kOpDatabaseOpenCached, reinterpret_cast<intptr_t>(server.c_str()),
          reinterpret_cast<intptr_t>(database.c_str()));

  // Looks up the document whose form is "Configuration". If any step fails, `doc` stays 0,
  // ItemText gives empty texts and PutItemText does nothing.
  KVHANDLE index = 0;
  KVHANDLE doc = 0;
  if (db_call(handle, kOpIndexOpen, config_db, reinterpret_cast<intptr_t>(&index)) == 0) {
    const char* query = "Select Form=\"Configuration\"";
    uint32_t note = 0;
    uint32_t level = 0;
    if (db_call(handle, kOpIndexSearch, index, reinterpret_cast<intptr_t>(query), 0, 0) == 0 &&
        db_call(handle, kOpIndexNavigate, index, KV_NAV_POSITION, KV_NAV_BACK,
                reinterpret_cast<intptr_t>(&note), reinterpret_cast<intptr_t>(&level)) == 0) {
      if (db_call(handle, kOpDocumentOpen, config_db, note, 0, reinterpret_cast<intptr_t>(&doc)) != 0)
        doc = 0;
    }
    // Only the note id was needed from the index; the document stays open for the reads and writes
    // below.
    db_call(handle, kOpIndexClose, index);
  }

  // Later sources override earlier ones, and an unusable one leaves the port as it was: with
  // "9000" in LocalPort and "70000" in the environment, 9000 is used. Port 0 is accepted from the
  // environment only.
  state->local_port = kDefaultPort;
  const std::string configured = ItemText(handle, doc, "LocalPort");
  if (const auto port = port_number(configured, 1)) {
    state->local_port = *port;
  } else if (!configured.empty()) {
    server_log(state, "\nThe port \"%s\" of \"LocalPort\" is not usable (1 to 65535); port %u is used.",
               configured.c_str(), static_cast<unsigned>(state->local_port));
  }
  if (const char* port = std::getenv(kPortEnvironment); port != nullptr && *port != '\0') {
    if (const auto number = port_number(port, 0)) {
      state->local_port = *number;
    } else {
      server_log(state, "\nThe port \"%s\" of %s is not usable (0 to 65535); port %u is used.", port,
                 kPortEnvironment, static_cast<unsigned>(state->local_port));
    }
  }
  const std::string underline = ItemText(handle, doc, "DisableUnderline");
  // Only a capital Y as the first character counts.
  g_disable_underline = !underline.empty() && underline[0] == 'Y';
  SetEnvironmentItem(handle, "$Pagekeep_Running", "TRUE");
  state->startup_url = ItemText(handle, doc, "StartupURL");
  state->dashboard_style = NumberOr<uint16_t>(ItemText(handle, doc, "DashboardStyle"), 0, 0, 65535);

  // A launch file replaces StartupURL for this start alone: it is deleted once opened, even if
  // reading it failed, in which case StartupURL stays.
  if (FILE* launch = std::fopen(kLaunchFile, "rb"); launch != nullptr) {
    if (auto url = webtool::read_small_file(launch)) state->startup_url = *url;
    std::fclose(launch);
    std::remove(kLaunchFile);
  }
  state->startup_target = "_top";

  state->job_runner_limit =
      NumberOr<int16_t>(EnvironmentItem(handle, "$Pagekeep_Number_Replicators_Allowed"), 3, 0, 32767);
  state->network_timeout =
      NumberOr<int16_t>(EnvironmentItem(handle, "$Pagekeep_Network_Timeout"), 120, 0, 32767);
  state->lines_in_view = NumberOr<int32_t>(EnvironmentItem(handle, "$Pagekeep_LinesInView"), 30, 1, 100000);
  state->extra_browsers = EnvironmentItem(handle, "$Pagekeep_Add_Browsers");
  // The lower limits of this and the next setting keep the waits from becoming zero. With the
  // default of 5000 the scheduler's first pass comes after 20 seconds.
  state->scheduler_period = std::chrono::milliseconds(
      NumberOr<int32_t>(EnvironmentItem(handle, "$Pagekeep_Scheduler_Period"), 5000, 10, 3600000));
  state->browser_watch_second = std::chrono::milliseconds(
      NumberOr<int32_t>(EnvironmentItem(handle, "$Pagekeep_Browser_Watch_Second"), 1000, 1, 60000));

  // The item is a one-time order: it is moved into the registry, where the check below looks, and
  // then cleared, so that a later choice isn't overwritten at the next start.
  if (std::string preferred = EnvironmentItem(handle, "$Pagekeep_Preferred_Browser"); !preferred.empty()) {
    SetRegistryText(kProxyRegistryKey, "Preferred Browser", preferred);
    SetEnvironmentItem(handle, "$Pagekeep_Preferred_Browser", "");
  }

  if (!EnvironmentItem(handle, "$Pagekeep_PageSortingChanged").empty()) {
    // Cleared before the question, so the user is asked once, whatever the answer.
    SetEnvironmentItem(handle, "$Pagekeep_PageSortingChanged", "");
    DbCacheEntry* repository = state->repository_db;
    if (repository != nullptr &&
        MessageBoxA(main_window, server_text(text::kRebuildViews).c_str(), state->title.c_str(),
                    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES) {
      // Raised only around these four view calls and lowered again before startup goes on.
      state->rebuilding_views = 1;
      for (int view : {text::kRepositoryViewByKey, text::kRepositoryViewByCategory,
                       text::kRepositoryViewByDate, text::kRepositoryViewByTitle}) {
        const std::string name = server_text(view);
        db_call(handle, kOpViewGetCached, repository->handle, reinterpret_cast<intptr_t>(name.c_str()));
      }
      state->rebuilding_views = 0;
    }
  }

  std::string preferred = RegistryText(kProxyRegistryKey, "Preferred Browser");
  // A registry entry may name a program that is gone. choose_browser hands its choice back through
  // the registry, so the value is read again; without a usable one the user is told and startup
  // continues.
  if (!IsFile(preferred)) {
    choose_browser(handle);
    preferred = RegistryText(kProxyRegistryKey, "Preferred Browser");
    if (!IsFile(preferred)) {
      MessageBoxA(main_window, server_text(text::kNoPreferredBrowser).c_str(), state->title.c_str(),
                  MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    }
  }
  PutItemText(handle, doc, "PreferredBrowser", preferred);

  // The browser is pointed at this server; what it used before is the
  // upstream proxy, kept in the configuration for the starts that find the
  // browser pointed here already.
  const BrowserUpstream upstream = install_browser_proxy(state);
  // A proxy switched on but without a host is the case where the saved upstream has to be used.
  if (upstream.proxy_switch != 0 && upstream.host.empty()) {
    state->upstream_proxy = ItemText(handle, doc, "HTTPProxy");
    state->proxy_bypass = ItemText(handle, doc, "ProxyOverrides");
  } else {
    // Otherwise the browser's own settings are current and replace the saved ones. With no host,
    // empty texts are stored, so an old proxy doesn't return at a later start.
    state->upstream_proxy = upstream.host;
    state->proxy_bypass = upstream.host.empty() ? std::string() : upstream.bypass;
    PutItemText(handle, doc, "HTTPProxy", state->upstream_proxy);
    PutItemText(handle, doc, "ProxyOverrides", state->proxy_bypass);
  }

  // PreferredBrowser, HTTPProxy and ProxyOverrides are saved by this close, so they must be put
  // before it, and `doc` must not be used after it.
  if (doc != 0) db_call(handle, kOpDocumentClose, doc, KV_DOC_SAVE);
  server_log(state, "The database API was initialised successfully; data in the folder of server \"Local\".");

  // The joined path is a temporary that lives until the end of this statement, long enough for the
  // call it is passed to.
  db_call(handle, kOpSchedulesRedirect, 0,
          reinterpret_cast<intptr_t>((work + "/htmdata/wkspace.htm").c_str()));
  webtool::status_file_write(" ");
  // The null section finds PagekeepType under any header or none. The answer picks the splash
  // template, and only a stand-alone installation has its time zone items set.
  const bool stand_alone =
      webtool::EqualsIgnoreCase(cairn_ini_value(kCairnIni, nullptr, "PagekeepType"), "StandAlone");
  WriteSplashPage(handle, stand_alone ? "splash.pro" : "splashli.pro");
  if (stand_alone) set_timezone_env(handle);

  const std::string line = command_line != nullptr ? command_line : "";
  // An empty command line or exactly "/s" starts without a browser and sets driver_mode; any other
  // text launches one.
  if (!line.empty() && line != "/s") {
    browser_cache_dirs(state);
    launch_browser(1, state);
  } else {
    state->driver_mode = 1;
  }
  const std::string running = server_text(text::kRunning);
  webtool::status_file_write(running);
  server_log(state, "%s", running.c_str());
  return state;
}

// Needs a handle with a state and a service thread that still answers. The stored server and path
// are what the next startup_configure reopens; without a repository the earlier values stay.
void save_shutdown_items(ThreadHandle* handle) {
  ServerState* state = handle->state;
  SetEnvironmentItem(handle, "$Pagekeep_Running", "");
  if (DbCacheEntry* repository = state->repository_db; repository != nullptr) {
    // Copied first, so the texts handed to the calls don't depend on the cache entry staying
    // unchanged.
    const std::string server = repository->server;
    const std::string path = repository->path;
    SetEnvironmentItem(handle, "$Pagekeep_Last_Web_DBServer", server);
    SetEnvironmentItem(handle, "$Pagekeep_Last_Web_Database", path);
  }
}

// Gives the browser its former proxy settings back and removes "wtemp" with its contents. A second
// call through the same handle does nothing once the state is freed.
void remove_temp_dir(ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (state == nullptr) return;
  browser_cache_dirs(state);
  restore_browser_proxy(state);
  std::error_code error;
  std::filesystem::remove_all(state->program_dir + "/wtemp", error);
  // Threads that are still counted may hold the state's address, so it is freed only when none is
  // left; otherwise it stays allocated.
  if (state->thread_count == 0) {
    delete state;
    handle->state = nullptr;
  }
}

}  // namespace pagekeep
