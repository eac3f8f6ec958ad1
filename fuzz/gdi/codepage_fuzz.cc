// UTF-8 from the toolkit into Windows-1252, and every byte string through
// UTF-8 and back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gdi/codepage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string narrow = gdi::Utf8ToCp1252(input);
  if (narrow.size() > size) std::abort();  // never more characters than bytes
  if (gdi::Utf8ToCp1252(gdi::Cp1252ToUtf8(input)) != input) std::abort();
  return 0;
}
