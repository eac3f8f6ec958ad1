/*
 * Keeps a collection's list of named policies, the records of limits, intervals and switches for
 * indexing and merging. PolicyBuiltins must run first, because PolicyFileRead looks up its base
 * policy by name. The reader parses the file against the key tables below, copies the base for
 * each mode, lets PolicyApply fill the copy and then pushes it on the list. PolicyApply goes from
 * inherited to derived to explicit values and ends with Checks, which settles values that
 * contradict each other; an ApplyCtx carries the state of one mode through these steps. The list
 * owns its policies until PolicyListFree, and a separate routine rewrites a policy file as
 * read-only.
 */
#include "fulltext/collection/policy.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr int kColourPolicy = kColourDefault;
constexpr int kLineStream = 2;  // a stream read line by line

// Key ids of style.plc.
enum PolicyKey : int32_t {
  kKeyPolicy = 1,
  kKeyMode = 2,
  kKeyReadOnlyTop = 3,
  kKeyIndex = 100,
  kKeyGoalDocs = 101,
  kKeyInstFloor = 102,
  kKeyInstCeiling = 103,
  kKeyVerify = 105,
  kKeyErrorBadUpdate = 106,
  kKeyKeepRevisions = 107,
  kKeyReadOnly = 108,
  kKeyDisableLocking = 109,
  kKeyEnableLocking = 110,
  kKeyOptimize = 200,
  kKeyMinParts = 201,
  kKeyMaxParts = 202,
  kKeyGoalParts = 203,
  kKeyMerge = 204,
  kKeyDefragment = 205,
  kKeyCompress = 206,
  kKeySpanning = 207,
  kKeyMaxDocs = 208,
  kKeyMergeMinDocs = 209,
  kKeyMergeFully = 210,
  kKeyWork = 300,
  kKeyWorkInterval = 301,
  kKeyEstWorkLength = 302,
  kKeyHkInterval = 303,
  kKeyMaintInterval = 304,
  kKeyMinDiskFree = 305,
  kKeyDiskFreeInterval = 306,
  kKeyMaxNewDocs = 307,
  kKeyLockRetry = 308,
  kKeyGeneralRetry = 309,
  kKeyMaxNewWork = 310,
  kKeyHkAge = 312,
  kKeyPermissions = 313,
  kKeyLogfile = 400,
  kKeyMinLogSize = 401,
  kKeyMaxLogSize = 402,
  // The ids from here to kKeyMaintWorkInterval form one block, which ApplyChildren skips by a
  // range test. A key added inside the block has to be handled in PolicyApply itself.
  kKeyInherit = 500,
  kKeyPartMaxSize = 501,
  kKeyTypicalSize = 502,
  kKeyThroughput = 503,
  kKeyLatency = 504,
  kKeyMaintWorkInterval = 505,
};

