/*
 * Turns a query, a topic name or a word into a graph of nodes that shows how it expands.
 * KbGraphRun sends word requests to KbGraphFromWord, which makes a root with one child per word
 * found, and the rest to KbGraphFromText. There the work is a recursion: a name is looked up, its
 * expansion is parsed, the parse tree is built into nodes, and a word in that tree may be a name
 * to look up again. One Builder carries the graph, the parser options and the node budget through
 * all of it. The graph and its texts live in a heap of their own, so a failure at any step
 * destroys that heap and returns no graph.
 */
#include "fulltext/query/kb_graph.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/topic_names.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/sdb.h"

namespace {

constexpr char kGraphHeap[] = "SrkKBGraph";
constexpr int32_t kFirstNodes = 32;
constexpr int32_t kFirstEdges = 64;
constexpr int32_t kEdgeStep = 8;
constexpr int kTextMax = 255;            // a word, name or value of a node
constexpr size_t kExpressionMax = 8192;  // characters of one expression
// Levels below the root: deeper names stay unparsed and deeper operators get
// no children, whatever the request's limit, so that no text nests the
// builder without bound.
constexpr int kDepthBound = 256;
constexpr char kNodeHandleMark = 3;  // an expansion that holds a node handle

// Steps 32, 128, 512, 1024 and then 1024 more each time. NewNode caps the result at
// kKbGraphNodeMax, so the last step may be shorter.
int32_t NextNodeCapacity(int32_t now) {
  if (now < 128) return 128;
  if (now < 512) return 512;
  if (now < 1024) return 1024;
  return now + 1024;
}

int32_t NextEdgeCapacity(int32_t now) {
  if (now < 256) return 256;
  if (now < 1024) return 1024;
  if (now < 2048) return 2048;
  return now + 2048;
}

// A missing name becomes an empty string, because a std::string must not be made from a null
// pointer.
std::string Shown(Gsv* gsv, OpCode op, long distance = 0) {
  const char* name = OpName(gsv, op, distance);
  return name != nullptr ? name : "";
}

// Must stay where it was made once RequestOptions has run: options may then point into deffield's
// own characters, which would move or vanish with a copy.
struct Builder {
  Gsv* gsv;
  KbGraph* g;
  void* session;
  PqOptions options;  // the request's parser options
  int32_t made;       // nodes made, cut-off levels included
  std::string deffield;
};

// The copy goes to the graph's heap, not the session's, so it lives exactly as long as the graph
// and is not freed singly. The limit counts bytes without the closing null.
char* Copy(Builder* b, const std::string& text, size_t limit = kTextMax) {
  const std::string cut = text.size() > limit ? text.substr(0, limit) : text;
  return HEAP_strdup(b->gsv, b->g->heap, cut.c_str(), kColourDefault);
}

// Overwrites the slot without freeing what it held; an earlier text stays in the graph heap until
// that heap is destroyed. False means no memory, and the callers then give up the whole graph.
bool Set(Builder* b, char** slot, const std::string& text, size_t limit = kTextMax) {
  *slot = Copy(b, text, limit);
  return *slot != nullptr;
}

// The reference points into an array that NewNode may move when it grows. Fetch it again after any
// call that can add nodes, and keep the node number rather than the reference across such calls.
KbGraphNode& At(Builder* b, int32_t node) { return b->g->nodes[node]; }

// A new node at depth; -2 when the node array is full or cannot grow.
int NewNode(Builder* b, int depth, int32_t* out) {
  KbGraph* g = b->g;
  // Two limits apply: room in the array, and the total ever made. CutBelow lowers node_count but
  // not made, so a request that keeps building and dropping levels still stops at kKbGraphNodeMax.
  if (g->node_count == g->node_capacity || b->made >= kKbGraphNodeMax) {
    const int32_t capacity = std::min(NextNodeCapacity(g->node_capacity), kKbGraphNodeMax);
    // A null here stands for a spent budget, an array already at its cap, or a failed allocation;
    // the three are reported alike. The old array and its count stay valid.
    void* grown =
        b->made >= kKbGraphNodeMax || capacity <= g->node_capacity
            ? nullptr
            : HEAP_realloc_huge(b->gsv, g->heap, g->nodes,
                                sizeof(KbGraphNode) * static_cast<size_t>(capacity), kColourDefault);
    if (grown == nullptr) {
      MSG_push(b->gsv, kMsgError, kMsgKbGraphNodes, g->node_count);
      return -2;
    }
    g->nodes = static_cast<KbGraphNode*>(grown);
    g->node_capacity = capacity;
  }
  KbGraphNode& n = g->nodes[g->node_count];
  // The slot may have served a node that CutBelow dropped. Zeroing it clears the old pointers and
  // counts, and the builders rely on a null key, link or expression to mean "not set yet".
  std::memset(static_cast<void*>(&n), 0, sizeof n);
  n.depth = static_cast<int16_t>(depth);
  *out = g->node_count++;
  b->made++;
  return 0;
}

// Adds one edge number to a node's child or parent array (grown by 8).
bool AddEdge(Builder* b, int32_t** array, int32_t* count, int32_t* capacity, int32_t edge) {
  // A new node has count and capacity 0, so its first edge already takes this path and makes room
  // for 8; the ninth makes room for 16.
  if (*count == *capacity) {
    const int32_t grown_to = *capacity + kEdgeStep;
    void* grown = HEAP_realloc_huge(b->gsv, b->g->heap, *array,
                                    sizeof(int32_t) * static_cast<size_t>(grown_to), kColourDefault);
    if (grown == nullptr) return false;
    *array = static_cast<int32_t*>(grown);
    *capacity = grown_to;
  }
  (*array)[(*count)++] = edge;
  return true;
}

// Links child under parent: a child edge of the parent and a parent edge of
// the child, with the same weight and kind.
int KbGraphLink(Builder* b, int32_t parent, int32_t child, int weight, int kind) {
  KbGraph* g = b->g;
  // Edges come in pairs, so room for two is needed before either is written. From the first 64 the
  // capacity goes to 256, then 1024, 2048 and on by 2048, capped at kKbGraphEdgeMax.
  if (g->edge_count + 2 > g->edge_capacity) {
    const int32_t capacity = std::min(NextEdgeCapacity(g->edge_capacity), kKbGraphEdgeMax);
    void* grown =
        capacity < g->edge_count + 2
            ? nullptr
            : HEAP_realloc_huge(b->gsv, g->heap, g->edges,
                                sizeof(KbGraphEdge) * static_cast<size_t>(capacity), kColourDefault);
    if (grown == nullptr) {
      MSG_push(b->gsv, kMsgError, kMsgKbGraphEdges, g->edge_count);
      return -2;
    }
    g->edges = static_cast<KbGraphEdge*>(grown);
    g->edge_capacity = capacity;
  }
  // Weights run up to 100; anything above means that no weight was given and is stored as
  // kKbGraphNoWeight.
  const auto w = static_cast<uint8_t>(weight > 100 ? kKbGraphNoWeight : weight);
  const auto k = static_cast<uint8_t>(kind);
  // The count starts at 0 and moves by 2, so the child edge has an even number and its parent edge
  // the next odd one: the first link makes edges 0 and 1.
  const int32_t down = g->edge_count;
  g->edges[down] = {w, k, child};
  g->edges[down + 1] = {w, k, parent};
  KbGraphNode& p = g->nodes[parent];
  KbGraphNode& c = g->nodes[child];
  if (!AddEdge(b, &p.children, &p.child_count, &p.child_capacity, down) ||
      !AddEdge(b, &c.parents, &c.parent_count, &c.parent_capacity, down + 1)) {
    // edge_count is not raised here, so one node may already list an edge that does not count.
    // That is harmless only because each caller passes the error up until the graph is freed.
    return -2;
  }
  g->edge_count += 2;
  return 0;
}

// Drops the nodes and edges made after a mark: the node above them keeps
// no child edges.
void CutBelow(Builder* b, int32_t node, int32_t node_mark, int32_t edge_mark) {
  // Works because building is depth first: everything numbered from the marks on was made below
  // this node. Take the marks before the first child, and use this only when no kept node links to
  // a dropped one.
  b->g->node_count = node_mark;
  b->g->edge_count = edge_mark;
  At(b, node).child_count = 0;
}

int KbGraphParse(Builder* b, const char* text, int32_t node, int depth, int limit, TpcExpander* expander,
                 int* weight, int* kind);

// Expands name (qualified by link when given) into node. *expanded tells
// whether the name had an expansion; the weight and kind are its root's.
int KbGraphExpandName(Builder* b, const char* name, KbLink* link, TpcExpander* expander, int depth, int limit,
                      int32_t node, int* weight, int* kind, bool* expanded) {
  *weight = kKbGraphNoWeight;
  *kind = kKbGraphPlain;
  *expanded = false;
  std::string lookup = name;
  // A given link narrows the lookup: the name "cars" with a link "autos" is looked up as
  // "autos:cars".
  if (link != nullptr && link->name != nullptr) lookup = std::string(link->name) + ":" + name;
  const int before = TpcExpansionDepth(expander);
  char* text = nullptr;
  const int found = TpcExpansion(b->gsv, expander, lookup.c_str(), &text, 0);
  if (found < 0) return -2;
  // The expander keeps a stack of open expansions. Comparing its depth before and after tells
  // whether this lookup added one, which decides whether there is a link to read and something to
  // pop at the end.
  const bool pushed = found == 0 && TpcExpansionDepth(expander) > before;
  KbLink* from = pushed ? TpcExpansionLink(expander) : nullptr;
  int status = 0;
  if (pushed && text != nullptr && text[0] != 0 && text[0] != kNodeHandleMark) {
    *expanded = true;
    int32_t target = node;
    // The node already stands for a name when an expansion consists of just another name. If A
    // expands to {B}, A keeps its key and B gets a child of its own, one level deeper, linked with
    // weight 100.
    if (At(b, node).key != nullptr) {
      status = NewNode(b, depth + 1, &target);
      if (status == 0) status = KbGraphLink(b, node, target, 100, kKbGraphPlain);
      depth++;
    }
    std::string qualified = name;
    // A name that came without a link is shown with the link its expansion was found in; one that
    // already holds a colon stays as it is.
    if (std::strchr(name, ':') == nullptr && from != nullptr && from->name != nullptr) {
      qualified = std::string(from->name) + ":" + name;
    }
    if (status == 0) {
      // Taken only now, since NewNode above may have moved the array.
      KbGraphNode& n = At(b, target);
      n.link = from;
      if (!Set(b, &n.key, name) || !Set(b, &n.qualified, qualified) ||
          !Set(b, &n.expression, text, kExpressionMax)) {
        status = -2;
      }
    }
    if (status == 0) {
      // With a limit of 2, a name at depth 3 keeps its text unparsed, while one at depth 2 is
      // still parsed. Operators cut one level earlier, in OperatorNode, after their children's
      // expressions have been read.
      if ((limit == kKbGraphFirstLevel && depth >= 1) || (limit > 0 && depth > limit) ||
          depth >= kDepthBound) {
        // The text is kept as it is: past a positive limit only the
        // expressions of the levels cut off are wanted.
      } else if (limit == kKbGraphShallow && depth >= 1) {
        // Passing the current depth as the limit lets this one expansion be parsed for its
        // operator, whose children are then dropped again. Names inside it lie deeper than the
        // limit and stay as text.
        status = KbGraphParse(b, text, target, depth, depth, expander, weight, kind);
      } else if (limit == kKbGraphOwnLink && depth >= 1 && from != nullptr) {
        // From here down, names are looked up through an expander made with just the link this
        // expansion came from, and with no depth limit. It is freed as soon as the subtree is
        // built.
        TpcExpander* own = nullptr;
        KbLink* links[1] = {from};
        status = TpcExpanderNew(b->gsv, b->session, &own, 1, links);
        if (status == 0) {
          status = KbGraphParse(b, text, target, depth, kKbGraphNoLimit, own, weight, kind);
          TpcExpanderFree(b->gsv, own);
        }
      } else {
        status = KbGraphParse(b, text, target, depth, limit, expander, weight, kind);
      }
    }
  }
  // Popped only after the text has been built, since KbGraphBuild asks the expander for the link
  // of the expansion being read. It runs on failure too, so that pushes and pops stay paired.
  if (pushed) TpcExpansionPop(b->gsv, expander);
  // The node holds its own copy by now; this text belongs to the session's heap.
  if (text != nullptr) HEAP_free(b->gsv, b->gsv->heap, text);
  if (status != 0) return status;
  // A name without an expansion becomes a plain leaf showing itself. The link is cleared because
  // KbGraphBuild may have set it to that of the surrounding expansion.
  if (!*expanded) {
    KbGraphNode& n = At(b, node);
    n.link = nullptr;
    if (!Set(b, &n.word, name) || !Set(b, &n.expression, name)) return -2;
  }
  return 0;
}

// The low byte of an operator code is its row; the bits above it are modifiers. Zero means that
// the operator has no quote form.
char QuoteOf(OpCode op) { return LexQuoteChar(static_cast<int>(op & 0xFF)); }

// The expression of a word leaf: the quote form of a quoting operator with
// the Many and Case names in front, else the display name and the word.
std::string WordExpression(Gsv* gsv, OpCode op, const std::string& word) {
  const char quote = QuoteOf(op);
  if (quote == 0) return Shown(gsv, op) + " " + word;
  std::string text;
  if ((op & kOpMany) != 0) text += Shown(gsv, kOpRowMany) + " ";
  if ((op & kOpCase) != 0) text += Shown(gsv, kOpRowCase) + " ";
  return text + quote + word + quote;
}

// Makes a leaf for a comparison, such as a field "title" and a value "x" shown as title, the
// operator's name and `x` in back quotes. Both parsed comparisons and words under a relational
// default operator end here.
int FieldTest(Builder* b, int32_t node, OpCode op, const std::string& field, const std::string& value) {
  KbGraphNode& n = At(b, node);
  const std::string op_text = Shown(b->gsv, op);
  if (!Set(b, &n.word, value) || !Set(b, &n.field, field) || !Set(b, &n.op_text, op_text) ||
      !Set(b, &n.expression, field + " " + op_text + " `" + value + "`")) {
    return -2;
  }
  return 0;
}

// Rows that stand for "whatever the default is" are replaced by the operator set in the options,
// keeping the modifiers the query wrote. Other operators come back unchanged.
OpCode Resolve(const Builder* b, OpCode op) {
  const OpCode row = op & 0xFF;
  int word = -1;
  if (row == kOpRowLeaf) word = kOptDefLeaf;
  if (row == kOpRowComb) word = kOptDefComb;
  if (row == kOpRowPhrs) word = kOptDefPhrase;
  if (word < 0) return op;
  return static_cast<OpCode>(PqOptGet(b->options, word)) | (op & kOpModMask);
}

bool IsQuotedLeaf(const PqNode* n, OpCode op) { return n->kind == kPqWordLeaf && QuoteOf(op) != 0; }

int KbGraphBuild(Builder* b, PqParser* parser, const PqNode* n, int32_t node, int depth, int limit,
                 TpcExpander* expander);

int WordNode(Builder* b, PqParser* parser, const PqNode* n, int32_t node, int depth, int limit,
             TpcExpander* expander) {
  char scratch[kTextMax + 1];
  const std::string word = PqSpanText(parser, n->span, scratch, sizeof scratch);
  OpCode op = Resolve(b, n->op);
  if (n->many_flag != 0) op |= kOpMany;
  if (n->case_flag != 0) op |= kOpCase;
  const bool topic = (op & 0xFF) == kOpRowTopic;
  // A topic is always looked up; any other word only if automatic matching is on, in which case a
  // failed lookup falls through and the word is treated as an ordinary leaf.
  if (topic || PqOptGet(b->options, kOptAutoMatch) != 0) {
    int weight = 0;
    int kind = 0;
    bool expanded = false;
    // Must be read before the lookup, which writes the node's expression itself. Only a node that
    // came in without one has it replaced by the name in braces; a root or a topic's node keeps
    // its longer text.
    const bool had_expression = At(b, node).expression != nullptr;
    if (KbGraphExpandName(b, word.c_str(), nullptr, expander, depth, limit, node, &weight, &kind,
                          &expanded) != 0) {
      return -2;
    }
    if (expanded) {
      // The parent shows a topic by its name.
      return had_expression || Set(b, &At(b, node).expression, "{" + word + "}") ? 0 : -2;
    }
    // The lookup has already set the word and expression, so only the operator's name is left to
    // fill in.
    if (topic) return Set(b, &At(b, node).op_text, Shown(b->gsv, kOpRowTopic)) ? 0 : -2;
  }
  // The default operator can be a comparison; a bare word is then the value to test against the
  // default field.
  if (OpIsRelational(b->gsv, op)) {
    const char* field = PqOptDefField(b->options);
    return FieldTest(b, node, op, field != nullptr ? field : "", word);
  }
  KbGraphNode& x = At(b, node);
  return Set(b, &x.word, word) && Set(b, &x.op_text, Shown(b->gsv, op)) &&
                 Set(b, &x.expression, WordExpression(b->gsv, op, word), kExpressionMax)
             ? 0
             : -2;
}

int OperatorNode(Builder* b, PqParser* parser, const PqNode* n, int32_t node, int depth, int limit,
                 TpcExpander* expander) {
  OpCode op = Resolve(b, n->op);
  const struct {
    uint8_t flag;
    int row;
  } mods[] = {{n->many_flag, kOpRowMany}, {n->case_flag, kOpRowCase}, {n->order_flag, kOpRowOrder}};
  // A modifier is applied only if OpModSet gives a code back; on 0 the operator stays as it was.
  for (const auto& m : mods) {
    const OpCode with = m.flag != 0 ? OpModSet(b->gsv, op, m.row, 1) : 0;
    if (with != 0) op = with;
  }
  const std::string op_text = Shown(b->gsv, op, n->distance);
  if (!Set(b, &At(b, node).op_text, op_text)) return -2;
  // A copy of the pointer list, because the steps below remove or replace entries and the parse
  // tree must stay intact.
  std::vector<const PqNode*> children(n->children, n->children + n->child_count);
  if ((op & 0xFF) == kOpRowIn && !children.empty()) {
    // The first child is the value list; the rest (or the members of a
    // comma list) are the children.
    const PqNode* list = children.front();
    children.erase(children.begin());
    const bool many_values = list->kind == kPqOperator && (list->op & 0xFF) == kOpRowComb;
    std::vector<std::string> values;
    for (uint32_t i = 0; i < (many_values ? list->child_count : 1u); i++) {
      const PqNode* item = many_values ? list->children[i] : list;
      const char* text = item->kind == kPqRelational && item->value != nullptr
                             ? item->value
                             : PqPhraseToStr(b->gsv, parser, item, ' ');
      values.emplace_back(text != nullptr ? text : "");
    }
    // One value is shown bare, several in brackets: "a" stays a, while "a" and "b" become (a, b).
    std::string list_text = values.size() == 1 ? values[0] : "(";
    for (size_t i = 0; values.size() != 1 && i < values.size(); i++)
      list_text += (i > 0 ? ", " : "") + values[i];
    if (values.size() != 1) list_text += ")";
    if (!Set(b, &At(b, node).word, list_text)) return -2;
    if (children.size() == 1 && children[0]->kind == kPqOperator && (children[0]->op & 0xFF) == kOpRowComb) {
      const PqNode* members = children[0];
      children.assign(members->children, members->children + members->child_count);
    }
  }
  // With the option on, children of an accrue operator that have no weight of their own share one
  // computed from the number of children.
  const bool accrue = PqOptGet(b->options, kOptAccrueWeights) != 0 && (op & 0xFF) == kOpRowAccrue;
  const int accrue_weight = accrue ? TpcAccrueWeight(static_cast<int>(children.size())) : kKbGraphNoWeight;
  const int32_t node_mark = b->g->node_count;
  const int32_t edge_mark = b->g->edge_count;
  std::vector<std::string> parts;
  bool quoted = !children.empty();
  OpCode quote_op = 0;
  if (depth >= kDepthBound) children.clear();
  for (const PqNode* c : children) {
    int32_t child = 0;
    if (NewNode(b, depth + 1, &child) != 0) return -2;
    const int weight = c->weight != kPqNoWeight ? c->weight : accrue_weight;
    if (KbGraphLink(b, node, child, weight, c->not_flag != 0 ? kKbGraphNot : kKbGraphPlain) != 0) return -2;
    if (KbGraphBuild(b, parser, c, child, depth + 1, limit, expander) != 0) return -2;
    const OpCode child_op =
        Resolve(b, c->op) | (c->many_flag != 0 ? kOpMany : 0) | (c->case_flag != 0 ? kOpCase : 0);
    const KbGraphNode& made = At(b, child);
    // A single quoted run needs each child to be a word leaf with a quoting operator, the same
    // operator and modifiers throughout, and none opened as a topic. Two such leaves, new and
    // york, give one pair of quotes around new york.
    if (!IsQuotedLeaf(c, child_op) || made.key != nullptr || (quote_op != 0 && quote_op != child_op))
      quoted = false;
    quote_op = child_op;
    if (quoted && made.word != nullptr) {
      parts.emplace_back(made.word);
    } else {
      parts.emplace_back(made.expression != nullptr ? made.expression : "");
    }
  }
  std::string expression;
  if (quoted) {
    const char quote = QuoteOf(quote_op);
    expression += quote;
    for (size_t i = 0; i < parts.size(); i++) expression += (i > 0 ? " " : "") + parts[i];
    expression += quote;
  } else {
    expression = op_text + "(";
    // Joining stops once the text reaches the limit. As each child's expression is itself at most
    // 8192 characters, the string stays near twice that at worst, however many children there are.
    for (size_t i = 0; i < parts.size() && expression.size() < kExpressionMax; i++) {
      expression += (i > 0 ? ", " : "") + parts[i];
    }
    expression += ")";
  }
  // A node that holds a topic's expansion or the request's own text keeps that text; the rebuilt
  // expression is for nodes that have none.
  if (At(b, node).expression == nullptr && !Set(b, &At(b, node).expression, expression, kExpressionMax))
    return -2;
  // The children had to be built first because this node's expression is made from theirs. With a
  // limit of 1, an operator at depth 1 builds depth 2, reads it and then drops it.
  if (limit > 0 && depth >= limit) CutBelow(b, node, node_mark, edge_mark);
  return 0;
}

int KbGraphBuild(Builder* b, PqParser* parser, const PqNode* n, int32_t node, int depth, int limit,
                 TpcExpander* expander) {
  KbGraphNode& x = At(b, node);
  x.depth = static_cast<int16_t>(depth);
  // A node with no link of its own takes that of the expansion being read.
  if (x.link == nullptr) x.link = TpcExpansionLink(expander);
  if (n->kind == kPqWordLeaf) return WordNode(b, parser, n, node, depth, limit, expander);
  if (n->kind == kPqRelational) {
    char scratch[kTextMax + 1];
    const char* deffield = PqOptDefField(b->options);
    // A comparison written without a field is shown with the default field, or an empty one if
    // none is set.
    const std::string field = n->span.length != 0 ? PqSpanText(parser, n->span, scratch, sizeof scratch)
                                                  : (deffield != nullptr ? deffield : "");
    OpCode op = n->op;
    if (n->case_flag != 0) op |= kOpCase;
    return FieldTest(b, node, op, field, n->value != nullptr ? n->value : "");
  }
  return OperatorNode(b, parser, n, node, depth, limit, expander);
}

int KbGraphParse(Builder* b, const char* text, int32_t node, int depth, int limit, TpcExpander* expander,
                 int* weight, int* kind) {
  *weight = kKbGraphNoWeight;
  *kind = kKbGraphPlain;
  // Sets the root's text for a request given as text. For a topic the expansion is already there
  // and stays.
  if (At(b, node).expression == nullptr && !Set(b, &At(b, node).expression, text, kExpressionMax)) return -2;
  PqParser* parser = nullptr;
  if (PqParse(b->gsv, &parser) != 0) return -2;
  if (PqRun(b->gsv, parser, &b->options, text) != 0 || parser->root == nullptr) {
    PqFree(b->gsv, parser);
    // This code reaches the caller only for the request's own text or the expansion of the topic
    // it names. For a name found further down, WordNode turns it into -2.
    return kKbGraphParseFailed;
  }
  const int status = KbGraphBuild(b, parser, parser->root, node, depth, limit, expander);
  // The root's weight and kind must be read before the parser is freed, as the tree goes with it.
  if (status == 0) {
    *weight = parser->root->weight > 100 ? kKbGraphNoWeight : parser->root->weight;
    *kind = parser->root->not_flag != 0 ? kKbGraphNot : kKbGraphPlain;
  }
  PqFree(b->gsv, parser);
  return status;
}

// The parser options of a request, in the builder.
void RequestOptions(Builder* b, const KbGraphRequest* request) {
  PqOptions* out = &b->options;
  *out = PqOptions{};
  // A ready configuration is taken over whole, so the option code is not looked at. Its texts are
  // borrowed and must outlive the build.
  if (request != nullptr && request->config != nullptr) {
    *out = *request->config;
    return;
  }
  const int code = request != nullptr ? request->options : 0;
  QpOptions* qp = nullptr;
  if (PREF_qparser(b->gsv, code == -2 ? kQpBplus : kQpSimple, nullptr, 0, &qp) < 0) qp = nullptr;
  PqOptFromQp(qp, out);
  // The block's default field goes with the block: the builder keeps a copy.
  b->deffield = out->builder_texts[0] != nullptr ? out->builder_texts[0] : "";
  out->builder_texts[0] = b->deffield.empty() ? nullptr : b->deffield.c_str();
  // Comes after the conversion, which would otherwise set the option again from the parser
  // preferences.
  if (code == -3) PqOptSet(out, kOptAutoMatch, 0);
  PREF_qparserfree(b->gsv, qp);
}

int NewGraph(Gsv* gsv, void* session, KbGraph** out) {
  *out = nullptr;
  Heap* heap = HEAP_create(gsv, 0, 0, kGraphHeap);
  if (heap == nullptr) return -2;
  // The graph record sits in the heap it points to, so destroying that heap releases the record,
  // both arrays and every text at once. The root stays -1 until a build has succeeded.
  auto* g = static_cast<KbGraph*>(HEAP_alloc(gsv, heap, sizeof(KbGraph), kColourDefault));
  if (g == nullptr) {
    HEAP_destroy(gsv, heap);
    return -2;
  }
  std::memset(static_cast<void*>(g), 0, sizeof *g);
  g->heap = heap;
  g->session = session;
  g->root = -1;
  g->nodes = static_cast<KbGraphNode*>(
      HEAP_alloc_huge(gsv, heap, sizeof(KbGraphNode) * kFirstNodes, kColourDefault));
  g->edges = static_cast<KbGraphEdge*>(
      HEAP_alloc_huge(gsv, heap, sizeof(KbGraphEdge) * kFirstEdges, kColourDefault));
  if (g->nodes == nullptr || g->edges == nullptr) {
    HEAP_destroy(gsv, heap);
    return -2;
  }
  g->node_capacity = kFirstNodes;
  g->edge_capacity = kFirstEdges;
  *out = g;
  return 0;
}

}  // namespace

