/*
 * Sets up and takes down the registered types, services and record that a document world depends
 * on, around each test. The host and its catalogue come first, then the group types, the text
 * services, the text frame type, the drawing type and last the document record. A test then calls
 * MakeWorld, which hangs the world on the record, where NewDrawing looks for it. The count of live
 * memory blocks taken at the start is compared at the very end.
 */
#include "wordproc/app/testing/world_fixture.h"

#include <cstring>

#include "core/error_state.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/slist.h"
#include "platform/win/prompts.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/catalogue_texts.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_rulers.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {
namespace {

using scrivane::objects::SlotAttribute;

// The host's hook carries its arguments as plain integers; this casts them back to the pointers
// and count they stand for.
intptr_t OpenCatalogue(intptr_t handle, intptr_t count, intptr_t name) {
  return HostOpenCatalogue(reinterpret_cast<uintptr_t*>(handle), static_cast<uint32_t>(count),
                           reinterpret_cast<const char*>(name));
}

// A document without a list of this kind answers index 0.
int32_t ColourIndex(DocWorld* world, int32_t kind, int32_t value) {
  ColourList* list = DocColourList(world, kind);
  return list ? ColourListIndexOf(list, value) : 0;
}

intptr_t Requester(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t text, intptr_t choices,
                   intptr_t first, intptr_t second) {
  return HostRequest(target, operation, a, b, text, choices, first, second);
}

}  // namespace

void WorldTest::SetUp() {
  // Counted before anything is set up, so blocks that were already live are not blamed on this
  // test.
  live_ = kro::MemLiveBlocks();
  ErrClear();
  kro::win::prompt_script::Reset();
  host = std::make_unique<WorldHost>();
  host->requester = &Requester;
  for (size_t i = 0; i < kCoreCatalogueTextCount; ++i)
    host->recording().catalogue[kCoreCatalogueTexts[i].number] = kCoreCatalogueTexts[i].text;
  ASSERT_EQ(GroupTypesRegister(), 0);
  host->catalogue = &OpenCatalogue;
  // Value-initialised, so a service not set below stays null.
  TextServices services{};
  services.colour_index = &ColourIndex;
  services.catalogue_handle = &ProgramCatalogueHandle();
  services.set_ruler_tabs = &ViewSetRulerTabs;
  services.invalidate_hruler = &ViewInvalidateHRuler;
  TextSetServices(&services);
  ASSERT_EQ(TextFrameRegister(), 0);
  constexpr uint32_t pos = kGroupPosition;
  // Pairs of attribute type and position, ended by 0: four measures, then a colour. The array is
  // static because the registration is given only its address, which has to outlive SetUp.
  static const uint32_t kDrawingSlots[] = {
      kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrColour, pos, 0};
  ASSERT_EQ(KRORegister(KRORegObject, TagData{kDrawingType}, KRORegName, reinterpret_cast<TagData>("Drawing"),
                        KRORegDepends, reinterpret_cast<TagData>(kDrawingSlots), KRORegMsgFunc, TagData{0},
                        KRORegDataSize, TagData{0}, TagEnd),
            0);
  ASSERT_EQ(NewDocRecord("Arial", &record), 0);
}

// The record goes while its types are still registered, and the text services are cleared only
// after the text frame type is gone. The block count comes last, when everything has been given
// back.
void WorldTest::TearDown() {
  FreeDocRecord(record);
  kro::MemFailAt(0);
  KROUnregister(KRORegObject, TagData{kDrawingType}, TagEnd);
  TextFrameUnregister();
  TextSetServices(nullptr);
  GroupTypesUnregister();
  host.reset();
  kro::win::prompt_script::Reset();
  ErrClear();
  EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
}

// The sheet widens with the cells, so each keeps the A4 width: two across give 1190880 units.
PageSetup WorldTest::Setup(int32_t across, int32_t flags) const {
  PageSetup s{};
  s.width = 595440 * across;
  s.height = 843336;
  s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = 72000;
  s.header = s.footer = 36000;
  s.columns = 1;
  s.gap = 18000;
  s.across = across;
  s.down = 1;
  s.flags = flags;
  return s;
}

// Call it once per test, since a second call overwrites the world pointer the record holds.
DocWorld* WorldTest::MakeWorld(const PageSetup& setup) {
  DocWorld* world = nullptr;
  EXPECT_EQ(DocWorldNew(&world, &setup, record), 0);
  record->world = world;
  return world;
}

// Needs a world from MakeWorld. Any page other than kMasterRight is used directly as an index into
// world->pages, so it must exist there.
Object* WorldTest::NewDrawing(uint16_t page, int32_t left, int32_t top, int32_t width, int32_t height) {
  DocWorld* world = record->world;
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, kDrawingType, 1), 0);
  if (!o) return nullptr;
  int32_t values[4] = {left, top, width, height};
  // Slots 0 to 3 are the four measures in kDrawingSlots; copying bytes writes each value whatever
  // type the slot pointer has.
  for (int i = 0; i < 4; ++i) std::memcpy(o->slots[i], &values[i], 4);
  o->owner = o->document = world;
  o->page = page;
  DocPage* p = page == kMasterRight ? world->right_master : world->pages[page];
  SListAddAfter(o, &p->objects);  // in front of the page's frames
  return o;
}

std::vector<Object*> WorldTest::Frames(DocPage* page) {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    // The list also holds drawings, so frames are picked out by their type.
    if (o->def->id == kTextFrameType) out.push_back(o);
  }
  return out;
}

int32_t WorldTest::Slot(Object* o, int32_t slot) { return scrivane::objects::SlotValue(o, slot); }

Attribute* WorldTest::Story(Object* frame) { return SlotAttribute(frame, kFrameText); }

}  // namespace scrivane::testing
