/*
 * Exercises the message layer against a live task: id printing, level filtering, text lookup,
 * formatting, the error stack, status mapping and display. Most tests post through MSG_push and
 * inspect `msgs`, which the Capture callback fills; two swap in MSG_taskcallback so that posts
 * land on the error stack instead, then switch back to Capture. Database lookups run against an
 * in-memory map reached through a fake MsgDbOps. Those operations are installed per process, not
 * per task, so the test that sets them also removes them.
 */
#include "fulltext/runtime/msg.h"

#include <cstring>
#include <map>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/test_task.h"

namespace {

using MsgTest = TaskTest;

// An id packs module, group and number into the 16-bit value: 2048 numbers per module, 64 per
// group. For -32511, adding 32768 gives 257 = 4 * 64 + 1, hence module 0, group 04, number 01. For
// -26621 it gives 6147 = 3 * 2048 + 3, hence E3-0003. Positive numbers print with M: 100 = 64 + 36
// is M0-0136.
TEST_F(MsgTest, IdsPrintModuleGroupAndNumber) {
  struct {
    int number;
    const char* id;
  } cases[] = {{-32511, "E0-0401"},
               {100, "M0-0136"},
               {-31871, "E0-1401"},
               {-30720, "E1-0000"},
               {-26621, "E3-0003"},
               {-32768, "E0-0000"},
               {5, ""},
               {0, ""},
               {-1, "EOF"},
               {-2, "FAIL"}};
  for (auto c : cases) EXPECT_STREQ(MSG_id(gsv, c.number), c.id) << c.number;
}

TEST_F(MsgTest, LevelMaskFilters) {
  // A filtered post still returns its number, so callers can return the result of MSG_push whether
  // or not anything was shown.
  EXPECT_EQ(MSG_push(gsv, kMsgInfo, -32511), -32511);  // Info is off at start
  EXPECT_EQ(MSG_push(gsv, kMsgError, 0), 0);
  EXPECT_TRUE(msgs.empty());
  uint16_t old = MSG_levelmask(gsv, kMsgFlagInfo, kMsgFlagApp);
  EXPECT_EQ(old, kMsgDefaultMask);
  EXPECT_EQ(gsv->level_mask, (1 << kMsgFatal) | (1 << kMsgInfo) | (1 << kMsgApp));
  MSG_push(gsv, kMsgInfo, -32511);
  MSG_push(gsv, kMsgError, -32511);
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].level, kMsgInfo);
  EXPECT_EQ(MSG_setlevels(gsv, 0), (1 << kMsgFatal) | (1 << kMsgInfo) | (1 << kMsgApp));
  EXPECT_EQ(gsv->level_mask, 2);  // Fatal stays on
}

TEST_F(MsgTest, MissingTextsShowTheId) {
  MSG_push(gsv, kMsgError, -32511, "ignored");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "Message E0-0401 Missing");
  EXPECT_EQ(msgs[0].group, "");
  EXPECT_STREQ(MSG_text(gsv, 21), "Incorrect message database version (%s)");
  // Unlike the MSG_text result, this copy belongs to the caller and must go back to the task heap.
  char* dup = MSG_textdup(gsv, 19);
  EXPECT_STREQ(dup, "Out of memory");
  HEAP_free(gsv, gsv->heap, dup);
}

TEST_F(MsgTest, LiteralAndFormatNumbers) {
  MSG_push(gsv, kMsgError, kMsgLiteral, "100% literal %s");
  // Positions count from 1 and may be used out of order: %$2s takes "x" and %$1d takes 7.
  MSG_push(gsv, kMsgError, kMsgFormatArg, "%$2s-%$1d", 7, "x");
  MSG_push(gsv, kMsgError, 23);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].text, "100% literal %s");
  EXPECT_EQ(msgs[1].text, "x-7");
  EXPECT_EQ(msgs[2].text, "Error parsing command arguments");
}

// A text looked up with MSG_text lives in the task's buffer; posting it as
// another message's argument must not look that message up over it.
TEST_F(MsgTest, AnArgumentFromTheTextBufferSurvivesThePost) {
  MSG_push(gsv, kMsgError, 21, MSG_text(gsv, 19));
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "Incorrect message database version (Out of memory)");
}

TEST_F(MsgTest, SystemErrorConversionIsKept) {
  // %$$s and %$$d take no argument; they print the text and number of the current errno, so it is
  // set directly before the post.
  errno = ENOENT;
  MSG_push(gsv, kMsgError, kMsgFormatArg, "open: %$$s (%$$d)");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, std::string("open: ") + strerrordesc_np(ENOENT) + " (2)");
  EXPECT_EQ(std::string(gsv->msg.slots[kSlotLastSysError]), msgs[0].text);
  EXPECT_EQ(MSG_lasterror(gsv, ""), nullptr);
}

