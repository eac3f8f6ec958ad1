/*
 * Parses formula text into trees of FormulaNode and runs them against a document. Formula::Parse
 * hands the text to Parser, which descends through one method per precedence level and leaves one
 * tree per statement; remarks leave none. Formula::Evaluate then walks the statements in order
 * with a single Evaluator, so temporary variables and the step and memory budgets carry over from
 * one statement to the next. Values are lists of one kind (text, number or time), and operators
 * work on whole lists. Both halves report only their first error, with its offset in the text.
 */
#include "platform/cairn/formula_eval.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/cairn/cairn_time.h"

namespace kvapi {

FormulaValue FormulaValue::Text(std::string s) {
  FormulaValue v;
  v.texts.push_back(std::move(s));
  return v;
}
FormulaValue FormulaValue::Number(double n) {
  FormulaValue v;
  v.kind = Kind::kNumber;
  v.numbers.push_back(n);
  return v;
}
FormulaValue FormulaValue::Time(CairnTime t) {
  FormulaValue v;
  v.kind = Kind::kTime;
  v.times.push_back(t);
  return v;
}
size_t FormulaValue::size() const {
  switch (kind) {
    case Kind::kText:
      return texts.size();
    case Kind::kNumber:
      return numbers.size();
    case Kind::kTime:
      return times.size();
  }
  return 0;
}
// Only the first entry counts: the list 0:1 is false. A text is true only when it is exactly "1",
// and a time or an empty list is false.
bool FormulaValue::IsTrue() const {
  if (kind == Kind::kNumber) return !numbers.empty() && numbers[0] != 0;
  if (kind == Kind::kText) return !texts.empty() && texts[0] == "1";
  return false;
}

namespace {

std::string NumberText(double n) {
  char buf[64];
  // Whole numbers below 1e15 print in full without a point, so 3.0 gives "3". Others get up to 15
  // significant digits, which turns 0.1 into "0.1" and 1e15 into "1e+15".
  if (std::floor(n) == n && std::fabs(n) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", n);
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", n);
  }
  return buf;
}

std::string TimeText(const CairnTime& t) {
  char buf[64];
  uint16_t len = 0;
  if (CairnTimeToText(nullptr, nullptr, &t, buf, sizeof buf, &len) != 0) return {};
  return std::string(buf, len);
}

}  // namespace

// Joins the entries with "; ", so the number list 1:2.5 becomes "1; 2.5". An empty list gives an
// empty text.
std::string FormulaValue::ToText() const {
  std::string out;
  for (size_t i = 0; i < size(); ++i) {
    if (i) out += "; ";
    switch (kind) {
      case Kind::kText:
        out += texts[i];
        break;
      case Kind::kNumber:
        out += NumberText(numbers[i]);
        break;
      case Kind::kTime:
        out += TimeText(times[i]);
        break;
    }
  }
  return out;
}

enum class NodeKind { kConst, kField, kUnary, kBinary, kFunc, kAssignField, kAssignTemp, kSelect, kNothing };

// The number of kids follows from the kind, and the evaluator indexes them without checking: two
// for a binary operator, one for a unary operator, SELECT or an assignment, and the arguments for
// a function. The offset is the place an evaluation error points to.
struct FormulaNode {
  NodeKind kind = NodeKind::kNothing;
  size_t offset = 0;
  std::string name;  // field, function (lower case, with '@') or operator
  FormulaValue value;
  std::vector<std::unique_ptr<FormulaNode>> kids;
};

namespace {

using NodePtr = std::unique_ptr<FormulaNode>;

bool IsNameStart(char c) {
  // Bytes from 0x80 up count as letters, so names may hold accented characters. The cast is needed
  // because plain char may be signed, which would make those bytes negative.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.'; }

// Folds ASCII letters only. Names that differ in the case of an accented letter therefore stay
// different.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The functions the evaluator knows, with their argument counts.
struct FunctionInfo {
  const char* name;
  int min_args, max_args;  // max -1: any
};
// Names must be in lower case with the '@', because the parser folds a name before looking it up.
// A function added here also needs a branch in RunFunc; without one it falls into the last branch,
// which reads a first argument and treats the value as text to change case in.
constexpr FunctionInfo kFunctions[] = {
    {"@all", 0, 0},
    {"@true", 0, 0},
    {"@false", 0, 0},
    {"@yes", 0, 0},
    {"@no", 0, 0},
    {"@now", 0, 0},
    {"@today", 0, 0},
    {"@yesterday", 0, 0},
    {"@tomorrow", 0, 0},
    {"@modified", 0, 0},
    {"@created", 0, 0},
    {"@uppercase", 1, 1},
    {"@lowercase", 1, 1},
    {"@username", 0, 0},
    {"@v3username", 0, 0},
    {"@isnewdoc", 0, 0},
    {"@isdocbeingedited", 0, 0},
    {"@isdocbeingloaded", 0, 0},
    {"@isresponsedoc", 0, 0},
    {"@text", 1, 1},
    {"@command", 1, -1},
};

const FunctionInfo* FindFunction(std::string_view lower) {
  for (const auto& f : kFunctions) {
    if (lower == f.name) return &f;
  }
  return nullptr;
}

// Recursive descent over a view of the text, which must outlive the parser. A null node means
// failure, and by then Fail has stored the message, so callers just hand the null on.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  // Stray semicolons are skipped, so ";;a;" holds one statement. Remarks are dropped, and a text
  // made only of them is refused as empty. Nodes parsed before an error stay in *out, which the
  // caller has to clear.
  bool Program(std::vector<NodePtr>* out, bool* has_select, FormulaError* error) {
    for (;;) {
      Space();
      while (Peek(';')) {
        ++pos_;
        Space();
      }
      if (pos_ >= s_.size()) break;
      NodePtr st = Statement();
      if (!st) break;
      if (st->kind == NodeKind::kSelect) *has_select = true;
      if (st->kind != NodeKind::kNothing) out->push_back(std::move(st));
      Space();
      if (pos_ < s_.size() && !Peek(';')) {
        Fail("';' expected between statements");
        break;
      }
    }
    if (!error_.message.empty()) {
      if (error) *error = error_;
      return false;
    }
    if (out->empty()) {
      if (error) *error = {0, "empty formula"};
      return false;
    }
    return true;
  }

 private:
  NodePtr Fail(const std::string& message) {
    // Keeps the first message, which comes from the deepest point reached; anything reported later
    // while unwinding would be less exact.
    if (error_.message.empty()) error_ = {pos_, message};
    return nullptr;
  }
  bool Peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool Peek2(const char* two) const {
    return pos_ + 1 < s_.size() && s_[pos_] == two[0] && s_[pos_ + 1] == two[1];
  }
  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
      ++pos_;
  }
  // The word at pos_ without consuming it.
  std::string_view WordAt() const {
    size_t e = pos_;
    if (e < s_.size() && IsNameStart(s_[e])) {
      while (e < s_.size() && IsNameChar(s_[e])) ++e;
    }
    return s_.substr(pos_, e - pos_);
  }
  NodePtr Make(NodeKind kind, size_t offset) {
    auto n = std::make_unique<FormulaNode>();
    n->kind = kind;
    n->offset = offset;
    return n;
  }

