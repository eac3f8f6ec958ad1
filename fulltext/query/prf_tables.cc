// The tables of a query profile: element pools, hash tables, the wildcard
// set, the leaf table and the field table.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/query/lng_files.h"
#include "fulltext/query/prf_internal.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Passed as the last argument of every heap allocation and string copy made for these tables.
constexpr int kColour = 0;

// Uses the language's lower-case table when one is set. Otherwise just ASCII A to Z are moved by
// 32, so 'A' (65) becomes 'a' (97) and bytes above 127 stay as they are.
uint8_t Lower(Gsv* gsv, uint8_t c) {
  return gsv->lng.tolower != nullptr ? gsv->lng.tolower[c]
                                     : static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}
bool IsUpper(Gsv* gsv, uint8_t c) {
  return gsv->lng.ctype != nullptr ? (gsv->lng.ctype[c] & kCtypeUpper) != 0 : (c >= 'A' && c <= 'Z');
}
// The language's own comparison takes precedence, with 0 meaning equal. The hash used beside this
// function must fold in the same way, because keys with different hashes are never compared here.
bool FoldEqual(Gsv* gsv, const char* a, const char* b) {
  if (gsv->lng.fold_compare != nullptr) return gsv->lng.fold_compare(gsv, a, b) == 0;
  for (; *a != 0 && *b != 0; a++, b++) {
    if (Lower(gsv, static_cast<uint8_t>(*a)) != Lower(gsv, static_cast<uint8_t>(*b))) return false;
  }
  // The loop ends as soon as either string does, so the two are equal only if both stand at their
  // terminator. "cat" against "cats" compares 0 with 's' and fails.
  return *a == *b;
}
bool ExactEqual(Gsv*, const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A lower-case copy into `out` of at most size - 1 characters.
void LowerCopy(Gsv* gsv, char* out, const char* in, size_t size) {
  // size must be at least 1, because the terminator is written even when no character fits. A
  // longer input is cut without notice.
  size_t n = 0;
  for (; in[n] != 0 && n + 1 < size; n++) out[n] = static_cast<char>(Lower(gsv, static_cast<uint8_t>(in[n])));
  out[n] = 0;
}

// The stem of a word (lower-cased first) into the table's work buffer.
const char* StemOf(Gsv* gsv, Ltab* t, const char* word) {
  // The returned pointer is the table's shared work buffer, so the next call overwrites it.
  // Callers use it at once, for a lookup or for a copy to the heap.
  char folded[256];
  LowerCopy(gsv, folded, word, sizeof folded);
  // A negative result means that no stem was produced. The lower-cased word then serves as its own
  // stem, so the word can still be stored and found.
  if (LngStem(gsv, t->work, folded, sizeof t->work) < 0) std::memcpy(t->work, folded, sizeof folded);
  t->work[sizeof t->work - 1] = 0;
  return t->work;
}

// Turns the numeric code into text so that it can be the key of an ordinary string hash table.
// Eight hex digits and the terminator take 9 of the 12 bytes that the callers provide.
void SoundexOf(Gsv* gsv, const char* word, char* out) {
  const uint32_t code = gsv->lng.soundex != nullptr ? gsv->lng.soundex(gsv, word) : 0;
  std::snprintf(out, 12, "%08x", code);
}

}  // namespace

// ---------------------------------------------------------------------------
// Pools.

int PrfPoolCreate(Gsv* gsv, PrfPool** out, int size, int count) {
  *out = nullptr;
  // A free element stores the link to the next free one in its own first bytes, so it must be able
  // to hold a pointer. Rounding up to a multiple of 8 keeps neighbouring elements aligned.
  if (size < static_cast<int>(sizeof(void*))) size = sizeof(void*);
  size = (size + 7) & ~7;
  // Without a count, a chunk is sized to stay near 2 KB. An element of 24 bytes gives 2044 / 24 =
  // 85 elements and a chunk of 24 * 85 + 8 = 2048 bytes. An element larger than 2044 bytes gets a
  // chunk of its own.
  if (count <= 0) count = 2044 / size > 0 ? 2044 / size : 1;
  auto* p = static_cast<PrfPool*>(HEAP_alloc(gsv, gsv->heap, sizeof(PrfPool), kColour));
  if (p == nullptr) return -2;
  p->size = static_cast<uint16_t>(size);
  p->count = static_cast<uint16_t>(count);
  // The extra 8 bytes are the chunk header, which holds the link to the previously allocated
  // chunk. The lists and counters are not set here, so the pool depends on HEAP_alloc returning
  // zeroed memory.
  p->chunk_size = static_cast<uint32_t>(size * count + 8);
  *out = p;
  return 0;
}

// Gives back whole chunks, so elements still in use vanish with them and need not be returned
// first. A null pool is accepted, which lets half-built tables be released with the same call.
void PrfPoolFree(Gsv* gsv, PrfPool* pool) {
  if (pool == nullptr) return;
  void* c = pool->chunks;
  while (c != nullptr) {
    // The link lies inside the chunk, so it has to be read before the chunk is freed.
    void* next = *static_cast<void**>(c);
    HEAP_free(gsv, gsv->heap, c);
    c = next;
  }
  HEAP_free(gsv, gsv->heap, pool);
}

// Hands out a zeroed element and allocates a new chunk only when the free list is empty. Returns
// null if that allocation fails, with the pool unchanged and no message pushed; reporting is left
// to the caller.
void* PrfPoolNew(Gsv* gsv, PrfPool* pool) {
  if (pool->free_list == nullptr) {
    auto* chunk = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, pool->chunk_size, kColour));
    if (chunk == nullptr) return nullptr;
    *reinterpret_cast<void**>(chunk) = pool->chunks;
    pool->chunks = chunk;
    pool->chunk_count++;
    // Threading the elements from last to first leaves the lowest address at the head of the free
    // list, so a new chunk is handed out in ascending order.
    for (int i = pool->count - 1; i >= 0; i--) {
      char* e = chunk + 8 + static_cast<size_t>(i) * pool->size;
      *reinterpret_cast<void**>(e) = pool->free_list;
      pool->free_list = e;
    }
  }
  void* e = pool->free_list;
  pool->free_list = *static_cast<void**>(e);
  // Wipes the free list link as well. Callers depend on this: ltabAttach, for one, never sets the
  // next pointer of the first occurrence in a list.
  std::memset(e, 0, pool->size);
  pool->used++;
  return e;
}

// The element must come from this same pool and must not be used afterwards: its content is
// cleared and its first bytes become the free list link. Chunks are not returned to the heap until
// the pool is freed.
void PrfPoolPut(Gsv*, PrfPool* pool, void* element) {
  if (element == nullptr) return;
  std::memset(element, 0, pool->size);
  *static_cast<void**>(element) = pool->free_list;
  pool->free_list = element;
  pool->used--;
}

// Numbers the elements by chunk age and then by place in the chunk, so an index stays the same
// when further chunks are added. Returns -1 for an address outside the pool. PrfPoolItem is the
// inverse.
long PrfPoolIndex(PrfPool* pool, const void* element) {
  long base = 0;
  std::vector<char*> chunks;
  for (void* c = pool->chunks; c != nullptr; c = *static_cast<void**>(c))
    chunks.push_back(static_cast<char*>(c));
  // The chunk list runs from newest to oldest, so it is walked backwards to count from the oldest.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    const char* first = *it + 8;
    const auto* e = static_cast<const char*>(element);
    if (e >= first && e < first + static_cast<size_t>(pool->count) * pool->size) {
      return base + (e - first) / pool->size;
    }
    base += pool->count;
  }
  return -1;
}

