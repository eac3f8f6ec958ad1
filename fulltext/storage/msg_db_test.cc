/*
 * Starts the engine with a copied message database in its home folder and checks which texts its
 * messages carry. An intact copy must supply the catalogue texts, while a truncated or absent one
 * must post a message at the start and leave the built-in texts in use.
 */
#include "fulltext/storage/msg_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fulltext/runtime/fio_test_util.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/vdir.h"

namespace {

class MsgDbTest : public FioTask {
 protected:
  void SetUp() override {
    FioTask::SetUp();
    SdbInstall();
  }
  void TearDown() override {
    FioTask::TearDown();
    MSG_setdbops(&kMsgDbOps);
  }
  // Restarts the task with its home in `home`; the start's messages stay in msgs.
  void StartIn(const std::string& home) {
    ENG_end(gsv, 1);
    // Cleared at once so that a failed start does not leave a pointer to the ended task.
    gsv = nullptr;
    EngOptions options{};
    options.home = home.c_str();
    options.debug |= kDebugIerrPosted;
    options.msg_callback = Capture;
    options.msg_user = this;
    // Must come before the start, because the tests look for messages the start itself posts.
    msgs.clear();
    ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &options), 0);
  }
  // Needs srkhome.id in the test's root folder, so each test writes that file first.
  std::string Copy(const std::string& folder) {
    std::filesystem::create_directories(Path(folder));
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, Path(folder + "/" + f));
    }
    std::filesystem::copy_file(Path("srkhome.id"), Path(folder + "/srkhome.id"));
    return Path(folder);
  }
};

TEST_F(MsgDbTest, MessagesPrintTheirCatalogueTexts) {
  WriteFile("srkhome.id", "");
  StartIn(Copy("home"));
  EXPECT_FALSE(Posted(kSlotDbInit));
  EXPECT_FALSE(Posted(kSlotDbVersion));
  msgs.clear();
  MSG_push(gsv, kMsgError, kMsgVdirNoMember, "dat", "box.ddd");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "Member dat not found in container box.ddd");
  EXPECT_EQ(msgs[0].group, "storage");
  EXPECT_STREQ(MSG_text(gsv, kMsgVersion), kMsgDbVersion);
}

TEST_F(MsgDbTest, DamagedDatabaseFallsBackToBuiltInTexts) {
  WriteFile("srkhome.id", "");
  std::string home = Copy("home");
  // Cuts the table short but leaves its descriptor whole.
  std::filesystem::resize_file(home + "/" + kMsgDbTable, 1500);
  StartIn(home);
  EXPECT_TRUE(Posted(kSlotDbInit));
  msgs.clear();
  MSG_push(gsv, kMsgError, kMsgVdirNoMember, "dat", "box.ddd");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_NE(msgs[0].text.find("Missing"), std::string::npos);
  // No database at all: the same.
  std::filesystem::remove(home + "/" + kMsgDbTable);
  StartIn(home);
  EXPECT_TRUE(Posted(kSlotDbInit));
}

}  // namespace
