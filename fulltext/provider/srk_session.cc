// Sessions and the service step of the engine interface.
#include <cstring>
#include <mutex>
#include <vector>

#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/provider/api_frame.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_ids.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/kb_gateway_calls.h"
#include "fulltext/provider/retrieval.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/provider/srk_assist.h"
#include "fulltext/provider/srk_doc.h"
#include "fulltext/query/kb_gateways.h"
#include "fulltext/query/query_compile.h"
#include "fulltext/query/score.h"
#include "fulltext/query/charmap.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/lng_files.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_tree.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/file_pool.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/result_list.h"
#include "fulltext/storage/sdb.h"

namespace {

// Kept as plain literals, so SesInfoNew exports each line through the session charmap before
// handing it out, while g_builtin_info points straight at this table.
constexpr const char* kBanner[kSrkBannerLines] = {
    "kftq full-text engine",
    "Engine interface version 1.20",
    "Collections, searches, knowledge bases and gateways",
    "Runs on the caller's thread",
    "Texts cross the interface through the session charmap",
    "All rights reserved by the authors",
};

// The one info block that is not on the heap. SrkSessionGetInfo returns it for a null session, so
// a caller can read version and banner before any session exists. SesInfoRelease and
// SrkSessionInfoFree recognise it by address and leave it alone; its banner points into constant
// data, which is why the const is cast away and why it must not be freed or written.
SrkSessionInfo g_builtin_info = [] {
  SrkSessionInfo info{};
  info.header = {sizeof(SrkSessionInfo), kSrkVersion};
  info.version = kSrkVersion;
  info.banner_count = kSrkBannerLines;
  info.banner = const_cast<char**>(kBanner);
  return info;
}();

const char* Special(intptr_t value) { return reinterpret_cast<const char*>(value); }
// The reset markers are pointer values, compared as addresses and not as text. The test has to
// come before anything reads the string, since -1 and -2 do not point at characters.
bool IsReset(const char* text) { return text == Special(-1) || text == Special(-2); }

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
void FreeText(Gsv* gsv, char*& text) {
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
  text = nullptr;
}

// The root's sessions, newest first, as the root's pointer list.
int RootLink(TaskRoot* root, SrkSession* session) {
  Gsv* gsv = root->task;
  if (PLIST_append(gsv, &root->sessions, session) != 0) return -2;
  // The append puts the session last to let the list grow; the older entries then move up one
  // place and the session takes slot 0. With [B, A] and a new C the list goes [B, A, C], [B, B,
  // A], [C, B, A], and C's next becomes B. For a first session the move covers zero bytes.
  std::memmove(&root->sessions.items[1], &root->sessions.items[0],
               sizeof(void*) * (root->sessions.count - 1));
  root->sessions.items[0] = session;
  session->next = root->sessions.count > 1 ? static_cast<SrkSession*>(root->sessions.items[1]) : nullptr;
  return 0;
}

void RootUnlink(TaskRoot* root, SrkSession* session) {
  PLIST_remove(root->task, &root->sessions, session);
  // The next links are rebuilt from the list for every session left, so list order and chain agree
  // again whichever entry was removed.
  for (int i = 0; i < root->sessions.count; i++) {
    auto* s = static_cast<SrkSession*>(root->sessions.items[i]);
    s->next = i + 1 < root->sessions.count ? static_cast<SrkSession*>(root->sessions.items[i + 1]) : nullptr;
  }
}

bool InRoot(TaskRoot* root, SrkSession* session) {
  for (int i = 0; i < root->sessions.count; i++) {
    if (root->sessions.items[i] == session) return true;
  }
  return false;
}

// Default collections: -1 none, 0 the parent's (none without one), else the
// handles, each a collection.
int SetDefaults(Gsv* gsv, SrkSession* s, const SrkSession* parent, int count, void* const* items) {
  // A negative count is an explicit "none" and is tested before 0, which means inherit. SesSet
  // passes no parent and skips a count of 0, so there a negative count clears the list and a
  // positive one replaces it.
  if (count < 0) return PLIST_set(gsv, 0, &s->default_collections, 0, nullptr);
  if (count == 0) {
    if (parent == nullptr) return PLIST_set(gsv, 0, &s->default_collections, 0, nullptr);
    return PLIST_set(gsv, 0, &s->default_collections, parent->default_collections.count,
                     parent->default_collections.items);
  }
  if (items == nullptr) {
    gsv->api_error = kSrkBadHandle;
    return -2;
  }
  // All handles are checked before the list is touched, so one bad handle leaves the session's
  // defaults as they were.
  for (int i = 0; i < count; i++) {
    if (!ApiLive(items[i], kSrkCollection)) {
      gsv->api_error = kSrkBadHandle;
      return -2;
    }
  }
  return PLIST_set(gsv, kSrkCollection, &s->default_collections, count, items);
}

// Query links: 0 the parent's, 0xFFFF none, else the links, the last first.
int SetKbLinks(Gsv* gsv, SrkSession* s, const SrkSession* parent, uint16_t count, void* const* items) {
  // The marker has to be recognised before the count is used as a length; otherwise 0xFFFF would
  // be read as 65535 handles.
  if (count == kSrkNoKbLinks) return PLIST_set(gsv, 0, &s->query_kb_links, 0, nullptr);
  if (count == 0) {
    if (parent == nullptr) return PLIST_set(gsv, 0, &s->query_kb_links, 0, nullptr);
    return PLIST_set(gsv, 0, &s->query_kb_links, parent->query_kb_links.count, parent->query_kb_links.items);
  }
  if (items == nullptr) {
    gsv->api_error = kSrkBadHandle;
    return -2;
  }
  if (PLIST_set(gsv, 0, &s->query_kb_links, 0, nullptr) != 0) return -2;
  // Walking down from the last handle stores them in reverse: links given as A, B, C are kept as
  // C, B, A. A list inherited from a parent is passed on in its stored order and is not reversed
  // again.
  for (int i = count - 1; i >= 0; i--) {
    if (!ApiLive(items[i], kSrkKbLink)) {
      gsv->api_error = kSrkBadHandle;
      return -2;
    }
    if (PLIST_append(gsv, &s->query_kb_links, items[i]) != 0) return -2;
  }
  return 0;
}

// The date preferences: null leaves one, -1 or -2 resets it.
int SetDate(Gsv* gsv, SrkSession* s, const char* name, const char* text) {
  if (text == nullptr) return 0;
  // Reset: an empty value, which the date code reads as its default.
  if (IsReset(text)) return PREF_setstr(gsv, name, "") == 0 ? 0 : -2;
  // Callers pass dates in the session's charmap, so the text is converted first. The session must
  // therefore already have its charmap, which is why SesNew sets the dates after SesCreate.
  char* converted = SesImport(gsv, s, text);
  if (converted == nullptr) {
    gsv->api_error = kSrkNoMemory;
    return -2;
  }
  const int r = PREF_setstr(gsv, name, converted);
  // The converted text belongs to this function and is released whether or not the preference was
  // set.
  HEAP_free(gsv, gsv->heap, converted);
  return r == 0 ? 0 : -2;
}

// The session count does not answer this question: SesFree called inside a callback merely queues
// the session, which stays in the root's list until the queue is drained.
bool AnyLiveSession(TaskRoot* root) {
  for (int i = 0; i < root->sessions.count; i++) {
    if (ApiLive(root->sessions.items[i], kSrkSession)) return true;
  }
  return false;
}

}  // namespace

