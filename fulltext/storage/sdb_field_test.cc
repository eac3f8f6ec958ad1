#include "fulltext/storage/sdb_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/sdb_test_table.h"

namespace {

const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n"
    " data-table: rec\n {\n"
    "  fixwidth: id 4 UNSIGNED-INTEGER\n"
    "  fixwidth: s1 1 SIGNED-INTEGER\n"
    "  fixwidth: u3 3 UNSIGNED-INTEGER\n"
    "  fixwidth: s3 3 SIGNED-INTEGER\n"
    "  fixwidth: name 6 TEXT\n"
    "  constant: c TEXT abc\n"
    "  autoval: a DBNAME\n"
    " }\n"
    " data-table: key\n {\n  fixwidth: k 4 SIGNED-INTEGER\n  {\n   indexed: yes\n  }\n }\n"
    " data-table: val\n {\n  fixwidth: hx 2 UNSIGNED-INTEGER\n  {\n   _hexdata: yes\n  }\n"
    "  fixwidth: raw 3 TEXT\n  {\n   _hexdata: yes\n  }\n  fixwidth: day 4 DATE\n  fixwidth: num 8 FLOAT\n"
    "  fixwidth: neg 2 SIGNED-INTEGER\n }\n"
    " data-table: doc\n {\n  varwidth: body bdy\n  worm: w TEXT\n }\n"
    " data-table: mov\n {\n  fixwidth: big 1000 TEXT\n  fixwidth: n 2 SIGNED-INTEGER\n"
    "  fixwidth: _SECURITY 4 SIGNED-INTEGER\n }\n"
    "}\n$$\n";

class SdbFieldTest : public SdbTableTest {
 protected:
  // Creates "t.ddd" under the standard descriptor named `kind`, with
  // `packed` before its first data table.
  void Create(const std::string& desc, const char* packed = "", const std::string& kind = "fld") {
    std::string text = desc;
    text.insert(text.find(" data-table"), packed);
    SdbTableTest::Create(text, kind);
  }
};

TEST_F(SdbFieldTest, FixedWidthRowsAppendAndRange) {
  Create(kDesc);
  const int id = F("id");
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 0);
  for (int32_t row = 0; row < 5; row++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, id, row, 100 + row), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 5);
  // Reading row 5 of 5 fails; writing it appends.
  int32_t v = 0;
  msgs.clear();
  EXPECT_EQ(SdbFieldReadInt(gsv, t, id, 5, &v), -2);
  EXPECT_TRUE(Posted(kMsgSdbReadRow));
  EXPECT_TRUE(Posted(kMsgSdbRead));
  EXPECT_EQ(SdbFieldWriteInt(gsv, t, id, 5, 105), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 6);
  // A row beyond the end is no append.
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteInt(gsv, t, id, 8, 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbWriteRow));
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 6);

  // Rows read back to back, with a zero after them when the buffer is longer.
  uint8_t buf[32];
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_EQ(SdbFieldReadRows(gsv, t, id, 2, 5, buf, sizeof buf), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(SdbGetUInt(buf + 4 * i, 4, 1), 102 + i);
  EXPECT_EQ(buf[12], 0);
  EXPECT_EQ(buf[13], 0xEE);
  // Rows written in one call: limited by the values given, appending as needed.
  uint8_t rows[12];
  for (int i = 0; i < 3; i++) SdbPutInt(rows + 4 * i, 200 + i, 4, 1);
  ASSERT_EQ(SdbFieldWriteRows(gsv, t, id, 5, 9, rows, sizeof rows), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 8);
  ASSERT_EQ(SdbFieldReadInt(gsv, t, id, 7, &v), 0);
  EXPECT_EQ(v, 202);
  msgs.clear();
  EXPECT_EQ(SdbFieldReadRows(gsv, t, id, -1, 2, buf, sizeof buf), -2);
  EXPECT_TRUE(Posted(kMsgSdbRowRange));
  // Neighbouring fields of the record stayed zero.
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("s3"), 7, &v), 0);
  EXPECT_EQ(v, 0);

  // The rows survive closing and reopening.
  SdbClose(gsv, t);
  ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), 0), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, id), 8);
  ASSERT_EQ(SdbFieldReadInt(gsv, t, id, 4, &v), 0);
  EXPECT_EQ(v, 104);
}

