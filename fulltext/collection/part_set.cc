/*
 * Keeps one session's partitions and turns paths, numbers, sequences, document numbers and
 * external ids into registered records. PartSetInit builds the tables and fills them from a path
 * list, file patterns or a directory table; each of these ends in PartNew, which registers one
 * record step by step. PartFree undoes those steps, also for a record that PartNew had to give up
 * halfway. Most maps store a handle, so a lookup goes from number to handle to record, while by_id
 * stores internal document numbers. PartSetStart and PartSetStop must be paired, because the stop
 * that brings the use count to zero frees the set for everyone.
 */
#include "fulltext/collection/part_set.h"

#include <glob.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "fulltext/collection/part_tables.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/handle_table.h"
#include "fulltext/storage/hash_table.h"
#include "fulltext/storage/number_map.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

PartSet* Set(Gsv* gsv) { return static_cast<PartSet*>(gsv->partitions); }

// The number of {id, count} pairs before the ending 0 word.
uint32_t RangePairs(const uint32_t* ranges) {
  // The test reads the id word of each pair, so {10, 3, 20, 2, 0} gives 2, and a range can never
  // start at id 0. A null list has no pairs.
  uint32_t n = 0;
  if (ranges != nullptr) {
    while (ranges[2 * n] != 0) n++;
  }
  return n;
}

// Takes a value read from by_number, by_sequence or by_docnum. Values of by_id are document
// numbers, not handles, and do not belong here.
Part* ByHandleValue(Gsv* gsv, PartSet* set, uint32_t handle) {
  return static_cast<Part*>(HdlTabGet(gsv, set->handles, handle));
}

// Splits "dir/name.ext" into the name block: name, NUL, path, NUL. The path
// keeps everything but a table extension.
bool SetNames(Gsv* gsv, Part* part, const char* given) {
  std::string path = given;
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // The dot must come after the last slash, otherwise the folder dot in "x.d/two" would be taken
  // for an extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = path.substr(dot + 1);
    // The compare ignores case. "dir/two.ddd" and "dir/two.SID" both become "dir/two", so naming
    // any of the four table files gives the same key.
    for (const char* table : {"ddd", "did", "sid", "uid"}) {
      if (strcasecmp(ext.c_str(), table) == 0) {
        path.resize(dot);
        break;
      }
    }
  }
  slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  dot = name.find_last_of('.');
  // The short name loses one more extension than the path: "dir/a.b.ddd" gives the path "dir/a.b"
  // and the name "a". A dot at index 0 stays, so a name is not cut down to nothing.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  // One allocation serves both strings, with 2 extra bytes for their NULs. Only part->name may be
  // freed, since part->path points into the same block.
  auto* block = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, name.size() + path.size() + 2, kColourPart));
  if (block == nullptr) return false;
  std::memcpy(block, name.c_str(), name.size() + 1);
  std::memcpy(block + name.size() + 1, path.c_str(), path.size() + 1);
  part->name = block;
  part->path = block + name.size() + 1;
  return true;
}

// The partition whose block holds a number of [base, base + count), or null.
Part* BlockOverlap(Gsv* gsv, PartSet* set, uint32_t base, uint32_t count) {
  uint32_t handle = 0;
  // Asks for the first mapped number above base - 1, that is, at or after base. Registered blocks
  // do not overlap, so if the block found there misses the new one, later blocks miss it too. With
  // no low key given, the search goes upward only.
  if (NmapNeighbour(gsv, set->by_docnum, set->by_docnum, nullptr, base - 1, &handle) != 0) return nullptr;
  Part* other = ByHandleValue(gsv, set, handle);
  if (other != nullptr && other->base < base + count && other->base + other->count > base) return other;
  return nullptr;
}

// Maps the external ids in list order onto consecutive internal numbers from part->base. With base
// 10 and ranges {100, 2, 200, 3, 0}, id 100 maps to 10 and id 200 to 12. Only the low 16 bits of a
// count word are used. On failure the ranges already added stay, and PartNew has PartFree take
// them out.
int AddIdRanges(Gsv* gsv, PartSet* set, Part* part) {
  uint32_t start = part->base;
  for (uint32_t i = 0, n = RangePairs(part->ranges); i < n; i++) {
    uint32_t count = part->ranges[2 * i + 1] & 0xFFFF;
    if (count != 0 && NmapSet(gsv, set->by_id, part->ranges[2 * i], count, start) != 0) return -2;
    start += count;
  }
  return 0;
}

