// The text frame's attribute slots and how the engine reads them.
#ifndef WORDPROC_TEXT_FRAME_SLOTS_H_
#define WORDPROC_TEXT_FRAME_SLOTS_H_

#include <cstdint>
#include <cstring>

#include "core/objects.h"

inline constexpr uint32_t kTextFrameId = KROFourCC("QMTF");
inline constexpr uint32_t kTextAttributeId = KROFourCC("QMTX");

// Slots of a text frame (0-8 are the core's position, repel and border slots).
inline constexpr int32_t kSlotFill = 9;
inline constexpr int32_t kSlotTopMargin = 10;
inline constexpr int32_t kSlotBottomMargin = 11;
inline constexpr int32_t kSlotLeftMargin = 12;
inline constexpr int32_t kSlotRightMargin = 13;
inline constexpr int32_t kSlotColumns = 14;
inline constexpr int32_t kSlotGap = 15;
inline constexpr int32_t kSlotHeaderFooter = 16;
inline constexpr int32_t kSlotStory = 17;
inline constexpr int32_t kTextFrameSlots = 18;

// The attribute in a slot, or null.
inline Attribute* FrameSlotAttribute(const Object* frame, int32_t slot) {
  return slot >= 0 && slot < frame->def->attribcount ? KROAttrFromValue(frame->slots[slot]) : nullptr;
}

// A slot's value as a number (one byte unsigned, two and four bytes signed);
// 0 for an empty slot.
inline int32_t FrameSlot(const Object* frame, int32_t slot) {
  Attribute* a = FrameSlotAttribute(frame, slot);
  if (!a) return 0;
  if (a->def->datasize >= 4) {
    int32_t v;
    std::memcpy(&v, a->value, 4);
    return v;
  }
  if (a->def->datasize == 2) {
    int16_t v;
    std::memcpy(&v, a->value, 2);
    return v;
  }
  return a->def->datasize == 1 ? a->value[0] : 0;
}

// Writes a slot's value directly (no change protocol): for a frame being made.
inline void FrameSlotSet(Object* frame, int32_t slot, int32_t value) {
  Attribute* a = FrameSlotAttribute(frame, slot);
  if (!a) return;
  if (a->def->datasize >= 4) {
    std::memcpy(a->value, &value, 4);
  } else if (a->def->datasize == 2) {
    const auto v = static_cast<int16_t>(value);
    std::memcpy(a->value, &v, 2);
  } else if (a->def->datasize == 1) {
    a->value[0] = static_cast<uint8_t>(value);
  }
}

#endif  // WORDPROC_TEXT_FRAME_SLOTS_H_
