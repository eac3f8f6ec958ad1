// The flat occurrence format (field "FWCOUNT", and every zone list): the
// readers and writers of its lists, their unions and renumbering, and the
// fast document counts over them. Numbers take 1 to 4 bytes (FwNumPut).
#include "fulltext/collection/fw_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

inline bool Filtering(const FwIndex* idx, const FwCursor* cur) {
  return idx->filter != 0 && cur->filter_value != 0 && !cur->zone;
}

// Auxiliary value `ordinal` (little-endian, `width` bytes) of a buffer, 0
// when it lies outside.
int32_t AuxAt(const uint8_t* buffer, uint32_t size, int width, int32_t ordinal) {
  if (buffer == nullptr || width <= 0 || ordinal < 0) return 0;
  const uint64_t at = static_cast<uint64_t>(ordinal) * static_cast<uint32_t>(width);
  if (at + static_cast<uint32_t>(width) > size) return 0;
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v |= static_cast<uint32_t>(buffer[at + i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// Runs the cursor's filter on its current occurrence: true to keep it.
bool Accept(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t position, int32_t para, int32_t sent,
            int32_t word) {
  FwFilterBlock b{};
  b.size = 36;
  b.version = 0x0120;
  b.part_owner = idx->part_owner;
  b.filter_owner = idx->filter_owner;
  b.filter_value = cur->filter_value;
  b.aux = AuxAt(cur->aux1, cur->aux1_size, idx->aux1_width, cur->ordinal);
  b.doc_id = idx->first_doc + cur->doc;
  b.position = position;
  b.paragraph = para;
  b.sentence = sent;
  b.word = word;
  return (FwFilterCall(gsv, idx, &b) & 0xFFFF) != 0;
}

// ---------------------------------------------------------------------------
// A growing output of list bytes.

struct Out {
  uint8_t* p;
  uint8_t* base;
  void Num(uint32_t v) { p += FwNumPut(p, v); }
  uint32_t Size() const { return static_cast<uint32_t>(p - base); }
};

int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgFwMemory), -2; }

// Replaces the cursor's list by `buffer` holding `stored` bytes followed by
// the end mark (FF FF 03) and rewinds a word or zone cursor.
void TakeList(Gsv* gsv, FwCursor* cur, uint8_t* buffer, uint32_t stored) {
  if (cur->list != nullptr) HEAP_free_huge(gsv, gsv->heap, cur->list);
  FwNumPut(buffer + stored, 0xFFFF);
  cur->list = buffer;
  cur->stored = stored;
  cur->list_size = stored + 3;
}

int FlatRewind(Gsv* gsv, FwIndex* idx, FwCursor* cur) {
  cur->ptr = cur->list;
  cur->damaged = 0;
  cur->ordinal = -1;
  cur->position = 0;
  cur->last = 0;
  cur->first_of_doc = 0;
  cur->doc = kFwEndDoc;
  if (cur->list == nullptr) return 0;
  uint32_t first;
  if (FwNumGet(&cur->ptr, cur->list + cur->list_size, &first) != 0)
    return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  if (first == 0xFFFF) return 0;
  if (first > static_cast<uint32_t>(kFwMaxDoc)) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  cur->doc = static_cast<uint16_t>(first);
  return 0;
}

// After the 0 that ends a document: reads the difference to the next one.
// 0 on it, 1 at the end, -2 damaged.
inline int NextDoc(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint8_t** p, const uint8_t* end) {
  uint32_t d;
  if (FwNumGet(p, end, &d) != 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  if (d == 0xFFFF) {
    cur->doc = kFwEndDoc;
    cur->position = 0;
    return 1;
  }
  if (cur->doc + d > static_cast<uint32_t>(kFwMaxDoc)) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  cur->doc = static_cast<uint16_t>(cur->doc + d);
  cur->position = 0;
  cur->first_of_doc = cur->ordinal + 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Flat instance.

int FlatLoad(Gsv* gsv, FwIndex* idx, FwCursor* cur, int aux) {
  const bool want1 = (aux || Filtering(idx, cur)) && !cur->zone;
  if (FwListLoad(gsv, idx, cur, want1, aux && !cur->zone, 4) != 0) return -2;
  FwNumPut(cur->list + cur->stored, 0xFFFF);
  cur->list_size = cur->stored + 3;
  if (FlatRewind(gsv, idx, cur) != 0) {
    FwBufFree(gsv, cur);
    return -2;
  }
  return 0;
}

// Passes whole 16-byte blocks of a list while every document they end is
// followed by a 1-byte difference and the documents reached stay below
// `target`: such a block holds only numbers that end in it, so its numbers
// are its bytes below 0x80 and its documents the sum of the bytes after its
// 0s. A block is taken only when no four bytes in a row have the high bit
// set, every 0 follows a byte without it, no difference is 0 or has it, and
// neither the last byte is a 0 nor has it; anything else is left to the
// document-by-document skip. `p` is at the start of a number.
// The bits set in the low 16 bits of `v`, from a table of the bits of each
// byte (two loads rather than a chain of shifts and masks).
constexpr std::array<uint8_t, 256> kByteBits = [] {
  std::array<uint8_t, 256> t{};
  for (size_t b = 1; b < t.size(); b++) t[b] = static_cast<uint8_t>((b & 1) + t[b >> 1]);
  return t;
}();
inline int Bits16(uint32_t v) { return kByteBits[v & 0xFF] + kByteBits[(v >> 8) & 0xFF]; }

inline const uint8_t* SkipBlocks(const uint8_t* p, const uint8_t* end, uint32_t target, uint32_t* doc,
                                 int32_t* count) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const uint32_t limit = std::min<uint32_t>(target, static_cast<uint32_t>(kFwMaxDoc) + 1);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zeros = _mm_cmpeq_epi8(v, zero);
    const __m128i highs = _mm_cmplt_epi8(v, zero);
    const __m128i diffs = _mm_slli_si128(zeros, 1);
    auto h = static_cast<uint32_t>(_mm_movemask_epi8(highs));
    auto z = static_cast<uint32_t>(_mm_movemask_epi8(zeros));
    // A block whose last number or difference runs on is taken up to the
    // end of its last whole number.
    uint32_t len = 16;
    if ((h | z) & 0x8000) {
      const uint32_t ends = ~h & ~z & 0x7FFF;
      len = ends == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(ends));
      if (len == 0) break;
      const uint32_t m = (1u << len) - 1;
      h &= m;
      z &= m;
    }
    const uint32_t m = (1u << len) - 1;
    const uint32_t d = (z << 1) & m;
    const uint32_t bad = (d & (h | z)) | ((z >> 1) & h) | (h & (h >> 1) & (h >> 2) & (h >> 3));
    if (bad != 0) break;
    uint32_t next = *doc;
    if (len == 16) {
      const __m128i sums = _mm_sad_epu8(_mm_and_si128(v, diffs), zero);
      next += static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
              static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    } else {
      for (uint32_t rest = z; rest != 0; rest &= rest - 1) next += p[__builtin_ctz(rest) + 1];
    }
    if (next >= limit) {
      // Stop at the 0 of the document whose difference reaches the limit.
      uint32_t at = *doc;
      for (uint32_t rest = z; rest != 0; rest &= rest - 1) {
        const int i = __builtin_ctz(rest);
        at += p[i + 1];
        if (at >= limit) {
          const uint32_t before = (1u << i) - 1;
          *count += Bits16(~(h | z | d) & before);
          *doc = at - p[i + 1];
          return p + i;
        }
      }
      break;
    }
    if (len < 16) {
      *count += Bits16(~(h | z | d) & m);
      *doc = next;
      p += len;
      continue;
    }
    const __m128i numbers = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(highs, zeros), diffs), one);
    const __m128i n = _mm_sad_epu8(numbers, zero);
    *count += _mm_cvtsi128_si32(n) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(n, n));
    *doc = next;
    p += 16;
  }
