/*
 * Tests template expansion by comparing its exact output for small templates, once with an open
 * database and document and once with none. The fixture builds a store with one document and fills
 * an "htmdata" folder with include files, some of which chain, loop or lead out of the folder.
 * Most tests go through one helper that makes a context and returns the expansion as text; the
 * panel test writes to a reply file and reads that back. The cases cover escaping, include limits,
 * rereading of changed files, data templates, panels and view cells.
 */
#include "webtool/pagekeep/templates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

// The title and the items hold markup, quotes, an ampersand and a line break, so a value written
// unescaped changes the expected text. The default of the panel field is a quoted formula whose
// result holds a variable itself. The panel test counts on there being exactly one document.
constexpr char kFixture[] = R"json({
  "title": "Notes <img src=x onerror=alert(1)>",
  "forms": [{"name": "Memo", "fields": [{"name": "Title", "type": "text"}, {"name": "Quote", "type": "text"}]},
            {"name": "Panel_$Form", "fields": [{"name": "$Pagekeep_DocActions_top", "type": "text",
               "default": "\"top of $WCTX_FormName\""}]}],
  "views": [{"name": "All", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
  "documents": [{"form": "Memo", "items": {"Title": "<b>&'", "Quote": "it's \"x\"\r\nline2</script>"}}]
})json";

class TemplateTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    Make("tpl.sto", kFixture);
    db_ = database_open_cached("Local", "tpl.sto", handle_);
    ASSERT_NE(db_, nullptr);
    KVHANDLE index = 0;
    ASSERT_EQ(KVIndexOpen(db_->handle, &index), KV_OK);
    // The store has a single Memo document, so the one entry found here gives the id that item
    // variables are read from.
    ASSERT_EQ(tr_KVIndexSearch(index, "Select Form=\"Memo\"", 0, 0), KV_OK);
    uint32_t level = 0;
    ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &document_, &level), KV_OK);
    KVIndexClose(index);
    const std::string htm = work_ + "/htmdata/";
    Write(htm + "inc.pro", "[inc $WCTX_DBFileName]");
    Write(htm + "self.pro", "S$WCTX_Include:self.pro");
    // The chain is ten files long, more than the eight levels expected below, so the output ends
    // because of the depth limit and not for want of a file.
    for (int i = 1; i <= 10; ++i) {
      Write(htm + "d" + std::to_string(i) + ".pro",
            "<d" + std::to_string(i) + ">$WCTX_Include:d" + std::to_string(i + 1) + ".pro");
    }
    // This file lies one folder above the templates and is reachable by "../" or through the link,
    // the two ways out that the include test tries.
    Write(work_ + "/secret.pro", "SECRET");
    std::filesystem::create_symlink(work_ + "/secret.pro", htm + "link.pro");
  }
  // View and URL are null and the form id is 0, so view names come out empty and the request URL
  // is empty unless `self` is given. The general argument holds angle brackets to show that it is
  // escaped.
  std::string Expand(const std::string& text, DbCacheEntry* db, uint32_t document,
                     const char* self = nullptr) {
    auto context = template_context_new(handle_, db, nullptr, nullptr, 0, document, 0, 0, "arg<1>", self,
                                        "1.2", "body", "doc");
    return expand_template_text(context.get(), text);
  }

  DbCacheEntry* db_ = nullptr;
  uint32_t document_ = 0;
};

// A variable is recognised by its known name even when letters follow: "$WCTX_DBFileNameXYZ" gives
// "tpl.sto" and then "XYZ". In the unknown name, "$WCTX_Nonsense1234" is dropped and "5b" stays as
// text. The script form puts a backslash before quotes, turns CR LF into one break and writes the
// item's own angle brackets as \x3c and \x3e, so "</script>" cannot end a script block.
TEST_F(TemplateTest, VariablesExpandEscaped) {
  const struct {
    const char* text;
    const char* with_database;
    const char* without;
  } cases[] = {
      {"$WCTX_DBFileNameXYZ", "tpl.stoXYZ", "XYZ"},
      {"[$WCTX_ServerName][$WCTX_ViewFolderName][$WCTX_FormID]", "[Local][][0]", "[][][0]"},
      // Ids of none are written as 0, so a page tag reads "T:0:_self".
      {"T:$WCTX_FormID:$WCTX_WNavigatorID:_self", "T:0:0:_self", "T:0:0:_self"},
      {"$WCTX_DatabaseTitle", "Notes &lt;img src=x onerror=alert(1)&gt;", ""},
      {"$WCTX_ActiveWebDatabase/", "Local:/Replicas.Web/wxwebrs.sto:/", "Local:/Replicas.Web/wxwebrs.sto:/"},
      {"$WCTX_ActiveWebDatabaseTitle", "My Favorites", "My Favorites"},
      {"$WCTX_GeneralArg1 $WCTX_ViewFolderLocale $WCTX_ViewBodyWin $WCTX_DocBodyWin",
       "arg&lt;1&gt; 1.2 body doc", "arg&lt;1&gt; 1.2 body doc"},
      {"$WCTX_ItemInCurrentDoc:Title|", "&lt;b&gt;&amp;&#39;|", "|"},
      {"$WCTX_ItemInCurrentDoc:\"Title\"|", "&lt;b&gt;&amp;&#39;|", "|"},
      {"'$WCTX_JSItemInCurrentDoc:Quote'", "'it\\&#39;s \\&quot;x\\&quot;&lt;br&gt;line2\\x3c/script\\x3e'",
       "''"},
      {"$WCTX_ItemInCurrentDoc:Missing|", "|", "|"},
      {"a$WCTX_Nonsense12345b", "a5b", "a5b"},
      {"$WCTX_NetState", "on", "on"},
      {"$WCTX_SelfURL", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Expand(c.text, db_, document_), c.with_database) << c.text;
    EXPECT_EQ(Expand(c.text, nullptr, 0), c.without) << c.text;
  }
}

