#include "webtool/pagekeep/database_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/net/net_error.h"
#include "platform/net/socket.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/navigators.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using kro::win::prompt_script::Push;
using kro::win::prompt_script::Shown;

// The same text as the fixture's title, kept apart so that a test can search a page for its raw
// form.
constexpr char kHostile[] = "<img src=x onerror=alert(1)>";

// A database whose title, view names and about text are hostile.
constexpr char kHostileFixture[] = R"json({
  "title": "<img src=x onerror=alert(1)>",
  "forms": [{"name": "Memo", "fields": [{"name": "Title", "type": "text"}]}],
  "views": [{"name": "<script>alert(2)</script>", "selection": "SELECT @All",
             "columns": [{"title": "T", "item": "Title", "width": 8}]},
            {"name": "($Inbox)", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
  "about": {"items": {"$Body": "About '</script>' & \"more\""}}
})json";

// Builds a database with one view, Main, and a default navigator of the given size. The raw string
// is split so that the number lands inside a quoted default: 99 gives "default": "\"99\"", which
// JSON reads as "99" with its quotes, like the other two defaults.
std::string NavigatorFixture(int percent) {
  return R"json({"title": "Navigated", "forms": [{"name": "Memo"}],
    "views": [{"name": "Main", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
    "navigators": [{"name": "Pagekeep Navigator: Default", "fields": [
      {"name": "PercentSize", "type": "text", "default": "\")json" +
         std::to_string(percent) + R"json(\""},
      {"name": "ViewName", "type": "text", "default": "\"Main\""},
      {"name": "CommandPanel", "type": "text", "default": "\"<h1>Panel of $WCTX_WNavigatorName</h1>\""}]}]})json";
}

// Adds a working socket layer and a controlled name service to the service thread fixture. The
// base is set up first because state_ must exist here, and torn down last. The name service is
// removed before that, since its callback holds this fixture's address.
class PagesTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    // Resolves just ping.test, to the loopback address, and only while network_ is true. The
    // callback reads network_ through the captured this, so a test can switch the network off
    // between two page calls without installing a new service.
    kronet::SetNameService([this](const std::string& name, kronet::HostAddress* out) {
      if (name != "ping.test" || !network_) return static_cast<int>(kronet::kErrHostNotFound);
      *out = kronet::HostAddress::Loopback();
      return 0;
    });
    state_->default_ping_host = "ping.test";
  }
  void TearDown() override {
    kronet::SetNameService({});
    kronet::Cleanup();
    ServiceThreadTest::TearDown();
  }
  static webtool::DbUrl Url(const std::string& url, const char* method = "GET") {
    auto parsed = webtool::parse_db_url(std::string(method) + " " + url + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(parsed.has_value()) << url;
    return parsed.value_or(webtool::DbUrl{});
  }
  // Asks the cache at each call instead of keeping the handle, so a test that makes the cache
  // reopen its databases does not go on with a handle from before.
  KVHANDLE Config() { return database_open_cached("Local", webtool::kConfigDatabase, handle_)->handle; }
  uint32_t ServersViewId() { return view_by_name(Config(), kServersView); }
  // "item=value" of every document the formula finds, each document's items
  // joined by '|', sorted.
  std::vector<std::string> Documents(const std::string& formula, std::initializer_list<const char*> items) {
    // Stays empty when the search fails as well as when nothing matches, so an expected empty list
    // does not tell the two apart.
    std::vector<std::string> found;
    KVHANDLE db = Config();
    KVHANDLE index = 0;
    EXPECT_EQ(KVIndexOpen(db, &index), KV_OK);
    if (tr_KVIndexSearch(index, formula.c_str(), 0, 0) == KV_OK) {
      // The first step positions the walk with KV_NAV_BACK, and the later ones move on with
      // KV_NAV_NEXT.
      uint32_t note = 0, level = 0, mode = KV_NAV_POSITION, step = KV_NAV_BACK;
      while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK) {
        // The mode changes before the document is opened, so that the continue below still moves
        // forward and cannot ask for the first position again.
        mode = KV_NAV_NEXT;
        step = 0;
        KVHANDLE doc = 0;
        if (KVDocumentOpen(db, note, 0, &doc) != KV_OK) continue;
        std::string line;
        for (const char* item : items) {
          // Zeroed, and fetched with one byte less than its size, so at most 299 bytes are asked
          // for and the text stays terminated.
          char value[300] = {};
          uint32_t length = 0, type = KV_TYPE_TEXT;
          tr_KVItemFetch(doc, item, sizeof value - 1, &length, &type, value);
          // Items "Local" and "One" give "Local|One". The separator depends on the line having
          // text already, so an empty first item leaves no leading bar.
          line += std::string(line.empty() ? "" : "|") + value;
        }
        KVDocumentClose(doc, KV_DOC_DISCARD);
        found.push_back(line);
      }
    }
    KVIndexClose(index);
    // Sorting frees the expected lists from the order of the index. Duplicates stay, which lets a
    // test count equal entries.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Whether ping.test resolves; read by the name service callback at each lookup.
  bool network_ = true;
};

