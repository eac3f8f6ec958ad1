/*
 * Builds, searches and frees configuration trees, and converts values through a table of handlers
 * chosen by kind number. CDB_read makes a root inside a heap of its own, lets CtlRead fill in the
 * nodes and applies the definitions, which call back into CDB_kindparse and set kCdbSet; the
 * finders then pass over nodes without that flag. The handler table hangs on the gsv and is
 * created at first use, with kinds 0 to 3 filled in. The path function in g_canon is shared by the
 * whole process.
 */
#include "fulltext/runtime/config_tree.h"

#include <cstring>

#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"

// Parsing accepts all six spellings, but EnumPrint takes the first row with the value, so 0 prints
// as NO and 1 as YES; keep those rows first.
const CdbEnum kCdbYesNo[] = {{0, "NO"}, {1, "YES"}, {0, "FALSE"}, {1, "TRUE"},
                             {0, "0"},  {1, "1"},   {0, nullptr}};

namespace {

constexpr size_t kCanonPathMax = 260;
CdbCanonFn g_canon = nullptr;
constexpr size_t kEscapePiece = 256;

// Only valid for the root node, which is the first member of CdbRoot and so shares its address.
CdbRoot* AsRoot(CdbNode* root) { return reinterpret_cast<CdbRoot*>(root); }

bool IsSet(const CdbNode* n) { return (n->flags & kCdbSet) != 0; }

// --- built-in kinds --------------------------------------------------------

int TextParse(Gsv* gsv, CdbNode* root, CdbNode*, intptr_t param, const char* text, int, intptr_t* out) {
  // Param 1 is a path, copied into the tree in its changed form. Other params keep the given
  // pointer without a copy, so the text must live as long as the value.
  if (param == 1) {
    char path[kCanonPathMax + 1];
    // A path is never cut and then used.
    if (std::strlen(text) > kCanonPathMax)
      return MSG_push(gsv, kMsgError, kMsgCountedLong, std::strlen(text)), -2;
    if (g_canon != nullptr) {
      g_canon(text, path);
    } else {
      size_t n = 0;
      for (const char* p = text; *p != 0; p++) path[n++] = *p == '\\' ? '/' : *p;
      path[n] = 0;
    }
    char* copy = CDB_strdup(gsv, root, path);
    if (copy == nullptr) return -2;
    *out = reinterpret_cast<intptr_t>(copy);
    return 0;
  }
  *out = reinterpret_cast<intptr_t>(text);
  return 0;
}

int TextPrint(Gsv* gsv, intptr_t, intptr_t value, CdbOutFn out, void* argument) {
  const char* text = reinterpret_cast<const char*>(value);
  if (text == nullptr) text = "";
  if (out(gsv, argument, "\"") != 0) return -2;
  // The worst case is four characters for each of 256 bytes: 1024 plus the ending zero. STR_escape
  // then fits the last escape exactly (1020 + 5 = 1025), so its stop position need not be tested.
  char piece[kEscapePiece * 4 + 1];
  const char* p = text;
  bool first = true;
  // Runs once even for empty text. Longer text is split by a backslash and a line break: 600 bytes
  // give pieces of 256, 256 and 88.
  do {
    if (!first && out(gsv, argument, "\\\n") != 0) return -2;
    first = false;
    // Escape at most 256 input bytes into this piece.
    char chunk[kEscapePiece + 1];
    size_t k = 0;
    while (p[k] != 0 && k < kEscapePiece) {
      chunk[k] = p[k];
      k++;
    }
    chunk[k] = 0;
    STR_escape(gsv, piece, sizeof piece, chunk);
    if (out(gsv, argument, piece) != 0) return -2;
    p += k;
  } while (*p != 0);
  return out(gsv, argument, "\"");
}

int TextDescribe(Gsv* gsv, CdbNode*, const CdbKind* kind, CdbOutFn out, void* argument) {
  return out(gsv, argument, kind->param == 1 ? "<fname>" : "<str>");
}

// Stores a length byte followed by the bytes, with no ending zero: abc becomes 3, a, b, c. One
// byte for the length is why 255 is the limit.
int CountedParse(Gsv* gsv, CdbNode* root, CdbNode*, intptr_t, const char* text, int length, intptr_t* out) {
  if (length < 0 || static_cast<size_t>(length) > kCountedTextMax) {
    MSG_push(gsv, kMsgError, kMsgCountedLong, length);
    return -2;
  }
  auto* block = static_cast<uint8_t*>(CDB_alloc(gsv, root, static_cast<size_t>(length) + 1));
  if (block == nullptr) return -2;
  block[0] = static_cast<uint8_t>(length);
  std::memcpy(block + 1, text, static_cast<size_t>(length));
  *out = reinterpret_cast<intptr_t>(block);
  return 0;
}

int CountedPrint(Gsv* gsv, intptr_t, intptr_t value, CdbOutFn out, void* argument) {
  const auto* block = reinterpret_cast<const uint8_t*>(value);
  if (out(gsv, argument, "\"") != 0) return -2;
  const int n = block != nullptr ? block[0] : 0;
  for (int i = 0; i < n; i++) {
    // The break comes before byte 17, 33 and so on, so a block of exactly 16 ends without an empty
    // last line.
    if (i > 0 && i % 16 == 0 && out(gsv, argument, "\\\n") != 0) return -2;
    char hex[8];
    STR_sprintf(gsv, hex, sizeof hex, "\\x%02.2X", static_cast<unsigned>(block[1 + i]));
    if (out(gsv, argument, hex) != 0) return -2;
  }
  return out(gsv, argument, "\"");
}

int CountedDescribe(Gsv* gsv, CdbNode*, const CdbKind*, CdbOutFn out, void* argument) {
  return out(gsv, argument, "<pstr>");
}

// Accepts x1F, 0x1F, 12 and -12; refuses an empty text, a lone minus sign, a bare 0x and a sign
// before hex digits.
bool NumberText(const char* t) {
  auto hex = [](const char* p) {
    if (*p == 0) return false;
    for (; *p != 0; p++) {
      if (HEX_digit(static_cast<uint8_t>(*p)) < 0) return false;
    }
    return true;
  };
  if (*t == 'x' || *t == 'X') return hex(t + 1);
  if (t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) return hex(t + 2);
  if (*t == '-') t++;
  if (*t == 0) return false;
  for (; *t != 0; t++) {
    if (*t < '0' || *t > '9') return false;
  }
  return true;
}

int NumberParse(Gsv* gsv, CdbNode*, CdbNode*, intptr_t, const char* text, int, intptr_t* out) {
  if (text == nullptr || !NumberText(text)) {
    MSG_push(gsv, kMsgError, kMsgNumberBad, text != nullptr ? text : "");
    return -2;
  }
  *out = STR_atol(text);
  return 0;
}

int NumberPrint(Gsv* gsv, intptr_t, intptr_t value, CdbOutFn out, void* argument) {
  char text[32];
  STR_sprintf(gsv, text, sizeof text, "%ld", static_cast<long>(value));
  return out(gsv, argument, text);
}

int NumberDescribe(Gsv* gsv, CdbNode*, const CdbKind*, CdbOutFn out, void* argument) {
  return out(gsv, argument, "<int>");
}

int EnumParse(Gsv* gsv, CdbNode*, CdbNode*, intptr_t param, const char* text, int, intptr_t* out) {
  const auto* table = reinterpret_cast<const CdbEnum*>(param);
  for (const CdbEnum* e = table; e != nullptr && e->name != nullptr; e++) {
    if (gsv->lng.fold_compare(gsv, text, e->name) == 0) {
      *out = e->value;
      return 0;
    }
  }
  MSG_push(gsv, kMsgError, kMsgEnumBad, text != nullptr ? text : "");
  return -2;
}

int EnumPrint(Gsv* gsv, intptr_t param, intptr_t value, CdbOutFn out, void* argument) {
  const auto* table = reinterpret_cast<const CdbEnum*>(param);
  for (const CdbEnum* e = table; e != nullptr && e->name != nullptr; e++) {
    if (e->value == value) return out(gsv, argument, e->name);
  }
  MSG_push(gsv, kMsgError, kMsgEnumValue, static_cast<long>(value));
  return -2;
}

// Numbers a table by its address, so definitions sharing one share the number. The first table
// gets 1. Without a root, or for a new table once 15 are recorded, the number is 0 and the table
// is not recorded.
int EnumDescribe(Gsv* gsv, CdbNode* root, const CdbKind* kind, CdbOutFn out, void* argument) {
  int index = 0;
  if (root != nullptr) {
    CdbRoot* r = AsRoot(root);
    for (int i = 0; i < r->enum_count; i++) {
      if (r->enum_tables[i] == kind->param) index = i + 1;
    }
    if (index == 0 && r->enum_count < kCdbMaxEnumTables) {
      r->enum_tables[r->enum_count++] = kind->param;
      index = r->enum_count;
    }
  }
  char text[32];
  STR_sprintf(gsv, text, sizeof text, "<enum%d>", index);
  return out(gsv, argument, text);
}

int EnumList(Gsv* gsv, int index, intptr_t param, CdbOutFn out, void* argument) {
  char text[32];
  STR_sprintf(gsv, text, sizeof text, "# <enum%d>:", index);
  if (out(gsv, argument, text) != 0) return -2;
  for (const auto* e = reinterpret_cast<const CdbEnum*>(param); e != nullptr && e->name != nullptr; e++) {
    if (out(gsv, argument, " ") != 0 || out(gsv, argument, e->name) != 0) return -2;
  }
  return out(gsv, argument, "\n");
}

ValueKindTable::Slot* SlotOf(Gsv* gsv, int kind) {
  if (kind < 0 || kind >= kCdbKindCount) {
    MSG_push(gsv, kMsgError, kMsgKindRange, kind);
    return nullptr;
  }
  if (gsv->value_kinds == nullptr && CDB_kindsinit(gsv) != 0) return nullptr;
  return &gsv->value_kinds->slots[kind];
}

}  // namespace

