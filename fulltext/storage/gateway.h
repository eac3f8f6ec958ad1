// Gateway tables: the entry vocabulary every gateway offers, the records that
// cross its entries, and the built-in gateways (the file-system gateway and
// the read-only stub).
//
// A gateway is a driver of class "Qgw" (driver_manager.h) whose entry table
// pairs entry names with functions. Only the gateway client
// (fulltext/provider/gateway_client.h) calls entries. Every entry takes the
// gateway's context first (the task, or the table's "AppData"), returns a
// 16-bit status (0, -2 failure, -10 a record of the wrong size) and is called
// through API_invoke with pointer-sized arguments. Every record begins with
// SrkArgHeader, whose size word is sizeof the native record.
//
// Results (info, read results, streams and their batches) belong to the
// gateway and are released by the matching Free entry.
#ifndef FULLTEXT_STORAGE_GATEWAY_H_
#define FULLTEXT_STORAGE_GATEWAY_H_

#include <cstdint>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/gsv.h"

inline constexpr char kGatewayClass[] = "Qgw";
inline constexpr char kFileSystemGateway[] = "QuarryFileSystemGateway";
inline constexpr char kStubGateway[] = "QuarryStubROQgw";
inline constexpr char kKbSkbGateway[] = "QuarryKBSkbGateway";
inline constexpr char kKbStdGateway[] = "QuarryKBStdGateway";
inline constexpr char kKbThesGateway[] = "QuarryKBThesGateway";

// Entry slots, in the order DRV_attach resolves kGatewayEntryNames.
enum GatewaySlot : int {
  kGwSessionNew,
  kGwSessionFree,
  kGwTableNew,
  kGwTableFree,
  kGwTableGetInfo,
  kGwTableGetInfoFree,
  kGwTableRead,
  kGwTableReadFree,
  kGwTableExist,
  kGwTableUpdate,
  kGwTableDelete,
  kGwTableFind,
  kGwTableFindFree,
  kGwTableBrowse,
  kGwTableBrowseFree,
  kGwStreamNew,
  kGwStreamRead,
  kGwStreamFree,
  kGwSlotCount,
};
// The 18 entry names, null-terminated.
extern const char* const kGatewayEntryNames[];

// Status of SessionNew for a read-only session.
inline constexpr int kGwReadOnly = 13;
// Info kind asking for the field list.
inline constexpr uint32_t kGwInfoFields = 11;
// Value kinds of a field.
inline constexpr uint32_t kGwKindText = 1;
inline constexpr uint32_t kGwKindStream = 2;

// Token kinds that carry their data in the words: 258 a counted byte run
// (word 1 the count, word 2 the bytes); every other kind but 308, 340 and 341
// carries a NUL-terminated text in word 1.
inline constexpr int16_t kTokenBytes = 258;
inline constexpr int16_t kTokenEnd = -1;

// Message of the stub gateway: a document read through it (field, key, owner).
inline constexpr int kMsgGwStubRead = -26238;

// Session-open record (SessionNew).
struct GwSessionRequest {
  SrkArgHeader header;
  void* owner;
  void* owner_state;
  void* owner_state_coll;  // the owner state again for a collection, else null
  const char* repository;
  const char* user;
  const char* configuration;
};

// Table-open record (TableNew).
struct GwTableRequest {
  SrkArgHeader header;
  void* owner;
  void* owner_state;
  void* owner_state_kb;  // the owner state again for a knowledge base, else null
  const char* table_name;
  const char* option;
  uint32_t flags;  // bit 0 set is refused by the built-in gateways
};

struct GwInfoRequest {
  SrkArgHeader header;
  uint32_t kind;  // kGwInfoFields for the field list
};

struct GatewayFieldDesc {
  const char* name;
  int16_t max_size;  // bytes
  int16_t zero;
  uint32_t kind;  // kGwKindText, kGwKindStream
  uint32_t zero2;
};

struct GwTableInfo {
  SrkArgHeader header;
  uint16_t field_count;
  const GatewayFieldDesc* const* fields;
};

struct GwReadRequest {
  SrkArgHeader header;
  uint32_t row_count;
  const char* const* keys;
  uint16_t field_count;
  const char* const* field_names;
};

struct GwReadResult {
  SrkArgHeader header;
  uint16_t rows;
  uint16_t fields;
  char** values;  // rows x fields texts, row after row
};

struct GwExistRequest {
  SrkArgHeader header;
  uint32_t count;
  const char* const* keys;
  uint8_t* flags;  // count bytes, filled by the entry
};

struct GwUpdateRequest {
  SrkArgHeader header;
  uint32_t row_count;
  const char* const* keys;
  uint16_t field_count;
  const char* const* field_names;
  const char* const* values;  // rows x fields
};

struct GwDeleteRequest {
  SrkArgHeader header;
  uint32_t count;
  const char* const* keys;
};

// Find record (TableFind): kind 1 searches texts, kind 2 lists expansions;
// a key is required.
struct GwFindRequest {
  SrkArgHeader header;
  uint32_t kind;
  const char* key;
  uint32_t maximum;  // names wanted
};

struct GwFindResult {
  SrkArgHeader header;
  uint32_t total;  // every match
  uint32_t count;  // names returned
  char** names;
};

// Browse record (TableBrowse): a window of names around a key or a position.
struct GwBrowseRequest {
  SrkArgHeader header;
  uint32_t mode;
  uint32_t pattern_kind;  // 11: the key is a wildcard pattern
  const char* key;        // or null
  uint32_t position;      // thousandths of the table, without a key
  uint32_t before;        // rows wanted before the key
  uint32_t window;        // rows wanted
};

struct GwBrowseResult {
  uint8_t reserved[12];
  uint32_t total;  // rows
  char* key;
  uint32_t kind;      // 10 positional window, 11 wildcard matches
  uint16_t start;     // thousandths of the total
  uint16_t length;    // thousandths of the total
  int32_t key_index;  // in the window, or -1
  uint32_t count;
  char** names;
};

// Stream-open record (StreamNew).
struct GwStreamRequest {
  SrkArgHeader header;
  void* session;  // the table's session handle, set by the caller
  intptr_t owner_word;
  intptr_t reserved;
  const char* owner_name;  // the owner's name, for messages
  const char* field_name;
  const char* key;  // the document key, in the gateway's character set
  intptr_t reserved2[3];
};

struct GatewayToken {
  int16_t kind;
  intptr_t words[4];
};

struct GatewayTokenBatch {
  SrkArgHeader header;
  uint32_t item_size;   // 0 means sizeof(GatewayToken)
  uint32_t item_count;  // 0 ends the stream
  GatewayToken* items;
};

// A registration record: a gateway's name and its entry table (the class
// name "Qgw", then {name, function} pairs ended by a null name).
struct GatewayRegistration {
  const char* name;
  void* const* table;
};

// The built-in gateways in registration order: the stub, the three
// knowledge-base gateways, the file system. The thesaurus and standard
// knowledge-base entries have a null table until the query layer installs
// them with GatewaySetBuiltin.
int GatewayBuiltins(const GatewayRegistration** out);
// Installs the table of a built-in gateway by name; 0, or -2 for a name that
// is not one of the five.
int GatewaySetBuiltin(const char* name, void* const* table);

// The file-system gateway's field list ("QgwPath", "QgwDate", "QgwFile").
inline constexpr int kFsFieldCount = 3;
extern const GatewayFieldDesc* const kFsFields[];

#endif  // FULLTEXT_STORAGE_GATEWAY_H_
