// The core's own attribute types, registered at start-up: 'BRDR' "Border" (a
// border style), 'STRG' "Text string", 'LINK' "File link" and 'PRVW'
// "Preview".
//
// Values (Attribute.value):
//  - 'BRDR': a BorderDef pointer, or null for no border; a new value is the
//    style 'LINB' (null when that style is not registered). File form: the
//    style's code as 4 big-endian bytes, 0 for none.
//  - 'STRG': a pointer to a size-prefixed block (_MemAlloc) holding a
//    NUL-terminated text, or null. File form: a 16-bit big-endian length and
//    that many bytes, no NUL; length 0 for no text.
//  - 'LINK': KROFileLink. The path has the file form of 'STRG'.
//  - 'PRVW': one byte, the preview mode; 2 for a new value.
// The attribute owns its text, path and picture and frees them on message 4.
#ifndef CORE_BUILTIN_TYPES_H_
#define CORE_BUILTIN_TYPES_H_

#include <cstdint>

#include "core/definitions.h"
#include "platform/export.h"

struct GPicture;

inline constexpr uint32_t kAttrBorder = KROFourCC("BRDR");
inline constexpr uint32_t kAttrString = KROFourCC("STRG");
inline constexpr uint32_t kAttrLink = KROFourCC("LINK");
inline constexpr uint32_t kAttrPreview = KROFourCC("PRVW");

// The six border styles a 'BRDR' value is set to by index.
inline constexpr uint32_t kBorderStyles[6] = {KROFourCC("LINB"), KROFourCC("LIDB"), KROFourCC("LDAB"),
                                              KROFourCC("LLDB"), KROFourCC("LDDB"), KROFourCC("SHDW")};

// A preview value made new.
inline constexpr uint8_t kPreviewNew = 2;

typedef struct KROFileLink {
  char* path;  // size-prefixed text, or null
  int32_t kind;
  GPicture* picture;  // the linked picture (a bitmap), or null
} KROFileLink;

// The message function of 'BRDR' (self = the attribute). Message 10 with
// value 0 sets the style of the index the pointer holds (0-5) through
// AttributeChange; with value 3 writes the index of the current style (0 when
// none or another). Other messages as AttributeMsgFunc, with the file form
// above.
KRO_EXPORT int32_t BorderMsgFuncBuiltin(void* self, int32_t message, void* pointer, intptr_t value);
// The message function of 'STRG'. Message 53 copies the text into the
// pointer's buffer (at most value - 1 characters and a NUL when value is
// positive); 54 replaces the text with a copy of the pointer's text (0 or 2).
KRO_EXPORT int32_t StringMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

namespace kro {

// Registration and unregistration of the built-in types: 'BRDR' first, then
// the other three; unregistration in the reverse order. 0 or the failure.
int32_t RegisterBorderType();
int32_t RegisterBuiltinTypes();
void UnregisterBuiltinTypes();
void UnregisterBorderType();

}  // namespace kro

#endif  // CORE_BUILTIN_TYPES_H_
