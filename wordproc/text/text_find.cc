// Find and replace: pattern compilation, forward and backward search,
// replacement of the selection and the count report.
#include "wordproc/text/text_find.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/host_services.h"
#include "core/variables.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr int32_t kViewOpUpdateWindow = 10;
constexpr int32_t kErrTextNotFound = 8;
constexpr uint32_t kMsgReplaced = 269;
constexpr char kReplacedFallback[] = "Replaced %d occurrence(s)";
// Field codes of find texts.
constexpr uint8_t kTokenPageNumber = 1;
constexpr uint8_t kTokenDate = 2;
constexpr uint8_t kTokenTime = 3;
constexpr uint8_t kTokenPageCount = 4;
// At 9 this is the tab's own byte, so PlainText, which rejects only bytes below it, still lets a
// tab through to the fast replacement.
constexpr uint8_t kTokenTab = 9;
// Style and raise letters of a style escape.
constexpr uint8_t kWantBold = 1;
// The style bits combine by OR: a style escape with the letters b and u gives 1 | 4 = 5.
constexpr uint8_t kWantItalic = 2;
constexpr uint8_t kWantUnderline = 4;
constexpr uint8_t kWantSuper = 1;
// The two raise bits fill exactly the low two bits of style2, which is why the replacing code
// clears and sets them with the mask 3.
constexpr uint8_t kWantSub = 2;
// The description a font escape gives besides face and size.
constexpr int32_t kEscapeWeight = 400;
constexpr int32_t kEscapeScale = 100 << 16;

DocWorld* WorldOf(const TextStory* s) { return s->document ? s->document->world : nullptr; }
void Busy(TextStory* s, intptr_t on) { TextHostCall(WorldOf(s), kHostOpBusy, 0, on, 0); }

Paragraph* NextPara(const Paragraph* p) { return ParaOf(SListNext(p)); }
// The first paragraph's predecessor is the list's header node, which has no predecessor itself.
// Testing pred->pred keeps the header from being taken for a paragraph.
Paragraph* PrevPara(const Paragraph* p) {
  SListNode* pred = p->node.pred;
  return pred && pred->pred ? ParaOf(pred) : nullptr;
}
TextLine* NextLine(const TextLine* l) { return LineOf(SListNext(l)); }
TextLine* PrevLine(const TextLine* l) {
  SListNode* pred = l->node.pred;
  return pred && pred->pred ? LineOf(pred) : nullptr;
}
// Takes the list's tail without a check, so the paragraph must hold at least one line.
TextLine* LastLine(const Paragraph* p) { return LineOf(p->lines.tailpred); }
TextRun* NextRun(const TextRun* r) { return RunOf(SListNext(r)); }

// Folds only the ASCII letters A to Z, 'Q' (81) to 'q' (113) for example; any byte above 127 comes
// back unchanged and so stays case-sensitive in a search.
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// A selection with either paragraph missing counts as empty, so callers can go on to use the
// selection's ends once this answers false.
bool SelectionEmpty(const TextStory* s) {
  return !s->sel_start.para || !s->sel_end.para ||
         (s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
          s->sel_start.offset == s->sel_end.offset);
}

// --- Compilation -------------------------------------------------------------------

void ResetSpec(FindFormatSpec* spec) {
  // A null spec is allowed throughout compilation: the escapes are then parsed and stepped over,
  // but their format is dropped.
  if (!spec) return;
  std::memset(spec, 0, sizeof *spec);
  // Zero would mean "given" for these two flags, so clearing the structure is not enough. Without
  // them the first escape would not be recorded, and an all-zero style would be demanded of each
  // match.
  spec->style_not_given = 1;
  spec->font_not_given = 1;
}

// Reads a style escape after its letter: one separator, then letters up to a
// colon. Answers where the text goes on.
const uint8_t* StyleEscape(const uint8_t* p, FindFormatSpec* spec) {
  // Text that ends right after the escape letter leaves the spec untouched, and the pointer must
  // not step past the terminator.
  if (!*p) return p;
  ++p;  // the separator
  uint8_t style = 0, raise = 0;
  // Letters other than the five known ones are skipped without effect. With "\s=bh:cat" the loop
  // collects bold (1) and super (1), and the pattern text goes on at "cat".
  for (; *p && *p != ':'; ++p) {
    switch (Lower(*p)) {
      case 'b':
        style |= kWantBold;
        break;
      case 'i':
        style |= kWantItalic;
        break;
      case 'u':
        style |= kWantUnderline;
        break;
      case 'h':
        raise |= kWantSuper;
        break;
      case 'l':
        raise |= kWantSub;
        break;
      default:
        break;
    }
  }
  // Steps over the closing colon if there is one; an unclosed escape has used up the rest of the
  // text.
  if (*p) ++p;
  // Only the first style escape of a text counts. Later ones are still consumed, so their letters
  // do not end up in the pattern.
  if (spec && spec->style_not_given) {
    spec->style = style;
    spec->raise = raise;
    spec->style_not_given = 0;
  }
  return p;
}

// Reads a font escape after its letter: a separator, a face up to a colon,
// a size up to the next colon.
const uint8_t* FontEscape(const uint8_t* p, FindFormatSpec* spec) {
  if (!*p) return p;
  ++p;
  // Starts zeroed and takes at most kFindFaceMax bytes, so the face stays terminated; the excess
  // of a longer name is read and dropped.
  char face[kFindFaceMax + 1] = {};
  int32_t n = 0;
  for (; *p && *p != ':'; ++p)
    if (n < kFindFaceMax) face[n++] = static_cast<char>(*p);
  if (*p) ++p;
  char digits[kFindSizeDigits + 1] = {};
  n = 0;
  for (; *p && *p != ':'; ++p)
    if (n < kFindSizeDigits) digits[n++] = static_cast<char>(*p);
  if (*p) ++p;
  // A size that is not a number means no size.
  uint16_t size = 0;
  if (n > 0) {
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    // The whole field must be a positive number. "12" gives 12, while "12x" and "0" leave the size
    // 0, which FormatPasses takes as no demand on size. The cap at 65535 keeps the value within
    // the 16-bit field.
    if (end && *end == 0 && value > 0) size = static_cast<uint16_t>(std::min<long>(value, 65535));
  }
  if (spec && spec->font_not_given) {
    std::memcpy(spec->face, face, sizeof spec->face);
    spec->size = size;
    spec->font_not_given = 0;
  }
  return p;
}

