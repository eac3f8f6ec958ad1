// The text-effect type on a page view: its defaults and limits, the presets,
// where the geometry puts each character, its shadows and rotations, the
// drawing at 100 % and 200 % and on a printed page, and its saved form.
#include "platform/plugins/drawing_tools/text_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/gfont.h"
#include "core/memory.h"
#include "core/object_file.h"
#include "platform/gdi/dc.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"

namespace drawing_tools::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Page units run 72000 to the inch, so 1000 make a point: the default size 24000 is 24 points, and
// a tolerance of 50 is under a thousandth of an inch.
constexpr int32_t kInch = 72000;
// One degree in 16.16. The largest whole number that fits an int32_t this way is 32767, so 720 *
// kDeg is well within range.
constexpr int32_t kDeg = 1 << 16;
constexpr int32_t kPct = 1 << 16;
// Red sits in the low byte and blue in the third. Slots are read as signed and glyph colours are
// unsigned, hence the casts where the two are compared.
constexpr int32_t kRed = 0x0000FF, kBlue = 0xFF0000;

class TextEffectTest : public ShapeTest {
 protected:
  // The extra documents were made on the base fixture's record, so they are freed before the base
  // class tears down what they share.
  void TearDown() override {
    for (DocWorld*& w : others_) DocWorldFree(&w);
    ShapeTest::TearDown();
  }

  // A null text leaves the type's default contents in place, while "" really empties them. The
  // answer is null when the object could not be added.
  Object* Effect(const GRect& r, const char* text) {
    Object* o = Add(kTextEffect, r);
    if (o && text) SetText(o, kEffectContentsSlot, text);
    return o;
  }

  // Changes a text slot through AttributeChange, freeing the old text.
  static void SetText(Object* o, int32_t slot, const char* text) {
    // AttributeChange takes the address of the block and leaves the old text there, so what is
    // freed at the end is the former value, not the new one. A failed ASSERT leaves only this
    // helper; the calling test runs on.
    Attribute* a = plugins::SlotAttribute(o, slot);
    ASSERT_NE(a, nullptr);
    void* block = nullptr;
    ASSERT_EQ(_MemAlloc(&block, static_cast<uint32_t>(std::strlen(text) + 1)), 0);
    std::memcpy(block, text, std::strlen(text) + 1);
    ASSERT_EQ(AttributeChange(a, &block, nullptr), 0);
    if (block) _MemFree(&block);
  }

  std::vector<EffectGlyph> Glyphs(Object* o, int32_t layer = 0) { return TextEffectLayout(o, world, layer); }

  Bytes Save(DocWorld* w) {
    scrivane::MemoryByteFile file;
    TagFile handle;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The bytes are
    // taken only after TagFileEndWrite has closed the file.
    EXPECT_EQ(scrivane::TagFileBeginWrite(&handle, &file, nullptr), scrivane::kTagOk);
    EXPECT_EQ(KROSaveFile(w, 0, &handle), 0);
    EXPECT_EQ(scrivane::TagFileEndWrite(&handle), 0);
    return file.bytes();
  }

  // Answers 0 on success, -100 when the bytes do not begin with a form chunk, -101 when the form
  // cannot be opened, and otherwise the error of the loader or of the close.
  int32_t Load(const Bytes& bytes, DocWorld* w) {
    scrivane::MemoryByteFile file(bytes);
    scrivane::TagContext top;
    if (scrivane::TagOpenRead(&file, &top, nullptr) != scrivane::kTagOk ||
        scrivane::TagReadChunkHeader(&top) != scrivane::kTagForm)
      return -100;
    TagFile handle;
    scrivane::TagFileBeginRead(&handle, &file, &top, nullptr);
    int32_t type = 0, size = 0;
    if (TagFormOpen(&handle, &type, &size)) return -101;
    int32_t unknown = 0;
    const int32_t answer = KROLoadFileEx(w, &handle, &unknown);
    // The form is closed even when loading failed; the loader's error then wins over that of the
    // close.
    const int32_t closed = TagFormClose(&handle);
    return answer ? answer : closed;
  }

  DocWorld* Fresh() {
    DocWorld* w = nullptr;
    EXPECT_EQ(DocWorldNew(&w, &setup_, record), 0);
    // From here TearDown owns the document, so callers must not free it.
    others_.push_back(w);
    return w;
  }

