/*
 * Keeps the core's global variables in one fixed array and describes per-document values in two
 * slot tables. A definition takes a slot number, and that number then indexes the value array of
 * each document that has one; the array lives in a block owned by the host and reached through
 * HostCall. VariablesConstruct fills that array and must run before VariableAddress can find a
 * value, and VariablesDestruct gives it back. Slot tables and document arrays grow separately, so
 * an older document's array can be shorter than the table.
 */
#include "core/variables.h"

#include <cstring>

#include "core/array.h"
#include "core/definitions.h"
#include "core/memory.h"

namespace {

// One variable slot. A free slot has no owner and its kind word links the
// table's free list (-1 ends it).
struct SlotEntry {
  void* owner;
  intptr_t kind;
  // Copied into a document's value when its array is constructed.
  intptr_t initial;
};

struct SlotTable {
  SlotEntry* entries = nullptr;  // growable array
  intptr_t free_head = -1;
};

constexpr int32_t kSlotGrowth = 10;
// Matches the length of the kDocBlock arrays, so ValidTable guards those indexes as well.
constexpr int kTables = 2;

intptr_t g_variables[kKROVariableCount];
SlotTable g_tables[kTables];

bool ValidTable(int32_t table) { return table >= 0 && table < kTables; }

// The kind alone decides the cast, so it must agree with the real type of the owner.
MsgFunc OwnerMsgFunc(const SlotEntry& e) {
  if (e.kind == KROKindCommand) return static_cast<CommandDef*>(e.owner)->msgfunc;
  if (e.kind == KROKindEvent) return static_cast<EventDef*>(e.owner)->msgfunc;
  return nullptr;
}

// The owner has to be tested first: in a free slot, kind is a free-list link, and a slot number
// could happen to equal one of the two kinds.
bool HasMessages(const SlotEntry& e) {
  return e.owner && (e.kind == KROKindCommand || e.kind == KROKindEvent);
}

// An owner without a handler counts as success. The record is on the stack, so a handler may write
// through its value pointer but must not keep the record.
int32_t SendVariableMessage(const SlotEntry& e, int32_t message, void* document, int32_t slot,
                            intptr_t* values, int32_t table) {
  MsgFunc f = OwnerMsgFunc(e);
  if (!f) return 0;
  KROVariableRecord record{slot, &values[slot], document, table};
  return f(document, message, &record, table);
}

}  // namespace

namespace kro {

intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b) {
  auto host = reinterpret_cast<HostServiceFunc>(g_variables[KROV_HOSTSERVICE]);
  return host ? host(target, operation, a, b) : 0;
}

intptr_t* VariableAddress(void* document, int32_t slot, int32_t table) {
  if (!ValidTable(table) || slot < 0) return nullptr;
  auto* values = reinterpret_cast<intptr_t*>(HostCall(document, kHostOpDocBlocks, 0, kDocBlockGet[table]));
  if (!values) return nullptr;
  // Compares the end of the slot with the block's size: on a 64-bit build an array for 3 slots has
  // 24 bytes, and slot 3 would need 32.
  if ((size_t(slot) + 1) * sizeof(intptr_t) > _MemSize(values)) return nullptr;
  return &values[slot];
}

void VariablesInit() {
  // This also clears the service, list and tree variables, so whatever the host installs must be
  // set afterwards.
  std::memset(g_variables, 0, sizeof g_variables);
  g_variables[KROV_NUMBERFORMAT] = kDefaultNumberFormat;
  g_variables[KROV_UNDODEPTH] = kDefaultUndoDepth;
  g_variables[KROV_RESERVED14] = kDefaultReserved14;
  VariablesFree();
}

void VariablesFree() {
  for (SlotTable& t : g_tables) {
    void* entries = t.entries;
    _ArrayDelete(&entries);
    t.entries = nullptr;
    // A leftover link would make the next VariableNew index an array that is gone.
    t.free_head = -1;
  }
}

}  // namespace kro

intptr_t KROGetVariable(int32_t index) {
  if (index < 0 || index >= kKROVariableCount) return 0;
  return g_variables[index];
}

