// Find and Replace: the program-wide find block the modeless Find or
// Replace dialog edits, and find next, replace and replace all on the
// current text frame through the text engine's search.
//
// The document record keeps the last find and replace texts and options
// between dialogs (FindDataSetText, in the shell, copies them there); the
// searches here read them from the document. Searching changes nothing, so
// Find Next reports no change and Replace reports one only when it
// replaced: finding keeps the document unmodified and its undo history.
#ifndef WORDPROC_DIALOGS_FIND_REPLACE_H_
#define WORDPROC_DIALOGS_FIND_REPLACE_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

namespace scrivane {

// The find block the dialog edits: 50-byte find and replace texts, match
// case, whole word, direction (0 down).
typedef struct FindBlock {
  char find[50];
  char replace[50];
  uint8_t match_case;
  uint8_t whole_word;
  int16_t direction;
} FindBlock;

// The shell's request record (find_data.h); the searches read the
// document's find state instead.
struct FindData;

// Escape flags of the find text taken from a selection: tabs, updating
// times and dates, paragraph ends and no-break spaces in find notation.
inline constexpr uint32_t kFindSelectionEscapes = 79;

// Fills the block for a new dialog: the selection (or, without one, the
// document's last find text) as the find text, the last replace text and
// options. 1 without a text frame or while a block is out, else 0.
int32_t FindDataGet(DocWorld* world, FindBlock* block);
// Gives the program-wide block back; 0.
int32_t FindDataFree(FindBlock* block);

// Searches once with the document's find state (status "Finding...", not
// found: a beep and "Text not found"). An empty find text only signals an
// error. 1 without a text frame, else 0.
int32_t FindNextInDocument(DocWorld* world);
int32_t FindDataFindNext(DocWorld* world, FindData* data);
// Replaces the selection (when there is one) by the replace text. 1
// without a text frame, else 0.
int32_t FindDataReplace(DocWorld* world, FindData* data);
// Replaces every match from the caret on (upwards: back to the start) and
// shows "Replaced %d occurrence(s)". An upward run searches on from the
// start of each replacement, so a replacement holding the find text is
// passed over. 1 without a text frame, else 0; *count (when given) gets
// the number replaced.
int32_t FindDataReplaceAll(DocWorld* world, FindData* data, int32_t* count = nullptr);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_FIND_REPLACE_H_