// The message database through a fake table database.
std::map<std::pair<std::string, long>, std::string> g_rows;
int FakeOpen(Gsv*, void** db, const char*, int kind) {
  // An empty map stands for an absent database, which MSG_dbopen reports as 2.
  if (kind != kMsgDbKind || g_rows.empty()) return -2;
  *db = &g_rows;
  return 0;
}
int FakeText(Gsv*, void*, const char* field, long row, char* out, size_t size) {
  auto it = g_rows.find({field, row});
  if (it == g_rows.end()) return -1;
  // Copies by length and adds no terminator, because group rows carry a NUL inside the text that
  // must survive.
  size_t n = std::min(size, it->second.size());
  std::memcpy(out, it->second.data(), n);
  return static_cast<int>(n);
}
void FakeClose(Gsv*, void*) {}
const MsgDbOps kFakeOps = {FakeOpen, FakeText, FakeClose};

TEST_F(MsgTest, DatabaseTextsByModuleGroupAndNumber) {
  MSG_setdbops(&kFakeOps);
  g_rows.clear();
  EXPECT_EQ(MSG_dbopen(gsv, nullptr), 2);
  // Module E0: group 0 starts at row 40, group 4 at row 100.
  g_rows[{"E0", 0}] = "runtime";
  // Row 1 + group holds the group name, a NUL and the group's first text row. The literal is split
  // because "\040" would be read as one octal escape, and the length 9 is passed because the
  // string would otherwise end at the NUL.
  g_rows[{"E0", 1}] = std::string(
      "engine\0"
      "40",
      9);
  // The version text is number -32768, that is group 0, number 0, so it sits at row 40 + 0.
  g_rows[{"E0", 40}] = "Quarry, Inc. Version 1.2.0";
  g_rows[{"E0", 5}] = std::string(
      "io\0"
      "100",
      6);
  // -32511 is group 4, number 1: row 5 gives the start 100, and 100 + 1 is the row of the text.
  g_rows[{"E0", 101}] = "%$1s at %$2d chars: %$3s";
  EXPECT_EQ(MSG_dbopen(gsv, nullptr), 0);
  msgs.clear();
  MSG_push(gsv, kMsgWarn, -32511, "word", 12, "x");
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].text, "word at 12 chars: x");
  EXPECT_EQ(msgs[0].group, "io");
  const char* module;
  const char* group;
  char text[256];
  EXPECT_EQ(MSG_lookup(gsv, -32511, &module, &group, text), 0);
  EXPECT_STREQ(module, "runtime");
  // The fake reads the map on each call, so changing the row is enough for the next open to see a
  // wrong version.
  g_rows[{"E0", 40}] = "another version";
  EXPECT_EQ(MSG_dbopen(gsv, nullptr), 3);
  MSG_dbclose(gsv);
  // Left installed, the fake operations would stay in force for later tests in the same process.
  MSG_setdbops(nullptr);
}

TEST_F(MsgTest, ErrorStackPushesAndPops) {
  for (int i = 0; i < kErrStackSize; i++) EXPECT_EQ(ErrStackPush(gsv, kMsgError, -100 - i, "t"), 0);
  EXPECT_EQ(ErrStackPush(gsv, kMsgError, -1, "dropped"), -2);
  int cursor = 0;
  MsgNumber number;
  int level;
  const char* text;
  ASSERT_EQ(ErrStackNext(gsv, &cursor, &number, &level, &text), 0);
  EXPECT_EQ(number, -100 - (kErrStackSize - 1));  // newest first
  // Starts at 1 because the newest entry was already read above.
  int seen = 1;
  while (ErrStackNext(gsv, &cursor, &number, nullptr, nullptr) == 0) seen++;
  EXPECT_EQ(seen, kErrStackSize);
  EXPECT_EQ(number, -100);
  ErrStackClear(gsv);
  // A walk restarts only when the cursor is set back to 0.
  cursor = 0;
  EXPECT_EQ(ErrStackNext(gsv, &cursor, nullptr, nullptr, nullptr), -2);
}

