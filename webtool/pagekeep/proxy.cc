#include "webtool/pagekeep/proxy.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "webtool/common/proxy_bypass.h"
#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

using webtool::AsciiLower;
using webtool::EqualsIgnoreCase;
using webtool::StartsWithIgnoreCase;

constexpr size_t kLoggedRequest = 4047;

// One header line of a header section: its name, its value without the
// blanks around it, and the whole line without its line end.
struct HeaderLine {
  std::string_view name, value, line;
  std::string_view end;  // "\r\n" or "\n" (empty for a last line without one)
};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// Calls visit with each line after the first of a header section (which
// ends at its blank line, or at the end of the text).
template <typename Visit>
void ForEachLine(std::string_view head, Visit visit) {
  size_t at = head.find('\n');
  if (at == std::string_view::npos) return;
  ++at;
  while (at < head.size()) {
    size_t nl = head.find('\n', at);
    const size_t next = nl == std::string_view::npos ? head.size() : nl + 1;
    std::string_view line = head.substr(at, (nl == std::string_view::npos ? head.size() : nl) - at);
    std::string_view end = nl == std::string_view::npos ? std::string_view() : std::string_view("\n");
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      end = nl == std::string_view::npos ? std::string_view("\r") : std::string_view("\r\n");
    }
    if (line.empty()) return;  // the blank line ends the section
    HeaderLine header{{}, {}, line, end};
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      header.name = Trim(line.substr(0, colon));
      header.value = Trim(line.substr(colon + 1));
    }
    visit(header);
    at = next;
  }
}

// The end of a header section (just after its blank line), or npos.
size_t HeaderEnd(std::string_view text) {
  size_t crlf = text.find("\r\n\r\n");
  size_t lf = text.find("\n\n");
  if (crlf != std::string_view::npos) crlf += 4;
  if (lf != std::string_view::npos) lf += 2;
  return std::min(crlf, lf);
}

// A decimal length of at most 15 digits, or none.
std::optional<long long> LengthValue(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsHopByHop(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Connection", "Proxy-Connection", "Keep-Alive",
                                                "TE",         "Upgrade",          "Trailer"};
  for (std::string_view hop : kNames) {
    if (EqualsIgnoreCase(name, hop)) return true;
  }
  return false;
}

void CloseBoth(kronet::Socket socket) {
  kronet::Shutdown(socket, kronet::ShutdownHow::kBoth);
  kronet::CloseSocket(socket);
}

// Writes `text` into a new reply file and sends it to the client.
void SendReplyText(ThreadHandle* handle, RequestEvent* event, const std::string& text,
                   bool convert_line_ends) {
  const std::optional<std::string> name = temp_file_name(nullptr, nullptr);
  if (!name) {
    kronet::SendAll(event->socket, text.data(), text.size());
    return;
  }
  if (FILE* reply = std::fopen(name->c_str(), "wb+"); reply != nullptr) {
    if (convert_line_ends) {
      reply_write(reply, text, handle->state);
    } else {
      std::fwrite(text.data(), 1, text.size(), reply);
    }
    send_reply_file(reply, event->socket);
    std::fclose(reply);
  }
  std::remove(name->c_str());
}

// Bars already made, by URL. A bar is made again once the files it was made
// from change on disk (another process, the job runner, writes the
// repository), once the service thread has taken any other call, when the
// net state or the repository changes, and after a second (the bar's
// templates are files a user may edit).
constexpr auto kBarKeep = std::chrono::seconds(1);
// A file written this recently may be written again within its clock's
// tick, unseen: a bar made from it is not kept.
constexpr int64_t kSettledNs = 100'000'000;
constexpr size_t kMostKnownBars = 256;

struct KnownBar {
  std::string bar;
  std::vector<FileStamp> sources;
  uint64_t calls = 0;
  uint16_t network_ok = 0;
  DbCacheEntry* repository = nullptr;
  std::chrono::steady_clock::time_point made;
};

std::mutex g_bars_lock;
std::unordered_map<std::string, KnownBar>& KnownBars() {
  static auto* bars = new std::unordered_map<std::string, KnownBar>;
  return *bars;
}

