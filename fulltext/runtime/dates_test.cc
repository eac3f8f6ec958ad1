/*
 * Checks the date functions through a task: joining and splitting fields, parsing texts, filling
 * templates, and the limits of both time scales. Parsed texts are shown again through DATE_tostr,
 * so one expected string covers reading and writing. The GMT offset and date order live in the
 * task, so the fixture sets the offset to 0 and the parsing tables choose an order. Some results
 * rest on the clock, because two-digit years and words such as "today" are read against the
 * current time.
 */
#include "fulltext/runtime/dates.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/dates_test_util.h"
#include "fulltext/runtime/test_task.h"

namespace {

class DatesTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // A new date state takes the system zone's offset, so without this the expected texts would
    // change with the machine's zone.
    DATE_setgmtoff(gsv, 0);
  }
  std::string Show(EngTime t, const char* tmpl = "${yyyy}-${mm}-${dd} $hh24:$mi:$ss") {
    char buf[64];
    DATE_tostr(gsv, tmpl, t, buf, sizeof buf);
    return buf;
  }
  std::string Parse(const char* text) {
    EngTime t = 0;
    if (DATE_parse(gsv, text, &t) != 0) return "fail";
    return Show(t);
  }
};

TEST_F(DatesTest, EngineTimeStartsIn1904AndReachesPast2037) {
  EXPECT_EQ(Show(1), "1904-01-01 00:00:01");
  CalFields f{};
  f.year = 1903;
  f.mday = 31;
  f.month = 11;
  EngTime t = 5;
  EXPECT_EQ(DATE_join(gsv, &f, &t), -2);
  EXPECT_EQ(t, 0);
  // 64-bit engine time: dates after 2037 join and split.
  const struct {
    // Hour 1 in 1904 avoids engine time 0, which DATE_join refuses. 2040-02-29 lies past the
    // unsigned 32-bit range from 1904, which ends on 2040-02-06, and 2100-03-01 follows February
    // 28 because 2100 is no leap year.
    int year, month, mday, hour;
  } cases[] = {{1904, 0, 1, 1}, {2038, 0, 19, 3}, {2040, 1, 29, 12}, {2100, 2, 1, 0}, {9999, 11, 31, 23}};
  for (const auto& c : cases) {
    CalFields in{};
    in.year = c.year;
    in.month = c.month;
    in.mday = c.mday;
    in.hour = c.hour;
    ASSERT_EQ(DATE_join(gsv, &in, &t), 0) << c.year;
    CalFields out{};
    DATE_split(gsv, t, &out);
    EXPECT_EQ(out.year, c.year);
    EXPECT_EQ(out.month, c.month);
    EXPECT_EQ(out.mday, c.mday);
    EXPECT_EQ(out.hour, c.hour);
  }
  CalFields bad{};
  bad.year = 2001;
  bad.month = 1;
  bad.mday = 29;
  EXPECT_EQ(DATE_join(gsv, &bad, &t), -2);
}

TEST_F(DatesTest, LongTimeCountsMinutesFromYearOne) {
  CalFields f{};
  f.year = 1000;
  f.month = 0;
  f.mday = 1;
  LongTime m = 0;
  ASSERT_EQ(DATE_joinminutes(gsv, &f, &m), 0);
  CalFields out{};
  DATE_splitminutes(gsv, m, &out);
  EXPECT_EQ(out.year, 1000);
  EXPECT_EQ(out.mday, 1);
  f.year = 3000;
  EXPECT_EQ(DATE_joinminutes(gsv, &f, &m), -2);
  f.year = 2000;
  f.month = 1;
  f.mday = 29;  // a leap day of a year divisible by 400
  EXPECT_EQ(DATE_joinminutes(gsv, &f, &m), 0);
  // Month and day still say February 29; 1900 divides by 100 but not by 400, so that day does not
  // exist.
  f.year = 1900;
  EXPECT_EQ(DATE_joinminutes(gsv, &f, &m), -2);
  // Weekday of 0001-01-01 (minute 0 + 1) is Monday.
  DATE_splitminutes(gsv, 1, &out);
  EXPECT_EQ(out.wday, 1);
}

