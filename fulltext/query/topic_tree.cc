/*
 * Turns query text into trees of topic nodes in a knowledge base, expands names met on the way,
 * and keeps word lists for lookup. TpcTreeBuild parses the text and hands the parser's root to
 * TpcTreeParse, which calls itself for the operands, finds or makes a node for each and links it
 * under its parent, passing changed options down by copy. Names are offered to the knowledge
 * base's hook; when that is TpcNameHook, it reads the stored expansion and builds it through
 * TpcTreeBuild again. The expander's stack, shared by these nested builds, ends names that refer
 * to themselves. Word sets are independent of the trees: rules are added first, then compiled,
 * then words are looked up.
 */
#include "fulltext/query/topic_tree.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fulltext/query/kb_files.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/score.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/scanner.h"

namespace {

// Buffers for such texts hold kTextMax + 1 bytes, and the scratch array in TpcTreeBuild has to
// keep that size too.
constexpr int kTextMax = 255;        // a word or value of a leaf
constexpr int kExpansionMax = 8192;  // bytes of one expansion text
// Sizes the two stack arrays of TpcExpander; at this depth TpcExpansion answers as if the name
// were not found.
constexpr int kExpanderDepth = 64;   // names expanded inside each other
constexpr char kNodeHandleMark = 3;  // an expansion holding a node handle

// Entries of the Accrue weight rule: 51 minus the entries <= n.
constexpr uint8_t kAccrueSteps[] = {0,  8,  9,  9,  9,  9,  10, 10, 10, 11, 11, 11, 12, 12, 12,
                                    13, 13, 14, 14, 15, 15, 16, 17, 17, 18, 19, 20, 21, 22, 23,
                                    24, 26, 27, 29, 31, 33, 36, 39, 42, 46, 51, 57, 64, 74, 86};

bool IsOpNode(const PqNode* n) { return n->kind == kPqOperator; }

// The low byte of an operator is its row, so masking gives the plain name without modifiers. An
// operator without a name gives an empty text, which keeps the messages free of null.
std::string DisplayName(Gsv* gsv, OpCode op) {
  const char* name = OpName(gsv, op & 0xFF, 0);
  return name != nullptr ? name : "";
}

void Warn(Gsv* gsv, int number, const std::string& text) { MSG_push(gsv, kMsgWarn, number, text.c_str()); }

// The word of a leaf, cut to 255 characters, in scratch.
const char* LeafWord(PqParser* parser, const PqNode* n, char* scratch) {
  return PqSpanText(parser, n->span, scratch, kTextMax + 1);
}

}  // namespace

// Numbers 1 to 8 and 13 to 16 index arrays, for example 13 reads builder_words[0]; the rest are
// single fields. An unknown number reads as 0. PqOptSet has to keep the same mapping.
int32_t PqOptGet(const PqOptions& o, int n) {
  if (n == 0) return o.text_kind;
  if (n >= 1 && n <= 8) return o.sequence_defaults[n - 1];
  switch (n) {
    case 9:
      return o.operator_words;
    case 10:
      return o.punctuated_leaves;
    case 11:
      return o.reserved11;
    case 12:
      return o.boolean_words;
    case 17:
      return o.plain_words;
    default:
      break;
  }
  if (n >= 13 && n <= 16) return o.builder_words[n - 13];
  return 0;
}

// An unknown number is ignored, so the options stay as they were.
void PqOptSet(PqOptions* o, int n, int32_t value) {
  if (n == 0) {
    o->text_kind = value;
  } else if (n >= 1 && n <= 8) {
    o->sequence_defaults[n - 1] = value;
  } else if (n >= 13 && n <= 16) {
    o->builder_words[n - 13] = value;
  } else {
    switch (n) {
      case 9:
        o->operator_words = value;
        break;
      case 10:
        o->punctuated_leaves = value;
        break;
      case 11:
        o->reserved11 = value;
        break;
      case 12:
        o->boolean_words = value;
        break;
      case 17:
        o->plain_words = value;
        break;
      default:
        break;
    }
  }
}

void PqOptFromQp(const QpOptions* qp, PqOptions* out) {
  *out = PqOptions{};
  if (qp == nullptr) return;
  PqOptSet(out, kOptDefLeaf, static_cast<int32_t>(qp->def_leaf));
  PqOptSet(out, kOptDefPhrase, static_cast<int32_t>(qp->def_phrase));
  PqOptSet(out, kOptDefComb, static_cast<int32_t>(qp->def_combiner));
  PqOptSet(out, kOptAutoMatch, static_cast<int32_t>(qp->automatch));
  PqOptSet(out, kOptAutoCreate, static_cast<int32_t>(qp->autocreate));
  PqOptSet(out, kOptAutoWild, static_cast<int32_t>(qp->autowild));
  PqOptSet(out, kOptAutoHyphen, static_cast<int32_t>(qp->autohyphen));
  PqOptSet(out, kOptAutoOp, static_cast<int32_t>(qp->autoop));
  PqOptSet(out, kOptForceCase, static_cast<int32_t>(qp->force_case));
  PqOptSet(out, kOptForceMany, static_cast<int32_t>(qp->force_many));
  PqOptSet(out, kOptForceOparg, static_cast<int32_t>(qp->force_oparg));
  out->builder_texts[0] = qp->deffield;
}