bool Settled(const std::vector<FileStamp>& sources) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  for (const FileStamp& stamp : sources) {
    if (stamp.exists && (now_ns - stamp.modified_ns < kSettledNs || now_ns - stamp.changed_ns < kSettledNs)) {
      return false;
    }
  }
  return !sources.empty();
}

// The bar for the request's URL, from the service thread (opcode 35).
std::string BarFor(ThreadHandle* handle, const std::string& request) {
  ServerState* state = handle->state;
  // With the bar switched off there is nothing to ask the service thread.
  if (state->dashboard_state == 0) return {};
  const size_t blank = request.find(' ');
  if (blank == std::string::npos) return {};
  const size_t end = request.find_first_of(" \r\n", blank + 1);
  const std::string url =
      request.substr(blank + 1, end == std::string::npos ? std::string::npos : end - blank - 1);
  const uint64_t calls = service_calls_taken;
  const uint16_t network_ok = state->network_ok;
  DbCacheEntry* const repository = state->repository_db;
  const auto now = std::chrono::steady_clock::now();
  std::optional<KnownBar> known;
  {
    std::lock_guard lock(g_bars_lock);
    if (auto found = KnownBars().find(url); found != KnownBars().end()) known = found->second;
  }
  if (known && known->calls == calls && known->network_ok == network_ok && known->repository == repository &&
      now - known->made < kBarKeep) {
    std::vector<std::string> files;
    for (const FileStamp& stamp : known->sources) files.push_back(stamp.path);
    if (file_stamps(files) == known->sources) return known->bar;
  }
  std::vector<FileStamp> sources;
  const intptr_t result = db_call(handle, kOpPageTag, reinterpret_cast<intptr_t>(url.c_str()), 0,
                                  reinterpret_cast<intptr_t>(&sources));
  if (result == 0 || result == -1) return {};
  char* text = reinterpret_cast<char*>(result);
  std::string bar(text);
  std::free(text);
  // Kept only when nothing it depends on moved while it was made.
  if (Settled(sources) && service_calls_taken == calls && state->network_ok == network_ok &&
      state->repository_db == repository) {
    std::lock_guard lock(g_bars_lock);
    if (KnownBars().size() >= kMostKnownBars) KnownBars().clear();
    KnownBars()[url] = KnownBar{bar, std::move(sources), calls, network_ok, repository, now};
  }
  return bar;
}

bool FileExists(const char* name) {
  struct stat info {};
  return stat(name, &info) == 0;
}

// The offline page's argument: the host and path of the request's URL.
std::string OfflineArgument(const std::string& request) {
  std::string line = request.substr(0, request.find('\n'));
  const size_t last_blank = line.rfind(' ');
  if (last_blank != std::string::npos) line.resize(last_blank);
  const size_t slashes = line.find("//");
  return slashes == std::string::npos ? std::string() : line.substr(slashes + 2);
}

}  // namespace

bool under_tool_domain(std::string_view request, const webtool::UrlAliases& aliases) {
  const std::string domain = tool_domain(aliases);
  if (domain.empty()) return false;
  const size_t blank = request.find(' ');
  if (blank == std::string_view::npos) return false;
  std::string_view url = request.substr(blank + 1);
  url = url.substr(0, url.find_first_of(" \r\n"));
  if (!webtool::StartsWithIgnoreCase(url, "http://")) return false;
  url.remove_prefix(7);
  std::string_view host = url.substr(0, url.find_first_of("/?#:"));
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (webtool::EqualsIgnoreCase(host, domain)) return true;
  return host.size() > domain.size() + 1 && host[host.size() - domain.size() - 1] == '.' &&
         webtool::EqualsIgnoreCase(host.substr(host.size() - domain.size()), domain);
}

bool is_valid_upstream_host(std::string_view host) {
  const size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (name.empty() || name.size() > 253) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  if (colon == std::string_view::npos) return true;
  const std::optional<long long> port = LengthValue(host.substr(colon + 1));
  return port && *port >= 1 && *port <= 65535;
}

