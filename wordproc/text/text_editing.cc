// Deleting the selection, the text undo, keyboard deletions, transpose,
// case swapping and the paragraph format clipboard.
#include "wordproc/text/text_editing.h"

#include <algorithm>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/host_services.h"
#include "core/variables.h"
#include "platform/win/prompts.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kHostOpChange = 4;
constexpr int32_t kHostOpStatus = 11;
constexpr intptr_t kStatusMain = 0;
constexpr int32_t kErrOutOfMemoryCode = 2;
constexpr uint32_t kMsgCutting = 290;   // "Cutting text..."
constexpr uint32_t kMsgClearing = 291;  // "Clearing text..."
constexpr uint32_t kMsgUndoing = 293;   // "Undoing..."
constexpr char kEraseCommand[] = "Erase";
// Set while a deletion records its "Erase" step.
bool g_recording_erase = false;
// Set while a typing step replaces a selection (TextEraseStepHold).
int32_t g_erase_held = 0;
constexpr uint32_t kAllParaFields = 0x1FFFFFF;

int32_t ParaLength(const Paragraph* p) {
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
Paragraph* PrevPara(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}
TextRun* NextRun(const TextRun* r) { return RunOf(SListNext(r)); }
TextLine* NextLineOf(const TextLine* l) { return LineOf(SListNext(l)); }
TextLine* PrevLineOf(const Paragraph* p, const TextLine* l) {
  return l == FirstLine(p) ? nullptr : LineOf(l->node.pred);
}
int32_t LineIndex(const Paragraph* p, const TextLine* line) {
  int32_t n = 0;
  for (SListNode* l = SListFirst(&p->lines); l && LineOf(l) != line; l = SListNext(l)) n += LineOf(l)->length;
  return n;
}

DocWorld* WorldOf(TextStory* s) { return s->document ? s->document->world : nullptr; }
Object* EditFrame(TextStory* s) { return s->current_frame ? s->current_frame : s->message_frame; }

void Status(TextStory* s, uint32_t number) {
  const char* text = nullptr;
  if (number)
    TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text),
                 KROGetVariable(KROV_CATALOG), number);
  TextHostCall(WorldOf(s), kHostOpStatus, reinterpret_cast<intptr_t>(text), kStatusMain, 0);
}
void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOf(s), kHostOpBusy, 0, on, 0); }
void Changed(TextStory* s) { TextHostCall(WorldOf(s), kHostOpChange, 0, 0, 0); }

bool SelectionEmpty(const TextStory* s) {
  return s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
         s->sel_start.offset == s->sel_end.offset;
}

void TakeFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) ++font->use_count;
}

// Runs that cover nothing go (each but the first starting where the next
// starts, or at or past the paragraph's end); equal neighbours merge.
void TidyRuns(Paragraph* p, TextStory* s) {
  const uint32_t length = static_cast<uint32_t>(ParaLength(p));
  for (TextRun* r = FirstRun(p); r;) {
    TextRun* next = NextRun(r);
    const bool first = r == FirstRun(p);
    if (next && ((!first && r->start >= length) || next->start <= r->start)) {
      RunDelete(r, s);
    } else if (!first && r->start >= length) {
      RunDelete(r, s);
    }
    r = next;
  }
  FirstRun(p)->start = 0;
  ParaMergeRuns(p, s);
}

// Positions that pointed into a removed line move to where the text goes on.
void FollowRemovedLine(TextStory* s, TextLine* gone, const TextPosition& to) {
  for (TextPosition* pos : {&s->drop, &s->sel_anchor, &s->saved_start, &s->saved_end, &s->second_anchor})
    if (pos->line == gone) *pos = to;
}

bool SeparatorByte(uint8_t c) {
  return c == kCharSpace || c == kCharTab || c == kCharNoBreakSpace || c == kCharMarker || c == kCharMarker2;
}
bool TransposeStop(uint8_t c) { return c == kCharSpace || c == kCharHyphen || c == kCharTab; }

}  // namespace

