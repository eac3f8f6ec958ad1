// Attributes: their life, and the change protocol.
#include <cstdarg>
#include <cstring>

#include "core/byte_order.h"
#include "core/commands.h"
#include "core/error_state.h"
#include "core/host_services.h"
#include "core/memory.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/registry.h"

namespace {

// The command that records attribute changes for undo.
constexpr char kCommandDataChange[] = "DataChange";

// Allocates the attribute and its value as one zeroed block, with an empty user list. No message
// is sent, so the caller must still send KROMsgNew, and on failure *out is not written.
int32_t AllocateAttribute(Attribute** out, AttributeDef* def) {
  void* block = nullptr;
  size_t bytes = sizeof(Attribute) + def->datasize;
  if (int32_t err = _MemNew(&block, static_cast<uint32_t>(bytes))) return err;
  std::memset(block, 0, bytes);
  auto* a = static_cast<Attribute*>(block);
  a->def = def;
  SListNew(&a->users);
  *out = a;
  return 0;
}

// Sends no message: once KROMsgNew has succeeded, the caller must send KROMsgFree before this.
void FreeAttributeBlock(Attribute* a) {
  void* block = a;
  _MemDelete(&block, 0);
}

// Longest pair list of one call; pairs beyond it are not read.
constexpr int kMaxPairs = 64;

// value is the caller's buffer and serves both ways: it brings in the new value and, after the
// swap in ChangePairs, holds the old one.
struct Pair {
  Attribute* attribute;
  void* value;
};

// The change records of one call, kept ordered by object.
int32_t CompareRecords(SList*, void* existing, void* added) {
  // Orders by object address. Equal objects do not meet here, because AddItems looks for an
  // existing record before it adds one.
  auto* a = static_cast<KROChangeRecord*>(existing)->object;
  auto* b = static_cast<KROChangeRecord*>(added)->object;
  return a > b ? 1 : 0;
}

// Used when building the records fails midway. The items go first, since their list head lies
// inside the record.
void FreeRecords(SList* records) {
  while (void* node = SListRemHead(records)) {
    auto* record = static_cast<KROChangeRecord*>(node);
    while (void* item = SListRemHead(&record->changes)) _MemDelete(&item, 0);
    _MemDelete(&node, 0);
  }
}

KROChangeRecord* RecordOf(SList* records, Object* object) {
  for (SListNode* n = SListFirst(records); n; n = SListNext(n)) {
    auto* r = reinterpret_cast<KROChangeRecord*>(n);
    if (r->object == object) return r;
  }
  return nullptr;
}

// Makes the change items of one changed pair (one per user of its attribute).
int32_t AddItems(SList* records, Attribute* attribute, void* old_buffer) {
  // An attribute without users yields no items, yet ChangePairs still swaps its value. On failure
  // the items made so far stay in records for the caller to free.
  for (SListNode* n = SListFirst(&attribute->users); n; n = SListNext(n)) {
    auto* user = reinterpret_cast<AttributeUser*>(n);
    KROChangeRecord* record = RecordOf(records, user->object);
    if (!record) {
      void* block = nullptr;
      if (int32_t err = _MemNew(&block, sizeof(KROChangeRecord))) return err;
      record = static_cast<KROChangeRecord*>(block);
      record->object = user->object;
      SListNew(&record->changes);
      // The record joins the list before its item is allocated, so that FreeRecords reaches it if
      // that allocation fails.
      SListAddSort(records, record, CompareRecords);
    }
    void* block = nullptr;
    if (int32_t err = _MemNew(&block, sizeof(KROChangeItem))) return err;
    auto* item = static_cast<KROChangeItem*>(block);
    // Until ChangePairs swaps, this buffer still holds the new value and attribute->value the old
    // one; afterwards both names are true.
    item->old = old_buffer;
    item->value = attribute->value;
    item->slot = user->slot;
    SListAddBefore(item, &record->changes.tail);  // at the tail: pairs in order
  }
  return 0;
}

// Works in strict steps: check locks, build all records, swap the values, announce KROMsgChanging,
// then for each object run the undo command, send KROMsgChanged and tell the view. Whatever can
// refuse the change comes before the swap.
int32_t ChangePairs(Pair* pairs, int count) {
  // All or nothing: a locked attribute refuses the whole change.
  for (int i = 0; i < count; ++i) {
    if (pairs[i].attribute->flags & kAttrLocked) {
      return ErrGen(kErrAttributeLocked, "Attribute %s is locked", pairs[i].attribute->def->name);
    }
  }
  SList records;
  SListNew(&records);
  bool changed[kMaxPairs] = {};
  for (int i = 0; i < count; ++i) {
    Attribute* a = pairs[i].attribute;
    // A pair whose bytes equal the current value is skipped, so it causes no swap, message or undo
    // step.
    changed[i] = std::memcmp(a->value, pairs[i].value, a->def->datasize) != 0;
    if (!changed[i]) continue;
    // No value has been swapped yet, so an allocation failure leaves every attribute as it was.
    if (int32_t err = AddItems(&records, a, pairs[i].value)) {
      FreeRecords(&records);
      return err;
    }
  }
  for (int i = 0; i < count; ++i) {
    if (changed[i])
      MemSwap(pairs[i].attribute->value, pairs[i].value,
              static_cast<int32_t>(pairs[i].attribute->def->datasize));
  }
  // Every user hears at once what is changing (it may adjust the new value).
  for (SListNode* n = SListFirst(&records); n; n = SListNext(n)) {
    auto* record = reinterpret_cast<KROChangeRecord*>(n);
    for (SListNode* m = SListFirst(&record->changes); m; m = SListNext(m)) {
      auto* item = reinterpret_cast<KROChangeItem*>(m);
      // item->value points at the live value, so an adjustment made here is what the undo command
      // and KROMsgChanged see. The result is ignored: a user cannot refuse.
      kro::SendObject(record->object, KROMsgChanging, item->value, item->slot);
    }
  }
  int32_t result = 0;
  // When no such command is registered, the change goes ahead without being recorded.
  CommandDef* data_change = CommandFindDef(kCommandDataChange);
  while (void* node = SListRemHead(&records)) {
    auto* record = static_cast<KROChangeRecord*>(node);
    Object* object = record->object;
    if (data_change && object->document && !(object->flags & kObjectNoUndo)) {
      // The record is freed at the end of this pass and its old pointers lead to the caller's
      // buffers, so the command must copy whatever it keeps.
      int32_t err = CommandExecute(object->document, data_change, reinterpret_cast<intptr_t>(record));
      // Only the first error is kept and the loop goes on, so the other objects still hear of the
      // change. An error from here does not mean the values were restored.
      if (err && !result) result = err;
    }
    int32_t err = kro::SendObject(object, KROMsgChanged, &record->changes, 0);
    if (err && !result) result = err;
    // The items are released only now, because KROMsgChanged was handed this same list.
    while (void* item = SListRemHead(&record->changes)) {
      auto* change = static_cast<KROChangeItem*>(item);
      if (object->flags & kObjectShown) {
        kro::ViewCall(object, kro::kViewOpChanged,
                      reinterpret_cast<intptr_t>(KROAttrFromValue(change->value)), change->slot);
      }
      _MemDelete(&item, 0);
    }
    _MemDelete(&node, 0);
  }
  return result;
}

}  // namespace

