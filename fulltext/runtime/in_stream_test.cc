/*
 * Runs both readers over a text in memory. TextStream supplies the two callbacks, which share the
 * position `at`; Lines drives STR_readline until it stops returning kReadLine, and the block test
 * calls STR_readblock directly.
 */
#include "fulltext/runtime/in_stream.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

struct TextStream : InStream {
  std::string text;
  size_t at = 0;
  explicit TextStream(std::string t) : InStream{}, text(std::move(t)) {
    InStreamReset(this);
    getc = [](InStream* s) {
      auto* t = static_cast<TextStream*>(s);
      // The cast keeps bytes above 127 positive; a negative value would read as the end.
      return t->at < t->text.size() ? static_cast<unsigned char>(t->text[t->at++]) : -1;
    };
    nextblock = [](InStream* s, const uint8_t** data, size_t* length) {
      auto* t = static_cast<TextStream*>(s);
      if (t->at >= t->text.size()) return -1;
      // Buffers of at most 4 bytes let a short text span several blocks.
      size_t n = std::min<size_t>(4, t->text.size() - t->at);
      *data = reinterpret_cast<const uint8_t*>(t->text.data() + t->at);
      *length = n;
      t->at += n;
      return 0;
    };
    // InStreamReset does not set the limit, and the 0 left by InStream{} would make STR_readblock
    // return -1 at once.
    limit = -1;
  }
};

std::vector<std::string> Lines(Gsv* gsv, const std::string& text) {
  TextStream s(text);
  std::vector<std::string> lines;
  while (STR_readline(gsv, &s) == kReadLine) lines.push_back(s.line);
  return lines;
}

using InStreamTest = TaskTest;

TEST_F(InStreamTest, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines(gsv, "a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Lines(gsv, "a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines(gsv, "x\x1ay\n"), (V{"x"}));  // ^Z ends the stream
  EXPECT_EQ(Lines(gsv, ""), V{});
  std::string longline(9000, 'q');
  V lines = Lines(gsv, longline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 8191u);
  EXPECT_EQ(lines[1].size(), 9000u - 8191u);
}

TEST_F(InStreamTest, BlocksAreCutToTheLimit) {
  TextStream s("abcdefghij");
  s.limit = 6;
  ASSERT_EQ(STR_readblock(gsv, &s), kReadBlock);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.block), s.block_length), "abcd");
  ASSERT_EQ(STR_readblock(gsv, &s), kReadBlock);
  // The first block used 4 of the 6 bytes, so the second is cut to 2.
  EXPECT_EQ(s.block_length, 2u);
  EXPECT_EQ(STR_readblock(gsv, &s), -1);
}

}  // namespace
