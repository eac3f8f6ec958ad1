// Lexer definitions and the list records of control-file readers.
//
// A reader (`CtlListSet`) carries a flags byte, two lists and the pattern
// scanner state `ThesWorkAlloc` makes. `LexDefLoad` fills that state from a
// ".lex" definition file, or from its compiled ".lxt" table when the table is
// newer, and `CtlFree` releases the reader with everything it owns.
//
// A ".lex" file is a control file with the root key "lex":
//   $control: 1
//   lex:
//   {
//     define: letter "[a-z]"
//     token: WORD "{letter}+"
//   }
// "define" entries name a pattern that later patterns insert as {name};
// "token" entries give a token kind (a name below, or a number) and its
// pattern. WORD, EOS, EOP and WHITE must have a rule.
#ifndef FULLTEXT_QUERY_LEX_DEFS_H_
#define FULLTEXT_QUERY_LEX_DEFS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/scanner.h"

// A list of named nodes, each with a text.
struct NameListNode {
  NameListNode* next;
  char* name;
  char* text;
};

// A list of string pairs.
struct PairListNode {
  PairListNode* next;
  char* first;
  char* second;
};

// A node of a buffer list (list sets with kCtlSetBuffers).
struct BufferListNode {
  BufferListNode* next;
  void* buffer;
};

// One lexer definition: a named pattern.
struct LexDefineEntry {
  LexDefineEntry* next;
  char* name;
  char* value;
};

// The pattern scanner state at the start of a ThesWorkAlloc block.
inline constexpr size_t kThesWorkSize = 2084;
inline constexpr uint32_t kLexStateClosed = 0x01;  // no more definitions
struct LexState {
  uint32_t flags;
  LexDefineEntry* defines;  // newest first
  Scanner* scanner;         // the compiled rules, or null for the built-in tokenizer
};
static_assert(sizeof(LexState) <= kThesWorkSize);

// List set flags.
inline constexpr uint8_t kCtlSetBuffers = 0x01;     // the first list is a BufferListNode list
inline constexpr uint8_t kCtlSetStatic = 0x02;      // never freed
inline constexpr uint8_t kCtlSetRecordOnly = 0x80;  // only the record is owned
struct CtlListSet {
  uint8_t flags;
  void* first;     // BufferListNode* with kCtlSetBuffers, else NameListNode*
  void* second;    // PairListNode*
  LexState* work;  // the pattern scanner state, or null
};

// Lexer token kinds.
enum LexTokenKind : int {
  kLexEop = 301,
  kLexEos = 302,
  kLexWord = 303,
  kLexPunct = 304,
  kLexNewline = 305,
  kLexWhite = 306,
  kLexTab = 307,
  kLexMarkup = 309,
};

// Messages.
inline constexpr int kMsgLexKindMissing = -28408;  // (kind name)
inline constexpr int kMsgLexEntry = -28409;        // (file, line)
inline constexpr int kMsgLexRead = -28410;         // (file)
inline constexpr int kMsgLexUseTable = 0x1040;     // information: the table is older
inline constexpr int kMsgLexNoTable = 0x1041;      // information: there is no table
inline constexpr int kMsgLexReading = 0x1042;      // (definition path)
inline constexpr int kMsgLexCompiling = 0x1043;
inline constexpr int kMsgLexSaving = 0x1044;  // (table path)
inline constexpr int kMsgLexNull = -32702;
inline constexpr int kMsgLexClosed = -32694;
inline constexpr int kMsgLexNoMemory = -32704;

// A zero-filled kThesWorkSize block of the task heap, or null.
LexState* ThesWorkAlloc(Gsv* gsv);
// Free a list and its texts; a null list is allowed.
void NameListFree(Gsv* gsv, NameListNode* list);
void PairListFree(Gsv* gsv, PairListNode* list);
// Releases a reader by its flags (see above), its scanner state included.
// 0, or -32702 (posted) for a null set.
int CtlFree(Gsv* gsv, CtlListSet* set);
// Adds a copy of (name, value) at the head of the state's definitions. 0, or
// -32702 (missing argument), -32694 (closed state), -32704 (no memory), posted.
int LexDefineAdd(Gsv* gsv, LexState* state, const char* value, const char* name);
// 1 when a topic node of operator `op` and flag word `flags` gets a serial
// number: never with flag 0x04, always with flag 0x02, else when the operator
// is no evidence combiner. 0 otherwise.
int LexCharTest(Gsv* gsv, uint32_t op, uint32_t flags);
// Loads the lexer `name` ("name.lxt" / "name.lex") into the reader's state,
// making the state when it has none. 0 or -2; on failure the reader keeps
// what it had.
int LexDefLoad(Gsv* gsv, CtlListSet* reader, const char* name);

#endif  // FULLTEXT_QUERY_LEX_DEFS_H_
