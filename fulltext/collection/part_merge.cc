// Partition merge and the document-table merge.
#include "fulltext/collection/part_merge.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_progress.h"
#include "fulltext/collection/fw_merge.h"
#include "fulltext/collection/idx_build.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/collection/part_tables.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/table_pack.h"
#include "fulltext/collection/topics.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/table_helpers.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/bits.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_index.h"
#include "platform/win/byte_io.h"

namespace {

// Builds one partition out of several, or a copy of one without its deleted documents. PartMerge
// checks the request, writes the word table, has DocTableMerge append the document rows, and then
// moves both tables into place before the optional topic, packing and directory steps.
// DocTableMerge plans the output's fields, joins the document id ranges and copies the rows input
// by input. The plan carries the next free row of each field from one input to the next, and a
// bitmap of deleted rows, where given, must govern the ids and the rows alike. Failures remove the
// tables that were being built.
constexpr int kStMergeTempName = 4488;  // (base name, "_pmerge_")
constexpr int kStMergeOutput = 4489;    // (output)
constexpr int kStMergeDocs = 4490;
constexpr int kStMergeWords = 4491;
constexpr int kStMergeTopics = 4492;
constexpr int kStMergeDone = 4493;  // (output)
constexpr int kStMergeDirectory = 4494;
constexpr int kStDocMergeInput = 4498;  // (table)
constexpr int kContentChunk = 16384;

const char* const kAttachmentFields[] = {"_AT_TYPE_MAJ", "_AT_TYPE_MIN", "_AT_DOCID",
                                         "_AT_INDEX",    "_AT_BLOB",     "_AT_STREAM"};

std::string WithExt(const std::string& base, const char* ext) { return base + "." + ext; }

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One entry of the field plan.
struct DocMergePlan {
  int out_field;
  // Inputs are searched by name, since a field's number in the output need not be its number in an
  // input.
  std::string name;
  // Output row where the next input starts in this field. It grows by the input's kept documents
  // even when the input has no rows here, which keeps a document on the same row in every planned
  // field.
  int32_t row_base;
};

bool IsAttachment(const char* name) {
  for (const char* a : kAttachmentFields) {
    if (std::strcmp(a, name) == 0) return true;
  }
  return false;
}

// Chooses the output fields that receive rows, leaving out marked fields and fields limited to one
// record, which cannot hold a row per document. The choice takes two passes because a dispatch
// field can stand after the helper fields it rules out.
int BuildPlan(Gsv* gsv, SdbTable* out, const DocMergeRequest* rq, std::vector<DocMergePlan>* plan) {
  const int count = SdbFieldCount(gsv, out);
  std::vector<uint8_t> marks(static_cast<size_t>(count > 0 ? count : 1), 0);
  if (SdbFieldMarks(gsv, out, marks.data()) != 0) return -2;
  std::vector<uint8_t> skip(marks.size(), 0);
  for (int f = 0; f < count; f++) {
    const SdbField* field = out->desc->slots[f].field;
    const bool dispatch = (field->type & 0x0F) == kSdbDispatch;
    if (rq->secured && dispatch) {
      marks[static_cast<size_t>(f)] = 0;  // the dispatch field stays, its content is copied
      // DocMergeVarField writes the size, offset and file name fields itself with new values, so
      // copying them as ordinary fields would put the input's values there.
      for (int32_t aux : {field->sz, field->of, field->fn}) {
        if (aux >= 0 && aux < count) skip[static_cast<size_t>(aux)] = 1;
      }
    }
  }
  for (int f = 0; f < count; f++) {
    const SdbField* field = out->desc->slots[f].field;
    if (marks[static_cast<size_t>(f)] || skip[static_cast<size_t>(f)]) continue;
    if (rq->attachments && IsAttachment(field->name)) continue;
    if (SdbFieldMaxRecords(gsv, out, f) == 1) continue;
    plan->push_back({f, field->name, 0});
  }
  return 0;
}

// The "_DOCIDX" ranges of an input as {id, count} pairs; kept rows only
// when `deleted` is given.
int InputRanges(Gsv* gsv, SdbTable* in, const char* name, int32_t docs, const uint8_t* deleted,
                std::vector<uint32_t>* pairs) {
  // Appends to `pairs`, which the caller passes on from input to input. An input without the field
  // is an error, while an input whose field has no record adds nothing and succeeds.
  const int field = SdbFieldFind(gsv, in, "_DOCIDX");
  if (field < 0) return MSG_push(gsv, kMsgError, kMsgDocMergeNoDocIdx, name), -2;
  if (SdbNumRecords(gsv, in, field) < 1) return 0;
  void* value = nullptr;
  int32_t length = 0;
  if (SdbFieldReadLargeAlloc(gsv, in, field, 0, &value, &length) != 0) return -2;
  const auto* bytes = static_cast<const uint8_t*>(value);
  std::vector<uint32_t> own;
  // A zero id ends the list, and a last pair cut short by the length is not read.
  for (int32_t at = 0; bytes != nullptr && at + 8 <= length && kro::GetLe32(bytes + at) != 0; at += 8) {
    own.push_back(kro::GetLe32(bytes + at));
    own.push_back(kro::GetLe32(bytes + at + 4));
  }
  if (value != nullptr) HEAP_free_huge(gsv, gsv->heap, value);
  // Bitmap positions are rows, counted through the ranges in order. With the range {1, 5} and row
  // 2 deleted, id 3 drops out and the result is {1, 2} and {4, 2}. Rows beyond `docs` have no bit
  // and are kept.
  if (deleted != nullptr && !own.empty()) {
    // The ids of the kept rows, regrouped into ranges.
    std::vector<uint32_t> kept;
    int32_t row = 0;
    for (size_t k = 0; k + 1 < own.size(); k += 2) {
      for (uint32_t i = 0; i < own[k + 1]; i++, row++) {
        if (row < docs && (deleted[row >> 3] & (1u << (row & 7))) != 0) continue;
        const uint32_t id = own[k] + i;
        if (!kept.empty() && kept[kept.size() - 2] + kept.back() == id)
          kept.back()++;
        else
          kept.push_back(id), kept.push_back(1);
      }
    }
    own.swap(kept);
  }
  // A range that continues the last one extends it, also across inputs: {1, 100} followed by {101,
  // 50} becomes {1, 150}.
  for (size_t k = 0; k + 1 < own.size(); k += 2) {
    if (!pairs->empty() && (*pairs)[pairs->size() - 2] + pairs->back() == own[k]) {
      pairs->back() += own[k + 1];
    } else {
      pairs->push_back(own[k]);
      pairs->push_back(own[k + 1]);
    }
  }
  return 0;
}

// Copies the rows of a dispatch field, each row's content moved into the
// output's own content file.
int DocMergeVarField(Gsv* gsv, SdbTable* out, int out_field, SdbTable* in, int in_field, int security,
                     int32_t base, int32_t rows) {
  // A dispatch row holds a file name, an offset and a size that point to content outside the
  // table. The bytes are therefore appended to the .arc file beside the output, and the three
  // values are rewritten to match. Both tables must have the three helper fields.
  int o_fn = -1, o_of = -1, o_sz = -1, i_fn = -1, i_of = -1, i_sz = -1;
  if (SdbDispatchFields(gsv, out, out_field, &o_fn, &o_of, &o_sz) != 0 ||
      SdbDispatchFields(gsv, in, in_field, &i_fn, &i_of, &i_sz) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDocMergeContent), -2;
  }
  char arc[kPathMax];
  std::snprintf(arc, sizeof arc, "%s", SdbGetPath(gsv, out));
  IO_setext(arc, "arc", 1);
  char stored[kPathMax];
  PathRelative(arc, SdbGetPath(gsv, out), stored);
  std::FILE* target = std::fopen(arc, "ab");
  if (target == nullptr) return MSG_push(gsv, kMsgError, kMsgDocMergeContentOpen, arc), -2;
  std::string open_name;
  std::FILE* source = nullptr;
  std::vector<char> chunk(kContentChunk);
  int rc = 0;
  for (int32_t r = 0; r < rows && rc == 0; r++) {
    int32_t sec = 0;
    if (security >= 0) SdbFieldReadInt(gsv, in, security, r, &sec);
    const int32_t row = base + r;
    // A negative security value means a deleted document. Its row stays, with an empty name and
    // zero offset and size, so that later rows keep their numbers.
    if (sec < 0) {
      if (SdbFieldWriteStr(gsv, out, o_fn, row, "") != 0 || SdbFieldWriteInt(gsv, out, o_of, row, 0) != 0 ||
          SdbFieldWriteInt(gsv, out, o_sz, row, 0) != 0) {
        rc = -2;
      }
      continue;
    }
    int32_t length = 0, offset = 0;
    char name[kPathMax] = {};
    if (SdbFieldReadInt(gsv, in, i_sz, r, &length) != 0 || SdbFieldReadInt(gsv, in, i_of, r, &offset) != 0 ||
        SdbFieldRead(gsv, in, i_fn, r, name, sizeof name - 1) != 0) {
      rc = -2;
      break;
    }
    if (name[0] == 0) {
      MSG_push(gsv, kMsgError, kMsgDocMergeContentName);
      rc = -2;
      break;
    }
    // Consecutive rows often name the same file, which then stays open. A relative name is
    // resolved against the input table's folder, not the working directory.
    if (open_name != name) {
      if (source != nullptr) std::fclose(source);
      char full[kPathMax];
      if (name[0] == '/')
        std::snprintf(full, sizeof full, "%s", name);
      else
        IO_siblingpath(gsv, SdbGetPath(gsv, in), name, full);
      source = std::fopen(full, "rb");
      open_name = name;
      if (source == nullptr) {
        MSG_push(gsv, kMsgError, kMsgDocMergeContentOpen, name);
        rc = -2;
        break;
      }
    }
    // The position of a stream opened for appending is not settled before the first write, so the
    // seek is needed for ftell to give the offset where this content will start.
    std::fseek(target, 0, SEEK_END);
    const long at = std::ftell(target);
    if (std::fseek(source, offset, SEEK_SET) != 0) {
      MSG_push(gsv, kMsgError, kMsgDocMergeContentRead, kContentChunk);
      rc = -2;
      break;
    }
    // Content of 40000 bytes moves as 16384, 16384 and 7232. A short read is an error, because the
    // recorded size would otherwise promise bytes that are not there.
    for (int32_t left = length; left > 0 && rc == 0;) {
      const size_t want = static_cast<size_t>(left < kContentChunk ? left : kContentChunk);
      const size_t got = std::fread(chunk.data(), 1, want, source);
      if (got != want) {
        MSG_push(gsv, kMsgError, kMsgDocMergeContentRead, static_cast<int32_t>(want));
        rc = -2;
      } else if (std::fwrite(chunk.data(), 1, got, target) != got) {
        MSG_push(gsv, kMsgError, kMsgDocMergeContentWrite, static_cast<int32_t>(got));
        rc = -2;
      }
      left -= static_cast<int32_t>(got);
    }
    if (rc == 0 && (SdbFieldWriteInt(gsv, out, o_sz, row, length) != 0 ||
                    SdbFieldWriteInt(gsv, out, o_of, row, static_cast<int32_t>(at)) != 0 ||
                    SdbFieldWriteStr(gsv, out, o_fn, row, stored) != 0)) {
      rc = -2;
    }
  }
  if (source != nullptr) std::fclose(source);
  // Closing flushes buffered bytes, so a full disk may show up here for the first time and has to
  // fail the merge.
  if (std::fclose(target) != 0 && rc == 0) rc = -2;
  if (rc != 0) MSG_push(gsv, kMsgError, kMsgDocMergeContent);
  return rc;
}

