/*
 * Checks the time, date and number formatters against tables of expected strings, one style per
 * row. The fixture replaces the system clock with one that returns g_now, so each row sets the
 * time, sets the style on the story's document, formats into a fresh buffer and compares.
 * Inserting, drawing and measuring are not exercised here.
 */
#include "wordproc/text/text_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "wordproc/app/catalogue.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {
namespace {

FieldTime g_now{};
void FixedClock(FieldTime* out) { *out = g_now; }

class TextFieldsTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be checked before its results are used.
    if (HasFatalFailure()) return;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    FieldSetClock(FixedClock);
    // The test host answers texts by number: give it the program's month
    // names.
    for (uint32_t n = 241; n <= 264; ++n)
      host->recording().catalogue[static_cast<int32_t>(n)] = Message(ProgramCatalogueHandle(), n);
  }
  void TearDown() override {
    // The clock is global to the process and would otherwise stay fixed for later tests.
    FieldSetClock(nullptr);
    TextTest::TearDown();
  }
  Object* frame = nullptr;
  TextStory* story = nullptr;
};

// The rows include midnight and noon, where the 12-hour reading is special. Style 5 is the first
// one without a format and must give an empty string.
TEST_F(TextFieldsTest, TimeStyles) {
  struct Case {
    int hour, minute, second, style;
    const char* want;
  } cases[] = {
      {9, 5, 7, 0, "9:05 AM"},
      {21, 5, 7, 0, "9:05 PM"},
      {0, 30, 0, 0, "12:30 AM"},
      {12, 0, 9, 0, "12:00 PM"},
      {9, 5, 7, 1, "9:05:07 AM"},
      {12, 0, 9, 1, "12:00:09 PM"},
      {0, 0, 0, 1, "12:00:00 AM"},
      {21, 5, 7, 2, "21:05:07"},
      {9, 5, 7, 2, "9:05:07"},
      {13, 0, 0, 3, "13:00"},
      {9, 5, 7, 4, "090507"},
      {21, 5, 7, 4, "210507"},
      {9, 5, 7, 5, ""},
  };
  for (const Case& c : cases) {
    g_now = FieldTime{2024, 1, 5, c.hour, c.minute, c.second};
    story->document->time_style = static_cast<uint8_t>(c.style);
    char out[kFieldTextMax];
    FieldFormatTime(out, story);
    EXPECT_STREQ(out, c.want) << c.hour << ":" << c.minute << ":" << c.second << " style " << c.style;
  }
}

// The years 2000 and 2005 show padding: yy prints 00, while style 2 prints a bare 5. Style 16 is
// just past the last valid one and must leave the buffer empty.
TEST_F(TextFieldsTest, DateStyles) {
  struct Case {
    int year, month, day, style;
    const char* want;
  } cases[] = {
      {2024, 1, 5, 0, "January 5, 2024"},
      {2024, 1, 5, 1, "JAN 5, 2024"},
      {2024, 1, 5, 2, "5 JAN 24"},
      {2024, 1, 5, 3, "5 JAN 2024"},
      {2024, 1, 5, 4, "1/05/24"},
      {2024, 1, 5, 5, "1-05-24"},
      {2024, 1, 5, 6, "240105"},
      {2024, 1, 5, 7, "5/01/24"},
      {2024, 1, 5, 8, "5-01-24"},
      {2024, 1, 5, 9, "5. January 2024"},
      {2024, 1, 5, 10, "5/01/2024"},
      {2024, 1, 5, 11, "5-01-2024"},
      {2024, 1, 5, 12, "5.01.24"},
      {2024, 1, 5, 13, "5.01.2024"},
      {2024, 1, 5, 14, "1/05/2024"},
      {2024, 1, 5, 15, "1-05-2024"},
      {2000, 1, 1, 7, "1/01/00"},
      {2000, 1, 1, 6, "000101"},
      {2000, 12, 31, 0, "December 31, 2000"},
      {2005, 3, 3, 2, "3 MAR 5"},
      {2024, 1, 5, 16, ""},
  };
  for (const Case& c : cases) {
    g_now = FieldTime{c.year, c.month, c.day, 10, 0, 0};
    story->document->date_style = static_cast<uint8_t>(c.style);
    char out[kFieldTextMax];
    FieldFormatDate(out, story);
    EXPECT_STREQ(out, c.want) << c.year << "-" << c.month << "-" << c.day << " style " << c.style;
  }
}

// The letter rows sit on the carries: 26 is Z and 27 is AA, 702 is ZZ and 703 is AAA. Zero falls
// back to decimal in both roman and letter styles, and 65535 has no roman form.
TEST_F(TextFieldsTest, NumberStyles) {
  struct Case {
    int number, style;
    const char* want;
  } cases[] = {
      {1994, 0, "1994"}, {1994, 1, "MCMXCIV"}, {1994, 2, "mcmxciv"}, {0, 1, "0"},         {0, 3, "0"},
      {65535, 1, ""},    {4000, 1, "MMMM"},    {26, 3, "Z"},         {27, 3, "AA"},       {52, 3, "AZ"},
      {53, 3, "BA"},     {676, 3, "YZ"},       {677, 3, "ZA"},       {702, 3, "ZZ"},      {703, 3, "AAA"},
      {27, 4, "aa"},     {65535, 3, "CRXO"},   {1, 3, "A"},          {65535, 0, "65535"},
  };
  for (const Case& c : cases) {
    story->document->page_number_style = static_cast<uint8_t>(c.style);
    char out[kFieldTextMax];
    FormatNumberStyle(static_cast<uint16_t>(c.number), out, story);
    EXPECT_STREQ(out, c.want) << c.number << " style " << c.style;
  }
  // The longest roman numeral fits the buffer.
  story->document->page_number_style = 1;
  char out[kFieldTextMax];
  // 65 thousands leave 534, which is D, XXX and IV.
  FormatNumberStyle(65534, out, story);
  EXPECT_EQ(std::string(out), std::string(65, 'M') + "DXXXIV");
  // A remainder of 888 takes twelve letters, so with 64 thousands the text is 76 characters long,
  // more than the 71 above.
  FormatNumberStyle(64888, out, story);
  EXPECT_EQ(std::string(out), std::string(64, 'M') + "DCCCLXXXVIII");
}

}  // namespace
}  // namespace scrivane::testing
