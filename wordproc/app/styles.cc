/*
 * Builds, copies and frees the entries of a document's style lists, and applies a style to the
 * paragraphs of the current text story. Entries are zeroed heap blocks that each own a separate
 * list of tab stops, so copying and freeing go through StyleCopy and StyleFree rather than plain
 * memory operations. StyleListInit runs first without a world to set up the lists, and again with
 * one to add the first entry. For the style box, StyleDisplayName composes a row and tells whether
 * it is current, and StyleApply uses that same row text to reject a bad index before it changes
 * any text.
 */
#include "wordproc/app/styles.h"

#include <cstring>

#include <cstdio>

#include "core/events.h"
#include "core/memory.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/objects/colours.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_story.h"

namespace {

// The zero fill is relied on: fields that the callers do not set afterwards read as 0.
void* NewZeroed(uint32_t size) {
  void* block = nullptr;
  if (_MemNew(&block, size) != 0) return nullptr;
  std::memset(block, 0, size);
  return block;
}

// _MemDelete wants the size too, so a caller must name the same type the block was allocated for.
void Release(void* block, uint32_t size) { _MemDelete(&block, size); }

void CopyText(char* out, size_t room, const char* text) {
  // The source needs no NUL within the limit, but room must be at least 1, as 0 would wrap round
  // to a huge size. With room 32, a text of 60 characters is cut to 31 and a NUL.
  size_t n = ::strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Appends a tab stop; false when memory runs out.
bool AddTab(StyleEntry* entry, int32_t kind, int32_t position) {
  auto* tab = static_cast<StyleTab*>(NewZeroed(sizeof(StyleTab)));
  if (!tab) return false;
  tab->kind = kind;
  tab->position = position;
  // Putting the node before the tail marker makes it the last one, which keeps the stops in the
  // order they were added.
  SListAddBefore(tab, &entry->tabs.tail);
  return true;
}

// "Normal", from the document's default paragraph settings and font.
StyleEntry* NormalStyle(DocRecord* record) {
  auto* s = static_cast<StyleEntry*>(NewZeroed(sizeof(StyleEntry)));
  if (!s) return nullptr;
  SListNew(&s->tabs);
  std::memcpy(s->para_bytes, record->default_para_bytes, sizeof s->para_bytes);
  s->indents[3] = record->default_tab_interval;
  std::memcpy(s->spacing, record->default_style_bytes, sizeof s->spacing);
  // The two colour entries copied here are replaced below by indexes into the document's colour
  // lists.
  std::memcpy(s->char_bytes, record->default_run_bytes, sizeof record->default_run_bytes);
  for (const DefaultTab& tab : record->default_tabs) {
    // A position of 0 ends the table: positions 36000, 72000, 0, 99000 give two stops.
    if (tab.position == 0) break;
    if (!AddTab(s, tab.kind, tab.position)) {
      // The entry is not in any list yet, so it can be freed directly, together with the stops
      // added so far.
      StyleFree(s);
      return nullptr;
    }
  }
  DocWorld* world = record->world;
  // Colours are kept as positions in the document's colour lists, not as colour values, which is
  // one reason this needs a world.
  s->char_bytes[kStyleTextColour] =
      static_cast<uint8_t>(ColourListIndexOf(DocColourList(world, kColourListPlain), 0));
  s->char_bytes[kStyleBackColour] =
      static_cast<uint8_t>(ColourListIndexOf(DocColourList(world, kColourListNone), kColourNone));
  // Fallback face, size and width, which stay in place when no default font can be opened below.
  CopyText(s->face, sizeof s->face, kStyleDefaultFace);
  s->size = kStyleDefaultSize;
  s->scales[0] = kStyleNormalWidth;
  GFont* font = nullptr;
  if (GFontNew(&font, nullptr, world) == 0 && font) {
    GFontMetrics m;
    GFontGetMetrics(font, &m);
    CopyText(s->face, sizeof s->face, m.spec.face);
    // The font gives its size in thousandths, so 12000 becomes 12; the division drops any
    // fraction, and 10500 becomes 10.
    s->size = m.spec.size / 1000;
    s->font_value = m.spec.weight;
    // Width and spacing are held with 16 fraction bits: 100 << 16 comes back as 100.
    s->scales[0] = static_cast<int16_t>(m.spec.scale >> 16);
    s->scales[1] = static_cast<int16_t>(m.spec.spacing >> 16);
    // Gives back the use taken by GFontNew; without it the default font's use count would grow
    // with each call.
    GFontDelete(&font);
  }
  s->number = 1;
  CopyText(s->name, sizeof s->name, scrivane::CoreMessageText(kMsgNormalStyle));
  s->based_on = 1;
  s->following = 1;
  s->third = 0;
  s->kind = kStyleAny;
  return s;
}

}  // namespace

int32_t StyleListInit(DocRecord* record) {
  // Only this branch sets up the list heads, so a call without a world has to come before the one
  // with it.
  if (!record->world) {
    SListNew(&record->styles);
    SListNew(&record->working_styles);
    SListNew(&record->import_styles);
    return 0;
  }
  // A list that has entries is kept as it is, which makes repeated calls harmless to the styles in
  // it.
  if (!SListIsEmpty(&record->styles)) return 0;
  StyleEntry* normal = NormalStyle(record);
  if (!normal) return kErrOutOfMemory;
  SListAddBefore(normal, &record->styles.tail);
  return 0;
}

void StyleFree(StyleEntry* entry) {
  if (!entry) return;
  while (void* tab = SListRemHead(&entry->tabs)) Release(tab, sizeof(StyleTab));
  // The tab stops go first, because their list head lies inside this block.
  Release(entry, sizeof(StyleEntry));
}

void StyleListClear(SList* list) {
  while (void* entry = SListRemHead(list)) StyleFree(static_cast<StyleEntry*>(entry));
}

StyleEntry* StyleCopy(const StyleEntry* entry) {
  auto* copy = static_cast<StyleEntry*>(NewZeroed(sizeof(StyleEntry)));
  if (!copy) return nullptr;
  *copy = *entry;
  // The assignment above also copied the source's links and its tab list head. Both are reset
  // before the first AddTab, or the copy would append to the source's stops and StyleFree would
  // release them.
  copy->node = {};
  SListNew(&copy->tabs);
  for (SListNode* n = SListFirst(&entry->tabs); n; n = SListNext(n)) {
    auto* tab = reinterpret_cast<StyleTab*>(n);
    if (!AddTab(copy, tab->kind, tab->position)) {
      StyleFree(copy);
      return nullptr;
    }
  }
  return copy;
}

int32_t StyleListCopy(SList* target, const SList* source) {
  // The target is emptied before the source is read, so the two must be different lists; the same
  // list passed twice would lose its entries and still return 1.
  StyleListClear(target);
  for (SListNode* n = SListFirst(source); n; n = SListNext(n)) {
    StyleEntry* copy = StyleCopy(reinterpret_cast<StyleEntry*>(n));
    if (!copy) {
      // Drops the copies made so far as well, so a caller sees a whole list or an empty one.
      StyleListClear(target);
      return 0;
    }
    SListAddBefore(copy, &target->tail);
  }
  return 1;
}

void StyleFontSpec(const StyleEntry* entry, GFontSpec* spec) {
  std::memset(spec, 0, sizeof *spec);
  CopyText(spec->face, sizeof spec->face, entry->face);
  // Converts back to the font's units: 11 becomes 11000, and a width of 100 becomes 100 << 16.
  spec->size = entry->size * 1000;
  spec->scale = static_cast<int32_t>(entry->scales[0]) << 16;
}

namespace {

constexpr uint32_t kEventDocumentActive = KROFourCC("ActD");

StyleEntry* EntryAt(SList* list, int32_t index) {
  // Positions count from 1, because row 0 of the style box is "No Style" and has no entry.
  if (index < 1) return nullptr;
  int32_t i = 1;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n), ++i)
    if (i == index) return reinterpret_cast<StyleEntry*>(n);
  return nullptr;
}