// The weight falls as the number of operands n grows. For n = 2 one entry (0) counts, giving 50;
// for n = 9 six entries count (0, 8 and four 9s), giving 45; from 86 to 99 all 45 count, giving 6.
int TpcAccrueWeight(int n) {
  if (n >= 100) return 5;
  int below = 0;
  for (uint8_t step : kAccrueSteps) below += step <= n ? 1 : 0;
  return 51 - below;
}

int TpcHasWildcard(const char* text) {
  return text != nullptr && std::strpbrk(text, "*?") != nullptr ? 1 : 0;
}

// The modifiers are tried in turn, and one that the operator does not take costs a warning, not
// the query: *op keeps what it had and the next modifier is tried. The result is 0 in either case.
int TpcModApply(Gsv* gsv, OpCode* op, int case_flag, int many, int order) {
  const struct {
    int sense;
    int row;
  } mods[] = {{case_flag, kOpRowCase}, {many, kOpRowMany}, {order, kOpRowOrder}};
  for (const auto& m : mods) {
    // A sense of 0 means the query did not ask for the modifier, so the operator's own setting
    // stays.
    if (m.sense == 0) continue;
    const OpCode changed = OpModSet(gsv, *op, m.row, m.sense);
    if (changed == 0) {
      const std::string mod = DisplayName(gsv, static_cast<OpCode>(m.row));
      const std::string name = DisplayName(gsv, *op);
      MSG_push(gsv, kMsgWarn, kMsgTpcModifier, mod.c_str(), name.c_str());
      continue;
    }
    *op = changed;
  }
  return 0;
}

namespace {

// Links child under parent as the parser node n asks (step "Linking").
int LinkUnder(Gsv* gsv, const PqNode* n, TpcNodeId parent, TpcNodeId child, int link_weight) {
  TpcLinkWeightRecord w{};
  // kPqNoWeight means the caller imposes nothing and the weight parsed with the operand counts;
  // another value, such as the Accrue weight, replaces it.
  w.weight = static_cast<uint8_t>(link_weight == kPqNoWeight ? n->weight : link_weight);
  w.not_flag = n->not_flag;
  // The check reads the operator from the parent's stored node rather than from the parser node,
  // since default operators may have been put in place of the parsed one.
  if (n->not_flag != 0) {
    const OpCode parent_op = static_cast<OpCode>(TpcNodeGet(gsv, parent, kTpcOperator));
    if (OpClass(gsv, parent_op) != kOpClassCombiner) {
      MSG_push(gsv, kMsgError, kMsgTpcNotPlace);
      return -2;
    }
  }
  TpcLinkId link = 0;
  return TpcLinkNew(gsv, &link, parent, child, -1, &w, 0) == 0 ? 0 : -2;
}

// A relational leaf on `field` with `value`.
int RelLeaf(Gsv* gsv, Kb* kb, OpCode op, const char* field, const char* value, int case_flag,
            TpcNodeId* out) {
  if (field == nullptr || *field == 0) {
    MSG_push(gsv, kMsgError, kMsgTpcNoField, DisplayName(gsv, op).c_str());
    return -2;
  }
  // Case is the one modifier passed on for a relational leaf; many and order are left at 0.
  TpcModApply(gsv, &op, case_flag, 0, 0);
  return TpcRelFindOrMake(gsv, kb, out, nullptr, field, op, value, 1) < 0 ? -2 : 0;
}

// Offers a name to the knowledge base's hook: 1 with *node on a hit.
int OfferName(Gsv* gsv, Kb* kb, const char* name, TpcNodeId* node) {
  *node = 0;
  if (kb->name_hook == nullptr || name == nullptr || *name == 0) return 0;
  // A hook that reports a hit but leaves the node at 0 counts as a miss.
  return kb->name_hook(gsv, kb, name, node) == 1 && *node != 0 ? 1 : 0;
}

// Writes each '-' of word as "[-]"; false when the result passes 255.
bool HyphenPattern(const char* word, char* out) {
  size_t n = 0;
  for (const char* c = word; *c != 0; c++) {
    const size_t need = *c == '-' ? 3 : 1;
    // Room is checked before writing. On false, out is left without a terminator, so the caller
    // must go on with the original word. As an example that fits, "e-mail" becomes "e[-]mail".
    if (n + need > kTextMax) return false;
    if (*c == '-') {
      std::memcpy(out + n, "[-]", 3);
    } else {
      out[n] = *c;
    }
    n += need;
  }
  out[n] = 0;
  return true;
}

// Finds the topic in a fixed order: the hook, then the knowledge base, then a new node. A leading
// ".." is cut off and keeps the prefix away, so "..pets" looks up "pets"; other names get the
// prefix when the first QualName call returns 0.
int TopicLeaf(Gsv* gsv, PqParser* parser, const PqNode* n, const PqOptions* o, Kb* kb, const char* prefix,
              TpcNodeId* out, TpcNodeId parent, char* scratch) {
  const char* word = LeafWord(parser, n, scratch);
  char name[kTextMax + 1];
  if (std::strncmp(word, "..", 2) == 0) {
    std::snprintf(name, sizeof name, "%s", word + 2);
  } else if (prefix != nullptr && *prefix != 0 && QualName(gsv, word, nullptr, 0, nullptr, 0) == 0) {
    if (QualName(gsv, word, prefix, 1, name, sizeof name) < 0) std::snprintf(name, sizeof name, "%s", word);
  } else {
    std::snprintf(name, sizeof name, "%s", word);
  }
  if (OfferName(gsv, kb, name, out) == 1) return 0;
  // Without autocreate the hook is the sole source of a topic. A miss is a warning and still
  // returns 0 with *out at 0, so the parent simply gets no operand here.
  if (PqOptGet(*o, kOptAutoCreate) == 0) {
    Warn(gsv, kMsgTpcUnknownName, name);
    return 0;
  }
  // A name the knowledge base already holds is that topic.
  intptr_t found = 0;
  if (TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &found) == 0 && found != 0) {
    *out = static_cast<TpcNodeId>(found);
    return 0;
  }
  // A new topic takes over its parent's operator without the modifiers, or Accrue at the top of
  // the tree; the leaf's own flags are then applied.
  OpCode op = parent != 0 ? static_cast<OpCode>(TpcNodeGet(gsv, parent, kTpcOperator)) & 0xFF : kOpRowAccrue;
  TpcModApply(gsv, &op, n->case_flag, n->many_flag, n->order_flag);
  return TpcNodeNew(gsv, kb, out, name, op) == 0 ? 0 : -2;
}

