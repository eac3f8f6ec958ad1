/*
 * Checks counted strings through their memory layout: the characters, the length byte in front of
 * them and the size of the block. The cases cover null sources, growing and shrinking, the
 * 255-character limit of appending and an allocation made to fail. The last test runs strnzcpy on
 * a small stack buffer instead.
 */
#include "core/counted_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory.h"

namespace {

uint8_t LengthByte(const char* s) { return reinterpret_cast<const uint8_t*>(s)[-1]; }

TEST(CountedString, NewCopiesAndNullGivesNull) {
  // A non-null start value proves that _StrNew itself stores the null; the address is never read.
  char* s = reinterpret_cast<char*>(1);
  EXPECT_EQ(_StrNew(&s, nullptr), 0);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(_StrNew(&s, "hello"), 0);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(LengthByte(s), 5);
  EXPECT_EQ(_MemSize(s - 1), 7u);  // length + 2
  _StrDelete(&s);
  EXPECT_EQ(s, nullptr);
  // The second delete finds the null left by the first and does nothing.
  _StrDelete(&s);
}

TEST(CountedString, ResizeKeepsCharactersAndSetsLengthAndNul) {
  char* s = nullptr;
  ASSERT_EQ(_StrResize(&s, 3), 0);
  EXPECT_EQ(LengthByte(s), 3);
  EXPECT_EQ(s[3], '\0');
  s[0] = 'a', s[1] = 'b', s[2] = 'c';
  ASSERT_EQ(_StrResize(&s, 300), 0);
  // 300 is 0x12C, so the byte keeps 0x2C, which is 44.
  EXPECT_EQ(LengthByte(s), 300 & 0xFF);
  EXPECT_EQ(std::string(s, 3), "abc");
  EXPECT_EQ(s[300], '\0');
  ASSERT_EQ(_StrResize(&s, 2), 0);
  EXPECT_STREQ(s, "ab");
  _StrDelete(&s);
}

TEST(CountedString, CatStopsAt255) {
  // 250 plus 10 is cut to 255, so five b's arrive; 255 plus 1 and 10 plus 0 return before any
  // resize.
  struct Case {
    size_t start, add, result;
  } cases[] = {{250, 5, 255}, {250, 10, 255}, {0, 300, 255}, {255, 1, 255}, {10, 0, 10}};
  for (const Case& c : cases) {
    char* s = nullptr;
    ASSERT_EQ(_StrNew(&s, std::string(c.start, 'a').c_str()), 0);
    ASSERT_EQ(_StrCat(&s, std::string(c.add, 'b').c_str()), 0);
    EXPECT_EQ(std::strlen(s), c.result);
    EXPECT_EQ(LengthByte(s), c.result);
    EXPECT_EQ(std::string(s), std::string(c.start, 'a') + std::string(c.result - c.start, 'b'));
    _StrDelete(&s);
  }
  // A string made longer than the length byte describes is left alone.
  char* longer = nullptr;
  ASSERT_EQ(_StrNew(&longer, std::string(300, 'x').c_str()), 0);
  ASSERT_EQ(_StrCat(&longer, "y"), 0);
  EXPECT_EQ(std::string(longer), std::string(300, 'x'));
  _StrDelete(&longer);
  char* none = nullptr;
  ASSERT_EQ(_StrCat(&none, "made"), 0);
  EXPECT_STREQ(none, "made");
  _StrDelete(&none);
}

TEST(CountedString, FailedGrowthKeepsTheString) {
  char* s = nullptr;
  ASSERT_EQ(_StrNew(&s, "keep"), 0);
  // The next allocation fails, so _StrCat returns before it copies characters or stores a new
  // pointer.
  kro::MemFailAt(1);
  EXPECT_EQ(_StrCat(&s, " more"), kErrOutOfMemory);
  kro::MemFailAt(0);
  EXPECT_STREQ(s, "keep");
  EXPECT_EQ(LengthByte(s), 4);
  _StrDelete(&s);
}

TEST(CountedString, StrnzcpyAlwaysEndsWithNul) {
  struct Case {
    const char* source;
    int size;
    const char* result;
    int length;
  } cases[] = {
      {"hello", 1, "", 0},        {"hello", 2, "h", 1}, {"hello", 5, "hell", 4}, {"hello", 6, "hello", 5},
      {"hello", 100, "hello", 5}, {"", 4, "", 0},       {nullptr, 4, "", 0},
  };
  for (const Case& c : cases) {
    char buffer[8];
    // The filler makes a missing NUL show up in the string comparison below.
    std::memset(buffer, '#', sizeof buffer);
    // The size of 100 is passed as 8, the buffer's real size, which still holds all of "hello".
    EXPECT_EQ(strnzcpy(buffer, c.source, c.size > 8 ? 8 : c.size), c.length);
    EXPECT_STREQ(buffer, c.result);
  }
  char untouched[2] = {'#', '#'};
  // Size 0 leaves no room even for the NUL, so the buffer must stay as it was.
  EXPECT_EQ(strnzcpy(untouched, "abc", 0), 0);
  EXPECT_EQ(untouched[0], '#');
}

}  // namespace
