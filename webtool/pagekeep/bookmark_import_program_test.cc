// Bookmarks imported by pageimport, listed by the running server in the
// repository's category view.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "webtool/common/browser_settings.h"
#include "platform/net/socket.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the server program for each test on an empty data folder with its own settings file. The
// port is taken from the server's log, and requests go to it over the socket layer that SetUp
// starts.
class BookmarkImportTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    log_ = root_ + "/pagekeep.log";
    Start({"/s"}, log_);
    // Both lines must be in the log before the port can be read from it; waiting only for the
    // first could leave ListenPort without its line.
    ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
    ASSERT_TRUE(WaitForLog(log_, kListensOn)) << Read(log_);
    port_ = static_cast<uint16_t>(ListenPort(Read(log_)));
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
  }
  void TearDown() override {
    // Pairs with the Startup at the end of SetUp, so it runs before the base class takes down the
    // rest.
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  std::string Fetch(const std::string& request) { return FetchFromServer(port_, request); }
  static std::string Header(const std::string& reply, const std::string& name) {
    return ReplyHeader(reply, name);
  }

  std::string log_;
  uint16_t port_ = 0;
  // Runs pageimport with `input` as its answers; its exit code.
  int Import(const std::string& input) { return Wait(StartPageimport(input)); }
};

TEST_F(BookmarkImportTest, CategoryViewListsTheImportedBookmarks) {
  const std::string favorites = root_ + "/Favorites";
  fs::create_directories(favorites + "/Travel");
  Write(favorites + "/Travel/Timetables.url", "[InternetShortcut]\nURL=http://timetables.example/\n");
  Write(favorites + "/Weather report.url", "[InternetShortcut]\nURL=http://weather.example/\n");
  // Names the browser and its favorites folder before the import starts. The folder holds two .url
  // files, one of them in a sub-folder, hence the "2 favorites" expected below.
  webtool::RegistryKey(HKEY_CURRENT_USER, webtool::kProxyInformationKey, true)
      .SetText("Preferred Browser", "/opt/ie/iexplore.exe");
  webtool::RegistryKey(HKEY_CURRENT_USER,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true)
      .SetText("Favorites", favorites);
  // One answer per line; the middle one, "Imported", is looked for in the view later.
  ASSERT_EQ(Import("y\nImported\ny\n"), 0) << Read(root_ + "/import.out");
  ASSERT_NE(Read(root_ + "/import.out").find("Done: 2 favorites"), std::string::npos)
      << Read(root_ + "/import.out");

  // The tool's cookie, then the body of the view the command root leads to.
  std::string cookie = Header(Fetch("GET http://db.pagekeep.invalid/ HTTP/1.0\r\n\r\n"), "Set-Cookie");
  // A Cookie header carries only name=value, so the attributes from the first ';' on are cut.
  cookie = cookie.substr(0, cookie.find(';'));
  ASSERT_FALSE(cookie.empty());
  std::string view = Header(Fetch("GET http://cmd.pagekeep.invalid/ HTTP/1.0\r\n\r\n"), "Location");
  // A raw space would end the address in the request line.
  for (size_t at; (at = view.find(' ')) != std::string::npos;) view.replace(at, 1, "%20");
  // Keeps size() - 4 from wrapping round on a short address.
  ASSERT_GT(view.size(), 4u);
  ASSERT_EQ(view.substr(view.size() - 4), "/LR/") << view;
  // Every category expanded.
  view.replace(view.size() - 3, 2, "XE");
  const std::string listed = Fetch("GET " + view + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_NE(listed.find("Imported"), std::string::npos) << view << "\n" << listed.substr(0, 4000);
  for (const char* title : {"Timetables", "Weather report"}) {
    EXPECT_NE(listed.find(title), std::string::npos) << title << "\n" << listed.substr(0, 4000);
  }
}

}  // namespace
}  // namespace pagekeep
