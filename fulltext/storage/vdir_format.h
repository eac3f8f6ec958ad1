// The on-disk header of container files: one encoder and one decoder per
// layout, field by field, little-endian.
//
// Block 0 (1,024 bytes) is the header. Kinds 1 ("tWbc") and 2 ("tWbd") are
// block-mapped: a 4-byte magic, 60 reserved bytes and 16 entries of 60 bytes
// at offset 64 (name[4], u32 size, 4 reserved, 24 u16 block slots). Kind 3
// (14 57 62 65) is packed: a 4-byte magic, 40 reserved bytes and 49 entries
// of 20 bytes at offset 44 (name[4], u32 size, u32 offset, 8 reserved).
#ifndef FULLTEXT_STORAGE_VDIR_FORMAT_H_
#define FULLTEXT_STORAGE_VDIR_FORMAT_H_

#include <cstdint>

inline constexpr int kVdirBlock = 1024;
inline constexpr int kVdirMappedEntries = 16;
inline constexpr int kVdirPackedEntries = 49;
inline constexpr int kVdirSlots = 24;
inline constexpr int kVdirDirectSlots = 15;  // slots 0-14 name member blocks 0-14
inline constexpr int kVdirIndexSlots = 8;    // slots 15-22 name index blocks
inline constexpr int kVdirDoubleSlot = 23;
inline constexpr int kVdirIndexEntries = 512;  // u16 block numbers per index block
inline constexpr int kVdirFirstDouble = kVdirDirectSlots + kVdirIndexSlots * kVdirIndexEntries;  // 4111
inline constexpr uint32_t kVdirMaxBlocks = 65520;
inline constexpr int64_t kVdirLimit = int64_t{kVdirMaxBlocks} * kVdirBlock;  // 0x3FFC000
inline constexpr uint16_t kVdirContiguous = 0xFFFF;  // kind 2: first slot of a one-run member
inline constexpr int kVdirMappedDirOffset = 64;
inline constexpr int kVdirMappedEntrySize = 60;
inline constexpr int kVdirPackedDirOffset = 44;
inline constexpr int kVdirPackedEntrySize = 20;

enum VdirKindNumber : int { kVdirNone = 0, kVdirMapped = 1, kVdirMapped2 = 2, kVdirPacked = 3 };

struct VdirEntry {
  char name[4];  // up to three characters and a zero; name[0] == 0: free
  uint32_t size;
  uint32_t offset;             // kind 3 only
  uint16_t slots[kVdirSlots];  // kinds 1 and 2 only
};

struct VdirHeader {
  int kind;
  int count;  // 16 or 49
  VdirEntry entries[kVdirPackedEntries];
};

// 1, 2 or 3 by the first four bytes, else 0.
int VdirKind(const uint8_t* magic);
// Decodes block 0. 0; -1 when the magic is not a container's; -2 when an
// entry is damaged (a name without its zero within four bytes).
int VdirDecode(const uint8_t* block, VdirHeader* out);
// Encodes the header into a 1,024-byte block (the reserved bytes zero).
void VdirEncode(const VdirHeader& header, uint8_t* block);
// An empty header of the given kind.
void VdirHeaderInit(VdirHeader* header, int kind);

#endif  // FULLTEXT_STORAGE_VDIR_FORMAT_H_
