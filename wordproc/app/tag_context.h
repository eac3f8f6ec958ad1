// Reading and writing nested chunk files, one group level at a time.
//
// A chunk file is EA IFF-85: every chunk is a four-character id, a big-endian
// 32-bit data size, the data and one zero pad byte when the size is odd. The
// group chunks "FORM", "LIST", "CAT " and "PROP" begin their data with a
// four-character subtype followed by nested chunks; a file is one group.
//
// A TagContext is one open level: the file level or a group. Readers open the
// file level with TagOpenRead, step through a level's chunks with the
// next-header functions and open nested groups with TagOpenReadGroup; writers
// open the file level with TagOpenWrite and groups with TagWriteGroupOpen.
// Contexts are plain records owned by the caller (usually on its stack); a
// child keeps a pointer to its parent, so the parent must outlive it. The file
// is the caller's too: nothing here opens or closes one.
//
// Every function answers a TagStatus (0 or negative) or, for the next-header
// functions, a positive chunk id. A reader never trusts a size: a chunk that
// claims more than its group holds is cut to the group's end, and a group that
// would pass its parent's end is refused with kTagBadFile, so no read goes
// past the enclosing group.
#ifndef WORDPROC_APP_TAG_CONTEXT_H_
#define WORDPROC_APP_TAG_CONTEXT_H_

#include <cstdint>

#include "wordproc/app/byte_file.h"

