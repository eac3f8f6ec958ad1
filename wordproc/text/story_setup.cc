/*
 * Builds and frees the text story of a frame, creates its paragraphs, and applies style entries to
 * paragraphs, runs and the typing format. StoryInit allocates the text block, font and first
 * paragraph, passes that paragraph through ParaApplyStyle, and then takes the typing format and
 * caret from the result; StoryRelease undoes whatever part was reached. Font uses are counted, so
 * a font that is taken must be stored by an owner or released. story->document marks a story as
 * set up: StoryInit sets it, StoryRelease clears it last, and the font helpers depend on it.
 * StyleParaFormat serves both story paragraphs and, through ScrapParaApplyStyle, scrap ones.
 */
#include "wordproc/text/story_setup.h"

#include <cstring>

#include "core/array.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_geometry.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kColourBlack = 0;
constexpr int32_t kColourNoneValue = -2;
constexpr int32_t kColourListPlainKind = 0;
constexpr int32_t kColourListNoneKind = 2;
constexpr int32_t kHostOpMessage = 19;
constexpr int32_t kStyleWeight = 400;

DocRecord* DocumentOf(const Object* frame) {
  auto* world = static_cast<DocWorld*>(frame->document);
  return world ? world->owner : nullptr;
}

// Does nothing for a null font, a story without a document or a host without the callback, so
// cleanup code can call it at any stage.
void ReleaseFont(TextStory* story, GFont* font) {
  if (font && story->document && story->document->host.font_release)
    story->document->host.font_release(font, &story->document->host);
}

void ReleaseRunFont(TextStory* story, const TextRun* run) {
  ReleaseFont(story, StoryFontOf(story, run->font));
}

// Adds a use directly on the entry; each use taken here has to be given back through ReleaseFont.
void TakeFont(GFont* font) {
  if (font) ++font->use_count;
}

// Height and baseline of a font's line, whole points.
void FontLine(GFont* font, int32_t* height, int32_t* baseline) {
  *height = *baseline = 0;
  // Without a font both results stay 0. Otherwise the metrics are cut to whole points, so 13800
  // becomes 13.
  if (!font) return;
  GFontMetrics m;
  GFontGetMetrics(font, &m);
  *height = m.line_height / 1000;
  *baseline = m.ascent / 1000;
}

// The world of a story being set up: the frame's, as the record may not hold
// it yet.
DocWorld* WorldOf(TextStory* story, Object* frame) {
  if (frame && frame->document) return static_cast<DocWorld*>(frame->document);
  return story->document ? story->document->world : nullptr;
}

uint8_t TextColour(DocWorld* world) {
  return static_cast<uint8_t>(TextColourIndex(world, kColourListPlainKind, kColourBlack));
}

uint8_t BackColour(DocWorld* world) {
  return static_cast<uint8_t>(TextColourIndex(world, kColourListNoneKind, kColourNoneValue));
}

// The font of a style: a new use of the entry, or null.
// The font description of a style.
GFontSpec StyleSpec(const StyleEntry* style) {
  GFontSpec spec{};
  // The length stops one short of the array and the spec starts zeroed, so the copied name stays
  // terminated even when it is cut.
  const size_t face = strnlen(style->face, sizeof spec.face - 1);
  std::memcpy(spec.face, style->face, face);
  // Sizes go from whole units to thousandths: 12 becomes 12000. The two scale bytes below move to
  // the upper 16 bits, so 1 becomes 65536.
  spec.size = style->size * 1000;
  spec.weight = kStyleWeight;
  spec.flag = style->font_value;
  spec.scale = int32_t{style->scales[0]} << 16;
  spec.spacing = int32_t{style->scales[1]} << 16;
  return spec;
}

// The caller owns the use it gets: ParaApplyStyle releases it when done, while
// TextSetTypingFontFromStyle keeps it as the story's font.
GFont* StyleFont(TextStory* story, const StyleEntry* style) {
  DocRecord* doc = story->document;
  if (!doc->host.font_create) return nullptr;
  GFontSpec spec = StyleSpec(style);
  return doc->host.font_create(&spec, 0, &doc->host);
}

