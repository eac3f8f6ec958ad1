#include "webtool/pagerepl/http_date.h"

#include <chrono>
#include <string>
#include <vector>

#include "webtool/common/text_util.h"

namespace pagerepl {

namespace {

constexpr std::string_view kMonths = "   janfebmaraprmayjunjulaugsepoctnovdec";
constexpr size_t kMaxDateLength = 128;  // longer texts are no date
constexpr int kMaxFields = 8;

int MonthNumber(std::string_view name) {
  if (name.size() != 3) return 0;
  std::string lower(name);
  webtool::LowerSystemText(lower);
  size_t at = kMonths.find(lower);
  if (at == std::string_view::npos || at % 3 != 0 || at == 0) return 0;
  return static_cast<int>(at / 3);
}

// A decimal number of 1 to max_digits digits filling the whole field.
std::optional<int> Number(std::string_view field, size_t max_digits) {
  if (field.empty() || field.size() > max_digits) return std::nullopt;
  int value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size() && out.size() <= kMaxFields) {
    while (i < text.size() && separators.find(text[i]) != std::string_view::npos) ++i;
    size_t start = i;
    while (i < text.size() && separators.find(text[i]) == std::string_view::npos) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool ReadTime(std::string_view text, HttpDate& date) {
  auto parts = Split(text, ":");
  if (parts.size() != 3 || text.front() == ':' || text.back() == ':') return false;
  auto h = Number(parts[0], 2), m = Number(parts[1], 2), s = Number(parts[2], 2);
  if (!h || !m || !s) return false;
  date.hour = *h;
  date.minute = *m;
  date.second = *s;
  return true;
}

std::optional<HttpDate> Finish(HttpDate date, std::string_view year, std::string_view month,
                               std::string_view day, int current_year) {
  date.month = MonthNumber(month);
  auto y = Number(year, 4);
  auto d = Number(day, 2);
  if (date.month == 0 || !y || !d) return std::nullopt;
  date.year = *y;
  date.day = *d;
  if (year.size() <= 2) {
    int century = current_year - current_year % 100;
    date.year += century;
    if (date.year > current_year + 50) date.year -= 100;
  } else if (year.size() != 4) {
    return std::nullopt;
  }
  if (date.day < 1 || date.day > 31 || date.hour > 23 || date.minute > 59 || date.second > 60)
    return std::nullopt;
  return date;
}

}  // namespace

std::optional<HttpDate> parse_http_date(std::string_view text, int current_year) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxDateLength) return std::nullopt;

  HttpDate date;
  size_t gmt = webtool::FindIgnoreCase(text, "GMT");
  if (gmt != std::string_view::npos) {
    auto fields = Split(text.substr(0, gmt), " \t");
    if (text.find('-') != std::string_view::npos) {
      // weekday, day-month-year, time
      if (fields.size() != 3) return std::nullopt;
      auto dmy = Split(fields[1], "-");
      if (dmy.size() != 3 || !ReadTime(fields[2], date)) return std::nullopt;
      return Finish(date, dmy[2], dmy[1], dmy[0], current_year);
    }
    // weekday, day, month, year, time
    if (fields.size() != 5 || !ReadTime(fields[4], date)) return std::nullopt;
    return Finish(date, fields[3], fields[2], fields[1], current_year);
  }
  // weekday, month, day, time, year
  auto fields = Split(text, " \t");
  if (fields.size() != 5 || !ReadTime(fields[3], date)) return std::nullopt;
  return Finish(date, fields[4], fields[1], fields[2], current_year);
}

std::optional<HttpDate> parse_http_date(std::string_view text) {
  auto now = std::chrono::system_clock::now();
  std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
  return parse_http_date(text, static_cast<int>(ymd.year()));
}

}  // namespace pagerepl
