/*
 * Checks the link rules from plain strings, without a network or database. Tables compare exact
 * link lists, resolved URLs with their keys, and accepted types; the bounds test uses a
 * RecordingLog to see which message numbers were logged and in what order. Two tests feed inputs
 * of a megabyte or more, where a scan that is not linear would show as a very long run, since no
 * time is measured.
 */
#include "webtool/common/links.h"

#include <gtest/gtest.h>

#include "webtool/common/recording_log.h"

#include <vector>

namespace webtool {
namespace {

using testing::RecordingLog;

TEST(ExtractLinks, SnippetsTable) {
  // links is the complete expected list, so order, marks and the final line break are all
  // compared. An empty string means that nothing may be taken.
  struct Case {
    const char* html;
    int status;
    bool do_not_store;
    const char* links;
  } cases[] = {
      {"<a href=\"page.html\">x</a>", 200, false, "+page.html\n"},
      {"<A HREF=Page.HTML>x</A>", 200, false, "+Page.HTML\n"},
      {"<img src=\"a.gif\" lowsrc=\"b.gif\"><body background=\"bg.jpg\">", 200, false,
       "-a.gif\n-b.gif\n-bg.jpg\n"},
      {"<img src=\"a.gif\"><a href=\"x.html\">", 200, true, "+x.html\n"},
      {"<a href = \"sp.html\" >", 200, false, "+sp.html\n"},
      {"<a href='q.html'>", 200, false, "+q.html\n"},
      {"<a href=\"it's.html\">", 200, false, "+it's.html\n"},
      {"<a href=\"javascript:go()\">", 200, false, ""},
      {"<a href>", 200, false, ""},
      {"<a hreflang=\"en\" href=\"h.html\">", 200, false, "+en\n+h.html\n"},
      // Outside a tag nothing is taken.
      {"plain src=\"a.gif\" text <b>src=x</b>", 200, false, ""},
      {"<xmp><a href=\"no.html\"></xmp><a href=\"yes.html\">", 200, false, "+yes.html\n"},
      {"<XMP><a href=\"no.html\"></XMP>", 200, false, ""},
      {"<!-- <a href=\"no.html\"> --><a href=\"yes.html\">", 200, false, "+yes.html\n"},
      {"<!-- <a href=\"no.html\">", 200, false, ""},
      {"HTTP/1.0 302 Found\r\nLocation: http://other/x.html\r\n\r\n<a href=\"y.html\">", 302, false,
       "-http://other/x.html\n"},
      {"HTTP/1.0 200 OK\r\nLocation: http://other/x.html\r\n\r\n<a href=\"y.html\">", 200, false,
       "+y.html\n"},
      {"<a title=\"src is\" href=\"t.html\">", 200, false, "+t.html\n"},
      {"<img\nsrc=\na.gif\n>", 200, false, "-a.gif\n"},
      {"", 200, false, ""},
      {"<a href=", 200, false, ""},
  };
  // The markup is printed on failure, because the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(extract_links(c.html, c.status, c.do_not_store), c.links) << c.html;
  }
}

TEST(ExtractLinks, LongPagesScanInLinearTime) {
  // Many hits and no angle brackets: a scan that looked back for the nearest
  // bracket at each hit would take quadratic time here.
  std::string page(2'000'000, 'h');
  // Each 'h' is a hit that begins no known attribute, so the scan advances one character at a time
  // through two million of them. The one real link at the end must still be found.
  page += "<a href=\"end.html\">";
  EXPECT_EQ(extract_links(page, 200, false), "+end.html\n");
}

// One link, the page it stands on and the expected result; an empty referring URL stands for the
// starting URL, which has no base.
struct ResolveCase {
  const char* referring;
  const char* link;
  const char* url;  // nullptr: refused
};

TEST(ResolveLink, AbsoluteUrlsAndKeys) {
  const ResolveCase cases[] = {
      {"http://host/a/b/c.html", "../img/a.gif", "http://host/a/img/a.gif"},
      {"http://host", "x.html", "http://host/x.html"},
      {"http://host/dir/page.html", "page.html#part", "http://host/dir/page.html"},
      {"http://host/dir/page.html", "/top.html", "http://host/top.html"},
      {"http://host", "/top.html", "http://host/top.html"},
      {"http://host/dir/page.html", "./same.html", "http://host/dir/same.html"},
      {"http://host/a/b/", "../x.html", "http://host/a/x.html"},
      {"http://host/a.html", "../../../x.html", "http://host/x.html"},
      {"http://host/a/b.html?q=1/2#f", "./c.html", "http://host/a/c.html"},
      {"http://host/a/b.html?q=1/2", "c.html", "http://host/a/c.html"},
      {"http://host/a/", ".//x.html", "http://host/a/x.html"},
      {"http://host/a/", "http://Other.com", "http://Other.com/"},
      {"http://host/a/", "HTTP://other.com/p#frag", "HTTP://other.com/p"},
      {"http://host/a/", "//cdn.host/x.js", "http://cdn.host/x.js"},
      {"http://host/a/", "mailto:me@host", nullptr},
      {"http://host/a/", "https://secure/", nullptr},
      {"http://host/a/", "ftp://files/", nullptr},
      {"http://host/a/", "gopher://g/", nullptr},
      {"http://host/a/", "wais://w/", nullptr},
      {"http://host/a/", "#top", nullptr},
      {"http://host/a/", "?q=1", nullptr},
      {"", "relative.html", nullptr},
      {"http://host/a/", "a b.html", nullptr},
      {"http://host/a/", "x.html\r\nInjected: 1", nullptr},
      {"http://host/a/", "", nullptr},
  };
  for (const auto& c : cases) {
    // A default context has no bounds and same_level set, so level 3 cannot cause a refusal and
    // only the link's form decides.
    LinkContext context;
    auto r = resolve_link(context, 3, c.referring, c.link);
    // The refused cases stop here, because there is no URL or key to compare.
    if (c.url == nullptr) {
      EXPECT_FALSE(r) << c.referring << " + " << c.link;
      continue;
    }
    ASSERT_TRUE(r) << c.referring << " + " << c.link;
    EXPECT_EQ(r->url, c.url) << c.referring << " + " << c.link;
    EXPECT_EQ(r->key, std::string(c.url).substr(7));
  }
}

TEST(ResolveLink, HostileDotSegmentRunsResolveInLinearTime) {
  // Each of these took seconds to hours when every rule rescanned the URL
  // from its start after each removal.
  const size_t mb = 1 << 20;
  std::string ups, dots;
  // A third of a mebibyte times three characters, and below half of one times two, makes both
  // links about a mebibyte long.
  for (size_t i = 0; i < mb / 3; ++i) ups += "../";
  for (size_t i = 0; i < mb / 2; ++i) dots += "./";
  // The expected URLs are short because the runs collapse. The last case keeps its 1000 slashes,
  // since they follow the '?' and double slashes are merged only in the path.
  struct Case {
    std::string link;
    std::string url;
  } cases[] = {
      {"./" + std::string(mb, '/'), "http://host/a/"},
      {ups + "x.html", "http://host/x.html"},
      {dots + "y.html", "http://host/a/y.html"},
      {"./" + std::string(mb, '/') + "z?" + std::string(1000, '/'),
       "http://host/a/z?" + std::string(1000, '/')},
  };
  for (const auto& c : cases) {
    LinkContext context;
    // The first "../" removes "b.html" and the folder "a"; the many after it find only the host's
    // slash and change nothing.
    auto r = resolve_link(context, 1, "http://host/a/b.html", c.link);
    ASSERT_TRUE(r) << c.link.substr(0, 20);
    // Only the first 20 characters are printed, to keep a failure message from carrying a megabyte
    // of text.
    EXPECT_EQ(r->url, c.url) << c.link.substr(0, 20);
  }
}

TEST(ResolveLink, BoundsApplyOnlyToDeeperPagesOffTheSameLevel) {
  RecordingLog log;
  LinkContext context;
  // Two entries, separated by a comma and a blank: a prefix that includes the scheme, and a text
  // that may stand anywhere in the URL.
  context.bounds = "http://host/docs, *manual";
  context.log = &log;
  // With the default of true the bounds would not be consulted at all.
  context.same_level = false;

  // Outside the prefix, but accepted through "*manual".
  EXPECT_TRUE(resolve_link(context, 2, "http://host/", "/other/manual.html"));
  EXPECT_TRUE(resolve_link(context, 2, "http://host/", "/docs/a.html"));
  // Prefixes are compared without regard to case.
  EXPECT_TRUE(resolve_link(context, 2, "http://host/", "/DOCS/a.html"));
  // Links inside the bounds leave no log lines, so the two ids checked next come from the refused
  // link alone.
  EXPECT_TRUE(log.ids.empty());
  EXPECT_FALSE(resolve_link(context, 2, "http://host/", "/other/x.html"));
  EXPECT_EQ(log.ids, (std::vector<int>{JobMessage::kOutsideBounds, JobMessage::kBounds}));

  // Level 1, the same-level flag and a redirect target all pass.
  EXPECT_TRUE(resolve_link(context, 1, "http://host/", "/other/x.html"));
  context.same_level = true;
  EXPECT_TRUE(resolve_link(context, 3, "http://host/", "/other/x.html"));
  context.same_level = false;
  // Removes the ids of the earlier refusal, so that the next comparison sees only the redirect's
  // message.
  log.ids.clear();
  // A redirect target outside the bounds is accepted with one message instead of being refused
  // with two.
  context.redirect_flag = true;
  EXPECT_TRUE(resolve_link(context, 3, "http://host/", "/other/x.html"));
  EXPECT_EQ(log.ids, std::vector<int>{JobMessage::kRedirectBounds});
  // The flag is read once and cleared.
  EXPECT_FALSE(context.redirect_flag);
  // The same call that has just passed is refused now, because the exemption was used up.
  EXPECT_FALSE(resolve_link(context, 3, "http://host/", "/other/x.html"));

  // Without bounds even a deep page off the same level is accepted.
  LinkContext unbounded;
  unbounded.same_level = false;
  EXPECT_TRUE(resolve_link(unbounded, 5, "http://host/", "/anything.html"));
}

TEST(Fidelity, AcceptedTypesTable) {
  // The table pairs each letter with types on both sides of its limit. 'S' and the unknown 'X'
  // refuse even HTML, while 'L' accepts an empty type because it counts as text.
  struct Case {
    char fidelity;
    const char* type;
    bool accepted;
  } cases[] = {
      {'H', "application/x-java-class", true},
      {'N', "application/x-java-class", false},
      {'n', "application/pdf", true},
      {'M', "image/gif", true},
      {'M', "application/pdf", false},
      {'L', "image/gif", false},
      {'L', "TEXT/html", true},
      {'L', "", true},
      {'S', "text/html", false},
      {'X', "text/html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fidelity_accepts(c.fidelity, c.type), c.accepted) << c.fidelity << c.type;

  // Skipping goes by the URL's ending alone, before any content type is known. 'M' does not skip
  // the picture, in line with accepting image types above, and ".png" is not among the skipped
  // endings.
  EXPECT_TRUE(fidelity_skips_url('L', "http://h/a.GIF"));
  EXPECT_TRUE(fidelity_skips_url('S', "http://h/a.jpg"));
  EXPECT_FALSE(fidelity_skips_url('M', "http://h/a.gif"));
  EXPECT_FALSE(fidelity_skips_url('L', "http://h/a.png"));
}

}  // namespace
}  // namespace webtool
