// The text-effect type: slot defaults and limits, the presets, the layout of
// the characters along the effect's path and their drawing through the
// document's fonts.
#include "platform/plugins/drawing_tools/text_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/gattr.h"
#include "core/geometry.h"
#include "core/gfont.h"
#include "core/gtext.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"

namespace drawing_tools {

using plugins::SlotAttribute;
using plugins::SlotValue;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles are held in 16.16 fixed point: 45 degrees is 45 * 65536 = 2949120.
constexpr int32_t kDegree = 1 << 16;
// Percentages use the same fixed point, so full size is 100 * kPercent = 6553600, not 65536.
constexpr int32_t kPercent = 1 << 16;
// Page units to a point; with 72 points to the inch, an inch is 72000 units.
constexpr int32_t kPoint = 1000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr int32_t kDefaultSize = 24 * kPoint;
constexpr int32_t kMaxSize = 720 * kPoint;  // ten inches
constexpr int32_t kMaxStep = 144000;        // two inches between shadows
constexpr char kDefaultContents[] = "Text Effect";
constexpr char kDefaultTypeface[] = "Arial";
constexpr int kFaceChars = 31;
// Segments the curved paths are measured with.
constexpr int kPathSteps = 720;
// Upright and turned fonts a drawing keeps made at one time.
constexpr size_t kFontsKept = 32;
// Enough for one size at every whole degree, since angle 0 counts as upright and leaves 359 turned
// angles.
constexpr size_t kTurnedFontsKept = 360;
// Character sizes are drawn in steps of half a point at least, and in no
// more than this many steps from the first to the last.
constexpr int32_t kSizeStep = 500;
constexpr int32_t kSizeSteps = 64;

// Colours are 0x00BBGGRR.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// The presets. Entry 0 sets nothing; the others set every field.
constexpr TextEffectPreset kPresets[kEffectPresets] = {
    {"None", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Vesk's Fan", kEffectArc, 0, 0, Rgb(0, 0, 128), Rgb(255, 0, 0), 0, 0, 0, 100 * kPercent, 0, kGrey,
     kSilver, 100 * kPercent, 1, 0, 120 * kDegree, 720 * kDegree},
    {"Broll Wheel", kEffectCircle, 0, 0, Rgb(0, 0, 0), Rgb(0, 0, 255), 2, 1500, 1500, 100 * kPercent, 0,
     kGrey, kSilver, 100 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Pomrick Tube", kEffectLine, 0, 0, Rgb(255, 0, 0), Rgb(255, 0, 0), 12, 600, 600, 100 * kPercent, 0,
     Rgb(128, 0, 0), Rgb(255, 192, 192), 100 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Larrow Cross", kEffectLine, 45 * kDegree, 0, Rgb(0, 128, 0), Rgb(0, 0, 128), 3, 2000, 2000,
     100 * kPercent, 0, kGrey, kSilver, 100 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Oska's Image", kEffectLine, 0, 0, Rgb(0, 0, 0), Rgb(0, 0, 0), 1, 0, 20000, 100 * kPercent,
     180 * kDegree, kSilver, kSilver, 100 * kPercent, 0, kStyleItalic, 180 * kDegree, 720 * kDegree},
    {"Rilo Spiral", kEffectSpiralIn, 0, 0, Rgb(0, 0, 255), Rgb(0, 128, 0), 0, 0, 0, 100 * kPercent, 0, kGrey,
     kSilver, 40 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Brannock", kEffectCircle, 0, 0, Rgb(128, 0, 128), Rgb(255, 0, 255), 4, 1000, 1000, 100 * kPercent, 0,
     Rgb(64, 64, 64), kSilver, 100 * kPercent, 1, kStyleSmallCaps, 180 * kDegree, 720 * kDegree},
    {"Vertical Side Banner", kEffectLine, 90 * kDegree, 0, Rgb(0, 0, 128), Rgb(0, 0, 128), 1, 2000, 2000,
     100 * kPercent, 0, kGrey, kGrey, 100 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Diagonal Banner", kEffectLine, 30 * kDegree, 0, Rgb(128, 0, 0), Rgb(255, 128, 0), 0, 0, 0,
     100 * kPercent, 0, kGrey, kSilver, 150 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Simple Banner", kEffectLine, 0, 0, Rgb(0, 0, 0), Rgb(0, 0, 0), 1, 2000, 2000, 100 * kPercent, 0, kGrey,
     kGrey, 100 * kPercent, 1, 0, 180 * kDegree, 720 * kDegree},
    {"Arc Banner", kEffectArc, 0, 0, Rgb(0, 0, 128), Rgb(0, 128, 128), 1, 1500, 1500, 100 * kPercent, 0,
     kSilver, kSilver, 100 * kPercent, 1, 0, 90 * kDegree, 720 * kDegree},
};

// The private data: set while the type itself changes its slots.
struct TextEffectData {
  // Nonzero while ApplyPreset changes the slots. The changed message that arrives meanwhile must
  // not apply the preset a second time.
  int32_t syncing;
  int32_t spare;
};
TextEffectData* EffectData(const Object* o) { return static_cast<TextEffectData*>(o->data); }

// Returns the string the slot points at, or null when the slot is missing or does not hold a
// pointer. The slot still owns the string, so callers copy it and must not free it.
const char* SlotText(const Object* o, int32_t slot) {
  Attribute* a = SlotAttribute(o, slot);
  if (!a || a->def->datasize != sizeof(char*)) return nullptr;
  char* text = nullptr;
  std::memcpy(&text, a->value, sizeof text);
  return text;
}

// Limits a percentage where it is read as well, because a slot's value may have been stored
// without passing through the changing message.
int32_t Percent(const Object* o, int32_t slot) {
  return std::clamp(SlotValue(o, slot), kMinPercent, kMaxPercent);
}
double Degrees(int32_t value) { return value / 65536.0; }

// Changes (slot, value) pairs of four- and one-byte slots in one go.
int32_t ChangeSlots(Object* o, const std::vector<std::pair<int32_t, int32_t>>& changes) {
  struct Pair {
    Attribute* attribute;
    void* value;
  };
  std::vector<Pair> pairs;
  // Sized once before the loop: the pairs keep pointers into this vector, and growing it later
  // would move the values from under them.
  std::vector<int32_t> buffers(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    Attribute* a = SlotAttribute(o, changes[i].first);
    // Slots that are missing or of another size, such as the string slots, are left out and the
    // rest are still changed.
    if (!a || (a->def->datasize != 4 && a->def->datasize != 1)) continue;
    if (a->def->datasize == 1) {
      // The byte is copied to the start of its buffer, where a one-byte attribute reads it
      // whatever the byte order of the machine.
      const auto byte = static_cast<uint8_t>(changes[i].second);
      std::memcpy(&buffers[i], &byte, 1);
    } else {
      buffers[i] = changes[i].second;
    }
    pairs.push_back({a, &buffers[i]});
  }
  if (pairs.empty()) return 0;
  // The array has no count, so a null pair marks its end. AttributeChange gets -1 in place of a
  // first attribute, followed by the array.
  pairs.push_back({nullptr, nullptr});
  return AttributeChange(reinterpret_cast<void*>(intptr_t{-1}), pairs.data());
}

// Copies a preset's fields into the slots in one change. The contents, typeface, first size,
// spacing and the preset number itself are not in the list, so they stay as the user set them.
// Index 0 and anything out of range change nothing and count as success.
int32_t ApplyPreset(Object* o, int32_t index) {
  if (index <= 0 || index >= kEffectPresets) return 0;
  const TextEffectPreset& p = kPresets[index];
  TextEffectData* d = EffectData(o);
  // Must be set before the change and cleared after it, whether or not the change succeeded; left
  // at 1, it would make later preset choices do nothing.
  d->syncing = 1;
  const int32_t err =
      ChangeSlots(o, {
                         {kEffectTypeSlot, p.type},
                         {kEffectRotationSlot, p.rotation},
                         {kEffectCharRotationSlot, p.char_rotation},
                         {kEffectFirstColourSlot, static_cast<int32_t>(p.first_colour)},
                         {kEffectLastColourSlot, static_cast<int32_t>(p.last_colour)},
                         {kEffectShadowsSlot, p.shadows},
                         {kEffectShadowAcrossSlot, p.across},
                         {kEffectShadowDownSlot, p.down},
                         {kEffectShadowSizeSlot, p.shadow_size},
                         {kEffectShadowRotationSlot, p.shadow_rotation},
                         {kEffectFirstShadowColourSlot, static_cast<int32_t>(p.first_shadow_colour)},
                         {kEffectLastShadowColourSlot, static_cast<int32_t>(p.last_shadow_colour)},
                         {kEffectLastSizeSlot, p.last_size},
                         {kEffectBoldSlot, p.bold},
                         {kEffectStyleSlot, p.style},
                         {kEffectArcSweepSlot, p.arc_sweep},
                         {kEffectSpiralSweepSlot, p.spiral_sweep},
                     });
  d->syncing = 0;
  return err;
}

// Replaces the string a slot's value points at. On entry the value must hold null or a block from
// _MemAlloc, since whatever is there is freed. The old block goes before the new text is read, so
// the text must not lie inside it.
int32_t NewText(void* value, const char* text) {
  char* old = nullptr;
  std::memcpy(&old, value, sizeof old);
  if (old) {
    void* block = old;
    _MemFree(&block);
  }
  const size_t n = std::strlen(text);
  void* block = nullptr;
  if (int32_t err = _MemAlloc(&block, static_cast<uint32_t>(n + 1))) {
    // The old block is already freed, so the value must become null rather than keep pointing at
    // it.
    std::memset(value, 0, sizeof(char*));
    return err;
  }
  std::memcpy(block, text, n + 1);
  std::memcpy(value, &block, sizeof block);
  return 0;
}

// Writes the default of one slot into value, in the width its definition gives. A slot without an
// attribute counts as size 0, and put then writes nothing. Slots the type has no default for go to
// ObjectMsgFunc.
int32_t InitSlot(Object* o, void* value, intptr_t slot) {
  Attribute* a = SlotAttribute(o, static_cast<int32_t>(slot));
  const uint32_t size = a ? a->def->datasize : 0;
  auto put = [&](int32_t v) {
    if (size == 4) {
      std::memcpy(value, &v, 4);
    } else if (size == 1) {
      *static_cast<uint8_t*>(value) = static_cast<uint8_t>(v);
    }
    return 0;
  };
  switch (slot) {
    case kSlotWidth:
      // Four inches wide by two high, at 72000 units to the inch; the stand-off below is a quarter
      // of an inch.
      return put(288000);
    case kSlotHeight:
      return put(144000);
    case kSlotStandOff:
      return put(18000);
    case kEffectRotationSlot:
    case kEffectCharRotationSlot:
    case kEffectShadowRotationSlot:
    case kEffectTypeSlot:
    case kEffectShadowsSlot:
    case kEffectBoldSlot:
    case kEffectStyleSlot:
    case kEffectPresetSlot:
      return put(0);
    case kEffectSpacingSlot:
    case kEffectShadowSizeSlot:
    case kEffectLastSizeSlot:
      return put(100 * kPercent);
    case kEffectContentsSlot:
      // NewText stores a pointer, so it runs only when the slot is wide enough to hold one.
      return size == sizeof(char*) ? NewText(value, kDefaultContents) : 0;
    case kEffectTypefaceSlot:
      return size == sizeof(char*) ? NewText(value, kDefaultTypeface) : 0;
    case kEffectFirstColourSlot:
    case kEffectLastColourSlot:
      return put(static_cast<int32_t>(kBlack));
    case kEffectFirstShadowColourSlot:
      return put(static_cast<int32_t>(kGrey));
    case kEffectLastShadowColourSlot:
      return put(static_cast<int32_t>(kSilver));
    case kEffectShadowAcrossSlot:
    case kEffectShadowDownSlot:
      return put(2 * kPoint);
    case kEffectSizeSlot:
      return put(kDefaultSize);
    case kEffectArcSweepSlot:
      return put(180 * kDegree);
    case kEffectSpiralSweepSlot:
      return put(720 * kDegree);
    default:
      return ObjectMsgFunc(o, KROMsgInitSlot, value, slot);
  }
}

// Message 21 for a slot: the values the type keeps.
int32_t Changing(Object* o, void* value, intptr_t slot) {
  // Corrects a proposed value in place before it is stored. An out-of-range number is moved to the
  // nearest limit and not refused: 2000 points for the size becomes 720.
  Attribute* a = SlotAttribute(o, static_cast<int32_t>(slot));
  if (!a || !value) return ObjectMsgFunc(o, KROMsgChanging, value, slot);
  auto clamp = [&](int32_t low, int32_t high) {
    if (a->def->datasize == 4) {
      int32_t v;
      std::memcpy(&v, value, 4);
      v = std::clamp(v, low, high);
      std::memcpy(value, &v, 4);
    } else if (a->def->datasize == 1) {
      auto* b = static_cast<uint8_t*>(value);
      *b = static_cast<uint8_t>(std::clamp<int32_t>(*b, low, high));
    }
    return 0;
  };
  switch (slot) {
    case kEffectTypeSlot:
      return clamp(0, kEffectTypes - 1);
    case kEffectShadowsSlot:
      return clamp(0, kMaxShadows);
    case kEffectPresetSlot:
      return clamp(0, kEffectPresets - 1);
    case kEffectStyleSlot:
      return clamp(0, kStyleItalic | kStyleSmallCaps);
    case kEffectBoldSlot:
      return clamp(0, 1);
    case kEffectSizeSlot:
      return clamp(kGFontMinSize, kMaxSize);
    case kEffectShadowAcrossSlot:
    case kEffectShadowDownSlot:
      return clamp(-kMaxStep, kMaxStep);
    // Percentages and sweeps get no limit from this type here. Percent and the EffectPath
    // constructor limit them when they are read.
    default:
      return ObjectMsgFunc(o, KROMsgChanging, value, slot);
  }
}

// --- Geometry --------------------------------------------------------------------

struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
// Turns a page vector (y down) counter-clockwise as seen on the page.
Vec Turn(Vec v, double degrees) {
  // With y growing downwards the signs differ from the textbook rotation: {1, 0} turned by 90
  // becomes {0, -1}, which points up the page.
  const double r = degrees * kPi / 180, c = std::cos(r), s = std::sin(r);
  return {v.x * c + v.y * s, -v.x * s + v.y * c};
}

// The path of an effect: a point and its direction at a parameter 0-1, and
// the arc-length table that maps distances along it to parameters.
class EffectPath {
 public:
  // Angles on the path are in degrees and, as y grows downwards, run clockwise on the page: 0 is
  // right, 90 bottom, 180 left and 270 top. An arc is laid evenly about the top, so a sweep of 180
  // goes from 180 on the left over 270 to 360 on the right. Sweeps are limited to a full circle
  // for an arc and ten turns for a spiral.
  EffectPath(int32_t type, const GRect& box, double arc_sweep, double spiral_sweep)
      : type_(type),
        centre_{(double(box.left) + box.right) / 2, (double(box.top) + box.bottom) / 2},
        rx_((double(box.right) - box.left) / 2),
        ry_((double(box.bottom) - box.top) / 2) {
    switch (type) {
      case kEffectCircle:
        start_ = 90;  // from the bottom, clockwise: the text is centred on the top
        sweep_ = 360;
        break;
      case kEffectArc:
        sweep_ = std::clamp(arc_sweep, 1.0, 360.0);
        start_ = 270 - sweep_ / 2;
        break;
      case kEffectSpiralIn:
      case kEffectSpiralOut:
        sweep_ = std::clamp(spiral_sweep, 1.0, 3600.0);
        start_ = 180;
        break;
      default:
        break;
    }
    // A straight line needs a single segment. Curves are summed from 720 short chords, half a
    // degree each on a circle, so that characters can be spaced by distance even where an ellipse
    // or spiral covers ground unevenly.
    const int steps = type == kEffectLine ? 1 : kPathSteps;
    lengths_.resize(steps + 1);
    Vec last = Point(0);
    for (int i = 1; i <= steps; ++i) {
      const Vec p = Point(double(i) / steps);
      // Running sums, so the table never decreases; the binary search in At depends on that.
      lengths_[i] = lengths_[i - 1] + std::hypot(p.x - last.x, p.y - last.y);
      last = p;
    }
  }

