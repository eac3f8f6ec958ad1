// Text environments ("DT" files): per language, the punctuation and number
// forms the tokenizer allows around words.
//
// File format (the data set starts at a byte offset the host gives; 16-bit
// numbers little-endian):
//   0  1   version, 5
//   1  1   language code 1-16
//   2  2   "DT"
//   4  24  for tables 1-6 in order: number of strings, bytes of strings
//   28     the strings of tables 1-6, each zero-ended, table after table
//          then one byte decimal separator, one byte thousands separator
// Tables: 1 leading forms, 2 trailing forms (reversed), 3 opening
// punctuation, 4 closing punctuation (a flag byte, bit 1 ends a sentence,
// then the sequence reversed), 5 number prefixes (reversed), 6 number
// suffixes (a flag byte, optional digits, the suffix; flag bit 4 never taken
// into the number, bit 2 not after a number with a separator). Reversed
// tables are sorted in ascending byte order of their stored form.
//
// TextEnvEncode writes the format; TextEnvDecode (behind QMSPELL_envread)
// reads it with every count and length checked against the bytes present.
#ifndef SPELL_TEXT_ENV_H_
#define SPELL_TEXT_ENV_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTextEnvTables = 6;

// The DETENV record. A record read from a file owns its strings and arrays;
// one the host builds and installs with QMSPELL_envopen stays the host's.
struct QmDetEnv {
  int language = 0;
  uint8_t decimal = '.';
  uint8_t thousands = ',';
  const unsigned char* const* table[kTextEnvTables] = {};  // zero-ended arrays of strings
  // Storage of a record read from a file.
  std::vector<uint8_t> block;
  std::vector<const unsigned char*> arrays[kTextEnvTables];
  bool owned = false;  // `block` and `arrays` hold the strings
};

namespace qmspell {

inline constexpr int kTextEnvVersion = 5;
inline constexpr int kTextEnvHeader = 28;
inline constexpr int kLeadingForms = 0, kTrailingForms = 1, kOpening = 2, kClosing = 3, kNumberPrefixes = 4,
                     kNumberSuffixes = 5;  // table indexes (tables 1-6)
inline constexpr uint8_t kClosingEndsSentence = 1;
inline constexpr uint8_t kSuffixNotAfterSeparator = 2;
inline constexpr uint8_t kSuffixNeverTaken = 4;

// The content of a text environment as the data tools give it: strings as
// they stand in the file (reversed tables already reversed, flag bytes
// included).
struct TextEnvSpec {
  int language = 0;
  std::vector<std::string> tables[kTextEnvTables];
  uint8_t decimal = '.';
  uint8_t thousands = ',';
};

// The file image of a plan; reversed tables are sorted as the format wants.
// Empty when a string holds a zero byte or a table exceeds 16-bit sizes.
std::vector<uint8_t> TextEnvEncode(TextEnvSpec plan);

// Decodes a file image into `out` (which then owns its strings). 0, or the
// error code: 98 not a "DT" file, 97 wrong version, 103 language differs from
// `language` (when it is 1-16), 108 language byte outside 1-16, -1 the
// image is shorter than its counts or the strings do not match them.
int TextEnvDecode(const uint8_t* data, size_t size, int language, QmDetEnv* out);

// The environment registered for a language, or null.
const QmDetEnv* TextEnvFor(int language);

// Reversed string helpers for the tokenizer's ending matches.
std::string Reversed(const std::string& s);

}  // namespace qmspell

#endif  // SPELL_TEXT_ENV_H_
