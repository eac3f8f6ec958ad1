// Revision dates of catalog documents: the text is rewritten from
// day-month-year with a month abbreviation to month-day-year and read as a
// time.
#include <cstdint>
#include <string>

#include "fulltext/provider/ftq_search_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A document field is read into 256 bytes with its end.
  const std::string text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  FtqRevisionTime(text.c_str());
  return 0;
}