TEST_F(TemplateTest, RepositoryAndUrlsVariables) {
  // With the repository open, the title comes out as its own, "My Web Page Replicas"; the test
  // above, which does not open it, expects "My Favorites".
  ASSERT_NE(database_open_cached("Local", webtool::kRepositoryDatabase, handle_), nullptr);
  EXPECT_EQ(Expand("$WCTX_WebReplicaContext]", nullptr, 0), "Local;Replicas.Web;wxwebrs.sto]");
  EXPECT_EQ(Expand("$WCTX_ActiveWebDatabase", nullptr, 0), "Local:/Replicas.Web/wxwebrs.sto:");
  EXPECT_EQ(Expand("$WCTX_ActiveWebDatabaseTitle", nullptr, 0), "My Web Page Replicas");
  // A script URL expands to nothing, while the http URL below is kept and escaped, so its quote
  // cannot close an attribute.
  EXPECT_EQ(Expand("<$WCTX_SelfURL>", nullptr, 0, "javascript:alert(1)"), "<>");
  EXPECT_EQ(Expand("<$WCTX_SelfURL>", nullptr, 0, "http://a/?x=\"><b>"), "<http://a/?x=&quot;&gt;&lt;b&gt;>");
}

// A name may be quoted or end at a space, and may start with "htmdata/". A refused or missing file
// leaves nothing behind, yet the text after it is still written. The file that includes itself
// prints "S" once rather than eight times, so that repetition is stopped before the depth limit.
TEST_F(TemplateTest, IncludesStayInTheirFolderAndEnd) {
  const std::string htm = work_ + "/htmdata/";
  const struct {
    std::string text;
    const char* out;
  } cases[] = {
      {"$WCTX_Include:\"inc.pro\"x", "[inc tpl.sto]x"},
      {"$WCTX_Include:inc.pro rest", "[inc tpl.sto] rest"},
      {"$WCTX_Include:htmdata/inc.pro", "[inc tpl.sto]"},
      {"a$WCTX_Include:none.pro b", "a b"},
      {"a$WCTX_Include:" + htm + "inc.pro b", "a b"},
      {"a$WCTX_Include:../secret.pro b", "a b"},
      {"a$WCTX_Include:\"../secret.pro\" b", "a b"},
      {"a$WCTX_Include:link.pro b", "a b"},
      {"$WCTX_Include:self.pro", "S"},
      {"$WCTX_Include:d1.pro", "<d1><d2><d3><d4><d5><d6><d7><d8>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.text, db_, document_), c.out) << c.text;
  // With a limit of 2, d1 and d2 are written and the include of d3 inside d2 is dropped.
  state_->include_depth_limit = 2;
  EXPECT_EQ(Expand("$WCTX_Include:d1.pro", db_, document_), "<d1><d2>");
}

// Template files are kept between reads; every change of the file a name
// reaches must show on the next read, also one that keeps its size and its
// modification time.
TEST_F(TemplateTest, ChangedTemplateFilesAreReadAgain) {
  namespace fs = std::filesystem;
  const std::string htm = work_ + "/htmdata/";
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Setting the time back an hour gives successive versions the same old modification time, and
  // the texts have three bytes each, so neither size nor time tells them apart.
  auto settled = [&](const std::string& name, const std::string& text) {
    Write(htm + name, text);
    fs::last_write_time(htm + name, old_time);
  };
  auto read = [&](const char* name) { return read_template_file(handle_, name).value_or("<none>"); };

  settled("bar.pro", "one");
  EXPECT_EQ(read("bar.pro"), "one");
  // The second read may be answered from the kept copy; it must give the same text.
  EXPECT_EQ(read("bar.pro"), "one");
  settled("bar.pro", "two");  // same size, same modification time
  EXPECT_EQ(read("bar.pro"), "two");
  Write(htm + "new.pro", "new");
  fs::last_write_time(htm + "new.pro", old_time);
  // The rename puts another file under the known name without writing to the old one.
  fs::rename(htm + "new.pro", htm + "bar.pro");
  EXPECT_EQ(read("bar.pro"), "new");
  fs::remove(htm + "bar.pro");
  EXPECT_EQ(read("bar.pro"), "<none>");

  // A file that now leads out of the folder is refused again.
  settled("out.pro", "inside");
  // Reading it first leaves a copy that the later refusal must not fall back on.
  EXPECT_EQ(read("out.pro"), "inside");
  fs::remove(htm + "out.pro");
  fs::create_symlink(work_ + "/secret.pro", htm + "out.pro");
  EXPECT_EQ(read("out.pro"), "<none>");

  // Written just now: two writes within the file times' granularity.
  Write(htm + "fresh.pro", "aaa");
  // The time is not set back here, so both versions may carry the same recent time.
  EXPECT_EQ(read("fresh.pro"), "aaa");
  Write(htm + "fresh.pro", "bbb");
  EXPECT_EQ(read("fresh.pro"), "bbb");
}

TEST_F(TemplateTest, EndlessIncludesStopAtTheLimits) {
  // Each file includes the next one twice: the includes would double forever.
  const std::string htm = work_ + "/htmdata/";
  // Each level doubles the one before: w0 is read once, w1 twice, w2 four times.
  for (int i = 0; i < 8; ++i) {
    const std::string next = "w" + std::to_string(i + 1) + ".pro";
    Write(htm + "w" + std::to_string(i) + ".pro",
          std::string(1000, 'x') + "$WCTX_Include:" + next + "$WCTX_Include:" + next);
  }
  const std::string out = Expand(std::string(200, '$') + "$WCTX_Include:w0.pro", db_, document_);
  EXPECT_LE(out.size(), kMostExpansion);
  // The 200 dollar signs alone stay below this, so passing it needs the 1000 bytes of w0, found
  // after a long run of signs that start no variable.
  EXPECT_GT(out.size(), 1000u);
}

TEST_F(TemplateTest, DataTemplatesExpandOnlyValues) {
  // The context has a real document, and inc.pro exists, so those variables stay as text because
  // they are refused and not because they have no value.
  auto context = template_context_new(handle_, db_, nullptr, nullptr, 0, document_, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  EXPECT_EQ(
      expand_data_template(context.get(),
                           "<i>$WCTX_DBFileName $WCTX_Include:inc.pro "
                           "$WCTX_ItemInCurrentDoc:Title $WCTX_TickerLoader</i>"),
      "&lt;i&gt;tpl.sto $WCTX_Include:inc.pro $WCTX_ItemInCurrentDoc:Title $WCTX_TickerLoader&lt;/i&gt;");
}

TEST_F(TemplateTest, PanelsComeFromFormsOrFilesWithAHead) {
  const uint32_t panel_form = tr_KVFormLocateByName(db_->handle, "Panel_$Form");
  ASSERT_NE(panel_form, 0u);
  auto context = template_context_new(handle_, db_, nullptr, nullptr, panel_form, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  FILE* out = std::fopen(reply_.c_str(), "wb");
  // No document is given, so the text comes from the field's default through a scratch document,
  // and the variable in it is expanded afterwards.
  EXPECT_EQ(doc_actions_panel(out, context.get(), "top"), 1);
  std::fclose(out);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 200 OK");
  EXPECT_NE(Reply().find("\r\n\r\ntop of PanelForm"), std::string::npos) << Reply();

  // This template brings its own status line, so no page head is added; its line ends become CR LF
  // and the internal host becomes the browser's.
  Write(work_ + "/htmdata/vact_L.pro",
        "HTTP/1.0 200 OK\nX-Panel: yes\n\n<a href=\"http://[wx]/\">$WCTX_ServerName</a>");
  out = std::fopen(reply_.c_str(), "wb");
  EXPECT_EQ(view_actions_panel(out, context.get(), 'L'), 1);
  EXPECT_EQ(view_actions_panel(out, context.get(), 'Q'), 0);
  EXPECT_EQ(doc_actions_panel(out, context.get(), "../x"), 0);
  std::fclose(out);
  // Comparing the whole reply also shows that the two calls returning 0 wrote nothing.
  EXPECT_EQ(Reply(),
            "HTTP/1.0 200 OK\r\nX-Panel: yes\r\n\r\n<a href=\"http://db.pagekeep.invalid/\">Local</a>");
  // Scratch documents are never stored.
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(db_->handle, &index), KV_OK);
  ASSERT_EQ(tr_KVIndexSearch(index, "Select @All", 0, 0), KV_OK);
  uint32_t count = 0;
  KVIndexGetCount(index, &count);
  KVIndexClose(index);
  EXPECT_EQ(count, 1u);
}

TEST_F(TemplateTest, ViewCellsComeEscaped) {
  ViewCacheEntry* view = view_get_cached(db_->handle, "All", handle_);
  ASSERT_NE(view, nullptr);
  uint32_t note = 0;
  uint32_t level = 0;
  ASSERT_EQ(KVIndexNavigate(view->index, KV_NAV_POSITION, KV_NAV_BACK, &note, &level), KV_OK);
  std::string html;
  uint32_t type = 0;
  // Column 1 is the view's only column, the Title item, and its cell is already escaped when
  // fetched.
  ASSERT_EQ(viewcell_fetch_html(view->index, 1, &type, &html), KV_OK);
  EXPECT_EQ(html, "&lt;b&gt;&amp;&#39;");
}

}  // namespace
}  // namespace pagekeep
