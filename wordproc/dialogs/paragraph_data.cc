/*
 * Moves paragraph formatting between the text and the block a paragraph dialog edits. Get fills
 * the block from the selection's start paragraph and marks fields that differ across the selection
 * as mixed, or fills it from the style being edited. Set copies a caller's block over the live
 * one, Apply acts on the block, and Free hands it back. In style mode Apply writes the style at
 * once and passes the change on to derived styles; otherwise it fills a change request kept on the
 * document and publishes it. A mixed field means "leave alone" all the way through.
 */
#include "wordproc/dialogs/paragraph_data.h"

#include <algorithm>
#include <cstring>

#include "core/memory.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// Values of the low four bits of the line byte. The high four bits carry bits 8-11 of an exact
// height, so mask with 0x0F before comparing.
constexpr uint8_t kLineLoose = 0, kLineSix = 1, kLineEight = 2, kLineExact = 3, kLineAuto = 4;
// Space bytes hold twice the points, so real values are even and the odd 1 is free to mean
// automatic. The largest, 254, is 127 points.
constexpr uint8_t kSpaceAutoByte = 1;
constexpr uint8_t kSpaceMaxByte = 254;

// The paragraph fields the block reads, from a paragraph or a style.
struct Source {
  // All three are absolute: the first-line position is not relative to the left indent here,
  // though the block's first_line is.
  int32_t left, first, right;  // positions
  uint8_t spacing, line, justification, before, after, no_hyphenation, keep_together;
};

Source FromParagraph(const Paragraph* p) {
  return {p->left_indent,   p->first_indent, p->right_indent, p->spacing,        p->spacing_mode,
          p->justification, p->space_before, p->space_after,  p->no_hyphenation, p->keep_together};
}

// The initialisers are positional and must keep Source's order, which is not the order of the
// style's arrays: keep-together is para_bytes[1] and no-hyphenation para_bytes[2], yet the latter
// comes first.
Source FromStyle(const StyleEntry* e) {
  return {e->indents[0],    e->indents[1], e->indents[2], e->spacing[0],    e->spacing[1],
          e->para_bytes[0], e->spacing[2], e->spacing[3], e->para_bytes[2], e->para_bytes[1]};
}

// Inverse of ParaSpaceByte: 24 gives 12000, that is 12 points in thousandths. The automatic byte
// must be tested before the division, which would turn it into 0.
int32_t SpaceValue(uint8_t byte) {
  if (byte == 0) return 0;
  if (byte == kSpaceAutoByte) return kParaAuto;
  return (byte / 2) * 1000;
}

// Paragraph justification (0 left, 1 centred, 2 right, 3 full) and the
// dialog's list (0 left, 1 right, 2 centred, 3 full) swap 1 and 2.
uint16_t JustificationIndex(uint8_t code) { return code == 1 ? 2 : code == 2 ? 1 : code; }
// The swap is its own inverse: centred is code 1, shows as index 2 and comes back as 1. The mixed
// marker must be filtered out first, because the cast would cut it to a byte.
uint8_t JustificationCode(uint16_t index) {
  return index == 1 ? 2 : index == 2 ? 1 : static_cast<uint8_t>(index);
}

// The origins turn absolute positions into indents from the text margins; styles pass 0 for both
// because theirs are stored without a margin.
void Fill(ParagraphData* b, const Source& src, int32_t left_origin, int32_t right_origin) {
  const uint8_t kind = src.line & 0x0F;
  b->line_kind = 0;
  switch (kind) {
    case kLineLoose:
      b->line_height = kParaLoose;
      break;
    case kLineSix:
      b->line_height = kParaSixLpi;
      b->line_kind = 1;
      break;
    case kLineEight:
      b->line_height = kParaEightLpi;
      b->line_kind = 2;
      break;
    case kLineExact:
      // Joins the two parts of an exact height: spacing 44 with line byte 0x13 is 44 + 256 * 1 =
      // 300 points, giving 300000.
      b->line_height = (src.spacing + 256 * (src.line >> 4)) * 1000;
      b->line_kind = 3;
      break;
    default:
      b->line_height = kParaAuto;
      break;
  }
  if (kind == kLineExact)
    b->spacing = 0;
  else if (kind == kLineEight)
    b->spacing = src.spacing == 0 ? 0 : 1;
  else
    b->spacing = src.spacing == 0 ? 0 : src.spacing == 8 ? 2 : 1;
  b->before = SpaceValue(src.before);
  b->after = SpaceValue(src.after);
  b->justification = JustificationIndex(src.justification);
  b->hyphenate = src.no_hyphenation == 0 ? 1 : 0;
  b->keep_together = src.keep_together;
  b->left = src.left - left_origin;
  b->right = src.right - right_origin;
  // Negative for a hanging indent. Both positions share the same origin, so no margin is
  // subtracted.
  b->first_line = src.first - src.left;
}