// Shared by find and replace texts. Wildcards and page fields are recognised only when replace is
// false. The answer is 1 if anything other than ordinary characters was met, format escapes
// included, and TextReplaceRange uses it to decide whether the fast path may apply. The caller's
// buffer must hold kPatternMax + 1 bytes.
int32_t Compile(char* out, const char* text, FindFormatSpec* spec, bool replace) {
  ResetSpec(spec);
  int32_t n = 0;
  int32_t special = 0;
  auto put = [&](uint8_t c) {
    // Bytes beyond kPatternMax are dropped here, which leaves room for the terminator written
    // after the loop.
    if (n < kPatternMax) out[n++] = static_cast<char>(c);
  };
  const auto* p = reinterpret_cast<const uint8_t*>(text ? text : "");
  while (*p && n < kPatternMax) {
    const uint8_t c = *p++;
    if (c == kFindMarkByte) {
      put(kFindParaEnd);
      special = 1;
      continue;
    }
    // In a replace text the question mark falls through to the ordinary case and stands for
    // itself.
    if (c == '?' && !replace) {
      put(kFindAnyChar);
      special = 1;
      continue;
    }
    if (c != '\\') {
      put(c);
      continue;
    }
    const uint8_t d = *p;
    if (!d) break;  // a lone trailing backslash ends the text
    ++p;
    switch (Lower(d)) {
      case 'n':
        put(kFindParaEnd);
        special = 1;
        break;
      case 't':
        // A tab does not set special: it is compared and inserted like any other character, so the
        // fast replacement can handle it.
        put(kTokenTab);
        break;
      case '*':
        if (replace) {
          put('*');
        } else {
          put(kFindAnyChars);
          special = 1;
        }
        break;
      case 'b':
        // Needs the second letter s for a no-break space. With another letter the b is dropped and
        // that letter stands alone, so "\bx" compiles to "x".
        if (Lower(*p) == 's') {
          ++p;
          put(kCharNoBreakSpace);
        } else if (*p) {
          put(*p++);
        }
        break;
      case 'u':
        // Peeking at *p is fine at the end of the text: the terminator matches no letter, and the
        // else branch then adds nothing.
        if (Lower(*p) == 'd' || Lower(*p) == 't') {
          put(Lower(*p) == 'd' ? kTokenDate : kTokenTime);
          ++p;
          special = 1;
        } else if (*p) {
          put(*p++);
        }
        break;
      case 'p':
        // Page number and page count exist only in find texts; in a replace text "\pn" yields a
        // plain "n".
        if (!replace && (Lower(*p) == 'n' || Lower(*p) == 'c')) {
          put(Lower(*p) == 'n' ? kTokenPageNumber : kTokenPageCount);
          ++p;
          special = 1;
        } else if (*p) {
          put(*p++);
        }
        break;
      case 's':
        // The escape adds no byte to the pattern. A text made only of format escapes therefore
        // compiles to an empty pattern with a filled spec, which is what selects the format-only
        // search and replacement.
        p = StyleEscape(p, spec);
        special = 1;
        break;
      case 'f':
        p = FontEscape(p, spec);
        special = 1;
        break;
      default:
        put(d);  // the backslash, question mark, 0xB6 or any other character itself
        break;
    }
  }
  out[n] = 0;
  return special;
}

// --- Matching -----------------------------------------------------------------------

struct Cursor {
  Paragraph* para;
  TextLine* line;
  int32_t offset;
};

// Moves off the end of a line onto the next non-empty line of the paragraph.
void Normalize(Cursor& c) {
  // Text runs on across line breaks, so the end of one line and the start of the next are the same
  // place. On the paragraph's last line the cursor stays at the line's length, and empty lines are
  // passed over.
  while (c.offset >= c.line->length) {
    TextLine* next = NextLine(c.line);
    if (!next) return;
    c.line = next;
    c.offset = 0;
  }
}

// Changes the cursor as well as testing it: when this answers false, line and offset point at a
// readable byte. The matching loops rely on that and read the byte straight after the call.
bool AtParaEnd(Cursor& c) {
  Normalize(c);
  return c.offset >= c.line->length;
}

// These characters end the stretch taken by a trailing any-characters wildcard. IsWholeWord
// applies its own, narrower set.
bool WordStop(uint8_t c) {
  return c == ' ' || c == kTokenTab || c == ',' || c == '.' || c == '!' || c == '?' || c == kCharNoBreakSpace;
}

struct Matcher {
  const uint8_t* pattern;
  int32_t length;
  bool fold;
  std::array<uint8_t, 256> table;  // the byte as compared

  // Both bytes go through the same table, so case folding costs nothing extra per comparison.
  bool Equal(uint8_t a, uint8_t b) const { return table[a] == table[b]; }