#else
  (void)end, (void)target, (void)doc, (void)count;
#endif
  return p;
}

// Skips the rest of a document without decoding its numbers: each byte
// below 0x80 ends one number as long as no four bytes in a row have the high
// bit set (a 4-byte number whose last byte has it), and the document's 0
// must follow such a byte, or it is the last byte of a longer number.
// Returns the byte after the 0 and adds the numbers passed to *count;
// nullptr where these rules do not settle it (a long number, a damaged list):
// the caller then decodes number by number.
inline const uint8_t* SkipDocFast(const uint8_t* p, const uint8_t* end, int32_t* count) {
  int32_t n = 0;
  uint32_t run = 0;  // high bytes in a row
  for (const uint8_t* q = p; q < end;) {
    const uint32_t b = *q++;
    if (b == 0) {
      if (run != 0) return nullptr;
      *count += n;
      return q;
    }
    const uint32_t high = b >> 7;
    n += static_cast<int32_t>(high ^ 1);
    run = (run + 1) & (0u - high);
    if (run >= 4) return nullptr;
  }
  return nullptr;
}

int FlatSeekDoc(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint16_t target) {
  if (cur->doc == kFwEndDoc) return -2;
  if (cur->doc >= target) return 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->list_size;
  int32_t passed = 0;
  for (;;) {
    uint32_t doc = cur->doc;
    p = SkipBlocks(p, end, target, &doc, &passed);
    cur->doc = static_cast<uint16_t>(doc);
    // Skip the rest of the document.
    if (const uint8_t* next = SkipDocFast(p, end, &passed)) {
      p = next;
    } else {
      for (;;) {
        if (p < end && *p == 0) {
          p++;
          break;
        }
        if (p < end && *p < 0x80) {
          p++;
        } else {
          uint32_t v;
          if (FwNumGet(&p, end, &v) != 0) {
            if (!cur->zone) cur->ordinal += passed;
            return FwListDamaged(gsv, idx, cur, kMsgFwRead);
          }
        }
        passed++;
      }
    }
    if (!cur->zone) {
      cur->ordinal += passed;
    }
    passed = 0;
    int r = NextDoc(gsv, idx, cur, &p, end);
    cur->ptr = p;
    if (r < 0) return -2;
    if (r == 1) return -2;
    if (cur->doc >= target) return cur->doc == target ? 0 : -2;
  }
}

