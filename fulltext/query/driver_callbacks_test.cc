/*
 * Posts one text for each message kind through the error callback and compares the captured level
 * and number. The yield callback is asked once and must answer 0.
 */
#include "fulltext/query/driver_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/driver_manager.h"

namespace {

class DriverCallbacksTest : public TaskTest {};

TEST_F(DriverCallbacksTest, MessageKindChoosesLevelAndNumber) {
  msgs.clear();
  // Opens the level mask, since the cases post at levels up to 9.
  gsv->level_mask = 0xFFFF;
  char name[] = "STEMMER";
  char entry[] = "MyStemmer";
  // A bare struct, not attached to any manager: the callbacks need only the task and the two
  // names.
  Driver d{};
  d.gsv = gsv;
  d.driver_name = name;
  d.entry_name = entry;
  // The last four kinds, 2, 0, 128 and 0x10000, have no rule and fall back to level 2.
  struct Case {
    intptr_t kind;
    int level;
    int number;
  } cases[] = {
      {1, 1, kMsgDrvTextError},   {4, 3, kMsgDrvTextError},       {8, 4, kMsgDrvText},
      {16, 5, kMsgDrvText},       {32, 6, kMsgDrvText},           {64, 7, kMsgDrvTextError},
      {4096, 8, kMsgDrvText},     {8192, 8, kMsgDrvText},         {0x8000, 8, kMsgDrvText},
      {0x4000, 9, kMsgDrvText},   {2, 2, kMsgDrvTextError},       {0, 2, kMsgDrvTextError},
      {128, 2, kMsgDrvTextError}, {0x10000, 2, kMsgDrvTextError},
  };
  const char* text = "driver says";
  for (const Case& c : cases) {
    msgs.clear();
    EXPECT_EQ(DriverErrorCallback(reinterpret_cast<intptr_t>(&d), c.kind, reinterpret_cast<intptr_t>(text)),
              0);
    ASSERT_EQ(msgs.size(), 1u) << c.kind;
    EXPECT_EQ(msgs[0].level, c.level) << c.kind;
    EXPECT_EQ(msgs[0].number, c.number) << c.kind;
  }
  EXPECT_EQ(DriverYieldCallback(reinterpret_cast<intptr_t>(&d)), 0);
}

}  // namespace
