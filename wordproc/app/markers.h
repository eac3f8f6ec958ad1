// The document's marker lists: bookmarks (a note is a bookmark too), index
// entries and contents lists with their entries; the counts of the text's
// marker runs against them; and the sorted tree of index entries that the
// index generator and the Insert Index Entry dialog work from
// (wordproc/doc/marker_records.h holds the records themselves).
//
// Names that differ elsewhere: the contents-list definition made by the Insert
// List Entry dialog is ListDefNew (also called IndexListNew); the note-number
// naming of a bookmark is NoteBookmarkSetNumber (also called MarkerUniqueName).
#ifndef WORDPROC_APP_MARKERS_H_
#define WORDPROC_APP_MARKERS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"

struct TextRun;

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
