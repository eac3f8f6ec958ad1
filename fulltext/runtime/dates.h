// Dates and times of the engine.
//
// Two time scales:
//  - engine time (`EngTime`): seconds since 1904-01-01 00:00 GMT. It is kept
//    in 64 bits so that every date from 1904 to 9999 can be joined, split and
//    printed; files and records that store it in 32 bits hold the low word.
//  - long time (`LongTime`): 32-bit minutes since 0001-01-01 00:00 GMT on the
//    Gregorian calendar, for date fields of documents (years 1000 to 2999).
//
// The task's date state (gsv->date) holds the GMT offset, the date order,
// the calendar words (from the message database, with English built in when
// the database has none) and the cached export template. It is made on first
// use, lives in the task heap and goes with the task.
//
// Two-digit years are read with a sliding window: the year that falls within
// 80 years before and 19 years after the current year (in 2026, 46 is 1946
// and 45 is 2045).
//
// Failures: out-of-range fields give -2 and a zero result, without a message;
// an unknown date order posts Error -32753.
#ifndef FULLTEXT_RUNTIME_DATES_H_
#define FULLTEXT_RUNTIME_DATES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/str_expand.h"

using EngTime = int64_t;
using LongTime = int32_t;

inline constexpr int64_t kSysToEngineSeconds = 2082844800;  // 1904-01-01 to 1970-01-01
inline constexpr int64_t kBucketSeconds = 22118400;         // 256 days
inline constexpr int kDateWordCount = 46;
inline constexpr int kDateTextSize = 32;
inline constexpr int kDateMaxTokens = 63;
inline constexpr int kDateMinYear = 1904;
inline constexpr int kDateMaxYear = 9999;
inline constexpr int kLongMinYear = 1000;
inline constexpr int kLongMaxYear = 2999;
inline constexpr int kYearWindowPast = 80;    // two-digit years: up to 80 years back
inline constexpr int kMsgDateOrder = -32753;  // (name)
inline constexpr int kMsgExportTemplate = 64;
inline constexpr char kDateNowTemplate[] = "$Dy $Mon $dd $hh24:$mi:$ss $yyyy";

// Date orders.
enum DateOrder : int32_t { kDateMDY = 0, kDateDMY = 1, kDateYMD = 2 };

// Calendar fields of a split time.
struct CalFields {
  int32_t second;
  int32_t minute;
  int32_t hour;        // 0..23
  int32_t mday;        // 1..31; 0: the day of year counts
  int32_t month;       // 0..11
  int32_t year;        // full year
  int32_t wday;        // 0 Sunday
  int32_t yday;        // split: from 0; join (when mday is 0): from 1
  int32_t zone_given;  // the zone below is used instead of the task's offset
  int32_t zone;        // minutes east of GMT
};

struct DateState {
  char* words[kDateWordCount];  // task heap copies, loaded on first use
  int32_t gmtoff;               // minutes; local time = GMT + offset
  int32_t order;                // DateOrder
  int32_t loaded;
  char now[kDateTextSize];
  char* export_template;  // task heap copy, or null
};

EngTime TIME_now(Gsv* gsv);
int64_t TIME_sys();
EngTime TIME_fromsys(Gsv* gsv, int64_t system_seconds);

void DATE_split(Gsv* gsv, EngTime time, CalFields* out);
void DATE_splitminutes(Gsv* gsv, LongTime time, CalFields* out);
// 0, or -2 with *out 0 when the year is outside 1904..9999, the day does not
// exist or the result falls before the start of engine time.
int DATE_join(Gsv* gsv, const CalFields* fields, EngTime* out);
// 0, or -2 with *out 0 outside 1000..2999 or for a day that does not exist.
int DATE_joinminutes(Gsv* gsv, const CalFields* fields, LongTime* out);

// Formats a time with a "$" template (null: the export template). Time 0
// writes "Invalid Date" and returns -2. `vars` is looked up before the date
// variables, preferences and the environment. 0 or -2 (also when the text was
// cut to the buffer).
int DATE_tostr(Gsv* gsv, const char* tmpl, EngTime time, char* buffer, size_t size);
int DATE_tostrvars(Gsv* gsv, const char* tmpl, EngTime time, char* buffer, size_t size, ExpandVar* vars);
int DATE_tostr_checked(Gsv* gsv, const char* tmpl, LongTime time, char* buffer, size_t size);
// The current time as "$Dy $Mon $dd $hh24:$mi:$ss $yyyy" in the date state's
// buffer; null when the state cannot be made.
const char* DATE_nowtext(Gsv* gsv);

// 0, or -2 with *out 0.
int DATE_parse(Gsv* gsv, const char* text, EngTime* out);
int DATE_parseabs(Gsv* gsv, const char* text, LongTime* out);

int DATE_setorder(Gsv* gsv, const char* name);
void DATE_setgmtoff(Gsv* gsv, int minutes);
void DATE_sysgmtoff(Gsv* gsv, int* minutes);
// Creates or clears the date state and takes the system zone's offset; 0 or
// -2 without memory.
int DATE_stateinit(Gsv* gsv);
void DATE_resetexport(Gsv* gsv);
int64_t DATE_bucket(Gsv* gsv, EngTime time);

// The calendar word of a slot (0..45), loaded on first use; never null.
const char* DATE_word(Gsv* gsv, int slot);
// The full year of a two-digit year in the sliding window around `now_year`.
int DATE_windowyear(int two_digits, int now_year);

#endif  // FULLTEXT_RUNTIME_DATES_H_
