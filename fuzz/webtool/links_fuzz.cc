// Pages as web servers send them, through link extraction, and every link
// found through resolution against a fixed page and the bounds test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int status = (data[0] & 1) ? 302 : 200;
  const bool do_not_store = (data[0] & 2) != 0;
  const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string list = webtool::extract_links(page, status, do_not_store);
  webtool::LinkContext context;
  context.same_level = (data[0] & 4) != 0;
  context.bounds = "http://host/docs, *manual";
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) __builtin_trap();  // every line is ended
    std::string_view line(list.data() + start, end - start);
    if (line.empty() || (line[0] != '+' && line[0] != '-')) __builtin_trap();
    context.redirect_flag = (data[0] & 8) != 0;
    if (auto r = webtool::resolve_link(context, 2, "http://host/a/b/c.html", line.substr(1))) {
      // Always an absolute web URL with a host and no blank or line break.
      if (r->url.size() < 8 || (r->url[0] | 0x20) != 'h' || r->url.find("://") != 4 || r->url[7] == '/') {
        __builtin_trap();
      }
      if (r->url.find_first_of(" \r\n") != std::string::npos) __builtin_trap();
      if (r->key != r->url.substr(7)) __builtin_trap();
    }
    start = end + 1;
  }
  webtool::url_in_bounds(page, page, nullptr);
  return 0;
}
