// Processes: starting a program from an argument vector (never through a
// shell), waiting for it with a timeout and reading its exit code, and finding
// a program that stands beside the running one.
#ifndef PLATFORM_WIN_PROCESS_H_
#define PLATFORM_WIN_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win32.h"

namespace kro::win {

// A started program. Owns the right to wait for it; whoever starts a program
// and does not want to wait for it uses StartDetached instead.
class Process {
 public:
  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Reaps the program if it has ended; a program still running is left to run.
  ~Process();

  // Starts `program` with `args` as its arguments after the program name.
  // A program without '/' is looked up in PATH; no shell ever reads the
  // arguments. `working_dir` empty: the current folder. Returns
  // ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such program),
  // ERROR_ACCESS_DENIED (not executable) or ERROR_INVALID_PARAMETER.
  DWORD Start(const std::string& program, const std::vector<std::string>& args,
              const std::string& working_dir = "");

  // Waits at most `timeout_ms` (INFINITE: no limit) for the program to end:
  // WAIT_OBJECT_0 (it ended; see exit_code), WAIT_TIMEOUT or WAIT_FAILED
  // (nothing started).
  DWORD Wait(DWORD timeout_ms);
  bool started() const { return pid_ > 0; }
  bool ended() const { return ended_; }
  // The program's exit code once it ended; 128 + the signal when a signal
  // ended it.
  int exit_code() const { return exit_code_; }
  pid_t pid() const { return pid_; }

 private:
  bool Reap(bool block);
  void Close();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int exit_code_ = 0;
};

// Starts a program as Process::Start does and lets it run on its own: nothing
// waits for it, and nothing is left behind when it ends.
DWORD StartDetached(const std::string& program, const std::vector<std::string>& args,
                    const std::string& working_dir = "");

// The folder of the running program.
std::string ProgramDir();

// The path of the program `name` in the folder of the running program, or ""
// when there is none. `name` is a plain file name (no folder); a name ending
// in ".exe" also finds the program without that ending.
std::string ProgramBeside(std::string_view name);

}  // namespace kro::win

extern "C" DWORD GetCurrentProcessId();

#endif  // PLATFORM_WIN_PROCESS_H_
