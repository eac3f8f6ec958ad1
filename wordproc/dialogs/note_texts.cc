#include "wordproc/dialogs/note_texts.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/marker_records.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/dialogs/record_calls.h"

namespace scrivane {
namespace {

constexpr uint8_t kNoteChar = kCharMarker2;
constexpr uint8_t kParaMark = 0xB6;
// An empty footnote zone starts this far below the separator (1/1000 pt).
constexpr int32_t kZoneStart = 4000;
// Lines that found no place carry this page and are never drawn.
constexpr uint16_t kUnplaced = 0x7FFF;
// What TextGetSelection writes back as escapes: tabs, fields, paragraph
// ends and no-break spaces.
constexpr uint32_t kRecoverEscapes = 0x7F;
constexpr uint8_t kSuperscript = 1;

template <typename T>
T* FirstOf(SList* list) {
  return list->head ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
template <typename T>
T* NextOf(T* item) {
  return reinterpret_cast<T*>(SListNext(reinterpret_cast<SListNode*>(item)));
}

bool IsReference(int32_t id) { return id < kNoteAnchorBase; }
bool IsAreaMark(int32_t id) { return id >= kNoteAnchorBase && id <= kNoteAreaEnd; }

// The note style: the style whose number is the settings', else the first.
const StyleEntry* NoteStyle(DocRecord* d) {
  const int32_t number = d->note_settings[kNoteStyleAt];
  for (auto* st = FirstOf<StyleEntry>(&d->styles); st; st = NextOf(st))
    if (st->number == number) return st;
  return FirstOf<StyleEntry>(&d->styles);
}

void ApplyNoteStyle(TextStory* s, const StyleEntry* style) {
  if (!style) return;
  ParaApplyStyle(style, s->caret.para, s, kStyleApply, nullptr);
  TextSetTypingFontFromStyle(s, style);
}

// A byte a generated line may show: codes other than the tab are spaces.
char Shown(char c) {
  const auto u = static_cast<uint8_t>(c);
  return u < 32 && u != '\t' ? ' ' : c;
}

// The footnote form of a note: its number, a tab and its text with the
// escapes resolved and the paragraph marks left out; starts receives where
// each paragraph begins.
std::string FootnoteText(const NoteText* note, DocRecord* d, std::vector<int32_t>* starts) {
  std::string out = std::to_string(d->note_offset + note->number) + '\t';
  starts->assign(1, 0);
  const char* t = note->text ? note->text : "";
  for (size_t i = 0; t[i]; ++i) {
    if (t[i] == '\\' && t[i + 1]) {
      ++i;
      out += t[i] == 't' || t[i] == 'T' ? '\t' : Shown(t[i]);
    } else if (static_cast<uint8_t>(t[i]) == kParaMark) {
      starts->push_back(static_cast<int32_t>(out.size()));
    } else {
      out += Shown(t[i]);
    }
  }
  return out;
}

char* CopyText(const std::string& text) {
  auto* out = static_cast<char*>(MemCalloc(1, text.size() + 1));
  if (out) std::copy(text.begin(), text.end(), out);
  return out;
}

// The note's paragraphs, from its footnote text, in the note style; every
// line records the page.
void MakeParas(NoteText* note, TextStory* s, Object* frame, const StyleEntry* style, int32_t page) {
  DocRecord* d = s->document;
  std::vector<int32_t> starts;
  const std::string text = FootnoteText(note, d, &starts);
  note->display = CopyText(text);
  if (!note->display) return;
  const auto total = static_cast<int32_t>(text.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const int32_t from = starts[k];
    const int32_t to = k + 1 < starts.size() ? starts[k + 1] : total;
    Paragraph* p = ParaNew(s, frame, 1);
    if (!p) return;
    if (style) ParaApplyStyle(style, p, s, kStyleApply, nullptr);
    TextLine* line = FirstLine(p);
    line->start = reinterpret_cast<uint8_t*>(note->display) + from;
    line->length = static_cast<int16_t>(std::min(to - from, 32767));
    line->generated = static_cast<uint16_t>(kLineGenerated | (page & kUnplaced));
    if (k == 0) {
      // The number and its tab are raised; the text after it is not.
      TextRun* number = FirstRun(p);
      const auto tab = static_cast<uint32_t>(text.find('\t'));
      if (tab + 1 < static_cast<uint32_t>(line->length)) {
        if (TextRun* rest = TextRunNew()) {
          RunCopyFormat(number, rest, s);
          rest->start = tab + 1;
          SListAddAfter(rest, number);
        }
      }
      number->style2 |= kSuperscript;
    }
    SListAddBefore(p, &note->paras.tail);
    TextBreakGeneratedPara(p, s, frame);
  }
}

// The zones of the footnotes being placed: how many note lines each frame's
// zone holds.
class Zones {
 public:
  Zones(TextStory* s, DocRecord* d) : s_(s), empty_(TextNoteSeparator(d).thickness + kZoneStart) {}

  // Places lines in order from the frame of page on. false when the chain
  // gets no further frame (the remaining lines stay unplaced).
  bool Place(const std::vector<TextLine*>& lines, Object* first, int32_t page, NoteText* last_note,
             std::vector<std::pair<Object*, int32_t>>* placed) {
    Object* f = FrameAt(first, page);
    // The reference's page may not exist yet.
    if (FrameLink(f)->index < page)
      if (Object* added = TextChainFindFrame(s_, f, page, 1)) f = added;
    page = FrameLink(f)->index;
    for (size_t i = 0; i < lines.size(); ++i) {
      TextLine* l = lines[i];
      const int32_t h = l->height * 1000;
      while (FrameLink(f)->bottom_reserve != 0 && FrameLink(f)->bottom_reserve + h > Limit(f)) {
        Object* next = FrameLink(f)->next;
        if (!next) {
          // Ask for the page the footnote needs.
          last_note->last_page = page + 1;
          next = TextChainFindFrame(s_, f, page + 1, 1);
          if (!next || FrameLink(next)->index <= page) {
            for (size_t j = i; j < lines.size(); ++j) lines[j]->generated = kLineGenerated | kUnplaced;
            return false;
          }
        }
        f = next;
        page = FrameLink(f)->index;
      }
      int32_t& now = FrameLink(f)->bottom_reserve;
      const int32_t before = now;
      now = std::min(std::max(now, empty_) + h, Limit(f));
      ++counts_[f];
      l->generated = static_cast<uint16_t>(kLineGenerated | (page & kUnplaced));
      placed->emplace_back(f, now - before);
    }
    last_note->last_page = std::max(last_note->last_page, page);
    return true;
  }

  // Gives the placed lines' heights back to their zones.
  void GiveBack(const std::vector<std::pair<Object*, int32_t>>& placed) {
    for (const auto& [f, height] : placed) {
      int32_t& zone = FrameLink(f)->bottom_reserve;
      zone -= height;
      if (--counts_[f] <= 0 || zone <= empty_) zone = 0;
    }
  }

 private:
  // Five sixths of the frame's text height.
  int32_t Limit(Object* f) const {
    const int64_t text = int64_t{FrameSlot(f, kSlotHeight)} - s_->top_margin - s_->bottom_margin;
    return static_cast<int32_t>(std::max<int64_t>(text * 5 / 6, 0));
  }
  // The first frame of the chain whose index is not below page, or the last.
  static Object* FrameAt(Object* first, int32_t page) {
    Object* f = first;
    while (FrameLink(f)->index < page && FrameLink(f)->next) f = FrameLink(f)->next;
    return f;
  }

  TextStory* s_;
  int32_t empty_;
  std::map<Object*, int32_t> counts_;
};

std::vector<TextLine*> NoteLines(NoteText* note) {
  std::vector<TextLine*> out;
  for (auto* p = FirstOf<Paragraph>(&note->paras); p; p = NextOf(p))
    for (TextLine* l = FirstLine(p); l; l = LineOf(SListNext(l))) out.push_back(l);
  return out;
}

std::vector<StoryPlace> ReferencePlaces(TextStory* s) {
  std::vector<StoryPlace> out;
  for (const NoteMark& m : NoteMarksOf(s, kNoteChar))
    if (IsReference(m.id())) out.push_back(m.place);
  return out;
}

int32_t PageOfPlace(TextStory* s, const StoryPlace& place) { return StoryPageOf(s, StoryPosition(s, place)); }

// Placing a note changes only the zones at the foot of the frames, not how
// the paragraphs break into lines: the story flows again over the lines it
// has, and only paragraphs marked changed are broken anew.
void Reflow(TextStory* s) {
  const uint8_t suppress = s->relayout_suppress;
  s->relayout_suppress = 1;
  TextRelayoutAll(s, 0);
  s->relayout_suppress = suppress;
}

void PlaceFootnotes(TextStory* s, Object* frame, DocRecord* d) {
  Object* first = TextChainFirst(s, frame);
  const StyleEntry* style = NoteStyle(d);
  TextRelayoutAll(s, 0);
  auto* last_note = reinterpret_cast<NoteText*>(d->note_texts.tailpred);
  last_note->last_page = 0;
  Zones zones(s, d);
  const std::vector<StoryPlace> refs = ReferencePlaces(s);
  size_t next_ref = 0;
  int32_t previous_last = 0;
  bool refused = false;
  for (auto* note = FirstOf<NoteText>(&d->note_texts); note; note = NextOf(note)) {
    const StoryPlace* ref = next_ref < refs.size() ? &refs[next_ref++] : nullptr;
    int32_t page = std::max(ref ? PageOfPlace(s, *ref) : previous_last, previous_last);
    note->first_page = note->last_page = page;
    MakeParas(note, s, frame, style, page);
    const std::vector<TextLine*> lines = NoteLines(note);
    if (lines.empty()) continue;
    if (refused) {
      for (TextLine* l : lines) l->generated = kLineGenerated | kUnplaced;
      continue;
    }
    std::vector<std::pair<Object*, int32_t>> placed;
    refused = !zones.Place(lines, first, page, last_note, &placed);
    Reflow(s);
    // The zone pushed the reference on: the note follows it, once.
    if (!refused && ref) {
      const int32_t now = PageOfPlace(s, *ref);
      if (now > note->first_page) {
        zones.GiveBack(placed);
        placed.clear();
        note->first_page = now;
        refused = !zones.Place(lines, first, now, last_note, &placed);
        Reflow(s);
      }
    }
    // The page of the note's last line (its last paragraph's first line
    // would leave the lines it continues with on later pages undrawn).
    auto* last_para = reinterpret_cast<Paragraph*>(note->paras.tailpred);
    const int32_t last_page = LineOf(last_para->lines.tailpred)->generated & kUnplaced;
    note->last_page = last_page == kUnplaced ? note->first_page : last_page;
    previous_last = note->last_page;
  }
}

void InsertEndnotes(TextStory* s, Object* frame, DocRecord* d, bool had_area) {
  const StyleEntry* style = NoteStyle(d);
  if (!had_area) {
    TextCaretToStoryEnd(s, frame);
    TextInsertPageBreak(s);
  } else if (s->caret.line->length != 0 || SListNext(FirstLine(s->caret.para))) {
    // The removed area left no empty paragraph: one after the text, which
    // keeps its page break.
    TextSplitParagraph(s, frame, 0, 1);
  }
  bool first = true;
  for (auto* note = FirstOf<NoteText>(&d->note_texts); note; note = NextOf(note)) {
    if (!first) TextSplitParagraph(s, frame, 0, 0);
    first = false;
    ApplyNoteStyle(s, style);
    NoteInsertMark(s, frame, kNoteChar, static_cast<uint16_t>(kNoteAnchorBase + note->number));
    ApplyNoteStyle(s, style);
    if (note->display && note->display[0]) TextInsertPlain(note->display, s, frame, 0);
  }
  TextSplitParagraph(s, frame, 0, 0);
  ApplyNoteStyle(s, style);
  NoteInsertMark(s, frame, kNoteChar, static_cast<uint16_t>(kNoteAreaEnd));
}

}  // namespace

int32_t NoteTextsRebuild(Object* frame, TextStory* story) {
  TextStory* s = story;
  DocRecord* d = s ? s->document : nullptr;
  if (!d || !frame || !s->para_list) return 0;
  // The chain's first frame: deletions may remove the pages after it.
  frame = TextChainFirst(s, frame);
  if (!d->note_texts.head) SListNew(&d->note_texts);
  const bool foot = TextNotesAtFoot(d);
  // Note names follow the first note number.
  for (auto* b = FirstOf<Bookmark>(&d->bookmarks); b; b = NextOf(b))
    if (b->id < kNoteBookmarkBase) DialogNoteBookmarkSetNumber(b, b->id, d);
  for (auto* note = FirstOf<NoteText>(&d->note_texts); note; note = NextOf(note)) {
    NoteTextClearParas(note, d);
    if (!foot) note->display = CopyText(std::string("\t") + (note->text ? note->text : ""));
  }
  const uint8_t guard = d->note_guard;
  d->note_guard = 1;
  const StoryPlace caret = CaretPlace(s);
  for (Object* f = TextChainFirst(s, frame); f; f = FrameLink(f)->next) FrameLink(f)->bottom_reserve = 0;
  // The old note area goes (with footnotes, the paragraph end before it too).
  const std::vector<NoteMark> marks = NoteMarksOf(s, kNoteChar);
  const auto area =
      std::find_if(marks.begin(), marks.end(), [](const NoteMark& m) { return IsAreaMark(m.id()); });
  const bool had_area = area != marks.end();
  if (had_area) {
    TextPosition to = StoryEnd(s);
    for (auto m = area; m != marks.end(); ++m)
      if (m->id() == kNoteAreaEnd) {
        to = AfterMark(*m);
        break;
      }
    TextPosition from = area->at;
    if (foot && (area->place.index > 0 || area->place.para > 0))
      from = area->place.index > 0 ? StoryPosition(s, {area->place.para, area->place.index - 1})
                                   : StoryPosition(s, {area->place.para - 1, INT_MAX});
    StorySelect(s, from, to);
    TextDeleteSelection(0, s);
  }
  const bool notes = !SListIsEmpty(&d->note_texts);
  if (notes && !foot) InsertEndnotes(s, frame, d, had_area);
  if (notes && foot) PlaceFootnotes(s, frame, d);
  if (!notes || !foot) TextRelayoutAll(s, 0);
  d->note_guard = guard;
  StoryCaretTo(s, caret);
  TextSelectionClear(s);
  TextCollapseSelection(s);
  TextChainInvalidate(s, frame, 0);
  return 0;
}

void NoteTextsRecover(Object* frame, TextStory* story) {
  TextStory* s = story;
  DocRecord* d = s ? s->document : nullptr;
  if (!d || !frame || !s->para_list) return;
  const std::vector<NoteMark> marks = NoteMarksOf(s, kNoteChar);
  auto m = std::find_if(marks.begin(), marks.end(), [](const NoteMark& n) { return IsAreaMark(n.id()); });
  if (m == marks.end()) return;
  if (!d->note_texts.head) SListNew(&d->note_texts);
  NoteTextListFree(d);
  int32_t number = 0;
  for (; m != marks.end() && m->id() != kNoteAreaEnd; ++m) {
    if (!IsAreaMark(m->id())) continue;
    const StoryPlace from_place{m->place.para, m->place.index + (m->at.line->length > 1 ? 2 : 1)};
    TextPosition to = StoryEnd(s);
    if (m + 1 != marks.end()) {
      const NoteMark& next = *(m + 1);
      to = next.place.para != m->place.para ? StoryPosition(s, {next.place.para - 1, INT_MAX}) : next.at;
    }
    const TextPosition from = StoryPosition(s, from_place);
    if (!(StoryPlaceOf(s, from) < StoryPlaceOf(s, to))) continue;
    StorySelect(s, from, to);
    char text[kNoteTextMax + 1] = {};
    if (TextGetSelection(text, sizeof text, 0, kRecoverEscapes, s) != 1 || !text[0]) continue;
    NoteText* note = NoteTextNew(number, text);
    if (!note) continue;
    ++number;
    SListAddBefore(note, &d->note_texts.tail);
  }
  TextSelectionClear(s);
  StoryCaretTo(s, StoryPlace{});
}

void GeneratedTextInsert(TextStory* story, Object* frame) {
  if (story && TextFootnotesShown(story->document)) NoteTextsRebuild(frame, story);
}

void GeneratedTextLayout(DocRecord* document) {
  DocRecord* d = document;
  if (!d || d->note_guard || !d->world || !TextFootnotesShown(d)) return;
  Object* frame = d->world->active;
  if (!frame || !IsMainTextFrame(frame)) frame = DialogFindFrame(d->world, 0);
  if (!frame || !IsMainTextFrame(frame)) return;
  TextStory* s = FrameStory(frame);
  if (!s || !s->para_list) return;
  const std::vector<StoryPlace> refs = ReferencePlaces(s);
  size_t k = 0;
  for (auto* note = FirstOf<NoteText>(&d->note_texts); note; note = NextOf(note), ++k) {
    if (k >= refs.size()) break;
    if (PageOfPlace(s, refs[k]) != note->first_page) {
      NoteTextsRebuild(frame, s);
      return;
    }
  }
}

void DocumentFieldsUpdate(Object* frame, TextStory* story) { NoteTextsRecover(frame, story); }

}  // namespace scrivane
