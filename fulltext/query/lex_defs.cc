/*
 * Fills, rebuilds and frees the lexer state that hangs off a control-file reader. LexDefLoad
 * chooses between a compiled table and its text source by file time, fills a fresh scanner, and
 * puts it into the state only once the load has succeeded. ReadDefinition feeds the state's
 * definition list and that scanner in one pass over the source. New definitions go in at the head
 * of the list, which lets a failed load take back just its own. Nodes, strings and states come
 * from the task heap and go back to it.
 */
#include "fulltext/query/lex_defs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fulltext/query/op_table.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"

namespace {

constexpr int kColourWork = 0x3E;

struct KindName {
  const char* name;
  int kind;
};
// PARA is a second spelling of EOP. KindOf compares without case, so "para" gives 301 too.
constexpr KindName kKinds[] = {
    {"WORD", kLexWord},   {"EOS", kLexEos},     {"NEWLINE", kLexNewline},
    {"EOP", kLexEop},     {"PARA", kLexEop},    {"TAB", kLexTab},
    {"WHITE", kLexWhite}, {"PUNCT", kLexPunct}, {"MARKUP", kLexMarkup},
};
// The `have` array in ReadDefinition runs parallel to this one, so a kind added here is at once
// demanded of .lex files.
constexpr KindName kRequired[] = {
    {"WORD", kLexWord}, {"EOS", kLexEos}, {"EOP", kLexEop}, {"WHITE", kLexWhite}};

// The kind of a token entry: a kind name or a positive number; 0 when neither.
int KindOf(const char* text) {
  for (const KindName& k : kKinds) {
    if (strcasecmp(text, k.name) == 0) return k.kind;
  }
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // The whole text must be the number: "400" gives 400, while "40x", "0", "-3" and "65536" give 0,
  // which ReadDefinition rejects.
  return end != text && *end == '\0' && n > 0 && n < 0x10000 ? static_cast<int>(n) : 0;
}

// The state's scanner and definitions.
void LexStateClear(Gsv* gsv, LexState* state) {
  if (state == nullptr) return;
  while (LexDefineEntry* d = state->defines) {
    state->defines = d->next;
    HEAP_freeif(gsv, d->name);
    HEAP_freeif(gsv, d->value);
    HEAP_free(gsv, gsv->heap, d);
  }
  if (state->scanner != nullptr) ScanFree(gsv, state->scanner);
  state->scanner = nullptr;
}

void LexStateFree(Gsv* gsv, LexState* state) {
  if (state == nullptr) return;
  LexStateClear(gsv, state);
  HEAP_free(gsv, gsv->heap, state);
}

// Modification time of a file; false when it is not a regular file.
bool FileTime(const std::string& path, struct timespec* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *out = st.st_mtim;
  return true;
}

bool Newer(const struct timespec& a, const struct timespec& b) {
  // Nanoseconds count only when the seconds are equal. Equal times are not newer, so in a tie
  // LexDefLoad reads the definition again.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string WithExtension(const char* name, const char* extension) {
  std::string path = name;
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // Only a dot after the last slash starts an extension: with "lxt", "dir.v1/test" becomes
  // "dir.v1/test.lxt" and "dir/test.old" becomes "dir/test.lxt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  return path + "." + extension;
}

// Reads the ".lex" file into `scanner` and the definitions onto `state`.
// 0, or -2 after posting -28410, -28409 or -28408.
int ReadDefinition(Gsv* gsv, LexState* state, Scanner* scanner, const std::string& path) {
  CdbNode* root = nullptr;
  if (CDB_create(gsv, &root, path.c_str()) != 0) {
    MSG_push(gsv, kMsgError, kMsgLexRead, path.c_str());
    return -2;
  }
  int r = CtlRead(gsv, root, path.c_str(), 0, kCtlHeaderOptional, nullptr);
  CdbNode* lex = nullptr;
  for (CdbNode* n = root->child; r >= 0 && n != nullptr; n = n->next) {
    // No early exit: when the root has several "lex" keys, the last one is used.
    if (n->name != nullptr && strcasecmp(n->name, "lex") == 0) lex = n;
  }
  if (r < 0 || lex == nullptr) {
    CDB_free(gsv, root);
    MSG_push(gsv, kMsgError, kMsgLexRead, path.c_str());
    return -2;
  }
  bool have[sizeof kRequired / sizeof kRequired[0]] = {};
  int result = 0;
  for (CdbNode* n = lex->child; result == 0 && n != nullptr; n = n->next) {
    if (n->name == nullptr) continue;
    const bool is_define = strcasecmp(n->name, "define") == 0;
    const bool is_token = strcasecmp(n->name, "token") == 0;
    if (!is_define && !is_token) continue;
    const char* first = n->count >= 1 ? n->values[0].text : nullptr;
    const char* second = n->count >= 2 ? n->values[1].text : nullptr;
    // Exactly two texts are required, so a bare `token: WORD` stops the load here and is reported
    // with its line.
    bool ok = n->count == 2 && first != nullptr && second != nullptr;
    if (ok && is_define) {
      // The two calls take name and value in opposite order. When ScanDefine fails, the entry is
      // already in the list, and LexDefLoad removes it after the -2.
      ok = LexDefineAdd(gsv, state, second, first) == 0 && ScanDefine(gsv, scanner, first, second) == 0;
    } else if (ok) {
      const int kind = KindOf(first);
      ok = kind != 0 && ScanAddRule(gsv, scanner, second, kind) == 0;
      for (size_t i = 0; ok && i < sizeof kRequired / sizeof kRequired[0]; i++) {
        // The match is by number, so `token: 303` satisfies WORD and `token: PARA` satisfies EOP.
        if (kRequired[i].kind == kind) have[i] = true;
      }
    }
    if (!ok) {
      MSG_push(gsv, kMsgError, kMsgLexEntry, path.c_str(), static_cast<int>(n->line));
      result = -2;
    }
  }
  CDB_free(gsv, root);
  // Runs only after a pass without errors, and reports just the first kind that is missing.
  for (size_t i = 0; result == 0 && i < sizeof kRequired / sizeof kRequired[0]; i++) {
    if (!have[i]) {
      MSG_push(gsv, kMsgError, kMsgLexKindMissing, kRequired[i].name);
      result = -2;
    }
  }
  return result;
}

}  // namespace