// Turns an index back into an element address, whether that element is in use or free. An index
// that is negative or beyond the allocated chunks gives null.
void* PrfPoolItem(PrfPool* pool, long index) {
  if (index < 0 ||
      static_cast<unsigned long>(index) >= static_cast<unsigned long>(pool->chunk_count) * pool->count) {
    return nullptr;
  }
  // Converts the age of a chunk into steps from the newest one. With 3 chunks of 10 elements,
  // index 5 needs 3 - 1 - 0 = 2 steps to reach the oldest chunk, and index 25 needs none.
  long chunk = static_cast<long>(pool->chunk_count) - 1 - index / pool->count;
  void* c = pool->chunks;
  while (chunk-- > 0 && c != nullptr) c = *static_cast<void**>(c);
  return c == nullptr ? nullptr : static_cast<char*>(c) + 8 + (index % pool->count) * pool->size;
}

void PrfPoolStats(PrfPool* pool, long* used, long* free, long* chunks, long* bytes) {
  *used = pool->used;
  *chunks = pool->chunk_count;
  *free = static_cast<long>(pool->chunk_count) * pool->count - pool->used;
  *bytes = static_cast<long>(pool->chunk_count) * pool->chunk_size;
}

void PrfPoolDump(Gsv* gsv, PrfPool* pool, const char* name) {
  long used = 0, free = 0, chunks = 0, bytes = 0;
  PrfPoolStats(pool, &used, &free, &chunks, &bytes);
  char line[160];
  std::snprintf(line, sizeof line, "%s: (Mem,Alc,Fre,Pgs: %ld %ld %ld %ld)", name, bytes, used, free, chunks);
  MSG_push(gsv, kMsgDbg, -4, line);
}

// Pushes the message and returns the status, so that a caller can report and leave in one
// statement. The argument is the name of the function that ran out of memory.
int PrfNoMemory(Gsv* gsv, const char* function) {
  MSG_push(gsv, kMsgError, kMsgPrfNoMemory, function);
  return kPrfNoMemory;
}

// Negative statuses use the failure message and the others the status message. The status comes
// back unchanged, and a null text is replaced because the message formats a string.
int PrfError(Gsv* gsv, int status, const char* text, long value) {
  MSG_push(gsv, kMsgError, status >= 0 ? kMsgPrfStatus : kMsgPrfFailure, static_cast<long>(status),
           text != nullptr ? text : "", value);
  return status;
}

// ---------------------------------------------------------------------------
// Hash tables.

int PrfHtabNew(Gsv* gsv, PrfHtab** out, int count, PrfHashFn hash, PrfEqualFn equal) {
  *out = nullptr;
  // Counts below 4 mean the default of 128. Any other count must be a power of two, because the
  // mask count - 1 selects the bucket, and at most 32768, because the count is kept in 16 bits.
  if (count < 4) count = 128;
  if ((count & (count - 1)) != 0 || count > 32768) return -2;
  auto* t = static_cast<PrfHtab*>(HEAP_alloc(gsv, gsv->heap, sizeof(PrfHtab), kColour));
  if (t == nullptr) return PrfNoMemory(gsv, "PrfHtabNew");
  t->buckets = static_cast<PrfHentry**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(PrfHentry*) * count, kColour));
  if (t->buckets == nullptr) {
    HEAP_free(gsv, gsv->heap, t);
    return PrfNoMemory(gsv, "PrfHtabNew");
  }
  t->count = static_cast<uint16_t>(count);
  t->mask = static_cast<uint16_t>(count - 1);
  // The two functions must agree: keys that equal treats as the same must get the same hash, or a
  // lookup will miss them.
  t->hash = hash;
  t->equal = equal;
  *out = t;
  return 0;
}

// Frees the bucket array and the table but not the entries, which are embedded in the leaves that
// own them.
void PrfHtabFree(Gsv* gsv, PrfHtab* t) {
  if (t == nullptr) return;
  HEAP_free_huge(gsv, gsv->heap, t->buckets);
  HEAP_free(gsv, gsv->heap, t);
}

// Puts the entry at the head of its chain without looking for a duplicate, so callers that want
// unique keys must search first. The key is not copied and must stay valid as long as the entry is
// in the table.
void PrfHtabAdd(Gsv* gsv, PrfHtab* t, PrfHentry* e) {
  e->hash = t->hash(gsv, e->key);
  PrfHentry*& head = t->buckets[e->hash & t->mask];
  e->chain = head;
  head = e;
  t->entries++;
}

// The tag is the full hash of the key, computed by the caller. Comparing it first avoids a string
// comparison for entries that merely share the bucket.
PrfHentry* PrfHtabFindKey(Gsv* gsv, PrfHtab* t, const char* key, uint16_t tag) {
  for (PrfHentry* e = t->buckets[tag & t->mask]; e != nullptr; e = e->chain) {
    if (e->hash == tag && t->equal(gsv, e->key, key)) return e;
  }
  return nullptr;
}

PrfHentry* PrfHtabFind(Gsv* gsv, PrfHtab* t, const char* key) {
  return PrfHtabFindKey(gsv, t, key, t->hash(gsv, key));
}

// Finds the bucket from the hash stored by PrfHtabAdd, so the key itself is not read. Returns -2
// if the entry is not in its chain, and the entry count then stays as it was.
int PrfHtabRemove(Gsv*, PrfHtab* t, PrfHentry* e) {
  for (PrfHentry** p = &t->buckets[e->hash & t->mask]; *p != nullptr; p = &(*p)->chain) {
    if (*p == e) {
      *p = e->chain;
      e->chain = nullptr;
      t->entries--;
      return 0;
    }
  }
  return -2;
}

// Walks the chains twice, because the limit for a long chain depends on the total found in the
// first pass.
long PrfHtabStats(PrfHtab* t, int* rows, int* shortest, int* longest, int* long_chains) {
  long total = 0;
  *rows = t->count;
  *shortest = 1 << 30;
  *longest = 0;
  *long_chains = 0;
  for (int i = 0; i < t->count; i++) {
    int n = 0;
    for (PrfHentry* e = t->buckets[i]; e != nullptr; e = e->chain) n++;
    total += n;
    if (n < *shortest) *shortest = n;
    if (n > *longest) *longest = n;
  }
  // A chain is long when it exceeds 1.2 times the average. For 128 entries in 64 rows the average
  // is 2 and the limit 6.0 * 128 / 64 / 5.0 = 2.4, so chains of 3 or more are counted.
  const double limit = 6.0 * total / t->count / 5.0;
  for (int i = 0; i < t->count; i++) {
    int n = 0;
    for (PrfHentry* e = t->buckets[i]; e != nullptr; e = e->chain) n++;
    if (n > limit) ++*long_chains;
  }
  // A negative result signals that the chains and the entry counter disagree. Finding 5 entries
  // where the counter says 7 returns -12.
  if (total != static_cast<long>(t->entries)) return -(total + static_cast<long>(t->entries));
  return total;
}

// ---------------------------------------------------------------------------
// Wildcard set.

