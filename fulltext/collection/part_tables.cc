/*
 * Brings a partition's tables into its record in a fixed order: document table, document count,
 * document index, word index, topic indexes. PartTablesLoad skips a step whose result the record
 * already holds, and the kind says after which step it stops. A failed step goes through Fail,
 * which sets the state and posts the message; tables opened before it stay in the record until
 * PartTablesClose. The word index path can depend on the open document table, so that table comes
 * first. The last functions keep a mark in the document table that saves readers a search for
 * deleted documents.
 */
#include "fulltext/collection/part_tables.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "platform/win/byte_io.h"

namespace {

// Stored ids fit in 24 bits, which leaves the top byte free for the collection part added by the
// rebase.
constexpr uint32_t kCollectionIds = 0x1000000;  // document numbers of one collection
constexpr uint32_t kOpenDocs = 512;
constexpr uint32_t kOpenReadOnly = 8192;
constexpr uint32_t kOpenDisearch = 2;

// Null until the topic layer installs its function; until then PartTablesLoad leaves out the topic
// step.
std::atomic<PartTopicsLoadFn> g_topics{nullptr};

int Fail(Gsv* gsv, Part* part, int number) {
  part->state = kPartFailed;
  return MSG_push(gsv, kMsgError, number, part->path);
}

// The collection number (1-based) of a partition's owner: the stored ids
// count inside their collection, whose number gives their top byte.
uint32_t CollNumber(const Part* part) {
  // A partition with no owner, or one whose number is not positive, counts as part of collection
  // 1, which gives a rebase of 0.
  const auto* coll = static_cast<const Coll*>(part->owner);
  return coll != nullptr && coll->number > 0 ? static_cast<uint32_t>(coll->number) : 1;
}

// The word index's file: beside the base path under "_disearch", else
// beside the open document table.
std::string WordsPath(Gsv* gsv, const Part* part, bool* base_path) {
  const char* disearch = PREF_gettext(gsv, "_disearch");
  *base_path = disearch != nullptr && disearch[0] != '\0';
  if (*base_path) return std::string(part->path) + ".did";
  std::string docs = SdbGetPath(gsv, part->docs);
  // The extension is cut only when the dot comes after the last slash: "/data.v1/p" has its dot in
  // the folder, stays whole and gives "/data.v1/p.did".
  std::size_t dot = docs.find_last_of('.');
  std::size_t slash = docs.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) docs.resize(dot);
  return docs + ".did";
}

// Sets index_loaded even when the table has no "_DOCIDX", so that later loads do not look again
// although ranges stays null. A failed read or decode resets it, and the next load tries once
// more.
int LoadIndex(Gsv* gsv, Part* part) {
  int field = SdbFieldFind(gsv, part->docs, "_DOCIDX");
  part->index_loaded = 1;
  if (field < 0) return 0;  // the table keeps its ids in "_DOCID"
  void* bytes = nullptr;
  int32_t length = 0;
  if (SdbNumRecords(gsv, part->docs, field) < 1 ||
      SdbFieldReadAlloc(gsv, part->docs, field, 0, &bytes, &length) != 0) {
    part->index_loaded = 0;
    return -2;
  }
  uint32_t* ranges = nullptr;
  // Collection 3 gives a rebase of 2 << 24, so the stored id 5 becomes 0x2000005.
  int r = PartRangesDecode(gsv, static_cast<const uint8_t*>(bytes), length, (CollNumber(part) - 1) << 24,
                           &ranges);
  HEAP_freeif(gsv, bytes);
  if (r != 0) {
    part->index_loaded = 0;
    return -2;
  }
  part->ranges = ranges;
  part->ranges_owned = 1;
  return 0;
}

}  // namespace

