#include "webtool/pagerepl/http_client.h"

#include <gtest/gtest.h>

#include "webtool/common/recording_log.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "platform/net/net_error.h"
#include "webtool/common/links.h"
#include "webtool/pagerepl/basic_auth.h"
#include "webtool/pagerepl/fake_kv_datetime.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagerepl {
namespace {

using std::chrono::milliseconds;
using testing::MakeReply;
using testing::TestHttpServer;
using testing::TestReply;
namespace JobMessage = webtool::JobMessage;

using webtool::testing::RecordingLog;

struct CountingHooks : JobHooks {
  std::vector<std::string> commands;
  int clears = 0;
  int refreshes = 0;
  void RunRequestCommand(const std::string& url) override { commands.push_back(url); }
  void ClearLog() override { ++clears; }
  void RefreshViews() override { ++refreshes; }
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    // Every test name is this machine; nothing is ever asked of a real name service.
    kronet::SetNameService([this](const std::string& name, kronet::HostAddress* out) {
      ++lookups_;
      if (name == "slow.test") {
        // Touches nothing of the fixture after the wait: an abandoned lookup
        // may end after the test.
        std::this_thread::sleep_for(milliseconds(300));
        *out = kronet::HostAddress::Loopback();
        return 0;
      }
      if (name_error_ != 0) return name_error_.load();
      if (name == "origin.test" || name == "other.test" || name == "proxy.test" || name == "intranet") {
        *out = kronet::HostAddress::Loopback();
        return 0;
      }
      return static_cast<int>(kronet::kErrHostNotFound);
    });
    origin_ = std::make_unique<TestHttpServer>([this](const std::string& r) { return Origin(r); });
    proxy_ = std::make_unique<TestHttpServer>(testing::ForwardingHandler([this](const std::string& host) {
      std::string name = host.substr(0, host.find(':'));
      bool known = name == "origin.test" || name == "other.test" || name == "intranet";
      return known && host == name + ":" + std::to_string(origin_->port()) ? origin_->port() : uint16_t{0};
    }));
    settings_.idle_timeout = milliseconds(3000);
    settings_.reply_timeout = milliseconds(5000);
  }

  void TearDown() override {
    proxy_.reset();
    origin_.reset();
    kronet::SetNameService({});
    kronet::Cleanup();
  }

  TestReply Origin(const std::string& request) {
    std::string path = testing::RequestPath(request);
    if (path == "/page.html")
      return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "<html>hello</html>")};
    if (path == "/cached.html") {
      // Not modified since a date at or after the page's last change.
      size_t at = request.find("\r\nIf-Modified-Since: ");
      if (at != std::string::npos) {
        auto since = parse_http_date(request.substr(at + 21, request.find('\r', at + 2) - at - 21), 2026);
        if (since && std::tie(since->year, since->month, since->day) >= std::make_tuple(1994, 11, 6)) {
          return {MakeReply("HTTP/1.0 304 Not Modified", {}, "")};
        }
      }
      return {MakeReply("HTTP/1.0 200 OK",
                        {"Content-Type: text/html", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"},
                        "<html>cached</html>")};
    }
    if (path == "/redirect") {
      return {MakeReply("HTTP/1.0 302 Found", {"Location: " + Url("origin.test", "/page.html")}, "")};
    }
    if (path == "/nolength") {
      return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, std::string(200'000, 'a'), false)};
    }
    if (path == "/big") {
      return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html", "Content-Length: 10000000"},
                        std::string(300'000, 'a'), false)};
    }
    if (path == "/image") return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, "GIF89a")};
    if (path == "/slow") {
      TestReply r{"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"};
      r.trickle_bytes = 200;
      r.trickle_every = milliseconds(50);
      return r;
    }
    if (path == "/stall") {
      TestReply r{MakeReply("HTTP/1.0 200 OK", {}, "late")};
      r.delay = milliseconds(3000);
      return r;
    }
    if (path == "/fake-no-reply") return {"HTTP/1.0 -1\r\nContent-Type: text/html\r\n\r\nx"};
    if (path == "/fake-gave-up") return {"HTTP/1.0 0\r\n\r\n"};
    if (path == "/no-status") return {"<html>no status line</html>"};
    if (path == "/echo" || path == "/form")
      return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, request)};
    return {MakeReply("HTTP/1.0 404 Not Found", {"Content-Type: text/html"}, "none")};
  }

  std::string Url(const std::string& host, const std::string& path) {
    return "http://" + host + ":" + std::to_string(origin_->port()) + path;
  }

  std::optional<std::string> Fetch(const std::string& url, int* status, const std::string& date = "",
                                   int level = 2) {
    HttpClient client(settings_, &datetime_, &log_, &hooks_);
    FetchRequest request;
    request.url = url;
    request.if_modified_since = date;
    request.level = level;
    return client.Fetch(request, status);
  }

  ClientSettings settings_;
  testing::FakeKvDatetime datetime_;
  RecordingLog log_;
  CountingHooks hooks_;
  std::atomic<int> lookups_{0};
  std::atomic<int> name_error_{0};
  std::unique_ptr<TestHttpServer> origin_;
  std::unique_ptr<TestHttpServer> proxy_;
};

