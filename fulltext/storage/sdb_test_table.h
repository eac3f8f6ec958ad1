// A test fixture over one record table made from a descriptor text in a
// temporary folder.
#ifndef FULLTEXT_STORAGE_SDB_TEST_TABLE_H_
#define FULLTEXT_STORAGE_SDB_TEST_TABLE_H_

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/storage/sdb.h"

class SdbTableTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
  }
  void TearDown() override {
    if (t != nullptr) SdbClose(gsv, t);
    FioTask::TearDown();
  }
  // Creates `table` (under the folder) from the descriptor text, stored
  // beside it as the standard descriptor named `kind`.
  void Create(const std::string& desc, const std::string& kind = "tst", const std::string& table = "t.ddd") {
    const size_t slash = table.rfind('/');
    WriteFile((slash == std::string::npos ? "" : table.substr(0, slash + 1)) + "srk10." + kind, desc);
    const int r = SdbCreate(gsv, &t, Path(table).c_str(), 0, kSdbUpdate, kind.c_str());
    for (const CapturedMsg& m : msgs) ASSERT_EQ(r, 0) << m.number << " " << m.text;
    ASSERT_EQ(r, 0);
  }
  int F(const char* name) { return SdbFieldFind(gsv, t, name); }
  bool Posted(int number) const {
    for (const CapturedMsg& m : msgs) {
      if (m.number == number) return true;
    }
    return false;
  }
  SdbTable* t = nullptr;
};

#endif  // FULLTEXT_STORAGE_SDB_TEST_TABLE_H_
