/*
 * Serves thesaurus files and topic sets through two built-in gateways with the same set of calls.
 * A caller opens a session on a path, opens a table on the session, then reads, tests, finds or
 * browses by key, and hands each result back to the matching free call. Table handles only point
 * to their session, so the session must outlive them. Calls that return a handle or result set it
 * to null before checking the request, and a request that KbRecord rejects gives kKbGwSize. The
 * two arrays near the end tie call names to functions, and KbGatewaysInstall registers them.
 */
#include "fulltext/query/kb_gateways.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/topics.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/synonyms.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/topic_text.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/gateway.h"
#include "fulltext/storage/kb_table.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColour = 63;
constexpr char kWordField[] = "WORD";
constexpr OpCode kThesExpansionKind = 21;
// The operators of a thesaurus that stores no parser settings.
constexpr OpCode kThesDefaultLeaf = kOpRowStem;
constexpr OpCode kThesDefaultPhrase = kOpRowPhrase;
constexpr OpCode kThesDefaultComb = kOpRowAny;
// The character that starts a node reference of a shared session.
constexpr char kNodeRefMark = 3;
// Nodes without a name are descended into at most this deep.
constexpr int kFindDepth = 32;
// Ways to ask TpcNodeResolve: Named turns a name into its node, Position turns a name into its
// place among the named nodes, and At turns a place into the node there.
constexpr int kResolveNamed = 2;
constexpr int kResolvePosition = 0;
constexpr int kResolveAt = 3;
constexpr int kInfoNameCount = 5;

// The sessions hold std::string members, so the raw heap block has to be constructed in place
// before use.
template <typename T>
T* MakeSession(Gsv* gsv) {
  void* block = HEAP_alloc(gsv, gsv->heap, sizeof(T), kColour);
  return block != nullptr ? new (block) T : nullptr;
}

// Counterpart of MakeSession: the destructor must run before the block goes back, or the memory of
// the strings would leak.
template <typename T>
void FreeSession(Gsv* gsv, T* s) {
  s->~T();
  HEAP_free(gsv, gsv->heap, s);
}

// The owner state, when there is one, is read as a path text and goes before the repository.
const char* PathOf(const GwSessionRequest* r) {
  return r->owner_state != nullptr ? static_cast<const char*>(r->owner_state) : r->repository;
}

// The name is compared under the language rules of the task. empty_ok decides a null or empty
// name: the thesaurus accepts one, the standard gateway does not.
bool TableNameIs(Gsv* gsv, const char* name, bool empty_ok) {
  if (name == nullptr || *name == 0) return empty_ok;
  return gsv->lng.fold_compare(gsv, name, kKbTableName) == 0;
}

// ---- Thesaurus gateway ----------------------------------------------------

struct ThesSession {
  // Owned by the session and used by each table opened on it.
  SdbTable* table = nullptr;
  std::string path;
  std::string canonical;
  // Builder text 0 stays null in here; ThesExpansion fills it in on a copy.
  PqOptions options;
  std::string default_field;  // the options' builder text 0, owned here
};

// Plain data without a destructor, so HandleFree can release it as a bare block. The session is
// borrowed, and the field number is looked up once, when the table is opened.
struct ThesTable {
  ThesSession* session;
  int word_field;
};

// The row of `key` in the sorted WORD field (found), or where it would go.
// -2 on a failed read.
int WordPlace(Gsv* gsv, const ThesTable* t, const char* key, int64_t* row, bool* found) {
  // A negative count means the field could not be read, which is different from an empty field
  // with 0 rows.
  const int32_t rows = SdbNumRecords(gsv, t->session->table, t->word_field);
  int32_t at = 0;
  if (rows < 0 || KbFieldPlace(gsv, t->session->table, t->word_field, rows, key, &at, found) != 0)
    return kKbGwFail;
  *row = at;
  return kKbGwOk;
}

