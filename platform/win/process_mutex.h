// Named mutexes shared between processes, as Win32 named mutexes.
//
// A mutex is a lock file named after the mutex, in the folder named by
// KRO_MUTEX_DIR, else "kro-mutex" under $XDG_RUNTIME_DIR, else
// /tmp/kro-mutex-<uid> (made 0700 and refused when another user owns it).
// Ownership is an open-file-description lock on the file, so the kernel frees
// it when the holding process dies; the next process to wait gets the mutex
// with WAIT_ABANDONED. Inside a process, ownership belongs to a thread and
// may be taken again by it (each wait needs its release).
//
// The mutex "exists" while some process holds a handle to it: CreateMutexA
// then sets ERROR_ALREADY_EXISTS, and OpenMutexA finds it.
#ifndef PLATFORM_WIN_PROCESS_MUTEX_H_
#define PLATFORM_WIN_PROCESS_MUTEX_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/win/win32.h"

namespace kro::win {

struct NamedMutexState;

class ProcessMutex {
 public:
  // Opens the mutex of `name`, creating it when `create` is set. Check ok().
  ProcessMutex(std::string_view name, bool create);
  ~ProcessMutex();
  ProcessMutex(const ProcessMutex&) = delete;
  ProcessMutex& operator=(const ProcessMutex&) = delete;

  // False when the mutex could not be opened; error() tells why
  // (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_NAME…).
  bool ok() const { return state_ != nullptr; }
  DWORD error() const { return error_; }
  // Whether another handle (in this or another process) had it open already.
  bool existed() const { return existed_; }

  // Waits at most `timeout_ms` (INFINITE: no limit) for the mutex.
  // WAIT_OBJECT_0 or WAIT_ABANDONED (the last owner died holding it): the
  // calling thread owns it; WAIT_TIMEOUT; WAIT_FAILED.
  DWORD Wait(DWORD timeout_ms);
  // Releases one wait of the calling thread; false when it does not own it.
  bool Release();

 private:
  std::shared_ptr<NamedMutexState> state_;
  DWORD error_ = ERROR_SUCCESS;
  bool existed_ = false;
};

// The folder of the mutex files.
std::string MutexDir();

}  // namespace kro::win

extern "C" {
// `name` null makes a mutex of this process alone. Sets ERROR_ALREADY_EXISTS
// when the named mutex existed (then `initial_owner` is not honoured).
// Returns null on failure (see GetLastError).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initial_owner, LPCSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process has the mutex open.
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
// Waits for a mutex handle; see ProcessMutex::Wait.
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE handle);
// Closing does not release ownership: a mutex whose last handle is closed
// while owned counts as abandoned.
BOOL CloseHandle(HANDLE handle);
}

#endif  // PLATFORM_WIN_PROCESS_MUTEX_H_
