/*
 * Builds generated text in a bounded buffer, walks the marks and lines of a story, and turns
 * positions in the layout into plain numbers and back. GeneratedText gathers a line in line_, and
 * Commit moves it to text_ whole or drops it. Line pointers hold only for the present layout, so
 * code that edits the text takes StoryPlace values first and looks the pointers up again
 * afterwards. StoryMarkInsert shows that order: save the places, insert, reflow, then rebuild
 * caret and selection.
 */
#include "wordproc/dialogs/generated_text.h"

#include <cstring>

#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_story.h"

namespace scrivane {

GeneratedText& GeneratedText::Literal(std::string_view text) {
  for (char c : text) {
    // Without the cast a signed char from 0x80 up would be negative and be taken for a control
    // character below.
    const auto b = static_cast<uint8_t>(c);
    if (b == '\\' || b == static_cast<uint8_t>(kGeneratedParaEnd)) {
      line_ += '\\';
      line_ += c;
    } else if (b < 32 && b != kCharTab) {
      // Field and mark characters are no text of their own here.
      line_ += ' ';
    } else {
      line_ += c;
    }
  }
  return *this;
}

GeneratedText& GeneratedText::Raw(std::string_view bytes) {
  line_.append(bytes);
  return *this;
}

GeneratedText& GeneratedText::StyleCode(int32_t index) {
  // Styles past the 255th cannot be named by the one code byte.
  const int32_t n = index + 1;
  // Index 0 gives code 1 and index 254 code 255. For other indexes nothing is added, so the
  // paragraph gets no style code.
  if (n < 1 || n > 255) return *this;
  line_ += '\\';
  line_ += '^';
  line_ += static_cast<char>(n);
  return *this;
}

bool GeneratedText::Commit() {
  // The extra 1 is the terminating zero: in a block of 100, a text of 90 takes a line of 9 but not
  // one of 10. After one refusal shorter lines are refused too, so the text never has a gap.
  if (full_ || text_.size() + line_.size() + 1 > block_) {
    full_ = true;
    line_.clear();
    return false;
  }
  text_ += line_;
  line_.clear();
  return true;
}

void StoryMarksVisit(TextStory* story, const std::function<bool(const StoryMark&)>& visit) {
  for (SListNode* pn = SListFirst(&story->paras); pn; pn = SListNext(pn)) {
    Paragraph* p = ParaOf(pn);
    // Counts the characters of the lines before, so base + i is the index in the paragraph while i
    // is the offset in the line.
    int32_t base = 0;
    for (SListNode* ln = SListFirst(&p->lines); ln; ln = SListNext(ln)) {
      TextLine* l = LineOf(ln);
      const uint8_t* bytes = l->start;
      for (int32_t i = 0; i < l->length; ++i) {
        if (bytes[i] != kCharMarker) continue;
        const TextRun* run = ParaFindRun(p, static_cast<uint32_t>(base + i));
        if (!run || run->marker_kind == kMarkerNone) continue;
        const StoryMark mark{p, l, base + i, static_cast<uint16_t>(i), run->marker_kind, run->marker_number};
        // A false answer ends the whole walk, not just the paragraph. The walk goes on from these
        // same nodes and bytes, so visit must not change the layout.
        if (!visit(mark)) return;
      }
      base += l->length;
    }
  }
}

StoryPages::StoryPages(TextStory* story, Object* frame) {
  TextVisitLineFrames(story, frame, [this](TextLine* line, int32_t chain) {
    // Clamped to 16 bits: -1 becomes 0 and 70000 becomes 65534.
    pages_[line] = static_cast<uint16_t>(chain < 0 ? 0 : chain > 65534 ? 65534 : chain);
  });
}

uint16_t StoryPages::Of(const TextLine* line) const {
  const auto it = pages_.find(line);
  return it == pages_.end() ? 0 : it->second;
}

StoryPlace PlaceOf(TextStory* story, Paragraph* paragraph, TextLine* line, int32_t offset) {
  StoryPlace place;
  for (SListNode* n = SListFirst(&story->paras); n && ParaOf(n) != paragraph; n = SListNext(n)) ++place.para;
  for (SListNode* l = SListFirst(&paragraph->lines); l && LineOf(l) != line; l = SListNext(l))
    place.index += LineOf(l)->length;
  place.index += offset;
  return place;
}

StoryPlace CaretPlace(TextStory* story) {
  return PlaceOf(story, story->caret.para, story->caret.line, story->caret.offset);
}

void PlacePosition(TextStory* story, StoryPlace place, Paragraph** paragraph, TextLine** line,
                   uint16_t* offset) {
  SListNode* pn = SListFirst(&story->paras);
  // A number past the end stops at the last paragraph. The story needs at least one paragraph, and
  // that paragraph at least one line.
  for (int32_t i = 0; i < place.para && SListNext(pn); ++i) pn = SListNext(pn);
  Paragraph* p = ParaOf(pn);
  int32_t index = place.index < 0 ? 0 : place.index;
  SListNode* ln = SListFirst(&p->lines);
  // An index at a line's end belongs to the next line: with lines of 10 and 8, index 10 is offset
  // 0 of the second. Only the last line takes its own end, so 18 and more give offset 8.
  while (SListNext(ln) && index >= LineOf(ln)->length) {
    index -= LineOf(ln)->length;
    ln = SListNext(ln);
  }
  *paragraph = p;
  *line = LineOf(ln);
  *offset = static_cast<uint16_t>(index > LineOf(ln)->length ? LineOf(ln)->length : index);
}

void CaretToPlace(TextStory* story, Object* frame, StoryPlace place) {
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  uint16_t offset = 0;
  PlacePosition(story, place, &p, &l, &offset);
  TextSetCaretAt(p, l, offset, 0, story, frame);
  story->caret.offset = offset;
  TextCaretRefresh(story);
  const TextPosition at{story->caret.para, story->caret.line, story->caret.offset};
  story->sel_start = story->sel_end = story->sel_anchor = at;
}

bool StoryHasSelection(const TextStory* story) {
  const TextPosition& a = story->sel_start;
  const TextPosition& b = story->sel_end;
  return a.para && b.para && !(a.para == b.para && a.line == b.line && a.offset == b.offset);
}

int32_t StoryMarkInsert(TextStory* story, Object* frame, uint8_t kind, uint16_t id) {
  DocWorld* world = story->document ? story->document->world : nullptr;
  const uint8_t fast = world ? world->fast_format : 0;
  // Saved above and put back at the end, on failure as well.
  if (world) world->fast_format = 0;
  const uint8_t mark = kCharMarker;
  int32_t answer = 0;
  if (!StoryHasSelection(story)) {
    TextUndoFlush(story);
    TextTrackSelection(story, frame, 2, 0);
    // Kind and id have to be set before the insertion and cleared after it, so that they do not
    // stick to a marker inserted later.
    story->pending_marker_kind = kind;
    story->pending_marker_number = id;
    answer = TextInsertChar(&mark, 1, story, frame);
    story->pending_marker_kind = kMarkerNone;
    story->pending_marker_number = 0;
  } else {
    // The places of caret and selection, moved on by the mark where they
    // stand behind it in its paragraph.
    StoryPlace start = PlaceOf(story, story->sel_start.para, story->sel_start.line, story->sel_start.offset);
    StoryPlace end = PlaceOf(story, story->sel_end.para, story->sel_end.line, story->sel_end.offset);
    StoryPlace caret = CaretPlace(story);
    StoryPlace anchor =
        PlaceOf(story, story->sel_anchor.para, story->sel_anchor.line, story->sel_anchor.offset);
    const StoryPlace at = start;
    CaretToPlace(story, frame, at);
    story->pending_marker_kind = kind;
    story->pending_marker_number = id;
    answer = TextInsertCharAt(mark, story, frame);
    story->pending_marker_kind = kMarkerNone;
    story->pending_marker_number = 0;
    // Has to run before places become pointers again, because it may move text between lines.
    TextReflowToPara(story->caret.para, story);
    // With the mark at index 5, a selection from 5 to 9 moves to 6 to 10 and leaves the mark in
    // front. Places in other paragraphs stay, and a failed insertion moves none.
    if (answer == 0)
      for (StoryPlace* p : {&start, &end, &caret, &anchor})
        if (p->para == at.para && p->index >= at.index) ++p->index;
    // Has to come before the selection is restored, since CaretToPlace collapses it to the caret.
    CaretToPlace(story, frame, caret);
    auto position = [story](StoryPlace p) {
      TextPosition out{};
      PlacePosition(story, p, &out.para, &out.line, &out.offset);
      return out;
    };
    story->sel_start = position(start);
    story->sel_end = position(end);
    story->sel_anchor = position(anchor);
  }
  if (world) world->fast_format = fast;
  return answer;
}

std::string ParaString(const Paragraph* paragraph) {
  std::string out;
  for (SListNode* l = SListFirst(&paragraph->lines); l; l = SListNext(l))
    out.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
  return out;
}

}  // namespace scrivane
