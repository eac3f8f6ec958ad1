// The document's marker targets: bookmarks (a note is a bookmark too), index
// entries and contents lists with their entries; the counts of the text's
// marker runs against them; and the sorted tree of index entries that the
// index generator and the Insert Index Entry dialog work from.
//
// The record's lists: bookmarks (Bookmark), notes (IndexEntry: id, two flag
// bytes, three texts) and index_lists (ListDef). Every record is allocated
// with the core's allocator and owns its texts. Names compare ignoring case.
//
// Names that differ elsewhere: the contents-list definition made by the Insert
// List Entry dialog is ListDefNew (also called IndexListNew); the note-number
// naming of a bookmark is NoteBookmarkSetNumber (also called MarkerUniqueName).
#ifndef WORDPROC_APP_MARKERS_H_
#define WORDPROC_APP_MARKERS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/app/doc_record.h"

struct TextRun;

// Marker kinds of a run (MarkerKind).
inline constexpr uint8_t kMarkerKindBookmark = 1;
inline constexpr uint8_t kMarkerKindIndex = 2;
inline constexpr uint8_t kMarkerKindList = 3;

// Bookmark id ranges: notes 0..2047, their references 2048..4095 (id + 2048),
// named bookmarks 4096..65534.
inline constexpr int32_t kNoteIdEnd = 2048;
inline constexpr int32_t kNoteRefEnd = 4096;
inline constexpr int32_t kBookmarkIdEnd = 65535;
// The removal mark of a list definition's number.
inline constexpr uint16_t kListRemovalMark = 0x8000;
// Program catalogue texts.
inline constexpr uint32_t kMsgNoteName = 267;
inline constexpr uint32_t kMsgContentsName = 271;

typedef struct Bookmark {
  SListNode node;
  uint16_t id;
  char* name;
  int32_t marks;       // kind-1 runs with its id
  int32_t references;  // kind-1 runs with id + 2048
} Bookmark;

typedef struct IndexEntry {
  SListNode node;
  uint16_t id;
  char* texts[3];  // main entry, first and second sub-entry; null when absent
  uint8_t flags[2];
  int32_t marks;
} IndexEntry;

typedef struct ListEntry {
  SListNode node;
  uint16_t id;  // a multiple of 16
  char* name;
  uint8_t level;  // the entry level the contents chunk carries
  int32_t marks;
} ListEntry;

typedef struct ListDef {
  SListNode node;
  char* name;
  uint16_t number;  // list number 0..15 in the low bits, kListRemovalMark
  SList entries;    // ListEntry
} ListDef;

// A node of the index tree. Level 3 nodes have no children.
typedef struct IndexNode {
  IndexEntry* entry;
  uint16_t count;
  struct IndexNode** children;
  uint8_t flag;  // marked without the next sub-entry
  SList references;
} IndexNode;

// Lists.
bool MarkersInit(DocRecord* record);
void MarkersFree(DocRecord* record);

// Bookmarks.
Bookmark* BookmarkNew(const char* name, uint16_t id, DocRecord* record);
Bookmark* BookmarkFind(const char* name, DocRecord* record);
Bookmark* BookmarkFindById(uint16_t id, DocRecord* record);
int32_t BookmarkFreeId(int32_t kind, DocRecord* record);
void BookmarkDelete(Bookmark* bookmark);
void NoteBookmarkSetNumber(Bookmark* bookmark, int32_t n, DocRecord* record);

// Index entries.
IndexEntry* IndexEntryNew(const char* main, const char* sub1, const char* sub2, DocRecord* record);
int32_t IndexEntryFreeId(DocRecord* record);
IndexEntry* IndexEntryFindById(uint16_t id, DocRecord* record);
void IndexEntryDelete(IndexEntry* entry);
int32_t MarkerCollectEntries(int32_t* count, IndexNode*** tree, DocRecord* record);
void MarkerEntriesFree(int32_t count, IndexNode** tree);

// Contents lists.
ListDef* ListDefNew(const char* name, uint16_t number, DocRecord* record);
ListDef* ListDefFind(const char* name, DocRecord* record);
ListDef* ListDefFindByNumber(uint16_t number, DocRecord* record);
int32_t ListDefFreeNumber(DocRecord* record);
void ListDefPurge(DocRecord* record);
void ListDefClearMarks(DocRecord* record);
void ListDefDelete(ListDef* definition);
ListEntry* ListEntryAdd(const char* name, ListDef* definition);
ListEntry* ListEntryFind(uint16_t full_id, ListDef* definition);
void ListEntryDelete(ListEntry* entry);

// Counting text marks.
void* MarkerRefAdd(TextRun* run, DocRecord* record);
int32_t MarkerRefRelease(TextRun* run, DocRecord* record);

#endif  // WORDPROC_APP_MARKERS_H_