// --- trees -----------------------------------------------------------------

int CDB_create(Gsv* gsv, CdbNode** root, const char* file_name) {
  *root = nullptr;
  char name[64];
  const char* base = file_name != nullptr ? file_name : "";
  // Scans on past each separator, so base ends up after the last one: conf/a.cfg gives CDB(a.cfg).
  for (const char* p = base; *p != 0; p++) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  STR_sprintf(gsv, name, sizeof name, "CDB(%s)", base);
  Heap* heap = HEAP_create(gsv, 1, 1, name);
  if (heap == nullptr) return kMsgCdbNoMemory;
  // The root lies in the heap it owns, so destroying that heap frees the root as well and no node
  // may be used afterwards.
  auto* r = static_cast<CdbRoot*>(HEAP_alloc(gsv, heap, sizeof(CdbRoot), kColourDefault));
  if (r == nullptr) {
    HEAP_destroy(gsv, heap);
    return kMsgCdbNoMemory;
  }
  r->heap = heap;
  r->node.name = "";
  r->node.source = kCdbFromProgram;
  r->node.flags = kCdbSet;
  *root = &r->node;
  return 0;
}

int CDB_read(Gsv* gsv, CdbNode** root, const char* path, int kind_message, const CdbDef* const* defs,
             CdbNode** section, const char* section_name) {
  if (section != nullptr) *section = nullptr;
  int r = CDB_create(gsv, root, path);
  if (r != 0) return -2;
  r = CtlRead(gsv, *root, path, kind_message, 0, nullptr);
  if (r == 0 && defs != nullptr) r = CDB_applydefs(gsv, *root, defs);
  // The section is looked up after the definitions, since CDB_find passes over nodes that are not
  // set.
  if (r == 0 && section != nullptr && section_name != nullptr) {
    *section = CDB_find(gsv, *root, section_name, 0);
    if (*section == nullptr) {
      MSG_push(gsv, kMsgError, kMsgNoSection,
               AsRoot(*root)->kind_text != nullptr ? AsRoot(*root)->kind_text : "", section_name);
      r = -2;
    }
  }
  if (r != 0) {
    CDB_free(gsv, *root);
    *root = nullptr;
    if (section != nullptr) *section = nullptr;
    return -2;
  }
  return 0;
}

