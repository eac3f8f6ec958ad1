/*
 * Fetches one URL per connection for a crawl job. Fetch first runs the job's hooks and the
 * fidelity check, then picks proxy or direct, has the request text built, connects, sends, and
 * feeds what arrives to a ReplyReader, which applies the limits and supplies the final status. The
 * request counter, the cache of resolved hosts, the network-down flag and the receive buffer last
 * from one fetch to the next. Failures come back as an empty result with the reason in *status.
 */
#include "webtool/pagerepl/http_client.h"

#include <algorithm>

#include "platform/net/net_error.h"
#include "webtool/common/links.h"
#include "webtool/common/proxy_bypass.h"
#include "webtool/common/text_util.h"
#include "webtool/common/url_grammar.h"

namespace pagerepl {

namespace JobMessage = webtool::JobMessage;
using Clock = std::chrono::steady_clock;

namespace {

// Guards the GET request line: a blank or line break inside the URL would end the target early or
// start a header of its own. Comparing as unsigned lets bytes from 0x80 up pass.
bool HasControlOrBlank(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || c == ' ';
  });
}

// The host of a URL without a default port, for comparing hosts.
std::string HostKey(std::string_view host) {
  std::string key(host);
  webtool::LowerSystemText(key);
  // "example.com:80" becomes "example.com", while "example.com:8080" keeps its port. The size test
  // leaves a bare ":80" as it is.
  if (key.size() > 3 && key.ends_with(":80")) key.resize(key.size() - 3);
  return key;
}

