// Record-table databases: a table file that names a descriptor, and the data
// files the descriptor declares, stored as separate files or as members of a
// container file (vdir.h).
//
// A descriptor (`SdbDesc`, read from a control file by sdb_desc.cc) lays the
// rows out as data tables of typed fields. An open table (`SdbTable`) holds
// one I/O handle per data table and per var-width field. Tables are
// reference-counted; a table opened with flag 0x400 is in the session's
// open-table registry under its path, and descriptor tables loaded for
// sharing stay there until SdbRegistrySweep finds them unused.
//
// Every record here lives in the task heap. Functions return 0 or -2 after a
// posted message unless they say otherwise; the message numbers are below.
#ifndef FULLTEXT_STORAGE_SDB_H_
#define FULLTEXT_STORAGE_SDB_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/gsv.h"

struct CdbNode;
struct Driver;

// Open flags of a table.
inline constexpr uint32_t kSdbFindMask = 0x7;  // find mode of IO_findfile (0: 1)
inline constexpr uint32_t kSdbUpdate = 0x10;
inline constexpr uint32_t kSdbCreate = 0x20;
inline constexpr uint32_t kSdbAccess40 = 0x40;  // I/O access bit 0x4
inline constexpr uint32_t kSdbAccess80 = 0x80;  // I/O access bit 0x8
inline constexpr uint32_t kSdbNoIndexUpdate = 0x100;
inline constexpr uint32_t kSdbWritable = 0x200;  // switch handles to update before writes
inline constexpr uint32_t kSdbRegister = 0x400;
inline constexpr uint32_t kSdbCreateNew = 0x800;  // I/O open bit 0x40
inline constexpr uint32_t kSdbSeparate = 0x1000;  // only "$" names are members
inline constexpr uint32_t kSdbStyle = 0x2000;     // descriptor from the style directory
inline constexpr uint32_t kSdbDescOnly = 0x200000;
inline constexpr uint32_t kSdbBorrowed = 0x400000;
inline constexpr uint32_t kSdbExclusive = 0x800000;

// Descriptor flags.
inline constexpr uint32_t kSdbDescPacked = 1;
inline constexpr uint32_t kSdbDescData = 2;  // has the "$$f" table
// "_encrypt": every data byte is stored with its two 4-bit halves exchanged.
// This only keeps text from being read at a glance; it is no protection.
inline constexpr uint32_t kSdbDescScrambled = 4;
inline constexpr uint32_t kSdbDescCollection = 8;

// Storage kinds (low nibble of the type byte) and data types (high nibble).
enum SdbKind : uint8_t {
  kSdbConstant = 1,
  kSdbFixwidth = 2,
  kSdbVarwidth = 3,
  kSdbDispatch = 4,
  kSdbCompound = 5,
  kSdbIndirect = 6,
  kSdbExternal = 7,
  kSdbAutoval = 8,
  kSdbWorm = 9,
};
inline constexpr uint8_t kSdbText = 0x00;
inline constexpr uint8_t kSdbSigned = 0x10;
inline constexpr uint8_t kSdbUnsigned = 0x20;
inline constexpr uint8_t kSdbDate = 0x30;
inline constexpr uint8_t kSdbFloat = 0x40;
inline constexpr uint8_t kSdbXdate = 0x50;

// Field flags.
inline constexpr uint8_t kSdbHexdata = 0x80;
inline constexpr uint8_t kSdbIndexed = 0x40;
inline constexpr uint8_t kSdbCaseSensitive = 0x20;
inline constexpr uint8_t kSdbNofast = 0x10;
inline constexpr uint8_t kSdbNocache = 0x08;
inline constexpr uint8_t kSdbMinmax = 0x04;

inline constexpr uint8_t kSdbMember = 0x80;  // data table or var-width file in the container
inline constexpr int kSdbHeaderSize = 256;   // the "$$$" member
inline constexpr char kSdbHeaderMagic[] = "3.00\n";
inline constexpr char kSdbStandardStem[] = "srk10";
inline constexpr int kSdbNameMax = 3;
inline constexpr int kSdbAuxNameMax = 127;

