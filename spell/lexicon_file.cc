#include "spell/lexicon_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

#include "spell/alphabet.h"
#include "spell/block_cache.h"
#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"
#include "spell/word_coding.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

constexpr int kFlagByte = 255;
constexpr int kMaxEncoded = kEncodedMax;
constexpr int kSectionStartThreshold = 96;  // bytes past the step before a new section starts

// Length of a code string up to (not including) its first typed-form code.
size_t CodesBeforeRaw(const std::vector<uint8_t>& w) {
  for (size_t i = 2; i < w.size(); ++i)
    if (w[i] == kCodeTypedForm) return i;
  return w.size();
}

// Decoding state over one data block.
struct Cursor {
  const uint8_t* blk = nullptr;
  int pos = 0;
  uint8_t word[kMaxEncoded];
  int len = 0;
  uint8_t flags[kMaxFlags];
  int flag_count = 0;
  int raw_at = -1;  // position of the word's typed-form code, or -1
  int kept = 0;     // bytes the entry kept of the previous word
};

// Appends the codes and flag pairs that follow an entry's first byte; stops
// at the next entry, the block end or a zero. False when damaged.
bool ReadEntryBody(const QmLex& lex, Cursor& c) {
  if (c.raw_at >= c.len) c.raw_at = -1;
  bool raw = c.raw_at >= 0;
  while (c.pos < kBlockSize) {
    uint8_t b = c.blk[c.pos];
    if (b == kFlagByte) {
      if (c.pos + 1 >= kBlockSize || c.flag_count >= kMaxFlags) return false;
      c.flags[c.flag_count++] = c.blk[c.pos + 1];
      c.pos += 2;
      raw = false;
      continue;
    }
    if (b == 0) return true;
    if (c.flag_count > 0 && !raw) return true;  // flags end the entry's codes
    if (raw) {
      if (c.len >= kMaxEncoded - 1) return false;
      c.word[c.len++] = b;
      ++c.pos;
      continue;
    }
    if (b < lex.k1) {
      if (c.len >= kMaxEncoded - 1) return false;
      c.word[c.len++] = b;
      if (b == kCodeTypedForm && c.len > 2) {
        raw = true;
        c.raw_at = c.len - 1;
      }
      ++c.pos;
      continue;
    }
    if (b < lex.first_pair) return true;  // the next entry starts
    int p = b - lex.first_pair;
    if (p >= lex.pair_count || c.len >= kMaxEncoded - 2) return false;
    c.word[c.len++] = lex.pairs[2 * p];
    c.word[c.len++] = lex.pairs[2 * p + 1];
    ++c.pos;
  }
  return true;
}

// Decodes the entry at c.pos. 1 an entry, 0 the block's end, -1 damaged.
// With `fresh` the entry starts from an empty word (a section start).
int NextEntry(const QmLex& lex, Cursor& c, bool fresh) {
  if (c.pos >= kBlockSize || c.blk[c.pos] == 0) return 0;
  uint8_t b = c.blk[c.pos++];
  int drop;
  const uint8_t* suffix = nullptr;
  if (b < lex.k1 || b >= lex.first_pair) return -1;
  if (b < lex.k1 + 15) {
    drop = b - lex.k1;
  } else if (b == lex.k1 + 15) {
    if (c.pos >= kBlockSize || c.blk[c.pos] < lex.k1) return -1;
    drop = 15 + (c.blk[c.pos++] - lex.k1);
  } else {
    int s = b - lex.first_suffix;
    drop = lex.drops[s];
    suffix = lex.suffixes[s];
  }
  if (fresh) {
    c.len = 0;
    c.raw_at = -1;
  } else {
    if (drop > c.len) return -1;
    c.len -= drop;
  }
  c.kept = c.len;
  if (c.raw_at >= c.len) c.raw_at = -1;  // the typed form was dropped with the rest
  if (suffix != nullptr) {
    for (const uint8_t* s = suffix; *s != 0; ++s) {
      if (c.len >= kMaxEncoded - 1) return -1;
      c.word[c.len++] = *s;
      if (*s == kCodeTypedForm && c.len > 2 && c.raw_at < 0) c.raw_at = c.len - 1;
    }
  }
  c.flag_count = 0;
  return ReadEntryBody(lex, c) ? 1 : -1;
}

// Splits an index string into its word and flags.
void ParseIndexWord(const QmLex& lex, const uint8_t* s, Cursor& c) {
  c.len = 0;
  c.flag_count = 0;
  c.raw_at = -1;
  bool raw = false;
  while (*s != 0 && c.len < kMaxEncoded - 1) {
    if (*s == kFlagByte) {
      if (s[1] == 0) break;
      if (c.flag_count < kMaxFlags) c.flags[c.flag_count++] = s[1];
      s += 2;
      raw = false;
      continue;
    }
    c.word[c.len++] = *s;
    if (!raw && *s == kCodeTypedForm && c.len > 2) {
      raw = true;
      c.raw_at = c.len - 1;
    }
    ++s;
  }
  (void)lex;
}

