// The TIFF export library end to end: bitmaps stored in a database, copied to
// CD files the way the web tool does, exported through the entry the core's
// loader gives for "_TIFFX.DLL", and read back with libtiff and tiffinfo.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "addons/tiffexport/ktiffx.h"
#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_hooks.h"
#include "platform/cairn/cairn_loader.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"

// Drives the exporter from crafted bitmap records to finished files and checks both ends. One
// fixture loads the library, keeps its entry and module, and routes error texts into a
// process-wide list that SetUp empties, so a test can tell which failures were reported. Good
// bitmaps pass through a stored note, or are written straight to a CD file, and the result is
// compared byte by byte, then through libtiff. Damaged records go to the CD file directly; those
// tests expect a status, one text, and no file left behind.
extern "C" char** environ;

namespace tiffx::test {
namespace {

// A file that cannot be opened gives an empty vector, not an error, because the stream iterator is
// at its end from the start. Callers notice through their size or content checks.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so writing a short file over a longer one leaves no tail of the old bytes.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Does not check bounds: the caller must know that at + 1 lies inside the vector. ParseLayout
// tests the size before each group of reads.
uint16_t GetU16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// One 12-byte directory entry. `value` is read as a full 32 bits even for a SHORT, so the
// comparison also proves that the two upper bytes are zero. When the data is longer than four
// bytes, `value` is its offset in the file.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
  bool operator==(const Entry&) const = default;
};

// Lets a failed comparison of entry lists print tags and values instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.tag << ", " << e.type << ", " << e.count << ", " << e.value << "}";
}

// The directory of a little-endian TIFF as its bytes hold it.
struct Layout {
  uint32_t ifd_offset = 0;
  std::vector<Entry> entries;
  // Starts as a value no good file holds here, so a directory that was never parsed cannot pass
  // the test for a zero next offset.
  uint32_t next_ifd = 0xFFFFFFFF;
  size_t end = 0;  // the byte after the next-directory offset
};

// Stops at the first thing that does not fit and returns what it has: a bad head leaves ifd_offset
// 0, a directory past the end leaves `entries` empty. Tests therefore need no separate error
// result, since their checks on offset and entries fail by themselves.
Layout ParseLayout(const std::vector<uint8_t>& f) {
  Layout l;
  if (f.size() < 8 || f[0] != 'I' || f[1] != 'I' || GetU16(f, 2) != 42) return l;
  l.ifd_offset = GetU32(f, 4);
  if (size_t{l.ifd_offset} + 2 > f.size()) return l;
  uint16_t n = GetU16(f, l.ifd_offset);
  size_t at = l.ifd_offset + 2;
  // Needs room for the n entries and the four-byte next offset before reading them. With n = 16
  // that is 192 + 4 bytes after the count.
  if (at + 12u * n + 4 > f.size()) return l;
  for (uint16_t i = 0; i < n; ++i, at += 12) {
    l.entries.push_back({GetU16(f, at), GetU16(f, at + 2), GetU32(f, at + 4), GetU32(f, at + 8)});
  }
  l.next_ifd = GetU32(f, at);
  l.end = at + 4;
  return l;
}

// The hook is a plain function without a context argument, so the texts it receives have to live
// in static storage. The list outlasts a test, and SetUp clears it.
std::vector<std::string>& HookTexts() {
  static std::vector<std::string> texts;
  return texts;
}

void CaptureText(const char* text, uintptr_t zero) {
  EXPECT_EQ(zero, 0u);
  HookTexts().push_back(text);
}

