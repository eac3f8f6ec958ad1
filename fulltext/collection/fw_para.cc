// The paragraph occurrence format and field-paragraph maps.
//
// A list is, per document: its number (16-bit little-endian, absolute), its
// occurrences as three bytes each (paragraph byte, sentence, word), escape
// bytes 254 that raise the paragraph base by 254, and 255; after the last
// document 0xFFFF. A 255 that would fall at offset 0xFFFE modulo 65536 is
// preceded by an extra 254.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/engine.h"

namespace {

// Encodes, walks, merges and rewrites paragraph-format occurrence lists, and looks up which field
// a position belongs to. ParaOut writes the bytes; ParaRewind, NextDoc and ReadOcc decode them,
// and the cursor carries the document, paragraph base, ordinal and read pointer from call to call.
// A list is loaded or rewound first and then read forward, and its ordinal indexes the auxiliary
// values beside it. Union, rewrite and concatenation all read through ParaNext and write through a
// fresh ParaOut. The routines are reached through the kFwPara table, while the field maps serve
// FieldParaFilter through the installed fetch function.
FieldParaFetch g_fetch = nullptr;

// Pushes the message and yields -2, so that a caller can report and fail in one return statement.
int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgFwMemory), -2; }

// Writer over a buffer that the caller has sized beforehand: nothing here checks for room. The
// calls must run Doc, Occ for each occurrence, EndDoc, and finally End once.
struct ParaOut {
  uint8_t* base;
  uint8_t* p;
  int32_t para_base = 0;
  void Doc(uint32_t d) {
    p[0] = static_cast<uint8_t>(d);
    p[1] = static_cast<uint8_t>(d >> 8);
    p += 2;
    para_base = 0;
  }
  // Positions must not fall within a document, because the paragraph is stored as a distance from
  // a base that only grows. Paragraph 300 is written as 254 and then 46, and paragraph 254 as 254
  // and then 0.
  void Occ(uint32_t pos) {
    const int32_t para = static_cast<int32_t>(pos >> 16);
    // The limit is 253 because a first byte of 254 or 255 would be read as an escape or as the end
    // of the document.
    while (para - para_base > 253) {
      *p++ = 254;
      para_base += 254;
    }
    *p++ = static_cast<uint8_t>(para - para_base);
    *p++ = static_cast<uint8_t>(pos >> 8);
    *p++ = static_cast<uint8_t>(pos);
  }
  void EndDoc() {
    // The extra 254 does not disturb a reader: it raises a base that the next document resets to
    // zero anyway.
    if (((p - base) & 0xFFFF) == 0xFFFE) *p++ = 254;
    *p++ = 255;
  }
  void End() {
    *p++ = 0xFF;
    *p++ = 0xFF;
  }
  uint32_t Size() const { return static_cast<uint32_t>(p - base); }
};

// Bytes a document of `k` occurrences can take at most: its number, the
// occurrences, the escapes of paragraphs up to 65535, 254 and 255.
inline uint64_t DocBound(uint64_t k) { return 2 + 3 * k + 258 + 2; }

// The cursor takes over `buffer`, which must hold at least two bytes; a different list it still
// held is freed first.
void SetEmpty(Gsv* gsv, FwCursor* cur, uint8_t* buffer) {
  if (cur->list != nullptr && cur->list != buffer) HEAP_free_huge(gsv, gsv->heap, cur->list);
  buffer[0] = buffer[1] = 0xFF;
  cur->list = buffer;
  cur->stored = cur->list_size = 2;
}

// Sets the cursor on the first document but before its first occurrence, so the ordinal is -1 and
// the first read makes it 0. The document is set to kFwEndDoc early, which leaves a missing or
// empty list standing at its end with result 0.
int ParaRewind(Gsv* gsv, FwIndex* idx, FwCursor* cur) {
  cur->ptr = cur->list;
  cur->damaged = 0;
  cur->ordinal = -1;
  cur->position = 0;
  cur->para_base = 0;
  cur->first_of_doc = 0;
  cur->doc = kFwEndDoc;
  if (cur->list == nullptr || cur->stored < 2) return 0;
  const uint32_t d = cur->list[0] | (cur->list[1] << 8);
  cur->ptr = cur->list + 2;
  if (d == 0xFFFF) return 0;
  if (d > static_cast<uint32_t>(kFwMaxDoc)) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  cur->doc = static_cast<uint16_t>(d);
  return 0;
}

