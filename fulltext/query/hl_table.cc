// Highlight tables.
#include "fulltext/query/hl_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/query/pos_eval.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/pool.h"

namespace {

// Records where a query's terms occur in a document, then marks and hands back the hits that a
// query node accounts for. HLtabAdd turns a text and code into a key and stored code;
// HLtabMatchWord derives keys from a document word in the same way and prepends hits to the
// matching terms. HLtabMark and HLtabMarkProximity set bit 15 of a hit's length, and
// HLtabNextMarked walks the hit pool by index, clearing the marks it returns. That walk needs
// hit_count to stay in step with the pool's element indexes. HLtabSetValue belongs before
// HLtabOrder, because it takes a list's head for the newest hit.
constexpr int kKindCase = 0;
constexpr int kKindWord = 1;
constexpr int kKindStem = 2;
constexpr int kKindSoundex = 3;
// Size of a key buffer: 255 characters and the terminating zero. Longer keys are cut by snprintf,
// while a term's text keeps its full length.
constexpr int kWordMax = 256;

uint32_t Row(uint32_t code) { return code & 0xFF; }
bool CaseSet(uint32_t code) { return (code & kOpCase) != 0; }

int NoMemory(Gsv* gsv) {
  SdbNotSupported(gsv);
  return -2;
}

int Fold(Gsv* gsv, const char* a, const char* b) {
  if (gsv->lng.fold_compare != nullptr) return gsv->lng.fold_compare(gsv, a, b);
  return strcasecmp(a, b);
}

// The stem of a word, or the word when the language has no stemmer.
void Stem(Gsv* gsv, const char* word, char* out) {
  // The word itself goes in first, so a missing stemmer, a negative return or an empty stem all
  // leave a usable key.
  std::snprintf(out, kWordMax, "%s", word);
  if (gsv->lng.stem != nullptr) {
    char stem[kWordMax] = "";
    if (gsv->lng.stem(gsv, stem, word, kWordMax) >= 0 && stem[0] != 0)
      std::snprintf(out, kWordMax, "%s", stem);
  }
}

// The code becomes eight hex digits, so it can be hashed and compared as text like other keys:
// 0x1A2 gives "000001A2".
void SoundexKey(Gsv* gsv, const char* word, char* out) {
  const uint32_t code = gsv->lng.soundex != nullptr ? gsv->lng.soundex(gsv, word) : 0;
  std::snprintf(out, kWordMax, "%08X", code);
}

// The mask needs a power of two: 64 - 1 keeps the low six bits of the hash. Keys that Equal
// accepts in different case must land in the same bucket, or the lookup never compares them.
uint32_t Bucket(Gsv* gsv, const char* key) { return HashNameFold(gsv, key) & (kHltabBuckets - 1); }

// A term's key text for its code.
void KeyOf(Gsv* gsv, const char* text, uint32_t code, char* out) {
  switch (Row(code)) {
    case kOpRowStem:
      Stem(gsv, text, out);
      break;
    case kOpRowSoundex:
      SoundexKey(gsv, text, out);
      break;
    default:
      std::snprintf(out, kWordMax, "%s", text);
      break;
  }
}

// The stored code of a term.
uint32_t Stored(uint32_t code) {
  // Case matters only for words and wildcards, so the flag is dropped from other rows. A word with
  // kOpCase changes row to kHltabCaseWord, while a wildcard keeps its row and carries the flag
  // along.
  const uint32_t row = Row(code);
  if (row == kOpRowWord && CaseSet(code)) return kHltabCaseWord;
  if (row == kOpRowWildcard) return kOpRowWildcard | (code & kOpCase);
  return row;
}

bool Equal(Gsv* gsv, const HLtab* t, const HLtabTerm* term, const char* key, uint32_t stored) {
  // Codes are compared first, so a plain "apple" and a case-exact "apple" remain two terms.
  // ignore_case loosens only case-exact words here; for wildcards it is applied at match time in
  // HLtabMatchWord.
  if (term->code != stored) return false;
  switch (Row(stored)) {
    case kHltabCaseWord:
      return t->ignore_case ? Fold(gsv, term->key, key) == 0 : std::strcmp(term->key, key) == 0;
    case kOpRowWildcard:
      return CaseSet(stored) ? std::strcmp(term->key, key) == 0 : Fold(gsv, term->key, key) == 0;
    default:
      return Fold(gsv, term->key, key) == 0;
  }
}

HLtabTerm* FindIn(Gsv* gsv, const HLtab* t, HLtabTerm* list, const char* key, uint32_t stored,
                  uint32_t caller_key) {
  for (HLtabTerm* term = list; term != nullptr; term = term->next) {
    // A zero on either side matches: a search without a key takes the first equal term, and a term
    // stored without one answers to every caller key.
    if ((caller_key == 0 || term->caller_key == 0 || term->caller_key == caller_key) &&
        Equal(gsv, t, term, key, stored)) {
      return term;
    }
  }
  return nullptr;
}

HLtabTerm* ListOf(Gsv* gsv, HLtab* t, const char* key, uint32_t stored) {
  if (Row(stored) == kOpRowWildcard) return t->wildcards;
  return t->buckets[Bucket(gsv, key)];
}

// The term a document word satisfies in the buckets, for one kind.
HLtabTerm* WordTerm(Gsv* gsv, HLtab* t, const char* key, uint32_t stored) {
  for (HLtabTerm* term = t->buckets[Bucket(gsv, key)]; term != nullptr; term = term->next) {
    if (Equal(gsv, t, term, key, stored)) return term;
  }
  return nullptr;
}

uint32_t Position(const HLtab* t) {
  // The casts come before the shifts so that a large paragraph number does not shift into the sign
  // bit of an int. Paragraph 2, sentence 3, word 5 gives 0x00020305.
  return static_cast<uint32_t>(t->paragraph) << 16 | static_cast<uint32_t>(t->sentence & 0xFF) << 8 |
         (t->word & 0xFF);
}

void DropHits(Gsv* gsv, HLtab* t) {
  auto clear = [](HLtabTerm* list) {
    for (HLtabTerm* term = list; term != nullptr; term = term->next) term->hits = nullptr;
  };
  // Term lists and the last slots point into the hit pool, so they are emptied before it is freed.
  // A fresh pool restarts the element indexes together with hit_count, which HLtabNextMarked
  // depends on.
  for (HLtabTerm* b : t->buckets) clear(b);
  clear(t->wildcards);
  for (auto& slot : t->last) slot = nullptr;
  Pool* fresh = nullptr;
  if (PoolCreate(gsv, &fresh, sizeof(HLtabHit), 0) == 0) {
    PoolFree(gsv, t->hit_pool);
    t->hit_pool = fresh;
  }
  t->hit_count = 0;
}

// Leaves of a proximity table read the hits of their terms.
struct ProxRead {
  HLtab* table;
  const ProxTable* prox;
};

HLtabTerm* TextTerm(Gsv* gsv, HLtab* t, const ProxTable* prox, int text) {
  // Text numbers start at 1; 0 and numbers past the table give no term, which the leaf readers
  // treat as no hits.
  if (text <= 0 || text >= prox->texts_used) return nullptr;
  const ProxText& e = prox->texts[text];
  return HLtab_find(gsv, t, prox->pool + e.offset, e.op, e.key);
}

int LeafHits(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high, std::vector<uint32_t>* out) {
  auto* r = static_cast<ProxRead*>(state->user);
  out->clear();
  if (HLtabTerm* term = TextTerm(gsv, r->table, r->prox, text)) {
    for (HLtabHit* h = term->hits; h != nullptr; h = h->next) {
      if (h->position >= low && h->position <= high) out->push_back(h->position);
    }
  }
  // A term's list runs newest first or, after HLtabOrder, oldest first, and may hold a position
  // twice. Sorting and removing duplicates makes the result independent of both.
  std::sort(out->begin(), out->end());
  out->erase(std::unique(out->begin(), out->end()), out->end());
  return 0;
}

int ZoneHits(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high, std::vector<PosSpan>* out) {
  auto* r = static_cast<ProxRead*>(state->user);
  out->clear();
  if (HLtabTerm* term = TextTerm(gsv, r->table, r->prox, text)) {
    // A zone's hits are ranges: the start, and the end in the value.
    for (HLtabHit* h = term->hits; h != nullptr; h = h->next) {
      const auto end = static_cast<uint32_t>(h->value);
      // Keeps zones that merely overlap the range: with low 15 and high 30, a zone from 10 to 20
      // stays because 20 >= 15 and 10 <= 30.
      if (end >= low && h->position <= high) out->push_back({h->position, end});
    }
  }
  std::sort(out->begin(), out->end(), [](const PosSpan& a, const PosSpan& b) { return a.start < b.start; });
  return 0;
}

}  // namespace

