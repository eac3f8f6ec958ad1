// The chunk-file handle and the program's exported Tag… functions.
//
// A TagFile lets code that does not hold the file (the core library, the
// drawing plug-ins, the text frames) read and write chunks of a chunk file
// that the program has open: groups are opened and closed with TagFormOpen and
// TagFormClose, chunks with TagChunkOpen and TagChunkClose, and read with
// TagGetNext and TagChunkRead or written with TagChunkWrite. The handle keeps
// a stack of open levels (see tag_context.h) on top of one base level: the
// file level when writing, the enclosing group given by the reader otherwise.
//
// Ownership: whoever builds the handle owns it and the file behind it; the
// handle never opens or closes the file.
//
// Results: the handle keeps a sticky status (a TagStatus, 0 = fine). Except
// where a function says otherwise it does its work only while the status is
// 0, stores its result in the status, and answers 1 when the status is then
// non-zero, 0 otherwise. TagChunkRead always runs and overwrites the status;
// TagFormClose (reading) and TagGetNext clear an end-of-group status so that
// scanning can go on in the enclosing group.
#ifndef WORDPROC_APP_TAG_FILE_H_
#define WORDPROC_APP_TAG_FILE_H_

#include <cstdint>
#include <deque>

#include "platform/export.h"
#include "wordproc/app/tag_context.h"

struct TagFile {
  scrivane::ByteFile* file = nullptr;
  int32_t status = scrivane::kTagOk;
  int32_t chunk_id = 0;                          // id found by the last TagGetNext
  int32_t reading = 0;                           // non-zero for a file being read
  void* owner = nullptr;                         // the creator's own data (a reader keeps its state here)
  scrivane::TagContext write_context;            // file level when writing
  scrivane::TagContext* read_context = nullptr;  // group in which reading starts
  std::deque<scrivane::TagContext> levels;       // open levels, innermost last;
                                                 // a deque keeps their addresses
};

// Opening a group with TagFormOpen: its size is not known (writing), or the
// answer of a read open.
constexpr int32_t kTagFormSizeUnknown = -1;

// Reading: pushes a level and opens the group that TagGetNext just found; type
// receives its subtype and size -1. Writing: pushes a level and writes a FORM
// of subtype *type; *size is its data size (subtype included) or -1 when not
// known. On failure the level is popped again.
KRO_EXPORT int32_t TagFormOpen(TagFile* handle, int32_t* type, int32_t* size);
// Closes the innermost group and pops it.
KRO_EXPORT int32_t TagFormClose(TagFile* handle);
// Reading: always answers 0; id receives the current chunk id and size the
// bytes left in it. Writing: starts a chunk of that id; size -1 = not known.
KRO_EXPORT int32_t TagChunkOpen(TagFile* handle, int32_t* id, int32_t* size);
// Reading: answers 0. Writing: ends the current chunk (patches, pads).
KRO_EXPORT int32_t TagChunkClose(TagFile* handle);
// Reading: steps to the next chunk of the innermost level. is_group becomes 1
// for a FORM; more becomes 0 at the end of the level (status cleared) and on
// an error (status kept). Does nothing but clear more while the status holds an
// error. Always answers 0.
KRO_EXPORT int32_t TagGetFirst(TagFile* handle, int32_t* is_group, int32_t* more);
KRO_EXPORT int32_t TagGetNext(TagFile* handle, int32_t* is_group, int32_t* more);
// Reads n bytes of the current chunk into buffer.
KRO_EXPORT int32_t TagChunkRead(TagFile* handle, void* buffer, int32_t n);
// Appends n bytes to the current chunk; n = 0 answers 0 at once.
KRO_EXPORT int32_t TagChunkWrite(TagFile* handle, const void* buffer, int32_t n);
// Entry points kept for callers that expect them: they take any arguments, do
// nothing and answer 0 (no text-fit query exists; callers measure instead).
KRO_EXPORT int32_t TagFileOpen(TagFile* handle, ...);
KRO_EXPORT int32_t TagFileClose(TagFile* handle, ...);
KRO_EXPORT int32_t GGetTextFit(void* graphics, ...);
// Exchange the bytes of a value between the processor's order and the file's
// (big-endian).
KRO_EXPORT uint16_t TagSwapShort(uint16_t value);
KRO_EXPORT uint32_t TagSwapLong(uint32_t value);

namespace scrivane {

// Builds a handle for reading inside enclosing, a level whose current chunk is
// the group to read (TagFormOpen opens it) or a level to scan with TagGetNext.
void TagFileBeginRead(TagFile* handle, ByteFile* file, TagContext* enclosing, void* owner);
// Builds a handle for writing a new file from its start, with no size limit.
// Answers the status (kTagOk, or kTagNoFile / kTagFileError).
int32_t TagFileBeginWrite(TagFile* handle, ByteFile* file, void* owner);
// Closes the file level of a written handle (flushing the file); 1 when the
// status is then non-zero. Groups still open make it kTagClientError.
int32_t TagFileEndWrite(TagFile* handle);
// Writes one whole chunk: TagChunkOpen with id and n, the bytes when buffer is
// not null, TagChunkClose; stops at the first failure.
int32_t TagChunkPut(TagFile* handle, int32_t id, const void* buffer, int32_t n);

}  // namespace scrivane

#endif  // WORDPROC_APP_TAG_FILE_H_
