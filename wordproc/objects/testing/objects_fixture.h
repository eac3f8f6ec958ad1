// A fixture for tests of the drawing-object layer: the core started, the
// generic attribute types and 'COLR' registered, a test object type 'TBOX'
// (four 'MEAS' position slots, two 'COLR' slots, a 'PERC', a 'NUMB' and a
// 'FLAG'), the world host in front of the recording host with the colour
// names of the core catalogue, and a DocWorld with a palette and ten pages.
#ifndef WORDPROC_OBJECTS_TESTING_OBJECTS_FIXTURE_H_
#define WORDPROC_OBJECTS_TESTING_OBJECTS_FIXTURE_H_

#include <memory>

#include "core/objects.h"
#include "core/testing/core_fixture.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/objects/testing/world_host.h"

namespace scrivane::testing {

inline constexpr uint32_t kTestBox = KROFourCC("TBOX");
inline constexpr int32_t kBoxColourA = 4;
inline constexpr int32_t kBoxColourB = 5;
inline constexpr int32_t kBoxPercent = 6;
inline constexpr int32_t kBoxNumber = 7;
inline constexpr int32_t kBoxSwitch = 8;

class ObjectsTest : public kro::testing::CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A box in the world on a page, made with default values.
  Object* NewBox(uint16_t page);
  // Deselects and deletes every box made.
  void DropBoxes();

  std::unique_ptr<WorldHost> host;
  DocWorld world{};
  std::vector<Object*> boxes;
  static constexpr int kPages = 10;
  DocPage pages[kPages]{};
};

}  // namespace scrivane::testing

#endif  // WORDPROC_OBJECTS_TESTING_OBJECTS_FIXTURE_H_
