/*
 * Translates container headers between their 1,024-byte disk block and a VdirHeader in memory. The
 * kind found from the magic picks the entry count and layout on decoding, and header.kind picks
 * the same layout on encoding. Nothing here does I/O or keeps state, so callers read and write the
 * block themselves.
 */
#include "fulltext/storage/vdir_format.h"

#include <bit>
#include <cstring>

#include "platform/win/byte_io.h"

namespace {

// Order matters: row k belongs to kind k + 1, which VdirKind returns and VdirEncode undoes with
// kind - 1.
constexpr uint8_t kMagic[3][4] = {
    {0x74, 0x57, 0x62, 0x63}, {0x74, 0x57, 0x62, 0x64}, {0x14, 0x57, 0x62, 0x65}};

// A name is valid when it is free or ends within its four bytes.
bool NameValid(const char* name) { return name[0] == 0 || name[1] == 0 || name[2] == 0 || name[3] == 0; }

// The 24 block slots of a kind-1 or kind-2 entry.
void GetSlots(const uint8_t* p, uint16_t* slots) {
  // On a little-endian host the 48 slot bytes already have the in-memory form, so one copy
  // replaces 24 conversions.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(slots, p, sizeof(uint16_t) * kVdirSlots);
  } else {
    for (int s = 0; s < kVdirSlots; s++) slots[s] = kro::GetLe16(p + 2 * s);
  }
}

}  // namespace

int VdirKind(const uint8_t* magic) {
  for (int k = 0; k < 3; k++) {
    if (std::memcmp(magic, kMagic[k], 4) == 0) return k + 1;
  }
  return kVdirNone;
}

void VdirHeaderInit(VdirHeader* header, int kind) {
  std::memset(header, 0, sizeof *header);
  header->kind = kind;
  header->count = kind == kVdirPacked ? kVdirPackedEntries : kVdirMappedEntries;
}

// On -1 `out` is untouched; on -2 it is still filled completely, since a bad name does not stop
// the loop.
int VdirDecode(const uint8_t* block, VdirHeader* out) {
  int kind = VdirKind(block);
  if (kind == kVdirNone) return -1;
  // Every field of the used entries is set below; only the entries past
  // `count` are cleared here, as an empty header has them.
  out->kind = kind;
  out->count = kind == kVdirPacked ? kVdirPackedEntries : kVdirMappedEntries;
  std::memset(out->entries + out->count, 0,
              sizeof(VdirEntry) * static_cast<size_t>(kVdirPackedEntries - out->count));
  bool valid = true;
  for (int i = 0; i < out->count; i++) {
    VdirEntry& e = out->entries[i];
    if (kind == kVdirPacked) {
      const uint8_t* p = block + kVdirPackedDirOffset + i * kVdirPackedEntrySize;
      std::memcpy(e.name, p, 4);
      e.size = kro::GetLe32(p + 4);
      e.offset = kro::GetLe32(p + 8);
      std::memset(e.slots, 0, sizeof e.slots);
    } else {
      const uint8_t* p = block + kVdirMappedDirOffset + i * kVdirMappedEntrySize;
      std::memcpy(e.name, p, 4);
      e.size = kro::GetLe32(p + 4);
      e.offset = 0;
      // Slots follow name, size and 4 reserved bytes: entry 1 starts at 64 + 60 = 124, its slots
      // at 136.
      GetSlots(p + 12, e.slots);
    }
    if (!NameValid(e.name)) valid = false;
  }
  return valid ? 0 : -2;
}

// header.kind must be 1 to 3, as it indexes kMagic unchecked.
void VdirEncode(const VdirHeader& header, uint8_t* block) {
  std::memset(block, 0, kVdirBlock);
  std::memcpy(block, kMagic[header.kind - 1], 4);
  for (int i = 0; i < header.count; i++) {
    const VdirEntry& e = header.entries[i];
    if (header.kind == kVdirPacked) {
      // The last packed entry, 48, starts at 44 + 48 * 20 = 1004 and ends exactly at the block's
      // end, 1024.
      uint8_t* p = block + kVdirPackedDirOffset + i * kVdirPackedEntrySize;
      std::memcpy(p, e.name, 4);
      kro::PutLe32(p + 4, e.size);
      kro::PutLe32(p + 8, e.offset);
    } else {
      uint8_t* p = block + kVdirMappedDirOffset + i * kVdirMappedEntrySize;
      std::memcpy(p, e.name, 4);
      kro::PutLe32(p + 4, e.size);
      for (int s = 0; s < kVdirSlots; s++) kro::PutLe16(p + 12 + 2 * s, e.slots[s]);
    }
  }
}