  // Matches the whole pattern from c; on success c is the match's end and
  // crossed tells whether the match passed into (or through) paragraph stop.
  bool Run(Cursor& c, const Paragraph* stop, bool* crossed) const {
    *crossed = false;
    // The pattern is walked once from left to right and the cursor moves with it. On failure the
    // cursor is left wherever it got to, so callers pass a copy.
    for (int32_t i = 0; i < length; ++i) {
      const uint8_t t = pattern[i];
      switch (t) {
        case kFindParaEnd: {
          // A paragraph mark is not a stored byte: it matches when the cursor is at the
          // paragraph's end and another paragraph follows. The last paragraph's end therefore
          // never matches.
          if (!AtParaEnd(c)) return false;
          Paragraph* next = NextPara(c.para);
          if (!next) return false;
          // Set when the match leaves or enters the stop paragraph. A forward search passes null,
          // for which this stays false.
          if (c.para == stop || next == stop) *crossed = true;
          c = Cursor{next, FirstLine(next), 0};
          break;
        }
        case kFindAnyChar:
          if (AtParaEnd(c)) return false;
          ++c.offset;
          break;
        case kFindAnyChars: {
          // As the last element the wildcard takes the rest of the word, possibly nothing: "a*" on
          // "abc def" matches "abc".
          if (i + 1 == length) {
            // To the word's end, or through the paragraph's last character.
            while (!AtParaEnd(c) && !WordStop(c.line->start[c.offset])) ++c.offset;
            break;
          }
          const uint8_t next = pattern[i + 1];
          // Before a paragraph mark the wildcard takes the whole remainder of the paragraph, and
          // the mark itself is matched on the next round.
          if (next == kFindParaEnd) {
            while (!AtParaEnd(c)) c.offset = c.line->length;
            break;
          }
          for (;;) {
            if (AtParaEnd(c)) return false;
            // Reads up to and including the first character equal to the next element: "a*c" on
            // "abxc" takes "b", "x" and "c". With an any-character element next, the loop ends
            // after one character.
            const uint8_t ch = c.line->start[c.offset++];
            if (next == kFindAnyChar || Equal(ch, next)) break;
          }
          // The loop above has already consumed the next element's character, so that element must
          // be skipped or it would be demanded a second time.
          ++i;
          break;
        }
        default:
          if (AtParaEnd(c) || !Equal(c.line->start[c.offset], t)) return false;
          ++c.offset;
          break;
      }
    }
    return true;
  }
};

// Keeps a pointer to the pattern and does not copy it, so the pattern buffer must outlive the
// matcher.
Matcher MakeMatcher(const char* pattern, bool match_case) {
  Matcher m{};
  m.pattern = reinterpret_cast<const uint8_t*>(pattern);
  m.length = static_cast<int32_t>(std::strlen(pattern));
  m.fold = !match_case;
  for (int i = 0; i < 256; ++i)
    m.table[i] = m.fold ? Lower(static_cast<uint8_t>(i)) : static_cast<uint8_t>(i);
  return m;
}

// Tells whether a pattern's first element must equal a stored byte, which lets the searches
// discard most positions with one table lookup.
bool Ordinary(uint8_t t) { return t != kFindParaEnd && t != kFindAnyChar && t != kFindAnyChars; }

// Whether the run passes the wanted style (and, with check_font, the wanted
// face and size).
bool FormatPasses(TextStory* s, const TextRun* run, const FindFormatSpec& spec, bool check_font) {
  if (!spec.style_not_given) {
    // A wanted style of 0 accepts only runs with no style at all. Otherwise the wanted bits must
    // be present and others may be: bold (1) accepts a bold italic run (3).
    if (spec.style == 0 ? run->style1 != 0 : (run->style1 & spec.style) != spec.style) return false;
    // A raise of 0 passes any run here, because no bits are then demanded.
    if ((run->style2 & spec.raise) != spec.raise) return false;
  }
  if (check_font && !spec.font_not_given) {
    GFont* font = StoryFontOf(s, run->font);
    if (!font) return false;
    // Font sizes are held in thousandths, so a wanted 12 is compared with 12000; taking the
    // absolute value lets a negative size match too. A size of 0 leaves the size open.
    if (spec.size && std::abs(font->spec.size) != int32_t{spec.size} * 1000) return false;
    if (spec.face[0] && strcasecmp(font->spec.face, spec.face) != 0) return false;
  }
  return true;
}

bool FormatWanted(const FindFormatSpec& spec) { return !spec.style_not_given || !spec.font_not_given; }

struct Match {
  Cursor start;
  Cursor end;
};

// The checks of a text match: whole word and the wanted format.
bool Accept(TextStory* s, const Match& m, const FindFormatSpec& spec, bool whole_word) {
  if (whole_word && !IsWholeWord(m.start.line, m.start.offset, m.end.line, m.end.offset)) return false;
  if (FormatWanted(spec)) {
    const TextPosition at{m.start.para, m.start.line, static_cast<uint16_t>(m.start.offset)};
    // Only the run at the match's first character is tested, so the rest of the matched text may
    // be formatted differently.
    if (!FormatPasses(s, ParaFindRun(m.start.para, TextPositionIndex(at)), spec, true)) return false;
  }
  return true;
}

bool TryAt(TextStory* s, const Matcher& m, Cursor start, const FindFormatSpec& spec, bool whole_word,
           Match* out, const Paragraph* stop, bool* crossed) {
  Cursor c = start;
  if (!m.Run(c, stop, crossed)) return false;
  // A match tried at a line's end really begins on the following line. Moving the start there
  // makes the selection begin at the first matched character, and it gives the whole-word and
  // format checks the right line.
  Normalize(start);
  Match found{start, c};
  if (!Accept(s, found, spec, whole_word)) return false;
  *out = found;
  return true;
}