std::string outgoing_request(std::string_view request, bool direct, std::string_view host) {
  const size_t head_end = HeaderEnd(request);
  const std::string_view head =
      request.substr(0, head_end == std::string_view::npos ? request.size() : head_end);
  const std::string_view body = request.substr(head.size());
  std::string first(head.substr(0, head.find('\n')));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  const size_t last_blank = first.rfind(' ');
  if (last_blank != std::string::npos &&
      StartsWithIgnoreCase(std::string_view(first).substr(last_blank + 1), "HTTP/")) {
    first.replace(last_blank + 1, std::string::npos, "HTTP/1.0");
  }
  std::string out = first + "\r\n";
  if (direct) out += "Host: " + std::string(host) + "\r\n";
  ForEachLine(head, [&](const HeaderLine& header) {
    if (IsHopByHop(header.name)) return;
    if (direct &&
        (EqualsIgnoreCase(header.name, "Host") || EqualsIgnoreCase(header.name, "Proxy-Authorization"))) {
      return;
    }
    out += header.line;
    out += "\r\n";
  });
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

std::string ReplyRelay::Take(std::string_view block, bool last) {
  if (head_done_) return Body(block, last);
  // The status code: between the first and the second blank, read once the
  // first line is whole (given up after 8 KiB without a line end).
  if (status_code_.empty() && !status_read_) {
    const std::string joined = head_.empty() ? std::string() : head_ + std::string(block);
    const std::string_view text = head_.empty() ? block : std::string_view(joined);
    const size_t line_end = text.find('\n');
    if (line_end != std::string_view::npos || text.size() > 8192) {
      status_read_ = true;
      const std::string_view line = text.substr(0, line_end);
      const size_t first = line.find(' ');
      const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
      if (second != std::string_view::npos && second - first - 1 <= 16) {
        status_code_ = std::string(line.substr(first + 1, second - first - 1));
      }
    }
  }
  // Only the part of the section not yet searched (and three bytes before
  // it, for a blank line split between blocks) is searched again.
  const size_t searched = head_.size() > 3 ? head_.size() - 3 : 0;
  head_.append(block);
  size_t end = HeaderEnd(std::string_view(head_).substr(searched));
  if (end != std::string::npos) end += searched;
  if (end != std::string::npos && end <= kMaxReplyHeaders) return Decide(end, last);
  if (head_.size() > kMaxReplyHeaders || last) {
    // No header section we could read: relayed as it came.
    head_done_ = true;
    return std::exchange(head_, std::string());
  }
  return {};
}

std::string ReplyRelay::Decide(size_t header_end, bool last) {
  head_done_ = true;
  const std::string head = head_.substr(0, header_end);
  const std::string rest = head_.substr(header_end);
  head_.clear();
  const bool reply = StartsWithIgnoreCase(head, "HTTP/");
  const bool no_body =
      status_code_.size() == 3 && (status_code_[0] == '1' || status_code_ == "204" || status_code_ == "304");
  bool type_html = false;
  bool coded = false;
  ForEachLine(head, [&](const HeaderLine& header) {
    if (EqualsIgnoreCase(header.name, "Content-Type") && !type_html) {
      type_html = StartsWithIgnoreCase(header.value, "text/html");
    }
    if (EqualsIgnoreCase(header.name, "Transfer-Encoding")) coded = true;
  });
  html_ = reply && type_html && !coded && !no_body && body_expected_;
  if (!html_) return head + Body(rest, last);
  bar_ = bar_source_ ? bar_source_() : std::string();
  // One length for the whole reply, else it cannot be known: the header
  // goes and the reply ends with the connection.
  std::optional<long long> length;
  bool lengths_agree = true;
  ForEachLine(head, [&](const HeaderLine& header) {
    if (!EqualsIgnoreCase(header.name, "Content-Length")) return;
    const std::optional<long long> value = LengthValue(header.value);
    if (!value || (length && *length != *value)) lengths_agree = false;
    if (value) length = value;
  });
  std::string out(head.substr(0, head.find('\n') + 1));
  ForEachLine(head, [&](const HeaderLine& header) {
    if (EqualsIgnoreCase(header.name, "Content-Length")) {
      if (!lengths_agree || !length) return;
      out += std::string(header.line.substr(0, header.line.find(':') + 1)) + " " +
             std::to_string(*length + static_cast<long long>(bar_.size()));
    } else if (EqualsIgnoreCase(header.name, "Last-Modified") || EqualsIgnoreCase(header.name, "Expires")) {
      // Renamed, so the browser keeps no dated copy.
      out += 'b';
      out += header.line.substr(1);
    } else {
      out += header.line;
    }
    out += header.end;
  });
  out += head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0 ? "\r\n" : "\n";
  return out + Body(rest, last);
}

std::string ReplyRelay::Body(std::string_view block, bool last) {
  if (!html_ || bar_sent_ || !last) return std::string(block);
  bar_sent_ = true;
  const size_t tag = webtool::RFindIgnoreCase(block, "</html>");
  if (tag == std::string::npos) return std::string(block) + bar_;
  std::string out(block.substr(0, tag));
  out += bar_;
  out += block.substr(tag);
  return out;
}

void proxy_worker_thread(ThreadHandle* handle, const std::string& argument) {
  RequestEvent* event = event_from_argument(argument);
  if (event == nullptr) return;
  claim_event(handle, event);
  forward_request(handle, event);
}

void route_outgoing(std::string* request_out, std::string* host_out, const std::string& request,
                    ThreadHandle* handle) {
  const ServerState* state = handle->state;
  const std::string& proxy = state->upstream_proxy;
  const std::string& bypass = state->proxy_bypass;
  std::string relative = request;
  const std::optional<std::string> url_host = webtool::url_host(relative);
  std::string host = url_host.value_or(std::string());
  if (StartsWithIgnoreCase(host, "http://")) host.erase(0, 7);
  if (proxy.empty()) {
    *request_out = relative;
    *host_out = host;
  } else if (bypass.empty() || host.empty() || !webtool::proxy_bypass_matches(host, bypass)) {
    *request_out = request;
    *host_out = proxy;
  } else {
    *request_out = relative;
    *host_out = host;
  }
  if (host_out->empty()) *host_out = host;
}

int host_port(const std::string& host, std::string* name) {
  *name = host;
  int port = 80;
  if (const size_t colon = name->find(':'); colon != std::string::npos) {
    port = std::atoi(name->c_str() + colon + 1);
    name->resize(colon);
  }
  return port <= 0 || port > 65535 ? 80 : port;
}

kronet::Socket connect_host(const std::string& host, ThreadHandle* handle) {
  ServerState* state = handle->state;
  std::string name;
  const int port = host_port(host, &name);
  const int seconds = state->network_timeout > 0 ? state->network_timeout : 120;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::optional<kronet::HostEntry> entry = resolve_host(name, handle);
    if (!entry) {
      server_log(state, "Network Address unresolvable");
      return kronet::kInvalidSocket;
    }
    const kronet::Socket socket = kronet::OpenStreamSocket(entry->address.family);
    if (socket == kronet::kInvalidSocket) {
      server_log(state, "\nsocket() failed");
      return kronet::kInvalidSocket;
    }
    if (kronet::SetLinger(socket, true, 10) != 0)
      server_log(state, "\nCould not set socket option SO_LINGER");
    if (kronet::SetKeepAlive(socket, true) != 0)
      server_log(state, "\nCould not set socket option SO_KEEPALIVE");
    if (kronet::Connect(socket, entry->address, static_cast<uint16_t>(port), std::chrono::seconds(seconds)) ==
        0) {
      state->network_ok = 1;
      return socket;
    }
    state->network_ok = 0;
    host_cache_clear(handle);
    kronet::CloseSocket(socket);
    server_log(state, "connect() failed");
  }
  return kronet::kInvalidSocket;
}

