// State of the high-level API: its handle tables, the per-thread error text,
// servers and paths, and each open database's design cache (internal).
#ifndef PLATFORM_CAIRN_KV_STATE_H_
#define PLATFORM_CAIRN_KV_STATE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/cairn/cairn_types.h"
#include "platform/cairn/design_elements.h"
#include "platform/cairn/formula_eval.h"
#include "platform/cairn/handle_table.h"
#include "platform/cairn/kvapi45.h"
#include "platform/cairn/view_index.h"

namespace kvapi {

inline constexpr char kLocalServer[] = "Local";
inline constexpr char kServersFolder[] = "servers";
inline constexpr char kOutboxFile[] = "mail.box";
inline constexpr char kUserNameSetting[] = "KV_USER_NAME";

struct DbObject {
  CairnDbHandle core = 0;
  std::string server;     // as asked ("" for the data folder)
  std::string path;       // as asked, '\' turned into '/'
  std::string core_path;  // the name given to the core (relative to the data folder)
  std::shared_ptr<const DesignSet> design;
  CairnTime design_time{};
  uint64_t design_signature = 0;
  std::vector<std::shared_ptr<const DesignSet>> retired;  // earlier designs, kept for their records
  std::map<uint32_t, intptr_t> switches;                  // number properties the caller sets (3, 4, 5, ...)
  size_t view_cursor = 0, folder_cursor = 0, form_cursor = 0, field_cursor = 0;
};

struct DocObject {
  KVHANDLE db = 0;
  CairnNoteHandle note = 0;
  intptr_t compute = 0;
  std::string pointer_text;  // the text KVItemGetPointer last handed out
  uint32_t item_cursor = 0, attach_cursor = 0;
};

// An index with no entries, for handles that have opened nothing yet.
std::shared_ptr<const ViewIndex> EmptyViewIndex();

struct IndexObject {
  KVHANDLE db = 0;
  uint32_t view = 0;   // the view's note id, 0 for a search
  std::string search;  // the formula of a search
  uint16_t class_mask = kClassDocument;
  std::string query;  // the full-text query, "" when none
  bool ft_result = false;
  // The full-text search: the provider's search record (a core memory
  // block, 0 until the first search; closed with the index) and its
  // refinement set, and the index as it was before the search restricted it.
  CairnMemHandle ft_record = 0;
  uint16_t ft_refine = 0;
  std::shared_ptr<const ViewIndex> unrestricted;
  bool built = false;
  // The index as built or last refreshed: a snapshot that may be shared
  // with other handles of the same view; never changed once made.
  std::shared_ptr<const ViewIndex> index = EmptyViewIndex();
  int position = -1;  // -1: before the first entry
  uint32_t column_cursor = 0;
};

struct CompositeRecord {
  uint16_t signature;
  std::string body;  // the bytes after the 6-byte head
};

struct CompositeObject {
  KVHANDLE doc = 0;
  std::string item;
  std::vector<CompositeRecord> records;
  std::string fetch_buffer;
};

cairn::HandleTable<DbObject>& Dbs();
cairn::HandleTable<DocObject>& Docs();
cairn::HandleTable<IndexObject>& Indexes();
cairn::HandleTable<CompositeObject>& Composites();

// Sets the calling thread's error text and returns `status`.
KVSTATUS Fail(KVSTATUS status, const std::string& text);
// Maps a core status to the API's, setting the error text; 0 stays 0.
KVSTATUS FromCore(CairnStatus status, const char* doing);
const std::string& LastError();
bool Initialized();
void SetInitialized(bool on);

// API properties.
std::string UserName();
void SetUserName(const std::string& name);
FormulaEnv Env();

// The core's name of a database `path` on `server` (a database name in the
// data folder); KV_ERR_PATH_REFUSED for names that leave it, and
// KV_ERR_SERVER_NOT_FOUND for a server name that cannot be one.
KVSTATUS CorePath(const char* server, const char* path, std::string* out);
// The folder of a server relative to the data folder ("" for "Local").
KVSTATUS ServerFolder(const char* server, std::string* out);

// The design of an open database, read again when the database changed.
std::shared_ptr<const DesignSet> DesignOf(DbObject& db);
// True when a database of that core path is open through the API.
bool IsOpenPath(const std::string& core_path);

// Copies `text` into a fixed field of `size` bytes, cut to fit.
void CopyText(char* out, size_t size, const std::string& text);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_KV_STATE_H_
