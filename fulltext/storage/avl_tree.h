// AVL range trees: sets of 32-bit numbers held as runs.
//
// Each node stands for the numbers key .. key + count - 1 (count >= 1, key +
// count <= 0xFFFFFFFF) and may carry a payload of fixed size whose meaning
// belongs to the tree's user. Runs never overlap; touching runs are joined
// only by a write that reaches them and only while the maximum run allows it
// (0 never, 0xFFFFFFFF always, else up to that many numbers). The user's five
// callbacks copy, cut, read, count and free payloads; any of them may be null
// and is then skipped as if it had returned 0.
//
// Ranges and runs travel as `AvlRange`: key and count, then the user's data
// at AvlData() (for a write the payload of the new run, for a read or count
// whatever the callbacks expect). A caller builds a range as a struct whose
// first member is an AvlRange. A run handed out by AvlFind, AvlFirst and
// AvlNext points into its node: its payload may be changed in place, its key
// and count never.
//
// Each tree has one current node (set by find, first, next, write and delete):
// two walks over one tree cannot interleave.
//
// Ownership: the creator owns the tree and frees it with AvlFree, which
// hands every payload to the free callback. Header and nodes live in the
// task heap, colour 33. Failures return -2; only memory failures (-31808) and
// the structure checks (-31795..-31792, Fatal, when debug bit 0x0004 is set)
// post a message of the tree's own.
#ifndef FULLTEXT_STORAGE_AVL_TREE_H_
#define FULLTEXT_STORAGE_AVL_TREE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct alignas(8) AvlRange {
  uint32_t key;
  uint32_t count;
};

// The user data (payload) that follows a range or run.
inline void* AvlData(AvlRange* range) { return range + 1; }
inline const void* AvlData(const AvlRange* range) { return range + 1; }

struct AvlHead;

inline constexpr uint32_t kAvlRunNever = 0;
inline constexpr uint32_t kAvlRunAlways = 0xFFFFFFFF;
inline constexpr int kAvlTreeKind = -1;  // AvlWrite: the source has the tree's kind
inline constexpr uint32_t kAvlMaxPayload = 0x7F00;

// split: remove `count` numbers at `offset` from the run's payload, closing the gap.
using AvlSplitFn = int (*)(Gsv*, AvlRange* run, uint32_t offset, uint32_t count);
// merge: copy `count` numbers of payload from the source (a caller's range of
// `source_kind`, or another run of the tree with the tree's kind) at
// `source_offset` into the destination run at `destination_offset`.
using AvlMergeFn = int (*)(Gsv*, AvlRange* source, AvlRange* destination, int source_kind,
                           uint32_t source_offset, uint32_t destination_offset, uint32_t count);
// read: render a stretch of the caller's range; a null run is a gap.
using AvlReadFn = int (*)(Gsv*, AvlRange* range, AvlRange* run, uint32_t range_offset, uint32_t run_offset,
                          uint32_t length);
// count: add a stretch of a run to the caller's counters.
using AvlCountFn = AvlReadFn;
// free: release a run's payload before its node is freed.
using AvlFreeFn = void (*)(Gsv*, AvlRange* run);

struct AvlCallbacks {
  AvlSplitFn split = nullptr;
  AvlMergeFn merge = nullptr;
  AvlReadFn read = nullptr;
  AvlCountFn count = nullptr;
  AvlFreeFn free = nullptr;
};

// Makes an empty tree in *out. 0, or -31808 posted and returned (Error)
// with *out null when memory runs out, or -2 for a payload above 0x7F00 bytes.
int AvlNew(Gsv* gsv, AvlHead** out, int kind, uint32_t max_run, uint32_t payload_size,
           const AvlCallbacks& callbacks);
int AvlKind(const AvlHead* tree);
// Frees every node (free callback first); the tree stays, empty. 0, or -2 for null.
int AvlClear(Gsv* gsv, AvlHead* tree);
// AvlClear, then frees the header; null is accepted.
void AvlFree(Gsv* gsv, AvlHead* tree);
// The run holding `number`; failing that, for direction +1 the first run
// after it, for -1 the last run before it, for 0 none. The run found becomes
// current (none: no current node).
AvlRange* AvlFind(Gsv* gsv, AvlHead* tree, uint32_t number, int direction);
AvlRange* AvlFirst(Gsv* gsv, AvlHead* tree);
// The run after the current one, made current, or null.
AvlRange* AvlNext(Gsv* gsv, AvlHead* tree);
// Reads the first stretch of the range that lies in one run. With skip, the
// range's key moves up to the first run at or after it (its count shrinking);
// without, the run must hold the key. When the range goes on beyond the run,
// its count is cut to the length read. 0, or -2 (empty range, no such run,
// failed callback).
int AvlReadFirst(Gsv* gsv, AvlHead* tree, AvlRange* range, bool skip);
// Calls the read callback for every stretch of the range, runs and gaps alike,
// in order. 0, or -2 for an empty range or a failed callback.
int AvlRead(Gsv* gsv, AvlHead* tree, AvlRange* range);
// Calls the count callback for every stretch of the range inside a run.
int AvlCount(Gsv* gsv, AvlHead* tree, AvlRange* range);
// Adds the range as members with its payload (the source has `source_kind`,
// kAvlTreeKind for the tree's own). 0, the merge callback's failure, or -2
// (empty range, no memory). A failed write leaves the tree as it was, except
// that runs already absorbed while joining stay deleted.
int AvlWrite(Gsv* gsv, AvlHead* tree, AvlRange* range, int source_kind);
// Removes the range's numbers, trimming and splitting the runs it meets. 0,
// or -2 (empty range, no memory, failed callback).
int AvlDelete(Gsv* gsv, AvlHead* tree, AvlRange* range);
// Writes every run of the source, in order, into the destination with the
// source's kind. 0, or -2 at the first failed write. Moves the source's
// current node.
int AvlCopy(Gsv* gsv, AvlHead* destination, AvlHead* source);
// Prints the tree in pre-order on the task's display, "<Empty Tree>" when empty.
void AvlDump(Gsv* gsv, AvlHead* tree);
// Checks heights, balances, child flags and parent links of every node; on a
// fault posts the check's message (Fatal, with `label`), dumps the tree and
// returns -2. Runs whatever the debug word says; the tree's own operations
// call it only under debug bit 0x0004.
int AvlCheck(Gsv* gsv, AvlHead* tree, const char* label);

#endif  // FULLTEXT_STORAGE_AVL_TREE_H_