StyleEntry* EntryNumbered(SList* list, int32_t number) {
  // Searches by the number stored in the entry, which is what paragraphs hold. It need not equal
  // the entry's position in the list, so the two lookups are not interchangeable.
  for (SListNode* n = SListFirst(list); n; n = SListNext(n))
    if (reinterpret_cast<StyleEntry*>(n)->number == number) return reinterpret_cast<StyleEntry*>(n);
  return nullptr;
}

bool NameTaken(SList* list, const char* name) {
  for (SListNode* n = SListFirst(list); n; n = SListNext(n))
    if (std::strcmp(reinterpret_cast<StyleEntry*>(n)->name, name) == 0) return true;
  return false;
}

// The world's current text frame and its story, or null.
TextStory* CurrentStory(DocWorld* world, Object** frame) {
  // Checks the object's type before treating it as a text frame. The frame output is written only
  // on success, so a caller should set it beforehand.
  Object* text = world ? DocGetTextObject(world) : nullptr;
  if (!text || !text->def || text->def->id != kTextFrameType) return nullptr;
  TextStory* story = FrameStory(text);
  if (!story || !story->document) return nullptr;
  if (frame) *frame = text;
  return story;
}

bool HasSelection(const TextStory* s) {
  return s->sel_start.para != s->sel_end.para || s->sel_start.line != s->sel_end.line ||
         s->sel_start.offset != s->sel_end.offset;
}