int FlatNext(Gsv* gsv, FwIndex* idx, FwCursor* cur) {
  if (cur->doc == kFwEndDoc) return 1;
  if (gsv->yield != nullptr && ENG_yield(gsv, cur->doc + 4000) != 0) return -2;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->list_size;
  const bool filter = Filtering(idx, cur);
  for (;;) {
    uint32_t n;
    if (FwNumGet(&p, end, &n) != 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    if (n == 0) {
      int r = NextDoc(gsv, idx, cur, &p, end);
      cur->ptr = p;
      if (r != 0) return r;
      continue;
    }
    if (cur->zone) {
      if (n < 4) {
        if (FwNumGet(&p, end, &n) != 0 || n < 4) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      }
      uint32_t length;
      if (FwNumGet(&p, end, &length) != 0 || length == 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      const int64_t start = static_cast<int64_t>(cur->position) + n - 4;
      const int64_t last = start + length - 1;
      if (last > kFwMaxPosition) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      cur->position = static_cast<int32_t>(start);
      cur->last = static_cast<int32_t>(last);
      cur->ordinal++;
      cur->ptr = p;
      return 0;
    }
    const int64_t position = static_cast<int64_t>(cur->position) + n;
    if (position > kFwMaxPosition) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    cur->position = static_cast<int32_t>(position);
    cur->ordinal++;
    if (filter && !Accept(gsv, idx, cur, cur->position, 0, 0, 0)) continue;
    cur->ptr = p;
    return 0;
  }
}

int FlatWindow(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint16_t doc, int32_t from, int32_t to, int first_only,
               FwWindowHit* hit) {
  hit->first = hit->last = 0;
  int r = FlatSeekDoc(gsv, idx, cur, doc);
  hit->doc = cur->doc;
  if (r != 0 || cur->doc != doc) return cur->damaged ? -2 : 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->list_size;
  int count = 0;
  for (;;) {
    uint32_t n;
    if (FwNumGet(&p, end, &n) != 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    if (n == 0) {
      p--;  // the cursor stays in the document
      break;
    }
    if (cur->zone) {
      if (n < 4 && (FwNumGet(&p, end, &n) != 0 || n < 4)) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      uint32_t length;
      if (FwNumGet(&p, end, &length) != 0 || length == 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      const int64_t start = static_cast<int64_t>(cur->position) + n - 4;
      const int64_t last = start + length - 1;
      if (last > kFwMaxPosition) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      cur->position = static_cast<int32_t>(start);
      cur->last = static_cast<int32_t>(last);
      cur->ordinal++;
      if (start > to) break;
      if (last >= from) {
        hit->first = cur->position;
        hit->last = cur->last;
        cur->ptr = p;
        return 1;
      }
      continue;
    }
    const int64_t position = static_cast<int64_t>(cur->position) + n;
    if (position > kFwMaxPosition) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    cur->position = static_cast<int32_t>(position);
    cur->ordinal++;
    if (position > to) break;
    if (position >= from) {
      if (count == 0) hit->first = cur->position;
      hit->last = cur->position;
      count++;
      if (first_only) break;
    }
  }
  cur->ptr = p;
  return cur->zone ? 0 : count;
}

int FlatCount(Gsv* gsv, FwIndex* idx, FwCursor* cur, int32_t doc, FwCounts* out) {
  *out = FwCounts{};
  if (doc >= 0) {
    if (doc > 0xFFFF || FlatSeekDoc(gsv, idx, cur, static_cast<uint16_t>(doc)) != 0)
      return cur->damaged ? -2 : 0;
  }
  if (cur->doc == kFwEndDoc) return 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->list_size;
  out->docs = 1;
  for (;;) {
    uint32_t n;
    if (FwNumGet(&p, end, &n) != 0) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    if (n != 0) {
      if (!cur->zone) {
        out->words++;
        cur->ordinal++;
      }
      continue;
    }
    if (doc >= 0) {
      p--;
      break;
    }
    int r = NextDoc(gsv, idx, cur, &p, end);
    if (r < 0) return -2;
    if (r == 1) break;
    out->docs++;
  }
  cur->ptr = p;
  if (cur->zone) out->words = 0;
  return 0;
}

int FlatDump(Gsv* gsv, FwIndex* idx, FwCursor* cur, char* line, size_t size, int detail) {
  const size_t used = strlen(line);
  if (cur == nullptr || cur->list == nullptr) {
    STR_sprintf(gsv, line + used, static_cast<long>(size - used), "%s", "Doc\tWord");
    MSG_displayf(gsv, "%s\n", line);
    return 0;
  }
  const uint32_t stored = cur->stored;
  FlatRewind(gsv, idx, cur);
  FwCounts c{};
  if (FlatCount(gsv, idx, cur, -1, &c) != 0) return -2;
  STR_sprintf(gsv, line + used, static_cast<long>(size - used), "%ld\t%d\t%ld", static_cast<long>(stored),
              c.docs, static_cast<long>(c.words));
  MSG_displayf(gsv, "%s\n", line);
  if (!detail) return 0;
  if (FlatRewind(gsv, idx, cur) != 0) return -2;
  char text[1024];
  char aux[64];
  uint16_t doc = kFwEndDoc;
  size_t at = 0;
  auto flush = [&] {
    if (at > 0) MSG_displayf(gsv, "%s\n", text);
    at = 0;
    text[0] = 0;
  };
  auto add = [&](const char* piece) {
    const size_t n = strlen(piece);
    if (at + n + 1 >= sizeof(text)) flush();
    memcpy(text + at, piece, n + 1);
    at += n;
  };
  char piece[64];
  for (;;) {
    int r = FlatNext(gsv, idx, cur);
    if (r < 0) return -2;
    if (r == 1) break;
    if (cur->doc != doc) {
      flush();
      doc = cur->doc;
      STR_sprintf(gsv, piece, sizeof(piece), " %3d: <%ld> ", static_cast<int>(doc),
                  static_cast<long>(cur->ordinal));
      add(piece);
    }
    if (cur->zone) {
      STR_sprintf(gsv, piece, sizeof(piece), "%ld-%ld ", static_cast<long>(cur->position),
                  static_cast<long>(cur->last));
    } else {
      STR_sprintf(gsv, piece, sizeof(piece), "%ld ", static_cast<long>(cur->position));
    }
    add(piece);
    if (!cur->zone && FwAuxText(gsv, idx, cur, cur->ordinal, aux, sizeof(aux)) == 1) add(aux);
  }
  flush();
  return 0;
}

int FlatClearSizes(Gsv*, FwIndex*, FwCursor* cur) {
  cur->list_size = cur->aux1_size = cur->aux0_size = 0;
  cur->stored = 0;
  return 0;
}

// Compacts the auxiliary values of kept occurrences: `keep` runs of
// (source ordinal, count) are moved down in order.
void AuxMove(uint8_t* buffer, uint32_t size, int width, int32_t from, int32_t to, int32_t count) {
  if (buffer == nullptr || width <= 0 || count <= 0) return;
  const uint64_t src = static_cast<uint64_t>(from) * width;
  const uint64_t dst = static_cast<uint64_t>(to) * width;
  uint64_t n = static_cast<uint64_t>(count) * width;
  if (src >= size) return;
  if (src + n > size) n = size - src;
  memmove(buffer + dst, buffer + src, n);
}

// Renumbers a flat list through `map` (0xFFFF drops), skipping documents
// whose old number is marked in `deleted`. Carries auxiliary values when
// `aux`. The number of documents kept, or -2.
int FlatRenumberWith(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map, const uint8_t* deleted,
                     bool aux) {
  if (cur->list == nullptr) return 0;
  const uint32_t bound = cur->stored * 2 + 8;
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, bound + 4, kFwColourList));
  if (buffer == nullptr) return NoMemory(gsv);
  if (FlatRewind(gsv, idx, cur) != 0) {
    HEAP_free_huge(gsv, gsv->heap, buffer);
    return -2;
  }
  Out o{buffer, buffer};
  const uint8_t* p = cur->ptr;
  const uint8_t* end = cur->list + cur->list_size;
  int kept = 0;
  int32_t prev = -1;
  int32_t in_ord = 0, out_ord = 0;
  int w1 = aux ? idx->aux1_width : 0, w0 = aux ? idx->aux0_width : 0;
  while (cur->doc != kFwEndDoc) {
    const uint16_t old = cur->doc;
    const bool drop = map[old] == 0xFFFF || (deleted != nullptr && (deleted[old >> 3] & (1 << (old & 7))));
    const uint8_t* start = p;
    int32_t occ = 0;
    for (;;) {
      uint32_t n;
      if (FwNumGet(&p, end, &n) != 0) {
        HEAP_free_huge(gsv, gsv->heap, buffer);
        return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      }
      if (n == 0) break;
      if (!cur->zone) occ++;
    }
    if (!drop) {
      const int32_t now = map[old];
      if (now <= prev || now > kFwMaxDoc) {
        HEAP_free_huge(gsv, gsv->heap, buffer);
        return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      }
      o.Num(prev < 0 ? static_cast<uint32_t>(now) : static_cast<uint32_t>(now - prev));
      memcpy(o.p, start, static_cast<size_t>(p - start));
      o.p += p - start;
      prev = now;
      kept++;
      AuxMove(cur->aux1, cur->aux1_size, w1, in_ord, out_ord, occ);
      AuxMove(cur->aux0, cur->aux0_size, w0, in_ord, out_ord, occ);
      out_ord += occ;
    }
    in_ord += occ;
    int r = NextDoc(gsv, idx, cur, &p, end);
    if (r < 0) {
      HEAP_free_huge(gsv, gsv->heap, buffer);
      return -2;
    }
    if (r == 1) break;
  }
  if (kept == 0) o.p = o.base, o.Num(0xFFFF);
  const uint32_t stored = o.Size();
  TakeList(gsv, cur, buffer, stored);
  if (aux) {
    cur->aux1_size = static_cast<uint32_t>(out_ord * w1);
    cur->aux0_size = static_cast<uint32_t>(out_ord * w0);
  }
  FlatRewind(gsv, idx, cur);
  return kept;
}

int FlatRenumberAux(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map, const uint8_t* deleted) {
  return FlatRenumberWith(gsv, idx, cur, map, deleted, true);
}

// The smallest current document of the live cursors of a chain.
uint16_t MinDoc(FwCursor* chain) {
  uint16_t m = kFwEndDoc;
  for (FwCursor* c = chain; c != nullptr; c = c->next) m = std::min(m, c->doc);
  return m;
}

// Loads every cursor of a chain and steps it onto its first occurrence; the
// summed stored sizes through *total.
int LoadChain(Gsv* gsv, FwIndex* idx, FwCursor* chain, uint64_t* total) {
  *total = 0;
  for (FwCursor* c = chain; c != nullptr; c = c->next) {
    const FwFormat* f = FwCursorFormat(idx, c);
    if (f->load(gsv, idx, c, 0) != 0) return -2;
    *total += c->stored;
  }
  return 0;
}

int FlatUnion(Gsv* gsv, FwIndex* idx, FwCursor* first) {
  if (first->next == nullptr && !Filtering(idx, first)) return FlatLoad(gsv, idx, first, 0);
  uint64_t total;
  if (LoadChain(gsv, idx, first, &total) != 0) {
    FwFreeChainBuffers(gsv, first);
    return -2;
  }
  if (total > kFwUnionMax) {
    FwFreeChainBuffers(gsv, first);
    return MSG_push(gsv, kMsgError, kMsgFwUnionSize), kMsgFwUnionSize;
  }
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, total + 16, kFwColourList));
  if (buffer == nullptr) {
    FwFreeChainBuffers(gsv, first);
    return NoMemory(gsv);
  }
  auto fail = [&] {
    HEAP_free_huge(gsv, gsv->heap, buffer);
    FwFreeChainBuffers(gsv, first);
    return -2;
  };
  for (FwCursor* c = first; c != nullptr; c = c->next) {
    if (FlatNext(gsv, idx, c) < 0) return fail();
  }
  Out o{buffer, buffer};
  int32_t prev_doc = -1;
  const bool zone = first->zone;
  for (;;) {
    const uint16_t doc = MinDoc(first);
    if (doc == kFwEndDoc) break;
    o.Num(prev_doc < 0 ? doc : static_cast<uint32_t>(doc - prev_doc));
    prev_doc = doc;
    int32_t prev = 0;
    for (;;) {
      int32_t best = -1, best_last = -1;
      for (FwCursor* c = first; c != nullptr; c = c->next) {
        if (c->doc != doc) continue;
        if (best < 0 || c->position < best || (zone && c->position == best && c->last > best_last)) {
          best = c->position;
          best_last = c->last;
        }
      }
      if (best < 0) break;
      if (zone) {
        o.Num(static_cast<uint32_t>(best - prev + 4));
        o.Num(static_cast<uint32_t>(best_last - best + 1));
      } else {
        o.Num(static_cast<uint32_t>(best - prev));
      }
      prev = best;
      for (FwCursor* c = first; c != nullptr; c = c->next) {
        while (c->doc == doc && (zone ? c->position >= best && c->last <= best_last : c->position == best)) {
          if (FlatNext(gsv, idx, c) < 0) return fail();
        }
      }
    }
    o.Num(0);
  }
  const uint32_t stored = o.Size();
  // The chain's buffers go; the union becomes the first cursor's list.
  for (FwCursor* c = first->next; c != nullptr; c = c->next) FwBufFree(gsv, c);
  FwBufFree(gsv, first);
  first->list = nullptr;
  TakeList(gsv, first, buffer, stored);
  return FlatRewind(gsv, idx, first);
}

