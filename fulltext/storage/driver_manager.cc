/*
 * Turns a driver text into a live driver shared within a task, reads gateway description files
 * into plain records, and keeps a small value record for the task. The three parts meet in the
 * manager hung on the task's `Gsv`: it is made on first need, holds the list of attached drivers
 * and the value record, and is torn down by the exit function registered with it. An attach looks
 * the text up, or splits it, opens the module, binds the entry table and calls the creation entry,
 * and only then lists the driver. `ENG_topicsinit` has to run before the slot calls can succeed.
 * Callbacks and knowledge-base hooks are process-wide.
 */
#include "fulltext/storage/driver_manager.h"

#include <cerrno>
#include <cstring>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// The task's value record. Slots 0, 1, 2, 4 and 5 map to values[0..4].
struct ValueRecord {
  intptr_t values[5];
  void* task;       // the task that made the record
  int32_t closing;  // set while the record's exit function runs
};

// One per task, reached through `gsv->driver_manager`. `attached` is a singly linked list with the
// newest driver first; `record` stays null until `ENG_topicsinit` makes it, so a task may use
// drivers without having slots.
struct DriverManager {
  Driver* attached;
  ValueRecord* record;
  int32_t topics_exit;  // the knowledge-base release is on the exit list
};

// These three pointers are shared by the whole process, not kept per task, so setting one changes
// what later calls see in every task.
DriverErrorFn g_error_fn = nullptr;
DriverYieldFn g_yield_fn = nullptr;
const TopicsHooks* g_topics = nullptr;

constexpr char kLinkModule[] = "LINK:0";
constexpr size_t kModuleMax = 256;

// Finds the task's manager, making it only when `make` is set; readers and teardown pass false so
// that they never create one. The exit function is registered before the pointer is published, so
// a failed registration can simply free the block and leave the task as it was. `attached`,
// `record` and `topics_exit` are not set here, so the block has to arrive zero-filled.
DriverManager* Manager(Gsv* gsv, bool make) {
  auto* m = static_cast<DriverManager*>(gsv->driver_manager);
  if (m != nullptr || !make) return m;
  m = static_cast<DriverManager*>(HEAP_alloc(gsv, gsv->heap, sizeof(DriverManager), kColourDriver));
  if (m == nullptr) return nullptr;
  if (ENG_atexit(gsv, DRV_freeall) != 0) {
    HEAP_free(gsv, gsv->heap, m);
    return nullptr;
  }
  gsv->driver_manager = m;
  return m;
}

char* Dup(Gsv* gsv, const char* text) { return HEAP_strdup(gsv, gsv->heap, text, kColourDriver); }

// Releases memory only; the destruction entry and the module close belong to `DRV_destroy`.
// `entry_name` and the strings in `words` point into `split`, and `slots` lies in the driver's own
// block, so freeing them separately would be a double free. It also serves half-made drivers whose
// strings may still be null.
void FreeDriver(Gsv* gsv, Driver* d) {
  HEAP_freeif(gsv, d->driver_name);
  HEAP_freeif(gsv, d->split);
  HEAP_freeif(gsv, d->driver_text);
  HEAP_freeif(gsv, d->words);
  HEAP_free(gsv, gsv->heap, d);
}

// Walks the links themselves rather than the nodes, so removing the head needs no special case. A
// driver that is not on the list is left alone, which `DRV_attach` relies on when it destroys one
// whose binding failed.
void Unlink(DriverManager* m, Driver* d) {
  if (m == nullptr) return;
  for (Driver** p = &m->attached; *p != nullptr; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      return;
    }
  }
}

bool IsAny(const char* name, const char* a, const char* b) {
  return std::strcmp(name, a) == 0 || std::strcmp(name, b) == 0;
}

// Binds the entry table's pairs into the driver: creation and destruction
// entries, "AppData", and the caller's wanted names by exact compare.
void BindPairs(Driver* d, void** table, const char* const* names) {
  // Index 0 holds the class name, so pairs start at 1: names sit at 1, 3, 5 and their values at 2,
  // 4, 6. If a name comes twice, the later value wins.
  for (size_t i = 1; table[i] != nullptr; i += 2) {
    const char* name = static_cast<const char*>(table[i]);
    void* value = table[i + 1];
    if (IsAny(name, "DriverNew", "CREATE")) {
      d->create = value;
    } else if (IsAny(name, "DriverFree", "DESTROY")) {
      d->destroy = value;
    } else if (std::strcmp(name, "AppData") == 0) {
      // Replaces the task pointer that `DRV_attach` put in `handle` as the default. The creation
      // entry, which runs afterwards, can overwrite it again.
      d->handle = value;
    } else {
      // No break on a match: a name the caller lists twice fills both slots. The reserved names
      // tested above never get here, so a caller that asks for "CREATE" finds its slot null.
      for (int k = 0; k < d->slot_count; k++) {
        if (std::strcmp(name, names[k]) == 0) d->slots[k] = value;
      }
    }
  }
}

