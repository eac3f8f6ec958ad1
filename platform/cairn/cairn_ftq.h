// The full-text provider's blocks: the records the core allocates for the
// provider library ("_FTQ.DLL") and hands to its entries, and the calls
// through which the core indexes a database with it.
//
// The core loads the provider once per process, allocates the process block
// (FTQContext) with the sizes of the four blocks filled in and calls FTQInit,
// which fills the provider's slots. Every later operation goes through a slot
// and takes the calling thread's FTQThreadBlock first; the core makes one per
// thread. The blocks are native structures: pointers and function slots are
// of the native width, so their sizes are those of this header.
//
// CairnFtIndex and CairnFtLastIndexTime run the provider's index and
// last-index-time operations for a database; their statuses are the
// provider's (0, or 0x0F02..0x0F35 and CAIRN_ERR_CANCELLED), or
// CAIRN_ERR_LIBRARY_NOT_FOUND when no provider can be loaded.
#ifndef PLATFORM_CAIRN_CAIRN_FTQ_H_
#define PLATFORM_CAIRN_CAIRN_FTQ_H_

#include "platform/cairn/cairn_lock.h"
#include "platform/cairn/cairn_notereader.h"
#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FTQContext FTQContext;
typedef struct FTQThreadBlock FTQThreadBlock;
typedef struct FTQIndexContext FTQIndexContext;
typedef struct FTQSearchHandle FTQSearchHandle;

typedef uint16_t (*FTQInitFn)(FTQContext* context);
typedef uint16_t (*FTQTermFn)(FTQContext* context);
typedef uint16_t (*FTQIndexFn)(FTQThreadBlock* thread, FTQIndexContext* index, uint16_t options,
                               const char* stop_file);
typedef uint16_t (*FTQDeleteIndexFn)(FTQThreadBlock* thread, CairnDbHandle db);
typedef uint16_t (*FTQGetLastIndexTimeFn)(FTQThreadBlock* thread, CairnDbHandle db, CairnTime* time);
// The search side. FTQSearch runs a query on a search record (the core zeroes
// it before first use): `note_table` is the argument note-id table or 0,
// `platform_query` (may be null) receives the query in the platform's
// normalised form with option 0x0100, `result` the result table or note-id
// table. FTQCloseSearch releases what the record holds. FTQGetHighlights
// appends the "$Highlights_" items of a hit to the open note and gives the
// number of positions. FTQTranslateQuery turns a platform query text into
// the engine's text and the normalised platform text (either handle may come
// back 0: no platform text for a passed-through query).
typedef uint16_t (*FTQSearchFn)(FTQThreadBlock* thread, FTQSearchHandle* search, CairnMemHandle note_table,
                                const char* query, CairnMemHandle* platform_query, CairnMemHandle* result);
typedef uint16_t (*FTQCloseSearchFn)(FTQThreadBlock* thread, FTQSearchHandle* search);
typedef uint16_t (*FTQGetHighlightsFn)(FTQThreadBlock* thread, FTQSearchHandle* search, CairnNoteHandle note,
                                       CairnNoteId note_id, uint16_t* count);
typedef uint16_t (*FTQTranslateQueryFn)(FTQSearchHandle* search, const char* query,
                                        CairnMemHandle* engine_text, CairnMemHandle* platform_text);

struct FTQContext {
  uint8_t platform[0x36];  // the core's own
  char provider_id[2];     // "SR", no terminator
  uint8_t reserved[4];
  uint16_t index_size;    // sizeof(FTQIndexContext) as the core allocates it
  uint16_t search_size;   // sizeof(FTQSearchHandle)
  uint16_t thread_size;   // sizeof(FTQThreadBlock)
  uint16_t process_size;  // sizeof(FTQContext)
  FTQTermFn term;
  FTQSearchFn search;
  FTQCloseSearchFn close_search;
  FTQGetHighlightsFn get_highlights;
  FTQIndexFn index;
  FTQDeleteIndexFn delete_index;
  FTQGetLastIndexTimeFn get_last_index_time;
  FTQTranslateQueryFn translate_query;
  CairnLock lock;        // guards cached_session (id 0x0F0B)
  void* cached_session;  // the one idle engine session, or null
};

