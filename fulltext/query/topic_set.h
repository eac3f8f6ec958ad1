// Topic sets: the stored kind of knowledge base, kept in a record table of
// the descriptor "std" (system set) or "utd" (user set). There is a field per
// attribute (named by the message texts 2048 + attribute), a row per node or
// link, and the single-value fields "TOPSTAMP_MAJ", "TOPSTAMP_MIN", "TOPTYPE"
// and "MAXIID" in their first row.
//
// Node row 0 and link row 0 head the free chains (attribute 8 of node row 0,
// attribute 15 of link row 0). The name index (attribute 10) and the text
// index (attribute 12) are columns of node rows: entry i holds the i-th node
// row in the order of attribute 9 (or 11); the first -1 ends the index.
//
// A set without a database is empty: it reads as empty and refuses every
// write with -30680.
#ifndef FULLTEXT_QUERY_TOPIC_SET_H_
#define FULLTEXT_QUERY_TOPIC_SET_H_

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

struct SdbTable;

inline constexpr int kMsgTopsetNoDatabase = -30680;  // (reference text)
inline constexpr int kMsgTopsetWrite = -30681;       // (reference text, attribute name)
inline constexpr int kMsgTopsetRead = -30682;        // (reference text, attribute name)
inline constexpr int kMsgTopsetClose = -30683;
inline constexpr int kMsgTopsetOpen = -30684;       // (path)
inline constexpr int kMsgTopsetNotUser = -30712;    // "TOPTYPE" is not 32
inline constexpr int kMsgTopsetNotSystem = -30713;  // "TOPTYPE" is not 16
inline constexpr int kMsgTopsetNoName = -30679;     // a name lookup without a name

inline constexpr int kTopAttrNameBase = 2048;
inline constexpr int kTopAttrCount = 22;

// The name of attribute row 1..21 (any other row gives row 0's), the message
// text 2048 + row, "???" when the text is missing.
const char* TopAttrName(Gsv* gsv, int row);
// Frees the registry's attribute-name table.
struct KbRegistry;
void TopAttrNamesFree(Gsv* gsv, KbRegistry* registry);

// Opens or creates a topic set (flags as the registry gives them; one of the
// class bits 0x10, 0x20 is required, else an internal error). Without a path,
// an empty set. With 0x02 the database is created from "std" or "utd"; else
// it is opened read-write with 0x01, read-only without. With 0x01 the set is
// tidied: every unnamed node without parents goes with its unnamed children.
// With report, a failure posts -30684 with the path. 0 or -2.
int TpcSetNew(Gsv* gsv, Kb** out, const char* path, uint32_t flags, int report);
// Clears the registry's entry for it, closes the database (-30683 when that
// fails), frees the slot and the record.
void TpcSetClose(Gsv* gsv, Kb* kb);
// Copies the system set's database to `user_path` and opens the copy as a
// user set (flags 0x91, "TOPTYPE" 32, "MAXIID" 0). On failure the copy is
// removed. 0 or -2.
int TpcSetMakeUser(Gsv* gsv, Kb** out, Kb* system, const char* user_path);
// The record table of a set, null for a null kb or an empty set.
SdbTable* TpcSetTable(Gsv* gsv, Kb* kb);

#endif  // FULLTEXT_QUERY_TOPIC_SET_H_
