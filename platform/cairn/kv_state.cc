/*
 * Gives the API's entry points their shared ground: one handle table per object kind, an error
 * text per thread, a start flag and user name behind one mutex, path building, and the cached
 * design of each open database. Failures found here go through Fail and failures of the core
 * through FromCore; both leave a text that LastError returns to the same thread. A caller's server
 * and path pass through CorePath, which gets the folder from ServerFolder and yields the one name
 * used for the core and for IsOpenPath. DesignOf keeps its cache in the DbObject it is given.
 */
#include "platform/cairn/kv_state.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/kv_items.h"

namespace kvapi {

namespace {

// Kinds of the API's handles, beside the core's own.
constexpr auto kDbKind = static_cast<cairn::HandleKind>(9);
constexpr auto kDocKind = static_cast<cairn::HandleKind>(10);
constexpr auto kIndexKind = static_cast<cairn::HandleKind>(11);
constexpr auto kCompositeKind = static_cast<cairn::HandleKind>(12);

// One text per thread, so it needs no lock and a failure on one thread cannot overwrite another's
// message.
thread_local std::string t_error;
// Guards g_initialized and g_user; the mutex is not recursive, so code holding it must not call
// UserName or Initialized.
std::mutex g_mutex;
bool g_initialized = false;
std::string g_user;

}  // namespace

// The four tables are built on first use and never deleted, so they still exist while static
// destructors run at exit.
cairn::HandleTable<DbObject>& Dbs() {
  static auto* t = new cairn::HandleTable<DbObject>(kDbKind);
  return *t;
}
cairn::HandleTable<DocObject>& Docs() {
  static auto* t = new cairn::HandleTable<DocObject>(kDocKind);
  return *t;
}
cairn::HandleTable<IndexObject>& Indexes() {
  static auto* t = new cairn::HandleTable<IndexObject>(kIndexKind);
  return *t;
}
cairn::HandleTable<CompositeObject>& Composites() {
  static auto* t = new cairn::HandleTable<CompositeObject>(kCompositeKind);
  return *t;
}

KVSTATUS Fail(KVSTATUS status, const std::string& text) {
  t_error = text;
  return status;
}

// The reference is to the thread's live string: the next failure on that thread changes what it
// shows.
const std::string& LastError() { return t_error; }

KVSTATUS FromCore(CairnStatus status, const char* doing) {
  // Success returns before t_error is touched, so an earlier message stays in place.
  if (status == CAIRN_NOERROR) return KV_OK;
  KVSTATUS kv;
  const char* what;
  switch (status) {
    case CAIRN_ERR_MEMORY:
      kv = KV_ERR_MEMORY;
      what = "Out of memory";
      break;
    case CAIRN_ERR_BAD_HANDLE:
      kv = KV_ERR_BAD_HANDLE;
      what = "Invalid handle";
      break;
    case CAIRN_ERR_BAD_ARGUMENT:
      kv = KV_ERR_BAD_ARGUMENT;
      what = "Invalid argument";
      break;
    case CAIRN_ERR_BUFFER_TOO_SMALL:
      kv = KV_ERR_BUFFER_TOO_SMALL;
      what = "Buffer too small";
      break;
    case CAIRN_ERR_NO_SUCH_FILE:
      kv = KV_ERR_DB_NOT_FOUND;
      what = "File does not exist";
      break;
    case CAIRN_ERR_PATH_REFUSED:
      kv = KV_ERR_PATH_REFUSED;
      what = "Path is outside the server's folder";
      break;
    case CAIRN_ERR_DB_EXISTS:
      kv = KV_ERR_DB_EXISTS;
      what = "Database already exists";
      break;
    case CAIRN_ERR_NOTE_NOT_FOUND:
      kv = KV_ERR_DOC_NOT_FOUND;
      what = "Document not found";
      break;
    case CAIRN_ERR_NOTE_DELETED:
      kv = KV_ERR_DOC_DELETED;
      what = "Document has been deleted";
      break;
    case CAIRN_ERR_ITEM_NOT_FOUND:
      kv = KV_ERR_ITEM_NOT_FOUND;
      what = "Item not found";
      break;
    case CAIRN_ERR_WRONG_ITEM_TYPE:
      kv = KV_ERR_WRONG_TYPE;
      what = "Item is of another type";
      break;
    case CAIRN_ERR_FORMULA_SYNTAX:
      kv = KV_ERR_FORMULA;
      what = "Formula error";
      break;
    // Damaged, busy and unlisted statuses all become KV_ERR_STORAGE; only the text and the code in
    // it tell them apart.
    case CAIRN_ERR_DB_DAMAGED:
      kv = KV_ERR_STORAGE;
      what = "File is not a database or is damaged";
      break;
    case CAIRN_ERR_DB_BUSY:
      kv = KV_ERR_STORAGE;
      what = "Database is in use by another process";
      break;
    default:
      kv = KV_ERR_STORAGE;
      what = "Database error";
      break;
  }
  char code[16];
  // At least four hex digits, so a status of 0x25 reads "0x0025" in the message.
  std::snprintf(code, sizeof code, "0x%04X", status);
  t_error = std::string(what) + " (" + doing + ", " + code + ")";
  return kv;
}

bool Initialized() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_initialized;
}

void SetInitialized(bool on) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_initialized = on;
}

// The first non-empty source wins: the name set by SetUserName, the setting, then USER. Only the
// last gets the "CN=" prefix, so USER=ann gives "CN=ann", while the other two are returned as they
// stand.
std::string UserName() {
  std::lock_guard<std::mutex> g(g_mutex);
  if (!g_user.empty()) return g_user;
  char buf[256];
  if (CairnEnvGetText(kUserNameSetting, buf, sizeof buf - 1) && buf[0]) return buf;
  const char* user = std::getenv("USER");
  return std::string("CN=") + (user && *user ? user : "Anonymous");
}

