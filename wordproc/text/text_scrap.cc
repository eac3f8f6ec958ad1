// Text scraps: copying the selection out, pasting a scrap in at the caret,
// plain strings with backslash escapes in both directions.
#include "wordproc/text/text_scrap.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/text/frame_geometry.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kErrOutOfMemoryCode = 2;
constexpr int32_t kHostOpChange = 4;

// The paragraph keeps no total here, so the length is summed from its lines each time. Lines of
// 10, 8 and 5 bytes give 23.
int32_t ParaLength(const Paragraph* p) {
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}
// Reads the list's tail link directly, so the paragraph must hold at least one line.
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
TextRun* NextRun(const TextRun* r) { return RunOf(SListNext(r)); }
TextLine* NextLineOf(const TextLine* l) { return LineOf(SListNext(l)); }

// Characters of the paragraph in front of line.
int32_t LineIndex(const Paragraph* p, const TextLine* line) {
  // The walk stops in front of line, so with lines of 10, 8 and 5 bytes the third has index 18. A
  // line that isn't in the paragraph yields the whole paragraph length instead of an error.
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l && LineOf(l) != line; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}
int32_t PositionIndex(const TextPosition& at) { return LineIndex(at.para, at.line) + at.offset; }

bool IsMarkerCode(uint8_t c) { return c == kCharMarker || c == kCharMarker2; }

// Every story run counts as one use of its font, so this goes with each duplicated run. A number
// without a font in the story is ignored.
void TakeFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) ++font->use_count;
}

// Removes runs that cover nothing (each but the first starting where the next
// starts, or at or past the paragraph's end) and runs equal to the one before;
// the first run starts at 0.
void TidyRuns(Paragraph* p, TextStory* s) {
  // Of runs sharing a start the last one survives, because it is the one that covers the text.
  // With length 12, starts 0, 5, 5, 12 become 0 and 5: the first 5 covers nothing and 12 lies at
  // the end. The paragraph must have at least one run, since the first is used without a check at
  // the end.
  const uint32_t length = static_cast<uint32_t>(ParaLength(p));
  for (TextRun* r = FirstRun(p); r;) {
    TextRun* next = NextRun(r);
    const bool first = r == FirstRun(p);
    // The first run goes only when another follows to take over start 0, so a paragraph never
    // loses its last run, even at length 0.
    if (next && ((!first && r->start >= length) || next->start <= r->start)) {
      RunDelete(r, s);
      if (first) next->start = 0;
    } else if (!first && r->start >= length) {
      RunDelete(r, s);
    }
    r = next;
  }
  FirstRun(p)->start = 0;
  ParaMergeRuns(p, s);
}

// A scrap's runs: tidy by the same rules, without fonts to release.
void TidyScrapRuns(Paragraph* p, uint32_t length) {
  // Scrap runs are unlinked and released directly, because they hold no font use. Unlike TidyRuns
  // this accepts an empty run list and does not merge equal neighbours.
  for (TextRun* r = FirstRun(p); r;) {
    TextRun* next = NextRun(r);
    const bool first = r == FirstRun(p);
    if ((next && next->start <= r->start) || (!first && r->start >= length)) {
      SListRemove(r);
      MemRelease(r);
      if (first && next) next->start = 0;
    }
    r = next;
  }
  if (TextRun* first = FirstRun(p)) first->start = 0;
}

// Indents and tab stops relative to the margins (sign -1) or back (+1).
void ShiftIndents(Paragraph* p, int32_t left, int32_t right, int32_t sign) {
  // With a left margin of 40, a first indent of 60 is stored in the scrap as 20; pasted where the
  // margin is 100 it becomes 120. Copying and pasting must use opposite signs, or the text drifts
  // sideways by a margin.
  p->first_indent += sign * left;
  p->left_indent += sign * left;
  p->right_indent += sign * right;
  for (SListNode* t = SListFirst(&p->tabs); t; t = SListNext(t)) TabOf(t)->position += sign * left;
}

// The bytes of line that the selection covers, as [from, to).
void LineSpan(const TextStory* s, const Paragraph* p, const TextLine* l, int32_t* from, int32_t* to) {
  *from = (p == s->sel_start.para && l == s->sel_start.line) ? s->sel_start.offset : 0;
  *to = (p == s->sel_end.para && l == s->sel_end.line) ? s->sel_end.offset : l->length;
  *to = std::clamp(*to, 0, static_cast<int32_t>(l->length));
  *from = std::clamp(*from, 0, *to);
}

// Calls visit(paragraph, line) for every line of the selection in order.
template <typename Visit>
void ForSelectedLines(const TextStory* s, Visit visit) {
  // The selection has to run forward: only its end paragraph stops the walk, so an end in front of
  // the start would send it through the rest of the story. The visitor can't stop the walk either
  // and has to ignore further calls by itself, as TextGetSelection does with its full flag.
  for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
    TextLine* l = p == s->sel_start.para ? s->sel_start.line : FirstLine(p);
    for (; l; l = NextLineOf(l)) {
      visit(p, l);
      if (p == s->sel_end.para && l == s->sel_end.line) return;
    }
    if (p == s->sel_end.para) return;
  }
}

}  // namespace

