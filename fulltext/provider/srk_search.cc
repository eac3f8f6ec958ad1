// Searches and query-parser configurations of the engine interface.
#include "fulltext/provider/srk_search.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/field_list.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/virtual.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/dlst_state.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Some text arguments carry a small integer in place of a pointer. Such a value is no readable
// address, so code that may meet one compares the pointer before it looks at the characters.
const char* Special(intptr_t value) { return reinterpret_cast<const char*>(value); }
// This marker stands in SrkParser::grammar where a heap path could stand. It was not allocated, so
// ParserObjectFree compares against it before freeing the field.
char* const kBuiltinGrammar = const_cast<char*>(Special(kParserBuiltinName));

// Takes the pointer by reference and leaves it null, so a second call on the same field does
// nothing.
void FreeText(Gsv* gsv, char*& text) {
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
  text = nullptr;
}

// The cast to unsigned char matters for the table lookup: a char above 127 may be negative and
// would index before the table. Without a table, four ASCII blanks count as space.
bool IsBlank(Gsv* gsv, char c) {
  const auto u = static_cast<unsigned char>(c);
  if (gsv->lng.ctype != nullptr) return (gsv->lng.ctype[u] & kCtypeSpace) != 0;
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Stores the specific code in the task's api_error and gives the general failure status -2.
// Cleanup that runs after a Fail can overwrite api_error, so ParserNew and SrchRun save it first
// and put it back.
int Fail(Gsv* gsv, int code) {
  gsv->api_error = code;
  return -2;
}

// ---- Parser configurations ------------------------------------------------

void FreeOptions(Gsv* gsv, QpOptions*& options) {
  if (options == nullptr) return;
  // The default field name is a heap copy owned by the options block, and the pointer to it is
  // lost once the block is freed.
  FreeText(gsv, options->deffield);
  HEAP_free(gsv, gsv->heap, options);
  options = nullptr;
}

// Makes one of the parsers kept in the root state. No session is set and it joins no session list,
// so it is freed through ParserBuiltinsFree and not through ParserRelease's unlinking.
SrkParser* BuiltinNew(Gsv* gsv, TaskRoot* root, int mode) {
  auto* p = static_cast<SrkParser*>(API_alloc(gsv, sizeof(SrkParser), kSrkParser));
  if (p == nullptr) return nullptr;
  p->root = root;
  if (mode == 3) {
    // Free text: phrases accrue; automatch, the two options after autoop
    // and the one after force_oparg; the built-in grammar.
    p->options = static_cast<QpOptions*>(HEAP_alloc(gsv, gsv->heap, sizeof(QpOptions), kColourApi));
    if (p->options != nullptr) {
      std::memset(p->options, 0, sizeof(QpOptions));
      p->options->def_phrase = kOpAccrue;
      p->options->automatch = 1;
      // The fields named unused are in use: these three are the ones a parser record sets through
      // after_autoop[0], after_autoop[1] and after_force_oparg in ParserFill.
      p->options->unused3[0] = 1;
      p->options->unused3[1] = 1;
      p->options->unused5 = 1;
    }
    p->grammar = kBuiltinGrammar;
  } else if (PREF_qparser(gsv, mode, nullptr, 0, &p->options) < 0) {
    p->options = nullptr;
  }
  // Both branches report failure through a null options pointer. The object itself is then the one
  // thing to give back, since the grammar is at most the marker.
  if (p->options == nullptr) {
    API_free(gsv, p);
    return nullptr;
  }
  return p;
}

// Frees a parser and what it owns, without touching any list. A parser that belongs to a session
// has to be unlinked first, which ParserRelease does.
void ParserObjectFree(Gsv* gsv, SrkParser* p) {
  FreeOptions(gsv, p->options);
  if (p->grammar != kBuiltinGrammar) FreeText(gsv, p->grammar);
  FreeText(gsv, p->second_text);
  API_free(gsv, p);
}

// An operator text of a parser record: null keeps, -1 or "" clears.
int ApplyOp(Gsv* gsv, const char* text, uint32_t* op, uint32_t* arg) {
  if (text == nullptr) return 0;
  // The marker test has to stand before the read of the first character, because -1 is not an
  // address that can be read. Clearing also sets the distance to 0 where the caller keeps one.
  if (text == Special(-1) || *text == 0) {
    *op = 0;
    if (arg != nullptr) *arg = 0;
    return 0;
  }
  long distance = 0;
  // Lookup yields the operator's code and, through the last argument, its distance. An unknown
  // name gives code 0: a message is pushed and both target fields keep their old values.
  const OpCode code = OpLookup(gsv, text, &distance);
  if (code == 0) {
    MSG_push(gsv, kMsgError, kMsgQpOperator, text);
    return -2;
  }
  *op = code;
  // The leaf operator is applied with a null arg, so a distance given with it is dropped; phrase
  // and combiner operators store theirs.
  if (arg != nullptr) *arg = static_cast<uint32_t>(distance);
  return 0;
}

// A word that is neither yes nor no leaves the field alone, so it keeps what the base parser had,
// or 0 when there is no base.
void ApplyYesNo(int32_t word, uint32_t* field) {
  if (word == kSrkYes) *field = 1;
  if (word == kSrkNo) *field = 0;
}

// Builds the options in layers: zeros, then a copy of the base parser, then what the record
// states. On failure it returns with the parser half filled and frees nothing; ParserNew releases
// the whole object.
int ParserFill(Gsv* gsv, SrkSession* session, SrkParser* p, const SrkParserRecord* r) {
  p->options = static_cast<QpOptions*>(HEAP_alloc(gsv, gsv->heap, sizeof(QpOptions), kColourApi));
  if (p->options == nullptr) return Fail(gsv, kSrkNoMemory);
  std::memset(p->options, 0, sizeof(QpOptions));
  const SrkParser* base = nullptr;
  if (r->base != nullptr) {
    if (!ApiLive(r->base, kSrkParser)) return Fail(gsv, kSrkBadHandle);
    base = r->base;
    *p->options = *base->options;
    // The structure copy has just duplicated the base's pointer. It is cleared before the string
    // is copied, so that a failed copy does not leave two parsers owning, and later freeing, the
    // same text.
    p->options->deffield = nullptr;
    if (base->options->deffield != nullptr) {
      p->options->deffield = HEAP_strdup(gsv, gsv->heap, base->options->deffield, kColourApi);
      if (p->options->deffield == nullptr) return Fail(gsv, kSrkNoMemory);
    }
  }
  QpOptions* o = p->options;
  // The three operators are applied in order and the first bad name ends the chain. ApplyOp has
  // already pushed the message, so nothing is added here.
  if (ApplyOp(gsv, r->leaf_op, &o->def_leaf, nullptr) != 0 ||
      ApplyOp(gsv, r->phrase_op, &o->def_phrase, &o->unused1) != 0 ||
      ApplyOp(gsv, r->combiner_op, &o->def_combiner, &o->unused2) != 0) {
    return -2;
  }
  if (r->default_field != nullptr) {
    // A name inherited from the base is already a private copy here and must be freed before the
    // record's own name replaces it.
    FreeText(gsv, o->deffield);
    o->deffield = SesImport(gsv, session, r->default_field);
    if (o->deffield == nullptr) return Fail(gsv, kSrkNoMemory);
  }
  if (r->second_text != nullptr) {
    p->second_text = SesImport(gsv, session, r->second_text);
    if (p->second_text == nullptr) return Fail(gsv, kSrkNoMemory);
  }
  ApplyYesNo(r->automatch, &o->automatch);
  ApplyYesNo(r->autowild, &o->autowild);
  ApplyYesNo(r->autohyphen, &o->autohyphen);
  ApplyYesNo(r->autoop, &o->autoop);
  ApplyYesNo(r->after_autoop[0], &o->unused3[0]);
  ApplyYesNo(r->after_autoop[1], &o->unused3[1]);
  ApplyYesNo(r->force_case, &o->force_case);
  ApplyYesNo(r->force_many, &o->force_many);
  ApplyYesNo(r->after_force_many, &o->unused4);
  ApplyYesNo(r->after_force_oparg, &o->unused5);
  // Written after the base copy and not tied to a record field, so a parser made from a record has
  // 1 here whatever its base held.
  o->unused3[2] = 1;
  const char* grammar = r->grammar;
  // A null grammar means inherit: nothing if the base has none, the marker if the base has the
  // marker, otherwise the base's path, which is looked up again below and copied. A grammar of -1
  // means none, even when the base has one.
  if (grammar == nullptr) {
    if (base == nullptr || base->grammar == nullptr) return 0;
    if (base->grammar == kBuiltinGrammar) {
      p->grammar = kBuiltinGrammar;
      return 0;
    }
    grammar = base->grammar;
  }
  // Both markers are sorted out by pointer before the file lookup, which needs a real string.
  if (grammar == Special(-1)) return 0;
  if (grammar == Special(kParserBuiltinName)) {
    p->grammar = kBuiltinGrammar;
    return 0;
  }
  // A grammar of its own must be there; the engine parses with its one
  // built-in grammar, which every grammar file names.
  char path[kPathMax];
  // What is stored is the path the lookup found and not the name as given. A grammar that cannot
  // be found refuses the whole parser with kSrkNoGrammar.
  if (IO_findfile(gsv, nullptr, grammar, path, 3) != 0) return Fail(gsv, kSrkNoGrammar);
  p->grammar = HEAP_strdup(gsv, gsv->heap, path, kColourApi);
  return p->grammar != nullptr ? 0 : Fail(gsv, kSrkNoMemory);
}

// Creates a session's parser. It is linked at the head of the session's list before it is filled,
// because ParserRelease, which cleans up a failed fill, refuses a parser it cannot find there.
int ParserNew(Gsv* gsv, SrkSession* session, SrkParser** out, const SrkParserRecord* record) {
  *out = nullptr;
  auto* p = static_cast<SrkParser*>(API_alloc(gsv, sizeof(SrkParser), kSrkParser));
  if (p == nullptr) return -2;
  p->root = session->root;
  p->session = session;
  p->next = static_cast<SrkParser*>(session->parsers);
  session->parsers = p;
  if (ParserFill(gsv, session, p, record) != 0) {
    // The release may change api_error, and the caller needs the reason the fill failed, so the
    // code is carried across the cleanup.
    const int32_t code = gsv->api_error;
    ParserRelease(gsv, p);
    gsv->api_error = code;
    return -2;
  }
  *out = p;
  return 0;
}

}  // namespace

