// KVAPI45, the platform's high-level database API (libkvapi45.so).
//
// Every call returns a 32-bit status, 0 for success (KV_OK); list walks end
// with KV_ERR_NO_MORE_ENTRIES. After a failure KVErrorFetch gives the text of
// the last error of the calling thread. Texts passed and returned are in the
// platform character set (cairn_text.h); KVTranslate converts.
//
// Handles (databases, view indexes, documents, composites) are 32-bit words
// that the caller closes: KVDatabaseClose, KVIndexClose, KVDocumentClose,
// KVCompositeClose. Closing a database does not close its indexes or
// documents; their later calls fail with KV_ERR_BAD_HANDLE. Date-times are
// 8-byte values (KVDATETIME), not handles.
//
// Servers: a server is a folder of databases. "Local" (any case) and the
// empty name are the data folder of the core (cairn_env.h); any other server
// N is the folder "servers/N" in it. Paths never leave their server's folder.
//
// List walks take a mode: KV_LIST_FIRST (2; 1 is taken as 2 too) starts
// over, KV_LIST_NEXT (4) goes on. The walk's cursor belongs to the handle
// (database, document, index) it runs on; KVServerList keeps its own.
//
// Records: each fixed text field holds a NUL-terminated text, at the byte
// offsets the callers know (pointer fields are 8 bytes, so what follows a
// pointer may lie further on than in a 32-bit layout); "pointer"
// fields point into the API's own memory and stay valid until the handle
// they came from is closed (field and form records: until the database is).
#ifndef PLATFORM_CAIRN_KVAPI45_H_
#define PLATFORM_CAIRN_KVAPI45_H_

#include <stddef.h>
#include <stdint.h>

#define KV_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t KVSTATUS;
typedef uint32_t KVHANDLE;

typedef struct KVDATETIME {  // a platform time (CairnTime)
  uint32_t w[2];
} KVDATETIME;

typedef struct KVUNID {  // a document's universal id (CairnUnid)
  uint32_t file[2];
  uint32_t note[2];
} KVUNID;

typedef struct KVREPLICAID {
  uint32_t w[2];
} KVREPLICAID;

// The version word KVInit takes.
#define KV_VERSION 0x45005

// Statuses.
#define KV_OK 0u
#define KV_ERR_NOT_INITIALIZED 0x80000101u
#define KV_ERR_BAD_HANDLE 0x80000102u
#define KV_ERR_BAD_ARGUMENT 0x80000103u
#define KV_ERR_BUFFER_TOO_SMALL 0x80000104u
#define KV_ERR_VERSION 0x80000105u
#define KV_ERR_MEMORY 0x80000106u
#define KV_ERR_NO_MORE_ENTRIES 0x80000107u
#define KV_ERR_NOT_FOUND 0x80000108u
#define KV_ERR_UNKNOWN_PROPERTY 0x80000109u
#define KV_ERR_READ_ONLY 0x8000010Au
// Never returned by the API itself: the callers' translating wrappers give it
// when a text would not fit its fixed field once translated (nothing is called).
#define KV_ERR_TEXT_TOO_LONG 0x8000010Bu
#define KV_ERR_DB_NOT_FOUND 0x80000201u
#define KV_ERR_DB_EXISTS 0x80000202u
#define KV_ERR_DB_OPEN 0x80000203u
#define KV_ERR_PATH_REFUSED 0x80000204u
#define KV_ERR_SERVER_NOT_FOUND 0x80000205u
#define KV_ERR_NO_REPLICA 0x80000206u
#define KV_ERR_FILE_IO 0x80000207u
#define KV_ERR_DOC_NOT_FOUND 0x80000301u
#define KV_ERR_DOC_DELETED 0x80000302u
#define KV_ERR_ITEM_NOT_FOUND 0x80000303u
#define KV_ERR_WRONG_TYPE 0x80000304u
#define KV_ERR_NOT_SAVED 0x80000305u
#define KV_ERR_ATTACHMENT_NOT_FOUND 0x80000306u
#define KV_ERR_INVALID_DOCUMENT 0x80000307u
#define KV_ERR_FORMULA 0x80000401u
#define KV_ERR_VIEW_NOT_FOUND 0x80000501u
#define KV_ERR_NO_VIEW 0x80000502u   // the index has no view or search opened
#define KV_ERR_POSITION 0x80000503u  // no entry at that position
#define KV_ERR_COLUMN 0x80000504u
#define KV_ERR_NO_KEY 0x80000505u  // the view has no sorted column
#define KV_ERR_KEY_NOT_FOUND 0x80000506u
#define KV_ERR_NO_FT_INDEX 0x80000601u  // the database has no full-text index
#define KV_ERR_FT_PROVIDER 0x80000602u  // the full-text provider failed
#define KV_ERR_FORM_NOT_FOUND 0x80000801u
#define KV_ERR_FIELD_NOT_FOUND 0x80000802u
#define KV_ERR_DESIGN 0x80000803u   // a design fixture cannot be read
#define KV_ERR_STORAGE 0x80000901u  // the note store failed (its status in the error text)

