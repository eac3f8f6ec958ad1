/*
 * Translates between the key forms of a document and carries out reads, writes and deletes on its
 * partition. An ordinal or a document number becomes a partition key, and a document id becomes a
 * number. Plain field names end up at the partition-key driver, which does the table access, while
 * names starting with '$' or '#' end up at the document-number driver, which works on keyed sets.
 * The two drivers find each other through DlstKindEntry, so both kinds must be set up in the
 * session. The operation tables at the end bind the functions to their kinds.
 */
#include "fulltext/collection/key_drivers.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/sysmem.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kValidateLevel = 2;

// Handle 2 and row 5 give 0x00020005. The shift is done unsigned because a handle of 0x8000 or
// more reaches the sign bit, so a valid key can be negative and must not be tested with key > 0.
int32_t KeyOf(const Part* part, uint32_t row) {
  return static_cast<int32_t>(uint32_t{part->handle} << 16 | (row & 0xFFFF));
}

// The partition and row of a PartitionKey key, or null.
Part* PartOfKey(Gsv* gsv, int32_t key, int32_t* row) {
  // Unsigned, so that the shift brings in zeros and a negative key still yields its handle.
  uint32_t k = static_cast<uint32_t>(key);
  Part* part = PartGet(gsv, k >> 16, kValidateLevel);
  if (part == nullptr || (k & 0xFFFF) >= part->count) return nullptr;
  *row = static_cast<int32_t>(k & 0xFFFF);
  return part;
}

bool IsDescriptorName(const char* name) { return name != nullptr && (name[0] == '$' || name[0] == '#'); }

// The id of a row from a partition's document-id runs; false beyond them.
bool IdFromRuns(const uint32_t* ranges, int32_t row, uint32_t* id) {
  // Counts the rows of the runs already passed. With runs {100, 2} and {200, 1}, row 2 is not
  // below 0 + 2, so before becomes 2; in the next run 2 < 2 + 1 holds and the id is 200 + 2 - 2 =
  // 200. A first id of 0 ends the list.
  uint32_t before = 0;
  for (const uint32_t* r = ranges; r[0] != 0; r += 2) {
    // The length sits in the low 16 bits of the word, so the upper bits must be masked off before
    // counting.
    uint32_t length = r[1] & 0xFFFF;
    if (static_cast<uint32_t>(row) < before + length) {
      *id = r[0] + static_cast<uint32_t>(row) - before;
      return true;
    }
    before += length;
  }
  return false;
}

// --- SrvSesKey ------------------------------------------------------------

int SrvFind(Gsv*, Dlst*, int32_t id, int32_t* key) {
  *key = id;
  // The key is the number itself, and 0 means no document. A number past the last partition passes
  // here and fails later, when SrvGetBase finds no partition for it.
  return id == 0 ? -2 : 0;
}

int32_t SrvGetBase(Gsv* gsv, Dlst*, int32_t number) {
  Part* part = nullptr;
  uint32_t offset = 0;
  if (PartSetDocMapLookup(gsv, static_cast<uint32_t>(number), &part, &offset) != 0) return 0;
  return KeyOf(part, offset);
}

int DescriptorAccess(Gsv* gsv, int32_t number, const char* name, int mode, DlstIo* io) {
  Dlfd* d = DlfdFind(gsv, name, 0);
  if (d == nullptr || d->set == nullptr || number <= 0) return -2;
  const uint32_t at = static_cast<uint32_t>(number);
  switch (mode) {
    // Answers 1 without looking the number up, whereas mode 2 fails when the set cannot give a
    // value for it.
    case 1:
      io->value = 1;
      return 0;
    case 2: {
      uint32_t value = 0;
      if (KtabGet(gsv, d->set, at, &value) != 0) return -2;
      io->value = static_cast<int32_t>(value);
      return 0;
    }
    case 3:
      // A value has to fit in 0 to 255, so -1 or 256 is refused before the set is touched.
      if (io->value < 0 || io->value > 255) return -2;
      return KtabWrite(gsv, d->set, at, 1, static_cast<uintptr_t>(io->value)) != 0 ? -2 : 0;
    default:
      return -2;
  }
}