namespace {

constexpr char kWildChars[] = "\t!*?[\\{";

// The zero test is needed because strchr also finds the terminator of the list. The leading tab
// belongs to the list but is not a pattern character.
bool IsWildChar(char c) { return c != 0 && c != '\t' && std::strchr(kWildChars, c) != nullptr; }

// The bucket of a pattern: its first character (lower-cased for patterns
// that ignore case) or the pattern character it starts with.
int BucketOf(Gsv* gsv, const LtabLeaf* leaf) {
  const auto c = static_cast<uint8_t>(leaf->text[0]);
  if (IsWildChar(static_cast<char>(c))) return c;
  // The mask keeps the index within 128 buckets, so different bytes can share one: 0xE4 & 0x7F is
  // 0x64, the bucket of 'd'. Comparing the whole pattern tells them apart later.
  return ((leaf->flags & kWildIgnoreCase) != 0 ? Lower(gsv, c) : c) & 0x7F;
}

// Derives from the pattern text what WildSetMatch uses to reject words cheaply: the shortest and
// longest possible match and one character that must occur. Of the incoming flags only
// kWildIgnoreCase survives. For "?{ab,c}d" the minimum is 1 + 1 + 1 = 3, the maximum 1 + 2 + 1 = 4
// and the required character 'd'.
void Analyse(LtabLeaf* leaf) {
  const char* p = leaf->text;
  uint16_t flags = leaf->flags & kWildIgnoreCase;
  int min = 0, max = 0;
  bool fixed = true;
  const int n = static_cast<int>(std::strlen(p));
  leaf->required = 0;
  leaf->required_at = -1;
  auto literal = [&](char c) {
    if (leaf->required == 0) {
      // The first literal becomes the required character. Its offset is known only while
      // everything before it has a fixed width; otherwise it is -1, meaning anywhere in the word.
      // In "?b*" the 'b' is at offset 1, in "*b" it has no offset.
      leaf->required = c;
      leaf->required_at = static_cast<int16_t>(fixed ? min : -1);
    }
    flags |= kWildLiteral;
    min++;
    max++;
  };
  for (int i = 0; i < n; i++) {
    const char c = p[i];
    if (c == '*') {
      if (i == 0) {
        flags |= kWildLeadStar;
      } else if (i == n - 1) {
        flags |= kWildTrailStar;
      } else {
        flags |= (flags & kWildInnerStar) != 0 ? kWildInnerStars : kWildInnerStar;
      }
      fixed = false;
      // Large enough to stay above 127 whatever follows, so the pattern ends up as kWildUnbounded.
      max = 1000;
    } else if (c == '?' || c == '!') {
      flags |= kWildOne;
      min++;
      max++;
    } else if (c == '[') {
      // A class stands for one character whatever its contents, so the scan skips to the closing
      // bracket and adds 1 to both lengths.
      flags |= kWildClass;
      while (i + 1 < n && p[i + 1] != ']') i++;
      i++;
      min++;
      max++;
    } else if (c == '\\' && i + 1 < n) {
      flags |= kWildEscape;
      literal(p[++i]);
    } else if (c == '{') {
      // Only the lengths of the alternatives count here. Their characters are not offered as the
      // required one, since a match may use another alternative. Alternatives of unequal length
      // also end the fixed offsets.
      flags |= kWildBraces;
      int shortest = 1 << 20, longest = 0, cur = 0;
      for (i++; i < n && p[i] != '}'; i++) {
        if (p[i] == ',') {
          shortest = cur < shortest ? cur : shortest;
          longest = cur > longest ? cur : longest;
          cur = 0;
        } else {
          cur++;
        }
      }
      shortest = cur < shortest ? cur : shortest;
      longest = cur > longest ? cur : longest;
      if (shortest != longest) fixed = false;
      min += shortest;
      max += longest;
    } else {
      literal(c);
    }
  }
  leaf->flags = flags;
  // Both lengths are kept in one byte. Capping the minimum at 127 rejects no candidate wrongly,
  // because WildSetMatch handles words of at most 127 characters.
  leaf->min_length = static_cast<uint8_t>(min > 127 ? 127 : min);
  leaf->max_length = static_cast<uint8_t>(max > 127 ? kWildUnbounded : max);
  leaf->pattern_length = static_cast<uint16_t>(n);
}

// Bucket order: minimum length up, maximum length down, pattern, case.
int Compare(const LtabLeaf* a, const char* text, int min, int max, bool ignore) {
  // Having the minimum length as the first key lets WildSetMatch leave a bucket at the first
  // pattern that is too long for the word.
  if (a->min_length != min) return a->min_length < min ? -1 : 1;
  if (a->max_length != max) return a->max_length > max ? -1 : 1;
  const int c = std::strcmp(a->text, text);
  if (c != 0) return c;
  const bool ai = (a->flags & kWildIgnoreCase) != 0;
  if (ai != ignore) return ai ? -1 : 1;
  return 0;
}

}  // namespace

int WildSetNew(Gsv* gsv, WildSet** out) {
  *out = static_cast<WildSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(WildSet), kColour));
  return *out != nullptr ? 0 : -2;
}

void WildSetFree(Gsv* gsv, WildSet* set) {
  if (set != nullptr) HEAP_free(gsv, gsv->heap, set);
}

// The caller sets kWildIgnoreCase in the flags beforehand, because it decides both the bucket and
// the order. A leaf equal to an existing one is placed in front of it; nothing is refused as a
// duplicate.
void WildSetInsert(Gsv* gsv, WildSet* set, LtabLeaf* leaf) {
  Analyse(leaf);
  LtabLeaf** p = &set->buckets[BucketOf(gsv, leaf)];
  const bool ignore = (leaf->flags & kWildIgnoreCase) != 0;
  while (*p != nullptr && Compare(*p, leaf->text, leaf->min_length, leaf->max_length, ignore) < 0)
    p = &(*p)->wild_next;
  leaf->wild_next = *p;
  *p = leaf;
}

// The bucket is computed again from the text and flags, so neither may change while the leaf is in
// the set. A leaf that is not found is ignored.
void WildSetRemove(Gsv* gsv, WildSet* set, LtabLeaf* leaf) {
  for (LtabLeaf** p = &set->buckets[BucketOf(gsv, leaf)]; *p != nullptr; p = &(*p)->wild_next) {
    if (*p == leaf) {
      *p = leaf->wild_next;
      leaf->wild_next = nullptr;
      return;
    }
  }
}

// Runs the pattern through the same analysis as a stored leaf, so that both have the same sort
// keys. This finds a pattern by its text; WildSetMatch finds the patterns that fit a word.
LtabLeaf* WildSetFind(Gsv* gsv, WildSet* set, const char* pattern, bool ignore_case) {
  LtabLeaf probe{};
  probe.text = const_cast<char*>(pattern);
  probe.flags = ignore_case ? kWildIgnoreCase : 0;
  Analyse(&probe);
  for (LtabLeaf* l = set->buckets[BucketOf(gsv, &probe)]; l != nullptr; l = l->wild_next) {
    const int c = Compare(l, pattern, probe.min_length, probe.max_length, ignore_case);
    if (c == 0) return l;
    // The bucket is sorted, so once a leaf sorts after the probe no later one can be equal.
    if (c > 0) break;
  }
  return nullptr;
}

