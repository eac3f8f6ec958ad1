/*
 * Opens collections, derives the paths inside them, and closes them again. CollOpen returns the
 * handle already open for a path or links a new one through CollAlloc, then settles its state,
 * since the layout, style tables, policies and folders that follow depend on it; the partition
 * list is loaded near the end. A failure after CollAlloc goes through CollRelease. The handles
 * share the task root's chain, slot map and deferred list: a release during service parks the
 * handle there until CollReleaseDeferred finishes it. Separate helpers check a path without
 * opening it and write a default set of style files.
 */
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/virtual.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/field_list.h"
#include "fulltext/collection/pdd_build.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/word_list.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/dlfd.h"
#include "fulltext/storage/keyed_table.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

constexpr char kStyleName[] = "style";
constexpr char kPartIndex[] = "/partind.pdd";
constexpr uint16_t kRecordVersion = 0x0120;

// The loop stops at the first terminator of either text, and the last comparison then holds only
// if both ended together, so "ft" and "ftx" differ. The casts matter because tolower is undefined
// for negative char values.
bool CaseBlindEqual(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

// The wanted extension is given without its dot.
bool ExtensionIs(const char* path, const char* ext) {
  const char* dot = IO_extpos(path);
  return dot != nullptr && *dot == '.' && CaseBlindEqual(dot + 1, ext);
}

// The canonical form: separators unified, "." and ".." resolved, no
// trailing separator.
void Canonical(const char* path, char* out) {
  IO_canonpath(path, out);
  // The bound n > 1 below keeps the root folder "/" from being trimmed to an empty text.
  size_t n = std::strlen(out);
  while (n > 1 && out[n - 1] == '/') out[--n] = 0;
}

bool FileExists(const char* path) { return access(path, F_OK) == 0; }

char* Dup(Coll* coll, const char* text) {
  return HEAP_strdup(coll->task, coll->task->heap, text, kColourApi);
}

// Formats one layout path into the handle; false after -26624.
bool SetPath(Coll* coll, char** field, const char* format, const char* a, const char* b = nullptr) {
  char buffer[kPathMax];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  // The new text is already in the buffer when the old one is freed, so a and b may point into the
  // field being replaced.
  HEAP_freeif(coll->task, *field);
  *field = Dup(coll, buffer);
  if (*field == nullptr) MSG_push(coll->task, kMsgError, kMsgCollNoMemory);
  return *field != nullptr;
}

// Finds the lowest clear bit, sets it and returns its index, or -1 when all kCollSlots are taken.
// Slot 10, for instance, is bit 2 of byte 1, mask 4.
int SlotTake(TaskRoot* root) {
  for (int i = 0; i < kCollSlots; i++) {
    if (!(root->slot_map[i >> 3] & (1u << (i & 7)))) {
      root->slot_map[i >> 3] = static_cast<uint8_t>(root->slot_map[i >> 3] | (1u << (i & 7)));
      return i;
    }
  }
  return -1;
}

// An index out of range is ignored, and clearing a free slot changes nothing.
void SlotClear(TaskRoot* root, int slot) {
  if (slot >= 0 && slot < kCollSlots)
    root->slot_map[slot >> 3] = static_cast<uint8_t>(root->slot_map[slot >> 3] & ~(1u << (slot & 7)));
}

// The chain head is stored as a pointer to the eng member inside the handle, so it has to be
// converted back; next_open links whole handles.
Coll* FirstOpen(TaskRoot* root) {
  return root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
}

// Takes the handle out of both lists of the root: the open chain and the collections list. It must
// run before the handle is freed, or the chain would lead into freed memory.
void Unlink(Coll* coll) {
  TaskRoot* root = coll->root;
  if (root == nullptr) return;
  // The head has no predecessor, so the root's pointer itself moves on; further down the chain the
  // predecessor's link is changed.
  if (FirstOpen(root) == coll) {
    root->open_collections = coll->next_open != nullptr ? &coll->next_open->eng : nullptr;
  } else {
    for (Coll* c = FirstOpen(root); c != nullptr; c = c->next_open) {
      if (c->next_open == coll) {
        c->next_open = coll->next_open;
        break;
      }
    }
  }
  coll->next_open = nullptr;
  PLIST_remove(coll->task, &root->collections, coll);
}

void* const kDeferredEnd = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
// Set by CollSetForgetHook and called by CollIdRangeForget; null means nobody is told.
CollForgetFn g_forget = nullptr;

// Looks for the handle by address in its root's chain. A handle whose release is deferred is still
// found here, which is why CollRelease also tests the state.
bool IsOpen(Coll* coll) {
  if (coll == nullptr || coll->root == nullptr) return false;
  for (Coll* c = FirstOpen(coll->root); c != nullptr; c = c->next_open) {
    if (c == coll) return true;
  }
  return false;
}

// Zeroed means no gateway, so open and close are each tested before they are called.
CollGatewayHooks g_gateway{};

// The final close: everything the handle owns.
int CollFree(Coll* coll) {
  // The gateway is closed first, while the handle's paths, tables and policies still exist for its
  // hook to use.
  Gsv* gsv = coll->task;
  if ((coll->gateway_session != nullptr || coll->gateway_table != nullptr) && g_gateway.close != nullptr) {
    g_gateway.close(coll);
  }
  coll->gateway_table = nullptr;
  coll->gateway_session = nullptr;
  PddRelease(coll);
  CollAssistFree(coll);
  CollFieldListFree(coll);
  ReservedNumbersClear(coll);
  // The addresses of the fields are listed, not their values, so that each pointer can be cleared
  // once its table is closed.
  for (SdbTable** t : {&coll->style_ddd, &coll->style_did, &coll->style_pdd}) {
    if (*t != nullptr) SdbClose(gsv, *t);
    *t = nullptr;
  }
  PolicyListFree(coll);
  // Numbers are slot index plus one, so 0 means that no slot was taken, as when an open failed
  // before that step. The slot becomes free for another collection only here, at the final close.
  if (coll->number > 0) SlotClear(coll->root, coll->number - 1);
  for (char** p :
       {&coll->given_path, &coll->path,       &coll->lock_file,    &coll->pdd_dir,      &coll->current_pdd,
        &coll->temp_pdd,   &coll->trans_dir,  &coll->data_log,     &coll->temp_log,     &coll->work_dir,
        &coll->style_ref,  &coll->parts_dir,  &coll->parts_suffix, &coll->temp_dir,     &coll->event_log,
        &coll->event_lock, &coll->morgue_dir, &coll->state_file,   &coll->topicidx_dir, &coll->docfmt_text}) {
    HEAP_freeif(gsv, *p);
    *p = nullptr;
  }
  if (coll->data_paths != nullptr) IO_dirlistfree(gsv, &coll->data_paths);
  HEAP_freeif(gsv, coll->members);
  // Its last bytes hold a copy of the style_ref pointer, which the loop above has just freed.
  std::memset(coll->expansion, 0, sizeof coll->expansion);
  return API_free(gsv, coll) == 0 ? 0 : -2;
}

const CdbKind kText{0, 0, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
// The key numbers 1 and 2 of this entry and the next are what CollSingleFileRead compares n->key
// with, so the two places must change together.
const CdbDef kPartIndexKey{.name = "part_index",
                           .key = 1,
                           .min_values = 1,
                           .max_values = 1,
                           .kinds = kTextKinds,
                           .children = nullptr,
                           .flags = 0,
                           .letter = -1};
const CdbDef kDataPathKey{.name = "data_path",
                          .key = 2,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kTextKinds,
                          .children = nullptr,
                          .flags = 0,
                          .letter = -1};
const CdbDef* const kPreferenceKeys[] = {&kPartIndexKey, &kDataPathKey, nullptr};
// The section itself carries a value and has the two keys above as children.
const CdbDef kPreferences{.name = "preferences",
                          .key = 0,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kTextKinds,
                          .children = kPreferenceKeys,
                          .flags = 0,
                          .letter = -1};
const CdbDef* const kPreferencesFile[] = {&kPreferences, nullptr};

// Calls the application's status callback with a record about the first session, or a null session
// if there is none. Without a root or a callback it returns 0, otherwise the callback's result.
int ApiStatusNotify(TaskRoot* root, intptr_t value) {
  if (root == nullptr || root->status_callback == nullptr) return 0;
  // The record lives on the stack, so the callback may use it only during the call. Its first
  // field holds its own size.
  struct {
    uint16_t size;
    uint16_t version;
    void* session;
    intptr_t value;
  } record{sizeof record, kRecordVersion, root->sessions.count > 0 ? root->sessions.items[0] : nullptr,
           value};
  return static_cast<int>(API_invoke(root->task, 8, root->status_callback,
                                     reinterpret_cast<intptr_t>(&record),
                                     reinterpret_cast<intptr_t>(root->status_context), 0, 0, 0));
}

}  // namespace

// Decided from the name alone, without touching the disk: a leading "@" or the extension "clm" in
// either case.
bool CollPathIsVirtual(const char* path) {
  return path != nullptr && (path[0] == '@' || ExtensionIs(path, "clm"));
}

// The buffer must hold kPathMax bytes and is also the return value. For a collection at /c the
// extension "ddd" gives /c/style/style.ddd.
char* CollStylePath(Coll* coll, const char* extension, char* buffer) {
  std::snprintf(buffer, kPathMax, "%s/%s/%s.%s", coll->path, kStyleName, kStyleName, extension);
  return buffer;
}

// Returns 0 when the folder exists in the end. *created is set to 1 when this call made it and is
// otherwise left alone, so a caller must clear it first and can pass one flag to several calls.
int DirEnsure(Gsv* gsv, const char* path, int create, int* created) {
  if (IO_isdir(path)) return 0;
  if (!create) return -2;
  if (IO_mkdir(gsv, path) == 0) {
    if (created != nullptr) *created = 1;
    return 0;
  }
  // The folder may have appeared between the first test and the mkdir, made by another process;
  // that counts as success, but not as created.
  return IO_isdir(path) ? 0 : -2;
}

// Writes a first log only where none exists, so an existing one is never overwritten.
int TransLogCreate(Coll* coll) {
  Gsv* gsv = coll->task;
  if (coll->data_log == nullptr) return -2;
  if (FileExists(coll->data_log)) return 0;
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, coll->data_log, 0) != 0)
    return MSG_push(gsv, kMsgError, kMsgTransLogCreate, coll->data_log), -2;
  int rc = 0;
  for (const char* name : {"LOGCHECK", "CLEAN", "OPTIMIZE", "MAINTENANCE"}) {
    if (std::strcmp(name, "MAINTENANCE") == 0 && coll->eng.state == kCollCompat) continue;
    // The character 10 is the newline, so a line reads LAST CLEAN "0". Errors gather in rc, which
    // lets the loop run on to the close.
    rc |= OUT_printf(gsv, out, "%s %s \"%s\"%c", "LAST", name, "0", 10);
  }
  // The close stands first in the condition so that it runs even after a failed write.
  if (OUT_close(gsv, out) != 0 || rc != 0)
    return MSG_push(gsv, kMsgError, kMsgTransLogCreate, coll->data_log), -2;
  return 0;
}