int SrvAccess(Gsv* gsv, Dlst* list, int32_t number, const char* name, int mode, DlstIo* io) {
  // A named descriptor's "field" is the document's value in its keyed set:
  // read (1 and 2) and written (3) by number; other modes give -2.
  if (IsDescriptorName(name)) return DescriptorAccess(gsv, number, name, mode, io);
  // Plain fields live in the partition's table, so the number is first turned into a partition
  // key. PkAccess sends descriptor names back here, where the branch above catches them, so the
  // two drivers cannot call each other in a circle.
  int32_t key = SrvGetBase(gsv, list, number);
  Dlst* partitions = DlstKindEntry(gsv, kDlstPartitionKey);
  if (key == 0 || partitions == nullptr) return -2;
  return partitions->ops->Access(gsv, partitions, key, name, mode, io);
}

int SrvRngRdInt(Gsv* gsv, Dlst*, int32_t first, int32_t count, const char* name, uint8_t* out) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr || d->set == nullptr || count < 0) return -2;
  return KtabRead(gsv, d->set, static_cast<uint32_t>(first), static_cast<uint32_t>(count), out) != 0 ? -2 : 0;
}

int SrvRngWrInt(Gsv* gsv, Dlst*, int32_t first, int32_t count, const char* name, uintptr_t values, int) {
  Dlfd* d = DlfdFind(gsv, name, 1);
  if (d == nullptr) return -2;
  // Tested before the write, so a session at its limit gets a message and the set stays unchanged.
  if (MEM_limit(gsv, 0) != 0) return MSG_push(gsv, kMsgError, kMsgDlstLimit), -2;
  if (d->set == nullptr || count < 0) return -2;
  return KtabWrite(gsv, d->set, static_cast<uint32_t>(first), static_cast<uint32_t>(count), values) != 0 ? -2
                                                                                                         : 0;
}

// --- PartitionKey ---------------------------------------------------------

int PkFind(Gsv* gsv, Dlst* list, int32_t number, int32_t* key) {
  *key = SrvGetBase(gsv, list, number);
  return *key == 0 ? -2 : 0;
}

// The inverse of PkFind: with base 4, row 1 is number 5. A base of 0 is refused, since number 0
// stands for no document.
int32_t PkGetBase(Gsv* gsv, Dlst*, int32_t key) {
  int32_t row = 0;
  Part* part = PartOfKey(gsv, key, &row);
  if (part == nullptr || part->base == 0) return 0;
  return static_cast<int32_t>(part->base + static_cast<uint32_t>(row));
}

// Either output may be null, and neither is written when the key is bad.
int PkGetPart(Gsv* gsv, Dlst*, int32_t key, Part** part, int32_t* row) {
  int32_t r = 0;
  Part* p = PartOfKey(gsv, key, &r);
  if (p == nullptr) return -2;
  if (part != nullptr) *part = p;
  if (row != nullptr) *row = r;
  return 0;
}

