/*
 * Exercises the proxy at three depths: the reply filter and the request helpers as plain calls,
 * the routing decision against a bare ServerState, and whole requests through a running server. In
 * the last kind a request goes from Fetch over a loopback socket to the server's threads, on to a
 * TestHttpServer acting as origin or upstream, and back through the relay, where HTML gains the
 * bar. Tests steer the server by setting fields of the shared state before they fetch, and read
 * its flags and caches afterwards. The fixture must start the threads in order and see them gone
 * before it frees that state.
 */
#include "webtool/pagekeep/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/net/host_lookup.h"
#include "platform/net/net_error.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
using pagerepl::testing::MakeReply;
using pagerepl::testing::TestHttpServer;
using pagerepl::testing::TestReply;
namespace fs = std::filesystem;

// Plays a whole upstream reply through one relay. The final block is the one passed with `last`
// set, so a one-block reply is first and last at once. The pieces returned by the calls are
// joined, so a test checks the bytes the browser ends up with, not which call released them. An
// empty list makes no call and gives an empty string.
std::string Relay(const std::vector<std::string>& blocks, const std::string& bar, bool body_expected = true) {
  ReplyRelay relay([bar] { return bar; }, body_expected);
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) out += relay.Take(blocks[i], i + 1 == blocks.size());
  return out;
}