// Keeps the earlier of two equal neighbours, so its smaller start covers both stretches and no
// start needs changing. Three equal runs in a row collapse into the first, and the answer is 2.
int32_t ParaMergeRuns(Paragraph* paragraph, TextStory* story) {
  int32_t removed = 0;
  SListNode* n = SListFirst(&paragraph->runs);
  while (n) {
    SListNode* next = SListNext(n);
    if (next && RunFormatEqual(RunOf(n), RunOf(next))) {
      RunDelete(RunOf(next), story);
      ++removed;
      continue;  // the run may equal its new neighbour too
    }
    n = next;
  }
  return removed;
}

// Returns nonzero when empty. The head is tested first because a zeroed scrap has no list set up
// yet. A scrap with one paragraph of no text does not count as empty.
int32_t ScrapIsEmpty(TextScrap* scrap, TextStory* /*story*/) {
  return !scrap->paras.head || SListIsEmpty(&scrap->paras) ? 2 : 0;
}

// Font numbers belong to one document, so the full font description is stored beside the number
// and PasteFont can find or make the font elsewhere. No font use is taken. The list links are
// cleared because the copied ones point into the story. The caller owns the result; null means no
// memory.
ScrapRun* ScrapRunFromRun(TextRun* run, TextStory* story) {
  auto* made = static_cast<ScrapRun*>(MemCalloc(1, sizeof(ScrapRun)));
  if (!made) return nullptr;
  made->run = *run;
  made->run.node = SListNode{};
  made->font.number = run->font;
  if (GFont* font = StoryFontOf(story, run->font)) made->font.spec = font->spec;
  return made;
}

// A style number missing from the document's list falls back to 1. Without a document, or before
// its style list is set up, the number is left as it is.
void ParaCheckStyle(Paragraph* paragraph, DocRecord* document) {
  if (!document || !document->styles.head) return;
  for (SListNode* n = SListFirst(&document->styles); n; n = SListNext(n))
    if (reinterpret_cast<StyleEntry*>(n)->number == paragraph->style) return;
  paragraph->style = 1;
}

// The scrap's lines point into the one memory block, so the text is released once here and not
// line by line. No story is passed along, as scrap runs hold no font uses.
void TextScrapFree(TextScrap* scrap, TextStory* /*story*/) {
  if (scrap->memory) {
    MemRelease(scrap->memory);
    scrap->memory = nullptr;
  }
  scrap->length = 0;
  if (scrap->paras.head) ParaListFree(&scrap->paras, nullptr, 0);
}

