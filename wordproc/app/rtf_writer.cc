/*
 * Writes a document's paragraphs, from a chosen start to the end, as 7-bit RTF. RtfWrite puts out
 * the header, the font table and the page settings, and then hands each paragraph to
 * WriteParagraph. The font table has to be written first, because that step also fills the map
 * from document font numbers to RTF numbers that every run relies on. Within a paragraph a
 * CharState remembers what has been written so far, so that a run puts out just its differences.
 * Indents and tab stops are stored from the page edge and written relative to the left or right
 * margin.
 */
#include "wordproc/app/rtf_writer.h"

#include <cstring>
#include <memory>

#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/text_writer.h"

namespace scrivane {
namespace {

using text_out::Output;

// Internal units per twip, and font size units (1/1000 point) per half-point.
constexpr int32_t kUnitsPerTwip = 50;
// The division drops any remainder: 12000 becomes 24 half-points, and 10750 becomes 21.
constexpr int32_t kSizePerHalfPoint = 500;
// Bytes of a line collected before they are handed on.
constexpr int32_t kLineBufferBytes = 512;

// Style bits of a run.
constexpr uint8_t kBold = 1;
constexpr uint8_t kItalic = 2;
constexpr uint8_t kUnderline = 4;
// From here on the bits belong to a run's second style byte. They reuse the values of the first
// byte, so a mask must go with the right field.
constexpr uint8_t kSuperscript = 1;
constexpr uint8_t kSubscript = 2;
constexpr uint8_t kSmallCaps = 4;
constexpr uint8_t kStrike = 8;

// The distinct face names of the document's fonts; an entry's position is its
// RTF font number.
struct RtfOutFontTable {
  int32_t count = 0;
  char names[kFontNumberMax][32] = {};
  // Position 0 is a real RTF font, which is why a missing one is marked with -1. Entry 0 is not
  // filled in, and WriteRunFont tests for font number 0 before it looks here.
  int16_t position_of[kFontNumberMax + 1] = {};  // by document font number; -1 none
};

// What the reader of the file has been told of the character format so far.
struct CharState {
  // The initial values are the state after "\plain". WriteParagraph assigns a fresh CharState
  // right after writing that word, and the two must stay in step.
  bool underline = false, bold = false, italic = false;
  bool small_caps = false, strike = false, superscript = false, subscript = false;
  int32_t font = -1;  // RTF font number; -1 none named since "\plain"
  int32_t size = 24;  // half-points; what "\plain" sets
};

bool Rotated(const GFont* font) { return font->spec.angle != 0; }

// A face name or text byte as 7-bit RTF.
void PutEscaped(Output* out, uint8_t c) {
  // Byte E9 gives the digits 14 and 9 and goes out as \'e9.
  static const char kHex[] = "0123456789abcdef";
  if (c > 127) {
    const char e[4] = {'\\', '\'', kHex[c >> 4], kHex[c & 15]};
    out->Put(e, 4);
  } else if (c == '\\' || c == '{' || c == '}') {
    out->Byte('\\');
    out->Byte(c);
  } else {
    out->Byte(c);
  }
}

// Fonts that differ in size alone share one entry: if numbers 1 and 3 are both Arial and 2 is
// Times New Roman, their positions are 0, 1 and 0.
void WriteFontTable(Output* out, DocRecord* record, RtfOutFontTable* table) {
  out->Put("{\\fonttbl");
  for (int32_t number = 1; number <= kFontNumberMax; ++number) {
    // Set before the skip below, so that missing and rotated fonts keep the mark that WriteRunFont
    // looks for.
    table->position_of[number] = -1;
    GFont* font = DocFontFind(number, &record->host);
    if (!font || Rotated(font)) continue;
    char face[32] = {};
    // Copies at most 31 bytes into a zeroed buffer, so the name always ends in a zero for strcmp.
    std::memcpy(face, font->spec.face, sizeof face - 1);
    int32_t at = 0;
    while (at < table->count && std::strcmp(table->names[at], face) != 0) ++at;
    // Each document font adds at most one entry, so the count cannot go past the kFontNumberMax
    // names.
    if (at == table->count) {
      std::memcpy(table->names[at], face, sizeof face);
      ++table->count;
      out->Number("{\\f%lld\\fnil ", at);
      for (const char* c = face; *c; ++c) PutEscaped(out, static_cast<uint8_t>(*c));
      out->Put(";}\n");
    }
    table->position_of[number] = static_cast<int16_t>(at);
  }
  out->Put("}");
}

// The font words of a run's font: nothing for a font that is missing, rotated
// or not in the table.
void WriteRunFont(Output* out, DocRecord* record, const RtfOutFontTable& table, const TextRun* run,
                  CharState* state) {
  GFont* font = run->font ? DocFontFind(run->font, &record->host) : nullptr;
  if (!font || Rotated(font) || table.position_of[run->font] < 0) return;
  // When the function returns early above, the state is left alone, because the file's reader is
  // then still on the previous font and size.
  const int32_t size = font->spec.size / kSizePerHalfPoint;
  const int32_t position = table.position_of[run->font];
  if (size != state->size) out->Number("\\fs%lld ", size);
  if (position != state->font) out->Number("\\f%lld ", position);
  state->size = size;
  state->font = position;
}

// Writes a word only when the setting differs from what the file has said already, and records the
// new value.
void Switch(Output* out, bool want, bool* now, const char* on, const char* off) {
  if (want == *now) return;
  out->Put(want ? on : off);
  *now = want;
}

void WriteRunChanges(Output* out, DocRecord* record, const RtfOutFontTable& table, const TextRun* run,
                     CharState* state) {
  Switch(out, run->style1 & kUnderline, &state->underline, "\\ul ", "\\ul0 ");
  Switch(out, run->style1 & kBold, &state->bold, "\\b ", "\\b0 ");
  Switch(out, run->style1 & kItalic, &state->italic, "\\i ", "\\i0 ");
  Switch(out, run->style2 & kSmallCaps, &state->small_caps, "\\scaps ", "\\scaps0 ");
  Switch(out, run->style2 & kStrike, &state->strike, "\\strike ", "\\strike0 ");
  // \nosupersub ends both positions, so each branch updates both flags. Going from superscript to
  // subscript writes \nosupersub and then \sub; going the other way writes \super alone, and the
  // cleared subscript flag keeps the second test quiet.
  const bool super = run->style2 & kSuperscript, sub = run->style2 & kSubscript;
  if (super != state->superscript) {
    out->Put(super ? "\\super " : "\\nosupersub ");
    state->superscript = super;
    state->subscript = false;
  }
  if (sub != state->subscript) {
    out->Put(sub ? "\\sub " : "\\nosupersub ");
    state->subscript = sub;
    state->superscript = false;
  }
  WriteRunFont(out, record, table, run, state);
}

// The byte holds twice the points: 24 is 12 points and goes out as 240 twips. The value 0 writes
// nothing, while 1 stands for a space of zero that is stated outright.
void WriteSpace(Output* out, uint8_t value, const char* one_line, const char* format) {
  if (value == 0) return;
  if (value == 1)
    out->Put(one_line);
  else
    out->Number(format, (value >> 1) * 20);
}

void WriteParagraphFormat(Output* out, DocRecord* record, const Paragraph* p) {
  static const char* const kJustification[] = {"", "\\qc ", "\\qr ", "\\qj "};
  if (p->justification >= 1 && p->justification <= 3) out->Put(kJustification[p->justification]);
  // The values are widened to 64 bits before subtracting, so the difference cannot overflow. A
  // first indent of 90000 with a left indent of 108000 gives -18000 / 50, or \fi-360.
  if (p->first_indent != p->left_indent)
    out->Number("\\fi%lld ", (static_cast<int64_t>(p->first_indent) - p->left_indent) / kUnitsPerTwip);
  if (p->left_indent != record->margin_left)
    out->Number("\\li%lld ", (static_cast<int64_t>(p->left_indent) - record->margin_left) / kUnitsPerTwip);
  if (p->right_indent != record->margin_right)
    out->Number("\\ri%lld ", (static_cast<int64_t>(p->right_indent) - record->margin_right) / kUnitsPerTwip);
  WriteSpace(out, p->space_before, "\\sb0 ", "\\sb%lld ");
  WriteSpace(out, p->space_after, "\\sa0 ", "\\sa%lld ");
  // The low four bits select the kind of spacing. The high four extend the value beyond 255
  // points: a high part of 1 with a spacing of 44 is 300 points, or \sl6000.
  switch (p->spacing_mode & 15) {
    case 0:
    case 4:
      break;
    // Read back, \sl240 arrives as mode 3 with 12 points, not as mode 1.
    case 1:
      out->Put("\\sl240 ");
      break;
    case 2:
      out->Put("\\sl180 ");
      break;
    default:
      out->Number("\\sl%lld ", (p->spacing + (p->spacing_mode >> 4) * 256) * 20);
      break;
  }
  for (SListNode* n = p->tabs.head ? SListFirst(&p->tabs) : nullptr; n; n = SListNext(n)) {
    const TabStop* tab = TabOf(n);
    // The kind has to come just before its \tx, as it applies to the next stop. A stop of another
    // kind gets no word and is read as the default.
    if (tab->kind == kTabRight) out->Put("\\tqr");
    if (tab->kind == kTabCentred) out->Put("\\tqc");
    if (tab->kind == kTabDecimal) out->Put("\\tqdec");
    out->Number("\\tx%lld ", (static_cast<int64_t>(tab->position) - record->margin_left) / kUnitsPerTwip);
  }
}

void WriteParagraph(Output* out, DocRecord* record, const RtfOutFontTable& table, const Paragraph* p,
                    bool last, CharState* state) {
  // "\plain" puts every reader back to the default font at 12 points, so
  // the paragraph names its face again and its size unless it is 12 points.
  out->Put("\\pard \\plain ");
  *state = CharState{};
  const TextRun* next_run = FirstRun(p);
  // The font is written before any text, so an empty paragraph names its font too. The first run
  // then finds the state already matching and does not repeat it.
  WriteRunFont(out, record, table, next_run, state);
  WriteParagraphFormat(out, record, p);
  uint32_t position = 0;
  uint8_t buffer[kLineBufferBytes];
  int32_t used = 0;
  auto flush = [&]() {
    if (used) out->Put(buffer, static_cast<size_t>(used));
    used = 0;
  };
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
    const TextLine* line = LineOf(n);
    for (int32_t i = 0; i < line->length; ++i, ++position) {
      // Run starts count from the beginning of the paragraph, so position keeps counting across
      // lines. The loop catches up when more than one run begins at or before this character.
      while (next_run && next_run->start <= position) {
        // The bytes collected so far belong to the old format and must go out before the new
        // format words.
        flush();
        WriteRunChanges(out, record, table, next_run, state);
        SListNode* after = SListNext(&next_run->node);
        next_run = after ? RunOf(after) : nullptr;
      }
      const uint8_t c = line->start[i];
      if (c >= kCharPageNumber && c <= kCharTime) {
        static const char* const kFields[] = {"\\chpgn ", "\\chdate ", "\\chtime "};
        // A field character is written as a word straight to the output, so the text before it has
        // to be flushed first to keep the order.
        flush();
        out->Put(kFields[c - kCharPageNumber]);
        continue;
      }
      // Escapes take at most four bytes.
      if (used > kLineBufferBytes - 4) flush();
      if (c == kCharMarker || c == kCharMarker2) {
        buffer[used++] = ' ';
      } else if (c > 127) {
        static const char kHex[] = "0123456789abcdef";
        buffer[used++] = '\\';
        buffer[used++] = '\'';
        buffer[used++] = static_cast<uint8_t>(kHex[c >> 4]);
        buffer[used++] = static_cast<uint8_t>(kHex[c & 15]);
      } else {
        if (c == '\\' || c == '{' || c == '}') buffer[used++] = '\\';
        buffer[used++] = c;
      }
    }
    flush();
    // A bare carriage return breaks up the file without adding text, since RTF readers skip it.
    out->Byte(13);
  }
  // A page break after the last paragraph would end the file on an empty
  // page.
  out->Put(p->break_after == 1 && !last ? "\\page " : "\\par ");
}

}  // namespace