struct FTQThreadBlock {
  FTQContext* context;
  uint16_t search_count;       // records in the array below
  CairnMemHandle searches;     // array of search records, search_size bytes each
  void* session;               // the engine session the thread holds, or null
  uint16_t session_uses;       // searches using it
  uint32_t session_for_index;  // non-zero: made for indexing
  uint32_t no_cache;           // non-zero: do not return the session to the cache
};

// Search options (FTQSearchHandle::options).
#define FTQ_SEARCH_REFINE 0x0001      // keep only hits in the refinement set
#define FTQ_SEARCH_COUNT_ONLY 0x0002  // build no result table
#define FTQ_SEARCH_RESTRICT 0x0004    // only notes of the argument table
#define FTQ_SEARCH_SCORES 0x0008      // a score byte per hit
#define FTQ_SEARCH_ID_TABLE 0x0010    // a note-id table instead of the result table
#define FTQ_SEARCH_SORT_DATE 0x0020   // by "_RevisionDate"
#define FTQ_SEARCH_ASCENDING 0x0040
#define FTQ_SEARCH_NORMALISED 0x0100  // give back the platform-form query
#define FTQ_SEARCH_STEM 0x0200
#define FTQ_SEARCH_THESAURUS 0x0400
#define FTQ_SEARCH_NO_INDEX 0x0800    // search the argument table through a profile
#define FTQ_SEARCH_H_STAMP 0x1000     // catalog hits carry the "H_" text
#define FTQ_SEARCH_CATEGORIES 0x2000  // catalog hits carry "DbCategories"

// The search record: the core zeroes it and sets `db`, `options`, `max_hits`
// and `refine_set`; the rest is the provider's between FTQSearch and
// FTQCloseSearch. The fields keep the platform's order; pointers are native.
struct FTQSearchHandle {
  CairnDbHandle db;
  CairnMemHandle platform_state;  // released by the core (CairnSearchRelease) at close
  uint8_t platform[0xFC];         // the core's own
  uint32_t catalog;               // the first collection carries "CAIRN_CATALOG"
  uint32_t reserved1;
  CairnMemHandle item_defs;   // the database's item definitions, loaded on first need
  CairnMemHandle long_query;  // the translated query when longer than 79 characters
  CairnMemHandle note_table;  // freed at close
  uint32_t options;           // FTQ_SEARCH_...
  uint16_t max_hits;          // 0: no limit
  uint16_t refine_set;        // the core's refinement set (FTQ_SEARCH_REFINE)
  uint16_t in_use;
  uint16_t reserved2[3];
  uint32_t state;      // 0x02: query translated
  uint32_t hit_count;  // hits of the last search
  char query[80];      // translated query when it fits
  uint8_t reserved3[20];
  void* session;       // engine session
  void** collections;  // open collections (collection_count)
  void* engine_search;
  uint16_t format;  // high word of "CAIRN_ODSVERSION"; 9 without an index
  uint16_t reserved4;
  uint32_t legacy_keys;  // found by "_CAIRN_ID"
  uint32_t multi_db;     // a multi-database search
  CairnMemHandle collections_handle;
  CairnMemHandle id_pairs_handle;  // 8 bytes per collection
  uint32_t* id_pairs;
  uint32_t collection_count;
  uint32_t collection_capacity;  // of both arrays: 3, growing by 3
  uint8_t reserved5[16];
};

// One token handed to the engine: a kind, then four native words (text or
// name, zone flag, data length, data).
typedef struct FTQToken {
  int16_t kind;
  intptr_t text;
  intptr_t zone_flag;
  intptr_t length;
  intptr_t data;
} FTQToken;

typedef struct FTQTokenBatch {
  uint16_t size;
  uint16_t version;
  uint32_t token_size;
  uint32_t count;
  FTQToken* tokens;
} FTQTokenBatch;

#define FTQ_TOKENS 25
#define FTQ_TITLE_MAX 150
#define FTQ_TEXT_MAX 256

