/*
 * Keeps a document's bookmarks, index entries and contents lists as linked lists hung from its
 * DocRecord, and hands out their ids. MarkersInit has to run before anything is appended;
 * MarkersFree empties all three lists. Marker runs in the text are tied to these records by number
 * alone: MarkerRefAdd and MarkerRefRelease look the number up and change a counter in the record
 * found. MarkerCollectEntries builds a separate sorted tree of up to three levels that borrows the
 * index entries, so it must not be used after one of them is deleted.
 */
#include "wordproc/app/markers.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_story.h"

namespace {

// Blocks come back zeroed and callers rely on it: mark counts start at 0, and array slots not yet
// filled are null, which NodeFree accepts.
void* Alloc(size_t n) {
  void* block = nullptr;
  if (_MemNew(&block, static_cast<int32_t>(n)) != 0) return nullptr;
  std::memset(block, 0, n);
  return block;
}

void Free(void* block) {
  if (block) _MemDelete(&block, 0);
}

// An own copy of text; null for null or when memory runs out (*failed set).
char* Copy(const char* text, bool* failed) {
  // A null text stays null without counting as a failure. The flag is set but not cleared here, so
  // one flag can cover several copies, as in IndexEntryNew.
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* out = static_cast<char*>(Alloc(n));
  if (out == nullptr) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(out, text, n);
  return out;
}

bool Empty(const char* text) { return text == nullptr || *text == '\0'; }

bool SameText(const char* a, const char* b) {
  // Null and "" count as the same text; two non-empty texts are compared without regard to case.
  if (Empty(a) || Empty(b)) return Empty(a) && Empty(b);
  return strcasecmp(a, b) == 0;
}

// The casts here and in Next hold only while node is the first member of T, so that a node's
// address is also its record's address. A null head, as in a zeroed list that was never set up,
// reads as empty.
template <typename T>
T* First(SList* list) {
  return list->head ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
template <typename T>
T* Next(T* item) {
  return reinterpret_cast<T*>(SListNext(&item->node));
}

const char* ProgramText(uint32_t number) { return scrivane::ProgramCatalogueText(number); }

// --- index tree ---

IndexNode* NodeNew(IndexEntry* entry, uint8_t flag) {
  auto* node = static_cast<IndexNode*>(Alloc(sizeof(IndexNode)));
  if (node == nullptr) return nullptr;
  // The entry is borrowed: it stays owned by the document's list, and NodeFree leaves it alone.
  node->entry = entry;
  node->flag = flag;
  SListNew(&node->references);
  return node;
}

// Frees the whole subtree together with the items on its references list. Null is accepted because
// MergeEqual leaves null slots in the arrays.
void NodeFree(IndexNode* node) {
  if (node == nullptr) return;
  for (uint16_t i = 0; i < node->count; ++i) NodeFree(node->children[i]);
  Free(node->children);
  while (void* item = SListRemHead(&node->references)) Free(item);
  Free(node);
}

// The sort passes addresses of array slots, hence the extra dereference. A missing text compares
// as "", so it sorts first and agrees with SameText.
int32_t CompareText(const void* a, const void* b, int index) {
  const IndexNode* x = *static_cast<IndexNode* const*>(a);
  const IndexNode* y = *static_cast<IndexNode* const*>(b);
  const char* s = x->entry->texts[index] ? x->entry->texts[index] : "";
  const char* t = y->entry->texts[index] ? y->entry->texts[index] : "";
  return strcasecmp(s, t);
}

int32_t MarkerCompareMain(const void* a, const void* b) { return CompareText(a, b, 0); }
int32_t MarkerCompareSub1(const void* a, const void* b) { return CompareText(a, b, 1); }
int32_t MarkerCompareSub2(const void* a, const void* b) { return CompareText(a, b, 2); }

// Merges equal texts of the sorted array in place (freed slots become null);
// a merged node without the next text sets the kept node's flag.
void MergeEqual(IndexNode** nodes, uint16_t count, int index) {
  IndexNode* kept = nullptr;
  for (uint16_t i = 0; i < count; ++i) {
    IndexNode* node = nodes[i];
    // Only the last kept node is compared, so equal texts must already be neighbours. Since index
    // + 1 is read as well, index can only be 0 or 1. With "Cat"/"Care" kept and a plain "cat"
    // following, the second node goes and the first gets flag 1.
    if (kept && SameText(kept->entry->texts[index], node->entry->texts[index])) {
      if (Empty(node->entry->texts[index + 1])) kept->flag = 1;
      // Nothing is lost with the dropped node: it has no children yet, and BuildChildren later
      // finds its entry's sub-texts through the candidates.
      NodeFree(node);
      nodes[i] = nullptr;
    } else {
      kept = node;
    }
  }
}

// The entries that may be children of a node: a run of the document's
// entries, in document order within equal texts.
struct Candidates {
  // A half-open range, with to one past the last entry. It points into the caller's vector, which
  // must stay unchanged while children are built.
  IndexEntry* const* from;
  IndexEntry* const* to;
};

// Children of node: entries sharing the texts before `index` that have text
// `index`, from the candidates (which all share the node's main text). False
// when memory ran out.
bool BuildChildren(IndexNode* node, int index, Candidates candidates) {
  uint16_t count = 0;
  auto matches = [&](IndexEntry* e) {
    for (int k = 1; k < index; ++k)
      if (!SameText(e->texts[k], node->entry->texts[k])) return false;
    return !Empty(e->texts[index]);
  };
  // The first pass only sizes the array; the second applies the same test to fill it. The limit
  // keeps the 16-bit count from wrapping round.
  for (IndexEntry* const* e = candidates.from; e != candidates.to; ++e)
    if (matches(*e) && count < 65535) ++count;
  if (count == 0) return true;
  node->children = static_cast<IndexNode**>(Alloc(sizeof(IndexNode*) * count));
  if (node->children == nullptr) return false;
  for (IndexEntry* const* e = candidates.from; e != candidates.to && node->count < count; ++e) {
    if (!matches(*e)) continue;
    // Flag 1 means that an entry ends at this level. The index < 2 test also keeps the read inside
    // the three texts.
    const uint8_t flag = index < 2 && Empty((*e)->texts[index + 1]) ? 1 : 0;
    IndexNode* child = NodeNew(*e, flag);
    // Children made so far are already attached and counted, so freeing the top-level array
    // releases them too.
    if (child == nullptr) return false;
    node->children[node->count++] = child;
  }
  ShellSort(node->children, node->count, sizeof(IndexNode*),
            index == 1 ? &MarkerCompareSub1 : &MarkerCompareSub2);
  // Only the first sub-level is merged and descended into. Entries equal in all three texts
  // therefore stay as separate leaves.
  if (index == 1) {
    MergeEqual(node->children, node->count, 1);
    for (uint16_t i = 0; i < node->count; ++i)
      if (node->children[i] && !BuildChildren(node->children[i], 2, candidates)) return false;
  }
  return true;
}

}  // namespace

// --- lists ---

bool MarkersInit(DocRecord* record) {
  SListNew(&record->bookmarks);
  SListNew(&record->notes);
  SListNew(&record->index_lists);
  // The lists must exist before this call, which appends to index_lists. The built-in list takes
  // number 0, so ListDefFreeNumber then treats 0 as used.
  return ListDefNew(ProgramText(kMsgContentsName), 0, record) != nullptr;
}

void MarkersFree(DocRecord* record) {
  while (auto* b = First<Bookmark>(&record->bookmarks)) BookmarkDelete(b);
  while (auto* e = First<IndexEntry>(&record->notes)) IndexEntryDelete(e);
  while (auto* d = First<ListDef>(&record->index_lists)) ListDefDelete(d);
}

// --- bookmarks ---

Bookmark* BookmarkNew(const char* name, uint16_t id, DocRecord* record) {
  auto* b = static_cast<Bookmark*>(Alloc(sizeof(Bookmark)));
  if (b == nullptr) return nullptr;
  bool failed = false;
  b->name = Copy(name ? name : "", &failed);
  if (failed) {
    Free(b);
    return nullptr;
  }
  b->id = id;
  // Inserting before the tail node appends, so the list keeps creation order.
  SListAddBefore(b, &record->bookmarks.tail);
  return b;
}

Bookmark* BookmarkFind(const char* name, DocRecord* record) {
  for (auto* b = First<Bookmark>(&record->bookmarks); b; b = Next(b))
    if (strcasecmp(b->name, name ? name : "") == 0) return b;
  return nullptr;
}

Bookmark* BookmarkFindById(uint16_t id, DocRecord* record) {
  for (auto* b = First<Bookmark>(&record->bookmarks); b; b = Next(b))
    if (b->id == id) return b;
  return nullptr;
}

int32_t BookmarkFreeId(int32_t kind, DocRecord* record) {
  // Each kind has its own half-open id range: 1 gets the ids below kNoteIdEnd, 2 those from there
  // up to kNoteRefEnd, and any other value the rest up to kBookmarkIdEnd.
  const int32_t low = kind == 1 ? 0 : kind == 2 ? kNoteIdEnd : kNoteRefEnd;
  const int32_t end = kind == 1 ? kNoteIdEnd : kind == 2 ? kNoteRefEnd : kBookmarkIdEnd;
  static thread_local uint8_t used[65536];
  // Clearing just this range is enough, because the search below reads nothing outside it.
  std::memset(used + low, 0, static_cast<size_t>(end - low));
  for (auto* b = First<Bookmark>(&record->bookmarks); b; b = Next(b))
    if (b->id >= low && b->id < end) used[b->id] = 1;
  for (int32_t id = low; id < end; ++id)
    if (!used[id]) return id;
  return -1;
}

void BookmarkDelete(Bookmark* bookmark) {
  SListRemove(bookmark);
  Free(bookmark->name);
  Free(bookmark);
}

void NoteBookmarkSetNumber(Bookmark* bookmark, int32_t n, DocRecord* record) {
  char text[64];
  // The name shows the offset number while the id keeps the plain one: with note_offset 10 and n
  // 3, the name ends in 13 and the id is 3.
  std::snprintf(text, sizeof text, "%s%d", ProgramText(kMsgNoteName), record->note_offset + n);
  bool failed = false;
  char* name = Copy(text, &failed);
  // When memory runs out the old name stays, but the id below still changes.
  if (!failed) {
    Free(bookmark->name);
    bookmark->name = name;
  }
  bookmark->id = static_cast<uint16_t>(n);
}

// --- index entries ---

int32_t IndexEntryFreeId(DocRecord* record) {
  static thread_local uint8_t used[65535];
  std::memset(used, 0, sizeof used);
  for (auto* e = First<IndexEntry>(&record->notes); e; e = Next(e))
    if (e->id < 65535) used[e->id] = 1;
  // Picks the lowest free id, so ids of deleted entries are used again. 65535 is not handed out.
  for (int32_t id = 0; id < 65535; ++id)
    if (!used[id]) return id;
  return -1;
}

IndexEntry* IndexEntryNew(const char* main, const char* sub1, const char* sub2, DocRecord* record) {
  const int32_t id = IndexEntryFreeId(record);
  if (id < 0) return nullptr;
  auto* e = static_cast<IndexEntry*>(Alloc(sizeof(IndexEntry)));
  if (e == nullptr) return nullptr;
  bool failed = false;
  const char* texts[3] = {main, sub1, sub2};
  for (int i = 0; i < 3; ++i) e->texts[i] = Copy(texts[i], &failed);
  if (failed) {
    for (char* t : e->texts) Free(t);
    Free(e);
    return nullptr;
  }
  e->id = static_cast<uint16_t>(id);
  SListAddBefore(e, &record->notes.tail);
  return e;
}

IndexEntry* IndexEntryFindById(uint16_t id, DocRecord* record) {
  for (auto* e = First<IndexEntry>(&record->notes); e; e = Next(e))
    if (e->id == id) return e;
  return nullptr;
}

void IndexEntryDelete(IndexEntry* entry) {
  SListRemove(entry);
  for (char* t : entry->texts) Free(t);
  Free(entry);
}

// Returns 0 with a null tree both when there are no entries and when memory runs out. On success
// count includes the null slots left by merging, so callers must skip those and pass the same
// count to MarkerEntriesFree.
int32_t MarkerCollectEntries(int32_t* count, IndexNode*** tree, DocRecord* record) {
  *count = 0;
  *tree = nullptr;
  int32_t n = 0;
  for (auto* e = First<IndexEntry>(&record->notes); e; e = Next(e)) ++n;
  if (n == 0) return 0;
  // Keeps made within the 16 bits MergeEqual takes; entries past this limit are left out of the
  // tree.
  if (n > 65535) n = 65535;
  auto** top = static_cast<IndexNode**>(Alloc(sizeof(IndexNode*) * static_cast<size_t>(n)));
  if (top == nullptr) return 0;
  int32_t made = 0;
  bool ok = true;
  for (auto* e = First<IndexEntry>(&record->notes); e && made < n; e = Next(e)) {
    IndexNode* node = NodeNew(e, Empty(e->texts[1]) ? 1 : 0);
    if (node == nullptr) {
      ok = false;
      break;
    }
    top[made++] = node;
  }
  if (ok) {
    ShellSort(top, made, sizeof(IndexNode*), &MarkerCompareMain);
    MergeEqual(top, static_cast<uint16_t>(made), 0);
    // The entries grouped by main text, so that each node looks only at its
    // own group for its sub-entries.
    std::vector<IndexEntry*> grouped;
    for (auto* e = First<IndexEntry>(&record->notes); e && static_cast<int32_t>(grouped.size()) < n;
         e = Next(e))
      grouped.push_back(e);
    auto main_less = [](const IndexEntry* a, const IndexEntry* b) {
      return strcasecmp(a->texts[0] ? a->texts[0] : "", b->texts[0] ? b->texts[0] : "") < 0;
    };
    // Uses the same comparison as the merge, so each main text forms one run that equal_range can
    // find. "Cat", "Dog", "cat" becomes "Cat", "cat", "Dog", and the "Cat" node receives the first
    // two.
    std::stable_sort(grouped.begin(), grouped.end(), main_less);
    for (int32_t i = 0; i < made && ok; ++i) {
      if (!top[i]) continue;
      const auto range = std::equal_range(grouped.begin(), grouped.end(), top[i]->entry, main_less);
      ok = BuildChildren(top[i], 1,
                         Candidates{grouped.data() + (range.first - grouped.begin()),
                                    grouped.data() + (range.second - grouped.begin())});
    }
  }
  if (!ok) {
    MarkerEntriesFree(made, top);
    return 0;
  }
  *count = made;
  *tree = top;
  return 1;
}

void MarkerEntriesFree(int32_t count, IndexNode** tree) {
  if (tree == nullptr) return;
  for (int32_t i = 0; i < count; ++i) NodeFree(tree[i]);
  Free(tree);
}

// --- contents lists ---

ListDef* ListDefNew(const char* name, uint16_t number, DocRecord* record) {
  auto* d = static_cast<ListDef*>(Alloc(sizeof(ListDef)));
  if (d == nullptr) return nullptr;
  bool failed = false;
  d->name = Copy(name ? name : "", &failed);
  if (failed) {
    Free(d);
    return nullptr;
  }
  d->number = number;
  SListNew(&d->entries);
  SListAddBefore(d, &record->index_lists.tail);
  return d;
}

ListDef* ListDefFind(const char* name, DocRecord* record) {
  for (auto* d = First<ListDef>(&record->index_lists); d; d = Next(d))
    if (strcasecmp(d->name, name ? name : "") == 0) return d;
  return nullptr;
}

ListDef* ListDefFindByNumber(uint16_t number, DocRecord* record) {
  for (auto* d = First<ListDef>(&record->index_lists); d; d = Next(d))
    if (d->number == number) return d;
  return nullptr;
}

int32_t ListDefFreeNumber(DocRecord* record) {
  uint32_t used = 0;
  // Only the low four bits count, giving 16 possible numbers. Lists 0, 1 and 3 set bits 0, 1 and
  // 3, so 2 is returned.
  for (auto* d = First<ListDef>(&record->index_lists); d; d = Next(d)) used |= 1u << (d->number & 15);
  for (int32_t n = 0; n < 16; ++n)
    if (!(used & (1u << n))) return n;
  return -1;
}

void ListDefPurge(DocRecord* record) {
  for (auto* d = First<ListDef>(&record->index_lists); d;) {
    // The next item is read first because the deletion frees d along with its link.
    auto* next = Next(d);
    if (d->number & kListRemovalMark) ListDefDelete(d);
    d = next;
  }
}

void ListDefClearMarks(DocRecord* record) {
  for (auto* d = First<ListDef>(&record->index_lists); d; d = Next(d)) d->number &= ~kListRemovalMark;
}

void ListDefDelete(ListDef* definition) {
  SListRemove(definition);
  while (auto* e = First<ListEntry>(&definition->entries)) ListEntryDelete(e);
  Free(definition->name);
  Free(definition);
}

// Null means either that the list already has this name, ignoring case, or that memory ran out.
ListEntry* ListEntryAdd(const char* name, ListDef* definition) {
  for (auto* e = First<ListEntry>(&definition->entries); e; e = Next(e))
    if (strcasecmp(e->name, name ? name : "") == 0) return nullptr;
  // The ids in use, one bit per multiple of 16: one pass over the entries.
  uint64_t used[4096 / 64] = {};
  for (auto* e = First<ListEntry>(&definition->entries); e; e = Next(e))
    used[(e->id >> 4) / 64] |= uint64_t{1} << ((e->id >> 4) % 64);
  uint16_t id = 65520;
  // Steps of 16 leave the low four bits clear for the list number that ListEntryFind adds. Id 1040
  // is slot 65, which is bit 1 of word 1.
  for (int32_t candidate = 16; candidate <= 65504; candidate += 16) {
    const int32_t slot = candidate >> 4;
    if (!(used[slot / 64] & (uint64_t{1} << (slot % 64)))) {
      id = static_cast<uint16_t>(candidate);
      break;
    }
  }
  auto* entry = static_cast<ListEntry*>(Alloc(sizeof(ListEntry)));
  if (entry == nullptr) return nullptr;
  bool failed = false;
  entry->name = Copy(name ? name : "", &failed);
  if (failed) {
    Free(entry);
    return nullptr;
  }
  entry->id = id;
  SListAddBefore(entry, &definition->entries.tail);
  return entry;
}

ListEntry* ListEntryFind(uint16_t full_id, ListDef* definition) {
  // A run stores entry id and list number in one value: entry 32 in list 3 is found as 35.
  for (auto* e = First<ListEntry>(&definition->entries); e; e = Next(e))
    if (static_cast<uint16_t>(e->id | definition->number) == full_id) return e;
  return nullptr;
}

void ListEntryDelete(ListEntry* entry) {
  SListRemove(entry);
  Free(entry->name);
  Free(entry);
}

// --- counting marks ---

namespace {

// The count a run's mark goes to, or null.
int32_t* MarkCount(const TextRun* run, DocRecord* record) {
  switch (run->marker_kind) {
    case kMarkerKindList: {
      // The low four bits name the list; the full number then picks the entry within it.
      ListDef* d = ListDefFindByNumber(run->marker_number & 15, record);
      ListEntry* e = d ? ListEntryFind(run->marker_number, d) : nullptr;
      return e ? &e->marks : nullptr;
    }
    case kMarkerKindIndex: {
      IndexEntry* e = IndexEntryFindById(run->marker_number, record);
      return e ? &e->marks : nullptr;
    }
    case kMarkerKindBookmark: {
      if (Bookmark* b = BookmarkFindById(run->marker_number, record)) return &b->marks;
      // A reference to a note is numbered kNoteIdEnd above the note's own id, so kNoteIdEnd + 5
      // counts in the references of note 5. An exact id match above takes precedence.
      if (run->marker_number >= kNoteIdEnd && run->marker_number < kNoteRefEnd)
        if (Bookmark* b = BookmarkFindById(static_cast<uint16_t>(run->marker_number - kNoteIdEnd), record))
          return &b->references;
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace

void* MarkerRefAdd(TextRun* run, DocRecord* record) {
  if (run == nullptr || record == nullptr) return nullptr;
  int32_t* count = MarkCount(run, record);
  // The result points at the counter inside the record, so it is valid only as long as that
  // record; null means the run matched nothing.
  if (count) ++*count;
  return count;
}

int32_t MarkerRefRelease(TextRun* run, DocRecord* record) {
  if (run == nullptr || record == nullptr) return 0;
  int32_t* count = MarkCount(run, record);
  // A result of 0 can mean that the last mark went or that the run has no record to count against.
  if (count == nullptr) return 0;
  return --*count;
}