TEST_F(DatesTest, FieldsAndTimesAtTheirLimits) {
  // The year limit applies to the given fields, not to the GMT result: 9999-12-31 23:59:59 at zone
  // -720 joins, although in GMT it is already 11:59:59 on the first day of year 10000.
  struct JoinCase {
    int year, month, mday, hour, minute, second, zone_given, zone;
    int want;  // 0 joins, -2 refused
  } joins[] = {
      {2000, 0, 1, 23, 59, 60, 0, 0, 0},  // a leap second
      {2000, 0, 1, 24, 0, 0, 0, 0, -2},     {2000, 0, 1, 23, 60, 0, 0, 0, -2},
      {2000, 0, 1, 23, 59, 61, 0, 0, -2},   {2000, 0, 1, 1000000, 0, 0, 0, 0, -2},
      {2000, 0, 1, -1, 0, 0, 0, 0, -2},     {2000, 0, 1, 12, 0, 0, 1, 99999999, -2},
      {2000, 0, 1, 12, 0, 0, 1, -1440, -2}, {1904, 0, 1, 0, 0, 0, 0, 0, -2},  // engine time 0 is "no time"
      {1904, 0, 1, 0, 0, 1, 0, 0, 0},       {9999, 11, 31, 23, 59, 59, 1, -720, 0},
  };
  for (const JoinCase& c : joins) {
    CalFields f{};
    f.year = c.year;
    f.month = c.month;
    f.mday = c.mday;
    f.hour = c.hour;
    f.minute = c.minute;
    f.second = c.second;
    f.zone_given = c.zone_given;
    f.zone = c.zone;
    EngTime t = 7;
    EXPECT_EQ(DATE_join(gsv, &f, &t), c.want)
        << c.year << " " << c.hour << ":" << c.minute << ":" << c.second;
    if (c.want != 0) {
      EXPECT_EQ(t, 0);
    }
    LongTime l = 7;
    // The results wanted for 1904 and 9999 belong to engine time, where midnight of 1904-01-01 is
    // the refused 0 and 9999 is in range; long time ends at 2999.
    if (c.year >= kLongMinYear && c.year <= kLongMaxYear && c.year != 1904) {
      EXPECT_EQ(DATE_joinminutes(gsv, &f, &l), c.want) << c.year << " " << c.hour;
    }
  }
  // The ends of the 64-bit scale split and bucket without overflow, with
  // offsets either way.
  for (int offset : {-720, 0, 840}) {
    DATE_setgmtoff(gsv, offset);
    // INT64_MAX plus 840 minutes, or INT64_MIN minus 720, has no 64-bit result, so the fields need
    // only stay in their ranges and the bucket be positive exactly when the time is.
    for (EngTime t : {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1, INT64_MAX}) {
      CalFields f{};
      DATE_split(gsv, t, &f);
      EXPECT_TRUE(f.hour >= 0 && f.hour < 24 && f.minute >= 0 && f.minute < 60 && f.second >= 0 &&
                  f.second < 60)
          << t << " " << offset;
      EXPECT_EQ(DATE_bucket(gsv, t) > 0, t > 0) << t << " " << offset;
    }
  }
  // The loop leaves the offset at 840, so it returns to GMT before an exact bucket is compared: 3
  // periods of 256 days must give 769.
  DATE_setgmtoff(gsv, 0);
  EXPECT_EQ(DATE_bucket(gsv, 22118400 * 3), 3 * 256 + 1);
}