// A leaf written with an explicit operator keeps it. The defaults, the hook and the hyphen and
// wildcard rules apply to bare leaves, whose operator is still kOpRowLeaf.
int WordLeaf(Gsv* gsv, PqParser* parser, const PqNode* n, const PqOptions* o, Kb* kb, TpcNodeId* out,
             TpcNodeId parent, char* scratch) {
  OpCode op = n->op;
  int case_flag = n->case_flag;
  int many = n->many_flag;
  const char* word = LeafWord(parser, n, scratch);
  char pattern[kTextMax + 1];
  if ((op & 0xFF) == kOpRowLeaf) {
    // The hook comes before the choice of a default operator, so a word that names a topic becomes
    // that topic.
    if (PqOptGet(*o, kOptAutoMatch) != 0 && OfferName(gsv, kb, word, out) == 1) return 0;
    op = static_cast<OpCode>(PqOptGet(*o, kOptDefLeaf));
    // A case request outranks the default operator: if that cannot take the Case modifier, Word is
    // used instead. The many bit is saved first because replacing op would lose it.
    if (op != 0 && case_flag != 0 && OpModSet(gsv, op, kOpRowCase, 1) == 0) {
      many = many != 0 || (op & kOpMany) != 0;
      op = kOpRowWord;
    }
    if (op != 0 && OpClass(gsv, op) == kOpClassRelational) {
      return RelLeaf(gsv, kb, op, PqOptDefField(*o), word, case_flag || PqOptGet(*o, kOptForceCase), out);
    }
    // Hyphens and wildcards are tested before op == 0, so such words work even without a default
    // operator. The default's modifiers survive, as only the row is replaced.
    if (PqOptGet(*o, kOptAutoHyphen) != 0 && std::strchr(word, '-') != nullptr) {
      op = (op & kOpModMask) | kOpRowWildcard;
      // A pattern over 255 characters is given up, and the word goes in as it was written.
      if (HyphenPattern(word, pattern)) word = pattern;
    } else if (PqOptGet(*o, kOptAutoWild) != 0 && TpcHasWildcard(word) != 0) {
      op = (op & kOpModMask) | kOpRowWildcard;
    } else if (op == 0) {
      Warn(gsv, kMsgTpcNoLeafOp, word);
      return 0;
    }
  }
  // An argument forced from above, as an enclosing operator does with its count, wins over the
  // leaf's own count.
  int32_t argument = PqOptGet(*o, kOptForceOparg);
  if (argument == 0) argument = n->count;
  const OpCode row = op & 0xFF;
  // Forced case is limited to these two rows, so other operators are not sent to TpcModApply with
  // a modifier they were not asked to carry.
  if (PqOptGet(*o, kOptForceCase) != 0 && (row == kOpRowWord || row == kOpRowWildcard)) case_flag = 1;
  TpcModApply(gsv, &op, case_flag, many, 0);
  return TpcNodeFindOrMake(gsv, kb, out, nullptr, word, op, argument, parent != 0 ? 1 : 0) < 0 ? -2 : 0;
}

}  // namespace

