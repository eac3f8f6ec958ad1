// Settings, log, locks, memory handles, note-id tables, hooks and the
// ordinal table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_hooks.h"
#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_lock.h"
#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_ordinals.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

// Fixture for the tests that read or write files: WriteIni puts a complete settings file where the
// code under test will look for it.
class CoreTest : public DataDirTest {
 protected:
  // Replaces the whole file rather than adding to it. Binary mode keeps the newlines as given, and
  // the stream closes on return, so the text is on disk before the next setting is read.
  void WriteIni(const std::string& text) {
    std::ofstream out(Path(CAIRN_INI_NAME), std::ios::binary | std::ios::trunc);
    out << text;
  }
};

TEST_F(CoreTest, SettingsComeFromIniAndEnvironment) {
  // The text mixes forms the reader has to cope with: a comment, a section header, spaces around
  // the equals sign, a value with a space in it, a hex number and a line without an equals sign.
  WriteIni(
      "; comment\n[Cairn]\nFT_MAX_INSTANCES = 300000\nSrk_AppName=Meridia Cairn\nHexValue=0x20\nbad line\n");
  EXPECT_EQ(CairnEnvGetNumber("FT_MAX_INSTANCES"), 300000);
  EXPECT_EQ(CairnEnvGetNumber("ft_max_instances"), 300000) << "names are case-blind";
  EXPECT_EQ(CairnEnvGetNumber("HexValue"), 0x20);
  EXPECT_EQ(CairnEnvGetNumber("Srk_AppName"), 0) << "text that is not a number reads as 0";
  EXPECT_EQ(CairnEnvGetNumber("UNSET_SETTING"), 0);
  char text[16];
  // The length 6 does not count the terminator: six characters and a null go into the buffer. The
  // return value 1 says the setting was found; it is not a length.
  EXPECT_EQ(CairnEnvGetText("Srk_AppName", text, 6), 1);
  EXPECT_STREQ(text, "Meridi") << "copied up to the maximum length";
  EXPECT_EQ(CairnEnvGetText("UNSET_SETTING", text, 15), 0);
  // The buffer still held "Meridi", so this shows that a missing setting empties it.
  EXPECT_STREQ(text, "");
  // The file still says 300000 here. The variable is removed again below because it belongs to the
  // process and would reach later tests.
  setenv("FT_MAX_INSTANCES", "7", 1);
  EXPECT_EQ(CairnEnvGetNumber("FT_MAX_INSTANCES"), 7) << "the environment wins";
  unsetenv("FT_MAX_INSTANCES");
}

TEST_F(CoreTest, GenerationMovesOnlyWhenASettingChanges) {
  // Generations are compared just for being equal or different, so the test does not depend on the
  // starting number.
  uint16_t g0 = CairnEnvGeneration();
  ASSERT_EQ(CairnEnvSet("DEBUG_FTQ_INDEX", "1"), 0);
  uint16_t g1 = CairnEnvGeneration();
  EXPECT_NE(g0, g1);
  EXPECT_EQ(CairnEnvGetNumber("DEBUG_FTQ_INDEX"), 1);
  EXPECT_EQ(CairnEnvGeneration(), g1) << "reading does not move it";
  ASSERT_EQ(CairnEnvSet("DEBUG_FTQ_INDEX", "1"), 0);
  EXPECT_EQ(CairnEnvGeneration(), g1) << "the same value is no change";
  // This write goes around CairnEnvSet, so the generation has to follow the file itself and not
  // just calls made in this process.
  WriteIni("DEBUG_FTQ_INDEX=3\nOTHER=1\n");  // another process edits the file
  EXPECT_NE(CairnEnvGeneration(), g1);
  EXPECT_EQ(CairnEnvGetNumber("DEBUG_FTQ_INDEX"), 3);
  // A null value removes the setting, after which it reads as 0 like one that was not set.
  ASSERT_EQ(CairnEnvSet("DEBUG_FTQ_INDEX", nullptr), 0);
  EXPECT_EQ(CairnEnvGetNumber("DEBUG_FTQ_INDEX"), 0);
  EXPECT_EQ(CairnEnvGetNumber("OTHER"), 1) << "other lines stay";
}

