// User dictionaries (CLAM): files the user adds words to, kept as a B-tree of
// 1024-byte blocks whose root is block 0, read and written through the block
// cache.
//
// Block layout (16-bit numbers little-endian):
//   0 2  link to the next block of the same level (65535 at the right end);
//        in block 0 instead byte 0 = version 6, byte 1 = language code
//   2 2  bits 0-14 used bytes of the block (header included), bit 15 leaf
//   4    entries: 2 bytes value, 1 byte count of characters dropped from the
//        end of the previous entry's word, the remaining characters, a zero,
//        and a zero pad byte when needed to make the entry length even
// Words are encoded words (word_coding.h), compared byte by byte skipping
// the marker bytes 1-3. In a leaf the value is the word's flag (0: skipped
// by enumeration); in an inner block it is the child block holding the words
// at or above the entry's word. A new file holds one leaf entry of value 0
// for the lowest key (K2, K2). Version-5 files have (5, language) or
// (language, 0) in bytes 0-1.
//
// UserDictEncodeBlock and UserDictDecodeBlock are the block encoder and
// decoder; the QMSPELL_clam* functions keep the tree.
#ifndef SPELL_USER_DICT_H_
#define SPELL_USER_DICT_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "spell/file_layer.h"

struct QmClam {
  uint8_t version = 0, language = 0;
  uint8_t state = 0;  // kClam* bits
  qmspell::SpellFile* file = nullptr;
  long blocks = 0;  // blocks in use
  // Enumeration position.
  long enum_block = -1;
  int enum_entry = 0;
  bool enum_root_leaf = false;
  long enum_hops = 0;    // leaf links followed since the listing restarted
  bool written = false;  // something was stored or written since the open
};

namespace qmspell {

inline constexpr uint8_t kClamCreate = 16;
inline constexpr uint8_t kClamSplitAtEnd = 32;
inline constexpr uint8_t kClamReadOnly = 64;
inline constexpr uint8_t kClamDamaged = 128;
inline constexpr uint8_t kClamRefuseOld = 128;  // open flag: refuse version-5 headers
inline constexpr unsigned kLeafBit = 0x8000;
inline constexpr int kBlockHeader = 4;

struct UserEntry {
  unsigned value = 0;
  std::vector<uint8_t> word;  // encoded word without its zero
};

struct UserBlock {
  unsigned link = 0;  // or version and language in block 0
  bool leaf = false;
  std::vector<UserEntry> entries;
};

// Decodes a block; false when its sizes or entries do not hold together.
bool UserDictDecodeBlock(const uint8_t* blk, UserBlock* out);
// Encoded size of a block's content, header included.
int UserDictBlockSize(const UserBlock& b);
// Encodes a block into 1024 bytes; false when it does not fit.
bool UserDictEncodeBlock(const UserBlock& b, uint8_t* blk);

// Compares encoded words skipping marker bytes 1-3.
int UserDictCompare(const uint8_t* a, int la, const uint8_t* b, int lb);

// The value of an encoded word, 0 when absent; -1 when the tree is damaged.
int UserDictLookupEncoded(QmClam& clam, const uint8_t* word, int len);

// The value under which the dictionary holds a folded word, 0 when absent or
// refused (100 damaged, 103 language, 104/105 length, all at 75). When the
// word is absent and the language's loose-pass test asks for it, the entries
// under its sound key go through the language's loose comparison and the
// first it accepts gives its value's low byte.
int UserDictLookup(QmClam& clam, const uint8_t* folded);

// Visits leaf entries (value 0 included) from the first not below `from`,
// following leaf links, until `visit` returns false. False when damaged.
bool UserDictWalk(QmClam& clam, const std::vector<uint8_t>& from,
                  const std::function<bool(const UserEntry&)>& visit);

}  // namespace qmspell

#endif  // SPELL_USER_DICT_H_
