/*
 * Keeps failures in a ring in the shared state; a post overwrites the oldest slot, then an
 * optional hook decides the answer.
 */
#include "spell/error_ring.h"

#include "spell/file_layer.h"
#include "spell/spell_state.h"

namespace qmspell {

int SpellErrorPost(int code, int location) {
  SpellState& st = State();
  uint8_t stored = code == kErrIo ? static_cast<uint8_t>(st.last_io_error) : static_cast<uint8_t>(code);
  // The index steps down, from 0 to 31, so SpellErrorRecent reaches older records by adding n.
  st.error_index = st.error_index == 0 ? kErrorRingSize - 1 : st.error_index - 1;
  st.error_codes[st.error_index] = stored;
  st.error_locations[st.error_index] = static_cast<uint8_t>(location);
  if (st.error_hook != nullptr) return st.error_hook(stored, location);
  return 0;
}

SpellErrorRecord SpellErrorRecent(int n) {
  const SpellState& st = State();
  int i = (st.error_index + n) % kErrorRingSize;
  return {st.error_codes[i], st.error_locations[i]};
}

int SpellErrorIndex() { return State().error_index; }

}  // namespace qmspell
