// Message numbers posted by the engine runtime, in one place. Texts of the
// negative numbers live in the message database; 1..23 are built in.
#ifndef FULLTEXT_RUNTIME_MSG_NUMBERS_H_
#define FULLTEXT_RUNTIME_MSG_NUMBERS_H_

#include "fulltext/runtime/engine_types.h"

// Special numbers.
inline constexpr MsgNumber kMsgEof = -1;           // built-in text 1
inline constexpr MsgNumber kMsgFail = -2;          // built-in text 2
inline constexpr MsgNumber kMsgFormatArg = -3;     // the first argument is the format
inline constexpr MsgNumber kMsgLiteral = -4;       // the text is "%$1s"
inline constexpr MsgNumber kMsgVersion = -0x8000;  // the message database's version text

// Built-in text slots (1..23; 13 has none; 24 keeps the last system-error text).
enum MsgSlot : int {
  kSlotEof = 1,
  kSlotFail = 2,
  kSlotFatalLine = 3,
  kSlotErrorLine = 4,
  kSlotWarnLine = 5,
  kSlotStackHeader = 6,
  kSlotDebugLine = 7,
  kSlotMissing = 8,
  kSlotAssert = 9,
  kSlotModuleLine = 10,
  kSlotFatalExit = 11,
  kSlotDone = 12,
  kSlotWarnInit = 14,
  kSlotMemInit = 15,
  kSlotIoInit = 16,
  kSlotFewFiles = 17,
  kSlotThreadInit = 18,
  kSlotNoMemory = 19,
  kSlotDbInit = 20,
  kSlotDbVersion = 21,
  kSlotFdTable = 22,
  kSlotArgs = 23,
  kSlotLastSysError = 24,
};
inline constexpr int kMsgBuiltinCount = 23;
inline constexpr int kMsgSlotCount = 25;

// Engine runtime block: yield, system command, escapes, threads.
inline constexpr MsgNumber kMsgSysErrorDetail = -32763;   // (name, detail)
inline constexpr MsgNumber kMsgSysError = -32764;         // (name)
inline constexpr MsgNumber kMsgSystemStatus = -32762;     // ("system", exit status)
inline constexpr MsgNumber kMsgNiceUnsupported = -32760;  // (value)
inline constexpr MsgNumber kMsgYieldAbort = -32755;       // (answer)
inline constexpr MsgNumber kMsgBadEscape = -32754;
inline constexpr MsgNumber kMsgNoThreads = -32749;

// I/O layer number that the session callback maps through the system error.
inline constexpr MsgNumber kMsgIoSystem = -32496;

// Output files.
inline constexpr MsgNumber kMsgOutOpen = -32318;  // (path)

// Heap (posted only with debug flag 0x8000).
inline constexpr MsgNumber kMsgHugeFailed = -31871;   // (size)
inline constexpr MsgNumber kMsgAllocFailed = -31872;  // (block size)
inline constexpr MsgNumber kMsgReserveSpent = 448;    // level 3

// Shared libraries and the driver registry.
inline constexpr MsgNumber kMsgLibLoadCall = -31287;    // ("LoadLibrary", "", error)
inline constexpr MsgNumber kMsgLibLoadPath = -31286;    // (path)
inline constexpr MsgNumber kMsgLibSymbolCall = -31285;  // ("GetProcAddress", "NULL")
inline constexpr MsgNumber kMsgLibSymbolName = -31284;  // (name)
inline constexpr MsgNumber kMsgDrvDuplicate = -31283;   // (existing label, name)
inline constexpr MsgNumber kMsgDrvLinkNumber = -31291;  // (text)
inline constexpr MsgNumber kMsgDrvKind = -31292;        // (text)
inline constexpr MsgNumber kMsgDrvNoColon = -31293;     // (text)
inline constexpr MsgNumber kMsgDrvNoEntry = -31294;     // (name)
inline constexpr MsgNumber kMsgDrvNoMemory = -31296;

// Calendar words (month and day names) are 67..112.

#endif  // FULLTEXT_RUNTIME_MSG_NUMBERS_H_