// The attach of a new driver after its record is made: steps 4 to 9. 0, or
// -2 after a message; `created` tells whether the creation entry succeeded.
int Bind(Gsv* gsv, Driver* d, const char* driver_class, const char* const* names, bool* created) {
  int count = 0;
  STR_splitargs(gsv, d->split, d->words, &count, kDriverMaxWords);
  d->word_count = count;
  if (count == 0) return MSG_push(gsv, kMsgError, kMsgDrvNoWords, d->driver_text), -2;
  const char* first = d->words[0];
  // The last colon splits the word, because module names contain colons themselves: "LINK:0:abc"
  // gives module "LINK:0" and entry "abc", while a bare "abc" has no colon and takes the default
  // module.
  const char* colon = std::strrchr(first, ':');
  char module[kModuleMax + 1];
  if (colon == nullptr) {
    std::strcpy(module, kLinkModule);
    d->entry_name = d->words[0];
  } else {
    size_t len = static_cast<size_t>(colon - first);
    // A module name of exactly 256 characters still fits, since the buffer has one more byte for
    // the terminator.
    if (len > kModuleMax) {
      // No module name is that long: refused like a library name outside the driver folder.
      MSG_push(gsv, kMsgError, kMsgLibLoadCall, "LoadLibrary", "", ENAMETOOLONG);
      return MSG_push(gsv, kMsgError, kMsgLibLoadPath, first), -2;
    }
    std::memcpy(module, first, len);
    module[len] = 0;
    d->entry_name = const_cast<char*>(colon + 1);
  }
  if (DRV_libopen(gsv, module, &d->module) != 0) return -2;
  void** table = nullptr;
  if (DRV_libentry(gsv, d->module, d->entry_name, &table) != 0 || table == nullptr) return -2;
  const char* declared = static_cast<const char*>(table[0]);
  // The classes are compared only when both sides name one; a table without a class name, or a
  // caller that passes null, accepts any match. The driver's name is then the declared class, else
  // the requested one, else an empty string.
  if (declared != nullptr && driver_class != nullptr && std::strcmp(declared, driver_class) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDrvClass, driver_class, declared), -2;
  }
  d->driver_name = Dup(gsv, declared != nullptr ? declared : (driver_class != nullptr ? driver_class : ""));
  if (d->driver_name == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
  BindPairs(d, table, names);
  if (d->create != nullptr) {
    // The tag array lives on this stack frame, so it is valid only during the creation call.
    // "DriverInfo" and the handle address point into the driver itself and stay good until it is
    // freed.
    DriverTag tags[] = {{"GSV", gsv},      {"ERRFUNC", reinterpret_cast<void*>(g_error_fn)},
                        {"ERRARG", d},     {"YieldFunc", reinterpret_cast<void*>(g_yield_fn)},
                        {"YieldArg", d},   {"DriverInfo", &d->info},
                        {nullptr, nullptr}};
    long r = API_invoke(gsv, 16, d->create, reinterpret_cast<intptr_t>(&d->handle), d->word_count,
                        reinterpret_cast<intptr_t>(d->words), reinterpret_cast<intptr_t>(tags), 0);
    // Only the low 16 bits carry the status: a return of 0x10000 counts as success, 0x10001 as
    // failure.
    if (static_cast<int16_t>(r) != 0) return -2;
  }
  *created = true;
  return 0;
}

}  // namespace

// `Bind` copies these pointers into the tags at creation time, so a later change does not reach
// drivers that already exist.
void DRV_setcallbacks(DriverErrorFn error, DriverYieldFn yield) {
  g_error_fn = error;
  g_yield_fn = yield;
}