namespace kro {

// A type's own msgfunc replaces the default entirely; it must call AttributeMsgFunc itself for
// messages it does not handle.
int32_t SendAttribute(Attribute* attribute, int32_t message, void* pointer, intptr_t value) {
  MsgFunc f = attribute->def->msgfunc;
  return f ? f(attribute, message, pointer, value) : AttributeMsgFunc(attribute, message, pointer, value);
}

}  // namespace kro

// init travels as the value of KROMsgNew, and 1 additionally sends KROMsgInitSlot. *out stays null
// unless every step succeeds.
int32_t AttributeNewType(Attribute** out, AttributeDef* def, int32_t init) {
  *out = nullptr;
  Attribute* a = nullptr;
  if (int32_t err = AllocateAttribute(&a, def)) return err;
  if (int32_t err = kro::SendAttribute(a, KROMsgNew, nullptr, init)) {
    FreeAttributeBlock(a);
    return err;
  }
  if (init == 1) {
    if (int32_t err = kro::SendAttribute(a, KROMsgInitSlot, a->value, 0)) {
      // KROMsgNew has succeeded by now, so the type gets KROMsgFree to release what it set up;
      // after a failed KROMsgNew only the block is freed.
      kro::SendAttribute(a, KROMsgFree, a->value, 0);
      FreeAttributeBlock(a);
      return err;
    }
  }
  *out = a;
  return 0;
}

int32_t AttributeNew(Attribute** out, uint32_t id, int32_t init) {
  AttributeDef* def = AttributeFindDef(id);
  if (!def) {
    *out = nullptr;
    return ErrGen(kErrAttributeMissing, "Attribute not found");
  }
  return AttributeNewType(out, def, init);
}

int32_t AttributeClone(Attribute** out, Attribute* source) {
  *out = nullptr;
  Attribute* a = nullptr;
  if (int32_t err = AllocateAttribute(&a, source->def)) return err;
  // Only the lock is carried over. Users are not, so the clone starts unused and can be deleted
  // independently of its source.
  a->flags = source->flags & kAttrLocked;
  if (int32_t err = kro::SendAttribute(a, KROMsgNew, source, 2)) {
    FreeAttributeBlock(a);
    return err;
  }
  *out = a;
  return 0;
}