  double length() const { return lengths_.back(); }
  bool centred() const { return type_ != kEffectSpiralIn && type_ != kEffectSpiralOut; }

  // The point at a distance along the path and the unit direction there;
  // beyond the ends the path goes on straight.
  void At(double s, Vec* point, Vec* direction) const {
    const double total = length();
    // A box without any extent has no path, so everything lands on its centre, facing right. This
    // also keeps a zero length away from the arithmetic below.
    if (total <= 0) {
      *point = centre_;
      *direction = {1, 0};
      return;
    }
    const double clamped = std::clamp(s, 0.0, total);
    const auto it = std::lower_bound(lengths_.begin(), lengths_.end(), clamped);
    // A distance of 0 finds entry 0, which has no segment before it; the lower limit of 1 moves it
    // to the first segment.
    const size_t i = std::clamp<size_t>(static_cast<size_t>(it - lengths_.begin()), 1, lengths_.size() - 1);
    const double a = lengths_[i - 1], b = lengths_[i];
    const double steps = double(lengths_.size() - 1);
    const double u = ((i - 1) + (b > a ? (clamped - a) / (b - a) : 0)) / steps;
    *direction = Direction(u);
    *point = Point(u) + *direction * (s - clamped);
  }

 private:
  // Radius as a share of the half box. Spirals go evenly between the full radius and the inner
  // percentage, and the two types are each other's reverse.
  double Radius(double u) const {
    if (type_ == kEffectSpiralIn) return 1 - (1 - kSpiralInnerPercent / 100.0) * u;
    if (type_ == kEffectSpiralOut) return kSpiralInnerPercent / 100.0 + (1 - kSpiralInnerPercent / 100.0) * u;
    return 1;
  }
  double Angle(double u) const { return (start_ + sweep_ * u) * kPi / 180; }
  Vec Point(double u) const {
    // Left to right at half the height of the box; the box height has no other effect on a line.
    if (type_ == kEffectLine) return {centre_.x - rx_ + 2 * rx_ * u, centre_.y};
    const double r = Radius(u), t = Angle(u);
    return {centre_.x + rx_ * r * std::cos(t), centre_.y + ry_ * r * std::sin(t)};
  }
  Vec Direction(double u) const {
    Vec d{1, 0};
    if (type_ != kEffectLine) {
      // The derivative of the point by the parameter.
      const double r = Radius(u), t = Angle(u), w = sweep_ * kPi / 180;
      // Rate of change of the radius, nonzero for the spirals only. It tilts the characters with
      // the inward or outward run and must match the slopes in Radius.
      double dr = 0;
      if (type_ == kEffectSpiralIn) dr = -(1 - kSpiralInnerPercent / 100.0);
      if (type_ == kEffectSpiralOut) dr = 1 - kSpiralInnerPercent / 100.0;
      d = {rx_ * (dr * std::cos(t) - r * w * std::sin(t)), ry_ * (dr * std::sin(t) + r * w * std::cos(t))};
    }
    const double n = std::hypot(d.x, d.y);
    // A vanishing derivative has no direction, so the path then counts as facing right instead of
    // dividing by zero.
    return n > 0 ? d * (1 / n) : Vec{1, 0};
  }

