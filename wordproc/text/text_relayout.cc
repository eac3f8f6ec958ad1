// Chain walking, invalidation of what changed, the re-layout passes that
// bring a story's lines up to date, and caret placement by walking the
// story's lines.
#include "wordproc/text/text_relayout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/gattr.h"
#include "core/events.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_draw.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/text_break.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr int32_t kViewOpVisible = 3;
constexpr int32_t kViewOpUpdate = 10;
constexpr int32_t kChainStrip = 24000;
constexpr int32_t kFromStrip = 12000;
constexpr intptr_t kBusyCaret = 5;

// The attributes a measuring context saves on the lent handle.
constexpr int32_t kMeasureAttrs[] = {kGAttrFont,    kGAttrTextStyle, kGAttrTextFg,
                                     kGAttrTextBg,  kGAttrDrawMode,  kGAttrTextMode,
                                     kGAttrKerning, kGAttrTracking,  kGAttrEnd};

TextLine* NextInPara(TextLine* line) { return LineOf(SListNext(line)); }
Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
TextLine* PrevInPara(TextLine* line, Paragraph* p) {
  return line == FirstLine(p) ? nullptr : LineOf(line->node.pred);
}

bool StoryNext(TextLine** line, Paragraph** p) {
  if (TextLine* n = NextInPara(*line)) {
    *line = n;
    return true;
  }
  Paragraph* np = NextPara(*p);
  if (!np) return false;
  *p = np;
  *line = FirstLine(np);
  return true;
}

int32_t ColumnCount(const TextStory* s) { return std::max<int32_t>(1, s->columns); }

int32_t Clip(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); }

Object* MessageFrame(TextStory* s) { return s->message_frame ? s->message_frame : s->current_frame; }

void* WorldOfStory(TextStory* s) { return s->document ? s->document->world : nullptr; }

void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOfStory(s), kHostOpBusy, 0, on, 0); }

// A walk position over the lines: running bottom (points), column, chain
// index and frame.
struct Walk {
  int32_t bottom = 0;
  int32_t column = 0;
  int32_t chain = 0;
  Object* frame = nullptr;
};

// Moves the walk on to line, whose height is added to the bottom.
void WalkOnto(TextStory* s, TextLine* line, Paragraph* p, Walk* w) {
  w->bottom += line->height;
  const int32_t code = TextLineFitsFrame(line, p, &w->bottom, w->column, s, w->frame);
  if (code == kFlowNextColumn) ++w->column;
  if (code == kFlowNextFrame || w->column >= ColumnCount(s)) {
    w->column = 0;
    ++w->chain;
    w->frame = TextChainFindFrame(s, w->frame, w->chain, 0);
  }
}

// The per-story line cache: the walk's place at each line it passed, with
// what decided it (the line, its paragraph, its height, the break before
// it) and what the walk wrote into the lines there. A walk checks the cached
// steps against the story as it goes, so an edit or a layout that changed a
// line makes the walk compute afresh from that line on; a step that still
// holds writes again what the walk wrote, so both leave the lines alike.
struct CacheStep {
  TextLine* line;
  Paragraph* para;
  int32_t height;
  int32_t brk;
  Walk at;
  uint8_t wrote;  // 0 nothing, 1 this line, 2 the line before
  uint8_t column;
  int32_t space_left;
};
struct CacheFrame {
  Object* frame;
  int32_t index;
  int64_t text_bottom;
};
struct LineCache {
  std::vector<CacheStep> steps;
  std::vector<CacheFrame> frames;
  int32_t top_margin = 0;
  int32_t columns = 0;
  // Under a hold: holds taken, the leading steps a walk under it checked,
  // and the records' change count then (a change ends the trust).
  int32_t holds = 0;
  size_t trusted = 0;
  uint64_t trusted_changes = 0;
};
std::unordered_map<const TextStory*, LineCache>& Caches() {
  static std::unordered_map<const TextStory*, LineCache> caches;
  return caches;
}
bool g_cache_on = true;

CacheFrame FrameEntry(TextStory* s, Object* f) {
  return {f, FrameLink(f)->index, int64_t{FrameSlot(f, kSlotHeight)} - TextFrameBottomInset(s, f)};
}

bool SameFrame(const CacheFrame& a, const CacheFrame& b) {
  return a.frame == b.frame && a.index == b.index && a.text_bottom == b.text_bottom;
}

constexpr size_t kChainMax = 0x10001;

std::vector<CacheFrame> ChainFrames(TextStory* s, Object* first) {
  std::vector<CacheFrame> out;
  for (Object* f = first; f && out.size() < kChainMax; f = FrameLink(f)->next)
    out.push_back(FrameEntry(s, f));
  return out;
}

// True when the chain through frame is the cache's chain, checked in one
// pass from frame back to the first frame (as TextChainFirst goes) and on to
// the last.
bool ChainHolds(TextStory* s, Object* frame, const LineCache& c) {
  const size_t n = c.frames.size();
  const int32_t index = FrameLink(frame)->index;
  if (index < 0 || static_cast<size_t>(index) >= n || n >= kChainMax) return false;
  size_t at = static_cast<size_t>(index);
  if (!SameFrame(c.frames[at], FrameEntry(s, frame))) return false;
  for (Object* f = frame; FrameLink(f)->index > 0 && FrameLink(f)->prev;) {
    Object* back = FrameLink(f)->prev;
    if (at == 0 || FrameLink(back)->next != f || !SameFrame(c.frames[--at], FrameEntry(s, back)))
      return false;
    f = back;
  }
  if (at != 0) return false;
  at = static_cast<size_t>(index);
  for (Object* f = FrameLink(frame)->next; f; f = FrameLink(f)->next)
    if (++at >= n || !SameFrame(c.frames[at], FrameEntry(s, f))) return false;
  return at + 1 == n;
}

// Brings the cache's chain up to the chain from first. A step stays when
// the walk to it passed only frames that are as they were: the frames in
// front of the first changed one, up to the last of them (a walk that ran
// past the chain's end, or into a later frame, counts afresh).
void TakeChain(TextStory* s, Object* first, LineCache* c) {
  size_t same = 0;
  Object* f = first;
  for (; f && same < c->frames.size() && SameFrame(c->frames[same], FrameEntry(s, f)); f = FrameLink(f)->next)
    ++same;
  if (same == c->frames.size() && (!f || same == kChainMax)) return;
  std::vector<CacheFrame> frames = ChainFrames(s, first);
  bool rising = true;
  for (size_t i = 1; i < same && rising; ++i) rising = frames[i - 1].index < frames[i].index;
  if (same == 0 || !rising) {
    c->steps.clear();
  } else {
    const int32_t last = frames[same - 1].index;
    const auto kept =
        std::upper_bound(c->steps.begin(), c->steps.end(), last,
                         [](int32_t chain, const CacheStep& step) { return chain < step.at.chain; });
    c->steps.erase(kept, c->steps.end());
  }
  c->frames = std::move(frames);
}