int DRV_attach(Gsv* gsv, const char* driver_text, const char* driver_class, const char* const* names,
               Driver** out) {
  *out = nullptr;
  DriverManager* m = Manager(gsv, true);
  if (m == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
  if (driver_text == nullptr) driver_text = "";
  // Sharing is keyed on the exact text alone: two texts that differ only in spacing give two
  // drivers. On a hit the class and the wanted names are not looked at, and the slots keep the
  // order the first caller asked for.
  for (Driver* d = m->attached; d != nullptr; d = d->next) {
    if (std::strcmp(d->driver_text, driver_text) == 0) {
      d->count++;
      *out = d;
      return 0;
    }
  }
  int wanted = 0;
  while (names != nullptr && names[wanted] != nullptr) wanted++;
  // The slot array is placed in the same block, right behind the `Driver`: three wanted names add
  // three pointers to the size. `slots` is set to that tail below.
  size_t size = sizeof(Driver) + sizeof(void*) * static_cast<size_t>(wanted);
  auto* d =
      size <= kHeapMaxBlock ? static_cast<Driver*>(HEAP_alloc(gsv, gsv->heap, size, kColourDriver)) : nullptr;
  if (d == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
  d->slots = reinterpret_cast<void**>(d + 1);
  d->slot_count = wanted;
  d->handle = gsv;
  d->gsv = gsv;
  d->count = 1;
  // Two copies are needed: `split` is cut into words, while `driver_text` must stay whole as the
  // key that later attaches compare against.
  d->driver_text = Dup(gsv, driver_text);
  d->split = Dup(gsv, driver_text);
  d->words =
      static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (kDriverMaxWords + 1), kColourDriver));
  if (d->driver_text == nullptr || d->split == nullptr || d->words == nullptr) {
    FreeDriver(gsv, d);
    return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
  }
  bool created = false;
  if (Bind(gsv, d, driver_class, names, &created) != 0) {
    // Nothing was created: the destruction entry has nothing to destroy.
    if (!created) d->destroy = nullptr;
    // The driver is not on the list yet, so this closes the module if it was opened and frees the
    // memory. `DRV_destroy` may not be replaced by `FreeDriver` here, or the module reference
    // would be lost.
    DRV_destroy(gsv, d);
    return -2;
  }
  // Listed only after binding succeeded, so a lookup cannot hand out a driver whose creation
  // failed.
  d->next = m->attached;
  m->attached = d;
  *out = d;
  return 0;
}

int DRV_detach(Gsv* gsv, Driver* driver) {
  if (driver == nullptr) return -2;
  // With two references the first detach returns 0 and leaves the driver alive; the second
  // destroys it, and the pointer is dead from then on.
  if (--driver->count > 0) return 0;
  return DRV_destroy(gsv, driver);
}

// The destruction entry runs before the module is closed, since its code may lie in that module. A
// failure in either step is only remembered: the driver is freed regardless, so a caller that gets
// -2 must not use or destroy it again.
int DRV_destroy(Gsv* gsv, Driver* driver) {
  if (driver == nullptr) return -2;
  Unlink(Manager(gsv, false), driver);
  int result = 0;
  if (driver->destroy != nullptr) {
    long r = API_invoke(gsv, 8, driver->destroy, reinterpret_cast<intptr_t>(driver->handle), 0, 0, 0, 0);
    if (static_cast<int16_t>(r) != 0) result = -2;
  }
  if (driver->module != nullptr && DRV_libclose(gsv, driver->module) != 0) result = -2;
  FreeDriver(gsv, driver);
  return result;
}

// The loop ends because `DRV_destroy` takes the list's head off before freeing it. For that it
// looks the manager up again, so `gsv->driver_manager` may be cleared only after the last driver
// is gone.
void DRV_freeall(Gsv* gsv) {
  DriverManager* m = Manager(gsv, false);
  if (m == nullptr) return;
  while (m->attached != nullptr) DRV_destroy(gsv, m->attached);
  if (m->record != nullptr) HEAP_free(gsv, gsv->heap, m->record);
  HEAP_free(gsv, gsv->heap, m);
  gsv->driver_manager = nullptr;
}

int DRV_defaultmodule(Gsv*, const char*, const char*, const char** out) {
  *out = kLinkModule;
  return 0;
}

// ---------------------------------------------------------------------------
// Gateway description files.

