/*
 * Implements stream sockets on top of the POSIX calls. A caller raises the startup count, opens a
 * socket, sets its options, then either binds, listens and accepts or connects, after which bytes
 * pass through Send and Receive. System failures go through Fail, which turns errno into the
 * library's own code. WaitFor does the polling for Connect and both Wait functions, while Accept,
 * Send and Receive loop by themselves when a signal interrupts them. The startup count is the one
 * piece of state kept here, and OpenStreamSocket is where it is checked.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net/net_error.h"

namespace kronet {

namespace {

std::atomic<int> startup_count{0};

// Takes errno as an argument so it is read before another call can overwrite it. Functions that
// return a handle or a port ignore the result and return their own failure value.
int Fail(int err) {
  SetLastError(ErrorFromErrno(err));
  return kSocketError;
}

bool CheckStarted() {
  if (startup_count.load() > 0) return true;
  SetLastError(kErrNotInitialised);
  return false;
}

int SetIntOption(Socket s, int level, int name, int value) {
  if (setsockopt(s, level, name, &value, sizeof value) != 0) return Fail(errno);
  return 0;
}

int SetTimeOption(Socket s, int name, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds: 1500 becomes tv_sec 1 and tv_usec 500000.
  // Zero gives an all-zero timeval, which the socket options take as no limit.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(s, SOL_SOCKET, name, &tv, sizeof tv) != 0) return Fail(errno);
  return 0;
}

// poll() for one event, resuming after signals with the time that is left.
int WaitFor(Socket s, short events, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so repeated signals cannot stretch the wait: a 2000 ms wait
  // interrupted after 700 ms polls again for about 1300.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // poll takes a negative time as "wait for ever", so an overdue deadline becomes 0 and gets one
    // last check without blocking.
    if (left.count() < 0) left = std::chrono::milliseconds(0);
    pollfd p{s, events, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) {
      // poll counts an invalid descriptor as an event, so without this test it would pass for
      // ready. Error and hang-up events do return 1, and the caller learns the reason from its
      // next call on the socket.
      if ((p.revents & POLLNVAL) != 0) {
        SetLastError(kErrNotSocket);
        return kSocketError;
      }
      return 1;
    }
    if (n == 0) return 0;
    if (errno != EINTR) return Fail(errno);
  }
}

}  // namespace

int Startup(uint16_t requested_version, StartupInfo* info) {
  const int major = requested_version & 0xff;
  const int minor = requested_version >> 8;
  // Version 1.0 arrives as 0x0001 and is refused; 1.1 is 0x0101. Anything higher passes but is
  // still granted 1.1. A refusal leaves the count alone, so it needs no Cleanup.
  if (major < 1 || (major == 1 && minor < 1)) {
    SetLastError(kErrInvalid);
    return kErrInvalid;
  }
  startup_count.fetch_add(1);
  if (info != nullptr) {
    info->version = kVersion11;
    info->description = "POSIX stream sockets, version 1.1 interface";
    info->system_status = "Running";
  }
  SetLastError(kNoError);
  return 0;
}

void Cleanup() {
  int count = startup_count.load();
  // A failed exchange reloads count, so the loop retries with the current value and stops at zero.
  // A surplus Cleanup therefore cannot drive the count negative.
  while (count > 0 && !startup_count.compare_exchange_weak(count, count - 1)) {
  }
}

bool IsStarted() { return startup_count.load() > 0; }

Socket OpenStreamSocket(int family) {
  if (!CheckStarted()) return kInvalidSocket;
  int domain = family == kFamilyIpv6 ? AF_INET6 : AF_INET;
  Socket s = socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Fail(errno);
    return kInvalidSocket;
  }
  return s;
}

int SetLinger(Socket s, bool on, int seconds) {
  linger l{};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds;
  if (setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return Fail(errno);
  return 0;
}

int SetKeepAlive(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0); }

int SetReuseAddress(Socket s, bool on) { return SetIntOption(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0); }

int SetReceiveTimeout(Socket s, std::chrono::milliseconds timeout) {
  return SetTimeOption(s, SO_RCVTIMEO, timeout);
}

int SetSendTimeout(Socket s, std::chrono::milliseconds timeout) {
  return SetTimeOption(s, SO_SNDTIMEO, timeout);
}

int BindLoopback(Socket s, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail(errno);
  return 0;
}

int Listen(Socket s, int backlog) {
  if (listen(s, backlog) != 0) return Fail(errno);
  return 0;
}

uint16_t LocalPort(Socket s) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    Fail(errno);
    return 0;
  }
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  return 0;
}

Socket Accept(Socket listener) {
  for (;;) {
    // The close-on-exec flag is not inherited from the listener, so it is asked for again here.
    Socket s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (s >= 0) return s;
    if (errno != EINTR) {
      Fail(errno);
      return kInvalidSocket;
    }
  }
}

int Connect(Socket s, const HostAddress& address, uint16_t port, std::chrono::milliseconds timeout) {
  sockaddr_storage storage{};
  socklen_t len = 0;
  // IPv6 needs both the family and 16 bytes, while 4 bytes are taken as IPv4 whatever the family
  // says. Other lengths fail before the socket is touched.
  if (address.family == kFamilyIpv6 && address.length == 16) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(port);
    std::memcpy(&a6->sin6_addr, address.bytes.data(), 16);
    len = sizeof(sockaddr_in6);
  } else if (address.length == 4) {
    auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
    a4->sin_family = AF_INET;
    a4->sin_port = htons(port);
    std::memcpy(&a4->sin_addr, address.bytes.data(), 4);
    len = sizeof(sockaddr_in);
  } else {
    SetLastError(kErrFault);
    return kSocketError;
  }
  const auto* sa = reinterpret_cast<const sockaddr*>(&storage);
  if (timeout.count() <= 0) {
    if (connect(s, sa, len) == 0) return 0;
    return Fail(errno);
  }
  // Connect without blocking, then wait for the outcome within the time.
  const int flags = fcntl(s, F_GETFL, 0);
  // The original flags are kept so that blocking mode can be put back below, whether the attempt
  // succeeds, fails or times out.
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) return Fail(errno);
  int result = 0;
  if (connect(s, sa, len) != 0) {
    if (errno != EINPROGRESS) {
      result = Fail(errno);
    } else {
      int ready = WaitFor(s, POLLOUT, timeout);
      if (ready == 0) {
        SetLastError(kErrTimedOut);
        result = kSocketError;
      } else if (ready < 0) {
        result = kSocketError;
      } else {
        int err = 0;
        socklen_t err_len = sizeof err;
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected,
        // otherwise the errno of the failure.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
        if (err != 0) result = Fail(err);
      }
    }
  }
  fcntl(s, F_SETFL, flags);
  return result;
}

int WaitReadable(Socket s, std::chrono::milliseconds timeout) { return WaitFor(s, POLLIN, timeout); }

int WaitWritable(Socket s, std::chrono::milliseconds timeout) { return WaitFor(s, POLLOUT, timeout); }

long Send(Socket s, const void* data, size_t size) {
  for (;;) {
    ssize_t n = send(s, data, size, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<long>(n);
    // An expired send timeout shows up as EAGAIN, so it is reported as a timeout and not passed
    // through the errno mapping.
    if (errno == EAGAIN) {
      SetLastError(kErrTimedOut);
      return kSocketError;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

int SendAll(Socket s, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    long n = Send(s, p, size);
    // Zero bytes sent while some remain would make this loop spin, so it counts as a lost
    // connection. After a failure the caller is not told how much had already gone out.
    if (n <= 0) {
      if (n == 0) SetLastError(kErrConnReset);
      return kSocketError;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

long Receive(Socket s, void* data, size_t size, ReceiveMode mode) {
  const int flags = mode == ReceiveMode::kPeek ? MSG_PEEK : 0;
  for (;;) {
    ssize_t n = recv(s, data, size, flags);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EAGAIN) {
      SetLastError(kErrTimedOut);
      return kSocketError;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

int Shutdown(Socket s, ShutdownHow how) {
  int h = how == ShutdownHow::kReceive ? SHUT_RD : how == ShutdownHow::kSend ? SHUT_WR : SHUT_RDWR;
  if (shutdown(s, h) != 0) return Fail(errno);
  return 0;
}

int CloseSocket(Socket s) {
  // Not retried on EINTR, unlike the calls above: Linux has already released the descriptor by
  // then, and a second close could hit a number reused by another thread.
  if (close(s) != 0) return Fail(errno);
  return 0;
}

}  // namespace kronet
