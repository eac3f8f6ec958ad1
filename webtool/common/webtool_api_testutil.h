// Helpers for the tests of the database wrappers: a private data folder with
// the API started, and small databases made from fixtures.
#ifndef WEBTOOL_COMMON_WEBTOOL_API_TESTUTIL_H_
#define WEBTOOL_COMMON_WEBTOOL_API_TESTUTIL_H_

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/kvapi45.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/tr_kvapi.h"

namespace webtool {

inline std::string ReadTestFile(const std::string& name) {
  std::ifstream in(std::string(KRO_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sizes of the heap buffers the wrappers took since Watch().
class AllocWatch {
 public:
  AllocWatch() {
    Sizes().clear();
    SetTranslationAllocHook([](size_t bytes) { Sizes().push_back(bytes); });
  }
  ~AllocWatch() { SetTranslationAllocHook(nullptr); }
  std::vector<size_t> Take() {
    std::vector<size_t> taken;
    taken.swap(Sizes());
    return taken;
  }

 private:
  static std::vector<size_t>& Sizes() {
    static std::vector<size_t> sizes;
    return sizes;
  }
};

class ApiTest : public cairn::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
  }
  void TearDown() override {
    KVTerm(1);
    DataDirTest::TearDown();
  }
  // Makes a database from a fixture text and opens it.
  KVHANDLE MakeDatabase(const char* path, const std::string& fixture) {
    const DefaultDatabase one[] = {{path, "test fixture", fixture, nullptr}};
    std::string error;
    EXPECT_EQ(create_default_databases(one, &error), KV_OK) << error;
    KVHANDLE db = 0;
    EXPECT_EQ(tr_KVDatabaseOpen("Local", path, 0, &db), KV_OK);
    return db;
  }
};

}  // namespace webtool

#endif  // WEBTOOL_COMMON_WEBTOOL_API_TESTUTIL_H_