  NodePtr Statement() {
    size_t start = pos_;
    std::string_view word = WordAt();
    if (EqualNoCase(word, "SELECT")) {
      pos_ += word.size();
      auto n = Make(NodeKind::kSelect, start);
      NodePtr e = Expr(0);
      if (!e) return nullptr;
      n->kids.push_back(std::move(e));
      return n;
    }
    if (EqualNoCase(word, "REM")) {
      pos_ += word.size();
      Space();
      // The remark is parsed as a value, so a ';' inside its quotes or braces does not end the
      // statement. The node is thrown away.
      NodePtr e = Primary(0);  // the remark's text
      if (!e) return nullptr;
      return Make(NodeKind::kNothing, start);
    }
    bool field = EqualNoCase(word, "FIELD") || EqualNoCase(word, "DEFAULT");
    if (field) {
      pos_ += word.size();
      Space();
      word = WordAt();
      if (word.empty()) return Fail("field name expected");
    }
    if (!word.empty()) {
      // A leading word may start an assignment or an expression, and only the ":=" after it tells
      // which. For "Total + 1" the position goes back to the word so that Expr reads it again as a
      // field.
      size_t save = pos_;
      pos_ += word.size();
      Space();
      if (Peek2(":=")) {
        pos_ += 2;
        auto n = Make(field ? NodeKind::kAssignField : NodeKind::kAssignTemp, start);
        n->name = std::string(word);
        NodePtr e = Expr(0);
        if (!e) return nullptr;
        n->kids.push_back(std::move(e));
        return n;
      }
      if (field) return Fail("':=' expected");
      pos_ = save;
    }
    return Expr(0);
  }

