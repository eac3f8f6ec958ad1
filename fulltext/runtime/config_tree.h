// Configuration trees (`CdbNode`) and the table of value kinds.
//
// Every configuration of the engine (preferences, style and policy files,
// lists, descriptor files) is a tree of named nodes read from a control file,
// checked and converted against definition lists (`CdbDef`), then read by key
// and index. A tree owns a sub-heap: every node, value array and string of
// the tree lives in it, and CDB_free drops them all at once. Nodes are never
// freed one by one.
//
// Indexes: value 0 is the node's name, 1..n its values, -1 its key. Readers
// (CDB_find, CDB_nth, CDB_findnext, CDB_count, CDB_valcount) only see nodes
// that are set, that is checked and valid.
//
// Converted values are pointer-sized: a text or path kind stores a pointer
// into the tree's heap, a number or enumeration its integer.
#ifndef FULLTEXT_RUNTIME_CONFIG_TREE_H_
#define FULLTEXT_RUNTIME_CONFIG_TREE_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct OutWriter;

// Node flags.
inline constexpr uint16_t kCdbSet = 0x01;        // checked and valid
inline constexpr uint16_t kCdbChanged = 0x02;    // changed since loading
inline constexpr uint16_t kCdbSave = 0x04;       // to be saved
inline constexpr uint16_t kCdbDefault = 0x08;    // made from a definition default
inline constexpr uint16_t kCdbDuplicate = 0x10;  // a later duplicate that is ignored

// Source kinds of a node.
enum CdbSource : int32_t {
  kCdbFromFile = 0,
  kCdbFromCommand = 1,
  kCdbFromArgs = 2,
  kCdbFromEnv = 3,
  kCdbFromProgram = 4,
  kCdbFromInclude = 5,
};

// Definition flags.
inline constexpr uint16_t kDefRequired = 0x01;
inline constexpr uint16_t kDefRepeat = 0x02;     // every node of the name is kept
inline constexpr uint16_t kDefUnique = 0x04;     // a second one is an error
inline constexpr uint16_t kDefCreate = 0x08;     // made from the defaults when absent
inline constexpr uint16_t kDefFirstWins = 0x10;  // later duplicates are marked
inline constexpr uint16_t kDefAnyChild = 0x20;   // children without a definition allowed
inline constexpr uint16_t kDefAllSet = 0x40;     // every child counts as set

inline constexpr int kCdbKindCount = 17;
inline constexpr int kCdbMaxEnumTables = 15;
inline constexpr size_t kCountedTextMax = 255;

// Messages.
inline constexpr int kMsgCdbNoMemory = -31680;
inline constexpr int kMsgKindRange = -31679;      // (kind)
inline constexpr int kMsgKindTaken = -31678;      // (kind)
inline constexpr int kMsgKindNoHandler = -31677;  // (kind)
inline constexpr int kMsgNumberBad = -31676;      // (text)
inline constexpr int kMsgEnumBad = -31675;        // (text)
inline constexpr int kMsgEnumValue = -31674;      // (value)
inline constexpr int kMsgCountedLong = -31673;    // (length)
inline constexpr int kMsgTooManyValues = -31672;  // (name, maximum)
inline constexpr int kMsgTooFewValues = -31671;   // (name, minimum)
inline constexpr int kMsgUnknownKey = -31670;     // (name)
inline constexpr int kMsgCheckAt = -31669;        // (file, line)
inline constexpr int kMsgUniqueTwice = -31668;    // (name)
inline constexpr int kMsgRequiredIn = -31667;     // (name, parent, line)
inline constexpr int kMsgNoSection = -31635;      // (kind text, section)
inline constexpr int kMsgRequiredTop = -31630;    // (name)
inline constexpr int kMsgUnusedKey = -31628;      // (name), a warning

struct CdbValue {
  char* text;      // as written (tree heap), or null
  int16_t length;  // text length; in list mode the quote character
  intptr_t value;  // converted value
};

struct CdbNode {
  CdbNode* next;
  CdbNode* child;
  const char* name;  // also value 0
  int32_t key;
  int32_t source;  // CdbSource
  const char* source_name;
  uint16_t line;
  int32_t count;  // values after the name
  CdbValue* values;
  uint16_t flags;
};

// The root node of a tree, with the tree's own fields behind it.
struct CdbRoot {
  CdbNode node;
  Heap* heap;
  OutWriter* usage;    // usage writer, or null
  int32_t usage_flag;  // the listing includes definitions named "_..."
  char* kind_text;     // the sort of file, for messages
  int32_t enum_count;  // enumeration tables numbered by the listing
  intptr_t enum_tables[kCdbMaxEnumTables];
};

struct CdbKind {
  int16_t kind;
  intptr_t param;  // kind 0: 1 path; kind 3: const CdbEnum*
  const char* default_text;
};

struct CdbEnum {
  int32_t value;
  const char* name;  // null ends the table
};