namespace scrivane {

// A four-character code, the first letter in the high byte.
constexpr int32_t TagId(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

constexpr int32_t kTagForm = TagId('F', 'O', 'R', 'M');
constexpr int32_t kTagList = TagId('L', 'I', 'S', 'T');
constexpr int32_t kTagCat = TagId('C', 'A', 'T', ' ');
constexpr int32_t kTagProp = TagId('P', 'R', 'O', 'P');

// Size field of a chunk (and bound of a level) not known yet while writing.
// A finished file never holds this value: closing the chunk patches it.
constexpr int32_t kTagUnknownSize = static_cast<int32_t>(0x80000001u);

// Bytes of a chunk header (id and size) and of a group's subtype.
constexpr int32_t kTagHeaderSize = 8;
constexpr int32_t kTagSubtypeSize = 4;

// Statuses. A read context keeps the status that ended its scan in its chunk
// id; any positive value a scan answers is a chunk id.
enum TagStatus : int32_t {
  kTagOk = 0,
  kTagEndOfGroup = -1,    // no more chunks in this level
  kTagClientDone = -2,    // a client callback stopped the scan early
  kTagFileError = -3,     // the file reported an error
  kTagNotChunkFile = -4,  // shorter than a header, or the top chunk is no group
  kTagNoFile = -5,
  kTagClientError = -6,  // a misuse: see the functions below
  kTagShortChunk = -8,   // a read asks for more bytes than the chunk has left
  kTagBadFile = -9,      // damaged: bad header, oversized group, short read,
                         // failed skip, a "PROP" where none may stand
};

bool TagIsGroupId(int32_t id);

struct TagContext;

// A reader's group callbacks: each gets the context whose current chunk is the
// group just found and answers a status (or kTagClientDone to stop). A client
// may derive from this record to carry its own state; the callbacks reach it
// through the context's client pointer.
struct TagClient {
  int32_t (*list)(TagContext* context) = nullptr;
  int32_t (*property)(TagContext* context) = nullptr;
  int32_t (*form)(TagContext* context) = nullptr;
  int32_t (*catalogue)(TagContext* context) = nullptr;
};

// One open level. Offsets are byte positions in the file.
struct TagContext {
  TagContext* parent = nullptr;  // enclosing level; null at the file level
  TagClient* client = nullptr;   // reading only; copied from the parent
  ByteFile* file = nullptr;
  int32_t position = 0;      // current offset
  int32_t bound = 0;         // where the level ends, or kTagUnknownSize
  int32_t chunk_id = 0;      // current chunk; writing: 0 = none open;
                             // reading: negative = status that ended the scan
  int32_t chunk_size = 0;    // declared data size, or kTagUnknownSize
  int32_t subtype = 0;       // subtype of the current chunk when a group
  int32_t bytes_so_far = 0;  // data bytes of the current chunk read or written
  int32_t depth = 0;         // levels above this one (0 at the file level)
};

// Deepest nesting of groups that is read or written. Readers hand nested
// groups to recursive callbacks, so a damaged file must not be able to nest
// them without end; real documents stay far below this.
constexpr int32_t kTagMaxDepth = 1000;

// ---- Byte file access. Modes of TagFileSeek: 0 from the start, 1 from the
// end, 2 from the current position (not the C library's numbering). ----
// Count read, 0 at the end of the file, -1 on error.
int32_t TagFileRead(ByteFile* file, void* buffer, int32_t n);
// n, or a negative value on error.
int32_t TagFileWrite(ByteFile* file, const void* buffer, int32_t n);
// The new position, or a negative value (also when it would pass 2^31 - 1).
int32_t TagFileSeek(ByteFile* file, int32_t offset, int32_t mode);
// 0, or kTagFileError when the file reports an error.
int32_t TagFileFlush(ByteFile* file);
// The file's length (kTagFileError when the file cannot seek, kTagNoFile for
// none); the position is left at the end.
int32_t TagFileLength(ByteFile* file);

// ---- Reading ----
// Opens the file level: position 0, bound = file length. kTagNotChunkFile
// when the file is shorter than a chunk header.
int32_t TagOpenRead(ByteFile* file, TagContext* context, TagClient* client);
// Opens the group whose header parent has just read; kTagBadFile when it would
// end past the parent's end or at an odd offset, or nest deeper than
// kTagMaxDepth.
int32_t TagOpenReadGroup(TagContext* parent, TagContext* child);
// Moves the parent past what the child read. Always kTagOk.
int32_t TagCloseReadGroup(TagContext* child);
// Skips what is left of the current chunk and reads the next header: its id,
// kTagEndOfGroup, or an error. At the file level only groups are accepted.
int32_t TagReadChunkHeader(TagContext* context);
// Reads n bytes of the current chunk. kTagShortChunk when fewer are left.
int32_t TagReadBytes(TagContext* context, void* buffer, int32_t n);
// Skips n bytes forward (nothing for n < 1); they count as read.
int32_t TagSkip(TagContext* context, int32_t n);
// TagReadChunkHeader that refuses a "PROP" (kTagBadFile).
int32_t TagReadNextChunk(TagContext* context);
// Next chunk inside a FORM: a nested FORM, LIST or CAT goes at once to the
// client's callback and its status is answered; a "PROP" is kTagBadFile.
int32_t TagReadFormChunkHeader(TagContext* context);
// Next chunk where no group may stand: any group id is kTagBadFile.
int32_t TagReadPropChunkHeader(TagContext* context);
// Reads a whole file: its top group goes to the matching callback. A positive
// answer (a chunk id nobody handled) becomes kTagNotChunkFile.
int32_t TagReadFile(ByteFile* file, TagClient* client);
// Reads the LIST or CAT group whose header parent has just read: PROPs (only
// before any other chunk, never in a CAT) go to the property callback, nested
// groups to theirs; stops at the first non-zero status. End of group answers
// kTagOk; a plain chunk where a group must stand answers kTagBadFile.
int32_t TagReadList(TagContext* parent, TagClient* client);

// ---- Writing ----
// Opens the file level at the start of the file; limit is the most the file
// may hold, or kTagUnknownSize. kTagClientError for an odd limit.
int32_t TagOpenWrite(ByteFile* file, TagContext* context, int32_t limit);
// Starts a chunk; size kTagUnknownSize when not known (patched at the end).
// kTagClientError when a chunk is open, the id is not positive, a top-level
// chunk is no group or not the first thing in the file, a known size is
// negative or the chunk would pass a known bound.
int32_t TagWriteChunkHeader(TagContext* context, int32_t id, int32_t size);
// Appends data to the current chunk; kTagClientError outside a chunk, for a
// negative n, or past a known bound or declared size.
int32_t TagWriteBytes(TagContext* context, const void* buffer, int32_t n);
// Ends the current chunk: patches an unknown size, writes the pad byte.
// kTagClientError when no chunk is open or a known size was not met.
int32_t TagWriteChunkEnd(TagContext* context);
// A child level inside the parent's open chunk, bounded by that chunk's end
// when its size is known. kTagClientError when no chunk is open, for an odd
// position or bound, or past kTagMaxDepth.
int32_t TagWriteContextOpen(TagContext* parent, TagContext* child);
// Closes a level: the file level flushes; a group level moves its parent on.
// kTagClientError while a chunk is still open.
int32_t TagWriteContextClose(TagContext* context);
// Writes a group header and subtype and opens the child level inside it.
int32_t TagWriteGroupOpen(TagContext* parent, int32_t group_id, int32_t size, int32_t subtype,
                          TagContext* child);
// Closes the child level and ends the group chunk in the parent.
int32_t TagWriteGroupClose(TagContext* child);

}  // namespace scrivane

#endif  // WORDPROC_APP_TAG_CONTEXT_H_