// Removes every span from "[wr" to the next ']'.
void RemoveReplicaMarkers(std::string& text) {
  // Each pass either erases a span or stops at a marker with no ']', so the loop ends. "a[wr1]b"
  // becomes "ab".
  for (size_t at; (at = webtool::FindIgnoreCase(text, "[wr")) != std::string::npos;) {
    size_t close = text.find(']', at);
    if (close == std::string::npos) break;
    text.erase(at, close + 1 - at);
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Stepping past the inserted text keeps it from being searched again.
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

HttpClient::HttpClient(ClientSettings settings, KvDatetimeCalls* datetime, webtool::JobLog* log,
                       JobHooks* hooks)
    : settings_(std::move(settings)),
      datetime_(datetime),
      log_(log),
      hooks_(hooks != nullptr ? hooks : &no_hooks_) {
  // Zero selects the default cap; it does not mean unlimited.
  if (settings_.max_reply_bytes == 0) settings_.max_reply_bytes = kMaxReplyBytes;
}

bool HttpClient::RoutesViaProxy(std::string_view url) const {
  if (settings_.proxy.empty()) return false;
  if (settings_.proxy_bypass.empty()) return true;
  auto host = webtool::absolute_url_host(url);
  // A URL whose host can't be read has nothing to match against the bypass list, so it goes to the
  // proxy.
  if (!host || host->empty()) return true;
  return !webtool::proxy_bypass_matches(*host, settings_.proxy_bypass);
}

std::optional<std::string> HttpClient::BuildRequest(const FetchRequest& request, bool via_proxy,
                                                    std::string* body) {
  const bool stored_post =
      request.starting_page && request.level == 1 && settings_.form_method == 'P' && !request.url.empty();
  std::string_view target = stored_post ? FirstLine(request.url) : std::string_view(request.url);
  auto host = webtool::absolute_url_host(target);
  // Both hosts go through HostKey, so case and an explicit port 80 don't keep the site's line from
  // its own host. With no site_host set, or no host in the URL, the line stays out.
  const bool send_site_line = !settings_.site_auth_line.empty() && !settings_.site_host.empty() && host &&
                              HostKey(*host) == HostKey(settings_.site_host);
  const bool send_proxy_line = via_proxy && !settings_.proxy_auth_line.empty();

  std::string text;
  if (stored_post) {
    // The starting URL holds a whole stored request: its first line, the
    // authorisation lines, then the rest as stored.
    size_t newline = request.url.find('\n');
    // Cut at '\n' only, so a '\r' stored before it stays on the first line; that is why just '\n'
    // is added back below. Without any newline the whole text is the first line and the rest is
    // empty.
    std::string_view first = std::string_view(request.url).substr(0, newline);
    std::string_view rest =
        newline == std::string::npos ? std::string_view() : std::string_view(request.url).substr(newline + 1);
    text = "POST ";
    text += first;
    text += '\n';
    if (send_proxy_line) text += settings_.proxy_auth_line + "\r\n";
    if (send_site_line) text += settings_.site_auth_line + "\r\n";
    text += rest;
    RemoveReplicaMarkers(text);
    // A separator line holding a single blank becomes a truly empty line, which ends the headers
    // and is what the body split further down looks for.
    ReplaceAll(text, "\r\n \r\n", "\r\n\r\n");
  } else {
    if (!webtool::StartsWithIgnoreCase(request.url, "http://") || HasControlOrBlank(request.url) || !host ||
        host->empty()) {
      return std::nullopt;
    }
    // The text stops without a line end here. Each optional header brings its own leading line
    // break, and the final "\r\n\r\n" closes the last header and adds the empty line.
    text = "GET " + request.url + " HTTP/1.0\r\nHost: " + *host + "\r\n" + std::string(kAcceptLine);
    // A stored date that could break the request is left out.
    if (!request.if_modified_since.empty() &&
        request.if_modified_since.find_first_of("\r\n") == std::string::npos) {
      text += "\r\nIf-Modified-Since: " + request.if_modified_since;
    }
    if (send_proxy_line) text += "\r\n" + settings_.proxy_auth_line;
    if (send_site_line) text += "\r\n" + settings_.site_auth_line;
    text += "\r\n\r\n";
  }
  if (!via_proxy) {
    // Straight to the host: the request line names the path only.
    size_t line_end = text.find('\n');
    std::string line = text.substr(0, line_end);
    // The replaced range ends before '\n', so the header lines below the request line are
    // untouched.
    if (webtool::url_host(line)) text.replace(0, line_end, line);
  }
  // A POST sends its headers first and its body after them.
  body->clear();
  if (stored_post) {
    // The empty line stays with the headers. If there is none, the whole text is sent as headers
    // and the body stays empty.
    size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      *body = text.substr(end + 4);
      text.resize(end + 4);
    }
  }
  return text;
}

// The result points into host_cache_ and holds only until the next host is added; Connect uses it
// at once. A failed lookup isn't cached and is tried again next time, except that a network-down
// error makes every later call return null.
const HttpClient::CachedHost* HttpClient::Resolve(const std::string& name) {
  if (network_down_) return nullptr;
  for (const auto& entry : host_cache_) {
    if (webtool::EqualsIgnoreCase(entry.name, name)) return &entry;
  }
  kronet::LookupOptions options;
  options.timeout = settings_.lookup_timeout;
  // The hook's sense is the reverse of CancelRequested: it returns true to go on waiting.
  options.hook = [this] { return !hooks_->CancelRequested(); };
  kronet::LookupResult result = kronet::LookupHost(name, options);
  if (result.status != kronet::LookupStatus::kFound) {
    if (result.error == kronet::kErrNetDown) network_down_ = true;
    return nullptr;
  }
  if (log_ != nullptr) log_->Log(JobMessage::kHostResolved, {name});
  host_cache_.push_back({name, result.entry.address});
  return &host_cache_.back();
}

// Takes a host with an optional scheme, port and trailing slashes, since the proxy setting and a
// URL's host both come through here. "proxy:8080/" gives host "proxy" and port 8080. An invalid
// socket means failure, already logged where there is a log.
kronet::UniqueSocket HttpClient::Connect(std::string_view host_and_port) {
  std::string host(host_and_port);
  if (webtool::StartsWithIgnoreCase(host, "http://")) host.erase(0, 7);
  while (!host.empty() && host.back() == '/') host.pop_back();
  uint16_t port = kDefaultHttpPort;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    std::string_view digits = std::string_view(host).substr(colon + 1);
    // Anything but one to five digits counts as 0, and the range check refuses it along with
    // values such as 70000. The number must be read before host is cut at the colon, because
    // digits is a view into host.
    long value =
        digits.empty() || digits.size() > 5 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })
            ? 0
            : webtool::ParseDecimalPrefix(digits);
    host.resize(colon);
    if (value < 1 || value > 65535) {
      if (log_ != nullptr) log_->Log(JobMessage::kConnectFailed, {host});
      return {};
    }
    port = static_cast<uint16_t>(value);
  }
  const CachedHost* entry = Resolve(host);
  if (entry == nullptr) {
    if (log_ != nullptr) log_->Log(JobMessage::kHostUnresolved, {host});
    return {};
  }
  kronet::UniqueSocket s(kronet::OpenStreamSocket(entry->address.family));
  if (!s.valid()) {
    if (log_ != nullptr) log_->Log(JobMessage::kSocketFailed);
    return {};
  }
  // Linger and keep-alive are extras: a failure is logged and the connection goes ahead.
  if (kronet::SetLinger(s.get(), true, kLingerSeconds) != 0 && log_ != nullptr)
    log_->Log(JobMessage::kLingerFailed);
  if (kronet::SetKeepAlive(s.get(), true) != 0 && log_ != nullptr) log_->Log(JobMessage::kKeepAliveFailed);
  kronet::SetSendTimeout(s.get(), settings_.idle_timeout);
  if (kronet::Connect(s.get(), entry->address, port, settings_.connect_timeout) != 0) {
    if (log_ != nullptr) log_->Log(JobMessage::kConnectFailed, {host});
    return {};
  }
  return s;
}