// Works on two groups of folders. Those for writing are made when create or force is set and the
// policy allows it; the partition folders follow create alone, so under force they must exist
// already or the call fails. The paths must have been set by CollLayout.
int CollDirsEnsure(Coll* coll, int create, int* created, int force) {
  Gsv* gsv = coll->task;
  const bool writable = coll->policy == nullptr || !coll->policy->read_only;
  auto ensure = [&](const char* dir, int allow, int* made) {
    if (DirEnsure(gsv, dir, allow, made) == 0) return true;
    MSG_push(gsv, kMsgError, kMsgCollMkdir, dir);
    return false;
  };
  if ((create || force) && writable) {
    // Kept apart from *created because a new log is started only if the trans folder itself was
    // made by this call.
    int trans_made = 0;
    if (!ensure(coll->trans_dir, 1, &trans_made)) return -2;
    if (trans_made && created != nullptr) *created = 1;
    for (const char* d : {coll->work_dir, coll->morgue_dir, coll->temp_dir, coll->topicidx_dir}) {
      if (!ensure(d, 1, created)) return -2;
    }
    if (trans_made && TransLogCreate(coll) != 0) return -2;
  }
  for (const char* d :
       {coll->pdd_dir, coll->parts_dir, coll->assists != nullptr ? coll->assists->dir : nullptr}) {
    if (d != nullptr && !ensure(d, create, created)) return -2;
  }
  return 0;
}

