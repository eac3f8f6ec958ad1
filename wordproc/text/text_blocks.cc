// The story's text blocks: making room, closing gaps and finding a line's
// block. Lines move between neighbouring blocks only as whole lines.
#include <cstring>

#include "core/array.h"
#include "wordproc/text/text_edit.h"

namespace {
int32_t g_block_limit = kTextBlockMax;
}  // namespace

int32_t TextBlockLimit() { return g_block_limit; }
void TextSetBlockLimit(int32_t limit) {
  g_block_limit = limit > 0 && limit < kTextBlockMax ? limit : kTextBlockMax;
}

namespace {

struct LineRef {
  Paragraph* para;
  TextLine* line;
};

// The next (previous) line in story order; false at the story's end (start).
bool NextLine(LineRef& r) {
  if (SListNode* n = SListNext(r.line)) {
    r.line = LineOf(n);
    return true;
  }
  SListNode* p = SListNext(r.para);
  if (!p) return false;
  r.para = ParaOf(p);
  r.line = FirstLine(r.para);
  return true;
}

int32_t BlockCount(const TextStory* s) { return KROArrayCount(s->block_start); }

bool InBlock(const TextStory* s, int32_t b, const uint8_t* p) {
  return b < BlockCount(s) && s->block_start[b] && p >= s->block_start[b] &&
         p <= s->block_start[b] + BlockCapacity(b);
}

// Grows both block tables by one step; on failure both keep their size.
bool GrowTables(TextStory* s) {
  const int32_t count = BlockCount(s);
  const int32_t wanted = count + kBlockTableStep;
  if (wanted > TextBlockLimit() + kBlockTableStep) return false;
  if (_ArrayResize(reinterpret_cast<void**>(&s->block_start), wanted) != 0) return false;
  if (_ArrayResize(reinterpret_cast<void**>(&s->block_end), wanted) != 0) {
    _ArrayResize(reinterpret_cast<void**>(&s->block_start), count);
    return false;
  }
  for (int32_t i = count; i < wanted; ++i) s->block_start[i] = s->block_end[i] = nullptr;
  s->block_capacity = static_cast<uint16_t>(wanted);
  return true;
}

// Frees block b and shifts the later entries of both tables down by one.
void DropBlock(TextStory* s, int32_t b) {
  MemRelease(s->block_start[b]);
  const int32_t count = BlockCount(s);
  for (int32_t i = b; i + 1 < count; ++i) {
    s->block_start[i] = s->block_start[i + 1];
    s->block_end[i] = s->block_end[i + 1];
  }
  s->block_start[count - 1] = s->block_end[count - 1] = nullptr;
  if (s->caret_block > b) --s->caret_block;
}

}  // namespace

void TextCaretRefresh(TextStory* story) {
  if (!story->caret.line) return;
  story->caret_block = static_cast<uint16_t>(TextLineBlock(story->caret.line, story->caret.para, story));
  story->caret.pointer = story->caret.line->start + story->caret.offset;
}

int32_t TextLineBlock(TextLine* line, Paragraph* paragraph, TextStory* story) {
  return TextLineBlockNear(line, paragraph, story->caret_block, story);
}

