// Composite records, stored structures, bitmap rows, CD files, and the
// library loader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_loader.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

namespace cairn {
namespace {

// Builds records the way the store and the CD files keep them.
class Records {
 public:
  // The length counts the 6 head bytes but not the pad, so an odd record takes one byte more in
  // the buffer than its length says.
  Records& Add(uint16_t signature, const std::vector<uint8_t>& body) {
    uint8_t head[6];
    uint32_t length = static_cast<uint32_t>(6 + body.size());
    CairnRecordHeadWrite(head, signature, length);
    bytes_.insert(bytes_.end(), head, head + 6);
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    if (length & 1) bytes_.push_back(0);
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Low byte first, as in the stored form, so a list of words follows the record layout from offset
// 6 on.
std::vector<uint8_t> U16s(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

struct Seen {
  std::vector<uint16_t> signatures;
  std::vector<uint32_t> lengths;
  // Low byte of the signature to stop at; 0 lets the walk run to the end.
  uint16_t stop_at = 0;
};

// Decodes the head again from the record's address, so a wrong address or argument shows up at the
// record where it happens. The record is noted before the stop decision, so a stopped walk
// includes the one that stopped it.
uint16_t Collect(const void* record, uint16_t signature, uint32_t length, void* context) {
  auto* seen = static_cast<Seen*>(context);
  CairnCdRecordHead head;
  EXPECT_EQ(CairnStructConvert(CAIRN_STRUCT_RECORD_HEAD, record, length, &head), 0);
  EXPECT_EQ(head.signature, signature);
  EXPECT_EQ(head.length, length);
  seen->signatures.push_back(signature);
  seen->lengths.push_back(length);
  // Masking off the high byte makes 0xFF00 | 149 match 149 as well. 1540 is nonzero, so the walk
  // ends and must return that same value.
  return seen->stop_at && (signature & 0xFF) == seen->stop_at ? 1540 : 0;
}

// The records start at 0, 12, 36 and 46, and the buffer ends at 52. Were the pad at 45 not
// skipped, the head read there would give the length 0x600 and the walk would fail.
TEST(CompositeTest, EnumerationHandsOutEveryRecordAndSkipsPads) {
  Records r;
  r.Add(CAIRN_SIG_GRAPHIC, U16s({1500, 750, 0}))
      .Add(0xFF00 | CAIRN_SIG_BITMAP_HEADER, U16s({8, 2, 8, 1, 8, 1, 0, 0, 0}))
      .Add(CAIRN_SIG_COLOR_TABLE, {1, 2, 3})  // odd: 9 bytes and a pad
      .Add(CAIRN_SIG_PATTERN_TABLE, {});
  Seen seen;
  ASSERT_EQ(EnumCompositeBuffer(r.bytes().data(), static_cast<uint32_t>(r.bytes().size()), &Collect, &seen),
            0);
  EXPECT_EQ(seen.signatures, (std::vector<uint16_t>{CAIRN_SIG_GRAPHIC, 0xFF00 | CAIRN_SIG_BITMAP_HEADER,
                                                    CAIRN_SIG_COLOR_TABLE, CAIRN_SIG_PATTERN_TABLE}));
  EXPECT_EQ(seen.lengths, (std::vector<uint32_t>{12, 24, 9, 6}));
  Seen stopped;
  stopped.stop_at = CAIRN_SIG_COLOR_TABLE;
  EXPECT_EQ(
      EnumCompositeBuffer(r.bytes().data(), static_cast<uint32_t>(r.bytes().size()), &Collect, &stopped),
      1540);
  EXPECT_EQ(stopped.signatures.size(), 3u);
  // A null buffer is accepted only with length 0, and the callback is not called.
  EXPECT_EQ(EnumCompositeBuffer(nullptr, 0, &Collect, &seen), 0);
}

// Each damaged piece follows an intact 12-byte record, so the walk must pass the first and fail on
// the second. Added to the position 12, the length 0xFFFFFFFF would wrap to 11 in 32 bits, a step
// backwards, so it has to be caught before the addition.
TEST(CompositeTest, DamagedLengthsStopWithAStatus) {
  std::vector<uint8_t> good = Records().Add(CAIRN_SIG_GRAPHIC, U16s({1, 2, 3})).bytes();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"length below the head", {153, 0, 5, 0, 0, 0}},
               {"length past the end", {153, 0, 40, 0, 0, 0, 1, 2}},
               {"huge length", {153, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
               {"a head cut off", {153, 0, 6}}};
  for (auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    Seen seen;
    EXPECT_EQ(EnumCompositeBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &Collect, &seen),
              CAIRN_ERR_BAD_COMPOSITE)
        << c.what;
    EXPECT_EQ(seen.signatures.size(), 1u) << "the good record before it was handed out";
  }
}

TEST(CompositeTest, StructuresConvertFromTheirStoredForm) {
  std::vector<uint8_t> header =
      Records().Add(CAIRN_SIG_BITMAP_HEADER, U16s({100, 20, 16, 3, 5, 2, 0, 0, 1})).bytes();
  CairnCdBitmapHeader h{};
  ASSERT_EQ(CairnStructConvert(CAIRN_STRUCT_BITMAP_HEADER, header.data(), 24, &h), 0);
  EXPECT_EQ(h.head.length, 24u);
  EXPECT_EQ(h.width, 100);
  EXPECT_EQ(h.height, 20);
  EXPECT_EQ(h.bits_per_pixel, 16);
  EXPECT_EQ(h.segment_count, 2);
  EXPECT_EQ(h.row_coding, CAIRN_ROW_PACKED);
  // One byte short of the stored size fails, even though the record's own length field still says
  // 24.
  EXPECT_EQ(CairnStructConvert(CAIRN_STRUCT_BITMAP_HEADER, header.data(), 23, &h), CAIRN_ERR_BAD_COMPOSITE);
  EXPECT_EQ(CairnStructConvert(999, header.data(), 24, &h), CAIRN_ERR_BAD_ARGUMENT);
  std::vector<uint8_t> segment =
      Records().Add(CAIRN_SIG_BITMAP_SEGMENT, U16s({7, 3, 0, 0, 0, 0, 0xAA, 0xBB})).bytes();
  CairnCdSegment s{};
  ASSERT_EQ(
      CairnStructConvert(CAIRN_STRUCT_SEGMENT, segment.data(), static_cast<uint32_t>(segment.size()), &s), 0);
  EXPECT_EQ(s.scan_lines, 7);
  EXPECT_EQ(s.data_size, 3);
  EXPECT_EQ(segment[18], 0xAA) << "segment data starts 18 bytes in";
  // Reading a run of structures and bytes advances through the source.
  uint8_t object[CAIRN_FILE_OBJECT_SIZE + 3] = {0, 0, 3, 0, 9, 0, 0, 0, 10, 0, 0, 0};
  // The name sits right behind the 36-byte header, so `left` goes from 39 to 3 and then to 0, and
  // one more byte is refused.
  std::memcpy(object + CAIRN_FILE_OBJECT_SIZE, "a.b", 3);
  const void* src = object;
  uint32_t left = sizeof object;
  CairnFileObject fo{};
  ASSERT_EQ(CairnStructRead(&src, &left, CAIRN_STRUCT_FILE_OBJECT, &fo, 1), 0);
  EXPECT_EQ(fo.name_length, 3);
  EXPECT_EQ(fo.object_id, 9u);
  EXPECT_EQ(fo.file_size, 10u);
  char name[4] = {};
  ASSERT_EQ(CairnStructRead(&src, &left, CAIRN_STRUCT_BYTES, name, fo.name_length), 0);
  EXPECT_STREQ(name, "a.b");
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(CairnStructRead(&src, &left, CAIRN_STRUCT_BYTES, name, 1), CAIRN_ERR_BAD_COMPOSITE);
}

// In the packed cases 0xFD repeats 257 - 253 = 4 times: {1, 7, 8, 0xFD, 4} copies two bytes, then
// adds four 4s. {0xFF, 1} yields two of four pixels before the data runs out. The plain 8-bit case
// has a spare fourth byte that must stay out of the row.
TEST(CompositeTest, BitmapRowsDecodePlainAndPacked) {
  struct Case {
    const char* what;
    uint16_t coding, width, bits;
    std::vector<uint8_t> data, row;
    CairnStatus status;
  } const cases[] = {
      {"1-bit plain, 100 pixels is 13 bytes", CAIRN_ROW_PLAIN, 100, 1, std::vector<uint8_t>(13, 0x5A),
       std::vector<uint8_t>(13, 0x5A), 0},
      {"8-bit plain", CAIRN_ROW_PLAIN, 3, 8, {1, 2, 3, 9}, {1, 2, 3}, 0},
      {"16-bit plain", CAIRN_ROW_PLAIN, 2, 16, {0xFF, 0x7F, 0, 0}, {0xFF, 0x7F, 0, 0}, 0},
      {"packed copy and repeat", CAIRN_ROW_PACKED, 6, 8, {1, 7, 8, 0xFD, 4}, {7, 8, 4, 4, 4, 4}, 0},
      {"packed no-op byte", CAIRN_ROW_PACKED, 2, 8, {128, 1, 5, 6}, {5, 6}, 0},
      {"plain short", CAIRN_ROW_PLAIN, 4, 8, {1, 2}, {}, CAIRN_ERR_BITMAP_DATA},
      {"packed run past the row", CAIRN_ROW_PACKED, 2, 8, {0xFD, 4}, {}, CAIRN_ERR_BITMAP_DATA},
      {"packed copy past the data", CAIRN_ROW_PACKED, 4, 8, {3, 1}, {}, CAIRN_ERR_BITMAP_DATA},
      {"packed data ends", CAIRN_ROW_PACKED, 4, 8, {0xFF, 1}, {}, CAIRN_ERR_BITMAP_DATA},
      {"4 bits per pixel", CAIRN_ROW_PLAIN, 4, 4, {1, 2}, {}, CAIRN_ERR_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    // Two bytes per pixel is the widest row, and the extra byte leaves room for an 0xEE guard
    // after it.
    std::vector<uint8_t> row(2 * c.width + 1, 0xEE);
    const void* src = c.data.data();
    uint32_t left = static_cast<uint32_t>(c.data.size());
    ASSERT_EQ(CairnBitmapDecodeRow(&src, &left, c.coding, c.width, c.bits, row.data()), c.status) << c.what;
    // A failed packed row may be partly written, so its bytes are not compared.
    if (c.status) continue;
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + static_cast<long>(c.row.size())), c.row)
        << c.what;
    EXPECT_EQ(row[c.row.size()], 0xEE) << c.what << ": nothing written past the row";
  }
  // Consecutive rows come from one segment's data.
  std::vector<uint8_t> two_rows = {0xFF, 9, 1, 3, 4};
  // The first row takes 0xFF, 9 and holds 9, 9; the second takes 1, 3, 4, relying on `src` and
  // `left` as the first call left them.
  const void* src = two_rows.data();
  uint32_t left = 5;
  uint8_t row[2];
  ASSERT_EQ(CairnBitmapDecodeRow(&src, &left, CAIRN_ROW_PACKED, 2, 8, row), 0);
  ASSERT_EQ(CairnBitmapDecodeRow(&src, &left, CAIRN_ROW_PACKED, 2, 8, row), 0);
  EXPECT_EQ(row[0] << 8 | row[1], 3 << 8 | 4);
  EXPECT_EQ(left, 0u);
}

using CdFileTest = DataDirTest;

TEST_F(CdFileTest, ACdFileIsWalkedAfterItsTwoLeadBytes) {
  Records r;
  r.Add(CAIRN_SIG_GRAPHIC, U16s({1500, 750, 0})).Add(CAIRN_SIG_COLOR_TABLE, {1, 2, 3, 4, 5});
  std::string path = Path("CD0001");
  CairnFileHandle f;
  ASSERT_EQ(CairnFileCreate(path.c_str(), nullptr, &f), 0);
  ASSERT_EQ(CairnFileWrite(f, "\x01\x00", 2), 0);
  ASSERT_EQ(CairnFileWrite(f, r.bytes().data(), static_cast<uint32_t>(r.bytes().size())), 0);
  Seen seen;
  ASSERT_EQ(CairnCompositeFileEnum(f, &Collect, &seen), 0);
  EXPECT_EQ(seen.signatures, (std::vector<uint16_t>{CAIRN_SIG_GRAPHIC, CAIRN_SIG_COLOR_TABLE}));
  CairnFileClose(f);
  // Written again without the lead bytes, the file begins with 153, 0, the graphic signature, and
  // is refused before a record is handed out.
  ASSERT_EQ(CairnFileCreate(path.c_str(), nullptr, &f), 0);
  ASSERT_EQ(CairnFileWrite(f, r.bytes().data(), static_cast<uint32_t>(r.bytes().size())), 0);
  EXPECT_EQ(CairnCompositeFileEnum(f, &Collect, &seen), CAIRN_ERR_BAD_COMPOSITE) << "no lead bytes";
  CairnFileClose(f);
  // The walk does not test the handle itself; the status comes through from the file calls it
  // makes.
  EXPECT_EQ(CairnCompositeFileEnum(f, &Collect, &seen), CAIRN_ERR_BAD_HANDLE);
}

// Accepted names lose a leading underscore and a .dll ending in either case, turn to lower case
// and go between libk and .so. Names with a separator or a space are refused, and so is _.DLL,
// where nothing is left.
TEST(LoaderTest, PlatformNamesMapToLibrariesBesideTheCore) {
  struct Case {
    const char* name;
    const char* file;
    CairnStatus status;
  } const cases[] = {
      {"_TIFFX.DLL", "libktiffx.so", 0},
      {"_tiffx.dll", "libktiffx.so", 0},
      {"_FTQ.DLL", "libkftq.so", 0},
      {"_CAIRNPROBE.DLL", "libkcairnprobe.so", 0},
      {"Other", "libkother.so", 0},
      {"../evil.dll", "", CAIRN_ERR_PATH_REFUSED},
      {"/tmp/x.so", "", CAIRN_ERR_PATH_REFUSED},
      {"a\\b.dll", "", CAIRN_ERR_PATH_REFUSED},
      {"", "", CAIRN_ERR_PATH_REFUSED},
      {"_.DLL", "", CAIRN_ERR_PATH_REFUSED},
      {"sp ace.dll", "", CAIRN_ERR_PATH_REFUSED},
  };
  for (const Case& c : cases) {
    // Starts uninitialised, so the empty string expected for a refused name must come from the
    // call.
    char out[64];
    EXPECT_EQ(CairnLibraryFileName(c.name, out, sizeof out), c.status) << c.name;
    EXPECT_STREQ(out, c.file) << c.name;
  }
}

TEST(LoaderTest, LoadsAModuleAndItsEntryOnce) {
  void* module = nullptr;
  void* entry = nullptr;
  ASSERT_EQ(CairnLibraryLoad("_CAIRNPROBE.DLL", "ProbeEntry", &module, &entry), 0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(entry)(20), 41);
  void* again = nullptr;
  // The other spelling must find the same module, not load a second one. With no entry name the
  // load succeeds and sets `entry` to null, clearing the earlier pointer.
  ASSERT_EQ(CairnLibraryLoad("_cairnprobe.dll", nullptr, &again, &entry), 0);
  EXPECT_EQ(again, module);
  EXPECT_EQ(entry, nullptr) << "no table entry for this name";
  EXPECT_EQ(CairnLibraryLoad("_CAIRNPROBE.DLL", "Missing", &again, &entry), CAIRN_ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(entry, nullptr);
  // A library that cannot be found nulls the module pointer, so no handle from an earlier call
  // lingers in `again`.
  EXPECT_EQ(CairnLibraryLoad("_NOSUCHADDON.DLL", nullptr, &again, &entry), CAIRN_ERR_LIBRARY_NOT_FOUND);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(CairnLibraryLoad("../x.dll", nullptr, &again, &entry), CAIRN_ERR_PATH_REFUSED);
  // A module gives its own texts to the message loader.
  char text[64];
  // `module` is still the handle from the first load, because the later loads wrote to `again`.
  EXPECT_GT(CairnMessageLoad(module, 7681, text, sizeof text), 0);
  EXPECT_STREQ(text, "Document does not contain Bitmap");
  EXPECT_EQ(CairnMessageLoad(module, 7680, text, sizeof text), 0);
}

}  // namespace
}  // namespace cairn
