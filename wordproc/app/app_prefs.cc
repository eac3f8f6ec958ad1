/*
 * Keeps the word processor's preferences: it fills the block with starting values, reads and
 * writes the user's choices in a settings profile, and copies the block into documents.
 * PrefsSetDefaults must run before AppLoadSettings, because many settings without a stored value
 * keep what the block already holds. The unit for numbers and the core flags live in the core's
 * own variables, and PrefsHook copies them into a block. Window settings are kept once for the
 * whole process, outside the application record.
 */
#include "wordproc/app/app_prefs.h"

#include <cstring>
#include <string>

#include "core/units.h"
#include "core/variables.h"
#include "wordproc/objects/colours.h"

namespace {

AppWindowSettings g_window;
// The block PrefsHook was given without a document.
AppPrefs* g_hook_block = nullptr;

// Loading and saving share these key names. Changing one makes the value stored under the old name
// unreachable, and the user's choice falls back to the default.
constexpr char kVRuler[] = "VRuler";
constexpr char kHRuler[] = "HRuler";
constexpr char kShowCodes[] = "ShowCodes";
constexpr char kShowMargins[] = "ShowMargins";
constexpr char kFrameGuides[] = "ShowTextFrameGuides";
constexpr char kMarginGuides[] = "ShowTextMarginGuides";
constexpr char kMeasure[] = "CurrentMeasure";
constexpr char kNumberFormat[] = "KROV_NUMBERFORMAT";
constexpr char kCoreFlags[] = "KROV_FLAGS";
constexpr char kSpellAsYouType[] = "SpellAsYouType";
constexpr char kShowEasyStart[] = "ShowEasyStart";
constexpr char kDocuments[] = "Documents";
constexpr char kClipArt[] = "ClipArt";
constexpr char kOrganiser[] = "Organiser";
constexpr char kNameAboveAddress[] = "NameAboveAddress";
constexpr char kMergeFieldChar[] = "MergeFieldChar";
constexpr char kMergeRecordChar[] = "MergeRecordChar";
constexpr char kMergeHasHeader[] = "MergeHasHeader";
constexpr char kAutoCorrect[] = "AutoCorrectAsYouType";
constexpr char kCapitalise[] = "CapitaliseDayAndMonths";

// The length is not checked, so a list must not be longer than its field. A shorter list leaves
// the remaining bytes alone; in PrefsSetDefaults those are zero.
template <size_t N>
void Fill(uint8_t (&field)[N], std::initializer_list<uint8_t> values) {
  size_t i = 0;
  for (uint8_t v : values) field[i++] = v;
}

void ReadFlag(kro::win::ProfileSettings& profile, const char* key, uint8_t* flag) {
  const std::string text = profile.GetProfileString(kSettingsSection, key);
  // A missing or empty key keeps the present value. Any other text than "1" switches the flag off,
  // even "2" or "yes".
  if (text.empty()) return;
  *flag = text == "1" ? 1 : 0;
}

void WriteFlag(kro::win::ProfileSettings& profile, const char* key, uint8_t flag) {
  profile.WriteProfileString(kSettingsSection, key, flag ? "1" : "0");
}

uint8_t ReadByte(kro::win::ProfileSettings& profile, const char* key, int fallback) {
  // Only the low eight bits are kept: a stored 300 becomes 44.
  return static_cast<uint8_t>(profile.GetProfileInt(kSettingsSection, key, fallback));
}

// A folder or file text: refused (the field stays empty) when it does not
// fit the field.
void ReadPath(kro::win::ProfileSettings& profile, const char* key, char (&field)[kAppPathSize]) {
  const std::string text = profile.GetProfileString(kSettingsSection, key);
  field[0] = '\0';
  // The size must be smaller than the field, not equal, so that the closing zero copied by the + 1
  // fits as well.
  if (text.size() < sizeof field) std::memcpy(field, text.c_str(), text.size() + 1);
}

bool IsUnitCode(intptr_t value) { return value >= KROUnitPoint && value < kKROUnitCount; }

}  // namespace

AppWindowSettings& AppWindow() { return g_window; }

