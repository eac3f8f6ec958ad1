/*
 * Turns query text into a tree of nodes. PqRun copies the text into the parser and starts a
 * Grammar, a recursive-descent parser that holds one token of lookahead and pulls each next one
 * from ScanOne. Nodes refer to words as spans of the parser's text, so a tree is readable only
 * while that text stays in place. Parser, text and nodes live in one heap, which PqFree destroys
 * as a whole; PqParse must come first. Errors inside a run are thrown as PqAbort and become return
 * codes in PqRun and PqScan.
 */
#include "fulltext/query/phrase_parser.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "fulltext/query/score.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kColour = 0;

// The non-local exit of a run: no memory, an empty quote, or a syntax error.
struct PqAbort {
  // True when PqRun still has to report a syntax error with its position; false when the place
  // that threw has already reported the cause.
  bool syntax;
};

// The token of each operator row, 0 for rows that are no token.
int RowToken(int row) {
  static const int kTokens[kOpRows] = {
      0,         0,         kPqNot,    kPqCase,  kPqMany,    kPqAccrue,     kPqOr,
      0,         kPqAnd,    0,         0,        kPqAll,     kPqParagraph,  kPqSentence,
      kPqPhrase, kPqAny,    kPqWordOp, kPqField, kPqWordOp,  kPqWordOp,     kPqWordOp,
      kPqWordOp, kPqWordOp, kPqRelop,  kPqRelop, kPqRelop,   kPqRelop,      kPqRelop,
      kPqRelop,  kPqRelop,  kPqRelop,  kPqRelop, kPqRelop,   kPqThrough,    kPqRelop,
      kPqWordOp, kPqWordOp, 0,         0,        0,          kPqNear,       0,
      0,         kPqIn,     kPqOrder,  kPqSum,   kPqProduct, kPqComplement, kPqYesNo,
  };
  // The row may be a byte taken straight from the query text, up to 255, so a row outside the
  // table counts as no token.
  return row >= 0 && row < kOpRows ? kTokens[row] : 0;
}

bool IsAlnum(Gsv* gsv, int c) {
  // A char may be negative; the mask brings it into 0 to 255, as both the language table and
  // std::isalnum need.
  c &= 0xFF;
  if (gsv != nullptr && gsv->lng.ctype != nullptr) {
    return (gsv->lng.ctype[c] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) != 0;
  }
  return std::isalnum(c) != 0;
}

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Throws instead of returning null, so callers use the block unchecked. Nothing is released on the
// way out: blocks already handed out stay in the parser's heap until PqFree.
void* Alloc(PqParser* p, size_t size) {
  void* block = HEAP_alloc(p->gsv, p->heap, size, kColour);
  if (block == nullptr) {
    MSG_push(p->gsv, kMsgError, kMsgPqNoMemory);
    throw PqAbort{false};
  }
  return block;
}

// Sets kind, weight and op only. The code relies on the heap for zeroed memory in the rest: Append
// starts from a null child array and a count of 0, and Combine reads closed as 0.
PqNode* NewNode(PqParser* p, uint32_t kind, OpCode op) {
  auto* node = static_cast<PqNode*>(Alloc(p, sizeof(PqNode)));
  node->kind = kind;
  node->weight = kPqNoWeight;
  node->op = op;
  return node;
}

PqNode* NewLeaf(PqParser* p, OpCode op, PqSpan span) {
  PqNode* node = NewNode(p, kPqWordLeaf, op);
  node->span = span;
  return node;
}

// Appends by exact reallocation.
void Append(PqParser* p, PqNode* parent, PqNode* child) {
  // Only the child array may move; the parent node stays where it is, so pointers to it remain
  // good.
  void* grown =
      HEAP_realloc(p->gsv, p->heap, parent->children, sizeof(PqNode*) * (parent->child_count + 1), kColour);
  if (grown == nullptr) {
    MSG_push(p->gsv, kMsgError, kMsgPqNoMemory);
    throw PqAbort{false};
  }
  parent->children = static_cast<PqNode**>(grown);
  parent->children[parent->child_count++] = child;
}

std::string SpanString(const PqParser* p, PqSpan span) {
  return std::string(p->text + span.start, span.length);
}

// ---------------------------------------------------------------------------
// Scanner.

int LookupToken(PqParser* p, const char* text, size_t length, PqValue* value) {
  // No operator name is longer than kPqLookupMax, as far as this scanner is concerned; longer text
  // is an ordinary word and skips the copy.
  if (length == 0 || length > static_cast<size_t>(kPqLookupMax)) return 0;
  char word[kPqLookupMax + 1];
  std::memcpy(word, text, length);
  word[length] = '\0';
  long distance = 0;
  OpCode code = OpLookup(p->gsv, word, &distance);
  // The row is the low byte of the code; higher bits carry flags such as kOpNot. The value is
  // filled only when the row has a token, so a miss leaves it untouched.
  int token = code != 0 ? RowToken(static_cast<int>(code & 0xFF)) : 0;
  if (token != 0) {
    value->code = code;
    value->distance = distance;
  }
  return token;
}

