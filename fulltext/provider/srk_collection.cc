// Collections through the engine interface: open, settings, information,
// find, optimize, submit and close, and the collection's lock hook.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "fulltext/collection/about.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/coll_clean.h"
#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/policy.h"
#include "fulltext/collection/work_log.h"
#include "fulltext/collection/work_queue.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/provider/srk_assist.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/query/charmap.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"

namespace {

// Values of a record's state_action; any other value leaves the state as it is.
constexpr int32_t kActionClear = 1;
constexpr int32_t kActionDown = 2;
constexpr int32_t kActionRepair = 3;

// Bits of an optimize request. Merge, compress, defragment and spanning need the service mode
// raised for the run; housekeeping and read-only do not, see Optimize.
constexpr uint16_t kOptMerge = 0x01;
constexpr uint16_t kOptCompress = 0x02;
constexpr uint16_t kOptDefragment = 0x04;
constexpr uint16_t kOptSpanning = 0x08;
constexpr uint16_t kOptHousekeeping = 0x10;
constexpr uint16_t kOptReadOnly = 0x20;

// The result can be null, so callers that need the charmap check it first.
SrkSession* SessionOf(Coll* c) { return static_cast<SrkSession*>(c->session); }

// Collections of these two kinds take no change of style, state or about data, and neither an
// optimize nor a submit.
bool KindRefuses(const Coll* c) { return c->eng.state == kCollSingleFile || c->eng.state == kCollPathOnly; }

// Either mark is enough: the collection itself can be read-only, or the policy it currently runs
// under.
bool PolicyReadOnly(const Coll* c) { return c->read_only || (c->policy != nullptr && c->policy->read_only); }

// The interface's state of a collection: 1 normal, 2 down, 3 under repair.
int32_t StateOf(const Coll* c) {
  // The mark outranks the engine's state: a normal collection marked down reports 2. Without such
  // a mark, a state other than normal or compatible, a virtual collection's for one, gives 0.
  switch (c->state_mark) {
    case kCollMarkDown:
      return 2;
    case kCollMarkRepair:
      return 3;
    default:
      return c->eng.state == kCollNormal || c->eng.state == kCollCompat ? 1 : 0;
  }
}

// The collection goes both on the session's chain and in its list of open collections.
// UnchainFromSessions has to undo both.
void ChainInSession(SrkSession* s, Coll* c) {
  c->next_in_session = s->collections;
  s->collections = c;
  PLIST_append(s->root->task, &s->open_collections, c);
}

// Goes through every session of the root, not just the collection's own, so that no session's
// chain, open list or default list keeps a pointer to a collection about to be released.
void UnchainFromSessions(Coll* c) {
  TaskRoot* root = c->root;
  Gsv* gsv = root->task;
  for (int i = 0; i < root->sessions.count; i++) {
    auto* s = static_cast<SrkSession*>(root->sessions.items[i]);
    // Walking the address of each link lets the head and a middle entry be unhooked in the same
    // way.
    for (Coll** p = &s->collections; *p != nullptr; p = &(*p)->next_in_session) {
      if (*p == c) {
        *p = c->next_in_session;
        break;
      }
    }
    PLIST_remove(gsv, &s->open_collections, c);
    // A collection can stand in the defaults more than once, so removal repeats until the call no
    // longer returns 0.
    while (PLIST_remove(gsv, &s->default_collections, c) == 0) {
    }
  }
  c->next_in_session = nullptr;
}

// Posts the message with the path the caller gave and hands the status back, so a check can refuse
// in one return statement.
int Refuse(Gsv* gsv, Coll* c, int message, int status) {
  MSG_push(gsv, kMsgError, message, c->given_path != nullptr ? c->given_path : "");
  return status;
}

// The Part's work kinds of the submit kinds; -1 for an unknown kind.
int WorkKindOf(int32_t kind) {
  // Kind 5 has no entry and comes out as -1, which Submit turns into a bad argument.
  switch (kind) {
    case 1:
      return kReqAdd;
    case 2:
      return kReqUpdate;
    case 3:
      return kReqDel;
    case 4:
      return kReqBulkAdd;
    case 6:
      return kReqBulkDelete;
    default:
      return -1;
  }
}

}  // namespace

