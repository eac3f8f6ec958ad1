// Topic sets: the stored kind of knowledge base. A set without a database is
// empty: it reads as empty and refuses every write with -30680.
#ifndef FULLTEXT_QUERY_TOPIC_SET_H_
#define FULLTEXT_QUERY_TOPIC_SET_H_

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgTopsetNoDatabase = -30680;
inline constexpr int kMsgTopsetOpen = -30684;  // (path)

// Opens or creates a topic set (flags as the registry gives them; one of the
// class bits 0x10, 0x20 is required). Without a path, an empty set. With
// report, a failure posts -30684 with the path. 0 or -2.
int TpcSetNew(Gsv* gsv, Kb** out, const char* path, uint32_t flags, int report);
// Clears the registry's entry for it, frees the slot and the record.
void TpcSetClose(Gsv* gsv, Kb* kb);

#endif  // FULLTEXT_QUERY_TOPIC_SET_H_
