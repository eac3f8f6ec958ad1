/*
 * Keeps a process-wide table of note sets by 16-bit handle, and makes small memory blocks that
 * carry one such handle for a search. A set starts open to every note; a result table handed to it
 * is parsed into a vector, freed, and then put in whole as the new membership and ranking. Calls
 * that touch a set look its handle up under one shared mutex, so no reference to a set outlives
 * the call. A state block is recognised by its size and leading magic before it and its set are
 * freed.
 */
#include "platform/cairn/cairn_refine.h"

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/win/byte_io.h"

namespace {

struct RefineSet {
  bool restricts = false;
  std::unordered_set<CairnNoteId> members;
  std::vector<std::pair<CairnNoteId, uint8_t>> ranked;
};

// The sets by handle; the next handle to try.
struct Sets {
  std::mutex lock;
  std::map<uint16_t, RefineSet> sets;
  uint16_t next = 1;
};

Sets& AllSets() {
  // Allocated once and never deleted, so calls made while the process exits still find it.
  static auto* sets = new Sets();
  return *sets;
}

constexpr uint16_t kStateTypeId = 0x0F28;
constexpr uint32_t kStateMagic = 0x52464E53;  // "SNFR"
constexpr uint32_t kStateSize = 8;
constexpr uint32_t kTableHead = 8;
constexpr uint16_t kTableScores = 0x0001;

// Reads a result table: its ids and scores, or false when it is not one.
bool ReadTable(CairnMemHandle table, std::vector<std::pair<CairnNoteId, uint8_t>>* out) {
  const uint32_t size = CairnMemSize(table);
  const auto* p = static_cast<const uint8_t*>(CairnMemLock(table));
  if (p == nullptr) return false;
  bool ok = size >= kTableHead;
  if (ok) {
    const uint32_t count = kro::GetLe32(p);
    const bool scores = (kro::GetLe16(p + 4) & kTableScores) != 0;
    // Computed in 64 bits so that a huge count cannot wrap. Three scored ids need 8 + 3 * 5 = 23
    // bytes; once that fits the block, the 32-bit offsets below stay inside it too, the second
    // score being at 8 + 12 + 1 = 21.
    const uint64_t need = kTableHead + uint64_t{count} * (scores ? 5 : 4);
    ok = (kro::GetLe16(p + 4) & ~kTableScores) == 0 && need <= size;
    for (uint32_t i = 0; ok && i < count; i++) {
      out->emplace_back(kro::GetLe32(p + kTableHead + 4 * i), scores ? p[kTableHead + 4 * count + i] : 0);
    }
  }
  CairnMemUnlock(table);
  return ok;
}

}  // namespace

CairnStatus CairnRefineCreate(uint16_t* set) {
  if (set == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  *set = 0;
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  // Handle 0 is reserved, so 0xFFFF sets use up every handle; without this test the search below
  // would never end. That search also steps over 0 when next wraps.
  if (all.sets.size() >= 0xFFFF) return CAIRN_ERR_MEMORY;
  while (all.next == 0 || all.sets.count(all.next) != 0) all.next++;
  *set = all.next++;
  all.sets.emplace(*set, RefineSet{});
  return CAIRN_NOERROR;
}

CairnStatus CairnRefineFree(uint16_t set) {
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  return all.sets.erase(set) != 0 ? CAIRN_NOERROR : CAIRN_ERR_BAD_HANDLE;
}

CairnStatus CairnRefineIsMember(uint16_t set, CairnNoteId id, int* member) {
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.sets.find(set);
  if (it == all.sets.end()) return CAIRN_ERR_BAD_HANDLE;
  if (member != nullptr) *member = !it->second.restricts || it->second.members.count(id) != 0 ? 1 : 0;
  return CAIRN_NOERROR;
}

CairnStatus CairnRefineTakeTable(uint16_t set, CairnMemHandle table) {
  std::vector<std::pair<CairnNoteId, uint8_t>> ranked;
  const bool read = ReadTable(table, &ranked);
  // Freed before the set is looked up, so the block goes even when the set handle is bad or the
  // table malformed; ranked already holds copies.
  if (CairnMemFree(table) != CAIRN_NOERROR) return CAIRN_ERR_BAD_HANDLE;
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.sets.find(set);
  if (it == all.sets.end()) return CAIRN_ERR_BAD_HANDLE;
  if (!read) return CAIRN_ERR_BAD_ARGUMENT;
  RefineSet& s = it->second;
  // Replaces the old membership rather than intersecting with it. Nothing changes before this
  // point, so a refused table leaves the set as it was; an empty table still restricts, to no note
  // at all.
  s.restricts = true;
  s.members.clear();
  for (const auto& hit : ranked) s.members.insert(hit.first);
  s.ranked = std::move(ranked);
  return CAIRN_NOERROR;
}

CairnStatus CairnRefineCount(uint16_t set, uint32_t* count) {
  if (count == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  *count = 0;
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.sets.find(set);
  if (it == all.sets.end()) return CAIRN_ERR_BAD_HANDLE;
  *count = static_cast<uint32_t>(it->second.ranked.size());
  return CAIRN_NOERROR;
}

CairnStatus CairnRefineEntry(uint16_t set, uint32_t n, CairnNoteId* id, uint8_t* score) {
  Sets& all = AllSets();
  std::lock_guard<std::mutex> hold(all.lock);
  auto it = all.sets.find(set);
  if (it == all.sets.end()) return CAIRN_ERR_BAD_HANDLE;
  if (n >= it->second.ranked.size()) return CAIRN_ERR_BAD_ARGUMENT;
  if (id != nullptr) *id = it->second.ranked[n].first;
  if (score != nullptr) *score = it->second.ranked[n].second;
  return CAIRN_NOERROR;
}

CairnStatus CairnSearchStateNew(uint16_t set, CairnMemHandle* state) {
  if (state == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  *state = 0;
  if (const CairnStatus st = CairnMemAlloc(kStateTypeId, kStateSize, state)) return st;
  auto* p = static_cast<uint8_t*>(CairnMemLock(*state));
  std::memcpy(p, &kStateMagic, 4);
  std::memcpy(p + 4, &set, 2);
  CairnMemUnlock(*state);
  return CAIRN_NOERROR;
}

CairnStatus CairnSearchRelease(CairnMemHandle state) {
  if (state == 0) return CAIRN_NOERROR;
  const auto* p = static_cast<const uint8_t*>(CairnMemLock(state));
  if (p == nullptr) return CAIRN_ERR_BAD_HANDLE;
  uint32_t magic = 0;
  uint16_t set = 0;
  // The size is checked before any byte is read, and both fields are copied out before the unlock.
  const bool ours = CairnMemSize(state) == kStateSize;
  if (ours) {
    std::memcpy(&magic, p, 4);
    std::memcpy(&set, p + 4, 2);
  }
  CairnMemUnlock(state);
  if (!ours || magic != kStateMagic) return CAIRN_ERR_BAD_ARGUMENT;
  CairnMemFree(state);
  // The result is ignored: a set that its creator has already freed does not fail the release.
  if (set != 0) CairnRefineFree(set);
  return CAIRN_NOERROR;
}