// Values are read as texts and converted here, so that a bad value keeps
// the record's value with a warning instead of failing the whole file.
const CdbKind kText{0, 0, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
// The number and yes/no kinds accept the same plain text as kTextKinds; the difference is made
// later, by YesNoKey and Value.
const CdbKind* const kNumberKinds[] = {&kText, nullptr};
const CdbKind* const kYesNoKinds[] = {&kText, nullptr};

#define NUM(var, def_name, def_key)                                                            \
  const CdbDef var {                                                                           \
    .name = def_name, .key = def_key, .min_values = 1, .max_values = 1, .kinds = kNumberKinds, \
    .children = nullptr, .flags = 0, .letter = -1                                              \
  }
// A key defined with YN must also be listed in YesNoKey, otherwise Value reads its text as a
// number and rejects "yes" with a warning.
#define YN(var, def_name, def_key)                                                            \
  const CdbDef var {                                                                          \
    .name = def_name, .key = def_key, .min_values = 1, .max_values = 1, .kinds = kYesNoKinds, \
    .children = nullptr, .flags = 0, .letter = -1                                             \
  }

NUM(kGoalDocs, "goaldocs", kKeyGoalDocs);
NUM(kInstFloor, "instances_floor", kKeyInstFloor);
NUM(kInstCeiling, "instances_ceiling", kKeyInstCeiling);
YN(kVerify, "verify_on_submit", kKeyVerify);
YN(kErrorBadUpdate, "error_on_bad_update", kKeyErrorBadUpdate);
NUM(kKeepRevisions, "keep_revisions", kKeyKeepRevisions);
YN(kReadOnly, "read_only", kKeyReadOnly);
YN(kDisableLocking, "disable_locking", kKeyDisableLocking);
YN(kEnableLocking, "enable_locking", kKeyEnableLocking);
NUM(kMinParts, "minparts", kKeyMinParts);
NUM(kMaxParts, "maxparts", kKeyMaxParts);
NUM(kGoalParts, "goalparts", kKeyGoalParts);
NUM(kMaxDocs, "maxdocs", kKeyMaxDocs);
// Old and new spellings share one key id, here minparts and merge_minparts. If a mode gives both,
// the one ApplyChildren meets last counts.
NUM(kMergeMinParts, "merge_minparts", kKeyMinParts);
NUM(kMergeMaxParts, "merge_maxparts", kKeyMaxParts);
NUM(kMergeGoalParts, "merge_goalparts", kKeyGoalParts);
YN(kMergeParts, "merge_parts", kKeyMerge);
YN(kMergePartitions, "merge_partitions", kKeyMerge);
YN(kDefragParts, "defragment_parts", kKeyDefragment);
YN(kDefragPartitions, "defragment_partitions", kKeyDefragment);
YN(kCompress, "compress_deleted_docs", kKeyCompress);
YN(kSpanning, "spanning_index", kKeySpanning);
NUM(kMergeMaxDocs, "merge_maxdocs", kKeyMaxDocs);
NUM(kMergeMinDocs, "merge_mindocs", kKeyMergeMinDocs);
YN(kMergeFully, "merge_fully", kKeyMergeFully);
NUM(kWorkInterval, "work_interval", kKeyWorkInterval);
NUM(kEstWorkLength, "est_work_length", kKeyEstWorkLength);
NUM(kHkInterval, "housekeeping_interval", kKeyHkInterval);
NUM(kMaintInterval, "maintenance_interval", kKeyMaintInterval);
NUM(kMinDiskFree, "min_disk_free", kKeyMinDiskFree);
NUM(kDiskFreeInterval, "disk_free_interval", kKeyDiskFreeInterval);
NUM(kMaxNewDocs, "max_new_docs", kKeyMaxNewDocs);
NUM(kLockRetry, "lock_retry_count", kKeyLockRetry);
NUM(kGeneralRetry, "general_retry_count", kKeyGeneralRetry);
NUM(kMaxNewWork, "max_new_work", kKeyMaxNewWork);
NUM(kHkAge, "housekeeping_age", kKeyHkAge);
NUM(kPermissions, "permissions", kKeyPermissions);
NUM(kMinLogSize, "min_log_size", kKeyMinLogSize);
NUM(kMaxLogSize, "max_log_size", kKeyMaxLogSize);
const CdbDef kInherit{.name = "inherit",
                      .key = kKeyInherit,
                      .min_values = 1,
                      .max_values = 1,
                      .kinds = kTextKinds,
                      .children = nullptr,
                      .flags = 0,
                      .letter = -1};
NUM(kPartMaxSize, "partition_max_size", kKeyPartMaxSize);
NUM(kTypicalSize, "typical_document_size", kKeyTypicalSize);
NUM(kThroughput, "document_throughput", kKeyThroughput);
NUM(kLatency, "document_latency", kKeyLatency);
NUM(kMaintWorkInterval, "maintenance_work_interval", kKeyMaintWorkInterval);

#undef NUM
#undef YN

// The key lists are macros so that the same pointers can be pasted into the table of a section and
// into that of the mode.
#define WORK_KEYS                                                                                    \
  &kWorkInterval, &kEstWorkLength, &kHkInterval, &kMaintInterval, &kMinDiskFree, &kDiskFreeInterval, \
      &kMaxNewDocs, &kLockRetry, &kGeneralRetry, &kMaxNewWork, &kHkAge, &kPermissions
#define INDEX_KEYS                                                                                 \
  &kGoalDocs, &kInstFloor, &kInstCeiling, &kVerify, &kErrorBadUpdate, &kKeepRevisions, &kReadOnly, \
      &kDisableLocking, &kEnableLocking, &kMinParts, &kMaxParts, &kGoalParts, &kMaxDocs
#define OPTIMIZE_KEYS                                                                                 \
  &kMinParts, &kMaxParts, &kGoalParts, &kMaxDocs, &kMergeMinParts, &kMergeMaxParts, &kMergeGoalParts, \
      &kMergeParts, &kMergePartitions, &kDefragParts, &kDefragPartitions, &kCompress, &kSpanning,     \
      &kMergeMaxDocs, &kMergeMinDocs, &kMergeFully
#define LOG_KEYS &kMinLogSize, &kMaxLogSize

const CdbDef* const kIndexKeys[] = {INDEX_KEYS, nullptr};
// An optimize section also takes the work keys, so intervals can be given there without a section
// of their own.
const CdbDef* const kOptimizeKeys[] = {OPTIMIZE_KEYS, WORK_KEYS, nullptr};
const CdbDef* const kWorkKeys[] = {WORK_KEYS, nullptr};
const CdbDef* const kLogKeys[] = {LOG_KEYS, nullptr};
// Sections take no value of their own, hence the limits of 0, and may occur more than once in a
// mode; PolicyApply goes through them in list order.
const CdbDef kIndexSection{.name = "index_policy",
                           .key = kKeyIndex,
                           .min_values = 0,
                           .max_values = 0,
                           .kinds = kTextKinds,
                           .children = kIndexKeys,
                           .flags = kDefRepeat,
                           .letter = -1};
const CdbDef kOptimizeSection{.name = "optimize_policy",
                              .key = kKeyOptimize,
                              .min_values = 0,
                              .max_values = 0,
                              .kinds = kTextKinds,
                              .children = kOptimizeKeys,
                              .flags = kDefRepeat,
                              .letter = -1};
const CdbDef kWorkSection{.name = "work_policy",
                          .key = kKeyWork,
                          .min_values = 0,
                          .max_values = 0,
                          .kinds = kTextKinds,
                          .children = kWorkKeys,
                          .flags = kDefRepeat,
                          .letter = -1};
const CdbDef kLogSection{.name = "logfile_policy",
                         .key = kKeyLogfile,
                         .min_values = 0,
                         .max_values = 0,
                         .kinds = kTextKinds,
                         .children = kLogKeys,
                         .flags = kDefRepeat,
                         .letter = -1};
// A mode accepts the section keys directly as well. The optimize keys are spelled out because
// INDEX_KEYS already brings minparts, maxparts, goalparts and maxdocs, and pasting OPTIMIZE_KEYS
// would list those four twice.
const CdbDef* const kModeKeys[] = {&kIndexSection,  &kOptimizeSection,
                                   &kWorkSection,   &kLogSection,
                                   &kInherit,       &kPartMaxSize,
                                   &kTypicalSize,   &kThroughput,
                                   &kLatency,       &kMaintWorkInterval,
                                   INDEX_KEYS,      &kMergeMinParts,
                                   &kMergeMaxParts, &kMergeGoalParts,
                                   &kMergeParts,    &kMergePartitions,
                                   &kDefragParts,   &kDefragPartitions,
                                   &kCompress,      &kSpanning,
                                   &kMergeMaxDocs,  &kMergeMinDocs,
                                   &kMergeFully,    WORK_KEYS,
                                   LOG_KEYS,        nullptr};
// The single value of a mode is the name of the policy it defines.
const CdbDef kMode{.name = "mode",
                   .key = kKeyMode,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kTextKinds,
                   .children = kModeKeys,
                   .flags = kDefRepeat,
                   .letter = -1};
// The same word as in an index section but with an id of its own, so that PolicyFileRead can tell
// the switch for the whole collection from the one for a single policy.
const CdbDef kReadOnlyTop{.name = "read_only",
                          .key = kKeyReadOnlyTop,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kYesNoKinds,
                          .children = nullptr,
                          .flags = 0,
                          .letter = -1};
const CdbDef* const kPolicyKeys[] = {&kMode, &kReadOnlyTop, nullptr};
const CdbDef kPolicySection{.name = "policy",
                            .key = kKeyPolicy,
                            .min_values = 0,
                            .max_values = 0,
                            .kinds = kTextKinds,
                            .children = kPolicyKeys,
                            .flags = 0,
                            .letter = -1};
const CdbDef* const kPolicyFile[] = {&kPolicySection, nullptr};

#undef WORK_KEYS
#undef INDEX_KEYS
#undef OPTIMIZE_KEYS
#undef LOG_KEYS

// Limits a value to the range of T instead of letting the cast wrap: 70000 becomes 65535 for
// uint16_t, -40000 becomes -32768 for int16_t. The limits of T must themselves fit int64_t, so
// uint64_t does not work here.
template <typename T>
T Clamp(int64_t v) {
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (v > static_cast<int64_t>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// Unsigned fields take the two's-complement form of -1 (never due) and of
// other negative numbers the way the file gives them, but never wrap beyond
// 32 bits.
uint32_t U32(int64_t v) {
  // -1 becomes 4294967295. Going through int32_t first stops large negative numbers at
  // -2147483648, which is stored as 2147483648.
  if (v < 0) return static_cast<uint32_t>(Clamp<int32_t>(v));
  return Clamp<uint32_t>(v);
}

// floor(log2 x), 0 for 0 and 1.
uint32_t Log2(uint64_t x) {
  // Counts the shifts until one bit is left: 1000 gives 9, since 2^9 = 512 and 2^10 = 1024.
  uint32_t n = 0;
  while (x > 1) {
    x >>= 1;
    n++;
  }
  return n;
}

// The partition counts a mode gave (sections and top keys alike).
struct PartCounts {
  // The counts are gathered here and not stored at once, because Checks has to see all three
  // together. The flags tell a given 0 from a missing key, which matters since a maximum of 0
  // turns merging off. The wide type keeps values uncut until they have been compared.
  bool has_min = false, has_max = false, has_goal = false;
  int64_t min = 0, max = 0, goal = 0;
};

// What the steps of one mode share. The path is used for warnings and may be null; the counts
// start out empty for each mode.
struct ApplyCtx {
  Coll* coll;
  Gsv* gsv;
  Policy* p;
  const char* path;
  PartCounts counts;
};

// The value shown is the one in force after the correction, so callers work it out before they
// warn.
void Warn(ApplyCtx& c, const char* key, int64_t value) {
  MSG_push(c.gsv, kMsgWarn, kMsgPolicyCorrected, c.path != nullptr ? c.path : "", key,
           static_cast<long>(value));
}

// Decides which of the two text forms Value accepts for a key. The top read_only key is in the
// list as well as the keys defined with YN.
bool YesNoKey(int32_t key) {
  switch (key) {
    case kKeyReadOnlyTop:
    case kKeyVerify:
    case kKeyErrorBadUpdate:
    case kKeyReadOnly:
    case kKeyDisableLocking:
    case kKeyEnableLocking:
    case kKeyMerge:
    case kKeyDefragment:
    case kKeyCompress:
    case kKeySpanning:
    case kKeyMergeFully:
      return true;
    default:
      return false;
  }
}

// What a key's field holds now (the value a bad text leaves in place).
int64_t CurrentValue(const ApplyCtx& c, int32_t key) {
  const Policy* p = c.p;
  switch (key) {
    case kKeyReadOnlyTop:
      return c.coll->read_only;
    case kKeyGoalDocs:
      return p->goal_docs;
    case kKeyInstFloor:
      return p->instances_floor;
    case kKeyInstCeiling:
      return p->instances_ceiling;
    case kKeyVerify:
      return p->verify_on_submit;
    case kKeyErrorBadUpdate:
      return p->error_on_bad_update;
    case kKeyKeepRevisions:
      return p->keep_revisions;
    case kKeyReadOnly:
      return p->read_only;
    case kKeyDisableLocking:
      return p->locking_disabled;
    case kKeyMinParts:
      return p->min_parts;
    case kKeyMaxParts:
      return p->max_parts;
    case kKeyGoalParts:
      return p->goal_parts;
    case kKeyMerge:
      return p->merge;
    case kKeyDefragment:
      return p->defragment;
    case kKeyCompress:
      return p->compress_deleted;
    case kKeySpanning:
      return p->spanning_index;
    case kKeyMaxDocs:
      return p->max_docs;
    case kKeyMergeMinDocs:
      return p->merge_min_docs;
    case kKeyMergeFully:
      return p->merge_fully;
    case kKeyWorkInterval:
      return p->work_interval;
    case kKeyEstWorkLength:
      return p->est_work_length;
    case kKeyHkInterval:
      return p->housekeeping_interval;
    // Two keys write this one field, so both report it.
    case kKeyMaintInterval:
    case kKeyMaintWorkInterval:
      return p->maintenance_interval;
    case kKeyMinDiskFree:
      return p->min_disk_free;
    case kKeyDiskFreeInterval:
      return p->disk_free_interval;
    // partition_max_size sets three fields to one number; this one stands for them in the warning.
    case kKeyMaxNewDocs:
    case kKeyPartMaxSize:
      return p->max_new_docs;
    case kKeyLockRetry:
      return p->lock_retry_count;
    case kKeyGeneralRetry:
      return p->general_retry_count;
    case kKeyMaxNewWork:
      return p->max_new_work;
    case kKeyHkAge:
      return p->housekeeping_age;
    case kKeyPermissions:
      return p->permissions;
    case kKeyMinLogSize:
      return p->min_log_size;
    case kKeyMaxLogSize:
      return p->max_log_size;
    case kKeyTypicalSize:
      return p->typical_doc_size;
    case kKeyThroughput:
      return p->doc_throughput;
    case kKeyLatency:
      return p->doc_latency;
    // Reached by keys without a field, such as kKeyEnableLocking.
    default:
      return 0;
  }
}

// The value of a key node: yes/no (YES, NO, TRUE, FALSE, 1, 0, any case) or
// a decimal integer. A bad text posts -26397 with the value kept.
bool Value(ApplyCtx& c, const CdbNode* n, int64_t* out) {
  // A key without a value is treated like one with a bad text. *out is written only on success, so
  // callers must test the result before they use it.
  const char* text = n->count >= 1 ? reinterpret_cast<const char*>(CDB_value(c.gsv, n, 1)) : nullptr;
  bool ok = text != nullptr;
  if (ok && YesNoKey(n->key)) {
    if (strcasecmp(text, "yes") == 0 || strcasecmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
      *out = 1;
    } else if (strcasecmp(text, "no") == 0 || strcasecmp(text, "false") == 0 || std::strcmp(text, "0") == 0) {
      *out = 0;
    } else {
      ok = false;
    }
  } else if (ok) {
    const char* d = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    const size_t digits = std::strspn(d, "0123456789");
    // At least one digit is required and nothing may follow the digits, so "-" and "12k" both
    // fail. Up to 18 digits fit int64_t, whose largest value has 19, so strtoll cannot overflow.
    ok = digits > 0 && digits <= 18 && d[digits] == 0;
    if (ok) *out = std::strtoll(text, nullptr, 10);
  }
  if (!ok) Warn(c, n->name, CurrentValue(c, n->key));
  return ok;
}

// One key of a section or of the mode's own list.
void ApplyKey(ApplyCtx& c, int32_t key, int64_t v) {
  // Only narrows the value to its field; rules that involve several fields are left to Checks,
  // which runs once all keys are in.
  Policy* p = c.p;
  switch (key) {
    case kKeyGoalDocs:
      // 70000 is stored as 65535 here, and Checks then brings it down to max_docs.
      p->goal_docs = Clamp<uint16_t>(v);
      break;
    case kKeyInstFloor:
      p->instances_floor = U32(v);
      break;
    case kKeyInstCeiling:
      p->instances_ceiling = U32(v);
      break;
    case kKeyVerify:
      p->verify_on_submit = v != 0;
      break;
    case kKeyErrorBadUpdate:
      p->error_on_bad_update = v != 0;
      break;
    case kKeyKeepRevisions:
      p->keep_revisions = Clamp<int16_t>(v);
      break;
    case kKeyReadOnly:
      p->read_only = v != 0;
      break;
    case kKeyDisableLocking:
      p->locking_disabled = v != 0;
      break;
    case kKeyEnableLocking:
      break;  // accepted, sets nothing
    case kKeyMinParts:
      // The part counts wait in c.counts until Checks, so the order in which they stand in the
      // file does not decide which of them is corrected.
      c.counts.has_min = true;
      c.counts.min = v;
      break;
    case kKeyMaxParts:
      c.counts.has_max = true;
      c.counts.max = v;
      break;
    case kKeyGoalParts:
      c.counts.has_goal = true;
      c.counts.goal = v;
      break;
    case kKeyMerge:
      p->merge = v != 0;
      break;
    case kKeyDefragment:
      p->defragment = v != 0;
      break;
    case kKeyCompress:
      p->compress_deleted = v != 0;
      break;
    case kKeySpanning:
      p->spanning_index = v != 0;
      break;
    // Wider than the field: kept above the limit so the check corrects it.
    case kKeyMaxDocs:
      p->max_docs = Clamp<uint16_t>(v);
      break;
    case kKeyMergeMinDocs:
      p->merge_min_docs = Clamp<uint16_t>(v);
      break;
    case kKeyMergeFully:
      p->merge_fully = v != 0;
      break;
    case kKeyWorkInterval:
      // The interval fields are signed, so -1 is stored as it stands.
      p->work_interval = Clamp<int32_t>(v);
      break;
    case kKeyEstWorkLength:
      p->est_work_length = Clamp<int32_t>(v);
      break;
    case kKeyHkInterval:
      p->housekeeping_interval = Clamp<int32_t>(v);
      break;
    case kKeyMaintInterval:
      p->maintenance_interval = Clamp<int32_t>(v);
      break;
    case kKeyMinDiskFree:
      p->min_disk_free = U32(v);
      break;
    case kKeyDiskFreeInterval:
      p->disk_free_interval = Clamp<int32_t>(v);
      break;
    case kKeyMaxNewDocs:
      p->max_new_docs = Clamp<uint16_t>(v);
      break;
    case kKeyLockRetry:
      p->lock_retry_count = Clamp<int16_t>(v);
      break;
    case kKeyGeneralRetry:
      p->general_retry_count = Clamp<int16_t>(v);
      break;
    case kKeyMaxNewWork:
      p->max_new_work = Clamp<int32_t>(v);
      break;
    case kKeyHkAge:
      p->housekeeping_age = U32(v);
      break;
    case kKeyPermissions:
      p->permissions = Clamp<int32_t>(v);
      break;
    case kKeyMinLogSize:
      p->min_log_size = Clamp<int32_t>(v);
      break;
    case kKeyMaxLogSize:
      p->max_log_size = Clamp<int32_t>(v);
      break;
    default:
      break;
  }
}

// The keys of one section node (or of the mode itself, top keys skipped).
void ApplyChildren(ApplyCtx& c, CdbNode* parent, int32_t section) {
  for (CdbNode* n = parent->child; n != nullptr; n = n->next) {
    // Nodes that do not carry the set flag give no value and are passed over.
    if ((n->flags & kCdbSet) == 0) continue;
    const int32_t key = n->key;
    // Matters when the parent is the mode itself: PolicyApply has already gone through its
    // sections, which are no plain values.
    if (key == kKeyIndex || key == kKeyOptimize || key == kKeyWork || key == kKeyLogfile) continue;
    // PolicyApply takes these keys itself, before any section, because other values are derived
    // from them.
    if (key >= kKeyInherit && key <= kKeyMaintWorkInterval) continue;
    // In optimize_policy these are accepted and not applied.
    if (section == kKeyOptimize && (key == kKeyMaxDocs || key == kKeyMergeMinDocs || key == kKeyMergeFully))
      continue;
    int64_t value = 0;
    if (Value(c, n, &value)) ApplyKey(c, key, value);
  }
}

// Callers take a null result to mean that the mode does not give the key.
CdbNode* Child(Gsv* gsv, CdbNode* mode, int32_t key) { return CDB_nth(gsv, mode, key, 0); }

// Copies the whole record but puts back the link and the name. Without that the target would drop
// the rest of the list behind it, and two policies would share one name string that PolicyListFree
// frees twice. The builtin flag is copied too, so callers clear it afterwards.
void PolicyCopyValues(Policy* to, const Policy* from) {
  Policy* next = to->next;
  char* name = to->name;
  *to = *from;
  to->next = next;
  to->name = name;
}

// The interval derivations from throughput t (0 counts as 1) and latency.
void DeriveIntervals(ApplyCtx& c) {
  Policy* p = c.p;
  // Worked through with throughput 60 and latency 200: the work interval is min(200 / 3, 3000 /
  // 60) = 50. h is 3000 and 3 * 200 = 600 does not exceed it, so the age is min(3000, 900) = 900.
  // 60 * 900 / 3600 = 15 stays under 200, so the age holds and the housekeeping interval becomes
  // 450.
  const uint64_t t = p->doc_throughput == 0 ? 1 : p->doc_throughput;
  // Held in 64 bits so that 3 * l cannot overflow for large latencies.
  uint64_t l = p->doc_latency;
  p->work_interval = Clamp<int32_t>(static_cast<int64_t>(std::min<uint64_t>(l / 3, 3000 / t)));
  const uint64_t h = 180000 / t;
  uint64_t age = 3 * l <= h ? std::min<uint64_t>(h, 900) : 3 * l;
  // Too much would gather within one housekeeping age. With throughput 2000 and latency 200 the
  // age is 600 and 2000 * 600 / 3600 = 333, so the latency drops to max(180000 / 6000, 40) = 40
  // with a warning and the age to 120. A latency of 120 or less is kept and only the age is cut.
  if (t * age / 3600 > 200) {
    if (l > 120) {
      l = std::max<uint64_t>(180000 / (3 * t), 40);
      p->doc_latency = static_cast<uint32_t>(l);
      Warn(c, "document_latency", static_cast<int64_t>(l));
    }
    age = std::min<uint64_t>(3 * l, 120);
  }
  p->housekeeping_age = static_cast<uint32_t>(std::min<uint64_t>(age, UINT32_MAX));
  p->housekeeping_interval = Clamp<int32_t>(static_cast<int64_t>(p->housekeeping_age / 2));
}

void DerivePartCounts(Policy* p) {
  // Throughput 1000 and size 2000 give 9 * 4 / (0 + 1) = 36, hence a maximum of 36 and a goal of
  // 8, which is 36 / 4 = 9 made even. Sizes below 8192 leave the divisor at 1; a size of 100000
  // makes it 5. The maximum is at least 8 and the goal at least 4, and min_parts is left alone.
  const uint32_t m0 = Log2(p->doc_throughput) * 4 / (Log2(p->typical_doc_size / 4096) + 1);
  uint32_t m = std::max<uint32_t>(m0, 8) & ~1u;
  p->max_parts = Clamp<int16_t>(m);
  p->goal_parts = Clamp<int16_t>(std::max<uint32_t>(m / 4, 4) & ~1u);
}

void Checks(ApplyCtx& c) {
  Policy* p = c.p;
  PartCounts& k = c.counts;
  // Merging fully implies merging, even where the file says no to merge_parts. This comes before
  // the test for a maximum of 0, which turns both off again.
  if (p->merge_fully) p->merge = 1;
  bool has_max = k.has_max;
  int64_t max = k.max;
  if (k.has_min) {
    int64_t min = k.min;
    // Both are given and contradict each other: the maximum stands and the minimum gives way, so 8
    // and 4 end as 2 and 4.
    if (has_max && max < min) {
      min = max >= 2 ? 2 : max;
      // Only the minimum is given and it exceeds the policy's maximum: a minimum of 20 against 16
      // raises the maximum to 40. Setting has_max sends the new maximum through the limit below.
      Warn(c, "merge_minparts", min);
    } else if (!has_max && p->max_parts < min) {
      max = 2 * min;
      has_max = true;
      Warn(c, "merge_maxparts", max);
    }
    p->min_parts = Clamp<int16_t>(min);
  }
  if (has_max) {
    if (max > kPolicyMaxParts) {
      max = kPolicyMaxParts;
      Warn(c, "merge_maxparts", max);
    }
    // Only the maximum is given, so an inherited minimum above it is lowered: 4 against a new
    // maximum of 3 becomes 2.
    if (!k.has_min && p->min_parts > max) {
      p->min_parts = Clamp<int16_t>(max >= 2 ? 2 : max);
      Warn(c, "merge_minparts", p->min_parts);
    }
    p->max_parts = Clamp<int16_t>(max);
    // With no partitions allowed there is nothing to merge towards, so a maximum of 0 switches
    // merging off.
    if (max == 0) p->merge = p->merge_fully = 0;
  }
  // A goal from the file wins over the limits, which are moved to include it: 20 against a maximum
  // of 16 raises the maximum to 20, and 1 against a minimum of 2 lowers the minimum to 1.
  if (k.has_goal) {
    if (k.goal > p->max_parts) {
      p->max_parts = Clamp<int16_t>(k.goal);
      Warn(c, "merge_maxparts", p->max_parts);
    }
    if (k.goal < p->min_parts) {
      p->min_parts = Clamp<int16_t>(k.goal);
      Warn(c, "merge_minparts", p->min_parts);
    }
    p->goal_parts = Clamp<int16_t>(k.goal);
  } else {
    // Without a goal in the file it is the goal that moves into the limits: a maximum of 3 pulls
    // the GENERIC goal of 4 down to 3.
    if (p->goal_parts > p->max_parts) {
      p->goal_parts = p->max_parts;
      Warn(c, "merge_goalparts", p->goal_parts);
    }
    if (p->goal_parts < p->min_parts) {
      p->goal_parts = p->min_parts;
      Warn(c, "merge_goalparts", p->goal_parts);
    }
  }
  if (p->max_docs > kPolicyMaxDocs) {
    p->max_docs = kPolicyMaxDocs;
    Warn(c, "maxdocs", p->max_docs);
  }
  // Needs the corrected max_docs, so it follows the test above. These three limits are applied
  // without a warning.
  p->goal_docs = std::min(p->goal_docs, p->max_docs);
  p->max_new_docs = std::min(p->max_new_docs, kPolicyMaxDocs);
  p->max_new_work = std::min(p->max_new_work, kPolicyMaxNewWork);
  const int64_t w = p->work_interval;
  const uint32_t a = p->housekeeping_age;
  // The age must be at least twice the work interval. A work interval of 400 against an age of 600
  // gives 800 > 600, so the age becomes 1200; 300 against 600 just passes. 0 and -1 are special in
  // either field and exempt, and w is 64 bits wide so that doubling cannot overflow.
  if (w != 0 && w != -1 && a != 0 && a != UINT32_MAX && 2 * w > static_cast<int64_t>(a)) {
    p->housekeeping_age = U32(3 * w);
    Warn(c, "housekeeping_age", p->housekeeping_age);
  }
  // Last, so that no earlier step can raise the limits again or turn these features back on for
  // such a collection.
  if (c.coll->eng.state == kCollCompat) {
    p->max_docs = std::min(p->max_docs, kPolicyCompatDocs);
    p->goal_docs = std::min(p->goal_docs, kPolicyCompatDocs);
    p->defragment = p->compress_deleted = p->spanning_index = 0;
  }
}

// The GENERIC values.
void GenericValues(Policy* p) {
  // The other built-in policies start as copies of this record, directly or through FASTSEARCH, so
  // a change here reaches those that do not set the field themselves. Checks does not run on
  // built-ins, so the numbers have to agree as written: the goal 4 lies between 2 and 16,
  // goal_docs is below max_docs, and twice the work interval of 30 stays under the age of 600.
  p->housekeeping_age = 600;
  p->instances_ceiling = 524288;
  p->instances_floor = 16384;
  p->goal_docs = 60000;
  p->max_docs = 65520;
  p->merge_min_docs = 0;
  p->goal_parts = 4;
  p->max_parts = 16;
  p->min_parts = 2;
  p->work_interval = 30;
  p->est_work_length = 300;
  p->max_new_docs = 4000;
  p->lock_retry_count = 40;
  p->general_retry_count = 3;
  p->locking_disabled = 0;
  p->min_disk_free = 1000;
  p->disk_free_interval = 300;
  p->min_log_size = 500;
  p->max_log_size = 1000;
  p->max_new_work = 500;
  p->maintenance_interval = 28800;
  p->permissions = 0;
  p->verify_on_submit = 0;
  p->housekeeping_interval = 300;
  p->error_on_bad_update = 0;
  p->read_only = 0;
  p->keep_revisions = 5;
  p->defragment = 1;
  p->compress_deleted = 0;
  p->spanning_index = 0;
  p->merge = 1;
  p->merge_fully = 0;
  p->builtin = 1;
  p->typical_doc_size = 2000;
  p->doc_throughput = 60;
  p->doc_latency = 200;
}

// Finds the text anywhere in the line, in any case and also inside a longer word, so "policy"
// matches "index_policy:".
bool HasWord(const std::string& line, const char* word) {
  const size_t n = std::strlen(word);
  if (line.size() < n) return false;
  for (size_t i = 0; i + n <= line.size(); i++) {
    if (strncasecmp(line.c_str() + i, word, n) == 0) return true;
  }
  return false;
}

// The line without its comment.
std::string Uncommented(const std::string& line) {
  // Cuts at the first '#', so a key that is only mentioned in a comment does not count as one.
  const size_t hash = line.find('#');
  return hash == std::string::npos ? line : line.substr(0, hash);
}

}  // namespace

// Makes a policy that is not yet on the list: the caller has to push it or free both the record
// and its name. It comes marked as built-in, and callers that want it replaceable clear the flag.
int PolicyNew(Coll* coll, const Policy* base, Policy** out, const char* name) {
  Gsv* gsv = coll->task;
  *out = nullptr;
  auto* p = static_cast<Policy*>(HEAP_alloc(gsv, gsv->heap, sizeof(Policy), kColourPolicy));
  char* copy = p != nullptr ? HEAP_strdup(gsv, gsv->heap, name, kColourPolicy) : nullptr;
  // A failure of either allocation ends here, since the name is not copied when the record could
  // not be had.
  if (copy == nullptr) {
    HEAP_freeif(gsv, p);
    MSG_push(gsv, kMsgError, kMsgCollNoMemory);
    return -2;
  }
  // The assignment also copies the link and the name of the base, so both must be set after it.
  if (base != nullptr) *p = *base;
  p->next = nullptr;
  p->name = copy;
  p->builtin = 1;
  *out = p;
  return 0;
}

// Adds at the head, so PolicyFind meets the newest policy first and a later one hides an earlier
// one of the same name.
void PolicyPush(Coll* coll, Policy* policy) {
  policy->next = coll->policies;
  coll->policies = policy;
}

// Compares names with the session's case-folding compare. The result still belongs to the list,
// and *out is left alone when nothing is found.
int PolicyFind(Coll* coll, const char* name, Policy** out, int report) {
  Gsv* gsv = coll->task;
  for (Policy* p = coll->policies; p != nullptr; p = p->next) {
    if (gsv->lng.fold_compare(gsv, p->name, name) == 0) {
      *out = p;
      return 0;
    }
  }
  if (report) MSG_push(gsv, kMsgError, kMsgStyleUnknown, name != nullptr ? name : "");
  return -2;
}

int PolicyBuiltins(Coll* coll) {
  Policy generic{};
  GenericValues(&generic);
  Policy* g = nullptr;
  Policy* compat = nullptr;
  Policy* fast = nullptr;
  Policy* p = nullptr;
  // Each policy is pushed once it is filled in, so after a later failure the earlier ones are on
  // the list for PolicyListFree.
  if (PolicyNew(coll, &generic, &g, "GENERIC") != 0) return -2;
  PolicyPush(coll, g);
  if (PolicyNew(coll, g, &compat, "_SRK10COMPAT") != 0) return -2;
  compat->goal_docs = 16380;
  compat->max_docs = 16380;
  compat->max_new_docs = 4000;
  compat->defragment = 0;
  compat->spanning_index = 0;
  compat->merge = 1;
  compat->work_interval = 30;
  compat->housekeeping_interval = 300;
  compat->housekeeping_age = 600;
  compat->disk_free_interval = 120;
  PolicyPush(coll, compat);
  if (PolicyNew(coll, g, &fast, "FASTSEARCH") != 0) return -2;
  fast->goal_docs = 65520;
  fast->max_docs = 65520;
  fast->max_new_docs = 65520;
  fast->defragment = 1;
  fast->spanning_index = 1;
  fast->merge = 1;
  fast->merge_fully = 1;
  fast->work_interval = 10;
  fast->est_work_length = 2400;
  fast->housekeeping_interval = 300;
  fast->housekeeping_age = 600;
  fast->disk_free_interval = 60;
  PolicyPush(coll, fast);
  // BULKLOAD takes the FASTSEARCH values unchanged, so edits to that policy above apply to it as
  // well.
  if (PolicyNew(coll, fast, &p, "BULKLOAD") != 0) return -2;
  PolicyPush(coll, p);
  if (PolicyNew(coll, g, &p, "NEWSFEEDIDX") != 0) return -2;
  p->max_new_docs = 1000;
  p->goal_docs = 1000;
  p->max_docs = 1000;
  p->defragment = 0;
  p->spanning_index = 0;
  p->merge = 1;
  p->work_interval = 10;
  p->est_work_length = 300;
  p->max_parts = 32;
  p->goal_parts = 8;
  p->min_parts = 4;
  p->housekeeping_interval = 150;
  p->housekeeping_age = 300;
  p->disk_free_interval = 60;
  p->doc_throughput = 1000;
  p->doc_latency = 60;
  p->maintenance_interval = -1;
  PolicyPush(coll, p);
  if (PolicyNew(coll, g, &p, "NEWSFEEDOPT") != 0) return -2;
  p->merge_min_docs = 1000;
  // Twice 300 equals the inherited housekeeping age of 600, which is the longest work interval
  // that the rule in Checks would let pass with it.
  p->work_interval = 300;
  p->merge = 1;
  p->defragment = 1;
  p->spanning_index = 1;
  p->max_parts = 16;
  p->goal_parts = 4;
  p->min_parts = 2;
  p->disk_free_interval = 1200;
  PolicyPush(coll, p);
  // PolicyFileRead takes this one as its base when the collection is in neither the normal nor the
  // compat state.
  if (PolicyNew(coll, g, &p, "READONLY") != 0) return -2;
  p->read_only = 1;
  PolicyPush(coll, p);
  if (PolicyNew(coll, g, &p, "DEFAULT") != 0) return -2;
  // Not marked as built-in, so a policy file may define its own DEFAULT, which then hides this
  // one.
  p->builtin = 0;
  PolicyPush(coll, p);
  // Points into the list and is not a copy, so it lives only as long as the list.
  coll->policy = g;
  return 0;
}

// Later steps override earlier ones: inherited values, then those derived from size, throughput
// and latency, then the sections, then keys directly under the mode. An explicit work_interval
// therefore beats the one derived from document_throughput.
int PolicyApply(Coll* coll, CdbNode* mode, Policy* policy, const char* path) {
  Gsv* gsv = coll->task;
  ApplyCtx c{coll, gsv, policy, path, {}};
  if (CdbNode* n = Child(gsv, mode, kKeyInherit)) {
    const char* name = reinterpret_cast<const char*>(CDB_value(gsv, n, 1));
    Policy* from = nullptr;
    // An unknown name is only a warning; the policy goes on with the values it was created with.
    if (name == nullptr || PolicyFind(coll, name, &from, 0) != 0) {
      MSG_push(gsv, kMsgWarn, kMsgPolicyInherit, name != nullptr ? name : "");
    } else if (from != policy) {
      PolicyCopyValues(policy, from);
      // The copy brought the flag of the source along, which may be a built-in.
      policy->builtin = 0;
    }
  }
  int64_t v = 0;
  if (CdbNode* n = Child(gsv, mode, kKeyPartMaxSize); n != nullptr && Value(c, n, &v)) {
    // Tested before the value is narrowed to 16 bits, so that the correction is reported and not
    // made silently by Clamp.
    if (v >= 65521) {
      v = kPolicyMaxDocs;
      Warn(c, "partition_max_size", v);
    }
    const uint16_t docs = Clamp<uint16_t>(v);
    // One number sets all three limits; goaldocs, maxdocs or max_new_docs in the same mode can
    // still change them one by one afterwards.
    policy->max_new_docs = policy->goal_docs = policy->max_docs = docs;
  }
  bool sized = false;
  if (CdbNode* n = Child(gsv, mode, kKeyTypicalSize); n != nullptr && Value(c, n, &v)) {
    // A size of 0 counts as not given. Otherwise the floor is ten times the size, so 2000 gives
    // 20000, multiplied in 64 bits and then limited to the field.
    if (v != 0) {
      sized = true;
      policy->instances_ceiling = 500000;
      policy->typical_doc_size = U32(v);
      policy->instances_floor = U32(10 * static_cast<int64_t>(policy->typical_doc_size));
    }
  }
  CdbNode* throughput = Child(gsv, mode, kKeyThroughput);
  // A bad text is treated as if the key were missing, so it does not set off the derivations
  // below.
  if (throughput != nullptr && !Value(c, throughput, &v)) throughput = nullptr;
  if (throughput != nullptr) policy->doc_throughput = U32(v);
  CdbNode* latency = Child(gsv, mode, kKeyLatency);
  if (latency != nullptr && !Value(c, latency, &v)) latency = nullptr;
  if (latency != nullptr) {
    // Also catches 0 and negative numbers, so U32 below gets no negative value.
    if (v < 10) {
      v = 10;
      Warn(c, "document_latency", v);
    }
    policy->doc_latency = U32(v);
  }
  // Either key is enough; the other number then comes from the policy as inherited. Part counts do
  // not depend on the latency, so they are derived only from a new size or throughput.
  if (throughput != nullptr || latency != nullptr) DeriveIntervals(c);
  if (sized || throughput != nullptr) DerivePartCounts(policy);
  if (CdbNode* n = Child(gsv, mode, kKeyMaintWorkInterval); n != nullptr && Value(c, n, &v)) {
    policy->maintenance_interval = Clamp<int32_t>(v);
  }
  // Sections go first and the mode's own keys after them, so a key directly under the mode wins
  // over the same key in a section.
  for (CdbNode* s = mode->child; s != nullptr; s = s->next) {
    if ((s->flags & kCdbSet) == 0) continue;
    if (s->key == kKeyIndex || s->key == kKeyOptimize || s->key == kKeyWork || s->key == kKeyLogfile) {
      ApplyChildren(c, s, s->key);
    }
  }
  ApplyChildren(c, mode, kKeyMode);
  Checks(c);
  return 0;
}

// Requires the built-in policies to be on the list. Modes are handled in file order, so one can
// inherit from a mode that stands above it.
int PolicyFileRead(Coll* coll, const char* path) {
  Gsv* gsv = coll->task;
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, kMsgPolicyUnreadable, kPolicyFile, &section, "policy") != 0) return -2;
  const char* base_name = coll->eng.state == kCollNormal   ? "GENERIC"
                          : coll->eng.state == kCollCompat ? "_SRK10COMPAT"
                                                           : "READONLY";
  Policy* base = nullptr;
  int rc = PolicyFind(coll, base_name, &base, 1);
  // If the base is missing the loop does not run, but the tree is still freed below.
  for (CdbNode* n = section != nullptr && rc == 0 ? section->child : nullptr; n != nullptr; n = n->next) {
    if ((n->flags & kCdbSet) == 0) continue;
    if (n->key == kKeyReadOnlyTop) {
      ApplyCtx c{coll, gsv, base, path, {}};
      int64_t value = 0;
      // "no" leaves the collection's switch as it was, so the file can turn read-only on but not
      // off. The base policy in the context is not changed.
      if (Value(c, n, &value) && value != 0) coll->read_only = 1;
      continue;
    }
    if (n->key != kKeyMode) continue;
    const char* name = reinterpret_cast<const char*>(CDB_value(gsv, n, 1));
    if (name == nullptr) continue;
    Policy* found = nullptr;
    // Built-in names cannot be redefined, with the exception of DEFAULT, whose flag is cleared.
    if (PolicyFind(coll, name, &found, 0) == 0 && found->builtin) {
      MSG_push(gsv, kMsgWarn, kMsgPolicyBuiltin, name);
      continue;
    }
    Policy* p = nullptr;
    if (PolicyNew(coll, base, &p, name) != 0) {
      rc = -2;
      break;
    }
    p->builtin = 0;
    if (PolicyApply(coll, n, p, path) != 0) {
      // The policy is not on the list yet, so it has to be freed here.
      HEAP_freeif(gsv, p->name);
      HEAP_freeif(gsv, p);
      rc = -2;
      break;
    }
    // Pushed only after all values are in place, so lookups do not see a half-filled policy. If a
    // later mode fails, this one stays on the list.
    PolicyPush(coll, p);
  }
  // PolicyNew copied the names, so no policy points into the tree any more.
  CDB_free(gsv, root);
  return rc;
}

