/*
 * Tests the preference block against a profile that the fixture sets up afresh for each test. The
 * fixture fills a zeroed record with the defaults; a test then stores entries or changes the
 * block, loads or saves the section, and checks the block, the core variables or the window
 * globals. The defaults have to go in before a load, since an absent entry can leave the block as
 * it was. The core variables and window values live outside the record, so tests share them and
 * must reset them.
 */
#include "wordproc/app/app_prefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/variables.h"
#include "platform/win/testutil.h"

namespace {

using kro::win::ProfileSettings;

class PrefsTest : public ::testing::Test {
 protected:
  // The record is zeroed before the defaults go in, so a field they leave alone reads as 0.
  // AppWindow is global and would otherwise carry one test's loaded values into the next.
  void SetUp() override {
    profile.SetRegistryKey("Tarrow International");
    profile.SetProfileName("Scrivane");
    app = std::make_unique<AppRecord>();
    std::memset(app.get(), 0, sizeof(AppRecord));
    PrefsSetDefaults(app.get());
    AppWindow() = AppWindowSettings{};
  }
  void Store(const char* key, const char* text) { profile.WriteProfileString(kSettingsSection, key, text); }
  void Store(const char* key, int value) { profile.WriteProfileInt(kSettingsSection, key, value); }

  // Declared ahead of profile, so it is built first and destroyed last, and profile never exists
  // without it.
  kro::win::testing::ScopedRegistryDir registry;
  ProfileSettings profile;
  std::unique_ptr<AppRecord> app;
};

TEST_F(PrefsTest, DefaultsOfTheBlock) {
  const AppPrefs& p = app->prefs;
  EXPECT_EQ(p.vertical_ruler, 1);
  EXPECT_EQ(p.horizontal_ruler, 1);
  EXPECT_EQ(p.page_width, 595440);
  EXPECT_EQ(p.page_height, 843336);
  EXPECT_EQ(p.margins[0], 72000);
  EXPECT_EQ(p.lengths_a[3], 36000);
  EXPECT_STREQ(p.default_font, "Arial");
  EXPECT_EQ(p.default_font_size, 12);
  EXPECT_EQ(p.zoom, 100);
  EXPECT_EQ(p.columns, 1);
  EXPECT_EQ(p.column_gap, 18000);
  EXPECT_EQ(p.frame_guides, 1);
  EXPECT_EQ(p.bytes_d[3], 15);
  EXPECT_EQ(p.bytes_t[7], 70);
  EXPECT_STREQ(p.spelling_text2, "Ra3Vudod:");
  // The hook set the core's unit to inches and its flags to 2, and copied
  // them with the 24 named colours into the colour block.
  EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), 5);
  EXPECT_EQ(p.number_format, 5);
  EXPECT_EQ(p.core_flags, 2);
  // A named colour whose value is 0 cannot be told from an empty row, so the count is only held
  // above 20 and not to the full 24.
  int coloured = 0;
  for (const PaletteSourceRow& row : p.palette) coloured += row.value != 0 ? 1 : 0;
  EXPECT_GT(coloured, 20);
  EXPECT_EQ(app->last_horizontal_ruler, 1);
}

TEST_F(PrefsTest, ColourTables) {
  // Red 6, green 8 and blue B double to 66, 88 and BB; with blue as the high byte they read
  // 0xBB8866.
  EXPECT_EQ(PrefsWidenColour(0x68B), 0xBB8866u);
  EXPECT_EQ(app->prefs.colour_table16[4], 0xE44);
  // The samples sit where the table's pattern changes: 47 and 48 straddle the switch from a red
  // ramp to a green one, 111 and 112 from one varying channel to two, 207 and 208 from colours to
  // greys. From 208 to 255 the grey climbs 255 in 47 steps, about 5.4 each, hence 5 at index 209.
  struct Entry {
    int index;
    int r, g, b;
  } const cases[] = {
      {0, 0xAA, 0xAA, 0xAA}, {1, 0, 0, 0},      {3, 0x66, 0x88, 0xBB}, {15, 0xDD, 0xCC, 0xBB},
      {16, 57, 60, 60},      {17, 63, 60, 60},  {47, 255, 60, 60},     {48, 60, 57, 60},
      {111, 60, 60, 255},    {112, 57, 57, 60}, {144, 60, 57, 57},     {207, 255, 60, 255},
      {208, 0, 0, 0},        {209, 5, 5, 5},    {255, 255, 255, 255},
  };
  for (const Entry& e : cases) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(app->prefs.default_colours[e.index][0], e.r);
    EXPECT_EQ(app->prefs.default_colours[e.index][1], e.g);
    EXPECT_EQ(app->prefs.default_colours[e.index][2], e.b);
  }
}

