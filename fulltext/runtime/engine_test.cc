/*
 * Tests the life of a task from start to end, together with the yield, sleep, splitting and
 * message text helpers. Tests that call ENG_start themselves collect messages in the global
 * `g_msgs` through Capture. Those on EngineTaskTest take a ready task from the fixture and, where
 * they look at messages, read its `msgs`. Order of shut-down is checked by letting the registered
 * functions append numbers to `g_order`.
 */
#include "fulltext/runtime/engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/test_task.h"

namespace {

// Outlives the single tests, so a test that looks for messages clears it first; otherwise it could
// find those of an earlier one.
std::vector<CapturedMsg> g_msgs;
void Capture(Gsv*, void*, int level, MsgNumber number, const char* group, const char* text) {
  g_msgs.push_back(CapturedMsg{level, number, group, text});
}
bool Posted(int number) {
  for (const CapturedMsg& m : g_msgs) {
    if (m.number == number) return true;
  }
  return false;
}

EngOptions Options() {
  EngOptions o{};
  o.msg_callback = Capture;
  o.msg_user = &g_msgs;
  return o;
}

// Owns a writable argument vector, which ENG_start shortens in place. `argv` points into `ptrs`
// and `ptrs` into `texts`, so an object must stay where it was built and `texts` must not change
// afterwards.
struct Args {
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
  int argc;
  char** argv;
  explicit Args(std::initializer_list<const char*> list) : texts(list.begin(), list.end()) {
    for (auto& t : texts) ptrs.push_back(t.data());
    ptrs.push_back(nullptr);
    argc = static_cast<int>(texts.size());
    argv = ptrs.data();
  }
};

TEST(EngineTest, StartsAndEndsWithArguments) {
  g_msgs.clear();
  // "-_d" and its value 17 are taken out, while "-other" is unknown and stays, which leaves three
  // arguments.
  Args args{"/usr/bin/tool", "-_d", "17", "keep", "-other"};
  EngOptions o = Options();
  Gsv* gsv = nullptr;
  ASSERT_EQ(ENG_start(&gsv, &args.argc, &args.argv, 0, &o), 0);
  ASSERT_NE(gsv, nullptr);
  EXPECT_EQ(gsv->state, kTaskStarted);
  EXPECT_EQ(gsv->debug, 17);
  EXPECT_STREQ(ENG_progname(gsv), "tool");
  EXPECT_EQ(args.argc, 3);  // "-_d 9" removed
  EXPECT_STREQ(args.argv[1], "keep");
  EXPECT_TRUE(Posted(kSlotDbInit));  // no message database: warning 2
  EXPECT_TRUE(Posted(kSlotWarnInit));
  EXPECT_NE(gsv->heap, nullptr);
  EXPECT_NE(gsv->api_status, nullptr);
  g_msgs.clear();
  EXPECT_EQ(ENG_end(gsv, 0), 0);
  ASSERT_FALSE(g_msgs.empty());
  // The path was cut to "tool", and the done message is the last one: the shut-down that follows
  // it posts nothing.
  EXPECT_EQ(g_msgs.back().text, "tool done");
}

TEST(EngineTest, ATaskOptionWithoutAValueStarts) {
  // The option names a preference but gives it no value; it is still removed and does not stop the
  // start.
  Args args{"tool", "/_pref=datefmt", "keep"};
  EngOptions o = Options();
  Gsv* gsv = nullptr;
  ASSERT_EQ(ENG_start(&gsv, &args.argc, &args.argv, 0, &o), 0);
  EXPECT_EQ(args.argc, 2);
  EXPECT_EQ(ENG_end(gsv, 0), 0);
}

TEST(EngineTest, StrictnessDecidesWhatWarningsDo) {
  EngOptions o = Options();
  Gsv* gsv = nullptr;
  o.strictness = 1;
  EXPECT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), kStartNoMsgDb);
  ASSERT_NE(gsv, nullptr);
  ENG_end(gsv, 1);
  o.strictness = 2;
  // The same code as with strictness 1, but no task: the caller has to look at the pointer, not
  // only at the code.
  EXPECT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), kStartNoMsgDb);
  EXPECT_EQ(gsv, nullptr);
}

TEST(EngineTest, CommonWithSrkHomeFails) {
  g_msgs.clear();
  Args args{"tool", "-COMMON", "/a", "-v", "/b"};
  EngOptions o = Options();
  // Starts as a non-null value to show that a failed start clears it.
  Gsv* gsv = reinterpret_cast<Gsv*>(1);
  EXPECT_EQ(ENG_start(&gsv, &args.argc, &args.argv, 0, &o), -2);
  EXPECT_EQ(gsv, nullptr);
  EXPECT_TRUE(Posted(kSlotArgs));
}

