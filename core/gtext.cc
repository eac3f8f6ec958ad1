#include "core/gtext.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/gdraw_internal.h"

namespace {

using kro::gdraw::PenX;
using kro::gdraw::PenY;

constexpr int64_t kUnitsPerTwip = 50;
constexpr int32_t kTwipsPerInch = 1440;

// What a style draws with: the device font, the width table and, for small
// capitals, the font of the pieces that are capitals already.
struct Choice {
  gdi::Font* font = nullptr;
  const int32_t* table = nullptr;
  gdi::Font* capitals = nullptr;
};

Choice Choose(const GFont* f, int32_t style, bool measuring) {
  const int32_t i = style & kGStyleIndexMask;
  Choice c;
  if (style & (kGStyleSuperscript | kGStyleSubscript)) {
    const int32_t k = f->raised[i] ? i : 0;
    c = {f->raised[k], f->widths[k], nullptr};
  } else if (style & kGStyleSmallCaps) {
    const int32_t k = f->small_caps[i] ? i : 0;
    c = {measuring ? f->normal[k] : f->small_caps[k], f->widths[k], f->normal[k]};
  } else {
    const int32_t k = f->normal[i] ? i : 0;
    c = {f->normal[k], f->widths[k], nullptr};
  }
  if (!c.font) c = {};
  return c;
}

// Buffers of the advances and pieces of a run, kept between runs so that
// drawing allocates nothing once they have grown (drawing is on one thread).
struct RunScratch {
  std::vector<int32_t> advances;
  std::string piece;
};
RunScratch& Scratch() {
  static RunScratch scratch;
  return scratch;
}

// Upper case in Windows-1252; letters without a single capital stay.
uint8_t ToUpper(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return c;
  }
}

std::string_view RunOf(const char* text, int32_t length) {
  if (!text) return {};
  if (length < 0) return std::string_view(text);
  return std::string_view(text, static_cast<std::size_t>(length));
}

// Sum of the advances of a run, in twips of the page.
int64_t TableSum(const GInfo* g, std::string_view run, const int32_t* table, int32_t style) {
  int64_t sum = 0;
  if (style & (kGStyleSuperscript | kGStyleSubscript)) {
    const int64_t r = kro::gdraw::RaisedSize(g->host);
    for (char ch : run) sum += table[static_cast<uint8_t>(ch)] * r / 100;
  } else if (style & kGStyleSmallCaps) {
    const int64_t s = kro::gdraw::SmallCapsSize(g->host);
    for (char ch : run) {
      const auto c = static_cast<uint8_t>(ch);
      const uint8_t u = ToUpper(c);
      sum += u != c ? table[u] * s / 100 : table[c];
    }
  } else {
    for (char ch : run) sum += table[static_cast<uint8_t>(ch)];
  }
  return sum;
}

// Twips of the page into internal units.
int32_t ToUnits(int64_t twips) { return static_cast<int32_t>(twips * kUnitsPerTwip); }

// Zoomed twips (what the device measures in the zoomed fonts) back to
// internal units.
int32_t ZoomedToUnits(const GInfo* g, int64_t twips) {
  const PageLayout* layout = g->layout;
  return static_cast<int32_t>(twips * kro::gdraw::DevicePpiX(layout) * kUnitsPerTwip /
                              kro::gdraw::LayoutPpiX(layout));
}

// Page twips to the zoomed twips drawn, rounded to the nearest.
int64_t Zoomed(const GInfo* g, int64_t twips) {
  const int64_t a = kro::gdraw::LayoutPpiX(g->layout), d = kro::gdraw::DevicePpiX(g->layout);
  if (a == d) return twips;
  const int64_t scaled = twips * a;
  return (scaled >= 0 ? scaled + d / 2 : scaled - d / 2) / d;
}

// Advances of the page in zoomed twips: each glyph stands where the sum of
// the page advances before it puts it, so that a run ends where it was
// measured to end at any zoom.
struct ZoomedAdvances {
  const GInfo* g;
  int64_t page = 0;   // page twips so far
  int64_t drawn = 0;  // zoomed twips so far
  int32_t Next(int64_t advance) {
    page += advance;
    const int64_t at = Zoomed(g, page);
    const int32_t step = static_cast<int32_t>(at - drawn);
    drawn = at;
    return step;
  }
};

