/*
 * Tests the generic attribute types on a box made by the fixture: initial values, byte order on
 * file, the size pass and the state after a failed registration. Messages go straight to the
 * type's message function, and the fixture's recording host keeps the chunk bytes, so a later load
 * reads back what a save wrote.
 */
#include "wordproc/objects/attribute_types.h"

#include <gtest/gtest.h>

#include "core/memory.h"
#include "core/object_io.h"
#include "core/registry.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/testing/objects_fixture.h"

namespace scrivane::testing {
namespace {

class AttributeTypesTest : public ObjectsTest {
 protected:
  static int32_t Int(Object* o, int32_t slot) { return *reinterpret_cast<int32_t*>(o->slots[slot]); }
  // Finds the attribute from the slot's value pointer and calls the function in its definition, so
  // the tests also cover the registration table.
  static int32_t Send(Object* o, int32_t slot, int32_t message, void* pointer, intptr_t value) {
    Attribute* a = KROAttrFromValue(o->slots[slot]);
    return a->def->msgfunc(a, message, pointer, value);
  }
};

TEST_F(AttributeTypesTest, NewValuesAreTheTypesInitialValues) {
  Object* box = NewBox(0);
  EXPECT_EQ(Int(box, 0), 72000);
  EXPECT_EQ(Int(box, kBoxPercent), 0x640000);
  EXPECT_EQ(Int(box, kBoxNumber), 0);
  EXPECT_EQ(*static_cast<uint8_t*>(box->slots[kBoxSwitch]), 0);
  EXPECT_EQ(static_cast<uint32_t>(Int(box, kBoxColourA)), kColourDefault);
  EXPECT_STREQ(AttributeFindDef(kAttrRepel)->name, "Text Repel");
  EXPECT_EQ(AttributeFindDef(kAttrSwitch)->datasize, 1u);
}

TEST_F(AttributeTypesTest, FourByteValuesAreBigEndianOnFile) {
  Object* box = NewBox(0);
  *reinterpret_cast<int32_t*>(box->slots[0]) = 1;
  *reinterpret_cast<int32_t*>(box->slots[kBoxNumber]) = -2;
  auto& rec = host->recording();
  KROSaver saver{};
  ASSERT_EQ(Send(box, 0, KROMsgSave, &saver, kro::kSaveDataPass), 0);
  ASSERT_EQ(Send(box, kBoxNumber, KROMsgSave, &saver, kro::kSaveDataPass), 0);
  // In 32 bits -2 is 0xFFFFFFFE, and the two saves append to the same chunk.
  EXPECT_EQ(rec.chunk, (std::vector<uint8_t>{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}));
  *reinterpret_cast<int32_t*>(box->slots[0]) = 0;
  *reinterpret_cast<int32_t*>(box->slots[kBoxNumber]) = 0;
  KROLoader loader{};
  ASSERT_EQ(Send(box, 0, KROMsgLoad, &loader, kro::kLoadData), 0);
  ASSERT_EQ(Send(box, kBoxNumber, KROMsgLoad, &loader, kro::kLoadData), 0);
  EXPECT_EQ(Int(box, 0), 1);
  EXPECT_EQ(Int(box, kBoxNumber), -2);
  EXPECT_NE(Send(box, 0, KROMsgLoad, &loader, kro::kLoadData), 0) << "nothing left to read";
}

TEST_F(AttributeTypesTest, SizePassCountsFourBytesUnlessTheSizeIsUnknown) {
  Object* box = NewBox(0);
  KROSaver saver{};
  saver.size = 10;
  ASSERT_EQ(Send(box, 0, KROMsgSave, &saver, kro::kSaveSizePass), 0);
  EXPECT_EQ(saver.size, 14);
  // The marker has to come through unchanged; adding 4 would make it look like a real size.
  saver.size = kro::kSizeUnknown;
  ASSERT_EQ(Send(box, kBoxPercent, KROMsgSave, &saver, kro::kSaveSizePass), 0);
  EXPECT_EQ(saver.size, kro::kSizeUnknown);
  EXPECT_TRUE(host->recording().chunk.empty());
}

TEST_F(AttributeTypesTest, AFailingListUnregistersTheColourType) {
  // The fixture registered everything; start again from nothing.
  DropBoxes();
  // Users go before what they use: boxes, palette, box type, then the attribute types.
  PaletteFree(&world);
  KROUnregister(KRORegObject, TagData{kTestBox}, TagEnd);
  GroupTypesUnregister();
  ASSERT_EQ(AttributeFindDef(kAttrColour), nullptr);
  int failures = 0;
  // Fails the n-th allocation of each attempt, with n growing until an attempt gets through. A
  // failed attempt must leave neither type behind, or the next one would start from a half-filled
  // registry.
  for (long n = 1;; ++n) {
    kro::MemFailAt(n);
    int32_t err = GroupTypesRegister();
    kro::MemFailAt(0);
    if (err == 0) break;
    ++failures;
    EXPECT_EQ(AttributeFindDef(kAttrColour), nullptr) << n;
    EXPECT_EQ(AttributeFindDef(kAttrMeasure), nullptr) << n;
  }
  EXPECT_GT(failures, 1);
}

}  // namespace
}  // namespace scrivane::testing
