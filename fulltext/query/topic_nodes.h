// Topic nodes and links: access through each knowledge base's operations,
// the reference texts of messages, and the editing of nodes and links.
#ifndef FULLTEXT_QUERY_TOPIC_NODES_H_
#define FULLTEXT_QUERY_TOPIC_NODES_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgTpcNotWritable = -30705;
inline constexpr int kMsgTpcTextArgParent = -30706;
inline constexpr int kMsgTpcCannotHold = -30702;
inline constexpr int kMsgTpcCycle = -30701;
inline constexpr int kMsgTpcBaseRow = -30718;
inline constexpr int kOpRowIn = 43;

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

#endif  // FULLTEXT_QUERY_TOPIC_NODES_H_
