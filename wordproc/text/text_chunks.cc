/*
 * Writes a story's paragraphs as a sequence of chunks and rebuilds a story from them. Writing
 * leaves out format and tab chunks that would repeat the last ones, so reading depends on chunk
 * order, and a TextLoadState carries the current paragraph, tab list and text block from one chunk
 * to the next. A load runs from TextLoadBegin, which empties the story, through TextReadChunk for
 * the chunks to TextLoadEnd, which repairs the runs and resets the caret. Both the whole-form load
 * and the frame's deferred form take this path. Text statistics, the release of the undo scrap and
 * a general sort stand apart from it.
 */
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_chunks.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_services.h"
#include "platform/win/byte_io.h"

namespace {

// Chunk-file sub-operations of host operation 12.
constexpr intptr_t kSubFormOpen = 1;
constexpr intptr_t kSubChunkOpen = 2;
constexpr intptr_t kSubFormClose = 4;
constexpr intptr_t kSubChunkClose = 5;
constexpr intptr_t kSubGetNext = 8;

// Chunk-file statuses the reader sets.
constexpr int32_t kStatusNoMemory = -6;
constexpr int32_t kUnknownSize = -1;

// While this is null, ReadMarker passes over the marker chunks without an error.
TextMarkerChunkReader g_marker_reader = nullptr;

// --- writing through the handle ---

int32_t Host(void* handle, intptr_t sub, intptr_t a, intptr_t c) {
  // The host call takes the data argument before the sub-operation, the other way round from this
  // helper's own parameters.
  return static_cast<int32_t>(TextHostCall(handle, kHostOpChunkFile, a, sub, c));
}
int32_t ChunkOpen(void* handle, int32_t id, int32_t size) {
  // Id and size go by address because the same sub-operation fills them in when a file is read.
  return Host(handle, kSubChunkOpen, reinterpret_cast<intptr_t>(&id), reinterpret_cast<intptr_t>(&size));
}
int32_t ChunkWrite(void* handle, const void* data, int32_t n) {
  return Host(handle, kChunkWrite, reinterpret_cast<intptr_t>(data), n);
}
int32_t ChunkClose(void* handle) { return Host(handle, kSubChunkClose, 0, 0); }
// With n 0 the chunk is opened and closed without data, as for QPAG and QCBK, whose presence is
// the whole message.
int32_t ChunkPut(void* handle, int32_t id, const void* data, int32_t n) {
  if (int32_t err = ChunkOpen(handle, id, n)) return err;
  if (n > 0)
    if (int32_t err = ChunkWrite(handle, data, n)) return err;
  return ChunkClose(handle);
}

bool IsMasterFrame(const Object* frame) { return frame && (frame->flags & kObjectMasterCopy); }

// A master copy's positions are stored with the document's extra offset added, and the reader
// takes it off again: indent 1000 with offset 500 is stored as 1500 and read back as 1000. Other
// frames use 0.
int32_t LeftOffset(const TextStory* s, const Object* frame) {
  return IsMasterFrame(frame) && s->document ? s->document->extra_offsets[2] : 0;
}
int32_t RightOffset(const TextStory* s, const Object* frame) {
  return IsMasterFrame(frame) && s->document ? s->document->extra_offsets[3] : 0;
}

// Decides for writer and reader alike whether text bytes are XORed with the mask, so the
// document's password field must be the same at both times.
bool Scrambled(const TextStory* s) { return s->document && s->document->password[0] != '\0'; }

// Sum and difference of file positions and offsets, wrapping as 32-bit
// file fields do (a damaged file can hold any value).
int32_t Plus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Minus(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void EncodePara(const Paragraph* p, const TextRun* r, int32_t left, int32_t right,
                uint8_t out[kParaRecordBytes]) {
  // Cleared first so that a byte no field fills is the same in each record; SameRecord compares
  // whole records.
  std::memset(out, 0, kParaRecordBytes);
  kro::PutBe32(out + 0, static_cast<uint32_t>(Plus(p->first_indent, left)));
  kro::PutBe32(out + 4, static_cast<uint32_t>(Plus(p->left_indent, left)));
  kro::PutBe32(out + 8, static_cast<uint32_t>(Plus(p->right_indent, right)));
  kro::PutBe32(out + 12, static_cast<uint32_t>(p->tab_interval));
  // ReadPara takes the fields from these same byte positions, so a change here needs the matching
  // change there.
  out[16] = p->spacing;
  out[17] = p->spacing_mode;
  out[18] = p->justification;
  out[19] = p->space_before;
  out[20] = p->space_after;
  out[21] = r->font;
  out[22] = r->style1;
  out[23] = r->style2;
  out[24] = r->text_colour;
  out[25] = r->back_colour;
  out[26] = r->format1;
  out[27] = p->no_hyphenation;
  out[28] = p->keep_together;
  out[29] = r->marker_kind;
  kro::PutBe16(out + 30, r->marker_number);
  out[32] = p->format1;
  out[33] = p->format2;
  out[34] = r->format2;
  out[35] = p->style;
}

// Paragraph and first-run format equal as far as QPAR carries them.
bool SameRecord(const Paragraph* a, const Paragraph* b) {
  uint8_t x[kParaRecordBytes], y[kParaRecordBytes];
  // Offsets of 0 will do, since the same offset on both sides would not change whether they are
  // equal.
  EncodePara(a, FirstRun(a), 0, 0, x);
  EncodePara(b, FirstRun(b), 0, 0, y);
  return std::memcmp(x, y, sizeof x) == 0;
}

bool SameTabs(SList* a, SList* b) {
  // A list whose head is null was never set up and counts as empty.
  SListNode* x = a->head ? SListFirst(a) : nullptr;
  SListNode* y = b->head ? SListFirst(b) : nullptr;
  while (x && y) {
    if (TabOf(x)->kind != TabOf(y)->kind || TabOf(x)->position != TabOf(y)->position) return false;
    x = SListNext(x);
    y = SListNext(y);
  }
  // Lists of different lengths leave one side unfinished and so differ.
  return !x && !y;
}

int32_t WriteText(TextStory* s, Paragraph* p, void* handle) {
  // For save formats 0 and 2 a line end follows each line, the last one included. For the others
  // the lines run together, and the reader cuts them again only at its longest line.
  const bool line_ends = s->document && (s->document->save_format == 0 || s->document->save_format == 2);
  const uint8_t mask = Scrambled(s) ? kTextScrambleMask : 0;
  if (int32_t err = ChunkOpen(handle, kChunkQTXT, kUnknownSize)) return err;
  uint8_t buffer[4096];
  int32_t used = 0;
  // Collects masked bytes and writes whenever the buffer is full, so 5000 bytes go out as 4096 and
  // then, after the loop, 904. Line ends pass through here too and are masked like the text.
  auto put = [&](uint8_t c) -> int32_t {
    buffer[used++] = static_cast<uint8_t>(c ^ mask);
    if (used < static_cast<int32_t>(sizeof buffer)) return 0;
    used = 0;
    return ChunkWrite(handle, buffer, static_cast<int32_t>(sizeof buffer));
  };
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
    TextLine* line = LineOf(n);
    for (int32_t i = 0; i < line->length; ++i)
      if (int32_t err = put(line->start[i])) return err;
    if (line_ends)
      if (int32_t err = put(kTextLineEnd)) return err;
  }
  if (used > 0)
    if (int32_t err = ChunkWrite(handle, buffer, used)) return err;
  return ChunkClose(handle);
}

int32_t WriteParagraphs(TextStory* s, Object* frame, SList* paras, void* handle) {
  const int32_t left = LeftOffset(s, frame), right = RightOffset(s, frame);
  Paragraph* previous = nullptr;
  SList no_tabs;
  SListNew(&no_tabs);
  // Starts from an empty list, as the reader does, so leading paragraphs without tab stops need no
  // QTAB.
  SList* last_tabs = &no_tabs;
  for (SListNode* n = paras->head ? SListFirst(paras) : nullptr; n; n = SListNext(n)) {
    Paragraph* p = ParaOf(n);
    // A paragraph with the same record as the one before gets no QPAR; ReadText then copies the
    // previous paragraph's format.
    if (!previous || !SameRecord(previous, p)) {
      uint8_t record[kParaRecordBytes];
      EncodePara(p, FirstRun(p), left, right, record);
      if (int32_t err = ChunkPut(handle, kChunkQPAR, record, kParaRecordBytes)) return err;
    }
    // A paragraph without stops after one with stops writes an empty QTAB. It is needed, because
    // the reader keeps using its last tab list until another chunk replaces it.
    if (!SameTabs(last_tabs, &p->tabs)) {
      if (int32_t err = ChunkOpen(handle, kChunkQTAB, kUnknownSize)) return err;
      for (SListNode* t = p->tabs.head ? SListFirst(&p->tabs) : nullptr; t; t = SListNext(t)) {
        uint8_t rec[6] = {};
        kro::PutBe32(rec, static_cast<uint32_t>(Plus(TabOf(t)->position, left)));
        rec[4] = static_cast<uint8_t>(TabOf(t)->kind);
        if (int32_t err = ChunkWrite(handle, rec, 6)) return err;
      }
      if (int32_t err = ChunkClose(handle)) return err;
      last_tabs = &p->tabs;
    }
    if (int32_t err = WriteText(s, p, handle)) return err;
    // The first run's format already travels in QPAR, so the chunks below begin with the second. A
    // paragraph with one run writes neither of them.
    SListNode* second = SListNext(SListFirst(&p->runs));
    if (second) {
      if (int32_t err = ChunkOpen(handle, kChunkQFSC, kUnknownSize)) return err;
      for (SListNode* r = second; r; r = SListNext(r)) {
        const TextRun* run = RunOf(r);
        // Ten bytes are filled and the last two stay 0; the reader counts in steps of 12.
        uint8_t rec[12] = {};
        kro::PutBe32(rec, run->start);
        rec[4] = run->font;
        rec[5] = run->style1;
        rec[6] = run->style2;
        rec[7] = run->text_colour;
        rec[8] = run->back_colour;
        rec[9] = run->format1;
        if (int32_t err = ChunkWrite(handle, rec, 12)) return err;
      }
      if (int32_t err = ChunkClose(handle)) return err;
      // Holds one record for each QFSC record in the same order. The reader pairs them by position
      // alone, so QFSC must come first and both loops must cover the same runs.
      if (int32_t err = ChunkOpen(handle, kChunkQSPC, kUnknownSize)) return err;
      for (SListNode* r = second; r; r = SListNext(r)) {
        const TextRun* run = RunOf(r);
        uint8_t rec[6] = {};
        kro::PutBe16(rec, run->marker_number);
        rec[2] = run->marker_kind;
        rec[3] = run->format2;
        if (int32_t err = ChunkWrite(handle, rec, 6)) return err;
      }
      if (int32_t err = ChunkClose(handle)) return err;
    }
    // Written after the text because the reader sets the break on its current paragraph. Values of
    // break_after other than 1 and 3 are not stored.
    if (p->break_after == 1)
      if (int32_t err = ChunkPut(handle, kChunkQPAG, nullptr, 0)) return err;
    if (p->break_after == 3)
      if (int32_t err = ChunkPut(handle, kChunkQCBK, nullptr, 0)) return err;
    previous = p;
  }
  return 0;
}

// --- reading ---

GFont* FontOf(TextStory* s, uint8_t number) { return StoryFontOf(s, number); }

// The document number of a file font number; the default font when unknown.
uint8_t MapFont(TextStory* s, const TextChunkReader* r, uint8_t file_number) {
  // Without a font map the file's number is taken as the document's own. Number 0 stands for no
  // font and leads to the default.
  const uint8_t number = r->font_map ? r->font_map[file_number] : file_number;
  if (number != 0 && FontOf(s, number)) return number;
  return s->document->host.default_font;
}

void UseFont(TextStory* s, uint8_t number) {
  if (GFont* f = FontOf(s, number)) ++f->use_count;
}

void DropFont(TextStory* s, uint8_t number) {
  GFont* f = FontOf(s, number);
  if (f && s->document->host.font_release) s->document->host.font_release(f, &s->document->host);
}

// Colour bytes as the file's palette generation gives them.
void MapColours(TextStory* s, Object* frame, const TextChunkReader* r, uint8_t text, uint8_t back,
                uint8_t* text_out, uint8_t* back_out) {
  // The frame's own document supplies the colours when there is a frame, otherwise the story's
  // document does.
  auto* world = frame ? static_cast<DocWorld*>(frame->document) : s->document->world;
  // With QKCO seen and the mark set, the bytes are already colour numbers and pass unchanged.
  // Without the mark the text gets the index found for value 0 and the background 0. Without QKCO
  // the nearest colours are searched.
  if (r->qkco_seen) {
    if (r->palette_mark) {
      *text_out = text;
      *back_out = back;
    } else {
      *text_out = static_cast<uint8_t>(TextColourIndex(world, 0, 0));
      *back_out = 0;
    }
    return;
  }
  // The distance is the largest difference in any channel: (250, 10, 0) against (255, 0, 0) gives
  // 10. On a tie the lower index wins. For the background 2 becomes 0, and other values become the
  // nearest index plus one.
  auto nearest = [&](uint8_t index) {
    const uint8_t* rgb = r->colours ? r->colours[index] : nullptr;
    const int32_t red = rgb ? rgb[0] : 0, green = rgb ? rgb[1] : 0, blue = rgb ? rgb[2] : 0;
    int32_t best = 0, best_distance = 1 << 30;
    for (int32_t i = 0; i < 24; ++i) {
      const uint32_t v = static_cast<uint32_t>(TextColourValue(world, 0, i));
      const int32_t d = std::max({std::abs(static_cast<int32_t>(v & 255) - red),
                                  std::abs(static_cast<int32_t>((v >> 8) & 255) - green),
                                  std::abs(static_cast<int32_t>((v >> 16) & 255) - blue)});
      if (d < best_distance) {
        best_distance = d;
        best = i;
      }
    }
    return static_cast<uint8_t>(best);
  };
  *text_out = nearest(text);
  *back_out = back == 2 ? 0 : static_cast<uint8_t>(nearest(back) + 1);
}

// Reads the whole chunk, at most cap bytes (the rest is skipped by the
// caller's next header). Answers the count, or a negative status.
int32_t ReadAll(TextChunkReader* r, uint8_t* buffer, int32_t cap) {
  // A negative size from a damaged header counts as 0, and the cap keeps a longer chunk from
  // overrunning the buffer.
  const int32_t n = std::min(std::max(r->size, 0), cap);
  if (n > 0)
    if (int32_t err = r->read(r->source, buffer, n)) return err;
  return n;
}

// Ensures room for n bytes in the block being filled; false when the story
// cannot hold more.
bool Room(TextStory* s, TextLoadState* st, int32_t n) {
  int32_t b = st->block;
  // A line is kept whole in one block, so if n bytes no longer fit, the rest of this block stays
  // unused and the next one is taken.
  if (s->block_end[b] - s->block_start[b] + n <= BlockCapacity(b)) return true;
  ++b;
  if (b >= TextBlockLimit()) return false;
  const int32_t count = KROArrayCount(s->block_start);
  if (b >= count) {
    const int32_t wanted = std::min(count + kBlockTableStep, TextBlockLimit());
    if (_ArrayResize(reinterpret_cast<void**>(&s->block_start), wanted) != 0) return false;
    // Both tables must keep the same count. If the second cannot grow, the first is brought back
    // to its old size.
    if (_ArrayResize(reinterpret_cast<void**>(&s->block_end), wanted) != 0) {
      _ArrayResize(reinterpret_cast<void**>(&s->block_start), count);
      return false;
    }
    // New entries start as null, the sign by which the code below knows that a block has yet to be
    // allocated.
    for (int32_t i = count; i < wanted; ++i) s->block_start[i] = s->block_end[i] = nullptr;
    s->block_capacity = static_cast<uint16_t>(wanted);
  }
  if (!s->block_start[b]) {
    s->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
    if (!s->block_start[b]) return false;
    s->block_end[b] = s->block_start[b];
  }
  // The state moves to the new block only after everything has succeeded; a failure leaves it on
  // the old one.
  st->block = b;
  return true;
}

// Appends one line of the current paragraph.
bool AppendLine(TextStory* s, TextLoadState* st, const uint8_t* text, int32_t n) {
  Paragraph* p = st->para;
  if (!Room(s, st, n)) return false;
  TextLine* line;
  // A paragraph comes with one line already in its list. The first text fills that line, and later
  // ones get new lines that take over its height and baseline.
  if (st->lines == 0) {
    line = FirstLine(p);
  } else {
    line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!line) return false;
    line->height = FirstLine(p)->height;
    line->baseline = FirstLine(p)->baseline;
    SListAddBefore(line, &p->lines.tail);
  }
  // The line points into the block rather than owning its text, so lines lie one behind another
  // there. An empty line still gets a valid start.
  line->start = s->block_end[st->block];
  // The length field has 16 bits, so n must not exceed 32767.
  line->length = static_cast<int16_t>(n);
  if (n > 0) std::memcpy(line->start, text, static_cast<size_t>(n));
  s->block_end[st->block] += n;
  ++st->lines;
  st->chars += static_cast<uint32_t>(n);
  return true;
}

