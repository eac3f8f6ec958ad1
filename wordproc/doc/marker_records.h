// The document's marker targets: bookmarks (a note is a bookmark too), index
// entries, contents lists with their entries, and the nodes of the sorted
// index tree (the lists themselves are in wordproc/app/markers.h).
//
// The record's lists: bookmarks (Bookmark), notes (IndexEntry: id, two flag
// bytes, three texts) and index_lists (ListDef). Every record is allocated
// with the core's allocator and owns its texts. Names compare ignoring case.
#ifndef WORDPROC_DOC_MARKER_RECORDS_H_
#define WORDPROC_DOC_MARKER_RECORDS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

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

#endif  // WORDPROC_DOC_MARKER_RECORDS_H_
