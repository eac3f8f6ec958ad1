// Message posting, levels, the error stack and the display channels.
//
// Every engine error is posted once, where it arises, with MSG_push and
// returned up the call chain as its negative number (or -2). The task's message
// callback decides what is printed or kept: the default callback
// (MSG_taskcallback) formats Fatal, Error and Warn lines onto the error stack
// and writes Status and lower levels to display channel 1.
//
// Texts: numbers 1..23 have built-in texts (slots of the task, which the start
// options may override); other texts come from the message database, opened by
// MSG_dbopen through the table-database operations installed with
// MSG_setdbops. A number without a text prints "Message <id> Missing".
//
// Buffers: MSG_id, MSG_text and MSG_lookup answer in buffers of the task that
// the next lookup overwrites; MSG_textdup returns a task heap copy that the
// caller frees.
#ifndef FULLTEXT_RUNTIME_MSG_H_
#define FULLTEXT_RUNTIME_MSG_H_

#include <cstdarg>
#include <cstddef>

#include "fulltext/runtime/fmt_arg.h"
#include "fulltext/runtime/gsv.h"

// Posts a message; returns `number`. Nothing is posted when the number is 0,
// no callback is set or the level is disabled in the level mask. Number -4
// prints its first argument as it stands; -3 takes its first argument as the
// format; any other number formats its text with the positional arguments.
int MSG_pushv(Gsv* gsv, int level, int number, FmtArgs args);

template <typename... A>
int MSG_push(Gsv* gsv, int level, int number, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return MSG_pushv(gsv, level, number, pack.span());
}

// C argument lists, for drivers calling through the service table: the kinds
// of the arguments are read from the message's text.
int MSG_vpush(Gsv* gsv, int level, int number, va_list ap);
int MSG_push_c(Gsv* gsv, int level, int number, ...);

// MSG_push at level Error without arguments.
int MSG_error(Gsv* gsv, int number);

// The printed id ("E0-0401") in the task's id buffer; empty for 0..23.
const char* MSG_id(Gsv* gsv, int number);
// Looks a number's texts up. Outputs may be null; `text` is a 256-byte buffer.
// 0, or -2 when the text is missing (text then holds "Message <id> Missing").
int MSG_lookup(Gsv* gsv, int number, const char** module, const char** group, char* text);
// The text in the task's message-text buffer.
const char* MSG_text(Gsv* gsv, int number);
// A task heap copy of the text (caller frees), or null.
char* MSG_textdup(Gsv* gsv, int number);
// The text in `buffer` (256 bytes) or, when null, the task's buffer.
const char* MSG_textbuf(Gsv* gsv, int number, char* buffer);
// Formats a message (-4 and -3 as MSG_push) into a 256-byte buffer.
int MSG_format(Gsv* gsv, char* buffer, int number, FmtArgs args);
template <typename... A>
int MSG_sprintf(Gsv* gsv, char* buffer, int number, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return MSG_format(gsv, buffer, number, pack.span());
}

// Sets the level mask from level flags (kMsgFlag...); Fatal stays on. Returns
// the previous mask.
uint16_t MSG_levelmask(Gsv* gsv, unsigned flags, unsigned more_flags);
// Sets the mask to mask | 2 (Fatal cannot be switched off); the previous mask.
uint16_t MSG_setlevels(Gsv* gsv, uint16_t mask);
// Installs the callback and its user value.
void MSG_setcallback(Gsv* gsv, MsgCallback callback, void* user);
// The task's default callback.
void MSG_taskcallback(Gsv* gsv, void* user, int level, MsgNumber number, const char* group, const char* text);

// Error stack: up to kErrStackSize entries, newest on top. A push onto a full
// stack is refused with -2 and the entry dropped. The text is copied into the
// task heap (colour 21).
int ErrStackPush(Gsv* gsv, int level, int number, const char* text);
// Walks the stack newest first; *cursor starts at 0. 0, or -2 after the oldest.
// Each output may be null; the text stays owned by the stack.
int ErrStackNext(Gsv* gsv, int* cursor, MsgNumber* number, int* level, const char** text);
void ErrStackClear(Gsv* gsv);
// Posts the stack as Status lines (after message 6) and empties it.
void MSG_dumpstack(Gsv* gsv);
// Replaces the kept last system-error text with a copy of `text`; null or
// empty clears it. Returns the kept copy (owned by the task).
const char* MSG_lasterror(Gsv* gsv, const char* text);

// Engine interface status of a message number (0 when it has none), keeping
// `previous` when it ranks higher; the category of a status (0 unknown).
int MSG_apicode(Gsv* gsv, int previous, int number);
int MSG_apicategory(Gsv* gsv, int status);

// Message database. The table-database layer installs its operations once per
// process; until then MSG_dbopen finds no database.
struct MsgDbOps {
  // 0 with *db set, or non-zero when the database cannot be opened.
  int (*open)(Gsv* gsv, void** db, const char* name, int kind);
  // Copies the text of `field` at `row` into `out` (cut to size, NULs kept);
  // its length, or negative when there is none.
  int (*gettext)(Gsv* gsv, void* db, const char* field, long row, char* out, size_t size);
  void (*close)(Gsv* gsv, void* db);
};
void MSG_setdbops(const MsgDbOps* ops);
// 0, 2 (no database) or 3 (wrong version).
int MSG_dbopen(Gsv* gsv, const char* name);
void MSG_dbclose(Gsv* gsv);
// Exit function: forgets the database handle (its memory goes with the heap).
void MSG_dbreset(Gsv* gsv);
inline constexpr char kMsgDbName[] = "rsd";
inline constexpr int kMsgDbKind = 4;
inline constexpr char kMsgDbVersion[] = "Quarry, Inc. Version 1.2.0";

// Display channels 1..3: the task's display writers, or standard output
// (channel 1) and standard error (2 and 3). 0 or -2.
int MSG_display(Gsv* gsv, const char* text, int channel);
int MSG_displayline(Gsv* gsv, const char* text);
int MSG_displaychanv(Gsv* gsv, int channel, const char* format, FmtArgs args);
template <typename... A>
int MSG_displaychan(Gsv* gsv, int channel, const char* format, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return MSG_displaychanv(gsv, channel, format, pack.span());
}
template <typename... A>
int MSG_displayf(Gsv* gsv, const char* format, const A&... args) {
  FmtArgPack<A...> pack(args...);
  return MSG_displaychanv(gsv, 1, format, pack.span());
}

// The run-time library's text of an error number, or null.
const char* MSG_syserrtext(Gsv* gsv, int code);
// Posts Error -32763 (name, detail) or -32764 (name); returns the number.
int MSG_syserror(Gsv* gsv, const char* name, const char* detail);
// The task's compare handler over two texts, as a sort comparator.
int MSG_cmpadapter(Gsv* gsv, const void* a, const void* b);

// Pieces of the engine interface's session callback. MSG_statusupdate moves
// the task's interface status (gsv->api_status) by the message number, mapping
// -32496 through the system error code of the post; MSG_sessionline formats
// the line the session hands on: "Dbg: text" for Dbg, else "<level word> <id>
// (<group>): <text>", cut to 288 characters. `out` holds 289 bytes.
void MSG_statusupdate(Gsv* gsv, int number, int system_error);
const char* MSG_levelword(int level);
int MSG_sessionline(Gsv* gsv, int level, int number, const char* group, const char* text, char* out);

// Loads the 23 built-in texts into the task's slots, then the overrides.
void MSG_loadtexts(Gsv* gsv, const MsgTextOverride* overrides);

#endif  // FULLTEXT_RUNTIME_MSG_H_
