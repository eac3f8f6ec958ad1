// Bulk submit files: the line reader, record and delete-batch readers and
// the record writer.
#include "fulltext/collection/bulk.h"

#include <cstdio>
#include <cstring>

#include "fulltext/collection/text_escape.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr int kColourBulk = 54;

bool NameChar(Gsv* gsv, uint8_t c) {
  return (gsv->lng.ctype[c] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) != 0 || c == '_' || c == '-';
}
bool Blank(Gsv* gsv, uint8_t c) { return (gsv->lng.ctype[c] & kCtypeSpace) != 0; }

// Case is ignored, so "<<eod>>" ends a record and "doc_fn" counts as "DOC_FN".
bool Named(Gsv* gsv, const char* name, const char* want) {
  return gsv->lng.fold_compare(gsv, name, want) == 0;
}

void FreeEntries(Gsv* gsv, BulkEntry* e) {
  while (e != nullptr) {
    BulkEntry* next = e->next;
    HEAP_free(gsv, gsv->heap, e);
    e = next;
  }
}

// Reports an unknown field name once per file.
void Unknown(Gsv* gsv, BulkReadState* s, const char* name) {
  for (BulkUnknown* u = s->unknown; u != nullptr; u = u->next) {
    if (std::strcmp(u->name, name) == 0) return;
  }
  // Without memory the message still goes out; the name is just not remembered and may be reported
  // again.
  auto* u = static_cast<BulkUnknown*>(HEAP_alloc(gsv, gsv->heap, sizeof(BulkUnknown), kColourBulk));
  if (u != nullptr) {
    std::snprintf(u->name, sizeof u->name, "%s", name);
    u->next = s->unknown;
    s->unknown = u;
  }
  MSG_push(gsv, kMsgError, kMsgBulkUnknown, name, s->path != nullptr ? s->path : "");
}

}  // namespace

BulkReadState* BulkStateNew(Gsv* gsv, const char* path) {
  auto* s = static_cast<BulkReadState*>(HEAP_alloc(gsv, gsv->heap, sizeof(BulkReadState), kColourBulk));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  if (path != nullptr) {
    std::snprintf(s->path_buffer, sizeof s->path_buffer, "%s", path);
    // The path points into the state's own buffer, so a bytewise copy of the state would still
    // refer to the first one.
    s->path = s->path_buffer;
  }
  return s;
}

// Skips empty and comment lines until one line gives a result. A malformed line returns 0 with a
// null entry, so callers must test the entry and can then read on.
int BulkLineRead(Gsv* gsv, BulkReadState* s, InStream* stream, BulkEntry** entry) {
  *entry = nullptr;
  for (;;) {
    const int r = STR_readline(gsv, stream);
    const int64_t at = InStreamTell(gsv, stream);
    // The offset moves past skipped and malformed lines too, so reading can restart there. A
    // failed tell keeps the previous offset.
    if (at >= 0) s->resume = at;
    if (r != kReadLine) return -1;
    const char* line = stream->line;
    if (line[0] == 0 || line[0] == '#') continue;
    if (Named(gsv, line, "<<EOD>>")) return 1;
    // The name: at most 63 name characters, then ':'.
    size_t n = 0;
    // Copies at most 63 characters; a 64th name character then stands where the colon must be, so
    // the line is rejected instead of its name being cut.
    while (n < sizeof s->name - 1 && NameChar(gsv, static_cast<uint8_t>(line[n]))) {
      s->name[n] = line[n];
      n++;
    }
    s->name[n] = 0;
    if (n == 0 || line[n] != ':') {
      MSG_push(gsv, kMsgError, kMsgBulkLine, line);
      return 0;
    }
    // The value: blanks gone at both ends, one pair of quotes dropped.
    const char* v = line + n + 1;
    while (*v != 0 && Blank(gsv, static_cast<uint8_t>(*v))) v++;
    size_t len = std::strlen(v);
    while (len > 0 && Blank(gsv, static_cast<uint8_t>(v[len - 1]))) len--;
    // Runs after the trimming, so blanks inside the quotes stay. A lone quote has len 1 and is
    // kept as the value, while a pair with nothing between gives len 0.
    if (len >= 2 && (v[0] == '"' || v[0] == '\'') && v[len - 1] == v[0]) {
      v++;
      len -= 2;
    }
    char raw[kInStreamLine];
    std::memcpy(raw, v, len);
    raw[len] = 0;
    // Escapes are undone last, so a closing blank written as \x20 survives the trimming, and an
    // escape that yields a quote is not taken for a delimiter.
    const size_t out = TextUnescape(gsv, s->value, kBulkValueMax, raw);
    s->value[out] = 0;
    const char* value = s->value;
    char* converted = nullptr;
    if (s->charmap != nullptr && s->convert != nullptr) {
      converted = s->convert(gsv, s->charmap, s->value);
      if (converted == nullptr) return -2;
      value = converted;
    }
    const size_t vlen = std::strlen(value);
    // The value[1] member already has the byte for the terminating zero.
    auto* e = static_cast<BulkEntry*>(HEAP_alloc(gsv, gsv->heap, sizeof(BulkEntry) + vlen, kColourBulk));
    if (e == nullptr) {
      if (converted != nullptr) HEAP_free(gsv, gsv->heap, converted);
      return -2;
    }
    e->next = nullptr;
    std::memcpy(e->name, s->name, n + 1);
    std::memcpy(e->value, value, vlen + 1);
    if (converted != nullptr) HEAP_free(gsv, gsv->heap, converted);
    *entry = e;
    return 0;
  }
}

