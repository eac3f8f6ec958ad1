// Documents through the engine interface.
#include "fulltext/provider/srk_doc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/provider/doc_ids.h"
#include "fulltext/query/charmap.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/dlst_state.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Reads, writes, finds, batch-reads and deletes documents by going through the document list that
// Docs fetches, with the document id as the row key. An exported entry first checks the session
// handle and the caller's record, then passes a lambda to OnSession, which runs a worker such as
// GetInfo or Find under the session's root. Workers build a result record that remembers its
// session, and the matching free entry uses that session again to release it. Text is converted
// from the session's form on the way in and to it on the way out. Deletion only submits requests
// to the collections.
Dlst* Docs(Gsv* gsv) { return DlstKindEntry(gsv, kDlstSrvSesKey); }

// Leaves the specific code in api_error and returns the general -2. A completion handed the
// worker's result therefore sees -2 and not the code, while plain argument errors are returned
// directly as their own codes.
int Fail(Gsv* gsv, int code) {
  gsv->api_error = code;
  return -2;
}

// Runs inside the worker, before the entry returns to its caller. The record is null for writes
// and for failed reads; the status is narrowed to short, the width the callback takes.
void Complete(Gsv* gsv, SrkDocCompletion completion, intptr_t value, const void* record, int status) {
  if (completion == nullptr) return;
  API_invoke(gsv, 10, completion, value, reinterpret_cast<intptr_t>(record), 0, 0,
             static_cast<short>(status));
}

// Also cleans up half-built records, so it tests each pointer. The value is released only when
// own_buffer says the engine allocated it; a caller's buffer is left alone.
void FieldValueFree(Gsv* gsv, SrkDocFieldValue* v) {
  if (v == nullptr) return;
  if (v->field != nullptr) HEAP_free(gsv, gsv->heap, v->field);
  if (v->own_buffer == kSrkYes && v->value != nullptr) HEAP_free_huge(gsv, gsv->heap, v->value);
  API_free(gsv, v);
}

// Builds the value record in stages, and *out is set only once everything has succeeded. Argument
// errors return before the allocation; later failures go through the fail lambda, which frees
// whatever the record holds so far.
int GetInfo(Gsv* gsv, SrkSession* s, const SrkDocFieldRequest* q, SrkDocFieldValue** out) {
  *out = nullptr;
  if (q->field == nullptr || *q->field == 0) return kSrkMissingArg;
  if (q->type < kSrkValueInteger || q->type > kSrkValueText) return kSrkBadArg;
  // The limit applies to text only: 16384 is accepted and 16385 gives kSrkTooLarge. Raw reads are
  // bounded by the field's own size instead.
  if (q->type == kSrkValueText && q->buffer_size > kSrkDocTextMax) return kSrkTooLarge;
  auto* v = static_cast<SrkDocFieldValue*>(API_allocbuf(gsv, sizeof(SrkDocFieldValue)));
  if (v == nullptr) return -2;
  v->session = s;
  v->own_buffer = kSrkNo;
  auto fail = [&](int code) {
    FieldValueFree(gsv, v);
    return Fail(gsv, code);
  };
  Dlst* docs = Docs(gsv);
  // Ids are unsigned in the interface but the list takes signed row keys, hence the cast wherever
  // an id reaches a Dlst call.
  const auto key = static_cast<int32_t>(q->doc_id);
  if (q->type == kSrkValueInteger) {
    if (DlstGetLong(gsv, docs, key, q->field, &v->integer) != 0) return fail(kSrkFailed);
  } else if (q->type == kSrkValueRaw) {
    int32_t size = DlstFieldSize(gsv, docs, key, q->field);
    if (size < 0) return fail(kSrkFailed);
    if (size == 0) size = 1;
    void* target = q->buffer;
    int32_t length = size;
    if (target != nullptr) {
      // A caller's buffer gets the smaller of its size and the field's, with a negative size
      // counted as 0. A 100-byte field read into 40 bytes yields 40, and the record reports 40,
      // not the full size.
      length = std::min(std::max(q->buffer_size, 0), size);
    } else {
      target = HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(size), kColourApi);
      if (target == nullptr) return fail(kSrkNoMemory);
      // Ownership is noted as soon as the block exists, so a failing DlstGetRaw below still gets
      // it freed by fail.
      v->own_buffer = kSrkYes;
      v->value = target;
    }
    v->value = target;
    if (DlstGetRaw(gsv, docs, key, q->field, target, length) != 0) return fail(kSrkFailed);
    v->length[0] = v->length[1] = length;
  } else {
    // Size 0 selects the default of 1024, and negative sizes become 1. The work buffer has one
    // byte more than the size passed on and starts zeroed.
    const int32_t size = q->buffer_size == 0 ? kSrkDocTextDefault : std::max(q->buffer_size, 1);
    std::vector<char> work(static_cast<size_t>(size) + 1, 0);
    if (DlstGetText(gsv, docs, key, q->field, work.data(), size, 0) != 0) return fail(kSrkFailed);
    char* text = SesExport(gsv, s, work.data());
    if (text == nullptr) return fail(kSrkNoMemory);
    // The length is measured on the exported text, since conversion may change it; the amount read
    // into the work buffer is no guide from here on.
    const auto n = static_cast<int32_t>(std::strlen(text));
    if (q->buffer != nullptr) {
      const int32_t room = std::max(q->buffer_size, 1);
      // One byte is kept for the terminator: 3000 characters read into a 16-byte buffer give 15
      // characters and a zero. A buffer passed with size 0 gets just the terminator, as room is at
      // least 1.
      const int32_t copied = std::min(n, room - 1);
      std::memcpy(q->buffer, text, static_cast<size_t>(copied));
      q->buffer[copied] = 0;
      HEAP_free(gsv, gsv->heap, text);
      v->value = q->buffer;
      v->length[0] = v->length[1] = copied;
    } else {
      auto* copy =
          static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(n) + 1, kColourApi));
      if (copy == nullptr) {
        HEAP_free(gsv, gsv->heap, text);
        return fail(kSrkNoMemory);
      }
      std::memcpy(copy, text, static_cast<size_t>(n) + 1);
      HEAP_free(gsv, gsv->heap, text);
      v->value = copy;
      v->own_buffer = kSrkYes;
      v->length[0] = v->length[1] = n;
    }
  }
  v->doc_id = q->doc_id;
  v->type = q->type;
  // The record keeps its own copy of the name, so it does not depend on the request staying alive.
  v->field = HEAP_strdup(gsv, gsv->heap, q->field, kColourApi);
  if (v->field == nullptr) return fail(kSrkNoMemory);
  *out = v;
  return 0;
}