// Works in two passes: the first measures the selection, the second copies it into a single block
// and builds paragraphs, lines and runs on top of it. With raw zero the marker codes are left out
// and run starts are corrected for them. Returns 0, or 1 when memory runs out, in which case the
// scrap ends up empty and not half filled.
int32_t TextCopyToScrap(TextScrap* scrap, TextStory* story, Object* /*frame*/, int32_t raw) {
  TextStory* s = story;
  // Copying to the clipboard scrap also gathers the same text as one flat string. Once
  // TextClipBegin has run, each return has to pass through TextClipFinish.
  const bool clipboard = scrap == TextClipScrap();
  TextClipText clip_text;
  if (clipboard) TextClipBegin(&clip_text);
  TextScrapFree(scrap, s);
  if (!scrap->paras.head) SListNew(&scrap->paras);
  if (!s->sel_start.para || !s->sel_end.para) {
    if (clipboard) TextClipFinish(&clip_text);
    return 0;
  }

  // The selected bytes, and the clipboard text's size.
  int32_t bytes = 0, boundaries = 0;
  ForSelectedLines(s, [&](Paragraph* p, TextLine* l) {
    int32_t from, to;
    LineSpan(s, p, l, &from, &to);
    // Marker codes are counted too, although they may be dropped later, so this is an upper bound
    // for the block.
    bytes += to - from;
    if (l == LastLine(p) && p != s->sel_end.para) ++boundaries;
  });
  // Each paragraph end inside the selection adds CR and LF. 20 bytes over three paragraphs have
  // two such ends and reserve 20 + 4 + 1 = 25.
  if (clipboard) clip_text.text.reserve(static_cast<size_t>(bytes + 2 * boundaries + 1));
  // At least one byte is requested, so that a null block always means lack of memory and never an
  // empty selection.
  auto* block = static_cast<uint8_t*>(MemCalloc(1, static_cast<size_t>(std::max(bytes, 1))));
  bool failed = !block;
  if (!failed) {
    // Handed to the scrap at once, so that TextScrapFree releases it if a later step fails.
    scrap->memory = block;
    scrap->length = static_cast<uint32_t>(bytes);
  }
  uint8_t* fill = block;
  const int32_t left = s->left_margin, right = s->right_margin;
  for (Paragraph* p = s->sel_start.para; p && !failed; p = NextPara(p)) {
    const bool first_para = p == s->sel_start.para, last_para = p == s->sel_end.para;
    Paragraph* sp = TextParaNew();
    // Until it is linked into the scrap's list the new paragraph has to be freed by hand;
    // afterwards TextScrapFree takes care of it.
    if (!sp || ParaCopyFormat(p, sp, 1) != 0) {
      if (sp) ParaFree(sp, nullptr);
      failed = true;
      break;
    }
    ShiftIndents(sp, left, right, -1);
    // Inserting in front of the list's tail node appends. The same idiom is used for lines and
    // runs below.
    SListAddBefore(sp, &scrap->paras.tail);

    // Lines first: their bytes tell where the dropped marker codes were.
    const int32_t from_index = first_para ? PositionIndex(s->sel_start) : 0;
    const int32_t to_index = last_para ? PositionIndex(s->sel_end) : ParaLength(p);
    std::vector<int32_t> dropped;  // paragraph indexes of marker codes left out
    uint8_t* para_start = fill;
    TextLine* l = first_para ? s->sel_start.line : FirstLine(p);
    for (; l; l = NextLineOf(l)) {
      int32_t from, to;
      LineSpan(s, p, l, &from, &to);
      auto* nl = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
      if (!nl) {
        failed = true;
        break;
      }
      *nl = *l;
      // The struct copy brought the story's links and text pointer along. Both are replaced, so
      // that the scrap line belongs to the scrap's list and points into its own block.
      nl->node = SListNode{};
      nl->start = fill;
      const int32_t line_index = LineIndex(p, l);
      for (int32_t i = from; i < to; ++i) {
        const uint8_t c = l->start[i];
        if (!raw && IsMarkerCode(c)) {
          dropped.push_back(line_index + i);
          continue;
        }
        *fill++ = c;
      }
      // Taken from the bytes really written, since dropped marker codes make the line shorter than
      // the selected span.
      nl->length = static_cast<int16_t>(fill - nl->start);
      SListAddBefore(nl, &sp->lines.tail);
      if (last_para && l == s->sel_end.line) break;
    }
    if (failed) break;
    const uint32_t scrap_length = static_cast<uint32_t>(fill - para_start);
    if (clipboard) {
      clip_text.text.append(reinterpret_cast<const char*>(para_start), scrap_length);
      if (!last_para) clip_text.text.append("\r\n");
    }

    // Runs covering the selected part, their starts relative to it.
    auto shifted = [&](uint32_t index) {
      // Translates a paragraph index into the scrap paragraph. With the selection from 10 and
      // codes dropped at 12 and 15, a run at 20 gets 20 - 10 - 2 = 8, and a run that began at 4 is
      // raised to 10 and gets 0. A code at the run's own start is not counted, as it lies behind
      // that start.
      const int32_t base = std::max(static_cast<int32_t>(index), from_index);
      int32_t gone = 0;
      for (int32_t d : dropped)
        if (d < base) ++gone;
      return static_cast<uint32_t>(base - from_index - gone);
    };
    TextRun* r = ParaFindRun(p, static_cast<uint32_t>(from_index));
    // The run at the start of the selection is taken whatever its start. When the selection ends
    // at index 0 of its last paragraph, the run at 0 would otherwise fail the test below and the
    // scrap paragraph would have no run.
    for (bool covering = true; r; r = NextRun(r), covering = false) {
      if (!covering && static_cast<int32_t>(r->start) >= to_index) break;
      const bool marker = r->marker_kind != kMarkerNone;
      // Marker runs are skipped together with their codes, except when the paragraph has no run
      // yet.
      if (!raw && marker && !SListIsEmpty(&sp->runs)) continue;
      ScrapRun* made = ScrapRunFromRun(r, s);
      if (!made) {
        failed = true;
        break;
      }
      if (!raw && marker) {
        // The paragraph still needs a run from its start.
        made->run.marker_kind = kMarkerNone;
        made->run.marker_number = 0;
      }
      made->run.start = shifted(r->start);
      SListAddBefore(&made->run, &sp->runs.tail);
    }
    if (failed) break;
    // A marker run kept as the first one often shares start 0 with the next run once its code is
    // dropped. Tidying then removes it in favour of the run that covers the text.
    TidyScrapRuns(sp, scrap_length);
    if (last_para) break;
  }

  if (failed) {
    // Freeing and setting up the list again leaves a valid empty scrap, which a later paste
    // answers with a beep.
    TextScrapFree(scrap, s);
    SListNew(&scrap->paras);
    TextSignalError(s);
    if (clipboard) TextClipFinish(&clip_text);
    return 1;
  }
  if (clipboard) TextClipFinish(&clip_text);
  return 0;
}

namespace {

// A new line record behind after, empty, starting where after's text ends.
TextLine* NewLineBehind(TextLine* after, TextLine* model) {
  // The line has length 0 and a text pointer at the end of the line before, which is the place
  // where TextBlockInsert makes room. The model lends height, baseline and column until the layout
  // runs.
  auto* nl = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
  if (!nl) return nullptr;
  if (model) {
    nl->height = model->height;
    nl->baseline = model->baseline;
    nl->column = model->column;
  }
  nl->start = after->start + after->length;
  SListAddAfter(nl, after);
  return nl;
}

// Takes a scrap paragraph's format: the style checked, the indents and tab
// stops back from relative to the frame's margins, clamped to the column.
void TakeScrapFormat(Paragraph* target, const Paragraph* source, TextStory* s, Object* frame) {
  // The order matters: the copy overwrites the whole format, and clamping needs the indents after
  // the margins have been added back.
  ParaCopyFormat(source, target, 1);
  ParaCheckStyle(target, s->document);
  ShiftIndents(target, s->left_margin, s->right_margin, 1);
  if (frame) ParaClampIndents(target, 0, 0, 0, s, frame);
}

// The font number for a scrap run in this story's document; the caret run's
// (with one more use) when the document's font table is full.
uint8_t PasteFont(const ScrapRun* sr, TextStory* s, const TextRun* caret_run) {
  // Makes the font from its description, because the stored number means nothing in another
  // document. On success no further use is taken, as the font handed out by font_create stays with
  // the run. Runs store the number in one byte, so one outside 1 to 255 is given back and the
  // caret run's font serves instead; 256 would be cut to 0.
  DocRecord* doc = s->document;
  if (sr->font.spec.face[0] && doc->host.font_create) {
    if (GFont* font = doc->host.font_create(&sr->font.spec, 0, &doc->host)) {
      const int32_t number = doc->host.font_number ? doc->host.font_number(font, &doc->host) : font->number;
      if (number > 0 && number <= 255) return static_cast<uint8_t>(number);
      if (doc->host.font_release) doc->host.font_release(font, &doc->host);
    }
  }
  TakeFontUse(s, caret_run->font);
  return caret_run->font;
}

// Moves the drop position along when its line is split at offset.
void FollowSplit(TextStory* s, TextLine* line, int32_t offset, Paragraph* to_para, TextLine* to_line) {
  // Only a drop position strictly behind the split moves. Split at 5, a drop at 8 becomes offset 3
  // of the new line, while a drop at exactly 5 stays at the end of the front part.
  if (s->drop.line == line && s->drop.offset > offset) {
    s->drop.para = to_para;
    s->drop.line = to_line;
    s->drop.offset = static_cast<uint16_t>(s->drop.offset - offset);
  }
}

}  // namespace