void CDB_free(Gsv* gsv, CdbNode* root) {
  if (root == nullptr) return;
  CdbRoot* r = AsRoot(root);
  // The listing gets its closing mark and is closed first, because r itself lies in the heap
  // destroyed below.
  if (r->usage != nullptr) {
    OUT_write(gsv, r->usage, "$$\n", 3);
    OUT_close(gsv, r->usage);
    r->usage = nullptr;
  }
  HEAP_destroy(gsv, r->heap);
}

int CDB_applydefs(Gsv* gsv, CdbNode* root, const CdbDef* const* defs) {
  // The listing is written before the check, so a tree that fails the check still yields one.
  if (AsRoot(root)->usage != nullptr) CDB_usage(gsv, root, defs);
  return CDB_define(gsv, root, root, defs);
}

CdbNode* CDB_root(CdbNode* node) { return node; }

// n counts matches from 0, so n = 2 gives the third; a null name matches any named node.
CdbNode* CDB_find(Gsv* gsv, CdbNode* node, const char* name, int n) {
  if (node == nullptr) return nullptr;
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (!IsSet(c) || c->name == nullptr) continue;
    if (name != nullptr && gsv->lng.fold_compare(gsv, c->name, name) != 0) continue;
    if (n-- == 0) return c;
  }
  return nullptr;
}

