/*
 * Keeps one registry of open knowledge bases per task, and opens, upgrades, layers and closes
 * them. KbOpenByName opens the system set, then the user set, compares their stamps and lets
 * KbMakeWorking put overlays over what did open; KbSetClass fills the slots that KbByClass and
 * KbDefault read. KbRegistryFree empties a registry but leaves it allocated until RegistryExit, so
 * a task can open sets again. The functions at the end do not use the registry: they derive and
 * check link names, split "link:word" texts and walk a list file of knowledge bases to attach.
 */
#include "fulltext/query/kb_registry.h"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <strings.h>

#include "fulltext/collection/part_set.h"
#include "fulltext/collection/topics.h"
#include "fulltext/query/access_query.h"
#include "fulltext/query/kb_gateway.h"
#include "fulltext/query/overlay.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_def.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/value_arrays.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"

namespace {

// Registries by task. A task is used by one thread at a time, but several
// tasks may run on several threads.
std::mutex& RegistriesLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<Gsv*, KbRegistry*>& Registries() {
  // The map is allocated once and not deleted, so exit code that runs late can still look its task
  // up. The accessor takes no lock; callers hold RegistriesLock while they use the map.
  static auto* map = new std::unordered_map<Gsv*, KbRegistry*>;
  return *map;
}

// The knowledge-base list file: section "kbases", entries "kb" naming the
// link, each with its "kb-path" (and the unused "kb-alias").
enum : int32_t { kKeyKbases = 1, kKeyKb, kKeyKbPath, kKeyKbAlias };
const CdbKind kListText{0, 0, nullptr};
const CdbKind* const kListTextKinds[] = {&kListText, nullptr};
const CdbDef kKbPathDef{.name = "kb-path",
                        .key = kKeyKbPath,
                        .min_values = 1,
                        .max_values = 1,
                        .kinds = kListTextKinds,
                        .children = nullptr,
                        .flags = 0,
                        .letter = -1};
const CdbDef kKbAliasDef{.name = "kb-alias",
                         .key = kKeyKbAlias,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kListTextKinds,
                         .children = nullptr,
                         .flags = 0,
                         .letter = -1};
const CdbDef* const kKbKeys[] = {&kKbPathDef, &kKbAliasDef, nullptr};
// The name value is optional (0 to 1 values), so KbListAttach must cope with an entry that has
// none. kDefRepeat lets one section hold many "kb" entries.
const CdbDef kKbDef{.name = "kb",
                    .key = kKeyKb,
                    .min_values = 0,
                    .max_values = 1,
                    .kinds = kListTextKinds,
                    .children = kKbKeys,
                    .flags = kDefRepeat,
                    .letter = -1};
const CdbDef* const kKbasesKeys[] = {&kKbDef, nullptr};
const CdbDef kKbasesDef{.name = "kbases",
                        .key = kKeyKbases,
                        .min_values = 0,
                        .max_values = 0,
                        .kinds = kListTextKinds,
                        .children = kKbasesKeys,
                        .flags = 0,
                        .letter = -1};
const CdbDef* const kKbListFile[] = {&kKbasesDef, nullptr};

// Tasks whose exit list already frees their registry.
std::unordered_map<Gsv*, bool>& ExitPushed() {
  static auto* map = new std::unordered_map<Gsv*, bool>;
  return *map;
}

// Last step of a task. KbRegistryFree comes first because it finds the registry through the map;
// only then is the entry erased and the memory returned. Erasing the ExitPushed entry as well lets
// a later task at the same address register its own exit.
void RegistryExit(Gsv* gsv) {
  KbRegistryFree(gsv);
  KbRegistry* r = nullptr;
  {
    // The lock covers only the map work; the heap call below runs after it is released.
    std::lock_guard<std::mutex> hold(RegistriesLock());
    auto it = Registries().find(gsv);
    if (it != Registries().end()) r = it->second;
    Registries().erase(gsv);
    ExitPushed().erase(gsv);
  }
  if (r != nullptr) HEAP_free(gsv, gsv->heap, r);
}

// The argument is unsigned char because isalnum is undefined for negative values, which a plain
// char above 127 may have.
bool NameChar(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '_'; }
bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Separator(char c) { return c == '/' || c == '\\'; }

// The registry's operations as the collection layer sees them.
int OpsInit(Gsv* gsv) { return KbRegistryInit(gsv); }
void OpsFree(Gsv* gsv) { KbRegistryFree(gsv); }
int OpsOpenByName(Gsv* gsv, const char* system, const char* user) { return KbOpenByName(gsv, system, user); }
void* OpsByClass(Gsv* gsv, int kb_class, int required) { return KbByClass(gsv, kb_class, required); }
intptr_t OpsRootNode(Gsv*, void* kb) {
  // Row 0 of every knowledge base is its root.
  return kb != nullptr ? static_cast<intptr_t>(static_cast<Kb*>(kb)->slot.handle_base) : 0;
}
KbTopicState* OpsState(Gsv* gsv) {
  // Asks without making: a task that has no registry gets a null state rather than a new, empty
  // registry.
  KbRegistry* r = KbRegistryGet(gsv, false);
  return r != nullptr ? &r->topic_state : nullptr;
}
// Atomic because one function serves all tasks, and these may run on several threads.
std::atomic<KbEnginesStaleFn> g_engines_stale{nullptr};

}  // namespace

