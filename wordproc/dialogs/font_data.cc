/*
 * Moves character formatting between the story, or a style being edited, and the flat block a Font
 * dialog works on. FontDataGet fills the block from the caret's typing format, overlays the edited
 * style in style mode, and otherwise overwrites with a mixed marker what differs between the
 * selected runs. FontDataApply goes the other way and skips fields still holding a marker: a style
 * is rewritten and its change passed on to derived styles, while text gets a font description, six
 * format bytes and a mask of the parts to change. FontDataFree then releases the block and
 * refreshes the caret font.
 */
#include "wordproc/dialogs/font_data.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/gfont.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/style_marks.h"
#include "wordproc/objects/colours.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// This bit shares the style byte with bold, italic and underline but has its own field in the
// block, so it is masked out on reading and joined again on applying. Without it the style is at
// most 127 and cannot be mistaken for kMixed8 (255).
constexpr uint8_t kDoubleUnderline = 128;
constexpr int32_t kNormalWidth = 100 << 16;

// List entries are whole numbers and value is 16.16, hence the shift: a width of 50 << 16 gives
// index 1. A width of 60 << 16 matches nothing and gets the caller's fallback, so the exact value
// has to be read from the field beside the index.
template <size_t N>
uint16_t IndexIn(const int32_t (&list)[N], int32_t value, uint16_t otherwise) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] << 16 == value) return static_cast<uint16_t>(i);
  return otherwise;
}

// The story's current font description (the pending one when set).
GFontSpec CurrentSpec(const TextStory* s) {
  GFontSpec spec{};
  if (s->typing_pending) {
    static_assert(sizeof s->typing_spec == sizeof(GFontSpec));
    std::memcpy(&spec, s->typing_spec, sizeof spec);
  } else if (s->font) {
    spec = s->font->spec;
  }
  // A scale of 0 is read as 100 percent, which also covers a story with neither a pending
  // description nor a font.
  if (spec.scale == 0) spec.scale = kNormalWidth;
  return spec;
}

uint16_t PositionOf(uint8_t effects) {
  if (effects & kStyle2Superscript) return 1;
  if (effects & kStyle2Subscript) return 2;
  return 0;
}

bool HasSelection(const TextStory* s) {
  return s->sel_start.para != s->sel_end.para || s->sel_start.line != s->sel_end.line ||
         s->sel_start.offset != s->sel_end.offset;
}

// What differs across the selection.
struct Mixed {
  // The flags start false and comparing can only raise them, so a difference found in one run
  // survives later runs that match again.
  bool face = false, size = false, width = false, slant = false;
  bool run_byte = false, tracking = false, style = false, position = false, small_caps = false,
       strikeout = false;
  bool text_colour = false, back_colour = false;
};

GFontSpec RunSpec(DocWorld* world, uint8_t number) {
  GFont* font = nullptr;
  GFontSpec spec{};
  if (GFontGetHandle(&font, number, world) == 0 && font) spec = font->spec;
  if (spec.scale == 0) spec.scale = kNormalWidth;
  return spec;
}

void CompareRuns(DocWorld* world, const TextRun* first, const GFontSpec& first_spec, const TextRun* run,
                 Mixed& m) {
  if (run->font != first->font) {
    // RunSpec gives size 0 when a font number cannot be resolved. There is then nothing to compare
    // against, so a different number marks all four font fields.
    if (first_spec.size == 0) {
      m.face = m.size = m.width = m.slant = true;
    } else {
      const GFontSpec spec = RunSpec(world, run->font);
      if (spec.size != first_spec.size) m.size = true;
      if (strcasecmp(spec.face, first_spec.face) != 0 || spec.flag != first_spec.flag) m.face = true;
      if (spec.scale != first_spec.scale) m.width = true;
      if (spec.spacing != first_spec.spacing) m.slant = true;
    }
  }
  if (run->format2 != first->format2) m.run_byte = true;
  if (run->format1 != first->format1) m.tracking = true;
  if (run->style1 != first->style1) m.style = true;
  constexpr uint8_t kRaise = kStyle2Superscript | kStyle2Subscript;
  if ((run->style2 & kRaise) != (first->style2 & kRaise)) m.position = true;
  if ((run->style2 & kStyle2SmallCaps) != (first->style2 & kStyle2SmallCaps)) m.small_caps = true;
  if ((run->style2 & kStyle2Strike) != (first->style2 & kStyle2Strike)) m.strikeout = true;
  if (run->text_colour != first->text_colour) m.text_colour = true;
  if (run->back_colour != first->back_colour) m.back_colour = true;
}

