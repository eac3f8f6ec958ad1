// The translating wrappers over the high-level database API (kvapi45.h).
//
// The web-offline programs keep their texts in native Windows-1252; the API
// takes and gives platform text. Each tr_ wrapper has the name, arguments and
// result of the API call it wraps. It translates its text arguments into
// platform text (each into a fresh heap buffer of 3 × n + 1 bytes, freed
// before it returns; null and empty texts pass as they stand, with no buffer)
// and its text results back into native text in place, then returns the
// API's status unchanged. Calls that carry no text are made directly.
//
// The wrappers add one status of their own, KV_ERR_TEXT_TOO_LONG (kvapi45.h):
// a text that cannot fit its fixed field once translated; the API is then not
// called and the caller's record is left as it was. A failed translation
// into platform text (no memory) returns the translation's status and makes
// no call either.
//
// Threads: the wrappers keep no state but the per-thread buffer of
// tr_KVCDRecordGetPointer, so a record it returns stays valid until that
// thread's next call of it.
#ifndef WEBTOOL_COMMON_TR_KVAPI_H_
#define WEBTOOL_COMMON_TR_KVAPI_H_

#include <cstddef>
#include <cstdint>

#include "platform/cairn/kvapi45.h"

// In-place translation of a text of `capacity` bytes (its field size, or its
// length + 1). Both return `text`; a null or empty text is returned at once.
// tr_to_native never writes past `capacity` (it always leaves a terminator
// inside it) and drops a platform character cut off at the end of the field.
char* tr_to_native(char* text, size_t capacity);
// tr_to_platform returns null, leaving the text untouched, when the
// translation (with its terminator) does not fit `capacity`; it never splits
// a platform character.
char* tr_to_platform(char* text, size_t capacity);

// --- attachments ---
KVSTATUS tr_KVAttachmentAttach(KVHANDLE doc, const char* path, const char* name, uint32_t reserved,
                               uint32_t no_compression);
KVSTATUS tr_KVAttachmentDelete(KVHANDLE doc, const char* name);
KVSTATUS tr_KVAttachmentExtract(KVHANDLE doc, const char* name, const char* path);
KVSTATUS tr_KVAttachmentList(KVHANDLE doc, uint32_t mode, KVATTACHREC* rec);

// --- composites ---
KVSTATUS tr_KVCompositeConvertDocument(KVHANDLE doc, uint32_t flags, const char* name, KVHANDLE* composite);
KVSTATUS tr_KVCompositeCopy(KVHANDLE composite, KVHANDLE doc, const char* name, uint32_t flags);
KVSTATUS tr_KVCompositeCopySubset(KVHANDLE composite, uint32_t first, uint32_t last, KVHANDLE doc,
                                  const char* name, uint32_t flags);
KVSTATUS tr_KVCompositeCreate(KVHANDLE doc, const char* name, KVHANDLE* composite);
KVSTATUS tr_KVCompositeListText(KVHANDLE composite, uint32_t first, uint32_t last, uint32_t flags,
                                uint32_t size, char* buffer, uint32_t* length);
KVSTATUS tr_KVCDRecordGetInfo(KVHANDLE composite, uint32_t index, uint32_t* kind, uint32_t* length);
// A text run (kind 5) comes back with its text translated into the calling
// thread's buffer of 65,536 bytes: rec->data points there and rec->length is
// the native length.
KVSTATUS tr_KVCDRecordGetPointer(KVHANDLE composite, uint32_t index, uint32_t* kind, KVCDREC* rec);

// --- items ---
KVSTATUS tr_KVItemAppendTextList(KVHANDLE doc, const char* name, const char* text, uint32_t length,
                                 uint32_t flags);
KVSTATUS tr_KVItemCopy(KVHANDLE doc, const char* name, KVHANDLE from_doc);
KVSTATUS tr_KVItemDelete(KVHANDLE doc, const char* name);
KVSTATUS tr_KVItemFetch(KVHANDLE doc, const char* name, uint32_t size, uint32_t* length, uint32_t* type,
                        void* buffer);
KVSTATUS tr_KVItemGetInfo(KVHANDLE doc, const char* name, uint32_t* type, uint32_t* length, uint32_t* flags);
KVSTATUS tr_KVItemGetLength(KVHANDLE doc, const char* name, uint32_t type, uint32_t* length, uint32_t* count);
// A text is translated in place in the document's own value, so the pointer
// stays valid as the API's is.
KVSTATUS tr_KVItemGetPointer(KVHANDLE doc, const char* name, uint32_t reserved, uint32_t* length,
                             uint32_t* type, void* value);
KVSTATUS tr_KVItemList(KVHANDLE doc, uint32_t mode, uint32_t reserved, KVITEMREC* rec);
KVSTATUS tr_KVItemPut(KVHANDLE doc, const char* name, uint32_t flags, uint32_t length, uint32_t type,
                      const void* value, uint32_t reserved);

// --- view indexes ---
KVSTATUS tr_KVIndexFTSearch(KVHANDLE index, const char* query, uint32_t flags, uint32_t sort,
                            uint32_t max_hits);
