/*
 * Builds and frees the records that knowledge-base gateways hand out for browse, find, read and
 * info calls, and does the arithmetic that places a browse window. The find, read and unpacked
 * browse builders keep their record fit for the matching free function while they fill it, so that
 * function also undoes a failure half-way. Packed and unpacked browse results share a record type
 * but not a layout, so each must go back through its own free function. KbWindowPlace finds the
 * rows of a window, and KbWindowAnswer states them in thousandths of the table.
 */
#include "fulltext/storage/kb_table.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"

namespace {

constexpr int kColour = 63;
constexpr int64_t kPackPerRow = 16;
constexpr int64_t kPackMin = 1024;
constexpr int64_t kPackMax = 8192;

const GatewayFieldDesc kNameDesc{kKbNameField, 0x100, 0, kGwKindText, 0};
const GatewayFieldDesc kThesExpansionDesc{kKbExpansionFieldName, 0x1000, 0, kGwKindText, 0};
const GatewayFieldDesc kTextExpansionDesc{kKbExpansionFieldName, 0x800, 0, kGwKindText, 0};

char* Copy(Gsv* gsv, const std::string& text) {
  auto* out = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, text.size() + 1, kColour));
  if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Clearing the record first lets the free functions run on it at any later stage: names stay null
// and count 0 until they are filled.
GwBrowseResult* BrowseHead(Gsv* gsv, const char* key) {
  auto* r = static_cast<GwBrowseResult*>(HEAP_alloc(gsv, gsv->heap, sizeof(GwBrowseResult), kColour));
  if (r == nullptr) return nullptr;
  std::memset(r, 0, sizeof *r);
  if (key != nullptr && (r->key = Copy(gsv, key)) == nullptr) {
    HEAP_free(gsv, gsv->heap, r);
    return nullptr;
  }
  return r;
}

}  // namespace

const GatewayFieldDesc* const kKbThesFields[] = {&kNameDesc, &kThesExpansionDesc, nullptr};
const GatewayFieldDesc* const kKbTextFields[] = {&kNameDesc, &kTextExpansionDesc, nullptr};

int KbFieldOf(Gsv* gsv, const char* name) {
  if (name == nullptr) return -1;
  if (gsv->lng.fold_compare(gsv, name, kKbNameField) == 0) return kKbFieldName;
  if (gsv->lng.fold_compare(gsv, name, kKbExpansionFieldName) == 0) return kKbFieldExpansion;
  return -1;
}

int KbReadFields(Gsv* gsv, const GwReadRequest* r, bool strict, std::vector<int>* fields) {
  fields->clear();
  // More than 65535 rows would not fit the 16-bit row count that KbReadNew takes.
  if (r->row_count == 0 || r->row_count > UINT16_MAX || r->keys == nullptr ||
      (r->field_count > 0 && r->field_names == nullptr)) {
    return kKbGwFail;
  }
  for (uint16_t f = 0; f < r->field_count; f++) {
    fields->push_back(KbFieldOf(gsv, r->field_names[f]));
    if (strict && fields->back() < 0) return kKbGwFail;
  }
  return kKbGwOk;
}

// Needs b->count set beforehand and a total above zero, as it divides by it. A window of 10 rows
// from row 990 of 1000 answers start 990 and length 10; 5 rows of 5 answer 0 and 1000.
void KbWindowAnswer(GwBrowseResult* b, int64_t total, int64_t start, int32_t index, bool found) {
  b->total = static_cast<uint32_t>(total);
  b->kind = kKbResultWindow;
  b->start = static_cast<uint16_t>(start * 1000 / total);
  b->length = static_cast<uint16_t>(static_cast<int64_t>(b->count) * 1000 / total);
  b->key_index = found ? index : -1;
}

int KbWindowPlace(int64_t total, int64_t row, int64_t before, int64_t window, int64_t* start, int32_t* index,
                  int64_t* count) {
  *start = 0;
  *index = -1;
  *count = 0;
  if (window <= 0 || total <= 0) return kKbGwNothing;
  // A row equal to the total is let through, as the place after the last row. With 3 before and a
  // window of 10 in 1000 rows, row 1000 gives start 990 and index 10, one past the window's last
  // row.
  row = std::clamp<int64_t>(row, 0, total);
  before = std::max<int64_t>(before, 0);
  int64_t s = row >= before ? row - before : 0;
  int64_t at = row >= before ? before : row;
  // A window that would run past the end moves back, but not beyond row 0. For row 2 of 5 with 1
  // before and a window of 10, start 1 moves back by min(1, 6) to 0 and the index grows from 1 to
  // 2, so it still means the same row.
  if (s + window > total) {
    const int64_t back = std::min(s, s + window - total);
    s -= back;
    at += back;
  }
  *start = s;
  *index = static_cast<int32_t>(at);
  *count = std::min(window, total - s);
  return *count > 0 ? kKbGwOk : kKbGwNothing;
}