TextLine* Before(TextLine* line, Paragraph* p, int32_t* brk) {
  *brk = 0;
  if (line != FirstLine(p)) return LineOf(line->node.pred);
  SListNode* pred = p->node.pred;
  if (!pred || !pred->pred) return nullptr;
  Paragraph* pp = ParaOf(pred);
  *brk = pp->break_after;
  return LastLine(pp);
}

// The break before paragraph p's first line (the paragraph before it's), and
// the line before line; as Before gives them.
int32_t BreakBefore(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  return !pred || !pred->pred ? 0 : ParaOf(pred)->break_after;
}
TextLine* LineBefore(TextLine* line, Paragraph* p) {
  int32_t brk = 0;
  return Before(line, p, &brk);
}

constexpr size_t kNoStep = SIZE_MAX;
// Lines after the last trusted step that a walk to a line looks at first.
constexpr int32_t kLookAhead = 64;
// Steps a resumed walk checks again before the step it resumes at: they
// cover the lines before a paragraph that its layout may have written.
constexpr size_t kResumeBack = 8;
// Steps ahead of the one checked whose lines a walk through the cache fetches.
constexpr size_t kFetchAhead = 16;

// Under a hold, the trusted step at target, or the last trusted step when
// target is not among them. The trusted steps are the story's first lines
// in order, each in one step: a target among the lines that follow the last
// of them is not among them, and one among them is mostly near the last.
size_t TrustedStep(const LineCache& c, const TextLine* target) {
  const size_t last = c.trusted - 1;
  TextLine* line = c.steps[last].line;
  Paragraph* p = c.steps[last].para;
  for (int32_t n = 0; n < kLookAhead && StoryNext(&line, &p); ++n)
    if (line == target) return last;
  for (size_t k = c.trusted; k > 0; --k)
    if (c.steps[k - 1].line == target) return k - 1;
  return last;
}

// The walk from the story's first line until stop(line, walk) holds or the
// story ends; the line reached and its paragraph come back. With resume, a
// walk whose lines before step *resume (less a few) are as the cache holds
// them starts there instead of at the story's start, and *resume comes back
// as the step where this walk stopped (kNoStep at the story's end).
// A walk that stops at a given line names it as target: through trusted
// steps it then looks for that line alone (stop must hold exactly there).
template <class Stop>
Walk WalkUntil(TextStory* s, Object* frame, Stop stop, TextLine** reached, Paragraph** reached_para,
               size_t* resume = nullptr, const TextLine* target = nullptr) {
  Walk w;
  Paragraph* p = FirstPara(s);
  TextLine* line = FirstLine(p);
  w.bottom = s->top_margin / 1000 + line->height;
  size_t stopped = kNoStep;
  auto done = [&]() {
    if (reached) *reached = line;
    if (reached_para) *reached_para = p;
    if (resume) *resume = stopped;
    return w;
  };
  if (!g_cache_on) {
    w.frame = TextChainFirst(s, frame);
    while (!stop(line, w) && StoryNext(&line, &p)) WalkOnto(s, line, p, &w);
    return done();
  }
  LineCache& c = Caches()[s];
  // A walk under a hold leaves the checked steps trusted for the next one,
  // while no record changes.
  const uint64_t changes = TextRecordsChangeCount();
  size_t checked = 0;
  auto finish = [&]() {
    if (c.holds > 0 && !resume && TextRecordsChangeCount() == changes) {
      c.trusted = std::min(std::max(c.trusted, checked), c.steps.size());
      c.trusted_changes = changes;
    } else if (TextRecordsChangeCount() != changes) {
      c.trusted = 0;
    }
    return done();
  };
  if (c.holds == 0 || resume || c.trusted_changes != changes) c.trusted = 0;
  if (c.top_margin != s->top_margin || c.columns != s->columns) {
    c.trusted = 0;
    c.steps.clear();
    c.frames.clear();
    c.top_margin = s->top_margin;
    c.columns = s->columns;
  }
  if (frame && ChainHolds(s, frame, c)) {
    w.frame = c.frames.front().frame;
  } else {
    w.frame = TextChainFirst(s, frame);
    TakeChain(s, w.frame, &c);
    c.trusted = 0;
  }
  size_t first = 0;
  if (c.trusted > 0) {
    // The held lines are as the trusted steps found them: the walk goes
    // through the steps alone and checks the lines again after them.
    // Only the step at the target stops the walk: the steps before it
    // need no visit.
    const size_t from = target ? TrustedStep(c, target) : 0;
    for (size_t i = from; i < c.trusted; ++i) {
      const CacheStep& step = c.steps[i];
      line = step.line;
      p = step.para;
      if (i > 0) w = step.at;
      stopped = i;
      checked = i + 1;
      if (stop(line, w)) return finish();
    }
    first = c.trusted;
  }
  if (resume && *resume != kNoStep && *resume > kResumeBack && *resume < c.steps.size()) {
    const CacheStep& before = c.steps[*resume - kResumeBack - 1];
    line = before.line;
    p = before.para;
    w = before.at;
    first = *resume - kResumeBack;
  }
  for (size_t i = first;; ++i) {
    stopped = i;
    if (i > 0) {
      // Steps that still hold, each checked against the one before it in
      // the cache: the lines' addresses come from the cache, so the checks
      // of successive steps do not wait on one another's loads.
      for (; i < c.steps.size(); ++i) {
        const CacheStep& step = c.steps[i];
        // The lines a few steps on are fetched while these are checked.
        if (i + kFetchAhead < c.steps.size()) __builtin_prefetch(c.steps[i + kFetchAhead].line);
        TextLine* next = NextInPara(line);
        Paragraph* para = p;
        if (!next) {
          para = NextPara(p);
          if (!para) break;
          next = FirstLine(para);
        }
        if (step.line != next || step.para != para || step.height != next->height ||
            step.brk != (next == FirstLine(para) ? BreakBefore(para) : 0))
          break;
        stopped = i;
        // Read from the cache: the compiler would otherwise take the equal
        // line just checked, and each check would wait on the last one's.
        line = *static_cast<TextLine* const volatile*>(&step.line);
        p = step.para;
        w = step.at;
        TextLine* written = step.wrote == 1 ? line : step.wrote == 2 ? LineBefore(line, p) : nullptr;
        if (written) {
          written->space_left = step.space_left;
          written->column = step.column;
        }
        checked = i + 1;
        if (stop(line, w)) return finish();
      }
      stopped = i;
      if (!StoryNext(&line, &p)) {
        stopped = kNoStep;
        return finish();
      }
      if (i < c.steps.size()) {
        // A step that holds: the break before its line counts only at a
        // paragraph's first line, and the line before is needed only when
        // the step wrote there.
        const CacheStep& step = c.steps[i];
        if (step.line == line && step.para == p && step.height == line->height &&
            step.brk == (line == FirstLine(p) ? BreakBefore(p) : 0)) {
          w = step.at;
          TextLine* written = step.wrote == 1 ? line : step.wrote == 2 ? LineBefore(line, p) : nullptr;
          if (written) {
            written->space_left = step.space_left;
            written->column = step.column;
          }
          checked = i + 1;
          if (stop(line, w)) return finish();
          continue;
        }
        c.steps.resize(i);
      }
      int32_t brk = 0;
      TextLine* prev = Before(line, p, &brk);
      const Walk was = w;
      WalkOnto(s, line, p, &w);
      const bool moved = w.column != was.column || w.chain != was.chain;
      TextLine* written = !prev ? nullptr : moved ? prev : line;
      c.steps.push_back(CacheStep{line, p, line->height, brk, w,
                                  static_cast<uint8_t>(!prev   ? 0
                                                       : moved ? 2
                                                               : 1),
                                  written ? written->column : uint8_t{0}, written ? written->space_left : 0});
    } else if (c.steps.empty() || c.steps[0].line != line || c.steps[0].para != p ||
               c.steps[0].height != line->height) {
      c.steps.clear();
      c.steps.push_back(CacheStep{line, p, line->height, 0, w, 0, 0, 0});
    }
    checked = i + 1;
    if (stop(line, w)) return finish();
  }
}