// A new current paragraph after the current one (the story's own first
// paragraph while it is unused). Its format comes from template when given.
Paragraph* NextParagraph(TextStory* s, Object* frame, TextLoadState* st, const Paragraph* format) {
  // The paragraph kept by TextLoadBegin is already linked into the story, so the first call only
  // marks it as used.
  if (st->fresh) {
    st->fresh = 0;
  } else {
    Paragraph* p = ParaNew(s, frame, 0);
    if (!p) return nullptr;
    if (format) {
      // The new paragraph is not in the story's list yet, so on failure it can be freed without
      // unlinking.
      if (ParaCopyFormat(format, p, 0) != 0) {
        ParaFree(p, nullptr);
        return nullptr;
      }
      // The run's format is copied but its own list node is kept, or the paragraph's run list
      // would break. Start and marker are set to 0, so a marker is not repeated in the next
      // paragraph.
      TextRun* to = FirstRun(p);
      const TextRun* from = FirstRun(format);
      *to = TextRun{to->node,
                    0,
                    from->font,
                    from->style1,
                    from->style2,
                    from->text_colour,
                    from->back_colour,
                    from->format1,
                    from->format2,
                    0,
                    0};
    } else {
      FirstRun(p)->font = 0;  // no use taken yet
    }
    SListAddBefore(p, &s->paras.tail);
    st->para = p;
  }
  Paragraph* p = st->para;
  // Keeps the font use counts even. Without a format the run's old use is given back, and the
  // caller sets a font and counts it; with a format the copied font gets one more use.
  if (format == nullptr) {
    TextRun* run = FirstRun(p);
    if (run->font) DropFont(s, run->font);
    run->font = 0;
  } else {
    UseFont(s, FirstRun(p)->font);
  }
  p->break_after = 0;
  TextRecordsChanged();
  st->run = FirstRun(p);
  st->lines = 0;
  st->chars = 0;
  return p;
}