TEST(ReplyRelayTest, HtmlRepliesGetTheBarAndExactLengths) {
  // A bar of 50 bytes makes the length arithmetic easy to read: a declared 3 must come out as 53
  // and a declared 1000 as 1050.
  const std::string bar(50, 'B');
  const std::string body1000 = std::string(986, 'x') + "</html>\r\n\r\n\r\n";
  // The block boundaries are part of the cases. A closing tag in an earlier block, or one cut in
  // two as "</ht" and "ml>", is not found in the last block, so the bar goes after everything. The
  // header section, however, must survive cuts inside a header name and inside the blank line that
  // ends it.
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    std::string expected;
  } cases[] = {
      {"capitals in name and value",
       {"HTTP/1.0 200 OK\r\nCONTENT-TYPE: TEXT/HTML\r\n\r\n<p>a</p></HTML>\n"},
       "HTTP/1.0 200 OK\r\nCONTENT-TYPE: TEXT/HTML\r\n\r\n<p>a</p>" + bar + "</HTML>\n"},
      {"no closing tag: the bar goes last",
       {"HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<p>a</p>"},
       "HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<p>a</p>" + bar},
      {"closing tag in an earlier block: the end of the last block",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>a</p></html>", "<!-- after -->"},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>a</p></html><!-- after -->" + bar},
      {"closing tag split across blocks",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nab</ht", "ml>"},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nab</html>" + bar},
      {"1,000 bytes and a 50-byte bar make 1,050",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" + body1000},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1050\r\n\r\n" + std::string(986, 'x') +
           bar + "</html>\r\n\r\n\r\n"},
      {"header section split across blocks",
       {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\nCont", "ent-Type: text/html\r", "\n\r\nabc"},
       "HTTP/1.0 200 OK\r\nContent-Length: 53\r\nContent-Type: text/html\r\n\r\nabc" + bar},
      {"dating headers are disarmed",
       {"HTTP/1.0 200 OK\nContent-Type: text/html\nLast-Modified: x\nExpires: y\n\nz"},
       "HTTP/1.0 200 OK\nContent-Type: text/html\nbast-Modified: x\nbxpires: y\n\nz" + bar},
      {"lengths that disagree are dropped",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nabcd"},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nabcd" + bar},
      {"a length that is no number is dropped",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4x\r\n\r\nabcd"},
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nabcd" + bar},
  };
  // Two expectations pin the header rewriting. A dating header keeps its length and its place and
  // has its first letter overwritten with 'b', so a browser no longer knows it; this also has to
  // work with bare line feeds. Content-Length lines that disagree, such as 4 and 5, or that hold
  // no plain number, are removed altogether rather than corrected, which leaves the closing of the
  // connection to mark the end.
  for (const auto& c : cases) EXPECT_EQ(Relay(c.blocks, bar), c.expected) << c.what;
}

// Each case is missing one condition for adding the bar, or hides the HTML type where it must not
// count. A bar inserted here would damage the reply: bytes inside an image, text that breaks chunk
// framing, or a body where a 304 or a HEAD answer may have none.
TEST(ReplyRelayTest, OtherRepliesPassUnchanged) {
  const std::string bar = "<b>BAR</b>";
  // The explicit length is needed because the data holds a zero byte after "GIF89a", where the
  // plain constructor would stop. The 17 bytes include the literal's own closing zero and match
  // the Content-Length given below. The "</html>" inside shows that the type decides, not the
  // content.
  const std::string binary("GIF89a\0\x01</html>\xff", 17);
  // The HTML type stands at the very front, so it is the size alone that keeps the bar away. The
  // text is 70,052 bytes long; the first two blocks below bring exactly 65,536 of them, the value
  // of kMaxReplyHeaders, with the end of the header section still to come in the third.
  const std::string huge =
      "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX: " + std::string(70000, 'h') + "\r\n\r\n<p>";
  const struct {
    const char* what;
    std::vector<std::string> blocks;
    bool body_expected;
  } cases[] = {
      {"an image",
       {"HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\nContent-Length: 17\r\n\r\n" + binary},
       true},
      {"a chunked page",
       {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: "
        "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
       true},
      {"not modified", {"HTTP/1.0 304 Not Modified\r\nContent-Type: text/html\r\n\r\n"}, true},
      {"an answer to HEAD",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\n"},
       false},
      {"no header section", {"<html>no status line</html>"}, true},
      {"a header section over 64 KiB",
       {huge.substr(0, 32768), huge.substr(32768, 32768), huge.substr(65536)},
       true},
      {"a type named only in a later header value",
       {"HTTP/1.0 200 OK\r\nX-Note: content-type: text/html\r\n\r\n<p>"},
       true},
  };
  // The expected output is the input blocks joined, so the comparison covers headers as well as
  // body: a changed length or a disarmed dating header would fail it too.
  for (const auto& c : cases) {
    std::string whole;
    for (const auto& block : c.blocks) whole += block;
    EXPECT_EQ(Relay(c.blocks, bar, c.body_expected), whole) << c.what;
  }
}

// The code is cut after its first digit, as a slow upstream might deliver it, so it has to be read
// from the gathered text and not from the first piece alone.
TEST(ReplyRelayTest, StatusCodeIsTheSecondWord) {
  // The bar source is an empty function, and calling one throws. That is fine here because the
  // reply names no HTML type and its header section is never completed, so no bar is due.
  ReplyRelay relay(nullptr, true);
  relay.Take("HTTP/1.0 4", false);
  relay.Take("04 Not Found\r\n", false);
  EXPECT_EQ(relay.status_code(), "404");
  // A 304 of an HTML page has no body: no bar.
  EXPECT_EQ(Relay({"HTTP/1.0 3", "04 Not Modified\r\nContent-Type: text/html\r\n\r\n"}, "BAR"),
            "HTTP/1.0 304 Not Modified\r\nContent-Type: text/html\r\n\r\n");
}

TEST(OutgoingRequestTest, HopByHopHeadersGoAndTheConnectionCloses) {
  const std::string request =
      "GET /a?b HTTP/1.1\r\nHost: evil.example\r\nProxy-Connection: keep-alive\r\nConnection: Upgrade\r\n"
      "Upgrade: websocket\r\nProxy-Authorization: Basic eA==\r\nCookie: c=1\r\n\r\n";
  EXPECT_EQ(outgoing_request(request, true, "127.0.0.1:81"),
            "GET /a?b HTTP/1.0\r\nHost: 127.0.0.1:81\r\nCookie: c=1\r\nConnection: close\r\n\r\n");
  // Through the upstream proxy its credentials stay.
  EXPECT_EQ(outgoing_request(
                "POST http://h/ HTTP/1.1\r\nProxy-Authorization: Basic eA==\r\nContent-Length: 2\r\n\r\nab",
                false, ""),
            "POST http://h/ HTTP/1.0\r\nProxy-Authorization: Basic eA==\r\nContent-Length: 2\r\nConnection: "
            "close\r\n\r\nab");
}

// This check stands between a URL taken from the browser and a connection attempt, so the refused
// forms matter most: credentials before the host, ports outside 1 to 65535, an empty or
// half-numeric port, blanks, bracketed IPv6 and path characters. Underscores are accepted, as is a
// name without dots.
TEST(OutgoingRequestTest, OnlyHostNamesAndPortsAreConnectedTo) {
  for (const char* good : {"www.example.com", "127.0.0.1:8080", "intranet", "a_b-c.d:1"}) {
    EXPECT_TRUE(is_valid_upstream_host(good)) << good;
  }
  for (const char* bad : {"", "user:pw@host", "h:0", "h:65536", "h:", "h:8x", "a b", "[::1]:80", "h/../x"}) {
    EXPECT_FALSE(is_valid_upstream_host(bad)) << bad;
  }
}

TEST(OutgoingRequestTest, UpstreamPortOrPort80) {
  const struct {
    const char* host;
    const char* name;
    int port;
  } cases[] = {{"proxy.corp:3128", "proxy.corp", 3128},
               {"proxy.corp", "proxy.corp", 80},
               {"10.0.0.1:0", "10.0.0.1", 80}};
  for (const auto& c : cases) {
    std::string name;
    EXPECT_EQ(host_port(c.host, &name), c.port) << c.host;
    EXPECT_EQ(name, c.name);
  }
}

// Routing needs a thread handle for its settings but no threads, sockets or files. The handle is
// opened on the address of state_, so a test can change the proxy settings between calls and the
// next call sees them. TearDown closes the handle while state_ still exists.
class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override { handle_ = thread_handle_open("j1", &state_); }
  void TearDown() override { thread_handle_close(handle_); }
  ServerState state_;
  ThreadHandle* handle_ = nullptr;
};

TEST_F(RouteTest, BypassListDecidesDirectOrUpstream) {
  const std::string via = "proxy.corp:3128";
  const struct {
    const char* proxy;
    const char* bypass;
    const char* url;
    const char* host;  // where the request goes
    bool relative;
  } cases[] = {
      {"", "", "http://www.example.com/a.html", "www.example.com", true},
      {"", "", "http://www.example.com:8080/", "www.example.com:8080", true},
      {"proxy.corp:3128", "", "http://www.example.com/a.html", "proxy.corp:3128", false},
      {"proxy.corp:3128", "<local>", "http://intranet/x", "intranet", true},
      {"proxy.corp:3128", "<local>", "http://www.example.com/x", "proxy.corp:3128", false},
      {"proxy.corp:3128", "www.example.com", "http://www.example.com/x", "www.example.com", true},
      // Only part of a bypass name: through the upstream.
      {"proxy.corp:3128", "www.example.com.au", "http://example.com/x", "proxy.corp:3128", false},
      {"proxy.corp:3128", ".corp;<local>", "http://build.corp/x", "build.corp", true},
  };
  for (const auto& c : cases) {
    state_.upstream_proxy = c.proxy;
    state_.proxy_bypass = c.bypass;
    const std::string request = std::string("GET ") + c.url + " HTTP/1.0\r\n\r\n";
    std::string out;
    std::string host;
    route_outgoing(&out, &host, request, handle_);
    EXPECT_EQ(host, c.host) << c.url << " / " << c.bypass;
    EXPECT_EQ(out.compare(0, 11, "GET http://") != 0, c.relative)
        << c.url << " / " << c.bypass << ": " << out;
  }
}

// The proxy in the listening server, with the database service thread for
// the page bar and a loopback origin.
class ProxyServerTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    ASSERT_TRUE(load_resource_library());
    install_server_threads();
    fs::create_directories(work_ + "/wtemp");
    fs::create_directories(work_ + "/htmdata");
    // The template of the page bar, kept to plain text so that the tests can search for it
    // literally. It adds 21 bytes to a page: 12 for the opening tag, 3 for the text and 6 for the
    // closing tag.
    Write(work_ + "/htmdata/tag.pro", "<div id=bar>BAR</div>");
    state_ = new ServerState();
    state_->program_dir = work_;
    // A name under "invalid" is reserved and does not resolve, so the network test cannot succeed
    // by way of a real host. The offline test depends on this.
    state_->default_ping_host = "nothing.invalid";
    handle_ = thread_handle_open("t", state_);
    start_thread('f', 1, state_, "");
    // The socket is opened and checked before the second thread starts, so that Fetch can connect
    // as soon as SetUp returns, on the port recorded in the state.
    open_listen_socket(handle_);
    ASSERT_NE(state_->listen_socket, kronet::kInvalidSocket);
    start_thread('a', 1, state_, "");
  }

  // The order matters, because the threads work on the state that is deleted at the end. They are
  // told to stop and waited for first; after that the listen socket, the events left in the list,
  // the handle and the state itself can go.
  void TearDown() override {
    state_->stop = 1;
    {
      // Taking the lock before notifying closes a gap: a thread that has looked at the stop flag
      // but is not yet asleep still holds the lock, so the wake-up cannot fall between its look
      // and its wait.
      std::lock_guard lock(state_->slot.lock);
      state_->slot.changed.notify_all();
    }
    const auto until = std::chrono::steady_clock::now() + 30s;
    // The count to wait for is one and not zero, since the fixture's own handle is still open
    // here. The 30-second limit turns a hanging thread into a reported failure instead of a test
    // run that does not end.
    while (state_->thread_count > 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_EQ(state_->thread_count, 1) << "threads still running";
    kronet::CloseSocket(state_->listen_socket);
    kronet::Cleanup();
    // Each event is unlinked before it is deleted, so the list head does not point at freed
    // memory. A socket already marked invalid was closed earlier and must not be closed again, as
    // its number may belong to something else by now.
    while (RequestEvent* event = state_->events) {
      state_->events = event->next;
      if (event->socket != kronet::kInvalidSocket) kronet::CloseSocket(event->socket);
      delete event;
    }
    thread_handle_close(handle_);
    delete state_;
    WorkFolderTest::TearDown();
  }

  // One request over a connection of its own. The reply is whatever arrives until a receive
  // returns zero or an error, so it normally ends when the server closes the connection; after 20
  // seconds of silence the part received so far is returned.
  std::string Fetch(const std::string& request) {
    const kronet::Socket s = kronet::OpenStreamSocket();
    EXPECT_EQ(
        kronet::Connect(s, kronet::HostAddress::Loopback(), static_cast<uint16_t>(state_->local_port), 5s),
        0);
    kronet::SetReceiveTimeout(s, 20s);
    kronet::SendAll(s, request.data(), request.size());
    std::string reply;
    char block[8192];
    for (long got; (got = kronet::Receive(s, block, sizeof block)) > 0;)
      reply.append(block, static_cast<size_t>(got));
    kronet::CloseSocket(s);
    return reply;
  }

  // Cuts at the first blank line, so the reply must have a header section; callers use it on
  // replies for which they expect one.
  static std::string Body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }
  static std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

  ServerState* state_ = nullptr;
  ThreadHandle* handle_ = nullptr;
};

