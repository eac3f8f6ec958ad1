// Rectangles and points of the core, in internal units (1/72000 inch).
#ifndef CORE_GRECT_H_
#define CORE_GRECT_H_

#include <cstdint>

// Right and bottom are exclusive; empty when left >= right or top >= bottom.
typedef struct GRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} GRect;

typedef struct GPoint {
  int32_t x;
  int32_t y;
} GPoint;

#endif  // CORE_GRECT_H_
