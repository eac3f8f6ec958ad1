/*
 * Keeps a task's reference-counted descriptors, each found by a text name: "#" and a number for
 * those numbered here, "$" for those the caller names. The two sorts live in separate tables
 * behind one pointer in the task's I/O state, created on first use and torn down by an exit
 * function. A descriptor may own a keyed set and an access object, both released with it when the
 * last reference goes. Most calls take the name and look the descriptor up afresh.
 */
#include "fulltext/storage/dlfd.h"

#include <cstddef>
#include <cstring>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/handle_table.h"
#include "fulltext/storage/hash_table.h"
#include "fulltext/storage/keyed_table.h"

namespace {

// Shared by all tasks. While it is null, a descriptor cannot be created from a table that needs
// opening.
const DlfdAccessOps* g_access_ops = nullptr;

DlfdTable* Table(Gsv* gsv) { return gsv->io != nullptr ? gsv->io->dlfd : nullptr; }

// Frees the descriptor and what it owns but does not unlink it. A descriptor already in a table
// must be removed first, or the table keeps a dangling pointer.
void FreeDescriptor(Gsv* gsv, Dlfd* d) {
  if (d->access != nullptr && g_access_ops != nullptr) g_access_ops->free(gsv, d->access);
  if (d->set != nullptr) KtabFree(gsv, d->set);
  HEAP_freeif(gsv, d->name);
  HEAP_free(gsv, gsv->heap, d);
}

}  // namespace

void DlfdSetAccessOps(const DlfdAccessOps* ops) { g_access_ops = ops; }

int DlfdInit(Gsv* gsv) {
  // Makes repeated calls cheap, so DlfdNew can call this every time.
  if (Table(gsv) != nullptr) return 0;
  auto* t = gsv->io != nullptr
                ? static_cast<DlfdTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(DlfdTable), kColourDescriptor))
                : nullptr;
  // The offsets tell the hash table where a descriptor keeps its name, link and hash value, so
  // descriptors are chained directly. A failed allocation skips the call and shares its error
  // path.
  if (t == nullptr || HashCreate(gsv, &t->named, "DFLD", offsetof(Dlfd, name), offsetof(Dlfd, hash_link),
                                 offsetof(Dlfd, hash)) != 0) {
    if (t != nullptr) HEAP_free(gsv, gsv->heap, t);
    return IERR_report(gsv, -2, "DlfdInit");
  }
  if (HdlTabCreate(gsv, &t->numbered) != 0) {
    HashClear(gsv, t->named);
    HEAP_free(gsv, gsv->heap, t);
    return IERR_report(gsv, -2, "DlfdInit");
  }
  // Published only when both tables exist, so other functions never find a half-built one.
  gsv->io->dlfd = t;
  ENG_atexit(gsv, DlfdExit);
  return 0;
}