// Returns 0, an argument code, or -2 when the list refuses the write; unlike GetInfo it sets no
// api_error itself.
int SetField(Gsv* gsv, SrkSession* s, const SrkDocFieldWrite* w) {
  if (w->field == nullptr || *w->field == 0) return kSrkMissingArg;
  Dlst* docs = Docs(gsv);
  const auto key = static_cast<int32_t>(w->doc_id);
  switch (w->type) {
    case kSrkValueInteger:
      return DlstPutLong(gsv, docs, key, w->field, w->integer) == 0 ? 0 : -2;
    case kSrkValueRaw:
      if (w->length > 0 && w->data == nullptr) return kSrkMissingArg;
      // A negative length is written as 0 bytes, and null data is accepted as long as the length
      // is not positive.
      return DlstPutRaw(gsv, docs, key, w->field, w->data, std::max(w->length, 0)) == 0 ? 0 : -2;
    case kSrkValueText: {
      // Text is taken up to its terminator and w->length is ignored; null data writes an empty
      // text. The imported copy belongs to this function and is freed whether or not the write
      // succeeds.
      char* text = SesImport(gsv, s, static_cast<const char*>(w->data != nullptr ? w->data : ""));
      if (text == nullptr) return -2;
      const int r = DlstPutText(gsv, docs, key, w->field, text);
      HEAP_free(gsv, gsv->heap, text);
      return r == 0 ? 0 : -2;
    }
    default:
      return kSrkBadArg;
  }
}

// The collections a key lookup goes over.
std::vector<Coll*> OpenCollections(TaskRoot* root, Coll* only) {
  // A given collection is the whole list; otherwise the chain of open collections is walked
  // through next_open, and the result is empty when none is open.
  std::vector<Coll*> out;
  if (only != nullptr) {
    out.push_back(only);
    return out;
  }
  for (Coll* c = root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
       c != nullptr; c = c->next_open) {
    out.push_back(c);
  }
  return out;
}