  NodePtr Binary(std::string op, size_t offset, NodePtr l, NodePtr r) {
    auto n = Make(NodeKind::kBinary, offset);
    n->name = std::move(op);
    n->kids.push_back(std::move(l));
    n->kids.push_back(std::move(r));
    return n;
  }

  // Precedence runs from loosest to tightest through the call chain: | then &, comparisons, + and
  // -, * and /, unary, the list ':' and primary values. The depth passes through these levels
  // unchanged and grows only for unary operators, brackets and function arguments.
  NodePtr Expr(int depth) { return Or(depth); }

  NodePtr Or(int depth) {
    NodePtr l = And(depth);
    // Looping instead of recursing makes the operator group to the left; the levels below do the
    // same, so 10 - 4 - 3 is (10 - 4) - 3 = 3.
    while (l) {
      Space();
      if (!Peek('|')) break;
      size_t at = pos_++;
      NodePtr r = And(depth);
      if (!r) return nullptr;
      l = Binary("|", at, std::move(l), std::move(r));
    }
    return l;
  }
  NodePtr And(int depth) {
    NodePtr l = Compare(depth);
    while (l) {
      Space();
      if (!Peek('&')) break;
      size_t at = pos_++;
      NodePtr r = Compare(depth);
      if (!r) return nullptr;
      l = Binary("&", at, std::move(l), std::move(r));
    }
    return l;
  }
  NodePtr Compare(int depth) {
    NodePtr l = Add(depth);
    while (l) {
      Space();
      size_t at = pos_;
      std::string op;
      // Two-character operators are tried first; otherwise "<=" would be taken as "<" and leave a
      // "=" that starts no value. "<>" is stored as "!=", so the evaluator knows one spelling.
      if (Peek2("!=") || Peek2("<>") || Peek2("<=") || Peek2(">=")) {
        op = std::string(s_.substr(pos_, 2));
        if (op == "<>") op = "!=";
        pos_ += 2;
      } else if (Peek('=') || Peek('<') || Peek('>')) {
        op = std::string(1, s_[pos_++]);
      } else {
        break;
      }
      NodePtr r = Add(depth);
      if (!r) return nullptr;
      l = Binary(op, at, std::move(l), std::move(r));
    }
    return l;
  }
  NodePtr Add(int depth) {
    NodePtr l = Mul(depth);
    while (l) {
      Space();
      if (!Peek('+') && !Peek('-')) break;
      size_t at = pos_;
      std::string op(1, s_[pos_++]);
      NodePtr r = Mul(depth);
      if (!r) return nullptr;
      l = Binary(op, at, std::move(l), std::move(r));
    }
    return l;
  }
  NodePtr Mul(int depth) {
    NodePtr l = Unary(depth);
    while (l) {
      Space();
      if (!Peek('*') && !Peek('/')) break;
      size_t at = pos_;
      std::string op(1, s_[pos_++]);
      NodePtr r = Unary(depth);
      if (!r) return nullptr;
      l = Binary(op, at, std::move(l), std::move(r));
    }
    return l;
  }
  // Signs bind looser than ':', so -1:2 negates the whole list and gives -1 and -2. After a ':' a
  // sign is not accepted without brackets: write 1:(-2).
  NodePtr Unary(int depth) {
    if (depth > kFormulaMaxDepth) return Fail("formula nested too deeply");
    Space();
    if ((Peek('!') && !Peek2("!=")) || Peek('-')) {
      size_t at = pos_;
      std::string op(1, s_[pos_++]);
      NodePtr k = Unary(depth + 1);
      if (!k) return nullptr;
      auto n = Make(NodeKind::kUnary, at);
      n->name = op;
      n->kids.push_back(std::move(k));
      return n;
    }
    return List(depth);
  }
  // The list operator binds tighter than arithmetic: 1:2 + 10 is (1:2) + 10, giving 11 and 12. A
  // ":=" is left alone, since it belongs to an assignment.
  NodePtr List(int depth) {
    NodePtr l = Primary(depth);
    while (l) {
      Space();
      if (!Peek(':') || Peek2(":=")) break;
      size_t at = pos_++;
      NodePtr r = Primary(depth);
      if (!r) return nullptr;
      l = Binary(":", at, std::move(l), std::move(r));
    }
    return l;
  }

