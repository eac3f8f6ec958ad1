/*
 * Attaches knowledge-base files to the sessions of a task and reads, searches and edits their rows
 * through the installed gateway calls. KbAttach makes a link, KbOpen joins it to a file the task
 * already has open or opens a new one, and KbDetach undoes both, closing the file with its last
 * link. The links of every task sit in one process-wide map; the first use of a task's entry
 * pushes an exit handler that detaches what is left. The expansion functions keep their lists as
 * plain row texts, on top of the row calls. KbSetGatewayOps has to run before a file can be
 * opened.
 */
#include "fulltext/query/kb_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <strings.h>

#include "fulltext/query/charmap.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/lng_adapters.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

// Process-wide and atomic, so the gateway calls can be installed on one thread while tasks load
// the pointer on others.
std::atomic<const KbGatewayOps*> g_ops{nullptr};
std::atomic<KbExpansionBuilder> g_builder{nullptr};

// The links of a task: all of them (the task root's list) and by session.
struct TaskLinks {
  std::vector<KbLink*> all;
  // Keyed by the session pointer, which serves only as an identity here. Each vector is in attach
  // order, and a session without links has no entry.
  std::map<void*, std::vector<KbLink*>> by_session;
};

// Guards the lookup, insertion and erasure of map entries, not the contents of a TaskLinks. Those
// are used without the lock, so one task's links must not be changed from two threads at once.
std::mutex& LinksLock() {
  static std::mutex lock;
  return lock;
}
// Allocated once and not destroyed, so it stays usable for tasks that end while static objects are
// being torn down.
std::map<Gsv*, TaskLinks>& Links() {
  static auto* map = new std::map<Gsv*, TaskLinks>;
  return *map;
}

void DetachAll(Gsv* gsv);

// Finds or creates the task's entry. The reference stays valid after the lock is released, because
// a std::map does not move its elements when other tasks add or erase theirs.
TaskLinks& LinksOf(Gsv* gsv) {
  bool fresh = false;
  TaskLinks* t;
  {
    std::lock_guard<std::mutex> hold(LinksLock());
    // Looked up before operator[] creates the entry; afterwards a new task could not be told from
    // a known one, and the exit handler would be pushed again on later calls.
    fresh = Links().find(gsv) == Links().end();
    t = &Links()[gsv];
  }
  // Links left at the task's end are detached, their gateway sessions closed.
  if (fresh) ENG_pushexit(gsv, DetachAll);
  return *t;
}

// Exit handler of a task. The entry is erased only after the loop: KbDetach goes through LinksOf,
// which would otherwise take the task for a new one and push this handler again.
void DetachAll(Gsv* gsv) {
  std::vector<KbLink*> left;
  {
    std::lock_guard<std::mutex> hold(LinksLock());
    auto it = Links().find(gsv);
    if (it == Links().end()) return;
    // A copy, since KbDetach erases from the task's own vector. The lock also has to be free by
    // then, because LinksOf takes it and std::mutex is not recursive.
    left = it->second.all;
  }
  // Newest link first, the reverse of the attach order.
  for (auto i = left.rbegin(); i != left.rend(); ++i) KbDetach(gsv, *i);
  std::lock_guard<std::mutex> hold(LinksLock());
  Links().erase(gsv);
}

char* Dup(Gsv* gsv, const std::string& text) {
  return HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
}