// Applies the settings in a fixed order: about data, user value and notify mask, style, service
// mode, state action. A zero or null field means "leave as it is". The first failure ends the
// call, and what was applied before it stays applied. SesCollOpen uses the same path for a
// collection it has just opened.
int SesCollSettings(Gsv* gsv, Coll* c, const SrkCollectionSettings* settings) {
  const bool changes =
      settings->style != nullptr || settings->state_action != 0 || settings->about_count != 0;
  // Just the three fields counted as changes are refused for these kinds; a user value, notify
  // mask or service mode still goes through.
  if (KindRefuses(c) && changes) return Refuse(gsv, c, kMsgSrkCollKind, kSrkWrongCollKind);
  if (settings->about_count != 0 && settings->about != nullptr) {
    if (PolicyReadOnly(c)) return Refuse(gsv, c, kMsgSrkCollReadOnly, kSrkCollReadOnly);
    SrkSession* s = SessionOf(c);
    AboutProperty* converted = nullptr;
    if (CollAboutImport(gsv, s != nullptr ? s->charmap : nullptr, settings->about_count, settings->about,
                        &converted) != 0) {
      return -2;
    }
    // The converted properties belong to this function and are freed whether or not the update
    // worked. The free wants the address of a count, and the settings are const, hence the local
    // copy.
    const int r = CollAboutUpdate(c, settings->about_count, converted, 0);
    uint16_t count = settings->about_count;
    CollAboutFree(gsv, &count, converted);
    if (r != 0) return -2;
  }
  // Zero stands for "not given", so a user value or notify mask cannot be set back to zero through
  // here.
  if (settings->user_value != 0) c->app_handle = settings->user_value;
  if (settings->notify_mask != 0) c->notify_mask = settings->notify_mask;
  if (settings->style != nullptr) {
    char* name = SesImport(gsv, SessionOf(c), settings->style);
    if (name == nullptr) return -2;
    Policy* policy = nullptr;
    int r = PolicyFind(c, name, &policy, 1);
    HEAP_free(gsv, gsv->heap, name);
    if (r != 0) return -2;
    // A compatible collection takes a read-only style or "_SRK10COMPAT" and no other. Asked for a
    // different writable style, it gets "_SRK10COMPAT" instead, without an error.
    if (c->eng.state == kCollCompat && !policy->read_only && strcasecmp(policy->name, "_SRK10COMPAT") != 0 &&
        PolicyFind(c, "_SRK10COMPAT", &policy, 1) != 0) {
      return -2;
    }
    // A collection that is already read-only must not gain a writable policy through a change of
    // style.
    if (c->read_only) PolicyMakeReadOnly(policy);
    c->policy = policy;
    CollIntervalsApply(c);
  }
  // Comes after the style on purpose: if the style just chosen is read-only, the service goes off
  // and the requested mode is ignored.
  if (PolicyReadOnly(c)) {
    if (IdxService(c, kServiceOff) != 0) return -2;
  } else if (settings->service_mode != 0 && IdxService(c, settings->service_mode) != 0) {
    return -2;
  }
  int acted = 0;
  switch (settings->state_action) {
    case kActionClear:
      acted = CollStateClear(c);
      break;
    case kActionDown:
      acted = CollMarkState(c, kCollMarkDown);
      break;
    case kActionRepair:
      acted = CollMarkState(c, kCollMarkRepair);
      break;
    default:
      break;
  }
  return acted != 0 ? -2 : 0;
}

