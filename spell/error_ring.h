// The library's error ring: every failure inside the library is recorded as an
// 8-bit code and an 8-bit location in a ring of 32 records. The ring is not
// exported; hosts learn of failures from return values, tests read it here.
#ifndef SPELL_ERROR_RING_H_
#define SPELL_ERROR_RING_H_

#include <cstdint>

namespace qmspell {

// Error codes.
inline constexpr int kErrIo = -1;          // the last I/O error character is stored instead
inline constexpr int kErrVersion = 97;     // wrong file version
inline constexpr int kErrFileType = 98;    // wrong type marker, or position unreachable
inline constexpr int kErrReadOnly = 99;    // user dictionary is read-only
inline constexpr int kErrDamaged = 100;    // user dictionary is marked damaged
inline constexpr int kErrTableFull = 101;  // search path or word cache full
inline constexpr int kErrNotLoaded = 102;  // not loaded, or nothing to write
inline constexpr int kErrLanguage = 103;   // language mismatch
inline constexpr int kErrEmptyWord = 104;
inline constexpr int kErrWordTooLong = 105;
inline constexpr int kErrTypedFormByte = 106;  // the word contains byte 8
inline constexpr int kErrBadArgument = 107;
inline constexpr int kErrLanguageCode = 108;  // language code outside 1-16
inline constexpr int kErrCaseFlags = 109;     // contradictory case flags

// Locations.
inline constexpr int kLocBlockCache = 66;  // block cache and file layer
inline constexpr int kLocHyphen = 67;
inline constexpr int kLocCoreLex = 69;
inline constexpr int kLocLanguage = 70;  // language data and word coding
inline constexpr int kLocCase = 71;
inline constexpr int kLocSearchPath = 72;
inline constexpr int kLocCache = 73;
inline constexpr int kLocLexicon = 74;
inline constexpr int kLocUserDict = 75;
inline constexpr int kLocEnvironment = 76;
inline constexpr int kLocThesaurus = 78;

inline constexpr int kErrorRingSize = 32;

// Records (code, location); a code of -1 stores the last I/O error character.
// Returns what the error hook returns, 0 without a hook.
int SpellErrorPost(int code, int location);

struct SpellErrorRecord {
  uint8_t code;
  uint8_t location;
};
// The n-th most recent record (0 the latest). Slots never written hold 44, 44.
SpellErrorRecord SpellErrorRecent(int n);
// The ring's write index (31 at load).
int SpellErrorIndex();

}  // namespace qmspell

#endif  // SPELL_ERROR_RING_H_
