/*
 * Turns times, dates, page numbers and note numbers into text, and types field characters and
 * breaks into a story at the caret. The formatters take their style from the story's document and
 * write into a buffer; FieldNow gives them the time. The resulting text is drawn or measured
 * through Show, or typed as ordinary characters through InsertText. Updating fields are typed as
 * single bytes from 1 to 4 instead of text. Both kinds of edit flush undo and clear the selection
 * before touching the text, and the host hears of the change last.
 */
#include "wordproc/text/text_fields.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/gtext.h"
#include "core/host_services.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace {

// One override for the whole process, not one per story, so whoever sets it has to put null back
// afterwards.
FieldClockFunc g_clock = nullptr;

constexpr uint32_t kMsgMonthFirst = 241;
// Each series is twelve consecutive messages in month order: full names 241 to 252, short names
// 253 to 264.
constexpr uint32_t kMsgMonthShortFirst = 253;
constexpr int32_t kViewOpPageNumber = 5;
constexpr int32_t kHostOpChange = 4;
constexpr int32_t kMarkerSecondSeries = 2048;
constexpr int32_t kMarkerNoReference = 4095;
// Break after a paragraph: a page break, a column break.
constexpr uint8_t kBreakPage = 1;
constexpr uint8_t kBreakColumn = 3;

// The host writes the text's address through the pointer passed as an integer. It stays null if
// nothing is written, and the result is then empty rather than null, so it can go straight to a
// %s. Callers check that month is 1 to 12; December in the full series is 241 + 12 - 1 = 252.
const char* MonthName(uint32_t first, int32_t month) {
  const char* text = nullptr;
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text),
               static_cast<intptr_t>(*TextCatalogueHandle()), static_cast<intptr_t>(first + month - 1));
  return text ? text : "";
}

// Two digits: "0%d" below 10.
void TwoDigits(char* out, int32_t value) { std::snprintf(out, 8, value < 10 ? "0%d" : "%d", value); }

// The drawing or measuring of a field's text; 0 when drawn.
int32_t Show(GInfo* g, const char* text, int32_t mode) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  // Without a drawing handle the width is 0 and drawing is skipped.
  if (mode == kFieldMeasure) return g ? GGetTextLength(g, text, length) : 0;
  if (g) GDrawText(g, text, length);
  return 0;
}

// Inserts text at the caret as typed characters, with the selection cleared
// and one change reported.
void InsertText(const char* text, TextStory* story, Object* frame) {
  TextUndoFlush(story);
  // The selection has to go before the insertion, so that the new characters land at the caret
  // left behind.
  TextTrackSelection(story, frame, 2, 0);
  TextInsertChar(reinterpret_cast<const uint8_t*>(text), static_cast<int32_t>(std::strlen(text)), story,
                 frame);
  TextHostCall(story->document ? story->document->world : nullptr, kHostOpChange, 0, 0, 0);
}

// The result can still be null when neither frame is set, so callers test it before asking what
// kind of frame it is.
Object* MessageFrame(TextStory* s) { return s->message_frame ? s->message_frame : s->current_frame; }

// A break after the caret paragraph: the selection goes, the paragraph is
// split at the caret and keeps the break.
void InsertBreak(TextStory* s, Object* frame, uint8_t kind) {
  TextUndoFlush(s);
  TextTrackSelection(s, frame, 2, 0);
  // The caret's paragraph is read only after the selection is cleared, and marked before the
  // split. The host is not told here: each caller reports the change once its own follow-up work
  // is done.
  s->caret.para->break_after = kind;
  TextRecordsChanged();
  TextSplitParagraph(s, frame, 1, 1);
}

}  // namespace

// The story stores the one byte, not the time itself, which is what sets this apart from
// FieldInsertTime in insert mode.
void FieldInsertUpdatingTime(TextStory* story, Object* frame) { InsertText("\x03", story, frame); }

void FieldInsertUpdatingDate(TextStory* story, Object* frame) { InsertText("\x02", story, frame); }

void FieldInsertPageNumber(TextStory* story) {
  Object* frame = MessageFrame(story);
  // The null test comes first because the frame may be missing; a refused insertion leaves the
  // text untouched.
  if (!frame || !IsHeaderFooterFrame(frame)) {
    TextShowPosition(story, frame);
    return;
  }
  InsertText("\x01", story, frame);
}

void FieldInsertPageCount(TextStory* story) {
  Object* frame = MessageFrame(story);
  if (!frame || !IsHeaderFooterFrame(frame)) {
    TextShowPosition(story, frame);
    return;
  }
  InsertText("\x04", story, frame);
}

void TextInsertPageBreak(TextStory* story) {
  Object* frame = MessageFrame(story);
  if (!frame || !IsMainTextFrame(frame)) {
    TextShowPosition(story, frame);
    return;
  }
  InsertBreak(story, frame, kBreakPage);
  // The text is flowed through the frames before the recount below, and the host is told only
  // after both.
  TextFlowChain(story, frame, 0);
  // The text after the break needs its page now, not at the next edit that
  // changes a height.
  TextHeightChanged(kHeightRecount, story);
  TextHostCall(story->document ? story->document->world : nullptr, kHostOpChange, 0, 0, 0);
}