// Fills the empty parser slots of the root state and makes sure a knowledge base exists to compile
// into. Filled slots are skipped, so a repeated call creates nothing twice. A root without the
// state counts as success.
int ParserBuiltinsNew(TaskRoot* root) {
  Gsv* gsv = root->task;
  SrkRootState* state = ApiRootState(root);
  if (state == nullptr) return 0;
  // Queries compile into the task's working knowledge base; a session
  // started without a topic folder works on one in memory.
  KbRegistry* registry = KbRegistryGet(gsv, false);
  if ((registry == nullptr || (registry->working == nullptr && registry->current == nullptr &&
                               registry->user == nullptr && registry->system == nullptr)) &&
      KbOpenByName(gsv, nullptr, nullptr) != 0) {
    return -2;
  }
  // The order fixes what the selectors mean: ParserResolve gives slot 0 for 0 and -1, slot 1 for
  // -2 and slot 2 for -3.
  const int modes[3] = {kQpSimple, kQpBplus, 3};
  for (int i = 0; i < 3; i++) {
    if (state->parsers[i] != nullptr) continue;
    state->parsers[i] = BuiltinNew(gsv, root, modes[i]);
    if (state->parsers[i] == nullptr) {
      // Empties every slot, including those filled by an earlier call, so a failure does not leave
      // a partial set.
      ParserBuiltinsFree(root);
      return -2;
    }
  }
  return 0;
}

void ParserBuiltinsFree(TaskRoot* root) {
  SrkRootState* state = ApiRootState(root);
  if (state == nullptr) return;
  // The loop variable is a reference, so the assignment clears the slot itself and
  // ParserBuiltinsNew can fill it again.
  for (auto& p : state->parsers) {
    if (p != nullptr) ParserObjectFree(root->task, static_cast<SrkParser*>(p));
    p = nullptr;
  }
}

// Turns a selector into a parser: a few small values name the built-in slots, and other values are
// taken as a parser handle. The result is null for an empty slot, a missing state or a handle that
// fails the live check, so callers must test it.
SrkParser* ParserResolve(TaskRoot* root, intptr_t selector) {
  SrkRootState* state = ApiRootState(root);
  if (selector == 0 || selector == -1)
    return state != nullptr ? static_cast<SrkParser*>(state->parsers[0]) : nullptr;
  if (selector == -2) return state != nullptr ? static_cast<SrkParser*>(state->parsers[1]) : nullptr;
  if (selector == -3) return state != nullptr ? static_cast<SrkParser*>(state->parsers[2]) : nullptr;
  auto* p = reinterpret_cast<SrkParser*>(selector);
  return ApiLive(p, kSrkParser) ? p : nullptr;
}

// Unlinks a session's parser and frees it. A parser without a session skips the unlinking. One
// that is missing from its session's list gives kSrkNotLinked and is not freed.
int ParserRelease(Gsv* gsv, SrkParser* p) {
  if (SrkSession* s = p->session; s != nullptr) {
    // The walk moves along the addresses of the links, so removing the head and removing a later
    // parser are the same assignment.
    SrkParser** link = reinterpret_cast<SrkParser**>(&s->parsers);
    while (*link != nullptr && *link != p) link = &(*link)->next;
    if (*link == nullptr) return kSrkNotLinked;
    *link = p->next;
    // The session may hold this parser as its default. Back at 0, the selector resolves to the
    // first built-in parser instead of to freed memory.
    if (s->default_parser == reinterpret_cast<intptr_t>(p)) s->default_parser = 0;
  }
  ParserObjectFree(gsv, p);
  return 0;
}

// Parses a text into a topic tree with the chosen parser. A null or blank text is a success with
// tree 0, which callers read as "no query", so a return of 0 alone does not mean that there is a
// tree.
int QueryCompile(Gsv* gsv, SrkSession* session, intptr_t selector, const char* text, TpcNodeId* tree,
                 int link_count, KbLink* const* links) {
  *tree = 0;
  if (text == nullptr) return 0;
  while (*text != 0 && IsBlank(gsv, *text)) text++;
  if (*text == 0) return 0;
  Kb* kb = KbDefault(gsv, nullptr);
  if (kb == nullptr) return -2;
  SrkParser* parser = ParserResolve(session->root, selector);
  if (parser == nullptr) return -2;
  TpcExpander* expander = nullptr;
  if (TpcExpanderNew(gsv, session, &expander, link_count, links) != 0) return -2;
  // The name hook and the task's parser options are shared state, changed just for the parse. No
  // return may be placed between here and the restore below, or later parses would run with this
  // call's expander and options.
  TpcHookSave saved{};
  TpcNameHookInstall(kb, expander, &saved);
  void* previous = gsv->qparser_options;
  gsv->qparser_options = parser->options;
  const int r = QueryTreeBuild(gsv, kb, tree, text, 0, parser->options);
  gsv->qparser_options = previous;
  TpcNameHookRestore(kb, &saved);
  TpcExpanderFree(gsv, expander);
  if (r != 0) *tree = 0;
  return r;
}

// ---- Searches ---------------------------------------------------------------

