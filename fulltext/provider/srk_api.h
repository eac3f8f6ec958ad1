// The engine interface: sessions, the service step, collections, gateways and
// knowledge-base links, as an application drives the engine.
//
// Records are native structures in the system's field order, every word that
// holds a pointer, a handle or a value of the caller's pointer-sized; each
// record's size word is sizeof the record (SrkSessionSet also takes the
// shorter settings records). Every text that crosses an entry is converted
// through the session's charmap. Entries return a signed 16-bit status
// (engine_types.h); a record an entry returns is freed by its ...Free entry.
//
// The engine runs on the caller's thread. While it calls the application
// back, a session freed by the application is only queued (later entries on
// it answer -11) and a service step is refused (-17); the next service step
// or release frees the queue in the order it was filled.
#ifndef FULLTEXT_PROVIDER_SRK_API_H_
#define FULLTEXT_PROVIDER_SRK_API_H_

#include <cstdint>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll.h"
#include "fulltext/collection/virtual.h"
#include "fulltext/provider/api_frame.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/runtime/session.h"

struct Charmap;

// Messages of the interface.
inline constexpr int kMsgSrkPathLong = -26407;      // Error: 235
inline constexpr int kMsgSrkCollKind = -26404;      // Error: collection path
inline constexpr int kMsgSrkCollDown = -26592;      // Error: collection path
inline constexpr int kMsgSrkCollReadOnly = -26411;  // Error: collection path
inline constexpr int kMsgSrkNoKeys = -26604;        // Error
inline constexpr int kMsgSrkTooManyKeys = -26599;   // Error
inline constexpr int kMsgSrkPolicyMemory = -26624;  // Error
inline constexpr int kMsgSrkPddAttach = -26584;     // Error: collection path
inline constexpr int kMsgSrkPddOld = -26362;        // Warn
inline constexpr int kMsgSrkPddUpgraded = -26361;   // Warn

inline constexpr int kSrkPathLimit = 235;  // longest collection path
inline constexpr int kSrkMaxKeys = 8000;   // keys of one submit
inline constexpr uint16_t kSrkDefaultNotify = 2051;
inline constexpr int kSrkBannerLines = 6;
inline constexpr uint16_t kSrkNoKbLinks = 0xFFFF;
inline constexpr int32_t kSrkSettingsClosePooled = 11;  // action word: close every pooled file
inline constexpr int32_t kSrkSettingsPollWork = 10;     // action word: run due maintenance now
// The index service mode of an optimize run.
inline constexpr uint16_t kSrkOptimizeService = 572;

// A session (object type 2).
struct SrkSession {
  int32_t type;      // kSrkSession
  void* release;     // release link (ApiHead)
  SrkSession* next;  // the root's sessions, newest first
  intptr_t user_value;
  TaskRoot* root;
  void* task;         // task mode only
  Coll* collections;  // opened through this session, chained through next_in_session
  void* searches;
  void* named_sets;
  void* parsers;
  void* assists;  // word-assist objects, newest first (srk_assist.h)
  PtrList default_collections;
  PtrList open_collections;
  PtrList query_kb_links;  // searched from the last
  intptr_t default_parser;
  char* server_name;
  char* security_query;
  intptr_t security_user;
  Charmap* charmap;
  char* charmap_name;
  intptr_t app_value[2];
  uint16_t session_value;
  char security_name[32];
};

// The session record (SrkSessionNewFrom; the tail of SrkSessionArgs).
struct SrkSessionRecord {
  SrkArgHeader header;
  intptr_t user_value;
  intptr_t unused1;
  intptr_t default_parser;  // 0 or -1 the default configuration, -2, -3, or a parser
  const char* server_name;
  intptr_t unused2;
  const char* security_query;
  intptr_t security_parser;  // 0: the default parser
  intptr_t security_user;    // -1 none
  intptr_t app_value[2];
  int16_t session_value;  // 0 becomes 1
  int16_t default_count;  // -1 none, 0 the parent's, else the handles
  void* const* default_collections;
  uint16_t kb_count;  // 0 the parent's, 0xFFFF none, else the links
  void* const* kb_links;
  const char* charmap;
  int16_t driver_count;
  const SesDriver* drivers;
};

