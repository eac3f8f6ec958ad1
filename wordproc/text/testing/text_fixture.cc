/*
 * Builds a small document world with its default style and makes free text frames in it, writing a
 * frame's geometry into its slots before the frame is adopted.
 */
#include "wordproc/text/testing/text_fixture.h"

#include "wordproc/app/doc_world.h"
#include "wordproc/app/styles.h"

namespace scrivane::testing {

void TextTest::SetUp() {
  WorldTest::SetUp();
  // A fatal assertion leaves only the function it stands in, so a failed base setup has to be
  // asked about here before the world is made.
  if (HasFatalFailure()) return;
  world = MakeWorld(Setup());
  // "Normal" comes once the world exists; frames made from here on get it.
  ASSERT_EQ(StyleListInit(record), 0);
}

Object* TextTest::NewFrame(const FrameGeometry& g, bool adopt) {
  Object* frame = nullptr;
  EXPECT_EQ(ObjectNew(&frame, kTextFrameId, 1), 0);
  if (!frame) return nullptr;
  frame->owner = frame->document = world;
  frame->page = 0;
  SListAddAfter(frame, &world->pages[0]->objects);  // in front of the page's own frames
  // The order matters: slots 0 to 3 take left, top, width and height.
  const int32_t values[] = {g.left, g.top, g.width, g.height};
  for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(frame, slot, values[slot]);
  for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
    FrameSlotSet(frame, slot, g.margin);
  FrameSlotSet(frame, kSlotColumns, g.columns);
  FrameSlotSet(frame, kSlotGap, g.gap);
  // Bounds hold edges, not sizes: the default left of 72000 and width of 504000 give a right edge
  // of 576000.
  frame->bounds = GRect{g.left, g.top, g.left + g.width, g.top + g.height};
  if (adopt) {
    EXPECT_EQ(ObjectAdopt(nullptr, frame, 1), 0);
  }
  return frame;
}

Object* TextTest::Body() { return DocFindFrame(world, kRoleBody); }

}  // namespace scrivane::testing
