/*
 * Keeps one tree of named settings per task and turns changes to them into calls on the runtime.
 * Values enter as nodes from a preference file, the command line or the program; PREF_adddefs
 * checks them against a definition list, and PREF_apply then acts on the task options marked as
 * changed. Session preferences are only checked, and stay in the tree until a reader asks. The
 * tree hangs on gsv->prefs and is made by the first call that goes through State, while lookups by
 * name or key work without creating it. The query-parser functions read a section of such a tree
 * and use one process-wide operator table.
 */
#include "fulltext/runtime/prefs.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/engine_io.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/sysmem.h"

namespace {

constexpr CdbKind kText{0, 0, nullptr};
constexpr CdbKind kPath{0, 1, nullptr};
constexpr CdbKind kNumber{2, 0, nullptr};
// Kinds that carry a name table hold its address as an integer. That needs reinterpret_cast, which
// a constant expression may not contain, so these are const and not constexpr like their
// neighbours.
const CdbKind kYesNo{3, reinterpret_cast<intptr_t>(kCdbYesNo), nullptr};
// The numbers equal kQpSimple and kQpBplus, so PREF_qparser can use the converted value of a
// section directly as its mode. The null name ends the table.
constexpr CdbEnum kParserModes[] = {{1, "SIMPLE"}, {2, "BPLUS"}, {0, nullptr}};
const CdbKind kParserMode{3, reinterpret_cast<intptr_t>(kParserModes), nullptr};

// Each definition points to a list of accepted kinds that ends with null, even where the list
// holds a single kind.
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbKind* const kPathKinds[] = {&kPath, nullptr};
const CdbKind* const kNumberKinds[] = {&kNumber, nullptr};
const CdbKind* const kYesNoKinds[] = {&kYesNo, nullptr};
const CdbKind* const kModeKinds[] = {&kParserMode, nullptr};

constexpr int32_t kKeyFile = -2;

// Task options: one value each, later duplicates marked.
const CdbDef kDataPath{.name = "data_path",
                       .key = kKeyFile,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTextKinds,
                       .children = nullptr,
                       .flags = kDefFirstWins,
                       .letter = 0};
const CdbDef kTmpDir{.name = "tmp_dir",
                     .key = kKeyFile,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kPathKinds,
                     .children = nullptr,
                     .flags = kDefFirstWins,
                     .letter = 0};
// The letter -1 makes PREF_fromargs leave this option out of the table it gives to ArgsParse. It
// can still be given on the command line through _pref, as in "-_pref charmap:name".
const CdbDef kCharmap{.name = "charmap",
                      .key = 0,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = kDefFirstWins,
                      .letter = -1};
const CdbDef kDatefmt{.name = "datefmt",
                      .key = 0,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = kDefFirstWins,
                      .letter = 0};
const CdbDef kDateExport{.name = "date_export",
                         .key = 0,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTextKinds,
                         .children = nullptr,
                         .flags = kDefFirstWins,
                         .letter = 0};
const CdbDef kDebug{.name = "_debug",
                    .key = 0,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kNumberKinds,
                    .children = nullptr,
                    .flags = kDefFirstWins,
                    .letter = -1};
const CdbDef kMaxFiles{.name = "_max_files",
                       .key = 0,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kNumberKinds,
                       .children = nullptr,
                       .flags = kDefFirstWins,
                       .letter = -1};
const CdbDef kNice{.name = "nice",
                   .key = 0,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kNumberKinds,
                   .children = nullptr,
                   .flags = kDefFirstWins,
                   .letter = 0};
const CdbDef kFreeFiles{.name = "_free_files",
                        .key = 0,
                        .min_values = 1,
                        .max_values = 1,
                        .kinds = kNumberKinds,
                        .children = nullptr,
                        .flags = kDefFirstWins,
                        .letter = 0};
const CdbDef kPwdFile{.name = "_pwd_file",
                      .key = kKeyFile,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kPathKinds,
                      .children = nullptr,
                      .flags = kDefFirstWins,
                      .letter = 0};
const CdbDef kUser{.name = "USER",
                   .key = kKeyFile,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kTextKinds,
                   .children = nullptr,
                   .flags = kDefFirstWins,
                   .letter = 0};
const CdbDef kGmtOff{.name = "_gmtoff",
                     .key = 0,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kNumberKinds,
                     .children = nullptr,
                     .flags = kDefFirstWins,
                     .letter = 0};
const CdbDef kMaxAllocs{.name = "_max_allocs",
                        .key = 0,
                        .min_values = 1,
                        .max_values = 1,
                        .kinds = kNumberKinds,
                        .children = nullptr,
                        .flags = kDefFirstWins,
                        .letter = 0};

// Session preferences: one value each, none required.
#define SESSION_PREF(var, def_name, def_kinds)                                                             \
  const CdbDef var {                                                                                       \
    .name = def_name, .key = 0, .min_values = 1, .max_values = 1, .kinds = def_kinds, .children = nullptr, \
    .flags = 0, .letter = -1                                                                               \
  }
SESSION_PREF(kPartIndex, "part_index", kPathKinds);
SESSION_PREF(kDisearch, "_disearch", kYesNoKinds);
SESSION_PREF(kOptimize, "_optimize", kNumberKinds);
SESSION_PREF(kSysTopics, "sys_topics", kPathKinds);
SESSION_PREF(kUsrTopics, "usr_topics", kPathKinds);
SESSION_PREF(kSysTopicsIndex, "_sys_topics_index", kPathKinds);
SESSION_PREF(kUsrTopicsIndex, "_usr_topics_index", kPathKinds);
SESSION_PREF(kAltTopicsIndex, "_alt_topics_index", kPathKinds);
SESSION_PREF(kThesaurus, "thesaurus", kTextKinds);
SESSION_PREF(kAssistWords, "_assist_words", kTextKinds);
SESSION_PREF(kAssistSuggest, "_assist_suggest", kTextKinds);
SESSION_PREF(kAssistChoices, "_assist_choices", kPathKinds);
SESSION_PREF(kAssistTypo, "_assist_typo", kPathKinds);
SESSION_PREF(kPartList, "_part_list", kPathKinds);
SESSION_PREF(kUninvert, "_uninvert", kYesNoKinds);
SESSION_PREF(kQuestion, "???", kYesNoKinds);
SESSION_PREF(kRetrieval, "_retrieval", kNumberKinds);
SESSION_PREF(kPartSource, "part_source", kTextKinds);
SESSION_PREF(kOpDefLeaf, "op_defleaf", kTextKinds);
SESSION_PREF(kOpDefPhrs, "op_defphrs", kTextKinds);
SESSION_PREF(kOpDefComb, "op_defcomb", kTextKinds);
SESSION_PREF(kAutomatch, "automatch", kYesNoKinds);
SESSION_PREF(kAutocreate, "autocreate", kYesNoKinds);
SESSION_PREF(kAutowild, "autowild", kYesNoKinds);
SESSION_PREF(kAutohyphen, "autohyphen", kYesNoKinds);
SESSION_PREF(kAutoop, "autoop", kYesNoKinds);
SESSION_PREF(kForceCase, "force_case", kYesNoKinds);
SESSION_PREF(kForceMany, "force_many", kYesNoKinds);
SESSION_PREF(kForceOparg, "force_oparg", kNumberKinds);
SESSION_PREF(kDeffield, "deffield", kTextKinds);
#undef SESSION_PREF
// These keys sit below _bplus_parser_cfg and not at the top of the tree, so PREF_node does not
// find them. PREF_qparser reads them by the same names, and the two sets must stay in step.
const CdbDef* const kParserChildren[] = {&kOpDefLeaf,  &kOpDefPhrs,  &kOpDefComb, &kAutomatch, &kAutocreate,
                                         &kAutowild,   &kAutohyphen, &kAutoop,    &kForceCase, &kForceMany,
                                         &kForceOparg, &kDeffield,   nullptr};
// A minimum of 0 values lets the section be written without a mode. PREF_qparser then keeps the
// mode its caller passed and still reads the children.
const CdbDef kParserCfg{.name = "_bplus_parser_cfg",
                        .key = 0,
                        .min_values = 0,
                        .max_values = 1,
                        .kinds = kModeKinds,
                        .children = kParserChildren,
                        .flags = 0,
                        .letter = -1};

// Gives the task's state, creating it on first use; null means that creation failed. Functions
// that add to the tree start here, while the lookups test gsv->prefs themselves.
PrefState* State(Gsv* gsv) {
  if (gsv->prefs == nullptr && PREF_create(gsv) != 0) return nullptr;
  return gsv->prefs;
}

// Searches only the direct children of the root and returns the first match that is not marked as
// a duplicate, so a repeated key yields the node that won. With set_only, nodes without the set
// flag are passed over too; PREF_settext turns that off to reuse such a node.
CdbNode* FirstNamed(Gsv* gsv, const char* name, bool set_only) {
  PrefState* s = gsv->prefs;
  if (s == nullptr || s->root == nullptr || name == nullptr) return nullptr;
  for (CdbNode* c = s->root->child; c != nullptr; c = c->next) {
    if (c->name == nullptr || (set_only && (c->flags & kCdbSet) == 0)) continue;
    if ((c->flags & kCdbDuplicate) != 0) continue;
    if (gsv->lng.fold_compare(gsv, c->name, name) == 0) return c;
  }
  return nullptr;
}

// Applies one changed task option; false when it failed.
bool ApplyOption(Gsv* gsv, CdbNode* node) {
  // A node without a value ("/_pref=datefmt") leaves the setting as it is.
  if (node->count == 0) return true;
  const char* name = node->name;
  // Names compare through the task's language services with case folded, so the spelling in the
  // node may differ from the one in the definition.
  auto is = [&](const char* w) { return gsv->lng.fold_compare(gsv, name, w) == 0; };
  // The converted value serves the numeric options and the text as written serves the others, so
  // the definitions must have been applied before this point.
  const intptr_t value = node->count > 0 ? node->values[0].value : 0;
  const char* text = node->count > 0 ? node->values[0].text : nullptr;
  if (is("datefmt")) return DATE_setorder(gsv, text) == 0;
  if (is("charmap")) {
    // The preference's level sits between the start option and the argument.
    const LngServices* lng = LngGetServices();
    // A missing language service, setter or text counts as success: there is nothing to switch,
    // and PREF_apply should not report a failure for it.
    return lng == nullptr || lng->set == nullptr || text == nullptr || lng->set(gsv, text, 2) == 0;
  }
  if (is("_max_files")) {
    // The file pool's limit; the file layer sets it.
    const EngIoHooks* io = ENG_iohooks();
    // Without an installed file layer the option is passed over and counts as applied. The change
    // flag is already cleared by then, so it is not tried again until the preference changes.
    if (io == nullptr || io->option == nullptr || text == nullptr) return true;
    return io->option(gsv, "_max_files", text, nullptr) == 0;
  }
  if (is("data_path") || is("tmp_dir")) {
    const EngIoHooks* io = ENG_iohooks();
    if (io == nullptr || io->option == nullptr || text == nullptr) return true;
    // The hook gets the fixed lower-case name and not the node's own spelling. The preference
    // file's name goes along as a fourth argument, which _max_files leaves null.
    return io->option(gsv, is("tmp_dir") ? "tmp_dir" : "data_path", text, gsv->prefs->filename) == 0;
  }
  if (is("date_export")) {
    // Only the reset is triggered here; the new text is not passed on and stays in the tree.
    DATE_resetexport(gsv);
  } else if (is("_debug")) {
    gsv->debug = static_cast<uint16_t>(value);
  } else if (is("nice")) {
    ENG_nice(gsv, static_cast<int>(value));
  } else if (is("_free_files")) {
    ENG_setfreefiles(gsv, static_cast<int>(value));
  } else if (is("_gmtoff")) {
    DATE_setgmtoff(gsv, static_cast<int>(value));
  } else if (is("_max_allocs")) {
    MEM_limit(gsv, static_cast<int>(value));
  }
  // _pwd_file and USER are read on demand.
  return true;
}

}  // namespace