TEST_F(CoreTest, SetRefusesNamesAndValuesThatWouldBreakTheFile) {
  // Written as "name=value", each of these would read back differently: no name, a split at the
  // wrong equals sign, a section header, a second line, or a comment.
  for (const char* name : {"", "a=b", "[x", "a\nb", "#c"})
    EXPECT_EQ(CairnEnvSet(name, "1"), CAIRN_ERR_BAD_ARGUMENT) << name;
  // The newline would smuggle in a second setting; reading "two" as 0 shows that nothing of the
  // value was written.
  EXPECT_EQ(CairnEnvSet("Name", "one\ntwo=2"), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnEnvGetNumber("two"), 0);
}

// The context is the vector given to CairnLogSetSink. The line is copied into a string, so the
// test does not rely on the pointer after the call.
void Sink(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

TEST_F(CoreTest, LogWritesLinesAndEventsToFileAndSink) {
  std::vector<std::string> lines;
  CairnLogSetSink(&Sink, &lines);
  CairnLogPrintf("(FT)CTX= %d, SEARCH = %d, THREAD = %d, PROCESS = %d\n", 1, 451, 32, 152);
  // The same event call takes different arguments, a number here and a text next, as the message's
  // format asks. 0x7777 has no text, so it is logged by its number.
  CairnLogEvent(CAIRN_MSG_FT_ENGINE_STATUS, 0, 0, -31936);
  CairnLogEvent(CAIRN_MSG_FT_ERROR, 0, 0, "E1-0105 text (-30651)");
  CairnLogEvent(0x7777, 0, 0);
  // The sink points at a local vector, so it is taken out before that vector goes away.
  CairnLogSetSink(nullptr, nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "(FT)CTX= 1, SEARCH = 451, THREAD = 32, PROCESS = 152");
  EXPECT_EQ(lines[1], "Full-text engine status -31936");
  EXPECT_EQ(lines[2], "Full-text: E1-0105 text (-30651)");
  EXPECT_EQ(lines[3], "event 0x7777");
  std::ifstream in(Path(CAIRN_LOG_NAME));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, lines[0]);
}