TEST_F(SdbFieldTest, IntegersAndTextByWidth) {
  Create(kDesc);
  struct Case {
    const char* field;
    int32_t value;
    int result;
    int32_t back;
  } cases[] = {
      {"s1", 300, -2, 0},
      {"s1", 255, -2, 0},
      {"s1", -1, 0, -1},
      {"s1", 127, 0, 127},
      {"u3", 300, 0, 300},
      {"u3", -1, -2, 0},
      {"u3", 0xFFFFFF, 0, 0xFFFFFF},
      {"s3", 0x7FFFFF, 0, 0x7FFFFF},
      {"s3", -1, 0, -1},
      {"s3", 0x800000, -2, 0},
  };
  for (const Case& c : cases) {
    msgs.clear();
    EXPECT_EQ(SdbFieldWriteInt(gsv, t, F(c.field), 0, c.value), c.result) << c.field << " " << c.value;
    if (c.result != 0) {
      EXPECT_TRUE(Posted(kMsgSdbIntWidth)) << c.field << " " << c.value;
      continue;
    }
    int32_t v = 0;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F(c.field), 0, &v), 0);
    EXPECT_EQ(v, c.back) << c.field << " " << c.value;
  }
  // FF FF FF reads as -1 signed and as 0xFFFFFF unsigned.
  const uint8_t ones[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_EQ(SdbFieldWrite(gsv, t, F("u3"), 1, ones, 3), 0);
  ASSERT_EQ(SdbFieldWrite(gsv, t, F("s3"), 1, ones, 3), 0);
  int32_t u = 0, s = 0;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("u3"), 1, &u), 0);
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("s3"), 1, &s), 0);
  EXPECT_EQ(u, 0xFFFFFF);
  EXPECT_EQ(s, -1);

  // A short text is padded with zeros over the old value; a long one cut.
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("name"), 0, "abcdefgh"), 0);
  char text[16];
  ASSERT_EQ(SdbFieldRead(gsv, t, F("name"), 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "abcdef");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("name"), 0, "xy"), 0);
  std::memset(text, 0x55, sizeof text);
  ASSERT_EQ(SdbFieldRead(gsv, t, F("name"), 0, text, sizeof text), 0);
  EXPECT_EQ(std::string(text, 7), std::string("xy\0\0\0\0\0", 7));
  // Text fields have no integer value.
  msgs.clear();
  int32_t v;
  EXPECT_EQ(SdbFieldReadInt(gsv, t, F("name"), 0, &v), -2);
  EXPECT_TRUE(Posted(kMsgSdbNotInteger));
  EXPECT_EQ(SdbFieldWidth(gsv, t, F("name")), 6);
  EXPECT_EQ(SdbFieldType(gsv, t, F("s3")), kSdbFixwidth | kSdbSigned);
}

TEST_F(SdbFieldTest, IntegersWrittenInOneCallReadBackRowByRow) {
  Create(kDesc);
  // A field inside a record of others (s3), one alone in its record (k,
  // indexed, so written row by row), and a date field (not plain).
  std::vector<int32_t> values;
  for (int32_t i = 0; i < 700; i++) values.push_back(i % 2 != 0 ? -i : i * 1000);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), 0, 77), 0);
  ASSERT_EQ(SdbFieldWriteInts(gsv, t, F("s3"), 0, values.data(), 700), 0);
  ASSERT_EQ(SdbFieldWriteInts(gsv, t, F("k"), 0, values.data(), 700), 0);
  ASSERT_EQ(SdbFieldWriteInts(gsv, t, F("day"), 0, values.data() + 2, 3), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, F("s3")), 700);
  auto check = [&] {
    for (int32_t row = 0; row < 700; row++) {
      int32_t v = 0, k = 0;
      ASSERT_EQ(SdbFieldReadInt(gsv, t, F("s3"), row, &v), 0);
      ASSERT_EQ(SdbFieldReadInt(gsv, t, F("k"), row, &k), 0);
      ASSERT_EQ(v, values[static_cast<size_t>(row)]) << row;
      ASSERT_EQ(k, values[static_cast<size_t>(row)]) << row;
    }
    int32_t id0 = 0, id1 = -1;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 0, &id0), 0);
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 1, &id1), 0);
    EXPECT_EQ(id0, 77) << "the record's other fields are kept";
    EXPECT_EQ(id1, 0);
  };
  check();
  // Past the rows there is no append; a value too wide fails at its row.
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteInts(gsv, t, F("s3"), 701, values.data(), 2), -2);
  EXPECT_TRUE(Posted(kMsgSdbWriteRow));
  const int32_t wide[] = {5, 0x800000};
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteInts(gsv, t, F("s3"), 700, wide, 2), -2);
  EXPECT_TRUE(Posted(kMsgSdbIntWidth));
  SdbClose(gsv, t);
  ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), 0), 0);
  check();
}

TEST_F(SdbFieldTest, ConstantAutomaticAndDefaultKinds) {
  Create(kDesc);
  char buf[32] = {};
  EXPECT_EQ(SdbFieldSize(gsv, t, F("c"), 0), 4);  // "abc" and its zero
  ASSERT_EQ(SdbFieldRead(gsv, t, F("c"), 7, buf, 2), 0);
  EXPECT_EQ(std::string(buf, 3), std::string("ab\0", 3));  // no terminating zero of its own
  EXPECT_EQ(SdbFieldSize(gsv, t, F("a"), 0), 6);           // "t.ddd" and its zero
  ASSERT_EQ(SdbFieldRead(gsv, t, F("a"), 0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "t.ddd");
  int lookup = 0;
  SdbFieldLookup(gsv, t, "c", &lookup);
  EXPECT_EQ(lookup, -2);
  SdbFieldLookup(gsv, t, "nosuch", &lookup);
  EXPECT_EQ(lookup, -1);
  SdbFieldLookup(gsv, t, "name", &lookup);
  EXPECT_EQ(lookup, F("name"));
  // A slot the kind lacks: the default kind's failure, then the field's.
  msgs.clear();
  EXPECT_EQ(SdbFieldWrite(gsv, t, F("c"), 0, "x", 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbKindSlot));
  EXPECT_TRUE(Posted(kMsgSdbWrite));
  // A bad field number.
  msgs.clear();
  EXPECT_EQ(SdbFieldRead(gsv, t, 999, 0, buf, 4), -2);
  EXPECT_TRUE(Posted(kMsgSdbFieldRange));
  EXPECT_EQ(SdbFieldName(gsv, t, 999), nullptr);
}

TEST_F(SdbFieldTest, StateWord) {
  Create(kDesc);
  const int k = F("k");
  EXPECT_EQ(SdbFieldState(gsv, t, k) & kSdbStateStale, 0);
  // A write keeps the index current, unless the table was opened with 0x100.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, k, 0, 7), 0);
  EXPECT_EQ(SdbFieldState(gsv, t, k) & kSdbStateStale, 0);
  t->flags |= kSdbNoIndexUpdate;
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, k, 1, 8), 0);
  EXPECT_EQ(SdbFieldState(gsv, t, k) & kSdbStateStale, kSdbStateStale);
  t->flags &= ~kSdbNoIndexUpdate;
  ASSERT_EQ(SdbFieldSetState(gsv, t, k, kSdbStateStale | kSdbStateGrouped, 0), 0);
  EXPECT_EQ(SdbFieldState(gsv, t, k) & 3, 0);
  SdbClose(gsv, t);
  t = nullptr;

  // Without the automatic fields every field reads as stale and scattered.
  std::string plain = kDesc;
  plain.replace(plain.find(" data-table: key"), std::string::npos, "}\n$$\n");
  Create(plain, " packed: no\n", "pln");
  EXPECT_EQ(SdbFieldState(gsv, t, F("id")), 5);
  EXPECT_EQ(SdbFieldSetState(gsv, t, F("id"), kSdbStateStale, 0), 0);
  EXPECT_EQ(SdbFieldState(gsv, t, F("id")), 5);
}

