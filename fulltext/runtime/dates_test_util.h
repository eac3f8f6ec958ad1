// Test helper: the calendar fields of the afternoon the date tests format,
// Thursday 6 March 1997 at 15:04.
#ifndef FULLTEXT_RUNTIME_DATES_TEST_UTIL_H_
#define FULLTEXT_RUNTIME_DATES_TEST_UTIL_H_

#include "fulltext/runtime/dates.h"

inline CalFields SampleAfternoon() {
  CalFields f{};
  f.year = 1997;
  f.month = 2;  // March, months counting from 0
  f.mday = 6;
  f.hour = 15;
  f.minute = 4;
  return f;
}

#endif  // FULLTEXT_RUNTIME_DATES_TEST_UTIL_H_
