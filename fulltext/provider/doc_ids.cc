/*
 * Turns document keys into document numbers and back, and removes documents from searches and from
 * the collection. A delete request enters through the installed hook and becomes numbers, by
 * partition lookup or by parsing ids. Those numbers are taken out of open result lists and the
 * security set, and then deleted in runs of one collection each. Numbers that a delete by key
 * could not remove are queued as a later request by id. The top byte of an id tells which
 * collection it belongs to.
 */
#include "fulltext/provider/doc_ids.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/query/charmap.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/op_compare.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kPartReadyLevel = 2;
// Null selects SessionSearchLists. It is atomic because it may be replaced while other threads
// read it.
std::atomic<DocIdsSearchListsFn> g_search_lists{nullptr};

// The collection's ids begin at (slot) << 24.
uint32_t CollIdBase(const Coll* coll) {
  // Collection numbers count from 1: number 3 gives 2 << 24, or 0x2000000. A null collection or a
  // number of 0 gives base 0.
  return coll != nullptr && coll->number > 0 ? static_cast<uint32_t>(coll->number - 1) << 24 : 0;
}

// One partition's part of the lookup: the keys still missing that it holds.
void CollectInPart(Gsv* gsv, Part* part, const char* const* keys, std::vector<int>& missing,
                   std::vector<int32_t>& ids, DocIdPair* pairs) {
  SdbTable* docs = part->docs;
  const int key_field = docs != nullptr ? SdbFieldFind(gsv, docs, "SrkQgwKey") : -1;
  // A partition without a document table or key column holds none of the keys, and `missing` stays
  // as it was.
  if (key_field < 0) return;
  const int security = SdbFieldFind(gsv, docs, "_SECURITY");
  std::vector<int> still;
  still.reserve(missing.size());
  for (int k : missing) {
    int32_t position = 0, row = -1;
    bool hit = false;
    // A row at or beyond the partition's count is not taken as a document.
    if (TabFieldValuesAt(gsv, docs, key_field, keys[k], &position, &row) == 0 && row >= 0 &&
        row < part->count) {
      int32_t value = 0;
      // The row counts only if the security compare accepts its value against 0. Without a
      // _SECURITY column nothing is a hit, and the key stays open for the next partition.
      hit = security >= 0 && SdbFieldReadInt(gsv, docs, security, row, &value) == 0 &&
            OpCmpUnsigned(gsv, kOpCmpSecurity, static_cast<uint32_t>(value), 0) != 0;
    }
    if (!hit) {
      still.push_back(k);
      continue;
    }
    const int32_t number = static_cast<int32_t>(part->base + static_cast<uint32_t>(row));
    ids.push_back(number);
    // Written at the caller's index, not in the order of discovery. Entries never reached keep the
    // zeros they were given at allocation.
    if (pairs != nullptr) pairs[k] = {number, 1};
  }
  // What is left keeps its key order, so the next partition also gets a sorted list.
  missing.swap(still);
}

// Only borrows the caller's numbers, so it must not outlive the walk over the lists.
struct RemoveContext {
  const int32_t* ids;
  int count;
};

// Takes the numbers out of one search's result list.
int RemoveFromList(Gsv* gsv, ResultList* list, void* context) {
  auto* c = static_cast<RemoveContext*>(context);
  // Handles are gathered first and removed in one call, so the list does not change while it is
  // being searched. A handle of 0 means the number is not in this list.
  std::vector<int32_t> handles;
  for (int i = 0; i < c->count; i++) {
    const int32_t handle = list->ops->FindKey(gsv, list, 0, c->ids[i]);
    if (handle != 0) handles.push_back(handle);
  }
  if (!handles.empty()) {
    list->ops->Remove(gsv, list, handles.data(), static_cast<int>(handles.size()), 0, nullptr, nullptr);
  }
  // Zero keeps the walk going to the next search's list.
  return 0;
}