// Where the paragraphs of the selection differ from the start paragraph.
void MarkMixed(ParagraphData* b, TextStory* s, const Paragraph* model) {
  const Paragraph* end = s->sel_end.para;
  // A selection ending at the very start of a paragraph leaves it out.
  const bool end_left_out = s->sel_end.offset == 0 && s->sel_end.line == FirstLine(end);
  bool just = false, line = false, before = false, after = false, left = false, right = false, first = false,
       hyph = false, keep = false;
  for (const Paragraph* p = s->sel_start.para; p; p = ParaOf(SListNext(p))) {
    // The start paragraph is compared even when the selection also ends at its first character, so
    // the walk never stops before its first step.
    if (p == end && end_left_out && p != s->sel_start.para) break;
    just |= p->justification != model->justification;
    line |= p->spacing != model->spacing || p->spacing_mode != model->spacing_mode;
    before |= p->space_before != model->space_before;
    after |= p->space_after != model->space_after;
    left |= p->left_indent != model->left_indent;
    right |= p->right_indent != model->right_indent;
    // Compares the offset from the left indent, as the dialog shows it: left 10 with first 15 and
    // left 20 with first 25 both count as 5, so only the left field turns mixed.
    first |= p->first_indent - p->left_indent != model->first_indent - model->left_indent;
    hyph |= p->no_hyphenation != model->no_hyphenation;
    keep |= p->keep_together != model->keep_together;
    if (p == end) break;
  }
  if (just) b->justification = kParaMixed16;
  if (line) {
    b->line_height = kParaMixed;
    b->line_kind = kParaMixed16;
    b->spacing = kParaMixed16;
  }
  if (before) {
    // Value and state are marked together; on the way back, either marker alone is enough to leave
    // the space untouched.
    b->before = kParaMixed;
    b->before_state = kParaMixed16;
  }
  if (after) {
    b->after = kParaMixed;
    b->after_state = kParaMixed16;
  }
  if (left) b->left = kParaMixed;
  if (right) b->right = kParaMixed;
  if (first) b->first_line = kParaMixed;
  if (hyph) b->hyphenate = kParaMixed8;
  if (keep) b->keep_together = kParaMixed8;
}

uint8_t LineKindOf(int32_t line_height) {
  switch (line_height) {
    case kParaAuto:
      return kLineAuto;
    case kParaEightLpi:
      return kLineEight;
    case kParaSixLpi:
      return kLineSix;
    case kParaLoose:
      return kLineLoose;
    // Whatever is not a marker counts as an exact height, the mixed marker included, so both users
    // of ParaLineBytes here rule that out first.
    default:
      return kLineExact;
  }
}

uint8_t SpaceByte(int32_t value, uint16_t state) {
  if (state == kParaMixed16 || value == kParaMixed) return kParaUnchanged;
  return ParaSpaceByte(value);
}

// Allocated on first use and then kept on the document for reuse, so it may still hold the
// previous request; Apply resets it before filling it. Null when memory runs out.
ParaChangeRequest* RequestOf(DocRecord* doc) {
  if (!doc->para_change_request) {
    void* block = nullptr;
    if (_MemAlloc(&block, sizeof(ParaChangeRequest)) != 0 || !block) return nullptr;
    std::memset(block, 0, sizeof(ParaChangeRequest));
    doc->para_change_request = block;
  }
  return static_cast<ParaChangeRequest*>(doc->para_change_request);
}

