/*
 * Exercises DescriptorFieldAccess on keyed sets of 1-bit and 8-bit width, passing arguments and
 * results through a single DlstIo. The fixture creates the sets and keeps their pointers, since
 * the descriptors only refer to them, and frees them before the base class tears the task down.
 * Most checks write a value for one document and read it back as text, number or raw byte; the
 * last test covers calls that return -2.
 */
#include "fulltext/collection/field_access.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/keyed_table.h"

namespace {

class DescriptorFieldTest : public TaskTest {
 protected:
  void TearDown() override {
    for (Ktab* t : tables) KtabFree(gsv, t);
    TaskTest::TearDown();
  }
  Dlfd Descriptor(int type) {
    Ktab* t = nullptr;
    EXPECT_EQ(KtabNew(gsv, &t, type), 0);
    tables.push_back(t);
    Dlfd d{};
    d.set = t;
    d.set_type = static_cast<uint8_t>(type);
    return d;
  }
  std::string Text(Dlfd* d, int32_t document) {
    // The initial text makes an access that returns 0 without writing visible in the caller's
    // comparison.
    char buffer[16] = "unchanged";
    DlstIo io{};
    io.buffer = buffer;
    io.length = sizeof buffer;
    if (DescriptorFieldAccess(gsv, d, document, kAccessGetText, &io) != 0) return "fail";
    return buffer;
  }
  std::vector<Ktab*> tables;
};

TEST_F(DescriptorFieldTest, ValuesReadAsTextByWidth) {
  Dlfd bits = Descriptor(1), scores = Descriptor(8);
  DlstIo io{};
  io.value = 1;
  ASSERT_EQ(DescriptorFieldAccess(gsv, &bits, 4, kAccessPutLong, &io), 0);
  EXPECT_EQ(Text(&bits, 4), "1");
  EXPECT_EQ(Text(&bits, 5), "0");  // not a member
  // An 8-bit score reads as hundredths with two decimals: 5 needs the padding zero and 100 carries
  // into the whole part.
  for (const auto& [stored, shown] : {std::pair{85, "0.85"}, {5, "0.05"}, {100, "1.00"}}) {
    io.value = stored;
    ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 9, kAccessPutLong, &io), 0);
    EXPECT_EQ(Text(&scores, 9), shown);
  }
  // Text is written as the stored number, not in the displayed form: "42" stores 42, which reads
  // back as "0.42".
  io.data = "42";
  ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 10, kAccessPutText, &io), 0);
  EXPECT_EQ(Text(&scores, 10), "0.42");
  io = DlstIo{};
  ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 10, kAccessSize, &io), 0);
  EXPECT_EQ(io.value, 1);
  ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 10, kAccessTypedGet, &io), 0);
  EXPECT_EQ(io.type, kTypeDescriptor);
  EXPECT_EQ(io.value, 42);
}

TEST_F(DescriptorFieldTest, RawValuesAreMaskedToTheWidth) {
  Dlfd bits = Descriptor(1), scores = Descriptor(8);
  const uint8_t byte = 0xFE;
  DlstIo io{};
  io.data = &byte;
  io.length = 1;
  ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 3, kAccessPutRaw, &io), 0);
  ASSERT_EQ(DescriptorFieldAccess(gsv, &bits, 3, kAccessPutRaw, &io), 0);  // 0xFE & 1 = 0
  char out = 'x';
  io = DlstIo{};
  io.buffer = &out;
  io.length = 1;
  ASSERT_EQ(DescriptorFieldAccess(gsv, &scores, 3, kAccessGetRaw, &io), 0);
  EXPECT_EQ(static_cast<uint8_t>(out), 0xFE);
  ASSERT_EQ(DescriptorFieldAccess(gsv, &bits, 3, kAccessGetRaw, &io), 0);
  EXPECT_EQ(out, 0);
  // With no room in the buffer the read still succeeds, but must not touch it.
  io.length = 0;
  out = 'x';
  ASSERT_EQ(DescriptorFieldAccess(gsv, &bits, 3, kAccessGetRaw, &io), 0);
  EXPECT_EQ(out, 'x');
}

TEST_F(DescriptorFieldTest, StreamsLocationsAndUnknownModesFail) {
  Dlfd bits = Descriptor(1);
  DlstIo io{};
  EXPECT_EQ(DescriptorFieldAccess(gsv, &bits, 1, kAccessStream, &io), -2);
  EXPECT_EQ(DescriptorFieldAccess(gsv, &bits, 1, kAccessLocation, &io), -2);
  // Checked before the unknown mode below, which does post -3.
  EXPECT_FALSE(Posted(-3));
  EXPECT_EQ(DescriptorFieldAccess(gsv, &bits, 1, 12, &io), -2);
  EXPECT_TRUE(Posted(-3));
  // A zeroed descriptor has no set, and then even the type query fails.
  Dlfd none{};
  EXPECT_EQ(DescriptorFieldAccess(gsv, &none, 1, kAccessType, &io), -2);
}

}  // namespace