// Parses the file of a single-file collection. The name from part_index goes to pdd_name, which
// must hold kPathMax bytes, and the search folders go to coll->data_paths, which the caller has to
// free.
int CollSingleFileRead(Coll* coll, const char* file, char* pdd_name) {
  Gsv* gsv = coll->task;
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, file, kMsgCollNoPartIndex, kPreferencesFile, &section, "preferences") != 0)
    return -2;
  int rc = -2;
  const char* part_index = nullptr;
  const char* data_path = nullptr;
  // The section counts only if its own value is exactly "1"; otherwise the children are not looked
  // at and the call fails.
  bool top = section != nullptr && section->count >= 1 && section->values[0].text != nullptr &&
             std::strcmp(section->values[0].text, "1") == 0;
  for (CdbNode* n = top ? section->child : nullptr; n != nullptr; n = n->next) {
    if (n->count < 1 || n->values[0].text == nullptr) continue;
    if (n->key == 1) part_index = n->values[0].text;
    if (n->key == 2) data_path = n->values[0].text;
  }
  if (!top) {
    rc = -2;
  } else if (part_index == nullptr) {
    MSG_push(gsv, kMsgError, kMsgCollNoPartIndex, file);
  } else if (std::strlen(part_index) < kPathMax) {
    // Copied out now because part_index points into the tree that CDB_free releases below.
    std::strcpy(pdd_name, part_index);
    rc = 0;
    char base[kPathMax];
    std::snprintf(base, sizeof base, "%s", file);
    char* slash = std::strrchr(base, '/');
    if (slash != nullptr) *slash = 0;
    // The base is the folder of the file: for /a/b/c it is /a/b. With no data_path key, "." is
    // used in its place.
    DirListBuild build{data_path != nullptr ? data_path : ".", base, &coll->data_paths, 0};
    if (IO_dirlistbuild(gsv, &build) != 0) rc = -2;
  }
  CDB_free(gsv, root);
  return rc;
}

// Fills the path fields from coll->path and the state, so the state must be settled first. An
// unexpected state, a virtual one included, gives -2.
int CollLayout(Coll* coll) {
  Gsv* gsv = coll->task;
  const char* c = coll->path;
  const int state = coll->eng.state;
  if (state == kCollNormal || state == kCollCompat) {
    // The order matters: temp_pdd and current_pdd are built from pdd_dir, and both log paths from
    // trans_dir, so those must be set before. The chain stops at the first copy that fails.
    bool ok = SetPath(coll, &coll->lock_file, "%s/collectn.lck", c) &&
              SetPath(coll, &coll->pdd_dir, "%s/%s", c, "pdd") &&
              SetPath(coll, &coll->temp_pdd, "%s/temp.%s", coll->pdd_dir, "pdd") &&
              SetPath(coll, &coll->trans_dir, "%s/%s", c, "trans") &&
              SetPath(coll, &coll->data_log, "%s/data.trn", coll->trans_dir) &&
              SetPath(coll, &coll->temp_log, "%s/temp.trn", coll->trans_dir) &&
              SetPath(coll, &coll->work_dir, "%s/%s", c, "work") &&
              SetPath(coll, &coll->style_ref, "../%s/%s", kStyleName, kStyleName) &&
              SetPath(coll, &coll->parts_dir, "%s/%s", c, "parts") &&
              SetPath(coll, &coll->parts_suffix, "/%s", "parts") &&
              SetPath(coll, &coll->temp_dir, "%s/%s", c, "temp") &&
              SetPath(coll, &coll->event_log, "%s/sysinfo.log", c) &&
              SetPath(coll, &coll->event_lock, "%s/sysinfo.lck", c) &&
              SetPath(coll, &coll->morgue_dir, "%s/%s", c, "morgue") &&
              SetPath(coll, &coll->state_file, "%s/collectn.stp", c) &&
              SetPath(coll, &coll->topicidx_dir, "%s/%s", c, "topicidx") &&
              SetPath(coll, &coll->current_pdd, "%s/%s", coll->pdd_dir, "????????.pdd");
    if (!ok) return -2;
    if (IO_isdir(coll->pdd_dir)) {
      char latest[kPathMax] = "";
      if (PddLatestName(gsv, coll->pdd_dir, latest) < 0) return -2;
      if (latest[0] != 0 && !SetPath(coll, &coll->current_pdd, "%s", latest)) return -2;
    }
    return 0;
  }
  // Read-only kinds keep their partitions where the directory names them.
  if (!SetPath(coll, &coll->style_ref, "../%s/%s", kStyleName, kStyleName) ||
      !SetPath(coll, &coll->parts_dir, "%s", c) || !SetPath(coll, &coll->parts_suffix, "%s", "")) {
    return -2;
  }
  // The index sits in the collection folder itself, so /x.ft gets /x.ft/partind.pdd as its current
  // file and /x.ft as its pdd_dir.
  if (state == kCollPathOnly) {
    if (!SetPath(coll, &coll->current_pdd, "%s%s", c, kPartIndex)) return -2;
    char dir[kPathMax];
    std::snprintf(dir, sizeof dir, "%s", c);
    return SetPath(coll, &coll->pdd_dir, "%s", dir) ? 0 : -2;
  }
  // Its current_pdd is found later by CollOpen, which searches data_paths for the name read from
  // the file.
  if (state == kCollSingleFile) return 0;
  return -2;
}

