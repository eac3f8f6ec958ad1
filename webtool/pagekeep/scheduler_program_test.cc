// The scheduler and the commands in the running program: a schedule that
// falls due makes the server start the job runner, which crawls a loopback
// site; commands act only for the tool's own pages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/net/socket.h"
#include "platform/net/testing/local_resolver.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagerepl/test_http_server.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
using pagerepl::testing::MakeReply;
using pagerepl::testing::TestHttpServer;
using pagerepl::testing::TestReply;

class ScheduledRunTest : public ProgramTest {
 protected:
  // The tool's databases with a quick scheduler and one schedule of `url`
  // due a second from now.
  void PrepareData(const std::string& url, int due_in_seconds = 1) {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(webtool::default_databases(), &error), KV_OK) << error;
    tr_KVSetEnvironmentString("$Pagekeep_Scheduler_Period", "100", 0);
    tr_KVSetEnvironmentString("$Pagekeep_PingServer", "localhost", 0);
    KVHANDLE config = 0;
    ASSERT_EQ(tr_KVDatabaseOpen("Local", webtool::kConfigDatabase, 0, &config), KV_OK);
    KVHANDLE doc = 0;
    ASSERT_EQ(KVDocumentCreate(config, tr_KVFormLocateByName(config, "Schedule"), &doc), KV_OK);
    const std::pair<const char*, std::string> items[] = {
        {"Form", "Schedule"}, {"Title", "Loopback"}, {"StartingURL", url}, {"Enabled", "Enabled"},
        {"Frequency", "0"},   {"CutOffLevels", "0"}, {"QuietMode", "Y"},
    };
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name, 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    KVDATETIME due{};
    KVDatetimeGetCurrent(&due);
    const KVDATETIMEPARTS second{0, 0, 0, 0, 0, due_in_seconds, 0};
    KVDatetimeAdjust(&due, &second);
    tr_KVItemPut(doc, "NextActivation", 0, sizeof due, KV_TYPE_DATETIME, &due, 0);
    ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    KVDatabaseClose(config, 0);
    KVTerm(1);
  }

  std::string Fetch(const std::string& request) { return FetchFromServer(port_, request); }
  static std::string Status(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }
  static std::string Header(const std::string& reply, const std::string& name) {
    return ReplyHeader(reply, name);
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  uint16_t port_ = 0;
};

TEST_F(ScheduledRunTest, DueScheduleRunsTheJobRunnerAndCommandsAnswerOnlyTheTool) {
  // The default data names the proxy "localhost"; the network test before a
  // job looks it up and defers every job when it cannot.
  if (!kronet::MachineResolvesLocalhost()) GTEST_SKIP() << "this machine does not resolve localhost";
  TestHttpServer site(
      [](const std::string&) {
        return TestReply{
            MakeReply("HTTP/1.0 200 OK", {"Content-Type: text/html"},
                      "<html><head><title>Loopback home</title></head><body>Home text</body></html>")};
      },
      std::chrono::seconds(120));
  PrepareData("http://" + site.address() + "/", 5);
  const std::string log = root_ + "/pagekeep.log";
  const pid_t pid = Start({"/s"}, log);
  ASSERT_TRUE(WaitForLog(log, kListensOn)) << Read(log);
  port_ = static_cast<uint16_t>(ListenPort(Read(log)));
  ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);

  // The repository's view, shown before the job runs, lists nothing yet.
  const std::string first_home = Fetch("GET http://db.pagekeep.invalid/ HTTP/1.0\r\n\r\n");
  std::string first_cookie = Header(first_home, "Set-Cookie");
  first_cookie = first_cookie.substr(0, first_cookie.find(';'));
  const std::string by_title =
      "GET http://db.pagekeep.invalid/Local:/Replicas.Web/wxwebrs.sto:/V/by%20Category/B/ "
      "HTTP/1.0\r\nCookie: " +
      first_cookie + "\r\n\r\n";
  const std::string before = Fetch(by_title);
  ASSERT_NE(Status(before).find(" 200 OK"), std::string::npos) << before.substr(0, 2000);
  EXPECT_EQ(before.find("Loopback home"), std::string::npos);

  // The scheduler starts the job runner; its final line reaches the status file.
  ASSERT_TRUE(WaitFor(
      [&] { return Read(work_ + "/htmdata/wbstatus.dat").find("finished") != std::string::npos; }, 90s))
      << Read(log) << Read(work_ + "/htmdata/wbstatus.dat");
  EXPECT_GE(site.requests().size(), 1u);
  EXPECT_NE(Read(work_ + "/htmdata/wbstatus.dat").find("Loopback"), std::string::npos)
      << Read(work_ + "/htmdata/wbstatus.dat");
  // The same view, asked again without a restart, lists what the job runner
  // stored from its own process.
  const std::string after = Fetch(by_title);
  EXPECT_NE(after.find("Loopback home"), std::string::npos) << after.substr(0, 3000);
  EXPECT_EQ(after.find("From entry 0 to entry 0"), std::string::npos) << after.substr(0, 3000);

  // Commands from elsewhere are refused and change nothing.
  for (const char* letter : {"1/x", "7/?Evil%20text", "S/?http://evil.example/"}) {
    const std::string reply = Fetch(std::string("GET http://cmd.pagekeep.invalid/") + letter +
                                    " HTTP/1.0\r\nOrigin: http://evil.example\r\n\r\n");
    EXPECT_EQ(Status(reply), "HTTP/1.0 403 Forbidden") << letter;
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
  EXPECT_EQ(Read(log).find("Evil text"), std::string::npos);

  // With the tool's cookie they act; a foreign Referer sends the browser home.
  const std::string home = Fetch("GET http://db.pagekeep.invalid/ HTTP/1.0\r\n\r\n");
  std::string cookie = Header(home, "Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  ASSERT_FALSE(cookie.empty()) << home;
  const std::string shown =
      Fetch("GET http://cmd.pagekeep.invalid/7/?Hello%20there HTTP/1.0\r\nCookie: " + cookie +
            "\r\nReferer: http://evil.example/page\r\n\r\n");
  // Without a desktop the message is a page of its own, with the way back.
  EXPECT_EQ(Status(shown), "HTTP/1.0 200 OK");
  EXPECT_NE(shown.find("Hello there"), std::string::npos) << shown;
  EXPECT_NE(shown.find("href=\"http://db.pagekeep.invalid/\""), std::string::npos) << shown;
  const std::string back = Fetch("GET http://cmd.pagekeep.invalid/M/?x HTTP/1.0\r\nCookie: " + cookie +
                                 "\r\nReferer: http://db.pagekeep.invalid/Local:/a.sto:/V/All/\r\n\r\n");
  EXPECT_NE(back.find("href=\"http://db.pagekeep.invalid/Local:/a.sto:/V/All/#dashboard\""),
            std::string::npos)
      << back;

  // The command root leads to the view that lists what the job stored.
  const std::string root = Fetch("GET http://cmd.pagekeep.invalid/ HTTP/1.0\r\n\r\n");
  ASSERT_EQ(Status(root), "HTTP/1.0 302 Temporarily Moved") << root;
  std::string view = Header(root, "Location");
  for (size_t at; (at = view.find(' ')) != std::string::npos;) view.replace(at, 1, "%20");
  ASSERT_EQ(view.substr(view.size() - 4), "/LR/") << view;
  view.replace(view.size() - 3, 2, "R/1");
  const std::string listed = Fetch("GET " + view + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_NE(listed.find("Loopback home"), std::string::npos) << view << "\n" << listed.substr(0, 3000);

  kronet::Cleanup();
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 0);
}

}  // namespace
}  // namespace pagekeep
