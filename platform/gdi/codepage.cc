/*
 * Converts text between Windows-1252, UTF-8 and single code points. Three of the functions pass
 * straight through to their kro::win versions; Utf8ToCp1252 decodes the UTF-8 here and looks each
 * code point up through UnicodeToCp1252.
 */
#include "platform/gdi/codepage.h"

#include "platform/win/codepage.h"

namespace gdi {

char32_t Cp1252ToUnicode(std::uint8_t byte) { return kro::win::Cp1252ToUnicode(byte); }

std::uint8_t UnicodeToCp1252(char32_t code, std::uint8_t fallback) {
  return kro::win::UnicodeToCp1252(code, fallback);
}

std::string Cp1252ToUtf8(std::string_view text) { return kro::win::Cp1252ToUtf8(text); }

std::string Utf8ToCp1252(std::string_view text, char fallback) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto fb = static_cast<std::uint8_t>(fallback);
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    int extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      out.push_back(static_cast<char>(fb));
      ++i;
      continue;
    }
    // The last continuation byte must still lie inside the text: a lone 0xC3 at the end gives 0 +
    // 1 < 1, which fails.
    bool ok = i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto cont = static_cast<std::uint8_t>(text[i + k]);
      if ((cont & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      code = (code << 6) | (cont & 0x3F);
    }
    // Only the lead byte is given up and decoding resumes at the next byte, so 0xC3 followed by
    // 'A' gives "?A" and the letter survives.
    if (!ok) {
      out.push_back(static_cast<char>(fb));
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(UnicodeToCp1252(code, fb)));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

}  // namespace gdi