void RemoveIdRanges(Gsv* gsv, PartSet* set, Part* part) {
  for (uint32_t i = 0, n = RangePairs(part->ranges); i < n; i++) {
    // The count is masked as in AddIdRanges, so the same span is removed that was added. Ownership
    // is judged by the first id of a range: with base 10 and count 2, its number must be 10 or 11.
    uint32_t count = part->ranges[2 * i + 1] & 0xFFFF;
    uint32_t number = 0;
    // Only the ranges that still point into this partition are its own.
    if (count != 0 && NmapLookup(gsv, set->by_id, part->ranges[2 * i], nullptr, nullptr, &number) == 0 &&
        number >= part->base && number < part->base + part->count) {
      NmapRemove(gsv, set->by_id, part->ranges[2 * i], count);
    }
  }
}

// Records go first, because PartFree still uses the handle table and the maps. The position is
// kept in the cursor and not in the record, so a record can be freed inside the loop.
void ClearSet(Gsv* gsv, PartSet* set) {
  if (set->handles != nullptr) {
    uint32_t cursor = 0;
    while (Part* part = static_cast<Part*>(HdlTabNext(gsv, set->handles, &cursor))) {
      PartFree(gsv, part, kPartFreeQuiet);
    }
  }
  HdlTabFree(gsv, set->handles);
  HashClear(gsv, set->by_path);
  NmapFree(gsv, set->by_number);
  NmapFree(gsv, set->by_sequence);
  NmapFree(gsv, set->by_docnum);
  NmapFree(gsv, set->by_id);
  // Stops short of `started`, so the start and stop counters live through a new PartSetInit on the
  // same set.
  std::memset(set, 0, offsetof(PartSet, started));
}

// Gives neither count nor ranges, which makes PartNew open the partition's tables to learn them.
int RegisterPath(Gsv* gsv, const char* path) {
  PartDesc desc{};
  desc.path = path;
  return PartNew(gsv, nullptr, &desc);
}

int RegisterPatterns(Gsv* gsv, const char* patterns) {
  std::string list = patterns;
  std::size_t start = 0;
  // The end of the list counts as a separator: for "a;b" start goes 0, 2, 4 and the loop ends as 4
  // exceeds the size 3. Empty pieces, as in "a;;b", are skipped.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(";,", start);
    if (end == std::string::npos) end = list.size();
    std::string pattern = list.substr(start, end - start);
    start = end + 1;
    if (pattern.empty()) continue;
    glob_t found{};
    int r = glob(pattern.c_str(), 0, nullptr, &found);
    // A pattern that glob cannot match or read adds nothing and is not an error; only a failed
    // registration ends the scan. PartNew copies the path, so the glob result can be freed
    // afterwards.
    for (std::size_t i = 0; r == 0 && i < found.gl_pathc; i++) {
      if (RegisterPath(gsv, found.gl_pathv[i]) != 0) {
        globfree(&found);
        return -2;
      }
    }
    globfree(&found);
  }
  return 0;
}

