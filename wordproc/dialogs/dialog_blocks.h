// The data-block protocol of the word processor's dialogs and the message
// functions of the commands that run them.
//
// A dialog never changes the text itself: Get fills a block from its home
// (the story of the current text frame, the document record or a
// program-wide slot), the dialog edits it, Apply writes it back and Free
// releases it. A home holds one live block per type: a second Get while the
// slot is taken answers 1 (busy). Results: 0 done, 1 no current text frame,
// slot taken or no memory.
//
// A run of the Font, Paragraph Format or Tabs dialog is one undo step,
// however often Apply is pressed: the first apply puts a format undo record
// into the world's pending slot (FormatDialogRun::Applying), and after the
// dialog the command "Font", "Paragraph" or "Tabs" adopts it; a Cancel after
// an Apply runs "Undo".
#ifndef WORDPROC_DIALOGS_DIALOG_BLOCKS_H_
#define WORDPROC_DIALOGS_DIALOG_BLOCKS_H_

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

namespace kro::ui {
class CDialog;
}

struct Object;
struct TextStory;
struct StyleEntry;

namespace scrivane {

// The story slots of the blocks built so far.
enum class StoryBlock : int32_t {
  kFont,
  kParagraph,
  kTabs,
  kIndexEntry,
  kCreateIndex,
  kListEntry,
  kCreateList,
  kBookmark,
  kNotes,
  kStats,
  kMoreStats,
  kStyleSheet,
  kCount
};

// The story's style-name lists of the Create Index and Create List blocks.
enum class StyleNames : int32_t { kTitle, kHeading, kEntry, kCount };

// What the dialogs keep per story beside the text engine's own record: one
// slot per block type, the style the style modes edit, and the tab item list.
struct StoryDialogState {
  void* blocks[static_cast<int32_t>(StoryBlock::kCount)] = {};
  StyleEntry* edited_style = nullptr;
  SList tab_items;
  SList style_names[static_cast<int32_t>(StyleNames::kCount)];
  // The Style Sheets block's all-names, following-names and based-on-names
  // lists, and the previous version of a style while its paragraphs are
  // re-formatted.
  SList sheet_names[3];
  StyleEntry* old_version = nullptr;
  StoryDialogState() {
    SListNew(&tab_items);
    for (SList& names : style_names) SListNew(&names);
    for (SList& names : sheet_names) SListNew(&names);
  }
};
// The story's state, made on first use; null for a null story.
StoryDialogState* StoryDialogs(TextStory* story);
// Forgets the story's state (its blocks must be freed).
void StoryDialogsForget(TextStory* story);
// The style the style modes of the font, paragraph and tab blocks edit.
void StoryEditedStyleSet(TextStory* story, StyleEntry* style);

// The current text frame of the document and its story: null unless the
// current text object is a text frame ('QMTF'). The frame becomes its
// story's current frame.
TextStory* DialogTextStory(DocWorld* world, Object** frame);

// Get's common part for a story block: the current story, a free slot, a
// zero-filled block of size stored in it and handed out. 0, or 1.
int32_t StoryBlockGet(DocWorld* world, StoryBlock kind, uint32_t size, void** out, TextStory** story);
// Free's common part: the block of the slot released, the slot cleared. 0,
// 1 without a text frame; a block that is not the slot's is left alone.
int32_t StoryBlockFree(DocWorld* world, StoryBlock kind, void* block);
// The live block of the current story's slot, or null.
void* StoryBlockLive(DocWorld* world, StoryBlock kind);

// Reports a change before an Apply (host operation 4, count a change).
void ReportChange(DocWorld* world);

// The view's timer is held still while a dialog runs (the page layout's
// timer flag is 0), and restored on every path.
class TimerHold {
 public:
  explicit TimerHold(DocRecord* doc);
  ~TimerHold();
  TimerHold(const TimerHold&) = delete;
  TimerHold& operator=(const TimerHold&) = delete;

 private:
  PageLayout* layout_;
  int32_t saved_;
};

// Running a block dialog from a command (message 37): get, then show (fill
// the dialog, run it modally, copy its members back on OK; answers IDOK or
// IDCANCEL), then confirm (set and apply, given the answer), then release.
// Answers get's result; without a block nothing is shown.
struct BlockDialogSteps {
  std::function<int32_t(void** block)> get;
  std::function<int(void* block)> show;
  std::function<void(void* block, int answer)> confirm;
  std::function<void(void* block)> release;
};
int32_t RunBlockDialog(DocWorld* world, const BlockDialogSteps& steps);

// The undo side of a format dialog's run. kind: 72 "Font", 73 "Paragraph",
// 74 "Tabs".
class FormatDialogRun {
 public:
  FormatDialogRun(DocWorld* world, int32_t kind) : world_(world), kind_(kind) {}
  // Called before every apply of the dialog: the first time the undo record
  // of the current story is begun and the applied flag set.
  void Applying();
  bool applied() const { return applied_ != 0; }
  // After the dialog: with an apply, the record takes the caret and
  // selection and the command adopts it; then release runs; a Cancel after
  // an apply runs "Undo".
  void Finish(int answer, const std::function<void()>& release);

 private:
  DocWorld* world_;
  int32_t kind_;
  int32_t applied_ = 0;
};

// Check boxes of a three-state dialog that started decided: a click never
// brings them back to indeterminate (a click that would, clears them).
class DecidedChecks {
 public:
  // At the first load: remembers the boxes among ids that are not indeterminate.
  void Decide(kro::ui::CDialog* dialog, std::initializer_list<int> ids);
  // After a click on box id.
  void Clicked(kro::ui::CDialog* dialog, int id) const;

 private:
  std::vector<int> decided_;
};

// The notification of an edit that loses the focus.
inline constexpr uint16_t kEditKillFocus = 0x0200;

// Format undo kinds.
inline constexpr int32_t kUndoKindFont = 72;
inline constexpr int32_t kUndoKindParagraph = 73;
inline constexpr int32_t kUndoKindTabs = 74;

// Command message functions (self: the DocWorld).
// "StyleSheets", "Find", "Insert", "SpellCheck", "AutoCorrect", "Thesaurus",
// "Statistics", "Sort", "Document": the state follows the text object on
// message 34; message 37 does nothing; 0 always.
int32_t DialogCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// Message 34: the claiming command is disabled without a text object.
int32_t TextCommandState(DocWorld* world, void* delivery, intptr_t value);
// "Font", "Paragraph", "Tabs": message 37 adopts the pending record with the
// first frame of the chain, 38 undoes it through the frame, 4 frees it.
int32_t FontCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t ParagraphCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t TabsCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_DIALOG_BLOCKS_H_
