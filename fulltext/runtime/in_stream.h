// Input streams and their two text readers.
//
// A stream hands out its input one byte at a time (`getc`) or one buffer at a
// time (`nextblock`); the file layer makes streams over files and texts in
// memory, and owns them. STR_readline and STR_readblock are the readers of
// line streams and block streams.
#ifndef FULLTEXT_RUNTIME_IN_STREAM_H_
#define FULLTEXT_RUNTIME_IN_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr size_t kInStreamLine = 8192;  // line buffer, NUL included
inline constexpr int kReadLine = 257;
inline constexpr int kReadBlock = 258;

struct InStream {
  int (*getc)(InStream*);  // next byte (0..255), or -1 at the end
  // Next buffer of input: 0 with *data and *length, or -1 at the end.
  int (*nextblock)(InStream*, const uint8_t** data, size_t* length);
  void* source;
  int pending;  // a byte read ahead (after a lone CR), or -2
  bool ended;
  char line[kInStreamLine];
  size_t line_length;
  const uint8_t* block;  // the block STR_readblock delivered
  size_t block_length;
  long limit;  // bytes STR_readblock may still deliver; < 0 none
};

// Resets the reader state of a stream (before its first read).
void InStreamReset(InStream* stream);
// 257 with the next line in stream->line (without its end), or -1 at the end.
// A line ends at LF, CR LF or a lone CR, or after 8191 characters; ^Z (26) or
// the end of the input ends the stream after any partial line.
int STR_readline(Gsv* gsv, InStream* stream);
// 258 with the next buffer in stream->block/block_length, cut to the limit;
// -1 at the end.
int STR_readblock(Gsv* gsv, InStream* stream);

#endif  // FULLTEXT_RUNTIME_IN_STREAM_H_
