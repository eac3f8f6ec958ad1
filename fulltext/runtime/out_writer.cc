/*
 * Sends text to a file, to standard output or to the message display through one writer type whose
 * write, sync and close are function pointers set by the function that creates it. The OUT_
 * functions work on top of these: OUT_write puts out a line head when one is due, and OUT_puts
 * ends the line, syncs if asked and makes the next head due. A file opened without append or sync
 * is written under a temporary name and takes its real name on close. OUT_close syncs first and
 * then frees the writer, which must not be used afterwards.
 */
#include "fulltext/runtime/out_writer.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/str_format.h"

namespace {

constexpr size_t kLineMax = 255;
constexpr int kMaxSpaces = 32;

// write may take only part of the text or be interrupted by a signal, so the loop goes on until
// the whole length is out.
int WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -2;
    }
    text += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int FileWrite(Gsv*, OutWriter* w, const char* text, size_t length) {
  if (WriteAll(w->fd, text, length) != 0) {
    // Remembered until FileClose, which then discards the temporary file instead of renaming it
    // over the target.
    w->failed = true;
    return -2;
  }
  w->position += static_cast<long>(length);
  return 0;
}

int FileSync(Gsv*, OutWriter* w) {
  if (w->temp_path != nullptr) return 0;  // made durable when it is renamed
  return ::fdatasync(w->fd) == 0 ? 0 : -2;
}

int FileClose(Gsv* gsv, OutWriter* w) {
  int result = 0;
  if (w->temp_path != nullptr) {
    // The data is synced before the rename, so the final name does not appear ahead of its
    // contents. After a failure the temporary file is removed and a file already at the path stays
    // in place.
    if (!w->failed && ::fsync(w->fd) != 0) w->failed = true;
    if (::close(w->fd) != 0) w->failed = true;
    if (w->failed || ::rename(w->temp_path, w->path) != 0) {
      ::unlink(w->temp_path);
      result = -2;
    }
    HEAP_free(gsv, gsv->heap, w->temp_path);
  } else if (w->fd >= 0 && ::close(w->fd) != 0) {
    result = -2;
  }
  if (w->path != nullptr) HEAP_free(gsv, gsv->heap, w->path);
  HEAP_free(gsv, gsv->heap, w);
  return result;
}

int StdoutWrite(Gsv*, OutWriter*, const char* text, size_t length) {
  return std::fwrite(text, 1, length, stdout) == length ? 0 : -2;
}
int StdoutSync(Gsv*, OutWriter*) { return std::fflush(stdout) == 0 ? 0 : -2; }
int HeapClose(Gsv* gsv, OutWriter* w) {
  HEAP_free(gsv, gsv->heap, w);
  return 0;
}

int DisplayFlush(Gsv* gsv, OutWriter* w) {
  if (w->used == 0) return 0;
  // Needs used to be below the buffer size; DisplayWrite keeps it so by flushing whenever the new
  // text would fill the last byte.
  w->buffer[w->used] = 0;
  w->used = 0;
  // The text goes to the display's own output, not back into this writer.
  OutWriter* saved[3] = {gsv->display[0], gsv->display[1], gsv->display[2]};
  for (OutWriter*& d : gsv->display) {
    if (d == w) d = nullptr;
  }
  int r = MSG_display(gsv, w->buffer, 1);
  for (int i = 0; i < 3; i++) gsv->display[i] = saved[i];
  return r;
}
int DisplayWrite(Gsv* gsv, OutWriter* w, const char* text, size_t length) {
  if (w->used + length >= sizeof w->buffer) {
    if (DisplayFlush(gsv, w) != 0) return -2;
  }
  if (length >= sizeof w->buffer) {
    // A piece longer than the buffer goes out directly, in buffer-sized parts.
    while (length > 0) {
      // One byte less than the buffer, which leaves room for the NUL that DisplayFlush adds.
      size_t part = length < sizeof w->buffer - 1 ? length : sizeof w->buffer - 1;
      std::memcpy(w->buffer, text, part);
      w->used = part;
      if (DisplayFlush(gsv, w) != 0) return -2;
      text += part;
      length -= part;
    }
    return 0;
  }
  std::memcpy(w->buffer + w->used, text, length);
  w->used += length;
  return 0;
}
int DisplayClose(Gsv* gsv, OutWriter* w) {
  DisplayFlush(gsv, w);
  return HeapClose(gsv, w);
}