TEST_F(HttpClientTest, FetchesDirectlyWithThePathFormAndItsHeaders) {
  int status = 0;
  auto reply = Fetch(Url("origin.test", "/page.html"), &status);
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(reply->starts_with("HTTP/1.0 200 OK\r\n"));
  EXPECT_TRUE(reply->ends_with("<html>hello</html>"));
  auto seen = origin_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "GET /page.html HTTP/1.0\r\nHost: origin.test:" + std::to_string(origin_->port()) +
                         "\r\n" + std::string(kAcceptLine) + "\r\n\r\n");
  EXPECT_TRUE(log_.Has(JobMessage::kRequest));
  EXPECT_TRUE(log_.Has(JobMessage::kHostResolved));
  EXPECT_EQ(hooks_.commands, std::vector<std::string>{Url("origin.test", "/page.html")});
  EXPECT_TRUE(proxy_->requests().empty());
}

TEST_F(HttpClientTest, RedirectsAndNotModifiedReplies) {
  int status = 0;
  auto reply = Fetch(Url("origin.test", "/redirect"), &status);
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 302);
  EXPECT_EQ(webtool::extract_links(*reply, status, false), "-" + Url("origin.test", "/page.html") + "\n");

  reply = Fetch(Url("origin.test", "/cached.html"), &status, "Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 304);
  EXPECT_TRUE(
      Contains(origin_->requests().back(), "\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
  reply = Fetch(Url("origin.test", "/cached.html"), &status, "Thu, 01 Jan 1970 00:00:00 GMT");
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 200);
  reply = Fetch(Url("origin.test", "/cached.html"), &status, "Sunday, 06-Nov-94 08:49:37 GMT");
  EXPECT_EQ(status, 304);

  // A stored date that would add a header is left out.
  reply = Fetch(Url("origin.test", "/cached.html"), &status, "x\r\nX-Injected: 1");
  EXPECT_EQ(status, 200);
  EXPECT_FALSE(Contains(origin_->requests().back(), "X-Injected"));
}

TEST_F(HttpClientTest, SizeLimitsGiveUp) {
  settings_.size_limit = 100'000;
  int status = -5;
  EXPECT_FALSE(Fetch(Url("origin.test", "/nolength"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  EXPECT_TRUE(log_.Has(JobMessage::kTooBig));

  log_.ids.clear();
  EXPECT_FALSE(Fetch(Url("origin.test", "/big"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  EXPECT_TRUE(log_.Has(JobMessage::kTooBig));

  // Without a size limit the hard cap still holds.
  settings_.size_limit = 0;
  settings_.max_reply_bytes = 150'000;
  EXPECT_FALSE(Fetch(Url("origin.test", "/nolength"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  settings_.max_reply_bytes = kMaxReplyBytes;
  auto reply = Fetch(Url("origin.test", "/nolength"), &status);
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 200);
}

TEST_F(HttpClientTest, FidelityAndAgeLimits) {
  settings_.fidelity = 'L';
  int status = -5;
  EXPECT_FALSE(Fetch(Url("origin.test", "/a.GIF"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  EXPECT_TRUE(log_.Has(JobMessage::kImageSkipped));
  EXPECT_TRUE(origin_->requests().empty());

  EXPECT_FALSE(Fetch(Url("origin.test", "/image"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  EXPECT_TRUE(log_.Has(JobMessage::kTypeRefused));

  settings_.fidelity = 'M';
  EXPECT_TRUE(Fetch(Url("origin.test", "/image"), &status));
  EXPECT_EQ(status, 200);

  settings_.age_limit_days = 30;
  datetime_.now = testing::FakeKvDatetime::Seconds(1994, 12, 31);
  EXPECT_FALSE(Fetch(Url("origin.test", "/cached.html"), &status));
  EXPECT_EQ(status, kStatusGaveUp);
  EXPECT_TRUE(log_.Has(JobMessage::kTooOld));
  datetime_.now = testing::FakeKvDatetime::Seconds(1994, 11, 20);
  EXPECT_TRUE(Fetch(Url("origin.test", "/cached.html"), &status));
  EXPECT_EQ(status, 200);
}

TEST_F(HttpClientTest, SlowAndStalledRepliesEndAtTheTimeLimits) {
  settings_.reply_timeout = milliseconds(400);
  int status = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Fetch(Url("origin.test", "/slow"), &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_TRUE(log_.Has(JobMessage::kTimedOut));
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));

  settings_.reply_timeout = milliseconds(5000);
  settings_.idle_timeout = milliseconds(300);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Fetch(Url("origin.test", "/stall"), &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(2500));
}

TEST_F(HttpClientTest, RepliesWithoutAStatusLineAreBadReplies) {
  for (const char* path : {"/fake-no-reply", "/fake-gave-up", "/no-status"}) {
    RecordingLog log;
    HttpClient client(settings_, &datetime_, &log, &hooks_);
    FetchRequest request;
    request.url = Url("origin.test", path);
    int status = 0;
    EXPECT_FALSE(client.Fetch(request, &status)) << path;
    EXPECT_EQ(status, kStatusBadReply) << path;
    EXPECT_TRUE(log.Has(JobMessage::kBadReply)) << path;
  }
  // The defaults bound what one dripping site costs a crawl.
  ClientSettings defaults;
  EXPECT_LE(defaults.reply_timeout, std::chrono::minutes(2));
  EXPECT_LE(defaults.idle_timeout, defaults.reply_timeout);
}

TEST_F(HttpClientTest, ThroughTheProxyUnlessBypassed) {
  settings_.proxy = "proxy.test:" + std::to_string(proxy_->port());
  settings_.proxy_auth_line = basic_auth_line(kProxyAuthPrefix, "puser", "psecret");
  const std::string page = Url("origin.test", "/page.html");

  int status = 0;
  ASSERT_TRUE(Fetch(page, &status));
  EXPECT_EQ(status, 200);
  ASSERT_EQ(proxy_->requests().size(), 1u);
  EXPECT_TRUE(proxy_->requests()[0].starts_with("GET " + page + " HTTP/1.0\r\n"));
  EXPECT_TRUE(Contains(proxy_->requests()[0], "\r\n" + settings_.proxy_auth_line + "\r\n"));

  struct Case {
    const char* bypass;
    const char* host;
    bool direct;
  } cases[] = {
      {"origin.test", "origin.test", true},
      {"*.test", "origin.test", true},
      {"<local>", "intranet", true},
      {"<local>", "origin.test", false},
      {"test", "origin.test", false},  // a substring is no match
      {"origin.test.example", "origin.test", false},
      {"", "origin.test", false},
  };
  for (const auto& c : cases) {
    settings_.proxy_bypass = c.bypass;
    size_t via_proxy = proxy_->requests().size();
    size_t at_origin = origin_->requests().size();
    ASSERT_TRUE(Fetch(Url(c.host, "/page.html"), &status)) << c.bypass;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(proxy_->requests().size(), via_proxy + (c.direct ? 0 : 1)) << c.bypass << " " << c.host;
    ASSERT_EQ(origin_->requests().size(), at_origin + 1);
    const std::string seen = origin_->requests().back();
    if (c.direct) {
      EXPECT_TRUE(seen.starts_with("GET /page.html HTTP/1.0\r\n")) << seen;
      // The proxy's credentials never go to a host reached directly.
      EXPECT_FALSE(Contains(seen, "Proxy-Authorization")) << c.bypass;
    }
  }
}

TEST_F(HttpClientTest, SiteCredentialsGoOnlyToTheirHostAndAreNeverLogged) {
  settings_.site_host = "origin.test:" + std::to_string(origin_->port());
  settings_.site_auth_line = basic_auth_line(kSiteAuthPrefix, "user", "secret");
  int status = 0;
  ASSERT_TRUE(Fetch(Url("origin.test", "/echo"), &status));
  EXPECT_TRUE(Contains(origin_->requests().back(), "\r\n" + settings_.site_auth_line + "\r\n"));
  ASSERT_TRUE(Fetch(Url("other.test", "/echo"), &status));
  EXPECT_FALSE(Contains(origin_->requests().back(), "Authorization"));
  for (const auto& line : log_.lines) {
    EXPECT_FALSE(Contains(line, "Basic")) << line;
    EXPECT_FALSE(Contains(line, base64_encode("user:secret"))) << line;
  }
}

TEST_F(HttpClientTest, HostsAreCachedAndNetworkDownStopsLookups) {
  HttpClient client(settings_, &datetime_, &log_, &hooks_);
  int status = 0;
  FetchRequest request;
  request.url = Url("origin.test", "/page.html");
  ASSERT_TRUE(client.Fetch(request, &status));
  request.url = Url("ORIGIN.test", "/page.html");
  ASSERT_TRUE(client.Fetch(request, &status));
  EXPECT_EQ(lookups_.load(), 1);
  EXPECT_EQ(client.cached_hosts(), 1u);

  name_error_ = kronet::kErrNetDown;
  request.url = Url("other.test", "/page.html");
  EXPECT_FALSE(client.Fetch(request, &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_TRUE(client.network_down());
  EXPECT_TRUE(log_.Has(JobMessage::kHostUnresolved));
  name_error_ = 0;
  request.url = Url("intranet", "/page.html");
  EXPECT_FALSE(client.Fetch(request, &status));
  EXPECT_EQ(lookups_.load(), 2);
}

TEST_F(HttpClientTest, SlowLookupsEndAtTheirTimeoutOrWhenTheJobCancels) {
  struct CancellingHooks : JobHooks {
    bool CancelRequested() override { return true; }
  } cancelling;
  settings_.lookup_timeout = milliseconds(50);
  int status = 0;
  EXPECT_FALSE(Fetch("http://slow.test/x", &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_TRUE(log_.Has(JobMessage::kHostUnresolved));

  settings_.lookup_timeout = milliseconds(5000);
  HttpClient client(settings_, &datetime_, &log_, &cancelling);
  FetchRequest request;
  request.url = "http://slow.test/x";
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Fetch(request, &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
  EXPECT_FALSE(client.network_down());
}

TEST_F(HttpClientTest, ConnectFailuresAndBadUrls) {
  int status = 0;
  uint16_t closed;
  {
    kronet::UniqueSocket s(kronet::OpenStreamSocket());
    kronet::BindLoopback(s.get(), 0);
    closed = kronet::LocalPort(s.get());
  }
  EXPECT_FALSE(Fetch("http://origin.test:" + std::to_string(closed) + "/x", &status));
  EXPECT_EQ(status, kStatusNoReply);
  EXPECT_TRUE(log_.Has(JobMessage::kConnectFailed));

  EXPECT_FALSE(Fetch("http://nowhere.test/x", &status));
  EXPECT_EQ(status, kStatusNoReply);

  for (const char* url : {"http://origin.test/a b.html", "http://origin.test/a\r\nX: 1",
                          "https://origin.test/", "http:///x", "http://origin.test:99999/x"}) {
    status = 5;
    EXPECT_FALSE(Fetch(url, &status)) << url;
    EXPECT_LE(status, 0) << url;
  }
  EXPECT_TRUE(origin_->requests().empty());
}

TEST_F(HttpClientTest, StoredFormIsPostedOnTheStartingPage) {
  settings_.form_method = 'P';
  settings_.site_host = "origin.test:" + std::to_string(origin_->port());
  settings_.site_auth_line = basic_auth_line(kSiteAuthPrefix, "user", "pw");
  HttpClient client(settings_, &datetime_, &log_, &hooks_);
  FetchRequest request;
  request.url =
      Url("origin.test", "/form") +
      " HTTP/1.0\r\nReferer: http://[wr;Local;x.sto]site/p.html\r\nContent-Length: 7\r\n \r\na=1&b=2";
  request.level = 1;
  request.starting_page = true;
  int status = 0;
  auto reply = client.Fetch(request, &status);
  ASSERT_TRUE(reply);
  EXPECT_EQ(status, 200);
  const std::string seen = origin_->requests().back();
  EXPECT_EQ(seen, "POST /form HTTP/1.0\r\n" + settings_.site_auth_line +
                      "\r\nReferer: http://site/p.html\r\nContent-Length: 7\r\n\r\na=1&b=2");
  for (const auto& line : log_.lines) EXPECT_FALSE(Contains(line, "a=1")) << line;

  // Off the starting page the same settings fetch with GET.
  request.url = Url("origin.test", "/echo");
  request.starting_page = false;
  ASSERT_TRUE(client.Fetch(request, &status));
  EXPECT_TRUE(origin_->requests().back().starts_with("GET /echo HTTP/1.0\r\n"));
}

TEST_F(HttpClientTest, RequestCounterDrivesTheJobHooks) {
  settings_.fidelity = 'S';
  HttpClient client(settings_, &datetime_, &log_, &hooks_);
  FetchRequest request;
  request.url = "http://origin.test/pic.jpg";
  int status = 0;
  for (int i = 0; i < 1000; ++i) client.Fetch(request, &status);
  EXPECT_EQ(client.request_count(), 1000);
  EXPECT_EQ(hooks_.refreshes, 10);
  EXPECT_EQ(hooks_.clears, 1);
  EXPECT_EQ(hooks_.commands.size(), 1000u);
  // The first request is logged with its level, later same-level ones without.
  EXPECT_EQ(log_.ids.front(), JobMessage::kRequest);
  EXPECT_TRUE(log_.Has(JobMessage::kSameLevelRequest));
}

TEST(BasicAuth, LinesAndBase64) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(basic_auth_line(kSiteAuthPrefix, "Aladdin", "open sesame"),
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basic_auth_line(kProxyAuthPrefix, "u", ""), "Proxy-Authorization: Basic dTo=");
  EXPECT_EQ(basic_auth_line(kSiteAuthPrefix, "", "pw"), "");
}

}  // namespace
}  // namespace pagerepl