namespace {

// Tells membership by comparing pointers along the session's list. SrchFree relies on it before it
// walks the same list without a null test.
bool InSession(SrkSearch* search) {
  for (auto* s = static_cast<SrkSearch*>(search->session->searches); s != nullptr; s = s->next) {
    if (s == search) return true;
  }
  return false;
}

// The list of hits behind the search's result object. A row-mode search has no such object and
// gives null, so callers must be ready for that.
ResultList* ListOf(const SrkSearch* search) {
  return search->result_list != nullptr ? static_cast<ResultList*>(search->result_list->state) : nullptr;
}

// Reads a numbered attribute of the result list, with 0 for a missing list or a failed read. The
// progress and info code can therefore fill its counters for row-mode searches without a test of
// its own.
intptr_t Attr(Gsv* gsv, Dlst* list, int code) {
  intptr_t value = 0;
  if (list == nullptr || DlstGetInfo(gsv, list, code, &value) != 0) return 0;
  return value;
}

// Adapter from the result list's callback to SrchProgress. The -2 that stands for a client's wish
// to stop becomes 1 here.
int ListCallback(Gsv* gsv, intptr_t user, Dlst*, int code) {
  auto* search = reinterpret_cast<SrkSearch*>(user);
  return SrchProgress(gsv, search, ListOf(search), code) != 0 ? 1 : 0;
}

// Hands each batch of a row-mode search straight to the client's status callback. A null partition
// or a negative count is the signal that the walk has ended and produces the final record.
int SrchRowCallback(Gsv* gsv, intptr_t value, Retrieval* r, Part* part, const uint16_t* rows,
                    const uint8_t* scores, int32_t count) {
  auto* search = reinterpret_cast<SrkSearch*>(value);
  SrkProgressRecord record{};
  record.header = {sizeof record, kSrkVersion};
  record.session = search->session;
  record.search = search;
  std::vector<uint32_t> ids;
  std::vector<uint8_t> bytes;
  if (part != nullptr && count >= 0) {
    record.kind = kSrchRunning;
    intptr_t progress = 100;
    RetEngNode(gsv, r, 4, &progress);
    // Running progress is held to 99 and scaled to thousandths, so a walk that reports 100 is
    // shown as 990. The value 1000 is kept for the final record.
    record.progress = static_cast<int32_t>(std::min<intptr_t>(progress, 99) * 10);
    ids.resize(static_cast<size_t>(count));
    bytes.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
      // Rows are positions within the partition and are turned into document ids for the client.
      // Where the walk has no scores, every row gets 100.
      ids[static_cast<size_t>(i)] = RetRowId(part, rows[i]);
      bytes[static_cast<size_t>(i)] = scores != nullptr ? scores[i] : 100;
    }
    record.batch_rows[0] = record.batch_rows[1] = count;
    record.row_base = part->base;
    record.row_count = count;
    // The record points into vectors local to this call, so a client that needs the ids or scores
    // later must copy them before its callback returns.
    record.doc_ids = ids.data();
    record.scores = bytes.data();
  } else {
    record.kind = kSrchDone;
    record.progress = 1000;
    // A start tick of 0 marks the search as finished, and SearchInfo reads it that way. It is
    // cleared even when the mask keeps the final record from the client.
    search->start_tick = 0;
  }
  if (search->status_callback != nullptr && (search->status_mask & record.kind) != 0 &&
      API_invoke(gsv, 8, reinterpret_cast<void*>(search->status_callback), search->status_user,
                 reinterpret_cast<intptr_t>(&record), 0, 0, 0) != 0) {
    // A nonzero answer from the client asks the walk to stop through the retrieval's flag; the
    // return value stays 0.
    r->stop = 1;
  }
  return 0;
}

// Treats an empty text like a null one: the result is null and the call succeeds. Failure has to
// be read from the return value, not from a null result.
int TextCopy(Gsv* gsv, const char* text, char** out) {
  *out = nullptr;
  if (text == nullptr || *text == 0) return 0;
  *out = HEAP_strdup(gsv, gsv->heap, text, kColourApi);
  return *out != nullptr ? 0 : Fail(gsv, kSrkNoMemory);
}

// Whether the field is one of the collection's document fields.
bool HasField(Gsv* gsv, Coll* c, const char* name) {
  // The collection's own field list is tried first, with the language's folding comparison. The
  // style's field definitions are the second source, used when the collection has them.
  for (int i = 0; i < c->field_list.count; i++) {
    const auto* f = static_cast<const CollFieldInfo*>(c->field_list.items[i]);
    if (f->name != nullptr && gsv->lng.fold_compare(gsv, f->name, name) == 0) return true;
  }
  return c->style_ddd != nullptr && SdbFieldFind(gsv, c->style_ddd, name) >= 0;
}

// The flattened collections of a handle list (virtual ones by their members).
int Collections(Gsv* gsv, SrkSearch* s, int count, void* const* items) {
  std::vector<Coll*> out;
  for (int i = 0; i < count; i++) {
    auto* c = static_cast<Coll*>(items[i]);
    if (!ApiLive(c, kSrkCollection)) return Fail(gsv, kSrkBadHandle);
    int n = 0;
    // The first call passes no array and just counts. A count of 0 or less means that the
    // collection has no members to expand, so it is taken itself; otherwise the second call fills
    // an array of that size.
    VirtualFlatten(gsv, c, nullptr, &n);
    if (n <= 0) {
      out.push_back(c);
      continue;
    }
    std::vector<Coll*> members(static_cast<size_t>(n));
    VirtualFlatten(gsv, c, members.data(), &n);
    out.insert(out.end(), members.begin(), members.begin() + n);
  }
  if (PLIST_set(gsv, kSrkCollection, &s->collections, static_cast<int>(out.size()),
                reinterpret_cast<void* const*>(out.data())) != 0) {
    return -2;
  }
  s->coll_count = static_cast<int32_t>(out.size());
  return 0;
}

// Compiles one query text for a search. Selector 0 falls back to the session's default parser, and
// if that is 0 too, ParserResolve picks the first built-in one. A blank text leaves the tree at 0
// and succeeds.
int Compile(Gsv* gsv, SrkSearch* s, intptr_t selector, const char* text, uint32_t* tree) {
  if (selector == 0) selector = s->session->default_parser;
  TpcNodeId compiled = 0;
  if (QueryCompile(gsv, s->session, selector, text, &compiled, s->kb_links.count,
                   reinterpret_cast<KbLink* const*>(s->kb_links.items)) != 0) {
    return -2;
  }
  if (compiled != 0) {
    uint32_t normal = 0;
    if (RetTreeNormalize(gsv, nullptr, compiled, &normal, 0) != 0) {
      TpcNodeFreeIfUnused(gsv, compiled);
      return -2;
    }
    // Normalizing may give a new tree, in which case the compiled one is let go and replaced. A
    // result of 0 means that the compiled tree stands as it is.
    if (normal != 0) {
      TpcNodeFreeIfUnused(gsv, compiled);
      compiled = normal;
    }
  }
  *tree = compiled;
  return 0;
}

// Relevance is stored as a sort key with an empty field name. The direction is not tested, so
// ascending relevance counts here as well.
bool IsRelevanceOnly(const SrkSearch* s) { return s->sort_count == 1 && s->sort_keys[0].field[0] == 0; }

}  // namespace