// Returns the matching leaves chained through their own match_next fields. The chain is therefore
// valid only until the next call on this set. Empty words and words of 128 characters or more
// match nothing.
LtabLeaf* WildSetMatch(Gsv* gsv, WildSet* set, const char* word) {
  const size_t length = std::strlen(word);
  if (length >= 128 || length == 0) return nullptr;
  char folded[128];
  LowerCopy(gsv, folded, word, sizeof folded);
  int buckets[9];
  int nb = 0;
  const auto first = static_cast<uint8_t>(word[0]);
  const int own = first & 0x7F;
  // Case-sensitive patterns are filed under the character as written, ignore-case ones under its
  // lower-case form. "Cat" therefore needs the buckets of 'C' and 'c', while "cat" needs just that
  // of 'c'. The buckets of patterns that begin with a wildcard character follow.
  if (IsUpper(gsv, first)) buckets[nb++] = own;
  const int mapped = static_cast<uint8_t>(folded[0]) & 0x7F;
  if (nb == 0 || buckets[0] != mapped) buckets[nb++] = mapped;
  for (const char* c = kWildChars + 1; *c != 0; c++) {
    if (*c != mapped) buckets[nb++] = static_cast<uint8_t>(*c);
  }
  LtabLeaf* matches = nullptr;
  for (int b = 0; b < nb; b++) {
    for (LtabLeaf* l = set->buckets[buckets[b]]; l != nullptr; l = l->wild_next) {
      // Minimum lengths ascend within a bucket, so nothing after this leaf can fit either. The
      // maximum length below gives no such guarantee and skips a single leaf.
      if (l->min_length > length) break;
      if (l->max_length != kWildUnbounded && l->max_length < length) continue;
      const bool ignore = (l->flags & kWildIgnoreCase) != 0;
      // A case-sensitive pattern meets only the bucket of the word's own
      // first character, an ignore-case one only the mapped one.
      if (!IsWildChar(l->text[0]) && buckets[b] != (ignore ? mapped : own)) continue;
      set->tested++;
      const char* w = ignore ? folded : word;
      // A cheap test ahead of the full match: look at the known offset if there is one, otherwise
      // search the whole word for the character.
      if (l->required != 0) {
        const bool present = l->required_at >= 0 ? static_cast<size_t>(l->required_at) < length &&
                                                       w[l->required_at] == l->required
                                                 : std::strchr(w, l->required) != nullptr;
        if (!present) {
          set->rejected++;
          continue;
        }
      }
      if (STR_wildmatch(gsv, l->text, w, -1, ignore ? 1 : 0) != 1) {
        set->rejected++;
        continue;
      }
      l->match_next = matches;
      matches = l;
    }
  }
  return matches;
}

// ---------------------------------------------------------------------------
// Leaf table.

namespace {

uint16_t HashExact(Gsv* gsv, const char* text) { return HashName(gsv, text); }
uint16_t HashFold(Gsv* gsv, const char* text) { return HashNameFold(gsv, text); }

// Also serves a table whose creation stopped halfway, so each part may still be null. Zone leaves
// and all leaf texts live on the table's own heap and go with it, while the table itself is on the
// general heap and is freed last.
void LtabRelease(Gsv* gsv, Ltab* t) {
  WildSetFree(gsv, t->wild);
  PrfHtabFree(gsv, t->cases);
  PrfHtabFree(gsv, t->words);
  PrfHtabFree(gsv, t->stems);
  PrfHtabFree(gsv, t->sndxs);
  PrfHtabFree(gsv, t->zones);
  if (t->heap != nullptr) HEAP_destroy(gsv, t->heap);
  PrfPoolFree(gsv, t->inst);
  PrfPoolFree(gsv, t->leaf);
  PrfPoolFree(gsv, t->wild_pool);
  HEAP_free(gsv, gsv->heap, t);
}

// The low byte of an operator code selects the kind of leaf; the bits above it carry modifiers
// such as kOpCase.
OpCode Row(OpCode code) { return code & 0xFF; }

}  // namespace

int LtabCreate(Prf* prf) {
  Gsv* gsv = prf->gsv;
  auto* t = static_cast<Ltab*>(HEAP_alloc(gsv, gsv->heap, sizeof(Ltab), kColour));
  if (t == nullptr) return PrfNoMemory(gsv, "LtabCreate");
  t->heap = HEAP_create(gsv, 0, 0, "PrfLtab");
  // The chain stops at the first failure and leaves the later parts null, which LtabRelease
  // accepts. Words and zones ignore case. Stems and soundex codes are normalised before hashing,
  // so an exact comparison is enough for them.
  const bool ok = t->heap != nullptr && PrfPoolCreate(gsv, &t->inst, sizeof(LtabInst), 0) == 0 &&
                  PrfPoolCreate(gsv, &t->leaf, sizeof(LtabLeaf), 0) == 0 &&
                  PrfPoolCreate(gsv, &t->wild_pool, sizeof(LtabLeaf), 0) == 0 &&
                  WildSetNew(gsv, &t->wild) == 0 &&
                  PrfHtabNew(gsv, &t->cases, 256, HashExact, ExactEqual) == 0 &&
                  PrfHtabNew(gsv, &t->words, 1024, HashFold, FoldEqual) == 0 &&
                  PrfHtabNew(gsv, &t->stems, 1024, HashExact, ExactEqual) == 0 &&
                  PrfHtabNew(gsv, &t->sndxs, 64, HashExact, ExactEqual) == 0 &&
                  PrfHtabNew(gsv, &t->zones, 32, HashFold, FoldEqual) == 0;
  if (!ok) {
    LtabRelease(gsv, t);
    return PrfNoMemory(gsv, "LtabCreate");
  }
  prf->ltab = t;
  return 0;
}

void LtabFree(Prf* prf) {
  if (prf->ltab == nullptr) return;
  LtabRelease(prf->gsv, prf->ltab);
  prf->ltab = nullptr;
}

// Drops all occurrences at once by replacing their pool, while the leaves stay. Their insts
// pointers are not reset and now dangle, so prf->generation must move on before anything is
// loaded: a leaf's list counts only if its generation is current.
int LtabClear(Prf* prf) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  PrfPool* fresh = nullptr;
  // The new pool is made before the old one is freed, so a failure leaves the table as it was.
  if (PrfPoolCreate(gsv, &fresh, sizeof(LtabInst), 0) != 0) return PrfNoMemory(gsv, "LtabClear");
  PrfPoolFree(gsv, t->inst);
  t->inst = fresh;
  t->occurrences = 0;
  t->zone_occurrences = 0;
  return 0;
}

// Chooses the table by the kind of operator and normalises the text as LtabLeafNew did when
// storing it. A word with kOpCase and the kind kOpCodeCaseWord share the table of exact words. An
// unknown kind gives null.
LtabLeaf* LtabLeafFind(Prf* prf, const char* text, OpCode code) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  PrfHentry* e = nullptr;
  const OpCode row = Row(code);
  if (row == kOpRowWildcard) return WildSetFind(gsv, t->wild, text, (code & kOpCase) == 0);
  if ((row == kOpRowWord && (code & kOpCase) != 0) || row == kOpCodeCaseWord) {
    e = PrfHtabFind(gsv, t->cases, text);
  } else if (row == kOpRowWord) {
    e = PrfHtabFind(gsv, t->words, text);
  } else if (row == kOpRowStem) {
    e = PrfHtabFind(gsv, t->stems, StemOf(gsv, t, text));
  } else if (row == kOpRowSoundex) {
    char code_text[12];
    SoundexOf(gsv, text, code_text);
    e = PrfHtabFind(gsv, t->sndxs, code_text);
  }
  return e != nullptr ? static_cast<LtabLeaf*>(e->owner) : nullptr;
}

