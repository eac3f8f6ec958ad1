/*
 * Holds the data behind the Insert List Entry and Create List dialogs. Get builds the name lists
 * and takes the block from the story's slot, failing while one is live; Set copies a caller's
 * block into the live one, Apply changes the document from it, and Free gives the block and the
 * name lists back. Both blocks point at one program-wide list of list names, so a rebuild shows
 * through whichever block holds it. A list made in the dialog carries a removal mark: inserting an
 * entry clears it, and freeing the block purges lists still marked.
 */
#include "wordproc/dialogs/list_blocks.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/string_list.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_story.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

// The deepest indent an entry line shows, so that some of its text is left.
constexpr int32_t kListIndentMax = 40;

struct NameLists {
  SList lists;
  SList entries;
  NameLists() {
    SListNew(&lists);
    SListNew(&entries);
  }
};
NameLists& Names() {
  static NameLists names;
  return names;
}

void Copy(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

template <typename T>
T* FirstOf(SList* list) {
  return list->head && !SListIsEmpty(list) ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
template <typename T>
T* NextOf(T* item) {
  return reinterpret_cast<T*>(SListNext(&item->node));
}

// Types the entry text after the mark: backslash-t a tab, a backslash before
// any other character that character, a backslash at the end ends the text.
void TypeEntryText(TextStory* story, Object* frame, const char* text) {
  // A backslash pair gives one backslash, and backslash-x gives x. The filter below runs on the
  // result, so an escaped character is still checked.
  std::string typed;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\') {
      typed += *p;
      continue;
    }
    if (!p[1]) break;
    ++p;
    typed += (*p == 't' || *p == 'T') ? '\t' : *p;
  }
  std::string allowed;
  for (char c : typed)
    if (TextCharAllowed(static_cast<uint8_t>(c)) && static_cast<uint8_t>(c) != kCharMarker &&
        static_cast<uint8_t>(c) != kCharMarker2)
      allowed += c;
  if (!allowed.empty())
    TextInsertChar(reinterpret_cast<const uint8_t*>(allowed.data()), static_cast<int32_t>(allowed.size()),
                   story, frame);
}

}  // namespace

SList* ListNames() { return &Names().lists; }
SList* ListEntryNames() { return &Names().entries; }

// Each node holds its display text inside itself, so one _MemDelete a node frees it all; the
// ListEntry it points to belongs to the document and stays.
void ListEntryNamesFree() {
  while (void* node = SListRemHead(&Names().entries)) _MemDelete(&node, 0);
}

// Indents two spaces a level up to 40: level 3 gives 6, level 20 and deeper stay at 40, and a
// negative level gives none.
void ListEntryLineText(char out[kDisplayLineBytes], const char* text, int32_t level) {
  IndexLineText(out, text, std::clamp(2 * level, 0, kListIndentMax));
}

int32_t ListNamesBuild(DocRecord* doc) {
  SList* names = ListNames();
  SListFreeNodes(names);
  for (auto* d = FirstOf<ListDef>(&doc->index_lists); d; d = NextOf(d))
    if (!StringListAppend(names, d->name)) {
      SListFreeNodes(names);
      return 0;
    }
  return 1;
}

int32_t ListEntryNamesBuild(const char* name, DocRecord* doc) {
  ListEntryNamesFree();
  ListDef* list = DialogListDefFind(name, doc);
  // An unknown name is no failure: the entry list is left empty and 1 is returned.
  if (!list) return 1;
  for (auto* e = FirstOf<ListEntry>(&list->entries); e; e = NextOf(e)) {
    void* block = nullptr;
    if (_MemNew(&block, sizeof(ListEntryName)) != 0 || !block) {
      ListEntryNamesFree();
      return 0;
    }
    std::memset(block, 0, sizeof(ListEntryName));
    auto* node = static_cast<ListEntryName*>(block);
    // text points into the node itself, so code that reads the node as a StringNode shows the
    // display line; the node must not be copied or moved in memory.
    node->text = node->display;
    node->entry = e;
    ListEntryLineText(node->display, e->name ? e->name : "", e->level);
    // Added before the tail, that is at the end, so rows keep the order of the document's entries.
    SListAddBefore(node, &Names().entries.tail);
  }
  return 1;
}