// Messages of the record tables.
inline constexpr int kMsgSdbNotFound = -32255;      // (path)
inline constexpr int kMsgSdbNoDesc = -32254;        // (name)
inline constexpr int kMsgSdbDescInstance = -32253;  // (name)
inline constexpr int kMsgSdbBadHeader = -32252;     // (path)
inline constexpr int kMsgSdbAuxType = -32251;       // (table, auxiliary)
inline constexpr int kMsgSdbWidth = -32250;         // (table, field, width)
inline constexpr int kMsgSdbNoFields = -32249;      // (table, data table)
inline constexpr int kMsgSdbRegistered = -32248;    // (name)
inline constexpr int kMsgSdbFieldRange = -32247;    // (table, number)
inline constexpr int kMsgSdbNoField = -32246;       // (table, name)
inline constexpr int kMsgSdbExclBegin = -32245;     // (table)
inline constexpr int kMsgSdbExclTwice = -32244;     // (table)
inline constexpr int kMsgSdbExclNone = -32243;      // (table)
inline constexpr int kMsgSdbExclEnd = -32242;       // (table)
inline constexpr int kMsgSdbExclCommit = -32241;    // (table)
inline constexpr int kMsgSdbDescRead = -32227;
inline constexpr int kMsgSdbInstanceMix = -32226;
inline constexpr int kMsgSdbNameLong = -32225;    // (name)
inline constexpr int kMsgSdbFieldTwice = -32224;  // (name)
inline constexpr int kMsgSdbConstDate = -32223;   // (text)
inline constexpr int kMsgSdbDataFields = -32222;
inline constexpr int kMsgSdbTarget = -32221;       // (field)
inline constexpr int kMsgSdbWormPlain = -32220;    // (name)
inline constexpr int kMsgSdbOpenData = -32219;     // (table)
inline constexpr int kMsgSdbWriteHeader = -32218;  // (path)
inline constexpr int kMsgSdbWritable = -32217;
inline constexpr int kMsgSdbShortRead = -32213;    // (read, wanted)
inline constexpr int kMsgSdbShortWrite = -32212;   // (written, wanted)
inline constexpr int kMsgSdbIndexed = -32211;      // (name)
inline constexpr int kMsgSdbMinmaxPlain = -32210;  // (name)
inline constexpr int kMsgSdbNumRecords = -32209;   // (name, "num-records")
inline constexpr int kMsgSdbEmptyRecord = -32208;  // (table, data table)
inline constexpr int kMsgSdbShortFile = -32207;    // (table, data table)
inline constexpr int kMsgSdbClose = -32206;        // (table)
inline constexpr int kMsgSdbNoDriver = -32163;     // ("driver-spec" or "driver-args", field)
inline constexpr int kMsgSdbNoMemory = -32256;
inline constexpr int kMsgSdbInstanceOpen = -32750;  // (path)

struct SdbDataTable;
struct SdbTable;

struct SdbField {
  SdbField* next;
  char* name;
  int16_t width;
  uint8_t type;  // kind | data type
  uint8_t flags;
  SdbDataTable* table;  // the data table that holds the field
  int32_t number;
  int16_t position;  // fixwidth: byte position in the record
  // varwidth and dispatch
  char file[4];  // varwidth: its own file name
  uint32_t max_file_size;
  uint32_t offset;
  uint8_t priority;
  uint8_t member;    // kSdbMember when in the container
  int32_t var_file;  // varwidth: number of its file handle
  // auxiliary field numbers, -1 when none
  int32_t of, sz, fn, rn, ix, mi, mx;
  int32_t target;  // indirect: the target's number
  char* target_name;
  Driver* driver;  // external: bound under "SDBFIELD"
  char* driver_args;
  uint8_t* value;     // constant: the value
  int32_t path_kind;  // autoval
  CdbNode* compound;  // _compound: its section in the descriptor's tree
};

struct SdbDataTable {
  SdbDataTable* next;
  SdbField* fields;
  int32_t number;
  int32_t num_records;  // -1 when not declared
  int32_t max_records;  // -1 when not declared
  uint16_t record_length;
  char name[4];
  uint32_t offset;
  uint32_t max_file_size;
  uint8_t flags;  // kSdbMember
  uint8_t priority;
  Driver* driver;
  char* driver_args;
};

struct SdbFieldSlot {
  SdbDataTable* table;
  SdbField* field;
};

