// A fixture for the text engine's tests: the document world fixture (real
// core, document record, fonts, styles, colours and the real text frame
// type) with a world of one A4 page and its "Normal" style, plus free text
// frames on page 0.
#ifndef WORDPROC_TEXT_TESTING_TEXT_FIXTURE_H_
#define WORDPROC_TEXT_TESTING_TEXT_FIXTURE_H_

#include "wordproc/app/testing/world_fixture.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/testing/story_check.h"
#include "wordproc/text/text_frame.h"

namespace scrivane::testing {

// Geometry of a free frame (internal units).
struct FrameGeometry {
  int32_t left = 72000;
  int32_t top = 72000;
  int32_t width = 504000;  // 7 inches
  int32_t height = 360000;
  int32_t margin = 3600;
  int32_t columns = 1;
  int32_t gap = 18000;
};

// Sends a frame a message through its type's message function.
inline int32_t SendFrame(Object* frame, int32_t message, void* pointer, intptr_t value) {
  return frame->def->msgfunc(frame, message, pointer, value);
}

class TextTest : public WorldTest {
 protected:
  void SetUp() override;

  // A new free frame on page 0 with the geometry; with adopt it joins the
  // document (its story is set up). Page 0 owns it.
  Object* NewFrame(const FrameGeometry& g = {}, bool adopt = true);
  // The right master's body frame and its story.
  Object* Body();

  DocWorld* world = nullptr;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_TEXT_TESTING_TEXT_FIXTURE_H_
