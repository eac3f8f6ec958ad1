/*
 * Converts text between external character sets and the internal one, where direction 0 imports
 * and any other value exports. A Charmap is loaded from a driver and carries 256-byte tables,
 * conversion functions, or both; a table is used in preference to a function, and a null map means
 * a plain copy. Per-task state, created on first use and torn down at exit, holds a scratch buffer
 * and a heap for converted copies. Definition files are another source: their tables are parsed,
 * inverted for export and registered as drivers, after which they can be loaded by name like
 * others.
 */
#include "fulltext/query/charmap.h"

#include <cstring>
#include <string>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/driver_manager.h"

namespace {

// Heap colour for the state, the definition tables and those copies for which the caller names no
// heap or colour.
constexpr int kColourTable = 0x3E;
constexpr int kMaxAttempts = 3;

// One per task, reached through gsv->charmaps. The buffer is scratch space shared by every Dup
// call and may move when it grows, so nothing may keep a pointer into it.
struct CmapState {
  Heap* heap;    // "CMap": converted copies
  char* buffer;  // task heap
  size_t size;
  CmapTable* tables;  // definition tables registered in this task
};

// Builds the state on first use, so callers need no explicit CmapInit. Null means that the set-up
// failed; a later call tries again.
CmapState* State(Gsv* gsv) {
  if (gsv->charmaps == nullptr && CmapInit(gsv) != 0) return nullptr;
  return static_cast<CmapState*>(gsv->charmaps);
}

// The order matters: CmapLoad reads the driver's slots by the same positions, tables in 0 and 1,
// functions in 2 and 3.
const char* const kEntryNames[] = {"ImportTable", "ExportTable", "Import", "Export", nullptr};

// Converts text into out (size bytes). The bytes the whole conversion needs,
// terminator included, or a negative value on failure; the output is cut to
// the size and always terminated.
long Convert(Gsv* gsv, const Charmap* map, int direction, char* out, const char* text, size_t size) {
  // A size of at least 1 is required, since size - 1 is computed without a check. The result may
  // exceed size, and that is how callers learn that the output was cut: "abcdef" through a table
  // with size 4 writes three bytes and a terminator and returns 7.
  const uint8_t* table = direction == 0 ? map->import_table : map->export_table;
  if (table != nullptr) {
    // A table maps one byte to one byte, so the length needed is known without converting the
    // rest.
    const size_t n = std::strlen(text);
    const size_t k = n < size - 1 ? n : size - 1;
    for (size_t i = 0; i < k; i++) out[i] = static_cast<char>(table[static_cast<uint8_t>(text[i])]);
    out[k] = 0;
    return static_cast<long>(n + 1);
  }
  void* fn = direction == 0 ? map->import_fn : map->export_fn;
  if (fn == nullptr) return -1;
  const long need = API_invoke(gsv, 16, fn, reinterpret_cast<intptr_t>(map->driver->handle),
                               reinterpret_cast<intptr_t>(out), reinterpret_cast<intptr_t>(text),
                               static_cast<intptr_t>(size), 0);
  // Terminates at the last byte whatever the library wrote, so a cut result can still be read as a
  // string.
  out[size - 1] = 0;
  return need;
}

// Converts into the shared buffer first, because the length is unknown until the conversion has
// run, and then copies exactly that length to the target heap. Null comes back for null text as
// well as for a failure.
char* Dup(Gsv* gsv, Heap* heap, int colour, Charmap* map, const char* text, int direction) {
  if (text == nullptr) return nullptr;
  CmapState* s = State(gsv);
  if (s == nullptr) return nullptr;
  // Heap and colour are replaced together: a negative colour sends the copy to the "CMap" heap
  // even if a heap was given. Such copies are the ones CmapStrFree can release.
  if (heap == nullptr || colour < 0) {
    heap = s->heap;
    colour = kColourTable;
  }
  if (map == nullptr) return HEAP_strdup(gsv, heap, text, colour);
  long need = -1;
  for (int attempt = 0; attempt < kMaxAttempts; attempt++) {
    need = Convert(gsv, map, direction, s->buffer, text, s->size);
    if (need < 0) return nullptr;
    // Stops when the whole text fitted or when the buffer is at its limit; in the second case the
    // cut text is accepted.
    if (static_cast<size_t>(need) <= s->size || s->size >= kCmapBufferMax) break;
    // Doubles until the need is covered, then clamps to the limit. A need of 2500 with a 1000-byte
    // buffer gives 2000, then 4000, if the limit allows it. The text is then converted again from
    // the start.
    size_t grown = s->size;
    while (grown < static_cast<size_t>(need) && grown < kCmapBufferMax) grown *= 2;
    if (grown > kCmapBufferMax) grown = kCmapBufferMax;
    auto* bigger = static_cast<char*>(HEAP_realloc(gsv, gsv->heap, s->buffer, grown, kColourTable));
    if (bigger == nullptr) return nullptr;
    // Stored only after the null check, so the state never loses its buffer pointer to a failed
    // growth.
    s->buffer = bigger;
    s->size = grown;
  }
  size_t length = std::strlen(s->buffer) + 1;  // cut to the buffer when it could not grow enough
  if (length > kCmapBufferMax) length = kCmapBufferMax;
  auto* copy = static_cast<char*>(HEAP_alloc(gsv, heap, length, colour));
  if (copy == nullptr) {
    MSG_push(gsv, kMsgError, direction == 0 ? kMsgCmapImportMemory : kMsgCmapExportMemory, text);
    return nullptr;
  }
  std::memcpy(copy, s->buffer, length - 1);
  copy[length - 1] = 0;
  return copy;
}

// Converts into a caller's fixed buffer. Returns the bytes written with the terminator, or 0 if
// there is no room or the conversion fails; consumed, which may be null, receives how much of the
// text was used.
int Bounded(Gsv* gsv, Charmap* map, int direction, char* out, const char* text, int size, int* consumed) {
  int used = 0;
  int written = 0;
  if (size <= 0 || out == nullptr) {
    written = 0;
  } else if (text == nullptr || *text == 0) {
    out[0] = 0;
    written = used = 1;
  } else if (map == nullptr || (direction == 0 ? map->import_table : map->export_table) != nullptr) {
    const uint8_t* table = map == nullptr ? nullptr : direction == 0 ? map->import_table : map->export_table;
    const size_t n = std::strlen(text);
    const size_t k = n < static_cast<size_t>(size) - 1 ? n : static_cast<size_t>(size) - 1;
    for (size_t i = 0; i < k; i++) {
      out[i] = table != nullptr ? static_cast<char>(table[static_cast<uint8_t>(text[i])]) : text[i];
    }
    out[k] = 0;
    written = static_cast<int>(k) + 1;
    // A finished text counts its terminator as consumed. Through a table with size 4, "abc" gives
    // 4 written and 4 consumed, while "abcdef" gives 4 written and 3 consumed, so the next call
    // can start at "d".
    used = map == nullptr || k == n ? static_cast<int>(n) + 1 : static_cast<int>(k);
  } else {
    const long need = Convert(gsv, map, direction, out, text, static_cast<size_t>(size));
    if (need < 0) {
      // The library may have left partial output, so the buffer is reset to an empty text; both
      // counts stay 0.
      out[0] = 0;
    } else {
      written = need < size ? static_cast<int>(need) : size;
      used = need <= size ? static_cast<int>(std::strlen(text)) + 1 : written - 1;
    }
  }
  if (consumed != nullptr) *consumed = used;
  return written;
}

// Definition file keys.
enum CmapKey : int32_t { kKeyCharmap = 1, kKeyTable, kKeyText };

const CdbKind kText{0, 0, nullptr};
const CdbKind kNumber{2, 0, nullptr};
const CdbKind kCounted{1, 0, nullptr};
const CdbKind* const kTableKinds[] = {&kText, nullptr};
// The order is what CmapFillText relies on: value 1 is the offset and value 2 the counted bytes.
const CdbKind* const kTextKinds[] = {&kNumber, &kCounted, nullptr};
// The definitions run from the inside out because each one points at its children: text entries
// lie in a table, tables in the charmap section. The repeat flag lets a table have several text
// entries and the section several tables.
const CdbDef kTextDef{.name = "text",
                      .key = kKeyText,
                      .min_values = 2,
                      .max_values = 2,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = kDefRepeat,
                      .letter = -1};
const CdbDef* const kTableKeys[] = {&kTextDef, nullptr};
const CdbDef kTableDef{.name = "table",
                       .key = kKeyTable,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kTableKinds,
                       .children = kTableKeys,
                       .flags = kDefRepeat,
                       .letter = -1};
const CdbDef* const kCharmapKeys[] = {&kTableDef, nullptr};
const CdbDef kCharmapDef{.name = "charmap",
                         .key = kKeyCharmap,
                         .min_values = 0,
                         .max_values = 0,
                         .kinds = kTableKinds,
                         .children = kCharmapKeys,
                         .flags = 0,
                         .letter = -1};
const CdbDef* const kCharmapFile[] = {&kCharmapDef, nullptr};

// For tables that are not registered: the registry points into registered ones, so those must not
// be freed here.
void FreeTables(Gsv* gsv, CmapTable* list) {
  while (list != nullptr) {
    CmapTable* next = list->next;
    HEAP_freeif(gsv, list->name);
    HEAP_free(gsv, gsv->heap, list);
    list = next;
  }
}

}  // namespace

