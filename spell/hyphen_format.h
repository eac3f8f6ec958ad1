// The hyphenation file ("HY"): its layout constants and its encoder.
//
// A hyphenation data set holds letter patterns with inter-letter values,
// whole-segment exceptions, an optional special-word list and an optional
// suffix list. Patterns and exceptions are kept in groups of their first two
// characters, front-coded, two symbols to a byte through two 256-entry symbol
// tables, each group's bytes zero-ended inside one 1024-byte block. The
// decoder lives in spell/hyphen.cc; this encoder serves the data tool, the
// tests and the fuzz seeds.
#ifndef SPELL_HYPHEN_FORMAT_H_
#define SPELL_HYPHEN_FORMAT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace qmspell {

inline constexpr int kHyphenVersion = 6;
inline constexpr int kHyphenHeaderBytes = 536;     // fixed part up to the pattern locators
inline constexpr int kHyphenFixedBytes = 24;       // version .. W8
inline constexpr uint8_t kHyphenBoundary = 96;     // the grave accent: word or segment edge
inline constexpr int kHyphenMaxBlocks = 64;        // 6-bit block index of a locator
inline constexpr int kHyphenMaxGroupBytes = 1023;  // a group and its end byte fit one block
inline constexpr int kHyphenMaxPatternGap = 11;    // value codes hold gap * 8 + value below 96
inline constexpr int kHyphenMaxValue = 7;
inline constexpr int kHyphenMaxExceptionGap = 31;
inline constexpr int kHyphenMaxShared = 30;  // characters a terminator can keep
inline constexpr int kHyphenFlagA = 32;      // entry flag: add common value code A
inline constexpr int kHyphenFlagB = 64;      // entry flag: add common value code B
inline constexpr int kHyphenExceptionNoBreak = 32;

// Break marks: low 4 bits the rank, high 4 bits a special code.
inline constexpr uint8_t kRankOrdinary = 4;
inline constexpr uint8_t kRankPreferred = 5;
inline constexpr uint8_t kRankDiscouraged = 6;
inline constexpr uint8_t kRankHeld = 7;  // only inside the ranking
inline constexpr uint8_t kMarkGermanCk = 0x14;
inline constexpr uint8_t kMarkSpecialWord = 0x24;    // "$"
inline constexpr uint8_t kMarkDutchIen = 0x34;       // "4"
inline constexpr uint8_t kMarkDutchEn = 0x44;        // "D"
inline constexpr uint8_t kMarkDutchListed = 0x54;    // "T"
inline constexpr uint8_t kMarkDutchUnlisted = 0x64;  // "d"
inline constexpr uint8_t kMarkAfterHyphen = 0x74;    // "t"

// One pattern: its characters (alphabet bytes of 96 and above, 96 standing
// for the word edge) and the value of each gap, values[g] the gap after the
// g-th character (values.size() == chars.size() + 1, 0 for none).
struct HyphenPattern {
  std::string chars;
  std::vector<uint8_t> values;
};

// One exception: the characters of a whole segment (usually ending with 96)
// and, per gap g (after the g-th letter), -1 unset, 0 no break, 1 break.
struct HyphenException {
  std::string chars;
  std::vector<int8_t> gaps;
};

// One special-word entry: `data` holds exactly the list's P bytes.
struct HyphenSpecialWord {
  std::string data;
  std::string word;
};

struct HyphenSource {
  int language = 1;
  std::vector<HyphenPattern> patterns;
  std::vector<HyphenException> exceptions;
  int special_bytes = 1;  // P, the data bytes of each special-word entry
  std::vector<HyphenSpecialWord> specials;
  std::vector<std::string> suffixes;  // written forwards; the encoder reverses them
};

// Sizes an encoding reached, for the tool's report.
struct HyphenEncodeStats {
  size_t file_bytes = 0;
  size_t pattern_bytes = 0;    // W1
  size_t exception_bytes = 0;  // W4
  int pattern_groups = 0;
  int exception_groups = 0;
  int pair_bytes = 0;     // byte values that stand for two symbols
  int largest_group = 0;  // bytes of the largest pattern group, its end byte included
  // On failure: the first two characters of every pattern group over one block.
  std::vector<std::string> oversized;
};

// Encodes `src` into `out` (whole 1024-byte blocks). False with a message in
// `error` when the data does not fit the format (a group over one block, more
// than 64 blocks, more than 255 distinct symbols, a value or gap outside the
// codes, a pattern of fewer than two characters). Duplicate strings must have
// been merged by the caller.
bool HyphenEncode(const HyphenSource& src, std::vector<uint8_t>* out, std::string* error,
                  HyphenEncodeStats* stats = nullptr);

}  // namespace qmspell

#endif  // SPELL_HYPHEN_FORMAT_H_
