// The database service thread: the one thread that runs the database API,
// the request slot through which every other thread asks it for work, and
// the cache of open databases and views that the page builders share.
#ifndef WEBTOOL_PAGEKEEP_DB_SERVICE_H_
#define WEBTOOL_PAGEKEEP_DB_SERVICE_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "webtool/pagekeep/server_state.h"

namespace pagekeep {

// The service thread's opcodes.
enum DbOpcode : uint16_t {
  kOpViewCacheGet = 1,
  kOpDatabaseOpenCached = 2,
  kOpIndexOpen = 3,
  kOpIndexSearch = 4,
  kOpIndexNavigate = 5,
  kOpDocumentOpen = 6,
  kOpItemFetch = 7,
  kOpItemPut = 8,
  kOpSetEnvironment = 9,
  kOpGetEnvironment = 10,
  kOpRouteDbRequest = 11,
  kOpIndexKeySearch = 12,
  kOpServeReplicaElement = 21,
  kOpNothing = 22,
  kOpPostReplicaPage = 23,
  kOpDocumentClose = 24,
  kOpViewGetCached = 25,
  kOpIndexRefresh = 26,
  kOpIndexClose = 27,
  kOpSchedulesRedirect = 28,
  kOpSchedulePage = 29,
  kOpDashboardFrame = 30,
  kOpFindWebElement = 31,
  kOpRunDueSchedules = 32,
  kOpExpandTemplate = 34,
  kOpPageTag = 35,
};

// The status past the end of a name list.
inline constexpr uint32_t kNoMoreEntries = 0x80000107u;
// Buffer size of an environment item (opcode 10).
inline constexpr uint32_t kEnvironmentBufferSize = 2048;

// How many calls other than the page tag's the service thread has taken: a
// bar made before one of them may differ from the bar after it.
inline std::atomic<uint64_t> service_calls_taken{0};

// Posts `opcode` with its argument words to the service thread and returns
// its result. Calls are served one at a time. A call the service thread has
// not taken when `stop` is set is withdrawn and gives −1; a call it has taken
// runs to its end before this returns, so the caller's buffers are never
// written after it. On the GUI thread the wait keeps serving the GUI. Any
// thread but the service thread.
intptr_t db_call(ThreadHandle* handle, uint16_t opcode, intptr_t a0 = 0, intptr_t a1 = 0, intptr_t a2 = 0,
                 intptr_t a3 = 0, intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0);

// Thread 'f': the common thread entry, then db_service_loop.
void db_service_thread(const char* command_line);
void db_service_loop(ThreadHandle* handle);

// Everything below runs on the service thread only.
DbCacheEntry* database_open_cached(const char* server, const char* path, ThreadHandle* handle);
DbCacheEntry* database_open_by_replica(const char* server, const char* replica_id, ThreadHandle* handle);
ViewCacheEntry* view_get_cached(KVHANDLE database, const char* name, ThreadHandle* handle);
ViewCacheEntry* view_cache_get(KVHANDLE database, uint32_t view_id, ThreadHandle* handle);
ViewCacheEntry* view_cache_load(DbCacheEntry* database, uint32_t view_id, ThreadHandle* handle);
uint32_t view_by_name(KVHANDLE database, const char* name);
uint32_t note_id_of_text(KVHANDLE database, const char* text);
uint16_t special_folder_kind(const char* name);
uint32_t next_view_entry(DbCacheEntry* database, uint32_t mode, std::string* name, uint32_t* note_id,
                         uint16_t* kind);
uint32_t next_form_entry(DbCacheEntry* database, uint32_t mode, std::string* name, uint32_t* note_id,
                         uint16_t* kind);
// Closes every cached database and empties the cache. The clipboard
// database keeps its documents: it is emptied only at shut-down.
void close_all_databases(ThreadHandle* handle);
void close_database_handles(ThreadHandle* handle);

// Runs one opcode on the service thread (what db_service_loop does with a
// posted call).
intptr_t run_db_opcode(ThreadHandle* handle, uint16_t opcode, const intptr_t* args);

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_DB_SERVICE_H_