// Copies a varwidth field leaving the text of deleted documents out.
int DocMergeSecured(Gsv* gsv, SdbTable* out, int out_field, SdbTable* in, int in_field, int security,
                    int32_t base, int32_t rows) {
  // Works row by row so that a deleted document gets an empty text in its own row. Leaving the row
  // out would shift the ones after it against the other fields.
  for (int32_t r = 0; r < rows; r++) {
    int32_t sec = 0;
    SdbFieldReadInt(gsv, in, security, r, &sec);
    if (sec < 0) {
      if (SdbFieldWrite(gsv, out, out_field, base + r, "", 0) != 0) return -2;
      continue;
    }
    if (SdbCopyField(gsv, out, out_field, base + r, in, in_field, r, r + 1, nullptr) != 0) return -2;
  }
  return 0;
}

// Appends one input's rows to every field of the plan.
int DocMergeRows(Gsv* gsv, SdbTable* out, SdbTable* in, const char* name, int32_t docs,
                 std::vector<DocMergePlan>* plan, const DocMergeRequest* rq) {
  // Without the secured option, or when the input has no _SECURITY field, this is -1 and the
  // fields are copied whole, minus the rows marked in rq->deleted.
  const int security = rq->secured ? SdbFieldFind(gsv, in, "_SECURITY") : -1;
  int32_t kept = docs;
  if (rq->deleted != nullptr) kept = docs - BitsCount(rq->deleted, docs);
  for (DocMergePlan& p : *plan) {
    const int in_field = SdbFieldIndex(gsv, in, p.name.c_str());
    if (in_field < 0) return MSG_push(gsv, kMsgError, kMsgDocMergeNoField, p.name.c_str(), name), -2;
    int32_t rows = SdbNumRecords(gsv, in, in_field);
    if (rows > docs) rows = docs;
    const int32_t base = p.row_base;
    // The base moves on before the check for empty fields. If the first input has 100 documents
    // but no rows in this field, the second still starts at row 100, and the extension below fills
    // the gap first.
    p.row_base += kept;
    if (rows <= 0) continue;
    if (static_cast<int64_t>(base) + kept > kMergeMaxDocs) {
      return MSG_push(gsv, kMsgError, kMsgMergeMoreDocs, kMergeMaxDocs), -2;
    }
    if (SdbNumRecords(gsv, out, p.out_field) < base && SdbFieldExtend(gsv, out, p.out_field, base) != 0)
      return -2;
    const int kind = SdbFieldType(gsv, out, p.out_field) & 0x0F;
    int rc = 0;
    if (security < 0) {
      // These dates go through their text form one row at a time. `w` advances for kept rows only,
      // so the output has no holes where deleted rows were skipped.
      if (rq->attachments && p.name == "DOC_DT") {
        int32_t w = base;
        for (int32_t r = 0; r < rows && rc == 0; r++) {
          if (rq->deleted != nullptr && (rq->deleted[r >> 3] & (1u << (r & 7)))) continue;
          char text[33] = {};
          rc = SdbFieldToText(gsv, in, in_field, r, text, 32, 0) != 0 ||
                       SdbFieldWriteText(gsv, out, p.out_field, w++, text) != 0
                   ? -2
                   : 0;
        }
      } else {
        rc = SdbCopyField(gsv, out, p.out_field, base, in, in_field, 0, rows, rq->deleted);
      }
    } else if (kind == kSdbVarwidth) {
      rc = DocMergeSecured(gsv, out, p.out_field, in, in_field, security, base, rows);
    } else if (kind == kSdbDispatch) {
      rc = DocMergeVarField(gsv, out, p.out_field, in, in_field, security, base, rows);
    } else {
      rc = SdbCopyField(gsv, out, p.out_field, base, in, in_field, 0, rows, nullptr);
    }
    if (rc != 0) return -2;
    // A non-zero result ends the merge between two fields, and the caller then discards the
    // output.
    if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
  }
  return 0;
}

