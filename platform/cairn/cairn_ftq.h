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
// The search-side operations (search, close, highlights, query translation)
// take the thread block and the operation's own record.
typedef uint16_t (*FTQSearchOpFn)(FTQThreadBlock* thread, void* record);

struct FTQContext {
  uint8_t platform[0x36];       // the core's own
  char provider_id[2];          // "SR", no terminator
  uint8_t reserved[4];
  uint16_t index_size;          // sizeof(FTQIndexContext) as the core allocates it
  uint16_t search_size;         // sizeof(FTQSearchHandle)
  uint16_t thread_size;         // sizeof(FTQThreadBlock)
  uint16_t process_size;        // sizeof(FTQContext)
  FTQTermFn term;
  FTQSearchOpFn search;
  FTQSearchOpFn close_search;
  FTQSearchOpFn get_highlights;
  FTQIndexFn index;
  FTQDeleteIndexFn delete_index;
  FTQGetLastIndexTimeFn get_last_index_time;
  FTQSearchOpFn translate_query;
  CairnLock lock;               // guards cached_session (id 0x0F0B)
  void* cached_session;         // the one idle engine session, or null
};

struct FTQThreadBlock {
  FTQContext* context;
  uint16_t search_count;        // records in the array below
  CairnMemHandle searches;      // array of search records, search_size bytes each
  void* session;                // the engine session the thread holds, or null
  uint16_t session_uses;        // searches using it
  uint32_t session_for_index;   // non-zero: made for indexing
  uint32_t no_cache;            // non-zero: do not return the session to the cache
};

struct FTQSearchHandle {
  void* search;                 // the engine search, or null
  void** collections;           // collections opened for the search (collection_count)
  uint16_t collection_count;
  uint16_t in_use;              // non-zero while the record holds a search
  CairnMemHandle handles[3];
  CairnMemHandle note_table;
  uint8_t reserved[64];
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
  CairnNoteReader reader;       // note id, request, status, database, sequence time, item
  CairnDbHandle db2;            // catalog mode: the catalogued database's note source
  CairnId8 catalog_db_id;
  CairnId8 oid_parts[2];
  CairnId8 v_ids[2];
  CairnMemHandle item_defs;     // the database's item definition table
  uint16_t item_def_count;
  uint32_t docs_to_index;
  uint32_t docs_added;
  uint32_t docs_updated;
  uint32_t docs_deleted;
  uint32_t bytes_indexed;       // text and numeric bytes at the end
  uint32_t catalog;             // non-zero: catalog mode
  uint32_t removal;             // non-zero: removal mode
  char s_text[384];
  char h_text[768];
  char t_text[256];
  void* session;                // engine session of the run
  void* collection;             // open collection, or null
  // The document feed.
  FTQTokenBatch batch;
  FTQToken tokens[FTQ_TOKENS];
  char* text;                   // text of the current item or chunk
  const char* name;             // name of the current item
  uint16_t text_length;
  uint16_t name_length;
  uint16_t field_number;
  uint16_t item_type;
  uint32_t note_open;
  const char* chunk;            // the text chunk being handed out
  uint32_t chunk_left;
  uint32_t skipped;
  uint16_t paragraph;
  uint32_t word;
  uint32_t pad;                 // word positions to pad before the next field
  uint16_t map_used;
  uint16_t map_capacity;
  CairnMemHandle map_handle;
  uint8_t* map;
  CairnWordBreaker breaker;
  const void* charset;
  uint16_t multibyte_left;
  uint16_t title_index;
  uint16_t title_next;          // the title name whose item's first text comes next; 0xFFFF none
  char title[FTQ_TITLE_MAX];
  char created[FTQ_TEXT_MAX];
  char revised[FTQ_TEXT_MAX];
  uint32_t zone_open;
  char zone_name[FTQ_TEXT_MAX];
  char closing_zone[FTQ_TEXT_MAX];
  uint32_t feed_created;
  CairnNoteId last_note;        // the note opened last, to count a re-read once
  uint32_t last_text_bytes;
  uint32_t last_numeric_bytes;
  // The index run.
  CairnMemHandle key_pointers;
  CairnMemHandle key_texts;
  char index_dir[FTQ_TEXT_MAX];
  uint16_t cleared;
  uint16_t options;
  uint32_t flags;               // 0x04 made in this run, 0x08 bulk build, 0x10 over 500 documents
  uint32_t format;              // index format word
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