// Compares every run of the selection with the run holding its start.
Mixed MixedOfSelection(DocWorld* world, TextStory* s) {
  Mixed m;
  const uint32_t start = TextPositionIndex(s->sel_start);
  const uint32_t end = TextPositionIndex(s->sel_end);
  Paragraph* first_para = s->sel_start.para;
  Paragraph* end_para = s->sel_end.para;
  TextRun* first = FirstRun(first_para);
  // Keeps the last run that starts at or before the selection: with runs at 0, 5 and 10 and a
  // start of 7, the run at 5 is kept. This relies on the runs being ordered by start.
  for (SListNode* n = SListFirst(&first_para->runs); n; n = SListNext(n))
    if (RunOf(n)->start <= start) first = RunOf(n);
  const GFontSpec first_spec = RunSpec(world, first->font);
  TextRun* run = first;
  // The selection's start must not lie in a later paragraph than its end, or the walk misses
  // end_para and goes on to the last paragraph.
  for (Paragraph* p = first_para; p; p = ParaOf(SListNext(p))) {
    for (SListNode* n = p == first_para ? &run->node : SListFirst(&p->runs); n; n = SListNext(n)) {
      TextRun* r = RunOf(n);
      // The end is exclusive: with an end of 10, a run starting at 10 is not compared. An end of 0
      // in a later paragraph leaves out that paragraph's runs.
      if (p == end_para && r != first && r->start >= end) break;
      CompareRuns(world, first, first_spec, r, m);
    }
    if (p == end_para) break;
  }
  return m;
}

// Fields without a difference keep the typing format values that FontDataGet stored earlier, so
// this has to come after them.
void WriteMixed(FontData* b, const Mixed& m) {
  if (m.face) {
    b->name_state = kMixed16;
    b->face_name[0] = '\0';
  }
  if (m.size) b->size = kMixed32;
  if (m.width) b->width = kMixed32;
  if (m.slant) b->slant = kMixed32;
  if (m.run_byte) b->run_byte = kMixed16;
  if (m.tracking) b->tracking = kMixed32;
  if (m.style) b->style = kMixed8;
  if (m.position) b->position = kMixed16;
  if (m.small_caps) b->small_caps = kMixed8;
  if (m.strikeout) b->strikeout = kMixed8;
  if (m.text_colour) b->text_colour = kMixed16;
  if (m.back_colour) b->back_colour = kMixed16;
}

// Both bits are cleared first, so going from superscript to subscript cannot leave the two set
// together. Small caps and strikeout in the same byte are kept.
uint8_t WithPosition(uint8_t effects, uint16_t position) {
  effects = static_cast<uint8_t>(effects & ~(kStyle2Superscript | kStyle2Subscript));
  if (position == 1) effects |= kStyle2Superscript;
  if (position == 2) effects |= kStyle2Subscript;
  return effects;
}

uint8_t WithBit(uint8_t byte, uint8_t bit, bool on) {
  return static_cast<uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

void CopyFace(char* out, size_t room, const char* face) {
  std::snprintf(out, room, "%.*s", static_cast<int>(room - 1), face);
}

// The character fields that pass from a base style to those based on it.
struct CharFields {
  // Fields 0 to 3 are the face, the size and the two scales; from 4 on, the number minus 4 indexes
  // char_bytes, so field 9 is char_bytes[5]. Same and Take must agree on this numbering, or a
  // change found in one field would copy another.
  static bool Same(const StyleEntry& a, const StyleEntry& b, int field) {
    switch (field) {
      case 0:
        return std::strcmp(a.face, b.face) == 0;
      case 1:
        return a.size == b.size;
      case 2:
        return a.scales[0] == b.scales[0];
      case 3:
        return a.scales[1] == b.scales[1];
      default:
        return a.char_bytes[field - 4] == b.char_bytes[field - 4];
    }
  }
  static void Take(StyleEntry& to, const StyleEntry& from, int field) {
    switch (field) {
      case 0:
        std::memcpy(to.face, from.face, sizeof to.face);
        break;
      case 1:
        to.size = from.size;
        break;
      case 2:
        to.scales[0] = from.scales[0];
        break;
      case 3:
        to.scales[1] = from.scales[1];
        break;
      default:
        to.char_bytes[field - 4] = from.char_bytes[field - 4];
    }
  }
  static constexpr int kCount = 4 + 6;
};

void ApplyToStyle(DocRecord* doc, TextStory* story, StyleEntry* entry, const FontData* b) {
  // Passing the change on needs the values from before it, so this copy has to precede the first
  // write to entry.
  const StyleEntry old = *entry;
  if (b->name_state != kMixed16) {
    CopyFace(entry->face, sizeof entry->face, b->face_name);
    // A size, width or slant left open keeps the style's own.
    if (b->size != kMixed32) entry->size = b->size / 1000;
    // A style stores whole percents: 5 << 16 is raised to 10 << 16 and stored as 10, while 62.5
    // percent loses its fraction and becomes 62.
    if (b->width != kMixed32)
      entry->scales[0] = static_cast<int16_t>(std::max(b->width, kFontWidthMin) >> 16);
    if (b->slant != kMixed32) entry->scales[1] = static_cast<int16_t>(b->slant >> 16);
  }
  uint8_t* bytes = entry->char_bytes;
  if (b->style != kMixed8)
    bytes[0] = static_cast<uint8_t>(b->style | (b->double_underline ? kDoubleUnderline : 0));
  if (b->position != kMixed16) bytes[1] = WithPosition(bytes[1], b->position);
  if (b->text_colour != kMixed16) bytes[kStyleTextColour] = static_cast<uint8_t>(b->text_colour);
  if (b->back_colour != kMixed16) bytes[kStyleBackColour] = static_cast<uint8_t>(b->back_colour);
  if (b->run_byte != kMixed16) bytes[3] = static_cast<uint8_t>(b->run_byte);
  if (b->tracking != kMixed32) bytes[2] = static_cast<uint8_t>(b->tracking / 1000);
  if (b->small_caps != kMixed8) bytes[1] = WithBit(bytes[1], kStyle2SmallCaps, b->small_caps != 0);
  if (b->strikeout != kMixed8) bytes[1] = WithBit(bytes[1], kStyle2Strike, b->strikeout != 0);
  StyleChangePassOn(doc, entry, old,
                    [story](StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived) {
                      StyleInheritFont(base, old_base, derived, story);
                    });
}

}  // namespace

