// Helpers for the core's tests: a private data folder per test.
#ifndef PLATFORM_CAIRN_CAIRN_TESTUTIL_H_
#define PLATFORM_CAIRN_CAIRN_TESTUTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/cairn/cairn_env.h"

namespace cairn {

// Points the core's data folder at a fresh temporary folder for the test.
class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cairn_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv(CAIRN_ENV_DATA_DIR, dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

}  // namespace cairn

#endif  // PLATFORM_CAIRN_CAIRN_TESTUTIL_H_