// The paragraph fields that pass from a base style to those based on it:
// line byte, spacing byte, before, after, left, right, first line,
// justification, no-hyphenation and keep-together.
struct ParaFields {
  // Fields 4 to 6 index the indents directly, in their stored order: left, first line, right.
  // Other field numbers must go through Byte or BytePtr.
  static int32_t* Indent(StyleEntry& e, int field) { return &e.indents[field - 4]; }
  // Has no case for the indent fields, which would fall into the default and read keep-together;
  // callers check IsIndent first. BytePtr must keep the same mapping, or Take would copy between
  // different fields.
  static uint8_t Byte(const StyleEntry& e, int field) {
    switch (field) {
      case 0:
        return e.spacing[1];
      case 1:
        return e.spacing[0];
      case 2:
        return e.spacing[2];
      case 3:
        return e.spacing[3];
      case 7:
        return e.para_bytes[0];
      case 8:
        return e.para_bytes[2];
      default:
        return e.para_bytes[1];
    }
  }
  static uint8_t* BytePtr(StyleEntry& e, int field) {
    switch (field) {
      case 0:
        return &e.spacing[1];
      case 1:
        return &e.spacing[0];
      case 2:
        return &e.spacing[2];
      case 3:
        return &e.spacing[3];
      case 7:
        return &e.para_bytes[0];
      case 8:
        return &e.para_bytes[2];
      default:
        return &e.para_bytes[1];
    }
  }
  static bool IsIndent(int field) { return field >= 4 && field <= 6; }
  static bool Same(const StyleEntry& a, const StyleEntry& b, int field) {
    if (IsIndent(field)) return a.indents[field - 4] == b.indents[field - 4];
    return Byte(a, field) == Byte(b, field);
  }
  static void Take(StyleEntry& to, const StyleEntry& from, int field) {
    if (IsIndent(field))
      to.indents[field - 4] = from.indents[field - 4];
    else
      *BytePtr(to, field) = Byte(from, field);
  }
  static constexpr int kCount = 10;
};

void ApplyToStyle(DocRecord* doc, TextStory* story, StyleEntry* e, const ParagraphData* b) {
  // Copied before any edit, since passing the change on needs the style's values from both before
  // and after.
  const StyleEntry old = *e;
  if (b->line_height != kParaMixed && b->line_kind != kParaMixed16) {
    const LineBytes bytes = ParaLineBytes(b->line_height, b->spacing == kParaMixed16 ? 0 : b->spacing);
    e->spacing[0] = bytes.spacing;
    e->spacing[1] = bytes.line;
  }
  if (b->before != kParaMixed && b->before_state != kParaMixed16) e->spacing[2] = ParaSpaceByte(b->before);
  if (b->after != kParaMixed && b->after_state != kParaMixed16) e->spacing[3] = ParaSpaceByte(b->after);
  if (b->left != kParaMixed) e->indents[0] = b->left;
  if (b->right != kParaMixed) e->indents[2] = b->right;
  // Must follow the left indent, because the stored position is absolute: left 36000 with
  // first_line -18000 stores 18000. If left is mixed, the style's present left indent is the base.
  if (b->first_line != kParaMixed) e->indents[1] = e->indents[0] + b->first_line;
  if (b->justification != kParaMixed16) e->para_bytes[0] = JustificationCode(b->justification);
  if (b->hyphenate != kParaMixed8) e->para_bytes[2] = b->hyphenate ? 0 : 1;
  if (b->keep_together != kParaMixed8) e->para_bytes[1] = b->keep_together;
  // Runs last, so derived styles are given the finished base style.
  StyleChangePassOn(doc, e, old, [story](StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived) {
    StyleInheritParagraph(base, old_base, derived, story);
  });
}

}  // namespace

LineBytes ParaLineBytes(int32_t line_height, uint16_t spacing) {
  const uint8_t kind = LineKindOf(line_height);
  LineBytes out{0, kind};
  if (spacing == 1) out.spacing = 16;
  // Choice 2 is stored as 8, but at eight lines per inch as 16, the same as choice 1; Fill
  // therefore shows it as 1 there.
  if (spacing == 2) out.spacing = kind == kLineEight ? 16 : 8;
  // An exact height needs the spacing byte for its low eight bits, so the line spacing choice set
  // above is overwritten.
  if (kind == kLineExact) {
    if (line_height >= 1000) {
      // The line byte keeps bits 8-11 of the points: higher heights are cut
      // to the largest it can hold, never wrapped round.
      const int32_t points = std::min(line_height / 1000, kParaExactMaxPoints);
      out.spacing = static_cast<uint8_t>(points & 0xFF);
      out.line = static_cast<uint8_t>(kLineExact | ((points >> 8) & 0x0F) << 4);
    } else {
      // Heights below one point become one point rather than 0.
      out.spacing = 1;
    }
  }
  return out;
}

// Fractions of a point are dropped: 12700 becomes 12 points, byte 24, and 500 becomes 0. From 128
// points up the doubled value would overflow the byte, so it is held at 254.
uint8_t ParaSpaceByte(int32_t value) {
  if (value == kParaAuto) return kSpaceAutoByte;
  if (value <= 0) return 0;
  const int32_t points = value / 1000;
  return points >= 128 ? kSpaceMaxByte : static_cast<uint8_t>(2 * points);
}