// Converts caller text to the engine's form in a new block on the task heap, which the caller
// releases with HEAP_free. Null comes back both for null input and for a failed conversion, so a
// caller with an optional text must look at the input as well to tell the two apart. A null
// session converts with a null charmap.
char* SesImport(Gsv* gsv, SrkSession* session, const char* text) {
  if (text == nullptr) return nullptr;
  Charmap* map = session != nullptr ? session->charmap : nullptr;
  return CmapImportDup(gsv, gsv->heap, kColourApi, map, text);
}

// The reverse of SesImport, with the same ownership and the same two meanings of a null result.
char* SesExport(Gsv* gsv, SrkSession* session, const char* text) {
  if (text == nullptr) return nullptr;
  Charmap* map = session != nullptr ? session->charmap : nullptr;
  return CmapExportDup(gsv, gsv->heap, kColourApi, map, text);
}

int SearchPrep(TaskRoot* root) {
  // Only a build with tasks prepares a root task; this one runs the
  // searches inside the service step.
  if (root->task->task_mode != 0) return -2;
  return ParserBuiltinsNew(root);
}

// Undoes SearchPrep and also drops the task's query options. The second argument is ignored.
void SearchUnprep(TaskRoot* root, int) {
  ParserBuiltinsFree(root);
  QueryTaskOptionsFree(root->task);
}

namespace {

// Reader security: the session's security text is compiled and installed,
// with the user value, as its security set (a parent's descriptor name,
// else "$SECURITY"); a set already installed under that name stays. A text
// that does not compile fails the session rather than leave it unguarded.
int SesSecurityInstall(Gsv* gsv, SrkSession* s, const SrkSession* parent) {
  if (s->security_query == nullptr || *s->security_query == 0) return 0;
  const char* name = parent != nullptr && s->security_name[0] != 0 ? s->security_name : kRetSecuritySet;
  // The lookup by name comes before the compile, so a session whose set is already there does not
  // build a tree at all.
  if (DlfdFind(gsv, name, 0) != nullptr) return 0;
  TpcNodeId tree = 0;
  if (TpcTreeBuild(gsv, nullptr, s->security_query, nullptr, nullptr, &tree, nullptr, nullptr) != 0)
    return -2;
  const int r = ENG_setsecurity(gsv, name, s->security_user, tree);
  // Runs whether or not the install worked: a tree the security set now holds stays, and one that
  // nothing took up is released. The install result is kept in r first, so the cleanup cannot hide
  // a failure.
  TpcNodeFreeIfUnused(gsv, tree);
  return r;
}

}  // namespace