// Data types of items, keys, cells and KVConvert.
#define KV_TYPE_NUMBER 1
#define KV_TYPE_TEXT 2
#define KV_TYPE_DATETIME 3
#define KV_TYPE_TEXT_LIST 4
#define KV_TYPE_NUMBER_LIST 5
#define KV_TYPE_DATETIME_LIST 6
#define KV_TYPE_RICH_TEXT 7
#define KV_TYPE_TEXT_PREFIX 3  // in a key record only: a text the key begins with

// List walk modes.
#define KV_LIST_FIRST 2
#define KV_LIST_NEXT 4

// Close flags of KVDocumentClose.
#define KV_DOC_SAVE 0x10000u
#define KV_DOC_DISCARD 0x20000u
#define KV_DOC_STORE 0x4u  // same as KV_DOC_SAVE

// API properties (KVSetProperty, KVGetProperty).
#define KV_PROP_DEFAULT_SERVER 1  // text
#define KV_PROP_QUIET 2           // number
#define KV_PROP_KEEP_OPEN 9       // number
#define KV_PROP_USER_NAME 10      // text: the current user ("CN=Name/O=Org")

// Database properties (KVDatabaseGetProperty / SetProperty).
#define KV_DBPROP_HANDLE_COUNT 1
#define KV_DBPROP_RUN_FORMULAS 3    // number: 1 computes form formulas on documents
#define KV_DBPROP_EDIT_MODE 4       // number
#define KV_DBPROP_DESIGN_MODE 5     // number
#define KV_DBPROP_SERVER 6          // text
#define KV_DBPROP_PATH 7            // text
#define KV_DBPROP_TITLE 8           // text
#define KV_DBPROP_CATEGORIES 9      // text
#define KV_DBPROP_TEMPLATE 10       // text: the design template name
#define KV_DBPROP_INHERIT 11        // text: the template it inherits from
#define KV_DBPROP_DEFAULT_FORM 12   // number: note id
#define KV_DBPROP_DEFAULT_VIEW 13   // number: note id
#define KV_DBPROP_REPLICA_ID 15     // KVREPLICAID
#define KV_DBPROP_CUTOFF_DAYS 16    // number
#define KV_DBPROP_REPLICA_FLAGS 18  // number
#define KV_DBPROP_MODIFIED 21       // KVDATETIME: last change
#define KV_DBPROP_HAS_FT_INDEX 26   // number
#define KV_DBPROP_FT_INDEXED 27     // KVDATETIME: last full-text index update

