// Stream sockets as the tool's servers and its HTTP client use them.
//
// A Socket is a plain handle. Calls return kSocketError (or kInvalidSocket)
// on failure and record the reason as the thread's last error (net_error.h).
// Whoever gets a socket from OpenStreamSocket or Accept closes it with
// CloseSocket, or hands it to a UniqueSocket that closes it on destruction.
// Sockets are only usable between Startup and the matching Cleanup.
#ifndef PLATFORM_NET_SOCKET_H_
#define PLATFORM_NET_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/net/host_address.h"

namespace kronet {

using Socket = int;
inline constexpr Socket kInvalidSocket = -1;
inline constexpr int kSocketError = -1;

// The version a caller asks for: major in the low byte, minor in the high byte.
inline constexpr uint16_t MakeVersion(uint8_t major, uint8_t minor) {
  return static_cast<uint16_t>(major | (minor << 8));
}
inline constexpr uint16_t kVersion11 = MakeVersion(1, 1);

struct StartupInfo {
  uint16_t version = 0;       // the version granted
  std::string description;    // a line naming the implementation
  std::string system_status;  // a line saying it is running
};

// Starts the socket layer; each successful call is matched by one Cleanup.
// Returns 0, or an error code when the version asked for is below 1.1.
int Startup(uint16_t requested_version, StartupInfo* info);
void Cleanup();
bool IsStarted();

Socket OpenStreamSocket(int family = kFamilyIpv4);

// Socket options. Each returns 0 or kSocketError.
int SetLinger(Socket s, bool on, int seconds);
int SetKeepAlive(Socket s, bool on);
int SetReuseAddress(Socket s, bool on);
// Bounds each blocking receive / send; 0 means no bound.
int SetReceiveTimeout(Socket s, std::chrono::milliseconds timeout);
int SetSendTimeout(Socket s, std::chrono::milliseconds timeout);

// Binds to 127.0.0.1 at the port (0 picks a free one).
int BindLoopback(Socket s, uint16_t port);
int Listen(Socket s, int backlog);
// The local port of a bound socket, 0 on failure.
uint16_t LocalPort(Socket s);
// Accepts one connection; kInvalidSocket on failure.
Socket Accept(Socket listener);

// Connects to the address at the port. A timeout of 0 waits as long as the
// system does; otherwise the attempt fails with kErrTimedOut after it.
int Connect(Socket s, const HostAddress& address, uint16_t port,
            std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

// Waits until the socket can be read (or written). Returns 1 when ready,
// 0 when the time ran out, kSocketError on failure.
int WaitReadable(Socket s, std::chrono::milliseconds timeout);
int WaitWritable(Socket s, std::chrono::milliseconds timeout);

// Sends up to size bytes; returns the count sent or kSocketError. Never
// raises a signal on a closed connection.
long Send(Socket s, const void* data, size_t size);
// Sends everything, looping over partial sends; 0 or kSocketError.
int SendAll(Socket s, const void* data, size_t size);

enum class ReceiveMode { kConsume, kPeek };
// Receives up to size bytes; returns the count, 0 at the end of the
// stream, or kSocketError (kErrTimedOut when a receive timeout ran out).
long Receive(Socket s, void* data, size_t size, ReceiveMode mode = ReceiveMode::kConsume);

enum class ShutdownHow { kReceive, kSend, kBoth };
int Shutdown(Socket s, ShutdownHow how);
int CloseSocket(Socket s);

// Owns one socket and closes it when it goes.
class UniqueSocket {
 public:
  UniqueSocket() = default;
  explicit UniqueSocket(Socket s) : socket_(s) {}
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.release()) {}
  UniqueSocket& operator=(UniqueSocket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueSocket() { reset(); }

  Socket get() const { return socket_; }
  bool valid() const { return socket_ != kInvalidSocket; }
  Socket release() { return std::exchange(socket_, kInvalidSocket); }
  void reset(Socket s = kInvalidSocket) {
    if (socket_ != kInvalidSocket) CloseSocket(socket_);
    socket_ = s;
  }

 private:
  Socket socket_ = kInvalidSocket;
};

}  // namespace kronet

#endif  // PLATFORM_NET_SOCKET_H_