uint8_t FontNumber(TextStory* story, GFont* font) {
  DocRecord* doc = story->document;
  // 0 also means "no font or no callback"; ParaApplyStyle therefore does not match runs against a
  // previous style's number of 0.
  return font && doc->host.font_number ? static_cast<uint8_t>(doc->host.font_number(font, &doc->host)) : 0;
}

// The six character bytes of a run, in the style's order.
void RunBytes(const TextRun* run, uint8_t out[6]) {
  // The order has to agree with SetRunBytes and with a style's char_bytes, because ParaApplyStyle
  // compares and replaces the bytes by index.
  out[0] = run->style1;
  out[1] = run->style2;
  out[2] = run->format1;
  out[3] = run->format2;
  out[kStyleTextColour] = run->text_colour;
  out[kStyleBackColour] = run->back_colour;
}

void SetRunBytes(TextRun* run, const uint8_t in[6]) {
  run->style1 = in[0];
  run->style2 = in[1];
  run->format1 = in[2];
  run->format2 = in[3];
  run->text_colour = in[kStyleTextColour];
  run->back_colour = in[kStyleBackColour];
}

// Gives the run a new font number, moving its font use.
void SetRunFont(TextStory* story, TextRun* run, uint8_t number) {
  if (run->font == number) return;
  GFont* font = StoryFontOf(story, number);
  // An unknown number leaves the run as it was, with its old font and use.
  if (!font) return;
  TakeFont(font);
  // Finds the old font through run->font, so the new number may only be stored afterwards.
  ReleaseRunFont(story, run);
  run->font = number;
}

// Frees what a story holds, whatever part of the setup was done.
void StoryRelease(TextStory* story) {
  // Paragraphs go first: freeing them releases run fonts, which needs story->document. That
  // pointer is cleared at the very end for the same reason.
  if (story->para_list) {
    ParaListFree(&story->paras, story, 1);
    story->para_list = nullptr;
  }
  if (story->font) {
    ReleaseFont(story, story->font);
    story->font = nullptr;
  }
  if (story->block_start) {
    const int32_t count = KROArrayCount(story->block_start);
    for (int32_t i = 0; i < count; ++i) MemReleaseIfSet(story->block_start[i]);
  }
  _ArrayDelete(reinterpret_cast<void**>(&story->block_start));
  _ArrayDelete(reinterpret_cast<void**>(&story->block_end));
  story->block_capacity = 0;
  story->frames_in_chain = story->frames_needed = 0;
  story->document = nullptr;
}

}  // namespace

// Returns a paragraph with one run and one empty line that is not yet in any list; the caller
// links it or frees it. Null means memory ran out, with everything made so far freed.
Paragraph* ParaNew(TextStory* story, Object* frame, int32_t take_font) {
  (void)frame;
  DocRecord* doc = story->document;
  Paragraph* p = TextParaNew();
  if (!p) return nullptr;
  p->first_indent = p->left_indent = story->left_margin;
  p->right_indent = story->right_margin;
  p->tab_interval = doc->default_tab_interval;
  p->spacing = doc->default_style_bytes[0];
  p->spacing_mode = doc->default_style_bytes[1];
  p->space_before = doc->default_style_bytes[2];
  p->space_after = doc->default_style_bytes[3];
  p->format1 = doc->default_style_bytes[4];
  p->format2 = doc->default_style_bytes[5];
  p->justification = doc->default_para_bytes[0];
  p->keep_together = doc->default_para_bytes[1];
  p->no_hyphenation = doc->default_para_bytes[2];
  // A kind of 0 ends the default tab table early.
  for (int i = 0; i < kDefaultTabStops && doc->default_tabs[i].kind != 0; ++i) {
    auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
    if (!stop) {
      // There is no run yet, so no font use has to be given back and the story can be null.
      ParaFree(p, nullptr);
      return nullptr;
    }
    stop->kind = static_cast<uint16_t>(doc->default_tabs[i].kind);
    stop->position = doc->default_tabs[i].position;
    SListAddBefore(stop, &p->tabs.tail);
  }
  TextRun* run = TextRunNew();
  TextLine* line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
  if (!run || !line) {
    // Either allocation may have succeeded, and neither is linked yet, so ParaFree would not reach
    // them.
    MemReleaseIfSet(run);
    MemReleaseIfSet(line);
    ParaFree(p, nullptr);
    return nullptr;
  }
  run->font = doc->host.default_font;
  // With take_font the run owns a use of its font. Without it the paragraph must be freed with a
  // null story, or ParaFree would release a use that was never taken.
  if (take_font) TakeFont(StoryFontOf(story, run->font));
  run->style1 = run->style2 = doc->default_run_bytes[0];
  run->format1 = doc->default_run_bytes[1];
  run->format2 = doc->default_para_bytes[3];
  run->text_colour = TextColour(WorldOf(story, frame));
  run->back_colour = BackColour(WorldOf(story, frame));
  SListAddBefore(run, &p->runs.tail);
  line->start = story->block_start ? story->block_start[0] : nullptr;
  // Measured with the story's font, not the run's; StoryInit measures again once the style has
  // settled the font.
  FontLine(story->font, &line->height, &line->baseline);
  SListAddBefore(line, &p->lines.tail);
  return p;
}