// PREF_apply walks this list from the front, so its order is the order in which options take
// effect: charmap, for example, is set before datefmt. The closing null ends every loop over it.
const CdbDef* const kPrefTaskOptions[] = {&kDataPath, &kTmpDir,   &kCharmap,   &kDatefmt,   &kDateExport,
                                          &kDebug,    &kMaxFiles, &kNice,      &kFreeFiles, &kPwdFile,
                                          &kUser,     &kGmtOff,   &kMaxAllocs, nullptr};
// The operator and auto keys are missing here because they are reached as children of kParserCfg.
const CdbDef* const kPrefSessionPrefs[] = {&kPartIndex,  &kDisearch,       &kOptimize,       &kSysTopics,
                                           &kUsrTopics,  &kSysTopicsIndex, &kUsrTopicsIndex, &kAltTopicsIndex,
                                           &kThesaurus,  &kAssistWords,    &kAssistSuggest,  &kAssistChoices,
                                           &kAssistTypo, &kPartList,       &kUninvert,       &kQuestion,
                                           &kRetrieval,  &kPartSource,     &kParserCfg,      nullptr};

// Returns 0 at once when the state exists, so it may be called repeatedly.
int PREF_create(Gsv* gsv) {
  if (gsv->prefs != nullptr) return 0;
  auto* s = static_cast<PrefState*>(HEAP_alloc(gsv, gsv->heap, sizeof(PrefState), kColourDefault));
  if (s == nullptr) return kMsgCdbNoMemory;
  // The tree is made before gsv->prefs is set. A failure therefore leaves no half-built state
  // behind, and the next call starts afresh.
  if (CDB_create(gsv, &s->root, kPrefModule) != 0) {
    HEAP_free(gsv, gsv->heap, s);
    return kMsgCdbNoMemory;
  }
  gsv->prefs = s;
  // Registered only after success, so that the exit function finds a complete state to release.
  ENG_pushexit(gsv, PREF_free);
  return 0;
}

