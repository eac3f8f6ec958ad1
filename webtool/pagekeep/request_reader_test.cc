/*
 * Feeds requests to a RequestReader in chosen pieces and checks the state after the last piece
 * and, for a complete request, the text kept. The table covers where a request ends and which
 * refusal each malformed or oversized one gets. The second test covers arrival one byte at a time.
 */
#include "webtool/pagekeep/request_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagekeep {
namespace {

TEST(RequestReaderTest, RequestsEndWhereHttpSays) {
  const std::string get = "GET http://[wx]/ HTTP/1.0\r\nHost: x\r\n\r\n";
  const std::string post = "POST http://[wx]/a:/b.sto:/C HTTP/1.0\r\ncontent-LENGTH: 5\r\n\r\n";
  // The value alone fills the whole header allowance, so the name and request line push the head
  // over it. The request line is short, which keeps the line limit from answering first.
  const std::string big_headers = "GET / HTTP/1.0\r\nX: " + std::string(kMaxRequestHeaders, 'a') + "\r\n\r\n";
  const struct {
    const char* what;
    std::vector<std::string> writes;
    ReadState state;
    std::string text;  // when complete
  } cases[] = {
      {"GET in one write", {get}, ReadState::kComplete, get},
      {"GET in several writes",
       {"GET http://[wx]/ HT", "TP/1.0\r\nHost: x\r", "\n\r", "\n"},
       ReadState::kComplete,
       get},
      {"bytes after the header end are not kept", {get + "GET /next"}, ReadState::kComplete, get},
      {"GET without its header end waits",
       {std::string("GET / HTTP/1.0\r\n") + std::string(4079, 'x')},
       ReadState::kMore,
       ""},
      {"bare line feeds end the headers too",
       {"GET / HTTP/1.0\nHost: x\n\n"},
       ReadState::kComplete,
       "GET / HTTP/1.0\nHost: x\n\n"},
      {"POST with its body in a later write", {post, "abc", "de"}, ReadState::kComplete, post + "abcde"},
      {"POST body cut at its length", {post + "abcdefgh"}, ReadState::kComplete, post + "abcde"},
      {"POST waits for the rest of its body", {post + "ab"}, ReadState::kMore, ""},
      {"POST without a length", {"POST / HTTP/1.0\r\n\r\nbody"}, ReadState::kLengthRequired, ""},
      {"a length only at a line start counts",
       {"POST / HTTP/1.0\r\nX-Content-Length: 3\r\n\r\nabc"},
       ReadState::kLengthRequired,
       ""},
      {"chunked bodies need a length",
       {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"},
       ReadState::kLengthRequired,
       ""},
      {"a bad length", {"POST / HTTP/1.0\r\nContent-Length: 5x\r\n\r\n"}, ReadState::kBadRequest, ""},
      {"two lengths that differ",
       {"POST / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"},
       ReadState::kBadRequest,
       ""},
      {"a body over the setting",
       {"POST / HTTP/1.0\r\nContent-Length: 1001\r\n\r\n"},
       ReadState::kBodyTooLarge,
       ""},
      {"a huge length",
       {"POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n"},
       ReadState::kBodyTooLarge,
       ""},
      {"headers over 64 KiB", {big_headers}, ReadState::kHeadersTooLarge, ""},
      {"a request line over 16 KiB", {"GET /" + std::string(20000, 'a')}, ReadState::kLineTooLong, ""},
      {"no method", {" / HTTP/1.0\r\n\r\n"}, ReadState::kBadRequest, ""},
      {"no target", {"GET\r\n\r\n"}, ReadState::kBadRequest, ""},
      {"a header line without a colon", {"GET / HTTP/1.0\r\nnonsense\r\n\r\n"}, ReadState::kBadRequest, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh reader for each case, since a final state is never left. The limit of 1000 makes the
    // length 1001 in the table just one too many.
    RequestReader reader(1000);
    ReadState state = ReadState::kMore;
    // Only the state after the last write is compared, so the earlier writes of a case are not
    // checked one by one.
    for (const std::string& write : c.writes) state = reader.Feed(write);
    EXPECT_EQ(state, c.state);
    if (state == ReadState::kComplete) {
      EXPECT_EQ(reader.text(), c.text);
    }
  }
}

// With single bytes the end mark is spread over four calls, so it is found only if the search
// looks back into earlier text. Each byte but the last must leave the reader waiting, including
// the first of the two body bytes.
TEST(RequestReaderTest, HeadersArrivingByteByByteAreFoundOnce) {
  const std::string request = "POST /x HTTP/1.0\r\nContent-Length: 2\r\n\r\nok";
  RequestReader reader(10);
  for (size_t i = 0; i + 1 < request.size(); ++i) {
    ASSERT_EQ(reader.Feed(std::string_view(&request[i], 1)), ReadState::kMore) << i;
  }
  EXPECT_EQ(reader.Feed("k"), ReadState::kComplete);
  EXPECT_EQ(reader.text(), request);
}

}  // namespace
}  // namespace pagekeep
