// The six border styles of bordered objects (slot 6 names the style, slot 7
// holds its colour and slot 8 its width; width 0 draws nothing and 1 is a
// hairline). A border is centred on the position's outline: message 14 grows
// a rectangle by what the border adds round the position, message 36
// answers that it reaches outside the position, message 0 draws it.
#include <algorithm>

#include "core/geometry.h"
#include "core/registry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::SlotValue;

namespace {

// The numbers matter: the dashed styles 2 to 4 are turned into StrokePath's last argument by
// subtracting 1, while the other styles pass 0.
constexpr int32_t kSingle = 0, kDouble = 1, kShortDash = 2, kLongDash = 3, kDashDot = 4, kShadow = 5;

// An empty slot or a negative number gives 0, which means no border.
int32_t Width(Object* o) { return std::clamp(SlotValue(o, kSlotBorderWidth), 0, kMaxThickness); }
// Drawing and bounds both use this, so they agree on the shadow's reach. A width of 1000 gives the
// minimum of 4000, and 2000 gives 6000.
int32_t ShadowOffset(int32_t width) { return std::max(width * 3, 4000); }

std::vector<GPoint> Box(const GRect& r) {
  return {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
}

// Handles the messages for all six styles; the style is the only thing that differs between their
// entry points.
int32_t BorderMessage(int32_t style, void* self, int32_t message, void* pointer, intptr_t) {
  auto* o = static_cast<Object*>(self);
  if (!o || !o->def) return 0;
  const int32_t width = Width(o);
  switch (message) {
    case KROMsgDraw: {
      auto* record = static_cast<KRODrawRecord*>(pointer);
      if (!record || !record->g || width == 0) return 0;
      const int32_t colour = SlotValue(o, kSlotBorderColour);
      if (colour == kGColourNone) return 0;
      GInfo* g = record->g;
      GRect position;
      ObjectGetPosition(o, &position);
      position = {Clip(position.left), Clip(position.top), Clip(position.right), Clip(position.bottom)};
      switch (style) {
        case kDouble: {
          // Two lines of a third of the width each, a third apart.
          const int32_t third = std::max(width / 3, 1);
          // For a width of 3000 each line is 1000 wide and its path lies 1000 outside or inside
          // the position. The strokes then cover 500 to 1500 on either side, with a gap of 1000
          // between them.
          GRect outer = position, inner = position;
          GRectGrow(&outer, third, third);
          GRectGrow(&inner, -third, -third);
          StrokePath(g, Box(outer), true, width <= 1 ? 1 : third, colour, 0);
          // In a small object the inner rectangle can turn inside out: 1500 across with a third of
          // 1000 leaves -500. Then only the outer line is drawn.
          if (inner.right > inner.left && inner.bottom > inner.top)
            StrokePath(g, Box(inner), true, width <= 1 ? 1 : third, colour, 0);
          return 0;
        }
        case kShortDash:
        case kLongDash:
        case kDashDot:
          StrokePath(g, Box(position), true, width, colour, style - 1);
          return 0;
        case kShadow: {
          const int32_t d = ShadowOffset(width);
          const int32_t half = width / 2;
          // The shadow is two strips starting at the border's outer edge. With a width of 2000,
          // half is 1000 and d is 6000, so this one runs from right + 1000 to right + 7000 and
          // starts 6000 below the top. Sums are made in 64 bits before Clip so they cannot
          // overflow.
          const GRect right{Clip(int64_t(position.right) + half), Clip(int64_t(position.top) + d),
                            Clip(int64_t(position.right) + half + d),
                            Clip(int64_t(position.bottom) + half + d)};
          // Starts d in from the left and shares the bottom right corner with the other strip.
          const GRect below{Clip(int64_t(position.left) + d), Clip(int64_t(position.bottom) + half),
                            Clip(int64_t(position.right) + half + d),
                            Clip(int64_t(position.bottom) + half + d)};
          GFillRect(g, &right, colour);
          GFillRect(g, &below, colour);
          StrokePath(g, Box(position), true, width, colour, 0);
          return 0;
        }
        default:
          StrokePath(g, Box(position), true, width, colour, 0);
          return 0;
      }
    }
    case KROMsgBounds: {
      auto* r = static_cast<GRect*>(pointer);
      if (!r || width == 0) return 0;
      // Covers the part of the border outside the position plus a margin of 1500. A single line of
      // 2000 grows each side by 1000 + 1500 = 2500, and a double one of 3000 by 1000 + 500 + 1500
      // = 3000. Colour is not looked at, so a border without colour still counts here.
      const int32_t grow = (style == kDouble ? width / 3 + std::max(width / 6, 1) : width / 2) + 1500;
      GRectGrow(r, grow, grow);
      // The shadow falls to the right and below, so only those two edges move further.
      if (style == kShadow) {
        r->right = Clip(int64_t(r->right) + ShadowOffset(width));
        r->bottom = Clip(int64_t(r->bottom) + ShadowOffset(width));
      }
      return 0;
    }
    case KROMsgBorderMoves:
      return width ? 1 : 0;
    default:
      return 0;
  }
}

// A message function has no parameter for the style, so each style gets its own instance with the
// number built in.
template <int32_t kStyle>
int32_t StyleMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return BorderMessage(kStyle, self, message, pointer, value);
}

constexpr char kDescription[] = "Border styles of the drawing tools";

// Each KRORegBorder tag opens a new style, and the tags after it belong to that style. Description
// and version are given only with the first.
TagItem kBorderRegistration[] = {
    {KRORegBorder, static_cast<TagData>(KROFourCC("LINB"))},
    {KRORegName, reinterpret_cast<TagData>("Single Line")},
    {KRORegDescription, reinterpret_cast<TagData>(kDescription)},
    {KRORegVersion, 100},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kSingle>)},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LIDB"))},
    {KRORegName, reinterpret_cast<TagData>("Double Line")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kDouble>)},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LDAB"))},
    {KRORegName, reinterpret_cast<TagData>("Short Dash")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kShortDash>)},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LLDB"))},
    {KRORegName, reinterpret_cast<TagData>("Long Dash")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kLongDash>)},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LDDB"))},
    {KRORegName, reinterpret_cast<TagData>("Dash Dot")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kDashDot>)},
    {KRORegBorder, static_cast<TagData>(KROFourCC("SHDW"))},
    {KRORegName, reinterpret_cast<TagData>("Shadow")},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&StyleMsgFunc<kShadow>)},
    {TagEnd, 0},
};

// Must name the same codes as the list above; a style left out here would stay registered after
// BordersUnregister.
TagItem kBorderUnregistration[] = {
    {KRORegBorder, static_cast<TagData>(KROFourCC("LINB"))},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LIDB"))},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LDAB"))},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LLDB"))},
    {KRORegBorder, static_cast<TagData>(KROFourCC("LDDB"))},
    {KRORegBorder, static_cast<TagData>(KROFourCC("SHDW"))},
    {TagEnd, 0},
};

}  // namespace

int32_t BordersRegister() { return plugins::RegisterList(kBorderRegistration); }
void BordersUnregister() { plugins::UnregisterList(kBorderUnregistration); }

}  // namespace drawing_tools