int HLtabCreate(Gsv* gsv, HLtab** out) {
  *out = nullptr;
  auto* t = static_cast<HLtab*>(HEAP_alloc(gsv, gsv->heap, sizeof(HLtab), kColourDefault));
  if (t == nullptr) return NoMemory(gsv);
  // HLtabFree may run on a half-built table below; the zeroing makes its test of the heap pointer
  // meaningful. It also starts with empty lists and counters at 0.
  std::memset(t, 0, sizeof *t);
  if (PoolCreate(gsv, &t->hit_pool, sizeof(HLtabHit), 0) != 0 ||
      PoolCreate(gsv, &t->term_pool, sizeof(HLtabTerm), 0) != 0 ||
      (t->heap = HEAP_create(gsv, 0, 0, "HLTAB")) == nullptr) {
    HLtabFree(gsv, t);
    return NoMemory(gsv);
  }
  t->result = -1;
  *out = t;
  return 0;
}

void HLtabFree(Gsv* gsv, HLtab* t) {
  if (t == nullptr) return;
  PoolFree(gsv, t->hit_pool);
  PoolFree(gsv, t->term_pool);
  // Term texts and keys live in this heap and go with it, so no term is freed singly. The table
  // itself goes last because its fields are read until here.
  if (t->heap != nullptr) HEAP_destroy(gsv, t->heap);
  HEAP_free(gsv, gsv->heap, t);
}

