// Byte streams as a client could send them, cut into chunks: the request
// reader, then the classifier, the database URL parser, the guard and the
// log text of what it accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte picks the chunk length; the rest is the stream.
  const size_t chunk = 1 + data[0] % 64;
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  pagekeep::RequestReader reader(4096);
  pagekeep::ReadState state = pagekeep::ReadState::kMore;
  for (size_t at = 0; at < stream.size() && state == pagekeep::ReadState::kMore; at += chunk) {
    state = reader.Feed(stream.substr(at, chunk));
  }
  if (reader.text().size() > pagekeep::kMaxRequestHeaders + 4 + 4096) __builtin_trap();
  if (state != pagekeep::ReadState::kComplete) return 0;
  // The same stream in one piece gives the same request.
  pagekeep::RequestReader whole(4096);
  if (whole.Feed(stream) != state || whole.text() != reader.text()) __builtin_trap();

  std::string request = reader.text();
  pagekeep::ServerState server;
  server.guard_secret = "0123456789abcdef0123456789abcdef";
  webtool::classify_request_url(request, server.aliases);
  if (pagekeep::loggable_request(request).size() > 4000) __builtin_trap();
  if (auto url = webtool::parse_db_url(request)) {
    pagekeep::guard_allows(&server, request, pagekeep::is_db_entry_point(*url));
  }
  pagekeep::request_header(request, "Origin");
  return 0;
}