int KbGraphFromText(Gsv* gsv, void* session, KbLink* link, const char* topic, const char* text,
                    const KbGraphRequest* request, KbGraph** out) {
  *out = nullptr;
  // A topic name wins when both are given; an empty one counts as absent. With neither there is
  // nothing to build.
  const bool by_name = topic != nullptr && *topic != 0;
  if (!by_name && (text == nullptr || *text == 0)) return -2;
  KbGraph* g = nullptr;
  if (NewGraph(gsv, session, &g) != 0) return -2;
  Builder b{gsv, g, session, {}, 0, {}};
  RequestOptions(&b, request);
  const int limit = request != nullptr ? request->depth : kKbGraphNoLimit;
  TpcExpander* expander = nullptr;
  int status = TpcExpanderNew(gsv, session, &expander, 0, nullptr);
  if (status == 0) TpcExpanderSetOptions(expander, &b.options);
  int32_t root = 0;
  if (status == 0) status = NewNode(&b, 0, &root);
  std::string name = by_name ? topic : "";
  KbLink* named = link;
  if (status == 0 && by_name && std::strchr(topic, ':') != nullptr) {
    // "link:name": the link must be one of the session's.
    KbLink** links = nullptr;
    const int count = KbSessionLinks(gsv, session, &links);
    char* word = nullptr;
    int not_found = 0;
    // Splits the name against the session's links, with the request's link passed along. The part
    // after the link replaces the whole string as the name to look up.
    status = KbSpecParse(gsv, count, links, topic, &named, &word, &not_found, link);
    if (status == 0 && not_found != 0) status = kKbGraphUnknownLink;
    if (word != nullptr) {
      name = word;
      HEAP_free_huge(gsv, gsv->heap, word);
    }
  }
  if (status == 0) {
    int weight = 0;
    int kind = 0;
    if (by_name) {
      bool expanded = false;
      status =
          KbGraphExpandName(&b, name.c_str(), named, expander, 0, limit, root, &weight, &kind, &expanded);
      if (status == 0 && !expanded)
        status = Set(&b, &g->nodes[root].op_text, Shown(gsv, kOpRowTopic)) ? 0 : -2;
    } else {
      status = KbGraphParse(&b, text, root, 0, limit, expander, &weight, &kind);
    }
  }
  // Freed on success and failure alike, and before the builder whose options it was given goes out
  // of scope.
  if (expander != nullptr) TpcExpanderFree(gsv, expander);
  if (status == 0) {
    g->root = root;
    // Without a link in the request, the graph takes the one found for its root, which may be
    // null.
    g->link = link != nullptr ? link : g->nodes[root].link;
    if (!Set(&b, &g->text, by_name ? topic : text, kExpressionMax)) status = -2;
  }
  if (status != 0) {
    KbGraphFree(gsv, g);
    // Just these two codes are told apart for the caller; every other failure is -2.
    return status == kKbGraphParseFailed || status == kKbGraphUnknownLink ? status : -2;
  }
  *out = g;
  return 0;
}

