/*
 * Turns text patterns into state tables and splits a character stream into tokens with them.
 * Definitions and rules come first, each rule adding to one nondeterministic automaton; compiling
 * converts that into numbered states, and saved tables can be loaded instead. Tokens can be read
 * after either step, or without tables once the built-in word and sentence splitter is chosen.
 * Reading takes the longest match and keeps surplus characters in the scanner, so the caller's
 * reader need not step back. Those kept characters and the line-start flag carry over from call to
 * call.
 */
#include "fulltext/runtime/scanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Must hold a whole token and the character read after it, because a failed match can hand back
// nearly all it has read.
constexpr int kRingSize = kScanTokenMax + 8;
// Marks a state that accepts nothing, so a rule cannot use -1 as its token number. In saved tables
// it appears as 0xFFFF.
constexpr int kNoToken = -1;
// Set on a state reached by reading the line end of a '$' rule. ScanSave writes the flags as they
// are, so changing this value would break existing saved tables.
constexpr uint8_t kStateDollar = 2;

// Nondeterministic automaton of the rules.
struct NState {
  std::bitset<256> chars;
  int target = -1;  // the character edge's target, or -1
  std::vector<int> eps;
  int rule = -1;  // accepting for this rule
};

// The position in the rule list is the priority: when two rules match the same text, the one added
// first wins.
struct Rule {
  int token;
  int start;
  bool caret;
  bool dollar;
};

// Both ends are included. Within a state the ranges ascend and do not overlap, which LoadBytes
// insists on.
struct Transition {
  uint8_t first;
  uint8_t last;
  uint32_t target;
};

struct DState {
  uint8_t flags = 0;
  int16_t token = kNoToken;
  std::vector<Transition> trans;
};

// Thrown from anywhere in the pattern compiler and turned into a message by ScanAddRule; it does
// not leave this code.
struct PatternError {
  int number;
  std::string arg;
};

}  // namespace

// Holds either the sources of a scanner (nfa and rules) or its finished tables (states).
// ScanCompile fills the second and empties the first.
struct Scanner {
  uint8_t flags = 0;
  std::vector<NState> nfa;
  std::vector<Rule> rules;
  std::vector<DState> states;
  // Two start states let '^' work without a test while matching: rules with a caret are reachable
  // only from start_line.
  uint32_t start_line = 0;
  uint32_t start_other = 0;
  std::vector<std::pair<std::string, std::string>> defs;
  bool at_line_start = true;
  // Used as a stack: the character put back last is read first.
  int ring[kRingSize];
  int ring_count = 0;
  int pending = -2;  // a reader code kept for the next call, or -2
  char token[kScanTokenMax + 1];
};

namespace {

// --- pattern compiler ------------------------------------------------------

struct Frag {
  int start;
  int end;
};

// Recursive descent over the pattern text: Alt handles '|', Cat sequences, Post repetition and
// Atom single items. Each returns a fragment with one entry and one exit state, which the level
// above joins with empty edges.
class PatternParser {
 public:
  PatternParser(Gsv* gsv, Scanner* sc) : gsv_(gsv), sc_(sc) {}

  // Builds the rule's fragment into the scanner's automaton.
  Rule Parse(const char* pattern, int token) {
    text_ = pattern;
    pos_ = 0;
    Rule rule{token, -1, false, false};
    if (Peek() == '^') {
      pos_++;
      rule.caret = true;
    }
    Frag f = Alt(0);
    if (Peek() == '$') {
      pos_++;
      if (pos_ != text_.size()) throw PatternError{kMsgScanDollar, {}};
      rule.dollar = true;
      // '$' becomes a real edge on a line end, so the match is one character longer than the
      // token. ScanNextToken takes that character off again.
      const int nl = NewState();
      sc_->nfa[static_cast<size_t>(nl)].chars.set('\n');
      Link(f.end, nl);
      const int end = NewState();
      sc_->nfa[static_cast<size_t>(nl)].target = end;
      f.end = end;
    }
    if (pos_ != text_.size()) {
      if (Peek() == ')') throw PatternError{kMsgScanOpenGroup, {}};
      throw PatternError{kMsgScanEarlyEnd, {}};
    }
    rule.start = f.start;
    // Uses the index the rule is about to get, so the caller must append the returned rule before
    // parsing another.
    sc_->nfa[static_cast<size_t>(f.end)].rule = static_cast<int>(sc_->rules.size());
    return rule;
  }

