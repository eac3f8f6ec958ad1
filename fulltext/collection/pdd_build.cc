/*
 * Builds or updates a partition directory, a table with a row for each listed partition, and the
 * lists and choices table that go with it. PddBuild drives the work on a chain of nodes: it loads
 * the listed partitions, takes out the removed ones, appends the new ones, assigns missing
 * document ids and then writes rows. PddNodeReadIds opens a partition's document table and leaves
 * it open in the node, since assigning ids, PddWriteRows and ChoicesBuild use it later. Ids in use
 * must be known before new ones are given, because new ids start above the highest. The nodes own
 * their tables and range arrays until NodesFree.
 */
#include "fulltext/collection/pdd_build.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "platform/win/byte_io.h"

namespace {

// Must hold at least four paths of kPathMax bytes, as PddBuild divides it into four such slots.
constexpr int kWorkArea = 2048;
constexpr int kRangeGrowth = 16;  // words
constexpr uint32_t kOpenForWrite = kSdbWritable;
constexpr uint32_t kChoicesOpen = kSdbUpdate;

constexpr const char* kPartName = "_PDD_PARTNAME";
constexpr const char* kPartPath = "_PDD_PARTPATH";
constexpr const char* kNumDocs = "_PDD_NUMDOCS";
constexpr const char* kDocIdx = "_PDD_DOCIDX";
constexpr const char* kValid = "_PDD_VALID";
constexpr const char* kRevision = "_PDD_REVISION";

void Status(Gsv* gsv, bool verbose, int level, int number) {
  if (verbose) MSG_push(gsv, level, number);
}
template <typename... A>
void Status(Gsv* gsv, bool verbose, int level, int number, const A&... args) {
  if (verbose) MSG_push(gsv, level, number, args...);
}

// Copies a path into a kPathMax buffer; false when it does not fit.
bool CopyPath(char* out, const char* text) {
  const size_t n = std::strlen(text);
  // A path of exactly kPathMax characters is refused too, because its ending zero would have no
  // place. The buffer is left unchanged then.
  if (n >= static_cast<size_t>(kPathMax)) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// The folder of a path (through its last separator), "." when none.
std::string FolderOf(const char* path) {
  // The separator itself is left off: "a/b.pdd" gives "a". Only for a file right under the root is
  // it kept, as the folder would otherwise be empty.
  const int sep = IO_lastsep(path);
  if (sep < 0) return ".";
  if (sep == 0) return "/";
  return std::string(path, static_cast<size_t>(sep));
}

// An absolute path is taken as it is and the folder is ignored.
std::string Joined(const std::string& folder, const char* path) {
  if (IO_isabspath(path)) return path;
  return folder + "/" + path;
}

char* NameOf(Gsv* gsv, const char* path) {
  return HEAP_strdup(gsv, gsv->heap, IO_rootname(gsv, path), kColourApi);
}

// Copies the path and derives the name from it. A row of -1 means that the partition has no
// directory row yet. The fields docs, ranges and next are not set here, so the chain relies on
// HEAP_alloc giving zeroed memory.
PddNode* NodeNew(Gsv* gsv, const char* path, int32_t row) {
  auto* n = static_cast<PddNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(PddNode), kColourApi));
  if (n == nullptr) return nullptr;
  n->path = HEAP_strdup(gsv, gsv->heap, path, kColourApi);
  n->name = n->path != nullptr ? NameOf(gsv, path) : nullptr;
  n->docid_field = -1;
  n->row = row;
  // The name stays null when the path copy failed, so this one test covers both allocations.
  if (n->name == nullptr) {
    HEAP_freeif(gsv, n->path);
    HEAP_freeif(gsv, n);
    MSG_push(gsv, kMsgError, kMsgPddNoMemory);
    return nullptr;
  }
  return n;
}

// The range array comes from the huge allocator and has to go back through HEAP_free_huge, unlike
// the node and its strings.
void NodeFree(Gsv* gsv, PddNode* n) {
  if (n->docs != nullptr) SdbClose(gsv, n->docs);
  if (n->ranges != nullptr) HEAP_free_huge(gsv, gsv->heap, n->ranges);
  HEAP_freeif(gsv, n->name);
  HEAP_freeif(gsv, n->path);
  HEAP_freeif(gsv, n);
}

// Leaves the list head null, so calling it again on the same list does nothing.
void NodesFree(Gsv* gsv, PddNode** list) {
  while (PddNode* n = *list) {
    *list = n->next;
    NodeFree(gsv, n);
  }
}

// Appends a word to a node's range array.
bool RangePush(Gsv* gsv, PddNode* n, int* words, int* capacity, uint32_t value) {
  if (*words == *capacity) {
    auto* grown = static_cast<uint32_t*>(
        HEAP_realloc_huge(gsv, gsv->heap, n->ranges,
                          sizeof(uint32_t) * static_cast<size_t>(*capacity + kRangeGrowth), kColourApi));
    // The old array stays in the node when growing fails, and NodeFree still releases it.
    if (grown == nullptr) return false;
    n->ranges = grown;
    *capacity += kRangeGrowth;
  }
  n->ranges[(*words)++] = value;
  return true;
}