// The paragraphs a style goes to: every selected one, or the caret's.
template <typename F>
void ForEachTarget(TextStory* story, F f) {
  // With no selection only the caret's paragraph is visited. Otherwise the walk runs forward from
  // sel_start to sel_end inclusive, so the start must not lie after the end, or it would go on to
  // the last paragraph. The callback must leave the paragraph linked, as its node is read again to
  // move on.
  if (!HasSelection(story)) {
    f(story->caret.para);
    return;
  }
  for (SListNode* n = &story->sel_start.para->node; n; n = SListNext(n)) {
    f(ParaOf(n));
    if (ParaOf(n) == story->sel_end.para) break;
  }
}

void RunBytesOf(const TextRun* run, uint8_t out[6]) {
  // Uses the same order as a style's char_bytes, so that Deviates can compare the two blocks with
  // memcmp.
  out[0] = run->style1;
  out[1] = run->style2;
  out[2] = run->format1;
  out[3] = run->format2;
  out[kStyleTextColour] = run->text_colour;
  out[kStyleBackColour] = run->back_colour;
}

// Whether the paragraph differs from the style in any setting.
bool Deviates(const StyleEntry* e, Paragraph* p, TextStory* story) {
  // A style's indents are relative to the story's margins. With a left margin of 1000 and a left
  // indent of 5000, the style must hold 4000 to match.
  if (p->left_indent - story->left_margin != e->indents[0] ||
      p->first_indent - story->left_margin != e->indents[1] ||
      p->right_indent - story->right_margin != e->indents[2] || p->tab_interval != e->indents[3])
    return true;
  // The order here must follow that of the style's spacing bytes, since the two are compared as
  // blocks.
  const uint8_t spacing[6] = {p->spacing,     p->spacing_mode, p->space_before,
                              p->space_after, p->format1,      p->format2};
  if (std::memcmp(spacing, e->spacing, 6) != 0) return true;
  if (p->justification != e->para_bytes[0] || p->keep_together != e->para_bytes[1] ||
      p->no_hyphenation != e->para_bytes[2])
    return true;
  // Tab stops, as the style's positions were placed on the paragraph.
  const bool page_frame = story->current_frame && (story->current_frame->flags & kObjectMasterCopy);
  // On a master-copy frame the style's positions include the ruler origin and the paragraph's do
  // not. With an origin of 18000, a stop at 18000 matches a style position of 36000.
  const int32_t shift = page_frame && story->document ? story->document->ruler_origin_x : 0;
  SListNode* t = SListFirst(&p->tabs);
  // Both lists advance together, so the order of the stops counts. Running out of paragraph stops
  // early is a difference, and one left over afterwards is too.
  for (SListNode* s = SListFirst(&e->tabs); s; s = SListNext(s), t = t ? SListNext(t) : nullptr) {
    if (!t) return true;
    auto* from = reinterpret_cast<const StyleTab*>(s);
    if (TabOf(t)->kind != from->kind || TabOf(t)->position + shift != from->position) return true;
  }
  if (t) return true;
  // One differing run is enough, so a single reformatted word marks the whole paragraph.
  for (SListNode* n = SListFirst(&p->runs); n; n = SListNext(n)) {
    TextRun* run = RunOf(n);
    uint8_t bytes[6];
    RunBytesOf(run, bytes);
    if (std::memcmp(bytes, e->char_bytes, 6) != 0) return true;
    GFont* font = StoryFontOf(story, run->font);
    if (!font) return true;
    GFontMetrics m;
    GFontGetMetrics(font, &m);
    // Converts the units as NormalStyle does; a different rounding here would report differences
    // that do not exist.
    if (m.spec.size / 1000 != e->size || m.spec.weight != e->font_value ||
        static_cast<int16_t>(m.spec.scale >> 16) != e->scales[0] ||
        static_cast<int16_t>(m.spec.spacing >> 16) != e->scales[1] || std::strcmp(m.spec.face, e->face) != 0)
      return true;
  }
  return false;
}