// Byte order of two encoded words. Words are short and most comparisons end
// in their first bytes, so a plain loop beats a library call.
inline int Compare(const uint8_t* a, int la, const uint8_t* b, int lb) {
  int n = std::min(la, lb);
  for (int k = 0; k < n; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// The section starts of a block (positions), in order.
int SectionStarts(const QmLex& lex, const uint8_t* blk, int starts[kLexiconSections]) {
  int n = 0, at = 0;
  for (int k = 0; k < kLexiconSections; ++k) {
    if (blk[k] == 0) break;
    at += blk[k] + lex.step;
    if (at <= kLexiconSections || at >= kBlockSize) break;
    starts[n++] = at;
  }
  return n;
}

// A word's first four codes as one number: where two words' keys differ,
// they order the words as their bytes do (a shorter word's padding only
// differs from a code of a longer word that shares its start).
inline uint32_t KeyOf(const uint8_t* word, int len) {
  uint32_t key = 0;
  for (int k = 0; k < 4; ++k) key = (key << 8) | (k < len ? word[k] : 0u);
  return key;
}

// Compares an encoded word of the list with another.
inline int Compare(const LexWordList& list, size_t k, const uint8_t* word, int len) {
  const LexWordList::Entry& e = list.entries[k];
  return Compare(list.bytes.data() + e.at, e.length, word, len);
}
// The same with the word's key at hand: most comparisons end at the keys.
inline int Compare(const LexWordList& list, size_t k, const uint8_t* word, int len, uint32_t key) {
  const LexWordList::Entry& e = list.entries[k];
  if (e.key != key) return e.key < key ? -1 : 1;
  return Compare(list.bytes.data() + e.at, e.length, word, len);
}

// Adds the cursor's word and flags to the list; throws std::bad_alloc.
void Append(LexWordList& list, const Cursor& c) {
  list.entries.push_back({static_cast<uint32_t>(list.bytes.size()), static_cast<uint8_t>(c.len),
                          static_cast<uint8_t>(c.flag_count), KeyOf(c.word, c.len)});
  list.bytes.insert(list.bytes.end(), c.word, c.word + c.len);
  list.bytes.insert(list.bytes.end(), c.flags, c.flags + c.flag_count);
}

// The flags of a listed word (1 when it has none).
void CopyFlags(const LexWordList& list, size_t k, std::vector<uint8_t>* flags) {
  const LexWordList::Entry& e = list.entries[k];
  const uint8_t* f = list.bytes.data() + e.at + e.length;
  flags->assign(f, f + e.flag_count);
  if (flags->empty()) flags->push_back(1);
}

// Last index word not above the word; -1 when the word is below all. The
// halving steps are chosen without branches: which way a step goes is
// unforeseeable, and the words' keys mostly decide it.
int FindBlock(const QmLex& lex, const uint8_t* word, int len) {
  int lo = 0, hi = lex.block_count - 1, pick = -1;
  if (lex.index_start.size() == 257 && len > 0) {
    // Ascending index words: those of a lower first byte are all below the
    // word, those of a higher one all above it.
    lo = lex.index_start[word[0]];
    hi = lex.index_start[word[0] + 1] - 1;
    pick = lo - 1;
  }
  const uint32_t key = KeyOf(word, len);
  const LexWordList::Entry* entries = lex.index_words.entries.data();
  const uint8_t* bytes = lex.index_words.bytes.data();
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const LexWordList::Entry& e = entries[mid];
    bool not_above = e.key < key;
    if (__builtin_expect(e.key == key, 0)) not_above = Compare(bytes + e.at, e.length, word, len) <= 0;
    const int take = -static_cast<int>(not_above);  // all bits where the word is not above
    pick = (mid & take) | (pick & ~take);
    lo = ((mid + 1) & take) | (lo & ~take);
    hi = (hi & take) | ((mid - 1) & ~take);
  }
  return pick;
}

// Fills the first-byte starts of the index words when they ascend, so that
// a search halves only among the words of its first byte.
void IndexStarts(QmLex& lex) {
  lex.index_start.clear();
  const LexWordList& words = lex.index_words;
  const size_t n = words.entries.size();
  if (n != static_cast<size_t>(lex.block_count)) return;
  for (size_t k = 0; k < n; ++k)
    if (words.entries[k].length == 0 ||
        (k > 0 &&
         Compare(words, k - 1, words.bytes.data() + words.entries[k].at, words.entries[k].length) >= 0))
      return;
  try {
    lex.index_start.resize(257);
  } catch (const std::bad_alloc&) {
    lex.index_start.clear();
    return;
  }
  size_t k = 0;
  for (unsigned b = 0; b < 257; ++b) {
    while (k < n && words.bytes[words.entries[k].at] < b) ++k;
    lex.index_start[b] = static_cast<int>(k);
  }
}

const uint8_t* ReadBlock(QmLex& lex, int i) {
  return SpellBlockGet(lex.first_block + i, lex.file, kBlockRead | kPriorityLexicon);
}

// Records a damaged data block (98 at 74); false.
bool Damaged() {
  SpellErrorPost(kErrFileType, kLocLexicon);
  return false;
}

void CopyFlags(const Cursor& c, std::vector<uint8_t>* flags) {
  flags->assign(c.flags, c.flags + c.flag_count);
}

// Looks the word up in data block i by decoding its entries in order (from
// the last section start not above it), as far as the word's place.
bool ScanBlock(QmLex& lex, int i, const uint8_t* encoded, int length, std::vector<uint8_t>* flags) {
  Cursor c;
  ParseIndexWord(lex, lex.index[i], c);
  const uint8_t* blk = ReadBlock(lex, i);
  if (blk == nullptr) return false;
  c.blk = blk;
  c.pos = kLexiconSections;
  int starts[kLexiconSections];
  int ns = SectionStarts(lex, blk, starts);
  for (int k = 0; k < ns; ++k) {
    Cursor s;
    s.blk = blk;
    s.pos = starts[k];
    if (NextEntry(lex, s, true) != 1) return Damaged();
    int cmp = Compare(s.word, s.len, encoded, length);
    if (cmp == 0) {
      CopyFlags(s, flags);
      if (flags->empty()) flags->push_back(1);
      return true;
    }
    if (cmp > 0) break;
    c = s;
  }
  // Entries share their start with the word before: the common start with
  // the sought word only needs extending past what the entry kept.
  int match = 0;
  while (match < c.len && match < length && c.word[match] == encoded[match]) ++match;
  for (;;) {
    int r = NextEntry(lex, c, false);
    if (r < 0) return Damaged();
    if (r == 0) return true;
    int m = std::min(match, c.kept);
    while (m < c.len && m < length && c.word[m] == encoded[m]) ++m;
    match = m;
    int cmp = m == c.len ? (m == length ? 0 : -1) : m == length ? 1 : (c.word[m] < encoded[m] ? -1 : 1);
    if (cmp == 0) {
      CopyFlags(c, flags);
      if (flags->empty()) flags->push_back(1);
      return true;
    }
    if (cmp > 0) return true;
  }
}

// --- Words by their text --------------------------------------------------
//
// A place of the text index: bits 0-8 the entry's place in its block, 9-24
// the block, 25-31 the top bits of the text's hash; kTextEmpty when free.
constexpr uint32_t kTextEmpty = 0xFFFFFFFFu;
constexpr int kTextPlaceBits = 9, kTextBlockBits = 16;
static_assert(kPlacesPerBlock == 1 << kTextPlaceBits);

inline uint32_t TextHash(const uint8_t* text, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t k = 0; k < n; ++k) h = (h ^ text[k]) * 16777619u;
  return h ^ (h >> 13);
}
inline uint32_t TextTag(uint32_t h) { return h >> (kTextPlaceBits + kTextBlockBits); }