namespace {

// These numbers tie the definitions below to the reader: `GwDescRead` finds a child by the same
// key its `CdbDef` carries.
enum GwKey : int32_t {
  kKeyGateway = 1,
  kKeyDda,
  kKeyRepository,
  kKeyUser,
  kKeyConfiguration,
  kKeyTable,
  kKeyGwKey,
  kKeyGwTable,
  kKeyStream,
  kKeyCopy,
  kKeyCache,
  kKeyField,
  kKeyCharmap,
};

constexpr CdbKind kText{0, 0, nullptr};
const CdbKind* const kTexts[] = {&kText, nullptr};

// The pattern for a plain setting: exactly one value and no children. The definitions for
// repository, user, configuration, charmap, gwkey and gwtable differ from it only in name and key.
const CdbDef kDda{.name = "dda",
                  .key = kKeyDda,
                  .min_values = 1,
                  .max_values = 1,
                  .kinds = kTexts,
                  .children = nullptr,
                  .flags = 0,
                  .letter = -1};
const CdbDef kRepository{.name = "repository",
                         .key = kKeyRepository,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTexts,
                         .children = nullptr,
                         .flags = 0,
                         .letter = -1};
const CdbDef kUser{.name = "user",
                   .key = kKeyUser,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kTexts,
                   .children = nullptr,
                   .flags = 0,
                   .letter = -1};
const CdbDef kConfiguration{.name = "configuration",
                            .key = kKeyConfiguration,
                            .min_values = 1,
                            .max_values = 1,
                            .kinds = kTexts,
                            .children = nullptr,
                            .flags = 0,
                            .letter = -1};
const CdbDef kCharmap{.name = "charmap",
                      .key = kKeyCharmap,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTexts,
                      .children = nullptr,
                      .flags = 0,
                      .letter = -1};
const CdbDef kGwKey{.name = "gwkey",
                    .key = kKeyGwKey,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kTexts,
                    .children = nullptr,
                    .flags = 0,
                    .letter = -1};
const CdbDef kGwTable{.name = "gwtable",
                      .key = kKeyGwTable,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTexts,
                      .children = nullptr,
                      .flags = 0,
                      .letter = -1};
// "stream" and "cache" are accepted and not kept.
const CdbDef kStream{.name = "stream",
                     .key = kKeyStream,
                     .min_values = 0,
                     .max_values = 0,
                     .kinds = kTexts,
                     .children = nullptr,
                     .flags = kDefAnyChild | kDefAllSet,
                     .letter = -1};
// Takes exactly two values, which become `from` and `to`, and may be repeated within its section.
const CdbDef kCopy{.name = "copy",
                   .key = kKeyCopy,
                   .min_values = 2,
                   .max_values = 2,
                   .kinds = kTexts,
                   .children = nullptr,
                   .flags = kDefRepeat,
                   .letter = -1};
const CdbDef kField{.name = "field",
                    .key = kKeyField,
                    .min_values = 1,
                    .max_values = 2,
                    .kinds = kTexts,
                    .children = nullptr,
                    .flags = kDefRepeat,
                    .letter = -1};
const CdbDef* const kCacheKeys[] = {&kField, nullptr};
const CdbDef kCache{.name = "cache",
                    .key = kKeyCache,
                    .min_values = 0,
                    .max_values = 0,
                    .kinds = kTexts,
                    .children = kCacheKeys,
                    .flags = 0,
                    .letter = -1};
const CdbDef* const kTableKeys[] = {&kGwKey, &kGwTable, &kStream, &kCopy, nullptr};
// The section may carry one value of its own, which `GwDescRead` does not read.
const CdbDef kTable{.name = "table",
                    .key = kKeyTable,
                    .min_values = 0,
                    .max_values = 1,
                    .kinds = kTexts,
                    .children = kTableKeys,
                    .flags = 0,
                    .letter = -1};
// Lists what the section may contain, which is more than is kept: a "copy" placed directly here is
// accepted, but only those inside "table" reach the description.
const CdbDef* const kGatewayKeys[] = {&kDda,   &kRepository, &kUser,    &kConfiguration, &kTable,
                                      &kCache, &kCopy,       &kCharmap, nullptr};
const CdbDef kGateway{.name = "gateway",
                      .key = kKeyGateway,
                      .min_values = 0,
                      .max_values = 0,
                      .kinds = kTexts,
                      .children = kGatewayKeys,
                      .flags = 0,
                      .letter = -1};
const CdbDef* const kGatewayFile[] = {&kGateway, nullptr};

// `index` counts from 1: the two values of a "copy" are read with 1 and 2.
const char* Text(Gsv* gsv, const CdbNode* node, int index) {
  return reinterpret_cast<const char*>(CDB_value(gsv, node, index));
}

// Copies the first value of the section's child of `key` into *out.
bool CopyValue(Gsv* gsv, CdbNode* section, int32_t key, char** out) {
  CdbNode* n = CDB_nth(gsv, section, key, 0);
  // An absent setting is not an error: `*out` keeps its null and the result is true. False means
  // only that the copy could not be allocated.
  if (n == nullptr || Text(gsv, n, 1) == nullptr) return true;
  *out = Dup(gsv, Text(gsv, n, 1));
  return *out != nullptr;
}

}  // namespace