// Builds a leaf but does not enter it in any table; LtabLeafAdd does that. The stored text is the
// stem or soundex code for those kinds and the given text otherwise.
LtabLeaf* LtabLeafNew(Gsv* gsv, Ltab* t, const char* text, OpCode code) {
  const OpCode row = Row(code);
  LtabLeaf* leaf = static_cast<LtabLeaf*>(PrfPoolNew(gsv, row == kOpRowWildcard ? t->wild_pool : t->leaf));
  if (leaf == nullptr) {
    PrfNoMemory(gsv, "LtabLeafNew");
    return nullptr;
  }
  char code_text[12];
  const char* stored = text;
  if (row == kOpRowStem) stored = StemOf(gsv, t, text);
  if (row == kOpRowSoundex) {
    SoundexOf(gsv, text, code_text);
    stored = code_text;
  }
  leaf->text = HEAP_strdup(gsv, t->heap, stored, kColour);
  if (leaf->text == nullptr) {
    // The element must go back to the pool it came from, so the choice of pool is repeated here.
    PrfPoolPut(gsv, row == kOpRowWildcard ? t->wild_pool : t->leaf, leaf);
    PrfNoMemory(gsv, "LtabLeafNew");
    return nullptr;
  }
  leaf->node.kind = kPrfKindLeaf;
  leaf->code = code;
  // The hash entry borrows the leaf's text as its key and points back to the leaf, which is how a
  // lookup gets from entry to leaf.
  leaf->entry.key = leaf->text;
  leaf->entry.owner = leaf;
  return leaf;
}

// Does not check for an existing leaf, so callers that want to share leaves must try LtabLeafFind
// first. Null is returned for an empty text, for a kind that has no table here and when memory
// runs out; only the last pushes a message.
LtabLeaf* LtabLeafAdd(Prf* prf, const char* text, OpCode code) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  const OpCode row = Row(code);
  if (text == nullptr || *text == 0) return nullptr;
  if (row != kOpRowWord && row != kOpCodeCaseWord && row != kOpRowStem && row != kOpRowSoundex &&
      row != kOpRowWildcard) {
    return nullptr;
  }
  OpCode stored = code & (0xFF | kOpCase);
  // A case-sensitive word is stored under its own code, so that LtabLeafFree can pick the right
  // table from the low byte alone.
  if (row == kOpRowWord && (code & kOpCase) != 0) stored = kOpCodeCaseWord;
  LtabLeaf* leaf = LtabLeafNew(gsv, t, text, stored);
  if (leaf == nullptr) return nullptr;
  if (row == kOpRowWildcard) {
    // Must be set before the insertion, which reads the flag to choose the bucket and the sort
    // position.
    leaf->flags = (code & kOpCase) == 0 ? kWildIgnoreCase : 0;
    WildSetInsert(gsv, t->wild, leaf);
    t->wild_count++;
  } else if (stored == kOpCodeCaseWord) {
    PrfHtabAdd(gsv, t->cases, &leaf->entry);
  } else if (row == kOpRowWord) {
    PrfHtabAdd(gsv, t->words, &leaf->entry);
  } else if (row == kOpRowStem) {
    PrfHtabAdd(gsv, t->stems, &leaf->entry);
  } else {
    PrfHtabAdd(gsv, t->sndxs, &leaf->entry);
  }
  return leaf;
}

// The leaf must leave its table before its text is freed and its element cleared: WildSetRemove
// reads the text, and a chain still pointing at the element would run into the pool's free list.
void LtabLeafFree(Prf* prf, LtabLeaf* leaf) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  const OpCode row = Row(leaf->code);
  if (row == kOpRowWildcard) {
    WildSetRemove(gsv, t->wild, leaf);
    t->wild_count--;
  } else if (row == kOpCodeCaseWord) {
    PrfHtabRemove(gsv, t->cases, &leaf->entry);
  } else if (row == kOpRowWord) {
    PrfHtabRemove(gsv, t->words, &leaf->entry);
  } else if (row == kOpRowStem) {
    PrfHtabRemove(gsv, t->stems, &leaf->entry);
  } else {
    PrfHtabRemove(gsv, t->sndxs, &leaf->entry);
  }
  HEAP_free(gsv, t->heap, leaf->text);
  PrfPoolPut(gsv, row == kOpRowWildcard ? t->wild_pool : t->leaf, leaf);
}

LtabLeaf* LtabZoneFind(Prf* prf, const char* name) {
  PrfHentry* e = PrfHtabFind(prf->gsv, prf->ltab->zones, name);
  return e != nullptr ? static_cast<LtabLeaf*>(e->owner) : nullptr;
}

// Zone leaves come from the table's heap instead of the leaf pool, so they have to be released
// with LtabZoneFree, not LtabLeafFree. An existing zone of the same name is not looked for.
LtabLeaf* LtabZoneNew(Prf* prf, const char* name) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  auto* z = static_cast<LtabLeaf*>(HEAP_alloc(gsv, t->heap, sizeof(LtabLeaf), kColour));
  char* text = z != nullptr ? HEAP_strdup(gsv, t->heap, name, kColour) : nullptr;
  // One test covers both allocations, since the text is not attempted when the leaf could not be
  // allocated.
  if (text == nullptr) {
    if (z != nullptr) HEAP_free(gsv, t->heap, z);
    PrfNoMemory(gsv, "LtabZoneNew");
    return nullptr;
  }
  z->node.kind = kPrfKindZone;
  z->code = kOpRowZoneType;
  z->text = text;
  z->entry.key = text;
  z->entry.owner = z;
  PrfHtabAdd(gsv, t->zones, &z->entry);
  return z;
}

void LtabZoneFree(Prf* prf, LtabLeaf* zone) {
  Gsv* gsv = prf->gsv;
  PrfHtabRemove(gsv, prf->ltab->zones, &zone->entry);
  HEAP_free(gsv, prf->ltab->heap, zone->text);
  HEAP_free(gsv, prf->ltab->heap, zone);
}

// Records one occurrence of a leaf. Lists are not cleared between documents: a leaf whose
// generation is not current simply has its old list overwritten.
int ltabAttach(Gsv* gsv, Prf* prf, Ltab* t, LtabLeaf* leaf, uint32_t occurrence, uint32_t extra) {
  auto* inst = static_cast<LtabInst*>(PrfPoolNew(gsv, t->inst));
  if (inst == nullptr) return PrfNoMemory(gsv, "ltabAttach");
  inst->position = occurrence;
  inst->extra = extra;
  t->occurrences++;
  // The low bit of a node's generation is a marker and is masked off before comparing, so
  // prf->generation itself has to be even. Later occurrences go to the front, which leaves the
  // list newest first.
  if ((leaf->node.generation & ~1) == prf->generation) {
    inst->next = leaf->insts;
    leaf->insts = inst;
    leaf->inst_count++;
    leaf->node.generation = prf->generation;  // no longer in document order
    return 0;
  }
  leaf->node.generation = prf->generation;
  leaf->node.status = kPrfUnscored;
  leaf->insts = inst;
  leaf->inst_count = 1;
  // Parents are notified at the first occurrence in a generation only. Further ones merely
  // lengthen the list.
  PrfPropagate(prf, &leaf->node);
  return 0;
}