void HLtabReset(Gsv* gsv, HLtab* t, int drop_hits, int ignore_case) {
  t->paragraph = t->sentence = t->word = 0;
  t->iteration = 0;
  if (ignore_case != -1) t->ignore_case = ignore_case != 0 ? 1 : 0;
  // Terms survive either way, so the table can take another document. Without drop_hits, the same
  // hits can be marked and read again for another node.
  if (drop_hits && t->hit_count > 0) DropHits(gsv, t);
}

HLtabTerm* HLtab_find(Gsv* gsv, HLtab* t, const char* text, uint32_t code, uint32_t key) {
  if (text == nullptr) return nullptr;
  // Accepts both the operator form (kOpRowWord with kOpCase) and the stored form kHltabCaseWord;
  // both lead to the same term.
  const uint32_t stored = Row(code) == kHltabCaseWord ? kHltabCaseWord : Stored(code);
  char k[kWordMax];
  KeyOf(gsv, text, stored, k);
  return FindIn(gsv, t, ListOf(gsv, t, k, stored), k, stored, key);
}

int HLtabAdd(Gsv* gsv, HLtab* t, const char* text, uint32_t code, uint32_t key) {
  if (text == nullptr || *text == 0) return 0;
  const uint32_t row = Row(code);
  if (row != kOpRowWord && row != kOpRowStem && row != kOpRowSoundex && row != kOpRowWildcard &&
      row != kHltabZone && row != kHltabCaseWord) {
    return -2;
  }
  const uint32_t stored = row == kHltabCaseWord ? kHltabCaseWord : Stored(code);
  char k[kWordMax];
  KeyOf(gsv, text, stored, k);
  HLtabTerm** list = Row(stored) == kOpRowWildcard ? &t->wildcards : &t->buckets[Bucket(gsv, k)];
  // The exact key decides equality here: an existing term with another
  // caller key is another term.
  for (HLtabTerm* term = *list; term != nullptr; term = term->next) {
    if (term->caller_key == key && Equal(gsv, t, term, k, stored)) return 0;
  }
  uint32_t index = 0;
  auto* term = static_cast<HLtabTerm*>(PoolNew(gsv, t->term_pool, &index));
  if (term == nullptr) return NoMemory(gsv);
  term->text = HEAP_strdup(gsv, t->heap, text, kColourDefault);
  term->key = HEAP_strdup(gsv, t->heap, k, kColourDefault);
  if (term->text == nullptr || term->key == nullptr) {
    // A string that was already copied stays in the table's heap until HLtabFree destroys it; the
    // term has not been linked into a list yet.
    PoolRelease(gsv, t->term_pool, term, index);
    return NoMemory(gsv);
  }
  term->code = stored;
  term->caller_key = key;
  term->next = *list;
  *list = term;
  // HLtabMatchWord skips the lookup for a kind whose counter is 0. Stem and Soundex share one
  // counter; wildcards need none, since their list is walked directly.
  switch (Row(stored)) {
    case kHltabZone:
      t->zones++;
      break;
    case kHltabCaseWord:
      t->case_words++;
      break;
    case kOpRowWord:
      t->words++;
      break;
    case kOpRowStem:
    case kOpRowSoundex:
      t->stems++;
      break;
    default:
      break;
  }
  return 0;
}

