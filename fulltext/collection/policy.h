// Collection policies ("styles"): how big partitions grow, when they are
// merged, how often work runs and how long files are kept.
//
// Every collection owns a list of named policies: eight built-in ones made at
// open (PolicyBuiltins) and the modes its style.plc defines (PolicyFileRead).
// A later record of a name hides an earlier one. Values read from style.plc
// are checked and derived (PolicyApply); a corrected value posts -26397
// (file, key, new value) at level Warn and the read goes on. Values that do
// not fit a field are clamped to it, never wrapped.
#ifndef FULLTEXT_COLLECTION_POLICY_H_
#define FULLTEXT_COLLECTION_POLICY_H_

#include <cstdint>

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/gsv.h"

struct Coll;

inline constexpr int kMsgStyleUnknown = -26603;  // level 2: name
inline constexpr int kMsgPolicyUnreadable = -26618;
inline constexpr int kMsgPolicyBuiltin = -26368;    // level 3: name
inline constexpr int kMsgPolicyInherit = -26367;    // level 3: name
inline constexpr int kMsgPolicyCorrected = -26397;  // level 3: file, key, value
inline constexpr int kMsgCollNoMemory = -26624;     // level 2

inline constexpr uint16_t kPolicyMaxDocs = 65520;
inline constexpr uint16_t kPolicyCompatDocs = 16380;
inline constexpr int16_t kPolicyMaxParts = 64;
inline constexpr int32_t kPolicyMaxNewWork = 4000;

struct Policy {
  Policy* next;
  char* name;
  uint32_t housekeeping_age;
  uint32_t instances_ceiling;
  uint32_t instances_floor;
  uint16_t goal_docs;
  uint16_t max_docs;
  uint16_t merge_min_docs;
  int16_t goal_parts;
  int16_t max_parts;
  int16_t min_parts;
  int32_t work_interval;
  int32_t est_work_length;
  uint16_t max_new_docs;
  int16_t lock_retry_count;
  int16_t general_retry_count;
  int16_t locking_disabled;
  uint32_t min_disk_free;
  int32_t disk_free_interval;
  int32_t min_log_size;
  int32_t max_log_size;
  int32_t max_new_work;
  int32_t maintenance_interval;
  int32_t permissions;
  uint8_t verify_on_submit;
  int32_t housekeeping_interval;
  uint8_t error_on_bad_update;
  uint8_t read_only;
  int16_t keep_revisions;
  uint8_t defragment;
  uint8_t compress_deleted;
  uint8_t spanning_index;
  uint8_t merge;
  uint8_t merge_fully;
  uint8_t builtin;
  uint32_t typical_doc_size;
  uint32_t doc_throughput;
  uint32_t doc_latency;
};

// Makes the eight built-in styles (list order DEFAULT, READONLY, NEWSFEEDOPT,
// NEWSFEEDIDX, BULKLOAD, FASTSEARCH, _SRK10COMPAT, GENERIC) and selects
// GENERIC. 0, or -2 after -26624.
int PolicyBuiltins(Coll* coll);
// A copy of `base` (zeros without one), unlinked, with the name and the
// built-in mark 1. 0, or -2 after -26624.
int PolicyNew(Coll* coll, const Policy* base, Policy** out, const char* name);
void PolicyPush(Coll* coll, Policy* policy);
// The first record of the name (case-blind); -2 (with report, after -26603)
// when there is none.
int PolicyFind(Coll* coll, const char* name, Policy** out, int report);
// Reads style.plc into the collection's list. 0, or -2.
int PolicyFileRead(Coll* coll, const char* path);
// Applies one mode node's keys to a record. 0 or -2.
int PolicyApply(Coll* coll, CdbNode* mode, Policy* policy, const char* path);
// Writes a read-only version of a style.plc (old may be null) to `path`. 0,
// or -2 when the output cannot be written.
int PolicyFileMakeReadOnly(Gsv* gsv, const char* old_path, const char* path);
// A compatibility collection's DEFAULT takes every value of _SRK10COMPAT,
// keeping its name and link, built-in mark 0. 0, or -2 when either is missing.
int PolicyCompatDefault(Coll* coll);
// Read-only with the maintenance, disk-free, housekeeping and work intervals
// never due.
void PolicyMakeReadOnly(Policy* policy);
// Frees every record of the collection's list.
void PolicyListFree(Coll* coll);

#endif  // FULLTEXT_COLLECTION_POLICY_H_
