/*
 * Resolves host names for the server and judges from one such lookup whether the network is up.
 * Lookups go through a cache in the shared ServerState, and their outcome is kept there in
 * network_ok. The network test picks a host, resolves it through that same cache and reports the
 * flag. Cached entries have no expiry here; they stay until the cache is cleared.
 */
#include "webtool/pagekeep/host_cache.h"

#include <chrono>
#include <thread>

#include "platform/net/net_error.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"

namespace pagekeep {

namespace {

// The status is tested first because a time-out or a cancel is told by it, not by the error code.
// The text serves only the log line.
const char* LookupCause(const kronet::LookupResult& result) {
  switch (result.status) {
    case kronet::LookupStatus::kTimedOut:
      return "DNS: NET ADDRESS LOOKUP TIMED OUT";
    case kronet::LookupStatus::kCancelled:
      return "ESCAPE KEY PRESSED FROM NET ADDRESS LOOKUP";
    default:
      break;
  }
  switch (result.error) {
    case kronet::kErrInterrupted:
      return "WSAEINTR";
    case kronet::kErrFault:
      return "WSAEFAULT";
    case kronet::kErrInProgress:
      return "WSAEINPROGRESS";
    case kronet::kErrNetDown:
      return "WSAENETDOWN";
    case kronet::kErrNotInitialised:
      return "WSANOTINIALISED";
    case kronet::kErrHostNotFound:
      return "WSAHOST_NOT_FOUND";
    case kronet::kErrTryAgain:
      return "WSATRY_AGAIN";
    case kronet::kErrNoRecovery:
      return "WSANO_RECOVERY";
    case kronet::kErrNoData:
      return "WASANO_DATA";
    default:
      return "UNKNOWN GETHOSTBYNAME ERROR";
  }
}

// The environment item on any thread: the service thread reads it itself.
std::string PingServerItem(ThreadHandle* handle) {
  constexpr const char* kItem = "$Pagekeep_PingServer";
  char buffer[kEnvironmentBufferSize] = {};
  KVSTATUS status = KV_ERR_NOT_FOUND;
  if (handle->state->service_thread.load() == std::this_thread::get_id()) {
    status = tr_KVGetEnvironmentString(kItem, sizeof buffer, buffer);
  } else {
    status = static_cast<KVSTATUS>(db_call(handle, kOpGetEnvironment, reinterpret_cast<intptr_t>(kItem),
                                           sizeof buffer, reinterpret_cast<intptr_t>(buffer)));
  }
  // Forces an end to the text, so building the string cannot read past the buffer.
  buffer[sizeof buffer - 1] = '\0';
  return status == KV_OK ? std::string(buffer) : std::string();
}

}  // namespace

std::optional<kronet::HostEntry> resolve_host(const std::string& name, ThreadHandle* handle,
                                              int timeout_seconds) {
  ServerState* state = handle->state;
  // Held through the lookup itself: a second caller for the same name waits and then finds the
  // entry, but callers for cached names wait too.
  std::lock_guard lock(state->host_cache_lock);
  for (const kronet::HostEntry& entry : state->host_cache) {
    // A hit leaves network_ok as it was, which is why test_network sets it itself.
    if (entry.name == name) return entry;
  }
  kronet::LookupOptions options;
  const int seconds = timeout_seconds > 0 ? timeout_seconds : state->network_timeout;
  // With an argument of 0 and a network_timeout of 30 the limit is 30 seconds; with both 0 it is
  // 120.
  options.timeout = std::chrono::seconds(seconds > 0 ? seconds : 120);
  options.hook = [state] { return state->stop == 0; };
  const kronet::LookupResult result = kronet::LookupHost(name, options);
  if (result.status != kronet::LookupStatus::kFound) {
    state->network_ok = 0;
    server_log(state, "\nNetwork Address lookup of %s failed: %s", name.c_str(), LookupCause(result));
    return std::nullopt;
  }
  kronet::HostEntry entry = result.entry;
  // The cache is searched by the name asked for, so the entry must carry exactly that one to be
  // found again.
  entry.name = name;
  state->host_cache.push_back(entry);
  state->network_ok = 1;
  return entry;
}

void host_cache_clear(ThreadHandle* handle) {
  std::lock_guard lock(handle->state->host_cache_lock);
  handle->state->host_cache.clear();
}

int test_network(ThreadHandle* handle, int timeout_seconds) {
  ServerState* state = handle->state;
  server_log(state, "Testing network...");
  server_log(state, "Pagekeep operating mode : %s", state->driver_mode == 1 ? "Driver" : "Standard");
  std::string host;
  if (!state->upstream_proxy.empty()) {
    // "proxy:8080" gives "proxy"; without a colon find returns npos and the whole text is kept.
    host = state->upstream_proxy.substr(0, state->upstream_proxy.find(':'));
  } else {
    host = PingServerItem(handle);
    if (host.empty()) host = state->default_ping_host;
  }
  server_log(state, "PROXY SERVER: %s", host.c_str());
  // A cached entry of the host counts as an answer too: a lookup of another
  // name that failed since must not keep the network down for good.
  if (resolve_host(host, handle, timeout_seconds)) state->network_ok = 1;
  server_log(state, "Done testing network.");
  // A failed lookup has already cleared the flag inside resolve_host.
  if (state->network_ok == 1) {
    server_log(state, "Network services responding normally.");
    return 1;
  }
  server_log(state, "Network services not responding, all pending jobs are deferred.");
  return 0;
}

}  // namespace pagekeep
