/*
 * Resolves a host name on the calling thread, or on a detached thread when a time limit or hook is
 * given. In the second case the caller waits in short slices on a shared PendingLookup, checking
 * for an answer, then the deadline, then the hook. Each outcome passes through Finish, which also
 * records the calling thread's last error. The name service in force is process-wide and guarded
 * by a mutex.
 */
#include "platform/net/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/net_error.h"
#include "platform/net/socket.h"

namespace kronet {

namespace {

int SystemNameService(const std::string& name, HostAddress* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    switch (rc) {
      case EAI_NONAME:
        return kErrHostNotFound;
      case EAI_AGAIN:
        return kErrTryAgain;
#ifdef EAI_NODATA
      case EAI_NODATA:
        return kErrNoData;
#endif
#ifdef EAI_ADDRFAMILY
      case EAI_ADDRFAMILY:
        return kErrNoData;
#endif
      case EAI_SYSTEM:
        return errno == ENETDOWN ? kErrNetDown : kErrNoRecovery;
      default:
        return kErrNoRecovery;
    }
  }
  // Stands when the list holds no usable IPv4 entry.
  int result = kErrNoData;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      const auto* a4 = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
      *out = HostAddress::Ipv4(a4->sin_addr.s_addr);
      result = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return result;
}

std::mutex service_mutex;
NameService current_service;  // empty: the system one

// Returns a copy, so that a slow service runs without service_mutex held and a replacement during
// a lookup affects later lookups only.
NameService CurrentService() {
  std::lock_guard<std::mutex> lock(service_mutex);
  if (current_service) return current_service;
  return SystemNameService;
}

// What a background lookup hands back; shared so that an abandoned lookup
// can still write its answer safely.
struct PendingLookup {
  // Guards the fields below; the waiting caller and the background thread both touch them.
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int error = 0;
  HostAddress address;
};

LookupResult Finish(LookupResult result) {
  SetLastError(result.status == LookupStatus::kFound ? kNoError : result.error);
  return result;
}

}  // namespace

NameService SetNameService(NameService service) {
  std::lock_guard<std::mutex> lock(service_mutex);
  NameService previous = current_service ? current_service : NameService(SystemNameService);
  current_service = std::move(service);
  return previous;
}

LookupResult LookupHost(std::string_view name, const LookupOptions& options) {
  LookupResult result;
  result.entry.name = std::string(name);
  if (!IsStarted()) {
    result.error = kErrNotInitialised;
    return Finish(result);
  }
  if (name.empty()) {
    result.error = kErrHostNotFound;
    return Finish(result);
  }
  if (auto ipv4 = ParseDottedQuad(name)) {
    result.status = LookupStatus::kFound;
    result.entry.address = HostAddress::Ipv4(*ipv4);
    return Finish(result);
  }
  NameService service = CurrentService();
  // With nothing to interrupt the wait, no thread is needed and the service may block the caller
  // for as long as it takes.
  if (options.timeout.count() <= 0 && !options.hook) {
    result.error = service(result.entry.name, &result.entry.address);
    result.status = result.error == 0 ? LookupStatus::kFound : LookupStatus::kFailed;
    return Finish(result);
  }

  auto pending = std::make_shared<PendingLookup>();
  // Captures copies only, because LookupHost may return long before the service does.
  std::thread([pending, service, asked = result.entry.name] {
    HostAddress address;
    int error = service(asked, &address);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->error = error;
    pending->address = address;
    pending->done = true;
    pending->done_cv.notify_all();
  }).detach();

  using Clock = std::chrono::steady_clock;
  const bool limited = options.timeout.count() > 0;
  const auto deadline = Clock::now() + options.timeout;
  std::unique_lock<std::mutex> lock(pending->mutex);
  for (;;) {
    auto slice = kHookInterval;
    // The last slice is shortened to the time left: a 60 ms limit waits about 50 ms, then about
    // 10. Less than a millisecond left rounds to 0 and skips the wait.
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left < slice) slice = left;
    }
    if (slice.count() > 0) pending->done_cv.wait_for(lock, slice, [&] { return pending->done; });
    // Tested before the deadline, so an answer that is already there wins over a time-out.
    if (pending->done) {
      result.error = pending->error;
      result.entry.address = pending->address;
      result.status = result.error == 0 ? LookupStatus::kFound : LookupStatus::kFailed;
      return Finish(result);
    }
    if (limited && Clock::now() >= deadline) {
      result.status = LookupStatus::kTimedOut;
      result.error = kErrTimedOut;
      return Finish(result);
    }
    if (options.hook) {
      // The hook runs unlocked so that the background thread can store its answer meanwhile.
      lock.unlock();
      bool go_on = options.hook();
      lock.lock();
      // An answer that came in during the hook beats its cancel; the next round returns it.
      if (!go_on && !pending->done) {
        result.status = LookupStatus::kCancelled;
        result.error = kErrInterrupted;
        return Finish(result);
      }
    }
  }
}

}  // namespace kronet