// A fresh table of `path` from the style's descriptor of the same kind.
int CreateTable(Gsv* gsv, SdbTable** out, const std::string& path, const char* style, const char* ext) {
  char desc[kPathMax];
  std::snprintf(desc, sizeof desc, "%s", style);
  IO_setext(desc, ext, 1);
  unlink(path.c_str());
  return SdbCreate(gsv, out, path.c_str(), 0, kSdbUpdate, desc) == 0 ? 0 : -2;
}

// Removes every file of the partition `base` ("<base>.*"): what a merge that
// died before its commit left under a number nobody lists.
void RemovePartitionFiles(const std::string& base) {
  // Characters special to glob are escaped, so a folder name with brackets is taken literally and
  // just the final star is a wildcard. The dot before it keeps "00000012" from matching
  // "000000123.ddd". A pattern without matches is not an error.
  glob_t g{};
  std::string pattern;
  for (char ch : base) {
    if (ch == '*' || ch == '?' || ch == '[' || ch == '\\') pattern += '\\';
    pattern += ch;
  }
  pattern += ".*";
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; i++) unlink(g.gl_pathv[i]);
  }
  globfree(&g);
}

// Compares partition numbers, not paths. Without a collection there is no directory to consult and
// the answer is false.
bool Listed(Coll* coll, const std::string& path) {
  const int32_t number = PartNumberOf(path.c_str());
  for (PddEntry* e = coll != nullptr ? PddEntries(coll) : nullptr; e != nullptr; e = e->next) {
    if (e->number == number) return true;
  }
  return false;
}

}  // namespace