int32_t Measure(GInfo* g, std::string_view run) {
  if (!g->font || !g->dc) return 0;
  gdi::Dc* dc = g->dc;
  const gdi::MapMode mode = dc->SetMapMode(gdi::MapMode::kTwips);
  const Choice c = Choose(g->font, g->text_style, true);
  const gdi::Font* previous = c.font ? dc->SelectFont(c.font) : nullptr;
  int32_t width = 0;
  if (!run.empty()) {
    width = c.table ? ToUnits(TableSum(g, run, c.table, g->text_style))
                    : ZoomedToUnits(g, dc->GetTextExtentPoint32(run).cx);
  }
  if (c.font) dc->SelectFont(previous);
  dc->SetMapMode(mode);
  return width;
}

// Draws a decoration line of thickness t from (x0, y) to (x1, y) in the text
// colour, leaving the pen's colour, thickness and position as they were.
void DecorationLine(GInfo* g, int32_t x0, int32_t x1, int32_t y, int32_t t) {
  const int32_t pen_x = g->pen_x, pen_y = g->pen_y;
  const uint32_t colour = GSetPenColour(g, g->text_fg);
  const int32_t thickness = GSetPenThickness(g, t);
  GDrawLine(g, x0, y, x1, y);
  GSetPenThickness(g, thickness);
  GSetPenColour(g, colour);
  g->pen_x = pen_x;
  g->pen_y = pen_y;
}

}  // namespace

int32_t GGetTextLength(GInfo* g, const char* text, int32_t length) { return Measure(g, RunOf(text, length)); }