// The session argument record (SrkSessionNew).
struct SrkSessionArgs {
  SrkArgHeader header;
  const char* app_name;  // required
  int16_t argc;          // negative: argv[0] is one text to split
  char** argv;
  int32_t start_flags;
  const char* home;  // "-": the caller's argument vector in place
  const char* topic_dir;
  const char* pref_file;
  int32_t unused;
  uint16_t start_value[2];  // open files, cache blocks
  const char* date_format;
  const char* date_export;
  const void* runtime_hooks;
  void* msg_callback;  // (intptr_t)-1 for none
  void* msg_user;
  SrkCallback yield_callback;
  intptr_t yield_user;
  SrkCallback status_callback;
  intptr_t status_user;
  void* style_callback;
  intptr_t style_user;
  int16_t service_count;
  const SesDriver* services;  // "UtlFncs" carries the yield entry
  int32_t runtime_value;
  const char* language;
  const char* pref_name;
  uint16_t debug;
  uint16_t log_level[2];  // 0 means 15
  const char* log_file;
  const char* default_collection;
  const char* topic_map;
  // The session's own fields.
  intptr_t user_value;
  intptr_t default_parser;
  const char* server_name;
  intptr_t value;
  const char* security_query;
  intptr_t security_parser;
  intptr_t security_user;
  intptr_t app_value[2];
  int16_t session_value;
  const char* charmap;
};

// Session information request and record.
struct SrkSessionInfoRequest {
  SrkArgHeader header;
  void* completion;  // (value, record, short status), or null
  intptr_t completion_value;
  int32_t banner;  // yes/no; -99 switches debug tracing on
  int32_t root_collections;
  int32_t open_collections;
  int32_t default_collections;
  int32_t searches;
  int32_t parsers;
  int32_t named_sets;
  int32_t kb_links_all;  // this session's and the current session's
  int32_t kb_links;
  int32_t query_kb_links;
};
struct SrkList {
  uint16_t count;
  void** items;
};
struct SrkSessionInfo {
  SrkArgHeader header;
  uint16_t version;  // kSrkVersion
  uint16_t zero;
  uint16_t banner_count;
  char** banner;
  intptr_t task_number;
  char* home;
  char* default_kb;
  char* pref_file;
  uint16_t runtime_flags;
  uint16_t log_level[2];
  char* log_file;
  SrkList root_collections;
  SrkList kb_links_all;
  char* date_format;
  char* date_export;
  SrkSession* session;
  intptr_t user_value;
  intptr_t default_parser;
  char* server_name;
  char* security_query;
  intptr_t security_user;
  uint16_t session_value;
  char* charmap;
  SrkList open_collections;
  SrkList default_collections;
  SrkList searches;
  SrkList parsers;
  SrkList named_sets;
  SrkList kb_links;
  SrkList query_kb_links;
};

// Session settings (SrkSessionSet). Records cut after default_count are
// accepted; what they lack counts as 0 (unchanged).
struct SrkSessionSettings {
  SrkArgHeader header;
  const char* pref_file;
  uint16_t runtime_flags;  // 0 unchanged
  uint16_t log_level[2];   // 0 unchanged
  const char* log_file;
  const char* date_format;  // null unchanged, -1 or -2 reset
  const char* date_export;
  int16_t driver_count;
  const SesDriver* drivers;
  intptr_t user_value;      // 0 unchanged
  intptr_t default_parser;  // 0 unchanged
  uint16_t session_value;   // 0 unchanged
  int16_t default_count;    // 0 unchanged, -1 cleared
  void* const* default_collections;
  uint16_t kb_count;  // 0 unchanged, 0xFFFF cleared
  void* const* kb_links;
  int32_t action;  // 11 close pooled files, 10 run due maintenance
};