void TextSignalErrorBeep(TextStory* story) {
  TextSignalError(story);
  TextSignalBeep(story);
}

void TextSignalBeep(TextStory* /*story*/) { MessageBeep(0); }

void TextEraseStepHold(int32_t on) { g_erase_held += on ? 1 : -1; }

void TextEraseUndoStep(TextStory* story) {
  DocRecord* doc = story->document;
  if (!doc) return;
  doc->undo_state = 2;
  if (g_erase_held > 0) return;
  // "Erase" offers its text command back to the active frame, which must
  // not delete again while the step is being recorded.
  g_recording_erase = true;
  CommandExecuteByName(doc->world, kEraseCommand, kEraseRecordOnly);
  g_recording_erase = false;
}

namespace {

int32_t DeleteRange(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (SelectionEmpty(s) || !s->sel_start.para) {
    TextSignalErrorBeep(s);
    return -1;
  }
  if (!frame) frame = EditFrame(s);
  DocRecord* doc = s->document;
  doc->typed_count = 0;
  if (TextCopyToScrap(&doc->undo_scrap, s, frame, 0) == 0)
    TextEraseUndoStep(s);
  else
    TextSignalError(s);

  Paragraph* const sp = s->sel_start.para;
  Paragraph* const ep = s->sel_end.para;
  TextLine* const sl = s->sel_start.line;
  TextLine* const el = s->sel_end.line;
  const int32_t so = s->sel_start.offset, eo = s->sel_end.offset;
  const uint32_t si = static_cast<uint32_t>(LineIndex(sp, sl) + so);
  const uint32_t ei = static_cast<uint32_t>(LineIndex(ep, el) + eo);
  // A range over the whole text of its paragraphs, without the end of the
  // last, leaves that paragraph empty: its end stays, and an undo puts the
  // text back in front of it.
  const bool keeps_end = si == 0 && ei == static_cast<uint32_t>(ParaLength(ep));

  // A run boundary at the end keeps the format of the text behind.
  TextRun* covering = ParaFindRun(ep, ei);
  if (covering->start != ei) {
    TextRun* boundary = TextRunNew();
    if (!boundary) {
      TextSignalError(s);
      return -1;
    }
    const SListNode keep = boundary->node;
    *boundary = *covering;
    boundary->node = keep;
    boundary->start = ei;
    boundary->marker_kind = kMarkerNone;
    boundary->marker_number = 0;
    TakeFontUse(s, boundary->font);
    SListAddAfter(boundary, covering);
  }

  // Runs inside the range. A first run that stays for the text behind the
  // range gives up the mark whose character goes.
  auto drop_marker = [s](TextRun* r) {
    if (r->marker_kind == kMarkerNone) return;
    RunReleaseMarker(r, s);
    r->marker_kind = kMarkerNone;
    r->marker_number = 0;
  };
  for (TextRun* r = FirstRun(sp); r;) {
    TextRun* next = NextRun(r);
    const bool inside = r->start >= si && (sp != ep || r->start < ei);
    if (inside && r == FirstRun(sp) && sp != ep)
      drop_marker(r);
    else if (inside)
      RunDelete(r, s);
    r = next;
  }
  for (Paragraph* p = sp == ep ? nullptr : NextPara(sp); p && p != ep; p = NextPara(p)) {
    while (SListNext(FirstRun(p))) RunDelete(RunOf(SListNext(FirstRun(p))), s);
    drop_marker(FirstRun(p));
  }
  if (sp != ep) {
    for (TextRun* r = FirstRun(ep); r;) {
      TextRun* next = NextRun(r);
      if (r->start < ei) RunDelete(r, s);
      r = next;
    }
  }

  // The text, line by line.
  struct Piece {
    Paragraph* para;
    TextLine* line;
    int32_t from, to;
  };
  std::vector<Piece> pieces;
  for (Paragraph* p = sp; p; p = NextPara(p)) {
    for (TextLine* l = p == sp ? sl : FirstLine(p); l; l = NextLineOf(l)) {
      const int32_t from = (p == sp && l == sl) ? so : 0;
      const int32_t to = (p == ep && l == el) ? eo : l->length;
      pieces.push_back({p, l, from, to});
      if (p == ep && l == el) break;
    }
    if (p == ep) break;
  }
  // The blocks wholly inside the range go first, in one pass; their pieces
  // are done.
  auto with_text = [](const Piece& piece) { return piece.line->length > 0; };
  const auto first_text = std::find_if(pieces.begin(), pieces.end(), with_text);
  const auto last_text = std::find_if(pieces.rbegin(), pieces.rend(), with_text);
  if (first_text != pieces.end() && &*first_text != &*last_text &&
      TextBlockDropInside(first_text->line, first_text->para, last_text->line, last_text->para, s) > 0) {
    for (Piece& piece : pieces) {
      if (piece.line->length != 0 || piece.to <= piece.from) continue;
      if (s->drop.line == piece.line) s->drop.offset = 0;
      piece.from = piece.to = 0;
    }
  }
  auto whole = [](const Piece& piece) { return piece.from == 0 && piece.to == piece.line->length; };
  // From the range's end back to its start, so that a block the range empties
  // takes back only lines behind the range, never lines still to go.
  for (size_t k = pieces.size(); k-- > 0;) {
    const Piece& piece = pieces[k];
    int32_t n = piece.to - piece.from;
    if (n <= 0) continue;
    // Whole lines back to back in one block go in one deletion: the first
    // of them takes the bytes of the others for it.
    if (whole(piece)) {
      size_t head = k;
      for (size_t j = k; j-- > 0 && whole(pieces[j]);) {
        const TextLine* l = pieces[j].line;
        if (l->length == 0) continue;
        if (l->start + l->length != pieces[head].line->start) break;
        head = j;
      }
      TextLine* const first = pieces[head].line;
      if (head < k) {
        uint8_t* const end = piece.line->start + piece.line->length;
        n = static_cast<int32_t>(end - first->start);
        // The others, emptied, move back with the text behind them: to
        // where the first one ends afterwards.
        for (size_t j = head + 1; j <= k; ++j) {
          pieces[j].line->length = 0;
          pieces[j].line->start = end;
        }
        first->length = static_cast<int16_t>(n);
      }
      for (size_t j = head + 1; j <= k; ++j)
        if (s->drop.line == pieces[j].line) s->drop.offset = 0;
      const int32_t block = TextLineBlock(first, pieces[head].para, s);
      if (TextBlockDelete(n, block, first->start, first, pieces[head].para, 0, s) != 0) {
        TextSignalError(s);
        return -1;
      }
      if (s->drop.line == first) s->drop.offset = 0;
      k = head;
      continue;
    }
    const int32_t block = TextLineBlock(piece.line, piece.para, s);
    if (TextBlockDelete(n, block, piece.line->start + piece.from, piece.line, piece.para, 0, s) != 0) {
      TextSignalError(s);
      return -1;
    }
    if (s->drop.line == piece.line && s->drop.offset > piece.from)
      s->drop.offset = static_cast<uint16_t>(std::max(piece.from, s->drop.offset - n));
  }
  const uint32_t removed_in_ep = sp == ep ? ei - si : ei;
  for (TextRun* r = FirstRun(ep); r; r = NextRun(r))
    if (r->start >= ei) r->start -= removed_in_ep;

  // Emptied lines and paragraphs go; the only line of the story stays.
  for (auto it = pieces.begin(); it != pieces.end(); ++it) {
    Paragraph* p = it->para;
    TextLine* l = it->line;
    if (l->length != 0) continue;
    if (keeps_end && p == ep && l == LastLine(ep)) continue;
    const bool only = SListNext(FirstPara(s)) == nullptr && SListNext(FirstLine(p)) == nullptr;
    if (only) continue;
    TextLine* next_line = NextLineOf(l);
    if (!next_line && NextPara(p)) next_line = FirstLine(NextPara(p));
    TextPosition to = next_line ? TextPosition{next_line == NextLineOf(l) ? p : NextPara(p), next_line, 0}
                                : TextPosition{p, PrevLineOf(p, l) ? PrevLineOf(p, l) : l, 0};
    if (SListNext(FirstLine(p)) == nullptr) {
      // The paragraph's last line: the paragraph goes too.
      if (!next_line) {
        Paragraph* prev = PrevPara(p);
        if (!prev) continue;
        to = TextPosition{prev, LastLine(prev), static_cast<uint16_t>(LastLine(prev)->length)};
      }
      if (p == ep) {
        if (Paragraph* prev = PrevPara(p)) {
          if (p->break_after) prev->break_after = p->break_after;
          TextRecordsChanged();
        } else if (Paragraph* next = NextPara(p)) {
          if (p->break_after) next->break_after = p->break_after;
          TextRecordsChanged();
        }
      }
      FollowRemovedLine(s, l, to);
      for (TextPosition* pos : {&s->drop, &s->sel_anchor, &s->saved_start, &s->saved_end})
        if (pos->para == p) *pos = to;
      if (s->caret.para == p) {
        s->caret.para = to.para;
        s->caret.line = to.line;
        s->caret.offset = to.offset;
      }
      SListRemove(p);
      ParaFree(p, s);
      // A paragraph's pieces stand together.
      for (auto jt = it + 1; jt != pieces.end() && jt->para == p; ++jt) jt->para = nullptr;
      continue;
    }
    FollowRemovedLine(s, l, to);
    if (s->caret.line == l) {
      s->caret.para = to.para;
      s->caret.line = to.line;
      s->caret.offset = 0;
    }
    SListRemove(l);
    MemRelease(l);
  }

  // A story left without text is as a new one: its line at the start of
  // block 0, the other blocks gone.
  if (Paragraph* only = FirstPara(s);
      !SListNext(only) && !SListNext(FirstLine(only)) && FirstLine(only)->length == 0) {
    FirstLine(only)->start = s->block_start[0];
    s->block_end[0] = s->block_start[0];
    for (int32_t b = 1; b < KROArrayCount(s->block_start) && s->block_start[b]; ++b) {
      MemRelease(s->block_start[b]);
      s->block_start[b] = s->block_end[b] = nullptr;
    }
  }

  // Where the range started, and the end paragraph's rest joined to it.
  auto alive = [&](Paragraph* p) {
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n))
      if (ParaOf(n) == p) return true;
    return false;
  };
  const bool sp_alive = alive(sp), ep_alive = sp != ep && alive(ep);
  Paragraph* caret_para = nullptr;
  TextLine* caret_line = nullptr;
  int32_t caret_offset = 0;
  if (sp_alive) {
    caret_para = sp;
    bool sl_alive = false;
    for (SListNode* n = SListFirst(&sp->lines); n; n = SListNext(n)) sl_alive |= LineOf(n) == sl;
    if (sl_alive) {
      caret_line = sl;
      caret_offset = std::min<int32_t>(so, sl->length);
    } else {
      // The lines of the range in front of the start line went.
      TextLine* before = nullptr;
      for (SListNode* n = SListFirst(&sp->lines); n; n = SListNext(n))
        if (static_cast<uint32_t>(LineIndex(sp, LineOf(n)) + LineOf(n)->length) <= si) before = LineOf(n);
      caret_line = before ? before : FirstLine(sp);
      caret_offset = before ? before->length : 0;
    }
    if (ep_alive) {
      TextLine* last = LastLine(sp);
      s->caret.para = sp;
      s->caret.line = last;
      s->caret.offset = static_cast<uint16_t>(last->length);
      TextCaretRefresh(s);
      TextJoinParagraphs(sp, ep, s);
    }
    TidyRuns(sp, s);
  } else {
    Paragraph* next = ep_alive ? ep : nullptr;
    caret_line = next ? FirstLine(next) : nullptr;
    caret_offset = 0;
    if (!next) {
      // The range reached the story's end: the caret stays where the removal
      // of the last paragraphs put it, at the end of the text before them.
      next = s->caret.para;
      caret_line = s->caret.line ? s->caret.line : FirstLine(next);
      caret_offset = s->caret.line ? s->caret.offset : 0;
    }
    caret_para = next;
    if (ep_alive) TidyRuns(ep, s);
  }
  if (!sp_alive && ep_alive) TidyRuns(ep, s);

  s->mouse_tracking = 0;
  s->caret.para = caret_para;
  s->caret.line = caret_line;
  s->caret.offset = static_cast<uint16_t>(caret_offset);
  TextCaretRefresh(s);
  // The selection's ends may name freed paragraphs; placing the caret can
  // read them (the caret font of a mixed selection).
  TextCollapseSelection(s);
  TextSetCaretAt(caret_para, caret_line, caret_offset, 0, s, frame);
  TextCaretRefresh(s);
  TextCaretReveal(s);
  TextFlowChain(s, frame, 0);
  TextHeightChanged(kHeightRecount, s);
  TextReflowAtCaret(s);
  TextSelectionClear(s);
  TextCollapseSelection(s);
  s->font_id = 0;  // the caret's font is taken again
  TextSyncCaretFormat(s, frame);
  return 0;
}

}  // namespace

