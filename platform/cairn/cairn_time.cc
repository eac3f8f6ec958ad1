#include "platform/cairn/cairn_time.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_status.h"

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;
// Days from 0001-01-01 to 1970-01-01.
constexpr int64_t kDaysToUnixEpoch = 719162;

uint64_t Value(const CairnTime* t) { return uint64_t{t->w[1]} << 32 | t->w[0]; }

void SetValue(CairnTime* t, uint64_t v) {
  t->w[0] = static_cast<uint32_t>(v);
  t->w[1] = static_cast<uint32_t>(v >> 32);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(year + (month <= 2));
  *m = static_cast<int>(month);
  *d = static_cast<int>(day);
}

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

void CopyText(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

}  // namespace

void CairnTimeNow(CairnTime* out) {
  if (!out) return;
  auto now = std::chrono::system_clock::now().time_since_epoch();
  int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  SetValue(out, static_cast<uint64_t>(micros + kDaysToUnixEpoch * kMicrosPerDay));
}

void CairnTimeConstant(uint16_t which, CairnTime* out) {
  if (!out) return;
  SetValue(out, which == CAIRN_TIME_MAXIMUM ? ~uint64_t{0} : 0);
}

int CairnTimeIsConstant(const CairnTime* t, uint16_t which) {
  if (!t) return 0;
  return Value(t) == (which == CAIRN_TIME_MAXIMUM ? ~uint64_t{0} : 0) ? 1 : 0;
}

int CairnTimeCompare(const CairnTime* a, const CairnTime* b) {
  uint64_t x = a ? Value(a) : 0;
  uint64_t y = b ? Value(b) : 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}

uint32_t CairnTimeWord0(const void* value8) {
  return value8 ? static_cast<const CairnTime*>(value8)->w[0] : 0;
}
uint32_t CairnTimeWord1(const CairnTime* t) { return t ? t->w[1] : 0; }
uint32_t CairnId8Word1(const CairnId8* id) { return id ? id->w[1] : 0; }

void CairnTimeFromWords(uint32_t word0, uint32_t word1, CairnTime* out) {
  if (!out) return;
  out->w[0] = word0;
  out->w[1] = word1;
}

CairnStatus CairnTimeFromParts(int year, int month, int day, int hour, int minute, int second,
                               int microsecond, CairnTime* out) {
  if (!out || year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59 || microsecond < 0 || microsecond >= kMicrosPerSecond) {
    return CAIRN_ERR_BAD_ARGUMENT;
  }
  int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kDaysToUnixEpoch;
  int64_t micros =
      days * kMicrosPerDay + ((hour * 60 + minute) * 60 + second) * kMicrosPerSecond + microsecond;
  SetValue(out, static_cast<uint64_t>(micros));
  return CAIRN_NOERROR;
}

void CairnTimeToParts(const CairnTime* t, int* year, int* month, int* day, int* hour, int* minute,
                      int* second, int* microsecond) {
  uint64_t v = t ? Value(t) : 0;
  int64_t days = static_cast<int64_t>(v / kMicrosPerDay);
  int64_t rest = static_cast<int64_t>(v % kMicrosPerDay);
  int y, m, d;
  CivilFromDays(days - kDaysToUnixEpoch, &y, &m, &d);
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  if (hour) *hour = static_cast<int>(rest / (3600 * kMicrosPerSecond));
  if (minute) *minute = static_cast<int>(rest / (60 * kMicrosPerSecond) % 60);
  if (second) *second = static_cast<int>(rest / kMicrosPerSecond % 60);
  if (microsecond) *microsecond = static_cast<int>(rest % kMicrosPerSecond);
}

void CairnTimeAdjust(CairnTime* t, int32_t days, int32_t seconds) {
  if (!t) return;
  __int128 v = Value(t);
  v += static_cast<__int128>(days) * kMicrosPerDay + static_cast<__int128>(seconds) * kMicrosPerSecond;
  if (v < 0) v = 0;
  if (v > static_cast<__int128>(~uint64_t{0} - 1)) v = static_cast<__int128>(~uint64_t{0} - 1);
  SetValue(t, static_cast<uint64_t>(v));
}

void CairnIntlGet(CairnIntlSettings* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->flags = CAIRN_INTL_CLOCK_24 | CAIRN_INTL_DATE_MDY;
  char order[8];
  if (CairnEnvGetText("CAIRN_DATE_ORDER", order, sizeof order - 1)) {
    if (std::strcmp(order, "DMY") == 0) out->flags = CAIRN_INTL_CLOCK_24 | CAIRN_INTL_DATE_DMY;
    if (std::strcmp(order, "YMD") == 0) out->flags = CAIRN_INTL_CLOCK_24 | CAIRN_INTL_DATE_YMD;
  }
  CopyText(out->am_text, sizeof out->am_text, "AM");
  CopyText(out->pm_text, sizeof out->pm_text, "PM");
  CopyText(out->currency, sizeof out->currency, "$");
  CopyText(out->thousands, sizeof out->thousands, ",");
  CopyText(out->decimal, sizeof out->decimal, ".");
  CopyText(out->date_sep, sizeof out->date_sep, "/");
  CopyText(out->time_sep, sizeof out->time_sep, ":");
}