// Resolves the key first, then picks the source by name: a descriptor goes to the document-number
// driver, a field missing from the table may go to the gateway, and the rest is read from or
// written to the partition's table. Mode 10 is a typed read: it stores the field's type in io and
// then carries on as the mode that suits the type.
int PkAccess(Gsv* gsv, Dlst* list, int32_t key, const char* name, int mode, DlstIo* io) {
  int32_t row = 0;
  Part* part = PartOfKey(gsv, key, &row);
  if (part == nullptr || part->docs == nullptr) return -2;
  if (IsDescriptorName(name)) {
    Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
    if (numbers == nullptr) return -2;
    return numbers->ops->Access(gsv, numbers, static_cast<int32_t>(part->base + static_cast<uint32_t>(row)),
                                name, mode, io);
  }
  SdbTable* table = part->docs;
  // A field the partition's table does not keep may be one of its
  // collection's gateway fields.
  if (name != nullptr && part->owner != nullptr &&
      static_cast<Coll*>(part->owner)->gateway_table != nullptr && SdbFieldFind(gsv, table, name) < 0) {
    // A result of 1 means the gateway did not settle the request, so the partition's own table is
    // tried next.
    const int r = GenericDispatchAccess(gsv, list, key, part->owner, name, mode, io);
    if (r != 1) return r;
  }
  if (mode == 0 || mode == 10) {
    int field = io->want_message ? SdbFieldIndex(gsv, table, name) : SdbFieldFind(gsv, table, name);
    // Type 0 reports a missing field, and mode 0 still succeeds with it.
    io->type = field >= 0 ? static_cast<uint8_t>(SdbFieldType(gsv, table, field)) : 0;
    if (mode == 0) return 0;
    if (io->type >= 0x60) return -2;
    switch (io->type & 0xF0) {
      case kSdbText:
        mode = 4;
        break;
      case kSdbFloat:
        mode = 6;
        break;
      default:
        mode = 2;
        break;
    }
    // A text read goes on without a field because case 4 also answers to a retrieval label.
    if (mode != 4 && field < 0) return -2;
  }
  switch (mode) {
    case 2:
      // Where the partition has id runs, they decide the id and the "_DOCID" column is not
      // consulted, not even for a row beyond them.
      if (part->ranges != nullptr && part->ranges[0] != 0 && strcasecmp(name, "_DOCID") == 0) {
        uint32_t id = 0;
        if (!IdFromRuns(part->ranges, row, &id)) return -2;
        io->value = static_cast<int32_t>(id);
        return 0;
      }
      break;
    case 4: {
      if (io->buffer == nullptr || io->length < 1) return -2;
      // Cleared first, so a failed lookup leaves an empty string and not the caller's old text.
      io->buffer[0] = '\0';
      int field = SdbFieldFind(gsv, table, name);
      if (field < 0) {
        // The label is tried after the field lookup, so a real field of the same name wins. Row 1
        // of the partition with handle 2 reads as "<2:1>".
        if (strcasecmp(name, RetLabel(gsv, 2)) != 0) return -2;
        std::snprintf(io->buffer, static_cast<size_t>(io->length), "<%d:%d>", part->handle, row);
        return 0;
      }
      if (SdbFieldType(gsv, table, field) >= 0) {
        const SdbFieldSlot* slot = SdbFieldDesc(gsv, table, field);
        if (slot != nullptr && (slot->field->flags & kSdbIndexed)) SdbFieldIoctl(gsv, table, field);
      }
      return DlstTableAccess(gsv, table, field, row, 4, io);
    }
    case 1:
    case 3:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      break;
    default:
      IERR_report(gsv, 0, "PrtKey Access mode %d", mode);
      return -2;
  }
  int field = SdbFieldIndex(gsv, table, name);
  if (field < 0) return -2;
  (void)list;
  return DlstTableAccess(gsv, table, field, row, mode, io);
}

