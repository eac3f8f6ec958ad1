// The query phrase parser: one scanner and one grammar turning a query or
// topic-definition text into a tree of `PqNode` records (operator nodes, word
// leaves and relational leaves with weights, modifier flags and distances).
//
// A parser owns a private heap holding its copy of the text and every node it
// builds; `PqFree` releases them all. Nodes of earlier runs stay until then.
// Nesting (parentheses and prefix operators) is bounded by kPqStackSize: a
// deeper text fails like a syntax error, so no input recurses without bound.
#ifndef FULLTEXT_QUERY_PHRASE_PARSER_H_
#define FULLTEXT_QUERY_PHRASE_PARSER_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

struct Heap;

// Messages of the parser.
inline constexpr int kMsgPqNoMemory = -30627;     // Error
inline constexpr int kMsgPqSyntax = -30626;       // Error: position
inline constexpr int kMsgPqUnclosed = -30611;     // Warn: opening character, rest of the text
inline constexpr int kMsgPqEmptyQuote = -30612;   // Error
inline constexpr int kMsgPqBadRow = -30613;       // Error: row byte
inline constexpr int kMsgPqBadChar = -30614;      // Error: character
inline constexpr int kMsgPqBadOperator = -30615;  // Error: length, text
inline constexpr int kMsgPqCountTwice = -30617;   // Warn: text, old count
inline constexpr int kMsgPqBadCount = -30618;     // Warn: text
inline constexpr int kMsgPqWeightTwice = -30620;  // Warn: new weight, old weight
inline constexpr int kMsgPqBadWeight = -30621;    // Warn: text

// Token kinds of `PqScan`.
enum PqToken : int {
  kPqEnd = 0,
  kPqLeafToken = 258,
  kPqWordOp = 259,
  kPqField = 260,
  kPqRelop = 261,
  kPqThrough = 262,
  kPqWord = 263,
  kPqWeight = 264,
  kPqOpen = 265,
  kPqClose = 266,
  kPqMany = 267,
  kPqNot = 268,
  kPqCase = 269,
  kPqScanError = 270,
  kPqComma = 271,
  kPqComplement = 272,
  kPqYesNo = 273,
  kPqOr = 274,
  kPqAccrue = 275,
  kPqAny = 276,
  kPqSum = 277,
  kPqProduct = 278,
  kPqAnd = 279,
  kPqAll = 280,
  kPqIn = 282,
  kPqNear = 283,
  kPqParagraph = 284,
  kPqSentence = 285,
  kPqPhrase = 286,
  kPqOrder = 287,
};

inline constexpr int kPqStackSize = 200;  // nesting bound of a run
inline constexpr int kPqLookupMax = 63;   // characters of a word looked up as an operator
inline constexpr uint8_t kPqNoWeight = 127;
inline constexpr int kPqTextKindWeights = 16;

// Rows the parser builds.
inline constexpr OpCode kOpRowThrough = 33;
inline constexpr OpCode kOpRowComb = 38;
inline constexpr OpCode kOpRowPhrs = 39;
inline constexpr OpCode kOpRowGreaterEqual = 26;
inline constexpr OpCode kOpRowLessEqual = 27;
inline constexpr OpCode kOpRowLess = 25;

// A run of the parser's text.
struct PqSpan {
  uint32_t start = 0;
  uint32_t length = 0;
};

// A stop list of the topic layer: `holds` tells whether a word is a stop word.
struct PqStopList {
  bool (*holds)(void* context, const char* word, size_t length);
  void* context;
};

// The caller's options. The scanner reads the named words; the rest travel
// with the parser for the topic-tree builder.
struct PqOptions {
  int32_t text_kind = 0;  // 16: a bare word reading as a weight is a weight
  int32_t sequence_defaults[8] = {};
  int32_t operator_words = 0;     // every operator word is its token
  int32_t punctuated_leaves = 0;  // a word with punctuation is a ready `_Leaf` leaf
  int32_t reserved11 = 0;
  int32_t boolean_words = 0;  // exactly Not, Or and And are operator tokens
  int32_t builder_words[4] = {};
  int32_t plain_words = 0;            // letters and digits only, no operators
  const char* builder_texts[2] = {};  // the default field and the list text
  const PqStopList* stop_list = nullptr;
};

enum PqNodeKind : uint32_t { kPqOperator = 0, kPqWordLeaf = 1, kPqRelational = 2 };

struct PqNode {
  uint32_t kind;
  uint8_t weight;  // 0..100, kPqNoWeight when none was given
  uint8_t not_flag;
  uint8_t case_flag;
  uint8_t many_flag;
  uint8_t order_flag;
  uint8_t closed;  // never merged into
  OpCode op;
  PqNode** children;     // operator node
  uint32_t child_count;  // operator node
  PqSpan span;           // word leaf: its text; relational leaf: the field name
  char* value;           // relational leaf: the value text
  int32_t count;         // number in brackets after the expression, 0 = none
  int32_t distance;      // of a Near combiner, 0 = none
};

// A token's value.
struct PqValue {
  OpCode code = 0;
  long distance = 0;
  PqSpan span;
  PqNode* node = nullptr;
  uint32_t location = 0;  // start offset
};

struct PqParser {
  Gsv* gsv;
  Heap* heap;
  PqOptions options;
  bool has_pending;
  PqSpan pending;  // a word read after a '<' that opened no operator
  size_t position;
  PqNode* root;
  char* text;
  size_t text_length;
};

// A new parser with its heap; 0, or -2 after -30627.
int PqParse(Gsv* gsv, PqParser** parser);
// Parses `text` (options copied when given): 0 with the root set; -2 after
// -30626 with the position when the grammar fails; -2 without a message of
// its own when a node could not be made or a quoted text is empty.
int PqRun(Gsv* gsv, PqParser* parser, const PqOptions* options, const char* text);
// The next token kind, 0 at the end of the text.
int PqScan(Gsv* gsv, PqParser* parser, PqValue* value);
void PqFree(Gsv* gsv, PqParser* parser);
size_t PqPos(const PqParser* parser);
bool PqIsWordChar(Gsv* gsv, int c);
// The text of a span, cut to `size` with a NUL; with no buffer, a new string
// in the parser heap (null when out of memory).
char* PqSpanText(PqParser* parser, PqSpan span, char* buffer, size_t size);
char* PqStrDup(Gsv* gsv, PqParser* parser, const char* text);
// The texts of the word leaves under a Phrase or `_Phrs` node (or of one word
// leaf) joined by `separator`, in the parser heap; null after an internal
// error for any other node.
char* PqPhraseToStr(Gsv* gsv, PqParser* parser, const PqNode* node, char separator);

#endif  // FULLTEXT_QUERY_PHRASE_PARSER_H_
