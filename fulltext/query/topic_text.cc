/*
 * Turns a topic node and what lies below it back into query text. ObjAttrText sets up a bounded
 * Sink, over the caller's buffer or over a heap block, and starts a Renderer at the node.
 * Renderer::Node picks the written form from the node's name and operator; operand lists call it
 * again for each child, one level deeper. Sink cuts silently, so the writers check the room left
 * before adding a part, and ObjAttrText judges from the bytes used whether a heap text was
 * complete.
 */
#include "fulltext/query/topic_text.h"

#include <cstring>
#include <string>

#include "fulltext/query/op_table.h"
#include "fulltext/query/score_text.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"

namespace {

constexpr int kColour = 0;
// Room the writers keep before they add a part (bytes, terminator included).
constexpr size_t kModifierRoom = 6;
constexpr size_t kOperandRoom = 5;
constexpr size_t kPhraseWordRoom = 8;
constexpr size_t kWordRoom = 12;
constexpr size_t kTickedWordRoom = 20;
// Link weights that say nothing: none, and the parent's default.
constexpr int kNoWeight = 127;
constexpr int kAccrueDefault = 50;
constexpr int kPlainDefault = 100;
// Trees deeper than this are cut off rather than followed (a cyclic graph
// would otherwise never end).
constexpr int kMaxDepth = 64;

// A bounded text: never more than size - 1 bytes, always terminated.
class Sink {
 public:
  // The buffer stays the caller's. It is terminated at once, so a rendering that writes nothing
  // still leaves an empty string.
  Sink(char* buffer, size_t size) : buffer_(buffer), size_(size) {
    if (size_ > 0) buffer_[0] = 0;
  }
  // Bytes left, the terminator's included.
  size_t Left() const { return size_ - used_; }
  void Put(std::string_view text) {
    if (size_ == 0) return;
    // While size_ is above 0, used_ stays at most size_ - 1, so the subtraction cannot wrap. With
    // a size of 4, putting "abcd" stores "abc" and leaves Left() at 1.
    const size_t n = std::min(text.size(), size_ - 1 - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    buffer_[used_] = 0;
  }
  size_t Used() const { return used_; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
};

// Returns a copy, with a null text turned into an empty one, so callers cannot tell a missing text
// from an empty one.
std::string Text(Gsv* gsv, uint32_t handle, int attribute) {
  const char* t = TpcNodeGetText(gsv, handle, attribute);
  return t != nullptr ? std::string(t) : std::string();
}

std::string Name(Gsv* gsv, OpCode code, long distance = 0) { return OpName(gsv, code, distance); }

// The quote character of a word kind, or 0 when the kind has none.
char QuoteOf(OpCode code) {
  switch (code & 0xFF) {
    case kOpRowWord:
      return '"';
    case kOpRowStem:
      return '\'';
    default:
      return 0;
  }
}

// Many, Case, Not and Order, each with a blank, while room remains.
void PutModifiers(Gsv* gsv, Sink* out, OpCode code) {
  // Pairs the modifier's bit in an operator code with the table row that holds its name; the order
  // here is the order in the text.
  const struct {
    OpCode bit;
    OpCode row;
  } order[] = {{kOpMany, kOpRowMany}, {kOpCase, kOpRowCase}, {kOpNot, kOpRowNot}, {kOpOrder, kOpRowOrder}};
  for (const auto& m : order) {
    if ((code & m.bit) == 0 || out->Left() < kModifierRoom) continue;
    out->Put(Name(gsv, m.row));
    out->Put(" ");
  }
}

std::string LinkText(Gsv* gsv, TpcLinkId link, OpCode parent) {
  // Starts out as a link without weight or negation. The result of TpcLinkWeight is not looked at,
  // so a record it leaves alone yields no prefix.
  TpcLinkWeightRecord w{0, kNoWeight, 0};
  TpcLinkWeight(gsv, link, &w);
  std::string text;
  if (w.not_flag != 0) text = Name(gsv, kOpRowNot) + " ";
  // A weight equal to the parent's default is left out: 50 shows below And but not below Accrue,
  // and 100 the other way round.
  const int fallback = (parent & 0xFF) == kOpRowAccrue ? kAccrueDefault : kPlainDefault;
  if (w.weight != kNoWeight && w.weight != fallback) {
    char score[8];
    text += "[";
    text += ScoreFormat(gsv, w.weight, score);
    text += "]";
  }
  return text;
}

TpcNodeId ChildOf(Gsv* gsv, TpcLinkId link) {
  return static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkChild));
}
TpcLinkId FirstLink(Gsv* gsv, TpcNodeId node) {
  return static_cast<TpcLinkId>(TpcNodeGet(gsv, node, kTpcFirstChild));
}
TpcLinkId NextLink(Gsv* gsv, TpcLinkId link) {
  return static_cast<TpcLinkId>(TpcNodeGet(gsv, link, kTpcLinkNextChild));
}

struct Renderer {
  Gsv* gsv;
  const char* kb_name;