 private:
  int Peek() const { return pos_ < text_.size() ? static_cast<uint8_t>(text_[pos_]) : -1; }
  int NewState() {
    sc_->nfa.emplace_back();
    return static_cast<int>(sc_->nfa.size()) - 1;
  }
  // Holds indices, not references: nfa grows during parsing and its elements may move.
  void Link(int from, int to) { sc_->nfa[static_cast<size_t>(from)].eps.push_back(to); }
  Frag Empty() {
    const int s = NewState();
    const int e = NewState();
    Link(s, e);
    return {s, e};
  }
  Frag CharSet(const std::bitset<256>& set) {
    const int s = NewState();
    const int e = NewState();
    sc_->nfa[static_cast<size_t>(s)].chars = set;
    sc_->nfa[static_cast<size_t>(s)].target = e;
    return {s, e};
  }
  Frag Concat(Frag a, Frag b) {
    Link(a.end, b.start);
    return {a.start, b.end};
  }

  Frag Alt(int depth) {
    Frag f = Cat(depth);
    while (Peek() == '|') {
      pos_++;
      Frag g = Cat(depth);
      const int s = NewState();
      const int e = NewState();
      Link(s, f.start);
      Link(s, g.start);
      Link(f.end, e);
      Link(g.end, e);
      f = {s, e};
    }
    return f;
  }

  bool AtomFollows() const {
    const int c = Peek();
    if (c < 0 || c == '|' || c == ')') return false;
    // '$' is an anchor only as the last character. Anywhere earlier it goes on to Atom, which
    // refuses it.
    if (c == '$' && pos_ + 1 == text_.size()) return false;
    return true;
  }

  Frag Cat(int depth) {
    // An empty branch is accepted in "|a" and "(a|)", but "a|" and "a||b" are refused, since there
    // the position follows a '|' and no ')' closes a group.
    if (!AtomFollows()) {
      if (Peek() == '|' || Peek() < 0) {
        // An alternative may not be empty at the end of the pattern.
        if (pos_ > 0 && text_[pos_ - 1] == '|') throw PatternError{kMsgScanEarlyEnd, {}};
      }
      return Empty();
    }
    Frag f = Post(depth);
    while (AtomFollows()) f = Concat(f, Post(depth));
    return f;
  }

  Frag Post(int depth) {
    Frag f = Atom(depth);
    for (;;) {
      const int c = Peek();
      if (c != '*' && c != '+' && c != '?') return f;
      pos_++;
      // Wraps the fragment in new end states. '?' adds the way around it, '+' the way back, and
      // '*' both. The loop lets operators stack, as in "a+?", where the second makes the first
      // optional.
      const int s = NewState();
      const int e = NewState();
      Link(s, f.start);
      Link(f.end, e);
      if (c == '*' || c == '?') Link(s, e);
      if (c == '*' || c == '+') Link(f.end, f.start);
      f = {s, e};
    }
  }

  // Feeds STR_escapechar one character at a time from the pattern. A result of 256 stands for no
  // character at all, and callers must test for it before using the value as a set index.
  int ReadEscape() {
    int next = -2;
    const int c = STR_escapechar(
        gsv_,
        [](void* a) {
          auto* p = static_cast<PatternParser*>(a);
          return p->pos_ < p->text_.size() ? static_cast<int>(static_cast<uint8_t>(p->text_[p->pos_++])) : -1;
        },
        this, &next);
    if (next >= 0) pos_--;  // the character after an octal escape stays
    if (c == -1) throw PatternError{kMsgScanEarlyEnd, {}};
    if (c < 0) throw PatternError{kMsgBadEscapeNumber, {}};
    return c;
  }
  static constexpr int kMsgBadEscapeNumber = -32754;