GwBrowseResult* KbBrowseNew(Gsv* gsv, const std::vector<std::string>& names, const char* key) {
  GwBrowseResult* r = BrowseHead(gsv, key);
  if (r == nullptr) return nullptr;
  if (!names.empty()) {
    r->names = static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * names.size(), kColour));
    if (r->names == nullptr) {
      KbBrowseFree(gsv, r);
      return nullptr;
    }
    for (const std::string& n : names) {
      // The count rises after the copy is stored, so on failure KbBrowseFree releases just the
      // copies made.
      if ((r->names[r->count] = Copy(gsv, n)) == nullptr) {
        KbBrowseFree(gsv, r);
        return nullptr;
      }
      r->count++;
    }
  }
  return r;
}

GwBrowseResult* KbBrowsePacked(Gsv* gsv, const std::vector<std::string>& names, const char* key,
                               int64_t requested) {
  GwBrowseResult* r = BrowseHead(gsv, key);
  if (r == nullptr) return nullptr;
  if (names.empty()) return r;
  // 10 requested rows come to 160 bytes and get 1024; 128 rows get 2048; 512 or more get 8192.
  const auto size = static_cast<size_t>(std::clamp(requested * kPackPerRow, kPackMin, kPackMax));
  auto* block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, size, kColour));
  r->names = static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * names.size(), kColour));
  if (block == nullptr || r->names == nullptr) {
    // KbBrowsePackedFree finds the block through names[0], which is not set yet, so the block is
    // released here.
    if (block != nullptr) HEAP_free_huge(gsv, gsv->heap, block);
    KbBrowsePackedFree(gsv, r);
    return nullptr;
  }
  size_t used = 0;
  uint32_t count = 0;
  for (const std::string& n : names) {
    // At least 2 bytes are left on each pass, so room - 1 cannot wrap.
    const size_t room = size - used;  // bytes left, the terminator's included
    const size_t length = std::min(n.size(), room - 1);
    std::memcpy(block + used, n.data(), length);
    block[used + length] = 0;
    r->names[count++] = block + used;
    used += length + 1;
    // With 1024 bytes and names of 99 characters, ten names use 1000 bytes and the eleventh is cut
    // to 23 characters. Nothing is left, so the count falls from 11 to 9.
    if (size - used < 2) {
      count = count >= 2 ? count - 2 : 0;
      break;
    }
  }
  r->count = count;
  // With a count of 0 the free function would not look at names[0] and the block would be lost, so
  // both blocks go now.
  if (count == 0) {
    HEAP_free_huge(gsv, gsv->heap, block);
    HEAP_free_huge(gsv, gsv->heap, r->names);
    r->names = nullptr;
  }
  return r;
}

namespace {

int BrowseFree(Gsv* gsv, GwBrowseResult* r, bool packed) {
  if (r == nullptr) return kKbGwOk;
  if (r->names != nullptr) {
    if (packed) {
      if (r->count > 0) HEAP_free_huge(gsv, gsv->heap, r->names[0]);
    } else {
      for (uint32_t i = 0; i < r->count; i++) HEAP_free_huge(gsv, gsv->heap, r->names[i]);
    }
    HEAP_free_huge(gsv, gsv->heap, r->names);
  }
  if (r->key != nullptr) HEAP_free_huge(gsv, gsv->heap, r->key);
  HEAP_free(gsv, gsv->heap, r);
  return kKbGwOk;
}

}  // namespace

int KbBrowseFree(Gsv* gsv, GwBrowseResult* r) { return BrowseFree(gsv, r, false); }
int KbBrowsePackedFree(Gsv* gsv, GwBrowseResult* r) { return BrowseFree(gsv, r, true); }