// Builds a session under the task's root. The parent may be any API object: SesNew passes the root
// itself, which is not a live session, so the new session gets no parent and inherits nothing. The
// session is linked into the root before it is filled, because from then on every failure is
// undone through SesFree, and SesFree refuses a session that is not in the root's list.
int SesCreate(Gsv* gsv, void* parent_object, SrkSession** out, const SrkSessionRecord* record) {
  *out = nullptr;
  TaskRoot* root = static_cast<TaskRoot*>(gsv->root);
  const SrkSession* parent =
      ApiLive(parent_object, kSrkSession) ? static_cast<SrkSession*>(parent_object) : nullptr;
  auto* s = static_cast<SrkSession*>(API_alloc(gsv, sizeof(SrkSession), kSrkSession));
  if (s == nullptr) return -2;
  s->root = root;
  // Until the link succeeds the session owns nothing else, so freeing the bare object is enough
  // here.
  if (RootLink(root, s) != 0) {
    API_free(gsv, s);
    return -2;
  }
  // Raising busy stops SesFree from closing the root when the failed session was the only one. The
  // caller still needs the root to turn the status into a result code, and SesNew closes it
  // afterwards.
  auto fail = [&](int status) {
    root->busy++;
    SesFree(gsv, s);
    root->busy--;
    return status;
  };
  s->user_value = record->user_value;
  s->default_parser = record->default_parser;
  s->session_value = static_cast<uint16_t>(record->session_value != 0 ? record->session_value : 1);
  s->app_value[0] = record->app_value[0];
  s->app_value[1] = record->app_value[1];
  if (record->driver_count > 0 && record->drivers != nullptr &&
      ENG_setdrivers(gsv, record->drivers, record->driver_count) != 0) {
    return fail(-2);
  }
  // The charmap is loaded ahead of the server name and the security text because SesImport
  // converts both with it.
  if (record->charmap != nullptr && *record->charmap != 0) {
    if (CmapLoad(gsv, record->charmap, &s->charmap) != 0) return fail(-2);
    s->charmap_name = HEAP_strdup(gsv, gsv->heap, record->charmap, kColourApi);
    if (s->charmap_name == nullptr) {
      gsv->api_error = kSrkNoMemory;
      return fail(-2);
    }
  }
  if (record->server_name != nullptr) {
    s->server_name = SesImport(gsv, s, record->server_name);
    if (s->server_name == nullptr) {
      gsv->api_error = kSrkNoMemory;
      return fail(-2);
    }
  }
  if (SetDefaults(gsv, s, parent, record->default_count, record->default_collections) != 0) return fail(-2);
  if (SetKbLinks(gsv, s, parent, record->kb_count, record->kb_links) != 0) return fail(-2);
  if (parent != nullptr) {
    SrkRootState* state = ApiRootState(root);
    const SrkSession* current = state->current_session;
    // The user value is compared with that of the root's current session, which need not be the
    // parent. If the current session has 7, a record with 7 stores -1 and a record with 9 stores
    // 9.
    s->security_user =
        current != nullptr && record->security_user == current->security_user ? -1 : record->security_user;
    std::memcpy(s->security_name, parent->security_name, sizeof s->security_name);
  } else {
    s->security_user = PREF_gettext(gsv, "_optimize") != nullptr ? -1 : record->security_user;
  }
  if (record->security_query != nullptr) {
    s->security_query = SesImport(gsv, s, record->security_query);
    if (s->security_query == nullptr) {
      gsv->api_error = kSrkNoMemory;
      return fail(-2);
    }
  }
  // Comes last because it uses the converted security text, the user value and the descriptor name
  // set above. The caller's pointer is filled after it, so a session whose security set failed is
  // not handed out.
  if (SesSecurityInstall(gsv, s, parent) != 0) return fail(-2);
  *out = s;
  return 0;
}