TEST(MessageTest, CoreTextsAndKeywords) {
  char text[128];
  EXPECT_GT(CairnMessageLoad(nullptr, 0x0F02, text, sizeof text), 0);
  uint16_t len = CairnMessageLoad(nullptr, CAIRN_MSG_FT_KEYWORDS, text, sizeof text);
  EXPECT_EQ(len, std::strlen(text));
  // Words are counted as spaces plus one, which holds while single spaces separate them: 13 spaces
  // make 14 words.
  int words = 1;
  for (char* p = text; *p; ++p) words += *p == ' ';
  EXPECT_EQ(words, 14) << text;
  // An unknown message returns 0 and also clears the keywords left in the buffer.
  EXPECT_EQ(CairnMessageLoad(nullptr, 0x7681, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(CairnMessageLoad(nullptr, 0x0F02, text, 5), 4) << "cut to the buffer";
  char formatted[8];
  EXPECT_EQ(CairnTextFormat(formatted, sizeof formatted, "#%d:%d", 30, 1), 5);
  EXPECT_STREQ(formatted, "#30:1");
  // Size 4 leaves room for three characters and the null. The result is the length written, unlike
  // snprintf, which would return 6.
  EXPECT_EQ(CairnTextFormat(formatted, 4, "%s", "longer"), 3);
}

TEST(LockTest, LockInCallerAreaExcludesOtherThreads) {
  // Offset 0x64 in an 8-aligned block is a multiple of 4 but not of 8, so the lock has to work in
  // an area with 4-byte alignment, within the 0x30 bytes left.
  alignas(8) unsigned char block[0x94] = {};
  void* area = block + 0x64;
  EXPECT_EQ(CairnLockTake(area), CAIRN_ERR_BAD_HANDLE) << "no lock made yet";
  ASSERT_EQ(CairnLockCreate(area, 0xF0B), 0);
  int counter = 0;
  std::vector<std::thread> threads;
  // The counter is a plain int, so two threads inside the lock together could lose an increment
  // and leave the total under 40000.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CairnLockTake(area);
        ++counter;
        CairnLockRelease(area);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

TEST(MemTest, HandlesAllocateLockResizeAndFree) {
  CairnMemHandle h;
  ASSERT_EQ(CairnMemAlloc(0x4F08, 264, &h), 0);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(CairnMemSize(h), 264u);
  auto* p = static_cast<unsigned char*>(CairnMemLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0] | p[263], 0) << "blocks start zeroed";
  std::memset(p, 0xAB, 264);
  EXPECT_EQ(CairnMemRealloc(h, 528), CAIRN_ERR_BAD_ARGUMENT) << "a locked block keeps its size";
  EXPECT_EQ(CairnMemUnlock(h), 0);
  EXPECT_EQ(CairnMemUnlock(h), CAIRN_ERR_BAD_ARGUMENT) << "not locked any more";
  ASSERT_EQ(CairnMemRealloc(h, 528), 0);
  // The block is locked again because resizing may have moved it. Byte 263 is the last old one and
  // byte 264 the first new one.
  p = static_cast<unsigned char*>(CairnMemLock(h));
  EXPECT_EQ(p[263], 0xAB);
  EXPECT_EQ(p[264], 0) << "grown bytes are zero";
  CairnMemUnlock(h);
  EXPECT_EQ(CairnMemFree(h), 0);
  // A freed handle, a handle of another kind and 0 are all refused.
  EXPECT_EQ(CairnMemLock(h), nullptr);
  EXPECT_EQ(CairnMemFree(h), CAIRN_ERR_BAD_HANDLE);
  CairnMemHandle again;
  ASSERT_EQ(CairnMemAlloc(1, 8, &again), 0);
  // If the new block takes the freed slot, the old handle must still not reach it.
  EXPECT_NE(again, h) << "a reused slot gets a new handle";
  EXPECT_EQ(CairnMemLock(h), nullptr);
  CairnMemHandle table;
  ASSERT_EQ(CairnIdTableCreate(&table), 0);
  EXPECT_EQ(CairnMemFree(table), CAIRN_ERR_BAD_HANDLE);
  EXPECT_EQ(CairnMemFree(0), CAIRN_ERR_BAD_HANDLE);
  CairnIdTableFree(table);
  CairnMemFree(again);
  // One byte over the limit is refused. The handle in "again" was freed just before, so it may be
  // overwritten.
  EXPECT_EQ(CairnMemAlloc(1, CAIRN_MEM_MAX_SIZE + 1u, &again), CAIRN_ERR_MEMORY);
}

TEST(IdTableTest, WalksIdsInOrderWithDeletedNotesLast) {
  CairnMemHandle t;
  ASSERT_EQ(CairnIdTableCreate(&t), 0);
  int inserted = -1;
  // The ids go in out of order. 0x80000008 is id 8 with the top bit set, the mark of a deleted
  // note, and as an unsigned number it sorts last.
  for (CairnNoteId id : {12u, 4u, 0x80000008u, 8u}) ASSERT_EQ(CairnIdTableInsert(t, id, &inserted), 0);
  CairnIdTableInsert(t, 4, &inserted);
  EXPECT_EQ(inserted, 0) << "an id is held once";
  EXPECT_EQ(CairnIdTableCount(t), 4u);
  EXPECT_EQ(CairnIdTableIsMember(t, 8), 1);
  EXPECT_EQ(CairnIdTableIsMember(t, 16), 0);
  std::vector<CairnNoteId> seen;
  CairnNoteId id;
  // A first value of 1 starts the walk and 0 continues it from the id last given out.
  for (int first = 1; CairnIdTableNext(t, first, &id); first = 0) seen.push_back(id);
  EXPECT_EQ(seen, (std::vector<CairnNoteId>{4, 8, 12, 0x80000008u}));
  // Removing the id just given out does not lose the walk's place.
  ASSERT_TRUE(CairnIdTableNext(t, 1, &id));
  CairnIdTableDelete(t, 4, nullptr);
  ASSERT_TRUE(CairnIdTableNext(t, 0, &id));
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(CairnIdTableFree(t), 0);
  EXPECT_EQ(CairnIdTableCount(t), 0u);
  EXPECT_EQ(CairnIdTableNext(t, 1, &id), 0);
  EXPECT_EQ(CairnIdTableInsert(t, 4, nullptr), CAIRN_ERR_BAD_HANDLE);
}

int AbortYes() { return 1; }

TEST(HookTest, HooksAndInterruptCheck) {
  EXPECT_EQ(CairnHookGet(CAIRN_HOOK_ABORT), nullptr);
  ASSERT_EQ(CairnHookSet(CAIRN_HOOK_ABORT, reinterpret_cast<void*>(&AbortYes)), 0);
  auto hook = reinterpret_cast<CairnAbortHook>(CairnHookGet(CAIRN_HOOK_ABORT));
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook(), 1);
  // The hook is cleared again so that it does not stay set for whatever runs next in the process.
  CairnHookSet(CAIRN_HOOK_ABORT, nullptr);
  EXPECT_EQ(CairnHookSet(CAIRN_HOOK_COUNT, nullptr), CAIRN_ERR_BAD_ARGUMENT);
  EXPECT_EQ(CairnHookGet(999), nullptr);
  EXPECT_EQ(CairnInterruptCheck(), 0);
  CairnInterruptSet(1);
  EXPECT_NE(CairnInterruptCheck(), 0);
  CairnInterruptSet(0);
  EXPECT_EQ(CairnPlatformKind(0), CAIRN_PLATFORM_LARGE);
}

TEST(OrdinalTest, OrdinalsTheCallersCiteReachTheirFunctions) {
  struct Case {
    uint16_t ordinal;
    void* function;
  } const cases[] = {
      {408, reinterpret_cast<void*>(&CairnEnvGetNumber)},
      {409, reinterpret_cast<void*>(&CairnEnvGeneration)},
      {235, reinterpret_cast<void*>(&CairnLogPrintf)},
      {118, reinterpret_cast<void*>(&CairnLockCreate)},
      {140, reinterpret_cast<void*>(&CairnMemAlloc)},
      {861, reinterpret_cast<void*>(&CairnIdTableFree)},
      {2010, reinterpret_cast<void*>(&STONoteDelete)},
      {2118, reinterpret_cast<void*>(&STODbGetModifiedNoteTable)},
      {2164, reinterpret_cast<void*>(&STOItemInfoNext)},
  };
  // Comparing addresses catches an ordinal that resolves but leads to the wrong function.
  for (const Case& c : cases) EXPECT_EQ(CairnOrdinalLookup(c.ordinal), c.function) << c.ordinal;
  EXPECT_EQ(CairnOrdinalLookup(1), nullptr);
  uint32_t count = 0;
  const CairnOrdinal* table = CairnOrdinalTable(&count);
  ASSERT_GT(count, 100u);
  // Strictly rising order also rules out an ordinal listed twice.
  for (uint32_t i = 1; i < count; ++i) EXPECT_LT(table[i - 1].ordinal, table[i].ordinal);
  // These ordinals need only resolve to something; which function they reach is checked just for
  // the cases above.
  for (uint16_t cited :
       {408,  416,  409, 235, 118, 114, 115, 140, 182, 183, 143,  142, 320, 321, 323, 324, 325,
        861,  393,  689, 376, 586, 185, 157, 373, 169, 627, 441,  525, 549, 533, 546, 391, 392,
        707,  708,  223, 224, 232, 284, 449, 448, 450, 451, 969,  275, 726, 632, 633, 634, 3032,
        3504, 3514, 133, 453, 131, 132, 138, 139, 135, 178, 2168, 436, 435, 758, 193, 194, 236}) {
    EXPECT_NE(CairnOrdinalLookup(cited), nullptr) << cited;
  }
}

}  // namespace
}  // namespace cairn