// Runs tiffinfo on `path`; its exit status, and its output in *out.
int RunTiffinfo(const std::string& path, const std::string& out_path, std::string* out, std::string* err) {
  const std::string err_path = out_path + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = "tiffinfo";
  std::vector<char*> argv{program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "tiffinfo", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<uint8_t> bytes = ReadFile(out_path);
  out->assign(bytes.begin(), bytes.end());
  bytes = ReadFile(err_path);
  err->assign(bytes.begin(), bytes.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TiffExportTest : public cairn::DataDirTest {
 protected:
  // A fatal assertion here keeps the test body from running, so tests may use export_ without a
  // null check.
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(CairnLibraryLoad(TIFFX_LIBRARY_NAME, nullptr, &module_, reinterpret_cast<void**>(&export_)), 0);
    ASSERT_NE(export_, nullptr);
    HookTexts().clear();
    CairnHookSet(CAIRN_HOOK_ERROR_TEXT, reinterpret_cast<void*>(&CaptureText));
    // Silences libtiff inside this process only. The tiffinfo run is a separate process and still
    // prints its warnings, which FormTest requires to be absent.
    TIFFSetWarningHandler(nullptr);
  }
  // Unregisters the hook so that nothing run after the test adds to the list.
  void TearDown() override {
    CairnHookSet(CAIRN_HOOK_ERROR_TEXT, nullptr);
    DataDirTest::TearDown();
  }

  // The default of 3 leaves TIFFX_FLAG_KEEP_POSITION (4) clear, so the seek on an existing output
  // is skipped. The module is null, which makes the library fall back on its own texts.
  uint16_t Export(const std::string& source, const std::string& output, uint32_t flags = 3) {
    uint8_t reserved[64] = {};
    return export_(source.c_str(), flags, nullptr, reserved, output.c_str());
  }

  // Stores the records as the rich-text item of a note, opens the note again
  // and copies its graphic into a CD file: the bytes 1, 0, the graphic's first
  // record, then each following part record, padded to an even length.
  std::string StoreAndCopyToCdFile(const CdRecords& records) {
    EXPECT_EQ(STODbCreate("bitmaps.nsf", CAIRN_DB_MODE_SINGLE, 1), 0);
    CairnDbHandle db;
    EXPECT_EQ(STODbOpen("bitmaps.nsf", &db), 0);
    CairnNoteHandle note;
    EXPECT_EQ(STONoteCreate(db, &note), 0);
    EXPECT_EQ(STOItemAppend(note, 0, "Body", 4, CAIRN_TYPE_COMPOSITE, records.bytes().data(),
                            static_cast<uint32_t>(records.bytes().size())),
              0);
    EXPECT_EQ(STONoteUpdate(note, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
    STONoteClose(note);

    // Opening the note anew by its id makes the copy start from what was stored, not from the
    // handle the records were appended to.
    EXPECT_EQ(STONoteOpen(db, id, 0, &note), 0);
    uint16_t type = 0;
    const void* value = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(STOItemInfo(note, "Body", 4, nullptr, &type, &value, &length), 0);
    EXPECT_EQ(type, CAIRN_TYPE_COMPOSITE);
    std::vector<uint8_t> cd{1, 0};
    // Copies the first record whatever its type, then goes on while the low signature byte is that
    // of a part. The first other record returns a nonzero status, which ends the enumeration. The
    // size test works because `cd` holds exactly its two leading bytes until the first record is
    // added.
    auto copy = [](const void* record, uint16_t signature, uint32_t len, void* context) -> uint16_t {
      auto* out = static_cast<std::vector<uint8_t>*>(context);
      bool first = out->size() == 2;
      uint8_t low = signature & 0xFF;
      bool part = (low >= 149 && low <= 152) || low == 155 || low == 157 || low == 159 || low == 197;
      if (!first && !part) return TIFFX_STOP_COMPLETE;
      const auto* p = static_cast<const uint8_t*>(record);
      out->insert(out->end(), p, p + len);
      if (!first && (len & 1)) out->push_back(0);
      return 0;
    };
    // Skips the two bytes in front of the records in the item's value. The pointer belongs to the
    // open note, so the copy is finished before the note is closed.
    EnumCompositeBuffer(static_cast<const uint8_t*>(value) + 2, length - 2, copy, &cd);
    STONoteClose(note);
    STODbClose(db);
    std::string path = Path("CD0001");
    WriteFile(path, cd);
    return path;
  }

  // Names in the data folder other than the database.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "bitmaps.nsf" && name.rfind("CD0001", 0) != 0)
        names.push_back(name);
      // The export's temporary name for CD0001.TIF also begins with CD0001 and would be dropped by
      // the filter above, so names with .tmp are added regardless. One that passes both tests is
      // listed twice, which still makes a comparison with an empty list fail.
      if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  void* module_ = nullptr;
  ExportTIFFEntry export_ = nullptr;
};

TEST_F(TiffExportTest, CoreLoaderGivesBothEntriesUnderThePlatformName) {
  EXPECT_EQ(reinterpret_cast<void*>(export_), dlsym(module_, "ExportTIFF"));
  auto load =
      reinterpret_cast<uint16_t (*)(const void*, uint16_t, uint32_t, void*)>(dlsym(module_, "LoadCDRecs"));
  ASSERT_NE(load, nullptr);
  uint8_t record[6] = {};
  // A null context has to be refused before it is used as the bitmap state.
  EXPECT_EQ(load(record, CAIRN_SIG_BITMAP_HEADER, 6, nullptr), CAIRN_ERR_BAD_ARGUMENT);
  void* again = nullptr;
  // The same library under a lower-case name must give the module already loaded, and the entry
  // pointer may be null when only the module is wanted.
  ASSERT_EQ(CairnLibraryLoad("_tiffx.dll", nullptr, &again, nullptr), 0);
  EXPECT_EQ(again, module_);
}

class FormTest : public TiffExportTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormTest, StoredBitmapExportsToATiffLibtiffReadsBack) {
  const FormCase& c = GetParam();
  const TestBitmap& b = c.bitmap;
  std::string cd = StoreAndCopyToCdFile(BitmapRecords(b));
  std::string tif = cd + ".TIF";
  ASSERT_EQ(Export(cd, tif), 0);
  EXPECT_TRUE(HookTexts().empty());
  // Checked before tiffinfo runs, because its output files land in the same folder and would be
  // counted.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});

  // The layout, byte for byte.
  std::vector<uint8_t> f = ReadFile(tif);
  // Rows are rounded up to whole bytes: 10 pixels of one bit take (10 + 7) / 8 = 2 bytes. Pixels
  // start at byte 8 and the directory follows them directly, so this also fixes the directory's
  // offset.
  uint32_t out_row = (uint32_t{b.width} * c.samples * c.bits_per_sample + 7) / 8;
  Layout l = ParseLayout(f);
  ASSERT_EQ(l.ifd_offset, 8u + out_row * b.height);
  bool palette = c.photometric == 3;
  // The first byte past the directory: two for the count, 12 per entry, four for the next offset.
  // That is 186 bytes for 15 entries and 198 when a palette adds the colour map.
  uint32_t after = l.ifd_offset + 2 + 12 * (palette ? 16 : 15) + 4;
  // Entries must come in ascending tag order. Three SHORTs of bits per sample need six bytes and
  // do not fit the value field, so for RGB that field holds the offset `after`; the 768 colour map
  // values are stored the same way.
  std::vector<Entry> expected = {
      {255, 3, 1, 1},        {256, 3, 1, b.width},
      {257, 3, 1, b.height}, {258, 3, c.samples, c.samples == 3 ? after : c.bits_per_sample},
      {259, 3, 1, 1},        {262, 3, 1, c.photometric},
      {266, 3, 1, 1},        {273, 4, 1, 8},
      {274, 3, 1, 1},        {277, 3, 1, c.samples},
      {278, 4, 1, b.height}, {279, 4, 1, out_row * b.height},
      {280, 3, 1, 0},        {281, 3, 1, (1u << c.bits_per_sample) - 1u},
      {284, 3, 1, 1}};
  if (palette) expected.push_back({320, 3, 768, after});
  EXPECT_EQ(l.entries, expected);
  EXPECT_EQ(l.next_ifd, 0u);
  EXPECT_EQ(l.end, after);
  if (c.samples == 3) {
    ASSERT_EQ(f.size(), after + 6u);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + after, f.end()), U16s({8, 8, 8}));
  } else if (palette) {
    ASSERT_EQ(f.size(), after + 1536u);
    // The map holds all reds, then greens, then blues, while b.colors is interleaved. Green of
    // colour 2 is therefore at after + 2 * (256 + 2) and comes from b.colors[7]. Multiplying by
    // 257 widens 255 to 65535, and slots past the known colours are zero.
    for (uint32_t ch = 0; ch < 3; ++ch) {
      for (uint32_t i = 0; i < 256; ++i) {
        uint16_t want = 3 * i + ch < b.colors.size() ? static_cast<uint16_t>(b.colors[3 * i + ch] * 257) : 0;
        ASSERT_EQ(GetU16(f, after + 2 * (ch * 256 + i)), want) << ch << " " << i;
      }
    }
  } else {
    EXPECT_EQ(f.size(), after);
  }
  // One-sample forms store the decoded rows unchanged. RGB rows are converted from 16-bit pixels,
  // so they are covered by the pixel comparison below instead.
  if (c.samples == 1) {
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 8, f.begin() + l.ifd_offset), b.rows);
  }

  // What libtiff makes of it.
  TIFF* t = TIFFOpen(tif.c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t bps = 0, spp = 0, photometric = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(width, b.width);
  EXPECT_EQ(height, b.height);
  EXPECT_EQ(bps, c.bits_per_sample);
  EXPECT_EQ(spp, c.samples);
  EXPECT_EQ(photometric, c.photometric);
  std::vector<uint32_t> raster(size_t{width} * height);
  // The top-left orientation makes raster row y the picture's row y; libtiff's default puts the
  // bottom row first.
  ASSERT_EQ(TIFFReadRGBAImageOriented(t, width, height, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
  TIFFClose(t);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t rgb[3];
      ExpectedRgb(b, x, y, rgb);
      uint32_t p = raster[size_t{y} * width + x];
      ASSERT_EQ(TIFFGetR(p), rgb[0]) << x << "," << y;
      ASSERT_EQ(TIFFGetG(p), rgb[1]) << x << "," << y;
      ASSERT_EQ(TIFFGetB(p), rgb[2]) << x << "," << y;
    }
  }

  // A baseline reader finds every field it needs: tiffinfo warns of nothing.
  std::string info, warnings;
  ASSERT_EQ(RunTiffinfo(tif, Path("tiffinfo.txt"), &info, &warnings), 0) << info;
  EXPECT_EQ(warnings, "");
  EXPECT_NE(
      info.find("Image Width: " + std::to_string(b.width) + " Image Length: " + std::to_string(b.height)),
      std::string::npos)
      << info;
}