// The canonical form paths are compared in: separators made '/', repeated
// ones and "." steps dropped.
std::string CanonPath(const char* path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string buf(p.size() + 2, '\0');
  IO_canonpath(p.c_str(), buf.data());
  buf.resize(std::strlen(buf.c_str()));
  std::string out;
  for (char c : buf) {
    // Keeps one of several separators in a row, so "a//b" becomes "a/b".
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // A closing separator is dropped, but a path that is just "/" keeps it.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Takes the link out of the file's chain and gives up one use; the last use closes the gateway
// handles and frees the file. The link itself stays with the caller. A link that is not in the
// chain, as after a failed KbOpen, simply is not found.
void FileDrop(Gsv* gsv, KbFile* file, KbLink* link) {
  if (file == nullptr) return;
  // Walks the addresses of the next pointers, so removing the head, which changes file->links,
  // needs no case of its own.
  for (KbLink** p = &file->links; *p != nullptr; p = &(*p)->next_in_file) {
    if (*p == link) {
      *p = link->next_in_file;
      break;
    }
  }
  if (--file->uses > 0) return;
  const KbGatewayOps* ops = g_ops.load();
  // The table goes before the session it was opened in.
  if (ops != nullptr && file->table != nullptr) ops->table_free(gsv, file->table);
  if (ops != nullptr && file->session != nullptr) ops->session_free(gsv, file->session);
  HEAP_freeif(gsv, file->path);
  HEAP_freeif(gsv, file->default_name);
  HEAP_free(gsv, gsv->heap, file);
}

bool Empty(const char* text) { return text == nullptr || text[0] == 0; }

// The items of a list text (phrases between commas and operators).
std::vector<std::string> ListItems(Gsv* gsv, const char* text) {
  std::vector<std::string> out;
  char** items = nullptr;
  int count = 0;
  if (Empty(text) || PqListRead(gsv, nullptr, text, &items, &count) != 0) return out;
  // A null item becomes an empty string, as a std::string must not be built from a null pointer.
  for (int i = 0; i < count; i++) out.emplace_back(items[i] != nullptr ? items[i] : "");
  StrListFree(gsv, items, count);
  return out;
}

// Puts the separator between items only: "pets" and "birds" with ", " give "pets, birds", and one
// item comes back unchanged.
std::string Join(const std::vector<std::string>& items, const std::string& between) {
  std::string out;
  for (size_t i = 0; i < items.size(); i++) out += (i > 0 ? between : "") + items[i];
  return out;
}

// The operator's name with a blank on both sides, the separator of a parent's children list.
std::string OrJoint(Gsv* gsv) { return std::string(" ") + OpName(gsv, kOpRowOr, 0) + " "; }

// Index of the first item equal to the key without regard to case, or -1.
int Find(const std::vector<std::string>& items, const std::string& key) {
  for (size_t i = 0; i < items.size(); i++) {
    if (strcasecmp(items[i].c_str(), key.c_str()) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::string ReadList(Gsv* gsv, KbLink* link, const char* key) {
  char* text = nullptr;
  int32_t length = 0;
  std::string out;
  if (KbRowRead(gsv, link, key, kKbExpansionField, &text, kKbTextLimit, &length) == 0 && text != nullptr) {
    out = text;
    HEAP_free(gsv, gsv->heap, text);
  }
  return out;
}

// Callback for KbListAttach, called with a name and a path from the list. The context is the
// address of the session pointer held in KbAttach. The link is not passed back; callers reach it
// through KbSessionLinks.
int AttachListEntry(Gsv* gsv, void* context, const char* name, const char* path) {
  auto* session = static_cast<void**>(context);
  KbLink* link = nullptr;
  const KbAttachRequest request{0, path, name};
  return KbAttach(gsv, *session, &link, &request);
}

}  // namespace

// Keeps the pointer and makes no copy, so the table must outlive its use.
void KbSetGatewayOps(const KbGatewayOps* ops) { g_ops.store(ops); }
void KbSetExpansionBuilder(KbExpansionBuilder builder) { g_builder.store(builder); }

// Sets link->file and enters the link in the file's chain on success. On failure the link is left
// for the caller to free. Only links of this task are searched, so two tasks that attach the same
// path each open their own KbFile.
int KbOpen(Gsv* gsv, void* session, KbFile** out, KbLink* link, const char* path) {
  *out = nullptr;
  const KbGatewayOps* ops = g_ops.load();
  if (Empty(path) || link == nullptr) return -2;
  const std::string canon = CanonPath(path);
  TaskLinks& links = LinksOf(gsv);
  // Files have no list of their own; an open one is found through the links that use it.
  for (KbLink* other : links.all) {
    KbFile* f = other->file;
    if (f != nullptr && strcasecmp(f->path, canon.c_str()) == 0) {
      f->uses++;
      link->next_in_file = f->links;
      f->links = link;
      link->file = f;
      *out = f;
      return 0;
    }
  }
  if (ops == nullptr) return -2;
  auto* f = static_cast<KbFile*>(HEAP_alloc(gsv, gsv->heap, sizeof(KbFile), kColourDefault));
  if (f == nullptr) return -2;
  std::memset(f, 0, sizeof *f);
  // Counted from the start, so that FileDrop on a failure below brings the count to zero and
  // releases whatever was set up by then.
  f->uses = 1;
  f->path = Dup(gsv, canon);
  // The default name is copied because KbDefaultName's text is given back with HEAP_free_huge,
  // while the file's fields are released with HEAP_freeif.
  if (char* dn = KbDefaultName(gsv, path); dn != nullptr) {
    f->default_name = Dup(gsv, dn);
    HEAP_free_huge(gsv, gsv->heap, dn);
  }
  char* gateway = nullptr;
  char* description = nullptr;
  // Without both texts the gateway is not looked up, and -2 passes through the steps below to the
  // common cleanup.
  int status = f->path != nullptr && f->default_name != nullptr
                   ? KbGatewayFind(gsv, path, &gateway, &description)
                   : -2;
  if (status == 0) {
    // Given f->path and not the local canon, since the path has to live as long as the session.
    status = ops->session_new(gsv, gateway, description, f->path, &f->session);
    // Read-only access counts as success: the file opens, and the flag makes KbExpansionAdd and
    // KbExpansionRemove refuse changes.
    if (status == kKbGatewayReadOnly) {
      f->read_only = 1;
      status = 0;
    } else if (status != 0) {
      // Cleared so that FileDrop does not close a session that was refused.
      f->session = nullptr;
    }
  }
  HEAP_freeif(gsv, gateway);
  HEAP_freeif(gsv, description);
  if (status == 0) status = ops->table_new(gsv, f->session, "KB", &f->table);
  if (status != 0) {
    FileDrop(gsv, f, link);
    return status;  // the gateway's own status
  }
  link->next_in_file = nullptr;
  f->links = link;
  link->file = f;
  *out = f;
  (void)session;
  return 0;
}

// Checks and copies the new name before the old one is freed. A failure therefore leaves the link
// as it was, and the name passed in may even be the link's current text.
int KbLinkRename(Gsv* gsv, KbLink* link, const char* name) {
  if (link == nullptr || link->type != kKbLinkType) return -11;
  if (name == nullptr) return 0;
  // The values -1 and -2 are marks cast to pointers, not addresses, so both are compared before
  // name[0] is read.
  if (name == reinterpret_cast<const char*>(static_cast<intptr_t>(-1)) ||
      (name != KbDefaultNameMark() && name[0] == 0)) {
    return kApiBadValue;
  }
  const char* path = link->file != nullptr ? link->file->path : "";
  std::string chosen;
  if (name == KbDefaultNameMark()) {
    chosen = link->file != nullptr && link->file->default_name != nullptr ? link->file->default_name : "";
  } else {
    // Only a name given by the caller is checked; the default name is taken as the file holds it.
    if (KbLinkNameCheck(gsv, name, path) != 0) return kApiBadValue;
    chosen = name;
  }
  char* copy = Dup(gsv, chosen);
  if (copy == nullptr) return -2;
  HEAP_freeif(gsv, link->name);
  link->name = copy;
  return 0;
}

// Steps run in the order check, open, name, register. The link enters the task's lists only when
// nothing can fail any more, so a refused attach never shows up in KbSessionLinks.
int KbAttach(Gsv* gsv, void* session, KbLink** out, const KbAttachRequest* request) {
  *out = nullptr;
  if (request == nullptr || Empty(request->path)) return kApiMissingText;
  const char* name = request->name;
  if (name == reinterpret_cast<const char*>(static_cast<intptr_t>(-1)) ||
      (name != nullptr && name != KbDefaultNameMark() && name[0] == 0)) {
    return kApiBadValue;
  }
  // For a list the request's own name is checked above but not used, as its entries bring their
  // names. The out link stays null.
  if (const char* list = KbListPath(request->path); list != nullptr) {
    void* context = session;
    return KbListAttach(gsv, list, AttachListEntry, &context);
  }
  auto* link = static_cast<KbLink*>(HEAP_alloc(gsv, gsv->heap, sizeof(KbLink), kColourDefault));
  if (link == nullptr) return -2;
  std::memset(link, 0, sizeof *link);
  link->type = kKbLinkType;
  link->root = gsv->root;
  link->session = session;
  KbFile* file = nullptr;
  // Must come before the naming, which takes the default name and the path for the name check from
  // link->file.
  const int status = KbOpen(gsv, session, &file, link, request->path);
  if (status != 0) {
    HEAP_free(gsv, gsv->heap, link);
    return status;
  }
  link->app_word = request->app_word;
  const int named = KbLinkRename(gsv, link, name != nullptr ? name : KbDefaultNameMark());
  if (named != 0) {
    // The file was already joined. This gives the use back and closes the file if no other link
    // has it.
    FileDrop(gsv, file, link);
    HEAP_free(gsv, gsv->heap, link);
    return named;
  }
  TaskLinks& links = LinksOf(gsv);
  std::vector<KbLink*>& mine = links.by_session[session];
  // The chain runs from newer to older: after attaching A and then B, B points to A and A to null.
  link->next_in_session = mine.empty() ? nullptr : mine.back();
  mine.push_back(link);
  links.all.push_back(link);
  *out = link;
  return 0;
}

// Undoes KbAttach in the task's list, the session's vector and chain, and the file. The link is
// freed, so the pointer must not be used afterwards.
int KbDetach(Gsv* gsv, KbLink* link) {
  if (link == nullptr || link->type != kKbLinkType) return -11;
  TaskLinks& links = LinksOf(gsv);
  links.all.erase(std::remove(links.all.begin(), links.all.end(), link), links.all.end());
  auto it = links.by_session.find(link->session);
  if (it != links.by_session.end()) {
    std::vector<KbLink*>& mine = it->second;
    const auto at = std::find(mine.begin(), mine.end(), link);
    // The next newer link now follows the one this link followed.
    if (at != mine.end() && at + 1 != mine.end()) (*(at + 1))->next_in_session = link->next_in_session;
    mine.erase(std::remove(mine.begin(), mine.end(), link), mine.end());
    // Keeps the rule that a session in the map has at least one link.
    if (mine.empty()) links.by_session.erase(it);
  }
  FileDrop(gsv, link->file, link);
  link->type = 0;
  HEAP_freeif(gsv, link->name);
  HEAP_free(gsv, gsv->heap, link);
  return 0;
}

// Returns the count and points into the session's own vector. The caller must not free the array,
// and the next attach or detach in the session may move or shorten it.
int KbSessionLinks(Gsv* gsv, void* session, KbLink*** links) {
  TaskLinks& t = LinksOf(gsv);
  auto it = t.by_session.find(session);
  if (it == t.by_session.end()) {
    *links = nullptr;
    return 0;
  }
  *links = it->second.data();
  return static_cast<int>(it->second.size());
}

// The record owns its two texts but only borrows the link; it does not count as a use of the file
// and does not keep the link alive.
int KbInfoMake(Gsv* gsv, KbLink* link, Charmap* map, KbInfo** out) {
  *out = nullptr;
  if (link == nullptr || link->type != kKbLinkType || link->file == nullptr) return -11;
  auto* info = static_cast<KbInfo*>(HEAP_alloc(gsv, gsv->heap, sizeof(KbInfo), kColourDefault));
  if (info == nullptr) return -2;
  std::memset(info, 0, sizeof *info);
  // Set before the texts are made, because KbInfoRelease ignores a record without this type and
  // the failure path below relies on it.
  info->type = kKbInfoType;
  info->session = link->session;
  info->link = link;
  info->app_word = link->app_word;
  info->kind = link->file->read_only != 0 ? 11 : 10;
  info->path = CmapExportDup(gsv, gsv->heap, kColourDefault, map, link->file->path);
  info->name = CmapExportDup(gsv, gsv->heap, kColourDefault, map, link->name != nullptr ? link->name : "");
  if (info->path == nullptr || info->name == nullptr) {
    KbInfoRelease(gsv, info);
    return -2;
  }
  *out = info;
  return 0;
}

void KbInfoRelease(Gsv* gsv, KbInfo* info) {
  if (info == nullptr || info->type != kKbInfoType) return;
  HEAP_freeif(gsv, info->path);
  HEAP_freeif(gsv, info->name);
  info->type = 0;
  HEAP_free(gsv, gsv->heap, info);
}

// The name goes first, so a refused name leaves the application word unchanged too. A word of 0
// means no change and therefore cannot be stored through this call.
int KbSetInfo(Gsv* gsv, KbLink* link, intptr_t app_word, const char* name) {
  if (link == nullptr || link->type != kKbLinkType) return -11;
  const int status = KbLinkRename(gsv, link, name);
  if (status != 0) return status;
  if (app_word != 0) link->app_word = app_word;
  return 0;
}

// A missing row or value is no error: the result is 0 with a null text. A gateway failure status
// is returned as it came.
int KbRowRead(Gsv* gsv, KbLink* link, const char* key, const char* field, char** text, int32_t limit,
              int32_t* length) {
  *text = nullptr;
  if (length != nullptr) *length = 0;
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr || link == nullptr || link->file == nullptr || limit < 1) return -2;
  char* value = nullptr;
  const int status = ops->read(gsv, link->file->table, key, field, &value);
  if (status != 0 || value == nullptr) return status;
  // The limit includes the closing zero: with limit 7, "a very long text" is cut to the 6 bytes of
  // "a very" and the length is 6.
  const size_t n = std::min(std::strlen(value), static_cast<size_t>(limit - 1));
  auto* out = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, n + 1, kColourDefault));
  if (out != nullptr) {
    std::memcpy(out, value, n);
    out[n] = 0;
  }
  // The caller always gets its own allocation, cut or not, so the gateway's text is released here
  // in both cases.
  HEAP_free(gsv, gsv->heap, value);
  if (out == nullptr) return -2;
  *text = out;
  if (length != nullptr) *length = static_cast<int32_t>(n);
  return 0;
}

// A null text is written as an empty one.
int KbRowWrite(Gsv* gsv, KbLink* link, const char* key, const char* field, const char* text) {
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr || link == nullptr || link->file == nullptr) return -2;
  return ops->update(gsv, link->file->table, key, field, text != nullptr ? text : "");
}

