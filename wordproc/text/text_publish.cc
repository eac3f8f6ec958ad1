// Publishing the typing style, the caret paragraph's justification and line
// spacing to the buttons and menus, and taking the typing format from the
// text at the caret.
#include "core/definitions.h"
#include "core/events.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_story.h"

namespace {

constexpr uint32_t kEvStyle = KROFourCC("Styl");
constexpr uint32_t kEvSmallCaps = KROFourCC("SCap");
constexpr uint32_t kEvJust = KROFourCC("Just");
constexpr uint32_t kEvLineSpacing = KROFourCC("LSpc");
constexpr uint32_t kEvActiveDocument = KROFourCC("ActD");

DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }

void PublishJustification(DocWorld* world, const Paragraph* p) {
  // Indexed by the low two bits of justification. Each state is a separate bit, and they do not
  // rise with the index: 1 gives 4, 2 gives 2.
  static constexpr int32_t kStates[] = {1, 4, 2, 8};
  int32_t state = kStates[p->justification & 3];
  EventSetState(world, kEvJust, &state);
}

void PublishLineSpacing(DocWorld* world, const Paragraph* p) {
  int32_t state = TextLineSpacingState(p);
  EventSetState(world, kEvLineSpacing, &state);
}

bool SameTabs(const Paragraph* a, const Paragraph* b) {
  const SListNode* x = SListFirst(&a->tabs);
  const SListNode* y = SListFirst(&b->tabs);
  for (; x && y; x = SListNext(x), y = SListNext(y)) {
    const auto* tx = reinterpret_cast<const TabStop*>(x);
    const auto* ty = reinterpret_cast<const TabStop*>(y);
    if (tx->kind != ty->kind || tx->position != ty->position) return false;
  }
  // Both walks must run out together: when one list only begins like the other, the longer one
  // still has a stop left and the tabs differ.
  return !x && !y;
}

}  // namespace

// Exact spacing (3 in the low four mode bits) matches neither state, whatever the spacing byte
// holds. In other modes 0 gives 1, 16 gives 2 and a value such as 8 gives 0.
int32_t TextLineSpacingState(const Paragraph* paragraph) {
  if ((paragraph->spacing_mode & 0x0F) == 3) return 0;
  return paragraph->spacing == 0 ? 1 : paragraph->spacing == 16 ? 2 : 0;
}

// Packs both style bytes into one state: style1 5 and style2 2 give 5 | 2 << 3 = 21. Bit 2 of
// style2 goes out separately as small caps.
void TextPublishStyle(TextStory* story) {
  if (!story->document) return;
  DocWorld* world = story->document->world;
  // Bold, italic and underline as 1, 2, 4; superscript and subscript as 8, 16.
  int32_t style = (story->style1 & 7) | (story->style2 & 3) << 3;
  EventSetState(world, kEvStyle, &style);
  int32_t caps = (story->style2 >> 2) & 1;
  EventSetState(world, kEvSmallCaps, &caps);
}

void TextCaretChanged(Paragraph* paragraph, int32_t force, TextStory* story, Object* /*frame*/) {
  TextStory* s = story;
  if (!paragraph) return;
  DocWorld* world = WorldOf(s);
  Paragraph* old = s->caret.para;
  // With no earlier paragraph there is nothing to compare, so both states go out whatever force
  // says.
  if (!old) {
    s->caret.para = paragraph;
    if (s->current_frame) TextSetRulerSource(s, s->current_frame);
    if (world) {
      PublishJustification(world, paragraph);
      PublishLineSpacing(world, paragraph);
      EventsRaise(world, kEvActiveDocument, 0);
    }
    return;
  }
  // Mirrored pages with unequal margins shift the text sideways between pages, so the ruler is set
  // again even when both paragraphs have the same indents and tabs.
  const bool mirrored = s->document && s->document->mirrored && s->left_margin != s->right_margin;
  const bool ruler = old->first_indent != paragraph->first_indent ||
                     old->left_indent != paragraph->left_indent ||
                     old->right_indent != paragraph->right_indent || !SameTabs(old, paragraph) || mirrored ||
                     old->tab_interval != paragraph->tab_interval;
  if (ruler && s->current_frame) TextSetRulerSource(s, s->current_frame);
  s->caret.para = paragraph;
  if (!world) return;
  if (force || old->justification != paragraph->justification) PublishJustification(world, paragraph);
  if (force || old->spacing != paragraph->spacing) PublishLineSpacing(world, paragraph);
  EventsRaise(world, kEvActiveDocument, 0);
}

void TextSyncCaretFormat(TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->caret.para || !s->caret.line) return;
  TextRun* run = TextRunAtCaret(0, s);
  if (!run) return;
  // The style is published only when it differs from the typing style; the colours and format
  // bytes below are copied without publishing.
  if (run->style1 != s->style1 || run->style2 != s->style2) {
    s->style1 = run->style1;
    s->style2 = run->style2;
    TextPublishStyle(s);
  }
  s->text_colour = run->text_colour;
  s->back_colour = run->back_colour;
  s->format1 = run->format1;
  s->format2 = run->format2;
  // A refreshed font list leaves the number of the current font meaningless.
  const bool forgotten = s->font_refresh != 0;
  if (forgotten || run->font != s->font_id || s->typing_pending) {
    if (GFont* font = StoryFontOf(s, run->font)) {
      // The new font is counted before the old one is released: both can be the same font, whose
      // count could otherwise reach zero in between.
      ++font->use_count;
      if (s->font && s->document && s->document->host.font_release)
        s->document->host.font_release(s->font, &s->document->host);
      s->font = font;
      s->font_id = run->font;
    }
    // Cleared even when the font lookup failed and the old font stayed.
    s->typing_pending = 0;
    TextUpdateCaretFont(s, frame);
  }
  s->pending_marker_kind = 0;
  s->pending_marker_number = 0;
}