// Overwrites the values of DEFAULT with those of the compat policy. The record itself stays, so
// pointers to it remain valid and see the new values.
int PolicyCompatDefault(Coll* coll) {
  Policy* def = nullptr;
  Policy* compat = nullptr;
  if (PolicyFind(coll, "DEFAULT", &def, 0) != 0 || PolicyFind(coll, "_SRK10COMPAT", &compat, 0) != 0)
    return -2;
  PolicyCopyValues(def, compat);
  def->builtin = 0;
  return 0;
}

// Setting the intervals to -1 means the periodic work never falls due; the other values, merge
// among them, are left as they are.
void PolicyMakeReadOnly(Policy* policy) {
  policy->read_only = 1;
  policy->maintenance_interval = -1;
  policy->disk_free_interval = -1;
  policy->housekeeping_interval = -1;
  policy->work_interval = -1;
}

void PolicyListFree(Coll* coll) {
  Gsv* gsv = coll->task;
  while (Policy* p = coll->policies) {
    // The head is unlinked before it is freed, since its link is gone afterwards.
    coll->policies = p->next;
    HEAP_freeif(gsv, p->name);
    HEAP_freeif(gsv, p);
  }
  // It pointed into the list that was just freed. Pointers obtained from PolicyFind are dead as
  // well.
  coll->policy = nullptr;
}