// Stores the words low byte first whatever the machine's own order. The length is in bytes and
// includes the ending 0 word: one range takes 12.
int WriteRanges(Gsv* gsv, SdbTable* table, int field, int32_t row, const uint32_t* ranges, int32_t bytes) {
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  for (int32_t i = 0; i < bytes / 4; i++) kro::PutLe32(out.data() + 4 * i, ranges[i]);
  return SdbFieldWrite(gsv, table, field, row, out.data(), bytes);
}

// A text value of a directory row, or "".
std::string ReadText(Gsv* gsv, SdbTable* table, int field, int32_t row) {
  void* value = nullptr;
  int32_t length = 0;
  if (SdbFieldReadAlloc(gsv, table, field, row, &value, &length) != 0 || value == nullptr) return "";
  std::string text(static_cast<const char*>(value), static_cast<size_t>(length));
  HEAP_free(gsv, gsv->heap, value);
  // The stored length may take in zero bytes; the text ends at the first of them.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

int WriteSideList(Gsv* gsv, const char* dir_path, PddNode* nodes) {
  char path[kPathMax];
  if (!CopyPath(path, dir_path)) return -2;
  IO_setext(path, "pil", 1);
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, path, 0) != 0) {
    MSG_push(gsv, kMsgError, kMsgPddSideList, path);
    return -2;
  }
  int rc = 0;
  for (PddNode* n = nodes; n != nullptr; n = n->next) rc |= OUT_puts(gsv, out, n->path);
  // A failed line is noted in the writer before closing, and a failure of either the lines or the
  // close makes the result -2.
  if (rc != 0) out->failed = true;
  return OUT_close(gsv, out) == 0 && rc == 0 ? 0 : -2;
}

}  // namespace

// Writes the descriptor's head up to its opening brace. The caller adds the data tables and hands
// the writer to DescriptorEnd, which closes it. After a null result there is nothing left to
// close.
OutWriter* DescriptorBegin(Gsv* gsv, const char* path) {
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, path, 0) != 0) return nullptr;
  char date[64];
  // A date that cannot be formatted is left empty and does not stop the descriptor.
  if (DATE_tostr(gsv, kDateNowTemplate, TIME_now(gsv), date, sizeof date) != 0) date[0] = 0;
  int rc = OUT_printf(gsv, out, "# %s - written by %s - %s\n", IO_basename(path), ENG_progname(gsv), date);
  // The lengths are given by hand here and below, so a changed literal needs its number changed as
  // well.
  rc |= OUT_write(gsv, out, "$control: 1\n", 12);
  rc |= OUT_write(gsv, out, "descriptor:\n", 12);
  rc |= OUT_write(gsv, out, "{\n", 2);
  if (rc != 0) {
    out->failed = true;
    OUT_close(gsv, out);
    return nullptr;
  }
  return out;
}

// Closes the writer even when the last lines fail, so the caller must not use it afterwards.
int DescriptorEnd(Gsv* gsv, OutWriter* writer) {
  int rc = OUT_write(gsv, writer, "}\n", 2);
  rc |= OUT_write(gsv, writer, "$$\n", 3);
  if (rc != 0) writer->failed = true;
  return OUT_close(gsv, writer) == 0 && rc == 0 ? 0 : -2;
}

// Puts the indexed name in a data table of its own and the remaining fields in a second one. It
// declares no revision field, so PddWriteRows leaves out the revision in a directory made from
// this descriptor.
int PddDescriptorWrite(Gsv* gsv, const char* path) {
  OutWriter* out = DescriptorBegin(gsv, path);
  if (out == nullptr) return -2;
  int rc = OUT_write(gsv, out, "  data-table: pd1\n", 18);
  rc |= OUT_write(gsv, out, "  {\n", 4);
  rc |= OUT_printf(gsv, out, "    varwidth: %s\tpd2\n", kPartName);
  rc |= OUT_puts(gsv, out, "      /indexed = yes");
  rc |= OUT_puts(gsv, out, "  }");
  rc |= OUT_puts(gsv, out, "  data-table: pdf");
  rc |= OUT_puts(gsv, out, "  {");
  rc |= OUT_printf(gsv, out, "    varwidth: %s\tpdv\n", kPartPath);
  rc |= OUT_printf(gsv, out, "    fixwidth: %s\t2 unsigned-integer\n", kNumDocs);
  rc |= OUT_printf(gsv, out, "    varwidth: %s\tpdv\n", kDocIdx);
  rc |= OUT_puts(gsv, out, "      /_hexdata = yes");
  rc |= OUT_printf(gsv, out, "    varwidth: %s\tpdv\n", kValid);
  // A field added between these two lines is filled by PddWriteRows from a partition field of the
  // same name, if storage, type and size suit.
  rc |= OUT_puts(gsv, out, "# Start of partition fields");
  rc |= OUT_puts(gsv, out, "# End of partition fields");
  rc |= OUT_puts(gsv, out, "  }");
  if (rc != 0) out->failed = true;
  const int end = DescriptorEnd(gsv, out);
  return rc == 0 && end == 0 ? 0 : -2;
}

