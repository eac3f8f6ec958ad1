/*
 * Exercises the socket layer over real loopback connections, along with address parsing and error
 * mapping. The fixture brackets each of its tests with Startup and Cleanup, and Listener gives
 * them a listening socket on a port the system picks. Client and server ends live in one thread,
 * so the order of connect, accept, send and shutdown matters.
 */
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/net/net_error.h"

namespace kronet {
namespace {

class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Startup(kVersion11, &info_), 0); }
  void TearDown() override { Cleanup(); }

  // A listener on 127.0.0.1 at a free port.
  UniqueSocket Listener(uint16_t* port) {
    UniqueSocket s(OpenStreamSocket());
    EXPECT_TRUE(s.valid());
    EXPECT_EQ(SetReuseAddress(s.get(), true), 0);
    // Port 0 lets the system choose, so the real number can be read back only after the bind.
    EXPECT_EQ(BindLoopback(s.get(), 0), 0);
    EXPECT_EQ(Listen(s.get(), 40), 0);
    *port = LocalPort(s.get());
    EXPECT_NE(*port, 0);
    return s;
  }

  StartupInfo info_;
};

TEST(SocketStartup, RefusesOldVersionsAndUseBeforeStartup) {
  // Holds only if no startup is outstanding, which is why the fixture must undo its own in
  // TearDown.
  ASSERT_FALSE(IsStarted());
  EXPECT_EQ(OpenStreamSocket(), kInvalidSocket);
  EXPECT_EQ(LastError(), kErrNotInitialised);
  // The refused call must not count, or the single Cleanup below would leave the layer started.
  EXPECT_NE(Startup(MakeVersion(1, 0), nullptr), 0);
  StartupInfo info;
  ASSERT_EQ(Startup(kVersion11, &info), 0);
  EXPECT_EQ(info.version, kVersion11);
  EXPECT_FALSE(info.description.empty());
  EXPECT_FALSE(info.system_status.empty());
  Cleanup();
  EXPECT_FALSE(IsStarted());
}

TEST_F(SocketTest, ConnectsSendsReceivesAndPeeksOverLoopback) {
  uint16_t port = 0;
  UniqueSocket listener = Listener(&port);
  UniqueSocket client(OpenStreamSocket());
  ASSERT_TRUE(client.valid());
  EXPECT_EQ(SetLinger(client.get(), true, 10), 0);
  EXPECT_EQ(SetKeepAlive(client.get(), true), 0);
  // The connection completes in the listener's backlog before Accept runs, so one thread can play
  // both ends.
  ASSERT_EQ(Connect(client.get(), HostAddress::Loopback(), port, std::chrono::milliseconds(2000)), 0);

  ASSERT_EQ(WaitReadable(listener.get(), std::chrono::milliseconds(2000)), 1);
  UniqueSocket server(Accept(listener.get()));
  ASSERT_TRUE(server.valid());

  const std::string hello = "hello, world";
  ASSERT_EQ(SendAll(client.get(), hello.data(), hello.size()), 0);
  // Ending the send side is what lets the read loop below finish with 0 instead of blocking for
  // more.
  ASSERT_EQ(Shutdown(client.get(), ShutdownHow::kSend), 0);

  char peek[5] = {};
  ASSERT_EQ(WaitReadable(server.get(), std::chrono::milliseconds(2000)), 1);
  ASSERT_EQ(Receive(server.get(), peek, 5, ReceiveMode::kPeek), 5);
  EXPECT_EQ(std::string(peek, 5), "hello");

  std::string got;
  // The peek consumed nothing, so the 12 characters are all still there. A buffer of 4 makes the
  // loop collect them over several reads, at least three.
  char buf[4];
  long n;
  while ((n = Receive(server.get(), buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, hello);
}

TEST_F(SocketTest, ConnectToClosedPortIsRefused) {
  // The inner block closes the listener at its end, which leaves a port number with nothing
  // listening on it.
  uint16_t port = 0;
  { UniqueSocket gone = Listener(&port); }
  UniqueSocket client(OpenStreamSocket());
  EXPECT_EQ(Connect(client.get(), HostAddress::Loopback(), port), kSocketError);
  EXPECT_EQ(LastError(), kErrConnRefused);
  // A fresh socket repeats the attempt through the timed path, where a refusal must be reported as
  // such and not as a timeout.
  UniqueSocket client2(OpenStreamSocket());
  EXPECT_EQ(Connect(client2.get(), HostAddress::Loopback(), port, std::chrono::milliseconds(500)),
            kSocketError);
  EXPECT_EQ(LastError(), kErrConnRefused);
}

TEST_F(SocketTest, WaitAndReceiveTimeoutsEndWithoutData) {
  uint16_t port = 0;
  UniqueSocket listener = Listener(&port);
  EXPECT_EQ(WaitReadable(listener.get(), std::chrono::milliseconds(30)), 0);

  UniqueSocket client(OpenStreamSocket());
  // The connection is never accepted and nothing is sent, so Receive can end only through its
  // timeout.
  ASSERT_EQ(Connect(client.get(), HostAddress::Loopback(), port), 0);
  ASSERT_EQ(SetReceiveTimeout(client.get(), std::chrono::milliseconds(50)), 0);
  char c;
  EXPECT_EQ(Receive(client.get(), &c, 1), kSocketError);
  EXPECT_EQ(LastError(), kErrTimedOut);
}

TEST_F(SocketTest, BindingATakenPortFails) {
  uint16_t port = 0;
  UniqueSocket listener = Listener(&port);
  UniqueSocket second(OpenStreamSocket());
  EXPECT_EQ(BindLoopback(second.get(), port), kSocketError);
  EXPECT_EQ(LastError(), kErrAddressInUse);
}

TEST(HostAddressTest, DottedQuads) {
  // The refused texts cover a part above 255, too few and too many parts, letters, an empty part,
  // empty text, a trailing space and a part with too many digits.
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {{"127.0.0.1", true}, {"10.1.2.3", true},   {"255.255.255.255", true}, {"256.1.1.1", false},
               {"1.2.3", false},    {"1.2.3.4.5", false}, {"a.b.c.d", false},        {"1..2.3", false},
               {"", false},         {"1.2.3.4 ", false},  {"0001.2.3.4", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDottedQuad(c.text).has_value(), c.valid) << c.text;
  }
  EXPECT_EQ(HostAddress::Ipv4(*ParseDottedQuad("10.1.2.3")).ToString(), "10.1.2.3");
  EXPECT_EQ(HostAddress::Loopback().ToString(), "127.0.0.1");
}

TEST(NetErrorTest, NamesAndErrnoMapping) {
  EXPECT_EQ(ErrorName(kErrNetDown), "WSAENETDOWN");
  EXPECT_EQ(ErrorName(kErrHostNotFound), "WSAHOST_NOT_FOUND");
  EXPECT_EQ(ErrorFromErrno(ECONNREFUSED), kErrConnRefused);
  EXPECT_EQ(ErrorFromErrno(ETIMEDOUT), kErrTimedOut);
}

}  // namespace
}  // namespace kronet