// The walk from the story's first line to target (or the story's end).
Walk WalkTo(TextStory* s, Object* frame, TextLine* target, TextLine** reached, Paragraph** reached_para,
            size_t* resume = nullptr) {
  return WalkUntil(
      s, frame, [target](TextLine* l, const Walk&) { return l == target; }, reached, reached_para, resume,
      target);
}

// Opens the story's measuring context unless one is open; true when this
// call opened it.
bool MeasureOpen(TextStory* s, intptr_t* saved) {
  if (s->measure_handle) return false;
  const TextServices& services = TextGetServices();
  if (!services.begin_draw || !services.end_draw || !s->document) return false;
  GInfo* g = nullptr;
  if (services.begin_draw(&g, s->document) != 0 || !g) return false;
  GPushAttrs(g, kMeasureAttrs, saved);
  s->font_cache.valid = 0;
  s->repel_cache = nullptr;
  s->measure_handle = g;
  return true;
}

void MeasureClose(TextStory* s, bool opened, intptr_t* saved) {
  if (!opened || !s->measure_handle) return;
  GPopAttrs(s->measure_handle, kMeasureAttrs, saved);
  s->font_cache.valid = 0;
  TextGetServices().end_draw(&s->measure_handle);
  s->measure_handle = nullptr;
}

// A measuring context held for a scope.
class MeasureScope {
 public:
  explicit MeasureScope(TextStory* s) : s_(s) { opened_ = MeasureOpen(s, saved_); }
  ~MeasureScope() { MeasureClose(s_, opened_, saved_); }
  MeasureScope(const MeasureScope&) = delete;
  MeasureScope& operator=(const MeasureScope&) = delete;

 private:
  TextStory* s_;
  bool opened_ = false;
  intptr_t saved_[8] = {};
};

// Frame rectangle of the frame's own attributes.
GRect FrameRect(const Object* frame) {
  const int32_t left = FrameSlot(frame, kSlotFromLeft);
  const int32_t top = FrameSlot(frame, kSlotFromTop);
  return GRect{left, top, Clip(int64_t{left} + FrameSlot(frame, kSlotWidth)),
               Clip(int64_t{top} + FrameSlot(frame, kSlotHeight))};
}

bool Visible(Object* frame, GRect* r) {
  return TextViewCall(frame, kViewOpVisible, reinterpret_cast<intptr_t>(r), 0) != 0;
}

// The frame in strips of step units, while step * k is below its height;
// with clip, the last strip ends at the frame's bottom.
void InvalidateStrips(Object* frame, int32_t step, bool clip) {
  GRect r = FrameRect(frame);
  const int64_t height = int64_t{r.bottom} - r.top;
  if (height <= 0 || !Visible(frame, &r)) return;
  for (int64_t k = 0; step * k < height; ++k) {
    int64_t bottom = r.top + step * (k + 1);
    if (clip) bottom = std::min<int64_t>(bottom, r.bottom);
    GRect strip{r.left, Clip(r.top + step * k), r.right, Clip(bottom)};
    TextViewCall(frame, kViewOpInvalidate, reinterpret_cast<intptr_t>(&strip), 0);
  }
}

int32_t FrameHeightOf(const Object* frame) { return frame ? FrameSlot(frame, kSlotHeight) : 0; }

// Bottom (internal units from the frame's top) of a column's text area.
int64_t ColumnBottom(TextStory* s, Object* frame) {
  return int64_t{FrameHeightOf(frame)} - TextFrameBottomInset(s, frame);
}

}  // namespace

void TextLineCacheUse(int32_t on) { g_cache_on = on != 0; }

void TextLineCacheForget(const TextStory* story) { Caches().erase(story); }

void TextLinesHold(TextStory* story, int32_t on) {
  if (!on) {
    const auto it = Caches().find(story);
    if (it == Caches().end()) return;
    it->second.holds = std::max(0, it->second.holds - 1);
    if (it->second.holds == 0) it->second.trusted = 0;
    return;
  }
  ++Caches()[story].holds;
}

Object* TextChainFirst(TextStory* story, Object* frame) {
  if (!frame) return nullptr;
  for (;;) {
    Object* back = TextChainFindFrameBack(story, frame, 0, 0);
    if (back == frame) return frame;
    frame = back;
  }
}

Object* TextChainLast(TextStory* story, Object* frame) {
  if (!frame) return nullptr;
  for (;;) {
    Object* next = TextChainFindFrame(story, frame, FrameLink(frame)->index + 1, 0);
    if (next == frame) return frame;
    frame = next;
  }
}

void TextChainInvalidate(TextStory* story, Object* frame, int32_t update_now) {
  Object* f = TextChainFirst(story, frame ? frame : MessageFrame(story));
  while (f) {
    InvalidateStrips(f, kChainStrip, false);
    Object* next = TextChainFindFrame(story, f, FrameLink(f)->index + 1, 0);
    if (next == f) break;
    f = next;
  }
  if (update_now && f) TextViewCall(f, kViewOpUpdate, 0, 0);
}

void TextInvalidateColumnBand(int32_t top, int32_t bottom, int32_t chain, int32_t column, TextStory* story,
                              Object* frame, GInfo* g) {
  if (g || !frame || bottom <= top) return;
  TextStory* s = story;
  const int32_t n = ColumnCount(s);
  int64_t left = 0, right = FrameSlot(frame, kSlotWidth);
  if (n > 1) {
    const int64_t w = (int64_t{s->width} + s->gap - s->left_margin - s->right_margin) / n;
    int64_t mirror = 0;
    if (s->document && s->document->mirrored && (chain & 1))
      mirror = int64_t{s->right_margin} - s->left_margin;
    if (column > 0) left = s->left_margin + column * w - s->gap / 2 - 1 + mirror;
    if (column < n - 1) right = s->left_margin + (column + 1) * w - s->gap + s->gap / 2 + 1 + mirror;
  }
  const int32_t fl = FrameSlot(frame, kSlotFromLeft), ft = FrameSlot(frame, kSlotFromTop);
  GRect r{Clip(fl + left), Clip(int64_t{ft} + top), Clip(fl + right), Clip(int64_t{ft} + bottom)};
  TextViewCall(frame, kViewOpInvalidate, reinterpret_cast<intptr_t>(&r), 0);
}

