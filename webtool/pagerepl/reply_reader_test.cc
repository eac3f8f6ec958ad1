/*
 * Drives ReplyReader with made-up replies cut into steps of chosen sizes, then checks the verdict
 * of Feed, the messages logged and what Finish returns. The limits under test are set one or two
 * at a time, so that a refusal can be traced to its cause. No network is involved: FeedAll plays
 * the receiving loop and stops at the first refusal, as a client would.
 */
#include "webtool/pagerepl/reply_reader.h"

#include <gtest/gtest.h>

#include "webtool/common/recording_log.h"

#include <vector>

namespace pagerepl {
namespace {

namespace JobMessage = webtool::JobMessage;

using webtool::testing::RecordingLog;

// Feeds text in steps of the client's size; returns the verdict.
bool FeedAll(ReplyReader& r, const std::string& text, size_t step = kReceiveStep) {
  for (size_t at = 0; at < text.size(); at += step) {
    if (!r.Feed(std::string_view(text).substr(at, step))) return false;
  }
  return true;
}

// The blank line is added here, so each header passed in must bring its own line end.
std::string Reply(const std::string& headers, size_t body_size) {
  return "HTTP/1.0 200 OK\r\n" + headers + "\r\n" + std::string(body_size, 'b');
}

TEST(ReplyReader, StatusAndNulBytesAfterTheHeaders) {
  ReplyReader r({}, nullptr, {});
  // The length is given because the text holds NUL bytes. The headers take 51 bytes, so the NULs
  // at 51 and 54 become blanks, while the one at 59 stays: the run of line ends stops at the "b"
  // of "body".
  std::string text =
      std::string("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n\0\r\n\0body\0", 60);
  ASSERT_TRUE(FeedAll(r, text, 7));
  int status = 0;
  auto reply = r.Finish(&status);
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(*reply, std::string("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n \r\n body\0", 60));
  EXPECT_EQ(r.content_type(), "text/html");
}

TEST(ReplyReader, StatusLineTable) {
  struct Case {
    const char* text;
    int status;
  } cases[] = {{"HTTP/1.0 200 OK\r\n\r\n", 200},
               {"HTTP/1.1 304\n\n", 304},
               {"HTTP/1.0  302 Found\r\n", 302},
               {"http/1.0 100\r\n", 100},
               {"HTTP/1.0 999 x\r\n", 999},
               // The client's own verdicts and everything else that is not a status line.
               {"HTTP/1.0 -1\r\n\r\nbody", kStatusBadReply},
               {"HTTP/1.0 0\r\n\r\nbody", kStatusBadReply},
               {"HTTP/1.0 -2\r\n\r\n", kStatusBadReply},
               {"HTTP/1.0 99 x\r\n", kStatusBadReply},
               {"HTTP/1.0 1000\r\n", kStatusBadReply},
               {"garbage\r\n\r\n", kStatusBadReply},
               {"FTP/1.0 200 OK\r\n\r\n", kStatusBadReply},
               {"HTTP/1.0 abc\r\n\r\n", kStatusBadReply},
               {"HTTP/1.0 9999999999\r\n", kStatusBadReply}};
  // The Feed result is not looked at, since these texts are far below the limits and only Finish
  // judges the first line. A reply comes back just for the positive codes; "-2" in the text and a
  // word that is no number both end as kStatusBadReply.
  for (const auto& c : cases) {
    ReplyReader r({}, nullptr, {});
    r.Feed(c.text);
    int status = 0;
    auto reply = r.Finish(&status);
    EXPECT_EQ(status, c.status) << c.text;
    EXPECT_EQ(reply.has_value(), c.status > 0) << c.text;
  }
  // With no Feed at all the status is -1, which keeps "nothing came" apart from a bad first line.
  ReplyReader empty({}, nullptr, {});
  int status = 0;
  EXPECT_FALSE(empty.Finish(&status));
  EXPECT_EQ(status, -1);
}

TEST(ReplyReader, HeadersAreFoundWhateverTheStepsCutThem) {
  // The names and values arrive cut at every place; a long header section
  // before them arrives a byte at a time (each step scans only new bytes).
  std::string junk;
  while (junk.size() < 60'000) junk += "X-Filler-" + std::to_string(junk.size()) + ": Content-Typ\r\n";
  // The two blanks before "image/gif" must be skipped, and the length of 123456 must be read whole
  // to exceed the limit of 100000.
  const std::string headers = "Content-Type:  image/gif\r\nContent-length: 123456\r\n";
  for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{13}, size_t{4096}}) {
    for (const std::string& before : {std::string(), junk}) {
      RecordingLog log;
      ReplyLimits limits;
      // This fidelity lets the GIF type pass, so the reader goes on to the length. The filler
      // stays below kMaxHeaderBytes, and the estimates made on the way reach at most 90112, so
      // neither ends the search or the page too early.
      limits.fidelity = 'M';
      limits.size_limit = 100'000;
      ReplyReader r(limits, &log, {});
      const std::string text = "HTTP/1.0 200 OK\r\n" + before + headers + "\r\n" + std::string(10, 'b');
      EXPECT_FALSE(FeedAll(r, text, step)) << step;  // given up for its announced size
      EXPECT_EQ(r.content_type(), "image/gif") << step;
      EXPECT_TRUE(log.Has(JobMessage::kTooBig)) << step;
    }
  }
}

TEST(ReplyReader, FidelityRefusesUnwantedTypes) {
  struct Case {
    char fidelity;
    const char* type;
    bool wanted;
  } cases[] = {{'L', "image/gif", false},
               {'M', "image/gif", true},
               {'S', "image/gif", false},
               {'S', "text/html", true},
               {'N', "application/x-java-class", false},
               {'H', "application/x-java-class", true}};
  // The name in capitals shows that case does not matter. Type "text/html" passes by its "text"
  // prefix without fidelity_accepts being asked.
  for (const auto& c : cases) {
    RecordingLog log;
    ReplyLimits limits;
    limits.fidelity = c.fidelity;
    ReplyReader r(limits, &log, {});
    bool go_on = FeedAll(r, Reply(std::string("CONTENT-TYPE: ") + c.type + "\r\n", 100), 10);
    EXPECT_EQ(go_on, c.wanted) << c.fidelity << " " << c.type;
    EXPECT_EQ(log.Has(JobMessage::kTypeRefused), !c.wanted);
    // Finish has no path that yields -5, so a 0 below must have been written by it.
    int status = -5;
    auto reply = r.Finish(&status);
    EXPECT_EQ(reply.has_value(), c.wanted);
    if (!c.wanted) {
      EXPECT_EQ(status, 0);
    }
  }
}

TEST(ReplyReader, TypeNamedInTheBodyIsNoHeader) {
  ReplyLimits limits;
  limits.fidelity = 'L';
  ReplyReader r(limits, nullptr, {});
  // The whole reply comes in one step, yet the search sees only the text up to the header end.
  // Read as a header, the GIF type would be refused at this fidelity.
  EXPECT_TRUE(FeedAll(r, "HTTP/1.0 200 OK\r\n\r\nContent-Type: image/gif\r\n"));
}

TEST(ReplyReader, WithoutLengthTheEstimateDoublesUntilItPassesTheLimit) {
  RecordingLog log;
  ReplyLimits limits;
  limits.size_limit = 100'000;
  ReplyReader r(limits, &log, {});
  std::string text = Reply("Content-Type: text/html\r\n", 200'000);
  std::vector<size_t> estimates;
  bool go_on = true;
  // Estimates run 4096, 16384, 40960 and 90112. The step that brings 94208 bytes would make it
  // 188416, over the limit of 100000, so the page is refused although the bytes held are still
  // below it.
  for (size_t at = 0; at < text.size() && go_on; at += kReceiveStep) {
    go_on = r.Feed(std::string_view(text).substr(at, kReceiveStep));
    if (go_on) estimates.push_back(r.expected_size());
  }
  EXPECT_FALSE(go_on);
  EXPECT_TRUE(log.Has(JobMessage::kTooBig));
  // 8192, 16384+, … each at least twice the bytes held when it was made.
  ASSERT_FALSE(estimates.empty());
  EXPECT_LE(estimates.back(), 100'000u);
  EXPECT_EQ(r.received(), 0u);  // nothing is kept after giving up
  int status = -5;
  EXPECT_FALSE(r.Finish(&status));
  EXPECT_EQ(status, 0);
}

TEST(ReplyReader, ContentLengthSetsTheEstimateAndTheLimitHolds) {
  {
    RecordingLog log;
    ReplyReader r({}, &log, {});
    ASSERT_TRUE(FeedAll(r, Reply("Content-length: 50000\r\n", 50'000)));
    // The declared 50000 is taken at the second step. Headers and body together are 50042 bytes,
    // so the last step passes that estimate and doubles the bytes held to 100084; hence a lower
    // bound and not an exact value.
    EXPECT_GE(r.expected_size(), 50'000u);
    EXPECT_TRUE(log.Has(JobMessage::kExpectedSize));
    int status = 0;
    auto reply = r.Finish(&status);
    ASSERT_TRUE(reply);
    EXPECT_EQ(status, 200);
  }
  {
    // A declared length over the limit is given up at once, even for a
    // reply that would fit in the first step.
    RecordingLog log;
    ReplyLimits limits;
    limits.size_limit = 1000;
    ReplyReader r(limits, &log, {});
    // So few bytes never reach the first estimate of 4096; the separate check of the declared
    // length refuses the page.
    EXPECT_FALSE(r.Feed(Reply("Content-Length: 5000\r\n", 10)));
    EXPECT_TRUE(log.Has(JobMessage::kTooBig));
  }
  {
    // A small reply bigger than the limit is given up too.
    ReplyLimits limits;
    limits.size_limit = 1000;
    ReplyReader r(limits, nullptr, {});
    EXPECT_FALSE(FeedAll(r, Reply("", 3000)));
  }
  {
    // A lying length far beyond the hard cap is never reserved.
    ReplyLimits limits;
    limits.hard_cap = 1 << 20;
    ReplyReader r(limits, nullptr, {});
    // The declared length is compared with the cap before Grow is reached.
    EXPECT_FALSE(r.Feed(Reply("Content-Length: 99999999999999\r\n", 10)));
  }
}

TEST(ReplyReader, HardCapHoldsWithoutAnyLimit) {
  ReplyLimits limits;
  limits.hard_cap = 64 << 10;
  ReplyReader r(limits, nullptr, {});
  std::string text = Reply("Content-Length: 10\r\n", 200'000);
  // The false length of 10 serves once, giving 8193 at 8192 bytes held. Doubling then gives 24576
  // and 57344, and at 61440 bytes the next estimate of 122880 passes the cap of 65536.
  EXPECT_FALSE(FeedAll(r, text));
}

TEST(ReplyReader, AgeLimitUsesLastModified) {
  struct Case {
    long days_old;
    bool wanted;
  } cases[] = {{5, true}, {30, true}, {31, false}, {4000, false}};
  for (const auto& c : cases) {
    RecordingLog log;
    ReplyLimits limits;
    limits.age_limit_days = 30;
    int asked = 0;
    ReplyReader r(limits, &log, [&](const HttpDate& d) -> std::optional<long> {
      ++asked;
      EXPECT_EQ(d.year, 1994);
      return c.days_old;
    });
    bool go_on = FeedAll(r, Reply("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", 100), 16);
    EXPECT_EQ(go_on, c.wanted) << c.days_old;
    // The reply comes in steps of 16 bytes, yet the age is asked for once, when the date line is
    // complete. At exactly 30 days the page is still wanted.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(log.Has(JobMessage::kTooOld), !c.wanted);
  }
  // An unreadable date does not give the page up.
  ReplyLimits limits;
  limits.age_limit_days = 1;
  ReplyReader r(limits, nullptr, [](const HttpDate&) -> std::optional<long> { return 1000; });
  // The callback would answer 1000 days against a limit of 1, so the page is kept only because the
  // callback is not reached.
  EXPECT_TRUE(FeedAll(r, Reply("Last-Modified: someday\r\n", 100)));
}

}  // namespace
}  // namespace pagerepl
