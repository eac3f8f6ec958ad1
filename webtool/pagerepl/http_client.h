// The web job's HTTP/1.0 client.
//
// One request per connection: GET with the job's headers (or, for a stored
// form on the starting page, the stored request sent with POST), directly or
// through the configured proxy, and the whole reply read into memory under
// the job's fidelity, size and age limits, a hard cap on any reply and time
// limits on connecting, on each wait for data and on the whole reply.
//
// Credentials: the site's authorisation line is sent only to the host it
// belongs to, the proxy's line only on requests that go through the proxy.
// Neither is ever logged.
//
// A client lives for one job run and keeps the host names it resolved for
// that run. It is used from one thread.
#ifndef WEBTOOL_PAGEREPL_HTTP_CLIENT_H_
#define WEBTOOL_PAGEREPL_HTTP_CLIENT_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/host_lookup.h"
#include "platform/net/socket.h"
#include "webtool/common/job_log.h"
#include "webtool/pagerepl/kv_datetime.h"
#include "webtool/pagerepl/reply_reader.h"

namespace pagerepl {

inline constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-java-class, */*";
inline constexpr uint16_t kDefaultHttpPort = 80;
inline constexpr int kLingerSeconds = 10;
// Request counts at which the job's log is emptied and its views refreshed.
inline constexpr long kClearLogEvery = 1000;
inline constexpr long kRefreshViewsEvery = 100;

// Default time limits. A whole reply gets two minutes and any wait for its
// next bytes half a minute: a page or picture a crawl wants comes well
// within that, and a site that drips its reply cannot hold a crawl for
// longer (the job can raise both).
inline constexpr std::chrono::milliseconds kDefaultLookupTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultIdleTimeout{30'000};
inline constexpr std::chrono::milliseconds kDefaultReplyTimeout{120'000};
// Bytes taken from the connection at a time.
inline constexpr size_t kReceiveBuffer = 64u << 10;

struct ClientSettings {
  std::string proxy;            // "host[:port]"; empty: no proxy
  std::string proxy_bypass;     // the bypass list
  std::string proxy_auth_line;  // "Proxy-Authorization: Basic …" or empty
  std::string site_auth_line;   // "Authorization: Basic …" or empty
  std::string site_host;        // the host the site line belongs to (the starting host)
  char fidelity = 'H';
  char form_method = 0;     // 'P': the starting URL is a stored form sent with POST
  long size_limit = 0;      // bytes; 0: none
  long age_limit_days = 0;  // days; 0: none
  size_t max_reply_bytes = kMaxReplyBytes;
  std::chrono::milliseconds lookup_timeout = kDefaultLookupTimeout;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout;    // longest wait for the next bytes
  std::chrono::milliseconds reply_timeout = kDefaultReplyTimeout;  // longest time for a whole reply
};

// What the client asks of the job around each request. Every call has a
// default that does nothing.
class JobHooks {
 public:
  virtual ~JobHooks() = default;
  virtual void RunRequestCommand(const std::string& /*url*/) {}  // started without waiting
  virtual void ClearLog() {}
  virtual void RefreshViews() {}
  // Polled while a host lookup waits; true cancels it.
  virtual bool CancelRequested() { return false; }
};

struct FetchRequest {
  std::string url;                // absolute URL (or the stored form's whole request)
  std::string if_modified_since;  // a date text, may be empty
  int level = 1;
  bool same_level = true;      // the job's same-level flag
  bool starting_page = false;  // the job's starting-page flag
};

// The status of a fetch besides the reply's own code.
inline constexpr int kStatusNoReply = -1;  // no connection, no reply, or no reply in time
inline constexpr int kStatusGaveUp = 0;    // given up for the fidelity, size or age limits
// kStatusBadReply (reply_reader.h): the reply's first line is no status line.

class HttpClient {
 public:
  // log, hooks: may be null; datetime is needed only with an age limit.
  // All three must outlive the client.
  HttpClient(ClientSettings settings, KvDatetimeCalls* datetime, webtool::JobLog* log, JobHooks* hooks);

  // Fetches one URL. *status gets the reply's code, kStatusNoReply,
  // kStatusGaveUp or kStatusBadReply. Returns the reply (headers included), or none.
  std::optional<std::string> Fetch(const FetchRequest& request, int* status);

  long request_count() const { return request_count_; }
  bool network_down() const { return network_down_; }
  size_t cached_hosts() const { return host_cache_.size(); }

 private:
  struct CachedHost {
    std::string name;
    kronet::HostAddress address;
  };

  std::optional<std::string> BuildRequest(const FetchRequest& request, bool via_proxy, std::string* body);
  const CachedHost* Resolve(const std::string& name);
  kronet::UniqueSocket Connect(std::string_view host_and_port);
  bool RoutesViaProxy(std::string_view url) const;
  std::optional<long> DaysSince(const HttpDate& date);

  ClientSettings settings_;
  KvDatetimeCalls* datetime_;
  webtool::JobLog* log_;
  JobHooks* hooks_;
  JobHooks no_hooks_;
  std::vector<CachedHost> host_cache_;
  std::unique_ptr<char[]> receive_buffer_;
  bool network_down_ = false;
  long request_count_ = 0;
};

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_HTTP_CLIENT_H_
