// The profile language: its scanner, its parser (one-token lookahead over an
// explicit, bounded stack: no input makes it recurse) and the export of
// topic nodes as profile-language text.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/query/kb.h"
#include "fulltext/query/prf_internal.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kColour = 0;

// These values serve twice: PrfScanInit stores them in the scanner's class table, indexed by a
// token's first byte, and PrfScan returns them as token kinds. Class 0 belongs to no token, so a
// byte left unclassified scans as kBad.
enum Tok : int {
  kEnd = -1,
  kBad = 258,
  kBlank = 259,
  kWord = 260,
  kBrace = 261,
  kDquote = 262,
  kApos = 263,
  kAt = 264,
  kPercent = 265,
  kNumber = 266,
  kRel = 267,
  kBang = 268,
  kComma = 269,
  kSlash = 270,
  kColon = 271,
  kOpen = 272,
  kClose = 273,
  kLbrack = 274,
  kRbrack = 275,
};

constexpr size_t kStackFirst = 200;
// Push refuses a frame once the stack holds 9999, since it tests size + 1 against this limit.
constexpr size_t kStackMax = 10000;

// The 256 bits lie in 32 bytes, low bit first: 'a' is 97, so its bit is bit 1 of byte 12.
bool WordChar(const PrfParseState* s, uint8_t c) { return (s->word_chars[c >> 3] >> (c & 7)) & 1; }

// Keeps at most 19 bytes of the text from `from` on, which with the terminator just fills
// last_error.
void SaveError(PrfParseState* s, uint32_t from) {
  std::snprintf(s->last_error, sizeof s->last_error, "%.19s", s->text + from);
  s->error_saved = true;
}

}  // namespace

// Builds the two tables that PrfScan reads: `classes` decides what a byte starts, `word_chars`
// whether it may continue a word. They differ for digits, so "a1" is one word while "1a" is the
// number 1 followed by the word "a". Letters come from the language's ctype table when there is
// one, otherwise only ASCII letters count.
void PrfScanInit(Prf* prf) {
  Gsv* gsv = prf->gsv;
  PrfParseState& s = prf->parse;
  std::memset(s.classes, 0, sizeof s.classes);
  std::memset(s.word_chars, 0, sizeof s.word_chars);
  for (int c = 0; c < 256; c++) {
    const uint8_t type = gsv->lng.ctype != nullptr ? gsv->lng.ctype[c] : 0;
    const bool alpha = gsv->lng.ctype != nullptr ? (type & (kCtypeUpper | kCtypeLower)) != 0
                                                 : ((c | 32) >= 'a' && (c | 32) <= 'z');
    const bool digit = c >= '0' && c <= '9';
    if (alpha || c == '-' || c == '_') s.classes[c] = kWord;
    if (alpha || digit || c == '-' || c == '_') s.word_chars[c >> 3] |= static_cast<uint8_t>(1 << (c & 7));
    if (digit) s.classes[c] = kNumber;
  }
  s.classes[static_cast<uint8_t>(' ')] = s.classes[static_cast<uint8_t>('\t')] =
      s.classes[static_cast<uint8_t>('\n')] = kBlank;
  s.classes[static_cast<uint8_t>('\r')] = kBlank;
  const struct {
    char c;
    int kind;
  } singles[] = {{'{', kBrace}, {'"', kDquote}, {'\'', kApos},  {'@', kAt},    {'%', kPercent}, {'<', kRel},
                 {'>', kRel},   {'=', kRel},    {'!', kBang},   {',', kComma}, {'/', kSlash},   {':', kColon},
                 {'(', kOpen},  {')', kClose},  {'[', kLbrack}, {']', kRbrack}};
  // This runs last, so a punctuation character gets its own class even if the language table
  // counts it as a letter.
  for (const auto& e : singles) s.classes[static_cast<uint8_t>(e.c)] = static_cast<uint16_t>(e.kind);
}