OutWriter* NewWriter(Gsv* gsv) {
  auto* w = static_cast<OutWriter*>(HEAP_alloc(gsv, gsv->heap, sizeof(OutWriter), kColourDefault));
  // 0 is a valid descriptor, so -1 marks a writer without a file.
  if (w != nullptr) w->fd = -1;
  return w;
}

void LineHead(Gsv* gsv, OutWriter* w) {
  char date[32];
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%a %b %d %H:%M:%S %Y", &local);
  char head[128];
  int n =
      STR_sprintf(gsv, head, sizeof head, "%s (%s): ", gsv->progname != nullptr ? gsv->progname : "", date);
  // Calls the writer's own function, not OUT_write, as the head is part of the line being started.
  if (n > 0) w->write(gsv, w, head, static_cast<size_t>(n));
}

}  // namespace

int OUT_stdout(Gsv* gsv, OutWriter** out) {
  *out = nullptr;
  OutWriter* w = NewWriter(gsv);
  if (w == nullptr) return -2;
  w->kind = 1;
  // With this flag OUT_puts flushes stdout after each line. Closing frees only the writer and
  // leaves stdout open.
  w->flags = kOutSync;
  w->close = HeapClose;
  w->write = StdoutWrite;
  w->sync = StdoutSync;
  *out = w;
  return 0;
}

int DisplayWriterNew(Gsv* gsv, OutWriter** out) {
  *out = nullptr;
  OutWriter* w = NewWriter(gsv);
  if (w == nullptr) return -2;
  w->kind = 1;
  // No sync flag is set, so lines collect in the buffer until it fills or the writer is synced or
  // closed.
  w->close = DisplayClose;
  w->write = DisplayWrite;
  w->sync = DisplayFlush;
  *out = w;
  return 0;
}

int IO_openout(Gsv* gsv, OutWriter** out, const char* path, int flags) {
  *out = nullptr;
  // Without a path the output goes to stdout and the flags are not used.
  if (path == nullptr) return OUT_stdout(gsv, out);
  OutWriter* w = NewWriter(gsv);
  if (w == nullptr) return MSG_push(gsv, kMsgError, kMsgOutOpen, path), -2;
  w->kind = 0;
  w->flags = static_cast<uint16_t>(flags & (kOutSync | kOutLineHead));
  // Due from the start, so that the first line gets its head as well.
  if (flags & kOutLineHead) w->flags |= kOutHeadDue;
  w->close = FileClose;
  w->write = FileWrite;
  w->sync = FileSync;
  w->path = HEAP_strdup(gsv, gsv->heap, path, kColourDefault);
  bool ok = w->path != nullptr;
  if (ok && (flags & (kOutAppend | kOutSync))) {
    // Appending, or a log whose every line must be on disk under its own name
    // as soon as it is written: the file itself, created or truncated.
    const int mode = (flags & kOutAppend) ? O_APPEND : O_TRUNC;
    w->fd = ::open(path, O_WRONLY | O_CREAT | mode | O_CLOEXEC, 0666);
    ok = w->fd >= 0;
    if (ok) {
      // When appending, the position starts at the existing length of the file; after truncation
      // it is 0.
      off_t end = ::lseek(w->fd, 0, SEEK_END);
      w->position = end < 0 ? 0 : static_cast<long>(end);
    }
  } else if (ok) {
    size_t len = std::strlen(path);
    // The suffix takes seven characters and the NUL. It is added to the full path, so the
    // temporary file lies in the target's directory and the rename stays on one file system.
    w->temp_path = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, len + 8, kColourDefault));
    ok = w->temp_path != nullptr;
    if (ok) {
      std::memcpy(w->temp_path, path, len);
      std::memcpy(w->temp_path + len, ".XXXXXX", 8);
      w->fd = ::mkostemp(w->temp_path, O_CLOEXEC);
      ok = w->fd >= 0;
      // mkostemp creates the file readable and writable by its owner only; this lets others read
      // it too.
      if (ok) ::fchmod(w->fd, 0644);
    }
  }
  if (!ok) {
    if (w->temp_path != nullptr) HEAP_free(gsv, gsv->heap, w->temp_path);
    // With no temporary name and descriptor -1, FileClose skips sync, close and rename and just
    // frees the path and the writer.
    w->temp_path = nullptr;
    w->fd = -1;
    FileClose(gsv, w);
    MSG_push(gsv, kMsgError, kMsgOutOpen, path);
    return -2;
  }
  *out = w;
  return 0;
}

