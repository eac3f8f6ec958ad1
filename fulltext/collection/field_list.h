// The collection's field list: the document fields an application may ask
// for, built once at open from the style's document-table schema.
#ifndef FULLTEXT_COLLECTION_FIELD_LIST_H_
#define FULLTEXT_COLLECTION_FIELD_LIST_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Coll;
struct SdbTable;

// Type codes.
inline constexpr int32_t kFieldText = 1;
inline constexpr int32_t kFieldSigned = 2;
inline constexpr int32_t kFieldUnsigned = 3;
inline constexpr int32_t kFieldDate = 4;
inline constexpr int32_t kFieldFloat = 5;
inline constexpr int32_t kFieldDispatch = 6;
// Origins.
inline constexpr int32_t kFieldFromSchema = 1;
inline constexpr int32_t kFieldFromStyle = 2;

struct CollFieldInfo {
  intptr_t zero;
  const char* name;  // points into the schema
  int32_t type;
  int32_t origin;
  int32_t width;  // fixed width, else 0
  int32_t flags;  // 11 constant, else 10
};

// 1 when the schema field is listed, 0 when hidden: names that are empty or
// begin with "_" are hidden, and so is an auxiliary name (third-last
// character "_") beside a var-width field of its base name.
int CollFieldShown(Gsv* gsv, SdbTable* schema, int field, const char* name);
// Builds the list (records and pointer list) of the collection. 0 or -2.
int CollFieldList(Coll* coll);
void CollFieldListFree(Coll* coll);

#endif  // FULLTEXT_COLLECTION_FIELD_LIST_H_