INSTANTIATE_TEST_SUITE_P(Forms, FormTest, ::testing::ValuesIn(FormCases()),
                         [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(TiffExportTest, SixteenBitWhiteBecomes248InEveryChannel) {
  TestBitmap b = MakeBitmap(1, 1, 16);
  // All three 5-bit channels are 31, and the writer shifts them left by 3, so white comes out as
  // 31 * 8 = 248, not 255.
  b.rows = U16s({0x7FFF});
  std::string cd = StoreAndCopyToCdFile(BitmapRecords(b));
  ASSERT_EQ(Export(cd, cd + ".TIF"), 0);
  std::vector<uint8_t> f = ReadFile(cd + ".TIF");
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 8, f.begin() + 11), (std::vector<uint8_t>{248, 248, 248}));
}

TEST_F(TiffExportTest, MissingBitmapGives7681AndNoFile) {
  CdRecords r;
  // Neither record carries bitmap data, so the enumeration runs to its end without a stop, which
  // ExportBitmap turns into TIFFX_ERR_NO_BITMAP.
  r.Add(CAIRN_SIG_GRAPHIC, U16s({150, 150, 0})).Add(155, Bytes(11, 9));
  std::string cd = StoreAndCopyToCdFile(r);
  std::string tif = cd + ".TIF";
  uint16_t status = Export(cd, tif);
  EXPECT_EQ(status & ~TIFFX_STATUS_REPORTED, TIFFX_ERR_NO_BITMAP);
  EXPECT_EQ(status, TIFFX_ERR_NO_BITMAP | TIFFX_STATUS_REPORTED);
  EXPECT_FALSE(Exists(tif));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_EQ(HookTexts(), std::vector<std::string>{"Document does not contain Bitmap"});
}

