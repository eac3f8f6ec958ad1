/*
 * Turns engine times into text through templates of $variables, and date text back into times,
 * both by way of CalFields. Formatting splits the time with the task's offset and lets STR_expand
 * ask DateLookup for names; parsing tries the relative words first, then reads tokens into fields
 * by pattern, applies AM or PM and joins. Two time scales share the fields: seconds from 1904 and
 * minutes from the year 1. The task's DateState, made on first use, holds the offset, the field
 * order, the cached words and the export template.
 */
#include "fulltext/runtime/dates.h"

#include <cstring>
#include <ctime>

#include "fulltext/runtime/date_scanners.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
// Message numbers of the calendar words, indexed by the same slot as kWordDefault. The kSlot
// constants below give the start of each group (4 + 12 + 12 + 7 + 7 + 4 = 46 words), so a change
// in one table has to be made in the other and in the constants.
constexpr int kWordMessage[kDateWordCount] = {
    109, 110, 111, 112,                                     // relative words
    83,  84,  85,  86,  87,  88,  89,  90, 91, 92, 93, 94,  // month names
    71,  72,  73,  74,  75,  76,  77,  78, 79, 80, 81, 82,  // month abbreviations
    102, 103, 104, 105, 106, 107, 108,                      // weekday names
    95,  96,  97,  98,  99,  100, 101,                      // weekday abbreviations
    67,  68,  69,  70};                                     // AM PM A P
constexpr const char* kWordDefault[kDateWordCount] = {
    "yesterday", "today",  "now",      "tomorrow", "January",   "February", "March",    "April",
    "May",       "June",   "July",     "August",   "September", "October",  "November", "December",
    "Jan",       "Feb",    "Mar",      "Apr",      "May",       "Jun",      "Jul",      "Aug",
    "Sep",       "Oct",    "Nov",      "Dec",      "Sunday",    "Monday",   "Tuesday",  "Wednesday",
    "Thursday",  "Friday", "Saturday", "Sun",      "Mon",       "Tue",      "Wed",      "Thu",
    "Fri",       "Sat",    "AM",       "PM",       "A",         "P"};
constexpr char kDefaultExport[] = "$Dy $Mon $dd $hh24:$mi:$ss $yyyy";
constexpr int kSlotRelative = 0;
constexpr int kSlotMonth = 4;
constexpr int kSlotMonthAbbr = 16;
constexpr int kSlotDay = 28;
constexpr int kSlotDayAbbr = 35;
constexpr int kSlotAm = 42;
constexpr int kSlotA = 44;

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool Leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int MonthLength(int64_t y, int m) { return m == 1 && Leap(y) ? 29 : kMonthDays[m]; }

// Division rounding down, where C++ rounds toward zero: FloorDiv(-1, 1440) is -1, not 0. Times
// before an epoch thus land on the day before it, with a remainder that is not negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// Days from 1970-01-01 to a Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, which puts the leap day at the end of the year and out of the
  // month formula. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 gives 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Fields of a day count from 1970-01-01 (time of day left alone).