// Frees the previous record first, so its entries must not be used afterwards. On -1 the entries
// read so far stay in the state, and the caller must look there for a last record without an end
// marker.
int BulkRecordRead(Gsv* gsv, BulkReadState* s, InStream* stream) {
  BulkStateClear(gsv, s, 0);
  for (;;) {
    BulkEntry* e = nullptr;
    const int r = BulkLineRead(gsv, s, stream, &e);
    if (r == 1) return 0;
    if (r < 0) return r;
    if (e == nullptr) continue;
    e->next = s->entries;
    s->entries = e;
    if (Named(gsv, e->name, "SrkQgwKey")) {
      // With several key lines the last one read wins, and key_count above 1 shows it. The pointer
      // refers into the entry list and dies with it.
      s->key = e;
      s->key_count++;
    }
  }
}

// Stops right after the entry that reaches the limit, leaving the rest of that record to the next
// call, which frees this batch before it reads. End markers are passed over, and state->key stays
// null.
int BulkDeleteRead(Gsv* gsv, BulkReadState* s, InStream* stream, int32_t limit) {
  BulkStateClear(gsv, s, 0);
  int32_t count = 0;
  int kind = 0;  // 1 keys, 2 document ids
  while (count < limit) {
    BulkEntry* e = nullptr;
    const int r = BulkLineRead(gsv, s, stream, &e);
    if (r == 1) continue;
    if (r < 0) return r;
    if (e == nullptr) continue;
    const int k = Named(gsv, e->name, "SrkQgwKey") ? 1 : Named(gsv, e->name, "_SrkDocId") ? 2 : 0;
    if (k == 0) {
      HEAP_free(gsv, gsv->heap, e);
      continue;
    }
    if (kind != 0 && k != kind) {
      MSG_push(gsv, kMsgError, kMsgBulkLine, e->name);
      HEAP_free(gsv, gsv->heap, e);
      return -2;
    }
    kind = k;
    e->next = s->entries;
    s->entries = e;
    count++;
  }
  return 0;
}

int BulkFnField(Gsv* gsv, SdbTable* docs, int mode, const char* name, int* fn_field, int* sz_field) {
  *fn_field = *sz_field = -1;
  char stem[kBulkNameMax + 1];
  std::snprintf(stem, sizeof stem, "%s", name);
  if (mode == 1) {
    const size_t n = std::strlen(stem);
    // A bare "_FN" has no stem and does not match; "DOC_FN" has 6 characters and is cut at 3 to
    // "DOC".
    if (n <= 3 || !Named(gsv, stem + n - 3, "_FN")) return 0;
    stem[n - 3] = 0;
  }
  const int field = SdbFieldFind(gsv, docs, stem);
  if (field < 0 || (SdbFieldType(gsv, docs, field) & 0x0F) != kSdbDispatch) return 0;
  int fn = -1, of = -1, sz = -1;
  if (SdbDispatchFields(gsv, docs, field, &fn, &of, &sz) != 0) return 0;
  // When the key field doubles as the file name field it is masked out, so that callers do not
  // write a path over the key.
  if (fn >= 0 && fn == SdbFieldFind(gsv, docs, "SrkQgwKey")) fn = -1;
  *fn_field = fn;
  *sz_field = sz;
  return 1;
}

