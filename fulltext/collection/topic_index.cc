/*
 * Opens, creates and fills the on-disk topic indexes of a partition and attaches their tables to
 * its record. PartTopicsLoad is the opening path: it handles the system index first, whose failure
 * ends the call, then the user index, whose failures just leave no table. PartTopicIndexCreate is
 * the building path: it makes and stamps a new system index, then runs the session's topic batch
 * over the partition. That batch is found through a locked map, so partitions built one after
 * another share it until the topic set or its stamps change.
 */
#include "fulltext/collection/topic_index.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/topic_batch.h"

namespace {

// The session's topic batch, and what it was built from: a batch is built
// again when the system topic set or its stamps change.
struct SessionBatch {
  TopicBatchOwner owner{};
  uint32_t stamps[2] = {0, 0};
};

// The lock and the map are allocated once and never freed, so a session that ends during process
// teardown can still use them. The lock guards the map alone; the batch an entry points to is used
// without it, by the session that is its key.
std::mutex& BatchesLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<Gsv*, SessionBatch*>& Batches() {
  static auto* map = new std::unordered_map<Gsv*, SessionBatch*>;
  return *map;
}

// Exit handler that BatchOf registers. The entry is unlinked under the lock but freed after it is
// released, so freeing a batch does not hold up other sessions. A session without an entry is left
// alone.
void BatchExit(Gsv* gsv) {
  SessionBatch* b = nullptr;
  {
    std::lock_guard<std::mutex> hold(BatchesLock());
    auto it = Batches().find(gsv);
    if (it == Batches().end()) return;
    b = it->second;
    Batches().erase(it);
  }
  TopicBatchFree(gsv, &b->owner);
  delete b;
}

// The exit handler is pushed only when an entry is made, which pairs each entry with one handler.
// The pointer returned stays valid until that handler runs.
SessionBatch* BatchOf(Gsv* gsv) {
  std::lock_guard<std::mutex> hold(BatchesLock());
  auto it = Batches().find(gsv);
  if (it != Batches().end()) return it->second;
  auto* b = new SessionBatch;
  Batches()[gsv] = b;
  ENG_pushexit(gsv, BatchExit);
  return b;
}

// An error during the lookup counts as no file: this overload reports through ec and returns
// false.
bool Exists(const char* path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The descriptor of a topic index: the collection's style with the kind's
// extension.
void Descriptor(const Coll* coll, int kind, char* out, size_t size) {
  std::snprintf(out, size, "%s/%s.%s", coll->parts_dir, coll->style_ref,
                kind == kTopicsSystem ? "sid" : "uid");
}

int WriteHeaderInt(Gsv* gsv, SdbTable* table, const char* name, int32_t value) {
  const int f = SdbFieldFind(gsv, table, name);
  return f >= 0 && SdbFieldWriteInt(gsv, table, f, 0, value) == 0 ? 0 : -2;
}

// A new topic index at `path` (an old file there is replaced). 0 or -2.
int CreateIndex(Gsv* gsv, Coll* coll, Part* part, int kind, const char* path, uint32_t built,
                SdbTable** out) {
  *out = nullptr;
  char desc[kPathMax];
  Descriptor(coll, kind, desc, sizeof desc);
  std::error_code ec;
  // The result is ignored because a missing file is no error here.
  std::filesystem::remove(path, ec);
  SdbTable* table = nullptr;
  if (SdbCreate(gsv, &table, path, 0, kSdbUpdate, desc) != 0) return -2;
  // Stamping comes before the table is handed out, since later opens judge the file by its stamps.
  // If it fails the table is dropped and the caller's pointer stays null.
  if (TopicIdxStamp(gsv, table, kind, part->count, part->name, built) != 0) {
    SdbDrop(gsv, table, 1);
    return -2;
  }
  *out = table;
  return 0;
}

// Step of the system index. 1 opened, 0 none, -2 failed.
int SystemOpen(Gsv* gsv, Coll* coll, Part* part, int flags, uint32_t built) {
  char path[kPathMax];
  const bool make = (flags & (kTopicsOpenUpdate | kTopicsCreate)) != 0;
  if (TopicIndexPath(coll, kTopicsSystem, nullptr, part->name, path, make ? 1 : 0) == nullptr) return -2;
  SdbTable* table = nullptr;
  // Only kTopicsCreate by itself makes a new index outright. Combined with kTopicsOpenUpdate
  // (0x60) this is false, and a missing file then gives 0 rather than a new index.
  bool create = (flags & kTopicsSystemMask) == kTopicsCreate;
  if ((flags & kTopicsOpenRead) != 0) {
    if (!Exists(path)) return 0;
    if (SdbOpen(gsv, &table, path, 0) != 0) return -2;
    const int check = TopStampCheck(gsv, table, built, kTopicsSystem, 0);
    // Result 3 still passes for reading, as the update branch also keeps such an index. A read
    // open never rewrites anything.
    if (check < 0 || check == 1 || check == 2) {
      SdbClose(gsv, table);
      return -2;  // built over another word index or topic set
    }
  } else if ((flags & kTopicsOpenUpdate) != 0) {
    if (!Exists(path)) return 0;
    // Messages are muted for the open alone, and the old levels are put back before the result is
    // looked at, so both outcomes restore them.
    const uint16_t levels = MSG_setlevels(gsv, 0);
    const int opened = SdbOpen(gsv, &table, path, kSdbUpdate | kSdbWritable);
    MSG_setlevels(gsv, levels);
    if (opened != 0) return -2;
    // A result of 0 keeps the table as it is, and 3 keeps its rows and writes the stamps again
    // (last argument 1). Any other result has the file replaced by an empty index below.
    const int check = TopStampCheck(gsv, table, built, kTopicsSystem, 0);
    if (check == 3 && TopStampCheck(gsv, table, built, kTopicsSystem, 1) != 0) {
      SdbClose(gsv, table);
      return -2;
    }
    if (check != 0 && check != 3) {
      // The table has to be closed before CreateIndex, which removes the file at the same path.
      SdbClose(gsv, table);
      table = nullptr;
      create = true;
    }
  }
  if (create && CreateIndex(gsv, coll, part, kTopicsSystem, path, built, &table) != 0) return -2;
  if (table == nullptr) return 0;
  part->system_topics = table;
  part->presence |= kPartHasSystem;
  return 1;
}

// Step of the user index: failures are posted and leave no table. 1 opened,
// 0 none.
int UserOpen(Gsv* gsv, Coll* coll, Part* part, int flags, uint32_t built) {
  const char* set = TopicSetPath(gsv, kTopicsUser);
  char path[kPathMax];
  if (set == nullptr || TopicIndexPath(coll, kTopicsUser, set, part->name, path, 1) == nullptr) return 0;
  SdbTable* table = nullptr;
  if (!Exists(path)) {
    if ((flags & kTopicsUserCreate) == 0) return 0;
    // CreateIndex leaves the table null when it fails, so the null test below closes it only when
    // ending the update was the step that failed.
    if (CreateIndex(gsv, coll, part, kTopicsUser, path, built, &table) != 0 ||
        SdbUpdateEnd(gsv, table) != 0) {
      if (table != nullptr) SdbClose(gsv, table);
      MSG_push(gsv, kMsgError, kMsgUserTopicsCreate, part->name);
      return 0;
    }
  } else {
    const uint16_t levels = MSG_setlevels(gsv, 0);
    const int opened = SdbOpen(gsv, &table, path, kSdbUpdate | kSdbWritable);
    MSG_setlevels(gsv, levels);
    if (opened != 0) return 0;
    // Unlike SystemOpen, any nonzero result replaces the index, 3 included.
    if (TopStampCheck(gsv, table, built, kTopicsUser, 0) != 0) {
      // Out of date: its rows go, the stamps are written anew.
      SdbClose(gsv, table);
      table = nullptr;
      if (CreateIndex(gsv, coll, part, kTopicsUser, path, built, &table) != 0) {
        MSG_push(gsv, kMsgError, kMsgUserTopicsFlush, part->name);
        return 0;
      }
      if (SdbUpdateEnd(gsv, table) != 0) {
        SdbClose(gsv, table);
        MSG_push(gsv, kMsgError, kMsgUserTopicsCreate, part->name);
        return 0;
      }
    }
  }
  part->user_topics = table;
  part->presence |= kPartHasUser;
  return 1;
}

}  // namespace

int TopicIdxStamp(Gsv* gsv, SdbTable* table, int kind, uint16_t documents, const char* part_name,
                  uint32_t did_stamp) {
  const int f_name = SdbFieldFind(gsv, table, "PARTNAME");
  if (WriteHeaderInt(gsv, table, "NUMDOCS", documents) != 0 || f_name < 0 ||
      SdbFieldWriteStr(gsv, table, f_name, 0, part_name != nullptr ? part_name : "") != 0) {
    return -2;
  }
  // With 1 as its last argument TopStampCheck writes the stamps instead of only comparing them, as
  // in SystemOpen.
  return TopStampCheck(gsv, table, did_stamp, kind, 1) == 0 ? 0 : -2;
}

int PartTopicsLoad(Gsv* gsv, Part* part, int flags, uint32_t built) {
  auto* coll = static_cast<Coll*>(part->owner);
  if (coll == nullptr || part->name == nullptr) return 0;
  int result = 0;
  // A table already in the record is kept, so a repeated load does not open the index twice or
  // lose the first table.
  if ((flags & kTopicsSystemMask) != 0 && part->system_topics == nullptr &&
      TopicSetKb(gsv, kTopicsSystem) != nullptr) {
    const int r = SystemOpen(gsv, coll, part, flags, built);
    if (r < 0) return kMsgPartTopics;
    result = r;
  }
  // Partitions whose name starts with an underscore get no user index. This step is reached only
  // if the system step did not fail.
  if ((flags & kTopicsUserMask) != 0 && part->name[0] != '_' && part->user_topics == nullptr &&
      TopicSetKb(gsv, kTopicsUser) != nullptr && UserOpen(gsv, coll, part, flags, built) > 0) {
    result = 1;
  }
  return result;
}

int PartTopicIndexCreate(Gsv* gsv, Coll* coll, Part* part) {
  void* kb = TopicSetKb(gsv, kTopicsSystem);
  if (kb == nullptr || part->words == nullptr) return 0;
  char path[kPathMax];
  if (TopicIndexPath(coll, kTopicsSystem, nullptr, part->name, path, 1) == nullptr) {
    MSG_push(gsv, kMsgError, kMsgTopicIndexCreate, coll->path);
    return 0;
  }
  int32_t built = 0;
  // The new index is stamped with this build value of the word table, which ties it to the word
  // index it is computed from.
  if (FwIdxGetCount5(gsv, part->words, &built) != 0) return -2;
  SdbTable* table = nullptr;
  if (CreateIndex(gsv, coll, part, kTopicsSystem, path, static_cast<uint32_t>(built), &table) != 0) {
    MSG_push(gsv, kMsgError, kMsgTopicIndexCreate, coll->path);
    return 0;
  }
  // The record takes the table before the batch runs, so after a later -2 the table is still
  // closed by whoever closes the record's tables.
  part->system_topics = table;
  part->presence |= kPartHasSystem;
  SessionBatch* session = BatchOf(gsv);
  // The stamps the index was just given are the set's current ones.
  uint32_t stamps[2] = {0, 0};
  int32_t major = 0, minor = 0;
  const int f_major = SdbFieldFind(gsv, table, "TOPSTAMP_MAJ");
  const int f_minor = SdbFieldFind(gsv, table, "TOPSTAMP_MIN");
  if (f_major >= 0 && f_minor >= 0) {
    SdbFieldReadInt(gsv, table, f_major, 0, &major);
    SdbFieldReadInt(gsv, table, f_minor, 0, &minor);
  }
  stamps[0] = static_cast<uint32_t>(major);
  stamps[1] = static_cast<uint32_t>(minor);
  TopicBatchOwner& owner = session->owner;
  // The batch is reused only for the same topic set with both stamps unchanged. For example,
  // building ten partitions in a row with no change to the set makes one batch and runs it ten
  // times.
  const bool renew = owner.batch == nullptr || owner.topics != kb || session->stamps[0] != stamps[0] ||
                     session->stamps[1] != stamps[1];
  if (renew) {
    TopicBatchFree(gsv, &owner);
    owner.topics = kb;
    session->stamps[0] = stamps[0];
    session->stamps[1] = stamps[1];
    if (TopicBatchNew(gsv, &owner) != 0) return -2;
  }
  owner.part = part;
  owner.flag = 1;
  const int r = TopicBatchStamp(gsv, &owner);
  // The batch outlives this call while the record may not (PartTopicIndexOpen keeps its own on the
  // stack), so the pointer is cleared on success and failure alike.
  owner.part = nullptr;
  owner.flag = 0;
  return r;
}

int PartTopicIndexOpen(Coll* coll, int32_t number) {
  Gsv* gsv = coll->task;
  if (TopicSetKb(gsv, kTopicsSystem) == nullptr) return 0;
  char base[kPathMax];
  PartPathName(coll, number, base);
  char name[kPathMax];
  std::snprintf(name, sizeof name, "%s", IO_basename(base));
  char* dot = std::strrchr(name, '.');
  if (dot != nullptr) *dot = 0;
  // A temporary record with just the fields PartTopicIndexCreate needs. Its name and path point
  // into the local buffers above, so it must not be kept beyond this function.
  Part part{};
  part.owner = coll;
  part.name = name;
  part.path = base;
  part.number = number;
  int rc = -2;
  const std::string docs = std::string(base) + ".ddd";
  const std::string words = std::string(base) + ".did";
  uint16_t count = 0;
  if (SdbOpen(gsv, &part.docs, docs.c_str(), 0) == 0 && SdbOpen(gsv, &part.words, words.c_str(), 0) == 0 &&
      DocKeyField(gsv, part.docs, &count) == 0) {
    part.count = count;
    rc = PartTopicIndexCreate(gsv, coll, &part) == 0 ? 0 : -2;
  }
  // Opening stops at the first failure, so later tables may still be null. This closes whatever
  // was opened, including the system index that PartTopicIndexCreate attached.
  for (SdbTable* t : {part.docs, part.words, part.system_topics}) {
    if (t != nullptr) SdbClose(gsv, t);
  }
  return rc;
}

void PartTopicsInstall() { PartTopicsLoadInstall(PartTopicsLoad); }
