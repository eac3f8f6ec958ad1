/*
 * Checks the escapers, the form decoder, the cell markup filter and the icon names against tables
 * of input and expected output, then the error page through a real reply file. The table tests
 * need no server state. ErrorPageTest runs on the ServiceThreadTest fixture, because the error
 * text comes from the database API and has to be provoked by opening databases.
 */
#include "webtool/pagekeep/page_conventions.h"

#include <gtest/gtest.h>

#include <string>

#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

TEST(PageConventions, HtmlEscapeCoversTextAndAttributes) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
      {"Tom & Jerry's", "Tom &amp; Jerry&#39;s"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"caf\xe9", "caf\xe9"},
  };
  for (const auto& c : cases) {
    // The old content shows that html_escape replaces its output instead of appending to it.
    std::string out = "old";
    EXPECT_EQ(html_escape(c.in, &out), std::string(c.out).size()) << c.in;
    EXPECT_EQ(out, c.out);
  }
}

// The attribute column is the script column escaped once more for HTML. The two are equal where
// the script form holds no character that HTML escapes, as with "\x3c".
TEST(PageConventions, ScriptStringsCannotEndTheirStringOrTheirScript) {
  const struct {
    const char* in;
    const char* script;
    const char* attribute;
  } cases[] = {
      {"it's", "it\\'s", "it\\&#39;s"},
      {"say \"hi\"", "say \\\"hi\\\"", "say \\&quot;hi\\&quot;"},
      {"a\\b", "a\\\\b", "a\\\\b"},
      {"one\r\ntwo\nthree", "one<br>two<br>three", "one&lt;br&gt;two&lt;br&gt;three"},
      {"</script><b>", "\\x3c/script\\x3e\\x3cb\\x3e", "\\x3c/script\\x3e\\x3cb\\x3e"},
      {"tab\there", "tab here", "tab here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_escaped(c.in), c.script) << c.in;
    EXPECT_EQ(script_attribute_escaped(c.in), c.attribute) << c.in;
  }
}

// "100%" and "%4" end before two digits can follow, and "%zz" has none, so their '%' stays. In the
// backslash cases both the backslash and the sequence after it come out unchanged.
TEST(PageConventions, FormDecodingKeepsEscapesAfterABackslash) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b", "a b"}, {"%41%42c", "ABc"}, {"\\+x", "\\+x"},     {"\\%41", "\\%41"},    {"100%", "100%"},
      {"%4", "%4"},   {"%zz", "%zz"},     {"%00end", "%00end"}, {"caf%E9", "caf\xe9"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(form_url_decode(c.in, &out), std::string(c.out).size()) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Each marker bracket leaves one blank, which explains the blanks around the expected markup. In
// "open [<b" the blank of the text and the one for '[' stand side by side, and the tag is escaped
// because no ']' follows.
TEST(PageConventions, PassThroughMarkersAdmitOnlyPlainFormatting) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"[<b>]bold[</b>]", " <b> bold </b> "},
      {"[<BR/>]", " <br> "},
      {"[<font color=red size=+1>]x[</font>]", " <font color=\"red\" size=\"+1\"> x </font> "},
      {"[<font color=\"#ff0000\">]", " <font color=\"#ff0000\"> "},
      {"[<img src=x onerror=alert(1)>]", " &lt;img src=x onerror=alert(1)&gt; "},
      {"[<b onclick=x>]", " &lt;b onclick=x&gt; "},
      {"[<font color=\"red\" onmouseover=\"x\">]",
       " &lt;font color=&quot;red&quot; onmouseover=&quot;x&quot;&gt; "},
      {"[<font color=\"javascript:x\">]", " &lt;font color=&quot;javascript:x&quot;&gt; "},
      {"[<script>]alert(1)[</script>]", " &lt;script&gt; alert(1) &lt;/script&gt; "},
      {"a > b ]", "a &gt; b ]"},
      {"x >] y", "x &gt;  y"},
      {"open [<b", "open  &lt;b"},
      {"<i>not marked</i>", "&lt;i&gt;not marked&lt;/i&gt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_passthrough_brackets(c.in), c.out) << c.in;
}

// The '%' of the input must itself become "%25", or "%h" could be taken for an escape when the URL
// is decoded.
TEST(PageConventions, UrlSegmentsCannotEndTheSegmentOrTheUrl) {
  EXPECT_EQ(url_segment("Sub\\my db.sto"), "Sub/my%20db.sto");
  EXPECT_EQ(url_segment("a\"b'c<d>e#f?g%h"), "a%22b%27c%3Cd%3Ee%23f%3Fg%25h");
  EXPECT_EQ(url_segment("caf\xe9"), "caf%E9");
}

TEST(PageConventions, FolderIconsByKind) {
  const char* names[] = {"y_magnif.gif", "y_inbox.gif", "y_drafts.gif", "y_sent.gif",
                         "y_all.gif",    "y_todo.gif",  "y_trash.gif",  "y_magnif.gif"};
  // Runs from 0 to 7 to cover both sides of the valid range 1 to 6; the two ends fall back to the
  // same icon.
  for (uint16_t kind = 0; kind < 8; ++kind) EXPECT_STREQ(folder_icon_name(kind, 'y'), names[kind]) << kind;
  EXPECT_STREQ(folder_icon_name(3, 'c'), "c_sent.gif");
}

using ErrorPageTest = ServiceThreadTest;

TEST_F(ErrorPageTest, StatusLineAndEscapedText) {
  // No error yet on this thread: the fixed text.
  KVHANDLE db = 0;
  ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &db), KV_OK);
  KVDatabaseClose(db, 0);
  send_error_page(reply_.c_str(), handle_, kErrorFailed);
  std::string page = Reply();
  EXPECT_EQ(StatusLine(page), "HTTP/1.0 500 Internal Server Error");
  EXPECT_NE(page.find("Content-Type: text/html"), std::string::npos);

  // The failed open puts the database name into the API's error text, which gives the page markup
  // to escape.
  EXPECT_NE(tr_KVDatabaseOpen("Local", "<script>x</script>.sto", 0, &db), KV_OK);
  send_error_page(reply_.c_str(), handle_, kErrorNotFound);
  page = Reply();
  EXPECT_EQ(StatusLine(page), "HTTP/1.0 404 Not Found");
  EXPECT_NE(page.find("<H2>Cairn Error:</H2>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos) << page;
  // Looks for the raw tag as well, since finding the escaped form alone would not rule out a
  // second, unescaped copy.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

}  // namespace
}  // namespace pagekeep