// After a 255: the next document. 0 on it, 1 at the end, -2 damaged.
int NextDoc(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint8_t** p, const uint8_t* end) {
  // Only the caller's pointer moves here, so callers must store it in cur->ptr themselves to keep
  // it in step with the new document.
  if (end - *p < 2) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  const uint32_t d = (*p)[0] | ((*p)[1] << 8);
  *p += 2;
  cur->para_base = 0;
  cur->position = 0;
  if (d == 0xFFFF) {
    cur->doc = kFwEndDoc;
    cur->position = -1;
    return 1;
  }
  if (d > static_cast<uint32_t>(kFwMaxDoc)) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  cur->doc = static_cast<uint16_t>(d);
  // The ordinal still names the last occurrence of the document just left, so the next one opens
  // this document.
  cur->first_of_doc = cur->ordinal + 1;
  return 0;
}

// Reads the next occurrence byte group of the current document: 0 with the
// packed position, 1 at the document's 255 (consumed), -2 damaged.
inline int ReadOcc(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint8_t** p, const uint8_t* end,
                   uint32_t* pos) {
  // Escapes change cur->para_base at once while the pointer stays the caller's. A caller that
  // wants to read the group again must therefore restore both. With a base of 254, the bytes 46,
  // 2, 7 give paragraph 300, sentence 2, word 7, packed as 0x012C0207.
  for (;;) {
    if (*p >= end) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    const uint8_t b = **p;
    if (b == 254) {
      (*p)++;
      cur->para_base += 254;
      if (cur->para_base > 0xFFFF) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      continue;
    }
    if (b == 255) {
      (*p)++;
      return 1;
    }
    if (end - *p < 3) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    const int32_t para = cur->para_base + b;
    if (para > 0xFFFF) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    *pos = (static_cast<uint32_t>(para) << 16) | ((*p)[1] << 8) | (*p)[2];
    *p += 3;
    return 0;
  }
}

int ParaLoad(Gsv* gsv, FwIndex* idx, FwCursor* cur, int aux) {
  const bool filter = idx->filter != 0 && cur->filter_value != 0;
  // ParaNext hands the filter a value from aux1, so a filter raises this argument even when the
  // caller asked for no auxiliary values.
  if (FwListLoad(gsv, idx, cur, aux || filter, aux, 2) != 0) return -2;
  // A row too short for an end mark becomes an empty list; the loaded buffer must have room for
  // the two bytes.
  if (cur->stored < 2) {
    cur->list[0] = cur->list[1] = 0xFF;
    cur->stored = 2;
  }
  cur->list_size = cur->stored;
  if (ParaRewind(gsv, idx, cur) != 0) {
    FwBufFree(gsv, cur);
    return -2;
  }
  return 0;
}

// Moves forward only. A cursor already at or beyond the target returns 0 without moving, so
// callers that need the exact document compare cur->doc as well. When the walk passes the target
// it stays on the later document and returns -2: with documents 3 and 7, seeking 5 from 3 stops on
// 7. Callers tell this from a broken list by cur->damaged.
int ParaSeekDoc(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint16_t target) {
  if (cur->doc == kFwEndDoc) return -2;
  if (cur->doc >= target) return 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->stored;
  for (;;) {
    for (;;) {
      if (p >= end) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      if (*p == 255) {
        p++;
        break;
      }
      if (*p == 254) {
        p++;
        continue;
      }
      // Occurrences are stepped over in whole groups, because a sentence or word byte may itself
      // be 254 or 255 and must not be taken for a mark.
      if (end - p < 3) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      p += 3;
      // The ordinal has to count skipped occurrences too, or the auxiliary values of later ones
      // would be read from the wrong place.
      cur->ordinal++;
    }
    const uint16_t before = cur->doc;
    const int r = NextDoc(gsv, idx, cur, &p, end);
    cur->ptr = p;
    if (r != 0) return -2;
    // Document numbers must rise strictly; a repeated or falling number is treated as damage.
    if (cur->doc <= before) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    if (cur->doc >= target) return cur->doc == target ? 0 : -2;
  }
}

