// Feeds arbitrary bytes to the document palette's chunk reader as a 'QKCO'
// body, then writes the palette back and reads that again. Beyond memory
// safety it checks that every entry keeps a name of at most 12 characters and
// that the written body reads back to the same palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = GroupTypesRegister() == 0;
  Check(registered);
  if (size > 1 << 16) return 0;
  DocWorld world{};
  PaletteSourceRow rows[kPaletteEntries];
  PaletteToPrefs(nullptr, rows);
  if (PaletteCreate(&world, rows) != 0) return 0;
  // A copy of exactly the body's bytes, so that a read past it is caught.
  std::vector<uint8_t> body(data, data + size);
  Check(PaletteReadChunk(&world, body.data(), static_cast<int32_t>(body.size())) == 0);
  for (int i = 0; i < kPaletteEntries; ++i)
    Check(::strnlen(world.palette->entries[i].name, kColourNameMax + 1) <=
          static_cast<size_t>(kColourNameMax));
  void* block = nullptr;
  if (PaletteWriteChunk(&world, &block) == 0) {
    DocWorld again{};
    if (PaletteCreate(&again, rows) == 0) {
      Check(PaletteReadChunk(&again, static_cast<uint8_t*>(block), static_cast<int32_t>(_MemSize(block))) ==
            0);
      for (int i = 0; i < kPaletteEntries; ++i) {
        Check(PaletteColourValue(&again, i) == PaletteColourValue(&world, i));
        Check(std::strcmp(again.palette->entries[i].name, world.palette->entries[i].name) == 0);
      }
      PaletteFree(&again);
    }
    _MemFree(&block);
  }
  PaletteFree(&world);
  return 0;
}
