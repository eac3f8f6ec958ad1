// Byte order: big-endian file words to machine order and back, and byte swaps.
#ifndef CORE_BYTE_ORDER_H_
#define CORE_BYTE_ORDER_H_

#include <cstdint>

#include "platform/export.h"

// The value with its two bytes exchanged.
KRO_EXPORT uint16_t Short(uint16_t value);
// The value with its four bytes reversed.
KRO_EXPORT uint32_t Long(uint32_t value);
// Swaps count bytes between a and b; returns how many positions held different
// bytes. A count of 0 or less swaps nothing and returns 0.
KRO_EXPORT int32_t MemSwap(void* a, void* b, int32_t count);

#endif  // CORE_BYTE_ORDER_H_
