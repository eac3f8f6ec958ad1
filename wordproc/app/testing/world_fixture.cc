#include "wordproc/app/testing/world_fixture.h"

#include <cstring>

#include "core/error_state.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/slist.h"
#include "platform/win/prompts.h"
#include "wordproc/app/catalogue_texts.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/requester.h"
#include "wordproc/app/styles.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"

namespace scrivane::testing {
namespace {

using scrivane::objects::SlotAttribute;

struct FrameLink {
  Object* next;
  Object* prev;
};

FrameLink* LinkOf(Object* o) { return static_cast<FrameLink*>(o->data); }

// The chain messages of a text frame, as the text engine answers them.
int32_t FrameMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  FrameLink* link = LinkOf(o);
  switch (message) {
    case KROMsgNew:
      link->next = link->prev = nullptr;
      break;
    case KROMsgFree:
      if (link->prev) LinkOf(link->prev)->next = link->next;
      if (link->next) LinkOf(link->next)->prev = link->prev;
      link->next = link->prev = nullptr;
      break;
    case KROMsgState: {  // page frames become active only when asked with reason 2
      if (!(o->flags & kObjectMasterCopy)) return static_cast<int32_t>(value);
      auto* record = static_cast<SelectRecord*>(pointer);
      return record && record->reason == 2 && value == 2 ? 2 : 0;
    }
    case KROMsgState + 1:
      return 0;
    case kMsgLink: {
      auto* next = static_cast<Object*>(pointer);
      if (!next) {
        if (link->next) LinkOf(link->next)->prev = nullptr;
        link->next = nullptr;
        return 0;
      }
      link->next = next;
      LinkOf(next)->prev = o;
      Attribute* story = SlotAttribute(o, kFrameText);
      if (story && SlotAttribute(next, kFrameText) != story) return ObjectConnectAttrib(next, story, kFrameText, 1);
      return 0;
    }
    case KROMsgLinked:
      *static_cast<Object**>(pointer) = value == 0 ? link->next : link->prev;
      return 0;
    default:
      break;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

intptr_t Requester(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t text, intptr_t choices,
                   intptr_t first, intptr_t second) {
  return HostRequest(target, operation, a, b, text, choices, first, second);
}

}  // namespace

void WorldTest::SetUp() {
  live_ = kro::MemLiveBlocks();
  ErrClear();
  kro::win::prompt_script::Reset();
  host = std::make_unique<WorldHost>();
  host->requester = &Requester;
  for (size_t i = 0; i < kCoreCatalogueTextCount; ++i)
    host->recording().catalogue[kCoreCatalogueTexts[i].number] = kCoreCatalogueTexts[i].text;
  ASSERT_EQ(GroupTypesRegister(), 0);
  constexpr uint32_t pos = kGroupPosition;
  static const uint32_t kFrameSlots[] = {
      kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrRepel,   pos,
      kAttrMeasure, pos, KROFourCC("BRDR"), pos, kAttrColour, pos, kAttrMeasure, pos, kAttrColour, pos,
      kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos, kAttrNumber,  pos,
      kAttrMeasure, pos, kAttrSwitch,  pos, kStoryType,   pos, 0};
  static const uint32_t kDrawingSlots[] = {kAttrMeasure, pos, kAttrMeasure, pos, kAttrMeasure, pos,
                                           kAttrMeasure, pos, kAttrColour,  pos, 0};
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kStoryType}, KRORegName, reinterpret_cast<TagData>("Text"),
                        KRORegDataSize, TagData{4}, KRORegObject, TagData{kTextFrameType}, KRORegName,
                        reinterpret_cast<TagData>("Text Frame"), KRORegDepends,
                        reinterpret_cast<TagData>(kFrameSlots), KRORegMsgFunc, reinterpret_cast<TagData>(&FrameMsg),
                        KRORegDataSize, TagData{sizeof(FrameLink)}, KRORegObject, TagData{kDrawingType},
                        KRORegName, reinterpret_cast<TagData>("Drawing"), KRORegDepends,
                        reinterpret_cast<TagData>(kDrawingSlots), KRORegMsgFunc, TagData{0}, KRORegDataSize,
                        TagData{0}, TagEnd),
            0);
  void* block = nullptr;
  ASSERT_EQ(_MemNew(&block, sizeof(DocRecord)), 0);
  std::memset(block, 0, sizeof(DocRecord));
  record = static_cast<DocRecord*>(block);
  DocFontListInit(record);
  PaletteToPrefs(nullptr, record->prefs.palette);
  record->prefs.page_width = 595440;
  record->prefs.page_height = 843336;
  GFontSpec spec{};
  std::strcpy(spec.face, "Arial");
  spec.size = 12000;
  spec.scale = 100 << 16;
  record->default_font = DocFontCreate(&spec, 0, record);
  ASSERT_NE(record->default_font, nullptr);
  record->host.default_font = static_cast<uint8_t>(record->default_font->number);
  ASSERT_EQ(StyleListInit(record), 0);
}

void WorldTest::TearDown() {
  if (record) {
    DocWorldFree(&record->world);
    StyleListClear(&record->styles);
    StyleListClear(&record->working_styles);
    DocFontsFreeAll(record);
    void* block = record;
    _MemDelete(&block, sizeof(DocRecord));
  }
  kro::MemFailAt(0);
  KROUnregister(KRORegObject, TagData{kTextFrameType}, KRORegObject, TagData{kDrawingType}, KRORegAttribute,
                TagData{kStoryType}, TagEnd);
  GroupTypesUnregister();
  host.reset();
  kro::win::prompt_script::Reset();
  ErrClear();
  EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
}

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

DocWorld* WorldTest::MakeWorld(const PageSetup& setup) {
  DocWorld* world = nullptr;
  EXPECT_EQ(DocWorldNew(&world, &setup, record), 0);
  record->world = world;
  return world;
}

Object* WorldTest::NewDrawing(uint16_t page, int32_t left, int32_t top, int32_t width, int32_t height) {
  DocWorld* world = record->world;
  Object* o = nullptr;
  EXPECT_EQ(ObjectNew(&o, kDrawingType, 1), 0);
  if (!o) return nullptr;
  int32_t values[4] = {left, top, width, height};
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
    if (o->def->id == kTextFrameType) out.push_back(o);
  }
  return out;
}

int32_t WorldTest::Slot(Object* o, int32_t slot) { return scrivane::objects::SlotValue(o, slot); }

Attribute* WorldTest::Story(Object* frame) { return SlotAttribute(frame, kFrameText); }

}  // namespace scrivane::testing