class SdbVarTest : public SdbFieldTest {
 protected:
  int32_t Offset(int32_t row) {
    int32_t v = -1;
    EXPECT_EQ(SdbFieldReadInt(gsv, t, F("body_OF"), row, &v), 0);
    return v;
  }
  std::string Read(int32_t row) {
    char buf[64];
    EXPECT_EQ(SdbFieldRead(gsv, t, F("body"), row, buf, sizeof buf), 0);
    return buf;
  }
  bool Scattered() { return SdbFieldState(gsv, t, F("body")) & kSdbStateScattered; }
};

TEST_F(SdbVarTest, RewritesInPlaceOrAtTheEnd) {
  Create(kDesc);
  const int body = F("body");
  const char* texts[] = {"alpha", "beta", "gamma"};
  for (int32_t row = 0; row < 3; row++) ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, row, texts[row]), 0);
  // Values in row order, back to back from offset 32, each with its zero.
  EXPECT_EQ(Offset(0), 32);
  EXPECT_EQ(Offset(1), 38);
  EXPECT_EQ(Offset(2), 43);
  EXPECT_FALSE(Scattered());
  EXPECT_EQ(SdbFieldSize(gsv, t, body, 1), 5);
  EXPECT_EQ(SdbNumRecords(gsv, t, body), 3);
  // All rows in one read while nothing is scattered.
  char all[32] = {};
  ASSERT_EQ(SdbFieldReadRows(gsv, t, body, 0, 3, all, 17), 0);
  EXPECT_EQ(std::string(all, 17), std::string("alpha\0beta\0gamma\0", 17));

  // Shorter: kept in place. Longer: moved to the end. Both scatter.
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 0, "al"), 0);
  EXPECT_EQ(Offset(0), 32);
  EXPECT_TRUE(Scattered());
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 1, "betamax"), 0);
  EXPECT_EQ(Offset(1), 49);
  // The value that ends the file grows where it is.
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 1, "betamaxes"), 0);
  EXPECT_EQ(Offset(1), 49);
  EXPECT_EQ(Read(0), "al");
  EXPECT_EQ(Read(1), "betamaxes");
  EXPECT_EQ(Read(2), "gamma");
  // Scattered rows are read one by one, each cut to the space left.
  std::memset(all, 0x55, sizeof all);
  ASSERT_EQ(SdbFieldReadRows(gsv, t, body, 0, 3, all, 15), 0);
  EXPECT_EQ(std::string(all, 16), std::string("al\0betamaxes\0ga\x55", 16));
  // An empty value reads as a cleared buffer.
  ASSERT_EQ(SdbFieldWrite(gsv, t, body, 2, "", 0), 0);
  EXPECT_EQ(SdbFieldSize(gsv, t, body, 2), 0);
  EXPECT_EQ(Read(2), "");
  // Rows past the end.
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteStr(gsv, t, body, 5, "x"), -2);
  EXPECT_TRUE(Posted(kMsgSdbVarRow));

  // The write-once field keeps one value for the table.
  EXPECT_EQ(SdbFieldSize(gsv, t, F("w"), 3), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("w"), 9, "once"), 0);
  char w[16];
  ASSERT_EQ(SdbFieldRead(gsv, t, F("w"), 0, w, sizeof w), 0);
  EXPECT_STREQ(w, "once");
  SdbClose(gsv, t);
  ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), 0), 0);
  EXPECT_EQ(Read(1), "betamaxes");
  ASSERT_EQ(SdbFieldRead(gsv, t, F("w"), 0, w, sizeof w), 0);
  EXPECT_STREQ(w, "once");
}

TEST_F(SdbVarTest, DamagedPlacesFail) {
  Create(kDesc);
  const int body = F("body");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 0, "alpha"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 1, "beta"), 0);
  struct Case {
    int32_t offset, size;
  } cases[] = {{1000, 4}, {38, 60000}, {5, 4}, {0x7FFFFFF0, 0x20}};
  for (const Case& c : cases) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("body_OF"), 1, c.offset), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("body_SZ"), 1, c.size), 0);
    char buf[16];
    msgs.clear();
    EXPECT_EQ(SdbFieldRead(gsv, t, body, 1, buf, sizeof buf), -2) << c.offset;
    EXPECT_TRUE(Posted(kMsgSdbShortFile)) << c.offset;
    EXPECT_EQ(SdbFieldReadRows(gsv, t, body, 0, 2, buf, sizeof buf), -2) << c.offset;
  }
}

