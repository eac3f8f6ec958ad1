// The records of a query profile shared by its tables, its language and its
// evaluation: network nodes and links, the leaf table, the field table and
// the profile record.
#ifndef FULLTEXT_QUERY_PRF_INTERNAL_H_
#define FULLTEXT_QUERY_PRF_INTERNAL_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/query/profile.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"

// Node kinds; bit 7 is the dump's visited mark.
inline constexpr uint8_t kPrfKindQuery = 1;
inline constexpr uint8_t kPrfKindCombiner = 2;
inline constexpr uint8_t kPrfKindProximity = 3;
inline constexpr uint8_t kPrfKindLeaf = 4;
inline constexpr uint8_t kPrfKindTest = 5;
inline constexpr uint8_t kPrfKindZone = 6;
inline constexpr uint8_t kPrfVisited = 0x80;

inline constexpr uint8_t kPrfUnscored = 101;
inline constexpr uint8_t kPrfTouched = 102;
inline constexpr uint16_t kPrfParentCap = 65520;
inline constexpr uint8_t kPrfNoWeight = 255;

// Link flags and marks.
inline constexpr uint8_t kPrfLinkNegated = 1;
inline constexpr uint8_t kPrfLinkCounted = 2;
inline constexpr uint8_t kPrfMarkParent = 1;
inline constexpr uint8_t kPrfMarkRegistered = 2;

inline constexpr OpCode kOpRowZoneType = 42;
inline constexpr OpCode kOpCodeCaseWord = kOpRowCase;

// The common head of every node.
struct PrfNode {
  uint8_t kind;
  uint8_t status;  // score 0..100, 101 unscored, 102 newly touched
  uint16_t parent_count;
  int32_t generation;
  PrfLink* parents;  // through PrfLink::next_parent
};

struct PrfLink {
  PrfNode* target;
  PrfLink* next_sibling;
  PrfNode* parent;
  PrfLink* next_parent;
  uint8_t weight;
  uint8_t flags;
  uint8_t marks;
};

struct PrfComb {
  PrfNode node;
  OpCode code;
  int32_t distance;
  PrfLink* children;
  uint16_t non_negated;
  uint8_t needs_all;
  uint16_t hits;
  int32_t fixed;  // 15-bit fixed point of the last evaluation
  int32_t count;  // matches of a proximity node in the current document
};

struct PrfQuery {
  PrfNode node;
  PrfLink* root;
  uint8_t threshold;
  int score;
  intptr_t value;
  PrfQuery* next_candidate;
};

// Hash tables of entries that carry their own hash and chain.
struct PrfHentry {
  PrfHentry* chain;
  uint16_t hash;
  const char* key;
  void* owner;
};
using PrfHashFn = uint16_t (*)(Gsv* gsv, const char* text);
using PrfEqualFn = bool (*)(Gsv* gsv, const char* a, const char* b);
struct PrfHtab {
  PrfHentry** buckets;
  uint16_t count;
  uint16_t mask;
  uint32_t entries;
  PrfHashFn hash;
  PrfEqualFn equal;
};
int PrfHtabNew(Gsv* gsv, PrfHtab** out, int count, PrfHashFn hash, PrfEqualFn equal);
void PrfHtabFree(Gsv* gsv, PrfHtab* table);
// Adds an entry whose key is set; its hash is computed here.
void PrfHtabAdd(Gsv* gsv, PrfHtab* table, PrfHentry* entry);
PrfHentry* PrfHtabFind(Gsv* gsv, PrfHtab* table, const char* key);
// The same, also requiring the 16-bit key `tag` to equal the entry's hash.
PrfHentry* PrfHtabFindKey(Gsv* gsv, PrfHtab* table, const char* key, uint16_t tag);
int PrfHtabRemove(Gsv* gsv, PrfHtab* table, PrfHentry* entry);
// Entries, rows, shortest and longest chain, long chains; the negative
// total when the entry count disagrees with the chains.
long PrfHtabStats(PrfHtab* table, int* rows, int* shortest, int* longest, int* long_chains);

struct LtabInst {
  LtabInst* next;
  uint32_t position;
  uint32_t extra;  // zones: 0 opens, 1 closes
};

// Pattern flags.
inline constexpr uint16_t kWildIgnoreCase = 0x1;
inline constexpr uint16_t kWildLeadStar = 0x2;
inline constexpr uint16_t kWildTrailStar = 0x4;
inline constexpr uint16_t kWildInnerStar = 0x8;
inline constexpr uint16_t kWildClass = 0x10;
inline constexpr uint16_t kWildLiteral = 0x20;
inline constexpr uint16_t kWildOne = 0x40;
inline constexpr uint16_t kWildEscape = 0x80;
inline constexpr uint16_t kWildBraces = 0x100;
inline constexpr uint16_t kWildInnerStars = 0x200;
inline constexpr uint8_t kWildUnbounded = 127;

struct LtabLeaf {
  PrfNode node;
  OpCode code;
  char* text;
  PrfHentry entry;
  LtabInst* insts;
  uint32_t inst_count;
  // Wildcard leaves.
  LtabLeaf* wild_next;
  uint16_t pattern_length;
  uint8_t min_length;
  uint8_t max_length;
  char required;
  int16_t required_at;  // -1: anywhere
  uint16_t flags;
  LtabLeaf* match_next;  // chain of WildSetMatch
};