// Document properties.
#define KV_DOCPROP_COMPUTE 1       // number: 1 runs the form's computed fields on save
#define KV_DOCPROP_FORM 2          // number: note id of the document's form
#define KV_DOCPROP_NOTE_ID 4       // number
#define KV_DOCPROP_UNID 5          // KVUNID
#define KV_DOCPROP_DATABASE 7      // KVHANDLE
#define KV_DOCPROP_NOTE_CLASS 12   // number
#define KV_DOCPROP_FORM_NAME 14    // text (the "Form" item)
#define KV_DOCPROP_IS_RESPONSE 19  // number
#define KV_DOCPROP_PARENT_UNID 20  // KVUNID: setting it makes a response
#define KV_DOCPROP_MODIFIED 21     // KVDATETIME
#define KV_DOCPROP_CREATED 22      // KVDATETIME

// Index properties.
#define KV_IXPROP_FT_RESULT 4    // number: 1 while the index holds a full-text result
#define KV_IXPROP_SCORE 6        // number: the score of the entry at the position
#define KV_IXPROP_VIEW_NAME 8    // text
#define KV_IXPROP_CLASS_MASK 10  // number: note classes a search lists (default documents)
#define KV_IXPROP_QUERY 11       // text: the last search

// KVIndexFTSearch flags and orders.
#define KV_FT_SEARCH_SCORES 0x0001     // scores are always kept; accepted for callers
#define KV_FT_SEARCH_REFINE 0x0002     // search only the hits of the last search
#define KV_FT_SEARCH_STEM 0x0200       // stem query words
#define KV_FT_SEARCH_THESAURUS 0x0400  // expand query words through the thesaurus
#define KV_FT_SEARCH_CLEAR 0x10000     // clear the search
#define KV_FT_SORT_VIEW 0              // the view's order
#define KV_FT_SORT_RELEVANCE 1         // best score first
#define KV_FT_SORT_NEWEST 2            // last revised first
#define KV_FT_SORT_OLDEST 3            // first revised first

// KVIndexNavigate modes and steps.
#define KV_NAV_NEXT 0      // step 0: the next entry; step 2: the previous one
#define KV_NAV_POSITION 1  // step 0: the entry at the position; step 2: the first entry
#define KV_NAV_SIBLING 2   // step 0: the next sibling; step 2: the previous sibling
#define KV_NAV_CHILD 3     // step 0: the first child; step 1: only tell whether there is one
#define KV_NAV_PARENT 4    // the parent entry
#define KV_NAV_LAST 5      // the last entry
#define KV_NAV_CURRENT 6   // the entry at the position
#define KV_NAV_BACK 2      // step word: backwards
#define KV_NAV_PEEK 1      // step word: do not move
#define KV_CATEGORY_NOTE_ID 0xFFFFFFFFu

// Column attribute bits.
#define KV_COL_SORTED 0x01
#define KV_COL_DESCENDING 0x02
#define KV_COL_RESPONSES 0x04  // shows only in response rows
#define KV_COL_HIDDEN 0x08
#define KV_COL_CATEGORY 0x10
#define KV_COL_ICON 0x40

// Composite record kinds (KVCDRecordGetInfo).
#define KV_CD_PLATFORM 1
#define KV_CD_PARAGRAPH_DEF 2
#define KV_CD_PARAGRAPH 3
#define KV_CD_LINE_BREAK 4
#define KV_CD_TEXT 5
#define KV_CD_LINK 6
#define KV_CD_FIELD 12
#define KV_CD_HOTSPOT_BEGIN 14
#define KV_CD_BUTTON 15
#define KV_CD_HOTSPOT_END 16
#define KV_CD_FORMULA 17
#define KV_CD_FORMULA_REF 18
#define KV_CD_SECTION 19

#define KV_MAX_TITLE 130
#define KV_MAX_NAME 65
#define KV_MAX_PATH 256
#define KV_MAX_COLUMN_TITLE 81
#define KV_MAX_POSITION 256

// The item that KVDocumentExecute leaves with a formula's result.
#define KV_EXECUTE_RESULT "$$KVDocExecute!"

// --- records ---

typedef struct KVVIEWLISTREC {  // KVViewList, KVFolderList
  uint32_t note_id;
  uint32_t flags;  // non-zero: hidden from the user's lists
  uint32_t kind;   // 0 view, 1 folder
  char name[130];  // the full name with its aliases ("Name|Alias")
  char text2[65];  // the name, up to a cascade '\'
  char text3[65];  // the cascaded part after '\', or empty
} KVVIEWLISTREC;

