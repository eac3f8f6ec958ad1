// Engine task start and end, the exit stack, the yield callback and sleeps.
//
// ENG_start makes a task (`Gsv`) from an option block and an argument vector;
// the caller owns it and ends it with ENG_end, which runs the exit stack
// (newest first) and frees the record. A fatal error inside the engine (a
// Fatal message through the task's callback, an internal error) does not free
// the task under the code that raised it: the task is marked failed
// (kTaskFailed), the error travels up as -2, and the owner's ENG_end frees it.
#ifndef FULLTEXT_RUNTIME_ENGINE_H_
#define FULLTEXT_RUNTIME_ENGINE_H_

#include "fulltext/runtime/gsv.h"

// Warning codes of ENG_start.
inline constexpr int kStartNoMsgDb = 2;
inline constexpr int kStartMsgDbVersion = 3;
inline constexpr int kStartLanguage = 4;
inline constexpr int kStartCharmap = 5;
inline constexpr int kStartPrefs = 6;

// 0, a warning code (strictness 1, or the code that stopped a strictness-2
// start) or -2; *out receives the task or null. Arguments that the start
// recognises are removed from argc/argv (both may be null). `options` may be
// null for a zeroed block.
int ENG_start(Gsv** out, int* argc, char*** argv, int ignored, const EngOptions* options);
// Ends the task and frees the record: posts the end messages (code < 0 fatal,
// 0 normal, > 0 silent), checks the task heap and runs the exit stack. Nothing
// for a null task, one never created, or one already ending. Returns 0.
int ENG_end(Gsv* gsv, int code);
// Ends the task with `code` unless it is null or already ending or failed;
// returns the code.
int ENG_exitcode(Gsv* gsv, int code);
// The tool back ends' end: ENG_exitcode. The task must not be used after it.
int MSG_displaycode(Gsv* gsv, int status);

// Pushes an exit function; -2 (internal error) when the stack of 32 is full.
int ENG_pushexit(Gsv* gsv, ExitFn function);
// The task's services record: the shut-down functions that modules register
// with ENG_atexit (room for 8) and the values of the index services.
inline constexpr int kSvcShutdownSlots = 8;
inline constexpr int kSvcValueSlots = 5;
struct ServicesRecord {
  int32_t count;  // shut-down functions registered
  ExitFn functions[kSvcShutdownSlots];
  intptr_t values[kSvcValueSlots];  // kept for the index services
  char* topics_text;                // text for the topic-set set-up (task heap), or null
  int32_t saved_task;               // task to signal after the run, 0 none
  int32_t has_run;
};
// Makes the task's services record (once; `text`, when given, is kept for the
// topic-set set-up) and registers its own shut-down function. 0 or -2.
int SvcRecordInit(Gsv* gsv, const char* text);
// Registers a module's shut-down function in the services record (made on
// first use); -2 when it is full. They run newest first, once, from
// ENG_atexit_run, which ENG_end calls before the exit stack; the record is
// freed after them.
int ENG_atexit(Gsv* gsv, ExitFn function);
void ENG_atexit_run(Gsv* gsv);
// Sets the task's free-file reserve: the pooled handles ENG_system frees
// while a system command runs.
void ENG_setfreefiles(Gsv* gsv, int count);
// The task's command switch (EngOptions.allow_commands, off by default): with
// it on, control files' SYSTEM directives and the "system" entries of
// document format specifications run their commands.
void ENG_allowcommands(Gsv* gsv, bool allow);
// Makes the task's document-format record (kEngDocFormatBytes, cleared) when
// it has none, else clears it. 0 or -2.
inline constexpr size_t kEngDocFormatBytes = 96;
int ENG_fmtinit(Gsv* gsv);

// The yield callback's answer, or 0 when none is set. A non-zero answer with a
// non-zero reason posts Error -32755; the caller abandons its operation.
int ENG_yield(Gsv* gsv, int reason);
// Entries {name, value} ended by a null name: "YieldFnc" sets the callback,
// "YieldArg" its user value. 0, or -2 for any other name.
struct EngYieldEntry {
  const char* name;
  void* value;
};
int ENG_setyield(Gsv* gsv, const EngYieldEntry* entries);
// Sleeps (microseconds + 999) / 1000 milliseconds and returns the requested
// time; 0 at once when the yield callback asks to stop.
long ENG_sleep(Gsv* gsv, long microseconds);
void ENG_syssleep(long milliseconds);

// Splits a text in place into at most 40 arguments (quotes dropped, a
// backslash keeps the next character); the vector (41 entries) ends with null.
// The argument count.
int ENG_splitargs(char* text, char** vector, int maximum);
inline constexpr int kEngMaxArgs = 40;

// The application's record of 20 replacement message texts.
struct EngAppTexts {
  uint32_t header;
  const char* texts[20];
};
// Fills `out` (21 entries) with the overrides of the non-null texts.
void ENG_msgtexts(const EngAppTexts* record, MsgTextOverride* out);

// Clears the task's open-table record (the table layer's registry) at start.
void ENG_tabinit(Gsv* gsv);

// The program name of the task ("" when none).
const char* ENG_progname(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_ENGINE_H_