void ParaFree(Paragraph* paragraph, TextStory* story) {
  SListFreeAll(&paragraph->tabs);
  SListFreeAll(&paragraph->lines);
  while (auto* run = static_cast<TextRun*>(SListRemHead(&paragraph->runs))) {
    // A null story leaves the font uses alone; ParaListFree passes one when release_fonts is 0.
    if (story && story->document) ReleaseRunFont(story, run);
    MemRelease(run);
  }
  MemRelease(paragraph);
}

void ParaListFree(SList* list, TextStory* story, int32_t release_fonts) {
  while (auto* p = static_cast<Paragraph*>(SListRemHead(list))) ParaFree(p, release_fonts ? story : nullptr);
}

int32_t StoryInit(TextStory* story, Object* frame) {
  DocRecord* doc = DocumentOf(frame);
  if (!doc) return kErrNoText;
  // Runs before the document's default font and bytes are read below, so the hook can still set
  // them.
  if (const auto& hook = TextGetServices().default_fonts) hook(doc);
  // Set this early because the font helpers and StoryRelease work through it, including on the
  // error paths.
  story->document = doc;
  SListNew(&story->further_lists[0]);
  SListNew(&story->further_lists[1]);

  int32_t err = _ArrayNew(reinterpret_cast<void**>(&story->block_start), sizeof(uint8_t*), kBlockTableStep,
                          kBlockTableStep);
  if (!err)
    err = _ArrayNew(reinterpret_cast<void**>(&story->block_end), sizeof(uint8_t*), kBlockTableStep,
                    kBlockTableStep);
  if (err) {
    StoryRelease(story);
    return err;
  }
  story->block_capacity = kBlockTableStep;
  story->block_start[0] = static_cast<uint8_t*>(MemCalloc(1, kFirstBlockCapacity + kBlockSlack));
  if (!story->block_start[0]) {
    StoryRelease(story);
    return kErrOutOfMemory;
  }
  // Start equal to end means that the block holds no text.
  story->block_end[0] = story->block_start[0];
  SListNew(&story->paras);
  story->para_list = &story->paras;

  err = GFontNew(&story->font, nullptr, frame->document);
  if (err || !story->font) {
    // After an error the pointer is cleared, so StoryRelease does not release a font that was not
    // obtained.
    story->font = nullptr;
    StoryRelease(story);
    return err ? err : kErrOutOfMemory;
  }
  story->font_id = static_cast<uint8_t>(GFontGetID(story->font));
  story->style1 = story->style2 = doc->default_run_bytes[0];
  story->format1 = doc->default_run_bytes[1];
  story->format2 = doc->default_para_bytes[3];
  story->pending_marker_kind = 0;
  story->pending_marker_number = 0;

  // The margins must be read before ParaNew, which copies them into the new paragraph's indents.
  story->top_margin = FrameSlot(frame, kSlotTopMargin);
  story->bottom_margin = FrameSlot(frame, kSlotBottomMargin);
  story->left_margin = FrameSlot(frame, kSlotLeftMargin);
  story->right_margin = FrameSlot(frame, kSlotRightMargin);
  story->gap = FrameSlot(frame, kSlotGap);
  const int32_t columns = FrameSlot(frame, kSlotColumns);
  // An empty slot reads as 0, so the count is raised to at least one column.
  story->columns = static_cast<uint16_t>(columns < 1 ? 1 : columns);
  story->width = FrameSlot(frame, kSlotWidth);
  story->height = FrameSlot(frame, kSlotHeight);
  story->caret_column = 0;

  Paragraph* p = ParaNew(story, frame, 1);
  if (!p) {
    StoryRelease(story);
    return kErrOutOfMemory;
  }
  story->text_colour = TextColour(WorldOf(story, frame));
  story->back_colour = BackColour(WorldOf(story, frame));
  // ParaApplyStyle takes the width and the master-copy flag from current_frame. The frame is lent
  // for that call only and taken back before any error is handled.
  const bool borrowed = story->current_frame == nullptr;
  if (borrowed) story->current_frame = frame;
  err = 0;
  if (SListNode* first = SListFirst(&doc->styles))
    err = ParaApplyStyle(reinterpret_cast<StyleEntry*>(first), p, story, kStyleApply, nullptr);
  if (borrowed) story->current_frame = nullptr;
  if (err) {
    // The paragraph is not in the story's list yet, so StoryRelease would miss it. It goes first,
    // while the document is still there to release its font.
    ParaFree(p, story);
    StoryRelease(story);
    return err;
  }
  TextRun* run = FirstRun(p);
  TextLine* line = FirstLine(p);
  if (GFont* font = StoryFontOf(story, run->font)) {
    // The new use is taken before the old one is released, because both may be the same font and
    // the count must not drop to zero in between.
    TakeFont(font);
    ReleaseFont(story, story->font);
    story->font = font;
    story->font_id = run->font;
    story->style1 = run->style1;
    story->style2 = run->style2;
    story->text_colour = run->text_colour;
    story->back_colour = run->back_colour;
    story->format1 = run->format1;
    story->format2 = run->format2;
    FontLine(font, &line->height, &line->baseline);
  }

  SListAddBefore(p, &story->paras.tail);
  story->caret.para = p;
  story->caret.line = line;
  story->caret.pointer = line->start;
  story->caret.offset = 0;
  story->caret_block = 0;
  story->sel_start = story->sel_end = story->sel_anchor = TextPosition{p, line, 0};
  story->sel_start_pointer = story->sel_end_pointer = line->start;
  story->frames_needed = 1;
  story->last_frame_height = line->height;
  // The margin is in thousandths and the line height in whole points: a margin of 10000 and a line
  // of 14 give 24.
  story->caret_bottom = story->top_margin / 1000 + line->height;
  story->caret.goal_column = story->caret_column;
  story->goal_x = story->caret_x = p->left_indent;
  TextUpdateCaretFont(story, frame);
  // True only for a frame flagged as master copy whose header/footer slot is 0 or empty.
  story->main_text = (frame->flags & kObjectMasterCopy) && FrameSlot(frame, kSlotHeaderFooter) == 0;
  return 0;
}