// Copies the files named after the source folder and renames them after the destination folder:
// from /s/news to /c/style, news.ddd becomes style.ddd. Other files in the source are left out.
int CollStyleCopy(Coll* coll, const char* source, const char* destination) {
  Gsv* gsv = coll->task;
  const std::string from_root = IO_basename(source);
  const std::string to_root = IO_basename(destination);
  char pattern[kPathMax];
  std::snprintf(pattern, sizeof pattern, "%s.*", from_root.c_str());
  DirScan* scan = nullptr;
  if (IO_diropen(gsv, &scan, source, pattern, 0) != 0) return 0;
  bool ddd = false, did = false, pdd = false;
  int rc = 0;
  char path[kPathMax];
  while (IO_dirnext(gsv, scan, path) == 0) {
    const char* ext = IO_extpos(path);
    if (ext == nullptr || *ext != '.') continue;
    char target[kPathMax];
    std::snprintf(target, sizeof target, "%s/%s%s", destination, to_root.c_str(), ext);
    if (IO_copy(gsv, target, path) != 0) {
      rc = -2;
      break;
    }
    // Four characters are kept rather than three, so that an extension such as "pddx" is not
    // mistaken for "pdd".
    char low[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 4 && ext[1 + i] != 0; i++)
      low[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(ext[1 + i])));
    ddd |= std::strcmp(low, "ddd") == 0;
    did |= std::strcmp(low, "did") == 0;
    pdd |= std::strcmp(low, "pdd") == 0;
  }
  IO_dirclose(gsv, scan);
  if (rc != 0) return -2;
  // These are the three tables CollOpen attaches, so a style lacking one of them could not be
  // opened. Files copied up to this point stay in place.
  if (!(ddd && did && pdd)) {
    MSG_push(gsv, kMsgError, kMsgCollStyleIncomplete, source);
    return -2;
  }
  return 0;
}

// Makes the collection folder and its style folder, then fills the latter from the source. With no
// source given, the "style" folder under the root's base_dir serves, or under "." if there is no
// base_dir.
int CollStyleSetup(Coll* coll, const char* source) {
  Gsv* gsv = coll->task;
  char style[kPathMax];
  std::snprintf(style, sizeof style, "%s/%s", coll->path, kStyleName);
  int made = 0;
  if (DirEnsure(gsv, coll->path, 1, nullptr) != 0 || DirEnsure(gsv, style, 1, &made) != 0) {
    MSG_push(gsv, kMsgError, kMsgCollStyleSetup, coll->path);
    return -2;
  }
  // A style folder that was already there is kept as it is, and the source is ignored.
  if (!made) return 0;
  char fallback[kPathMax];
  if (source == nullptr || source[0] == 0) {
    const char* base = coll->root != nullptr && coll->root->base_dir != nullptr ? coll->root->base_dir : ".";
    std::snprintf(fallback, sizeof fallback, "%s/%s", base, kStyleName);
    source = fallback;
  }
  if (!IO_isdir(source)) {
    MSG_push(gsv, kMsgError, kMsgCollSourceNotDir, source);
    MSG_push(gsv, kMsgError, kMsgCollStyleSetup, coll->path);
    return -2;
  }
  if (CollStyleCopy(coll, source, style) != 0) return -2;
  coll->new_style = 1;
  return 0;
}

void CollSetForgetHook(CollForgetFn hook) { g_forget = hook; }

void CollIdRangeForget(Coll* coll, int also_unlink) {
  // A virtual collection has no ids of its own: its members forget theirs.
  if (coll->number <= 0) return;
  Gsv* gsv = coll->task;
  // Each number owns a block of 0x1000000 document ids: number 1 starts at 0 and number 3 covers
  // 0x02000000 to 0x02FFFFFF.
  const uint32_t first = static_cast<uint32_t>(coll->number - 1) << 24;
  const uint32_t count = 0x1000000u;
  if (CollForgetFn forget = g_forget) forget(coll, first, count, also_unlink);
  for (int named : {1, 0}) {
    intptr_t cursor = 0;
    // A cursor of -1 marks the entry in hand as the last one, so it is still handled but DlfdNext
    // is not called again.
    for (Dlfd* d = DlfdNext(gsv, &cursor, named); d != nullptr;
         d = cursor == -1 ? nullptr : DlfdNext(gsv, &cursor, named)) {
      if (d->set != nullptr) KtabRemove(gsv, d->set, first, count);
    }
  }
}