void ReadPara(TextStory* s, Object* frame, TextChunkReader* r) {
  TextLoadState* st = r->state;
  uint8_t rec[kParaRecordBytes];
  std::memset(rec, 0, sizeof rec);
  rec[32] = 32;
  const int32_t n = ReadAll(r, rec, kParaRecordBytes);
  if (n < 0) {
    r->status = n;
    return;
  }
  if (n < kParaRecordBytes) {
    // An older, shorter record: the fields after byte 28 keep their defaults.
    if (n <= 27) rec[27] = 0;
    // A 30-byte record has its bytes from 30 on set to 0 and then byte 32 set to 32. A 33-byte
    // record keeps its own byte 32.
    for (int32_t i = std::max(n, 29); i < kParaRecordBytes; ++i) rec[i] = 0;
    if (n <= 32) rec[32] = 32;
  }
  Paragraph* p = NextParagraph(s, frame, st, nullptr);
  if (!p) {
    r->status = kStatusNoMemory;
    return;
  }
  const int32_t left = LeftOffset(s, frame), right = RightOffset(s, frame);
  // Undoes the offset EncodePara added, then limits the result, so that a wrapped or damaged value
  // cannot reach the layout at full size.
  p->first_indent = TextClampLength(Minus(static_cast<int32_t>(kro::GetBe32(rec)), left));
  p->left_indent = TextClampLength(Minus(static_cast<int32_t>(kro::GetBe32(rec + 4)), left));
  p->right_indent = TextClampLength(Minus(static_cast<int32_t>(kro::GetBe32(rec + 8)), right));
  p->tab_interval = TextClampLength(static_cast<int32_t>(kro::GetBe32(rec + 12)));
  p->spacing = rec[16];
  p->spacing_mode = rec[17];
  p->justification = rec[18];
  p->space_before = rec[19];
  p->space_after = rec[20];
  p->no_hyphenation = rec[27];
  p->keep_together = rec[28];
  p->format1 = rec[32];
  p->format2 = rec[33];
  p->style = rec[35];
  TextRun* run = FirstRun(p);
  run->start = 0;
  run->font = MapFont(s, r, rec[21]);
  UseFont(s, run->font);
  run->style1 = rec[22];
  run->style2 = rec[23];
  MapColours(s, frame, r, rec[24], rec[25], &run->text_colour, &run->back_colour);
  run->format1 = rec[26];
  run->marker_kind = rec[29];
  run->marker_number = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(rec + 30)));
  run->format2 = rec[34];
  // Tells ReadText that this paragraph is waiting for its text. Without the flag ReadText would
  // start another one.
  st->after_qpar = 1;
}