// Each colour has one hexadecimal digit for red, green and blue, in that order from the top.
const uint16_t kPrefsColourTable16[16] = {0xAAA, 0x000, 0xFFF, 0x68B, 0xE44, 0x5D5, 0xFF5, 0x555,
                                          0x0CF, 0xF0F, 0xFD0, 0x1C4, 0x98E, 0x766, 0x608, 0xDCB};

// Multiplying a digit by 0x11 repeats it, so 0 stays 0 and 0xF becomes the full 0xFF. Red ends up
// in the lowest byte: 0x68B gives 0xBB8866.
uint32_t PrefsWidenColour(uint16_t rgb12) {
  const uint32_t r = (rgb12 >> 8) & 0xF;
  const uint32_t g = (rgb12 >> 4) & 0xF;
  const uint32_t b = rgb12 & 0xF;
  return (r * 0x11) | ((g * 0x11) << 8) | ((b * 0x11) << 16);
}

void PrefsDefaultColours(uint8_t table[kDefaultColourTableEntries][3]) {
  auto set = [&](int i, int r, int g, int b) {
    table[i][0] = static_cast<uint8_t>(r);
    table[i][1] = static_cast<uint8_t>(g);
    table[i][2] = static_cast<uint8_t>(b);
  };
  // Entries 0 to 15 repeat the sixteen basic colours, widened to a byte per channel.
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = PrefsWidenColour(kPrefsColourTable16[i]);
    set(i, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  // Six ramps of 32 steps fill entries 16 to 207: red, green, blue, yellow, cyan and magenta. The
  // division comes last so that the ramp runs from 57 to exactly 255: (2295 + 255 * 31) / 40 is
  // 255.
  for (int k = 0; k < 32; ++k) {
    const int v = (2295 + 255 * k) / 40;
    set(16 + k, v, 60, 60);
    set(48 + k, 60, v, 60);
    set(80 + k, 60, 60, v);
    set(112 + k, v, v, 60);
    set(144 + k, 60, v, v);
    set(176 + k, v, 60, v);
  }
  // The last 48 entries, 208 to 255, run from black to white; dividing by 47 makes the final step
  // reach 255.
  for (int k = 0; k < 48; ++k) {
    const int g = 255 * k / 47;
    set(208 + k, g, g, g);
  }
}

void PrefsSetDefaults(AppRecord* app) {
  AppPrefs& p = app->prefs;
  // Fields not named below stay zero, so this must come before the first assignment.
  std::memset(&p, 0, sizeof p);
  p.vertical_ruler = p.horizontal_ruler = 1;
  Fill(p.flags_a, {1, 1, 1});
  p.words_a[0] = 2;
  p.flag_c = 1;
  std::memcpy(p.colour_table16, kPrefsColourTable16, sizeof p.colour_table16);
  p.page_width = 595440;
  p.page_height = 843336;
  for (int32_t& m : p.margins) m = 72000;
  p.distances[0] = p.distances[1] = 36000;
  Fill(p.bytes_a, {0, 0, 1, 2, 0});
  std::strcpy(p.default_font, "Arial");
  p.default_font_size = 12;
  // Taken from the margins, so these lines must follow the loop that sets them.
  p.lengths_a[0] = p.margins[2];
  p.lengths_a[1] = p.margins[2];
  p.lengths_a[2] = p.margins[3];
  p.lengths_a[3] = 36000;
  Fill(p.bytes_b, {0, 4, 0, 0, 0});
  p.show_margins = 1;
  p.words_c[0] = 120;
  p.words_c[1] = 160;
  Fill(p.bytes_c, {0, 0, 1});
  p.first_page_number = 1;
  p.decimal_char = '.';
  Fill(p.bytes_d, {1, 1, 0, 15});
  Fill(p.bytes_e, {2, 0});
  p.ppi_x = p.ppi_y = 72;
  Fill(p.bytes_f, {0, 4});
  Fill(p.bytes_g, {0, 1, 0, 0});
  p.copies = 1;
  Fill(p.bytes_h, {0, 2, 0});
  std::strcpy(p.spelling_text1, "Ra3Vudod:");
  p.merge_field_char = 9;
  p.merge_record_char = 10;
  p.merge_has_header = 1;
  p.byte_i = 1;
  p.lengths_b[0] = 432000;
  p.lengths_b[1] = 648000;
  p.word_e = 3000;
  Fill(p.bytes_l, {0, 1});
  p.words_f[1] = p.words_f[2] = 100;
  std::strcpy(p.spelling_text2, "Ra3Vudod:");
  p.columns = 1;
  p.column_gap = 18000;
  Fill(p.bytes_o, {0, 0, 32, 0, 0, 0});
  p.frame_guides = 1;
  p.autocorrect = 1;
  p.capitalise_days = 1;
  Fill(p.bytes_r, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0});
  p.zoom = 100;
  p.word_h = 1;
  p.longs_c[0] = 1000;
  Fill(p.bytes_t, {1, 0, 2, 0, 0, 0, 0, 70, 80, 0});
  PrefsDefaultColours(p.default_colours);
  app->last_horizontal_ruler = p.horizontal_ruler;
  app->last_vertical_ruler = p.vertical_ruler;
  // Comes last because it reads the core variables back into the block, which the memset would
  // otherwise clear. It also makes this block the one PrefsHook remembers, so the record must
  // outlive later calls.
  PrefsHook(nullptr, &p, nullptr);
}