void FindFree(Gsv* gsv, SrkDocFindResult* r) {
  if (r == nullptr) return;
  if (r->key != nullptr) HEAP_free(gsv, gsv->heap, r->key);
  API_free(gsv, r);
}

// Exactly one of key and id must be given, an empty key or id 0 counting as absent. An id is
// resolved to its collection and key, a key to its collection and id; both routes fill the same
// result record.
int Find(Gsv* gsv, SrkSession* s, const SrkDocFindRecord* q, SrkDocFindResult** out) {
  *out = nullptr;
  const bool by_key = q->key != nullptr && *q->key != 0;
  const bool by_id = q->doc_id != 0;
  if (by_key && by_id) return kSrkBadArg;
  if (!by_key && !by_id) return kSrkMissingArg;
  if (q->collection != nullptr && !ApiLive(q->collection, kSrkCollection)) return kSrkBadHandle;
  auto* r = static_cast<SrkDocFindResult*>(API_allocbuf(gsv, sizeof(SrkDocFindResult)));
  if (r == nullptr) return -2;
  r->session = s;
  auto fail = [&](int code) {
    FindFree(gsv, r);
    // Only kSrkNoMemory is routed through api_error. Codes such as kSrkDocNotFound, and the -2 of
    // a failed lookup, are returned unchanged.
    return code == kSrkNoMemory ? Fail(gsv, code) : code;
  };
  TaskRoot* root = s->root;
  if (by_id) {
    Coll* c = nullptr;
    // When the caller names a collection, it must be the one that owns the id; a document
    // elsewhere counts as not found.
    if (SesCollOfDocId(root, q->doc_id, &c) != 0 || (q->collection != nullptr && q->collection != c)) {
      return fail(kSrkDocNotFound);
    }
    char key[kSrkDocKeyMax + 1] = "";
    // A document whose key cannot be read or is empty is reported as not found, so a result from
    // this branch has a non-empty stored key behind it.
    if (DlstGetText(gsv, Docs(gsv), static_cast<int32_t>(q->doc_id), kSrkKeyField, key, kSrkDocKeyMax, 0) !=
            0 ||
        key[0] == 0) {
      return fail(kSrkDocNotFound);
    }
    r->key = SesExport(gsv, s, key);
    if (r->key == nullptr) return fail(kSrkNoMemory);
    r->collection = c;
    r->doc_id = q->doc_id;
  } else {
    char* key = SesImport(gsv, s, q->key);
    if (key == nullptr) return fail(kSrkNoMemory);
    // The lowest number with the key over the collections; a deleted
    // document is not found.
    uint32_t id = 0;
    Coll* in = nullptr;
    int looked = 0;
    for (Coll* c : OpenCollections(root, q->collection)) {
      // A collection that cannot be refreshed is passed over and the others are still searched,
      // whereas a failing DocIdsCollect ends the whole lookup.
      if (PddRefresh(c) != 0) continue;
      for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
        if (e->part == nullptr) PddEntryOpen(c, e);
      }
      int32_t* ids = nullptr;
      int found = 0;
      const char* keys[] = {key};
      if ((looked = DocIdsCollect(gsv, c, keys, 1, &ids, &found, nullptr, 0)) != 0) break;
      // The test on `in` lets the first hit through, since no unsigned number is below the initial
      // id of 0. After that only a smaller id wins: 900 in one collection and then 40 in the next
      // gives 40.
      if (found > 0 && (in == nullptr || static_cast<uint32_t>(ids[0]) < id)) {
        id = static_cast<uint32_t>(ids[0]);
        in = c;
      }
      DocIdsFree(gsv, ids, found, nullptr);
    }
    // The key is exported before the imported copy is freed, and the error checks come after the
    // free, so one release serves every outcome.
    r->key = looked == 0 && in != nullptr ? SesExport(gsv, s, key) : nullptr;
    HEAP_free(gsv, gsv->heap, key);
    if (looked != 0) return fail(-2);
    if (in == nullptr) return fail(kSrkDocNotFound);
    if (r->key == nullptr) return fail(kSrkNoMemory);
    r->doc_id = id;
    r->collection = in;
  }
  *out = r;
  return 0;
}

// Destroying the batch's heap releases the value table and all texts at once; none of them may be
// freed singly by the caller. The record goes last because it holds the heap pointer.
void BatchFree(Gsv* gsv, SrkDocBatch* b) {
  if (b == nullptr) return;
  if (b->heap != nullptr) HEAP_destroy(gsv, b->heap);
  API_free(gsv, b);
}