namespace {

// Invalidates each column of frame (chain index chain) from the bottom of its
// last line to its recorded bottom and records that bottom; a column holding
// no line is invalidated from the top margin (to the column bottom with
// whole_empty) and recorded as the top margin. With space_left each last
// line's space left is rewritten.
void RecordColumnBottoms(TextStory* s, Object* frame, int32_t chain, bool whole_empty, bool space_left,
                         GInfo* g) {
  const int64_t column_bottom = ColumnBottom(s, frame);
  const int32_t n = std::min<int32_t>(ColumnCount(s), kColumnStateWords);
  TextLine* last[kColumnStateWords] = {};
  int32_t last_bottom[kColumnStateWords] = {};
  {
    Walk v;
    v.frame = TextChainFirst(s, frame);
    Paragraph* q = FirstPara(s);
    TextLine* k = FirstLine(q);
    v.bottom = s->top_margin / 1000 + k->height;
    for (;;) {
      if (v.frame == frame && v.chain == chain && v.column < n) {
        last[v.column] = k;
        last_bottom[v.column] = v.bottom;
      } else if (v.chain > chain) {
        break;
      }
      if (!StoryNext(&k, &q)) break;
      WalkOnto(s, k, q, &v);
    }
  }
  uint32_t* record = FrameLink(frame)->column_state;
  for (int32_t c = 0; c < n; ++c) {
    const int64_t recorded = record[c] ? int64_t{record[c]} : column_bottom;
    if (last[c]) {
      const int64_t bottom = int64_t{last_bottom[c]} * 1000;
      if (bottom < recorded) TextInvalidateColumnBand(Clip(bottom), Clip(recorded), chain, c, s, frame, g);
      record[c] = static_cast<uint32_t>(std::max<int64_t>(0, bottom));
      if (space_left)
        last[c]->space_left = static_cast<int32_t>(std::max<int64_t>(0, (column_bottom - bottom) / 1000));
    } else {
      const int64_t to = whole_empty ? column_bottom : recorded;
      if (s->top_margin < to) TextInvalidateColumnBand(s->top_margin, Clip(to), chain, c, s, frame, g);
      record[c] = static_cast<uint32_t>(std::max(0, s->top_margin));
    }
  }
}

}  // namespace

void TextInvalidateColumnTails(int32_t y, TextLine* line, Paragraph* paragraph, int32_t chain, int32_t column,
                               int32_t mode, TextStory* story, Object* frame, GInfo* g) {
  TextStory* s = story;
  if (!(mode & 1) || !frame || !s->para_list || chain >= s->frames_in_chain) return;
  // A line at the top of its frame's first column: the previous frame's
  // columns lost what flowed on into this one.
  if (column == 0 && chain > 0 && (int64_t{y} - line->height) * 1000 <= s->top_margin &&
      (line != FirstLine(paragraph) || paragraph != FirstPara(s))) {
    Object* previous = TextChainFindFrameBack(s, frame, chain - 1, 0);
    if (previous && previous != frame) RecordColumnBottoms(s, previous, chain - 1, true, false, g);
  }
  // The following line in story order.
  TextLine* following = line;
  Paragraph* fp = paragraph;
  const bool has_following = StoryNext(&following, &fp);
  const int64_t column_bottom = ColumnBottom(s, frame);
  const bool ends = !has_following || paragraph->break_after != 0 ||
                    (int64_t{y} + following->height) * 1000 > column_bottom;
  if (ends) RecordColumnBottoms(s, frame, chain, false, true, g);
}

void TextInvalidateFrom(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                        TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!frame) return;
  TextLine* l = line;
  Paragraph* p = paragraph;
  int32_t bottom = y;
  int32_t c = column;
  for (;;) {
    TextInvalidateColumnTails(bottom, l, p, chain, c, 3, s, frame, nullptr);
    TextLineRefresh(l, p, bottom, chain, c, s, frame, nullptr, 0);
    if (!StoryNext(&l, &p)) break;
    bottom += l->height;
    const int32_t code = TextLineFitsFrame(l, p, &bottom, c, s, frame);
    if (code == kFlowNextFrame) break;
    if (code == kFlowNextColumn && ++c >= ColumnCount(s)) break;
  }
  // Every later frame whole.
  Object* f = frame;
  for (;;) {
    Object* next = TextChainFindFrame(s, f, FrameLink(f)->index + 1, 0);
    if (next == f) break;
    f = next;
    InvalidateStrips(f, kFromStrip, true);
  }
}

int32_t TextLayoutFromLine(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                           int32_t* result, TextStory* story, int32_t changed_only) {
  TextStory* s = story;
  // Back to the paragraph's first line, whose place the walk from the
  // story's start gives (the column a line records is not kept when it
  // moves on).
  TextLine* l = line;
  while (TextLine* prev = PrevInPara(l, paragraph)) l = prev;
  if (l != line) {
    Walk w = WalkTo(s, s->layout_frame ? s->layout_frame : MessageFrame(s), l, nullptr, nullptr);
    y = w.bottom;
    chain = w.chain;
    column = w.column;
    s->layout_frame = w.frame;
  }
  paragraph->changed = 0;
  int32_t mode = kLayoutParagraph;
  if (changed_only) mode = s->relayout_suppress ? kLayoutChangedOnly : kLayoutNoRepel;
  int32_t running = 0;
  int32_t changed = 0;
  const int32_t answer = TextLayout(s, &changed, &running, &y, &chain, &column, l, paragraph, mode, 0, 0);
  if (result) *result = changed;
  return answer;
}

int32_t TextRelayoutParagraphs(TextStory* story) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return 0;
  int32_t answer = 0;
  {
    MeasureScope measure(s);
    s->layout_frame = TextChainFirst(s, MessageFrame(s));
    Paragraph* p = FirstPara(s);
    TextLineHeight(FirstLine(p), p, s);
    Walk w;
    w.frame = s->layout_frame;
    w.bottom = s->top_margin / 1000 + FirstLine(p)->height;
    for (;;) {
      if (!s->relayout_suppress || p->changed) {
        int32_t changed = 0;
        s->layout_frame = w.frame;
        int32_t running = 0;
        p->changed = 0;
        if (TextLayout(s, &changed, &running, &w.bottom, &w.chain, &w.column, FirstLine(p), p,
                       kLayoutParagraph, 0, 0) != 0) {
          answer = -1;
          break;
        }
        w.frame = s->layout_frame;
      } else {
        for (TextLine* l = NextInPara(FirstLine(p)); l; l = NextInPara(l)) WalkOnto(s, l, p, &w);
      }
      Paragraph* np = NextPara(p);
      if (!np) break;
      TextLineHeight(FirstLine(np), np, s);
      WalkOnto(s, FirstLine(np), np, &w);
      p = np;
    }
    s->layout_frame = nullptr;
  }
  if (answer != 0) return -1;
  if (s->caret.line) TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  return 0;
}