  Frag Atom(int depth) {
    const int c = Peek();
    if (c < 0) throw PatternError{kMsgScanEarlyEnd, {}};
    pos_++;
    std::bitset<256> set;
    switch (c) {
      case '(': {
        Frag f = Alt(depth);
        if (Peek() != ')') throw PatternError{kMsgScanOpenGroup, {}};
        pos_++;
        return f;
      }
      case '"': {
        // Starts from an empty fragment so that "" is valid and matches nothing. Operators have no
        // meaning between the quotes; only the backslash is special.
        Frag f = Empty();
        for (;;) {
          int ch = Peek();
          if (ch < 0) throw PatternError{kMsgScanOpenString, {}};
          pos_++;
          if (ch == '"') break;
          if (ch == '\\') {
            ch = ReadEscape();
            if (ch == 256) continue;
          }
          std::bitset<256> one;
          one.set(static_cast<size_t>(ch));
          f = Concat(f, CharSet(one));
        }
        return f;
      }
      case '.':
        set.set();
        // The line end is left out, so ".*" stops at the end of a line.
        set.reset('\n');
        return CharSet(set);
      case '[':
        return CharSet(Class());
      case '{': {
        // The name is replaced by its definition at this moment, so it must be defined before the
        // rule that uses it is added.
        const size_t close = text_.find('}', pos_);
        if (close == std::string::npos) throw PatternError{kMsgScanEarlyEnd, {}};
        const std::string name = text_.substr(pos_, close - pos_);
        pos_ = close + 1;
        const std::string* body = nullptr;
        for (const auto& d : sc_->defs) {
          // The search runs on to the end, so the latest definition of a repeated name counts.
          if (gsv_->lng.fold_compare(gsv_, d.first.c_str(), name.c_str()) == 0) body = &d.second;
        }
        if (body == nullptr) throw PatternError{kMsgScanUnknownName, name};
        // Only names add to the depth, not parentheses. The limit stops a definition that refers
        // to itself.
        if (depth >= kScanMaxNesting) throw PatternError{kMsgScanNesting, {}};
        // The inner parser has its own text and position but adds to the same automaton. The body
        // acts as a group: with "a|b" as the body, "{x}c" matches "ac" and "bc".
        PatternParser inner(gsv_, sc_);
        inner.text_ = *body;
        inner.pos_ = 0;
        Frag f = inner.Alt(depth + 1);
        if (inner.pos_ != inner.text_.size()) throw PatternError{kMsgScanEarlyEnd, {}};
        return f;
      }
      case '^':
        throw PatternError{kMsgScanCaret, {}};
      case '$':
        throw PatternError{kMsgScanDollar, {}};
      case '*':
      case '+':
      case '?':
      case ')':
        throw PatternError{kMsgScanEarlyEnd, {}};
      case '\\': {
        const int ch = ReadEscape();
        if (ch == 256) return Empty();
        set.set(static_cast<size_t>(ch));
        return CharSet(set);
      }
      default:
        set.set(static_cast<size_t>(c));
        return CharSet(set);
    }
  }

  std::bitset<256> Class() {
    std::bitset<256> set;
    bool negate = false;
    if (Peek() == '^') {
      negate = true;
      pos_++;
    }
    bool any = false;
    for (;;) {
      int c = Peek();
      if (c < 0) throw PatternError{kMsgScanOpenClass, {}};
      pos_++;
      if (c == ']') break;
      if (c == '\\') c = ReadEscape();
      if (c == 256) continue;
      int last = c;
      // A '-' just before ']' is an ordinary character, so "[a-]" holds 'a' and '-', while "[a-c]"
      // holds three letters.
      if (Peek() == '-' && pos_ + 1 < text_.size() && text_[pos_ + 1] != ']') {
        pos_++;
        last = Peek();
        pos_++;
        if (last == '\\') last = ReadEscape();
        if (last == 256) last = c;
      }
      for (int k = c; k <= last; k++) set.set(static_cast<size_t>(k));
      any = true;
    }
    if (!any) throw PatternError{kMsgScanEmptyClass, {}};
    // Unlike '.', a negated class includes the line end unless it is listed: "[^a]" matches '\n'.
    if (negate) set.flip();
    return set;
  }