GwFindResult* KbFindNew(Gsv* gsv, uint32_t total, const std::vector<std::string>& names) {
  auto* r = static_cast<GwFindResult*>(API_allocbuf(gsv, sizeof(GwFindResult)));
  if (r == nullptr) return nullptr;
  // The total is not checked against the names given. names and count may be read before anything
  // here sets them, so API_allocbuf must hand out a cleared record.
  r->total = total;
  if (!names.empty()) {
    r->names = static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * names.size(), kColour));
    if (r->names == nullptr) {
      KbFindFree(gsv, r);
      return nullptr;
    }
    for (const std::string& n : names) {
      if ((r->names[r->count] = Copy(gsv, n)) == nullptr) {
        KbFindFree(gsv, r);
        return nullptr;
      }
      r->count++;
    }
  }
  return r;
}

int KbFindFree(Gsv* gsv, GwFindResult* r) {
  if (r == nullptr) return kKbGwOk;
  if (r->names != nullptr) {
    for (uint32_t i = 0; i < r->count; i++) HEAP_free_huge(gsv, gsv->heap, r->names[i]);
    HEAP_free_huge(gsv, gsv->heap, r->names);
  }
  API_free(gsv, r);
  return kKbGwOk;
}

GwReadResult* KbReadNew(Gsv* gsv, uint16_t rows, uint16_t fields,
                        const std::vector<const std::string*>& values) {
  auto* r = static_cast<GwReadResult*>(API_allocbuf(gsv, sizeof(GwReadResult)));
  if (r == nullptr) return nullptr;
  const size_t n = static_cast<size_t>(rows) * fields;
  // One slot more than needed keeps the request above zero bytes when there are no fields.
  r->values = static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * (n + 1), kColour));
  if (r->values == nullptr) {
    API_free(gsv, r);
    return nullptr;
  }
  // Cleared slots let KbReadFree skip what was not copied, and a values list shorter than rows x
  // fields leaves the rest null.
  std::memset(r->values, 0, sizeof(char*) * (n + 1));
  r->rows = rows;
  r->fields = fields;
  for (size_t i = 0; i < n && i < values.size(); i++) {
    if (values[i] != nullptr && (r->values[i] = Copy(gsv, *values[i])) == nullptr) {
      KbReadFree(gsv, r);
      return nullptr;
    }
  }
  return r;
}

int KbReadFree(Gsv* gsv, GwReadResult* r) {
  if (r == nullptr) return kKbGwOk;
  if (r->values != nullptr) {
    const size_t n = static_cast<size_t>(r->rows) * r->fields;
    for (size_t i = 0; i < n; i++) {
      if (r->values[i] != nullptr) HEAP_free_huge(gsv, gsv->heap, r->values[i]);
    }
    HEAP_free_huge(gsv, gsv->heap, r->values);
  }
  API_free(gsv, r);
  return kKbGwOk;
}

int KbInfoNew(Gsv* gsv, const GwInfoRequest* request, const GatewayFieldDesc* const* fields,
              GwTableInfo** out) {
  *out = nullptr;
  if (request == nullptr || request->header.size != sizeof(GwInfoRequest)) return kKbGwSize;
  auto* i = static_cast<GwTableInfo*>(API_allocbuf(gsv, sizeof(GwTableInfo)));
  if (i == nullptr) return kKbGwFail;
  if (request->kind == kGwInfoFields) {
    i->field_count = kKbFieldCount;
    // The list is lent, not copied, and KbInfoFree leaves it alone.
    i->fields = fields;
  }
  *out = i;
  return kKbGwOk;
}

int KbInfoFree(Gsv* gsv, GwTableInfo* info) {
  if (info == nullptr) return kKbGwOk;
  if (info->header.size != sizeof(GwTableInfo)) return kKbGwSize;
  API_free(gsv, info);
  return kKbGwOk;
}

long KbInfoFreeEntry(intptr_t context, intptr_t, intptr_t info) {
  return KbInfoFree(KbContext(context), reinterpret_cast<GwTableInfo*>(info));
}

long KbReadFreeEntry(intptr_t context, intptr_t, intptr_t result) {
  return KbReadFree(KbContext(context), reinterpret_cast<GwReadResult*>(result));
}

long KbFindFreeEntry(intptr_t context, intptr_t, intptr_t result) {
  return KbFindFree(KbContext(context), reinterpret_cast<GwFindResult*>(result));
}