void StoryFree(TextStory* story) {
  // Comes before the document test, so the line cache forgets the story even if it was never set
  // up.
  TextLineCacheForget(story);
  if (!story->document) return;
  SListFreeAll(&story->further_lists[0]);
  SListFreeAll(&story->further_lists[1]);
  StoryRelease(story);
}

void StoryApplyDefaultStyle(TextStory* story, Object* frame) {
  DocRecord* doc = story->document;
  if (!doc) return;
  const char* name = nullptr;
  // The host writes the name through the pointer passed as a number; if it stays null, nothing is
  // applied.
  TextHostCall(nullptr, kHostOpMessage, reinterpret_cast<intptr_t>(&name), KROGetVariable(KROV_CATALOG),
               kMsgDefaultStyleName);
  if (!name) return;
  for (SListNode* n = SListFirst(&doc->styles); n; n = SListNext(n)) {
    auto* style = reinterpret_cast<StyleEntry*>(n);
    // The match is exact and the first one wins. Without a match the story keeps its present
    // format.
    if (std::strcmp(style->name, name) != 0) continue;
    Object* saved = story->current_frame;
    if (!saved) story->current_frame = frame;
    ParaApplyStyle(style, story->caret.para, story, kStyleApply, nullptr);
    story->current_frame = saved;
    TextSetTypingFontFromStyle(story, style);
    return;
  }
}