// Reads repeated often enough keep the rows' places in memory; every write
// to the table, a value moved or rows added, and a place damaged, must be
// seen by the reads after it.
TEST_F(SdbVarTest, RepeatedReadsFollowEveryWrite) {
  Create(kDesc);
  const int body = F("body");
  std::vector<std::string> model;
  for (int32_t row = 0; row < 300; row++) {
    model.push_back("v" + std::to_string(row * 7919 % 1000));
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, row, model.back().c_str()), 0);
  }
  auto check = [&](const char* when) {
    for (int round = 0; round < 3; round++) {
      for (size_t row = 0; row < model.size(); row++) {
        ASSERT_EQ(SdbFieldSize(gsv, t, body, static_cast<int32_t>(row)),
                  static_cast<int32_t>(model[row].size() + 1))
            << when << row;
        ASSERT_EQ(Read(static_cast<int32_t>(row)), model[row]) << when << row;
      }
    }
  };
  check("written");
  model[10] = "a value longer than it was";
  model[11] = "s";
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 10, model[10].c_str()), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 11, model[11].c_str()), 0);
  check("rewritten");
  model.push_back("appended");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 300, model.back().c_str()), 0);
  check("appended");
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("body_OF"), 5, 1 << 20), 0);
  char buf[64];
  msgs.clear();
  EXPECT_EQ(SdbFieldRead(gsv, t, body, 5, buf, sizeof buf), -2);
  EXPECT_TRUE(Posted(kMsgSdbShortFile));
  EXPECT_EQ(Read(6), model[6]);
}

// Opened to read only, in a container or not, a table reads back what was
// written, row after row and again: before it keeps the places in memory
// and after.
TEST_F(SdbVarTest, ReadOnlyReadsAreTheWrittenValues) {
  for (const auto& [packed, name] : {std::pair{"", "c.ddd"}, std::pair{" packed: no\n", "p.ddd"}}) {
    std::string desc = kDesc;
    desc.insert(desc.find(" data-table"), packed);
    SdbTableTest::Create(desc, "fld", name);
    const int body = F("body");
    std::vector<std::string> model;
    for (int32_t row = 0; row < 20000; row++) {
      model.push_back(row % 50 == 7 ? "" : "v" + std::to_string(row * 7919 % 1000));
      ASSERT_EQ(row % 50 == 7 ? SdbFieldWrite(gsv, t, body, row, "", 0)
                              : SdbFieldWriteStr(gsv, t, body, row, model.back().c_str()),
                0);
    }
    model[3] = "moved to the end of the file";
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 3, model[3].c_str()), 0);
    SdbClose(gsv, t);
    ASSERT_EQ(SdbOpen(gsv, &t, Path(name).c_str(), 0), 0);
    for (int round = 0; round < 2; round++) {
      for (size_t i = 0; i < model.size(); i++) {
        const size_t row = i * 7919 % model.size();
        const std::string& want = model[row];
        const auto r = static_cast<int32_t>(row);
        ASSERT_EQ(SdbFieldSize(gsv, t, body, r), want.empty() ? 0 : static_cast<int32_t>(want.size() + 1))
            << name << row;
        char buf[64];
        std::memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(SdbFieldRead(gsv, t, body, r, buf, sizeof buf), 0) << name << row;
        EXPECT_STREQ(buf, want.c_str()) << name << row;
      }
    }
    SdbClose(gsv, t);
    t = nullptr;
  }
}

// All values at once are the values row by row; a damaged place leaves the
// rows to be read one by one, with nothing posted.
TEST_F(SdbVarTest, AllValuesAtOnceAreTheRowsValues) {
  Create(kDesc);
  const int body = F("body");
  for (int32_t row = 0; row < 40; row++) {
    ASSERT_EQ(SdbFieldWrite(gsv, t, body, row, row % 7 == 0 ? "" : "value-with-bytes",
                            row % 7 == 0 ? 0 : row % 16 + 1),
              0);
  }
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, 3, "moved to the end of the file"), 0);
  std::vector<std::string> values;
  ASSERT_EQ(SdbFieldReadAllValues(gsv, t, body, &values), 0);
  ASSERT_EQ(values.size(), 40u);
  for (int32_t row = 0; row < 40; row++) {
    const int32_t n = SdbFieldSize(gsv, t, body, row);
    std::string one(static_cast<size_t>(n), '\0');
    if (n > 0) {
      ASSERT_EQ(SdbFieldRead(gsv, t, body, row, one.data(), n), 0);
    }
    EXPECT_EQ(values[static_cast<size_t>(row)], one) << row;
  }
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("body_OF"), 9, 1 << 20), 0);
  msgs.clear();
  EXPECT_EQ(SdbFieldReadAllValues(gsv, t, body, &values), 1);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(SdbFieldReadAllValues(gsv, t, F("body_OF"), &values), 1);
}

