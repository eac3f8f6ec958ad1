/*
 * Turns a font request into glyph numbers, advances and metrics for the 256 Windows-1252 bytes.
 * Create resolves the face name through FontCatalog and copies the size-independent data from a
 * process-wide table, which LoadFace fills on the first use of a family, weight and slant. Size
 * enters only afterwards: EmHeight turns the requested height into an em, and Metrics, Height and
 * Advance scale design units by em / units per em and round the result.
 */
#include "platform/gdi/font.h"

#include <harfbuzz/hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/gdi/codepage.h"
#include "platform/gdi/font_catalog.h"
#include "platform/win/byte_io.h"

namespace gdi {
namespace {

std::int32_t Round(double v) { return static_cast<std::int32_t>(std::lround(v)); }

// Reads a table field, or 0 if its two bytes do not fit in the table. The signed form turns 0xFF38
// into -200, as descenders need.
int BigEndian16(const char* data, unsigned length, unsigned offset, bool is_signed) {
  if (offset + 2 > length) return 0;
  const std::uint16_t value = kro::GetBe16(data + offset);
  return is_signed ? static_cast<std::int16_t>(value) : value;
}

}  // namespace

void LogFont::SetFace(std::string_view name) {
  // Clearing all 32 bytes first guarantees the NUL, since at most 31 are copied over them.
  face.fill('\0');
  const std::size_t n = std::min(name.size(), kMaxFaceName);
  std::memcpy(face.data(), name.data(), n);
}

std::string_view LogFont::Face() const {
  return std::string_view(face.data(), ::strnlen(face.data(), face.size()));
}

std::unique_ptr<Font> Font::Create(const LogFont& request) {
  std::unique_ptr<Font> font(new Font());
  font->request_ = request;
  // The face array can be filled without SetFace, so its last byte is forced to NUL here.
  font->request_.face[kMaxFaceName] = '\0';
  FontCatalog& catalog = FontCatalog::Get();
  const std::string face = Cp1252ToUtf8(font->request_.Face());
  const std::string& family = catalog.ResolveFace(face);
  // Clamping gives weights 50 and 100 the same table entry. The request keeps the original number,
  // which Metrics reports.
  const int weight = request.weight <= 0 ? kWeightNormal : std::clamp(request.weight, 100, 1000);

  // What a face gives (its pango font, names, metrics and design advances)
  // depends only on the family, the weight and the slant, so it is loaded
  // once and shared by every size of it: a zoom makes all its fonts again.
  static std::mutex mutex;
  static auto* faces = new std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Font>>();
  const Font* loaded = nullptr;
  {
    // Loading under the lock keeps two callers from loading the same face. The pointer stays good
    // after unlocking because entries are neither removed nor changed once filled.
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = (*faces)[{family, weight, request.italic}];
    if (!slot) slot = LoadFace(family, weight, request.italic);
    loaded = slot.get();
  }
  font->family_ = loaded->family_;
  // Each Font owns one reference, dropped by its destructor, and the table's entry keeps its own.
  font->pango_font_ = loaded->pango_font_ ? PANGO_FONT(g_object_ref(loaded->pango_font_)) : nullptr;
  font->units_per_em_ = loaded->units_per_em_;
  font->win_ascent_ = loaded->win_ascent_;
  font->win_descent_ = loaded->win_descent_;
  font->hhea_ascender_ = loaded->hhea_ascender_;
  font->hhea_descender_ = loaded->hhea_descender_;
  font->hhea_line_gap_ = loaded->hhea_line_gap_;
  font->avg_char_width_ = loaded->avg_char_width_;
  font->max_advance_ = loaded->max_advance_;
  font->glyphs_ = loaded->glyphs_;
  font->advances_ = loaded->advances_;
  return font;
}

std::unique_ptr<Font> Font::LoadFace(const std::string& family, int weight, bool italic) {
  std::unique_ptr<Font> font(new Font());
  FontCatalog& catalog = FontCatalog::Get();
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family.c_str());
  pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, kNominalPixels * PANGO_SCALE);
  font->pango_font_ = pango_font_map_load_font(catalog.font_map(), catalog.context(), desc);
  pango_font_description_free(desc);

  // Without a pango font every byte advances half an em, 1024 of 2048 units, and the member
  // defaults serve as metrics, so text can still be measured.
  if (!font->pango_font_) {
    font->family_ = family;
    for (int c = 0; c < 256; ++c) font->advances_[c] = font->units_per_em_ / 2;
    return font;
  }
  if (PANGO_IS_FC_FONT(font->pango_font_)) {
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font->pango_font_));
    FcChar8* name = nullptr;
    if (pattern && FcPatternGetString(pattern, FC_FAMILY, 0, &name) == FcResultMatch && name) {
      font->family_ = reinterpret_cast<const char*>(name);
    }
  }
  if (font->family_.empty()) font->family_ = family;

  // The face is borrowed from the pango font and must not be destroyed here, unlike the table
  // blobs fetched below.
  hb_face_t* hb_face = hb_font_get_face(pango_font_get_hb_font(font->pango_font_));
  font->units_per_em_ = static_cast<int>(hb_face_get_upem(hb_face));
  if (font->units_per_em_ <= 0) font->units_per_em_ = 2048;

  unsigned length = 0;
  hb_blob_t* hhea = hb_face_reference_table(hb_face, HB_TAG('h', 'h', 'e', 'a'));
  const char* data = hb_blob_get_data(hhea, &length);
  // The last field read ends at byte 12. The descender is negative below the baseline, whereas
  // win_descent_ counts downwards, hence the sign change. These cell values stand unless the OS/2
  // table replaces them.
  if (length >= 12) {
    font->hhea_ascender_ = BigEndian16(data, length, 4, true);
    font->hhea_descender_ = BigEndian16(data, length, 6, true);
    font->hhea_line_gap_ = BigEndian16(data, length, 8, true);
    font->max_advance_ = BigEndian16(data, length, 10, false);
    font->win_ascent_ = font->hhea_ascender_;
    font->win_descent_ = -font->hhea_descender_;
  }
  hb_blob_destroy(hhea);
  hb_blob_t* os2 = hb_face_reference_table(hb_face, HB_TAG('O', 'S', '/', '2'));
  data = hb_blob_get_data(os2, &length);
  if (length >= 78) {
    font->avg_char_width_ = BigEndian16(data, length, 2, true);
    font->win_ascent_ = BigEndian16(data, length, 74, false);
    font->win_descent_ = BigEndian16(data, length, 76, false);
  }
  hb_blob_destroy(os2);
  // EmHeight divides by this sum, so it must be positive. An em of 2048 falls back to 1843 and
  // 204.
  if (font->win_ascent_ + font->win_descent_ <= 0) {
    font->win_ascent_ = font->units_per_em_ * 9 / 10;
    font->win_descent_ = font->units_per_em_ / 10;
  }

  // Advances in design units: a font of our own at the em scale, so that
  // pango's size and hinting play no part.
  hb_font_t* design = hb_font_create(hb_face);
  for (int c = 0; c < 256; ++c) {
    hb_codepoint_t glyph = 0;
    const char32_t code = Cp1252ToUnicode(static_cast<std::uint8_t>(c));
    // Codes below 0x20 are not looked up: they keep glyph 0 and its advance, and ExtTextOut leaves
    // them undrawn.
    if (code >= 0x20 && !hb_font_get_nominal_glyph(design, code, &glyph)) glyph = 0;
    font->glyphs_[c] = glyph;
    font->advances_[c] = static_cast<std::int32_t>(hb_font_get_glyph_h_advance(design, glyph));
  }
  hb_font_destroy(design);
  // Must follow the loop, which fills the advance of 'x'.
  if (font->avg_char_width_ <= 0) font->avg_char_width_ = font->advances_['x'];
  return font;
}