int32_t TextLineBlockNear(TextLine* line, Paragraph* paragraph, int32_t near, TextStory* story) {
  if (BlockCount(story) <= 1 || !story->block_start[1]) return 0;
  // An empty line stands for the nearest non-empty line before it.
  LineRef r{paragraph, line};
  bool found = line->length > 0;
  while (!found) {
    if (r.line != FirstLine(r.para)) {
      r.line = LineOf(r.line->node.pred);
    } else if (r.para->node.pred && r.para->node.pred->pred) {
      r.para = ParaOf(r.para->node.pred);
      r.line = LineOf(r.para->lines.tailpred);
    } else {
      break;
    }
    found = r.line->length > 0;
  }
  if (!found) {
    // Only empty lines from the story's start: the story's text begins
    // after them, at the start of block 0, where they stand. Left where
    // they were (a line that moved on to a later block), an insertion
    // would be made into block 0 at a pointer of another block.
    for (LineRef e = r;;) {
      e.line->start = story->block_start[0];
      if (e.line == line || !NextLine(e)) break;
    }
    return 0;
  }
  int32_t block = -1;
  for (int32_t guess : {near, near + 1})
    if (block < 0 && guess >= 0 && InBlock(story, guess, r.line->start)) block = guess;
  for (int32_t i = 0; block < 0 && i < BlockCount(story) && story->block_start[i]; ++i)
    if (InBlock(story, i, r.line->start)) block = i;
  if (block < 0) return 0;
  // The empty lines passed over point at the end of that line.
  if (r.line != line) {
    uint8_t* end = r.line->start + r.line->length;
    LineRef e = r;
    while (NextLine(e)) {
      e.line->start = end;
      if (e.line == line) break;
    }
  }
  return block;
}

int32_t TextBlockInsert(int32_t n, int32_t block, uint8_t* pointer, TextLine* line, Paragraph* paragraph,
                        int32_t at_line_start, TextStory* story) {
  TextStory* s = story;
  const int32_t b = block;
  if (n <= 0) return 0;
  while (s->block_end[b] - s->block_start[b] > BlockCapacity(b) - n) {
    const int32_t nb = b + 1;
    if (nb >= TextBlockLimit()) return -1;
    if (nb >= BlockCount(s) && !GrowTables(s)) return -1;
    if (!s->block_start[nb]) {
      s->block_start[nb] = static_cast<uint8_t*>(MemCalloc(1, kBlockCapacity + kBlockSlack));
      if (!s->block_start[nb]) return -1;
      s->block_end[nb] = s->block_start[nb];
    }
    // The last line of block b and the first of block nb.
    LineRef last{paragraph, line};
    for (LineRef r = last; NextLine(r) && InBlock(s, b, r.line->start);) last = r;
    LineRef first_next = last;
    const bool has_next = NextLine(first_next) && InBlock(s, nb, first_next.line->start);
    // Collect whole lines backwards until block b has room, never passing
    // the line that receives the insertion.
    const int32_t used = static_cast<int32_t>(s->block_end[b] - s->block_start[b]);
    LineRef from = last;
    int32_t bytes = 0;
    bool moves_target = false;
    for (;;) {
      bytes += from.line->length;
      if (from.line == line) {
        moves_target = true;
        break;
      }
      if (BlockCapacity(b) - (used - bytes) >= n) break;
      if (from.line != FirstLine(from.para)) {
        from.line = LineOf(from.line->node.pred);
      } else {
        from.para = ParaOf(from.para->node.pred);
        from.line = LineOf(from.para->lines.tailpred);
      }
    }
    if (bytes > BlockCapacity(nb)) return -1;
    const int32_t offset = static_cast<int32_t>(pointer - line->start);
    uint8_t* const nb_start = s->block_start[nb];
    if (has_next && bytes > 0) {
      if (TextBlockInsert(bytes, nb, nb_start, first_next.line, first_next.para, 1, s) != 0) return -1;
      // The first line of nb may itself have moved on, emptying nb.
      if (!InBlock(s, nb, first_next.line->start)) s->block_end[nb] = nb_start + bytes;
    } else if (!has_next) {
      s->block_end[nb] = nb_start + bytes;
    }
    uint8_t* const cut = from.line->start;
    uint8_t* dst = nb_start;
    for (LineRef r = from;;) {
      std::memmove(dst, r.line->start, static_cast<size_t>(r.line->length));
      r.line->start = dst;
      dst += r.line->length;
      if (r.line == last.line) break;
      NextLine(r);
    }
    s->block_end[b] = cut;
    if (moves_target) {
      TextCaretRefresh(s);
      if (at_line_start) return 0;
      return TextBlockInsert(n, nb, line->start + offset, line, paragraph, 0, s);
    }
  }
  uint8_t* const end = s->block_end[b];
  std::memmove(pointer + n, pointer, static_cast<size_t>(end - pointer));
  s->block_end[b] = end + n;
  for (LineRef r{paragraph, line}; NextLine(r) && InBlock(s, b, r.line->start);) r.line->start += n;
  if (at_line_start)
    line->start += n;
  else
    line->length = static_cast<int16_t>(line->length + n);
  TextCaretRefresh(s);
  return 0;
}