int32_t AttributeDelete(Attribute** attribute) {
  Attribute* a = *attribute;
  if (!a) return 0;
  // Users hold the attribute in their slots, so deletion is refused while any remain, and the
  // caller's pointer is kept.
  if (!SListIsEmpty(&a->users)) {
    return ErrGen(kErrAttributeInUse, "Attribute %s is in use - cannot delete", a->def->name);
  }
  kro::SendAttribute(a, KROMsgFree, a->value, 0);
  FreeAttributeBlock(a);
  *attribute = nullptr;
  return 0;
}

int32_t AttributeMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* a = static_cast<Attribute*>(self);
  switch (message) {
    case KROMsgNew:
      // Value 2 marks a clone, with the source in pointer. The copy is bytewise, so a type whose
      // value owns other memory needs its own msgfunc.
      if (value == 2 && pointer)
        std::memcpy(a->value, static_cast<Attribute*>(pointer)->value, a->def->datasize);
      return 0;
    case KROMsgSave: {
      auto* saver = static_cast<KROSaver*>(pointer);
      // The size pass must announce exactly the bytes that the data pass writes, and loading reads
      // the same datasize back.
      if (value == kro::kSaveSizePass) kro::SaveCount(saver, static_cast<int32_t>(a->def->datasize));
      if (value == kro::kSaveDataPass)
        return kro::SaveBytes(saver, a->value, static_cast<int32_t>(a->def->datasize));
      return 0;
    }
    case KROMsgLoad:
      if (value == kro::kLoadData) {
        return kro::LoadBytes(static_cast<KROLoader*>(pointer), a->value,
                              static_cast<int32_t>(a->def->datasize));
      }
      return 0;
    default:
      // Messages without a case here, such as KROMsgInitSlot and KROMsgFree, succeed and do
      // nothing.
      return 0;
  }
}

// Takes either attribute and value pointers in turn, ended by a null attribute, or -1 followed by
// one pointer to a Pair array ended the same way. The end marker must be passed as a pointer,
// since it is read as one. Afterwards the caller's buffers of changed pairs hold the old values.
int32_t AttributeChange(void* attribute, ...) {
  Pair pairs[kMaxPairs];
  int count = 0;
  va_list args;
  va_start(args, attribute);
  if (attribute == reinterpret_cast<void*>(intptr_t{-1})) {
    const Pair* list = va_arg(args, const Pair*);
    for (; list && list->attribute && count < kMaxPairs; ++list) pairs[count++] = *list;
  } else {
    for (void* a = attribute; a && count < kMaxPairs; a = va_arg(args, void*)) {
      pairs[count].attribute = static_cast<Attribute*>(a);
      pairs[count].value = va_arg(args, void*);
      ++count;
    }
  }
  va_end(args);
  return ChangePairs(pairs, count);
}

// Returns the first item for the slot. In a list received with KROMsgChanged the item is valid
// only during that message, as ChangePairs frees it afterwards.
KROChangeItem* ObjectIsAttribChanging(SList* changes, int32_t slot) {
  if (!changes) return nullptr;
  for (SListNode* n = SListFirst(changes); n; n = SListNext(n)) {
    auto* item = reinterpret_cast<KROChangeItem*>(n);
    if (item->slot == slot) return item;
  }
  return nullptr;
}

// The slot numbers must end with -1, which stops the reading; a null list gives 0.
int32_t ObjectAreAttribsChanging(SList* changes, ...) {
  va_list args;
  va_start(args, changes);
  int32_t found = 0;
  for (int32_t slot = va_arg(args, int32_t); slot != -1; slot = va_arg(args, int32_t)) {
    if (ObjectIsAttribChanging(changes, slot)) found = 1;
  }
  va_end(args);
  return found;
}

int32_t ObjectIsAttribGroupChanging(Object* object, SList* changes, uint32_t group) {
  if (!changes) return 0;
  for (SListNode* n = SListFirst(changes); n; n = SListNext(n)) {
    auto* item = reinterpret_cast<KROChangeItem*>(n);
    // Guards the index into def->slots, since an item's slot may lie outside the range the
    // definition describes.
    if (item->slot < 0 || item->slot >= object->def->attribcount) continue;
    AttribGroupDef* g = object->def->slots[item->slot].group;
    if (g && g->id == group) return 1;
  }
  return 0;
}

// For a slot that is changing, old selects the previous or the new value. For any other slot old
// has no effect and the current slot pointer is returned, or null when the slot is out of range.
void* ObjectGetChangingPtr(Object* object, int32_t slot, SList* changes, int32_t old) {
  if (KROChangeItem* item = ObjectIsAttribChanging(changes, slot)) return old ? item->old : item->value;
  return slot >= 0 && slot < object->def->attribcount ? object->slots[slot] : nullptr;
}