int RegisterDirectory(Gsv* gsv, const char* directory) {
  std::string path = directory;
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // "data/parts" becomes "data/parts.pdd", while a name that already has an extension is used as
  // given. The slash index stays valid because text is only added behind it.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".pdd";
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, path.c_str(), 0) != 0) return -2;
  int f_path = SdbFieldIndex(gsv, table, "_PDD_PARTPATH");
  int f_docs = SdbFieldIndex(gsv, table, "_PDD_NUMDOCS");
  int f_index = SdbFieldIndex(gsv, table, "_PDD_DOCIDX");
  int r = f_path < 0 || f_docs < 0 || f_index < 0 ? -2 : 0;
  int32_t rows = r == 0 ? SdbNumRecords(gsv, table, f_path) : 0;
  if (rows < 0) r = -2;
  for (int32_t row = 0; r == 0 && row < rows; row++) {
    char text[1024];
    int32_t docs = 0;
    void* bytes = nullptr;
    int32_t length = 0;
    if (SdbFieldToText(gsv, table, f_path, row, text, sizeof text, 0) != 0 ||
        SdbFieldReadInt(gsv, table, f_docs, row, &docs) != 0 ||
        SdbFieldReadAlloc(gsv, table, f_index, row, &bytes, &length) != 0) {
      r = -2;
      break;
    }
    uint32_t* ranges = nullptr;
    r = PartRangesDecode(gsv, static_cast<const uint8_t*>(bytes), length, 0, &ranges);
    HEAP_freeif(gsv, bytes);
    if (r != 0) break;
    // A relative entry is taken from the directory table's own folder, not from the working
    // directory: "one" listed in "data/parts.pdd" becomes "data/one".
    std::string part_path = text[0] == '/' ? std::string(text) : folder + text;
    PartDesc desc{};
    desc.path = part_path.c_str();
    desc.count = static_cast<uint16_t>(docs);
    desc.ranges = ranges;
    // The copy is needed because the decoded list is freed right after PartNew, whether that
    // succeeds or not.
    desc.copy_ranges = 1;
    r = PartNew(gsv, nullptr, &desc);
    HEAP_freeif(gsv, ranges);
  }
  SdbClose(gsv, table);
  return r;
}

void PartSetExit(Gsv* gsv) { PartSetFree(gsv); }

}  // namespace

PartSet* PartSetOf(Gsv* gsv) { return Set(gsv); }

// Works on a new set or empties the present one, so Part pointers from before the call are dead
// afterwards. Any failure frees the whole set and leaves gsv->partitions null, never a partly
// filled set.
int PartSetInit(Gsv* gsv, const PartSetInitRecord* record) {
  PartSet* set = Set(gsv);
  if (set == nullptr) {
    set = static_cast<PartSet*>(HEAP_alloc(gsv, gsv->heap, sizeof(PartSet), kColourPart));
    if (set == nullptr) return MSG_push(gsv, kMsgError, kMsgPartNoMemory), -2;
    gsv->partitions = set;
  } else {
    ClearSet(gsv, set);
  }
  if (HdlTabCreate(gsv, &set->handles) != 0 ||
      HashCreate(gsv, &set->by_path, "Partition", offsetof(Part, path), offsetof(Part, hash_link),
                 offsetof(Part, path_hash)) != 0 ||
      NmapNew(gsv, &set->by_number, 0, 4) != 0 || NmapNew(gsv, &set->by_sequence, 0, 4) != 0 ||
      PartSetDocMapNew(gsv) != 0 || NmapNew(gsv, &set->by_id, 0, 4) != 0) {
    PartSetFree(gsv);
    return -2;
  }
  set->next_docnum = record != nullptr && record->first_docnum != 0 ? record->first_docnum : 1;
  set->doc_limit = record != nullptr && record->doc_limit != 0 ? record->doc_limit : kPartDocLimit;
  set->topic_flags = record != nullptr ? record->topic_flags : 0;
  set->next_number = 1;
  int r = 0;
  // Only one source is used: paths win over patterns, and patterns over the directory. With no
  // source the set starts empty, which is a success.
  if (record != nullptr && record->paths != nullptr && record->paths[0] != '\0') {
    for (const char* p = record->paths; r == 0 && *p != '\0'; p += std::strlen(p) + 1)
      r = RegisterPath(gsv, p);
  } else if (record != nullptr && record->patterns != nullptr && record->patterns[0] != '\0') {
    r = RegisterPatterns(gsv, record->patterns);
  } else if (record != nullptr && record->directory != nullptr && record->directory[0] != '\0' &&
             std::strcmp(record->directory, "-") != 0) {
    r = RegisterDirectory(gsv, record->directory);
  }
  if (r != 0) {
    PartSetFree(gsv);
    return -2;
  }
  return 0;
}

