// Descriptor fields: a field name beginning with "$" or "#" names a named
// descriptor whose per-document values live in its keyed set (1-bit
// membership, 8-bit scores, or wider numbers); the generic table driver sends
// every access of such a field here.
#ifndef FULLTEXT_COLLECTION_FIELD_ACCESS_H_
#define FULLTEXT_COLLECTION_FIELD_ACCESS_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Dlfd;
struct DlstIo;

inline constexpr uint8_t kTypeDescriptor = 34;  // type code of a descriptor field

// Access modes of the access record.
enum FieldAccessMode : int {
  kAccessType = 0,
  kAccessSize = 1,
  kAccessGetLong = 2,
  kAccessPutLong = 3,
  kAccessGetText = 4,
  kAccessPutText = 5,
  kAccessGetRaw = 6,
  kAccessPutRaw = 7,
  kAccessStream = 8,
  kAccessLocation = 9,
  kAccessTypedGet = 10,
};

// 0, or -2 (the caller's buffers unchanged).
int DescriptorFieldAccess(Gsv* gsv, Dlfd* descriptor, int32_t document, int mode, DlstIo* io);

#endif  // FULLTEXT_COLLECTION_FIELD_ACCESS_H_
