// Topic score programs: a compiled topic tree as 16-bit words for a stack
// machine, run over a range of documents into score bytes, and partition
// pruning by the columns the partition directory keeps per partition.
//
// A program is one block; every offset in it counts from its start. It opens
// with nine 32-bit header words (kProg...) and holds, in this order, the
// bit-leaf table (32-bit offsets of per-document bit arrays), the byte-leaf
// table (32-bit offsets of per-document score byte arrays), the variables
// (16-bit values) and the code (16-bit words ended by opcode 0). Leaf arrays
// may lie anywhere in the block. Values are 16-bit fixed point, 0x8000 = 1.0.
#ifndef FULLTEXT_COLLECTION_TOPIC_PROGRAM_H_
#define FULLTEXT_COLLECTION_TOPIC_PROGRAM_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct SdbTable;

// Header words.
inline constexpr int kProgBitLeaves = 0;  // offset of the bit-leaf table
inline constexpr int kProgBitLeafCount = 1;
inline constexpr int kProgByteLeaves = 2;     // offset of the byte-leaf table
inline constexpr int kProgByteLeafCount = 3;  // not read by the interpreter
inline constexpr int kProgCombiners = 4;      // not read by the interpreter
inline constexpr int kProgCodeLength = 5;     // not read by the interpreter
inline constexpr int kProgVariables = 6;      // offset of the variables
inline constexpr int kProgVariableCount = 7;  // not read by the interpreter
inline constexpr int kProgCode = 8;           // offset of the code
inline constexpr int kProgHeaderWords = 9;
inline constexpr size_t kProgHeaderBytes = kProgHeaderWords * 4;

inline constexpr uint16_t kFixedOne = 0x8000;
inline constexpr int kProgStackMax = 1024;

// Opcodes.
// Opcodes; the second of each pair ignores its weight word.
enum ProgOp : uint16_t {
  kProgEnd = 0,
  kProgNot = 1,  // w: R = w when R is 0, else 0
  kProgNop = 2,
  kProgMinW = 3,
  kProgMin = 4,
  kProgMaxW = 5,
  kProgMax = 6,
  kProgAvgW = 7,
  kProgAvg = 8,
  kProgAccrueW = 9,
  kProgAccrue = 10,
  kProgWeight = 11,  // R = R * w
  kProgSkip = 12,
  kProgBitLeaf = 13,   // i, w
  kProgByteLeaf = 14,  // i, w
  kProgStore = 15,     // i, w: variable i = R
  kProgLoad = 16,      // i, w: push R, R = variable i * w
  kProgOutput = 17,    // n: writes R and n - 1 popped values
  kProgSumW = 18,
  kProgSum = 19,
  kProgProductW = 20,
  kProgProduct = 21,
  kProgComplementW = 22,
  kProgComplement = 23,
  kProgYesNoW = 24,
  kProgYesNo = 25,
};
inline constexpr uint16_t kProgLastOp = kProgYesNo;

// The value of a score byte 0..100: s * 32768 / 100, rounded down.
uint16_t ScoreToValue(uint8_t score);
// The score byte 0..100 of a value: (value * 200 + 0x8000) >> 16.
uint8_t ValueToScore(uint16_t value);

// Runs the program for `count` documents from document `first` (first +
// count at most 65536). With a mask only documents whose bit is set run (bit
// 0 of the mask's first byte is document `first`); the others advance the
// output by the stride (1 when it is 0). With stride 0 each run document
// writes one byte at opcode 0; with a stride the program writes its bytes
// with opcode 17 and the output advances by what that writes. The bit-leaf
// table is advanced in place by one byte for every 8 documents, so that a
// later call continues where this one ended.
//
// The program is checked before any document runs: header offsets in order
// and within `size`, every opcode known, every leaf and variable index in its
// table, the stack within 1024 values and never popped past what it holds,
// the code ended by opcode 0 inside the block, the leaf arrays and the output
// large enough for the documents. Anything else is refused with -2 and
// nothing is written. 0 when the documents ran.
int TopicProgramRun(uint8_t* program, size_t size, uint8_t* output, size_t output_size, const uint8_t* mask,
                    uint32_t first, uint32_t count, uint32_t stride);

// The program as a match set: for every pattern of zero and nonzero leaves
// (bit i of a pattern is bit leaf i, bit leaf count + j is byte leaf j),
// whether a run with stride 0 writes a nonzero byte for a document whose
// leaves follow the pattern. A bit leaf's value is its weight; a nonzero
// byte leaf j scores `low[j]`..100 (`low` names every byte leaf). 0 when the
// ranges decide every pattern: `table` (`table_size` bytes, at least one
// per pattern) receives 1 or 0 per pattern. 1 when some pattern's answer
// rests on the scores themselves, when the program keeps variables or
// writes with opcode 17, or when the patterns do not fit `table_size`; -2
// for a program that TopicProgramRun refuses. Nothing is written but
// `table`.
int TopicProgramMatches(const uint8_t* program, size_t size, const uint8_t* low, uint8_t* table,
                        size_t table_size);

// What TopicResultsStore moves from a program's output into node values.
struct TopicResults {
  void* values;           // value array over the topic's nodes
  const uint8_t* output;  // start of the current document's output
  size_t output_size;     // bytes readable from `output`
  int32_t topic_stride;
  int32_t second_stride;
  const uint32_t* bit_nodes;  // k nodes set from bit 0 of their output byte
  int32_t bit_count;
  const uint32_t* score_nodes;  // nodes set from their score byte
  int32_t score_count;
  const uint8_t* program;  // its variables answer derived nodes
  size_t program_size;
  uint32_t root;  // the tree walked for derived nodes
};
inline constexpr int32_t kDerivedMark = 0x6000;  // a node value naming a variable
inline constexpr int32_t kDerivedIndex = 0x1FFF;

// Stores the outputs as node values (100 or 0 for bit nodes, the byte for
// score nodes), then walks the tree from the root (each node once) and gives
// every node whose value has both bits 0x2000 and 0x4000 the score of the
// program variable named by the value's low 13 bits, min(100, variable /
// 327). 0, or -2 when a value cannot be set or an output or variable lies
// outside its block.
int TopicResultsStore(Gsv* gsv, const TopicResults* results);

// The directory table and the row of a partition, as the query session
// knows them: 0 with both, or non-zero when it cannot tell.
using PartDirectorySource = int (*)(Gsv* gsv, const char* partition, SdbTable** table, int32_t* row);
void PartFieldSetSource(PartDirectorySource source);

inline constexpr const char* kPartNameField = "_PARTNAME";

// Decides "field op value" for a whole partition: 0 with *result non-zero
// when the partition can hold matching documents and 0 when it cannot; 1
// when the directory cannot tell (search the partition); -2 on failure.
// "_PARTNAME" compares the partition name and reads nothing.
int PartFieldResolve(Gsv* gsv, const char* partition, const char* field, int op, const char* value,
                     int* result);
// The same over a given directory table and row.
int PartFieldResolveIn(Gsv* gsv, SdbTable* table, int32_t row, const char* partition, const char* field,
                       int op, const char* value, int* result);

#endif  // FULLTEXT_COLLECTION_TOPIC_PROGRAM_H_
