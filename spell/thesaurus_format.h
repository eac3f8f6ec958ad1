// The thesaurus section of a lexicon file: its constants and its encoder.
//
// The section follows the lexicon's word blocks and is read as a bit stream,
// most significant bit first: an irregular-forms preamble, a header of
// sixteen 16-bit numbers, two offset tables with wrap lists, and the data
// area of word-group records (a 256-bit map of the words that have an entry,
// then their entries). A meaning is a part of speech, up to five synonym
// groups and their synonyms as word numbers of the lexicon. Layout A keeps
// the meanings in the word entries; layout B keeps them in meaning blocks of
// up to 16 that word entries point into. The decoder lives in
// spell/thesaurus.cc; this encoder serves the data tool and the tests.
#ifndef SPELL_THESAURUS_FORMAT_H_
#define SPELL_THESAURUS_FORMAT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qmspell {

inline constexpr int kThesHeaderLength = 34;  // L: the length word and H0-H15
inline constexpr int kThesGroups = 5;         // synonym groups of a meaning
inline constexpr int kThesGlosses = 512;      // H1: glosses are stored
inline constexpr int kThesLayoutB = 1024;     // H1: meanings through a meaning index
inline constexpr int kThesFormatBit = 256;    // H0: one of bits 8-9 must be set
inline constexpr int kThesMeaningBits = 8;    // H13 the encoder writes
inline constexpr int kThesDefaultMeanings = 50;
inline constexpr int kThesMeaningsPerBlock = 16;

// Glosses: text of the internal alphabet, bytes 1-128 only, shown up to
// kThesGlossShown characters; each is stored in at most 255 bytes of code.
inline constexpr int kThesGlossShown = 120;
inline constexpr int kThesGlossWordSymbol = 129;  // symbol of gloss word 0
inline constexpr int kThesGlossWordsMax = 255 - kThesGlossWordSymbol + 1;

struct ThesaurusMeaning {
  int part_of_speech = 13;                // 0-13
  std::vector<long> groups[kThesGroups];  // word numbers, group 0 first
  std::string gloss;                      // empty for none
};

// Irregular forms: for each word (folded, ascending byte order), its form
// records (target word, form code). An odd code f says that form f of the
// word is the target; an even code f that the word is form f - 1 of the
// target. At most 2048 words (with the targets) fit.
inline constexpr int kThesIrregularMax = 2048;
inline constexpr int kThesIrregularPerBlock = 32;
using IrregularForms = std::map<std::string, std::vector<std::pair<std::string, int>>>;

struct ThesaurusSource {
  long places = 0;  // word numbers in use are below this (blocks x 512)
  bool layout_b = false;
  int max_meanings = 0;                                   // H0 low byte, 0 for 50
  int max_synonyms = 250;                                 // H11
  int text_area = 8000;                                   // H10 + H15
  std::map<long, std::vector<ThesaurusMeaning>> entries;  // by word number
  IrregularForms irregular;                               // words beyond the 2048 limit are dropped
};

// The section's bytes. Word numbers at or beyond `places` are dropped. When
// any meaning has a gloss, every meaning carries one (perhaps empty), coded
// with a canonical prefix code whose symbols are the glosses' characters and
// their most rewarding words; a gloss is cut at a word where its code would
// pass 255 bytes, and bytes of 129 and above are left out.
std::vector<uint8_t> ThesaurusEncode(const ThesaurusSource& src);

// A thesaurus file: the lexicon file image `lexicon` (from block 0) with its
// thesaurus flag set and `section` placed at byte `data_end` (the end of its
// word blocks), padded to whole blocks. Empty when the image is too short or
// longer than `data_end`.
std::vector<uint8_t> ThesaurusAttach(std::vector<uint8_t> lexicon, long data_end,
                                     const std::vector<uint8_t>& section);

// Bits needed for a number below `limit` (at least 1).
int ThesaurusBitsFor(long limit);

}  // namespace qmspell

#endif  // SPELL_THESAURUS_FORMAT_H_