int PolicyFileMakeReadOnly(Gsv* gsv, const char* old_path, const char* path) {
  const char* date = DATE_nowtext(gsv);
  if (date == nullptr) date = "";
  const char* program = ENG_progname(gsv);
  std::string text;
  bool have_policy = false;
  InStream* in = nullptr;
  // An old file that is missing or cannot be opened is not an error; a new minimal file is written
  // in its place.
  if (old_path != nullptr && IO_exists(gsv, old_path) &&
      InStreamOpen(gsv, &in, old_path, kLineStream, 0, kInStreamNoLimit) == 0) {
    text = std::string("# ") + IO_basename(old_path) + " - upgraded by " + program + " - " + date + "\n";
    // 0 before the policy line, 1 after it, 2 from the first mode line on.
    int phase = 0;
    while (STR_readline(gsv, in) == kReadLine) {
      const std::string line(in->line, in->line_length);
      const std::string code = Uncommented(line);
      if (phase == 0) {
        // Drops the stamp of an earlier upgrade, so that stamps do not pile up at the top when the
        // file is rewritten again.
        if (HasWord(line, "upgraded by")) continue;
        text += line + "\n";
        // Looks at the text without its comment, so a remark about a policy above the section does
        // not trigger the insertion.
        if (HasWord(code, "policy")) {
          text += "  /read_only = yes\n";
          have_policy = true;
          phase = 1;
        }
      } else if (phase == 1) {
        // From the first mode on, lines are copied as they are: a read_only there belongs to that
        // mode and must stay.
        if (HasWord(code, "mode")) {
          phase = 2;
          text += line + "\n";
        } else if (!HasWord(code, "read_only")) {
          text += line + "\n";
        }
      } else {
        text += line + "\n";
      }
    }
    InStreamFree(gsv, in);
  }
  // Without a policy line there was no place for the switch, so the copied text is given up for a
  // fresh file.
  if (!have_policy) {
    text = std::string("# style.plc - created by ") + program + " - " + date +
           "\n$control: 1\npolicy:\n  /read_only = yes\n";
  }
  // The input has been read completely and closed by now, and the output is not opened until its
  // whole text is ready.
  OutWriter* out = nullptr;
  if (IO_openout(gsv, &out, path, 0) != 0) return -2;
  int rc = OUT_write(gsv, out, text.data(), text.size());
  // Closed even after a failed write, and a failure on closing counts too, since the last data may
  // reach the disk only then.
  if (OUT_close(gsv, out) != 0) rc = -2;
  return rc;
}
