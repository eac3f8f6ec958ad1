// Escaped texts: the input is unescaped into buffers of several sizes, and
// escaping its bytes must give a text that unescapes to them again.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/collection/text_escape.h"
#include "fuzz/fulltext/fuzz_task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* zero = text.c_str();  // ends at the first zero byte
  const size_t length = std::strlen(zero);
  for (size_t n : {size_t{0}, size_t{1}, size_t{7}, length, length + 1}) {
    std::string out(n + 1, '#');
    const size_t written = TextUnescape(gsv, out.data(), n, zero);
    if (written > n || out[written] != 0) __builtin_trap();
  }
  std::string escaped(4 * length + 1, '#');
  const char* rest = TextEscape(gsv, escaped.data(), escaped.size(), zero);
  if (*rest != 0) __builtin_trap();
  std::string back(length + 1, '#');
  const size_t got = TextUnescape(gsv, back.data(), length, escaped.c_str());
  if (got != length || std::memcmp(back.data(), zero, length) != 0) __builtin_trap();
  return 0;
}