void OpsEnginesStale(Gsv* gsv) {
  // The pointer is loaded once into fn, so the null test and the call see the same value. Until a
  // function is installed this does nothing.
  if (KbEnginesStaleFn fn = g_engines_stale.load()) fn(gsv);
}

namespace {

// The entries are positional and must stay in the order of the KbRegistryOps fields.
const KbRegistryOps kRegistryOps = {OpsInit,     OpsFree,  OpsOpenByName,  OpsByClass,
                                    OpsRootNode, OpsState, OpsEnginesStale};

// A copy of [begin, end) on the task heap.
char* HeapCopy(Gsv* gsv, const char* begin, const char* end) {
  const size_t n = static_cast<size_t>(end - begin);
  // Copies come from the huge allocator, so their owner must release them with HEAP_free_huge, as
  // KeepPath and KbRegistryFree do.
  auto* out = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, n + 1, kColourDefault));
  if (out == nullptr) return nullptr;
  std::memcpy(out, begin, n);
  out[n] = 0;
  return out;
}

}  // namespace

void KbEnginesStaleInstall(KbEnginesStaleFn fn) { g_engines_stale.store(fn); }

// Runs at each KbRegistryInit, so it may repeat; the same functions are simply installed again.
// The tables have static storage because their addresses are handed out and must outlast the call.
void KbQueryInstallHooks() {
  static const TopicsHooks kTopicsHooks = {KbRegistryInit, KbOpenByName, KbRegistryFree};
  ENG_settopicshooks(&kTopicsHooks);
  KbRegistrySetOps(&kRegistryOps);
  KbSetTopsetProbe(TopsetProbe);
  AccessQueryInstall();
  PartSetNameIndexHook(AssistOpen);
  LeafWordInstall();
}

// Returns the task's registry, or null when there is none and `make` is false or when the heap is
// exhausted. The lock is dropped between lookup and insertion; that holds up because one task is
// used by one thread at a time.
KbRegistry* KbRegistryGet(Gsv* gsv, bool make) {
  {
    std::lock_guard<std::mutex> hold(RegistriesLock());
    auto it = Registries().find(gsv);
    if (it != Registries().end()) return it->second;
  }
  if (!make) return nullptr;
  auto* r = static_cast<KbRegistry*>(HEAP_alloc(gsv, gsv->heap, sizeof(KbRegistry), kColourDefault));
  if (r == nullptr) return nullptr;
  // Zeroed fields carry meaning: a null eval tells KbRegistryInit that the registry still has to
  // be started, and null slots mean nothing is open.
  std::memset(r, 0, sizeof *r);
  bool push = false;
  {
    std::lock_guard<std::mutex> hold(RegistriesLock());
    Registries()[gsv] = r;
    // Decided under the lock but pushed after it, so the engine is not called with the lock held.
    // The flag keeps RegistryExit from being on the exit list twice, which would free the registry
    // twice.
    push = !ExitPushed()[gsv];
    ExitPushed()[gsv] = true;
  }
  if (push) ENG_pushexit(gsv, RegistryExit);
  return r;
}

