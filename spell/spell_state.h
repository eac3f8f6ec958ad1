// The library's one global state. Everything the library keeps between calls
// lives here, in static storage, zero at load unless said otherwise; each
// family of the library owns its own fields and reaches them through State().
#ifndef SPELL_SPELL_STATE_H_
#define SPELL_SPELL_STATE_H_

#include <cstdint>

#include "spell/error_ring.h"
#include "spell/limits.h"

struct QmPhon;
struct QmLex;

namespace qmspell {

struct BlockCache;

// One entry of the search path.
struct SearchPathEntry {
  void* source;      // the CACHE, CORELEX, LEX or CLAM record
  uint8_t kind;      // kSourceCache, kSourceCore, kSourceLexicon, kSourceUserDict
  uint8_t usage;     // low four bits of the caller's usage
  uint8_t language;  // active language when added (a cache's own language)
  uint8_t id;        // the caller's identifier
};

// The compound table a compounding language's rules work through: nine
// routines whose meaning belongs to the compound rules. The German, Swiss
// German and Dutch setters write all nine, the Nordic and Finnish setters
// only entries 1, 2, 6, 7 and 8.
inline constexpr int kCompoundEntries = 9;
inline constexpr int kCompoundNordicEntries = 5;
struct CompoundTable {
  int (*entry[kCompoundEntries])();
};

// Rule routines of the active language, one per slot (slot 0, the case
// matrix, is data: see SpellCaseFits in language_select.h). A slot that a
// language does not need holds a routine that answers 0 and changes nothing.
struct RuleSlots {
  // Slot 1: loose comparison of the sought encoded word with the visited one.
  int (*loose_compare)(const uint8_t* sought, const uint8_t* visited);
  // Slot 2: nonzero when a loose pass over a source is worth making.
  int (*loose_pass)(const uint8_t* folded);
  // Slot 3: words with separators; reads the verification state (typed copy,
  // status bytes). 8192 single part, 16384 several parts, 0 not correct.
  int (*separators)();
  // Slot 4: compound and clitic analysis of the folded word in a lexicon
  // file; the flag of the entry that completes it, or 0.
  int (*compound)(QmLex* lex);
  // Slot 5: compound suggestions from the current lexicon file.
  int (*compound_suggest)(QmLex* lex);
  // Slot 6: suggestion set-up over the prepared word (may fill the prefix,
  // the filter mode and the ending routine).
  int (*suggest_setup)();
  // Slot 7: nonzero to keep a suggestion candidate (the class byte of the
  // entry it came from, 0 when it has none).
  int (*suggest_filter)(const uint8_t* word, int flag, int class_byte);
  // Slot 8: ending-based suggestions for a lexicon file; nonzero skips the
  // ordinary sound-key scan of that file.
  int (*ending_suggest)(QmLex* lex, const uint8_t* encoded);
  // Slot 9: the compound table, or null.
  CompoundTable* compound_table;
  // Slot 10: the sorted elision prefix list, or null.
  const uint8_t* elision_list;
  // Slot 11: nonzero when the elision is allowed before the word.
  int (*elision_test)(const uint8_t* word, int elision_class);
  // Slot 12: nonzero to refuse a lexicon-file match with this class byte.
  int (*lexicon_veto)(int class_byte);
};

struct SpellState {
  // Error ring.
  uint8_t error_codes[kErrorRingSize];
  uint8_t error_locations[kErrorRingSize];
  int error_index;
  char last_io_error;  // '1' allocation, '3' open ... '9' size
  int (*error_hook)(int code, int location);
  void (*alloc_hook)(unsigned size);
  int (*interrupt_hook)();
  void* word_added_hook;

  // Languages.
  int active_language;  // 0 none, or 1-16
  const QmPhon* active_phon;
  QmPhon* phon[kLanguageCount + 1];
  uint8_t phon_uses[kLanguageCount + 1];
  RuleSlots rules;
  int found_loosely;

  // Search path.
  SearchPathEntry path[kSearchPathSize];
  int path_count;

  // Block cache, made on first use.
  BlockCache* cache;

  // Operation counters (diagnostics only).
  unsigned long allocs, frees, opens, closes, reads, cached_reads, writes, seeks, sizes, syncs;
};

SpellState& State();

}  // namespace qmspell

#endif  // SPELL_SPELL_STATE_H_