// Returns 0 for a new handle, 1 for one already open, kCollStubGateway as reported by the gateway,
// 10 when the handle is usable but its partition list could not be refreshed, and -2 on failure.
// On -2 *out stays null.
int CollOpen(void* session, TaskRoot* root, Coll** out, const CollOpenRecord* record,
             const char* style_source, int create) {
  *out = nullptr;
  if (root == nullptr || record == nullptr || record->path == nullptr || record->path[0] == 0) return -2;
  Gsv* gsv = root->task;
  if (std::strlen(record->path) >= static_cast<size_t>(kCollPathMax)) {
    MSG_push(gsv, kMsgError, kMsgCollPathLong, kCollPathMax - 1);
    return -2;
  }
  char canonical[kPathMax];
  Canonical(record->path, canonical);
  // The former setting is put back by done, so each return below this line has to go through done
  // or fail.
  const int kept = IO_keepopen(gsv, 1);
  auto done = [&](int result) {
    IO_keepopen(gsv, kept);
    return result;
  };
  // Another spelling of an open path gives its handle. Paths are compared
  // exactly: on this file system case makes different folders.
  for (Coll* open = FirstOpen(root); open != nullptr; open = open->next_open) {
    // Handles waiting for their deferred close are skipped, so such a path gets a new handle. A
    // match is returned as it is: refs is not raised and the callbacks in the record are not taken
    // over.
    if (open->path != nullptr && open->eng.state != kCollReleased &&
        std::strcmp(open->path, canonical) == 0) {
      *out = open;
      return done(1);
    }
  }
  // From here on the handle is on the root's chain, which is what lets CollRelease in fail accept
  // it however little of it is set up.
  Coll* coll = CollAlloc(session, root);
  if (coll == nullptr) return done(-2);
  int result = 0;
  auto fail = [&]() {
    CollRelease(coll);
    return done(-2);
  };
  if (PolicyBuiltins(coll) != 0 || PolicyFind(coll, "DEFAULT", &coll->policy, 1) != 0) return fail();

  coll->given_path = Dup(coll, record->path);
  coll->path = Dup(coll, canonical);
  if (coll->given_path == nullptr || coll->path == nullptr) return fail();
  std::snprintf(coll->name, sizeof coll->name, "%s", IO_rootname(gsv, record->path));
  coll->app_handle = record->app_handle;
  coll->status_callback = record->status_callback;
  coll->status_context = record->status_context;
  coll->lock_hook = record->lock_hook;
  coll->lock_context = record->lock_context;
  coll->occurrence_filter = record->occurrence_filter;
  coll->occurrence_context = record->occurrence_context;
  // Returns before a slot is taken, so the handle has no number and no block of ids.
  if (CollPathIsVirtual(canonical)) {
    coll->eng.state = kCollVirtual;
    coll->read_only = 1;
    PolicyMakeReadOnly(coll->policy);
    if (VirtualLoad(gsv, canonical, coll) != 0) return fail();
    *out = coll;
    return done(0);
  }

  const int slot = SlotTake(root);
  if (slot < 0) {
    MSG_push(gsv, kMsgError, kMsgCollNoSlot, kCollSlots);
    return fail();
  }
  coll->number = static_cast<int16_t>(slot + 1);
  coll->next_doc_id = CollFirstDocId(coll);
  coll->eng.state = kCollNormal;

  char pdd_name[kPathMax] = "";
  const bool is_dir = IO_isdir(canonical);
  // An existing plain file is read as a single-file collection; a missing path is allowed only
  // with create. A folder is path-only if it ends in "ft" and holds partind.pdd, and stays
  // kCollNormal otherwise.
  if (!is_dir && FileExists(canonical)) {
    if (CollSingleFileRead(coll, canonical, pdd_name) != 0) return fail();
    coll->eng.state = kCollSingleFile;
    coll->read_only = 1;
  } else if (!is_dir) {
    if (!create) {
      MSG_push(gsv, kMsgError, kMsgCollMissing, canonical);
      return fail();
    }
  } else if (ExtensionIs(canonical, "ft")) {
    char index[kPathMax + 32];
    std::snprintf(index, sizeof index, "%s%s", canonical, kPartIndex);
    if (FileExists(index)) {
      coll->eng.state = kCollPathOnly;
      coll->read_only = 1;
    }
  }
  if (CollLayout(coll) != 0) return fail();
  // Done after CollLayout, which sets no current_pdd for this state. If the search finds nothing,
  // current_pdd is left unset and the open goes on.
  if (coll->eng.state == kCollSingleFile) {
    IO_setext(pdd_name, "pdd", 0);
    char found[kPathMax];
    if (IO_findfile_in(gsv, nullptr, pdd_name, coll->data_paths, found, 3) == 0 &&
        !SetPath(coll, &coll->current_pdd, "%s", found)) {
      return fail();
    }
  }
  if (CollAssistInit(coll) != 0) return fail();

  if (coll->eng.state == kCollNormal) {
    // A new collection needs its style files in place before the loop below attaches them.
    if (create && CollStyleSetup(coll, style_source) != 0) return fail();
    char path[kPathMax];
    struct {
      const char* ext;
      SdbTable** table;
      int message;
    } styles[] = {{"ddd", &coll->style_ddd, kMsgCollStyleDdd},
                  {"did", &coll->style_did, kMsgCollStyleDid},
                  {"pdd", &coll->style_pdd, kMsgCollStylePdd}};
    for (auto& s : styles) {
      if (SdbAttach(gsv, s.table, CollStylePath(coll, s.ext, path)) != 0) {
        MSG_push(gsv, kMsgError, s.message, coll->path);
        return fail();
      }
    }
    bool compat = false;
    // A style without this field counts as a compatible one.
    const int f = SdbFieldFind(gsv, coll->style_pdd, "_DBVERSION");
    if (f < 0) {
      compat = true;
    } else {
      char version[65] = "";
      void* value = nullptr;
      int32_t length = 0;
      if (SdbFieldReadAlloc(gsv, coll->style_pdd, f, 0, &value, &length) != 0) {
        MSG_push(gsv, kMsgError, kMsgCollStylePdd, coll->path);
        return fail();
      }
      // At most 64 bytes go into the zeroed 65, so the text is terminated whatever the stored
      // value holds.
      if (value != nullptr) std::memcpy(version, value, static_cast<size_t>(std::min<int32_t>(length, 64)));
      HEAP_freeif(gsv, value);
      // Only the first five characters count, in either case, so "SRK10b" selects kCollCompat and
      // "ftq20" does not.
      compat =
          CaseBlindEqual(std::string(version, std::min<size_t>(std::strlen(version), 5)).c_str(), "srk10");
    }
    if (compat) {
      // Set before the folders are ensured, because TransLogCreate leaves out the MAINTENANCE line
      // in this state.
      coll->eng.state = kCollCompat;
      if (PolicyCompatDefault(coll) != 0) return fail();
    }
    // Read before the style is looked up by name below. A bad policy file is reported but does not
    // fail the open.
    if (FileExists(CollStylePath(coll, "plc", path)) && PolicyFileRead(coll, path) != 0) {
      MSG_push(gsv, kMsgError, kMsgCollPolicyFile, path);
    }
    const char* style = record->style != nullptr && record->style[0] != 0 ? record->style : "DEFAULT";
    if (PolicyFind(coll, style, &coll->policy, 1) != 0) return fail();
    // A caller who names a built-in writable style on a compatible collection gets _SRK10COMPAT
    // instead; read-only styles and those not built in are kept.
    if (coll->eng.state == kCollCompat && record->style != nullptr && coll->policy->builtin &&
        !coll->policy->read_only && !CaseBlindEqual(coll->policy->name, "_SRK10COMPAT") &&
        PolicyFind(coll, "_SRK10COMPAT", &coll->policy, 1) != 0) {
      return fail();
    }
    if (g_gateway.open != nullptr) {
      const int opened = g_gateway.open(coll);
      if (opened < 0) return fail();
      if (opened == kCollStubGateway) result = kCollStubGateway;
    }
    if (CollFieldList(coll) != 0) return fail();
    // Must precede CollDirsEnsure, whose create argument depends on whether the policy is
    // read-only.
    if (coll->read_only) PolicyMakeReadOnly(coll->policy);
    if (CollDirsEnsure(coll, create && !coll->policy->read_only, nullptr,
                       coll->service_mode != kServiceOff) != 0) {
      return fail();
    }
    if (CollAboutCheck(coll) != 0) return fail();
    std::memset(coll->expansion, 0, sizeof coll->expansion);
    // Stores the pointer, not the text, in the last bytes of the array. The text still belongs to
    // style_ref, so changing that field later would leave a stale pointer here.
    std::memcpy(coll->expansion + sizeof coll->expansion - sizeof(char*), &coll->style_ref, sizeof(char*));
  } else {
    PolicyMakeReadOnly(coll->policy);
  }
  if (PddRefresh(coll) != 0) result = 10;
  if (coll->eng.state == kCollSingleFile || coll->eng.state == kCollPathOnly) {
    PddEntry* first = PddEntries(coll);
    // These kinds have no style tables of their own, so the field list comes from the parent table
    // of the first partition's documents. The extra reference balances the SdbClose in CollFree.
    if (first != nullptr && first->part != nullptr && first->part->docs != nullptr) {
      SdbTable* parent = SdbGetParent(gsv, first->part->docs);
      if (parent != nullptr) {
        parent->refs++;
        coll->style_ddd = parent;
        if (CollFieldList(coll) != 0) return fail();
      }
    }
  }
  CollAboutLoad(coll);
  CollIntervalsApply(coll);
  *out = coll;
  return done(result);
}

