/*
 * Checks the two date scanners through their kept bytes: which tokens the date-token scanner cuts
 * from a text, how template names resolve through DATE_tostr, and how loading treats damaged
 * bytes. The fixture drives a scanner much as ParseFields does, rewinding it first and feeding it
 * characters through a callback. The tests work on the task's own state, so a scanner swapped into
 * it has to be put back.
 */
#include "fulltext/runtime/date_scanners.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/dates_test_util.h"
#include "fulltext/runtime/test_task.h"

namespace {

class DateScannersTest : public TaskTest {
 protected:
  // "token:text" pieces of a text, as DATE_parse reads it (upper case).
  std::string Tokens(const std::string& text) {
    Scanner* sc = SCAN_dates(gsv);
    if (sc == nullptr || ScanRewind(gsv, sc) != 0) return "no scanner";
    struct Reader {
      std::string text;
      size_t pos = 0;
      static int Read(void* a) {
        auto* r = static_cast<Reader*>(a);
        // The cast keeps bytes above 0x7F, such as 0xC4 in the cases below, from turning negative;
        // 0xFF would otherwise read as the end mark -1.
        return r->pos < r->text.size() ? static_cast<uint8_t>(r->text[r->pos++]) : -1;
      }
    } reader{text};
    std::string out;
    const char* t = nullptr;
    for (int kind; (kind = ScanNextToken(gsv, sc, &t, Reader::Read, &reader)) > 0;) {
      if (!out.empty()) out += ' ';
      out += std::to_string(kind) + ":" + t;
    }
    return out;
  }
};

TEST_F(DateScannersTest, DateTokensOfTheKeptScanner) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"12:30:05", "102:12:30:05"},
      {"1:2:3:4", "102:1:2:3 104:: 100:4"},
      {"12:", "100:12 104::"},
      {"6 MARCH 1997", "100:6 104:  101:MARCH 104:  100:1997"},
      {"AM PM AMSTERDAM", "111:AM 104:  111:PM 104:  101:AMSTERDAM"},
      {"251200Z JAN", "100:251200 112:Z 104:  101:JAN"},
      {"ZULU", "101:ZULU"},
      {"+0130 -5", "113:+0130 113: -5"},
      {"12:00 +013", "102:12:00 113: +013"},
      {"1997-03-06", "100:1997 104:- 100:03 104:- 100:06"},
      {"GMT+0100", "101:GMT 104:+ 100:0100"},
      {"\t-0800", "113:\t-0800"},
      {"6,+0100", "100:6 104:, 104:+ 100:0100"},
      {"1\n2", "100:1 103:\n 100:2"},
      {"\xC4\xD6", "104:\xC4 104:\xD6"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
  EXPECT_TRUE(msgs.empty());
}

TEST_F(DateScannersTest, TemplateNamesAreWholeVariables) {
  CalFields f = SampleAfternoon();
  EngTime t = 0;
  DATE_setgmtoff(gsv, 0);
  ASSERT_EQ(DATE_join(gsv, &f, &t), 0);
  char out[128];
  // A name counts only when the scanner takes it whole, so $monday and $HH24x stay as written
  // although they begin with known variables. Hour 15 prints as 03 for $hH12, 6 March is day 31 +
  // 28 + 6 = 65, and ${gmt} adds no text.
  DATE_tostr(gsv, "$monday $HH24x ${hH24} $hH12 ${Month} $dDd ${gmt}$yyyy", t, out, sizeof out);
  EXPECT_STREQ(out, "$monday $HH24x 15 03 March 065 1997");
}

TEST_F(DateScannersTest, KeptBytesLoadWholeOrNotAtAll) {
  Scanner* sc = nullptr;
  ASSERT_EQ(ScanNew(gsv, &sc), 0);
  // Every cut of the kept bytes, and a state count that points past them.
  for (size_t n = 0; n < kScanDatesTableSize; n += (n < 64 ? 1 : 37)) {
    msgs.clear();
    EXPECT_EQ(ScanLoadStatic(gsv, sc, kScanDatesTable, n), kMsgScanBadFile) << n;
    EXPECT_TRUE(Posted(kMsgScanBadFile));
  }
  std::string bad(reinterpret_cast<const char*>(kScanDatesTable), kScanDatesTableSize);
  bad[0] = static_cast<char>(0xFF);
  EXPECT_EQ(ScanLoadStatic(gsv, sc, reinterpret_cast<const uint8_t*>(bad.data()), bad.size()),
            kMsgScanBadFile);
  // The task's date parse fails with such a scanner, without a crash.
  void* kept = gsv->date_scanner;
  // The text starts with no relative word, so DATE_parse gets as far as the scanner whose loads
  // failed. Starting from 5 shows that a failed parse clears its result. The old pointer goes back
  // before sc is freed, or the task would keep a dangling scanner.
  gsv->date_scanner = sc;
  EngTime when = 5;
  EXPECT_EQ(DATE_parse(gsv, "6 Mar 1997", &when), -2);
  EXPECT_EQ(when, 0);
  gsv->date_scanner = kept;
  // The whole bytes load, and a static scanner takes nothing over it.
  ASSERT_EQ(ScanLoadStatic(gsv, sc, kScanDatesTable, kScanDatesTableSize), 0);
  EXPECT_EQ(ScanLoad(gsv, sc, "/nonexistent.lxt"), kMsgScanStatic);
  EXPECT_EQ(ScanLoadStatic(gsv, sc, kScanDatesTable, kScanDatesTableSize), kMsgScanStatic);
  ScanFree(gsv, sc);
  // Each task copies its scanners once.
  EXPECT_EQ(SCAN_dates(gsv), SCAN_dates(gsv));
  EXPECT_NE(SCAN_default(gsv), nullptr);
  EXPECT_NE(static_cast<void*>(SCAN_default(gsv)), static_cast<void*>(SCAN_dates(gsv)));
}

}  // namespace