typedef struct KVFORMLISTREC {  // KVFormList
  uint32_t note_id;
  uint32_t flags;  // non-zero: hidden, a subform or a navigator
  char name[130];
  char text2[65];
  char text3[65];
} KVFORMLISTREC;

typedef struct KVVIEWREC {  // KVViewFetch
  uint32_t note_id;
  uint32_t flags;  // bit 0: categories open collapsed
  uint32_t column_count;
  uint32_t is_folder;
  const char* selection;  // the selection formula
  const char* alias;
  char name[130];
  char text2[65];
  char text3[65];
} KVVIEWREC;

typedef struct KVFORMREC {  // KVFormFetch
  uint32_t note_id;
  uint32_t flags;          // bit 0: takes values from the selected document; bit 1: mail on save
  uint32_t response_type;  // 0 plain, 1 response to a main document, 2 response to a response
  uint32_t field_count;
  uint32_t is_subform;
  const char* alias;
  char name[130];
  char text2[65];
  char text3[65];
} KVFORMREC;

typedef struct KVFIELDREC {  // KVFieldFetch, KVFieldList
  uint32_t data_type;        // KV_TYPE_...
  uint32_t flags;            // bit 0: defaults to @UserName; bit 1: editable; bit 2: required
  uint32_t input_kind;       // 0 edit, 1 keywords and new values, 2 keywords, 3 checkboxes, 4 radio buttons
  uint32_t separator_kind;   // 0 none, 1 blank, 2 comma, 3-5 semicolon
  uint32_t kind2;            // a second keyword kind word
  uint32_t columns;          // keyword columns
  const void* keywords;      // a text list (KVTextList...), null when none
  const char* formula;       // the default-value formula text ("" when none)
  const char* help;
  uint32_t reserved[6];
  char name[65];  // at 72
} KVFIELDREC;

typedef struct KVCOLUMNREC {  // KVColumnFetch, KVColumnList
  uint32_t attributes;        // KV_COL_...
  uint32_t number;            // counted from 1
  uint32_t data_type;
  uint32_t reserved[7];
  uint32_t width;      // at 40, in quarter characters
  char item_name[65];  // the field the column shows, or empty for a formula
  const char* formula;
  char title[81];
} KVCOLUMNREC;

typedef struct KVKEY {  // KVIndexKeySearch, KVIndexListKey
  uint32_t column;      // the sorted column searched (0: the first)
  uint32_t type;        // KV_TYPE_TEXT, KV_TYPE_TEXT_PREFIX, KV_TYPE_NUMBER, ...
  const void* value;    // text: NUL-terminated; number: double; date-time: KVDATETIME
  char text[256];       // KVIndexListKey: the key column's item name (type 2)
} KVKEY;

typedef struct KVITEMREC {  // KVItemList
  uint32_t data_type;
  char name[65];
  uint32_t length;  // value bytes
  uint32_t flags;
} KVITEMREC;

typedef struct KVATTACHREC {  // KVAttachmentList
  uint32_t size;
  uint32_t flags;
  KVDATETIME created;
  KVDATETIME modified;
  uint32_t reserved;
  char name[256];  // at 28
} KVATTACHREC;

typedef struct KVCDREC {  // KVCDRecordGetPointer
  uint32_t signature;
  uint32_t length;  // bytes at data (the record's body; for text runs the text)
  const void* data;
  uint32_t font;       // text runs: face << 24 | attributes << 16 | colour << 8 | size
  uint32_t alignment;  // paragraph definitions
} KVCDREC;

typedef struct KVSUBFORMREC {  // KVSubformCreate
  uint32_t flags;
  char name[130];
  char alias[130];
} KVSUBFORMREC;

typedef struct KVREPLSTATS {  // KVServerReplicate
  uint32_t received_added, received_updated, received_deleted;
  uint32_t sent_added, sent_updated, sent_deleted;
  uint32_t skipped;  // left out by the cut-off or the replication formula
} KVREPLSTATS;

