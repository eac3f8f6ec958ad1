// HTTP dates in the three forms HTTP/1.0 allows:
//   "Sun, 06 Nov 1994 08:49:37 GMT"    (RFC 1123)
//   "Sunday, 06-Nov-94 08:49:37 GMT"   (RFC 850, two-digit year)
//   "Sun Nov  6 08:49:37 1994"         (asctime)
#ifndef WEBTOOL_PAGEREPL_HTTP_DATE_H_
#define WEBTOOL_PAGEREPL_HTTP_DATE_H_

#include <optional>
#include <string_view>

namespace pagerepl {

struct HttpDate {
  int year = 0;   // four digits
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Parses an HTTP date. A two-digit year is widened to the century that puts
// it no more than 50 years after current_year. None for an unknown month,
// a field out of range or text that fits none of the forms.
std::optional<HttpDate> parse_http_date(std::string_view text, int current_year);

// The same, widening against the current year of the system clock.
std::optional<HttpDate> parse_http_date(std::string_view text);

}  // namespace pagerepl

#endif  // WEBTOOL_PAGEREPL_HTTP_DATE_H_
