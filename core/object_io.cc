/*
 * Adds up the running size of a record and moves its bytes between memory and the host's chunk
 * file, with the saver's or loader's handle as target; a count of zero or less succeeds without
 * reaching the host.
 */
#include "core/object_io.h"

#include "core/host_services.h"

namespace kro {

void SaveCount(KROSaver* saver, int32_t n) {
  if (saver->size != kSizeUnknown) saver->size += n;
}

int32_t SaveBytes(KROSaver* saver, const void* data, int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(
      HostCallC(saver->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(data), kChunkWrite, n));
}

int32_t LoadBytes(KROLoader* loader, void* data, int32_t n) {
  if (n <= 0) return 0;
  return static_cast<int32_t>(
      HostCallC(loader->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(data), kChunkRead, n));
}

}  // namespace kro
