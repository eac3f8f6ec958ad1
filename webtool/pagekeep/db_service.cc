/*
 * Runs all database work on one service thread and keeps the open databases and views cached for
 * it. Other threads post an opcode and eight argument words into a single slot through db_call;
 * db_service_loop takes the call, run_db_opcode unpacks the words and dispatches, and the result
 * goes back through the same slot. Databases are found by path or by replica id, and views by name
 * or note id, each opened on first use and then reused. Cache entries are owned by the server
 * state, so pointers to them last only until close_all_databases. The first cached open starts the
 * API, and the loop ends it when stop is set.
 */
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/doc_fields.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/server_text.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/commands.h"
#include "webtool/pagekeep/db_router.h"
#include "webtool/pagekeep/scheduler.h"
#include "webtool/pagekeep/navigators.h"
#include "webtool/pagekeep/view_operations.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/replica_serving.h"
#include "webtool/pagekeep/templates.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {

namespace {

// How long the service thread and a caller watch the slot before sleeping.
constexpr auto kSlotWatch = std::chrono::microseconds(200);

// A database holding a form of this name becomes the repository database when it is made current.
constexpr char kReplicaForm[] = "Web Element Replica";
constexpr char kCreditsForm[] = "Pagekeep Navigator: Credits";
// Compared with ">" before a new entry is added, so the cache can reach eleven entries; the open
// after that empties it and leaves one.
constexpr size_t kMostCachedDatabases = 10;
// The fourth nested replica lookup gives up, which ends a chain of ids and paths that keep leading
// to one another.
constexpr int kMostReplicaDepth = 3;
constexpr size_t kMostHeader = 4095;

// Process-wide, used on the service thread only.
bool g_api_started = false;
int g_replica_depth = 0;
// Each cursor is shared by all databases, so two walks over view names cannot be interleaved; a
// walk has to start with mode 1 or 2 to begin at the top.
size_t g_view_cursor = 0;
size_t g_form_cursor = 0;

// The check is an assert and vanishes when NDEBUG is defined; the cast to void then keeps the
// parameter from counting as unused.
void CheckServiceThread(const ThreadHandle* handle) {
  (void)handle;
  assert(handle->state->service_thread.load() == std::this_thread::get_id());
}

// Gives one spelling to paths written with either slash, so "a\b.sto" and "a/b.sto" share a cache
// entry. Null becomes an empty string.
std::string Slashes(const char* path) {
  std::string out = path != nullptr ? path : "";
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Builds the name from the most specific parts present: text2 "Sales" with text3 "East" gives
// "Sales/East", text2 alone gives "Sales", and with neither the plain name is used.
template <typename Record>
std::string DisplayName(const Record& rec) {
  if (rec.text3[0] != '\0') return std::string(rec.text2) + "/" + rec.text3;
  if (rec.text2[0] != '\0') return rec.text2;
  return rec.name;
}

std::string Without(std::string text, const char* characters) {
  std::erase_if(text, [&](char c) { return std::strchr(characters, c) != nullptr; });
  return text;
}

bool HasReplicaForm(KVHANDLE db) { return tr_KVFormLocateByName(db, kReplicaForm) != 0; }

// The repository pointer moves only when the new current database has the replica form; otherwise
// the earlier repository stays.
void MakeCurrent(ServerState* state, DbCacheEntry* entry) {
  state->current_db = entry;
  if (entry->handle != 0 && HasReplicaForm(entry->handle)) state->repository_db = entry;
}

// Reached from the first database_open_cached, so the API starts on the service thread. A failed
// start shows a message, sets stop and ends the process; a failure to make the default databases
// is only logged.
void StartApi(ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (KVInit(KV_VERSION, 0, 0, 0) != KV_OK) {
    MessageBoxA(nullptr, "Cannot initialize CAIRN configuration or DLLs. Exiting!",
                "Pagekeep Error Condition Encountered", MB_OK | MB_SETFOREGROUND);
    state->stop = 3;
    end_process(-1);
  }
  KVSetProperty(KV_PROP_QUIET, 1);
  KVSetProperty(KV_PROP_DEFAULT_SERVER, reinterpret_cast<intptr_t>("Local"));
  KVSetProperty(KV_PROP_KEEP_OPEN, 1);
  g_api_started = true;
  // A first start finds no databases of its own: make the missing ones.
  std::string error;
  if (webtool::create_default_databases(webtool::default_databases(), &error) != KV_OK) {
    server_log(state, "The tool's databases could not be made: %s", error.c_str());
  }
}

// Keeps the view entries with their names and columns and zeroes only the index, which tells
// view_cache_get to open a new one.
void CloseViews(DbCacheEntry& entry) {
  for (auto& view : entry.views) {
    if (view->index != 0) KVIndexClose(view->index);
    view->index = 0;
  }
}

// Deletes every document of the clipboard database.
void EmptyClipboard() {
  KVHANDLE db = 0;
  if (tr_KVDatabaseOpen("Local", webtool::kClipboardDatabase, 0, &db) != KV_OK) return;
  KVHANDLE index = 0;
  if (KVIndexOpen(db, &index) == KV_OK) {
    if (tr_KVIndexSearch(index, "Select @All", 0, 0) == KV_OK) {
      // The ids are gathered first and deleted afterwards, so the index is not walked while its
      // documents disappear.
      std::vector<uint32_t> notes;
      uint32_t note = 0;
      uint32_t level = 0;
      uint32_t mode = KV_NAV_POSITION;
      uint32_t step = KV_NAV_BACK;
      while (KVIndexNavigate(index, mode, step, &note, &level) == KV_OK && notes.size() < 1000000) {
        // Category rows stand for no document and have nothing to delete.
        if (note != KV_CATEGORY_NOTE_ID) notes.push_back(note);
        mode = KV_NAV_NEXT;
        step = 0;
      }
      for (uint32_t id : notes) KVDocumentDelete(db, id, 0);
    }
    KVIndexClose(index);
  }
  KVDatabaseClose(db, 0);
}

// On success rec holds the matching record; on failure it may hold the last one read, so use it
// only after true.
template <typename Record, typename List>
bool FindListRecord(KVHANDLE db, List list, uint32_t id, Record* rec) {
  for (uint32_t mode = KV_LIST_FIRST; list(db, mode, rec) == KV_OK; mode = KV_LIST_NEXT) {
    if (rec->note_id == id) return true;
  }
  return false;
}

// Compares the composed display name, so a name such as "Sales/East" is found even when no single
// field of the record holds it. Returns 0 when nothing matches.
template <typename Record, typename List>
uint32_t WalkForName(KVHANDLE db, List list, const char* name) {
  Record rec{};
  for (uint32_t mode = KV_LIST_FIRST; list(db, mode, &rec) == KV_OK; mode = KV_LIST_NEXT) {
    if (DisplayName(rec) == name) return rec.note_id;
  }
  return 0;
}

// Orders by byte value, so "Zeta" comes before "alpha". An entry with an equal name goes behind
// those already there.
void InsertSorted(std::vector<NameListEntry>& list, NameListEntry entry) {
  auto at =
      std::upper_bound(list.begin(), list.end(), entry, [](const NameListEntry& a, const NameListEntry& b) {
        return std::string_view(a.name) < std::string_view(b.name);
      });
  list.insert(at, std::move(entry));
}

// Modes 1 and 2 restart the walk and any other mode continues it. Null outputs are skipped, and
// past the end they are left untouched.
uint32_t NextEntry(const std::vector<NameListEntry>& list, size_t& cursor, uint32_t mode, std::string* name,
                   uint32_t* note_id, uint16_t* kind) {
  if (mode == 1 || mode == 2) cursor = 0;
  if (cursor >= list.size()) return kNoMoreEntries;
  const NameListEntry& entry = list[cursor++];
  if (name != nullptr) *name = entry.name;
  if (note_id != nullptr) *note_id = entry.note_id;
  if (kind != nullptr) *kind = entry.kind;
  return 0;
}

}  // namespace

intptr_t db_call(ThreadHandle* handle, uint16_t opcode, intptr_t a0, intptr_t a1, intptr_t a2, intptr_t a3,
                 intptr_t a4, intptr_t a5, intptr_t a6, intptr_t a7) {
  ServerState* state = handle->state;
  // The service thread would wait for itself here, since no other thread empties the slot.
  assert(state->service_thread.load() != std::this_thread::get_id());
  // The GUI thread keeps serving while it waits for its turn too: the call
  // before it may be showing a prompt on the GUI.
  std::unique_lock call(state->slot_lock, std::defer_lock);
  // Holding slot_lock until return gives the slot one caller at a time, so the arguments and
  // result of two calls cannot mix.
  if (kro::ui::OnGuiThread()) {
    kro::ui::WaitServingGui([&] { return call.try_lock(); });
  } else {
    call.lock();
  }
  RequestSlot& slot = state->slot;
  std::unique_lock lock(slot.lock);
  slot.args = {a0, a1, a2, a3, a4, a5, a6, a7};
  slot.result = -1;
  slot.taken = false;
  slot.opcode = opcode;
  // Released before the notification so the woken service thread can take the lock at once.
  lock.unlock();
  slot.changed.notify_all();
  lock.lock();
  // A call is over when its opcode is back to 0, or when stop is set and nobody has taken it. A
  // taken call is waited for even at stop, because it may still write through the caller's
  // pointers.
  auto settled = [&] { return slot.opcode == 0 || (state->stop != 0 && !slot.taken); };
  if (kro::ui::OnGuiThread()) {
    // The condition below takes this lock itself, so it must not be held while waiting.
    lock.unlock();
    kro::ui::WaitServingGui([&] {
      std::lock_guard check(slot.lock);
      return settled();
    });
    lock.lock();
  } else {
    // Most calls are short: a moment's watch saves the caller a sleep and
    // the wake-up after it.
    const auto watch_until = std::chrono::steady_clock::now() + kSlotWatch;
    while (!settled() && std::chrono::steady_clock::now() < watch_until) {
      // Dropped around the yield, or the service thread could not take the call or store its
      // result during the watch.
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    while (!settled()) slot.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (slot.opcode != 0) {  // withdrawn at stop before the service thread took it
    slot.opcode = 0;
    return -1;
  }
  return slot.result;
}

// The thread id is stored before the loop starts because the loop's first database open already
// checks it.
void db_service_thread(const char* command_line) {
  std::string argument;
  ThreadHandle* handle = thread_entry_open(command_line, &argument);
  if (handle == nullptr) return;
  ServerState* state = handle->state;
  state->service_thread = std::this_thread::get_id();
  setenv("TMP", (state->program_dir + "/wtemp").c_str(), 1);
  db_service_loop(handle);
  thread_handle_close(handle);
}

void db_service_loop(ThreadHandle* handle) {
  ServerState* state = handle->state;
  // Opened before any request is taken, which also starts the API that the direct KV opcodes rely
  // on.
  database_open_cached("Local", webtool::kConfigDatabase, handle);
  RequestSlot& slot = state->slot;
  for (;;) {
    std::unique_lock lock(slot.lock);
    // The next caller often posts at once: watch the slot a moment before
    // sleeping on it.
    const auto watch_until = std::chrono::steady_clock::now() + kSlotWatch;
    while (slot.opcode == 0 && state->stop == 0 && std::chrono::steady_clock::now() < watch_until) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    while (slot.opcode == 0 && state->stop == 0) slot.changed.wait_for(lock, std::chrono::milliseconds(10));
    // Checked under the lock and before the opcode, so a call posted but not yet taken at stop
    // stays for its caller to withdraw.
    if (state->stop != 0) break;
    const uint16_t opcode = slot.opcode;
    // Copied while the lock is held, so the call itself can run without it and waiting callers can
    // look at the slot.
    const std::array<intptr_t, 8> args = slot.args;
    slot.taken = true;
    if (opcode == kOpExpandTemplate) slot.result = 1;
    lock.unlock();
    const intptr_t result = run_db_opcode(handle, opcode, args.data());
    lock.lock();
    slot.result = result;
    // Zero is the sign that the result is ready, so it is set under the same lock as the result.
    slot.opcode = 0;
    slot.taken = false;
    lock.unlock();
    slot.changed.notify_all();
  }
  // The order matters: the cached handles are closed first, then EmptyClipboard opens the
  // clipboard database on a handle of its own, and only then may the API end.
  std::lock_guard guard(state->state_lock);
  close_all_databases(handle);
  EmptyClipboard();
  KVTerm(0);
  g_api_started = false;
}

// The argument words carry plain numbers or pointers, and their meaning depends on the opcode.
// Pointers go straight into the caller's memory, which stays valid because db_call does not return
// while a taken call runs. An unknown opcode gives -1, the same value as a withdrawn call.
intptr_t run_db_opcode(ThreadHandle* handle, uint16_t opcode, const intptr_t* a) {
  CheckServiceThread(handle);
  auto text = [&](int i) { return reinterpret_cast<const char*>(a[i]); };
  auto word = [&](int i) { return static_cast<uint32_t>(a[i]); };
  auto out = [&](int i) { return reinterpret_cast<uint32_t*>(a[i]); };
  // Widened with its sign, so 0x80000107 arrives as -2147483385 in a 64-bit word; casting back to
  // uint32_t restores the status.
  auto status = [](KVSTATUS s) { return static_cast<intptr_t>(static_cast<int32_t>(s)); };
  if (opcode != kOpPageTag) service_calls_taken.fetch_add(1);
  switch (opcode) {
    case kOpViewCacheGet:
      // The cache still owns the entry behind this pointer; the caller must not free it or keep it
      // past close_all_databases.
      return reinterpret_cast<intptr_t>(view_cache_get(word(0), word(1), handle));
    case kOpDatabaseOpenCached:
      return reinterpret_cast<intptr_t>(database_open_cached(text(0), text(1), handle));
    case kOpIndexOpen:
      return status(KVIndexOpen(word(0), reinterpret_cast<KVHANDLE*>(a[1])));
    case kOpIndexSearch:
      return status(tr_KVIndexSearch(word(0), text(1), word(2), word(3)));
    case kOpIndexNavigate:
      return status(KVIndexNavigate(word(0), word(1), word(2), out(3), out(4)));
    case kOpDocumentOpen:
      return status(KVDocumentOpen(word(0), word(1), word(2), reinterpret_cast<KVHANDLE*>(a[3])));
    case kOpItemFetch:
      return status(tr_KVItemFetch(word(0), text(1), word(2), out(3), out(4), reinterpret_cast<void*>(a[5])));
    case kOpItemPut:
      return status(tr_KVItemPut(word(0), text(1), word(2), word(3), word(4),
                                 reinterpret_cast<const void*>(a[5]), word(6)));
    case kOpSetEnvironment:
      return status(tr_KVSetEnvironmentString(text(0), text(1), word(2)));
    case kOpGetEnvironment:
      return status(tr_KVGetEnvironmentString(text(0), word(1), reinterpret_cast<char*>(a[2])));
    case kOpIndexKeySearch:
      return status(tr_KVIndexKeySearch(word(0), word(1), reinterpret_cast<KVKEY*>(a[2]), out(3), out(4)));
    case kOpServeReplicaElement:
      return serve_replica_element(text(0), reinterpret_cast<const webtool::ReplicaUrl*>(a[1]), handle);
    case kOpNothing:
      return 1;
    case kOpPostReplicaPage:
      return post_replica_page(text(0), reinterpret_cast<const webtool::ReplicaUrl*>(a[1]), handle);
    case kOpDocumentClose:
      return status(KVDocumentClose(word(0), word(1)));
    case kOpViewGetCached:
      return reinterpret_cast<intptr_t>(view_get_cached(word(0), text(1), handle));
    case kOpIndexRefresh:
      return status(KVIndexRefresh(word(0)));
    case kOpIndexClose:
      return status(KVIndexClose(word(0)));
    case kOpRouteDbRequest: {
      // The request itself (a posted form's body) travels in the third word.
      RequestEvent* const outer = handle->event;
      // A zero third word leaves the handle's own event in place.
      if (a[2] != 0) handle->event = reinterpret_cast<RequestEvent*>(a[2]);
      const intptr_t result =
          route_db_request(text(0), reinterpret_cast<const webtool::DbUrl*>(a[1]), handle);
      // The posted event belongs to this one call, so the handle gets its earlier event back
      // before the next call.
      handle->event = outer;
      return result;
    }
    case kOpExpandTemplate: {
      auto* context = reinterpret_cast<TemplateContext*>(a[0]);
      if (context != nullptr && text(2) != nullptr)
        expand_template(context, reinterpret_cast<FILE*>(a[1]), text(2));
      return 1;
    }
    case kOpPageTag: {
      // The caller frees the text (free). A third word, when given, gets the
      // files the bar is made from as they were before it was made.
      if (a[2] != 0) {
        *reinterpret_cast<std::vector<FileStamp>*>(a[2]) = file_stamps(page_tag_sources(handle, text(0)));
      }
      const std::string bar = page_tag(handle, text(0), text(1));
      // The local string ends with this block, so the text leaves as a separate heap copy.
      return reinterpret_cast<intptr_t>(strdup(bar.c_str()));
    }
    case kOpSchedulesRedirect:
      return schedules_redirect(text(0), text(1), handle);
    case kOpSchedulePage:
      return schedule_page(text(0), text(1), handle);
    case kOpDashboardFrame:
      return dashboard_frame(text(0), text(1), handle);
    case kOpFindWebElement:
      return find_web_element(text(0), handle);
    case kOpRunDueSchedules:
      return run_due_schedules(handle);
    default:
      return -1;
  }
}

// Looks for the server and path in the cache, then opens the path, then tries the path as a
// replica id. A database found or opened here also becomes the current one. Null means that no way
// worked or that an argument was null.
DbCacheEntry* database_open_cached(const char* server, const char* path, ThreadHandle* handle) {
  CheckServiceThread(handle);
  ServerState* state = handle->state;
  if (!g_api_started) StartApi(handle);
  if (server == nullptr || path == nullptr) return nullptr;
  const std::string wanted = Slashes(path);
  for (auto& entry : state->db_cache) {
    // Both parts must match exactly, letter case included, so "Mail.sto" and "mail.sto" get
    // separate entries.
    if (entry->server != server || entry->path != wanted) continue;
    // close_database_handles leaves entries with a zero handle; reopening in place keeps the
    // title, the views and pointers to the entry valid.
    if (entry->handle == 0) {
      KVHANDLE db = 0;
      if (tr_KVDatabaseOpen(server, wanted.c_str(), 128, &db) != KV_OK) return nullptr;
      entry->handle = db;
    }
    MakeCurrent(state, entry.get());
    return entry.get();
  }
  KVHANDLE db = 0;
  if (tr_KVDatabaseOpen(server, wanted.c_str(), 128, &db) != KV_OK) {
    return database_open_by_replica(server, path, handle);
  }
  // The note id of the credits form is written as decimal text, replacing the file. This happens
  // only when a database enters the cache, not on a cache hit.
  if (uint32_t credits = tr_KVFormLocateByName(db, kCreditsForm); credits != 0) {
    if (FILE* file = std::fopen("htmdata/applin.pro", "w"); file != nullptr) {
      std::fprintf(file, "%" PRIu32, credits);
      std::fclose(file);
    }
  }
  auto entry = std::make_unique<DbCacheEntry>();
  entry->server = server;
  entry->path = wanted;
  entry->handle = db;
  char title[KV_MAX_PATH] = {};
  if (tr_KVDatabaseGetProperty(db, KV_DBPROP_TITLE, title) == KV_OK) entry->title = title;
  KVREPLICAID id{};
  if (KVDatabaseGetProperty(db, KV_DBPROP_REPLICA_ID, &id) == KV_OK) {
    char text[40];
    // The words are not padded: 0x85256a1b and 0x12 give "85256a1bg12". The lookup by replica id
    // compares with this text, so the two formats must stay alike.
    std::snprintf(text, sizeof text, "%lxg%lx", static_cast<unsigned long>(id.w[0]),
                  static_cast<unsigned long>(id.w[1]));
    entry->replica_id = text;
  }
  default_navigator_create(entry.get(), nullptr);
  // Makes room by closing everything, not just the oldest entry, so entry and view pointers from
  // earlier calls end here. The new entry is not in the list yet and survives.
  if (state->db_cache.size() > kMostCachedDatabases) close_all_databases(handle);
  state->db_cache.push_back(std::move(entry));
  // Entries are held by unique_ptr, so this address stays good when the list grows.
  DbCacheEntry* made = state->db_cache.back().get();
  MakeCurrent(state, made);
  return made;
}

// Tries the ids in the cache first, then parses the id and asks the API for the path. The path
// goes back to database_open_cached, which may find the database already cached or, if the open
// fails, call this again one level deeper.
DbCacheEntry* database_open_by_replica(const char* server, const char* replica_id, ThreadHandle* handle) {
  CheckServiceThread(handle);
  ServerState* state = handle->state;
  // How deep the two lookups call each other; a lookup that returns is
  // counted out again, found or not.
  struct Depth {
    Depth() { ++g_replica_depth; }
    ~Depth() { --g_replica_depth; }
  } depth;
  if (g_replica_depth > kMostReplicaDepth) return nullptr;
  // With an empty cache the API may not have been started yet; opening the configuration database
  // starts it.
  if (state->db_cache.empty() && database_open_cached("Local", webtool::kConfigDatabase, handle) == nullptr) {
    return nullptr;
  }
  for (auto& entry : state->db_cache) {
    // Cached ids are in lower case, so an id in capitals misses here. It is still parsed below,
    // and its path then leads to the same entry.
    if (entry->server == server && entry->replica_id == replica_id) {
      MakeCurrent(state, entry.get());
      return entry.get();
    }
  }
  // "%lxg%lx", each word at most eight hexadecimal digits.
  KVREPLICAID id{};
  const char* at = replica_id;
  for (int word = 0; word < 2; ++word) {
    size_t digits = 0;
    uint32_t value = 0;
    // Reads up to nine digits so that a word that is too long shows as nine and is refused below.
    // For "1fg2" the first word is 1 * 16 + 15 = 31, the g ends it, and the second is 2.
    while (std::isxdigit(static_cast<unsigned char>(at[digits])) && digits < 9) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(at[digits])));
      value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
      ++digits;
    }
    if (digits == 0 || digits > 8) return nullptr;
    id.w[word] = value;
    at += digits;
    if (word == 0) {
      if (*at != 'g' && *at != 'G') return nullptr;
      ++at;
    }
  }
  char path[KV_MAX_PATH] = {};
  if (tr_KVDatabaseLocateByReplicaid(server, nullptr, &id, 1, nullptr, path) != KV_OK) return nullptr;
  return database_open_cached(server, path, handle);
}

