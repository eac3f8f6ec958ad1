// The thesaurus: one global object over the thesaurus section of an open
// lexicon file (exports QMSPELL_thes..., QMSPELL_thstatus and the nine
// thesaurus setters).
//
// QMSPELL_thesword produces a word's numbered meaning lines, resumably;
// QMSPELL_thesinfo gives a produced meaning's line and its synonym lists.
// Everything the language differs in is reached through a six-slot routine
// table that the setters fill. Result texts and lists live in areas made at
// open time and stay valid until the next thesaurus call. Errors are posted
// at location 78.
#ifndef SPELL_THESAURUS_H_
#define SPELL_THESAURUS_H_

#include <cstdint>

namespace qmspell {

// The record a meaning namer is given.
struct ThesMeaningRecord {
  uint8_t part_of_speech_plus_one;
  uint8_t code;          // inflection code, 0 for the word's own meanings
  const uint8_t* base;   // base word (empty for own meanings)
  const uint8_t* gloss;  // gloss (empty when none)
};

// An inflection record of the English rules (a row of their suffix table).
struct ThesInflection {
  const char* suffix;
  int kind;
  int parts_of_speech;  // mask, bit p for part of speech p
  int code;
};

inline constexpr int kThesCandidates = 4;  // three base forms and the null entry

struct ThesRoutines {
  int (*inflect)(const uint8_t* synonym, uint8_t* out, int kind, const ThesInflection* record);
  int (*base_forms)(const uint8_t* word, uint8_t* words[kThesCandidates],
                    const ThesInflection* records[kThesCandidates]);
  int (*reject_base)(const uint16_t* header, int candidate, int all_parts);
  int (*accept_meaning)(const uint16_t* header, const ThesInflection* record, const uint8_t* word,
                        int part_of_speech);
  const ThesInflection* (*meaning_record)(int meaning, int part_of_speech, const int* boundaries,
                                          const ThesInflection* const* records);
  uint8_t* (*namer)(const uint8_t* word, uint8_t* out, int number, const ThesMeaningRecord& record);
};

// The byte that separates alternatives in a routine's output (shown as " or ").
inline constexpr uint8_t kThesSeparator = 16;

// What the language routines may see of the current search.
struct ThesSearchView {
  bool own_meanings;               // the looked-up word has meanings of its own
  uint32_t control;                // the control word
  const ThesInflection** records;  // the base forms' records (changeable)
  const char* word;                // the looked-up word, folded
};
ThesSearchView ThesSearch();

// Irregular lookup (word, output, code): the code found, with the target
// words separated by kThesSeparator in `out`; 0 when the first matching
// record has code 0 (output empty); -1 when the word has no matching
// record. Code 255 asks for any even code.
int ThesIrregularLookup(const uint8_t* word, uint8_t* out, int outsize, int code);

// Whether the thesaurus's lexicon holds a folded word as a plain entry.
bool ThesWordExists(const uint8_t* folded);

// The routine table the setters fill.
ThesRoutines& ThesaurusRoutines();

// Writes "n) " and a part-of-speech name padded to 14 characters from `line`;
// returns the end. Shared by the namers.
uint8_t* ThesWritePadded(uint8_t* line, uint8_t* p, const char* text);

// Puts the English routines (base forms, inflection, meaning choice) into
// the table.
void InstallEnglishThesaurus(ThesRoutines& routines);

// The English meaning namer.
uint8_t* ThesEnglishNamer(const uint8_t* word, uint8_t* out, int number, const ThesMeaningRecord& record);

}  // namespace qmspell

#endif  // SPELL_THESAURUS_H_
