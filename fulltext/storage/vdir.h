// Container files: several small member files of one table database inside
// one system file, reached through the "VDIR" file driver.
//
// A member is opened by name with FIO_open(device flag 0x10) and the
// container's handle as open attribute 5; its handle carries the container's
// own bits, the member's directory index in bits 16-23 and bit 28, plus bit
// 29 when the container handle is cached. Every later call on the member is
// translated into calls on the container. Kinds 1 and 2 grow members in 1 KB
// blocks; kind 3 is packed in one pass (VdirPack) and never grows a member.
// The on-disk header is vdir_format.h.
//
// Results are 0 or a negative message number, posted at level 2 where the
// failure arises, unless a function says otherwise.
#ifndef FULLTEXT_STORAGE_VDIR_H_
#define FULLTEXT_STORAGE_VDIR_H_

#include <cstdint>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/vdir_format.h"

// Messages of the container files.
inline constexpr int kMsgVdirNoMember = -32489;      // (member, container)
inline constexpr int kMsgVdirNotExtended = -32488;   // (container, old size)
inline constexpr int kMsgVdirBeyondLimit = -32487;   // (container)
inline constexpr int kMsgVdirHeaderWrite = -32486;   // (container)
inline constexpr int kMsgVdirHeaderRead = -32485;    // (container)
inline constexpr int kMsgVdirNotEmptiable = -32484;  // (container)
inline constexpr int kMsgVdirNoTruncate = -32483;    // (member, container)
inline constexpr int kMsgVdirNoRemove = -32482;      // (member, container)
inline constexpr int kMsgVdirNotContainer = -32481;  // (container)
inline constexpr int kMsgVdirNoGrow = -32473;        // (member, container)
inline constexpr int kMsgVdirPackOpen = -32472;      // (container)
inline constexpr int kMsgVdirReadFail = -32471;      // (container)
inline constexpr int kMsgVdirWriteFail = -32470;     // (container)
inline constexpr int kMsgVdirFull = -32469;          // (container)
inline constexpr int kMsgVdirNoBlocks = -32464;      // (container, 65520)
inline constexpr int kMsgVdirNoMemory = -32512;

inline constexpr int kVdirCopyPiece = 0x7C00;  // bytes per copy step of pack and append

// A listing made by VdirList; free it with VdirListFree.
struct VdirListing {
  int32_t kind;
  int32_t count;
  char* names[kVdirPackedEntries];  // point into `storage`
  uint32_t sizes[kVdirPackedEntries];
  uint32_t offsets[kVdirPackedEntries];
  char storage[kVdirPackedEntries][4];
};

extern const FioDriver kVdirDriver;

// Registers "VDIR" and its block mapping with the file layer (process-wide;
// repeated calls do nothing).
void VdirInstall();

// The block mapping the block cache calls to flush a member's blocks in one
// write list: `ranges` (whole 1 KB blocks of the member) become container
// positions, missing blocks are allocated and the member's size is raised to
// what the cache holds. 0; 1 when the ranges are not whole blocks; -2.
int VdirMapBlocks(Gsv* gsv, FioHandle member, FioRange* ranges, int count);

// 1 when the file's first four bytes are a container magic, else 0.
int VdirTestMagic(Gsv* gsv, FioHandle file);
// Writes a kind-3 container into `target` (an empty, writable file) from the
// members of `source` (0: an empty container).
int VdirPack(Gsv* gsv, FioHandle target, FioHandle source);
// Appends `file` as member `name` of a kind-3 container: 0, 1 when the name
// exists (nothing copied), or a negative message number (-32469: full).
int VdirAppend(Gsv* gsv, FioHandle container, FioHandle file, const char* name);
// Empties a kind-1 container, keeping the member names and the first 256
// bytes of "$$$".
int VdirEmpty(Gsv* gsv, FioHandle container);
// The named members; *out is a task heap block freed by VdirListFree.
int VdirList(Gsv* gsv, FioHandle container, VdirListing** out);
int VdirListFree(Gsv* gsv, VdirListing* listing);

// The container handle of a member handle, and the member handle of entry
// `index` of a container.
FioHandle VdirContainerOf(FioHandle member);
FioHandle VdirMemberOf(FioHandle container, int index);
// Where a member lies whole in its container (a packed container, or one
// contiguous run of blocks): true with the container's handle, the member's
// first byte in it and its size; false for a member in scattered blocks, or
// a header that does not read.
bool VdirMemberSpan(Gsv* gsv, FioHandle member, FioHandle* container, int64_t* base, int64_t* size);

#endif  // FULLTEXT_STORAGE_VDIR_H_