// Moves the run's font use to the font numbered `number`, as the text
// engine counts its fonts' uses.
void SetRunFontNumber(TextStory* story, TextRun* run, uint8_t number) {
  // Returning early leaves the use count alone when nothing changes.
  if (run->font == number) return;
  GFont* font = StoryFontOf(story, number);
  // A number without a font leaves the run on its old one, with both counts untouched.
  if (!font) return;
  // The new use is counted before the old one is released, so neither font is short of a use in
  // between.
  ++font->use_count;
  GFont* old = StoryFontOf(story, run->font);
  if (old && story->document->host.font_release)
    story->document->host.font_release(old, &story->document->host);
  run->font = number;
}

// Every run takes the format of the run before it; a run with the same
// marker as the one before it goes.
void ClearCharacterFormat(Paragraph* p, TextStory* story) {
  // The first run is never altered, so its format spreads over the paragraph. Four runs with
  // markers none, none, none, bookmark end up as two: the first, and the bookmark run in the first
  // one's format. The paragraph must have at least one run.
  TextRun* before = FirstRun(p);
  SListNode* n = SListNext(&before->node);
  while (n) {
    // Fetched now because the run may be deleted below.
    SListNode* next = SListNext(n);
    TextRun* run = RunOf(n);
    if (run->marker_kind == before->marker_kind && run->marker_number == before->marker_number) {
      RunDelete(run, story);
    } else {
      uint8_t bytes[6];
      RunBytesOf(before, bytes);
      run->style1 = bytes[0];
      run->style2 = bytes[1];
      run->format1 = bytes[2];
      run->format2 = bytes[3];
      run->text_colour = bytes[kStyleTextColour];
      run->back_colour = bytes[kStyleBackColour];
      SetRunFontNumber(story, run, before->font);
      // Moves on only past runs that stay; after a deletion the next run is compared with the same
      // predecessor.
      before = run;
    }
    n = next;
  }
}

void WaitCursor(DocWorld* world, int32_t on) {
  scrivane::HostServiceFunc(world, scrivane::kHostWaitCursor, 0, on);
}

}  // namespace

StyleEntry* StyleUniqueName(DocRecord* record, const StyleEntry* source, int32_t number) {
  StyleEntry* copy = StyleCopy(source);
  if (!copy) return nullptr;
  copy->number = number;
  copy->based_on = number;
  copy->following = number;
  copy->third = 0;
  const char* prefix = scrivane::CoreMessageText(kMsgNewStyle);
  // Starts at number - 1, as "Normal" has number 1: the style numbered 2 first tries the suffix 1.
  // Each name already in the working list moves the suffix up by one.
  for (int32_t n = number - 1;; ++n) {
    std::snprintf(copy->name, sizeof copy->name, "%s%d", prefix, static_cast<int>(n));
    if (!NameTaken(&record->working_styles, copy->name)) break;
  }
  // Linked only once the name is settled; earlier, the search would find the copy's own name and
  // never end.
  SListAddBefore(copy, &record->working_styles.tail);
  return copy;
}

// The extra row is "No Style", which has no entry.
int32_t StyleCount(DocRecord* record) { return static_cast<int32_t>(SListLength(&record->styles)) + 1; }