void CivilFromDays(int64_t z, CalFields* f) {
  // Undoes DaysFromCivil step by step. The original count is kept because yday and wday below are
  // taken from it, not from the shifted z.
  const int64_t days = z;
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2 ? 1 : 0;
  f->year = static_cast<int32_t>(y);
  f->month = m - 1;
  f->mday = d;
  // yday counts from 0 here, so 1 January is 0, while FieldsDays reads a yday without a day of the
  // month as counting from 1. Fields filled here have mday at 1 or more and so never take that
  // path.
  f->yday = static_cast<int32_t>(days - DaysFromCivil(y, 1, 1));
  // Sunday is 0. The added 7 keeps days before 1970 in range: day -1 gives (-1 + 7 + 4) % 7 = 3, a
  // Wednesday.
  f->wday = static_cast<int32_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

// Day number (from 1970) of the fields' date; false when the day does not exist.
bool FieldsDays(const CalFields* f, int64_t* days) {
  // mday 0 with a yday set marks a day-of-year date, as ParseFields makes from a five-digit
  // number. Day 65 of 1997 is 1 January plus 64 days, 6 March.
  if (f->mday == 0 && f->yday != 0) {
    const int len = Leap(f->year) ? 366 : 365;
    if (f->yday < 1 || f->yday > len) return false;
    *days = DaysFromCivil(f->year, 1, 1) + f->yday - 1;
    return true;
  }
  // The month has to be checked first, since MonthLength uses it as an index into kMonthDays.
  if (f->month < 0 || f->month > 11) return false;
  if (f->mday < 1 || f->mday > MonthLength(f->year, f->month)) return false;
  *days = DaysFromCivil(f->year, f->month + 1, f->mday);
  return true;
}

// Whether the time of day is one a clock shows: hour 0-23, minute 0-59,
// second 0-60 (a leap second).
bool TimeOfDayFits(const CalFields* f) {
  return f->hour >= 0 && f->hour <= 23 && f->minute >= 0 && f->minute <= 59 && f->second >= 0 &&
         f->second <= 60;
}

constexpr int kDayMinutes = 1440;
constexpr int64_t kRelativeDaysMax = 3660000;  // more than 1904 to 9999

// Both epochs are held as day counts from 1970, so they are negative (1904 is -24107). Splitting
// adds them to reach the 1970 scale of CivilFromDays, and joining subtracts them again.
const int64_t kEngineEpochDays = DaysFromCivil(1904, 1, 1);
const int64_t kLongEpochDays = DaysFromCivil(1, 1, 1);

// Makes the state on first use. It stays null when the allocation fails, so callers have to test
// it; DATE_stateinit itself must not call this, or the two would recurse.
DateState* State(Gsv* gsv) {
  if (gsv->date == nullptr && DATE_stateinit(gsv) != 0) return nullptr;
  return gsv->date;
}

// Minutes to add to GMT for local time; without a state, times are treated as GMT.
int Offset(Gsv* gsv) {
  DateState* s = State(gsv);
  return s != nullptr ? s->gmtoff : 0;
}

int CurrentYear(Gsv* gsv) {
  CalFields f{};
  DATE_split(gsv, TIME_now(gsv), &f);
  return f.year;
}

char Upper(Gsv* gsv, char c) { return static_cast<char>(gsv->lng.toupper[static_cast<uint8_t>(c)]); }
bool IsUpper(Gsv* gsv, char c) { return (gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeUpper) != 0; }

// ---------------------------------------------------------------------------
// Templates.

struct ExpandState {
  // The variable gmt replaces these fields in the middle of an expansion, so variables after it
  // print GMT while earlier ones keep local time.
  CalFields f;
  EngTime time;
  // Set when the fields came from a minute count. Then time is left at 0 and must not be split
  // again.
  bool long_time;
};

// Writes a calendar word shaped by the case of the variable as written.
int PutWord(Gsv* gsv, const char* written, const char* word, char* out, size_t room) {
  // Two capitals raise the whole word, one raises its first letter, and none leaves the word as
  // stored: for the word "Mar", MON gives "MAR" while Mon and mon both give "Mar". A word too long
  // for the room is cut to room - 1 bytes and still ends in a zero.
  const bool first = IsUpper(gsv, written[0]);
  const bool second = written[1] != 0 && IsUpper(gsv, written[1]);
  size_t n = 0;
  for (const char* p = word; *p != 0 && n + 1 < room; p++, n++) {
    char c = *p;
    if (first && second) {
      c = Upper(gsv, c);
    } else if (first && p == word) {
      c = Upper(gsv, c);
    }
    out[n] = c;
  }
  if (room > 0) out[n] = 0;
  return 0;
}

// Returns 0 whatever the formatter reports, because DateLookup takes 0 to mean that the name was a
// date variable.
int PutNumber(Gsv* gsv, char* out, size_t room, const char* format, int value) {
  STR_sprintf(gsv, out, static_cast<long>(room), format, value);
  return 0;
}

struct TextReader {
  Gsv* gsv;
  const char* p;
  bool upper;
};

int ReadText(void* argument) {
  auto* r = static_cast<TextReader*>(argument);
  const uint8_t c = static_cast<uint8_t>(*r->p);
  // The pointer stays on the closing zero, so the end can be reported again and DateVarOf can test
  // whether the whole name was read.
  if (c == 0) return -1;
  r->p++;
  return r->upper ? r->gsv->lng.toupper[c] : c;
}

// The variable a whole name stands for (kDvSS..kDvGMT), or 0.
int DateVarOf(Gsv* gsv, const char* name) {
  Scanner* scanner = SCAN_default(gsv);
  if (scanner == nullptr || ScanRewind(gsv, scanner) != 0) return 0;
  TextReader reader{gsv, name, false};
  const char* token = nullptr;
  const int kind = ScanNextToken(gsv, scanner, &token, ReadText, &reader);
  // Text left unread, or a token shorter than the name, means that only the front of the name is a
  // variable. For "HH24x" the scanner finds HH24, and the length test refuses it even if the x was
  // already read ahead.
  if (kind < kDvSS || kind > kDvGMT || *reader.p != 0 || std::strlen(token) != std::strlen(name)) return 0;
  return kind;
}

int DATE_var(Gsv* gsv, ExpandState* st, const char* name, char* out, size_t room) {
  const CalFields& f = st->f;
  // Hours 0 and 12 both show as 12, and 15 shows as 3.
  const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  switch (DateVarOf(gsv, name)) {
    case kDvSS:
      return PutNumber(gsv, out, room, "%02d", f.second);
    case kDvMI:
      return PutNumber(gsv, out, room, "%02d", f.minute);
    case kDvHH24:
      return PutNumber(gsv, out, room, "%02d", f.hour);
    case kDvHH:
    case kDvHH12:
      return PutNumber(gsv, out, room, "%02d", hour12);
    case kDvDD:
      return PutNumber(gsv, out, room, "%02d", f.mday);
    case kDvD0:
      return PutNumber(gsv, out, room, "%d", f.mday);
    case kDvDDD:
      return PutNumber(gsv, out, room, "%03d", f.yday + 1);
    case kDvMM:
      return PutNumber(gsv, out, room, "%02d", f.month + 1);
    case kDvM0:
      return PutNumber(gsv, out, room, "%d", f.month + 1);
    case kDvQ:
      // The month counts from 0, so March gives 2 / 3 + 1 = 1 and April 3 / 3 + 1 = 2.
      return PutNumber(gsv, out, room, "%d", f.month / 3 + 1);
    case kDvW:
      return PutNumber(gsv, out, room, "%d", f.wday);
    case kDvYY:
      return PutNumber(gsv, out, room, "%02d", f.year % 100);
    case kDvYYYY:
      return PutNumber(gsv, out, room, "%04d", f.year);
    case kDvANNO:
      return PutNumber(gsv, out, room, IsUpper(gsv, name[0]) ? "%R" : "%r", f.year);
    case kDvMON:
      return PutWord(gsv, name, DATE_word(gsv, kSlotMonthAbbr + f.month), out, room);
    case kDvMONTH:
      return PutWord(gsv, name, DATE_word(gsv, kSlotMonth + f.month), out, room);
    case kDvDY:
      return PutWord(gsv, name, DATE_word(gsv, kSlotDayAbbr + f.wday), out, room);
    case kDvDAY:
      return PutWord(gsv, name, DATE_word(gsv, kSlotDay + f.wday), out, room);
    case kDvAM:
      return PutWord(gsv, name, DATE_word(gsv, kSlotAm + (f.hour >= 12 ? 1 : 0)), out, room);
    case kDvAP:
      return PutWord(gsv, name, DATE_word(gsv, kSlotA + (f.hour >= 12 ? 1 : 0)), out, room);
    case kDvGMT:
      if (!st->long_time) {
        // DATE_split reads the offset from the task, so it is set to 0 for this one call and put
        // back at once; otherwise later dates of the task would print in GMT as well.
        const int saved = Offset(gsv);
        DATE_setgmtoff(gsv, 0);
        DATE_split(gsv, st->time, &st->f);
        DATE_setgmtoff(gsv, saved);
      }
      if (room > 0) out[0] = 0;
      return 0;
    default:
      return -1;
  }
}

// Date variables come before preferences, so a preference named like one cannot replace it in a
// template. For a name that is neither, -1 tells STR_expand that it is unknown.
int DateLookup(Gsv* gsv, void* argument, const char* name, char* out, size_t room) {
  auto* st = static_cast<ExpandState*>(argument);
  if (DATE_var(gsv, st, name, out, room) == 0) return 0;
  const char* pref = PREF_gettext(gsv, name);
  if (pref != nullptr) {
    STR_copy(gsv, out, pref, room);
    return 0;
  }
  return -1;
}

const char* ExportTemplate(Gsv* gsv) {
  DateState* s = State(gsv);
  if (s == nullptr) return kDefaultExport;
  // The first call picks the preference, then the message, then the built-in text, and keeps a
  // copy in the state. A changed preference therefore shows only after DATE_resetexport or
  // DATE_stateinit. The copy is needed since pref may point into the local buffer.
  if (s->export_template == nullptr) {
    const char* pref = PREF_gettext(gsv, "date_export");
    char text[256];
    if (pref == nullptr && MSG_lookup(gsv, kMsgExportTemplate, nullptr, nullptr, text) == 0) pref = text;
    if (pref == nullptr) pref = kDefaultExport;
    s->export_template = HEAP_strdup(gsv, gsv->heap, pref, kColourDefault);
    if (s->export_template == nullptr) return kDefaultExport;
  }
  return s->export_template;
}

int Format(Gsv* gsv, const char* tmpl, ExpandState* st, char* buffer, size_t size, ExpandVar* vars) {
  if (buffer == nullptr || size == 0) return -2;
  if (tmpl == nullptr) tmpl = ExportTemplate(gsv);
  // Without the scanner no date variable would be recognised and the template would come out with
  // its names unresolved, so the result is an empty text and a failure instead.
  if (SCAN_default(gsv) == nullptr) {
    STR_copy(gsv, buffer, "", size);
    return -2;
  }
  const int r = STR_expand(gsv, tmpl, buffer, size, nullptr, vars, DateLookup, st);
  return r == -2 ? -2 : 0;
}

// ---------------------------------------------------------------------------
// Parsing.

enum class Tok : uint8_t { kNum, kMonth, kZ };
// One meaningful piece of the date text. Separators, clock times, zones and unknown words make no
// Token, so the patterns see the same list for "6 March 1997" and "6-March-1997".
struct Token {
  Tok kind;
  int value;   // number, or month 0..11
  int digits;  // length of a number
};

enum class Role : uint8_t { kMonthNum, kDay, kYear, kHour, kMinute, kHhmm, kDdhhmm, kSkip, kMonthWord };
struct Entry {
  Tok tok;
  Role role;
};
// A row of token kinds and the field each one fills; only the first n entries count.
struct Pattern {
  int n;
  Entry e[5];
};

// The three-number readings, indexed by the task's order: "6 3 1997" is 3 June in the first row
// and 6 March in the second.
constexpr Pattern kOrderFirst[3] = {
    {3, {{Tok::kNum, Role::kMonthNum}, {Tok::kNum, Role::kDay}, {Tok::kNum, Role::kYear}}},
    {3, {{Tok::kNum, Role::kDay}, {Tok::kNum, Role::kMonthNum}, {Tok::kNum, Role::kYear}}},
    {3, {{Tok::kNum, Role::kYear}, {Tok::kNum, Role::kMonthNum}, {Tok::kNum, Role::kDay}}},
};
// Forms that do not depend on the task's order. Where two of equal length match, the earlier one
// wins, so the sequence of rows matters.
constexpr Pattern kCommon[] = {
    {3, {{Tok::kNum, Role::kDay}, {Tok::kMonth, Role::kMonthWord}, {Tok::kNum, Role::kYear}}},
    {4,
     {{Tok::kNum, Role::kDay},
      {Tok::kMonth, Role::kMonthWord},
      {Tok::kNum, Role::kYear},
      {Tok::kNum, Role::kHhmm}}},
    {3, {{Tok::kMonth, Role::kMonthWord}, {Tok::kNum, Role::kDay}, {Tok::kNum, Role::kYear}}},
    {2, {{Tok::kMonth, Role::kMonthWord}, {Tok::kNum, Role::kYear}}},
    {2, {{Tok::kNum, Role::kMonthNum}, {Tok::kNum, Role::kYear}}},
    {5,
     {{Tok::kNum, Role::kHour},
      {Tok::kNum, Role::kMinute},
      {Tok::kNum, Role::kDay},
      {Tok::kNum, Role::kMonthNum},
      {Tok::kNum, Role::kYear}}},
    {4,
     {{Tok::kNum, Role::kDdhhmm},
      {Tok::kZ, Role::kSkip},
      {Tok::kMonth, Role::kMonthWord},
      {Tok::kNum, Role::kYear}}},
};

// A first sieve that helps choose a pattern, by value for days and months and by length for years
// and packed times. It does not look at the calendar: day 31 passes for February too, and
// FieldsDays refuses it at the join.
bool NumPasses(const Token& t, Role role) {
  switch (role) {
    case Role::kMonthNum:
      return t.value >= 1 && t.value <= 12;
    case Role::kDay:
      return t.value >= 1 && t.value <= 31;
    case Role::kYear:
      return t.digits == 2 || t.digits == 4;
    case Role::kHour:
      return t.value < 25;
    case Role::kMinute:
      return t.value <= 60;
    case Role::kDdhhmm:
      return t.digits == 6;
    case Role::kHhmm:
      return t.digits == 4 || t.digits == 6;
    default:
      return true;
  }
}

// Compares only the first p.n tokens, so a pattern may match the front of a longer text;
// ParseFields prefers the pattern that covers the most tokens.
bool Matches(const Pattern& p, const Token* toks, int count) {
  if (p.n > count) return false;
  for (int i = 0; i < p.n; i++) {
    if (toks[i].kind != p.e[i].tok) return false;
    if (toks[i].kind == Tok::kNum && !NumPasses(toks[i], p.e[i].role)) return false;
  }
  return true;
}

struct Parsed {
  CalFields f{};
  // Set only by a time written with a colon, which then takes precedence over a packed time such
  // as 1430.
  bool time_given = false;
  int half = 0;  // 1 AM, 2 PM
};

struct ZoneName {
  const char* name;
  int minutes;
};
// Minutes east of GMT, the same sign as the task's offset: EST is five hours behind, -300. The
// names are in upper case because the words compared with them are.
constexpr ZoneName kZones[] = {{"GMT", 0},    {"EDT", -240}, {"EST", -300}, {"CDT", -300}, {"CST", -360},
                               {"MDT", -360}, {"MST", -420}, {"PDT", -420}, {"PST", -480}};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The caller vouches that n digits are there. Callers keep n at 9 or less, and 999999999 still
// fits an int.
int Digits(const char* p, int n) {
  int v = 0;
  for (int i = 0; i < n; i++) v = v * 10 + (p[i] - '0');
  return v;
}

// True when `word` (upper case) is at least 3 letters and starts month `m`.
int MonthOf(Gsv* gsv, const char* word, size_t len) {
  if (len < 3) return -1;
  for (int m = 0; m < 12; m++) {
    const char* name = DATE_word(gsv, kSlotMonth + m);
    if (std::strlen(name) < len) continue;
    bool same = true;
    // The stored month names come from the messages in mixed case, while word is already in upper
    // case, so only the name is raised here. "MAR" and "MARC" both give 2, for March.
    for (size_t i = 0; i < len && same; i++) same = Upper(gsv, name[i]) == word[i];
    if (same) return m;
  }
  return -1;
}

bool AssignYear(Gsv* gsv, const Token& t, CalFields* f) {
  int y = t.value;
  // Short years go through the window around the current year, so "97" depends on today's date.
  // Years of four digits are taken as written, from 1000 to 2999.
  if (t.digits <= 2) {
    y = DATE_windowyear(y, CurrentYear(gsv));
  } else if (t.digits != 4 || y < 1000 || y >= 3000) {
    return false;  // "0001" is the year 1, not 2001
  }
  f->year = y;
  return true;
}

// Reads up to four digits of a time part ("12" of "12:30").
int TimePart(const char** p) {
  // All digits are passed over but only the first four count, which keeps the value small.
  // "12345:00" gives hour 1234, which TimeOfDayFits refuses later. The pointer ends on the colon
  // or at the end of the token.
  const char* start = *p;
  while (IsDigit(**p)) (*p)++;
  const int n = static_cast<int>(*p - start);
  return Digits(start, n > 4 ? 4 : n);
}

// Parses the text into fields (steps after the relative words), token by
// token through the task's date-token scanner. False when it cannot be read.
bool ParseFields(Gsv* gsv, const char* text, Parsed* out) {
  DateState* s = State(gsv);
  Scanner* scanner = SCAN_dates(gsv);
  if (s == nullptr || scanner == nullptr || ScanRewind(gsv, scanner) != 0) return false;
  TextReader reader{gsv, text, true};
  char numtext[kDateMaxTokens][16];
  Token toks[kDateMaxTokens];
  int count = 0;
  CalFields& f = out->f;
  bool after_zone_word = false;  // the last token named a zone
  char zone_sign = 0;            // a sign right after a zone name
  for (;;) {
    const char* t = nullptr;
    const int kind = ScanNextToken(gsv, scanner, &t, ReadText, &reader);
    if (kind < 0 || kind == kDateTokLineEnd) break;
    // What the last token left is taken over and cleared here, so it reaches just one token
    // further. In "GMT+0100" the word sets after_zone_word, the plus turns it into zone_sign, and
    // the number then reads as an offset.
    const bool zone_word = after_zone_word;
    const char sign = zone_sign;
    after_zone_word = false;
    zone_sign = 0;
    const size_t n = std::strlen(t);
    switch (kind) {
      case kDateTokTime: {
        const char* p = t;
        f.hour = TimePart(&p);
        p++;
        f.minute = TimePart(&p);
        f.second = 0;
        if (*p == ':') {
          p++;
          f.second = TimePart(&p);
        }
        out->time_given = true;
        break;
      }
      case kDateTokZone:
      case kDateTokNumber: {
        // A numeric zone: a sign and four digits, at the start, after a
        // blank or right after a zone name ("GMT+0100"). Other digits there
        // are no offset, and the text is refused.
        const char* d = t;
        char zsign = sign;
        if (kind == kDateTokZone) {
          if (*d == ' ' || *d == '\t') d++;
          zsign = *d++;
        }
        const int digits = static_cast<int>(std::strlen(d));
        if (zsign != 0) {
          if (digits != 4) return false;
          const int hh = Digits(d, 2), mm = Digits(d + 2, 2);
          if (hh > 23 || mm > 59) return false;
          // An offset joined to a zone name is added to that zone, while one after a blank
          // replaces it: "EST+0100" gives 60 - 300 = -240, but "EST +0100" gives 60.
          f.zone = (zsign == '-' ? -1 : 1) * (hh * 60 + mm) + (sign != 0 ? f.zone : 0);
          f.zone_given = 1;
          break;
        }
        if (count < kDateMaxTokens) {
          Token& tok = toks[count];
          tok.kind = Tok::kNum;
          // digits keeps the full length although value uses at most 9 digits and numtext 15. A
          // 14-digit stamp is therefore read from numtext, and a lone number of 20 digits is still
          // refused for its length.
          tok.digits = digits;
          tok.value = Digits(d, digits > 9 ? 9 : digits);
          const int keep = digits < 15 ? digits : 15;
          std::memcpy(numtext[count], d, keep);
          numtext[count][keep] = 0;
          count++;
        }
        break;
      }
      case kDateTokHalf:
        if (out->half != 0) return false;  // "12:00 PM PM"
        out->half = t[0] == 'A' ? 1 : 2;
        break;
      case kDateTokZ:
        if (count < kDateMaxTokens) toks[count++] = Token{Tok::kZ, 0, 0};
        break;
      case kDateTokWord: {
        char word[32];
        const size_t keep = n < sizeof word - 1 ? n : sizeof word - 1;
        std::memcpy(word, t, keep);
        word[keep] = 0;
        const int m = MonthOf(gsv, word, n);
        if (m >= 0) {
          if (count < kDateMaxTokens) toks[count++] = Token{Tok::kMonth, m, 0};
          break;
        }
        // Months are tried before zones. A word that is neither, such as the THU of "Thu 6 Mar
        // 1997", is passed over without a token and does not fail the parse.
        for (const ZoneName& z : kZones) {
          if (std::strcmp(z.name, word) == 0) {
            f.zone_given = 1;
            f.zone = z.minutes;
            after_zone_word = true;
          }
        }
        break;
      }
      case kDateTokOther:
        // Other characters only separate: the hyphens of "1997-03-06" vanish and leave three
        // numbers.
        if (zone_word && (t[0] == '+' || t[0] == '-')) zone_sign = t[0];
        break;
      default:
        break;
    }
  }

  // A lone number is a packed date, and its length decides the layout: 97065 is a year and a day
  // of the year, 970306 year, month and day, and 19970306 the same with a full year. Ten, twelve
  // and fourteen digits add hour, minute and second. A time written with a colon beside a shorter
  // form stays in the fields.
  if (count == 1 && toks[0].kind == Tok::kNum) {
    const char* d = numtext[0];
    switch (toks[0].digits) {
      case 5:
        f.year = DATE_windowyear(Digits(d, 2), CurrentYear(gsv));
        // Day 0 sends FieldsDays to yday, which is why a yday of 0 has to be refused here: it
        // would no longer mark a day-of-year date.
        f.mday = 0;
        f.yday = Digits(d + 2, 3);
        if (f.yday == 0) return false;
        break;
      case 6:
        f.year = DATE_windowyear(Digits(d, 2), CurrentYear(gsv));
        // Month digits "00" become -1 here, and FieldsDays refuses them at the join.
        f.month = Digits(d + 2, 2) - 1;
        f.mday = Digits(d + 4, 2);
        break;
      case 8:
      case 10:
      case 12:
      case 14:
        f.year = Digits(d, 4);
        f.month = Digits(d + 4, 2) - 1;
        f.mday = Digits(d + 6, 2);
        if (toks[0].digits >= 10) f.hour = Digits(d + 8, 2);
        if (toks[0].digits >= 12) f.minute = Digits(d + 10, 2);
        if (toks[0].digits >= 14) f.second = Digits(d + 12, 2);
        break;
      default:
        return false;
    }
    return true;
  }

  const Pattern* best = nullptr;
  const Pattern* lists[2] = {&kOrderFirst[s->order >= 0 && s->order <= 2 ? s->order : 0], kCommon};
  const int sizes[2] = {1, static_cast<int>(sizeof kCommon / sizeof kCommon[0])};
  // The task's order goes first, and the common patterns are tried only when it leaves tokens
  // over. A later pattern wins only if it is longer: "6 March 1997 1430" matches the day, month,
  // year row and then the four-token row, which also reads the time.
  for (int l = 0; l < 2 && (best == nullptr || best->n < count); l++) {
    for (int i = 0; i < sizes[l]; i++) {
      const Pattern& pat = lists[l][i];
      if (!Matches(pat, toks, count)) continue;
      if (best == nullptr || pat.n > best->n) best = &pat;
      if (best->n == count) break;
    }
  }
  if (best == nullptr) return false;
  for (int i = 0; i < best->n; i++) {
    const Token& t = toks[i];
    switch (best->e[i].role) {
      case Role::kMonthNum:
        f.month = t.value - 1;
        break;
      case Role::kMonthWord:
        f.month = t.value;
        break;
      case Role::kDay:
        f.mday = t.value;
        break;
      case Role::kYear:
        if (!AssignYear(gsv, t, &f)) return false;
        break;
      case Role::kHour:
        f.hour = t.value;
        break;
      case Role::kMinute:
        f.minute = t.value;
        break;
      case Role::kDdhhmm:
        // For "251200Z JAN 1997" this gives day 25 at 12:00, and the Z makes it GMT whatever the
        // task's offset is.
        f.mday = Digits(numtext[i], 2);
        f.hour = Digits(numtext[i] + 2, 2);
        f.minute = Digits(numtext[i] + 4, 2);
        f.zone_given = 1;
        f.zone = 0;
        break;
      case Role::kHhmm:
        if (!out->time_given) {
          f.hour = Digits(numtext[i], 2);
          f.minute = Digits(numtext[i] + 2, 2);
          if (t.digits == 6) f.second = Digits(numtext[i] + 4, 2);
        }
        break;
      case Role::kSkip:
        break;
    }
  }
  return true;
}

// The relative word the text starts with: its slot, or -1; *rest is the text after it.
int RelativeWord(Gsv* gsv, const char* text, const char** rest) {
  for (int slot = kSlotRelative; slot < kSlotRelative + 4; slot++) {
    const char* word = DATE_word(gsv, slot);
    const size_t n = std::strlen(word);
    // A length of zero would compare equal with any text, so an empty word is passed over.
    if (n == 0) continue;
    if (gsv->lng.fold_compare_n(gsv, text, word, n) == 0) {
      *rest = text + n;
      return slot;
    }
  }
  return -1;
}

// Engine time of a relative word; false when the text does not start with
// one. *bad is set for a count of days past the calendar.
bool Relative(Gsv* gsv, const char* text, EngTime* out, bool* bad) {
  *bad = false;
  const char* rest = nullptr;
  const int slot = RelativeWord(gsv, text, &rest);
  if (slot < 0) return false;
  // Both tables follow the slots yesterday, today, now, tomorrow. Only "now" keeps the time of
  // day; the others start from local midnight.
  static constexpr bool kMidnight[4] = {true, true, false, true};
  static constexpr int kDays[4] = {-1, 0, 0, 1};
  const int row = slot - kSlotRelative;
  EngTime t = TIME_now(gsv);
  // Takes off the seconds since local midnight; the second remainder keeps them from being
  // negative. With an offset of 60 minutes, 23:00 GMT is (82800 + 3600) % 86400 = 0, already
  // midnight, and stays as it is.
  if (kMidnight[row]) t -= ((t + Offset(gsv) * 60LL) % kDaySeconds + kDaySeconds) % kDaySeconds;
  if (*rest == '+' || *rest == '-') {
    const int64_t n = STR_atol(rest + 1);
    // Days beyond the whole calendar (1904 to 9999) give no date.
    if (n < 0 || n > kRelativeDaysMax) {
      *out = 0;
      *bad = true;
      return true;
    }
    // The count was limited above, so the product stays far inside 64 bits. The word's own day
    // comes on top: "tomorrow+2" is three days after today's midnight.
    t += (*rest == '-' ? -n : n) * kDaySeconds;
  }
  t += kDays[row] * kDaySeconds;
  *out = t;
  return true;
}

// 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15. An hour above 12 is already on the 24-hour
// clock and is left alone, so "15:00 PM" is 15.
void ApplyHalf(Parsed* p) {
  if (p->half != 0 && p->f.hour <= 12) p->f.hour = p->half == 2 ? p->f.hour % 12 + 12 : p->f.hour % 12;
}

}  // namespace