typedef struct KVDATETIMEPARTS {  // KVDatetimeCreate, KVDatetimeAdjust
  int32_t year, month, day, hour, minute, second, hundredth;
} KVDATETIMEPARTS;

// --- start and end ---
// KVInit: version must be KV_VERSION; the other words must be 0.
KV_API KVSTATUS KVInit(uint32_t version, uint32_t a, uint32_t b, uint32_t c);
// KVTerm: 0 ends the API, 1 also closes every handle still open.
KV_API KVSTATUS KVTerm(uint32_t mode);
KV_API KVSTATUS KVSetProperty(uint32_t id, intptr_t value);
// Number properties go to *(int32_t*)out, text ones to out (at least 256 bytes).
KV_API KVSTATUS KVGetProperty(uint32_t id, void* out);
// The text of the last error (or of `status` when not 0) into buffer.
KV_API KVSTATUS KVErrorFetch(KVSTATUS status, uint32_t size, char* buffer);
KV_API KVSTATUS KVGetEnvironmentString(const char* name, uint32_t size, char* buffer);
KV_API KVSTATUS KVSetEnvironmentString(const char* name, const char* value, uint32_t flags);
// Mode 0: native (Windows-1252) to platform text; mode 1: back.
KV_API KVSTATUS KVTranslate(uint32_t mode, uint32_t length, const char* source, uint32_t capacity, char* dest,
                            uint32_t* out_length);
// Mode 1: "CN=Name/O=Org" to "Name/Org"; mode 0 the other way round.
KV_API KVSTATUS KVUserConvertName(const char* name, uint32_t mode, uint32_t size, char* out);
KV_API KVSTATUS KVConvert(uint32_t from_type, uint32_t from_length, const void* from, uint32_t to_type,
                          uint32_t to_size, void* to);

// --- date-times ---
KV_API KVSTATUS KVDatetimeGetCurrent(KVDATETIME* out);
KV_API KVSTATUS KVDatetimeCreate(const KVDATETIMEPARTS* parts, KVDATETIME* out);
// Units: 1 weeks, 2 days, 3 hours, 4 minutes, 5 seconds; *diff = a - b, whole units.
KV_API KVSTATUS KVDatetimeGetDiff(const KVDATETIME* a, const KVDATETIME* b, uint32_t unit, int32_t* diff);
KV_API KVSTATUS KVDatetimeAdjust(KVDATETIME* dt, const KVDATETIMEPARTS* delta);
// -1, 0 or 1 as a is before, equal to or after b (not a status).
KV_API int32_t KVDatetimeCompare(const KVDATETIME* a, const KVDATETIME* b);

// --- servers and databases ---
KV_API KVSTATUS KVServerList(uint32_t mode, char* name);
KV_API KVSTATUS KVServerReplicate(const char* server, uint32_t options, uint32_t reserved, uint32_t flags,
                                  const char* path, KVREPLSTATS* stats);
KV_API KVSTATUS KVDatabaseOpen(const char* server, const char* path, uint32_t flags, KVHANDLE* db);
KV_API KVSTATUS KVDatabaseClose(KVHANDLE db, uint32_t flags);
KV_API KVSTATUS KVDatabaseCreate(const char* server, const char* path, const char* title,
                                 const char* reserved, const char* template_server, const char* template_name,
                                 uint32_t flags, uint32_t encryption);
KV_API KVSTATUS KVDatabaseDelete(const char* server, const char* path);
KV_API KVSTATUS KVDatabaseCopy(const char* server, const char* path, const char* to_server,
                               const char* to_path, const char* title, uint32_t flags, uint32_t class_mask,
                               uint32_t reserved);
KV_API KVSTATUS KVDatabaseCompact(const char* server, const char* path, uint32_t reserved1,
                                  uint32_t reserved2);
KV_API KVSTATUS KVDatabaseList(const char* server, const char* directory, uint32_t reserved, uint32_t flags,
                               uint32_t mode, uint32_t* is_directory, char* title, char* name);