// TextHash of the text the letter codes [codes, end) spell, as
// SpellDecodeCodes spells it, without making the text.
uint32_t TextHashOfCodes(const QmPhon& phon, const uint8_t* codes, const uint8_t* end) {
  uint32_t h = 2166136261u;
  uint8_t last = 0;
  bool any = false;
  auto put = [&](uint8_t ch) {
    h = (h ^ ch) * 16777619u;
    last = ch;
    any = true;
  };
  for (const uint8_t* c = codes; c != end && *c != 0; ++c) {
    if (*c >= phon.k1) break;
    const uint8_t ch = phon.codes[2 * *c];
    if (ch == kTypedFormMark) {
      put(kTypedFormMark);
      for (++c; c != end && *c != 0 && *c != 255; ++c) put(*c);
      break;
    }
    if (ch == kDoubleMark) {
      if (any) put(last);
      continue;
    }
    if (ch == kPlainSound || ch < 32) continue;
    put(ch);
  }
  return h ^ (h >> 13);
}

// The phonetic data the file's words are spelled with, or nullptr when the
// active language is not the file's.
const QmPhon* TextPhon(const QmLex& lex) {
  const QmPhon* phon = State().active_phon;
  return phon != nullptr && phon->language == lex.language ? phon : nullptr;
}

// Puts entry k of the decoded block in `slot` into the index (which has room).
void TextIndexPut(QmLex& lex, const QmPhon& phon, const LexDecodedBlock& slot, size_t k) {
  const LexWordList::Entry& e = slot.words.entries[k];
  const uint8_t* w = slot.words.bytes.data() + e.at;
  if (e.length < 2) return;
  const uint32_t h = TextHashOfCodes(phon, w + 2, w + e.length);
  const size_t mask = lex.text_index.size() - 1;
  size_t at = h & mask;
  while (lex.text_index[at] != kTextEmpty) at = (at + 1) & mask;
  lex.text_index[at] = static_cast<uint32_t>(k) | static_cast<uint32_t>(slot.block) << kTextPlaceBits |
                       TextTag(h) << (kTextPlaceBits + kTextBlockBits);
  ++lex.text_used;
}

// Adds the words of a freshly decoded block of a kept file. When the index
// would fill past
// four fifths it is made anew from the blocks still decoded, at a size where
// they take four fifths or less; when memory runs out it is dropped, and
// lookups encode every word.
void TextIndexAdd(QmLex& lex, const LexDecodedBlock& slot) {
  const QmPhon* phon = TextPhon(lex);
  // Only a file whose decoding outlives its close gets the index: one opened
  // around a single word would pay for it and never use it.
  if (!lex.kept || phon == nullptr || slot.scan || slot.block < 0 || slot.block >= (1 << kTextBlockBits))
    return;
  const size_t n = slot.words.entries.size();
  if (5 * (lex.text_used + n) > 4 * lex.text_index.size()) {
    size_t live = 0;
    bool all_slots_used = true;
    for (const LexDecodedBlock& d : lex.decoded) {
      if (d.block >= 0 && !d.scan && &d != &slot) live += d.words.entries.size();
      all_slots_used = all_slots_used && d.block >= 0;
    }
    size_t size = 1024;
    while (5 * (live + n) > 4 * size) size *= 2;
    // A file of more blocks than slots keeps decoding blocks into used slots,
    // each adding places that the block it replaced leaves behind: room for
    // as many again, so that the index is not made anew every few blocks.
    if (all_slots_used && static_cast<size_t>(lex.block_count) > lex.decoded.size()) size *= 2;
    try {
      lex.text_index.assign(size, kTextEmpty);
    } catch (const std::bad_alloc&) {
      lex.text_index.clear();
      lex.text_used = 0;
      return;
    }
    lex.text_used = 0;
    for (const LexDecodedBlock& d : lex.decoded)
      if (d.block >= 0 && !d.scan && &d != &slot)
        for (size_t k = 0; k < d.words.entries.size(); ++k) TextIndexPut(lex, *phon, d, k);
  }
  try {
    for (size_t k = 0; k < n; ++k) TextIndexPut(lex, *phon, slot, k);
  } catch (const std::bad_alloc&) {
    lex.text_index.clear();
    lex.text_used = 0;
  }
}