void ReadTabs(TextStory* s, Object* frame, TextChunkReader* r) {
  TextLoadState* st = r->state;
  // The master offset is taken off for version 3 and later, or when neither QKCO nor QPF0 has been
  // seen; in the remaining files the positions are used as stored.
  const int32_t left = (r->version >= 3 || (!r->qkco_seen && !st->qpf0_seen)) ? LeftOffset(s, frame) : 0;
  // The state's list is overwritten in place: existing stops are refilled, missing ones appended
  // and surplus ones freed at the end.
  SListNode* slot = st->tabs.head ? SListFirst(&st->tabs) : nullptr;
  int32_t left_bytes = std::max(r->size, 0);
  int32_t taken = 0;
  while (left_bytes >= 6) {
    uint8_t rec[6];
    if (int32_t err = r->read(r->source, rec, 6)) {
      r->status = err;
      return;
    }
    left_bytes -= 6;
    // Stops beyond the limit are still read, so the source moves on, but they are not kept.
    if (taken >= kTabStopMax) continue;
    ++taken;
    TabStop* stop;
    if (slot) {
      stop = TabOf(slot);
      slot = SListNext(slot);
    } else {
      stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      if (!stop) {
        r->status = kStatusNoMemory;
        return;
      }
      SListAddBefore(stop, &st->tabs.tail);
    }
    stop->position = TextClampLength(Minus(static_cast<int32_t>(kro::GetBe32(rec)), left));
    stop->kind = rec[4];
  }
  // The new list is shorter than the old one. An empty chunk frees all stops, which is how a
  // paragraph without tabs ends the previous list.
  while (slot) {
    SListNode* next = SListNext(slot);
    SListRemove(slot);
    MemRelease(slot);
    slot = next;
  }
}