  // Looks at the first page only and keeps the order of the page's object list. The cast relies on
  // the list node lying at the start of an Object.
  static std::vector<Object*> Effects(DocWorld* w) {
    std::vector<Object*> out;
    for (SListNode* n = SListFirst(&w->pages[0]->objects); n; n = SListNext(n)) {
      auto* o = reinterpret_cast<Object*>(n);
      if (o->def->id == kTextEffect) out.push_back(o);
    }
    return out;
  }

  // Puts the attributes in one string, so that two effects can be compared at once and a mismatch
  // shows in the failure message. The two text slots hold no number and are added through their
  // accessors, the typeface therefore as cut to 31 characters.
  static std::string Describe(const Object* o) {
    std::string out;
    for (int32_t slot = 0; slot < kEffectSlots; ++slot)
      if (slot != kEffectContentsSlot && slot != kEffectTypefaceSlot)
        out += " " + std::to_string(Get(o, slot));
    return out + " '" + TextEffectContents(o) + "' '" + TextEffectTypeface(o) + "'";
  }

  // Whether a pixel within `radius` pixels of a page point is far from white.
  bool InkNear(double x, double y, int radius) const {
    // The point is converted at the current zoom, and the area searched is a square: radius 4
    // looks at 9 by 9 pixels.
    const int px = PixelX(static_cast<int32_t>(std::lround(x))),
              py = PixelY(static_cast<int32_t>(std::lround(y)));
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const gdi::Colour c = At(px + dx, py + dy);
        // White adds up to 765 and the limit is 480, so pure red (255) counts as ink and a light
        // grey of 200 (600) does not.
        if (gdi::RedOf(c) + gdi::GreenOf(c) + gdi::BlueOf(c) < 3 * 160) return true;
      }
    return false;
  }

  PageSetup setup_ = Setup(1, 0);
  std::vector<DocWorld*> others_;
};

