/*
 * Checks the text frame object from outside, mostly by sending it messages and reading its link
 * record, its story and the calls the test host recorded. The tests build frames or use the
 * fixture's document, then follow a frame through linking, editing, adoption, copying, saving and
 * freeing. The fixture's world, record and host are shared state, so a test that frees the world
 * or swaps the catalogue function has to leave both in a state the tear-down can use.
 */
#include "wordproc/text/text_frame.h"

#include <gtest/gtest.h>

#include "core/object_io.h"
#include "core/registry.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/styles.h"
#include "wordproc/text/testing/text_fixture.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

// Adds the steps the chain tests repeat. Chain links frames through the frame message and does not
// write the link fields itself, so the shared story and the indexes come from the code under test.
class TextFrameTest : public TextTest {
 protected:
  // Frames a, b, c linked in that order.
  std::vector<Object*> Chain(int n) {
    std::vector<Object*> frames;
    for (int i = 0; i < n; ++i) {
      frames.push_back(NewFrame());
      // The first frame has none before it to link from; each later one is linked to the frame
      // made just before.
      if (i) {
        EXPECT_EQ(SendFrame(frames[i - 1], KROMsgText, frames[i], 0), 0);
      }
    }
    return frames;
  }
  // Asks for the next frame with 0 and the previous one with 1. The result starts as a dummy
  // non-null pointer, so a null answer proves that the message wrote it.
  static Object* Neighbour(Object* frame, intptr_t which) {
    auto* out = reinterpret_cast<Object*>(1);
    EXPECT_EQ(SendFrame(frame, KROMsgLinked, &out, which), 0);
    return out;
  }
  static void Delete(Object* frame) {
    // The frame leaves its list before it is deleted, or the list would keep a freed node. The
    // delete works on this function's copy of the pointer, so the caller's pointer is stale
    // afterwards.
    SListRemove(frame);
    ObjectDelete(&frame);
  }
};

// Uses ObjectNew and not the fixture's NewFrame, so the frame has joined no document and its story
// can be seen before any set-up.
TEST_F(TextFrameTest, ANewFrameHasTheTextDefaults) {
  Object* frame = nullptr;
  ASSERT_EQ(ObjectNew(&frame, kTextFrameId, 1), 0);
  EXPECT_EQ(frame->def->attribcount, kTextFrameSlots);
  for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
    EXPECT_EQ(FrameSlot(frame, slot), 3600) << slot;
  EXPECT_EQ(FrameSlot(frame, kSlotColumns), 1);
  EXPECT_EQ(FrameSlot(frame, kSlotGap), 18000);
  EXPECT_EQ(FrameSlot(frame, kSlotFill), -2);
  EXPECT_EQ(FrameSlot(frame, kSlotBorderWidth), 0);
  TextStory* story = FrameStory(frame);
  EXPECT_EQ(story->document, nullptr) << "set up only when the frame joins a document";
  EXPECT_EQ(story->current_frame, frame);
  ObjectDelete(&frame);
}

TEST_F(TextFrameTest, LinkingSharesTheStoryAndNumbersTheChain) {
  Object* a = NewFrame();
  Object* b = NewFrame();
  TextStory* story = FrameStory(a);
  EXPECT_EQ(story->frames_in_chain, 1);
  ASSERT_EQ(SendFrame(a, KROMsgText, b, 0), 0);
  EXPECT_EQ(FrameStory(b), story) << "b's own story is replaced";
  EXPECT_EQ(FrameLink(b)->index, FrameLink(a)->index + 1);
  EXPECT_EQ(FrameLink(b)->relayout, 1u);
  EXPECT_EQ(story->frames_in_chain, 2);
  EXPECT_EQ(story->current_frame, a);
  EXPECT_EQ(Neighbour(a, 0), b);
  EXPECT_EQ(Neighbour(b, 1), a);
  EXPECT_EQ(Neighbour(b, 0), nullptr) << "the last frame has no next";
  EXPECT_EQ(Neighbour(a, 1), nullptr);
  // A null partner cuts the chain after a. Both directions have to be cleared, or b would still
  // lead back to a.
  ASSERT_EQ(SendFrame(a, KROMsgText, nullptr, 0), 0);
  EXPECT_EQ(FrameLink(a)->next, nullptr);
  EXPECT_EQ(FrameLink(b)->prev, nullptr);
  EXPECT_STORY_OK(story);
}