// Key 0 matches any key. CDB_count filters the same way, so n from 0 to its result less one finds
// a node.
CdbNode* CDB_nth(Gsv*, CdbNode* node, int32_t key, int n) {
  if (node == nullptr) return nullptr;
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (!IsSet(c) || (key != 0 && c->key != key)) continue;
    if (n-- == 0) return c;
  }
  return nullptr;
}

// Pass null first and then the last result to walk the matches. CDB_unlink clears the next
// pointer, so fetch the following node before unlinking one.
CdbNode* CDB_findnext(Gsv*, CdbNode* node, CdbNode* after, int32_t key) {
  if (node == nullptr) return nullptr;
  for (CdbNode* c = after != nullptr ? after->next : node->child; c != nullptr; c = c->next) {
    if (IsSet(c) && (key == 0 || c->key == key)) return c;
  }
  return nullptr;
}

int CDB_count(Gsv*, CdbNode* node, int32_t key) {
  int n = 0;
  if (node == nullptr) return 0;
  for (CdbNode* c = node->child; c != nullptr; c = c->next) {
    if (IsSet(c) && (key == 0 || c->key == key)) n++;
  }
  return n;
}

// The name counts as a value: two values give 3, a bare name 1, and 0 means null or not set. Valid
// CDB_value indexes run from 0 to one less.
int CDB_valcount(Gsv*, const CdbNode* node) {
  if (node == nullptr || !IsSet(node)) return 0;
  return node->count + 1;
}

// Indexes are one ahead of the array, as 0 is the name. An index out of range gives 0, just like a
// stored number 0; CDB_valcount tells them apart.
intptr_t CDB_value(Gsv*, const CdbNode* node, int index) {
  if (node == nullptr) return 0;
  if (index == -1) return node->key;
  if (index == 0) return reinterpret_cast<intptr_t>(node->name);
  if (index < 0 || index > node->count || node->values == nullptr) return 0;
  return node->values[index - 1].value;
}

// The node goes in front, so a list built by repeated calls comes out in reverse; CDB_append keeps
// the order.
CdbNode* CDB_new(Gsv* gsv, CdbNode* root, CdbNode* parent, CdbNode** head, const char* name, int32_t key) {
  auto* n = static_cast<CdbNode*>(CDB_alloc(gsv, root, sizeof(CdbNode)));
  if (n == nullptr) return nullptr;
  n->name = name;
  n->key = key;
  n->source = kCdbFromProgram;
  CdbNode** list = head != nullptr ? head : &parent->child;
  n->next = *list;
  *list = n;
  return n;
}

