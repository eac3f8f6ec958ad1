// Highlight occurrences and leaf sets.
#include "fulltext/query/hl_occur.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Finds where the words of a compiled query occur in one document and returns the hits that
// satisfy its leaves. Walk gathers the word and proximity leaves below the combiners, and
// EnterWords puts their words into the highlight table of a LeafSet. HighlightOccurrences then
// looks each term up in the partition's word index, stores the occurrences as hits, orders the
// table and lets LeafSetMark mark the hits to keep. That order matters, because marking works on
// the hits already in the table. The LeafSet owns its leaf array, its table and a reference on a
// named descriptor, all given back by LeafSetFree.
constexpr int kWordTextMax = 256;

uint32_t Get(Gsv* gsv, uint32_t handle, int attribute) {
  return static_cast<uint32_t>(AccessNodeGet(gsv, handle, attribute));
}

// A missing accessor and a null text both come back as an empty string, so the caller needs no
// null test.
std::string Text(Gsv* gsv, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* t = ops->get_text != nullptr ? ops->get_text(gsv, node, kAccessAttrWord) : nullptr;
  return t != nullptr ? t : "";
}

// The children of a node that are not negated.
std::vector<uint32_t> Children(Gsv* gsv, uint32_t node) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  std::vector<uint32_t> out;
  for (uint32_t link = Get(gsv, node, kAccessAttrFirstLink); link != 0 && out.size() < kAccessLinkLimit;
       link = Get(gsv, link, kAccessAttrNextLink)) {
    AccessLinkWeight w{127, 0};
    // A failed read may have touched w, so it is reset; the child then counts as not negated and
    // is kept.
    if (ops->link_weight != nullptr && ops->link_weight(gsv, link, &w) != 0) w = {127, 0};
    if (!w.not_flag) out.push_back(Get(gsv, link, kAccessAttrLinkTarget));
  }
  return out;
}

int NoMemory(Gsv* gsv) {
  SdbNotSupported(gsv);
  return -2;
}

// Enters the words under a node into the table.
int EnterWords(Gsv* gsv, HLtab* t, uint32_t node, int depth) {
  // A tree nested deeper than this is cut off quietly: the deeper words are left out and the rest
  // still succeeds.
  if (depth > 200) return 0;
  const uint32_t op = Get(gsv, node, kAccessAttrOperator);
  if (AccessOpClass(gsv, op) == kOpClassWord) {
    const std::string text = Text(gsv, node);
    const int r = HLtabAdd(gsv, t, text.c_str(), op, Get(gsv, node, kAccessAttrValue));
    // A -2 from HLtabAdd stays a failure for the four row kinds named here and becomes 0 for other
    // kinds; results other than -2 pass through unchanged.
    return r == -2 && (op & 0xFF) != kOpRowWord && (op & 0xFF) != kOpRowStem &&
                   (op & 0xFF) != kOpRowSoundex && (op & 0xFF) != kOpRowWildcard
               ? 0  // a word kind a table does not hold is not highlighted
               : r;
  }
  for (uint32_t child : Children(gsv, node)) {
    if (EnterWords(gsv, t, child, depth + 1) != 0) return -2;
  }
  return 0;
}

// Appends leaves from left to right. A proximity node is taken whole, without going into its
// children, so a phrase is later marked as one unit; EnterWords is what descends to its words. A
// node that is neither a leaf nor a combiner is dropped with its subtree.
void Walk(Gsv* gsv, uint32_t node, std::vector<uint32_t>* leaves, int depth) {
  if (node == 0 || depth > 200) return;
  const int c = AccessOpClass(gsv, Get(gsv, node, kAccessAttrOperator));
  if (c == kOpClassProximity || c == kOpClassWord) {
    leaves->push_back(node);
    return;
  }
  if (c != kOpClassCombiner) return;
  for (uint32_t child : Children(gsv, node)) Walk(gsv, child, leaves, depth + 1);
}

int MatchCode(uint32_t code) {
  const auto row = static_cast<int>(code & 0xFF);
  // Tested before the modifier: this row has a match code of its own and takes no case flag.
  if (row == kHltabCaseWord) return kFwMatchCase;
  if ((code & kOpCase) != 0) return row | kFwCaseModifier;
  return row;
}