// The name is input and output: an empty one asks for a numbered descriptor and receives the
// generated name. Its buffer must then hold at least kDlfdNameMin bytes.
int DlfdNew(Gsv* gsv, char* name, const DlfdCreate* block) {
  if (name == nullptr || block == nullptr || DlfdInit(gsv) != 0) return -2;
  DlfdTable* t = Table(gsv);
  bool numbered = name[0] == 0;
  if (!numbered) {
    if (name[0] != '$') return MSG_push(gsv, kMsgError, kMsgDlfdBadName, name), -2;
    if (HashFind(gsv, t->named, name, 0) != nullptr)
      return MSG_push(gsv, kMsgError, kMsgDlfdExists, name), -2;
  }
  auto* d = static_cast<Dlfd*>(HEAP_alloc(gsv, gsv->heap, sizeof(Dlfd), kColourDescriptor));
  if (d == nullptr) return MSG_push(gsv, kMsgError, kMsgDlfdNoMemory), -2;
  bool registered = false;
  // Undoes a partly built descriptor. Once registered it is released by name, which also unlinks
  // it; before that it is freed directly, and the caller must already have taken it out of the
  // number table. A generated name is blanked again.
  auto fail = [&](bool out_of_memory) {
    if (out_of_memory) MSG_push(gsv, kMsgError, kMsgDlfdNoMemory);
    if (registered) {
      d->refs = 1;
      DlfdRelease(gsv, d->name);
    } else {
      FreeDescriptor(gsv, d);
    }
    if (numbered) name[0] = 0;
    return -2;
  };
  if (numbered) {
    uint32_t number = HdlTabAdd(gsv, t->numbered, d);
    if (number == 0) return fail(true);
    // The table handed out a number beyond the permitted range, so the entry is given back and no
    // message is posted.
    if (number >= kDlfdMaxNumber) {
      HdlTabRemove(gsv, t->numbered, number);
      return fail(false);
    }
    d->number = number;
    // Pads to four digits, so number 7 becomes "#0007".
    STR_sprintf(gsv, name, kDlfdNameMin, "#%4.4d", static_cast<int>(number));
    d->name = HEAP_strdup(gsv, gsv->heap, name, kColourDescriptor);
    if (d->name == nullptr) {
      HdlTabRemove(gsv, t->numbered, number);
      return fail(true);
    }
  } else {
    d->name = HEAP_strdup(gsv, gsv->heap, name, kColourDescriptor);
    if (d->name == nullptr) return fail(true);
    HashInsert(gsv, t->named, d);
  }
  registered = true;
  d->refs = 1;
  d->size = block->size;
  d->option1 = block->option1;
  d->option2 = block->option2;
  d->kind = static_cast<uint8_t>(block->kind);
  // Kinds 1 and 2 own a keyed set, created with set_type1 and with 0 respectively. Kind 3 records
  // a type but has no set, so calls that need a set answer -2 for it.
  switch (block->kind) {
    case 1:
      d->set_type = block->set_type1;
      if (KtabNew(gsv, &d->set, block->set_type1) != 0) return fail(true);
      break;
    case 2:
      d->set_type = block->set_type2;
      if (KtabNew(gsv, &d->set, 0) != 0) return fail(true);
      break;
    case 3:
      d->set_type = block->set_type1;
      break;
    default:
      IERR_report(gsv, 0, "error -2");
      return fail(false);
  }
  if (block->access != nullptr) {
    // Taken over after the last step that can fail on this path, so a failed creation leaves the
    // access object with the caller.
    d->access = block->access;
  } else if (block->table != nullptr) {
    if (g_access_ops == nullptr || g_access_ops->open(gsv, &d->access, block->table, block->argument) != 0) {
      // Cleared so that the clean-up does not free an object that was never opened.
      d->access = nullptr;
      return fail(false);
    }
  }
  return 0;
}

int DlfdNextRun(Gsv* gsv, const char* name, uint32_t* cursor, uint32_t* first, uint32_t* count,
                uint32_t* value) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  // A descriptor without a set fails like a missing one, though only the missing one posts a
  // message.
  if (d == nullptr || d->set == nullptr) return -2;
  return KtabNextRun(gsv, d->set, cursor, first, count, value);
}

int DlfdCopy(Gsv* gsv, const char* destination, const char* source, int ignored) {
  Dlfd* to = DlfdFind(gsv, destination, 1);
  Dlfd* from = DlfdFind(gsv, source, 1);
  // Tested after both lookups, so each missing name gets its own message.
  if (to == nullptr || from == nullptr || to->set == nullptr || from->set == nullptr) return -2;
  return KtabCopy(gsv, to->set, from->set, ignored);
}

Dlfd* DlfdFind(Gsv* gsv, const char* name, int required) {
  DlfdTable* t = Table(gsv);
  Dlfd* d = nullptr;
  if (t != nullptr && name != nullptr) {
    if (name[0] == '#') {
      // "#0007" is read as 7. Text giving zero or a negative number counts as not found, as does a
      // name that starts with neither sign.
      int32_t number = STR_atol(name + 1);
      if (number > 0) d = static_cast<Dlfd*>(HdlTabGet(gsv, t->numbered, static_cast<uint32_t>(number)));
    } else if (name[0] == '$') {
      d = static_cast<Dlfd*>(HashFind(gsv, t->named, name, 0));
    }
  }
  if (d == nullptr && required) MSG_push(gsv, kMsgError, kMsgDlfdNotFound, name != nullptr ? name : "");
  return d;
}

int DlfdRef(Gsv* gsv, const char* name) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  // Refuses at the counter's limit; wrapping to 0 would let a later release free a descriptor
  // still in use.
  if (d == nullptr || d->refs == UINT16_MAX) return -2;
  d->refs++;
  return 0;
}