// The flags of a folded word found through the text index: true with the
// flags in *flags (1 when the entry has none), false when the index does not
// know the word (its block may not be decoded yet).
bool TextIndexFind(const QmLex& lex, const uint8_t* folded, std::vector<uint8_t>* flags) {
  if (lex.text_index.empty()) return false;
  const QmPhon* phon = TextPhon(lex);
  if (phon == nullptr) return false;
  const size_t n = std::strlen(reinterpret_cast<const char*>(folded));
  const uint32_t h = TextHash(folded, n);
  const uint32_t tag = TextTag(h);
  const size_t mask = lex.text_index.size() - 1;
  const size_t slots = lex.decoded.size();
  for (size_t at = h & mask, tries = 0; tries <= mask; at = (at + 1) & mask, ++tries) {
    const uint32_t v = lex.text_index[at];
    if (v == kTextEmpty) return false;
    if (v >> (kTextPlaceBits + kTextBlockBits) != tag) continue;
    const size_t k = v & (kPlacesPerBlock - 1);
    const int block = static_cast<int>((v >> kTextPlaceBits) & ((1u << kTextBlockBits) - 1));
    const LexDecodedBlock& slot = lex.decoded[static_cast<size_t>(block) % slots];
    if (slot.block != block || slot.scan || k >= slot.words.entries.size()) continue;  // left its slot
    const LexWordList::Entry& e = slot.words.entries[k];
    const uint8_t* w = slot.words.bytes.data() + e.at;
    if (!SpellCodesDecodeTo(*phon, w + 2, w + e.length, reinterpret_cast<const char*>(folded))) continue;
    flags->assign(w + e.length, w + e.length + e.flag_count);
    if (flags->empty()) flags->push_back(1);
    return true;
  }
  return false;
}

// Decodes data block i whole into the slot; the slot is marked for scanning
// when the block's entries are damaged, out of order or miss a section start,
// so that such blocks keep the answers of an entry-by-entry search. False when
// the block could not be read.
bool DecodeBlock(QmLex& lex, int i, LexDecodedBlock& slot) {
  slot.block = -1;
  slot.scan = false;
  slot.words.Clear();
  const uint8_t* blk = ReadBlock(lex, i);
  if (blk == nullptr) return false;
  try {
    Cursor c;
    ParseIndexWord(lex, lex.index[i], c);
    Append(slot.words, c);
    c.blk = blk;
    c.pos = kLexiconSections;
    int starts[kLexiconSections];
    int ns = SectionStarts(lex, blk, starts);
    int next_section = 0;
    for (;;) {
      if (next_section < ns && c.pos > starts[next_section]) {
        slot.scan = true;
        break;
      }
      bool fresh = next_section < ns && c.pos == starts[next_section];
      if (fresh) ++next_section;
      int r = NextEntry(lex, c, fresh);
      if (r == 0) {
        slot.scan = next_section < ns;
        break;
      }
      if (r < 0 || Compare(slot.words, slot.words.entries.size() - 1, c.word, c.len) >= 0) {
        slot.scan = true;
        break;
      }
      Append(slot.words, c);
    }
  } catch (const std::bad_alloc&) {
    slot.words.Clear();
    slot.scan = true;
  }
  if (slot.scan) slot.words.Clear();
  // Every data block of a file stays decoded: it holds no more than its words.
  slot.words.bytes.shrink_to_fit();
  slot.words.entries.shrink_to_fit();
  slot.block = i;
  return true;
}

// Data block i decoded whole in its slot; nullptr when the slots cannot be
// made or the block could not be read (*unread set then). A slot marked for
// scanning holds no words.
const LexDecodedBlock* DecodedBlock(QmLex& lex, int i, bool* unread) {
  *unread = false;
  if (lex.decoded.empty()) {
    try {
      lex.decoded.resize(static_cast<size_t>(std::min(lex.block_count, kLexDecodedSlots)));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  LexDecodedBlock& slot = lex.decoded[static_cast<size_t>(i) % lex.decoded.size()];
  if (slot.block != i) {
    if (!DecodeBlock(lex, i, slot)) {
      *unread = true;
      return nullptr;
    }
    TextIndexAdd(lex, slot);
  }
  return &slot;
}

// The first listed word from entry 1 on that is not below the word.
size_t FirstNotBelow(const LexWordList& words, const uint8_t* encoded, int length) {
  size_t lo = 1, hi = words.entries.size();
  const uint32_t key = KeyOf(encoded, length);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (Compare(words, mid, encoded, length, key) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// A word found in a decoded block: its entry (0 when none) and its flags.
struct FoundEntry {
  size_t entry = 0;
  const uint8_t* flags = nullptr;
  int flag_count = 0;
};

// The entry from 1 on that holds the word (entry 0 when none does), by
// halving the block's words.
FoundEntry EntryOfWord(const LexDecodedBlock& slot, const uint8_t* encoded, int length) {
  const LexWordList& words = slot.words;
  const size_t k = FirstNotBelow(words, encoded, length);
  if (k >= words.entries.size() || Compare(words, k, encoded, length) != 0) return {};
  const LexWordList::Entry& e = words.entries[k];
  return FoundEntry{k, words.bytes.data() + e.at + e.length, e.flag_count};
}

// A closed lexicon file's index words and decoded blocks.
struct KeptLexicon {
  LexFileId id;
  LexWordList index_words;
  std::vector<LexDecodedBlock> decoded;
  std::vector<uint32_t> text_index;
  size_t text_used = 0;
};
constexpr size_t kKeptLexicons = 2;
std::vector<KeptLexicon>& Kept() {
  static std::vector<KeptLexicon> kept;
  return kept;
}

// The file's identity as the open read it; false when it cannot be told.
bool FileIdOf(SpellFile* f, unsigned block, int k1, LexFileId* id) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->inode = static_cast<uint64_t>(st.st_ino);
  id->size = static_cast<int64_t>(st.st_size);
  id->mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
  id->mtime_nsec = static_cast<int64_t>(st.st_mtim.tv_nsec);
  id->block = block;
  id->k1 = k1;
  return true;
}

// Whether the file was last changed long enough ago that any change after
// now gives it another modification time.
bool OldEnough(const LexFileId& id) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) - id.mtime_sec > kLexKeepAge;
}

}  // namespace

