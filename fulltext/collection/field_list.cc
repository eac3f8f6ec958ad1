/*
 * Builds a collection's field list as one block of records plus a list of pointers into it.
 * CollFieldList walks the schema, leaves out the fields CollFieldShown hides, and converts type
 * bytes with TypeCode; one field of unknown type fails the whole build. The records' names point
 * into the schema, so the schema must stay open while the list is in use. CollFieldListFree
 * releases both parts.
 */
#include "fulltext/collection/field_list.h"

#include <cstring>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr size_t kAuxBaseMax = 63;

// The type code of a schema field's type byte, or -1.
int32_t TypeCode(int type) {
  // The high four bits select the kind; the low four matter here only for text, where they tell
  // dispatch fields apart.
  switch (type & 0xF0) {
    case kSdbText:
      return (type & 0x0F) == kSdbDispatch ? kFieldDispatch : kFieldText;
    case kSdbSigned:
      return kFieldSigned;
    case kSdbUnsigned:
      return kFieldUnsigned;
    case kSdbDate:
    case kSdbXdate:
      return kFieldDate;
    case kSdbFloat:
      return kFieldFloat;
    default:
      return -1;
  }
}

}  // namespace

int CollFieldShown(Gsv* gsv, SdbTable* schema, int, const char* name) {
  if (name == nullptr || name[0] == 0 || name[0] == '_') return 0;
  const size_t len = std::strlen(name);
  // For "body_OF", length 7, name[4] is "_" and the base is "body". The base is never empty,
  // because a three-character match would begin with "_" and has already returned.
  if (len >= 3 && name[len - 3] == '_') {
    char base[kAuxBaseMax + 1];
    size_t n = len - 3;
    if (n > kAuxBaseMax) n = kAuxBaseMax;
    std::memcpy(base, name, n);
    base[n] = 0;
    const int other = SdbFieldFind(gsv, schema, base);
    if (other >= 0 && (SdbFieldType(gsv, schema, other) & 0x0F) == kSdbVarwidth) return 0;
  }
  return 1;
}

int CollFieldList(Coll* coll) {
  Gsv* gsv = coll->task;
  // Frees an earlier list first, so a rebuild does not leak it.
  CollFieldListFree(coll);
  SdbTable* schema = coll->style_ddd;
  const int schema_count = schema != nullptr ? SdbFieldCount(gsv, schema) : 0;
  // The style declares no extra fields yet; they would be counted and
  // appended here (kind 1 text, 2 dispatch, anything else failing the list).
  const int extra_count = 0;
  const int total = schema_count + extra_count;
  // Sized for every schema field, hidden ones included, and for at least one record, so an empty
  // schema does not request zero bytes.
  auto* records = static_cast<CollFieldInfo*>(HEAP_alloc_huge(
      gsv, gsv->heap, sizeof(CollFieldInfo) * static_cast<size_t>(total > 0 ? total : 1), kColourApi));
  if (records == nullptr) return -2;
  int used = 0;
  for (int i = 0; i < schema_count; i++) {
    const char* name = SdbFieldName(gsv, schema, i);
    if (!CollFieldShown(gsv, schema, i, name)) continue;
    const int type = SdbFieldType(gsv, schema, i);
    const int32_t code = type < 0 ? -1 : TypeCode(type);
    if (code < 0) {
      HEAP_free_huge(gsv, gsv->heap, records);
      return -2;
    }
    CollFieldInfo& r = records[used++];
    r.zero = 0;
    r.name = name;
    r.type = code;
    r.origin = kFieldFromSchema;
    r.width = SdbFieldWidth(gsv, schema, i);
    r.flags = (type & 0x0F) == kSdbConstant ? 11 : 10;
  }
  // With nothing listed, this stack slot gives PLIST_set a non-null array, and a null list can
  // only mean a failed allocation.
  void* pointers[1];
  void** list = used > 0
                    ? static_cast<void**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(void*) * used, kColourApi))
                    : pointers;
  if (list == nullptr) {
    HEAP_free_huge(gsv, gsv->heap, records);
    return -2;
  }
  for (int i = 0; i < used; i++) list[i] = &records[i];
  const int rc = PLIST_set(gsv, 0, &coll->field_list, used, list);
  if (list != pointers) HEAP_free_huge(gsv, gsv->heap, list);
  if (rc != 0) {
    HEAP_free_huge(gsv, gsv->heap, records);
    return -2;
  }
  // Stored only on success; each failure after the allocation frees the records itself.
  coll->field_records = records;
  return 0;
}

void CollFieldListFree(Coll* coll) {
  Gsv* gsv = coll->task;
  PLIST_free(gsv, &coll->field_list);
  if (coll->field_records != nullptr) HEAP_free_huge(gsv, gsv->heap, coll->field_records);
  coll->field_records = nullptr;
}