int HLtabHitAdd(Gsv* gsv, HLtab* t, HLtabTerm* term, uint32_t position, uint16_t length, int32_t value) {
  uint32_t index = 0;
  auto* h = static_cast<HLtabHit*>(PoolNew(gsv, t->hit_pool, &index));
  if (h == nullptr) return NoMemory(gsv);
  h->position = position;
  // Bit 15 is reserved for the mark, so a new hit starts unmarked whatever length the caller
  // passes.
  h->length = static_cast<uint16_t>(length & ~kHltabMark);
  h->value = value;
  h->order = static_cast<uint32_t>(++t->hit_count);
  h->next = term->hits;
  term->hits = h;
  return 0;
}

int HLtabMatchWord(Gsv* gsv, HLtab* t, const char* word) {
  if (word == nullptr || *word == 0) return 0;
  const uint32_t position = Position(t);
  // Clamped rather than masked: a word of 0x8005 characters records 0x7FFF, where HLtabHitAdd
  // alone would cut it to 5.
  const auto length = static_cast<uint16_t>(std::min<size_t>(std::strlen(word), 0x7FFF));
  int added = 0;
  bool failed = false;
  auto hit = [&](int kind, HLtabTerm* term) {
    // Stored even when null, so that HLtabSetValue cannot give this word's value to a hit of an
    // earlier word.
    t->last[kind] = term;
    if (term == nullptr) return;
    if (HLtabHitAdd(gsv, t, term, position, length, 0) != 0) {
      failed = true;
      return;
    }
    added++;
  };
  char key[kWordMax];
  if (t->case_words > 0) hit(kKindCase, WordTerm(gsv, t, word, kHltabCaseWord));
  if (t->words > 0) hit(kKindWord, WordTerm(gsv, t, word, kOpRowWord));
  if (t->stems > 0) {
    Stem(gsv, word, key);
    hit(kKindStem, WordTerm(gsv, t, key, kOpRowStem));
    SoundexKey(gsv, word, key);
    hit(kKindSoundex, WordTerm(gsv, t, key, kOpRowSoundex));
  }
  for (HLtabTerm* term = t->wildcards; term != nullptr; term = term->next) {
    // Case counts only for a pattern added with kOpCase while ignore_case is off. Unlike the
    // bucket lookups, which yield at most one term per kind, one word can hit several patterns.
    const int fold = CaseSet(term->code) && !t->ignore_case ? 0 : 1;
    if (STR_wildmatch(gsv, term->key, word, kWordMax, fold) == 1) {
      if (HLtabHitAdd(gsv, t, term, position, length, 0) != 0) {
        failed = true;
        break;
      }
      added++;
    }
  }
  // The position moves on even when nothing matched, since proximity distances count the words in
  // between. A null or empty word returned earlier and takes up no position.
  if (t->word < 0xFFFF) t->word++;
  // After a failure the count is 0, yet hits recorded before it remain in their lists.
  return failed ? 0 : added;
}

void HLtabSetValue(HLtab* t, int32_t value) {
  for (HLtabTerm* term : t->last) {
    if (term != nullptr && term->hits != nullptr) term->hits->value = value;
  }
  for (HLtabTerm* term = t->wildcards; term != nullptr; term = term->next) {
    // Wildcard terms have no last slot, so a newest hit with value 0 is taken as the current
    // word's; a non-zero value was set for an earlier one and is kept.
    if (term->hits != nullptr && term->hits->value == 0) term->hits->value = value;
  }
}

// Hits are prepended as they are recorded, so reversing each list in place restores recording
// order. A second call would undo the first.
void HLtabOrder(HLtab* t) {
  auto reverse = [](HLtabTerm* list) {
    for (HLtabTerm* term = list; term != nullptr; term = term->next) {
      HLtabHit* done = nullptr;
      for (HLtabHit* h = term->hits; h != nullptr;) {
        HLtabHit* next = h->next;
        h->next = done;
        done = h;
        h = next;
      }
      term->hits = done;
    }
  };
  for (HLtabTerm* b : t->buckets) reverse(b);
  reverse(t->wildcards);
}

