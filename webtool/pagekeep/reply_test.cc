/*
 * Checks the reply writer, the log text, the guard and the secret maker. The write test goes
 * through a temporary file, because carriage returns and browser hosts appear only in what
 * reply_write stores; the other checks look at returned values. The expected host names come from
 * the aliases of a fresh ServerState, which no test sets, so a change of those defaults has to be
 * followed here.
 */
#include "webtool/pagekeep/reply.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pagekeep {
namespace {

TEST(ReplyTest, WrittenRepliesHaveAHeadCrLfAndBrowserHosts) {
  ServerState state;
  state.guard_secret = "0123456789abcdef0123456789abcdef";
  char path[] = "/tmp/pagekeep_reply_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only the name is needed: write_reply opens the path itself and overwrites the empty file.
  close(fd);
  // The body mixes a CR LF, bare line feeds and a [wx] with no scheme before it. The expected text
  // shows that the existing pair is not doubled and that the lone marker stays as it is.
  ASSERT_TRUE(write_reply(
      path, &state, kReplyRedirect, true,
      "<a href=\"http://[wx]/Local:/\">x</a>\r\n<frame src=\"http://[wc]/Go\">\n[wx] http://[wr;L;a]h\n",
      "Location: http://[wx]/\n"));
  FILE* file = std::fopen(path, "rb");
  char buffer[2048];
  // A single read has to take in the whole reply, so a longer one needs a larger buffer.
  const size_t size = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  std::remove(path);
  const std::string reply(buffer, size);
  EXPECT_EQ(reply,
            "HTTP/1.0 302 Temporarily Moved\r\n"
            "Content-Type: text/html; charset=windows-1252\r\n"
            "Set-Cookie: pagekeep_guard=0123456789abcdef0123456789abcdef; Path=/; "
            "HttpOnly; SameSite=Strict\r\n"
            "Location: http://db.pagekeep.invalid/\r\n\r\n"
            "<a href=\"http://db.pagekeep.invalid/Local:/\">x</a>\r\n"
            "<frame src=\"http://cmd.pagekeep.invalid/Go\">\r\n"
            "[wx] http://pagekeep-page/;L;a]h\r\n");
  // Without a cookie there is no Set-Cookie line; the cookie is host-only.
  EXPECT_EQ(reply_head(&state, kReplyOk, false),
            "HTTP/1.0 200 OK\nContent-Type: text/html; charset=windows-1252\n\n");
  // Without a Domain attribute a browser returns the cookie only to the host that set it.
  EXPECT_EQ(reply_head(&state, kReplyOk, true).find("Domain="), std::string::npos);
  // A Location goes out percent-encoded, escapes already there kept.
  EXPECT_NE(
      reply_head(&state, kReplyRedirect, false, "Location: http://[wx]/a:/b.sto:/V/by Category/LR/%41\"<\n")
          .find("\nLocation: http://[wx]/a:/b.sto:/V/by%20Category/LR/%41%22%3C\n"),
      std::string::npos);
}

TEST(ReplyTest, LogsShowNoCredentialsNorBodies) {
  const std::string request =
      "POST http://[wx]/a:/b.sto:/E HTTP/1.0\r\nHost: h\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"
      "cookie: pagekeep_guard=topsecret\r\nProxy-Authorization: Basic cHJveHk=\r\nContent-Length: "
      "8\r\n\r\npassword";
  // The eight characters after the empty line are the body and must not show. Masked headers keep
  // the spelling of their names, and lines are joined by plain line feeds with none at the end.
  const std::string shown = loggable_request(request);
  EXPECT_EQ(shown,
            "POST http://[wx]/a:/b.sto:/E HTTP/1.0\nHost: h\nAuthorization: ***\ncookie: ***\n"
            "Proxy-Authorization: ***\nContent-Length: 8");
}

TEST(ReplyTest, GuardServesEntryPointsAndRequestsFromTheToolsOwnPages) {
  ServerState state;
  state.guard_secret = "feedfacefeedfacefeedfacefeedface";
  const std::string line = "POST http://[wx]/a:/b.sto:/E HTTP/1.0\r\n";
  // The secret is in the second pair, so splitting at the semicolon and trimming the blank are
  // exercised too.
  const std::string right = "Cookie: other=1; pagekeep_guard=feedfacefeedfacefeedfacefeedface\r\n";
  // As long as the secret and different only in the last digit, so the byte comparison has to
  // refuse it, not the length check.
  const std::string stale = "Cookie: pagekeep_guard=feedfacefeedfacefeedfacefeedfac0\r\n";
  const struct {
    const char* what;
    std::string headers;
    bool entry;
    bool served;
  } cases[] = {
      {"entry point without a cookie", "", true, true},
      {"entry point from a foreign page", "Origin: http://evil.example\r\n", true, true},
      {"no cookie", "", false, false},
      {"a stale cookie", stale, false, false},
      {"the right cookie", right, false, true},
      {"the cookie in a second Cookie header", "Cookie: a=b\r\n" + right, false, true},
      {"the right cookie from a foreign Origin", right + "Origin: http://evil.example\r\n", false, false},
      {"the right cookie from a null Origin", right + "Origin: null\r\n", false, false},
      {"the right cookie from the tool's Origin", right + "Origin: http://db.pagekeep.invalid\r\n", false,
       true},
      {"the right cookie from the command host", right + "Origin: http://CMD.pagekeep.invalid\r\n", false,
       true},
      {"no cookie from a page of the tool", "Referer: http://db.pagekeep.invalid/Local:/a.sto:/V/1/LR/\r\n",
       false, true},
      {"a stale cookie from the command host", stale + "Referer: http://cmd.pagekeep.invalid/\r\n", false,
       true},
      {"no cookie from a look-alike host", "Referer: http://db.pagekeep.invalid.evil/\r\n", false, false},
      {"no cookie from a stored page", "Referer: http://pagekeep-page/;L;a]h/\r\n", false, false},
      {"a tool referrer with a foreign Origin",
       "Referer: http://db.pagekeep.invalid/\r\nOrigin: http://evil\r\n", false, false},
      {"the secret under another name", "Cookie: x=feedfacefeedfacefeedfacefeedface\r\n", false, false},
      {"the cookie only in the body",
       "Content-Length: 48\r\n\r\nCookie: pagekeep_guard=feedfacefeedfacefeedfaceff", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The CR LF added here is the empty line that ends the headers.
    EXPECT_EQ(guard_allows(&state, line + c.headers + "\r\n", c.entry), c.served);
  }
  ServerState no_secret;
  // The cookie's empty value would equal the empty secret, so the refusal has to come before any
  // comparison.
  EXPECT_FALSE(guard_allows(&no_secret, line + "Cookie: pagekeep_guard=\r\n\r\n", false));
}

TEST(ReplyTest, SecretsAreFreshAndHex) {
  const std::string a = make_guard_secret();
  const std::string b = make_guard_secret();
  // Sixteen random bytes at two digits each.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace pagekeep