  int32_t type_;
  Vec centre_;
  double rx_, ry_;
  double start_ = 0, sweep_ = 0;
  // Begins with one zero entry, the distance at the start of the path, which the constructor's
  // resize keeps.
  std::vector<double> lengths_{0.0};
};

// Mixes two colours byte by byte, so the order of the channels does not matter. t must lie from 0
// to 1, or a channel could spill into its neighbour. Halfway from 0 to 255 is 127.5, which rounds
// to 128.
uint32_t Blend(uint32_t a, uint32_t b, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double x = double((a >> shift) & 0xFF), y = double((b >> shift) & 0xFF);
    out |= static_cast<uint32_t>(std::lround(x + (y - x) * t)) << shift;
  }
  return out;
}

int32_t StyleBits(const Object* o) {
  const int32_t style = SlotValue(o, kEffectStyleSlot);
  int32_t bits = SlotValue(o, kEffectBoldSlot) ? kGStyleBold : 0;
  if (style & kStyleItalic) bits |= kGStyleItalic;
  if (style & kStyleSmallCaps) bits |= kGStyleSmallCaps;
  return bits;
}

// Rounds to a whole degree from 0 to 359, as FontSet keys its fonts by whole angles. -30.4 becomes
// 330, and 359.7 rounds to 360 and so becomes 0.
int32_t WholeDegrees(double degrees) {
  const long r = std::lround(std::fmod(degrees, 360.0));
  return static_cast<int32_t>(((r % 360) + 360) % 360);
}

