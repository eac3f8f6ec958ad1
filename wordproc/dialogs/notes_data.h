// The data blocks of the Notes and Insert Bookmark dialogs.
//
// NotesData works on a copy of the document's note texts: the dialog lists
// them by number, edits the chosen one, and "&Insert" adds one new note for
// the caret (once per run: Apply inserts a single reference). Apply writes
// the copy back, inserts the new note's reference and rebuilds the note
// texts; Free drops the copy, so a Cancel leaves the document as it was.
//
// BookmarkData proposes the selection as a bookmark name and holds the
// document's bookmark and note names for the dialog's list.
#ifndef WORDPROC_DIALOGS_NOTES_DATA_H_
#define WORDPROC_DIALOGS_NOTES_DATA_H_

#include <cstdint>

#include "core/slist.h"

struct DocWorld;

namespace scrivane {

// A display line holds at most this many characters.
inline constexpr int32_t kNoteLineMax = 40;
// The first and last page of a note the dialog has just made.
inline constexpr int32_t kNewNotePage = -10;
// Program catalogue texts: a new note's text, the cleared status text.
inline constexpr uint32_t kMsgNewNote = 438;
inline constexpr uint32_t kMsgNoStatus = 378;

// One working note.
struct NoteWork {
  SListNode node;
  int32_t number;
  int32_t first_page;
  int32_t last_page;
  char* text;  // null: the note has no text
};

struct NotesData {
  SList* lines;       // display lines (string nodes), one per working note
  uint32_t selected;  // index of the chosen note
  char text[1000];    // its text, at most 999 characters
  // The lists themselves and whether "&Insert" has made the run's new note.
  SList line_list;
  SList work;
  int32_t inserted;
};

int32_t NotesDataGet(DocWorld* world, NotesData** out);
// Writes the block's text into the chosen note (the dialog's last edit).
int32_t NotesDataStore(DocWorld* world, NotesData* block);
int32_t NotesDataNew(DocWorld* world, NotesData* block);
int32_t NotesDataSelect(DocWorld* world, NotesData* block, int32_t index);
int32_t NotesDataSetText(DocWorld* world, NotesData* block, int32_t index, const char* text);
int32_t NotesDataApply(DocWorld* world, NotesData* block);
int32_t NotesDataFree(DocWorld* world, NotesData* block);

// The display line of a note: "%d: " with its number, then its text, cut
// with "..." so that the line holds at most 39 characters; "???" without a
// text.
void NoteDisplayLine(int32_t number, const char* text, char out[kNoteLineMax + 1]);

struct BookmarkData {
  SList* names;  // the document's bookmark name list (string nodes)
  char name[40];
};

int32_t BookmarkDataGet(DocWorld* world, BookmarkData** out);
int32_t BookmarkDataApply(DocWorld* world, void* unused, const char* name);
int32_t BookmarkDataFree(DocWorld* world, BookmarkData* block);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NOTES_DATA_H_
