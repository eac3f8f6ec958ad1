// The engine's regular-expression scanner.
//
// Rules are regular expressions, each with a token number. ScanCompile turns
// them into a deterministic automaton (two start states: one at the start of
// a line, where '^' rules take part, one elsewhere) whose states accept the
// token of the lowest-numbered rule that ends there. ScanNextToken returns the
// token of the longest match over a character stream and pushes back what it
// read beyond it. A compiled scanner can be saved to a file and loaded again;
// ScanLoad with an empty path or "-" selects the built-in tokenizer (words,
// sentence ends, other text, blanks, line and paragraph ends).
//
// Pattern syntax: characters (backslash escapes), "literal strings", '.',
// [classes] with ranges and '^' negation, (groups), {definitions}, postfix
// '*', '+', '?', concatenation, '|', a leading '^' (start of line only) and a
// final '$' (only before a line end, which stays for the next token).
//
// Ownership: ScanNew makes a scanner in the task heap, ScanFree frees it and
// everything it holds. Errors are posted and returned as their numbers;
// compile and pattern errors leave the scanner as it was.
#ifndef FULLTEXT_RUNTIME_SCANNER_H_
#define FULLTEXT_RUNTIME_SCANNER_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Scanner;

inline constexpr int kScanTokenMax = 1023;
inline constexpr int kScanBuiltinTokenMax = 250;
inline constexpr int kScanMaxNesting = 10;
inline constexpr int kScanWaitEvery = 75;
// Bound of the compile's work (automaton states times their size times 256,
// plus the sets built): a pattern whose automaton explodes fails with -32704
// in well under a second instead of taking the task for minutes.
inline constexpr uint64_t kScanWorkMax = 20ULL * 1000 * 1000;

// Scanner flags.
inline constexpr uint8_t kScanCompiled = 0x01;
inline constexpr uint8_t kScanStatic = 0x02;
inline constexpr uint8_t kScanBuiltin = 0x80;

// Tokens of the built-in tokenizer.
enum ScanBuiltinToken : int {
  kTokParagraphEnd = 301,
  kTokSentenceEnd = 302,
  kTokWord = 303,
  kTokOther = 304,
  kTokLineEnd = 305,
  kTokBlanks = 306,
};

// Messages.
inline constexpr int kMsgScanNoMatch = -32685;  // (character)
inline constexpr int kMsgScanBadFile = -32686;
inline constexpr int kMsgScanTooLong = -32687;  // (text so far), a warning
inline constexpr int kMsgScanDollar = -32688;
inline constexpr int kMsgScanCaret = -32689;
inline constexpr int kMsgScanNesting = -32690;
inline constexpr int kMsgScanFileOpen = -32691;  // (path)
inline constexpr int kMsgScanNoRules = -32692;
inline constexpr int kMsgScanNotCompiled = -32693;
inline constexpr int kMsgScanCompiled = -32694;
inline constexpr int kMsgScanEmptyClass = -32695;
inline constexpr int kMsgScanEarlyEnd = -32696;
inline constexpr int kMsgScanOpenClass = -32697;
inline constexpr int kMsgScanOpenString = -32698;
inline constexpr int kMsgScanOpenGroup = -32699;
inline constexpr int kMsgScanUnknownName = -32700;  // (name)
inline constexpr int kMsgScanStatic = -32701;
inline constexpr int kMsgScanNull = -32702;
inline constexpr int kMsgScanNotEmpty = -32703;
inline constexpr int kMsgScanNoMemory = -32704;

// The reader: one character 0..255, -1 at the end, or another code that the
// scanner hands back.
using ScanReader = int (*)(void* argument);

// 0 with *out set, or -32704.
int ScanNew(Gsv* gsv, Scanner** out);
void ScanFree(Gsv* gsv, Scanner* scanner);
// Names a pattern text that rules insert as {name}; 0 or an Error.
int ScanDefine(Gsv* gsv, Scanner* scanner, const char* name, const char* pattern);
int ScanAddRule(Gsv* gsv, Scanner* scanner, const char* pattern, int token);
int ScanCompile(Gsv* gsv, Scanner* scanner);
int ScanLoad(Gsv* gsv, Scanner* scanner, const char* path);
int ScanSave(Gsv* gsv, Scanner* scanner, const char* path);
// Loads a saved scanner held in memory (the bytes ScanSave writes) into an
// empty scanner and marks it static, so that nothing loads over it. 0 or an
// Error (-32686 for bytes that are not a whole saved scanner).
int ScanLoadStatic(Gsv* gsv, Scanner* scanner, const uint8_t* data, size_t size);
// The token number with *text set to the token (NUL-terminated, owned by the
// scanner until the next call); a reader code passed through; or an Error.
int ScanNextToken(Gsv* gsv, Scanner* scanner, const char** text, ScanReader reader, void* argument);
int ScanRewind(Gsv* gsv, Scanner* scanner);
// Number of states of a compiled scanner.
int ScanStateCount(const Scanner* scanner);

#endif  // FULLTEXT_RUNTIME_SCANNER_H_
