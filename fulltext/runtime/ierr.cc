#include "fulltext/runtime/ierr.h"

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/str_format.h"

int IERR_reportv(Gsv* gsv, int code, const char* format, FmtArgs args) {
  // An internal error raised while one is being reported is not reported
  // again, so a fault in the reporting path cannot loop.
  if (gsv == nullptr || gsv->ierr_depth > 0) return code;
  gsv->ierr_depth++;
  char text[256];
  STR_format(gsv, text, sizeof text, format, args, nullptr, nullptr);
  if (code >= 0 || (gsv->debug & kDebugIerrPosted)) {
    MSG_push(gsv, code >= 0 ? kMsgError : kMsgFatal, kMsgFormatArg, "Internal error: %$1s", text);
  } else {
    MSG_displayf(gsv, "Internal error: %s\a\n", text);
    ENG_exitcode(gsv, code);  // marks the task failed; its owner frees it
  }
  gsv->ierr_depth--;
  return code;
}

int IERR_number(Gsv* gsv, int number) { return IERR_report(gsv, -1, "error %d", number); }

int IERR_failed(Gsv* gsv, const char* name) { return IERR_report(gsv, -1, "%s Failed", name); }
