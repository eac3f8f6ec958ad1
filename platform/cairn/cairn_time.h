// Platform times (CairnTime, cairn_types.h): build, compare, split into words,
// and convert to and from text by the international settings.
#ifndef PLATFORM_CAIRN_CAIRN_TIME_H_
#define PLATFORM_CAIRN_CAIRN_TIME_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Constants of CairnTimeConstant and CairnTimeIsConstant.
#define CAIRN_TIME_MINIMUM 0
#define CAIRN_TIME_MAXIMUM 1

// Flag bits of CairnIntlSettings.flags.
#define CAIRN_INTL_CLOCK_24 0x0001  // 24-hour clock (else AM/PM)
#define CAIRN_INTL_DATE_MDY 0x0020  // month/day/year (else by date_order)
#define CAIRN_INTL_DATE_DMY 0x0040
#define CAIRN_INTL_DATE_YMD 0x0080

// International settings: how times are written and read (139 bytes as the
// callers copy it; texts are NUL-terminated).
typedef struct CairnIntlSettings {
  uint16_t flags;
  char am_text[8];
  char pm_text[8];
  char currency[8];
  char thousands[4];
  char decimal[4];
  char date_sep[4];
  char time_sep[4];
  char reserved[97];
} __attribute__((packed)) CairnIntlSettings;

// Formats of CairnTimeToText / CairnTextToTime, one byte each.
typedef struct CairnTimeFormat {
  uint8_t date;   // 0 full date, 1 without year, 3 no date
  uint8_t time;   // 0 hours, minutes, seconds; 1 hours and minutes; 3 no time
  uint8_t zone;   // 0 (times are UTC)
  uint8_t style;  // 0
} CairnTimeFormat;

// The current time.
CAIRN_API void CairnTimeNow(CairnTime* out);
// Sets *out to a constant (CAIRN_TIME_MINIMUM, CAIRN_TIME_MAXIMUM).
CAIRN_API void CairnTimeConstant(uint16_t which, CairnTime* out);
// 1 when `t` equals the constant, else 0.
CAIRN_API int CairnTimeIsConstant(const CairnTime* t, uint16_t which);
// -1, 0 or 1 as a is before, equal to or after b.
CAIRN_API int CairnTimeCompare(const CairnTime* a, const CairnTime* b);
// The first (low) word of an 8-byte value (a CairnTime or a CairnId8), and
// the second (high) word of a time and of an id.
CAIRN_API uint32_t CairnTimeWord0(const void* value8);
CAIRN_API uint32_t CairnTimeWord1(const CairnTime* t);
CAIRN_API uint32_t CairnId8Word1(const CairnId8* id);
// Builds a time from its two words.
CAIRN_API void CairnTimeFromWords(uint32_t word0, uint32_t word1, CairnTime* out);
// Builds a time from a calendar date and time of day (UTC); fields out of
// range give CAIRN_ERR_BAD_ARGUMENT.
CAIRN_API CairnStatus CairnTimeFromParts(int year, int month, int day, int hour, int minute, int second,
                                         int microsecond, CairnTime* out);
// Splits a time into calendar parts (any pointer may be null).
CAIRN_API void CairnTimeToParts(const CairnTime* t, int* year, int* month, int* day, int* hour, int* minute,
                                int* second, int* microsecond);
// Adds (or with negative values subtracts) days and seconds.
CAIRN_API void CairnTimeAdjust(CairnTime* t, int32_t days, int32_t seconds);
// The current international settings: 24-hour clock, month/day/year with "/"
// and ":" unless the settings "CAIRN_DATE_ORDER" ("DMY", "YMD") say otherwise.
CAIRN_API void CairnIntlGet(CairnIntlSettings* out);
// Writes a time as text ("03/05/1997 14:02:09") into `out` (size bytes);
// `intl` and `format` may be null for the current settings and the full form.
CAIRN_API CairnStatus CairnTimeToText(const CairnIntlSettings* intl, const CairnTimeFormat* format,
                                      const CairnTime* t, char* out, uint16_t size, uint16_t* len);
// Reads a time from `len` bytes of text in the order of `intl` (null: current
// settings); the date is required, a time of day optional (with AM/PM text in
// the 12-hour form). CAIRN_ERR_BAD_ARGUMENT for text that is not a time.
CAIRN_API CairnStatus CairnTextToTime(const CairnIntlSettings* intl, const CairnTimeFormat* format,
                                      const char* text, uint16_t len, CairnTime* out);
// Milliseconds of a monotonic clock, for timing traces.
CAIRN_API uint32_t CairnTimerMilliseconds(void);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_TIME_H_