// Places counted byte runs in a 256-byte buffer and returns the end of the furthest one, or -1 if
// a run does not fit. Offset 0 means "directly after the previous run". Runs of 3 bytes at 0, 26
// at 65 and 2 at 0 fill 0 to 2, 65 to 90 and 91 to 92, and give 93.
int CmapFillText(Gsv* gsv, CdbNode* table, int32_t key, uint8_t* buffer) {
  size_t end = 0;
  size_t placed = 0;
  for (CdbNode* n = CDB_findnext(gsv, table, nullptr, key); n != nullptr;
       n = CDB_findnext(gsv, table, n, key)) {
    const intptr_t offset = CDB_value(gsv, n, 1);
    const auto* counted = reinterpret_cast<const uint8_t*>(CDB_value(gsv, n, 2));
    // The first byte is the length, so one run holds at most 255 bytes and a full table takes at
    // least two.
    const size_t length = counted != nullptr ? counted[0] : 0;
    const size_t at = offset == 0 ? end : static_cast<size_t>(offset);
    // Checked before the copy, so nothing is written past the buffer, though earlier runs are
    // already in place when -1 is returned.
    if (offset < 0 || offset > 256 || at + length > 256) return -1;
    if (length > 0) std::memcpy(buffer + at, counted + 1, length);
    end = at + length;
    // A later run may lie lower, so the furthest end is kept apart from the end of the last run.
    if (end > placed) placed = end;
  }
  return static_cast<int>(placed);
}