// Rows come either from a search's results or from the caller's id list, never both. Both are held
// to kSrkBatchValues cells before anything is allocated, the product being computed in 64 bits so
// that it cannot wrap.
int ReadBatch(Gsv* gsv, SrkSession* s, const SrkDocBatchRequest* q, uint16_t value_size, SrkDocBatch** out) {
  *out = nullptr;
  if (q->fields == nullptr || q->field_count == 0) return kSrkMissingArg;
  for (uint16_t f = 0; f < q->field_count; f++) {
    if (q->fields[f] == nullptr) return kSrkMissingArg;
  }
  std::vector<uint32_t> ids;
  if (q->search != nullptr) {
    if (!ApiLive(q->search, kSrkSearch)) return kSrkBadHandle;
    if (q->id_count != 0) return kSrkBadArg;
    if (q->count < 0 || q->first < 0) return kSrkBadArg;
    if (static_cast<int64_t>(q->field_count) * q->count > kSrkBatchValues) return kSrkTooLarge;
    for (int32_t n = 0; n < q->count; n++) {
      uint32_t id = 0;
      // Running out of results is not an error: asking for 256 from result 1 of a search with five
      // hits gives 4 rows, so callers must go by b->rows.
      if (SrchResultId(gsv, q->search, q->first + n, &id) != 0) break;
      ids.push_back(id);
    }
  } else {
    if (q->ids == nullptr) return kSrkMissingArg;
    if (q->id_count <= 0) return kSrkBadArg;
    if (static_cast<int64_t>(q->field_count) * q->id_count > kSrkBatchValues) return kSrkTooLarge;
    ids.assign(q->ids, q->ids + q->id_count);
  }
  auto* b = static_cast<SrkDocBatch*>(API_allocbuf(gsv, sizeof(SrkDocBatch)));
  if (b == nullptr) return -2;
  b->session = s;
  b->heap = HEAP_create(gsv, 0, 0, "SrkDocReadBatch");
  auto fail = [&](int code) {
    BatchFree(gsv, b);
    return Fail(gsv, code);
  };
  if (b->heap == nullptr) return fail(kSrkNoMemory);
  const size_t cells = ids.size() * q->field_count;
  b->rows = static_cast<int32_t>(ids.size());
  b->fields = q->field_count;
  b->values =
      static_cast<char**>(HEAP_alloc_huge(gsv, b->heap, sizeof(char*) * std::max<size_t>(cells, 1), 0));
  if (b->values == nullptr) return fail(kSrkNoMemory);
  std::memset(b->values, 0, sizeof(char*) * std::max<size_t>(cells, 1));
  // Rows are read in ascending document order; values land at the row's
  // place in the request.
  std::vector<size_t> order(ids.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts positions, not ids: for ids 30, 10, 40 the order is 1, 0, 2. Repeated ids are kept, each
  // with its own row.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t c) { return ids[a] < ids[c]; });
  Dlst* docs = Docs(gsv);
  std::vector<char> work(value_size + 1u);
  for (size_t i : order) {
    const auto row = static_cast<int32_t>(ids[i]);
    for (uint16_t f = 0; f < q->field_count; f++) {
      const char* name = q->fields[f];
      std::fill(work.begin(), work.end(), 0);
      if (std::strcmp(name, kSrkDocIdField) == 0) {
        const int32_t id = DlstRowDocId(gsv, docs, row);
        if (id == 0) return fail(kSrkFailed);
        std::snprintf(work.data(), work.size(), "%ld", static_cast<long>(id));
      } else if (std::strcmp(name, kSrkDosTypeField) == 0) {
        DocDosType(gsv, docs, row, work.data(), static_cast<int>(work.size()));
      } else {
        // The result is not checked, so a field that cannot be read does not fail the batch. The
        // buffer was cleared above, which keeps the previous cell's text from showing through.
        DlstGetText(gsv, docs, row, name, work.data(), value_size, 0);
      }
      char* out_text = CmapExportDup(gsv, b->heap, 0, s->charmap, work.data());
      if (out_text == nullptr) return fail(kSrkNoMemory);
      // The index uses the request position i, not the reading position: with 3 fields, field 1 of
      // request row 2 lands in slot 7.
      b->values[i * q->field_count + f] = out_text;
    }
  }
  *out = b;
  return 0;
}

// Turns ids into keys and submits delete requests per collection; it does not wait for them to be
// carried out. Sorting the ids tends to bring those of one collection together, but a collection
// met again later would merely get another submission.
int Delete(Gsv* gsv, SrkSession* s, const SrkDocDeleteRecord* q) {
  if (q->count <= 0) return 0;
  if (q->ids == nullptr) return kSrkMissingArg;
  std::vector<uint32_t> ids(q->ids, q->ids + q->count);
  std::sort(ids.begin(), ids.end());
  Coll* current = nullptr;
  std::vector<std::string> keys;
  auto submit = [&]() {
    if (current == nullptr || keys.empty()) return 0;
    std::vector<const char*> texts;
    for (const auto& k : keys) texts.push_back(k.c_str());
    int r = 0;
    // Sends at most kSrkMaxKeys keys per request and stops at the first failure; requests already
    // submitted stay submitted. The texts point into keys, which is why keys is cleared only after
    // the loop.
    for (size_t at = 0; at < texts.size() && r == 0; at += kSrkMaxKeys) {
      const int n = static_cast<int>(std::min<size_t>(kSrkMaxKeys, texts.size() - at));
      r = CollSubmit(s->root, current, kReqDel, texts.data() + at, n, -1, 0, 0);
    }
    keys.clear();
    return r == 0 ? 0 : -2;
  };
  for (uint32_t id : ids) {
    Coll* c = nullptr;
    char key[kSrkDocKeyMax + 1] = "";
    if (SesCollOfDocId(s->root, id, &c) != 0 ||
        DlstGetText(gsv, Docs(gsv), static_cast<int32_t>(id), kSrkKeyField, key, kSrkDocKeyMax, 0) != 0 ||
        key[0] == 0) {
      // Ids that belong to no collection or have no key are skipped silently, so a call can return
      // 0 without deleting everything it was given.
      continue;
    }
    if (c != current) {
      // The collected keys must go out before current changes, because submit sends them to
      // current.
      if (submit() != 0) return -2;
      current = c;
    }
    keys.emplace_back(key);
  }
  // The last collection's keys are still pending here, as the loop submits only on a change of
  // collection.
  return submit();
}

template <class Worker>
int16_t OnSession(SrkSession* s, Worker&& worker) {
  // The handle is checked before s->root is read. Free entries rely on this check alone for the
  // session stored in their record; if it is no longer live they return kSrkBadHandle and free
  // nothing.
  if (!ApiLive(s, kSrkSession)) return kSrkBadHandle;
  return ApiRun(s->root, worker);
}

}  // namespace