// Without a document the core variables are reset first, so such a call after AppLoadSettings
// drops the loaded unit and flags. With a document they are only read.
int32_t PrefsHook(DocRecord* doc, AppPrefs* block, int32_t* out) {
  if (doc == nullptr) {
    KROSetVariable(KROV_NUMBERFORMAT, KROUnitInch);
    KROSetVariable(KROV_FLAGS, 2);
    g_hook_block = block;
  } else if (out != nullptr) {
    *out = 0;
  }
  // A call with a document but no block updates the remembered one; if there is none, nothing is
  // filled and the result is still 0.
  if (block == nullptr) block = g_hook_block;
  if (block == nullptr) return 0;
  PaletteToPrefs(doc != nullptr ? doc->world : nullptr, block->palette);
  block->core_flags = static_cast<int32_t>(KROGetVariable(KROV_FLAGS));
  block->number_format = static_cast<uint8_t>(KROGetVariable(KROV_NUMBERFORMAT));
  return 0;
}

void PrefsTouch(AppRecord* app) { app->prefs_state = 0; }

void PrefsCopyBlock(AppRecord* app, DocRecord* record) {
  // A column count of zero is replaced in the application's own block, not just in the copy, so
  // later documents get the same values. The gap is overwritten along with it.
  if (app->prefs.columns == 0) {
    app->prefs.columns = 1;
    app->prefs.column_gap = 18000;
  }
  std::memcpy(&record->prefs, &app->prefs, sizeof(AppPrefs));
}

void PrefsCopyToDocument(DocRecord* record) {
  // PrefsCopyBlock alone leaves prefs_state as it is; this function also clears it, once the copy
  // is made.
  PrefsCopyBlock(record->app, record);
  PrefsTouch(record->app);
}