// Returns 0 on the next accepted occurrence, crossing into later documents as needed, 1 at the end
// of the list and -2 on failure. Rejected occurrences still advance the ordinal.
int ParaNext(Gsv* gsv, FwIndex* idx, FwCursor* cur) {
  if (cur->doc == kFwEndDoc) return 1;
  if (gsv->yield != nullptr && ENG_yield(gsv, cur->doc + 4000) != 0) return -2;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->stored;
  const bool filter = idx->filter != 0 && cur->filter_value != 0;
  for (;;) {
    uint32_t pos = 0;
    int r = ReadOcc(gsv, idx, cur, &p, end, &pos);
    if (r < 0) return -2;
    if (r == 1) {
      const uint16_t before = cur->doc;
      r = NextDoc(gsv, idx, cur, &p, end);
      cur->ptr = p;
      if (r != 0) return r;
      if (cur->doc <= before) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      continue;
    }
    cur->position = static_cast<int32_t>(pos);
    cur->ordinal++;
    if (filter) {
      FwFilterBlock b{};
      b.size = 36;
      b.version = 0x0120;
      b.part_owner = idx->part_owner;
      b.filter_owner = idx->filter_owner;
      b.filter_value = cur->filter_value;
      if (cur->aux1 != nullptr && idx->aux1_width > 0) {
        const uint64_t at = static_cast<uint64_t>(cur->ordinal) * idx->aux1_width;
        // When the auxiliary buffer ends before this ordinal the filter sees 0 instead of a value.
        // Otherwise the bytes are joined with the lowest first.
        if (at + idx->aux1_width <= cur->aux1_size) {
          uint32_t v = 0;
          for (int i = 0; i < idx->aux1_width; i++) v |= static_cast<uint32_t>(cur->aux1[at + i]) << (8 * i);
          b.aux = static_cast<int32_t>(v);
        }
      }
      // List numbers are relative to the index part, so the part's first document is added before
      // the filter sees them.
      b.doc_id = idx->first_doc + cur->doc;
      b.position = cur->position;
      b.paragraph = static_cast<int32_t>(pos >> 16);
      b.sentence = static_cast<int32_t>((pos >> 8) & 0xFF);
      b.word = static_cast<int32_t>(pos & 0xFF);
      // Only the low 16 bits of the answer decide: zero there rejects the occurrence and the loop
      // reads on.
      if ((FwFilterCall(gsv, idx, &b) & 0xFFFF) == 0) continue;
    }
    cur->ptr = p;
    return 0;
  }
}

// Counts the occurrences of `doc` from `from` to `to`, both included, and reports the first and
// last of them. It reads the bytes directly, so no filter applies. If the document is not in the
// list the count is 0 and hit->doc tells where the cursor stands.
int ParaWindow(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint16_t doc, int32_t from, int32_t to, int first_only,
               FwWindowHit* hit) {
  hit->first = hit->last = 0;
  const int s = ParaSeekDoc(gsv, idx, cur, doc);
  hit->doc = cur->doc;
  if (s != 0 || cur->doc != doc) return cur->damaged ? -2 : 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->stored;
  int count = 0;
  for (;;) {
    // Kept so that an occurrence beyond the window can be put back.
    const uint8_t* at = p;
    const int32_t base = cur->para_base;
    uint32_t pos = 0;
    int r = ReadOcc(gsv, idx, cur, &p, end, &pos);
    if (r < 0) return -2;
    if (r == 1) {
      // At the document's end the following document is reported.
      const int n = NextDoc(gsv, idx, cur, &p, end);
      if (n < 0) return -2;
      hit->doc = cur->doc;
      break;
    }
    cur->ordinal++;
    const auto position = static_cast<int32_t>(pos);
    // The occurrence is left for the next window. The base must go back with the pointer, since
    // the escapes before it will be read again: for paragraph 300 after a base of 0, a second 254
    // on top of the first would give 554.
    if (position > to) {
      p = at;
      cur->para_base = base;
      cur->ordinal--;
      break;
    }
    cur->position = position;
    if (position >= from) {
      if (count == 0) hit->first = position;
      hit->last = position;
      count++;
      // The pointer then rests just after the first hit, so a later call continues behind it.
      if (first_only) break;
    }
  }
  cur->ptr = p;
  return count;
}