// Returns the next token's kind and moves the position past it. `value` gets the number, or a
// pointer to a text on the parse heap, and stays 0 for punctuation, the end and errors. The text
// lives only until that heap is destroyed, so whatever outlasts the parse must be copied.
int PrfScan(PrfParseState* s, intptr_t* value) {
  *value = 0;
  const char* t = s->text;
  while (t[s->position] != 0 && s->classes[static_cast<uint8_t>(t[s->position])] == kBlank) s->position++;
  s->token_start = s->position;
  const auto c = static_cast<uint8_t>(t[s->position]);
  // The position stays on the terminator, so scanning again at the end gives kEnd again.
  if (c == 0) return kEnd;
  const int kind = s->classes[c];
  auto copy = [&](uint32_t from, uint32_t to) -> char* {
    auto* out = static_cast<char*>(HEAP_alloc(s->gsv, s->heap, to - from + 1, kColour));
    if (out != nullptr) std::memcpy(out, t + from, to - from);
    return out;
  };
  // The offending text is saved here, from the start of the token, which is why Parser::Syntax
  // does not save it again for kBad.
  auto fail = [&]() {
    SaveError(s, s->token_start);
    return kBad;
  };
  switch (kind) {
    case kWord: {
      std::string word;
      while (t[s->position] != 0) {
        const auto ch = static_cast<uint8_t>(t[s->position]);
        // A backslash takes the next byte into the word whatever its class, so a\:b is the single
        // word "a:b". It works only after the first character, because a backslash has no class of
        // its own and cannot start a token.
        if (ch == '\\' && t[s->position + 1] != 0) {
          word += t[s->position + 1];
          s->position += 2;
        } else if (WordChar(s, ch)) {
          word += static_cast<char>(ch);
          s->position++;
        } else {
          break;
        }
      }
      auto* out = static_cast<char*>(HEAP_alloc(s->gsv, s->heap, word.size() + 1, kColour));
      if (out == nullptr) return fail();
      std::memcpy(out, word.data(), word.size());
      *value = reinterpret_cast<intptr_t>(out);
      return kWord;
    }
    case kNumber: {
      long n = 0;
      int digits = 0;
      while (t[s->position] >= '0' && t[s->position] <= '9') {
        if (++digits > 31) return fail();
        // Digits stop counting once n has nine of them, so n stays at or below 999999999 and fits
        // a 32-bit long: 12345678901 gives 123456789. The remaining digits are still consumed, and
        // the 32nd makes the token fail.
        if (n < 100000000L) n = n * 10 + (t[s->position] - '0');
        s->position++;
      }
      *value = n;
      return kNumber;
    }
    case kBrace:
    case kDquote:
    case kApos:
    case kAt:
    case kPercent: {
      const char quote = t[s->position++];
      while (t[s->position] != 0 && t[s->position] != quote) {
        // Steps over the escaped character so that an escaped quote does not end the text. A
        // backslash right before the terminator is passed alone, which keeps the loop from running
        // beyond the end.
        if (t[s->position] == '\\' && t[s->position + 1] != 0) s->position++;
        s->position++;
      }
      if (t[s->position] != quote) return fail();
      s->position++;
      // The copy still has its delimiters and backslashes; Unquote removes them where the parser
      // needs the bare text.
      char* out = copy(s->token_start, s->position);
      if (out == nullptr) return fail();
      *value = reinterpret_cast<intptr_t>(out);
      return kind;
    }
    case kRel:
    case kBang: {
      s->position++;
      const bool eq = t[s->position] == '=';
      if (eq) s->position++;
      // Only a '!' without '=' is the negation prefix, and it has no text. "!=" is a relational
      // operator, as are "<", "<=" and "==", and their text goes to the operator lookup.
      if (kind == kBang && !eq) return kBang;
      char* out = copy(s->token_start, s->position);
      if (out == nullptr) return fail();
      *value = reinterpret_cast<intptr_t>(out);
      return kRel;
    }
    case kComma:
    case kSlash:
    case kColon:
    case kOpen:
    case kClose:
    case kLbrack:
    case kRbrack:
      s->position++;
      return kind;
    default:
      return fail();
  }
}

void PrfParseError(Gsv* gsv, PrfParseState* s, const char* message) {
  MSG_push(gsv, kMsgError, -3, "%$1s at %$2d chars: %$3s", message != nullptr ? message : "Error",
           static_cast<int>(s->token_start), s->last_error);
}