namespace {

// One hook for the whole process, shared by all sessions; atomic, so it can be set while another
// thread starts a session.
std::atomic<PartNameIndexOpenFn> g_name_index_open{nullptr};

// Opens the partition directory as the name index: a failure is posted by
// the opener and leaves the partition set as it started.
void OpenNameIndex(Gsv* gsv, const char* directory) {
  const PartNameIndexOpenFn open = g_name_index_open.load();
  if (open == nullptr || directory == nullptr || directory[0] == '\0' || std::strcmp(directory, "-") == 0)
    return;
  std::string path = directory;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // Only an exact lower-case ".pdd" at the end is cut: "data/parts.pdd" is opened as "data/parts",
  // and other extensions are passed on unchanged.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && path.substr(dot) == ".pdd") {
    path.resize(dot);
  }
  open(gsv, path.c_str());
}

}  // namespace

void PartSetNameIndexHook(PartNameIndexOpenFn open) { g_name_index_open.store(open); }

int PartSetStart(Gsv* gsv, int starter) {
  if (gsv->partitions == nullptr) {
    gsv->partitions = HEAP_alloc(gsv, gsv->heap, sizeof(PartSet), kColourPart);
    if (gsv->partitions == nullptr) return MSG_push(gsv, kMsgError, kMsgPartNoMemory), -2;
  }
  PartSet* set = Set(gsv);
  set->starters |= 1u << (starter & 31);
  // Counted before the early return, so quiet and repeated starters also owe a PartSetStop.
  set->uses++;
  if (starter == kPartStarterQuiet || set->started) return set->start_status;
  set->started = 1;
  PartSetInitRecord record{};
  record.directory = PREF_gettext(gsv, "part_index");
  record.patterns = PREF_gettext(gsv, "_part_list");
  record.topic_flags = kPartTopicFlags;
  record.first_docnum = 1;
  record.doc_limit = kPartDocLimit;
  // Frees the set at engine exit even if some starter never stopped. If the last stop has already
  // freed it, PartSetFree finds null and does nothing.
  ENG_atexit(gsv, PartSetExit);
  set->start_status = PartSetInit(gsv, &record);
  if (set->start_status == 0) OpenNameIndex(gsv, record.directory);
  return set->start_status;
}

// Extra calls are harmless: with no set or no open use, nothing happens.
void PartSetStop(Gsv* gsv) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->uses <= 0) return;
  if (--set->uses == 0) {
    PartSetFree(gsv);
  }
}

void PartSetFree(Gsv* gsv) {
  PartSet* set = Set(gsv);
  if (set == nullptr) return;
  ClearSet(gsv, set);
  HEAP_free(gsv, gsv->heap, set);
  gsv->partitions = nullptr;
}

// Closes the topic tables of every partition but keeps the partitions registered and their other
// tables as they are. Pointers and presence bits are cleared together so that they keep agreeing.
// A topic_flags of 0 in the record leaves the current flags alone.
int PartSetCloseTopicTables(Gsv* gsv, const PartSetInitRecord* record) {
  PartSet* set = Set(gsv);
  if (set == nullptr) return 0;
  uint32_t cursor = 0;
  while (Part* part = static_cast<Part*>(HdlTabNext(gsv, set->handles, &cursor))) {
    if (part->system_topics != nullptr) SdbClose(gsv, part->system_topics);
    if (part->user_topics != nullptr) SdbClose(gsv, part->user_topics);
    part->system_topics = part->user_topics = nullptr;
    part->presence &= static_cast<uint8_t>(~(kPartHasSystem | kPartHasUser));
  }
  if (record != nullptr && record->topic_flags != 0) set->topic_flags = record->topic_flags;
  return 0;
}

// Any output may be null, and without a set the answers are next 1, last 0 and no documents.
// `last` is the highest number handed out by the counter, so a larger number given by a caller
// does not show in it.
void PartSetStats(Gsv* gsv, int32_t* next, int32_t* last, uint32_t* documents, int32_t* partitions) {
  PartSet* set = Set(gsv);
  int32_t n = set != nullptr ? set->next_number : 1;
  uint32_t docs = 0;
  int32_t parts = 0;
  if (set != nullptr) {
    uint32_t cursor = 0;
    while (Part* part = static_cast<Part*>(HdlTabNext(gsv, set->handles, &cursor))) {
      docs += part->count;
      parts++;
    }
  }
  if (next != nullptr) *next = n;
  if (last != nullptr) *last = n - 1;
  if (documents != nullptr) *documents = docs;
  if (partitions != nullptr) *partitions = parts;
}

