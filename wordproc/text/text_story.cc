/*
 * Provides the ground work on a story's records: zeroed allocation and release, lookups by
 * character index, comparing and copying of formats, and the file form of a frame link. A pointer
 * into the text blocks is first turned into an index within its paragraph, and that index then
 * picks a run from a list ordered by start. Allocation, release and format copying of paragraphs
 * raise one shared change count. A run that got its format from RunCopyFormat holds a font use and
 * perhaps a marker reference, so it has to go through RunDelete and not MemRelease.
 */
#include "wordproc/text/text_story.h"

#include <cstring>
#include <utility>

#include "core/array.h"
#include "core/memory.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_services.h"
#include "platform/win/byte_io.h"

namespace {
// Compare two readings for equality only. The count also rises for allocations that fail, so a
// difference does not prove that a record changed.
uint64_t g_records_changed = 0;
}  // namespace

uint64_t TextRecordsChangeCount() { return g_records_changed; }
void TextRecordsChanged() { ++g_records_changed; }

void* MemCalloc(size_t count, size_t size) {
  ++g_records_changed;
  const size_t bytes = count * size;
  // If the product wrapped round, dividing it by size no longer gives count. A size of 0 skips the
  // test, which would divide by zero.
  if (size && bytes / size != count) return nullptr;
  // The allocator takes a 32-bit size; without this limit the cast would turn 0x100000010 bytes
  // into 16.
  if (bytes > 0xFFFFFFF0u) return nullptr;
  void* block = nullptr;
  if (_MemNew(&block, static_cast<uint32_t>(bytes)) != 0) return nullptr;
  std::memset(block, 0, bytes);
  return block;
}

void MemRelease(void* block) {
  ++g_records_changed;
  // This clears at most the local copy of the pointer. The caller's own pointer keeps its old
  // value and must not be used again.
  _MemDelete(&block, 0);
}

void MemReleaseIfSet(void* block) {
  if (block) MemRelease(block);
}

TextRun* TextRunNew() { return static_cast<TextRun*>(MemCalloc(1, sizeof(TextRun))); }

// The paragraph comes back with its three lists set up but empty; adding lines and runs is left to
// the caller.
Paragraph* TextParaNew() {
  auto* p = static_cast<Paragraph*>(MemCalloc(1, sizeof(Paragraph)));
  if (!p) return nullptr;
  SListNew(&p->lines);
  SListNew(&p->runs);
  SListNew(&p->tabs);
  return p;
}

// Relies on the runs being ordered by start, each reaching to the start of the next. With starts
// 0, 4 and 7, index 5 gives the run at 4, index 7 the one at 7, and any larger index the last.
TextRun* ParaFindRun(Paragraph* paragraph, uint32_t index) {
  TextRun* found = FirstRun(paragraph);
  for (SListNode* n = SListFirst(&paragraph->runs); n; n = SListNext(n)) {
    if (RunOf(n)->start > index) break;
    found = RunOf(n);
  }
  return found;
}

// Counts the characters from index to the next run's start. For a run at 4 followed by one at 7,
// index 5 gives 2, index 2 is raised to 4 and gives 3, and index 9 gives 0. The last run has no
// end of its own and answers kRunSpanOpen.
int32_t RunSpan(TextRun* run, uint32_t index) {
  SListNode* next = SListNext(run);
  if (!next) return kRunSpanOpen;
  const uint32_t from = index > run->start ? index : run->start;
  const uint32_t to = RunOf(next)->start;
  return to > from ? static_cast<int32_t>(to - from) : 0;
}

namespace {

// The block that holds a line starting at start (an empty line may stand just
// past a full block's end); -1 when none does.
int32_t BlockOfStart(const TextStory* story, const uint8_t* start) {
  const int32_t count = KROArrayCount(story->block_start);
  auto holds = [&](int32_t i) {
    return i < count && story->block_start[i] && start >= story->block_start[i] &&
           start <= story->block_start[i] + BlockCapacity(i);
  };
  // Lookups come in runs on one block, or alternate between a paragraph's
  // first block and a line's: try the two found last first.
  static thread_local int32_t last[2] = {0, 0};
  // The remembered numbers may come from another story. They are only guesses, tested against this
  // story's blocks before use.
  if (holds(last[0])) return last[0];
  if (holds(last[1])) {
    std::swap(last[0], last[1]);
    return last[0];
  }
  for (int32_t i = 0; i < count && story->block_start[i]; ++i) {
    if (holds(i)) {
      last[1] = last[0];
      last[0] = i;
      return i;
    }
  }
  return -1;
}

}  // namespace