  void Node(Sink* out, TpcNodeId node, int full, int depth);
  void Operands(Sink* out, TpcNodeId node, OpCode code, int depth);
  bool Phrase(Sink* out, TpcNodeId node, OpCode code);
  void Word(Sink* out, TpcNodeId node, OpCode code);
};

void Renderer::Operands(Sink* out, TpcNodeId node, OpCode code, int depth) {
  TpcLinkId link = FirstLink(gsv, node);
  // An operator without children writes nothing, not even its name.
  if (link == 0) return;
  const OpCode row = code & 0xFF;
  // And and Or stand between their operands, as in (a And b); other operators stand in front, as
  // in Name(a, b).
  const bool infix = row == kOpRowAnd || row == kOpRowOr;
  PutModifiers(gsv, out, code);
  if (!infix) out->Put(Name(gsv, row, TpcNodeGet(gsv, node, kTpcArgument)));
  out->Put("(");
  const std::string separator = infix ? " " + Name(gsv, row) + " " : std::string(", ");
  // From the second round on the separator uses up at least two bytes, so even a child list that
  // runs into itself ends when the room is gone.
  for (bool first = true; link != 0 && out->Left() >= kOperandRoom;
       link = NextLink(gsv, link), first = false) {
    if (!first) out->Put(separator);
    const std::string prefix = LinkText(gsv, link, code);
    out->Put(prefix);
    // Between infix operators the parentheses mark where a Not or a weight ends: prefix(a) rather
    // than prefix a.
    const bool wrap = infix && !prefix.empty();
    if (wrap) out->Put("(");
    Node(out, ChildOf(gsv, link), 0, depth + 1);
    if (wrap) out->Put(")");
  }
  out->Put(")");
}

// Writes a phrase as one quoted string, "a b c", when nothing would be lost by it. The first pass
// only checks and writes nothing, so on false the caller can still use the operand form.
bool Renderer::Phrase(Sink* out, TpcNodeId node, OpCode code) {
  OpCode kind = 0;
  std::string words;
  for (TpcLinkId link = FirstLink(gsv, node); link != 0; link = NextLink(gsv, link)) {
    const TpcNodeId child = ChildOf(gsv, link);
    const OpCode c = static_cast<OpCode>(TpcNodeGet(gsv, child, kTpcOperator));
    // Compared with the whole code rather than its low byte, so a word carrying a modifier also
    // rules out the short form.
    if (c != kOpRowWord && c != kOpRowStem) return false;
    if (kind != 0 && c != kind) return false;
    kind = c;
    if (TpcNodeGet(gsv, child, kTpcArgument) != 0) return false;
    TpcLinkWeightRecord w{0, kNoWeight, 0};
    TpcLinkWeight(gsv, link, &w);
    // Stricter than LinkText: even a weight equal to the default rules the short form out.
    if (w.weight != kNoWeight || w.not_flag != 0) return false;
    if (Text(gsv, child, kTpcText).find(QuoteOf(c)) != std::string::npos) return false;
  }
  if (kind == 0) return false;
  const char quote[2] = {QuoteOf(kind), 0};
  PutModifiers(gsv, out, code);
  out->Put(quote);
  bool first = true;
  for (TpcLinkId link = FirstLink(gsv, node); link != 0; link = NextLink(gsv, link)) {
    const std::string word = Text(gsv, ChildOf(gsv, link), kTpcText);
    // Words are dropped whole, never cut. A word of 5 bytes needs 13 left; with its blank it uses
    // 6, and the remaining 7 hold the closing quote and the terminator.
    if (word.size() + kPhraseWordRoom > out->Left()) break;
    if (!first) out->Put(" ");
    out->Put(word);
    first = false;
  }
  out->Put(quote);
  return true;
}

void Renderer::Word(Sink* out, TpcNodeId node, OpCode code) {
  const std::string word = Text(gsv, node, kTpcText);
  if (word.empty()) return;
  const char quote = QuoteOf(code);
  const int32_t weight = TpcNodeGet(gsv, node, kTpcArgument);
  const std::string weighted = weight != 0 ? "[" + std::to_string(weight) + "]" : std::string();
  // The form Name`word` is needed when there is a modifier to spell out, the kind has no quote
  // character, or the word contains that character and would end the quotes early. It is written
  // whole or not at all.
  if ((code & kOpModMask) != 0 || quote == 0 || word.find(quote) != std::string::npos) {
    if (out->Left() < word.size() + kTickedWordRoom) return;
    if ((code & kOpMany) != 0) out->Put(Name(gsv, kOpRowMany) + " ");
    if ((code & kOpCase) != 0) out->Put(Name(gsv, kOpRowCase) + " ");
    out->Put(Name(gsv, code & 0xFF) + "`" + word + "`" + weighted);
    return;
  }
  const char q[2] = {quote, 0};
  out->Put(q);
  // Keeps 12 bytes back for the closing quote, the weight and the terminator: with 30 left, at
  // most 18 bytes of the word go in. The comparison keeps the unsigned subtraction from wrapping.
  const size_t room = out->Left() > kWordRoom ? out->Left() - kWordRoom : 0;
  out->Put(std::string_view(word).substr(0, room));
  out->Put(q);
  out->Put(weighted);
}

void Renderer::Node(Sink* out, TpcNodeId node, int full, int depth) {
  if (node == 0 || depth > kMaxDepth) return;
  // Only the starting node can be asked for in full; children are rendered with full 0, so a named
  // child appears as {name} and is not expanded.
  if (full == 0) {
    std::string name = Text(gsv, node, kTpcName);
    if (!name.empty()) {
      const size_t kb_length = kb_name != nullptr ? std::strlen(kb_name) : 0;
      // The prefix goes only when it names the given knowledge base, compared with folding: for
      // kb_name "kb", "kb:topic" becomes {topic}, while "other:topic" stays whole.
      if (kb_length > 0 && name.size() > kb_length && name[kb_length] == ':' &&
          gsv->lng.fold_compare_n(gsv, name.c_str(), kb_name, kb_length) == 0) {
        name.erase(0, kb_length + 1);
      }
      out->Put("{" + name + "}");
      return;
    }
  }
  const OpCode code = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
  const OpCode row = code & 0xFF;
  if (row == kOpRowPhrase) {
    if (!Phrase(out, node, code)) Operands(out, node, code, depth);
    return;
  }
  if (OpIsRelational(gsv, code)) {
    char field[65] = {};
    OpCode op = 0;
    char* value = nullptr;
    if (TpcRelNodeGet(gsv, node, field, sizeof field, &op, &value) != 0) return;
    // Sized to the room left and filled with zeros, so c_str() below ends at the text's own
    // terminator. The value handed out by TpcRelNodeGet is released once the text is built.
    std::string text(out->Left(), '\0');
    TpcRelText(gsv, text.data(), text.size(), field, op, value);
    HEAP_freeif(gsv, value);
    out->Put(text.c_str());
    return;
  }
  if (row == kOpRowIn) {
    // Only the first child is written, and the parentheses appear even without one. The name after
    // the operator is the node's own text.
    const TpcLinkId link = FirstLink(gsv, node);
    out->Put("(");
    if (link != 0) {
      out->Put(LinkText(gsv, link, code));
      Node(out, ChildOf(gsv, link), 0, depth + 1);
    }
    out->Put(") ");
    PutModifiers(gsv, out, code);
    out->Put(Name(gsv, row) + " " + Text(gsv, node, kTpcText));
    return;
  }
  if (OpIsWordExpansion(gsv, code)) {
    Word(out, node, code);
    return;
  }
  if (OpClass(gsv, code) == kOpClassSpecial || row == 9 || row == 10) {
    out->Put("(??? " + Name(gsv, row) + ")");
    return;
  }
  Operands(out, node, code, depth);
}

}  // namespace