// Runs the page with the network on and then off. The order matters: the second run must end with
// one server where the first left three, which shows that the old documents are replaced and not
// added to.
TEST_F(PagesTest, ServersPageListsTheServersAndRedirectsToTheirView) {
  fs::create_directories(data_ + "/servers/Other");
  fs::create_directories(data_ + "/servers/LOCAL");
  // The lists are exact and sorted, so "Local" must appear twice in the first case and once in the
  // second.
  const struct {
    bool network;
    std::vector<std::string> servers;
  } cases[] = {
      {true, {"Local", "Local", "Other"}},
      {false, {"Local"}},
  };
  for (const auto& c : cases) {
    network_ = c.network;
    // The network result and the host cache are cleared before the page is built, so that what the
    // previous case found does not decide this one.
    state_->network_ok = 0;
    host_cache_clear(handle_);
    ASSERT_EQ(servers_page(reply_.c_str(), handle_), 0);
    EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 302 Temporarily Moved");
    EXPECT_EQ(Location(Reply()), "http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/" +
                                     std::to_string(ServersViewId()) + "/LR/");
    EXPECT_NE(Reply().find("Set-Cookie: pagekeep_guard="), std::string::npos);
    EXPECT_EQ(Documents("Select Form=\"Server\"", {"ServerName"}), c.servers) << c.network;
    EXPECT_TRUE(Documents("Select Form=\"Database\"", {"FileName"}).empty());
    // The test's time-out never becomes the setting other threads read.
    EXPECT_EQ(state_->network_timeout, 120);
  }
}

