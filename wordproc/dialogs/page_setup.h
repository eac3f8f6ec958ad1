// The page setup of a document (paper size and orientation, margins,
// columns, facing pages) and its document options (headers and footers,
// page numbering, date and time formats, superscript and small-caps sizes),
// exchanged with the page-setup sheet as the PageSetupData and
// DocOptionsData blocks of the data-block protocol.
//
// Both blocks live in the document record's dialog slots from Get to Free:
// one of each per document. Applying a page setup normalises the margins,
// rebuilds the pages (objects move with the margins, pages come and go),
// re-lays out every text frame, rebuilds the footnotes and tells the host
// the document changed (modified, undo history emptied: not undoable).
//
// Lengths are internal units (1/72000 inch), signed 32-bit.
#ifndef WORDPROC_DIALOGS_PAGE_SETUP_H_
#define WORDPROC_DIALOGS_PAGE_SETUP_H_

#include <cstdint>

struct AppPrefs;
struct DocRecord;
struct DocWorld;

namespace scrivane {

// The document record's dialog slots of the two blocks.
inline constexpr int kPageSetupSlot = 13;
inline constexpr int kDocOptionsSlot = 14;

// Paper-size table indexes: 0-5 named sizes, 6 "Custom".
inline constexpr int16_t kPaperCustom = 6;
inline constexpr int kPaperSizes = 7;
// The orientation byte: 0 portrait, 1 landscape; bit 7 set when the
// document refuses landscape (this program never sets it).
inline constexpr uint8_t kOrientationLandscape = 1;
inline constexpr uint8_t kOrientationRefused = 0x80;

// The smallest text area a page setup leaves (a third of an inch) and the
// largest paper (25 inches).
inline constexpr int32_t kMinTextArea = 24000;
inline constexpr int32_t kMaxPaper = 1800000;

// Core catalogue texts.
inline constexpr int32_t kMsgFormattingDocument = 515;

typedef struct PageSetupData {
  int32_t top;  // margins from the paper edge
  int32_t bottom;
  int32_t left;
  int32_t right;
  uint8_t mirror;
  uint32_t columns;
  int32_t gap;
  int32_t width;  // paper as shown (already swapped for landscape)
  int32_t height;
  int16_t paper_index;  // 0-5, or kPaperCustom
  uint8_t facing;
  uint8_t double_spread;
  uint8_t orientation;  // kOrientation... bits
} PageSetupData;

typedef struct DocOptionsData {
  uint32_t first_page_number;
  int16_t number_style;  // list indexes of the Options page
  int16_t date_format;
  int16_t time_format;
  int32_t header_margin;  // from the paper edge
  int32_t footer_margin;
  uint8_t use_headers;
  uint8_t show_on_first_page;
  int32_t superscript_size;  // percent in 16.16 fixed point
  int32_t small_caps_size;
} DocOptionsData;

// The list entries of the Options page and the codes they store.
inline constexpr int kNumberStyles = 5;
inline constexpr int kDateFormats = 16;
inline constexpr int kTimeFormats = 5;
extern const char* const kNumberStyleNames[kNumberStyles];
extern const uint8_t kNumberStyleCodes[kNumberStyles];
extern const char* const kDateFormatNames[kDateFormats];
extern const uint8_t kDateFormatCodes[kDateFormats];
extern const char* const kTimeFormatNames[kTimeFormats];
extern const char* const kPaperNames[kPaperSizes];

// What the page setup needs of the program shell; installed at start-up
// (DocumentSettingsSetServices). A call left null is skipped.
struct DocumentSettingsServices {
  // Rebuilds the pages from the record's page setup (check_only 0): 0 on
  // success. With check_only set only asks whether the layout may change
  // (core message 122 when objects would be lost): 0 yes, 1 no.
  int32_t (*page_geometry)(DocRecord* doc, int32_t check_only) = nullptr;
  // The document structure shows one page across or not.
  void (*one_page_across)(DocWorld* world, int32_t on) = nullptr;
  // The view's page size in pixels follows the record.
  void (*update_page_size)(DocRecord* doc) = nullptr;
  // The pages-across mode changed: the view's zoom is kept in the record,
  // the view refreshed and an open zoom dialog updated.
  void (*refresh_view)(DocRecord* doc) = nullptr;
  // Repaints the document's view window.
  void (*invalidate_view)(DocRecord* doc) = nullptr;
  // Drops the document's cached font data (after a size percentage changed).
  void (*fonts_refresh)(DocRecord* doc) = nullptr;
  // The application's preference record and its change mark.
  AppPrefs* (*prefs)() = nullptr;
  void (*prefs_touch)() = nullptr;
};
void DocumentSettingsSetServices(const DocumentSettingsServices* services);
const DocumentSettingsServices& DocumentSettingsGetServices();

// The table size of a paper index 0-6 in portrait; other indexes leave the
// outputs untouched.
void PaperSizeGet(DocRecord* doc, int32_t index, int32_t* width, int32_t* height);
// The block from the document record: 0, or 1 when one is out or memory ran out.
int32_t PageSetupDataGet(DocRecord* doc, PageSetupData** out);
// Copies block into the document's block.
int32_t PageSetupDataStore(DocRecord* doc, const PageSetupData* block);
// PageSetupUpdate(doc, block, 0); 0.
int32_t PageSetupDataApply(DocRecord* doc, PageSetupData* block);
// Frees the document's block; 0, also when none is out.
int32_t PageSetupDataFree(DocRecord* doc, PageSetupData* block);

// Applies a page setup (mode 0, block PageSetupData) or only the header
// and footer settings of the Options page (mode 2, block DocOptionsData),
// then rebuilds and reformats the document. 1 when the user declined the
// layout change (nothing changed), else 0.
int32_t PageSetupUpdate(DocRecord* doc, void* block, int32_t mode);
// Repairs the margins of the record and of prefs (when given); 1 when the
// record's margins changed.
int32_t PageMarginsValidate(DocRecord* doc, AppPrefs* prefs);

// The options block: 0, 1 when one is out or memory ran out.
int32_t DocOptionsDataGet(DocRecord* doc, DocOptionsData** out);
int32_t DocOptionsDataApply(DocRecord* doc, DocOptionsData* block);
int32_t DocOptionsDataFree(DocRecord* doc, DocOptionsData* block);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_PAGE_SETUP_H_
