// The two scanners of the date code, compiled from their rules when the
// engine is built and kept in the program as saved-scanner bytes:
//  - the date-name scanner (SCAN_default) tells the variables of a date
//    template ("$hh24", "$Mon", ...), whatever their case;
//  - the date-token scanner (SCAN_dates) splits a date text, mapped to upper
//    case, into numbers, words, times, zones and single characters.
// Each task copies a scanner on first use; the copy is static (nothing loads
// over it) and goes with the task.
#ifndef FULLTEXT_RUNTIME_DATE_SCANNERS_H_
#define FULLTEXT_RUNTIME_DATE_SCANNERS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/scanner.h"

// Tokens of the date-token scanner.
enum DateToken : int {
  kDateTokNumber = 100,   // a run of digits
  kDateTokWord = 101,     // a run of letters
  kDateTokTime = 102,     // digits ':' digits, optionally ':' digits
  kDateTokLineEnd = 103,  // ends the text
  kDateTokOther = 104,    // any other single character
  kDateTokHalf = 111,     // "AM" or "PM"
  kDateTokZ = 112,        // the letter Z alone
  kDateTokZone = 113,     // a blank (or the start), a sign and digits: a numeric zone
};

// Tokens of the date-name scanner: the template variables, in any case.
enum DateVarToken : int {
  kDvSS = 1,
  kDvMI,
  kDvHH24,
  kDvHH,
  kDvHH12,
  kDvDD,
  kDvD0,
  kDvDDD,
  kDvMM,
  kDvM0,
  kDvQ,
  kDvW,
  kDvYY,
  kDvYYYY,
  kDvANNO,
  kDvMON,
  kDvMONTH,
  kDvDY,
  kDvDAY,
  kDvAM,
  kDvAP,
  kDvGMT,
  kDvOther = 99,  // any character that starts no variable
};

inline constexpr int kDateNameScanner = 0;
inline constexpr int kDateTokenScanner = 1;

// Adds the rules of one scanner (kDateNameScanner or kDateTokenScanner) to an
// empty scanner. 0 or the scanner's Error.
int DateScannerRules(Gsv* gsv, Scanner* scanner, int which);

// The task's date-name and date-token scanners, copied on first use; null
// (after the loader's Error) when the kept bytes do not load.
Scanner* SCAN_default(Gsv* gsv);
Scanner* SCAN_dates(Gsv* gsv);

// The saved-scanner bytes the build made from the rules (scan_tables.cc in
// the build tree).
extern const uint8_t kScanDefaultTable[];
extern const size_t kScanDefaultTableSize;
extern const uint8_t kScanDatesTable[];
extern const size_t kScanDatesTableSize;

#endif  // FULLTEXT_RUNTIME_DATE_SCANNERS_H_