int KbRowExists(Gsv* gsv, KbLink* link, const char* key) {
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr || link == nullptr || link->file == nullptr) return -2;
  return ops->exist(gsv, link->file->table, key) == 0 ? 0 : -2;
}

int KbTableFind(Gsv* gsv, KbLink* link, const char* text, int kind, intptr_t value, int* count,
                char*** texts) {
  *count = 0;
  *texts = nullptr;
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr || link == nullptr || link->file == nullptr) return -2;
  // Mode 0 stands for a kind that cannot be searched and never reaches the gateway.
  const int mode = kind == 2 ? 1 : kind == 3 ? 2 : 0;
  if (mode == 0) return -2;
  return ops->find(gsv, link->file->table, mode, text, value, count, texts);
}

// Copies the gateway's names, which are separate allocations, into one block with an array of
// pointers to them. On failure the result is left zeroed.
int KbTableBrowse(Gsv* gsv, KbFile* file, const char* text, const KbBrowseRequest* request,
                  KbBrowseResult* out) {
  std::memset(out, 0, sizeof *out);
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr || ops->browse == nullptr || file == nullptr || file->table == nullptr ||
      request == nullptr) {
    return -2;
  }
  // Filled apart from the caller's result, so a gateway failure cannot leave half an answer in it.
  KbBrowseResult answer{};
  char** names = nullptr;
  const int status = ops->browse(gsv, file->table, text, request, &answer, &names);
  if (status != 0) {
    StrListFree(gsv, names, static_cast<int>(answer.count));
    return status;
  }
  *out = answer;
  // The pointers from the gateway's answer are not passed on; the two allocations made below take
  // their place.
  out->names = nullptr;
  out->block = nullptr;
  const size_t n = answer.count;
  // The names lie in one block, 16 bytes a name to start with, grown by half
  // whenever the next name does not fit.
  size_t size = n * 16 > 0 ? n * 16 : 16;
  // Offsets and not pointers, because HEAP_realloc may move the block while names are still being
  // added.
  std::vector<size_t> at(n);
  char* block = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, size, kColourDefault));
  bool ok = block != nullptr;
  size_t used = 0;
  for (size_t i = 0; ok && i < n; i++) {
    const char* name = names[i] != nullptr ? names[i] : "";
    const size_t length = std::strlen(name) + 1;
    // May grow more than once for a long name. Two names start with 32 bytes; if they take 20 and
    // 30, the second needs 50 and the block grows to 48 and then 72.
    while (ok && used + length > size) {
      const size_t grown = size + size / 2;
      char* bigger = static_cast<char*>(HEAP_realloc(gsv, gsv->heap, block, grown, kColourDefault));
      if (bigger == nullptr) {
        ok = false;
        break;
      }
      block = bigger;
      size = grown;
    }
    if (!ok) break;
    std::memcpy(block + used, name, length);
    at[i] = used;
    used += length;
  }
  // Also skipped when the block failed, so the single null test below covers both cases. With no
  // names one pointer is still allocated, and names is non-null on success.
  char** pointers =
      ok ? static_cast<char**>(HEAP_alloc(gsv, gsv->heap, sizeof(char*) * (n > 0 ? n : 1), kColourDefault))
         : nullptr;
  StrListFree(gsv, names, static_cast<int>(n));
  if (pointers == nullptr) {
    HEAP_freeif(gsv, block);
    std::memset(out, 0, sizeof *out);
    return -2;
  }
  // The block has its final address now, so the offsets can become pointers.
  for (size_t i = 0; i < n; i++) pointers[i] = block + at[i];
  out->names = pointers;
  out->block = block;
  return 0;
}