// Counts the numbers of one document from `p`, its first, up to the 0 that
// ends it, when every number takes one or two bytes and there are fewer
// than kFastDocNumbers of them: then each number ends in the document's
// only bytes below 0x80 other than the 0, no number is 0, and no sum of
// them passes kFwMaxPosition. Returns the byte after the 0 with the count
// in *count; nullptr when these rules do not settle it (a longer number, a
// 0 inside a number, a list that ends first), for the caller to decode
// number by number.
constexpr uint32_t kFastDocNumbers = 32768;  // 32,767 numbers of 16,383 stay below kFwMaxPosition
static_assert(uint64_t{16383} * (kFastDocNumbers - 1) <= static_cast<uint64_t>(kFwMaxPosition));

inline const uint8_t* CountDocFast(const uint8_t* p, const uint8_t* end, uint32_t* count) {
  uint32_t n = 0;
  uint32_t carry = 0;  // the byte before p has the high bit
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - p >= 16 && n < kFastDocNumbers) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto h = static_cast<uint32_t>(_mm_movemask_epi8(v));
    const auto z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const uint32_t after_high = (h << 1) | carry;  // bit i: byte i - 1 has the high bit
    uint32_t take = 0xFFFF;
    if (z != 0) take = (1u << __builtin_ctz(z)) - 1;
    // A byte with the high bit after another starts a third byte.
    if ((h & after_high & take) != 0) return nullptr;
    if (z != 0) {
      if ((after_high & (take + 1)) != 0) return nullptr;  // the 0 ends a longer number
      n += static_cast<uint32_t>(Bits16(~h & take));
      if (n >= kFastDocNumbers) return nullptr;
      *count = n;
      return p + __builtin_ctz(z) + 1;
    }
    n += static_cast<uint32_t>(Bits16(~h));
    carry = h >> 15;
    p += 16;
  }