TEST_F(TextFrameTest, FreeingAFrameUnlinksItAndCountsItOut) {
  std::vector<Object*> f = Chain(3);
  TextStory* story = FrameStory(f[0]);
  ASSERT_EQ(story->frames_in_chain, 3);
  // The frame about to be freed is made the current and the ruler frame first, so the test can see
  // both pointers move off it.
  story->current_frame = f[1];
  record->ruler_frame = f[1];
  Delete(f[1]);
  EXPECT_EQ(FrameLink(f[0])->next, f[2]);
  EXPECT_EQ(FrameLink(f[2])->prev, f[0]);
  EXPECT_EQ(story->frames_in_chain, 2);
  EXPECT_EQ(story->current_frame, f[0]) << "the previous frame takes over";
  EXPECT_EQ(record->ruler_frame, nullptr);
  int stops = 0;
  // Each comparison adds 0 or 1, which counts the blinking calls whose b is 0, the calls that stop
  // it.
  for (const auto& c : host->recording().view_calls) stops += c.operation == kViewOpBlinking && c.b == 0;
  EXPECT_EQ(stops, 1) << "the freed frame stops blinking";
}

// Entering the editing state makes the frame blink the caret and, the
// first time, the story's current frame; leaving stops the blinking.
TEST_F(TextFrameTest, EditingStateBlinksTheCaret) {
  std::vector<Object*> f = Chain(2);
  TextStory* story = FrameStory(f[0]);
  // Clearing these two makes the next entry count as the first one, and clearing the recorded
  // calls leaves out those made while the chain was built.
  story->current_frame = nullptr;
  story->activated = 0;
  host->recording().view_calls.clear();
  SelectRecord enter{0, 1, 0, 0, 0, 0};
  ASSERT_EQ(SendFrame(f[1], kMsgTakeState, &enter, 2), 0);
  EXPECT_EQ(story->editing, 1);
  EXPECT_EQ(story->current_frame, f[1]);
  SelectRecord again{0, 1, 0, 0, 0, 0};
  ASSERT_EQ(SendFrame(f[0], kMsgTakeState, &again, 2), 0);
  EXPECT_EQ(story->current_frame, f[1]) << "only the first entry sets the current frame";
  SelectRecord leave{2, 0, 0, 0, 0, 0};
  ASSERT_EQ(SendFrame(f[0], kMsgTakeState, &leave, 0), 0);
  EXPECT_EQ(story->editing, 0);
  std::vector<intptr_t> blinking;
  for (const auto& c : host->recording().view_calls)
    if (c.operation == kViewOpBlinking) blinking.push_back(c.b);
  // Two entries and one exit, in the order they were sent.
  EXPECT_EQ(blinking, (std::vector<intptr_t>{1, 1, 0}));
}

TEST_F(TextFrameTest, AdoptingSetsTheStoryUpOnce) {
  Object* frame = NewFrame({}, false);
  TextStory* story = FrameStory(frame);
  EXPECT_EQ(story->document, nullptr);
  ASSERT_EQ(ObjectAdopt(nullptr, frame, 1), 0);
  ASSERT_NE(story->document, nullptr);
  // The first paragraph serves as a witness: a second set-up would put another one in its place.
  Paragraph* first = FirstPara(story);
  ASSERT_EQ(ObjectAdopt(nullptr, frame, 1), 0);
  EXPECT_EQ(FirstPara(story), first) << "not set up again";
  EXPECT_EQ(story->frames_in_chain, 1);
}

// The source is the second frame of the chain, which has a previous frame, an index of 1 and a
// pending relayout, so the zeros in the copy show that these were reset and not merely copied.
TEST_F(TextFrameTest, ACopiedFrameKeepsNothingOfTheChain) {
  std::vector<Object*> f = Chain(2);
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, f[1], 2), 0);
  EXPECT_EQ(FrameLink(copy)->next, nullptr);
  EXPECT_EQ(FrameLink(copy)->prev, nullptr);
  EXPECT_EQ(FrameLink(copy)->index, 0);
  EXPECT_EQ(FrameLink(copy)->relayout, 0u);
  TextStory* story = FrameStory(copy);
  EXPECT_NE(story, FrameStory(f[1]));
  EXPECT_EQ(story->document, nullptr) << "a copied story is set up when the copy is adopted";
  ObjectDelete(&copy);
  // Deleting the copy must leave the original's neighbours linked.
  EXPECT_EQ(FrameLink(f[0])->next, f[1]);
}