int DocExtension(Gsv* gsv, Dlst* list, int32_t row, const char* field, char* out, int size) {
  if (size > 0) out[0] = 0;
  char text[kSrkDocKeyMax + 1] = "";
  if (DlstGetText(gsv, list, row, field, text, kSrkDocKeyMax, 0) != 0) return -2;
  const char* last = text;
  for (const char* p = text; *p != 0; p++) {
    // Slash, backslash and colon all end a component, so a dot in a directory name does not count:
    // "/v1.2/readme" has no extension, and "C:\docs\page.html" gives "htm".
    if (*p == '/' || *p == '\\' || *p == ':') last = p + 1;
  }
  const char* dot = std::strrchr(last, '.');
  if (dot == nullptr || size <= 0) return 0;
  std::snprintf(out, static_cast<size_t>(size), "%.3s", dot + 1);
  return 0;
}

int DocDosType(Gsv* gsv, Dlst* list, int32_t row, char* out, int size) {
  if (size > 0) out[0] = 0;
  // The first field present decides, even if it yields nothing: a key without an extension gives
  // an empty type and DOC_FN is not consulted.
  if (DlstFieldKind(gsv, list, row, kSrkKeyField, 0) >= 0)
    return DocExtension(gsv, list, row, kSrkKeyField, out, size);
  if (DlstFieldKind(gsv, list, row, "_CAIRN_DBNAME", 0) >= 0) {
    std::snprintf(out, static_cast<size_t>(size), "CV3");
    return 0;
  }
  if (DlstFieldKind(gsv, list, row, "DOC_FN", 0) >= 0)
    return DocExtension(gsv, list, row, "DOC_FN", out, size);
  return 0;
}