// The index context: the core zeroes it and fills `reader.db` (and `db2` in
// catalog mode, `catalog`, `removal`) before each index run. A database of
// mode CAIRN_DB_MODE_CATALOG is indexed in catalog mode over its own notes:
// `db2` is the database itself and `catalog_db_id` its id; the "V_", "S_",
// "H_" and "T_" values stay empty. The note
// reader's record is shared with the core: the provider sets the note id and
// request, the reader the rest.
struct FTQIndexContext {
  CairnNoteReader reader;  // note id, request, status, database, sequence time, item
  CairnDbHandle db2;       // catalog mode: the catalogued database's note source
  CairnId8 catalog_db_id;
  CairnId8 oid_parts[2];
  CairnId8 v_ids[2];
  CairnMemHandle item_defs;  // the database's item definition table
  uint16_t item_def_count;
  uint32_t docs_to_index;
  uint32_t docs_added;
  uint32_t docs_updated;
  uint32_t docs_deleted;
  uint32_t bytes_indexed;  // text and numeric bytes at the end
  uint32_t catalog;        // non-zero: catalog mode
  uint32_t removal;        // non-zero: removal mode
  char s_text[384];
  char h_text[768];
  char t_text[256];
  void* session;     // engine session of the run
  void* collection;  // open collection, or null
  // The document feed.
  FTQTokenBatch batch;
  FTQToken tokens[FTQ_TOKENS];
  char* text;        // text of the current item or chunk
  const char* name;  // name of the current item
  uint16_t text_length;
  uint16_t name_length;
  uint16_t field_number;
  uint16_t item_type;
  uint32_t note_open;
  const char* chunk;  // the text chunk being handed out
  uint32_t chunk_left;
  uint32_t skipped;
  uint16_t paragraph;
  uint16_t sentence;        // sentences of the paragraph so far (index by paragraphs)
  uint16_t sentence_words;  // words of the sentence so far
  uint32_t word;
  uint32_t pad;  // word positions to pad before the next field
  uint16_t map_used;
  uint16_t map_capacity;
  CairnMemHandle map_handle;
  uint8_t* map;
  CairnWordBreaker breaker;
  const void* charset;
  uint16_t multibyte_left;
  uint16_t title_index;
  uint16_t title_next;  // the title name whose item's first text comes next; 0xFFFF none
  char title[FTQ_TITLE_MAX];
  char created[FTQ_TEXT_MAX];
  char revised[FTQ_TEXT_MAX];
  uint32_t zone_open;
  char zone_name[FTQ_TEXT_MAX];
  char closing_zone[FTQ_TEXT_MAX];
  uint32_t feed_created;
  CairnNoteId last_note;  // the note opened last, to count a re-read once
  uint32_t last_text_bytes;
  uint32_t last_numeric_bytes;
  // Catalog mode: the text of the item whose zone is open, when the item
  // fills a document field of the catalog style; handed over as the field's
  // value when the zone closes.
  uint32_t field_gather;
  uint16_t field_length;
  uint16_t end_due;  // the batch had no room for the note's closing fields: they open the next one
  char field_text[FTQ_TEXT_MAX];
  // The index run.
  CairnMemHandle key_pointers;
  CairnMemHandle key_texts;
  char index_dir[FTQ_TEXT_MAX];
  uint16_t cleared;
  uint16_t options;
  uint32_t flags;   // 0x04 made in this run, 0x08 bulk build, 0x10 over 500 documents
  uint32_t format;  // index format word
  CairnTime new_index_time;
  uint32_t docs_indexed;
  uint32_t text_bytes;
  uint32_t numeric_bytes;
  uint32_t total_text_bytes;
  uint32_t total_numeric_bytes;
  CairnMemHandle end_handle;
  uint16_t progress_counter;
  char numeric_name[FTQ_TEXT_MAX];
  uint8_t numeric[8];
  uint8_t numeric_data[8];
};

// Indexes the database with the provider (options as the provider's index
// options, stop_file null for none).
CAIRN_API CairnStatus CairnFtIndex(CairnDbHandle db, uint16_t options, const char* stop_file);
// The time of the database's last index run.
CAIRN_API CairnStatus CairnFtLastIndexTime(CairnDbHandle db, CairnTime* time);
// Deletes the database's index.
CAIRN_API CairnStatus CairnFtDeleteIndex(CairnDbHandle db);
// The process block of the loaded provider (loading it on the first call),
// or null with *status set; and the calling thread's block.
CAIRN_API FTQContext* CairnFtProvider(CairnStatus* status);
CAIRN_API FTQThreadBlock* CairnFtThreadBlock(void);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_FTQ_H_