// Turns a sort text of field and order pairs into a heap array the caller owns. "title desc date
// asc" splits into four words and gives two keys, title descending and date ascending. A null or
// blank text gives one key, relevance descending.
int SrchSortParse(Gsv* gsv, const char* text, SrkSortKey** keys, uint16_t* count) {
  *keys = nullptr;
  *count = 0;
  // The split gets a private copy because the caller's text is const. The copy ends with this
  // call, which is why each field name is duplicated on the heap.
  std::vector<char> copy;
  if (text != nullptr) copy.assign(text, text + std::strlen(text) + 1);
  char* words[kSrchSortWords + 1] = {};
  int n = 0;
  if (!copy.empty()) STR_splitargs(gsv, copy.data(), words, &n, kSrchSortWords);
  const int pairs = n == 0 ? 1 : n / 2;
  if (n % 2 != 0) return kSrkBadArg;
  // A text with more words than sixteen is cut at sixteen by the split; a
  // cut in the middle of a pair would read as a field without an order.
  auto* out = static_cast<SrkSortKey*>(HEAP_alloc(gsv, gsv->heap, sizeof(SrkSortKey) * pairs, kColourApi));
  if (out == nullptr) return Fail(gsv, kSrkNoMemory);
  // Zeroed so that a failure halfway can free the array: fields not yet reached are null and are
  // skipped. It also makes ascending the value that "asc" needs no code for.
  std::memset(out, 0, sizeof(SrkSortKey) * pairs);
  // Running out of memory is recorded in api_error and becomes -2, while a bad argument is
  // returned as its own status. Both free the keys built so far.
  auto fail = [&](int code) {
    SrchSortFree(gsv, out, static_cast<uint16_t>(pairs));
    return code == kSrkNoMemory ? Fail(gsv, code) : code;
  };
  if (n == 0) {
    out[0].field = HEAP_strdup(gsv, gsv->heap, "", kColourApi);
    if (out[0].field == nullptr) return fail(kSrkNoMemory);
    out[0].descending = 1;
  }
  const char* relevance = RetLabel(gsv, 0);
  for (int i = 0; i < n / 2; i++) {
    const char* field = words[2 * i];
    const char* order = words[2 * i + 1];
    if (strcasecmp(order, "desc") == 0) {
      out[i].descending = 1;
    } else if (strcasecmp(order, "asc") != 0) {
      return fail(kSrkBadArg);
    }
    // The label that stands for relevance is stored as an empty name, the form that
    // IsRelevanceOnly and the field check in SrchRun look for.
    const bool is_relevance = gsv->lng.fold_compare(gsv, field, relevance) == 0;
    out[i].field = HEAP_strdup(gsv, gsv->heap, is_relevance ? "" : field, kColourApi);
    if (out[i].field == nullptr) return fail(kSrkNoMemory);
  }
  *keys = out;
  *count = static_cast<uint16_t>(pairs);
  return 0;
}

// The count must be the one the array was made with, since it decides how many names are freed. A
// null array is accepted, for a search that failed before its sort was parsed.
void SrchSortFree(Gsv* gsv, SrkSortKey* keys, uint16_t count) {
  if (keys == nullptr) return;
  for (uint16_t i = 0; i < count; i++) FreeText(gsv, keys[i].field);
  HEAP_free(gsv, gsv->heap, keys);
}

// Percentage for a search passed as an integer. One still waiting for its first run gives 0, one
// without a retrieval gives 100, and otherwise the walk is asked, with 100 standing if it sets
// nothing.
int SrchPercent(intptr_t value) {
  auto* s = reinterpret_cast<SrkSearch*>(value);
  if (s == nullptr || s->type != kSrkSearch) return 100;
  if (s->pending) return 0;
  if (s->retrieval == nullptr) return 100;
  intptr_t progress = 100;
  RetEngNode(s->retrieval->task != nullptr ? static_cast<Gsv*>(s->retrieval->task) : nullptr, s->retrieval, 4,
             &progress);
  return static_cast<int>(progress);
}

// Reports a result list event to the client. The kind indexes kBits: 0 done, 1 running, 2 dropped,
// 3 refresh. The return is 0 to go on and -2 when the client answers nonzero.
int SrchProgress(Gsv* gsv, SrkSearch* s, ResultList*, int kind) {
  int progress = static_cast<int>(Attr(gsv, s->result_list, 23));
  // A running search is kept below completion: a list at 100 with kind 1 goes out as 99, thus 990
  // in the record. Only the done event forces 100.
  if (kind == 1 && progress >= 100) progress = 99;
  if ((kind == 2 || kind == 3) && progress > 100) progress = 100;
  if (kind == 0) {
    if (s->start_tick != 0 && s->start_tick != -1) {
      MSG_push(gsv, kMsgStatus, kMsgSrchTime, static_cast<long>(ApiTickMs() - s->start_tick));
    }
    // Clearing the tick marks the search finished. It has to happen before the early return below,
    // since a search without a callback must also show as complete in SearchInfo.
    s->start_tick = 0;
    progress = 100;
  }
  if (s->status_callback == nullptr) return 0;
  static const uint16_t kBits[4] = {kSrchDone, kSrchRunning, kSrchDropped, kSrchRefresh};
  SrkProgressRecord record{};
  record.header = {sizeof record, kSrkVersion};
  record.session = s->session;
  record.search = s;
  record.kind = kBits[kind & 3];
  for (int i = 0; i < 3; i++) record.counters[i] = static_cast<int32_t>(Attr(gsv, s->result_list, 19 + i));
  record.progress = progress * 10;
  record.changes = static_cast<int32_t>(Attr(gsv, s->result_list, 26));
  // Attribute 26 goes into the record first and is written afterwards; the other order would
  // report what the write left behind. This happens before the mask test, so it applies to events
  // the client did not ask for too.
  if (s->result_list != nullptr) DlstAttrSet(gsv, s->result_list, 26, -1);
  if ((s->status_mask & record.kind) == 0) return 0;
  const long answer = API_invoke(gsv, 8, reinterpret_cast<void*>(s->status_callback), s->status_user,
                                 reinterpret_cast<intptr_t>(&record), 0, 0, 0);
  return answer != 0 ? -2 : 0;
}