// The end of the word starting at `start`.
size_t WordEnd(PqParser* p, size_t start) {
  size_t i = start;
  while (i < p->text_length) {
    char c = p->text[i];
    if (IsAlnum(p->gsv, c) || PqIsWordChar(p->gsv, c)) {
      // An apostrophe belongs to the word only right after a letter or digit, so "don't" is one
      // word while a leading apostrophe is left to open a quote.
      i++;
    } else if (c == '\'' && i > start && IsAlnum(p->gsv, p->text[i - 1])) {
      i++;
    } else {
      break;
    }
  }
  return i;
}

// The end of a quoted run from `start` (just past the opening character) to
// `close`; -30611 with the rest of the text when a line end or the text's end
// comes first. *next receives the position after the run.
size_t QuoteEnd(PqParser* p, size_t start, char close, size_t* next) {
  for (size_t i = start; i < p->text_length; i++) {
    if (p->text[i] == close) {
      *next = i + 1;
      return i;
    }
    if (p->text[i] == '\n') break;
  }
  // An unclosed quote is a warning, not an error: the run ends before the line end, and scanning
  // resumes at the newline, which is then skipped as a blank.
  size_t end = start;
  while (end < p->text_length && p->text[end] != '\n') end++;
  std::string opening(1, p->text[start - 1]);
  MSG_push(p->gsv, kMsgWarn, kMsgPqUnclosed, opening.c_str(), std::string(p->text + start).c_str());
  *next = end;
  return end;
}

// Trims the run and splits it at blanks, one leaf per word with the given operator. The phrase
// node is made only when a second word turns up: "york" gives a bare leaf, "new york" a phrase
// over two leaves. A run of nothing but blanks ends the parse.
PqNode* QuotedLeaf(PqParser* p, size_t start, size_t end, OpCode op) {
  while (start < end && IsBlank(p->text[start])) start++;
  while (end > start && IsBlank(p->text[end - 1])) end--;
  if (start == end) {
    MSG_push(p->gsv, kMsgError, kMsgPqEmptyQuote);
    throw PqAbort{false};
  }
  PqNode* phrase = nullptr;
  PqNode* first = nullptr;
  size_t i = start;
  while (i < end) {
    size_t word_end = i;
    while (word_end < end && !IsBlank(p->text[word_end])) word_end++;
    PqNode* leaf = NewLeaf(p, op, PqSpan{static_cast<uint32_t>(i), static_cast<uint32_t>(word_end - i)});
    if (first == nullptr) {
      first = leaf;
    } else {
      if (phrase == nullptr) {
        phrase = NewNode(p, kPqOperator, kOpRowPhrase);
        Append(p, phrase, first);
      }
      Append(p, phrase, leaf);
    }
    i = word_end;
    while (i < end && IsBlank(p->text[i])) i++;
  }
  return phrase != nullptr ? phrase : first;
}

