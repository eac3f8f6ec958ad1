// ".URL" files of a Favorites folder, binary bytes and all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "webtool/pageimport/bookmark_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = pageimport::url_file_url(text)) {
    // The URL is the rest of one line of the file.
    if (url->size() >= pageimport::kLineBuffer || url->find_first_of("\r\n") != std::string_view::npos) {
      __builtin_trap();
    }
    if (text.find(*url) == std::string_view::npos) __builtin_trap();
    pageimport::importable_url(*url, "db.pagekeep.invalid");
  }
  return 0;
}