// Works on a partly filled description too, which is how `GwDescRead` cleans up after a failed
// allocation.
void GwDescFree(Gsv* gsv, GatewayDesc* desc) {
  if (desc == nullptr) return;
  for (char* t : {desc->dda, desc->repository, desc->user, desc->configuration, desc->gwkey, desc->gwtable,
                  desc->charmap}) {
    HEAP_freeif(gsv, t);
  }
  while (desc->copies != nullptr) {
    GatewayCopy* c = desc->copies;
    desc->copies = c->next;
    HEAP_freeif(gsv, c->from);
    HEAP_freeif(gsv, c->to);
    HEAP_free(gsv, gsv->heap, c);
  }
  HEAP_free(gsv, gsv->heap, desc);
}

int GwDescRead(Gsv* gsv, GatewayDesc** out, const char* path) {
  *out = nullptr;
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, 0, kGatewayFile, &section, "gateway") != 0) return -2;
  auto* desc = static_cast<GatewayDesc*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayDesc), kColourDriver));
  // From here on a failure only clears `ok` instead of returning, so that the parsed tree is freed
  // on each path below. The && chain also keeps a null `desc` from being dereferenced.
  bool ok = desc != nullptr;
  ok = ok && CopyValue(gsv, section, kKeyDda, &desc->dda) &&
       CopyValue(gsv, section, kKeyRepository, &desc->repository) &&
       CopyValue(gsv, section, kKeyUser, &desc->user) &&
       CopyValue(gsv, section, kKeyConfiguration, &desc->configuration) &&
       CopyValue(gsv, section, kKeyCharmap, &desc->charmap);
  CdbNode* table = ok ? CDB_nth(gsv, section, kKeyTable, 0) : nullptr;
  if (table != nullptr) {
    ok = CopyValue(gsv, table, kKeyGwKey, &desc->gwkey) && CopyValue(gsv, table, kKeyGwTable, &desc->gwtable);
    for (CdbNode* c = CDB_findnext(gsv, table, nullptr, kKeyCopy); ok && c != nullptr;
         c = CDB_findnext(gsv, table, c, kKeyCopy)) {
      auto* pair = static_cast<GatewayCopy*>(HEAP_alloc(gsv, gsv->heap, sizeof(GatewayCopy), kColourDriver));
      if (pair == nullptr) {
        ok = false;
        break;
      }
      // The pair is linked before its strings are copied, so that if a copy fails `GwDescFree`
      // still finds and frees it. Adding at the head reverses the file's order: copies A, B, C are
      // listed as C, B, A.
      pair->next = desc->copies;
      desc->copies = pair;
      pair->from = Dup(gsv, Text(gsv, c, 1));
      pair->to = Dup(gsv, Text(gsv, c, 2));
      ok = pair->from != nullptr && pair->to != nullptr;
    }
    // The defaults apply only when a "table" section exists: an empty one yields "DOC" and
    // "DOCUMENTS", while a file without the section leaves both null.
    if (ok && desc->gwkey == nullptr) ok = (desc->gwkey = Dup(gsv, "DOC")) != nullptr;
    if (ok && desc->gwtable == nullptr) ok = (desc->gwtable = Dup(gsv, "DOCUMENTS")) != nullptr;
  }
  // The tree can go now because the description holds its own copies of the strings.
  CDB_free(gsv, root);
  if (!ok) {
    GwDescFree(gsv, desc);
    return -2;
  }
  *out = desc;
  return 0;
}

// ---------------------------------------------------------------------------
// The task's value record.

