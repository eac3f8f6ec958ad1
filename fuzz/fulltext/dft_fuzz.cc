// Document format specifications (".dft") from arbitrary bytes, parsed and
// then walked over a small document; commands stay off.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/collection/zone_filter.h"
#include "fulltext/collection/zone_format.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// The input is parsed as a specification, and a stream built on it is pulled until it returns a
// negative value or the step limit is reached. The document behind the stream exists only in these
// callbacks: two field names have type 2, any other name 0. The callbacks are installed once,
// while the list and the stream are made anew for each input.
int Type(Gsv*, void*, int32_t, const char* name) {
  return std::strcmp(name, "Title") == 0 || std::strcmp(name, "Body") == 0 ? 2 : 0;
}
// The size must also cover the terminator, which the returned length leaves out: the title is 8
// bytes, so size 8 gives -2 and size 9 returns 8.
int Text(Gsv*, void*, int32_t, const char* name, char* out, int size) {
  const char* v = std::strcmp(name, "Title") == 0 ? "A title\f" : "<p>Body &amp; text</p>";
  const int n = static_cast<int>(std::strlen(v));
  if (size <= n) return -2;
  std::memcpy(out, v, static_cast<size_t>(n) + 1);
  return n;
}
// The map is static because the caller keeps a pointer to it after the return.
int Identity(Gsv*, const char*, const uint8_t** table) {
  static uint8_t map[256];
  for (int i = 0; i < 256; i++) map[i] = static_cast<uint8_t>(i);
  *table = map;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static const bool installed = (ZoneFilterInstall(), ZoneCharmapInstall(Identity), true);
  (void)installed;
  static const std::string folder = FuzzFolder("/tmp/dft_fuzz_XXXXXX");
  const std::string path = folder + "/doc.dft";
  if (!WriteFuzzInput(path, data, size)) return 0;
  ZoneSpecEntry* list = nullptr;
  if (ZoneSpecParse(gsv, path.c_str(), &list) != 0) return 0;
  ZoneSource source{nullptr, 0, Type, Text, Text, nullptr};
  ZoneStream* stream = nullptr;
  // The list is freed here only when no stream was made; after success just the stream is closed.
  if (ZoneStreamNew(gsv, &stream, list, 1, &source) != 0) {
    ZoneSpecFree(list);
    return 0;
  }
  for (int n = 0; n < 1 << 20 && ZoneStreamNext(gsv, stream) >= 0; n++) {
  }
  ZoneStreamClose(gsv, stream);
  return 0;
}