// Feeds one word of the document to the leaves it satisfies: at most one each from the exact,
// folded, stem and soundex tables, plus every matching wildcard. Null or empty words are ignored.
// After a memory failure, leaves handled earlier keep the occurrence.
int LtabLeafLoad(Prf* prf, const char* word, uint32_t occurrence) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  if (word == nullptr || *word == 0) return 0;
  LtabLeaf* found[4] = {};
  // Testing for an empty table first avoids hashing, and further down stemming and soundex coding,
  // for kinds of terms the profile does not contain.
  if (t->cases->entries != 0) {
    if (PrfHentry* e = PrfHtabFind(gsv, t->cases, word)) found[0] = static_cast<LtabLeaf*>(e->owner);
  }
  if (t->words->entries != 0) {
    if (PrfHentry* e = PrfHtabFind(gsv, t->words, word)) found[1] = static_cast<LtabLeaf*>(e->owner);
  }
  if (t->stems->entries != 0) {
    if (PrfHentry* e = PrfHtabFind(gsv, t->stems, StemOf(gsv, t, word)))
      found[2] = static_cast<LtabLeaf*>(e->owner);
  }
  if (t->sndxs->entries != 0) {
    char code_text[12];
    SoundexOf(gsv, word, code_text);
    if (PrfHentry* e = PrfHtabFind(gsv, t->sndxs, code_text)) found[3] = static_cast<LtabLeaf*>(e->owner);
  }
  for (LtabLeaf* leaf : found) {
    if (leaf != nullptr && ltabAttach(gsv, prf, t, leaf, occurrence, 0) != 0)
      return PrfNoMemory(gsv, "LtabLeafLoad");
  }
  if (t->wild_count > 0) {
    for (LtabLeaf* l = WildSetMatch(gsv, t->wild, word); l != nullptr; l = l->match_next) {
      if (ltabAttach(gsv, prf, t, l, occurrence, 0) != 0) return PrfNoMemory(gsv, "LtabLeafLoad");
    }
  }
  return 0;
}

// Records a zone boundary. Names the profile does not use are skipped silently, and any nonzero
// mark counts as 1.
int ltabZoneLoad(Prf* prf, const char* name, int mark, uint32_t position) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  if (name == nullptr || t->zones->entries == 0) return 0;
  LtabLeaf* z = LtabZoneFind(prf, name);
  if (z == nullptr) return 0;
  mark = mark != 0 ? 1 : 0;
  const bool current = (z->node.generation & ~1) == prf->generation;
  // Marks must alternate, starting with 0. The newest mark is at the head of the list, and a zone
  // not yet seen in this generation behaves as if its last mark was 1. So 0, 1, 0, 1 is accepted,
  // while a leading 1 or a repeated 0 returns kPrfZoneOrder.
  const int previous = current && z->insts != nullptr ? static_cast<int>(z->insts->extra) : 1;
  if (mark == previous) return PrfError(gsv, kPrfZoneOrder, name, mark);
  auto* inst = static_cast<LtabInst*>(PrfPoolNew(gsv, t->inst));
  if (inst == nullptr) return PrfNoMemory(gsv, "ltabZoneLoad");
  inst->position = position;
  inst->extra = static_cast<uint32_t>(mark);
  t->zone_occurrences++;
  if (current) {
    inst->next = z->insts;
    z->insts = inst;
    z->inst_count++;
    z->node.generation = prf->generation;
    return 0;
  }
  z->node.generation = prf->generation;
  z->node.status = kPrfUnscored;
  z->insts = inst;
  z->inst_count = 1;
  PrfPropagate(prf, &z->node);
  return 0;
}

// Loading builds lists newest first, and this turns them into document order by relinking in
// place. The old head becomes the tail, so the caller has to store the returned pointer. An empty
// list gives null.
LtabInst* LtabListReverse(LtabInst* list) {
  LtabInst* out = nullptr;
  while (list != nullptr) {
    LtabInst* next = list->next;
    list->next = out;
    out = list;
    list = next;
  }
  return out;
}

// Level 0 prints the statistics, level 1 adds the filled rows and level 2 the occurrences. Message
// levels are opened fully for the dump and restored at the end, so an early return in between
// would leave them open.
void LtabDump(Prf* prf, int level) {
  Gsv* gsv = prf->gsv;
  Ltab* t = prf->ltab;
  const uint16_t saved = MSG_setlevels(gsv, 0xFFFF);
  MSG_push(gsv, kMsgDbg, -4, "*Leaf Table Dump:");
  const struct {
    const char* name;
    PrfHtab* table;
  } tables[] = {{"Cases", t->cases},
                {"Words", t->words},
                {"Stems", t->stems},
                {"Sndxs", t->sndxs},
                {"Zones", t->zones}};
  char line[256];
  for (const auto& tb : tables) {
    int rows = 0, shortest = 0, longest = 0, long_chains = 0;
    const long total = PrfHtabStats(tb.table, &rows, &shortest, &longest, &long_chains);
    std::snprintf(line, sizeof line, "Ltab: Hash(%s): (Tot,Row,Min,Max,Lng: %ld %d %d %d %d)", tb.name, total,
                  rows, shortest, longest, long_chains);
    MSG_push(gsv, kMsgDbg, -4, line);
    if (level < 1) continue;
    for (int r = 0; r < tb.table->count; r++) {
      if (tb.table->buckets[r] == nullptr) continue;
      std::string row = "Row " + std::to_string(r) + ": ";
      for (PrfHentry* e = tb.table->buckets[r]; e != nullptr; e = e->chain) {
        auto* leaf = static_cast<LtabLeaf*>(e->owner);
        std::snprintf(line, sizeof line, "(PK: %d %x %s) ", static_cast<int>(leaf->inst_count), e->hash,
                      leaf->text);
        row += line;
      }
      MSG_push(gsv, kMsgDbg, -4, row.c_str());
    }
    if (level < 2) continue;
    for (int r = 0; r < tb.table->count; r++) {
      for (PrfHentry* e = tb.table->buckets[r]; e != nullptr; e = e->chain) {
        auto* leaf = static_cast<LtabLeaf*>(e->owner);
        // Lists from an earlier generation may point into a pool that LtabClear has already freed,
        // so only current ones are followed.
        if ((leaf->node.generation & ~1) != prf->generation) continue;
        // Occurrences, lettered continuation lines after 70 characters.
        std::string head = std::string(leaf->text) + "\t(";
        std::string out = head + "-):";
        char letter = 'A';
        for (const LtabInst* i = leaf->insts; i != nullptr; i = i->next) {
          std::snprintf(line, sizeof line, "(0x%lx %d) ", static_cast<unsigned long>(i->position),
                        static_cast<int>(i->extra));
          if (out.size() + std::strlen(line) > 70) {
            MSG_push(gsv, kMsgDbg, -4, out.c_str());
            out = head + letter++ + "):";
          }
          out += line;
        }
        MSG_push(gsv, kMsgDbg, -4, out.c_str());
      }
    }
  }
  std::snprintf(line, sizeof line, "Ltab: Wildcards: %ld", t->wild_count);
  MSG_push(gsv, kMsgDbg, -4, line);
  PrfPoolDump(gsv, t->leaf, "Ltab: Pool(Leaf)");
  PrfPoolDump(gsv, t->wild_pool, "Ltab: Pool(Wild)");
  PrfPoolDump(gsv, t->inst, "Ltab: Pool(Inst)");
  HEAP_stats(gsv, t->heap, kMsgDbg);
  MSG_setlevels(gsv, saved);
}

// ---------------------------------------------------------------------------
// Field table and values.

