/*
 * Starts programs with posix_spawnp and turns how they end into Win32 wait results and exit codes.
 * Process::Start and StartDetached share Spawn; the first keeps the pid for Wait, the second hands
 * it to a reaping thread. Wait and Close both collect the child through Reap, which sets ended_ so
 * that a pid the kernel may have reused is not waited for again. ProgramBeside builds on
 * ProgramDir to find executables next to the running one.
 */
#include "platform/win/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace kro::win {
namespace {

// Exit code reported for a program that a signal ended: 128 + the signal.
constexpr int kSignalExitBase = 128;
// Polling interval when the kernel offers no process descriptor, in ms.
constexpr int kPollMs = 5;

DWORD ErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

// Spawns the program with default signal handling and an empty signal mask.
DWORD Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& working_dir,
            pid_t& pid) {
  // An embedded NUL would cut the name short at c_str() and run another program.
  if (program.empty() || program.find('\0') != std::string::npos) return ERROR_INVALID_PARAMETER;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Without these flags the mask and the default set above are ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The folder changes before the exec, so a relative program path containing '/' is resolved from
  // working_dir.
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  // Returns the error number itself, hence rc and not errno goes to ErrorOf.
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? ERROR_SUCCESS : ErrorOf(rc);
}

}  // namespace

// The member defaults apply first, so the Close inside the assignment finds nothing to reap or
// close.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Gives up this object's own child and descriptor before taking the other's; the exchanges
    // then leave `other` unstarted, so its destructor touches neither.
    Close();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    ended_ = std::exchange(other.ended_, false);
    exit_code_ = std::exchange(other.exit_code_, 0);
  }
  return *this;
}

Process::~Process() { Close(); }

void Process::Close() {
  if (pid_ > 0 && !ended_) Reap(false);
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

DWORD Process::Start(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir) {
  // pid_ stays set after the program ends, so an object that has run one program refuses a second.
  if (started()) return ERROR_INVALID_PARAMETER;
  pid_t pid = -1;
  if (DWORD error = Spawn(program, args, working_dir, pid); error != ERROR_SUCCESS) return error;
  pid_ = pid;
  ended_ = false;
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));  // -1 on old kernels: polling then
  return ERROR_SUCCESS;
}

// Collects the exit status; false only when a non-blocking call finds the child still running.
// Call it only with a started child that has not ended.
bool Process::Reap(bool block) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  ended_ = true;
  if (r < 0) {
    exit_code_ = -1;  // someone else reaped it (SIGCHLD ignored)
  } else if (WIFEXITED(status)) {
    exit_code_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // For example, SIGKILL (9) gives 137.
    exit_code_ = kSignalExitBase + WTERMSIG(status);
  }
  return true;
}

DWORD Process::Wait(DWORD timeout_ms) {
  if (!started()) return WAIT_FAILED;
  if (ended_) return WAIT_OBJECT_0;
  // Handled before the deadline is computed, since INFINITE is a marker and not a duration.
  if (timeout_ms == INFINITE) {
    Reap(true);
    return WAIT_OBJECT_0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Reaping comes before the time check, so a timeout of 0 still notices a program that has
    // ended.
    if (Reap(false)) return WAIT_OBJECT_0;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WAIT_TIMEOUT;
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      // The cast above rounds down, so 4.7 ms left counts as 4 and polls for 5 instead of waking
      // early. The cap keeps the value within int; the loop then goes on until the deadline.
      poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kPollMs)));
    }
  }
}

DWORD StartDetached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir) {
  pid_t pid = -1;
  if (DWORD error = Spawn(program, args, working_dir, pid); error != ERROR_SUCCESS) return error;
  // A thread of its own reaps it when it ends, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ERROR_SUCCESS;
}

std::string ProgramDir() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no NUL and cuts silently, so a completely filled buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return ".";
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.find_last_of('/');
  // A program directly in the root, such as "/app", yields "/" rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramBeside(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return "";
  }
  const std::string dir = ProgramDir();
  auto executable = [&](std::string_view file) -> std::string {
    std::string path = dir + '/' + std::string(file);
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0 ? path : "";
  };
  if (std::string found = executable(name); !found.empty()) return found;
  // Longer than 4, so a bare ".exe" is not reduced to an empty name. "Tool.EXE" is tried as it
  // stands first, then as "Tool".
  if (name.size() > 4) {
    std::string suffix(name.substr(name.size() - 4));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (suffix == ".exe") return executable(name.substr(0, name.size() - 4));
  }
  return "";
}

}  // namespace kro::win

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
