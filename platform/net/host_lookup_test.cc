/*
 * Tests LookupHost against replaced name services, plus one test that asks the system's own. Slow
 * services sleep 400 ms, far longer than the time-out or hook limit under test, so an early return
 * shows that the caller was released. Since an abandoned lookup goes on in the background, those
 * tests wait for it before they end.
 */
#include "platform/net/host_lookup.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <thread>

#include "platform/net/net_error.h"
#include "platform/net/socket.h"
#include "platform/net/testing/local_resolver.h"

namespace kronet {
namespace {

using std::chrono::milliseconds;

class HostLookupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Startup(kVersion11, nullptr), 0); }
  void TearDown() override {
    SetNameService({});
    Cleanup();
  }
  // Waits until the slow name service below has answered `count` lookups.
  void WaitAnswered(int count) {
    while (answered_.load() < count) std::this_thread::sleep_for(milliseconds(5));
  }

  // Raised by the slow services from a background thread through a captured this, so a test must
  // not end while such a lookup is still running.
  std::atomic<int> answered_{0};
};

TEST_F(HostLookupTest, DottedAddressNeedsNoNameService) {
  std::atomic<int> calls{0};
  SetNameService([&](const std::string&, HostAddress*) {
    ++calls;
    return kErrHostNotFound;
  });
  LookupResult r = LookupHost("127.0.0.1");
  ASSERT_EQ(r.status, LookupStatus::kFound);
  EXPECT_EQ(r.entry.address.ToString(), "127.0.0.1");
  EXPECT_EQ(calls.load(), 0);
}

// The machine's own resolver must know "localhost" for this to mean anything:
// a bare root (no /etc/hosts) does not.
TEST_F(HostLookupTest, SystemServiceFindsLocalhost) {
  if (!MachineResolvesLocalhost()) GTEST_SKIP() << "this machine does not resolve localhost";
  // The time limit sends this through the background thread; 5 seconds is only an upper bound.
  LookupResult r = LookupHost("localhost", {milliseconds(5000), {}});
  ASSERT_EQ(r.status, LookupStatus::kFound) << r.error;
  EXPECT_EQ(r.entry.name, "localhost");
  EXPECT_EQ(r.entry.address.length, 4u);
  EXPECT_EQ(r.entry.address.bytes[0], 127);
}

TEST_F(HostLookupTest, ServiceErrorsArePassedOn) {
  for (int code : {kErrHostNotFound, kErrNetDown, kErrTryAgain}) {
    SetNameService([code](const std::string&, HostAddress*) { return code; });
    // Runs each code through both paths: the default options call the service directly, the time
    // limit uses a thread. LastError is kept per thread, so the second case also shows that the
    // code is recorded on the caller's side.
    for (LookupOptions options : {LookupOptions{}, LookupOptions{milliseconds(1000), {}}}) {
      LookupResult r = LookupHost("some.host", options);
      EXPECT_EQ(r.status, LookupStatus::kFailed);
      EXPECT_EQ(r.error, code);
      EXPECT_EQ(LastError(), code);
    }
  }
}

TEST_F(HostLookupTest, SlowLookupEndsAtItsTimeout) {
  SetNameService([this](const std::string&, HostAddress* out) {
    std::this_thread::sleep_for(milliseconds(400));
    *out = HostAddress::Loopback();
    ++answered_;
    return 0;
  });
  auto start = std::chrono::steady_clock::now();
  LookupResult r = LookupHost("slow.host", {milliseconds(60), {}});
  EXPECT_EQ(r.status, LookupStatus::kTimedOut);
  EXPECT_EQ(r.error, kErrTimedOut);
  // Below the service's 400 ms, so the caller cannot have waited for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(390));
  // Let the abandoned lookup finish before the service goes away.
  WaitAnswered(1);
}

TEST_F(HostLookupTest, HookCancelsAndSeesEveryInterval) {
  SetNameService([this](const std::string&, HostAddress* out) {
    std::this_thread::sleep_for(milliseconds(400));
    *out = HostAddress::Loopback();
    ++answered_;
    return 0;
  });
  int hook_calls = 0;
  // The first call returns 1 < 2 and goes on, the second 2 < 2 and cancels, after about 100 ms of
  // waiting.
  LookupResult r = LookupHost("slow.host", {milliseconds(0), [&] { return ++hook_calls < 2; }});
  EXPECT_EQ(r.status, LookupStatus::kCancelled);
  EXPECT_EQ(r.error, kErrInterrupted);
  EXPECT_EQ(hook_calls, 2);
  WaitAnswered(1);

  // A hook that never cancels lets the lookup finish.
  LookupResult ok = LookupHost("slow.host", {milliseconds(0), [] { return true; }});
  EXPECT_EQ(ok.status, LookupStatus::kFound);
}

TEST_F(HostLookupTest, EmptyNameFailsAndNoStartupRefuses) {
  EXPECT_EQ(LookupHost("").status, LookupStatus::kFailed);
  // Undoes the start-up made in SetUp; the one at the end restores it, so that TearDown's Cleanup
  // has its counterpart.
  Cleanup();
  LookupResult r = LookupHost("localhost");
  EXPECT_EQ(r.error, kErrNotInitialised);
  ASSERT_EQ(Startup(kVersion11, nullptr), 0);
}

}  // namespace
}  // namespace kronet
