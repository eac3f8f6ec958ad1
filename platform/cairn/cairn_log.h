// The core's log and its error events.
//
// Log lines go to "cairn.log" in the data folder and to the log sink when one
// is set (tests read it). CairnLogPrintf formats like printf; a text that does
// not end in a line break gets one. CairnLogEvent writes the text of a message
// code (cairn_status.h) formatted with its arguments.
#ifndef PLATFORM_CAIRN_CAIRN_LOG_H_
#define PLATFORM_CAIRN_CAIRN_LOG_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_LOG_NAME "cairn.log"

// Receives each finished log line (without its line break); `context` is the
// value given to CairnLogSetSink. Called under the log's lock, from any thread.
typedef void (*CairnLogSink)(void* context, const char* line);

CAIRN_API void CairnLogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs the event `code`: its message text formatted with the arguments, which
// are those its text names (for the full-text events: 0x0F14 a text, 0x0F16 a
// number, 0x0F18 a text, 0x0F19 a number, a number and a text). `reserved1` and
// `reserved2` must be 0. An unknown code logs "event 0x%04X".
CAIRN_API void CairnLogEvent(uint16_t code, int reserved1, int reserved2, ...);

// Installs (or with null removes) the log sink. Returns nothing.
CAIRN_API void CairnLogSetSink(CairnLogSink sink, void* context);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_LOG_H_