// With `doc` negative, counts from the cursor's document to the end of the list; otherwise counts
// that document alone. The cursor's filter is not consulted.
int ParaCount(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t doc, FwCounts* out) {
  *out = FwCounts{};
  if (doc >= 0) {
    if (doc > 0xFFFF || ParaSeekDoc(gsv, idx, cur, static_cast<uint16_t>(doc)) != 0)
      return cur->damaged ? -2 : 0;
  }
  if (cur->doc == kFwEndDoc) return 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->stored;
  out->docs = 1;
  int pb = -1, sb = -1;
  for (;;) {
    if (p >= end) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    const uint8_t b = *p;
    if (b == 254) {
      p++;
      // The same byte after an escape means another paragraph. Paragraphs 5 and 259 are stored as
      // 5 and as 254, 5, and would be counted as one without this reset.
      pb = -1;
      continue;
    }
    if (b == 255) {
      p++;
      if (doc >= 0) break;
      const uint16_t before = cur->doc;
      const int r = NextDoc(gsv, idx, cur, &p, end);
      if (r < 0) return -2;
      if (r == 1) break;
      if (cur->doc <= before) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      out->docs++;
      pb = sb = -1;
      continue;
    }
    if (end - p < 3) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    // A new paragraph always opens a new sentence, even when the sentence byte is the same as
    // before.
    if (b != pb) {
      out->paragraphs++;
      out->sentences++;
    } else if (p[1] != sb) {
      out->sentences++;
    }
    pb = b;
    sb = p[1];
    out->words++;
    cur->ordinal++;
    p += 3;
  }
  cur->ptr = p;
  return 0;
}

// `line` may already hold text, and the output is appended to it. Without a list only the column
// heading is printed.
int ParaDump(Gsv* gsv, FwIndex* idx, FwCursor* cur, char* line, size_t size, int detail) {
  const size_t used = strlen(line);
  if (cur == nullptr || cur->list == nullptr) {
    STR_sprintf(gsv, line + used, static_cast<long>(size - used), "%s", "Doc\tPara\tSent\tWord");
    MSG_displayf(gsv, "%s\n", line);
    return 0;
  }
  if (ParaRewind(gsv, idx, cur) != 0) return -2;
  FwCounts c{};
  if (ParaCount(gsv, idx, cur, -1, &c) != 0) return -2;
  STR_sprintf(gsv, line + used, static_cast<long>(size - used), "%ld\t%d\t%ld\t%ld\t%ld",
              static_cast<long>(cur->stored), c.docs, static_cast<long>(c.paragraphs),
              static_cast<long>(c.sentences), static_cast<long>(c.words));
  MSG_displayf(gsv, "%s\n", line);
  if (!detail) return 0;
  // Counting has run the cursor to the end, so the detail pass starts over. It goes through
  // ParaNext and therefore applies a filter that the counts ignored.
  if (ParaRewind(gsv, idx, cur) != 0) return -2;
  char text[1024];
  size_t at = 0;
  text[0] = 0;
  auto flush = [&] {
    if (at > 0) MSG_displayf(gsv, "%s\n", text);
    at = 0;
    text[0] = 0;
  };
  auto add = [&](const char* piece) {
    const size_t n = strlen(piece);
    // The line is printed before a piece that would not fit together with its terminator; a single
    // piece must be shorter than the buffer.
    if (at + n + 1 >= sizeof(text)) flush();
    memcpy(text + at, piece, n + 1);
    at += n;
  };
  char piece[64], aux[64];
  uint16_t doc = kFwEndDoc;
  for (;;) {
    const int r = ParaNext(gsv, idx, cur);
    if (r < 0) return -2;
    if (r == 1) break;
    if (cur->doc != doc) {
      flush();
      doc = cur->doc;
      STR_sprintf(gsv, piece, sizeof(piece), " %3d: <%ld> ", static_cast<int>(doc),
                  static_cast<long>(cur->ordinal + 1));
      add(piece);
    }
    const auto pos = static_cast<uint32_t>(cur->position);
    STR_sprintf(gsv, piece, sizeof(piece), "<%d %d %d> ", static_cast<int>(pos >> 16),
                static_cast<int>((pos >> 8) & 0xFF), static_cast<int>(pos & 0xFF));
    add(piece);
    if (FwAuxText(gsv, idx, cur, cur->ordinal, aux, sizeof(aux)) == 1) add(aux);
  }
  flush();
  return 0;
}

// The new buffer is obtained before the old ones are freed, so a failed allocation leaves the
// cursor's list as it was.
int ParaClearSizes(Gsv* gsv, FwIndex*, FwCursor* cur) {
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, 4, kFwColourList));
  if (buffer == nullptr) return NoMemory(gsv), kMsgFwMemory;
  FwBufFree(gsv, cur);
  SetEmpty(gsv, cur, buffer);
  cur->aux1_size = cur->aux0_size = 0;
  return 0;
}

