// Partition copy: a word index without its deleted documents, and the topic
// indexes of several partitions merged into one.
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/part_merge.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/table_helpers.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Stands in when a request gives flags of 0.
constexpr uint32_t kSqueezeDefaultFlags = 0x6F;
constexpr int kStTopicSource = 4495;  // (path, documents)
constexpr int kStTopicRows = 4496;    // (rows)
constexpr int kStTopicRow = 4497;     // (row)
// This value has the kTopicBytes bit set too, so it must be tested before that bit.
constexpr uint16_t kTopicNoData = 0xFFFF;
// High bit of FLAG: one byte per document instead of one bit. The low 15 bits count the leading
// bytes that are not stored.
constexpr uint16_t kTopicBytes = 0x8000;

// One bit per document, lowest bit first: document 10 is bit 2 of byte 1. A null bitmap means that
// nothing is deleted.
bool Deleted(const uint8_t* deleted, int32_t d) {
  return deleted != nullptr && (deleted[d >> 3] & (1u << (d & 7))) != 0;
}

// Stores a merged row: its stamp, form and values from the first document.
int DefaultRowWrite(Gsv* gsv, SdbTable* table, int32_t row, uint32_t stamp, const uint8_t* values,
                    int32_t documents, int form) {
  const int f_stamp = SdbFieldFind(gsv, table, "STAMP");
  const int f_flag = SdbFieldFind(gsv, table, "FLAG");
  const int f_tinv = SdbFieldFind(gsv, table, "TINV");
  if (f_stamp < 0 || f_flag < 0 || f_tinv < 0) return -2;
  // The bit form rounds up to whole bytes, so 9 documents take 2.
  const int32_t bytes = form == 8 ? documents : (documents + 7) / 8;
  // The lead in FLAG is written as 0, because a merged row is stored from document 0 on.
  if (SdbFieldWriteInt(gsv, table, f_stamp, row, static_cast<int32_t>(stamp)) != 0 ||
      SdbFieldWriteInt(gsv, table, f_flag, row, form == 8 ? kTopicBytes : 0) != 0 ||
      SdbFieldWrite(gsv, table, f_tinv, row, values, bytes) != 0) {
    return -2;
  }
  return 0;
}

// Atomic so that it can be exchanged while merges run; a merge loads it once and keeps that writer
// for all its rows.
std::atomic<TopicRowWriteFn> g_row_writer{DefaultRowWrite};

// Copies the value in row 0 if both tables have the field and the source has a record. Otherwise,
// or when a read or write fails, it goes on without an error.
void CopyAuxWidth(Gsv* gsv, SdbTable* from, SdbTable* to, const char* name) {
  const int f = SdbFieldFind(gsv, from, name);
  const int t = SdbFieldFind(gsv, to, name);
  int32_t v = 0;
  if (f >= 0 && t >= 0 && SdbNumRecords(gsv, from, f) > 0 && SdbFieldReadInt(gsv, from, f, 0, &v) == 0) {
    SdbFieldWriteInt(gsv, to, t, 0, v);
  }
}

// Gives -2 for a missing field or row, with *out already set to 0.
int ReadInt(Gsv* gsv, SdbTable* t, const char* name, int32_t row, int32_t* out) {
  const int f = SdbFieldFind(gsv, t, name);
  *out = 0;
  if (f < 0 || row >= SdbNumRecords(gsv, t, f)) return -2;
  return SdbFieldReadInt(gsv, t, f, row, out);
}

// One source of a topic merge.
struct TopicSource {
  std::string path;
  // Opened by TopicIdxSourceOpen and closed by TopicIdxMerge. Null means there is nothing to
  // close.
  SdbTable* table = nullptr;
  int32_t docs = 0;
  int32_t major = 0, minor = 0;
  int f_tinv = -1, f_stamp = -1, f_flag = -1;
  int32_t rows = 0;
};

// A failure after SdbOpen leaves the table open in s, and the caller has to close it.
int TopicIdxSourceOpen(Gsv* gsv, TopicSource* s) {
  if (SdbOpen(gsv, &s->table, s->path.c_str(), 0) != 0) return -2;
  if (ReadInt(gsv, s->table, "NUMDOCS", 0, &s->docs) != 0 ||
      ReadInt(gsv, s->table, "TOPSTAMP_MAJ", 0, &s->major) != 0 ||
      ReadInt(gsv, s->table, "TOPSTAMP_MIN", 0, &s->minor) != 0) {
    return -2;
  }
  s->f_tinv = SdbFieldFind(gsv, s->table, "TINV");
  s->f_stamp = SdbFieldFind(gsv, s->table, "STAMP");
  s->f_flag = SdbFieldFind(gsv, s->table, "FLAG");
  if (s->f_tinv < 0 || s->f_stamp < 0 || s->f_flag < 0) return -2;
  s->rows = SdbNumRecords(gsv, s->table, s->f_stamp);
  return 0;
}

}  // namespace