TEST(EngineTest, EnvironmentSuppliesMissingArguments) {
  // The hexadecimal text is read as 17. The variable is removed at the end so that later starts do
  // not pick it up.
  setenv("SRK10_DEBUG", "0x11", 1);
  EngOptions o = Options();
  Gsv* gsv = nullptr;
  ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), 0);
  EXPECT_EQ(gsv->debug, 0x11);
  ENG_end(gsv, 1);
  unsetenv("SRK10_DEBUG");
}

TEST(EngineTest, ThreadFlagStartsSingleThreaded) {
  g_msgs.clear();
  EngOptions o = Options();
  o.thread_flag = 1;
  Gsv* gsv = nullptr;
  ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), 0);
  EXPECT_TRUE(Posted(kSlotThreadInit));
  EXPECT_TRUE(Posted(kMsgNoThreads));
  // Both messages are errors, yet the start returns 0 with a usable task whose mode is back to 0.
  EXPECT_EQ(gsv->task_mode, 0);
  ENG_end(gsv, 1);
}

TEST(EngineTest, MemoryFailureLeavesNoTask) {
  g_msgs.clear();
  EngOptions o = Options();
  // The very first allocation, the one for the task record, already fails, so the message must
  // come from the record on the stack.
  o.alloc_hook = [](Gsv*, size_t) -> void* { return nullptr; };
  o.free_hook = [](Gsv*, void* p) { std::free(p); };
  Gsv* gsv = reinterpret_cast<Gsv*>(1);
  EXPECT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), -2);
  EXPECT_EQ(gsv, nullptr);
  EXPECT_TRUE(Posted(kSlotMemInit));
}

std::vector<int> g_order;
Gsv* g_gsv_seen = nullptr;
void ExitA(Gsv*) { g_order.push_back(1); }
// Calls ENG_end from within ENG_end; if the state did not stop the second call, the rest of the
// exit stack would run inside this function.
void ExitB(Gsv* gsv) {
  g_order.push_back(2);
  // Ending a task that is already ending does nothing.
  EXPECT_EQ(gsv->state, kTaskEnding);
  ENG_end(gsv, -2);
  g_gsv_seen = gsv;
}

class EngineTaskTest : public TaskTest {};

TEST_F(EngineTaskTest, ExitStackRunsNewestFirstAndRefusesOverflow) {
  g_order.clear();
  EXPECT_EQ(ENG_pushexit(gsv, ExitA), 0);
  EXPECT_EQ(ENG_pushexit(gsv, ExitB), 0);
  while (gsv->exit_count < kExitStackSize) ENG_pushexit(gsv, [](Gsv*) {});
  // The stack is full, so this second ExitA is dropped; the single 1 in the final order confirms
  // it.
  EXPECT_EQ(ENG_pushexit(gsv, ExitA), -2);
  // Goes to the services record, which has room although the exit stack is full, and runs before
  // that stack: 0, then ExitB's 2, then ExitA's 1.
  EXPECT_EQ(ENG_atexit(gsv, [](Gsv*) { g_order.push_back(0); }), 0);
  ENG_end(gsv, 1);
  // The record is freed, so the fixture must not keep the pointer.
  gsv = nullptr;
  EXPECT_EQ(g_order, (std::vector<int>{0, 2, 1}));
}

TEST_F(EngineTaskTest, ShutDownFunctionsRunOnceNewestFirstFromTheServicesRecord) {
  g_order.clear();
  // The record keeps the text for the topic sets and takes one slot itself.
  ASSERT_EQ(SvcRecordInit(gsv, "topics"), 0);
  ASSERT_NE(gsv->services, nullptr);
  EXPECT_STREQ(gsv->services->topics_text, "topics");
  EXPECT_EQ(ENG_atexit(gsv, [](Gsv*) { g_order.push_back(1); }), 0);
  EXPECT_EQ(ENG_atexit(gsv, [](Gsv*) { g_order.push_back(2); }), 0);
  while (gsv->services->count < kSvcShutdownSlots) ASSERT_EQ(ENG_atexit(gsv, [](Gsv*) {}), 0);
  // The record's own function, the two above and five fillers use up the 8 slots; the refused 9
  // must not appear in the order.
  EXPECT_EQ(ENG_atexit(gsv, [](Gsv*) { g_order.push_back(9); }), -2);
  ENG_atexit_run(gsv);
  EXPECT_EQ(gsv->services, nullptr);  // freed after the functions
  EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
  // With the record gone the second run finds nothing to do.
  ENG_atexit_run(gsv);
  EXPECT_EQ(g_order, (std::vector<int>{2, 1}));
}