bool SearchForward(TextStory* s, const Matcher& m, Cursor from, const FindFormatSpec& spec, bool whole_word,
                   Match* out) {
  // Needs a pattern of at least one byte; TextFind calls the searches only then.
  const uint8_t first = m.pattern[0];
  const bool ordinary = Ordinary(first);
  // These two elements can match at a paragraph's end, where there is no byte for the line loops
  // to visit, so that position is tried separately.
  const bool at_ends = first == kFindParaEnd || first == kFindAnyChars;
  bool crossed = false;
  for (Paragraph* p = from.para; p; p = NextPara(p)) {
    const bool first_para = p == from.para;
    for (TextLine* l = first_para ? from.line : FirstLine(p); l; l = NextLine(l)) {
      // The starting offset applies only to the line the search starts on; later lines are
      // searched from 0.
      int32_t off = first_para && l == from.line ? from.offset : 0;
      const int32_t length = l->length;
      const uint8_t* bytes = l->start;
      if (ordinary) {
        const uint8_t want = m.table[first];
        for (; off < length; ++off) {
          // Candidate skip: only a byte that can start a match.
          if (m.table[bytes[off]] != want) continue;
          if (TryAt(s, m, Cursor{p, l, off}, spec, whole_word, out, nullptr, &crossed)) return true;
        }
      } else if (first != kFindParaEnd) {
        for (; off < length; ++off)
          if (TryAt(s, m, Cursor{p, l, off}, spec, whole_word, out, nullptr, &crossed)) return true;
      }
    }
    if (at_ends) {
      TextLine* last = LastLine(p);
      const Cursor end{p, last, last->length};
      const bool before_start = first_para && from.line == last && from.offset > last->length;
      if (!before_start && TryAt(s, m, end, spec, whole_word, out, nullptr, &crossed)) return true;
    }
  }
  return false;
}

// Backward: the nearest match that ends at or before from.
bool SearchBackward(TextStory* s, const Matcher& m, Cursor from, const FindFormatSpec& spec, bool whole_word,
                    Match* out) {
  const uint8_t first = m.pattern[0];
  const bool ordinary = Ordinary(first);
  const bool at_ends = first == kFindParaEnd || first == kFindAnyChars;
  // Positions are compared as character indexes within the paragraph, because a line's end and the
  // next line's start differ as line and offset but are the same place.
  const uint32_t from_index =
      TextPositionIndex(TextPosition{from.para, from.line, static_cast<uint16_t>(from.offset)});
  auto ends_in_time = [&](const Match& found, bool crossed) {
    // A match ending in the starting paragraph is judged by its index. One ending elsewhere is
    // accepted only if it never touched the starting paragraph, since otherwise it reaches past
    // the starting point.
    if (found.end.para == from.para) {
      const TextPosition e{found.end.para, found.end.line, static_cast<uint16_t>(found.end.offset)};
      return TextPositionIndex(e) <= from_index;
    }
    return !crossed;
  };
  auto try_at = [&](Cursor c) {
    bool crossed = false;
    Match found{};
    if (!TryAt(s, m, c, spec, whole_word, &found, from.para, &crossed)) return false;
    if (!ends_in_time(found, crossed)) return false;
    *out = found;
    return true;
  };
  for (Paragraph* p = from.para; p; p = PrevPara(p)) {
    const bool first_para = p == from.para;
    // The starting paragraph's own end is left out: a paragraph mark matched there would end in
    // the next paragraph, after the starting point.
    if (at_ends && !first_para) {
      TextLine* last = LastLine(p);
      if (try_at(Cursor{p, last, last->length})) return true;
    }
    for (TextLine* l = first_para ? from.line : LastLine(p); l; l = PrevLine(l)) {
      int32_t off =
          (first_para && l == from.line ? std::min<int32_t>(from.offset, l->length) : l->length) - 1;
      const uint8_t* bytes = l->start;
      if (ordinary) {
        const uint8_t want = m.table[first];
        for (; off >= 0; --off) {
          if (m.table[bytes[off]] != want) continue;
          if (try_at(Cursor{p, l, off})) return true;
        }
      } else if (first != kFindParaEnd) {
        for (; off >= 0; --off)
          if (try_at(Cursor{p, l, off})) return true;
      }
    }
  }
  return false;
}

// A format-only search: the first stretch of characters from the caret
// whose runs pass the wanted format.
bool SearchFormat(TextStory* s, Cursor from, const FindFormatSpec& spec, Match* out) {
  for (Paragraph* p = from.para; p; p = NextPara(p)) {
    uint32_t length = 0;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      length += static_cast<uint32_t>(LineOf(l)->length);
    // The caret's index applies to its own paragraph only; following paragraphs are examined from
    // their first character.
    uint32_t index =
        p == from.para
            ? TextPositionIndex(TextPosition{from.para, from.line, static_cast<uint16_t>(from.offset)})
            : 0;
    // Also passes over empty paragraphs, which have no characters to select.
    if (index >= length) continue;
    for (TextRun* r = ParaFindRun(p, index); r; r = NextRun(r)) {
      // The stretch never begins before the caret: with the caret at 5 in a run from 3 to 9, it
      // covers 5 to 9.
      const uint32_t run_start = std::max(r->start, index);
      TextRun* next = NextRun(r);
      const uint32_t run_end = next ? std::min(next->start, length) : length;
      // A run can start at the paragraph's text length; it covers no characters, and nor does any
      // run after it.
      if (run_start >= length) break;
      if (run_start >= run_end || !FormatPasses(s, r, spec, true)) continue;
      // Extends over the following runs that pass the style and keep the font.
      uint32_t end = run_end;
      for (TextRun* n = next; n && n->start < length; n = NextRun(n)) {
        if (!FormatPasses(s, n, spec, false)) break;
        // The first run has already passed on face and size, so comparing font numbers is enough
        // for the runs that follow.
        if (!spec.font_not_given && n->font != r->font) break;
        TextRun* after = NextRun(n);
        end = after ? std::min(after->start, length) : length;
      }
      const TextPosition a = TextPositionAtIndex(p, run_start);
      const TextPosition b = TextPositionAtIndex(p, end);
      *out = Match{Cursor{p, a.line, a.offset}, Cursor{p, b.line, b.offset}};
      return true;
    }
  }
  return false;
}

// Narrows the offset to the 16 bits that a TextPosition holds.
TextPosition PositionOf(const Cursor& c) {
  return TextPosition{c.para, c.line, static_cast<uint16_t>(c.offset)};
}