// The paragraph part of a style: indents (relative to the margins with
// relative), tab stops, spacing and the paragraph bytes. 0, or 2 when memory
// runs out.
static int32_t StyleParaFormat(const StyleEntry* style, Paragraph* paragraph, TextStory* story,
                               bool relative) {
  DocRecord* doc = story->document;
  // Style indents are stored without margins, with the left one at index 0 and the first-line one
  // at index 1. With a left margin of 10000, a stored 36000 becomes 46000.
  paragraph->first_indent = style->indents[1] + story->left_margin;
  paragraph->left_indent = style->indents[0] + story->left_margin;
  paragraph->right_indent = style->indents[2] + story->right_margin;
  paragraph->tab_interval = style->indents[3];
  paragraph->no_hyphenation = style->para_bytes[2];
  // The style's stops overwrite the paragraph's in order.
  SListNode* t = SListFirst(&paragraph->tabs);
  const bool page_frame = story->current_frame && (story->current_frame->flags & kObjectMasterCopy);
  int count = 0;
  for (SListNode* s = SListFirst(&style->tabs); s && count < kTabStopMax; s = SListNext(s), ++count) {
    auto* from = reinterpret_cast<const StyleTab*>(s);
    TabStop* stop;
    // Existing stops are reused one by one and new ones are allocated only when they run out. If
    // that fails, the indents and earlier stops have already changed.
    if (t) {
      stop = TabOf(t);
      t = SListNext(t);
    } else {
      stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      if (!stop) return kErrOutOfMemory;
      SListAddBefore(stop, &paragraph->tabs.tail);
    }
    stop->kind = static_cast<uint16_t>(from->kind);
    // On a master-copy frame the ruler origin is taken off: 72000 with an origin of 36000 becomes
    // 36000.
    stop->position = from->position - (page_frame ? doc->ruler_origin_x : 0);
  }
  while (t) {
    // The successor is read before the stop is unlinked and freed.
    SListNode* next = SListNext(t);
    SListRemove(t);
    MemRelease(t);
    t = next;
  }
  // The indents return to the style's own values. The stops had no margin added, so they really
  // move: 72000 with a left margin of 10000 becomes 62000.
  if (relative) {
    paragraph->first_indent -= story->left_margin;
    paragraph->left_indent -= story->left_margin;
    paragraph->right_indent -= story->right_margin;
    for (SListNode* n = SListFirst(&paragraph->tabs); n; n = SListNext(n))
      TabOf(n)->position -= story->left_margin;
  }
  paragraph->spacing = style->spacing[0];
  paragraph->spacing_mode = style->spacing[1];
  paragraph->space_before = style->spacing[2];
  paragraph->space_after = style->spacing[3];
  paragraph->format1 = style->spacing[4];
  paragraph->format2 = style->spacing[5];
  paragraph->justification = style->para_bytes[0];
  paragraph->keep_together = style->para_bytes[1];
  return 0;
}