// The ranked lists of a session's searches (a search in row mode has none).
int SessionSearchLists(Gsv* gsv, SrkSession* session, DocIdsListVisitFn visit, void* context) {
  for (auto* s = static_cast<SrkSearch*>(session->searches); s != nullptr; s = s->next) {
    if (s->result_list == nullptr || s->result_list->state == nullptr) continue;
    const int r = visit(gsv, static_cast<ResultList*>(s->result_list->state), context);
    if (r != 0) return r;
  }
  return 0;
}

// Deletes one run of numbers of one collection; their marks become 1 when
// the deletion failed.
void DeleteRun(Gsv* gsv, const int32_t* ids, int count, uint8_t* marks) {
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  Dlst* partitions = DlstKindEntry(gsv, kDlstPartitionKey);
  if (numbers == nullptr || partitions == nullptr) {
    // Without both kinds nothing can be deleted, so the whole run is marked as failed.
    std::fill(marks, marks + count, uint8_t{1});
    return;
  }
  // Numbers are turned into partition keys here, so that a number without a
  // document keeps its own mark.
  std::vector<int32_t> keys;
  // Remembers which number each key came from. With three numbers and no document for the second,
  // there are two keys and `at` is {0, 2}, so the second key's flag lands in marks[2].
  std::vector<int> at;
  for (int i = 0; i < count; i++) {
    const int32_t key = numbers->ops->GetBase(gsv, numbers, ids[i]);
    if (key == 0) {
      marks[i] = 1;
      continue;
    }
    keys.push_back(key);
    at.push_back(i);
  }
  if (keys.empty()) return;
  std::vector<uint8_t> flags(keys.size(), 0);
  const int r =
      DlstBulk(gsv, partitions, keys.data(), static_cast<int>(keys.size()), 6, nullptr, flags.data());
  // When the bulk call fails as a whole, every key passed to it counts as failed; otherwise each
  // key has its own flag.
  for (size_t j = 0; j < keys.size(); j++) marks[at[j]] = r != 0 ? 1 : flags[j];
}

// The root whose sessions lose the documents: the collection's, else its
// session's.
void* RootOf(Coll* coll) {
  // Either kind of object will do, because DocIdsSecure tells them apart by their leading type
  // number.
  if (coll->root != nullptr) return coll->root;
  return coll->session;
}

}  // namespace

// Looks through the partitions until every key is found or none are left. Finding nothing is a
// success with null outputs and a count of 0. A key given twice is looked up twice and yields its
// number twice. The arrays come from the task's heap and go back through DocIdsFree.
int DocIdsCollect(Gsv* gsv, Coll* coll, const char* const* keys, int count, int32_t** ids, int* found,
                  DocIdPair** pairs, int report) {
  *ids = nullptr;
  *found = 0;
  if (pairs != nullptr) *pairs = nullptr;
  if (count < 0) return -2;
  DocIdPair* out_pairs = nullptr;
  if (pairs != nullptr) {
    // The extra entry keeps the allocation from being empty when count is 0.
    out_pairs = static_cast<DocIdPair*>(
        HEAP_alloc(gsv, gsv->heap, sizeof(DocIdPair) * (static_cast<size_t>(count) + 1), kColourDefault));
    if (out_pairs == nullptr) return -2;
    std::memset(out_pairs, 0, sizeof(DocIdPair) * (static_cast<size_t>(count) + 1));
  }
  // The keys still looked for, by the caller's index, in key order.
  std::vector<int> missing;
  for (int i = 0; i < count; i++) {
    // Null keys are held back, because the sort below compares the texts with strcmp.
    if (keys[i] != nullptr) missing.push_back(i);
  }
  std::sort(missing.begin(), missing.end(), [&](int a, int b) { return std::strcmp(keys[a], keys[b]) < 0; });
  std::vector<int32_t> numbers;
  int32_t cursor = 0;
  while (!missing.empty()) {
    Part* part = PartNext(gsv, &cursor);
    if (part == nullptr) break;
    // Partitions without an owner are passed over. A null collection accepts those of any owner.
    if (part->owner == nullptr || (coll != nullptr && part->owner != coll)) continue;
    // A partition whose document table is not loaded is brought to the ready level first. If that
    // fails it is skipped, and its keys end up among the missing.
    if (part->docs == nullptr && PartGet(gsv, part->handle, kPartReadyLevel) == nullptr) continue;
    CollectInPart(gsv, part, keys, missing, numbers, out_pairs);
  }
  for (int i = 0; i < count; i++) {
    // Null keys rejoin the missing ones here; the report below passes over them.
    if (keys[i] == nullptr) missing.push_back(i);
  }
  if (report && !missing.empty()) {
    // Back to the caller's order, so the messages follow the list that was passed in.
    std::sort(missing.begin(), missing.end());
    std::vector<const char*> lost;
    for (int k : missing) {
      if (keys[k] == nullptr) continue;
      MSG_push(gsv, kMsgError, kMsgDocKeyMissing, keys[k]);
      lost.push_back(keys[k]);
    }
    if (coll != nullptr && !lost.empty()) CollKeyList(coll, static_cast<int>(lost.size()), lost.data());
  }
  if (numbers.empty()) {
    // The pairs are dropped too, so the caller's pointer stays null when no key was found.
    if (out_pairs != nullptr) HEAP_free(gsv, gsv->heap, out_pairs);
    return 0;
  }
  auto* out = static_cast<int32_t*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(int32_t) * (numbers.size() + 1), kColourDefault));
  if (out == nullptr) {
    if (out_pairs != nullptr) HEAP_free(gsv, gsv->heap, out_pairs);
    return -2;
  }
  std::copy(numbers.begin(), numbers.end(), out);
  // A closing 0 after the last number, not counted in *found.
  out[numbers.size()] = 0;
  *ids = out;
  *found = static_cast<int>(numbers.size());
  if (pairs != nullptr) *pairs = out_pairs;
  return 0;
}