int32_t TextDeleteRange(TextStory* story, Object* frame) {
  const int32_t result = DeleteRange(story, frame);
  // Notes whose marks went are repaired.
  if (result == 0) TextNotesRepairDeleted(story->document);
  return result;
}

void TextDeleteSelection(int32_t cut, TextStory* story) {
  TextStory* s = story;
  Object* frame = EditFrame(s);
  Changed(s);
  Busy(s, 1);
  Status(s, cut ? kMsgCutting : kMsgClearing);
  const int32_t result = TextDeleteRange(s, frame);
  Status(s, 0);
  if (result != 0)
    TextSignalError(s);
  else
    TextChainInvalidate(s, EditFrame(s), 0);  // the deletion may have removed the page of frame
  Busy(s, 0);
  TextGeneratedTextLayout(s->document);
}

void TextUndo(TextStory* story, int32_t status_flag) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || doc->undo_state == 0) return;
  TextSelectionClear(s);
  TextCollapseSelection(s);
  Busy(s, 1);
  if (status_flag) Status(s, kMsgUndoing);
  const int32_t typed = std::clamp(doc->typed_count, 0, kTypedCountMax);
  for (int32_t i = 0; i < typed; ++i) TextBackspace(s);
  const int32_t failed = TextPasteScrap(&doc->undo_scrap, s, EditFrame(s), 0);
  if (status_flag) Status(s, 0);
  if (failed) TextReportError(kErrOutOfMemoryCode, doc);
  Busy(s, 0);
  // A failed paste keeps the step: the deleted text is not lost.
  if (failed) {
    doc->typed_count = 0;
    return;
  }
  TextUndoFlush(s);
}