// Opens or creates a collection and brings it into the session. Path, title and style are
// converted into heap copies first, which have to be freed on every way out. The return value can
// be positive: the status of CollOpen is passed on when all steps after it succeed.
int SesCollOpen(Gsv* gsv, SrkSession* s, Coll** out, const SrkCollectionOpenRecord* record) {
  *out = nullptr;
  if (record->path == nullptr || record->path[0] == 0) return kSrkMissingArg;
  TaskRoot* root = s->root;
  char* path = SesImport(gsv, s, record->path);
  if (path == nullptr) return -2;
  char* title = nullptr;
  if (record->title != nullptr && record->title[0] != 0) {
    title = SesImport(gsv, s, record->title);
    if (title == nullptr) {
      // The cleanup helper does not exist yet at this point, so the path is freed by hand.
      HEAP_free(gsv, gsv->heap, path);
      return -2;
    }
  }
  char* style = record->style != nullptr ? SesImport(gsv, s, record->style) : nullptr;
  // From here on every return goes through this helper, which frees the converted texts and passes
  // the status along.
  auto done = [&](int status) {
    HEAP_free(gsv, gsv->heap, path);
    if (title != nullptr) HEAP_free(gsv, gsv->heap, title);
    if (style != nullptr) HEAP_free(gsv, gsv->heap, style);
    return status;
  };
  // Tested after the helper is defined, so that a failed style conversion still frees the path and
  // the title.
  if (record->style != nullptr && style == nullptr) return done(-2);
  CollOpenRecord open{};
  open.app_handle = record->user_value;
  open.path = path;
  open.style = style;
  open.status_callback = record->status_callback;
  open.status_context = record->status_user;
  open.lock_hook = record->lock_hook;
  open.lock_context = record->lock_user;
  open.occurrence_filter = reinterpret_cast<void*>(record->values[0]);
  open.occurrence_context = reinterpret_cast<void*>(record->values[1]);
  Coll* c = nullptr;
  int status = 0;
  // A virtual path is exempt from the length limit and is opened without a title, whatever the
  // create field says.
  if (CollPathIsVirtual(path)) {
    open.mode = kCollModeOpen;
    status = CollOpen(s, root, &c, &open, nullptr, 0);
    if (status < 0) return done(status);
  } else {
    if (std::strlen(path) > static_cast<size_t>(kSrkPathLimit)) {
      MSG_push(gsv, kMsgError, kMsgSrkPathLong, kSrkPathLimit);
      return done(-2);
    }
    const bool create = record->create == kSrkYes;
    open.mode = create ? kCollModeCreate : kCollModeOpen;
    status = CollOpen(s, root, &c, &open, title, create ? 1 : 0);
    // A null collection counts as a failure even when the status is not negative.
    if (status < 0 || c == nullptr) return done(status < 0 ? status : -2);
  }
  // Status 1 is the one success that did not bring the collection in. It is then not chained
  // again, and a failure further down must not close it.
  const bool fresh = status != 1;
  if (fresh) ChainInSession(s, c);
  // The style stays null here because CollOpen has already been given it; SesCollSettings then
  // leaves the policy alone.
  SrkCollectionSettings settings{};
  settings.header = {sizeof settings, kSrkVersion};
  settings.service_mode = record->service_mode;
  // With this status the add bit is taken out of the requested mode, and the other bits are kept.
  if (status == kQgwStubUsed)
    settings.service_mode = static_cast<uint16_t>(settings.service_mode & ~kWorkAllowAdd);
  settings.state_action = record->state_action;
  // A zero would mean "leave as it is" to SesCollSettings, so the default mask is filled in here.
  settings.notify_mask = record->notify_mask != 0 ? record->notify_mask : kSrkDefaultNotify;
  settings.about_count = record->about_count;
  settings.about = record->about;
  const int set = SesCollSettings(gsv, c, &settings);
  if (set != 0) {
    if (fresh) SesCollClose(gsv, c);
    return done(set);
  }
  // Just a status of exactly 0 puts the collection among the defaults, so status 1 does not enter
  // it a second time. Anything but an explicit "no" in the record counts as yes.
  if (status == 0 && record->add_to_defaults != kSrkNo &&
      PLIST_append(gsv, &s->default_collections, c) != 0) {
    if (fresh) SesCollClose(gsv, c);
    return done(-2);
  }
  *out = c;
  // A collection that opens down or under repair reports that at once, if its mask has the 0x0002
  // bit. The callback runs before SrkCollectionOpen stores the handle for its caller, so the
  // caller's variable is still null at that moment.
  if (c->status_callback != nullptr && (c->notify_mask & 0x0002) != 0 && c->state_mark != kCollMarkUp) {
    CollStateNotify(c);
  }
  return done(status);
}

// The order is needed: the assists and sessions are found through the collection's root, and must
// drop their pointers while it still exists. The release comes last.
int SesCollClose(Gsv*, Coll* c) {
  AssistCollectionGone(c->root, c);
  UnchainFromSessions(c);
  return CollRelease(c);
}

