/*
 * Checks where a request line ends up: which page builders it reaches, and whether it counts as an
 * entry point. The fixture puts recorders in the shared builder table, each adding its name to one
 * list and returning a fixed result. Route parses a line, hands it to the router and joins that
 * list with commas, so a case is a line and the expected names. The recorders point back into the
 * fixture, so the table is reset after each test.
 */
#include "webtool/pagekeep/db_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pagekeep {
namespace {

class DbRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbPageBuilders& b = db_page_builders();
    // The name is kept as a bare pointer, which is enough because the callers pass string
    // literals.
    auto record = [this](const char* name, intptr_t result = 0) {
      return [this, name, result](const char*, const webtool::DbUrl&, ThreadHandle*) {
        reached_.push_back(name);
        return result;
      };
    };
    b.servers_page = record("servers_page");
    // The result is copied into the recorder here, so a later change to databases_result_ shows
    // only after SetUp has run again.
    b.server_databases_page = record("server_databases_page", databases_result_);
    b.database_home_page = record("database_home_page");
    b.render_view = record("render_view");
    b.display_data_part = record("display_data_part");
    b.display_actions_part = record("display_actions_part");
    b.document_frameset = record("document_frameset");
    b.edit_data_part = record("edit_data_part");
    b.edit_actions_part = record("edit_actions_part");
    b.compose_data_part = record("compose_data_part");
    b.compose_actions_part = record("compose_actions_part");
    b.serve_attachment = record("serve_attachment");
    b.navigator_page = record("navigator_page");
    b.database_action = record("database_action");
    b.compose_submit = record("compose_submit");
    b.edit_submit = record("edit_submit");
  }
  void TearDown() override { reset_db_page_builders(); }

  std::string Route(const std::string& line) {
    // Tests route many lines through one fixture; without this a case would also report the
    // builders of the cases before it.
    reached_.clear();
    const auto url = webtool::parse_db_url(line + "\r\n\r\n");
    EXPECT_TRUE(url.has_value()) << line;
    // EXPECT_TRUE records the failure but goes on, so an empty result must be turned away before
    // it is dereferenced below.
    if (!url) return "unparsed";
    const intptr_t result = route_db_request("reply", &*url, nullptr);
    std::string seen;
    for (const std::string& name : reached_) seen += (seen.empty() ? "" : ",") + name;
    // "none" needs both a result of -1 and no builder reached. A router that returned 0 without
    // calling anything would give an empty string and fail the case.
    return result == -1 && seen.empty() ? "none" : seen;
  }

  intptr_t databases_result_ = 0;
  std::vector<std::string> reached_;
};

