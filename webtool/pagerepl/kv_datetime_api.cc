/*
 * Forwards the date-time interface to the platform API. Each call works on a local KVDATETIME and
 * writes the caller's output only on KV_OK, so a failed call leaves it as it was.
 */
#include "webtool/pagerepl/kv_datetime_api.h"

namespace pagerepl {

KvDatetime ApiKvDatetime::From(const KVDATETIME& value) {
  // Widened before the shift, as a 32-bit word can't be shifted by 32: w = {5, 1} gives
  // 4294967301.
  return KvDatetime{static_cast<int64_t>((static_cast<uint64_t>(value.w[1]) << 32) | value.w[0])};
}

KVDATETIME ApiKvDatetime::To(const KvDatetime& value) {
  const auto bits = static_cast<uint64_t>(value.value);
  return KVDATETIME{{static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)}};
}

uint32_t ApiKvDatetime::KVDatetimeCreate(int year, int month, int day, int hour, int minute, int second,
                                         KvDatetime* out) {
  const KVDATETIMEPARTS parts{year, month, day, hour, minute, second, 0};
  KVDATETIME value{};
  const KVSTATUS status = ::KVDatetimeCreate(&parts, &value);
  if (status == KV_OK) *out = From(value);
  return status;
}

uint32_t ApiKvDatetime::KVDatetimeGetCurrent(KvDatetime* out) {
  KVDATETIME value{};
  const KVSTATUS status = ::KVDatetimeGetCurrent(&value);
  if (status == KV_OK) *out = From(value);
  return status;
}

uint32_t ApiKvDatetime::KVDatetimeGetDiff(const KvDatetime& later, const KvDatetime& earlier, int unit,
                                          long* diff) {
  const KVDATETIME a = To(later);
  const KVDATETIME b = To(earlier);
  // The API writes 32 bits and long may be wider, so the result passes through a local.
  int32_t value = 0;
  const KVSTATUS status = ::KVDatetimeGetDiff(&a, &b, static_cast<uint32_t>(unit), &value);
  if (status == KV_OK) *diff = value;
  return status;
}

}  // namespace pagerepl
