/*
 * Feeds hand-built byte streams to the archive reader and checks the decoded values, the object
 * identities and the exceptions. Each stream is held in a named string, because the archive only
 * points into it. The object tests register class "A" with schema 0 before reading.
 */
#include "platform/ui/archive.h"

#include <gtest/gtest.h>

#include <string>

namespace kro::ui {
namespace {

// An archive over bytes the caller keeps alive.
CArchive Over(const std::string& bytes) {
  return CArchive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ArchiveTest, CountsAndStrings) {
  // The explicit lengths keep the embedded zero bytes. "abc" is a separate literal because its
  // letters are hex digits and would otherwise join the \x00 escape before them.
  const std::string bytes = std::string("\x03\x00", 2) + std::string("\xFF\xFF\x05\x00\x00\x00", 6) +
                            std::string("\x02hi", 3) +
                            std::string(
                                "\xFF\x03\x00"
                                "abc",
                                6) +
                            std::string(
                                "\xFF\xFE\xFF\x02"
                                "A\0B\0",
                                8);
  CArchive ar = Over(bytes);
  EXPECT_EQ(ar.ReadCount(), 3u);
  EXPECT_EQ(ar.ReadCount(), 5u);
  EXPECT_EQ(ar.ReadString(), "hi");
  EXPECT_EQ(ar.ReadString(), "abc");
  EXPECT_EQ(ar.ReadString(), "AB");
  EXPECT_TRUE(ar.at_end());
  // A length beyond the data.
  const std::string long_string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7);
  // 0xFF, then 0xFFFF, then a DWORD length of 0x7FFFFFFF with no bytes behind it.
  CArchive bad = Over(long_string);
  EXPECT_THROW(bad.ReadString(), CArchiveException);
  const std::string long_array("\xFF\xFF\xFF\xFF\xFF\x7F", 6);
  CArchive array = Over(long_array);
  EXPECT_THROW(array.ReadStringArray(), CArchiveException);
}

TEST(ArchiveTest, ObjectsClassesAndReferences) {
  // A new class, an object of it by class reference, a reference to the
  // first object, null.
  const std::string bytes = std::string(
                                "\xFF\xFF\x00\x00\x01\x00"
                                "A"
                                "\x07",
                                8) +
                            std::string("\x01\x80\x08", 3) + std::string("\x02\x00", 2) +
                            std::string("\x00\x00", 2);
  // The load map becomes 1 for class A, 2 for the object holding 7 and 3 for the one holding 8, so
  // the tag 0x0002 must answer the first pointer again.
  CArchive ar = Over(bytes);
  ar.RegisterClass("A", 0);
  int values[2] = {};
  int made = 0;
  auto reader = [&](const std::string& name, CArchive& a) -> void* {
    EXPECT_EQ(name, "A");
    values[made] = a.ReadByte();
    return &values[made++];
  };
  void* first = ar.ReadObject(reader);
  void* second = ar.ReadObject(reader);
  EXPECT_EQ(*static_cast<int*>(first), 7);
  EXPECT_EQ(*static_cast<int*>(second), 8);
  EXPECT_EQ(ar.ReadObject(reader), first);
  EXPECT_EQ(ar.ReadObject(reader), nullptr);
  // A reference to nothing, a class number used as an object, a schema.
  for (const std::string& wrong : {std::string("\x09\x00", 2), std::string("\xFF\xFF\x01\x00\x01\x00"
                                                                           "A",
                                                                           7)}) {
    // Tag 9 lies past the single entry of a fresh load map; the other stream declares schema 1
    // where 0 is registered.
    CArchive w = Over(wrong);
    w.RegisterClass("A", 0);
    EXPECT_THROW(w.ReadObject(reader), CArchiveException);
  }
}

TEST(ArchiveTest, NestingIsBounded) {
  std::string bytes = std::string(
      "\xFF\xFF\x00\x00\x01\x00"
      "A",
      7);
  for (int i = 0; i < 100; ++i) bytes += std::string("\x01\x80", 2);
  CArchive ar = Over(bytes);
  ar.RegisterClass("A", 0);
  // A named std::function, so that the lambda can capture it and pass itself on for the next
  // level.
  std::function<void*(const std::string&, CArchive&)> reader = [&](const std::string&, CArchive& a) -> void* {
    return a.ReadObject(reader);
  };
  // The stream describes 101 nested objects; the 33rd call finds 32 still open and throws.
  EXPECT_THROW(ar.ReadObject(reader), CArchiveException);
}

TEST(ArchiveTest, PlainFilesAreTheirOwnContents) {
  std::string out;
  EXPECT_TRUE(OleDocumentContents(reinterpret_cast<const uint8_t*>("abc"), 3, &out));
  EXPECT_EQ(out, "abc");
  // The eight signature bytes followed by zeros: enough to be taken for a compound file, but with
  // no "Contents" stream to read.
  const uint8_t broken[16] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  EXPECT_FALSE(OleDocumentContents(broken, sizeof broken, &out));
}

}  // namespace
}  // namespace kro::ui