// Frees the names and their block; the result structure stays the caller's.
void KbBrowseResultFree(Gsv* gsv, KbBrowseResult* result) {
  if (result == nullptr) return;
  HEAP_freeif(gsv, result->names);
  HEAP_freeif(gsv, result->block);
  result->names = nullptr;
  result->block = nullptr;
  result->count = 0;
}

// All checks and the building of the text come before the first write. Then the rows are written
// in turn: "$ROOT" if it changes, the key's own row, and last the parent's list. A failed write
// returns at once and does not take back earlier ones.
int KbExpansionAdd(Gsv* gsv, KbLink* link, const KbExpansionRequest* request) {
  if (link == nullptr || link->type != kKbLinkType || link->file == nullptr) return -11;
  if (link->file->read_only != 0) return kApiReadOnly;
  if (request == nullptr || Empty(request->key)) return kApiMissingText;
  const bool has_query = !Empty(request->query);
  const bool has_terms = request->term_count != 0 && request->terms != nullptr;
  if (!has_query && !has_terms) return kApiMissingText;
  if (has_query && has_terms) return kApiBadValue;
  // A zero option1 passes without option2; any other accepted value needs it.
  if (request->term_count == 0xFFFF || request->option1 == -1 ||
      (request->option1 != 0 && request->option2 == nullptr)) {
    return kApiBadValue;
  }
  // The key may name this link ("name:word" or ".:word"), and no other.
  KbLink* named = nullptr;
  char* word = nullptr;
  int not_found = 0;
  // The link is both the only candidate and the default. On a link named "thes", "thes:cat" and
  // ".:cat" both give the word "cat", while "elsewhere:x" is reported as not found.
  if (KbSpecParse(gsv, 1, &link, request->key, &named, &word, &not_found, link) != 0) return -2;
  if (not_found != 0) return kApiBadValue;
  const std::string key = word != nullptr ? word : request->key;
  HEAP_freeif(gsv, word);
  if (key.empty()) return kApiMissingText;
  // The entry that has to be in "$ROOT": the parent if there is one, otherwise the key itself.
  const std::string item = !Empty(request->parent) ? request->parent : key;
  std::vector<std::string> roots = ListItems(gsv, ReadList(gsv, link, kKbRootKey).c_str());
  // The expansion text, built before any list changes.
  std::string expansion;
  // An installed builder handles query texts as well as term lists; its text is a task heap text
  // and is freed here.
  if (KbExpansionBuilder build = g_builder.load(); build != nullptr) {
    char* built = nullptr;
    const int status = build(gsv, link->session, request, &built);
    if (status != 0 || built == nullptr) return status != 0 ? status : -2;
    expansion = built;
    HEAP_free(gsv, gsv->heap, built);
  } else if (has_query) {
    expansion = request->query;
  } else {
    return -2;
  }
  if (Find(roots, item) < 0) {
    // A top-level key, or a parent without a row yet, is added to "$ROOT". A parent that has a row
    // but is not listed there is itself a child, so lists stay two levels deep: with "cat" under
    // "pets", nothing can be added under "cat".
    if (Empty(request->parent) || KbRowExists(gsv, link, request->parent) != 0) {
      roots.push_back(item);
      if (KbRowWrite(gsv, link, kKbRootKey, kKbExpansionField, Join(roots, ", ").c_str()) != 0) return -2;
    } else {
      MSG_push(gsv, kMsgError, kMsgKbExpansionParent, request->parent);
      return kApiBadValue;
    }
  }
  if (KbRowWrite(gsv, link, key.c_str(), kKbExpansionField, expansion.c_str()) != 0) return -2;
  if (!Empty(request->parent)) {
    // The parent's own expansion is read as its list: "animal" becomes "animal <Or> cat" when
    // "cat" is added. A parent without a row starts with the key alone.
    std::vector<std::string> children = ListItems(gsv, ReadList(gsv, link, request->parent).c_str());
    // Adding a listed key again only replaces its row; the list keeps its order and gets no
    // duplicate.
    if (Find(children, key) < 0) {
      children.push_back(key);
      if (KbRowWrite(gsv, link, request->parent, kKbExpansionField, Join(children, OrJoint(gsv)).c_str()) !=
          0) {
        return -2;
      }
    }
  }
  return 0;
}

