// Word caches: sorted word lists in memory, for words the user chose to
// ignore and words already accepted by slow rules.
//
// Layout: a buffer of the size limit holding records packed end to end in
// ascending byte order of their words; a record is one flag byte (0 stored as
// 128), the word and a zero byte. Look-ups and additions go through a hash
// table of the words; the buffer is brought up to date from it when the
// cache is enumerated, so an addition costs no shifting of records.
//
// The table is open-addressed over one flat array of slots, each holding the
// word's hash and its entry, so that a look-up of an absent word (the usual
// case for a cache of verified words on running text) touches one or two
// adjacent slots and no word bytes.
#ifndef SPELL_WORD_CACHE_H_
#define SPELL_WORD_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmspell {

// A set of zero-ended words with one flag byte each. Words live end to end
// in one byte store; the slots, a power of two in number and at most half
// full, index them by hash with linear probing. Nothing is ever removed.
class CacheWordTable {
 public:
  struct Entry {
    uint32_t at;   // offset of the word in the byte store
    uint32_t len;  // its length without the zero byte
    uint8_t flag;
  };

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view Word(const Entry& e) const { return {bytes_.data() + e.at, e.len}; }

  // The entry of a zero-ended word, or null when absent.
  const Entry* Find(const uint8_t* word) const;
  Entry* Find(const uint8_t* word) { return const_cast<Entry*>(std::as_const(*this).Find(word)); }
  // Adds a zero-ended word the table does not hold. Throws std::bad_alloc.
  void Add(const uint8_t* word, uint8_t flag);

 private:
  struct Slot {
    uint32_t hash;
    uint32_t entry;  // index into entries_ plus one; 0 for a free slot
  };
  static uint32_t Hash(const uint8_t* word, size_t* len);
  void Grow();

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
  std::string bytes_;
};

}  // namespace qmspell

struct QmCache {
  uint8_t language;  // active language at creation
  uint8_t flags;     // fourth argument of QMSPELL_cshopen, kept and not used
  size_t position;   // enumeration position
  size_t limit;      // size limit in bytes
  size_t used;       // bytes the records take
  uint8_t* buffer;
  qmspell::CacheWordTable words;  // word -> stored flag byte
  bool packed;                    // the buffer holds every record of `words`
};

namespace qmspell {

// The flag of a folded word in the cache, or -1 when absent.
int CacheLookup(const QmCache& cache, const uint8_t* word);

// Writes the records of the cache's words into its buffer in order.
void CachePack(QmCache& cache);

}  // namespace qmspell

#endif  // SPELL_WORD_CACHE_H_