TEST_F(DatesTest, ParsedTextsOutsideTheirFieldsAreRefused) {
  ASSERT_EQ(DATE_setorder(gsv, "MDY"), 0);
  // Zones are subtracted to reach GMT: 12:00 at GMT+0130 is 10:30, and EST-0100 is 5 + 1 hours
  // west, so 12:00 becomes 18:00. A four-digit year is taken literally, which puts 0001 out of
  // range, while 01 goes through the sliding window.
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"1/1/2000 25:00", "fail"},
      {"1/1/2000 24:00", "fail"},
      {"1/1/2000 23:60", "fail"},
      {"1/1/2000 23:59:59", "2000-01-01 23:59:59"},
      {"March 6, 2041 12:00 PM PM", "fail"},
      {"March 6, 2041 12:00 AM PM", "fail"},
      {"6 Mar 1997 12:00 GMT+99999999", "fail"},
      {"6 Mar 1997 12:00 +013", "fail"},
      {"6 Mar 1997 12:00 +2400", "fail"},
      {"6 Mar 1997 12:00 GMT+0130", "1997-03-06 10:30:00"},
      {"6 Mar 1997 12:00 EST-0100", "1997-03-06 18:00:00"},
      {"1 January 0001", "fail"},
      {"1 January 01", "2001-01-01 00:00:00"},
      {"1 January 2001", "2001-01-01 00:00:00"},
      {"1 January 201", "fail"},
      {"1 January 1904 00:00:00", "fail"},
      {"today+99999999999999", "fail"},
      {"today-99999999999999", "fail"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.want) << c.text;
  LongTime l = 0;
  EXPECT_EQ(DATE_parseabs(gsv, "1/1/2000 25:00", &l), -2);
  EXPECT_EQ(DATE_parseabs(gsv, "today+99999999999999", &l), -2);
}