// Lists the root and a subdirectory. In the expected lines a directory has its title in brackets,
// a file name ending in a slash and "Yes" as its last item. The path taken from the URL comes back
// in lower case while the entry found there keeps its own: Sub with Deeper in it gives
// "sub/Deeper/".
TEST_F(PagesTest, DatabasesPageListsADirectory) {
  Make("Sub/one.sto", R"({"title": "One"})");
  Make("Sub/Deeper/two.sto", R"({"title": "Two"})");
  const uint32_t view = ServersViewId();
  const struct {
    const char* url;
    const char* adverb;
    std::vector<std::string> databases;
  } cases[] = {
      {"http://[wx]/Local:/",
       "LR",
       {"Local|[Replicas.Web]|Replicas.Web/|Yes", "Local|[Sub]|Sub/|Yes",
        "Local|Pagekeep Help|wxhelp.sto|No"}},
      {"http://[wx]/Local:/Sub/", "r", {"Local|[Deeper]|sub/Deeper/|Yes", "Local|One|sub/one.sto|No"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(server_databases_page(reply_.c_str(), Url(c.url), handle_), 0) << c.url;
    EXPECT_EQ(Location(Reply()), "http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/" + std::to_string(view) +
                                     "/" + c.adverb + "/");
    const auto found =
        Documents("Select Form=\"Database\"", {"ServerName", "DBTitle", "FileName", "IsDirectory"});
    // Looks for the expected lines among those found instead of comparing whole lists, so other
    // databases in the data folder do not disturb the test.
    for (const auto& expected : c.databases) {
      EXPECT_TRUE(std::find(found.begin(), found.end(), expected) != found.end())
          << c.url << ": " << expected << " in " << testing::PrintToString(found);
    }
  }
  // A server that is not on the list is never used.
  EXPECT_EQ(server_databases_page(reply_.c_str(), Url("http://[wx]/Nowhere:/"), handle_), -1);
  // The result -1 does not mean an empty reply here: the 404 page has been written as well.
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 404 Not Found");
}

// Covers three outcomes: a local database with its action links, a database on another server,
// which gets a message in place of the Delete link, and a missing one.
TEST_F(PagesTest, HomePageOnLocalAndOnAnotherServer) {
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/wxhelp.sto:/"), handle_), 0);
  std::string page = Reply();
  EXPECT_EQ(StatusLine(page), "HTTP/1.0 200 OK");
  EXPECT_NE(page.find("<title>Pagekeep Help on Local</title>"), std::string::npos);
  EXPECT_NE(page.find("BACKGROUND=\"http://db.pagekeep.invalid/~pagekeep/images/back1.jpg\""),
            std::string::npos);
  // The view's number is looked up and not written out, because the link carries the number while
  // the page shows the name.
  const uint32_t contents =
      view_by_name(database_open_cached("Local", "wxhelp.sto", handle_)->handle, "Contents");
  EXPECT_NE(page.find("<IMG SRC=\"http://db.pagekeep.invalid/~pagekeep/images/y_magnif.gif\"> <A "
                      "HREF=\"http://db.pagekeep.invalid/Local:/wxhelp.sto:/V/" +
                      std::to_string(contents) + "/LB/1\">Contents</A>"),
            std::string::npos)
      << page;
  for (const char* action : {"FullText", "Compact", "Delete"}) {
    EXPECT_NE(page.find(std::string("HREF=\"http://db.pagekeep.invalid/Local:/wxhelp.sto:/?/") + action),
              std::string::npos);
  }
  EXPECT_NE(page.find("<H2>About this database</H2>"), std::string::npos);
  EXPECT_NE(page.find("<H2>Using this database</H2>"), std::string::npos);
  EXPECT_NE(page.find("Pagekeep:</b> this page is not stored"), std::string::npos);

  fs::create_directories(data_ + "/servers/Other");
  // The server's directory has to exist before a database can be created on it.
  ASSERT_EQ(tr_KVDatabaseCreate("Other", "far.sto", "Far", nullptr, nullptr, nullptr, 0, 0), KV_OK);
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Other:/far.sto:/"), handle_), 0);
  page = Reply();
  EXPECT_NE(page.find("<title>Far on Other</title>"), std::string::npos);
  EXPECT_EQ(page.find("?/Delete"), std::string::npos);
  EXPECT_NE(page.find(server_text(5080)), std::string::npos);

  // A missing database still gives 0, unlike the unknown server above, which gives -1; here only
  // the status line tells the failure.
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/missing.sto:/"), handle_), 0);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 404 Not Found");
}

// Sends markup through the title, a view name, the about text and a navigator name, and expects
// the escaped form of each and no raw one.
TEST_F(PagesTest, HostileTextsReachThePageEscaped) {
  Make("hostile.sto", kHostileFixture);
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/hostile.sto:/"), handle_), 0);
  const std::string page = Reply();
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(2)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("About &#39;&lt;/script&gt;&#39; &amp; &quot;more&quot;"), std::string::npos);
  // The view named ($Inbox) is shown with an icon of its own.
  EXPECT_NE(page.find("y_inbox.gif"), std::string::npos);
  // Together these cover the title, the view name and both ends of the about text. The quote after
  // </script> ties that search to the about text, while the plain <script> search also fails if
  // the page writes such a tag itself.
  for (const char* raw : {kHostile, "<script>", "</script>'", "\"more\""}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  // A navigator name in the URL goes back escaped too.
  ASSERT_EQ(navigator_page(reply_.c_str(), Url("http://[wx]/Local:/hostile.sto:/n/%3Cb%3Ex/"), handle_), 1);
  // %3Cb%3Ex in the URL decodes to <b>x, which must come back as &lt;b&gt;x.
  EXPECT_NE(Reply().find("named \"&lt;b&gt;x\""), std::string::npos) << Reply();
}

// Tests both sides of the size limit: at 99 the home page is a redirect to the navigator's view,
// at 100 it is a page holding the command panel.
TEST_F(PagesTest, NavigatorRedirectsToItsViewUpToNinetyNinePerCent) {
  Make("nav99.sto", NavigatorFixture(99));
  Make("nav100.sto", NavigatorFixture(100));
  const uint32_t main99 = view_by_name(database_open_cached("Local", "nav99.sto", handle_)->handle, "Main");
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/nav99.sto:/"), handle_), 0);
  const std::string redirect =
      "http://db.pagekeep.invalid/Local:/nav99.sto:/V/" + std::to_string(main99) + "/LR/";
  EXPECT_EQ(Location(Reply()), redirect);

  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/nav100.sto:/"), handle_), 0);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 200 OK");
  // $WCTX_WNavigatorName becomes "Default", the part of the navigator's name after its prefix.
  EXPECT_NE(Reply().find("<h1>Panel of Default</h1>"), std::string::npos) << Reply();

  // The toggle shows the home page without the navigator; a second one
  // brings the navigator back.
  const std::string toggle = std::string("http://[wx]/Local:/nav99.sto:/n/") + kNavigatorToggle + "/";
  // The toggle is remembered between requests: the plain home URL requested after it still shows
  // the page without the navigator, until a second toggle restores the redirect. The builder
  // returns 1 in both directions.
  ASSERT_EQ(navigator_page(reply_.c_str(), Url(toggle), handle_), 1);
  EXPECT_NE(Reply().find("<title>Navigated on Local</title>"), std::string::npos);
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/nav99.sto:/"), handle_), 0);
  EXPECT_NE(Reply().find("<title>Navigated on Local</title>"), std::string::npos);
  ASSERT_EQ(navigator_page(reply_.c_str(), Url(toggle), handle_), 1);
  EXPECT_EQ(Location(Reply()), redirect);
  ASSERT_EQ(database_home_page(reply_.c_str(), Url("http://[wx]/Local:/nav99.sto:/"), handle_), 0);
  EXPECT_EQ(Location(Reply()), redirect);
}