  NodePtr Primary(int depth) {
    if (depth > kFormulaMaxDepth) return Fail("formula nested too deeply");
    Space();
    size_t start = pos_;
    if (pos_ >= s_.size()) return Fail("value expected");
    char c = s_[pos_];
    if (c == '"' || c == '{') {
      char close = c == '"' ? '"' : '}';
      ++pos_;
      std::string text;
      for (;;) {
        if (pos_ >= s_.size()) return Fail("text constant not closed");
        char d = s_[pos_++];
        if (d == close) break;
        // Inside quotes a backslash takes the next byte as it is, so \" gives a quote and \n gives
        // the letter n. Text in braces has no escapes and ends at the first '}'.
        if (d == '\\' && close == '"' && pos_ < s_.size()) d = s_[pos_++];
        text.push_back(d);
      }
      auto n = Make(NodeKind::kConst, start);
      n->value = FormulaValue::Text(std::move(text));
      return n;
    }
    if (c == '[') {
      size_t end = s_.find(']', pos_);
      if (end == std::string_view::npos) return Fail("']' expected");
      auto n = Make(NodeKind::kConst, start);
      // The text keeps its square brackets, so [Name] becomes the text "[Name]".
      n->value = FormulaValue::Text(std::string(s_.substr(pos_, end + 1 - pos_)));
      pos_ = end + 1;
      return n;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      size_t e = pos_;
      while (e < s_.size() && ((s_[e] >= '0' && s_[e] <= '9') || s_[e] == '.')) ++e;
      std::string num(s_.substr(pos_, e - pos_));
      char* end = nullptr;
      double v = std::strtod(num.c_str(), &end);
      // The scan above accepts any mix of digits and points, so strtod must consume the whole of
      // it: "1.2.3" and a lone "." fail here. Exponents are not part of a number.
      if (!end || *end) return Fail("bad number");
      pos_ = e;
      auto n = Make(NodeKind::kConst, start);
      n->value = FormulaValue::Number(v);
      return n;
    }
    if (c == '(') {
      ++pos_;
      NodePtr e = Expr(depth + 1);
      if (!e) return nullptr;
      Space();
      if (!Peek(')')) return Fail("')' expected");
      ++pos_;
      return e;
    }
    if (c == '@') {
      ++pos_;
      std::string_view word = WordAt();
      if (word.empty()) return Fail("function name expected after '@'");
      std::string name = "@" + Lower(word);
      const FunctionInfo* f = FindFunction(name);
      if (!f) {
        // Going back to the '@' makes the error offset point at the start of the name; the
        // argument count check below does the same.
        pos_ = start;
        return Fail("unknown function @" + std::string(word));
      }
      pos_ += word.size();
      auto n = Make(NodeKind::kFunc, start);
      n->name = name;
      Space();
      // Brackets are optional for a function without arguments: @now and @now() are the same.
      // Inside them ';' separates arguments rather than statements.
      if (Peek('(')) {
        ++pos_;
        Space();
        if (!Peek(')')) {
          for (;;) {
            NodePtr a = Expr(depth + 1);
            if (!a) return nullptr;
            n->kids.push_back(std::move(a));
            Space();
            if (Peek(';')) {
              ++pos_;
              continue;
            }
            break;
          }
        }
        Space();
        if (!Peek(')')) return Fail("')' expected");
        ++pos_;
      }
      int count = static_cast<int>(n->kids.size());
      // RunFunc relies on this check when it reads its first argument without looking at the
      // count.
      if (count < f->min_args || (f->max_args >= 0 && count > f->max_args)) {
        pos_ = start;
        return Fail("wrong number of arguments to " + name);
      }
      return n;
    }
    if (IsNameStart(c)) {
      std::string_view word = WordAt();
      pos_ += word.size();
      auto n = Make(NodeKind::kField, start);
      n->name = std::string(word);
      return n;
    }
    return Fail(std::string("unexpected character '") + c + "'");
  }

