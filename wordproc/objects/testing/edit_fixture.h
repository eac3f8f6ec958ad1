// A fixture for the object edit and group commands: the objects fixture's
// world (ten pages, palette) with a right master page, a page size, the
// object commands registered and three test types:
//  - 'TSHP' a plain shape: From Left, From Top, Width, Height, Text Repel,
//    Stand Off and a colour;
//  - 'TFRM' a frame: takes text commands (message 27, recorded) and answers
//    message 26 with the object in `frame_link`;
//  - 'TREF' a shape that refuses to be deselected.
// The requester answers with `choice`. Everything left on the pages, in the
// undo list or in the clipboard is freed after each test.
#ifndef WORDPROC_OBJECTS_TESTING_EDIT_FIXTURE_H_
#define WORDPROC_OBJECTS_TESTING_EDIT_FIXTURE_H_

#include <string>
#include <vector>

#include "wordproc/objects/testing/objects_fixture.h"

namespace scrivane::testing {

inline constexpr uint32_t kShapeType = KROFourCC("TSHP");
inline constexpr uint32_t kFrameType = KROFourCC("TFRM");
inline constexpr uint32_t kRefusingType = KROFourCC("TREF");
inline constexpr int32_t kShapeColour = 6;

class EditTest : public ObjectsTest {
 public:
  static int32_t choice;                       // the requester's answer
  static std::vector<int32_t> frame_commands;  // text commands the frames took
  static Object* frame_link;                   // what frames answer to message 26

 protected:
  void SetUp() override;
  void TearDown() override;

  // A new object at the back of a page's list, its position set directly.
  Object* Make(uint32_t type, uint16_t page, int32_t left, int32_t top, int32_t width, int32_t height);
  Object* Shape(uint16_t page, int32_t left, int32_t top, int32_t width = 72000, int32_t height = 72000) {
    return Make(kShapeType, page, left, top, width, height);
  }
  void Select(Object* o);
  int32_t Run(const char* command, intptr_t argument = 0);
  int32_t Undo() { return Run("Undo"); }
  // The objects of a page, front first.
  std::vector<Object*> On(DocPage* page) const;
  std::vector<Object*> On(int page) const { return On(world.pages[page]); }
  static GRect Position(Object* o);
  static void SetSlot(Object* o, int32_t slot, int32_t value);
  // Host calls of an operation with that b, recorded so far.
  int Calls(int32_t operation, intptr_t b) const;

  DocPage master{};
  DocPage left_master{};
};

}  // namespace scrivane::testing

#endif  // WORDPROC_OBJECTS_TESTING_EDIT_FIXTURE_H_