// Opens the thesaurus and settles the parser options that later expansions use. On failure
// everything acquired so far is released and the handle stays null.
long ThesSessionNew(intptr_t context, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwSessionRequest>(request);
  if (r == nullptr) return kKbGwSize;
  const char* path = PathOf(r);
  if (path == nullptr || *path == 0) return kKbGwFail;
  auto* s = MakeSession<ThesSession>(gsv);
  if (s == nullptr) return kKbGwFail;
  s->path = path;
  std::error_code ec;
  // The form with an error code does not throw on a file system error, and it accepts a path whose
  // end does not exist. A bad path is thus left for SdbOpen to refuse.
  s->canonical = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) s->canonical = path;
  OpCode op = 0;
  int flags = 0;
  // The parser settings are read only from a table that did open. Failure can therefore come with
  // or without an open table, which is why the cleanup tests for null.
  if (SdbOpen(gsv, &s->table, s->canonical.c_str(), 0) != 0 ||
      ThesQparser(gsv, s->table, &s->options, &op, &flags) != 0) {
    if (s->table != nullptr) SdbClose(gsv, s->table);
    FreeSession(gsv, s);
    return kKbGwFail;
  }
  // The text arrives as a heap block. Moving it into default_field must come before the options
  // are reset below, since the reset would drop the only pointer to it.
  if (s->options.builder_texts[0] != nullptr) {
    s->default_field = s->options.builder_texts[0];
    HEAP_free(gsv, gsv->heap, const_cast<char*>(s->options.builder_texts[0]));
    s->options.builder_texts[0] = nullptr;
  }
  // Bit 0 clear means that no settings are stored, so whatever was read is replaced by the
  // defaults. default_field is left alone and still applies.
  if ((flags & 1) == 0) {
    s->options = PqOptions{};
    PqOptSet(&s->options, kOptDefLeaf, kThesDefaultLeaf);
    PqOptSet(&s->options, kOptDefPhrase, kThesDefaultPhrase);
    PqOptSet(&s->options, kOptDefComb, kThesDefaultComb);
  }
  *handle = s;
  // Success is reported as kGwReadOnly here, not as kKbGwOk.
  return kGwReadOnly;
}

// A null session counts as already freed. The table is closed first, while the session that holds
// it still exists.
long ThesSessionFree(intptr_t context, intptr_t session) {
  Gsv* gsv = KbContext(context);
  auto* s = reinterpret_cast<ThesSession*>(session);
  if (s == nullptr) return kKbGwOk;
  if (s->table != nullptr) SdbClose(gsv, s->table);
  FreeSession(gsv, s);
  return kKbGwOk;
}

long ThesTableNew(intptr_t context, intptr_t session, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwTableRequest>(request);
  if (r == nullptr) return kKbGwSize;
  auto* s = reinterpret_cast<ThesSession*>(session);
  // The table name may be left out, but any other name than the expected one is refused, and so is
  // a request with bit 0 of its flags set.
  if (s == nullptr || !TableNameIs(gsv, r->table_name, true) || (r->flags & 1) != 0) return kKbGwFail;
  // Found once here, so a database without the WORD field fails at opening and not at the first
  // read.
  const int field = SdbFieldFind(gsv, s->table, kWordField);
  if (field < 0) return kKbGwFail;
  auto* t = static_cast<ThesTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(ThesTable), kColour));
  if (t == nullptr) return kKbGwFail;
  *t = ThesTable{s, field};
  *handle = t;
  return kKbGwOk;
}

// Serves both gateways, because each table handle is a single heap block with nothing to destroy
// inside. The session behind it stays open.
long HandleFree(intptr_t context, intptr_t table) {
  if (table != 0) HEAP_free(KbContext(context), KbContext(context)->heap, reinterpret_cast<void*>(table));
  return kKbGwOk;
}

// The fields are the same for every thesaurus, so the table handle is not needed for the answer.
long ThesTableGetInfo(intptr_t context, intptr_t, intptr_t request, intptr_t out) {
  return KbInfoNew(KbContext(context), reinterpret_cast<const GwInfoRequest*>(request), kKbThesFields,
                   reinterpret_cast<GwTableInfo**>(out));
}

// The query text of a word's thesaurus expansion; false when it fails.
bool ThesExpansion(Gsv* gsv, ThesSession* s, const std::string& word, std::string* out) {
  // Looks the word up, builds a query tree from the text found and writes that tree out again as
  // query text. A lookup that succeeds without a text falls back to the word itself.
  char* text = nullptr;
  if (ThesLookup(gsv, kThesExpansionKind, word.c_str(), s->table, &text) != 0) return false;
  // Works on a copy, so the pointer into default_field lives only as long as this call.
  PqOptions options = s->options;
  options.builder_texts[0] = s->default_field.empty() ? nullptr : s->default_field.c_str();
  TpcNodeId node = 0;
  const int built = TpcTreeBuild(gsv, &options, text != nullptr ? text : word.c_str(), nullptr, nullptr,
                                 &node, nullptr, nullptr);
  // Released before the result of the build is tested, so both outcomes free it.
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
  if (built != 0) return false;
  std::string buffer(kThesExpansionBuffer, '\0');
  ObjAttrText(gsv, node, buffer.data(), kThesExpansionBuffer, nullptr, 1);
  // The tree is needed only until its text has been written.
  ThesExpandFree(gsv, node);
  *out = buffer.c_str();
  return true;
}