TEST_F(MsgTest, TaskCallbackStacksErrorsAndDumpsThem) {
  MSG_setcallback(gsv, MSG_taskcallback, reinterpret_cast<void*>(1));
  MSG_push(gsv, kMsgError, kMsgFormatArg, "first %d", 1);
  MSG_push(gsv, kMsgWarn, kMsgFormatArg, "second");
  ASSERT_EQ(gsv->msg.stack_count, 2);
  // Format-argument posts carry number -3: 32765 = 15 * 2048 + 31 * 64 + 61, printed as EF-3161.
  // Index 0 is the oldest entry, so the dump below shows the two lines in reverse.
  EXPECT_STREQ(gsv->msg.stack[0].text, "Error EF-3161 (): first 1");
  EXPECT_STREQ(gsv->msg.stack[1].text, "Warning EF-3161 (): second");
  // The dump posts through the current callback, so Capture must be back in place for its lines to
  // reach `msgs`.
  MSG_setcallback(gsv, Capture, this);
  MSG_dumpstack(gsv);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].text, "Error stack display:");
  EXPECT_EQ(msgs[1].text, "Warning EF-3161 (): second");
  EXPECT_EQ(msgs[2].text, "Error EF-3161 (): first 1");
  EXPECT_EQ(gsv->msg.stack_count, 0);
}

TEST_F(MsgTest, FatalInTheTaskCallbackMarksTheTaskFailed) {
  MSG_setcallback(gsv, MSG_taskcallback, reinterpret_cast<void*>(1));
  EXPECT_EQ(MSG_push(gsv, kMsgFatal, kMsgFormatArg, "broken"), kMsgFormatArg);
  // The task is still there for the caller, marked failed.
  EXPECT_EQ(gsv->state, kTaskFailed);
  EXPECT_STREQ(gsv->msg.stack[0].text, "Fatal Error EF-3161 (): broken");
  // A second Fatal starts no second end.
  MSG_push(gsv, kMsgFatal, kMsgFormatArg, "again");
  EXPECT_EQ(gsv->state, kTaskFailed);
  MSG_setcallback(gsv, Capture, this);
  ENG_end(gsv, -2);  // the owner frees it
  // ENG_end has ended the task, so the fixture must not keep the old pointer.
  gsv = nullptr;
}

TEST_F(MsgTest, ApiCodesKeepTheGraverStatus) {
  EXPECT_EQ(MSG_apicode(gsv, 0, 19), -22);
  EXPECT_EQ(MSG_apicode(gsv, 0, -32490), -24);
  // Rank decides, not numeric order or which status came first: -22 stays over a later -24, while
  // -20 below replaces an earlier -24.
  EXPECT_EQ(MSG_apicode(gsv, -22, -32490), -22);  // rank 9 beats rank 4
  EXPECT_EQ(MSG_apicode(gsv, -24, 20), -20);      // rank 10 beats rank 4
  EXPECT_EQ(MSG_apicode(gsv, 0, -12345), 0);
  EXPECT_EQ(MSG_apicode(gsv, -99, -26584), -31);  // unknown previous status ranks 0
  EXPECT_EQ(MSG_apicategory(gsv, 11), 4);
  EXPECT_EQ(MSG_apicategory(gsv, -99), 0);
}

TEST_F(MsgTest, SessionLinesAndStatus) {
  // Room for the 288-character limit plus the terminator.
  char line[289];
  MSG_sessionline(gsv, kMsgWarn, -32511, "io", "text", line);
  EXPECT_STREQ(line, "Warn    E0-0401 (io): text");
  MSG_sessionline(gsv, kMsgDbg, -32511, "io", "text", line);
  EXPECT_STREQ(line, "Dbg: text");
  // An unknown level is worded as Error. Level words are padded so that the ids line up.
  MSG_sessionline(gsv, 42, -32511, "", "t", line);
  EXPECT_STREQ(line, "Error   E0-0401 (): t");
  gsv->api_status->status = 0;
  MSG_statusupdate(gsv, kMsgIoSystem, 12);  // out of memory
  EXPECT_EQ(gsv->api_status->status, -22);
  MSG_statusupdate(gsv, -32490, 0);  // ranks below -22
  EXPECT_EQ(gsv->api_status->status, -22);
  // A system error without a mapping leaves the status as it was instead of clearing it.
  MSG_statusupdate(gsv, kMsgIoSystem, 5);  // no mapping
  EXPECT_EQ(gsv->api_status->status, -22);
}

TEST_F(MsgTest, DisplayRefusesUnknownChannels) {
  EXPECT_EQ(MSG_display(gsv, "x", 4), -2);
  // The refusal is also posted as a message, not just returned.
  EXPECT_FALSE(msgs.empty());
}

}  // namespace