// Runs the actions against one database with scripted answers, and checks the boxes shown, the
// redirect and whether the file survives.
TEST_F(PagesTest, ActionsAskFirstAndRedirectBack) {
  Make("victim.sto", R"({"title": "Victim"})");
  const std::string home = "http://db.pagekeep.invalid/Local:/victim.sto:/";
  struct Case {
    const char* action;
    std::vector<int> answers;
    std::vector<std::string> captions;  // of the boxes shown, in order
    bool still_there;
    // Null stands for the database's own home page.
    const char* target;
  };
  // The rows share one database, so their order counts. The second row creates the index, and only
  // then can the third answer No to the first question and be asked a second one. The last row
  // deletes the file and must stay last. A caption without a matching answer, as the second in the
  // Compact row with IDYES, is the box that tells the result.
  const Case cases[] = {
      // Without an index there is none to delete: one question.
      {"FullText", {IDNO}, {"Full-Text Index"}, true, nullptr},
      {"FullText", {IDYES}, {"Full-Text Index", "Meridia Pagekeep"}, true, nullptr},
      {"FullText", {IDNO, IDYES}, {"Full-Text Index", "Full-Text Index", "Meridia Pagekeep"}, true, nullptr},
      {"Compact", {IDNO}, {"Compact Database"}, true, nullptr},
      {"Compact", {IDYES}, {"Compact Database", "Meridia Pagekeep"}, true, nullptr},
      {"Delete", {IDNO}, {"Meridia Pagekeep"}, true, nullptr},
      {"Delete", {IDYES}, {"Meridia Pagekeep", "Meridia Pagekeep"}, false, "http://cmd.pagekeep.invalid/"},
  };
  for (const Case& c : cases) {
    // Drops the boxes and answers of the previous row. It must come before Push, or the new
    // answers would be lost too.
    kro::win::prompt_script::Reset();
    for (int answer : c.answers) Push(answer);
    const std::string url = std::string("http://[wx]/Local:/victim.sto:/?/") + c.action;
    ASSERT_EQ(database_action(reply_.c_str(), Url(url), handle_), 0);
    EXPECT_EQ(Location(Reply()), c.target != nullptr ? c.target : home) << url;
    std::vector<std::string> captions;
    for (const auto& shown : Shown()) captions.push_back(shown.caption);
    EXPECT_EQ(captions, c.captions) << url;
    EXPECT_EQ(fs::exists(data_ + "/victim.sto"), c.still_there) << url;
  }
  // After the deletion the cache reopens on the default repository.
  DbCacheEntry* repository = state_->repository_db;
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(repository->path, "Replicas.Web/wxwebrs.sto");
  EXPECT_EQ(Documents("Select Form=\"Server\"", {"ServerName"}), std::vector<std::string>{"Local"});

  // An action on the deleted database gives a 404 page and still returns 0.
  ASSERT_EQ(database_action(reply_.c_str(), Url("http://[wx]/Local:/victim.sto:/?/Compact"), handle_), 0);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 404 Not Found");
}