struct SdbDesc {
  SdbFieldSlot* slots;
  SdbDataTable* tables;
  SdbTable* owner;
  int32_t field_count;
  int32_t table_count;
  int32_t var_count;
  uint32_t flags;
  int16_t priority;
  Driver* driver;
  char* driver_args;
  int32_t attach_count;
  CdbNode* tree;  // the descriptor file's tree (compound sections live in it)
};

// What a reader keeps beside an open table (a copy of values it reads
// often), of a kind named by the function that frees it.
using SdbMemoFreeFn = void (*)(Gsv* gsv, void* memo);
struct SdbMemo {
  void* memo;
  SdbMemoFreeFn free;
};
// A slot for each kind: places, word probes, field names, document lengths,
// key runs.
inline constexpr int kSdbMemoSlots = 5;

// One data table's state in an open table: rows, declared maximum, handle.
struct SdbTableSlot {
  uint32_t rows;
  uint32_t max_records;
  FioHandle handle;
};

struct SdbTable {
  SdbDesc* desc;
  char* path;
  const char* name;  // inside `path`
  SdbTableSlot* slots;
  FioHandle* var_handles;
  FioHandle container;
  uint32_t flags;
  int16_t refs;
  // The references that SdbAttach handed out, each counted in the
  // descriptor's attach count too; they leave it with the last reference,
  // so that a descriptor file changed on disk is read again once nothing
  // borrows the loaded one.
  int16_t attaches;
  // Rises with every write to a file of the table: what readers keep
  // beside the table (`memos`, each freed with it by its kind's function)
  // is checked against it.
  uint32_t generation;
  SdbMemo memos[kSdbMemoSlots];
};

// Installs the table layer in the file layer and the runtime's helpers: the
// container driver and every `TableOps` slot the table layer owns. Once per
// process (repeated calls do nothing).
void SdbInstall();

// The table's memo of a kind, or null.
void* SdbMemoFind(SdbTable* table, SdbMemoFreeFn kind);
// Keeps `memo` beside the table until it is closed (one of each kind);
// false, with nothing kept, when every slot holds another kind.
bool SdbMemoKeep(SdbTable* table, void* memo, SdbMemoFreeFn kind);

// Opening, creating and closing.
int SdbOpen(Gsv* gsv, SdbTable** out, const char* path, uint32_t flags);
int SdbCreate(Gsv* gsv, SdbTable** out, const char* path, int probe, uint32_t flags, const char* desc_name);
int SdbAttach(Gsv* gsv, SdbTable** out, const char* desc_name);
int SdbClose(Gsv* gsv, SdbTable* table);
int SdbDrop(Gsv* gsv, SdbTable* table, int remove_file);
// Lowers the count; at 0 closes every file with `close_flags` and frees the
// table and what it owns (-32206 after everything is freed when a close failed).
int SdbRelease(Gsv* gsv, SdbTable* table, int close_flags);

int SdbFieldCount(Gsv* gsv, SdbTable* table);
const char* SdbGetPath(Gsv* gsv, SdbTable* table);
const char* SdbGetName(Gsv* gsv, SdbTable* table);
SdbTable* SdbGetParent(Gsv* gsv, SdbTable* table);
// The slot of a field number, or null after -32247.
const SdbFieldSlot* SdbFieldDesc(Gsv* gsv, SdbTable* table, int number);
// The number of a field by name (case-blind, last first), or -32246 unposted.
int SdbFieldFind(Gsv* gsv, SdbTable* table, const char* name);
int SdbFieldIndex(Gsv* gsv, SdbTable* table, const char* name);
int SdbFieldMarks(Gsv* gsv, SdbTable* table, uint8_t* marks);
int SdbSetFlags(Gsv* gsv, SdbTable* table, uint32_t bits, int set);

// Integers stored little-endian in 1 to 4 bytes.
int32_t SdbGetUInt(const uint8_t* bytes, int width, int is_unsigned);
int SdbPutInt(uint8_t* bytes, int32_t value, int width, int is_unsigned);

// The open-table registry.
SdbTable* SdbFindOpen(Gsv* gsv, const char* name);
int SdbRegister(Gsv* gsv, SdbTable* table, const char* name);
int SdbUnregister(Gsv* gsv, SdbTable* table);
int SdbRegistrySweep(Gsv* gsv);

