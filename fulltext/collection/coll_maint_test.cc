// The purge and backup argument files: their names, their text and their
// readers.
#include "fulltext/collection/coll_maint.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fulltext/collection/work_test_util.h"

namespace {

// Each row gives a text, the expected return code and the expected fields; the fields are compared
// only when the expected code is 0, so their values in the -2 rows are fillers.
TEST(MaintArgs, Readers) {
  struct Purge {
    std::string text;
    int rc;
    uint32_t wait;
  };
  // Leading blanks are skipped and reading stops at the first non-digit, so "x" yields 0 with
  // success while a text of blanks alone yields -2. In the last row 300 blanks push the digit
  // beyond the 275 bytes looked at.
  for (const Purge& p : std::vector<Purge>{{"1500\n", 0, 1500},
                                           {"  42 junk", 0, 42},
                                           {"", -2, 0},
                                           {" \n\t", -2, 0},
                                           {"x", 0, 0},
                                           {std::string(300, ' ') + "7", -2, 0}}) {
    uint32_t wait = 0;
    EXPECT_EQ(PurgeArgsParse(p.text.data(), p.text.size(), &wait), p.rc) << p.text;
    if (p.rc == 0) {
      EXPECT_EQ(wait, p.wait) << p.text;
    }
  }
  struct Backup {
    std::string text;
    int rc;
    std::string target;
    int create, replace;
  };
  // 273 characters, so within 275 bytes only the blank and the first flag still fit and the second
  // flag is cut off.
  const std::string long_target = "/t/" + std::string(270, 'a');
  for (const Backup& b : std::vector<Backup>{
           {"/tmp/bk 1 0\n", 0, "/tmp/bk", 1, 0},
           {"/tmp/my backups 0 1\n", 0, "/tmp/my backups", 0, 1},
           {"/tmp/bk 1", -2, "", 0, 0},
           {"1 1", -2, "", 0, 0},
           {"", -2, "", 0, 0},
           {long_target + " 1 1\n", -2, "", 0, 0},  // the flags lie past the bytes read
       }) {
    std::string target;
    // Starting at -1 exposes a reader that succeeds without setting a flag, since the expected
    // values are 0 and 1.
    int create = -1, replace = -1;
    const int rc = BackupArgsParse(b.text.data(), b.text.size(), &target, &create, &replace);
    EXPECT_EQ(rc, b.rc) << b.text;
    if (rc == 0) {
      EXPECT_EQ(target, b.target);
      EXPECT_EQ(create, b.create);
      EXPECT_EQ(replace, b.replace);
    }
  }
}

using MaintSubmitTest = WorkTest;

// Submitting only writes an argument file and queues a request, so the test checks the temp folder
// and the pending list.
TEST_F(MaintSubmitTest, ArgumentFilesAreFreshAndQueued) {
  const PurgeArgs purge{2500};
  ASSERT_EQ(PurgeSubmit(c, &purge), 0) << Log();
  ASSERT_EQ(PurgeSubmit(c, &purge), 0) << Log();
  const auto files = Files("c/temp", ".prg");
  ASSERT_EQ(files.size(), 2u);  // two names, never one overwritten
  std::ifstream in(Path("c/temp/" + *files.begin()));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "2500\n");
  const std::string target = Path("my backup");
  const BackupArgs backup{target.c_str(), 1, 0};
  ASSERT_EQ(BackupSubmit(c, &backup), 0) << Log();
  TransLog log{};
  ASSERT_EQ(ReadLog(&log, 1), 0);
  int purges = 0, backups = 0;
  for (RequestNode* r = log.pending; r != nullptr; r = r->next) {
    // Each comparison adds 1 or 0, which counts the requests by kind.
    purges += r->kind == kReqPurge;
    backups += r->kind == kReqBackup;
  }
  TransLogFree(&log);
  EXPECT_EQ(purges, 2);
  EXPECT_EQ(backups, 1);
  // A target the one-line file cannot carry is refused before anything is
  // written.
  for (const std::string& bad : {Path("a\nb"), Path("x") + " ", std::string()}) {
    const BackupArgs refused{bad.c_str(), 1, 0};
    EXPECT_EQ(BackupSubmit(c, &refused), -2);
  }
  // Still the one file from the accepted backup, so the refused targets left nothing behind.
  EXPECT_EQ(Files("c/temp", ".bkp").size(), 1u);
}

}  // namespace