// Does nothing when the state is already gone, so an explicit call followed by the one at task
// exit does no harm. Nodes and the file name buffer obtained earlier are invalid afterwards.
void PREF_free(Gsv* gsv) {
  PrefState* s = gsv->prefs;
  if (s == nullptr) return;
  // Detached before the release, so code that looks at gsv->prefs meanwhile finds null and not a
  // tree being torn down.
  gsv->prefs = nullptr;
  CDB_free(gsv, s->root);
  HEAP_free(gsv, gsv->heap, s);
}

// Creates the tree if needed, so null means failure and not merely that there are no preferences.
CdbNode* PREF_root(Gsv* gsv) {
  PrefState* s = State(gsv);
  return s != nullptr ? s->root : nullptr;
}

// The result is the state's own buffer and not a copy: the next PREF_loaddefaults overwrites it
// and PREF_free releases it.
char* PREF_filename(Gsv* gsv) {
  PrefState* s = State(gsv);
  return s != nullptr ? s->filename : nullptr;
}

// Lists are remembered by address, not by content, so a list must stay in place as long as the
// state, and PREF_settext walks them again later.
int PREF_adddefs(Gsv* gsv, const CdbDef* const* defs) {
  PrefState* s = State(gsv);
  if (s == nullptr) return -2;
  bool known = false;
  // A list that is already registered takes no second slot, which lets PREF_apply pass the task
  // options on every call.
  for (const CdbDef* const* l : s->lists) known = known || l == defs;
  if (!known) {
    int slot = -1;
    for (int i = 0; i < kPrefMaxLists && slot < 0; i++) {
      if (s->lists[i] == nullptr) slot = i;
    }
    // With all 8 slots taken, a ninth list is refused and its definitions are not applied. The
    // comma pushes the message first and then returns -2.
    if (slot < 0) return MSG_push(gsv, kMsgError, kMsgPrefLists), -2;
    s->lists[slot] = defs;
  }
  // Runs for known lists too, because nodes may have been added since the last call and still need
  // checking.
  return CDB_applydefs(gsv, s->root, defs);
}