TEST_F(EngineTaskTest, TheDocumentFormatRecordIsMadeAtStartAndCleared) {
  ASSERT_NE(gsv->docfmt, nullptr);
  auto* bytes = static_cast<unsigned char*>(gsv->docfmt);
  // Dirties one byte to show that the second call clears the block. `bytes` remains usable because
  // an existing block is reused, not replaced.
  bytes[5] = 7;
  ASSERT_EQ(ENG_fmtinit(gsv), 0);
  EXPECT_EQ(std::count(bytes, bytes + kEngDocFormatBytes, 0), static_cast<long>(kEngDocFormatBytes));
}

int g_yield_answer = 0;
int g_yield_calls = 0;
int Yield(void*, int) {
  g_yield_calls++;
  return g_yield_answer;
}

TEST_F(EngineTaskTest, YieldAndSleep) {
  EXPECT_EQ(ENG_yield(gsv, 3), 0);  // no callback
  EngYieldEntry bad[] = {{"Other", nullptr}, {nullptr, nullptr}};
  EXPECT_EQ(ENG_setyield(gsv, bad), -2);
  EngYieldEntry entries[] = {
      {"yieldfnc", reinterpret_cast<void*>(Yield)}, {"YIELDARG", this}, {nullptr, nullptr}};
  ASSERT_EQ(ENG_setyield(gsv, entries), 0);
  EXPECT_EQ(gsv->yield_user, this);
  g_yield_answer = 0;
  uint32_t t0 = ENG_tickcount();
  // One microsecond rounds up to one millisecond, enough for the tick difference below to reach 1.
  EXPECT_EQ(ENG_sleep(gsv, 1), 1);
  EXPECT_EQ(ENG_sleep(gsv, 0), 0);
  EXPECT_GE(ENG_tickcount() - t0, 1u);
  g_yield_answer = 7;
  msgs.clear();
  // Ten seconds are requested; the callback's 7 ends the call before any sleep. The later
  // ENG_yield has reason 702, not 0, and therefore posts.
  EXPECT_EQ(ENG_sleep(gsv, 10000000), 0);  // stops at once, posts nothing
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(ENG_yield(gsv, 702), 7);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].number, kMsgYieldAbort);
}

TEST(EngineSplitTest, SplitsQuotedArguments) {
  char text[] = "  a \"b c\"\t'd\\' e' f\\ g\n";
  char* vec[kEngMaxArgs + 1];
  // Maximum 0 stands for 40, so the vector has 41 entries.
  ASSERT_EQ(ENG_splitargs(text, vec, 0), 4);
  EXPECT_STREQ(vec[0], "a");
  EXPECT_STREQ(vec[1], "b c");
  // The escaped quote does not end the argument, and its backslash is kept.
  EXPECT_STREQ(vec[2], "d\\' e");
  EXPECT_STREQ(vec[3], "f\\ g");
  EXPECT_EQ(vec[4], nullptr);
}

TEST(EngineSplitTest, AppTextsMapToSlots) {
  EngAppTexts record{};
  record.texts[0] = "end of file";
  record.texts[5] = "debug line";
  record.texts[19] = "fd table";
  MsgTextOverride out[21];
  ENG_msgtexts(&record, out);
  EXPECT_EQ(out[0].index, 1);
  // Text 5 maps to slot 7 and text 19 to slot 22, and the three overrides lie next to each other,
  // closed by index 0.
  EXPECT_EQ(out[1].index, 7);
  EXPECT_EQ(out[2].index, 22);
  EXPECT_EQ(out[3].index, 0);
}

TEST(EngineSplitTest, OverriddenTextsAreUsed) {
  g_msgs.clear();
  MsgTextOverride texts[] = {{19, "No memory left"}, {0, nullptr}};
  EngOptions o = Options();
  o.msg_texts = texts;
  Gsv* gsv = nullptr;
  ASSERT_EQ(ENG_start(&gsv, nullptr, nullptr, 0, &o), 0);
  EXPECT_STREQ(MSG_text(gsv, 19), "No memory left");
  ENG_end(gsv, 1);
}

}  // namespace
