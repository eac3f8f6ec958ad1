/*
 * Answers whether and how far a document shows footnotes, and builds and frees its note texts. The
 * page count relies on the shown test, which relies on the placement test, so a null document
 * gives false or 0 throughout. Freeing runs from the list to each note and its paragraphs, with
 * the document passed along to take back their fonts.
 */
#include "wordproc/text/text_notes.h"

#include <cstring>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_story.h"

bool TextNotesAtFoot(const DocRecord* document) {
  return document && document->note_settings[kNotePlacementAt] == kNotesAtFoot;
}

bool TextFootnotesShown(const DocRecord* document) {
  return TextNotesAtFoot(document) && document->note_texts.head && !SListIsEmpty(&document->note_texts);
}

int32_t TextNotePagesKept(const DocRecord* document) {
  if (!TextFootnotesShown(document)) return 0;
  // The list is not empty here, so tailpred is a real note and not the list header. A last_page of
  // 2 gives 3.
  const auto* last = reinterpret_cast<const NoteText*>(document->note_texts.tailpred);
  return last->last_page >= 0 ? last->last_page + 1 : 0;
}

NoteText* NoteTextNew(int32_t number, const char* text) {
  auto* note = static_cast<NoteText*>(MemCalloc(1, sizeof(NoteText)));
  if (!note) return nullptr;
  const size_t length = text ? strnlen(text, kNoteTextMax) : 0;
  note->text = static_cast<char*>(MemCalloc(1, length + 1));
  if (!note->text) {
    MemRelease(note);
    return nullptr;
  }
  if (length) std::memcpy(note->text, text, length);
  note->number = number;
  SListNew(&note->paras);
  return note;
}

void NoteTextClearParas(NoteText* note, DocRecord* document) {
  // ParaListFree takes a story, so a temporary one carries the document.
  TextStory owner{};
  owner.document = document;
  if (note->paras.head) ParaListFree(&note->paras, &owner, document ? 1 : 0);
  MemReleaseIfSet(note->display);
  note->display = nullptr;
}

void NoteTextFree(NoteText* note, DocRecord* document) {
  if (!note) return;
  NoteTextClearParas(note, document);
  MemReleaseIfSet(note->text);
  MemRelease(note);
}

void NoteTextListFree(DocRecord* document) {
  if (!document->note_texts.head) return;
  while (auto* note = static_cast<NoteText*>(SListRemHead(&document->note_texts)))
    NoteTextFree(note, document);
}
