// A small HTTP server on 127.0.0.1 for the client's tests.
//
// It listens on a free port and answers one connection at a time on its own
// thread: it reads one request (headers and a Content-Length body, within
// bounds), records it, asks the handler for the reply and sends it, then
// closes the connection. A reply may trickle: after its text it sends one
// more byte per interval. The server stops when it goes, or by itself when
// its lifetime runs out, so a test that hangs cannot keep it alive.
#ifndef WEBTOOL_PAGEREPL_TEST_HTTP_SERVER_H_
#define WEBTOOL_PAGEREPL_TEST_HTTP_SERVER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"

namespace pagerepl::testing {

struct TestReply {
  std::string text;                            // sent at once
  size_t trickle_bytes = 0;                    // then this many bytes…
  std::chrono::milliseconds trickle_every{0};  // …one per interval
  std::chrono::milliseconds delay{0};          // wait before sending anything
};

using TestHandler = std::function<TestReply(const std::string& request)>;

class TestHttpServer {
 public:
  explicit TestHttpServer(TestHandler handler, std::chrono::seconds lifetime = std::chrono::seconds(30));
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() const;

 private:
  void Run();
  void Serve(kronet::Socket client);
  bool Sleep(std::chrono::milliseconds time);

  TestHandler handler_;
  std::chrono::steady_clock::time_point end_of_life_;
  kronet::UniqueSocket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// The path of a request line, from an absolute or a path form URL.
std::string RequestPath(const std::string& request);

// A whole reply: status line, the headers given (each ended here), then the
// body. Content-Length is added unless with_length is false.
std::string MakeReply(const std::string& status_line, const std::vector<std::string>& headers,
                      const std::string& body, bool with_length = true);

// A forwarding handler for an upstream proxy: sends each request unchanged to
// the 127.0.0.1 port named by its absolute URL and returns the whole answer.
// Any other host gets a 502 reply; nothing leaves the machine.
TestHandler ForwardingHandler(const std::function<uint16_t(const std::string& host)>& port_of_host);

}  // namespace pagerepl::testing

#endif  // WEBTOOL_PAGEREPL_TEST_HTTP_SERVER_H_