bool LexiconLookup(QmLex& lex, const uint8_t* encoded, int length, std::vector<uint8_t>* flags) {
  long number = -1;
  return LexiconLookupNumbered(lex, encoded, length, flags, &number);
}

int LexiconBlockOf(const QmLex& lex, const uint8_t* encoded, int length) {
  return FindBlock(lex, encoded, length);
}

long LexiconNumberOf(QmLex& lex, const uint8_t* encoded, int length) {
  int i = FindBlock(lex, encoded, length);
  if (i < 0) return -1;
  long first = static_cast<long>(i) * kPlacesPerBlock;
  if (Compare(lex.index_words, i, encoded, length) == 0) return first;
  bool unread = false;
  const LexDecodedBlock* slot = DecodedBlock(lex, i, &unread);
  if (unread) return -1;
  if (slot == nullptr || slot->scan) {
    long found = -1;
    LexiconWalk(lex, std::vector<uint8_t>(encoded, encoded + length),
                [&](const uint8_t* w, int l, const uint8_t*, int, long number) {
                  if (Compare(w, l, encoded, length) == 0) found = number;
                  return false;
                });
    return found;
  }
  const FoundEntry found = EntryOfWord(*slot, encoded, length);
  return found.entry != 0 ? first + static_cast<long>(found.entry) : -1;
}

bool LexiconLookupNumbered(QmLex& lex, const uint8_t* encoded, int length, std::vector<uint8_t>* flags,
                           long* number) {
  flags->clear();
  *number = -1;
  int i = FindBlock(lex, encoded, length);
  if (i < 0) return true;
  if (Compare(lex.index_words, i, encoded, length) == 0) {
    CopyFlags(lex.index_words, i, flags);
    *number = static_cast<long>(i) * kPlacesPerBlock;
    return true;
  }
  bool unread = false;
  const LexDecodedBlock* slot = DecodedBlock(lex, i, &unread);
  if (unread) return false;
  if (slot == nullptr || slot->scan) {
    // A block searched entry by entry: its flags without a number.
    *number = kLexNumberUnknown;
    return ScanBlock(lex, i, encoded, length, flags);
  }
  if (const FoundEntry found = EntryOfWord(*slot, encoded, length); found.entry != 0) {
    flags->assign(found.flags, found.flags + found.flag_count);
    if (flags->empty()) flags->push_back(1);
    *number = static_cast<long>(i) * kPlacesPerBlock + static_cast<long>(found.entry);
  }
  return true;
}

bool LexiconEntryOf(QmLex& lex, long number, std::vector<uint8_t>* word, std::vector<uint8_t>* flags) {
  word->clear();
  flags->clear();
  long block = number / kPlacesPerBlock;
  if (number < 0 || block >= lex.block_count) return false;
  const int i = static_cast<int>(block);
  const size_t place = static_cast<size_t>(number % kPlacesPerBlock);
  bool unread = false;
  const LexDecodedBlock* slot = place == 0 ? nullptr : DecodedBlock(lex, i, &unread);
  if (unread) return false;
  if (place == 0 || slot == nullptr || slot->scan) {
    bool ok = false;
    LexiconWalk(lex, LexiconIndexWord(lex, i),
                [&](const uint8_t* w, int l, const uint8_t* f, int nf, long n) {
                  if (n < number) return true;
                  if (n == number) {
                    word->assign(w, w + l);
                    flags->assign(f, f + nf);
                    ok = true;
                  }
                  return false;
                });
    return ok;
  }
  const LexWordList& words = slot->words;
  if (place >= words.entries.size()) return false;
  const LexWordList::Entry& e = words.entries[place];
  const uint8_t* w = words.bytes.data() + e.at;
  word->assign(w, w + e.length);
  flags->assign(w + e.length, w + e.length + e.flag_count);
  return true;
}

bool LexiconLookupWord(QmLex& lex, const uint8_t* folded, std::vector<uint8_t>* flags) {
  flags->clear();
  if (TextIndexFind(lex, folded, flags)) return true;
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(folded, enc, sizeof enc, (lex.flags & kLexFixedKey) != 0);
  if (n < 0) return false;
  if (!LexiconLookup(lex, enc, n, flags)) return false;
  const RuleSlots& rules = SpellRules();
  if (!flags->empty() || rules.loose_pass(folded) == 0) return true;
  // A loose pass: the language's comparison over every entry under the key.
  uint8_t visited[kEncodedMax + 1];
  return LexiconWalk(lex, std::vector<uint8_t>(enc, enc + 2),
                     [&](const uint8_t* w, int len, const uint8_t* f, int nf, long) {
                       if (len < 2 || w[0] != enc[0] || w[1] != enc[1]) return false;
                       std::memcpy(visited, w, len);
                       visited[len] = 0;
                       int cmp = rules.loose_compare(enc, visited);
                       if (cmp == 0) {
                         flags->assign(f, f + nf);
                         if (flags->empty()) flags->push_back(1);
                         return false;
                       }
                       return cmp > 0;
                     });
}