TEST_F(SdbFieldTest, RowRanges) {
  Create(kDesc);
  const int big = F("big");
  auto text = [&](int32_t row) {
    char buf[1001];
    EXPECT_EQ(SdbFieldRead(gsv, t, big, row, buf, sizeof buf), 0);
    return std::string(buf);
  };
  for (int32_t row = 0; row < 10; row++)
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, big, row, ("r" + std::to_string(row)).c_str()), 0);
  // Up over an overlapping run: chunks of 3 rows from the end backwards. The
  // rows moved to must exist.
  msgs.clear();
  EXPECT_EQ(SdbFieldMoveRows(gsv, t, big, 0, 5, 10), -2);
  EXPECT_TRUE(Posted(kMsgSdbWriteRow));
  ASSERT_EQ(SdbFieldExtend(gsv, t, big, 15), 0);
  ASSERT_EQ(SdbFieldMoveRows(gsv, t, big, 0, 5, 10), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, big), 15);
  for (int32_t row = 0; row < 15; row++) {
    EXPECT_EQ(text(row), "r" + std::to_string(row < 5 ? row : row - 5)) << row;
  }
  // Down again, forwards.
  ASSERT_EQ(SdbFieldMoveRows(gsv, t, big, 5, 1, 10), 0);
  for (int32_t row = 1; row < 11; row++) EXPECT_EQ(text(row), "r" + std::to_string(row - 1)) << row;
  EXPECT_EQ(SdbFieldMoveRows(gsv, t, big, 3, 3, 10), 0);
  msgs.clear();
  EXPECT_EQ(SdbFieldMoveRows(gsv, t, F("body"), 0, 1, 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbMoveKind));
  EXPECT_EQ(SdbFieldMoveRows(gsv, t, 999, 0, 1, 1), -2);
  EXPECT_TRUE(Posted(kMsgSdbMoveField));

  // The last row whose integer is not negative.
  const int n = F("n");
  const int32_t values[] = {4, -1, 7, -1, -5};
  for (int32_t row = 0; row < SdbNumRecords(gsv, t, n); row++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, row, row < 5 ? values[row] : -1), 0);
  }
  EXPECT_EQ(SdbFieldLastUsed(gsv, t, n), 3);
  EXPECT_EQ(SdbFieldLastUsed(gsv, t, F("id")), 0);

  // Extend appends empty values; Fill gives var-width texts a zero byte.
  const int body = F("body");
  ASSERT_EQ(SdbFieldExtend(gsv, t, body, 2), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, body), 2);
  EXPECT_EQ(SdbFieldSize(gsv, t, body, 1), 0);
  ASSERT_EQ(SdbFieldFill(gsv, t, body, 4), 0);
  EXPECT_EQ(SdbFieldSize(gsv, t, body, 3), 1);
  ASSERT_EQ(SdbFieldExtend(gsv, t, F("id"), 3), 0);
  int32_t v = -1;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 2, &v), 0);
  EXPECT_EQ(v, 0);
}

// Row matches against a model of the table, over random values of a fixed
// seed, every relational operator with and without Not and Case.
TEST_F(SdbFieldTest, MatchRowsAgreesWithTheModel) {
  Create(kDesc);
  std::mt19937 rng(35);
  const char* words[] = {"apple", "Apple", "banana", "cherry", "app", "", "grape", "a*e", "Pear"};
  constexpr int32_t kRows = 300;
  std::vector<int32_t> ids(kRows), small(kRows);
  std::vector<std::string> names(kRows), bodies(kRows);
  for (int32_t row = 0; row < kRows; row++) {
    ids[row] = static_cast<int32_t>(rng() % 50);
    small[row] = static_cast<int32_t>(rng() % 256) - 128;
    names[row] = words[rng() % 9];
    bodies[row] = std::string(words[rng() % 9]) + " " + words[rng() % 9];
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), row, ids[row]), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("s1"), row, small[row]), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("name"), row, names[row].c_str()), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), row, bodies[row].c_str()), 0);
  }
  const int32_t first = 7, end = 293;  // not on byte boundaries
  std::vector<uint8_t> bits((end - first + 7) / 8 + 1);
  uint8_t scratch[50];  // several pieces per scan
  auto check = [&](const char* field, int op, const void* operand, auto model) {
    bits.back() = 0xEE;
    ASSERT_EQ(
        SdbFieldMatchRows(gsv, t, F(field), first, end, op, operand, bits.data(), scratch, sizeof scratch),
        0);
    for (int32_t row = first; row < end; row++) {
      const int i = row - first;
      ASSERT_EQ((bits[i / 8] >> (i % 8)) & 1, model(row))
          << field << " op " << std::hex << op << " row " << row;
    }
    EXPECT_EQ(bits.back(), 0xEE);
  };
  for (int row_op = 23; row_op <= 31; row_op++) {
    for (int flags : {0, kOpCmpNot, kOpCmpCase, kOpCmpNot | kOpCmpCase}) {
      const int op = row_op | flags;
      for (int32_t operand : {0, 25, 49}) {
        check("id", op, &operand, [&](int32_t r) { return OpCmpUnsigned(gsv, op, ids[r], operand); });
      }
      for (int32_t operand : {-128, -1, 0, 100}) {
        check("s1", op, &operand, [&](int32_t r) { return OpCmpSigned(gsv, op, small[r], operand); });
      }
      for (const char* operand : {"apple", "app", "a*e", "", "zzz"}) {
        check("name", op, operand,
              [&](int32_t r) { return OpCmpText(gsv, op, names[r].c_str(), -1, operand, -1); });
        check("body", op, operand,
              [&](int32_t r) { return OpCmpText(gsv, op, bodies[r].c_str(), -1, operand, -1); });
      }
    }
  }
  // Constant and automatic values answer for the whole range.
  check("c", 23, "ABC", [](int32_t) { return 1; });
  check("c", 23 | kOpCmpCase, "ABC", [](int32_t) { return 0; });
  check("a", 29, "t.d", [](int32_t) { return 1; });
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("w"), 0, "once"), 0);
  check("w", 28, "nc", [](int32_t) { return 1; });
}