int KbGraphFromWord(Gsv* gsv, void* session, int kind, const char* word, const KbGraphRequest* request,
                    KbGraph** out) {
  *out = nullptr;
  if (kind < -4 || kind > -1 || word == nullptr || *word == 0) return -2;
  SdbTable* table = request != nullptr ? request->words : nullptr;
  // Kind -1 needs no word table, as it looks nothing up; -2 to -4 cannot work without one.
  if (kind != -1 && table == nullptr) return -2;
  KbGraph* g = nullptr;
  if (NewGraph(gsv, session, &g) != 0) return -2;
  g->kind = kind;
  Builder b{gsv, g, session, {}, 0, {}};
  // Kind -2 looks for words by stem and -4 by sound; -1 and -3 both show the plain word operator.
  const OpCode op = kind == -2 ? kOpRowStem : kind == -4 ? kOpRowSoundex : kOpRowWord;
  const int code = kind == -2 ? kFwMatchStem : kind == -4 ? kFwMatchSoundex : kFwMatchWord;
  int32_t root = 0;
  int status = NewNode(&b, 0, &root);
  if (status == 0 &&
      (!Set(&b, &g->nodes[root].word, word) || !Set(&b, &g->nodes[root].op_text, Shown(gsv, op)) ||
       !Set(&b, &g->nodes[root].expression, WordExpression(gsv, op, word)) || !Set(&b, &g->text, word))) {
    status = -2;
  }
  std::vector<std::string> found;
  if (status == 0 && kind != -1) {
    int32_t* rows = nullptr;
    const int field = SdbFieldFind(gsv, table, "FWWORD");
    if (FwWordLookup(gsv, table, field, word, nullptr, &rows, code) != 0 || rows == nullptr) {
      status = -2;
    } else {
      char text[kTextMax + 1];
      // Element 0 is the count and the row numbers follow: an array of 2, 7, 9 means rows 7 and 9.
      for (int32_t i = 1; status == 0 && i <= rows[0]; i++) {
        if (FwWordRead(gsv, table, field, rows[i], text, sizeof text) != 0) status = -2;
        found.emplace_back(text);
      }
      HEAP_free_huge(gsv, gsv->heap, rows);
    }
  }
  // If nothing was looked up or matched, the word stands for itself, so a finished graph has at
  // least one child under its root.
  if (status == 0 && found.empty()) found.emplace_back(word);
  const std::string shown = Shown(gsv, kOpRowWord);
  for (size_t i = 0; status == 0 && i < found.size(); i++) {
    int32_t child = 0;
    // Too many words for the node budget fail the whole call; no shortened graph is returned.
    status = NewNode(&b, 1, &child);
    if (status == 0) status = KbGraphLink(&b, root, child, 100, kKbGraphPlain);
    if (status == 0 &&
        (!Set(&b, &g->nodes[child].word, found[i]) || !Set(&b, &g->nodes[child].op_text, shown) ||
         !Set(&b, &g->nodes[child].expression, WordExpression(gsv, kOpRowWord, found[i])))) {
      status = -2;
    }
  }
  if (status != 0) {
    KbGraphFree(gsv, g);
    return -2;
  }
  g->root = root;
  *out = g;
  return 0;
}

int KbGraphRun(Gsv* gsv, void* session, const KbGraphRequest* request, KbGraph** out) {
  *out = nullptr;
  if (request == nullptr) return -2;
  // Kinds -6 and -5 are refused. Of the rest, -4 to -1 are word requests and any other value is
  // treated as text or a topic.
  if (request->kind == -6 || request->kind == -5) return -2;
  if (request->kind >= -4 && request->kind <= -1) {
    return KbGraphFromWord(gsv, session, request->kind,
                           request->topic != nullptr ? request->topic : request->text, request, out);
  }
  return KbGraphFromText(gsv, session, request->link, request->topic, request->text, request, out);
}

// Takes null. Afterwards the graph pointer and every node, edge and text reached through it are
// invalid; the links are only pointed to and are not freed.
void KbGraphFree(Gsv* gsv, KbGraph* graph) {
  if (graph == nullptr) return;
  HEAP_destroy(gsv, graph->heap);
}
