#include "platform/win/process_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace kro::win {

// What every handle of one named mutex shares inside this process.
struct NamedMutexState {
  std::string name;
  int fd = -1;  // the lock file; -1 for an unnamed mutex
  std::mutex mutex;
  std::condition_variable released;
  std::thread::id owner;  // the owning thread, or the one acquiring the file lock
  bool acquiring = false;
  int count = 0;  // waits of the owner not yet released

  ~NamedMutexState() {
    if (fd >= 0) close(fd);  // frees the file locks
  }
};

namespace {

constexpr const char* kMutexDirVariable = "KRO_MUTEX_DIR";
// Byte ranges of the lock file: the owner's lock, the users' shared locks and
// the owned marker ('1' while owned, '0' once released).
constexpr off_t kOwnerByte = 0;
constexpr off_t kUsersByte = 1;
constexpr off_t kMarkerByte = 2;
// Longest escaped name used as it stands; longer ones are shortened with a hash.
constexpr size_t kMaxFileNameLength = 200;
// Polling of the owner lock while waiting, in milliseconds.
constexpr int kFirstPollMs = 1;
constexpr int kLongestPollMs = 10;

bool FileLock(int fd, short type, off_t byte, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The lock file's name: safe characters as they stand, the rest as %XX.
std::string FileNameFor(std::string_view name) {
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        (c == '.' && !out.empty())) {
      out += ch;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  if (out.size() > kMaxFileNameLength) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char ch : name) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ull;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(hash));
    out.resize(kMaxFileNameLength - 17);
    out += suffix;
  }
  return out + ".mutex";
}

// Makes the folder when missing and checks that it is this user's own.
DWORD PrepareDir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    std::fprintf(stderr, "mutex: %s is not a folder of this user; named mutexes refused\n", dir.c_str());
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

class StateTable {
 public:
  // The state of `name` shared by this process's handles, made on first use.
  std::shared_ptr<NamedMutexState> Open(std::string_view name, bool create, bool& existed, DWORD& error) {
    std::lock_guard lock(mutex_);
    const std::string key(name);
    if (auto it = states_.find(key); it != states_.end()) {
      if (auto live = it->second.lock()) {
        existed = true;
        return live;
      }
    }
    const std::string dir = MutexDir();
    if (error = PrepareDir(dir); error != ERROR_SUCCESS) return nullptr;
    const std::string path = dir + '/' + FileNameFor(name);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
      error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
      return nullptr;
    }
    auto state = std::make_shared<NamedMutexState>();
    state->name = key;
    state->fd = fd;
    // No other holder when the users' byte can be locked alone.
    existed = !FileLock(fd, F_WRLCK, kUsersByte, false);
    if (!existed && !create) {
      error = ERROR_FILE_NOT_FOUND;
      return nullptr;  // the state's destructor closes the file and drops the lock
    }
    if (!FileLock(fd, F_RDLCK, kUsersByte, true)) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    states_[key] = state;
    return state;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<NamedMutexState>> states_;
};

StateTable& States() {
  static StateTable table;
  return table;
}

class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<ProcessMutex> mutex) {
    HANDLE handle = mutex.get();
    std::lock_guard lock(mutex_);
    handles_.emplace(handle, std::move(mutex));
    return handle;
  }
  // Shared, so that a wait in progress outlives a CloseHandle of another thread.
  std::shared_ptr<ProcessMutex> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : it->second;
  }
  bool Remove(HANDLE handle) {
    std::lock_guard lock(mutex_);
    return handles_.erase(handle) == 1;
  }

 private:
  std::mutex mutex_;
  std::map<HANDLE, std::shared_ptr<ProcessMutex>> handles_;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace

std::string MutexDir() {
  if (const char* dir = std::getenv(kMutexDirVariable); dir != nullptr && *dir != '\0') return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    return std::string(run) + "/kro-mutex";
  }
  return "/tmp/kro-mutex-" + std::to_string(getuid());
}