int PartNew(Gsv* gsv, Part** out, const PartDesc* desc) {
  if (out != nullptr) *out = nullptr;
  PartSet* set = Set(gsv);
  if (set == nullptr || set->handles == nullptr || desc == nullptr || desc->path == nullptr) return -2;
  auto* part = static_cast<Part*>(HEAP_alloc(gsv, gsv->heap, sizeof(Part), kColourPart));
  if (part == nullptr) return MSG_push(gsv, kMsgError, kMsgPartNoMemory), -2;
  part->owner = desc->owner;
  part->open_flags = desc->open_flags;
  // The handle comes first because the number maps store it. From here on a failure must go
  // through PartFree; before this, the bare record is freed directly.
  uint32_t handle = HdlTabAdd(gsv, set->handles, part);
  if (handle == 0) {
    HEAP_free(gsv, gsv->heap, part);
    return -2;
  }
  part->handle = static_cast<uint16_t>(handle);
  // PartFree looks at base, number and path to decide what to undo, so each step below must leave
  // them matching what has really been registered.
  auto fail = [&]() {
    PartFree(gsv, part, kPartFreeQuiet);
    return -2;
  };
  if (!SetNames(gsv, part, desc->path)) {
    MSG_push(gsv, kMsgError, kMsgPartNoMemory);
    return fail();
  }
  HashInsert(gsv, set->by_path, part);
  part->count = desc->count;
  if (desc->ranges != nullptr && desc->copy_ranges) {
    // Two 4-byte words for each pair plus the ending 0: one pair takes 12 bytes.
    size_t bytes = RangePairs(desc->ranges) * 8u + 4u;
    part->ranges = static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourPart));
    if (part->ranges == nullptr) {
      MSG_push(gsv, kMsgError, kMsgPartNoMemory);
      return fail();
    }
    std::memcpy(part->ranges, desc->ranges, bytes);
    part->ranges_owned = 1;
  } else {
    // Without copy_ranges the list stays the caller's and must outlive the partition.
    part->ranges = desc->ranges;
  }
  part->docs = desc->docs;
  part->words = desc->words;
  part->system_topics = desc->system_topics;
  part->user_topics = desc->user_topics;
  part->presence = static_cast<uint8_t>((desc->docs ? kPartHasDocs : 0) | (desc->words ? kPartHasWords : 0) |
                                        (desc->system_topics ? kPartHasSystem : 0) |
                                        (desc->user_topics ? kPartHasUser : 0));
  if (desc->number != 0) {
    part->number = desc->number;
    // With a given number only the sequence can come from the counter. Counter values used by a
    // registration that fails later are not given back.
    part->sequence = desc->sequence == -1 ? set->next_number++ : desc->sequence;
  } else {
    part->number = part->sequence = set->next_number++;
  }
  uint32_t taken = 0;
  if (NmapLookup(gsv, set->by_number, static_cast<uint32_t>(part->number), nullptr, nullptr, &taken) == 0 ||
      NmapLookup(gsv, set->by_sequence, static_cast<uint32_t>(part->sequence), nullptr, nullptr, &taken) ==
          0) {
    MSG_push(gsv, kMsgError, kMsgPartMaps, part->path, part->number, part->sequence);
    // Nothing was put in the number maps yet, and a zero number makes PartFree leave them alone.
    part->number = 0;
    return fail();
  }
  if (PartSetMapsAdd(gsv, part) != 0) return fail();
  if (desc->level != 0) {
    if (PartTablesOpen(gsv, part, desc->level) < 0) return fail();
  } else if (part->count == 0 || part->ranges == nullptr) {
    // Opening the tables supplies the missing count and ranges. It has to happen before the block
    // is placed, since the count sets the block's size.
    if (PartTablesOpen(gsv, part, 4) < 0) return fail();
  }
  uint32_t base = desc->base != 0 ? desc->base : set->next_docnum;
  if (part->count != 0 && BlockOverlap(gsv, set, base, part->count) != nullptr) {
    MSG_push(gsv, kMsgError, kMsgPartMaps, part->path, part->number, part->sequence);
    return fail();
  }
  part->base = base;
  // Only assigned blocks move the counter. A block at a given base leaves it alone, and the
  // overlap check refuses an assigned block that would run into one.
  if (desc->base == 0) set->next_docnum += part->count;
  if (PartSetDocMapAdd(gsv, part) != 0) {
    // The block is not in the map, so base is cleared to keep PartFree from trying to remove it.
    part->base = 0;
    return fail();
  }
  if (!desc->no_id_map && AddIdRanges(gsv, set, part) != 0) return fail();
  if (out != nullptr) *out = part;
  return 0;
}