EngTime TIME_now(Gsv* gsv) { return TIME_fromsys(gsv, TIME_sys()); }

int64_t TIME_sys() { return static_cast<int64_t>(std::time(nullptr)); }

// The shift has to agree with kEngineEpochDays, or a time from the system clock would split into
// the wrong day.
EngTime TIME_fromsys(Gsv*, int64_t system_seconds) { return system_seconds + kSysToEngineSeconds; }

void DATE_split(Gsv* gsv, EngTime time, CalFields* out) {
  *out = CalFields{};
  // In 128 bits: the offset may carry a time near either end of the scale
  // past 64 bits; the day count that results always fits.
  const __int128 s = static_cast<__int128>(time) + Offset(gsv) * 60LL;
  // Division rounds toward zero, so a negative remainder takes one more day off. One second before
  // the epoch is day -1 with 86399 seconds left, 23:59:59.
  const int64_t days = static_cast<int64_t>(s / kDaySeconds - (s % kDaySeconds < 0 ? 1 : 0));
  const int64_t rem = static_cast<int64_t>(s - static_cast<__int128>(days) * kDaySeconds);
  CivilFromDays(days + kEngineEpochDays, out);
  out->hour = static_cast<int32_t>(rem / 3600);
  out->minute = static_cast<int32_t>(rem / 60 % 60);
  out->second = static_cast<int32_t>(rem % 60);
}