// Classifies the word at start as an operator, a weight, a leaf with punctuation or a plain word,
// in that order of tests. Returns -1 for a stop word, on which ScanOne goes round again.
int ScanWord(PqParser* p, size_t start, PqValue* value) {
  size_t end = WordEnd(p, start);
  // Moved before any return, so that a dropped stop word is already behind the scanner when it
  // tries again.
  p->position = end;
  const char* word = p->text + start;
  size_t length = end - start;
  const PqOptions& o = p->options;
  if (!o.plain_words) {
    // Looked up into a local value, so an operator name that the options do not admit leaves no
    // code behind in *value.
    PqValue op;
    int token = LookupToken(p, word, length, &op);
    if (token != 0) {
      OpCode row = op.code;
      // A bare word acts as an operator only if the options say so: all names with operator_words,
      // just not, or and and with boolean_words. Otherwise it goes on as a word to search for; the
      // same name in angle brackets is looked up whatever these options say.
      if (o.operator_words ||
          (o.boolean_words && (row == kOpRowNot || row == kOpRowOr || row == kOpRowAnd))) {
        *value = op;
        value->location = static_cast<uint32_t>(start);
        return token;
      }
    }
  }
  int token = kPqWord;
  if (o.text_kind == kPqTextKindWeights) {
    char weight[32];
    // Cut to 31 characters for ScoreParse. A score of 0 or an unreadable one leaves the token a
    // word.
    size_t n = length < sizeof weight - 1 ? length : sizeof weight - 1;
    std::memcpy(weight, word, n);
    weight[n] = '\0';
    if (ScoreParse(p->gsv, weight) > 0) token = kPqWeight;
  }
  int punctuation = 0;
  if (o.punctuated_leaves || o.plain_words) {
    for (size_t i = 0; i < length; i++) punctuation += !IsAlnum(p->gsv, word[i]);
    // Trailing punctuation leaves the span but not the scan position: "end." gives a span of 3
    // while scanning goes on after the dot. The count drops with it, so only punctuation inside
    // the word is left to count below.
    if (o.plain_words) {
      while (length > 0 && !IsAlnum(p->gsv, word[length - 1])) {
        length--;
        punctuation--;
      }
    }
  }
  if (o.stop_list != nullptr && o.stop_list->holds != nullptr && length > 0 &&
      o.stop_list->holds(o.stop_list->context, word, length)) {
    return -1;  // dropped: scan on
  }
  PqSpan span{static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
  value->span = span;
  value->location = static_cast<uint32_t>(start);
  // "rock-n-roll" has two such characters and becomes a finished leaf. The grammar does not take a
  // leaf token where it asks for a plain word, such as a field or zone name.
  if (o.punctuated_leaves && punctuation > 0) {
    value->node = NewLeaf(p, kOpRowLeaf, span);
    return kPqLeafToken;
  }
  return token;
}

// Returns the next token and fills *value for it; the loop repeats only after a dropped stop word.
// Errors in the text come back as kPqScanError with a message pushed, while an empty quote or lack
// of memory throws.
int ScanOne(PqParser* p, PqValue* value) {
  *value = PqValue{};
  // The word behind a "<" that opened no operator name. It is handed out as it stands, without a
  // look at the operator names or the stop list.
  if (p->has_pending) {
    p->has_pending = false;
    value->span = p->pending;
    value->location = p->pending.start;
    return kPqWord;
  }
  const PqOptions& o = p->options;
  for (;;) {
    size_t i = p->position;
    // With plain words the scan stops only at letters and digits, so the branches for quotes,
    // brackets and operator signs below are not reached.
    if (o.plain_words) {
      while (i < p->text_length && !IsAlnum(p->gsv, p->text[i])) i++;
    } else {
      while (i < p->text_length && IsBlank(p->text[i])) i++;
    }
    p->position = i;
    if (i >= p->text_length) return kPqEnd;
    value->location = static_cast<uint32_t>(i);
    char c = p->text[i];
    if (IsAlnum(p->gsv, c)) {
      int token = ScanWord(p, i, value);
      if (token < 0) continue;
      return token;
    }
    // Two-character relational operators first.
    if (i + 1 < p->text_length && p->text[i + 1] == '=' && (c == '<' || c == '>' || c == '!')) {
      p->position = i + 2;
      value->code = c == '<' ? kOpRowLessEqual : c == '>' ? kOpRowGreaterEqual : (kOpRowEqual | kOpNot);
      return kPqRelop;
    }
    size_t next = i + 1;
    switch (c) {
      // The byte after this control character is an operator row itself. At the end of the text
      // the row is taken as 0, which is no token and so an error.
      case 0x1F: {
        int row = next < p->text_length ? static_cast<uint8_t>(p->text[next]) : 0;
        p->position = next < p->text_length ? next + 1 : next;
        int token = RowToken(row);
        if (token == 0) {
          MSG_push(p->gsv, kMsgError, kMsgPqBadRow, row);
          return kPqScanError;
        }
        value->code = static_cast<OpCode>(row);
        return token;
      }
      case '"':
      case '\'':
      case '@': {
        size_t after = 0;
        size_t end = QuoteEnd(p, next, c, &after);
        p->position = after;
        OpCode op = c == '"' ? kOpRowWord : c == '\'' ? kOpRowStem : kOpRowSoundex;
        value->node = QuotedLeaf(p, next, end, op);
        return kPqLeafToken;
      }
      // The text between braces becomes one topic leaf, blanks included; it is not split or
      // trimmed as quotes are.
      case '{': {
        size_t after = 0;
        size_t end = QuoteEnd(p, next, '}', &after);
        p->position = after;
        value->node =
            NewLeaf(p, kOpRowTopic, PqSpan{static_cast<uint32_t>(next), static_cast<uint32_t>(end - next)});
        return kPqLeafToken;
      }
      // The span excludes the brackets. Whether the number is a weight or a count is decided by
      // the grammar from its place before or after an expression.
      case '[': {
        size_t after = 0;
        size_t end = QuoteEnd(p, next, ']', &after);
        p->position = after;
        value->span = PqSpan{static_cast<uint32_t>(next), static_cast<uint32_t>(end - next)};
        return kPqWeight;
      }
      case '`': {
        // A doubled backquote stands for one; the text is compacted in place.
        size_t out = next;
        // j reads and out writes, and out never passes j. For `a``b` at position 0, the span
        // becomes start 1, length 3, and scanning resumes at 6. The contents are one word as they
        // stand, with no operator or stop-word test.
        size_t j = next;
        bool closed = false;
        while (j < p->text_length && p->text[j] != '\n') {
          if (p->text[j] == '`') {
            if (j + 1 < p->text_length && p->text[j + 1] == '`') {
              p->text[out++] = '`';
              j += 2;
              continue;
            }
            closed = true;
            break;
          }
          p->text[out++] = p->text[j++];
        }
        if (!closed) {
          MSG_push(p->gsv, kMsgWarn, kMsgPqUnclosed, "`", std::string(p->text + next, out - next).c_str());
        }
        p->position = closed ? j + 1 : j;
        value->span = PqSpan{static_cast<uint32_t>(next), static_cast<uint32_t>(out - next)};
        return kPqWord;
      }
      case '(':
        p->position = next;
        return kPqOpen;
      case ')':
        p->position = next;
        return kPqClose;
      case ',':
        p->position = next;
        return kPqComma;
      case '<':
        if (next < p->text_length &&
            (IsAlnum(p->gsv, p->text[next]) || PqIsWordChar(p->gsv, p->text[next]))) {
          // WordEnd takes "/" as part of a name, so a form such as <near/5> is looked up whole,
          // brackets included.
          size_t end = WordEnd(p, next);
          if (end < p->text_length && p->text[end] == '>') {
            p->position = end + 1;
            int token = LookupToken(p, p->text + i, end + 1 - i, value);
            if (token == 0) {
              MSG_push(p->gsv, kMsgError, kMsgPqBadOperator, static_cast<int>(end + 1 - i),
                       std::string(p->text + i, end + 1 - i).c_str());
              return kPqScanError;
            }
            value->location = static_cast<uint32_t>(i);
            return token;
          }
          // No ">" follows, so this is a comparison: "<100" returns the less-than operator now and
          // keeps 100 for the next call.
          p->position = end;
          p->has_pending = true;
          p->pending = PqSpan{static_cast<uint32_t>(next), static_cast<uint32_t>(end - next)};
          value->code = kOpRowLess;
          return kPqRelop;
        }
        break;
      default:
        break;
    }
    // Words may also start with a sign, as in "*ing" or "$5". This comes after the switch, which
    // has taken the characters with a meaning of their own.
    if (PqIsWordChar(p->gsv, c)) {
      int token = ScanWord(p, i, value);
      if (token < 0) continue;
      return token;
    }
    p->position = next;
    // What is left can only be a one-character operator; the position has moved on, so even a
    // failed lookup consumes the character.
    int token = LookupToken(p, p->text + i, 1, value);
    if (token == 0) {
      MSG_push(p->gsv, kMsgError, kMsgPqBadChar, std::string(1, c).c_str());
      return kPqScanError;
    }
    return token;
  }
}

// ---------------------------------------------------------------------------
// Tree building.

bool IsOpenFor(const PqNode* node, OpCode code, int32_t distance) {
  // An open node may still take more operands. A kOpRowComb list matches any operator, as it has
  // none yet, but distances must agree, so that proximity operators with different distances stay
  // apart.
  return node->kind == kPqOperator && !node->closed && node->distance == distance &&
         (node->op == code || node->op == kOpRowComb);
}

// Joins two operands under code, keeping chains flat: a and b give And(a, b), and a following c is
// appended to give And(a, b, c). Closed nodes are never opened up; if neither side is open, a new
// node holds both. Use only the returned node afterwards, since y may have been freed.
PqNode* Combine(PqParser* p, PqNode* x, PqNode* y, OpCode code, int32_t distance) {
  bool x_open = IsOpenFor(x, code, distance);
  bool y_open = IsOpenFor(y, code, distance);
  PqNode* survivor;
  if (x_open && y_open) {
    for (uint32_t i = 0; i < y->child_count; i++) Append(p, x, y->children[i]);
    if (x->op == kOpRowComb) x->op = y->op;
    // The children now hang from x; only y's array and the node itself go.
    HEAP_free(p->gsv, p->heap, y->children);
    HEAP_free(p->gsv, p->heap, y);
    survivor = x;
  } else if (x_open) {
    Append(p, x, y);
    survivor = x;
  } else if (y_open) {
    Append(p, y, x);
    survivor = y;
  } else {
    PqNode* node = NewNode(p, kPqOperator, code);
    node->distance = distance;
    Append(p, node, x);
    Append(p, node, y);
    return node;
  }
  // A list that took part without an operator gets the one being applied.
  if (survivor->op == kOpRowComb) survivor->op = code;
  return survivor;
}

PqNode* Negate(PqNode* node) {
  // Toggled, so two nots cancel out. Closing the node keeps later operands from being appended
  // under the negation.
  node->not_flag = !node->not_flag;
  node->closed = 1;
  return node;
}

// A combiner applied to a parenthesised list (or a unary to an expression).
PqNode* ApplyCombiner(PqParser* p, PqNode* list, OpCode code, int32_t distance) {
  PqNode* result;
  // A comma list such as the one in accrue(a, b, c) is a kOpRowComb node and simply takes on the
  // operator, with no extra level. A single word, or a closed group with its own operator, is
  // wrapped in a new node.
  if (list->kind != kPqOperator || (list->closed && list->op != kOpRowComb)) {
    result = NewNode(p, kPqOperator, code);
    result->distance = distance;
    Append(p, result, list);
  } else {
    list->op = code;
    list->distance = distance;
    result = list;
  }
  result->closed = 1;
  return result;
}

// One level of the query syntax per method: List for commas, Expr for infix operators, Unary for
// prefixes and trailing counts, Primary for the rest. On entry to a method the lookahead is the
// first token not yet used, and on return the first one it could not use. An instance serves a
// single run.
class Grammar {
 public:
  explicit Grammar(PqParser* p) : p_(p) {}

  PqNode* Query() {
    Advance();
    if (token_ == kPqScanError) Fail();
    PqNode* root = List();
    // List stops at the first token that cannot begin an expression, so a stray closing
    // parenthesis is caught here.
    if (token_ != kPqEnd) Fail();
    return root;
  }

 private:
  // The scanner's own messages come first: after a kPqScanError, PqRun adds the syntax error with
  // the position.
  [[noreturn]] void Fail() { throw PqAbort{true}; }

  void Advance() {
    token_ = ScanOne(p_, &value_);
    if (token_ == kPqScanError) Fail();
  }

  void Expect(int token) {
    if (token_ != token) Fail();
    Advance();
  }

  void Enter() {
    // Bounds the recursion: a long run of opening parentheses or prefix operators becomes a syntax
    // error. Callers lower depth_ after the nested call; when one throws, the whole Grammar is
    // dropped.
    if (++depth_ >= kPqStackSize) Fail();
  }

  static bool StartsLeaf(int t) { return t == kPqWord || t == kPqWordOp || t == kPqLeafToken; }

  // Must agree with the tokens that Unary and Primary accept. One missing here would end a list
  // too early.
  static bool StartsExpr(int t) {
    switch (t) {
      case kPqWord:
      case kPqWordOp:
      case kPqLeafToken:
      case kPqField:
      case kPqRelop:
      case kPqWeight:
      case kPqOpen:
      case kPqMany:
      case kPqNot:
      case kPqCase:
      case kPqOrder:
      case kPqComplement:
      case kPqYesNo:
      case kPqOr:
      case kPqAccrue:
      case kPqAny:
      case kPqSum:
      case kPqProduct:
      case kPqAnd:
      case kPqAll:
      case kPqNear:
      case kPqParagraph:
      case kPqSentence:
      case kPqPhrase:
        return true;
      default:
        return false;
    }
  }

  // Binding level of an infix token, loosest 1; 0 for none.
  static int InfixLevel(int t) {
    // Expr tests levels 3 and 8 by number, so renumbering must cover both places. Sum and product
    // have no level and work only in front of a parenthesised list.
    switch (t) {
      case kPqOr:
      case kPqAccrue:
      case kPqAny:
        return 1;
      case kPqAnd:
      case kPqAll:
        return 2;
      case kPqIn:
        return 3;
      case kPqNear:
        return 4;
      case kPqParagraph:
        return 5;
      case kPqSentence:
        return 6;
      case kPqPhrase:
        return 7;
      case kPqNot:
        return 8;
      default:
        return 0;
    }
  }

  // Expressions need a comma between them; extra, leading and trailing commas are ignored. One
  // expression is returned as it is, several under a kOpRowComb node, and none at all is a syntax
  // error, so empty text fails too.
  PqNode* List() {
    PqNode* node = nullptr;
    bool separated = true;
    for (;;) {
      if (token_ == kPqComma) {
        separated = true;
        Advance();
        continue;
      }
      if (!StartsExpr(token_)) break;
      if (!separated) Fail();
      PqNode* expr = Expr(1);
      node = node == nullptr ? expr : Combine(p_, node, expr, kOpRowComb, 0);
      separated = false;
    }
    if (node == nullptr) Fail();
    return node;
  }

  // Precedence climbing: takes infix operators of min_level or tighter. For "a or b and c" the
  // right side of or is parsed from level 2 and takes b and c first, giving Or(a, And(b, c)).
  PqNode* Expr(int min_level) {
    PqNode* left = Unary();
    for (;;) {
      int level = InfixLevel(token_);
      if (level == 0 || level < min_level) return left;
      // Saved before Advance, which overwrites value_ with the next token's data.
      OpCode code = value_.code;
      Advance();
      if (level == 3) {
        // The right side names zones, not expressions. They become the first child and the
        // searched expression the second; closing the node makes a second "in" nest around the
        // first.
        PqNode* zones = Zones();
        left = Combine(p_, zones, left, code, 0);
        left->closed = 1;
      } else if (level == 8) {
        // "a not b" becomes a and (not b), with the not flag on b.
        PqNode* right = Unary();
        left = Combine(p_, left, Negate(right), kOpRowAnd, 0);
        if (token_ == kPqNot) Fail();  // the infix Not does not associate
      } else {
        // One level tighter, so operators of equal level group from the left.
        PqNode* right = Expr(level + 1);
        left = Combine(p_, left, right, code, 0);
      }
    }
  }

  // Prefixes apply to the next operand only: "not a and b" negates a alone.
  PqNode* Unary() {
    PqNode* node;
    switch (token_) {
      case kPqNot:
        Advance();
        Enter();
        node = Negate(Unary());
        depth_--;
        break;
      case kPqCase:
      case kPqMany:
      case kPqOrder: {
        int token = token_;
        Advance();
        Enter();
        node = Unary();
        depth_--;
        (token == kPqCase ? node->case_flag : token == kPqMany ? node->many_flag : node->order_flag) = 1;
        break;
      }
      case kPqWeight: {
        PqSpan span = value_.span;
        Advance();
        Enter();
        node = Unary();
        depth_--;
        ApplyWeight(node, span);
        break;
      }
      default:
        node = Primary();
        break;
    }
    // The token that is a weight before an expression is an occurrence count after it.
    while (token_ == kPqWeight) {
      ApplyCount(node, value_.span);
      Advance();
    }
    return node;
  }

  void ApplyWeight(PqNode* node, PqSpan span) {
    std::string text = SpanString(p_, span);
    int weight = ScoreParse(p_->gsv, text.c_str());
    if (weight < 0) {
      MSG_push(p_->gsv, kMsgWarn, kMsgPqBadWeight, text.c_str());
    } else if (node->weight != kPqNoWeight) {
      MSG_push(p_->gsv, kMsgWarn, kMsgPqWeightTwice, weight, static_cast<int>(node->weight));
    } else {
      node->weight = static_cast<uint8_t>(weight);
    }
    // Closed even when the weight was refused, so the expression keeps its own node either way.
    node->closed = 1;
  }

  void ApplyCount(PqNode* node, PqSpan span) {
    std::string text = SpanString(p_, span);
    const char* digits = text.c_str();
    if (*digits == '[') digits++;
    // Digits only up to the first other character; a count past 32 bits is
    // as unreadable as one without digits.
    long long count = 0;
    bool readable = *digits >= '0' && *digits <= '9';
    for (const char* d = digits; readable && *d >= '0' && *d <= '9'; d++) {
      count = count * 10 + (*d - '0');
      // Ends the loop at the first value above 2147483647, so count stays far from the limit of
      // long long however many digits follow.
      if (count > INT32_MAX) readable = false;
    }
    if (!readable) {
      MSG_push(p_->gsv, kMsgWarn, kMsgPqBadCount, text.c_str());
    } else if (node->count != 0) {
      MSG_push(p_->gsv, kMsgWarn, kMsgPqCountTwice, text.c_str(), node->count);
    } else {
      node->count = static_cast<int32_t>(count);
    }
    node->closed = 1;
  }

  PqNode* Leaf() {
    switch (token_) {
      case kPqWord: {
        PqNode* leaf = NewLeaf(p_, kOpRowLeaf, value_.span);
        Advance();
        return leaf;
      }
      case kPqLeafToken: {
        PqNode* leaf = value_.node;
        Advance();
        return leaf;
      }
      case kPqWordOp: {
        OpCode code = value_.code;
        Advance();
        // The operator covers a single plain word, with or without parentheses around it; a quoted
        // text here is a syntax error.
        bool parenthesised = token_ == kPqOpen;
        if (parenthesised) Advance();
        if (token_ != kPqWord) Fail();
        PqNode* leaf = NewLeaf(p_, code, value_.span);
        Advance();
        if (parenthesised) Expect(kPqClose);
        return leaf;
      }
      default:
        Fail();
    }
  }

  // Neighbouring leaves without an operator form a kOpRowPhrs node, distinct from the kOpRowPhrase
  // of quoted text. A lone leaf comes back unwrapped.
  PqNode* Words() {
    PqNode* first = Leaf();
    if (!StartsLeaf(token_)) return first;
    PqNode* phrase = NewNode(p_, kPqOperator, kOpRowPhrs);
    Append(p_, phrase, first);
    while (StartsLeaf(token_)) Append(p_, phrase, Leaf());
    return phrase;
  }

  // The words are flattened to one string, the value compared with; the field is a span, empty
  // when the query names none.
  PqNode* Relational(OpCode code, PqSpan field, PqNode* words) {
    PqNode* leaf = NewNode(p_, kPqRelational, code);
    leaf->span = field;
    leaf->value = PqPhraseToStr(p_->gsv, p_, words, ' ');
    // PqPhraseToStr has reported the reason by now, so no syntax error is added.
    if (leaf->value == nullptr) throw PqAbort{false};
    return leaf;
  }

  PqNode* Primary() {
    switch (token_) {
      case kPqWord:
      case kPqWordOp:
      case kPqLeafToken: {
        // Kept from before Words, which moves value_ on. Only a single plain word can be a field
        // name: in "unit price = 5" two words precede the operator, and the query fails in List.
        bool plain = token_ == kPqWord;
        PqSpan field = value_.span;
        PqNode* words = Words();
        if (plain && words->kind == kPqWordLeaf && token_ == kPqRelop) {
          OpCode code = value_.code;
          Advance();
          return Relational(code, field, Words());
        }
        // A range is rewritten as two comparisons without a field: 10 through 20 becomes And(>=
        // 10, <= 20), both ends included.
        if (token_ == kPqThrough) {
          Advance();
          PqNode* high = Words();
          PqNode* node = NewNode(p_, kPqOperator, kOpRowAnd);
          Append(p_, node, Relational(kOpRowGreaterEqual, PqSpan{}, words));
          Append(p_, node, Relational(kOpRowLessEqual, PqSpan{}, high));
          return node;
        }
        return words;
      }
      case kPqRelop: {
        OpCode code = value_.code;
        Advance();
        return Relational(code, PqSpan{}, Words());
      }
      case kPqField: {
        Advance();
        Expect(kPqOpen);
        if (token_ != kPqWord) Fail();
        PqSpan field = value_.span;
        Advance();
        if (token_ != kPqRelop) Fail();
        OpCode code = value_.code;
        Advance();
        PqNode* leaf = Relational(code, field, Words());
        Expect(kPqClose);
        return leaf;
      }
      case kPqComplement:
      case kPqYesNo: {
        OpCode code = value_.code;
        Advance();
        Expect(kPqOpen);
        Enter();
        PqNode* expr = Expr(1);
        depth_--;
        Expect(kPqClose);
        // Closed first, so that ApplyCombiner wraps an expression such as a or b instead of
        // replacing its operator.
        expr->closed = 1;
        return ApplyCombiner(p_, expr, code, 0);
      }
      case kPqOpen: {
        Advance();
        Enter();
        PqNode* list = List();
        depth_--;
        Expect(kPqClose);
        // Keeps the written grouping: "(a or b) or c" becomes Or(Or(a, b), c), not one flat node.
        list->closed = 1;
        return list;
      }
      case kPqAnd:
      case kPqOr:
      case kPqAccrue:
      case kPqNear:
      case kPqParagraph:
      case kPqSentence:
      case kPqPhrase:
      case kPqAny:
      case kPqAll:
      case kPqSum:
      case kPqProduct: {
        OpCode code = value_.code;
        // Taken while the operator is still the current token; this prefix form passes its
        // distance on to the node.
        int32_t distance = static_cast<int32_t>(value_.distance);
        Advance();
        Expect(kPqOpen);
        Enter();
        PqNode* list = List();
        depth_--;
        Expect(kPqClose);
        return ApplyCombiner(p_, list, code, distance);
      }
      default:
        Fail();
    }
  }

  PqNode* ZoneLeaf() {
    if (token_ != kPqWord) Fail();
    PqNode* leaf = NewLeaf(p_, kOpRowLeaf, value_.span);
    leaf->closed = 1;
    Advance();
    return leaf;
  }

  PqNode* Zones() {
    if (token_ != kPqOpen) return ZoneLeaf();
    Advance();
    PqNode* list = NewNode(p_, kPqOperator, kOpRowComb);
    // Closed from the start, so Combine keeps the zones together as one child even when the list
    // has a single name.
    list->closed = 1;
    Append(p_, list, ZoneLeaf());
    while (token_ == kPqComma) {
      Advance();
      Append(p_, list, ZoneLeaf());
    }
    Expect(kPqClose);
    return list;
  }

  PqParser* p_;
  int token_ = kPqEnd;
  PqValue value_;
  int depth_ = 0;
};

}  // namespace