// Finds an open collection by its canonical path. A result of 0 with a null collection is
// possible: the path passes CollPathCheck, but no usable open collection has it.
int SesCollFind(Gsv*, SrkSession* s, const char* path, Coll** out) {
  *out = nullptr;
  if (path == nullptr || path[0] == 0 || std::strlen(path) >= kPathMax) return -2;
  char canonical[kPathMax];
  IO_canonpath(path, canonical);
  size_t n = std::strlen(canonical);
  while (n > 1 && canonical[n - 1] == '/') canonical[--n] = 0;
  TaskRoot* root = s->root;
  for (Coll* c = root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
       c != nullptr; c = c->next_open) {
    // A collection with a closing word set is passed over, though it is still on the root's list.
    if (c->path != nullptr && std::strcmp(c->path, canonical) == 0 && c->closing_word == nullptr) {
      *out = c;
      return 0;
    }
  }
  return CollPathCheck(root, canonical) == 0 ? 0 : -2;
}

int SesCollOfDocId(TaskRoot* root, uint32_t doc_id, Coll** out) {
  *out = nullptr;
  // The top 8 bits of a document id hold the collection's number less one: 0x02000005 gives 2 + 1
  // = 3.
  const int number = static_cast<int>(doc_id >> 24) + 1;
  for (Coll* c = root->open_collections != nullptr ? CollFromEng(root->open_collections) : nullptr;
       c != nullptr; c = c->next_open) {
    if (c->number == number) {
      *out = c;
      return 0;
    }
  }
  return -2;
}

int SesCollDocCallback(Coll* c, const char* path, int value, int32_t kind) {
  return CollLockRequest(c, path, value, kind);
}

namespace {

// A null table counts as having no revision, so callers need not test for it.
bool HasRevision(Gsv* gsv, SdbTable* table) {
  return table != nullptr && SdbFieldFind(gsv, table, "_PDD_REVISION") >= 0;
}

// Brings a partition directory that keeps no revision to the current one:
// the engine home's template of the directory descriptor becomes the
// collection's "style.pd1", from which its next directories are made. 0, or
// -2 when the template cannot be copied or the new descriptor attached.
int PddUpgrade(Gsv* gsv, Coll* c) {
  // Remembers whether the directory was opened here, as one that was already open has to stay open
  // for its user.
  bool opened = false;
  if (c->directory_table == nullptr) {
    if (PddOpen(c) != 0) return -2;
    opened = true;
  }
  const bool current = HasRevision(gsv, c->directory_table);
  if (opened) PddClose(c);
  // Without a descriptor of its own the collection has nothing to replace, which counts as
  // success.
  if (current || c->style_pdd == nullptr) return 0;
  MSG_push(gsv, kMsgWarn, kMsgSrkPddOld);
  MSG_push(gsv, kMsgWarn, kMsgSrkPddUpgraded);
  // The engine home: the first of the task's home list (ending in '/').
  const DirList* home = IO_homelist(gsv);
  if (home == nullptr || home->dir == nullptr) return -2;
  char source[kPathMax];
  std::snprintf(source, sizeof source, "%s%s/%s.%s", home->dir, "style", "style", "pdd");
  const std::filesystem::path directory = SdbGetPath(gsv, c->style_pdd);
  // The new file goes beside the present descriptor: ".../style.pdd" gives ".../style.pd1".
  std::filesystem::path target = directory;
  target.replace_extension(".pd1");
  // A copy beside the directory first, so that a failed copy leaves no half
  // descriptor under the name the next directory is made from.
  char temp_name[32];
  // The counter is cut to 28 bits, which fill exactly seven hex digits: 26 gives "t000001a.tmp".
  // Counting up gives the next copy another name.
  std::snprintf(temp_name, sizeof temp_name, "t%7.7lx.tmp",
                static_cast<unsigned long>(c->temp_counter++ & 0xFFFFFFF));
  const std::filesystem::path temp = directory.parent_path() / temp_name;
  std::error_code ec;
  std::filesystem::copy_file(source, temp, std::filesystem::copy_options::overwrite_existing, ec);
  // Both names are in the same directory, so the rename replaces the target in one step and does
  // not have to copy across file systems.
  if (!ec) std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    MSG_push(gsv, kMsgError, kMsgSrkPddAttach, c->path);
    return -2;
  }
  SdbTable* upgraded = nullptr;
  // The new descriptor has to attach and show a revision before the old one is given up. On
  // failure the collection keeps the descriptor it had.
  if (SdbAttach(gsv, &upgraded, target.c_str()) != 0 || !HasRevision(gsv, upgraded)) {
    if (upgraded != nullptr) SdbClose(gsv, upgraded);
    MSG_push(gsv, kMsgError, kMsgSrkPddAttach, c->path);
    return -2;
  }
  SdbClose(gsv, c->style_pdd);
  c->style_pdd = upgraded;
  return 0;
}

