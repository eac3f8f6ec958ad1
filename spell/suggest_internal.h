// What the language rules' ending-based suggestion scans share with the
// suggestion code: the sound-key scoring of the current QMSPELL_correct call
// and the walk of a lexicon file under one sound key. Only valid while a
// call is running (between the set-up and the assembly of its result).
#ifndef SPELL_SUGGEST_INTERNAL_H_
#define SPELL_SUGGEST_INTERNAL_H_

#include <cstdint>
#include <functional>

struct QmLex;

namespace qmspell {

// Puts a candidate into the table, the class byte of the entry it came from
// (0 when it has none) going to the language's suggestion filter.
void SuggestInsertClassed(const uint8_t* word, uint32_t score, int flag, int class_byte);

// Scores letter codes [codes, end) of an entry against the typed word as
// the sound-key walk does and inserts the word with each plain flag of
// `flags` (a class byte among them goes to the filter). Nothing happens
// when no call is running.
void SuggestScoreCodes(const uint8_t* codes, const uint8_t* end, const uint8_t* flags, int flag_count);
// The same for a folded word (encoded first); false when it cannot be encoded.
bool SuggestScoreWord(const uint8_t* word, const uint8_t* flags, int flag_count);

// The sound key of a folded word; false when it has none.
bool SuggestSoundKeyOf(const uint8_t* word, uint8_t key[2]);

// Walks the entries of `lex` under `key` (each spends work of the call's
// budget; the walk stops when it runs out). The visitor gets the letter
// codes after the key and the entry's flags.
using SuggestEntryVisitor =
    std::function<void(const uint8_t* codes, const uint8_t* end, const uint8_t* flags, int flag_count)>;
void SuggestWalkKey(QmLex& lex, const uint8_t key[2], const SuggestEntryVisitor& visit);

// The folded word of the current call (after the set-up's changes).
uint8_t* SuggestTypedWord();

}  // namespace qmspell

#endif  // SPELL_SUGGEST_INTERNAL_H_