// Takes a session apart and, if it was the last one and the root is not busy, the root too. The
// result matters to callers: 1 means the root is gone and neither it nor its task may be touched
// again, 0 means the session was freed or queued, and kSrkNotLinked means the root does not list
// it.
int SesFree(Gsv* gsv, SrkSession* s) {
  TaskRoot* root = s->root;
  if (!InRoot(root, s)) return kSrkNotLinked;
  SrkRootState* state = ApiRootState(root);
  // Inside a callback, frames further up may still be using the session, so it is put on the
  // release queue instead. A non-null release field marks a session that is already queued and
  // keeps a repeated call from queuing it twice.
  if (gsv->callback_depth != 0) {
    if (s->release == nullptr) ApiQueueRelease(root, s);
    return 0;
  }
  // Objects queued earlier go first. The raised busy count keeps the root open while the queue is
  // drained, because the rest of this function still uses it.
  if (state != nullptr && state->release_head != kApiQueueEnd) {
    root->busy++;
    API_freeall(root);
    root->busy--;
  }
  SrchSessionRelease(gsv, s);
  while (s->collections != nullptr) {
    Coll* c = s->collections;
    // A successful close is expected to take the collection off the session's list. If the close
    // fails and the head has not moved, the head is stepped over by hand; without that the loop
    // would try the same collection for ever.
    if (SesCollClose(gsv, c) != 0 && s->collections == c) s->collections = c->next_in_session;
  }
  AssistSessionRelease(gsv, s);
  // The task keeps the session's links; detaching changes that list.
  KbLink** held = nullptr;
  const int n = KbSessionLinks(gsv, s, &held);
  // The loop works on a copy because the detaching would change the list under it. Links go in
  // reverse, so A, B, C are detached as C, B, A.
  const std::vector<KbLink*> links(held, held + n);
  for (auto it = links.rbegin(); it != links.rend(); ++it) KbDetach(gsv, *it);
  // Other sessions forget the collections and links they shared from it.
  RootUnlink(root, s);
  PLIST_free(gsv, &s->default_collections);
  PLIST_free(gsv, &s->open_collections);
  PLIST_free(gsv, &s->query_kb_links);
  FreeText(gsv, s->server_name);
  FreeText(gsv, s->security_query);
  FreeText(gsv, s->charmap_name);
  if (s->charmap != nullptr) CmapFree(gsv, s->charmap);
  // Done after the unlink, so slot 0 is the newest session still there and the current pointer
  // cannot keep naming the one about to be freed. With no session left it becomes null.
  if (state != nullptr && state->current_session == s) {
    state->current_session =
        root->sessions.count > 0 ? static_cast<SrkSession*>(root->sessions.items[0]) : nullptr;
  }
  API_free(gsv, s);
  // The root lives as long as it has sessions or someone holds busy. A caller that raises busy
  // around this function takes over the duty of closing an empty root.
  if (root->sessions.count == 0 && root->busy == 0) {
    ENG_sessionclose(root);
    return 1;
  }
  return 0;
}

// Starts the engine for a caller and opens the root's first session. It installs the services,
// initialises a root from the arguments, creates the session through SesCreate, then applies
// dates, default collection, topic map and language. Up to SesCreate a failure closes the root
// directly; after it, freeing the session does so, as it is the last one.
int SesNew(SrkSession** out, SrkSessionArgs* args) {
  *out = nullptr;
  if (args->app_name == nullptr || *args->app_name == 0) return kSrkMissingArg;
  // Must precede ENG_sessioninit, so that the engine's services are in place when the root starts.
  SrkEngineInstall();
  SesArgs ses{};
  ses.size = kSesArgsSize;
  ses.version = kSrkVersion;
  ses.argc = args->argc;
  ses.argv = args->argv;
  ses.start_word = args->start_flags;
  ses.data_path = args->home;
  ses.topic_path = args->topic_dir;
  ses.pref_file = args->pref_file;
  ses.max_files = args->start_value[0];
  ses.cache_blocks = args->start_value[1];
  ses.callback =
      args->msg_callback == nullptr ? nullptr : reinterpret_cast<SesMsgCallback>(args->msg_callback);
  ses.callback_handle = args->msg_user;
  ses.style_callback = reinterpret_cast<SesStyleCallback>(args->style_callback);
  ses.style_argument = args->style_user;
  // A zero or negative count becomes 0 with a null driver list, so the cast to 16 bits cannot turn
  // -1 into 65535.
  ses.driver_count = static_cast<uint16_t>(args->service_count > 0 ? args->service_count : 0);
  ses.drivers = args->service_count > 0 ? args->services : nullptr;
  ses.language = args->language;
  ses.debug = args->debug;
  ses.out_levels = args->log_level[0];
  ses.log_levels = args->log_level[1];
  ses.log_file = args->log_file;
  ses.charmap = args->charmap;
  TaskRoot* root = nullptr;
  const int started = ENG_sessioninit(&root, &ses);
  if (started != 0 || root == nullptr) return started != 0 ? started : -2;
  Gsv* gsv = root->task;
  if (ApiRootState(root) == nullptr) {
    ENG_sessionclose(root);
    return -2;
  }
  ApiSetCallbacks(root, args);
  SrkSessionRecord record{};
  record.header = {sizeof(SrkSessionRecord), kSrkVersion};
  record.user_value = args->user_value;
  record.default_parser = args->default_parser;
  record.server_name = args->server_name;
  record.security_query = args->security_query;
  record.security_parser = args->security_parser;
  record.security_user = args->security_user;
  record.app_value[0] = args->app_value[0];
  record.app_value[1] = args->app_value[1];
  record.session_value = static_cast<int16_t>(args->session_value != 0 ? args->session_value : 1);
  // The charmap name the task settled on during start wins; the caller's argument is used when the
  // task has none.
  record.charmap = gsv->lng.charmap_name != nullptr ? gsv->lng.charmap_name : args->charmap;
  SrkSession* s = nullptr;
  int status = SesCreate(gsv, root, &s, &record);
  if (status != 0) {
    // The result code is read from the root before the root is closed. SesCreate's own failure
    // path left the root open for this.
    const int16_t code = API_result(root, status);
    if (root->sessions.count == 0) ENG_sessionclose(root);
    return code;
  }
  ApiRootState(root)->current_session = s;
  auto fail = [&](int code) {
    // Same order as above: SesFree can end the root, so the code is fetched first.
    const int16_t result = API_result(root, code);
    SesFree(gsv, s);
    return result;
  };
  if (args->date_format != nullptr || args->date_export != nullptr) {
    if (SetDate(gsv, s, "datefmt", args->date_format) != 0 ||
        SetDate(gsv, s, "date_export", args->date_export) != 0) {
      return fail(-2);
    }
  }
  if (args->default_collection != nullptr) {
    SrkCollectionOpenRecord open{};
    open.header = {sizeof open, kSrkVersion};
    open.path = args->default_collection;
    open.add_to_defaults = kSrkYes;
    Coll* c = nullptr;
    // Whatever the cause of a failed open, the caller gets kSrkCollDown. On success the collection
    // joins the session's defaults through add_to_defaults.
    if (SesCollOpen(gsv, s, &c, &open) != 0) return fail(kSrkCollDown);
  }
  if (args->topic_map != nullptr) {
    char* map = SesImport(gsv, s, args->topic_map);
    if (map == nullptr) return fail(kSrkNoMemory);
    KbAttachRequest request{0, map, nullptr};
    KbLink* link = nullptr;
    const int r = KbAttach(gsv, s, &link, &request);
    // The imported name is needed just for the attach call and is released before the result is
    // looked at, so both outcomes free it.
    HEAP_free(gsv, gsv->heap, map);
    if (r != 0) return fail(r);
  }
  if (args->language != nullptr && *args->language != 0) {
    Driver* driver = nullptr;
    if (LngLoad(gsv, args->language, &driver) != 0) return fail(-2);
    // The driver is stored on the root, so it applies to the root's later sessions as well as this
    // one.
    root->language = driver;
  }
  *out = s;
  return 0;
}

