/*
 * Keeps sets of note ids behind handles. Each call looks its table up by handle, and the ordered
 * set gives the ascending walk. The walk position lives in the table itself, so two walks over one
 * table disturb each other.
 */
#include "platform/cairn/cairn_idtable.h"

#include <set>

#include "platform/cairn/cairn_status.h"
#include "platform/cairn/handle_table.h"

namespace {

struct IdTable {
  std::set<CairnNoteId> ids;
  // The id given out last by CairnIdTableNext; the walk goes on after it even
  // when it was removed meanwhile.
  CairnNoteId cursor = 0;
  bool walking = false;
};

// Allocated once and never destroyed, so handles can still be looked up while other static objects
// are torn down at exit.
cairn::HandleTable<IdTable>& Tables() {
  static auto* table = new cairn::HandleTable<IdTable>(cairn::HandleKind::kIdTable);
  return *table;
}

}  // namespace

CairnStatus CairnIdTableCreate(CairnMemHandle* table) {
  if (!table) return CAIRN_ERR_BAD_ARGUMENT;
  *table = Tables().Add(std::make_unique<IdTable>());
  return *table ? CAIRN_NOERROR : CAIRN_ERR_MEMORY;
}

CairnStatus CairnIdTableInsert(CairnMemHandle table, CairnNoteId id, int* inserted) {
  IdTable* t = Tables().Get(table);
  if (!t) return CAIRN_ERR_BAD_HANDLE;
  bool added = t->ids.insert(id).second;
  if (inserted) *inserted = added ? 1 : 0;
  return CAIRN_NOERROR;
}

CairnStatus CairnIdTableDelete(CairnMemHandle table, CairnNoteId id, int* removed) {
  IdTable* t = Tables().Get(table);
  if (!t) return CAIRN_ERR_BAD_HANDLE;
  bool gone = t->ids.erase(id) > 0;
  if (removed) *removed = gone ? 1 : 0;
  return CAIRN_NOERROR;
}

int CairnIdTableNext(CairnMemHandle table, int first, CairnNoteId* id) {
  IdTable* t = Tables().Get(table);
  if (!t || !id) return 0;
  // Searching by value rather than keeping an iterator lets the caller change the table during a
  // walk. With ids 4, 8 and 12 and cursor 4, removing 8 makes the next answer 12.
  auto it = (first || !t->walking) ? t->ids.begin() : t->ids.upper_bound(t->cursor);
  if (it == t->ids.end()) {
    // Ending the walk means that another call with first 0 starts again at the smallest id.
    t->walking = false;
    return 0;
  }
  t->cursor = *it;
  t->walking = true;
  *id = *it;
  return 1;
}

uint32_t CairnIdTableCount(CairnMemHandle table) {
  IdTable* t = Tables().Get(table);
  return t ? static_cast<uint32_t>(t->ids.size()) : 0;
}

int CairnIdTableIsMember(CairnMemHandle table, CairnNoteId id) {
  IdTable* t = Tables().Get(table);
  return t && t->ids.count(id) ? 1 : 0;
}

CairnStatus CairnIdTableFree(CairnMemHandle table) {
  return Tables().Remove(table) ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}