// Every term of the table.
std::vector<HLtabTerm*> Terms(HLtab* t) {
  std::vector<HLtabTerm*> out;
  for (HLtabTerm* b : t->buckets) {
    for (HLtabTerm* term = b; term != nullptr; term = term->next) out.push_back(term);
  }
  // Wildcard terms hang on their own list outside the buckets, so without this loop they would be
  // neither looked up nor returned.
  for (HLtabTerm* term = t->wildcards; term != nullptr; term = term->next) out.push_back(term);
  return out;
}

}  // namespace

// Can be called again on the same set, since new leaves go after the existing ones. On failure the
// set may be partly extended, but it stays consistent enough for LeafSetFree.
int LeafSetCollect(Gsv* gsv, LeafSet* set, uint32_t node) {
  std::vector<uint32_t> found;
  Walk(gsv, node, &found, 0);
  // Leaving before the table is created keeps it null for a set without leaves, which LeafSetMark
  // and HighlightOccurrences test for.
  if (found.empty()) return 0;
  if (set->table == nullptr && HLtabCreate(gsv, &set->table) != 0) return -2;
  // The array is replaced by one of the exact new size: 3 old leaves and 2 found give 5 slots,
  // with the old 3 copied to the front.
  auto* leaves = static_cast<uint32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * (set->count + found.size()), 0));
  if (leaves == nullptr) return NoMemory(gsv);
  if (set->leaves != nullptr) {
    std::memcpy(leaves, set->leaves, sizeof(uint32_t) * static_cast<size_t>(set->count));
    HEAP_free_huge(gsv, gsv->heap, set->leaves);
  }
  set->leaves = leaves;
  for (uint32_t leaf : found) {
    set->leaves[set->count++] = leaf;
    if (EnterWords(gsv, set->table, leaf, 0) != 0) return -2;
  }
  return 0;
}

int LeafSetFromTree(Gsv* gsv, LeafSet** out, uint32_t tree) {
  *out = nullptr;
  auto* set = static_cast<LeafSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(LeafSet), 0));
  if (set == nullptr) return NoMemory(gsv);
  // LeafSetCollect reads count, leaves and table, and LeafSetFree reads the name, so all must be
  // zero first.
  std::memset(set, 0, sizeof *set);
  if (tree != 0 && LeafSetCollect(gsv, set, tree) != 0) {
    LeafSetFree(gsv, set);
    return -2;
  }
  *out = set;
  return 0;
}

// A non-empty text takes precedence over the name. Either way the set ends up holding one
// reference on the descriptor, recorded in set->name.
int LeafSetNew(Gsv* gsv, LeafSet** out, const char* name, const char* text) {
  *out = nullptr;
  char named[kLeafSetNameSize] = "";
  if (text != nullptr && *text != 0) {
    // The text compiled into a new named descriptor.
    TpcNodeId tree = 0;
    if (QueryCompileDefault(gsv, nullptr, &tree, text, 0) != 0) return -2;
    AccessObject* access = nullptr;
    DlfdCreate block{};
    block.kind = 3;
    // Until DlfdNew succeeds, the tree and the access object are released by hand on each failure;
    // afterwards the descriptor is what gets released.
    if (AccessNew(gsv, &access, tree, nullptr) != 0) {
      QueryTreeRelease(gsv, tree);
      return -2;
    }
    block.access = access;
    if (DlfdNew(gsv, named, &block) != 0) {
      AccessFree(gsv, access);
      QueryTreeRelease(gsv, tree);
      return -2;
    }
  } else if (name != nullptr && *name != 0) {
    std::snprintf(named, sizeof named, "%s", name);
    if (DlfdFind(gsv, named, 1) == nullptr || DlfdRef(gsv, named) != 0) return -2;
  }
  uint32_t tree = 0;
  if (named[0] != 0) {
    Dlfd* d = DlfdFind(gsv, named, 0);
    // Without a descriptor or an access object the tree stays 0, which gives an empty set and not
    // an error.
    if (d != nullptr && d->access != nullptr) tree = static_cast<AccessObject*>(d->access)->node;
  }
  LeafSet* set = nullptr;
  if (LeafSetFromTree(gsv, &set, tree) != 0) {
    // LeafSetFromTree has already freed its set, whose name was still empty, so the reference must
    // be dropped here.
    if (named[0] != 0) DlfdRelease(gsv, named);
    return -2;
  }
  // From here on LeafSetFree releases the descriptor.
  std::memcpy(set->name, named, sizeof named);
  *out = set;
  return 0;
}

