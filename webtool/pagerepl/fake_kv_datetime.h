// A stand-in for the API's date-time calls in tests: a date-time is seconds
// since 1970 (UTC), and "now" is whatever the test sets.
#ifndef WEBTOOL_PAGEREPL_FAKE_KV_DATETIME_H_
#define WEBTOOL_PAGEREPL_FAKE_KV_DATETIME_H_

#include <chrono>

#include "webtool/pagerepl/kv_datetime.h"

namespace pagerepl::testing {

class FakeKvDatetime : public KvDatetimeCalls {
 public:
  // Whole days since 1970 times 86400, plus the time of day: Seconds(1970, 1, 2, 1) is 90000.
  static int64_t Seconds(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    using namespace std::chrono;
    sys_days d = year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                std::chrono::day{static_cast<unsigned>(day)}};
    return d.time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second;
  }

  uint32_t KVDatetimeCreate(int year, int month, int day, int hour, int minute, int second,
                            KvDatetime* out) override {
    // Counted before the range check, so refused dates are included.
    ++creates;
    // Tests plain ranges only: 31 February 2001 is accepted and counts on to 3 March.
    if (month < 1 || month > 12 || day < 1 || day > 31) return 1;
    out->value = Seconds(year, month, day, hour, minute, second);
    return 0;
  }
  uint32_t KVDatetimeGetCurrent(KvDatetime* out) override {
    out->value = now;
    return 0;
  }
  uint32_t KVDatetimeGetDiff(const KvDatetime& later, const KvDatetime& earlier, int unit,
                             long* diff) override {
    // Any other unit returns 1 and leaves *diff alone. The division below drops part days toward
    // zero: 36 hours give 1, and a date 12 hours ahead gives 0.
    if (unit != kKvDiffUnitDays) return 1;
    *diff = static_cast<long>((later.value - earlier.value) / 86400);
    return 0;
  }

  int64_t now = Seconds(2000, 1, 1);
  int creates = 0;
};

}  // namespace pagerepl::testing

#endif  // WEBTOOL_PAGEREPL_FAKE_KV_DATETIME_H_
