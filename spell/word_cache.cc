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

constexpr uint8_t kStoredZeroFlag = 128;

int CompareKey(const uint8_t* word, const uint8_t* key, const uint8_t* end) {
  for (;; ++word, ++key) {
    int k = key < end ? *key : 0;
    if (*word != k) return *word < k ? -1 : 1;
    if (k == 0) return 0;
  }
}

}  // namespace

const uint8_t* PackedRecordSearch(const uint8_t* begin, const uint8_t* end, int key_offset,
                                  const uint8_t* word, bool* found) {
  const uint8_t* lo = begin;
  const uint8_t* hi = end;
  *found = false;
  while (lo < hi) {
    const uint8_t* mid = lo + (hi - lo) / 2;
    const uint8_t* start = mid;
    while (start > lo && start[-1] != 0) --start;
    const uint8_t* key = start + key_offset;
    if (key > end) key = end;
    int cmp = CompareKey(word, key, end);
    if (cmp == 0) {
      *found = true;
      return start;
    }
    if (cmp < 0) {
      hi = start;
    } else {
      const uint8_t* after = key;
      while (after < end && *after != 0) ++after;
      lo = after < end ? after + 1 : end;
    }
  }
  return lo;
}

int CacheLookup(const QmCache& cache, const uint8_t* word) {
  // Most caches are empty through a check: the word is not even measured then.
  if (cache.words.empty()) return -1;
  auto it = cache.words.find(std::string_view(reinterpret_cast<const char*>(word)));
  if (it == cache.words.end()) return -1;
  return it->second == kStoredZeroFlag ? 0 : it->second;
}

void CachePack(QmCache& cache) {
  if (cache.packed) return;
  std::vector<const std::pair<const std::string, uint8_t>*> sorted;
  sorted.reserve(cache.words.size());
  for (const auto& w : cache.words) sorted.push_back(&w);
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  uint8_t* at = cache.buffer;
  for (const auto* w : sorted) {
    *at++ = w->second;
    std::memcpy(at, w->first.c_str(), w->first.size() + 1);
    at += w->first.size() + 1;
  }
  cache.packed = true;
}

}  // namespace qmspell

using namespace qmspell;

CACHE* QMSPELL_cshopen(int id, int usage, unsigned size, int flags) {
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
  if (cache->language != 0 && cache->language != State().active_language) {
    SpellErrorPost(kErrLanguage, kLocCache);
    return -1;
  }
  const uint8_t stored = (flag & 255) == 0 ? kStoredZeroFlag : static_cast<uint8_t>(flag);
  try {
    std::string key(reinterpret_cast<const char*>(word));
    auto it = cache->words.find(key);
    if (it != cache->words.end()) {
      it->second = stored;
    } else {
      const size_t need = key.size() + 2;
      if (cache->used + need > cache->limit) {
        SpellErrorPost(kErrTableFull, kLocCache);
        return -1;
      }
      cache->words.emplace(std::move(key), stored);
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
  cache->position += len + 2;
  return flag;
}

void QMSPELL_cshclose(CACHE* cache) {
  if (cache == nullptr) return;
  SearchPathRemove(cache);
  SpellFree(cache->buffer);
  SpellDelete(cache);
}

void QMSPELL_pusr_cshadd(void* hook) { State().word_added_hook = hook; }

int QMSPELL_cshdelete(unsigned char*, CACHE*) { return 0; }
int QMSPELL_cshword(unsigned char*, CACHE*) { return 0; }
