// Value arrays: one number per topic node of a task.
//
// A `SparseArray` is a three-level array (blocks of pages of entries) whose
// blocks and pages are made, zeroed, on first write, so that an array over
// every node number costs only what is written. An `EvalArray` is a sparse
// array over node numbers (the low 16 bits of a `TpcNodeId`, below 20000)
// with entries of 1, 2 or 4 bytes; the session keeps one of 2 bytes.
#ifndef FULLTEXT_QUERY_VALUE_ARRAYS_H_
#define FULLTEXT_QUERY_VALUE_ARRAYS_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int32_t kEvalArrayCapacity = 20000;
inline constexpr int kMsgEvalArrayRange = -30697;   // node number beyond the array
inline constexpr int kMsgEvalArrayMemory = -30720;  // the array cannot be had
inline constexpr int kMsgSparseMemory = -31869;

struct SparseArray;
struct EvalArray;

// capacity 0 (or above 0xFFFFFF) means 0xFFFFFF; width 1, 2 or 4. 0 or -2.
int SparseArrayNew(Gsv* gsv, SparseArray** out, int32_t capacity, int width);
void SparseArrayFree(Gsv* gsv, SparseArray* array);
// -2 when the index lies on a page never written (the value is then 0).
int SparseArrayGet(Gsv* gsv, const SparseArray* array, int32_t index, int32_t* out);
// Makes the block and page as needed; -2 (after -31869) without memory, -2
// for an index outside the capacity.
int SparseArrayPut(Gsv* gsv, SparseArray* array, int32_t index, int32_t value);
// The highest index written + 1.
int32_t SparseArrayCount(const SparseArray* array);

// `topset` names the topic set in the failure message (may be null).
int EvalArrayNew(Gsv* gsv, EvalArray** out, Kb* topset, int width);
int EvalArrayClear(Gsv* gsv, EvalArray** array);
void EvalArrayFree(Gsv* gsv, EvalArray* array);
int EvalArraySet(Gsv* gsv, EvalArray* array, TpcNodeId node, int32_t value);
int32_t EvalArrayGet(Gsv* gsv, EvalArray* array, TpcNodeId node);
// Sets the node and the nodes below it through its child links. Mode 0 goes
// down through combiners, 1 through every operator, 2 through combiners,
// All and Any; a node that takes a text argument ends the walk. 0 or -2.
int EvalArraySetTree(Gsv* gsv, EvalArray* array, TpcNodeId node, int32_t value, int mode);

// The session's own 2-byte array.
int SessionArrayCreate(Gsv* gsv);
int32_t SessionArrayGet(Gsv* gsv, TpcNodeId node);
int SessionArraySet(Gsv* gsv, TpcNodeId node, int32_t value);
int SessionArraySetTree(Gsv* gsv, TpcNodeId node, int32_t value, int mode);
void SessionArrayFree(Gsv* gsv);

#endif  // FULLTEXT_QUERY_VALUE_ARRAYS_H_