int OUT_close(Gsv* gsv, OutWriter* writer) {
  if (writer == nullptr) return -2;
  int r = 0;
  if (writer->sync != nullptr && writer->sync(gsv, writer) != 0) r = -2;
  // Runs even when the sync failed, because close is what frees the writer.
  if (writer->close(gsv, writer) != 0) r = -2;
  return r;
}

int OUT_write(Gsv* gsv, OutWriter* writer, const char* text, size_t length) {
  if (writer->flags & kOutHeadDue) {
    // Cleared before the head is written, so the rest of the line goes out without another one.
    writer->flags &= ~kOutHeadDue;
    LineHead(gsv, writer);
  }
  return writer->write(gsv, writer, text, length);
}

// A null text gives an empty line. Later steps still run after a failure, and the result reports
// it.
int OUT_puts(Gsv* gsv, OutWriter* writer, const char* text) {
  int r = 0;
  if (text != nullptr && OUT_write(gsv, writer, text, std::strlen(text)) != 0) r = -2;
  if (OUT_write(gsv, writer, "\n", 1) != 0) r = -2;
  if ((writer->flags & kOutSync) && writer->sync != nullptr && writer->sync(gsv, writer) != 0) r = -2;
  if (writer->flags & kOutLineHead) writer->flags |= kOutHeadDue;
  return r;
}

// Text ending in a newline is a finished line: it is cut to 255 characters and goes through
// OUT_puts. Other text is written whole, with no newline or sync, so the next call continues the
// same line.
int OUT_putline(Gsv* gsv, OutWriter* writer, const char* text) {
  size_t len = std::strlen(text);
  if (len == 0 || text[len - 1] != '\n') return OUT_write(gsv, writer, text, len);
  char line[kLineMax + 1];
  len--;
  if (len > kLineMax) len = kLineMax;
  std::memcpy(line, text, len);
  line[len] = 0;
  return OUT_puts(gsv, writer, line);
}

int OUT_printfv(Gsv* gsv, OutWriter* writer, const char* format, FmtArgs args) {
  char text[kLineMax + 1];
  STR_format(gsv, text, sizeof text, format, args, nullptr, nullptr);
  return OUT_putline(gsv, writer, text);
}

int OUT_spaces(Gsv* gsv, OutWriter* writer, int n) {
  static constexpr char kBlanks[kMaxSpaces + 1] = "                                ";
  if (n <= 0) return 0;
  // Requests above 32 are cut to 32 blanks.
  return OUT_write(gsv, writer, kBlanks, static_cast<size_t>(n < kMaxSpaces ? n : kMaxSpaces));
}

void OUT_displayrelease(Gsv* gsv) {
  for (int i = 0; i < 3; i++) {
    OutWriter* w = gsv->display[i];
    if (w == nullptr) continue;
    // One writer may fill several slots. Clearing them all before the close means it is freed once
    // and no slot keeps a dangling pointer.
    for (int j = i; j < 3; j++) {
      if (gsv->display[j] == w) gsv->display[j] = nullptr;
    }
    OUT_close(gsv, w);
  }
}
