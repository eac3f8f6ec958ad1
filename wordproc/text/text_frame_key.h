// Keys sent to the frame being edited (object message 2).
#ifndef WORDPROC_TEXT_TEXT_FRAME_KEY_H_
#define WORDPROC_TEXT_TEXT_FRAME_KEY_H_

#include <cstdint>

struct Object;
struct TextStory;

// The record of object message 2.
struct TextKeyRecord {
  const char* text;  // the characters the key produced, or null
  int32_t count;
  uint16_t modifiers;  // 1 Shift, 2 Alt, 4 Ctrl
};
inline constexpr uint16_t kKeyShift = 1;
inline constexpr uint16_t kKeyAlt = 2;
inline constexpr uint16_t kKeyCtrl = 4;

// Key codes: Windows virtual keys (8 Backspace, 9 Tab, 27 Esc, 33-40 the
// page, Home, End and arrow keys, 46 Delete, 121 F10), 67 or 68 Enter, 0 a
// key that only produced characters.
//
// A key of the frame being edited: caret moves (Shift extends the selection
// from its anchor), deletions, justification and typing-size changes (Ctrl
// characters) and typed characters, which run the program command "Typing".
// inner is 0; the function calls itself with 1 for the move of a Shift key.
void TextFrameKey(Object* frame, TextStory* story, const TextKeyRecord* key, int32_t code, int32_t inner);
// Types one character through the "Typing" command, then reports the change
// without closing the typing step.
void TextTypeKey(TextStory* story, Object* frame, uint8_t character);

#endif  // WORDPROC_TEXT_TEXT_FRAME_KEY_H_