// One group of keys of one partition: [first, end) of the caller's keys.
int DeleteGroup(Gsv* gsv, Dlst* list, const int32_t* keys, int first, int end, const char* name,
                int* failed) {
  // PkDelete passes keys that share one handle, so the first key speaks for the group.
  uint32_t handle = static_cast<uint32_t>(keys[first]) >> 16;
  Part* part = PartGet(gsv, handle, kValidateLevel);
  int security = part != nullptr && part->docs != nullptr ? SdbFieldIndex(gsv, part->docs, "_SECURITY") : -1;
  // Failure is the starting state, so an early return or a skipped row needs no further
  // bookkeeping.
  for (int i = first; i < end; i++) failed[i] = 1;
  if (security < 0) return -2;
  std::string merge_marker = std::string(part->path) + ".mrg";
  // A partition being merged is left as it is.
  if (IO_access(gsv, merge_marker.c_str())) return -2;
  SdbTable* table = part->docs;
  // The partition no longer counts as free of deleted documents; the mark
  // goes to disk with the rows.
  if (PartDeletedMarkClear(gsv, table) != 0) return -2;
  // The old "_SECURITY" value of a row changed by this call, kept for putting it back if the
  // commit fails.
  struct Marked {
    int32_t row;
    int32_t old;
  };
  std::vector<Marked> marked;
  int empty_field =
      name != nullptr && name[0] != '\0' && !IsDescriptorName(name) ? SdbFieldFind(gsv, table, name) : -1;
  const char* mark = DlstDeleteMark(gsv);
  for (int i = first; i < end; i++) {
    uint32_t row = static_cast<uint32_t>(keys[i]) & 0xFFFF;
    int32_t value = 0;
    if (row >= part->count || SdbFieldReadInt(gsv, table, security, static_cast<int32_t>(row), &value) != 0)
      continue;
    if (static_cast<uint32_t>(value) & kSecurityDeleted) {
      failed[i] = 0;  // deleted before
      continue;
    }
    int32_t deleted = static_cast<int32_t>(static_cast<uint32_t>(value) | kSecurityDeleted);
    if (SdbFieldWriteInt(gsv, table, security, static_cast<int32_t>(row), deleted) != 0) continue;
    marked.push_back({static_cast<int32_t>(row), value});
    if (empty_field >= 0) SdbFieldWriteStr(gsv, table, empty_field, static_cast<int32_t>(row), "");
    // Goes through the caller's list and not straight to the table, so that list's own Access sees
    // the write.
    if (mark != nullptr) DlstPutLong(gsv, list, keys[i], mark, 0);
    failed[i] = 0;
  }
  int r = 0;
  // The marker is tested on both sides of the commit, because a merge may start while rows are
  // being marked or while they are written out.
  if (IO_access(gsv, merge_marker.c_str()) || SdbTableControl(gsv, table, 0) != 0 ||
      IO_access(gsv, merge_marker.c_str())) {
    // Not committed: the documents stay visible rather than being deleted
    // by a later flush after they were reported as not deleted.
    for (const Marked& m : marked) SdbFieldWriteInt(gsv, table, security, m.row, m.old);
    for (int i = first; i < end; i++) failed[i] = 1;
    r = -2;
  }
  return r;
}

// Splits the keys into stretches of neighbours with the same handle and handles each stretch as
// one commit. For partitions a, a, b, a that makes three groups, so sorted keys cost fewer
// commits. Modes whose low four bits are below 4 do nothing and succeed.
int PkDelete(Gsv* gsv, Dlst* list, const int32_t* keys, int count, int mode, const char* name,
             uint8_t* flags) {
  if ((mode & 0x0F) < 4 || count <= 0) return 0;
  if (flags != nullptr) std::fill(flags, flags + count, uint8_t{0});
  std::vector<int> failed(static_cast<size_t>(count), 0);
  int first = 0;
  while (first < count) {
    int end = first + 1;
    while (end < count &&
           (static_cast<uint32_t>(keys[end]) >> 16) == (static_cast<uint32_t>(keys[first]) >> 16)) {
      end++;
    }
    // The return value is dropped because failed already holds the outcome per key, and a group
    // that fails does not stop the ones after it.
    DeleteGroup(gsv, list, keys, first, end, name, failed.data());
    first = end;
  }
  int result = 0;
  for (int i = 0; i < count; i++) {
    if (flags != nullptr) flags[i] = static_cast<uint8_t>(failed[i]);
    if (failed[i]) result = -2;
  }
  // A caller that passes flags must read them, since the call then returns 0 even if some keys
  // failed.
  return flags != nullptr ? 0 : result;
}

// Ranges belong to descriptors, which are indexed by document number, so the key is converted and
// the document-number driver does the work. A range can therefore run on past the end of the
// partition.
int PkRngRdInt(Gsv* gsv, Dlst* list, int32_t key, int32_t count, const char* name, uint8_t* out) {
  int32_t number = PkGetBase(gsv, list, key);
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  if (numbers == nullptr) return -2;
  return numbers->ops->RngRdInt(gsv, numbers, number, count, name, out);
}