CdbNode* CDB_append(Gsv* gsv, CdbNode* root, CdbNode* parent, const char* name) {
  auto* n = static_cast<CdbNode*>(CDB_alloc(gsv, root, sizeof(CdbNode)));
  if (n == nullptr) return nullptr;
  n->name = name;
  n->source = kCdbFromProgram;
  CdbNode** tail = &parent->child;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = n;
  return n;
}

// The count includes the name: 4 makes room for three values. Existing values are lost either way,
// since a larger count takes a new array and a smaller one clears the old. A replaced array stays
// in the tree's heap until CDB_free.
int CDB_setcount(Gsv* gsv, CdbNode* root, CdbNode* node, int count) {
  if (count < 1) return -2;
  if (count == 1) {
    node->count = 0;
    node->flags |= kCdbSet;
    return 0;
  }
  if (count - 1 > node->count || node->values == nullptr) {
    auto* values =
        static_cast<CdbValue*>(CDB_alloc(gsv, root, sizeof(CdbValue) * static_cast<size_t>(count - 1)));
    if (values == nullptr) return -2;
    node->values = values;
  } else {
    std::memset(node->values, 0, sizeof(CdbValue) * static_cast<size_t>(count - 1));
  }
  node->count = count - 1;
  return 0;
}

// The value is taken as already converted: no kind parser runs and the node counts as set at once.
// Pointers are stored as given, so what they point to must outlast the node.
int CDB_setvalue(Gsv*, CdbNode*, CdbNode* node, int index, intptr_t value) {
  if (index == -1) {
    node->key = static_cast<int32_t>(value);
  } else if (index == 0) {
    node->name = reinterpret_cast<const char*>(value);
  } else if (index <= node->count && node->values != nullptr) {
    node->values[index - 1].value = value;
  }
  node->flags |= kCdbSet;
  return 0;
}

int CDB_settext(Gsv*, CdbNode*, CdbNode* node, int index, const char* text, int length) {
  if (index < 1 || index > node->count || node->values == nullptr) return -2;
  // The text is not copied, so it has to live as long as the tree.
  node->values[index - 1].text = const_cast<char*>(text);
  node->values[index - 1].length = static_cast<int16_t>(length);
  node->source = kCdbFromProgram;
  // Cleared so that the readers pass over the node until a new check converts the text;
  // CheckOneDef would skip a node still set under its key.
  node->flags &= static_cast<uint16_t>(~kCdbSet);
  return 0;
}

int CDB_unlink(Gsv*, CdbNode** list, CdbNode* child) {
  // p points at the link that leads to the node, so the head needs no special case. The node keeps
  // its children and its memory, which stay with the tree.
  for (CdbNode** p = list; *p != nullptr; p = &(*p)->next) {
    if (*p == child) {
      *p = child->next;
      child->next = nullptr;
      return 0;
    }
  }
  return -2;
}

void* CDB_alloc(Gsv* gsv, CdbNode* root, size_t size) {
  return HEAP_alloc(gsv, AsRoot(root)->heap, size, kColourDefault);
}

void* CDB_realloc(Gsv* gsv, CdbNode* root, void* block, size_t size) {
  return HEAP_realloc(gsv, AsRoot(root)->heap, block, size, kColourDefault);
}

char* CDB_strdup(Gsv* gsv, CdbNode* root, const char* text) {
  return HEAP_strdup(gsv, AsRoot(root)->heap, text != nullptr ? text : "", kColourDefault);
}

