// Internal errors: faults of the engine's own code or of a caller's use of an
// engine function (a zero-length allocation, a bad heap block, an invalid
// format), as opposed to errors of the data.
//
// A code of 0 or more, or any code while debug flag 0x0001 is set, is posted
// as message -3 "Internal error: %$1s" (level 2 for a code of 0 or more, 1
// below). A negative code otherwise writes "Internal error: ..." to the display
// and marks the task failed; its owner's ENG_end frees it. Never fails;
// returns the code.
#ifndef FULLTEXT_RUNTIME_IERR_H_
#define FULLTEXT_RUNTIME_IERR_H_

#include "fulltext/runtime/fmt_arg.h"
#include "fulltext/runtime/gsv.h"

int IERR_reportv(Gsv* gsv, int code, const char* format, FmtArgs args);

template <typename... A>
int IERR_report(Gsv* gsv, int code, const char* format, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return IERR_reportv(gsv, code, format, pack.span());
}

// Reports "error %d" with the number as an internal error of code -1; -1.
int IERR_number(Gsv* gsv, int number);
// Reports "<name> Failed" as an internal error of code -1; -1.
int IERR_failed(Gsv* gsv, const char* name);

#endif  // FULLTEXT_RUNTIME_IERR_H_
