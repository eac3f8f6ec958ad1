/*
 * Checks which stored bytes reach the browser unchanged and which are rewritten, and where key
 * presses and form posts lead. The two string functions are tested with tables alone. The other
 * tests call the operations directly, without sockets or workers, on a repository that SetUp
 * builds from a JSON fixture and fills with three stored replies. Scripted keys, message box
 * answers and dialog clicks take the user's place, and each operation's result is read back from
 * the reply file.
 */
#include "webtool/pagekeep/replica_serving.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/stored_pages.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/server_dialogs.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;

TEST(FinishStoredReplyTest, WhatEachKindOfStoredReplyBecomes) {
  const webtool::UrlAliases aliases;
  const std::string csp = std::string(kStoredPagePolicy) + "\r\n";
  const std::string gif("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\nGIF89a\0</html>", 50);
  // An expected nullopt means the reply is refused. The 83 in the page case is the rewritten body
  // of 73 bytes, its newline included, plus 10 for the bar; the stored "Content-length: 9000" has
  // to go despite its different case. In the plain text case the status line keeps its bare line
  // feed, while the header lines after it come out with CRLF.
  const struct {
    const char* what;
    std::string stored, type, url;
    std::optional<std::string> expected;
  } cases[] = {
      {"an image goes as stored", gif, "image/gif", "http://h/a.gif", gif},
      {"a .class file never gets the bar", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nCAFE",
       "text/html", "http://h/App.CLASS", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nCAFE"},
      {"a page ends with the bar, its links in the browser's form",
       "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-length: 9000\r\n\r\n"
       "<a href=\"http://[wr;$WCTX_WebReplicaContext]h/b\">b</a></html>\n",
       "text/html", "http://[wr;Local;r.sto]h/a",
       "HTTP/1.0 200 OK\r\n" + csp +
           "Content-Type: text/html\r\nContent-Length: 83\r\n\r\n"
           "<a href=\"http://pagekeep-page/;$WCTX_WebReplicaContext]h/b\">b</a></html>\n<b>BAR</b>"},
      {"other text gets the policy and its length, no bar",
       "HTTP/1.0 200 OK\nContent-Type: text/plain\nContent-Security-Policy: none\n\nabc", "text/plain",
       "http://h/t", "HTTP/1.0 200 OK\n" + csp + "Content-Type: text/plain\r\nContent-Length: 3\r\n\r\nabc"},
      {"no header section", "<html>", "text/html", "http://h/a", std::nullopt},
      {"no status line", "X: 1\r\n\r\n<html>", "text/html", "http://h/a", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(finish_stored_reply(c.stored, c.type, c.url, "<b>BAR</b>", aliases), c.expected) << c.what;
  }
}

TEST(StoredSitePathsTest, LinksToPathsOfTheSiteLeadToItsStoredCopies) {
  // The port belongs to the site and the directory does not, so the expected links continue right
  // after h:81.
  const std::string url = "http://[wr;Local;r.sto]h:81/dir/a.html";
  // Covers double, single and missing quotes. Links with a host of their own, relative links and
  // attributes that are not links must come back unchanged, and "src=" checks that nothing is read
  // past the end of the body.
  const struct {
    const char* body;
    const char* expected;
  } cases[] = {
      {"<img src=\"/pic.gif\">", "<img src=\"http://[wr;Local;r.sto]h:81/pic.gif\">"},
      {"<A HREF='/b.html'>x</A><body background=/bg.jpg>",
       "<A HREF='http://[wr;Local;r.sto]h:81/b.html'>x</A><body "
       "background=http://[wr;Local;r.sto]h:81/bg.jpg>"},
      {"<form action=\"/post\">", "<form action=\"http://[wr;Local;r.sto]h:81/post\">"},
      {"<a href=\"//other/x\"><a href=\"rel.html\"><a href=\"http://h/x\">",
       "<a href=\"//other/x\"><a href=\"rel.html\"><a href=\"http://h/x\">"},
      {"a=/b and title=\"/x\"", "a=/b and title=\"/x\""},
      {"src=", "src="},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_site_paths(c.body, url), c.expected) << c.body;
  // Without a replica bracket in the URL there is no stored site to point to.
  EXPECT_EQ(stored_site_paths("<img src=\"/pic.gif\">", "http://h/a.html"), "<img src=\"/pic.gif\">");
}

// A repository with a few stored pages, the test's thread as the service
// thread.
class ReplicaServingTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before its results are used.
    if (HasFatalFailure()) return;
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    // The two bars differ so that a test can tell which of the files ended up in the page.
    Write(work_ + "/htmdata/tag.pro", "<b>BAR</b>");
    Write(work_ + "/htmdata/tagoff.pro", "<b>OFF</b>");
    std::ifstream in(std::string(KRO_SOURCE_DIR) + "/webtool/data/wbxrep.json");
    std::stringstream fixture;
    fixture << in.rdbuf();
    Make("rep.sto", fixture.str());
    DbCacheEntry* repository = database_open_cached("Local", "rep.sto", handle_);
    ASSERT_NE(repository, nullptr);
    KVHANDLE index = 0;
    ASSERT_EQ(KVIndexOpen(repository->handle, &index), KV_OK);
    // The elements are found by key, so the index must stand on the element key view before
    // anything is stored.
    ASSERT_EQ(
        KVIndexOpenView(index, 0, tr_KVViewLocateByName(repository->handle, webtool::kElementKeyView), 0),
        KV_OK);
    webtool::StoreJob job;
    job.repository = repository->handle;
    job.key_index = index;
    job.fidelity = 'H';
    KVDatetimeGetCurrent(&job.job_start);
    job.level_start = job.job_start;
    job.download_date = "now";
    Store(job, "http://h/a.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>stored</p></html>");
    Store(job, "http://h/pic.gif", gif_);
    // Declared as text/html on purpose: only the URL's ending can keep the bar off this one.
    Store(job, "http://h/App.class", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nCAFEBABE");
    KVIndexClose(index);
    kro::win::shell_script::Reset();
  }
  // Releases keys that a test left held, as the Alt test does, before the next test asks for them.
  void TearDown() override {
    kro::win::shell_script::Reset();
    ServiceThreadTest::TearDown();
  }

  // Stores one reply through the same steps for each kind: find or create the element, put its
  // items, store the copy, save. A failed ASSERT leaves only this helper, not the SetUp that
  // called it.
  void Store(webtool::StoreJob& job, const std::string& url, const std::string& reply) {
    std::string key = url.substr(7), since;
    KVHANDLE doc = 0;
    ASSERT_EQ(webtool::find_or_create_element(job, 0, 1, key, &since, &doc), webtool::ElementStep::kReady);
    const bool text = reply.find("text/html") != std::string::npos;
    webtool::FetchedReply fetched{reply, 200, text, false, url, std::nullopt};
    webtool::put_reply_items(doc, fetched, job);
    webtool::store_copy(doc, fetched, 'H', true);
    ASSERT_TRUE(webtool::save_element(doc, nullptr));
  }

  // Fills in by hand the fields that a worker would get from parse_replica_url, then returns what
  // the operation wrote.
  std::string Serve(const std::string& path, const char* method = "GET") {
    webtool::ReplicaUrl url;
    url.method = method;
    url.server = "Local";
    url.database = "rep.sto";
    url.path = path;
    url.url = "http://[wr;Local;rep.sto]" + path;
    // Removes the previous reply, so that an operation that writes nothing cannot pass with an old
    // one.
    std::remove(reply_.c_str());
    EXPECT_EQ(serve_replica_element(reply_.c_str(), &url, handle_), 1);
    return Reply();
  }

  // The length is explicit because a zero byte follows GIF89a, and a string built from the bare
  // literal would end there.
  const std::string gif_ =
      std::string("HTTP/1.0 200 OK\r\nContent-Type: image/gif\r\n\r\nGIF89a\0\1\2</html>", 56);
};

TEST_F(ReplicaServingTest, StoredElementsAsTheyGoOut) {
  EXPECT_EQ(Serve("h/pic.gif"), gif_);
  const std::string page = Serve("h/a.html");
  EXPECT_EQ(StatusLine(page), "HTTP/1.0 200 OK");
  EXPECT_NE(page.find("\r\nContent-Security-Policy: sandbox allow-scripts allow-forms allow-popups\r\n"),
            std::string::npos);
  // The bar is 10 characters long and must be the very end of the reply, after the stored closing
  // tag.
  EXPECT_EQ(page.substr(page.size() - 10), "<b>OFF</b>");
  // Skips the 4 bytes of the blank line, so the size compared below is that of the body actually
  // sent.
  const std::string body = page.substr(page.find("\r\n\r\n") + 4);
  EXPECT_NE(page.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos)
      << page;
  const std::string applet = Serve("h/App.class");
  EXPECT_EQ(applet.find("<b>"), std::string::npos);
  EXPECT_NE(applet.find("CAFEBABE"), std::string::npos);
  // The repository is now the one last browsed.
  ASSERT_NE(state_->repository_db.load(), nullptr);
  EXPECT_EQ(state_->repository_db.load()->path, "rep.sto");

  const std::string missing = Serve("h/none.html");
  EXPECT_EQ(StatusLine(missing), "HTTP/1.0 404 Not Found");
  // The message names the page by its live address, although the operation passes only the path
  // without the scheme.
  EXPECT_NE(missing.find("http://h/none.html"), std::string::npos);
}

TEST_F(ReplicaServingTest, CtrlFetchesTheLivePageAndAltOpensTheDocument) {
  ViewCacheEntry view;
  view.name = "by Date";
  // Has to be the same cache entry that the operation opens, because it compares pointers;
  // otherwise the redirect would name "by Category" instead of "by Date".
  view.database = database_open_cached("Local", "rep.sto", handle_);
  state_->last_view = &view;
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyControl, true);
  std::string reply = Serve("h/a.html");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Temporarily Moved");
  EXPECT_EQ(Location(reply), "http://h/a.html");
  // Ctrl is tested before Alt in the operation, so it must be released for the Alt branch to be
  // reached.
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyControl, false);
  kro::win::shell_script::SetKeyHeld(kro::win::kVirtualKeyAlt, true);
  reply = Serve("h/a.html");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Temporarily Moved");
  // The note number is not known in advance, so the parts of the address before and after it are
  // checked separately.
  EXPECT_EQ(Location(reply).rfind("http://db.pagekeep.invalid/Local:/rep.sto:/E/", 0), 0u) << Location(reply);
  EXPECT_NE(Location(reply).find("/LR/0/by Date/"), std::string::npos) << Location(reply);
  // The view is a local of this test, so the state must not keep pointing to it during TearDown.
  state_->last_view = nullptr;
}