void DATE_splitminutes(Gsv* gsv, LongTime time, CalFields* out) {
  *out = CalFields{};
  // Widened before the offset is added, so a time near the end of its range cannot overflow.
  const int64_t m = static_cast<int64_t>(time) + Offset(gsv);
  const int64_t days = FloorDiv(m, 1440);
  const int64_t rem = m - days * 1440;
  CivilFromDays(days + kLongEpochDays, out);
  out->hour = static_cast<int32_t>(rem / 60);
  out->minute = static_cast<int32_t>(rem % 60);
}

int DATE_join(Gsv* gsv, const CalFields* f, EngTime* out) {
  *out = 0;
  int64_t days = 0;
  // The year range is tested before any day is computed. The result was set to 0 above, so after
  // each failure the caller holds "no time".
  if (f->year < kDateMinYear || f->year > kDateMaxYear || !FieldsDays(f, &days) || !TimeOfDayFits(f))
    return -2;
  // A zone from the text takes the place of the task's offset. It is subtracted to reach GMT:
  // 12:00 at -300 minutes is 17:00 GMT.
  const int64_t zone = f->zone_given != 0 ? f->zone : Offset(gsv);
  // A single offset stays under a day, but a sum with a zone name may not: "EST-2359" gives -1439
  // - 300 = -1739 and is refused.
  if (zone <= -kDayMinutes || zone >= kDayMinutes) return -2;
  const int64_t t = (((days - kEngineEpochDays) * 24 + f->hour) * 60 + f->minute - zone) * 60 + f->second;
  // 0 is "no time" (it prints as "Invalid Date"): the first second of 1904
  // GMT cannot be told from it and is refused with the times before it.
  if (t <= 0) return -2;
  *out = t;
  return 0;
}