TEST_F(PrefsTest, FreshInstallation) {
  AppLoadSettings(app.get(), profile);
  const AppPrefs& p = app->prefs;
  EXPECT_EQ(p.vertical_ruler, 1);
  EXPECT_EQ(p.horizontal_ruler, 1);
  EXPECT_EQ(p.show_margins, 1);
  EXPECT_EQ(p.show_codes, 0);
  EXPECT_EQ(p.frame_guides, 0);  // the section's default wins over the block's
  EXPECT_EQ(p.measure, 0);
  EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), 5);
  EXPECT_EQ(p.spell_as_you_type, 0);
  EXPECT_EQ(AppWindow().show_easy_start, 1);
  EXPECT_EQ(AppWindow().show_cmd, 3);
  EXPECT_EQ(AppWindow().width, 0);
  // With nothing stored, the merge characters fall back to the ASCII tab (9) and line feed (10).
  EXPECT_EQ(p.merge_field_char, 9);
  EXPECT_EQ(p.merge_record_char, 10);
  EXPECT_EQ(p.autocorrect, 1);
  EXPECT_EQ(p.capitalise_days, 1);
  EXPECT_STREQ(app->documents_folder, "");
}

TEST_F(PrefsTest, FlagTextsReadOnlyExactlyOneAsOn) {
  struct Case {
    const char* stored;  // null: absent
    uint8_t expected;
  } const cases[] = {{"1", 1}, {"yes", 0}, {"0", 0}, {"11", 0}, {"", 1}, {nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(absent)");
    // A null text removes the entry, so the last pass loads with no VRuler stored.
    profile.WriteProfileString(kSettingsSection, "VRuler", c.stored);
    // Put back to 1 on each pass, because an empty or absent text keeps what the block holds:
    // otherwise the 0 left by "11" would last into the "" case and fail it.
    app->prefs.vertical_ruler = 1;
    AppLoadSettings(app.get(), profile);
    EXPECT_EQ(app->prefs.vertical_ruler, c.expected);
  }
}

TEST_F(PrefsTest, CoreVariables) {
  // Bit 0x100 lies outside the three bits read and must survive the load: 15 & 7 is 7, and 0x100 |
  // 7 gives 0x107.
  KROSetVariable(KROV_FLAGS, 0x100);
  Store("KROV_FLAGS", 15);
  AppLoadSettings(app.get(), profile);
  EXPECT_EQ(KROGetVariable(KROV_FLAGS), 0x107);  // only the low three bits are read

  // 1 and 12 are accepted, while 0 and 13 just outside them fall back to 5. The 0 case follows 12
  // on purpose of order: a load that merely ignored a bad value would leave 12 in the variable and
  // fail.
  struct Case {
    int stored;
    intptr_t unit;
  } const units[] = {{4, 4}, {1, 1}, {12, 12}, {0, 5}, {13, 5}, {-1, 5}, {1000, 5}};
  for (const Case& c : units) {
    SCOPED_TRACE(c.stored);
    Store("KROV_NUMBERFORMAT", c.stored);
    AppLoadSettings(app.get(), profile);
    EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), c.unit);
  }
  // The core variables outlive the fixture, so the values the hook gives them are put back for
  // tests that run without this SetUp.
  KROSetVariable(KROV_FLAGS, 2);
  KROSetVariable(KROV_NUMBERFORMAT, 5);
}

