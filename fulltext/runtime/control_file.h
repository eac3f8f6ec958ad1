// The control-file reader: the engine's text format for every configuration.
//
// CtlRead parses one file, with its includes, into a configuration tree
// (config_tree.h). Key lines ("name: values", leading '*' or braces for
// depth), attribute lines ("/name=value") and list-mode lines become nodes;
// '$' lines are directives of a line preprocessor: defines and substitution,
// IF/IFDEF/ELIF/ELSE/ENDIF, FOR/DONE loops, INCLUDE, CONTROL, BEGIN/END,
// USAGE/_USAGE/CPP listings, SYSTEM command output and UNDEF.
//
// Safety: a SYSTEM directive runs only when the caller passes kCtlAllowCommands
// or the task's command switch is on (ENG_allowcommands; off by default); the command runs from an
// argument vector without a shell, with its standard output going to the
// temporary file that "$$" names. USAGE, _USAGE and CPP write only beside the
// file being read: their file names are confined to its folder.
//
// Failures: every reader error posts its own message, then -31664 (file,
// line, kind text), and CtlRead returns -2; the nodes read so far stay in the
// tree (CDB_read frees it).
#ifndef FULLTEXT_RUNTIME_CONTROL_FILE_H_
#define FULLTEXT_RUNTIME_CONTROL_FILE_H_

#include "fulltext/runtime/config_tree.h"

// CtlRead flags.
inline constexpr int kCtlHeaderOptional = 1;  // return 1 for a file without the header
inline constexpr int kCtlListMode = 2;
inline constexpr int kCtlSubst = 4;
inline constexpr int kCtlAllowCommands = 8;  // SYSTEM may run commands

inline constexpr int kCtlNameMax = 63;
inline constexpr int kCtlMaxValues = 15;
inline constexpr int kCtlValueMax = 32000;
inline constexpr int kCtlMaxCond = 15;
inline constexpr int kCtlForWords = 32;
inline constexpr int kCtlSubstMax = 254;
inline constexpr int kCtlExpandBuffer = 1024;
inline constexpr int kCtlDisplayCommand = 80;
inline constexpr int kCtlMaxIncludeDepth = 32;
// Deepest node below the top level, braces and stars counted alike.
inline constexpr int kCtlMaxNesting = 256;
inline constexpr int kCtlPathMax = 256;
// Characters one read may take in, loops and includes counted: a bound
// against input that multiplies itself.
inline constexpr long kCtlInputMax = 32L * 1024 * 1024;

// Messages.
inline constexpr int kMsgCtlDefaultKind = -31666;
inline constexpr int kMsgCtlOpen = -31665;      // (kind text)
inline constexpr int kMsgCtlSyntax = -31664;    // (file, line, kind text)
inline constexpr int kMsgCtlNameLong = -31662;  // (64)
inline constexpr int kMsgCtlQuoteEnd = -31661;
inline constexpr int kMsgCtlValueLong = -31660;   // (32000)
inline constexpr int kMsgCtlNoColon = -31659;     // (name)
inline constexpr int kMsgCtlManyValues = -31658;  // (name)
inline constexpr int kMsgCtlCondValues = -31657;
inline constexpr int kMsgCtlArgCount = -31656;
inline constexpr int kMsgCtlIncludeCycle = -31655;  // (file)
inline constexpr int kMsgCtlIncludeOpen = -31654;   // (file)
inline constexpr int kMsgCtlNoHeader = -31653;
inline constexpr int kMsgCtlHeaderValue = -31652;
inline constexpr int kMsgCtlDirective = -31651;  // (name)
inline constexpr int kMsgCtlAfterOpen = -31650;
inline constexpr int kMsgCtlAfterClose = -31649;
inline constexpr int kMsgCtlBadChar = -31648;    // (character)
inline constexpr int kMsgCtlAttribute = -31647;  // (name)
inline constexpr int kMsgCtlNoClose = -31646;
inline constexpr int kMsgCtlTrailing = -31645;
inline constexpr int kMsgCtlCommandOutput = -31644;
inline constexpr int kMsgCtlCondDepth = -31643;  // (16)
inline constexpr int kMsgCtlCondOutside = -31642;
inline constexpr int kMsgCtlCondOpen = -31641;
inline constexpr int kMsgCtlUndef = -31640;
inline constexpr int kMsgCtlTooDeep = -31639;
inline constexpr int kMsgCtlForBody = -31627;
inline constexpr int kMsgCtlIfValues = -31626;
inline constexpr int kMsgCtlIfOp = -31625;
inline constexpr int kMsgCtlCommandsOff = -31624;    // (command)
inline constexpr int kMsgCtlOutsideFolder = -31623;  // (file)
inline constexpr int kMsgCtlInputLarge = -31622;     // (limit)
inline constexpr int kMsgCharmapTable = -31738;      // (name)

// Reads `path` into `root` (new nodes after its existing children). Defines
// is a null-terminated list of "name=value" (or "name", value "-"), or null.
// 0, 1 (no header, with kCtlHeaderOptional) or -2.
int CtlRead(Gsv* gsv, CdbNode* root, const char* path, int kind_message, int flags,
            const char* const* defines);

// A number field of a written control file: a text whose first or second
// character is a digit is read with STR_atol, anything else as a date in
// engine seconds. 0, or -2 (value 0) when the date does not parse.
int CtlParseNumber(Gsv* gsv, int64_t* out, const char* text);

#endif  // FULLTEXT_RUNTIME_CONTROL_FILE_H_