int KbRegistryInit(Gsv* gsv) {
  KbQueryInstallHooks();
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr) return -2;
  // A null eval marks a first start or a start after KbRegistryFree; repeated calls on a started
  // registry skip this block.
  if (r->eval == nullptr) {
    // Upgrades merge the user's topics back through the definition-file
    // reader unless the host chose another (or none) after the first start.
    if (r->definition_reader == nullptr) r->definition_reader = TpcDefUpgradeReader;
    if (EvalArrayNew(gsv, &r->eval, nullptr, 2) != 0) return -2;
  }
  return 0;
}

namespace {

void CloseStandard(Gsv* gsv, KbRegistry* r) {
  Kb* working = r->working;
  Kb* overlay = r->overlay;
  // The overlays go before the sets they were built over, and their slots are emptied first, so a
  // lookup made while they are being freed does not find them.
  r->working = r->overlay = nullptr;
  if (working != nullptr) OverlayFree(gsv, working);
  if (overlay != nullptr) OverlayFree(gsv, overlay);
  if (r->user != nullptr) TpcSetClose(gsv, r->user);
  if (r->system != nullptr) TpcSetClose(gsv, r->system);
  r->current = nullptr;
}

// Replaces a kept path: frees the old copy and returns a new one, or null for a null path. The
// caller must store the result, since the old pointer is dead after the call.
char* KeepPath(Gsv* gsv, char* old, const char* path) {
  if (old != nullptr) HEAP_free_huge(gsv, gsv->heap, old);
  return path != nullptr ? HeapCopy(gsv, path, path + std::strlen(path)) : nullptr;
}

}  // namespace

namespace {

// Reads a set's stamps into the registry's slot (0 system, 1 user).
void KeepStamps(Gsv* gsv, KbRegistry* r, Kb* kb, int which) {
  intptr_t major = 0, minor = 0;
  kb->ops.InfoGet(gsv, kb, kKbInfoStampMajor, &major);
  kb->ops.InfoGet(gsv, kb, kKbInfoStampMinor, &minor);
  // Stamps are kept as their low 32 bits, which is the form StampNote compares.
  r->topic_state.stamps[which][0] = static_cast<uint32_t>(major);
  r->topic_state.stamps[which][1] = static_cast<uint32_t>(minor);
}

// 2 when the user stamps differ from the system's in the major stamp, 1 in
// the minor, else 0; posted unless the set was opened to check quietly.
int StampNote(Gsv* gsv, KbRegistry* r, uint32_t flags) {
  // With only one set open there is nothing to compare, so that counts as no difference.
  if (r->system == nullptr || r->user == nullptr) return 0;
  const uint32_t* sys = r->topic_state.stamps[0];
  const uint32_t* usr = r->topic_state.stamps[1];
  // The major stamp decides first: system 3.1 against user 2.1 gives 2, system 3.1 against user
  // 3.2 gives 1, and equal pairs give 0.
  const int note = sys[0] != usr[0] ? 2 : sys[1] != usr[1] ? 1 : 0;
  if (note != 0 && (flags & kKbStampQuiet) == 0) {
    MSG_push(gsv, kMsgError, note == 2 ? kMsgKbStampMajor : kMsgKbStampMinor);
  }
  return note;
}

// The topic-set file of a path: a user path with an extension is the file
// itself; any other path is looked up as a folder of sets.
std::string SetFile(Gsv* gsv, int kb_class, const char* path) {
  char out[kPathMax];
  const char* ext = IO_extpos(path);
  // Such a path is returned as given, without a look at the disk; a missing file shows up only
  // when the set is opened. An empty result means that no set was found.
  if (kb_class == kKbClassUser && ext != nullptr && *ext != 0) return path;
  return TopsetFind(gsv, kb_class, path, out) != nullptr ? std::string(out) : std::string();
}

// Opens the user set with `flags` and compares its stamps with the system
// set's: a difference closes it again and gives the note (2 major, 1 minor).
// -1 when it cannot be opened.
int OpenUser(Gsv* gsv, KbRegistry* r, const char* user_path, uint32_t flags) {
  const std::string file = SetFile(gsv, kKbClassUser, user_path);
  Kb* kb = nullptr;
  if (file.empty() || TpcSetNew(gsv, &kb, file.c_str(), flags, 0) != 0) {
    MSG_push(gsv, kMsgError, kMsgKbUserOpen, user_path);
    return -1;
  }
  // The slot must be filled before StampNote, which reports no difference while r->user is null.
  KbSetClass(gsv, kKbClassUser, kb);
  KeepStamps(gsv, r, kb, 1);
  const int note = StampNote(gsv, r, flags);
  if (note != 0) TpcSetClose(gsv, kb);
  return note;
}

// The working knowledge bases over what is open (`note` from the user open).
int KbMakeWorking(Gsv* gsv, KbRegistry* r, int note) {
  // Only a stamp difference leads here. KbOpenByName turns the -1 of a user set that could not be
  // opened into 0, so such a set is not upgraded.
  if (r->user == nullptr && r->user_path != nullptr && note != 0) {
    if (r->system != nullptr) KbUpgrade(gsv, r->system, r->user_path);
    const int again = OpenUser(gsv, r, r->user_path, kKbUserClass | 0x85);
    if (again == 2 && r->system != nullptr) TpcSetClose(gsv, r->system);
  }
  Kb* kb = nullptr;
  if (r->system == nullptr && r->user == nullptr) {
    // With neither set open, a set without a file takes the user slot, so that the working
    // knowledge base below still has something to lie over.
    if (TpcSetNew(gsv, &kb, nullptr, kKbUserClass | 0x80, 0) != 0) return -2;
    KbSetClass(gsv, kKbClassUser, kb);
  }
  if (r->system != nullptr && r->overlay == nullptr) {
    Kb* overlay = nullptr;
    if (OverlayNew(gsv, &overlay, r->system, 0x292) != 0) {
      CloseStandard(gsv, r);
      return -2;
    }
    KbSetClass(gsv, kKbClassOverlay, overlay);
  }
  if (r->working == nullptr) {
    Kb* working = nullptr;
    // The user set is preferred as the base and the system set is used only without one. At least
    // one of them is there, because the branch above made a user set when both were missing.
    const int status = r->user != nullptr ? OverlayNew(gsv, &working, r->user, 0xA2)
                                          : OverlayNew(gsv, &working, r->system, 0x92);
    if (status != 0) {
      // A failed overlay closes everything that was opened, so the caller gets -2 with no
      // half-built arrangement left in the registry.
      CloseStandard(gsv, r);
      return -2;
    }
    KbSetClass(gsv, kKbClassWorking, working);
  }
  return 0;
}

}  // namespace