int DATE_joinminutes(Gsv* gsv, const CalFields* f, LongTime* out) {
  *out = 0;
  int64_t days = 0;
  if (f->year < kLongMinYear || f->year > kLongMaxYear || !FieldsDays(f, &days) || !TimeOfDayFits(f))
    return -2;
  const int64_t zone = f->zone_given != 0 ? f->zone : Offset(gsv);
  if (zone <= -kDayMinutes || zone >= kDayMinutes) return -2;
  // Counts whole minutes, so the second is checked but does not enter the result.
  const int64_t t = ((days - kLongEpochDays) * 24 + f->hour) * 60 + f->minute - zone;
  if (t < 0 || t > INT32_MAX) return -2;
  *out = static_cast<LongTime>(t);
  return 0;
}

int DATE_tostr(Gsv* gsv, const char* tmpl, EngTime time, char* buffer, size_t size) {
  return DATE_tostrvars(gsv, tmpl, time, buffer, size, nullptr);
}

int DATE_tostrvars(Gsv* gsv, const char* tmpl, EngTime time, char* buffer, size_t size, ExpandVar* vars) {
  if (time == 0) {
    STR_copy(gsv, buffer, "Invalid Date", size);
    return -2;
  }
  ExpandState st{};
  st.time = time;
  DATE_split(gsv, time, &st.f);
  return Format(gsv, tmpl, &st, buffer, size, vars);
}