CdbNode* PREF_node(Gsv* gsv, const char* name) { return FirstNamed(gsv, name, true); }

// Finds the first node with the key. Unlike the lookup by name, it leaves the choice of node
// wholly to CDB_nth and tests no flags itself.
CdbNode* PREF_nodebykey(Gsv* gsv, int32_t key) {
  PrefState* s = gsv->prefs;
  return s != nullptr ? CDB_nth(gsv, s->root, key, 0) : nullptr;
}

// Returns null for a value that only comes from a default. A value set by PREF_settext counts as
// explicit, since that function clears the default flag.
CdbNode* PREF_explicit(Gsv* gsv, const char* name) {
  CdbNode* n = PREF_node(gsv, name);
  return n != nullptr && (n->flags & kCdbDefault) == 0 ? n : nullptr;
}

// For a text preference the integer may be the address of the text, as PREF_settext stores it, and
// for a number it is the number itself. A result of 0 does not tell an absent key from a stored
// zero; PREF_node does.
intptr_t PREF_getstr(Gsv* gsv, const char* name) {
  CdbNode* n = PREF_node(gsv, name);
  return n != nullptr && n->count > 0 ? n->values[0].value : 0;
}

const char* PREF_gettext(Gsv* gsv, const char* name) {
  CdbNode* n = PREF_node(gsv, name);
  return n != nullptr && n->count > 0 ? n->values[0].text : nullptr;
}

