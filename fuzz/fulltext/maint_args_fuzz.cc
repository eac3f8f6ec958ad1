// The readers of the purge and backup argument files over arbitrary bytes:
// the first byte chooses the reader, the rest is the file's text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fulltext/collection/coll_maint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;
  if (data[0] & 1) {
    uint32_t wait = 0;
    PurgeArgsParse(text, length, &wait);
  } else {
    std::string target;
    int create = 0, replace = 0;
    if (BackupArgsParse(text, length, &target, &create, &replace) == 0) {
      if (target.empty() || target.size() > kMaintArgMax) std::abort();
    }
  }
  return 0;
}