#endif
  for (; p < end && n < kFastDocNumbers; p++) {
    const uint32_t b = *p;
    const uint32_t high = b >> 7;
    if (b == 0) {
      if (carry) return nullptr;
      *count = n;
      return p + 1;
    }
    if (high & carry) return nullptr;
    n += high ^ 1;
    carry = high;
  }
  return nullptr;
}

// Adds `n` occurrences of `doc` to the counts and sets its bit.
inline void AddCount(uint16_t* counts, uint8_t* bits, uint32_t doc, uint32_t n) {
  if (counts != nullptr) counts[doc] = static_cast<uint16_t>(std::min<uint32_t>(counts[doc] + n, 0xFFFF));
  if (bits != nullptr) bits[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
}

// Counts whole documents sixteen bytes at a time from `p`, the first number
// of document *doc, under CountDocFast's rules, while every difference to the
// next document is one byte and reaches no document past kFwMaxDoc, and no
// counted document lies at or past `docs`. A block is taken when its 0s end
// documents (none follows a byte with the high bit), the byte after each is
// a difference (neither 0 nor with the high bit) and no two bytes in a row
// have the high bit; the numbers of a document are then the other bytes
// below 0x80 up to its 0. Returns the first number of the document where it
// stopped (`p` when it took none), *doc and *ordinal moved past the
// documents counted.
inline const uint8_t* CountDocsFast(const uint8_t* p, const uint8_t* end, uint32_t* doc, uint32_t docs,
                                    int32_t* ordinal, uint16_t* counts, uint8_t* bits) {
  const uint8_t* start = p;  // the first number of the document under way
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  uint32_t n = 0;      // numbers of that document in the blocks before
  uint32_t carry = 0;  // the byte before the block has the high bit
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto h = static_cast<uint32_t>(_mm_movemask_epi8(v));
    auto z = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    // A 0 in the last byte leaves its difference to the next block.
    const uint32_t len = (z & 0x8000) ? 15 : 16;
    const uint32_t m = (1u << len) - 1;
    h &= m;
    z &= m;
    const uint32_t after_high = ((h << 1) | carry) & m;
    const uint32_t diffs = (z << 1) & m;
    if ((after_high & (h | z)) != 0 || (diffs & (h | z)) != 0) break;
    const uint32_t ends = ~(h | z | diffs) & m;
    uint32_t from = 0;  // the block's first byte of the document under way
    for (uint32_t rest = z; rest != 0; rest &= rest - 1) {
      const uint32_t i = static_cast<uint32_t>(__builtin_ctz(rest));
      const uint32_t k = n + static_cast<uint32_t>(Bits16(ends & ((1u << i) - 1) & ~((1u << from) - 1)));
      const uint32_t d = p[i + 1];
      if (k >= kFastDocNumbers || (k != 0 && *doc >= docs) || *doc + d > static_cast<uint32_t>(kFwMaxDoc)) {
        return start;
      }
      if (k != 0) AddCount(counts, bits, *doc, k);
      *ordinal += static_cast<int32_t>(k);
      *doc += d;
      n = 0;
      from = i + 2;
      start = p + from;
    }
    n += static_cast<uint32_t>(Bits16(ends & ~((1u << from) - 1)));
    if (n >= kFastDocNumbers) break;
    carry = (h >> (len - 1)) & 1;
    p += len;
  }
#else
  (void)end, (void)doc, (void)docs, (void)ordinal, (void)counts, (void)bits;
#endif
  return start;
}

}  // namespace