// The key is taken as it is, without splitting off a link name as KbExpansionAdd does. The row
// goes first, then the entry in the list.
int KbExpansionRemove(Gsv* gsv, KbLink* link, const char* key, const char* parent) {
  if (link == nullptr || link->type != kKbLinkType || link->file == nullptr) return -11;
  if (Empty(key)) return kApiMissingText;
  if (link->file->read_only != 0) return kApiReadOnly;
  const KbGatewayOps* ops = g_ops.load();
  if (ops == nullptr) return -2;
  if (KbRowExists(gsv, link, key) != 0) {
    MSG_push(gsv, kMsgError, kMsgKbExpansionKey, key);
    return kApiBadValue;
  }
  if (ops->remove(gsv, link->file->table, key) != 0) return -2;
  const bool top = Empty(parent);
  const char* list_key = top ? kKbRootKey : parent;
  std::vector<std::string> items = ListItems(gsv, ReadList(gsv, link, list_key).c_str());
  const int at = Find(items, key);
  // A key that is not in the list leaves nothing more to change, and the row is already removed.
  if (at < 0) return 0;
  // Goes one level deeper at most, since the call for the parent has no parent of its own. If
  // "birds" lists only "tit", removing "tit" also removes the "birds" row and its entry in
  // "$ROOT".
  if (!top && items.size() == 1) return KbExpansionRemove(gsv, link, parent, nullptr);
  items.erase(items.begin() + at);
  // The last top-level key leaves an empty list rather than a stale one.
  return KbRowWrite(gsv, link, list_key, kKbExpansionField, Join(items, top ? ", " : OrJoint(gsv)).c_str()) ==
                 0
             ? 0
             : -2;
}

