#include "platform/cairn/cairn_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_path.h"

namespace cairn {
const char* MessageText(uint16_t code);
}

namespace {

std::mutex g_log_mutex;
CairnLogSink g_sink = nullptr;
void* g_sink_context = nullptr;

// Writes one finished line (without its break) to the log file and the sink.
void Emit(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  char dir[CAIRN_MAX_PATH];
  char path[CAIRN_MAX_PATH];
  if (CairnDataDirGet(dir, sizeof dir) == 0 && CairnPathJoin(dir, CAIRN_LOG_NAME, path, sizeof path) == 0) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  if (g_sink) g_sink(g_sink_context, line.c_str());
}

void EmitText(std::string text) {
  // Each line of a text is a log line of its own; a final break ends the text.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    Emit(text.substr(start, end - start));
    start = end + 1;
  }
  if (text.empty()) Emit(text);
}

std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return std::string(format);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

void CairnLogPrintf(const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  EmitText(std::move(text));
}

void CairnLogEvent(uint16_t code, int /*reserved1*/, int reserved2, ...) {
  const char* format = cairn::MessageText(code);
  if (!format) {
    char text[32];
    std::snprintf(text, sizeof text, "event 0x%04X", code);
    EmitText(text);
    return;
  }
  va_list args;
  va_start(args, reserved2);
  // The format is the core's own text for the code; the caller passes the
  // arguments that text names.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string text = FormatV(format, args);
#pragma GCC diagnostic pop
  va_end(args);
  EmitText(std::move(text));
}

void CairnLogSetSink(CairnLogSink sink, void* context) {
  std::lock_guard<std::mutex> guard(g_log_mutex);
  g_sink = sink;
  g_sink_context = context;
}
