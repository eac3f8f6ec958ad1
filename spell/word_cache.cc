/*
 * Keeps words with one flag byte each in memory and offers them to the word check as a source on
 * the search path. Additions and look-ups use the hash table; the packed buffer is rewritten from
 * it only when QMSPELL_cshnext needs the words in order. QMSPELL_cshadd ties the two together: it
 * counts the bytes the records will take, so that packing fits the buffer, and clears the packed
 * mark after a change.
 */
#include "spell/word_cache.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "spell/error_ring.h"
#include "spell/file_layer.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"

namespace qmspell {
namespace {

// Stands for flag 0 in entries and records; CacheLookup and QMSPELL_cshnext turn it back, so 0
// from them means a word that is present with flag 0.
constexpr uint8_t kStoredZeroFlag = 128;

}  // namespace

uint32_t CacheWordTable::Hash(const uint8_t* word, size_t* len) {
  // FNV-1a, measuring the word on the way.
  uint32_t h = 2166136261u;
  const uint8_t* p = word;
  for (; *p != 0; ++p) h = (h ^ *p) * 16777619u;
  *len = static_cast<size_t>(p - word);
  return h;
}

// The result points into entries_, which an Add may move: do not keep it across one.
const CacheWordTable::Entry* CacheWordTable::Find(const uint8_t* word) const {
  // Without slots the mask would wrap to all ones and the probe would read outside the array.
  if (slots_.empty()) return nullptr;
  size_t len;
  const uint32_t h = Hash(word, &len);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // A free slot proves the word absent, because nothing is removed and no gap can open in a
    // probe run. At most half the slots are taken, so the loop meets one.
    if (s.entry == 0) return nullptr;
    if (s.hash != h) continue;
    const Entry& e = entries_[s.entry - 1];
    if (e.len == len && std::memcmp(bytes_.data() + e.at, word, len) == 0) return &e;
  }
}

// The caller must have made sure the word is absent: a second entry for it would lie behind the
// first, where Find never arrives.
void CacheWordTable::Add(const uint8_t* word, uint8_t flag) {
  size_t len;
  const uint32_t h = Hash(word, &len);
  // Keeps the table at most half full: with 64 slots the 32nd word still fits (64 > 64 fails), the
  // 33rd (66 > 64) doubles them. The first word makes the 64.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  // Room first, growing by doubling, so that nothing below can throw.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.capacity() * 2 + 16);
  if (bytes_.size() + len > bytes_.capacity()) bytes_.reserve((bytes_.size() + len) * 2);
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].entry != 0) i = (i + 1) & mask;
  // The offset is taken before the bytes are appended, and the slot below uses the new size, which
  // is the index plus one.
  entries_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(len), flag});
  bytes_.append(reinterpret_cast<const char*>(word), len);
  slots_[i] = {h, static_cast<uint32_t>(entries_.size())};
}

void CacheWordTable::Grow() {
  std::vector<Slot> grown(slots_.empty() ? 64 : slots_.size() * 2, Slot{0, 0});
  const size_t mask = grown.size() - 1;
  for (const Slot& s : slots_) {
    if (s.entry == 0) continue;
    size_t i = s.hash & mask;
    while (grown[i].entry != 0) i = (i + 1) & mask;
    // The kept hash gives the new place without reading the word; entry numbers do not change.
    grown[i] = s;
  }
  slots_.swap(grown);
}

int CacheLookup(const QmCache& cache, const uint8_t* word) {
  // Most caches are empty through a check: the word is not even measured then.
  if (cache.words.empty()) return -1;
  const CacheWordTable::Entry* e = cache.words.Find(word);
  if (e == nullptr) return -1;
  return e->flag == kStoredZeroFlag ? 0 : e->flag;
}