namespace {

// One open construct of the parse.
struct Frame {
  // A kItem frame holds the prefixes of a term still being read, a kComb frame an operator with
  // the children collected so far, and a kZone frame the name whose single item follows. Each comb
  // or zone lies directly above the item that its finished node will belong to.
  enum Type { kItem, kComb, kZone } type;
  bool negated;
  int weight;
  OpCode code;
  long distance;
  PrfLink* children;
  // The tail of the `children` chain, so that links are appended in the order they were written
  // without walking the list.
  PrfLink* last;
  std::string zone;
};

class Parser {
 public:
  Parser(Gsv* gsv, Prf* prf) : gsv_(gsv), prf_(prf), s_(&prf->parse) {}
  // Cleans up after a parse that stopped anywhere: child links still in frames are freed, and so
  // is a node that no link holds yet. Replacing the heap drops all token texts at once and leaves
  // a fresh one for the next parse.
  ~Parser() {
    for (Frame& f : stack_) FreeChain(f.children);
    if (pending_ != nullptr) PrfNodeRelease(prf_, pending_);
    HEAP_destroy(gsv_, s_->heap);
    s_->heap = HEAP_create(gsv_, 0, 0, "PrfPrs");
  }

  // Returns 0 on success, 1 on a syntax error or when a link cannot be made, and 2 when the stack
  // is full. For (op "a", "b") the stack grows to item, comb, item; "a" is reduced into the comb,
  // the comma starts a new item for "b", and the closing parenthesis turns the comb into the
  // pending node of the outer item. A successful parse can still leave *root null, when the query
  // held nothing but brace texts.
  int Run(PrfLink** root) {
    *root = nullptr;
    Next();
    for (;;) {
      // An item: its prefixes, then its term.
      Frame item{};
      item.type = Frame::kItem;
      item.weight = -1;
      // The order is fixed: '!' comes before the weight, so !50 "a" is accepted and 50 !"a" is a
      // syntax error. Weights above 100 become 100, and -1 means that none was written.
      if (tok_ == kBang) {
        item.negated = true;
        Next();
      }
      if (tok_ == kNumber) {
        item.weight = static_cast<int>(val_ > 100 ? 100 : val_);
        Next();
      }
      if (!Push(std::move(item))) return 2;
      // A term.
      PrfNode* term = nullptr;
      switch (tok_) {
        case kOpen: {
          Next();
          if (tok_ != kWord) return Syntax();
          Frame comb{};
          if (!OpName(&comb)) return Syntax();
          if (!Push(std::move(comb))) return 2;
          continue;
        }
        case kWord: {
          const std::string word = Text();
          // Next() overwrites val_, but the text it pointed to stays on the parse heap, so the
          // saved pointer can still be looked up as an operator name once the following token has
          // ruled out a zone.
          const intptr_t word_val = val_;
          Next();
          if (tok_ == kColon) {
            Next();
            Frame zone{};
            zone.type = Frame::kZone;
            zone.zone = word;
            if (!Push(std::move(zone))) return 2;
            continue;
          }
          // The operator may also stand before the parenthesis: op/3("a", "b") builds the same
          // frame as (op/3 "a", "b").
          Frame comb{};
          if (!OpNameFrom(reinterpret_cast<const char*>(word_val), &comb)) return Syntax();
          if (tok_ != kOpen) return Syntax();
          Next();
          if (!Push(std::move(comb))) return 2;
          continue;
        }
        case kLbrack:
          if (!FieldTest(&term)) return Syntax();
          break;
        case kDquote:
        case kApos:
        case kAt:
        case kPercent:
          if (!Leaf(&term)) return Syntax();
          break;
        // A brace text gives no term. Its item makes no link, so its prefixes vanish with it, and
        // a combination or zone left without any link gives no node either.
        case kBrace:
          Next();
          break;
        default:
          return Syntax();
      }
      if (term == nullptr || term->kind != kPrfKindLeaf) counted_ = false;
      // Reductions until the next item starts or the query ends.
      pending_ = term;
      // Each round pops one item and links the pending node under that item's prefixes. A finished
      // zone or combination becomes the next pending node, so several constructs can close in a
      // row. In 50 z: !"a" the negation goes on the link to the leaf and the weight on the link to
      // the zone node.
      for (;;) {
        Frame it = std::move(stack_.back());
        stack_.pop_back();
        PrfLink* link = nullptr;
        if (pending_ != nullptr) {
          const uint8_t flags =
              static_cast<uint8_t>((it.negated ? kPrfLinkNegated : 0) | (counted_ ? kPrfLinkCounted : 0));
          link = PrfLinkNew(prf_, pending_, it.weight, flags);
          if (link == nullptr) return 1;
          // From here the link holds the node. If PrfLinkNew fails, pending_ is still set and the
          // destructor releases the node.
          pending_ = nullptr;
        }
        // The flag describes only the link to a leaf; without the reset, the links of the
        // enclosing constructs would carry it as well.
        counted_ = false;
        if (stack_.empty()) {
          if (tok_ != kEnd) {
            // The last frame is already popped, so the destructor would not find this link; it has
            // to be freed before the error return.
            FreeChain(link);
            return Syntax();
          }
          *root = link;
          return 0;
        }
        Frame& top = stack_.back();
        if (top.type == Frame::kZone) {
          // The name is copied first because `top` refers into the frame that the next line
          // removes.
          const std::string zone = top.zone;
          stack_.pop_back();
          pending_ = link != nullptr ? PrfZoneMake(prf_, zone.c_str(), link) : nullptr;
          continue;
        }
        // A list of a combination.
        if (link != nullptr) {
          if (top.last != nullptr) {
            top.last->next_sibling = link;
          } else {
            top.children = link;
          }
          top.last = link;
        }
        if (tok_ == kComma) {
          Next();
          break;
        }
        if (tok_ != kClose) return Syntax();
        Next();
        // The frame leaves the stack before PrfCombMake consumes its links; otherwise the
        // destructor could free the same chain a second time.
        Frame comb = std::move(stack_.back());
        stack_.pop_back();
        PrfLink* children = comb.children;
        comb.children = nullptr;
        pending_ = children != nullptr ? PrfCombMake(prf_, comb.code, comb.distance, children) : nullptr;
      }
    }
  }