// Opens the standard sets by path. A set that cannot be opened is reported but does not fail the
// call: the working knowledge base is built over whatever is there. A slot that is already filled
// is not opened again, even when the path differs.
int KbOpenByName(Gsv* gsv, const char* system_path, const char* user_path) {
  if (KbRegistryInit(gsv) != 0) return -2;
  KbRegistry* r = KbRegistryGet(gsv, false);
  // An empty preference names no set.
  if (system_path != nullptr && system_path[0] == 0) system_path = nullptr;
  if (user_path != nullptr && user_path[0] == 0) user_path = nullptr;
  r->system_path = KeepPath(gsv, r->system_path, system_path);
  r->user_path = KeepPath(gsv, r->user_path, user_path);
  // The topic state borrows these two strings from the registry, so it must be pointed at the new
  // copies whenever KeepPath replaces them.
  r->topic_state.user_path = r->user_path;
  r->topic_state.system_path = r->system_path;
  // The system set is opened before the user set because its stamps are what OpenUser compares
  // with.
  if (system_path != nullptr && r->system == nullptr) {
    const std::string file = SetFile(gsv, kKbClassSystem, system_path);
    Kb* kb = nullptr;
    if (!file.empty() && TpcSetNew(gsv, &kb, file.c_str(), kKbSystemClass, 0) == 0) {
      KbSetClass(gsv, kKbClassSystem, kb);
      KeepStamps(gsv, r, kb, 0);
    } else {
      MSG_push(gsv, kMsgError, kMsgKbSystemOpen, system_path);
    }
  }
  int note = 0;
  if (user_path != nullptr && r->user == nullptr) {
    note = OpenUser(gsv, r, user_path, kKbUserClass | 0x89);
    if (note < 0) note = 0;
  }
  return KbMakeWorking(gsv, r, note);
}