void Select(TextStory* s, const Match& m, bool backward, Object* frame) {
  s->sel_start = s->sel_anchor = PositionOf(m.start);
  s->sel_end = PositionOf(m.end);
  // The caret goes to the side the search is heading for, so a repeated search continues beyond
  // this match instead of finding it again.
  const Cursor& caret = backward ? m.start : m.end;
  if (s->replace_batch) {
    // A batch lays nothing out until its caller places the caret and lays
    // the story out at the end: the caret's frame is not looked for now.
    s->caret.para = caret.para;
    s->caret.line = caret.line;
    s->caret.offset = static_cast<uint16_t>(caret.offset);
  } else {
    TextSetCaretAt(caret.para, caret.line, caret.offset, 0, s, frame);
  }
  TextCaretRefresh(s);
}

}  // namespace

// --- Compilation ------------------------------------------------------------------------

int32_t FindPatternCompile(char* out, const char* text, FindFormatSpec* spec) {
  return Compile(out, text, spec, false);
}

int32_t FindReplaceCompile(char* out, const char* text, FindFormatSpec* spec) {
  return Compile(out, text, spec, true);
}

// --- Stepping -------------------------------------------------------------------------------

int32_t TextStepLine(FindPosition* at, TextStory* /*story*/, int32_t token) {
  // Moves one character forward, or into the next paragraph from a paragraph's end. Answers 1 for
  // a character, 2 for a new paragraph, 3 for a new paragraph when the token is the paragraph
  // mark, and 0 with the position unchanged at the story's end.
  Cursor c{at->para, at->line, at->offset};
  int32_t answer = 1;
  if (AtParaEnd(c)) {
    Paragraph* next = NextPara(c.para);
    if (!next) return 0;
    if (token == kFindParaEnd) {
      answer = 3;
    } else {
      answer = 2;
    }
    c = Cursor{next, FirstLine(next), 0};
  } else {
    ++c.offset;
  }
  *at = FindPosition{c.line, c.para, c.line->start + c.offset, c.offset};
  return answer;
}

int32_t TextStepBack(FindPosition* at, int32_t token) {
  Cursor c{at->para, at->line, at->offset};
  // At a line's start the previous character is at the end of an earlier line; the loop also
  // passes over empty lines.
  while (c.offset == 0) {
    TextLine* prev = PrevLine(c.line);
    if (!prev) break;
    c.line = prev;
    c.offset = prev->length;
  }
  int32_t answer = 1;
  if (c.offset == 0) {
    Paragraph* prev = PrevPara(c.para);
    if (!prev) return 0;
    TextLine* last = LastLine(prev);
    // Lands after the last character of the previous paragraph, so crossing the paragraph mark is
    // a step of its own. The answers mirror those of TextStepLine.
    c = Cursor{prev, last, last->length};
    answer = token == kFindParaEnd ? 3 : 2;
  } else {
    // After the loop the offset is above 0 here, so the step cannot go below the line's start.
    --c.offset;
  }
  *at = FindPosition{c.line, c.para, c.line->start + c.offset, c.offset};
  return answer;
}

int32_t IsWholeWord(TextLine* start_line, int32_t start_offset, TextLine* end_line, int32_t end_offset) {
  // Only a space or a tab separates words here, so "cat" in "cat," is not a whole word.
  auto boundary = [](uint8_t c) { return c == kCharSpace || c == kCharTab; };
  // Stays -1 when no character precedes the match in its paragraph; a paragraph's edge counts as a
  // boundary.
  int32_t before = -1;
  if (start_offset > 0) {
    before = start_line->start[start_offset - 1];
  } else {
    for (TextLine* l = PrevLine(start_line); l; l = PrevLine(l))
      if (l->length > 0) {
        before = l->start[l->length - 1];
        break;
      }
  }
  if (before >= 0 && !boundary(static_cast<uint8_t>(before))) return 0;
  int32_t after = -1;
  if (end_offset < end_line->length) {
    after = end_line->start[end_offset];
  } else {
    // A match that ends at its line's end has its next character on a later line, with empty lines
    // in between skipped.
    for (TextLine* l = NextLine(end_line); l; l = NextLine(l))
      if (l->length > 0) {
        after = l->start[0];
        break;
      }
  }
  if (after >= 0 && !boundary(static_cast<uint8_t>(after))) return 0;
  return 1;
}

// --- Searching ------------------------------------------------------------------------------

int32_t TextFind(const char* find, int32_t backward, int32_t whole_word, int32_t match_case, TextStory* story,
                 Object* frame, int32_t interactive) {
  TextStory* s = story;
  // Returns before the busy state is switched on, so nothing has to be undone.
  if (!s->document || !s->para_list || !s->caret.para || !s->caret.line) return 0;
  if (!frame) frame = s->current_frame ? s->current_frame : s->message_frame;
  char pattern[kPatternMax + 1];
  FindFormatSpec spec;
  FindPatternCompile(pattern, find, &spec);
  if (interactive) {
    TextHideSelection(nullptr, s, frame);
    Busy(s, 1);
  }
  // Noted before Select overwrites the selection: an old selection over several lines calls for
  // redrawing the chain even if the new match lies on one line.
  const bool had_lines = !SelectionEmpty(s) && (s->sel_start.line != s->sel_end.line);
  Match found{};
  bool ok = false;
  if (pattern[0]) {
    const Matcher m = MakeMatcher(pattern, match_case != 0);
    if (backward) {
      // Searching back from the selection's start keeps the current selection from being found
      // again; without a selection the caret is the starting point.
      const TextPosition& from =
          SelectionEmpty(s) ? TextPosition{s->caret.para, s->caret.line, s->caret.offset} : s->sel_start;
      ok = SearchBackward(s, m, Cursor{from.para, from.line, from.offset}, spec, whole_word != 0, &found);
    } else {
      ok = SearchForward(s, m, Cursor{s->caret.para, s->caret.line, s->caret.offset}, spec, whole_word != 0,
                         &found);
    }
  } else if (FormatWanted(spec)) {
    ok = SearchFormat(s, Cursor{s->caret.para, s->caret.line, s->caret.offset}, spec, &found);
  }
  if (ok) {
    Select(s, found, backward != 0, frame);
    if (interactive) {
      TextCaretReveal(s);
      TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
      if (had_lines || found.start.line != found.end.line)
        TextChainInvalidate(s, frame, 0);
      else
        TextDrawCaret(s, frame);
      TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
      Busy(s, 0);
    }
    return 1;
  }
  // The busy state is ended before the error is reported, matching the call made at the start of
  // an interactive search.
  if (interactive) Busy(s, 0);
  TextTrackSelection(s, frame, 0, 0);
  if (interactive) {
    TextChainInvalidate(s, frame, 0);
    TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
    TextSignalErrorBeep(s);
    TextReportError(kErrTextNotFound, s->document);
  }
  return 0;
}

