/*
 * Keeps the search path as a gapless array in the global state. Callers reserve before they add,
 * because adding to a full path drops the entry without recording an error.
 */
#include "spell/search_path.h"

#include "spell/error_ring.h"
#include "spell/limits.h"
#include "spell/spell_state.h"

namespace qmspell {

bool SearchPathReserve(int usage) {
  SpellState& st = State();
  if (usage == 0) return true;
  if (st.path_count >= kSearchPathSize) {
    SpellErrorPost(kErrTableFull, kLocSearchPath);
    return false;
  }
  if (st.active_language < 1 || st.active_language > kLanguageCount) {
    SpellErrorPost(kErrLanguage, kLocSearchPath);
    return false;
  }
  return true;
}

void SearchPathAdd(void* source, int kind, int usage, int language, int id, bool even_unused) {
  SpellState& st = State();
  if ((usage == 0 && !even_unused) || st.path_count >= kSearchPathSize) return;
  st.path[st.path_count++] = {source, static_cast<uint8_t>(kind), static_cast<uint8_t>(usage & 15),
                              static_cast<uint8_t>(language), static_cast<uint8_t>(id)};
}

void SearchPathRemove(const void* source) {
  SpellState& st = State();
  // Searches from the end, so a source added twice loses its newest entry: removing A from A, B, A
  // leaves A, B. Shifting the later entries down keeps the walk order.
  for (int i = st.path_count - 1; i >= 0; --i) {
    if (st.path[i].source != source) continue;
    for (int j = i; j + 1 < st.path_count; ++j) st.path[j] = st.path[j + 1];
    --st.path_count;
    return;
  }
}

int SearchPathCount() { return State().path_count; }

}  // namespace qmspell