void TextCollapseSelection(TextStory* story) {
  const TextPosition at{story->caret.para, story->caret.line, story->caret.offset};
  story->sel_start = story->sel_end = story->sel_anchor = at;
}

namespace {

// Shared frame of the keyboard deletions: flush, delete a selection, or
// extend from the caret by move and delete that.
template <typename Extend>
void KeyboardDelete(TextStory* s, Object* frame, Extend extend) {
  if (s->mouse_tracking) return;
  TextUndoFlush(s);
  if (SelectionEmpty(s)) {
    TextCollapseSelection(s);
    if (!extend()) return;
  }
  if (!SelectionEmpty(s)) TextDeleteSelection(0, s);
  Changed(s);
  (void)frame;
}

TextPosition CaretPosition(const TextStory* s) {
  return TextPosition{s->caret.para, s->caret.line, s->caret.offset};
}

}  // namespace

void TextDeleteWordLeft(TextStory* story, Object* frame) {
  KeyboardDelete(story, frame, [&] {
    TextCaretWordLeft(story, frame);
    story->sel_start = CaretPosition(story);
    return true;
  });
}

void TextDeleteWordRight(TextStory* story, Object* frame) {
  KeyboardDelete(story, frame, [&] {
    TextCaretRefresh(story);
    const TextLine* l = story->caret.line;
    if (story->caret.offset < l->length && SeparatorByte(l->start[story->caret.offset])) {
      TextHideSelection(nullptr, story, frame);
      TextCaretRight(story, frame, 0, 0);
    }
    TextCaretWordRight(story, frame, 0, 1);
    story->sel_end = CaretPosition(story);
    return true;
  });
}