  std::string_view s_;
  size_t pos_ = 0;
  FormulaError error_;
};

// Runs the statements of one evaluation. It holds references to the document and environment,
// which must outlive it, and its budgets are not reset between statements.
class Evaluator {
 public:
  Evaluator(FormulaDocument& doc, const FormulaEnv& env) : doc_(doc), env_(env) {}

  bool Run(const FormulaNode& n, FormulaValue* out) {
    // Counts one step per node visited, before any work is done for it.
    if (++steps_ > kFormulaMaxSteps) return Fail(n, "formula ran too long");
    switch (n.kind) {
      case NodeKind::kConst:
        *out = n.value;
        return Account(*out, n);
      case NodeKind::kField: {
        // A temporary variable hides a document field of the same name, whatever the case. A field
        // the document does not have reads as an empty text instead of failing.
        auto it = temps_.find(Lower(n.name));
        if (it != temps_.end()) {
          *out = it->second;
          return true;
        }
        if (!doc_.GetField(n.name, out)) *out = FormulaValue::Text("");
        return Account(*out, n);
      }
      case NodeKind::kSelect:
      case NodeKind::kAssignField:
      case NodeKind::kAssignTemp: {
        if (!Run(*n.kids[0], out)) return false;
        if (n.kind == NodeKind::kAssignTemp) temps_[Lower(n.name)] = *out;
        if (n.kind == NodeKind::kAssignField) {
          // Writing a field drops the temporary of that name; otherwise it would go on hiding the
          // new field value from later reads.
          temps_.erase(Lower(n.name));
          if (!doc_.SetField(n.name, *out)) return Fail(n, "the field cannot be written");
        }
        return true;
      }
      case NodeKind::kUnary: {
        FormulaValue v;
        if (!Run(*n.kids[0], &v)) return false;
        // Negation by '!' looks at the first entry and gives a single number, while '-' changes
        // the sign of each entry and keeps the list.
        if (n.name == "!") {
          *out = FormulaValue::Number(v.IsTrue() ? 0 : 1);
          return true;
        }
        if (v.kind != FormulaValue::Kind::kNumber) return Fail(n, "a number is expected");
        for (double& d : v.numbers) d = -d;
        *out = std::move(v);
        return true;
      }
      case NodeKind::kBinary:
        return RunBinary(n, out);
      case NodeKind::kFunc:
        return RunFunc(n, out);
      case NodeKind::kNothing:
        *out = FormulaValue::Text("");
        return true;
    }
    return Fail(n, "bad formula");
  }

  const FormulaError& error() const { return error_; }

 private:
  bool Fail(const FormulaNode& n, const char* message) {
    if (error_.message.empty()) error_ = {n.offset, message};
    return false;
  }
  bool Account(const FormulaValue& v, const FormulaNode& n) {
    // Charges 16 bytes per entry plus the text lengths. The total only grows, so it measures
    // values produced, not values still held: 1:2 costs 16 for each constant and 32 for the list,
    // 64 in all.
    size_t bytes = v.size() * 16;
    for (const auto& t : v.texts) bytes += t.size();
    bytes_ += bytes;
    if (bytes_ > kFormulaMaxBytes) return Fail(n, "formula used too much memory");
    return true;
  }

  // Both values must be of the same kind and the indexes in range; RunBinary sees to both. Texts
  // compare byte by byte, so case matters and "B" sorts before "a".
  static int CompareAt(const FormulaValue& a, size_t i, const FormulaValue& b, size_t j) {
    switch (a.kind) {
      case FormulaValue::Kind::kText:
        return a.texts[i].compare(b.texts[j]) < 0 ? -1 : a.texts[i] == b.texts[j] ? 0 : 1;
      case FormulaValue::Kind::kNumber:
        return a.numbers[i] < b.numbers[j] ? -1 : a.numbers[i] == b.numbers[j] ? 0 : 1;
      case FormulaValue::Kind::kTime:
        return CairnTimeCompare(&a.times[i], &b.times[j]);
    }
    return 0;
  }