// Expresses `path` as seen from the folder of `base`, for names stored inside a table. With base
// "a/b/x.ddd", "a/b/x.arc" becomes "x.arc" and "c/y.arc" becomes "../../c/y.arc"; an absolute path
// is kept. `out` must have room for kPathMax bytes.
char* PathRelative(const char* path, const char* base, char* out) {
  if (path[0] == '/') {
    std::snprintf(out, kPathMax, "%s", path);
    return out;
  }
  const std::string dir = DirOf(base);
  if (!dir.empty() && std::strncmp(path, dir.c_str(), dir.size()) == 0) {
    std::snprintf(out, kPathMax, "%s", path + dir.size());
    return out;
  }
  std::string up;
  for (const char* p = base; *p != 0; p++) {
    if (*p == '/') up += "../";
  }
  std::snprintf(out, kPathMax, "%s%s", up.c_str(), path);
  return out;
}

// Creates an empty .mrg file beside the input. The extension is replaced, so a bare partition path
// and its .ddd path lead to the same file, and marking an input twice, in the merge and at the
// commit, does no harm.
int MergeMarkInput(Gsv* gsv, const char* input) {
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s", input);
  IO_setext(path, "mrg", 1);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    MSG_push(gsv, kMsgError, kMsgDiskQuery, "open", path);
    return -2;
  }
  close(fd);
  return 0;
}