// Runs one service pass under a temporary copy of the policy with the requested work switched on,
// then restores the collection's own policy. The service mode is put back too, unless the
// collection was made read-only. Returns 0, a refusal status or -2.
int Optimize(Gsv* gsv, Coll* c, uint16_t flags) {
  if (KindRefuses(c)) return Refuse(gsv, c, kMsgSrkCollKind, kSrkWrongCollKind);
  if (PolicyReadOnly(c)) return Refuse(gsv, c, kMsgSrkCollReadOnly, kSrkCollReadOnly);
  // A request without flags means defragment.
  if (flags == 0) flags = kOptDefragment;
  const uint16_t saved_mode = c->service_mode;
  if ((flags & ~(kOptHousekeeping | kOptReadOnly)) != 0) IdxService(c, kSrkOptimizeService);
  // Kept so that the collection gets its own policy back before the copy is freed.
  Policy* own = c->policy;
  Policy* copy = nullptr;
  int status = 0;
  if (c->partition_list != nullptr || PddRefresh(c) == 0) {
    // Compression, and any optimize of a compatible collection, first needs a partition directory
    // that keeps a revision.
    if ((flags & kOptCompress) != 0 || c->eng.state == kCollCompat) {
      if (PddUpgrade(gsv, c) != 0) {
        // The policy is not swapped and sync_work not set yet, so the service mode is all there is
        // to restore on this return and the next.
        IdxService(c, saved_mode);
        return -2;
      }
      // From here on SesCollSettings no longer holds the collection to the "_SRK10COMPAT" style.
      c->eng.state = kCollNormal;
    }
    // The changes below go into a copy because the original policy stays in use after the run.
    if (PolicyNew(c, own, &copy, own != nullptr ? own->name : "DEFAULT") != 0) {
      IdxService(c, saved_mode);
      return -2;
    }
    copy->work_interval = 1;
    if (flags & kOptMerge) {
      copy->merge = 1;
      copy->merge_fully = 1;
      copy->max_docs = kPolicyMaxDocs;
      copy->goal_docs = 64000;
      copy->min_parts = 2;
      copy->defragment = 1;
    }
    if (flags & kOptCompress) copy->compress_deleted = 1;
    if (flags & kOptDefragment) copy->defragment = 1;
    if (flags & kOptSpanning) copy->spanning_index = 1;
    if (flags & kOptHousekeeping) {
      copy->housekeeping_age = 1;
      copy->housekeeping_interval = 30;
      copy->maintenance_interval = 30;
    }
    c->policy = copy;
    CollIntervalsApply(c);
    // Clearing the last service time and setting sync_work belong together, to have the work done
    // in the call below; Submit does the same.
    c->eng.last_service = 0;
    c->sync_work = 1;
    // The run posts its own messages; its status is not the optimize's.
    ENG_servicework(&c->eng);
    if (flags & kOptHousekeeping) {
      // Every superseded file counts as old for this run.
      const uint32_t reference = c->reference_time;
      // The highest possible time makes every file older than the reference. The true value is put
      // back right after the cleaning, or later cleanings would judge by it as well.
      c->reference_time = 0xFFFFFFFFu;
      CollClean(c);
      c->reference_time = reference;
    }
  }
  // Must come before the read-only step, which marks c->policy: the mark has to land on the
  // collection's own policy, not on the copy freed below.
  c->policy = own;
  // The read-only policy is written to a temporary file and then renamed over style.plc, so a
  // failed write leaves the present file untouched. An existing file is first copied to
  // original.plc.
  if ((flags & kOptReadOnly) != 0) {
    char path[kPathMax];
    char temp[kPathMax + 8];
    char original[kPathMax];
    std::snprintf(path, sizeof path, "%s/%s/%s.%s", c->path, "style", "style", "plc");
    std::snprintf(temp, sizeof temp, "%s.tmp", path);
    std::snprintf(original, sizeof original, "%s/%s/original.%s", c->path, "style", "plc");
    const bool existed = std::filesystem::exists(path);
    std::error_code ec;
    // A null source tells the call that there is no policy file yet to start from.
    if (PolicyFileMakeReadOnly(gsv, existed ? path : nullptr, temp) != 0) {
      status = -2;
    } else {
      if (existed)
        std::filesystem::copy_file(path, original, std::filesystem::copy_options::overwrite_existing, ec);
      std::filesystem::rename(temp, path, ec);
      if (ec) status = -2;
    }
    // Clears what a failed write or rename left behind; after a successful rename there is nothing
    // under this name.
    std::filesystem::remove(temp, ec);
  }
  // The open collection turns read-only just when its file on disk did. In that case the service
  // stays off; otherwise the mode from before the optimize returns.
  if (status == 0 && (flags & kOptReadOnly) != 0) {
    c->read_only = 1;
    if (c->policy != nullptr) PolicyMakeReadOnly(c->policy);
    IdxService(c, kServiceOff);
  } else {
    IdxService(c, saved_mode);
  }
  // The intervals were last set from the temporary copy, so they are applied again now that the
  // own policy is back.
  CollIntervalsApply(c);
  if (copy != nullptr) {
    HEAP_free(gsv, gsv->heap, copy->name);
    HEAP_free(gsv, gsv->heap, copy);
  }
  c->sync_work = 0;
  return status;
}

