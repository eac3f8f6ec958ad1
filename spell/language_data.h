// Language data files ("PH"): one per language, holding its letter codes,
// sound rules, sound-key list, letter class table and suggestion weights.
//
// File format (the data set starts at a byte offset the host gives; 16-bit
// numbers little-endian):
//   0  1  version, 1
//   1  1  language code 1-16
//   2  2  "PH"
//   4  2  K0 number of sound-key strings (at least 1)
//   6  2  K1 number of letter codes
//   8  2  K2 digit base of sound keys
//  10  2  K3 radix of sound keys
//  12  2  K4 default letter code
//  14  2  K5 number of sound-rule states
//  16  2  K6 offset of the second set of replacement strings
//  18  2  S7 .. 34 2 S15: bytes of the nine tables below
//  36     sound-key strings (S7): K0 zero-ended strings, ascending
//         letter-code table (S8 = 2*K1): (character, sound code) per code
//         class table (S9 = 256): bit 1 word character, 8 lone punctuation,
//           16 accented letter, 32 vowel, 64 accent-bearing letter
//         long-word and short-word weights (S10, S11 = 256 each): low three
//           bits forward weight, the rest backward weight
//         sound-rule automaton base, check, value (S12-S14 = K5 each)
//         replacement strings (S15), zero-ended, addressed by offset
//
// The sound-rule automaton is a one-byte double array: from state s the byte
// b (as d = (b - 88) mod 256) leads to base[s] + d when that is below K5 and
// check of it equals d; a state whose value is not 127 ends a rule. Values
// 0-9 give the sound class 16 + value to the rule's first byte (a two-byte
// rule also writes the doubling pair (9, 11)); values from 10 address a
// replacement string at value - 10 (+ K6 for rules not two bytes long).
//
// LanguageDataEncode writes this format from a LanguageDataSpec;
// QMSPELL_phonread (the decoder) reads it into a QmPhon record.
#ifndef SPELL_LANGUAGE_DATA_H_
#define SPELL_LANGUAGE_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

// The record of one loaded language (PHON).
struct QmPhon {
  int language = 0;
  int k0 = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0, k6 = 0;
  std::vector<uint8_t> key_data;     // the K0 sound-key strings
  std::vector<const uint8_t*> keys;  // K0 pointers into key_data
  // 257 entries: the first key whose first byte is at least b, so that a
  // skeleton's key is sought among the keys of its first byte alone; empty
  // when the keys are not in ascending order.
  std::vector<int32_t> key_start;
  // With key_start: each key's first eight bytes as one big-endian number,
  // zero-padded, so that the search compares keys without reading them.
  std::vector<uint64_t> key_prefix;
  // The automaton's check, base and value of each state in one word (bytes
  // 0, 1 and 2), so that a step reads one place; K5 words.
  std::vector<uint32_t> rule_cells;
  std::vector<uint8_t> codes;               // 2*K1: character, sound code
  std::vector<uint8_t> cls;                 // 256
  std::vector<uint8_t> weight_long;         // 256
  std::vector<uint8_t> weight_short;        // 256
  std::vector<uint8_t> base, check, value;  // K5 each
  std::vector<uint8_t> repl;                // replacement strings
  // Letter code of each (character, sound code below 32) pair, -1 when the
  // table lacks it; made at load so that coding a word needs no table scan.
  std::vector<int16_t> code_of;  // 256 x 32
};

namespace qmspell {

// The first eight bytes of a zero-ended key or skeleton as one big-endian
// number, zero-padded: two such numbers order as the strings' first eight
// bytes do, and equal ones of strings shorter than eight bytes are equal
// strings.
inline uint64_t SpellKeyPrefix(const uint8_t* s) {
  uint64_t v = 0;
  int k = 0;
  for (; k < 8 && s[k] != 0; ++k) v = (v << 8) | s[k];
  return k == 0 ? 0 : v << (8 * (8 - k));
}

// Language class table bits.
inline constexpr uint8_t kLangWordChar = 1;
inline constexpr uint8_t kLangLonePunct = 8;
inline constexpr uint8_t kLangAccented = 16;
inline constexpr uint8_t kLangVowel = 32;
inline constexpr uint8_t kLangAccentBearing = 64;

inline constexpr int kPhonHeaderSize = 36;
inline constexpr uint8_t kRuleNoEnd = 127;
inline constexpr int kRuleByteBias = 88;

// Everything a language data file holds, as the data tools build it.
struct LanguageDataSpec {
  int language = 0;
  int k2 = 0, k3 = 0, k4 = 0, k6 = 0;
  std::vector<std::string> keys;                        // ascending
  std::vector<std::pair<uint8_t, uint8_t>> codes;       // letter-code table
  std::vector<uint8_t> cls, weight_long, weight_short;  // 256 each
  std::vector<uint8_t> base, check, value;              // automaton
  std::vector<uint8_t> repl;
};

// The file image of a plan.
std::vector<uint8_t> LanguageDataEncode(const LanguageDataSpec& plan);

// A sound rule for the automaton builder: the byte string it covers (in the
// internal alphabet, 'Y' standing for the word start and 'Z' for its end)
// and its value.
struct SoundRule {
  std::string bytes;
  uint8_t value;
};
// Builds base, check and value; false when the rules do not fit one-byte bases.
bool BuildSoundAutomaton(const std::vector<SoundRule>& rules, std::vector<uint8_t>* base,
                         std::vector<uint8_t>* check, std::vector<uint8_t>* value);

// The loaded record of a language, or null.
const QmPhon* PhonLoaded(int language);

}  // namespace qmspell

#endif  // SPELL_LANGUAGE_DATA_H_