KV_API KVSTATUS KVDatabaseLocateByReplicaid(const char* server, const char* directory, const KVREPLICAID* id,
                                            uint32_t flags, char* title, char* path);
KV_API KVSTATUS KVDatabaseGetProperty(KVHANDLE db, uint32_t id, void* out);
KV_API KVSTATUS KVDatabaseSetProperty(KVHANDLE db, uint32_t id, intptr_t value);
// The core handle (cairn_db.h) of the database or document; 0 for a bad handle.
KV_API uint32_t KVDatabaseGetCairnHandle(KVHANDLE db, uint32_t flags);
KV_API KVSTATUS KVDatabaseCreateFTIndex(KVHANDLE db, uint32_t options, uint32_t a, uint32_t b);
KV_API KVSTATUS KVDatabaseDeleteFTIndex(KVHANDLE db);

// --- design ---
KV_API KVSTATUS KVViewList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec);
KV_API KVSTATUS KVFolderList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec);
KV_API KVSTATUS KVFormList(KVHANDLE db, uint32_t mode, KVFORMLISTREC* rec);
// The LocateByName calls return the note id, 0 when there is none.
KV_API uint32_t KVViewLocateByName(KVHANDLE db, const char* name);
KV_API uint32_t KVFolderLocateByName(KVHANDLE db, const char* name);
KV_API uint32_t KVFormLocateByName(KVHANDLE db, const char* name);
KV_API uint32_t KVSubformLocateByName(KVHANDLE db, const char* name);
KV_API KVSTATUS KVViewFetch(KVHANDLE db, uint32_t view, KVVIEWREC* rec);
KV_API KVSTATUS KVFormFetch(KVHANDLE db, uint32_t form, KVFORMREC* rec);
KV_API KVSTATUS KVFieldFetch(KVHANDLE db, uint32_t form, const char* name, KVFIELDREC* rec);
KV_API KVSTATUS KVFieldList(KVHANDLE db, uint32_t form, uint32_t mode, KVFIELDREC* rec);
KV_API KVSTATUS KVSubformCreate(KVHANDLE db, KVSUBFORMREC* rec, uint32_t flags, uint32_t* note_id);
KV_API KVSTATUS KVSubformCopy(KVHANDLE from_db, uint32_t subform, KVHANDLE to_db, const char* name,
                              uint32_t* note_id);
KV_API int32_t KVTextListGetCount(const void* list);
// Entry `index` (from 1) into buffer; returns its length (0 when none).
KV_API uint32_t KVTextListFetch(const void* list, uint32_t index, uint32_t size, char* buffer);
KV_API uint32_t KVTextListGetLength(const void* list, uint32_t index);

// --- view indexes ---
KV_API KVSTATUS KVIndexOpen(KVHANDLE db, KVHANDLE* index);
KV_API KVSTATUS KVIndexOpenView(KVHANDLE index, uint32_t reserved, uint32_t view, uint32_t rebuild);
KV_API KVSTATUS KVIndexClose(KVHANDLE index);
KV_API KVSTATUS KVIndexRefresh(KVHANDLE index);
KV_API KVSTATUS KVIndexSearch(KVHANDLE index, const char* formula, uint32_t max_hits, uint32_t flags);
// A full-text search of the index's view (the database's full-text index,
// searched through the full-text provider): the index then lists the
// documents of the view the query finds, flat, each with its score
// (KV_IXPROP_SCORE at its position), and KV_IXPROP_FT_RESULT is 1 until the
// search is cleared or the index refreshed. `sort` orders the hits
// (KV_FT_SORT_...); `max_hits` 0 means no maximum (the provider refuses
// more than 5000 hits then). With KV_FT_SEARCH_REFINE only the hits of the
// index's last search are searched. KV_FT_SEARCH_CLEAR, or an empty query,
// clears the search and lists the whole view again. KV_ERR_NO_FT_INDEX when
// the database has no full-text index; KV_ERR_FT_PROVIDER for the
// provider's other failures (a failed search leaves the previous result).
KV_API KVSTATUS KVIndexFTSearch(KVHANDLE index, const char* query, uint32_t flags, uint32_t sort,
                                uint32_t max_hits);