void PartFree(Gsv* gsv, Part* part, int flags) {
  PartSet* set = Set(gsv);
  if (part == nullptr || set == nullptr) return;
  // Must run while ranges, base and count are still intact, as they tell which ids to take out.
  if (!(flags & kPartFreeKeepIds) && set->by_id != nullptr) RemoveIdRanges(gsv, set, part);
  PartTablesClose(gsv, part);
  if (part->base != 0) PartSetDocMapRemove(gsv, part);
  if (part->number != 0) PartSetMapsRemove(gsv, part, !(flags & kPartFreeQuiet));
  // The table's key is the path inside the name block, so the record leaves the table before that
  // block is freed.
  if (part->path != nullptr) HashRemove(gsv, set->by_path, part, !(flags & kPartFreeQuiet));
  HEAP_freeif(gsv, part->name);
  if (part->ranges_owned) HEAP_free_huge(gsv, gsv->heap, part->ranges);
  HdlTabRemove(gsv, set->handles, part->handle);
  HEAP_free(gsv, gsv->heap, part);
}

Part* PartGet(Gsv* gsv, uint32_t handle, int level) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->handles == nullptr) return nullptr;
  Part* part = ByHandleValue(gsv, set, handle);
  if (part != nullptr && level != 0 && PartTablesOpen(gsv, part, level) < 0) return nullptr;
  return part;
}

// The path must be given as SetNames stored it, without a table extension: "dir/two" and not
// "dir/two.ddd".
Part* PartFind(Gsv* gsv, const char* path, int required) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->by_path == nullptr) return nullptr;
  return static_cast<Part*>(HashFind(gsv, set->by_path, path, required));
}

Part* PartSeqNext(Gsv* gsv, int32_t number, int32_t sequence) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->by_sequence == nullptr) return nullptr;
  uint32_t handle = 0;
  uint32_t low = static_cast<uint32_t>(number);
  // A number of 0 passes no low key, which switches off the fallback to a smaller number.
  if (NmapNeighbour(gsv, set->by_number, set->by_sequence, number != 0 ? &low : nullptr,
                    static_cast<uint32_t>(sequence), &handle) != 0) {
    return nullptr;
  }
  return ByHandleValue(gsv, set, handle);
}

// Adds both entries or neither: if the sequence fails, the number entry is taken back.
int PartSetMapsAdd(Gsv* gsv, Part* part) {
  PartSet* set = Set(gsv);
  if (NmapSet(gsv, set->by_number, static_cast<uint32_t>(part->number), 1, part->handle) != 0) return -2;
  if (NmapSet(gsv, set->by_sequence, static_cast<uint32_t>(part->sequence), 1, part->handle) != 0) {
    NmapRemove(gsv, set->by_number, static_cast<uint32_t>(part->number), 1);
    return -2;
  }
  return 0;
}