// Returns 0 on success and -2 on failure. Success with *out at 0 means that the part was dropped
// with a warning, and callers must allow for it. With a parent the node is linked here, before the
// return. All levels share scratch, which must hold 256 bytes; leaves use it and keep nothing
// there across a recursive call.
int TpcTreeParse(Gsv* gsv, PqParser* parser, const PqNode* n, const PqOptions* options, Kb* kb,
                 const char* prefix, TpcNodeId* out, TpcNodeId parent, int link_weight, char* scratch) {
  *out = 0;
  TpcNodeId node = 0;
  bool made = false;  // node was created here and goes again on failure
  OpCode op = n->op;
  const char* deffield = PqOptDefField(*options);
  // The test sees the operator as parsed, before a default replaces kOpRowPhrs or kOpRowComb
  // below.
  if (deffield != nullptr && *deffield != 0 && IsOpNode(n) &&
      (OpClass(gsv, op) == kOpClassProximity || OpClass(gsv, op) == kOpClassWord)) {
    Warn(gsv, kMsgTpcDroppedOp, DisplayName(gsv, op));
    return 0;
  }
  int status = 0;
  if (n->kind == kPqOperator) {
    int32_t argument = 0;
    const PqNode* const* children = n->children;
    uint32_t child_count = n->child_count;
    char** values = nullptr;
    int value_count = 0;
    std::string joined;
    // A phrase is first offered as one name with hyphens: new york is tried as "new-york". On a
    // hit that node stands for the whole phrase and its words are not visited. Otherwise the
    // default phrase operator takes over, with the text joined by blanks for a relational leaf or
    // a warning.
    if ((op & 0xFF) == kOpRowPhrs) {
      char* words = PqPhraseToStr(gsv, parser, n, '-');
      if (words == nullptr) return -2;
      if (PqOptGet(*options, kOptAutoMatch) != 0 && OfferName(gsv, kb, words, &node) == 1) {
        goto link;
      }
      char* blanks = PqPhraseToStr(gsv, parser, n, ' ');
      if (blanks == nullptr) return -2;
      op = static_cast<OpCode>(PqOptGet(*options, kOptDefPhrase));
      argument = PqOptGet(*options, kOptPhraseArg);
      if (op == 0) {
        Warn(gsv, kMsgTpcNoPhraseOp, blanks);
        return 0;
      }
      if (OpClass(gsv, op) == kOpClassRelational) {
        if (RelLeaf(gsv, kb, op, deffield, blanks, n->case_flag || PqOptGet(*options, kOptForceCase),
                    &node) != 0) {
          return -2;
        }
        goto link;
      }
    } else if ((op & 0xFF) == kOpRowComb) {
      op = static_cast<OpCode>(PqOptGet(*options, kOptDefComb));
      argument = PqOptGet(*options, kOptCombArg);
      if (op == 0) {
        MSG_push(gsv, kMsgWarn, kMsgTpcNoCombOp);
        return 0;
      }
    }
    // Tested after the defaults are in place, so a default operator that is In is handled here as
    // well.
    if ((op & 0xFF) == kOpRowIn && child_count > 0) {
      // The first child is the value list: one text or a comma list.
      const PqNode* list = children[0];
      const bool many_values = list->kind == kPqOperator && (list->op & 0xFF) == kOpRowComb;
      const uint32_t count = many_values ? list->child_count : 1;
      values = static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (count + 1), kColourDefault));
      if (values == nullptr) return -2;
      for (uint32_t i = 0; i < count; i++) {
        const PqNode* item = many_values ? list->children[i] : list;
        char* text = item->kind == kPqRelational && item->value != nullptr
                         ? PqStrDup(gsv, parser, item->value)
                         : PqPhraseToStr(gsv, parser, item, ' ');
        // List values obey the same 255 character limit as words.
        if (text != nullptr && std::strlen(text) > kTextMax) text[kTextMax] = 0;
        values[value_count++] = text != nullptr ? text : const_cast<char*>("");
      }
      // The value list is not an operand. Stepping past it keeps it out of the loop below and out
      // of the count for the Accrue weight.
      children++;
      child_count--;
    }
    if (OpArgKind8(gsv, op) && n->child_count > 1) {
      MSG_push(gsv, kMsgError, kMsgTpcOneOperand, DisplayName(gsv, op).c_str());
      if (values != nullptr) HEAP_free(gsv, gsv->heap, values);
      return -2;
    }
    // Changes made to the copy reach this node's operands but not its siblings or its parent.
    PqOptions child_options = *options;
    int case_flag = n->case_flag;
    int many = n->many_flag;
    int order = n->order_flag;
    // A proximity operator hands its case flag down as forced case, in place of the inherited
    // setting, and keeps none itself. Forced many goes the other way: this node takes it and
    // clears it for the operands.
    if (OpClass(gsv, op) == kOpClassProximity) {
      PqOptSet(&child_options, kOptForceCase, n->case_flag);
      case_flag = 0;
      if (PqOptGet(child_options, kOptForceMany) != 0) {
        many = 1;
        PqOptSet(&child_options, kOptForceMany, 0);
      }
      // Any is left out, so neither the query's order flag nor the forced option puts Order on it.
      order = (n->order_flag != 0 || PqOptGet(*options, kOptForceOrder) != 0) && (op & 0xFF) != kOpRowAny;
    }
    TpcModApply(gsv, &op, case_flag, many, order);
    status = TpcNodeNew(gsv, kb, &node, nullptr, op);
    // Marks the node as this call's own. Nodes from the hook leave made false, so the failure path
    // does not free them.
    if (status == 0) made = true;
    if (status == 0 && (op & 0xFF) == kOpRowIn) {
      status = TpcListNodeSet(gsv, node, values, value_count);
    }
    // Frees the array and not the texts in it, one of which may be the literal "" used for a
    // missing text.
    if (values != nullptr) HEAP_free(gsv, gsv->heap, values);
    if (status != 0) goto fail;
    // Under this option the operands share one weight that replaces any written in the query: with
    // three operands each link gets 50.
    const bool accrue = PqOptGet(*options, kOptAccrueWeights) != 0 && (op & 0xFF) == kOpRowAccrue;
    const int weight = accrue ? TpcAccrueWeight(static_cast<int>(child_count)) : kPqNoWeight;
    // The count becomes the forced argument of the word leaves below. A distance given in the
    // query replaces the argument from the options.
    if (n->count != 0) PqOptSet(&child_options, kOptForceOparg, n->count);
    if (n->distance != 0) argument = n->distance;
    if (argument != 0 && TpcNodeSetOp(gsv, node, 2, 0, argument, 0) != 0) goto fail;
    for (uint32_t i = 0; i < child_count; i++) {
      TpcNodeId child = 0;
      // The recursive call links the operand under node itself, so child is not needed afterwards.
      // One failed operand fails the whole node.
      if (TpcTreeParse(gsv, parser, children[i], &child_options, kb, prefix, &child, node, weight, scratch) !=
          0) {
        goto fail;
      }
    }
  } else if (n->kind == kPqWordLeaf) {
    // A bare leaf is a topic too when the default leaf operator is Topic.
    const bool topic = (op & 0xFF) == kOpRowTopic ||
                       ((op & 0xFF) == kOpRowLeaf && (PqOptGet(*options, kOptDefLeaf) & 0xFF) == kOpRowTopic);
    status = topic ? TopicLeaf(gsv, parser, n, options, kb, prefix, &node, parent, scratch)
                   : WordLeaf(gsv, parser, n, options, kb, &node, parent, scratch);
    if (status != 0) return -2;
  } else {
    char field[kTextMax + 1];
    // A field written in the query goes before the default field; if both are missing RelLeaf
    // reports the error.
    const char* name = n->span.length != 0 ? PqSpanText(parser, n->span, field, sizeof field) : deffield;
    if (RelLeaf(gsv, kb, op, name, n->value != nullptr ? n->value : "",
                n->case_flag || PqOptGet(*options, kOptForceCase), &node) != 0) {
      return -2;
    }
  }