// The document's fonts of the typeface by size and angle, made as needed and
// let go at the end.
class FontSet {
 public:
  FontSet(void* world, std::string face) : world_(world), face_(std::move(face)) {}
  ~FontSet() {
    for (Entry& e : fonts_) GFontDelete(&e.font);
  }
  // The set deletes its fonts when it ends; a copy would delete the same ones again.
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // The font is valid until the next call.
  GFont* Get(int32_t size, int32_t angle) {
    // A null font is kept as an entry too, so a size and angle that failed is not tried again
    // until its kind is dropped.
    for (Entry& e : fonts_)
      if (e.size == size && e.angle == angle) return e.font;
    // The document numbers its upright fonts, and numbers run out: a few of
    // those are kept at a time. Turned fonts are kept one per degree, so
    // that every layer of a drawing uses the fonts the first one made.
    const bool upright = angle == 0;
    // Reaching the limit lets go of the whole kind and not just the oldest font, so a pointer from
    // an earlier call may be gone. Drawing more than 32 upright sizes in turn would make fonts
    // over and over, which the size steps in Measure help to hold down.
    if (Count(upright) >= (upright ? kFontsKept : kTurnedFontsKept)) Drop(upright);
    GFont* font = Make(size, angle);
    // A host that makes no more fonts may make this one once the others
    // are let go.
    if (!font && !fonts_.empty()) {
      Drop(true);
      Drop(false);
      font = Make(size, angle);
    }
    fonts_.push_back({size, angle, font});
    return font;
  }

