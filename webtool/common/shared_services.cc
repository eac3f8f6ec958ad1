/*
 * Keeps the status file current and serialises repository work between processes, with a few text
 * and file helpers beside them. Status texts pass through status_text, then are either written by
 * ReplaceStatusFile or parked in the one StatusThrottle, whose lock is held through the file
 * write. A run of throttled writes should end with status_file_flush, since no timer writes a held
 * text.
 */
#include "webtool/common/shared_services.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/win/process_mutex.h"
#include "webtool/common/text_util.h"

namespace webtool {

std::string status_text(std::string_view text, StatusStyle style) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += ' ';
    } else if (style == StatusStyle::kJobRunner && c == '\r') {
      continue;
    } else if (style == StatusStyle::kJobRunner && c == '"') {
      out += "''";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

struct StatusThrottle {
  std::mutex lock;
  std::optional<std::string> held;  // already made HTML-ready
  std::chrono::steady_clock::time_point last_write{};
  // Tells "never written" apart from a real time, so the first throttled text goes out at once.
  bool written = false;
};

StatusThrottle& Throttle() {
  static StatusThrottle throttle;
  return throttle;
}

std::atomic<unsigned> g_status_interval{500};

bool ReplaceStatusFile(const std::string& line) {
  // The process id keeps two processes from writing the same temporary file; within one process
  // the throttle's lock does that.
  const std::string temp = std::string(kStatusFile) + ".tmp" + std::to_string(getpid());
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  ok = (std::fflush(file) == 0) && ok;
  // The call stands before "&& ok" so that the file is closed even after a failed write.
  ok = (std::fclose(file) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), kStatusFile) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

unsigned status_file_interval_ms() { return g_status_interval.load(); }

void set_status_file_interval_ms(unsigned milliseconds) { g_status_interval = milliseconds; }

bool status_file_write(std::string_view text, StatusStyle style) {
  const std::string line = status_text(text, style);
  StatusThrottle& throttle = Throttle();
  std::lock_guard guard(throttle.lock);
  // A text still held is older than this one, and a later flush would put it back over the newer
  // status.
  throttle.held.reset();
  throttle.last_write = std::chrono::steady_clock::now();
  throttle.written = true;
  return ReplaceStatusFile(line);
}

bool status_file_write_throttled(std::string_view text, StatusStyle style) {
  std::string line = status_text(text, style);
  StatusThrottle& throttle = Throttle();
  std::lock_guard guard(throttle.lock);
  const auto now = std::chrono::steady_clock::now();
  // With 500 ms and a write at 0, a text at 200 is held and one at 600 is written, discarding the
  // held one. The time is noted before writing, so a failed write also starts a new interval.
  if (throttle.written && now - throttle.last_write < std::chrono::milliseconds(status_file_interval_ms())) {
    throttle.held = std::move(line);
    return true;
  }
  throttle.held.reset();
  throttle.last_write = now;
  throttle.written = true;
  return ReplaceStatusFile(line);
}

bool status_file_flush() {
  StatusThrottle& throttle = Throttle();
  std::lock_guard guard(throttle.lock);
  if (!throttle.held) return true;
  const std::string line = std::move(*throttle.held);
  // Moving the string out leaves the optional engaged, so without the reset the next flush would
  // write a moved-from text.
  throttle.held.reset();
  throttle.last_write = std::chrono::steady_clock::now();
  throttle.written = true;
  return ReplaceStatusFile(line);
}

namespace {

// Zero means not set, which lets the environment variable or the default decide.
std::atomic<unsigned> g_mutex_wait{0};

std::unique_ptr<kro::win::ProcessMutex>& ProcessMutexHandle() {
  static std::unique_ptr<kro::win::ProcessMutex> mutex;
  return mutex;
}

}  // namespace

unsigned process_mutex_wait_ms() {
  unsigned wait = g_mutex_wait.load();
  if (wait != 0) return wait;
  const char* env = std::getenv("PAGEKEEP_MUTEX_WAIT_MS");
  if (env != nullptr && *env != '\0') {
    long value = ParseDecimalPrefix(env);
    // Accepts 1 ms to one hour; other values fall through to the default.
    if (value > 0 && value <= 3600000) return static_cast<unsigned>(value);
  }
  return 60000;
}

void set_process_mutex_wait_ms(unsigned milliseconds) { g_mutex_wait = milliseconds; }

bool process_mutex_lock() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProcessMutexHandle() = std::make_unique<kro::win::ProcessMutex>("Pagekeep_Process_Mutex", true);
  });
  kro::win::ProcessMutex& mutex = *ProcessMutexHandle();
  if (!mutex.ok()) return false;
  const DWORD wait = mutex.Wait(process_mutex_wait_ms());
  // An abandoned mutex, whose owner ended without releasing it, still passes to the waiter, so it
  // counts as locked and must be unlocked.
  return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

void process_mutex_unlock() {
  if (ProcessMutexHandle() != nullptr) ProcessMutexHandle()->Release();
}

std::optional<std::string> read_small_file(FILE* file) {
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long length = std::ftell(file);
  // The length is checked before the buffer is allocated, and the second seek undoes the one to
  // the end.
  if (length < 0 || length > kSmallFileLimit || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  std::string text(static_cast<size_t>(length), '\0');
  if (std::fread(text.data(), 1, text.size(), file) != text.size()) return std::nullopt;
  return text;
}

size_t find_nocase(char direction, std::string_view text, std::string_view pattern) {
  // An empty pattern counts as not found, in either direction.
  if (pattern.empty() || pattern.size() > text.size()) return std::string_view::npos;
  return direction == '>' ? RFindIgnoreCase(text, pattern) : FindIgnoreCase(text, pattern);
}

void remove_char(std::string& text, char character) { std::erase(text, character); }

void lowercase_in_place(std::string& text) { LowerSystemText(text); }

}  // namespace webtool