// Copies the policy's intervals into the engine part of the handle, so it has to run again after
// the policy changes. Without a policy both are 0.
void CollIntervalsApply(Coll* coll) {
  const Policy* p = coll->policy;
  coll->eng.service_interval = p != nullptr ? p->work_interval : 0;
  coll->eng.check_interval = p != nullptr ? p->disk_free_interval : 0;
}

Coll* CollAlloc(void* session, TaskRoot* root) {
  Gsv* gsv = root->task;
  auto* coll = static_cast<Coll*>(API_alloc(gsv, sizeof(Coll), kSrkCollection));
  if (coll == nullptr) return nullptr;
  coll->task = gsv;
  coll->root = root;
  coll->session = session;
  coll->eng.root = root;
  // The new handle becomes the head of the chain; its link is set before the root's pointer moves
  // to it.
  coll->next_open = FirstOpen(root);
  root->open_collections = &coll->eng;
  coll->disk_ok = 1;
  coll->state_mark = kCollMarkUp;
  coll->service_mode = kServiceOff;
  coll->refs = 1;
  coll->temp_counter = static_cast<uint32_t>(std::clock());
  // The handle is already on the open chain, so CollRelease can undo the allocation.
  if (PLIST_append(gsv, &root->collections, coll) != 0) {
    CollRelease(coll);
    return nullptr;
  }
  return coll;
}

void CollGatewayInstall(const CollGatewayHooks* hooks) {
  // The hooks are copied, so the caller's structure need not outlive the call; null removes them.
  g_gateway = hooks != nullptr ? *hooks : CollGatewayHooks{};
}

