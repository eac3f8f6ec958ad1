// The block protocol and the format commands on a real document world, run
// through the program's command tables, with the dialogs driven headless by
// control id.
#include "wordproc/dialogs/dialog_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/events.h"
#include "platform/ui/dialog.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/dialogs/paragraph_data.h"
#include "wordproc/dialogs/paragraph_dialog.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/dialogs/font_data.h"
#include "wordproc/dialogs/tabs_data.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

// Drives real dialogs through a queue of scripted answers. Each test starts on a document world of
// its own and builds the story it needs, so tests share no text or history.
class BlockProtocolTest : public DialogsTest {
 protected:
  // The test without a text frame ends with a scripted answer still pending, so the script is
  // reset here or the next dialog shown could pick it up.
  void TearDown() override {
    dialog_script::Reset();
    DialogsTest::TearDown();
  }
  // One entry per paragraph in story order, so comparing with {1, 1} also checks that the story
  // still has two paragraphs.
  std::vector<int> Justifications() {
    std::vector<int> out;
    for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n))
      out.push_back(ParaOf(n)->justification);
    return out;
  }
};

TEST_F(BlockProtocolTest, TheFormatCommandsAreUndoableStepsOfThreeWords) {
  for (const char* name : {"Font", "Paragraph", "Tabs"}) {
    SCOPED_TRACE(name);
    const CommandDef* def = CommandFindDef(name);
    ASSERT_NE(def, nullptr);
    EXPECT_NE(def->flags & 4, 0) << "undoable";
    // The size is counted in pointers rather than bytes, so the check holds for 32-bit and 64-bit
    // builds alike.
    EXPECT_EQ(def->datasize, 3 * sizeof(void*));
  }
  EXPECT_EQ(CommandFindDef("Document")->flags & 4, 0);
}