// Works in two passes: the first finds the ending 0 id and so the number of entries, the second
// checks and copies them into an array of just that size.
int PartRangesDecode(Gsv* gsv, const uint8_t* bytes, int32_t length, uint32_t rebase, uint32_t** out) {
  *out = nullptr;
  if (bytes == nullptr || length < 0) length = 0;
  int32_t entries = -1;
  // i counts 32-bit words. Only the id word has to fit, so a bare 4-byte end is enough: {100, 3,
  // 0} in 12 bytes gives one entry, while {100, 3} in 8 bytes finds no end and is refused.
  for (int32_t i = 0; (i + 1) * 4 <= length; i += 2) {
    if (kro::GetLe32(bytes + i * 4) == 0) {
      entries = i / 2;
      break;
    }
    if ((i + 2) * 4 > length) break;  // an id without its value
  }
  if (entries < 0) return -2;
  auto* ranges = static_cast<uint32_t*>(
      HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(entries) * 8u + 4u, kColourPart));
  if (ranges == nullptr) return -2;
  for (int32_t e = 0; e < entries; e++) {
    uint32_t id = kro::GetLe32(bytes + e * 8);
    uint32_t value = kro::GetLe32(bytes + e * 8 + 4);
    uint32_t count = value & 0xFFFF;
    // The count is the low 16 bits of the value. Subtracting avoids a sum that could wrap: id
    // 0xFFFFFE leaves room for 2 documents, so a count of 5 is refused.
    if (id >= kCollectionIds || count > kCollectionIds - id) {
      HEAP_free_huge(gsv, gsv->heap, ranges);
      return -2;
    }
    ranges[2 * e] = id + rebase;
    ranges[2 * e + 1] = value;
  }
  ranges[2 * entries] = 0;
  *out = ranges;
  return 0;
}

void PartTopicsLoadInstall(PartTopicsLoadFn fn) { g_topics.store(fn); }

int PartTablesLoad(Gsv* gsv, Part* part, int kind, int topic_flags) {
  bool opened = false;
  if (part->docs == nullptr) {
    std::string path = std::string(part->path) + ".ddd";
    uint32_t mode = kOpenDocs | ((part->open_flags & kPartReadOnly) ? kOpenReadOnly : 0);
    // The keep-open setting is changed for this one open and put back before the result is looked
    // at, so a failure does not leave it changed.
    int keep = IO_keepopen(gsv, 1);
    int r = SdbOpen(gsv, &part->docs, path.c_str(), mode);
    IO_keepopen(gsv, keep);
    if (r != 0) {
      part->docs = nullptr;
      return Fail(gsv, part, kMsgPartDocsOpen);
    }
    part->presence |= kPartHasDocs;
    opened = true;
  }
  // 0 stands for a count not read yet, which is why a table without documents has to fail here.
  if (part->count == 0) {
    uint16_t count = 0;
    if (DocKeyField(gsv, part->docs, &count) != 0 || count == 0) return Fail(gsv, part, kMsgPartCount);
    part->count = count;
    opened = true;
  }
  // Both tests are needed: ranges may have been supplied at registration, and index_loaded covers
  // a table that has no stored index.
  if (kind != kPartLoadCount && part->ranges == nullptr && !part->index_loaded) {
    if (LoadIndex(gsv, part) != 0) return Fail(gsv, part, kMsgPartDocIndex);
    opened = true;
  }
  if (kind == kPartLoadDocs || kind == kPartLoadCount || kind == kPartLoadIndex) {
    part->state = kPartReady;
    return opened ? 0 : 1;
  }
  // The word index, checked against the document table's stamp.
  int32_t built = 0;
  if (part->words != nullptr) {
    if (FwIdxGetCount5(gsv, part->words, &built) != 0) return Fail(gsv, part, kMsgPartWordsStamp);
    if (kind == kPartLoadWords) {
      part->state = kPartReady;
      return opened ? 0 : 1;
    }
  } else {
    bool base_path = false;
    const std::string path = WordsPath(gsv, part, &base_path);
    uint32_t mode =
        ((part->open_flags & kPartReadOnly) ? kOpenReadOnly : 0) | (base_path ? kOpenDisearch : 0);
    if (SdbOpen(gsv, &part->words, path.c_str(), mode) != 0) {
      part->words = nullptr;
      return Fail(gsv, part, kMsgPartWordsOpen);
    }
    part->presence |= kPartHasWords;
    int32_t stamp = 0;
    // Row 0 of "_DDDSTAMP" must equal the stamp held in the word index; 77 here against 76 there
    // is reported as stale.
    int field = SdbFieldFind(gsv, part->docs, "_DDDSTAMP");
    if (field < 0 || SdbFieldReadInt(gsv, part->docs, field, 0, &stamp) != 0) {
      return Fail(gsv, part, kMsgPartDddStamp);
    }
    int32_t held = 0;
    if (FwIdxGetCount3(gsv, part->words, &held) != 0) return Fail(gsv, part, kMsgPartWordsStamp);
    if (held != stamp) return Fail(gsv, part, kMsgPartWordsStale);
    if (kind == kPartLoadWords) {
      part->state = kPartReady;
      return 0;
    }
    if (FwIdxGetCount5(gsv, part->words, &built) != 0) return Fail(gsv, part, kMsgPartWordsStamp);
    opened = true;
  }
  // The topic indexes: a failure here leaves the partition usable.
  PartTopicsLoadFn topics = g_topics.load();
  int result = 0;
  // 0x73 joins the system bits 0x70 and the user bits 0x03; flags outside them do not start the
  // topic step.
  if (topics != nullptr && (topic_flags & 0x73) != 0) {
    const int r = topics(gsv, part, topic_flags, static_cast<uint32_t>(built));
    // The caller gets a negative result although the state below becomes ready, so the two have to
    // be read together.
    if (r < 0) result = kMsgPartTopics;
    if (r > 0) opened = true;
  }
  part->state = kPartReady;
  if (result != 0) return result;
  return opened ? 0 : 1;
}