 private:
  struct Entry {
    int32_t size, angle;
    GFont* font;
  };
  size_t Count(bool upright) const {
    return static_cast<size_t>(std::count_if(fonts_.begin(), fonts_.end(),
                                             [&](const Entry& e) { return (e.angle == 0) == upright; }));
  }
  void Drop(bool upright) {
    // Removes the fonts of one kind, upright or turned. The predicate runs once for each entry, so
    // deleting the font inside it frees that font once.
    std::erase_if(fonts_, [&](Entry& e) {
      if ((e.angle == 0) != upright) return false;
      GFontDelete(&e.font);
      return true;
    });
  }
  GFont* Make(int32_t size, int32_t angle) const {
    GFontSpec spec{};
    // The spec starts zeroed and one byte less than the field is copied, so a long name is cut and
    // still ends in a zero.
    std::strncpy(spec.face, face_.c_str(), sizeof spec.face - 1);
    spec.size = size;
    // The spec takes its angle in 16.16 degrees and its scale in 16.16 percent, so 100 << 16 is
    // normal width.
    spec.angle = angle << 16;
    spec.scale = 100 << 16;
    GFont* font = nullptr;
    if (!world_ || GFontNew(&font, &spec, world_) != 0) font = nullptr;
    return font;
  }
  void* world_;
  std::string face_;
  std::vector<Entry> fonts_;
};

// What every layer of an effect shares: the contents along the path, with
// the characters' sizes and advances at the text's own scale.
struct EffectText {
  // sizes and advances run parallel to the bytes of this string: entry i belongs to character i.
  std::string text;
  GRect box;
  EffectPath path;
  std::vector<int32_t> sizes;
  std::vector<double> advances;
  // Sum of the advances, with the spacing already in them. Layout centres the text on the path by
  // it.
  double total = 0;
  double spacing = 1;
  bool measured = false;  // false when a font could not be made
};

// Works out the sizes and widths once with upright fonts; the layers then scale these numbers
// instead of measuring again. If a font cannot be made it returns early with measured still false,
// and Layout then gives no characters.
EffectText Measure(Object* o, FontSet& fonts) {
  const GRect box = Position(o);
  EffectText m{TextEffectContents(o),
               box,
               EffectPath(TextEffectType(o), box, Degrees(SlotValue(o, kEffectArcSweepSlot)),
                          Degrees(SlotValue(o, kEffectSpiralSweepSlot))),
               {},
               {}};
  const size_t n = m.text.size();
  const int32_t style = StyleBits(o);
  const double first = std::clamp(SlotValue(o, kEffectSizeSlot), kGFontMinSize, kMaxSize);
  const double last = first * (Percent(o, kEffectLastSizeSlot) / 65536.0) / 100;
  m.spacing = Percent(o, kEffectSpacingSlot) / 65536.0 / 100;
  m.sizes.resize(n);
  m.advances.resize(n);
  // Limits how many different fonts a run of sizes needs. From 24000 to 9600 the difference over
  // 64 is 225, so the step stays 500. From 720000 to 288000 it is 6750, which becomes the step.
  const double quantum = std::max<double>(kSizeStep, std::abs(last - first) / kSizeSteps);
  for (size_t i = 0; i < n; ++i) {
    const double t = n > 1 ? double(i) / double(n - 1) : 0;
    // Steps are counted from the first size, so the first character has exactly that size and the
    // last lands on the nearest step. From 24000 to 9600, -28.8 steps round to -29, giving 9500. A
    // single character takes t = 0.
    const double size = first + std::round((last - first) * t / quantum) * quantum;
    m.sizes[i] = static_cast<int32_t>(std::clamp(std::lround(size), long{kGFontMinSize}, long{kMaxSize}));
    GFont* font = fonts.Get(m.sizes[i], 0);
    if (!font) return m;
    m.advances[i] = GFontTextLength(font, &m.text[i], 1, style) * m.spacing;
    m.total += m.advances[i];
  }
  m.measured = true;
  return m;
}

