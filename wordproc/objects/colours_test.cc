/*
 * Tests the colour lists, the palette and its chunk, the saved form of colour attributes, and the
 * way objects take and drop palette entries. The tests run on the fixture's world, which starts
 * with a palette; some free it and build another with PaletteCreate, and that order matters
 * because the world holds one palette at a time. Boxes with two colour slots serve as the objects,
 * and messages are sent straight to an attribute's message function to save and load it. Expected
 * values are written out in the tables, so a change to the default colours or names shows up here.
 */
#include "wordproc/objects/colours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "wordproc/objects/testing/objects_fixture.h"

namespace scrivane::testing {
namespace {

class ColoursTest : public ObjectsTest {
 protected:
  ColourList* List(int32_t kind) { return DocColourList(&world, kind); }
  std::string Name(int32_t i) { return world.palette->entries[i].name; }
};

// Each row checks one direction: value_of picks ColourListValue, otherwise ColourListIndexOf is
// asked. With a leading special item the 24 entries sit at 1 to 24, so "Define..." is at 25; in a
// plain list they sit at 0 to 23.
TEST_F(ColoursTest, ListsTurnIndexesIntoValuesAndBack) {
  struct Case {
    const char* what;
    int32_t kind;
    int32_t value;  // for IndexOf
    int32_t index;  // expected index, or the index asked for Value
    bool value_of;  // true: check ColourListValue(index) == value
  } cases[] = {
      {"red and mid red share a value: the first wins", 0, 0x3D47FF, 2, false},
      {"a special item shifts the indexes by one", 2, 0x3D47FF, 3, false},
      {"no colour in a plain list is the first colour", 0, kColourNone, 0, false},
      {"a value no entry has", 1, 0x123456, 0, false},
      {"the leading Transparent item is no colour", 1, kColourNone, 0, true},
      {"index 1 after Transparent is Black", 1, 0x000000, 1, true},
      {"Define... is no colour", 1, kColourNone, 25, true},
      {"beyond the list is no colour", 0, kColourNone, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value_of) {
      EXPECT_EQ(ColourListValue(List(c.kind), c.index), c.value);
    } else {
      EXPECT_EQ(ColourListIndexOf(List(c.kind), c.value), c.index);
    }
  }
  EXPECT_EQ(PaletteNearestIndex(&world, 0x3D47FF), 2);
  // A plain list has 24 entries and "Define...", which makes 25; the leading special item of the
  // other kinds makes 26.
  EXPECT_EQ(SListLength(&List(0)->items), 25);
  EXPECT_EQ(SListLength(&List(1)->items), 26);
  auto* first = reinterpret_cast<ColourItem*>(SListFirst(&List(2)->items));
  auto* last = reinterpret_cast<ColourItem*>(List(2)->items.tailpred);
  EXPECT_STREQ(first->text, "None");
  EXPECT_EQ(first->special, 1);
  EXPECT_STREQ(last->text, "Define...");
}

TEST_F(ColoursTest, NearestEntryIsTheFirstOfTheSmallestDistance) {
  // The three bytes differ by 3, 10 and 0, and the expected distance is 10, not the sum 13.
  EXPECT_EQ(ColourDistance(0x102030, 0x132a30), 10);
  EXPECT_EQ(PaletteNearestIndex(&world, 0x010101), 0);   // next to black
  EXPECT_EQ(PaletteNearestIndex(&world, 0x0000FE), 14);  // Bright Red
}

// A 'QKCO' body: count, the given triples, then names.
std::vector<uint8_t> Body(int16_t count, int triples, const std::vector<std::string>& names) {
  std::vector<uint8_t> body(2);
  // The count is copied in machine order because PaletteReadChunk expects it already converted.
  std::memcpy(body.data(), &count, 2);
  // The number of triples is separate from the count, so a body can promise more rows than it
  // holds, such as a count of 24 with 5 triples.
  for (int i = 0; i < triples; ++i) {
    body.push_back(static_cast<uint8_t>(i + 1));
    body.push_back(static_cast<uint8_t>(0x10 + i));
    body.push_back(static_cast<uint8_t>(0x80 + i));
  }
  // The range ends one past size(), which takes in the NUL that terminates each name in the chunk.
  for (const std::string& n : names) body.insert(body.end(), n.c_str(), n.c_str() + n.size() + 1);
  return body;
}

TEST_F(ColoursTest, PaletteChunkReadsOnlyWhatItsBodyHolds) {
  std::vector<std::string> thirty;
  for (int i = 0; i < 30; ++i) thirty.push_back("C" + std::to_string(i));
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    int changed;        // rows 0..changed-1 take file colours
    int named;          // rows 0..named-1 take file names
    const char* name0;  // the name row 0 ends with
  } cases[] = {
      {"count 30 loads 24 rows; names start after 30 triples", Body(30, 30, thirty), 24, 24, "C0"},
      {"count 10 changes rows 0-9",
       Body(10, 10, std::vector<std::string>(thirty.begin(), thirty.begin() + 10)), 10, 10, "C0"},
      {"a body cut short changes only the rows it holds", Body(24, 5, {}), 5, 0, "Black"},
      {"a name is cut to 12 characters", Body(1, 1, {"Thirteen chars"}), 1, 1, "Thirteen cha"},
      {"a count of 0 changes nothing", Body(0, 3, {"X", "Y", "Z"}), 0, 0, "Black"},
      {"a negative count changes nothing", Body(-3, 3, {"X", "Y", "Z"}), 0, 0, "Black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh default palette, as rows changed by the case before would
    // hide what this body left alone.
    PaletteFree(&world);
    PaletteSourceRow rows[kPaletteEntries];
    PaletteToPrefs(nullptr, rows);
    ASSERT_EQ(PaletteCreate(&world, rows), 0);
    ASSERT_EQ(PaletteReadChunk(&world, c.body.data(), static_cast<int32_t>(c.body.size())), 0);
    for (int i = 0; i < kPaletteEntries; ++i) {
      // The first byte of a triple lands in the low byte of the value: row 0 holds 01, 10, 80 and
      // must read as 0x801001.
      const int32_t file = (i + 1) | (0x10 + i) << 8 | (0x80 + i) << 16;
      EXPECT_EQ(PaletteColourValue(&world, i), i < c.changed ? file : static_cast<int32_t>(rows[i].value))
          << i;
      // Rows without a file name must keep the source name. The length is capped at 12, so a name
      // that fills all 12 characters is compared without relying on a NUL.
      if (i >= c.named) {
        EXPECT_EQ(Name(i), std::string(rows[i].name, ::strnlen(rows[i].name, 12))) << i;
      }
    }
    EXPECT_EQ(Name(0), c.name0);
  }
}

TEST_F(ColoursTest, PaletteChunkRoundTrips) {
  // The length is the count (2), two triples (6), "Twelve chars" with its NUL (13) and "b" with
  // its NUL (2), 23 in all. The temporary vector lives until the call has returned.
  ASSERT_EQ(PaletteReadChunk(&world, Body(2, 2, {"Twelve chars", "b"}).data(), 2 + 6 + 13 + 2), 0);
  void* block = nullptr;
  ASSERT_EQ(PaletteWriteChunk(&world, &block), 0);
  uint32_t size = _MemSize(block);
  uint32_t expected = 2;
  // An entry takes three colour bytes, its name and a NUL, so the one named "b" adds 5 bytes.
  for (int i = 0; i < kPaletteEntries; ++i) expected += 3 + static_cast<uint32_t>(Name(i).size()) + 1;
  EXPECT_EQ(size, expected);
  // The body is copied out before the block is freed, because it is read back into another palette
  // below.
  std::vector<uint8_t> body(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
  _MemFree(&block);
  std::vector<int32_t> values;
  std::vector<std::string> names;
  for (int i = 0; i < kPaletteEntries; ++i)
    values.push_back(PaletteColourValue(&world, i)), names.push_back(Name(i));
  PaletteFree(&world);
  // The second palette is built from blank rows, so the colours and names compared afterwards can
  // only come from the chunk.
  PaletteSourceRow rows[kPaletteEntries] = {};
  ASSERT_EQ(PaletteCreate(&world, rows), 0);
  ASSERT_EQ(PaletteReadChunk(&world, body.data(), static_cast<int32_t>(body.size())), 0);
  for (int i = 0; i < kPaletteEntries; ++i) {
    EXPECT_EQ(PaletteColourValue(&world, i), values[i]);
    EXPECT_EQ(Name(i), names[i]);
  }
  EXPECT_EQ(Name(0), "Twelve chars");
}

// The bytes follow from the saved form, high byte first: entry 5 is 0x80000000 | 5, no colour is
// -2 as it stands, and 0x112233 (blue 11, green 22, red 33) becomes 0x00332211.
TEST_F(ColoursTest, SavedFormsRoundTripByteExact) {
  struct Case {
    const char* what;
    int32_t entry;  // attach this palette entry, or -1 for a private value
    int32_t value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a palette entry is saved as its index", 5, 0, {0x80, 0x00, 0x00, 0x05}},
      {"no colour", -1, kColourNone, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"a private colour swaps red and blue", -1, 0x112233, {0x00, 0x33, 0x22, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Object* box = NewBox(0);
    if (c.entry >= 0) {
      ASSERT_EQ(ObjectSetColourIndex(box, kBoxColourA, c.entry), 0);
    } else {
      *reinterpret_cast<int32_t*>(KROAttrFromValue(box->slots[kBoxColourA])->value) = c.value;
    }
    auto& rec = host->recording();
    // Chunk and read position are reset together, so the load further down starts at the first
    // byte that this save wrote.
    rec.chunk.clear();
    rec.read_pos = 0;
    KROSaver saver{};
    saver.document = &world;
    Attribute* a = KROAttrFromValue(box->slots[kBoxColourA]);
    ASSERT_EQ(a->def->msgfunc(a, KROMsgSave, &saver, kro::kSaveDataPass), 0);
    EXPECT_EQ(rec.chunk, c.bytes);
    // Load into a fresh private attribute in the other slot.
    KROLoader loader{};
    loader.document = &world;
    Attribute* b = KROAttrFromValue(box->slots[kBoxColourB]);
    ASSERT_EQ(b->def->msgfunc(b, KROMsgLoad, &loader, kro::kLoadData), 0);
    // A private colour answers 24, the palette's count, while no colour answers -1 although the
    // slot still has an attribute.
    EXPECT_EQ(ObjectColourIndex(box, kBoxColourB),
              c.entry >= 0 ? c.entry : (c.value == kColourNone ? -1 : 24));
    EXPECT_EQ(*reinterpret_cast<int32_t*>(KROAttrFromValue(box->slots[kBoxColourB])->value),
              c.entry >= 0 ? PaletteColourValue(&world, c.entry) : c.value);
    DropBoxes();
  }
}

TEST_F(ColoursTest, AReferenceBeyondThePaletteLoadsAsNoColour) {
  Object* box = NewBox(0);
  auto& rec = host->recording();
  // The reference names entry 0x30, which is 48 and beyond the 24 entries. The load still succeeds
  // and gives no colour.
  rec.chunk = {0x80, 0x00, 0x00, 0x30};
  KROLoader loader{};
  loader.document = &world;
  Attribute* b = KROAttrFromValue(box->slots[kBoxColourB]);
  ASSERT_EQ(b->def->msgfunc(b, KROMsgLoad, &loader, kro::kLoadData), 0);
  EXPECT_EQ(ObjectColourIndex(box, kBoxColourB), -1);
  rec.chunk = {0x00, 0x00};  // a read that fails returns its error
  // The position is rewound so that the two bytes are there to be read; the saved form needs four,
  // so the read itself has to fail.
  rec.read_pos = 0;
  EXPECT_NE(b->def->msgfunc(b, KROMsgLoad, &loader, kro::kLoadData), 0);
}

TEST_F(ColoursTest, SettingAnIndexSharesTheEntryOrMakesAPrivateCopy) {
  Object* box = NewBox(0);
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, box, 1), 0);  // shares every attribute, as copies on other pages do
  copy->owner = copy->document = &world;
  copy->page = 1;
  SListAddBefore(copy, &pages[1].objects.tail);
  boxes.push_back(copy);
  // Only the box is passed in, yet the copy must end up on the entry's attribute too, since both
  // held the same one before.
  ASSERT_EQ(ObjectSetColourIndex(box, kBoxColourA, 3), 0);
  Attribute* green = world.palette->entries[3].attribute;
  EXPECT_EQ(KROAttrFromValue(box->slots[kBoxColourA]), green);
  EXPECT_EQ(KROAttrFromValue(copy->slots[kBoxColourA]), green) << "the copy follows";
  EXPECT_EQ(ObjectSetColourIndex(box, kBoxColourA, 3), kColourUnchanged);
  // "Define..." runs the Colours dialog on the object's entry; without one it changes nothing.
  ColoursSetDialogRunner(nullptr);
  // In a plain list the index 24 is "Define...", one past the last entry.
  EXPECT_EQ(ObjectSetColourIndex(box, kBoxColourA, kPaletteEntries), 1);
  // The runner is a plain function pointer, so the lambda cannot capture; a static variable
  // carries the selected entry out of it.
  static int32_t chosen = -2;
  ColoursSetDialogRunner([](DocWorld*, ColoursWork*, int32_t select) -> int32_t {
    chosen = select;
    return 0;
  });
  EXPECT_EQ(ObjectSetColourIndex(box, kBoxColourA, kPaletteEntries), kColourDialogRan);
  ColoursSetDialogRunner(nullptr);
  EXPECT_EQ(chosen, 3);
  EXPECT_EQ(KROAttrFromValue(box->slots[kBoxColourA]), green);
  // Dropping the colour must give the box an attribute of its own. Writing -2 into the shared one
  // would wipe entry 3 for every object that uses it, which the check on 0x55CC55 would catch.
  ASSERT_EQ(ObjectSetColourIndex(box, kBoxColourA, -1), 0);
  EXPECT_EQ(ObjectColourIndex(box, kBoxColourA), -1);
  EXPECT_EQ(PaletteColourValue(&world, 3), 0x55CC55) << "the entry keeps its colour";
  EXPECT_EQ(ObjectSetColourIndex(box, kBoxColourA, -1), kColourUnchanged);
  // A private colour near an entry snaps to it.
  *reinterpret_cast<int32_t*>(KROAttrFromValue(box->slots[kBoxColourA])->value) = 0x0000FE;
  EXPECT_EQ(ObjectColourIndex(box, kBoxColourA), kPaletteEntries);
  ObjectSnapColours(box);
  EXPECT_EQ(ObjectColourIndex(box, kBoxColourA), 14);
}

TEST_F(ColoursTest, AFailedPaletteLeavesNothingAllocated) {
  // The fixture's palette goes first, so the count of live blocks taken below is a baseline
  // without any palette.
  PaletteFree(&world);
  PaletteSourceRow rows[kPaletteEntries];
  PaletteToPrefs(nullptr, rows);
  const long live = kro::MemLiveBlocks();
  int failures = 0;
  // Each round makes a later allocation fail, until n passes the last one PaletteCreate makes and
  // the call succeeds. This reaches every failure point without knowing their number.
  for (long n = 1;; ++n) {
    kro::MemFailAt(n);
    int32_t err = PaletteCreate(&world, rows);
    // Failure is switched off before the checks, so that nothing they allocate can fail.
    kro::MemFailAt(0);
    if (err == 0) break;
    ++failures;
    EXPECT_EQ(err, kErrOutOfMemory) << n;
    EXPECT_EQ(world.palette, nullptr) << n;
    EXPECT_EQ(kro::MemLiveBlocks(), live) << n;
  }
  // The palette owns 24 attributes besides its array, so there must be more than 24 places to
  // fail; fewer would mean that the loop ended early.
  EXPECT_GT(failures, 24);
}

}  // namespace
}  // namespace scrivane::testing