TEST_F(ReplicaServingTest, PostsAskAndLeaveTheBrowserOnItsPage) {
  webtool::ReplicaUrl url;
  url.method = "POST";
  url.url = "http://[wrs;Local;rep.sto]h/post.cgi";
  // Both answers end in the same 204: after No nothing is scheduled, and after Yes no schedule
  // address comes back, since no dialog action is scripted here.
  for (int answer : {IDNO, IDYES}) {
    kro::win::prompt_script::Push(answer);
    EXPECT_EQ(post_replica_page(reply_.c_str(), &url, handle_), 1);
    EXPECT_EQ(Reply(), "HTTP/1.1 204 No Content\r\n\r\n\r\n");
  }
  const auto shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, state_->title);
  EXPECT_EQ(shown[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
}

TEST_F(ReplicaServingTest, PostAnsweredYesSchedulesThePageAndOpensItsSchedule) {
  ASSERT_NE(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kNone);
  kro::ui::dialog_script::Reset();
  webtool::ReplicaUrl url;
  url.method = "POST";
  url.url = "http://[wrs;Local;rep.sto]h/post.cgi";
  kro::win::prompt_script::Push(IDYES);
  // The action runs when the dialog is shown and clicks its edit button, which makes schedule_page
  // return an address instead of nothing.
  kro::ui::dialog_script::Push(
      [](kro::ui::CDialog* dialog) { dialog->GetDlgItem(schedule_control::kEdit)->UserClick(); });
  EXPECT_EQ(post_replica_page(reply_.c_str(), &url, handle_), 1);
  const std::string reply = Reply();
  ASSERT_EQ(StatusLine(reply), "HTTP/1.0 302 Temporarily Moved") << reply;
  const std::string location = Location(reply);
  const std::string head = "http://db.pagekeep.invalid/Local:/wxconfig.sto:/E/";
  ASSERT_EQ(location.rfind(head, 0), 0u) << location;
  EXPECT_NE(location.find("/LR/0/What's Next/{http://cmd.pagekeep.invalid/}"), std::string::npos) << location;
  // stoul stops at the first character that is no digit, so from "12/LR/0" it reads 12.
  const uint32_t note = static_cast<uint32_t>(std::stoul(location.substr(head.size())));
  const KVHANDLE config = database_open_cached("Local", webtool::kConfigDatabase, handle_)->handle;
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentOpen(config, note, 0, &doc), KV_OK);
  // Reads at most 511 bytes into a zeroed buffer of 512, so the text always ends in a zero.
  auto item = [doc](const char* name) {
    char buffer[512] = {};
    uint32_t length = 0, type = KV_TYPE_TEXT;
    tr_KVItemFetch(doc, name, sizeof buffer - 1, &length, &type, buffer);
    return std::string(buffer);
  };
  EXPECT_EQ(item("OfflineFormMethod"), "POST");
  // The replica bracket is gone from the address and the method stands before it.
  EXPECT_EQ(item("StartingURL"), "POST http://h/post.cgi");
  EXPECT_EQ(item("BoundingURLs"), "");
  EXPECT_EQ(item("Title"), server_text(5028));
  KVDocumentClose(doc, KV_DOC_DISCARD);

  // Cancelled in the dialog: the browser stays on its page.
  kro::win::prompt_script::Push(IDYES);
  // No second dialog action was pushed, so this dialog gets no click on its edit button.
  EXPECT_EQ(post_replica_page(reply_.c_str(), &url, handle_), 1);
  EXPECT_EQ(Reply(), "HTTP/1.1 204 No Content\r\n\r\n\r\n");
  kro::ui::dialog_script::Reset();
}

}  // namespace
}  // namespace pagekeep