int32_t TextRelayoutAll(TextStory* story, int32_t redraw) {
  TextStory* s = story;
  if (!s->document || !s->para_list) return 0;
  DocRecord* doc = s->document;
  if (redraw) Busy(s, 1);
  --doc->layout_nesting;
  const int32_t answer = TextRelayoutParagraphs(s);
  if (answer == 0) {
    if (TextKeepTogether(redraw, s) && redraw) {
      Busy(s, 0);
      redraw = 0;
    }
    TextFlowChain(s, MessageFrame(s), 0);
    TextHeightChanged(kHeightRecount, s);
    if (s->caret.line) TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  }
  ++doc->layout_nesting;
  if (redraw) {
    Busy(s, 0);
    if (answer == 0) TextChainInvalidate(s, MessageFrame(s), 0);
  }
  return answer;
}

void TextVisitLineFrames(TextStory* story, Object* frame,
                         const std::function<void(TextLine*, int32_t)>& visit) {
  if (!story->para_list || !FirstPara(story)) return;
  WalkUntil(
      story, frame ? frame : MessageFrame(story),
      [&visit](TextLine* l, const Walk& w) {
        visit(l, w.chain);
        return false;
      },
      nullptr, nullptr);
}

int32_t TextBreakGeneratedPara(Paragraph* paragraph, TextStory* story, Object* frame) {
  Paragraph* p = paragraph;
  TextLine* first = FirstLine(p);
  uint8_t* text = first->start;
  int32_t total = 0;
  for (TextLine* l = first; l; l = LineOf(SListNext(l))) total += l->length;
  const uint16_t generated = first->generated;
  // One line again, then cut.
  while (TextLine* extra = LineOf(SListNext(first))) {
    SListRemove(extra);
    MemRelease(extra);
  }
  first->length = static_cast<int16_t>(std::min<int32_t>(total, 32767));
  total = first->length;
  MeasureScope measure(story);
  GInfo* g = story->measure_handle;
  int32_t at = 0;
  for (TextLine* l = first;;) {
    l->start = text + at;
    l->generated = generated;
    int32_t rest = total - at;
    const int32_t indent = l == first ? p->first_indent : p->left_indent;
    const int32_t width = story->width - p->right_indent - indent;
    auto fits = [&](int32_t n) {
      if (!g) return true;
      l->length = static_cast<int16_t>(n);
      return TextMeasureLineWidth(l, p, story, frame, g) <= width;
    };
    int32_t take = rest;
    if (!fits(rest)) {
      // The most characters that fit (at least one), cut after a break.
      int32_t lo = 1, hi = rest;
      while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
          lo = mid;
        else
          hi = mid - 1;
      }
      take = lo;
      for (int32_t i = lo; i > 0; --i)
        if (text[at + i - 1] == kCharSpace || text[at + i - 1] == kCharTab) {
          take = i;
          break;
        }
    }
    l->length = static_cast<int16_t>(take);
    TextLineHeight(l, p, story);
    at += take;
    if (at >= total) break;
    auto* next = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!next) {
      l->length = static_cast<int16_t>(l->length + total - at);
      return 2;
    }
    SListAddAfter(next, l);
    l = next;
  }
  return 0;
}

int32_t TextLineChainIndex(TextStory* story, TextLine* line) {
  if (!story->para_list || !line) return 0;
  TextLine* reached = nullptr;
  const Walk w = WalkTo(story, MessageFrame(story), line, &reached, nullptr);
  return w.chain;
}

void TextSetCaretAt(Paragraph* paragraph, TextLine* line, int32_t offset, int32_t /*flag*/, TextStory* story,
                    Object* frame) {
  TextStory* s = story;
  if (!s->para_list || !line) return;
  const bool quiet = s->editing != 0;
  if (!quiet) Busy(s, kBusyCaret);
  TextLine* reached = nullptr;
  Paragraph* para = nullptr;
  Walk w = WalkTo(s, frame ? frame : MessageFrame(s), line, &reached, &para);
  if (reached != line) para = paragraph ? paragraph : para;
  s->caret.para = para;
  s->caret.line = reached;
  s->caret.offset = static_cast<uint16_t>(std::clamp<int32_t>(offset, 0, reached->length));
  s->caret.goal_offset = s->caret.offset;
  s->caret.pointer = reached->start + s->caret.offset;
  s->caret_bottom = w.bottom;
  s->caret_column = static_cast<uint16_t>(w.column);
  s->caret_frame = static_cast<uint16_t>(w.chain);
  if (w.frame) {
    s->current_frame = w.frame;
    if (!s->owner) TextViewCall(w.frame, kViewOpActivate, reinterpret_cast<intptr_t>(w.frame), 0);
    s->message_frame = w.frame;
  }
  if (!quiet) {
    TextCaretChanged(para, 0, s, s->current_frame);
    Busy(s, 0);
  }
  TextCaretSetX(s, s->current_frame);
  if (!quiet) TextSyncCaretFormat(s, s->current_frame);
}

void ParaLineToIndex(int32_t* para_number, int32_t* line_number, Paragraph* paragraph, TextLine* line,
                     TextStory* story) {
  *para_number = 0;
  *line_number = 0;
  if (!paragraph || !line || !story->para_list) return;
  int32_t pn = 0;
  Paragraph* p = FirstPara(story);
  while (p && p != paragraph) {
    p = NextPara(p);
    ++pn;
  }
  if (!p) return;
  *para_number = pn;
  int32_t ln = 0;
  for (TextLine* l = FirstLine(p); l; l = NextInPara(l), ++ln) {
    if (l == line) {
      *line_number = ln;
      return;
    }
  }
}

void IndexToParaLine(int32_t para_number, int32_t line_number, Paragraph** paragraph, TextLine** line,
                     TextStory* story) {
  Paragraph* p = FirstPara(story);
  for (int32_t i = 0; i < para_number && NextPara(p); ++i) p = NextPara(p);
  TextLine* l = FirstLine(p);
  for (int32_t i = 0; i < line_number && NextInPara(l); ++i) l = NextInPara(l);
  *paragraph = p;
  *line = l;
}

void TextPositionToIndex(int32_t* para_number, int32_t* line_number, TextStory* story) {
  ParaLineToIndex(para_number, line_number, story->caret.para, story->caret.line, story);
}

void TextPositionFromIndex(int32_t para_number, int32_t line_number, int32_t offset, TextStory* story) {
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  IndexToParaLine(para_number, line_number, &p, &l, story);
  TextSetCaretAt(p, l, std::clamp<int32_t>(offset, 0, l->length), 0, story, MessageFrame(story));
}