 private:
  void Next() { tok_ = PrfScan(s_, &val_); }
  std::string Text() const { return val_ != 0 ? reinterpret_cast<const char*>(val_) : ""; }

  bool Push(Frame f) {
    if (stack_.size() + 1 >= kStackMax) {
      PrfParseError(gsv_, s_, "parser stack overflow");
      return false;
    }
    // Reserves room for 200 frames on the first push, so that ordinary queries never move the
    // stack.
    if (stack_.capacity() < kStackFirst) stack_.reserve(kStackFirst);
    stack_.push_back(std::move(f));
    return true;
  }

  int Syntax() {
    if (tok_ != kBad) SaveError(s_, s_->token_start);
    PrfParseError(gsv_, s_, "parse error");
    return 1;
  }

  void FreeChain(PrfLink* links) {
    while (links != nullptr) {
      PrfLink* next = links->next_sibling;
      // The next link is read and cut off before the free, so PrfLinkFree receives a single link
      // and the walk does not touch freed memory.
      links->next_sibling = nullptr;
      PrfLinkFree(prf_, links);
      links = next;
    }
  }

  // The modifiers and distance of an operator name after its first word.
  bool OpNameFrom(const char* word, Frame* f) {
    f->type = Frame::kComb;
    long distance = 0;
    // The caller has already moved on, so tok_ is the token after the name. The lookup may supply
    // a distance of its own; a later /number replaces it, and of several numbers the last counts.
    f->code = OpLookup(gsv_, word, &distance);
    f->distance = distance;
    const int cls = OpClass(gsv_, f->code);
    if (f->code == 0 || (cls != kOpClassCombiner && cls != kOpClassProximity)) return false;
    while (tok_ == kSlash) {
      Next();
      if (tok_ == kNumber) {
        f->distance = static_cast<long>(val_);
      } else if (tok_ == kWord) {
        const OpCode m = OpLookup(gsv_, reinterpret_cast<const char*>(val_), nullptr);
        const OpCode row = m & 0xFF;
        // A word that is no modifier, or one that OpModSet refuses for this operator, is passed
        // over without an error. Only a token that is neither a number nor a word makes the name
        // invalid.
        if (m != 0 && OpModBit(gsv_, static_cast<int>(row)) != 0) {
          const OpCode set = OpModSet(gsv_, f->code, static_cast<int>(row), 1);
          if (set != 0) f->code = set;
        }
      } else {
        return false;
      }
      Next();
    }
    return true;
  }
  bool OpName(Frame* f) {
    const intptr_t word = val_;
    Next();
    return OpNameFrom(reinterpret_cast<const char*>(word), f);
  }

