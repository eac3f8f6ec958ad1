/*
 * Turns scores and single query leaves into short display texts in buffers that the caller owns.
 * The two leaf writers leave an empty text when their size check fails; otherwise they build the
 * text in a string and hand it to one bounded copy. Operator and modifier names are rows of the
 * same operator table, looked up by row number.
 */
#include "fulltext/query/score_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/language.h"

namespace {

constexpr size_t kLeafTextSlack = 20;

std::string Shown(Gsv* gsv, OpCode row) { return OpName(gsv, row, 0); }

bool AlphaNumeric(Gsv* gsv, const char* text) {
  // An empty value counts as not alphanumeric, so TpcRelText shows it as two backquotes.
  if (*text == 0) return false;
  for (const char* c = text; *c != 0; c++) {
    if ((gsv->lng.ctype[static_cast<uint8_t>(*c)] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) == 0)
      return false;
  }
  return true;
}

char* Finish(char* buffer, size_t size, const std::string& text) {
  std::snprintf(buffer, size, "%s", text.c_str());
  return buffer;
}

}  // namespace

char* ScoreFormat(Gsv* gsv, int score, char* buffer) {
  // 0xFF keeps 127, is clamped to 100 and prints as "1.00".
  int s = score & 0x7F;
  if (s > 100) s = 100;
  const char point = gsv != nullptr && gsv->lng.decimal != 0 ? gsv->lng.decimal : '.';
  std::snprintf(buffer, 8, "%d%c%02d", s / 100, point, s % 100);
  return buffer;
}

char* TpcLeafText(Gsv* gsv, char* buffer, size_t size, const char* word, OpCode op, int word_class) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = 0;
  // The slack stands for quotes, spaces and operator names; a text that still outgrows the buffer
  // is cut by snprintf in Finish.
  if (word == nullptr || size < std::strlen(word) + kLeafTextSlack) return buffer;
  std::string text;
  if ((op & kOpMany) != 0) text += Shown(gsv, kOpRowMany) + " ";
  if ((op & kOpCase) != 0) text += Shown(gsv, kOpRowCase) + " ";
  text += Shown(gsv, op & 0xFF);
  text += " `";
  text += word;
  text += '`';
  if (word_class != 0) text += " [" + std::to_string(word_class) + "]";
  return Finish(buffer, size, text);
}

char* TpcRelText(Gsv* gsv, char* buffer, size_t size, const char* field, OpCode op, const char* value) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = 0;
  if (field == nullptr) field = "";
  if (value == nullptr) value = "";
  if (size < std::strlen(field) + std::strlen(value) + kLeafTextSlack) return buffer;
  std::string text;
  if ((op & kOpCase) != 0) text += Shown(gsv, kOpRowCase) + " ";
  text += '(';
  text += field;
  text += ' ';
  if ((op & kOpNot) != 0) text += Shown(gsv, kOpRowNot) + " ";
  text += Shown(gsv, op & 0xFF);
  text += ' ';
  if (AlphaNumeric(gsv, value)) {
    text += value;
  } else {
    text += '`';
    text += value;
    text += '`';
  }
  text += ')';
  return Finish(buffer, size, text);
}