namespace {

// Fills the import table from the "text" entries of a table node; false after
// the message.
bool FillImport(Gsv* gsv, CdbNode* table, CmapTable* t) {
  if (CmapFillText(gsv, table, kKeyText, t->import_table) < 0) {
    MSG_push(gsv, kMsgError, kMsgCmapTextLong);
    return false;
  }
  return true;
}

// The export table is the inverse of the import table: where two codes map
// to one internal byte the higher code wins; bytes no code maps to give "~".
void BuildExport(CmapTable* t) {
  std::memset(t->export_table, '~', sizeof t->export_table);
  t->export_table[0] = 0;
  // Ascending order is what lets the higher code win. If 0x41 and 0x61 both import to 0x61, then
  // 0x61 exports to 0x61.
  for (int code = 1; code < 256; code++) {
    const uint8_t internal = t->import_table[code];
    // Codes without an internal byte are skipped, which keeps entry 0 as the terminator.
    if (internal != 0) t->export_table[internal] = static_cast<uint8_t>(code);
  }
}

}  // namespace

// Does nothing if the state exists. The pointer is published last, so a failure leaves
// gsv->charmaps null.
int CmapInit(Gsv* gsv) {
  if (gsv->charmaps != nullptr) return 0;
  auto* s = static_cast<CmapState*>(HEAP_alloc(gsv, gsv->heap, sizeof(CmapState), kColourTable));
  if (s == nullptr) return -2;
  s->heap = HEAP_create(gsv, 0, 0, "CMap");
  s->buffer = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, kCmapBufferFirst, kColourTable));
  // The exit handler comes last in the condition: it is registered only once both the heap and the
  // buffer exist.
  if (s->heap == nullptr || s->buffer == nullptr || ENG_atexit(gsv, CmapDone) != 0) {
    if (s->heap != nullptr) HEAP_destroy(gsv, s->heap);
    HEAP_freeif(gsv, s->buffer);
    HEAP_free(gsv, gsv->heap, s);
    return -2;
  }
  s->size = kCmapBufferFirst;
  gsv->charmaps = s;
  return 0;
}

