// The hyphenator: reads a hyphenation file into a HYPHEN record, finds the
// break points of a word and ranks them (exports QMSPELL_sahy...).
//
// The caller owns a HYPHEN record from QMSPELL_sahyread to QMSPELL_sahyfree.
// With a block loader the pattern and exception groups stay in the file and
// are fetched one 1024-byte block at a time; without one they are read into
// memory and the file is closed. Every failure is posted at location 67.
#ifndef SPELL_HYPHEN_H_
#define SPELL_HYPHEN_H_

#include <cstdint>

#include "spell/file_layer.h"
#include "spell/qmspell.h"

namespace qmspell {

// A node of a table decoded for lookup: its children (sorted by character)
// and the codes of the entry that ends here, common codes already added.
struct HyphenNode {
  uint32_t children = 0;     // first child in the child arrays
  uint32_t codes = 0;        // first code in the code array
  uint16_t child_count = 0;
  uint16_t code_count = 0;
};

// One of the two group tables (patterns, exceptions) of a record.
struct HyphenTable {
  uint8_t* data = nullptr;        // memory mode: all groups one after the other
  uint16_t* locators = nullptr;   // memory mode: offsets into data; loader mode: as stored
  uint8_t* directory = nullptr;   // pairs (first character, group count)
  uint8_t* seconds = nullptr;     // second character of each group
  uint16_t groups = 0;            // W0 / W3
  uint16_t data_bytes = 0;        // W1 / W4
  uint16_t directory_bytes = 0;   // W2 / W5
  uint16_t start[256] = {};       // first group of each first character (derived)
  uint8_t count[256] = {};        // groups of each first character (derived)
  // Memory mode: every group decoded once into a trie over the entries'
  // strings (node 0 the root), so that a word is matched by walking it.
  HyphenNode* nodes = nullptr;
  uint8_t* child_chars = nullptr;
  uint32_t* child_nodes = nullptr;
  uint8_t* codes = nullptr;
  uint32_t root[256] = {};  // node of each first character, 0 for none
};

}  // namespace qmspell

struct QmHyphen {
  uint8_t language = 0;
  qmspell::SpellFile* file = nullptr;  // open only in loader mode
  long block = 0;                      // data-set start, in 1024-byte blocks
  QMSPELL_BLOCKLOADER loader = nullptr;
  qmspell::HyphenTable patterns;
  qmspell::HyphenTable exceptions;
  uint8_t* special = nullptr;  // special-word list: entries of P data bytes and a zero-ended word
  uint16_t special_bytes = 0;  // W6 - 1
  uint8_t special_data = 0;    // P
  uint8_t* suffix_data = nullptr;
  uint8_t** suffixes = nullptr;  // W8 pointers into suffix_data, then null
  uint16_t suffix_count = 0;
  uint8_t code_a = 0, code_b = 0;
  uint8_t first[256] = {};
  uint8_t second[256] = {};
  long last_block = -1;                 // loader mode: the block last fetched
  const unsigned char* last_data = nullptr;
};

#endif  // SPELL_HYPHEN_H_
