/*
 * Answers setting lookups from the process environment and, failing that, from a cached copy of
 * the ini file in the data folder. Lookups that reach the file go through Refresh, which compares
 * the file's stat data with the cached stamps and parses it again only when they differ. The cache
 * and its generation number are one shared state guarded by g_env_mutex, which the public calls
 * take before they touch it. Writing a setting replaces the file and then refreshes, so the new
 * value and generation show at once.
 */
#include "platform/cairn/cairn_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/ini_file.h"

namespace {

// Guards State(). Refresh and Lookup expect it to be held already and do not take it themselves,
// as it is not recursive.
std::mutex g_env_mutex;

// What was read of "cairn.ini" last, and when the file looked like this.
struct IniState {
  std::string path;
  bool loaded = false;
  bool exists = false;
  struct timespec mtime {};
  off_t size = 0;
  ino_t inode = 0;
  std::vector<cairn::IniEntry> entries;
  uint16_t generation = 1;
};

// Allocated on first use and never destroyed, so it stays usable while other static objects are
// torn down at exit.
IniState& State() {
  static auto* state = new IniState;
  return *state;
}

// The data folder as configured, which may be relative.
std::string ConfiguredDataDir() {
  // A variable that is set but empty counts as unset here, and the next choice is tried.
  if (const char* dir = std::getenv(CAIRN_ENV_DATA_DIR); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/cairn";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/cairn";
}

// The data folder as an absolute path. A relative setting is taken against
// the working folder the first time it is seen, so that settings, log and
// databases all land in one place even when the process later changes its
// working folder.
std::string DataDir() {
  static std::mutex mutex;
  static std::string* configured = new std::string;
  static std::string* absolute = new std::string;
  std::string dir = ConfiguredDataDir();
  if (dir[0] == '/') return dir;
  std::lock_guard<std::mutex> guard(mutex);
  // Resolved again only when the configured text changes. With "data" first seen in /srv the
  // answer stays /srv/data after a move to /tmp.
  if (dir != *configured) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(dir, ec);
    *configured = dir;
    *absolute = ec ? dir : full.lexically_normal().string();
  }
  return *absolute;
}

// Compares in order and by exact case, so moving a line or changing the case of a name also counts
// as a change.
bool SameEntries(const std::vector<cairn::IniEntry>& a, const std::vector<cairn::IniEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].value != b[i].value) return false;
  }
  return true;
}

// Re-reads the file when it changed on disk (or the data folder moved);
// raises the generation when the settings differ. Under g_env_mutex.
void Refresh() {
  IniState& s = State();
  std::string path = DataDir() + "/" CAIRN_INI_NAME;
  // The stamps are taken before the file is read. If a writer gets in between, the older stamps
  // are stored and the next call reads again.
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (s.loaded && path == s.path && exists == s.exists &&
      (!exists || (st.st_mtim.tv_sec == s.mtime.tv_sec && st.st_mtim.tv_nsec == s.mtime.tv_nsec &&
                   st.st_size == s.size && st.st_ino == s.inode))) {
    return;
  }
  std::vector<cairn::IniEntry> entries;
  if (exists) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    cairn::IniParse parse = cairn::ParseIni(text.str());
    for (int line : parse.bad_lines)
      CairnLogPrintf("%s line %d ignored: not a name=value line", path.c_str(), line);
    entries = std::move(parse.entries);
  }
  // The first load does not raise the generation, as nothing was handed out before it. A file that
  // disappears leaves no entries, which counts as a change if there were some.
  if (s.loaded && !SameEntries(entries, s.entries)) ++s.generation;
  s.path = path;
  s.loaded = true;
  s.exists = exists;
  s.mtime = st.st_mtim;
  s.size = st.st_size;
  s.inode = st.st_ino;
  s.entries = std::move(entries);
}

