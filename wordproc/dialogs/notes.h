// Notes and bookmarks in the text: the reference marks of notes and their
// numbering, the repair after deletions, bookmark insertion and the jumps to
// a bookmark or note.
//
// A note reference is character 6 with mark kind 1 and the note's id (0 for
// the first note of the story, in reference order); its anchor in the
// endnote area is character 6 with id 2048 + the note's id, and the end of
// the note area is character 6 with id 4095. A bookmark is character 5 with
// kind 1 and an id from 4096. Note records share the document's bookmark
// list: the record of note n has id n and the name "Note #" followed by the
// first note number plus n.
//
// Ids always run 0, 1, 2, ... in reference order: every edit that inserts or
// deletes references renumbers marks, records, names and note texts together,
// with the document's note-update guard set while the notes edit their own
// marks.
#ifndef WORDPROC_DIALOGS_NOTES_H_
#define WORDPROC_DIALOGS_NOTES_H_

#include <cstdint>

#include "core/slist.h"

struct DocRecord;
struct GInfo;
struct Object;
struct TextRun;
struct TextServices;
struct TextStory;
struct Bookmark;

namespace scrivane {

// Mark ids.
inline constexpr int32_t kNoteAnchorBase = 2048;
inline constexpr int32_t kNoteAreaEnd = 4095;
inline constexpr int32_t kNoteBookmarkBase = 4096;
// The longest bookmark name.
inline constexpr int32_t kBookmarkNameMax = 39;

// One node of the deleted-note queue.
struct NoteQueueNode {
  SListNode node;
  uint16_t id;
};

// The id a note inserted at the caret gets (insert 0), or inserts the
// reference there and answers the new note's id. -1 when the caret is not
// in a page's main flow (an error is signalled) or after the note area (the
// main window flashes), or when the note's record cannot be made.
int32_t NoteInsert(TextStory* story, int32_t insert);

// Processes the deleted-note queue: removes the texts of deleted notes,
// their anchors or references and records, and renumbers the later notes.
// Acts only while the document's active object is a page's main flow frame
// and the note-update guard is clear.
void NotesRepairDeleted(DocRecord* document);

// Jumps to the mark of the last inserted note or bookmark (flashes when
// there is none).
void NoteGoToLast(DocRecord* document);
// Jumps to the mark of a bookmark or note record, searching the active
// frame's story first, then the other text frames.
void BookmarkGoTo(Bookmark* record, DocRecord* document);

// Creates a bookmark of that name at the caret. A name equal to "##NOTE",
// beginning with "Note #" (either in any case), or already in use is
// refused without a reaction; no free id or no memory flashes.
void BookmarkInsert(const char* name, TextStory* story);

// Fills the document's bookmark name list (notes included, in list order):
// 1, or 0 when memory ran out (the list is then empty).
int32_t BookmarkNamesBuild(DocRecord* document);
// Frees the document's bookmark name list.
void BookmarkNamesFree(DocRecord* document);

// The text engine's release of a mark run: counts the reference off its
// record; when the last mark of kind 1 goes, queues a note id (unless the
// guard is set) and deletes the record (a note record only without the
// guard).
int32_t NoteMarkerRelease(TextStory* story, TextRun* run, DocRecord* document);

// Fills the note hooks of the text engine's services (the mark release,
// the repair, the jump, the generated text).
void NotesFillTextServices(TextServices* services);

// Internal to the notes: the note records' mark counts taken again from the
// story's marks (after the notes renumbered marks themselves).
void NoteMarksRecount(TextStory* story);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NOTES_H_
