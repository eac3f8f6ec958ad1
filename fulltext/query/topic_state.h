// Change bookkeeping of topic nodes and the operator checks along a topic's
// links.
//
// A node's state lives in its attributes: 3 the serial number, 4 the state
// counter and 5 the second counter (both 16 bits, signed), 6 the flag word.
// How a change is recorded depends on the kind of the knowledge base (its
// class and writable bits, kKbKindBits):
//  - 0x50, 0x60: only a deletion marks the node changed;
//  - 0x90: the state counter counts changes upwards from 1;
//  - 0xA0: the state counter counts changes downwards from -1, the second
//    counter keeps the revision the node had before its first change.
// A counter raised or lowered passes "changed below" to every node above.
#ifndef FULLTEXT_QUERY_TOPIC_STATE_H_
#define FULLTEXT_QUERY_TOPIC_STATE_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

// Change kinds of TpcNodeTouch.
inline constexpr int kTpcCreated = 1;
inline constexpr int kTpcChanged = 2;
inline constexpr int kTpcChangedBelow = 3;
inline constexpr int kTpcRenamed = 4;
inline constexpr int kTpcDeleted = 5;
inline constexpr int kTpcMarked = 6;

inline constexpr int kMsgTpcReadOnly = -30705;         // (node)
inline constexpr int kMsgTpcNegativeCounter = -30689;  // (node)

// Counters wrap before they reach the ends of 16 bits.
inline constexpr int kTpcCounterHigh = 0x7FEF;  // raised past it, a counter goes on from 100
inline constexpr int kTpcCounterLow = -0x7FF0;  // lowered past it, from -100

// The text argument of TpcNodeTouch that stands for the node's own name.
inline const char* TpcOwnName() { return reinterpret_cast<const char*>(static_cast<intptr_t>(-1)); }

// Records a change of `kind` (kTpcCreated..kTpcMarked) on `node` of `kb`
// (null: the node's own knowledge base). `text` is the old name of a renamed
// or deleted node, TpcOwnName() for the node's name, or null. 0, or -2 after
// posting -30705 (not writable) or -30689 (a negative counter where counting
// goes upwards); a failed attribute access gives -2.
int TpcNodeTouch(Gsv* gsv, Kb* kb, TpcNodeId node, int kind, const char* text);
// Gives a node of a topic set its serial number when it has none and the
// lexer's test passes (the set's counter plus one, stored back as the
// counter); in other knowledge bases clears it. 0 or -2.
int TpcNodeNumber(Gsv* gsv, Kb* kb, TpcNodeId node);
// 0 when `child_op` (unless a combiner) may contain every node below `node`
// and every node above `node` may contain `parent_op` (unless a combiner),
// looking through nodes of the Any operator; -2 otherwise.
int TpcOpCheck(Gsv* gsv, TpcNodeId node, OpCode parent_op, OpCode child_op, Kb* kb);

#endif  // FULLTEXT_QUERY_TOPIC_STATE_H_