TEST_F(SdbFieldTest, TextConversion) {
  Create(kDesc);
  struct Case {
    const char* field;
    const char* in;
    int result;
    const char* out;
  } cases[] = {
      {"hx", "10", 0, "0x000A"},    {"neg", "-300", 0, "-300"}, {"name", "a\tb\nc", 0, "a b c"},
      {"raw", "AB", 0, "0x414200"}, {"num", "2.5", 0, "2.5"},   {"num", "", 0, "0.0"},
      {"day", "", 0, ""},
  };
  char text[64];
  for (const Case& c : cases) {
    EXPECT_EQ(SdbFieldWriteText(gsv, t, F(c.field), 0, c.in), c.result) << c.field;
    SdbFieldToText(gsv, t, F(c.field), 0, text, sizeof text, 2);
    EXPECT_STREQ(text, c.out) << c.field;
  }
  // An unreadable date stores zero and says so.
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("day"), 0, 12345), 0);
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteText(gsv, t, F("day"), 0, "not a date"), 1);
  EXPECT_TRUE(Posted(kMsgSdbDateText));
  int32_t v = -1;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("day"), 0, &v), 0);
  EXPECT_EQ(v, 0);
  msgs.clear();
  EXPECT_EQ(SdbFieldWriteText(gsv, t, F("num"), 0, "many"), 1);
  EXPECT_TRUE(Posted(kMsgSdbNumberText));
  // A failed read leaves the empty text.
  std::strcpy(text, "old");
  EXPECT_EQ(SdbFieldToText(gsv, t, F("hx"), 9, text, sizeof text, 0), -2);
  EXPECT_STREQ(text, "");
}

TEST_F(SdbFieldTest, KeyedSearch) {
  Create(kDesc);
  const int n = F("n"), sec = F("_SECURITY");
  for (int32_t row = 0; row < 20; row++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, row, row == 7 ? 12 : row * 2), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, sec, row, row == 6 ? -1 : 0), 0);
  }
  struct Case {
    int32_t key;
    int binary;
    int result;
    int32_t row;
  } cases[] = {
      {12, 0, 0, 7},  {12, 1, 0, 7},  {0, 1, 0, 0},   {38, 1, 0, 19}, {38, 0, 0, 19},
      {13, 1, 1, -2}, {13, 0, 1, 19}, {-5, 1, 1, -1}, {40, 1, 1, 19},
  };
  for (const Case& c : cases) {
    int32_t position = -3, row = -3;
    EXPECT_EQ(TabFieldValues(gsv, t, n, -1, 0, -1, nullptr, &c.key, c.binary, &position, &row), c.result)
        << c.key << " " << c.binary;
    if (c.row != -2) {
      EXPECT_EQ(row, c.row) << c.key << " " << c.binary;
    }
    EXPECT_EQ(position, row) << c.key;
  }
  // Rows hidden by security are not found; a count of 0 finds nothing.
  int32_t key = 12, position, row;
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, sec, 7, -5), 0);
  EXPECT_EQ(TabFieldValues(gsv, t, n, -1, 0, -1, nullptr, &key, 1, &position, &row), 1);
  EXPECT_EQ(TabFieldValues(gsv, t, n, -1, 0, -1, nullptr, &key, 0, &position, &row), 1);
  EXPECT_EQ(TabFieldValues(gsv, t, n, -1, 0, 0, nullptr, &key, 0, &position, &row), 1);
  EXPECT_EQ(position, -1);
  EXPECT_EQ(row, -1);

  // Through an order field, bit 23 of its values set aside.
  const int32_t ids[] = {30, 10, 20}, order[] = {1 | 0x800000, 2, 0};
  for (int32_t r = 0; r < 3; r++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), r, ids[r]), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("u3"), r, order[r]), 0);
  }
  for (int32_t k : {10, 20, 30}) {
    EXPECT_EQ(TabFieldValues(gsv, t, F("id"), F("u3"), 0, -1, nullptr, &k, 1, &position, &row), 0) << k;
    EXPECT_EQ(ids[row], k);
  }
  // Texts compare case-blind unless the field is case-sensitive.
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("name"), 0, "Apple"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("name"), 1, "apples"), 0);
  EXPECT_EQ(TabFieldValues(gsv, t, F("name"), -1, 0, 2, nullptr, "APPLE", 0, &position, &row), 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(TabFieldValuesAt(gsv, t, F("name"), "apples", &position, &row), 0);
  EXPECT_EQ(row, 1);
}

