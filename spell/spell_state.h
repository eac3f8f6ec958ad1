// The library's one global state. Everything the library keeps between calls
// lives here, in static storage, zero at load unless said otherwise; each
// family of the library owns its own fields and reaches them through State().
#ifndef SPELL_SPELL_STATE_H_
#define SPELL_SPELL_STATE_H_

#include <cstdint>

#include "spell/error_ring.h"
#include "spell/limits.h"

struct QmPhon;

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

// Rule routines of the active language. The language rule families fill
// these; until they do every slot answers like the shared return-0 routine.
struct RuleSlots {
  // Slot 1: loose comparison of the sought encoded word with the visited one.
  int (*loose_compare)(const uint8_t* sought, const uint8_t* visited);
  // Slot 2: nonzero when a loose pass over a source is worth making.
  int (*loose_pass)(const uint8_t* folded);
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
  unsigned long allocs, frees, opens, closes, reads, cached_reads, writes, seeks, sizes;
};

SpellState& State();

}  // namespace qmspell

#endif  // SPELL_SPELL_STATE_H_
