// A whole program on the layer, started in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win/process.h"
#include "platform/win/testutil.h"

namespace kro::ui {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// SIGTERM reaches the program's main frame as a close request on its GUI
// thread; the program closes its document and ends with code 0.
class AppRunTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AppRunTest, TerminationSignalClosesThroughTheCloseHandler) {
  win::testing::TempDir dir;
  win::testing::ScopedRegistryDir registry;
  const std::string report = dir.path() + "/report.txt";
  setenv("KRO_UI_HEADLESS", GetParam(), 1);
  win::Process app;
  ASSERT_EQ(app.Start(std::string(KRO_BIN_DIR) + "/ui_test_app", {report}), 0u);
  unsetenv("KRO_UI_HEADLESS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ReadAll(report).find("ready") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(ReadAll(report).find("ready"), std::string::npos);
  kill(app.pid(), SIGTERM);
  ASSERT_EQ(app.Wait(30000), WAIT_OBJECT_0);
  EXPECT_EQ(app.exit_code(), 0);
  EXPECT_EQ(ReadAll(report), "ready\nclosed\n");
}

INSTANTIATE_TEST_SUITE_P(Toolkits, AppRunTest, ::testing::Values("1", "0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "1" ? "Headless" : "Wx";
                         });

}  // namespace
}  // namespace kro::ui