void CachePack(QmCache& cache) {
  if (cache.packed) return;
  const CacheWordTable& words = cache.words;
  std::vector<const CacheWordTable::Entry*> sorted;
  sorted.reserve(words.size());
  for (const auto& e : words.entries()) sorted.push_back(&e);
  // string_view compares bytes as unsigned, so letters above 127 sort after the ASCII ones.
  std::sort(sorted.begin(), sorted.end(),
            [&](const auto* a, const auto* b) { return words.Word(*a) < words.Word(*b); });
  uint8_t* at = cache.buffer;
  for (const auto* e : sorted) {
    *at++ = e->flag;
    std::string_view w = words.Word(*e);
    std::memcpy(at, w.data(), w.size());
    at += w.size();
    *at++ = 0;
  }
  cache.packed = true;
}

}  // namespace qmspell

using namespace qmspell;

CACHE* QMSPELL_cshopen(int id, int usage, unsigned size, int flags) {
  // Clears the bits 1 and 4 of the usage: 7 becomes 2, while 10 stays as it is.
  int use = usage & ~5;
  if (!SearchPathReserve(use)) return nullptr;
  QmCache* c = SpellNew<QmCache>();
  uint8_t* buf = c == nullptr ? nullptr : static_cast<uint8_t*>(SpellAlloc(size));
  if (buf == nullptr) {
    SpellDelete(c);
    SpellErrorPost(kErrIo, kLocCache);
    return nullptr;
  }
  c->language = static_cast<uint8_t>(State().active_language);
  c->flags = static_cast<uint8_t>(flags);
  c->limit = size;
  c->buffer = buf;
  SearchPathAdd(c, kSourceCache, use, c->language, id);
  return c;
}

int QMSPELL_cshadd(unsigned char* word, int flag, CACHE* cache) {
  if (cache == nullptr || word == nullptr) {
    SpellErrorPost(kErrBadArgument, kLocCache);
    return -1;
  }
  // A cache opened with no language active has 0 here and takes words under any language.
  if (cache->language != 0 && cache->language != State().active_language) {
    SpellErrorPost(kErrLanguage, kLocCache);
    return -1;
  }
  const uint8_t stored = (flag & 255) == 0 ? kStoredZeroFlag : static_cast<uint8_t>(flag);
  try {
    CacheWordTable::Entry* found = cache->words.Find(word);
    if (found != nullptr) {
      found->flag = stored;
    } else {
      // The record is the flag, the word and a zero byte: "house" needs 7, so a limit of 256 holds
      // 36 such words (252 bytes). A changed flag needs no room.
      const size_t need = std::strlen(reinterpret_cast<const char*>(word)) + 2;
      if (cache->used + need > cache->limit) {
        SpellErrorPost(kErrTableFull, kLocCache);
        return -1;
      }
      cache->words.Add(word, stored);
      // Raised only once Add has succeeded, so a failed allocation leaves the count matching the
      // words.
      cache->used += need;
    }
  } catch (const std::bad_alloc&) {
    SpellErrorPost(kErrIo, kLocCache);
    return -1;
  }
  cache->packed = false;
  return 0;
}

int QMSPELL_cshnext(unsigned char* buffer, CACHE* cache, int restart) {
  if (cache == nullptr || buffer == nullptr) return -3;
  if (restart) cache->position = 0;
  if (cache->position >= cache->used) return -3;
  CachePack(*cache);
  const uint8_t* r = cache->buffer + cache->position;
  int flag = *r == kStoredZeroFlag ? 0 : *r;
  size_t len = std::strlen(reinterpret_cast<const char*>(r + 1));
  std::memcpy(buffer, r + 1, len + 1);
  // The position is a byte offset to the next record's flag: after "house" at 0 it is 7.
  cache->position += len + 2;
  return flag;
}

void QMSPELL_cshclose(CACHE* cache) {
  if (cache == nullptr) return;
  // Taken off the search path before the memory goes, so that no look-up can reach a freed cache.
  SearchPathRemove(cache);
  SpellFree(cache->buffer);
  SpellDelete(cache);
}

void QMSPELL_pusr_cshadd(void* hook) { State().word_added_hook = hook; }

int QMSPELL_cshdelete(unsigned char*, CACHE*) { return 0; }
int QMSPELL_cshword(unsigned char*, CACHE*) { return 0; }