// Without a name the table is closed where it is. Otherwise it takes over a name in use: for
// "00000007", 00000007.ddd first becomes _pmerge_.ddd and then the new table becomes 00000007.ddd.
// If the second rename fails, the old table gets its name back. The table passed in must not be
// used afterwards.
int PartMergeSwap(Gsv* gsv, SdbTable* table, const char* name) {
  if (name == nullptr || name[0] == 0) return SdbClose(gsv, table) == 0 ? 0 : -2;
  const std::string path = SdbGetPath(gsv, table);
  const char* ext = IO_extpos(path.c_str());
  const std::string taken = DirOf(path) + LastComponent(name) + (ext != nullptr ? ext : "");
  SdbTable* old = nullptr;
  char found[kPathMax];
  if (IO_findfile(gsv, path.c_str(), LastComponent(taken).c_str(), found, 1) != 0 ||
      SdbOpen(gsv, &old, found, kSdbUpdate) != 0) {
    SdbClose(gsv, table);
    return -2;
  }
  const std::string aside = std::string("_pmerge_") + (ext != nullptr ? ext : "");
  // The old table steps aside first, so that a failure leaves it in place.
  if (SdbRename(gsv, old, aside.c_str()) != 0) {
    SdbClose(gsv, table);
    return -2;
  }
  const int rc = SdbRename(gsv, table, LastComponent(taken).c_str());
  if (rc != 0) TableRenameTo(gsv, (DirOf(path) + aside).c_str(), taken.c_str());
  return rc == 0 ? 0 : -2;
}

// Accepts an output path or an open table, and inputs as paths or open tables. All inputs are
// opened and counted before the first row is copied, so a missing one fails early. There is one
// `deleted` bitmap for the whole call, so it fits a request with a single input.
int DocTableMerge(Gsv* gsv, const DocMergeRequest* rq) {
  if (rq->output == nullptr && rq->output_table == nullptr)
    return MSG_push(gsv, kMsgError, kMsgDocMergeNoOutput), -2;
  if (rq->input_count < 1) return MSG_push(gsv, kMsgError, kMsgDocMergeNoInputs), -2;
  SdbTable* out = rq->output_table;
  const bool opened = out == nullptr;
  if (opened && SdbOpen(gsv, &out, rq->output, kSdbUpdate) != 0) {
    return MSG_push(gsv, kMsgError, kMsgDocMergeOutputOpen, rq->output), -2;
  }
  std::vector<SdbTable*> inputs(static_cast<size_t>(rq->input_count), nullptr);
  bool refreshing = false;
  // Each exit after the output is open goes through here. Tables the caller passed in stay open,
  // as the caller still owns them, while an output opened here is closed on success and dropped on
  // failure.
  auto finish = [&](int rc) {
    for (size_t k = 0; k < inputs.size(); k++) {
      if (inputs[k] != nullptr && (rq->input_tables == nullptr || rq->input_tables[k] == nullptr)) {
        SdbClose(gsv, inputs[k]);
      }
    }
    // Index updates were switched off for the bulk copy, so the minimum and maximum values are
    // brought up to date in one go. The flag is cleared after a failure too, because the table may
    // belong to the caller.
    if (refreshing) {
      if (rc == 0 && SdbUpdateMinMax(gsv, out) != 0) rc = -2;
      SdbSetFlags(gsv, out, kSdbNoIndexUpdate, 0);
    }
    if (opened) {
      if (rc == 0)
        rc = SdbClose(gsv, out) == 0 ? 0 : -2;
      else
        SdbDrop(gsv, out, 1);
    }
    return rc;
  };
  std::vector<DocMergePlan> plan;
  if (BuildPlan(gsv, out, rq, &plan) != 0) return finish(-2);
  if (plan.empty()) return MSG_push(gsv, kMsgError, kMsgDocMergeEmptyPlan), finish(-2);
  if (PartDescWrite(gsv, out) != 0 || DddStampSet(gsv, out, rq->stamp) != 0) return finish(-2);
  const char* ext = rq->extension != nullptr ? rq->extension : "ddd";
  std::vector<std::string> names;
  for (int32_t k = 0; k < rq->input_count; k++) {
    if (rq->input_tables != nullptr && rq->input_tables[k] != nullptr) {
      inputs[static_cast<size_t>(k)] = rq->input_tables[k];
      names.emplace_back(SdbGetPath(gsv, rq->input_tables[k]));
      continue;
    }
    char path[kPathMax];
    std::snprintf(path, sizeof path, "%s", rq->inputs[k]);
    IO_setext(path, ext, 1);
    names.emplace_back(path);
    if (SdbOpen(gsv, &inputs[static_cast<size_t>(k)], path, 0) != 0) {
      return MSG_push(gsv, kMsgError, kMsgDocMergeInputOpen, path), finish(-2);
    }
  }
  std::vector<int32_t> counts;
  for (size_t k = 0; k < inputs.size(); k++) {
    const int32_t n = IdxDocCount(gsv, inputs[k]);
    if (n < 0) return finish(-2);
    counts.push_back(n);
  }
  // Document ids: the inputs' ranges one after another.
  const int docidx = SdbFieldFind(gsv, out, "_DOCIDX");
  if (docidx >= 0) {
    std::vector<uint32_t> pairs;
    for (size_t k = 0; k < inputs.size(); k++) {
      if (InputRanges(gsv, inputs[k], names[k].c_str(), counts[k], rq->deleted, &pairs) != 0)
        return finish(-2);
    }
    std::vector<uint8_t> bytes;
    for (uint32_t v : pairs) kro::AppendLe32(bytes, v);
    // Three zero words end the list, and InputRanges stops at the first when this partition is
    // merged again. A single range {1, 150} thus takes 8 + 12 = 20 bytes.
    for (int i = 0; i < 3; i++) kro::AppendLe32(bytes, 0);
    if (SdbFieldWrite(gsv, out, docidx, 0, bytes.data(), static_cast<int32_t>(bytes.size())) != 0) {
      return finish(-2);
    }
  }
  if (!rq->no_refresh) {
    SdbSetFlags(gsv, out, kSdbNoIndexUpdate, 1);
    refreshing = true;
  }
  for (size_t k = 0; k < inputs.size(); k++) {
    if (rq->marker < 0 && MergeMarkInput(gsv, names[k].c_str()) != 0) return finish(-2);
    if (rq->progress) MSG_push(gsv, kMsgStatus, kStDocMergeInput, names[k].c_str());
    if (DocMergeRows(gsv, out, inputs[k], names[k].c_str(), counts[k], &plan, rq) != 0) return finish(-2);
  }
  // The inputs' marks of deleted documents came along with their rows.
  const int32_t total = IdxDocCount(gsv, out);
  if (total >= 0 && PartDeletedMarkSet(gsv, out, total) != 0) return finish(-2);
  return finish(0);
}