int32_t TextBlockDelete(int32_t n, int32_t block, uint8_t* pointer, TextLine* line, Paragraph* paragraph,
                        int32_t at_line_start, TextStory* story) {
  TextStory* s = story;
  const int32_t b = block;
  if (n <= 0) return 0;
  uint8_t* const end = s->block_end[b];
  if (pointer + n < end) std::memmove(pointer, pointer + n, static_cast<size_t>(end - pointer - n));
  for (LineRef r{paragraph, line}; NextLine(r) && InBlock(s, b, r.line->start);) r.line->start -= n;
  if (at_line_start)
    line->start -= n;
  else
    line->length = static_cast<int16_t>(line->length - n);
  s->block_end[b] = end - n;

  // Pull whole lines back from the next block while they fit.
  const int32_t nb = b + 1;
  int32_t result = 0;
  if (nb < BlockCount(s) && s->block_start[nb]) {
    LineRef r{paragraph, line};
    bool found = false;
    while (NextLine(r)) {
      if (InBlock(s, nb, r.line->start)) {
        found = true;
        break;
      }
      if (!InBlock(s, b, r.line->start)) break;
    }
    if (!found) {
      DropBlock(s, nb);
    } else {
      uint8_t* const nb_start = s->block_start[nb];
      int32_t moved = 0;
      bool emptied = false;
      LineRef cur = r;
      for (;;) {
        TextLine* l = cur.line;
        if (s->block_end[b] - s->block_start[b] + l->length > BlockCapacity(b)) break;
        std::memcpy(s->block_end[b], l->start, static_cast<size_t>(l->length));
        l->start = s->block_end[b];
        s->block_end[b] += l->length;
        moved += l->length;
        LineRef nx = cur;
        if (!NextLine(nx) || !InBlock(s, nb, nx.line->start)) {
          emptied = true;
          break;
        }
        cur = nx;
      }
      if (emptied)
        DropBlock(s, nb);
      else if (moved > 0)
        result = TextBlockDelete(moved, nb, nb_start, cur.line, cur.para, 1, s);
    }
  }
  TextCaretRefresh(s);
  return result;
}

int32_t TextBlockDropInside(TextLine* first, Paragraph* first_para, TextLine* last, Paragraph* last_para,
                            TextStory* story) {
  TextStory* s = story;
  const int32_t from = TextLineBlock(first, first_para, s);
  const int32_t to = TextLineBlock(last, last_para, s);
  if (to - from < 2) return 0;
  // The lines of the blocks between, with the empty lines that stand for
  // them, stand for the end of block from's text.
  uint8_t* const end = s->block_end[from];
  bool inside = false;
  for (LineRef r{first_para, first}; NextLine(r) && r.line != last;) {
    const bool text = r.line->length > 0;
    if (text && InBlock(s, to, r.line->start)) break;
    if (text && !InBlock(s, from, r.line->start)) inside = true;
    if (!inside) continue;
    r.line->length = 0;
    r.line->start = end;
  }
  const int32_t count = to - from - 1;
  const int32_t total = BlockCount(s);
  for (int32_t i = from + 1; i < to; ++i) MemRelease(s->block_start[i]);
  for (int32_t i = from + 1; i + count < total; ++i) {
    s->block_start[i] = s->block_start[i + count];
    s->block_end[i] = s->block_end[i + count];
  }
  for (int32_t i = total - count; i < total; ++i) s->block_start[i] = s->block_end[i] = nullptr;
  if (s->caret_block >= to)
    s->caret_block = static_cast<uint16_t>(s->caret_block - count);
  else if (s->caret_block > from)
    s->caret_block = static_cast<uint16_t>(from);
  TextCaretRefresh(s);
  return count;
}
