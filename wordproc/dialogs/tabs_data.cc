/*
 * Moves tab stops between a paragraph or a style and the list of items that a dialog edits.
 * TabsDataGet empties the list held in the story's dialog state and refills it from the source
 * chosen by mode. TabsDataApply frees the stops of that source and rebuilds them from the list, so
 * it must run before TabsDataFree empties the list. Item kinds are one lower than stop kinds, and
 * paragraph positions gain the left offset on the way in and lose it on the way out.
 */
#include "wordproc/dialogs/tabs_data.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/units.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

constexpr uint32_t kMsgTabLeft = 38;

int32_t LeftOffset(DocWorld* world) {
  DocRecord* doc = world ? world->owner : nullptr;
  return doc ? doc->extra_offsets[2] : 0;
}

const char* KindName(uint16_t kind) {
  // A kind above decimal is named as decimal, message 41. A stop kind of 0 arrives here as 65535
  // after the callers subtract 1, and so takes that name too.
  return DialogProgramText(kMsgTabLeft + (kind > kTabDecimal ? kTabDecimal : kind));
}

TabItem* ItemAt(SList* items, int32_t index) {
  return items && index >= 0 ? static_cast<TabItem*>(SListFindNumber(items, index)) : nullptr;
}

// The item must already be off its list. Its text is a separate block and goes first, as the
// pointer to it is lost with the item.
void ItemFree(TabItem* item) {
  if (item->text) {
    void* text = item->text;
    _MemFree(&text);
  }
  void* block = item;
  _MemDelete(&block, sizeof(TabItem));
}

}  // namespace

int32_t TabItemFormat(DocWorld*, int32_t position, uint16_t kind, char* text) {
  char number[kTabItemPositionRoom];
  const int32_t result = KROFormatUnits(number, position, sizeof number, 0);
  std::snprintf(text, kTabItemPositionRoom + 20, "%s %s", number, KindName(kind));
  return result;
}

int32_t TabItemParse(DocWorld*, const TabItem* item, int32_t* position, uint16_t* kind) {
  *position = 0;
  *kind = 0;
  const char* text = item && item->text ? item->text : "";
  // The split is at the last blank because the number part may hold one itself: "26 mm Left" gives
  // "26 mm" and "Left".
  const char* blank = std::strrchr(text, ' ');
  if (!blank) return 0;
  const char* word = blank + 1;
  *kind = kTabDecimal;
  // Decimal is set beforehand and the loop tests only the three other kinds, so an unrecognised
  // word counts as decimal.
  for (uint16_t k = kTabLeft; k < kTabDecimal; ++k)
    if (strcasecmp(word, KindName(k)) == 0) *kind = k;
  const std::string number(text, blank);
  int32_t value = 0;
  // An unknown unit gives position 0, yet its error code is still returned for the caller to see.
  const int32_t result = KROParseUnits(number.c_str(), &value, 0, nullptr);
  *position = result == kErrUnknownUnit ? 0 : value;
  return result;
}

int32_t TabItemGet(DocWorld*, TabsData* block, int32_t index, int32_t* position, uint16_t* kind) {
  TabItem* item = ItemAt(block ? block->items : nullptr, index);
  if (!item) return 0;
  *position = item->position;
  *kind = item->kind;
  return 0;
}

