/*
 * Turns one query word into a small query tree, from its hyphen marks or from a thesaurus, typo or
 * suggestion table, and opens word leaves on the result. Each session has one assist record, made
 * on first use, which owns the partition directory, the assist tables and their in-memory indexes
 * until AssistClose. Tables are opened when an operator first needs them, and a failed open is
 * remembered. In evaluation LeafWordOpen asks ThesExpand or HyphenExpand for a tree, rebuilds the
 * leaf's state on it and releases the tree; without one it keeps a copy of the word.
 * LeafWordInstall has to run before word leaves are opened this way.
 */
#include "fulltext/query/thesaurus.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/phrase_parser.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/access.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The array's size counts its final zero, which must not take part in the comparisons or the steps
// over a mark.
constexpr size_t kMarkLength = sizeof kHyphenMark - 1;

}  // namespace

// Writes the spellings of a marked word as a query text and has the parser build the tree. Returns
// 0 with the node, 1 when there is no mark after the leading ones, so the caller can treat the
// word as plain, and -2 when the tree cannot be built.
int HyphenExpand(Gsv* gsv, OpCode op, const char* pattern, int word_class, TpcNodeId* node) {
  *node = 0;
  if (pattern == nullptr) return 1;
  while (std::strncmp(pattern, kHyphenMark, kMarkLength) == 0) pattern += kMarkLength;
  // Parts between the first two marks; the rest, with its marks as '-', is
  // the last part.
  std::vector<std::string> parts;
  const char* at = pattern;
  // At most two parts are cut off here, which keeps the number of spellings fixed. With "^" for
  // the mark, a^b^c^d gives "a", "b" and the last part "c-d".
  while (parts.size() < 2) {
    const char* mark = std::strstr(at, kHyphenMark);
    if (mark == nullptr) break;
    parts.emplace_back(at, static_cast<size_t>(mark - at));
    at = mark + kMarkLength;
  }
  if (parts.empty()) return 1;
  std::string last;
  for (const char* c = at; *c != 0;) {
    if (std::strncmp(c, kHyphenMark, kMarkLength) == 0) {
      last += '-';
      c += kMarkLength;
    } else {
      last += *c++;
    }
  }
  parts.push_back(last);
  std::string text;
  // Parts "e" and "mail" give "email, e mail, e-mail". The commas separate alternatives, and the
  // blank makes a phrase under the options set below.
  if (parts.size() == 2) {
    const std::string& a = parts[0];
    const std::string& b = parts[1];
    text = a + b + ", " + a + " " + b + ", " + a + "-" + b;
  } else {
    // Parts a, b and c give "abc, ab c, a bc, a b c, a-b-c": joined, split at either place, split
    // at both, and hyphenated.
    const std::string& a = parts[0];
    const std::string& b = parts[1];
    const std::string& d = parts[2];
    text = a + b + d + ", " + a + b + " " + d + ", " + a + " " + b + d + ", " + a + " " + b + " " + d + ", " +
           a + "-" + b + "-" + d;
  }
  PqOptions options{};
  // A case-sensitive operator must look for the exact words; otherwise the stem is used.
  PqOptSet(&options, kOptDefLeaf,
           static_cast<int32_t>((op & kOpCase) != 0 ? (kOpRowWord | kOpCase) : kOpRowStem));
  PqOptSet(&options, kOptDefPhrase, kOpRowPhrase);
  PqOptSet(&options, kOptDefComb, static_cast<int32_t>(kOpRowAny | (op & kOpMany)));
  PqOptSet(&options, kOptAutoWild, 1);
  PqOptSet(&options, kOptForceOparg, word_class);
  return TpcTreeBuild(gsv, &options, text.c_str(), nullptr, nullptr, node, nullptr, nullptr) == 0 ? 0 : -2;
}

// ---- The assist record ---------------------------------------------------