// Cuts the line and run at the caret, and for several scrap paragraphs the paragraph as well, then
// fills the gap. The first scrap paragraph joins the text in front of the caret, the last joins
// the text behind it, and those between become new paragraphs. The scrap is only read and can be
// pasted again. Returns 1 on failure; an empty scrap beeps and returns 0.
int32_t TextPasteScrap(TextScrap* scrap, TextStory* story, Object* frame, int32_t force_format) {
  TextStory* s = story;
  if (scrap == TextClipScrap()) {
    int32_t answer = 0;
    if (TextClipPasteForeign(s, frame, &answer)) return answer;
  }
  if (ScrapIsEmpty(scrap, s)) {
    TextSignalErrorBeep(s);
    return 0;
  }
  if (!frame) frame = s->current_frame ? s->current_frame : s->message_frame;
  TextCaretRefresh(s);
  Paragraph* const start_para = s->caret.para;
  TextLine* const start_line = s->caret.line;
  const int32_t offset = s->caret.offset;
  const uint32_t index = static_cast<uint32_t>(LineIndex(start_para, start_line) + offset);
  const int32_t scrap_paras = SListLength(&scrap->paras);

  // Split the caret line at the caret.
  auto* split = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
  if (!split) {
    TextSignalError(s);
    return 1;
  }
  *split = *start_line;
  split->node = SListNode{};
  split->start = start_line->start + offset;
  // No text moves: with 12 bytes and the caret at 5, the old line keeps 5 and the new record
  // covers the other 7 in place.
  split->length = static_cast<int16_t>(start_line->length - offset);
  start_line->length = static_cast<int16_t>(offset);
  SListAddAfter(split, start_line);
  FollowSplit(s, start_line, offset, start_para, split);

  // Split the caret run at the caret. A mark character at the caret keeps
  // its mark: the part from the caret on takes it over.
  TextRun* caret_run = ParaFindRun(start_para, index);
  if (TextRun* copy = TextRunNew()) {
    // A struct assignment would overwrite the new run's links with those of the copied run, so the
    // links are put back before it is inserted.
    const SListNode keep = copy->node;
    *copy = *caret_run;
    copy->node = keep;
    copy->start = index;
    // Exactly one part may keep the mark. With the run starting at 10 and the caret at 10, the old
    // part is empty and loses it. With the run starting at 4, the mark's character lies in front
    // of the caret, so the copy loses it.
    TextRun* unmarked = caret_run->start == index ? caret_run : copy;
    unmarked->marker_kind = kMarkerNone;
    unmarked->marker_number = 0;
    TakeFontUse(s, copy->font);
    SListAddAfter(copy, caret_run);
  } else {
    TextSignalError(s);
    return 1;
  }

  // Split the paragraph for a scrap of several.
  Paragraph* tail = nullptr;
  // The tail receives all that lies behind the caret, and start_para ends at the caret. A scrap of
  // one paragraph needs no tail and stays within start_para.
  if (scrap_paras > 1) {
    tail = TextParaNew();
    TextRun* head_run = TextRunNew();
    if (!tail || !head_run || ParaCopyFormat(start_para, tail, 1) != 0) {
      if (tail) ParaFree(tail, nullptr);
      MemReleaseIfSet(head_run);
      TextSignalError(s);
      return 1;
    }
    // The tail starts with the format at the caret, and with its mark.
    TextRun* at_caret = ParaFindRun(start_para, index);
    const SListNode keep = head_run->node;
    *head_run = *at_caret;
    head_run->node = keep;
    head_run->start = 0;
    at_caret->marker_kind = kMarkerNone;
    at_caret->marker_number = 0;
    TakeFontUse(s, head_run->font);
    SListAddBefore(head_run, &tail->runs.tail);
    for (TextRun* r = NextRun(caret_run); r;) {
      TextRun* next = NextRun(r);
      // A run at 30 with the caret at 18 starts at 12 in the tail. The copy starting exactly at
      // the caret stays behind; its place in the tail is taken by head_run, and TidyRuns removes
      // it once it lies at the paragraph's end.
      if (r->start > index) {
        SListRemove(r);
        r->start -= index;
        SListAddBefore(r, &tail->runs.tail);
      }
      r = next;
    }
    // Moves the split-off line and all lines after it. The successor of start_line is fetched anew
    // each time, because the previous one has just been unlinked.
    while (TextLine* l = NextLineOf(start_line)) {
      SListRemove(l);
      SListAddBefore(l, &tail->lines.tail);
    }
    TextRecordsChanged();
    SListAddAfter(tail, start_para);
    if (s->drop.line == split) s->drop.para = tail;
  }
  const uint8_t end_break = start_para->break_after;

  TextRun* const target_caret_run = caret_run;
  Paragraph* current = start_para;
  TextLine* caret_line = start_line;
  int32_t result = 0;
  int32_t number = 0;
  // Each line goes where the one before it went, or into the next block.
  int32_t near = s->caret_block;
  for (SListNode* n = SListFirst(&scrap->paras); n && result == 0; n = SListNext(n), ++number) {
    Paragraph* sp = ParaOf(n);
    const bool first = number == 0;
    // A single paragraph counts as first only. Of three, number 0 joins start_para, number 1 gets
    // a new paragraph and number 2 goes into the tail.
    const bool last = number == scrap_paras - 1 && !first;
    uint32_t insert_at = 0;
    if (first) {
      insert_at = index;
      const bool two_lines = SListLength(&start_para->lines) == 2;
      // An empty start_line means the caret stood at a line's start. For a scrap of one paragraph,
      // a count of two lines means that the paragraph had a single line before the split.
      if (start_line->length == 0 && (force_format || two_lines)) TakeScrapFormat(start_para, sp, s, frame);
    } else {
      Paragraph* target = tail;
      if (!last) {
        target = TextParaNew();
        if (!target) {
          result = 1;
          break;
        }
        SListAddAfter(target, current);
        TakeScrapFormat(target, sp, s, frame);
      } else if (!(SListLength(&sp->lines) == 1 && FirstLine(sp)->length == 0)) {
        TakeScrapFormat(target, sp, s, frame);
      }
      // An empty head line, behind the previous paragraph's text.
      auto* head = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
      if (!head) {
        result = 1;
        break;
      }
      head->height = caret_line->height;
      head->baseline = caret_line->baseline;
      head->start = caret_line->start + caret_line->length;
      SListAddAfter(head, &target->lines);  // behind the list header: first
      current = target;
      caret_line = head;
    }

    // Runs.
    TextRun* placed = nullptr;
    for (SListNode* rn = SListFirst(&sp->runs); rn; rn = SListNext(rn)) {
      const auto* sr = reinterpret_cast<const ScrapRun*>(rn);
      TextRun* run = TextRunNew();
      if (!run) {
        result = 1;
        break;
      }
      const SListNode keep = run->node;
      *run = sr->run;
      run->node = keep;
      run->start = insert_at + sr->run.start;
      run->font = PasteFont(sr, s, target_caret_run);
      // A pasted run that carries a mark is one more user of it, so the mark's reference is
      // counted for this document.
      if (run->marker_kind != kMarkerNone) TextMarkerRefAdd(run, s->document);
      if (placed) {
        SListAddAfter(run, placed);
      } else if (SListIsEmpty(&current->runs)) {
        SListAddBefore(run, &current->runs.tail);
      } else {
        TextRun* at = ParaFindRun(current, run->start);
        // Goes in front of a run with the same start, so that the text behind the caret keeps its
        // own run, which is moved up after the lines are in.
        if (at->start == run->start)
          SListAddBefore(run, at);
        else
          SListAddAfter(run, at);
      }
      placed = run;
    }

    // Lines.
    uint32_t inserted = 0;
    for (SListNode* ln = SListFirst(&sp->lines); ln && result == 0; ln = SListNext(ln)) {
      TextLine* source = LineOf(ln);
      TextLine* nl = NewLineBehind(caret_line, source);
      if (!nl) {
        result = 1;
        break;
      }
      if (source->length > 0) {
        const int32_t block = TextLineBlockNear(nl, current, near, s);
        near = block;
        // Room is made first, then the bytes are copied to nl->start as it stands after the call.
        // Caret and runs are set right before leaving on failure, so that nothing refers to the
        // released line.
        if (TextBlockInsert(source->length, block, nl->start, nl, current, 0, s) != 0) {
          SListRemove(nl);
          MemRelease(nl);
          TextSignalError(s);
          if (placed) TidyRuns(current, s);
          s->caret.para = current;
          s->caret.line = caret_line;
          s->caret.offset = static_cast<uint16_t>(caret_line->length);
          TextCaretRefresh(s);
          return 1;
        }
        std::memcpy(nl->start, source->start, static_cast<size_t>(source->length));
      }
      inserted += static_cast<uint32_t>(source->length);
      caret_line = nl;
    }
    // Runs behind the pasted ones move up by the pasted length.
    for (TextRun* r = placed ? NextRun(placed) : nullptr; r; r = NextRun(r)) r->start += inserted;
    // A scrap paragraph without runs takes the format already there. Runs starting behind the
    // insertion point move up, and so does one starting right at it, except at index 0, where the
    // paragraph's first run must stay and covers the new text.
    if (!placed) {
      for (SListNode* rn = SListFirst(&current->runs); rn; rn = SListNext(rn))
        if (RunOf(rn)->start > insert_at || (RunOf(rn)->start == insert_at && insert_at > 0))
          RunOf(rn)->start += inserted;
    }
    TidyRuns(current, s);
    TextLine* head = FirstLine(current);
    // The empty head line only gave NewLineBehind something to stand on, and goes once a real line
    // follows. start_line and caret_line are spared even when empty, because the caret and
    // selection code below still uses them.
    if (head->length == 0 && SListNext(head) && head != caret_line && head != start_line) {
      SListRemove(head);
      MemRelease(head);
    }
    if (result) break;
  }
  // Running out of memory ends the loop but not the function: the paragraphs pasted so far stay,
  // are laid out below, and the caret goes behind them.
  if (result) TextSignalError(s);
  if (tail) {
    // The paragraph's break stays at its end, behind the tail; the caret
    // paragraph now ends where the first scrap paragraph did.
    start_para->break_after = ParaOf(SListFirst(&scrap->paras))->break_after;
    tail->break_after = end_break;
    TextRecordsChanged();
    TidyRuns(tail, s);
  }

  // The caret behind the pasted text; the changed lines laid out.
  s->caret.para = current;
  s->caret.line = caret_line;
  s->caret.offset = static_cast<uint16_t>(caret_line->length);
  TextCaretRefresh(s);
  const TextPosition end{current, caret_line, s->caret.offset};
  s->sel_start = s->sel_anchor = TextPosition{start_para, start_line, 0};
  s->sel_end = end;
  // The pasted stretch is selected for the duration of the layout, with the caret at its start.
  // Afterwards the caret position is read back from sel_end and not from the local copy, so that a
  // change made to the selection meanwhile is followed.
  TextSetCaretAt(start_para, start_line, 0, 0, s, frame);
  TextRedrawChanged(s, 1);
  s->sel_start = s->sel_anchor = s->sel_end;
  TextSetCaretAt(s->sel_end.para, s->sel_end.line, s->sel_end.offset, 0, s, frame);
  TextCaretRefresh(s);
  TextCaretReveal(s);
  TextSelectionClear(s);
  TextHostCall(s->document ? s->document->world : nullptr, kHostOpChange, 0, 0, 0);
  TextChainInvalidate(s, frame, 0);
  return result;
}