int PqParse(Gsv* gsv, PqParser** parser) {
  *parser = nullptr;
  // The parser record is allocated inside its own heap, so one HEAP_destroy releases it with its
  // text and nodes.
  Heap* heap = HEAP_create(gsv, 0, 0, "PqParse");
  if (heap == nullptr) {
    MSG_push(gsv, kMsgError, kMsgPqNoMemory);
    return -2;
  }
  auto* p = static_cast<PqParser*>(HEAP_alloc(gsv, heap, sizeof(PqParser), kColour));
  if (p == nullptr) {
    HEAP_destroy(gsv, heap);
    MSG_push(gsv, kMsgError, kMsgPqNoMemory);
    return -2;
  }
  p->gsv = gsv;
  p->heap = heap;
  p->options = PqOptions{};
  *parser = p;
  return 0;
}

// A parser can run again and again. Null options keep those of the run before, and null text
// counts as empty. Trees of earlier runs stay allocated, but their spans now point into the new
// text and must not be read.
int PqRun(Gsv* gsv, PqParser* parser, const PqOptions* options, const char* text) {
  if (parser == nullptr) return -2;
  parser->gsv = gsv;
  if (options != nullptr) parser->options = *options;
  parser->position = 0;
  parser->has_pending = false;
  parser->root = nullptr;
  if (PqStrDup(gsv, parser, text != nullptr ? text : "") == nullptr) return -2;
  try {
    Grammar grammar(parser);
    parser->root = grammar.Query();
  } catch (const PqAbort& abort) {
    parser->root = nullptr;
    // The position is where the scanner stands, which is past the lookahead token that did not
    // fit.
    if (abort.syntax) MSG_push(gsv, kMsgError, kMsgPqSyntax, static_cast<int>(parser->position));
    return -2;
  }
  return 0;
}