// Builds a search from a record and starts it. Once the object is linked, each failure goes
// through the fail helper, which frees what exists so far. A return of kSrchLimitLowered is not a
// failure: the search exists and its limit was reduced.
int SrchRun(Gsv* gsv, SrkSession* session, SrkSearch** out, const SrkSearchRecord* rec) {
  *out = nullptr;
  const bool async = rec->async == kSrkYes;
  const bool row_mode = rec->row_mode == kSrkYes;
  // Following needs an asynchronous search. Row mode needs a callback, because its rows are
  // delivered through the callback and kept in no result list.
  if (rec->follow == kSrkYes && !async) return kSrkBadArg;
  if (row_mode && rec->status_callback == nullptr) return kSrkMissingArg;
  auto* s = static_cast<SrkSearch*>(API_alloc(gsv, sizeof(SrkSearch), kSrkSearch));
  if (s == nullptr) return -2;
  s->session = session;
  s->user_value = rec->user_value;
  s->next = static_cast<SrkSearch*>(session->searches);
  // Linked before the first step that can fail, because SrchFree refuses a search that is not in
  // its session's list.
  session->searches = s;
  auto fail = [&](int status) {
    const int32_t code = gsv->api_error;
    SrchFree(gsv, s);
    gsv->api_error = code;
    return status;
  };
  // Sort order and limit.
  if (TextCopy(gsv, rec->sort, &s->sort_text) != 0) return fail(-2);
  if (const int r = SrchSortParse(gsv, rec->sort, &s->sort_keys, &s->sort_count); r != 0) return fail(r);
  int status = 0;
  const uint32_t asked = static_cast<uint32_t>(rec->limit);
  // The limit is compared unsigned, so negative values land at the top: 0 gives the default, 50
  // stays 50, and -1 becomes 0xFFFFFFFF and means all.
  s->limit = asked == 0 ? kSrchLimitDefault : asked >= 0x7FFFFFFFu ? kSrchLimitAll : rec->limit;
  // Sorting by a field has a lower ceiling. A caller who asked for -1 gets it silently, while one
  // who named a larger number is told through the status.
  if (!IsRelevanceOnly(s) && s->limit > kSrchLimitSorted) {
    s->limit = kSrchLimitSorted;
    if (rec->limit != -1) status = kSrchLimitLowered;
  }
  // Collections and knowledge-base links.
  if (rec->collection_count == 0) {
    if (Collections(gsv, s, session->default_collections.count, session->default_collections.items) != 0) {
      return fail(-2);
    }
  } else if (rec->collection_count != 0xFFFF) {
    if (rec->collections == nullptr) return fail(kSrkMissingArg);
    if (Collections(gsv, s, rec->collection_count, rec->collections) != 0) return fail(-2);
  }
  if (rec->kb_count == 0) {
    if (PLIST_set(gsv, 0, &s->kb_links, session->query_kb_links.count, session->query_kb_links.items) != 0) {
      return fail(-2);
    }
  } else if (rec->kb_count != kSrkNoKbLinks) {
    if (rec->kb_links == nullptr) return fail(kSrkMissingArg);
    if (PLIST_set(gsv, kSrkKbLink, &s->kb_links, rec->kb_count, rec->kb_links) != 0)
      return fail(kSrkBadHandle);
  }
  // A field sort names fields the collections have.
  for (uint16_t i = 0; i < s->sort_count; i++) {
    // Relevance keys have no name to look up. For a named field, one collection that has it is
    // enough; a field found in none of them refuses the search.
    if (s->sort_keys[i].field[0] == 0) continue;
    bool found = false;
    for (int c = 0; c < s->collections.count && !found; c++) {
      found = HasField(gsv, static_cast<Coll*>(s->collections.items[c]), s->sort_keys[i].field);
    }
    if (!found) return fail(kSrkBadArg);
  }
  ENG_pollwork(session->root);
  // Refinement, restriction set and the query source.
  const char* restriction =
      rec->restriction_set != nullptr && *rec->restriction_set != 0 ? rec->restriction_set : nullptr;
  if (rec->refine != nullptr) {
    // Refining restricts the new search to the set named by the older search's score field. It
    // uses the same slot as a restriction set, so a record may not give both.
    if (!ApiLive(rec->refine, kSrkSearch)) return fail(kSrkBadHandle);
    if (restriction != nullptr) return fail(kSrkBadArg);
    restriction = rec->refine->score_field;
  }
  if (TextCopy(gsv, restriction, &s->restriction_set) != 0) return fail(-2);
  const bool has_set = rec->query_set != nullptr && *rec->query_set != 0;
  const bool has_ranking = rec->ranking != nullptr && *rec->ranking != 0;
  const bool has_terms = rec->term_count != 0;
  // A query set, a ranking text and a term list are alternatives for ranking, and a record may
  // give at most one of them.
  if (int(has_set) + int(has_ranking) + int(has_terms) > 1) return fail(kSrkBadArg);
  if (has_terms && rec->terms == nullptr) return fail(kSrkBadArg);
  if (TextCopy(gsv, rec->query_set, &s->query_set) != 0) return fail(-2);
  if (has_terms) {
    // A term list is first written out as a query text, which then takes the place of the ranking
    // text and is compiled like one. The built text is freed before the copy's result is tested,
    // so both outcomes release it.
    RetTermList list{sizeof(RetTermList), kRetVersion, 2, rec->term_count, rec->terms, 0, nullptr};
    RetQueryText* built = nullptr;
    if (RetQueryBuild(gsv, session, &list, &built) != 0) return fail(-2);
    const int r = TextCopy(gsv, built->text, &s->ranking_text);
    RetQueryFree(gsv, built);
    if (r != 0) return fail(-2);
  } else if (TextCopy(gsv, rec->ranking, &s->ranking_text) != 0) {
    return fail(-2);
  }
  if (TextCopy(gsv, rec->selection, &s->selection_text) != 0) return fail(-2);
  if (Compile(gsv, s, rec->selection_parser, s->selection_text, &s->selection) != 0) return fail(-2);
  if (Compile(gsv, s, rec->ranking_parser, s->ranking_text, &s->ranking) != 0) return fail(-2);
  s->status_callback = rec->status_callback;
  s->status_user = rec->status_user;
  // A mask of 0 in the record means every kind of event, not none.
  s->status_mask = rec->status_mask != 0 ? rec->status_mask : kSrchMaskAll;
  s->follow = rec->follow == kSrkYes ? 1 : 0;
  s->keep_order = rec->keep_order != 0 && rec->keep_order != kSrkNo ? 1 : 0;
  s->row_mode = row_mode ? 1 : 0;
  // The keys of a sort, for the sorted result list; a relevance key (no
  // name) orders by the documents' scores.
  if (!IsRelevanceOnly(s)) {
    s->sort_spec = static_cast<KeyColumnSpec*>(
        HEAP_alloc(gsv, gsv->heap, sizeof(KeyColumnSpec) * (s->sort_count + 1u), kColourApi));
    if (s->sort_spec == nullptr) return fail(kSrkNoMemory);
    std::memset(s->sort_spec, 0, sizeof(KeyColumnSpec) * (s->sort_count + 1u));
    int k = 0;
    for (uint16_t i = 0; i < s->sort_count; i++) {
      // The names are borrowed from sort_keys, so those must live as long as this list is in use.
      s->sort_spec[k].name = s->sort_keys[i].field;
      s->sort_spec[k].flags = s->sort_keys[i].descending != 0 ? 1u : 0u;
      k++;
    }
  }
  // The retrieval.
  RetSetup setup{};
  setup.refine = rec->refine != nullptr ? 1 : 0;
  // Only the second byte of the option word is passed on; 0x0300, for example, gives 3.
  setup.option = static_cast<uint8_t>((rec->option_word >> 8) & 0xFF);
  setup.restriction_set = s->restriction_set;
  setup.selection = s->selection;
  setup.query_set = s->query_set;
  // A ranking text that repeats the selection's ranks with the selection's
  // own tree, so each partition evaluates the query once.
  const bool same_query = s->ranking != 0 && s->selection != 0 && !has_terms &&
                          rec->ranking_parser == rec->selection_parser && s->selection_text != nullptr &&
                          s->ranking_text != nullptr && std::strcmp(s->selection_text, s->ranking_text) == 0;
  setup.ranking = same_query ? s->selection : s->ranking;
  // A session with a security query restricts its searches by a named set. The session's own name
  // is used if it has one, otherwise the common name; without a query there is no set.
  setup.security_set = session->security_query != nullptr && *session->security_query != 0
                           ? (session->security_name[0] != 0 ? session->security_name : kRetSecuritySet)
                           : nullptr;
  setup.sort = s->sort_spec;
  setup.limit = s->limit;
  setup.search = s;
  setup.follow = s->follow;
  setup.runs_now = async ? 0 : 1;
  // The retrieval gets the address of the search's own array, not a copy made here. SrchCollForget
  // therefore sets the pointer and the count again after it takes a collection out.
  setup.collections = reinterpret_cast<Coll* const*>(s->collections.items);
  setup.collection_count = s->collections.count;
  if (s->collections.count == 0) {
    // No collection: nothing to search (a null list would mean every one).
    static Coll* const kNone[1] = {nullptr};
    setup.collections = kNone;
    setup.collection_count = 0;
  }
  ResultList* list = nullptr;
  const bool relevance = IsRelevanceOnly(s);
  // A list is requested from the retrieval for pure relevance order alone. Row mode works without
  // one, and a field sort attaches its own sorted list below.
  if (RetOptions(gsv, &s->retrieval, row_mode || !relevance ? nullptr : &list, &setup) != 0) return fail(-2);
  if (row_mode) {
    RetEngSet(gsv, s->retrieval, 9, reinterpret_cast<intptr_t>(SrchRowCallback));
    RetEngSet(gsv, s->retrieval, 10, reinterpret_cast<intptr_t>(s));
  } else {
    if (!relevance) {
      ResultListDesc desc{};
      desc.documents = DlstKindEntry(gsv, kDlstSrvSesKey);
      desc.sort = s->sort_spec;
      desc.maximum = s->limit;
      if (ResultSortedNew(gsv, &desc, &list) != 0) return fail(-2);
      s->retrieval->list = list;
      // Marks a list attached from outside. Until a result object exists, this flag tells SrchFree
      // that the list is still to be freed there.
      s->retrieval->handed_out = 1;
    } else if (s->sort_keys[0].descending == 0) {
      list->flags |= kResultAscending;
    }
    if (DlstNew(gsv, &s->result_list, kDlstResultKey, 0) != 0) {
      // No result object took the list over, so it is freed here. The retrieval's pointer is
      // cleared as well, or SrchFree would free the list a second time.
      list->ops->Free(gsv, list);
      s->retrieval->list = nullptr;
      s->result_list = nullptr;
      return fail(-2);
    }
    s->result_list->state = list;
    s->result_list->user = reinterpret_cast<intptr_t>(s);
    if (s->keep_order) DlstAttrSet(gsv, s->result_list, kDlstAttrKeepOrder, 1);
    list->callback = ListCallback;
    list->user_data = reinterpret_cast<intptr_t>(s);
    s->cursor = list->ops->GetRoot(gsv, list);
    // The name of the set holding this search's hits. It is kept because a later search that
    // refines this one uses it as its restriction.
    const char* field = list->score_field[0] != 0    ? list->score_field
                        : list->second_field[0] != 0 ? list->second_field
                                                     : nullptr;
    if (TextCopy(gsv, field != nullptr ? field : kRetSecuritySet, &s->score_field) != 0) return fail(-2);
  }
  if (SrchRangesSet(gsv, s) != 0) return fail(-2);
  s->start_tick = ApiTickMs();
  // The ticks 0 and -1 serve as marks for "not timed". If the clock happens to give one of them, 1
  // is stored, or the running search would pass for a finished one.
  if (s->start_tick == 0 || s->start_tick == -1) s->start_tick = 1;
  *out = s;
  // The caller's pointer is already set, so a status callback during the run finds the handle in
  // place. If the run fails, it is cleared before the search is freed.
  if (!async) {
    if (RetEngRun(gsv, s->retrieval) != 0) {
      *out = nullptr;
      return fail(-2);
    }
  } else if (gsv->task_mode != 0) {
    if (RetEngLookup(gsv, nullptr, s->retrieval) != 0) {
      *out = nullptr;
      return fail(-2);
    }
  } else {
    // Without tasks, an asynchronous search is just marked and the client notified;
    // SrchServicePending does the run later.
    s->pending = 1;
    ApiStatusNotify(session->root, 0);
  }
  return status;
}