int FwDocCounts(Gsv* gsv, FwIndex* idx, FwCursor* cur, uint32_t docs, uint16_t* counts, uint8_t* bits) {
  auto add = [&](uint32_t doc, uint32_t n) { AddCount(counts, bits, doc, n); };
  const FwFormat* f = FwCursorFormat(idx, cur);
  if (f != &kFwFlat || cur->zone || Filtering(idx, cur)) {
    for (;;) {
      const int r = f->next(gsv, idx, cur);
      if (r == 1) return 0;
      if (r < 0) return -2;
      if (cur->doc >= docs) return FwListDamaged(gsv, idx, cur, kMsgFwRead);
      add(cur->doc, 1);
    }
  }
  // The flat list decoded in place: the same checks as FlatNext, a document
  // at a time. Documents read from their start are counted by
  // CountDocsFast, one by CountDocFast, where they can be, else number by
  // number (always so while the task yields between documents).
  if (cur->doc == kFwEndDoc) return 0;
  const uint8_t* p = cur->ptr;
  const uint8_t* const end = cur->list + cur->list_size;
  uint32_t doc = cur->doc;
  uint32_t position = static_cast<uint32_t>(cur->position);
  uint32_t n = 0;
  int32_t ordinal = cur->ordinal;
  auto damaged = [&] {
    cur->ptr = p;
    cur->ordinal = ordinal;
    return FwListDamaged(gsv, idx, cur, kMsgFwRead);
  };
  const bool yield = gsv->yield != nullptr;
  if (yield && ENG_yield(gsv, static_cast<int>(doc) + 4000) != 0) return -2;
  for (;;) {
    bool ended = false;  // the document's 0 is passed
    if (n == 0 && position == 0) {
      if (!yield) {
        const uint8_t* next = CountDocsFast(p, end, &doc, docs, &ordinal, counts, bits);
        if (next != p) cur->first_of_doc = ordinal + 1;
        p = next;
      }
      uint32_t k = 0;
      const uint8_t* next = CountDocFast(p, end, &k);
      // A document past the partition is left to the number-by-number
      // decode, which stops at its first occurrence.
      if (next != nullptr && (k == 0 || doc < docs)) {
        if (k != 0) add(doc, k);
        ordinal += static_cast<int32_t>(k);
        p = next;
        ended = true;
      }
    }
    if (!ended) {
      uint32_t v;
      if (p < end && *p < 0x80) {
        v = *p++;
      } else if (FwNumGet(&p, end, &v) != 0) {
        return damaged();
      }
      if (v != 0) {
        position += v;
        if (position > static_cast<uint32_t>(kFwMaxPosition)) return damaged();
        if (n == 0 && doc >= docs) return damaged();
        n++;
        ordinal++;
        continue;
      }
      if (n != 0) add(doc, n);
    }
    n = 0;
    uint32_t d;
    if (FwNumGet(&p, end, &d) != 0) return damaged();
    if (d == 0xFFFF) {
      cur->doc = kFwEndDoc;
      cur->position = 0;
      cur->ordinal = ordinal;
      cur->ptr = p;
      return 0;
    }
    if (doc + d > static_cast<uint32_t>(kFwMaxDoc)) return damaged();
    doc += d;
    position = 0;
    cur->first_of_doc = ordinal + 1;
    if (yield && ENG_yield(gsv, static_cast<int>(doc) + 4000) != 0) {
      cur->doc = static_cast<uint16_t>(doc);
      cur->ptr = p;
      cur->ordinal = ordinal;
      return -2;
    }
  }
}

int FwDocPositions(Gsv* gsv, FwIndex* idx, FwCursor* cur, FwPositions* out) {
  const FwFormat* f = FwCursorFormat(idx, cur);
  const uint16_t doc = cur->doc;
  if (f != &kFwFlat || cur->zone || Filtering(idx, cur)) {
    for (;;) {
      const int r = f->next(gsv, idx, cur);
      if (r != 0 || cur->doc != doc) return r;
      out->push_back(static_cast<uint32_t>(cur->position));
    }
  }
  // FlatNext's loop, kept going through the document.
  if (doc == kFwEndDoc) return 1;
  if (gsv->yield != nullptr && ENG_yield(gsv, doc + 4000) != 0) return -2;
  // The ordinal is kept here and stored in the cursor before anything that
  // reads it there; the document changes only with NextDoc.
  const uint8_t* p = cur->ptr;
  const uint8_t* const end = cur->list + cur->list_size;
  uint32_t position = static_cast<uint32_t>(cur->position);
  int32_t ordinal = cur->ordinal;
  bool next = false;
  for (;;) {
#if defined(__SSE2__)
    // A run of one-byte differences (no 0 that ends the document, no byte of
    // a longer number) is added up sixteen bytes at a time.
    if (!next && end - p >= 16) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto stops = static_cast<uint32_t>(_mm_movemask_epi8(bytes)) |
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
      const auto run = static_cast<uint32_t>(__builtin_ctz(stops | 0x10000u));
      if (run > 1) {
        // Running sums in 16-bit lanes (at most 16 * 127), then the
        // positions in 32-bit ones.
        __m128i low = _mm_unpacklo_epi8(bytes, zero);
        __m128i high = _mm_unpackhi_epi8(bytes, zero);
        low = _mm_add_epi16(low, _mm_slli_si128(low, 2));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 2));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 4));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 4));
        low = _mm_add_epi16(low, _mm_slli_si128(low, 8));
        high = _mm_add_epi16(high, _mm_slli_si128(high, 8));
        const __m128i carry = _mm_shufflehi_epi16(low, 0xFF);
        high = _mm_add_epi16(high, _mm_unpackhi_epi64(carry, carry));
        const __m128i base = _mm_set1_epi32(static_cast<int32_t>(position));
        const size_t n = out->size();
        out->resize(n + 16);
        auto* to = reinterpret_cast<__m128i*>(out->data() + n);
        _mm_storeu_si128(to, _mm_add_epi32(base, _mm_unpacklo_epi16(low, zero)));
        _mm_storeu_si128(to + 1, _mm_add_epi32(base, _mm_unpackhi_epi16(low, zero)));
        _mm_storeu_si128(to + 2, _mm_add_epi32(base, _mm_unpacklo_epi16(high, zero)));
        _mm_storeu_si128(to + 3, _mm_add_epi32(base, _mm_unpackhi_epi16(high, zero)));
        const uint32_t last = out->data()[n + run - 1];
        // Positions only rise: the last of the run is checked for them all,
        // and a run past the largest is left to the checks below.
        out->resize(last <= static_cast<uint32_t>(kFwMaxPosition) ? n + run : n);
        if (last <= static_cast<uint32_t>(kFwMaxPosition)) {
          position = last;
          ordinal += static_cast<int32_t>(run);
          p += run;
          continue;
        }
      }
    }
