#include "core/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/registry.h"
#include "core/testing/core_fixture.h"
#include "core/testing/recording_host.h"
#include "core/variables.h"
#include "platform/win/string_table.h"

namespace {

using kro::testing::D;
using kro::testing::F;
using kro::testing::RecordingHost;
using kro::testing::TestDocument;

constexpr uint32_t kSelc = KROFourCC("Selc");
constexpr uint32_t kGone = KROFourCC("Gone");

// The program's Undo menu texts, as its string table holds them.
const kro::win::StringEntry kProgramStrings[] = {
    {32954, "&Undo Bold\tCtrl+Z"},   {32955, "&Undo Italic\tCtrl+Z"},
    {32976, "&Undo Typing\tCtrl+Z"}, {32977, "&Undo Object Change(s)\tCtrl+Z"},
    {32978, "&Undo Cut\tCtrl+Z"},
};

struct Sent {
  std::string command;
  int32_t message;
  void* pointer;
  intptr_t value;
};
std::vector<Sent> g_sent;
int32_t g_execute_answer = 0;  // answer of message 37
int32_t g_typing_join = 0;     // answer of "Typing" to message 55
int32_t g_refusal = 0;         // answer of the event to message 36

std::string NameOfStep(void* pointer) {
  auto* step = static_cast<UndoStep*>(pointer);
  return step && step->command ? step->command->name : "";
}

int32_t CommandMsg(void*, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgVariableConstruct || message == KROMsgVariableDestruct) return 0;
  g_sent.push_back({NameOfStep(pointer), message, pointer, value});
  if (message == KROMsgCommandExecute) {
    auto* step = static_cast<UndoStep*>(pointer);
    if (step->command->datasize >= sizeof(intptr_t)) *static_cast<intptr_t*>(UndoStepData(step)) = value;
    return g_execute_answer;
  }
  if (message == KROMsgCommandCloseStep) return g_typing_join;
  return 0;
}

int32_t EventMsg(void*, int32_t message, void*, intptr_t value) {
  if (message == KROMsgCommandMayRun) {
    g_sent.push_back({"event", message, nullptr, value});
    return g_refusal;
  }
  return 0;
}

class CommandsTest : public kro::testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    static kro::win::StringTableRegistration table("", kProgramStrings);
    g_sent.clear();
    g_execute_answer = g_typing_join = g_refusal = 0;
    host_ = std::make_unique<RecordingHost>();
    static const KROEventClaim claims[] = {{kSelc, 7}, {kGone, 3}, {0, 0}};
    ASSERT_EQ(KRORegister(KRORegMsgFunc, F(EventMsg), KRORegEvent, TagData{kSelc}, KRORegEvent,
                          TagData{kGone}, TagEnd),
              0);
    ASSERT_EQ(
        KRORegister(KRORegMsgFunc, F(CommandMsg), KRORegDataSize, TagData{8}, KRORegFlags,
                    TagData{KROCommandUndoable}, KRORegCommand, D("Bold"), KRORegDataSize, TagData{8},
                    KRORegCommand, D("Italic"), KRORegDataSize, TagData{8}, KRORegCommand, D("Typing"),
                    KRORegDataSize, TagData{8}, KRORegCommand, D("Mystery"), KRORegDataSize, TagData{8},
                    KRORegCommand, D("Guarded"), KRORegClaims, D(claims), KRORegFlags, TagData{0}, TagEnd),
        0);
    ASSERT_EQ(KRORegister(KRORegMsgFunc, F(CommandMsg), KRORegCommand, D("Plain"), TagEnd), 0);
    ASSERT_EQ(VariablesConstruct(&doc_, 0), 0);
    g_sent.clear();
  }
  void TearDown() override {
    VariablesDestruct(&doc_, 0);
    host_.reset();
    CoreTest::TearDown();
  }
  int32_t Run(const char* name, intptr_t argument = 0) { return CommandExecuteByName(&doc_, name, argument); }
  UndoList* List() { return kro::DocumentUndoList(&doc_); }
  bool UndoDisabled() { return CommandFindDef(kCommandUndo)->state & kCommandStateDisabledBit; }
  std::vector<std::string> Sequence() {
    std::vector<std::string> out;
    for (const Sent& s : g_sent) out.push_back(std::to_string(s.message) + " " + s.command);
    return out;
  }

  TestDocument doc_;
  std::unique_ptr<RecordingHost> host_;
};