// Applies a settings record in order. A null pointer or 0 leaves the setting as it is. The first
// failure returns at once and the settings already applied stay applied. Log levels, debug word,
// preferences and drivers belong to the root or task and so reach its other sessions too; the
// parser, user value, default collections and query links are the session's own.
int SesSet(Gsv* gsv, SrkSession* s, const SrkSessionSettings* settings) {
  TaskRoot* root = s->root;
  if (settings->pref_file != nullptr) {
    char* file = SesImport(gsv, s, settings->pref_file);
    if (file == nullptr) {
      gsv->api_error = kSrkNoMemory;
      return -2;
    }
    const int r = PREF_loaddefaults(gsv, file, 0);
    HEAP_free(gsv, gsv->heap, file);
    if (r != 0 || PREF_reset(gsv) < 0) return -2;
  }
  const unsigned first = settings->log_level[0];
  const unsigned second = settings->log_level[1];
  if (first != 0) root->out_levels = static_cast<uint16_t>(first);
  if (second != 0) root->log_levels = static_cast<uint16_t>(second);
  // The mask is set from the root's stored levels and not from the record, so a level given as 0
  // keeps its old value: a record with 0 and 3 keeps the first level and changes the second to 3.
  if (first != 0 || second != 0) MSG_levelmask(gsv, root->out_levels, root->log_levels);
  if (second != 0 || settings->log_file != nullptr) {
    char* file = SesImport(gsv, s, settings->log_file);
    // A null file is an error just when a name was given; a change of the second level alone
    // reaches ENG_setlog with no name.
    if (settings->log_file != nullptr && file == nullptr) {
      gsv->api_error = kSrkNoMemory;
      return -2;
    }
    const int r = ENG_setlog(root, first, second, file);
    if (file != nullptr) HEAP_free(gsv, gsv->heap, file);
    if (r != 0) return -2;
  }
  if (settings->session_value != 0) s->session_value = settings->session_value;
  if (settings->runtime_flags != 0) gsv->debug = settings->runtime_flags;
  if (settings->default_parser != 0) s->default_parser = settings->default_parser;
  if (settings->user_value != 0) s->user_value = settings->user_value;
  if (settings->default_count != 0 &&
      SetDefaults(gsv, s, nullptr, settings->default_count, settings->default_collections) != 0) {
    return -2;
  }
  if (settings->kb_count != 0 && SetKbLinks(gsv, s, nullptr, settings->kb_count, settings->kb_links) != 0)
    return -2;
  if (settings->action == kSrkSettingsClosePooled) {
    // Reserving every file of the pool closes each pooled one; then give
    // the reservation back.
    int reserved = 0;
    while (reserved < 4096 && DlfdMakeRoom(gsv, 1) == 0) reserved++;
    // Returns exactly as many places as were reserved: after 40 successful calls the argument is
    // -40. The loop stops at the first refusal or at 4096, so it ends even if the pool never
    // refuses.
    if (reserved > 0) DlfdMakeRoom(gsv, -reserved);
  } else if (settings->action == kSrkSettingsPollWork) {
    ENG_pollwork(root);
  }
  if (settings->driver_count > 0 && settings->drivers != nullptr &&
      ENG_setdrivers(gsv, settings->drivers, settings->driver_count) != 0) {
    return -2;
  }
  // The dates come after the preference file, so a record that carries both ends up with its own
  // dates.
  if (SetDate(gsv, s, "datefmt", settings->date_format) != 0) return -2;
  if (SetDate(gsv, s, "date_export", settings->date_export) != 0) return -2;
  return 0;
}

