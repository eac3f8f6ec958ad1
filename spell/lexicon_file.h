// Lexicon files: a language's main word list, read block by block through
// the block cache.
//
// File format. The header lies at byte block x 1024 + 256 (block: the
// argument of QMSPELL_lexopen); 16-bit numbers little-endian:
//   0 2  language code          2 2  version 1536
//   4 2  L2 flags: 2 words under the fixed key (no suggestions), 64 a
//        thesaurus section follows the data blocks
//   6 2  L3 section step        8 2  L4 suffix strings
//  10 2  L5 letter pairs       12 2  L6 data blocks
//  14 2  L7 bytes of the string area
//  16    L4 drop counts, L5 x 2 letter pairs, then the string area: L4
//        zero-ended suffix strings and L6 zero-ended index strings (the first
//        word of each data block with its flag pairs)
// Data block i is block D + i of the file, D the first block boundary at or
// after the end of the string area.
//
// A data block starts with seven section offset bytes o1-o7: section k starts
// at the previous start (the block start for the first) + ok + L3, a zero
// ends the list; a section's first entry drops the whole previous word. The
// entries follow, the first coded against the block's index word. Byte
// values, with K1 the language's letter-code count:
//   0              end of the block's entries
//   1..K1-1        a letter code (after code 4 raw typed bytes follow up to 255)
//   K1..K1+14      new entry: drop the last value-K1 codes of the previous word
//   K1+15          new entry: drop 15 + (next byte - K1) codes
//   K1+16..+15+L4  new entry: drop the suffix's drop count, append the suffix
//   K1+16+L4..254  a letter pair: append its two codes
//   255 f          a flag pair: flag f (below 128 case flags, else a class byte)
// Words are encoded words (sound key and letter codes, word_coding.h) in
// ascending byte order; the encoder never shares a prefix past a code 4, so
// raw typed bytes always come after a code 4 of the same entry.
//
// LexiconEncode writes the format; QMSPELL_lexopen with LexiconLookup and
// LexiconWalk read it.
#ifndef SPELL_LEXICON_FILE_H_
#define SPELL_LEXICON_FILE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "spell/file_layer.h"

namespace qmspell {

// Decoded words in ascending order, each its codes followed by its flags.
struct LexWordList {
  struct Entry {
    uint32_t at;     // first byte in `bytes`
    uint8_t length;  // codes
    uint8_t flag_count;
    uint32_t key;  // the first four codes, big-endian, zero-padded
  };
  std::vector<uint8_t> bytes;
  std::vector<Entry> entries;
  void Clear() {
    bytes.clear();
    entries.clear();
  }
};

// One data block decoded whole, so that lookups binary-search it (and find
// its words by their text, QmLex::text_index). Lexicon files are never
// written, so a decoded block stays true for the file's life; its storage is
// reused by the next block that maps to the same slot.
struct LexDecodedBlock {
  int block = -1;     // data block index held, -1 none
  bool scan = false;  // not decodable into ascending words: lookups scan the raw block
  LexWordList words;  // the index word first, then the block's entries
};

// What tells one open of a lexicon file from another: the file's identity
// and modification time, where its header lies, the language's letter-code
// count and the bytes before the data blocks (header, pairs, strings).
struct LexFileId {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtime_sec = 0, mtime_nsec = 0;
  unsigned block = 0;
  int k1 = 0;
  std::vector<uint8_t> head;
  bool operator==(const LexFileId&) const = default;
};

// What the thesaurus decodes from a lexicon file's words (thesaurus.cc): it
// lives as long as the open file, so that the next thesaurus open of the
// file finds it.
struct LexTextWords;

}  // namespace qmspell

struct QmLex {
  int language = 0, version = 0, flags = 0, step = 0;
  int suffix_count = 0, pair_count = 0, block_count = 0, string_bytes = 0;
  qmspell::SpellFile* file = nullptr;
  std::vector<uint8_t> drops;            // L4
  std::vector<uint8_t> pairs;            // 2 x L5
  std::vector<uint8_t> strings;          // L7
  std::vector<const uint8_t*> suffixes;  // L4 pointers into strings
  std::vector<const uint8_t*> index;     // L6 pointers into strings
  long first_block = 0;                  // D
  int k1 = 0;                            // letter codes of the language
  int first_suffix = 0, first_pair = 0;  // K1 + 16, K1 + 16 + L4
  qmspell::LexWordList index_words;      // L6 index words split at open
  // Where the index words of each first byte start (257 entries, the last
  // the block count), when the index words ascend; empty otherwise.
  std::vector<int> index_start;
  std::vector<qmspell::LexDecodedBlock> decoded;  // slots, made on first lookup
  // The words of the decoded blocks by a hash of the folded text they spell
  // (lexicon_file.cc, TextIndexAdd), so that a folded word whose block is
  // decoded is found without being encoded; a place may name a block that
  // has since left its slot, and lookups pass over it.
  std::vector<uint32_t> text_index;
  size_t text_used = 0;   // places of text_index taken
  qmspell::LexFileId id;  // known when `kept` is set
  bool kept = false;      // the file is old enough for its decoding to be kept at the close
  std::shared_ptr<qmspell::LexTextWords> text_words;  // made by the first thesaurus open
};