// Rebuilds the user's set from the system set and merges the user's own topics back in. Returns 0
// only when the merge succeeded, and -2 otherwise. The caller opens the rebuilt set itself, since
// this one is closed again at the end.
int KbUpgrade(Gsv* gsv, Kb* system, const char* user_path) {
  if (system == nullptr || user_path == nullptr) return -2;
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr) return -2;
  MSG_push(gsv, kMsgStatus, kMsgKbUpgrading, user_path);
  // The user's own topics come back from the backup definition file; without
  // its reader the set stays as it is rather than lose them.
  if (r->definition_reader == nullptr) return -2;
  const std::string file = SetFile(gsv, kKbClassUser, user_path);
  if (file.empty()) return -2;
  Kb* kb = nullptr;
  if (TpcSetMakeUser(gsv, &kb, system, file.c_str()) != 0) return -2;
  // The mark is on the set only while the definition reader works on it, and comes off before the
  // close.
  kb->flags |= kKbUpgrading;
  char backup[kPathMax] = "";
  // InfoGet passes its value through an intptr_t, so the buffer's address travels in `out` and the
  // text lands in `backup`.
  intptr_t out = reinterpret_cast<intptr_t>(backup);
  kb->ops.InfoGet(gsv, kb, 7, &out);
  MSG_push(gsv, kMsgStatus, kMsgKbUpgradeBackup, backup);
  const int merged = r->definition_reader(gsv, kb, backup, system);
  MSG_push(gsv, kMsgStatus, kMsgKbUpgraded);
  kb->flags &= ~kKbUpgrading;
  TpcSetClose(gsv, kb);
  return merged == 0 ? 0 : -2;
}

void KbSetDefinitionReader(Gsv* gsv, KbDefinitionReader reader) {
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r != nullptr) r->definition_reader = reader;
}

// Closes the sets and resets the registry without creating one for a task that has none. It can
// run twice for a task, from KbCloseBeforeTables' exit entry and again from RegistryExit; the
// second run finds the set slots and paths already null.
void KbRegistryFree(Gsv* gsv) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  if (r == nullptr) return;
  CloseStandard(gsv, r);
  EvalArrayFree(gsv, r->eval);
  EvalArrayFree(gsv, r->session_array);
  TopAttrNamesFree(gsv, r);
  if (r->system_path != nullptr) HEAP_free_huge(gsv, gsv->heap, r->system_path);
  if (r->user_path != nullptr) HEAP_free_huge(gsv, gsv->heap, r->user_path);
  // The registry is cleared, not dropped: the collection layer's system
  // topic-set record and the definition reader outlive a reopening.
  SysTopics* system_topics = r->topic_state.system;
  KbDefinitionReader reader = r->definition_reader;
  // Kept because the exit entry it stands for is still registered; losing it would let
  // KbCloseBeforeTables add a second one.
  const int32_t closes_early = r->closes_early;
  std::memset(r, 0, sizeof *r);
  r->topic_state.system = system_topics;
  r->definition_reader = reader;
  r->closes_early = closes_early;
}

void KbSessionServices(SessionServices* services) {
  services->topics_open = SysTopicsOpen;
  services->topics_close = SysTopicsClose;
  services->topics_refresh = [](TaskRoot* root, int flag) { SysTopicsRefresh(root, flag); };
}

void KbCloseBeforeTables(Gsv* gsv) {
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr || r->closes_early != 0) return;
  // The task's exit list runs last-in first-out: registered after the record
  // tables' own exit, the sets close while their tables are still there.
  // Tried once: a full exit list is reported by the engine, and the sets
  // then close with the registry at the very end.
  r->closes_early = 1;
  ENG_atexit(gsv, KbRegistryFree);
}

Kb* KbDefault(Gsv* gsv, Kb* kb) {
  if (kb != nullptr) return kb;
  KbRegistry* r = KbRegistryGet(gsv, false);
  if (r != nullptr) {
    // The working knowledge base comes first because it lies over the others; the most recently
    // set one is next, then the plain user and system sets.
    for (Kb* k : {r->working, r->current, r->user, r->system}) {
      if (k != nullptr) return k;
    }
  }
  // No knowledge base to fall back on: the caller's fault, reported, and the
  // host goes on.
  IERR_report(gsv, 0, "error %d", kMsgKbNoDefault);
  return nullptr;
}

