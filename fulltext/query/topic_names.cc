/*
 * Decides whether a name is valid bare or quoted, converts between the two forms, and turns
 * weights into text and back. The quote kind of the first character steers the checks: the bare
 * check refuses a name that has one, while the quoted check requires one and the same character at
 * the end. Both read null as an empty name and post a message only on request. Nothing is kept
 * between calls.
 */
#include "fulltext/query/topic_names.h"

#include <cstdio>
#include <cstring>

#include "fulltext/query/op_table.h"
#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_util.h"

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

int LexQuoteKind(const char* text) {
  if (text == nullptr) return 0;
  switch (text[0]) {
    case '"':
      return kQuoteDouble;
    case '\'':
      return kQuoteApostrophe;
    case '@':
      return kQuoteAt;
    default:
      return 0;
  }
}

char LexQuoteChar(int kind) {
  switch (kind) {
    case kQuoteDouble:
      return '"';
    case kQuoteApostrophe:
      return '\'';
    case kQuoteAt:
      return '@';
    default:
      return 0;
  }
}

int TpcNameCheck(Gsv* gsv, const char* name, uint32_t op, bool report) {
  const char* text = name != nullptr ? name : "";
  int number = 0;
  if (text[0] == 0 || LexQuoteKind(text) != 0) {
    number = kMsgTpcEmptyName;
  } else {
    for (const char* p = text; *p != 0 && number == 0; p++) {
      if (IsWhite(*p)) number = kMsgTpcBadName;
    }
  }
  if (number == 0) return 1;
  if (report) MSG_push(gsv, kMsgError, number, text, OpName(gsv, op, 0));
  return -2;
}

int TpcQuotedNameCheck(Gsv* gsv, const char* name, int kind, bool report) {
  const char* text = name != nullptr ? name : "";
  int found = LexQuoteKind(text);
  bool valid = found != 0 && (kind == 0 || kind == found);
  if (valid) {
    // A lone quote would count as both its opening and its closing character, so the length
    // decides first: 'x' has 3 characters and fails, 'xy' has 4 and passes.
    size_t length = std::strlen(text);
    // The opening quote, at least two characters more, the closing quote.
    valid = length >= 4 && text[length - 1] == text[0];
    for (size_t i = 0; valid && i < length; i++) valid = !IsWhite(text[i]);
  }
  if (valid) return 1;
  if (report) MSG_push(gsv, kMsgError, kMsgTpcBadQuoted, text);
  return -2;
}

char* TpcNameQuote(Gsv* /*gsv*/, const char* name, char* out, size_t size, int kind) {
  if (out == nullptr || size == 0) return out;
  const char* text = name != nullptr ? name : "";
  size_t length = std::strlen(text);
  char quote = LexQuoteChar(kind);
  if (quote != 0) {
    std::snprintf(out, size, "%c%s%c", quote, text, quote);
  } else if (length >= 3 && LexQuoteKind(text) != 0 && text[length - 1] == text[0]) {
    // The precision drops the last character and text + 1 the first. An empty pair of quotes has
    // length 2 and is copied unchanged below.
    std::snprintf(out, size, "%.*s", static_cast<int>(length - 2), text + 1);
  } else {
    std::snprintf(out, size, "%s", text);
  }
  return out;
}

char* TpcWeightText(Gsv* /*gsv*/, char* out, long weight) {
  if (weight == 0) {
    out[0] = '\0';
  } else {
    // At most 7 characters and the end fit, so a longer number loses its last digits.
    std::snprintf(out, kTpcWeightTextSize, "%ld", weight);
  }
  return out;
}

long TpcWeightParse(const char* text) {
  if (text == nullptr) return 0;
  if (*text == '[') text++;
  return STR_atol(text);
}