TEST_F(TextFrameTest, Requests) {
  Object* frame = NewFrame();
  TextStory* story = FrameStory(frame);
  int32_t value = 0;
  ASSERT_EQ(SendFrame(frame, kMsgRequest, &value, kRequestTextHeight), 0);
  EXPECT_EQ(value, 7200 + 1000 * FirstLine(FirstPara(story))->height);
  ASSERT_EQ(SendFrame(frame, kMsgRequest, &value, kRequestVersion), 0);
  EXPECT_EQ(value, 8);
  uint32_t state[2] = {0xABCD, 1};
  ASSERT_EQ(SendFrame(frame, kMsgRequest, state, kRequestSetColumnState), 0);
  uint32_t back[2] = {};
  ASSERT_EQ(SendFrame(frame, kMsgRequest, back, kRequestGetColumnState), 0);
  EXPECT_EQ(back[0], 0xABCDu);
  EXPECT_EQ(back[1], 1u);
  Object* other = NewFrame();
  ASSERT_EQ(SendFrame(frame, kMsgRequest, other, kRequestCurrentFrame), 0);
  EXPECT_EQ(story->current_frame, other);
  ASSERT_EQ(SendFrame(frame, kMsgRequest, other, kRequestOwner), 0);
  EXPECT_EQ(story->owner, other);
  // A request the frame does not know is answered with 0 and is no error.
  EXPECT_EQ(SendFrame(frame, kMsgRequest, &value, 999), 0);
  ASSERT_EQ(StoryBuild(story, frame, Paras({"Title"})), 0);
  ASSERT_EQ(SendFrame(frame, KROMsgGetText, &value, 0), 0);
  // Title has five letters, so the answer counts one more than the visible text.
  EXPECT_EQ(value, 6);
}

TEST_F(TextFrameTest, AMessageMakesTheFrameItsStorysMessageFrame) {
  Object* header = DocFindFrame(world, kRoleHeader);
  ASSERT_NE(header, nullptr);
  ASSERT_TRUE(IsHeaderFooterFrame(header));
  TextStory* story = FrameStory(header);
  // Emptied so that only the message itself can fill it in; the body story below keeps its value
  // to show the opposite case.
  story->current_frame = nullptr;
  int32_t value = 0;
  ASSERT_EQ(SendFrame(header, kMsgRequest, &value, kRequestVersion), 0);
  EXPECT_EQ(story->message_frame, header);
  EXPECT_EQ(story->current_frame, header) << "a header or footer frame also becomes the current frame";
  Object* body = Body();
  TextStory* body_story = FrameStory(body);
  Object* current = body_story->current_frame;
  ASSERT_EQ(SendFrame(body, kMsgRequest, &value, kRequestVersion), 0);
  EXPECT_EQ(body_story->message_frame, body);
  EXPECT_EQ(body_story->current_frame, current);
}

TEST_F(TextFrameTest, PageFramesAreSelectedOnlyOnRelease) {
  Object* body = Body();
  Object* free_frame = NewFrame();
  // A local form of the record the message reads, so field order and sizes have to match what the
  // frame expects.
  struct Query {
    int32_t state, reason, x, y;
    uint16_t flags, word;
  };
  Query release{0, 2, 0, 0, 0, 0};
  Query press{0, 1, 0, 0, 0, 0};
  Query extend{0, 2, 0, 0, 1, 0};
  EXPECT_EQ(SendFrame(body, KROMsgState, &release, 1), 2);
  EXPECT_EQ(SendFrame(body, KROMsgState, &press, 1), 0);
  EXPECT_EQ(SendFrame(body, KROMsgState, &extend, 1), 0);
  EXPECT_EQ(SendFrame(body, KROMsgState, &press, 2), 2);
  EXPECT_EQ(SendFrame(free_frame, KROMsgState, &press, 1), 1);
}

TEST_F(TextFrameTest, FacingPagesShareOneBodyStory) {
  DocWorldFree(&record->world);
  world = MakeWorld(Setup(1, kPageFirstRight | kPageFacing));
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocPageCount(world), 2);
  std::vector<Object*> bodies;
  // The order matters to the checks below: the two masters give bodies 0 and 1, the two pages
  // bodies 2 and 3.
  for (DocPage* page : {world->right_master, world->left_master, world->pages[0], world->pages[1]}) {
    for (Object* frame : Frames(page))
      if (IsMainTextFrame(frame)) bodies.push_back(frame);
  }
  ASSERT_EQ(bodies.size(), 4u);
  TextStory* story = FrameStory(bodies[0]);
  ASSERT_NE(story->document, nullptr);
  for (Object* frame : bodies) EXPECT_EQ(FrameStory(frame), story);
  EXPECT_TRUE(story->main_text);
  EXPECT_EQ(FrameLink(bodies[2])->next, bodies[3]) << "the pages' body frames are chained";
  EXPECT_EQ(FrameLink(bodies[3])->index, FrameLink(bodies[2])->index + 1);
  EXPECT_STORY_OK(story);
}

