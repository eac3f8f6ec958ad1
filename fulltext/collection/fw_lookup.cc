// Word lookup by match kind: the exact word, the word with its case, the
// stem, the soundex code or a wildcard pattern.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_tree.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sorted_search.h"

namespace {

constexpr int kWorkBlock = 1024;
constexpr size_t kCollectMax = 10001;
constexpr int kRowsMax = 9999;

const char* OperatorName(int code) {
  switch (code & 0xFF) {
    case kFwMatchCase:
      return "Case";
    case kFwMatchWord:
      return "Word";
    case kFwMatchStem:
      return "Stem";
    case kFwMatchSoundex:
      return "Soundex";
    case kFwMatchThesaurus:
      return "Thesaurus";
    case kFwMatchWildcard:
      return "Wildcard";
    case kFwMatchTypo:
      return "Typo";
    case kFwMatchSuggest:
      return "Suggest";
    default:
      return "";
  }
}

constexpr const char* kSideNames[3] = {"CASEDEX", "STEMDEX", "SOUNDEX"};

// Side table `which` of the lookup fields where usable for lookups (present,
// not constant and brought to the row count of "FWWORD"), -1 otherwise. It
// is looked at once: a check that read is kept in `fields` (and with the
// table's memo when `keep`), one that failed is made again next time.
int LookupSide(Gsv* gsv, SdbTable* table, FwLookupFields* fields, int which, bool keep) {
  if (fields->side[which] != kFwSideUnchecked) return fields->side[which];
  int field = -1;
  if (fields->words > 0 && FwFieldCheck(gsv, table, fields->words, kSideNames[which], &field) != 0) return -1;
  fields->side[which] = field >= 0 ? field : -1;
  if (keep) FwLookupFieldsKeep(gsv, table, *fields);
  return fields->side[which];
}

// Collects the places of the run of equal keys (one group bit) from `place`.
int CollectRun(Gsv* gsv, SdbTable* table, int order, int32_t place, int32_t words,
               std::vector<int32_t>* rows) {
  int32_t kept = 0;
  const int32_t* entries = FwOrderEntries(gsv, table, order, &kept);
  auto read = [&](int32_t p, int32_t* v) {
    if (entries != nullptr && p >= 0 && p < kept) {
      *v = entries[p];
      return 0;
    }
    return FwOrderRead(gsv, table, order, p, v);
  };
  int32_t v;
  if (read(place, &v) != 0) return -2;
  const uint32_t group = static_cast<uint32_t>(v) & kFwGroupBit;
  for (int32_t p = place; p < words && rows->size() < kCollectMax; p++) {
    if (p != place && read(p, &v) != 0) return -2;
    if ((static_cast<uint32_t>(v) & kFwGroupBit) != group) break;
    rows->push_back(static_cast<int32_t>(static_cast<uint32_t>(v) & kFwRowMask & 0x7FFFFF));
  }
  return 0;
}

// The word table and its word field, for the tree narrowing a prefix
// search's bounds.
struct WordTree {
  SdbTable* table;
  int field;
};

int TreeNarrow(Gsv* gsv, void* user, const char* head, size_t n, bool above, int32_t* lo, int32_t* hi) {
  const auto* tree = static_cast<const WordTree*>(user);
  return FwTreePrefixBound(gsv, tree->table, tree->field, head, n, above, lo, hi);
}

int CodeOf(Gsv* gsv, SdbTable* table, int word_field, int order, int32_t place, uint32_t* code) {
  int32_t v;
  if (SdbFieldReadInt(gsv, table, order, place, &v) != 0) return -2;
  char word[256];
  if (FwWordRead(gsv, table, word_field, static_cast<int32_t>(static_cast<uint32_t>(v) & 0x7FFFFF), word,
                 sizeof(word)) != 0) {
    return -2;
  }
  *code = gsv->lng.soundex(gsv, word);
  return 0;
}

}  // namespace

int FwFeatureWarn(Gsv* gsv, int code) {
  int bit = 0;
  switch (code & 0xFF) {
    case kFwMatchCase:
      bit = 1;
      break;
    case kFwMatchStem:
      bit = 2;
      break;
    case kFwMatchSoundex:
      bit = 4;
      break;
    case kFwMatchThesaurus:
      bit = 8;
      break;
    case kFwMatchTypo:
      bit = 32;
      break;
    case kFwMatchSuggest:
      bit = 16;
      break;
    default:
      break;
  }
  intptr_t warned = 0;
  const bool slot = ENG_getslot(gsv, 0, &warned) == 0;
  if (bit != 0 && slot && (warned & bit)) return 0;
  MSG_push(gsv, kMsgWarn, kMsgFwWarnFeature, OperatorName(code));
  if (bit != 0 && slot) ENG_setslot(gsv, 0, warned | bit);
  return 1;
}

