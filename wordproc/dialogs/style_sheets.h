// The style sheets: the block the Style Sheets Format dialog edits, every
// operation on the working copy of the document's style list, the four-line
// description of a style, the import of another document's styles and the
// commit that re-formats the paragraphs of changed and deleted styles.
//
// The working list (DocRecord::working_styles) exists from Get to Free; the
// document list changes only at commit, so Free without a commit throws every
// edit away. Positions are 1-based indexes into a list, 0 standing for "No
// Style"; numbers are a style's identity (paragraphs hold them in 8 bits, so
// no style gets a number above 255).
//
// Every operation takes the DocWorld first and works only when the current
// text object is a text frame; 0 done, 1 otherwise.
#ifndef WORDPROC_DIALOGS_STYLE_SHEETS_H_
#define WORDPROC_DIALOGS_STYLE_SHEETS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

struct StyleEntry;

namespace scrivane {

// The highest style number a paragraph can hold.
inline constexpr int32_t kStyleNumberMax = 255;
// Longest style name, without its NUL.
inline constexpr int kStyleNameMax = 19;

// Catalogue texts (program catalogue unless said).
inline constexpr uint32_t kMsgSheetNoStyle = 311;
inline constexpr uint32_t kMsgRemovesAll = 313;
inline constexpr uint32_t kMsgPoints = 314;
inline constexpr uint32_t kMsgBold = 315, kMsgItalic = 316, kMsgUnderlined = 317;
inline constexpr uint32_t kMsgLeft = 320, kMsgRight = 321, kMsgFirstLine = 322;
inline constexpr uint32_t kMsgJustification = 323, kMsgTabs = 324, kMsgLineHeight = 325, kMsgSpacing = 326;
inline constexpr uint32_t kMsgDeleteStyle = 327;
inline constexpr uint32_t kMsgImportTitle = 329;
inline constexpr uint32_t kMsgReplaceStyle = 417;
inline constexpr uint32_t kMsgImportName = 420, kMsgImpName = 421;

typedef struct StyleSheetData {
  SList* all_names;        // StringNode: "No Style", then every working style's name
  int32_t current;         // the position the dialog opens on
  char name[20];           // the name at the current position
  int32_t one;             // 1
  SList* following_names;  // StringNode: every working style's name
  SList* based_on_names;   // the same again
  int32_t zero;            // 0
} StyleSheetData;

int32_t StyleSheetDataGet(DocWorld* world, StyleSheetData** out);
int32_t StyleSheetDataFree(DocWorld* world, StyleSheetData* block);
int32_t StyleSheetDataApply(DocWorld* world);

// Name (room kStyleNameMax + 1), based-on and following positions (a number
// no style has gives 1) and applies-to of the style at position.
int32_t StyleListFind(DocWorld* world, StyleSheetData* block, int32_t position, char* name, int16_t* based_on,
                      int16_t* following, int32_t* applies_to);
// The four description lines; they point into buffers the next call reuses.
int32_t StyleDescribe(DocWorld* world, StyleSheetData* block, int32_t position, const char* lines[4]);
int32_t StyleCreate(DocWorld* world, StyleSheetData* block, int16_t* position);
int32_t StyleDuplicate(DocWorld* world, StyleSheetData* block, int32_t source, int16_t* position);
int32_t StyleRename(DocWorld* world, StyleSheetData* block, int32_t position, const char* name);
int32_t StyleDelete(DocWorld* world, StyleSheetData* block, int32_t position);
int32_t StyleSelect(DocWorld* world, StyleSheetData* block, int32_t position);
int32_t StyleSetFollowing(DocWorld* world, StyleSheetData* block, int32_t position);
int32_t StyleSetAppliesTo(DocWorld* world, StyleSheetData* block, int32_t value);
int32_t StyleBaseOn(DocWorld* world, StyleSheetData* block, int32_t position);
int32_t StyleApplyToSelection(DocWorld* world, int32_t position);
// Imports the styles of the file named in the record's file_name (opened
// read-only). Always 0.
int32_t StyleImport(DocWorld* world, StyleSheetData* block);
// The import's second half: the record's import list (filled by the
// shell's reader of another document file) into the working list and the
// block's names, asking about clashes; the import list ends empty.
int32_t StyleImportMerge(DocWorld* world, StyleSheetData* block);

// The imported name for a clash answered No: "Import:%s", "Imp:%s", "~%s" or
// the last character replaced by "~", by the name's length.
void StyleImportName(const char* name, char out[20]);
// The style the style modes edit, and the working style at position (null
// beyond the list).
StyleEntry* StyleEdited(DocWorld* world);
StyleEntry* StyleWorkingAt(DocRecord* doc, int32_t position);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_STYLE_SHEETS_H_
