// Host-name lookup with a time limit and a blocking hook.
//
// A lookup blocks its caller. While it waits, the caller's blocking hook is
// called about every kHookInterval; the hook returns false to cancel the
// lookup (as the Escape key does in the tool). A lookup also ends when its
// time-out runs out. A cancelled or timed-out lookup is abandoned: the name
// service finishes in the background and its answer is dropped.
//
// The name service is getaddrinfo (IPv4, as the tool's socket interface
// knows only IPv4). Tests replace it with SetNameService so that no query
// ever leaves the machine.
#ifndef PLATFORM_NET_HOST_LOOKUP_H_
#define PLATFORM_NET_HOST_LOOKUP_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/host_address.h"

namespace kronet {

inline constexpr std::chrono::milliseconds kHookInterval{50};

// Returns true to go on waiting, false to cancel.
using BlockingHook = std::function<bool()>;

struct LookupOptions {
  std::chrono::milliseconds timeout{0};  // 0: no limit
  BlockingHook hook;                     // may be empty
};

enum class LookupStatus {
  kFound,
  kFailed,     // the name service answered with an error (see error)
  kTimedOut,   // the time-out ended the wait
  kCancelled,  // the hook cancelled the wait
};

struct HostEntry {
  std::string name;     // the name as asked
  HostAddress address;  // its first address
};

struct LookupResult {
  LookupStatus status = LookupStatus::kFailed;
  int error = 0;  // a code of net_error.h; also left as the thread's last error
  HostEntry entry;
};

// Looks a name up. A name that reads as a dotted IPv4 address needs no
// name service and is returned as it stands.
LookupResult LookupHost(std::string_view name, const LookupOptions& options = {});

// A name service: fills *out with the first address of the name and returns
// 0, or returns an error code of net_error.h.
using NameService = std::function<int(const std::string& name, HostAddress* out)>;

// Replaces the name service for the whole process; an empty function brings
// back the system one. Returns the one that was in force.
NameService SetNameService(NameService service);

}  // namespace kronet

#endif  // PLATFORM_NET_HOST_LOOKUP_H_