TEST_F(DbRouterTest, UrlsReachTheirBuilders) {
  // Rows ending in "none" pin the refusals: an unknown kind such as Z, a POST to a view or to a
  // bare database, and a method other than those handled, lower-case "get" included.
  const struct {
    const char* line;
    const char* builders;
  } cases[] = {
      {"GET http://[wx]/ HTTP/1.0", "servers_page"},
      {"GET http://[wx]/Local:/ HTTP/1.0", "server_databases_page"},
      {"GET http://[wx]/Local:/Replicas.Web:/ HTTP/1.0", "server_databases_page"},
      {"GET http://[wx]/Local:/wxhelp.sto:/ HTTP/1.0", "database_home_page"},
      {"GET http://[wx]/Local:/Old.STW:/ HTTP/1.0", "database_home_page"},
      {"GET http://[wx]/Local:/a.sto:/V/view HTTP/1.0", "render_view"},
      {"GET http://[wx]/Local:/a.sto:/D/12 HTTP/1.0", "document_frameset"},
      {"GET http://[wx]/Local:/a.sto:/DP/12 HTTP/1.0", "display_data_part"},
      {"GET http://[wx]/Local:/a.sto:/DA/12 HTTP/1.0", "display_actions_part"},
      {"GET http://[wx]/Local:/a.sto:/DX/12 HTTP/1.0", "document_frameset"},
      {"GET http://[wx]/Local:/a.sto:/EP/12 HTTP/1.0", "edit_data_part"},
      {"GET http://[wx]/Local:/a.sto:/EA/12 HTTP/1.0", "edit_actions_part"},
      {"GET http://[wx]/Local:/a.sto:/E/12 HTTP/1.0", "document_frameset"},
      {"GET http://[wx]/Local:/a.sto:/CP/Form HTTP/1.0", "compose_data_part"},
      {"GET http://[wx]/Local:/a.sto:/CA/Form HTTP/1.0", "compose_actions_part"},
      {"GET http://[wx]/Local:/a.sto:/C/Form HTTP/1.0", "document_frameset"},
      {"GET http://[wx]/Local:/a.sto:/A/12/file.txt HTTP/1.0", "serve_attachment"},
      {"GET http://[wx]/Local:/a.sto:/n/Nav HTTP/1.0", "navigator_page"},
      {"GET http://[wx]/Local:/a.sto:/?/Delete HTTP/1.0", "database_action"},
      {"GET http://[wx]/Local:/a.sto:/Z/1 HTTP/1.0", "none"},
      {"POST http://[wx]/Local:/a.sto:/C/Form HTTP/1.0", "compose_submit"},
      {"PUT http://[wx]/Local:/a.sto:/E/12 HTTP/1.0", "edit_submit"},
      {"POST http://[wx]/Local:/a.sto:/V/view HTTP/1.0", "none"},
      {"POST http://[wx]/Local:/a.sto:/ HTTP/1.0", "none"},
      {"DELETE http://[wx]/Local:/a.sto:/D/12 HTTP/1.0", "none"},
      {"get http://[wx]/Local:/a.sto:/D/12 HTTP/1.0", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.line), c.builders) << c.line;
}

TEST_F(DbRouterTest, AFolderThatIsNoFolderFallsBackToTheHomePage) {
  databases_result_ = -1;
  // Replaces the recorders, since the ones made before the test body still return 0.
  SetUp();
  EXPECT_EQ(Route("GET http://[wx]/Local:/notes:/ HTTP/1.0"), "server_databases_page,database_home_page");
  // The same -1 leads to no second builder when the URL names only the server.
  EXPECT_EQ(Route("GET http://[wx]/Local:/ HTTP/1.0"), "server_databases_page");
}

TEST_F(DbRouterTest, OnlyKindlessGetsAreEntryPoints) {
  const struct {
    const char* line;
    bool entry;
  } cases[] = {
      {"GET http://[wx]/ HTTP/1.0", true},
      {"GET http://[wx]/Local:/a.sto:/ HTTP/1.0", true},
      {"POST http://[wx]/Local:/a.sto:/ HTTP/1.0", false},
      {"GET http://[wx]/Local:/a.sto:/?/Delete HTTP/1.0", false},
      // A view's frameset only shows the view; its other parts act on it.
      {"GET http://[wx]/Local:/a.sto:/V/16/LR/ HTTP/1.0", true},
      {"GET http://[wx]/Local:/a.sto:/V/by Category/LR/ HTTP/1.0", true},
      {"GET http://[wx]/Local:/a.sto:/V/16/DX/ HTTP/1.0", false},
      {"GET http://[wx]/Local:/a.sto:/V/16/LR/3/ HTTP/1.0", false},
      {"POST http://[wx]/Local:/a.sto:/V/16/LR/ HTTP/1.0", false},
  };
  for (const auto& c : cases) {
    const auto url = webtool::parse_db_url(std::string(c.line) + "\r\n\r\n");
    // Ends the test on a failed parse, because the next line dereferences the result.
    ASSERT_TRUE(url) << c.line;
    EXPECT_EQ(is_db_entry_point(*url), c.entry) << c.line;
  }
}

}  // namespace
}  // namespace pagekeep
