/*
 * Fills font records with what drawing and measuring text need, and leaves making, finding and
 * releasing them to the host's callbacks. Setting a font or a style on a handle runs EnsureFonts,
 * which builds the width table and device fonts of that style and keeps them in the record; slots
 * already filled are left alone. Metrics take a separate path and are cached at the first request.
 * A borrowed device context is switched to the twips mapping, then gets its mode and font back.
 */
#include "core/gfont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/gdraw_internal.h"
#include "platform/gdi/codepage.h"
#include "platform/gdi/font_catalog.h"

namespace {

using kro::gdraw::DevicePpiY;
using kro::gdraw::LayoutPpiY;

// Em size used when the face's family gives none.
constexpr int32_t kDefaultEm = 2048;
constexpr int32_t kTwipsPerInch = 1440;
constexpr int32_t kUnitsPerInch = 72000;
constexpr int32_t kUnitsPerTwip = 50;
constexpr int32_t kAngleFullTurn = 3600;  // tenths of a degree
constexpr int32_t kNoBreakSpace = 160;

GHostRecord* HostOfWorld(void* world) { return world ? *static_cast<GHostRecord**>(world) : nullptr; }

std::string_view FaceOf(const GFontSpec& spec) {
  return std::string_view(spec.face, ::strnlen(spec.face, sizeof spec.face));
}

int64_t SizeOf(const GFontSpec& spec) {
  // Widening before the absolute value keeps INT32_MIN from overflowing. A size of -12000 gives
  // 12000, and 0 gives the minimum of 3000.
  return std::max<int64_t>(std::llabs(static_cast<int64_t>(spec.size)), kGFontMinSize);
}

int32_t AngleTenths(const GFontSpec& spec) {
  const int32_t tenths = (spec.angle >> 16) * 10;
  return tenths == kAngleFullTurn ? 0 : tenths;
}

int32_t WeightOf(int32_t style_index) {
  return (style_index & kGStyleBold) ? gdi::kWeightBold : gdi::kWeightNormal;
}
bool ItalicOf(int32_t style_index) { return (style_index & kGStyleItalic) != 0; }

std::unique_ptr<gdi::Font> MakeFont(const GFontSpec& spec, int64_t height, int32_t style_index) {
  gdi::LogFont lf;
  lf.SetFace(FaceOf(spec));
  lf.height = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN / 2, INT32_MAX / 2));
  lf.escapement = lf.orientation = AngleTenths(spec);
  lf.weight = WeightOf(style_index);
  lf.italic = ItalicOf(style_index);
  return gdi::Font::Create(lf);
}

// The em size of the face's style, found by enumerating its family: 0 when the
// family has no scalable face of that style.
int32_t FindEmSize(const GFontSpec& spec, int32_t weight, bool italic) {
  const auto faces = gdi::FontCatalog::Get().EnumFaces(gdi::Cp1252ToUtf8(FaceOf(spec)));
  for (const auto& face : faces) {
    if (face.weight != weight || face.underline || face.strike_out || face.orientation != 0) continue;
    // The first face to pass the filter above decides: if it isn't scalable the search ends with
    // 0, and the caller then uses the default em.
    if (!face.true_type) return 0;
    if (face.italic == italic) return face.em_size;
    if (italic && (strcasecmp(face.style.c_str(), "Italic") == 0 ||
                   strcasecmp(face.style.c_str(), "Bold Italic") == 0)) {
      return face.em_size;
    }
  }
  return 0;
}

