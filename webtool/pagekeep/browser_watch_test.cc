// The browser watch in the running program, with a small script as the
// browser and the watch's seconds shortened by "$Pagekeep_Browser_Watch_Second".
#include "webtool/pagekeep/browser_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "webtool/common/browser_settings.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;

class BrowserWatchTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_TRUE(load_resource_library());
    std::filesystem::create_directories(data_);
    record_ = root_ + "/browser-arguments";
    log_ = root_ + "/pagekeep.log";
  }
  // The watch second in milliseconds, and the answers of the questions.
  void Settings(int second_ms, const std::vector<std::string>& answers) {
    // The settings and the answers are files the program reads for itself, so a test calls this
    // before it starts the program.
    Write(data_ + "/cairn.ini", "$Pagekeep_Browser_Watch_Second=" + std::to_string(second_ms) + "\n");
    std::string script;
    for (const auto& answer : answers) script += answer + "\n";
    Write(root_ + "/answers", script);
    setenv("KRO_PROMPT_SCRIPT", (root_ + "/answers").c_str(), 1);
  }
  // A browser that records its arguments, one a line, and runs `seconds`.
  void Browser(double seconds) {
    const std::string path = root_ + "/browser.sh";
    // Each argument gets a bracketed line of its own, so an address that was split at a blank
    // would show up as two lines. The record is appended to, so a second launch would show as
    // well.
    Write(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record_ + "'; done\nsleep " +
                    std::to_string(seconds) + "\n");
    chmod(path.c_str(), 0755);
    webtool::RegistryKey(HKEY_CURRENT_USER, webtool::kProxyInformationKey, true)
        .SetText("Preferred Browser", path);
  }
  // The texts of the message boxes shown so far, in order.
  std::vector<std::string> Asked() const {
    std::vector<std::string> asked;
    const std::string log = Read(log_);
    size_t at = 0;
    // Walks the log from one prompt mark to the next. A last line without a line end makes `end`
    // npos; the substring then takes the rest and the next search ends the loop.
    while ((at = log.find("[prompt] ", at)) != std::string::npos) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      // Boxes are recognised by their text: 5049 says that the browser has closed, 5051 that the
      // tool keeps running, 5217 asks whether to keep waiting.
      for (int id : {5049, 5051, 5217}) {
        if (line.find(server_text(id)) != std::string::npos) asked.push_back(std::to_string(id));
      }
      at = end;
    }
    return asked;
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool Running(pid_t pid) {
    int status = 0;
    // With WNOHANG a result of 0 means that the child still runs. A child that has ended is reaped
    // by this call, so its exit status cannot be waited for afterwards.
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  std::string record_, log_;
};

TEST_F(BrowserWatchTest, SecondStartOpensItsUrlInTheBrowserAsOneArgument) {
  Settings(1000, {});
  Browser(0);
  const pid_t pid = Start({"/s"}, log_);
  ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
  const auto handed = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({"URL=http://h.example/p?q=a b\"/x \"c"}, root_ + "/second.log"), 0);
  ASSERT_TRUE(WaitFor([&] { return !Read(record_).empty(); }, 10s)) << Read(log_);
  // The loop looks for the launch file every 3 watch seconds, here 3 s, which leaves 1.5 s for the
  // second start and the script.
  EXPECT_LE(std::chrono::steady_clock::now() - handed, 4500ms);
  EXPECT_EQ(Read(record_), "[http://h.example/p?q=a b\"/x \"c]\n");
  // Driver mode: the browser's end is not watched and nothing is asked.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(Asked().empty()) << Read(log_);
  EXPECT_TRUE(Running(pid));
}

TEST_F(BrowserWatchTest, BrowserClosedAfterStartAsksOnceAndNoKeepsTheTool) {
  // 40 watch seconds of browser; the tool waits 25 first, then every 3.
  Settings(100, {"IDNO"});
  // The browser lives 4 s. The first check comes after 25 + 3 watch seconds, at about 2.8 s, and
  // finds it; a later pass misses it, so the offer to keep waiting is not made.
  Browser(40 * 0.1);
  const pid_t pid = Start({"Start"}, log_);
  ASSERT_TRUE(WaitFor([&] { return !Asked().empty(); }, 30s)) << Read(log_);
  // The configured start page, under the name the browser uses for it.
  EXPECT_EQ(Read(record_), "[http://db.pagekeep.invalid/]\n");
  // A pass takes 3 * 100 ms, so a repeated question would have turned up in this time.
  std::this_thread::sleep_for(2s);  // several more passes
  EXPECT_EQ(Asked(), (std::vector<std::string>{"5049", "5051"})) << Read(log_);
  EXPECT_TRUE(Running(pid));
}

TEST_F(BrowserWatchTest, BrowserNotStartedAsksToWaitAndYesGivesItMoreTime) {
  // No to stopping the tool, yes to waiting longer, and no again when the browser is still missing
  // after the wait.
  Settings(40, {"IDNO", "IDYES", "IDNO"});
  Browser(0);
  const pid_t pid = Start({"Start"}, log_);
  ASSERT_TRUE(WaitFor([&] { return Asked().size() >= 2; }, 30s)) << Read(log_);
  const auto waiting = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return Asked().size() >= 4; }, 30s)) << Read(log_);
  // 20 watch seconds of waiting, then the next pass.
  EXPECT_GE(std::chrono::steady_clock::now() - waiting, 20 * 40ms);
  // The offer to wait belongs to the first pass alone, so the second miss is followed by the plain
  // notice 5051.
  EXPECT_EQ(Asked(), (std::vector<std::string>{"5049", "5217", "5049", "5051"})) << Read(log_);
  EXPECT_TRUE(Running(pid));
}

TEST_F(BrowserWatchTest, YesStopsTheToolAndPutsTheBrowserSettingsBack) {
  Settings(40, {"IDYES"});
  Browser(0);
  {
    webtool::RegistryKey proxy(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information",
                               true);
    // These stand for the user's own settings. While the tool runs the proxy host reads
    // "localhost", and after its end the values written here have to be back.
    proxy.SetText("HTTP_Proxy", "upstream.example");
    proxy.SetNumber("Http_ProxyPort", 3128);
    proxy.SetNumber("Proxy Type", 1);
  }
  const pid_t pid = Start({"Start"}, log_);
  ASSERT_TRUE(WaitForLog(log_, "Pagekeep is running.")) << Read(log_);
  EXPECT_EQ(webtool::RegistryKey(HKEY_CURRENT_USER,
                                 "Software\\Netscape\\Netscape Navigator\\Proxy Information", false)
                .Text("HTTP_Proxy"),
            "localhost");
  EXPECT_EQ(Wait(pid, 60s), 0) << Read(log_);
  // Yes leads straight to the shutdown, so no second box follows.
  EXPECT_EQ(Asked(), std::vector<std::string>{"5049"});
  webtool::RegistryKey proxy(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Proxy Information",
                             false);
  EXPECT_EQ(proxy.Text("HTTP_Proxy"), "upstream.example");
  EXPECT_EQ(proxy.Number("Http_ProxyPort"), 3128u);
}

}  // namespace
}  // namespace pagekeep