// A style of kind kStyleAny sets paragraph and character formats, kStyleParagraphs only the
// former, and kStyleCharacters works through the typing format. The mode can narrow this further.
// A non-zero result means that memory ran out.
int32_t ParaApplyStyle(const StyleEntry* style, Paragraph* paragraph, TextStory* story, int32_t mode,
                       const StyleEntry* previous) {
  DocRecord* doc = story->document;
  const bool para_part = (style->kind == kStyleAny || style->kind == kStyleParagraphs) &&
                         mode != kStyleTypingOnly && mode != kStyleCharactersOnly;
  if (para_part)
    if (int32_t err = StyleParaFormat(style, paragraph, story, mode == kStyleApplyRelative)) return err;

  if (style->kind == kStyleAny && mode != kStyleTypingOnly) {
    GFont* font = StyleFont(story, style);
    // Without a style font the number falls back to the first run's, so that run keeps its font.
    const uint8_t number = font ? FontNumber(story, font) : FirstRun(paragraph)->font;
    if (mode == kStyleApplyRelative) {
      TextRun* old = FirstRun(paragraph);
      TextRun* run = TextRunNew();
      if (!run) {
        ReleaseFont(story, font);
        return kErrOutOfMemory;
      }
      // A new run: the style's format and font, no marker.
      SetRunBytes(run, style->char_bytes);
      // Linked before the old run is deleted, so the paragraph keeps at least one run, which
      // FirstRun relies on.
      SListAddAfter(run, old);
      TakeFont(StoryFontOf(story, number));
      run->font = number;
      RunDelete(old, story);
      run->start = 0;
    } else if (!previous) {
      TextRun* first = FirstRun(paragraph);
      // The first run's old bytes are the yardstick and must be saved, because the loop overwrites
      // that run first. A byte that equals the old one follows the style, others count as local
      // changes: with old bytes 0 and 1 in two runs and a style byte of 2, the runs end at 2 and
      // 1.
      uint8_t old_bytes[6];
      RunBytes(first, old_bytes);
      const uint8_t old_font = first->font;
      for (SListNode* n = SListFirst(&paragraph->runs); n; n = SListNext(n)) {
        TextRun* run = RunOf(n);
        uint8_t bytes[6];
        RunBytes(run, bytes);
        for (int i = 0; i < 6; ++i)
          if (run == first || bytes[i] == old_bytes[i]) bytes[i] = style->char_bytes[i];
        SetRunBytes(run, bytes);
        if (run == first || run->font == old_font) SetRunFont(story, run, number);
      }
    } else {
      // Here the previous style is the yardstick, also for the first run. If its byte was 0 and
      // the new one is 1, a run with 0 gets 1 and a run with 3 keeps 3. The font is fetched only
      // to learn its number.
      GFont* before = StyleFont(story, previous);
      const uint8_t before_number = before ? FontNumber(story, before) : 0;
      for (SListNode* n = SListFirst(&paragraph->runs); n; n = SListNext(n)) {
        TextRun* run = RunOf(n);
        uint8_t bytes[6];
        RunBytes(run, bytes);
        for (int i = 0; i < 6; ++i)
          if (bytes[i] == previous->char_bytes[i]) bytes[i] = style->char_bytes[i];
        SetRunBytes(run, bytes);
        if (before_number && run->font == before_number) SetRunFont(story, run, number);
      }
      ReleaseFont(story, before);
    }
    // Released only after the runs have taken their own uses, so the font does not lose its last
    // use while they still need it.
    ReleaseFont(story, font);
    // Neighbouring runs may have become alike through the new format.
    ParaMergeRuns(paragraph, story);
  }

  if (para_part) {
    paragraph->style = static_cast<uint8_t>(style->number);
    // Clamping needs a frame and its present width, so it is skipped without current_frame; that
    // is why StoryInit and StoryApplyDefaultStyle lend one.
    if (mode > 0 && mode != kStyleTypingOnly && mode != kStyleCharactersOnly && story->current_frame) {
      story->width = FrameSlot(story->current_frame, kSlotWidth);
      ParaClampIndents(paragraph, 0, 0, 0, story, story->current_frame);
    }
  }

  if (style->kind == kStyleCharacters || (mode == kStyleTypingOnly && style->kind == kStyleAny)) {
    // The story's typing format must be loaded first, because TextSetTypingFormat applies what it
    // finds there to the selection or caret.
    TextSetTypingFontFromStyle(story, style);
    TextSetTypingFormat(story, story->current_frame, kRepeatStyleMask);
    if (const auto& hook = TextGetServices().repeat_update_state) hook(doc);
  }
  return 0;
}

