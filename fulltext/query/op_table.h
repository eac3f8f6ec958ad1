// Query operators: the fixed operator table and the accessors through which
// every layer classifies an operator code.
//
// An operator code carries the table row (0..48) in its low byte and the
// modifier bits kOpNot, kOpCase, kOpMany and kOpOrder above it. Accessors that
// take a code read only its row unless their comment says otherwise.
//
// Display names are engine message texts 128..177 (the texts below stand in
// where the message database has none). They live in a per-task name table
// made on first use in the task heap; `OpName` results live in one of four
// 32-byte ring buffers of that table and stay valid for four further calls.
#ifndef FULLTEXT_QUERY_OP_TABLE_H_
#define FULLTEXT_QUERY_OP_TABLE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/prefs.h"  // kOpMany, shared with the preferences

using OpCode = uint32_t;

inline constexpr int kOpRows = 49;

// Rows that other layers name.
inline constexpr OpCode kOpNone = 0;
inline constexpr OpCode kOpAssign = 1;
inline constexpr OpCode kOpRowNot = 2;
inline constexpr OpCode kOpRowCase = 3;
inline constexpr OpCode kOpRowMany = 4;
inline constexpr OpCode kOpRowAccrue = 5;
inline constexpr OpCode kOpRowOr = 6;
inline constexpr OpCode kOpRowAnd = 8;
inline constexpr OpCode kOpRowAll = 11;
inline constexpr OpCode kOpRowParagraph = 12;
inline constexpr OpCode kOpRowSentence = 13;
inline constexpr OpCode kOpRowPhrase = 14;
inline constexpr OpCode kOpRowAny = 15;
inline constexpr OpCode kOpRowTopic = 16;
inline constexpr OpCode kOpRowField = 17;
inline constexpr OpCode kOpRowWord = 18;
inline constexpr OpCode kOpRowStem = 19;
inline constexpr OpCode kOpRowSoundex = 20;
inline constexpr OpCode kOpRowWildcard = 22;
inline constexpr OpCode kOpRowEqual = 23;
inline constexpr OpCode kOpRowLeaf = 37;
inline constexpr OpCode kOpRowNear = 40;
inline constexpr OpCode kOpRowIn = 43;
inline constexpr OpCode kOpRowRecent = 41;
inline constexpr OpCode kOpRowOrder = 44;

// Modifier bits.
inline constexpr OpCode kOpNot = 0x100;
inline constexpr OpCode kOpCase = 0x200;
inline constexpr OpCode kOpOrder = 0x800;
inline constexpr OpCode kOpModMask = 0xF00;

// Operator classes.
inline constexpr int kOpClassSpecial = 0;
inline constexpr int kOpClassCombiner = 1;
inline constexpr int kOpClassProximity = 2;
inline constexpr int kOpClassWord = 3;
inline constexpr int kOpClassRelational = 4;

inline constexpr int kOpNameSize = 32;       // bytes of an `OpName` result, NUL included
inline constexpr int kOpNameMsgFirst = 128;  // message of row 0's display name

// The internal name of a row (the text the parsers read), or null past 48.
const char* OpInternalName(int row);

int OpClass(Gsv* gsv, OpCode code);
bool OpIsCombiner(Gsv* gsv, OpCode code);
bool OpIsProximity(Gsv* gsv, OpCode code);
bool OpIsWordExpansion(Gsv* gsv, OpCode code);
bool OpIsRelational(Gsv* gsv, OpCode code);
bool OpIsSimple(Gsv* gsv, OpCode code);  // class neither special nor relational
bool OpHasTextArg(Gsv* gsv, OpCode code);
bool OpArgKind2(Gsv* gsv, OpCode code);
bool OpLacksArgKind4(Gsv* gsv, OpCode code);
bool OpArgKind8(Gsv* gsv, OpCode code);
// The arity (0, 1 or 8); 1 becomes 8 when the code carries Many.
int OpArity(Gsv* gsv, OpCode code);
// The binding strength, 0 for a special operator.
int OpPrecedence(Gsv* gsv, OpCode code);
// The modifier bit of a row (0 unless the row is a modifier).
OpCode OpModBit(Gsv* gsv, int row);
// The code ANDed with the modifier bit of the row.
OpCode OpHasMod(Gsv* gsv, OpCode code, int row);
// 0 when the operator does not allow the modifier of `modifier_row`; else the
// code unchanged (sense 0), with the bit set (sense > 0) or cleared (< 0).
OpCode OpModSet(Gsv* gsv, OpCode code, int modifier_row, int sense);
// The code with those modifier bits of `other` added that its operator allows.
OpCode OpModMerge(Gsv* gsv, OpCode code, OpCode other);
// 0 when `child` may stand directly under `parent`, -2 otherwise.
int OpCanContain(Gsv* gsv, OpCode parent, OpCode child);

// The display text of a code (modifiers first, "<Near/5>" with a distance),
// or "???" when the name table cannot be built.
const char* OpName(Gsv* gsv, OpCode code, long distance);
// The code of an operator text, 0 when the text is not exactly one operator
// with modifiers it allows. *distance (may be null) receives Near's distance.
OpCode OpLookup(Gsv* gsv, const char* text, long* distance);
// Builds the task's name table if it has none; 0 or -2.
int OpNamesInit(Gsv* gsv);
// Every alias becomes the row's internal name.
void OpAliasesReset(Gsv* gsv);
// Every alias is dropped.
void OpAliasesClear(Gsv* gsv);
// The alias of the row whose internal name is `internal_name` (case-folded)
// becomes a task heap copy of `text`; nothing when no row has that name.
void OpAliasSet(Gsv* gsv, const char* internal_name, const char* text);
// From row *position on, the next row whose display name differs from its
// internal name: 0 with *position = row + 1 and both names, or -2.
int OpNameNextDiffering(Gsv* gsv, int* position, const char** internal_name, const char** display_name);

// Hands `OpLookup` to the runtime's preferences.
void OpTableInit();

#endif  // FULLTEXT_QUERY_OP_TABLE_H_
