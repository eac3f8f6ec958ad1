// Whether this machine's resolver knows "localhost" (a bare system root may
// have no hosts file); tests that need the name skip without it.
#ifndef PLATFORM_NET_TESTING_LOCAL_RESOLVER_H_
#define PLATFORM_NET_TESTING_LOCAL_RESOLVER_H_

#include <netdb.h>

namespace kronet {

inline bool MachineResolvesLocalhost() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace kronet

#endif  // PLATFORM_NET_TESTING_LOCAL_RESOLVER_H_