  bool RunBinary(const FormulaNode& n, FormulaValue* out) {
    FormulaValue a, b;
    if (!Run(*n.kids[0], &a)) return false;
    const std::string& op = n.name;
    // & and | look at the right side only when they must.
    if (op == "&" && !a.IsTrue()) {
      *out = FormulaValue::Number(0);
      return true;
    }
    if (op == "|" && a.IsTrue()) {
      *out = FormulaValue::Number(1);
      return true;
    }
    if (!Run(*n.kids[1], &b)) return false;
    if (op == "&" || op == "|") {
      *out = FormulaValue::Number(b.IsTrue() ? 1 : 0);
      return true;
    }
    if (op == ":") {
      if (a.kind != b.kind) return Fail(n, "a list joins values of one kind");
      *out = std::move(a);
      // Only the list that matches the kind has entries, so the other two inserts add nothing.
      out->texts.insert(out->texts.end(), b.texts.begin(), b.texts.end());
      out->numbers.insert(out->numbers.end(), b.numbers.begin(), b.numbers.end());
      out->times.insert(out->times.end(), b.times.begin(), b.times.end());
      return Account(*out, n);
    }
    if (a.kind != b.kind) return Fail(n, "values of different kinds");
    size_t count = std::max(a.size(), b.size());
    // With an empty list on either side the loop below must not run, because size() - 1 would wrap
    // around.
    if (a.size() == 0 || b.size() == 0) count = 0;
    bool compare = op == "=" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=";
    if (compare) {
      // A list compares true when any pair of entries does.
      bool any = false;
      for (size_t i = 0; i < a.size() && !any; ++i) {
        for (size_t j = 0; j < b.size() && !any; ++j) {
          int c = CompareAt(a, i, b, j);
          any = (op == "=" && c == 0) || (op == "!=" && c != 0) || (op == "<" && c < 0) ||
                (op == ">" && c > 0) || (op == "<=" && c <= 0) || (op == ">=" && c >= 0);
        }
      }
      *out = FormulaValue::Number(any ? 1 : 0);
      return true;
    }
    FormulaValue r;
    r.kind = a.kind;
    for (size_t i = 0; i < count; ++i) {
      // The shorter list repeats its last entry: (1:2:3) + (10:20) gives 11, 22 and 23.
      size_t ia = std::min(i, a.size() - 1), ib = std::min(i, b.size() - 1);
      if (a.kind == FormulaValue::Kind::kText) {
        if (op != "+") return Fail(n, "texts only join with '+'");
        r.texts.push_back(a.texts[ia] + b.texts[ib]);
      } else if (a.kind == FormulaValue::Kind::kNumber) {
        double x = a.numbers[ia], y = b.numbers[ib];
        // The 0 for a zero divisor only avoids the division; the next line fails before it can be
        // stored.
        double v = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : y == 0 ? 0 : x / y;
        if (op == "/" && y == 0) return Fail(n, "division by zero");
        r.numbers.push_back(v);
      } else {
        return Fail(n, "times cannot be combined so");
      }
    }
    *out = std::move(r);
    return Account(*out, n);
  }

  static CairnTime Midnight(int day_offset) {
    CairnTime now;
    CairnTimeNow(&now);
    int y, m, d;
    CairnTimeToParts(&now, &y, &m, &d, nullptr, nullptr, nullptr, nullptr);
    CairnTime t{};
    CairnTimeFromParts(y, m, d, 0, 0, 0, 0, &t);
    // The shift is applied to the finished time, not added to d, which could run past the end of
    // the month.
    CairnTimeAdjust(&t, day_offset, 0);
    return t;
  }