int PREF_changed(Gsv* gsv, const char* name) {
  CdbNode* n = PREF_node(gsv, name);
  if (n == nullptr) return 0;
  const int changed = n->flags & kCdbChanged;
  // Only this one bit is cleared, so the set, default and save flags survive the question.
  n->flags &= static_cast<uint16_t>(~kCdbChanged);
  return changed;
}

// Keeps the caller's pointer without copying, so the text must be non-null and must live as long
// as the node uses it. PREF_setstr is the variant for short-lived text.
int PREF_settext(Gsv* gsv, const char* name, char* text) {
  PrefState* s = State(gsv);
  if (s == nullptr) return -2;
  // Nodes that are not set are accepted as well, so an existing entry is filled in and no second
  // one with the same name is made.
  CdbNode* n = FirstNamed(gsv, name, false);
  if (n == nullptr) {
    // The new node keeps a pointer to its name, so the name is copied into the tree first.
    char* copy = CDB_strdup(gsv, s->root, name);
    n = copy != nullptr ? CDB_new(gsv, s->root, s->root, nullptr, copy, 0) : nullptr;
    if (n == nullptr) return -2;
  }
  if (n->count < 1 && CDB_setcount(gsv, s->root, n, 2) != 0) return -2;
  n->values[0].text = text;
  n->values[0].length = static_cast<int16_t>(std::strlen(text));
  // The address of the text stands as the value until a definition converts it, and remains so for
  // a key no list knows.
  n->values[0].value = reinterpret_cast<intptr_t>(text);
  n->source = kCdbFromProgram;
  n->flags = static_cast<uint16_t>((n->flags & ~kCdbDefault) | kCdbChanged | kCdbSave);
  // Convert by the definition when a registered list knows the key.
  const uint16_t keep = n->flags;
  // The set flag is taken away so that after the loop it shows whether a check accepted the node;
  // the flags saved above serve as the fallback.
  n->flags &= static_cast<uint16_t>(~kCdbSet);
  // All registered lists are searched without stopping at the first match, so a key defined in two
  // lists is checked against both.
  for (const CdbDef* const* l : s->lists) {
    if (l == nullptr) continue;
    for (const CdbDef* const* d = l; *d != nullptr; d++) {
      if ((*d)->name != nullptr && gsv->lng.fold_compare(gsv, (*d)->name, name) == 0) {
        if (CDB_checknode(gsv, s->root, n, *d) != 0) return -2;
      }
    }
  }
  // Still not set, as with a key in no list: the saved flags come back with the set flag added,
  // since PREF_node would otherwise not see the value.
  if ((n->flags & kCdbSet) == 0) n->flags = keep | kCdbSet;
  // Repeated here because the check may have changed the flags, and PREF_apply acts only on nodes
  // marked as changed.
  n->flags |= kCdbChanged | kCdbSave;
  return 0;
}

// Copies the text into the tree's storage before setting it, so the caller may reuse its buffer at
// once.
int PREF_setstr(Gsv* gsv, const char* name, const char* text) {
  PrefState* s = State(gsv);
  if (s == nullptr) return -2;
  char* copy = CDB_strdup(gsv, s->root, text);
  if (copy == nullptr) return -2;
  return PREF_settext(gsv, name, copy);
}

