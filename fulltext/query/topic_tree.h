// Topic trees: turning the parser's `PqNode` tree into topic nodes and links
// of a knowledge base under a set of parser options, the name expander that
// lets topic names expand through the expansion lists of attached knowledge
// bases while a text is compiled, and word sets (stop lists for the scanner).
//
// Every query, topic definition and synonym expansion goes through
// TpcTreeBuild. Nodes it makes belong to the knowledge base; a failed build
// deletes what it made. Dropped parts (an operator the options do not allow,
// an unknown name) post a warning and leave the rest of the tree standing.
#ifndef FULLTEXT_QUERY_TOPIC_TREE_H_
#define FULLTEXT_QUERY_TOPIC_TREE_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/query/phrase_parser.h"
#include "fulltext/runtime/gsv.h"

struct KbLink;
struct QpOptions;

inline constexpr int kMsgTpcEmptyText = -30625;    // (text)
inline constexpr int kMsgTpcNoParser = -30624;     // (text)
inline constexpr int kMsgTpcParseFailed = -30623;  // (text)
inline constexpr int kMsgTpcBuildFailed = -30622;  // (text)
inline constexpr int kMsgTpcNoNode = -30631;       // (text)
inline constexpr int kMsgTpcDroppedOp = -30629;    // Warn (operator)
inline constexpr int kMsgTpcNoPhraseOp = -30633;   // Warn (words)
inline constexpr int kMsgTpcNoCombOp = -30632;     // Warn
inline constexpr int kMsgTpcUnknownName = -30636;  // Warn (name)
inline constexpr int kMsgTpcNoLeafOp = -30635;     // Warn (word)
inline constexpr int kMsgTpcModifier = -30637;     // Warn (modifier, operator)
inline constexpr int kMsgTpcNoField = -30634;      // (operator)
inline constexpr int kMsgTpcNotPlace = -30630;
inline constexpr int kMsgTpcOneOperand = -30601;  // (operator)
inline constexpr int kMsgWordSetMemory = -32704;

// Option words the builder reads (their numbers in the 21-word record).
enum TpcOptionWord : int {
  kOptDefLeaf = 0,
  kOptDefPhrase = 1,
  kOptPhraseArg = 2,
  kOptDefComb = 3,
  kOptCombArg = 4,
  kOptAutoMatch = 5,
  kOptAutoCreate = 6,
  kOptAutoWild = 7,
  kOptAutoHyphen = 8,
  kOptAutoOp = 9,
  kOptAccrueWeights = 11,
  kOptForceCase = 13,
  kOptForceMany = 14,
  kOptForceOrder = 15,
  kOptForceOparg = 16,
};
// Word n (0..17) of the options; 0 for a word that holds no number.
int32_t PqOptGet(const PqOptions& options, int n);
void PqOptSet(PqOptions* options, int n, int32_t value);
inline const char* PqOptDefField(const PqOptions& o) { return o.builder_texts[0]; }
inline const char* PqOptListText(const PqOptions& o) { return o.builder_texts[1]; }
// The builder's words of a preference block (its texts stay the block's).
void PqOptFromQp(const QpOptions* qp, PqOptions* out);

// The link weight of each child of an Accrue node with n children.
int TpcAccrueWeight(int n);

// Builds the tree of `text` in kb (null: KbDefault). 0 with *root, the root's
// weight (127 none) and Not flag; a negative message number after posting it
// with the text, with *root 0. `prefix` qualifies topic names (may be null).
int TpcTreeBuild(Gsv* gsv, const PqOptions* options, const char* text, Kb* kb, const char* prefix,
                 TpcNodeId* root, int* weight, int* not_flag);
// Converts one parser node and its children, linking the result under
// parent when given. 0 (with *out 0 when the node produces nothing) or -2.
// scratch is a 256-byte buffer.
int TpcTreeParse(Gsv* gsv, PqParser* parser, const PqNode* n, const PqOptions* options, Kb* kb,
                 const char* prefix, TpcNodeId* out, TpcNodeId parent, int link_weight, char* scratch);
// Sets the Case, Many and Order modifiers (each > 0 sets, < 0 clears, 0
// leaves). A modifier the operator refuses posts -30637 and leaves *op. 0.
int TpcModApply(Gsv* gsv, OpCode* op, int case_flag, int many, int order);
// 1 when the text holds '*' or '?'.
int TpcHasWildcard(const char* text);

// The name expander: a heap record kept in the knowledge base's hook context
// while a name list is compiled.
struct TpcExpander;
// Over the given links, or with count 0 the session's attached ones. 0 or -2.
int TpcExpanderNew(Gsv* gsv, void* session, TpcExpander** out, int count, KbLink* const* links);
void TpcExpanderFree(Gsv* gsv, TpcExpander* expander);
// The options names are compiled with (the session's simple defaults unless
// set); copied.
void TpcExpanderSetOptions(TpcExpander* expander, const PqOptions* options);
// 0 with *text (a task heap text the caller frees; null when the name is
// already being expanded), 1 when not found, or a negative status. A found
// name is pushed on the expander's stacks; TpcExpansionPop takes it off.
int TpcExpansion(Gsv* gsv, TpcExpander* expander, const char* name, char** text, int raw);
void TpcExpansionPop(Gsv* gsv, TpcExpander* expander);
// The names on the expander's stack, and the link the innermost came from
// (null when the stack is empty).
int TpcExpansionDepth(const TpcExpander* expander);
KbLink* TpcExpansionLink(const TpcExpander* expander);
// The knowledge base's name hook: 1 with *node when the name expanded.
int TpcNameHook(Gsv* gsv, Kb* kb, const char* name, TpcNodeId* node);
// Installs the hook with the expander in kb; the previous hook and context
// come back in the record for TpcNameHookRestore.
struct TpcHookSave {
  KbNameHook hook;
  void* context;
};
void TpcNameHookInstall(Kb* kb, TpcExpander* expander, TpcHookSave* saved);
void TpcNameHookRestore(Kb* kb, const TpcHookSave* saved);

// Word sets: stop lists matched by a pattern scanner.
struct WordSet;
int WordSetNew(Gsv* gsv, WordSet** out, int case_flag);
void WordSetFree(Gsv* gsv, WordSet* set);
// Adds every line of the text (not empty, not starting with '#') as a word.
// -2 once the set is built.
int WordSetAddList(Gsv* gsv, WordSet* set, const char* source);
int WordSetLoad(Gsv* gsv, WordSet* set, const char* path);
int WordSetBuild(Gsv* gsv, WordSet* set);
// 1 when the word is in the set, 0 when not, -2 when the set cannot be built.
int WordSetHas(Gsv* gsv, WordSet* set, const char* word);

#endif  // FULLTEXT_QUERY_TOPIC_TREE_H_