namespace {

// Fills an info block with copies in the caller's charmap. A failed allocation sets the flag and
// the filling goes on, so SesInfoNew tests once at the end instead of after each field.
struct InfoBuilder {
  Gsv* gsv;
  SrkSession* session;
  bool failed = false;
  char* Text(const char* text) {
    if (text == nullptr) return nullptr;
    char* copy = SesExport(gsv, session, text);
    if (copy == nullptr) failed = true;
    return copy;
  }
  // Copies the array of handles, not the objects behind them, and only when the request selects
  // the list. The count is set after the copy, so an unselected, empty or failed list reads as 0
  // items with a null pointer.
  void List(SrkList* out, int32_t selector, int count, void* const* items) {
    out->count = 0;
    out->items = nullptr;
    if (selector != kSrkYes || count <= 0) return;
    out->items = static_cast<void**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(void*) * count, kColourApi));
    if (out->items == nullptr) {
      failed = true;
      return;
    }
    std::memcpy(out->items, items, sizeof(void*) * count);
    out->count = static_cast<uint16_t>(count);
  }
};

// Frees the array alone; the handles in it still belong to their session or root.
void FreeList(Gsv* gsv, SrkList* list) {
  if (list->items != nullptr) HEAP_free_huge(gsv, gsv->heap, list->items);
  *list = SrkList{};
}

}  // namespace

// Releases a block with its texts and lists. Null fields are skipped, so it also serves a block
// that SesInfoNew could only partly fill.
void SesInfoRelease(Gsv* gsv, SrkSessionInfo* info) {
  if (info == nullptr || info == &g_builtin_info) return;
  if (info->banner != nullptr) {
    for (int i = 0; i < info->banner_count; i++) FreeText(gsv, info->banner[i]);
    HEAP_free_huge(gsv, gsv->heap, info->banner);
  }
  for (char** t : {&info->home, &info->default_kb, &info->pref_file, &info->log_file, &info->date_format,
                   &info->date_export, &info->server_name, &info->security_query, &info->charmap}) {
    FreeText(gsv, *t);
  }
  for (SrkList* l :
       {&info->root_collections, &info->kb_links_all, &info->open_collections, &info->default_collections,
        &info->searches, &info->parsers, &info->named_sets, &info->kb_links, &info->query_kb_links}) {
    FreeList(gsv, l);
  }
  API_free(gsv, info);
}

int SesInfoNew(Gsv* gsv, SrkSession* s, const SrkSessionInfoRequest* request, SrkSessionInfo** out) {
  *out = nullptr;
  TaskRoot* root = s->root;
  // Switches on a bit in the task's debug word that stays on after the call, and runtime_flags
  // below already shows it.
  if (request->banner == -99) gsv->debug = static_cast<uint16_t>(gsv->debug | 0x0100);
  auto* info = static_cast<SrkSessionInfo*>(API_allocbuf(gsv, sizeof(SrkSessionInfo)));
  int status = 0;
  if (info == nullptr) {
    status = -2;
  } else {
    InfoBuilder b{gsv, s};
    info->version = kSrkVersion;
    if (request->banner == kSrkYes) {
      info->banner =
          static_cast<char**>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(char*) * kSrkBannerLines, kColourApi));
      if (info->banner == nullptr) {
        b.failed = true;
      } else {
        std::memset(info->banner, 0, sizeof(char*) * kSrkBannerLines);
        info->banner_count = kSrkBannerLines;
        for (int i = 0; i < kSrkBannerLines; i++) info->banner[i] = b.Text(kBanner[i]);
      }
    }
    info->task_number = -1;
    info->home = b.Text(root->data_copy);
    info->log_file = b.Text(root->log_name);
    info->runtime_flags = gsv->debug;
    info->log_level[0] = root->out_levels;
    info->log_level[1] = root->log_levels;
    info->date_format = b.Text(PREF_gettext(gsv, "datefmt"));
    info->date_export = b.Text(PREF_gettext(gsv, "date_export"));
    info->session = s;
    info->user_value = s->user_value;
    info->default_parser = s->default_parser;
    info->server_name = b.Text(s->server_name);
    info->security_query = b.Text(s->security_query);
    info->security_user = s->security_user;
    info->session_value = s->session_value;
    info->charmap = b.Text(s->charmap_name != nullptr ? s->charmap_name : "850");
    b.List(&info->root_collections, request->root_collections, root->collections.count,
           root->collections.items);
    b.List(&info->open_collections, request->open_collections, s->open_collections.count,
           s->open_collections.items);
    b.List(&info->default_collections, request->default_collections, s->default_collections.count,
           s->default_collections.items);
    KbLink** links = nullptr;  // the task's own list: not to be freed
    const int n = KbSessionLinks(gsv, s, &links);
    b.List(&info->kb_links, request->kb_links, n, reinterpret_cast<void* const*>(links));
    // Both link lists are filled from the same source here; the request selects each of them
    // separately.
    b.List(&info->kb_links_all, request->kb_links_all, n, reinterpret_cast<void* const*>(links));
    b.List(&info->query_kb_links, request->query_kb_links, s->query_kb_links.count, s->query_kb_links.items);
    // Searches and parsers are chained through next, while List copies from an array, so the
    // pointers are gathered first. An empty vector is harmless, as List returns on a count of 0
    // before reading the data.
    std::vector<void*> searches, parsers;
    for (auto* x = static_cast<SrkSearch*>(s->searches); x != nullptr; x = x->next) searches.push_back(x);
    for (auto* p = static_cast<SrkParser*>(s->parsers); p != nullptr; p = p->next) parsers.push_back(p);
    b.List(&info->searches, request->searches, static_cast<int>(searches.size()), searches.data());
    b.List(&info->parsers, request->parsers, static_cast<int>(parsers.size()), parsers.data());
    // The reply is all or nothing: one failed copy discards the whole block and the caller gets
    // null with an out-of-memory error.
    if (b.failed) {
      SesInfoRelease(gsv, info);
      info = nullptr;
      gsv->api_error = kSrkNoMemory;
      status = -2;
    }
  }
  *out = info;
  // The completion is called on failure too, with a null info and the status, so a caller relying
  // on it always hears the outcome.
  if (request->completion != nullptr) {
    API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(info), 0,
               0, static_cast<short>(status));
  }
  return status;
}

