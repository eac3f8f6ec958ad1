// Reading a reply to its end, for the benchmarks that fetch over a socket.
#pragma once

#include <cstddef>

#include "platform/net/socket.h"

namespace webtool_bench {

// Receives until the peer closes (or the receive timeout runs out), closes
// `s`, and returns the number of bytes read.
inline size_t ReceiveAllAndClose(kronet::Socket s) {
  char block[16384];
  size_t total = 0;
  for (;;) {
    const long got = kronet::Receive(s, block, sizeof block);
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  kronet::CloseSocket(s);
  return total;
}

}  // namespace webtool_bench