  Gsv* gsv_;
  Scanner* sc_;
  std::string text_;
  size_t pos_ = 0;
};

// --- subset construction ---------------------------------------------------

void Closure(const Scanner* sc, std::vector<int>* set) {
  std::vector<char> seen(sc->nfa.size(), 0);
  std::vector<int> stack(*set);
  for (int s : *set) seen[static_cast<size_t>(s)] = 1;
  while (!stack.empty()) {
    const int s = stack.back();
    stack.pop_back();
    for (int t : sc->nfa[static_cast<size_t>(s)].eps) {
      if (!seen[static_cast<size_t>(t)]) {
        seen[static_cast<size_t>(t)] = 1;
        set->push_back(t);
        stack.push_back(t);
      }
    }
  }
  std::sort(set->begin(), set->end());
}

// Subset construction: each set of automaton states that can be active together becomes one
// numbered state. The loop works through the sets while intern appends new ones, and ends when no
// unseen set turns up. Returns 0 or a message number.
int Build(Gsv* gsv, Scanner* sc, std::vector<DState>* out, uint32_t* line_start, uint32_t* other_start) {
  std::map<std::vector<int>, uint32_t> ids;
  std::vector<std::vector<int>> sets;
  // Gives each distinct set one number, which is its index in both sets and *out. The two must
  // therefore grow together.
  auto intern = [&](std::vector<int> set) -> uint32_t {
    auto it = ids.find(set);
    if (it != ids.end()) return it->second;
    const auto id = static_cast<uint32_t>(sets.size());
    ids.emplace(set, id);
    sets.push_back(std::move(set));
    out->emplace_back();
    return id;
  };
  std::vector<int> line, other;
  for (const Rule& r : sc->rules) {
    line.push_back(r.start);
    // Away from a line start, caret rules are left out. If no rule has a caret both sets are equal
    // and share state 0.
    if (!r.caret) other.push_back(r.start);
  }
  Closure(sc, &line);
  Closure(sc, &other);
  *line_start = intern(line);
  *other_start = intern(other);
  uint64_t work = 0;
  for (size_t i = 0; i < sets.size(); i++) {
    if (i > 0 && i % kScanWaitEvery == 0) TASK_wait(gsv, 0, 0, 0, 0);
    // The saved form numbers states in 16 bits; the work bound keeps a
    // pattern that explodes into states from taking the task for long.
    work += sets[i].size() * 256;
    if (sets.size() > 0xFFFF || work > kScanWorkMax) return kMsgScanNoMemory;
    int best = -1;
    for (int s : sets[i]) {
      const int rule = sc->nfa[static_cast<size_t>(s)].rule;
      // The lowest rule index wins: with "if" added before "[a-z]+", the text "if" gives the token
      // of the first.
      if (rule >= 0 && (best < 0 || rule < best)) best = rule;
    }
    if (best >= 0) {
      (*out)[i].token = static_cast<int16_t>(sc->rules[static_cast<size_t>(best)].token);
      if (sc->rules[static_cast<size_t>(best)].dollar) (*out)[i].flags |= kStateDollar;
    }
    // Targets of every character, then runs merged into transitions.
    int64_t targets[256];
    // Many characters lead to the same targets, so the closure is computed once per distinct
    // target set; for "[a-z]" that is once instead of 26 times.
    std::map<std::vector<int>, uint32_t> local;
    for (int c = 0; c < 256; c++) {
      std::vector<int> move;
      for (int s : sets[i]) {
        const NState& n = sc->nfa[static_cast<size_t>(s)];
        if (n.target >= 0 && n.chars.test(static_cast<size_t>(c))) move.push_back(n.target);
      }
      if (move.empty()) {
        targets[c] = -1;
        continue;
      }
      std::sort(move.begin(), move.end());
      move.erase(std::unique(move.begin(), move.end()), move.end());
      work += move.size();
      auto it = local.find(move);
      if (it != local.end()) {
        targets[c] = it->second;
        continue;
      }
      // The unclosed set is kept as the key, because Closure changes move in place.
      std::vector<int> key = move;
      Closure(sc, &move);
      work += move.size();
      if (work > kScanWorkMax) return kMsgScanNoMemory;
      const uint32_t id = intern(std::move(move));
      local.emplace(std::move(key), id);
      targets[c] = id;
    }
    std::vector<Transition> trans;
    for (int c = 0; c < 256;) {
      if (targets[c] < 0) {
        c++;
        continue;
      }
      // Neighbouring characters with the same target become one range, so 'a' to 'z' leading to
      // state 3 is stored as a single entry.
      int e = c;
      while (e + 1 < 256 && targets[e + 1] == targets[c]) e++;
      trans.push_back(
          Transition{static_cast<uint8_t>(c), static_cast<uint8_t>(e), static_cast<uint32_t>(targets[c])});
      c = e + 1;
    }
    (*out)[i].trans = std::move(trans);
  }
  return 0;
}

// Returns the next state or -1 when the match cannot go on. The state must be a valid index, which
// Build ensures by its numbering and LoadBytes by checking each target.
int Step(const Scanner* sc, uint32_t state, int c) {
  for (const Transition& t : sc->states[state].trans) {
    if (c >= t.first && c <= t.last) return static_cast<int>(t.target);
  }
  return -1;
}

// --- character input --------------------------------------------------------

struct Input {
  Scanner* sc;
  ScanReader reader;
  void* argument;
  int Next() {
    // Characters put back come before the pending code, because the code was read after them.
    if (sc->ring_count > 0) return sc->ring[--sc->ring_count];
    if (sc->pending != -2) {
      const int c = sc->pending;
      sc->pending = -2;
      return c;
    }
    return reader(argument);
  }
  // Characters must be given back last one first: after 'c', 'b', 'a' the next reads return 'a',
  // 'b', 'c'. An end or a code above 255 goes to the single pending slot instead.
  void Back(int c) {
    if (c == -1 || c > 255) {
      sc->pending = c;
      return;
    }
    if (sc->ring_count < kRingSize) sc->ring[sc->ring_count++] = c;
  }
};

bool Alnum(Gsv* gsv, int c) {
  return c >= 0 && c < 256 && (gsv->lng.ctype[c] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) != 0;
}
bool Space(Gsv* gsv, int c) { return c >= 0 && c < 256 && (gsv->lng.ctype[c] & kCtypeSpace) != 0; }
bool SentenceChar(int c) { return c == '.' || c == '?' || c == '!'; }

// Splits without tables: the first character picks the kind of token and the loop takes what
// belongs to it, up to kScanBuiltinTokenMax characters. The character that ends a token is put
// back. A reader code met first is returned as it is, with empty text.
int Builtin(Gsv* gsv, Scanner* sc, const char** text, Input& in) {
  int n = 0;
  auto put = [&](int c) { sc->token[n++] = static_cast<char>(c); };
  const int first = in.Next();
  *text = sc->token;
  sc->token[0] = 0;
  if (first < 0 || first > 255) return first;
  put(first);
  int token;
  if (Alnum(gsv, first)) {
    token = kTokWord;
    while (n < kScanBuiltinTokenMax) {
      const int c = in.Next();
      if (Alnum(gsv, c)) {
        put(c);
        continue;
      }
      // A dot joins a word only with a letter or digit after it: "3.14" is one word, while "end. "
      // gives "end" and leaves the dot to start a sentence end. The length test keeps room for
      // both characters.
      if (c == '.' && n + 1 < kScanBuiltinTokenMax) {
        const int d = in.Next();
        if (Alnum(gsv, d)) {
          put(c);
          put(d);
          continue;
        }
        in.Back(d);
      }
      in.Back(c);
      break;
    }
  } else if (SentenceChar(first)) {
    token = kTokSentenceEnd;
    while (n < kScanBuiltinTokenMax) {
      const int c = in.Next();
      if (SentenceChar(c) || c == ' ' || c == '\t') {
        put(c);
        continue;
      }
      in.Back(c);
      break;
    }
  } else if (first == '\n') {
    token = kTokLineEnd;
    int last_nl = 0;  // index of the last line end taken
    while (n < kScanBuiltinTokenMax) {
      const int c = in.Next();
      if (c == '\n' || (Space(gsv, c))) {
        put(c);
        if (c == '\n') last_nl = n - 1;
        continue;
      }
      in.Back(c);
      break;
    }
    // A second line end makes a paragraph. From "\n  \n  x" the token is the first four
    // characters, and the indentation before 'x' is given back. With only one line end, the blanks
    // after it stay in the token.
    if (last_nl > 0) {
      token = kTokParagraphEnd;
      for (int k = n - 1; k > last_nl; k--) in.Back(static_cast<uint8_t>(sc->token[k]));
      n = last_nl + 1;
    }
  } else if (Space(gsv, first)) {
    token = kTokBlanks;
    while (n < kScanBuiltinTokenMax) {
      const int c = in.Next();
      if (c != '\n' && Space(gsv, c)) {
        put(c);
        continue;
      }
      in.Back(c);
      break;
    }
  } else {
    token = kTokOther;
    while (n < kScanBuiltinTokenMax) {
      const int c = in.Next();
      if (c >= 0 && c < 256 && !Alnum(gsv, c) && !Space(gsv, c) && !SentenceChar(c)) {
        put(c);
        continue;
      }
      in.Back(c);
      break;
    }
  }
  sc->token[n] = 0;
  return token;
}

// Forgets what was put back. The reader is not touched, so the caller must position its own input.
void Reset(Scanner* sc) {
  sc->ring_count = 0;
  sc->pending = -2;
  sc->at_line_start = true;
}

}  // namespace