using Seq = std::vector<std::string>;

TEST_F(CommandsTest, AtDepthOneTheNewStepReplacesTheOld) {
  ASSERT_EQ(Run("Bold", 11), 0);
  EXPECT_EQ(host_->undo_text, "&Undo Bold\tCtrl+Z");
  EXPECT_FALSE(UndoDisabled());
  ASSERT_EQ(Run("Italic", 12), 0);
  EXPECT_EQ(Sequence(), (Seq{"37 Bold", "37 Italic", "4 Bold"}));
  ASSERT_EQ(List()->count, 1);
  EXPECT_EQ(List()->current->command->name, std::string("Italic"));
  EXPECT_EQ(*static_cast<intptr_t*>(UndoStepData(List()->current)), 12);
  EXPECT_EQ(host_->undo_text, "&Undo Italic\tCtrl+Z");
}

TEST_F(CommandsTest, CutHasItsOwnUndoText) {
  ASSERT_EQ(KRORegister(KRORegMsgFunc, F(CommandMsg), KRORegFlags, TagData{KROCommandUndoable}, KRORegCommand,
                        D("Cut"), TagEnd),
            0);
  ASSERT_EQ(Run("Bold", 1), 0);
  ASSERT_EQ(Run("Cut", 2), 0);
  EXPECT_EQ(host_->undo_text, "&Undo Cut\tCtrl+Z");
  KROUnregister(KRORegCommand, D("Cut"), TagEnd);
}

TEST_F(CommandsTest, UndoWalksBackThroughAsManyStepsAsTheDepthSetting) {
  KROSetVariable(KROV_UNDODEPTH, 3);
  for (const char* name : {"Bold", "Italic", "Typing", "Bold"}) ASSERT_EQ(Run(name), 0);
  EXPECT_EQ(List()->count, 3);  // the oldest Bold was evicted
  g_sent.clear();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(kCommandUndo), 0);
  EXPECT_EQ(Sequence(), (Seq{"38 Bold", "38 Typing", "38 Italic"}));
  EXPECT_TRUE(UndoDisabled());
  EXPECT_EQ(List()->current, nullptr);
  EXPECT_EQ(List()->count, 3);  // undone steps stay until a new command comes
  EXPECT_EQ(Run(kCommandUndo), 1);
}

TEST_F(CommandsTest, ANewCommandAfterUndoFreesTheUndoneStepsFirst) {
  KROSetVariable(KROV_UNDODEPTH, 5);
  ASSERT_EQ(Run("Bold"), 0);
  ASSERT_EQ(Run("Italic"), 0);
  ASSERT_EQ(Run(kCommandUndo), 0);
  g_sent.clear();
  ASSERT_EQ(Run("Bold"), 0);
  EXPECT_EQ(Sequence(), (Seq{"37 Bold", "4 Italic"}));
  EXPECT_EQ(List()->count, 2);
  EXPECT_EQ(List()->current, reinterpret_cast<UndoStep*>(SListFirst(&List()->steps)));
}

TEST_F(CommandsTest, TypingJoinsThePendingTypingStep) {
  KROSetVariable(KROV_UNDODEPTH, 5);
  static const char first[] = "a";
  static const char second[] = "b";
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>(first)), 0);
  ASSERT_EQ(Run("Typing", reinterpret_cast<intptr_t>(second)), 0);
  EXPECT_EQ(Sequence(), (Seq{"37 Typing", "55 Typing"}));
  EXPECT_EQ(g_sent[1].value, reinterpret_cast<intptr_t>(second));  // the argument keeps its address
  EXPECT_EQ(List()->count, 1);
  // The step declines: a new typing step is made.
  g_typing_join = 1;
  g_sent.clear();
  ASSERT_EQ(Run("Typing"), 0);
  EXPECT_EQ(Sequence(), (Seq{"55 Typing", "37 Typing"}));
  EXPECT_EQ(List()->count, 2);
  EXPECT_EQ(host_->undo_text, "&Undo Typing\tCtrl+Z");
}