void DocIdsFree(Gsv* gsv, int32_t* ids, int, DocIdPair* pairs) {
  if (ids != nullptr) HEAP_free(gsv, gsv->heap, ids);
  if (pairs != nullptr) HEAP_free(gsv, gsv->heap, pairs);
}

// Works in three steps: out of the open result lists, out of the security set, and, only with
// delete_flag, out of the collection. With the flag set, `ids` is sorted in place and marks[i]
// speaks of the number at i after that sort. `marks` needs room for count entries then, and is not
// touched otherwise.
int DocIdsSecure(void* root_or_session, int32_t* ids, int count, int delete_flag, uint8_t* marks) {
  if (root_or_session == nullptr) return -2;
  // Both objects have to begin with their type number, since it is read before the kind is known.
  const int32_t type = *static_cast<const int32_t*>(root_or_session);
  if (type != kSrkRoot && type != kSrkSession) return -2;
  if (count <= 0) return 0;
  std::vector<SrkSession*> sessions;
  Gsv* gsv = nullptr;
  if (type == kSrkRoot) {
    auto* root = static_cast<TaskRoot*>(root_or_session);
    gsv = root->task;
    // A root covers all its sessions; a session passed directly covers only itself.
    for (uint16_t i = 0; i < root->sessions.count; i++)
      sessions.push_back(static_cast<SrkSession*>(root->sessions.items[i]));
  } else {
    auto* session = static_cast<SrkSession*>(root_or_session);
    if (session->root == nullptr) return -2;
    gsv = session->root->task;
    sessions.push_back(session);
  }
  if (gsv == nullptr) return -2;
  DocIdsSearchListsFn lists = g_search_lists.load();
  if (lists == nullptr) lists = SessionSearchLists;
  RemoveContext context{ids, count};
  for (SrkSession* s : sessions) lists(gsv, s, RemoveFromList, &context);
  // Readers lose the documents at once, before they are deleted.
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  // Skipped when no descriptor of that name exists; the set is optional.
  if (numbers != nullptr && DlfdFind(gsv, kDocIdsSecuritySet, 0) != nullptr) {
    for (int i = 0; i < count; i++) DlstPutLong(gsv, numbers, ids[i], kDocIdsSecuritySet, 0);
  }
  if (!delete_flag) return 0;
  // Brings the numbers of one collection together, since they share the top byte.
  std::sort(ids, ids + count);
  std::fill(marks, marks + count, uint8_t{0});
  int first = 0;
  while (first < count) {
    int end = first + 1;
    // A run ends where the top byte changes: 0x01000005, 0x01000009, 0x02000001 give a run of two
    // and a run of one. The unsigned casts keep the shift from spreading a sign bit.
    while (end < count &&
           (static_cast<uint32_t>(ids[end]) >> 24) == (static_cast<uint32_t>(ids[first]) >> 24))
      end++;
    DeleteRun(gsv, ids + first, end - first, marks + first);
    first = end;
  }
  // Failed deletions do not change the result; they show only in `marks`.
  return 0;
}