uint32_t HLtabNextMarked(Gsv* gsv, HLtab* t, int drop_hits) {
  // Hits carry their recording order; the pool hands out elements in order
  // from a fresh pool, so the element index follows it.
  while (t->iteration < t->hit_count) {
    // Incremented before the fetch because recording order starts at 1; the next call resumes
    // after the hit returned here.
    t->iteration++;
    auto* h = static_cast<HLtabHit*>(PoolGet(gsv, t->hit_pool, t->iteration));
    if (h == nullptr || (h->length & kHltabMark) == 0) continue;
    h->length = static_cast<uint16_t>(h->length & ~kHltabMark);
    if (h->value != 0) return static_cast<uint32_t>(h->value);
    // For a hit at position 11 with length 5 this gives 11 * 65536 + 5 = 720901. The mark was
    // cleared above, so it cannot show up in the length.
    return h->position << 16 | h->length;
  }
  // Rewinds the iteration so that the next marking is read from the first hit; -1 leaves
  // ignore_case as it is.
  HLtabReset(gsv, t, drop_hits, -1);
  return 0;
}

int HLtabMark(Gsv* gsv, uint32_t node, HLtab* t) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* word = ops->get_text != nullptr ? ops->get_text(gsv, node, kAccessAttrWord) : nullptr;
  const auto op = static_cast<uint32_t>(AccessNodeGet(gsv, node, kAccessAttrOperator));
  const auto key = static_cast<uint32_t>(AccessNodeGet(gsv, node, kAccessAttrValue));
  HLtabTerm* term = HLtab_find(gsv, t, word, op, key);
  if (term == nullptr) {
    IERR_report(gsv, 1, "IERR: HLtab_find(gsv, %s, %s, %ld)", word != nullptr ? word : "", OpName(gsv, op, 0),
                static_cast<long>(key));
    t->result = -1;
    return 0;
  }
  int marked = 0;
  for (HLtabHit* h = term->hits; h != nullptr; h = h->next) {
    // Marks are only added here, so several nodes can be marked before the hits are read, and a
    // hit they share is returned once.
    h->length = static_cast<uint16_t>(h->length | kHltabMark);
    marked++;
  }
  t->result = marked > 0 ? 1 : -1;
  return marked;
}

int HLtabMarkProximity(Gsv* gsv, uint32_t node, HLtab* t, int flat) {
  AccessObject* object = nullptr;
  if (AccessNew(gsv, &object, node, nullptr) != 0 || object == nullptr) return 0;
  int matches = 0;
  if (AccessOpClass(gsv, object->op) == kOpClassProximity && object->data != nullptr) {
    const auto* prox = static_cast<const ProxTable*>(object->data);
    ProxRead read{t, prox};
    PosState state{};
    state.table = prox;
    state.leaf = LeafHits;
    state.zone = ZoneHits;
    state.user = &read;
    const int flags = kPosCount | (flat ? kPosFlat : 0);
    std::vector<PosSpan> spans;
    // Evaluates the node over the full position range; LeafHits and ZoneHits supply the positions
    // from this table through state.user.
    if (PosSpans(gsv, &state, 1, flags, 0, 0xFFFFFFFFu, &spans) == 0) {
      matches = static_cast<int>(spans.size());
      // The hits of the node's own terms inside a match take part in it.
      for (int text = 1; text < prox->texts_used; text++) {
        HLtabTerm* term = TextTerm(gsv, t, prox, text);
        // Zone hits hold their end position in the value, which HLtabNextMarked would return as if
        // it were a caller's value.
        if (term == nullptr || Row(term->code) == kHltabZone) continue;
        for (HLtabHit* h = term->hits; h != nullptr; h = h->next) {
          for (const PosSpan& s : spans) {
            // Both ends are inclusive. With a match from 11 to 12, hits at 11 and 12 are marked
            // and one at 0 is not; one enclosing span is enough.
            if (h->position >= s.start && h->position <= s.end) {
              h->length = static_cast<uint16_t>(h->length | kHltabMark);
              break;
            }
          }
        }
      }
    }
  }
  AccessFree(gsv, object);
  t->result = matches > 0 ? 1 : -1;
  return matches;
}