char* CDB_strndup(Gsv* gsv, CdbNode* root, const char* text, size_t length) {
  auto* copy = static_cast<char*>(CDB_alloc(gsv, root, length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

void CDB_mfree(Gsv* gsv, CdbNode* root, void* block) {
  if (block != nullptr) HEAP_free(gsv, AsRoot(root)->heap, block);
}

// --- value kinds -----------------------------------------------------------

int CDB_kindregister(Gsv* gsv, int kind, CdbParseFn parse, CdbPrintFn print, CdbDescribeFn describe,
                     CdbListFn list) {
  if (kind < 0 || kind >= kCdbKindCount) return MSG_push(gsv, kMsgError, kMsgKindRange, kind), -2;
  if (gsv->value_kinds == nullptr && CDB_kindsinit(gsv) != 0) return -2;
  ValueKindTable::Slot& s = gsv->value_kinds->slots[kind];
  // A slot is taken once it has a parse or print handler, so kinds 0 to 3 cannot be replaced
  // through here.
  if (s.parse != nullptr || s.print != nullptr) return MSG_push(gsv, kMsgError, kMsgKindTaken, kind), -2;
  s = ValueKindTable::Slot{parse, print, describe, list};
  return 0;
}

int CDB_kindparse(Gsv* gsv, int kind, CdbNode* root, CdbNode* node, intptr_t param, const char* text,
                  int length, intptr_t* out) {
  ValueKindTable::Slot* s = SlotOf(gsv, kind);
  if (s == nullptr) return -2;
  if (s->parse == nullptr) return MSG_push(gsv, kMsgError, kMsgKindNoHandler, kind), -2;
  return s->parse(gsv, root, node, param, text, length, out);
}

int CDB_kindprint(Gsv* gsv, int kind, intptr_t param, intptr_t value, CdbOutFn out, void* argument) {
  ValueKindTable::Slot* s = SlotOf(gsv, kind);
  if (s == nullptr) return -2;
  if (s->print == nullptr) return MSG_push(gsv, kMsgError, kMsgKindNoHandler, kind), -2;
  return s->print(gsv, param, value, out, argument);
}

int CDB_kinddescribe(Gsv* gsv, CdbNode* root, const CdbKind* kind, CdbOutFn out, void* argument) {
  ValueKindTable::Slot* s = SlotOf(gsv, kind->kind);
  if (s == nullptr) return -2;
  if (s->describe == nullptr)
    return MSG_push(gsv, kMsgError, kMsgKindNoHandler, static_cast<int>(kind->kind)), -2;
  return s->describe(gsv, root, kind, out, argument);
}

int CDB_kindlist(Gsv* gsv, int kind, int index, intptr_t table, CdbOutFn out, void* argument) {
  ValueKindTable::Slot* s = SlotOf(gsv, kind);
  if (s == nullptr) return -2;
  if (s->list == nullptr) return MSG_push(gsv, kMsgError, kMsgKindNoHandler, kind), -2;
  return s->list(gsv, index, table, out, argument);
}

int CDB_kindsinit(Gsv* gsv) {
  if (gsv->value_kinds == nullptr) {
    gsv->value_kinds =
        static_cast<ValueKindTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(ValueKindTable), kColourDefault));
    if (gsv->value_kinds == nullptr) return -2;
  } else {
    // Clearing an existing table also drops the kinds added by CDB_kindregister, which must then
    // be registered again; the driver defines are carried across.
    char** defines = gsv->value_kinds->driver_defines;
    const int32_t count = gsv->value_kinds->driver_define_count;
    std::memset(gsv->value_kinds->slots, 0, sizeof gsv->value_kinds->slots);
    gsv->value_kinds->driver_defines = defines;
    gsv->value_kinds->driver_define_count = count;
  }
  ValueKindTable::Slot* s = gsv->value_kinds->slots;
  // The position is the kind number that definitions store, and CDB_usage asks for lists as kind
  // 3, so the order is fixed.
  s[0] = {TextParse, TextPrint, TextDescribe, nullptr};
  s[1] = {CountedParse, CountedPrint, CountedDescribe, nullptr};
  s[2] = {NumberParse, NumberPrint, NumberDescribe, nullptr};
  s[3] = {EnumParse, EnumPrint, EnumDescribe, EnumList};
  return 0;
}

// Null brings back the plain change of separators. Paths converted earlier keep their text.
void CDB_setcanon(CdbCanonFn fn) { g_canon = fn; }