// Only reads the file into the tree. The options take effect with a later PREF_reset or
// PREF_apply.
int PREF_loaddefaults(Gsv* gsv, const char* file, int reader_flags) {
  PrefState* s = State(gsv);
  if (s == nullptr) return -2;
  if (file == nullptr) file = kPrefDefaultFile;
  std::strncpy(s->filename, file, kPrefFileMax);
  // strncpy writes no terminator when the name has 256 characters or more; the buffer has one
  // extra byte for it. The stored name is cut in that case, but the file is opened by the full
  // one.
  s->filename[kPrefFileMax] = 0;
  struct stat st {};
  // A file that cannot be examined gets time 0 and does not stop the function; the result comes
  // from the read below.
  s->filetime = ::stat(file, &st) == 0 ? static_cast<uint32_t>(TIME_fromsys(gsv, st.st_mtime)) : 0;
  return CtlRead(gsv, s->root, file, kMsgPrefKind, reader_flags, nullptr);
}

// Checks the session preferences first and then applies the task options. Returns -2 when a
// definition list fails, otherwise what PREF_apply returns.
int PREF_reset(Gsv* gsv) {
  if (PREF_adddefs(gsv, kPrefSessionPrefs) != 0) return -2;
  return PREF_apply(gsv);
}

// Returns 0 when all went well, 1 when at least one option failed and -2 when the definitions
// could not be applied. A failing option does not keep the later ones from being tried.
int PREF_apply(Gsv* gsv) {
  if (PREF_adddefs(gsv, kPrefTaskOptions) != 0) return -2;
  int result = 0;
  for (const CdbDef* const* d = kPrefTaskOptions; *d != nullptr; d++) {
    // Asking clears the flag before the option is applied, so an option that fails is not retried
    // until it is changed again.
    if (!PREF_changed(gsv, (*d)->name)) continue;
    CdbNode* n = PREF_node(gsv, (*d)->name);
    if (n != nullptr && !ApplyOption(gsv, n)) result = 1;
  }
  return result;
}

// Works in two passes: options with a name of their own go through ArgsParse, then the _pref forms
// are picked out of the remaining words. Both add nodes to the tree, and PREF_apply at the end
// checks and applies them together.
int PREF_fromargs(Gsv* gsv, int* argc, char*** argv) {
  PrefState* s = State(gsv);
  if (s == nullptr) return -2;
  bool ok = true;
  std::vector<ArgsOption> options;
  for (const CdbDef* const* d = kPrefTaskOptions; *d != nullptr; d++) {
    if ((*d)->letter != -1) options.push_back(ArgsOption{(*d)->letter, (*d)->name, kArgText});
  }
  // Runs parallel to the options: values[i] belongs to options[i], so both must keep the same
  // length and order.
  std::vector<ArgsValue> values(options.size());
  if (argc != nullptr && argv != nullptr && *argv != nullptr) {
    ok = ArgsParse(gsv, argc, argv, static_cast<int>(options.size()), options.data(), values.data()) == 0;
  }
  for (size_t i = 0; ok && i < options.size(); i++) {
    if (values[i].set == 0 || values[i].text() == nullptr) continue;
    // Name and text are copied into the tree because the node outlives both the local vectors and
    // the argument array.
    char* name = CDB_strdup(gsv, s->root, options[i].name);
    char* text = CDB_strdup(gsv, s->root, values[i].text());
    CdbNode* n =
        name != nullptr && text != nullptr ? CDB_new(gsv, s->root, s->root, nullptr, name, 0) : nullptr;
    if (n == nullptr || CDB_setcount(gsv, s->root, n, 2) != 0) {
      ok = false;
      break;
    }
    n->values[0].text = text;
    n->values[0].length = static_cast<int16_t>(std::strlen(text));
    n->source = kCdbFromArgs;
  }
  if (ok) ok = CDB_applydefs(gsv, s->root, kPrefTaskOptions) == 0;
  // "-_pref name:value" and "/_pref=name:value".
  if (ok && argc != nullptr && argv != nullptr && *argv != nullptr) {
    char** v = *argv;
    int i = 0;
    while (ok && i < *argc) {
      const char* a = v[i];
      const char* word = nullptr;
      int used = 0;
      if (a != nullptr && a[0] == '-' && gsv->lng.fold_compare(gsv, a + 1, "_pref") == 0) {
        // The dash form needs a following word. One that starts with a dash is taken for the next
        // option, so "-_pref -x" is an error.
        if (i + 1 >= *argc || v[i + 1] == nullptr || v[i + 1][0] == '-') {
          ok = false;
          break;
        }
        word = v[i + 1];
        used = 2;
      } else if (a != nullptr && a[0] == '/' && gsv->lng.fold_compare_n(gsv, a + 1, "_pref", 5) == 0 &&
                 (a[6] == '=' || a[6] == 0)) {
        // In "/_pref=nice:5" index 6 is the equals sign and index 7 starts the word. Both "/_pref"
        // and "/_pref=" fail here, while "/_prefix" never gets this far because index 6 is a
        // letter.
        if (a[6] != '=' || a[7] == 0) {
          ok = false;
          break;
        }
        word = a + 7;
        used = 1;
      }
      if (word == nullptr) {
        i++;
        continue;
      }
      // Only the first colon splits, so "data_path:a:b" gives the name data_path and the value
      // "a:b". Without a colon the whole word is the name and the node stays without a value.
      const char* colon = std::strchr(word, ':');
      char* name = colon != nullptr ? CDB_strndup(gsv, s->root, word, static_cast<size_t>(colon - word))
                                    : CDB_strdup(gsv, s->root, word);
      CdbNode* n = name != nullptr ? CDB_new(gsv, s->root, s->root, nullptr, name, 0) : nullptr;
      if (n == nullptr) {
        ok = false;
        break;
      }
      n->source = kCdbFromArgs;
      if (colon != nullptr) {
        const char* value = colon + 1;
        while (*value == ' ' || *value == '\t') value++;
        char* text = CDB_strdup(gsv, s->root, value);
        if (text == nullptr || CDB_setcount(gsv, s->root, n, 2) != 0) {
          ok = false;
          break;
        }
        n->values[0].text = text;
        n->values[0].length = static_cast<int16_t>(std::strlen(text));
      }
      // Closes the gap, moving the null after the last argument too. With 4 arguments and 2 used
      // at index 1, slot 1 takes slot 3 and slot 2 takes the null, leaving 2. The index stays put,
      // because the next word has moved into its place.
      for (int k = i; k + used <= *argc; k++) v[k] = v[k + used];
      *argc -= used;
    }
  }
  if (!ok) return MSG_push(gsv, kMsgError, kMsgPrefArgs), -2;
  return PREF_apply(gsv);
}