  // Drops the first and last character and, if asked, resolves escapes: "a\"b" becomes a"b. The
  // bound i + 2 keeps a backslash from pulling in the closing delimiter.
  static std::string Unquote(const std::string& quoted, bool unescape) {
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); i++) {
      if (unescape && quoted[i] == '\\' && i + 2 < quoted.size()) i++;
      out += quoted[i];
    }
    return out;
  }

  // Reads [field op "value"], with the operator as a symbol or a word and the value in double
  // quotes or apostrophes. The closing bracket is checked before the field table is touched, so a
  // malformed test adds nothing there.
  bool FieldTest(PrfNode** term) {
    Next();
    if (tok_ != kWord) return false;
    const std::string field = Text();
    Next();
    if (tok_ != kRel && tok_ != kWord) return false;
    const OpCode code = OpLookup(gsv_, Text().c_str(), nullptr);
    if (code == 0 || OpClass(gsv_, code) != kOpClassRelational) return false;
    Next();
    if (tok_ != kDquote && tok_ != kApos) return false;
    const std::string value = Unquote(Text(), true);
    Next();
    if (tok_ != kRbrack) return false;
    Next();
    // An equal test that already exists is reused, so several queries can share one node.
    FtabTest* t = FtabTestFind(prf_, field.c_str(), code, value.c_str());
    if (t == nullptr) t = FtabFldInsert(prf_, field.c_str(), code, value.c_str());
    *term = t != nullptr ? &t->node : nullptr;
    return t != nullptr;
  }

  bool Leaf(PrfNode** term) {
    OpCode code = tok_ == kDquote ? kOpRowWord
                  : tok_ == kApos ? kOpRowStem
                  : tok_ == kAt   ? kOpRowSoundex
                                  : kOpRowWildcard;
    // Wildcard patterns keep their backslashes, since an escape there is part of the pattern.
    std::string text = Unquote(Text(), code != kOpRowWildcard);
    Next();
    while (tok_ == kSlash) {
      Next();
      if (tok_ == kWord) {
        const OpCode m = OpLookup(gsv_, reinterpret_cast<const char*>(val_), nullptr);
        const OpCode bits = (m & kOpModMask) | OpModBit(gsv_, static_cast<int>(m & 0xFF));
        // Unknown modifier words are ignored here, and so are numbers, which have no meaning for a
        // leaf.
        if (m != 0) code = OpModMerge(gsv_, code, bits);
      } else if (tok_ != kNumber) {
        return false;
      }
      Next();
    }
    // This has to follow the modifiers, because a case modifier is written after the text. Without
    // it the text is folded to lower case, so "Foo" and "foo" find the same leaf.
    if ((code & kOpCase) == 0) {
      for (char& c : text) {
        c = static_cast<char>(gsv_->lng.tolower != nullptr ? gsv_->lng.tolower[static_cast<uint8_t>(c)]
                                                           : (c >= 'A' && c <= 'Z' ? c + 32 : c));
      }
    }
    if (text.empty()) return false;
    LtabLeaf* leaf = LtabLeafFind(prf_, text.c_str(), code);
    if (leaf == nullptr) leaf = LtabLeafAdd(prf_, text.c_str(), code);
    if (leaf == nullptr) return false;
    // The link carries Many as its counted flag.
    counted_ = (code & kOpMany) != 0;
    *term = &leaf->node;
    return true;
  }

  Gsv* gsv_;
  Prf* prf_;
  PrfParseState* s_;
  std::vector<Frame> stack_;
  // The finished node that no link holds yet; the parser must release it if the parse stops here.
  PrfNode* pending_ = nullptr;
  int tok_ = kEnd;
  // Belongs to the current token only: the number itself, or a pointer to a text on the parse
  // heap. Each Next() replaces it.
  intptr_t val_ = 0;
  bool counted_ = false;
};

}  // namespace

int PrfParse(Gsv* gsv, Prf* prf, PrfLink** root) {
  *root = nullptr;
  // The token texts of a parse go with its heap; a heap that could not be
  // made again after the last parse is made now.
  if (prf->parse.heap == nullptr && (prf->parse.heap = HEAP_create(gsv, 0, 0, "PrfPrs")) == nullptr) {
    PrfNoMemory(gsv, "PrfParse");
    return 1;
  }
  Parser p(gsv, prf);
  return p.Run(root);
}

// ---------------------------------------------------------------------------
// Export.