// With no desktop and no script, the questions come to the browser: the
// action's page asks, its links answer, the reply page tells the result.
TEST_F(PagesTest, WithoutADesktopTheBrowserAsksAndIsTold) {
  Make("asked.sto", R"({"title": "Asked"})");
  // Leaves no scripted answer, which together with the missing desktop sends the questions to the
  // browser.
  kro::win::prompt_script::Reset();
  const std::string base = "http://[wx]/Local:/asked.sto:/?/";
  ASSERT_EQ(database_action(reply_.c_str(), Url(base + "FullText"), handle_), 0);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 200 OK");
  EXPECT_NE(Reply().find("Create a full-text index"), std::string::npos) << Reply();
  // The answer travels as one more URL segment after the action, so following the link repeats the
  // action with the reply included.
  EXPECT_NE(Reply().find("href=\"http://db.pagekeep.invalid/Local:/asked.sto:/?/FullText/Yes/\""),
            std::string::npos);
  EXPECT_EQ(Reply().find("/FullText/Delete/"), std::string::npos);  // no index to delete yet

  // Creating the index changes the next question: the same URL that offered no Delete link before
  // now has one.
  ASSERT_EQ(database_action(reply_.c_str(), Url(base + "FullText/Yes/"), handle_), 0);
  EXPECT_NE(Reply().find("The full-text index has been created."), std::string::npos) << Reply();
  ASSERT_EQ(database_action(reply_.c_str(), Url(base + "FullText"), handle_), 0);
  EXPECT_NE(Reply().find("/FullText/Delete/"), std::string::npos) << Reply();

  // "No" is a link back; an answer that is no Yes changes nothing.
  ASSERT_EQ(database_action(reply_.c_str(), Url(base + "Delete/No/"), handle_), 0);
  EXPECT_NE(Reply().find("Nothing was changed."), std::string::npos) << Reply();
  EXPECT_TRUE(fs::exists(data_ + "/asked.sto"));
  // With Yes in the URL the file is deleted in this one call, with no further question.
  ASSERT_EQ(database_action(reply_.c_str(), Url(base + "Delete/Yes/"), handle_), 0);
  EXPECT_FALSE(fs::exists(data_ + "/asked.sto"));
  EXPECT_TRUE(Shown().empty());  // no box on the server
}

}  // namespace
}  // namespace pagekeep