// Hands out tokens without building a tree, from the text set by PqStrDup or PqRun and under the
// current options. A node in the value belongs to the parser's heap.
int PqScan(Gsv* gsv, PqParser* parser, PqValue* value) {
  parser->gsv = gsv;
  if (parser->text == nullptr) return kPqEnd;
  try {
    return ScanOne(parser, value);
  } catch (const PqAbort&) {
    return kPqScanError;
  }
}

void PqFree(Gsv* gsv, PqParser* parser) {
  if (parser != nullptr) HEAP_destroy(gsv, parser->heap);
}

size_t PqPos(const PqParser* parser) { return parser->position; }

// The signs let wildcards, file names, dates and hyphenated words scan as one word: "*.txt",
// "10/12", "a-b".
bool PqIsWordChar(Gsv* gsv, int c) {
  if (IsAlnum(gsv, c)) return true;
  switch (c) {
    case '$':
    case '*':
    case '-':
    case '.':
    case '/':
    case ':':
    case '?':
    case '_':
      return true;
    default:
      return false;
  }
}

// Without a buffer the text goes to the parser's heap and lives until PqFree. A buffer given by
// the caller gets at most size - 1 characters and a terminator, so size 4 holds 3 of them; with
// size 0 nothing is written.
char* PqSpanText(PqParser* parser, PqSpan span, char* buffer, size_t size) {
  if (buffer == nullptr) {
    buffer = static_cast<char*>(HEAP_alloc(parser->gsv, parser->heap, span.length + 1, kColour));
    if (buffer == nullptr) return nullptr;
    size = span.length + 1;
  }
  if (size == 0) return buffer;
  size_t n = span.length < size - 1 ? span.length : size - 1;
  std::memcpy(buffer, parser->text + span.start, n);
  buffer[n] = '\0';
  return buffer;
}

