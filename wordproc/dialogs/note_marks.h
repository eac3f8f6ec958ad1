// The notes' view of a story's marks: every mark character of kind 1 in
// story order with its place, and the small edits the notes make with them
// (selecting between two places, saving and restoring the caret).
#ifndef WORDPROC_DIALOGS_NOTE_MARKS_H_
#define WORDPROC_DIALOGS_NOTE_MARKS_H_

#include <cstdint>
#include <vector>

#include "wordproc/dialogs/generated_text.h"
#include "wordproc/text/text_story.h"

namespace scrivane {

// Places (generated_text.h) in story order.
inline bool operator<(const StoryPlace& a, const StoryPlace& b) {
  return a.para < b.para || (a.para == b.para && a.index < b.index);
}

// One mark character of kind 1.
struct NoteMark {
  TextPosition at;  // the mark's place (offset in its line)
  StoryPlace place;
  TextRun* run;  // the mark's own run
  uint8_t character;
  int32_t id() const { return run->marker_number; }
};

// The marks of kind 1 on character (5 or 6) in story order.
std::vector<NoteMark> NoteMarksOf(TextStory* story, uint8_t character);
// The text position of a place (clamped to the story).
TextPosition StoryPosition(TextStory* story, const StoryPlace& place);
// The place of a text position.
StoryPlace StoryPlaceOf(TextStory* story, const TextPosition& at);
// The story's end.
TextPosition StoryEnd(TextStory* story);
// The position just after a mark character.
TextPosition AfterMark(const NoteMark& mark);
// Selects from one position to the other (the caret at the end).
void StorySelect(TextStory* story, const TextPosition& from, const TextPosition& to);
// Puts the caret at a place with an empty selection.
void StoryCaretTo(TextStory* story, const StoryPlace& place);
// Inserts a mark character of kind 1 with its own run at the caret, the
// document's fast formatting off meanwhile; TextInsertChar's answer.
int32_t NoteInsertMark(TextStory* story, Object* frame, uint8_t character, uint16_t id);
// The chain index of the frame that holds a position (the caret is put there
// and restored).
int32_t StoryPageOf(TextStory* story, const TextPosition& at);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_NOTE_MARKS_H_
