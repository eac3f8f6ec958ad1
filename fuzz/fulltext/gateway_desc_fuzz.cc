// Gateway description files: the input is written to a file and read as
// one; a description read is freed again.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/storage/driver_manager.h"
#include "fuzz/fulltext/fuzz_task.h"
#include "fuzz/fuzz_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  static const std::string dir = [] {
    char tmpl[] = "/tmp/gwdesc_fuzz_XXXXXX";
    const char* made = FuzzMkdtemp(tmpl);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  const std::string path = dir + "/input.gwd";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  GatewayDesc* desc = nullptr;
  if (GwDescRead(gsv, &desc, path.c_str()) == 0) GwDescFree(gsv, desc);
  return 0;
}
