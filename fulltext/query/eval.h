// Partition evaluation: a compiled query (its access objects) evaluated over
// one partition into one value per document, a bit (matches or not) or a
// score byte 0..100.
//
// `EvalNode` dispatches by operator class: combiners (1) narrow the
// candidate documents by their required groups in cost order and run their
// program in bounded steps; proximity operators (2) go through PosEval over
// the occurrences of their leaves; word leaves (3) through word lookup (or
// the word-list cache) and the occurrence lists; field tests (4) through
// partition pruning and the document table's field.
//
// Input is user data: a leaf missing from the partition matches nothing, a
// damaged occurrence list fails the evaluation with the word index's message,
// a document number outside the partition is never written.
#ifndef FULLTEXT_QUERY_EVAL_H_
#define FULLTEXT_QUERY_EVAL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/part_reader.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/access.h"

inline constexpr int kMsgEvalMemory = -30592;
inline constexpr int kMsgEvalScorer = -28210;        // (operator name, word)
inline constexpr uint16_t kEvalDefaultWords = 2000;  // words per document without "NUMWORDS"
inline constexpr int kEvalYieldEvery = 512;

struct EvalContext {
  PartReader* reader;
  uint8_t* vector;            // one bit or one byte per document
  const uint8_t* candidates;  // one bit per document; null = all
  int store;                  // < 0 cached only, 0 evaluate, > 0 store too
  int kind;                   // kEvalBits or kEvalBytes
  int done;
  const int32_t* rows;  // a word leaf's rows {n, rows...} as its combiner found them; null: looked up
};

// 0 or a positive status; negative on failure (class 0 gives -2).
int EvalNode(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* context);
// The plain words of a search's trees as EvalPrefetch asks for them, each
// once, made before the walk over the partitions (EvalAheadMake); the
// combiners above a word count up to kEvalPrefetchDepth.
inline constexpr int kEvalPrefetchDepth = 16;
struct EvalAhead {
  std::vector<FwListedKey> keys;
};
void EvalAheadMake(Gsv* gsv, AccessObject* const* trees, size_t tree_count, EvalAhead* out);
// Asks the processor, without waiting, for what the lookups of those words
// read in the word index of `part` (when its tables are open), by
// FwListedPrefetchKey's stages: a walk over partitions calls stage 0 for the
// third partition after the one it evaluates, stage 1 for the second and
// stage 2 for the next, so that those reads find their bytes in the cache.
// Changes nothing.
void EvalPrefetch(Gsv* gsv, const EvalAhead& ahead, Part* part, int stage);
// Brings in, from storage, what evaluating the trees over the partitions
// will read for their plain words: each word's lookup in each partition's
// word index and the lists of the rows found. A lookup is a chain of reads,
// each at a place the one before gives, and a partition's chains wait on
// the device one read at a time; here they go in rounds under a probe
// (PfProbe), every chain's next read asked for at once in each round, so
// that the device works on all of them together. The partitions' tables are
// opened (one that fails is left for its turn); nothing else changes, and
// nothing is reported. For partitions whose files are likely not in memory:
// over files that are, a round finds everything and only the reads repeat.
// A lookup's search of a large word index can take some twenty dependent
// reads, its rows' places and lists a few more: rounds stop as soon as one
// asks for nothing, and the limit only bounds a chain that keeps missing.
inline constexpr int kEvalAheadRounds = 24;
void EvalWordsAhead(Gsv* gsv, AccessObject* const* trees, size_t tree_count, Part* const* parts,
                    size_t count);
// Stores the context's vector as the node's cached result in the
// partition's topic index (leading and trailing zeros cut off). 0, also
// when the node has no slot or the partition no index; -2 on a failed write.
int EvalCacheStore(Gsv* gsv, AccessObject* node, EvalContext* context);
inline constexpr uint32_t kEvalCacheNoStamp = 0x4000;  // a node without a thesaurus stamp

