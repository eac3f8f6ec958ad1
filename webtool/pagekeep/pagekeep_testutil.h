// Helpers for the local server's tests: a private work folder, data folder,
// registry and mutex folder per test.
#ifndef WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_
#define WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/prompts.h"

namespace pagekeep {

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pagekeep_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    work_ = root_ + "/work";
    data_ = root_ + "/data";
    std::filesystem::create_directories(work_);
    setenv("CAIRN_DATA_DIR", data_.c_str(), 1);
    setenv("KRO_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    setenv("PAGEKEEP_WORK_DIR", work_.c_str(), 1);
    setenv("KRO_UI_HEADLESS", "1", 1);
    setenv("PAGEKEEP_LOCAL_PORT", "0", 1);  // any free port
    unsetenv("KRO_PROMPT_SCRIPT");
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    kro::win::prompt_script::Reset();
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string root_, work_, data_;
  std::filesystem::path old_;
};

}  // namespace pagekeep

#endif  // WEBTOOL_PAGEKEEP_PAGEKEEP_TESTUTIL_H_
