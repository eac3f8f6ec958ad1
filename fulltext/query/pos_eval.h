// Position evaluation: the matches of a proximity node's item table (see
// fulltext/collection/access_classes.h) inside one document, from the
// positions of its leaves.
//
// Positions are running word numbers (flat) or paragraph << 16 | sentence
// << 8 | word. A match is a span of positions: a leaf's span is its word;
// Phrase joins children that follow each other word by word; Paragraph,
// Sentence and Near with a distance of 1 to 5 take the children that lie in
// one window around an occurrence of the first child (100, 15 or the
// distance words either side with flat positions; the same paragraph, the
// same sentence, or the distance within a sentence otherwise); Near with
// another distance takes the smallest spans that hold every child and are no
// wider than the distance (any width for 0); Any (and Or) takes the matches
// of each child; All takes one span when every child matches; In takes the
// matches of its children that lie inside one instance of its zone.
#ifndef FULLTEXT_QUERY_POS_EVAL_H_
#define FULLTEXT_QUERY_POS_EVAL_H_

#include <cstdint>
#include <deque>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/runtime/gsv.h"

// Flags.
inline constexpr int kPosFirst = 1;  // stop at the first match
inline constexpr int kPosCount = 2;  // count every match
inline constexpr int kPosOrder = 4;  // children in their order
inline constexpr int kPosFlat = 8;   // running word numbers
inline constexpr int kPosPhrase = 0x10;

struct PosSpan {
  uint32_t start;
  uint32_t end;
};

// Buffers an evaluation reuses; a caller evaluating many documents keeps
// one in its state so that no document allocates.
struct PosBuffers {
  std::vector<uint32_t> positions;
  std::deque<std::vector<std::vector<PosSpan>>> levels;  // the children's spans, by depth
  std::vector<PosSpan> spans;
  std::vector<uint8_t> sorted;   // which children's spans run in order of start
  std::vector<size_t> at;        // Phrase: where each child's last search ended
  std::vector<uint32_t> wanted;  // and the start it looked for
  // Near: every child's spans in order of start, with the child of each.
  std::vector<PosSpan> near_spans;
  std::vector<uint32_t> near_children;
  std::vector<size_t> near_at;
  std::vector<int> near_have;
  std::vector<uint32_t> near_positions;  // two word leaves' positions merged
  // An item whose children are all leaves: their positions, and the copies
  // made of them when the state has no view.
  std::vector<const uint32_t*> leaf_at;
  std::vector<size_t> leaf_count;
  std::vector<std::vector<uint32_t>> leaf_copies;
  // Two leaves: the second's positions as bits, all zero between uses.
  std::vector<uint64_t> pair_bits;
};

struct PosState;
// The positions of a leaf's text (its index in the item table's texts)
// within [low, high], ascending. 0, or negative when it cannot be read.
using PosLeafFn = int (*)(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                          std::vector<uint32_t>* out);

// The instances of a zone leaf (their first and last positions) that reach
// into [low, high], ascending. 0, or negative when it cannot be read.
using PosZoneFn = int (*)(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                          std::vector<PosSpan>* out);

// The same positions as PosLeafFn gives, left where the caller holds them:
// `*positions` stays valid until the next call for another document. 0, or
// negative when they cannot be read.
using PosLeafViewFn = int (*)(Gsv* gsv, PosState* state, int text, uint32_t low, uint32_t high,
                              const uint32_t** positions, size_t* count);

struct PosState {
  const ProxTable* table;
  PosLeafFn leaf;
  PosZoneFn zone;  // null: zones match nothing
  void* user;
  int options;  // 0: All is a window over the whole range
  // The first match of the last evaluation.
  uint32_t start;
  uint32_t end;
  uint32_t third;
  int failed;               // a leaf could not be read
  PosBuffers* buffers;      // null: each evaluation allocates its own
  PosLeafViewFn leaf_view;  // null: leaves are read through `leaf`
};

// The matches of `item` within [low, high]: their number, or with neither
// kPosCount nor kPosFirst the Near score of the best span for a Near item.
// The first match's span is left in the state.
int PosEval(Gsv* gsv, PosState* state, int item, int flags, uint32_t low, uint32_t high);
// The spans of `item` (used by PosEval and by callers that need them).
int PosSpans(Gsv* gsv, PosState* state, int item, int flags, uint32_t low, uint32_t high,
             std::vector<PosSpan>* out);

#endif  // FULLTEXT_QUERY_POS_EVAL_H_
