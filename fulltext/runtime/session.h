// Engine session start and close, logs, drivers and the background work of
// collections.
//
// ENG_sessioninit starts a task from a session-argument record and builds its
// root (`TaskRoot`), under which the engine interface keeps its sessions and
// collections; ENG_sessionclose takes both down. A failure at any step after
// the task started unwinds what was built and ends the task, so the caller
// gets either a working root or nothing.
//
// The collection, query and provider layers are reached through
// `SessionServices`, which they install once per process; an operation they
// have not installed counts as done. The polling loops run the collections'
// queued work on the caller's thread.
//
// A session never changes the host process's working directory: a CWD
// argument becomes the root's base folder, against which relative names of
// the preference file, the log file and the topic set are resolved.
#ifndef FULLTEXT_RUNTIME_SESSION_H_
#define FULLTEXT_RUNTIME_SESSION_H_

#include <cstdint>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/paths.h"

struct OutWriter;

inline constexpr uint16_t kSesArgsSize = 180;
inline constexpr int kSesMaxArgs = 40;
inline constexpr int kPollMaxSeconds = 30;
inline constexpr int kPartsRefreshMin = 200;
inline constexpr int kServiceWaitRounds = 100;     // waiting steps in a row that end ENG_servicework
inline constexpr uint16_t kSesDebugBits = 0x0009;  // internal errors posted, banners off
inline constexpr int kColourRoot = 62;
inline constexpr int kSesNoMsgDb = -20;
inline constexpr int kSesRootBusy = -18;
inline constexpr int kMsgTopicDirMade = -26415;  // (path), a warning

// What the application's message callback gets with each message it is to
// hear (MSG_appnotify). Addresses and handles are pointer-sized.
inline constexpr uint16_t kSesMsgRecordSize = 28;
struct SesMsgRecord {
  uint16_t size;        // kSesMsgRecordSize
  uint16_t version;     // kSrkVersion
  intptr_t object;      // API handle of the object concerned
  uint16_t status;      // the session's API status
  const char* text;     // plain text (Status and lower) or the formatted line
  uint16_t level_flag;  // kMsgFlag... of the message's level
  uint16_t root_word;   // the root's interface word
  void* collection;     // current collection, or null
  void* search;         // current search, or null
};
// The record a status notification callback gets; size is 12, 56 or 48 by
// category (2 the object concerned, 3 the current collection, 4 the current
// search), and `current` is null for category 2.
struct SesNotifyRecord {
  uint16_t size;
  uint16_t version;
  intptr_t object;
  void* current;
  uint16_t status;
  uint16_t one;  // always 1
  uint8_t zero[40];
};

// The application's message callback, called through API_invoke as
// (handle, record). The record and its text are valid during the call only.
using SesMsgCallback = long (*)(void* handle, const SesMsgRecord* record);
// A status notification callback, called as (application handle, record).
using SesNotifyCallback = long (*)(intptr_t handle, const SesNotifyRecord* record);
// The application's style callback, called as (argument, task).
using SesStyleCallback = long (*)(intptr_t argument, intptr_t task);

// The marker of "no message callback" in SesArgs::callback.
SesMsgCallback SesNoCallback();

struct SesDriver {
  const char* name;
  void* const* entries;  // the registry's table, or the yield entries of "UtlFncs"
};

struct SesArgs {
  uint16_t size;
  uint16_t version;
  int16_t argc;  // negative: argv points at one command text
  char** argv;
  intptr_t start_word;
  const char* data_path;  // "-": tool mode
  const char* topic_path;
  const char* pref_file;
  uint16_t max_files;
  uint16_t cache_blocks;
  const EngAppTexts* msg_texts;
  SesMsgCallback callback;
  void* callback_handle;
  SesStyleCallback style_callback;
  intptr_t style_argument;
  uint16_t driver_count;
  const SesDriver* drivers;
  const char* language;
  const char* data_dir;
  uint16_t debug;
  uint16_t out_levels;  // 0 means 15
  uint16_t log_levels;
  const char* log_file;
  const char* charmap;
};

struct EngCollection;

struct TaskRoot {
  int32_t type;      // kSrkRoot
  int32_t api_word;  // -1 until interface objects exist
  Gsv* task;
  void* dlst_kind;
  DirList* data_dirs;
  PtrList sessions;
  PtrList collections;
  SesArgs args;
  uint16_t busy;
  int32_t saved_status;
  uint16_t out_levels;
  uint16_t log_levels;
  char* log_name;      // as given (task heap)
  char* log_expanded;  // after date expansion (task heap)
  OutWriter* log;
  void* language;
  int32_t topics_active;
  uint16_t event_log;
  char* base_dir;   // the session's base folder (task heap), or null
  char* data_copy;  // the data directory list as text
  // Open collections (the collection layer fills these).
  EngCollection* open_collections;  // chained through each handle's next-open word
  uint8_t slot_map[16];             // 128 collection numbers; slot i is bit i & 7 of byte i >> 3
  int32_t in_service;               // releases wait while it is non-zero
  void* status_callback;            // the application's status callback
  void* status_context;
  void* deferred;   // collections whose release waits, through their closing words
  void* api_state;  // the engine interface's state of the root (its layer owns it)
};

