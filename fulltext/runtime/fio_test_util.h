// Test helper: an engine task with a temporary folder for the file layer's
// tests.
#ifndef FULLTEXT_RUNTIME_FIO_TEST_UTIL_H_
#define FULLTEXT_RUNTIME_FIO_TEST_UTIL_H_

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/runtime/test_task.h"

class FioTask : public TaskTest {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fiotestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    TaskTest::SetUp();
  }
  void TearDown() override {
    TaskTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void WriteFile(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Descriptors open in this process.
  static int OpenFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    while (readdir(d) != nullptr) n++;
    closedir(d);
    return n - 3;  // ".", ".." and the scan's own descriptor
  }
  std::string dir;
};

#endif  // FULLTEXT_RUNTIME_FIO_TEST_UTIL_H_
