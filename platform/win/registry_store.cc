/*
 * Loads a hive's text file into a RegKey tree, hands the tree to the caller's function and, for a
 * change, writes the result back. No tree is kept between calls, so the file is the shared state
 * and each call parses it afresh. ReadHive loads without a lock; ChangeHive makes the folder,
 * takes the lock, loads, runs the change and stores, in that order. Both go through LoadHive, so a
 * hive that cannot be read or parsed stops the call before the caller's function runs.
 */
#include "platform/win/registry_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kro::win {
namespace {

constexpr const char* kRegistryDirVariable = "KRO_REGISTRY_DIR";
constexpr const char* kRegistrySubdir = "/kro/registry";
// A hive file larger than this is refused as damaged.
constexpr off_t kMaxHiveFileSize = 64 << 20;

std::atomic<void (*)(int)> g_write_hook{nullptr};

// These names become the file names of the hive and its lock, so changing one would make existing
// hives appear empty.
const char* HiveName(Hive hive) {
  return hive == Hive::kCurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// Closes a file descriptor when it goes out of scope.
class Fd {
 public:
  // Takes ownership of the descriptor. A negative one, from a failed open, is accepted and not
  // closed, so callers test get() afterwards.
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates the folder and its parents (mode 0700 for the ones it makes).
bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  // Parents come first: for /a/b/c with just /a present, the recursion makes /a/b and then /a/b/c.
  // It stops at a slash in first place, so the root itself is not attempted.
  if (slash != std::string::npos && slash > 0 && !MakeDirs(dir.substr(0, slash))) return false;
  // Another process may create the folder between the stat and this call, so EEXIST counts as
  // success.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Reads the whole hive file into `root`.
LONG LoadHive(Hive hive, RegKey& root) {
  const std::string path = HiveFilePath(hive);
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // No file yet means an empty hive: root stays as passed in and the caller goes on.
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;
    std::fprintf(stderr, "registry: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return ERROR_CANTREAD;
  }
  struct stat st {};
  // Looking at the open descriptor rather than the path means the file checked is the one then
  // read.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveFileSize) {
    std::fprintf(stderr, "registry: %s is not a readable hive file\n", path.c_str());
    return ERROR_CANTREAD;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::fprintf(stderr, "registry: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
      return ERROR_CANTREAD;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // The file may have grown since its size was taken, so the limit is applied again to the bytes
    // really read.
    if (text.size() > static_cast<size_t>(kMaxHiveFileSize)) return ERROR_CANTREAD;
  }
  if (auto error = ParseHive(text, root)) {
    std::fprintf(stderr, "registry: %s:%d: %s; the hive is left untouched\n", path.c_str(), error->line,
                 error->message.c_str());
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

// A write may take fewer bytes than asked, so the loop moves on by what was accepted. A result of
// zero counts as failure, since retrying it could loop forever.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Writes the hive to "<file>.tmp" and renames it over the hive file. Runs
// under the hive's lock, so the temporary name is the writer's alone; one
// left behind by a writer that died is simply overwritten.
LONG StoreHive(Hive hive, const RegKey& root) {
  const std::string path = HiveFilePath(hive);
  const std::string temp = path + ".tmp";
  const std::string text = SerializeHive(
      root, std::string("Registry hive ") + HiveName(hive) + ". Edit only while no program runs.");
  // A hive the readers would refuse is not written: the change fails and the
  // old hive stays.
  if (text.size() > static_cast<size_t>(kMaxHiveFileSize)) {
    std::fprintf(stderr, "registry: the changed hive %s would be too large to read; not written\n",
                 path.c_str());
    return ERROR_CANTWRITE;
  }
  void (*hook)(int) = g_write_hook.load();
  {
    Fd fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      std::fprintf(stderr, "registry: cannot create %s: %s\n", temp.c_str(), std::strerror(errno));
      return ERROR_CANTWRITE;
    }
    // The text goes out in two parts so that stage 1 of the hook sees a file that is really half
    // written.
    const size_t half = text.size() / 2;
    bool ok = WriteAll(fd.get(), text.data(), half);
    if (ok && hook != nullptr) hook(1);
    // The bytes must reach the disk before the rename, or a power failure could leave the hive's
    // name on unfinished content.
    ok = ok && WriteAll(fd.get(), text.data() + half, text.size() - half) && fsync(fd.get()) == 0;
    if (!ok) {
      std::fprintf(stderr, "registry: cannot write %s: %s\n", temp.c_str(), std::strerror(errno));
      unlink(temp.c_str());
      return ERROR_CANTWRITE;
    }
  }
  if (hook != nullptr) hook(2);
  // Both names lie in one folder, hence on one file system, where rename replaces the old file in
  // a single step.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    std::fprintf(stderr, "registry: cannot replace %s: %s\n", path.c_str(), std::strerror(errno));
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryDir() {
  if (const char* dir = std::getenv(kRegistryDirVariable); dir != nullptr && *dir != '\0') {
    // "/tmp/reg//" becomes "/tmp/reg", while a lone "/" is kept.
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return std::string(config) + kRegistrySubdir;
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    home = pw->pw_dir;  // no HOME (a service): the account's home folder
  }
  return home + "/.config" + kRegistrySubdir;
}

std::string HiveFilePath(Hive hive) { return RegistryDir() + '/' + HiveName(hive) + ".reg"; }

// The tree lives until this call returns, so `read` must copy whatever it wants to keep.
LONG ReadHive(Hive hive, const std::function<LONG(const RegKey& root)>& read) {
  RegKey root;
  if (LONG error = LoadHive(hive, root); error != ERROR_SUCCESS) return error;
  return read(root);
}

LONG ChangeHive(Hive hive, const std::function<LONG(RegKey& root, bool& changed)>& change) {
  const std::string dir = RegistryDir();
  if (!MakeDirs(dir)) {
    std::fprintf(stderr, "registry: cannot create the folder %s: %s\n", dir.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // The lock needs a file of its own: each store replaces the hive file, so a lock on that would
  // stay with the old one and a second writer could lock the new one.
  const std::string lock_path = dir + '/' + HiveName(hive) + ".lock";
  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    std::fprintf(stderr, "registry: cannot open %s: %s\n", lock_path.c_str(), std::strerror(errno));
    return ERROR_CANTWRITE;
  }
  // Waits until the holder is done. Each call opens its own descriptor, so threads exclude each
  // other too, and a `change` that called ChangeHive on the same hive would wait forever.
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return ERROR_CANTWRITE;
  }
  // The lock goes with the descriptor.
  RegKey root;
  // Loading must come after the lock; a tree read earlier could miss another writer's change and
  // overwrite it.
  if (LONG error = LoadHive(hive, root); error != ERROR_SUCCESS) return error;
  bool changed = false;
  const LONG result = change(root, changed);
  if (result != ERROR_SUCCESS || !changed) return result;
  return StoreHive(hive, root);
}

// StoreHive flushes the file's bytes but not the folder entry, so until this runs a power failure
// may bring back the old hive.
LONG FlushHiveDir() {
  Fd dir(open(RegistryDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return ERROR_SUCCESS;  // nothing written yet
  return fsync(dir.get()) == 0 ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

void SetHiveWriteHookForTesting(void (*hook)(int stage)) { g_write_hook.store(hook); }

}  // namespace kro::win