// Pointers can be subtracted only within one block, so a line in a later block is counted piece by
// piece. If the paragraph starts 100 bytes before the end of block 0, block 1 holds 900 and the
// pointer is 20 into block 2, the index is 100 + 900 + 20 = 1020.
int32_t ParaCharIndex(const uint8_t* pointer, TextLine* line, TextLine* first, TextStory* story) {
  if (line->generated & kLineGenerated || line == first) return static_cast<int32_t>(pointer - first->start);
  const int32_t first_block = BlockOfStart(story, first->start);
  const int32_t target_block = BlockOfStart(story, line->start);
  if (first_block < 0 || target_block < 0) return static_cast<int32_t>(pointer - first->start);
  if (first_block == target_block) return static_cast<int32_t>(pointer - first->start);
  int32_t index = static_cast<int32_t>(story->block_end[first_block] - first->start);
  for (int32_t i = first_block + 1; i < target_block; ++i)
    index += static_cast<int32_t>(story->block_end[i] - story->block_start[i]);
  return index + static_cast<int32_t>(pointer - story->block_start[target_block]);
}

// Answers the caret's paragraph except in one case: the selection started in another paragraph and
// ends at the caret's paragraph, offset 0, so nothing in that one is selected. Then the paragraph
// before it is the answer: a selection from paragraph 3 to the start of 5 gives 4. The pred of
// pred test keeps the list's head from being taken for a paragraph, and the last paragraph is
// exempt.
Paragraph* TextSelectionStartPara(TextStory* story) {
  Paragraph* caret = story->caret.para;
  const TextPosition& s = story->sel_start;
  const TextPosition& e = story->sel_end;
  const bool selection = s.para != e.para || s.line != e.line || s.offset != e.offset;
  if (selection && s.para != caret && e.para == caret && e.line == FirstLine(caret) && e.offset == 0 &&
      caret->node.pred && caret->node.pred->pred && SListNext(caret))
    return ParaOf(caret->node.pred);
  return caret;
}

// The format at the caret is that of the character before it. With runs at 0 and 4 and the caret
// at 4, the run at 0 is found; only when the caret stands at the start of a selection and after is
// 0 is it the run at 4. At index 0 there is no character before, so the first run is taken.
TextRun* TextRunAtCaret(int32_t after, TextStory* story) {
  Paragraph* para = story->caret.para;
  if (para != TextSelectionStartPara(story)) return FirstRun(para);
  TextLine* first = FirstLine(para);
  const int32_t index = ParaCharIndex(story->caret.pointer, story->caret.line, first, story);
  if (index == 0) return FirstRun(para);
  const TextPosition& s = story->sel_start;
  const TextPosition& e = story->sel_end;
  const bool selection = s.para != e.para || s.line != e.line || s.offset != e.offset;
  const bool at_start =
      story->caret.para == s.para && story->caret.line == s.line && story->caret.offset == s.offset;
  if (selection && at_start && after == 0) return ParaFindRun(para, static_cast<uint32_t>(index));
  return ParaFindRun(para, static_cast<uint32_t>(index - 1));
}

int32_t RunFormatEqual(const TextRun* a, const TextRun* b) {
  return a->font == b->font && a->style1 == b->style1 && a->style2 == b->style2 &&
         a->text_colour == b->text_colour && a->back_colour == b->back_colour && a->format1 == b->format1 &&
         a->format2 == b->format2 && a->marker_kind == b->marker_kind && a->marker_number == b->marker_number;
}

// Tabs, break_after and style take no part; tabs are compared by TabListEqual.
int32_t ParaFormatEqual(const Paragraph* a, const Paragraph* b) {
  return a->first_indent == b->first_indent && a->left_indent == b->left_indent &&
         a->right_indent == b->right_indent && a->tab_interval == b->tab_interval &&
         a->spacing == b->spacing && a->spacing_mode == b->spacing_mode &&
         a->justification == b->justification && a->space_before == b->space_before &&
         a->space_after == b->space_after && a->no_hyphenation == b->no_hyphenation &&
         a->keep_together == b->keep_together && a->format1 == b->format1 && a->format2 == b->format2;
}

int32_t TabListEqual(SList* a, SList* b) {
  SListNode* x = SListFirst(a);
  SListNode* y = SListFirst(b);
  for (; x && y; x = SListNext(x), y = SListNext(y)) {
    if (TabOf(x)->kind != TabOf(y)->kind || TabOf(x)->position != TabOf(y)->position) return 0;
  }
  // Both lists must end together, so a list that merely begins like the other is not equal.
  return !x && !y;
}