namespace {

constexpr OpCode kOpRowThesaurus = 21;
constexpr OpCode kOpRowSubstring = 28;
constexpr OpCode kOpRowTypo = 35;
constexpr OpCode kOpRowSuggest = 36;

// The slots index the record's arrays, and kSlotCount gives their size. Several operators can
// share a slot, and with it one open table.
enum AssistSlot : int { kSlotWords, kSlotChoices, kSlotTypo, kSlotSuggest, kSlotThesaurus, kSlotCount };

struct AssistRow {
  OpCode op;
  const char* setting;
  const char* extension;
  const char* file;  // in the collection, or null
  int slot;
  // A field the table must have for this operator, or null when any table of the kind will do.
  const char* required;
};

// The first four rows share the word table and differ in the index field they need. The thesaurus
// has no file in the collection, so without a setting it is searched for under its default name.
constexpr AssistRow kAssistRows[] = {
    {kOpRowWord, "_assist_words", "wld", "words.wld", kSlotWords, nullptr},
    {kOpRowCase, "_assist_words", "wld", "words.wld", kSlotWords, "CASEDEX"},
    {kOpRowStem, "_assist_words", "wld", "words.wld", kSlotWords, "STEMDEX"},
    {kOpRowSoundex, "_assist_words", "wld", "words.wld", kSlotWords, "SOUNDEX"},
    {kOpRowSubstring, "_assist_choices", "chd", "choices.chd", kSlotChoices, nullptr},
    {kOpRowTypo, "_assist_typo", "thd", "typo.thd", kSlotTypo, nullptr},
    {kOpRowSuggest, "_assist_suggest", "thd", "suggest.thd", kSlotSuggest, nullptr},
    {kOpRowThesaurus, "thesaurus", "syd", nullptr, kSlotThesaurus, nullptr},
};

constexpr char kDefaultThesaurus[] = "thesaurus";

struct AssistRecord {
  SdbTable* directory = nullptr;
  int partname = -1;
  std::string directory_path;
  SdbTable* tables[kSlotCount] = {};
  // Set when an open fails and not cleared while the record lives, so each later use of the slot
  // fails at once instead of searching for the file again.
  bool failed[kSlotCount] = {};
  ThesIndex* indexes[kSlotCount] = {};  // the databases read into memory
  OpCode thes_op = 0;
  int thes_flags = 0;
  PqOptions thes_options{};
  std::string thes_deffield;
  // Bit n stands for operator row n. Rows 35 and 36 need more than 32 bits.
  uint64_t reported = 0;  // operator rows reported as unavailable
};

std::mutex& AssistLock() {
  static std::mutex lock;
  return lock;
}
// Callers hold AssistLock while they use the map.
std::unordered_map<Gsv*, std::unique_ptr<AssistRecord>>& Records() {
  static std::unordered_map<Gsv*, std::unique_ptr<AssistRecord>> records;
  return records;
}

void AssistExit(Gsv* gsv) { AssistClose(gsv); }

// The lock covers the map and not the record it returns. The pointer stays valid until
// AssistClose, as the map owns the record through a unique_ptr.
AssistRecord* Record(Gsv* gsv, bool make) {
  std::lock_guard<std::mutex> hold(AssistLock());
  auto it = Records().find(gsv);
  if (it != Records().end()) return it->second.get();
  if (!make) return nullptr;
  auto record = std::make_unique<AssistRecord>();
  AssistRecord* r = record.get();
  Records()[gsv] = std::move(record);
  // Registered once per record made. A record made again after AssistClose registers again, which
  // is harmless, because AssistClose returns at once when the session has no record.
  ENG_atexit(gsv, AssistExit);
  return r;
}

// Compares the low byte, so modifiers such as kOpCase or kOpMany do not hide the row.
const AssistRow* RowOf(OpCode op) {
  for (const AssistRow& r : kAssistRows) {
    if (r.op == (op & 0xFF)) return &r;
  }
  return nullptr;
}

bool HasExtension(const std::string& path) {
  // A dot counts if it comes after the last separator: "lists.d/words" has no extension,
  // "lists.d/words.wld" has one.
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool Exists(const std::string& path) {
  // The error code overload reports a failure as false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Opens the table of a row; null when it cannot be found or read.
SdbTable* OpenRow(Gsv* gsv, AssistRecord* r, const AssistRow& row) {
  std::string path;
  const char* setting = PREF_gettext(gsv, row.setting);
  if (setting != nullptr && *setting != 0) {
    // A setting of "-" switches the table off, even if the collection has one.
    if (std::strcmp(setting, "-") == 0) return nullptr;
    path = setting;
    if (!HasExtension(path)) {
      const std::string base = path;
      path = base + "." + row.extension;
      // A thesaurus setting without an extension is tried as ".syd" first and then as ".thd"; the
      // other kinds have one extension.
      if (row.slot == kSlotThesaurus && !Exists(path)) path = base + ".thd";
    }
  } else if (row.file != nullptr) {
    if (r->directory_path.empty()) return nullptr;
    // The collection's files lie beside its partition directory: for "/col/parts/x.pdd" the word
    // table is "/col/parts/words.wld".
    path = (std::filesystem::path(r->directory_path).parent_path() / row.file).string();
  } else {
    char found[kPathMax] = "";
    const std::string syd = std::string(kDefaultThesaurus) + "." + row.extension;
    const std::string thd = std::string(kDefaultThesaurus) + ".thd";
    if (IO_findfile(gsv, nullptr, syd.c_str(), found, 3) == 0 ||
        IO_findfile(gsv, nullptr, thd.c_str(), found, 3) == 0) {
      path = found;
    } else {
      return nullptr;
    }
  }
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, path.c_str(), 0) != 0) return nullptr;
  if (row.required != nullptr && SdbFieldFind(gsv, table, row.required) < 0) {
    SdbClose(gsv, table);
    return nullptr;
  }
  // A synonym or typo database is read into memory whole, or refused.
  if ((row.slot == kSlotThesaurus || row.slot == kSlotTypo) &&
      ThesIndexLoad(gsv, table, &r->indexes[row.slot]) != 0) {
    SdbClose(gsv, table);
    return nullptr;
  }
  if (row.slot == kSlotThesaurus) {
    if (ThesQparser(gsv, table, &r->thes_options, &r->thes_op, &r->thes_flags) != 0) {
      // The index was loaded just above and the caller gets no table, so both are released here
      // and the slot's pointer is cleared.
      ThesIndexFree(r->indexes[row.slot]);
      r->indexes[row.slot] = nullptr;
      SdbClose(gsv, table);
      return nullptr;
    }
    // The record keeps its own copy of the default field.
    if (r->thes_options.builder_texts[0] != nullptr) {
      r->thes_deffield = r->thes_options.builder_texts[0];
      HEAP_free(gsv, gsv->heap, const_cast<char*>(r->thes_options.builder_texts[0]));
      r->thes_options.builder_texts[0] = nullptr;
    }
  }
  return table;
}

// Leaves directory_path as it is, since AssistOpen(-1) and OpenRow still need it afterwards.
void CloseDirectory(Gsv* gsv, AssistRecord* r) {
  if (r->directory != nullptr) SdbClose(gsv, r->directory);
  r->directory = nullptr;
  r->partname = -1;
}

}  // namespace