// Places the characters of one layer: 0 is the text itself, 1 and up are the shadows, with higher
// numbers farther from the text. Empty text, a failed measurement or a layer out of range gives an
// empty list.
std::vector<EffectGlyph> Layout(Object* o, const EffectText& m, int32_t layer) {
  std::vector<EffectGlyph> out;
  const std::string& text = m.text;
  const size_t n = text.size();
  const int32_t shadows = TextEffectShadows(o);
  if (n == 0 || !m.measured || layer < 0 || layer > shadows) return out;
  const GRect& box = m.box;
  const Vec centre{(double(box.left) + box.right) / 2, (double(box.top) + box.bottom) / 2};
  const EffectPath& path = m.path;
  const std::vector<int32_t>& sizes = m.sizes;
  const std::vector<double>& advances = m.advances;
  const double total = m.total, spacing = m.spacing;
  const double rotation = Degrees(SlotValue(o, kEffectRotationSlot));
  const double turn = Degrees(SlotValue(o, kEffectCharRotationSlot));
  // Shadow k of n: stepped k times, scaled and turned k/n of the way to the
  // last shadow's size and rotation.
  double scale = 1, shadow_turn = 0;
  Vec step{0, 0};
  uint32_t first_colour = static_cast<uint32_t>(SlotValue(o, kEffectFirstColourSlot));
  uint32_t last_colour = static_cast<uint32_t>(SlotValue(o, kEffectLastColourSlot));
  if (layer > 0) {
    // The layer is at most shadows and above 0 here, so the division is defined. With four shadows
    // and a last size of 50 percent, layer 2 has k = 0.5 and a scale of 0.75.
    const double k = double(layer) / shadows;
    scale = 1 + (Percent(o, kEffectShadowSizeSlot) / 65536.0 / 100 - 1) * k;
    shadow_turn = Degrees(SlotValue(o, kEffectShadowRotationSlot)) * k;
    step = Vec{double(SlotValue(o, kEffectShadowAcrossSlot)), double(SlotValue(o, kEffectShadowDownSlot))} *
           layer;
    // Colours are spread so that the first shadow has exactly the first colour and the last one
    // the last: three shadows take 0, 0.5 and 1. A lone shadow takes the first colour.
    const double c = shadows > 1 ? double(layer - 1) / (shadows - 1) : 0;
    const uint32_t colour = Blend(static_cast<uint32_t>(SlotValue(o, kEffectFirstShadowColourSlot)),
                                  static_cast<uint32_t>(SlotValue(o, kEffectLastShadowColourSlot)), c);
    // Both ends get the same colour, so the blend along the characters below leaves a shadow in
    // one colour.
    first_colour = last_colour = colour;
  }
  // Negative when the text is longer than its path: 120000 on a path of 100000 starts at -10000,
  // and At carries both ends on in a straight line. Spirals start at the beginning of the path
  // instead.
  double along = path.centred() ? (path.length() - total) / 2 : 0;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Vec p, d;
    // Each character is placed by the middle of its advance, so it sits evenly on a curve; along
    // then moves on by the whole advance.
    path.At(along + advances[i] / 2, &p, &d);
    along += advances[i];
    // The vertical part is negated because y grows downwards, which makes the angle
    // counter-clockwise like the ones in Turn.
    const double tangent = std::atan2(-d.y, d.x) * 180 / kPi;
    // The character's centre, turned with the whole effect, then as the shadow.
    Vec c = centre + Turn(p - centre, rotation);
    // The shadow is scaled and turned about the centre of the box first and moved last, so its
    // step keeps its length and direction whatever the shadow's size or rotation.
    c = centre + Turn((c - centre) * scale, shadow_turn) + step;
    const double angle = tangent + turn + rotation + shadow_turn;
    const int32_t whole = WholeDegrees(angle);
    // Rounded to half points so that scaled layers share fonts: 12300 at a scale of 0.75 is 9225,
    // which becomes 9000.
    const int32_t size = static_cast<int32_t>(std::clamp(
        std::lround(sizes[i] * scale / kSizeStep) * kSizeStep, long{kGFontMinSize}, long{kMaxSize}));
    // The spacing is taken out again, because the origin must lie half of the character's own
    // width back. Spacing moves characters apart but does not widen them.
    const double advance = advances[i] / spacing * scale;
    // The origin: half an advance back along the baseline, the baseline a
    // little below the centre, both at the angle the font is drawn with.
    const double r = whole * kPi / 180;
    // Built from the rounded angle, not the exact one, so the offset agrees with the font. At 0
    // degrees base is {1, 0} and up is {0, -1}, so subtracting up lowers the origin below the
    // centre.
    const Vec base{std::cos(r), -std::sin(r)}, up{-std::sin(r), -std::cos(r)};
    const Vec origin = c - base * (advance / 2) - up * (kBaselineDrop * size);
    const double t = n > 1 ? double(i) / double(n - 1) : 0;
    out.push_back({text[i],
                   {Clip(std::llround(origin.x)), Clip(std::llround(origin.y))},
                   c.x,
                   c.y,
                   whole,
                   size,
                   Blend(first_colour, last_colour, t),
                   static_cast<int32_t>(std::lround(advance))});
  }
  return out;
}

