// Word coding: case flags and folded forms, phonetic forms, sound keys and
// the letter-code form in which dictionaries store words. Everything here
// reads the active language's data (see language_data.h).
//
// Case flags: 1 lower case, 2 capitalised, 3 capitals, +4 a final full stop
// was removed, +8 an abbreviation of the form l.l. (stops removed), 16
// irregular. The folded form is the word in lower case without full stops;
// an irregular word keeps its stops and is followed by byte 8 and the word as
// typed.
//
// Phonetic form: (character, sound code) pairs; 11 a plain letter, 16-25 the
// sound classes, (9, 11) the previous letter doubled, (8, 11) followed by the
// raw typed form. Letter-code form: one code per pair (the pair's index in the
// letter-code table, or K4). Encoded word: two sound-key bytes, the letter
// codes, a zero byte.
#ifndef SPELL_WORD_CODING_H_
#define SPELL_WORD_CODING_H_

#include <cstdint>
#include <string>

struct QmPhon;

namespace qmspell {

inline constexpr int kCaseLower = 1;
inline constexpr int kCaseCapital = 2;
inline constexpr int kCaseUpper = 3;
inline constexpr int kCaseFinalStop = 4;
inline constexpr int kCaseAbbrev = 8;
inline constexpr int kCaseIrregular = 16;

// Work buffer sizes: a phonetic form or an encoded word of a word of at most
// 63 bytes fits in these.
inline constexpr int kPhoneticMax = 400;
inline constexpr int kEncodedMax = 200;

// The phonetic form of `word` (up to its end or byte 8; the raw rest after
// byte 8 is appended) in `out`, zero-ended; its length in bytes (pairs x 2
// plus raw bytes), or -1 when no language is active or the form overflows.
int SpellPhoneticForm(const uint8_t* word, uint8_t* out, int outsize);
// The sound skeleton of a phonetic form (the string the sound keys
// partition), zero-ended in `skeleton`; its length.
int SpellSoundSkeleton(const uint8_t* phonetic, int length, uint8_t* skeleton, int outsize);
// The two sound-key bytes of a phonetic form.
void SpellSoundKey(const uint8_t* phonetic, int length, uint8_t key[2]);
// Rewrites a phonetic form into letter codes in place; returns the new length.
int SpellLetterCodes(uint8_t* phonetic, int length);
// Encodes a folded word: key, letter codes, zero. Returns the length without
// the zero, or -1.
int SpellEncodeWord(const uint8_t* word, uint8_t* out, int outsize, bool fixed_key);

// Letter codes (after the key) back to alphabet bytes: doubling codes repeat
// the previous letter, codes of table byte 11 are dropped, a typed-form code
// is followed by the raw typed form. Stops at the end, a zero or `end`.
std::string SpellDecodeCodes(const QmPhon& phon, const uint8_t* codes, const uint8_t* end);

// Whether the letter codes decode to exactly `text` (zero-ended), as
// SpellDecodeCodes decodes them, compared as they are read.
bool SpellCodesDecodeTo(const QmPhon& phon, const uint8_t* codes, const uint8_t* end, const char* text);

// The Dutch ligature display option (0-3), language 10 only; 0, or -1.
int SpellSetDutchLigature(int option);
// The Dutch ligature display option in force.
int SpellDutchLigature();

}  // namespace qmspell

#endif  // SPELL_WORD_CODING_H_