int PartTablesOpen(Gsv* gsv, Part* part, int level) {
  PartSet* set = PartSetOf(gsv);
  return PartTablesLoad(gsv, part, level, set != nullptr ? set->topic_flags : 0);
}

void PartWordsAhead(Gsv* gsv, Part* const* parts, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const Part* part = parts[i];
    // The document table must be open because WordsPath may take the path from it.
    if (part == nullptr || part->words != nullptr || part->docs == nullptr || part->state == kPartFailed ||
        !(part->open_flags & kPartReadOnly)) {
      continue;
    }
    bool base_path = false;
    PfHeadAhead(gsv, WordsPath(gsv, part, &base_path).c_str());
  }
}

// Can be called again without harm, since the pointers are cleared. The count and state stay as
// they are, so a later load does not read the count again.
int PartTablesClose(Gsv* gsv, Part* part) {
  for (SdbTable** table : {&part->docs, &part->words, &part->system_topics, &part->user_topics}) {
    if (*table != nullptr) SdbClose(gsv, *table);
    *table = nullptr;
  }
  part->presence = 0;
  // Ranges the record does not own are dropped without being freed.
  if (part->ranges_owned && part->ranges != nullptr) HEAP_free_huge(gsv, gsv->heap, part->ranges);
  part->ranges = nullptr;
  part->ranges_owned = 0;
  part->index_loaded = 0;
  return 0;
}

Part* PartNext(Gsv* gsv, int32_t* cursor) {
  Part* part = PartSeqNext(gsv, 0, *cursor);
  if (part != nullptr) *cursor = part->sequence;
  return part;
}

// A missing table, field or row and a failed read all answer false, which sends the caller the
// slower way through the documents.
bool PartNoneDeleted(Gsv* gsv, SdbTable* docs) {
  const int f = docs != nullptr ? SdbFieldFind(gsv, docs, kPartNoDeletedField) : -1;
  int32_t value = 0;
  return f >= 0 && SdbNumRecords(gsv, docs, f) > 0 && SdbFieldReadInt(gsv, docs, f, 0, &value) == 0 &&
         value == 1;
}

int PartDeletedMarkSet(Gsv* gsv, SdbTable* docs, int32_t count) {
  const int f = SdbFieldFind(gsv, docs, kPartNoDeletedField);
  if (f < 0) return 0;
  const int security = SdbFieldFind(gsv, docs, "_SECURITY");
  bool none = true;
  if (security >= 0 && count > 0) {
    // Row by row: the table is still being written, and a read of a long
    // span of rows of such a table loses some of its unwritten rows.
    const int32_t rows = std::min(count, SdbNumRecords(gsv, docs, security));
    for (int32_t r = 0; r < rows && none; r++) {
      int32_t v = 0;
      // A row that cannot be read counts as deleted, so the mark is not set on doubtful data.
      if (SdbFieldReadInt(gsv, docs, security, r, &v) != 0 ||
          (static_cast<uint32_t>(v) & kSecurityDeleted) != 0) {
        none = false;
      }
    }
  }
  return SdbFieldWriteInt(gsv, docs, f, 0, none ? 1 : 0) == 0 ? 0 : -2;
}

int PartDeletedMarkClear(Gsv* gsv, SdbTable* docs) {
  const int f = SdbFieldFind(gsv, docs, kPartNoDeletedField);
  // Writes only when the mark stands, so a table without it is left untouched.
  if (f < 0 || !PartNoneDeleted(gsv, docs)) return 0;
  return SdbFieldWriteInt(gsv, docs, f, 0, 0) == 0 ? 0 : -2;
}
