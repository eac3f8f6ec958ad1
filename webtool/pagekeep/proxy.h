// The proxy forwarder: every request that is none of the tool's own URLs is
// sent on to the web, directly or through the upstream proxy the browser used
// before, and the reply comes back through the relay. HTML pages get the page
// bar before their closing tag, with their Content-length raised to match
// and their dating headers disarmed. With the network down and the switch
// file "shunt.dat" present, the offline page answers instead.
#ifndef WEBTOOL_PAGEKEEP_PROXY_H_
#define WEBTOOL_PAGEKEEP_PROXY_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/socket.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// Bytes received from the upstream at a time.
inline constexpr size_t kRelayBlock = 32768;
// The largest header section of an upstream reply that is looked at; a
// longer one is relayed as it is.
inline constexpr size_t kMaxReplyHeaders = 64 * 1024;
// The switch file of the offline page, in the current folder.
inline constexpr char kShuntFile[] = "shunt.dat";

// Thread 'j': one proxy request.
void proxy_worker_thread(ThreadHandle* handle, const std::string& argument);

// Answers one kind-0 request; returns after closing the client socket and
// marking the event done.
void forward_request(ThreadHandle* handle, RequestEvent* event);

// The request to send and the host ("name" or "name:port") to connect to:
// direct with a relative URL, or unchanged to the upstream proxy, as the
// bypass list decides.
void route_outgoing(std::string* request_out, std::string* host_out, const std::string& request,
                    ThreadHandle* handle);

// Connects to "name" or "name:port" (port 80 when none), trying twice; on
// each failure the host cache is emptied. A connected socket, or
// kInvalidSocket.
kronet::Socket connect_host(const std::string& host, ThreadHandle* handle);

// The request as it leaves the tool: the request line's version becomes
// HTTP/1.0, hop-by-hop headers go and "Connection: close" is added; a direct
// request gets the URL's host as its Host header and loses the
// Proxy-Authorization meant for this proxy.
std::string outgoing_request(std::string_view request, bool direct, std::string_view host);

// The port of "name:port" (80 when none, or when it is no port), and the
// name in *name.
int host_port(const std::string& host, std::string* name);

// True when the request's URL names a host under the domain the tool's own
// aliases share ("pagekeep.invalid"): the tool answers such names itself.
bool under_tool_domain(std::string_view request, const webtool::UrlAliases& aliases);

// True when host is a name, an IPv4 address or either followed by ":port".
bool is_valid_upstream_host(std::string_view host);

// The upstream's reply on its way to the browser. The header section is
// gathered (up to kMaxReplyHeaders) before anything is sent; a longer one
// is relayed unchanged. An HTML reply (a Content-Type that begins with
// "text/html", a body, no transfer coding) gets the bar from `bar` before the
// last "</HTML>" of its last block, or after that block when it holds none.
class ReplyRelay {
 public:
  using BarSource = std::function<std::string()>;
  // `body_expected` is false for a HEAD request.
  ReplyRelay(BarSource bar, bool body_expected)
      : bar_source_(std::move(bar)), body_expected_(body_expected) {}

  // The next block of the reply; `last` when the upstream has no more.
  // Returns what goes to the browser now.
  std::string Take(std::string_view block, bool last);

  // The status code of the reply: the text between the first and the
  // second blank of its first block.
  const std::string& status_code() const { return status_code_; }
  bool html() const { return html_; }

 private:
  std::string Decide(size_t header_end, bool last);
  std::string Body(std::string_view block, bool last);

  BarSource bar_source_;
  bool body_expected_;
  bool head_done_ = false;
  bool html_ = false;
  bool bar_sent_ = false;
  bool status_read_ = false;
  std::string head_;
  std::string bar_;
  std::string status_code_;
};

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PROXY_H_