namespace {

// One pointer for the whole process, not per task, and null until PREF_setoptable is called. Only
// the address is kept, so the table must outlive its use.
const PrefOpTable* g_optable = nullptr;

// Adds the Many bit unless the table says the operator does not take it; without a table the bit
// is added. kOpStem, for example, turns from 0x13 into 0x413.
uint32_t WithMany(Gsv* gsv, uint32_t code) {
  if (g_optable != nullptr && g_optable->allows_many != nullptr && !g_optable->allows_many(gsv, code))
    return code;
  return code | kOpMany;
}

// The found flag separates an absent key from one present without a value, as both return 0. The
// second case does overwrite a default, so a bare "automatch" turns it off.
intptr_t ChildValue(Gsv* gsv, CdbNode* section, const char* name, bool* found) {
  for (CdbNode* c = section->child; c != nullptr; c = c->next) {
    if (c->name == nullptr || gsv->lng.fold_compare(gsv, c->name, name) != 0) continue;
    *found = true;
    return c->count > 0 ? c->values[0].value : 0;
  }
  *found = false;
  return 0;
}

// Returns null both for an absent key and for one without a value, so in either case the mode's
// default stands.
const char* ChildText(Gsv* gsv, CdbNode* section, const char* name) {
  for (CdbNode* c = section->child; c != nullptr; c = c->next) {
    if (c->name != nullptr && gsv->lng.fold_compare(gsv, c->name, name) == 0) {
      return c->count > 0 ? c->values[0].text : nullptr;
    }
  }
  return nullptr;
}

}  // namespace

void PREF_setoptable(const PrefOpTable* table) { g_optable = table; }

// Needs an installed table: before that, each name ends in the error, as does a null name, which
// is reported as an empty string.
uint32_t PREF_oplookup(Gsv* gsv, const char* name) {
  const uint32_t code = g_optable != nullptr && g_optable->lookup != nullptr && name != nullptr
                            ? g_optable->lookup(gsv, name)
                            : 0;
  if (code == 0) MSG_push(gsv, kMsgError, kMsgQpOperator, name != nullptr ? name : "");
  return code;
}