int FwWordLookup(Gsv* gsv, SdbTable* table, int field, const char* word, Heap* heap, int32_t** result,
                 int code) {
  *result = nullptr;
  if (heap == nullptr) heap = gsv->heap;
  if (word == nullptr) word = "";
  // The fields of "FWWORD" and its side tables are kept for the unchanged
  // table; a caller's own word field finds them every time.
  const bool keep = field < 0;
  FwLookupFields fields{};
  const bool kept = keep && FwLookupFieldsKept(gsv, table, &fields);
  if (kept) {
    field = fields.word;
  } else if (field < 0) {
    field = SdbFieldFind(gsv, table, "FWWORD");
  }
  if (field < 0) return MSG_push(gsv, kMsgError, kMsgFwLookup, word), -2;
  const int32_t words = SdbNumRecords(gsv, table, field);
  if (words < 0) return MSG_push(gsv, kMsgError, kMsgFwLookup, word), -2;
  if (!kept || fields.words != words) {
    fields = {field, words, {kFwSideUnchecked, kFwSideUnchecked, kFwSideUnchecked}};
  }
  // The word's stem or capitals, on the stack: a lookup allocates only its
  // result.
  char text[kWorkBlock];
  const int casedex = LookupSide(gsv, table, &fields, 0, keep);
  int kind = code == kFwMatchCase ? kFwMatchWord : code & 0xFF;
  bool case_sensitive = code == kFwMatchCase || (code & kFwCaseModifier) != 0;
  std::vector<int32_t> rows;
  int32_t single = -1;  // a word's one row, found without the vector
  int status = 0;
  bool quiet = false;
  if (kind == kFwMatchStem) {
    const int stemdex = LookupSide(gsv, table, &fields, 1, keep);
    if (stemdex < 0) {
      FwFeatureWarn(gsv, kFwMatchStem);
      kind = kFwMatchWord;
    } else {
      gsv->lng.stem(gsv, text, word, 256);
      int32_t place;
      status = FwidxFieldValues(gsv, table, stemdex, field, 1, gsv->lng.compare, text, &place);
      if (status == 0) status = CollectRun(gsv, table, stemdex, place, words, &rows);
      if (status == 1) status = 0;
    }
  } else if (kind == kFwMatchSoundex) {
    const int soundex = LookupSide(gsv, table, &fields, 2, keep);
    if (soundex < 0) {
      FwFeatureWarn(gsv, kFwMatchSoundex);
      kind = kFwMatchWord;
    } else {
      const uint32_t want = gsv->lng.soundex(gsv, word);
      int32_t lo = 0, hi = words;
      while (lo < hi && status == 0) {
        const int32_t mid = lo + (hi - lo) / 2;
        uint32_t c = 0;
        status = CodeOf(gsv, table, field, soundex, mid, &c);
        if (c < want) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      uint32_t c = 0;
      if (status == 0 && lo < words) status = CodeOf(gsv, table, field, soundex, lo, &c);
      if (status == 0 && lo < words && c == want) status = CollectRun(gsv, table, soundex, lo, words, &rows);
    }
  }
  if (kind == kFwMatchWord) {
    int32_t place;
    if (casedex < 0) {
      if (case_sensitive) FwFeatureWarn(gsv, kFwMatchCase);
      gsv->lng.uppercpy(gsv, text, word, 256);
      status = FwidxFieldValues(gsv, table, -1, field, 0, gsv->lng.compare, text, &place);
      if (status == 0) rows.push_back(place);
    } else if (case_sensitive) {
      status = FwidxFieldValues(gsv, table, -1, field, 0, gsv->lng.compare, word, &place);
      if (status == 0) rows.push_back(place);
    } else {
      int32_t row = -1;
      if (FwListedPlace(gsv, table, casedex, field, 2, gsv->lng.fold_compare, word, &place, &row)) {
        if (row >= 0) {
          single = row;
        } else {
          status = CollectRun(gsv, table, casedex, place, words, &rows);
        }
      } else {
        status = FwidxFieldValues(gsv, table, casedex, field, 2, gsv->lng.fold_compare, word, &place);
        if (status == 0) status = CollectRun(gsv, table, casedex, place, words, &rows);
      }
    }
    if (status == 1) status = 0;
  } else if (kind == kFwMatchWildcard) {
    int32_t* list = nullptr;
    // The words from the lookups' copy in memory once they keep one; until
    // then the word tree narrows the rows searched, as it does for a word.
    void* listed = FwWordsListed(gsv, table, field);
    WordTree tree{table, field};
    const int r = SortedFieldSearch(gsv, heap, &list, table, field, word, case_sensitive ? 1 : 0,
                                    listed != nullptr ? FwListedWord : nullptr, listed,
                                    listed != nullptr ? nullptr : TreeNarrow, &tree);
    if (r == -1) {
      status = -2;
      quiet = true;
    } else if (r != 0) {
      status = -2;
    } else if (list != nullptr) {
      rows.assign(list + 1, list + 1 + list[0]);
      HEAP_free_huge(gsv, heap, list);
    }
  }
  if (status == 0 && static_cast<int>(rows.size()) > kRowsMax) {
    MSG_push(gsv, kMsgError, kMsgFwTooManyRows, word, static_cast<int32_t>(rows.size()), OperatorName(code));
    status = -2;
    quiet = true;
  }
  if (status != 0) {
    if (!quiet) MSG_push(gsv, kMsgError, kMsgFwLookup, word);
    return -2;
  }
  std::sort(rows.begin(), rows.end());
  const int32_t* found = single >= 0 ? &single : rows.data();
  const size_t count = single >= 0 ? 1 : rows.size();
  auto* block =
      static_cast<int32_t*>(HEAP_alloc_huge(gsv, heap, sizeof(int32_t) * (count + 1), kFwColourResult));
  if (block == nullptr) {
    MSG_push(gsv, kMsgError, kMsgFwLookupMemory);
    return MSG_push(gsv, kMsgError, kMsgFwLookup, word), -2;
  }
  block[0] = static_cast<int32_t>(count);
  if (count > 0) memcpy(block + 1, found, count * sizeof(int32_t));
  *result = block;
  return 0;
}