// Copies `count` auxiliary values from ordinal `from` of a source buffer.
void AuxCopy(uint8_t* out, uint32_t* out_size, const uint8_t* in, uint32_t in_size, int width, int32_t from) {
  if (out == nullptr || in == nullptr || width <= 0) return;
  const uint64_t at = static_cast<uint64_t>(from) * width;
  // A value beyond the source's end is not copied, but its place is still counted, which keeps
  // later values in line with their ordinals.
  if (at + width <= in_size) memcpy(out + *out_size, in + at, width);
  *out_size += static_cast<uint32_t>(width);
}

// Rewrites a list document by document: `renumber` gives a document's new
// number or -1 to drop it. Auxiliary values of kept occurrences move along.
template <typename Map>
int Rewrite(Gsv* gsv, FwIndex* idx, FwCursor* cur, Map renumber) {
  if (cur->list == nullptr) return 0;
  if (ParaRewind(gsv, idx, cur) != 0) return -2;
  // Leaves room for one padding 254 in each 65536 bytes, which may fall at new places once
  // documents are dropped: 200000 stored bytes give 200011.
  const uint64_t bound = static_cast<uint64_t>(cur->stored) + cur->stored / 65536 + 8;
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bound, kFwColourList));
  if (buffer == nullptr) return NoMemory(gsv);
  ParaOut o{buffer, buffer};
  uint32_t o1 = 0, o0 = 0;
  int kept = 0;
  int32_t doc = -1, prev_new = -1;
  bool keep = false;
  const int32_t filter_value = cur->filter_value;
  // The filter is off during the walk so that ParaNext returns every occurrence; the saved value
  // is put back on both the failing and the normal way out.
  cur->filter_value = 0;
  for (;;) {
    const int r = ParaNext(gsv, idx, cur);
    if (r < 0) {
      cur->filter_value = filter_value;
      HEAP_free_huge(gsv, gsv->heap, buffer);
      return -2;
    }
    if (r == 1) break;
    if (cur->doc != doc) {
      doc = cur->doc;
      const int32_t now = renumber(cur->doc);
      // New numbers must keep rising, as the readers demand; a document whose new number does not
      // is dropped along with the unwanted ones.
      keep = now >= 0 && now > prev_new && now <= kFwMaxDoc;
      if (keep) {
        if (prev_new >= 0) o.EndDoc();
        o.Doc(static_cast<uint32_t>(now));
        prev_new = now;
        kept++;
      }
    }
    if (!keep) continue;
    o.Occ(static_cast<uint32_t>(cur->position));
    // Source and destination are the same buffer. The values move down in place, which works
    // because the number of values kept so far never exceeds the ordinal being read.
    AuxCopy(cur->aux1, &o1, cur->aux1, cur->aux1_size, idx->aux1_width, cur->ordinal);
    AuxCopy(cur->aux0, &o0, cur->aux0, cur->aux0_size, idx->aux0_width, cur->ordinal);
  }
  cur->filter_value = filter_value;
  if (prev_new >= 0) o.EndDoc();
  o.End();
  HEAP_free_huge(gsv, gsv->heap, cur->list);
  cur->list = buffer;
  cur->stored = cur->list_size = kept == 0 ? 2 : o.Size();
  if (kept == 0) buffer[0] = buffer[1] = 0xFF;
  if (cur->aux1 != nullptr) cur->aux1_size = o1;
  if (cur->aux0 != nullptr) cur->aux0_size = o0;
  ParaRewind(gsv, idx, cur);
  return kept;
}

int ParaRenumberAux(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map, const uint8_t* deleted) {
  return Rewrite(gsv, idx, cur, [&](uint16_t d) -> int32_t {
    // The bitmap is indexed by the old number, lowest bit first: document 10 is bit 2 of byte 1. A
    // map entry of 0xFFFF also drops the document.
    if (deleted != nullptr && (deleted[d >> 3] & (1 << (d & 7)))) return -1;
    return map[d] == 0xFFFF ? -1 : map[d];
  });
}