// Returns the slot's content, which may be null. `required` matters only for the overlay class,
// where a missing one is also posted as an error.
Kb* KbByClass(Gsv* gsv, int kb_class, int required) {
  KbRegistry* r = KbRegistryGet(gsv, false);
  switch (kb_class) {
    case kKbClassSystem:
      return r != nullptr ? r->system : nullptr;
    case kKbClassUser:
      return r != nullptr ? r->user : nullptr;
    case kKbClassWorking:
      return r != nullptr ? r->working : nullptr;
    case kKbClassOverlay:
      if ((r == nullptr || r->overlay == nullptr) && required != 0) MSG_push(gsv, kMsgError, kMsgKbNoOverlay);
      return r != nullptr ? r->overlay : nullptr;
    default:
      IERR_report(gsv, 0, "error %d", kMsgKbNoDefault);
      return nullptr;
  }
}

// Puts a knowledge base into its slot, or empties the slot with null. The previous occupant is not
// closed here; that stays with the caller. Unknown classes change nothing.
void KbSetClass(Gsv* gsv, int kb_class, Kb* kb) {
  KbRegistry* r = KbRegistryGet(gsv, true);
  if (r == nullptr) return;
  Kb* old = nullptr;
  switch (kb_class) {
    case kKbClassSystem:
      old = r->system;
      r->system = kb;
      break;
    case kKbClassUser:
      old = r->user;
      r->user = kb;
      break;
    case kKbClassWorking:
      old = r->working;
      r->working = kb;
      break;
    case kKbClassOverlay:
      old = r->overlay;
      r->overlay = kb;
      break;
    default:
      return;
  }
  if (kb != nullptr) {
    // The latest one set becomes current. Emptying a slot resets current only if it pointed at
    // that slot's occupant, so removing the user set leaves a current working one alone.
    r->current = kb;
  } else if (r->current == old) {
    r->current = nullptr;
  }
}

// Derives a link name from a path: "/kb/my  pets.skb" gives "my-pets". The copy is on the task
// heap and belongs to the caller. A null path gives an empty name, which KbLinkNameCheck rejects.
char* KbDefaultName(Gsv* gsv, const char* path) {
  std::string p = path != nullptr ? path : "";
  // A path that ends in a separator names its folder.
  if (!p.empty() && Separator(p.back())) p.pop_back();
  size_t start = p.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  std::string base = p.substr(start);
  const size_t dot = base.rfind('.');
  // Only the last extension goes, so "a.b.kbm" becomes "a.b" and then "a-b". A dot in first place
  // is not an extension: ".kbm" stays whole and ends as "-kbm".
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  std::string name;
  for (size_t i = 0; i < base.size(); i++) {
    if (NameChar(static_cast<unsigned char>(base[i]))) {
      name += base[i];
    } else if (i == 0 || NameChar(static_cast<unsigned char>(base[i - 1]))) {
      name += '-';
    }
  }
  return HeapCopy(gsv, name.data(), name.data() + name.size());
}

int KbLinkNameCheck(Gsv* gsv, const char* name, const char* path) {
  // The empty test is needed because all_of is true for an empty range.
  const bool ok = name != nullptr && name[0] != 0 && std::all_of(name, name + std::strlen(name), [](char c) {
                    return NameChar(static_cast<unsigned char>(c));
                  });
  if (ok) return 0;
  MSG_push(gsv, kMsgError, kMsgKbBadLinkName, name != nullptr ? name : "", path != nullptr ? path : "");
  return kApiBadValue;
}

// Tells a list file from a single knowledge base: "@sets.txt" gives "sets.txt", "sets.KBM" is
// returned whole, and other paths give null. The result points into `path` and is not a copy.
const char* KbListPath(const char* path) {
  if (path == nullptr) return nullptr;
  if (path[0] == '@') return path + 1;
  const char* dot = std::strrchr(path, '.');
  // The separator test makes sure that the dot belongs to the file name: in "old.kbm/thes" it is
  // part of a folder, so this is not a list.
  if (dot != nullptr && std::strpbrk(dot, "/\\") == nullptr && strcasecmp(dot + 1, "kbm") == 0) return path;
  return nullptr;
}

