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
  int (*base_forms)(const uint8_t* word, uint8_t* words[kThesCandidates], const ThesInflection* records[kThesCandidates]);
  int (*reject_base)(const uint16_t* header, int candidate, int all_parts);
  int (*accept_meaning)(const uint16_t* header, const ThesInflection* record, const uint8_t* word, int part_of_speech);
  const ThesInflection* (*meaning_record)(int meaning, int part_of_speech, const int* boundaries,
                                          const ThesInflection* const* records);
  uint8_t* (*namer)(const uint8_t* word, uint8_t* out, int number, const ThesMeaningRecord& record);
};

// The routine table the setters fill.
ThesRoutines& ThesaurusRoutines();

// Writes "n) " and a part-of-speech name padded to 14 characters from `line`;
// returns the end. Shared by the namers.
uint8_t* ThesWritePadded(uint8_t* line, uint8_t* p, const char* text);

// The English meaning namer.
uint8_t* ThesEnglishNamer(const uint8_t* word, uint8_t* out, int number, const ThesMeaningRecord& record);

}  // namespace qmspell

#endif  // SPELL_THESAURUS_H_
