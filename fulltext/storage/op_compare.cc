/*
 * Evaluates one comparison between a stored value and an operand, for text, numbers and times, and
 * parses a condition string into its field, operator and value. An operator code carries its row
 * in the low byte and flags for case and negation above it. The comparison functions reduce their
 * input to a three-way or yes/no result, which Ordered and Negated turn into the answer. A row
 * that a function does not know gives 0 and is not negated.
 */
#include "fulltext/storage/op_compare.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/wildcard.h"

namespace {

std::atomic<OpPhraseMatchFn> phrase_match{nullptr};

int Compare(Gsv* gsv, bool cased, const char* a, const char* b, size_t n) {
  // Empty strings compare equal without asking the language routine.
  if (n == 0) return 0;
  LngCompareNFn fn = cased ? gsv->lng.compare_n : gsv->lng.fold_compare_n;
  if (fn != nullptr) return fn(gsv, a, b, n);
  return cased ? std::strncmp(a, b, n) : strncasecmp(a, b, n);
}

bool Same(Gsv* gsv, bool cased, const char* a, const char* b, size_t n) {
  // Cased equality means equal bytes, including any zero bytes, so the language's comparison is
  // not consulted here, unlike in the ordering rows.
  if (cased) return std::memcmp(a, b, n) == 0;
  return Compare(gsv, false, a, b, n) == 0;
}

int Sign(long long d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// The ordering rows over a three-way comparison.
int Ordered(int row, int c) {
  switch (row) {
    case kOpCmpEqual:
      return c == 0;
    case kOpCmpGreater:
      return c > 0;
    case kOpCmpLess:
      return c < 0;
    case kOpCmpGreaterEqual:
      return c >= 0;
    case kOpCmpLessEqual:
      return c <= 0;
    default:
      // Marks a row that is no ordering, which OrderedNumbers turns into a plain 0 before negation
      // could make it 1.
      return -1;
  }
}

int Negated(int code, int result) { return (code & kOpCmpNot) ? !result : result; }

int OrderedNumbers(int code, int c) {
  int row = code & 0xFF;
  // On numbers, containing means being equal.
  if (row == kOpCmpContains) row = kOpCmpEqual;
  int r = Ordered(row, c);
  return r < 0 ? 0 : Negated(code, r);
}

// A time against [low, high).
int Interval(int code, int64_t value, int64_t low, int64_t high) {
  int r;
  switch (code & 0xFF) {
    case kOpCmpEqual:
    case kOpCmpContains:
      r = low <= value && value < high;
      break;
    case kOpCmpGreater:
      // The interval acts as one value: for low 86400 and high 172800, the time 100000 is equal,
      // not greater, and also less-or-equal. Greater therefore starts at high, and less ends at
      // low.
      r = value >= high;
      break;
    case kOpCmpLess:
      r = value < low;
      break;
    case kOpCmpGreaterEqual:
      r = value >= low;
      break;
    case kOpCmpLessEqual:
      r = value < high;
      break;
    default:
      return 0;
  }
  return Negated(code, r);
}

int32_t GmtOffset(Gsv* gsv) { return gsv->date != nullptr ? gsv->date->gmtoff : 0; }

// Keeps the remainder in 0..b-1 for negative times as well: -1 by 1440 gives 1439, where % alone
// gives -1.
int64_t Mod(int64_t a, int64_t b) { return ((a % b) + b) % b; }

}  // namespace

void OpCmpSetPhraseMatch(OpPhraseMatchFn match) { phrase_match.store(match); }

int OpCmpText(Gsv* gsv, int code, const char* value, long value_length, const char* operand,
              long operand_length) {
  if (value == nullptr) value = "", value_length = 0;
  if (operand == nullptr) operand = "", operand_length = 0;
  const size_t vn = value_length < 0 ? std::strlen(value) : static_cast<size_t>(value_length);
  const size_t on = operand_length < 0 ? std::strlen(operand) : static_cast<size_t>(operand_length);
  const bool cased = (code & kOpCmpCase) != 0;
  const int row = code & 0xFF;
  int r = 0;
  switch (row) {
    case kOpCmpEqual:
      if (vn != on) return Negated(code, 0);
      r = Same(gsv, cased, value, operand, vn);
      break;
    case kOpCmpGreater:
    case kOpCmpLess:
    case kOpCmpGreaterEqual:
    case kOpCmpLessEqual: {
      int c = Compare(gsv, cased, value, operand, std::min(vn, on));
      // With an equal common part the shorter text sorts first: "ab" against "abc" gives -1.
      if (c == 0) c = Sign(static_cast<long long>(vn) - static_cast<long long>(on));
      r = Ordered(row, c);
      break;
    }
    case kOpCmpSubstring:
      r = on == 0;
      // An empty operand is found in any value. The test on <= vn must come before vn - on, which
      // is unsigned and would wrap.
      for (size_t i = 0; !r && on <= vn && i <= vn - on; i++) r = Same(gsv, cased, value + i, operand, on);
      break;
    case kOpCmpStarts:
      if (vn < on) return Negated(code, 0);
      r = Same(gsv, cased, value, operand, on);
      break;
    case kOpCmpEnds:
      if (vn < on) return Negated(code, 0);
      r = Same(gsv, cased, value + (vn - on), operand, on);
      break;
    case kOpCmpMatches: {
      // Copied because the matcher takes zero-terminated strings, while the arguments may be given
      // by length alone.
      std::string pattern(operand, on), word(value, vn);
      r = STR_wildmatch(gsv, pattern.c_str(), word.c_str(), -1, cased ? 0 : 1) == 1;
      break;
    }
    case kOpCmpSecurity:
      // Has no meaning for text, so it yields 0, yet unlike an unknown row it is negated and gives
      // 1 with kOpCmpNot.
      r = 0;
      break;
    case kOpCmpContains: {
      // Loaded once, so the null test and the call see the same function even if another thread
      // sets it in between. With none set the result is 0 before negation.
      OpPhraseMatchFn fn = phrase_match.load();
      r = fn != nullptr &&
          fn(gsv, operand, value, static_cast<long>(on), static_cast<long>(vn), cased ? 1 : 0);
      break;
    }
    default:
      return 0;
  }
  return Negated(code, r);
}

int OpCmpSigned(Gsv*, int code, int32_t value, int32_t operand) {
  return OrderedNumbers(code, value < operand ? -1 : value > operand ? 1 : 0);
}

int OpCmpUnsigned(Gsv*, int code, uint32_t value, uint32_t operand) {
  if ((code & 0xFF) == kOpCmpSecurity) {
    int r;
    if (value == 0) {
      r = 1;
    } else if (value & 0x80000000u) {
      r = 0;
    } else if (value & 0x00FFFF00u) {
      // One shared bit is enough: value 0x0300 and operand 0x0100 have 0x0100 in common and give
      // 1.
      r = (value & operand & 0x00FFFF00u) != 0;
    } else {
      // Without those bits the low byte is a level that the operand must reach: value 5 passes
      // with operand 7, not with 4.
      r = (operand & 0xFF) >= (value & 0xFF);
    }
    return Negated(code, r);
  }
  return OrderedNumbers(code, value < operand ? -1 : value > operand ? 1 : 0);
}

int OpCmpNumber(Gsv* gsv, int code, const NumValue* value, const NumValue* operand) {
  return OrderedNumbers(code, NUM_compare(gsv, value, operand));
}

int OpCmpTime(Gsv*, int code, int64_t value, int64_t low, int64_t high, int has_high) {
  if (has_high) return Interval(code, value, low, high);
  return OrderedNumbers(code, value < low ? -1 : value > low ? 1 : 0);
}

int OpCmpDay(Gsv* gsv, int code, int64_t value, int64_t time) {
  // A time that falls on local midnight stands for its whole day. With an offset of 60 minutes,
  // 82800 + 3600 is 86400, so the interval is 82800 to 169200; other times are compared exactly.
  const bool day = Mod(time + int64_t{GmtOffset(gsv)} * 60, 86400) == 0;
  return OpCmpTime(gsv, code, value, time, time + 86400, day);
}

int OpCmpMinute(Gsv* gsv, int code, int64_t value, int64_t time) {
  // The same rule with times in minutes, so the offset is added without scaling.
  const bool day = Mod(time + GmtOffset(gsv), 1440) == 0;
  return OpCmpTime(gsv, code, value, time, time + 1440, day);
}

// Works in place: it writes terminators into text and points *value into it, so the text must be
// writable and outlive the value. A missing field or value returns -2 without a message, and *op
// may already be set by then.
int CondParse(Gsv* gsv, char* text, char* field, size_t field_size, int* op, char** value) {
  auto space = [gsv](char c) {
    const uint8_t* ctype = gsv->lng.ctype;
    const auto u = static_cast<uint8_t>(c);
    return ctype != nullptr ? (ctype[u] & kCtypeSpace) != 0
                            : (c == ' ' || c == '\t' || c == '\n' || c == '\r');
  };
  char* p = text;
  while (*p != 0 && space(*p)) p++;
  size_t n = 0;
  while (*p != 0 && !space(*p)) {
    // A name too long for the buffer is cut, but the scan still runs to its end so that the
    // operator is found.
    if (field_size > 0 && n + 1 < field_size) field[n++] = *p;
    p++;
  }
  if (field_size > 0) field[n] = 0;
  if (n == 0) return -2;
  while (*p != 0 && space(*p)) p++;
  char word[63];
  size_t w = 0;
  while (*p != 0 && !space(*p)) {
    if (w + 1 < sizeof word) word[w++] = *p;
    p++;
  }
  word[w] = 0;
  const uint32_t code = w > 0 ? PREF_oplookup(gsv, word) : 0;
  const uint32_t row = code & 0xFF;
  if (row < kOpCmpEqual || row > kOpCmpContains || row == kOpCmpSecurity + 1) {
    return MSG_push(gsv, kMsgError, kMsgCondOperator, word), -2;
  }
  *op = static_cast<int>(code);
  while (*p != 0 && space(*p)) p++;
  char* end = p + std::strlen(p);
  while (end > p && space(end[-1])) *--end = 0;
  const size_t len = static_cast<size_t>(end - p);
  if (len > 0 && (*p == '"' || *p == '\'' || *p == '`')) {
    // A value that opens with a quote must close with the same one; two
    // quotes alone are the value itself.
    if (len == 1 || end[-1] != *p) return MSG_push(gsv, kMsgError, kMsgCondQuote, p), -2;
    // "abc" in quotes becomes abc, and blanks inside the quotes survive because trimming came
    // first. A bare pair of quotes has length 2 and stays as it is.
    if (len >= 3) {
      end[-1] = 0;
      p++;
    }
  }
  if (*p == 0) return -2;
  *value = p;
  return 0;
}