int BulkVarFieldFile(Gsv* gsv, SdbTable* docs, int32_t row, const char* path, int fn_field, int sz_field) {
  // A path no file name can hold is reported and not recorded.
  if (std::strlen(path) >= kPathMax) return MSG_push(gsv, kMsgError, kMsgBulkLine, path), 0;
  if (sz_field >= 0) {
    int32_t size = 0;
    if (SdbNumRecords(gsv, docs, sz_field) > row && SdbFieldReadInt(gsv, docs, sz_field, row, &size) != 0)
      return -2;
    // A column that ends before this row counts as 0 here. Only a zero size becomes -1; a size
    // already stored is kept.
    if (size == 0) {
      if (SdbNumRecords(gsv, docs, sz_field) < row && SdbFieldExtend(gsv, docs, sz_field, row) != 0)
        return -2;
      if (SdbFieldWriteInt(gsv, docs, sz_field, row, -1) != 0) return -2;
    }
  }
  if (fn_field >= 0) {
    char canon[kPathMax];
    IO_canonpath(path, canon);
    if (SdbNumRecords(gsv, docs, fn_field) < row && SdbFieldExtend(gsv, docs, fn_field, row) != 0) return -2;
    if (SdbFieldWriteStr(gsv, docs, fn_field, row, canon) != 0) return -2;
  }
  return 0;
}

// Without a DOC_FN line the key's text is first recorded as the content file of DOC; then every
// entry is written to its own field, the key included. A failure returns at once and leaves the
// fields already written.
int BulkRecordApply(Gsv* gsv, SdbTable* docs, BulkReadState* s) {
  const int32_t row = s->document;
  int fn = -1, sz = -1;
  if (BulkFnField(gsv, docs, 0, "DOC", &fn, &sz) == 1) {
    bool has_fn = false;
    for (BulkEntry* e = s->entries; e != nullptr; e = e->next)
      has_fn = has_fn || Named(gsv, e->name, "DOC_FN");
    if (!has_fn) {
      for (BulkEntry* e = s->entries; e != nullptr; e = e->next) {
        if (Named(gsv, e->name, "SrkQgwKey")) {
          if (BulkVarFieldFile(gsv, docs, row, e->value, fn, sz) != 0) return -2;
          break;
        }
      }
    }
  }
  for (BulkEntry* e = s->entries; e != nullptr; e = e->next) {
    // Tried before the plain lookup: DOC_FN is a column of its own, but its path must go through
    // BulkVarFieldFile to be made canonical and to have the size column set.
    if (BulkFnField(gsv, docs, 1, e->name, &fn, &sz) == 1) {
      if (BulkVarFieldFile(gsv, docs, row, e->value, fn, sz) != 0) return -2;
      continue;
    }
    const int field = SdbFieldFind(gsv, docs, e->name);
    if (field < 0) {
      Unknown(gsv, s, e->name);
      continue;
    }
    // The list holds the last line first: a field named twice keeps the
    // value of its earlier line, written last.
    if (SdbNumRecords(gsv, docs, field) < row && SdbFieldExtend(gsv, docs, field, row) != 0) return -2;
    if (SdbFieldWriteText(gsv, docs, field, row, e->value) < 0) return -2;
  }
  return 0;
}

// Without `whole` the unknown names survive, which keeps each reported once across records. With
// it the caller's pointer is dead afterwards.
void BulkStateClear(Gsv* gsv, BulkReadState* s, int whole) {
  if (s == nullptr) return;
  FreeEntries(gsv, s->entries);
  s->entries = nullptr;
  s->key = nullptr;
  s->key_count = 0;
  if (!whole) return;
  for (BulkUnknown* u = s->unknown; u != nullptr;) {
    BulkUnknown* next = u->next;
    HEAP_free(gsv, gsv->heap, u);
    u = next;
  }
  HEAP_free(gsv, gsv->heap, s);
}
