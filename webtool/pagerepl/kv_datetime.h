// The date-time calls of the high-level database API that the HTTP client
// makes. The client reaches them only through this interface, so the
// platform's API library (or a test's stand-in) is plugged in by whoever
// runs the job.
#ifndef WEBTOOL_PAGEREPL_KV_DATETIME_H_
#define WEBTOOL_PAGEREPL_KV_DATETIME_H_

#include <cstdint>

namespace pagerepl {

// A date-time value of the API; its meaning belongs to the API.
struct KvDatetime {
  int64_t value = 0;
};

// Units of KVDatetimeGetDiff.
inline constexpr int kKvDiffUnitDays = 2;

class KvDatetimeCalls {
 public:
  virtual ~KvDatetimeCalls() = default;
  // All return 0 on success, else the API's status.
  // Creates a date-time from its fields; the fields behind seconds are zero.
  virtual uint32_t KVDatetimeCreate(int year, int month, int day, int hour, int minute, int second,
                                    KvDatetime* out) = 0;
  virtual uint32_t KVDatetimeGetCurrent(KvDatetime* out) = 0;
  // *diff = later - earlier in the unit, whole units.
  virtual uint32_t KVDatetimeGetDiff(const KvDatetime& later, const KvDatetime& earlier, int unit,
                                     long* diff) = 0;
};

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_KV_DATETIME_H_