// --- Replacing --------------------------------------------------------------------------------

namespace {

// Plain text can be copied into a line byte for byte. Codes below the tab and the any-characters
// code need handling of their own, so they rule out the fast path.
bool PlainText(const char* text) {
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
    if (*p < kTokenTab || *p == kFindAnyChars) return false;
  return true;
}

// Used while replace_batch is set, when the replacing functions do not reflow the text themselves;
// the flag records which paragraphs were altered.
void MarkChanged(Paragraph* p) { p->changed = 1; }

// Caret and selection from paragraph and character index, after a layout.
void SelectIndexes(TextStory* s, Paragraph* start_para, uint32_t start, Paragraph* end_para, uint32_t end,
                   bool caret_at_start, Object* frame) {
  // Works from indexes because a layout can move text between lines, leaving an earlier line and
  // offset stale while the character index still holds.
  const TextPosition a = TextPositionAtIndex(start_para, start);
  const TextPosition b = TextPositionAtIndex(end_para, end);
  const TextPosition& caret = caret_at_start ? a : b;
  if (s->replace_batch) {
    s->caret.para = caret.para;
    s->caret.line = caret.line;
    s->caret.offset = caret.offset;
    TextCaretRefresh(s);
  } else {
    TextSetCaretAt(caret.para, caret.line, caret.offset, 0, s, frame);
    TextCaretRefresh(s);
  }
  s->sel_start = s->sel_anchor = a;
  s->sel_end = b;
}

// The fast path: same line, same run, at most 29 bytes longer. False when
// it does not apply.
bool ReplaceFast(TextStory* s, Object* frame, const char* text, bool caret_at_start, bool* stopped) {
  const TextPosition a = s->sel_start, b = s->sel_end;
  // Also turns down a selection whose ends are out of order on the line, so the length computed
  // below is never negative.
  if (a.line != b.line || a.para != b.para || b.offset < a.offset) return false;
  Paragraph* p = a.para;
  TextLine* l = a.line;
  const int32_t old_length = b.offset - a.offset;
  const int32_t new_length = static_cast<int32_t>(std::strlen(text));
  if (new_length - old_length > kReplaceFastGrowth) return false;
  const uint32_t start = TextPositionIndex(a);
  const uint32_t end = start + static_cast<uint32_t>(old_length);
  TextRun* run = ParaFindRun(p, start);
  TextRun* next = NextRun(run);
  // A selection reaching into the next run has mixed formatting, which overwriting bytes in place
  // cannot settle; the general path handles it.
  if (next && next->start < end) return false;
  const int32_t block = TextLineBlock(l, p, s);
  // The shared length is overwritten and only the difference is deleted or inserted. "cat" to
  // "horse" overwrites 3 bytes with "hor", opens 2 more and copies "se" into them; "horse" to
  // "cat" overwrites 3 and deletes 2.
  const int32_t common = std::min(old_length, new_length);
  std::memcpy(l->start + a.offset, text, static_cast<size_t>(common));
  if (new_length < old_length) {
    if (TextBlockDelete(old_length - new_length, block, l->start + a.offset + new_length, l, p, 0, s) != 0) {
      *stopped = true;
      // Answers true even though the edit stopped, so that TextReplaceRange does not run the
      // general replacement on a line already partly overwritten.
      return true;
    }
  } else if (new_length > old_length) {
    if (TextBlockInsert(new_length - old_length, block, l->start + b.offset, l, p, 0, s) != 0) {
      *stopped = true;
      return true;
    }
    std::memcpy(l->start + b.offset, text + old_length, static_cast<size_t>(new_length - old_length));
  }
  const int32_t diff = new_length - old_length;
  // Runs after the edited one begin at character indexes that have shifted: with a difference of
  // -2 a run at 10 moves to 8. The edited run keeps its start.
  for (TextRun* r = next; r; r = NextRun(r))
    r->start = static_cast<uint32_t>(static_cast<int64_t>(r->start) + diff);
  const uint32_t new_end = start + static_cast<uint32_t>(new_length);
  if (s->replace_batch) {
    MarkChanged(p);
    SelectIndexes(s, p, start, p, new_end, caret_at_start, frame);
  } else {
    // The caret is put at the new text's end before the reflow, which works from the caret. The
    // selection is set from indexes only afterwards, once the lines are final.
    const TextPosition at = TextPositionAtIndex(p, new_end);
    s->caret.para = at.para;
    s->caret.line = at.line;
    s->caret.offset = at.offset;
    TextCaretRefresh(s);
    TextReflowAtCaret(s);
    SelectIndexes(s, p, start, p, new_end, caret_at_start, frame);
    TextUndoFlush(s);
  }
  return true;
}

// Makes the escape's face and size the current font.
void UseEscapeFont(TextStory* s, Object* frame, const FindFormatSpec& spec) {
  GFontSpec font{};
  std::memcpy(font.face, spec.face, sizeof font.face);
  font.face[sizeof font.face - 1] = 0;
  // The escape gives whole units and the font wants thousandths: 12 becomes 12000.
  font.size = int32_t{spec.size} * 1000;
  font.weight = kEscapeWeight;
  font.scale = kEscapeScale;
  std::memcpy(s->typing_spec, &font, sizeof font);
  if (TextTypingFont(s, frame)) s->typing_pending = 0;
}

void ReplaceFormatOnly(TextStory* s, Object* frame, const FindFormatSpec& spec) {
  const bool style = !spec.style_not_given;
  const bool font = !spec.font_not_given;
  if (font) UseEscapeFont(s, frame, spec);
  // The raise is not passed to TextApplyCharFormat, whose value is 0 in the raise calls below; it
  // is placed in the low two bits of style2 first, with the other bits kept.
  if (style) s->style2 = static_cast<uint8_t>((s->style2 & ~3) | (spec.raise & 3));
  if (style && font) {
    TextApplyCharFormat(s, frame, kCharAssignStyle | kCharFont, spec.style);
    TextApplyCharFormat(s, frame, kCharRaise, 0);
  } else if (style) {
    TextApplyCharFormat(s, frame, kCharAssignStyle, spec.style);
    TextApplyCharFormat(s, frame, kCharRaise, 0);
  } else if (font) {
    TextApplyCharFormat(s, frame, kCharFont, 0);
  }
  TextSyncCaretFormat(s, frame);
}

// One paragraph mark replaced by two or three: breaks at the caret.
void ReplaceParagraphMarks(TextStory* s, Object* frame, int32_t breaks) {
  // Copied first, because the splits move the caret and the selection still has to begin at the
  // old place.
  const TextPosition start = s->sel_start;
  s->caret.para = start.para;
  s->caret.line = start.line;
  s->caret.offset = start.offset;
  TextCaretRefresh(s);
  // The existing mark stays and counts as one of the wanted marks, so the caller passes one break
  // fewer: two marks need one split, three need two.
  for (int32_t i = 0; i < breaks; ++i) {
    if (TextSplitParagraph(s, frame, s->replace_batch ? 0 : 1, 0) != 0) break;
    if (s->replace_batch) MarkChanged(s->caret.para);
  }
  if (s->replace_batch) MarkChanged(start.para);
  Paragraph* after = NextPara(s->caret.para);
  // The selection covers the new marks together with the original one, so it ends at the start of
  // the following paragraph, or at the caret if there is none.
  const TextPosition end = after ? TextPosition{after, FirstLine(after), 0}
                                 : TextPosition{s->caret.para, s->caret.line, s->caret.offset};
  s->caret.para = end.para;
  s->caret.line = end.line;
  s->caret.offset = end.offset;
  TextCaretRefresh(s);
  s->sel_start = s->sel_anchor = start;
  s->sel_end = end;
}

void TakeFontUse(TextStory* s, uint8_t number) {
  // Paired with ReleaseFontUse around the deletion in ReplaceGeneral, so the noted run's font
  // stays in use while the text that used it is removed. Each way out after the count is raised
  // has to release it.
  if (GFont* font = StoryFontOf(s, number)) ++font->use_count;
}
void ReleaseFontUse(TextStory* s, uint8_t number) {
  if (GFont* font = StoryFontOf(s, number)) s->document->host.font_release(font, &s->document->host);
}

void ReplaceGeneral(TextStory* s, Object* frame, const char* text, const FindFormatSpec& spec,
                    bool caret_at_start) {
  DocRecord* doc = s->document;
  Paragraph* start_para = s->sel_start.para;
  uint32_t start = TextPositionIndex(s->sel_start);
  s->caret.para = s->sel_start.para;
  s->caret.line = s->sel_start.line;
  s->caret.offset = s->sel_start.offset;
  TextCaretRefresh(s);
  // A copy rather than a pointer, since the deletion can remove the run; the inserted text takes
  // its style, colours and font from here.
  TextRun noted = *ParaFindRun(start_para, start);
  TakeFontUse(s, noted.font);
  // If the deletion fails, nothing is inserted, and the font use is given back before returning.
  if (!SelectionEmpty(s) && TextDeleteRange(s, frame) != 0) {
    TextUndoFlush(s);
    ReleaseFontUse(s, noted.font);
    return;
  }
  // The caret stands where the selection started (a deletion of the whole
  // story leaves a new paragraph).
  TextCaretRefresh(s);
  // The paragraph and index are read again from the caret because the paragraph noted before the
  // deletion may no longer exist.
  start_para = s->caret.para;
  start = TextPositionIndex(TextPosition{s->caret.para, s->caret.line, s->caret.offset});
  if (!spec.style_not_given) {
    noted.style1 = spec.style;
    noted.style2 = static_cast<uint8_t>((noted.style2 & ~3) | (spec.raise & 3));
  }
  // The font the inserted text takes: the escape's, or the noted run's.
  GFontSpec font{};
  if (!spec.font_not_given) {
    std::memcpy(font.face, spec.face, sizeof font.face);
    font.face[sizeof font.face - 1] = 0;
    font.size = int32_t{spec.size} * 1000;
    font.weight = kEscapeWeight;
    font.scale = kEscapeScale;
  } else if (GFont* noted_font = StoryFontOf(s, noted.font)) {
    font = noted_font->spec;
  }
  s->style1 = noted.style1;
  s->style2 = noted.style2;
  s->text_colour = noted.text_colour;
  s->back_colour = noted.back_colour;
  s->format1 = noted.format1;
  s->format2 = noted.format2;
  // Text goes in as plain strings pasted as if typed (paragraph marks as
  // breaks at the caret); field codes stay codes.
  const uint8_t overtype = doc->overtype;
  // Overtyping is switched off during the insertion so that the new text does not replace the
  // characters after it; the earlier setting is put back once the last piece is in.
  doc->overtype = 0;
  std::string plain;
  auto flush = [&] {
    if (plain.empty()) return;
    // With no face known, the typing font is left as it stands. Otherwise it is set again for each
    // piece of text.
    if (font.face[0]) {
      std::memcpy(s->typing_spec, &font, sizeof font);
      s->typing_pending = 1;
    }
    TextInsertPlain(plain.c_str(), s, frame, 0);
    plain.clear();
  };
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
    switch (*p) {
      case kFindParaEnd:
        // Text collected so far must go in before the break to keep the order: "ab", a mark and
        // "cd" become an insertion, a split and another insertion.
        flush();
        if (s->replace_batch) MarkChanged(s->caret.para);
        if (TextSplitParagraph(s, frame, 0, 0) != 0) break;
        if (s->replace_batch) MarkChanged(s->caret.para);
        break;
      case kTokenDate:
        plain += "\\ud";
        break;
      case kTokenTime:
        plain += "\\ut";
        break;
      case '\\':
      case kPlainParaMark:
        // The extra backslash makes TextInsertPlain take the character literally rather than as
        // the start of an escape or as a paragraph mark.
        plain += '\\';
        plain += static_cast<char>(*p);
        break;
      default:
        if (*p != kPlainBackslash) plain += static_cast<char>(*p);
        break;
    }
  }
  flush();
  doc->overtype = overtype;
  TextCaretRefresh(s);
  Paragraph* const end_para = s->caret.para;
  // The end is kept as paragraph and index before the reflow, which can change the lines the caret
  // refers to.
  const uint32_t end = TextPositionIndex(TextPosition{s->caret.para, s->caret.line, s->caret.offset});
  if (s->replace_batch) {
    MarkChanged(start_para);
    MarkChanged(end_para);
  } else {
    TextReflowAtCaret(s);
  }
  SelectIndexes(s, start_para, start, end_para, end, caret_at_start, frame);
  ReleaseFontUse(s, noted.font);
  if (!s->replace_batch) TextUndoFlush(s);
}

}  // namespace

