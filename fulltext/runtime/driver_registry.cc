/*
 * Keeps a task's driver tables, library references and engine library paths in three linked lists
 * under gsv->drivers, and turns a reference text plus an entry name into an entry table.
 * DRV_libopen finds or makes a counted reference, DRV_libentry resolves a name through it, either
 * among the tables from DRV_register or by calling a function of the loaded library, and
 * DRV_libclose gives it back. Library names go through DriverLibraryPath, which looks in one
 * folder unless DRV_enginelib has made the path known first. DRV_release ends it all, whatever
 * counts remain.
 */
#include "fulltext/runtime/driver_registry.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/str_util.h"

// Values start at 1 so that 0 can stand for an unknown kind in DRV_libopen.
enum DrvKind { kDrvLink = 1, kDrvDll = 2 };

struct DrvLibRef {
  DrvLibRef* next;
  int kind;
  char* text;  // the full reference text
  char* name;  // the part after the colon
  int count;
  void* library;
};

// The label and names are heap copies, but each value is the descriptor's own pointer, so what it
// points to must outlive the table.
struct DrvTable {
  DrvTable* next;
  char* name;
  void** pairs;  // label, then {name, value} pairs, ending with a null name
};

// Library paths the engine itself found (never a name from data), known to
// "DLL:" by their number as "@<n>".
struct EngineLib {
  EngineLib* next;
  char* path;
  int number;
};

struct DriverRegistry {
  DrvLibRef* refs;
  DrvTable* tables;
  EngineLib* engine_libs;
};

namespace {

// Null only when the allocation fails. No field is set here, so the empty lists depend on
// HEAP_alloc returning zeroed memory.
DriverRegistry* Registry(Gsv* gsv) {
  if (gsv->drivers == nullptr) {
    gsv->drivers =
        static_cast<DriverRegistry*>(HEAP_alloc(gsv, gsv->heap, sizeof(DriverRegistry), kColourDriver));
  }
  return gsv->drivers;
}

// Also takes a half-built table: names are copied in order, so the first null name marks where
// copying stopped. Values belong to the registrant and are left alone.
void FreeTable(Gsv* gsv, DrvTable* t) {
  if (t->pairs != nullptr) {
    HEAP_freeif(gsv, t->pairs[0]);
    for (size_t i = 1; t->pairs[i] != nullptr; i += 2) HEAP_freeif(gsv, t->pairs[i]);
    HEAP_free(gsv, gsv->heap, t->pairs);
  }
  HEAP_freeif(gsv, t->name);
  HEAP_free(gsv, gsv->heap, t);
}

// Does not unload the library, so a caller with a loaded one must do that first, while the handle
// can still be read.
void FreeRef(Gsv* gsv, DrvLibRef* r) {
  HEAP_freeif(gsv, r->text);
  HEAP_freeif(gsv, r->name);
  HEAP_free(gsv, gsv->heap, r);
}

// Prefix comparison through the task's case-insensitive compare.
bool KindIs(Gsv* gsv, const char* text, const char* keyword) {
  return gsv->lng.fold_compare_n(gsv, text, keyword, std::strlen(keyword)) == 0;
}

// The folder that driver libraries are loaded from: the preference
// "driver_dir" when set, else the folder of the module this code is part of
// (the engine library, or the program it is linked into).
std::string DriverDir(Gsv* gsv) {
  const char* dir = PREF_gettext(gsv, kDriverDirPref);
  if (dir != nullptr && *dir != 0) return dir;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DRV_libopen), &info) != 0 && info.dli_fname != nullptr) {
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    // A path without a slash gives no folder, and the load is then refused. "/opt/x/engine.so"
    // gives "/opt/x", while "/engine.so" keeps its "/".
    if (slash != std::string::npos) return self.substr(0, slash == 0 ? 1 : slash);
  }
  return {};
}

// Driver names come from data files (descriptors, gateway descriptions,
// filter texts), so a name must be a plain base name: it is looked up in the
// driver folder only, never along a search path or in the current folder.
// The path to load, or an empty text after -31287 and -31286.
std::string DriverLibraryPath(Gsv* gsv, const char* name) {
  if (name[0] == '@') {
    // Numbers start at 1, so "@" or "@x" reads as 0 and matches nothing. A match is returned as it
    // stands, with no folder or suffix added.
    const long number = std::strtol(name + 1, nullptr, 10);
    for (EngineLib* e = gsv->drivers != nullptr ? gsv->drivers->engine_libs : nullptr; e != nullptr;
         e = e->next) {
      if (e->number == number) return e->path;
    }
    MSG_push(gsv, kMsgError, kMsgLibLoadPath, name);
    return {};
  }
  size_t len = std::strlen(name);
  bool plain = len > 0 && len <= kDriverNameMax && std::strpbrk(name, "/\\") == nullptr &&
               std::strstr(name, "..") == nullptr;
  std::string dir = plain ? DriverDir(gsv) : std::string();
  // Covers both a name that is not plain and a folder that could not be found.
  if (dir.empty()) {
    MSG_push(gsv, kMsgError, kMsgLibLoadCall, "LoadLibrary", "", EACCES);
    MSG_push(gsv, kMsgError, kMsgLibLoadPath, name);
    return {};
  }
  std::string path = dir + "/" + name;
  const char* suffix = LIB_suffix(gsv);
  size_t slen = std::strlen(suffix);
  // The length test comes first, since a name shorter than the suffix would otherwise be read
  // before its start. With ".so", "abc" becomes "abc.so" and "abc.so" stays.
  if (len < slen || std::strcmp(name + len - slen, suffix) != 0) path += suffix;
  return path;
}

}  // namespace

