// Topic nodes and links: access through each knowledge base's operations,
// the reference texts of messages, and the editing of nodes and links.
#ifndef FULLTEXT_QUERY_TOPIC_NODES_H_
#define FULLTEXT_QUERY_TOPIC_NODES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgTpcNotWritable = -30705;
inline constexpr int kMsgTpcTextArgParent = -30706;
inline constexpr int kMsgTpcCannotHold = -30702;
inline constexpr int kMsgTpcCycle = -30701;
inline constexpr int kMsgTpcBaseRow = -30718;
inline constexpr int kMsgTpcOpMisfit = -30700;     // (node, operator)
inline constexpr int kMsgTpcManyParents = -30707;  // (node)
inline constexpr int kMsgTpcNameUsed = -30708;     // (name)
inline constexpr int kMsgTpcWord = -30711;         // (word, operator)
inline constexpr int kMsgTpcNoName = -30679;

// A link's weight as callers pass it.
struct TpcLinkWeightRecord {
  uint8_t not_flag;
  uint8_t weight;  // 0..100, 127 none
  uint8_t second;
};

// A numeric attribute; 0 when the knowledge base is missing or the read fails.
int32_t TpcNodeGet(Gsv* gsv, uint32_t handle, int attribute);
// A text attribute, kept in the knowledge base's ring of four: valid until
// four more texts have been fetched from the same knowledge base. Never freed
// by the caller; null when there is none.
const char* TpcNodeGetText(Gsv* gsv, uint32_t handle, int attribute);
int TpcNodeGetRaw(Gsv* gsv, uint32_t handle, int attribute, char** text, int32_t* length);
int TpcNodeFreeText(Gsv* gsv, uint32_t handle, int attribute, char* text);
// Writes after the writable check, without bookkeeping. 0 or negative.
int TpcNodeSet(Gsv* gsv, uint32_t handle, int attribute, int32_t value);
int TpcNodeSetText(Gsv* gsv, uint32_t handle, int attribute, const char* text, int32_t length);

// The node's name (use_name), else "[Topic: 0x%lX]" or "[Link:  0x%lX]".
const char* TpcRefText(Gsv* gsv, uint32_t handle, int use_name);
// Posts number (level 2) with the reference text and argument; number.
int TpcError(Gsv* gsv, uint32_t handle, int number, int use_name, const char* argument);
int TpcReadOnlyError(Gsv* gsv, uint32_t handle);
// 0 when kb may be written, else -30705 naming `handle` (row 0 when 0).
int TpcWritableCheck(Gsv* gsv, Kb* kb, uint32_t handle);

int TpcParentCount(Gsv* gsv, TpcNodeId node);
// The n-th child link (0 based), the last with n < 0; 0 when there are fewer.
TpcLinkId TpcNthChildLink(Gsv* gsv, TpcNodeId node, int n);
// 0 when a is b or below b through child links, else -2.
int TpcIsBelow(Gsv* gsv, TpcNodeId a, TpcNodeId b);
int TpcNodeIsEmptyCombiner(Gsv* gsv, TpcNodeId node);
int TpcNodeFreeIfUnused(Gsv* gsv, TpcNodeId node);
int TpcNodeFree(Gsv* gsv, TpcNodeId node, int depth);

int TpcRelNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                  const char* value);
int TpcListNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, OpCode op, const char* const* values,
                   int count);
// Splits "(a, b, c)" or "a" into values pointing into one copy; freed with
// TpcListFree. 0 or -2.
int TpcListSplit(Gsv* gsv, const char* text, char*** values, int* count);
int TpcNodeGetList(Gsv* gsv, TpcNodeId node, char*** values, int* count);
void TpcListFree(Gsv* gsv, char** values, int count);

int TpcLinkNew(Gsv* gsv, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position,
               const TpcLinkWeightRecord* weight, int check);
int TpcLinkAdd(Gsv* gsv, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position,
               const TpcLinkWeightRecord* weight);
int TpcLinkRemove(Gsv* gsv, TpcLinkId link);
int TpcLinkWeight(Gsv* gsv, TpcLinkId link, TpcLinkWeightRecord* out);

// Finding nodes. kb null is KbDefault. Kinds: -2 the bare row of value; -1
// the node of row value (0 for row 0 or a deleted node); 0 the name-index
// position of the name value (0 found, 1 not); 1 the position of node value
// (1 when absent); 2 the node named value; 3 the node at position value.
// Kinds 0 and 2 without a name post -30679.
int TpcNodeResolve(Gsv* gsv, Kb* kb, int kind, intptr_t value, intptr_t* out);
// The text-index position of a text (binary search).
int TpcNodeFindText(Gsv* gsv, Kb* kb, const char* text, int32_t* position);
// Knowledge-base information items (see KbOps::InfoGet).
int KbInfoGet(Gsv* gsv, Kb* kb, int item, intptr_t* value);
int KbInfoSet(Gsv* gsv, Kb* kb, int item, intptr_t value);

// Creating and editing nodes; every one records the change through
// TpcNodeTouch and refuses a knowledge base that may not be written (-30705).
// A new node of kb named `name` (empty: none). For a word-expansion operator
// the name is the node's word (attribute 11) and the node stays unnamed. A
// name already used is refused with -30708.
int TpcNodeNew(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, OpCode op);
// The field (cut to size - 1) and the value (a task heap text the caller
// frees with HEAP_free) of a relational node. 0 or -2.
int TpcRelNodeGet(Gsv* gsv, TpcNodeId node, char* field, size_t size, OpCode* op, char** value);
// Sets the value list of an In node.
int TpcListNodeSet(Gsv* gsv, TpcNodeId node, const char* const* values, int count);
// Renames (empty: unnames) a node: -30707 unnaming a node with several
// parents, -30708 for a name another node has.
int TpcNodeRename(Gsv* gsv, TpcNodeId node, const char* name);
// what bit 0 sets the operator, bit 1 the argument. With check, an operator
// that no longer fits the node's links is refused with -30700.
int TpcNodeSetOp(Gsv* gsv, TpcNodeId node, int what, OpCode op, int32_t argument, int check);
// The word of a word-expansion node (-30711 for another operator or a bad
// word); an unchanged word writes nothing.
int TpcNodeSetWord(Gsv* gsv, TpcNodeId node, const char* word);
// A node of kb with this text (byte for byte), operator and argument, and
// the same name (both none, or equal without regard to case): 0 with the
// node, or -2.
int TpcNodeFindEqual(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* text, OpCode op,
                     int32_t argument);
// With reuse an equal node (result 1); else a new one (0). -30708 when the
// name is taken; a half-made node is deleted again.
int TpcNodeFindOrMake(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* text, OpCode op,
                      int32_t argument, int reuse);
// The same for relational nodes, whose text is "field value".
int TpcRelFindEqual(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                    const char* value);
int TpcRelFindOrMake(Gsv* gsv, Kb* kb, TpcNodeId* node, const char* name, const char* field, OpCode op,
                     const char* value, int reuse);

#endif  // FULLTEXT_QUERY_TOPIC_NODES_H_