void TextFrameStartLine(Paragraph** paragraph, TextLine** line, int32_t* index, int32_t* column,
                        TextStory* story, Object** frame) {
  TextStory* s = story;
  Object* first = TextChainFirst(s, *frame ? *frame : MessageFrame(s));
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    const int32_t wanted = *index;
    Paragraph* p = nullptr;
    TextLine* l = nullptr;
    const Walk w = WalkUntil(
        s, first, [wanted](TextLine*, const Walk& at) { return at.chain == wanted; }, &l, &p);
    if (w.chain == wanted) {
      *paragraph = p;
      *line = l;
      *column = w.column;
      *frame = w.frame;
      return;
    }
    if (*index == 0) break;
    TextFlowChain(s, first, 0);
    *index = std::clamp(*index, 0, std::max(0, s->frames_in_chain - 1));
  }
  *paragraph = FirstPara(s);
  *line = FirstLine(*paragraph);
  *column = 0;
  *index = 0;
  *frame = first;
}

void TextCaretToStoryEnd(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->para_list) return;
  TextUndoFlush(s);  // the text undo would restore at the old place
  Busy(s, 1);
  Paragraph* p = ParaOf(s->paras.tailpred);
  TextLine* l = LastLine(p);
  TextFlowChain(s, frame, 0);
  TextSetCaretAt(p, l, l->length, 0, s, frame);
  TextCaretReveal(s);
  Busy(s, 0);
}

void TextGoToPosition(int32_t index, TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->para_list) return;
  TextUndoFlush(s);  // the text undo would restore at the old place
  Busy(s, 1);
  s->caret.offset = 0;
  s->caret.goal_offset = 0;
  TextFlowChain(s, frame, 0);
  if (index < 0 || index >= s->frames_in_chain) {
    Busy(s, 0);
    TextCaretToStoryEnd(s, frame);
    return;
  }
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  int32_t column = 0;
  Object* f = frame;
  TextFrameStartLine(&p, &l, &index, &column, s, &f);
  s->caret.para = p;
  s->caret.line = l;
  s->caret.offset = 0;
  s->caret.goal_offset = 0;
  s->caret.pointer = l->start;
  s->caret_bottom = s->top_margin / 1000 + l->height;
  s->caret_column = static_cast<uint16_t>(column);
  s->caret_frame = static_cast<uint16_t>(index);
  s->current_frame = f;
  TextCaretChanged(p, 0, s, f);
  TextCaretSetX(s, f);
  TextSyncCaretFormat(s, f);
  if (!s->owner) TextViewCall(f, kViewOpActivate, reinterpret_cast<intptr_t>(f), 0);
  s->message_frame = f;
  TextCaretReveal(s);
  Busy(s, 0);
}

void TextGoToFirstFrame(TextStory* story, Object* frame) { TextGoToPosition(0, story, frame); }

void TextGoToNextFrame(TextStory* story, Object* frame) {
  TextGoToPosition(story->caret_frame + 1, story, frame);
}

void TextGoToPrevFrame(TextStory* story, Object* frame) {
  TextStory* s = story;
  int32_t index = s->caret_frame;
  if (s->caret.line && (int64_t{s->caret_bottom} - s->caret.line->height) * 1000 <= s->top_margin)
    index = std::max(0, index - 1);
  TextGoToPosition(index, s, frame);
}

int32_t TextHitTest(Paragraph** paragraph, TextLine** line, uint8_t** pointer, int32_t* x, uint16_t* offset,
                    int32_t* bottom, int32_t* column, int32_t* index, TextStory* story, Object** frame,
                    GPoint point, Object* hit, GInfo* g, int32_t side_flag) {
  TextStory* s = story;
  if (!s->para_list || !hit) return 0;
  MeasureScope measure(s);
  if (!g) g = s->measure_handle;
  const int64_t dx = int64_t{point.x} - FrameSlot(hit, kSlotFromLeft);
  const int64_t dy = int64_t{point.y} - FrameSlot(hit, kSlotFromTop);
  const int32_t n = ColumnCount(s);
  int32_t wanted = 0;
  if (n > 1) {
    const int64_t pitch =
        (int64_t{FrameSlot(hit, kSlotWidth)} - s->left_margin - s->right_margin + s->gap) / n;
    const int64_t v = s->gap / 2 + dx - s->left_margin;
    if (pitch > 0 && v > pitch) {
      wanted = static_cast<int32_t>((v + pitch - 1) / pitch - 1);
      wanted = std::min(wanted, n - 1);
    }
  }
  const int32_t wanted_chain = FrameLink(hit)->index;
  // The line of the wanted frame and column whose band holds dy, else the
  // last line of that column; a column the text does not reach gives way
  // to the last line of the one before it.
  TextLine* found = nullptr;
  Paragraph* found_para = nullptr;
  Walk at;
  for (int32_t col = wanted; col >= 0 && !found; --col) {
    Walk w;
    w.frame = TextChainFirst(s, hit);
    Paragraph* p = FirstPara(s);
    TextLine* l = FirstLine(p);
    w.bottom = s->top_margin / 1000 + l->height;
    for (;;) {
      if (w.chain == wanted_chain && w.column == col) {
        found = l;
        found_para = p;
        at = w;
        if (col == wanted && int64_t{w.bottom} * 1000 > dy) break;
      } else if (w.chain > wanted_chain || (w.chain == wanted_chain && w.column > col)) {
        break;
      }
      if (!StoryNext(&l, &p)) break;
      WalkOnto(s, l, p, &w);
    }
  }
  if (!found) {
    // A frame the text does not reach: the story's last line.
    found = nullptr;
    at = WalkTo(s, hit, nullptr, &found, &found_para);
  }
  TextLine* l = found;
  Paragraph* p = found_para;
  const int32_t len = l->length;
  auto x_at = [&](int32_t count) {
    return TextLineMeasure(l, p, p->justification, 1, 0, at.bottom, count, at.chain, at.column, s, at.frame,
                           g);
  };
  // The last offset whose x is at or left of the point (x grows with the
  // offset), by halving; then the next one when it is strictly closer.
  int32_t off = 0;
  int32_t x_found = x_at(0);
  int32_t x_after = 0;
  bool after_known = false;  // x_after is the x of off + 1
  if (x_found <= dx) {
    int32_t lo = 0, hi = len + 1;  // x_at(lo) <= dx; hi is past it or beyond the line
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t x = x_at(mid);
      if (x <= dx) {
        lo = mid;
        x_found = x;
      } else {
        hi = mid;
        x_after = x;
        after_known = true;
      }
    }
    off = lo;
    after_known = after_known && hi == lo + 1;
  }
  if (off < len) {
    const int32_t x_next = after_known ? x_after : x_at(off + 1);
    if (x_next - dx < dx - x_found) {
      ++off;
      x_found = x_next;
    }
  }
  *paragraph = p;
  *line = l;
  *pointer = l->start + off;
  *x = x_found;
  *offset = static_cast<uint16_t>(off);
  *bottom = at.bottom;
  *column = at.column;
  *index = at.chain;
  *frame = at.frame;
  if (!side_flag) return 0;
  if (dx < int64_t{x_at(0)} - 6000) return -1;
  if (dx > int64_t{x_at(len)} + 6000) return 1;
  return 0;
}