void TextDeleteToLineStart(TextStory* story, Object* frame) {
  KeyboardDelete(story, frame, [&] {
    if (story->caret.offset == 0) return false;
    TextCaretHome(story, frame, 1);
    story->sel_start = CaretPosition(story);
    return true;
  });
}

void TextDeleteToLineEnd(TextStory* story, Object* frame) {
  KeyboardDelete(story, frame, [&] {
    if (story->caret.offset >= story->caret.line->length) return false;
    TextCaretEnd(story, frame, 1);
    story->sel_end = CaretPosition(story);
    return true;
  });
}

void TextTranspose(TextStory* story, Object* frame) {
  TextStory* s = story;
  Changed(s);
  TextCaretRefresh(s);
  TextLine* l = s->caret.line;
  const int32_t offset = s->caret.offset;
  TextLine* prev = PrevLineOf(s->caret.para, l);
  uint8_t *a = nullptr, *b = nullptr;
  if (offset >= 2) {
    a = l->start + offset - 2;
    b = l->start + offset - 1;
  } else if (offset == 1) {
    if (prev && prev->length > 0 && !TransposeStop(prev->start[prev->length - 1])) {
      a = prev->start + prev->length - 1;
      b = l->start;
    }
  } else if (prev && prev->length >= 2 && !TransposeStop(prev->start[prev->length - 1]) &&
             !TransposeStop(prev->start[prev->length - 2])) {
    a = prev->start + prev->length - 2;
    b = prev->start + prev->length - 1;
  }
  if (!a) {
    TextSignalError(s);
    return;
  }
  std::swap(*a, *b);
  TextHideSelection(nullptr, s, frame);
  TextRefreshFromCaret(s, frame);
}

