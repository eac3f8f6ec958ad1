// The text-effect type 'PTXT': a piece of display text set along a line, a
// circle, an arc or a spiral, character by character in the document's fonts,
// with shadows behind it and twelve presets that set its other attributes
// when slot 27 changes.
//
// Slots (values as their attribute types hold them):
//   0-3 position, 4 text repel, 5 stand off, as every type;
//   6 rotation of the whole effect (16.16 degrees, counter-clockwise);
//   7 effect type (one byte, 0 line, 1 circle, 2 arc, 3 spiral in, 4 spiral out);
//   8 character spacing (16.16 percent of each character's advance, 100 normal);
//   9 contents (text);
//   10, 11 first and last character colour;
//   12 last shadow colour, 13 first shadow colour;
//   14 number of shadows (used within 0-99);
//   15, 16 shadow step across and down (lengths);
//   17 size of the last shadow (16.16 percent of the text's);
//   18 rotation of the last shadow (16.16 degrees);
//   19 typeface (text, at most 31 characters used);
//   20 size of the first character (a length);
//   21 size of the last character (16.16 percent of the first's);
//   22 bold (one byte); 23 style (bit 0 italic, bit 1 small capitals);
//   24 sweep of an arc (16.16 degrees);
//   25 sweep of a spiral (16.16 degrees);
//   26 rotation of every character (16.16 degrees);
//   27 preset (0-11, 0 "None").
// The saved form of the private data is empty: everything is in the slots.
#ifndef PLATFORM_PLUGINS_DRAWING_TOOLS_TEXT_EFFECT_H_
#define PLATFORM_PLUGINS_DRAWING_TOOLS_TEXT_EFFECT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/definitions.h"
#include "core/gdraw.h"
#include "core/objects.h"

namespace drawing_tools {

inline constexpr uint32_t kTextEffect = KROFourCC("PTXT");

inline constexpr int32_t kEffectRotationSlot = 6;
inline constexpr int32_t kEffectTypeSlot = 7;
inline constexpr int32_t kEffectSpacingSlot = 8;
inline constexpr int32_t kEffectContentsSlot = 9;
inline constexpr int32_t kEffectFirstColourSlot = 10;
inline constexpr int32_t kEffectLastColourSlot = 11;
inline constexpr int32_t kEffectLastShadowColourSlot = 12;
inline constexpr int32_t kEffectFirstShadowColourSlot = 13;
inline constexpr int32_t kEffectShadowsSlot = 14;
inline constexpr int32_t kEffectShadowAcrossSlot = 15;
inline constexpr int32_t kEffectShadowDownSlot = 16;
inline constexpr int32_t kEffectShadowSizeSlot = 17;
inline constexpr int32_t kEffectShadowRotationSlot = 18;
inline constexpr int32_t kEffectTypefaceSlot = 19;
inline constexpr int32_t kEffectSizeSlot = 20;
inline constexpr int32_t kEffectLastSizeSlot = 21;
inline constexpr int32_t kEffectBoldSlot = 22;
inline constexpr int32_t kEffectStyleSlot = 23;
inline constexpr int32_t kEffectArcSweepSlot = 24;
inline constexpr int32_t kEffectSpiralSweepSlot = 25;
inline constexpr int32_t kEffectCharRotationSlot = 26;
inline constexpr int32_t kEffectPresetSlot = 27;
inline constexpr int32_t kEffectSlots = 28;

enum EffectType : int32_t {
  kEffectLine = 0,
  kEffectCircle = 1,
  kEffectArc = 2,
  kEffectSpiralIn = 3,
  kEffectSpiralOut = 4,
};
inline constexpr int32_t kEffectTypes = 5;
inline constexpr int32_t kEffectPresets = 12;
inline constexpr int32_t kMaxShadows = 99;
inline constexpr int32_t kStyleItalic = 1;
inline constexpr int32_t kStyleSmallCaps = 2;
// The percentages a size or the spacing is drawn with (16.16): 1 % to
// 1000 %; characters are drawn at most ten inches tall.
inline constexpr int32_t kMinPercent = 1 << 16;
inline constexpr int32_t kMaxPercent = 1000 << 16;
// The radius a spiral winds to (or from), percent of the outer one.
inline constexpr int32_t kSpiralInnerPercent = 20;
// The baseline lies this fraction of a character's size beyond the path, so
// that characters sit across it.
inline constexpr double kBaselineDrop = 0.35;

// The attribute values a preset sets (16.16 fields as the slots hold them).
struct TextEffectPreset {
  const char* name;
  int32_t type;
  int32_t rotation;       // slot 6
  int32_t char_rotation;  // slot 26
  uint32_t first_colour, last_colour;
  int32_t shadows;
  int32_t across, down;  // lengths
  int32_t shadow_size;   // 16.16 percent
  int32_t shadow_rotation;
  uint32_t first_shadow_colour, last_shadow_colour;
  int32_t last_size;  // 16.16 percent
  int32_t bold;
  int32_t style;
  int32_t arc_sweep, spiral_sweep;  // 16.16 degrees
};
// Entry 0 ("None") sets nothing.
const TextEffectPreset& TextEffectPresetAt(int32_t index);

// One character as it is drawn: its origin on the baseline (page units), its
// centre, its font angle in whole degrees (0-359), size, colour and advance.
struct EffectGlyph {
  char ch;
  GPoint origin;
  double centre_x, centre_y;
  int32_t angle;
  int32_t size;
  uint32_t colour;
  int32_t advance;
};

// The characters of the text (layer 0) or of shadow k (1 to the number of
// shadows), placed by the geometry, with advances measured in the fonts of
// `world` (the document). Nothing without fonts.
std::vector<EffectGlyph> TextEffectLayout(Object* o, void* world, int32_t layer);
// The number of shadows drawn, the effect type and preset as used.
int32_t TextEffectShadows(const Object* o);
int32_t TextEffectType(const Object* o);
int32_t TextEffectPresetOf(const Object* o);
// The contents and the typeface as drawn (the typeface cut to 31 characters).
std::string TextEffectContents(const Object* o);
std::string TextEffectTypeface(const Object* o);

int32_t TextEffectMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace drawing_tools

#endif  // PLATFORM_PLUGINS_DRAWING_TOOLS_TEXT_EFFECT_H_
