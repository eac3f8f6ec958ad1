/*
 * Builds the state on the first call to State(), zeroed except for the error ring, and returns
 * that same object afterwards.
 */
#include "spell/spell_state.h"

#include <cstring>

namespace qmspell {
namespace {

SpellState MakeInitial() {
  SpellState st{};
  std::memset(st.error_codes, 44, sizeof st.error_codes);
  std::memset(st.error_locations, 44, sizeof st.error_locations);
  st.error_index = kErrorRingSize - 1;
  return st;
}

}  // namespace

SpellState& State() {
  static SpellState state = MakeInitial();
  return state;
}

}  // namespace qmspell
