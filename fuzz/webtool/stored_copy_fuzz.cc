// Arbitrary pages through the stored-copy rewriter and the length fix, and
// stored replies through the replica server's finishing step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/stored_pages.h"
#include "webtool/pagekeep/replica_serving.h"

// The first byte holds the options: bit 0 the redirect flag, bits 1 and 2 the content type, bit 3
// the URL. The remaining bytes serve twice, unchanged, as the page to be copied and as the stored
// reply to be finished.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool redirect = (data[0] & 1) != 0;
  // Bit 1 wins over bit 2, so a first byte of 6 still means text/html.
  const std::string_view type = (data[0] & 2) != 0   ? "text/html"
                                : (data[0] & 4) != 0 ? "image/gif"
                                                     : "text/plain";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string copy = webtool::stored_copy_text(text, "http://h/dir/page.html", redirect);
  if (copy.empty() || copy.back() != '\n') __builtin_trap();
  if (const std::optional<size_t> length = webtool::announce_body_length(copy)) {
    // The body starts 4 bytes after the blank line is found: for "A: 1\r\n\r\nhey\n" that is 12 -
    // (4 + 4) = 4.
    if (copy.size() - (copy.find("\r\n\r\n") + 4) != *length) __builtin_trap();
  }
  const webtool::UrlAliases aliases;
  const std::optional<std::string> reply = pagekeep::finish_stored_reply(
      text, type, (data[0] & 8) != 0 ? "http://h/A.Class" : "http://h/a", "<b>bar</b>", aliases);
  if (reply && type == "image/gif" && *reply != text) __builtin_trap();
  return 0;
}