void TextInvalidateSelection(TextStory* story, int32_t flag) {
  TextStory* s = story;
  if (!s->para_list || !s->sel_start.para) return;
  Paragraph* p = s->sel_start.para;
  TextLine* l = FirstLine(p);
  Walk w = WalkTo(s, MessageFrame(s), l, nullptr, nullptr);
  if (!w.frame) return;
  if (flag == 0) {
    TextInvalidateFrom(l, p, w.bottom, w.chain, w.column, s, w.frame);
    return;
  }
  for (;;) {
    TextInvalidateColumnTails(w.bottom, l, p, w.chain, w.column, 3, s, w.frame, nullptr);
    TextLineRefresh(l, p, w.bottom, w.chain, w.column, s, w.frame, nullptr, 0);
    if (l == s->sel_end.line || !StoryNext(&l, &p)) break;
    WalkOnto(s, l, p, &w);
  }
}

void TextDrawCaret(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->caret.line || !s->caret.para) return;
  TextLineRefresh(s->caret.line, s->caret.para, s->caret_bottom, s->caret_frame, s->caret_column, s,
                  frame ? frame : s->current_frame, nullptr, 1);
}

int32_t TextReflowToPara(Paragraph* paragraph, TextStory* story) {
  TextStory* s = story;
  if (!s->para_list || !paragraph) return 0;
  int32_t answer = 0;
  {
    MeasureScope measure(s);
    Walk w = WalkTo(s, MessageFrame(s), FirstLine(paragraph), nullptr, nullptr);
    s->layout_frame = w.frame;
    int32_t changed = 0;
    answer = TextLayoutFromLine(FirstLine(paragraph), paragraph, w.bottom, w.chain, w.column, &changed, s, 0);
    s->layout_frame = nullptr;
  }
  if (answer != 0) return -1;
  if (s->caret.line) TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  return 0;
}

int32_t TextReflowAtCaret(TextStory* story) {
  TextStory* s = story;
  if (!s->para_list || !s->caret.line) return 0;
  int32_t answer = 0;
  {
    MeasureScope measure(s);
    s->layout_frame = s->current_frame;
    int32_t changed = 0;
    answer = TextLayoutFromLine(s->caret.line, s->caret.para, s->caret_bottom, s->caret_frame,
                                s->caret_column, &changed, s, 0);
    if (answer == 0 && !s->layout_running) TextFlowChain(s, MessageFrame(s), 0);
    s->layout_frame = nullptr;
  }
  if (answer != 0) return -1;
  TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  return 0;
}

int32_t TextRedrawChanged(TextStory* story, int32_t redraw) {
  TextStory* s = story;
  if (!s->para_list || !s->sel_start.para) return 0;
  Paragraph* from = s->sel_start.para;
  Paragraph* to = s->sel_end.para ? s->sel_end.para : from;
  int32_t answer = 0;
  if (redraw) Busy(s, 1);
  {
    MeasureScope measure(s);
    // Only the paragraph just laid out changed since the last walk, so each
    // walk resumes where the last one stopped.
    size_t resume = kNoStep;
    for (Paragraph* p = from; p; p = NextPara(p)) {
      if (s->relayout_suppress || !g_cache_on) resume = kNoStep;
      Walk w = WalkTo(s, MessageFrame(s), FirstLine(p), nullptr, nullptr, &resume);
      s->layout_frame = w.frame;
      int32_t changed = 0;
      answer = TextLayoutFromLine(FirstLine(p), p, w.bottom, w.chain, w.column, &changed, s, 1);
      s->layout_frame = nullptr;
      if (answer != 0 || p == to) break;
    }
  }
  if (answer != 0) {
    if (redraw) Busy(s, 0);
    return -1;
  }
  TextFlowChain(s, MessageFrame(s), 0);
  TextHeightChanged(kHeightRecount, s);
  if (s->caret.line) TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  if (redraw) {
    TextInvalidateSelection(s, 0);
    Busy(s, 0);
  }
  return 0;
}

namespace {

// Writes the spacing bytes that are not 0xFF; a new value without a new
// mode turns exact spacing (mode 3) into font-size spacing (mode 4).
void WriteSpacing(Paragraph* p, uint8_t mode, uint8_t value, uint8_t before, uint8_t after) {
  if (mode != 0xFF) p->spacing_mode = mode;
  if (value != 0xFF) {
    p->spacing = value;
    if (mode == 0xFF && (p->spacing_mode & 0x0F) == 3)
      p->spacing_mode = static_cast<uint8_t>((p->spacing_mode & 0xF0) | 4);
  }
  if (before != 0xFF) p->space_before = before;
  if (after != 0xFF) p->space_after = after;
}

}  // namespace

void TextRelayoutParaLines(TextLine* line, Paragraph* paragraph, int32_t y, int32_t chain, int32_t column,
                           TextStory* story) {
  TextStory* s = story;
  Object* saved = s->layout_frame;
  Object* frame = TextChainFindFrame(s, TextChainFirst(s, MessageFrame(s)), chain, 0);
  // Back to the paragraph's first line, placed by the walk from the story's
  // start as in TextLayoutFromLine.
  TextLine* first = FirstLine(paragraph);
  if (line != first) {
    const Walk w = WalkTo(s, frame, first, nullptr, nullptr);
    y = w.bottom;
    chain = w.chain;
    column = w.column;
    frame = w.frame;
  }
  s->layout_frame = frame;
  for (TextLine* l = FirstLine(paragraph);;) {
    const int32_t old = l->height;
    TextLineHeight(l, paragraph, s);
    TextRelayoutLineHeight(l, paragraph, &y, &chain, &column, l->height - old, s);
    TextLine* next = NextInPara(l);
    if (!next) break;
    y += next->height;
    l = next;
  }
  s->layout_frame = saved;
}

