/*
 * Cuts a stream's bytes into lines or hands on its buffers, leaving the result in the stream
 * itself. Both readers share the `ended` flag, so once one has set it the other returns -1 too.
 */
#include "fulltext/runtime/in_stream.h"

namespace {
constexpr int kCtrlZ = 26;
}  // namespace

void InStreamReset(InStream* s) {
  s->pending = -2;
  s->ended = false;
  s->line[0] = 0;
  s->line_length = 0;
  s->block = nullptr;
  s->block_length = 0;
}

int STR_readline(Gsv*, InStream* s) {
  s->line_length = 0;
  s->line[0] = 0;
  if (s->ended) return -1;
  bool any = false;
  for (;;) {
    int c;
    if (s->pending != -2) {
      c = s->pending;
      s->pending = -2;
    } else {
      c = s->getc(s);
    }
    if (c < 0 || c == kCtrlZ) {
      s->ended = true;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (c == '\r') {
      int d = s->getc(s);
      // The byte after a lone CR starts the next line. A -1 is held too and ends the stream on the
      // next call.
      if (d != '\n') s->pending = d;
      break;
    }
    s->line[s->line_length++] = static_cast<char>(c);
    if (s->line_length == kInStreamLine - 1) break;
  }
  s->line[s->line_length] = 0;
  // Tells an empty line, "\n", from an end with no bytes.
  return any ? kReadLine : -1;
}

int STR_readblock(Gsv*, InStream* s) {
  s->block = nullptr;
  s->block_length = 0;
  if (s->ended || s->limit == 0 || s->nextblock == nullptr) return -1;
  const uint8_t* data;
  size_t length;
  if (s->nextblock(s, &data, &length) != 0) {
    s->ended = true;
    return -1;
  }
  if (s->limit > 0 && length > static_cast<size_t>(s->limit)) length = static_cast<size_t>(s->limit);
  if (s->limit > 0) s->limit -= static_cast<long>(length);
  s->block = data;
  s->block_length = length;
  return kReadBlock;
}