void* FontWorld(const Object*, const GInfo* g) { return g ? g->world : nullptr; }

void DrawEffect(Object* o, GInfo* g) {
  void* world = FontWorld(o, g);
  if (!world) return;
  FontSet fonts(world, TextEffectTypeface(o));
  // The handle's font, style and text colour are remembered here, because the drawing changes them
  // and the caller gets them back at the end.
  GFont* font = g->font;
  const int32_t style = g->text_style;
  const uint32_t colour = g->text_fg;
  GSetFont(g, nullptr);
  GSetTextStyle(g, StyleBits(o));
  // The area the handle draws into, in page units, for skipping characters
  // that lie wholly outside it.
  const double px = std::max(g->pixel_x, 1), py = std::max(g->pixel_y, 1);
  // Turns the clip limits from pixels back into page units. With a limit of 100, an offset of 20,
  // 120 units a pixel and an origin of 0, the left edge is 9600. The right and bottom get one
  // pixel more because the last pixel belongs to the area.
  const double area[4] = {(double(g->clip_left) - g->offset_x) * px - g->origin_x,
                          (double(g->clip_top) - g->offset_y) * py - g->origin_y,
                          (double(g->clip_right) + 1 - g->offset_x) * px - g->origin_x,
                          (double(g->clip_bottom) + 1 - g->offset_y) * py - g->origin_y};
  // An area that comes out inverted turns the test off, so characters are drawn and not skipped.
  const bool clip = !g->no_clip_test && area[0] <= area[2] && area[1] <= area[3];
  const EffectText measured = Measure(o, fonts);
  // From the farthest shadow down to layer 0, so that nearer layers cover farther ones and the
  // text lies on top.
  for (int32_t layer = TextEffectShadows(o); layer >= 0; --layer) {
    for (const EffectGlyph& glyph : Layout(o, measured, layer)) {
      // A generous distance round the character's centre that does not depend on its angle. Making
      // it smaller risks leaving out characters that reach into the area.
      const double reach = glyph.size * 1.5 + glyph.advance;
      if (clip && (glyph.centre_x + reach < area[0] || glyph.centre_x - reach > area[2] ||
                   glyph.centre_y + reach < area[1] || glyph.centre_y - reach > area[3]))
        continue;
      // The pointer is used before the next Get, which may let this font go.
      GFont* f = fonts.Get(glyph.size, glyph.angle);
      if (!f) continue;
      GSetFont(g, f);
      GSetTextFgColour(g, glyph.colour);
      GDrawTextAt(g, glyph.origin.x, glyph.origin.y, &glyph.ch, 1);
    }
  }
  // Takes the set's last font off the handle before FontSet deletes it at the end of the function.
  GSetFont(g, nullptr);
  GSetTextStyle(g, style);
  GSetFont(g, font);
  GSetTextFgColour(g, colour);
}

// How far the drawing may reach beyond the position: the characters' size
// round a box turned in any way, scaled and stepped by the shadows.
GRect DrawnExtent(const Object* o) {
  const GRect box = Position(o);
  const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
  const double first = std::clamp(SlotValue(o, kEffectSizeSlot), kGFontMinSize, kMaxSize);
  const double largest = first * std::max(1.0, Percent(o, kEffectLastSizeSlot) / 65536.0 / 100);
  // Half the diagonal holds the box at any rotation, and two character sizes are added round it.
  // The default box of 288000 by 144000 with 24-point text gives about 161000 + 48000 = 209000.
  const double radius =
      std::hypot(double(box.right) - box.left, double(box.bottom) - box.top) / 2 + 2 * largest;
  const int32_t shadows = TextEffectShadows(o);
  double reach = radius;
  if (shadows > 0) {
    // Shadows smaller than the text do not shrink the extent, as the text itself is still drawn at
    // full size.
    reach *= std::max(1.0, Percent(o, kEffectShadowSizeSlot) / 65536.0 / 100);
    // The last shadow lies this many steps away. Adding the across and down steps overstates a
    // diagonal distance, which errs on the large side.
    reach += shadows * (std::abs(double(SlotValue(o, kEffectShadowAcrossSlot))) +
                        std::abs(double(SlotValue(o, kEffectShadowDownSlot))));
  }
  // A text longer than its path runs on beyond it.
  const double text = double(TextEffectContents(o).size()) * largest * 1.5;
  if (TextEffectType(o) != kEffectCircle) reach += text;
  return {Clip(std::llround(cx - reach)), Clip(std::llround(cy - reach)), Clip(std::llround(cx + reach)),
          Clip(std::llround(cy + reach))};
}