// A path opens path + ".pdd", null closes the directory, and the pointer value -1 opens the
// remembered one again. That value is compared first because it must not be read as a string.
int AssistOpen(Gsv* gsv, const char* path) {
  AssistRecord* r = Record(gsv, true);
  std::string target;
  if (path == reinterpret_cast<const char*>(static_cast<intptr_t>(-1))) {
    target = r->directory_path;
  } else if (path != nullptr) {
    target = std::string(path) + ".pdd";
  }
  CloseDirectory(gsv, r);
  if (path == nullptr || target.empty()) return 0;
  r->directory_path = target;
  // The field is looked up once the open has succeeded. A directory without it is closed again, so
  // an open directory always has a valid partname.
  if (SdbOpen(gsv, &r->directory, target.c_str(), 0) != 0 ||
      (r->partname = SdbFieldFind(gsv, r->directory, "_PDD_PARTNAME")) < 0) {
    CloseDirectory(gsv, r);
    MSG_push(gsv, kMsgError, kMsgAssistDirectory, path);
    return -2;
  }
  return 0;
}

void AssistClose(Gsv* gsv) {
  // The record is taken out of the map under the lock and closed after the lock is released, so
  // slow closes do not hold up other sessions.
  std::unique_ptr<AssistRecord> record;
  {
    std::lock_guard<std::mutex> hold(AssistLock());
    auto it = Records().find(gsv);
    if (it == Records().end()) return;
    record = std::move(it->second);
    Records().erase(it);
  }
  CloseDirectory(gsv, record.get());
  for (SdbTable*& t : record->tables) {
    if (t != nullptr) SdbClose(gsv, t);
    t = nullptr;
  }
  for (ThesIndex*& x : record->indexes) {
    ThesIndexFree(x);
    x = nullptr;
  }
}

const ThesIndex* ThesIndexOf(Gsv* gsv, OpCode op, SdbTable* table) {
  AssistRecord* r = Record(gsv, false);
  const AssistRow* row = RowOf(op);
  // The index belongs to the record's own table, so another table gets null even for the same
  // operator. The suggestion slot has no index, as OpenRow loads one for the thesaurus and typo
  // slots alone.
  if (r == nullptr || row == nullptr || table == nullptr || r->tables[row->slot] != table) return nullptr;
  return r->indexes[row->slot];
}