int32_t GDrawText(GInfo* g, const char* text, int32_t length) {
  const std::string_view run = RunOf(text, length);
  if (!g->font || !g->dc) return 0;
  gdi::Dc* dc = g->dc;
  const int32_t style = g->text_style;
  const gdi::MapMode mode = dc->SetMapMode(gdi::MapMode::kTwips);
  const Choice c = Choose(g->font, style, false);
  const gdi::Font* previous = c.font ? dc->SelectFont(c.font) : nullptr;
  const gdi::BkMode bk = dc->SetBkMode(gdi::BkMode::kTransparent);
  dc->SetTextAlign(gdi::TextAlign::kBaseline);
  const gdi::Colour old_colour = dc->SetTextColor(kro::gdraw::PaletteColour(g->text_fg));
  const auto restore = [&] {
    dc->SetTextColor(old_colour);
    dc->SetTextAlign(gdi::TextAlign::kTop);
    dc->SetBkMode(bk);
    if (c.font) dc->SelectFont(previous);
    dc->SetMapMode(mode);
  };
  if (run.empty()) {
    restore();
    return 0;
  }
  const bool outline = dc->IsPrinting() && (g->text_fg & 0x00FFFFFF) != 0;
  if (outline) dc->BeginPath();

  int32_t px = kro::gdraw::ToPixelX(g, PenX(g));
  int32_t py = kro::gdraw::ToPixelY(g, PenY(g));
  const int64_t size = std::max<int64_t>(std::llabs(static_cast<int64_t>(g->font->spec.size)), kGFontMinSize);
  const int64_t r = kro::gdraw::RaisedSize(g->host);
  if (style & kGStyleSuperscript) {
    py -= kro::gdraw::PixelLength((100 - r) * (5 * size / 6) / 100, g->pixel_y);
  } else if (style & kGStyleSubscript) {
    py += kro::gdraw::PixelLength((100 - r) * (size / 4) / 100, g->pixel_y);
  }
  const int dpi_x = dc->GetDeviceCaps(gdi::DeviceCap::kLogPixelsX);
  const int dpi_y = dc->GetDeviceCaps(gdi::DeviceCap::kLogPixelsY);
  int32_t x = static_cast<int32_t>((static_cast<int64_t>(px) * kTwipsPerInch + dpi_x / 2) / dpi_x);
  const int32_t y = -static_cast<int32_t>((static_cast<int64_t>(py) * kTwipsPerInch + dpi_y / 2) / dpi_y);

  if (!c.table) {
    dc->ExtTextOut({x, y}, run);
  } else if ((style & kGStyleSmallCaps) && !(style & (kGStyleSuperscript | kGStyleSubscript))) {
    // Pieces of capitals (and everything else that equals its upper case) in
    // the normal font, pieces of lower case as capitals in the smaller font.
    const int64_t s = kro::gdraw::SmallCapsSize(g->host);
    std::vector<int32_t>& advances = Scratch().advances;
    std::string& piece = Scratch().piece;
    ZoomedAdvances zoomed{g};
    std::size_t at = 0;
    while (at < run.size()) {
      const bool lower = ToUpper(static_cast<uint8_t>(run[at])) != static_cast<uint8_t>(run[at]);
      advances.clear();
      piece.clear();
      int64_t width = 0;
      while (at < run.size()) {
        const auto ch = static_cast<uint8_t>(run[at]);
        const uint8_t upper = ToUpper(ch);
        if ((upper != ch) != lower) break;
        const int32_t advance =
            zoomed.Next(lower ? static_cast<int32_t>(c.table[upper] * s / 100) : c.table[ch]);
        piece.push_back(static_cast<char>(upper));
        advances.push_back(advance);
        width += advance;
        ++at;
      }
      dc->SelectFont(lower ? c.font : c.capitals);
      dc->ExtTextOut({x, y}, piece, advances);
      x += static_cast<int32_t>(width);
    }
  } else {
    std::vector<int32_t>& advances = Scratch().advances;
    advances.resize(run.size());
    const bool raised = style & (kGStyleSuperscript | kGStyleSubscript);
    ZoomedAdvances zoomed{g};
    for (std::size_t k = 0; k < run.size(); ++k) {
      const int32_t w = c.table[static_cast<uint8_t>(run[k])];
      advances[k] = zoomed.Next(raised ? static_cast<int32_t>(w * r / 100) : w);
    }
    dc->ExtTextOut({x, y}, run, advances);
  }

  if (outline) {
    dc->EndPath();
    const gdi::Brush brush = dc->SelectBrush(gdi::Brush::Solid(g->text_fg & 0x00FFFFFF));
    dc->FillPath();
    dc->SelectBrush(brush);
  }
  restore();
  const int32_t width = GGetTextLength(g, run.data(), static_cast<int32_t>(run.size()));

  // Decorations are drawn in pixels, after the text mapping is back.
  const int32_t pen_x = PenX(g), pen_y = PenY(g);
  if (style & kGStyleUnderline) {
    const bool given = g->host && g->host->underline_thickness != 0;
    const int32_t t = given ? g->host->underline_thickness : 1000;
    const int32_t o = given ? g->host->underline_offset : 1000;
    const int32_t line_y = kro::gdraw::GridY(g, pen_y) + kro::gdraw::GridY(g, o);
    DecorationLine(g, pen_x, pen_x + width + t, line_y, t);
    if (style & kGStyleDoubleUnderline) {
      DecorationLine(g, pen_x, pen_x + width + t, line_y + kro::gdraw::GridY(g, o) + t, t);
    }
  }
  if (style & kGStyleStrikeOut) {
    GFontMetrics metrics;
    GFontGetMetrics(g->font, &metrics);
    const int32_t a = metrics.ascent;
    const int32_t t = a / 9;
    DecorationLine(g, pen_x, pen_x + width + t, kro::gdraw::GridY(g, pen_y + t - 2 * a / 5), t);
  }
  g->pen_x += width;
  return width;
}

int32_t GDrawTextAt(GInfo* g, int32_t x, int32_t y, const char* text, int32_t length) {
  GMove(g, x, y);
  return GDrawText(g, text, length);
}

int32_t GFontTextLength(GFont* font, const char* text, int32_t length, int32_t style) {
  if (!font) return 0;
  const PageLayout* layout = font->host ? font->host->layout : nullptr;
  auto dc = kro::gdraw::MeasuringDc(layout);
  if (!dc) return 0;
  GInfo g{};
  g.host = font->host;
  g.layout = const_cast<PageLayout*>(layout);
  g.dc = dc.get();
  g.text_style = style;
  GSetFont(&g, font);
  const std::string_view run = RunOf(text, length);
  const Choice c = Choose(font, style, true);
  if (c.table || run.empty()) return Measure(&g, run);
  // Without a table: the device's extent in the plain normal font.
  const gdi::MapMode mode = dc->SetMapMode(gdi::MapMode::kTwips);
  gdi::Font* plain = font->normal[0] ? font->normal[0] : c.font;
  const gdi::Font* previous = plain ? dc->SelectFont(plain) : nullptr;
  const int64_t sum = plain ? dc->GetTextExtentPoint32(run).cx : 0;
  if (plain) dc->SelectFont(previous);
  dc->SetMapMode(mode);
  return ZoomedToUnits(&g, sum);
}