// Keeps the list sorted by start, without overlaps and with touching intervals joined. With 1-3
// and 7-9 listed, adding first 4 and count 3 touches both sides and leaves the single interval
// 1-9. An overlap is refused and the list stays as it was.
int RangeListAdd(Gsv* gsv, RangeNode** list, uint32_t first, uint32_t count) {
  if (count == 0) return 0;
  // The end is worked out in 64 bits, so a range past the 32-bit limit is seen instead of wrapping
  // to a small number.
  const uint64_t end64 = static_cast<uint64_t>(first) + count - 1;
  if (end64 > UINT32_MAX) return -2;
  const auto last = static_cast<uint32_t>(end64);
  // After the last interval that starts at or below the new end.
  RangeNode* before = nullptr;
  for (RangeNode* r = *list; r != nullptr && r->first <= last; r = r->next) before = r;
  RangeNode* after = before != nullptr ? before->next : *list;
  // As the intervals are sorted and disjoint, the last one starting at or below the new end is the
  // one that can overlap. Once this test passes, its end lies below first, so adding 1 to it
  // cannot wrap.
  if (before != nullptr && before->last >= first) return -2;
  if (after != nullptr && after->first <= last) return -2;
  const bool join_before = before != nullptr && before->last + 1 == first;
  const bool join_after = after != nullptr && last + 1 == after->first;
  if (join_before && join_after) {
    before->last = after->last;
    before->next = after->next;
    HEAP_free(gsv, gsv->heap, after);
  } else if (join_before) {
    before->last = last;
  } else if (join_after) {
    after->first = first;
  } else {
    auto* r = static_cast<RangeNode*>(HEAP_alloc(gsv, gsv->heap, sizeof(RangeNode), kColourApi));
    if (r == nullptr) return -2;
    r->first = first;
    r->last = last;
    r->next = after;
    if (before != nullptr) {
      before->next = r;
    } else {
      *list = r;
    }
  }
  return 0;
}

void RangeListFree(Gsv* gsv, RangeNode** list) {
  while (RangeNode* r = *list) {
    *list = r->next;
    HEAP_free(gsv, gsv->heap, r);
  }
}

// Finds the id ranges of a partition. Mode -1 first tries the stored index; without a usable one
// the ranges are derived from the "_DOCID" column. Success with null ranges means that no ids were
// found, and PddBuild may then assign some. The buffer must hold kPathMax bytes and is overwritten
// with the table's path.
int PddNodeReadIds(Gsv* gsv, PddNode* node, int mode, const char* base, char* buffer) {
  if (!CopyPath(buffer, Joined(base != nullptr ? base : ".", node->path).c_str())) return -2;
  IO_setext(buffer, "ddd", 0);
  // Opened for writing, because derived ranges and newly assigned ids are stored in this table. A
  // table already open in the node is used again.
  if (node->docs == nullptr && SdbOpen(gsv, &node->docs, buffer, kOpenForWrite) != 0) return -2;
  SdbTable* t = node->docs;
  uint16_t count = 0;
  if (DocKeyField(gsv, t, &count) < 0) return -2;
  node->count = count;
  const int idx = SdbFieldFind(gsv, t, "_DOCIDX");
  if (idx < 0) {
    MSG_push(gsv, kMsgError, kMsgPddBadIds, node->path);
    return -2;
  }
  const int docid = SdbFieldFind(gsv, t, "_DOCID");
  node->docid_field = docid >= 0 ? docid : -1;
  // Ranges from an earlier read are dropped first, so the node can be read again.
  if (node->ranges != nullptr) HEAP_free_huge(gsv, gsv->heap, node->ranges);
  node->ranges = nullptr;
  node->range_bytes = 0;
  if (mode == -1) {
    void* value = nullptr;
    int32_t length = 0;
    if (SdbFieldReadAlloc(gsv, t, idx, 0, &value, &length) != 0) return -2;
    const auto* bytes = static_cast<const uint8_t*>(value);
    if (bytes != nullptr && length >= 4 && kro::GetLe32(bytes) != 0) {
      // The stored pairs up to the 0 word (or the value's end).
      int words = 0, capacity = 0;
      bool ok = true;
      int32_t at = 0;
      // Only whole pairs are taken. Unlike PartRangesDecode, a missing end is accepted here, since
      // the 0 word is added after the loop. {11, 3} followed by a 0 becomes three words, or 12
      // bytes.
      for (; ok && at + 8 <= length && kro::GetLe32(bytes + at) != 0; at += 8) {
        ok = RangePush(gsv, node, &words, &capacity, kro::GetLe32(bytes + at)) &&
             RangePush(gsv, node, &words, &capacity, kro::GetLe32(bytes + at + 4));
      }
      ok = ok && RangePush(gsv, node, &words, &capacity, 0);
      HEAP_free(gsv, gsv->heap, value);
      if (!ok) return MSG_push(gsv, kMsgError, kMsgPddNoMemory), -2;
      node->range_bytes = words * 4;
      return 0;
    }
    if (value != nullptr) HEAP_free(gsv, gsv->heap, value);
  }
  // With neither an index nor an id column the node stays without ranges, and PddWriteRows stores
  // an empty list for it.
  if (docid < 0) return 0;
  int words = 0, capacity = 0;
  uint32_t start = 0, run = 0;
  // Joins consecutive ids into runs: the rows 11, 12, 13, 20 become {11, 3, 20, 1, 0}.
  for (int32_t row = 0; row < count; row++) {
    int32_t value = 0;
    if (SdbFieldReadInt(gsv, t, docid, row, &value) != 0) return -2;
    const auto id = static_cast<uint32_t>(value);
    // Either all rows have ids or none has. A 0 after a row with an id is refused here, as in 5,
    // 0; the test below refuses an id that first appears after row 0, as in 0, 5.
    if (id == 0) {
      if (run > 0 || words > 0) {
        MSG_push(gsv, kMsgError, kMsgPddBadIds, node->path);
        return -2;
      }
      continue;
    }
    if (run == 0 && words == 0 && row != 0) {
      MSG_push(gsv, kMsgError, kMsgPddBadIds, node->path);
      return -2;
    }
    if (run > 0 && id == start + run) {
      run++;
      continue;
    }
    // The finished run is stored before start and run take the values of the next one. On the
    // first id there is no run to store.
    if (run > 0 &&
        !(RangePush(gsv, node, &words, &capacity, start) && RangePush(gsv, node, &words, &capacity, run))) {
      return MSG_push(gsv, kMsgError, kMsgPddNoMemory), -2;
    }
    start = id;
    run = 1;
  }
  // No row had an id, so ranges stays null and nothing is written back.
  if (run == 0) return 0;
  if (!(RangePush(gsv, node, &words, &capacity, start) && RangePush(gsv, node, &words, &capacity, run) &&
        RangePush(gsv, node, &words, &capacity, 0))) {
    return MSG_push(gsv, kMsgError, kMsgPddNoMemory), -2;
  }
  node->range_bytes = words * 4;
  // The derived ranges are saved as the stored index, so the next read with mode -1 can use them
  // without going through the rows.
  return WriteRanges(gsv, t, idx, 0, node->ranges, node->range_bytes);
}