CairnStatus CairnTimeToText(const CairnIntlSettings* intl, const CairnTimeFormat* format, const CairnTime* t,
                            char* out, uint16_t size, uint16_t* len) {
  if (!t || !out || size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  CairnIntlSettings current;
  if (!intl) {
    CairnIntlGet(&current);
    intl = &current;
  }
  CairnTimeFormat full{};
  if (!format) format = &full;
  int y, m, d, h, mi, s;
  CairnTimeToParts(t, &y, &m, &d, &h, &mi, &s, nullptr);
  std::string text;
  char buf[64];
  const char* ds = intl->date_sep[0] ? intl->date_sep : "/";
  const char* ts = intl->time_sep[0] ? intl->time_sep : ":";
  if (format->date != 3) {
    bool year = format->date != 1;
    if (intl->flags & CAIRN_INTL_DATE_YMD) {
      if (year)
        std::snprintf(buf, sizeof buf, "%04d%s%02d%s%02d", y, ds, m, ds, d);
      else
        std::snprintf(buf, sizeof buf, "%02d%s%02d", m, ds, d);
    } else if (intl->flags & CAIRN_INTL_DATE_DMY) {
      if (year)
        std::snprintf(buf, sizeof buf, "%02d%s%02d%s%04d", d, ds, m, ds, y);
      else
        std::snprintf(buf, sizeof buf, "%02d%s%02d", d, ds, m);
    } else {
      if (year)
        std::snprintf(buf, sizeof buf, "%02d%s%02d%s%04d", m, ds, d, ds, y);
      else
        std::snprintf(buf, sizeof buf, "%02d%s%02d", m, ds, d);
    }
    text += buf;
  }
  if (format->time != 3) {
    if (!text.empty()) text += ' ';
    bool clock24 = intl->flags & CAIRN_INTL_CLOCK_24;
    int hh = clock24 ? h : (h % 12 == 0 ? 12 : h % 12);
    if (format->time == 1)
      std::snprintf(buf, sizeof buf, "%02d%s%02d", hh, ts, mi);
    else
      std::snprintf(buf, sizeof buf, "%02d%s%02d%s%02d", hh, ts, mi, ts, s);
    text += buf;
    if (!clock24) {
      text += ' ';
      text += h < 12 ? intl->am_text : intl->pm_text;
    }
  }
  if (text.size() + 1 > size) {
    out[0] = '\0';
    return CAIRN_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  if (len) *len = static_cast<uint16_t>(text.size());
  return CAIRN_NOERROR;
}

CairnStatus CairnTextToTime(const CairnIntlSettings* intl, const CairnTimeFormat* /*format*/,
                            const char* text, uint16_t len, CairnTime* out) {
  if (!text || !out) return CAIRN_ERR_BAD_ARGUMENT;
  CairnIntlSettings current;
  if (!intl) {
    CairnIntlGet(&current);
    intl = &current;
  }
  std::string s(text, strnlen(text, len));
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto number = [&](int* value, int* digits) {
    *value = 0;
    *digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && *digits < 6) {
      *value = *value * 10 + (s[i] - '0');
      ++*digits;
      ++i;
    }
    return *digits > 0;
  };
  auto is_date_sep = [&](char c) { return c == '/' || c == '-' || c == '.' || c == intl->date_sep[0]; };
  skip_blanks();
  int part[3], digits[3];
  for (int k = 0; k < 3; ++k) {
    if (k > 0) {
      if (i >= s.size() || !is_date_sep(s[i])) return CAIRN_ERR_BAD_ARGUMENT;
      ++i;
    }
    if (!number(&part[k], &digits[k])) return CAIRN_ERR_BAD_ARGUMENT;
  }
  int y, m, d;
  int year_digits;
  if (intl->flags & CAIRN_INTL_DATE_YMD) {
    y = part[0], m = part[1], d = part[2], year_digits = digits[0];
  } else if (intl->flags & CAIRN_INTL_DATE_DMY) {
    d = part[0], m = part[1], y = part[2], year_digits = digits[2];
  } else {
    m = part[0], d = part[1], y = part[2], year_digits = digits[2];
  }
  if (year_digits <= 2) y += y < 50 ? 2000 : 1900;
  int h = 0, mi = 0, sec = 0;
  skip_blanks();
  if (i < s.size()) {
    int n;
    if (!number(&h, &n)) return CAIRN_ERR_BAD_ARGUMENT;
    auto is_time_sep = [&](char c) { return c == ':' || c == '.' || c == intl->time_sep[0]; };
    if (i < s.size() && is_time_sep(s[i])) {
      ++i;
      if (!number(&mi, &n)) return CAIRN_ERR_BAD_ARGUMENT;
      if (i < s.size() && is_time_sep(s[i])) {
        ++i;
        if (!number(&sec, &n)) return CAIRN_ERR_BAD_ARGUMENT;
      }
    }
    skip_blanks();
    std::string rest = s.substr(i);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    auto equals_no_case = [](const std::string& a, const char* b) {
      if (a.size() != std::strlen(b)) return false;
      for (size_t k = 0; k < a.size(); ++k) {
        if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k])))
          return false;
      }
      return true;
    };
    if (!rest.empty()) {
      bool am = equals_no_case(rest, intl->am_text[0] ? intl->am_text : "AM");
      bool pm = equals_no_case(rest, intl->pm_text[0] ? intl->pm_text : "PM");
      if ((!am && !pm) || h < 1 || h > 12) return CAIRN_ERR_BAD_ARGUMENT;
      h = h % 12 + (pm ? 12 : 0);
    }
  }
  return CairnTimeFromParts(y, m, d, h, mi, sec, 0, out);
}

uint32_t CairnTimerMilliseconds(void) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}