// A name wins over a number: text "12" opens a view named "12" if there is one, and otherwise the
// view with note id 12.
ViewCacheEntry* view_get_cached(KVHANDLE database, const char* name, ThreadHandle* handle) {
  if (name == nullptr) return nullptr;
  uint32_t id = view_by_name(database, name);
  if (id == 0) id = note_id_of_text(database, name);
  if (id == 0) return nullptr;
  return view_cache_get(database, id, handle);
}

// Goes from direct lookups to slower walks, views before folders, so a view hides a folder of the
// same name. The walks catch names that match only in their composed form. Returns 0 when nothing
// matches.
uint32_t view_by_name(KVHANDLE database, const char* name) {
  if (uint32_t id = tr_KVViewLocateByName(database, name); id != 0) return id;
  if (uint32_t id = WalkForName<KVVIEWLISTREC>(database, tr_KVViewList, name); id != 0) return id;
  char platform[KV_MAX_TITLE] = {};
  // The length check leaves room for the terminator and for a copy, since the conversion works in
  // place; longer names skip this step.
  if (std::strlen(name) < sizeof platform) {
    std::strcpy(platform, name);
    if (tr_to_platform(platform, sizeof platform) != nullptr) {
      if (uint32_t id = KVFolderLocateByName(database, platform); id != 0) return id;
    }
  }
  return WalkForName<KVVIEWLISTREC>(database, tr_KVFolderList, name);
}

