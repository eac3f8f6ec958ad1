/*
 * Runs the registered commands against a test document and checks what they leave behind: the text
 * command codes sent to the frame, the document's style byte and the undo steps. The text frame
 * type's message function is swapped for a recorder that answers text commands itself, so no text
 * is edited and the codes collect in a file-level vector. SetUp registers the commands before it
 * patches the frame definition and builds the world. TearDown frees the world while the recorder
 * is still in place, then puts the handler back and unregisters.
 */
#include "wordproc/app/program_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/undo_list.h"
#include "core/variables.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/testing/world_fixture.h"

namespace scrivane {
namespace {

// Text commands the frames were sent, and the original frame handler.
std::vector<int32_t> g_text_commands;
// The function RecordingFrame hands the remaining messages to; SetUp fills it before it patches
// the definition, and TearDown restores from it.
MsgFunc g_frame_msg = nullptr;
DocWorld* g_world = nullptr;

// Answering 0 to a text command tells the sender it succeeded, so the command goes on to its undo
// step although no text changed.
int32_t RecordingFrame(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgTextCommand) {
    g_text_commands.push_back(static_cast<int32_t>(value));
    // The real handler does not see the code, so the flag has to be cleared here; with it still
    // set, the next command would send 131 first again.
    if (value == 131 && g_world) g_world->fast_format = 0;  // "FastFormat" ends fast formatting
    return 0;
  }
  // The recorded commands left no undo data in the frame, so requests to undo with it or free it
  // must not reach the real handler.
  if (message == kMsgTextUndo || message == kMsgTextFreeUndo) return 0;
  return g_frame_msg(self, message, pointer, value);
}

class CommandsTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
    // With no further program lists installed, registration covers just the main list.
    ProgramListsSet(nullptr, 0);
    ASSERT_EQ(ProgramCommandsRegister(), 0);
    // The swap is made in the type's definition, ahead of MakeWorld, so it holds for the frames
    // that MakeWorld creates.
    frame_def_ = ObjectFindDef(kTextFrameType);
    g_frame_msg = frame_def_->msgfunc;
    frame_def_->msgfunc = &RecordingFrame;
    g_text_commands.clear();
    world = MakeWorld(Setup(1, 0));
    g_world = world;
    body = DocFindFrame(world, kRoleBody);
    ASSERT_NE(body, nullptr);
    world->active = body;
  }
  void TearDown() override {
    // Cleared before the world is freed, so a text command sent during the freeing cannot write to
    // it through RecordingFrame.
    g_world = nullptr;
    if (record->world) {
      world->active = nullptr;
      DocWorldFree(&record->world);
    }
    frame_def_->msgfunc = g_frame_msg;
    ProgramCommandsUnregister();
    KROSetVariable(KROV_HOSTSERVICE, previous_);
    WorldTest::TearDown();
  }

  UndoList* Undo() { return static_cast<UndoList*>(DocumentUndoListOf(world)); }
  // The undo list is a per-document variable of the Undo command: its pointer sits in the first
  // host block at that command's slot. Null when the document has no such block.
  static void* DocumentUndoListOf(DocWorld* w) {
    CommandDef* undo = CommandFindDef("Undo");
    auto* values = static_cast<intptr_t*>(w->host_blocks[0]);
    return values ? reinterpret_cast<void*>(values[undo->varslot]) : nullptr;
  }
  // Relies on the list keeping its newest step at the front.
  UndoStep* Newest() { return reinterpret_cast<UndoStep*>(SListFirst(&Undo()->steps)); }

  // Raises an event and delivers it.
  void Deliver(const char* id) {
    // Packs the four letters with the first one highest, so "ActO" becomes 0x4163744F. The casts
    // to uint8_t keep a negative char from spreading its sign over the other bytes.
    const uint32_t code = (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) |
                          (uint32_t(uint8_t(id[2])) << 8) | uint32_t(uint8_t(id[3]));
    EventsRaise(world, code, 0);
    // Runs until the queue is empty, so events that handlers raise during the delivery are handled
    // as well.
    while (EventPop(world) == 0) {
    }
  }

  DocWorld* world = nullptr;
  Object* body = nullptr;

 private:
  ObjectDef* frame_def_ = nullptr;
  intptr_t previous_ = 0;
};

TEST_F(CommandsTest, BoldWhileFastFormattingEndsItThenMakesOneStep) {
  world->fast_format = 1;
  EXPECT_EQ(DocCommandExecuteByName(world, "Bold", 0), 0);
  // 131 ends fast formatting and must go out before Bold's own 77. The count of one below shows
  // that this extra command leaves no undo step.
  EXPECT_EQ(g_text_commands, (std::vector<int32_t>{131, 77}));
  EXPECT_EQ(world->fast_format, 0);
  ASSERT_EQ(Undo()->count, 1);
  EXPECT_STREQ(Newest()->command->name, "Bold");
  EXPECT_EQ(world->format_state[0] & 1, 1);

  g_text_commands.clear();
  EXPECT_EQ(DocCommandExecuteByName(world, "Bold", 0), 0);  // no fast formatting now
  EXPECT_EQ(g_text_commands, (std::vector<int32_t>{77}));
  EXPECT_EQ(world->format_state[0] & 1, 0);
}