void LeafSetFree(Gsv* gsv, LeafSet* set) {
  if (set == nullptr) return;
  if (set->leaves != nullptr) HEAP_free_huge(gsv, gsv->heap, set->leaves);
  HLtabFree(gsv, set->table);
  if (set->name[0] != 0) DlfdRelease(gsv, set->name);
  HEAP_free(gsv, gsv->heap, set);
}

int LeafSetMark(Gsv* gsv, LeafSet* set, const uint8_t* bits, intptr_t argument) {
  if (set->table == nullptr) return 0;
  int sum = 0;
  for (int32_t i = 0; i < set->count; i++) {
    // Leaf i has bit i & 7 of byte i >> 3: leaf 10 is tested with mask 4 in bits[1].
    if (bits != nullptr && (bits[i >> 3] & (1u << (i & 7))) == 0) continue;
    const uint32_t leaf = set->leaves[i];
    const int c = AccessOpClass(gsv, Get(gsv, leaf, kAccessAttrOperator));
    sum += c == kOpClassProximity ? HLtabMarkProximity(gsv, leaf, set->table, argument != 0 ? 1 : 0)
                                  : HLtabMark(gsv, leaf, set->table);
  }
  set->table->result = sum != 0 ? 1 : -1;
  return sum;
}

void HighlightListFree(Gsv* gsv, HlNode* list, int with_text, HlTextRelease release) {
  while (list != nullptr) {
    // Read before the node is freed. Texts made by a converter need the matching release function;
    // without one they go back to the task heap.
    HlNode* next = list->next;
    if (with_text && list->text != nullptr) {
      if (release != nullptr) {
        release(gsv, list->text);
      } else {
        HEAP_free(gsv, gsv->heap, list->text);
      }
    }
    HEAP_free(gsv, gsv->heap, list);
    list = next;
  }
}

