/*
 * Checks fields whose values come from a field library, watching both sides of each access. The
 * fixture loads the test library to reach its state block and its store of prepared values, then
 * creates a table whose external fields name that library. Tests put a value in the store or write
 * one through the Sdb calls, then compare what the call returned with the arguments, text or
 * operand the library recorded. The state block keeps what was last handed over, so it has to be
 * checked before the next access of the same sort.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/num.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"

extern "C" {
// What the test field library was last handed (test_driver_lib.cc).
struct TestFieldState {
  char size_args[256];
  char read_args[256];
  char write_args[256];
  char write_text[256];
  // The length handed over with the text: 5 for "four" with its ending zero, 0 for a value
  // converted to text.
  long write_length;
  char filter_args[256];
  char filter_op[32];
  char filter_operand[64];
  // A count, not an end: the range [4, 12) arrives as first row 4 and 8 rows.
  long filter_rows;
  long filter_first;
  // What the table answered when the library reported rows back to it; -2 when the named field
  // does not exist.
  long callback_result;
};
}

namespace {

std::string External(const char* name, const char* type, const char* args) {
  return std::string("  external: ") + name + " " + type +
         "\n  {\n   driver-spec: DLL:ftq_testdrv:TestFields\n" + "   driver-args: " + args + "\n  }\n";
}

// The field "n" is indexed so that the filter can find rows by its values, and "tagged" takes the
// value of "n" into its arguments. The arguments "size=40000" and "fail" steer the library itself:
// a value longer than a stream may be, and a refusal of every access.
const std::string kDesc =
    std::string("$control: 1\ndescriptor:\n{\n data-table: key\n {\n") +
    "  fixwidth: n 4 SIGNED-INTEGER\n  {\n   indexed: yes\n  }\n }\n data-table: doc\n {\n  fixwidth: flag 4 "
    "SIGNED-INTEGER\n" +
    External("body", "TEXT", "$RECNO:$FIELDNAME") + External("count", "SIGNED-INTEGER", "c$RECNO") +
    External("size", "UNSIGNED-INTEGER", "u$RECNO") + External("when", "DATE", "d$RECNO") +
    External("price", "FLOAT", "p$RECNO") + External("big", "TEXT", "size=40000") +
    External("bad", "TEXT", "fail") + External("tagged", "TEXT", "n=$n") + " }\n}\n$$\n";

class SdbFieldExternalTest : public SdbTableTest {
 protected:
  void SetUp() override {
    SdbTableTest::SetUp();
    // dlopen gives one instance per file, so the state read here is the one the table's external
    // fields change when their driver loads the same file.
    library_ = dlopen(KRO_BIN_DIR "/ftq_testdrv.so", RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    lib = reinterpret_cast<TestFieldState* (*)()>(dlsym(library_, "ftq_testdrv_field_state"))();
    put_ = reinterpret_cast<void (*)(const char*, const char*)>(dlsym(library_, "ftq_testdrv_field_put"));
    ASSERT_NE(put_, nullptr);
    Create(kDesc);
    // Row r holds 100 + r in "n", which the later tests count on: 103 is row 3, 110 is row 10.
    for (int32_t row = 0; row < 16; row++) {
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("n"), row, 100 + row), 0);
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("flag"), row, 0), 0);
    }
  }
  void TearDown() override {
    // The table is closed first, while the library behind its external fields is still loaded.
    SdbTableTest::TearDown();
    // TearDown also runs after a failed assertion in SetUp, when the library may not have been
    // loaded.
    if (library_ != nullptr) dlclose(library_);
  }
  std::string Text(const char* field, int32_t row) {
    // The buffer is zeroed and its last byte is never offered to the read, so the text ends even
    // when 127 bytes come back.
    char buf[128] = {};
    EXPECT_EQ(SdbFieldRead(gsv, t, F(field), row, buf, sizeof buf - 1), 0) << field;
    return buf;
  }
  std::string Drain(void* stream) {
    auto* s = static_cast<InStream*>(stream);
    std::string text;
    for (int c; (c = s->getc(s)) >= 0;) text += static_cast<char>(c);
    // The stream is used up here; the caller's pointer must not be read or freed again.
    InStreamFree(gsv, s);
    return text;
  }

  TestFieldState* lib = nullptr;
  void (*put_)(const char*, const char*) = nullptr;
  void* library_ = nullptr;
};

TEST_F(SdbFieldExternalTest, TheTemplateIsExpandedForTheRowAndItsFields) {
  put_("12:body", "the body of row 12");
  // The 18 characters of the text, without an ending zero.
  EXPECT_EQ(SdbFieldSize(gsv, t, F("body"), 12), 18);
  EXPECT_STREQ(lib->size_args, "12:body");
  EXPECT_EQ(Text("body", 12), "the body of row 12");
  EXPECT_STREQ(lib->read_args, "12:body");
  // Another field's value at the row, as text.
  put_("n=103", "row three");
  // "$n" became 103 because SetUp stored 100 + 3 in row 3 of "n".
  EXPECT_EQ(Text("tagged", 3), "row three");
  EXPECT_STREQ(lib->read_args, "n=103");
}

TEST_F(SdbFieldExternalTest, ValuesTravelAsTextsOfTheirDataType) {
  // A text goes with the caller's length; a converted value with length 0.
  ASSERT_EQ(SdbFieldWrite(gsv, t, F("body"), 4, "four", 5), 0);
  EXPECT_STREQ(lib->write_args, "4:body");
  EXPECT_STREQ(lib->write_text, "four");
  EXPECT_EQ(lib->write_length, 5);
  EXPECT_EQ(Text("body", 4), "four");

  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("count"), 2, -42), 0);
  EXPECT_STREQ(lib->write_text, "-42");
  EXPECT_EQ(lib->write_length, 0);
  int32_t v = 0;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("count"), 2, &v), 0);
  EXPECT_EQ(v, -42);

  // The bits of -1 read as an unsigned 32-bit number give 4294967295, so the text follows the
  // field's type and not the argument's.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("size"), 2, -1), 0);
  EXPECT_STREQ(lib->write_text, "4294967295");

  // A date goes as fourteen digits: year, month, day, hour, minute, second.
  CalFields when{};
  when.year = 2024;
  when.month = 1;  // from 0
  when.mday = 29;
  when.hour = 13;
  when.minute = 5;
  when.second = 9;
  EngTime time = 0;
  ASSERT_EQ(DATE_join(gsv, &when, &time), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("when"), 1, static_cast<int32_t>(time)), 0);
  EXPECT_STREQ(lib->write_text, "20240229130509");
  EXPECT_EQ(lib->write_length, 0);
  int32_t back = 0;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("when"), 1, &back), 0);
  // Compared as unsigned because the time passed through an int32_t, where a large one would turn
  // negative.
  EXPECT_EQ(static_cast<uint32_t>(back), static_cast<uint32_t>(time));

  NumValue price{};
  ASSERT_EQ(NUM_parse(gsv, "12.5", &price), 0);
  ASSERT_EQ(SdbFieldWrite(gsv, t, F("price"), 0, price.b, 8), 0);
  EXPECT_STREQ(lib->write_text, "12.5");
  NumValue read{};
  ASSERT_EQ(SdbFieldRead(gsv, t, F("price"), 0, read.b, 8), 0);
  // Compared as numbers, so the test does not depend on the text coming back as the same eight
  // bytes.
  EXPECT_EQ(NUM_compare(gsv, &read, &price), 0);
}

TEST_F(SdbFieldExternalTest, StreamsAreCutAndFailuresAreReported) {
  put_("7:body", "streamed text");
  void* stream = nullptr;
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("body"), 7, 0), 0);
  EXPECT_EQ(Drain(stream), "streamed text");
  // An empty value gives an empty stream; a size of 40000 is cut to 0x7FF0.
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("body"), 8, 0), 0);
  EXPECT_EQ(Drain(stream), "");
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("big"), 0, 0), 0);
  EXPECT_EQ(Drain(stream).size(), 0x7FF0u);
  // A library that answers other than 0 fails the access.
  char buf[8];
  EXPECT_EQ(SdbFieldSize(gsv, t, F("bad"), 0), -2);
  EXPECT_NE(SdbFieldRead(gsv, t, F("bad"), 0, buf, sizeof buf), 0);
  EXPECT_NE(SdbFieldWrite(gsv, t, F("bad"), 0, "x", 2), 0);
  EXPECT_NE(SdbFieldStream(gsv, &stream, t, F("bad"), 0, 0), 0);
  // The variable still held the stream that Drain freed, so this shows that a failed call clears
  // the caller's pointer.
  EXPECT_EQ(stream, nullptr);
}

TEST_F(SdbFieldExternalTest, TheFilterReportsRowsThroughAnotherFieldsValues) {
  // All bits start set, so the match has to clear the rows that do not hold as well as mark those
  // that do.
  uint8_t bits[2] = {0xFF, 0xFF};
  uint8_t scratch[64];
  // Values of the indexed field "n" mark their rows inside the range [4, 12).
  ASSERT_EQ(SdbFieldMatchBits(gsv, t, F("body"), 4, 12, kOpCmpEqual, "n=105,110,102,999", bits, scratch,
                              sizeof scratch, kBitsCopy),
            0);
  EXPECT_STREQ(lib->filter_op, SdbOpName(kOpCmpEqual));
  EXPECT_STREQ(lib->filter_operand, "n=105,110,102,999");
  EXPECT_EQ(lib->filter_first, 4);
  EXPECT_EQ(lib->filter_rows, 8);
  // Bits count from the start of the range: 105 is row 5, bit 1, and 110 is row 10, bit 6, which
  // makes 0x42.
  EXPECT_EQ(bits[0], (1u << (5 - 4)) | (1u << (10 - 4)));  // 102 lies before the range, 999 is nowhere
  // A field the library names that does not exist fails the match.
  EXPECT_NE(SdbFieldMatchBits(gsv, t, F("body"), 0, 8, kOpCmpEqual, "nosuch=1", bits, scratch, sizeof scratch,
                              kBitsCopy),
            0);
  EXPECT_EQ(lib->callback_result, -2);
  // A number operand reaches the library as its text.
  ASSERT_EQ(
      SdbFieldMatchBits(gsv, t, F("count"), 0, 8, kOpCmpLess, "17", bits, scratch, sizeof scratch, kBitsCopy),
      0);
  EXPECT_STREQ(lib->filter_operand, "17");
}

}  // namespace