void TextSetTypingFontFromStyle(TextStory* story, const StyleEntry* style) {
  DocRecord* doc = story->document;
  // The use returned by StyleFont passes to the story. If there is none, the old font and number
  // stay while the bytes below still change.
  if (GFont* font = StyleFont(story, style)) {
    ReleaseFont(story, story->font);
    story->font = font;
    story->font_id = FontNumber(story, font);
  }
  story->style1 = style->char_bytes[0];
  story->style2 = style->char_bytes[1];
  story->format1 = style->char_bytes[2];
  story->format2 = style->char_bytes[3];
  story->text_colour = style->char_bytes[kStyleTextColour];
  story->back_colour = style->char_bytes[kStyleBackColour];
  // The same format is also recorded in the document's repeat memory, with a copy of the font's
  // spec and not a font use.
  RepeatMemory& repeat = doc->repeat;
  repeat.kind = 1;
  if (story->font) repeat.font = story->font->spec;
  repeat.char_mask = kRepeatStyleMask;
  std::memcpy(repeat.style, style->char_bytes, sizeof repeat.style);
}

void StorySetText(TextStory* story, Object* frame, const char* text) {
  if (!story->document || !story->para_list || !text) return;
  // A space first, so that the selection to replace is never empty.
  TextCaretRefresh(story);
  const uint8_t overtype = story->document->overtype;
  // Overtype is switched off for the one insertion, so that the space is added and does not
  // replace a character; the user's setting returns right after.
  story->document->overtype = 0;
  TextInsertCharAt(kCharSpace, story, frame);
  story->document->overtype = overtype;
  TextSelectAll(story, frame, 0);
  TextReplaceRange(text, kReplaceSelection, story, frame);
  TextTrackSelection(story, frame, 0, 0);
  TextChainInvalidate(story, frame, 0);
}

// Meant for two calls: with copy 0 it writes the needed buffer size to out as a 32-bit number,
// otherwise it writes the text. The result is 0 in every case.
int32_t StoryFirstLineText(TextStory* story, Object* frame, void* out, int32_t copy) {
  (void)frame;
  if (!story->document || !out) return 0;
  TextLine* line = FirstLine(FirstPara(story));
  const int32_t length = line->length > 0 ? line->length : 0;
  if (copy) {
    auto* text = static_cast<char*>(out);
    if (length) std::memcpy(text, line->start, static_cast<size_t>(length));
    // The terminator is written even for an empty line, so the buffer needs at least one byte
    // although the size reported for it is 0.
    text[length] = '\0';
    return 0;
  }
  // Counts the terminator: 5 bytes of text give 6, an empty line gives 0.
  const int32_t answer = length ? length + 1 : 0;
  std::memcpy(out, &answer, sizeof answer);
  return 0;
}

int32_t StoryTextHeight(TextStory* story, Object* frame) {
  (void)frame;
  int64_t points = 0;
  if (story->document) {
    for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p))
      for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l)) points += LineOf(l)->height;
  }
  // Margins are in thousandths and line heights in whole points: margins of 10000 each and two
  // lines of 14 give 48000. The sum is made in 64 bits and capped, so a very long story cannot
  // wrap to a negative height. Without a document only the margins count.
  const int64_t height = int64_t{story->top_margin} + story->bottom_margin + 1000 * points;
  return height > INT32_MAX ? INT32_MAX : static_cast<int32_t>(height);
}

// The counterpart of ParaApplyStyle for a scrap: indents and stops stay relative to the margins,
// and the font is returned as a description in spec. No font use is taken and run->font is left
// alone. A character style changes nothing here.
int32_t ScrapParaApplyStyle(const StyleEntry* style, Paragraph* paragraph, TextRun* run, GFontSpec* spec,
                            TextStory* story) {
  if (style->kind == kStyleAny || style->kind == kStyleParagraphs) {
    if (int32_t err = StyleParaFormat(style, paragraph, story, true)) return err;
    paragraph->style = static_cast<uint8_t>(style->number);
  }
  if (style->kind == kStyleAny) {
    SetRunBytes(run, style->char_bytes);
    *spec = StyleSpec(style);
  }
  return 0;
}