TabItem* TabItemAdd(DocWorld* world, SList* items, int32_t position, uint16_t kind) {
  if (!items) return nullptr;
  char text[kTabItemPositionRoom + 20];
  TabItemFormat(world, position, kind, text);
  void* block = nullptr;
  if (_MemNew(&block, sizeof(TabItem)) != 0 || !block) return nullptr;
  auto* item = static_cast<TabItem*>(block);
  const size_t length = std::strlen(text);
  void* copy = nullptr;
  if (_MemAlloc(&copy, static_cast<uint32_t>(length + 1)) != 0 || !copy) {
    // Without its text the item is given back before it is linked, so the list never holds a
    // half-made one.
    _MemDelete(&block, sizeof(TabItem));
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  item->text = static_cast<char*>(copy);
  item->position = position;
  item->kind = kind;
  for (SListNode* n = SListFirst(items); n; n = SListNext(n)) {
    // The strict comparison passes over equal positions: 72000 added to 36000, 72000, 144000 stops
    // at 144000 and goes in before it.
    if (reinterpret_cast<TabItem*>(n)->position > position) {
      SListAddBefore(item, n);
      return item;
    }
  }
  // No later item was found, or the list is empty; going in before the tail node appends.
  SListAddBefore(item, &items->tail);
  return item;
}

int32_t TabItemRemove(DocWorld*, SList* items, int32_t index) {
  TabItem* item = ItemAt(items, index);
  if (!item) return 1;
  SListRemove(item);
  ItemFree(item);
  return 0;
}

void TabItemsFree(SList* items) {
  if (!items || !items->head) return;
  while (auto* item = static_cast<TabItem*>(SListRemHead(items))) ItemFree(item);
}

int32_t TabsDataGet(DocWorld* world, TabsData** out, uint32_t mode) {
  void* block = nullptr;
  TextStory* s = nullptr;
  if (out) *out = nullptr;
  if (StoryBlockGet(world, StoryBlock::kTabs, sizeof(TabsData), &block, &s) != 0) return 1;
  auto* b = static_cast<TabsData*>(block);
  *b = TabsData{};  // the block comes from the heap uncleared
  *out = b;
  StoryDialogState* state = StoryDialogs(s);
  b->items = &state->tab_items;
  b->mode = mode;
  // The list belongs to the story's dialog state and outlives any one block, so items from an
  // earlier use must go before new ones are added.
  TabItemsFree(b->items);
  if (mode == kTabsModeStyle) {
    StyleEntry* style = state->edited_style;
    // With no style being edited, the caller still gets a valid block with an empty list and
    // result 0; a missing paragraph below is treated alike.
    if (!style) return 0;
    b->fill[0] = static_cast<char>(style->spacing[4]);
    b->fill[1] = static_cast<char>(style->spacing[5]);
    b->default_distance = style->indents[3];
    for (SListNode* n = SListFirst(&style->tabs); n; n = SListNext(n)) {
      const auto* tab = reinterpret_cast<const StyleTab*>(n);
      TabItemAdd(world, b->items, tab->position, static_cast<uint16_t>(tab->kind - 1));
    }
    return 0;
  }
  const Paragraph* p = TextSelectionStartPara(s);
  if (!p) return 0;
  b->fill[0] = static_cast<char>(p->format1);
  b->fill[1] = static_cast<char>(p->format2);
  b->default_distance = p->tab_interval;
  const int32_t offset = LeftOffset(world);
  for (SListNode* n = SListFirst(&p->tabs); n; n = SListNext(n)) {
    const TabStop* tab = TabOf(n);
    // With an offset of 17000, a stop at 72000 becomes an item at 89000. TabsDataApply takes the
    // same offset off again, so both must read the same field.
    TabItemAdd(world, b->items, tab->position + offset, static_cast<uint16_t>(tab->kind - 1));
  }
  return 0;
}

int32_t TabsDataStore(DocWorld* world, TabsData* block) {
  auto* live = static_cast<TabsData*>(StoryBlockLive(world, StoryBlock::kTabs));
  // This copies the items pointer, not the items, so both blocks then name one list.
  if (live && block && live != block) *live = *block;
  return 0;
}

int32_t TabsDataApply(DocWorld* world, TabsData* b) {
  if (!b) return 1;
  // Only a paragraph edit is reported here; a style edit is recorded through the style's own mark
  // further down.
  if (b->mode != kTabsModeStyle) ReportChange(world);
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s) return 1;
  int32_t result = 0;
  const int32_t count = b->items ? SListLength(b->items) : 0;
  if (b->mode == kTabsModeStyle) {
    StyleEntry* style = StoryDialogs(s)->edited_style;
    if (!style) return 1;
    while (void* tab = SListRemHead(&style->tabs)) _MemDelete(&tab, sizeof(StyleTab));
    for (int32_t i = 0; i < count; ++i) {
      int32_t position = 0;
      uint16_t kind = 0;
      result = TabItemGet(world, b, i, &position, &kind);
      if (result != 0) continue;
      void* block = nullptr;
      if (_MemNew(&block, sizeof(StyleTab)) != 0 || !block) continue;
      auto* tab = static_cast<StyleTab*>(block);
      tab->kind = kind + 1;
      tab->position = position;
      // Appending is enough, because TabItemAdd has kept the items in position order.
      SListAddBefore(tab, &style->tabs.tail);
    }
    style->indents[3] = b->default_distance;
    style->spacing[4] = static_cast<uint8_t>(b->fill[0]);
    // With an empty first character the second is stored as 0, so a byte left behind the end of
    // the text cannot become a fill.
    style->spacing[5] = static_cast<uint8_t>(b->fill[0] ? b->fill[1] : 0);
    style->mark = kStyleMarkChanged;
    return result;
  }
  Paragraph* p = TextSelectionStartPara(s);
  if (!p) return 1;
  SListFreeAll(&p->tabs);
  const int32_t offset = LeftOffset(world);
  for (int32_t i = 0; i < count; ++i) {
    int32_t position = 0;
    uint16_t kind = 0;
    result = TabItemGet(world, b, i, &position, &kind);
    if (result != 0) continue;
    auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    if (!tab) continue;
    tab->kind = static_cast<uint16_t>(kind + 1);
    tab->position = position - offset;
    SListAddBefore(tab, &p->tabs.tail);
  }
  p->tab_interval = b->default_distance;
  p->format1 = static_cast<uint8_t>(b->fill[0]);
  p->format2 = static_cast<uint8_t>(b->fill[0] ? b->fill[1] : 0);
  // Up to here only the paragraph at the start of the selection has changed. Its stops are clipped
  // before ParaApplyToSelection runs with the tab flags, so that call works from the clipped list.
  ColumnClipTabs(p, s, frame);
  ParaApplyToSelection(s, frame, kParaTabs | kParaTabGroup);
  return result;
}

int32_t TabsDataFree(DocWorld* world, TabsData* block) {
  TextStory* s = DialogTextStory(world, nullptr);
  if (!s) return 1;
  // Only the live block may empty the list, since a copy points to the same items. The list is
  // reached through the block, so this comes before the block is released.
  if (block && block == StoryBlockLive(world, StoryBlock::kTabs)) TabItemsFree(block->items);
  StoryBlockFree(world, StoryBlock::kTabs, block);
  return 0;
}

}  // namespace scrivane