TEST_F(CommandsTest, ACommandThatIsNotUndoableEmptiesTheList) {
  ASSERT_EQ(Run("Bold"), 0);
  ASSERT_EQ(Run("Plain"), 0);
  EXPECT_EQ(Sequence(), (Seq{"37 Bold", "37 Plain", "4 Bold"}));
  EXPECT_EQ(List()->count, 0);
  EXPECT_TRUE(UndoDisabled());
  // With "Undo" already disabled the list is left alone.
  KROSetVariable(KROV_UNDODEPTH, 2);
  ASSERT_EQ(Run("Bold"), 0);
  CommandFindDef(kCommandUndo)->state |= kCommandStateDisabledBit;
  g_sent.clear();
  ASSERT_EQ(Run("Plain"), 0);
  EXPECT_EQ(Sequence(), (Seq{"37 Plain"}));
  EXPECT_EQ(List()->count, 1);
}

TEST_F(CommandsTest, ClaimedEventsMayRefuseAndUnregisteredOnesAreSkipped) {
  KROUnregister(KRORegEvent, TagData{kGone}, TagEnd);  // leaves a null in Guarded's events
  g_refusal = 5;
  EXPECT_EQ(Run("Guarded", 1), 5);
  EXPECT_EQ(Sequence(), (Seq{"36 event"}));
  EXPECT_EQ(g_sent[0].value, 7);  // the claim value
  EXPECT_EQ(List()->count, 0);
  g_refusal = 0;
  g_sent.clear();
  EXPECT_EQ(Run("Guarded", 1), 0);
  EXPECT_EQ(Sequence(), (Seq{"36 event", "37 Guarded"}));
}

TEST_F(CommandsTest, AFailedCommandLeavesTheListAsItWas) {
  ASSERT_EQ(Run("Bold"), 0);
  UndoStep* kept = List()->current;
  std::string text = host_->undo_text;
  g_execute_answer = 9;
  EXPECT_EQ(Run("Italic"), 9);
  EXPECT_EQ(List()->count, 1);
  EXPECT_EQ(List()->current, kept);
  EXPECT_EQ(host_->undo_text, text);
  g_execute_answer = 0;
  kro::MemFailAt(1);  // the step itself
  EXPECT_EQ(Run("Italic"), kErrOutOfMemory);
  EXPECT_EQ(List()->current, kept);
}

TEST_F(CommandsTest, NamesOutsideTheTablePassThePreviousTextAgain) {
  ASSERT_EQ(Run("Bold"), 0);
  ASSERT_EQ(Run("Mystery"), 0);
  EXPECT_EQ(host_->undo_text, "&Undo Bold\tCtrl+Z");
  EXPECT_EQ(host_->undo_text_calls, 2);
}

TEST_F(CommandsTest, UnknownNamesAndEmptyListsAreRefused) {
  EXPECT_EQ(Run("NoSuch"), kErrUnknownCommand);
  EXPECT_EQ(Error().second, "Cannot execute unknown command 'NoSuch'");
  EXPECT_EQ(Run(kCommandUndo), 1);
}

TEST_F(CommandsTest, UndoReportsItsStateWhenAnEventReachesIt) {
  CommandDef* undo = CommandFindDef(kCommandUndo);
  KROEventDelivery delivery{&doc_, EventFindDef(kSelc), undo};
  UndoMsgFunc(&doc_, KROMsgEvent, &delivery, kSelc);
  EXPECT_TRUE(UndoDisabled());
  ASSERT_EQ(Run("Bold"), 0);
  undo->state = kCommandStateDisabledBit | kCommandStateWatchedBit;
  UndoMsgFunc(&doc_, KROMsgEvent, &delivery, kSelc);
  EXPECT_EQ(undo->state, kCommandStateWatchedBit | kCommandStateChangedBit);
}

}  // namespace