LexState* ThesWorkAlloc(Gsv* gsv) {
  void* block = HEAP_alloc(gsv, gsv->heap, kThesWorkSize, kColourWork);
  if (block == nullptr) return nullptr;
  // All zero means an open state with no definitions and a null scanner, which is ready for use as
  // it stands.
  std::memset(block, 0, kThesWorkSize);
  return static_cast<LexState*>(block);
}

void NameListFree(Gsv* gsv, NameListNode* list) {
  while (list != nullptr) {
    NameListNode* next = list->next;
    HEAP_freeif(gsv, list->name);
    HEAP_freeif(gsv, list->text);
    HEAP_free(gsv, gsv->heap, list);
    list = next;
  }
}

void PairListFree(Gsv* gsv, PairListNode* list) {
  while (list != nullptr) {
    PairListNode* next = list->next;
    HEAP_freeif(gsv, list->first);
    HEAP_freeif(gsv, list->second);
    HEAP_free(gsv, gsv->heap, list);
    list = next;
  }
}

int CtlFree(Gsv* gsv, CtlListSet* set) {
  if (set == nullptr) {
    MSG_push(gsv, kMsgError, kMsgLexNull);
    return kMsgLexNull;
  }
  // Tested before the static flag, so a set with both bits (0x82) loses its record, while one with
  // 0x02 alone is left untouched.
  if (set->flags & kCtlSetRecordOnly) {
    HEAP_free(gsv, gsv->heap, set);
    return 0;
  }
  if (set->flags & kCtlSetStatic) return 0;
  // The flag decides which node type `first` is read as, so it must agree with how the list was
  // built.
  if (set->flags & kCtlSetBuffers) {
    auto* node = static_cast<BufferListNode*>(set->first);
    while (node != nullptr) {
      BufferListNode* next = node->next;
      HEAP_freeif(gsv, node->buffer);
      HEAP_free(gsv, gsv->heap, node);
      node = next;
    }
  } else {
    NameListFree(gsv, static_cast<NameListNode*>(set->first));
    PairListFree(gsv, static_cast<PairListNode*>(set->second));
  }
  LexStateFree(gsv, set->work);
  HEAP_free(gsv, gsv->heap, set);
  return 0;
}

int LexCharTest(Gsv* gsv, uint32_t op, uint32_t flags) {
  // 0x04 outweighs 0x02: flags 0x06 give 0, and the operator is not looked at.
  if (flags & 0x04) return 0;
  if (flags & 0x02) return 1;
  return OpIsCombiner(gsv, op) ? 0 : 1;
}