int DATE_tostr_checked(Gsv* gsv, const char* tmpl, LongTime time, char* buffer, size_t size) {
  if (time == 0) {
    STR_copy(gsv, buffer, "Invalid Date", size);
    return -2;
  }
  ExpandState st{};
  st.long_time = true;
  DATE_splitminutes(gsv, time, &st.f);
  return Format(gsv, tmpl, &st, buffer, size, nullptr);
}

// The text lives in the task's state and is overwritten by the next call, so a caller that wants
// to keep it has to copy it. Null means that there is no state.
const char* DATE_nowtext(Gsv* gsv) {
  DateState* s = State(gsv);
  if (s == nullptr) return nullptr;
  DATE_tostr(gsv, kDateNowTemplate, TIME_now(gsv), s->now, sizeof s->now);
  return s->now;
}

int DATE_parse(Gsv* gsv, const char* text, EngTime* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return -2;
  bool bad = false;
  if (Relative(gsv, text, out, &bad)) return bad ? -2 : 0;
  Parsed p;
  if (!ParseFields(gsv, text, &p)) return -2;
  // AM and PM have to be applied before the join, which knows only the 24-hour clock.
  ApplyHalf(&p);
  return DATE_join(gsv, &p.f, out);
}

int DATE_parseabs(Gsv* gsv, const char* text, LongTime* out) {
  *out = 0;
  if (text == nullptr || *text == 0) return -2;
  EngTime t = 0;
  Parsed p;
  bool bad = false;
  if (Relative(gsv, text, &t, &bad)) {
    if (bad) return -2;
    // The split and the join use the same offset, so the change of scale keeps the moment, less
    // its seconds.
    DATE_split(gsv, t, &p.f);
    return DATE_joinminutes(gsv, &p.f, out);
  }
  if (!ParseFields(gsv, text, &p)) return -2;
  ApplyHalf(&p);
  return DATE_joinminutes(gsv, &p.f, out);
}