// Appends one row for each node from first to the end of the chain. Besides the fixed columns it
// copies partition fields whose names match directory fields. A field that does not suit is passed
// over with a status message; a failed read or write ends the call with -2.
int PddWriteRows(Gsv* gsv, SdbTable* table, PddNode* first, uint32_t revision) {
  const int f_name = SdbFieldFind(gsv, table, kPartName);
  const int f_path = SdbFieldFind(gsv, table, kPartPath);
  const int f_count = SdbFieldFind(gsv, table, kNumDocs);
  const int f_idx = SdbFieldFind(gsv, table, kDocIdx);
  const int f_valid = SdbFieldFind(gsv, table, kValid);
  if (f_name < 0 || f_path < 0 || f_count < 0 || f_idx < 0 || f_valid < 0) return -2;
  // The rows go after the existing ones, counted before the revision is
  // written: in a new directory row 0 of the revision's data table would
  // otherwise count as a partition row of its own.
  int32_t row = SdbNumRecords(gsv, table, f_path);
  if (row < 0) return -2;
  const int f_rev = SdbFieldFind(gsv, table, kRevision);
  if (f_rev >= 0 && SdbFieldWriteInt(gsv, table, f_rev, 0, static_cast<int32_t>(revision)) != 0) return -2;
  const int fields = SdbFieldCount(gsv, table);
  // One byte for each directory field; a non-zero byte keeps the field out of the copying below.
  // The four fields written directly are added to those that SdbFieldMarks sets.
  std::vector<uint8_t> marks(static_cast<size_t>(fields) + 1, 0);
  SdbFieldMarks(gsv, table, marks.data());
  for (int f : {f_name, f_path, f_count, f_idx}) marks[static_cast<size_t>(f)] = 1;
  std::vector<uint8_t> value(kPddFieldValueMax + 1);
  for (PddNode* n = first; n != nullptr; n = n->next, row++) {
    // A partition without ranges still gets a value, a single 0 word, which reads as a list that
    // ends at once.
    const uint32_t empty_ranges = 0;
    if (SdbFieldWriteStr(gsv, table, f_name, row, n->name) != 0 ||
        SdbFieldWriteStr(gsv, table, f_path, row, n->path) != 0 ||
        SdbFieldWriteInt(gsv, table, f_count, row, n->count) != 0 ||
        WriteRanges(gsv, table, f_idx, row, n->ranges != nullptr ? n->ranges : &empty_ranges,
                    n->ranges != nullptr ? n->range_bytes : 4) != 0) {
      return -2;
    }
    // One bit for each directory field, set when the partition supplied its value. Ten fields need
    // 2 bytes, and field 9 is bit 1 of the second byte. Readers can thus tell a copied empty value
    // from a missing one.
    std::vector<uint8_t> valid((static_cast<size_t>(fields) + 7) / 8, 0);
    for (int j = 0; j < fields && n->docs != nullptr; j++) {
      if (marks[static_cast<size_t>(j)] != 0) continue;
      const char* name = SdbFieldName(gsv, table, j);
      const int pf = name != nullptr ? SdbFieldFind(gsv, n->docs, name) : -1;
      if (pf < 0) continue;
      const int ptype = SdbFieldType(gsv, n->docs, pf);
      const int pkind = ptype & 0x0F;
      // The value is taken from row 0 and has to stand for the whole partition, so fields of other
      // storage kinds are not copied.
      if (pkind != kSdbConstant && pkind != kSdbAutoval && pkind != kSdbWorm) continue;
      const int dtype = SdbFieldType(gsv, table, j);
      // The high four bits of a type give the data type and the low four the storage kind. Only
      // the data types have to agree.
      if ((ptype & 0xF0) != (dtype & 0xF0)) {
        MSG_push(gsv, kMsgStatus, kPddStFieldType, name, n->name);
        continue;
      }
      const int32_t size = SdbFieldSize(gsv, n->docs, pf, 0);
      if (size < 0) return -2;
      if (size > kPddFieldValueMax) {
        MSG_push(gsv, kMsgStatus, kPddStFieldSize, name, n->name, size, kPddFieldValueMax);
        continue;
      }
      const int dkind = dtype & 0x0F;
      if (dkind != kSdbFixwidth && dkind != kSdbVarwidth) {
        MSG_push(gsv, kMsgStatus, kPddStFieldStorage, name, n->name);
        // The cause lies in the directory field and not in the partition, so marking it keeps the
        // message from coming again for later partitions.
        marks[static_cast<size_t>(j)] = 1;
        continue;
      }
      // A text too long for its fixed width is left out, not cut: 12 bytes do not go into a field
      // of 8.
      if (dkind == kSdbFixwidth && (dtype & 0xF0) == kSdbText && size > SdbFieldWidth(gsv, table, j)) {
        MSG_push(gsv, kMsgStatus, kPddStFieldSize, name, n->name, size, SdbFieldWidth(gsv, table, j));
        continue;
      }
      // An empty value needs no read, but it is still written and gets its valid bit.
      if (size > 0 && SdbFieldRead(gsv, n->docs, pf, 0, value.data(), size) != 0) return -2;
      if (SdbFieldWrite(gsv, table, j, row, value.data(), size) != 0) return -2;
      valid[static_cast<size_t>(j / 8)] |= static_cast<uint8_t>(1u << (j % 8));
    }
    if (SdbFieldWrite(gsv, table, f_valid, row, valid.data(), static_cast<int32_t>(valid.size())) != 0)
      return -2;
  }
  return 0;
}

