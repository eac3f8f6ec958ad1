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

// A node of a table decoded for lookup: the codes of the entry that ends
// here, common codes already added, and for patterns the moves of a
// one-pass matcher.
struct HyphenNode {
  uint32_t children = 0;  // first move in the child arrays
  uint16_t child_count = 0;
  uint32_t codes = 0;  // first code in the code array
  uint32_t fail = 0;   // patterns: the node of the longest proper suffix
  uint32_t out = 0;    // patterns: first (distance, value) pair in `outs`
  uint16_t code_count = 0;
  uint16_t out_count = 0;
};

// One of the two group tables (patterns, exceptions) of a record.
struct HyphenTable {
  uint8_t* data = nullptr;       // memory mode: all groups one after the other
  uint16_t* locators = nullptr;  // memory mode: offsets into data; loader mode: as stored
  uint8_t* directory = nullptr;  // pairs (first character, group count)
  uint8_t* seconds = nullptr;    // second character of each group
  uint16_t groups = 0;           // W0 / W3
  uint16_t data_bytes = 0;       // W1 / W4
  uint16_t directory_bytes = 0;  // W2 / W5
  uint16_t start[256] = {};      // first group of each first character (derived)
  uint8_t count[256] = {};       // groups of each first character (derived)
  // Memory mode: every group decoded once into a trie over the entries'
  // strings (node 0 the root), so that a word is matched by walking it.
  // The moves of node n are its node's child_count entries from `children`
  // on: their characters, in ascending order, in `child_chars`, the target
  // nodes in `child_nodes` (top bit set when an entry ends there).
  HyphenNode* nodes = nullptr;
  uint8_t* child_chars = nullptr;
  uint32_t* child_nodes = nullptr;
  uint8_t* codes = nullptr;
  // Patterns are matched in one pass over the word (the nodes' failure
  // moves): the values of every pattern that ends at a node, merged, as
  // pairs (distance back from the last character's gap, value).
  uint8_t* outs = nullptr;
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
  long last_block = -1;  // loader mode: the block last fetched
  const unsigned char* last_data = nullptr;
};

#endif  // SPELL_HYPHEN_H_