// Gives 0 and an empty list when the entry has no partition, the partition has no word table or
// the tree is 0. The caller gets the list once it is complete; any failure frees what was built
// and leaves *out null.
int HighlightOccurrences(Gsv* gsv, Dlst* list, int32_t entry, uint32_t tree, int, int mode, HlNode** out,
                         int* flat, HlTextConvert convert, intptr_t argument, HlTextRelease release) {
  *out = nullptr;
  if (flat != nullptr) *flat = 0;
  Part* part = nullptr;
  int32_t row = 0;
  if (DlstGetEntry(gsv, list, entry, &part, &row) != 0 || part == nullptr) return 0;
  if (part->words == nullptr && PartTablesOpen(gsv, part, 4) < 0) return -2;
  if (part->words == nullptr || tree == 0) return 0;
  LeafSet* set = nullptr;
  if (LeafSetFromTree(gsv, &set, tree) != 0) return -2;
  // Frees the set on every return below. The hits live in its table, so the pointers gathered in
  // marked stay valid until the function ends.
  struct Done {
    Gsv* gsv;
    LeafSet* set;
    ~Done() { LeafSetFree(gsv, set); }
  } done{gsv, set};
  if (set->table == nullptr) return 0;
  FwIndex idx{};
  if (FwIndexOpen(gsv, &idx, part->words, part, 0) != 0) return -2;
  const bool is_flat = idx.format == &kFwFlat;
  if (flat != nullptr) *flat = is_flat ? 1 : 0;
  const bool want_rows = mode == 1 || mode == 2;
  for (HLtabTerm* term : Terms(set->table)) {
    if ((term->code & 0xFF) == kHltabZone) continue;
    int32_t* rows = nullptr;
    if (FwWordLookup(gsv, part->words, -1, term->text, nullptr, &rows, MatchCode(term->code)) != 0) return -2;
    if (rows == nullptr || rows[0] == 0) {
      if (rows != nullptr) HEAP_free_huge(gsv, gsv->heap, rows);
      continue;
    }
    // rows[0] is the count and the rows follow it: {2, 17, 40} is a list of two rows starting at
    // 17.
    const FwRowList row_list{rows[0], rows + 1};
    FwOccNode* nodes = nullptr;
    const int r = FwOccurrencesRead(gsv, &idx, &row_list, 0, static_cast<uint16_t>(row), nullptr, &nodes,
                                    want_rows ? 1 : 0, 1);
    // Freed before the result is checked, so success and failure both release it.
    HEAP_free_huge(gsv, gsv->heap, rows);
    if (r != 0) {
      if (r == kMsgFwRows || r == kMsgFwUnionSize) {
        MSG_push(gsv, kMsgError, r, OpName(gsv, term->code, 0), term->text, part->name);
      }
      FwOccurrencesFree(gsv, nullptr, nodes);
      return -2;
    }
    for (FwOccNode* n = nodes; n != nullptr; n = n->next) {
      if (HLtabHitAdd(gsv, set->table, term, static_cast<uint32_t>(n->position), n->word, n->value) != 0) {
        FwOccurrencesFree(gsv, nullptr, nodes);
        return -2;
      }
    }
    FwOccurrencesFree(gsv, nullptr, nodes);
  }
  // Runs after the loop has entered the hits of all terms, since a proximity leaf is judged on
  // several words together.
  HLtabOrder(set->table);
  LeafSetMark(gsv, set, nullptr, is_flat ? 1 : 0);
  // The marked hits, by position (or one per word row in mode 2).
  std::vector<const HLtabHit*> marked;
  for (HLtabTerm* term : Terms(set->table)) {
    for (HLtabHit* h = term->hits; h != nullptr; h = h->next) {
      if ((h->length & kHltabMark) != 0) marked.push_back(h);
    }
  }
  std::sort(marked.begin(), marked.end(), [&](const HLtabHit* a, const HLtabHit* b) {
    // Mode 2 groups by word row first, so that std::unique keeps the earliest position of each.
    // Hits (row 9, position 4), (5, 7), (9, 2) sort to (5, 7), (9, 2), (9, 4) and reduce to (5,
    // 7), (9, 2).
    if (mode == 2 && a->value != b->value) return a->value < b->value;
    return a->position < b->position;
  });
  auto same = [&](const HLtabHit* a, const HLtabHit* b) {
    return mode == 2 ? a->value == b->value : a->position == b->position;
  };
  marked.erase(std::unique(marked.begin(), marked.end(), same), marked.end());
  HlNode* head = nullptr;
  HlNode** tail = &head;
  const int word_field = want_rows ? SdbFieldFind(gsv, part->words, "FWWORD") : -1;
  for (const HLtabHit* h : marked) {
    auto* n = static_cast<HlNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(HlNode), 0));
    if (n == nullptr) {
      HighlightListFree(gsv, head, 1, release);
      return NoMemory(gsv);
    }
    // The node joins the list before its text is read, so the error paths below free it with the
    // rest; that needs next and text to be null.
    std::memset(n, 0, sizeof *n);
    n->position = h->position;
    n->value = h->value;
    // The mark shares this field with the length and is masked off first. A length of 5 gives span
    // 4, and 0 stays 0 instead of wrapping round.
    const uint16_t length = static_cast<uint16_t>(h->length & ~kHltabMark);
    n->span = static_cast<uint16_t>(length > 0 ? length - 1 : 0);
    *tail = n;
    tail = &n->next;
    if (want_rows) {
      char text[kWordTextMax] = "";
      if (word_field < 0 || FwWordRead(gsv, part->words, word_field, h->value, text, sizeof text) != 0) {
        HighlightListFree(gsv, head, 1, release);
        return -2;
      }
      n->text = convert != nullptr ? convert(gsv, argument, text) : HEAP_strdup(gsv, gsv->heap, text, 0);
      if (n->text == nullptr) {
        HighlightListFree(gsv, head, 1, release);
        return NoMemory(gsv);
      }
    }
  }
  *out = head;
  return 0;
}