int32_t FontDataGet(DocWorld* world, FontData** out, uint32_t mode) {
  void* block = nullptr;
  TextStory* s = nullptr;
  if (StoryBlockGet(world, StoryBlock::kFont, sizeof(FontData), &block, &s) != 0) {
    if (out) *out = nullptr;
    return 1;
  }
  auto* b = static_cast<FontData*>(block);
  *out = b;
  const GFontSpec spec = CurrentSpec(s);
  StyleEntry* style = mode == kFontModeStyle ? StoryDialogs(s)->edited_style : nullptr;
  CopyFace(b->face_name, sizeof b->face_name, style ? style->face : spec.face);
  b->name_state = 0;
  b->mode = mode;
  b->size = spec.size;
  b->width = spec.scale;
  b->slant = spec.spacing;
  b->style = static_cast<uint8_t>(s->style1 & ~kDoubleUnderline);
  b->position = PositionOf(s->style2);
  b->small_caps = (s->style2 & kStyle2SmallCaps) ? 1 : 0;
  b->strikeout = (s->style2 & kStyle2Strike) ? 1 : 0;
  b->double_underline = (s->style1 & kDoubleUnderline) ? 1 : 0;
  b->text_colours = DocColourList(world, kColourListPlain);
  b->back_colours = DocColourList(world, kColourListNone);
  b->text_colour = s->text_colour;
  b->back_colour = s->back_colour;
  b->run_byte = s->format2;
  b->tracking = int32_t{s->format1} * 1000;
  // Replaces the caret values set above. A style keeps size and tracking in whole points, so a
  // size of 12 becomes 12000 here.
  if (style) {
    const uint8_t* bytes = style->char_bytes;
    b->size = style->size * 1000;
    b->style = static_cast<uint8_t>(bytes[0] & ~kDoubleUnderline);
    b->position = PositionOf(bytes[1]);
    b->small_caps = (bytes[1] & kStyle2SmallCaps) ? 1 : 0;
    b->strikeout = (bytes[1] & kStyle2Strike) ? 1 : 0;
    b->double_underline = (bytes[0] & kDoubleUnderline) ? 1 : 0;
    b->width = int32_t{style->scales[0]} << 16;
    b->slant = int32_t{style->scales[1]} << 16;
    b->text_colour = bytes[kStyleTextColour];
    b->back_colour = bytes[kStyleBackColour];
    b->tracking = int32_t{bytes[2]} * 1000;
    b->run_byte = bytes[3];
  }
  // Computed after the style overlay, so the indices follow the style's values, and before mixing,
  // so for a mixed field they still describe the caret's value and not the marker. The fallbacks 3
  // and 6 are the places of 100 percent and 0 degrees.
  b->width_index = IndexIn(kFontWidths, b->width, 3);
  b->slant_index = IndexIn(kFontSlants, b->slant, 6);
  if (mode == kFontModeStyle || !HasSelection(s)) return 0;
  WriteMixed(b, MixedOfSelection(world, s));
  return 0;
}