void forward_request(ThreadHandle* handle, RequestEvent* event) {
  ServerState* state = handle->state;
  auto finish = [&] {
    if (event->socket != kronet::kInvalidSocket) CloseBoth(event->socket);
    event->socket = kronet::kInvalidSocket;
    event->done = 1;
  };
  if (event->text.empty()) return finish();
  const std::string& request = event->text;
  if (StartsWithIgnoreCase(request, "CONNECT ")) {
    // Tunnels (HTTPS through the proxy) are not relayed.
    answer_not_served(handle, event);
    return finish();
  }
  kronet::SetSendTimeout(event->socket, std::chrono::seconds(kRequestReadSeconds));

  auto offline = [&] {
    return state->network_ok == 0 && FileExists(kShuntFile) && test_network(handle, 8) == 0;
  };
  if (offline()) {
    SendReplyText(handle, event, server_html(webtool::ServerText::kOfflinePage, {OfflineArgument(request)}),
                  true);
    return finish();
  }

  if (under_tool_domain(request, state->aliases)) {
    // Names under the tool's own domain are never the web's: a page served
    // under one would share the site of the tool's pages.
    SendReplyText(handle, event,
                  reply_head(state, "HTTP/1.0 404 Not Found", false) +
                      "<html><body><h2>Not Found</h2><p>Pagekeep has no page under this name.</p>"
                      "<p><a href=\"http://[wx]/\">Pagekeep start page</a></p></body></html>\n",
                  true);
    return finish();
  }

  std::string outgoing;
  std::string host;
  route_outgoing(&outgoing, &host, request, handle);
  const bool direct = host != state->upstream_proxy || state->upstream_proxy.empty();
  if (!is_valid_upstream_host(host)) {
    SendReplyText(handle, event,
                  reply_head(state, "HTTP/1.0 400 Bad Request", false) +
                      "<html><body><h2>Bad Request</h2><p>The address names no host that can be reached.</p>"
                      "</body></html>\n",
                  true);
    return finish();
  }
  // The URL's own host (with its port) for the Host header of a direct request.
  const std::string url_host = direct ? host : std::string();
  outgoing = outgoing_request(outgoing, direct, url_host);

  const kronet::Socket upstream = connect_host(host, handle);
  if (upstream == kronet::kInvalidSocket) {
    // Working offline, a site that does not answer is served from the
    // repository as well.
    if (offline()) {
      SendReplyText(handle, event, server_html(webtool::ServerText::kOfflinePage, {OfflineArgument(request)}),
                    true);
      return finish();
    }
    SendReplyText(handle, event,
                  std::string("HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/html\r\n\r\n") +
                      server_html(webtool::ServerText::kNoConnection, {host}),
                  false);
    return finish();
  }
  const int seconds = state->network_timeout > 0 ? state->network_timeout : 120;
  kronet::SetReceiveTimeout(upstream, std::chrono::seconds(seconds));
  kronet::SetSendTimeout(upstream, std::chrono::seconds(seconds));
  if (kronet::SendAll(upstream, outgoing.data(), outgoing.size()) == 0) {
    ReplyRelay relay([&] { return BarFor(handle, request); }, !StartsWithIgnoreCase(request, "HEAD "));
    static thread_local std::unique_ptr<char[]> block(new char[kRelayBlock]);
    bool first = true;
    for (;;) {
      const long got = kronet::Receive(upstream, block.get(), kRelayBlock);
      if (got <= 0) {
        // The end of the reply (or a silent upstream): what is held goes out.
        const std::string rest = relay.Take({}, true);
        if (!rest.empty()) kronet::SendAll(event->socket, rest.data(), rest.size());
        break;
      }
      char probe = 0;
      const bool last = kronet::Receive(upstream, &probe, 1, kronet::ReceiveMode::kPeek) <= 0;
      const std::string out = relay.Take(std::string_view(block.get(), static_cast<size_t>(got)), last);
      if (first && !relay.status_code().empty()) {
        first = false;
        if (state->log_enabled != 0) {
          server_log(state, "Servicing EVENT: %s", loggable_request(request, kLoggedRequest).c_str());
          server_log(state, "%s%s", "HTTP Request Return-Code: ", relay.status_code().c_str());
        }
      }
      if (!out.empty() && kronet::SendAll(event->socket, out.data(), out.size()) != 0) break;
      if (last) break;
    }
  }
  CloseBoth(upstream);
  finish();
}

}  // namespace pagekeep