#endif
    uint32_t v;
    if (p < end && *p < 0x80) {
      v = *p++;
    } else if (FwNumGet(&p, end, &v) != 0) {
      cur->position = static_cast<int32_t>(position);
      cur->ordinal = ordinal;
      return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    }
    if (v == 0) {
      cur->ordinal = ordinal;
      const int r = NextDoc(gsv, idx, cur, &p, end);
      cur->ptr = p;
      if (r != 0) return r;
      next = cur->doc != doc;
      position = 0;
      continue;
    }
    position += v;
    if (position > static_cast<uint32_t>(kFwMaxPosition)) {
      cur->ordinal = ordinal;
      return FwListDamaged(gsv, idx, cur, kMsgFwRead);
    }
    ordinal++;
    if (next) {
      cur->ordinal = ordinal;
      cur->position = static_cast<int32_t>(position);
      cur->ptr = p;
      return 0;
    }
    out->push_back(position);
  }
}

namespace {

int FlatMarkDocs(Gsv* gsv, FwIndex* idx, FwCursor* chain, uint8_t* marks, const uint16_t* weights,
                 uint16_t* count) {
  return FwMarkChain(gsv, idx, chain, marks, weights, count);
}

int FlatEncode(Gsv* gsv, FwIndex* idx, FwCursor* cur, const FwOccRecord* records, int32_t first, int32_t docs,
               int32_t count, uint32_t limit) {
  if (first == 0 || count == 0) return 1;
  const bool zone = cur->zone;
  const uint64_t need = zone ? 2ull * docs + 2ull * count : 2ull * docs + count;
  auto too_big = [&] {
    FwBufFree(gsv, cur);
    FlatClearSizes(gsv, idx, cur);
    return 2;
  };
  if (need >= limit) return too_big();
  // The most the list can take: a document's number (3 bytes) and its end
  // (1), and per occurrence a position (4) or a zone's marker, start and
  // length (9).
  const uint64_t size = zone ? 4ull * docs + 9ull * count + 1 : 4ull * docs + 4ull * count + 1;
  FwBufFree(gsv, cur);
  cur->list = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, size + 8, kFwColourList));
  if (cur->list == nullptr) return NoMemory(gsv);
  Out o{cur->list, cur->list};
  int32_t doc = -1;
  int32_t prev = 0;
  int32_t occurrences = 0;
  for (int32_t i = first; i != 0;) {
    const FwOccRecord& r = records[i];
    int32_t next = r.next;
    int32_t end = 0, flags = 0;
    if (zone) {
      if (next == 0) break;
      end = records[next].position;
      flags = records[next].doc;
      next = records[next].next;
      // An instance still open or empty holds nothing.
      if (end <= r.position) {
        i = next;
        continue;
      }
    }
    if (r.doc != doc) {
      if (doc >= 0) {
        if (r.doc < doc) {
          i = next;
          continue;
        }
        o.Num(0);
        o.Num(static_cast<uint32_t>(r.doc - doc));
      } else {
        o.Num(r.doc);
      }
      doc = r.doc;
      prev = 0;
    }
    if (zone) {
      if (r.position < prev || r.position < 0) {
        i = next;
        continue;
      }
      if (flags & 2) o.Num(1);
      o.Num(static_cast<uint32_t>(r.position - prev + 4));
      o.Num(static_cast<uint32_t>(end - r.position));
    } else {
      // Positions rise within a document; a repeated one is not stored twice.
      if (r.position <= prev || r.position > kFwMaxPosition) {
        i = next;
        continue;
      }
      o.Num(static_cast<uint32_t>(r.position - prev));
    }
    prev = r.position;
    occurrences++;
    i = next;
  }
  if (doc < 0) {
    FwBufFree(gsv, cur);
    return 1;
  }
  o.Num(0);
  cur->stored = o.Size();
  cur->list_size = cur->stored;
  if (cur->stored >= limit) return too_big();
  if (!zone) {
    cur->aux1_size = static_cast<uint32_t>(occurrences * idx->aux1_width);
    cur->aux0_size = static_cast<uint32_t>(occurrences * idx->aux0_width);
  }
  return 0;
}