struct WildSet {
  LtabLeaf* buckets[128];
  long tested;
  long rejected;
};
int WildSetNew(Gsv* gsv, WildSet** out);
void WildSetFree(Gsv* gsv, WildSet* set);
// Analyses the leaf's pattern (flags, lengths, required character) and puts
// it in order into its bucket.
void WildSetInsert(Gsv* gsv, WildSet* set, LtabLeaf* leaf);
void WildSetRemove(Gsv* gsv, WildSet* set, LtabLeaf* leaf);
LtabLeaf* WildSetFind(Gsv* gsv, WildSet* set, const char* pattern, bool ignore_case);
// The patterns the word satisfies, chained through match_next.
LtabLeaf* WildSetMatch(Gsv* gsv, WildSet* set, const char* word);

struct Ltab {
  Heap* heap;
  PrfHtab* cases;
  PrfHtab* words;
  PrfHtab* stems;
  PrfHtab* sndxs;
  PrfHtab* zones;
  WildSet* wild;
  long wild_count;
  PrfPool* inst;
  PrfPool* leaf;
  PrfPool* wild_pool;
  char work[256];
  long occurrences;
  long zone_occurrences;
};

struct FtabTest;
struct FtabAttr {
  char* name;
  uint16_t hash;
  int type;
  int32_t generation;
  char* value_text;
  FtabValue value;
  bool parsed;
  FtabTest* tests;
  FtabAttr* next;
};

struct FtabTest {
  PrfNode node;
  OpCode code;
  FtabAttr* attr;
  char* value_text;
  FtabValue value;
  FtabTest* next;
};

struct Ftab {
  PrfPool* pool;
  Heap* heap;
  FtabAttr* attrs;
};

struct Ntab {
  PrfPool* link;
  PrfPool* comb;
  PrfPool* query;
};

// The profile language's scanner state.
struct PrfParseState {
  Gsv* gsv;
  const char* text;
  uint32_t position;
  uint32_t token_start;
  uint16_t classes[256];
  uint8_t word_chars[32];
  char last_error[20];
  Heap* heap;
  bool error_saved;
};

struct Prf {
  Gsv* gsv;
  void* session;
  int field_set;
  int32_t generation;
  long doc_words;
  uint16_t doc_length;
  long total_words;
  PrfQuery* candidates;
  SdbTable* ddd;
  SdbTable* did;
  char* lex_path;
  bool flat;
  bool failed;  // the current document's feed failed
  Ltab* ltab;
  Ftab* ftab;
  Ntab* ntab;
  PrfParseState parse;
  int dump_levels[3];
  // Positions of the document being fed.
  uint32_t paragraph;
  uint32_t sentence;
  uint32_t word;
  long sentence_words;
  long running;
};

// Leaf table.
int LtabCreate(Prf* prf);
void LtabFree(Prf* prf);
int LtabClear(Prf* prf);
LtabLeaf* LtabLeafFind(Prf* prf, const char* text, OpCode code);
LtabLeaf* LtabLeafAdd(Prf* prf, const char* text, OpCode code);
LtabLeaf* LtabLeafNew(Gsv* gsv, Ltab* table, const char* text, OpCode code);
void LtabLeafFree(Prf* prf, LtabLeaf* leaf);
LtabLeaf* LtabZoneFind(Prf* prf, const char* name);
LtabLeaf* LtabZoneNew(Prf* prf, const char* name);
void LtabZoneFree(Prf* prf, LtabLeaf* zone);
int LtabLeafLoad(Prf* prf, const char* word, uint32_t occurrence);
int ltabZoneLoad(Prf* prf, const char* name, int mark, uint32_t position);
int ltabAttach(Gsv* gsv, Prf* prf, Ltab* table, LtabLeaf* leaf, uint32_t occurrence, uint32_t extra);
LtabInst* LtabListReverse(LtabInst* list);
void LtabDump(Prf* prf, int level);

// Field table.
int FtabCreate(Prf* prf);
void FtabFree(Prf* prf);
FtabAttr* FtabLookup(Prf* prf, const char* name);
FtabAttr* FtabFind(Prf* prf, const char* name);
FtabTest* FtabTestFind(Prf* prf, const char* name, OpCode code, const char* value);
FtabTest* FtabFldInsert(Prf* prf, const char* name, OpCode code, const char* value);
void FtabTestFree(Prf* prf, FtabTest* test);
int FtabAttrLoad(Prf* prf, const char* name, long number, long length, const char* text);
int FtabTestEval(Prf* prf, FtabTest* test);
void FtabDump(Prf* prf, int level);

// The network.
PrfLink* PrfLinkNew(Prf* prf, PrfNode* target, int weight, uint8_t flags);
void PrfLinkFree(Prf* prf, PrfLink* link);
// Frees a node that no link reaches (a partial result).
void PrfNodeRelease(Prf* prf, PrfNode* node);
// The shared combination node of a code, distance and child links (consumed).
PrfNode* PrfCombMake(Prf* prf, OpCode code, long distance, PrfLink* children);
// The shared In node of a zone and an item link (consumed).
PrfNode* PrfZoneMake(Prf* prf, const char* zone, PrfLink* item);
void PrfPropagate(Prf* prf, PrfNode* node);

// The language.
void PrfScanInit(Prf* prf);
int PrfScan(PrfParseState* state, intptr_t* value);
int PrfParse(Gsv* gsv, Prf* prf, PrfLink** root);
void PrfParseError(Gsv* gsv, PrfParseState* state, const char* message);

#endif  // FULLTEXT_QUERY_PRF_INTERNAL_H_
