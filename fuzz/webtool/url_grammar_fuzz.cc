// Request texts as a browser could send them, through every parser of the
// internal URL grammar and the proxy bypass list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/proxy_bypass.h"
#include "webtool/common/url_grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string request = input;
  webtool::UrlAliases aliases;
  webtool::classify_request_url(request, aliases);

  if (auto db = webtool::parse_db_url(request)) {
    if (db->database && !webtool::is_confined_path(*db->database)) __builtin_trap();
  }
  webtool::ReplicaContext context;
  context.current_db = {"Local", "Replicas.Web\\wxwebrs.sto"};
  if (auto replica = webtool::parse_replica_url(request, context)) {
    if (!webtool::is_confined_path(replica->database)) __builtin_trap();
  }
  webtool::request_line_decode(input);
  webtool::absolute_url_host(input);

  std::string line = input;
  webtool::url_host(line);

  // The input split in two: a host and a bypass list.
  size_t cut = input.find('\n');
  if (cut != std::string::npos) {
    webtool::proxy_bypass_matches(std::string_view(input).substr(0, cut),
                                  std::string_view(input).substr(cut + 1));
  }
  return 0;
}
