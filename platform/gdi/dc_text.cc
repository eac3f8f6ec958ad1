// Device contexts: text.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/gdi/dc.h"

namespace gdi {
namespace {

constexpr double kDefaultEmPoints = 12;
constexpr double kPointsPerInch = 72;
// Glyphs handed to pango at a time.
constexpr std::size_t kGlyphChunk = 512;

}  // namespace

// The result is in logical units. A font of height 0 takes 12 points: 12 * 1440 / 72 = 240 in
// twips mode, or 12 * 96 / 72 = 16 at 96 dpi otherwise. Without a font the em is 0.
double Dc::FontEmHeight() const {
  if (!state_.font) return 0;
  const double default_em = state_.map_mode == MapMode::kTwips
                                ? kDefaultEmPoints * kTwipsPerInch / kPointsPerInch
                                : kDefaultEmPoints * dpi_y_ / kPointsPerInch;
  return state_.font->EmHeight(default_em);
}

TextMetrics Dc::GetTextMetrics() const {
  if (!state_.font) return {};
  return state_.font->Metrics(FontEmHeight());
}

Size Dc::GetTextExtentPoint32(std::string_view text) const {
  if (!state_.font) return {};
  const double em = FontEmHeight();
  std::int64_t width = 0;
  // Each advance is rounded on its own before it is added, as ExtTextOut does, so the extent
  // matches what is drawn without explicit advances. The cast keeps bytes above 0x7F from becoming
  // negative table indices.
  for (char c : text) width += state_.font->Advance(static_cast<std::uint8_t>(c), em);
  return {static_cast<std::int32_t>(std::clamp<std::int64_t>(width, INT32_MIN, INT32_MAX)),
          state_.font->Height(em)};
}

void Dc::ExtTextOutOpaque(const Rect& r) {
  Log("ExtTextOutOpaque", {r.left, r.top, r.right, r.bottom});
  // Logging is off during the fill so that the call is recorded once, under its own name. The old
  // value is put back rather than true, because the caller may itself have switched logging off.
  const bool logging = logging_;
  logging_ = false;
  FillRect(r, Brush::Solid(state_.bk_colour));
  logging_ = logging;
}

void Dc::DrawText(std::string_view text, const Rect& r) {
  Log("DrawText", {r.left, r.top, r.right, r.bottom}, text);
  if (!state_.font || text.empty() || r.IsEmpty()) return;
  const bool logging = logging_;
  logging_ = false;
  // The saved state bounds the clip set next, so it ends with this call.
  const int saved = SaveDC();
  IntersectClipRect(r);
  const TextMetrics metrics = GetTextMetrics();
  const TextAlign align = SetTextAlign(TextAlign::kTop);
  // Centres the line vertically: a 30-unit rectangle with an 18-unit line starts 6 units down. A
  // line taller than the rectangle gets a negative offset and is clipped at both edges. The offset
  // is to the top of the cell, hence the top alignment set just before.
  ExtTextOut(Point{r.left, r.top + (r.Height() - metrics.height) / 2}, text);
  SetTextAlign(align);
  RestoreDC(saved);
  logging_ = logging;
}

void Dc::DrawFocusRect(const Rect& r) {
  Log("DrawFocusRect", {r.left, r.top, r.right, r.bottom});
  if (r.IsEmpty()) return;
  const bool logging = logging_;
  logging_ = false;
  // Walk the edge once, clockwise from the top left corner.
  int step = 0;
  // The step counter runs on through all four edges, so the alternation continues round the
  // corners. A pixel must be visited only once, since a second inversion would undo the first;
  // each edge therefore starts past the corner already walked. A 3 by 3 rectangle takes 3 + 2 + 2
  // + 1 = 8 steps and inverts 4 pixels.
  auto dot = [&](int x, int y) {
    if (step++ % 2 == 0) InvertRect(Rect{x, y, x + 1, y + 1});
  };
  for (int x = r.left; x < r.right; ++x) dot(x, r.top);
  for (int y = r.top + 1; y < r.bottom; ++y) dot(r.right - 1, y);
  // In a rectangle one pixel high the bottom edge is the top edge, already walked; the test on the
  // width below does the same for the left edge.
  if (r.bottom - 1 > r.top)
    for (int x = r.right - 2; x >= r.left; --x) dot(x, r.bottom - 1);
  if (r.right - 1 > r.left)
    for (int y = r.bottom - 2; y > r.top; --y) dot(r.left, y);
  logging_ = logging;
}

// Draws the run, or adds its outlines to the path while one is open. Explicit advances apply to
// the leading characters, and the font supplies the rest. The call is logged even when there is no
// font or no text.
void Dc::ExtTextOut(Point p, std::string_view text, std::span<const std::int32_t> advances) {
  if (logging_) {
    std::vector<std::int64_t> args = {p.x, p.y};
    for (std::int32_t a : advances) args.push_back(a);
    (sink_ ? *sink_ : calls_).push_back(DcCall{"ExtTextOut", std::move(args), std::string(text)});
  }
  const Font* font = state_.font;
  if (!font || text.empty()) return;
  Flush();
  const double em = FontEmHeight();
  const TextMetrics metrics = font->Metrics(em);

  // Logical offsets of each glyph from the reference point along the baseline.
  // Buffers are kept in the context, so a run allocates nothing once they
  // have grown to the longest run.
  std::vector<std::int64_t>& offsets = text_offsets_;
  // One entry more than there are characters: entry i is where glyph i starts and the last is the
  // run's width. Advances 5, 7, 6 give 0, 5, 12, 18.
  offsets.assign(text.size() + 1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int32_t advance =
        i < advances.size() ? advances[i] : font->Advance(static_cast<std::uint8_t>(text[i]), em);
    offsets[i + 1] = offsets[i] + advance;
  }
  const double scale_x = ScaleX();
  const double scale_y = ScaleY();
  const double x0 = DevX(p.x);
  const double y0 = DevY(p.y);
  // With top alignment the baseline lies the ascent below the point.
  const double down = state_.text_align == TextAlign::kTop ? metrics.ascent * scale_y : 0.0;
  // Tenths of a degree to radians: 900 becomes pi / 2. Cairo turns clockwise for positive angles
  // with y pointing down, so the rotations below negate it.
  const double angle = font->request().escapement / 10.0 * std::numbers::pi / 180.0;
  const double em_device = em * scale_y;

  // With a path open, no background is painted and cairo_new_path must not run, since it would
  // discard what the path already holds.
  const bool draw = !path_open_;
  if (draw && state_.bk_mode == BkMode::kOpaque) {
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_translate(cr_, x0, y0);
    cairo_rotate(cr_, -angle);
    cairo_rectangle(cr_, 0, down - metrics.ascent * scale_y, offsets.back() * scale_x,
                    metrics.height * scale_y);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    const Colour bk = state_.bk_colour;
    cairo_set_source_rgb(cr_, RedOf(bk) / 255.0, GreenOf(bk) / 255.0, BlueOf(bk) / 255.0);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  // The opaque background comes before this test, so a font that cannot draw still paints its box.
  if (!font->pango_font() || em_device <= 0) return;

  // Glyphs are loaded at 1024 pixels per em and shrunk: a device em of 16 gives 1/64. Offsets are
  // divided by the same factor to cancel it.
  const double s = em_device / Font::kNominalPixels;
  cairo_save(cr_);
  cairo_translate(cr_, x0, y0);
  cairo_rotate(cr_, -angle);
  cairo_translate(cr_, 0, down);
  cairo_scale(cr_, s, s);
  if (draw) {
    cairo_new_path(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    const Colour c = state_.text_colour;
    cairo_set_source_rgb(cr_, RedOf(c) / 255.0, GreenOf(c) / 255.0, BlueOf(c) / 255.0);
  }
  if (draw) {
    // Straight to cairo with the font's scaled font, each glyph at its
    // offset in the scaled space (cairo rounds it to the device pixel).
    if (cairo_scaled_font_t* scaled =
            pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font->pango_font()))) {
      thread_local std::vector<cairo_glyph_t> out;
      out.clear();
      const double unit = scale_x / s;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        const std::uint32_t glyph = font->Glyph(c);
        // A control character without a glyph is not drawn but still takes its advance; other
        // characters without one show glyph 0.
        if (glyph == 0 && c < 0x20) continue;
        out.push_back(cairo_glyph_t{glyph, static_cast<double>(offsets[i]) * unit, 0.0});
      }
      cairo_set_scaled_font(cr_, scaled);
      cairo_show_glyphs(cr_, out.data(), static_cast<int>(out.size()));
      cairo_restore(cr_);
      return;
    }
  }
  // Glyphs go out in chunks, each placed at its own start, so that pango's
  // 32-bit glyph units hold the widths of runs of any length.
  if (!glyphs_) glyphs_ = pango_glyph_string_new();
  PangoGlyphString* glyphs = glyphs_;
  // An em here is 1024 pixels of 1024 pango units, so a 32-bit int holds just under 2048 ems; 512
  // glyphs of one em use a quarter of that.
  for (std::size_t first = 0; first < text.size(); first += kGlyphChunk) {
    const std::size_t n = std::min(kGlyphChunk, text.size() - first);
    pango_glyph_string_set_size(glyphs, static_cast<int>(n));
    const double start = offsets[first] * scale_x / s;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = first + k;
      PangoGlyphInfo& g = glyphs->glyphs[k];
      g.glyph = font->Glyph(static_cast<std::uint8_t>(text[i]));
      if (g.glyph == 0 && static_cast<std::uint8_t>(text[i]) < 0x20) g.glyph = PANGO_GLYPH_EMPTY;
      // Each glyph sits at its own rounded offset, so errors do not add up.
      const double here = offsets[i] * scale_x / s - start;
      const double next = offsets[i + 1] * scale_x / s - start;
      g.geometry.width =
          static_cast<int>(std::llround(next * PANGO_SCALE) - std::llround(here * PANGO_SCALE));
      g.geometry.x_offset = 0;
      g.geometry.y_offset = 0;
      g.attr.is_cluster_start = 1;
      glyphs->log_clusters[k] = static_cast<int>(k);
    }
    cairo_move_to(cr_, start, 0);
    if (draw) {
      pango_cairo_show_glyph_string(cr_, font->pango_font(), glyphs);
    } else {
      pango_cairo_glyph_string_path(cr_, font->pango_font(), glyphs);
    }
  }
  // Cairo's path is not part of the saved state, so outlines added above outlive this restore.
  cairo_restore(cr_);
}

}  // namespace gdi