char* PqStrDup(Gsv* gsv, PqParser* parser, const char* text) {
  size_t length = std::strlen(text);
  auto* copy = static_cast<char*>(HEAP_alloc_huge(gsv, parser->heap, length + 1, kColour));
  if (copy == nullptr) {
    MSG_push(gsv, kMsgError, kMsgPqNoMemory);
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  // The old text goes only after the new copy is complete, so a failed allocation leaves the
  // parser's text in place. A private copy is needed because ScanOne rewrites backquoted words in
  // it.
  if (parser->text != nullptr) HEAP_free_huge(gsv, parser->heap, parser->text);
  parser->text = copy;
  parser->text_length = length;
  parser->position = 0;
  parser->has_pending = false;
  return copy;
}

// Joins the words of a leaf or phrase, looking one level into quoted phrases: new "york city"
// gives the single string new york city. Other nodes are reported and yield null. The result lies
// in the parser's heap.
char* PqPhraseToStr(Gsv* gsv, PqParser* parser, const PqNode* node, char separator) {
  std::string out;
  bool ok = true;
  auto add = [&](const PqNode* leaf) {
    if (!out.empty()) out += separator;
    out.append(parser->text + leaf->span.start, leaf->span.length);
  };
  if (node->kind == kPqWordLeaf) {
    add(node);
  } else if (node->kind == kPqOperator &&
             ((node->op & 0xFF) == kOpRowPhrase || (node->op & 0xFF) == kOpRowPhrs)) {
    for (uint32_t i = 0; i < node->child_count && ok; i++) {
      const PqNode* child = node->children[i];
      if (child->kind == kPqWordLeaf) {
        add(child);
      } else if (child->kind == kPqOperator && (child->op & 0xFF) == kOpRowPhrase) {
        for (uint32_t j = 0; j < child->child_count; j++) {
          if (child->children[j]->kind == kPqWordLeaf) add(child->children[j]);
        }
      } else {
        ok = false;
      }
    }
  } else {
    ok = false;
  }
  if (!ok) {
    IERR_report(gsv, 0, "%s: not a phrase", "PqPhraseToStr");
    return nullptr;
  }
  char* copy = static_cast<char*>(HEAP_alloc_huge(gsv, parser->heap, out.size() + 1, kColour));
  if (copy == nullptr) {
    MSG_push(gsv, kMsgError, kMsgPqNoMemory);
    return nullptr;
  }
  std::memcpy(copy, out.c_str(), out.size() + 1);
  return copy;
}