namespace {

constexpr uint32_t kEvLineSpacing = KROFourCC("LSpc");
constexpr uint32_t kEvActiveDocument = KROFourCC("ActD");

bool HasSelection(const TextStory* s) {
  return s->sel_start.para && s->sel_end.para &&
         (s->sel_start.line != s->sel_end.line || s->sel_start.offset != s->sel_end.offset);
}

// The caret's bottom, column and frame, flowed from the story's start.
void RelocateCaretFromStart(TextStory* s) {
  if (!s->caret.line) return;
  Paragraph* p = FirstPara(s);
  TextLine* l = FirstLine(p);
  int32_t running = 0, bottom = s->top_margin / 1000 + l->height, chain = 0, column = 0;
  Object* saved = s->layout_frame;
  s->layout_frame = TextChainFirst(s, MessageFrame(s));
  TextCaretRelocate(l, p, &running, &bottom, &chain, &column, s);
  s->layout_frame = saved;
}

// Lays the paragraph out again when objects may repel text in the current
// frame (not in headers and footers), since its new line heights move the
// repelled bands. Non-zero when the layout driver failed.
int32_t RelayoutWhereRepelled(TextStory* s, Paragraph* p) {
  Object* frame = s->current_frame;
  if (!frame || IsHeaderFooterFrame(frame)) return 0;
  GRect bounds = frame->bounds;
  if (!TextViewCall(frame, kViewOpRepelAny, reinterpret_cast<intptr_t>(&bounds), 0)) return 0;
  Walk w = WalkTo(s, MessageFrame(s), FirstLine(p), nullptr, nullptr);
  Object* saved = s->layout_frame;
  s->layout_frame = w.frame;
  int32_t changed = 0;
  const int32_t answer = TextLayoutFromLine(FirstLine(p), p, w.bottom, w.chain, w.column, &changed, s, 0);
  s->layout_frame = saved;
  return answer;
}

// Publishes the line spacing of the selection start paragraph (the caret
// paragraph when nothing is selected) and tells the document's listeners.
void PublishSpacing(TextStory* s) {
  Paragraph* p = HasSelection(s) ? s->sel_start.para : s->caret.para;
  void* world = WorldOfStory(s);
  if (!p || !world) return;
  int32_t state = TextLineSpacingState(p);
  EventSetState(world, kEvLineSpacing, &state);
  EventsRaise(world, kEvActiveDocument, 0);
}

}  // namespace

int32_t TextApplyParaSpacingRange(TextStory* story, uint8_t mode, uint8_t value, uint8_t before,
                                  uint8_t after, int32_t from_selection_start) {
  TextStory* s = story;
  if (!s->para_list || !s->sel_start.para || !s->sel_end.para) return 0;
  Paragraph* from = s->sel_start.para;
  Paragraph* to = s->sel_end.para;
  // A selection ending at the very start of a paragraph leaves it out.
  const bool end_excluded = to != from && s->sel_end.offset == 0 && s->sel_end.line == FirstLine(to);
  if (from_selection_start) TextSetCaretAt(from, FirstLine(from), 0, 0, s, s->current_frame);
  Busy(s, 1);
  int32_t answer = 0;
  {
    MeasureScope measure(s);
    for (Paragraph* p = from; p && answer == 0; p = NextPara(p)) {
      if (p == to && end_excluded) break;
      WriteSpacing(p, mode, value, before, after);
      const Walk w = WalkTo(s, MessageFrame(s), FirstLine(p), nullptr, nullptr);
      TextRelayoutParaLines(FirstLine(p), p, w.bottom, w.chain, w.column, s);
      answer = RelayoutWhereRepelled(s, p);
      if (p == to) break;
    }
  }
  TextFlowChain(s, MessageFrame(s), 0);
  TextHeightChanged(kHeightRecount, s);
  if (!from_selection_start) {
    RelocateCaretFromStart(s);
    TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
    TextCaretReveal(s);
  }
  Busy(s, 0);
  PublishSpacing(s);
  return answer != 0 ? -1 : 0;
}

int32_t TextSetParaSpacing(TextStory* story, uint8_t mode, uint8_t value, uint8_t before, uint8_t after) {
  TextStory* s = story;
  if (!s->para_list || !s->caret.para) return 0;
  if (HasSelection(s)) return TextApplyParaSpacingRange(s, mode, value, before, after, 0);
  TextHideSelection(nullptr, s, s->current_frame);
  Paragraph* p = s->caret.para;
  int32_t answer = 0;
  {
    MeasureScope measure(s);
    WriteSpacing(p, mode, value, before, after);
    TextRelayoutParaLines(s->caret.line, p, s->caret_bottom, s->caret_frame, s->caret_column, s);
    RelocateCaretFromStart(s);
    answer = RelayoutWhereRepelled(s, p);
  }
  TextFlowChain(s, MessageFrame(s), 0);
  TextHeightChanged(kHeightRecount, s);
  TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
  PublishSpacing(s);
  return answer != 0 ? -1 : 0;
}

int32_t TextReflowFrameStart(int32_t index, TextStory* story) {
  TextStory* s = story;
  if (!s->para_list) return 0;
  Busy(s, 1);
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  int32_t chain = index, column = 0;
  Object* frame = MessageFrame(s);
  TextFrameStartLine(&p, &l, &chain, &column, s, &frame);
  if (TextReflowToPara(p, s) != 0) {
    Busy(s, 0);
    return -1;
  }
  Object* message = MessageFrame(s);
  const bool on_page = message && IsMainTextFrame(message);
  if (!(on_page && TextKeepTogether(1, s) != 0)) TextChainInvalidate(s, s->current_frame, 1);
  Busy(s, 0);
  return 0;
}

void TextRefreshFromCaret(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->para_list || !s->caret.line) return;
  TextHideSelection(nullptr, s, frame);
  int32_t y = s->caret_bottom, chain = s->caret_frame, column = s->caret_column;
  Object* in_use = TextChainFindFrame(s, TextChainFirst(s, frame), chain, 0);
  TextDrawParaLines(s->caret.line, s->caret.para, &y, &chain, &column, s, &in_use, nullptr, frame);
  TextCaretSetX(s, frame);
}

void TextParaIndex(Paragraph* paragraph, int32_t* caret_para, int32_t* caret_line, int32_t* para_number,
                   TextStory* story) {
  TextPositionToIndex(caret_para, caret_line, story);
  int32_t n = 0;
  for (Paragraph* p = FirstPara(story); p && p != paragraph; p = NextPara(p)) ++n;
  *para_number = n;
}

int32_t TextClickCaret(TextStory* story, Object* frame, GPoint point, Object* hit) {
  TextStory* s = story;
  if (!s->para_list || !hit) return 0;
  TextHideSelection(nullptr, s, frame);
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  uint8_t* pointer = nullptr;
  int32_t x = 0, bottom = 0, column = 0, index = 0;
  uint16_t offset = 0;
  Object* f = hit;
  const int32_t side =
      TextHitTest(&p, &l, &pointer, &x, &offset, &bottom, &column, &index, s, &f, point, hit, nullptr, 1);
  if (!l) return side;
  s->caret.line = l;
  s->caret.pointer = pointer;
  s->caret.offset = offset;
  s->caret.goal_offset = offset;
  s->caret_x = s->goal_x = x;
  s->caret_bottom = bottom;
  s->caret_column = static_cast<uint16_t>(column);
  s->caret.goal_column = s->caret_column;
  s->caret_frame = static_cast<uint16_t>(index);
  if (f) s->current_frame = f;
  TextCaretChanged(p, 0, s, frame);
  s->caret.para = p;
  TextCaretClamp(s);
  TextSyncCaretFormat(s, frame);
  TextDrawSelection(nullptr, s, frame, 0);
  const TextPosition here{p, s->caret.line, s->caret.offset};
  s->sel_start = s->sel_end = s->sel_anchor = here;
  s->sel_start_pointer = s->sel_end_pointer = s->caret.pointer;
  return side;
}