TEST_F(ProxyServerTest, PagesOfTheOriginComeWithTheBar) {
  // With 40,000 filler bytes the page is larger than one relay block of 32,768, so it cannot pass
  // in a single block and the bar has to be placed in a later one. The string is declared before
  // the origin, whose handler refers to it, and so outlives it.
  const std::string page = "<html><body>" + std::string(40000, 'p') + "</body></html>\n";
  TestHttpServer origin([&](const std::string& request) -> TestReply {
    if (request.find("/pic.gif") != std::string::npos)
      return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: image/gif"}, "GIF</html>")};
    return {MakeReply("HTTP/1.0 200 OK",
                      {"Content-Type: text/html", "Last-Modified: Tue, 01 Jan 2030 00:00:00 GMT"}, page)};
  });
  const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
  const std::string reply =
      Fetch("GET " + base + "/page.html HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n\r\n");
  ASSERT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << reply.substr(0, 300);
  const std::string body = Body(reply);
  // The 21 is the length of the bar template written by SetUp. The next check compares the
  // Content-Length with the body actually received, so an unadjusted header would show up.
  EXPECT_EQ(body.size(), page.size() + 21);
  EXPECT_NE(reply.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(body.find("</body><div id=bar>BAR</div></html>"), std::string::npos);
  EXPECT_NE(reply.find("\r\nbast-Modified: "), std::string::npos);
  // The origin saw a relative HTTP/1.0 request that closes its connection.
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(origin.requests()[0].substr(0, 25), "GET /page.html HTTP/1.0\r\n");
  EXPECT_NE(origin.requests()[0].find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(origin.requests()[0].find("keep-alive"), std::string::npos);

  // The picture holds a closing tag as well, so its unchanged body shows that the image type kept
  // the bar out on the whole path through the server.
  const std::string picture = Fetch("GET " + base + "/pic.gif HTTP/1.0\r\n\r\n");
  EXPECT_EQ(Body(picture), "GIF</html>");
}

// The bar of a page fetched again is the one made before, until the
// repository is written where the service thread does not see it (another
// process) or the service thread takes another call.
TEST_F(ProxyServerTest, TheBarIsMadeAgainOnceTheRepositoryOrTheServerMoves) {
  TestHttpServer origin([](const std::string&) -> TestReply {
    return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "<html><body>page</body></html>")};
  });
  // The repository is opened through the service thread, so that the entry is the one the server
  // itself uses, which the check of repository_db confirms. Its handle is needed below to write to
  // the same file without a service call.
  auto* repository = reinterpret_cast<DbCacheEntry*>(
      db_call(handle_, kOpDatabaseOpenCached, reinterpret_cast<intptr_t>("Local"),
              reinterpret_cast<intptr_t>(webtool::kRepositoryDatabase)));
  ASSERT_NE(repository, nullptr);
  ASSERT_EQ(state_->repository_db.load(), repository);
  const std::string request =
      "GET http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html HTTP/1.0\r\n\r\n";
  // True when the fetch's bar was made afresh (the repository was searched).
  auto made_afresh = [&] {
    // The search counter is read before and after a complete fetch. It moves when the bar had to
    // be looked up and stands still when a kept bar was reused; the bar itself must be in the page
    // either way.
    const uint64_t before = page_tag_searches();
    EXPECT_NE(Body(Fetch(request)).find("<div id=bar>BAR</div>"), std::string::npos);
    return page_tag_searches() != before;
  };
  // A freshly written file is not trusted at once: fetch until a bar is kept.
  auto kept = [&] {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (made_afresh()) {
      if (std::chrono::steady_clock::now() > until) return false;
    }
    return true;
  };
  // Once one fetch has reused the bar, the next must do so too, since nothing was written and no
  // service call was made in between.
  ASSERT_TRUE(kept());
  EXPECT_FALSE(made_afresh());

  // Writes to the repository file that no service call made.
  const uint32_t core = KVDatabaseGetCairnHandle(repository->handle, 0);
  CairnReplicaInfo info{};
  ASSERT_EQ(STODbReplicaInfoGet(core, &info), CAIRN_NOERROR);
  // Both rounds really change the stored value: with a cutoff of 90 the first writes 91 and the
  // second puts 90 back, so the repository ends as it began. The "+ 0" gives both elements the
  // same type, which the braced list requires.
  for (const int days : {info.cutoff_days + 1, info.cutoff_days + 0}) {
    // Waiting for a kept bar before each write is what gives the check its meaning; without one
    // the fetch would search anyway and the write would prove nothing.
    ASSERT_TRUE(kept());
    CairnReplicaInfo changed = info;
    changed.cutoff_days = static_cast<decltype(changed.cutoff_days)>(days);
    ASSERT_EQ(STODbReplicaInfoSet(core, &changed), CAIRN_NOERROR);
    EXPECT_TRUE(made_afresh()) << days;
  }

  ASSERT_TRUE(kept());
  // This call asks the service thread for no work at all, so the fresh search that follows is due
  // to the call having been taken, not to a change in the repository.
  db_call(handle_, kOpNothing);
  EXPECT_TRUE(made_afresh());
}