extern "C" {

// On 0 the caller owns the block and must release it with HEAP_free_huge on the task heap. A map
// that exists but cannot be read also returns 1, like a missing one; -2 is kept for a missing
// document list or failed allocation.
int DocFieldParaFetch(Gsv* gsv, void*, int32_t doc_id, uint8_t** map, size_t* size) {
  *map = nullptr;
  *size = 0;
  Dlst* docs = Docs(gsv);
  if (docs == nullptr) return -2;
  const int32_t n = DlstFieldSize(gsv, docs, doc_id, "_cairn_fieldpara");
  if (n <= 0) return 1;
  auto* block = static_cast<uint8_t*>(HEAP_alloc_huge(gsv, gsv->heap, static_cast<size_t>(n), kColourApi));
  if (block == nullptr) return -2;
  if (DlstGetRaw(gsv, docs, doc_id, "_cairn_fieldpara", block, n) != 0) {
    HEAP_free_huge(gsv, gsv->heap, block);
    return 1;
  }
  *map = block;
  *size = static_cast<size_t>(n);
  return 0;
}

int16_t SrkDocGetInfo(SrkSession* session, const SrkDocFieldRequest* request, SrkDocFieldValue** out) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkDocFieldRequest)) != 0) return kSrkBadRecord;
  return OnSession(session, [&](Gsv* gsv) {
    const int r = GetInfo(gsv, session, request, out);
    // *out is null here whenever GetInfo failed, so the callback never sees a partly filled
    // record. Calls refused by the checks above return without running it.
    Complete(gsv, request->completion, request->completion_value, *out, r);
    return r;
  });
}

int16_t SrkDocInfoFree(SrkDocFieldValue* info) {
  if (ApiRecordCheck(info, sizeof(SrkDocFieldValue)) != 0) return kSrkBadRecord;
  return OnSession(info->session, [&](Gsv* gsv) {
    FieldValueFree(gsv, info);
    return 0;
  });
}

int16_t SrkDocSetField(SrkSession* session, const SrkDocFieldWrite* record) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkDocFieldWrite)) != 0) return kSrkBadRecord;
  return OnSession(session, [&](Gsv* gsv) {
    const int r = SetField(gsv, session, record);
    Complete(gsv, record->completion, record->completion_value, nullptr, r);
    return r;
  });
}

int16_t SrkDocFind(SrkSession* session, const SrkDocFindRecord* record, SrkDocFindResult** out) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkDocFindRecord)) != 0) return kSrkBadRecord;
  return OnSession(session, [&](Gsv* gsv) {
    const int r = Find(gsv, session, record, out);
    Complete(gsv, record->completion, record->completion_value, *out, r);
    return r;
  });
}

int16_t SrkDocFindFree(SrkDocFindResult* result) {
  if (ApiRecordCheck(result, sizeof(SrkDocFindResult)) != 0) return kSrkBadRecord;
  return OnSession(result->session, [&](Gsv* gsv) {
    FindFree(gsv, result);
    return 0;
  });
}

int16_t SrkDocReadBatch(SrkSession* session, const SrkDocBatchRequest* request, SrkDocBatch** out) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (request == nullptr) return kSrkBadRecord;
  const size_t size = request->header.size;
  // Any size from the short form up to the full struct is accepted, so ApiRecordCheck is not used
  // here.
  if (size < kSrkBatchShortSize || size > sizeof(SrkDocBatchRequest)) return kSrkBadRecord;
  const uint16_t value_size =
      size > kSrkBatchShortSize && request->value_size != 0 ? request->value_size : kSrkBatchValueSize;
  return OnSession(session, [&](Gsv* gsv) {
    const int r = ReadBatch(gsv, session, request, value_size, out);
    Complete(gsv, request->completion, request->completion_value, *out, r);
    return r;
  });
}

int16_t SrkDocBatchFree(SrkDocBatch* batch) {
  if (ApiRecordCheck(batch, sizeof(SrkDocBatch)) != 0) return kSrkBadRecord;
  return OnSession(batch->session, [&](Gsv* gsv) {
    BatchFree(gsv, batch);
    return 0;
  });
}

int16_t SrkDocDelete(SrkSession* session, const SrkDocDeleteRecord* record) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkDocDeleteRecord)) != 0) return kSrkBadRecord;
  return OnSession(session, [&](Gsv* gsv) { return Delete(gsv, session, record); });
}

}  // extern "C"