// Operator 0 asks for the partition directory, which AssistOpen must have opened; other operators
// open their slot's table on first use. The table stays the record's, so callers must not close
// it. Returns 0 or -2.
int ThesFileOpen(Gsv* gsv, OpCode op, SdbTable** table, int* field) {
  *table = nullptr;
  if (field != nullptr) *field = -1;
  AssistRecord* r = Record(gsv, true);
  if (op == 0) {
    if (r->directory == nullptr) return -2;
    *table = r->directory;
    if (field != nullptr) *field = r->partname;
    return 0;
  }
  const AssistRow* row = RowOf(op);
  if (row == nullptr || r->failed[row->slot]) return -2;
  if (r->tables[row->slot] == nullptr) {
    r->tables[row->slot] = OpenRow(gsv, r, *row);
    if (r->tables[row->slot] == nullptr) {
      r->failed[row->slot] = true;
      return -2;
    }
  }
  // The slot may have been opened for an operator that needs no field. If the plain word operator
  // opened "words.wld", the Soundex operator still has to find "SOUNDEX" in it. A miss here does
  // not mark the slot as failed, so the others go on using it.
  if (row->required != nullptr && SdbFieldFind(gsv, r->tables[row->slot], row->required) < 0) return -2;
  *table = r->tables[row->slot];
  return 0;
}

// Returns the stamp in row 0, or -1 when the table, its field or the value cannot be had.
int32_t ThesStampCheck(Gsv* gsv, OpCode op) {
  SdbTable* table = nullptr;
  if (ThesFileOpen(gsv, op, &table, nullptr) != 0) return -1;
  const int field = SdbFieldFind(gsv, table, "THDSTAMP");
  int32_t stamp = 0;
  if (field < 0 || SdbFieldReadInt(gsv, table, field, 0, &stamp) != 0) return -1;
  return stamp;
}

// Returns 1 when it posts the warning and 0 when the operator was reported before. Operators
// outside the list, such as the substring one, warn on each call.
int ThesUnavailable(Gsv* gsv, OpCode op) {
  AssistRecord* r = Record(gsv, true);
  const OpCode row = op & 0xFF;
  const bool once = row == kOpRowCase || row == kOpRowStem || row == kOpRowSoundex ||
                    row == kOpRowThesaurus || row == kOpRowTypo || row == kOpRowSuggest;
  if (once) {
    const uint64_t bit = uint64_t{1} << row;
    if ((r->reported & bit) != 0) return 0;
    r->reported |= bit;
  }
  MSG_push(gsv, kMsgWarn, kMsgAssistMissing, OpName(gsv, row, 0));
  return 1;
}

// A word with an entry becomes the tree of its expansion text; one without an entry, or without a
// table, becomes a single leaf. Only a real failure gives -2, so a missing table does not stop the
// query.
int ThesExpand(Gsv* gsv, OpCode op, const char* word, int word_class, TpcNodeId* node) {
  *node = 0;
  AssistRecord* r = Record(gsv, true);
  const bool thesaurus = (op & 0xFF) == kOpRowThesaurus;
  SdbTable* table = nullptr;
  const bool open = ThesFileOpen(gsv, op, &table, nullptr) == 0;
  auto plain = [&]() {
    // The database's own operator is used if flag bit 1 says it has one; otherwise the leaf is a
    // stem. The Many modifier carries over from the query.
    OpCode leaf = thesaurus && open && (r->thes_flags & 2) != 0 ? (r->thes_op & 0xFF) : kOpRowStem;
    if (leaf == 0) leaf = kOpRowStem;
    leaf |= op & kOpMany;
    Kb* kb = KbDefault(gsv, nullptr);
    if (kb == nullptr) return -2;
    return TpcNodeFindOrMake(gsv, kb, node, nullptr, word, leaf, word_class, 1) < 0 ? -2 : 0;
  };
  if (!open) {
    ThesUnavailable(gsv, op);
    return plain();
  }
  char* text = nullptr;
  if (ThesLookup(gsv, op, word, table, &text) != 0) return -2;
  if (text == nullptr) return plain();
  PqOptions options{};
  if (thesaurus && (r->thes_flags & 1) != 0) {
    // A copy, so the settings forced below do not reach the record. The default field points into
    // the record's string, which outlives the build.
    options = r->thes_options;
    options.builder_texts[0] = r->thes_deffield.empty() ? nullptr : r->thes_deffield.c_str();
  } else {
    PqOptSet(&options, kOptDefLeaf, kOpRowStem);
    PqOptSet(&options, kOptDefPhrase, kOpRowPhrase);
    PqOptSet(&options, kOptDefComb, kOpRowAny);
  }
  // Set after either branch, so the query's own modifier and word class win over what the database
  // stores.
  PqOptSet(&options, kOptForceMany, (op & kOpMany) != 0 ? 1 : 0);
  PqOptSet(&options, kOptForceOparg, word_class);
  const int status = TpcTreeBuild(gsv, &options, text, nullptr, nullptr, node, nullptr, nullptr);
  HEAP_free(gsv, gsv->heap, text);
  return status == 0 ? 0 : -2;
}

