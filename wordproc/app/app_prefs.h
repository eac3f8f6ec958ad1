// The preference block's defaults, its copy into each new document, and the
// profile section "Settings" that keeps the preferences between runs.
//
// A flag kept as text reads as on only when it is exactly "1", as off for any
// other non-empty text, and keeps the block's default when absent or empty.
// The folder and file texts hold at most 255 characters: a longer stored
// text is refused and the field stays empty.
#ifndef WORDPROC_APP_APP_PREFS_H_
#define WORDPROC_APP_APP_PREFS_H_

#include <cstdint>

#include "platform/win/profile.h"
#include "wordproc/app/app_record.h"

inline constexpr char kSettingsSection[] = "Settings";

// The main window's saved placement and the start-up dialog switch: program
// globals, read with the section and written by the main frame.
struct AppWindowSettings {
  int show_cmd = 3;
  int left = 0;
  int top = 0;
  int width = 0;  // 0: nothing saved
  int height = 0;
  int show_easy_start = 1;
};
AppWindowSettings& AppWindow();

// The 16-entry colour table (0xRGB) and a 12-bit colour widened to 24 bits
// (each hexadecimal digit repeated), as 0x00BBGGRR.
extern const uint16_t kPrefsColourTable16[16];
uint32_t PrefsWidenColour(uint16_t rgb12);
// Fills `table` (256 red, green, blue triples) with the default colour table.
void PrefsDefaultColours(uint8_t table[kDefaultColourTableEntries][3]);

// Fills the application's block with its defaults, then PrefsHook with no
// document.
void PrefsSetDefaults(AppRecord* app);
// With no document: core variable 2 becomes 5 and variable 8 becomes 2, and
// the block is remembered. In both cases the 24 named colours (the
// document's, or the defaults) go into the block's colour block with the
// current variables 8 and 2; with a document *out is cleared. Returns 0.
int32_t PrefsHook(DocRecord* doc, AppPrefs* block, int32_t* out);
// The application's block into the record, and the state word cleared.
void PrefsCopyToDocument(DocRecord* record);
// The block into the record (a column count of 0 becomes 1 with a gap of
// 18000 in the application's block first).
void PrefsCopyBlock(AppRecord* app, DocRecord* record);
// Clears the preference state word.
void PrefsTouch(AppRecord* app);

// Reads the section over the block: window values first, then rulers,
// codes, margins, guides, measure, core variables, spelling, the start-up
// dialog, the three texts, name above address, merge characters, AutoCorrect.
// A stored "KROV_NUMBERFORMAT" that names no unit reads as inches (5).
void AppLoadSettings(AppRecord* app, kro::win::ProfileSettings& profile);
// Writes the section in the same order, without the window values.
void AppSaveSettings(const AppRecord* app, kro::win::ProfileSettings& profile);

#endif  // WORDPROC_APP_APP_PREFS_H_
