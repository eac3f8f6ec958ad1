// Font requests and the fonts made from them.
//
// A LogFont asks for a face, a height, a weight, italics and an angle; a Font
// is the installed face that answers it (see FontCatalog for how face names
// map). Metrics and advances come from the face's own tables in design units,
// scaled to the request's height, so they do not depend on the screen, on
// hinting or on the zoom: the same request measures the same everywhere.
//
// Heights are in the logical units of the device context the font is used
// on: a negative height is the character (em) height, a positive height the
// cell height (ascent + descent), 0 a default of 12 points.
#ifndef PLATFORM_GDI_FONT_H_
#define PLATFORM_GDI_FONT_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gdi/types.h"

typedef struct _PangoFont PangoFont;

namespace gdi {

// Longest face name of a request, in bytes, without the terminating NUL.
constexpr std::size_t kMaxFaceName = 31;

struct LogFont {
  std::int32_t height = 0;              // logical units, see above
  std::int32_t escapement = 0;          // angle of the baseline, tenths of a degree counter-clockwise
  std::int32_t orientation = 0;         // kept with the escapement; glyphs turn with the baseline
  std::int32_t weight = kWeightNormal;  // 100-900; 0 means normal
  bool italic = false;
  std::uint8_t charset = kCharsetDefault;
  std::array<char, kMaxFaceName + 1> face{};  // Windows-1252, NUL-terminated

  // Sets the face name, cut to kMaxFaceName bytes.
  void SetFace(std::string_view name);
  std::string_view Face() const;
};

// Text metrics in logical units (GetTextMetrics).
struct TextMetrics {
  std::int32_t height = 0;  // ascent + descent
  std::int32_t ascent = 0;
  std::int32_t descent = 0;
  std::int32_t internal_leading = 0;  // height - em height
  std::int32_t external_leading = 0;  // extra line gap the face asks for
  std::int32_t ave_char_width = 0;
  std::int32_t max_char_width = 0;
  std::int32_t weight = kWeightNormal;
  bool italic = false;
  bool true_type = true;
  std::uint8_t charset = kCharsetDefault;
};

class Font {
 public:
  // A font for the request. Never fails: an unknown face is substituted, and
  // a machine without any font gives a font that draws nothing but still
  // measures.
  static std::unique_ptr<Font> Create(const LogFont& request);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const LogFont& request() const { return request_; }
  // The installed family the font draws with (UTF-8).
  const std::string& family() const { return family_; }
  int units_per_em() const { return units_per_em_; }

  // The em height in logical units; `default_em` (logical units) stands for a
  // request of height 0.
  double EmHeight(double default_em) const;
  // Metrics at em height `em` (logical units).
  TextMetrics Metrics(double em) const;
  // Metrics(em).height alone.
  std::int32_t Height(double em) const;
  // Advance of one Windows-1252 character at em height `em`, rounded to whole
  // logical units (text extents are sums of these).
  std::int32_t Advance(std::uint8_t byte, double em) const;
  std::int32_t DesignAdvance(std::uint8_t byte) const { return advances_[byte]; }
  std::uint32_t Glyph(std::uint8_t byte) const { return glyphs_[byte]; }

  // The pango font that draws the glyphs, at kNominalPixels per em; null
  // when no font is installed at all.
  PangoFont* pango_font() const { return pango_font_; }
  static constexpr int kNominalPixels = 1024;

 private:
  Font() = default;
  // The face's own data for a resolved family, weight and slant, at no size.
  static std::unique_ptr<Font> LoadFace(const std::string& family, int weight, bool italic);

  LogFont request_;
  std::string family_;
  PangoFont* pango_font_ = nullptr;
  int units_per_em_ = 2048;
  int win_ascent_ = 1854;
  int win_descent_ = 434;
  int hhea_ascender_ = 1854;
  int hhea_descender_ = -434;
  int hhea_line_gap_ = 67;
  int avg_char_width_ = 1024;
  int max_advance_ = 2048;
  std::array<std::uint32_t, 256> glyphs_{};
  std::array<std::int32_t, 256> advances_{};
};

}  // namespace gdi

#endif  // PLATFORM_GDI_FONT_H_