// Merges the chain into one list held by `first`, with equal positions written once. A single
// cursor with a filter takes this way too, so that the result holds only accepted occurrences. All
// the loaded buffers are freed, and the result carries no auxiliary values.
int ParaUnion(Gsv* gsv, FwIndex* idx, FwCursor* first) {
  const bool filter = idx->filter != 0 && first->filter_value != 0;
  if (first->next == nullptr && !filter) return ParaLoad(gsv, idx, first, 0);
  uint64_t total = 0;
  for (FwCursor* c = first; c != nullptr; c = c->next) {
    if (ParaLoad(gsv, idx, c, 0) != 0) {
      FwFreeChainBuffers(gsv, first);
      return -2;
    }
    total += c->stored;
  }
  if (total > kFwUnionMax) {
    FwFreeChainBuffers(gsv, first);
    return MSG_push(gsv, kMsgError, kMsgFwUnionSize), kMsgFwUnionSize;
  }
  const uint64_t bound = total + total / 65536 + 16 + DocBound(1);
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bound, kFwColourList));
  if (buffer == nullptr) {
    FwFreeChainBuffers(gsv, first);
    return NoMemory(gsv);
  }
  auto fail = [&] {
    HEAP_free_huge(gsv, gsv->heap, buffer);
    FwFreeChainBuffers(gsv, first);
    return -2;
  };
  // Each cursor must stand on its first accepted occurrence before the merge compares them.
  for (FwCursor* c = first; c != nullptr; c = c->next) {
    if (ParaNext(gsv, idx, c) < 0) return fail();
  }
  ParaOut o{buffer, buffer};
  bool any = false;
  for (;;) {
    uint16_t doc = kFwEndDoc;
    // Finished cursors hold kFwEndDoc, which has to be above every real document number for this
    // minimum to work.
    for (FwCursor* c = first; c != nullptr; c = c->next) doc = std::min(doc, c->doc);
    if (doc == kFwEndDoc) break;
    if (any) o.EndDoc();
    o.Doc(doc);
    any = true;
    for (;;) {
      // Wider than a position so that -1 can mean none. Positions are compared unsigned, because
      // paragraphs from 32768 up make the signed value negative.
      int64_t best = -1;
      for (FwCursor* c = first; c != nullptr; c = c->next) {
        if (c->doc == doc && (best < 0 || static_cast<uint32_t>(c->position) < best)) {
          best = static_cast<uint32_t>(c->position);
        }
      }
      if (best < 0) break;
      if (o.Size() + DocBound(1) > bound) return fail();
      o.Occ(static_cast<uint32_t>(best));
      for (FwCursor* c = first; c != nullptr; c = c->next) {
        // Every cursor at this position moves on, which removes duplicates between lists and
        // within one: 4, 9 and 4, 7 merge to 4, 7, 9.
        while (c->doc == doc && static_cast<uint32_t>(c->position) == best) {
          if (ParaNext(gsv, idx, c) < 0) return fail();
        }
      }
    }
  }
  if (any) o.EndDoc();
  o.End();
  for (FwCursor* c = first->next; c != nullptr; c = c->next) FwBufFree(gsv, c);
  // The old buffers go before the new list is attached, otherwise the result would be freed with
  // them.
  FwBufFree(gsv, first);
  first->list = buffer;
  first->stored = first->list_size = any ? o.Size() : 2;
  if (!any) buffer[0] = buffer[1] = 0xFF;
  return ParaRewind(gsv, idx, first);
}

int ParaMarkDocs(Gsv* gsv, FwIndex* idx, FwCursor* chain, uint8_t* marks, const uint16_t* weights,
                 uint16_t* count) {
  return FwMarkChain(gsv, idx, chain, marks, weights, count);
}