int32_t ParagraphDataGet(DocWorld* world, ParagraphData** out, int32_t mode) {
  void* block = nullptr;
  TextStory* s = nullptr;
  if (out) *out = nullptr;
  if (StoryBlockGet(world, StoryBlock::kParagraph, sizeof(ParagraphData), &block, &s) != 0) return 1;
  auto* b = static_cast<ParagraphData*>(block);
  *out = b;
  b->mode = mode;
  if (mode == kParaModeStyle) {
    // With no style being edited the call still succeeds, but the block's formatting fields are
    // not filled in.
    if (StyleEntry* style = StoryDialogs(s)->edited_style) Fill(b, FromStyle(style), 0, 0);
    return 0;
  }
  const Paragraph* model = TextSelectionStartPara(s);
  if (!model) return 0;
  Fill(b, FromParagraph(model), s->left_margin, s->right_margin);
  if (s->sel_start.para == s->sel_end.para) return 0;
  MarkMixed(b, s, model);
  return 0;
}

int32_t ParagraphDataSet(DocWorld* world, const ParagraphData* block) {
  auto* live = static_cast<ParagraphData*>(StoryBlockLive(world, StoryBlock::kParagraph));
  if (!DialogTextStory(world, nullptr) || !block) return 1;
  // A caller may edit its own copy; the copy back is skipped when it already holds the live block.
  if (live && live != block) *live = *block;
  return 0;
}

int32_t ParagraphDataApply(DocWorld* world, ParagraphData* b) {
  if (!b) return 1;
  // Only direct formatting is reported here, and before the story is looked up, so the report goes
  // out even if the call then fails.
  if (b->mode != kParaModeStyle) ReportChange(world);
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s || !s->document) return 1;
  DocRecord* doc = s->document;
  if (b->mode == kParaModeStyle) {
    StyleEntry* style = StoryDialogs(s)->edited_style;
    if (!style) return 1;
    ApplyToStyle(doc, s, style, b);
    return 0;
  }
  ParaChangeRequest* r = RequestOf(doc);
  if (!r) return 1;
  *r = ParaChangeRequest{};
  // Kind, height and spacing travel as one unit: either marker leaves the whole line setting
  // alone.
  r->spacing_flag = b->line_kind != kParaMixed16 && b->line_height != kParaMixed ? 1 : 0;
  if (r->spacing_flag) {
    const LineBytes bytes = ParaLineBytes(b->line_height, b->spacing);
    r->spacing_mode = bytes.line;
    r->spacing_value = bytes.spacing;
  }
  r->space_before = SpaceByte(b->before, b->before_state);
  r->space_after = SpaceByte(b->after, b->after_state);
  if (b->left != kParaMixed) r->indent_bits |= kIndentLeft;
  if (b->first_line != kParaMixed) r->indent_bits |= kIndentFirst;
  if (b->right != kParaMixed) r->indent_bits |= kIndentRight;
  // A mixed field sets no indent bit; its value is not read, and must not be summed.
  r->left_indent = b->left != kParaMixed ? s->left_margin + b->left : 0;
  r->right_indent = b->right != kParaMixed ? s->right_margin + b->right : 0;
  // With a margin of 72000, left 36000 and first_line -18000, the position is 90000. When left is
  // mixed there is no common base, so the bare offset is passed without kIndentLeft set.
  r->first_indent = b->first_line == kParaMixed ? 0
                    : b->left == kParaMixed     ? b->first_line
                                                : s->left_margin + b->left + b->first_line;
  r->justification = b->justification == kParaMixed16 ? kParaUnchanged : JustificationCode(b->justification);
  r->no_hyphenation = b->hyphenate == kParaMixed8 ? kParaUnchanged : (b->hyphenate ? 0 : 1);
  r->keep_together = b->keep_together;
  // The repeat state is recorded once the request is complete, and the hook is optional;
  // publishing comes last.
  doc->repeat.kind = kRepeatPara;
  if (const auto& hook = TextGetServices().repeat_update_state) hook(doc);
  TextPublishParaState(s);
  return 0;
}

int32_t ParagraphDataFree(DocWorld* world, ParagraphData* block) {
  return StoryBlockFree(world, StoryBlock::kParagraph, block);
}

void StyleInheritParagraph(StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived,
                           TextStory* story) {
  // The story serves only to find the document and may be null, in which case a null document is
  // passed on.
  StyleInherit<ParaFields>(story ? story->document : nullptr, base, old_base, derived);
}

}  // namespace scrivane