// An entry is removed only if it holds this partition's own handle, so another partition's entry
// is left in place. The sequence is tried even when the number fails, so one bad map does not keep
// the other entry alive.
int PartSetMapsRemove(Gsv* gsv, Part* part, int report) {
  PartSet* set = Set(gsv);
  uint32_t handle = 0;
  int r = 0;
  if (NmapLookup(gsv, set->by_number, static_cast<uint32_t>(part->number), nullptr, nullptr, &handle) != 0 ||
      handle != part->handle ||
      NmapRemove(gsv, set->by_number, static_cast<uint32_t>(part->number), 1) != 0) {
    r = -2;
  }
  if (NmapLookup(gsv, set->by_sequence, static_cast<uint32_t>(part->sequence), nullptr, nullptr, &handle) !=
          0 ||
      handle != part->handle ||
      NmapRemove(gsv, set->by_sequence, static_cast<uint32_t>(part->sequence), 1) != 0) {
    r = -2;
  }
  if (r != 0 && report) MSG_push(gsv, kMsgError, kMsgPartMaps, part->path, part->number, part->sequence);
  return r;
}

int PartSetDocMapNew(Gsv* gsv) {
  PartSet* set = Set(gsv);
  if (set == nullptr) return -2;
  if (set->by_docnum != nullptr) return 0;
  return NmapNew(gsv, &set->by_docnum, 0, 4);
}

void PartSetDocMapFree(Gsv* gsv) {
  PartSet* set = Set(gsv);
  if (set == nullptr) return;
  NmapFree(gsv, set->by_docnum);
  set->by_docnum = nullptr;
}

int PartSetDocMapAdd(Gsv* gsv, Part* part) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->by_docnum == nullptr) return -2;
  // An empty partition has no numbers to map, which counts as success; PartSetDocMapRemove does
  // the same.
  if (part->count == 0) return 0;
  return NmapSet(gsv, set->by_docnum, part->base, part->count, part->handle) != 0 ? -2 : 0;
}

int PartSetDocMapRemove(Gsv* gsv, Part* part) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->by_docnum == nullptr) return -2;
  if (part->count == 0) return 0;
  uint32_t handle = 0;
  if (NmapLookup(gsv, set->by_docnum, part->base, nullptr, nullptr, &handle) != 0 || handle != part->handle) {
    return -2;
  }
  return NmapRemove(gsv, set->by_docnum, part->base, part->count) != 0 ? -2 : 0;
}

// On failure the outputs are left untouched. Either output may be null.
int PartSetDocMapLookup(Gsv* gsv, uint32_t number, Part** part, uint32_t* offset) {
  PartSet* set = Set(gsv);
  uint32_t handle = 0;
  uint32_t off = 0;
  if (set == nullptr || set->by_docnum == nullptr ||
      NmapLookup(gsv, set->by_docnum, number, nullptr, &off, &handle) != 0) {
    return -2;
  }
  Part* p = ByHandleValue(gsv, set, handle);
  if (p == nullptr) return -2;
  if (part != nullptr) *part = p;
  if (offset != nullptr) *offset = off;
  return 0;
}

int PartSetFreeRange(Gsv* gsv, uint32_t first, uint32_t count) {
  PartSet* set = Set(gsv);
  if (set == nullptr || set->handles == nullptr) return 0;
  uint32_t cursor = 0;
  while (Part* part = static_cast<Part*>(HdlTabNext(gsv, set->handles, &cursor))) {
    // The first test keeps the unsigned subtraction from wrapping. With first 10 and count 5, a
    // base of 15 gives 5 and is freed, while 16 gives 6 and stays. Only the base counts, so a
    // block that starts earlier and reaches into the range is kept.
    if (part->base >= first && part->base - first <= count) PartFree(gsv, part, 0);
  }
  return 0;
}

// The map gives the internal number of the range's first id plus the offset of `id` in it: if ids
// 400 to 403 start at 16, id 403 gives 16 + 3 = 19. `number` must not be null.
int PartSetIdLookup(Gsv* gsv, uint32_t id, uint32_t* number) {
  PartSet* set = Set(gsv);
  uint32_t start = 0;
  uint32_t offset = 0;
  if (set == nullptr || set->by_id == nullptr ||
      NmapLookup(gsv, set->by_id, id, nullptr, &offset, &start) != 0) {
    return -2;
  }
  *number = start + offset;
  return 0;
}
