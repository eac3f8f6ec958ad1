/*
 * Answers the host operations that need a DocWorld and passes the others to the recording host
 * behind it. The constructor swaps the service function in the core's variable, and from then on
 * calls arrive at Service, which finds its object through g_host. Only one WorldHost can therefore
 * be in use at a time.
 */
#include "wordproc/objects/testing/world_host.h"

#include <cstdarg>

#include "core/array.h"
#include "core/memory.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane::testing {
namespace {

WorldHost* g_host = nullptr;

// The code b holds both block and action: 0 to 2 address the first block, 3 to 5 the second, and
// the remainder by 3 picks read, resize or free. So b = 4 resizes the second block to a bytes.
intptr_t Blocks(DocWorld* world, intptr_t a, intptr_t b) {
  void*& block = world->host_blocks[b >= 3 ? 1 : 0];
  switch (b % 3) {
    case 0:
      return reinterpret_cast<intptr_t>(block);
    case 1: {
      // Resizes through a copy, so the stored pointer is kept if the allocation fails.
      void* grown = block;
      if (_MemRealloc(&grown, static_cast<uint32_t>(a)) != 0) return 0;
      block = grown;
      return reinterpret_cast<intptr_t>(block);
    }
    default:
      _MemFree(&block);
      return 0;
  }
}

}  // namespace

WorldHost::WorldHost() : recording_(std::make_unique<kro::testing::RecordingHost>()) {
  g_host = this;
  // The recording host, built in the initialiser list, has installed its service by now; it is
  // read here before being replaced.
  recording_service_ = KROGetVariable(KROV_HOSTSERVICE);
  previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&WorldHost::Service));
}

WorldHost::~WorldHost() {
  // The recording host's own service goes back in place before that host is destroyed.
  KROSetVariable(KROV_HOSTSERVICE, recording_service_);
  recording_.reset();
  g_host = nullptr;
}

intptr_t WorldHost::Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  if (!g_host) return 1;
  intptr_t more[4] = {};
  va_list args;
  va_start(args, b);
  // Reading an argument the caller didn't pass is undefined, so the number read depends on the
  // operation.
  const int reads =
      operation == 9 ? 4 : (operation == 1 || operation == 7 || operation == 12 || operation == 19 ? 1 : 0);
  for (int i = 0; i < reads; ++i) more[i] = va_arg(args, intptr_t);
  va_end(args);
  auto* world = static_cast<DocWorld*>(target);
  switch (operation) {
    case 0:
      return world ? Blocks(world, a, b) : 0;
    case 1:
      if (g_host->catalogue) return g_host->catalogue(a, b, more[0]);
      break;
    case 9:
      ++g_host->requests;
      // Zeroed before the hook runs, so the answer is defined even when the hook is missing or
      // leaves it alone.
      if (a) *reinterpret_cast<int32_t*>(a) = 0;
      return g_host->requester
                 ? g_host->requester(target, operation, a, b, more[0], more[1], more[2], more[3])
                 : 0;
    case 10:
      if (!world) return 1;
      if (b == 1) {
        *reinterpret_cast<int32_t*>(a) = KROArrayCount(world->pages) - 1;
        return 0;
      }
      if (b == 2) {
        // The slot is used both ways: it brings a page number and takes back the record's address,
        // or 0 when the number is out of range.
        auto* slot = reinterpret_cast<intptr_t*>(a);
        const intptr_t n = *slot;
        *slot =
            n >= 0 && n < KROArrayCount(world->pages) - 1 ? reinterpret_cast<intptr_t>(world->pages[n]) : 0;
        return 0;
      }
      return 1;
    default:
      break;
  }
  auto service = reinterpret_cast<HostServiceFunc>(g_host->recording_service_);
  return service(target, operation, a, b, more[0]);
}

}  // namespace scrivane::testing
