// Palette calculation: a colour palette of a fixed number of entries from the
// objects shown on a range of pages, for display on a palette device.
//
// Colours are 0x00BBGGRR. The colour array is one size-prefixed block
// (_MemAlloc) that the caller owns and frees with _MemFree.
#ifndef CORE_PALETTE_H_
#define CORE_PALETTE_H_

#include <cstdint>

#include "core/grect.h"
#include "platform/export.h"

// Shares count entries out among the pages first..last of the target (the
// first and last rectangle limit the first and last page, null for the whole
// page) and lets every object there contribute its colours (object message
// 30). *out receives the array; entries nobody filled are 0. 0, or 2 when
// memory runs out (*out untouched).
KRO_EXPORT int32_t PaletteCalculate(void* target, int32_t first_page, int32_t last_page,
                                    const GRect* first_rect, const GRect* last_rect, int32_t count,
                                    uint32_t** out);
// 1 when one of the first count entries equals colour, else 0.
KRO_EXPORT int32_t PaletteIsEntry(const uint32_t* colours, uint32_t colour, int32_t count);

#endif  // CORE_PALETTE_H_