// Drops one reference, and the last one unlinks and frees the descriptor. The name may be the
// descriptor's own string, so it is not used after the free.
int DlfdRelease(Gsv* gsv, const char* name) {
  Dlfd* d = DlfdFind(gsv, name != nullptr ? name : "", 1);
  if (d == nullptr) return -2;
  if (d->refs > 1) {
    d->refs--;
    return 0;
  }
  DlfdTable* t = Table(gsv);
  // Only numbered descriptors have a number other than 0, which tells which table holds this one.
  if (d->number != 0) {
    HdlTabRemove(gsv, t->numbered, d->number);
  } else {
    HashRemove(gsv, t->named, d, 0);
  }
  FreeDescriptor(gsv, d);
  return 0;
}

// The selector decides what `out` must point to. The set and access pointers stay owned by the
// descriptor and end with it; kDlfdInfoNothing merely tests that the name exists.
int DlfdInfo(Gsv* gsv, const char* name, int selector, void* out) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  switch (selector) {
    case kDlfdInfoNothing:
      return 0;
    case kDlfdInfoSet:
      *static_cast<Ktab**>(out) = d->set;
      return 0;
    case kDlfdInfoAccess:
      *static_cast<void**>(out) = d->access;
      return 0;
    case kDlfdInfoSetType:
      *static_cast<int*>(out) = d->set_type;
      return 0;
    default:
      return -2;
  }
}

// Start with a cursor of 0 and keep to one value of `named` throughout. Each table has its own end
// mark, and both are turned into -1 here. A descriptor can come back together with -1, so handle
// it before testing the cursor.
Dlfd* DlfdNext(Gsv* gsv, intptr_t* cursor, int named) {
  DlfdTable* t = Table(gsv);
  if (t == nullptr || *cursor == -1) {
    *cursor = -1;
    return nullptr;
  }
  Dlfd* d;
  if (named) {
    uintptr_t c = static_cast<uintptr_t>(*cursor);
    d = static_cast<Dlfd*>(HashNext(gsv, t->named, &c));
    *cursor = c == kHashCursorEnd ? -1 : static_cast<intptr_t>(c);
    return d;
  }
  uint32_t c = static_cast<uint32_t>(*cursor);
  d = static_cast<Dlfd*>(HdlTabNext(gsv, t->numbered, &c));
  *cursor = d == nullptr || c == kHdlTabCursorEnd ? -1 : static_cast<intptr_t>(c);
  return d;
}

int DlfdAddKey(Gsv* gsv, Dlfd* d, uint32_t key, uint32_t value) {
  if (d == nullptr || d->set == nullptr) return -2;
  return KtabSet(gsv, d->set, key, value);
}

const char* DlfdSetCurrent(Gsv* gsv, const char* name) {
  DlfdTable* t = Table(gsv);
  // A null name only asks for the current one. The returned string belongs to the table and is
  // replaced by the next successful change.
  if (name == nullptr || t == nullptr) return t != nullptr ? t->current : nullptr;
  if (DlfdRef(gsv, name) != 0) return t->current;
  // Copied before the old string is freed, since the caller may pass the very pointer returned
  // earlier. If the copy fails, the current name stays.
  char* copy = HEAP_strdup(gsv, gsv->heap, name, kColourDescriptor);
  if (copy != nullptr) {
    HEAP_freeif(gsv, t->current);
    t->current = copy;
  }
  return t->current;
}

int DlfdDropNamed(Gsv* gsv, void*, const char* name) {
  // Looked up without the required flag, so a name that does not exist gives its own status and
  // posts no message.
  if (DlfdFind(gsv, name, 0) == nullptr) return kSrkNotLinked;
  return DlfdRelease(gsv, name) == 0 ? 0 : -2;
}

void DlfdExit(Gsv* gsv) {
  DlfdTable* t = Table(gsv);
  if (t == nullptr) return;
  for (int named = 1; named >= 0; named--) {
    intptr_t cursor = 0;
    while (Dlfd* d = DlfdNext(gsv, &cursor, named)) {
      // Forces the count to 1 so that the release really frees the descriptor, however many
      // references remain. The cursor has already moved on by then.
      d->refs = 1;
      DlfdRelease(gsv, d->name);
      if (cursor == -1) break;
    }
  }
  // The tables go only after the loops, because each release still looks its descriptor up in
  // them.
  HashClear(gsv, t->named);
  HdlTabFree(gsv, t->numbered);
  HEAP_freeif(gsv, t->current);
  HEAP_free(gsv, gsv->heap, t);
  // Cleared last; a later DlfdInit then builds a new table.
  gsv->io->dlfd = nullptr;
}
