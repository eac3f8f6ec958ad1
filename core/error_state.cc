/*
 * Keeps one error code and one text for the whole process in g_err. ErrGen and ErrReplace both
 * hand their arguments to SetV, which overwrites the pair; ErrGetText copies the text without
 * consuming it, while ErrReport shows it and then empties both. The code alone decides whether an
 * error is pending, so ErrClear can leave the text behind. ErrBong builds its text in a buffer of
 * its own, so a pending error survives it.
 */
#include "core/error_state.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/counted_string.h"
#include "platform/win/prompts.h"

namespace {

struct ErrState {
  int32_t code = 0;
  char text[kErrTextBytes] = {};
};

ErrState g_err;

constexpr char kErrorCaption[] = "Error";
constexpr char kBreakpointQuestion[] = "\nAttempt breakpoint?";

int32_t SetV(int32_t code, const char* format, va_list args) {
  if (format) {
    std::vsnprintf(g_err.text, sizeof g_err.text, format, args);
  } else {
    // Without this the previous failure's text would be shown under the new code.
    g_err.text[0] = '\0';
  }
  g_err.code = code;
  return code;
}

// Whether a debugger is tracing this process (Linux: TracerPid in the status
// file). Without one, raising a breakpoint trap would end the process.
bool DebuggerAttached() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      // TracerPid is 0 while nothing traces the process; atoi skips the tab that follows the
      // colon.
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return attached;
}

}  // namespace

namespace kro {}  // namespace kro

int32_t ErrGen(int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = SetV(code, format, args);
  va_end(args);
  return result;
}

int32_t ErrReplace(int32_t code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = SetV(code, format, args);
  va_end(args);
  return result;
}

void ErrClear(void) { g_err.code = 0; }

int32_t ErrGetText(char* buffer, int32_t size) {
  if (g_err.code == 0) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  if (buffer) strnzcpy(buffer, g_err.text, size);
  return g_err.code;
}

int32_t ErrReport(void) {
  if (g_err.code == 0) return 0;
  int32_t answer = MessageBoxA(nullptr, g_err.text, kErrorCaption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  g_err.text[0] = '\0';
  g_err.code = 0;
  return answer;
}

int32_t ErrBong(const char* format, ...) {
  char text[kErrTextBytes];
  va_list args;
  va_start(args, format);
  if (format) {
    std::vsnprintf(text, sizeof text, format, args);
  } else {
    text[0] = '\0';
  }
  va_end(args);
  size_t used = std::strlen(text);
  // used is at most 639, so at least one byte is left for the NUL: a very long text cuts the
  // question short instead of overrunning the buffer.
  std::snprintf(text + used, sizeof text - used, "%s", kBreakpointQuestion);
  int32_t answer =
      MessageBoxA(nullptr, text, kErrorCaption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONERROR | MB_TASKMODAL);
  if (answer == IDYES && DebuggerAttached()) std::raise(SIGTRAP);
  return answer;
}