// Ends a search and frees what it owns. Inside a client callback it is queued instead, since the
// code that made the callback may still be using it, and the call returns 0.
int SrchFree(Gsv* gsv, SrkSearch* s) {
  TaskRoot* root = s->session->root;
  if (gsv->callback_depth != 0) {
    if (s->release == nullptr) ApiQueueRelease(root, s);
    return 0;
  }
  SrkRootState* state = ApiRootState(root);
  // Outside a callback, releases that were queued earlier are carried out before this one.
  if (state != nullptr && state->release_head != kApiQueueEnd) {
    root->busy++;
    API_freeall(root);
    root->busy--;
  }
  if (!InSession(s)) return kSrkNotLinked;
  // The loop needs no null test because membership was checked just above.
  SrkSearch** link = reinterpret_cast<SrkSearch**>(&s->session->searches);
  while (*link != s) link = &(*link)->next;
  *link = s->next;
  PLIST_free(gsv, &s->collections);
  PLIST_free(gsv, &s->kb_links);
  if (s->retrieval != nullptr) {
    // A list that was attached but never got a result object has no other owner and is freed here.
    if (s->result_list == nullptr && s->retrieval->handed_out && s->retrieval->list != nullptr) {
      s->retrieval->list->ops->Free(gsv, s->retrieval->list);
    }
    // Detached before the retrieval is freed, because by now the list is either gone or belongs to
    // the result object, which is released next.
    s->retrieval->list = nullptr;
    RetEngFree(gsv, s->retrieval);
  }
  if (s->result_list != nullptr) DlstFree(gsv, s->result_list);
  if (s->selection != 0) TpcNodeFreeIfUnused(gsv, s->selection);
  if (s->ranking != 0) TpcNodeFreeIfUnused(gsv, s->ranking);
  for (char** t : {&s->selection_text, &s->restriction_set, &s->query_set, &s->ranking_text, &s->sort_text,
                   &s->score_field}) {
    FreeText(gsv, *t);
  }
  SrchSortFree(gsv, s->sort_keys, s->sort_count);
  if (s->sort_spec != nullptr) HEAP_free(gsv, gsv->heap, s->sort_spec);
  API_free(gsv, s);
  return 0;
}

// Cuts the retrieval's id map down to the ids the search's collections can hold. A retrieval
// without a map needs nothing.
int SrchRangesSet(Gsv* gsv, SrkSearch* s) {
  Nmap* map = s->retrieval->ranges;
  if (map == nullptr) return 0;
  // The collections' ranges, in id order; the map keeps only what lies in
  // them.
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (int i = 0; i < s->collections.count; i++) {
    auto* c = static_cast<Coll*>(s->collections.items[i]);
    if (c == nullptr || c->number <= 0) continue;
    // Each collection numbers its documents in a block of its own: number 3 starts at 2 << 24,
    // which is 0x02000000. The arithmetic is 64 bits wide so that an end near the top of the id
    // space does not wrap to a small value.
    const uint64_t first = uint64_t{static_cast<uint32_t>(c->number - 1)} << 24;
    // A following search keeps the whole span open, so documents added later still lie inside the
    // map.
    uint64_t end = first + kSrchFollowSpan;
    if (!s->follow) {
      // The next free id: past every id the partitions hold (a merged
      // partition keeps the ids of its documents).
      PddRefresh(c);
      end = std::max<uint64_t>(first, c->next_doc_id);
      for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
        if (e->part == nullptr && PddEntryOpen(c, e) != 0) continue;
        if (e->part == nullptr) continue;
        uint32_t skipped = 0;
        // The ranges are pairs of first id and count, ended by a first id of 0. Their counts are
        // summed to see whether they cover the whole partition.
        for (const uint32_t* p = e->part->ranges; p != nullptr && p[0] != 0; p += 2) {
          end = std::max<uint64_t>(end, uint64_t{p[0]} + p[1]);
          skipped += p[1];
        }
        // Documents not covered by the ranges are numbered from the partition's base. With 5
        // documents and ranges covering 3, base + 5 is considered too; with all 5 covered, the
        // base plays no part.
        if (skipped < e->part->count) end = std::max<uint64_t>(end, uint64_t{e->part->base} + e->part->count);
      }
      // Keeps the end from running into the next collection's block.
      end = std::min<uint64_t>(end, first + kSrchFollowSpan);
    }
    ranges.emplace_back(first, end);
  }
  // Once sorted, the ranges are swept with a moving position and the gaps removed. For 0x01000000
  // to 0x01000005 and 0x03000000 to 0x03000002, that is the ids below the first, those between the
  // two, and the tail.
  std::sort(ranges.begin(), ranges.end());
  uint64_t at = 0;
  for (const auto& [first, end] : ranges) {
    if (first > at &&
        NmapRemove(gsv, map, static_cast<uint32_t>(at), static_cast<uint32_t>(first - at)) < 0) {
      return -2;
    }
    // The maximum matters when a collection is listed twice or ranges overlap: the position must
    // not move back, or ids already kept would be removed.
    at = std::max(at, end);
  }
  if (at < kSrchIdsCleared &&
      NmapRemove(gsv, map, static_cast<uint32_t>(at), static_cast<uint32_t>(kSrchIdsCleared - at)) < 0) {
    return -2;
  }
  return 0;
}

// Marks the searches over a changed collection as stale. Nothing runs here; SrchServicePending
// later runs the following ones again and drops the mark from the others.
void SrchCollChanged(Coll* coll) {
  TaskRoot* root = coll->root;
  if (root == nullptr) return;
  // With tasks, a following retrieval waits for new partitions in its own.
  RetEngWakeAll(root->task);
  for (int i = 0; i < root->sessions.count; i++) {
    auto* session = static_cast<SrkSession*>(root->sessions.items[i]);
    for (auto* s = static_cast<SrkSearch*>(session->searches); s != nullptr; s = s->next) {
      // A walk that is listing its partitions sees the change itself.
      if (s->stale || s->release != nullptr || s->retrieval == nullptr || s->retrieval->listing) continue;
      for (int k = 0; k < s->collections.count; k++) {
        if (s->collections.items[k] == coll) {
          s->stale = 1;
          break;
        }
      }
    }
  }
}

