// The client's date-time calls over the platform's database API.
#ifndef WEBTOOL_PAGEREPL_KV_DATETIME_API_H_
#define WEBTOOL_PAGEREPL_KV_DATETIME_API_H_

#include "platform/cairn/kvapi45.h"
#include "webtool/pagerepl/kv_datetime.h"

namespace pagerepl {

// Holds no state of its own; every call converts its arguments, asks the API and converts back.
class ApiKvDatetime : public KvDatetimeCalls {
 public:
  uint32_t KVDatetimeCreate(int year, int month, int day, int hour, int minute, int second,
                            KvDatetime* out) override;
  uint32_t KVDatetimeGetCurrent(KvDatetime* out) override;
  uint32_t KVDatetimeGetDiff(const KvDatetime& later, const KvDatetime& earlier, int unit,
                             long* diff) override;

  // Packs w[1] as the high half and w[0] as the low half.
  static KvDatetime From(const KVDATETIME& value);
  // Undoes From bit for bit, for negative values too.
  static KVDATETIME To(const KvDatetime& value);
};

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_KV_DATETIME_API_H_