void TextToggleCase(TextStory* story, Object* /*frame*/) {
  TextStory* s = story;
  if (SelectionEmpty(s) || !s->sel_start.para) return;
  // Whether the selection starts a sentence.
  bool sentence = true;
  {
    Paragraph* p = s->sel_start.para;
    TextLine* l = s->sel_start.line;
    int32_t i = s->sel_start.offset;
    for (;;) {
      if (i > 0) {
        const uint8_t c = l->start[--i];
        if (c == kCharSpace) continue;
        sentence = c == '.' || c == '!' || c == '?';
        break;
      }
      l = PrevLineOf(p, l);
      if (!l) break;
      i = l->length;
    }
  }
  auto letter = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  Paragraph* current = s->sel_start.para;
  for (Paragraph* p = s->sel_start.para; p; p = NextPara(p)) {
    if (p != current) {
      sentence = true;
      current = p;
    }
    for (TextLine* l = p == s->sel_start.para ? s->sel_start.line : FirstLine(p); l; l = NextLineOf(l)) {
      const int32_t from = (p == s->sel_start.para && l == s->sel_start.line) ? s->sel_start.offset : 0;
      const int32_t to = (p == s->sel_end.para && l == s->sel_end.line) ? s->sel_end.offset : l->length;
      for (int32_t i = from; i < to; ++i) {
        uint8_t& c = l->start[i];
        if (letter(c)) {
          if (sentence)
            sentence = false;
          else
            c ^= 0x20;
        } else if (c == '.' || c == '!' || c == '?') {
          sentence = true;
        }
      }
      if (p == s->sel_end.para && l == s->sel_end.line) break;
    }
    if (p == s->sel_end.para) break;
  }
  TextRedrawChanged(s, 1);
}