// Data-file routines of the field kinds.
int SdbFileRead(Gsv* gsv, SdbTable* table, FioHandle handle, int64_t position, int64_t length, void* buffer);
int SdbFileWrite(Gsv* gsv, SdbTable* table, FioHandle handle, int64_t position, int64_t length,
                 const void* bytes);
int SdbFileGrow(Gsv* gsv, FioHandle handle, int64_t size);
int SdbFileWritable(Gsv* gsv, FioHandle handle);
int SdbOpenTarget(Gsv* gsv, SdbTable* table, FioHandle* out, const char* path);

// Descriptors (sdb_desc.cc).
int SdbDescRead(Gsv* gsv, SdbTable* table, char* instance_name, size_t size);
int SdbDescDataTable(Gsv* gsv, SdbTable* table);
int SdbDescComplete(Gsv* gsv, SdbTable* table);
int SdbDescNumber(Gsv* gsv, SdbTable* table);
int SdbAuxField(Gsv* gsv, SdbTable* table, SdbDataTable* data, SdbField* field, int suffix_kind,
                SdbField** out);
uint32_t SdbMaxFileSize(Gsv* gsv, SdbTable* table, int offset_width);
int SdbWriteInstance(Gsv* gsv, const char* path, const char* desc_name, int standard);
// Frees a descriptor, detaching its drivers.
void SdbDescFree(Gsv* gsv, SdbDesc* desc);
// Binds a field library under "SDBFIELD" with "SIZE", "READ", "WRITE", "FILTER".
int SdbfieldAttach(Gsv* gsv, const char* driver_text, Driver** out);

// The 256-byte "$$$" header: encoder and decoder (sdb_desc.cc).
int SdbHeaderEncode(const char* table_path, const char* desc_name, uint8_t* header);
// The descriptor name of a header, or -2 when it does not begin "3.00\n".
int SdbHeaderDecode(const uint8_t* header, char* name, size_t size);

// Table-wide file controls (sdb_control.cc).
using SdbRequest = int (*)(Gsv* gsv, FioHandle* handle, intptr_t argument);
int SdbFieldApply(Gsv* gsv, SdbTable* table, int field, SdbRequest request, intptr_t argument, int recount);
int SdbTableApply(Gsv* gsv, SdbTable* table, SdbRequest request, intptr_t argument, int recount,
                  int container);
int SdbTableIoctl(Gsv* gsv, SdbTable* table, int flags);
// Empties the table: a packed container keeps "$$$" and its member names,
// every data table is left with 0 rows (or its declared count). Rows written
// before it are gone by design; to write a table out use SdbTableControl(1).
int SdbTableFlush(Gsv* gsv, SdbTable* table);
// Synchronises every file with flags | 4, which writes cached data out.
int SdbTableControl(Gsv* gsv, SdbTable* table, int flags);
int SdbFieldSync(Gsv* gsv, SdbTable* table, int field, int flags);
int SdbFieldFlush(Gsv* gsv, SdbTable* table, int field);  // empties the field's files
int SdbTableClose(Gsv* gsv, SdbTable* table, int flags);
int SdbTableSetMode(Gsv* gsv, SdbTable* table, int value, int mask, int set);
int SdbTableRelease(Gsv* gsv, SdbTable* table);
int SdbUpdateBegin(Gsv* gsv, SdbTable* table);
int SdbUpdateEnd(Gsv* gsv, SdbTable* table);
int SdbExclusiveBegin(Gsv* gsv, SdbTable* table);
int SdbExclusiveEnd(Gsv* gsv, SdbTable* table, int commit);
int SdbFieldIoctl(Gsv* gsv, SdbTable* table, int field);
uint32_t SdbProcessId(Gsv* gsv);
int SdbScratchReset(Gsv* gsv);
int SdbScratchDone(Gsv* gsv);
// Recomputes a data table's row count from its file (sdb_table.cc).
int SdbRecount(Gsv* gsv, SdbTable* table, SdbDataTable* data);

// Renames every file of an open table to a new base name and closes it.
int SdbRename(Gsv* gsv, SdbTable* table, const char* new_name);

#endif  // FULLTEXT_STORAGE_SDB_H_
