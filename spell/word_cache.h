// Word caches: sorted word lists in memory, for words the user chose to
// ignore and words already accepted by slow rules.
//
// Layout: a buffer of the size limit holding records packed end to end in
// ascending byte order of their words; a record is one flag byte (0 stored as
// 128), the word and a zero byte. Look-ups and additions go through a hash
// index of the words; the buffer is brought up to date from it when the
// cache is enumerated, so an addition costs no shifting of records.
#ifndef SPELL_WORD_CACHE_H_
#define SPELL_WORD_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qmspell {
// Hashes a cache's words by their bytes, so that a look-up by a plain
// string view finds a word without copying it into a string first.
struct CacheWordHash {
  using is_transparent = void;
  size_t operator()(std::string_view w) const { return std::hash<std::string_view>{}(w); }
};
}  // namespace qmspell

struct QmCache {
  uint8_t language;  // active language at creation
  uint8_t flags;     // fourth argument of QMSPELL_cshopen, kept and not used
  size_t position;   // enumeration position
  size_t limit;      // size limit in bytes
  size_t used;       // bytes the records take
  uint8_t* buffer;
  std::unordered_map<std::string, uint8_t, qmspell::CacheWordHash, std::equal_to<>> words;  // word -> stored flag byte
  bool packed;       // the buffer holds every record of `words`
};

namespace qmspell {

// Packed-record search over [begin, end) of zero-ended records whose key
// starts `key_offset` bytes into each record. Sets *found and returns the
// record start, or the insertion point when absent.
const uint8_t* PackedRecordSearch(const uint8_t* begin, const uint8_t* end, int key_offset,
                                  const uint8_t* word, bool* found);

// The flag of a folded word in the cache, or -1 when absent.
int CacheLookup(const QmCache& cache, const uint8_t* word);

// Writes the records of the cache's words into its buffer in order.
void CachePack(QmCache& cache);

}  // namespace qmspell

#endif  // SPELL_WORD_CACHE_H_