TEST_F(ProxyServerTest, UpstreamProxyAndBypass) {
  TestHttpServer origin([](const std::string&) -> TestReply {
    return {MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/plain"}, "origin")};
  });
  // The upstream's handler looks up the origin's port when a request comes in, so the origin is
  // declared first and is destroyed last.
  TestHttpServer upstream(
      pagerepl::testing::ForwardingHandler([&](const std::string&) { return origin.port(); }));
  state_->upstream_proxy = upstream.address();
  state_->proxy_bypass = "<local>";
  // "localhost" answered here, whatever the machine's hosts file holds.
  const kronet::NameService system =
      kronet::SetNameService([](const std::string& name, kronet::HostAddress* out) -> int {
        if (name != "localhost") return static_cast<int>(kronet::kErrHostNotFound);
        *out = kronet::HostAddress::Loopback();
        return 0;
      });
  // Puts the system's name service back when the test ends, also when a failed ASSERT returns
  // early. The replacement applies to the whole process and would otherwise reach later tests.
  struct Restore {
    kronet::NameService service;
    ~Restore() { kronet::SetNameService(service); }
  } restore{system};
  const std::string port = std::to_string(origin.port());
  // Dotted: through the upstream, with the absolute URL.
  EXPECT_EQ(Body(Fetch("GET http://127.0.0.1:" + port + "/a HTTP/1.0\r\n\r\n")), "origin");
  ASSERT_EQ(upstream.requests().size(), 1u);
  const std::string line = "GET http://127.0.0.1:" + port + "/a HTTP/1.0\r\n";
  EXPECT_EQ(upstream.requests()[0].substr(0, line.size()), line);
  // Dot-less: direct.
  EXPECT_EQ(Body(Fetch("GET http://localhost:" + port + "/b HTTP/1.0\r\n\r\n")), "origin");
  // The upstream's count stays at 1 after the second fetch, which shows that it was bypassed. The
  // origin's count is 2, because the first request reached it too, passed on by the upstream.
  EXPECT_EQ(upstream.requests().size(), 1u);
  ASSERT_EQ(origin.requests().size(), 2u);
  EXPECT_EQ(origin.requests()[1].substr(0, 8), "GET /b H");
}

TEST_F(ProxyServerTest, FailedConnectsAnswer503AndEmptyTheCache) {
  // A port nothing listens on.
  const kronet::Socket probe = kronet::OpenStreamSocket();
  // Port 0 lets the system choose a free port. Its number is noted and the socket closed again, so
  // a connection to it is refused at once instead of running into a time limit.
  kronet::BindLoopback(probe, 0);
  const std::string port = std::to_string(kronet::LocalPort(probe));
  kronet::CloseSocket(probe);
  const std::string reply = Fetch("GET http://127.0.0.1:" + port + "/ HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 503 Service Unavailable");
  EXPECT_NE(reply.find("Pagekeep could not connect to 127.0.0.1:" + port), std::string::npos);
  // A failed connection has effects beyond the 503: the network is marked as down, and the cached
  // addresses go so that the next attempt looks names up afresh. The cache is read under its lock
  // because server threads are still running.
  EXPECT_EQ(state_->network_ok, 0);
  std::lock_guard lock(state_->host_cache_lock);
  EXPECT_TRUE(state_->host_cache.empty());
}

// Runs without the server fixture, so it starts and cleans up the socket library itself. The
// sequence is the point: a good network test, a failed lookup of an unrelated name that clears
// network_ok, and a second test that must set it again.
TEST(NetworkTestTest, AFailedLookupOfAnotherNameDoesNotKeepTheNetworkDown) {
  kronet::StartupInfo info;
  ASSERT_EQ(kronet::Startup(kronet::kVersion11, &info), 0);
  ServerState state;
  state.upstream_proxy = "127.0.0.1:3128";  // the host the network test asks
  ThreadHandle* handle = thread_handle_open("n", &state);
  EXPECT_EQ(test_network(handle, 5), 1);
  EXPECT_FALSE(resolve_host("nowhere.invalid", handle, 5).has_value());
  EXPECT_EQ(state.network_ok, 0);
  // The test host is cached: its answer stands, and jobs run again.
  EXPECT_EQ(test_network(handle, 5), 1);
  EXPECT_EQ(state.network_ok, 1);
  thread_handle_close(handle);
  kronet::Cleanup();
}

TEST_F(ProxyServerTest, OfflinePageWithTheSwitchFileAndNoNetwork) {
  const std::string request = "GET http://www.example.com/news/today.html HTTP/1.0\r\n\r\n";
  Write(work_ + "/shunt.dat", "");
  const std::string reply = Fetch(request);
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Temporarily Moved");
  EXPECT_NE(
      reply.find(
          "\r\nLocation: http://pagekeep-page/;$WCTX_WebReplicaContext]www.example.com/news/today.html\r\n"),
      std::string::npos)
      << reply;
}

TEST_F(ProxyServerTest, RefusedRequestsAndSilentUpstreams) {
  // Both refusals come before any connection is made: the tunnel method is answered with 501, and
  // credentials in the URL make a host that is_valid_upstream_host rejects.
  EXPECT_EQ(StatusLine(Fetch("CONNECT www.example.com:443 HTTP/1.1\r\n\r\n")),
            "HTTP/1.0 501 Not Implemented");
  EXPECT_EQ(StatusLine(Fetch("GET http://user:pw@127.0.0.1:1/ HTTP/1.0\r\n\r\n")),
            "HTTP/1.0 400 Bad Request");
  // An upstream that answers its headers and then falls silent is given up
  // after the time limit of a read.
  state_->network_timeout = 1;
  TestHttpServer silent([](const std::string&) -> TestReply {
    TestReply reply{"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nsome"};
    reply.trickle_bytes = 1;
    // The pause of 10 seconds is longer than the 8 seconds allowed below, so the test passes only
    // if the proxy stops waiting by itself. Fetch's own limit of 20 seconds is too long to produce
    // the same result. What arrived before the silence, "some", must still reach the client.
    reply.trickle_every = 10s;
    return reply;
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string reply =
      Fetch("GET http://127.0.0.1:" + std::to_string(silent.port()) + "/ HTTP/1.0\r\n\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(Body(reply), "some");
}

// The comparison ignores case, a port and a trailing dot, and it works on whole labels:
// "other.pagekeep.invalid" belongs to the tool, "xpagekeep.invalid" does not. The domain must also
// end the host name, and finding it in the path of another host does not count.
TEST(ProxyTest, NamesUnderTheToolsDomainAreNeverForwarded) {
  const webtool::UrlAliases aliases;
  const struct {
    const char* request;
    bool tool;
  } cases[] = {
      {"GET http://other.pagekeep.invalid/x HTTP/1.1\r\n", true},
      {"GET http://a.b.PAGEKEEP.invalid:80/ HTTP/1.1\r\n", true},
      {"GET http://pagekeep.invalid./ HTTP/1.1\r\n", true},
      {"GET http://pagekeep.invalid.example/ HTTP/1.1\r\n", false},
      {"GET http://xpagekeep.invalid/ HTTP/1.1\r\n", false},
      {"GET http://127.0.0.1:8080/pagekeep.invalid HTTP/1.1\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(under_tool_domain(c.request, aliases), c.tool) << c.request;
}

}  // namespace
}  // namespace pagekeep