// Passing null brings back DefaultRowWrite.
void TopicRowWriterSet(TopicRowWriteFn fn) { g_row_writer.store(fn != nullptr ? fn : DefaultRowWrite); }

// Maps each old document number to its new one, or to 0xFFFF if deleted: with document 1 of three
// deleted the map is 0, 0xFFFF, 1. At least one element is allocated, so a count of 0 still gives
// a map. The caller frees it with HEAP_free_huge.
int PartRenumberMap(Gsv* gsv, uint16_t** out, const uint8_t* deleted, int32_t count) {
  *out = static_cast<uint16_t*>(HEAP_alloc_huge(
      gsv, gsv->heap, sizeof(uint16_t) * static_cast<size_t>(count > 0 ? count : 1), kFwColourList));
  if (*out == nullptr) return MSG_push(gsv, kMsgError, kMsgFwMemory), kMsgFwMemory;
  uint16_t kept = 0;
  for (int32_t d = 0; d < count; d++) (*out)[d] = Deleted(deleted, d) ? 0xFFFF : kept++;
  return 0;
}

// Copies the source's words, side tables, word counts and zones into the caller's open target,
// dropping deleted documents and closing up the numbers of the rest. Trees and stamps follow once
// the rows are in place. Returns 0 or -2; the target stays open for the caller either way.
int PartSqueezeCopy(Gsv* gsv, const SqueezeRequest* rq) {
  // remove is applied last, so it also takes bits out of the default set.
  uint32_t flags = (rq->flags != 0 ? rq->flags : kSqueezeDefaultFlags) & ~rq->remove;
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s", rq->source);
  IO_setext(path, "did", 1);
  SdbTable* src = nullptr;
  SdbTable* dst = rq->target;
  uint16_t* map = nullptr;
  int rc = -2;
  if (SdbOpen(gsv, &src, path, 0) != 0) return -2;
  // Each early return in here leaves rc at -2, which lets the cleanup below serve success and
  // failure alike.
  [&]() {
    const int f_word = SdbFieldFind(gsv, src, "FWWORD");
    const int t_word = SdbFieldFind(gsv, dst, "FWWORD");
    if (f_word < 0 || t_word < 0) return;
    const int32_t words = SdbNumRecords(gsv, src, f_word);
    int32_t docs = 0;
    if (FwIdxGetStamp(gsv, src, &docs) != 0) return;
    CopyAuxWidth(gsv, src, dst, "Location_Bytes");
    CopyAuxWidth(gsv, src, dst, "Qualify_Bytes");
    FwIndex s_idx{}, t_idx{};
    if (FwIndexOpen(gsv, &t_idx, dst, nullptr, 1) != 0 || FwIndexOpen(gsv, &s_idx, src, nullptr, 1) != 0)
      return;
    if (PartRenumberMap(gsv, &map, rq->deleted, docs) != 0) return;
    int32_t kept = 0;
    // The number of surviving documents, stored as the target's stamp at the end.
    for (int32_t d = 0; d < docs; d++) kept += map[d] != 0xFFFF;
    // Side tables list word rows, which keep their numbers.
    std::vector<std::pair<int, int>> sides;
    for (int which = 0; which < 3; which++) {
      if (!(flags & kFwSideIndexes[which].flag)) continue;
      int f = -1;
      const int t = SdbFieldFind(gsv, dst, kFwSideIndexes[which].field);
      if (FwFieldCheck(gsv, src, words, kFwSideIndexes[which].field, &f) == -2 || f < 0 || t < 0) {
        // The bit is cleared so that FwTreesBuild is not asked for an index whose field is missing
        // on one side.
        flags &= ~kFwSideIndexes[which].flag;
        continue;
      }
      sides.emplace_back(f, t);
    }
    if (flags & kIdxNumwords) {
      const int f = SdbFieldFind(gsv, src, "NUMWORDS");
      const int t = SdbFieldFind(gsv, dst, "NUMWORDS");
      if (f < 0 || t < 0) {
        flags &= ~kIdxNumwords;
      } else {
        // The source may hold fewer counts than documents, and records beyond the document count
        // are not copied.
        const int32_t n = std::min(SdbNumRecords(gsv, src, f), docs);
        if (n > 0 && SdbCopyField(gsv, dst, t, 0, src, f, 0, n, rq->deleted) != 0) return;
      }
    }
    char word[256];
    // A word is written to its old row even if none of its documents survive, since leaving it out
    // would shift the rows that the side tables refer to.
    for (int32_t i = 0; i < words; i++) {
      if (FwWordRead(gsv, src, f_word, i, word, sizeof word) != 0) return;
      for (const auto& [f, t] : sides) {
        int32_t v = 0;
        if (SdbFieldReadInt(gsv, src, f, i, &v) != 0 || SdbFieldWriteInt(gsv, dst, t, i, v) != 0) return;
      }
      FwCursor cur{};
      cur.row = i;
      s_idx.row = i;
      int r = FwCursorFormat(&s_idx, &cur)->load(gsv, &s_idx, &cur, 1);
      // Only a negative result is a failure.
      if (r == 0) r = FwWordRenumber(gsv, &s_idx, &cur, map, rq->deleted) < 0 ? -2 : 0;
      if (r == 0) r = FwWordWrite(gsv, &t_idx, &cur, i, t_word, word);
      // Freed before r is tested, so a failed word does not leak its buffers.
      FwBufFree(gsv, &cur);
      if (r != 0) return;
    }
    const int f_zone = SdbFieldFind(gsv, src, "FWZONE");
    const int t_zone = SdbFieldFind(gsv, dst, "FWZONE");
    // Zones are optional: if either side lacks the field or the zone index, they are skipped and
    // the copy still succeeds.
    if (f_zone >= 0 && s_idx.zone_field >= 0 && t_zone >= 0 && t_idx.zone_field >= 0) {
      const int32_t zones = SdbNumRecords(gsv, src, f_zone);
      int32_t j = 0;
      for (int32_t k = 0; k < zones; k++) {
        if (FwWordRead(gsv, src, f_zone, k, word, sizeof word) != 0) return;
        FwCursor cur{};
        cur.row = k;
        cur.zone = 1;
        s_idx.row = k;
        int r = kFwFlat.load(gsv, &s_idx, &cur, 0);
        int left = 0;
        if (r == 0) r = (left = FwZoneRenumber(gsv, &s_idx, &cur, map)) < 0 ? -2 : 0;
        // Unlike words, zones without remaining documents are dropped. j advances only on a write,
        // so the target's zone rows stay without gaps.
        if (r == 0 && left > 0) r = FwWordWrite(gsv, &t_idx, &cur, j++, t_zone, word);
        FwBufFree(gsv, &cur);
        if (r != 0) return;
      }
    }
    // Comes after the rows are written, and with the flags as reduced above.
    if (FwTreesBuild(gsv, dst, flags) != 0) return;
    if (FwIdxSetCount3(gsv, dst, rq->ddd_stamp) != 0 ||
        FwIdxSetCount5(gsv, dst, static_cast<int32_t>(rq->built)) != 0 ||
        FwIdxSetStamp(gsv, dst, kept) != 0) {
      return;
    }
    rc = 0;
  }();
  if (rc == 0) {
    SdbTableControl(gsv, dst, 4);
  } else {
    SdbTableControl(gsv, dst, 1);
    SdbUpdateBegin(gsv, dst);
  }
  SdbClose(gsv, src);
  if (map != nullptr) HEAP_free_huge(gsv, gsv->heap, map);
  return rc;
}

