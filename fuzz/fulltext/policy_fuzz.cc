// Policy files: the input is either a style.plc read as it stands, or (first
// byte odd) a series of numbers put into one mode's keys, so the checks and
// the derivations of partition counts and intervals see arbitrary values.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/policy.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

const char* const kKeys[] = {
    "partition_max_size",
    "typical_document_size",
    "document_throughput",
    "document_latency",
    "maintenance_work_interval",
    "goaldocs",
    "maxdocs",
    "minparts",
    "maxparts",
    "goalparts",
    "work_interval",
    "housekeeping_age",
    "max_new_docs",
    "max_new_work",
    "merge_fully",
    "instances_floor",
    "keep_revisions",
    "lock_retry_count",
};

std::string NumbersToPolicy(const uint8_t* data, size_t size) {
  std::string text = "$control: 1\npolicy:\n{\nmode: F\n{\n";
  size_t at = 0;
  for (const char* key : kKeys) {
    if (at >= size) break;
    const uint8_t present = data[at++];
    if ((present & 1) == 0 || at + 8 > size) continue;
    int64_t v = 0;
    std::memcpy(&v, data + at, 8);
    at += 8;
    if (std::strcmp(key, "merge_fully") == 0) {
      text += std::string(key) + ": " + ((v & 1) != 0 ? "yes" : "no") + "\n";
    } else {
      // Keep the value in the range a control-file number can hold.
      text += std::string(key) + ": " + std::to_string(static_cast<int32_t>(v ^ (v >> 32))) + "\n";
    }
  }
  return text + "}\n}\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static const std::string dir = FuzzFolder("/tmp/policy_fuzz_XXXXXX");
  const std::string path = dir + "/style.plc";
  const bool numbers = (data[0] & 1) != 0;
  if (numbers) {
    const std::string text = NumbersToPolicy(data + 1, size - 1);
    if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return 0;
  } else if (!WriteFuzzInput(path, data + 1, size - 1)) {
    return 0;
  }
  Coll coll{};
  coll.task = gsv;
  coll.eng.state = (data[0] & 2) != 0 ? kCollCompat : kCollNormal;
  if (PolicyBuiltins(&coll) == 0) {
    PolicyFileRead(&coll, path.c_str());
    for (Policy* p = coll.policies; p != nullptr; p = p->next) {
      if (p->max_docs > kPolicyMaxDocs || p->goal_docs > p->max_docs || p->max_new_work > kPolicyMaxNewWork) {
        __builtin_trap();
      }
    }
  }
  PolicyListFree(&coll);
  return 0;
}