bool LexiconWordQuery(QmLex& lex, const uint8_t* word, std::vector<uint8_t>* out) {
  out->clear();
  if (lex.language != State().active_language) {
    SpellErrorPost(kErrLanguage, kLocLexicon);
    return false;
  }
  if (std::strlen(reinterpret_cast<const char*>(word)) >= static_cast<size_t>(kMaxWord)) {
    SpellErrorPost(kErrWordTooLong, kLocLexicon);
    return false;
  }
  static std::vector<uint8_t> flags;  // one state, one thread: reused between calls
  LexiconLookupWord(lex, word, &flags);
  for (uint8_t f : flags)
    if (f < 128) out->push_back(f);
  return true;
}

std::vector<uint8_t> LexiconIndexWord(const QmLex& lex, int block) {
  if (block < 0 || block >= lex.block_count) return {};
  Cursor c;
  ParseIndexWord(lex, lex.index[static_cast<size_t>(block)], c);
  return std::vector<uint8_t>(c.word, c.word + c.len);
}

bool LexiconWalk(QmLex& lex, const std::vector<uint8_t>& from,
                 const std::function<bool(const uint8_t*, int, const uint8_t*, int, long)>& visit) {
  int i = from.empty() ? 0 : std::max(0, FindBlock(lex, from.data(), static_cast<int>(from.size())));
  for (; i < lex.block_count; ++i) {
    Cursor c;
    ParseIndexWord(lex, lex.index[i], c);
    long number = static_cast<long>(i) * kPlacesPerBlock;
    auto deliver = [&](const Cursor& e) {
      if (!from.empty() && Compare(e.word, e.len, from.data(), static_cast<int>(from.size())) < 0)
        return true;
      return visit(e.word, e.len, e.flags, e.flag_count, number);
    };
    if (!deliver(c)) return true;
    const uint8_t* blk = ReadBlock(lex, i);
    if (blk == nullptr) return false;
    c.blk = blk;
    c.pos = kLexiconSections;
    int starts[kLexiconSections];
    int ns = SectionStarts(lex, blk, starts);
    int next_section = 0;
    for (;;) {
      bool fresh = next_section < ns && c.pos == starts[next_section];
      if (fresh) ++next_section;
      int r = NextEntry(lex, c, fresh);
      if (r < 0) return Damaged();
      if (r == 0) break;
      ++number;
      if (!deliver(c)) return true;
      // Blocks are re-read after each visit: the visitor may use the cache.
      c.blk = blk = ReadBlock(lex, i);
      if (blk == nullptr) return false;
    }
  }
  return true;
}