int DATE_setorder(Gsv* gsv, const char* name) {
  DateState* s = State(gsv);
  if (s == nullptr) return -2;
  // A null name goes back to the default order. An unknown name posts an error and leaves the
  // order as it was.
  if (name == nullptr) {
    s->order = kDateMDY;
    return 0;
  }
  struct Order {
    const char* name;
    DateOrder order;
  };
  static constexpr Order kOrders[] = {
      {"MDY", kDateMDY}, {"DMY", kDateDMY}, {"YMD", kDateYMD}, {"USA", kDateMDY}, {"EUR", kDateDMY}};
  for (const Order& o : kOrders) {
    if (gsv->lng.fold_compare(gsv, name, o.name) == 0) {
      s->order = o.order;
      return 0;
    }
  }
  MSG_push(gsv, kMsgError, kMsgDateOrder, name);
  return -2;
}

void DATE_setgmtoff(Gsv* gsv, int minutes) {
  DateState* s = State(gsv);
  if (s != nullptr) s->gmtoff = minutes;
}

void DATE_sysgmtoff(Gsv*, int* minutes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  *minutes = static_cast<int>(local.tm_gmtoff / 60);
}

int DATE_stateinit(Gsv* gsv) {
  if (gsv->date == nullptr) {
    gsv->date = static_cast<DateState*>(HEAP_alloc(gsv, gsv->heap, sizeof(DateState), kColourDefault));
    if (gsv->date == nullptr) return -2;
  } else {
    // On a second call the cached texts are freed before the state is cleared, since clearing
    // drops the only pointers to them. Words handed out earlier by DATE_word are no longer valid
    // after this.
    for (char*& w : gsv->date->words) {
      if (w != nullptr) HEAP_free(gsv, gsv->heap, w);
    }
    if (gsv->date->export_template != nullptr) HEAP_free(gsv, gsv->heap, gsv->date->export_template);
    *gsv->date = DateState{};
  }
  int minutes = 0;
  DATE_sysgmtoff(gsv, &minutes);
  gsv->date->gmtoff = minutes;
  return 0;
}