// ids[i] always answers texts[i], and 0 stands for a text that names no document. The function
// itself returns 0 even if none of them does.
int DocIdsFromKeys(Gsv* gsv, Coll* coll, const char* const* texts, int count, int32_t* ids) {
  const uint32_t base = CollIdBase(coll);
  for (int i = 0; i < count; i++) {
    ids[i] = 0;
    const char* text = texts[i];
    if (text == nullptr) continue;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Only a whole number inside the collection's range names a document.
    if (end == text || *end != '\0' || errno != 0 || value == 0 || value > 0xFFFFFFul) continue;
    uint32_t number = 0;
    // The text counts within the collection: "0000000007" in collection number 2 is looked up as
    // 0x1000000 + 7.
    if (PartSetIdLookup(gsv, static_cast<uint32_t>(value) + base, &number) == 0)
      ids[i] = static_cast<int32_t>(number);
  }
  return 0;
}

// The reverse of DocIdsFromKeys. The array ends with a null pointer, and the caller frees it
// through DocIdKeysFree with the same count.
int DocIdsToKeys(Gsv* gsv, Coll* coll, const int32_t* ids, int count, char*** texts) {
  *texts = nullptr;
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  if (numbers == nullptr) return -2;
  auto* out = static_cast<char**>(
      HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (static_cast<size_t>(count) + 1), kColourDefault));
  if (out == nullptr) return -2;
  std::fill(out, out + count + 1, nullptr);
  const uint32_t base = CollIdBase(coll);
  for (int i = 0; i < count; i++) {
    const uint32_t id = DlstDocId(gsv, numbers, ids[i]);
    char text[16];
    // Ten digits with leading zeros: id 0x1000007 in collection number 2 gives "0000000007". An id
    // below the base gives all zeros, which DocIdsFromKeys turns down.
    std::snprintf(text, sizeof text, "%010lu", static_cast<unsigned long>(id >= base ? id - base : 0));
    if ((out[i] = HEAP_strdup(gsv, gsv->heap, text, kColourDefault)) == nullptr) {
      // Only the i texts made so far exist, so only those are freed with the array.
      DocIdKeysFree(gsv, out, i);
      return -2;
    }
  }
  *texts = out;
  return 0;
}

void DocIdKeysFree(Gsv* gsv, char** texts, int count) {
  if (texts == nullptr) return;
  for (int i = 0; i < count; i++) HEAP_freeif(gsv, texts[i]);
  HEAP_free(gsv, gsv->heap, texts);
}