namespace {

ValueRecord* Record(Gsv* gsv) {
  DriverManager* m = Manager(gsv, false);
  return m != nullptr ? m->record : nullptr;
}

// The record's exit function: it runs once, from the task's exit list.
void RecordExit(Gsv* gsv) {
  DriverManager* m = Manager(gsv, false);
  // Either exit order works: if `DRV_freeall` ran first there is no manager left and this returns,
  // and if this runs first it clears `record`, so `DRV_freeall` does not free it again. `closing`
  // is set before the signal, so a nested call during it returns at once.
  if (m == nullptr || m->record == nullptr || m->record->closing) return;
  m->record->closing = 1;
  if (m->record->task != nullptr) TASK_signal(gsv, m->record->task, 0);
  HEAP_free(gsv, gsv->heap, m->record);
  m->record = nullptr;
}

void TopicsRelease(Gsv* gsv) {
  // The hooks are looked up when the task exits, not when the function was registered, so they
  // must still be valid then.
  if (g_topics != nullptr && g_topics->registry_free != nullptr) g_topics->registry_free(gsv);
}

// Index into the record's values of a settable slot, or -1.
int SlotIndex(int slot) {
  // Slot 3 is the task handle and has no place in `values`, so the slots above it move down by
  // one: 4 maps to index 3 and 5 to index 4.
  switch (slot) {
    case 0:
    case 1:
    case 2:
      return slot;
    case 4:
    case 5:
      return slot - 1;
    default:
      return -1;
  }
}

}  // namespace

// Keeps the pointer, not a copy, so the structure must outlive its use by the tasks.
void ENG_settopicshooks(const TopicsHooks* hooks) { g_topics = hooks; }

int ENG_topicsinit(Gsv* gsv, const char* pref_file) {
  DriverManager* m = Manager(gsv, true);
  if (m == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
  // A repeated call keeps the existing record and its slot values, but goes through the preference
  // and knowledge-base steps again.
  if (m->record == nullptr) {
    auto* r = static_cast<ValueRecord*>(HEAP_alloc(gsv, gsv->heap, sizeof(ValueRecord), kColourDriver));
    if (r == nullptr) return MSG_push(gsv, kMsgError, kMsgDrvNoMem), -2;
    if (ENG_atexit(gsv, RecordExit) != 0) {
      HEAP_free(gsv, gsv->heap, r);
      return -2;
    }
    r->task = TASK_self(gsv);
    m->record = r;
  }
  // Has to precede the opening of the knowledge bases, whose names are read from these
  // preferences.
  if (pref_file != nullptr) {
    if (PREF_loaddefaults(gsv, pref_file, 0) != 0) return -2;
    if (PREF_reset(gsv) < 0) return -2;
  }
  // Without the query layer's hooks, the record and the preferences are all there is to set up,
  // and that counts as success.
  if (g_topics == nullptr) return 0;
  if (g_topics->registry_init != nullptr && g_topics->registry_init(gsv) != 0) return -2;
  // `registry_init` runs on each call, while the flag keeps the release on the exit list just
  // once.
  if (!m->topics_exit) {
    if (ENG_atexit(gsv, TopicsRelease) != 0) return -2;
    m->topics_exit = 1;
  }
  if (g_topics->open_by_name != nullptr &&
      g_topics->open_by_name(gsv, PREF_gettext(gsv, "sys_topics"), PREF_gettext(gsv, "usr_topics")) != 0) {
    return -2;
  }
  return 0;
}

// Stores the raw value and takes no ownership: `RecordExit` frees the record, not what a slot
// points to.
int ENG_setslot(Gsv* gsv, int slot, intptr_t value) {
  ValueRecord* r = Record(gsv);
  int i = SlotIndex(slot);
  if (r == nullptr || i < 0) return -2;
  r->values[i] = value;
  return 0;
}

int ENG_getslot(Gsv* gsv, int slot, intptr_t* out) {
  *out = 0;
  ValueRecord* r = Record(gsv);
  if (r == nullptr) return -2;
  // Answered before `SlotIndex`, which returns -1 for this slot and would turn a legal read into
  // an error.
  if (slot == kSlotTask) {
    *out = reinterpret_cast<intptr_t>(r->task);
    return 0;
  }
  int i = SlotIndex(slot);
  if (i < 0) return -2;
  *out = r->values[i];
  return 0;
}

// The mutex is looked up afresh on each call, so replacing slot 5 between a lock and its unlock
// would release a different mutex. Only the low byte of `lock` counts: 0x100 unlocks, 0x101 locks.
int ENG_lock(Gsv* gsv, int lock) {
  ValueRecord* r = Record(gsv);
  if (r == nullptr) return 0;
  auto* mutex = reinterpret_cast<void*>(r->values[SlotIndex(kSlotMutex)]);
  if (mutex == nullptr) return 0;
  return (lock & 0xFF) != 0 ? MUTEX_lock(gsv, mutex) : MUTEX_unlock(gsv, mutex);
}
