// The search path: at most 32 word sources in the order they were added,
// which verification and suggestions walk from first to last.
#ifndef SPELL_SEARCH_PATH_H_
#define SPELL_SEARCH_PATH_H_

#include <cstdint>

namespace qmspell {

// Checks that a source of this usage may be added (usage 0 always may);
// false after recording 101 (path full) or 103 (no active language) at 72.
bool SearchPathReserve(int usage);
// Appends an entry (after a successful open); usage 0 adds nothing unless
// `even_unused` (an entry that no walk uses, as user dictionaries opened with
// open flags but no usage bits get).
void SearchPathAdd(void* source, int kind, int usage, int language, int id, bool even_unused = false);
// Removes the last entry holding the source; a source not on the path is ignored.
void SearchPathRemove(const void* source);
int SearchPathCount();

}  // namespace qmspell

#endif  // SPELL_SEARCH_PATH_H_