void AppLoadSettings(AppRecord* app, kro::win::ProfileSettings& profile) {
  AppPrefs& p = app->prefs;
  g_window.show_cmd = static_cast<int>(profile.GetProfileInt(kSettingsSection, "WindowShowCmd", 3));
  g_window.left = static_cast<int>(profile.GetProfileInt(kSettingsSection, "WindowLeft", 0));
  g_window.top = static_cast<int>(profile.GetProfileInt(kSettingsSection, "WindowTop", 0));
  g_window.width = static_cast<int>(profile.GetProfileInt(kSettingsSection, "WindowWidth", 0));
  g_window.height = static_cast<int>(profile.GetProfileInt(kSettingsSection, "WindowHeight", 0));
  ReadFlag(profile, kVRuler, &p.vertical_ruler);
  ReadFlag(profile, kHRuler, &p.horizontal_ruler);
  ReadFlag(profile, kShowCodes, &p.show_codes);
  ReadFlag(profile, kShowMargins, &p.show_margins);
  // Here a missing key gives 0 whatever the block held, unlike the flags above, which keep their
  // value.
  p.frame_guides = ReadByte(profile, kFrameGuides, 0);
  p.margin_guides = ReadByte(profile, kMarginGuides, 0);
  p.measure = ReadByte(profile, kMeasure, 0);
  const intptr_t unit =
      static_cast<int32_t>(profile.GetProfileInt(kSettingsSection, kNumberFormat, KROUnitInch));
  // A stored number that is no known unit is replaced by inches before it reaches the core. The
  // block's own number_format is not changed here; PrefsHook copies it.
  KROSetVariable(KROV_NUMBERFORMAT, IsUnitCode(unit) ? unit : intptr_t{KROUnitInch});
  const intptr_t flags = profile.GetProfileInt(kSettingsSection, kCoreFlags, 2);
  // Only the lowest three bits come from the profile and the others keep their present state: with
  // 0x12 set and 5 stored, the result is 0x15.
  KROSetVariable(KROV_FLAGS, (KROGetVariable(KROV_FLAGS) & ~intptr_t{7}) | (flags & 7));
  ReadFlag(profile, kSpellAsYouType, &p.spell_as_you_type);
  g_window.show_easy_start = static_cast<int>(profile.GetProfileInt(kSettingsSection, kShowEasyStart, 1));
  ReadPath(profile, kDocuments, app->documents_folder);
  ReadPath(profile, kClipArt, app->clipart_folder);
  ReadPath(profile, kOrganiser, app->organiser_file);
  app->name_above_address = static_cast<int32_t>(
      profile.GetProfileInt(kSettingsSection, kNameAboveAddress, app->name_above_address));
  // From here on the present value is the fallback, so a missing key changes nothing.
  p.merge_field_char = ReadByte(profile, kMergeFieldChar, p.merge_field_char);
  p.merge_record_char = ReadByte(profile, kMergeRecordChar, p.merge_record_char);
  p.merge_has_header = ReadByte(profile, kMergeHasHeader, p.merge_has_header);
  p.autocorrect = ReadByte(profile, kAutoCorrect, p.autocorrect);
  p.capitalise_days = ReadByte(profile, kCapitalise, p.capitalise_days);
  // Taken again after loading, since PrefsSetDefaults recorded the rulers before the user's choice
  // was known.
  app->last_horizontal_ruler = p.horizontal_ruler;
  app->last_vertical_ruler = p.vertical_ruler;
}

void AppSaveSettings(const AppRecord* app, kro::win::ProfileSettings& profile) {
  const AppPrefs& p = app->prefs;
  WriteFlag(profile, kVRuler, p.vertical_ruler);
  WriteFlag(profile, kHRuler, p.horizontal_ruler);
  WriteFlag(profile, kShowCodes, p.show_codes);
  WriteFlag(profile, kShowMargins, p.show_margins);
  profile.WriteProfileInt(kSettingsSection, kFrameGuides, p.frame_guides);
  profile.WriteProfileInt(kSettingsSection, kMarginGuides, p.margin_guides);
  profile.WriteProfileInt(kSettingsSection, kMeasure, p.measure);
  // Read from the core and not from the block, whose copy can be older than the last change of the
  // unit.
  profile.WriteProfileInt(kSettingsSection, kNumberFormat,
                          static_cast<int>(KROGetVariable(KROV_NUMBERFORMAT)));
  // The whole value is stored, although AppLoadSettings takes back only its lowest three bits.
  profile.WriteProfileInt(kSettingsSection, kCoreFlags, static_cast<int>(KROGetVariable(KROV_FLAGS)));
  WriteFlag(profile, kSpellAsYouType, p.spell_as_you_type);
  profile.WriteProfileInt(kSettingsSection, kShowEasyStart, g_window.show_easy_start);
  profile.WriteProfileString(kSettingsSection, kDocuments, app->documents_folder);
  profile.WriteProfileString(kSettingsSection, kClipArt, app->clipart_folder);
  profile.WriteProfileString(kSettingsSection, kOrganiser, app->organiser_file);
  profile.WriteProfileInt(kSettingsSection, kNameAboveAddress, app->name_above_address);
  profile.WriteProfileInt(kSettingsSection, kMergeFieldChar, p.merge_field_char);
  profile.WriteProfileInt(kSettingsSection, kMergeRecordChar, p.merge_record_char);
  profile.WriteProfileInt(kSettingsSection, kMergeHasHeader, p.merge_has_header);
  profile.WriteProfileInt(kSettingsSection, kAutoCorrect, p.autocorrect);
  profile.WriteProfileInt(kSettingsSection, kCapitalise, p.capitalise_days);
}
