/*
 * Checks the score arithmetic, the bit and byte conversion, weight texts and qualified names
 * against tables of worked cases. Two sweeps add what single rows cannot show: scaled scores never
 * fall as the count rises, and distance scores never rise as the span widens. The arithmetic tests
 * need no session, while the parsing and name tests take gsv from the fixture. Each table row is
 * reported with its input, so a failure names the case.
 */
#include "fulltext/query/score.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fulltext/runtime/test_task.h"

namespace {

class ScoreTest : public TaskTest {};

// {1, 65535} gives q = 1 and scores 76, because a loss of 24.9 is cut to 24. {6, 7} reaches 100
// below its reference, since the coarse entry for high byte 219 is already 0.
TEST(ScoreArithmetic, ScaleTable) {
  struct Case {
    uint16_t count, reference;
    int score;
  } cases[] = {
      {0, 7, 0},      {0, 0, 0},     {5, 0, 100},   {7, 7, 100},  {14, 7, 100}, {65535, 1, 100},
      {1, 65535, 76}, {1, 1000, 80}, {3, 1000, 87}, {1, 100, 97}, {1, 50, 100}, {6, 7, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreScale(c.count, c.reference), c.score) << c.count << "/" << c.reference;
  }
}

TEST(ScoreArithmetic, ScaleNeverFallsAsTheCountRises) {
  for (uint16_t reference : {1, 2, 3, 7, 100, 255, 256, 1000, 65535}) {
    int previous = ScoreScale(1, reference);
    EXPECT_GE(previous, kScoreScaleLeast);
    // count is 32 bits wide because a uint16_t could never pass 65535, and the loop for the
    // largest reference would not end. Going beyond the reference exercises the clamp of the
    // ratio.
    for (uint32_t count = 2; count <= 3u * reference + 2 && count <= 65535; count++) {
      int score = ScoreScale(static_cast<uint16_t>(count), reference);
      // The assertion ends the test at the first drop instead of reporting thousands of later
      // counts.
      ASSERT_GE(score, previous) << count << "/" << reference;
      previous = score;
    }
    EXPECT_EQ(ScoreScale(reference, reference), 100);
  }
}

// {80, 90} loses 20 * 10 / 25 = 8. Swapping 75 and 100 shows that a full score wins from either
// side.
TEST(ScoreArithmetic, CombineTable) {
  struct Case {
    int a, b, score;
  } cases[] = {{100, 100, 100}, {90, 90, 96}, {75, 75, 75}, {100, 75, 100}, {75, 100, 100}, {80, 90, 92}};
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreCombine(c.a, c.b), c.score) << c.a << "," << c.b;
  }
}

// The two-sentence row unpacks to a width of 30, so d is 29. For two terms, 1025 is the first raw
// span past the limit.
TEST(ScoreArithmetic, DistanceTable) {
  struct Case {
    uint32_t span;
    int32_t count;
    bool raw;
    int score;
  } cases[] = {
      {2, 2, true, 99},                                // adjacent: d = 1
      {5, 1, true, 100},                               // a single term is never spread
      {1, 2, true, 100},                               // d = 0
      {3, 2, true, 98},                                // d = 2
      {11, 2, true, 93},                               // d = 10
      {40, 2, true, 76},          {1025, 2, true, 0},  // d = 1024: past the end
      {0x00010000, 2, false, 51},                      // one paragraph: 100 positions
      {0x00000200, 2, false, 82},                      // two sentences: 30 positions
      {0x00000003, 2, false, 98},                      // three words
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreDistance(c.span, c.count, 0, c.raw), c.score) << c.span << "/" << c.count;
  }
  // Wider spans never score higher.
  int previous = 100;
  // With two terms d is span - 1, so the sweep starts at d = 1 and crosses the cut to 0 between
  // spans 1024 and 1025.
  for (uint32_t span = 2; span < 1100; span++) {
    int score = ScoreDistance(span, 2, 0, true);
    ASSERT_LE(score, previous) << span;
    previous = score;
  }
}

