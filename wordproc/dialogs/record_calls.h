// What the dialogs call on the document's lists that the program layer keeps:
// the marker lists (bookmarks and notes, index entries, contents lists and
// the counts of their marks), the style lists and applying a style, and the
// program's application record. The program installs them at start-up with
// its other services (DialogSetRecordCalls); a call left null answers as
// documented, as if the list had no entry and nothing could be made.
#ifndef WORDPROC_DIALOGS_RECORD_CALLS_H_
#define WORDPROC_DIALOGS_RECORD_CALLS_H_

#include <cstdint>

#include "wordproc/doc/app_record.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/doc/style_records.h"

struct TextRun;

namespace scrivane {

// The program's functions of the same names (wordproc/app/markers.h,
// wordproc/app/styles.h, wordproc/app/app_record.h).
struct DialogRecordCalls {
  Bookmark* (*bookmark_new)(const char* name, uint16_t id, DocRecord* record) = nullptr;
  Bookmark* (*bookmark_find)(const char* name, DocRecord* record) = nullptr;
  Bookmark* (*bookmark_find_by_id)(uint16_t id, DocRecord* record) = nullptr;
  int32_t (*bookmark_free_id)(int32_t kind, DocRecord* record) = nullptr;
  void (*bookmark_delete)(Bookmark* bookmark) = nullptr;
  void (*note_bookmark_set_number)(Bookmark* bookmark, int32_t n, DocRecord* record) = nullptr;
  IndexEntry* (*index_entry_new)(const char* main, const char* sub1, const char* sub2,
                                 DocRecord* record) = nullptr;
  int32_t (*marker_collect_entries)(int32_t* count, IndexNode*** tree, DocRecord* record) = nullptr;
  void (*marker_entries_free)(int32_t count, IndexNode** tree) = nullptr;
  ListDef* (*list_def_new)(const char* name, uint16_t number, DocRecord* record) = nullptr;
  ListDef* (*list_def_find)(const char* name, DocRecord* record) = nullptr;
  int32_t (*list_def_free_number)(DocRecord* record) = nullptr;
  void (*list_def_purge)(DocRecord* record) = nullptr;
  void (*list_def_clear_marks)(DocRecord* record) = nullptr;
  ListEntry* (*list_entry_add)(const char* name, ListDef* definition) = nullptr;
  void* (*marker_ref_add)(TextRun* run, DocRecord* record) = nullptr;
  int32_t (*marker_ref_release)(TextRun* run, DocRecord* record) = nullptr;
  void (*style_free)(StyleEntry* entry) = nullptr;
  void (*style_list_clear)(SList* list) = nullptr;
  int32_t (*style_list_copy)(SList* target, const SList* source) = nullptr;
  StyleEntry* (*style_unique_name)(DocRecord* record, const StyleEntry* source, int32_t number) = nullptr;
  int32_t (*style_apply)(DocWorld* world, int32_t index, int32_t mode) = nullptr;
  AppRecord* (*app_record)() = nullptr;
};

// Installs the calls (copied); null removes them.
void DialogSetRecordCalls(const DialogRecordCalls* calls);

// The calls. Left null: nothing is made (null, or -1 for a free id or
// number), nothing is found, nothing is freed or changed; collecting the
// index entries fails with none; a style list copy fails (0) and leaves the
// target as it was; applying a style answers 1; there is no application
// record (null).
Bookmark* DialogBookmarkNew(const char* name, uint16_t id, DocRecord* record);
Bookmark* DialogBookmarkFind(const char* name, DocRecord* record);
Bookmark* DialogBookmarkFindById(uint16_t id, DocRecord* record);
int32_t DialogBookmarkFreeId(int32_t kind, DocRecord* record);
void DialogBookmarkDelete(Bookmark* bookmark);
void DialogNoteBookmarkSetNumber(Bookmark* bookmark, int32_t n, DocRecord* record);
IndexEntry* DialogIndexEntryNew(const char* main, const char* sub1, const char* sub2, DocRecord* record);
int32_t DialogMarkerCollectEntries(int32_t* count, IndexNode*** tree, DocRecord* record);
void DialogMarkerEntriesFree(int32_t count, IndexNode** tree);
ListDef* DialogListDefNew(const char* name, uint16_t number, DocRecord* record);
ListDef* DialogListDefFind(const char* name, DocRecord* record);
int32_t DialogListDefFreeNumber(DocRecord* record);
void DialogListDefPurge(DocRecord* record);
void DialogListDefClearMarks(DocRecord* record);
ListEntry* DialogListEntryAdd(const char* name, ListDef* definition);
void* DialogMarkerRefAdd(TextRun* run, DocRecord* record);
int32_t DialogMarkerRefRelease(TextRun* run, DocRecord* record);
void DialogStyleFree(StyleEntry* entry);
void DialogStyleListClear(SList* list);
int32_t DialogStyleListCopy(SList* target, const SList* source);
StyleEntry* DialogStyleUniqueName(DocRecord* record, const StyleEntry* source, int32_t number);
int32_t DialogStyleApply(DocWorld* world, int32_t index, int32_t mode);
AppRecord* DialogAppRecord();

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_RECORD_CALLS_H_