// The value of a setting, or null. Under g_env_mutex.
const std::string* Lookup(const char* name, std::string* env_value) {
  // An environment value wins even when it is empty, and the file is then not looked at. It is
  // copied into the caller's string so that the returned pointer outlives this call. A pointer to
  // a file entry, by contrast, lasts only until the next Refresh, so callers use it before
  // releasing the lock.
  if (const char* v = std::getenv(name)) {
    *env_value = v;
    return env_value;
  }
  Refresh();
  const std::string* found = nullptr;
  for (const cairn::IniEntry& e : State().entries) {
    // There is no early exit, so the last of several lines with the same name wins.
    if (cairn::IniNameEquals(e.name, name)) found = &e.value;
  }
  return found;
}

// These characters would make the written line read back as something else: a section, a comment,
// a shorter name or two lines.
bool ValidName(const char* name) {
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p) {
    if (*p == '=' || *p == '[' || *p == '\n' || *p == '\r' || *p == ';' || *p == '#') return false;
  }
  return true;
}

}  // namespace

int32_t CairnEnvGetNumber(const char* name) {
  if (!name) return 0;
  std::lock_guard<std::mutex> guard(g_env_mutex);
  std::string env_value;
  const std::string* value = Lookup(name, &env_value);
  if (!value) return 0;
  errno = 0;
  long long n = std::strtoll(value->c_str(), nullptr, 0);
  // Values outside 32 bits are clamped, not cut: 3000000000 gives 2147483647.
  if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) return n < 0 ? INT32_MIN : INT32_MAX;
  return static_cast<int32_t>(n);
}

int CairnEnvGetText(const char* name, char* out, uint16_t max_len) {
  if (!out) return 0;
  out[0] = '\0';
  if (!name) return 0;
  std::lock_guard<std::mutex> guard(g_env_mutex);
  std::string env_value;
  const std::string* value = Lookup(name, &env_value);
  if (!value) return 0;
  // Longer text is cut without an error: "abcdef" with max_len 4 gives "abcd" and still returns 1.
  size_t len = value->size() < max_len ? value->size() : max_len;
  std::memcpy(out, value->data(), len);
  out[len] = '\0';
  return 1;
}

uint16_t CairnEnvGeneration(void) {
  std::lock_guard<std::mutex> guard(g_env_mutex);
  Refresh();
  return State().generation;
}

CairnStatus CairnEnvSet(const char* name, const char* value) {
  if (!ValidName(name)) return CAIRN_ERR_BAD_ARGUMENT;
  if (value && (std::strchr(value, '\n') || std::strchr(value, '\r'))) return CAIRN_ERR_BAD_ARGUMENT;
  std::lock_guard<std::mutex> guard(g_env_mutex);
  std::string dir = DataDir();
  std::error_code ec;
  // The result is not checked here; a folder that could not be made shows up as a failed write
  // below.
  std::filesystem::create_directories(dir, ec);
  std::string path = dir + "/" CAIRN_INI_NAME;
  std::string text;
  {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
  }
  std::string updated = cairn::IniWithSetting(text, name, value);
  // Replace the file whole: write beside it, then rename over it.
  std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << updated;
    // Buffered bytes may fail only when they are flushed, for instance on a full disk, so the
    // stream is tested after this.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return CAIRN_ERR_FILE_IO;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return CAIRN_ERR_FILE_IO;
  }
  Refresh();
  return CAIRN_NOERROR;
}

CairnStatus CairnDataDirGet(char* out, uint16_t size) {
  if (!out || size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  out[0] = '\0';
  std::string dir = DataDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The size includes the NUL: "/data" needs 6 bytes.
  if (dir.size() + 1 > size) return CAIRN_ERR_BUFFER_TOO_SMALL;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Tests the outcome instead of the creation status, which also catches an ordinary file standing
  // at that path.
  if (!std::filesystem::is_directory(dir, ec)) return CAIRN_ERR_FILE_IO;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return CAIRN_NOERROR;
}