// Characters a story may hold; others become spaces.
uint8_t Clean(uint8_t c) {
  // Of the control characters 1 to 6 and the tab stay. So 7 and 146 become spaces, while 127 and
  // 160 pass.
  if ((c < 32 && !((c >= 1 && c <= 6) || c == 9)) || (c >= 128 && c <= 159)) return ' ';
  return c;
}

void ReadText(TextStory* s, Object* frame, TextChunkReader* r) {
  TextLoadState* st = r->state;
  // No QPAR came before this text, so the paragraph repeats the format of the one before. For the
  // first paragraph of a load there is none to repeat.
  if (!st->after_qpar) {
    const Paragraph* format = st->para;
    Paragraph* p = NextParagraph(s, frame, st, st->fresh ? nullptr : format);
    if (!p) {
      r->status = kStatusNoMemory;
      return;
    }
    // The kept first paragraph gave up its font in NextParagraph, so without a QPAR it falls back
    // to the default here.
    if (FirstRun(p)->font == 0) {
      FirstRun(p)->font = s->document->host.default_font;
      UseFont(s, FirstRun(p)->font);
    }
  }
  st->after_qpar = 0;
  // The last QTAB holds for all paragraphs up to the next one. Each gets its own copy, because the
  // state's list will be overwritten and finally freed.
  if (TabListCopy(&st->tabs, &st->para->tabs) != 0) {
    r->status = kStatusNoMemory;
    return;
  }
  const bool scrambled = Scrambled(s);
  uint8_t piece[kTextReadPiece];
  uint8_t line[kTextReadLineMax];
  int32_t used = 0;
  bool cut = false;  // the line before was cut at its longest
  int32_t left = std::max(r->size, 0);
  while (left > 0) {
    const int32_t n = std::min(left, kTextReadPiece);
    if (int32_t err = r->read(r->source, piece, n)) {
      r->status = err;
      return;
    }
    left -= n;
    for (int32_t i = 0; i < n; ++i) {
      // The mask comes off before the test for a line end, since the writer masks line ends as
      // well.
      uint8_t c = scrambled ? static_cast<uint8_t>(piece[i] ^ kTextScrambleMask) : piece[i];
      if (c == kTextLineEnd) {
        // A line of exactly the longest length has already been appended when its line end
        // arrives. That line end must not add an empty line: one stored line stays one line.
        if (!(cut && used == 0) && !AppendLine(s, st, line, used)) {
          r->status = kStatusNoMemory;
          return;
        }
        used = 0;
        cut = false;
        continue;
      }
      cut = false;
      line[used++] = Clean(c);
      if (used == kTextReadLineMax) {
        if (!AppendLine(s, st, line, used)) {
          r->status = kStatusNoMemory;
          return;
        }
        used = 0;
        cut = true;
      }
    }
  }
  // Appends text that has no line end after it. An empty chunk also gets here with no lines so
  // far, and still gives the paragraph's line a start in the block.
  if ((used > 0 || st->lines == 0) && !AppendLine(s, st, line, used)) r->status = kStatusNoMemory;
}

void ReadFormats(TextStory* s, Object* frame, TextChunkReader* r) {
  TextLoadState* st = r->state;
  int32_t left_bytes = std::max(r->size, 0);
  while (left_bytes >= 12) {
    uint8_t rec[12];
    if (int32_t err = r->read(r->source, rec, 12)) {
      r->status = err;
      return;
    }
    left_bytes -= 12;
    TextRun* run = TextRunNew();
    if (!run) {
      r->status = kStatusNoMemory;
      return;
    }
    // The start is taken as it stands, since the order of starts is checked for the whole
    // paragraph by TidyRuns when the load ends.
    run->start = static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(rec)));
    run->font = MapFont(s, r, rec[4]);
    UseFont(s, run->font);
    run->style1 = rec[5];
    run->style2 = rec[6];
    MapColours(s, frame, r, rec[7], rec[8], &run->text_colour, &run->back_colour);
    run->format1 = rec[9];
    // Appended behind the first run, which belongs to QPAR, in file order. ReadSpecials relies on
    // that order.
    SListAddBefore(run, &st->para->runs.tail);
    st->run = run;
  }
}

void ReadSpecials(TextChunkReader* r) {
  TextLoadState* st = r->state;
  // Begins with the second run, like the writer, so record 1 belongs to run 2. The runs must
  // already have been read from QFSC.
  SListNode* run = SListNext(SListFirst(&st->para->runs));
  int32_t left_bytes = std::max(r->size, 0);
  while (left_bytes >= 6) {
    uint8_t rec[6];
    if (int32_t err = r->read(r->source, rec, 6)) {
      r->status = err;
      return;
    }
    left_bytes -= 6;
    if (!run) continue;  // records beyond the runs are ignored
    RunOf(run)->marker_number = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(rec)));
    RunOf(run)->marker_kind = rec[2];
    RunOf(run)->format2 = rec[3];
    run = SListNext(run);
  }
}

void ReadMarker(TextStory* s, TextChunkReader* r) {
  if (!g_marker_reader) return;
  const int32_t n = std::max(r->size, 0);
  if (n > (1 << 16)) return;  // no marker record is that long
  // One zero byte follows the data, so text at its end is terminated and even an empty chunk gives
  // a valid pointer.
  auto* data = static_cast<uint8_t*>(MemCalloc(1, static_cast<size_t>(n) + 1));
  if (!data) {
    r->status = kStatusNoMemory;
    return;
  }
  if (n > 0)
    if (int32_t err = r->read(r->source, data, n)) {
      MemRelease(data);
      r->status = err;
      return;
    }
  // The buffer is released right after this call, so the marker reader must copy whatever it wants
  // to keep.
  if (int32_t err = g_marker_reader(r->chunk_id, data, n, s->document)) r->status = err;
  MemRelease(data);
}

