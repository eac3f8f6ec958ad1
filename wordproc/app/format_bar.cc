/*
 * Supplies the font and size combos with their contents and turns what the user picks or types
 * back into values. Catalogue families become faces, FontListBuild filters, labels and sorts these
 * into entries, and FontEntryFind and FontChosenFormat map between those entries and a face with
 * its charset. Sizes travel as twentieths of a point and are shown rounded to half points.
 * FontEntryDraw paints one row of the font list.
 */
#include "wordproc/app/format_bar.h"

#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/gdi/font.h"
#include "platform/gdi/font_catalog.h"
#include "platform/gdi/system_values.h"
#include "wordproc/res/toolbar_images.h"

namespace scrivane {
namespace {

// Limits in twentieths of a point: 20 is 1 point and 32760 is 1638 points.
constexpr int32_t kSizeMin = 20;
constexpr int32_t kSizeMax = 32760;
constexpr int kUsualSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kTextIndent = 22;
constexpr char kScriptWestern[] = "Western";
constexpr char kScriptSymbol[] = "Symbol";

bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<FontEnumFace> FontEnumerate() {
  std::vector<FontEnumFace> faces;
  for (const gdi::FontFamilyScripts& f : gdi::FontCatalog::Get().FamilyScripts()) {
    FontEnumFace face;
    face.face = f.family;
    face.true_type = f.true_type;
    face.raster = !f.true_type;
    face.pitch_family = 0;
    // A family with both kinds of characters yields two faces, one per charset; a family that
    // reports neither still gets a Western one, so no family is lost.
    if (f.western || !f.symbol) {
      face.charset = kCharsetWestern;
      face.script = kScriptWestern;
      faces.push_back(face);
    }
    if (f.symbol) {
      face.charset = kCharsetSymbol;
      face.script = kScriptSymbol;
      faces.push_back(face);
    }
  }
  return faces;
}

std::vector<FontEntry> FontListBuild(const std::vector<FontEnumFace>& faces, bool printer, bool double_byte,
                                     std::vector<std::string>* true_type_faces) {
  std::vector<FontEntry> entries;
  std::map<std::string, int> count;
  for (const FontEnumFace& f : faces) {
    if (!printer && f.raster && !f.true_type) continue;
    if (f.charset == kCharsetMac || f.charset > kCharsetSymbol) continue;
    if (double_byte && !f.face.empty() && f.face[0] == '@') continue;
    FontEntry e;
    e.item.face = f.face;
    e.item.script = f.script;
    e.item.charset = f.charset;
    e.item.pitch_family = f.pitch_family;
    if (printer)
      e.item.kind = kFontOnPrinter | (f.true_type ? kFontTrueType : f.device ? kFontDevice : 0);
    else
      e.item.kind = f.true_type ? kFontTrueType : 0;
    // Holds for screen lists only, as printer entries carry kFontOnPrinter as well. A face listed
    // under two scripts is appended twice.
    if (e.item.kind == kFontTrueType && true_type_faces) true_type_faces->push_back(f.face);
    ++count[f.face];
    entries.push_back(std::move(e));
  }
  // Labels need a second pass because the count of a face is final only once all faces are in. A
  // face named Arial kept under both scripts becomes "Arial (Western)" and "Arial (Symbol)"; one
  // kept once stays plain "Arial".
  for (FontEntry& e : entries) {
    e.text = e.item.face;
    if (count[e.item.face] > 1 && !e.item.script.empty()) e.text += " (" + e.item.script + ")";
  }
  std::stable_sort(entries.begin(), entries.end(), [](const FontEntry& a, const FontEntry& b) {
    return std::strcoll(a.text.c_str(), b.text.c_str()) < 0;
  });
  return entries;
}

std::vector<std::string>& TrueTypeFaceList() {
  static std::vector<std::string> list;
  return list;
}

void TrueTypeFaceListSort() {
  std::vector<std::string>& list = TrueTypeFaceList();
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
}

// Rounds to the nearest half point and shows a decimal only for an odd number of halves: 210 gives
// 21 halves and "10.5", while 236 gives 24 halves and "12".
std::string SizeText(int32_t twips) {
  const int32_t halves = (twips + 5) / 10;
  char text[24];
  if (halves % 2 == 0)
    std::snprintf(text, sizeof text, "%d", static_cast<int>(halves / 2));
  else
    std::snprintf(text, sizeof text, "%.1f", halves / 2.0);
  return text;
}

// Returns twentieths of a point, so "10.5" gives 210. Blank text gives -1, and text that is not
// entirely one finite number gives -2. Negative numbers give 0, which SizeValid rejects just as it
// does the two error values.
int32_t SizeFromText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  if (begin == end) return -1;
  const std::string number = text.substr(begin, end - begin);
  char* stop = nullptr;
  const double value = std::strtod(number.c_str(), &stop);
  if (stop == number.c_str() || *stop != '\0' || !std::isfinite(value)) return -2;
  if (value < 0) return 0;
  const double twips = value * 20;
  // Clamped before the cast, since converting a double beyond the int32_t range is undefined.
  return twips > 2147483647.0 ? 2147483647 : static_cast<int32_t>(twips);
}

bool SizeValid(int32_t twips) { return twips >= kSizeMin && twips <= kSizeMax; }

std::vector<std::string> SizeList(bool raster, const std::vector<int32_t>& raster_heights) {
  std::vector<std::string> list;
  if (!raster) {
    for (int size : kUsualSizes) list.push_back(std::to_string(size));
    return list;
  }
  std::vector<int32_t> heights = raster_heights;
  std::sort(heights.begin(), heights.end());
  for (int32_t h : heights) {
    const std::string text = SizeText(h);
    // Different heights can round to the same label, such as 236 and 240, both "12"; the label is
    // listed once.
    if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
  }
  return list;
}

// Returns the index of the entry with exactly this face and charset, or -1; kCharsetDefault
// accepts any charset. The first loop finds a starting point by ignoring case and comparing only
// the prefix. Since a label begins with its face name, no exact match can lie before that point.
int FontEntryFind(const std::vector<FontEntry>& entries, const char* face, uint8_t charset) {
  const size_t n = std::strlen(face);
  int start = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (strncasecmp(entries[i].text.c_str(), face, n) == 0) {
      start = static_cast<int>(i);
      break;
    }
  }
  if (start < 0) return -1;
  for (size_t i = static_cast<size_t>(start); i < entries.size(); ++i) {
    const FontListItem& item = entries[i].item;
    if (item.face == face && (charset == kCharsetDefault || item.charset == charset))
      return static_cast<int>(i);
  }
  return -1;
}