// Mode 3 removes the choices file, mode 2 creates it anew, and other modes open the existing one
// and add to it. The buffer holds two paths of kPathMax bytes: the first is overwritten with the
// choices path, the second must already contain the style path.
int ChoicesBuild(Gsv* gsv, const char* directory, PddNode* nodes, int mode, const char* pattern,
                 char* buffer) {
  char* choices = buffer;
  char* style = buffer + kPathMax;  // the build's style path
  if (!CopyPath(choices, (FolderOf(directory) + "/choices.chd").c_str())) return -2;
  if (mode == 3) {
    MSG_push(gsv, kMsgStatus, kPddStChoicesRemoved, choices);
    return IO_remove(gsv, choices, 0) == 0 ? 0 : -2;
  }
  SdbTable* table = nullptr;
  if (mode == 2) {
    char desc[kPathMax];
    if (!CopyPath(desc, style)) return -2;
    IO_setext(desc, "chd", 1);
    // With a pattern, the descriptor is generated first: a data table for each matching file, c00,
    // c01 and so on, holding one field named after the file.
    if (pattern != nullptr) {
      MSG_push(gsv, kMsgStatus, kPddStChoicesDesc);
      OutWriter* out = DescriptorBegin(gsv, desc);
      if (out == nullptr) return -2;
      DirWalker walker;
      IO_dirlistinit(gsv, &walker, 0, -1, &pattern, nullptr);
      char entry[kPathMax];
      int number = 0, rc = 0;
      while (rc == 0 && IO_dirlistnext(gsv, &walker, entry) == 0) {
        rc |= OUT_printf(gsv, out, "  data-table: c%02.2d\n", number++);
        rc |= OUT_puts(gsv, out, "  {");
        rc |= OUT_printf(gsv, out, "    varwidth: %s\tchv\n", IO_basename(entry));
        rc |= OUT_puts(gsv, out, "      /indexed = yes");
        rc |= OUT_puts(gsv, out, "  }");
      }
      IO_dirlistend(gsv, &walker);
      if (rc != 0) out->failed = true;
      if (DescriptorEnd(gsv, out) != 0 || rc != 0) return -2;
    }
    // A descriptor without a folder is taken from "."; without an extension
    // it lies beside the choices file.
    std::string name = desc;
    if (IO_lastsep(desc) < 0) name = std::string("./") + desc;
    if (SdbCreate(gsv, &table, choices, 0, kSdbUpdate, name.c_str()) != 0) return -2;
  } else if (SdbOpen(gsv, &table, choices, kChoicesOpen) != 0) {
    return -2;
  }
  int rc = 0;
  const int fields = SdbFieldCount(gsv, table);
  for (int f = 0; rc == 0 && f < fields; f++) {
    if ((SdbFieldType(gsv, table, f) & 0x0F) != kSdbVarwidth) continue;
    const char* name = SdbFieldName(gsv, table, f);
    if (name == nullptr || name[0] == '$') continue;
    MSG_push(gsv, kMsgStatus, kPddStChoicesField, name);
    // Starts with the values already stored, so a value is added once even over several builds.
    // With "a" and "b" stored, the partition values b, c, c add only "c", in row 2.
    std::unordered_set<std::string> seen;
    int32_t rows = SdbNumRecords(gsv, table, f);
    if (rows < 0) rows = 0;
    for (int32_t r = 0; r < rows; r++) seen.insert(ReadText(gsv, table, f, r));
    for (PddNode* n = nodes; rc == 0 && n != nullptr; n = n->next) {
      // A partition without an open document table or without this field adds nothing.
      if (n->docs == nullptr) continue;
      const int pf = SdbFieldFind(gsv, n->docs, name);
      if (pf < 0) continue;
      for (int32_t r = 0; rc == 0 && r < n->count; r++) {
        char text[kPddChoiceTextMax + 1];
        SdbFieldToText(gsv, n->docs, pf, r, text, sizeof text, 2);
        if (!seen.insert(text).second) continue;
        if (SdbFieldWriteStr(gsv, table, f, rows++, text) != 0) rc = -2;
      }
    }
  }
  // The table is closed even after a failed write, and a failed close makes the result -2 as well.
  if (SdbClose(gsv, table) != 0) rc = -2;
  return rc;
}

