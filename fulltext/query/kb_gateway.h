// Which gateway serves a knowledge-base path, and the phrase-list reader that
// turns a text of comma-separated phrases into a list of heap texts.
#ifndef FULLTEXT_QUERY_KB_GATEWAY_H_
#define FULLTEXT_QUERY_KB_GATEWAY_H_

#include "fulltext/query/phrase_parser.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/gateway.h"  // the knowledge-base gateway names

inline constexpr int kMsgKbPathMissing = -26621;  // level 2: path
inline constexpr int kMsgKbUnknownKind = -26557;  // level 2: path

inline constexpr const char* kKbDescriptionExt = "qgw";

inline constexpr int kPqListGrowth = 16;    // entries added to a phrase list at a time
inline constexpr int kPqListItemMax = 255;  // characters of a phrase

// Whether a directory holds a topic set. The collection layer installs it at
// start-up; without it no directory holds one.
using KbTopsetProbe = bool (*)(Gsv* gsv, const char* directory);
void KbSetTopsetProbe(KbTopsetProbe probe);

// 0 with exactly one of *gateway (a gateway name) and *description (a ".qgw"
// file of the directory, the last in name order) set to a new task heap
// text; -2 with both null after -26621 (nothing there) or -26557 (no known
// kind).
int KbGatewayFind(Gsv* gsv, const char* path, char** gateway, char** description);

// The phrases of `text`: runs of words (joined by one blank) between any
// other tokens. *items is a task heap array of task heap texts (null for an
// empty text) and *count their number. 0, or -2 with null and 0.
int PqListRead(Gsv* gsv, const PqOptions* options, const char* text, char*** items, int* count);
// Frees the texts, last to first, then the array; 0.
int StrListFree(Gsv* gsv, char** items, int count);

#endif  // FULLTEXT_QUERY_KB_GATEWAY_H_