// Whether run lists are sane after reading: runs ascend, the first at 0.
void TidyRuns(Paragraph* p, TextStory* s) {
  FirstRun(p)->start = 0;
  uint32_t length = 0;
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
    length += static_cast<uint32_t>(LineOf(n)->length);
  SListNode* n = SListNext(SListFirst(&p->runs));
  uint32_t last = 0;
  while (n) {
    SListNode* next = SListNext(n);
    TextRun* run = RunOf(n);
    // With 10 characters and later starts 4, 4, 12, 7, the second 4 repeats and 12 lies past the
    // end, so both are dropped; 4 and 7 stay. A second run at 0 goes too, as the first run holds
    // that place.
    if (run->start <= last || run->start > length) {
      SListRemove(n);
      RunDelete(run, s);
    } else {
      last = run->start;
    }
    n = next;
  }
}

int32_t ReadFromHandle(void* source, void* buffer, int32_t n) {
  // Turns any nonzero host answer into the one status -9, since callers test for nonzero.
  return TextHostCall(source, kHostOpChunkFile, reinterpret_cast<intptr_t>(buffer), kChunkRead, n) ? -9 : 0;
}

}  // namespace

void TextSetMarkerChunkReader(TextMarkerChunkReader reader) { g_marker_reader = reader; }

int32_t TextClampLength(int32_t value) { return std::clamp(value, -kTextReadLengthMax, kTextReadLengthMax); }

int32_t TextSave(TextStory* story, Object* frame, void* handle, int32_t source, int32_t wrap) {
  if (!story || !story->document) return 1;
  // With wrap the chunks get a QMTF form of their own, which TextLoad expects. Without it the
  // caller must already have a form open, as in the deferred pass.
  if (wrap) {
    int32_t type = kChunkQMTF, size = kUnknownSize;
    if (int32_t err =
            Host(handle, kSubFormOpen, reinterpret_cast<intptr_t>(&type), reinterpret_cast<intptr_t>(&size)))
      return err;
  }
  // Source 0 saves the story itself, any other value the paragraphs of the document's undo scrap.
  SList* paras = source == 0 ? &story->paras : &story->document->undo_scrap.paras;
  int32_t err = WriteParagraphs(story, frame, paras, handle);
  if (wrap) {
    // The form is closed after a failed write as well, and the earlier error is the one reported.
    const int32_t closed = Host(handle, kSubFormClose, 0, 0);
    if (!err) err = closed;
  }
  return err;
}

int32_t TextSaveEntry(TextStory* story, Object* frame, void* handle, int32_t source, int32_t wrap) {
  return TextSave(story, frame, handle, source, wrap);
}

int32_t TextLoadBegin(TextStory* story, Object* frame, TextLoadState* state) {
  *state = TextLoadState{};
  // Set up before the story is checked, because TextLoad calls TextLoadEnd even after a refusal,
  // and that frees this list.
  SListNew(&state->tabs);
  if (!story || !story->document) return 1;
  TextStory* s = story;
  // Keep the first paragraph; drop the rest and every block but the first.
  Paragraph* first = FirstPara(s);
  for (SListNode* n = SListNext(first); n;) {
    // The successor is fetched before the node is freed; afterwards its links could not be read.
    SListNode* next = SListNext(n);
    SListRemove(n);
    ParaFree(ParaOf(n), s);
    n = next;
  }
  while (SListNode* extra = SListNext(SListFirst(&first->lines))) {
    SListRemove(extra);
    MemRelease(extra);
  }
  while (SListNode* extra = SListNext(SListFirst(&first->runs))) {
    SListRemove(extra);
    RunDelete(RunOf(extra), s);
  }
  const int32_t count = KROArrayCount(s->block_start);
  // The tables keep their size and only the blocks behind them go. The null entries make Room
  // allocate a block when the text reaches it again.
  for (int32_t i = 1; i < count; ++i) {
    MemReleaseIfSet(s->block_start[i]);
    s->block_start[i] = s->block_end[i] = nullptr;
  }
  s->block_end[0] = s->block_start[0];
  TextLine* line = FirstLine(first);
  line->start = s->block_start[0];
  line->length = 0;
  FirstRun(first)->marker_kind = 0;
  // Caret and selection may have pointed into lines that were just freed, so all of them move to
  // the one line that remains.
  s->caret = TextCaret{first, line, line->start, 0, 0, 0};
  s->caret_block = 0;
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{first, line, 0};
  s->sel_start_pointer = s->sel_end_pointer = line->start;
  state->para = first;
  state->run = FirstRun(first);
  state->fresh = 1;
  (void)frame;
  return 0;
}

void TextLoadEnd(TextStory* story, Object* frame, TextLoadState* state) {
  (void)frame;
  SListFreeAll(&state->tabs);
  if (!story || !story->document) return;
  for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
    Paragraph* p = ParaOf(n);
    // Runs are repaired before markers are counted, so a run dropped here adds no marker
    // reference.
    TidyRuns(p, story);
    for (SListNode* r = SListFirst(&p->runs); r; r = SListNext(r))
      if (RunOf(r)->marker_kind != kMarkerNone) TextMarkerRefAdd(RunOf(r), story->document);
  }
  TextLine* line = FirstLine(FirstPara(story));
  story->caret = TextCaret{FirstPara(story), line, line->start, 0, 0, 0};
  story->caret_block = 0;
  story->sel_start = story->sel_end = story->sel_anchor = TextPosition{FirstPara(story), line, 0};
  story->sel_start_pointer = story->sel_end_pointer = line->start;
}