void TextBufAppend(Gsv* gsv, TextBuf* b, const char* x, const char* y) {
  // A negative capacity marks a buffer whose growth once failed. Later appends then do nothing, so
  // callers can write a whole text and check once at the end.
  if (b->capacity < 0) return;
  const long add =
      static_cast<long>((x != nullptr ? std::strlen(x) : 0) + (y != nullptr ? std::strlen(y) : 0));
  if (b->capacity - b->length - 5 < add) {
    // Growth is ten times the added length plus 50, so few appends reallocate: three characters
    // into an empty buffer give a capacity of 80. Even an empty string allocates in a new buffer,
    // because the test keeps five bytes spare.
    const long capacity = b->capacity + 50 + 10 * add;
    auto* grown = static_cast<char*>(
        HEAP_realloc_huge(gsv, gsv->heap, b->text, static_cast<size_t>(capacity), kColour));
    if (grown == nullptr) {
      // The old text stays in b->text, where the owner of the buffer still has to free it.
      b->capacity = -1;
      return;
    }
    b->text = grown;
    b->capacity = capacity;
  }
  for (const char* part : {x, y}) {
    if (part == nullptr) continue;
    const size_t n = std::strlen(part);
    std::memcpy(b->text + b->length, part, n);
    b->length += static_cast<long>(n);
  }
  b->text[b->length] = 0;
}

void TextBufAppendNum(Gsv* gsv, TextBuf* b, const char* text, long number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", number);
  TextBufAppend(gsv, b, text, digits);
}

namespace {

// Angle brackets are dropped because the scanner reads '<' and '>' as relational operators, so a
// bracketed name would not come back as a word.
std::string PlainName(Gsv* gsv, OpCode row) {
  std::string name = OpName(gsv, row, 0);
  std::string out;
  for (char c : name) {
    if (c != '<' && c != '>') out += c;
  }
  return out;
}

}  // namespace