int DRV_register(Gsv* gsv, const DrvDescriptor* d) {
  DriverRegistry* reg = Registry(gsv);
  if (reg == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMemory), -2;
  if (d == nullptr || d->name == nullptr || d->table == nullptr) return -2;
  for (DrvTable* t = reg->tables; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, d->name) == 0) {
      MSG_push(gsv, kMsgWarn, kMsgDrvDuplicate, static_cast<const char*>(t->pairs[0]), d->name);
      return 1;
    }
  }
  size_t pairs = 0;
  while (d->table[1 + 2 * pairs] != nullptr) pairs++;
  auto* t = static_cast<DrvTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(DrvTable), kColourDriver));
  bool ok = t != nullptr;
  if (ok) {
    t->name = HEAP_strdup(gsv, gsv->heap, d->name, kColourDriver);
    // Two pairs take 7 slots: the label, 4 for the pairs, and a closing null name with its value
    // slot. The closing slots are not written below, so they rely on zeroed memory.
    t->pairs =
        static_cast<void**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(void*) * (2 * pairs + 3), kColourDriver));
    ok = t->name != nullptr && t->pairs != nullptr;
  }
  if (ok && d->table[0] != nullptr) {
    t->pairs[0] = HEAP_strdup(gsv, gsv->heap, static_cast<const char*>(d->table[0]), kColourDriver);
    ok = t->pairs[0] != nullptr;
  }
  for (size_t i = 0; ok && i < pairs; i++) {
    t->pairs[1 + 2 * i] =
        HEAP_strdup(gsv, gsv->heap, static_cast<const char*>(d->table[1 + 2 * i]), kColourDriver);
    t->pairs[2 + 2 * i] = d->table[2 + 2 * i];
    ok = t->pairs[1 + 2 * i] != nullptr;
  }
  if (!ok) {
    if (t != nullptr) FreeTable(gsv, t);
    MSG_push(gsv, kMsgError, kMsgDrvNoMemory);
    return -2;
  }
  // Linked in only when complete, so DRV_find cannot meet a half-built table.
  t->next = reg->tables;
  reg->tables = t;
  return 0;
}

int DRV_registerlist(Gsv* gsv, const DrvDescriptor* descriptors, int count) {
  for (int i = 0; i < count; i++) {
    // A duplicate answers 1 and stops the list too; tables registered before it stay.
    if (DRV_register(gsv, &descriptors[i]) != 0) return -2;
  }
  return 0;
}

// The address handed out points into the registry's own table, so the caller must not free it or
// use it after DRV_release.
int DRV_find(Gsv* gsv, const char* name, void*** out) {
  *out = nullptr;
  if (gsv->drivers == nullptr || name == nullptr) return -2;
  for (DrvTable* t = gsv->drivers->tables; t != nullptr; t = t->next) {
    if (std::strcmp(t->name, name) == 0) {
      *out = t->pairs;
      return 0;
    }
  }
  return -2;
}

int DRV_libopen(Gsv* gsv, const char* text, DrvLibRef** out) {
  *out = nullptr;
  DriverRegistry* reg = Registry(gsv);
  if (reg == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMemory), -2;
  if (text == nullptr) text = "";
  // The whole text is compared without case, so "dll:abc" shares the library of "DLL:abc" and only
  // adds to its count.
  for (DrvLibRef* r = reg->refs; r != nullptr; r = r->next) {
    if (gsv->lng.fold_compare(gsv, r->text, text) == 0) {
      r->count++;
      *out = r;
      return 0;
    }
  }
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoColon, text), -2;
  int kind = KindIs(gsv, text, "LINK") ? kDrvLink : KindIs(gsv, text, "DLL") ? kDrvDll : 0;
  if (kind == 0) return MSG_push(gsv, kMsgError, kMsgDrvKind, text), -2;
  auto* r = static_cast<DrvLibRef*>(HEAP_alloc(gsv, gsv->heap, sizeof(DrvLibRef), kColourDriver));
  if (r != nullptr) {
    r->text = HEAP_strdup(gsv, gsv->heap, text, kColourDriver);
    r->name = HEAP_strdup(gsv, gsv->heap, colon + 1, kColourDriver);
  }
  if (r == nullptr || r->text == nullptr || r->name == nullptr) {
    if (r != nullptr) FreeRef(gsv, r);
    MSG_push(gsv, kMsgError, kMsgDrvNoMemory);
    return -2;
  }
  r->kind = kind;
  r->count = 1;
  if (kind == kDrvLink) {
    if (STR_atol(r->name) != 0) {
      MSG_push(gsv, kMsgError, kMsgDrvLinkNumber, r->name);
      FreeRef(gsv, r);
      return -2;
    }
  } else {
    std::string path = DriverLibraryPath(gsv, r->name);
    // An empty path has had its messages posted already. The reference is not in the list yet, so
    // freeing it is enough.
    if (path.empty() || LIB_load(gsv, path.c_str(), nullptr, &r->library, nullptr) != 0) {
      FreeRef(gsv, r);
      return -2;
    }
  }
  r->next = reg->refs;
  reg->refs = r;
  *out = r;
  return 0;
}