int PddBuild(Gsv* gsv, const PddBuildArgs* args) {
  if (args == nullptr || args->path == nullptr || args->coll == nullptr) return -2;
  const bool verbose = args->verbose != 0;
  // The work area: the directory, style, scratch and entry paths.
  char area[kWorkArea];
  char* path = area;
  char* style = area + kPathMax;
  char* scratch = area + 2 * kPathMax;
  char* entry = area + 3 * kPathMax;
  // Four bytes are kept free for the ".pdd" extension that may be added next.
  if (std::strlen(args->path) >= static_cast<size_t>(kPathMax) - 4 || !CopyPath(path, args->path)) return -2;
  IO_setext(path, "pdd", 0);
  const std::string folder = FolderOf(path);
  const bool create = args->create_mode != 0;
  // IO_access answers non-zero when the file is there, the reverse of the POSIX call access.
  bool exists = IO_access(gsv, path) != 0;
  // A positive create mode also makes a missing folder; a negative one creates the directory table
  // without doing so.
  if (!exists && args->create_mode > 0 && !IO_isdir(folder.c_str())) IO_mkdir(gsv, folder.c_str());
  if (!exists && !create) {
    MSG_push(gsv, kMsgError, kMsgPddMissing, path);
    return -2;
  }
  Status(gsv, verbose, kMsgVerbose, kPddStDirectory, path);
  // The style path.
  if (args->style_path != nullptr) {
    if (!CopyPath(style, args->style_path)) return -2;
  } else {
    IO_findfile(gsv, path, "fashion", scratch, 0);
    if (create && !IO_isdir(scratch) && IO_mkdir(gsv, scratch) != 0) return -2;
    const std::string joined = std::string(scratch) + "/fashion";
    if (!CopyPath(style, joined.c_str())) return -2;
  }
  Coll* coll = args->coll;
  SdbTable* table = nullptr;
  PddNode* nodes = nullptr;
  // Points at the link where the next node goes, so appending needs no walk and the chain keeps
  // the order of the rows.
  PddNode** tail = &nodes;
  // Releases what has been gathered so far. From the moment the table is open or a node exists,
  // errors have to leave through this.
  auto fail = [&]() {
    NodesFree(gsv, &nodes);
    if (table != nullptr) SdbClose(gsv, table);
    return -2;
  };
  const bool removing = args->remove_list != nullptr || args->remove_one != nullptr;
  if (create) {
    if (removing) {
      MSG_push(gsv, kMsgError, kMsgPddCreateRemove);
      return -2;
    }
    if (args->style_path == nullptr) {
      CopyPath(scratch, style);
      IO_setext(scratch, "pdd", 1);
      // A descriptor that is already there is kept as it is; one is written only when the default
      // style folder has none.
      if (!IO_access(gsv, scratch) && PddDescriptorWrite(gsv, scratch) != 0) return -2;
    }
    if (coll->style_ref == nullptr) return -2;
    // style.pd1 after the upgrade of a compatibility collection.
    const char* ext = "pdd";
    if (coll->style_pdd != nullptr) {
      if (CopyPath(scratch, SdbGetPath(gsv, coll->style_pdd))) {
        IO_setext(scratch, "pd1", 1);
        if (IO_access(gsv, scratch)) ext = "pd1";
      }
    }
    char desc[kPathMax];
    if (!CopyPath(desc, coll->style_ref)) return fail();
    IO_setext(desc, ext, 1);
    if (SdbCreate(gsv, &table, path, 0, kSdbUpdate, desc) != 0) return -2;
  } else {
    if (SdbOpen(gsv, &table, path, kOpenForWrite) != 0) return -2;
    const int f_path = SdbFieldFind(gsv, table, kPartPath);
    if (f_path < 0) return fail();
    const int32_t rows = SdbNumRecords(gsv, table, f_path);
    for (int32_t row = 0; row < rows; row++) {
      const std::string p = ReadText(gsv, table, f_path, row);
      // A removed partition leaves a row with an empty path, which is passed over. The row number
      // goes on counting, so each node knows its true row.
      if (p.empty()) continue;
      PddNode* n = NodeNew(gsv, p.c_str(), row);
      if (n == nullptr) return fail();
      *tail = n;
      tail = &n->next;
    }
  }
  // Removal.
  if (removing) {
    Status(gsv, verbose, kMsgStatus, kPddStRemoving);
    const int f_name = SdbFieldFind(gsv, table, kPartName);
    const int f_path = SdbFieldFind(gsv, table, kPartPath);
    if (f_name < 0 || f_path < 0) return fail();
    DirWalker walker;
    const char* one = args->remove_one;
    IO_dirlistinit(gsv, &walker, 0, args->remove_list != nullptr ? args->remove_count : -1,
                   args->remove_list != nullptr ? args->remove_list : &one, nullptr);
    int rc = 0;
    while (rc == 0 && IO_dirlistnext(gsv, &walker, entry) == 0) {
      Status(gsv, verbose, kMsgStatus, kPddStPartition, entry);
      const char* name = IO_rootname(gsv, entry);
      PddNode** at = &nodes;
      while (*at != nullptr && gsv->lng.fold_compare(gsv, (*at)->name, name) != 0) at = &(*at)->next;
      // A name that is not listed is reported and skipped; it does not fail the removal.
      if (*at == nullptr) {
        Status(gsv, verbose, kMsgStatus, kPddStNotListed, name);
        continue;
      }
      PddNode* n = *at;
      // The row is blanked and not deleted, so the row numbers held in the other nodes stay right.
      if (SdbFieldWriteStr(gsv, table, f_name, n->row, "") != 0 ||
          SdbFieldWriteStr(gsv, table, f_path, n->row, "") != 0) {
        rc = -2;
        break;
      }
      *at = n->next;
      NodeFree(gsv, n);
    }
    IO_dirlistend(gsv, &walker);
    if (rc != 0) return fail();
    // The removed node may have been the last one, with tail pointing into it. Finding the end
    // again keeps additions from being linked into freed memory.
    tail = &nodes;
    while (*tail != nullptr) tail = &(*tail)->next;
  }
  // The listed partitions' ids.
  Status(gsv, verbose, kMsgStatus, kPddStReadIds);
  for (PddNode* n = nodes; n != nullptr; n = n->next) {
    Status(gsv, verbose, kMsgStatus, kPddStPartition, n->path);
    if (PddNodeReadIds(gsv, n, -1, folder.c_str(), scratch) != 0) return fail();
  }
  // Additions.
  PddNode* added = nullptr;
  if (args->add_list != nullptr || args->add_pattern != nullptr) {
    Status(gsv, verbose, kMsgStatus, kPddStAdding);
    DirWalker walker;
    int count = 0;
    if (args->add_list != nullptr) {
      while (args->add_list[count] != nullptr) count++;
      IO_dirlistinit(gsv, &walker, 0, count, args->add_list, nullptr);
    } else {
      const char* pattern = args->add_pattern;
      IO_dirlistinit(gsv, &walker, 0, -1, &pattern, nullptr);
    }
    int rc = 0;
    while (rc == 0 && IO_dirlistnext(gsv, &walker, entry) == 0) {
      Status(gsv, verbose, kMsgStatus, kPddStPartition, entry);
      // The path as given (the walker keeps plain names as they are).
      const char* name = IO_rootname(gsv, entry);
      // The chain also holds the nodes added earlier in this loop, so a name given twice in one
      // call is refused like one already listed. Unlike an unknown name in a removal, this fails
      // the build.
      for (PddNode* n = nodes; n != nullptr; n = n->next) {
        if (gsv->lng.fold_compare(gsv, n->name, name) == 0) {
          MSG_push(gsv, kMsgError, kMsgPddListed, name);
          rc = -2;
          break;
        }
      }
      if (rc != 0) break;
      PddNode* n = NodeNew(gsv, entry, -1);
      if (n == nullptr) {
        rc = -2;
        break;
      }
      *tail = n;
      // The node is linked before its ids are read, so a failure there still frees it with the
      // rest.
      tail = &n->next;
      // Additions go to the end of the chain, so everything from this node on is new.
      if (added == nullptr) added = n;
      if (PddNodeReadIds(gsv, n, -1, folder.c_str(), scratch) != 0) rc = -2;
    }
    IO_dirlistend(gsv, &walker);
    if (rc != 0) return fail();
  }
  if (!args->no_side_list) {
    Status(gsv, verbose, kMsgStatus, kPddStSideList);
    if (WriteSideList(gsv, path, nodes) != 0) return fail();
  }
  // Document ids.
  if (args->id_base != -1 && nodes != nullptr) {
    Status(gsv, verbose, kMsgStatus, kPddStAssigning);
    RangeNode* ranges = nullptr;
    // New ids start above both id_base and the highest id in use. With a base of 0 and ids 11-13
    // in use, the next partition starts at 14; with a base of 100 it starts at 101.
    uint64_t high = args->id_base > 0 ? static_cast<uint64_t>(args->id_base) : 0;
    int rc = 0;
    for (PddNode* n = nodes; rc == 0 && n != nullptr; n = n->next) {
      if (n->docid_field < 0 || n->ranges == nullptr) continue;
      Status(gsv, verbose, kMsgStatus, kPddStIdsOf, n->path);
      for (int w = 0; n->ranges[w] != 0; w += 2) {
        const uint32_t first = n->ranges[w], count = n->ranges[w + 1];
        Status(gsv, verbose, kMsgStatus, kPddStIdRange, static_cast<long>(first),
               static_cast<long>(first + count - 1));
        // The list gathers the ranges of the partitions seen so far, so two partitions that share
        // an id are found before new ids are written.
        if (RangeListAdd(gsv, &ranges, first, count) != 0) {
          MSG_push(gsv, kMsgError, kMsgPddOverlap, n->path);
          rc = -2;
          break;
        }
        if (count > 0 && static_cast<uint64_t>(first) + count - 1 > high)
          high = static_cast<uint64_t>(first) + count - 1;
      }
    }
    RangeListFree(gsv, &ranges);
    if (rc != 0) return fail();
    Status(gsv, verbose, kMsgStatus, kPddStNewIds);
    for (PddNode* n = nodes; n != nullptr; n = n->next) {
      // Passes over partitions that have ids already, have no id column to write to, or have no
      // documents.
      if (n->docid_field < 0 || n->ranges != nullptr || n->count == 0) continue;
      // The sum is made in 64 bits, so running past the last 32-bit id is noticed before a row is
      // written.
      if (high + n->count > UINT32_MAX) {
        MSG_push(gsv, kMsgError, kMsgPddOverlap, n->path);
        return fail();
      }
      const auto first = static_cast<uint32_t>(high + 1);
      Status(gsv, verbose, kMsgStatus, kPddStGiven, n->path, static_cast<long>(first),
             static_cast<long>(first + n->count - 1));
      for (int32_t row = 0; row < n->count; row++) {
        if (SdbFieldWriteInt(gsv, n->docs, n->docid_field, row,
                             static_cast<int32_t>(first + static_cast<uint32_t>(row))) != 0) {
          return fail();
        }
      }
      // One run covers the whole partition, so three words are enough: the first id, the count and
      // the ending 0.
      n->ranges = static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, 3 * sizeof(uint32_t), kColourApi));
      if (n->ranges == nullptr) return MSG_push(gsv, kMsgError, kMsgPddNoMemory), fail();
      n->ranges[0] = first;
      n->ranges[1] = n->count;
      n->ranges[2] = 0;
      n->range_bytes = 12;
      const int idx = SdbFieldFind(gsv, n->docs, "_DOCIDX");
      // The new ids go to disk now; emptying the table (SdbTableFlush) would
      // lose them.
      if (idx < 0 || WriteRanges(gsv, n->docs, idx, 0, n->ranges, 12) != 0 ||
          SdbTableControl(gsv, n->docs, 1) != 0) {
        return fail();
      }
      // The next partition without ids continues right after this one: 14-16 is followed by 17.
      high += n->count;
    }
  }
  // Rows.
  Status(gsv, verbose, kMsgStatus, kPddStWriting);
  // The collection's revision starts at 1, and the change stays in the caller's record.
  if (coll->revision == 0) coll->revision = 1;
  // A new directory gets rows for the whole chain. An update writes just the added nodes, behind
  // the rows already there.
  if (PddWriteRows(gsv, table, create ? nodes : added, coll->revision) != 0) return fail();
  if (args->wordlist_mode != 0) {
    // The side list of the directory's partitions, one a line.
    const std::string side = std::string(path) + ".lst";
    std::string text;
    for (PddNode* n = nodes; n != nullptr; n = n->next) text += std::string(n->path) + "\n";
    FILE* f = std::fopen(side.c_str(), "w");
    const bool written = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f != nullptr && std::fclose(f) != 0) return fail();
    // The "@" in front of the path tells WordListBuild to take its names from that file, which is
    // removed after the call whether it worked or not.
    const int rc = written ? WordListBuild(gsv, args->wordlist_mode, ("@" + side).c_str(),
                                           args->wordlist_source, scratch)
                           : -2;
    unlink(side.c_str());
    if (rc != 0) return fail();
  }
  if (args->choices_mode != 0) {
    Status(gsv, verbose, kMsgStatus, kPddStChoices);
    // ChoicesBuild overwrites the first slot of the work area, where path lies, so it is given a
    // copy.
    const std::string dir_path = path;
    if (ChoicesBuild(gsv, dir_path.c_str(), args->choices_mode == 1 ? added : nodes, args->choices_mode,
                     args->choices_pattern, area) != 0) {
      return fail();
    }
  }
  NodesFree(gsv, &nodes);
  // A failed close of the directory table counts as a failed build, even though the earlier steps
  // went through.
  return SdbClose(gsv, table) == 0 ? 0 : -2;
}
