// Access classes of combiner, proximity and relational operators: the class
// data that their constructors prepare for evaluation.
//
// - Combiners (class 1) compile their subtree into a postfix program of
//   16-bit words (topic_program.h runs it), whose leaves are further access
//   objects: simple leaves (bit leaves) and n-ary leaves (score byte leaves).
// - Proximity operators (class 2) flatten their subtree into a table of
//   items over a pool of word texts.
// - Relational operators (class 4) keep the field name and the value text.
//
// Topic trees come from knowledge bases and can be deep and shared: the
// compiler walks them with its own stacks and compiles a shared node once.
#ifndef FULLTEXT_COLLECTION_ACCESS_CLASSES_H_
#define FULLTEXT_COLLECTION_ACCESS_CLASSES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/access.h"

inline constexpr int kMsgCombTooLong = -30588;  // (topic, length, 16000)
inline constexpr int kMsgCombTooDeep = -30591;  // (topic, depth, 1024)
inline constexpr uint32_t kCombMaxWords = 16000;
inline constexpr int32_t kCombMaxDepth = 1024;

// Node codes of the node-code array; the low 13 bits are an index.
inline constexpr uint16_t kCodeSimple = 0x8000;
inline constexpr uint16_t kCodeNary = 0xA000;
inline constexpr uint16_t kCodeCombiner = 0xC000;
inline constexpr uint16_t kCodeShared = 0xE000;
inline constexpr uint16_t kCodeKindMask = 0xE000;
inline constexpr uint16_t kCodeIndexMask = 0x1FFF;

// The argument of CombAccessNew (may be null).
struct CombArgs {
  int mode;         // 1: every combiner stores into a shared slot; 2: the root writes n outputs
  intptr_t caller;  // handed to the leaves' constructors unless the mode is 2
  void* codes;      // node-code array of the caller (mode 1), or null
  int expected;     // mode 2: the root's count expected, 0 to learn it
};

struct CombProgram {
  uint8_t* flat;     // header, leaf tables, shared slots, then the code
  size_t flat_size;  // bytes of the flattened program
  size_t flat_capacity;
  uint16_t* code;         // inside `flat`
  uint32_t length;        // code words, the end word included
  AccessObject** simple;  // simple leaves by index
  AccessObject** nary;    // n-ary leaves by index
  int32_t simple_count;
  int32_t nary_count;
  int32_t combiners;
  int32_t shared;
  uint8_t* shared_state;  // per shared slot: 0 not emitted, 1 stored, 2 emitted nothing
  int32_t depth;
  int32_t max_depth;
  uint32_t* groups;  // required-term groups: group << 16 | leaf code
  int32_t group_entries;
  int32_t group_capacity;
  int32_t group_count;
  void* codes;  // node-code array (16-bit entries)
  bool own_codes;
  int mode;
  intptr_t caller;
  int expected;
  uint32_t root;
};

// 8-byte proximity items; item 0 is reserved. `child` holds the first child
// item, or the negated index of a text entry.
struct ProxItem {
  uint16_t op;
  uint16_t count;
  uint16_t next;
  int16_t child;
};
struct ProxText {
  uint16_t offset;  // in the pool
  uint16_t op;
  uint32_t key;
};
struct ProxTable {
  ProxItem* items;
  int32_t items_used;
  int32_t items_capacity;
  ProxText* texts;
  int32_t texts_used;
  int32_t texts_capacity;
  char* pool;
  int32_t pool_used;
  int32_t pool_capacity;
  int32_t depth;  // nesting of ProxBuild
};

// Class constructors and destructors (registered by AccessClassesInstall).
int CombAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument);
void CombAccessFree(Gsv* gsv, AccessObject* object);
int ProxAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument);
void ProxAccessFree(Gsv* gsv, AccessObject* object);
int RelAccessNew(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument);
void RelAccessFree(Gsv* gsv, AccessObject* object);

// Proximity helpers. ProxBuild returns the node's item index or a negative
// status.
int ProxBuild(Gsv* gsv, ProxTable* table, uint32_t node, int in_phrase);
int ProxTextAdd(Gsv* gsv, ProxTable* table, const char* text, uint16_t op, uint32_t key);
int ProxTextFind(const ProxTable* table, const char* text, uint16_t op, uint32_t key);
int ProxItemAdd(Gsv* gsv, ProxTable* table, uint16_t op);
// "name" for one name, "{a,b}" for several; a task heap text, or null.
char* ProxZoneList(Gsv* gsv, uint32_t node);

// Combiner helpers.
int64_t CombSize(Gsv* gsv, CombProgram* program, uint32_t node, int not_flag);
uint32_t CombEmit(Gsv* gsv, CombProgram* program, int weight, uint32_t node, uint32_t position, int not_flag);
int CombCollect(Gsv* gsv, CombProgram* program, uint32_t node);
int CombCollectGroup(Gsv* gsv, CombProgram* program, uint32_t node);
// The opcode of a combiner with `count` emitting children; `plain` picks the
// second of the pair (weight 100, a Not link, or the six-word form).
uint16_t CombOpcode(Gsv* gsv, uint32_t op, int count, bool plain);
// A link weight 0..100 as a fixed-point value (0x8000 = 1.0).
uint16_t CombWeight(int percent);

// The relational block: the field name and the value text.
const char* RelField(const AccessObject* object);
const char* RelValue(const AccessObject* object);

// Registers classes 1, 2 and 4 and the descriptors' access operations.
void AccessClassesInstall();

#endif  // FULLTEXT_COLLECTION_ACCESS_CLASSES_H_
