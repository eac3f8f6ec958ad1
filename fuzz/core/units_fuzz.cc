// Unit texts: any bytes parse to a value and a status without reading past
// the text or changing it, and the value formats back within the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_startup.h"
#include "core/units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = kro::CoreStartup() == 0;
  if (!started || size < 1) return 0;
  int32_t unit = data[0] % (kKROUnitCount + 1);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.c_str();  // up to the first NUL, as a C text
  const std::string before = text;
  int32_t value = 0, named = 0;
  int32_t status = KROParseUnits(text.c_str(), &value, unit, (data[0] & 0x80) ? &named : nullptr);
  if (status != 0 && status != kErrUnknownUnit) std::abort();
  if (text != before) std::abort();
  char out[16];
  std::memset(out, 0x55, sizeof out);
  int32_t format = KROFormatUnits(out, value, sizeof out, unit);
  if (format != 0 && format != kErrTextTooLong) std::abort();
  if (std::memchr(out, '\0', sizeof out) == nullptr) std::abort();
  return 0;
}
