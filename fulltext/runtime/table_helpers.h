// Table and list helpers of the storage kernel and the partition builder:
// the field-by-field copy between tables, the
// key-tree column map, reading several document-list fields at once, small
// name lists, and two empty build hooks.
//
// The helpers use only the published operations of the table layer and the
// engine API (`TableOps`), which those layers install once per process; until
// then the operations that need them fail with -2. Records and lists here
// live in the task heap; the helper that frees them says so.
#ifndef FULLTEXT_RUNTIME_TABLE_HELPERS_H_
#define FULLTEXT_RUNTIME_TABLE_HELPERS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgFieldTooLarge = -32228;  // (field, size, path)
inline constexpr int kMsgCopyNoMemory = -32256;
inline constexpr long kFieldValueMax = 32767;
inline constexpr long kBulkCopyBytes = 65536;
inline constexpr uint8_t kStorageFixed = 2;  // low nibble of a field's type byte
inline constexpr uint8_t kDlstOwnId = 0x01;  // descriptor flag: the entry's own identifier
inline constexpr uint8_t kDlstIdType = 34;

// One value read from a document list.
struct DlstValue {
  uint8_t type;
  uint8_t data[64];
  int32_t value;  // numeric and date types
};

// Operations of the table layer and the engine API that the helpers call.
struct TableOps {
  // Field descriptor, or null after posting the error.
  void* (*field_desc)(Gsv*, void* table, int field);
  int (*field_range)(Gsv*, void* table, int field, void* desc, long* min, long* max);
  int (*field_type)(Gsv*, void* table, int field);
  int (*field_width)(Gsv*, void* table, int field);
  int (*read_rows)(Gsv*, void* table, int field, long first, long end, void* buffer, size_t size);
  int (*write_rows)(Gsv*, void* table, int field, long first, long end, const void* buffer, size_t size);
  long (*field_size)(Gsv*, void* table, int field, long row);
  int (*field_read)(Gsv*, void* table, int field, long row, void* buffer, size_t size);
  int (*field_write)(Gsv*, void* table, int field, long row, const void* buffer, size_t size);
  const char* (*field_name)(Gsv*, void* table, int field);
  const char* (*table_path)(Gsv*, void* table);
  int (*dlst_read_field)(Gsv*, void* list, long entry, int field, DlstValue* out);
  const char* (*ret_label)(Gsv*, int number);
};
void TableSetOps(const TableOps* ops);

struct DlstFieldDesc {
  int32_t field;
  uint8_t flags;
};

// A name-and-flags list entry.
struct FieldListEntry {
  char* name;  // task heap
  uint32_t flags;
};

// A column description for the key-tree constructor: name and flags first.
struct KeyColumnSpec {
  const char* name;
  uint32_t flags;
  uint32_t reserved[3];
};

// A record whose `count` entries of three words start with a heap text.
struct FieldSetEntry {
  char* text;
  uint32_t a;
  uint32_t b;
};
struct FieldSet {
  void* head;
  int32_t count;
  FieldSetEntry* entries;
};

// Copies a field's values of source rows [first, end) to consecutive
// destination rows from `dest_first`, leaving out rows set in `skip`
// (bit row & 7 of byte row >> 3). 0 or the first error.
int SdbCopyField(Gsv* gsv, void* dest, int dest_field, long dest_first, void* source, int source_field,
                 long first, long end, const uint8_t* skip);
// The column of a key-tree index: as is with flag bit 0, else permuted.
int KeyColumnMap(int flags, int index);
int DlstGetField(Gsv* gsv, void* list, long entry, const DlstFieldDesc* desc, DlstValue* out);
int DlstGetFields(Gsv* gsv, void* list, long entry, const DlstFieldDesc* descs, DlstValue* out, int count);
// A task heap list of names and low flag bits; flag 1 adds the retrieval label
// 2 (bit 0x100, and bit 0 with flag 2). *count is updated. 0 or -2 (nothing
// left allocated).
int FieldListFromRecords(Gsv* gsv, const KeyColumnSpec* records, FieldListEntry** out, uint8_t* count,
                         int flags);
int FieldListDup(Gsv* gsv, const FieldListEntry* list, int count, FieldListEntry** out);
void FieldListFree(Gsv* gsv, FieldListEntry* list, int count);
void FieldSetFree(Gsv* gsv, FieldSet* record);
int BuildHookPre(void* build_state);
int BuildHookPost(void* build_state);

#endif  // FULLTEXT_RUNTIME_TABLE_HELPERS_H_