// Takes a released collection out of every search of its root, together with its ids from first
// on. Ids of the other collections stay: with 3 hits in the released collection and 2 in another,
// the next read gives 2.
void SrchCollForget(Coll* coll, uint32_t first, uint32_t count, int) {
  TaskRoot* root = coll->root;
  if (root == nullptr) return;
  Gsv* gsv = root->task;
  for (int i = 0; i < root->sessions.count; i++) {
    auto* session = static_cast<SrkSession*>(root->sessions.items[i]);
    for (auto* s = static_cast<SrkSearch*>(session->searches); s != nullptr; s = s->next) {
      // The search's collections (a virtual collection's members among
      // them) are what its retrieval walks.
      if (PLIST_remove(gsv, &s->collections, coll) != 0) continue;
      if (s->result_list != nullptr && s->result_list->state != nullptr) {
        DlstStateNotify(gsv, s->result_list, first, count);
      }
      s->coll_count = s->collections.count;
      if (s->retrieval != nullptr) {
        static Coll* const kNone[1] = {nullptr};
        // The retrieval follows the shortened list. When nothing is left it gets an array holding
        // a null with a count of 0, because a null list would stand for all collections.
        s->retrieval->collections =
            s->collections.count > 0 ? reinterpret_cast<Coll* const*>(s->collections.items) : kNone;
        s->retrieval->collection_count = s->collections.count;
      }
    }
  }
}

// Runs at most one waiting search per call and returns 1 if it did, so a caller repeats until it
// gets 0. Searches queued for release are passed over.
int SrchServicePending(Gsv* gsv, SrkSession* session) {
  for (auto* s = static_cast<SrkSearch*>(session->searches); s != nullptr; s = s->next) {
    if (s->release != nullptr) continue;
    // Only a following search can take documents its walk did not reach.
    if (s->stale && !s->follow) s->stale = 0;
    if (!s->pending && !s->stale) continue;
    // Both marks are cleared before the run, so one that is set while the run goes on is not wiped
    // out afterwards. The run's status is not returned here; SearchInfo reads it from the
    // retrieval.
    s->pending = 0;
    s->stale = 0;
    RetEngRun(gsv, s->retrieval);
    return 1;
  }
  return 0;
}

void SrchSessionRelease(Gsv* gsv, SrkSession* session) {
  while (session->searches != nullptr) {
    auto* s = static_cast<SrkSearch*>(session->searches);
    // If freeing is refused and the search is still at the head, it is unlinked by hand, or the
    // loop would meet it again without end. The parser loop does the same.
    if (SrchFree(gsv, s) != 0 && session->searches == s) session->searches = s->next;
  }
  while (session->parsers != nullptr) {
    auto* p = static_cast<SrkParser*>(session->parsers);
    if (ParserRelease(gsv, p) != 0 && session->parsers == p) session->parsers = p->next;
  }
}

// ---- Entries ------------------------------------------------------------------

namespace {

// Frees an info block with its texts and the two arrays. The handles inside the arrays belong to
// others and are left alone. Null is accepted, as when building the info failed.
void InfoFree(Gsv* gsv, SrkSearchInfo* info) {
  if (info == nullptr) return;
  FreeText(gsv, info->result_set);
  FreeText(gsv, info->query_set);
  for (SrkList* l : {&info->collections, &info->kb_links}) {
    if (l->items != nullptr) HEAP_free_huge(gsv, gsv->heap, l->items);
  }
  API_free(gsv, info);
}

int ListCopy(Gsv* gsv, SrkList* out, const PtrList& list) {
  out->count = 0;
  out->items = nullptr;
  // An empty list succeeds with null items, so a null array is not a sign of failure. The copy
  // keeps the info independent of later changes to the search's own list.
  if (list.count == 0) return 0;
  out->items = static_cast<void**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(void*) * list.count, kColourApi));
  if (out->items == nullptr) return -2;
  std::memcpy(out->items, list.items, sizeof(void*) * list.count);
  out->count = list.count;
  return 0;
}

// Takes a snapshot of a search for the client and, if the request names a completion function,
// passes it on there together with the status. On failure the function still runs, with a null
// info.
int SearchInfo(Gsv* gsv, SrkSearch* s, const SrkSearchInfoRequest* request, SrkSearchInfo** out) {
  *out = nullptr;
  auto* info = static_cast<SrkSearchInfo*>(API_allocbuf(gsv, sizeof(SrkSearchInfo)));
  int status = 0;
  if (info == nullptr) {
    status = -2;
  } else {
    info->session = s->session;
    info->search = s;
    info->user_value = s->user_value;
    bool failed = false;
    if (s->retrieval != nullptr) {
      info->result_set = SesExport(gsv, s->session, s->retrieval->result_set);
      info->query_set = SesExport(gsv, s->session, s->retrieval->query_set);
      failed = info->result_set == nullptr || info->query_set == nullptr;
    }
    info->limit = s->limit;
    // The rows offered since the list was last read count as well: a search
    // over several collections offers each collection's rows in turn.
    ResultList* l = ListOf(s);
    if (l != nullptr && l->ops->Settle(gsv, l) != 0) failed = true;
    for (int i = 0; i < 3; i++) info->counters[i] = static_cast<int32_t>(Attr(gsv, s->result_list, 19 + i));
    int progress = s->pending                  ? 0
                   : s->result_list != nullptr ? static_cast<int>(Attr(gsv, s->result_list, 23))
                                               : SrchPercent(reinterpret_cast<intptr_t>(s));
    if (s->start_tick == 0) progress = 100;
    // While a start tick is set, the value stops at 990 even if the list says 100; 1000 appears
    // once the done event has cleared the tick.
    info->progress = static_cast<uint16_t>(std::clamp(progress * 10, 0, s->start_tick != 0 ? 990 : 1000));
    info->follow = s->follow ? kSrkYes : kSrkNo;
    info->keep_order = s->keep_order ? kSrkYes : kSrkNo;
    info->row_mode = s->result_list == nullptr ? kSrkYes : kSrkNo;
    info->complete = s->result_list != nullptr && s->start_tick == 0 && !s->pending ? kSrkYes : kSrkNo;
    info->status_mask = s->status_mask;
    if (request->collections == kSrkYes && ListCopy(gsv, &info->collections, s->collections) != 0)
      failed = true;
    if (request->kb_links == kSrkYes && ListCopy(gsv, &info->kb_links, s->kb_links) != 0) failed = true;
    if (failed) {
      InfoFree(gsv, info);
      info = nullptr;
      status = Fail(gsv, kSrkNoMemory);
    } else if (s->retrieval != nullptr && s->retrieval->status < 0) {
      // The walk failed (a partition it could not read, say): its rows are
      // not the search's answer.
      InfoFree(gsv, info);
      info = nullptr;
      status = -2;
    }
  }
  *out = info;
  // The callback runs before this function returns. When the client gave no place for the info,
  // SrkSearchGetInfo frees it right after, so the callback may use it only during the call.
  if (request->completion != nullptr) {
    API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(info), 0,
               0, static_cast<short>(status));
  }
  return status;
}