int ScanNew(Gsv* gsv, Scanner** out) {
  *out = nullptr;
  // The object is built inside a block of the task's heap, so ScanFree has to run the destructor
  // itself before freeing the block; otherwise the memory of the containers would be lost.
  void* block = HEAP_alloc(gsv, gsv->heap, sizeof(Scanner), kColourDefault);
  if (block == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNoMemory);
  *out = new (block) Scanner();
  return 0;
}

void ScanFree(Gsv* gsv, Scanner* scanner) {
  if (scanner == nullptr) return;
  scanner->~Scanner();
  HEAP_free(gsv, gsv->heap, scanner);
}

int ScanDefine(Gsv* gsv, Scanner* scanner, const char* name, const char* pattern) {
  if (scanner == nullptr || name == nullptr || pattern == nullptr)
    return MSG_push(gsv, kMsgError, kMsgScanNull);
  try {
    // The pattern is only stored. A mistake in it is reported when a rule uses the name.
    scanner->defs.emplace_back(name, pattern);
  } catch (const std::bad_alloc&) {
    return MSG_push(gsv, kMsgError, kMsgScanNoMemory);
  }
  return 0;
}

int ScanAddRule(Gsv* gsv, Scanner* scanner, const char* pattern, int token) {
  if (scanner == nullptr || pattern == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  if (scanner->flags & kScanCompiled) return MSG_push(gsv, kMsgError, kMsgScanCompiled);
  // New states are only appended and no earlier state links to them, so cutting back to this size
  // removes a failed rule completely and leaves the others usable.
  const size_t mark = scanner->nfa.size();
  try {
    PatternParser parser(gsv, scanner);
    Rule rule = parser.Parse(pattern, token);
    scanner->rules.push_back(rule);
    return 0;
  } catch (const PatternError& e) {
    scanner->nfa.resize(mark);
    if (!e.arg.empty()) return MSG_push(gsv, kMsgError, e.number, e.arg.c_str());
    return MSG_push(gsv, kMsgError, e.number);
  } catch (const std::bad_alloc&) {
    scanner->nfa.resize(mark);
    return MSG_push(gsv, kMsgError, kMsgScanNoMemory);
  }
}

int ScanCompile(Gsv* gsv, Scanner* scanner) {
  if (scanner == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  if (scanner->flags & kScanCompiled) return MSG_push(gsv, kMsgError, kMsgScanCompiled);
  if (scanner->rules.empty()) return MSG_push(gsv, kMsgError, kMsgScanNoRules);
  // Everything is built in local variables, so a failure leaves the rules in place and the scanner
  // unchanged.
  std::vector<DState> states;
  uint32_t line = 0, other = 0;
  int r = 0;
  try {
    r = Build(gsv, scanner, &states, &line, &other);
  } catch (const std::bad_alloc&) {
    r = kMsgScanNoMemory;
  }
  if (r != 0) return MSG_push(gsv, kMsgError, r);
  scanner->states = std::move(states);
  scanner->start_line = line;
  scanner->start_other = other;
  // Swapping with an empty vector releases the memory, which clear() need not do.
  std::vector<NState>().swap(scanner->nfa);
  std::vector<Rule>().swap(scanner->rules);
  scanner->flags |= kScanCompiled;
  Reset(scanner);
  return 0;
}

namespace {

// Reads a saved scanner into an empty one: whole, or not at all.
int LoadBytes(Gsv* gsv, Scanner* scanner, const uint8_t* data, size_t size) {
  size_t pos = 0;
  // Reads n bytes, lowest first: 0x34 0x12 gives 0x1234. Comparing with the bytes left avoids an
  // overflow in pos + n.
  auto get = [&](size_t n, uint32_t* v) {
    if (size - pos < n) return false;
    *v = 0;
    for (size_t i = 0; i < n; i++) *v |= static_cast<uint32_t>(data[pos + i]) << (8 * i);
    pos += n;
    return true;
  };
  uint32_t count = 0, line = 0, other = 0;
  std::vector<DState> states;
  bool ok = get(2, &count) && get(4, &line) && get(4, &other) && count > 0 && line < count && other < count;
  try {
    for (uint32_t s = 0; ok && s < count; s++) {
      uint32_t flags = 0, token = 0, n = 0;
      // Each transition takes six bytes, so the announced count is checked against the remaining
      // data before any is read.
      ok = get(1, &flags) && get(2, &token) && get(2, &n) && size - pos >= static_cast<size_t>(n) * 6;
      if (!ok) break;
      DState st;
      st.flags = static_cast<uint8_t>(flags);
      st.token = static_cast<int16_t>(static_cast<uint16_t>(token));
      int prev_last = -1;
      for (uint32_t t = 0; ok && t < n; t++) {
        uint32_t first = 0, last = 0, target = 0;
        // These checks are what lets Step and ScanNextToken use targets as indices without testing
        // them. Ranges must ascend: after 'a' to 'z' the next may begin at '{' at the earliest.
        ok = get(1, &first) && get(1, &last) && get(4, &target) && first <= last &&
             target<count&& static_cast<int>(first)> prev_last;
        prev_last = static_cast<int>(last);
        if (ok)
          st.trans.push_back(Transition{static_cast<uint8_t>(first), static_cast<uint8_t>(last), target});
      }
      if (ok) states.push_back(std::move(st));
    }
  } catch (const std::bad_alloc&) {
    return MSG_push(gsv, kMsgError, kMsgScanNoMemory);
  }
  // Bytes left over are refused as well. Nothing has been stored in the scanner up to here.
  if (!ok || pos != size) return MSG_push(gsv, kMsgError, kMsgScanBadFile);
  scanner->states = std::move(states);
  scanner->start_line = line;
  scanner->start_other = other;
  scanner->flags |= kScanCompiled;
  Reset(scanner);
  return 0;
}

int LoadCheck(Gsv* gsv, Scanner* scanner) {
  if (scanner->flags & kScanStatic) return MSG_push(gsv, kMsgError, kMsgScanStatic);
  // Compiling empties the rules, so the states must be tested too to recognise a compiled scanner.
  if (!scanner->rules.empty() || !scanner->states.empty()) return MSG_push(gsv, kMsgError, kMsgScanNotEmpty);
  return 0;
}

}  // namespace

int ScanLoad(Gsv* gsv, Scanner* scanner, const char* path) {
  if (scanner == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  // No path, an empty one or "-" selects the built-in splitter. ScanNextToken tests that flag
  // first, so it takes precedence over tables.
  if (path == nullptr || *path == 0 || std::strcmp(path, "-") == 0) {
    scanner->flags |= kScanBuiltin;
    Reset(scanner);
    return 0;
  }
  if (int r = LoadCheck(gsv, scanner); r != 0) return r;
  std::ifstream in(path, std::ios::binary);
  if (!in) return MSG_push(gsv, kMsgError, kMsgScanFileOpen, path);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadBytes(gsv, scanner, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

int ScanLoadStatic(Gsv* gsv, Scanner* scanner, const uint8_t* data, size_t size) {
  if (scanner == nullptr || data == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  if (int r = LoadCheck(gsv, scanner); r != 0) return r;
  if (int r = LoadBytes(gsv, scanner, data, size); r != 0) return r;
  // Set only after a successful load, and it bars any further load. The data was copied into the
  // states, so the caller's bytes are not needed afterwards.
  scanner->flags |= kScanStatic;
  return 0;
}

int ScanSave(Gsv* gsv, Scanner* scanner, const char* path) {
  if (scanner == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  if (!(scanner->flags & kScanCompiled) || scanner->states.empty()) {
    return MSG_push(gsv, kMsgError, kMsgScanNotCompiled);
  }
  std::string data;
  // Writes the lowest byte first, whatever the machine's order, to match LoadBytes. The header
  // takes 10 bytes, a state 5 and a transition 6, so one state with one transition makes 21.
  auto put = [&](uint32_t v, size_t n) {
    for (size_t i = 0; i < n; i++) data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(static_cast<uint32_t>(scanner->states.size()), 2);
  put(scanner->start_line, 4);
  put(scanner->start_other, 4);
  for (const DState& s : scanner->states) {
    put(s.flags, 1);
    put(static_cast<uint16_t>(s.token), 2);
    put(static_cast<uint32_t>(s.trans.size()), 2);
    for (const Transition& t : s.trans) {
      put(t.first, 1);
      put(t.last, 1);
      put(t.target, 4);
    }
  }
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return MSG_push(gsv, kMsgError, kMsgScanFileOpen, path);
  size_t done = 0;
  while (done < data.size()) {
    // write may take only part of the data, so the loop continues from where it stopped.
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // An incomplete file is removed, so that a later load does not find half a table.
  if (done != data.size() || ::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(path);
    return -2;
  }
  return ::close(fd) == 0 ? 0 : (::unlink(path), -2);
}

// Returns the token of the longest match, a code from the reader, or the result of an error
// message. The text points into the scanner and is overwritten by the next call.
int ScanNextToken(Gsv* gsv, Scanner* sc, const char** text, ScanReader reader, void* argument) {
  if (sc == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  Input in{sc, reader, argument};
  if (sc->flags & kScanBuiltin) return Builtin(gsv, sc, text, in);
  if (!(sc->flags & kScanCompiled)) return MSG_push(gsv, kMsgError, kMsgScanNotCompiled);
  *text = sc->token;
  sc->token[0] = 0;
  uint32_t state = sc->at_line_start ? sc->start_line : sc->start_other;
  int len = 0;
  // The match runs on past an accepting state in the hope of a longer one; these three remember
  // the last success to fall back to.
  int accept_len = -1;
  int accept_token = kNoToken;
  bool accept_dollar = false;
  int last = -2;  // the character that ended the match
  for (;;) {
    const int c = in.Next();
    // With nothing read yet, the end or a special code goes straight to the caller.
    if (len == 0 && (c < 0 || c > 255)) return c;
    if (c < -1) {
      // Handed back at once; what was read stays for the next call.
      for (int k = len - 1; k >= 0; k--) in.Back(static_cast<uint8_t>(sc->token[k]));
      sc->token[0] = 0;
      return c;
    }
    if (c == -1 || c > 255) {
      // At the end, a '$' rule whose line end would come next accepts.
      if (c == -1) {
        const int t = Step(sc, state, '\n');
        // Tries the line end that is not there, so "ab$" matches a final "ab" just as it matches
        // "ab\n".
        if (t >= 0 && len >= accept_len) {
          const DState& st = sc->states[static_cast<size_t>(t)];
          if ((st.flags & kStateDollar) != 0 && st.token != kNoToken) {
            accept_len = len;
            accept_token = st.token;
            accept_dollar = false;  // no line end was read
          }
        }
      }
      last = c;
      break;
    }
    const int t = Step(sc, state, c);
    if (t < 0) {
      last = c;
      break;
    }
    // The buffer is full. The match ends as if no further move existed, and the best result so far
    // is used.
    if (len >= kScanTokenMax) {
      sc->token[len] = 0;
      MSG_push(gsv, kMsgWarn, kMsgScanTooLong, sc->token);
      last = c;
      break;
    }
    sc->token[len++] = static_cast<char>(c);
    state = static_cast<uint32_t>(t);
    const DState& st = sc->states[state];
    if (st.token != kNoToken) {
      accept_len = len;
      accept_token = st.token;
      accept_dollar = (st.flags & kStateDollar) != 0;
    }
  }
  if (accept_len < 0) {
    // Nothing matched: the first character is consumed so the caller moves on.
    int first = 0;
    if (len == 0) {
      first = last;
      sc->token[0] = static_cast<char>(first);
    } else {
      // With the rule "abc" and the input "abd", 'd' and then 'b' are put back and 'a' is
      // reported, so the next call starts at 'b'.
      if (last != -2) in.Back(last);
      for (int k = len - 1; k >= 1; k--) in.Back(static_cast<uint8_t>(sc->token[k]));
      first = static_cast<uint8_t>(sc->token[0]);
    }
    sc->token[1] = 0;
    sc->at_line_start = first == '\n';
    return MSG_push(gsv, kMsgError, kMsgScanNoMatch, sc->token);
  }
  // The ending character goes back first, then the surplus from its end. With rules "a" and "abc"
  // on "abd", 'd' and 'b' are returned and the token is "a".
  if (last != -2) in.Back(last);
  int keep = accept_len;
  if (accept_dollar) keep--;  // the line end stays for the next token
  for (int k = len - 1; k >= keep; k--) in.Back(static_cast<uint8_t>(sc->token[k]));
  sc->token[keep] = 0;
  // Judged by the text kept, not the text read: after a '$' match the line end is still to come,
  // so the next token does not start a line.
  sc->at_line_start = keep > 0 && sc->token[keep - 1] == '\n';
  return accept_token;
}

int ScanRewind(Gsv* gsv, Scanner* scanner) {
  if (scanner == nullptr) return MSG_push(gsv, kMsgError, kMsgScanNull);
  if (!(scanner->flags & (kScanCompiled | kScanBuiltin)))
    return MSG_push(gsv, kMsgError, kMsgScanNotCompiled);
  Reset(scanner);
  return 0;
}

// Gives 0 until tables are compiled or loaded. The scanner must not be null.
int ScanStateCount(const Scanner* scanner) { return static_cast<int>(scanner->states.size()); }