// A collection as the polling loops see it; the engine interface owns it.
struct EngCollection {
  int32_t type;   // kSrkCollection
  int32_t state;  // 1 normal, 5 compatibility; others are not polled; -1 released, waiting
  int32_t kind;   // 1: polled for its service time only
  int32_t busy;
  int64_t last_service;  // system seconds, 0 none
  int64_t last_check;
  int64_t last_parts_refresh;
  int32_t service_interval;  // seconds
  int32_t check_interval;
  int32_t check_failed;
  void* log;
  TaskRoot* root;
};

// Operations of the collection, query and provider layers.
struct SessionServices {
  // Character maps and languages.
  int (*cmap_load)(Gsv*, const char* name);
  char* (*cmap_import)(Gsv*, const char* text);  // a task heap copy, or null
  void (*language_release)(Gsv*, void* driver);
  // Topic sets and index services.
  int (*topics_open)(TaskRoot*, const char* dir, int tool_mode);
  void (*topics_close)(TaskRoot*);
  void (*topics_refresh)(TaskRoot*, int flag);
  int (*index_attach)(Gsv*, int kind);
  void (*index_detach)(Gsv*);
  // Collections and their work queue.
  int (*coll_refresh)(EngCollection*);
  int (*coll_refresh_parts)(EngCollection*);
  int (*coll_mark_state)(EngCollection*, int state);
  int (*idx_service)(EngCollection*, int mode);
  int (*queue_check)(EngCollection*);
  int (*queue_take)(TaskRoot*, EngCollection*, void** request, int* more);
  int (*queue_run)(EngCollection*, void* request);
  int (*queue_finish)(EngCollection*, void* request);
  void (*queue_close)(TaskRoot*, EngCollection*, int);
  void (*queue_free)(EngCollection*, void* request);
  // The engine interface.
  void* (*dlst_kind)(Gsv*, int kind);
  int (*api_init)(TaskRoot*);
  void (*api_release)(TaskRoot*);
  int (*api_freeall)(TaskRoot*);
  int (*search_prep)(TaskRoot*);
  void (*search_unprep)(TaskRoot*, int flag);
  void (*session_free)(Gsv*, void* session);
  void (*collection_close)(Gsv*, EngCollection*);
  void (*style_set)(Gsv*, int (*callback)(Gsv*, void*), void* user);
  int (*yield_hook)(Gsv*);
  // Messages: the API handle of the object a message concerns (the current
  // search's, else the current collection's, else the session's); the
  // notification callback of a status category (2, 3 or 4) and its
  // application handle, 0 when none is set or enabled; a collection's event
  // log; the text in the application's character set (null: as it stands).
  intptr_t (*message_object)(TaskRoot*);
  int (*notify_target)(TaskRoot*, int category, SesNotifyCallback* callback, intptr_t* handle);
  int (*event_log_write)(TaskRoot*, void* collection, const char* name, const char* line);
  const char* (*text_export)(TaskRoot*, const char* text);
};
void ENG_setservices(const SessionServices* services);
// The services installed, or nullptr.
const SessionServices* ENG_getservices();

int ENG_sessioninit(TaskRoot** out, SesArgs* args);
int ENG_sessionclose(TaskRoot* root);
int ENG_setlog(TaskRoot* root, unsigned out_flags, unsigned log_flags, const char* path);
int ENG_setdrivers(Gsv* gsv, const SesDriver* table, int count);
int ENG_servicesopen(Gsv* gsv, const char* pref_file);
void ENG_servicesclose(Gsv* gsv);
int ENG_pollwork(TaskRoot* root);
int ENG_pollall(TaskRoot* root);
int ENG_workstep(EngCollection* collection);
int ENG_servicework(EngCollection* collection);
// The task-mode loops. The root loop polls the root's collections
// (ENG_pollwork, ENG_pollall) round after round, the collection loop runs the
// collection's work steps; between rounds each waits `interval` seconds on
// TASK_wait kind 1. A loop ends when a wait answers non-zero (the task was
// told to stop) or when no work is left; the root loop also ends at a failed
// collection step's switch-off. The number of rounds run.
int ENG_rootloop(TaskRoot* root, int interval);
int ENG_collloop(EngCollection* collection, int interval);
// Switches the collection's index service off (index service mode 1); its
// answer, 0 when the layer is not installed.
int ENG_servicestop(EngCollection* collection);
int ENG_stylecallback(Gsv* gsv, void* style);
// The message callback of sessions: its user value is the root or, before
// the root exists, the session arguments. It keeps the session's API status,
// writes Error and Warn to the current collection's event log when the root
// asks for it, hands the message to the application when its level is in the
// root's output levels (plain text for Status and lower, the formatted line
// for Fatal, Error, Warn and Dbg), notifies a changed status, and writes the
// line to the log when its level is in the log levels.
void MSG_sessioncallback(Gsv* gsv, void* user, int level, MsgNumber number, const char* group,
                         const char* text);
// The level flag (kMsgFlag...) of a message level; 0 for an unknown level.
unsigned MSG_levelflag(int level);
// Passes text to the application's message callback of args (root, when
// given, names the objects concerned); nothing without a callback.
void MSG_appnotify(Gsv* gsv, TaskRoot* root, const SesArgs* args, int level, const char* text);
// Calls the notification callback of status's category when the status is
// set and differs from the last notified one; the status becomes the last
// notified one.
void MSG_statusnotify(Gsv* gsv, TaskRoot* root, int status);

#endif  // FULLTEXT_RUNTIME_SESSION_H_