// Encodes a chain linked by record index, where 0 ends it, so record 0 is never used. The chain
// must run in rising order of document and position; repeats and records out of order are skipped.
// Returns 0 when encoded, 1 when nothing was, and 2 when the list would reach `limit` and was
// replaced by an empty one.
int ParaEncode(Gsv* gsv, FwIndex* idx, FwCursor* cur, const FwOccRecord* records, int32_t first, int32_t docs,
               int32_t count, uint32_t limit) {
  if (first == 0 || count == 0) return 1;
  auto empty = [&] {
    auto* b = static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, 4, kFwColourList));
    FwBufFree(gsv, cur);
    if (b == nullptr) return NoMemory(gsv), kMsgFwMemory;
    SetEmpty(gsv, cur, b);
    cur->aux1_size = cur->aux0_size = 0;
    return 2;
  };
  // The least possible size: number and end mark for each document, three bytes for each
  // occurrence, and the final mark. Two documents with five occurrences need 6 + 15 + 2 = 23
  // bytes, so a smaller limit is refused before allocating.
  if (static_cast<uint64_t>(limit) < 3ull * docs + 3ull * count + 2) return empty();
  // `docs` and `count` must not be lower than what the chain holds, since the writer relies on
  // this size.
  const uint64_t size = DocBound(0) * docs + 3ull * count + 8;
  FwBufFree(gsv, cur);
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, size, kFwColourList));
  if (buffer == nullptr) return NoMemory(gsv);
  ParaOut o{buffer, buffer};
  int32_t doc = -1;
  int64_t prev = -1;
  int32_t occurrences = 0;
  for (int32_t i = first; i != 0; i = records[i].next) {
    const FwOccRecord& r = records[i];
    if (r.doc != doc) {
      if (doc >= 0 && r.doc < doc) continue;
      if (r.doc > kFwMaxDoc) continue;
      if (doc >= 0) o.EndDoc();
      o.Doc(r.doc);
      doc = r.doc;
      prev = -1;
    }
    const auto pos = static_cast<uint32_t>(r.position);
    // Skips a position that repeats or falls back; `prev` is 64 bits wide so that its starting -1
    // lies below every unsigned position.
    if (static_cast<int64_t>(pos) <= prev) continue;
    o.Occ(pos);
    prev = pos;
    occurrences++;
  }
  if (doc < 0) {
    HEAP_free_huge(gsv, gsv->heap, buffer);
    return 1;
  }
  o.EndDoc();
  o.End();
  cur->list = buffer;
  cur->stored = cur->list_size = o.Size();
  // The buffer already belongs to the cursor here, so `empty` releases it through FwBufFree.
  if (cur->stored >= limit) return empty();
  // Only the sizes are set; the auxiliary values themselves are not written here.
  cur->aux1_size = static_cast<uint32_t>(occurrences * idx->aux1_width);
  cur->aux0_size = static_cast<uint32_t>(occurrences * idx->aux0_width);
  return 0;
}

// Appends the sources' documents, each shifted by its source's offset, to a new list in `target`.
// Returns 0, -2 on failure, or the size needed when it exceeds `limit`, in which case the target
// is emptied. The sources keep their lists but their cursors are moved.
int ParaConcat(Gsv* gsv, FwIndex* idx, FwCursor* target, FwCursor* const* sources, const uint16_t* offsets,
               int n, uint32_t limit, const uint8_t* deleted) {
  uint64_t sum = 0, a1 = 0, a0 = 0;
  for (int k = 0; k < n; k++) {
    sum += sources[k]->stored;
    a1 += sources[k]->aux1_size;
    a0 += sources[k]->aux0_size;
  }
  const uint64_t total = sum + sum / 65536 + 2;
  if (limit < total) {
    ParaClearSizes(gsv, idx, target);
    return static_cast<int>(std::min<uint64_t>(total, 0x7FFFFFFF));
  }
  // The target must not be one of the sources, whose lists are still to be read.
  FwBufFree(gsv, target);
  const uint64_t bound = total + 16 + DocBound(1);
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bound, kFwColourList));
  const bool aux = idx->aux1_field >= 0 || idx->aux0_field >= 0;
  uint8_t* aux1 =
      aux && a1 ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, a1, kFwColourList)) : nullptr;
  uint8_t* aux0 =
      aux && a0 ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, a0, kFwColourList)) : nullptr;
  auto fail = [&] {
    if (buffer) HEAP_free_huge(gsv, gsv->heap, buffer);
    if (aux1) HEAP_free_huge(gsv, gsv->heap, aux1);
    if (aux0) HEAP_free_huge(gsv, gsv->heap, aux0);
    return -2;
  };
  if (buffer == nullptr || (aux && a1 && !aux1) || (aux && a0 && !aux0)) return NoMemory(gsv), fail();
  ParaOut o{buffer, buffer};
  uint32_t o1 = 0, o0 = 0;
  int32_t prev_new = -1;
  for (int k = 0; k < n; k++) {
    FwCursor* s = sources[k];
    if (s->list == nullptr || s->stored <= 2) continue;
    const int32_t filter_value = s->filter_value;
    s->filter_value = 0;
    if (ParaRewind(gsv, idx, s) != 0) return s->filter_value = filter_value, fail();
    int32_t doc = -1;
    bool keep = false;
    for (;;) {
      const int r = ParaNext(gsv, idx, s);
      if (r < 0) return s->filter_value = filter_value, fail();
      if (r == 1) break;
      if (s->doc != doc) {
        doc = s->doc;
        // Document 5 of a source with offset 1000 becomes 1005. The deletion bitmap is tested with
        // this merged number, and sources must come in rising order, since a number not above the
        // last one written is dropped.
        const int32_t merged = doc + offsets[k];
        keep = merged > prev_new && merged <= kFwMaxDoc &&
               !(deleted != nullptr && (deleted[merged >> 3] & (1 << (merged & 7))));
        if (keep) {
          if (prev_new >= 0) o.EndDoc();
          o.Doc(static_cast<uint32_t>(merged));
          prev_new = merged;
        }
      }
      if (!keep) continue;
      if (o.Size() + DocBound(1) > bound) return s->filter_value = filter_value, fail();
      o.Occ(static_cast<uint32_t>(s->position));
      AuxCopy(aux1, &o1, s->aux1, s->aux1_size, idx->aux1_width, s->ordinal);
      AuxCopy(aux0, &o0, s->aux0, s->aux0_size, idx->aux0_width, s->ordinal);
    }
    s->filter_value = filter_value;
  }
  if (prev_new >= 0) o.EndDoc();
  o.End();
  target->list = buffer;
  target->stored = target->list_size = prev_new >= 0 ? o.Size() : 2;
  if (prev_new < 0) buffer[0] = buffer[1] = 0xFF;
  target->aux1 = aux1;
  target->aux1_size = aux1 ? o1 : 0;
  target->aux0 = aux0;
  target->aux0_size = aux0 ? o0 : 0;
  return 0;
}

}  // namespace