link:
  // There is nothing to link at the top, where parent is 0, or for a part that was dropped. Hits
  // from the hook jump here so that they are linked with the same weight and Not rules as new
  // nodes.
  if (parent != 0 && node != 0) {
    if (LinkUnder(gsv, n, parent, node, link_weight) != 0) goto fail;
  }
  *out = node;
  return 0;
fail:
  if (made && node != 0) TpcNodeFree(gsv, node, 1);
  *out = 0;
  return -2;
}

// Returns 0, or the number of the message it has pushed with the query text. *root is set on
// success alone. The root has no link to hold its weight and Not flag, so they go out through
// weight and not_flag, either of which may be null.
int TpcTreeBuild(Gsv* gsv, const PqOptions* options, const char* text, Kb* kb, const char* prefix,
                 TpcNodeId* root, int* weight, int* not_flag) {
  *root = 0;
  if (weight != nullptr) *weight = kPqNoWeight;
  if (not_flag != nullptr) *not_flag = 0;
  const PqOptions none{};
  const PqOptions* o = options != nullptr ? options : &none;
  int number = 0;
  PqParser* parser = nullptr;
  char** values = nullptr;
  int value_count = 0;
  TpcNodeId node = 0;
  if (text == nullptr || *text == 0) {
    number = kMsgTpcEmptyText;
  } else if (PqParse(gsv, &parser) != 0) {
    number = kMsgTpcNoParser;
  } else if (PqRun(gsv, parser, o, text) != 0 || parser->root == nullptr) {
    number = kMsgTpcParseFailed;
  } else {
    kb = KbDefault(gsv, kb);
    if (kb == nullptr) {
      number = kMsgTpcBuildFailed;
    } else {
      if (weight != nullptr) *weight = parser->root->weight;
      if (not_flag != nullptr) *not_flag = parser->root->not_flag;
      char scratch[256];
      if (TpcTreeParse(gsv, parser, parser->root, o, kb, prefix, &node, 0, kPqNoWeight, scratch) != 0) {
        number = kMsgTpcBuildFailed;
      } else if (node != 0 && PqOptListText(*o) != nullptr && *PqOptListText(*o) != 0) {
        TpcNodeId in = 0;
        TpcLinkId link = 0;
        const TpcLinkWeightRecord w{0, kPqNoWeight, 0};
        if (TpcListSplit(gsv, PqOptListText(*o), &values, &value_count) != 0 ||
            TpcListNodeNew(gsv, kb, &in, nullptr, kOpRowIn, values, value_count) != 0) {
          number = kMsgTpcBuildFailed;
        } else if (TpcLinkNew(gsv, &link, in, node, -1, &w, 0) != 0) {
          // Frees the In node alone; the tree is still in node and is freed below.
          TpcNodeFree(gsv, in, 1);
          number = kMsgTpcBuildFailed;
        } else {
          node = in;
        }
      }
      // Parsing can succeed with nothing left, for instance when the one word had no operator, and
      // the caller gets an error rather than root 0.
      if (number == 0 && node == 0) number = kMsgTpcNoNode;
      if (number == kMsgTpcBuildFailed && node != 0) {
        TpcNodeFree(gsv, node, 1);
        node = 0;
      }
    }
  }
  // The list and the parser are released on success and failure alike, after their last use above.
  if (values != nullptr) TpcListFree(gsv, values, value_count);
  if (parser != nullptr) PqFree(gsv, parser);
  if (number != 0) {
    MSG_push(gsv, kMsgError, number, text != nullptr ? text : "");
    return number;
  }
  *root = node;
  return 0;
}

