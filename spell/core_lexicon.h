// Core lexicons: a language's most common words (at most 15 letters), read
// whole into memory.
//
// File format (the data set starts at a byte offset the host gives; 16-bit
// numbers little-endian):
//   0  1   version, 0
//   1  1   language code 1-16
//   2  2   C1 word count        4  2  C2 entries of the length index
//   6  2   C3 flag table bytes  8  2  C4 character table bytes
//  10  2   C5 word groups      12  2  C6 packed word data bytes
//  14  C4  character table: character index -> alphabet byte
//      C6  packed word data
//      (C5 + 1) x 2  group offsets into the packed data, then its end
//      C2 x 2        length index: entry n is the first group of n-letter words
//      C3            flag table, addressed by a 4-bit index
//
// Packed word data: words sorted by length, then byte order, in groups of one
// length, each group starting on a byte, in 4-bit values, high half first. A
// character is a run of values summed, each 15 continuing the run. A group's
// first word is spelled in full; after each word one value follows: N 1-15
// gives the word flag 1 and says the next word replaces its last N
// characters; 0 says flag-table index F follows, then N unless the group ends
// (a lone low half at the group's end is filler). The last word of a group
// has flag 1 unless a flag was given.
//
// CoreLexiconEncode writes this format; QMSPELL_clxread reads it.
#ifndef SPELL_CORE_LEXICON_H_
#define SPELL_CORE_LEXICON_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QmCoreLex {
  int language = 0;
  int groups = 0;                 // C5
  int words = 0;                  // C1
  std::vector<uint8_t> chars;     // C4
  std::vector<uint8_t> packed;    // C6
  std::vector<uint16_t> offsets;  // C5 + 1
  std::vector<uint16_t> index;    // C2
  std::vector<uint8_t> flags;     // C3
  std::vector<uint8_t> heads;     // first word of each group, kCoreHeadBytes apart
  std::vector<uint8_t> head_ok;   // 0 where a group's first word is damaged
  // Groups decoded by look-ups, kept for the lexicon's life (it is never
  // written): the words a walk of the group visits, in its order.
  struct DecodedGroup {
    bool decoded = false;
    bool damaged = false;        // the walk ended on damaged data after these words
    bool ascending = true;       // each word above the one before
    std::vector<uint8_t> words;  // the words, each the group's length
    std::vector<uint8_t> flags;
  };
  mutable std::vector<DecodedGroup> decoded;  // by group, made on first look-up
};

namespace qmspell {

inline constexpr int kCoreHeaderSize = 14;
inline constexpr int kCoreHeadBytes = 16;  // room for a word of kCoreMaxLength bytes and a zero

struct CoreWord {
  std::string word;  // folded, 1-15 bytes
  uint8_t flag;
};

// The file image of a core lexicon of these words (any order, no duplicates);
// empty when they do not fit the format's 16-bit sizes. `group_size` words
// at most go into one group.
std::vector<uint8_t> CoreLexiconEncode(int language, std::vector<CoreWord> words, int group_size = 24);

// The flag of a folded word, 0 when absent (105 at 69 for 16 bytes or more,
// 98 at 69 when the packed data is damaged).
int CoreLexiconLookup(const QmCoreLex& lex, const uint8_t* word);

// Hands every word of the given length with its flag to `visit` in order,
// until it returns false. False (98 at 69) when the packed data is damaged.
bool CoreLexiconWalk(const QmCoreLex& lex, int length,
                     const std::function<bool(const uint8_t* word, int flag)>& visit);

}  // namespace qmspell

#endif  // SPELL_CORE_LEXICON_H_