int32_t RtfWrite(DocRecord* record, int32_t from, int32_t, ByteFile* file) {
  int32_t answer = kWriteOk;
  const Paragraph* first = text_out::FirstParagraph(record, from, &answer);
  // Nothing has been written and the cursor has not been changed yet, so this exit has nothing to
  // undo.
  if (answer != kWriteOk) return answer;
  HostServiceFunc(record->world, kHostWaitCursor, 0, 5);
  Output out(file);
  auto table = std::make_unique<RtfOutFontTable>();
  out.Put("{\\rtf1\\ansi ");
  WriteFontTable(&out, record, table.get());
  const int32_t* o = record->extra_offsets;  // top, bottom, left, right
  out.Number("\\paperw%lld ", record->page_width / kUnitsPerTwip);
  out.Number("\\paperh%lld ", record->page_height / kUnitsPerTwip);
  // The extra offset is added to the margin here, while the paragraph indents are written relative
  // to the margin without it.
  out.Number("\\margl%lld ", (static_cast<int64_t>(record->margin_left) + o[2]) / kUnitsPerTwip);
  out.Number("\\margr%lld ", (static_cast<int64_t>(record->margin_right) + o[3]) / kUnitsPerTwip);
  out.Number("\\margt%lld ", (static_cast<int64_t>(record->margin_top) + o[0]) / kUnitsPerTwip);
  out.Number("\\margb%lld \n", (static_cast<int64_t>(record->margin_bottom) + o[1]) / kUnitsPerTwip);
  CharState state;
  for (const Paragraph* p = first; p;) {
    // The next paragraph is fetched first because WriteParagraph has to know whether this one is
    // the last.
    const Paragraph* next = ParaOf(SListNext(&p->node));
    WriteParagraph(&out, record, *table, p, next == nullptr, &state);
    p = next;
  }
  out.Put("}");
  // The writes above are not checked one by one, so the result of the file rests on this flush.
  // The cursor is restored whether it succeeds or not.
  const bool written = out.Flush();
  HostServiceFunc(record->world, kHostWaitCursor, 0, 4);
  return written ? kWriteOk : kWriteFileError;
}

}  // namespace scrivane