// The entries are matched to FwFormat by place, so they must stay in the order of its members.
extern const FwFormat kFwPara = {
    0,          0x0200,     ParaLoad,   ParaSeekDoc, ParaNext, ParaMarkDocs,   ParaUnion,       nullptr,
    ParaWindow, ParaEncode, ParaConcat, ParaCount,   ParaDump, ParaClearSizes, ParaRenumberAux, FwRenumber,
};

// Finds the entry covering a coordinate. With a shift of 2 and stored starts 0, 10 and 20 the
// entries begin at 0, 40 and 80, so coordinate 45 falls in the second with offset 5. A short map,
// or a coordinate before the first entry, leaves all results 0.
int FieldParaLookup(Gsv*, const uint8_t* map, size_t size, uint32_t coordinate, int* field, uint32_t* offset,
                    int* run) {
  *field = 0;
  *offset = 0;
  *run = 0;
  if (map == nullptr || size < 8) return 0;
  uint32_t count = map[0] | (map[1] << 8);
  const int shift = map[4] & 31;
  // The stored count is cut to the entries that the map's size can hold, so a short map is not
  // read past its end.
  count = std::min<uint32_t>(count, static_cast<uint32_t>((size - 8) / 4));
  auto start = [&](uint32_t i) {
    return static_cast<uint64_t>(map[8 + 4 * i] | (map[9 + 4 * i] << 8)) << shift;
  };
  auto number = [&](uint32_t i) { return map[10 + 4 * i] | (map[11 + 4 * i] << 8); };
  // The last entry whose shifted start is not above the coordinate.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (start(mid) <= coordinate) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == 0) return 0;
  const uint32_t i = lo - 1;
  *field = number(i);
  *offset = static_cast<uint32_t>(coordinate - start(i));
  // Counts neighbouring entries of the same number back from the one found: with numbers 3, 3, 4,
  // a hit on the second gives 2.
  int r = 1;
  while (r <= static_cast<int>(i) && number(i - r) == *field) r++;
  *run = r;
  return 0;
}

void FieldParaInstall(FieldParaFetch fetch) { g_fetch = fetch; }

// Returns 100 to accept and 0 to reject; without a fetch function or a map it rejects. The filter
// value is the field number plus one, so 4 accepts field 3, and 0 stays free to mean no filter.
int FieldParaFilter(Gsv* gsv, FwCursor*, FwFilterBlock* block) {
  if (g_fetch == nullptr) return 0;
  uint8_t* map = nullptr;
  size_t size = 0;
  if (g_fetch(gsv, block->filter_owner, block->doc_id, &map, &size) != 0 || map == nullptr) return 0;
  const int kind = size >= 4 ? (map[2] | (map[3] << 8)) : 0;
  // The map's kind decides what its starts are measured in: packed positions for kind 2, paragraph
  // numbers for any other.
  const uint32_t coordinate =
      kind == 2 ? static_cast<uint32_t>(block->position) : static_cast<uint32_t>(block->paragraph);
  int field, run;
  uint32_t offset;
  FieldParaLookup(gsv, map, size, coordinate, &field, &offset, &run);
  // The fetched map belongs to this call and must be released on the heap it was fetched for.
  HEAP_free_huge(gsv, gsv->heap, map);
  return field == block->filter_value - 1 ? 100 : 0;
}
