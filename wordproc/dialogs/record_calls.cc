/*
 * Forwards the dialogs' calls on bookmarks, index entries, lists and styles to functions installed
 * at run time, so this code needs no link to the layer that implements them. One table, shared by
 * the whole program, holds the function pointers. Each wrapper tests its own pointer and gives a
 * fixed answer when it is null, so a partly filled table works. Installation must come before the
 * first call that needs a real answer.
 */
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

// Starts with null in each member through the struct's default initialisers, so the wrappers may
// be called before anything is installed.
DialogRecordCalls g_calls;

}  // namespace

// Replaces the whole table: a member left null in the new one drops the call installed before. The
// caller's struct need not outlive this call.
void DialogSetRecordCalls(const DialogRecordCalls* calls) { g_calls = calls ? *calls : DialogRecordCalls{}; }

Bookmark* DialogBookmarkNew(const char* name, uint16_t id, DocRecord* record) {
  return g_calls.bookmark_new ? g_calls.bookmark_new(name, id, record) : nullptr;
}

Bookmark* DialogBookmarkFind(const char* name, DocRecord* record) {
  return g_calls.bookmark_find ? g_calls.bookmark_find(name, record) : nullptr;
}

Bookmark* DialogBookmarkFindById(uint16_t id, DocRecord* record) {
  return g_calls.bookmark_find_by_id ? g_calls.bookmark_find_by_id(id, record) : nullptr;
}

// Test for -1 before narrowing the answer to the uint16_t that DialogBookmarkNew takes: narrowed,
// it would become 65535 and pass for an id.
int32_t DialogBookmarkFreeId(int32_t kind, DocRecord* record) {
  return g_calls.bookmark_free_id ? g_calls.bookmark_free_id(kind, record) : -1;
}

void DialogBookmarkDelete(Bookmark* bookmark) {
  if (g_calls.bookmark_delete) g_calls.bookmark_delete(bookmark);
}

void DialogNoteBookmarkSetNumber(Bookmark* bookmark, int32_t n, DocRecord* record) {
  if (g_calls.note_bookmark_set_number) g_calls.note_bookmark_set_number(bookmark, n, record);
}

IndexEntry* DialogIndexEntryNew(const char* main, const char* sub1, const char* sub2, DocRecord* record) {
  return g_calls.index_entry_new ? g_calls.index_entry_new(main, sub1, sub2, record) : nullptr;
}

// The fallback sets both outputs, so a caller that reads them finds a count of 0 and a null tree;
// either pointer may be null there.
int32_t DialogMarkerCollectEntries(int32_t* count, IndexNode*** tree, DocRecord* record) {
  if (g_calls.marker_collect_entries) return g_calls.marker_collect_entries(count, tree, record);
  if (count) *count = 0;
  if (tree) *tree = nullptr;
  return 0;
}

void DialogMarkerEntriesFree(int32_t count, IndexNode** tree) {
  if (g_calls.marker_entries_free) g_calls.marker_entries_free(count, tree);
}

ListDef* DialogListDefNew(const char* name, uint16_t number, DocRecord* record) {
  return g_calls.list_def_new ? g_calls.list_def_new(name, number, record) : nullptr;
}

ListDef* DialogListDefFind(const char* name, DocRecord* record) {
  return g_calls.list_def_find ? g_calls.list_def_find(name, record) : nullptr;
}

// As with bookmark ids, -1 does not fit the uint16_t number of DialogListDefNew.
int32_t DialogListDefFreeNumber(DocRecord* record) {
  return g_calls.list_def_free_number ? g_calls.list_def_free_number(record) : -1;
}

void DialogListDefPurge(DocRecord* record) {
  if (g_calls.list_def_purge) g_calls.list_def_purge(record);
}

void DialogListDefClearMarks(DocRecord* record) {
  if (g_calls.list_def_clear_marks) g_calls.list_def_clear_marks(record);
}

ListEntry* DialogListEntryAdd(const char* name, ListDef* definition) {
  return g_calls.list_entry_add ? g_calls.list_entry_add(name, definition) : nullptr;
}

void* DialogMarkerRefAdd(TextRun* run, DocRecord* record) {
  return g_calls.marker_ref_add ? g_calls.marker_ref_add(run, record) : nullptr;
}

int32_t DialogMarkerRefRelease(TextRun* run, DocRecord* record) {
  return g_calls.marker_ref_release ? g_calls.marker_ref_release(run, record) : 0;
}

void DialogStyleFree(StyleEntry* entry) {
  if (g_calls.style_free) g_calls.style_free(entry);
}

void DialogStyleListClear(SList* list) {
  if (g_calls.style_list_clear) g_calls.style_list_clear(list);
}

// Here 0 means failure, while DialogStyleApply below reports it with 1.
int32_t DialogStyleListCopy(SList* target, const SList* source) {
  return g_calls.style_list_copy ? g_calls.style_list_copy(target, source) : 0;
}

StyleEntry* DialogStyleUniqueName(DocRecord* record, const StyleEntry* source, int32_t number) {
  return g_calls.style_unique_name ? g_calls.style_unique_name(record, source, number) : nullptr;
}

int32_t DialogStyleApply(DocWorld* world, int32_t index, int32_t mode) {
  return g_calls.style_apply ? g_calls.style_apply(world, index, mode) : 1;
}

// Callers must be ready for null.
AppRecord* DialogAppRecord() { return g_calls.app_record ? g_calls.app_record() : nullptr; }

}  // namespace scrivane
