/*
 * Checks the bookmark parsing helpers on text held in memory, without files or a repository. Each
 * test feeds a table of literal inputs to one reader or filter and compares the result with a
 * written-out expectation. The folder test differs: one reader takes its lines in order, because
 * the category of a bookmark depends on the folders opened and closed before it.
 */
#include "webtool/pageimport/bookmark_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pageimport {
namespace {

// The binary case passes explicit lengths, 32 bytes in and 24 out, because a string built from the
// bare literal would stop at its first zero byte. In the split case 996 letters and "URL" fill the
// 999 characters of the first piece, so the second one begins with "=http".
TEST(UrlFileTest, TheFirstUrlLineCounts) {
  const struct {
    std::string contents;
    std::optional<std::string> url;
  } kCases[] = {
      {"[InternetShortcut]\r\nURL=http://a.example/x\r\nURL=http://b.example/\r\n", "http://a.example/x"},
      {"[InternetShortcut]\nURL=http://a.example/", "http://a.example/"},
      {"[InternetShortcut]\nIconIndex=0\n", std::nullopt},
      {std::string("\x00\xff\x01URL=http://bin.example/\x00tail\n", 32),
       std::string("http://bin.example/\x00tail", 24)},
      {"", std::nullopt},
      // A line longer than the line buffer is read in pieces: "URL=" split
      // across two pieces is no URL line.
      {std::string(996, 'x') + "URL=http://split.example/\n", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(url_file_url(c.contents), c.url) << c.contents;
  }
}

// The open.example line has no closing quote and yields no bookmark, while the title without
// "</A>" is still taken, less its line end.
TEST(BookmarkFileTest, FoldersBecomeCategoriesAndBadLinesImportWhatTheyCan) {
  const std::string long_name(200, 'N');
  const std::vector<std::string> lines = {
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n",
      "<TITLE>Bookmarks</TITLE>\n",
      "<DL><p>\n",
      "    <DT><A HREF=\"http://top.example/\" ADD_DATE=\"1\">Top &amp; Co</A>\n",
      "    <DT><H3 FOLDED ADD_DATE=\"2\">News</H3>\n",
      "    <DL><p>\n",
      "        <DT><A HREF=http://bare.example/a ADD_DATE=3>Bare</A>\n",
      "        <dt><a href=\"http://lower.example/\">Lower case</a>\n",
      "        <DT><H3>Deeper</H3>\n",
      "        <DL><p>\n",
      "            <DT><A HREF=\"http://deep.example/?a=1&amp;b=2\">Unclosed title\r\n",
      "        </DL><p>\n",
      "        <DT><A HREF=\"http://open.example/\n",
      "    </DL><p>\n",
      "    <DT><H3>" + long_name + "</H3>\n",
      "    <DL><p>\n",
      "        <DT><A HREF=\"http://long.example/\">In long</A>\n",
      "    </DL><p>\n",
      "    <DT><H3>No end\n",
      "</DL><p>\n",
      "</DL><p>\n",
  };
  BookmarkFileReader reader("Root");
  std::vector<Bookmark> found;
  for (const auto& line : lines) {
    if (auto bookmark = reader.Line(line)) found.push_back(*bookmark);
  }
  const std::vector<std::vector<std::string>> expected = {
      {"Top & Co", "http://top.example/", "Root"},
      {"Bare", "http://bare.example/a", "Root\\News"},
      {"Lower case", "http://lower.example/", "Root\\News"},
      {"Unclosed title", "http://deep.example/?a=1&b=2", "Root\\News\\Deeper"},
      {"In long", "http://long.example/", "Root\\" + long_name},
  };
  ASSERT_EQ(found.size(), expected.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].title, expected[i][0]) << i;
    EXPECT_EQ(found[i].url, expected[i][1]) << i;
    EXPECT_EQ(found[i].category, expected[i][2]) << i;
  }
  // Closing more folders than were opened keeps the root.
  EXPECT_EQ(reader.category(), "Root");
  // The reader hands out the whole category, here 5 + 200 = 205 characters; the cut to 128 is a
  // separate step for storing.
  EXPECT_EQ(stored_category(found.back().category).size(), kMostCategory);
  EXPECT_EQ(stored_category("Root\\A"), "Root\\A");
}

// The buffer keeps one of its 1000 bytes for the end, so a piece has at most 999 characters: 2500
// letters and the line feed make 999 + 999 + 503. The last line counts without a line feed.
TEST(BookmarkFileTest, LinesAreReadAsTheLineBufferHoldsThem) {
  const std::string text = std::string(2500, 'a') + "\nshort\n" + "tail";
  std::vector<size_t> sizes;
  size_t at = 0;
  std::string_view line;
  while (next_line(text, &at, &line)) sizes.push_back(line.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{999, 999, 503, 6, 4}));
}

// The first 13 characters of the alias are "db.pagekeep.i", so that host is refused even when cut
// short, while "db.pagekeep.example" differs at the thirteenth character and passes.
TEST(BookmarkUrlTest, OnlyOutsideWebPagesAreImported) {
  const struct {
    const char* url;
    bool importable;
  } kCases[] = {
      {"http://www.example.com/", true},
      {"HTTP://WWW.EXAMPLE.COM/", true},
      {"https://secure.example/", false},
      {"ftp://files.example/", false},
      {"http://[wx]/Local:/wxhelp.sto:/", false},
      {"http://[WR;ctx]/page", false},
      {"http://[wc]/1/x", false},
      {"http://db.pagekeep.invalid/Local:/", false},
      {"http://db.pagekeep.i/anything", false},
      {"http://db.pagekeep.example/", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(importable_url(c.url, "db.pagekeep.invalid"), c.importable) << c.url;
  }
}

// Number 233 fits one byte and becomes \xe9; 99999 does not and stays as written, as does the lone
// "&" at the end.
TEST(BookmarkTextTest, EntitiesAreDecodedAndUnknownOnesKept) {
  EXPECT_EQ(decode_entities("a&amp;b &lt;c&gt; &quot;d&quot; &#39;e&#39; &#233; &nbsp; &#99999; &"),
            "a&b <c> \"d\" 'e' \xe9 &nbsp; &#99999; &");
}

}  // namespace
}  // namespace pageimport