// The task's current language is replaced only after the driver is attached and the entry table
// allocated, so a failure leaves it as it was.
int LngLoad(Gsv* gsv, const char* name, Driver** out) {
  if (out != nullptr) *out = nullptr;
  if (Empty(name)) return 0;
  static const char* const kEntries[] = {"Uppercpy", "Stemcpy", "Soundex",  "SoundexStr", "Strcmp",
                                         "Strncmp",  "Stricmp", "Strnicmp", nullptr};
  Driver* driver = nullptr;
  if (DRV_attach(gsv, name, "Lng", kEntries, &driver) != 0) return -2;
  auto* entries =
      static_cast<LngDriverEntries*>(HEAP_alloc(gsv, gsv->heap, sizeof(LngDriverEntries), kColourDefault));
  if (entries == nullptr) {
    DRV_detach(gsv, driver);
    return -2;
  }
  std::memset(entries, 0, sizeof *entries);
  entries->session = reinterpret_cast<intptr_t>(driver->handle);
  // Must stay in the same order as kEntries, because slot i of the driver is stored through
  // slots[i].
  void** slots[] = {&entries->uppercpy, &entries->stemcpy, &entries->soundex, &entries->soundexstr,
                    &entries->strcmp,   &entries->strncmp, &entries->stricmp, &entries->strnicmp};
  // Entries beyond the driver's slot count stay null from the memset.
  for (int i = 0; i < 8 && i < driver->slot_count; i++) *slots[i] = driver->slots[i];
  HEAP_freeif(gsv, gsv->lng_driver);
  gsv->lng_driver = entries;
  // Runs after gsv->lng_driver points to the new table, as the old one is already freed.
  LngDrvInstall(gsv, entries);
  if (out != nullptr) *out = driver;
  return 0;
}