// Collections.
struct SrkCollectionOpenRecord {
  SrkArgHeader header;
  intptr_t user_value;
  const char* path;   // required; shorter than 236 characters
  const char* title;  // handed to the creation: a folder of style files to copy
  int32_t create;     // yes/no
  intptr_t unused;
  const char* style;  // null: "DEFAULT"
  uint16_t service_mode;
  int32_t state_action;
  int32_t add_to_defaults;  // no keeps it out of the session's defaults
  void* status_callback;
  void* status_user;
  uint16_t notify_mask;  // 0 means 2051
  void* lock_hook;       // null: the built-in lock hook
  void* lock_user;
  intptr_t values[2];
  uint16_t about_count;
  const AboutProperty* about;
};
struct SrkCollectionSettings {
  SrkArgHeader header;
  intptr_t user_value;    // 0 unchanged
  const char* style;      // null unchanged
  uint16_t service_mode;  // 0 unchanged
  int32_t state_action;   // 1 clear, 2 down, 3 under repair
  uint16_t notify_mask;   // 0 unchanged
  uint16_t about_count;
  const AboutProperty* about;
};
struct SrkCollectionInfoRequest {
  SrkArgHeader header;
  void* completion;
  intptr_t completion_value;
  int32_t partitions;  // yes/no
  int32_t about;       // yes/no
  uint16_t members;
};
struct SrkCollectionInfoRecord {
  SrkArgHeader header;
  SrkSession* session;
  Coll* collection;
  intptr_t user_value;
  char* path;
  char* root_name;
  int32_t kind;  // 1 normal, 2 single file, 3 virtual, 4 path only, 5 compatibility
  char* style;
  uint16_t service_mode;
  int32_t state;  // 1 normal, 2 down, 3 under repair
  uint32_t first_doc_id;
  uint32_t last_doc_id;
  uint16_t notify_mask;
  uint16_t partition_count;
  uint32_t* partitions;
  uint16_t about_count;
  AboutProperty* about;
  VirtualInfo members;  // a virtual collection's member tree, to the request's depth
};
struct SrkOptimizeRecord {
  SrkArgHeader header;
  Coll* collection;
  uint16_t flags;  // 0 means 0x04
};
struct SrkSubmitRecord {
  SrkArgHeader header;
  int32_t kind;   // 1 add, 2 update, 3 delete, 4 bulk add, 6 bulk delete
  int32_t count;  // 1..8000
  const char* const* keys;
  int32_t queue_only;  // no: run the pending work at once
  int32_t flag;
  intptr_t offset;
  intptr_t doc_count;
};

// The document context of a gateway's document callbacks (SrkQgwFieldGet).
struct SrkQgwContext {
  TaskRoot** root;
  struct Dlst* list;
  int32_t row;
};
// The field name of SrkQgwFieldGet that reads the key ("SrkQgwKey").
inline const char* SrkQgwKeyField() { return reinterpret_cast<const char*>(static_cast<intptr_t>(-1)); }

// Knowledge-base entries' records.
struct SrkKbAttachRecord {
  SrkArgHeader header;
  intptr_t app_word;
  const char* path;
  intptr_t reserved;
  const char* name;  // null or -2 the default name; -1 refused
};
struct SrkKbSetRecord {
  SrkArgHeader header;
  intptr_t app_word;
  const char* name;
};
struct SrkKbInfoRequest {
  SrkArgHeader header;
  void* callback;  // (argument, info, short status)
  intptr_t argument;
};
struct SrkKbExpansionRecord {
  SrkArgHeader header;
  KbExpansionRequest request;
};
struct SrkKbExpansionRemoveRecord {
  SrkArgHeader header;
  const char* key;
  const char* parent;  // null: "$ROOT"
};