// Splits "link:word". With links "thes" attached, "thes : cat" gives that link and "cat", and
// ":cat" gives "cat" with no link. Returns 0 with a null word when the caller should go on with
// its own text or when the link is unknown, which only not_found tells apart; -2 means the copy
// failed. The word belongs to the caller.
int KbSpecParse(Gsv* gsv, int count, KbLink* const* links, const char* text, KbLink** link, char** word,
                int* not_found, KbLink* current) {
  *link = nullptr;
  *word = nullptr;
  if (not_found != nullptr) *not_found = 0;
  if (text == nullptr) return 0;
  while (Blank(*text)) text++;
  const char* end = text + std::strlen(text);
  const char* colon = std::strchr(text, ':');
  const char* word_begin = nullptr;
  KbLink* found = nullptr;
  // A colon as the very last character does not split, so "cat:" is left to the caller as it
  // stands.
  if (colon != nullptr && colon[1] != 0) {
    const char* part_end = colon;
    while (part_end > text && Blank(part_end[-1])) part_end--;
    word_begin = colon + 1;
    while (Blank(*word_begin)) word_begin++;
    const size_t part_length = static_cast<size_t>(part_end - text);
    // A lone dot stands for the link the text itself came from, so it needs `current` and counts
    // as not found without it.
    if (part_length == 1 && text[0] == '.') {
      if (current == nullptr) {
        if (not_found != nullptr) *not_found = 1;
        return 0;
      }
      found = current;
    } else if (part_length > 0) {
      // Searched from the end, so of several links with the same name the one latest in the array
      // wins. Names compare without regard to case, and the length test keeps "the" from matching
      // "thes".
      for (int i = count - 1; i >= 0 && found == nullptr; i--) {
        KbLink* l = links[i];
        if (l == nullptr || l->type != kKbLinkType || l->name == nullptr) continue;
        if (std::strlen(l->name) == part_length && strncasecmp(l->name, text, part_length) == 0) found = l;
      }
      if (found == nullptr) {
        if (not_found != nullptr) *not_found = 1;
        return 0;
      }
    }
  } else {
    // No usable colon: only a text that ends in a blank comes back (trimmed).
    if (end == text || !Blank(end[-1])) return 0;
    word_begin = text;
  }
  const char* word_end = end;
  while (word_end > word_begin && Blank(word_end[-1])) word_end--;
  char* out = HeapCopy(gsv, word_begin, word_end);
  if (out == nullptr) return -2;
  *word = out;
  *link = found;
  return 0;
}

// Calls `attach` for each "kb" entry of a list file, in file order. One failed attach makes the
// result -2 but does not stop the walk, and what was attached before stays attached.
int KbListAttach(Gsv* gsv, const char* path, KbListAttachFn attach, void* context) {
  // Opened only to see whether the file can be read, so that a missing list gets its own message
  // before the parser runs.
  FILE* probe = std::fopen(path, "rb");
  if (probe == nullptr) return MSG_push(gsv, kMsgError, kMsgKbListMissing, path);
  std::fclose(probe);
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, kMsgKbListMissing, kKbListFile, &section, "kbases") != 0) return -2;
  std::string base = path;
  const size_t sep = base.find_last_of("/\\");
  // Keeps the folder with its separator, so that "/kb/list.kbm" with the entry "sets/a.skb" gives
  // "/kb/sets/a.skb". A list named without a folder leaves entries relative to the current one.
  base = sep == std::string::npos ? std::string() : base.substr(0, sep + 1);
  int result = 0;
  for (CdbNode* n = section != nullptr ? section->child : nullptr; n != nullptr; n = n->next) {
    if ((n->flags & kCdbSet) == 0 || n->key != kKeyKb) continue;
    const char* name =
        n->count > 0 && n->values != nullptr && n->values[0].text != nullptr ? n->values[0].text : nullptr;
    const char* kb_path = nullptr;
    for (CdbNode* c = n->child; c != nullptr; c = c->next) {
      if ((c->flags & kCdbSet) != 0 && c->key == kKeyKbPath && c->count > 0 && c->values != nullptr &&
          c->values[0].text != nullptr && c->values[0].text[0] != 0) {
        kb_path = c->values[0].text;
        break;
      }
    }
    if (kb_path == nullptr) {
      MSG_push(gsv, kMsgError, kMsgKbListNoPath, name != nullptr ? name : "[No name]");
      // Unlike a failed attach, an entry without a path ends the walk, and the entries after it
      // are not tried.
      break;
    }
    std::string full = Separator(kb_path[0]) ? std::string(kb_path) : base + kb_path;
    const int status = attach(gsv, context, name, full.c_str());
    if (status != 0) {
      MSG_push(gsv, kMsgError, kMsgKbListAttach, status, full.c_str());
      result = -2;
    }
  }
  // Must stay after the loop: name and kb_path point into this tree while `attach` uses them.
  CDB_free(gsv, root);
  return result;
}
