// Packing of a record-table database into one packed container file, the
// test whether a partition's tables are packed, renaming a table database,
// and the check that a style descriptor and a document table do not both
// own a data file of one name (with the sorted name array it uses).
#ifndef FULLTEXT_COLLECTION_TABLE_PACK_H_
#define FULLTEXT_COLLECTION_TABLE_PACK_H_

#include <cstdint>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kPackCopyPiece = 0x7C00;  // bytes per read of the fallback copy

// Packs `source` into `target`, or in place (target null) through a
// temporary file beside it. 0 or a negative message number; on failure the
// source is whole and no target or temporary file is left.
int TablePack(Gsv* gsv, const char* source, const char* target);
// Copies a member that finds no room in the container to "<target>.<name>".
int StreamCopyToFile(Gsv* gsv, FioHandle source, const char* target, const char* name);
int MemberOpen(Gsv* gsv, FioHandle container, const char* name, FioHandle* out);
// 1 packed, 0 open container, -2 otherwise or on failure.
int PartTableKind(Coll* coll, int32_t number, char* buffer, const char* extension);
// 1 when both the "ddd" and "did" tables are packed, 0 when either is not, -2.
int PartTablesPacked(Coll* coll, int32_t number);
int TableRenameTo(Gsv* gsv, const char* table_path, const char* new_path);
int StyleNameClash(Gsv* gsv, SdbTable* descriptor, SdbTable* documents);
// Sorted arrays of names in the task's collating order.
int NameArrayFind(Gsv* gsv, char** array, int count, int* position, const char* name);
int NameArrayFind(Gsv* gsv, char** array, int count, const char* name);
int NameArrayInsert(Gsv* gsv, char** array, int capacity, int* count, char* name);

// Test seams: replace the final rename of an in-place pack and the close of
// the target (null restores them).
using PackRenameFn = int (*)(Gsv* gsv, const char* from, const char* to);
void TablePackSetRename(PackRenameFn fn);

#endif  // FULLTEXT_COLLECTION_TABLE_PACK_H_
