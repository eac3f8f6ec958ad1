#include "webtool/pagerepl/http_date.h"

#include <gtest/gtest.h>

namespace pagerepl {
namespace {

TEST(HttpDate, ThreeFormsGiveTheSameDate) {
  const char* forms[] = {
      "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",     "Sun Nov  6 08:49:37 1994",
      "sun, 06 NOV 1994 08:49:37 gmt", "Sunday, 06-nov-94 08:49:37 gmt\r\n",
  };
  for (const char* text : forms) {
    auto d = parse_http_date(text, 2026);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(d->year, 1994) << text;
    EXPECT_EQ(d->month, 11);
    EXPECT_EQ(d->day, 6);
    EXPECT_EQ(d->hour, 8);
    EXPECT_EQ(d->minute, 49);
    EXPECT_EQ(d->second, 37);
  }
}

TEST(HttpDate, TwoDigitYearsAreWidened) {
  EXPECT_EQ(parse_http_date("Monday, 01-Jan-24 00:00:00 GMT", 2026)->year, 2024);
  EXPECT_EQ(parse_http_date("Monday, 01-Jan-76 00:00:00 GMT", 2026)->year, 2076);
  EXPECT_EQ(parse_http_date("Monday, 01-Jan-77 00:00:00 GMT", 2026)->year, 1977);
  EXPECT_EQ(parse_http_date("Monday, 01-Jan-99 00:00:00 GMT", 2026)->year, 1999);
  EXPECT_EQ(parse_http_date("Monday, 01-Jan-00 00:00:00 GMT", 2026)->year, 2000);
}

TEST(HttpDate, MalformedDatesAreErrors) {
  const char* bad[] = {
      "Sun, 06 Xyz 1994 08:49:37 GMT",  // unknown month
      "Sun, 06 Jan 1994 08:49 GMT",     // no seconds
      "Sun, 32 Jan 1994 08:49:37 GMT",  // day out of range
      "Sun, 06 Jan 1994 24:00:00 GMT",
      "Sun, 06 Jan 1994 08:60:00 GMT",
      "Sun, 06 Jan 19940 08:49:37 GMT",
      "Sun, 06 Jan 994 08:49:37 GMT",
      "Sunday, 06-Nov 08:49:37 GMT",
      "Sun Nov  6 08:49:37",
      "Sun Nov  x 08:49:37 1994",
      "   ",
      "",
      "GMT",
      "-GMT",
      "Sun, 06 Nov 1994 08:49:37 GMT and a great deal more text than any date could ever need, more and more "
      "and more until it is far too long",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_http_date(text, 2026)) << text;
}

}  // namespace
}  // namespace pagerepl
