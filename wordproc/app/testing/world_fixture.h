// A fixture for tests of the document's records, fonts, styles and world: a
// document record made as the shell makes one (font list with a permanent
// "Arial" 12 point default font, default palette rows, empty style lists), the
// drawing-object types, the text frame type 'QMTF' (its catalogue opened
// through the program's catalogue service, its colour indexes from the
// document's colour lists), a drawing type 'DRAW', and the world host
// answering requesters through the program's requester service (scripted
// prompts). Checks after each test
// that nothing allocated is left.
#ifndef WORDPROC_APP_TESTING_WORLD_FIXTURE_H_
#define WORDPROC_APP_TESTING_WORLD_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/testing/world_host.h"

namespace scrivane::testing {

inline constexpr uint32_t kDrawingType = KROFourCC("DRAW");
inline constexpr uint32_t kStoryType = KROFourCC("QMTX");

class WorldTest : public ::testing::Test {
 public:
  // The text frames of a page or master, head first.
  static std::vector<Object*> Frames(DocPage* page);
  static int32_t Slot(Object* o, int32_t slot);
  static Attribute* Story(Object* frame);

 protected:
  void SetUp() override;
  void TearDown() override;

  // A page setup of the record's A4 page, one inch margins, half-inch header
  // and footer distances, one column, one cell across.
  PageSetup Setup(int32_t across = 1, int32_t flags = 1) const;
  // Builds the record's world (fails the test on an error).
  DocWorld* MakeWorld(const PageSetup& setup);
  // A drawing object on a page of the world at a position.
  Object* NewDrawing(uint16_t page, int32_t left, int32_t top, int32_t width, int32_t height);
  std::unique_ptr<WorldHost> host;
  DocRecord* record = nullptr;

 private:
  long live_ = 0;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_WORLD_FIXTURE_H_