// Matches the whole label, so "Arial (Symbol)" gives face "Arial" with the symbol charset. Text
// that matches no entry is taken as a face name itself, with the default charset. Empty text
// returns false and leaves out untouched.
bool FontChosenFormat(const std::vector<FontEntry>& entries, const std::string& text, ViewCharFormat* out) {
  if (text.empty()) return false;
  *out = ViewCharFormat{};
  out->size = sizeof(ViewCharFormat);
  out->mask = kFormatMaskFace | kFormatMaskCharset;
  const FontEntry* match = nullptr;
  for (const FontEntry& e : entries)
    if (e.text == text) {
      match = &e;
      break;
    }
  const std::string& face = match ? match->item.face : text;
  // Leaves the last byte of the face field free for the terminator, so a longer name is cut.
  const size_t n = std::min(face.size(), sizeof out->face - 1);
  std::memcpy(out->face, face.data(), n);
  out->charset = match ? match->item.charset : kCharsetDefault;
  out->pitch = match ? match->item.pitch_family : 0;
  return true;
}

namespace {

// The combos' proportional font: 8 points on a 96 dpi screen, weight 400.
const gdi::Font* ComboFont() {
  static const std::unique_ptr<gdi::Font> font = [] {
    gdi::LogFont request;
    // 8 * 96 / 72 is 10.67, rounded to 11; the negative sign requests character height rather than
    // cell height.
    request.height = -11;
    request.weight = 400;
    request.SetFace("MS Sans Serif");
    return gdi::Font::Create(request);
  }();
  return font.get();
}

}  // namespace

void FontEntryDraw(gdi::Dc* dc, const gdi::Rect& rect, const FontEntry& entry, bool selected, bool focused) {
  const gdi::Colour back = selected ? gdi::GetSysColour(gdi::SystemColour::kHighlight) : dc->GetBkColor();
  dc->FillRect(rect, gdi::Brush::Solid(back));
  if (selected) dc->SetTextColor(gdi::GetSysColour(gdi::SystemColour::kHighlightText));
  const uint32_t kind = entry.item.kind;
  // Stays -1 for a font that is neither TrueType nor a device font, and its row then has no mark.
  // The text is indented by kTextIndent either way, so names line up.
  int mark = -1;
  if (kind & kFontTrueType)
    mark = res::kFontKindTrueTypeX;
  else if (kind & kFontDevice)
    mark = res::kFontKindDeviceX;
  if (mark >= 0) {
    static std::unique_ptr<gdi::Bitmap> marks = res::FontKindBitmap();
    if (marks) {
      auto source = gdi::Dc::CreateForSurface(marks->surface(), marks->width(), marks->height());
      const int top = rect.top + (rect.Height() - res::kButtonHeight) / 2;
      // ANDing leaves the background unchanged under the picture's white pixels, so the mark also
      // sits properly on a highlighted row.
      dc->BitBlt({rect.left, top, rect.left + res::kButtonWidth, top + res::kButtonHeight}, *source,
                 {mark, 0}, gdi::Rop::kSrcAnd);
    }
  }
  const gdi::BkMode old_mode = dc->SetBkMode(gdi::BkMode::kTransparent);
  const gdi::Font* old_font = dc->SelectFont(ComboFont());
  dc->TextOut({rect.left + kTextIndent, rect.top + 2}, entry.text);
  dc->SelectFont(old_font);
  dc->SetBkMode(old_mode);
  if (focused) {
    const gdi::Pen pen = dc->SelectPen(gdi::Pen::Cosmetic(gdi::PenStyle::kDot, gdi::kBlack));
    // Without the null brush, Rectangle would fill the row and cover the text just drawn.
    const gdi::Brush brush = dc->SelectBrush(gdi::Brush::Null());
    dc->Rectangle(rect);
    dc->SelectBrush(brush);
    dc->SelectPen(pen);
  }
}

}  // namespace scrivane