TEST_F(TextEffectTest, ANewEffectHasItsDefaultsAndTheSlotsKeepTheirLimits) {
  Object* o = Effect({kInch, kInch, 5 * kInch, 3 * kInch}, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(TextEffectContents(o), "Text Effect");
  EXPECT_EQ(TextEffectTypeface(o), "Arial");
  EXPECT_EQ(Get(o, kEffectSizeSlot), 24000);
  EXPECT_EQ(Get(o, kEffectLastSizeSlot), 100 * kPct);
  EXPECT_EQ(Get(o, kEffectArcSweepSlot), 180 * kDeg);
  EXPECT_EQ(Get(o, kEffectSpiralSweepSlot), 720 * kDeg);
  // Changes are kept within the type's ranges.
  const struct {
    int32_t slot, value, kept;
  } changes[] = {
      {kEffectShadowsSlot, INT32_MAX, 99},
      {kEffectShadowsSlot, -5, 0},
      {kEffectTypeSlot, 9, 4},
      {kEffectPresetSlot, 40, 11},
      {kEffectStyleSlot, 0xFF, 3},
      {kEffectSizeSlot, 0, 3000},
      {kEffectShadowAcrossSlot, INT32_MIN, -144000},
  };
  // Values beyond a slot's range stop at its nearer end: type 9 is kept as 4, and a size of 0 as
  // 3000.
  for (const auto& c : changes) {
    if (c.slot == kEffectPresetSlot) continue;
    Set(o, c.slot, c.value);
    EXPECT_EQ(Get(o, c.slot), c.kept) << c.slot;
  }
  // Values a file may hold are drawn within the ranges.
  Poke(o, kEffectShadowsSlot, INT32_MIN);
  EXPECT_EQ(TextEffectShadows(o), 0);
  Poke(o, kEffectShadowsSlot, 1 << 30);
  EXPECT_EQ(TextEffectShadows(o), 99);
  Poke(o, kEffectTypeSlot, 200);
  // A stored type out of range is drawn as a line, not as the nearest type: 200 gives 0 here,
  // whereas setting 9 above was kept as 4.
  EXPECT_EQ(TextEffectType(o), kEffectLine);
  Poke(o, kEffectPresetSlot, 12);
  // 12 is one past the last preset and is read as "None".
  EXPECT_EQ(TextEffectPresetOf(o), 0);
  SetText(o, kEffectTypefaceSlot, "Liberation Sans With A Name Far Longer Than Any Face");
  // The name has 52 characters; the 31 used end after "Far".
  EXPECT_EQ(TextEffectTypeface(o).size(), 31u);
}

TEST_F(TextEffectTest, APresetSetsTheOtherAttributesAndNoneSetsNothing) {
  Object* o = Effect({kInch, kInch, 5 * kInch, 3 * kInch}, "Preset");
  // Any shadow count that entry 0 might write by mistake would show up against this 7.
  Set(o, kEffectShadowsSlot, 7);
  const std::string before = Describe(o);
  Set(o, kEffectPresetSlot, 0);
  EXPECT_EQ(Describe(o), before);
  // The presets are applied in turn to one object, so each has to overwrite what the one before it
  // left.
  for (int32_t index = 1; index < kEffectPresets; ++index) {
    SCOPED_TRACE(index);
    const TextEffectPreset& p = TextEffectPresetAt(index);
    Set(o, kEffectPresetSlot, index);
    EXPECT_EQ(Get(o, kEffectPresetSlot), index);
    EXPECT_EQ(Get(o, kEffectTypeSlot), p.type);
    EXPECT_EQ(Get(o, kEffectRotationSlot), p.rotation);
    EXPECT_EQ(Get(o, kEffectShadowsSlot), p.shadows);
    EXPECT_EQ(Get(o, kEffectFirstColourSlot), static_cast<int32_t>(p.first_colour));
    EXPECT_EQ(Get(o, kEffectLastShadowColourSlot), static_cast<int32_t>(p.last_shadow_colour));
    EXPECT_EQ(Get(o, kEffectLastSizeSlot), p.last_size);
    EXPECT_EQ(Get(o, kEffectStyleSlot), p.style);
    // The contents, typeface and position stay.
    EXPECT_EQ(TextEffectContents(o), "Preset");
    // The third position slot holds the width, 5 - 1 = 4 inches, not the right edge.
    EXPECT_EQ(Get(o, kSlotFromLeft + 2), 4 * kInch);
  }
  EXPECT_STREQ(TextEffectPresetAt(6).name, "Rilo Spiral");
  EXPECT_EQ(TextEffectPresetAt(6).type, kEffectSpiralIn);
  // An index past the table answers entry 0.
  EXPECT_STREQ(TextEffectPresetAt(99).name, "None");
}

TEST_F(TextEffectTest, CharactersLandWhereTheGeometrySays) {
  Zoom(100);
  Client(900, 900);
  const GRect box{kInch, kInch, 5 * kInch, 3 * kInch};  // centre (3, 2) inches, radii 2 and 1
  const double cx = 3.0 * kInch, cy = 2.0 * kInch;
  // With a single character the middle of the text is the character itself, so its centre falls on
  // the middle of a line or the top of a circle.
  Object* o = Effect(box, "W");
  struct Case {
    const char* name;
    int32_t type, rotation, char_rotation;
    double x, y;
    int32_t angle;
  };
  // Page y grows downwards and turns are counter-clockwise. The top of the circle, (0, -72000)
  // from the centre, turned by 90 goes to (-72000, 0), on the left, and the character turns with
  // it. Angles are folded into 0-359, so -90 becomes 270.
  const Case cases[] = {
      {"line, centred", kEffectLine, 0, 0, cx, cy, 0},
      {"line, turned 90", kEffectLine, 90 * kDeg, 0, cx, cy, 90},
      {"circle, at the top", kEffectCircle, 0, 0, cx, 1.0 * kInch, 0},
      {"circle, turned 90: on the left", kEffectCircle, 90 * kDeg, 0, cx - kInch, cy, 90},
      {"circle, characters turned 30", kEffectCircle, 0, 30 * kDeg, cx, 1.0 * kInch, 30},
      {"circle, turned -90: on the right", kEffectCircle, -90 * kDeg, 0, cx + kInch, cy, 270},
      {"arc, at the top", kEffectArc, 0, 0, cx, 1.0 * kInch, 0},
      {"line, a turn of 10.6 rounds to 11", kEffectLine, static_cast<int32_t>(10.6 * kDeg), 0, cx, cy, 11},
  };
  // The cases share one object, so all three slots are set every time and nothing carries over
  // from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Set(o, kEffectTypeSlot, c.type);
    Set(o, kEffectRotationSlot, c.rotation);
    Set(o, kEffectCharRotationSlot, c.char_rotation);
    const std::vector<EffectGlyph> g = Glyphs(o);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0].centre_x, c.x, 50);
    EXPECT_NEAR(g[0].centre_y, c.y, 50);
    EXPECT_EQ(g[0].angle, c.angle);
    EXPECT_EQ(g[0].size, 24000);
  }
  // Spirals start on the left, in: on the outer ellipse, out: on the inner.
  Set(o, kEffectRotationSlot, 0);
  Set(o, kEffectCharRotationSlot, 0);
  Set(o, kEffectTypeSlot, kEffectSpiralIn);
  std::vector<EffectGlyph> g = Glyphs(o);
  // The outer ellipse reaches 144000 left of the centre. There the path runs up and down, so a
  // short way along it changes y far more than x, hence the wider margin for y.
  EXPECT_NEAR(g[0].centre_x, cx - 2.0 * kInch, 0.05 * kInch);
  EXPECT_NEAR(g[0].centre_y, cy, 0.5 * kInch);
  Set(o, kEffectTypeSlot, kEffectSpiralOut);
  g = Glyphs(o);
  // 0.2 is kSpiralInnerPercent: the inner ellipse starts 28800 left of the centre.
  EXPECT_NEAR(g[0].centre_x, cx - 0.2 * 2.0 * kInch, 0.05 * kInch);

  // A longer text on a line: centred, evenly spaced, the last character at the
  // last size and colour.
  SetText(o, kEffectContentsSlot, "MMMMM");
  Set(o, kEffectTypeSlot, kEffectLine);
  Set(o, kEffectFirstColourSlot, kRed);
  Set(o, kEffectLastColourSlot, kBlue);
  Set(o, kEffectLastSizeSlot, 200 * kPct);
  g = Glyphs(o);
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[0].size, 24000);
  EXPECT_EQ(g[4].size, 48000);
  // Sizes run evenly by index: character 2 of 0 to 4 is halfway, 24000 + 24000 * 2 / 4 = 36000.
  EXPECT_EQ(g[2].size, 36000);
  EXPECT_EQ(g[0].colour, static_cast<uint32_t>(kRed));
  EXPECT_EQ(g[4].colour, static_cast<uint32_t>(kBlue));
  for (size_t i = 1; i < g.size(); ++i) {
    EXPECT_GT(g[i].centre_x, g[i - 1].centre_x);
    // The centres stay on the line although the sizes differ, because the baseline drop grows with
    // the size: 8400 for 24000 and 16800 for 48000. The origins are therefore not level.
    EXPECT_NEAR(g[i].centre_y, cy, 1);
  }
  // It is the outer edges of the text that are centred. The last character is wider than the
  // first, so the middle character does not lie at the centre.
  const double left = g[0].centre_x - g[0].advance / 2.0, right = g[4].centre_x + g[4].advance / 2.0;
  EXPECT_NEAR((left + right) / 2, cx, 100);
}

