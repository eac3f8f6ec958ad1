// Character input streams over files: a 16 KB buffer in front of an I/O
// handle, with an optional start position and byte limit. The stream is an
// `InStream` (in_stream.h), so the line and block readers work on it.
//
// Ownership: InStreamOpen and InStreamNew hand the stream to the caller, who
// frees it with InStreamFree; the stream closes its handle when it opened it
// (flag 2), deletes its file when told to (flag 4) and gives back a reserved
// system file (flag 8).
#ifndef FULLTEXT_RUNTIME_FIO_STREAM_H_
#define FULLTEXT_RUNTIME_FIO_STREAM_H_

#include <cstdint>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/in_stream.h"

inline constexpr uint32_t kInStreamNoLimit = 0xFFFFFFFF;
inline constexpr int kInStreamBuffer = 16 * 1024;
inline constexpr int kStreamCloseHandle = 2;
inline constexpr int kStreamDeleteFile = 4;
inline constexpr int kStreamGiveBackFd = 8;

// Opens a stream over a file (null: standard input). start -1 reads from 0
// and deletes the file at free. A limit of 0 gives an empty stream. 0, or
// -32319 (name) after freeing what was made.
int InStreamOpen(Gsv* gsv, InStream** out, const char* name, int kind, int64_t start, uint32_t limit);
// A stream over an open handle; start -1 reads at the handle's current
// position. 0 or -2 when memory runs out.
int InStreamNew(Gsv* gsv, InStream** out, FioHandle handle, int kind, int64_t start, uint32_t limit,
                int flags);
// A stream over a copy of `length` bytes of text. 0 or -2 when memory runs
// out.
int InStreamText(Gsv* gsv, InStream** out, const void* text, uint32_t length);
// The next byte 0..255, or -1 at the end or the limit.
int InStreamGetc(InStream* stream);
// Bytes delivered plus the start, or -1 for a stream InStreamOpen did not open.
int64_t InStreamTell(Gsv* gsv, InStream* stream);
int InStreamFree(Gsv* gsv, InStream* stream);

#endif  // FULLTEXT_RUNTIME_FIO_STREAM_H_