// `progress` does more than report: it is also passed on as the delete flag. When it is 0, the
// documents are only taken out of result lists and the security set, and none is deleted or
// queued.
int DocIdsFilter(void* root_or_session, Coll* coll, const char* const* texts, int count, int progress,
                 int by_id) {
  Gsv* gsv = coll->task;
  if (progress) CollProgress(coll, kProgressDeleting, 1, 1);
  int rc = 0;
  int32_t* ids = nullptr;
  int found = 0;
  std::vector<int32_t> given;
  if (by_id) {
    given.assign(static_cast<size_t>(std::max(count, 0)), 0);
    DocIdsFromKeys(gsv, coll, texts, count, given.data());
    // Texts that name no document are dropped without a message; only lookup by key can report.
    given.erase(std::remove(given.begin(), given.end(), 0), given.end());
  } else {
    // Missing keys are reported only during a real deletion, and only when the collection's policy
    // asks for it.
    const int report = progress && coll->policy != nullptr && coll->policy->error_on_bad_update ? 1 : 0;
    rc = DocIdsCollect(gsv, coll, texts, count, &ids, &found, nullptr, report);
    // Copied so that the heap array can be released at once, whatever the outcome.
    if (rc == 0 && found > 0) given.assign(ids, ids + found);
    DocIdsFree(gsv, ids, found, nullptr);
  }
  std::vector<uint8_t> marks(given.size(), 0);
  if (rc == 0 && !given.empty()) {
    rc = DocIdsSecure(root_or_session, given.data(), static_cast<int>(given.size()), progress, marks.data());
  }
  // By key, what could not be deleted now is deleted later by id.
  if (rc == 0 && progress && !by_id) {
    // Limited to deletion by key, so a pass by id does not queue its own failures again and again.
    std::vector<int32_t> again;
    for (size_t i = 0; i < given.size(); i++) {
      // DocIdsSecure sorted `given` in place, so both arrays still have the same order here.
      if (marks[i] != 0) again.push_back(given[i]);
    }
    if (!again.empty()) {
      char** keys = nullptr;
      rc = DocIdsToKeys(gsv, coll, again.data(), static_cast<int>(again.size()), &keys);
      if (rc == 0) {
        rc = WorkSubmit(coll, kReqDelById, keys, static_cast<int>(again.size()), -1, 0, 0) == 0 ? 0 : -2;
        DocIdKeysFree(gsv, keys, static_cast<int>(again.size()));
      }
    }
  }
  // The sweep runs even after an earlier failure, and its own failure overrides rc.
  if (PddSweep(coll) != 0) rc = -2;
  if (progress) CollProgress(coll, kProgressDeleting, 1, 99);
  return rc;
}

// Tells the collection's status callback about a list of keys and returns its answer cut to 16
// bits. Without a collection, a callback or any keys it does nothing and returns 0.
int CollKeyList(Coll* coll, int count, const char* const* keys) {
  if (coll == nullptr || coll->status_callback == nullptr || count <= 0) return 0;
  Gsv* gsv = coll->task;
  auto* session = static_cast<SrkSession*>(coll->session);
  char** converted = nullptr;
  Heap* heap = nullptr;
  const bool ok = CmapArrayNew(gsv, session != nullptr ? session->charmap : nullptr, 1, keys, count,
                               &converted, &heap) == 0;
  CollProgressRecord record = CollRecordMake(coll, kCollRecordKeyList);
  // The record's count has 16 bits, so a list of 70000 keys is announced as 65535.
  record.key_count = static_cast<uint16_t>(std::min(count, 0xFFFF));
  // If the conversion to the session's character set fails, the callback still gets the keys as
  // they came.
  record.keys = ok ? converted : keys;
  const long answer = CollRecordSend(coll, &record);
  // The heap of the converted keys is destroyed only after the callback has returned. A callback
  // that needs them longer has to copy them.
  if (heap != nullptr) HEAP_destroy(gsv, heap);
  return static_cast<int16_t>(answer);
}

// Passing null goes back to walking the session's own searches.
void DocIdsSetSearchLists(DocIdsSearchListsFn fn) { g_search_lists.store(fn); }

namespace {

int DeleteHook(Coll* coll, const char* const* items, int count, int by_id, int progress) {
  // The hook passes by_id before progress and DocIdsFilter takes them the other way round. Both
  // are ints, so the compiler would not notice a mix-up.
  return DocIdsFilter(RootOf(coll), coll, items, count, progress, by_id);
}

int CollectHook(Gsv* gsv, Coll* coll, const char* const* keys, int count, int32_t** ids, int* found,
                DocIdPair** pairs, int report) {
  return DocIdsCollect(gsv, coll, keys, count, ids, found, pairs, report);
}

// Kept at file scope because its address is handed over at install and must stay valid.
const CollDocIdServices kServices = {CollectHook, DocIdsFree, DocIdsSecure};

}  // namespace

// Until this has run, the collection code cannot reach the functions here through its delete hook
// and id services.
void DocIdsInstall() {
  CollSetDeleteHook(DeleteHook);
  CollSetDocIdServices(&kServices);
}