// Searches that come one after another on a field without an index go
// through the rows kept in value order: each answer must be the plain
// read's (first visible equal row, else the last row), and a write must be
// seen by the next search.
TEST_F(SdbFieldTest, RepeatedKeyedSearchesAnswerAsThePlainRead) {
  Create(kDesc);
  const int n = F("n"), sec = F("_SECURITY"), body = F("body");
  std::mt19937 random(125);
  for (int32_t row = 0; row < 300; row++) {
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, row, static_cast<int32_t>(random() % 120) - 20), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, sec, row, random() % 5 == 0 ? -1 : 0), 0);
    const std::string text = (random() % 2 ? "Key" : "key") + std::to_string(random() % 150);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, body, row, text.c_str()), 0);
  }
  auto agree = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int round = 0; round < 2; round++) {
      for (int32_t key = -25; key < 105; key++) {
        int32_t p1 = -3, r1 = -3, p2 = -3, r2 = -3;
        const int plain = TabFieldValues(gsv, t, n, -1, 0, -1, nullptr, &key, 0, &p1, &r1);
        EXPECT_EQ(TabFieldValuesAt(gsv, t, n, &key, &p2, &r2), plain) << key;
        EXPECT_EQ(r2, r1) << key;
        EXPECT_EQ(p2, p1) << key;
      }
      for (int k = 0; k < 160; k += 3) {
        const std::string key = (k % 2 ? "KEY" : "key") + std::to_string(k);
        int32_t p1 = -3, r1 = -3, p2 = -3, r2 = -3;
        const int plain = TabFieldValues(gsv, t, body, -1, 0, -1, nullptr, key.c_str(), 0, &p1, &r1);
        EXPECT_EQ(TabFieldValuesAt(gsv, t, body, key.c_str(), &p2, &r2), plain) << key;
        EXPECT_EQ(r2, r1) << key;
      }
    }
  };
  agree("as written");
  // A hidden row, a changed value and an appended row.
  int32_t position = 0, row = -1, key = 200;
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, 17, key), 0);
  EXPECT_EQ(TabFieldValuesAt(gsv, t, n, &key, &position, &row), 0);
  EXPECT_EQ(row, 17);
  EXPECT_EQ(TabFieldValuesAt(gsv, t, n, &key, &position, &row), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, sec, 17, -1), 0);
  EXPECT_EQ(TabFieldValuesAt(gsv, t, n, &key, &position, &row), 1);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, 300, key), 0);
  ASSERT_EQ(SdbFieldWriteInt(gsv, t, sec, 300, 0), 0);
  EXPECT_EQ(TabFieldValuesAt(gsv, t, n, &key, &position, &row), 0);
  EXPECT_EQ(row, 300);
  agree("after writes");
}

}  // namespace

// A table opened for writing with 0x200 alone switches each file to update
// before its first write; rows appended that way must read back after the
// table is closed and opened again, packed or not.
TEST_F(SdbFieldTest, WritableOpenAppendsRowsThatReadBack) {
  for (const char* packed : {"", " packed: no\n"}) {
    SCOPED_TRACE(packed);
    std::string desc = kDesc;
    desc.erase(desc.find("  worm: w TEXT\n"), 15);
    Create(desc, packed, *packed != 0 ? "wru" : "wr");
    for (const CapturedMsg& m : msgs) ADD_FAILURE() << m.number << " " << m.text;
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), 0, 10), 0);
    SdbClose(gsv, t);
    t = nullptr;
    msgs.clear();
    ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), kSdbWritable), 0);
    for (int32_t row = 1; row < 40; row++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), row, 10 + row), 0);
    for (int32_t row = 0; row < 40; row++) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), row, std::string(row + 1, 'a' + row % 26).c_str()), 0);
    }
    SdbClose(gsv, t);
    t = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), 0), 0);
    for (const CapturedMsg& m : msgs) ADD_FAILURE() << m.number << " " << m.text;
    EXPECT_EQ(SdbNumRecords(gsv, t, F("id")), 40);
    int32_t v = 0;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 39, &v), 0);
    EXPECT_EQ(v, 49);
    for (int32_t row = 0; row < 40; row++) {
      char text[64] = {};
      ASSERT_GE(SdbFieldRead(gsv, t, F("body"), row, text, sizeof text - 1), 0) << row;
      EXPECT_EQ(std::string(text), std::string(row + 1, 'a' + row % 26));
    }
    for (const CapturedMsg& m : msgs) ADD_FAILURE() << m.number << " " << m.text;
    SdbClose(gsv, t);
    t = nullptr;
    std::remove(Path("t.ddd").c_str());
  }
}

// A flush empties the table: rows written after it are the table's only rows
// once it is closed and opened again, and nothing written before comes back.
TEST_F(SdbFieldTest, FlushThenWriteKeepsOnlyTheNewRows) {
  for (const char* packed : {"", " packed: no\n"}) {
    SCOPED_TRACE(packed);
    std::string desc = kDesc;
    desc.erase(desc.find("  worm: w TEXT\n"), 15);
    Create(desc, packed, *packed != 0 ? "flu" : "fl");
    for (const CapturedMsg& m : msgs) ADD_FAILURE() << m.number << " " << m.text;
    for (int32_t row = 0; row < 30; row++) {
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), row, row), 0);
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), row, "old value"), 0);
    }
    ASSERT_EQ(SdbTableFlush(gsv, t), 0);
    EXPECT_EQ(SdbNumRecords(gsv, t, F("id")), 0);
    ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), 0, 77), 0);
    ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), 0, "new"), 0);
    SdbClose(gsv, t);
    t = nullptr;
    ASSERT_EQ(SdbOpen(gsv, &t, Path("t.ddd").c_str(), 0), 0);
    EXPECT_EQ(SdbNumRecords(gsv, t, F("id")), 1);
    int32_t v = 0;
    ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 0, &v), 0);
    EXPECT_EQ(v, 77);
    char text[16] = {};
    ASSERT_GE(SdbFieldRead(gsv, t, F("body"), 0, text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "new");
    for (const CapturedMsg& m : msgs) ADD_FAILURE() << m.number << " " << m.text;
    SdbClose(gsv, t);
    t = nullptr;
    std::remove(Path("t.ddd").c_str());
  }
}