void TextInsertColumnBreak(TextStory* story) {
  Object* frame = MessageFrame(story);
  // Looser than the page break: any frame other than a header or footer accepts a column break.
  if (!frame || IsHeaderFooterFrame(frame)) {
    TextShowPosition(story, frame);
    return;
  }
  InsertBreak(story, frame, kBreakColumn);
  TextHostCall(story->document ? story->document->world : nullptr, kHostOpChange, 0, 0, 0);
}

void FieldSetClock(FieldClockFunc clock) { g_clock = clock; }

void FieldNow(FieldTime* out) {
  if (g_clock) {
    g_clock(out);
    return;
  }
  const std::time_t now = std::time(nullptr);
  // The C library counts years from 1900 and months from 0, so January 2024 arrives as 124 and 0
  // and leaves as 2024 and 1.
  std::tm local{};
  localtime_r(&now, &local);
  *out = FieldTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

void FieldFormatTime(char* out, TextStory* story) {
  // Emptied first, so a style that matches no case leaves an empty string. The story must not be
  // null, though it may have no document, in which case style 0 applies.
  out[0] = 0;
  FieldTime t{};
  FieldNow(&t);
  char mm[8], ss[8], hh[8];
  TwoDigits(mm, t.minute);
  TwoDigits(ss, t.second);
  TwoDigits(hh, t.hour);
  const int32_t style = story->document ? story->document->time_style : 0;
  const bool pm = t.hour >= 12;
  // Midnight and noon both read 12: hour 0 gives 12 AM, 12 gives 12 PM, and 21 gives 9 PM.
  const int32_t h12 = t.hour == 0 ? 12 : t.hour > 12 ? t.hour - 12 : t.hour;
  switch (style) {
    case 0:
      std::snprintf(out, kFieldTextMax, pm ? "%d:%s PM" : "%d:%s AM", h12, mm);
      break;
    case 1:
      std::snprintf(out, kFieldTextMax, pm ? "%d:%s:%s PM" : "%d:%s:%s AM", h12, mm, ss);
      break;
    case 2:
      std::snprintf(out, kFieldTextMax, "%d:%s:%s", t.hour, mm, ss);
      break;
    case 3:
      std::snprintf(out, kFieldTextMax, "%d:%s", t.hour, mm);
      break;
    case 4:
      // The one style that pads the hour, since it has no separators: 9:05:07 becomes 090507.
      std::snprintf(out, kFieldTextMax, "%s%s%s", hh, mm, ss);
      break;
    default:
      break;
  }
}

void FieldFormatDate(char* out, TextStory* story) {
  out[0] = 0;
  FieldTime t{};
  FieldNow(&t);
  const int32_t style = story->document ? story->document->date_style : 0;
  if (style > 15) return;
  // Adding 100 before the second remainder keeps y within 0 to 99 even for a negative year. Style
  // 2 prints y unpadded, so 2005 shows as 5 there and as 05 where yy is used.
  const int32_t d = t.day, m = t.month, yyyy = t.year, y = ((t.year % 100) + 100) % 100;
  char dd[8], mm[8], yy[8];
  TwoDigits(dd, d);
  TwoDigits(mm, m);
  TwoDigits(yy, y);
  // A month outside 1 to 12 gives empty names, so no message outside the two series is requested.
  const char* month = m >= 1 && m <= 12 ? MonthName(kMsgMonthFirst, m) : "";
  const char* mon = m >= 1 && m <= 12 ? MonthName(kMsgMonthShortFirst, m) : "";
  const int32_t n = kFieldTextMax;
  switch (style) {
    case 0:
      std::snprintf(out, n, "%s %d, %d", month, d, yyyy);
      break;
    case 1:
      std::snprintf(out, n, "%s %d, %d", mon, d, yyyy);
      break;
    case 2:
      std::snprintf(out, n, "%d %s %d", d, mon, y);
      break;
    case 3:
      std::snprintf(out, n, "%d %s %d", d, mon, yyyy);
      break;
    case 4:
      std::snprintf(out, n, "%d/%s/%s", m, dd, yy);
      break;
    case 5:
      std::snprintf(out, n, "%d-%s-%s", m, dd, yy);
      break;
    case 6:
      std::snprintf(out, n, "%s%s%s", yy, mm, dd);
      break;
    case 7:
      std::snprintf(out, n, "%d/%s/%s", d, mm, yy);
      break;
    case 8:
      std::snprintf(out, n, "%d-%s-%s", d, mm, yy);
      break;
    case 9:
      std::snprintf(out, n, "%d. %s %d", d, month, yyyy);
      break;
    case 10:
      std::snprintf(out, n, "%d/%s/%d", d, mm, yyyy);
      break;
    case 11:
      std::snprintf(out, n, "%d-%s-%d", d, mm, yyyy);
      break;
    case 12:
      std::snprintf(out, n, "%d.%s.%s", d, mm, yy);
      break;
    case 13:
      std::snprintf(out, n, "%d.%s.%d", d, mm, yyyy);
      break;
    case 14:
      std::snprintf(out, n, "%d/%s/%d", m, dd, yyyy);
      break;
    default:
      // Only style 15 arrives here, as larger values have already returned.
      std::snprintf(out, n, "%d-%s-%d", m, dd, yyyy);
      break;
  }
}

// Styles 1 and 2 are roman, 3 and 4 are letters, the even one of each pair in lower case. Zero has
// neither form, so it is written in decimal, as are style 0 and styles above 4. A null story also
// means decimal.
void FormatNumberStyle(uint16_t number, char* out, TextStory* story) {
  out[0] = 0;
  const int32_t style = story && story->document ? story->document->page_number_style : 0;
  if (style == 0 || number == 0 || style > 4) {
    std::snprintf(out, kFieldTextMax, "%d", number);
    return;
  }
  if (style == 1 || style == 2) {
    if (number == 65535) return;
    static constexpr int32_t kValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};
    static constexpr const char* kNumerals[] = {"M",  "CM", "D",  "CD", "C",  "XC", "L",
                                                "XL", "X",  "IX", "V",  "IV", "I"};
    int32_t rest = number;
    size_t used = 0;
    // The index moves on only when a value no longer fits, so numerals repeat as needed; the final
    // value 1 guarantees an end. 1994 gives M, CM, XC, IV, leaving 994, 94, 4 and 0.
    for (size_t i = 0; rest > 0;) {
      if (kValues[i] > rest) {
        ++i;
        continue;
      }
      const size_t len = std::strlen(kNumerals[i]);
      // Stops while there is still a byte left for the terminator.
      if (used + len >= static_cast<size_t>(kFieldTextMax)) break;
      std::memcpy(out + used, kNumerals[i], len);
      used += len;
      rest -= kValues[i];
    }
    out[used] = 0;
  } else {
    // Base 26 with digits A-Z, each position counting from 1.
    char reversed[8];
    int32_t count = 0;
    // Subtracting 1 first makes up for the missing zero digit. 53 gives A from 52 % 26, then rest
    // 2 gives B; reversed, that is BA. The largest number, 65535, needs four letters, CRXO.
    for (int32_t rest = number; rest > 0; rest = (rest - 1) / 26)
      reversed[count++] = static_cast<char>('A' + (rest - 1) % 26);
    for (int32_t i = 0; i < count; ++i) out[i] = reversed[count - 1 - i];
    out[count] = 0;
  }
  if (style == 2 || style == 4)
    for (char* c = out; *c; ++c)
      if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
}