// Fills the mode's defaults first and then lets the section override them key by key. With
// is_section nonzero the node itself is the section; with 0 its children are searched for
// "qparser". The caller releases the result with PREF_qparserfree.
int PREF_qparser(Gsv* gsv, int mode, CdbNode* node, int is_section, QpOptions** out) {
  *out = nullptr;
  CdbNode* section = node;
  if (node != nullptr && is_section == 0) {
    section = nullptr;
    for (CdbNode* c = node->child; c != nullptr && section == nullptr; c = c->next) {
      if (c->name != nullptr && gsv->lng.fold_compare(gsv, c->name, "qparser") == 0) section = c;
    }
  }
  // A mode written in the section beats the caller's, and this has to happen before the defaults
  // are chosen.
  if (section != nullptr && section->count > 0) mode = static_cast<int>(section->values[0].value);
  // Zeroed, so a mode other than the two below starts with no operators and all switches off.
  QpOptions block{};
  if (mode == kQpSimple) {
    // The Many bit is added only to these defaults. An operator named in the section is stored
    // with exactly the code the table returns.
    block.def_leaf = WithMany(gsv, kOpStem);
    block.def_phrase = WithMany(gsv, kOpPhrase);
    block.def_combiner = kOpAccrue;
    block.automatch = 1;
    block.autowild = 1;
  } else if (mode == kQpBplus) {
    block.def_leaf = kOpTopic;
    block.autoop = 1;
  }
  int result = 1;
  const char* deffield = nullptr;
  if (section != nullptr) {
    result = 0;
    struct OpKey {
      const char* name;
      uint32_t* field;
    } ops[] = {{"op_defleaf", &block.def_leaf},
               {"op_defphrs", &block.def_phrase},
               {"op_defcomb", &block.def_combiner}};
    for (const OpKey& k : ops) {
      const char* text = ChildText(gsv, section, k.name);
      if (text == nullptr) continue;
      const uint32_t code = PREF_oplookup(gsv, text);
      // The loop goes on after an unknown name, so all bad operators of a section are reported in
      // one run.
      if (code == 0) result = -2;
      *k.field = code;
    }
    struct FlagKey {
      const char* name;
      uint32_t* field;
    } flags[] = {{"automatch", &block.automatch},   {"autocreate", &block.autocreate},
                 {"autowild", &block.autowild},     {"autohyphen", &block.autohyphen},
                 {"autoop", &block.autoop},         {"force_case", &block.force_case},
                 {"force_many", &block.force_many}, {"force_oparg", &block.force_oparg}};
    for (const FlagKey& k : flags) {
      bool found = false;
      const intptr_t v = ChildValue(gsv, section, k.name, &found);
      if (found) *k.field = static_cast<uint32_t>(v);
    }
    // Still points into the tree; the copy made below frees the options from the tree's lifetime.
    deffield = ChildText(gsv, section, "deffield");
  }
  // Leaves before anything is allocated, so there is nothing to release and *out stays null.
  if (result == -2) return -2;
  auto* copy = static_cast<QpOptions*>(HEAP_alloc(gsv, gsv->heap, sizeof(QpOptions), kColourDefault));
  if (copy == nullptr) return MSG_push(gsv, kMsgError, kMsgQpNoMemory), -2;
  *copy = block;
  if (deffield != nullptr) {
    copy->deffield = HEAP_strdup(gsv, gsv->heap, deffield, kColourDefault);
    if (copy->deffield == nullptr) {
      // The half-made block is released here, as the caller never receives a pointer to it.
      HEAP_free(gsv, gsv->heap, copy);
      return MSG_push(gsv, kMsgError, kMsgQpNoMemory), -2;
    }
  }
  *out = copy;
  // Both 0 and 1 come with a block that the caller owns; only -2 comes without one.
  return result;
}

// Accepts null, so it can follow a failed PREF_qparser. The field name goes first, because the
// block holds the only pointer to it.
void PREF_qparserfree(Gsv* gsv, QpOptions* block) {
  if (block == nullptr) return;
  if (block->deffield != nullptr) HEAP_free(gsv, gsv->heap, block->deffield);
  HEAP_free(gsv, gsv->heap, block);
}