int DRV_libentry(Gsv* gsv, DrvLibRef* ref, const char* name, void*** out) {
  *out = nullptr;
  int r = -2;
  if (ref != nullptr && ref->kind == kDrvLink) {
    r = DRV_find(gsv, name, out);
  } else if (ref != nullptr) {
    void* fn = nullptr;
    if (LIB_symbol(gsv, ref->library, name, &fn, 0) == 0) {
      using EntryFn = int (*)(void***);
      // The library's function must have exactly this signature, which the cast cannot check.
      r = reinterpret_cast<EntryFn>(fn)(out) == 0 ? 0 : -2;
    }
  }
  if (r != 0) MSG_push(gsv, kMsgError, kMsgDrvNoEntry, name != nullptr ? name : "");
  return r;
}

int DRV_libclose(Gsv* gsv, DrvLibRef* ref) {
  if (ref == nullptr) return -2;
  if (--ref->count > 0) return 0;
  int result = 0;
  if (gsv->drivers != nullptr) {
    for (DrvLibRef** p = &gsv->drivers->refs; *p != nullptr; p = &(*p)->next) {
      if (*p == ref) {
        *p = ref->next;
        break;
      }
    }
  }
  // Unloading needs the handle inside the reference, so it comes before FreeRef. The reference is
  // gone even when unloading fails, so the caller must not close it again.
  if (ref->kind == kDrvDll && LIB_free(gsv, ref->library) != 0) result = -2;
  FreeRef(gsv, ref);
  return result;
}

void DRV_release(Gsv* gsv) {
  DriverRegistry* reg = gsv->drivers;
  if (reg == nullptr) return;
  // Counts are ignored here, so references still held by callers are dead afterwards.
  while (reg->refs != nullptr) {
    DrvLibRef* r = reg->refs;
    reg->refs = r->next;
    if (r->kind == kDrvDll) LIB_free(gsv, r->library);
    FreeRef(gsv, r);
  }
  while (reg->tables != nullptr) {
    DrvTable* t = reg->tables;
    reg->tables = t->next;
    FreeTable(gsv, t);
  }
  while (reg->engine_libs != nullptr) {
    EngineLib* e = reg->engine_libs;
    reg->engine_libs = e->next;
    HEAP_freeif(gsv, e->path);
    HEAP_free(gsv, gsv->heap, e);
  }
  HEAP_free(gsv, gsv->heap, reg);
  gsv->drivers = nullptr;
}

int DRV_enginelib(Gsv* gsv, const char* path, char* name, size_t size) {
  DriverRegistry* reg = Registry(gsv);
  if (reg == nullptr || path == nullptr || name == nullptr || size == 0) return -2;
  int number = 1;
  EngineLib* found = nullptr;
  for (EngineLib* e = reg->engine_libs; e != nullptr; e = e->next) {
    if (std::strcmp(e->path, path) == 0) found = e;
    // Ends one above the highest number in use: with 1 and 2 taken, a new path gets 3.
    if (e->number >= number) number = e->number + 1;
  }
  if (found == nullptr) {
    found = static_cast<EngineLib*>(HEAP_alloc(gsv, gsv->heap, sizeof(EngineLib), kColourDriver));
    if (found == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMemory), -2;
    found->path = HEAP_strdup(gsv, gsv->heap, path, kColourDriver);
    if (found->path == nullptr) {
      HEAP_free(gsv, gsv->heap, found);
      return MSG_push(gsv, kMsgError, kMsgDrvNoMemory), -2;
    }
    found->number = number;
    found->next = reg->engine_libs;
    reg->engine_libs = found;
  }
  // snprintf answers the length without the closing null, so "@12" needs a size of 4. When the
  // name does not fit, the path stays registered, and a retry with more room gets the same number.
  return std::snprintf(name, size, "@%d", found->number) < static_cast<int>(size) ? 0 : -2;
}
