// The texts of the document's notes and their placement. The note-text list
// (NoteText, in note order) is the model: the endnote area at the end of the
// main story, or the footnote zones at the foot of the pages, are rebuilt
// from it and never edited in place.
//
// The generated text of the main story is the notes': inserting it afresh
// (before printing and merging) rebuilds the notes when the document places
// footnotes and has notes; laying it out after an edit places the footnotes
// again only when a reference has moved to another page; updating it on a
// newly opened document recovers the note texts from the saved note area.
#ifndef WORDPROC_DIALOGS_NOTE_TEXTS_H_
#define WORDPROC_DIALOGS_NOTE_TEXTS_H_

#include <cstdint>

struct DocRecord;
struct Object;
struct TextStory;

namespace scrivane {

// Rebuilds the display texts, removes the old note area and lays the notes
// out in the document's placement. 0.
int32_t NoteTextsRebuild(Object* frame, TextStory* story);
// Rebuilds the note-text list from the story's note area.
void NoteTextsRecover(Object* frame, TextStory* story);

// The main story's generated text.
void GeneratedTextInsert(TextStory* story, Object* frame);
void GeneratedTextLayout(DocRecord* document);
void DocumentFieldsUpdate(Object* frame, TextStory* story);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NOTE_TEXTS_H_
