// Container files from outside: the header and directory reader, and every
// member read, listed, packed and emptied. Damaged directories must give an
// error, never a read outside the file or a transfer without bound.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/runtime/fio.h"
#include "fulltext/storage/vdir.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// The process id keeps targets running side by side off each other's files, while inputs within
// one process reuse the same two names.
std::string TempPath(const char* tag) { return "/tmp/vdir_fuzz_" + std::to_string(getpid()) + tag; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  VdirInstall();
  if (size > 256 * 1024) return 0;
  const std::string path = TempPath(".box");
  const std::string packed = TempPath(".pck");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  FioHandle box;
  // The parity of the input's length sets the third argument, so both values get tried.
  if (FIO_openkind(gsv, 2, size % 2, &box, path.c_str(), kFioUpdate, 0, nullptr) != 0) return 0;
  VdirListing* list = nullptr;
  if (VdirList(gsv, box, &list) == 0) {
    std::string buffer(64 * 1024, 0);
    for (int i = 0; i < list->count; i++) {
      // The first entry ties the member to the open container, and the zero entry ends the list.
      FioAttr attrs[2] = {{kFioAttrContainer, box}, {0, 0}};
      FioHandle m;
      if (FIO_open(gsv, kFioFlagVdir | (i % 2 ? kFioFlagCache : 0), &m, list->names[i], kFioUpdate, 0,
                   attrs) != 0) {
        continue;
      }
      int64_t n = FIO_size(gsv, m);
      if (n > 0) {
        // The size comes from the damaged file, so the read is capped at the buffer's 64 KiB.
        FIO_read(gsv, m, 0, std::min<int64_t>(n, 64 * 1024), buffer.data());
        // This asks for one byte more than the member has left: with n = 10 it reads two bytes at
        // 9.
        FIO_read(gsv, m, n - 1, 2, buffer.data());
        FIO_write(gsv, m, n / 2, 3, "abc");
      }
      // The pieces leave a gap from 1024 to 2047 and are read even when the member reports no
      // size.
      FioRange pieces[2] = {{0, 1024, buffer.data(), nullptr}, {2048, 1024, buffer.data() + 1024, nullptr}};
      FIO_readlist(gsv, m, pieces, 2);
      FIO_close(gsv, m, 0);
    }
    VdirListFree(gsv, list);
    FioHandle out;
    // Packing comes before VdirEmpty, while the container still has its members to copy.
    if (FIO_openkind(gsv, 3, 0, &out, packed.c_str(), kFioCreate, 0, nullptr) == 0) {
      VdirPack(gsv, out, box);
      FIO_close(gsv, out, kSyncDelete);
    }
    VdirEmpty(gsv, box);
  }
  FIO_close(gsv, box, 0);
  unlink(path.c_str());
  unlink(packed.c_str());
  return 0;
}
