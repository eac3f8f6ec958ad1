/*
 * Finds the note marks in a story by walking its paragraphs, lines and characters, and moves the
 * caret and selection among them. A spot has two forms: a TextPosition points at a live paragraph
 * and line, while a StoryPlace holds only numbers. Callers that edit the story therefore keep a
 * place and turn it back into a position afterwards.
 */
#include "wordproc/dialogs/note_marks.h"

#include <algorithm>

#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_relayout.h"

namespace scrivane {

std::vector<NoteMark> NoteMarksOf(TextStory* story, uint8_t character) {
  std::vector<NoteMark> out;
  if (!story->para_list || !story->paras.head) return out;
  int32_t para_no = 0;
  for (SListNode* pn = SListFirst(&story->paras); pn; pn = SListNext(pn), ++para_no) {
    Paragraph* p = ParaOf(pn);
    int32_t index = 0;
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
      TextLine* l = LineOf(ln);
      for (int32_t k = 0; k < l->length; ++k) {
        if (l->start[k] != character) continue;
        // The byte alone is not enough: its run must also carry the bookmark kind.
        TextRun* run = ParaFindRun(p, static_cast<uint32_t>(index + k));
        if (!run || run->marker_kind != kMarkerKindBookmark) continue;
        out.push_back(NoteMark{TextPosition{p, l, static_cast<uint16_t>(k)}, StoryPlace{para_no, index + k},
                               run, character});
      }
      // Indexes run on across lines: after a line of 10, offset 3 on the next line is index 13.
      index += l->length;
    }
  }
  return out;
}

TextPosition StoryPosition(TextStory* story, const StoryPlace& place) {
  TextPosition at{};
  PlacePosition(story, place, &at.para, &at.line, &at.offset);
  return at;
}

StoryPlace StoryPlaceOf(TextStory* story, const TextPosition& at) {
  return PlaceOf(story, at.para, at.line, at.offset);
}

// Needs at least one paragraph holding a line.
TextPosition StoryEnd(TextStory* story) {
  Paragraph* p = ParaOf(story->paras.tailpred);
  TextLine* l = LineOf(p->lines.tailpred);
  return TextPosition{p, l, static_cast<uint16_t>(l->length)};
}

TextPosition AfterMark(const NoteMark& mark) {
  return TextPosition{mark.at.para, mark.at.line, static_cast<uint16_t>(mark.at.offset + 1)};
}

void StorySelect(TextStory* story, const TextPosition& from, const TextPosition& to) {
  story->caret.para = to.para;
  story->caret.line = to.line;
  story->caret.offset = to.offset;
  TextCaretRefresh(story);
  // Set after the caret refresh, so these values are the ones that stand.
  story->sel_start = story->sel_anchor = from;
  story->sel_end = to;
}

void StoryCaretTo(TextStory* story, const StoryPlace& place) {
  const TextPosition at = StoryPosition(story, place);
  StorySelect(story, at, at);
}

int32_t NoteInsertMark(TextStory* story, Object* frame, uint8_t character, uint16_t id) {
  DocWorld* world = story->document->world;
  const uint8_t fast = world ? world->fast_format : 0;
  if (world) world->fast_format = 0;
  story->pending_marker_kind = kMarkerKindBookmark;
  story->pending_marker_number = id;
  const int32_t result = TextInsertChar(&character, 1, story, frame);
  // Cleared so that later typing does not inherit the mark.
  story->pending_marker_kind = 0;
  story->pending_marker_number = 0;
  // Puts back the saved value, so formatting that was already off stays off.
  if (world) world->fast_format = fast;
  return result;
}

int32_t StoryPageOf(TextStory* story, const TextPosition& at) { return TextLineChainIndex(story, at.line); }

}  // namespace scrivane