TEST_F(TextEffectTest, ShadowsStepScaleTurnAndRunThroughTheirColours) {
  Zoom(100);
  Client(900, 900);
  const GRect box{kInch, kInch, 5 * kInch, 3 * kInch};
  const double cx = 3.0 * kInch, cy = 2.0 * kInch;
  Object* o = Effect(box, "W");
  Set(o, kEffectTypeSlot, kEffectCircle);
  Set(o, kEffectShadowsSlot, 4);
  Set(o, kEffectShadowAcrossSlot, 3000);
  Set(o, kEffectShadowDownSlot, 2000);
  Set(o, kEffectFirstShadowColourSlot, kRed);
  Set(o, kEffectLastShadowColourSlot, kBlue);
  const EffectGlyph text = Glyphs(o)[0];
  // With the shadows' size and rotation still at their defaults only the step counts: shadow 3
  // lies 9000 right of the text and 6000 below it.
  for (int32_t k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const EffectGlyph s = Glyphs(o, k)[0];
    EXPECT_NEAR(s.centre_x, text.centre_x + 3000 * k, 2);
    EXPECT_NEAR(s.centre_y, text.centre_y + 2000 * k, 2);
  }
  EXPECT_EQ(Glyphs(o, 1)[0].colour, static_cast<uint32_t>(kRed));
  EXPECT_EQ(Glyphs(o, 4)[0].colour, static_cast<uint32_t>(kBlue));
  // A layer past the number of shadows gives no characters rather than the last shadow again.
  EXPECT_TRUE(Glyphs(o, 5).empty());
  // The last shadow at twice the size, turned a quarter: the top point of the
  // circle, twice as far from the centre and turned, then stepped.
  Set(o, kEffectShadowSizeSlot, 200 * kPct);
  Set(o, kEffectShadowRotationSlot, 90 * kDeg);
  const EffectGlyph last = Glyphs(o, 4)[0];
  // Scaling and turning go about the centre and the step is added afterwards, unturned. The top
  // point (0, -72000) doubles to (0, -144000), turns to (-144000, 0), then moves by 12000 and
  // 8000, ending at x 84000, y 152000.
  EXPECT_NEAR(last.centre_x, cx - 2 * kInch + 4 * 3000, 50);
  EXPECT_NEAR(last.centre_y, cy + 4 * 2000, 50);
  EXPECT_EQ(last.angle, 90);
  EXPECT_EQ(last.size, 48000);
  // Size and angle are counted from the text as layer 0, so shadow 2 of 4 is halfway: 45 degrees
  // and 150 percent. Colours are counted from shadow 1 instead, which has exactly the first
  // colour.
  const EffectGlyph half = Glyphs(o, 2)[0];
  EXPECT_EQ(half.angle, 45);
  EXPECT_EQ(half.size, 36000);
}