int LexDefineAdd(Gsv* gsv, LexState* state, const char* value, const char* name) {
  if (state == nullptr || value == nullptr || name == nullptr) {
    MSG_push(gsv, kMsgError, kMsgLexNull);
    return kMsgLexNull;
  }
  if (state->flags & kLexStateClosed) {
    MSG_push(gsv, kMsgError, kMsgLexClosed);
    return kMsgLexClosed;
  }
  auto* d = static_cast<LexDefineEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(LexDefineEntry), kColourWork));
  char* name_copy = d != nullptr ? HEAP_strdup(gsv, gsv->heap, name, kColourWork) : nullptr;
  char* value_copy = name_copy != nullptr ? HEAP_strdup(gsv, gsv->heap, value, kColourWork) : nullptr;
  // Each allocation is tried only when the one before it worked, so a null value_copy stands for a
  // failure of any of the three.
  if (value_copy == nullptr) {
    HEAP_freeif(gsv, name_copy);
    HEAP_freeif(gsv, d);
    MSG_push(gsv, kMsgError, kMsgLexNoMemory);
    return kMsgLexNoMemory;
  }
  d->name = name_copy;
  d->value = value_copy;
  d->next = state->defines;
  state->defines = d;
  return 0;
}

int LexDefLoad(Gsv* gsv, CtlListSet* reader, const char* name) {
  if (reader == nullptr || name == nullptr) {
    MSG_push(gsv, kMsgError, kMsgLexNull);
    return -2;
  }
  // A state made here stays with the reader even when the load fails later; CtlFree releases it.
  if (reader->work == nullptr && (reader->work = ThesWorkAlloc(gsv)) == nullptr) {
    MSG_push(gsv, kMsgError, kMsgLexNoMemory);
    return -2;
  }
  LexState* state = reader->work;
  const std::string table = WithExtension(name, "lxt");
  const std::string definition = WithExtension(name, "lex");
  struct timespec table_time {
  }, definition_time{};
  const bool have_table = FileTime(table, &table_time);
  const bool have_definition = FileTime(definition, &definition_time);

  Scanner* scanner = nullptr;
  if (ScanNew(gsv, &scanner) != 0) return -2;
  // The definitions made here stay only when the whole load succeeds.
  LexDefineEntry* const old_defines = state->defines;
  int r = 0;
  // A table one second newer than its definition is loaded directly; one of the same age or older
  // is rebuilt. A table without a definition is used whatever its age.
  if (have_table && (!have_definition || Newer(table_time, definition_time))) {
    // A table that does not load ends the call with -2; the definition is not tried in its place.
    r = ScanLoad(gsv, scanner, table.c_str()) == 0 ? 0 : -2;
  } else if (have_definition) {
    MSG_push(gsv, kMsgInfo, have_table ? kMsgLexUseTable : kMsgLexNoTable);
    MSG_push(gsv, kMsgInfo, kMsgLexReading, definition.c_str());
    r = ReadDefinition(gsv, state, scanner, definition);
    if (r == 0) {
      MSG_push(gsv, kMsgInfo, kMsgLexCompiling);
      r = ScanCompile(gsv, scanner) == 0 ? 0 : -2;
    }
    if (r == 0) {
      // The table is a cache: when it cannot be written the compiled rules
      // still serve this load.
      MSG_push(gsv, kMsgInfo, kMsgLexSaving, table.c_str());
      // Written aside and renamed, so a reader never finds half a table.
      const std::string aside = table + ".new";
      if (ScanSave(gsv, scanner, aside.c_str()) != 0 || std::rename(aside.c_str(), table.c_str()) != 0) {
        std::remove(aside.c_str());
      }
    }
  } else {
    // Neither file: the built-in tokenizer.
    ScanFree(gsv, scanner);
    scanner = nullptr;
  }
  if (r != 0) {
    // New entries lie in front of old_defines, so popping until it is the head again restores the
    // list the reader had.
    while (state->defines != old_defines && state->defines != nullptr) {
      LexDefineEntry* d = state->defines;
      state->defines = d->next;
      HEAP_freeif(gsv, d->name);
      HEAP_freeif(gsv, d->value);
      HEAP_free(gsv, gsv->heap, d);
    }
    ScanFree(gsv, scanner);
    return -2;
  }
  // The old scanner is freed only now that nothing more can fail. A null `scanner` is a valid
  // result too: it drops the earlier rules in favour of the built-in tokenizer. Definitions of
  // earlier loads stay in the list behind the new ones.
  if (state->scanner != nullptr) ScanFree(gsv, state->scanner);
  state->scanner = scanner;
  return 0;
}
