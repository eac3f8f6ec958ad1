/*
 * Sets up the smallest document the drawing-object code can work on and takes it down again. SetUp
 * goes from the core to the host, the attribute and object types, the page lists, the palette and
 * the variables, each step leaning on those before it. NewBox records the objects it makes, and
 * TearDown begins with those boxes because deleting them needs the world and its types.
 */
#include "wordproc/objects/testing/objects_fixture.h"

#include "core/array.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/selection.h"

namespace scrivane::testing {
namespace {

// The order is significant: entry i becomes catalogue message 126 + i, so Black is 126 and Brown,
// the last, is 149, just below the message at 150.
const char* const kColourNames[kPaletteEntries] = {
    "Black",      "White",     "Red",         "Green",     "Yellow",       "Blue",
    "Grey",       "Dark Grey", "Magenta",     "Purple",    "Bright Green", "Mid Green",
    "Dark Green", "Mid Red",   "Bright Red",  "Dark Red",  "Pale Yellow",  "Mid Yellow",
    "Brt Yellow", "Cyan",      "Bright Blue", "Dark Blue", "Light Brown",  "Brown"};

}  // namespace

void ObjectsTest::SetUp() {
  CoreTest::SetUp();
  // Created after the core is up, since its constructor replaces the core's host service variable.
  host = std::make_unique<WorldHost>();
  auto& catalogue = host->recording().catalogue;
  catalogue[124] = "Transparent";
  catalogue[125] = "None";
  catalogue[150] = "Define...";
  for (int i = 0; i < kPaletteEntries; ++i) catalogue[126 + i] = kColourNames[i];
  ASSERT_EQ(GroupTypesRegister(), 0);
  constexpr uint32_t pos = kGroupPosition;
  // Pairs of attribute type and group, ended by 0. Slot indexes follow from the order: four
  // measures at 0 to 3, colours at 4 and 5, then percent 6, number 7 and switch 8. The kBox
  // constants in the header rely on this.
  static const uint32_t kSlots[] = {kAttrMeasure,
                                    pos,
                                    kAttrMeasure,
                                    pos,
                                    kAttrMeasure,
                                    pos,
                                    kAttrMeasure,
                                    pos,
                                    kAttrColour,
                                    pos,
                                    kAttrColour,
                                    pos,
                                    kAttrPercent,
                                    pos,
                                    kAttrNumber,
                                    pos,
                                    kAttrSwitch,
                                    pos,
                                    0};
  ASSERT_EQ(KRORegister(KRORegObject, TagData{kTestBox}, KRORegName, reinterpret_cast<TagData>("Test Box"),
                        KRORegDepends, reinterpret_cast<TagData>(kSlots), TagEnd),
            0);
  world.owner = nullptr;
  SListNew(&world.selected_pages);
  SListNew(&world.inspectors);
  void* array = nullptr;
  // One entry more than the pages, because readers of this array take its count minus one as the
  // page count: 11 entries stand for 10 pages.
  ASSERT_EQ(_ArrayNew(&array, sizeof(DocPage*), kPages + 1, 0), 0);
  world.pages = static_cast<DocPage**>(array);
  // The lists need their sentinels before NewBox links anything into them.
  for (int i = 0; i < kPages; ++i) {
    SListNew(&pages[i].objects);
    SListNew(&pages[i].selected);
    world.pages[i] = &pages[i];
  }
  PaletteSourceRow rows[kPaletteEntries];
  PaletteToPrefs(nullptr, rows);
  ASSERT_EQ(PaletteCreate(&world, rows), 0);
  ASSERT_EQ(VariablesConstruct(&world, 0), 0);
}

// Runs SetUp backwards. The host is destroyed only after the palette, variables and page array are
// freed, and before the core it is plugged into.
void ObjectsTest::TearDown() {
  DropBoxes();
  VariablesDestruct(&world, 0);
  PaletteFree(&world);
  void* array = world.pages;
  _ArrayDelete(&array);
  KROUnregister(KRORegObject, TagData{kTestBox}, TagEnd);
  GroupTypesUnregister();
  host.reset();
  CoreTest::TearDown();
}

// Adds the box at the back of the page's list. The page indexes the fixture's array directly, so
// it must be 0 to 9. On failure the test is marked failed and null is returned.
Object* ObjectsTest::NewBox(uint16_t page) {
  Object* box = nullptr;
  EXPECT_EQ(ObjectNew(&box, kTestBox, 1), 0);
  if (!box) return nullptr;
  box->owner = box->document = &world;
  box->page = page;
  SListAddBefore(box, &pages[page].objects.tail);
  boxes.push_back(box);
  return box;
}

void ObjectsTest::DropBoxes() {
  // Each box is deselected and unlinked before it is deleted, so no list keeps a node inside freed
  // memory. A test that deletes a box itself must also take it out of boxes, or it would be
  // deleted twice.
  for (Object*& box : boxes) {
    ObjectSetSelected(box, kSelectNone);
    SListRemove(box);
    ObjectDelete(&box);
  }
  boxes.clear();
}

}  // namespace scrivane::testing