namespace qmspell {

inline constexpr int kLexFixedKey = 2;
inline constexpr int kLexThesaurus = 64;
inline constexpr int kLexHeaderSize = 16;
inline constexpr int kMaxFlags = 32;
// Decoded data blocks kept per lexicon file (slot: block index modulo the
// slot count, which is this or the file's block count when smaller).
inline constexpr int kLexDecodedSlots = 512;

struct LexEntry {
  std::vector<uint8_t> word;   // encoded word without its zero
  std::vector<uint8_t> flags;  // case flags and class bytes; empty means flag 1
};

struct LexiconOptions {
  int language = 0;
  int k1 = 0;
  int flags = 0;          // L2
  int section_step = 64;  // L3
  int max_suffixes = 48;
};

// The file image (from block 0) of a lexicon of these entries, sorted and
// unique by word; empty with a reason in *error when they do not fit.
std::vector<uint8_t> LexiconEncode(const LexiconOptions& options, const std::vector<LexEntry>& entries,
                                   std::string* error);

// The flags under which the lexicon holds an encoded word (empty when absent).
// False when a block could not be read (-1 at 66) or is damaged (98 at 74).
bool LexiconLookup(QmLex& lex, const uint8_t* encoded, int length, std::vector<uint8_t>* flags);

// The word number of an encoded word (block index x 512 + its place in the
// block, the index word at place 0), or -1 when absent or unreadable.
long LexiconNumberOf(QmLex& lex, const uint8_t* encoded, int length);

// LexiconLookup and LexiconNumberOf at once, through one search of the
// block: the flags into *flags and the word number (-1 when absent) into
// *number; false as LexiconLookup is. Where the block is searched entry by
// entry only the flags are found, and the number is kLexNumberUnknown.
inline constexpr long kLexNumberUnknown = -2;
bool LexiconLookupNumbered(QmLex& lex, const uint8_t* encoded, int length, std::vector<uint8_t>* flags,
                           long* number);

// The data block a search for an encoded word looks in: the last whose
// index word is not above it; -1 when the word is below all.
int LexiconBlockOf(const QmLex& lex, const uint8_t* encoded, int length);

// The encoded word and flags (as stored, possibly none) of word number
// `number`; false when no entry has that number or its block is unreadable.
bool LexiconEntryOf(QmLex& lex, long number, std::vector<uint8_t>* word, std::vector<uint8_t>* flags);

// The flag list under which the lexicon holds a folded word (empty when
// absent); encodes it with the fixed key when the file asks for one. When
// the word is absent and the language's loose-pass test asks for it, the
// entries under the word's sound key go through the language's loose
// comparison and the first it accepts gives the flags.
bool LexiconLookupWord(QmLex& lex, const uint8_t* folded, std::vector<uint8_t>* flags);

// The word query the thesaurus uses: the word's flags into `out` (empty when
// absent); 103 at 74 for a file of another language, 105 at 74 for a word of
// 64 bytes or more. False on those refusals.
bool LexiconWordQuery(QmLex& lex, const uint8_t* word, std::vector<uint8_t>* out);

// A lexicon file's index words and decoded blocks outlive its close, for the
// next open of the same unchanged file (a check as one types opens the main
// lexicon around every word). Only files last changed more than
// kLexKeepAge seconds before the close are kept: a later change of such a
// file always moves its modification time. Two files are kept at most.
inline constexpr int64_t kLexKeepAge = 2;

// The encoded index word (the first word) of data block `block`, without
// its flags; empty for a block outside the file.
std::vector<uint8_t> LexiconIndexWord(const QmLex& lex, int block);

// Visits the entries from the first one not below `from` (all from the start
// when from is empty) in order, with their word number, until `visit` returns
// false. False when a block could not be read or is damaged.
bool LexiconWalk(QmLex& lex, const std::vector<uint8_t>& from,
                 const std::function<bool(const uint8_t* word, int length, const uint8_t* flags,
                                          int flag_count, long number)>& visit);

}  // namespace qmspell

#endif  // SPELL_LEXICON_FILE_H_