int32_t Copy(Object* o, Object*) {
  // A new object must begin with the flag clear, or its first preset change would be passed over.
  EffectData(o)->syncing = 0;
  return 0;
}

}  // namespace

const TextEffectPreset& TextEffectPresetAt(int32_t index) {
  return kPresets[index >= 0 && index < kEffectPresets ? index : 0];
}

int32_t TextEffectShadows(const Object* o) {
  return std::clamp(SlotValue(o, kEffectShadowsSlot), 0, kMaxShadows);
}

int32_t TextEffectType(const Object* o) {
  const int32_t type = SlotValue(o, kEffectTypeSlot);
  // An unknown type becomes a line instead of the nearest known type.
  return type >= 0 && type < kEffectTypes ? type : kEffectLine;
}

int32_t TextEffectPresetOf(const Object* o) {
  const int32_t preset = SlotValue(o, kEffectPresetSlot);
  return preset >= 0 && preset < kEffectPresets ? preset : 0;
}

std::string TextEffectContents(const Object* o) {
  const char* text = SlotText(o, kEffectContentsSlot);
  return text ? std::string(text) : std::string();
}

std::string TextEffectTypeface(const Object* o) {
  const char* text = SlotText(o, kEffectTypefaceSlot);
  // At most 31 characters are read, so a longer name is cut. An empty or missing one falls back to
  // the default typeface.
  std::string face = text ? std::string(text, ::strnlen(text, kFaceChars)) : std::string();
  return face.empty() ? std::string(kDefaultTypeface) : face;
}

std::vector<EffectGlyph> TextEffectLayout(Object* o, void* world, int32_t layer) {
  // The fonts serve for measuring and are let go on return; the glyphs carry size and angle, not
  // font pointers. Without a world no font can be made and the list is empty.
  FontSet fonts(world, TextEffectTypeface(o));
  return Layout(o, Measure(o, fonts), layer);
}

// Answers the messages in which a text effect differs from a plain object and hands the rest to
// ObjectMsgFunc. Most cases look at value too, since it selects the variant of the message.
int32_t TextEffectMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  switch (message) {
    case KROMsgDraw:
      if (value == 2 && pointer && static_cast<KRODrawRecord*>(pointer)->g) {
        DrawEffect(o, static_cast<KRODrawRecord*>(pointer)->g);
        return 0;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgNew:
      // The source object is not read; the call just clears the syncing flag before the base
      // handles the message.
      Copy(o, static_cast<Object*>(pointer));
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgInitSlot:
      return pointer ? InitSlot(o, pointer, value) : 0;
    case KROMsgChanging:
      // Slot numbers start at 0. Negative values are the drag adjustments of rectangles and
      // points, which the base handles.
      if (value >= 0) return Changing(o, pointer, value);
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgChanged:
      // A new preset sets the other attributes; the type's own change does
      // not come back here for them.
      if (value == 0 && pointer && !EffectData(o)->syncing &&
          ObjectIsAttribChanging(static_cast<SList*>(pointer), kEffectPresetSlot)) {
        // Choosing a preset brings a changed message that lists the preset slot, and ApplyPreset
        // changes the other slots from here. The messages for those find syncing set and go
        // straight to the base. An error ends the handling before the base sees the message.
        if (int32_t err = ApplyPreset(o, TextEffectPresetOf(o))) return err;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgSetPosition:
      if (value == 1) {
        // A new bounding rectangle (as the host places a loaded object): the
        // bounds are the drawing's again afterwards.
        const int32_t err = ObjectMsgFunc(o, message, pointer, value);
        if (!err) {
          GRect bounds = Position(o);
          // Sends itself the bounds message, which widens the position by the drawn extent, so the
          // result covers both.
          TextEffectMsgFunc(o, KROMsgBounds, &bounds, 1);
          if (o->document) ObjectSetBounding(o, &bounds, 1, -1);
        }
        return err;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgBounds:
      if (value == 1 && pointer) {
        GRect drawn = DrawnExtent(o);
        // The rectangle is extended, not replaced, so the caller must fill it in beforehand.
        GRectUnion(static_cast<GRect*>(pointer), &drawn);
        return 0;
      }
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgSave:
      // Everything is in the slots: the private data saves nothing.
      if (value == kro::kSaveSizePass || value == kro::kSaveDataPass || value == kro::kSaveDeferred) return 0;
      return ObjectMsgFunc(o, message, pointer, value);
    case KROMsgLoad:
      if (value == kro::kLoadData) {
        // Clears whatever the flag holds after loading, then works out the bounds anew from the
        // slots.
        EffectData(o)->syncing = 0;
        GRect bounds = Position(o);
        TextEffectMsgFunc(o, KROMsgBounds, &bounds, 1);
        if (o->document) {
          ObjectSetBounding(o, &bounds, 1, -1);
        } else {
          // Without a document the bounds are stored directly instead of going through
          // ObjectSetBounding.
          o->bounds = bounds;
        }
        return 0;
      }
      // The remaining load steps are answered with success and do nothing; loading the whole
      // object is left to the base.
      if (value != kro::kLoadWhole) return 0;
      return ObjectMsgFunc(o, message, pointer, value);
    default:
      return ObjectMsgFunc(o, message, pointer, value);
  }
}

}  // namespace drawing_tools