KVSTATUS tr_KVIndexGetProperty(KVHANDLE index, uint32_t id, void* out);
KVSTATUS tr_KVIndexGetViewPosition(KVHANDLE index, uint32_t size, char* position);
KVSTATUS tr_KVIndexKeySearch(KVHANDLE index, uint32_t flags, KVKEY* key, uint32_t* note_id, uint32_t* count);
KVSTATUS tr_KVIndexListKey(KVHANDLE index, uint32_t mode, KVKEY* key);
KVSTATUS tr_KVIndexSearch(KVHANDLE index, const char* formula, uint32_t max_hits, uint32_t flags);
KVSTATUS tr_KVIndexSetProperty(KVHANDLE index, uint32_t id, intptr_t value);
KVSTATUS tr_KVIndexSetViewPosition(KVHANDLE index, const char* position);
KVSTATUS tr_KVColumnFetch(KVHANDLE index, uint32_t column, uint32_t reserved, KVCOLUMNREC* rec);
KVSTATUS tr_KVColumnList(KVHANDLE index, uint32_t mode, uint32_t* column, uint32_t reserved,
                         KVCOLUMNREC* rec);
KVSTATUS tr_KVViewcellFetch(KVHANDLE index, uint32_t column, uint32_t* type, uint32_t* length, char* buffer);

// --- design ---
KVSTATUS tr_KVSubformCopy(KVHANDLE from_db, uint32_t subform, KVHANDLE to_db, const char* name,
                          uint32_t* note_id);
// Both names of the record are translated in place before the call (and stay
// so); KV_ERR_TEXT_TOO_LONG when one does not fit its 130 bytes.
KVSTATUS tr_KVSubformCreate(KVHANDLE db, KVSUBFORMREC* rec, uint32_t flags, uint32_t* note_id);
KVSTATUS tr_KVViewFetch(KVHANDLE db, uint32_t view, KVVIEWREC* rec);
KVSTATUS tr_KVViewList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec);
KVSTATUS tr_KVFolderList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec);
KVSTATUS tr_KVFormList(KVHANDLE db, uint32_t mode, KVFORMLISTREC* rec);
KVSTATUS tr_KVFormFetch(KVHANDLE db, uint32_t form, KVFORMREC* rec);
KVSTATUS tr_KVFieldFetch(KVHANDLE db, uint32_t form, const char* name, KVFIELDREC* rec);
KVSTATUS tr_KVFieldList(KVHANDLE db, uint32_t form, uint32_t mode, KVFIELDREC* rec);
// These return the note id (0 when there is none), as the API does.
uint32_t tr_KVViewLocateByName(KVHANDLE db, const char* name);
uint32_t tr_KVFormLocateByName(KVHANDLE db, const char* name);
// Entry `index` into buffer; returns its native length.
uint32_t tr_KVTextListFetch(const void* list, uint32_t index, uint32_t size, char* buffer);
// Index 0 gives the count; another index the entry's native length.
uint32_t tr_KVTextListGetLength(const void* list, uint32_t index);

// --- servers, databases and documents ---
KVSTATUS tr_KVErrorFetch(KVSTATUS status, uint32_t size, char* buffer);
KVSTATUS tr_KVServerReplicate(const char* server, uint32_t options, uint32_t reserved, uint32_t flags,
                              const char* path, KVREPLSTATS* stats);
KVSTATUS tr_KVServerList(uint32_t mode, char* name);
KVSTATUS tr_KVDatabaseGetProperty(KVHANDLE db, uint32_t id, void* out);
// Returns 0 without a call when a text property (6 to 11) is given a null or
// empty value.
KVSTATUS tr_KVDatabaseSetProperty(KVHANDLE db, uint32_t id, intptr_t value);
KVSTATUS tr_KVDatabaseLocateByReplicaid(const char* server, const char* directory, const KVREPLICAID* id,
                                        uint32_t flags, char* title, char* path);
KVSTATUS tr_KVDatabaseCreate(const char* server, const char* path, const char* title, const char* reserved,
                             const char* template_server, const char* template_name, uint32_t flags,
                             uint32_t encryption);
KVSTATUS tr_KVDatabaseDelete(const char* server, const char* path);
KVSTATUS tr_KVDatabaseCopy(const char* server, const char* path, const char* to_server, const char* to_path,
                           const char* title, uint32_t flags, uint32_t class_mask, uint32_t reserved);
KVSTATUS tr_KVDatabaseCompact(const char* server, const char* path, uint32_t reserved1, uint32_t reserved2);
KVSTATUS tr_KVDatabaseOpen(const char* server, const char* path, uint32_t flags, KVHANDLE* db);
KVSTATUS tr_KVDatabaseList(const char* server, const char* directory, uint32_t reserved, uint32_t flags,
                           uint32_t mode, uint32_t* is_directory, char* title, char* name);
// Text properties 13 and 14 come back translated.
KVSTATUS tr_KVDocumentGetProperty(KVHANDLE doc, uint32_t id, void* out);
KVSTATUS tr_KVGetEnvironmentString(const char* name, uint32_t size, char* buffer);
KVSTATUS tr_KVSetEnvironmentString(const char* name, const char* value, uint32_t flags);

namespace webtool {

// Tests watch the wrappers' buffers through this hook: it is called with the
// size of every heap buffer a wrapper takes. Null (the default) for none.
using TranslationAllocHook = void (*)(size_t bytes);
void SetTranslationAllocHook(TranslationAllocHook hook);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_TR_KVAPI_H_