void CmapDone(Gsv* gsv) {
  auto* s = static_cast<CmapState*>(gsv->charmaps);
  if (s == nullptr) return;
  // Cleared before anything is released, so a later CmapStrFree finds no state and does nothing;
  // destroying the heap takes the copies left in it along.
  gsv->charmaps = nullptr;
  HEAP_destroy(gsv, s->heap);
  HEAP_freeif(gsv, s->buffer);
  // Registered tables stay with the task heap: the driver registry points at them.
  HEAP_free(gsv, gsv->heap, s);
}

int CmapLoad(Gsv* gsv, const char* name, Charmap** out) {
  *out = nullptr;
  // No name is not an error: the map stays null, and the conversion functions treat that as a
  // plain copy.
  if (name == nullptr || *name == 0) return 0;
  Driver* driver = nullptr;
  // Attached for the life of the map and detached by CmapFree, or below when the map cannot be
  // allocated.
  if (DRV_attach(gsv, name, kCmapClass, kEntryNames, &driver) != 0) return -2;
  auto* map = static_cast<Charmap*>(HEAP_alloc(gsv, gsv->heap, sizeof(Charmap), kColourTable));
  if (map == nullptr) {
    DRV_detach(gsv, driver);
    return -2;
  }
  map->driver = driver;
  map->import_table = static_cast<const uint8_t*>(driver->slots[0]);
  map->export_table = static_cast<const uint8_t*>(driver->slots[1]);
  map->import_fn = driver->slots[2];
  map->export_fn = driver->slots[3];
  *out = map;
  return 0;
}

void CmapFree(Gsv* gsv, Charmap* map) {
  if (map == nullptr) return;
  DRV_detach(gsv, map->driver);
  HEAP_free(gsv, gsv->heap, map);
}

// Fetches just the table of a named driver, through a temporary map. No copy is made: the pointer
// is the driver's own. An empty name, or a driver that has only functions for this direction,
// gives -2.
int CmapTableGet(Gsv* gsv, const char* name, int direction, const uint8_t** out) {
  *out = nullptr;
  Charmap* map = nullptr;
  if (CmapLoad(gsv, name, &map) != 0 || map == nullptr) return -2;
  *out = direction == 0 ? map->import_table : map->export_table;
  CmapFree(gsv, map);
  return *out != nullptr ? 0 : -2;
}

const uint8_t* LngTableGet(Gsv* gsv, const char* name) {
  const uint8_t* table = nullptr;
  if (CmapTableGet(gsv, name, 0, &table) != 0)
    MSG_push(gsv, kMsgError, kMsgCmapNoTable, name != nullptr ? name : "");
  return table;
}

const uint8_t* LngTableGetExport(Gsv* gsv, const char* name) {
  const uint8_t* table = nullptr;
  if (CmapTableGet(gsv, name, 1, &table) != 0)
    MSG_push(gsv, kMsgError, kMsgCmapNoTable, name != nullptr ? name : "");
  return table;
}

char* CmapImportDup(Gsv* gsv, Heap* heap, int colour, Charmap* map, const char* text) {
  return Dup(gsv, heap, colour, map, text, 0);
}
char* CmapExportDup(Gsv* gsv, Heap* heap, int colour, Charmap* map, const char* text) {
  return Dup(gsv, heap, colour, map, text, 1);
}

// The copy lies on the "CMap" heap and is released with CmapStrFree. Null text also gives a copy,
// so a null result means failure.
char* CmapStrDup(Gsv* gsv, const char* text) {
  CmapState* s = State(gsv);
  if (s == nullptr) return nullptr;
  return HEAP_strdup(gsv, s->heap, text != nullptr ? text : "", kColourTable);
}

void CmapStrFree(Gsv* gsv, char* text) {
  // Reads the pointer directly instead of calling State, so that freeing never creates a new
  // state.
  CmapState* s = static_cast<CmapState*>(gsv->charmaps);
  if (text != nullptr && s != nullptr) HEAP_free(gsv, s->heap, text);
}