namespace {

// Receives what a plain string yields: text bytes and paragraph breaks.
struct PlainSink {
  virtual ~PlainSink() = default;
  // Receives bytes unfiltered; each sink applies TextPlainCharAllowed itself.
  virtual void Byte(uint8_t c) = 0;
  virtual void Break() = 0;
  // The paragraph being read takes the n-th style of the document's list.
  virtual void Style(uint8_t /*n*/) {}
};

void PlainText(PlainSink& sink, const char* text) {
  for (; *text; ++text) sink.Byte(static_cast<uint8_t>(*text));
}

// Reads the string left to right by the escape table.
void PlainParse(const char* string, PlainSink& sink, TextStory* s) {
  // Read as unsigned bytes, because where char is signed a byte such as 0xB6 would be negative and
  // would not match the paragraph mark.
  const auto* p = reinterpret_cast<const uint8_t*>(string);
  auto lower = [](uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  bool para_start = true;  // nothing of the paragraph read yet
  while (*p) {
    const uint8_t c = *p++;
    const bool at_start = para_start;
    para_start = false;
    if (c == kPlainParaMark) {
      sink.Break();
      para_start = true;
      continue;
    }
    // Stands for a literal backslash that starts no escape; TextForeignToPlain writes it for that
    // purpose.
    if (c == kPlainBackslash) {
      sink.Byte('\\');
      continue;
    }
    if (c != '\\') {
      sink.Byte(c);
      continue;
    }
    const uint8_t e = *p;
    if (!e) break;
    ++p;
    // Only a look ahead, which may see the terminating zero. The cases below step past it only
    // after checking it, so the reading never leaves the string.
    const uint8_t e2 = *p;
    switch (lower(e)) {
      case 'n':
        sink.Break();
        para_start = true;
        break;
      case 't':
        sink.Byte(kCharTab);
        break;
      case 'b':
        if (!e2) break;
        ++p;
        sink.Byte(lower(e2) == 's' ? kCharNoBreakSpace : e2);
        break;
      // Writes today's date or the time as fixed text, while the u escapes below insert a code
      // character. Any other letter is consumed and yields nothing.
      case 'c': {
        if (!e2) break;
        ++p;
        char text[kFieldTextMax] = {};
        if (lower(e2) == 'd' && s->document) {
          FieldFormatDate(text, s);
        } else if (lower(e2) == 't' && s->document) {
          FieldFormatTime(text, s);
        }
        PlainText(sink, text);
        break;
      }
      case 'u':
        if (!e2) break;
        ++p;
        if (lower(e2) == 'd')
          sink.Byte(kCharDate);
        else if (lower(e2) == 't')
          sink.Byte(kCharTime);
        else
          sink.Byte(e2);
        break;
      case 'p':
        // Page number and page count, as the selection writes them.
        if (lower(e2) == 'n' || lower(e2) == 'c') {
          ++p;
          sink.Byte(lower(e2) == 'n' ? kCharPageNumber : kCharPageCount);
        } else {
          // The following byte is not consumed here, so \px yields p and then x.
          sink.Byte(e);
        }
        break;
      case '^':
        if (e2) ++p;
        // A style code counts at a paragraph's start only.
        if (e2 && at_start) {
          // The byte's value is the position in the style list, not a digit: the character 1 asks
          // for style 49. The paragraph still counts as unread afterwards, so another style code
          // may follow directly. Elsewhere the code and its byte are dropped.
          sink.Style(e2);
          para_start = true;
        }
        break;
      default:
        sink.Byte(e);  // the byte 0xB6 and a second backslash included
        break;
    }
  }
}

// Uses the same filter as FillSink, because its total sizes the block that FillSink writes into.
// Breaks cost nothing, as they become paragraphs and not bytes.
struct CountSink : PlainSink {
  int32_t bytes = 0;
  void Byte(uint8_t c) override {
    if (TextPlainCharAllowed(c)) ++bytes;
  }
  void Break() override {}
};

// Builds scrap paragraphs: each in the caret paragraph's format with one run
// of the template, lines cut at kPlainLineMax bytes.
struct FillSink : PlainSink {
  TextStory* s;
  SList* list;
  uint8_t* fill;
  const ScrapRun* model;
  // Stays null until the first byte, break or style arrives, so a string that yields nothing
  // leaves the list empty.
  Paragraph* para = nullptr;
  TextLine* line = nullptr;
  bool failed = false;

  bool NewLine() {
    auto* nl = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!nl) return false;
    nl->start = fill;
    SListAddBefore(nl, &para->lines.tail);
    line = nl;
    return true;
  }
  bool NewPara() {
    Paragraph* p = TextParaNew();
    auto* run = static_cast<ScrapRun*>(MemCalloc(1, sizeof(ScrapRun)));
    // Both allocations are made before the test, so whichever succeeded is released here. After
    // linking, the list owns them.
    if (!p || !run || ParaCopyFormat(s->caret.para, p, 0) != 0) {
      if (p) ParaFree(p, nullptr);
      MemReleaseIfSet(run);
      return false;
    }
    // Stored relative to the margins like a copied scrap, because TextPasteScrap adds the margins
    // back.
    ShiftIndents(p, s->left_margin, s->right_margin, -1);
    *run = *model;
    run->run.node = SListNode{};
    SListAddBefore(&run->run, &p->runs.tail);
    SListAddBefore(p, &list->tail);
    para = p;
    return NewLine();
  }
  void Byte(uint8_t c) override {
    if (failed || !TextPlainCharAllowed(c)) return;
    if (!para && !NewPara()) {
      failed = true;
      return;
    }
    if (line->length >= kPlainLineMax && !NewLine()) {
      failed = true;
      return;
    }
    *fill++ = c;
    ++line->length;
  }
  void Break() override {
    if (failed) return;
    if (!para && !NewPara()) {
      failed = true;
      return;
    }
    // A break opens the next paragraph at once. A string that starts with a break therefore yields
    // an empty first paragraph, and one that ends with a break an empty last one.
    if (!NewPara()) failed = true;
  }
  void Style(uint8_t n) override {
    if (failed || !s->document) return;
    const StyleEntry* style = nullptr;
    int32_t position = 0;
    // Positions count from 1 in list order and are independent of the style's own number. A
    // position past the end of the list changes nothing.
    for (SListNode* e = SListFirst(&s->document->styles); e && !style; e = SListNext(e))
      if (++position == n) style = reinterpret_cast<const StyleEntry*>(e);
    if (!style) return;
    if (!para && !NewPara()) {
      failed = true;
      return;
    }
    auto* run = reinterpret_cast<ScrapRun*>(SListFirst(&para->runs));
    if (ScrapParaApplyStyle(style, para, &run->run, &run->font.spec, s) != 0) failed = true;
  }
};

}  // namespace

