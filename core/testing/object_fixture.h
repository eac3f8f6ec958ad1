// Object types for the core's tests of objects, attributes, built-in types
// and palettes: a bordered box ('BOX ') whose slots are the fixed ones, a
// colour ('COLR') and a text ('STRG'), and a text-flowing frame ('FRAM').
// Their message functions record every message and fall back to the core's
// defaults; "DataChange" is registered as an undoable command that records
// the change records it is given.
#ifndef CORE_TESTING_OBJECT_FIXTURE_H_
#define CORE_TESTING_OBJECT_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/testing/core_fixture.h"
#include "core/testing/recording_host.h"
#include "core/variables.h"

namespace kro::testing {

inline constexpr uint32_t kLongType = KROFourCC("LONG");
inline constexpr uint32_t kColourType = KROFourCC("COLR");
inline constexpr uint32_t kBoxType = KROFourCC("BOX ");
inline constexpr uint32_t kFrameType = KROFourCC("FRAM");
inline constexpr uint32_t kGroupPos = KROFourCC("GPOS");
inline constexpr uint32_t kGroupOther = KROFourCC("GOTH");
inline constexpr int32_t kSlotColour = 9;
inline constexpr int32_t kSlotText = 10;
inline constexpr int32_t kBoxSlots = 11;

struct ObjectMessage {
  void* self;
  int32_t message;
  void* pointer;
  intptr_t value;
  std::vector<int32_t> slots;  // message 5: the changed slots
  GRect rect;                  // messages 49 and 52: a copy of the rectangle
};

// What a "DataChange" step was given: the object and its changed slots with
// their old first words.
struct DataChangeSeen {
  Object* object;
  std::vector<std::pair<int32_t, int32_t>> changes;
};

class ObjectTest : public CoreTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A box in the document on page 0, its position set.
  Object* NewBox(int32_t left, int32_t top, int32_t width, int32_t height, bool in_document = true);
  // Removes an object from its page and deletes it.
  void Drop(Object*& object);
  // The recorded messages with that number.
  std::vector<ObjectMessage> Sent(int32_t message) const;
  static int32_t Value(Object* o, int32_t slot) { return kro::SlotInt(o, slot); }
  static Attribute* Attr(Object* o, int32_t slot) { return KROAttrFromValue(o->slots[slot]); }

  static std::vector<ObjectMessage> messages;
  static std::vector<DataChangeSeen> data_changes;
  TestDocument doc;
  TestPage page;
  std::unique_ptr<RecordingHost> host;

 private:
  static int32_t BoxMsg(void* self, int32_t message, void* pointer, intptr_t value);
  static int32_t DataChangeMsg(void* document, int32_t message, void* pointer, intptr_t value);
};

}  // namespace kro::testing

#endif  // CORE_TESTING_OBJECT_FIXTURE_H_