void TextCopyFormat(TextStory* story) {
  DocRecord* doc = story->document;
  if (!doc || !story->caret.para) return;
  auto* held = static_cast<Paragraph*>(doc->format_clipboard);
  if (!held) {
    held = TextParaNew();
    if (!held) {
      TextSignalError(story);
      return;
    }
    doc->format_clipboard = held;
  }
  if (ParaCopyFormat(story->caret.para, held, 0) != 0) {
    TextSignalError(story);
    return;
  }
  doc->format_clipboard_full = 1;
}

void TextPasteFormat(TextStory* story) {
  TextStory* s = story;
  DocRecord* doc = s->document;
  if (!doc || !doc->format_clipboard_full || !doc->format_clipboard) return;
  const auto* held = static_cast<const Paragraph*>(doc->format_clipboard);
  Changed(s);
  Paragraph* target = TextSelectionStartPara(s);
  ParaCopyFormat(held, target, 0);
  Object* frame = EditFrame(s);
  TextSetJustification(s, frame, held->justification, 1);
  TextSetParaSpacing(s, held->spacing_mode, held->spacing, held->space_before, held->space_after);
  ParaApplyToSelection(s, frame, kAllParaFields);
}

int32_t TextEditCommand(TextStory* story, Object* frame, int32_t command, intptr_t argument) {
  TextStory* s = story;
  switch (command) {
    case kTextCmdErase:
      // The core's "Erase" step of a deletion being recorded: nothing more
      // to do.
      if (g_recording_erase) return 0;
      // Nothing selected (the Delete key that ran Edit > Clear has already
      // done its work): no step, and the deletion's undo stays.
      if (SelectionEmpty(s)) return 1;
      TextUndoFlush(s);
      TextDeleteSelection(0, s);
      return 0;
    case kTextCmdSelectAll:
      TextSelectAll(s, frame, 1);
      return 0;
    case kTextCmdCut:
      TextUndoFlush(s);
      TextCutCommand(s, frame);
      return 0;
    case kTextCmdCopy:
      TextUndoFlush(s);
      TextCopyCommand(0, s, frame);
      return 0;
    case kTextCmdPaste: {
      TextUndoFlush(s);
      ClipScrapLock(s);
      // Given a record holder (the "Paste" step's), the paste's undo record
      // keeps the replaced selection and the pasted range: the deletion
      // records no step of its own.
      auto** holder = reinterpret_cast<void**>(argument);
      if (holder) {
        PasteUndoBegin(s, frame, holder);
        TextEraseStepHold(1);
      }
      if (!SelectionEmpty(s)) TextDeleteSelection(0, s);
      if (holder) TextEraseStepHold(0);
      TextUndoFlush(s);
      ClipScrapUnlock(s);
      TextPasteCommand(s);
      if (holder) PasteUndoSetEnd(s, holder);
      return 0;
    }
    case kTextCmdCopyFormat:
      TextCopyFormat(s);
      return 0;
    case kTextCmdPasteFormat:
      TextUndoFlush(s);
      TextPasteFormat(s);
      return 0;
    default:
      return -1;
  }
}