// Returns -12 for a handle that is not on the chain or was released before. It closes the handle
// at once, or defers that while a service step runs; the ids are forgotten at once in both cases.
int CollRelease(Coll* coll) {
  if (!IsOpen(coll) || coll->eng.state == kCollReleased) return -12;
  TaskRoot* root = coll->root;
  if (coll->eng.state == kCollVirtual) VirtualRelease(coll);
  CollIdRangeForget(coll, 1);
  if (root->in_service != 0) {
    // The step in service may still read the partitions and the word list:
    // they go with the final close. The last of the chain links to an end
    // mark, so that every deferred handle has a closing word and no entry
    // takes it for a live one.
    coll->eng.state = kCollReleased;
    // The handle stays on the open chain and keeps its slot, so its number cannot go to another
    // collection before the final close.
    coll->closing_word = root->deferred != nullptr ? root->deferred : kDeferredEnd;
    root->deferred = coll;
    return 0;
  }
  PddRelease(coll);
  WldRelease(coll->task, static_cast<WordList*>(coll->word_list));
  coll->word_list = nullptr;
  Unlink(coll);
  coll->refs--;
  return CollFree(coll);
}

// Does nothing while a service step is still running. The list is worked off from its head, so the
// handle released last is closed first.
void CollReleaseDeferred(TaskRoot* root) {
  if (root->in_service != 0) return;
  while (root->deferred != nullptr) {
    auto* coll = static_cast<Coll*>(root->deferred);
    // The successor is read out first because the link lives in the handle that is about to be
    // freed.
    root->deferred = coll->closing_word != kDeferredEnd ? coll->closing_word : nullptr;
    coll->closing_word = nullptr;
    PddRelease(coll);
    WldRelease(coll->task, static_cast<WordList*>(coll->word_list));
    coll->word_list = nullptr;
    Unlink(coll);
    coll->refs--;
    CollFree(coll);
  }
}

// A read-only collection or policy turns a request for service into kServiceOff without an error,
// so 0 does not prove that the service is on.
int IdxService(Coll* coll, int mode) {
  if (mode == 0) mode = kServiceOff;
  if (mode != kServiceOff && (coll->read_only || (coll->policy != nullptr && coll->policy->read_only)))
    mode = kServiceOff;
  if (mode == coll->service_mode) return 0;
  // The folders are ensured only when leaving kServiceOff. If that fails the mode stays unchanged.
  if (coll->service_mode == kServiceOff &&
      CollDirsEnsure(coll, (mode & kServiceCreateDirs) != 0, nullptr, 1) != 0) {
    return -2;
  }
  coll->service_mode = static_cast<uint16_t>(mode);
  if (mode != kServiceOff) {
    coll->eng.last_service = 0;
    ApiStatusNotify(coll->root, 0);
  }
  return 0;
}

// Tells whether a path looks like a collection without opening it: 0 if so, else -2. No style
// table is read, so a 0 does not promise that CollOpen will succeed.
int CollPathCheck(TaskRoot* root, const char* path) {
  if (path == nullptr || path[0] == 0) return -2;
  char c[kPathMax];
  if (std::strlen(path) >= sizeof c) return -2;
  Canonical(path, c);
  if (IO_isdir(c)) {
    char p[kPathMax + 32];
    std::snprintf(p, sizeof p, "%s%s", c, kPartIndex);
    // Such a folder needs no style files. Any other must have the three subfolders and the three
    // style tables tested below.
    if (ExtensionIs(c, "ft") && FileExists(p)) return 0;
    for (const char* d : {"style", "pdd", "parts"}) {
      std::snprintf(p, sizeof p, "%s/%s", c, d);
      if (!IO_isdir(p)) return -2;
    }
    for (const char* e : {"ddd", "did", "pdd"}) {
      std::snprintf(p, sizeof p, "%s/%s/%s.%s", c, kStyleName, kStyleName, e);
      if (!FileExists(p)) return -2;
    }
    return 0;
  }
  if (!FileExists(c)) return -2;
  // Accepted by name once the file exists; its contents are not read.
  if (CollPathIsVirtual(c)) return 0;
  if (root == nullptr) return -2;
  // A scratch handle for the read.
  Coll scratch{};
  // CollSingleFileRead uses just this field and data_paths, so the rest of the handle may stay
  // zero.
  scratch.task = root->task;
  char pdd[kPathMax];
  const int rc = CollSingleFileRead(&scratch, c, pdd);
  // Freed whatever the result was, since the read may fail after it has begun the list.
  if (scratch.data_paths != nullptr) IO_dirlistfree(root->task, &scratch.data_paths);
  return rc == 0 ? 0 : -2;
}