std::vector<uint8_t> LexiconEncode(const LexiconOptions& options, const std::vector<LexEntry>& entries,
                                   std::string* error) {
  const int k1 = options.k1;
  auto fail = [&](const std::string& why) {
    *error = why;
    return std::vector<uint8_t>();
  };
  if (entries.empty()) return fail("no words");
  if (k1 < 8 || k1 + 16 > 200) return fail("letter-code count out of range");
  // Common prefixes and tails.
  std::vector<size_t> common(entries.size(), 0);
  for (size_t i = 1; i < entries.size(); ++i) {
    const auto& a = entries[i - 1].word;
    const auto& b = entries[i].word;
    size_t limit = std::min(CodesBeforeRaw(a), CodesBeforeRaw(b));
    size_t n = 0;
    while (n < limit && a[n] == b[n]) ++n;
    if (n == a.size() && n == b.size()) return fail("duplicate word");
    if (Compare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) >= 0)
      return fail("words out of order");
    common[i] = n;
  }
  // Suffix strings: the most useful (drop, tail start) combinations.
  std::map<std::pair<int, std::vector<uint8_t>>, long> suffix_gain;
  for (size_t i = 1; i < entries.size(); ++i) {
    const auto& w = entries[i].word;
    int drop = static_cast<int>(entries[i - 1].word.size() - common[i]);
    size_t end = CodesBeforeRaw(w);
    for (size_t k = 1; k <= 4 && common[i] + k <= end; ++k) {
      std::vector<uint8_t> tail(w.begin() + common[i], w.begin() + common[i] + k);
      suffix_gain[{drop, tail}] += static_cast<long>(k);
    }
  }
  std::vector<std::pair<long, std::pair<int, std::vector<uint8_t>>>> ranked;
  for (auto& [key, gain] : suffix_gain)
    if (key.first < 256 && gain > 64) ranked.push_back({-gain, key});
  std::sort(ranked.begin(), ranked.end());
  int suffix_count = std::min<int>(options.max_suffixes, static_cast<int>(ranked.size()));
  const int first_suffix = k1 + 16;
  const int first_pair = first_suffix + suffix_count;
  std::map<int, std::vector<std::pair<std::vector<uint8_t>, int>>> suffix_by_drop;  // longest first
  std::vector<uint8_t> drops;
  std::vector<std::vector<uint8_t>> suffix_strings;
  for (int s = 0; s < suffix_count; ++s) {
    const auto& [drop, tail] = ranked[s].second;
    drops.push_back(static_cast<uint8_t>(drop));
    suffix_strings.push_back(tail);
    suffix_by_drop[drop].push_back({tail, s});
  }
  for (auto& [drop, list] : suffix_by_drop)
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Letter pairs: the most frequent code bigrams of the tails.
  std::map<std::pair<uint8_t, uint8_t>, long> bigrams;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& w = entries[i].word;
    size_t end = CodesBeforeRaw(w);
    for (size_t k = common[i]; k + 1 < end; ++k) ++bigrams[{w[k], w[k + 1]}];
  }
  std::vector<std::pair<long, std::pair<uint8_t, uint8_t>>> pair_rank;
  for (auto& [bg, n] : bigrams) pair_rank.push_back({-n, bg});
  std::sort(pair_rank.begin(), pair_rank.end());
  const int pair_count = std::min<int>(255 - first_pair, static_cast<int>(pair_rank.size()));
  if (pair_count < 0) return fail("too many letter codes for the entry coding");
  std::map<std::pair<uint8_t, uint8_t>, int> pair_value;
  std::vector<uint8_t> pairs;
  for (int p = 0; p < pair_count; ++p) {
    pair_value[pair_rank[p].second] = first_pair + p;
    pairs.push_back(pair_rank[p].second.first);
    pairs.push_back(pair_rank[p].second.second);
  }
  // Codes (from position `from`) with pairs; raw bytes after a code 4 as they are.
  auto put_codes = [&](const std::vector<uint8_t>& w, size_t from, std::vector<uint8_t>& out) {
    size_t end = CodesBeforeRaw(w);
    size_t k = from;
    while (k < end) {
      if (k + 1 < end) {
        auto it = pair_value.find({w[k], w[k + 1]});
        if (it != pair_value.end()) {
          out.push_back(static_cast<uint8_t>(it->second));
          k += 2;
          continue;
        }
      }
      out.push_back(w[k++]);
    }
    for (; k < w.size(); ++k) out.push_back(w[k]);
  };
  auto put_flags = [&](const LexEntry& e, std::vector<uint8_t>& out) {
    bool plain = e.flags.size() == 1 && e.flags[0] == 1;
    if (plain) return;
    for (uint8_t f : e.flags) {
      out.push_back(kFlagByte);
      out.push_back(f);
    }
  };
  auto put_drop = [&](int drop, std::vector<uint8_t>& out) {
    if (drop < 15) {
      out.push_back(static_cast<uint8_t>(k1 + drop));
    } else {
      out.push_back(static_cast<uint8_t>(k1 + 15));
      out.push_back(static_cast<uint8_t>(k1 + drop - 15));
    }
  };
  // An entry coded against the previous word (or in full for a section start).
  auto encode_entry = [&](size_t i, bool full) {
    std::vector<uint8_t> out;
    const auto& w = entries[i].word;
    int prev_len = static_cast<int>(entries[i - 1].word.size());
    if (full) {
      put_drop(prev_len, out);
      put_codes(w, 0, out);
    } else {
      int drop = prev_len - static_cast<int>(common[i]);
      size_t from = common[i];
      bool done = false;
      auto it = suffix_by_drop.find(drop);
      if (it != suffix_by_drop.end()) {
        size_t end = CodesBeforeRaw(w);
        for (const auto& [tail, s] : it->second) {
          if (from + tail.size() <= end && std::equal(tail.begin(), tail.end(), w.begin() + from)) {
            out.push_back(static_cast<uint8_t>(first_suffix + s));
            put_codes(w, from + tail.size(), out);
            done = true;
            break;
          }
        }
      }
      if (!done) {
        put_drop(drop, out);
        put_codes(w, from, out);
      }
    }
    put_flags(entries[i], out);
    return out;
  };
  // Blocks.
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::vector<uint8_t>> index;
  size_t i = 0;
  while (i < entries.size()) {
    std::vector<uint8_t> blk(kLexiconSections, 0);
    std::vector<uint8_t> head = entries[i].word;
    put_flags(entries[i], head);
    if (head.size() + 1 > 255) return fail("word too long");
    index.push_back(head);
    ++i;
    int section_start = 0, sections = 0;
    // A word's number is its block index x 512 plus its place: a block holds
    // at most 512 words, or numbers of neighbouring blocks would collide.
    int places = 1;
    while (i < entries.size() && places < kPlacesPerBlock) {
      int delta = static_cast<int>(blk.size()) - section_start - options.section_step;
      bool start = sections < kLexiconSections && delta >= kSectionStartThreshold;
      std::vector<uint8_t> e = encode_entry(i, start);
      if (blk.size() + e.size() > static_cast<size_t>(kBlockSize)) break;
      if (start) {
        if (delta > 255) return fail("section too long");
        blk[sections++] = static_cast<uint8_t>(delta);
        section_start = static_cast<int>(blk.size());
      }
      blk.insert(blk.end(), e.begin(), e.end());
      ++i;
      ++places;
    }
    blk.resize(kBlockSize, 0);
    blocks.push_back(std::move(blk));
  }
  std::vector<uint8_t> strings;
  for (const auto& s : suffix_strings) {
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
  }
  for (const auto& s : index) {
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
  }
  if (blocks.size() > 65535) return fail("too many data blocks");
  if (strings.size() > 65535) return fail("string area over 65535 bytes");
  std::vector<uint8_t> file(kLexiconHeaderOffset, 0);
  const char* label = "QMSPELL lexicon";
  std::memcpy(file.data(), label, std::strlen(label));
  uint8_t h[kLexHeaderSize];
  const unsigned numbers[8] = {
      static_cast<unsigned>(options.language), kLexiconVersion,
      static_cast<unsigned>(options.flags),    static_cast<unsigned>(options.section_step),
      static_cast<unsigned>(suffix_count),     static_cast<unsigned>(pair_count),
      static_cast<unsigned>(blocks.size()),    static_cast<unsigned>(strings.size())};
  for (int k = 0; k < 8; ++k) kro::PutLe16(h + 2 * k, numbers[k]);
  file.insert(file.end(), h, h + kLexHeaderSize);
  file.insert(file.end(), drops.begin(), drops.end());
  file.insert(file.end(), pairs.begin(), pairs.end());
  file.insert(file.end(), strings.begin(), strings.end());
  file.resize((file.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
  for (const auto& b : blocks) file.insert(file.end(), b.begin(), b.end());
  return file;
}

}  // namespace qmspell

using namespace qmspell;