// However often Apply is clicked, the run must leave one "Paragraph" step after OK, while Cancel
// puts the old formatting back. Each case goes through the same script with a different number of
// applies and a different closing button.
TEST_F(BlockProtocolTest, ParagraphDialogRunIsOneUndoStep) {
  struct Case {
    const char* name;
    int applies;
    bool ok;
    std::vector<int> after;  // justifications after the run
  } const cases[] = {
      {"apply twice then OK", 2, true, {1, 1}},
      {"apply then cancel", 1, false, {0, 0}},
      {"cancel without apply", 0, false, {0, 0}},
      {"OK without apply", 0, true, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Build({"first paragraph", "second one"});
    // The selection covers only part of each paragraph, from offset 2 in the first to offset 3 in
    // the second, yet both are expected to take the new justification.
    Select(0, 2, 1, 3);
    ASSERT_EQ(Run("Bold"), 0);  // a step that only an Apply may close
    ASSERT_EQ(UndoNames(), std::vector<std::string>{"Bold"});
    // The answer has to be queued before ParagraphFormatDialog is called, because it runs while
    // that call shows the dialog. It captures the case by reference, which holds since the dialog
    // is finished before the loop moves on.
    dialog_script::Push([&](CDialog* d) {
      // List entry 2 is stored as justification 1, which is why the cases expect 1 and not 2.
      d->GetDlgItem(kParaJustification)->UserSelect(2);  // "Centre"
      for (int i = 0; i < c.applies; ++i) {
        // The second apply types a different indent, so with two applies the final Undo has to go
        // back past both 1in and 0.5in to the indent read before the dialog.
        d->GetDlgItem(kParaLeft)->UserType(i == 0 ? "0.5in" : "1in");
        d->GetDlgItem(kParaApply)->UserClick();
      }
      d->GetDlgItem(c.ok ? IDOK : IDCANCEL)->UserClick();
    });
    const int32_t left_before = Para(0)->left_indent;
    EXPECT_EQ(ParagraphFormatDialog(record), 0);
    EXPECT_EQ(dialog_script::Pending(), 0u);
    EXPECT_EQ(Justifications(), c.after);
    EXPECT_STORY_OK(story);
    const bool changed = c.ok;
    // Cancel with no apply must not touch the history at all, so the Bold step made before the
    // dialog is still the one on offer.
    if (!changed && c.applies == 0) {
      EXPECT_EQ(UndoNames(), std::vector<std::string>{"Bold"}) << "the history stays";
      continue;
    }
    // After an apply and Cancel only the formatting is compared. The names in the history are not
    // checked for this case.
    if (!changed) {
      EXPECT_EQ(Para(0)->left_indent, left_before);
      continue;
    }
    EXPECT_EQ(UndoNames(), std::vector<std::string>{"Paragraph"});
    ASSERT_EQ(Run("Undo"), 0);
    EXPECT_EQ(Justifications(), (std::vector<int>{0, 0})) << "one Undo reverts every apply";
    EXPECT_EQ(Para(0)->left_indent, left_before);
    EXPECT_STORY_OK(story);
  }
}

TEST_F(BlockProtocolTest, WithoutATextFrameNothingRunsAndTheCommandsAreDisabled) {
  Build({"text"});
  world->active = nullptr;
  for (const char* name : {"Font", "Paragraph", "Tabs", "Find", "Statistics"}) {
    SCOPED_TRACE(name);
    CommandDef* def = CommandFindDef(name);
    // The state is cleared first, so a disabled bit found afterwards can only have been set by the
    // command's own event handler.
    def->state = 0;
    KROEventDelivery delivery{world, nullptr, def};
    EXPECT_EQ(Message(name, KROMsgEvent, &delivery), 0);
    EXPECT_NE(def->state & kCommandStateDisabledBit, 0);
  }
  ParagraphData* paragraph = nullptr;
  FontData* font = nullptr;
  TabsData* tabs = nullptr;
  EXPECT_EQ(ParagraphDataGet(world, &paragraph, 0), 1);
  EXPECT_EQ(FontDataGet(world, &font, 0), 1);
  EXPECT_EQ(TabsDataGet(world, &tabs, 0), 1);
  EXPECT_EQ(paragraph, nullptr);
  // This answer is meant to stay unused. A pending count of 1 after the call shows that the dialog
  // never opened.
  dialog_script::Push([](CDialog* d) { d->EndDialog(IDOK); });
  EXPECT_EQ(ParagraphFormatDialog(record), 1);
  EXPECT_EQ(dialog_script::Pending(), 1u) << "no dialog was shown";
  // With the frame back the state follows.
  world->active = frame;
  // Paragraph still carries the disabled bit from the loop above, so this shows that the same
  // event also clears the bit once a text frame is active.
  CommandDef* def = CommandFindDef("Paragraph");
  KROEventDelivery delivery{world, nullptr, def};
  Message("Paragraph", KROMsgEvent, &delivery);
  EXPECT_EQ(def->state & kCommandStateDisabledBit, 0);
  EXPECT_EQ(Run("Find"), 0) << "a dialog command does nothing on execution";
}

TEST_F(BlockProtocolTest, ATakenSlotAnswersBusyUntilFreed) {
  Build({"text"});
  ParagraphData* first = nullptr;
  ParagraphData* second = nullptr;
  ASSERT_EQ(ParagraphDataGet(world, &first, 0), 0);
  EXPECT_EQ(ParagraphDataGet(world, &second, 0), 1);
  EXPECT_EQ(second, nullptr);
  FontData* font = nullptr;
  ASSERT_EQ(FontDataGet(world, &font, 0), 0) << "another block type has its own slot";
  EXPECT_EQ(FontDataFree(world, font), 0);
  EXPECT_EQ(ParagraphDataFree(world, first), 0);
  EXPECT_EQ(ParagraphDataFree(world, first), 0) << "an empty slot";
  // Freeing must make the slot usable again, not just release the memory, so a new Get has to
  // succeed here.
  ASSERT_EQ(ParagraphDataGet(world, &second, 0), 0);
  EXPECT_EQ(ParagraphDataFree(world, second), 0);
}

// Stub steps write down their calls, which pins both the order and the fact that a failed get
// stops everything after it. IDOK is 1 and IDCANCEL is 2, hence "confirm 1" and "confirm 2";
// confirm and release follow a cancelled dialog too.
TEST_F(BlockProtocolTest, RunBlockDialogShowsOnlyAfterAGetAndAlwaysFrees) {
  PageLayout layout{};
  layout.focus = 1;
  PageLayout* kept = record->host.layout;
  // The record borrows a layout that lives on this test's stack, so the kept pointer must go back
  // before the test returns. The checks in between are all EXPECTs, which do not leave the
  // function early.
  record->host.layout = &layout;
  struct Case {
    int32_t got;
    int answer;
    std::vector<std::string> calls;
  } const cases[] = {
      {0, IDOK, {"get", "show 0", "confirm 1", "release"}},
      {0, IDCANCEL, {"get", "show 0", "confirm 2", "release"}},
      {1, IDOK, {"get"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    // Only the address of this variable matters; confirm checks that it is handed the same block
    // get gave out.
    int block = 7;
    BlockDialogSteps steps;
    steps.get = [&](void** out) {
      calls.push_back("get");
      *out = c.got ? nullptr : &block;
      return c.got;
    };
    steps.show = [&](void*) {
      // The focus flag is read while the dialog would be open. It starts at 1, so "show 0" proves
      // that it is switched off for that time.
      calls.push_back("show " + std::to_string(layout.focus));
      return c.answer;
    };
    steps.confirm = [&](void* b, int answer) {
      EXPECT_EQ(b, &block);
      calls.push_back("confirm " + std::to_string(answer));
    };
    steps.release = [&](void*) { calls.push_back("release"); };
    // The result is get's answer, not the dialog's: both the OK and the Cancel case return 0.
    EXPECT_EQ(RunBlockDialog(world, steps), c.got);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(layout.focus, 1) << "the timer flag comes back on every path";
  }
  record->host.layout = kept;
}

// Frames that receive a message, in order.
std::vector<Object*>* g_received = nullptr;
MsgFunc g_frame_func = nullptr;
constexpr int32_t kProbe = 7777;

// Takes the probe for itself and passes every other message to the saved handler, so frames go on
// working while it is installed.
int32_t RecordFrame(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == kProbe && g_received) {
    g_received->push_back(static_cast<Object*>(self));
    return 0;
  }
  return g_frame_func(self, message, pointer, value);
}

TEST_F(BlockProtocolTest, FramesSendReachesHeadersAndFootersOnceInOrder) {
  Object* second = NewFrame();
  ASSERT_NE(second, nullptr);
  // The handler sits in the definition the frame points to, not in the frame, so one replacement
  // catches the probe for other frames using that definition.
  ObjectDef* def = const_cast<ObjectDef*>(frame->def);
  g_frame_func = def->msgfunc;
  def->msgfunc = &RecordFrame;
  std::vector<Object*> received;
  g_received = &received;
  DocumentTextFramesSend(record, kProbe, 0, 0);
  // The handler is put back before the first ASSERT below, since a failing ASSERT returns at once
  // and would leave the shared definition pointing at the recorder.
  def->msgfunc = g_frame_func;
  g_received = nullptr;
  Object* header = DocFindFrame(world, 13);
  Object* footer = DocFindFrame(world, 14);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(footer, nullptr);
  ASSERT_EQ(DocFindFrame(world, 5), header) << "one-sided: the right header is the left one";
  std::vector<Object*> pages;
  for (Object* o = nullptr; DocNextTextObject(world, &o, 0) == 0 && o;) pages.push_back(o);
  ASSERT_GE(pages.size(), 2u);
  std::vector<Object*> expected = pages;
  expected.push_back(header);
  expected.push_back(footer);
  // The frame for selector 0 comes last, after the page frames, the header and the footer.
  // Comparing whole vectors also catches a frame that was reached twice.
  expected.push_back(DocFindFrame(world, 0));
  EXPECT_EQ(received, expected);
}

TEST(StringListTest, SortsWithoutCaseFindsByIndexAndFrees) {
  SList list;
  SListNew(&list);
  for (const char* word : {"pear", "Apple", "banana", "apple"}) {
    StringNode* node = StringNodeNew(word);
    ASSERT_NE(node, nullptr);
    // "Apple" goes in before "apple" and the two compare equal without case, so their order in the
    // result shows where an equal text is inserted.
    SListAddSort(&list, node, &StringNodeCompareNoCase);
  }
  std::vector<std::string> got;
  // The loop has no count of its own and relies on a null answer for the first index past the end.
  for (int32_t i = 0; const char* text = StringListItem(nullptr, &list, i); ++i) got.push_back(text);
  EXPECT_EQ(got, (std::vector<std::string>{"Apple", "apple", "banana", "pear"}))
      << "equal texts keep their order";
  EXPECT_EQ(StringListItem(nullptr, &list, 4), nullptr);
  EXPECT_EQ(StringListItem(nullptr, &list, -1), nullptr);
  SListFreeNodes(&list);
  EXPECT_TRUE(SListIsEmpty(&list));
  EXPECT_EQ(StringListItem(nullptr, &list, 0), nullptr);
  // Freeing an already emptied list must be harmless.
  SListFreeNodes(&list);
}

}  // namespace
}  // namespace scrivane::testing