// Builds the width table of one style, measured on `dc` (in the twips mapping).
// The widths are twips of the page, whatever the zoom: text is laid out the
// same at every zoom and on the printer, and drawing scales the advances.
void BuildTable(GFont* font, int32_t i, gdi::Dc* dc) {
  if (font->widths[i]) return;
  const int32_t found = FindEmSize(font->spec, WeightOf(i), ItalicOf(i));
  const int64_t em = found > 0 ? found : kDefaultEm;
  void* memory = nullptr;
  if (!kro::MemNewQuiet(&memory, kGWidthTableSize * sizeof(int32_t))) return;  // measured by the device
  auto* table = static_cast<int32_t*>(memory);
  // At a height of one em in twips, one font unit measures as one twip, so extents come back in
  // design units and are scaled afterwards.
  const auto measure = MakeFont(font->spec, -em, i);
  const gdi::Font* previous = dc->SelectFont(measure.get());
  const int64_t size = SizeOf(font->spec);
  for (int c = 0; c < kGWidthTableSize; ++c) {
    const char ch = static_cast<char>(c);
    const int64_t cx = dc->GetTextExtentPoint32(std::string_view(&ch, 1)).cx;
    // Both divisions truncate. A glyph of 1024 units in an em of 2048 gives 720 twips at one inch,
    // and 120 at size 12000.
    const int64_t twips = cx * kTwipsPerInch / em;
    table[c] = static_cast<int32_t>(twips * size / kUnitsPerInch);
  }
  table[kNoBreakSpace] = table[' '];
  // The old font goes back before `measure` is destroyed at the end of the function, so the
  // context is not left with a destroyed font.
  dc->SelectFont(previous);
  font->widths[i] = table;
}

// Makes sure the device fonts and tables that `style` needs exist.
void EnsureFonts(GInfo* g, GFont* font, int32_t style) {
  const PageLayout* layout = g->layout ? g->layout : (font->host ? font->host->layout : nullptr);
  std::unique_ptr<gdi::Dc> own;
  gdi::Dc* dc = g->dc;
  if (!dc) {
    own = kro::gdraw::MeasuringDc(layout);
    dc = own.get();
    if (!dc) return;
  }
  const gdi::MapMode mode = dc->SetMapMode(gdi::MapMode::kTwips);
  // Size 12000 gives -240 twips. The next line scales this by the zoom, so the device fonts depend
  // on it while the width tables do not.
  const int64_t h = -SizeOf(font->spec) / kUnitsPerTwip;
  const int64_t full = h * LayoutPpiY(layout) / DevicePpiY(layout);
  const int32_t i = style & kGStyleIndexMask;
  if ((style & (kGStyleSuperscript | kGStyleSubscript)) && !font->raised[i]) {
    BuildTable(font, i, dc);
    font->raised[i] = MakeFont(font->spec, full * kro::gdraw::RaisedSize(font->host) / 100, i).release();
  }
  // Built for raised and small-capitals styles too: small capitals draw their capital pieces in
  // it.
  if (!font->normal[i]) {
    BuildTable(font, i, dc);
    font->normal[i] = MakeFont(font->spec, full, i).release();
  }
  if ((style & kGStyleSmallCaps) && !font->small_caps[i]) {
    font->small_caps[i] =
        MakeFont(font->spec, full * kro::gdraw::SmallCapsSize(font->host) / 100, i).release();
  }
  dc->SetMapMode(mode);
}

}  // namespace

int32_t GFontNew(GFont** out, const GFontSpec* spec, void* world) {
  *out = nullptr;
  GHostRecord* host = HostOfWorld(world);
  if (!host) return 1;
  if (!spec) {
    GFont* font = nullptr;
    GFontGetHandle(&font, host->default_font, world);
    if (!font) return 1;  // no default font: nothing to clone
    return GFontClone(out, font);
  }
  if (!host->font_create) return 1;
  GFontSpec copy = *spec;
  // The callback sees a normalised size, so -12000 and 12000 arrive as the same description. The
  // cap matters for INT32_MIN, whose absolute value is one more than INT32_MAX.
  copy.size = static_cast<int32_t>(std::min<int64_t>(SizeOf(*spec), INT32_MAX));
  *out = host->font_create(&copy, 0, host);
  return *out ? 0 : 1;
}