// Checks the counts, converts the keys, checks that the collection can take work, and then queues
// the request. Unless the record asks for queueing alone, the service runs at once and its failure
// becomes the status.
int Submit(Gsv* gsv, Coll* c, const SrkSubmitRecord* record) {
  // The count is checked before the conversion, which relies on it for the length of the key
  // array.
  if (record->count > kSrkMaxKeys) {
    MSG_push(gsv, kMsgError, kMsgSrkTooManyKeys);
    return kSrkBadArg;
  }
  if (record->count < 0) return kSrkBadArg;
  SrkSession* s = SessionOf(c);
  // The keys of these kinds are file paths and are brought to canonical form; keys of other kinds
  // stay as given.
  const bool paths = record->kind >= 4 && record->kind <= 6;
  char** keys = nullptr;
  Heap* heap = nullptr;
  // All converted keys live in one heap of their own, so destroying it frees them together,
  // including any replaced below.
  auto done = [&](int status) {
    if (heap != nullptr) HEAP_destroy(gsv, heap);
    return status;
  };
  if (record->keys != nullptr && record->count > 0) {
    if (CmapArrayNew(gsv, s != nullptr ? s->charmap : nullptr, 0, record->keys, record->count, &keys,
                     &heap) != 0) {
      return -2;
    }
    for (int i = 0; paths && i < record->count; i++) {
      if (keys[i] == nullptr) continue;
      const size_t n = std::strlen(keys[i]);
      // A key too long for the path buffer is left as it is, as a null one is.
      if (n >= kPathMax) continue;
      char canonical[kPathMax];
      IO_canonpath(keys[i], canonical);
      // A canonical path can be longer than the one given, for instance when a relative path
      // becomes absolute. It then needs a new string; a shorter or equal one fits over the old.
      if (std::strlen(canonical) > n) {
        char* grown = HEAP_strdup(gsv, heap, canonical, kColourApi);
        if (grown == nullptr) return done(-2);
        keys[i] = grown;
      } else {
        std::strcpy(keys[i], canonical);
      }
    }
  }
  if (KindRefuses(c)) return done(Refuse(gsv, c, kMsgSrkCollKind, kSrkWrongCollKind));
  if (c->state_mark != kCollMarkUp) return done(Refuse(gsv, c, kMsgSrkCollDown, kSrkCollDown));
  if (PolicyReadOnly(c)) return done(Refuse(gsv, c, kMsgSrkCollReadOnly, kSrkCollReadOnly));
  // Only an explicit "no" to queueing runs the work now; any other value just queues it.
  const bool run_now = record->queue_only == kSrkNo;
  // Running now makes sense only if the current service mode may add or delete.
  if (run_now && (c->service_mode & (kWorkAllowAdd | kWorkAllowDelete)) == 0) return done(kSrkBadArg);
  if (keys == nullptr || record->count == 0) {
    MSG_push(gsv, kMsgError, kMsgSrkNoKeys);
    return done(kSrkMissingArg);
  }
  const int work_kind = WorkKindOf(record->kind);
  if (work_kind < 0) return done(kSrkBadArg);
  if (run_now) {
    c->sync_work = 1;
    c->eng.last_service = 0;
  }
  const bool bulk = WorkRequestIsBulk(work_kind);
  // Offset and document count belong to bulk requests; for the others -1 and 0 are passed in their
  // place.
  const int submitted = WorkSubmit(c, work_kind, keys, record->count, bulk ? record->offset : -1,
                                   bulk ? record->doc_count : 0, record->flag == kSrkYes ? 1 : 0);
  int status = submitted != 0 ? -2 : 0;
  // A negative service result is a failure; zero and positive results both count as success.
  if (status == 0 && run_now) status = ENG_servicework(&c->eng) < 0 ? -2 : 0;
  c->sync_work = 0;
  return done(status);
}