KV_API KVSTATUS KVIndexNavigate(KVHANDLE index, uint32_t mode, uint32_t step, uint32_t* note_id,
                                uint32_t* level);
KV_API KVSTATUS KVIndexKeySearch(KVHANDLE index, uint32_t flags, KVKEY* key, uint32_t* note_id,
                                 uint32_t* count);
KV_API KVSTATUS KVIndexListKey(KVHANDLE index, uint32_t mode, KVKEY* key);
KV_API KVSTATUS KVIndexGetViewPosition(KVHANDLE index, uint32_t size, char* position);
KV_API KVSTATUS KVIndexSetViewPosition(KVHANDLE index, const char* position);
KV_API KVSTATUS KVIndexSetPosition(KVHANDLE index, uint32_t top_level_number);
KV_API KVSTATUS KVIndexGetCount(KVHANDLE index, uint32_t* count);
KV_API KVSTATUS KVIndexGetProperty(KVHANDLE index, uint32_t id, void* out);
KV_API KVSTATUS KVIndexSetProperty(KVHANDLE index, uint32_t id, intptr_t value);
KV_API KVSTATUS KVIndexDeleteHierarchy(KVHANDLE index);
KV_API KVSTATUS KVColumnGetCount(KVHANDLE index, uint32_t* count);
KV_API KVSTATUS KVColumnList(KVHANDLE index, uint32_t mode, uint32_t* column, uint32_t reserved,
                             KVCOLUMNREC* rec);
KV_API KVSTATUS KVColumnFetch(KVHANDLE index, uint32_t column, uint32_t reserved, KVCOLUMNREC* rec);
// The cell of `column` at the index's position. *length in: the most
// characters wanted (0: up to 4,095); out: the length written.
KV_API KVSTATUS KVViewcellFetch(KVHANDLE index, uint32_t column, uint32_t* type, uint32_t* length,
                                char* buffer);

// --- documents ---
KV_API KVSTATUS KVDocumentOpen(KVHANDLE db, uint32_t note_id, uint32_t flags, KVHANDLE* doc);
KV_API KVSTATUS KVDocumentCreate(KVHANDLE db, uint32_t form, KVHANDLE* doc);
KV_API KVSTATUS KVDocumentClose(KVHANDLE doc, uint32_t flags);
KV_API KVSTATUS KVDocumentSave(KVHANDLE doc, uint32_t flags);
KV_API KVSTATUS KVDocumentDelete(KVHANDLE db, uint32_t note_id, uint32_t flags);
KV_API KVSTATUS KVDocumentCopy(KVHANDLE db, uint32_t note_id, KVHANDLE to_db, uint32_t flags);
KV_API KVSTATUS KVDocumentGetProperty(KVHANDLE doc, uint32_t id, void* out);
KV_API KVSTATUS KVDocumentSetProperty(KVHANDLE doc, uint32_t id, intptr_t value);
KV_API KVSTATUS KVDocumentLocateByUnid(KVHANDLE db, const KVUNID* unid, uint32_t* note_id);
KV_API KVSTATUS KVDocumentLocateByClass(KVHANDLE db, uint32_t note_class, uint32_t* note_id);
KV_API uint32_t KVDocumentGetCairnHandle(KVHANDLE doc, uint32_t flags);
// Runs a formula on the document; its result becomes the item KV_EXECUTE_RESULT.
KV_API KVSTATUS KVDocumentExecute(KVHANDLE doc, const char* formula, uint32_t length, uint32_t flags);
// Checks the document against its form's fields; *valid gets 1 or 0 and
// message (size bytes) why not.
KV_API KVSTATUS KVDocumentValidate(KVHANDLE doc, uint32_t size, uint32_t* valid, char* message);
// Writes the document to the outbox file "mail.box" of the data folder.
KV_API KVSTATUS KVMailSend(KVHANDLE doc, uint32_t flags);