// Frees an expansion if nothing else holds it. The node may have been found rather than made, so
// one with a parent or a name is left alone.
void ThesExpandFree(Gsv* gsv, TpcNodeId node) {
  // An expansion is a combiner over lists over leaves: a few levels deep.
  constexpr int kExpansionDepth = 8;
  if (node == 0 || TpcParentCount(gsv, node) != 0) return;
  const char* name = TpcNodeGetText(gsv, node, kTpcName);
  if (name != nullptr && name[0] != 0) return;
  TpcNodeFree(gsv, node, kExpansionDepth);
}

// ---- Word leaves of evaluation -------------------------------------------

namespace {

// The state of a plain word leaf: its class and a copy of its word.
struct LeafWordState {
  int32_t word_class;
  // The one byte declared is the room for the final zero; the word's bytes follow in the same
  // block.
  char word[1];
};

// Rebuilds the state on an expansion tree and lets the tree go again.
int RebuildOn(Gsv* gsv, AccessObject* state, TpcNodeId expansion, const void* argument) {
  // The tree has to live until AccessInit has finished with it, so the status is kept and the tree
  // released afterwards.
  const int r = AccessInit(gsv, state, expansion, argument);
  ThesExpandFree(gsv, expansion);
  return r;
}

}  // namespace

// Expanding operators and wildcards with hyphen marks hand the state over to a tree and store no
// word here. What is left ends as a plain leaf with its own copy of the word.
int LeafWordOpen(Gsv* gsv, AccessObject* state, uint32_t node, const void* argument) {
  const AccessNodeOps* ops = AccessNodeOpsGet();
  const char* text = ops->get_text != nullptr ? ops->get_text(gsv, node, kAccessAttrWord) : nullptr;
  // A copy: the knowledge base's text ring turns over while the leaf expands.
  const std::string word = text != nullptr ? text : "";
  const int32_t word_class = AccessNodeGet(gsv, node, kAccessAttrValue);
  OpCode op = state->op;
  if (OpArgKind2(gsv, op)) {
    TpcNodeId expansion = 0;
    if (ThesExpand(gsv, op, word.c_str(), word_class, &expansion) == 0 && expansion != 0) {
      DescSetWeight(gsv, node, static_cast<int>(op & 0xFF), 1);
      return RebuildOn(gsv, state, expansion, argument);
    }
    DescSetWeight(gsv, node, static_cast<int>(op & 0xFF), 0);
    // Without an expansion the leaf goes on as a stem with its modifiers kept, and the state is
    // told so that it no longer names the expanding operator.
    op = kOpRowStem | (op & kOpModMask);
    state->op = op;
  } else if ((op & 0xFF) == kOpRowWildcard && word.find(kHyphenMark) != std::string::npos) {
    TpcNodeId expansion = 0;
    const int r = HyphenExpand(gsv, op, word.c_str(), word_class, &expansion);
    if (r == 0 && expansion != 0) return RebuildOn(gsv, state, expansion, argument);
    // A result of 1 means no mark to split at, and the word goes on as a plain leaf; a negative
    // one is a failure.
    if (r < 0) return -2;
  }
  auto* leaf = static_cast<LeafWordState*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(LeafWordState) + word.size(), kColourDefault));
  if (leaf == nullptr) {
    MSG_push(gsv, kMsgError, kMsgAccessNoMemory);
    return kMsgAccessNoMemory;
  }
  leaf->word_class = word_class;
  std::memcpy(leaf->word, word.c_str(), word.size() + 1);
  state->data = leaf;
  return 0;
}

void LeafWordClose(Gsv* gsv, AccessObject* state) {
  if (state->data != nullptr) HEAP_free(gsv, gsv->heap, state->data);
  // Cleared so that a second close does nothing and LeafWordText returns null.
  state->data = nullptr;
}

// The text belongs to the state and is valid until LeafWordClose. Without a stored word it returns
// null and sets the class to 0.
const char* LeafWordText(const AccessObject* state, int32_t* word_class) {
  const auto* leaf = static_cast<const LeafWordState*>(state->data);
  if (word_class != nullptr) *word_class = leaf != nullptr ? leaf->word_class : 0;
  return leaf != nullptr ? leaf->word : nullptr;
}

void LeafWordInstall() {
  // Static, because the address is handed over and has to stay valid after this function returns.
  static const AccessClass kWordLeaves = {LeafWordOpen, LeafWordClose};
  AccessSetClass(kOpClassWord, &kWordLeaves);
}
