// Host names of the local server: the lookup with its time-out and the cache
// of resolved hosts that the proxy, the scheduler and the servers page share,
// and the network test.
#ifndef WEBTOOL_PAGEKEEP_HOST_CACHE_H_
#define WEBTOOL_PAGEKEEP_HOST_CACHE_H_

#include <optional>
#include <string>

#include "platform/net/host_lookup.h"
#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// Looks `name` up, one lookup at a time (host_cache_lock): an entry of the
// cache with the same name (exact) is used as it is; otherwise the name
// service is asked, waiting at most `timeout_seconds` (0: the state's
// network_timeout) and giving up when the server stops. A found host joins
// the cache and sets network_ok; a failure clears network_ok and logs why.
// Returns a copy of the entry, or none.
std::optional<kronet::HostEntry> resolve_host(const std::string& name, ThreadHandle* handle,
                                              int timeout_seconds = 0);

// Asks for the ping host (the upstream proxy's host, else the environment
// item "$Pagekeep_PingServer", else default_ping_host) with `timeout_seconds`
// (0: network_timeout) given to that one lookup only. Returns 1 when the
// network answers (network_ok), else 0.
int test_network(ThreadHandle* handle, int timeout_seconds);

// Empties the cache (after a failed connect).
void host_cache_clear(ThreadHandle* handle);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_HOST_CACHE_H_
