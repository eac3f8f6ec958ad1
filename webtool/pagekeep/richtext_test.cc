/*
 * Checks the string-level helpers of rich text without a database or a server: font tags, palette
 * colours, hide-when rewriting, escaping of text runs and the link-text buffer. Output meant for a
 * reply file is caught in memory and compared as text. The link-text buffer is shared by the whole
 * process, so the tests that fill it clear it before and after.
 */
#include "webtool/pagekeep/richtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pagekeep {
namespace {

// Builds a font id from the top byte down: a fixed 1, attributes, colour and point size.
uint32_t Font(uint32_t attributes, uint32_t colour, uint32_t points) {
  return 1u << 24 | attributes << 16 | colour << 8 | points;
}

// Runs `write` against a memory file and gives what it wrote.
template <typename Write>
std::string Written(Write write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  write(file);
  // The memory stream sets data and size for good only when it is closed, and the buffer then
  // belongs to the caller, who frees it.
  fclose(file);
  std::string text(data, size);
  free(data);
  return text;
}

TEST(FontTagsTest, SizeStepsAreHalvedAndCapped) {
  const struct {
    uint32_t points;
    // One step per two points from 10: 12 gives +1. 24 would give +7 but stops at +3, and 4 would
    // give -3 but stops at -1.
    const char* size;
  } cases[] = {{10, "size=+0"}, {12, "size=+1"}, {8, "size=-1"}, {24, "size=+3"}, {4, "size=-1"}};
  for (const auto& c : cases) {
    RichTextState state;
    std::string out = Written([&](FILE* f) { font_tags(Font(0, 0, c.points), &state, f); });
    EXPECT_NE(out.find(c.size), std::string::npos) << c.points << ": " << out;
  }
}

TEST(FontTagsTest, ClosesPreviousTagsInOrderThenOpensNew) {
  RichTextState state;
  // The first run still closes a FONT that was never opened.
  EXPECT_EQ(Written([&](FILE* f) { font_tags(Font(0x03, 0x12, 10), &state, f); }),
            "\n</FONT>\n<FONT size=+0 color=#ff0000><B><I>\n");
  // Attributes 0x05 are bold and underline. The italic of the first run is closed and not opened
  // again, and the state must then describe just the tags now open.
  EXPECT_EQ(Written([&](FILE* f) { font_tags(Font(0x05, 0, 10), &state, f); }),
            "\n</FONT></B></I>\n<FONT size=+0 color=#000000><B><U>\n");
  EXPECT_EQ(state.bold, 1u);
  EXPECT_EQ(state.italic, 0u);
  EXPECT_EQ(state.underline, 1u);
}

TEST(FontTagsTest, WithoutFileGoesToLinkText) {
  clear_link_text();
  RichTextState state;
  font_tags(Font(0x20, 1, 10), &state, nullptr);
  EXPECT_EQ(link_text(), "\n</FONT>\n<FONT size=+0 color=#ffffff><SUB>\n");
  clear_link_text();
}

// The upper-case "#FFFFFF" tells the fallback from 240 on apart from the palette's own white,
// which is in lower case.
TEST(ColourTest, PaletteEntriesAndFallback) {
  const struct {
    uint16_t index;
    const char* rgb;
  } cases[] = {{0, "#000000"},   {2, "#ff0000"},   {16, "#ffffff"},  {31, "#ffffff"},
               {145, "#ff0000"}, {239, "#000000"}, {240, "#FFFFFF"}, {0xFFFF, "#FFFFFF"}};
  for (const auto& c : cases) {
    char out[8];
    colour_to_rgb(c.index, out);
    EXPECT_STREQ(out, c.rgb) << c.index;
  }
}

TEST(HideWhenFlagsTest, RewritesByMode) {
  const struct {
    int mode;
    const char* in;
    const char* out;
  } cases[] = {
      {2, "@IsNewDoc", "@TRUE"},
      {1, "@IsNewDoc", "@FALSE"},
      {0, "@IsDocBeingEdited | @IsDocBeingLoaded", "@FALSE | @TRUE"},
      {1, "@IsDocBeingEdited & !@IsNewDoc & @IsNewDoc", "@TRUE & !@FALSE & @FALSE"},
      {3, "@IsNewDoc", "@IsNewDoc"},
      {0, "@isnewdoc", "@isnewdoc"},
      {0, "", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    hide_when_flags(text.data(), c.mode);
    // The rewrite happens in place and shortens the text, while the string keeps its old size, so
    // the comparison stops at the new NUL.
    EXPECT_STREQ(text.c_str(), c.out) << c.mode << " " << c.in;
  }
  // A null formula must be accepted without a crash.
  hide_when_flags(nullptr, 0);
}

TEST(TextRunTest, EscapesTextButKeepsAllowedBracketedTags) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a [<b>]bold[</b>] c", "a  <b> bold </b>  c"},
      {"[<script>]x[</script>]", " &lt;script&gt; x &lt;/script&gt; "},
      {"1 < 2", "1 &lt; 2"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {std::string("one\0two", 7), "one\n<BR>\ntwo"},
  };
  for (const auto& c : cases) {
    // The explicit size lets the run with a NUL in its middle through whole.
    std::string out = Written([&](FILE* f) { text_run_html(c.in.data(), c.in.size(), f); });
    EXPECT_EQ(out, c.out);
  }
}

TEST(LinkTextTest, OverlongTextIsCutAtACharacterBoundary) {
  clear_link_text();
  std::string text(kLinkTextBufferSize - 1, 'a');
  text += "\xC3\xA9 more";  // a two-byte character straddling the end
  text_run_html(text.data(), text.size(), nullptr);
  // With 65499 bytes taken, the first byte of the two-byte character would fit but not its second,
  // so neither is stored. The byte left over then takes one "z".
  EXPECT_EQ(link_text().size(), kLinkTextBufferSize - 1);
  append_link_text("zz");
  EXPECT_EQ(link_text().size(), kLinkTextBufferSize);
  append_link_text("more");
  EXPECT_EQ(link_text().size(), kLinkTextBufferSize);
  clear_link_text();
}

}  // namespace
}  // namespace pagekeep