void TextReplaceRange(const char* replace, const char* find, TextStory* story, Object* frame) {
  TextStory* s = story;
  if (!s->document || !s->para_list || !s->sel_start.para || !s->sel_end.para) return;
  if (!frame) frame = s->current_frame ? s->current_frame : s->message_frame;
  // Remembers which side the caret was on, as a backward search leaves it at the match's start, so
  // the replacement can put it back on the same side.
  const bool caret_at_start = s->caret.para == s->sel_start.para && s->caret.line == s->sel_start.line &&
                              s->caret.offset == s->sel_start.offset && !SelectionEmpty(s);
  // Compares addresses, not text: the two constants are markers that ask for the current selection
  // to be replaced whatever it contains.
  const bool selection_itself = find == kReplaceSelection || find == kReplaceSelectionPlain;
  char found[kPatternMax + 1] = {};
  FindFormatSpec find_spec;
  bool found_plain = true;
  bool format_only = false;
  if (selection_itself) {
    // No find text is compiled on this branch, so the spec has to be set to "nothing wanted" by
    // hand.
    ResetSpec(&find_spec);
    TextGetSelection(found, kReplaceSelectionMax + 1, 0, kSelectionRaw, s);
    found_plain = PlainText(found);
  } else {
    found_plain = FindPatternCompile(found, find, &find_spec) == 0;
    // Nothing but a format was searched for, so the found text is kept and only the replacement's
    // format is applied to it.
    format_only = found[0] == 0 && FormatWanted(find_spec);
  }
  char text[kPatternMax + 1];
  FindFormatSpec spec;
  // Needed because compilation receives a null spec for a plain replacement and then leaves this
  // one untouched.
  ResetSpec(&spec);
  const bool replace_plain =
      FindReplaceCompile(text, replace, find == kReplaceSelectionPlain ? nullptr : &spec) == 0;
  if (format_only) {
    ReplaceFormatOnly(s, frame, spec);
    return;
  }
  // Both sides must be free of codes and format escapes. A refusal by ReplaceFast comes before it
  // changes anything, so the slower paths below still find the selection intact.
  if (found_plain && replace_plain && PlainText(text)) {
    bool stopped = false;
    if (ReplaceFast(s, frame, text, caret_at_start, &stopped)) return;
  }
  // One paragraph mark by two or three.
  const size_t marks = std::strlen(text);
  // Applies only when the find text is a single paragraph mark without a format and the
  // replacement is nothing but two or three marks. Splitting then avoids deleting the mark and
  // joining the paragraphs first.
  if (!selection_itself && std::strcmp(found, "\x07") == 0 && !FormatWanted(find_spec) &&
      (marks == 2 || marks == 3) && std::strspn(text, "\x07") == marks) {
    ReplaceParagraphMarks(s, frame, static_cast<int32_t>(marks) - 1);
    return;
  }
  ReplaceGeneral(s, frame, text, spec, caret_at_start);
}

void TextReportReplaced(int32_t count, TextStory* story, Object* /*frame*/) {
  const char* pattern = nullptr;
  // The host stores the message's address in pattern; a null or empty result falls back to the
  // built-in text.
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&pattern),
               KROGetVariable(KROV_CATALOG), kMsgReplaced);
  std::string text = pattern && *pattern ? pattern : kReplacedFallback;
  // The count fills the catalogue text's "%d"; the text is never a format.
  const size_t at = text.find("%d");
  // A count of 3 turns the fallback into "Replaced 3 occurrence(s)". A catalogue text without the
  // placeholder is shown as it is.
  if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
  if (const auto& show = TextGetServices().show_text) show(text.c_str(), story->document);
}
