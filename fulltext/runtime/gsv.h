// The engine task record `Gsv` and the records it is built from.
//
// One `Gsv` per engine task, made by ENG_start from system memory and freed by
// the ENG_end that the task's owner calls; its address never changes. Nearly
// every engine function takes it first. Modules that keep state of their own
// keep it behind a pointer here; each such record belongs to its module, which
// creates it at task start and frees it from an exit function.
//
// The engine is single-threaded: a task is used by one thread at a time and
// never shared.
#ifndef FULLTEXT_RUNTIME_GSV_H_
#define FULLTEXT_RUNTIME_GSV_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/fmt_arg.h"

struct Gsv;
struct Heap;
struct HeapRoot;
struct OutWriter;
struct DriverRegistry;
struct UtlFncs;
// State records of modules that live in their own files.
struct IoState;
struct BlockCache;
struct FileLocState;
struct PrefState;
struct DateState;
struct ValueKindTable;
struct ServicesRecord;
struct LngDriverEntries;

// ---------------------------------------------------------------------------
// Language block: the character tables and text handlers every name
// comparison, case fold and word test of the engine goes through. A copy of
// the current language record; the tables it points at are static or belong to
// the language layer.

inline constexpr uint8_t kCtypeUpper = 0x01;
inline constexpr uint8_t kCtypeLower = 0x02;
inline constexpr uint8_t kCtypeDigit = 0x04;
inline constexpr uint8_t kCtypeSpace = 0x08;

using LngStemFn = int (*)(Gsv*, char* out, const char* in, int size);
using LngMapCopyFn = int (*)(Gsv*, char* out, const char* in, int size);
using LngSoundexFn = uint32_t (*)(Gsv*, const char* word);
using LngCodeTextFn = const char* (*)(Gsv*, uint32_t code);
using LngLengthFn = size_t (*)(Gsv*, const char* text);
using LngCopyFn = char* (*)(Gsv*, char* out, const char* in);
using LngAppendFn = char* (*)(Gsv*, char* out, const char* in);
using LngCompareFn = int (*)(Gsv*, const char* a, const char* b);
using LngCompareNFn = int (*)(Gsv*, const char* a, const char* b, size_t n);

struct LngDef {
  const char* name;
  const uint8_t* ctype;    // class bits per character (kCtype...)
  const uint8_t* toupper;  // upper-case map, the case fold of the engine
  const uint8_t* tolower;
  const uint8_t* sortmap;  // collation weight per character
  LngStemFn stem;
  LngMapCopyFn uppercpy;  // a text through the upper-case map into a bounded buffer
  LngSoundexFn soundex;
  LngCodeTextFn soundex_text;
  LngLengthFn length;
  LngCopyFn copy;
  LngAppendFn append;
  LngCompareFn compare;  // collating compare, ties broken by case
  LngCompareNFn compare_n;
  LngCompareFn fold_compare;  // case-insensitive collating compare
  LngCompareNFn fold_compare_n;
  const char* charmap_name;      // character map to load for sessions
  const uint8_t* str_map;        // map of the "%S" conversion, or null
  const uint8_t* display_map;    // map applied by MSG_display, or null
  const void* stem_driver_name;  // used by the language layer
  void* stem_driver;
  void* stem_table;
  int32_t min_word_length;  // also the level of the charmap pair
  char decimal;             // decimal character of the numeric formatter
};

// ---------------------------------------------------------------------------
// Messages.

// The message callback: (task, user value, level, number, group text, text).
using MsgCallback = void (*)(Gsv*, void* user, int level, MsgNumber number, const char* group,
                             const char* text);

inline constexpr int kErrStackSize = 17;

struct ErrStackEntry {
  char* text;  // task heap copy, colour 21
  MsgNumber number;
  int16_t level;
};

struct MsgBlock {
  MsgCallback callback;
  void* user;
  void* db;  // message database handle (see msg_db.h)
  int lookup_depth;
  int post_depth;  // MSG_vpush calls in progress on this task
  char id[16];
  char module[64];
  char group[64];
  char text[256];
  const char* slots[25];  // 0..23 texts; 24 a task heap copy
  ErrStackEntry stack[kErrStackSize];
  int stack_count;
};

// ---------------------------------------------------------------------------
// Option block of ENG_start.

// System allocator hooks; null selects the defaults (malloc and its kin).
using MemAllocHook = void* (*)(Gsv*, size_t size);
using MemFreeHook = void (*)(Gsv*, void* memory);
using MemResizeHook = void* (*)(Gsv*, void* memory, size_t size);

struct MsgTextOverride {
  int index;  // 1..23; 0 ends the list
  const char* text;
};