// Passes one chunk to its reader and answers the status, 0 for success. An unknown id is passed
// over with status 0. The state must come from a successful TextLoadBegin, as the readers use its
// current paragraph without a test.
int32_t TextReadChunk(TextStory* story, Object* frame, TextChunkReader* reader) {
  reader->status = 0;
  if (!story || !story->document || !reader->state) return 0;
  TextLoadState* st = reader->state;
  const int32_t id = reader->chunk_id;
  if (id == kChunkQPAR) {
    ReadPara(story, frame, reader);
  } else if (id == kChunkQTAB) {
    ReadTabs(story, frame, reader);
  } else if (id == kChunkQTXT) {
    ReadText(story, frame, reader);
  } else if (id == kChunkQFSC) {
    ReadFormats(story, frame, reader);
  } else if (id == kChunkQSPC) {
    ReadSpecials(reader);
  } else if (id == kChunkQPAG) {
    st->para->break_after = 1;
    TextRecordsChanged();
  } else if (id == kChunkQCBK) {
    st->para->break_after = 3;
    TextRecordsChanged();
  } else if (id == kChunkQBOK || id == kChunkQIND || id == kChunkQTOC) {
    ReadMarker(story, reader);
  }
  return reader->status;
}

int32_t TextLoad(TextStory* story, Object* frame, void* handle) {
  int32_t group = 0, more = 1;
  Host(handle, kSubGetNext, reinterpret_cast<intptr_t>(&group), reinterpret_cast<intptr_t>(&more));
  // Without a first form the story is left as it was and 1 is answered.
  if (!more || !group) return 1;
  int32_t type = 0, size = 0;
  if (int32_t err =
          Host(handle, kSubFormOpen, reinterpret_cast<intptr_t>(&type), reinterpret_cast<intptr_t>(&size)))
    return err;
  // Another kind of form is closed unread, again before the story has been emptied.
  if (type != kChunkQMTF) {
    Host(handle, kSubFormClose, 0, 0);
    return 1;
  }
  TextLoadState state;
  int32_t err = TextLoadBegin(story, frame, &state);
  while (!err) {
    Host(handle, kSubGetNext, reinterpret_cast<intptr_t>(&group), reinterpret_cast<intptr_t>(&more));
    if (!more) break;
    int32_t id = 0, left = 0;
    Host(handle, kSubChunkOpen, reinterpret_cast<intptr_t>(&id), reinterpret_cast<intptr_t>(&left));
    TextChunkReader reader{};
    reader.chunk_id = id;
    reader.size = left;
    reader.read = &ReadFromHandle;
    reader.source = handle;
    // These settings match what TextSave writes: colour bytes pass unchanged, and version 7 makes
    // ReadTabs take off the master offset. The font map stays null, so font numbers are used
    // directly.
    reader.qkco_seen = 1;
    reader.palette_mark = 1;
    reader.version = 7;
    reader.state = &state;
    err = TextReadChunk(story, frame, &reader) ? 1 : 0;
  }
  // Runs after an error too, so the tab list is freed and whatever was read is left with ordered
  // runs and a valid caret.
  TextLoadEnd(story, frame, &state);
  const int32_t closed = Host(handle, kSubFormClose, 0, 0);
  return err ? err : closed;
}

namespace {

// The deferred story form being read (forms are read one at a time).
struct DeferredLoad {
  Object* frame = nullptr;
  TextLoadState state{};
};
DeferredLoad g_deferred;

TextStory* FreeFrameStory(Object* frame) {
  // The attribute count is tested before the slot is read, because a frame with fewer slots has no
  // story slot to look at.
  if (!frame || (frame->flags & kObjectMasterCopy) || frame->def->attribcount <= kSlotStory) return nullptr;
  auto* story = static_cast<TextStory*>(frame->slots[kSlotStory]);
  return story && story->document ? story : nullptr;
}

}  // namespace

int32_t TextFrameSaveStory(Object* frame, KROSaver* saver, intptr_t pass) {
  TextStory* story = FreeFrameStory(frame);
  auto* link = static_cast<TextFrameLink*>(frame->data);
  if (!story || (link && link->prev)) return 0;  // the chain's first frame keeps the story
  // Saving takes two passes. This one only leaves a request naming the form and the frame; the
  // deferred pass then writes the chunks, without a form of their own.
  if (pass == kro::kSaveDataPass) {
    auto* request = static_cast<KRODeferRequest*>(MemCalloc(1, sizeof(KRODeferRequest)));
    if (!request) return kErrOutOfMemory;
    request->form = static_cast<uint32_t>(kChunkQMTF);
    request->object = frame;
    saver->pending = request;
    return 0;
  }
  if (pass == kro::kSaveDeferred) return TextSave(story, frame, saver->file, 0, 0);
  return 0;
}

int32_t TextFrameLoadStory(Object* frame, KROLoader* loader, intptr_t sub) {
  // The saver writes the frame's deferred form as its object data form.
  TextStory* story = FreeFrameStory(frame);
  if (!story) return 0;
  if (sub == kro::kLoadFormBegins) {
    // A form still open when another begins is finished first, because the single shared state is
    // about to be reset.
    if (g_deferred.frame) TextLoadEnd(FreeFrameStory(g_deferred.frame), g_deferred.frame, &g_deferred.state);
    g_deferred.frame = TextLoadBegin(story, frame, &g_deferred.state) == 0 ? frame : nullptr;
    return 0;
  }
  // Chunks and end signals for a frame whose form was not begun are ignored.
  if (g_deferred.frame != frame) return 0;
  if (sub == kro::kLoadFormEnds) {
    TextLoadEnd(story, frame, &g_deferred.state);
    g_deferred.frame = nullptr;
    return 0;
  }
  if (sub != kro::kLoadFormChunk) return 0;
  int32_t id = 0, left = 0;
  Host(loader->file, kSubChunkOpen, reinterpret_cast<intptr_t>(&id), reinterpret_cast<intptr_t>(&left));
  TextChunkReader reader{};
  reader.chunk_id = id;
  reader.size = left;
  reader.read = &ReadFromHandle;
  reader.source = loader->file;
  reader.qkco_seen = 1;
  reader.palette_mark = 1;
  reader.version = 7;
  reader.state = &g_deferred.state;
  // Whatever the status was, the loader is told of lack of memory.
  return TextReadChunk(story, frame, &reader) ? kErrOutOfMemory : 0;
}

