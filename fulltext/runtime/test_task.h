// Test helper: an engine task whose messages are captured.
#ifndef FULLTEXT_RUNTIME_TEST_TASK_H_
#define FULLTEXT_RUNTIME_TEST_TASK_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"

struct CapturedMsg {
  int level;
  int number;
  std::string group;
  std::string text;
};

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(EngOptions{}); }
  void TearDown() override {
    if (gsv != nullptr) ENG_end(gsv, 1);
  }
  void Start(EngOptions options) {
    // Test tasks have their I/O state: naming the file layer's start links it
    // into every test program, and with it the hooks it installs.
    static int (*volatile file_layer)(Gsv*, int, int) = ENG_ioinit;
    (void)file_layer;
    // Internal errors are posted (and captured) rather than ending the task.
    options.debug |= kDebugIerrPosted;
    options.msg_callback = Capture;
    options.msg_user = this;
    ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &options), 0);
    ASSERT_NE(gsv, nullptr);
    msgs.clear();
  }
  static void Capture(Gsv*, void* user, int level, MsgNumber number, const char* group, const char* text) {
    static_cast<TaskTest*>(user)->msgs.push_back(CapturedMsg{level, number, group, text});
  }
  bool Posted(int number) const {
    for (const CapturedMsg& m : msgs) {
      if (m.number == number) return true;
    }
    return false;
  }
  Gsv* gsv = nullptr;
  std::vector<CapturedMsg> msgs;
};

#endif  // FULLTEXT_RUNTIME_TEST_TASK_H_