  // Names arrive in lower case from the parser, so plain comparison is enough. The final branch
  // serves the functions that take exactly one argument.
  bool RunFunc(const FormulaNode& n, FormulaValue* out) {
    const std::string& f = n.name;
    if (f == "@all" || f == "@true" || f == "@yes") {
      *out = FormulaValue::Number(1);
    } else if (f == "@false" || f == "@no") {
      *out = FormulaValue::Number(0);
    } else if (f == "@now") {
      CairnTime t;
      CairnTimeNow(&t);
      *out = FormulaValue::Time(t);
    } else if (f == "@today" || f == "@yesterday" || f == "@tomorrow") {
      *out = FormulaValue::Time(Midnight(f == "@today" ? 0 : f == "@yesterday" ? -1 : 1));
    } else if (f == "@modified") {
      *out = FormulaValue::Time(doc_.Modified());
    } else if (f == "@created") {
      *out = FormulaValue::Time(doc_.Created());
    } else if (f == "@username" || f == "@v3username") {
      *out = FormulaValue::Text(env_.user_name);
    } else if (f == "@isnewdoc") {
      *out = FormulaValue::Number(env_.is_new_doc ? 1 : 0);
    } else if (f == "@isdocbeingedited") {
      *out = FormulaValue::Number(env_.is_being_edited ? 1 : 0);
    } else if (f == "@isdocbeingloaded") {
      *out = FormulaValue::Number(env_.is_being_loaded ? 1 : 0);
    } else if (f == "@isresponsedoc") {
      *out = FormulaValue::Number(doc_.IsResponse() ? 1 : 0);
    } else if (f == "@command") {
      // Commands act on a user's screen; a stored formula never runs them.
      for (const auto& k : n.kids) {
        FormulaValue ignored;
        if (!Run(*k, &ignored)) return false;
      }
      *out = FormulaValue::Number(1);
    } else {
      FormulaValue v;
      if (!Run(*n.kids[0], &v)) return false;
      if (f == "@text") {
        FormulaValue r;
        // Converts entry by entry so that a list stays a list: @text(1:2) gives the texts "1" and
        // "2", where ToText on the whole value would give the single text "1; 2".
        for (size_t i = 0; i < v.size(); ++i) {
          FormulaValue one;
          one.kind = v.kind;
          if (v.kind == FormulaValue::Kind::kText) one.texts.push_back(v.texts[i]);
          if (v.kind == FormulaValue::Kind::kNumber) one.numbers.push_back(v.numbers[i]);
          if (v.kind == FormulaValue::Kind::kTime) one.times.push_back(v.times[i]);
          r.texts.push_back(one.ToText());
        }
        *out = std::move(r);
      } else {
        if (v.kind != FormulaValue::Kind::kText) return Fail(n, "a text is expected");
        for (auto& t : v.texts) {
          for (char& c : t) {
            unsigned char u = static_cast<unsigned char>(c);
            // Upper and lower case lie 32 apart both in ASCII and in the accented range of
            // Latin-1. 0xF7 here and 0xD7 below are left out because they are signs in that range,
            // not letters.
            if (f == "@uppercase" && ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)))
              c = static_cast<char>(u - 32);
            if (f == "@lowercase" && ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)))
              c = static_cast<char>(u + 32);
          }
        }
        *out = std::move(v);
      }
    }
    return Account(*out, n);
  }

  FormulaDocument& doc_;
  const FormulaEnv& env_;
  // Keyed by the lower-case name; a lookup with the name as written would miss.
  std::map<std::string, FormulaValue> temps_;
  uint32_t steps_ = 0;
  size_t bytes_ = 0;
  FormulaError error_;
};

}  // namespace

// The special members are defined here because destroying or moving the statement list needs the
// complete FormulaNode, which exists only in this file.
Formula::Formula() = default;
Formula::~Formula() = default;
Formula::Formula(Formula&&) noexcept = default;
Formula& Formula::operator=(Formula&&) noexcept = default;

// Replaces whatever was parsed before, even on failure, which leaves the formula without
// statements. The nodes copy their names and constants, so the text need not outlive the call.
bool Formula::Parse(std::string_view text, FormulaError* error) {
  statements_.clear();
  has_select_ = false;
  if (text.size() > kFormulaMaxText) {
    if (error) *error = {0, "formula too long"};
    return false;
  }
  Parser p(text);
  if (!p.Program(&statements_, &has_select_, error)) {
    statements_.clear();
    has_select_ = false;
    return false;
  }
  return true;
}

// Runs the statements in order; *result is the value of the last one and *selected that of the
// last SELECT, or true if there is none. On an error both stay untouched, but fields already
// written through SetField are not restored here.
bool Formula::Evaluate(FormulaDocument& doc, const FormulaEnv& env, FormulaValue* result, bool* selected,
                       FormulaError* error) const {
  Evaluator ev(doc, env);
  FormulaValue last = FormulaValue::Text("");
  bool select = true;
  for (const auto& st : statements_) {
    FormulaValue v;
    if (!ev.Run(*st, &v)) {
      if (error) *error = ev.error();
      return false;
    }
    // Must come before the move below, which empties v.
    if (st->kind == NodeKind::kSelect) select = v.IsTrue();
    last = std::move(v);
  }
  if (statements_.empty()) {
    if (error) *error = {0, "empty formula"};
    return false;
  }
  if (result) *result = std::move(last);
  if (selected) *selected = select;
  return true;
}

}  // namespace kvapi
