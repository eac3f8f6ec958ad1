// The list blocks of the dialogs: the Insert List Entry block with the name
// lists its dialog shows, and the Create List block. Both live in the story
// of the current text frame, which must be a page's main text. Results: 0
// done, 1 no such frame, slot taken or no memory.
#ifndef WORDPROC_DIALOGS_LIST_BLOCKS_H_
#define WORDPROC_DIALOGS_LIST_BLOCKS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/dialogs/index_blocks.h"
#include "wordproc/dialogs/list_generate.h"

struct TextStory;

namespace scrivane {

// A list may not take this name (compared ignoring case).
inline constexpr char kReservedListName[] = "ToC";
// Levels typed into the dialog are kept within these.
inline constexpr int32_t kListLevelMin = 1;
inline constexpr int32_t kListLevelMax = 255;

typedef struct ListEntryData {
  SList* list_names;   // one node per list (StringNode)
  SList* entry_names;  // one node per entry of the chosen list (ListEntryName)
  char list_name[kEntryTextBytes];
  char entry_text[kEntryTextBytes];
  int32_t level;  // 1-based
} ListEntryData;

// A node of the entry-name list: StringNode's fields first.
typedef struct ListEntryName {
  SListNode node;
  char* text;  // the node's own display text
  char display[kDisplayLineBytes];
  ListEntry* entry;
} ListEntryName;

int32_t ListEntryDataGet(DocWorld* world, ListEntryData** out);
int32_t ListEntryDataSet(DocWorld* world, const ListEntryData* block);
int32_t ListEntryDataApply(DocWorld* world, ListEntryData* block);
int32_t ListEntryDataFree(DocWorld* world, ListEntryData* block);
// The chosen list's name goes into the block; its entry names are rebuilt.
int32_t ListEntryDataSelectList(DocWorld* world, ListEntryData* block, int32_t index);
// The level of the entry at index (plus one), or 1 when there is none.
int32_t ListEntryDataSelectEntry(DocWorld* world, ListEntryData* block, int32_t index);
// Makes a list of a new name, marked for removal unless its entry is
// applied; earlier such lists go first. A reserved or present name does
// nothing; 0, or 1 (after a flash) when no number is free or memory ran out.
int32_t ListEntryDataNewList(DocWorld* world, SList* list_names, const char* name);
// Adds the block's entry to its list and puts the mark into the text.
void ListEntryInsert(TextStory* story, const ListEntryData* block);

// The document's list names (rebuilt) and the entry names of the list
// called name: 1, or 0 after freeing what was built when memory ran out.
int32_t ListNamesBuild(DocRecord* doc);
int32_t ListEntryNamesBuild(const char* name, DocRecord* doc);
// The program-wide name lists.
SList* ListNames();
SList* ListEntryNames();
void ListEntryNamesFree();
// The display text of an entry of 0-based level: two spaces a level, the
// text cut to the field and followed by a space when cut.
void ListEntryLineText(char out[kDisplayLineBytes], const char* text, int32_t level);

int32_t CreateListDataGet(DocWorld* world, CreateListData** out);
int32_t CreateListDataSet(DocWorld* world, const CreateListData* block);
int32_t CreateListDataApply(DocWorld* world, CreateListData* block);
int32_t CreateListDataFree(DocWorld* world, CreateListData* block);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_LIST_BLOCKS_H_
