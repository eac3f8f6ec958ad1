// The platform character set, conversions, case-blind compare, text buffers
// and times.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"

namespace cairn {
namespace {

// `size` must not exceed the 256 bytes of `out`. The input goes in by its length, so NULs inside
// it reach the converter.
std::string Convert(uint16_t mode, const std::string& in, uint16_t size = 256) {
  char out[256];
  uint16_t n = CairnTextConvert(mode, in.data(), static_cast<uint16_t>(in.size()), out, size);
  EXPECT_EQ(out[n], '\0');
  return std::string(out, n);
}

TEST(CharSetTest, BytesBelow0x20LeadMultibyteCharacters) {
  const CairnCharSet* cs = CairnCharSetCurrent();
  struct Case {
    std::string text;
    uint16_t size;
  } const cases[] = {{"a", 1},        {"\xE9", 1},     {"\t", 1},           {"\n", 1},
                     {"\x0F\x01", 2}, {"\x01\x41", 2}, {"\x10\x41\x42", 3}, {"\x14\x04\x3B", 3}};
  for (const Case& c : cases) {
    uint16_t size = 0;
    EXPECT_EQ(CairnCharSize(cs, c.text.data(), static_cast<uint16_t>(c.text.size()), &size), 0);
    EXPECT_EQ(size, c.size);
  }
  uint16_t size = 0;
  // The lead 0x14 announces three bytes but two are available. The call must fail and still report
  // the full size of 3.
  EXPECT_EQ(CairnCharSize(cs, "\x14\x04", 2, &size), CAIRN_ERR_BAD_ARGUMENT) << "cut off";
  EXPECT_EQ(size, 3);
  // The literal is split because a hex escape takes in every hex digit that follows, and 'b' is
  // one.
  const char* text =
      "a\x14\x04\x3B"
      "b";
  const char* p = CairnCharNext(cs, text);
  EXPECT_EQ(p, text + 1);
  p = CairnCharNext(cs, p);
  EXPECT_EQ(p, text + 4) << "the multibyte character stays whole";
  EXPECT_EQ(CairnCharPrev(cs, text, p), text + 1);
  // The lead asks for three bytes, but the literal's own NUL follows it, so the step must stop
  // after one.
  const char* cut = "\x14";
  EXPECT_EQ(CairnCharNext(cs, cut), cut + 1) << "never past the NUL";
  EXPECT_TRUE(CairnCharIsPunct(cs, ","));
  EXPECT_TRUE(CairnCharIsPunct(cs, "\x96")) << "the en dash";
  EXPECT_FALSE(CairnCharIsPunct(cs, "a"));
  EXPECT_FALSE(CairnCharIsPunct(cs, "\xE9"));
  EXPECT_FALSE(CairnCharIsPunct(cs, "7"));
  // The last byte, 0x3B, would be a semicolon on its own; the lead byte must decide the answer.
  EXPECT_FALSE(CairnCharIsPunct(cs, "\x14\x04\x3B"));
}

TEST(ConvertTest, ModesConvertBetweenPlatformNativeAndUtf8) {
  // Each row gives a mode, the input bytes and the exact output bytes. The rows pair characters
  // 1252 holds, such as the euro sign, with ones it lacks, and include unassigned 0x81, which must
  // survive in both directions.
  struct Case {
    uint16_t mode;
    std::string in, out;
  } const cases[] = {
      {CAIRN_CONVERT_TO_NATIVE, "Caf\xE9", "Caf\xE9"},  // a lone upper-half byte reads as 1252
      {CAIRN_CONVERT_TO_NATIVE, "Caf\x0F\xE9\x0F\x81", "Caf\xE9\x81"},
      {CAIRN_CONVERT_FROM_NATIVE, "\xE9\x80\x81\xFFz", "\x0F\xE9\x0F\x80\x0F\x81\x0F\xFFz"},
      {CAIRN_CONVERT_UTF8_OUT, "\x0F\x81\x0F\x80", "\xC2\x81\xE2\x82\xAC"},
      {CAIRN_CONVERT_TO_NATIVE, "x\x14\x20\xAC", "x\x80"},  // the euro sign
      {CAIRN_CONVERT_TO_NATIVE, "\x14\x04\x3B", "?"},       // Cyrillic: not in 1252
      {CAIRN_CONVERT_TO_NATIVE, "\x0F\x01", "\x01"},
      {CAIRN_CONVERT_FROM_NATIVE, "a\x01\xE9", "a\x0F\x01\x0F\xE9"},
      {CAIRN_CONVERT_NARROW, "\x14\x20\xAC\x14\x04\x3B", "\x0F\x80\x14\x04\x3B"},
      {CAIRN_CONVERT_UTF8_IN, "Caf\xC3\xA9 \xD0\xBB \xE2\x82\xAC", "Caf\x0F\xE9 \x14\x04\x3B \x0F\x80"},
      {CAIRN_CONVERT_UTF8_IN, "bad\xC3", "bad?"},
      {CAIRN_CONVERT_UTF8_OUT, "Caf\xE9 \x14\x04\x3B \x80", "Caf\xC3\xA9 \xD0\xBB \xE2\x82\xAC"},
      {CAIRN_CONVERT_FOLD_ACCENTS, "\xC9t\xE9 na\xEFve \x8A", "Ete naive S"},
      {CAIRN_CONVERT_FOLD_ACCENTS, "\x14\x04\x3B\xE0",
       "\x14\x04\x3B"
       "a"},
      {CAIRN_CONVERT_FOLD_ACCENTS, "\x0F\xC9t\x0F\xE9\x0F\xD7", "Ete\x0F\xD7"},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.mode, c.in), c.out) << c.mode << " " << c.in;
  // Five bytes leave room for four of text. After "ab" the three-byte character would make five,
  // so it is dropped whole.
  EXPECT_EQ(Convert(CAIRN_CONVERT_UTF8_IN, "ab\xD0\xBB", 5), "ab")
      << "a character that does not fit is left out";
  // An unknown mode must give an empty, terminated text.
  EXPECT_EQ(Convert(99, "abc"), "");
  // Three bytes leave room for two letters, so the final one is cut.
  EXPECT_EQ(Convert(CAIRN_CONVERT_FOLD_ACCENTS, "\xC9t\xE9", 3), "Et") << "cut to the output's size";
  // The explicit length 4 keeps the NUL and the 'c' in the string; without it the constructor
  // would stop at the NUL and nothing behind it would be tested. The literal is split because 'b'
  // is a hex digit.
  EXPECT_EQ(Convert(CAIRN_CONVERT_FOLD_ACCENTS, std::string("\xE0"
                                                            "b\0c",
                                                            4)),
            "ab")
      << "ends at a NUL";
  // In place, as the callers fold their own buffers.
  char buf[16] = "\xC0la";
  // Single-byte text takes the byte-by-byte path, where reading and writing the same buffer has to
  // work.
  EXPECT_EQ(CairnTextConvert(CAIRN_CONVERT_FOLD_ACCENTS, buf, 3, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "Ala");
}

TEST(ConvertTest, CaseBlindCompareAndTextBuffers) {
  EXPECT_EQ(CairnTextCompareNoCase("ACCRUE", "accrue", 6), 0);
  EXPECT_EQ(CairnTextCompareNoCase("\xC9t\xE9", "\xE9T\xC9", 3), 0);
  // The length counts bytes, not characters: the lead, the accented letter and 't' make three.
  EXPECT_EQ(CairnTextCompareNoCase("\x0F\xC9t", "\x0F\xE9T", 3), 0);
  EXPECT_LT(CairnTextCompareNoCase("abc", "abd", 3), 0);
  // The texts differ in their third byte, which lies beyond the given length.
  EXPECT_EQ(CairnTextCompareNoCase("abc", "abd", 2), 0);
  CairnMemHandle buffer, text;
  ASSERT_EQ(CairnTextBufferCreate(&buffer), 0);
  ASSERT_EQ(CairnTextBufferAppend(buffer, " <MANY> ", 8), 0);
  // Just 6 of the 8 bytes are appended, leaving out "xx". With the 8 bytes before them, the
  // finished length is 14.
  ASSERT_EQ(CairnTextBufferAppend(buffer, "`word`xx", 6), 0);
  uint32_t len = 0;
  ASSERT_EQ(CairnTextBufferFinish(buffer, &text, &len), 0);
  EXPECT_EQ(len, 14u);
  EXPECT_STREQ(static_cast<const char*>(CairnMemLock(text)), " <MANY> `word`");
  // The finished text is now a memory handle owned by the test, so the test frees it.
  CairnMemFree(text);
  // Finishing ends the buffer, so its old handle must be refused rather than reach freed text.
  EXPECT_EQ(CairnTextBufferAppend(buffer, "x", 1), CAIRN_ERR_BAD_HANDLE) << "finished";
  ASSERT_EQ(CairnTextBufferCreate(&buffer), 0);
  EXPECT_EQ(CairnTextBufferDiscard(buffer), 0);
}

TEST(TimeTest, ConstantsWordsAndCompare) {
  CairnTime min, max, now;
  CairnTimeConstant(CAIRN_TIME_MINIMUM, &min);
  CairnTimeConstant(CAIRN_TIME_MAXIMUM, &max);
  CairnTimeNow(&now);
  EXPECT_TRUE(CairnTimeIsConstant(&min, CAIRN_TIME_MINIMUM));
  EXPECT_FALSE(CairnTimeIsConstant(&now, CAIRN_TIME_MINIMUM));
  // The current time must lie strictly between the two constants.
  EXPECT_EQ(CairnTimeCompare(&min, &now), -1);
  EXPECT_EQ(CairnTimeCompare(&max, &now), 1);
  EXPECT_EQ(CairnTimeCompare(&now, &now), 0);
  CairnTime rebuilt;
  // Splitting a time into its two words and joining them again must lose nothing.
  CairnTimeFromWords(CairnTimeWord0(&now), CairnTimeWord1(&now), &rebuilt);
  EXPECT_EQ(CairnTimeCompare(&rebuilt, &now), 0);
  CairnId8 id{{0x11223344, 0x55667788}};
  EXPECT_EQ(CairnTimeWord0(&id), 0x11223344u);
  EXPECT_EQ(CairnId8Word1(&id), 0x55667788u);
  CairnTime later = now;
  CairnTimeAdjust(&later, -1, 0);
  EXPECT_EQ(CairnTimeCompare(&later, &now), -1);
  // Stepping below the minimum must stay at the minimum.
  CairnTimeAdjust(&min, -1, 0);
  EXPECT_TRUE(CairnTimeIsConstant(&min, CAIRN_TIME_MINIMUM)) << "clamped, never wraps";
}

TEST(TimeTest, PartsRoundTripAndBadDatesAreRefused) {
  struct Case {
    // The rows cover the first and last dates tried, years 1 and 9999, and 29 February in 2000, a
    // leap year because it divides by 400.
    int y, m, d, h, mi, s;
  } const cases[] = {{1, 1, 1, 0, 0, 0},
                     {1970, 1, 1, 0, 0, 0},
                     {1997, 3, 5, 14, 2, 9},
                     {2000, 2, 29, 23, 59, 59},
                     {9999, 12, 31, 23, 59, 59}};
  for (const Case& c : cases) {
    CairnTime t;
    // ASSERT ends the test on failure, so an unset time is never taken apart below.
    ASSERT_EQ(CairnTimeFromParts(c.y, c.m, c.d, c.h, c.mi, c.s, 0, &t), 0);
    int y, m, d, h, mi, s;
    CairnTimeToParts(&t, &y, &m, &d, &h, &mi, &s, nullptr);
    // The three parts are packed into one number so that one check covers them: 5 March 1997 gives
    // 19970305.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    // The same is done in seconds: 14:02:09 gives 50529.
    EXPECT_EQ(h * 3600 + mi * 60 + s, c.h * 3600 + c.mi * 60 + c.s);
  }
  CairnTime t;
  // 1900 divides by 100 but not by 400, so it has no 29 February.
  EXPECT_EQ(CairnTimeFromParts(1900, 2, 29, 0, 0, 0, 0, &t), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnTimeFromParts(2000, 13, 1, 0, 0, 0, 0, &t), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnTimeFromParts(2000, 1, 1, 24, 0, 0, 0, &t), CAIRN_ERR_BAD_ARGUMENT);
}

TEST(TimeTest, TextAndTimeByInternationalSettings) {
  CairnIntlSettings intl;
  CairnIntlGet(&intl);
  // The exact size is pinned, so a change in the structure's fields or padding that alters it
  // fails here.
  EXPECT_EQ(sizeof intl, 139u);
  EXPECT_STREQ(intl.date_sep, "/");
  EXPECT_TRUE(intl.flags & CAIRN_INTL_DATE_MDY);
  CairnTime t;
  ASSERT_EQ(CairnTimeFromParts(1997, 3, 5, 14, 2, 9, 0, &t), 0);
  char text[80];
  uint16_t len = 0;
  ASSERT_EQ(CairnTimeToText(nullptr, nullptr, &t, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "03/05/1997 14:02:09");
  // Ten characters of date, a blank and eight of time make 19; the NUL isn't counted.
  EXPECT_EQ(len, 19);
  // Ten bytes can't hold the 19 characters, and the call must report that rather than cut the
  // text.
  EXPECT_EQ(CairnTimeToText(nullptr, nullptr, &t, text, 10, &len), CAIRN_ERR_BUFFER_TOO_SMALL);
  // The settings the provider prepares for revision dates: 12-hour clock.
  CairnIntlSettings prepared = intl;
  prepared.flags = 0x2C;
  CairnTimeFormat hm{0, 1, 0, 0};
  // With these settings and this format, 14:02:09 is written as 02:02 PM, without the seconds.
  ASSERT_EQ(CairnTimeToText(&prepared, &hm, &t, text, sizeof text, &len), 0);
  EXPECT_STREQ(text, "03/05/1997 02:02 PM");
  // The rows cover both separators, a doubled blank, two-digit years (97 reads as 1997, 49 as
  // 2049), a missing time read as midnight, and 12:15 am read as 0:15.
  struct Case {
    const char* text;
    int y, m, d, h, mi;
  } const reads[] = {{"03/05/1997 14:02:09", 1997, 3, 5, 14, 2},
                     {"03-05-97  02:02 PM", 1997, 3, 5, 14, 2},
                     {"12/31/49", 2049, 12, 31, 0, 0},
                     {"1/2/2003 12:15 am", 2003, 1, 2, 0, 15}};
  for (const Case& c : reads) {
    CairnTime back;
    ASSERT_EQ(CairnTextToTime(&prepared, nullptr, c.text, static_cast<uint16_t>(std::strlen(c.text)), &back),
              0)
        << c.text;
    int y, m, d, h, mi;
    CairnTimeToParts(&back, &y, &m, &d, &h, &mi, nullptr, nullptr);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.text;
    EXPECT_EQ(h * 60 + mi, c.h * 60 + c.mi) << c.text;
  }
  // In turn: empty text, a month name, month 13, hour 13 with PM, a date without a year, and stray
  // text after a complete date.
  for (const char* bad : {"", "05-Mar-97", "13/01/1997", "1/2/2003 13:00 PM", "1/2", "1/2/3 x"}) {
    CairnTime back;
    EXPECT_EQ(CairnTextToTime(&prepared, nullptr, bad, static_cast<uint16_t>(std::strlen(bad)), &back),
              CAIRN_ERR_BAD_ARGUMENT)
        << bad;
  }
}

}  // namespace
}  // namespace cairn