// Has two modes: with size_pass it only returns the number of text bytes and ignores block and
// list; otherwise it fills both and returns 0, or 1 on failure. The list must be set up and the
// block must hold the counted bytes. After a failure the caller frees what was built.
int32_t TextPlainToScrap(const char* string, uint8_t* block, SList* list, int32_t size_pass, TextStory* story,
                         Object* frame) {
  TextStory* s = story;
  if (size_pass) {
    CountSink count;
    PlainParse(string, count, s);
    return count.bytes;
  }
  // The template: the caret's run in the typing format, without a marker.
  TextRun* caret_run = ParaFindRun(
      s->caret.para, static_cast<uint32_t>(LineIndex(s->caret.para, s->caret.line) + s->caret.offset));
  ScrapRun* model = ScrapRunFromRun(caret_run, s);
  if (!model) return 1;
  model->run.start = 0;
  model->run.style1 = s->style1;
  model->run.style2 = s->style2;
  model->run.text_colour = s->text_colour;
  model->run.back_colour = s->back_colour;
  model->run.format1 = s->format1;
  model->run.format2 = s->format2;
  model->run.marker_kind = kMarkerNone;
  model->run.marker_number = 0;
  // A pending typing font is used up here, in the filling pass only, so that counting leaves the
  // story's state alone.
  if (s->typing_pending) {
    if (GFont* font = TextTypingFont(s, frame)) model->font.spec = font->spec;
    s->typing_pending = 0;
  }
  FillSink fill;
  fill.s = s;
  fill.list = list;
  fill.fill = block;
  fill.model = model;
  PlainParse(string, fill, s);
  MemRelease(model);
  return fill.failed ? 1 : 0;
}