// Checks the request before it creates anything, then builds both tables under `output` and swaps
// them into place at the end. rq->output is written to in one case, when copy mode finds nothing
// to keep. The directory is changed here just when pdd_path is given; JobMergeRun leaves it null
// and its callers list the result at commit.
int PartMerge(Gsv* gsv, PartMergeRequest* rq) {
  if (rq->inputs != nullptr && rq->input_block != nullptr) {
    return MSG_push(gsv, kMsgError, kMsgPartMergeTwoForms), -2;
  }
  std::vector<std::string> inputs;
  if (rq->input_block != nullptr) {
    // The block holds strings one after another, each ended by a null byte, with an empty string
    // or input_count ending the list.
    for (const char* p = rq->input_block; *p != 0 && static_cast<int32_t>(inputs.size()) < rq->input_count;
         p += std::strlen(p) + 1) {
      inputs.emplace_back(p);
    }
  } else if (rq->inputs != nullptr) {
    for (int32_t k = 0; k < rq->input_count && rq->inputs[k] != nullptr; k++)
      inputs.emplace_back(rq->inputs[k]);
  }
  if (rq->input_count < 1 || inputs.empty()) return MSG_push(gsv, kMsgError, kMsgPartMergeNoInputs), -2;
  if (rq->output == nullptr || rq->output[0] == 0) return MSG_push(gsv, kMsgError, kMsgPartMergeNoOutput), -2;
  if (rq->style == nullptr || rq->style[0] == 0) return MSG_push(gsv, kMsgError, kMsgPartMergeNoStyle), -2;
  if (static_cast<int32_t>(inputs.size()) > kMergeMaxInputs) {
    return MSG_push(gsv, kMsgError, kMsgMergeManyInputs, static_cast<int32_t>(inputs.size()), kMergeMaxInputs,
                    ""),
           -2;
  }
  Coll* coll = rq->coll;

  // Copy mode: the input's deleted documents.
  uint8_t* deleted = nullptr;
  auto free_deleted = [&]() {
    HEAP_freeif(gsv, deleted);
    deleted = nullptr;
  };
  if (rq->copy_mode) {
    // The input must match a listed partition by its full path, with the number padded to eight
    // digits: 7 in "/parts" is "/parts/00000007". Without a collection the check is skipped.
    bool listed = coll == nullptr;
    for (PddEntry* e = coll != nullptr ? PddEntries(coll) : nullptr; e != nullptr && !listed; e = e->next) {
      char name[kPathMax];
      std::snprintf(name, sizeof name, "%s/%8.8ld", coll->parts_dir, static_cast<long>(e->number));
      listed = inputs[0] == name;
    }
    if (!listed) return MSG_push(gsv, kMsgError, kMsgPartMergeNotListed, inputs[0].c_str()), -2;
    SdbTable* docs = nullptr;
    if (SdbOpen(gsv, &docs, WithExt(inputs[0], "ddd").c_str(), 0) != 0) {
      return MSG_push(gsv, kMsgError, kMsgDocMergeInputOpen, WithExt(inputs[0], "ddd").c_str()), -2;
    }
    const int32_t count = IdxDocCount(gsv, docs);
    const int rc = count < 0 ? -2 : PartDeletedBits(gsv, docs, count, &deleted);
    SdbClose(gsv, docs);
    if (rc != 0) return -2;
    // With no document left, no table is made. The emptied output name together with a zero result
    // tells the caller that the partition can simply be dropped.
    if (count == 0 || (deleted != nullptr && BitsCount(deleted, count) == count)) {
      free_deleted();
      rq->output[0] = 0;
      return 0;
    }
  }

  // An output named like an input is built beside it under another name.
  std::string output = rq->output;
  std::string taken;
  for (const std::string& in : inputs) {
    if (LastComponent(in) == LastComponent(output)) taken = LastComponent(output);
  }
  // Building under the input's own name would destroy the data being read. The temporary name
  // loses its extension because it serves as the base for .ddd and .did.
  if (!taken.empty()) {
    const char* temp = IO_tmpname_beside(gsv, WithExt(inputs[0], "ddd").c_str());
    if (temp == nullptr) {
      free_deleted();
      return -2;
    }
    std::string t = temp;
    unlink(t.c_str());
    const char* dot = IO_extpos(t.c_str());
    output = dot != nullptr ? t.substr(0, static_cast<size_t>(dot - t.c_str())) : t;
    if (rq->progress) MSG_push(gsv, kMsgInfo, kStMergeTempName, taken.c_str(), "_pmerge_");
  } else if (rq->progress) {
    MSG_push(gsv, kMsgStatus, kStMergeOutput, output.c_str());
  }

  // A partition the directory lists is never written over.
  if (taken.empty() && coll != nullptr && Listed(coll, output)) {
    free_deleted();
    return MSG_push(gsv, kMsgError, kMsgDocMergeOutputOpen, output.c_str()), -2;
  }
  // Clears leftovers under this base name, including a file that merely reserved it. This has to
  // follow the check above, since it would delete the files of a listed partition.
  RemovePartitionFiles(output);
  SdbTable* docs = nullptr;
  SdbTable* words = nullptr;
  SdbTable* topics = nullptr;
  // Usable while the tables are being built and swapped. A table handed to PartMergeSwap must be
  // set to null first, or it would be dropped here a second time.
  auto fail = [&]() {
    if (docs != nullptr) SdbDrop(gsv, docs, 1);
    if (words != nullptr) SdbDrop(gsv, words, 1);
    if (topics != nullptr) SdbDrop(gsv, topics, 1);
    // Every file made here goes, also those of tables already closed.
    RemovePartitionFiles(output);
    free_deleted();
    return -2;
  };
  if (CreateTable(gsv, &docs, WithExt(output, "ddd"), rq->style, "ddd") != 0 ||
      CreateTable(gsv, &words, WithExt(output, "did"), rq->style, "did") != 0) {
    return fail();
  }
  // One reading of the clock serves both tables: the document table is stamped with `now`, the
  // word table gets the same value and counts as built at now + 1. Reading the clock again would
  // break that link.
  const uint32_t now = static_cast<uint32_t>(TIME_now(gsv));
  if (coll != nullptr) CollProgress(coll, 3, 1, 5);

  if (rq->copy_mode) {
    SqueezeRequest sq{};
    sq.source = inputs[0].c_str();
    sq.target = words;
    sq.built = now + 1;
    sq.ddd_stamp = static_cast<int32_t>(now);
    // The same bitmap goes to the document merge below. Both must leave out the same rows, or the
    // words would point to the wrong documents.
    sq.deleted = deleted;
    if (PartSqueezeCopy(gsv, &sq) != 0) return fail();
  } else {
    if (rq->progress) MSG_push(gsv, kMsgStatus, kStMergeWords);
    std::vector<const char*> names;
    for (const std::string& in : inputs) names.push_back(in.c_str());
    FwMergeRequest fw{};
    fw.output = words;
    fw.inputs = names.data();
    fw.input_count = static_cast<int32_t>(names.size());
    fw.extension = "did";
    fw.temp_dir = rq->temp_dir;
    fw.progress = rq->progress;
    // JobMergeRun passes -1, which becomes 0 here because the field is unsigned.
    fw.size_limit = rq->size_limit > 0 ? static_cast<uint32_t>(rq->size_limit) : 0;
    fw.stamp = now;
    fw.built = now + 1;
    fw.flags = rq->flags;
    fw.remove = rq->remove;
    if (FwMerge(gsv, &fw) != 0) return fail();
  }
  if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return fail();
  if (coll != nullptr) CollProgress(coll, 3, 1, 50);

  if (rq->progress) MSG_push(gsv, kMsgStatus, kStMergeDocs);
  {
    std::vector<const char*> names;
    for (const std::string& in : inputs) names.push_back(in.c_str());
    DocMergeRequest dm{};
    dm.output_table = docs;
    dm.inputs = names.data();
    dm.input_count = static_cast<int32_t>(names.size());
    dm.progress = rq->progress;
    dm.extension = "ddd";
    dm.stamp = static_cast<int32_t>(now);
    dm.marker = rq->marker;
    dm.secured = rq->secured;
    dm.no_refresh = rq->no_refresh;
    dm.deleted = deleted;
    if (DocTableMerge(gsv, &dm) != 0) return fail();
  }
  if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return fail();
  if (coll != nullptr) CollProgress(coll, 3, 1, 90);

  // Into place. Once the document table is swapped the word table follows
  // or both are removed.
  SdbTable* d = docs;
  docs = nullptr;
  if (PartMergeSwap(gsv, d, taken.empty() ? nullptr : taken.c_str()) != 0) return fail();
  SdbTable* w = words;
  words = nullptr;
  if (PartMergeSwap(gsv, w, taken.empty() ? nullptr : taken.c_str()) != 0) {
    if (!taken.empty()) {
      // The document table took the name; give the old one back.
      TableRenameTo(gsv, (DirOf(output) + "_pmerge_.ddd").c_str(),
                    WithExt(DirOf(output) + taken, "ddd").c_str());
    }
    return fail();
  }
  const std::string final_path = taken.empty() ? output : DirOf(output) + taken;

  if (rq->topic_set != nullptr && coll != nullptr) {
    if (rq->progress) MSG_push(gsv, kMsgStatus, kStMergeTopics);
    std::vector<std::string> roots;
    std::vector<const char*> names;
    for (const std::string& in : inputs) roots.push_back(LastComponent(in));
    for (const std::string& r : roots) names.push_back(r.c_str());
    TopicMergeRequest tm{};
    // The topic merge gets one folder and bare names, so the inputs have to lie in the same folder
    // as the first.
    const std::string dir = DirOf(inputs[0]);
    tm.directory = dir.c_str();
    tm.source_count = static_cast<int32_t>(names.size());
    tm.sources = names.data();
    tm.name = final_path.c_str();
    tm.did_stamp = now + 1;
    tm.coll = coll;
    tm.callback = rq->topic_callback;
    tm.skip = rq->copy_mode;
    tm.topic_set = rq->topic_set;
    if (TopicIdxMerge(gsv, &tm) != 0) {
      free_deleted();
      // Files under a name of their own are removed. With a taken name they already stand in for
      // the input, so they are left where they are.
      if (taken.empty()) RemovePartitionFiles(final_path);
      return -2;
    }
    if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return fail();
  }

  if (rq->container) {
    MSG_push(gsv, kMsgStatus, kMsgPartMergePacking);
    for (const char* ext : {"ddd", "did"}) {
      if (TablePack(gsv, WithExt(final_path, ext).c_str(), nullptr) != 0) {
        free_deleted();
        if (taken.empty()) RemovePartitionFiles(final_path);
        return -2;
      }
      TASK_wait(gsv, 0, 0, 0, 0);
    }
  }

  // The new partition is added and its inputs removed in a single build of the directory, after
  // the tables have their final names and packing.
  if (rq->pdd_path != nullptr) {
    if (rq->progress) MSG_push(gsv, kMsgStatus, kStMergeDirectory);
    std::vector<const char*> add = {final_path.c_str(), nullptr};
    std::vector<const char*> remove;
    for (const std::string& in : inputs) remove.push_back(in.c_str());
    remove.push_back(nullptr);
    PddBuildArgs args{};
    args.path = rq->pdd_path;
    args.add_list = add.data();
    args.remove_list = remove.data();
    args.remove_count = static_cast<int>(inputs.size());
    args.create_mode = rq->pdd_option;
    args.id_base = -1;
    args.coll = coll;
    if (PddBuild(gsv, &args) != 0) {
      free_deleted();
      return -2;
    }
  }
  if (rq->progress) MSG_push(gsv, kMsgStatus, kStMergeDone, final_path.c_str());
  free_deleted();
  return 0;
}
