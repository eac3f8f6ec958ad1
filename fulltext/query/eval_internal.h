// What the files of query evaluation share: the vector helpers every node
// kind writes through, the word rows of a leaf, and each node kind's
// evaluation for EvalNode to dispatch to. Functions return 0 or -2 after
// posting a message unless they say otherwise.
#ifndef FULLTEXT_QUERY_EVAL_INTERNAL_H_
#define FULLTEXT_QUERY_EVAL_INTERNAL_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/topic_index.h"
#include "fulltext/query/eval.h"
#include "fulltext/runtime/msg.h"

namespace ftq_eval {

inline int NoMemory(Gsv* gsv) {
  MSG_push(gsv, kMsgError, kMsgEvalMemory);
  return -2;
}

inline uint32_t Row(uint32_t op) { return op & 0xFF; }

// ---------------------------------------------------------------------------
// Occurrences.

int MatchCode(uint32_t op);

// The word rows of a leaf in the partition: a block {n, rows...} (null when
// the word is absent). 0 or -2.
int LeafRows(Gsv* gsv, PartReader* reader, FwIndex* idx, uint32_t op, const char* word, int32_t** rows);
void RowsFree(Gsv* gsv, int32_t* rows);

// Counts the occurrences of the rows by document (FwDocCounts); with
// candidates only theirs need be right. A list that does not decode, or
// names a document outside the partition, fails with -2.
int CountOccurrences(Gsv* gsv, FwIndex* idx, const int32_t* rows, uint16_t count, uint16_t* counts,
                     uint8_t* bits, const uint8_t* candidates, int32_t filter_value);

inline bool Candidate(const uint8_t* candidates, uint32_t doc) {
  return candidates == nullptr || (candidates[doc >> 3] & (1u << (doc & 7))) != 0;
}

inline size_t VectorBytes(const EvalContext* ctx) {
  const uint16_t count = ctx->reader->count;
  return ctx->kind == kEvalBits ? static_cast<size_t>(count + 7) / 8 : count;
}

inline void Put(EvalContext* ctx, uint32_t doc, uint8_t value) {
  if (ctx->kind == kEvalBits) {
    if (value != 0) ctx->vector[doc >> 3] |= static_cast<uint8_t>(1u << (doc & 7));
  } else {
    ctx->vector[doc] = value;
  }
}

// Eight document bytes are handled as one word, the first document in the
// lowest byte.
static_assert(std::endian::native == std::endian::little);

// One bit for each of eight bytes that is not zero.
inline uint8_t NonZeroBits(const uint8_t* bytes) {
  uint64_t x;
  std::memcpy(&x, bytes, 8);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t high = (((x & kLow7) + kLow7) | x) & ~kLow7;  // each byte's top bit: not zero
  return static_cast<uint8_t>(((high >> 7) * 0x0102040810204080ull) >> 56);
}

// `into` &= `from` over `bytes` bytes, eight at a time; true when a bit
// stays set.
bool AndBytes(uint8_t* into, const uint8_t* from, size_t bytes);

// Clears what lies outside the candidates.
void Restrict(EvalContext* ctx);

// The partition's word index; *status as PartValidate gives it.
FwIndex* Words(Gsv* gsv, PartReader* reader, int* status);

// ---------------------------------------------------------------------------
// The node kinds.

// The rows a combiner passes for a word the partition does not hold.
inline constexpr int32_t kAbsentRows[1] = {0};

int EvalWord(Gsv* gsv, AccessObject* node, EvalContext* ctx);
int EvalProx(Gsv* gsv, AccessObject* node, EvalContext* ctx);

inline bool NamesDescriptor(const char* name) {
  return name != nullptr && (name[0] == '$' || name[0] == '#');
}
int EvalRelational(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx);
int EvalCombiner(Gsv* gsv, intptr_t parameter, AccessObject* node, EvalContext* ctx);

// ---------------------------------------------------------------------------
// The result cache.

int CachePair(const AccessObject* node);
TopicIndexCursor* CacheCursor(Gsv* gsv, PartReader* reader, int pair);
// The stamp stored beside a result; never 0, which marks an empty row.
uint32_t CacheStamp(const AccessObject* node);
int CacheLoad(Gsv* gsv, AccessObject* node, EvalContext* ctx, TopicIndexCursor* c);
int PartEvaluate(Gsv* gsv, PartReader* reader, AccessObject* object, int kind, uint8_t* target,
                 const uint8_t* candidates);

}  // namespace ftq_eval

#endif  // FULLTEXT_QUERY_EVAL_INTERNAL_H_
