// Keys sent to the frame being edited (object message 2).
#ifndef WORDPROC_TEXT_TEXT_FRAME_KEY_H_
#define WORDPROC_TEXT_TEXT_FRAME_KEY_H_

#include <cstdint>

struct Object;
struct TextStory;

// The record of object message 2.
struct TextKeyRecord {
  const char* text;    // the characters the key produced, or null
  int32_t count;
  uint16_t modifiers;  // 1 Shift, 2 Alt, 4 Ctrl
};
inline constexpr uint16_t kKeyShift = 1;
inline constexpr uint16_t kKeyAlt = 2;
inline constexpr uint16_t kKeyCtrl = 4;

// Moves the caret for the arrow, Home, End and page keys (with Alt or Ctrl
// by word, frame and story); a selection collapses first.
void TextFrameKey(Object* frame, TextStory* story, const TextKeyRecord* key, int32_t code, int32_t inner);

#endif  // WORDPROC_TEXT_TEXT_FRAME_KEY_H_