// Joins the topic rows of the matching partitions, placing each partition's documents after those
// of the earlier ones. Faulty requests and differing topic stamps return their message code, read
// and write failures -2. A result of 0 does not prove that an index was made: a missing source
// index or a target that cannot be created also ends in 0.
int TopicIdxMerge(Gsv* gsv, const TopicMergeRequest* rq) {
  if (rq->directory == nullptr) return MSG_push(gsv, kMsgError, kMsgTopicMergeNoDir), kMsgTopicMergeNoDir;
  if (rq->name == nullptr && rq->target == nullptr) {
    return MSG_push(gsv, kMsgError, kMsgTopicMergeNoTarget), kMsgTopicMergeNoTarget;
  }
  if (rq->source_count <= 0 || rq->sources == nullptr) {
    return MSG_push(gsv, kMsgError, kMsgTopicMergeNoSources), kMsgTopicMergeNoSources;
  }
  const int kind = rq->kind != 0 ? rq->kind : kTopicsSystem;
  Coll* coll = rq->coll;
  const bool debug = (gsv->debug & 0x10) != 0;
  // The "ddd" files of the directory matching the names, in listing order.
  std::vector<std::string> names;
  // Order matters, because it fixes the document numbers: first by the position of the name in the
  // request, then sorted within one name, since a directory iterator promises no order. An
  // unreadable directory simply gives no names.
  for (int32_t k = 0; k < rq->source_count; k++) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(rq->directory, ec)) {
      if (e.path().extension() != ".ddd") continue;
      const std::string stem = e.path().stem().string();
      if (fnmatch(rq->sources[k], stem.c_str(), 0) == 0) found.push_back(stem);
    }
    std::sort(found.begin(), found.end());
    for (auto& f : found) names.push_back(f);
  }
  std::vector<TopicSource> sources(names.size());
  SdbTable* target = rq->target;
  bool created = false;
  std::vector<uint8_t> buffer;
  // Every exit from here on goes through this. It closes the sources; a target created here is
  // closed on success and dropped on failure, while a target of the caller stays open.
  auto finish = [&](int rc) {
    for (TopicSource& s : sources) {
      if (s.table != nullptr) SdbClose(gsv, s.table);
    }
    if (created) {
      if (rc == 0)
        SdbClose(gsv, target);
      else
        SdbDrop(gsv, target, 1);
    } else if (target != nullptr) {
      SdbTableControl(gsv, target, 4);
    }
    return rc;
  };
  auto carry_over_fails = [&]() {
    // No topic index to carry over: the caller may make one afresh.
    if (rq->callback != nullptr && coll != nullptr &&
        rq->callback(coll, PartNumberOf(rq->name != nullptr ? rq->name : "")) != 0) {
      return finish(-2);
    }
    return finish(0);
  };
  if (names.empty() || rq->skip || coll == nullptr) return carry_over_fails();
  int32_t total = 0;
  int32_t longest = 0;
  // All sources are opened and compared before any field of the target is written, so a missing
  // index cannot leave a partial merge behind.
  for (size_t k = 0; k < names.size(); k++) {
    char path[kPathMax];
    if (TopicIndexPath(coll, kind, rq->topic_set, names[k].c_str(), path, 0) == nullptr)
      return carry_over_fails();
    sources[k].path = path;
    if (TopicIdxSourceOpen(gsv, &sources[k]) != 0) {
      if (sources[k].table != nullptr) SdbClose(gsv, sources[k].table);
      // Cleared so that finish does not close the table a second time.
      sources[k].table = nullptr;
      return carry_over_fails();
    }
    // Rows are matched by number alone, which makes sense only if all sources carry the same topic
    // stamps.
    if (sources[k].major != sources[0].major || sources[k].minor != sources[0].minor) {
      MSG_push(gsv, kMsgError, kMsgTopicMergeStamps, path);
      return finish(kMsgTopicMergeStamps);
    }
    total = static_cast<uint16_t>(total + sources[k].docs);
    longest = std::max(longest, sources[k].rows);
    if (debug) MSG_push(gsv, kMsgStatus, kStTopicSource, path, sources[k].docs);
  }
  if (target == nullptr) {
    char path[kPathMax];
    const std::string root = IO_basename(rq->name);
    if (TopicIndexPath(coll, kind, rq->topic_set, root.c_str(), path, 1) == nullptr) return finish(0);
    char desc[kPathMax];
    std::snprintf(desc, sizeof desc, "%s/%s", coll->parts_dir, coll->style_ref);
    IO_setext(desc, kind == kTopicsSystem ? "sid" : "uid", 1);
    // Removes a file left at this path before the new table is created.
    unlink(path);
    if (SdbCreate(gsv, &target, path, 0, kSdbUpdate, desc) != 0) {
      // With target null and created still false, finish closes the sources only. The failure is
      // reported under a debug bit and does not fail the merge.
      target = nullptr;
      if (gsv->debug & 4) MSG_push(gsv, kMsgError, kMsgTopicIndexCreate, coll->path);
      return finish(0);
    }
    created = true;
  }
  auto write_int = [&](const char* name, int32_t v) {
    const int f = SdbFieldFind(gsv, target, name);
    return f >= 0 && SdbFieldWriteInt(gsv, target, f, 0, v) == 0;
  };
  // PARTNAME may be absent from the target, while the integer fields are required.
  const int f_name = SdbFieldFind(gsv, target, "PARTNAME");
  if (!write_int("NUMDOCS", total) || !write_int("TOPSTAMP_MAJ", sources[0].major) ||
      !write_int("TOPSTAMP_MIN", sources[0].minor) ||
      !write_int("_DIDSTAMP", static_cast<int32_t>(rq->did_stamp)) ||
      (f_name >= 0 &&
       SdbFieldWriteStr(gsv, target, f_name, 0, IO_basename(rq->name != nullptr ? rq->name : "")) != 0)) {
    return finish(-2);
  }
  if (debug) MSG_push(gsv, kMsgStatus, kStTopicRows, longest);
  TopicRowWriteFn writer = g_row_writer.load();
  std::vector<uint8_t> row_bytes;
  for (int32_t t = 0; t < longest; t++) {
    if (debug && t % 150 == 0) MSG_push(gsv, kMsgStatus, kStTopicRow, t);
    // One byte per document is enough for both forms. Zeroing it for each row makes documents
    // without stored values read as 0.
    buffer.assign(static_cast<size_t>(total) + 1, 0);
    uint32_t stamp = 0;
    int form = -1;
    bool agree = true;
    bool any = false;
    int32_t offset = 0;
    for (size_t k = 0; k < sources.size() && agree; k++) {
      TopicSource& s = sources[k];
      const int32_t here = offset;
      // Advanced before any skip, so a source without this row still takes up its documents'
      // places: after partitions of 5 and 3 documents the third starts at 8.
      offset += s.docs;
      if (s.rows <= t) continue;
      int32_t st = 0, fl = 0;
      if (SdbFieldReadInt(gsv, s.table, s.f_stamp, t, &st) != 0 ||
          SdbFieldReadInt(gsv, s.table, s.f_flag, t, &fl) != 0) {
        return finish(-2);
      }
      const int f = (static_cast<uint32_t>(fl) & 0xFFFF) == kTopicNoData ? -1 : (fl & kTopicBytes) ? 8 : 1;
      // A zero stamp, two different stamps or a mix of bit and byte forms leaves the whole row out
      // of the target.
      if (st == 0 || (any && static_cast<uint32_t>(st) != stamp) || (f >= 0 && form >= 0 && f != form)) {
        agree = false;
        break;
      }
      stamp = static_cast<uint32_t>(st);
      any = true;
      // A row without data has confirmed the stamp but sets no form and adds no values.
      if (f < 0) continue;
      form = f;
      // Counts bytes, so it means documents in the byte form and groups of eight in the bit form:
      // a lead of 2 starts at document 2 or at document 16.
      const int32_t lead = fl & 0x7FFF;
      const int32_t size = SdbFieldSize(gsv, s.table, s.f_tinv, t);
      if (size < 0) return finish(-2);
      row_bytes.assign(static_cast<size_t>(size) + 1, 0);
      if (size > 0 && SdbFieldRead(gsv, s.table, s.f_tinv, t, row_bytes.data(), size) != 0) return finish(-2);
      if (f == 8) {
        // Values past the source's last document are ignored, and a lead beyond it makes n
        // negative, so nothing is copied.
        const int32_t n = std::min(size, s.docs - lead);
        for (int32_t i = 0; i < n; i++)
          buffer[static_cast<size_t>(here + lead + i)] = row_bytes[static_cast<size_t>(i)];
      } else {
        // Bit form: byte `lead` on, one bit per document.
        for (int32_t d = lead * 8; d < s.docs; d++) {
          const int32_t at = d / 8 - lead;
          // Documents after the stored bytes keep their 0.
          if (at >= size) break;
          if (row_bytes[static_cast<size_t>(at)] & (1u << (d & 7))) {
            // Bits move one at a time because a source can begin inside a byte: after 5 documents,
            // the next source's document 0 lands in bit 5 of byte 0. The OR keeps the bits of
            // earlier sources.
            const int32_t to = here + d;
            buffer[static_cast<size_t>(to >> 3)] =
                static_cast<uint8_t>(buffer[static_cast<size_t>(to >> 3)] | (1u << (to & 7)));
          }
        }
      }
    }
    // Also skips a row for which no source has data. Later rows keep their numbers, so the target
    // may have gaps.
    if (!agree || !any || form < 0) continue;
    if (writer(gsv, target, t, stamp, buffer.data(), total, form) != 0) return finish(-2);
  }
  return finish(0);
}