char* ObjAttrText(Gsv* gsv, TpcNodeId node, char* buffer, int32_t length, const char* kb_name, int full) {
  Renderer r{gsv, kb_name};
  if (buffer != nullptr) {
    // Without room even for a terminator the buffer is returned untouched.
    if (length < 1) return buffer;
    Sink out(buffer, static_cast<size_t>(length));
    r.Node(&out, node, full, 0);
    return buffer;
  }
  const size_t size = static_cast<size_t>(length < 1 ? kObjTextDefault : length);
  auto* block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, size, kColour));
  if (block == nullptr) return nullptr;
  Sink out(block, size);
  r.Node(&out, node, full, 0);
  const size_t used = out.Used();
  // Sink does not report a cut, so a text ending within the slack of the block's end counts as cut
  // and gives null. In a caller's buffer a cut text simply stays.
  if (used + kObjTextSlack > size) {
    HEAP_free_huge(gsv, gsv->heap, block);
    return nullptr;
  }
  // A block at least half used is handed over as it is; otherwise the text moves to one that fits.
  // Of 1000 bytes, 500 used keep the block, while 499 are copied with their terminator into 500.
  // If that allocation fails the result is null, and the large block is freed either way.
  if (used * 2 >= size) return block;
  char* result = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, used + 1, kColour));
  if (result != nullptr) std::memcpy(result, block, used + 1);
  HEAP_free_huge(gsv, gsv->heap, block);
  return result;
}