int ValueParse(Gsv* gsv, int type, FtabValue* value, const char* text) {
  // The type is the upper half of a field type byte, hence the multiples of 16. A date or number
  // that cannot be parsed returns -2. An unknown type returns 0 and leaves the value untouched.
  switch (type) {
    case 0:
      // Keeps the pointer without copying, so the text must live as long as the value. The callers
      // here pass a string they have already placed on the field table's heap.
      value->t.text = text;
      value->t.length = static_cast<long>(std::strlen(text));
      return 0;
    case 16:
    case 32:
      value->integer = STR_atol(text);
      return 0;
    case 48: {
      EngTime t{};
      if (DATE_parse(gsv, text, &t) != 0) return -2;
      value->time = static_cast<int64_t>(t);
      return 0;
    }
    case 64: {
      NumValue n{};
      if (NUM_parse(gsv, text, &n) != 0) return -2;
      std::memcpy(value->number, n.b, sizeof n.b);
      return 0;
    }
    case 80: {
      LongTime t = 0;
      if (DATE_parseabs(gsv, text, &t) != 0) return -2;
      value->time = t;
      return 0;
    }
    default:
      return 0;
  }
}

void ValueFormat(Gsv* gsv, int type, char* buffer, size_t size, long number) {
  if (type == 32) {
    // Narrowing to 32 bits before printing gives the unsigned reading of a negative number: -1
    // becomes 4294967295.
    std::snprintf(buffer, size, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(number)));
  } else if (type == 48) {
    DATE_tostr(gsv, nullptr, static_cast<EngTime>(number), buffer, size);
  } else if (type == 80) {
    DATE_tostr_checked(gsv, nullptr, static_cast<LongTime>(number), buffer, size);
  } else {
    std::snprintf(buffer, size, "%ld", number);
  }
}

void SdbFieldTypeText(Gsv*, int type, char* buffer) {
  static const char* const kStorage[] = {"   ", "CON", "FIX", "VAR", "DSP",
                                         "CMP", "IND", "EXT", "AUT", "WRM"};
  // The low four bits give the storage and the high four the kind. Type 0x33 yields "VAR-date".
  // Unknown values are shown as blanks, so the result is always 8 characters and needs a buffer of
  // at least 9 bytes.
  const int storage = type & 0x0F;
  const char* kind = "     ";
  switch (type & 0xF0) {
    case 0:
      kind = "-text";
      break;
    case 16:
      kind = "-sign";
      break;
    case 32:
      kind = "-unsg";
      break;
    case 64:
      kind = "-floa";
      break;
    case 48:
      kind = "-date";
      break;
    case 80:
      kind = "-xdat";
      break;
    default:
      break;
  }
  std::sprintf(buffer, "%s%s", storage <= 9 ? kStorage[storage] : "   ", kind);
}

int FtabCreate(Prf* prf) {
  Gsv* gsv = prf->gsv;
  auto* f = static_cast<Ftab*>(HEAP_alloc(gsv, gsv->heap, sizeof(Ftab), kColour));
  if (f != nullptr && PrfPoolCreate(gsv, &f->pool, sizeof(FtabTest), 0) == 0 &&
      (f->heap = HEAP_create(gsv, 0, 0, "PrfFtab")) != nullptr) {
    prf->ftab = f;
    return 0;
  }
  // Reached when the pool or the heap could not be made. PrfPoolFree accepts the null pool of the
  // first case.
  if (f != nullptr) {
    PrfPoolFree(gsv, f->pool);
    HEAP_free(gsv, gsv->heap, f);
  }
  return PrfNoMemory(gsv, "FtabCreate");
}

void FtabFree(Prf* prf) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  if (f == nullptr) return;
  HEAP_destroy(gsv, f->heap);
  PrfPoolFree(gsv, f->pool);
  HEAP_free(gsv, gsv->heap, f);
  prf->ftab = nullptr;
}

// A linear search over the attributes, with the 16-bit hash sparing a string comparison for those
// that differ.
FtabAttr* FtabLookup(Prf* prf, const char* name) {
  Gsv* gsv = prf->gsv;
  const uint16_t hash = HashNameFold(gsv, name);
  for (FtabAttr* a = prf->ftab->attrs; a != nullptr; a = a->next) {
    if (a->hash == hash && FoldEqual(gsv, a->name, name)) return a;
  }
  return nullptr;
}

// Creates an attribute and does not search for an existing one; FtabFldInsert calls FtabLookup
// first to avoid duplicates. The name is stored in lower case and cut to 255 characters.
FtabAttr* FtabFind(Prf* prf, const char* name) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  auto* a = static_cast<FtabAttr*>(HEAP_alloc(gsv, f->heap, sizeof(FtabAttr), kColour));
  char lowered[256];
  LowerCopy(gsv, lowered, name, sizeof lowered);
  if (a == nullptr || (a->name = HEAP_strdup(gsv, f->heap, lowered, kColour)) == nullptr) {
    if (a != nullptr) HEAP_free(gsv, f->heap, a);
    PrfNoMemory(gsv, "FtabFind");
    return nullptr;
  }
  a->hash = HashNameFold(gsv, a->name);
  // The type is taken from the field description if there is one and it knows the name. Otherwise
  // it stays 0 and the attribute is compared as text.
  if (prf->ddd != nullptr) {
    const int field = SdbFieldFind(gsv, prf->ddd, a->name);
    if (field >= 0) a->type = SdbFieldType(gsv, prf->ddd, field) & 0xF0;
  }
  // The new attribute goes to the head of the list, and the cleanup in FtabFldInsert relies on
  // finding it there.
  a->next = f->attrs;
  f->attrs = a;
  return a;
}

// The whole code has to be equal, modifiers included. The case flag in it then decides how the
// values are compared.
FtabTest* FtabTestFind(Prf* prf, const char* name, OpCode code, const char* value) {
  FtabAttr* a = FtabLookup(prf, name);
  if (a == nullptr) return nullptr;
  for (FtabTest* t = a->tests; t != nullptr; t = t->next) {
    if (t->code != code) continue;
    const bool same = (code & kOpCase) != 0 ? std::strcmp(t->value_text, value) == 0
                                            : FoldEqual(prf->gsv, t->value_text, value);
    if (same) return t;
  }
  return nullptr;
}

// Adds a test to an attribute and creates the attribute at its first use. An equal test is not
// looked for, so callers that want to share one use FtabTestFind beforehand.
FtabTest* FtabFldInsert(Prf* prf, const char* name, OpCode code, const char* value) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  FtabAttr* a = FtabLookup(prf, name);
  const bool made = a == nullptr;
  if (made && (a = FtabFind(prf, name)) == nullptr) return nullptr;
  auto* t = static_cast<FtabTest*>(PrfPoolNew(gsv, f->pool));
  char* text = t != nullptr ? HEAP_strdup(gsv, f->heap, value, kColour) : nullptr;
  if (text == nullptr) {
    if (t != nullptr) PrfPoolPut(gsv, f->pool, t);
    // An attribute made by this call has no tests yet and would remain as an empty one, so it is
    // taken off the head of the list again.
    if (made && a->tests == nullptr) {
      f->attrs = a->next;
      HEAP_free(gsv, f->heap, a->name);
      HEAP_free(gsv, f->heap, a);
    }
    PrfNoMemory(gsv, "FtabFldInsert");
    return nullptr;
  }
  t->node.kind = kPrfKindTest;
  t->code = code;
  t->attr = a;
  t->value_text = text;
  ValueParse(gsv, a->type, &t->value, text);
  t->next = a->tests;
  a->tests = t;
  return t;
}

