// Lists such as the table of contents: ListGenerate writes one line per list
// mark of the story in text order (indented by the entry's level, then a
// tab), inserts the lines at the caret as one generated text, and then writes
// behind the tab of each line of the list just inserted the page on which its
// mark now stands; lines of earlier lists are left alone. List number 0, the table of contents, is
// followed by a page break.
#ifndef WORDPROC_DIALOGS_LIST_GENERATE_H_
#define WORDPROC_DIALOGS_LIST_GENERATE_H_

#include <cstddef>
#include <cstdint>

#include "core/slist.h"

struct TextStory;

namespace scrivane {

// The list's text block (bytes) and the margin kept free in it.
inline constexpr size_t kListBlockBytes = 20000;
inline constexpr size_t kListBlockMargin = 512;
// Levels a generated list covers: 1 to 7.
inline constexpr int32_t kListLevelFirst = 1;
inline constexpr int32_t kListLevelLast = 7;
// Program catalogue texts.
inline constexpr uint32_t kMsgCreatingContents = 299;
inline constexpr uint32_t kMsgCreatingList = 300;

inline constexpr int kListTextBytes = 128;

// The Create List block: which list (by its name in the title) and how.
typedef struct CreateListData {
  SList* list_names;    // the document's list names (ListNamesBuild)
  int16_t chosen_list;  // index into list_names
  char title[kListTextBytes];
  char sub_prefix[kListTextBytes];
  int16_t level_range;  // 0 all levels, 1 first to last
  int32_t first_level;  // 1-based
  int32_t last_level;
  int32_t all_levels_shown;  // what the level boxes show for all levels
  uint8_t page_numbers;
  uint8_t last_level_only;  // number only the lines before no deeper one
  SList* title_styles;
  int32_t title_style;  // 0-based: the document style in position n + 1
  SList* entry_styles;
  int32_t entry_style;
} CreateListData;

// Builds the list named by the block's title and inserts it at the caret of
// the story (its current frame). A title that names no list flashes the main
// window and inserts nothing.
void ListGenerate(TextStory* story, const CreateListData* block);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_LIST_GENERATE_H_
