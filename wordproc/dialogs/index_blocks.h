// The index blocks of the dialogs: the Insert Index Entry block with the
// entry lines its list shows, and the Create Index block with the story's
// style-name lists. Both live in the story of the current text frame, which
// must be a page's main text. Results: 0 done, 1 no such frame, slot taken
// or no memory.
#ifndef WORDPROC_DIALOGS_INDEX_BLOCKS_H_
#define WORDPROC_DIALOGS_INDEX_BLOCKS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/index_generate.h"

struct Object;
struct TextStory;

namespace scrivane {

// Texts of the entry blocks (bytes, the terminator included).
inline constexpr int kEntryTextBytes = 128;
// Display lines of the entry lists: 48 bytes of text, a space, a terminator.
inline constexpr int kDisplayTextBytes = 48;
inline constexpr int kDisplayLineBytes = kDisplayTextBytes + 2;
// At most this many styles are offered in the style combos.
inline constexpr int32_t kStyleNamesMax = 250;

typedef struct IndexEntryData {
  SList* lines;  // the entry lines (IndexEntryLine) of the collected tree
  char main[kEntryTextBytes];
  char first[kEntryTextBytes];
  char second[kEntryTextBytes];
  uint8_t include_all;
  uint8_t exclude;
} IndexEntryData;

// One line of the entry list: a node of the collected tree in tree order.
typedef struct IndexEntryLine {
  SListNode node;
  char* display;  // the line's own text
  char text[kDisplayLineBytes];
  IndexEntry* entry;  // the node's representative entry
  uint16_t level;     // 0 main entry, 1 first, 2 second sub-entry
} IndexEntryLine;

int32_t IndexEntryDataGet(DocWorld* world, IndexEntryData** out);
int32_t IndexEntryDataSet(DocWorld* world, const IndexEntryData* block);
int32_t IndexEntryDataApply(DocWorld* world, IndexEntryData* block);
int32_t IndexEntryDataFree(DocWorld* world, IndexEntryData* block);
// Fills main, first and second (kEntryTextBytes each) from the line at
// index: its main text and, for a sub-entry line, its first sub-entry; the
// text the dialog opened with goes into the first field left empty. *focus:
// 2, 3 or 4 for a line of level 0, 1 or 2. 0, or 1 without a text frame or
// such a line.
int32_t IndexEntryDataPickLine(DocWorld* world, SList* lines, int32_t index, char* main, char* first,
                               char* second, int32_t* focus);
// Makes a new entry of the block's texts and puts its mark into the text.
void IndexEntryInsert(TextStory* story, const IndexEntryData* block);
// The display text of a node's line: indent and text cut to the field.
void IndexLineText(char out[kDisplayLineBytes], const char* text, int32_t indent);

int32_t CreateIndexDataGet(DocWorld* world, CreateIndexData** out);
int32_t CreateIndexDataSet(DocWorld* world, const CreateIndexData* block);
int32_t CreateIndexDataApply(DocWorld* world, CreateIndexData* block);
int32_t CreateIndexDataFree(DocWorld* world, CreateIndexData* block);

// The story of the current text frame when it is a page's main text.
TextStory* MainTextStory(DocWorld* world, Object** frame);
// The story's style-name list (made empty, then one name per style of the
// document, at most kStyleNamesMax); a failed allocation ends it early.
SList* StyleNamesFill(TextStory* story, StyleNames which);
void StyleNamesFree(TextStory* story, StyleNames which);
// The selected text for an entry: first paragraph, at most 127 bytes, a tab
// written as backslash-t. Empty without a selection.
void EntrySelectedText(TextStory* story, char out[kEntryTextBytes]);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_INDEX_BLOCKS_H_
