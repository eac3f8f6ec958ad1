/*
 * Runs a small HTTP server on the loopback address for tests. One thread accepts connections and
 * serves them in turn: it collects a request, records it, asks the handler for a reply and sends
 * that, late or in a trickle if the reply says so. Waits are cut into short polls so that stop_
 * and the end of life are noticed soon. The helpers at the end build replies, pick paths out of
 * requests and make a handler that passes requests on to other local servers.
 */
#include "webtool/pagerepl/test_http_server.h"

#include "webtool/common/text_util.h"
#include "webtool/common/url_grammar.h"

namespace pagerepl::testing {

using std::chrono::milliseconds;

namespace {

constexpr size_t kMaxTestRequest = 1 << 20;
constexpr milliseconds kPoll{20};
constexpr milliseconds kRequestTime{3000};

}  // namespace

TestHttpServer::TestHttpServer(TestHandler handler, std::chrono::seconds lifetime)
    : handler_(std::move(handler)), end_of_life_(std::chrono::steady_clock::now() + lifetime) {
  kronet::Startup(kronet::kVersion11, nullptr);
  listener_.reset(kronet::OpenStreamSocket());
  kronet::SetReuseAddress(listener_.get(), true);
  kronet::BindLoopback(listener_.get(), 0);
  kronet::Listen(listener_.get(), 16);
  port_ = kronet::LocalPort(listener_.get());
  // Started last, because Run uses the listener at once; port_ is also known by then.
  thread_ = std::thread([this] { Run(); });
}

TestHttpServer::~TestHttpServer() {
  stop_ = true;
  // The thread must have ended before the listener it polls is closed and the socket library is
  // shut down.
  thread_.join();
  listener_.reset();
  kronet::Cleanup();
}

std::vector<std::string> TestHttpServer::requests() const {
  // The serving thread may be adding a request meanwhile, so the caller gets a copy made under the
  // lock.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool TestHttpServer::Sleep(milliseconds time) {
  auto until = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < until) {
    if (stop_ || std::chrono::steady_clock::now() > end_of_life_) return false;
    // A pause of 50 ms is slept as pieces of 20 ms, so it may run over a little, but a stop does
    // not have to wait for a long delay.
    std::this_thread::sleep_for(std::min(kPoll, time));
  }
  return true;
}

void TestHttpServer::Run() {
  while (!stop_ && std::chrono::steady_clock::now() < end_of_life_) {
    if (kronet::WaitReadable(listener_.get(), kPoll) != 1) continue;
    kronet::Socket client = kronet::Accept(listener_.get());
    if (client != kronet::kInvalidSocket) Serve(client);
  }
}

void TestHttpServer::Serve(kronet::Socket raw) {
  kronet::UniqueSocket client(raw);
  kronet::SetSendTimeout(client.get(), milliseconds(2000));
  std::string request;
  char buf[4096];
  const auto until = std::chrono::steady_clock::now() + kRequestTime;
  for (;;) {
    size_t end = request.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t at = webtool::FindIgnoreCase(request, "Content-Length:");
      long length = at == std::string::npos
                        ? 0
                        : webtool::ParseDecimalPrefix(std::string_view(request).substr(at + 15));
      // The 15 above is the length of "Content-Length:". With the blank line at byte 100 and a
      // length of 20, the request is whole at 124 bytes; a negative length counts as 0.
      if (request.size() >= end + 4 + static_cast<size_t>(std::max(length, 0L))) break;
    }
    // Leaving here, or when the client closes, does not drop the request: what has come so far is
    // still recorded and handed to the handler.
    if (request.size() > kMaxTestRequest || std::chrono::steady_clock::now() > until || stop_) break;
    if (kronet::WaitReadable(client.get(), kPoll) != 1) continue;
    long n = kronet::Receive(client.get(), buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  {
    // Recorded before the reply is sent, so a client that has its answer will find its request in
    // the list. The lock is released before the handler runs, which may therefore call requests().
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  TestReply reply = handler_(request);
  if (reply.delay.count() > 0 && !Sleep(reply.delay)) return;
  if (kronet::SendAll(client.get(), reply.text.data(), reply.text.size()) != 0) return;
  for (size_t i = 0; i < reply.trickle_bytes; ++i) {
    if (!Sleep(reply.trickle_every)) return;
    if (kronet::SendAll(client.get(), "x", 1) != 0) return;
  }
  // Ending the sending side tells the client that the reply is over even when it carries no
  // length.
  kronet::Shutdown(client.get(), kronet::ShutdownHow::kSend);
  // Let the client read to the end before the socket closes.
  while (!stop_ && kronet::WaitReadable(client.get(), milliseconds(200)) == 1) {
    if (kronet::Receive(client.get(), buf, sizeof buf) <= 0) break;
  }
}

std::string RequestPath(const std::string& request) {
  std::string line = request.substr(0, request.find("\r\n"));
  webtool::url_host(line);
  size_t blank = line.find(' ');
  // A request line without a blank has no path and gives an empty string.
  if (blank == std::string::npos) return {};
  std::string path = line.substr(blank + 1);
  return path.substr(0, path.find(' '));
}

std::string MakeReply(const std::string& status_line, const std::vector<std::string>& headers,
                      const std::string& body, bool with_length) {
  std::string text = status_line + "\r\n";
  for (const auto& h : headers) text += h + "\r\n";
  // Leaving the length out lets a test try replies that end only with the connection.
  if (with_length) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

TestHandler ForwardingHandler(const std::function<uint16_t(const std::string& host)>& port_of_host) {
  // The function is captured by copy, since the handler may outlive the reference passed in. A
  // port of 0 means the host is unknown and is answered with 502.
  return [port_of_host](const std::string& request) -> TestReply {
    std::string line = request.substr(0, request.find("\r\n"));
    auto host = webtool::url_host(line);
    uint16_t port = host ? port_of_host(*host) : 0;
    if (port == 0) return {MakeReply("HTTP/1.0 502 Bad Gateway", {}, "no such host")};
    kronet::UniqueSocket s(kronet::OpenStreamSocket());
    if (kronet::Connect(s.get(), kronet::HostAddress::Loopback(), port, milliseconds(2000)) != 0) {
      return {MakeReply("HTTP/1.0 502 Bad Gateway", {}, "connect failed")};
    }
    kronet::SendAll(s.get(), request.data(), request.size());
    std::string answer;
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + kRequestTime;
    // The answer ends when the other side closes, after 500 ms of silence or once the 3 seconds
    // are over; whatever has arrived by then is returned.
    while (std::chrono::steady_clock::now() < until &&
           kronet::WaitReadable(s.get(), milliseconds(500)) == 1) {
      long n = kronet::Receive(s.get(), buf, sizeof buf);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
    return {answer};
  };
}

}  // namespace pagerepl::testing