// Writes style.pdd, .ddd, .did, .sid, .uid and .wld into the folder, in that order. It stops at
// the first failure with -2 and leaves the files already written.
int CollDefaultStyleWrite(Gsv* gsv, const char* folder) {
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s/%s.pdd", folder, kStyleName);
  if (PddDescriptorWrite(gsv, path) != 0) return -2;
  // The version constant marks a style of this engine (not a compatibility one).
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -2;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  // Depends on the wording that PddDescriptorWrite puts into the file: if that line changes there,
  // this returns -2.
  const size_t at = text.find("# Start of partition fields");
  if (at == std::string::npos) return -2;
  // CollOpen reads this constant back; without it the new style would be opened as kCollCompat.
  text.insert(at, "    constant: _DBVERSION TEXT ftq20\n");
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, path, 0) != 0) return -2;
  int rc = OUT_write(gsv, out, text.data(), static_cast<int32_t>(text.size()));
  if (OUT_close(gsv, out) != 0 || rc != 0) return -2;

  std::snprintf(path, sizeof path, "%s/%s.ddd", folder, kStyleName);
  out = DescriptorBegin(gsv, path);
  if (out == nullptr) return -2;
  rc = OUT_puts(gsv, out, "  data-table: ddd");
  rc |= OUT_puts(gsv, out, "  {");
  rc |= OUT_puts(gsv, out, "    varwidth: SrkQgwKey\tddk");
  rc |= OUT_puts(gsv, out, "    fixwidth: _DOCID\t4 unsigned-integer");
  rc |= OUT_puts(gsv, out, "    fixwidth: _SECURITY\t4 signed-integer");
  rc |= OUT_puts(gsv, out, "    fixwidth: _INDEX_DATE\t4 unsigned-integer");
  rc |= OUT_puts(gsv, out, "  }");
  // The partition's own values, one row each: a merge builds them anew
  // rather than copying the inputs' rows.
  rc |= OUT_puts(gsv, out, "  data-table: ddh");
  rc |= OUT_puts(gsv, out, "  {");
  rc |= OUT_puts(gsv, out, "    max-records: 1");
  rc |= OUT_puts(gsv, out, "    varwidth: _DOCIDX\tddx");
  rc |= OUT_puts(gsv, out, "    fixwidth: _DDDSTAMP\t4 unsigned-integer");
  rc |= OUT_puts(gsv, out, "    varwidth: _PARTDESC\tddp");
  rc |= OUT_puts(gsv, out, "    fixwidth: _NODELETED\t4 unsigned-integer");
  rc |= OUT_puts(gsv, out, "  }");
  // Passes the failure on to DescriptorEnd, which is called in either case to finish the writer.
  if (rc != 0) out->failed = true;
  if (DescriptorEnd(gsv, out) != 0 || rc != 0) return -2;

  std::snprintf(path, sizeof path, "%s/%s.did", folder, kStyleName);
  out = DescriptorBegin(gsv, path);
  if (out == nullptr) return -2;
  rc = OUT_puts(gsv, out, "  data-table: dih");
  rc |= OUT_puts(gsv, out, "  {");
  rc |= OUT_puts(gsv, out, "    fixwidth: FWIDX\t3 text");
  rc |= OUT_puts(gsv, out, "  }");
  // Word rows: occurrence lists and auxiliary values with 4-byte offsets
  // and sizes, so that a list may fill its file; side tables of 24 bits and
  // more.
  static const char* const kWordRows[] = {
      "  data-table: diw",
      "  {",
      "    varwidth: FWWORD\tdiv",
      "    varwidth: FWCOUNT\tdic",
      "    fixwidth: FWCOUNT_OF\t4 unsigned-integer",
      "    fixwidth: FWCOUNT_SZ\t4 unsigned-integer",
      "    varwidth: Location\tdil",
      "    fixwidth: Location_OF\t4 unsigned-integer",
      "    fixwidth: Location_SZ\t4 unsigned-integer",
      "    varwidth: Qualify\tdiq",
      "    fixwidth: Qualify_OF\t4 unsigned-integer",
      "    fixwidth: Qualify_SZ\t4 unsigned-integer",
      "    fixwidth: CASEDEX\t4 unsigned-integer",
      "    fixwidth: STEMDEX\t4 unsigned-integer",
      "    fixwidth: SOUNDEX\t4 unsigned-integer",
      "  }",
      "  data-table: dia",
      "  {",
      "    fixwidth: Location_Bytes\t1 unsigned-integer",
      "    fixwidth: Qualify_Bytes\t1 unsigned-integer",
      "  }",
      "  data-table: diz",
      "  {",
      "    varwidth: FWZONE\tdiy",
      "    varwidth: FWZONEDATA\tdzd",
      "    fixwidth: FWZONEDATA_OF\t4 unsigned-integer",
      "    fixwidth: FWZONEDATA_SZ\t4 unsigned-integer",
      "  }",
      "  data-table: din",
      "  {",
      "    fixwidth: NUMWORDS\t2 unsigned-integer",
      "  }",
  };
  for (const char* line : kWordRows) rc |= OUT_puts(gsv, out, line);
  if (rc != 0) out->failed = true;
  if (DescriptorEnd(gsv, out) != 0 || rc != 0) return -2;
  // Topic indexes: the stamps they were built for and one trimmed result
  // per topic (bits, or score bytes with FLAG 0x8000; FLAG 0xFFFF empty).
  for (const char* ext : {"sid", "uid"}) {
    // Both files get the same tables and differ only in their extension.
    std::snprintf(path, sizeof path, "%s/%s.%s", folder, kStyleName, ext);
    out = DescriptorBegin(gsv, path);
    if (out == nullptr) return -2;
    static const char* const kTopicRows[] = {
        "  data-table: tih",
        "  {",
        "    fixwidth: NUMDOCS\t2 unsigned-integer",
        "    varwidth: PARTNAME\ttip",
        "    fixwidth: TOPSTAMP_MAJ\t4 unsigned-integer",
        "    fixwidth: TOPSTAMP_MIN\t4 unsigned-integer",
        "    fixwidth: _DIDSTAMP\t4 unsigned-integer",
        "  }",
        "  data-table: tit",
        "  {",
        "    fixwidth: STAMP\t4 unsigned-integer",
        "    fixwidth: FLAG\t2 unsigned-integer",
        "    varwidth: TINV\ttiv",
        "  }",
    };
    rc = 0;
    for (const char* line : kTopicRows) rc |= OUT_puts(gsv, out, line);
    if (rc != 0) out->failed = true;
    if (DescriptorEnd(gsv, out) != 0 || rc != 0) return -2;
  }
  std::snprintf(path, sizeof path, "%s/%s.wld", folder, kStyleName);
  return WldDescriptorWrite(gsv, path);
}