int32_t FontDataApply(DocWorld* world, FontData* b) {
  ReportChange(world);
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s || !b) return 1;
  DocRecord* doc = s->document;
  if (b->mode == kFontModeStyle) {
    StyleEntry* style = StoryDialogs(s)->edited_style;
    if (!style || !doc) return 1;
    ApplyToStyle(doc, s, style, b);
    return 0;
  }
  if (!doc) return 1;
  // Has to be read before typing_spec is overwritten below, since a pending description comes from
  // there.
  const GFontSpec current = CurrentSpec(s);
  const bool name = b->name_state != kMixed16;
  const bool size = b->size != kMixed32;
  const bool width = b->width != kMixed32;
  const bool slant = b->slant != kMixed32;
  RepeatMemory& repeat = doc->repeat;
  uint32_t mask = 0;
  if (name || size || width || slant) {
    // Size, width and slant left mixed are filled from the current font, and the mask keeps them
    // from being applied. Bold travels in the style byte, so the weight here is constant.
    GFontSpec spec{};
    spec.size = size ? b->size : current.size;
    spec.scale = std::max(width ? b->width : current.scale, kFontWidthMin);
    spec.spacing = slant ? b->slant : current.spacing;
    spec.weight = 400;
    if (!name && size) {
      CopyFace(spec.face, sizeof spec.face, current.face);
      spec.flag = current.flag;
    } else {
      CopyFace(spec.face, sizeof spec.face, b->face_name);
    }
    std::memcpy(s->typing_spec, &spec, sizeof spec);
    s->typing_pending = 1;
    repeat.font = spec;
    // One bit stands for a complete font; otherwise the known parts are named singly. With just
    // the size mixed, the mask gets the face, scale and spacing bits.
    if (name && size && width && slant) {
      mask = kCharFont;
    } else {
      if (name) mask |= kCharFace;
      if (size) mask |= kCharSize;
      if (width) mask |= kCharScale;
      if (slant) mask |= kCharSpacing;
    }
  }
  // Starts from the caret's six bytes, so those for mixed fields hold current values; the mask
  // tells which ones count as changed.
  uint8_t* bytes = repeat.style;
  bytes[0] = s->style1;
  bytes[1] = s->style2;
  bytes[2] = s->format1;
  bytes[3] = s->format2;
  bytes[4] = s->text_colour;
  bytes[5] = s->back_colour;
  if (b->style != kMixed8) {
    bytes[0] = static_cast<uint8_t>(b->style | (b->double_underline ? kDoubleUnderline : 0));
    mask |= kCharAssignStyle;
  }
  if (b->run_byte != kMixed16) {
    bytes[3] = static_cast<uint8_t>(b->run_byte);
    mask |= kCharFormat2;
  }
  if (b->tracking != kMixed32) {
    bytes[2] = static_cast<uint8_t>(b->tracking / 1000);
    mask |= kCharFormat1;
  }
  if (b->position != kMixed16) {
    bytes[1] = WithPosition(bytes[1], b->position);
    mask |= kCharRaise;
  }
  if (b->small_caps != kMixed8) {
    bytes[1] = WithBit(bytes[1], kStyle2SmallCaps, b->small_caps != 0);
    mask |= kCharSmallCaps;
  }
  if (b->strikeout != kMixed8) {
    bytes[1] = WithBit(bytes[1], kStyle2Strike, b->strikeout != 0);
    mask |= kCharStrike;
  }
  if (b->back_colour != kMixed16) {
    bytes[5] = static_cast<uint8_t>(b->back_colour);
    mask |= kCharBackColour;
  }
  if (b->text_colour != kMixed16) {
    bytes[4] = static_cast<uint8_t>(b->text_colour);
    mask |= kCharTextColour;
  }
  repeat.kind = kRepeatChar;
  repeat.char_mask = mask;
  if (mask) {
    // The call is given the mask but no values, so typing_spec and the repeat record have to be
    // filled before it.
    TextSetTypingFormat(s, frame, mask);
    if (const auto& hook = TextGetServices().repeat_update_state) hook(doc);
  }
  return 0;
}

// Without a story this returns 1 and does not release the block. The caret font is refreshed even
// when the release reports an error, and that error is returned.
int32_t FontDataFree(DocWorld* world, FontData* block) {
  Object* frame = nullptr;
  TextStory* s = DialogTextStory(world, &frame);
  if (!s) return 1;
  const int32_t result = StoryBlockFree(world, StoryBlock::kFont, block);
  TextUpdateCaretFont(s, frame);
  return result;
}

void StyleInheritFont(StyleEntry* base, const StyleEntry* old_base, StyleEntry* derived, TextStory* story) {
  StyleInherit<CharFields>(story ? story->document : nullptr, base, old_base, derived);
}

}  // namespace scrivane
