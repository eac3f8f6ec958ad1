/*
 * Table tests for the text the job runner shows and for the values it reads from its command line
 * and settings. The first test covers the link line of status_line.h; the others call helpers of
 * the job runner and the job itself.
 */
#include "webtool/pagerepl/status_line.h"

#include <gtest/gtest.h>

#include "webtool/pagerepl/job_runner.h"
#include "webtool/pagerepl/web_job.h"

namespace pagerepl {
namespace {

TEST(StatusLineTest, TitlesAndUrlsFromSitesAreEscaped) {
  const struct {
    const char* url;
    const char* message;
    const char* line;
  } cases[] = {
      {"http://h/a.html", "Fetched <script>alert(1)</script>",
       "<a target=_top href='http://[wr;Local;x.sto]h/a.html'>Fetched "
       "&lt;script&gt;alert(1)&lt;/script&gt;</a>"},
      {"http://h/a\"b<c>&d", "T & \"q\"",
       "<a target=_top href='http://[wr;Local;x.sto]h/a%22b%3Cc%3E&amp;d'>T &amp; &quot;q&quot;</a>"},
      // An apostrophe or no URL: the link goes to the command host.
      {"http://h/it's", "x", "<a target=_top href='http://[wc]'>x</a>"},
      {"", "x", "<a target=_top href='http://[wc]'>x</a>"},
  };
  // The expected lines are compared whole, so they also fix the order of the escapes: "&" in a URL
  // becomes "&amp;" while a quote there becomes "%22", not "&quot;".
  for (const auto& c : cases) {
    EXPECT_EQ(notification_status_line("[wr;Local;x.sto]", c.url, c.message), c.line) << c.url;
  }
}

TEST(FinalStatusTest, LinkTextIsEscapedAndTheDialogShowsTheAnchorText) {
  const std::string text =
      final_status_text("[wr;Local;r.sto]", "h/it's", "Web retrieval", "<b>Title</b>", "noon");
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
  EXPECT_NE(text.find("&lt;b&gt;Title&lt;/b&gt;"), std::string::npos) << text;
  // Here an apostrophe in the URL is %-encoded and the link kept, whereas notification_status_line
  // sends such a URL to "[wc]".
  EXPECT_NE(text.find("h/it%27s"), std::string::npos) << text;
  EXPECT_EQ(final_status_text("a", "b", "c", "", "d"), "The last job finished without a result.");

  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"<a href='x'>Title</a> more words", "Title"},
      {"<A HREF=x>Title</A>", "Title"},
      {"plain text", "plain text"},
      {"<b>bold</b>", "<b>bold</b>"},
      {"<a href='x'", ""},
      // The dialog shows plain text.
      {"<a href='x'>A &amp; B &lt;C&gt; &#39;q&#39;</a>", "A & B <C> 'q'"},
      {"&amp;lt;", "&lt;"},
  };
  // Character references are decoded once only, so "&amp;lt;" shows as "&lt;" and not as "<". An
  // opening tag that is never closed gives an empty text, and markup other than a link stays as it
  // is.
  for (const auto& c : cases) EXPECT_EQ(timed_dialog_text(c.text), c.shown) << c.text;
}

TEST(CommandLineTest, JobIdFromNumberOrDocumentUrl) {
  const struct {
    const char* line;
    uint32_t id;
  } cases[] = {
      {"1234", 1234},
      {"  77", 77},
      {"0 /E/1234", 1234},
      {"/__Local/wxconfig.sto/D/56", 56},
      {"x/D/9/E/8", 9},
      {"/E/", 0},
      {"", 0},
      {"abc", 0},
      {"99999999999", 0},
  };
  // An id of 0 stands for none found. The value 99999999999 does not fit in 32 bits and must give
  // 0 rather than a wrapped number.
  for (const auto& c : cases) EXPECT_EQ(job_id_from_command_line(c.line), c.id) << c.line;
}

TEST(CrawlLevelsTest, DeepeningJumpsFromFourToTheLastLevel) {
  const struct {
    long cut_off_levels;
    bool iterative;
    std::vector<int> levels;
  } cases[] = {
      {9, true, {1, 2, 3, 4, 10}},
      {9, false, {10}},
      {0, true, {1}},
      {250, true, {1}},
      {-3, true, {1}},
      {200, false, {201}},
      {3, true, {1, 2, 3, 4}},
      {4, true, {1, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    // A cut-off of 9 makes 10 the last level, visited after 1 to 4 when deepening and alone
    // otherwise. The cut-offs 0, -3 and 250 all come down to the single level 1.
    EXPECT_EQ(crawl_levels(last_crawl_level(c.cut_off_levels), c.iterative), c.levels) << c.cut_off_levels;
  }
}

}  // namespace
}  // namespace pagerepl