TEST_F(PrefsTest, FolderTextsLongerThanTheirFieldAreRefused) {
  Store("Documents", std::string(300, 'd').c_str());
  Store("ClipArt", std::string(255, 'c').c_str());
  Store("Organiser", "/home/me/addresses.org");
  // A non-empty start value tells a refused text from an ignored one: the field must end up empty,
  // not still "before".
  std::strcpy(app->documents_folder, "before");
  AppLoadSettings(app.get(), profile);
  EXPECT_STREQ(app->documents_folder, "");
  EXPECT_EQ(std::string(app->clipart_folder), std::string(255, 'c'));
  EXPECT_STREQ(app->organiser_file, "/home/me/addresses.org");
}

TEST_F(PrefsTest, SavedSettingsReadBackAndLeaveTheWindowValuesAlone) {
  AppPrefs& p = app->prefs;
  p.vertical_ruler = 0;
  p.show_codes = 1;
  p.frame_guides = 1;
  p.measure = 1;
  p.merge_field_char = ';';
  p.capitalise_days = 0;
  std::strcpy(app->clipart_folder, "/pictures");
  app->name_above_address = 1;
  // Only the core variable changes; the block's number_format stays 5, so a saved 4 must have been
  // taken from the core.
  KROSetVariable(KROV_NUMBERFORMAT, 4);
  AppSaveSettings(app.get(), profile);
  EXPECT_EQ(profile.GetProfileString(kSettingsSection, "VRuler"), "0");
  EXPECT_EQ(profile.GetProfileString(kSettingsSection, "ShowCodes"), "1");
  // The fallback -7 comes back only if the key was not written; the cast is needed because
  // GetProfileInt returns an unsigned value.
  EXPECT_EQ(profile.GetProfileInt(kSettingsSection, "WindowWidth", -7), static_cast<UINT>(-7));

  AppRecord fresh;
  std::memset(&fresh, 0, sizeof fresh);
  // This also sets the core's unit back to 5, so the 4 expected below can only have come from the
  // stored section.
  PrefsSetDefaults(&fresh);
  AppLoadSettings(&fresh, profile);
  EXPECT_EQ(fresh.prefs.vertical_ruler, 0);
  EXPECT_EQ(fresh.prefs.show_codes, 1);
  EXPECT_EQ(fresh.prefs.frame_guides, 1);
  EXPECT_EQ(fresh.prefs.measure, 1);
  EXPECT_EQ(fresh.prefs.merge_field_char, ';');
  EXPECT_EQ(fresh.prefs.capitalise_days, 0);
  EXPECT_STREQ(fresh.clipart_folder, "/pictures");
  EXPECT_EQ(fresh.name_above_address, 1);
  EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), 4);
  EXPECT_EQ(fresh.last_vertical_ruler, 0);
  KROSetVariable(KROV_NUMBERFORMAT, 5);
}

TEST_F(PrefsTest, CopyIntoADocumentMendsAZeroColumnCount) {
  auto record = std::make_unique<DocRecord>();
  std::memset(record.get(), 0, sizeof(DocRecord));
  // PrefsCopyToDocument is given only the record and reaches the source block through this
  // pointer.
  record->app = app.get();
  app->prefs.columns = 0;
  app->prefs.column_gap = 5;
  app->prefs_state = 9;
  PrefsCopyToDocument(record.get());
  EXPECT_EQ(app->prefs.columns, 1);
  EXPECT_EQ(app->prefs.column_gap, 18000);
  EXPECT_EQ(record->prefs.columns, 1);
  EXPECT_EQ(record->prefs.column_gap, 18000);
  // Equal bytes throughout show that the repair was made in the application's block as well, not
  // in the document's copy alone.
  EXPECT_EQ(std::memcmp(&record->prefs, &app->prefs, sizeof(AppPrefs)), 0);
  EXPECT_EQ(app->prefs_state, 0);
}

}  // namespace
