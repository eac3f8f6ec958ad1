// The tab block of the Tabs dialog: the tab stops of the current paragraph
// (or of the style being edited, mode 1) as a list of tab items, with the
// default tab distance and the fill characters.
//
// A tab item shows "position kind" ("26 mm Left"): the position in the
// current unit, plus the document's left printer offset for a paragraph.
// It also keeps the exact position and kind it was made with, so that a
// stop survives OK unmoved in any unit; the text is read back only when the
// user edits the position.
#ifndef WORDPROC_DIALOGS_TABS_DATA_H_
#define WORDPROC_DIALOGS_TABS_DATA_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

inline constexpr uint32_t kTabsModeParagraph = 0;
inline constexpr uint32_t kTabsModeStyle = 1;
// Tab kinds of the dialog (a paragraph's are one more).
inline constexpr uint16_t kTabLeft = 0, kTabRight = 1, kTabCentred = 2, kTabDecimal = 3;
// Room of an item's position text.
inline constexpr int32_t kTabItemPositionRoom = 50;

typedef struct TabItem {
  SListNode node;
  char* text;        // first two fields as a StringNode
  int32_t position;  // as shown, internal units
  uint16_t kind;
} TabItem;

typedef struct TabsData {
  int32_t position;  // of the tab being edited, as shown
  char fill[20];     // the dialog takes 3 characters, a paragraph keeps 2
  uint16_t kind;     // of the tab being edited
  SList* items;      // the story's tab item list
  int32_t default_distance;
  uint32_t mode;  // kTabsModeParagraph or kTabsModeStyle
} TabsData;

int32_t TabsDataGet(DocWorld* world, TabsData** out, uint32_t mode);
int32_t TabsDataStore(DocWorld* world, TabsData* block);
// The read-back result of the last item (0 for an empty list); 1 without a
// text frame.
int32_t TabsDataApply(DocWorld* world, TabsData* block);
int32_t TabsDataFree(DocWorld* world, TabsData* block);

// "position kind" into text (room: kTabItemPositionRoom + 20): the
// KROFormatUnits result.
int32_t TabItemFormat(DocWorld* world, int32_t position, uint16_t kind, char* text);
// Reads an item's text back: the KROParseUnits result; 0 with position 0
// and kind 0 for a text without a blank.
int32_t TabItemParse(DocWorld* world, const TabItem* item, int32_t* position, uint16_t* kind);
// The item at index: its kept position and kind, 0; 0 and nothing set when
// there is no such item.
int32_t TabItemGet(DocWorld* world, TabsData* block, int32_t index, int32_t* position, uint16_t* kind);
// A new item in position order (after those at an equal position), or null.
TabItem* TabItemAdd(DocWorld* world, SList* items, int32_t position, uint16_t kind);
// 0, or 1 when there is no item at index.
int32_t TabItemRemove(DocWorld* world, SList* items, int32_t index);
// Frees every item.
void TabItemsFree(SList* items);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_TABS_DATA_H_
