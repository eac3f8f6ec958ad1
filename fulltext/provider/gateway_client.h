// The gateway client: the task's gateway registry and the access operations
// through which collections and knowledge bases use gateways (sessions,
// tables, keyed reads and writes, document token streams).
//
// The registry is made on first use, registers the built-in gateways and
// attaches the file-system gateway as the default; an application gateway
// registered with the default word yes replaces it. Its release is an exit
// function of the task.
//
// Ownership: every Qgw...New result is freed by its Qgw...Free, tables and
// streams before their session. A session whose gateway cannot be attached
// reads through the read-only stub gateway instead (status 14). Statuses are
// the gateway entry's 16-bit answer, or -2 when the entry is missing.
#ifndef FULLTEXT_PROVIDER_GATEWAY_CLIENT_H_
#define FULLTEXT_PROVIDER_GATEWAY_CLIENT_H_

#include <cstdint>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/storage/gateway.h"

// The answer of QgwSessionNew when the stub gateway stands in.
inline constexpr int kQgwStubUsed = 14;
// Gateway missing: Warn when the stub stands in, Error when it is missing too
// (gateway name, owner name).
inline constexpr int kMsgQgwNoGateway = -26239;

// An application gateway: its context value ("AppData"), its name and its
// functions (null when absent), and the default word (kSrkYes makes it the
// task's default gateway).
struct GatewayRecord {
  SrkArgHeader header;
  void* app_data;
  const char* name;
  void* session_new;
  void* session_free;
  void* table_new;
  void* table_free;
  void* table_get_info;
  void* table_get_info_free;
  void* table_read;
  void* table_read_free;
  void* table_exist;
  void* table_update;
  void* table_delete;
  void* stream_new;
  void* stream_free;
  void* stream_read;
  int32_t default_word;
};

struct GatewayRegistry {
  void* root;
  Driver* default_gateway;
};

struct QgwSession {
  void* handle;  // the gateway's session handle
  GatewayRegistry* registry;
  void* owner;  // a knowledge-base link or a collection
  void* owner_state;
  int32_t owner_is_collection;
  Driver* gateway;
  char* gateway_name;
  char* repository;  // the three texts of the description
  char* user;
  char* configuration;
  char* table_name;
  char* further;  // the description's key field
  GatewayCopy* options;
  char* charmap_name;
  void* charmap;  // null: texts pass unconverted
};

struct QgwField {
  char* name;
  uint32_t kind;
  int16_t size;
  int16_t zero;
};

struct QgwTable {
  void* handle;  // the gateway's table handle
  QgwSession* session;
  char* name;
  uint16_t field_count;
  QgwField* fields;
};

struct QgwReadResult {
  uint16_t rows;
  uint16_t columns;
  char** values;                 // rows x columns texts
  Heap* heap;                    // converted values, or null
  GwReadResult* gateway_result;  // kept while no conversion took place
};

struct QgwStream {
  void* handle;  // the gateway's stream handle
  QgwTable* table;
  QgwSession* session;
  Driver* gateway;
  void* charmap;
  GatewayTokenBatch* block;  // the current block
  uint32_t next;             // the next token of the block
  GatewayTokenBatch one;     // a one-token block over `token`
  GatewayToken token;
  char* buffer;
  uint32_t buffer_size;
  uint32_t factor;
  char* text;
};

// Collections name themselves in messages through this hook of the
// collection layer; knowledge bases are "<kbase>".
using QgwOwnerNameFn = const char* (*)(Gsv* gsv, void* owner);
void QgwSetOwnerName(QgwOwnerNameFn fn);

// 0 or -2. Made once per task.
int GatewayRegistryInit(Gsv* gsv);
// Builds and registers an application gateway's table; with the default
// word yes it becomes the default gateway. 0 or -2.
int GatewayRegister(Gsv* gsv, const GatewayRecord* record);
// A named gateway, or the default for a null name; one reference, released
// with DRV_detach. 0 or -2.
int GatewayAttach(Gsv* gsv, const char* name, Driver** out);

// `description` (a gateway description file) may be null; its gateway name
// wins over `gateway_name`. 0, 14 (the stub stands in), the SessionNew
// entry's non-negative status, or -2 with *out null.
int QgwSessionNew(Gsv* gsv, void* owner, QgwSession** out, const char* description, const char* gateway_name,
                  void* owner_state, int owner_is_collection);
int QgwSessionFree(Gsv* gsv, QgwSession* session);
int QgwTableNew(Gsv* gsv, QgwSession* session, QgwTable** out, const char* name);
int QgwTableFree(Gsv* gsv, QgwTable* table);
int QgwTableGetInfo(Gsv* gsv, QgwTable* table, GwTableInfo** out);
int QgwTableGetInfoFree(Gsv* gsv, QgwTable* table, GwTableInfo* info);
int QgwTableRead(Gsv* gsv, QgwTable* table, GwReadRequest* request, QgwReadResult** out);
int QgwTableReadFree(Gsv* gsv, QgwTable* table, QgwReadResult* result);
int QgwTableExist(Gsv* gsv, QgwTable* table, GwExistRequest* request);
int QgwTableUpdate(Gsv* gsv, QgwTable* table, GwUpdateRequest* request);
int QgwTableDelete(Gsv* gsv, QgwTable* table, GwDeleteRequest* request);
int QgwTableFind(Gsv* gsv, QgwTable* table, void* request, void** out);
int QgwTableFindFree(Gsv* gsv, QgwTable* table, void* result);
int QgwTableBrowse(Gsv* gsv, QgwTable* table, void* request, void** out);
int QgwTableBrowseFree(Gsv* gsv, QgwTable* table, void* result);
// The request's session word is set here; its owner name is filled from the
// session when null.
int QgwStreamNew(Gsv* gsv, QgwTable* table, QgwStream** out, GwStreamRequest* request);
// 0 with the next block (a block of count 0 ends the document), or the
// entry's failure.
int QgwStreamRead(Gsv* gsv, QgwStream* stream, GatewayTokenBatch** out);
int QgwStreamFree(Gsv* gsv, QgwStream* stream);

#endif  // FULLTEXT_PROVIDER_GATEWAY_CLIENT_H_