// Answers a grid of rows by fields. A cell that stays null has no value, which is how an unknown
// word or field is reported without failing the other cells; a failed database read or expansion
// fails the whole request.
long ThesTableRead(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwReadResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwReadRequest>(request);
  if (r == nullptr) return kKbGwSize;
  auto* t = reinterpret_cast<ThesTable*>(table);
  // Another field than the two gives nothing for it.
  std::vector<int> fields;
  if (t == nullptr || KbReadFields(gsv, r, false, &fields) != 0) return kKbGwFail;
  // Sized in full up front, because values keeps pointers to these strings and a growing vector
  // would move them.
  std::vector<std::string> texts(static_cast<size_t>(r->row_count) * r->field_count);
  std::vector<const std::string*> values(texts.size(), nullptr);
  for (uint32_t row = 0; row < r->row_count; row++) {
    const char* key = r->keys[row] != nullptr ? r->keys[row] : "";
    int64_t at = 0;
    bool found = false;
    if (WordPlace(gsv, t, key, &at, &found) != 0) return kKbGwFail;
    // An unknown word leaves its whole row null.
    if (!found) continue;
    std::string word;
    // The stored word is read back and used from here on, so the name cell shows the spelling of
    // the thesaurus and not that of the key.
    if (!KbFieldText(gsv, t->session->table, t->word_field, static_cast<int32_t>(at), &word))
      return kKbGwFail;
    for (uint16_t f = 0; f < r->field_count; f++) {
      // Cells lie row after row: with 2 fields, row 1 and field 1 land at 1 * 2 + 1 = 3.
      const size_t i = static_cast<size_t>(row) * r->field_count + f;
      if (fields[f] == kKbFieldName) {
        texts[i] = word;
      } else if (fields[f] == kKbFieldExpansion) {
        if (!ThesExpansion(gsv, t->session, word, &texts[i])) return kKbGwFail;
      } else {
        continue;
      }
      values[i] = &texts[i];
    }
  }
  *result = KbReadNew(gsv, static_cast<uint16_t>(r->row_count), r->field_count, values);
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

// Writes a 1 or 0 for each key into the caller's flags array. After a failure the flags of the
// keys before it have already been written.
long ThesTableExist(intptr_t context, intptr_t table, intptr_t request) {
  Gsv* gsv = KbContext(context);
  const auto* r = KbRecord<GwExistRequest>(request);
  if (r == nullptr) return kKbGwSize;
  auto* t = reinterpret_cast<ThesTable*>(table);
  // The arrays may be null only when there are no keys to test.
  if (t == nullptr || (r->count > 0 && (r->keys == nullptr || r->flags == nullptr))) return kKbGwFail;
  for (uint32_t i = 0; i < r->count; i++) {
    int64_t at = 0;
    bool found = false;
    if (WordPlace(gsv, t, r->keys[i] != nullptr ? r->keys[i] : "", &at, &found) != 0) return kKbGwFail;
    r->flags[i] = found ? 1 : 0;
  }
  return kKbGwOk;
}

// A thesaurus answers both kinds of search with an empty result, but an absent key or another kind
// is still an error.
long ThesTableFind(intptr_t context, intptr_t, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwFindResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwFindRequest>(request);
  if (r == nullptr) return kKbGwSize;
  if (r->key == nullptr || (r->kind != kKbFindText && r->kind != kKbFindExpansions)) return kKbGwFail;
  *result = KbFindNew(gsv, 0, {});
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

// Fills names with consecutive rows. The range must lie inside the field; ThesTableBrowse takes it
// from KbWindowPlace.
bool ReadRows(Gsv* gsv, const ThesTable* t, int64_t first, int64_t count, std::vector<std::string>* names) {
  names->resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; i++) {
    if (!KbFieldText(gsv, t->session->table, t->word_field, static_cast<int32_t>(first + i), &(*names)[i]))
      return false;
  }
  return true;
}

// Works in one of two ways: a pattern lists the words it matches, while a plain key or a position
// gives a window of neighbouring rows in word order.
long ThesTableBrowse(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwBrowseResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwBrowseRequest>(request);
  if (r == nullptr) return kKbGwSize;
  auto* t = reinterpret_cast<ThesTable*>(table);
  if (t == nullptr) return kKbGwFail;
  const int32_t total = SdbNumRecords(gsv, t->session->table, t->word_field);
  if (total < 0) return kKbGwFail;
  // A window of 0 asks for the default size, and no window is larger than the field.
  const int64_t window = std::min<int64_t>(r->window == 0 ? kKbDefaultWindow : r->window, total);
  // The caller can demand a pattern outright; with kind 0 the key itself is examined, and a 0 from
  // STR_wildcheck makes it a pattern.
  const bool wildcard =
      r->key != nullptr && (r->pattern_kind == kKbPatternWildcard ||
                            (r->pattern_kind == 0 && STR_wildcheck(gsv, r->key, 0, 0) == 0));
  std::vector<std::string> names;
  if (wildcard) {
    int32_t* rows = nullptr;
    if (FwWordLookup(gsv, t->session->table, t->word_field, r->key, nullptr, &rows, kFwMatchWildcard) != 0) {
      return kKbGwFail;
    }
    // The first element holds the number of matches and the row numbers follow it, so match i is
    // at rows[1 + i]. A null array counts as no match.
    const int64_t matches = rows != nullptr ? rows[0] : 0;
    bool ok = true;
    // The match count may exceed the window; only as many words as fit are read.
    for (int64_t i = 0; ok && i < std::min(matches, window); i++) {
      names.emplace_back();
      ok = KbFieldText(gsv, t->session->table, t->word_field, rows[1 + i], &names.back());
    }
    // Freed before any of the exits below, so none of them has to do it.
    if (rows != nullptr) HEAP_free_huge(gsv, gsv->heap, rows);
    if (!ok) return kKbGwFail;
    if (matches == 0) return kKbGwNothing;
    GwBrowseResult* b = KbBrowsePacked(gsv, names, r->key, window);
    if (b == nullptr) return kKbGwFail;
    // This is the size of the whole field, not the number of matches.
    b->total = static_cast<uint32_t>(total);
    b->kind = kKbResultWildcard;
    b->length = 1000;
    // A pattern stands for no single row, so there is no index to give.
    b->key_index = -1;
    *result = b;
    return kKbGwOk;
  }
  int64_t row = 0;
  bool found = false;
  // A key that is not in the field still gives the place where it would go, so browsing opens near
  // it.
  if (r->key != nullptr) {
    if (WordPlace(gsv, t, r->key, &row, &found) != 0) return kKbGwFail;
  } else {
    // The position is in thousandths of the field and is capped at 1000: with 250 rows, 500 gives
    // row 125. At 1000 the row equals total, one past the last. The widening comes first so that
    // the product is formed in 64 bits.
    row = static_cast<int64_t>(std::min<uint32_t>(r->position, 1000)) * total / 1000;
  }
  int64_t start = 0;
  int64_t count = 0;
  int32_t index = -1;
  // When no window can be placed, the answer is that there is nothing, not a failure.
  if (KbWindowPlace(total, row, r->before, window, &start, &index, &count) != 0) return kKbGwNothing;
  if (!ReadRows(gsv, t, start, count, &names)) return kKbGwFail;
  GwBrowseResult* b = KbBrowsePacked(gsv, names, r->key, window);
  if (b == nullptr) return kKbGwFail;
  KbWindowAnswer(b, total, start, index, found);
  *result = b;
  return kKbGwOk;
}

// Both gateways build their browse results with KbBrowsePacked, so one release function serves
// them.
long BrowseFree(intptr_t context, intptr_t, intptr_t result) {
  return KbBrowsePackedFree(KbContext(context), reinterpret_cast<GwBrowseResult*>(result));
}

// ---- Standard gateway -----------------------------------------------------

struct StdSession {
  Kb* kb = nullptr;        // the session's own set, or null when shared
  bool shared = false;     // the task's system topic set serves the session
  std::string path;        // the topic-set folder
  std::string file;        // the set's file as opened
  uint32_t file_time = 0;  // its modification time then
  int64_t last_check = 0;  // engine clock, seconds
};

// A shared set is asked for on each call and not stored in the session, so a call gets the one the
// task holds at that time.
Kb* StdKb(Gsv* gsv, const StdSession* s) {
  return s->shared ? static_cast<Kb*>(TopicSetKb(gsv, kKbSystemClass)) : s->kb;
}

// Compares resolved paths, so "kb/../kb" equals "kb" and links are followed. If either path cannot
// be resolved the folders count as different, and the session then opens a set of its own.
bool SameFolder(const std::string& a, const char* b) {
  if (b == nullptr || *b == 0) return false;
  std::error_code e1, e2;
  const auto ca = std::filesystem::weakly_canonical(a, e1);
  const auto cb = std::filesystem::weakly_canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

// Used for the first opening and for replacing a set that has changed on disk.
int StdOpenOwn(Gsv* gsv, StdSession* s) {
  char file[kPathMax];
  if (TopsetFind(gsv, kKbSystemClass, s->path.c_str(), file) == nullptr) return kKbGwFail;
  Kb* kb = nullptr;
  if (TpcSetNew(gsv, &kb, file, kKbSystemClass, 1) != 0) return kKbGwFail;
  // The old set is closed only after the new one has opened, so a failure leaves the session with
  // the set it had. After success, pointers to the old set are dead.
  if (s->kb != nullptr) TpcSetClose(gsv, s->kb);
  s->kb = kb;
  s->file = file;
  // Name and time are what StdRefresh compares to detect a change.
  IO_filetime(gsv, file, &s->file_time);
  return kKbGwOk;
}

// At most once per kStdRefreshSeconds: a shared set is refreshed by the
// task, an own set is opened again when a newer file took its place.
int StdRefresh(Gsv* gsv, StdSession* s) {
  const int64_t now = TIME_sys();
  if (now - s->last_check < kStdRefreshSeconds) return kKbGwOk;
  // Noted before the attempt, so a failed refresh also waits for the full interval before the next
  // try.
  s->last_check = now;
  if (s->shared) {
    auto* root = static_cast<TaskRoot*>(gsv->root);
    return root != nullptr && SysTopicsRefresh(root, 1) != 0 ? kKbGwFail : kKbGwOk;
  }
  char file[kPathMax];
  uint32_t time = 0;
  // When the folder no longer offers a file, the session carries on with the set it has open.
  if (TopsetFind(gsv, kKbSystemClass, s->path.c_str(), file) == nullptr) return kKbGwOk;
  IO_filetime(gsv, file, &time);
  // Any difference in name or time leads to a new opening, even a time that is older than the
  // recorded one.
  if (s->file == file && time == s->file_time) return kKbGwOk;
  return StdOpenOwn(gsv, s);
}

long StdSessionNew(intptr_t context, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwSessionRequest>(request);
  if (r == nullptr) return kKbGwSize;
  const char* path = PathOf(r);
  if (path == nullptr || *path == 0) return kKbGwFail;
  auto* s = MakeSession<StdSession>(gsv);
  if (s == nullptr) return kKbGwFail;
  s->path = path;
  // The set is about to be opened, so the first refresh check can wait for a full interval.
  s->last_check = TIME_sys();
  // Sharing needs both the folder of the task's system set and a set that is actually loaded;
  // otherwise the session opens its own. In the shared case kb stays null.
  if (SameFolder(path, TopicSetPath(gsv, kKbSystemClass)) && TopicSetKb(gsv, kKbSystemClass) != nullptr) {
    s->shared = true;
  } else if (StdOpenOwn(gsv, s) != 0) {
    FreeSession(gsv, s);
    return kKbGwFail;
  }
  *handle = s;
  return kGwReadOnly;
}

long StdSessionFree(intptr_t context, intptr_t session) {
  Gsv* gsv = KbContext(context);
  auto* s = reinterpret_cast<StdSession*>(session);
  if (s == nullptr) return kKbGwOk;
  // A shared session has a null kb, so the set of the task is never closed from here.
  if (s->kb != nullptr) TpcSetClose(gsv, s->kb);
  FreeSession(gsv, s);
  return kKbGwOk;
}

long StdTableNew(intptr_t context, intptr_t session, intptr_t out, intptr_t request) {
  Gsv* gsv = KbContext(context);
  auto** handle = reinterpret_cast<void**>(out);
  *handle = nullptr;
  const auto* r = KbRecord<GwTableRequest>(request);
  if (r == nullptr) return kKbGwSize;
  if (session == 0 || !TableNameIs(gsv, r->table_name, false) || (r->flags & 1) != 0) return kKbGwFail;
  // The handle is a small block holding just the session pointer, which lets HandleFree release it
  // without touching the session.
  auto* t = static_cast<StdSession**>(HEAP_alloc(gsv, gsv->heap, sizeof(StdSession*), kColour));
  if (t == nullptr) return kKbGwFail;
  *t = reinterpret_cast<StdSession*>(session);
  *handle = t;
  return kKbGwOk;
}

// A null handle gives a null session, so callers have one test for both.
StdSession* StdOf(intptr_t table) {
  auto** t = reinterpret_cast<StdSession**>(table);
  return t != nullptr ? *t : nullptr;
}

long StdTableGetInfo(intptr_t context, intptr_t, intptr_t request, intptr_t out) {
  return KbInfoNew(KbContext(context), reinterpret_cast<const GwInfoRequest*>(request), kKbTextFields,
                   reinterpret_cast<GwTableInfo**>(out));
}

// Node 0 stands for "no such node": a null set, a null name and a failed search all end there, and
// callers test for it.
TpcNodeId Resolve(Gsv* gsv, Kb* kb, const char* name) {
  intptr_t node = 0;
  if (kb == nullptr || name == nullptr ||
      TpcNodeResolve(gsv, kb, kResolveNamed, reinterpret_cast<intptr_t>(name), &node) != 0) {
    return 0;
  }
  return static_cast<TpcNodeId>(node);
}

// An unnamed node gives an empty string, which CollectNames takes as the sign to look below it.
std::string NodeName(Gsv* gsv, TpcNodeId node) {
  const char* t = TpcNodeGetText(gsv, node, kTpcName);
  return t != nullptr ? std::string(t) : std::string();
}

// The expansion of a resolved node: a reference for a shared session, else
// its query text (the key in double quotes when empty). False when too long.
bool StdExpansion(Gsv* gsv, const StdSession* s, TpcNodeId node, const char* key, std::string* out) {
  // For node 0x1A2B the text is the mark character followed by "0x1A2B". The mark, "0x", up to 16
  // digits and the closing null need 20 bytes, so 32 are enough.
  if (s->shared) {
    char ref[32];
    std::snprintf(ref, sizeof ref, "%c0x%lX", kNodeRefMark, static_cast<unsigned long>(node));
    *out = ref;
    return true;
  }
  std::string buffer(kStdExpansionBuffer, '\0');
  ObjAttrText(gsv, node, buffer.data(), kStdExpansionBuffer, nullptr, 1);
  *out = buffer.c_str();
  // Text that comes within the slack of the buffer's end may have been cut, so it is refused and
  // not passed on as a complete query.
  if (out->size() + kObjTextSlack > static_cast<size_t>(kStdExpansionBuffer)) return false;
  if (out->empty()) *out = std::string("\"") + key + "\"";
  return true;
}

// Fills the same kind of grid as ThesTableRead, but looks names up in the topic set and gives node
// references or query text as the expansion.
long StdTableRead(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwReadResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwReadRequest>(request);
  if (r == nullptr) return kKbGwSize;
  StdSession* s = StdOf(table);
  std::vector<int> fields;
  // The refresh has to come before StdKb: it may close the session's old set, and a pointer taken
  // earlier would then be invalid.
  if (s == nullptr || StdRefresh(gsv, s) != 0 || KbReadFields(gsv, r, true, &fields) != 0) return kKbGwFail;
  Kb* kb = StdKb(gsv, s);
  std::vector<std::string> texts(static_cast<size_t>(r->row_count) * r->field_count);
  std::vector<const std::string*> values(texts.size(), nullptr);
  for (uint32_t row = 0; row < r->row_count; row++) {
    const char* key = r->keys[row] != nullptr ? r->keys[row] : "";
    const TpcNodeId node = Resolve(gsv, kb, key);
    for (uint16_t f = 0; f < r->field_count; f++) {
      const size_t i = static_cast<size_t>(row) * r->field_count + f;
      if (fields[f] == kKbFieldName) {
        // The key is echoed as given, even when no node has that name; only the expansion cell is
        // then left null.
        texts[i] = key;
      } else if (node == 0) {
        continue;
      } else if (!StdExpansion(gsv, s, node, key, &texts[i])) {
        return kKbGwFail;
      }
      values[i] = &texts[i];
    }
  }
  *result = KbReadNew(gsv, static_cast<uint16_t>(r->row_count), r->field_count, values);
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

long StdTableExist(intptr_t context, intptr_t table, intptr_t request) {
  Gsv* gsv = KbContext(context);
  const auto* r = KbRecord<GwExistRequest>(request);
  if (r == nullptr) return kKbGwSize;
  StdSession* s = StdOf(table);
  if (s == nullptr || StdRefresh(gsv, s) != 0) return kKbGwFail;
  if (r->count > 0 && (r->keys == nullptr || r->flags == nullptr)) return kKbGwFail;
  Kb* kb = StdKb(gsv, s);
  for (uint32_t i = 0; i < r->count; i++) {
    const TpcNodeId node = Resolve(gsv, kb, r->keys[i]);
    const auto op = static_cast<OpCode>(TpcNodeGet(gsv, node, kTpcOperator));
    // A node whose operator is a word expansion is reported as absent, although its name does
    // resolve.
    r->flags[i] = node != 0 && !OpIsWordExpansion(gsv, op) ? 1 : 0;
  }
  return kKbGwOk;
}

// The names of the nodes a node links to, unnamed ones descended into.
void CollectNames(Gsv* gsv, TpcNodeId node, uint32_t maximum, int depth, uint32_t* total,
                  std::vector<std::string>* names) {
  // Bounds the recursion, also when unnamed nodes link back to each other in a circle.
  if (depth > kFindDepth) return;
  // Children hang on link records: the node gives its first link, and each link gives its child
  // and the next link.
  for (auto link = static_cast<TpcLinkId>(TpcNodeGet(gsv, node, kTpcFirstChild)); link != 0;
       link = static_cast<TpcLinkId>(TpcNodeGet(gsv, link, kTpcLinkNextChild))) {
    const auto child = static_cast<TpcNodeId>(TpcNodeGet(gsv, link, kTpcLinkChild));
    const std::string name = NodeName(gsv, child);
    if (name.empty()) {
      CollectNames(gsv, child, maximum, depth + 1, total, names);
      continue;
    }
    // Counting goes on after names has stopped growing, so the caller can tell that some were left
    // out. A child reached by two links counts twice.
    ++*total;
    if (*total < maximum) names->push_back(name);
  }
}

long StdTableFind(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwFindResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwFindRequest>(request);
  if (r == nullptr) return kKbGwSize;
  StdSession* s = StdOf(table);
  if (s == nullptr || StdRefresh(gsv, s) != 0) return kKbGwFail;
  if (r->key == nullptr || (r->kind != kKbFindText && r->kind != kKbFindExpansions)) return kKbGwFail;
  uint32_t total = 0;
  std::vector<std::string> names;
  // Only a search for expansions collects names. A text search, or a key without a node, gives an
  // empty result with total 0 and no error.
  if (r->kind == kKbFindExpansions) {
    const TpcNodeId node = Resolve(gsv, StdKb(gsv, s), r->key);
    if (node != 0) CollectNames(gsv, node, r->maximum, 0, &total, &names);
  }
  *result = KbFindNew(gsv, total, names);
  return *result != nullptr ? kKbGwOk : kKbGwFail;
}

// Lists the named nodes around a key or a position. The node list is built anew on each call, so
// it matches the set as it is after the refresh.
long StdTableBrowse(intptr_t context, intptr_t table, intptr_t request, intptr_t out) {
  Gsv* gsv = KbContext(context);
  auto** result = reinterpret_cast<GwBrowseResult**>(out);
  *result = nullptr;
  const auto* r = KbRecord<GwBrowseRequest>(request);
  if (r == nullptr) return kKbGwSize;
  StdSession* s = StdOf(table);
  if (s == nullptr || StdRefresh(gsv, s) != 0) return kKbGwFail;
  Kb* kb = StdKb(gsv, s);
  intptr_t named = 0;
  if (kb == nullptr || KbInfoGet(gsv, kb, kInfoNameCount, &named) != 0) return kKbGwFail;
  // The named nodes in name order; a topic browse keeps those at the top.
  std::vector<TpcNodeId> nodes;
  for (intptr_t i = 0; i < named; i++) {
    intptr_t node = 0;
    if (TpcNodeResolve(gsv, kb, kResolveAt, i, &node) != 0) return kKbGwFail;
    // In a topic browse a node with a parent is left out, so places in nodes no longer agree with
    // places in the set.
    if (r->mode != 0 && TpcNodeGet(gsv, static_cast<uint32_t>(node), kTpcFirstParent) != 0) continue;
    nodes.push_back(static_cast<TpcNodeId>(node));
  }
  const auto total = static_cast<int64_t>(nodes.size());
  if (total == 0) return kKbGwNothing;
  // A window of 0 asks for everything; either way the result is held to kStdBrowseMax and to the
  // number of nodes.
  const int64_t window =
      std::min<int64_t>(r->window == 0 ? total : r->window, std::min<int64_t>(total, kStdBrowseMax));
  int64_t row = 0;
  bool found = false;
  if (r->key != nullptr) {
    // A topic browse has to search the filtered list: with a, b and c in the set and b below a
    // parent, c is at place 2 of the set but at 1 in nodes. Without the filter the two agree, and
    // the set can give the place directly.
    if (r->mode != 0) {
      const TpcNodeId node = Resolve(gsv, kb, r->key);
      const auto at = std::find(nodes.begin(), nodes.end(), node);
      found = node != 0 && at != nodes.end();
      // A key that is not among the top nodes starts the browse at the first one.
      row = found ? at - nodes.begin() : 0;
    } else {
      intptr_t position = 0;
      const int status =
          TpcNodeResolve(gsv, kb, kResolvePosition, reinterpret_cast<intptr_t>(r->key), &position);
      if (status < 0) return kKbGwFail;
      // Only status 0 is an exact hit. A positive status still supplies the place to open the
      // window at.
      found = status == 0;
      row = position;
    }
  } else {
    // Thousandths again, rounded down: 500 with 7 nodes gives row 3.
    row = static_cast<int64_t>(std::min<uint32_t>(r->position, 1000)) * total / 1000;
  }
  int64_t start = 0;
  int64_t count = 0;
  int32_t index = -1;
  if (KbWindowPlace(total, row, r->before, window, &start, &index, &count) != 0) return kKbGwNothing;
  std::vector<std::string> names;
  // Names are fetched for the window only; up to here the list holds bare node numbers.
  for (int64_t i = start; i < start + count; i++)
    names.push_back(NodeName(gsv, nodes[static_cast<size_t>(i)]));
  GwBrowseResult* b = KbBrowsePacked(gsv, names, r->key, window);
  if (b == nullptr) return kKbGwFail;
  KbWindowAnswer(b, total, start, index, found);
  *result = b;
  return kKbGwOk;
}

}  // namespace

// The class text comes first, then pairs of a call name and its function, closed by a pair of
// nulls. A name and its function must stay next to each other. The casts only fit the texts to the
// element type.
void* const kThesGatewayTable[] = {const_cast<char*>(kGatewayClass),
                                   const_cast<char*>("SessionNew"),
                                   KbEntry(ThesSessionNew),
                                   const_cast<char*>("SessionFree"),
                                   KbEntry(ThesSessionFree),
                                   const_cast<char*>("TableNew"),
                                   KbEntry(ThesTableNew),
                                   const_cast<char*>("TableFree"),
                                   KbEntry(HandleFree),
                                   const_cast<char*>("TableGetInfo"),
                                   KbEntry(ThesTableGetInfo),
                                   const_cast<char*>("TableGetInfoFree"),
                                   KbEntry(KbInfoFreeEntry),
                                   const_cast<char*>("TableRead"),
                                   KbEntry(ThesTableRead),
                                   const_cast<char*>("TableReadFree"),
                                   KbEntry(KbReadFreeEntry),
                                   const_cast<char*>("TableExist"),
                                   KbEntry(ThesTableExist),
                                   const_cast<char*>("TableFind"),
                                   KbEntry(ThesTableFind),
                                   const_cast<char*>("TableFindFree"),
                                   KbEntry(KbFindFreeEntry),
                                   const_cast<char*>("TableBrowse"),
                                   KbEntry(ThesTableBrowse),
                                   const_cast<char*>("TableBrowseFree"),
                                   KbEntry(BrowseFree),
                                   nullptr,
                                   nullptr};

// Laid out like the thesaurus table. The release entries, other than the one for sessions, are the
// same functions in both, since both gateways build those objects in the same way.
void* const kStdGatewayTable[] = {const_cast<char*>(kGatewayClass),
                                  const_cast<char*>("SessionNew"),
                                  KbEntry(StdSessionNew),
                                  const_cast<char*>("SessionFree"),
                                  KbEntry(StdSessionFree),
                                  const_cast<char*>("TableNew"),
                                  KbEntry(StdTableNew),
                                  const_cast<char*>("TableFree"),
                                  KbEntry(HandleFree),
                                  const_cast<char*>("TableGetInfo"),
                                  KbEntry(StdTableGetInfo),
                                  const_cast<char*>("TableGetInfoFree"),
                                  KbEntry(KbInfoFreeEntry),
                                  const_cast<char*>("TableRead"),
                                  KbEntry(StdTableRead),
                                  const_cast<char*>("TableReadFree"),
                                  KbEntry(KbReadFreeEntry),
                                  const_cast<char*>("TableExist"),
                                  KbEntry(StdTableExist),
                                  const_cast<char*>("TableFind"),
                                  KbEntry(StdTableFind),
                                  const_cast<char*>("TableFindFree"),
                                  KbEntry(KbFindFreeEntry),
                                  const_cast<char*>("TableBrowse"),
                                  KbEntry(StdTableBrowse),
                                  const_cast<char*>("TableBrowseFree"),
                                  KbEntry(BrowseFree),
                                  nullptr,
                                  nullptr};

// Has to run before a session is opened through either name. The tables have static storage, so
// their addresses stay valid for the life of the program.
void KbGatewaysInstall() {
  GatewaySetBuiltin(kKbThesGateway, kThesGatewayTable);
  GatewaySetBuiltin(kKbStdGateway, kStdGatewayTable);
}
