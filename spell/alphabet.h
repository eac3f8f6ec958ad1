// The library's internal 8-bit alphabet.
//
// Bytes 0-127 are ASCII, 128-165 those of code page 437, 176-191 the capitals
// of the accented vowels that code page 437 has only in lower case, 192-203
// further letters, 225 the sharp s, and 233/237 the pair O/o with stroke.
// Bytes below 32 are not text. Four fixed 256-entry tables describe it, and
// two maps convert between it and Unicode for hosts and data tools.
#ifndef SPELL_ALPHABET_H_
#define SPELL_ALPHABET_H_

#include <array>
#include <cstdint>

namespace qmspell {

// Class table bits.
inline constexpr uint8_t kClassPunct = 1;   // punctuation
inline constexpr uint8_t kClassJoiner = 2;  // apostrophe, hyphen, full stop
inline constexpr uint8_t kClassLower = 4;   // lower-case letter
inline constexpr uint8_t kClassUpper = 8;   // upper-case letter
inline constexpr uint8_t kClassCaseless = 16;
inline constexpr uint8_t kClassDigit = 32;
inline constexpr uint8_t kClassHex = 64;

// Byte values with a meaning of their own.
inline constexpr uint8_t kTypedFormMark = 8;  // separates a folded word from its typed form
inline constexpr uint8_t kDoubleMark = 9;     // phonetic pair: the previous letter doubled
inline constexpr uint8_t kPlainSound = 11;    // sound code of a plain letter
inline constexpr uint8_t kDutchIj = 200;
inline constexpr uint8_t kDutchIJ = 201;

extern const std::array<uint8_t, 256> kAlphaClass;
extern const std::array<uint8_t, 256> kAlphaLower;
extern const std::array<uint8_t, 256> kAlphaUpper;
extern const std::array<uint8_t, 256> kAlphaBase;

inline bool AlphaIsLetter(uint8_t c) {
  return (kAlphaClass[c] & (kClassLower | kClassUpper | kClassCaseless)) != 0;
}

// Unicode code point of an alphabet byte, or 0 when the byte stands for none.
uint32_t AlphaToUnicode(uint8_t c);
// Alphabet byte of a Unicode code point, or -1 when the alphabet lacks it.
int AlphaFromUnicode(uint32_t cp);

}  // namespace qmspell

#endif  // SPELL_ALPHABET_H_