// Appends the node in the form that the parser reads. The result is 0, or -2 for an operator of no
// known class, with the text written so far left in the buffer. Running out of memory shows only
// in the buffer's negative capacity.
int PrfExport(Prf* prf, TextBuf* b, const char* prefix, int weight, int negated, TpcNodeId node) {
  Gsv* gsv = prf->gsv;
  // An explicit stack of what remains to be written: a node with its link's
  // prefix, weight and negation, or a closing text.
  struct Work {
    TpcNodeId node;
    std::string prefix;
    int weight;
    bool negated;
    const char* close;
  };
  std::vector<Work> work;
  work.push_back({node, prefix != nullptr ? prefix : "", weight, negated != 0, nullptr});
  while (!work.empty()) {
    Work w = std::move(work.back());
    work.pop_back();
    if (w.close != nullptr) {
      TextBufAppend(gsv, b, w.close, nullptr);
      continue;
    }
    const OpCode code = static_cast<OpCode>(TpcNodeGet(gsv, w.node, kTpcOperator));
    const long distance = TpcNodeGet(gsv, w.node, kTpcArgument);
    const OpCode row = code & 0xFF;
    TextBufAppend(gsv, b, w.prefix.c_str(), nullptr);
    // A negation on the link and one in the operator code give a single '!'. With weight 50 a word
    // leaf comes out as ! 50"a", which the scanner splits properly since it skips blanks and ends
    // a number at the first non-digit.
    if (w.negated || (code & kOpNot) != 0) TextBufAppend(gsv, b, "!", nullptr);
    if (w.weight >= 0 && w.weight <= 100) TextBufAppendNum(gsv, b, " ", w.weight);
    const int cls = OpClass(gsv, code);
    if (row == kOpRowIn || row == kOpRowZoneType) {
      char** values = nullptr;
      int count = 0;
      if (TpcNodeGetList(gsv, w.node, &values, &count) == 0 && count > 0) {
        TextBufAppend(gsv, b, values[0], nullptr);
      }
      if (values != nullptr) TpcListFree(gsv, values, count);
      const TpcLinkId first = static_cast<TpcLinkId>(TpcNodeGet(gsv, w.node, kTpcFirstChild));
      if (first != 0) {
        TpcLinkWeightRecord lw{0, 127, 0};
        TpcLinkWeight(gsv, first, &lw);
        // The colon is the child's prefix and thus precedes its '!'. The weight is passed as -1,
        // so a weight on this link is not written.
        work.push_back({static_cast<TpcNodeId>(TpcNodeGet(gsv, first, kTpcLinkChild)), ":", -1,
                        lw.not_flag != 0, nullptr});
      }
      continue;
    }
    if (cls == kOpClassCombiner || cls == kOpClassProximity) {
      TextBufAppend(gsv, b, "(", PlainName(gsv, row).c_str());
      if ((code & kOpMany) != 0) TextBufAppend(gsv, b, "/", PlainName(gsv, kOpRowMany).c_str());
      if ((code & kOpOrder) != 0) TextBufAppend(gsv, b, "/", PlainName(gsv, kOpRowOrder).c_str());
      if (distance != 0) TextBufAppendNum(gsv, b, "/", distance);
      TextBufAppend(gsv, b, " ", nullptr);
      std::vector<Work> kids;
      for (TpcLinkId l = static_cast<TpcLinkId>(TpcNodeGet(gsv, w.node, kTpcFirstChild)); l != 0;
           l = static_cast<TpcLinkId>(TpcNodeGet(gsv, l, kTpcLinkNextChild))) {
        TpcLinkWeightRecord lw{0, 127, 0};
        TpcLinkWeight(gsv, l, &lw);
        kids.push_back({static_cast<TpcNodeId>(TpcNodeGet(gsv, l, kTpcLinkChild)), kids.empty() ? "" : ", ",
                        lw.weight <= 100 ? lw.weight : -1, lw.not_flag != 0, nullptr});
      }
      // The stack gives back its last entry first, so the closing parenthesis goes in before the
      // children and the children in reverse. Each child's whole subtree is then written before
      // its next sibling.
      work.push_back({0, "", -1, false, ")"});
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) work.push_back(std::move(*it));
      continue;
    }
    if (cls == kOpClassWord) {
      // These are the delimiters from which Parser::Leaf derives the same operator rows.
      const char quote = row == kOpRowWord       ? '"'
                         : row == kOpRowStem     ? '\''
                         : row == kOpRowSoundex  ? '@'
                         : row == kOpRowWildcard ? '%'
                                                 : '?';
      const char q[2] = {quote, 0};
      const char* text = TpcNodeGetText(gsv, w.node, kTpcText);
      TextBufAppend(gsv, b, q, text != nullptr ? text : "");
      TextBufAppend(gsv, b, q, nullptr);
      if ((code & kOpCase) != 0) TextBufAppend(gsv, b, "/", PlainName(gsv, kOpRowCase).c_str());
      if ((code & kOpMany) != 0) TextBufAppend(gsv, b, "/", PlainName(gsv, kOpRowMany).c_str());
      continue;
    }
    if (cls == kOpClassRelational) {
      char field[256];
      OpCode op = 0;
      char* value = nullptr;
      // The array is uninitialised, so a failed read must blank it before it is appended.
      if (TpcRelNodeGet(gsv, w.node, field, sizeof field, &op, &value) != 0) field[0] = 0;
      TextBufAppend(gsv, b, "[", field);
      TextBufAppend(gsv, b, " ", PlainName(gsv, op & 0xFF).c_str());
      TextBufAppend(gsv, b, " \"", value != nullptr ? value : "");
      TextBufAppend(gsv, b, "\"]", nullptr);
      if (value != nullptr) HEAP_free(gsv, gsv->heap, value);
      continue;
    }
    MSG_push(gsv, kMsgError, -3, "Unknown operator on export (%$1s)", OpName(gsv, code, 0));
    return -2;
  }
  return 0;
}

// On success *text is a copy on the session heap that the caller must free; on failure it stays
// null and the result is -2. The working buffer comes from the huge allocator and is released with
// its matching call on either path.
int PrfExportText(Prf* prf, char** text, TpcNodeId node) {
  Gsv* gsv = prf->gsv;
  *text = nullptr;
  TextBuf b{nullptr, 0, 0};
  const int r = PrfExport(prf, &b, nullptr, -1, 0, node);
  // Both checks are needed, because PrfExport returns 0 even when an append ran out of memory.
  if (r != 0 || b.capacity < 0) {
    if (b.text != nullptr) HEAP_free_huge(gsv, gsv->heap, b.text);
    return -2;
  }
  if (b.text == nullptr) TextBufAppend(gsv, &b, "", nullptr);
  if (b.capacity < 0) return -2;
  *text = HEAP_strdup(gsv, gsv->heap, b.text, kColour);
  HEAP_free_huge(gsv, gsv->heap, b.text);
  return *text != nullptr ? 0 : -2;
}
