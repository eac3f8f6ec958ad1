/*
 * Exchanges bytes within 16-bit and 32-bit words and between two buffers; the word swaps are
 * unconditional, so applying one twice restores the value.
 */
#include "core/byte_order.h"

uint16_t Short(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

uint32_t Long(uint32_t value) { return __builtin_bswap32(value); }

int32_t MemSwap(void* a, void* b, int32_t count) {
  auto* pa = static_cast<unsigned char*>(a);
  auto* pb = static_cast<unsigned char*>(b);
  int32_t differing = 0;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char t = pa[i];
    if (t != pb[i]) {
      ++differing;
      pa[i] = pb[i];
      pb[i] = t;
    }
  }
  return differing;
}