uint32_t note_id_of_text(KVHANDLE database, const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  // The letter g is neither a decimal nor a hexadecimal digit, so finding one means a universal id
  // and not a plain note number.
  if (std::strpbrk(text, "gG") != nullptr) {
    // Four words, each followed by 'g', as document links and forms write it.
    if (KVUNID four{}; unid_parse(text, &four)) {
      uint32_t note = 0;
      return note_id_of_unid(four, &note, database);
    }
    // A universal id: four words of eight hexadecimal digits, 'g' before
    // the last two ("<file>g<note>" as the pages write it).
    KVUNID unid{};
    unsigned values[4] = {};
    char g = 0;
    int used = 0;
    // The count is 5 because %n is not counted. The used length is read only after all five fields
    // matched, and must reach the end of the text. A full id is 16 digits, g and 16 digits, 33
    // characters.
    if (std::strlen(text) > 40 ||
        std::sscanf(text, "%8x%8x%c%8x%8x%n", &values[0], &values[1], &g, &values[2], &values[3], &used) !=
            5 ||
        (g != 'g' && g != 'G') || text[used] != '\0') {
      return 0;
    }
    unid.file[0] = values[0];
    unid.file[1] = values[1];
    unid.note[0] = values[2];
    unid.note[1] = values[3];
    uint32_t note = 0;
    return KVDocumentLocateByUnid(database, &unid, &note) == KV_OK ? note : 0;
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // The whole text must be a number that fits 32 bits: "12" gives 12, while "12a" and "4294967296"
  // give 0, which callers read as no note.
  if (end == text || *end != '\0' || value > UINT32_MAX) return 0;
  return static_cast<uint32_t>(value);
}

ViewCacheEntry* view_cache_get(KVHANDLE database, uint32_t view_id, ThreadHandle* handle) {
  CheckServiceThread(handle);
  ServerState* state = handle->state;
  DbCacheEntry* owner = nullptr;
  // Counts cache entries looked at, for the log line only: a miss in the second database with
  // three views gives 5.
  size_t passed = 0;
  for (auto& entry : state->db_cache) {
    ++passed;
    // Zero is excluded because entries with closed handles hold it and would match.
    if (entry->handle == database && database != 0) {
      owner = entry.get();
      break;
    }
  }
  if (owner == nullptr) return nullptr;
  for (auto& view : owner->views) {
    ++passed;
    if (view->view_id != view_id) continue;
    // The handles were closed but the entry was kept, so only the index is opened again; names and
    // columns are not read afresh.
    if (view->index == 0) {
      KVHANDLE index = 0;
      if (KVIndexOpen(database, &index) != KV_OK) return nullptr;
      if (KVIndexOpenView(index, 0, view_id, 0) != KV_OK) {
        KVIndexClose(index);
        return nullptr;
      }
      view->index = index;
    }
    return view.get();
  }
  if (state->thread_count >= 4) {
    server_log(state, "Allocating View %zu cache: %s,%s,%" PRIu32, passed, owner->server.c_str(),
               owner->path.c_str(), view_id);
  }
  return view_cache_load(owner, view_id, handle);
}

// Reads the name and columns once and adds the view to its database's list. A view whose index
// cannot be opened is reported in a message box and not cached, so the next request tries again.
ViewCacheEntry* view_cache_load(DbCacheEntry* database, uint32_t view_id, ThreadHandle* handle) {
  CheckServiceThread(handle);
  ServerState* state = handle->state;
  auto view = std::make_unique<ViewCacheEntry>();
  view->view_id = view_id;
  view->database = database;
  KVVIEWLISTREC rec{};
  // Folders are tried when no view has the id. If neither list knows it, the names stay empty and
  // the view is still opened by its id.
  if (FindListRecord(database->handle, tr_KVViewList, view_id, &rec) ||
      FindListRecord(database->handle, tr_KVFolderList, view_id, &rec)) {
    view->name = Without(DisplayName(rec), "_");
    view->short_name = rec.name;
  }
  KVHANDLE index = 0;
  KVSTATUS opened = KVIndexOpen(database->handle, &index);
  if (opened == KV_OK) opened = KVIndexOpenView(index, 0, view_id, state->rebuilding_views != 0 ? 1 : 0);
  if (opened != KV_OK) {
    char error[1024] = {};
    tr_KVErrorFetch(opened, sizeof error, error);
    const std::string title = server_text(webtool::ServerText::kViewError);
    MessageBoxA(state->main_window, error, title.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    // The index may be open even though opening the view on it failed.
    if (index != 0) KVIndexClose(index);
    return nullptr;
  }
  view->index = index;
  KVColumnGetCount(index, &view->column_count);
  KVCOLUMNREC column{};
  uint32_t number = 0;
  for (uint32_t mode = KV_LIST_FIRST; view->column_widths.size() < view->column_count &&
                                      tr_KVColumnList(index, mode, &number, 0, &column) == KV_OK;
       mode = KV_LIST_NEXT) {
    const bool hidden = (column.attributes & KV_COL_HIDDEN) != 0;
    // The division comes first and drops the remainder: a width of 100 gives 12 * 2 = 24
    // characters, and one below 8 gives 0.
    const uint32_t width = hidden ? 0 : column.width / 8 * 2;
    view->column_widths.push_back(width);
    view->column_flags.push_back((column.attributes & KV_COL_ICON) != 0 ? 1 : 0);
    if ((column.attributes & KV_COL_CATEGORY) != 0) {
      // Taken after the push, so it counts from one. With several category columns the last one
      // stays.
      view->category_column = static_cast<uint32_t>(view->column_widths.size());
    }
    // The length is bounded because the title may fill its field without a terminator.
    std::string title(column.title, strnlen(column.title, sizeof column.title));
    // Pads or cuts the title to the column's width so the header lines up with it; a hidden column
    // adds nothing.
    title.resize(width, ' ');
    view->header += title;
  }
  if (view->header.size() > kMostHeader) view->header.resize(kMostHeader);
  // The value -1 is left as it is; any other navigator id is cleared before view_navigator runs
  // for the new view.
  if (database->navigator_id != -1) database->navigator_id = 0;
  database->views.push_back(std::move(view));
  ViewCacheEntry* made = database->views.back().get();
  view_navigator(database, made);
  return made;
}

uint16_t special_folder_kind(const char* name) {
  static constexpr const char* kFolders[] = {"($Inbox)", "($Drafts)", "($Sent)",
                                             "($All)",   "($ToDo)",   "($Trash)"};
  if (name == nullptr) return 0;
  if (name[0] == '(') {
    for (uint16_t i = 0; i < 6; ++i) {
      if (std::strcmp(name, kFolders[i]) == 0) return static_cast<uint16_t>(i + 1);
    }
  }
  if (std::strcmp(name, "Tasks") == 0) return 5;
  return 0;
}

// The sorted list is built on the first call and reused, so views added later do not show while
// the entry stays cached. An empty list is read again on each call.
uint32_t next_view_entry(DbCacheEntry* database, uint32_t mode, std::string* name, uint32_t* note_id,
                         uint16_t* kind) {
  if (database->view_list.empty()) {
    for (auto list : {tr_KVViewList, tr_KVFolderList}) {
      KVVIEWLISTREC rec{};
      for (uint32_t walk = KV_LIST_FIRST; list(database->handle, walk, &rec) == KV_OK; walk = KV_LIST_NEXT) {
        const uint16_t folder_kind = special_folder_kind(rec.name);
        // Records with flags are left out unless they are one of the special folders. The kind is
        // taken from the raw name, because the stripping below turns "($Inbox)" into "(Inbox)".
        if (folder_kind == 0 && rec.flags != 0) continue;
        InsertSorted(database->view_list, {Without(DisplayName(rec), "_$"), rec.note_id, folder_kind});
      }
    }
  }
  return NextEntry(database->view_list, g_view_cursor, mode, name, note_id, kind);
}

// Works like the view list with its own cursor, but leaves out every record with flags and gives
// each form kind 0.
uint32_t next_form_entry(DbCacheEntry* database, uint32_t mode, std::string* name, uint32_t* note_id,
                         uint16_t* kind) {
  if (database->form_list.empty()) {
    KVFORMLISTREC rec{};
    for (uint32_t walk = KV_LIST_FIRST; tr_KVFormList(database->handle, walk, &rec) == KV_OK;
         walk = KV_LIST_NEXT) {
      if (rec.flags != 0) continue;
      InsertSorted(database->form_list, {Without(DisplayName(rec), "_$"), rec.note_id, 0});
    }
  }
  return NextEntry(database->form_list, g_form_cursor, mode, name, note_id, kind);
}

void close_all_databases(ThreadHandle* handle) {
  ServerState* state = handle->state;
  // These point into the entries freed below, so they are cleared first.
  state->last_view = nullptr;
  state->current_db = nullptr;
  state->repository_db = nullptr;
  for (auto& entry : state->db_cache) {
    // Indexes are closed before the database they were opened on.
    CloseViews(*entry);
    if (entry->handle != 0) KVDatabaseClose(entry->handle, 0);
  }
  state->db_cache.clear();
  clipboard_close();
}

// Keeps the entries, so pointers to them hold, but raw handles copied from them do not. The zero
// makes database_open_cached reopen the database on its next use.
void close_database_handles(ThreadHandle* handle) {
  for (auto& entry : handle->state->db_cache) {
    CloseViews(*entry);
    if (entry->handle != 0) KVDatabaseClose(entry->handle, 2);
    entry->handle = 0;
  }
}

}  // namespace pagekeep