int32_t FieldInsertTime(GInfo* g, TextStory* story, Object* frame, int32_t mode) {
  char text[kFieldTextMax];
  FieldFormatTime(text, story);
  if (mode == kFieldInsert) {
    InsertText(text, story, frame);
    return 0;
  }
  return Show(g, text, mode);
}

int32_t FieldInsertDate(GInfo* g, TextStory* story, Object* frame, int32_t mode) {
  char text[kFieldTextMax];
  FieldFormatDate(text, story);
  if (mode == kFieldInsert) {
    InsertText(text, story, frame);
    return 0;
  }
  return Show(g, text, mode);
}

int32_t FieldShowNumber(GInfo* g, char* buffer, Object* frame, int32_t mode, int32_t number) {
  // Only the low 16 bits of the number are formatted, and buffer must hold kFieldTextMax bytes.
  // Without a frame the number comes out in decimal.
  FormatNumberStyle(static_cast<uint16_t>(number), buffer, frame ? FrameStory(frame) : nullptr);
  return Show(g, buffer, mode == kFieldMeasure ? kFieldMeasure : kFieldDraw);
}

int32_t FieldShowPageNumber(GInfo* g, char* buffer, Object* frame, int32_t mode) {
  int32_t number = 0;
  TextViewCall(frame, kViewOpPageNumber, reinterpret_cast<intptr_t>(&number), 0);
  return FieldShowNumber(g, buffer, frame, mode, number);
}

int32_t FieldShowPageCount(GInfo* g, char* buffer, Object* frame, int32_t mode) {
  int32_t number = 0;
  // The last argument picks the page: 1 for the last one, where FieldShowPageNumber passes 0 for
  // the frame's own.
  TextViewCall(frame, kViewOpPageNumber, reinterpret_cast<intptr_t>(&number), 1);
  return FieldShowNumber(g, buffer, frame, mode, number);
}

int32_t NoteDrawNumber(GInfo* g, TextStory* story, Object* /*frame*/, int32_t mode) {
  char text[kFieldTextMax] = "";
  const int32_t marker = story->current_marker;
  // Tested before the series check, because 4095 is also above 2048 and would otherwise print a
  // number. With an offset of 1, markers 2 and 2050 both show 3.
  if (marker != kMarkerNoReference) {
    const int32_t number = marker >= kMarkerSecondSeries ? marker - kMarkerSecondSeries : marker;
    const int32_t offset = story->document ? story->document->note_offset : 0;
    std::snprintf(text, sizeof text, "%d", offset + number);
  }
  return Show(g, text, mode == kFieldMeasure ? kFieldMeasure : kFieldDraw);
}