// Writing a table out (control 1) puts its rows on disk while it stays open.
TEST_F(SdbFieldTest, ControlWritesRowsOutWhileOpen) {
  std::string plain = kDesc;
  plain.replace(plain.find(" data-table: key"), std::string::npos, "}\n$$\n");
  Create(plain, " packed: no\n", "wo");
  for (int32_t row = 0; row < 50; row++) ASSERT_EQ(SdbFieldWriteInt(gsv, t, F("id"), row, 1000 + row), 0);
  ASSERT_EQ(SdbTableControl(gsv, t, 1), 0);
  EXPECT_EQ(SdbNumRecords(gsv, t, F("id")), 50);
  // The data file beside the table holds every row on disk.
  std::string files;
  int64_t largest = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    files += e.path().filename().string() + " ";
    if (e.path().filename() != "t.ddd") largest = std::max<int64_t>(largest, e.file_size());
  }
  EXPECT_GE(largest, 50 * 4) << files;
  int32_t v = 0;
  ASSERT_EQ(SdbFieldReadInt(gsv, t, F("id"), 49, &v), 0);
  EXPECT_EQ(v, 1049);
}

// Rows written one by one and not yet written out read back the same in long
// spans, whatever block boundaries the spans start, cross and end at: by the
// record's slices, by a field filling its record and by variable values.
TEST_F(SdbFieldTest, LongSpansOfUnwrittenRowsReadBack) {
  const char desc[] =
      "$control: 1\ndescriptor:\n{\n"
      " data-table: rec\n {\n  fixwidth: key 8 TEXT\n  fixwidth: _SECURITY 4 SIGNED-INTEGER\n }\n"
      " data-table: one\n {\n  fixwidth: n 4 SIGNED-INTEGER\n }\n"
      " data-table: doc\n {\n  varwidth: body bdy\n }\n"
      "}\n$$\n";
  for (const char* packed : {"", " packed: no\n"}) {
    SCOPED_TRACE(packed);
    Create(desc, packed, *packed != 0 ? "spu" : "sp");
    const int key = F("key"), security = F("_SECURITY"), n = F("n"), body = F("body");
    constexpr int32_t kRows = 10000;
    auto key_of = [](int32_t row) { return "k" + std::to_string(row); };
    auto body_of = [](int32_t row) { return std::string(5 + row % 7, static_cast<char>('a' + row % 26)); };
    for (int32_t row = 0; row < kRows; row++) {
      ASSERT_EQ(SdbFieldWriteStr(gsv, t, key, row, key_of(row).c_str()), 0) << row;
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, security, row, row * 3 + 1), 0) << row;
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, n, row, -row), 0) << row;
      ASSERT_EQ(
          SdbFieldWrite(gsv, t, body, row, body_of(row).data(), static_cast<int32_t>(body_of(row).size())), 0)
          << row;
    }
    struct Span {
      int32_t first, end;
    };
    for (const Span s : {Span{0, kRows}, Span{1, kRows}, Span{85, 9999}, Span{kRows - 700, kRows},
                         Span{4000, 4400}, Span{255, 257}}) {
      SCOPED_TRACE(std::to_string(s.first) + ".." + std::to_string(s.end));
      const int32_t count = s.end - s.first;
      std::vector<uint8_t> keys(static_cast<size_t>(count) * 8), sec(static_cast<size_t>(count) * 4),
          ns(static_cast<size_t>(count) * 4);
      ASSERT_EQ(SdbFieldReadRows(gsv, t, key, s.first, s.end, keys.data(), static_cast<int32_t>(keys.size())),
                0);
      ASSERT_EQ(
          SdbFieldReadRows(gsv, t, security, s.first, s.end, sec.data(), static_cast<int32_t>(sec.size())),
          0);
      ASSERT_EQ(SdbFieldReadRows(gsv, t, n, s.first, s.end, ns.data(), static_cast<int32_t>(ns.size())), 0);
      std::string bodies, expected_bodies;
      for (int32_t row = s.first; row < s.end; row++) expected_bodies += body_of(row);
      bodies.resize(expected_bodies.size());
      ASSERT_EQ(
          SdbFieldReadRows(gsv, t, body, s.first, s.end, bodies.data(), static_cast<int32_t>(bodies.size())),
          0);
      int wrong = 0;
      for (int32_t i = 0; i < count && wrong < 5; i++) {
        const int32_t row = s.first + i;
        const std::string k(reinterpret_cast<const char*>(keys.data()) + 8 * i,
                            strnlen(reinterpret_cast<const char*>(keys.data()) + 8 * i, 8));
        if (k != key_of(row) || SdbGetUInt(sec.data() + 4 * i, 4, 0) != row * 3 + 1 ||
            SdbGetUInt(ns.data() + 4 * i, 4, 0) != -row) {
          ADD_FAILURE() << "row " << row << ": key \"" << k << "\" security "
                        << SdbGetUInt(sec.data() + 4 * i, 4, 0) << " n "
                        << SdbGetUInt(ns.data() + 4 * i, 4, 0);
          wrong++;
        }
      }
      EXPECT_EQ(bodies, expected_bodies);
    }
    SdbClose(gsv, t);
    t = nullptr;
    std::remove(Path("t.ddd").c_str());
  }
}