// A valid bitmap of 4 x 2 pixels, 8 bits, two colours, as its parts.
TestBitmap Small() {
  TestBitmap b = MakeBitmap(4, 2, 8);
  b.rows = {0, 1, 1, 0, 1, 0, 0, 1};
  b.colors = {0, 0, 0, 255, 255, 255};
  return b;
}

std::vector<uint8_t> SmallHeader(uint16_t segments = 1) { return HeaderBody(Small(), segments); }

struct BadCase {
  const char* name;
  std::vector<uint8_t> file;
  uint16_t status;
};

std::vector<BadCase> BadCases() {
  const std::vector<uint8_t> rows = Small().rows;
  const std::vector<uint8_t> colors = Small().colors;
  // Overwrites one 16-bit field of a good header, counted in fields from 0, low byte first. The
  // cases use 0 for width, 1 for height, 2 for bits per pixel, 5 for segments, 7 for patterns and
  // 8 for row coding.
  auto header_with = [](size_t field, uint16_t value) {
    std::vector<uint8_t> h = SmallHeader();
    h[2 * field] = static_cast<uint8_t>(value);
    h[2 * field + 1] = static_cast<uint8_t>(value >> 8);
    return h;
  };
  std::vector<BadCase> cases;
  auto add = [&](const char* name, const CdRecords& r, uint16_t status) {
    cases.push_back({name, r.CdFile(), status});
  };
  const uint16_t bad = CAIRN_ERR_BAD_COMPOSITE;
  const uint16_t data = CAIRN_ERR_BITMAP_DATA;

  {
    std::vector<uint8_t> h = SmallHeader();
    h.resize(10);
    add("HeaderShorterThanItsStructure", CdRecords().Add(149, h), bad);
  }
  add("ZeroWidth", CdRecords().Add(149, header_with(0, 0)), bad);
  add("ZeroHeight", CdRecords().Add(149, header_with(1, 0)), bad);
  add("NoSegments", CdRecords().Add(149, header_with(5, 0)).Add(151, colors), bad);
  add("FourBitsPerPixel", CdRecords().Add(149, header_with(2, 4)), TIFFX_ERR_UNSUPPORTED_DEPTH);
  add("TwentyFourBitsPerPixel", CdRecords().Add(149, header_with(2, 24)), TIFFX_ERR_UNSUPPORTED_DEPTH);
  {
    // At 16 bits each pixel becomes three bytes, so the pixels alone take 65535 * 65535 * 3 =
    // 12,884,508,675 bytes. At 8 bits the same size would take 4,294,836,225 and still stay below
    // 4 GB.
    TestBitmap huge = MakeBitmap(0xFFFF, 0xFFFF, 16);
    add("TooLargeForTiffOffsets", CdRecords().Add(149, HeaderBody(huge, 1)), TIFFX_ERR_TOO_LARGE);
  }
  add("SegmentBeforeHeader", CdRecords().Add(150, SegmentBody(2, rows)).Add(149, SmallHeader()), bad);
  add("ColorTableBeforeHeader", CdRecords().Add(151, colors).Add(149, SmallHeader()), bad);
  {
    std::vector<uint8_t> seg = SegmentBody(2, rows);
    seg[2] = 100;  // data size 100, 8 bytes held
    add("SegmentSizePastItsRecord", CdRecords().Add(149, SmallHeader()).Add(150, seg).Add(151, colors), bad);
  }
  add("SegmentHeadShort", CdRecords().Add(149, SmallHeader()).Add(150, {2, 0, 8, 0}), bad);
  add("MoreSegmentsThanTheHeaderCounts",
      CdRecords()
          .Add(149, SmallHeader())
          .Add(150, SegmentBody(1, {0, 1, 1, 0}))
          .Add(150, SegmentBody(1, {1, 0, 0, 1})),
      bad);
  add("ColorTableShorterThanItsCount",
      CdRecords().Add(149, SmallHeader()).Add(150, SegmentBody(2, rows)).Add(151, {0, 0, 0, 255}), bad);
  // The header claims two patterns. The surplus-row test below passes with 24 bytes for one
  // pattern, so 30 bytes cannot hold two.
  add("PatternTableShorterThanItsCount",
      CdRecords()
          .Add(149, header_with(7, 2))
          .Add(150, SegmentBody(2, rows))
          .Add(151, colors)
          .Add(152, std::vector<uint8_t>(30)),
      bad);
  add("SecondHeader", CdRecords().Add(149, SmallHeader()).Add(149, SmallHeader()), bad);
  // The bitmap counts as whole, since its one segment and its colours are there. The shortage
  // shows only when WriteRows ends with one row of two, hence the data status and not
  // TIFFX_ERR_NO_BITMAP.
  add("FewerRowsThanTheHeight",
      CdRecords().Add(149, SmallHeader()).Add(150, SegmentBody(1, {0, 1, 1, 0})).Add(151, colors), data);
  // Six bytes give one full row of four and leave two, so decoding fails on the second row, after
  // writing has begun.
  add("RowDataEndsInsideARow",
      CdRecords().Add(149, SmallHeader()).Add(150, SegmentBody(2, {0, 1, 1, 0, 1, 0})).Add(151, colors),
      data);
  {
    std::vector<uint8_t> h = header_with(8, CAIRN_ROW_PACKED);
    add("PackedRunPastTheRow",
        CdRecords().Add(149, h).Add(150, SegmentBody(2, {247, 1, 247, 1})).Add(151, colors), data);
  }
  add("UnknownRowCoding",
      CdRecords().Add(149, header_with(8, 9)).Add(150, SegmentBody(2, rows)).Add(151, colors),
      CAIRN_ERR_BAD_ARGUMENT);
  // The records are sound but end while the colours are still awaited, so this is a missing bitmap
  // and not a bad record.
  add("BitmapWithoutItsColorTable",
      CdRecords().Add(153, U16s({1, 1, 0})).Add(149, SmallHeader()).Add(150, SegmentBody(2, rows)),
      TIFFX_ERR_NO_BITMAP);
  // AddWithLength states a record length of its own, here 400, whatever the body really holds.
  add("RecordLongerThanTheFile",
      CdRecords().Add(149, SmallHeader()).AddWithLength(150, 400, SegmentBody(2, rows)), bad);
  add("RecordShorterThanItsHead", CdRecords().AddWithLength(149, 4, {}), bad);
  add("ImageFileSizePastItsRecord", CdRecords().Add(148, {100, 0, 0, 0, 'a', 'b'}), bad);
  add("ImageFileAfterABitmapHeader", CdRecords().Add(149, SmallHeader()).Add(148, {2, 0, 0, 0, 'a', 'b'}),
      bad);
  // Takes the bare records without the lead-in that CdFile() puts before them.
  cases.push_back({"NotACdFile", CdRecords().Add(149, SmallHeader()).bytes(), bad});
  cases.push_back({"EmptyFile", {}, bad});
  return cases;
}