int CmapExportBuf(Gsv* gsv, Charmap* map, char* out, const char* text, uint16_t size) {
  return Bounded(gsv, map, 1, out, text, size, nullptr);
}
int CmapImportBuf(Gsv* gsv, Charmap* map, char* out, const char* text, uint16_t size) {
  return Bounded(gsv, map, 0, out, text, size, nullptr);
}
int CmapExportN(Gsv* gsv, Charmap* map, char* out, const char* text, int size, int* consumed) {
  return Bounded(gsv, map, 1, out, text, size, consumed);
}
int CmapImportN(Gsv* gsv, Charmap* map, char* out, const char* text, int size, int* consumed) {
  return Bounded(gsv, map, 0, out, text, size, consumed);
}

// Works on counted bytes that may contain NULs and adds no terminator. Returns the full converted
// length, which can exceed size when out was cut, or -1 if the library fails.
long CmapConvertBytes(Gsv* gsv, Charmap* map, int direction, char* out, const char* bytes, size_t n,
                      size_t size) {
  const uint8_t* table = map == nullptr ? nullptr : direction == 0 ? map->import_table : map->export_table;
  if (map == nullptr || table != nullptr) {
    const size_t k = n < size ? n : size;
    for (size_t i = 0; i < k; i++) {
      out[i] = table != nullptr ? static_cast<char>(table[static_cast<uint8_t>(bytes[i])]) : bytes[i];
    }
    return static_cast<long>(n);
  }
  // A converting library works on texts: the run is converted piece by piece
  // between its NULs, each NUL kept.
  std::string piece;
  std::string result;
  // Runs one step past the end so that the last piece is flushed too. For "ab", NUL, "c", the NUL
  // flushes "ab" and is kept, and step 4 flushes "c" without adding a NUL.
  for (size_t i = 0; i <= n; i++) {
    if (i < n && bytes[i] != 0) {
      piece.push_back(bytes[i]);
      continue;
    }
    if (!piece.empty()) {
      // A first guess that leaves room for growth: 3 bytes get 28. If the library asks for more,
      // one retry uses the size it reported.
      std::string converted(piece.size() * 4 + 16, '\0');
      long need = Convert(gsv, map, direction, converted.data(), piece.c_str(), converted.size());
      if (need > static_cast<long>(converted.size())) {
        converted.assign(static_cast<size_t>(need), '\0');
        need = Convert(gsv, map, direction, converted.data(), piece.c_str(), converted.size());
      }
      if (need < 1 || need > static_cast<long>(converted.size())) return -1;
      // The count includes the terminator, which must not end up between the pieces.
      result.append(converted.data(), static_cast<size_t>(need - 1));
      piece.clear();
    }
    if (i < n) result.push_back(0);
  }
  // Copied only after every piece has converted, so a failure leaves out untouched.
  std::memcpy(out, result.data(), result.size() < size ? result.size() : size);
  return static_cast<long>(result.size());
}

// The heap must not be null: Dup would put the copies on the "CMap" heap, while the clean-up here
// frees them from the one given.
int CmapArrayFill(Gsv* gsv, Charmap* map, int direction, const char* const* strings, int count, char*** out,
                  Heap* heap) {
  *out = nullptr;
  if (count < 0) return -2;
  // Pointer-sized entries: a long list outgrows a plain heap block.
  auto** array =
      static_cast<char**>(HEAP_alloc_huge(gsv, heap, (count > 0 ? count : 1) * sizeof(char*), kColourTable));
  if (array == nullptr) return -2;
  for (int i = 0; i < count; i++) {
    // A null string leaves its entry as allocated, so this counts on the block arriving zeroed;
    // the clean-up loop tests for those nulls.
    if (strings[i] == nullptr) continue;
    array[i] = Dup(gsv, heap, kColourTable, map, strings[i], direction);
    if (array[i] == nullptr) {
      for (int j = 0; j < i; j++) {
        if (array[j] != nullptr) HEAP_free(gsv, heap, array[j]);
      }
      HEAP_free_huge(gsv, heap, array);
      return -2;
    }
  }
  *out = array;
  return 0;
}