// ---- Name expansion ----------------------------------------------------

struct TpcExpander {
  void* session;
  int count;
  KbLink** links;  // task heap copy
  int depth;
  // A stack of the names being expanded: entries 0 to depth - 1 are in use, and from[i] is the
  // link that supplied names[i]. The names are heap copies owned here, while the links are not
  // freed with the expander.
  char* names[kExpanderDepth];
  KbLink* from[kExpanderDepth];
  bool has_options;
  PqOptions options;
  QpOptions* defaults;  // the session's simple defaults, read on first use
};

// A count of 0 asks for the session's own links. The array is copied, so the caller's may go, but
// the links it points to must outlive the expander.
int TpcExpanderNew(Gsv* gsv, void* session, TpcExpander** out, int count, KbLink* const* links) {
  *out = nullptr;
  KbLink** given = const_cast<KbLink**>(links);
  if (count == 0) count = KbSessionLinks(gsv, session, &given);
  auto* e = static_cast<TpcExpander*>(HEAP_alloc(gsv, gsv->heap, sizeof(TpcExpander), kColourDefault));
  if (e == nullptr) return -2;
  // Zeroing gives an empty stack, no options and no defaults, which the other functions rely on.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->session = session;
  if (count > 0) {
    e->links = static_cast<KbLink**>(HEAP_alloc(gsv, gsv->heap, sizeof(KbLink*) * count, kColourDefault));
    if (e->links == nullptr) {
      HEAP_free(gsv, gsv->heap, e);
      return -2;
    }
    std::memcpy(e->links, given, sizeof(KbLink*) * count);
    e->count = count;
  }
  *out = e;
  return 0;
}

void TpcExpanderFree(Gsv* gsv, TpcExpander* e) {
  if (e == nullptr) return;
  while (e->depth > 0) TpcExpansionPop(gsv, e);
  if (e->links != nullptr) HEAP_free(gsv, gsv->heap, e->links);
  PREF_qparserfree(gsv, e->defaults);
  HEAP_free(gsv, gsv->heap, e);
}

// Null returns to the session's defaults, which TpcNameHook then uses.
void TpcExpanderSetOptions(TpcExpander* e, const PqOptions* options) {
  e->has_options = options != nullptr;
  if (options != nullptr) e->options = *options;
}

// Must follow each TpcExpansion that pushed a name, once the text has been worked through. On an
// empty stack it does nothing.
void TpcExpansionPop(Gsv* gsv, TpcExpander* e) {
  if (e->depth == 0) return;
  e->depth--;
  HEAP_free(gsv, gsv->heap, e->names[e->depth]);
  e->names[e->depth] = nullptr;
  e->from[e->depth] = nullptr;
}

int TpcExpansionDepth(const TpcExpander* e) { return e->depth; }

KbLink* TpcExpansionLink(const TpcExpander* e) { return e->depth > 0 ? e->from[e->depth - 1] : nullptr; }