// One slice of engine work on the caller's thread: release what was queued, poll, then run either
// one pending search or the collections' work. A result of 1 means there was nothing for this call
// to do now, and is announced as an idle wait.
int SrvStep(Gsv* gsv, SrkSession* s) {
  TaskRoot* root = s->root;
  SrkRootState* state = ApiRootState(root);
  // Refuses a nested step, whether it comes from a callback or from a step still under way. There
  // is no return between setting the word and clearing it; a new early exit there would leave the
  // root refusing service for good.
  if (state->service_word != 0 || gsv->callback_depth != 0) return kSrkServiceBusy;
  state->service_word = 1;
  state->slice_tick = ApiTickMs();
  state->current_session = s;
  if (state->release_head != kApiQueueEnd) {
    // Callback depth is 0 here, so queued sessions are really freed and not queued again. Busy
    // keeps the root open for the rest of the step even if its last session goes.
    root->busy++;
    API_freeall(root);
    root->busy--;
  }
  int result = 0;
  if (gsv->task_mode != 0) {
    result = 1;
  } else {
    ENG_pollwork(root);
    // A pending search of any of the root's sessions runs its retrieval;
    // otherwise the collections' work.
    int served = 0;
    // Stops at the first session that had a search to run, so a call serves at most one of them.
    // The list is newest first, so newer sessions are asked earlier.
    for (int i = 0; i < root->sessions.count && served == 0; i++) {
      served = SrchServicePending(gsv, static_cast<SrkSession*>(root->sessions.items[i]));
    }
    // Collection work waits until no search was served and the yield hook returned 0.
    if (served == 0 && ApiYieldHook(gsv) == 0) result = ENG_pollall(root);
  }
  state->service_word = 0;
  if (result == 1) ApiStatusNotify(root, kApiIdleWait);
  return result;
}

extern "C" {

// Does not go through ApiRun as the other entries do, since there is no root to run on yet; SesNew
// produces the result code itself.
int16_t SrkSessionNew(SrkSession** out, SrkSessionArgs* args) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (ApiRecordCheck(args, sizeof(SrkSessionArgs)) != 0) return kSrkBadRecord;
  return static_cast<int16_t>(SesNew(out, args));
}

int16_t SrkSessionNewFrom(SrkSession* session, SrkSession** out, const SrkSessionRecord* record) {
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (ApiRecordCheck(record, sizeof(SrkSessionRecord)) != 0) return kSrkBadRecord;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) { return SesCreate(gsv, session, out, record); });
}

int16_t SrkSessionGetInfo(SrkSession* session, const SrkSessionInfoRequest* request, SrkSessionInfo** out) {
  // Answered before the request is checked, so a null session needs no valid request record.
  if (session == nullptr) {
    if (out != nullptr) *out = &g_builtin_info;
    return kSrkOk;
  }
  if (out != nullptr) *out = nullptr;
  if (ApiRecordCheck(request, sizeof(SrkSessionInfoRequest)) != 0) return kSrkBadRecord;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) {
    SrkSessionInfo* info = nullptr;
    const int r = SesInfoNew(gsv, session, request, &info);
    // A caller may pass no out pointer and take the info in the completion callback. The block is
    // then released here, so it is valid for the length of that callback.
    if (out != nullptr) {
      *out = info;
    } else {
      SesInfoRelease(gsv, info);
    }
    return r;
  });
}