int32_t ListEntryDataGet(DocWorld* world, ListEntryData** out) {
  if (out) *out = nullptr;
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !out || StoryBlockLive(world, StoryBlock::kListEntry)) return 1;
  DocRecord* doc = story->document;
  if (!ListNamesBuild(doc)) return 1;
  const char* contents = DialogProgramText(kMsgContentsName);
  if (!ListEntryNamesBuild(contents, doc)) {
    SListFreeNodes(ListNames());
    return 1;
  }
  void* block = nullptr;
  // By now both name lists are built, so a failure here has to free both.
  if (StoryBlockGet(world, StoryBlock::kListEntry, sizeof(ListEntryData), &block, nullptr) != 0) {
    SListFreeNodes(ListNames());
    ListEntryNamesFree();
    return 1;
  }
  auto* data = static_cast<ListEntryData*>(block);
  std::memset(data, 0, sizeof *data);
  data->list_names = ListNames();
  data->entry_names = ListEntryNames();
  data->level = 1;
  TextHideSelection(nullptr, story, story->current_frame);
  EntrySelectedText(story, data->entry_text);
  Copy(data->list_name, sizeof data->list_name, contents);
  *out = data;
  return 0;
}

int32_t ListEntryDataSet(DocWorld* world, const ListEntryData* block) {
  auto* live = static_cast<ListEntryData*>(StoryBlockLive(world, StoryBlock::kListEntry));
  if (!live || !block) return 1;
  // When the caller has edited the live block itself there is nothing to copy. From another block
  // only the name, text and level are taken; the list pointers stay the live block's own.
  if (live != block) {
    Copy(live->list_name, sizeof live->list_name, block->list_name);
    Copy(live->entry_text, sizeof live->entry_text, block->entry_text);
    live->level = block->level;
  }
  return 0;
}

int32_t ListEntryDataApply(DocWorld* world, ListEntryData* block) {
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !block) return 1;
  ReportChange(world);
  ListEntryInsert(story, block);
  return 0;
}

int32_t ListEntryDataFree(DocWorld* world, ListEntryData* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  if (block && StoryBlockLive(world, StoryBlock::kListEntry) == block) {
    DialogListDefPurge(story->document);
    SListFreeNodes(ListNames());
    ListEntryNamesFree();
  }
  return StoryBlockFree(world, StoryBlock::kListEntry, block);
}

int32_t ListEntryDataSelectList(DocWorld* world, ListEntryData* block, int32_t index) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story || !block) return 1;
  const char* name = StringListItem(story->document, block->list_names, index);
  if (!name) return 1;
  Copy(block->list_name, sizeof block->list_name, name);
  ListEntryNamesBuild(block->list_name, story->document);
  return 0;
}

int32_t ListEntryDataSelectEntry(DocWorld* world, ListEntryData* block, int32_t index) {
  if (!DialogTextStory(world, nullptr) || !block) return 1;
  auto* node = index >= 0 && block->entry_names
                   ? static_cast<ListEntryName*>(SListFindNumber(block->entry_names, index))
                   : nullptr;
  // Entry levels count from 0 and the block's from 1; ListEntryInsert subtracts the 1 again, so
  // the new entry gets the chosen one's level: stored 2, shown 3, stored 2.
  block->level = node ? node->entry->level + 1 : 1;
  block->entry_text[0] = 0;
  return 0;
}