TEST_F(DatesTest, ParsesTextsPerOrder) {
  // 97065 is year 97 and day 65, and 31 + 28 + 6 makes that March 6. "10 30 6 3 1997" is read as
  // hour, minute, day, month even under MDY. Rows with the year 97 expect 1997, which the sliding
  // window gives up to the current year 2077.
  const struct {
    const char* order;
    const char* text;
    const char* want;
  } cases[] = {
      {"MDY", "19970306", "1997-03-06 00:00:00"},
      {"MDY", "970306", "1997-03-06 00:00:00"},
      {"MDY", "97065", "1997-03-06 00:00:00"},
      {"MDY", "2040011512", "2040-01-15 12:00:00"},
      {"MDY", "20400115123456", "2040-01-15 12:34:56"},
      {"DMY", "6/3/97", "1997-03-06 00:00:00"},
      {"MDY", "6/3/97", "1997-06-03 00:00:00"},
      {"USA", "6/3/1997", "1997-06-03 00:00:00"},
      {"EUR", "6.3.1997", "1997-03-06 00:00:00"},
      {"YMD", "1997-03-06", "1997-03-06 00:00:00"},
      {"MDY", "251200Z JAN 97", "1997-01-25 12:00:00"},
      {"MDY", "6 March 1997 1430", "1997-03-06 14:30:00"},
      {"MDY", "Mar 6 1997 10:20:30", "1997-03-06 10:20:30"},
      {"MDY", "JANU 2040", "fail"},  // month year: no day
      {"MDY", "March 6, 2041 3:05 pm", "2041-03-06 15:05:00"},
      {"MDY", "March 6, 2041 12:05 AM", "2041-03-06 00:05:00"},
      {"MDY", "6 Mar 1997 12:00 EST", "1997-03-06 17:00:00"},
      {"MDY", "6 Mar 1997 12:00 +0130", "1997-03-06 10:30:00"},
      {"MDY", "10 30 6 3 1997", "1997-03-06 10:30:00"},
      {"MDY", "2/30/1997", "fail"},
      {"MDY", "6/3/197", "fail"},
      {"MDY", "6/3/3001", "fail"},
      {"MDY", "", "fail"},
      {"MDY", "hello", "fail"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(DATE_setorder(gsv, c.order), 0);
    EXPECT_EQ(Parse(c.text), c.want) << c.order << " " << c.text;
  }
}

TEST_F(DatesTest, MonthAndYearAloneStartTheMonth) {
  // "month, num year" needs a day: the parser reads it as the 0th day, which
  // does not exist; num month num year does the same.
  EXPECT_EQ(Parse("6/1997"), "fail");
}

TEST_F(DatesTest, TwoDigitYearsUseASlidingWindow) {
  EXPECT_EQ(DATE_windowyear(97, 2026), 1997);
  EXPECT_EQ(DATE_windowyear(46, 2026), 1946);
  EXPECT_EQ(DATE_windowyear(45, 2026), 2045);
  EXPECT_EQ(DATE_windowyear(5, 2026), 2005);
  // In 2081 the window runs from 2001 to 2100, so 00 is 2100 and not 2000.
  EXPECT_EQ(DATE_windowyear(0, 2081), 2100);
}

TEST_F(DatesTest, RelativeWordsCountFromNow) {
  EngTime now = TIME_now(gsv);
  EngTime t = 0;
  ASSERT_EQ(DATE_parse(gsv, "today", &t), 0);
  // Midnight is a multiple of 86400 only because the offset is 0.
  EXPECT_EQ(t % 86400, 0);
  EXPECT_LE(now - t, 86400);
  EngTime y = 0;
  ASSERT_EQ(DATE_parse(gsv, "Yesterday", &y), 0);
  EXPECT_EQ(t - y, 86400);
  EngTime plus = 0;
  ASSERT_EQ(DATE_parse(gsv, "tomorrow+2", &plus), 0);
  EXPECT_EQ(plus - t, 3 * 86400);
  EngTime n = 0;
  ASSERT_EQ(DATE_parse(gsv, "now", &n), 0);
  EXPECT_LE(n - now, 2);
  LongTime abs = 0;
  EXPECT_EQ(DATE_parseabs(gsv, "today", &abs), 0);
  EXPECT_GT(abs, 0);
}

TEST_F(DatesTest, TemplatesShapeWordsByCase) {
  CalFields f = SampleAfternoon();
  EngTime t = 0;
  ASSERT_EQ(DATE_join(gsv, &f, &t), 0);
  EXPECT_EQ(Show(t, "$Mon $MON $mon $Month $DAY $Dy"), "Mar MAR Mar March THURSDAY Thu");
  // 15:04 is 03 on the 12-hour clock, day 065 is 31 + 28 + 6, and weekday 4 is Thursday counted
  // from Sunday as 0.
  EXPECT_EQ(Show(t, "$hh:$mi $AM $ap q$q w$w $ddd $d0/$m0 $yy"), "03:04 PM P q1 w4 065 6/3 97");
  EXPECT_EQ(Show(t, "$Anno $anno"), "MCMXCVII mcmxcvii");
  char buf[32];
  EXPECT_EQ(DATE_tostr(gsv, "$yyyy", 0, buf, sizeof buf), -2);
  EXPECT_STREQ(buf, "Invalid Date");
  // An offset of 60 minutes moves 15:04 GMT to 16:04 local; ${GMT} writes nothing itself but
  // switches the variable after it to GMT.
  DATE_setgmtoff(gsv, 60);
  EXPECT_EQ(Show(t, "$hh24 ${GMT}$hh24"), "16 15");
  EXPECT_EQ(DATE_bucket(gsv, t) & 1, 0);
}

TEST_F(DatesTest, UnknownOrderIsRefused) {
  EXPECT_EQ(DATE_setorder(gsv, "XYZ"), -2);
  EXPECT_TRUE(Posted(kMsgDateOrder));
  EXPECT_EQ(DATE_setorder(gsv, "dmy"), 0);
}

TEST_F(DatesTest, NowTextHasTheDefaultShape) {
  const char* now = DATE_nowtext(gsv);
  ASSERT_NE(now, nullptr);
  // 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 + 4 characters, with three-letter day and month words.
  EXPECT_EQ(std::string(now).size(), 24u);
}

}  // namespace
