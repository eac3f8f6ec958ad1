// The error state: one per process, holding the code and text of the most
// recent failure.
//
// A failing function sets the state with ErrGen and returns the same code;
// callers pass the code up unchanged and the host decides when to show the
// text (ErrReport) or fetch it (ErrGetText). A code returned without a text
// (for instance 612, no event pending) leaves the text as it was: only ErrGen
// and ErrReplace write it. Texts are formatted with printf rules, bounded to
// the 640-byte buffer (longer texts are cut, never written past it). The state
// is not locked: the core is used from one thread.
#ifndef CORE_ERROR_STATE_H_
#define CORE_ERROR_STATE_H_

#include <cstdint>

#include "platform/export.h"

// Bytes of the error text buffer, NUL included.
inline constexpr int kErrTextBytes = 640;

// Sets the code and formats the text (an empty text for a null format);
// returns the code.
KRO_EXPORT int32_t ErrGen(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same as ErrGen.
KRO_EXPORT int32_t ErrReplace(int32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sets the code to 0; the text stays.
KRO_EXPORT void ErrClear(void);
// When an error is pending copies at most size - 1 characters of its text into
// the buffer and returns the code; otherwise empties the buffer and returns 0.
KRO_EXPORT int32_t ErrGetText(char* buffer, int32_t size);
// When an error is pending shows its text in a task-modal "Error" box with an
// OK button, then clears code and text and returns the box's answer; returns
// 0 and shows nothing when no error is pending.
KRO_EXPORT int32_t ErrReport(void);
// For internal errors: shows the formatted text with "\nAttempt breakpoint?" in
// a task-modal "Error" box (Yes/No, No the default). Yes stops in a debugger
// when one is attached and does nothing otherwise. The error state is not
// touched. Returns the box's answer.
KRO_EXPORT int32_t ErrBong(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // CORE_ERROR_STATE_H_
