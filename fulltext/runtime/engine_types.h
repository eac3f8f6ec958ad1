// Types shared by every module of the full-text engine: message numbers and
// levels, the engine interface's object types, argument-record header and
// status codes, and the yes/no words of interface records.
//
// This header holds only plain types and constants; the records that carry
// state (the task record `Gsv`, heaps, writers) have headers of their own.
#ifndef FULLTEXT_RUNTIME_ENGINE_TYPES_H_
#define FULLTEXT_RUNTIME_ENGINE_TYPES_H_

#include <cstdint>

// A message number: signed 16 bits, negative for errors. Read as unsigned,
// bit 15 is the error bit, bits 11-14 the module digit, bits 6-10 the group and
// bits 0-5 the number within the group. 1..23 are the built-in texts.
using MsgNumber = int16_t;

// Message levels. A level is enabled when bit (1 << level) is set in the task's
// level mask.
enum MsgLevel : int {
  kMsgFatal = 1,
  kMsgError = 2,
  kMsgWarn = 3,
  kMsgStatus = 4,
  kMsgInfo = 5,
  kMsgVerbose = 6,
  kMsgDbg = 7,
  kMsgApp = 8,
  kMsgApp2 = 9,  // a second application level
};

// Level flags as the engine interface and MSG_levelmask take them.
inline constexpr unsigned kMsgFlagFatal = 1;
inline constexpr unsigned kMsgFlagError = 2;
inline constexpr unsigned kMsgFlagWarn = 4;
inline constexpr unsigned kMsgFlagStatus = 8;
inline constexpr unsigned kMsgFlagInfo = 16;
inline constexpr unsigned kMsgFlagVerbose = 32;
inline constexpr unsigned kMsgFlagDbg = 64;
inline constexpr unsigned kMsgFlagApp2 = 0x4000;
inline constexpr unsigned kMsgFlagApp = 0x8000;

// The level mask a task starts with: Fatal, Error, Warn and Status.
inline constexpr uint16_t kMsgDefaultMask = 31;
// The mask that silences everything but Fatal for one call.
inline constexpr uint16_t kMsgFatalOnlyMask = 2;

// Type word at the head of every engine interface object.
enum SrkObjectType : int32_t {
  kSrkRoot = 1,
  kSrkSession = 2,
  kSrkCollection = 3,
  kSrkSearch = 4,
  kSrkParser = 5,
  kSrkTableDb = 7,
  kSrkDocView = 9,
  kSrkKbLink = 10,
};

// Status every interface entry returns (signed 16 bits).
enum SrkApiStatus : int16_t {
  kSrkOk = 0,
  kSrkNothingToDo = 1,  // SrkService only
  kSrkFailed = -2,      // the reason was posted as engine messages
  kSrkBadRecord = -10,  // argument record null or of the wrong size
  kSrkBadHandle = -11,  // bad handle, or an element of the wrong type
  kSrkNotLinked = -12,
  kSrkMissingArg = -13,
  kSrkBadArg = -14,
  kSrkServiceBusy = -17,
  kSrkRootBusy = -21,
  kSrkNoMemory = -22,
  kSrkDocNotFound = -25,
  kSrkNoGrammar = -26,
  kSrkTooLarge = -27,
  kSrkKbReadOnly = -32,
  kSrkCollDown = -33,
  kSrkWrongCollKind = -35,
  kSrkCollReadOnly = -37,
};

// Version word of every interface record header.
inline constexpr uint16_t kSrkVersion = 0x0120;

// Records that cross a driver entry, a gateway entry or the engine interface
// (entry tables, tag lists, gateway tokens and every argument and result
// record) keep the system's field order, but each of their 32-bit words that
// holds a pointer, a handle or a value of the caller's is pointer-sized on
// this 64-bit build. A record's size word is therefore sizeof the native
// record, and the wrong-size check (kSrkBadRecord) compares against that.

// Head of every record that crosses a gateway or the engine interface.
struct SrkArgHeader {
  uint16_t size;     // size of the whole record in bytes
  uint16_t version;  // kSrkVersion
};

// Yes/no words of interface records.
inline constexpr int32_t kSrkYes = 11;
inline constexpr int32_t kSrkNo = 10;

// The generic failure result of engine functions: the reason was posted.
inline constexpr int kEngFail = -2;

#endif  // FULLTEXT_RUNTIME_ENGINE_TYPES_H_