TEST(ScoreArithmetic, BitsRoundTripThroughOneBuffer) {
  const uint8_t pattern[3] = {0xA5, 0x01, 0x80};  // positions 0,2,5,7,8,23
  uint8_t buffer[24] = {};
  std::memcpy(buffer, pattern, sizeof pattern);
  // The buffer holds a byte for each of the 24 positions, though the pattern fills only 3.
  // Expanding overwrites the pattern itself, so this fails if the order of positions is reversed.
  EXPECT_EQ(ScoreBits(buffer, buffer, 0, 24, 0), 6);
  std::string expected(24, '\0');
  for (int pos : {0, 2, 5, 7, 8, 23}) expected[pos] = 100;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 24), expected);

  // Packing starts from the score bytes the first call left. The bytes after the pattern must end
  // up 0 as well, which shows that used scores are cleared.
  EXPECT_EQ(ScoreBits(buffer, buffer, 0, 24, 1), 6);
  EXPECT_EQ(std::memcmp(buffer, pattern, 3), 0);
  for (int i = 3; i < 24; i++) EXPECT_EQ(buffer[i], 0) << i;

  // Separate buffers, a later first byte: positions below 8 * first stay.
  uint8_t bits[2] = {0xFF, 0x03};
  uint8_t scores[16];
  // The filler 7 is neither 0 nor 100, so a byte that was not written can be told apart.
  std::memset(scores, 7, sizeof scores);
  // Starting at byte 1 skips the eight set bits of 0xFF; the 2 counted are positions 8 and 9, from
  // 0x03.
  EXPECT_EQ(ScoreBits(bits, scores, 1, 16, 0), 2);
  EXPECT_EQ(scores[7], 7);
  EXPECT_EQ(scores[8], 100);
  EXPECT_EQ(scores[10], 0);
}

// The rejected texts fail at different steps: "0.123" is too long, ".123" has a third decimal,
// "1.5" is above one, and "00" is read as a whole number below 1.
TEST_F(ScoreTest, ParseWeightTexts) {
  struct Case {
    const char* text;
    int weight;
  } cases[] = {
      {".5", 50},   {".25", 25}, {",05", 5},  {"0", 0},      {"0.75", 75},  {"0,7", 70},
      {"0.", 0},    {"1", 100},  {"1.", 100}, {"1.0", 100},  {"1.00", 100}, {"75", 75},
      {"100", 100}, {"1.5", -1}, {"101", -1}, {"1.000", -1}, {"", -1},      {".", -1},
      {".123", -1}, {"abc", -1}, {"5a", -1},  {"-5", -1},    {"0.123", -1}, {"00", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScoreParse(gsv, c.text), c.weight) << c.text;
  }
  EXPECT_EQ(ScoreParse(gsv, nullptr), -1);
}

TEST_F(ScoreTest, QualifiedNames) {
  char buffer[64];
  struct Split {
    const char* name;
    int index;
    const char* qualifier;
  } splits[] = {{".sys.title", 5, "sys"}, {"..x", 2, ""}, {".sys", -1, ""}, {"title", -1, ""}, {"", -1, ""}};
  for (const Split& c : splits) {
    buffer[0] = '\0';
    EXPECT_EQ(QualNameSplit(gsv, c.name, buffer, sizeof buffer), c.index) << c.name;
    if (c.index >= 0) {
      EXPECT_STREQ(buffer, c.qualifier) << c.name;
    }
  }
  // A long qualifier is cut to the buffer.
  char small[4];
  // The index covers nine letters and two dots, although only three letters and the terminator fit
  // into small.
  EXPECT_EQ(QualNameSplit(gsv, ".qualifier.x", small, sizeof small), 11);
  EXPECT_STREQ(small, "qua");

  EXPECT_TRUE(QualNameEqual(gsv, "Sys", "sys."));
  EXPECT_TRUE(QualNameEqual(gsv, "sys.", "SYS"));
  EXPECT_FALSE(QualNameEqual(gsv, "", ""));
  EXPECT_FALSE(QualNameEqual(gsv, "sys", "syst"));

  struct Case {
    const char* name;
    const char* qualifier;
    int mode;
    int result;
    const char* out;
  } cases[] = {
      {".sys.title", nullptr, 0, 1, nullptr},
      {"title", nullptr, 0, 0, nullptr},
      {".sys.title", "sys", -1, 0, "title"},
      {".SYS.title", ".sys", -1, 0, "title"},
      {".sys.title", "usr", -1, 1, ".sys.title"},
      {".a..b.c", "a", -1, 1, ".b.c"},
      {"title", "sys", -1, 0, "title"},
      {"title", "sys", 1, 1, ".sys.title"},
      {"title", "sys.", 1, 1, ".sys.title"},
      {".usr.title", "sys", 1, 1, ".usr.title"},
      {"", "sys", 1, 0, ""},
      {"title", "sys", 2, -2, nullptr},
  };
  for (const Case& c : cases) {
    // The filler makes the empty-name row meaningful: its buffer is empty only if QualName wrote
    // to it.
    std::strcpy(buffer, "unchanged");
    EXPECT_EQ(QualName(gsv, c.name, c.qualifier, c.mode, buffer, sizeof buffer), c.result)
        << c.name << " mode " << c.mode;
    // A null out marks a row where only the status is checked.
    if (c.out != nullptr) {
      EXPECT_STREQ(buffer, c.out) << c.name << " mode " << c.mode;
    }
  }
}

}  // namespace