LEX* QMSPELL_lexopen(int id, int usage, char* path, unsigned block) {
  if (!SearchPathReserve(usage)) return nullptr;
  QmLex* lex = SpellNew<QmLex>();
  SpellFile* f = lex == nullptr ? nullptr : SpellFileOpen(path, FileMode::kRead);
  if (f == nullptr) {
    SpellDelete(lex);
    SpellErrorPost(kErrIo, kLocLexicon);
    return nullptr;
  }
  auto fail = [&](int code) -> LEX* {
    SpellFileClose(f);
    SpellDelete(lex);
    SpellErrorPost(code, kLocLexicon);
    return nullptr;
  };
  const long header = static_cast<long>(block) * kBlockSize + kLexiconHeaderOffset;
  if (SpellFileSeek(header, f) != 0) return fail(kErrFileType);
  uint16_t n[8];
  if (SpellReadWords16(n, 8, f) != 0) return fail(kErrIo);
  const QmPhon* phon = State().active_phon;
  if (phon == nullptr || n[0] != State().active_language) return fail(kErrLanguage);
  if (n[1] != kLexiconVersion) return fail(kErrVersion);
  lex->file = f;
  lex->language = n[0];
  lex->version = n[1];
  lex->flags = n[2];
  lex->step = n[3];
  lex->suffix_count = n[4];
  lex->pair_count = n[5];
  lex->block_count = n[6];
  lex->string_bytes = n[7];
  lex->k1 = phon->k1;
  lex->first_suffix = lex->k1 + 16;
  lex->first_pair = lex->first_suffix + lex->suffix_count;
  // The value ranges of the entry coding must fit in a byte.
  if (lex->first_pair + lex->pair_count > 255) return fail(kErrFileType);
  try {
    lex->drops.resize(lex->suffix_count);
    lex->pairs.resize(2 * static_cast<size_t>(lex->pair_count));
    lex->strings.resize(static_cast<size_t>(lex->string_bytes) + 1);
  } catch (const std::bad_alloc&) {
    State().last_io_error = '1';
    return fail(kErrIo);
  }
  if ((lex->suffix_count > 0 &&
       SpellFileRead(lex->drops.data(), lex->drops.size(), f) != lex->drops.size()) ||
      (lex->pair_count > 0 && SpellFileRead(lex->pairs.data(), lex->pairs.size(), f) != lex->pairs.size()) ||
      (lex->string_bytes > 0 &&
       SpellFileRead(lex->strings.data(), lex->string_bytes, f) != static_cast<size_t>(lex->string_bytes))) {
    return fail(kErrIo);
  }
  lex->strings[lex->string_bytes] = 0;
  // Split the string area; every string must end inside it.
  size_t at = 0;
  const size_t total = lex->string_bytes;
  for (int k = 0; k < lex->suffix_count + lex->block_count; ++k) {
    if (at >= total) return fail(kErrFileType);
    const uint8_t* s = &lex->strings[at];
    size_t len = std::strlen(reinterpret_cast<const char*>(s));
    if (at + len >= total) return fail(kErrFileType);
    (k < lex->suffix_count ? lex->suffixes : lex->index).push_back(s);
    at += len + 1;
  }
  try {
    // An unchanged file closed lately brings back its index words and decoded
    // blocks; any other is read afresh.
    LexFileId id;
    if (FileIdOf(f, block, lex->k1, &id)) {
      id.head.reserve(sizeof n + lex->drops.size() + lex->pairs.size() + lex->strings.size());
      id.head.insert(id.head.end(), reinterpret_cast<const uint8_t*>(n),
                     reinterpret_cast<const uint8_t*>(n) + sizeof n);
      id.head.insert(id.head.end(), lex->drops.begin(), lex->drops.end());
      id.head.insert(id.head.end(), lex->pairs.begin(), lex->pairs.end());
      id.head.insert(id.head.end(), lex->strings.begin(), lex->strings.end());
      lex->kept = OldEnough(id);
      std::vector<KeptLexicon>& kept = Kept();
      for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (!(it->id == id)) continue;
        if (lex->kept && it->index_words.entries.size() == static_cast<size_t>(lex->block_count)) {
          lex->index_words = std::move(it->index_words);
          lex->decoded = std::move(it->decoded);
          lex->text_index = std::move(it->text_index);
          lex->text_used = it->text_used;
        }
        kept.erase(it);
        break;
      }
      lex->id = std::move(id);
    }
    if (lex->index_words.entries.empty()) {
      Cursor c;
      for (int k = 0; k < lex->block_count; ++k) {
        ParseIndexWord(*lex, lex->index[k], c);
        Append(lex->index_words, c);
      }
    }
    IndexStarts(*lex);
  } catch (const std::bad_alloc&) {
    State().last_io_error = '1';
    return fail(kErrIo);
  }
  for (int p = 0; p < 2 * lex->pair_count; ++p)
    if (lex->pairs[p] == 0 || lex->pairs[p] >= lex->k1) return fail(kErrFileType);
  if (lex->block_count == 0) return fail(kErrFileType);
  const long end = header + kLexHeaderSize + lex->suffix_count + 2L * lex->pair_count + lex->string_bytes;
  lex->first_block = (end + kBlockSize - 1) / kBlockSize;
  SearchPathAdd(lex, kSourceLexicon, usage, State().active_language, id);
  return lex;
}

void QMSPELL_lexclose(LEX* lex) {
  if (lex == nullptr) return;
  SearchPathRemove(lex);
  SpellBlockFlush(lex->file);
  if (lex->kept && OldEnough(lex->id)) {
    try {
      std::vector<KeptLexicon>& kept = Kept();
      if (kept.size() >= kKeptLexicons) kept.erase(kept.begin());
      kept.push_back({std::move(lex->id), std::move(lex->index_words), std::move(lex->decoded),
                      std::move(lex->text_index), lex->text_used});
    } catch (const std::bad_alloc&) {
      Kept().clear();
    }
  }
  SpellFileClose(lex->file);
  SpellDelete(lex);
}