// The reader services of the topic batch: a reader without a search over a
// partition whose system topic index is open, its targets, and the
// evaluation of a topic into a target that stores the result.
int EvalReaderNew(Gsv* gsv, void* part, void** reader);
void EvalReaderFree(Gsv* gsv, void* reader);
uint8_t* EvalReaderTarget(Gsv* gsv, void* reader, int arity, size_t* length);
int EvalReaderRun(Gsv* gsv, void* reader, AccessObject* object, uint8_t* target);

// Loads the per-document word counts of the reader's partition ("NUMWORDS",
// else 2000 each). 0 or -2 (after -30592).
int EvalDocLengths(Gsv* gsv, PartReader* reader);

// The value vector of a named descriptor ("$name" or "#number") over the
// context's partition: its stored set when it has one (a byte set gives its
// bytes, a bit set 100 for each member), else the evaluation of its access
// object. 0, or -2 (a missing name is posted).
int EvalNamedSet(Gsv* gsv, intptr_t parameter, const char* name, EvalContext* context);
// The value of one session document number in a named descriptor's vector.
// 0 or -2.
int EvalNamedDoc(Gsv* gsv, const char* name, uint32_t doc, int32_t* result);

// The knowledge-base query whether a node's definition must be evaluated
// (query 10): 0 for a knowledge base without flag 0x200; else 1 for a node
// (or a link's target) whose definition cannot be read or is a field test.
// Other queries -2.
struct Kb;
inline constexpr int kKbQueryDefinition = 10;
inline constexpr uint32_t kKbFlagDefinitions = 0x200;
int KbDefinitionQuery(Gsv* gsv, Kb* kb, uint32_t node, int query, int32_t* result);

// Partition number maps: ranges of numbers, each with a value (the
// partition's first row number, say). PidxOffset gives a number's offset in
// its range plus the range's value, -1 when no range holds it. Set replaces
// what the range covered, Add joins it.
struct Nmap;
int PidxMapNew(Gsv* gsv, Nmap** map);
void PidxMapFree(Gsv* gsv, Nmap* map);
int PidxMapSet(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value);
int PidxMapAdd(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length, uint32_t value);
int64_t PidxOffset(Gsv* gsv, Nmap* map, uint32_t number);

// Score conversions: a percent as 15-bit fixed point (0x8000 = 1), and back.
uint16_t ScoreToFixed(int value);
int FixedToScore(int value);
uint16_t WeightToFixed(Gsv* gsv, const char* text);

// A sort key of a result list: null or empty for the relevance value; a
// descriptor ("$name", "#number"), whose values sort like relevance; the
// retrieval label 2 for document order; else a field of the document table,
// by its data type (signed or unsigned numbers, texts of at most 64
// characters through `compare` or the session's compare). A field that does
// not exist, or one of a constant or non-indexed storage kind, leaves its
// runs as they are.
struct ResultListKey {
  const char* name;
  int descending;
  int (*compare)(Gsv* gsv, const char* a, const char* b);
};

// A result-list request over one partition's values.
struct ResultListRequest {
  const uint8_t* values;  // score bytes, or bits with kind kEvalBits
  int kind;
  const uint8_t* candidates;  // bits, or null
  int threshold;              // 0 means 1
  int descending;             // relevance order without keys: highest first
  int ties;                   // 0 document order ascending, 1 descending, 2 none
  const ResultListKey* keys;  // applied in order, each within the runs the
  int32_t key_count;          // earlier ones left equal; none: relevance
  uint16_t* rows;             // out: document indexes (count entries)
  int32_t count;              // out
};
// Collects the documents of the partition at or above the threshold and
// sorts them by the keys. 0 or -2 (after -30592).
int ResultListBuild(Gsv* gsv, ResultListRequest* request, PartReader* reader);
void ResultListFree(Gsv* gsv, ResultListRequest* request);

// Registers the word-leaf class and the partition evaluation.
void EvalInstall();

#endif  // FULLTEXT_QUERY_EVAL_H_
