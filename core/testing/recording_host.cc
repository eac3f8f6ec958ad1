#include "core/testing/recording_host.h"

#include "core/memory.h"
#include "core/variables.h"

namespace kro::testing {
namespace {
RecordingHost* g_host = nullptr;
}  // namespace

RecordingHost::RecordingHost() {
  g_host = this;
  previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&RecordingHost::Service));
}

RecordingHost::~RecordingHost() {
  KROSetVariable(KROV_HOSTSERVICE, previous_);
  g_host = nullptr;
}

intptr_t RecordingHost::Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  if (!g_host) return 1;
  g_host->calls.push_back({target, operation, a, b});
  if (operation != kHostOpDocBlocks || !target) return 0;
  auto* doc = static_cast<TestDocument*>(target);
  int which = b >= 3 ? 1 : 0;
  switch (b % 3) {
    case 0:
      return reinterpret_cast<intptr_t>(doc->blocks[which]);
    case 1: {
      if (g_host->refuse_blocks) return 0;
      void* block = doc->blocks[which];
      if (_MemRealloc(&block, static_cast<uint32_t>(a)) != 0) return 0;
      doc->blocks[which] = block;
      return reinterpret_cast<intptr_t>(block);
    }
    default:
      _MemFree(&doc->blocks[which]);
      return 0;
  }
}

}  // namespace kro::testing