// Applies the settings one after another, with 0 meaning "leave as it is". A refusal ends the call
// there, and settings applied before it stay in force.
int SearchSet(Gsv* gsv, SrkSearch* s, const SrkSearchSettings* settings) {
  if (settings->limit != 0) {
    const uint32_t asked = static_cast<uint32_t>(settings->limit);
    const int32_t limit = asked >= 0x7FFFFFFFu ? kSrchLimitAll : settings->limit;
    // The limit can be lowered but not raised: with 200 in force, 50 is taken and 500 is refused.
    // The list's own maximum is changed along with it.
    if (limit > s->limit) return kSrkBadArg;
    s->limit = limit;
    if (ResultList* l = ListOf(s); l != nullptr) l->maximum = limit;
  }
  if (settings->user_value != 0) s->user_value = settings->user_value;
  if (settings->status_mask != 0) s->status_mask = settings->status_mask;
  if (settings->keep_order != 0) {
    if (s->result_list == nullptr) return kSrkBadArg;
    s->keep_order = settings->keep_order == kSrkYes ? 1 : 0;
    DlstAttrSet(gsv, s->result_list, kDlstAttrKeepOrder, s->keep_order);
    if (s->keep_order && DlstRefresh(gsv, s->result_list) != 0) return -2;
  }
  // This sets the retrieval's stop flag and returns without waiting for the walk to end.
  if (settings->stop == kSrkYes && s->retrieval != nullptr) s->retrieval->stop = 1;
  return 0;
}

// Reads hit n, counted from 0, from the result list. An index past the end gives -2, so a client
// can count upwards until the call fails.
int SearchGetResult(Gsv* gsv, SrkSearch* s, int32_t n, uint32_t* doc_id, uint8_t* score) {
  ResultList* l = ListOf(s);
  if (l == nullptr) return kSrkBadHandle;
  // Rows offered since the last read must be settled into the list first, or the count and the
  // order below would miss them.
  if (l->ops->Settle(gsv, l) != 0) return -2;
  if (n < 0 || n >= l->ops->GetCount(gsv, l, s->cursor)) return -2;
  const int32_t handle = l->ops->GetEntry(gsv, l, s->cursor, n);
  int32_t key = 0;
  if (handle == 0 || l->ops->GetKey(gsv, l, handle, &key) != 0 || key == 0) return -2;
  if (doc_id != nullptr) *doc_id = static_cast<uint32_t>(key);
  // A score list keeps each entry in the bucket of its score; a sorted list
  // holds no scores.
  const int value = l->sort == nullptr ? static_cast<int>((static_cast<uint32_t>(handle) >> 24) & 0xFF) : 100;
  if (score != nullptr) *score = static_cast<uint8_t>(std::clamp(value, 0, 100));
  return 0;
}

}  // namespace

// For internal callers that need just the id: each way the read can fail, a missing list included,
// comes back as -2.
int SrchResultId(Gsv* gsv, SrkSearch* search, int32_t n, uint32_t* id) {
  return SearchGetResult(gsv, search, n, id, nullptr) == 0 ? 0 : -2;
}

namespace {

// Common frame of the search entries. The handle is checked first, because the session and root
// needed to run the worker are read from it.
template <class Worker>
int16_t OnSearch(SrkSearch* s, Worker&& worker) {
  if (!ApiLive(s, kSrkSearch)) return kSrkBadHandle;
  return ApiRun(s->session->root, worker);
}

}  // namespace

extern "C" {

int16_t SrkSearchNew(SrkSession* session, SrkSearch** out, const SrkSearchRecord* record) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkSearchRecord)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) {
    // The texts and terms come in through the session's charmap.
    char* selection = SesImport(gsv, session, record->selection);
    char* ranking = SesImport(gsv, session, record->ranking);
    RetTerm* terms = nullptr;
    int status = 0;
    if ((record->selection != nullptr && selection == nullptr) ||
        (record->ranking != nullptr && ranking == nullptr)) {
      status = Fail(gsv, kSrkNoMemory);
    } else if (record->term_count != 0 && record->terms != nullptr &&
               RetTermsConvert(gsv, session, record->term_count, record->terms, &terms) != 0) {
      status = -2;
    } else {
      // The imported texts go into a copy of the record, which leaves the client's own untouched.
      // SrchRun makes its own copies, so the temporaries can be freed below whatever the outcome.
      SrkSearchRecord converted = *record;
      converted.selection = selection;
      converted.ranking = ranking;
      if (terms != nullptr) converted.terms = terms;
      status = SrchRun(gsv, session, out, &converted);
    }
    if (terms != nullptr) RetTermsFree(gsv, terms, record->term_count);
    if (selection != nullptr) HEAP_free(gsv, gsv->heap, selection);
    if (ranking != nullptr) HEAP_free(gsv, gsv->heap, ranking);
    return status;
  });
}

int16_t SrkSearchFree(SrkSearch* search) {
  return OnSearch(search, [&](Gsv* gsv) { return SrchFree(gsv, search); });
}

int16_t SrkSearchGetInfo(SrkSearch* search, const SrkSearchInfoRequest* request, SrkSearchInfo** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(search, kSrkSearch)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkSearchInfoRequest)) != 0) return kSrkBadRecord;
  return OnSearch(search, [&](Gsv* gsv) {
    SrkSearchInfo* info = nullptr;
    const int r = SearchInfo(gsv, search, request, &info);
    if (out != nullptr) {
      *out = info;
    } else {
      // The info was then meant for the completion function alone, which has already run, so it
      // ends here.
      InfoFree(gsv, info);
    }
    return r;
  });
}

int16_t SrkSearchInfoFree(SrkSearchInfo* info) {
  if (ApiRecordCheck(info, sizeof(SrkSearchInfo)) != 0) return kSrkBadRecord;
  // Only the session has to be live, so an info block may be freed after the search it describes.
  if (!ApiLive(info->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(info->session->root, [&](Gsv* gsv) {
    InfoFree(gsv, info);
    return 0;
  });
}

int16_t SrkSearchSet(SrkSearch* search, const SrkSearchSettings* settings) {
  if (!ApiLive(search, kSrkSearch)) return kSrkBadHandle;
  if (ApiRecordCheck(settings, sizeof(SrkSearchSettings)) != 0) return kSrkBadRecord;
  return OnSearch(search, [&](Gsv* gsv) { return SearchSet(gsv, search, settings); });
}

int16_t SrkSearchRefresh(SrkSearch* search) {
  return OnSearch(search, [&](Gsv* gsv) {
    if (search->result_list == nullptr || DlstRefresh(gsv, search->result_list) != 0) return -2;
    // After a successful refresh the client is told with kind 3, and a nonzero answer from its
    // callback makes this call return -2.
    return search->status_callback != nullptr ? SrchProgress(gsv, search, ListOf(search), 3) : 0;
  });
}

int16_t SrkSearchGetResult(SrkSearch* search, int32_t n, uint32_t* doc_id, uint8_t* score) {
  return OnSearch(search, [&](Gsv* gsv) { return SearchGetResult(gsv, search, n, doc_id, score); });
}

int16_t SrkSearchGetDoc(SrkSearch* search, int32_t value, int32_t* out) {
  if (out == nullptr) return kSrkBadArg;
  *out = 0;
  return OnSearch(search, [&](Gsv* gsv) {
    // The cast gives both returns the same type, which the lambda needs because its return type is
    // deduced.
    if (search->result_list == nullptr) return static_cast<int>(kSrkBadHandle);
    return DlstLookup(gsv, search->result_list, search->cursor, value, out) == 0 ? 0 : -2;
  });
}

int16_t SrkParserNew(SrkSession* session, SrkParser** out, const SrkParserRecord* record) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkParserRecord)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) { return ParserNew(gsv, session, out, record); });
}

int16_t SrkParserFree(SrkParser* parser) {
  const auto selector = reinterpret_cast<intptr_t>(parser);
  if (parser == nullptr) return kSrkBadHandle;
  // The small selectors that name built-in parsers are refused before the live check, which
  // expects a real object. A built-in parser reached by its address is refused below, because it
  // has no session.
  if (selector >= -3 && selector <= -1) return kSrkBadArg;
  if (!ApiLive(parser, kSrkParser) || parser->session == nullptr) return kSrkBadHandle;
  return ApiRun(parser->root, [&](Gsv* gsv) {
    if (gsv->callback_depth != 0) {
      // As with searches, a release from inside a callback is queued once and carried out later; a
      // parser already queued is not queued again.
      if (parser->release == nullptr) ApiQueueRelease(parser->root, parser);
      return 0;
    }
    return ParserRelease(gsv, parser);
  });
}

}  // extern "C"
