// Output writers: logs, listings, display channels and written control files.
//
// A writer is made by IO_openout (a file, or standard output for a null
// path), OUT_stdout or DisplayWriterNew, and freed by OUT_close, which also
// closes its file. A file opened with the append flag is appended to; one
// opened with the sync flag (a log) is truncated and written in place, each
// line on disk when it is written, so a crash loses nothing already logged.
// Any other file is written to a temporary file beside it and renamed over it
// on a successful OUT_close, so a failed or abandoned write leaves the old
// file whole. Writers live in the
// task heap. Every operation returns 0 or -2; callers decide what a failed
// write means.
#ifndef FULLTEXT_RUNTIME_OUT_WRITER_H_
#define FULLTEXT_RUNTIME_OUT_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/fmt_arg.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kOutAppend = 1;         // IO_openout: append to the file
inline constexpr uint16_t kOutSync = 2;      // sync after every line
inline constexpr uint16_t kOutLineHead = 4;  // a line head before each line
inline constexpr uint16_t kOutHeadDue = 8;   // a line head is due

struct OutWriter {
  int32_t kind;  // 1 standard output or display, 0 file
  uint16_t flags;
  int (*close)(Gsv*, OutWriter*);
  int (*write)(Gsv*, OutWriter*, const char* text, size_t length);
  int (*sync)(Gsv*, OutWriter*);
  // File writers.
  int fd;
  long position;
  char* path;       // target path (task heap)
  char* temp_path;  // temporary file renamed over the target on close, or null
  bool failed;      // a write failed: the target is not replaced
  // Display writers: text collected until the next piece would overflow.
  char buffer[256];
  size_t used;
};

int IO_openout(Gsv* gsv, OutWriter** out, const char* path, int flags);
int OUT_stdout(Gsv* gsv, OutWriter** out);
int DisplayWriterNew(Gsv* gsv, OutWriter** out);
int OUT_close(Gsv* gsv, OutWriter* writer);
// Writes the text, after the line head when one is due.
int OUT_write(Gsv* gsv, OutWriter* writer, const char* text, size_t length);
// Writes the text (when given) and a line end.
int OUT_puts(Gsv* gsv, OutWriter* writer, const char* text);
// A text ending in a line end is written as a line of at most 255 characters,
// anything else as it stands.
int OUT_putline(Gsv* gsv, OutWriter* writer, const char* text);
int OUT_printfv(Gsv* gsv, OutWriter* writer, const char* format, FmtArgs args);
template <typename... A>
int OUT_printf(Gsv* gsv, OutWriter* writer, const char* format, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return OUT_printfv(gsv, writer, format, pack.span());
}
// Writes min(n, 32) blanks.
int OUT_spaces(Gsv* gsv, OutWriter* writer, int n);
// Exit function: closes each display writer once and clears the channels.
void OUT_displayrelease(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_OUT_WRITER_H_
