// The Formatting bar's font and size boxes: the font list (every face the
// screen or the printer offers, one entry per script where a face has more
// than one), the program-wide list of outline faces, the size texts and the
// size list, how the font box finds the caret's face and what it sends when
// the user picks one, and how a font entry is drawn.
#ifndef WORDPROC_APP_FORMAT_BAR_H_
#define WORDPROC_APP_FORMAT_BAR_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "wordproc/app/commands/view_commands.h"

namespace scrivane {

// Font kinds (they combine).
inline constexpr uint32_t kFontOnPrinter = 0x100;
inline constexpr uint32_t kFontTrueType = 0x200;
inline constexpr uint32_t kFontDevice = 0x400;
// Character sets.
inline constexpr uint8_t kCharsetWestern = 0;
inline constexpr uint8_t kCharsetDefault = 1;
inline constexpr uint8_t kCharsetSymbol = 2;
inline constexpr uint8_t kCharsetMac = 77;

// The item of a font box entry.
struct FontListItem {
  std::string face;
  std::string script;
  uint8_t charset = 0;
  uint8_t pitch_family = 0;
  uint32_t kind = 0;
};

// One face in one script, as a font enumeration reports it.
struct FontEnumFace {
  std::string face;
  std::string script;
  uint8_t charset = 0;
  uint8_t pitch_family = 0;
  bool true_type = false;
  bool raster = false;
  bool device = false;
};

// An entry of the font box: its text and item.
struct FontEntry {
  std::string text;
  FontListItem item;
};

// The faces the font catalogue offers, one per script it covers.
std::vector<FontEnumFace> FontEnumerate();

// The font box's entries from an enumeration on the printer (kinds 0x100,
// 0x300 TrueType, 0x500 device fonts) or on the screen (raster faces left
// out; 0x200 TrueType, else 0). Faces of character set 77 or other than 0,
// 1 and 2 are left out, and with double-byte support the vertical faces
// (names beginning with '@'). A face listed more than once shows its script
// in brackets. Sorted by the locale's collation. Screen TrueType faces are
// added to true_type_faces when it is given.
std::vector<FontEntry> FontListBuild(const std::vector<FontEnumFace>& faces, bool printer, bool double_byte,
                                     std::vector<std::string>* true_type_faces);

// The program-wide list of screen TrueType faces, sorted without case.
std::vector<std::string>& TrueTypeFaceList();
void TrueTypeFaceListSort();

// A size in twips as the size box shows it: half points rounded, "%d" for
// whole points and "%.1f" for halves.
std::string SizeText(int32_t twips);
// The size box's text in twips: -1 empty, -2 not a number, 0 negative;
// blanks and tabs around it are ignored.
int32_t SizeFromText(const std::string& text);
// Sizes count from 20 to 32760 twips.
bool SizeValid(int32_t twips);
// The size list of a face: the 16 usual sizes for any but a raster face,
// whose own heights (twips) are given in raster_heights, in ascending order
// and each once.
std::vector<std::string> SizeList(bool raster, const std::vector<int32_t>& raster_heights);

// The entry the font box selects for a face and character set: the first
// entry beginning with the face, then from there the exact name with that
// character set (any with character set 1); -1 when none.
int FontEntryFind(const std::vector<FontEntry>& entries, const char* face, uint8_t charset);
// The set-format record for a picked text: face (at most 31 characters),
// character set and pitch of the entry with exactly that text, or the text
// itself with character set 1 and pitch 0. False for an empty text.
bool FontChosenFormat(const std::vector<FontEntry>& entries, const std::string& text, ViewCharFormat* out);

// Draws an entry: the focus rectangle, the highlight when selected, the kind
// mark of bitmap 134 and the text 22 pixels in.
void FontEntryDraw(gdi::Dc* dc, const gdi::Rect& rect, const FontEntry& entry, bool selected, bool focused);

}  // namespace scrivane

#endif  // WORDPROC_APP_FORMAT_BAR_H_