int32_t ListEntryDataNewList(DocWorld* world, SList* list_names, const char* name) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story || !name || !*name) return 1;
  DocRecord* doc = story->document;
  if (strcasecmp(name, kReservedListName) == 0 || DialogListDefFind(name, doc)) return 0;
  // Purging first gives back the numbers of lists made earlier and left without an entry, so that
  // one of them can serve this list.
  DialogListDefPurge(doc);
  const int32_t number = DialogListDefFreeNumber(doc);
  ListDef* list =
      number >= 0 ? DialogListDefNew(name, static_cast<uint16_t>(number | kListRemovalMark), doc) : nullptr;
  if (!list) {
    // Rebuilt on failure too, since the purge may have removed names that are still shown.
    ListNamesBuild(doc);
    DialogFlash();
    return 1;
  }
  // The names again: the purge may have taken some.
  ListNamesBuild(doc);
  (void)list_names;
  return 0;
}

void ListEntryInsert(TextStory* story, const ListEntryData* block) {
  DocRecord* doc = story->document;
  DocWorld* world = doc->world;
  Object* frame = story->current_frame;
  // The marks go before anything else, so the list used here outlives the purge in
  // ListEntryDataFree.
  DialogListDefClearMarks(doc);
  ListDef* list = DialogListDefFind(block->list_name, doc);
  if (!list) return;
  ListEntry* entry = DialogListEntryAdd(block->entry_text, list);
  if (!entry) {
    DialogFlash();
    return;
  }
  // Kept to 1 through 255 so that the level less one fits a byte: 0 is stored as 0, 300 as 254.
  const int32_t level = std::clamp(block->level, kListLevelMin, kListLevelMax);
  entry->level = static_cast<uint8_t>(level - 1);
  // Only the low four bits of the list number join the entry's id: id 0x120 in list 3 gives 0x123.
  const uint16_t id = static_cast<uint16_t>(entry->id | (list->number & 15));
  // Without a selection the mark goes in first and the text is typed after it. With one, the text
  // is already in the document, so only the mark is added.
  if (!StoryHasSelection(story)) {
    StoryMarkInsert(story, frame, kMarkerKindList, id);
    TypeEntryText(story, frame, block->entry_text);
  } else {
    StoryMarkInsert(story, frame, kMarkerKindList, id);
  }
  ReportChange(world);
}

int32_t CreateListDataGet(DocWorld* world, CreateListData** out) {
  if (out) *out = nullptr;
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !out || StoryBlockLive(world, StoryBlock::kCreateList)) return 1;
  if (!ListNamesBuild(story->document)) return 1;
  void* block = nullptr;
  if (StoryBlockGet(world, StoryBlock::kCreateList, sizeof(CreateListData), &block, nullptr) != 0) {
    SListFreeNodes(ListNames());
    return 1;
  }
  auto* data = static_cast<CreateListData*>(block);
  std::memset(data, 0, sizeof *data);
  data->list_names = ListNames();
  Copy(data->title, sizeof data->title, DialogProgramText(kMsgContentsName));
  Copy(data->sub_prefix, sizeof data->sub_prefix, "     ");
  data->first_level = kListLevelFirst;
  data->last_level = kListLevelLast;
  data->page_numbers = 1;
  // Filled last, after the steps that return an error, so the returns above have no style names to
  // free.
  data->title_styles = StyleNamesFill(story, StyleNames::kTitle);
  data->entry_styles = StyleNamesFill(story, StyleNames::kEntry);
  *out = data;
  return 0;
}

int32_t CreateListDataSet(DocWorld* world, const CreateListData* block) {
  auto* live = static_cast<CreateListData*>(StoryBlockLive(world, StoryBlock::kCreateList));
  if (!live || !block) return 1;
  if (live != block) *live = *block;
  return 0;
}

int32_t CreateListDataApply(DocWorld* world, CreateListData* block) {
  TextStory* story = MainTextStory(world, nullptr);
  if (!story || !block) return 1;
  ReportChange(world);
  ListGenerate(story, block);
  return 0;
}

int32_t CreateListDataFree(DocWorld* world, CreateListData* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  if (block && StoryBlockLive(world, StoryBlock::kCreateList) == block) SListFreeNodes(ListNames());
  StyleNamesFree(story, StyleNames::kTitle);
  StyleNamesFree(story, StyleNames::kEntry);
  return StoryBlockFree(world, StoryBlock::kCreateList, block);
}

}  // namespace scrivane
