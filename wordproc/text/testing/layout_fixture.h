// A fixture for tests of line breaking and layout: the text fixture with a
// measuring handle lent to every story (a recording context on the
// document's fonts, so widths come from the installed metric-compatible
// faces), frames sized to a text, and a whole-story layout that lays out
// every paragraph from its first line as the re-layout passes do.
#ifndef WORDPROC_TEXT_TESTING_LAYOUT_FIXTURE_H_
#define WORDPROC_TEXT_TESTING_LAYOUT_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/host_services.h"
#include "platform/gdi/dc.h"
#include "wordproc/text/testing/text_fixture.h"

namespace scrivane::testing {

class LayoutTest : public TextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new free frame whose one-column text area holds text and not one
  // unit more; margins of 3600 units on every side.
  Object* FrameFor(const std::string& text, int32_t height = 360000);
  // Width (internal units) of text in the default paragraph font.
  int32_t Width(const std::string& text);
  // Width of a frame's text area after Plain.
  static int32_t AreaWidth(Object* frame);
  // Lends the measuring handle to the story and gives every paragraph the
  // frame's margins as indents and single spacing.
  void Plain(TextStory* story);
  // Lays the whole story out, paragraph by paragraph from the chain's first
  // frame, then flows the chain and recounts the frames.
  void LayOutAll(TextStory* story);
  // Drops a frame's story (the page frees the frame with the world).
  void Drop(Object* frame);
  // Uses the program's own view service (page append and trim).
  void UseRealViewService();

  static std::vector<std::string> LineTexts(Paragraph* p);

  std::unique_ptr<gdi::Dc> dc;
  PageLayout layout{};
  GInfo g{};
  Object* probe = nullptr;

 private:
  intptr_t previous_view_ = 0;
  bool view_replaced_ = false;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_TEXT_TESTING_LAYOUT_FIXTURE_H_