int PkRngWrInt(Gsv* gsv, Dlst* list, int32_t key, int32_t count, const char* name, uintptr_t values,
               int ignored) {
  int32_t number = PkGetBase(gsv, list, key);
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  if (numbers == nullptr) return -2;
  return numbers->ops->RngWrInt(gsv, numbers, number, count, name, values, ignored);
}

// --- PrimaryKey -----------------------------------------------------------

int PrimFind(Gsv* gsv, Dlst*, int32_t number, int32_t* key) {
  *key = 0;
  // Reading "_DOCID" through the document-number list passes through PkAccess, so ids from runs
  // and ids from the column both work. An id of 0 counts as none.
  Dlst* numbers = DlstKindEntry(gsv, kDlstSrvSesKey);
  int32_t id = 0;
  if (numbers == nullptr || DlstGetLong(gsv, numbers, number, "_DOCID", &id) != 0 || id == 0) return -2;
  *key = id;
  return 0;
}

int32_t PrimGetBase(Gsv* gsv, Dlst*, int32_t id) {
  uint32_t number = 0;
  if (PartSetIdLookup(gsv, static_cast<uint32_t>(id), &number) != 0) return 0;
  return static_cast<int32_t>(number);
}

// --- FlatList -------------------------------------------------------------

int FlatGetInfo(Gsv* gsv, Dlst*, int code, intptr_t* out) {
  // The four codes 19 to 22 share one answer, the document total.
  if (code < 19 || code > 22) return -2;
  uint32_t documents = 0;
  PartSetStats(gsv, nullptr, nullptr, &documents, nullptr);
  if (out != nullptr) *out = static_cast<intptr_t>(documents);
  return 0;
}

// Takes off the size of each partition passed until the ordinal falls inside one. With partitions
// of 3 and 5 documents, ordinal 4 leaves 4 - 3 = 1, which is row 1 of the second; ordinal 8 runs
// out and gives 0.
int32_t FlatGetBase(Gsv* gsv, Dlst*, int32_t ordinal) {
  if (ordinal < 0) return 0;
  uint32_t left = static_cast<uint32_t>(ordinal);
  int32_t cursor = 0;
  while (Part* part = PartNext(gsv, &cursor)) {
    if (left < part->count) return KeyOf(part, left);
    left -= part->count;
  }
  return 0;
}

}  // namespace

// The second entry names the kind that GetBase's result is a key of. This table and
// kPartitionKeyOps name each other, as numbers and partition keys convert both ways.
const DlstOps kSrvSesKeyOps = {
    kDlstSrvSesKey, kDlstPartitionKey, 0,          1,       "SrvSesKey", nullptr, nullptr,     nullptr,
    SrvFind,        nullptr,           SrvGetBase, nullptr, SrvAccess,   nullptr, SrvRngRdInt, SrvRngWrInt,
};

const DlstOps kPrimaryKeyOps = {
    kDlstPrimaryKey, kDlstSrvSesKey, 0,           1,       "PrimaryKey", nullptr, nullptr, nullptr,
    PrimFind,        nullptr,        PrimGetBase, nullptr, nullptr,      nullptr, nullptr, nullptr,
};

const DlstOps kPartitionKeyOps = {
    kDlstPartitionKey, kDlstSrvSesKey, 0,          1,          "PartitionKey", nullptr,
    nullptr,           nullptr,        PkFind,     PkDelete,   PkGetBase,      PkGetPart,
    PkAccess,          nullptr,        PkRngRdInt, PkRngWrInt,
};

// Without an Access of its own, this kind reaches fields by turning the ordinal into a partition
// key, so FlatGetBase must return keys of the kind named second.
const DlstOps kFlatListOps = {
    kDlstFlatList, kDlstPartitionKey, 1,           0,       "FlatList", nullptr, FlatGetInfo, nullptr,
    nullptr,       nullptr,           FlatGetBase, nullptr, nullptr,    nullptr, nullptr,     nullptr,
};
