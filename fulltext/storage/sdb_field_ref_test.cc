/*
 * Tests for table fields whose values live elsewhere: in a row of a second table, in a byte range
 * of an outside file, or behind a stream. A test builds its table from Desc, appends rows through
 * the plain integer field n, and then fills the reference fields of those rows. The stored row
 * number, file name, offset and size are fields of their own, so a test can also write bad ones
 * and check that the read fails with -2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/runtime/fio_stream.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/field_match.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

// The text in top lands inside the descriptor's braces, ahead of the first data table, so it must
// end its own line, as " collection: yes\n" does.
std::string Desc(const char* top) {
  return std::string("$control: 1\ndescriptor:\n{\n") + top +
         " data-table: tg\n {\n  fixwidth: tgv 8 TEXT\n  {\n   indexed: yes\n  }\n }\n"
         " data-table: doc\n {\n  fixwidth: n 4 SIGNED-INTEGER\n  indirect: ind tgv\n  dispatch: dsp\n"
         "  varwidth: body bdy\n }\n"
         "}\n$$\n";
}

class SdbFieldRefTest : public SdbTableTest {
 protected:
  // The read gets 63 of the 64 zeroed bytes, so a value stored without a zero, such as a slice of
  // a file, still ends as a C string.
  std::string Read(const char* name, int32_t row) {
    char buf[64] = {};
    EXPECT_EQ(SdbFieldRead(gsv, t, F(name), row, buf, sizeof buf - 1), 0) << name << " " << row;
    return buf;
  }
  // Reads up to the first negative getc result and then frees the stream, so callers must not use
  // the pointer again.
  std::string Drain(void* stream) {
    auto* s = static_cast<InStream*>(stream);
    std::string text;
    for (int c; (c = s->getc(s)) >= 0;) text += static_cast<char>(c);
    InStreamFree(gsv, s);
    return text;
  }
  // Writing at the row count appends, so rows must be added in order from 0. Row 2 gets 42. A
  // fatal assertion leaves just this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Rows(int32_t count) {
    for (int32_t row = 0; row < count; row++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("n"), row, 40 + row), 0);
  }
  // Records where a dispatch value lies without needing the file to exist or be long enough; such
  // faults show when the value is read.
  void Place(int32_t row, const char* name, int32_t offset, int32_t size) {
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("dsp_FN"), row, name), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("dsp_OF"), row, offset), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("dsp_SZ"), row, size), 0);
  }
};

TEST_F(SdbFieldRefTest, IndirectStoresEachValueOnce) {
  Create(Desc(""));
  ASSERT_NO_FATAL_FAILURE(Rows(5));
  const char* values[] = {"red", "blue", "red", "", "blue"};
  for (int32_t row = 0; row < 5; row++) ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("ind"), row, values[row]), 0);
  // Row 0 of the target is the empty value; "red" and "blue" follow once each.
  EXPECT_EQ(SdbNumRecords(gsv, t, F("tgv")), 3);
  EXPECT_EQ(Read("tgv", 0), "");
  EXPECT_EQ(Read("tgv", 1), "red");
  EXPECT_EQ(Read("tgv", 2), "blue");
  // Rows 0 and 2 share target row 1, rows 1 and 4 share row 2, and the empty value of row 3 refers
  // to row 0.
  const int32_t expected_rn[] = {1, 2, 1, 0, 2};
  for (int32_t row = 0; row < 5; row++) {
    int32_t rn = -1;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F("ind_RN"), row, &rn), 0);
    EXPECT_EQ(rn, expected_rn[row]) << row;
    EXPECT_EQ(Read("ind", row), values[row]);
  }
  EXPECT_EQ(SdbFieldSize(gsv, t, F("ind"), 3), 0);
  // A value that is not empty reports the target's fixed width of 8, not the length of "blue".
  EXPECT_EQ(SdbFieldSize(gsv, t, F("ind"), 1), 8);

  // Tests run over the target's values and map back to the rows.
  struct Case {
    int op;
    const char* operand;
    // Bit i answers for row i, lowest bit first: "red" in rows 0 and 2 gives 0b00101.
    uint8_t bits;
  } cases[] = {
      {kOpCmpEqual, "red", 0b00101},
      {kOpCmpEqual, "BLUE", 0b10010},
      {kOpCmpLess, "c", 0b11010},
      {kOpCmpStarts, "r", 0b00101},
      {kOpCmpEqual | kOpCmpNot, "red", 0b11010},
  };
  uint8_t scratch[32];
  for (const Case& c : cases) {
    // Starting from all ones means each expected zero must have been written by the match. Five
    // rows use the low five bits, hence the 0x1F mask.
    uint8_t bits = 0xFF;
    ASSERT_EQ(SdbFieldMatchBits(gsv, t, F("ind"), 0, -1, c.op, c.operand, &bits, scratch, sizeof scratch,
                                kBitsCopy),
              0);
    EXPECT_EQ(bits & 0x1F, c.bits) << c.op << " " << c.operand;
  }
  // A damaged row number is refused, not followed.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("ind_RN"), 4, 9), 0);
  // The target has rows 0 to 2, so 9 lies past its end. The write above accepted it; the read has
  // to catch it.
  char buf[16];
  msgs.clear();
  EXPECT_EQ(SdbFieldRead(gsv, t, F("ind"), 4, buf, sizeof buf), -2);
  EXPECT_TRUE(Posted(kMsgSdbReadRow));
}

TEST_F(SdbFieldRefTest, DispatchReadsItsOutsideFile) {
  Create(Desc(""));
  WriteFile("out.txt", "hello world!");
  ASSERT_NO_FATAL_FAILURE(Rows(3));
  // Skipping 6 bytes of "hello world!" and taking 5 gives "world".
  ASSERT_NO_FATAL_FAILURE(Place(0, "out.txt", 6, 5));
  ASSERT_NO_FATAL_FAILURE(Place(1, "", 0, 0));
  ASSERT_NO_FATAL_FAILURE(Place(2, "missing.txt", 0, 4));
  EXPECT_EQ(SdbFieldSize(gsv, t, F("dsp"), 0), 5);
  EXPECT_EQ(Read("dsp", 0), "world");
  EXPECT_EQ(Read("dsp", 1), "");
  void* stream = nullptr;
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("dsp"), 0, 0), 0);
  EXPECT_EQ(Drain(stream), "world");
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("dsp"), 1, 0), 0);
  EXPECT_EQ(Drain(stream), "");
  // As text a dispatch value is its file's path.
  char text[300];
  ASSERT_EQ(SdbFieldToText(gsv, t, F("dsp"), 0, text, sizeof text, 0), 0);
  EXPECT_EQ(std::filesystem::path(text).filename(), "out.txt");

  char buf[16];
  msgs.clear();
  EXPECT_EQ(SdbFieldRead(gsv, t, F("dsp"), 2, buf, sizeof buf), -2);
  EXPECT_TRUE(Posted(-32168));
  // Past the end of the outside file: a short read is a failure.
  ASSERT_NO_FATAL_FAILURE(Place(2, "out.txt", 10, 20));
  // The file has 12 bytes, so 2 remain from offset 10, fewer than the buffer has room for.
  msgs.clear();
  EXPECT_EQ(SdbFieldRead(gsv, t, F("dsp"), 2, buf, sizeof buf), -2);
}

TEST_F(SdbFieldRefTest, CollectionNamesStayInsideTheCollection) {
  std::filesystem::create_directories(Path("coll/parts"));
  std::filesystem::create_directories(Path("coll/docs"));
  WriteFile("coll/docs/a.txt", "inside");
  // This file exists one level above coll, so the failures below cannot come from a missing file.
  WriteFile("secret.txt", "outside");
  Create(Desc(" collection: yes\n"), "tst", "coll/parts/t.ddd");
  ASSERT_NO_FATAL_FAILURE(Rows(3));
  ASSERT_NO_FATAL_FAILURE(Place(0, "docs/a.txt", 0, 6));
  ASSERT_NO_FATAL_FAILURE(Place(1, "../secret.txt", 0, 7));
  // Starts inside the collection and then climbs out: docs, back to coll, then above it. Looking
  // at the start of the name would not be enough.
  ASSERT_NO_FATAL_FAILURE(Place(2, "docs/../../secret.txt", 0, 7));
  EXPECT_EQ(Read("dsp", 0), "inside");
  for (int32_t row : {1, 2}) {
    char buf[16] = {};
    msgs.clear();
    EXPECT_EQ(SdbFieldRead(gsv, t, F("dsp"), row, buf, sizeof buf), -2) << row;
    EXPECT_TRUE(Posted(-32168)) << row;
    EXPECT_STREQ(buf, "");
  }
}

TEST_F(SdbFieldRefTest, StreamsAndCopyFromAStream) {
  Create(Desc(""));
  ASSERT_NO_FATAL_FAILURE(Rows(3));
  // A fixed-width value streams as its text.
  void* stream = nullptr;
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("n"), 2, 0), 0);
  EXPECT_EQ(Drain(stream), "42");
  std::string long_value(600, 'x');
  // A repeating alphabet instead of one letter lets the comparison notice pieces that were lost or
  // put in the wrong order.
  for (size_t i = 0; i < long_value.size(); i++) long_value[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), 0, long_value.c_str()), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), 1, "short"), 0);
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("body"), 0, 0), 0);
  // SdbFieldWriteStr stores the closing zero too, so the stream yields 601 bytes.
  EXPECT_EQ(Drain(stream), long_value + '\0');
  // The copy slot takes a value from a stream in pieces: rewriting row 1.
  ASSERT_EQ(SdbFieldStream(gsv, &stream, t, F("body"), 0, 0), 0);
  const SdbKindOps* var = SdbKind(kSdbVarwidth);
  // The copy reads the stream but leaves it to the caller to free.
  ASSERT_EQ(var->copy(gsv, t, SdbFieldDesc(gsv, t, F("body")), stream, 1), 0);
  InStreamFree(gsv, static_cast<InStream*>(stream));
  EXPECT_EQ(SdbFieldSize(gsv, t, F("body"), 1), 601);
  std::vector<char> back(700, 0);
  ASSERT_EQ(SdbFieldRead(gsv, t, F("body"), 1, back.data(), 700), 0);
  EXPECT_EQ(std::string(back.data()), long_value);
  EXPECT_TRUE(SdbFieldState(gsv, t, F("body")) & kSdbStateScattered);
  // Row 0 is untouched.
  ASSERT_EQ(SdbFieldRead(gsv, t, F("body"), 0, back.data(), 700), 0);
  EXPECT_EQ(std::string(back.data()), long_value);
  // Kinds without a stream slot report it.
  msgs.clear();
  EXPECT_EQ(SdbFieldStream(gsv, &stream, t, F("ind"), 0, 0), 0);  // default: the text
  EXPECT_EQ(Drain(stream), "");
}

}  // namespace