// Gives the array and its strings a heap of their own, so that the caller can release them all by
// destroying it. After a failure both outputs are null.
int CmapArrayNew(Gsv* gsv, Charmap* map, int direction, const char* const* strings, int count, char*** out,
                 Heap** heap) {
  *out = nullptr;
  *heap = HEAP_create(gsv, 0, 0, "CMapArr0");
  if (*heap == nullptr) return -2;
  if (CmapArrayFill(gsv, map, direction, strings, count, out, *heap) != 0) {
    HEAP_destroy(gsv, *heap);
    *heap = nullptr;
    return -2;
  }
  return 0;
}

// Inserts second directly behind first: first, A becomes first, second, A. The previous next
// pointer of second is overwritten.
void ApiCtxSwap(ApiReleaseLink* first, ApiReleaseLink* second) {
  second->next = first->next;
  first->next = second;
}

// Works in two passes: all tables are parsed and built before the first is registered, so an error
// in the file leaves nothing registered. A file without tables succeeds with a null list.
int CmapDefLoad(Gsv* gsv, const char* path, CmapTable** out) {
  *out = nullptr;
  CmapState* s = State(gsv);
  if (s == nullptr) return -2;
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, 0, kCharmapFile, &section, "charmap") != 0) return -2;
  CmapTable* list = nullptr;
  CmapTable** tail = &list;
  bool ok = true;
  for (CdbNode* n = section != nullptr ? CDB_findnext(gsv, section, nullptr, kKeyTable) : nullptr;
       ok && n != nullptr; n = CDB_findnext(gsv, section, n, kKeyTable)) {
    const char* name = reinterpret_cast<const char*>(CDB_value(gsv, n, 1));
    void** known = nullptr;
    // A missing or empty name is refused in the same way as one already registered; the loop below
    // then compares with the names read earlier from this file.
    bool duplicate = name == nullptr || *name == 0 || DRV_find(gsv, name, &known) == 0;
    for (CmapTable* t = list; !duplicate && t != nullptr; t = t->next) {
      duplicate = gsv->lng.fold_compare(gsv, t->name, name) == 0;
    }
    if (duplicate) {
      MSG_push(gsv, kMsgError, kMsgCmapDuplicate, name != nullptr ? name : "");
      ok = false;
      break;
    }
    auto* t = static_cast<CmapTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(CmapTable), kColourTable));
    // The name belongs to the parsed tree, which is freed before registration, so the table needs
    // its own copy.
    char* copy = t != nullptr ? HEAP_strdup(gsv, gsv->heap, name, kColourTable) : nullptr;
    // Also covers a failed table allocation, since copy is null then as well.
    if (copy == nullptr) {
      HEAP_freeif(gsv, t);
      MSG_push(gsv, kMsgError, kMsgCmapNoMemory);
      ok = false;
      break;
    }
    t->name = copy;
    *tail = t;
    // Appending keeps the file order. The table joins the list before it is filled, so FreeTables
    // also reaches one whose text was rejected.
    tail = &t->next;
    ok = FillImport(gsv, n, t);
    if (ok) BuildExport(t);
  }
  CDB_free(gsv, root);
  if (!ok) {
    FreeTables(gsv, list);
    return -2;
  }
  // Register every table; a table that could not be registered ends the load.
  CmapTable** link = &list;
  while (*link != nullptr) {
    CmapTable* t = *link;
    // The class comes first, then pairs of entry name and address, closed by nulls. The array
    // lives in the table itself because it must outlast this call.
    t->entries[0] = const_cast<char*>(kCmapClass);
    t->entries[1] = const_cast<char*>("ImportTable");
    t->entries[2] = t->import_table;
    t->entries[3] = const_cast<char*>("ExportTable");
    t->entries[4] = t->export_table;
    t->entries[5] = nullptr;
    t->entries[6] = nullptr;
    const DrvDescriptor d{t->name, t->entries};
    if (DRV_register(gsv, &d) != 0) {
      // Tables registered so far stay with the task; the rest are freed.
      FreeTables(gsv, t);
      *link = nullptr;
      ok = false;
      break;
    }
    // Link always addresses the pointer that ends the registered part, which is where the list is
    // cut on failure and where the older tables are attached.
    link = &t->next;
  }
  // Runs after a partial failure too, so that tables already registered stay reachable. The list
  // handed out continues into tables loaded earlier.
  if (list != nullptr) {
    *link = s->tables;
    s->tables = list;
  }
  if (!ok) return -2;
  *out = list;
  return 0;
}
