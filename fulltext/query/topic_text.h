// Query text of topic nodes: a tree of topic nodes written back in the
// engine's query language, as knowledge-base gateways return expansions and
// the query side shows or re-parses them.
#ifndef FULLTEXT_QUERY_TOPIC_TEXT_H_
#define FULLTEXT_QUERY_TOPIC_TEXT_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

// Room a text needs beyond its length in an allocated result.
inline constexpr int32_t kObjTextSlack = 256;
// Block allocated when no buffer and no length are given.
inline constexpr int32_t kObjTextDefault = 8192;

// The query text of `node`. With a buffer the text is written into its
// `length` bytes, always terminated (a text that does not fit stops short),
// and the buffer is returned. Without one a task heap block of `length`
// bytes (kObjTextDefault when length < 1) is rendered into: null when the
// text plus kObjTextSlack does not fit, else the text in a block the caller
// frees with HEAP_free_huge. full = 1 renders a named node by its definition,
// full = 0 as "{name}" (less a "kb_name:" prefix). Named nodes below the
// top are always written by name.
char* ObjAttrText(Gsv* gsv, TpcNodeId node, char* buffer, int32_t length, const char* kb_name, int full);

#endif  // FULLTEXT_QUERY_TOPIC_TEXT_H_