int16_t SrkSessionInfoFree(SrkSessionInfo* info) {
  if (ApiRecordCheck(info, sizeof(SrkSessionInfo)) != 0) return kSrkBadRecord;
  // Has to come before the session test: the built-in block has a null session and would otherwise
  // be refused as a bad handle.
  if (info == &g_builtin_info) return kSrkOk;
  // The block is freed on its session's task heap, so it must be given back while that session is
  // still live.
  if (!ApiLive(info->session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(info->session->root, [&](Gsv* gsv) {
    SesInfoRelease(gsv, info);
    return 0;
  });
}

int16_t SrkSessionSet(SrkSession* session, const SrkSessionSettings* settings) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (settings == nullptr) return kSrkBadRecord;
  const size_t size = settings->header.size;
  // The record must reach at least to default_collections, and may not be longer than the known
  // one, which keeps the copy below inside full.
  if (size < offsetof(SrkSessionSettings, default_collections) || size > sizeof(SrkSessionSettings)) {
    return kSrkBadRecord;
  }
  // A shorter record: what it lacks reads as 0 (unchanged).
  SrkSessionSettings full{};
  std::memcpy(&full, settings, size);
  return ApiRun(session->root, [&](Gsv* gsv) { return SesSet(gsv, session, &full); });
}

int16_t SrkSessionFree(SrkSession* session) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  TaskRoot* root = session->root;
  if (root == nullptr || root->type != kSrkRoot) return kSrkBadHandle;
  // While busy is raised the root is in use further up the stack, so the session cannot be freed
  // from there.
  if (root->busy != 0) return kSrkRootBusy;
  Gsv* gsv = root->task;
  // The root may end with its last session: the status leaves directly.
  const int r = SesFree(gsv, session);
  if (r == 1) return kSrkOk;
  return API_result(root, r);
}

int16_t SrkService(SrkSession* session) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  TaskRoot* root = session->root;
  const int16_t result = ApiRun(root, [&](Gsv* gsv) { return SrvStep(gsv, session); });
  // Sessions queued by the step's callbacks wait for the next step; but
  // when none is left live, no entry could reach the root again: release
  // them now and end the root.
  Gsv* gsv = root->task;
  SrkRootState* state = ApiRootState(root);
  if (result != kSrkServiceBusy && gsv->callback_depth == 0 && state != nullptr &&
      state->release_head != kApiQueueEnd && !AnyLiveSession(root)) {
    // Busy is raised so that freeing the last session does not close the root while the queue is
    // still being drained; the root is then closed once, here. The result was taken beforehand, so
    // nothing reads the root after the close.
    root->busy++;
    API_freeall(root);
    root->busy--;
    if (root->sessions.count == 0) ENG_sessionclose(root);
  }
  return result;
}

}  // extern "C"

// Wires the modules together. The first call fills the shared services table and sets the hooks;
// each call, the first included, then installs again the parts a caller may have replaced. SesNew
// calls it before starting a root.
void SrkEngineInstall() {
  static std::once_flag once;
  // Static because the engine is given its address and goes on using it after this function
  // returns.
  static SessionServices services{};
  std::call_once(once, [] {
    SdbInstall();
    CollLockFillSessionServices(&services);
    DlstKindsSetServices(&services);
    DocReaderInstall(&services);
    KbSessionServices(&services);
    LngFillSessionServices(&services);
    ApiFillSessionServices(&services);
    ResultSetProgressSource(SrchPercent);
    CollSetSearchHook(SrchCollChanged);
    CollSetForgetHook(SrchCollForget);
    KbQueryInstallHooks();
    KbEnginesStaleInstall(RetEngTopicsStale);
    KbGatewayCallsInstall();
    KbGatewaysInstall();
    SrkKbInstall();
    PartIndexInstall();
    DocIdsInstall();
    LngFilesInit();
    // Weighted document marking scores with the query layer's arithmetic;
    // the field-paragraph filter reads the documents' field maps.
    static const FwScoreHooks scores = {ScoreScale, ScoreCombine};
    // The hook table is static for the same reason: its address is handed over and must outlive
    // this block.
    FwScoreInstall(&scores);
    FieldParaInstall(DocFieldParaFetch);
  });
  // The session services, the document readers' hooks and the knowledge
  // bases' gateway calls are the engine's again for every session, also
  // after a caller installed its own (tests do) and cleared them.
  static std::mutex reinstall;
  // call_once guards just the first block, so this lock keeps two threads opening sessions from
  // interleaving the reinstall.
  const std::lock_guard<std::mutex> hold(reinstall);
  // Passed null instead of the services table, which was already filled in the one-time block.
  DocReaderInstall(nullptr);
  KbGatewayCallsInstall();
  ENG_setservices(&services);
}