int32_t StyleDisplayName(int32_t index, char* text, DocRecord* record) {
  int32_t number = 0;
  StyleEntry* entry = nullptr;
  // Stays empty for an index outside the list, which StyleApply takes as its sign to stop.
  text[0] = '\0';
  if (index == 0) {
    CopyText(text, kStyleRowBytes, scrivane::CoreMessageText(kMsgNoStyle));
  } else if ((entry = EntryAt(&record->styles, index)) != nullptr) {
    const char* mark = entry->kind == kStyleCharacters   ? "(f)"
                       : entry->kind == kStyleParagraphs ? "(\xB6)"
                                                         : "";
    std::snprintf(text, kStyleRowBytes, "%s%s", entry->name, mark);
    number = entry->number;
  } else {
    number = kStyleBeyondList;
  }
  TextStory* story = CurrentStory(record->world, nullptr);
  if (!story || !story->caret.para) return 0;
  if (HasSelection(story)) {
    bool same = true;
    const uint8_t first = story->sel_start.para->style;
    ForEachTarget(story, [&](Paragraph* p) { same = same && p->style == first; });
    // When the selected paragraphs have different styles, "No Style" is reported as the current
    // row and no other.
    if (!same) return index == 0 ? 1 : 0;
  }
  Paragraph* p = story->caret.para;
  if (p->style != number) return 0;
  if (number == 0 || !entry) return 1;
  if (Deviates(entry, p, story)) {
    const size_t n = std::strlen(text);
    // The mark is left out when it and the NUL would not fit in the row.
    if (n + 1 < static_cast<size_t>(kStyleRowBytes)) {
      text[n] = '+';
      text[n + 1] = '\0';
    }
  }
  return 1;
}

int32_t StyleApplyByIndex(int32_t index, int32_t mode, DocRecord* record) {
  return StyleApply(record->world, index, mode);
}

int32_t StyleApply(DocWorld* world, int32_t index, int32_t mode) {
  if (!world) return 0;
  DocRecord* record = world->owner;
  scrivane::HostServiceFunc(world, scrivane::kHostUpdateViews, 0, 0);
  Object* frame = nullptr;
  TextStory* story = CurrentStory(world, &frame);
  char row[kStyleRowBytes];
  if (!story || !story->caret.para) return 0;
  // Called for the row text alone: an empty row means a bad index, and leaving here comes before
  // the wait cursor is switched on.
  StyleDisplayName(index, row, record);
  if (row[0] == '\0') return 0;
  if (mode != kStyleModeQuiet) WaitCursor(world, 1);
  const bool selection = HasSelection(story);
  if (index == 0 || mode == kStyleModeClearCharacters) {
    ForEachTarget(story, [&](Paragraph* p) {
      ClearCharacterFormat(p, story);
      // Clearing spreads the first run's format, so the characters of the paragraph's own style
      // are put back afterwards.
      if (StyleEntry* own = EntryNumbered(&record->styles, p->style))
        ParaApplyStyle(own, p, story, kStyleCharactersOnly, nullptr);
    });
    // With another index the redraw waits for the second pass below, so the text is not laid out
    // twice.
    if (index == 0) {
      if (selection)
        TextRedrawChanged(story, 1);
      else
        TextReflowAtCaret(story);
    }
  }
  if (index != 0) {
    StyleEntry* entry = EntryAt(&record->styles, index);
    if (entry) {
      ForEachTarget(story, [&](Paragraph* p) {
        if (mode == kStyleModeFresh) {
          ParaApplyStyle(entry, p, story, kStyleTypingOnly, nullptr);
        } else {
          // The paragraph's present style is looked up as an argument, before the call gives the
          // paragraph its new style number.
          ParaApplyStyle(entry, p, story, 1, EntryNumbered(&record->styles, p->style));
        }
      });
      if (selection)
        TextRedrawChanged(story, 1);
      else if (mode != kStyleModeFresh && entry->kind != kStyleCharacters)
        TextReflowAtCaret(story);
    }
  }
  TextSetRulerSource(story, frame);
  TextChainInvalidate(story, frame, 0);
  EventsRaise(world, kEventDocumentActive, 0);
  if (mode != kStyleModeQuiet) WaitCursor(world, 0);
  // Every path returns 0, so the result does not tell whether a style was applied.
  return 0;
}
