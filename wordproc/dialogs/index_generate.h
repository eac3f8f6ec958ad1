// The index of a story: IndexGenerate tidies the story's index marks,
// collects the document's index entries into their three-level tree, records
// the page of every occurrence and appends the whole index, one generated
// text, after a page break at the story's end. Every run appends a new index;
// nothing of an earlier one is removed.
//
// Texts sort byte by byte with A-Z folded to a-z and no locale, so digits
// come before letters, "10" before "9", and accented letters after "z".
#ifndef WORDPROC_DIALOGS_INDEX_GENERATE_H_
#define WORDPROC_DIALOGS_INDEX_GENERATE_H_

#include <cstddef>
#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/marker_records.h"

struct TextStory;

namespace scrivane {

// The generated index's text block and the margin the generator keeps free
// in it (bytes).
inline constexpr size_t kIndexBlockBytes = 40000;
inline constexpr size_t kIndexBlockMargin = 512;
// Program catalogue texts.
inline constexpr uint32_t kMsgIndexTitle = 270;
inline constexpr uint32_t kMsgCreatingIndex = 301;

// Field sizes of the Create Index block (bytes, the terminator included).
inline constexpr int kIndexTitleBytes = 128;
inline constexpr int kIndexShortBytes = 50;

// The Create Index block: the settings of IndexGenerate. Lives in the story
// of the current text frame; the style-name lists are the story's.
typedef struct CreateIndexData {
  char title[kIndexTitleBytes];
  char range_separator[kIndexShortBytes];
  char number_prefix[kIndexShortBytes];
  char number_separator[kIndexShortBytes];
  char sub_prefix[kIndexShortBytes];
  uint8_t letter_headings;
  uint8_t page_ranges;
  SList* title_styles;
  int32_t title_style;  // 0-based: the document style in position n + 1
  SList* heading_styles;
  int32_t heading_style;
  SList* entry_styles;
  int32_t entry_style;
} CreateIndexData;

// A page of a node's page list (IndexNode::references), ascending and unique.
typedef struct IndexPage {
  SListNode node;
  uint16_t page;  // from 1: the page's position in the document
} IndexPage;

// Builds and inserts the index for the story (its current frame). Failures
// flash the main window or report "Error: not enough memory!".
void IndexGenerate(TextStory* story, const CreateIndexData* block);

// Adds the page to (remove: takes it from) the page list of the node that
// matches the entry's texts, compared ignoring case. The tree is compacted
// (IndexTreeCompact).
void IndexTreeAddPage(IndexNode** tree, int32_t count, const IndexEntry* entry, int32_t remove,
                      uint16_t page);
// Inserts the page in ascending order unless present; with remove, deletes
// it when present. False when memory ran out.
bool PageListAdd(SList* list, int32_t remove, uint16_t page);
// Moves the nodes that merging left in the tree's arrays to their fronts and
// counts them; *count becomes the number of level-1 nodes.
void IndexTreeCompact(int32_t* count, IndexNode** tree);
// The byte order of index texts (null counts as empty): <0, 0, >0.
int32_t IndexTextCompare(const char* a, const char* b);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_INDEX_GENERATE_H_
