/*
 * Builds and reads a memory block listing the member databases named in a multi-mode database.
 * Creation scans that database's document notes for names, closes it, then opens each named member
 * to fetch its ID and packs a header plus fixed-size entries into one block. Walking checks the
 * block's header against its size and passes each entry to a callback. The two sides share only
 * the block layout, so a change to the header or entry must suit both.
 */
#include "platform/cairn/cairn_dblist.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"

namespace {

// A list block: this header, then `count` entries.
constexpr uint32_t kListMagic = 0x5453'4C44;  // "DLST"
constexpr uint16_t kListTypeId = 0x0D11;

struct ListHeader {
  uint32_t magic;
  uint32_t count;
};

int CollectMember(const CairnScanNote* note, void* context) {
  auto* names = static_cast<std::vector<std::string>*>(context);
  const size_t item_len = std::strlen(CAIRN_DB_MEMBER_ITEM);
  for (uint32_t i = 0; i < note->item_count; i++) {
    const CairnScanItem& item = note->items[i];
    // The length test comes first because item names are counted, so the comparison stays within
    // both strings.
    if (item.name_len != item_len ||
        CairnTextCompareNoCase(item.name, CAIRN_DB_MEMBER_ITEM, item.name_len) != 0)
      continue;
    if (item.type != CAIRN_TYPE_TEXT) continue;
    names->emplace_back(static_cast<const char*>(item.value), item.value_len);
    // One note yields at most one name; a matching item that isn't text is passed over and the
    // search goes on.
    break;
  }
  return 0;
}

}  // namespace

CairnStatus CairnDbListCreate(const char* path, uint16_t kind, uint16_t /*flags*/, CairnMemHandle* list) {
  // Cleared before the other checks, so the caller's handle stays 0 on every error return.
  if (list != nullptr) *list = 0;
  if (path == nullptr || list == nullptr || kind != CAIRN_DBLIST_MEMBERS) return CAIRN_ERR_BAD_ARGUMENT;
  CairnDbHandle db = 0;
  if (const CairnStatus st = STODbOpen(path, &db)) return st;
  std::vector<std::string> names;
  uint16_t mode = 0;
  CairnStatus st = STODbModeGet(db, &mode);
  // Any other mode leaves `names` empty, and the call still succeeds with a header-only block
  // whose count is 0.
  if (st == 0 && mode == CAIRN_DB_MODE_MULTI) {
    st = STODbScanNotes(db, CAIRN_NOTE_CLASS_DOCUMENT, 0, 1, CollectMember, &names);
  }
  STODbClose(db);
  if (st != 0) return st;

  std::vector<CairnDbListEntry> entries;
  for (const std::string& name : names) {
    char resolved[CAIRN_MAX_PATH];
    // `resolved` is only a by-product of the path check; the original name is what gets opened and
    // stored. A name that fails here is skipped without failing the whole list.
    if (name.empty() || name.size() >= CAIRN_MAX_PATH || name.find('\0') != std::string::npos ||
        CairnPathInDataDir(name.c_str(), resolved, sizeof resolved) != 0) {
      continue;
    }
    CairnDbHandle member = 0;
    if (STODbOpen(name.c_str(), &member) != 0) continue;
    CairnDbListEntry e{};
    const bool ok = STODbIDGet(member, &e.id) == 0;
    STODbClose(member);
    if (!ok) continue;
    // The entry was zero-initialised and the name is shorter than CAIRN_MAX_PATH, so the copy
    // stays null-terminated.
    std::memcpy(e.path, name.data(), name.size());
    entries.push_back(e);
  }
  const uint32_t size = static_cast<uint32_t>(sizeof(ListHeader) + entries.size() * sizeof(CairnDbListEntry));
  CairnMemHandle h = 0;
  if ((st = CairnMemAlloc(kListTypeId, size, &h)) != 0) return st;
  auto* base = static_cast<uint8_t*>(CairnMemLock(h));
  const ListHeader header{kListMagic, static_cast<uint32_t>(entries.size())};
  std::memcpy(base, &header, sizeof header);
  if (!entries.empty())
    std::memcpy(base + sizeof header, entries.data(), entries.size() * sizeof(CairnDbListEntry));
  CairnMemUnlock(h);
  *list = h;
  return 0;
}

CairnStatus CairnDbListWalk(CairnMemHandle list, CairnDbListCallback callback, void* context) {
  if (callback == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  const uint32_t size = CairnMemSize(list);
  if (size < sizeof(ListHeader)) return CAIRN_ERR_BAD_HANDLE;
  // The entries are copied out, so that a callback may free or walk lists.
  auto* base = static_cast<const uint8_t*>(CairnMemLock(list));
  if (base == nullptr) return CAIRN_ERR_BAD_HANDLE;
  ListHeader header;
  std::memcpy(&header, base, sizeof header);
  std::vector<CairnDbListEntry> entries;
  // Dividing the size avoids multiplying an unchecked count, which could overflow. With room for
  // exactly three entries, a count of 2 is rejected, as are leftover bytes.
  const bool valid = header.magic == kListMagic &&
                     (size - sizeof header) / sizeof(CairnDbListEntry) == header.count &&
                     (size - sizeof header) % sizeof(CairnDbListEntry) == 0;
  if (valid) {
    entries.resize(header.count);
    if (header.count > 0)
      std::memcpy(entries.data(), base + sizeof header, header.count * sizeof(CairnDbListEntry));
  }
  CairnMemUnlock(list);
  if (!valid) return CAIRN_ERR_BAD_HANDLE;
  for (CairnDbListEntry& e : entries) {
    e.path[CAIRN_MAX_PATH - 1] = 0;
    // A nonzero callback result ends the walk and is returned to the caller.
    if (const CairnStatus st = callback(context, &e)) return st;
  }
  return 0;
}