// Also takes a partly filled record: InfoNew zeroes the fields first, so what was never set is
// null and is passed over. The record itself goes last, as the pointers are read from it.
void InfoRelease(Gsv* gsv, SrkCollectionInfoRecord* info) {
  if (info == nullptr) return;
  for (char* t : {info->path, info->root_name, info->style}) {
    if (t != nullptr) HEAP_free(gsv, gsv->heap, t);
  }
  if (info->partitions != nullptr) HEAP_free_huge(gsv, gsv->heap, info->partitions);
  if (info->about != nullptr) CollAboutFree(gsv, &info->about_count, info->about);
  VirtualTreeFree(gsv, &info->members);
  API_free(gsv, info);
}

// Fills an information record with copies the caller owns. Failures on the way are collected in
// one flag and dealt with once at the end, so the caller gets a complete record or none.
int InfoNew(Gsv* gsv, Coll* c, const SrkCollectionInfoRequest* request, SrkCollectionInfoRecord** out) {
  *out = nullptr;
  SrkSession* s = SessionOf(c);
  auto* info = static_cast<SrkCollectionInfoRecord*>(API_allocbuf(gsv, sizeof(SrkCollectionInfoRecord)));
  int status = info != nullptr ? 0 : -2;
  if (info != nullptr) {
    // Clears everything behind the header, which stays as the allocation left it;
    // SrkCollectionInfoFree later checks the size there.
    std::memset(reinterpret_cast<char*>(info) + sizeof(SrkArgHeader), 0, sizeof *info - sizeof(SrkArgHeader));
    bool failed = false;
    // A missing text stays null and is no error; only a failed conversion sets the flag.
    auto text = [&](const char* t) -> char* {
      if (t == nullptr) return nullptr;
      char* copy = SesExport(gsv, s, t);
      if (copy == nullptr) failed = true;
      return copy;
    };
    info->session = s;
    info->collection = c;
    info->user_value = c->app_handle;
    info->path = text(c->given_path);
    info->root_name = text(c->name);
    info->kind = c->eng.state;
    info->style = text(c->policy != nullptr ? c->policy->name : nullptr);
    info->service_mode = c->service_mode;
    info->state = StateOf(c);
    info->first_doc_id = CollFirstDocId(c);
    // next_doc_id is the id the next document will get, so with 101 the last one in use is 100.
    info->last_doc_id = c->next_doc_id - 1;
    info->notify_mask = c->notify_mask;
    const bool real = c->eng.state != kCollVirtual;
    if (real && request->partitions == kSrkYes) {
      PddRefresh(c);
      int n = 0;
      // The list is walked twice, first to size the array and then to fill it. With no partitions
      // the array stays null and the count 0.
      for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) n++;
      if (n > 0) {
        info->partitions =
            static_cast<uint32_t*>(HEAP_alloc_huge(gsv, gsv->heap, sizeof(uint32_t) * n, kColourApi));
        if (info->partitions == nullptr) {
          failed = true;
        } else {
          for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
            info->partitions[info->partition_count++] = static_cast<uint32_t>(e->number);
          }
        }
      }
    }
    if (real && request->about == kSrkYes &&
        CollAboutExport(gsv, s != nullptr ? s->charmap : nullptr, c, &info->about_count, &info->about) != 0) {
      failed = true;
    }
    // A virtual collection hands out its members instead, as deep as the
    // member selector asks.
    if (!real && request->members != 0 && VirtualTree(gsv, c, request->members, &info->members) != 0) {
      failed = true;
    }
    if (failed) {
      InfoRelease(gsv, info);
      info = nullptr;
      gsv->api_error = kSrkNoMemory;
      status = -2;
    }
  }
  *out = info;
  // The callback is called on failure as well, then with a null record and the failing status.
  if (request->completion != nullptr) {
    API_invoke(gsv, 10, request->completion, request->completion_value, reinterpret_cast<intptr_t>(info), 0,
               0, static_cast<short>(status));
  }
  return status;
}

}  // namespace