void SetUserName(const std::string& name) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_user = name;
}

FormulaEnv Env() {
  FormulaEnv env;
  env.user_name = UserName();
  return env;
}

namespace {

bool IsLocal(const char* server) {
  if (!server || !*server) return true;
  return SameName(server, kLocalServer);
}

}  // namespace

KVSTATUS ServerFolder(const char* server, std::string* out) {
  // Cleared first, so a local server yields "" and a refused name leaves no old folder behind.
  out->clear();
  if (IsLocal(server)) return KV_OK;
  // IsLocal has already taken null and empty names, so building the string and reading s[0] below
  // are valid.
  std::string s(server);
  // A server is one plain folder name.
  if (s.size() > 64 || s == "." || s == ".." || s.find_first_of("/\\:") != std::string::npos || s[0] == '.')
    return Fail(KV_ERR_SERVER_NOT_FOUND, "Server name is not valid: " + s);
  *out = std::string(kServersFolder) + "/" + s;
  return KV_OK;
}

// Server "hub" with path "\sales\a.db" gives "servers/hub/sales/a.db"; on the local server the
// same path gives "sales/a.db".
KVSTATUS CorePath(const char* server, const char* path, std::string* out) {
  if (!path || !*path) return Fail(KV_ERR_BAD_ARGUMENT, "No database path given");
  std::string folder;
  if (KVSTATUS st = ServerFolder(server, &folder)) return st;
  std::string p(path);
  // Backslashes are turned before the split below, or "..\x" would pass as a single
  // harmless-looking part.
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  while (!p.empty() && p[0] == '/') p.erase(0, 1);
  // No part may climb out of the server's folder.
  size_t start = 0;
  // The bound includes p.size() because a trailing slash leaves an empty last part: "a/b/" ends
  // with start at 4, where substr still returns "". Only a part that is exactly ".." is refused,
  // so "a..b" passes.
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..")
      return Fail(KV_ERR_PATH_REFUSED, "Path is outside the server's folder: " + std::string(path));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A path of nothing but slashes is not empty at the first check but is once they are stripped.
  if (p.empty()) return Fail(KV_ERR_BAD_ARGUMENT, "No database path given");
  *out = folder.empty() ? p : folder + "/" + p;
  return KV_OK;
}

// Works from the cheapest test to the dearest: the database's modified time, then the table of
// design notes changed since, then a signature over all design notes, and only then a full read.
std::shared_ptr<const DesignSet> DesignOf(DbObject& db) {
  CairnTime modified{};
  STODbModifiedTime(db.core, &modified);
  if (db.design && CairnTimeCompare(&modified, &db.design_time) == 0) return db.design;
  if (db.design) {
    // Only a change to a design note changes the design; the notes changed
    // since it was last looked at tell, without reading the others.
    CairnTime since = db.design_time, until{};
    CairnMemHandle table = 0;
    CairnStatus st =
        STODbGetModifiedNoteTable(db.core, kClassForm | kClassView | kClassIcon, &since, &until, &table);
    bool changed = st != CAIRN_ERR_NO_MODIFIED_NOTES;
    // With a table in hand, its having a first id decides. A status other than success or "no
    // modified notes" leaves changed true, so doubt leads to the signature scan.
    if (st == CAIRN_NOERROR) {
      CairnNoteId id = 0;
      changed = CairnIdTableNext(table, 1, &id) != 0;
      CairnIdTableFree(table);
    }
    if (!changed) {
      // Moving the time forward lets the next call stop at the first comparison instead of asking
      // for the table again.
      db.design_time = modified;
      return db.design;
    }
  }
  // The design is read again only when a design note changed; its old
  // records stay alive, as callers may hold pointers into them.
  uint64_t signature = 1469598103934665603ull;
  // Folds each design note's id, sequence and deleted flag into one number, so an added, edited or
  // deleted note shows up without its contents being read. The result depends on the order of the
  // scan; the unsigned multiplication wraps by design.
  STODbScanNotes(
      db.core, kClassForm | kClassView | kClassIcon, 1, 0,
      [](const CairnScanNote* n, void* c) {
        auto* h = static_cast<uint64_t*>(c);
        for (uint64_t v : {uint64_t{n->id}, uint64_t{n->oid.sequence}, uint64_t{n->deleted}})
          *h = (*h ^ v) * 1099511628211ull;
        return 0;
      },
      &signature);
  db.design_time = modified;
  // An equal signature keeps the present object, so pointers into it remain those of the current
  // design.
  if (db.design && signature == db.design_signature) return db.design;
  auto set = std::make_shared<DesignSet>();
  // A failed read does not replace a design already held; with none held, the new set is stored
  // regardless, so the result is never null.
  if (ReadDesignSet(db.core, set.get()) == 0 || !db.design) {
    // The old set must be retired before the assignment below, which could otherwise drop its last
    // reference and free records still pointed to.
    if (db.design) db.retired.push_back(db.design);
    db.design = std::move(set);
    db.design_signature = signature;
  }
  return db.design;
}

bool IsOpenPath(const std::string& core_path) {
  bool open = false;
  Dbs().ForEach([&](uint32_t, DbObject* d) {
    // Compared byte for byte, so pass a name made by CorePath, not the caller's own spelling.
    if (d->core_path == core_path) open = true;
  });
  return open;
}

void CopyText(char* out, size_t size, const std::string& text) {
  if (!out || size == 0) return;
  // One byte is kept for the NUL: "Sales" into 5 bytes becomes "Sale". Bytes after the NUL are
  // left as they were.
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace kvapi