// --- items ---
KV_API KVSTATUS KVItemFetch(KVHANDLE doc, const char* name, uint32_t size, uint32_t* length, uint32_t* type,
                            void* buffer);
// *value: for type 7 asked, a composite handle (KVHANDLE) is written to
// *(KVHANDLE*)value; otherwise a pointer to the value, text NUL-terminated,
// valid until the item changes or the document is closed.
KV_API KVSTATUS KVItemGetPointer(KVHANDLE doc, const char* name, uint32_t reserved, uint32_t* length,
                                 uint32_t* type, void* value);
KV_API KVSTATUS KVItemGetInfo(KVHANDLE doc, const char* name, uint32_t* type, uint32_t* length,
                              uint32_t* flags);
KV_API KVSTATUS KVItemGetLength(KVHANDLE doc, const char* name, uint32_t type, uint32_t* length,
                                uint32_t* count);
KV_API KVSTATUS KVItemPut(KVHANDLE doc, const char* name, uint32_t flags, uint32_t length, uint32_t type,
                          const void* value, uint32_t reserved);
KV_API KVSTATUS KVItemDelete(KVHANDLE doc, const char* name);
KV_API KVSTATUS KVItemCopy(KVHANDLE doc, const char* name, KVHANDLE from_doc);
KV_API KVSTATUS KVItemList(KVHANDLE doc, uint32_t mode, uint32_t reserved, KVITEMREC* rec);
KV_API KVSTATUS KVItemAppendTextList(KVHANDLE doc, const char* name, const char* text, uint32_t length,
                                     uint32_t flags);

// --- attachments ---
KV_API KVSTATUS KVAttachmentAttach(KVHANDLE doc, const char* path, const char* name, uint32_t reserved,
                                   uint32_t no_compression);
KV_API KVSTATUS KVAttachmentExtract(KVHANDLE doc, const char* name, const char* path);
KV_API KVSTATUS KVAttachmentDelete(KVHANDLE doc, const char* name);
KV_API KVSTATUS KVAttachmentList(KVHANDLE doc, uint32_t mode, KVATTACHREC* rec);

// --- composites (rich text) ---
KV_API KVSTATUS KVCompositeCreate(KVHANDLE doc, const char* name, KVHANDLE* composite);
KV_API KVSTATUS KVCompositeClose(KVHANDLE composite, uint32_t flags);
KV_API KVSTATUS KVCompositeGetProperty(KVHANDLE composite, uint32_t id, void* out);
KV_API KVSTATUS KVCompositeCopy(KVHANDLE composite, KVHANDLE doc, const char* name, uint32_t flags);
KV_API KVSTATUS KVCompositeCopySubset(KVHANDLE composite, uint32_t first, uint32_t last, KVHANDLE doc,
                                      const char* name, uint32_t flags);
KV_API KVSTATUS KVCompositeConvertDocument(KVHANDLE doc, uint32_t flags, const char* name,
                                           KVHANDLE* composite);
KV_API KVSTATUS KVCompositeListText(KVHANDLE composite, uint32_t first, uint32_t last, uint32_t flags,
                                    uint32_t size, char* buffer, uint32_t* length);
KV_API KVSTATUS KVCDRecordGetCount(KVHANDLE composite, uint32_t* count);
KV_API KVSTATUS KVCDRecordGetInfo(KVHANDLE composite, uint32_t index, uint32_t* kind, uint32_t* length);
KV_API KVSTATUS KVCDRecordGetPointer(KVHANDLE composite, uint32_t index, uint32_t* kind, KVCDREC* rec);
KV_API KVSTATUS KVCDRecordFetch(KVHANDLE composite, uint32_t index, uint32_t size, void* buffer);
KV_API KVSTATUS KVCDRecordUpdate(KVHANDLE composite, uint32_t index, uint32_t kind, const KVCDREC* rec);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_KVAPI45_H_
