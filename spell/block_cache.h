// The block cache: user dictionaries and lexicon files are read and written in
// 1024-byte blocks through one cache of 100 slots shared by all open files.
//
// Slots form a ring, most recently used first. A request names a block of a
// file and a request word: kBlockRead reads it from the file (else the buffer
// comes zeroed), kBlockChange marks it dirty, and the low four bits are its
// priority class. A new block takes the least recently used slot whose class
// is at least the request's, so lexicon blocks (class 2) evict lexicon blocks
// and empty slots before user dictionary blocks (class 0). Dirty slots are
// written back before reuse, on flush and when the cache is released.
//
// Buffers returned belong to the cache and stay valid until the next request.
#ifndef SPELL_BLOCK_CACHE_H_
#define SPELL_BLOCK_CACHE_H_

#include <cstdint>

#include "spell/file_layer.h"

namespace qmspell {

// Creates the cache when missing; false (error -1 at 66) when it cannot.
bool SpellBlockCacheEnsure();
// The buffer of the block, or null (errors recorded at 66).
uint8_t* SpellBlockGet(long block, SpellFile* file, int request);
// Writes back the most recently used slot; 1, or 0 (102 at 66 when it is clean).
int SpellBlockWriteHead();
// Writes back dirty slots (of one file, whose slots are then cleared, or of all
// files when null); 0, or -1 at the first failed write.
int SpellBlockFlush(SpellFile* file);
// Changes the number of a cached block without I/O; 1 when it was cached.
int SpellBlockRenumber(SpellFile* file, long old_block, long new_block);
// Flushes everything and releases the cache; nothing is released when a
// write-back fails (returns -1 then, else 0).
int SpellBlockCacheRelease();

// Diagnostics for tests: whether the block is cached, and dirty.
bool SpellBlockCached(SpellFile* file, long block, bool* dirty);

}  // namespace qmspell

#endif  // SPELL_BLOCK_CACHE_H_