int32_t ParaCopyFormat(const Paragraph* source, Paragraph* target, int32_t with_break) {
  target->first_indent = source->first_indent;
  target->left_indent = source->left_indent;
  target->right_indent = source->right_indent;
  target->tab_interval = source->tab_interval;
  target->spacing = source->spacing;
  target->spacing_mode = source->spacing_mode;
  target->justification = source->justification;
  // Without with_break the target's own break is cleared, not kept.
  target->break_after = with_break ? source->break_after : 0;
  TextRecordsChanged();
  target->space_before = source->space_before;
  target->space_after = source->space_after;
  target->no_hyphenation = source->no_hyphenation;
  target->keep_together = source->keep_together;
  target->format1 = source->format1;
  target->format2 = source->format2;
  target->style = source->style;
  // The tabs come last, so an out-of-memory answer leaves the other fields already changed.
  return TabListCopy(const_cast<SList*>(&source->tabs), &target->tabs);
}

// Existing stops in the target are overwritten first. Three onto two reuses two and appends one;
// one onto three reuses one and releases two.
int32_t TabListCopy(SList* source, SList* target) {
  SListNode* t = SListFirst(target);
  for (SListNode* s = SListFirst(source); s; s = SListNext(s)) {
    TabStop* stop;
    if (t) {
      stop = TabOf(t);
      t = SListNext(t);
    } else {
      stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      if (!stop) return kErrOutOfMemory;  // the allocator has set the error state
      SListAddBefore(stop, &target->tail);
    }
    stop->kind = TabOf(s)->kind;
    stop->position = TabOf(s)->position;
  }
  while (t) {
    // The successor is read before the stop is freed.
    SListNode* next = SListNext(t);
    SListRemove(t);
    MemRelease(t);
    t = next;
  }
  return 0;
}

// Frees the nodes as bare memory, so runs holding fonts or markers need RunDelete instead.
void SListFreeAll(SList* list) {
  while (void* n = SListRemHead(list)) MemRelease(n);
}

GFont* StoryFontOf(TextStory* story, uint8_t number) {
  DocRecord* doc = story->document;
  if (!doc || !doc->host.font_find || number == 0) return nullptr;
  return doc->host.font_find(number, &doc->host);
}

// A font unknown to this story's document is replaced by number 1, and the use count is raised to
// match the release in RunDelete. The target's former font and marker are not given up here, so a
// run already in use must release them first.
void RunCopyFormat(const TextRun* source, TextRun* target, TextStory* story) {
  GFont* font = StoryFontOf(story, source->font);
  target->font = font ? source->font : 1;
  if (!font) font = StoryFontOf(story, 1);
  if (font) ++font->use_count;
  target->style1 = source->style1;
  target->style2 = source->style2;
  target->text_colour = source->text_colour;
  target->back_colour = source->back_colour;
  target->format1 = source->format1;
  target->format2 = source->format2;
  target->marker_kind = source->marker_kind;
  target->marker_number = source->marker_number;
  // Comes after kind and number are set, because the hook is handed the run itself.
  if (target->marker_kind != kMarkerNone) TextMarkerRefAdd(target, story->document);
}

void RunReleaseMarker(TextRun* run, TextStory* story) {
  if (run->marker_kind == kMarkerNone) return;
  TextMarkerRefRelease(story, run, story->document);
}

void RunDelete(TextRun* run, TextStory* story) {
  SListRemove(run);
  // Font and marker are given back while the run can still be read; its memory goes last.
  if (GFont* font = StoryFontOf(story, run->font))
    story->document->host.font_release(font, &story->document->host);
  RunReleaseMarker(run, story);
  MemRelease(run);
}

namespace {}  // namespace

// The words are little-endian at fixed offsets: index at 8, the column state from 12, relayout at
// 140. There is room for 32 column words, as 12 + 4 * 32 = 140.
void TextFrameLinkEncode(const TextFrameLink* link, uint8_t out[kFrameLinkFileBytes]) {
  kro::PutLe32(out, 0);  // next and previous are never written
  kro::PutLe32(out + 4, 0);
  kro::PutLe32(out + 8, static_cast<uint32_t>(link->index));
  for (int i = 0; i < kColumnStateWords; ++i) kro::PutLe32(out + 12 + 4 * i, link->column_state[i]);
  kro::PutLe32(out + 140, link->relayout);
  kro::PutLe32(out + 144, static_cast<uint32_t>(link->bottom_reserve));
}

// The links come back null, so the caller has to chain the frames again.
void TextFrameLinkDecode(const uint8_t in[kFrameLinkFileBytes], TextFrameLink* link) {
  link->next = link->prev = nullptr;  // the file's words are never pointers
  link->index = static_cast<int32_t>(kro::GetLe32(in + 8));
  for (int i = 0; i < kColumnStateWords; ++i) link->column_state[i] = kro::GetLe32(in + 12 + 4 * i);
  link->relayout = kro::GetLe32(in + 140);
  link->bottom_reserve = static_cast<int32_t>(kro::GetLe32(in + 144));
}
