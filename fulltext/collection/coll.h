// The collection handle `Coll`: one per open collection path in a task.
//
// The record is the engine interface's collection object. Its first member is
// the runtime's view of a collection (`EngCollection`: the object type, the
// state and the poll times), so the polling loops walk the same record that
// the collection layer fills; CollFromEng turns one into the other. Paths are
// task heap copies owned by the handle.
#ifndef FULLTEXT_COLLECTION_COLL_H_
#define FULLTEXT_COLLECTION_COLL_H_

#include <cstdint>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/session.h"

struct Policy;
struct SdbTable;
struct CollFieldInfo;
struct AboutProperty;

// Collection states (EngCollection::state).
inline constexpr int32_t kCollNormal = 1;
inline constexpr int32_t kCollSingleFile = 2;
inline constexpr int32_t kCollVirtual = 3;
inline constexpr int32_t kCollPathOnly = 4;
inline constexpr int32_t kCollCompat = 5;
// Released while the root was in service: waits for its final close, and no
// work step or open hands it out meanwhile.
inline constexpr int32_t kCollReleased = -1;

inline constexpr int kCollNameMax = 64;
inline constexpr int kCollOrphanMax = 100;
inline constexpr int kCollExpansionBytes = 40;

// The collection's assists: word lists and about files, and the about
// properties read from the current about file.
struct CollAssist {
  char* dir;               // <c>/assists
  char* wordlist_pattern;  // <c>/assists/????????.wld
  char* temp_wordlist;     // <c>/assists/temp.wld
  char* about_pattern;     // <c>/assists/????????.abt
  char* about_path;        // the about file the properties came from, or null
  uint16_t about_count;
  AboutProperty** about;
  uint32_t about_time;  // modification time of that file when read
  // The open word list (CollAssistOpen).
  char* wordlist_current;  // the numbered word list in use, or null
  SdbTable* wordlist;
  int64_t wordlist_time;  // its modification time (ns) when opened
  int32_t wordlist_words;
  int f_word, f_case, f_stem, f_sound;  // -1 when absent
};

// A reserved partition number (list kept newest first).
struct CollReserved {
  CollReserved* next;
  uint32_t number;
};

struct Coll {
  EngCollection eng;   // type (3 for the interface), state 1..5, poll times
  void* closing_word;  // 0 while open; the root's deferred-release chain
  Coll* next_open;     // the task root's list of open collections
  intptr_t app_handle;
  TaskRoot* root;
  void* session;
  Coll* next_in_session;
  SdbTable* directory_table;  // the current partition directory while open
  void* partition_list;
  CollReserved* reserved;
  uint32_t next_doc_id;  // (slot << 24) + 1 upwards
  int16_t number;        // slot + 1; 0 for a virtual collection
  int16_t refs;
  uint16_t service_mode;  // 1 off
  void* service_task;
  char* given_path;
  char* path;
  char* lock_file;
  char* pdd_dir;
  char* current_pdd;
  char* temp_pdd;
  char* trans_dir;
  char* data_log;
  char* temp_log;
  char* work_dir;
  char* style_ref;  // "../style/style"
  char* parts_dir;
  char* parts_suffix;  // "/parts"
  char* temp_dir;
  char* event_log;
  char* event_lock;
  char* morgue_dir;
  char* state_file;
  char* topicidx_dir;
  int64_t directory_time;  // modification time (nanoseconds) of the loaded directory
  uint32_t refresh_time;
  uint32_t highest_part;
  uint32_t revision;  // revision of the loaded partition directory
  uint32_t touch_time;
  int64_t state_file_time;  // modification time in nanoseconds when last read
  int32_t state_mark;       // 0 up, 1 DOWN, 2 REPAIR
  CollAssist* assists;
  uint32_t orphans[kCollOrphanMax];
  int32_t orphan_count;
  int32_t clean_counter;
  uint32_t reference_time;
  uint32_t disk_check_time;
  Policy* policy;    // the selected style
  Policy* policies;  // this collection's list of styles
  void* gateway_session;
  void* gateway_table;
  PtrList field_list;  // pointers to field_records
  CollFieldInfo* field_records;
  SdbTable* style_ddd;
  SdbTable* style_did;
  SdbTable* style_pdd;
  uint8_t expansion[kCollExpansionBytes];
  uint8_t disk_ok;
  uint8_t event_logged;
  uint8_t new_style;
  uint8_t sync_work;
  void* status_callback;
  void* status_context;
  uint16_t notify_mask;
  void* lock_hook;
  void* lock_context;
  void* waiting_task;
  DirList* data_paths;
  void* occurrence_filter;
  void* occurrence_context;
  char name[kCollNameMax + 1];
  uint16_t member_total;
  uint16_t member_count;
  Coll** members;
  void* word_list;
  uint8_t read_only;
  uint8_t pass_counter;
  uint32_t temp_counter;
  uint16_t docfmt_code;
  char* docfmt_text;
  Gsv* task;  // the task the collection was opened in
};

inline Coll* CollFromEng(EngCollection* e) { return reinterpret_cast<Coll*>(e); }

// The first document id of the collection's range.
inline uint32_t CollFirstDocId(const Coll* c) {
  return c->number > 0 ? (static_cast<uint32_t>(c->number - 1) << 24) + 1 : 1;
}

#endif  // FULLTEXT_COLLECTION_COLL_H_