namespace {

// Names differing just in letter case count as the same when looking for a cycle.
bool SameText(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The expansion row of name in link: 0 with *text (maybe null), else -2.
int ReadExpansion(Gsv* gsv, KbLink* link, const char* name, char** text) {
  int32_t length = 0;
  *text = nullptr;
  // A missing row gives 1, which lets the search go on to the next link; -2 ends it.
  if (KbRowExists(gsv, link, name) != 0) return 1;
  return KbRowRead(gsv, link, name, kKbExpansionField, text, kExpansionMax, &length) == 0 ? 0 : -2;
}

}  // namespace

// Returns 0 when found, 1 when not found or too deep, and -2 on failure. A found name stays on the
// stack until TpcExpansionPop, and the caller frees *text. A name already being expanded also
// returns 0, but with *text null and nothing pushed.
int TpcExpansion(Gsv* gsv, TpcExpander* e, const char* name, char** text, int raw) {
  (void)raw;  // a node handle stays a handle: the hook reads it as one
  *text = nullptr;
  KbLink* current = e->depth > 0 ? e->from[e->depth - 1] : nullptr;
  KbLink* named = nullptr;
  char* word = nullptr;
  int not_found = 0;
  if (KbSpecParse(gsv, e->count, e->links, name, &named, &word, &not_found, current) != 0) return -2;
  const std::string key = word != nullptr ? word : name;
  if (word != nullptr) HEAP_free_huge(gsv, gsv->heap, word);
  if (not_found != 0) return 1;
  for (int i = 0; i < e->depth; i++) {
    // A name qualified with a knowledge base is a cycle only if the entry came from that same
    // link; an unqualified one matches whatever its link.
    if (SameText(e->names[i], key.c_str()) && (named == nullptr || named == e->from[i])) return 0;
  }
  if (e->depth >= kExpanderDepth) return 1;
  KbLink* link = nullptr;
  char* found = nullptr;
  if (named != nullptr) {
    const int r = ReadExpansion(gsv, named, key.c_str(), &found);
    if (r != 0) return r < 0 ? r : 1;
    link = named;
  } else {
    // The link whose expansion is being read comes first, then the others from last to first. With
    // links A, B, C and B current, the order is B, C, A.
    int r = current != nullptr ? ReadExpansion(gsv, current, key.c_str(), &found) : 1;
    if (r < 0) return r;
    if (r == 0) link = current;
    for (int i = e->count - 1; link == nullptr && i >= 0; i--) {
      if (e->links[i] == current) continue;
      r = ReadExpansion(gsv, e->links[i], key.c_str(), &found);
      if (r < 0) return r;
      if (r == 0) link = e->links[i];
    }
    if (link == nullptr) return 1;
  }
  // The copy is made before the stack changes, so a failure leaves the stack as it was and has
  // just the text to free.
  char* copy = HEAP_strdup(gsv, gsv->heap, key.c_str(), kColourDefault);
  if (copy == nullptr) {
    if (found != nullptr) HEAP_free(gsv, gsv->heap, found);
    return -2;
  }
  e->names[e->depth] = copy;
  e->from[e->depth] = link;
  e->depth++;
  *text = found;
  return 0;
}

int TpcNameHook(Gsv* gsv, Kb* kb, const char* name, TpcNodeId* node) {
  *node = 0;
  auto* e = static_cast<TpcExpander*>(kb->name_hook_context);
  if (e == nullptr) return 0;
  char* text = nullptr;
  // No text: not found, or already being expanded (the name stays plain).
  if (TpcExpansion(gsv, e, name, &text, 1) != 0 || text == nullptr) return 0;
  int result = 0;
  // After the mark comes the handle as a number, so the byte 3 followed by "12" means node 12 and
  // nothing is parsed.
  if (text[0] == kNodeHandleMark) {
    *node = static_cast<TpcNodeId>(std::strtoul(text + 1, nullptr, 0));
    result = *node != 0 ? 1 : 0;
  } else {
    PqOptions options{};
    if (e->has_options) {
      options = e->options;
    } else {
      // The defaults are read once and kept in the expander. After a failure the pointer is reset
      // to null, so the next name tries again.
      if (e->defaults == nullptr && PREF_qparser(gsv, kQpSimple, nullptr, 0, &e->defaults) < 0)
        e->defaults = nullptr;
      PqOptFromQp(e->defaults, &options);
    }
    TpcNodeId root = 0;
    // The name is still on the stack during this build. Names inside the text come back to this
    // hook through kb, and one that refers back to an outer name is recognised there.
    if (*text != 0 && TpcTreeBuild(gsv, &options, text, kb, nullptr, &root, nullptr, nullptr) == 0) {
      *node = root;
      result = 1;
    }
  }
  // Popped after the build, whether it succeeded or not, so the stack is balanced for the next
  // name.
  TpcExpansionPop(gsv, e);
  HEAP_free(gsv, gsv->heap, text);
  return result;
}

// The previous hook and context go into saved, which the caller keeps for TpcNameHookRestore.
// Nested installs have to be undone in reverse order.
void TpcNameHookInstall(Kb* kb, TpcExpander* expander, TpcHookSave* saved) {
  saved->hook = kb->name_hook;
  saved->context = kb->name_hook_context;
  kb->name_hook = TpcNameHook;
  kb->name_hook_context = expander;
}

void TpcNameHookRestore(Kb* kb, const TpcHookSave* saved) {
  kb->name_hook = saved->hook;
  kb->name_hook_context = saved->context;
}

// ---- Word sets -----------------------------------------------------------

namespace {

constexpr int kWordSetWord = 100;   // a pattern of a listed word
constexpr int kWordSetOther = 101;  // anything else
// Counts the '^' and '$' as well: a line of 131 characters is the longest whose pattern fits
// whole.
constexpr size_t kWordSetPatternMax = 133;

struct ProbeReader {
  const char* text;
  size_t at;
  size_t length;
};

// Supplies the probe a byte at a time and closes it with one newline, so that it forms a complete
// line for the '^' and '$' of the patterns. For "cat" it returns 'c', 'a', 't', '\n' and then -1.
// The cast keeps bytes above 127 from turning negative and looking like the end.
int ReadProbe(void* argument) {
  auto* r = static_cast<ProbeReader*>(argument);
  if (r->at < r->length) return static_cast<uint8_t>(r->text[r->at++]);
  if (r->at == r->length) {
    r->at++;
    return '\n';
  }
  return -1;
}

}  // namespace

struct WordSet {
  Scanner* scanner;
  int case_flag;
  // Once true, the set takes no more lists or files.
  bool built;
};

int WordSetNew(Gsv* gsv, WordSet** out, int case_flag) {
  *out = nullptr;
  auto* set = static_cast<WordSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(WordSet), kColourDefault));
  if (set == nullptr) return MSG_push(gsv, kMsgError, kMsgWordSetMemory), -2;
  set->case_flag = case_flag;
  set->built = false;
  if (ScanNew(gsv, &set->scanner) != 0) {
    HEAP_free(gsv, gsv->heap, set);
    return -2;
  }
  *out = set;
  return 0;
}