Font::~Font() {
  if (pango_font_) g_object_unref(pango_font_);
}

// A height of -16 is an em of 16. A height of 16 is the whole cell: with 2048 units per em, ascent
// 1854 and descent 434, the em is 16 * 2048 / 2288, about 14.3. Converting before negating avoids
// overflow at the lowest 32-bit value.
double Font::EmHeight(double default_em) const {
  const std::int32_t h = request_.height;
  if (h < 0) return -static_cast<double>(h);
  if (h > 0) return static_cast<double>(h) * units_per_em_ / (win_ascent_ + win_descent_);
  return default_em;
}

TextMetrics Font::Metrics(double em) const {
  const double scale = em / units_per_em_;
  TextMetrics m;
  m.ascent = Round(win_ascent_ * scale);
  m.descent = Round(win_descent_ * scale);
  // Summing the rounded parts keeps the three values consistent: at em 16 the default metrics give
  // 14 + 3 = 17, though the unrounded sum is nearly 18.
  m.height = m.ascent + m.descent;
  m.internal_leading = std::max(0, m.height - Round(em));
  // The line gap is reduced by whatever the cell already exceeds ascender minus descender. A gap
  // of 67 with a cell 112 units larger gives -45, reported as 0.
  const int gap = hhea_line_gap_ - ((win_ascent_ + win_descent_) - (hhea_ascender_ - hhea_descender_));
  m.external_leading = std::max(0, Round(gap * scale));
  m.ave_char_width = Round(avg_char_width_ * scale);
  m.max_char_width = Round(max_advance_ * scale);
  m.weight = request_.weight <= 0 ? kWeightNormal : request_.weight;
  m.italic = request_.italic;
  m.true_type = pango_font_ != nullptr;
  m.charset = request_.charset;
  return m;
}

// Rounds the two parts separately, as Metrics does; rounding their sum could differ by one.
std::int32_t Font::Height(double em) const {
  const double scale = em / units_per_em_;
  return Round(win_ascent_ * scale) + Round(win_descent_ * scale);
}

std::int32_t Font::Advance(std::uint8_t byte, double em) const {
  // Halves round away from zero: 1024 units at em 15 of 2048 is 7.5, so 8.
  return Round(advances_[byte] * em / units_per_em_);
}

}  // namespace gdi