// A definition. Lists are null-terminated arrays of pointers; an entry with a
// null name continues the list at `children`.
struct CdbDef {
  const char* name;
  int32_t key;
  int32_t min_values;
  int32_t max_values;
  const CdbKind* const* kinds;  // one per value position (the last repeats)
  const CdbDef* const* children;
  uint16_t flags;
  int32_t letter;  // -1 not on the command line, 0 by name, else the letter
};

// Output of the print, describe and list handlers: 0 or -2.
using CdbOutFn = int (*)(Gsv* gsv, void* argument, const char* text);
using CdbParseFn = int (*)(Gsv* gsv, CdbNode* root, CdbNode* node, intptr_t param, const char* text,
                           int length, intptr_t* out);
using CdbPrintFn = int (*)(Gsv* gsv, intptr_t param, intptr_t value, CdbOutFn out, void* argument);
using CdbDescribeFn = int (*)(Gsv* gsv, CdbNode* root, const CdbKind* kind, CdbOutFn out, void* argument);
using CdbListFn = int (*)(Gsv* gsv, int index, intptr_t table, CdbOutFn out, void* argument);

struct ValueKindTable {
  struct Slot {
    CdbParseFn parse;
    CdbPrintFn print;
    CdbDescribeFn describe;
    CdbListFn list;
  } slots[kCdbKindCount];
  // Control-file defines "Driver_<name>" of the drivers handed to the session.
  char** driver_defines;
  int32_t driver_define_count;
};

// The yes/no enumeration of the preferences.
extern const CdbEnum kCdbYesNo[];

// The canonical form of path values ('/' separators, "." dropped, ".."
// resolved) into `out` (261 bytes). The file layer installs it; without it a
// path value keeps its text with '/' separators. Process-wide.
using CdbCanonFn = char* (*)(const char* path, char* out);
void CDB_setcanon(CdbCanonFn fn);

// Trees. Every call takes the task first.
int CDB_create(Gsv* gsv, CdbNode** root, const char* file_name);
// Reads a control file into a new tree and applies the definitions (null:
// none); with a section name, *section receives the first top-level node of
// that name. 0, or -2 with *root null (the tree is freed).
int CDB_read(Gsv* gsv, CdbNode** root, const char* path, int kind_message, const CdbDef* const* defs,
             CdbNode** section, const char* section_name);
void CDB_free(Gsv* gsv, CdbNode* root);
int CDB_applydefs(Gsv* gsv, CdbNode* root, const CdbDef* const* defs);
CdbNode* CDB_root(CdbNode* node);
CdbNode* CDB_find(Gsv* gsv, CdbNode* node, const char* name, int n);
CdbNode* CDB_nth(Gsv* gsv, CdbNode* node, int32_t key, int n);
CdbNode* CDB_findnext(Gsv* gsv, CdbNode* node, CdbNode* after, int32_t key);
int CDB_count(Gsv* gsv, CdbNode* node, int32_t key);
int CDB_valcount(Gsv* gsv, const CdbNode* node);
intptr_t CDB_value(Gsv* gsv, const CdbNode* node, int index);
// A new node (source kind 4) first in the list (the parent's children when
// `head` is null). The name is stored as given: callers copy it into the tree.
CdbNode* CDB_new(Gsv* gsv, CdbNode* root, CdbNode* parent, CdbNode** head, const char* name, int32_t key);
// Appends a node after the last child of `parent`; null without memory.
CdbNode* CDB_append(Gsv* gsv, CdbNode* root, CdbNode* parent, const char* name);
int CDB_setcount(Gsv* gsv, CdbNode* root, CdbNode* node, int count);
int CDB_setvalue(Gsv* gsv, CdbNode* root, CdbNode* node, int index, intptr_t value);
int CDB_settext(Gsv* gsv, CdbNode* root, CdbNode* node, int index, const char* text, int length);
int CDB_unlink(Gsv* gsv, CdbNode** list, CdbNode* child);
void* CDB_alloc(Gsv* gsv, CdbNode* root, size_t size);
void* CDB_realloc(Gsv* gsv, CdbNode* root, void* block, size_t size);
char* CDB_strdup(Gsv* gsv, CdbNode* root, const char* text);
char* CDB_strndup(Gsv* gsv, CdbNode* root, const char* text, size_t length);
void CDB_mfree(Gsv* gsv, CdbNode* root, void* block);

// Value kinds.
int CDB_kindregister(Gsv* gsv, int kind, CdbParseFn parse, CdbPrintFn print, CdbDescribeFn describe,
                     CdbListFn list);
int CDB_kindparse(Gsv* gsv, int kind, CdbNode* root, CdbNode* node, intptr_t param, const char* text,
                  int length, intptr_t* out);
int CDB_kindprint(Gsv* gsv, int kind, intptr_t param, intptr_t value, CdbOutFn out, void* argument);
int CDB_kinddescribe(Gsv* gsv, CdbNode* root, const CdbKind* kind, CdbOutFn out, void* argument);
int CDB_kindlist(Gsv* gsv, int kind, int index, intptr_t table, CdbOutFn out, void* argument);
// Creates or clears the task's table and registers kinds 0..3; 0 or -2.
int CDB_kindsinit(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_CONFIG_TREE_H_
