// The ordinal table: the numbers by which the platform's callers name the
// core's calls, mapped to the named functions of libkcairn.so.
//
// Callers that keep ordinals (the forwarding libraries, code written against
// the numbers) look a call up here; everyone else calls the functions by name.
// Ordinals 5001 and above are calls of this core that have no number of the
// platform's own.
#ifndef PLATFORM_CAIRN_CAIRN_ORDINALS_H_
#define PLATFORM_CAIRN_CAIRN_ORDINALS_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CairnOrdinal {
  uint16_t ordinal;
  const char* name;  // the exported name of the function
  void* function;
} CairnOrdinal;

// The table, sorted by ordinal; *count gets its length. Static, never null.
CAIRN_API const CairnOrdinal* CairnOrdinalTable(uint32_t* count);
// The function of an ordinal, or null when the core has none.
CAIRN_API void* CairnOrdinalLookup(uint16_t ordinal);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_ORDINALS_H_
