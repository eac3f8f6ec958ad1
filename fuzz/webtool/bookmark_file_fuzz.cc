// Netscape bookmark files as browsers and users leave them, through the line
// reader and the folder and bookmark rules.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webtool/pageimport/bookmark_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  pageimport::BookmarkFileReader reader(size > 0 && (data[0] & 1) ? "Root" : "");
  size_t at = 0;
  size_t lines = 0;
  std::string_view line;
  while (pageimport::next_line(text, &at, &line)) {
    // A line never reaches past the line buffer or the input.
    if (line.empty() || line.size() >= pageimport::kLineBuffer || at > size) __builtin_trap();
    ++lines;
    if (auto bookmark = reader.Line(line)) {
      // A bookmark comes from one line.
      if (bookmark->url.size() >= pageimport::kLineBuffer ||
          bookmark->title.size() >= pageimport::kLineBuffer) {
        __builtin_trap();
      }
      if (pageimport::stored_category(bookmark->category).size() > pageimport::kMostCategory)
        __builtin_trap();
      pageimport::importable_url(bookmark->url, "db.pagekeep.invalid");
    }
    // Each line adds at most one folder name.
    if (reader.category().size() > 4 + lines * pageimport::kLineBuffer + lines) __builtin_trap();
  }
  if (at != size) __builtin_trap();
  return 0;
}