// A plug-in may unregister its commands and go while documents still keep
// their steps: the steps outlive the definition's registration, and nothing
// calls into the gone message function again.
TEST_F(CommandsTest, StepsOfAnUnregisteredCommandOutliveItsRegistration) {
  KROSetVariable(KROV_UNDODEPTH, 3);
  ASSERT_EQ(Run("Bold"), 0);
  ASSERT_EQ(Run("Italic"), 0);
  KROUnregister(KRORegCommand, D("Bold"), TagEnd);
  EXPECT_EQ(CommandFindDef("Bold"), nullptr);
  g_sent.clear();
  EXPECT_EQ(Run(kCommandUndo), 0);
  EXPECT_EQ(Run(kCommandUndo), 0);  // Bold's step: its command is gone, the step is passed over
  EXPECT_EQ(Sequence(), (Seq{"38 Italic"}));
  EXPECT_EQ(List()->current, nullptr);
  // The name can be registered anew while the old steps remain.
  ASSERT_EQ(KRORegister(KRORegMsgFunc, F(CommandMsg), KRORegFlags, TagData{KROCommandUndoable}, KRORegCommand,
                        D("Bold"), TagEnd),
            0);
  ASSERT_EQ(Run("Bold"), 0);  // frees both undone steps, the retired definition with them
  EXPECT_EQ(List()->count, 1);
  g_sent.clear();
  VariablesDestruct(&doc_, 0);  // the document closes with a step of the new Bold
  EXPECT_EQ(Sequence(), (Seq{"4 Bold"}));
  ASSERT_EQ(VariablesConstruct(&doc_, 0), 0);
}

namespace {

// A command whose undo runs another command, as a data change's undo does.
std::vector<void*> g_freed;
const char* g_inner = nullptr;
bool g_freed_while_undone = false;

int32_t NestedMsg(void* document, int32_t message, void* pointer, intptr_t) {
  if (message == KROMsgCommandFreeStep) g_freed.push_back(pointer);
  if (message == KROMsgCommandUndo) {
    CommandExecuteByName(document, g_inner, 0);
    for (void* p : g_freed) g_freed_while_undone = g_freed_while_undone || p == pointer;
  }
  return 0;
}

}  // namespace

// Undoing a step whose undo runs other commands: whether they trim the list
// to its depth or close it, the step stays whole until its undo returns and
// is freed once after.
TEST_F(CommandsTest, AStepOutlivesTheCommandsItsOwnUndoRuns) {
  ASSERT_EQ(KRORegister(KRORegMsgFunc, F(NestedMsg), KRORegFlags, TagData{KROCommandUndoable}, KRORegCommand,
                        D("Nested"), TagEnd),
            0);
  struct Case {
    const char* inner;
    intptr_t depth;
    int steps_after;  // steps the list keeps afterwards
  } const cases[] = {
      {"Italic", 1, 1},  // the new step trims the one being undone
      {"Italic", 3, 2},
      {"Plain", 3, 0},  // a command that cannot be undone closes the list
  };
  for (const Case& c : cases) {
    KROSetVariable(KROV_UNDODEPTH, c.depth);
    g_inner = c.inner;
    g_freed.clear();
    g_freed_while_undone = false;
    ASSERT_EQ(Run("Nested"), 0);
    void* step = List()->current;
    ASSERT_EQ(Run(kCommandUndo), 0) << c.inner << " " << c.depth;
    EXPECT_FALSE(g_freed_while_undone) << c.inner << " " << c.depth;
    const long frees = std::count(g_freed.begin(), g_freed.end(), step);
    EXPECT_EQ(frees, c.steps_after == 2 ? 0 : 1) << c.inner << " " << c.depth;
    EXPECT_EQ(List()->count, c.steps_after) << c.inner << " " << c.depth;
    ASSERT_EQ(Run("Plain"), 0);  // closes the list for the next case
  }
  KROUnregister(KRORegCommand, D("Nested"), TagEnd);
}