extern "C" {

int16_t SrkCollectionOpen(SrkSession* session, Coll** out, const SrkCollectionOpenRecord* record) {
  // Cleared before any check, so a refused call never leaves an old pointer with the caller.
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkCollectionOpenRecord)) != 0) return kSrkBadRecord;
  return ApiRun(session->root, [&](Gsv* gsv) {
    Coll* c = nullptr;
    const int r = SesCollOpen(gsv, session, &c, record);
    if (out != nullptr) *out = c;
    return r;
  });
}

int16_t SrkCollectionClose(Coll* collection) {
  if (!ApiLive(collection, kSrkCollection)) return kSrkBadHandle;
  return ApiRun(collection->root, [&](Gsv* gsv) { return SesCollClose(gsv, collection); });
}

int16_t SrkCollectionInfo(Coll* collection, const SrkCollectionSettings* settings) {
  if (!ApiLive(collection, kSrkCollection)) return kSrkBadHandle;
  if (ApiRecordCheck(settings, sizeof(SrkCollectionSettings)) != 0) return kSrkBadRecord;
  return ApiRun(collection->root, [&](Gsv* gsv) { return SesCollSettings(gsv, collection, settings); });
}

int16_t SrkCollectionGetInfo(Coll* collection, const SrkCollectionInfoRequest* request,
                             SrkCollectionInfoRecord** out) {
  if (out != nullptr) *out = nullptr;
  if (!ApiLive(collection, kSrkCollection)) return kSrkBadHandle;
  if (ApiRecordCheck(request, sizeof(SrkCollectionInfoRequest)) != 0) return kSrkBadRecord;
  return ApiRun(collection->root, [&](Gsv* gsv) {
    SrkCollectionInfoRecord* info = nullptr;
    const int r = InfoNew(gsv, collection, request, &info);
    // A caller that passes no place for the record can still read it in the completion callback;
    // it is released here afterwards.
    if (out != nullptr) {
      *out = info;
    } else {
      InfoRelease(gsv, info);
    }
    return r;
  });
}

int16_t SrkCollectionInfoFree(SrkCollectionInfoRecord* info) {
  // The size is checked first, because the collection is then read out of the record. As that
  // collection must still be live, an information record has to be freed before its collection is
  // closed.
  if (ApiRecordCheck(info, sizeof(SrkCollectionInfoRecord)) != 0) return kSrkBadRecord;
  if (!ApiLive(info->collection, kSrkCollection)) return kSrkBadHandle;
  return ApiRun(info->collection->root, [&](Gsv* gsv) {
    InfoRelease(gsv, info);
    return 0;
  });
}

int16_t SrkCollectionFind(SrkSession* session, const char* path, Coll** out) {
  // The result pointer is required here, unlike in the open and information entries, where it may
  // be null.
  if (out == nullptr) return kSrkBadArg;
  *out = nullptr;
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) {
    char* converted = SesImport(gsv, session, path);
    // A null path is no conversion failure; it goes on as null and SesCollFind refuses it.
    if (path != nullptr && converted == nullptr) return -2;
    const int r = SesCollFind(gsv, session, converted, out);
    if (converted != nullptr) HEAP_free(gsv, gsv->heap, converted);
    return r;
  });
}

int16_t SrkCollectionOptimize(SrkSession* session, const SrkOptimizeRecord* record) {
  if (!ApiLive(session, kSrkSession)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkOptimizeRecord)) != 0) return kSrkBadRecord;
  // The collection comes from the record and not as an argument, so its handle needs a check of
  // its own.
  if (!ApiLive(record->collection, kSrkCollection)) return kSrkBadHandle;
  return ApiRun(session->root, [&](Gsv* gsv) { return Optimize(gsv, record->collection, record->flags); });
}

int16_t SrkSubmit(Coll* collection, const SrkSubmitRecord* record) {
  if (!ApiLive(collection, kSrkCollection)) return kSrkBadHandle;
  if (ApiRecordCheck(record, sizeof(SrkSubmitRecord)) != 0) return kSrkBadRecord;
  return ApiRun(collection->root, [&](Gsv* gsv) { return Submit(gsv, collection, record); });
}

}  // extern "C"