void WordSetFree(Gsv* gsv, WordSet* set) {
  if (set == nullptr) return;
  ScanFree(gsv, set->scanner);
  HEAP_free(gsv, gsv->heap, set);
}

// Takes one pattern per line, skipping empty lines and those starting with '#'. A trailing '\r' is
// dropped, so lists with CRLF line ends work. A rule that fails stops the list, with the earlier
// rules already added.
int WordSetAddList(Gsv* gsv, WordSet* set, const char* source) {
  if (set == nullptr || set->built || source == nullptr) return -2;
  const char* line = source;
  while (*line != 0) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    size_t length = static_cast<size_t>(end - line);
    if (length > 0 && line[length - 1] == '\r') length--;
    if (length > 0 && line[0] != '#') {
      std::string pattern = "^";
      pattern.append(line, length);
      pattern += '$';
      if (pattern.size() > kWordSetPatternMax) pattern.resize(kWordSetPatternMax);
      // Patterns are folded with the same table as the probe in WordSetHas; the two must agree or
      // folded words would not match.
      if (set->case_flag == 0) {
        for (char& c : pattern) c = static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(c)]);
      }
      if (ScanAddRule(gsv, set->scanner, pattern.c_str(), kWordSetWord) != 0) return -2;
    }
    // Steps over the newline, or stays on the terminator, which ends the loop.
    line = *end != 0 ? end + 1 : end;
  }
  return 0;
}

// A loaded scanner counts as built, so WordSetBuild returns at once and adds no rule to it.
int WordSetLoad(Gsv* gsv, WordSet* set, const char* path) {
  if (set == nullptr || set->built) return -2;
  if (ScanLoad(gsv, set->scanner, path) != 0) return -2;
  set->built = true;
  return 0;
}

int WordSetBuild(Gsv* gsv, WordSet* set) {
  if (set == nullptr) return -2;
  if (set->built) return 0;
  // The catch-all is added after the listed words, and it gives input outside the list a token of
  // its own.
  if (ScanAddRule(gsv, set->scanner, ".|\\n", kWordSetOther) != 0 || ScanCompile(gsv, set->scanner) != 0)
    return -2;
  set->built = true;
  return 0;
}

// Returns 1 for a listed word, 0 for another or a null argument, and -2 on failure. The first
// lookup builds the set if needed, which closes it to further lists.
int WordSetHas(Gsv* gsv, WordSet* set, const char* word) {
  if (set == nullptr || word == nullptr) return 0;
  if (!set->built && WordSetBuild(gsv, set) != 0) return -2;
  std::string probe = word;
  if (set->case_flag == 0) {
    for (char& c : probe) c = static_cast<char>(gsv->lng.tolower[static_cast<uint8_t>(c)]);
  }
  // The reader points into probe, which therefore has to live until the token has been read.
  ProbeReader reader{probe.c_str(), 0, probe.size()};
  // The scanner is shared by successive lookups, so it is rewound before reading a new word.
  if (ScanRewind(gsv, set->scanner) != 0) return -2;
  const char* text = nullptr;
  const int token = ScanNextToken(gsv, set->scanner, &text, ReadProbe, &reader);
  return token == kWordSetWord ? 1 : 0;
}