void TextCountStatistics(TextStatistics* statistics, TextStory* story) {
  TextStatistics& st = *statistics;
  // This field is input as well as output: it chooses between selection and whole story, so it is
  // carried over the clearing.
  const uint8_t selection = st.selection;
  st = TextStatistics{};
  st.selection = selection;
  if (!story || !story->document) return;
  const TextPosition from = story->sel_start, to = story->sel_end;
  if (selection) {
    if (!from.para || !to.para || (from.line == to.line && from.offset == to.offset)) return;
  } else {
    st.pages = story->document->page_count;
  }
  auto separator = [](uint8_t c) { return c == ' ' || c == kCharTab || c == kCharNoBreakSpace; };
  bool inside = !selection;
  for (SListNode* pn = SListFirst(&story->paras); pn; pn = SListNext(pn)) {
    Paragraph* p = ParaOf(pn);
    // Reset for each paragraph but kept from line to line, so a word broken over two lines counts
    // once.
    bool in_word = false, counted = false;
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
      TextLine* line = LineOf(ln);
      int32_t begin = 0, end = std::max<int32_t>(line->length, 0);
      if (selection) {
        if (line == from.line) {
          inside = true;
          begin = from.offset;
        }
        // Lines before the selection's first line are passed over; with no selection, inside is
        // true from the start.
        if (!inside) continue;
        if (line == to.line) end = std::min<int32_t>(to.offset, end);
      }
      if (!counted) {
        ++st.paragraphs;
        counted = true;
      }
      ++st.lines;
      st.characters += std::max(end - begin, 0);
      for (int32_t i = begin; i < end; ++i) {
        const bool sep = separator(line->start[i]);
        // A word counts when the separator after it is met. In "one two" the space counts "one",
        // and the paragraph's end counts "two".
        if (sep && in_word) ++st.words;
        in_word = !sep;
      }
      const bool paragraph_end = SListNext(ln) == nullptr;
      if (selection && line == to.line) {
        // The last selected word counts without a separator only if the selection reaches the
        // paragraph's end. Selecting just "one" in "one two" gives 0 words, "one" with its space
        // gives 1.
        if (in_word && paragraph_end && end == line->length) ++st.words;
        return;
      }
      if (paragraph_end && in_word) ++st.words;
    }
  }
}

void DocScrapRelease(DocRecord* record) {
  // The flag says whether the scrap holds anything; clearing it afterwards makes a second call do
  // nothing.
  if (!record || !record->undo_flag) return;
  TextScrapFree(&record->undo_scrap, nullptr);
  record->undo_flag = 0;
}

namespace {

// The gap passes over ranks: a swap whenever the later rank is not above the
// earlier one, equal ranks included, as the passes over the elements do.
void ShellSortRanks(std::vector<uint32_t>& ranks, std::vector<int32_t>& order) {
  const int32_t count = static_cast<int32_t>(ranks.size());
  for (int32_t gap = count / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < count; ++i)
      for (int32_t j = i - gap; j >= 0; j -= gap)
        if (ranks[static_cast<size_t>(j + gap)] <= ranks[static_cast<size_t>(j)]) {
          std::swap(ranks[static_cast<size_t>(j)], ranks[static_cast<size_t>(j + gap)]);
          std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(j + gap)]);
        }
}

}  // namespace

// The elements are ranked once with compare (a merge sort, n log n calls);
// distinct ranks place each element at its rank, and equal ones go through
// the gap passes on the ranks alone, so equal elements end in the order the
// passes give them.
void ShellSort(void* base, int32_t count, size_t size, int32_t (*compare)(const void*, const void*)) {
  if (count < 2) return;
  auto* bytes = static_cast<uint8_t*>(base);
  auto at = [&](int32_t i) { return bytes + static_cast<size_t>(i) * size; };
  const auto n = static_cast<size_t>(count);
  std::vector<int32_t> sorted(n);
  for (int32_t i = 0; i < count; ++i) sorted[static_cast<size_t>(i)] = i;
  // Sorts indices rather than elements, so nothing moves until the final order is known.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](int32_t a, int32_t b) { return compare(at(a), at(b)) < 0; });
  std::vector<uint32_t> ranks(n);
  uint32_t rank = 0;
  // Neighbours that compare equal share a rank. For 30, 10, 10 the ranks are 1, 0, 0, and the
  // first sorted element keeps the 0 the vector started with.
  for (size_t k = 1; k < n; ++k) {
    if (compare(at(sorted[k - 1]), at(sorted[k])) < 0) ++rank;
    ranks[static_cast<size_t>(sorted[k])] = rank;
  }
  std::vector<int32_t> order(n);
  // The highest rank reaches n - 1 only when no two elements are equal, and then the sorted
  // indices are already the answer. For 30, 10, 10 the passes run instead and give the order 2, 1,
  // 0.
  if (rank + 1 == n) {
    order = std::move(sorted);
  } else {
    for (int32_t i = 0; i < count; ++i) order[static_cast<size_t>(i)] = i;
    ShellSortRanks(ranks, order);
  }
  // Elements are taken from a copy, since writing in place would overwrite some that are still to
  // be read. They are moved byte by byte, so they must allow that.
  std::vector<uint8_t> copy(bytes, bytes + n * size);
  for (size_t k = 0; k < n; ++k)
    std::memcpy(bytes + k * size, copy.data() + static_cast<size_t>(order[k]) * size, size);
}