// The style byte is set directly so that a case starts from known bits. Bits 8 and 16 replace one
// another; Plain on 15 clears 1, 2 and 4 and leaves 8; Underline adds 4 to 1 and gives 5.
TEST_F(CommandsTest, StyleBitsExcludeEachOther) {
  struct Case {
    const char* command;
    uint8_t before, after;
  } cases[] = {
      {"Superscript", 16, 8}, {"Subscript", 8, 16}, {"Plain", 1 | 2 | 4 | 8, 8},
      {"Italic", 2, 0},       {"Underline", 1, 5},
  };
  for (const Case& c : cases) {
    world->format_state[0] = c.before;
    EXPECT_EQ(DocCommandExecuteByName(world, c.command, 0), 0) << c.command;
    EXPECT_EQ(world->format_state[0], c.after) << c.command;
  }
}

TEST_F(CommandsTest, TextCommandsWithoutATextObjectMakeNoStep) {
  world->active = nullptr;
  UndoStep* before = Newest();
  for (const char* name : {"LeftJustify", "CopyFormat", "Bold", "Typing"}) {
    EXPECT_EQ(DocCommandExecuteByName(world, name, 0), 1) << name;
  }
  // Compared by address: a refused command must not put a step in front of the one that was there.
  EXPECT_EQ(Newest(), before);
  EXPECT_TRUE(g_text_commands.empty());
  EXPECT_EQ(DocCommandExecuteByName(world, "NoSuchCommand", 0), 1);
  EXPECT_EQ(DocCommandExecute(world, nullptr, 0), 1);
}

TEST_F(CommandsTest, CopyFormatReportsItsStateOnActiveEvents) {
  CommandDef* copy = CommandFindDef("CopyFormat");
  CommandDef* dialog = CommandFindDef("Find");
  for (const char* event : {"ActO", "ActD"}) {
    world->active = nullptr;
    Deliver(event);
    EXPECT_TRUE(copy->state & kCommandStateDisabled) << event;
    EXPECT_TRUE(dialog->state & kCommandStateDisabled) << event;
    world->active = body;
    Deliver(event);
    EXPECT_FALSE(copy->state & kCommandStateDisabled) << event;
    EXPECT_FALSE(dialog->state & kCommandStateDisabled) << event;  // the state follows the text
  }
  EXPECT_EQ(DocCommandExecute(world, dialog, 0), 0)
      << "the view's menu runs the dialog; the command does nothing";
  world->active = nullptr;
  EXPECT_EQ(DocCommandExecuteByName(world, "InsertSymbol", 0), 1) << "Insert Symbol needs a text object";
  world->active = body;
}

// "abc" opens a step with code 170 and "de" extends it with 171, so the newest step stays the same
// object until TYDO closes it.
TEST_F(CommandsTest, TypingJoinsTheOpenStepOfTheSameObject) {
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("abc")), 0);
  UndoStep* first = Newest();
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("de")), 0);
  EXPECT_EQ(Newest(), first);
  EXPECT_EQ(g_text_commands, (std::vector<int32_t>{kTextTyping, kTextTypingJoin}));

  Deliver("TYDO");  // closes the step
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("f")), 0);
  UndoStep* second = Newest();
  EXPECT_NE(second, first);

  // Another text object: a new step.
  Object* other = DocFindFrame(world, kRoleHeader);
  ASSERT_NE(other, nullptr);
  world->active = other;
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("g")), 0);
  UndoStep* third = Newest();
  EXPECT_NE(third, second);

  // A step holding 199 characters takes no more.
  const std::string long_text(kTypingStepMax - 1, 'x');
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>(long_text.c_str())), 0);
  EXPECT_EQ(Newest(), third);  // 1 + 198 characters
  ASSERT_EQ(DocCommandExecuteByName(world, "Typing", reinterpret_cast<intptr_t>("y")), 0);
  EXPECT_NE(Newest(), third);
}

TEST_F(CommandsTest, DataChangeUndoRestoresPositionsWithoutRecording) {
  Object* o = NewDrawing(0, 1000, 2000, 3000, 4000);
  ASSERT_NE(o, nullptr);
  int32_t left = 5000, width = 9000;
  // Two attributes go in one call, ended by the null, and must share a single step, so that one
  // Undo brings back both.
  ASSERT_EQ(AttributeChange(KROAttrFromValue(o->slots[kSlotFromLeft]), &left,
                            KROAttrFromValue(o->slots[kSlotWidth]), &width, nullptr),
            0);
  EXPECT_EQ(Slot(o, kSlotFromLeft), 5000);
  ASSERT_EQ(Undo()->count, 1);
  UndoStep* step = Newest();
  EXPECT_STREQ(step->command->name, "DataChange");

  ASSERT_EQ(CommandExecuteByName(world, "Undo", 0), 0);
  EXPECT_EQ(Slot(o, kSlotFromLeft), 1000);
  EXPECT_EQ(Slot(o, kSlotWidth), 3000);
  // The bit that suppresses recording must be off again after the restore, or later changes to the
  // object would go unrecorded.
  EXPECT_EQ(o->flags & kObjectNoUndo, 0);
  EXPECT_EQ(Newest(), step);  // the restore made no step of its own
}

}  // namespace
}  // namespace scrivane