TEST_F(TextFrameTest, RegistrationOpensTheCatalogue) {
  EXPECT_NE(ProgramCatalogueHandle(), 0u);
  EXPECT_NE(ObjectFindDef(kTextFrameId), nullptr);
  // The world's frames are freed while their definition is still registered. The fixture's own
  // pointer is cleared by hand, since the call is given the record's pointer.
  DocWorldFree(&record->world);
  world = nullptr;
  TextFrameUnregister();
  EXPECT_EQ(ProgramCatalogueHandle(), 0u) << "closed again";
  EXPECT_EQ(ObjectFindDef(kTextFrameId), nullptr);
  EXPECT_EQ(AttributeFindDef(kTextAttributeId), nullptr);
  // A catalogue that cannot be opened leaves nothing registered.
  host->catalogue = [](intptr_t, intptr_t, intptr_t) -> intptr_t { return 5; };
  EXPECT_EQ(TextFrameRegister(), 5);
  EXPECT_EQ(ObjectFindDef(kTextFrameId), nullptr);
  EXPECT_EQ(AttributeFindDef(kTextAttributeId), nullptr);
  // Puts back an opener that works and registers again, so the test ends with the types registered
  // as it found them.
  host->catalogue = [](intptr_t handle, intptr_t count, intptr_t name) -> intptr_t {
    return HostOpenCatalogue(reinterpret_cast<uintptr_t*>(handle), static_cast<uint32_t>(count),
                             reinterpret_cast<const char*>(name));
  };
  ASSERT_EQ(TextFrameRegister(), 0);
}

}  // namespace
}  // namespace scrivane::testing

namespace scrivane::testing {
namespace {

TEST_F(TextFrameTest, TheChainRecordIsSavedInItsFileForm) {
  std::vector<Object*> f = Chain(2);
  // Four different bytes make the byte order visible: the lowest, 4, has to come first in the
  // chunk.
  FrameLink(f[1])->column_state[0] = 0x01020304;
  FrameLink(f[1])->bottom_reserve = 5000;
  KROSaver saver{};
  // The first pass adds up the size and the second writes the bytes.
  ASSERT_EQ(SendFrame(f[1], KROMsgSave, &saver, kro::kSaveSizePass), 0);
  EXPECT_EQ(saver.size, kFrameLinkFileBytes);
  ASSERT_EQ(SendFrame(f[1], KROMsgSave, &saver, kro::kSaveDataPass), 0);
  std::vector<uint8_t>& chunk = host->recording().chunk;
  ASSERT_EQ(chunk.size(), static_cast<size_t>(kFrameLinkFileBytes));
  EXPECT_EQ(std::vector<uint8_t>(chunk.begin(), chunk.begin() + 8), std::vector<uint8_t>(8, 0))
      << "no pointer reaches the file";
  EXPECT_EQ(chunk[8], 1) << "the chain index";
  EXPECT_EQ(chunk[12], 4) << "little-endian";
  // Read back into a fresh frame; message 3 then clears what must not be trusted.
  Object* frame = NewFrame({}, false);
  KROLoader loader{};
  ASSERT_EQ(SendFrame(frame, KROMsgLoad, &loader, kro::kLoadData), 0);
  EXPECT_EQ(FrameLink(frame)->next, nullptr);
  // Loading restores the saved index although this frame is in no chain; the message sent next
  // resets it.
  EXPECT_EQ(FrameLink(frame)->index, 1);
  EXPECT_EQ(FrameLink(frame)->column_state[0], 0x01020304u);
  ASSERT_EQ(SendFrame(frame, KROMsgNew, nullptr, 0), 0);
  EXPECT_EQ(FrameLink(frame)->index, 0);
  EXPECT_EQ(FrameLink(frame)->bottom_reserve, 0);
  // The first load used up the chunk, so the same load again finds too little data.
  ASSERT_NE(SendFrame(frame, KROMsgLoad, &loader, kro::kLoadData), 0) << "a short chunk is an error";
}

}  // namespace
}  // namespace scrivane::testing