intptr_t KROSetVariable(int32_t index, intptr_t value) {
  if (index < 0 || index >= kKROVariableCount) return 0;
  intptr_t old = g_variables[index];
  g_variables[index] = value;
  return old;
}

int32_t VariableNew(void* owner, int32_t kind, intptr_t initial, int32_t* slot, int32_t table) {
  if (!ValidTable(table)) return kro::OutOfMemory();
  SlotTable& t = g_tables[table];
  int32_t index;
  // Free slots are reused last in, first out: with an empty list, deleting 1 and then 4 makes the
  // next two calls return 4 and then 1.
  if (t.free_head >= 0) {
    index = static_cast<int32_t>(t.free_head);
    t.free_head = t.entries[index].kind;
  } else {
    void* entries = t.entries;
    if (!entries) {
      if (int32_t err = _ArrayNew(&entries, sizeof(SlotEntry), 0, kSlotGrowth)) return err;
    }
    index = KROArrayCount(entries);
    if (int32_t err = _ArrayResize(&entries, index + 1)) {
      // Stored even on failure, so that an array made just above is not lost.
      t.entries = static_cast<SlotEntry*>(entries);
      return err;
    }
    t.entries = static_cast<SlotEntry*>(entries);
  }
  t.entries[index] = SlotEntry{owner, kind, initial};
  *slot = index;
  return 0;
}

int32_t _VariableDelete(int32_t slot, int32_t table) {
  if (!ValidTable(table)) return 0;
  SlotTable& t = g_tables[table];
  // A slot without an owner is already on the free list; linking it again would turn the list into
  // a loop. The table does not shrink, so other slot numbers stay valid.
  if (slot < 0 || slot >= KROArrayCount(t.entries) || !t.entries[slot].owner) return 0;
  t.entries[slot].owner = nullptr;
  t.entries[slot].kind = t.free_head;
  t.entries[slot].initial = 0;
  t.free_head = slot;
  return 0;
}

int32_t VariablesConstruct(void* document, int32_t table) {
  if (!ValidTable(table)) return 0;
  SlotTable& t = g_tables[table];
  int32_t count = KROArrayCount(t.entries);
  if (count == 0) return 0;
  auto* values = reinterpret_cast<intptr_t*>(kro::HostCall(
      document, kHostOpDocBlocks, intptr_t(count) * intptr_t(sizeof(intptr_t)), kDocBlockResize[table]));
  if (!values) return 1;
  // All values are zeroed before the first message, so free slots read 0 and no handler sees old
  // block contents in a later slot.
  for (int32_t i = 0; i < count; ++i) values[i] = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SlotEntry& e = t.entries[i];
    if (!e.owner) continue;
    values[i] = e.initial;
    if (!HasMessages(e)) continue;
    if (int32_t err = SendVariableMessage(e, KROMsgVariableConstruct, document, i, values, table)) {
      // The owner that failed gets no destruct message and must undo its own partial work.
      for (int32_t j = i - 1; j >= 0; --j) {
        if (HasMessages(t.entries[j])) {
          SendVariableMessage(t.entries[j], KROMsgVariableDestruct, document, j, values, table);
        }
      }
      return err;
    }
  }
  return 0;
}

int32_t VariablesDestruct(void* document, int32_t table) {
  if (!ValidTable(table)) return 0;
  auto* values =
      reinterpret_cast<intptr_t*>(kro::HostCall(document, kHostOpDocBlocks, 0, kDocBlockGet[table]));
  if (!values) return 0;
  SlotTable& t = g_tables[table];
  // Only the slots the document's array reaches: a definition registered after
  // the document was made has no value in it.
  int32_t count = KROArrayCount(t.entries);
  // With five slots registered and an array of three, only slots 2, 1 and 0 get the message.
  int32_t reach = static_cast<int32_t>(_MemSize(values) / sizeof(intptr_t));
  if (count > reach) count = reach;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (HasMessages(t.entries[i])) {
      SendVariableMessage(t.entries[i], KROMsgVariableDestruct, document, i, values, table);
    }
  }
  // Comes last because the records sent above point into this array.
  return static_cast<int32_t>(kro::HostCall(document, kHostOpDocBlocks, 0, kDocBlockFree[table]));
}