extern "C" {
int16_t SrkSessionNew(SrkSession** out, SrkSessionArgs* args);
int16_t SrkSessionNewFrom(SrkSession* session, SrkSession** out, const SrkSessionRecord* record);
int16_t SrkSessionGetInfo(SrkSession* session, const SrkSessionInfoRequest* request, SrkSessionInfo** out);
int16_t SrkSessionInfoFree(SrkSessionInfo* info);
int16_t SrkSessionSet(SrkSession* session, const SrkSessionSettings* settings);
int16_t SrkSessionFree(SrkSession* session);
int16_t SrkService(SrkSession* session);

int16_t SrkCollectionOpen(SrkSession* session, Coll** out, const SrkCollectionOpenRecord* record);
int16_t SrkCollectionClose(Coll* collection);
int16_t SrkCollectionInfo(Coll* collection, const SrkCollectionSettings* settings);
int16_t SrkCollectionGetInfo(Coll* collection, const SrkCollectionInfoRequest* request,
                             SrkCollectionInfoRecord** out);
int16_t SrkCollectionInfoFree(SrkCollectionInfoRecord* info);
int16_t SrkCollectionFind(SrkSession* session, const char* path, Coll** out);
int16_t SrkCollectionOptimize(SrkSession* session, const SrkOptimizeRecord* record);
int16_t SrkSubmit(Coll* collection, const SrkSubmitRecord* record);

int16_t SrkGatewayNew(SrkSession* session, const GatewayRecord* record);
int16_t SrkQgwFieldGet(const SrkQgwContext* context, const char* field, char* buffer, int32_t size);

int16_t SrkKBAttach(SrkSession* session, KbLink** out, const SrkKbAttachRecord* record);
int16_t SrkKBDetach(KbLink* link);
int16_t SrkKBSetInfo(KbLink* link, const SrkKbSetRecord* record);
int16_t SrkKBGetInfo(KbLink* link, const SrkKbInfoRequest* request, KbInfo** out);
int16_t SrkKBInfoFree(KbInfo* info);
int16_t SrkKBExpansionAdd(KbLink* link, const SrkKbExpansionRecord* record);
int16_t SrkKBExpansionRemove(KbLink* link, const SrkKbExpansionRemoveRecord* record);
}

// Workers and operations other modules call.
int SesNew(SrkSession** out, SrkSessionArgs* args);
int SesCreate(Gsv* gsv, void* parent, SrkSession** out, const SrkSessionRecord* record);
// 0, 1 when the root ended with its last session, -12 when the session is
// not in its root's list.
int SesFree(Gsv* gsv, SrkSession* session);
int SesSet(Gsv* gsv, SrkSession* session, const SrkSessionSettings* settings);
int SesInfoNew(Gsv* gsv, SrkSession* session, const SrkSessionInfoRequest* request, SrkSessionInfo** out);
void SesInfoRelease(Gsv* gsv, SrkSessionInfo* info);
int SrvStep(Gsv* gsv, SrkSession* session);
int SearchPrep(TaskRoot* root);
void SearchUnprep(TaskRoot* root, int flag);

int SesCollOpen(Gsv* gsv, SrkSession* session, Coll** out, const SrkCollectionOpenRecord* record);
int SesCollClose(Gsv* gsv, Coll* collection);
int SesCollFind(Gsv* gsv, SrkSession* session, const char* path, Coll** out);
int SesCollOfDocId(TaskRoot* root, uint32_t doc_id, Coll** out);
int SesCollDocCallback(Coll* collection, const char* path, int value, int32_t kind);
int SesCollSettings(Gsv* gsv, Coll* collection, const SrkCollectionSettings* settings);

// A text converted in through the session's charmap as a task heap copy
// (HEAP_free), or null when it does not convert; null stays null.
char* SesImport(Gsv* gsv, SrkSession* session, const char* text);
char* SesExport(Gsv* gsv, SrkSession* session, const char* text);

// Installs the knowledge bases' expansion builder (the retrieval-query
// builder over a request's terms); part of SrkEngineInstall.
void SrkKbInstall();

// Installs the engine's services for sessions made through the interface:
// every layer's session-service slots, the collection jobs' document reader
// and word-index build. Idempotent; once a process.
void SrkEngineInstall();

#endif  // FULLTEXT_PROVIDER_SRK_API_H_