ProcessMutex::ProcessMutex(std::string_view name, bool create) {
  if (name.empty()) {
    if (!create) {
      error_ = ERROR_INVALID_NAME;
      return;
    }
    state_ = std::make_shared<NamedMutexState>();  // this process's own
    return;
  }
  if (name.size() > MAX_PATH) {
    error_ = ERROR_INVALID_NAME;
    return;
  }
  state_ = States().Open(name, create, existed_, error_);
}

ProcessMutex::~ProcessMutex() = default;

DWORD ProcessMutex::Wait(DWORD timeout_ms) {
  if (!state_) return WAIT_FAILED;
  NamedMutexState& s = *state_;
  const auto me = std::this_thread::get_id();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const bool forever = timeout_ms == INFINITE;

  std::unique_lock lock(s.mutex);
  if (s.owner == me && !s.acquiring) {
    ++s.count;
    return WAIT_OBJECT_0;
  }
  // First the other threads of this process.
  while (s.owner != std::thread::id()) {
    if (forever) {
      s.released.wait(lock);
    } else if (s.released.wait_until(lock, deadline) == std::cv_status::timeout &&
               s.owner != std::thread::id()) {
      return WAIT_TIMEOUT;
    }
  }
  s.owner = me;
  if (s.fd < 0) {
    s.count = 1;
    return WAIT_OBJECT_0;
  }
  // Then the other processes: poll the owner lock, without holding the
  // in-process lock (the other threads see this thread as the owner).
  s.acquiring = true;
  lock.unlock();
  bool got = false;
  bool failed = false;
  int pause_ms = kFirstPollMs;
  for (;;) {
    if (FileLock(s.fd, F_WRLCK, kOwnerByte, false)) {
      got = true;
      break;
    }
    if (errno != EAGAIN && errno != EACCES) {
      failed = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!forever && now >= deadline) break;
    auto pause = std::chrono::milliseconds(pause_ms);
    if (!forever)
      pause = std::min<std::chrono::milliseconds>(
          pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                     std::chrono::milliseconds(1));
    std::this_thread::sleep_for(pause);
    pause_ms = std::min(pause_ms * 2, kLongestPollMs);
  }
  DWORD result = got ? WAIT_OBJECT_0 : (failed ? WAIT_FAILED : WAIT_TIMEOUT);
  if (got) {
    char marker = 0;
    if (pread(s.fd, &marker, 1, kMarkerByte) == 1 && marker == '1') result = WAIT_ABANDONED;
    marker = '1';
    if (pwrite(s.fd, &marker, 1, kMarkerByte) != 1) {
      // The marker only tells abandonment apart; ownership holds without it.
    }
  }
  lock.lock();
  s.acquiring = false;
  if (got) {
    s.count = 1;
  } else {
    s.owner = std::thread::id();
    s.released.notify_one();
  }
  return result;
}

bool ProcessMutex::Release() {
  if (!state_) return false;
  NamedMutexState& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.owner != std::this_thread::get_id() || s.acquiring || s.count == 0) return false;
  if (--s.count > 0) return true;
  if (s.fd >= 0) {
    const char marker = '0';
    if (pwrite(s.fd, &marker, 1, kMarkerByte) != 1) {
      // A stale marker only makes the next owner see an abandoned mutex.
    }
    FileLock(s.fd, F_UNLCK, kOwnerByte, false);
  }
  s.owner = std::thread::id();
  s.released.notify_one();
  return true;
}

}  // namespace kro::win

using kro::win::ProcessMutex;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  auto mutex = std::make_shared<ProcessMutex>(name != nullptr ? name : "", true);
  if (!mutex->ok()) {
    SetLastError(mutex->error());
    return nullptr;
  }
  const bool existed = mutex->existed();
  if (initial_owner && !existed) mutex->Wait(INFINITE);
  HANDLE handle = kro::win::Handles().Add(std::move(mutex));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto mutex = std::make_shared<ProcessMutex>(name, false);
  if (!mutex->ok()) {
    SetLastError(mutex->error());
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return kro::win::Handles().Add(std::move(mutex));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  auto mutex = kro::win::Handles().Find(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return mutex->Wait(timeout_ms);
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = kro::win::Handles().Find(handle);
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (!kro::win::Handles().Remove(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