TEST_F(TextEffectTest, EveryTypeAndThreePresetsDrawAtTheirGlyphsOnScreenAndPrinted) {
  struct Case {
    const char* name;
    int32_t type;
    int32_t preset;
  };
  // A preset other than 0 sets the type itself, so the type column is not used in those rows.
  const Case cases[] = {{"line", kEffectLine, 0},
                        {"circle", kEffectCircle, 0},
                        {"arc", kEffectArc, 0},
                        {"spiral_in", kEffectSpiralIn, 0},
                        {"spiral_out", kEffectSpiralOut, 0},
                        {"rilo", 0, 6},
                        {"pomrick", 0, 3},
                        {"larrow", 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Object* o = Effect({kInch, kInch, 5 * kInch, 4 * kInch}, "Effects drawn");
    // A preset holds no character size, so 30000 stays in all cases; it does hold bold, so the
    // presets may replace the next setting.
    Set(o, kEffectSizeSlot, 30000);
    Set(o, kEffectBoldSlot, 1);
    if (c.preset) {
      Set(o, kEffectPresetSlot, c.preset);
    } else {
      Set(o, kEffectTypeSlot, c.type);
    }
    for (int zoom : {100, 200}) {
      SCOPED_TRACE(zoom);
      Zoom(zoom);
      // The window grows with the zoom, so both passes show the same part of the page.
      Client(zoom == 100 ? 600 : 1200, zoom == 100 ? 500 : 1000);
      PaintAll();
      SavePng(std::string(c.name) + "_" + std::to_string(zoom));
      const std::vector<EffectGlyph> glyphs = Glyphs(o);
      // The space counts as one of the 13: it has a place in the layout but leaves no ink, so the
      // loops below pass over it.
      ASSERT_EQ(glyphs.size(), 13u);
      for (const EffectGlyph& g : glyphs) {
        if (g.ch == ' ') continue;
        // The radius is 4 pixels at 100 % and 8 at 200 %, the same distance on the page. Some
        // search is needed because letters such as "D" are hollow at the centre.
        EXPECT_TRUE(InkNear(g.centre_x, g.centre_y, zoom / 25))
            << g.ch << " at " << g.centre_x << "," << g.centre_y;
      }
      // Nothing drawn outside the bounds.
      const int bx = PixelX(o->bounds.right) + 3, by = PixelY(o->bounds.bottom) + 3;
      if (bx < layout.client_width && by < layout.client_height) {
        EXPECT_EQ(At(bx, by), gdi::kWhite);
      }
    }
    // Printed, the characters are where the screen has them.
    Zoom(100);
    Client(600, 500);
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(
        PrintedPage(std::string(KRO_TEST_OUTPUT) + "/TextEffectTest." + c.name, &width, &height, &rgb));
    // Window pixels include the offset of the page in the window; taking off the pixel of the
    // page's origin gives positions in the printed bitmap, which starts at the page's corner.
    const int x0 = PixelX(0), y0 = PixelY(0);
    int inked = 0, glyph_count = 0;
    for (const EffectGlyph& g : Glyphs(o)) {
      if (g.ch == ' ') continue;
      ++glyph_count;
      const int gx = PixelX(static_cast<int32_t>(g.centre_x)) - x0,
                gy = PixelY(static_cast<int32_t>(g.centre_y)) - y0;
      bool ink = false;
      for (int dy = -4; dy <= 4 && !ink; ++dy)
        for (int dx = -4; dx <= 4 && !ink; ++dx) {
          const int x = gx + dx, y = gy + dy;
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          // Three bytes a pixel, rows without padding. The cast makes the whole index size_t
          // arithmetic.
          const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
          ink = p[0] + p[1] + p[2] < 3 * 160;
        }
      inked += ink ? 1 : 0;
    }
    EXPECT_EQ(inked, glyph_count);
    // The object leaves the selection, the page's list and the fixture's own list before it is
    // deleted; otherwise one of them would keep a dangling pointer. Removing it also keeps its ink
    // out of the next case.
    ObjectSetSelected(o, kSelectNone);
    SListRemove(o);
    std::erase(shapes, o);
    ObjectDelete(&o);
  }
}

TEST_F(TextEffectTest, LongContentsAndBadValuesDrawToSomethingDefined) {
  Zoom(100);
  Client(600, 500);
  Object* o = Effect({kInch, kInch, 3 * kInch, 2 * kInch}, nullptr);
  SetText(o, kEffectContentsSlot, std::string(5000, 'x').c_str());
  // Poke stores these past the slots' limits, as a damaged file could. Type 77 must draw as a
  // line, and percentages of zero or less must still give a size to draw with.
  Poke(o, kEffectShadowsSlot, 3);
  Poke(o, kEffectTypeSlot, 77);
  Poke(o, kEffectLastSizeSlot, -5);
  Poke(o, kEffectShadowSizeSlot, 0);
  Poke(o, kEffectSpacingSlot, INT32_MIN);
  Poke(o, kEffectPresetSlot, 1000);
  PaintAll();
  EXPECT_EQ(Glyphs(o, 3).size(), 5000u);
  // A stored 2^31 shadows draw as 99.
  SetText(o, kEffectContentsSlot, "xy");
  Poke(o, kEffectShadowsSlot, INT32_MAX);
  PaintAll();
  // The count stops at kMaxShadows, so layer 99 is the last one and layer 100 is empty.
  EXPECT_EQ(Glyphs(o, 99).size(), 2u);
  EXPECT_TRUE(Glyphs(o, 100).empty());
  SetText(o, kEffectContentsSlot, "");
  PaintAll();
  EXPECT_TRUE(Glyphs(o).empty());
}

// A drawing makes its fonts in the document and lets them all go again; near
// the document's limit of numbered fonts it makes them a few at a time.
TEST_F(TextEffectTest, DrawingReleasesItsFontsAndDrawsEveryCharacterNearTheFontLimit) {
  Zoom(100);
  Client(700, 700);
  // 40 characters. Sizes growing to three times the first and angles changing round the circle
  // make nearly every character need a font of its own, far more than three.
  Object* o = Effect({kInch, kInch, 5 * kInch, 5 * kInch}, "Forty characters round a circle of text!");
  Set(o, kEffectTypeSlot, kEffectCircle);
  Set(o, kEffectShadowsSlot, 5);
  Set(o, kEffectShadowRotationSlot, 30 * kDeg);
  Set(o, kEffectLastSizeSlot, 300 * kPct);
  auto fonts = [&] {
    size_t count = 0;
    for (SListNode* n = SListFirst(&record->fonts); n; n = SListNext(n)) ++count;
    return count;
  };
  const size_t before = fonts();
  PaintAll();
  EXPECT_EQ(fonts(), before);

  // Every number but three taken by fonts of another face.
  std::vector<GFont*> held;
  // Each pass asks for another size, so no request repeats an earlier one. The loop has no bound
  // of its own and ends when GFontNew refuses.
  for (int32_t size = kGFontMinSize;; size += 100) {
    GFontSpec spec{};
    std::strcpy(spec.face, "Held");
    spec.size = size;
    GFont* font = nullptr;
    if (GFontNew(&font, &spec, world) != 0) break;
    held.push_back(font);
  }
  // Guards the three calls of back() below, which need a vector that is not empty.
  ASSERT_GT(held.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    GFontDelete(&held.back());
    held.pop_back();
  }
  const size_t full = fonts();
  // Only three font numbers are free now, so measuring 40 characters works only if fonts are
  // released along the way.
  const std::vector<EffectGlyph> glyphs = Glyphs(o);
  EXPECT_EQ(glyphs.size(), 40u);
  // The last size is 300 percent of the first, 72000 for 24000; the 1000 allows for rounding.
  EXPECT_GT(glyphs.back().size, 3 * glyphs.front().size - 1000);
  EXPECT_EQ(Glyphs(o, 5).size(), 40u);
  PaintAll();
  for (const EffectGlyph& g : glyphs) {
    if (g.ch == ' ') continue;
    EXPECT_TRUE(InkNear(g.centre_x, g.centre_y, 4)) << g.ch << " at " << g.centre_x << "," << g.centre_y;
  }
  // Compared with the count while the held fonts exist, not with the count at the start.
  EXPECT_EQ(fonts(), full);
  for (GFont*& font : held) GFontDelete(&font);
}

TEST_F(TextEffectTest, AnEffectSavesAndLoadsWithEqualAttributes) {
  Object* o = Effect({kInch, kInch, 4 * kInch, 2 * kInch}, "Saved effect");
  // The preset comes first because it sets the character rotation too; the other way round, the 15
  // degrees would be lost.
  Set(o, kEffectPresetSlot, 7);
  Set(o, kEffectCharRotationSlot, 15 * kDeg);
  Set(o, kEffectSpacingSlot, 120 * kPct);
  SetText(o, kEffectTypefaceSlot, "Times New Roman");
  // Takes empty contents through the file as well.
  Effect({kInch, 3 * kInch, 2 * kInch, 4 * kInch}, "");
  const Bytes file = Save(world);
  {
    std::ofstream out(std::string(KRO_TEST_OUTPUT) + "/text_effects.krod", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  DocWorld* loaded = Fresh();
  ASSERT_EQ(Load(file, loaded), 0);
  std::vector<std::string> before, after;
  for (Object* e : Effects(world)) before.push_back(Describe(e));
  for (Object* e : Effects(loaded)) after.push_back(Describe(e));
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(after, before);
  // Saving the loaded document again must give the same bytes, which also covers whatever Describe
  // does not list.
  EXPECT_EQ(Save(loaded), file);
  // The loaded effect's bounds are those of its drawing.
  Object* back = Effects(loaded)[1];
  ASSERT_EQ(TextEffectContents(back), "Saved effect");
  // The box runs from 1 to 4 inches. Bounds wider than that on both sides show that loading worked
  // them out from the characters and did not just copy the box.
  EXPECT_LT(back->bounds.left, kInch);
  EXPECT_GT(back->bounds.right, 4 * kInch);
}

TEST_F(TextEffectTest, ASmallFileEqualsTheGoldenFile) {
  // The golden bytes depend on this box, the type's defaults and preset 6, so a change to any of
  // them fails here, as does a change to the file format.
  Object* o = Effect({10000, 20000, 200000, 100000}, "Golden");
  Set(o, kEffectPresetSlot, 6);
  const Bytes file = Save(world);
  {
    // Written before the comparison, so the new bytes are there to inspect even when the test
    // fails.
    std::ofstream out(std::string(KRO_TEST_OUTPUT) + "/text_effect.krod", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::ifstream in(std::string(KRO_TEST_DATA) + "/text_effect.krod", std::ios::binary);
  ASSERT_TRUE(in.good());
  const Bytes golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, golden);
}

}  // namespace
}  // namespace drawing_tools::testing