// The texts and records the options point at (message texts, language record,
// character map name) are used in place and must outlive the task.
struct EngOptions {
  int16_t thread_flag;
  int32_t max_files;     // 0 = default of the file pool
  int32_t cache_blocks;  // 0 = default of the block cache
  uint32_t debug;        // low 16 bits kept
  const char* home;      // home directory of the file-location layer
  uint8_t skip_prefs;    // non-zero skips the command-line preferences
  uint8_t strictness;    // 0 warnings ignored, 1 returned, 2 abort the start
  MemAllocHook alloc_hook;
  MemFreeHook free_hook;
  MemResizeHook resize_hook;
  MsgCallback msg_callback;
  void* msg_user;
  const char* charmap;
  const LngDef* language;  // language record, its name may come from LANGUAGE
  const MsgTextOverride* msg_texts;
  const char* datefmt;
  const char* date_export;
  const char* fileloc_text;
  uint8_t allow_commands;  // SYSTEM directives and ".dft" "system" entries may run commands (off by default)
};

// Debug word bits read by the runtime.
inline constexpr uint16_t kDebugIerrPosted = 0x0001;  // internal errors posted, not fatal
inline constexpr uint16_t kDebugQuiet = 0x0008;       // no banner and end messages
inline constexpr uint16_t kDebugColours = 0x4000;     // allocation colours kept
inline constexpr uint16_t kDebugHeapCheck = 0x8000;   // heap check on every call

// Task states.
enum EngState : int16_t {
  kTaskFailed = -2,  // a fatal error was raised; the owner's ENG_end frees it
  kTaskEnding = -1,
  kTaskNone = 0,
  kTaskCreated = 1,
  kTaskStarted = 2,
};

// The yield callback: (user value, reason) -> 0 to go on.
using YieldFn = int (*)(void* user, int reason);
using ExitFn = void (*)(Gsv*);

inline constexpr int kExitStackSize = 32;

// API status record of the task (the engine interface's current status).
struct ApiStatusRecord {
  int32_t status;
  void* current_collection;
  void* current_search;
  int32_t last_notified;
  void* current_log;
  int16_t topicset_flag;
};

// ---------------------------------------------------------------------------

struct Gsv {
  void* root;  // engine interface root; set by the session start
  uint16_t debug;
  int16_t state;           // EngState
  int16_t free_files;      // pooled handles freed around a system command
  uint8_t allow_commands;  // commands from configuration and document data may run
  uint16_t level_mask;
  OutWriter* display[3];  // display channels 1..3
  ValueKindTable* value_kinds;
  DriverRegistry* drivers;
  void* default_scanner;
  void* date_scanner;
  HeapRoot* heap_root;
  Heap* heap;  // the task heap "HEAP0"
  FileLocState* fileloc;
  void* docfmt;
  void* scan_compile;
  PrefState* prefs;
  IoState* io;
  BlockCache* cache;
  DateState* date;
  void* open_tables;
  const UtlFncs* utl;
  ApiStatusRecord* api_status;
  int16_t task_mode;
  ServicesRecord* services;
  // State of the collection, query and provider layers.
  void* thesaurus;
  void* qparser_options;
  void* dlst_kinds;
  void* style_callback;
  void* security_list;
  void* partitions;
  void* pdd_writer;
  void* driver_manager;  // attached drivers and the session's value record
  void* gateways;        // gateway registry
  void* op_names;        // operator display names (query layer), task heap
  void* charmaps;        // character-map state (query layer), task heap
  void* lng_files;       // language definition state (query layer), task heap
  // Yield callback.
  YieldFn yield;
  void* yield_user;
  // Exit stack, run newest first by ENG_end.
  int32_t exit_count;
  ExitFn exit_stack[kExitStackSize];
  // System memory.
  MemAllocHook alloc_hook;
  MemFreeHook free_hook;
  MemResizeHook resize_hook;
  int32_t block_limit;
  int32_t live_blocks;
  // Engine interface: stored error code and the root's callback depth.
  int32_t api_error;
  int32_t api_scratch;
  uint16_t callback_depth;
  // Language block and messages.
  LngDef lng;
  char lng_name[32];             // name of a language that is not built in
  LngDriverEntries* lng_driver;  // entries of a loaded language driver, or null
  char soundex_text[16];         // text of the soundex adapter
  MsgBlock msg;
  int ierr_depth;        // IERR_report calls in progress
  const char* progname;  // task heap copy, or null
  uint32_t start_ms;     // tick count at the start, for the end message
};

#endif  // FULLTEXT_RUNTIME_GSV_H_