// Gives the reply reader the age of a date in days, positive for the past. The calls run in order
// and stop at the first nonzero result, so an unusable date gives no age rather than a wrong one.
std::optional<long> HttpClient::DaysSince(const HttpDate& date) {
  if (datetime_ == nullptr) return std::nullopt;
  KvDatetime then, now;
  long days = 0;
  if (datetime_->KVDatetimeCreate(date.year, date.month, date.day, date.hour, date.minute, date.second,
                                  &then) != 0 ||
      datetime_->KVDatetimeGetCurrent(&now) != 0 ||
      datetime_->KVDatetimeGetDiff(now, then, kKvDiffUnitDays, &days) != 0) {
    return std::nullopt;
  }
  return days;
}

// *status starts as kStatusNoReply, so the connect and send failures below can simply return; the
// other exits set their own value.
std::optional<std::string> HttpClient::Fetch(const FetchRequest& request, int* status) {
  *status = kStatusNoReply;
  hooks_->RunRequestCommand(request.url);
  // Counted before any check, so skipped and malformed URLs count too. At request 1000 the log is
  // emptied and then the views are refreshed, both before this request's own line is written.
  ++request_count_;
  if (request_count_ % kClearLogEvery == 0) hooks_->ClearLog();
  if (request_count_ % kRefreshViewsEvery == 0) hooks_->RefreshViews();

  // For a stored form the URL field holds the whole request, so only its first line is shown and
  // the form's data stays out of the log.
  const std::string shown_url(FirstLine(request.url));
  if (log_ != nullptr) {
    // The first request takes the other branch even with same_level set. There the level is shown
    // from zero, so level 1 is logged as 0.
    if (request.same_level && request_count_ > 1) {
      log_->Log(JobMessage::kSameLevelRequest, {std::to_string(request_count_), shown_url});
    } else {
      log_->Log(JobMessage::kRequest,
                {std::to_string(request_count_), std::to_string(request.level - 1), shown_url});
    }
  }

  if (webtool::fidelity_skips_url(settings_.fidelity, request.url)) {
    if (log_ != nullptr) log_->Log(JobMessage::kImageSkipped, {std::string(1, settings_.fidelity)});
    *status = kStatusGaveUp;
    return std::nullopt;
  }

  // Unlike BuildRequest, this doesn't test for an empty URL. It needn't: BuildRequest then takes
  // the GET path and returns nothing, and Fetch stops before sending.
  const bool stored_post = request.starting_page && request.level == 1 && settings_.form_method == 'P';
  const bool via_proxy = RoutesViaProxy(stored_post ? FirstLine(request.url) : std::string_view(request.url));
  std::string body;
  auto text = BuildRequest(request, via_proxy, &body);
  if (!text) {
    if (log_ != nullptr) log_->Log(JobMessage::kBadUrl, {shown_url});
    *status = kStatusGaveUp;
    return std::nullopt;
  }

  std::string target = via_proxy ? settings_.proxy
                                 : webtool::absolute_url_host(stored_post ? FirstLine(request.url)
                                                                          : std::string_view(request.url))
                                       .value_or("");
  kronet::UniqueSocket s = Connect(target);
  if (!s.valid()) return std::nullopt;

  if (kronet::SendAll(s.get(), text->data(), text->size()) != 0 ||
      (!body.empty() && kronet::SendAll(s.get(), body.data(), body.size()) != 0)) {
    kronet::Shutdown(s.get(), kronet::ShutdownHow::kBoth);
    return std::nullopt;
  }
  // Closing only the sending side tells the server that the body is complete, while the reply can
  // still be received.
  if (stored_post) kronet::Shutdown(s.get(), kronet::ShutdownHow::kSend);

  ReplyLimits limits;
  limits.fidelity = settings_.fidelity;
  limits.size_limit = settings_.size_limit;
  limits.age_limit_days = settings_.age_limit_days;
  limits.hard_cap = settings_.max_reply_bytes;
  ReplyReader reader(limits, log_, [this](const HttpDate& date) { return DaysSince(date); });

  // Each receive waits at most the idle limit (less near the reply's
  // deadline): one system call per read.
  const auto deadline = Clock::now() + settings_.reply_timeout;
  bool timed_out = false;
  // Allocated at the first receive and reused by later fetches.
  if (!receive_buffer_) receive_buffer_ = std::make_unique<char[]>(kReceiveBuffer);
  std::chrono::milliseconds wait_set{-1};
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // With the default limits, 100 seconds into a reply only 20 remain, so the wait is 20 seconds
    // instead of 30. Once nothing remains, the fetch times out even if data is still arriving.
    auto wait = std::min(left, settings_.idle_timeout);
    if (wait.count() <= 0) {
      timed_out = true;
      break;
    }
    // The time left only shrinks, so wait never needs raising; the socket is touched on the first
    // pass and when the limit gets shorter.
    if (wait_set.count() < 0 || wait < wait_set) {
      kronet::SetReceiveTimeout(s.get(), wait);
      wait_set = wait;
    }
    long n = kronet::Receive(s.get(), receive_buffer_.get(), kReceiveBuffer);
    if (n < 0 && kronet::LastError() == kronet::kErrTimedOut) {
      timed_out = true;
      break;
    }
    // End of data and errors other than a timeout both end the loop here, and the reader judges
    // what has arrived.
    if (n <= 0) break;
    if (!reader.Feed(std::string_view(receive_buffer_.get(), static_cast<size_t>(n)))) break;
  }
  kronet::Shutdown(s.get(), kronet::ShutdownHow::kBoth);
  s.reset();

  // A timeout discards the partial reply. If the reader had already given up, Finish below reports
  // that instead.
  if (timed_out && !reader.given_up()) {
    if (log_ != nullptr) log_->Log(JobMessage::kTimedOut, {shown_url});
    *status = kStatusNoReply;
    return std::nullopt;
  }
  auto reply = reader.Finish(status);
  if (*status == kStatusBadReply && log_ != nullptr) log_->Log(JobMessage::kBadReply, {shown_url});
  return reply;
}

}  // namespace pagerepl