void DATE_resetexport(Gsv* gsv) {
  // Reads the pointer directly rather than through State, so that a reset does not create a state
  // just to find nothing in it.
  DateState* s = gsv->date;
  if (s != nullptr && s->export_template != nullptr) {
    HEAP_free(gsv, gsv->heap, s->export_template);
    s->export_template = nullptr;
  }
}

int64_t DATE_bucket(Gsv* gsv, EngTime time) {
  const __int128 local = static_cast<__int128>(time) + Offset(gsv) * 60LL;
  // Rounds down, so times before the epoch fall in the bucket below and not in bucket 0.
  const __int128 bucket = local / kBucketSeconds - (local % kBucketSeconds < 0 ? 1 : 0);
  int64_t result = static_cast<int64_t>(bucket * 256);  // fits: |bucket| < 2^63 / 22,118,400
  // Multiplying by 256 leaves the low eight bits clear; the lowest one marks a time that is
  // exactly local midnight, such as a date given without a time.
  if (local % kDaySeconds == 0) result |= 1;
  return result;
}

const char* DATE_word(Gsv* gsv, int slot) {
  if (slot < 0 || slot >= kDateWordCount) return "";
  DateState* s = State(gsv);
  if (s == nullptr) return kWordDefault[slot];
  // Each word is looked up once and then kept until DATE_stateinit. A message that is absent or
  // empty falls back to the English word, as does a failed copy, so the result is never null. The
  // text belongs to the state, and callers must not free it.
  if (s->words[slot] == nullptr) {
    char text[256];
    const char* word = kWordDefault[slot];
    if (MSG_lookup(gsv, kWordMessage[slot], nullptr, nullptr, text) == 0 && text[0] != 0) word = text;
    s->words[slot] = HEAP_strdup(gsv, gsv->heap, word, kColourDefault);
    if (s->words[slot] == nullptr) return kWordDefault[slot];
  }
  return s->words[slot];
}

int DATE_windowyear(int two_digits, int now_year) {
  const int first = now_year - kYearWindowPast;
  // Puts the two digits into the century of the window's first year and moves on by 100 when that
  // falls before the window. If first is 1947, 97 gives 1997, 47 gives 1947, and 46 gives 1946 and
  // so 2046.
  int year = first - first % 100 + two_digits;
  if (year < first) year += 100;
  return year;
}