// Also frees the attribute once its last test is gone, so a pointer to the attribute must not be
// kept across this call.
void FtabTestFree(Prf* prf, FtabTest* test) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  FtabAttr* a = test->attr;
  for (FtabTest** p = &a->tests; *p != nullptr; p = &(*p)->next) {
    if (*p == test) {
      *p = test->next;
      break;
    }
  }
  HEAP_free(gsv, f->heap, test->value_text);
  PrfPoolPut(gsv, f->pool, test);
  if (a->tests != nullptr) return;
  for (FtabAttr** p = &f->attrs; *p != nullptr; p = &(*p)->next) {
    if (*p == a) {
      *p = a->next;
      break;
    }
  }
  if (a->value_text != nullptr) HEAP_free(gsv, f->heap, a->value_text);
  HEAP_free(gsv, f->heap, a->name);
  HEAP_free(gsv, f->heap, a);
}

// Stores a document's value for an attribute, given either as text or, when text is null, as a
// number. Attributes that no test refers to are ignored. Returns 1 if the value cannot be parsed
// for the attribute's type.
int FtabAttrLoad(Prf* prf, const char* name, long number, long length, const char* text) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  if (name == nullptr || f->attrs == nullptr) return 0;
  FtabAttr* a = FtabLookup(prf, name);
  if (a == nullptr) return 0;
  if (a->value_text != nullptr) HEAP_free(gsv, f->heap, a->value_text);
  a->value_text = nullptr;
  a->value = FtabValue{};
  a->parsed = false;
  char formatted[64];
  if (text == nullptr) {
    // Integer and date types take the number directly, and the formatted text is only for display.
    // Types 0 and 64 have no such shortcut: the number is written in decimal and goes through
    // ValueParse below.
    if (a->type != 0 && a->type != 64) {
      a->value.integer = number;
      if (a->type == 48 || a->type == 80) a->value.time = number;
      a->parsed = true;
      ValueFormat(gsv, a->type, formatted, sizeof formatted, number);
    } else {
      std::snprintf(formatted, sizeof formatted, "%ld", number);
    }
    text = formatted;
    length = 0;
  }
  const long text_length = static_cast<long>(strnlen(text, 1 << 24));
  // A positive length limits the copy and is itself limited by the text and its terminator. For
  // "abc", length 2 copies "ab", while length 0 or 50 copies 4 bytes, terminator included. The
  // extra byte allocated above n holds the final zero.
  long n = length > 0 ? length : text_length + 1;
  if (n > text_length + 1) n = text_length + 1;
  a->value_text = static_cast<char*>(HEAP_alloc(gsv, f->heap, static_cast<size_t>(n) + 1, kColour));
  if (a->value_text == nullptr) return PrfNoMemory(gsv, "FtabAttrLoad");
  std::memcpy(a->value_text, text, static_cast<size_t>(n));
  a->value_text[n] = 0;
  if (!a->parsed) {
    // Leaves before the generation is updated, so when this is the first load of the generation
    // FtabTestEval treats the attribute as not loaded.
    if (ValueParse(gsv, a->type, &a->value, a->value_text) != 0) return 1;
    a->parsed = true;
  }
  // Parents of the tests are notified once per generation. Loading the attribute again replaces
  // the value without notifying them a second time.
  const bool fresh = a->generation != prf->generation;
  a->generation = prf->generation;
  if (fresh) {
    for (FtabTest* t = a->tests; t != nullptr; t = t->next) PrfPropagate(prf, &t->node);
  }
  return 0;
}

// Evaluates a test when it is asked for and remembers the result for the current generation, as
// 100 for a hit and 0 for a miss.
int FtabTestEval(Prf* prf, FtabTest* test) {
  Gsv* gsv = prf->gsv;
  if (test->node.generation == prf->generation) return test->node.status;
  FtabAttr* a = test->attr;
  // An attribute without a value fails its tests, negated ones included. This result is not
  // remembered, so a value loaded later in the same generation is still evaluated.
  if (a->generation != prf->generation || a->value_text == nullptr) return 0;
  // Keeps the operator with its negation and case flags, which the comparison functions receive,
  // and drops the other modifiers.
  const int code = static_cast<int>(test->code & (0xFF | kOpNot | kOpCase));
  int hit = 0;
  switch (a->type) {
    case 0:
      hit = OpCmpText(gsv, code, a->value_text, static_cast<long>(std::strlen(a->value_text)),
                      test->value_text, static_cast<long>(std::strlen(test->value_text)));
      break;
    case 16:
      hit = OpCmpSigned(gsv, code, static_cast<int32_t>(a->value.integer),
                        static_cast<int32_t>(test->value.integer));
      break;
    case 32:
      hit = OpCmpUnsigned(gsv, code, static_cast<uint32_t>(a->value.integer),
                          static_cast<uint32_t>(test->value.integer));
      break;
    case 48:
      hit = OpCmpDay(gsv, code, a->value.time, test->value.time);
      break;
    case 64: {
      NumValue x{}, y{};
      std::memcpy(x.b, a->value.number, 8);
      std::memcpy(y.b, test->value.number, 8);
      hit = OpCmpNumber(gsv, code, &x, &y);
      break;
    }
    case 80:
      hit = OpCmpMinute(gsv, code, a->value.time, test->value.time);
      break;
    default:
      hit = 0;
      break;
  }
  test->node.status = hit != 0 ? 100 : 0;
  test->node.generation = prf->generation;
  return test->node.status;
}

// Any level above 0 lists the tests under each attribute. As in LtabDump, the message levels are
// raised for the dump and must be restored before returning.
void FtabDump(Prf* prf, int level) {
  Gsv* gsv = prf->gsv;
  Ftab* f = prf->ftab;
  const uint16_t saved = MSG_setlevels(gsv, 0xFFFF);
  MSG_push(gsv, kMsgDbg, -4, "*Field Table Dump:");
  PrfPoolDump(gsv, f->pool, "Ftab: Pool(Fld)");
  HEAP_stats(gsv, f->heap, kMsgDbg);
  char line[400], type[16];
  for (FtabAttr* a = f->attrs; a != nullptr; a = a->next) {
    long n = 0;
    for (FtabTest* t = a->tests; t != nullptr; t = t->next) n++;
    SdbFieldTypeText(gsv, a->type, type);
    std::snprintf(line, sizeof line, "Attr: %s(%s)  Flds: %ld", a->name, type, n);
    MSG_push(gsv, kMsgDbg, -4, line);
    // A value left from an earlier generation is still in memory but does not belong to the
    // current document, so it is not shown.
    if (a->generation == prf->generation && a->value_text != nullptr) {
      std::snprintf(line, sizeof line, "  Current Value: %s", a->value_text);
      MSG_push(gsv, kMsgDbg, -4, line);
    }
    if (level <= 0) continue;
    long i = 0;
    for (FtabTest* t = a->tests; t != nullptr; t = t->next) {
      std::snprintf(line, sizeof line, "  %ld> (P:%ld) %s %s", i++, static_cast<long>(t->node.parent_count),
                    OpName(gsv, t->code, 0), t->value_text);
      MSG_push(gsv, kMsgDbg, -4, line);
    }
  }
  MSG_setlevels(gsv, saved);
}