int FlatConcat(Gsv* gsv, FwIndex* idx, FwCursor* target, FwCursor* const* sources, const uint16_t* offsets,
               int n, uint32_t limit, const uint8_t* deleted) {
  const bool zone = target->zone;
  uint64_t total = 4;
  uint64_t a1 = 0, a0 = 0;
  for (int k = 0; k < n; k++) {
    total += sources[k]->stored + 3;
    a1 += sources[k]->aux1_size;
    a0 += sources[k]->aux0_size;
  }
  if (total > limit) {
    FwBufFree(gsv, target);
    FlatClearSizes(gsv, idx, target);
    return static_cast<int>(std::min<uint64_t>(total, 0x7FFFFFFF));
  }
  const bool aux = !zone && (idx->aux1_field >= 0 || idx->aux0_field >= 0);
  FwBufFree(gsv, target);
  auto* buffer = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, total + 8, kFwColourList));
  uint8_t* aux1 =
      aux && a1 ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, a1, kFwColourList)) : nullptr;
  uint8_t* aux0 =
      aux && a0 ? static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, a0, kFwColourList)) : nullptr;
  if (buffer == nullptr || (aux && a1 && aux1 == nullptr) || (aux && a0 && aux0 == nullptr)) {
    if (buffer) HEAP_free_huge(gsv, gsv->heap, buffer);
    if (aux1) HEAP_free_huge(gsv, gsv->heap, aux1);
    if (aux0) HEAP_free_huge(gsv, gsv->heap, aux0);
    return NoMemory(gsv);
  }
  auto fail = [&] {
    HEAP_free_huge(gsv, gsv->heap, buffer);
    if (aux1) HEAP_free_huge(gsv, gsv->heap, aux1);
    if (aux0) HEAP_free_huge(gsv, gsv->heap, aux0);
    return -2;
  };
  Out o{buffer, buffer};
  int32_t prev = -1;
  uint32_t out1 = 0, out0 = 0;
  for (int k = 0; k < n; k++) {
    FwCursor* s = sources[k];
    if (s->list == nullptr || s->stored == 0) continue;
    const uint8_t* p = s->list;
    const uint8_t* end = s->list + s->stored;
    uint32_t v;
    if (FwNumGet(&p, end, &v) != 0) return FwListDamaged(gsv, idx, s, kMsgFwRead), fail();
    if (v == 0xFFFF) continue;
    uint32_t doc = v;
    int32_t ord = 0;
    const int w1 = idx->aux1_width, w0 = idx->aux0_width;
    for (;;) {
      if (doc > static_cast<uint32_t>(kFwMaxDoc)) return FwListDamaged(gsv, idx, s, kMsgFwRead), fail();
      const uint32_t merged = doc + offsets[k];
      const uint8_t* start = p;
      int32_t occ = 0;
      for (;;) {
        uint32_t x;
        if (FwNumGet(&p, end, &x) != 0) return FwListDamaged(gsv, idx, s, kMsgFwRead), fail();
        if (x == 0) break;
        occ++;
      }
      const bool drop = merged > static_cast<uint32_t>(kFwMaxDoc) || static_cast<int32_t>(merged) <= prev ||
                        (deleted != nullptr && (deleted[merged >> 3] & (1 << (merged & 7))));
      if (!drop) {
        o.Num(prev < 0 ? merged : merged - static_cast<uint32_t>(prev));
        memcpy(o.p, start, static_cast<size_t>(p - start));
        o.p += p - start;
        prev = static_cast<int32_t>(merged);
        if (aux1 && w1 > 0) {
          const uint64_t at = static_cast<uint64_t>(ord) * w1;
          uint64_t len = static_cast<uint64_t>(occ) * w1;
          if (at < s->aux1_size)
            memcpy(aux1 + out1, s->aux1 + at, std::min<uint64_t>(len, s->aux1_size - at));
          out1 += static_cast<uint32_t>(len);
        }
        if (aux0 && w0 > 0) {
          const uint64_t at = static_cast<uint64_t>(ord) * w0;
          uint64_t len = static_cast<uint64_t>(occ) * w0;
          if (at < s->aux0_size)
            memcpy(aux0 + out0, s->aux0 + at, std::min<uint64_t>(len, s->aux0_size - at));
          out0 += static_cast<uint32_t>(len);
        }
      }
      ord += occ;
      if (p >= end) break;
      uint32_t d;
      if (FwNumGet(&p, end, &d) != 0) return FwListDamaged(gsv, idx, s, kMsgFwRead), fail();
      if (d == 0xFFFF) break;
      doc += d;
    }
  }
  // Every copied document ends with its 0; an empty join is the end mark alone.
  if (prev < 0) o.Num(0xFFFF);
  const uint32_t stored = o.Size();
  FwNumPut(o.p, 0xFFFF);
  target->list = buffer;
  target->stored = stored;
  target->list_size = stored + 3;
  target->aux1 = aux1;
  target->aux1_size = aux1 ? out1 : 0;
  target->aux0 = aux0;
  target->aux0_size = aux0 ? out0 : 0;
  return 0;
}

}  // namespace

int FwRenumber(Gsv* gsv, FwIndex* idx, FwCursor* cur, const uint16_t* map) {
  if (FwCursorFormat(idx, cur)->kind == 0) return kFwPara.renumber_aux(gsv, idx, cur, map, nullptr);
  return FlatRenumberWith(gsv, idx, cur, map, nullptr, false);
}

extern const FwFormat kFwFlat = {
    1,          0x0001,     FlatLoad,   FlatSeekDoc, FlatNext, FlatMarkDocs,   FlatUnion,       nullptr,
    FlatWindow, FlatEncode, FlatConcat, FlatCount,   FlatDump, FlatClearSizes, FlatRenumberAux, FwRenumber,
};