int32_t GFontClone(GFont** out, GFont* font) {
  *out = font;
  if (font) ++font->use_count;
  return 0;
}

// The caller's pointer is cleared before the host's callback gets the record, and the callback
// decides whether to free it. A null font does nothing.
void GFontDelete(GFont** slot) {
  GFont* font = *slot;
  if (!font) return;
  *slot = nullptr;
  if (font->host && font->host->font_release) font->host->font_release(font, font->host);
}

// The result is 0 even when nothing is found, so callers must test `*out`.
int32_t GFontGetHandle(GFont** out, int32_t number, void* world) {
  GHostRecord* host = HostOfWorld(world);
  *out = host && host->font_find ? host->font_find(number, host) : nullptr;
  return 0;
}

int32_t GFontGetID(GFont* font) {
  if (!font || !font->host || !font->host->font_number) return 0;
  return font->host->font_number(font, font->host);
}

void GFontGetMetrics(GFont* font, GFontMetrics* out) {
  std::memset(out, 0, sizeof *out);
  if (!font) return;
  if (!font->metrics_cached) {
    const int64_t size = SizeOf(font->spec);
    int32_t* m = font->metrics;
    m[kGMetricInternalLeading] = 0;
    m[kGMetricExternalLeading] = 0;
    // These size-based values stand when there is no context or it reports no height, and they are
    // cached like measured ones.
    m[kGMetricAscent] = static_cast<int32_t>(size);
    m[kGMetricDescent] = 0;
    m[kGMetricLineHeight] = static_cast<int32_t>(size);
    m[kGMetricAveWidth] = static_cast<int32_t>(size);
    auto dc = kro::gdraw::MeasuringDc(font->host ? font->host->layout : nullptr);
    if (dc) {
      const gdi::MapMode mode = dc->SetMapMode(gdi::MapMode::kTwips);
      // Unlike the fonts of EnsureFonts, this one ignores the zoom and the handle's style, so
      // metrics describe the plain face at page size.
      const auto measure = MakeFont(font->spec, -size / kUnitsPerTwip, 0);
      const gdi::Font* previous = dc->SelectFont(measure.get());
      const gdi::TextMetrics tm = dc->GetTextMetrics();
      if (tm.height > 0) {
        m[kGMetricInternalLeading] = tm.internal_leading * kUnitsPerTwip;
        m[kGMetricExternalLeading] = tm.external_leading * kUnitsPerTwip;
        m[kGMetricAscent] = tm.ascent * kUnitsPerTwip;
        m[kGMetricDescent] = tm.descent * kUnitsPerTwip;
        m[kGMetricLineHeight] = (tm.height + tm.external_leading) * kUnitsPerTwip;
        m[kGMetricAveWidth] = tm.ave_char_width * kUnitsPerTwip;
      }
      dc->SelectFont(previous);
      dc->SetMapMode(mode);
    }
    font->metrics_cached = 1;
  }
  out->spec = font->spec;
  out->internal_leading = font->metrics[kGMetricInternalLeading];
  out->external_leading = font->metrics[kGMetricExternalLeading];
  out->ascent = font->metrics[kGMetricAscent];
  out->descent = font->metrics[kGMetricDescent];
  out->line_height = font->metrics[kGMetricLineHeight];
  out->ave_width = font->metrics[kGMetricAveWidth];
}

// No use count changes here: the caller must keep the record alive while the handle holds it. Null
// is allowed and leaves the handle without a font.
GFont* GSetFont(GInfo* g, GFont* font) {
  GFont* previous = g->font;
  if (font) EnsureFonts(g, font, g->text_style);
  g->font = font;
  return previous;
}

int32_t GSetTextStyle(GInfo* g, int32_t style) {
  const int32_t previous = g->text_style;
  // The style is stored first because GSetFont builds for the handle's current style.
  g->text_style = style;
  GSetFont(g, g->font);
  return previous;
}