// Counts, builds a temporary scrap, and pastes it like any other, so splitting, layout and caret
// handling are shared with TextPasteScrap.
int32_t TextInsertPlain(const char* string, TextStory* story, Object* frame, int32_t force_format) {
  TextStory* s = story;
  if (!string || !s->caret.para) return 1;
  const int32_t bytes = TextPlainToScrap(string, nullptr, nullptr, 1, s, frame);
  // Breaks count no bytes, so a string of nothing but paragraph marks inserts nothing and returns
  // 1.
  if (bytes <= 0) return 1;
  TextScrap scrap{};
  SListNew(&scrap.paras);
  scrap.memory = MemCalloc(1, static_cast<size_t>(bytes));
  if (!scrap.memory) {
    TextSignalError(s);
    return 1;
  }
  scrap.length = static_cast<uint32_t>(bytes);
  if (TextPlainToScrap(string, static_cast<uint8_t*>(scrap.memory), &scrap.paras, 0, s, frame) != 0) {
    TextScrapFree(&scrap, s);
    TextSignalError(s);
    return 1;
  }
  const int32_t result = TextPasteScrap(&scrap, s, frame, force_format);
  TextScrapFree(&scrap, s);
  return result;
}

// Writes the selection as a plain string that PlainParse can read back. Returns 0 with an empty
// string when nothing is selected, and 1 otherwise, even if the text was cut to fit the buffer.
int32_t TextGetSelection(char* out, int32_t size, int32_t one_paragraph, uint32_t flags, TextStory* story) {
  TextStory* s = story;
  if (!out || size <= 0) return 0;
  out[0] = 0;
  const TextPosition& a = s->sel_start;
  const TextPosition& b = s->sel_end;
  if (!a.para || !b.para || (a.para == b.para && a.line == b.line && a.offset == b.offset)) return 0;
  // Compared as a whole value and not tested as a bit. Raw output has neither escapes nor
  // paragraph marks.
  const bool raw = flags == kSelectionRaw;
  int32_t n = 0;
  bool full = false;
  auto put = [&](const char* text) {
    for (; *text && !full; ++text) {
      // Stops four bytes short of the buffer, which leaves room for the closing zero. A size of 10
      // takes at most 6 bytes of text, and a size of 4 or less takes none.
      if (n + 4 >= size) {
        full = true;
        return;
      }
      out[n++] = *text;
    }
  };
  auto put_byte = [&](uint8_t c) {
    const char one[2] = {static_cast<char>(c), 0};
    if (c == 0) return;
    put(one);
  };
  const bool marks = !raw && (flags & kEscapeParagraph);
  Paragraph* last_para = nullptr;
  ForSelectedLines(s, [&](Paragraph* p, TextLine* l) {
    if (full || (one_paragraph && last_para && p != last_para)) return;
    // Written on entering the next paragraph, so marks stand between paragraphs and none follows
    // the last.
    if (last_para && p != last_para && marks) put_byte(kPlainParaMark);
    last_para = p;
    int32_t from, to;
    LineSpan(s, p, l, &from, &to);
    for (int32_t i = from; i < to && !full; ++i) {
      const uint8_t c = l->start[i];
      if (raw) {
        put_byte(c);
        continue;
      }
      switch (c) {
        case kCharTab:
          // Without its flag a special character is left out entirely. The no-break space is the
          // exception and becomes a plain space.
          if (flags & kEscapeTab) put("\\t");
          break;
        case kCharTime:
          if (flags & kEscapeTime) put("\\ut");
          break;
        case kCharDate:
          if (flags & kEscapeDate) put("\\ud");
          break;
        case kCharPageNumber:
          if (flags & kEscapePageNumber) put("\\pn");
          break;
        case kCharPageCount:
          if (flags & kEscapePageCount) put("\\pc");
          break;
        case kCharNoBreakSpace:
          put(flags & kEscapeNoBreakSpace ? "\\bs" : " ");
          break;
        case '\\':
          put("\\\\");
          break;
        case kCharMarker:
        case kCharMarker2:
          break;
        case kPlainParaMark:
          // Where the mark ends paragraphs, the character is escaped.
          if (marks) put("\\");
          put_byte(c);
          break;
        default:
          put_byte(c);
          break;
      }
    }
  });
  out[n] = 0;
  return 1;
}

// Prepares outside text so that PlainParse reproduces it without finding escapes in it. Reading
// ends at count or at a zero byte, whichever comes first. The result can be longer than the input,
// since a paragraph mark character in the text turns into two bytes.
std::string TextForeignToPlain(const char* text, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count && text[i]; ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c == '\r' || c == '\n') {
      // CR LF, a lone CR and a lone LF each end one line.
      if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
      out.push_back(static_cast<char>(kPlainParaMark));
    } else if (c == '\\') {
      out.push_back(static_cast<char>(kPlainBackslash));
    } else if (c == kPlainParaMark) {
      out.push_back('\\');
      out.push_back(static_cast<char>(kPlainParaMark));
    } else if (c == kCharTab || (c >= 32 && c < 128) || c >= 160) {
      out.push_back(static_cast<char>(c));
    } else {
      // Control codes other than tab and line ends, and the bytes 128 to 159, become a space, so
      // that words around them stay apart.
      out.push_back(' ');
    }
  }
  return out;
}