class BadRecordTest : public TiffExportTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadRecordTest, GivesItsStatusAndLeavesNoFile) {
  std::string cd = Path("CD0001");
  WriteFile(cd, GetParam().file);
  std::string tif = cd + ".TIF";
  // These failures come after the temporary file was created, so each must carry the reported bit,
  // produce exactly one text and have that file deleted.
  EXPECT_EQ(Export(cd, tif), GetParam().status | TIFFX_STATUS_REPORTED);
  EXPECT_FALSE(Exists(tif));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  ASSERT_EQ(HookTexts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Records, BadRecordTest, ::testing::ValuesIn(BadCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

TEST_F(TiffExportTest, StatusTextsComeFromTheLibraryOrTheStatusNumber) {
  std::string cd = Path("CD0001");
  WriteFile(cd, CdRecords().Add(149, SmallHeader()).CdFile());
  std::string tif = cd + ".TIF";
  uint8_t reserved[16] = {};
  EXPECT_EQ(export_(cd.c_str(), 3, nullptr, reserved, tif.c_str()),
            TIFFX_ERR_NO_BITMAP | TIFFX_STATUS_REPORTED);
  WriteFile(cd, CdRecords().Add(149, std::vector<uint8_t>(4)).CdFile());
  EXPECT_EQ(Export(cd, tif), CAIRN_ERR_BAD_COMPOSITE | TIFFX_STATUS_REPORTED);
  // A missing source is reported, unlike a missing output folder, because the source is opened
  // only after the file beside the output exists.
  EXPECT_EQ(Export(Path("missing"), tif), CAIRN_ERR_NO_SUCH_FILE | TIFFX_STATUS_REPORTED);
  std::vector<uint8_t> header = SmallHeader();
  header[4] = 4;
  WriteFile(cd, CdRecords().Add(149, header).CdFile());
  EXPECT_EQ(Export(cd, tif), TIFFX_ERR_UNSUPPORTED_DEPTH | TIFFX_STATUS_REPORTED);
  // Statuses outside the two text blocks are printed as high byte and low byte: 0x0260 gives
  // "#2:96" and 0x0103 gives "#1:3".
  EXPECT_EQ(HookTexts(), (std::vector<std::string>{
                             "Document does not contain Bitmap", "#2:96", "#1:3",
                             "Bitmap depth is not supported: only 1, 8 and 16 bits per pixel are exported"}));
  // Without a hook the status is marked all the same.
  CairnHookSet(CAIRN_HOOK_ERROR_TEXT, nullptr);
  EXPECT_EQ(Export(Path("missing"), tif), CAIRN_ERR_NO_SUCH_FILE | TIFFX_STATUS_REPORTED);
  EXPECT_FALSE(Exists(tif));
}

TEST_F(TiffExportTest, OutputThatCannotBeOpenedOrCreatedComesBackUnreported) {
  std::string cd = Path("CD0001");
  WriteFile(cd, BitmapRecords(Small()).CdFile());
  // The missing output is itself accepted as a new file; the status returned comes from creating
  // the temporary file in the same missing folder.
  EXPECT_EQ(Export(cd, Path("no-such-folder/out.TIF")), CAIRN_ERR_NO_SUCH_FILE);
  EXPECT_EQ(Export(cd, dir_), CAIRN_ERR_FILE_IO);  // a folder, not a file
  EXPECT_TRUE(HookTexts().empty());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(TiffExportTest, ExistingOutputIsReplacedWholeOrLeftAsItWas) {
  std::string cd = Path("CD0001");
  std::string tif = Path("picture.TIF");
  const std::vector<uint8_t> old = Bytes(5000, 11);
  WriteFile(tif, old);
  WriteFile(cd, CdRecords().Add(149, std::vector<uint8_t>(4)).CdFile());
  EXPECT_NE(Export(cd, tif), 0);
  EXPECT_EQ(ReadFile(tif), old);

  WriteFile(cd, BitmapRecords(Small()).CdFile());
  for (uint32_t flags : {3u, 3u | TIFFX_FLAG_KEEP_POSITION}) {
    // Restored for each flag value, because the previous export replaced it. The old 5000 bytes
    // are longer than the new file of 16 + 198 + 1536 = 1750 bytes, so any remainder would show in
    // the size.
    WriteFile(tif, old);
    ASSERT_EQ(Export(cd, tif, flags), 0);
    std::vector<uint8_t> f = ReadFile(tif);
    Layout l = ParseLayout(f);
    EXPECT_EQ(l.ifd_offset, 16u);
    EXPECT_EQ(f.size(), l.end + 1536) << "nothing of the old file may remain";
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"picture.TIF"});
}

TEST_F(TiffExportTest, RecordOrderAndSurplusRowsDoNotChangeTheImage) {
  TestBitmap b = Small();
  std::string cd = Path("CD0001");
  WriteFile(cd, BitmapRecords(b).CdFile());
  ASSERT_EQ(Export(cd, Path("a.TIF")), 0);
  // Tables before the segments, a pattern table, and a segment holding a row
  // past the height.
  std::vector<uint8_t> header = HeaderBody(b, 2);
  header[14] = 1;  // one pattern
  std::vector<uint8_t> more = b.rows;
  more.insert(more.end(), {9, 9, 9, 9});
  // The header counts two segments, and the empty one is counted but gives no rows. The other
  // holds three rows, of which the writer takes two, so the row of nines never reaches the file.
  // The first signature has its high byte set and must still be recognised by its low byte.
  WriteFile(cd, CdRecords()
                    .Add(0xFF00 | 149, header)
                    .Add(151, b.colors)
                    .Add(152, std::vector<uint8_t>(24, 1))
                    .Add(150, SegmentBody(0, {}))
                    .Add(150, SegmentBody(3, more))
                    .CdFile());
  ASSERT_EQ(Export(cd, Path("b.TIF")), 0);
  EXPECT_EQ(ReadFile(Path("a.TIF")), ReadFile(Path("b.TIF")));
}

TEST_F(TiffExportTest, ImageFileRecordIsCopiedAsItIs) {
  std::vector<uint8_t> body{7, 0, 0, 0};
  const std::vector<uint8_t> file{'G', 'I', 'F', '8', '9', 'a', 0};
  body.insert(body.end(), file.begin(), file.end());
  std::string cd = StoreAndCopyToCdFile(CdRecords().Add(153, U16s({15, 15, 0})).Add(148 | 0xFF00, body));
  // The web tool's copy keeps only part records after the graphic; 148 is
  // not one of them, so the CD file is written here directly.
  WriteFile(cd, CdRecords().Add(148, body).CdFile());
  // No bitmap header was seen, so ExportBitmap skips the TIFF writer and the output is the seven
  // embedded bytes, without the four-byte size before them.
  ASSERT_EQ(Export(cd, cd + ".TIF"), 0);
  EXPECT_EQ(ReadFile(cd + ".TIF"), file);
}

}  // namespace
}  // namespace tiffx::test
