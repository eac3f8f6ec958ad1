// The thesaurus: opening a lexicon file's thesaurus section, looking words
// up resumably, reading meaning lines and synonym lists.
#include "spell/thesaurus.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "spell/alphabet.h"
#include "spell/block_cache.h"
#include "spell/error_ring.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/thesaurus_format.h"
#include "spell/word_coding.h"

namespace qmspell {

struct LexTextWords {
  // The words of one lexicon data block by place, as WordOfNumber gives them:
  // the folded text (inline when short) and the stored case flag.
  struct NumberWord {
    static constexpr uint8_t kNone = 255;  // no word at this place
    static constexpr uint8_t kLong = 254;  // text in the long words, by the index in `text`
    static constexpr size_t kInline = 14;
    uint8_t length = kNone;
    uint8_t flag = 1;
    char text[kInline] = {};
  };
  using NumberBlock = std::unique_ptr<NumberWord[]>;  // kPlacesPerBlock words
  // Synonyms' words by word number, a data block at a time, decoded under
  // the phonetics `number_phon` from the lexicon's own decoding of the block.
  const QmPhon* number_phon = nullptr;
  std::vector<NumberBlock> number_blocks;  // by data block, null until taken
  std::vector<std::string> number_long;    // texts too long to hold inline
  // The kept words by their text, for the words whose text encodes back to
  // exactly their entry under `text_phon` and `text_language`, in blocks
  // that lie wholly between their index word and the next: a folded word
  // found here is the entry a search of the lexicon finds, with no coding.
  // Open addressing over a power of two slots by a hash of the text, each
  // the word number plus one (0 an empty slot), its top bit set where the
  // entry's flags make it a plain word, and the text's length and first
  // bytes: most texts are told apart in the slot. Words not here are searched.
  struct TextSlot {
    static constexpr size_t kHead = 11;
    uint32_t word = 0;
    uint8_t length = 0;
    char head[kHead] = {};
  };
  std::vector<TextSlot> text_index;
  // By data block: every word of the block is in the text index, so that a
  // word whose coding decodes back to it and would lie in the block is
  // not in the lexicon when the index does not have it.
  std::vector<uint8_t> text_whole;
  size_t whole_blocks = 0;  // blocks marked in text_whole
  const QmPhon* text_phon = nullptr;
  int text_language = 0;
};

namespace {

inline constexpr uint32_t kControlDefault = 83886079;  // bits 0-23 and 26
inline constexpr uint32_t kControlInflect = 1u << 26;
inline constexpr uint32_t kControlInflectAll = 1u << 25;
inline constexpr uint32_t kControlNoNamer = 1u << 27;
inline constexpr int kErrMeaning = 108;
inline constexpr int kErrNoSearch = 109;
inline constexpr int kLineMax = 200;  // bytes of a meaning record before the namer runs

enum class Search { kNew, kLookedUp, kFinished };

// One produced meaning: where it starts and whose it is (-1 the word's own).
struct Produced {
  long bit;
  int candidate;
};

// Copies of the section's file blocks, out of the shared block cache: block
// b in slot b % kSectionBlocks of one area, which the system gives memory
// as slots are used (2 MB at most).
struct SectionCopies {
  std::unique_ptr<uint8_t[]> bytes;  // kSectionBlocks x kBlockSize
  std::vector<long> block;           // by slot, -1 empty
};
inline constexpr size_t kSectionBlocks = 2048;

// The meaning positions of every entry of a word group, as EntryMeanings
// finds them: entry k's meanings are bits[start[k]] .. bits[start[k + 1]),
// none for an entry the group's map leaves out. A look-up reads its two
// starts beside the state, then the positions.
// A group whose decoding fails anywhere is marked and always read afresh,
// so that a damaged group fails exactly where a direct read fails.
struct GroupIndex {
  enum State : uint8_t { kUnread, kReady, kDirect } state = kUnread;
  std::vector<long> bits;
  uint32_t start[257] = {};
};

// Layout B: the positions of a meaning block's meanings found so far.
struct BlockMeanings {
  std::vector<long> bits;  // bits[i]: meaning i of the block
  bool damaged = false;
};

// The entries of one irregular-forms block as IrregularBlock::Next gives
// them, up to the block's end or its first damaged entry.
struct IrregularEntries {
  bool decoded = false;
  bool sorted = true;  // words in byte order, as the build writes them
  std::vector<std::string> words;
  std::vector<std::vector<std::pair<unsigned, unsigned>>> records;
};

// A meaning as read: its part of speech, groups and gloss at once; its
// synonyms, which only a meaning's own lists show, when first asked for.
struct MeaningData {
  int part_of_speech = 0;
  std::vector<long> groups[kThesGroups];
  std::string gloss;
  bool present[kThesGroups] = {};
  bool synonyms_read = false;
  long synonyms_bit = 0;  // where the synonyms' word numbers start
  unsigned long counts[kThesGroups] = {};
  void Clear() {
    part_of_speech = 0;
    for (std::vector<long>& g : groups) g.clear();
    gloss.clear();
    for (bool& p : present) p = false;
    synonyms_read = false;
    synonyms_bit = 0;
    for (unsigned long& c : counts) c = 0;
  }
};

// Meanings decoded lately, by bit position: a search decodes each produced
// meaning for its part of speech, its line and its synonyms.
struct MeaningMemo {
  long bit = -1;
  MeaningData data;
};
inline constexpr size_t kMeaningMemo = 64;

using NumberWord = LexTextWords::NumberWord;
using NumberBlock = LexTextWords::NumberBlock;

// What the lexicon said of a folded word in the current search: the
// language routines try stems for existence and the search then numbers the
// ones they keep. Answers hold only where the exact search decided (no loose
// pass was due) under the phonetics and language they were found under.
// The text is held in place: a search keeps an answer for nearly every form
// it asks about.
struct WordAnswer {
  uint8_t length = 0;
  char word[kMaxWord] = {};
  bool exists = false;
  long number = -1;  // kLexNumberUnknown where the block was searched entry by entry
  bool Is(std::string_view w) const { return w.size() == length && std::memcmp(word, w.data(), length) == 0; }
};
inline constexpr size_t kWordAnswers = 16;

struct Candidate {
  std::string word;  // folded
  const ThesInflection* record = nullptr;
  long number = -1;
  std::vector<long> meanings;  // bit positions
};

struct Thesaurus {
  bool open = false;
  QmLex* lex = nullptr;
  long section = 0;  // byte offset of the section in the file
  uint16_t h[16] = {};
  uint32_t control = kControlDefault;
  std::vector<long> groups;  // word-group offsets (bytes from the section start)
  std::vector<long> blocks;  // meaning-block offsets (layout B)
  std::vector<uint8_t> gloss_counts, gloss_symbols;
  std::vector<std::string> gloss_words;
  // What the gloss code's first kGlossPeek bits decide, by those bits: the
  // symbol (-1 for no symbol) and the bits its code takes, or a length of 0
  // where the code is longer. Empty when the code table leaves none.
  struct GlossStep {
    int16_t symbol = -1;
    uint8_t length = 0;
  };
  std::vector<GlossStep> gloss_steps;
  bool failed = false;  // a block could not be read
  // Irregular forms: pool, entries per block, block table, packed nibbles.
  std::vector<uint8_t> pool, packed;
  std::vector<unsigned> irregular_blocks;
  unsigned per_block = 1, last_block_entries = 0;

  // What the section's bytes decode to, kept while the thesaurus is open:
  // the file is never written, so nothing here goes stale before the close.
  SectionCopies section_copies;
  std::vector<GroupIndex> group_index;              // by word group
  std::vector<BlockMeanings> block_meanings;        // layout B, by meaning block
  std::vector<IrregularEntries> irregular_decoded;  // by irregular block
  // Every irregular word by (block, entry), when the whole table decodes in
  // byte order: a look-up then needs no search. kSearch for a table that does
  // not, which is searched block by block as it stands.
  enum class IrregularIndex : uint8_t {
    kUnbuilt,
    kHashed,
    kSearch
  } irregular_mode = IrregularIndex::kUnbuilt;
  // The hashed index: open addressing over a power of two slots, each the
  // word's hash and its (block, entry); block UINT32_MAX marks an empty one.
  struct IrregularSlot {
    uint32_t hash = 0, block = UINT32_MAX, entry = 0;
  };
  std::vector<IrregularSlot> irregular_index;
  std::vector<MeaningMemo> meaning_memo;  // by bit position % kMeaningMemo
  // The lexicon file's decoded words, which outlive this open.
  std::shared_ptr<LexTextWords> words;
  // The current search's word answers, the oldest replaced first.
  std::vector<WordAnswer> answers;
  size_t answer_next = 0;
  const QmPhon* answers_phon = nullptr;
  int answers_language = 0;

  // Search state.
  Search state = Search::kNew;
  std::string word;   // folded
  std::string typed;  // as the caller gave it
  int word_flags = 0;
  long number = -1;
  std::vector<Produced> produced;
  std::vector<long> own;  // the word's own meanings
  size_t own_next = 0;
  std::vector<Candidate> candidates;
  const ThesInflection* base_records[kThesCandidates] = {};  // as the base-forms routine left them
  size_t candidate_next = 0, candidate_meaning = 0;
  int limit = kThesDefaultMeanings;

  // Result areas.
  std::vector<uint8_t> text;
  std::vector<char*> pointers;
  char* lists[kThesGroups] = {};  // each a char** into pointers, or null
};

Thesaurus g_thes;

int InflectNone(const uint8_t*, uint8_t*, int, const ThesInflection*) { return 0; }
int BaseNone(const uint8_t*, uint8_t**, const ThesInflection**) { return 0; }
int RejectNone(const uint16_t*, int, int) { return 0; }
int AcceptNone(const uint16_t*, const ThesInflection*, const uint8_t*, int) { return 0; }
const ThesInflection* RecordNone(int, int, const int*, const ThesInflection* const*) { return nullptr; }

ThesRoutines g_routines = {InflectNone, BaseNone, RejectNone, AcceptNone, RecordNone, ThesEnglishNamer};

// Bit reading through the block cache.
class BitReader {
 public:
  explicit BitReader(long bit, bool* failed = &g_thes.failed) : bit_(bit), failed_(failed) {}
  // Reads whole runs of a byte's bits at a time.
  unsigned long Get(int bits) {
    // Up to 32 bits within one block come from one five-byte load.
    const long first = g_thes.section + (bit_ >> 3);
    const long in_block = first % kBlockSize;
    if (bits > 0 && bits <= 32 && in_block + 5 <= kBlockSize) {
      const uint8_t* d = Data(first / kBlockSize);
      const int off = static_cast<int>(bit_ & 7);
      bit_ += bits;
      if (d == nullptr) return 0;
      const uint8_t* b = d + in_block;
      const uint64_t five = (uint64_t{b[0]} << 32) | (uint64_t{b[1]} << 24) | (uint64_t{b[2]} << 16) |
                            (uint64_t{b[3]} << 8) | uint64_t{b[4]};
      return static_cast<unsigned long>((five >> (40 - off - bits)) & ((uint64_t{1} << bits) - 1));
    }
    unsigned long v = 0;
    while (bits > 0) {
      long byte = g_thes.section + (bit_ >> 3);
      const uint8_t* d = Data(byte / kBlockSize);
      int off = static_cast<int>(bit_ & 7);
      int take = std::min(bits, 8 - off);
      unsigned chunk = d == nullptr ? 0 : (d[byte % kBlockSize] >> (8 - off - take)) & ((1u << take) - 1);
      v = (v << take) | chunk;
      bit_ += take;
      bits -= take;
    }
    return v;
  }
  unsigned long Run() {
    unsigned long total = 0, g;
    int guard = 0;
    do {
      g = Get(4);
      total += g;
    } while (g == 15 && ++guard < 4096);
    return total;
  }
  unsigned Byte() { return static_cast<unsigned>(Get(8)); }
  unsigned Word16() {
    unsigned lo = Byte();
    return lo | (Byte() << 8);
  }
  long position() const { return bit_; }
  // Whether the next `bits` bits lie in the file block of the next one.
  bool InOneBlock(int bits) const {
    return (g_thes.section + (bit_ >> 3)) / kBlockSize ==
           (g_thes.section + ((bit_ + bits - 1) >> 3)) / kBlockSize;
  }
  void Seek(long bit) { bit_ = bit; }
  void Skip(long bits) { bit_ += bits; }
  // Skips `bits` bits that a read would have taken, reaching every block
  // they lie in as that read would: an unreadable one fails the search.
  void SkipRead(long bits) {
    if (bits <= 0) return;
    const long first = (g_thes.section + (bit_ >> 3)) / kBlockSize;
    const long last = (g_thes.section + ((bit_ + bits - 1) >> 3)) / kBlockSize;
    for (long b = first; b <= last && !*failed_; ++b) Data(b);
    bit_ += bits;
  }

 private:
  // The file block, through the cache; nullptr (and the search failed) when
  // it could not be read.
  const uint8_t* Data(long block) {
    if (block != block_ || data_ == nullptr) {
      data_ = *failed_ ? nullptr : SectionData(block);
      block_ = block;
      if (data_ == nullptr) *failed_ = true;
    }
    return data_;
  }
  // A block through the thesaurus's copies, read through the block cache
  // when not copied yet.
  static const uint8_t* SectionData(long block) {
    SectionCopies& copies = g_thes.section_copies;
    if (!copies.bytes) {
      try {
        copies.block.assign(kSectionBlocks, -1);
        copies.bytes.reset(new uint8_t[kSectionBlocks * kBlockSize]);
      } catch (const std::bad_alloc&) {
        copies.block.clear();
        return SpellBlockGet(block, g_thes.lex->file, kBlockRead | kPriorityLexicon);
      }
    }
    const size_t slot = static_cast<size_t>(block) % kSectionBlocks;
    uint8_t* copy = copies.bytes.get() + slot * kBlockSize;
    if (copies.block[slot] == block) return copy;
    const uint8_t* d = SpellBlockGet(block, g_thes.lex->file, kBlockRead | kPriorityLexicon);
    if (d == nullptr) return nullptr;
    std::memcpy(copy, d, kBlockSize);
    copies.block[slot] = block;
    return copy;
  }
  long bit_;
  bool* failed_;
  long block_ = -1;
  const uint8_t* data_ = nullptr;
};

long TableOffset(const std::vector<unsigned>& table, const std::vector<unsigned>& wraps, size_t i,
                 long base) {
  long wraps_before = 0;
  for (unsigned w : wraps)
    if (w <= i) ++wraps_before;
  return table[i] + base + 65536L * wraps_before;
}

// Skips one meaning at the reader's position.
void SkipMeaning(BitReader& r) {
  const uint16_t* h = g_thes.h;
  unsigned header = static_cast<unsigned>(r.Get(h[13]));
  unsigned long synonyms = 0;
  for (int g = 0; g < kThesGroups; ++g)
    if (g == 0 || (header & (16u << (g - 1))) != 0) synonyms += r.Run();
  r.Skip(static_cast<long>(synonyms) * h[12]);
  if ((h[1] & kThesGlosses) != 0) r.Skip(8L * r.Byte());
}

// The bit positions of the meanings of word `number`, read from the file;
// false when it has none.
bool EntryMeaningsDirect(long number, std::vector<long>* out) {
  out->clear();
  long g = number >> 8;
  if (g < 0 || static_cast<size_t>(g) + 1 >= g_thes.groups.size()) return false;
  long start = g_thes.groups[static_cast<size_t>(g)];
  long end = g_thes.groups[static_cast<size_t>(g) + 1];
  if (end <= start) return false;
  BitReader r(start * 8);
  int k = static_cast<int>(number & 255);
  int before = 0;
  bool has = false;
  for (int i = 0; i < 256; ++i) {
    unsigned b = static_cast<unsigned>(r.Get(1));
    if (i < k) before += static_cast<int>(b);
    if (i == k) has = b != 0;
  }
  if (!has) return false;
  const bool layout_b = (g_thes.h[1] & kThesLayoutB) != 0;
  const int limit = g_thes.limit;
  for (int e = 0; e <= before && !g_thes.failed; ++e) {
    if (!layout_b) {
      unsigned long m = r.Run();
      for (unsigned long i = 0; i < m && !g_thes.failed; ++i) {
        if (e == before && static_cast<int>(out->size()) < limit) out->push_back(r.position());
        SkipMeaning(r);
      }
      continue;
    }
    const int bits = g_thes.h[14];
    if (bits < 2 || bits > 31) return false;
    for (int guard = 0; guard < 65536; ++guard) {
      unsigned long v = r.Get(bits);
      bool last = (v >> (bits - 1)) & 1;
      v &= ~(1UL << (bits - 1));
      if (e == before && static_cast<int>(out->size()) < limit) {
        size_t block = v / kThesMeaningsPerBlock;
        if (block < g_thes.blocks.size()) {
          BitReader m(g_thes.blocks[block] * 8);
          for (unsigned long i = 0; i < v % kThesMeaningsPerBlock; ++i) SkipMeaning(m);
          out->push_back(m.position());
        }
      }
      if (last) break;
    }
  }
  return !g_thes.failed && !out->empty();
}

// The position of meaning `v` of the meaning index (layout B) through the
// block's known positions; false when the block is damaged there.
bool IndexedMeaning(unsigned long v, long* bit, bool* failed) {
  const size_t block = v / kThesMeaningsPerBlock;
  const size_t place = v % kThesMeaningsPerBlock;
  std::vector<BlockMeanings>& all = g_thes.block_meanings;
  if (all.size() != g_thes.blocks.size()) all.assign(g_thes.blocks.size(), BlockMeanings());
  BlockMeanings& b = all[block];
  if (b.bits.empty() && !b.damaged) b.bits.push_back(g_thes.blocks[block] * 8);
  while (b.bits.size() <= place && !b.damaged) {
    bool local = false;
    BitReader m(b.bits.back(), &local);
    SkipMeaning(m);
    if (local)
      b.damaged = true;
    else
      b.bits.push_back(m.position());
  }
  if (b.bits.size() <= place) {
    *failed = true;
    return false;
  }
  *bit = b.bits[place];
  return true;
}

// Decodes every entry of word group g into its index; false (the group
// marked for direct reads) when any part of it cannot be read.
bool IndexGroup(size_t g, GroupIndex* index) {
  index->state = GroupIndex::kDirect;
  const long start = g_thes.groups[g];
  const long end = g_thes.groups[g + 1];
  if (end <= start) return false;
  bool failed = false;
  BitReader r(start * 8, &failed);
  bool present[256];
  for (bool& p : present) p = r.Get(1) != 0;
  if (failed) return false;
  const bool layout_b = (g_thes.h[1] & kThesLayoutB) != 0;
  const int bits = g_thes.h[14];
  if (layout_b && (bits < 2 || bits > 31)) return false;
  for (int k = 0; k < 256 && !failed; ++k) {
    index->start[k] = static_cast<uint32_t>(index->bits.size());
    if (!present[k]) continue;
    if (!layout_b) {
      const unsigned long m = r.Run();
      for (unsigned long i = 0; i < m && !failed; ++i) {
        index->bits.push_back(r.position());
        SkipMeaning(r);
      }
      continue;
    }
    for (int guard = 0; guard < 65536 && !failed; ++guard) {
      unsigned long v = r.Get(bits);
      const bool last = (v >> (bits - 1)) & 1;
      v &= ~(1UL << (bits - 1));
      long bit = 0;
      if (v / kThesMeaningsPerBlock < g_thes.blocks.size() && IndexedMeaning(v, &bit, &failed))
        index->bits.push_back(bit);
      if (last) break;
    }
  }
  if (failed || index->bits.size() > UINT32_MAX) {
    index->bits.clear();
    return false;
  }
  index->start[256] = static_cast<uint32_t>(index->bits.size());
  index->state = GroupIndex::kReady;
  return true;
}

// The bit positions of the meanings of word `number`; false when it has
// none. A group is decoded whole on its first look-up and answered from
// memory after that.
bool EntryMeanings(long number, std::vector<long>* out) {
  out->clear();
  if (g_thes.failed) return false;  // nothing more can be read in this search
  const long g = number >> 8;
  if (g < 0 || static_cast<size_t>(g) + 1 >= g_thes.groups.size()) return false;
  std::vector<GroupIndex>& all = g_thes.group_index;
  if (all.size() + 1 != g_thes.groups.size()) {
    try {
      all.assign(g_thes.groups.size() - 1, GroupIndex());
    } catch (const std::bad_alloc&) {
      all.clear();
      return EntryMeaningsDirect(number, out);
    }
  }
  GroupIndex& index = all[static_cast<size_t>(g)];
  if (index.state == GroupIndex::kUnread) {
    try {
      IndexGroup(static_cast<size_t>(g), &index);
    } catch (const std::bad_alloc&) {
      index = GroupIndex();
      index.state = GroupIndex::kDirect;
    }
  }
  if (index.state == GroupIndex::kDirect) return EntryMeaningsDirect(number, out);
  const size_t k = static_cast<size_t>(number & 255);
  const uint32_t from = index.start[k];
  const uint32_t to =
      std::min<uint32_t>(index.start[k + 1], from + static_cast<uint32_t>(std::max(g_thes.limit, 0)));
  if (to <= from) return false;
  out->assign(index.bits.begin() + from, index.bits.begin() + to);
  return !g_thes.failed && !out->empty();
}

inline constexpr int kGlossPeek = 10;

// One gloss symbol read a bit at a time from the codes of each length in
// turn, up to `end`: the symbol, or -1 when the bits end first or match no
// code.
int GlossSymbol(BitReader& r, long end) {
  unsigned long code = 0, first = 0;
  size_t index = 0;
  for (size_t len = 0; len < g_thes.gloss_counts.size() && r.position() < end; ++len) {
    code |= r.Get(1);
    unsigned long count = g_thes.gloss_counts[len] + (len + 1 == g_thes.gloss_counts.size() ? 1 : 0);
    if (code - first < count) {
      size_t at = index + (code - first);
      return at < g_thes.gloss_symbols.size() ? g_thes.gloss_symbols[at] : 0;
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;
}

// Fills the gloss steps: GlossSymbol run over every kGlossPeek-bit pattern.
void GlossStepsBuild() {
  Thesaurus& t = g_thes;
  t.gloss_steps.assign(size_t{1} << kGlossPeek, Thesaurus::GlossStep{});
  for (unsigned p = 0; p < (1u << kGlossPeek); ++p) {
    Thesaurus::GlossStep& step = t.gloss_steps[p];
    unsigned long code = 0, first = 0;
    size_t index = 0;
    size_t len = 0;
    for (; len < t.gloss_counts.size() && len < static_cast<size_t>(kGlossPeek); ++len) {
      code |= (p >> (kGlossPeek - 1 - len)) & 1u;
      unsigned long count = t.gloss_counts[len] + (len + 1 == t.gloss_counts.size() ? 1 : 0);
      if (code - first < count) {
        size_t at = index + (code - first);
        step.symbol = static_cast<int16_t>(at < t.gloss_symbols.size() ? t.gloss_symbols[at] : 0);
        step.length = static_cast<uint8_t>(len + 1);
        break;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    // Every length tried without a match: no symbol, whatever follows.
    if (step.length == 0 && len == t.gloss_counts.size())
      step.length = static_cast<uint8_t>(std::max<size_t>(len, 1));
  }
}

// Decodes a gloss of `n` bytes into `out` (bounded).
void ReadGloss(BitReader& r, unsigned n, std::string* out) {
  long end = r.position() + 8L * n;
  out->clear();
  const std::vector<Thesaurus::GlossStep>& steps = g_thes.gloss_steps;
  while (r.position() < end) {
    int symbol = -1;
    const long left = end - r.position();
    // The first bits of the code decide most symbols at once; bits the
    // gloss does not reach decide nothing.
    bool decided = false;
    if (!steps.empty() && r.InOneBlock(kGlossPeek)) {
      const long at = r.position();
      const Thesaurus::GlossStep step = steps[r.Get(kGlossPeek)];
      r.Seek(at);
      if (step.length != 0) {
        decided = true;
        if (step.length <= left) {
          symbol = step.symbol;
          r.Skip(step.length);
        }
      } else if (left <= kGlossPeek) {
        decided = true;
      }
    }
    if (!decided) symbol = GlossSymbol(r, end);
    if (symbol <= 0) break;
    if (symbol < 129) {
      out->push_back(static_cast<char>(symbol));
    } else if (static_cast<size_t>(symbol - 129) < g_thes.gloss_words.size()) {
      if (!out->empty() && out->back() != ' ') out->push_back(' ');
      *out += g_thes.gloss_words[static_cast<size_t>(symbol - 129)];
      out->push_back(' ');
    }
    if (out->size() > 120) break;
  }
  while (!out->empty() && out->back() == ' ') out->pop_back();
  r.Seek(end);
}

// Reads a meaning's synonyms' word numbers from the reader, which stands
// at their start.
void ReadSynonyms(BitReader& r, MeaningData* m) {
  const uint16_t* h = g_thes.h;
  for (int g = 0; g < kThesGroups; ++g)
    for (unsigned long i = 0; i < m->counts[g] && !g_thes.failed; ++i) {
      long n = static_cast<long>(r.Get(h[12]));
      if (m->groups[g].size() < 4096) m->groups[g].push_back(n);
    }
  m->synonyms_read = true;
}

// Reads the meaning at `bit`; its synonyms too when `synonyms` is set, else
// their bits are passed over (through the blocks a read would reach) and
// ReadSynonyms reads them when asked.
void ReadMeaning(long bit, MeaningData* m, bool synonyms) {
  const uint16_t* h = g_thes.h;
  BitReader r(bit);
  unsigned header = static_cast<unsigned>(r.Get(h[13]));
  m->part_of_speech = static_cast<int>(header & 15);
  unsigned long total = 0;
  for (int g = 0; g < kThesGroups; ++g) {
    m->present[g] = g == 0 || (header & (16u << (g - 1))) != 0;
    if (m->present[g]) m->counts[g] = r.Run();
    total += m->counts[g];
  }
  m->synonyms_bit = r.position();
  if (synonyms) {
    ReadSynonyms(r, m);
  } else {
    r.SkipRead(static_cast<long>(total) * h[12]);
  }
  if ((h[1] & kThesGlosses) != 0) ReadGloss(r, r.Byte(), &m->gloss);
}

// The meaning at `bit`, decoded or from the memo, with its synonyms when
// `synonyms` is set; valid until the next call.
// Nothing is remembered from a search that could not read its data.
const MeaningData& Meaning(long bit, bool synonyms = false) {
  static MeaningData scratch;
  std::vector<MeaningMemo>& memo = g_thes.meaning_memo;
  if (!g_thes.failed && memo.empty()) {
    try {
      memo.resize(kMeaningMemo);
    } catch (const std::bad_alloc&) {
      memo.clear();
    }
  }
  if (g_thes.failed || memo.empty()) {
    scratch.Clear();
    ReadMeaning(bit, &scratch, true);
    return scratch;
  }
  MeaningMemo& slot = memo[static_cast<size_t>(bit) % memo.size()];
  if (slot.bit == bit) {
    if (synonyms && !slot.data.synonyms_read) {
      BitReader r(slot.data.synonyms_bit);
      ReadSynonyms(r, &slot.data);
      if (g_thes.failed) slot.bit = -1;
    }
    return slot.data;
  }
  slot.data.Clear();
  ReadMeaning(bit, &slot.data, synonyms);
  slot.bit = g_thes.failed ? -1 : bit;
  return slot.data;
}

// Writes the meaning line of a produced meaning into `out` (kLineMax bytes
// at least); its part of speech.
int MeaningLine(const Produced& p, int number, uint8_t* out) {
  const MeaningData& m = Meaning(p.bit);
  if (m.part_of_speech > 13) SpellErrorPost(kErrNoSearch, kLocThesaurus);
  uint8_t record[kLineMax];
  const Candidate* c = p.candidate >= 0 ? &g_thes.candidates[static_cast<size_t>(p.candidate)] : nullptr;
  static const std::string kNone;
  const std::string& base = c != nullptr ? c->word : kNone;
  const std::string& gloss = m.gloss;  // the memo's: the namer runs before any other meaning is read
  ThesMeaningRecord rec{static_cast<uint8_t>(m.part_of_speech + 1),
                        static_cast<uint8_t>(c != nullptr && c->record != nullptr ? c->record->code : 0),
                        reinterpret_cast<const uint8_t*>(base.c_str()),
                        reinterpret_cast<const uint8_t*>(gloss.c_str())};
  if ((g_thes.control & kControlNoNamer) != 0) {
    size_t at = 0;
    record[at++] = rec.part_of_speech_plus_one;
    record[at++] = rec.code;
    for (char ch : base.substr(0, 60)) record[at++] = static_cast<uint8_t>(ch);
    record[at++] = 0;
    for (char ch : gloss.substr(0, 120)) record[at++] = static_cast<uint8_t>(ch);
    record[at++] = 0;
    std::memcpy(out, record, at);
    return m.part_of_speech;
  }
  g_routines.namer(reinterpret_cast<const uint8_t*>(g_thes.word.c_str()), out, number, rec);
  return m.part_of_speech;
}

// The word number of a folded word in the lexicon, or -1.
// The current search's answer for a folded word, or null.
const WordAnswer* AnswerOf(const uint8_t* folded) {
  const Thesaurus& t = g_thes;
  if (t.answers.empty()) return nullptr;
  const SpellState& state = State();
  if (t.answers_phon != state.active_phon || t.answers_language != state.active_language) return nullptr;
  const std::string_view w = reinterpret_cast<const char*>(folded);
  for (const WordAnswer& a : t.answers)
    if (a.Is(w)) return &a;
  return nullptr;
}

// Keeps an answer for the rest of the search.
void KeepAnswer(const uint8_t* folded, bool exists, long number) {
  Thesaurus& t = g_thes;
  const SpellState& state = State();
  if (t.answers_phon != state.active_phon || t.answers_language != state.active_language) {
    t.answers.clear();
    t.answer_next = 0;
    t.answers_phon = state.active_phon;
    t.answers_language = state.active_language;
  }
  const size_t length = std::strlen(reinterpret_cast<const char*>(folded));
  if (length >= static_cast<size_t>(kMaxWord)) return;  // asked afresh each time
  WordAnswer* a = nullptr;
  if (t.answers.size() < kWordAnswers) {
    try {
      a = &t.answers.emplace_back();
    } catch (const std::bad_alloc&) {
      t.answers.clear();
      t.answer_next = 0;
      return;
    }
  } else {
    a = &t.answers[t.answer_next];
    t.answer_next = (t.answer_next + 1) % kWordAnswers;
  }
  a->length = static_cast<uint8_t>(length);
  std::memcpy(a->word, folded, length);
  a->exists = exists;
  a->number = number;
}

bool TextIndexFind(const uint8_t* folded, long* number, bool* plain);
bool SurelyAbsent(const uint8_t* folded, const uint8_t* encoded, int length);
int CodeForSearch(const uint8_t* folded, uint8_t* enc, int size, bool* absent, bool* keyed);
void TakeBlockOf(long number);
void TakeSearchedBlock(const uint8_t* encoded, int length);

long WordNumber(const uint8_t* folded) {
  if (const WordAnswer* a = AnswerOf(folded); a != nullptr && a->number != kLexNumberUnknown)
    return a->number;
  long indexed = -1;
  bool plain = false;
  if (TextIndexFind(folded, &indexed, &plain)) return indexed;
  QmLex& lex = *g_thes.lex;
  uint8_t enc[kEncodedMax];
  bool absent = false, keyed = true;
  int len = CodeForSearch(folded, enc, sizeof enc, &absent, &keyed);
  if (len <= 0) return -1;
  long found = absent ? -1 : LexiconNumberOf(lex, enc, len);
  TakeBlockOf(found);
  if (!absent && found < 0) TakeSearchedBlock(enc, len);
  RuleSlots& rules = SpellRules();
  if (found >= 0 || len < 2 || rules.loose_pass == nullptr || rules.loose_compare == nullptr ||
      rules.loose_pass(folded) == 0)
    return found;
  // The loose pass walks the words of the sound key.
  if (!keyed && SpellEncodeWord(folded, enc, sizeof enc, false) != len) return found;
  std::vector<uint8_t> key(enc, enc + 2);
  LexiconWalk(lex, key, [&](const uint8_t* w, int l, const uint8_t*, int, long number) {
    if (l < 2 || w[0] != enc[0] || w[1] != enc[1]) return false;
    uint8_t visited[kEncodedMax];
    if (l >= kEncodedMax) return true;
    std::memcpy(visited, w, static_cast<size_t>(l));
    visited[l] = 0;
    int r = rules.loose_compare(enc, visited);
    if (r == 0) found = number;
    return r > 0;
  });
  return found;
}

// The first case flag of a stored flag list (1 when it has none).
int FirstCaseFlag(const uint8_t* flags, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (flags[k] < 128) return flags[k];
  return 1;
}

// Forgets the kept words of every block, and so the index of their texts.
void ForgetNumberWords() {
  Thesaurus& t = g_thes;
  t.words->number_blocks.clear();
  t.words->number_long.clear();
  t.words->text_index.clear();
  t.words->text_whole.clear();
  t.words->whole_blocks = 0;
}

inline constexpr uint32_t kTextPlain = 1u << 31;

uint32_t TextHash(const char* text, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t k = 0; k < length; ++k) h = (h ^ static_cast<uint8_t>(text[k])) * 16777619u;
  return h ^ (h >> 15);
}

// The kept text of a word number that lies in a taken block.
std::string_view KeptText(const NumberWord& w) {
  if (w.length == NumberWord::kLong) {
    uint32_t index = 0;
    std::memcpy(&index, w.text, sizeof index);
    return g_thes.words->number_long[index];
  }
  return std::string_view(w.text, w.length == NumberWord::kNone ? 0 : w.length);
}

// The word number and plainness of a folded word through the text index;
// false when it is not there (the lexicon may hold it still).
bool TextIndexFind(const uint8_t* folded, long* number, bool* plain) {
  const Thesaurus& t = g_thes;
  if (t.words->text_index.empty() || t.words->text_phon != State().active_phon ||
      t.words->text_language != State().active_language || t.words->number_phon != t.words->text_phon)
    return false;
  const char* text = reinterpret_cast<const char*>(folded);
  const size_t length = std::strlen(text);
  const uint32_t h = TextHash(text, length);
  const size_t mask = t.words->text_index.size() - 1;
  const size_t in_head = std::min(length, LexTextWords::TextSlot::kHead);
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const LexTextWords::TextSlot& slot = t.words->text_index[at];
    if (slot.word == 0) return false;
    if (slot.length != length || std::memcmp(slot.head, text, in_head) != 0) continue;
    const long n = static_cast<long>(slot.word & ~kTextPlain) - 1;
    if (length > LexTextWords::TextSlot::kHead) {
      const size_t block = static_cast<size_t>(n / kPlacesPerBlock);
      if (block >= t.words->number_blocks.size() || !t.words->number_blocks[block]) return false;
      if (KeptText(t.words->number_blocks[block][static_cast<size_t>(n % kPlacesPerBlock)]) !=
          std::string_view(text, length))
        continue;
    }
    *number = n;
    *plain = (slot.word & kTextPlain) != 0;
    return true;
  }
}

// Whether a stored flag list makes a word plain, as the word query reads it
// (no flags standing for flag 1).
bool PlainFlags(const uint8_t* flags, size_t count) {
  if (count == 0) return true;
  for (size_t k = 0; k < count; ++k)
    if (flags[k] == 1 || flags[k] == 2) return true;
  return false;
}

// Puts the taken words of a decoded block into the text index where their
// texts code back to their entries and a search of the lexicon reaches the
// block: its entries below the next block's index word.
void IndexBlockTexts(QmLex& lex, long block, const LexDecodedBlock& slot) {
  Thesaurus& t = g_thes;
  const QmPhon* phon = State().active_phon;
  if (phon == nullptr || phon != t.words->number_phon || lex.index_start.size() != 257 ||
      static_cast<size_t>(lex.block_count) != lex.index_words.entries.size() ||
      static_cast<long>(lex.block_count) * kPlacesPerBlock >= static_cast<long>(kTextPlain))
    return;
  const LexWordList& list = slot.words;
  const LexWordList& index = lex.index_words;
  const size_t b = static_cast<size_t>(block);
  // The block's first word is its index word, the last below the next one.
  const LexWordList::Entry& head = index.entries[b];
  const LexWordList::Entry& first = list.entries.front();
  if (head.length != first.length || head.flag_count != first.flag_count ||
      std::memcmp(index.bytes.data() + head.at, list.bytes.data() + first.at,
                  static_cast<size_t>(head.length) + head.flag_count) != 0)
    return;
  if (b + 1 < index.entries.size()) {
    const LexWordList::Entry& last = list.entries.back();
    const LexWordList::Entry& next = index.entries[b + 1];
    const uint8_t* lw = list.bytes.data() + last.at;
    const uint8_t* nw = index.bytes.data() + next.at;
    const size_t n = std::min(last.length, next.length);
    const int c = std::memcmp(lw, nw, n);
    if (!(c < 0 || (c == 0 && last.length < next.length))) return;
  }
  if (t.words->text_phon != phon || t.words->text_language != State().active_language) {
    t.words->text_index.clear();
    t.words->text_whole.clear();
    t.words->whole_blocks = 0;
    t.words->text_phon = phon;
    t.words->text_language = State().active_language;
  }
  if (t.words->text_index.empty()) {
    // More slots than word places: a probe always meets an empty slot.
    size_t size = 8;
    while (size <= static_cast<size_t>(lex.block_count) * kPlacesPerBlock) size *= 2;
    t.words->text_index.assign(size, LexTextWords::TextSlot{});
    t.words->text_whole.assign(static_cast<size_t>(lex.block_count), 0);
    t.words->whole_blocks = 0;
  }
  bool whole = true;
  const bool fixed = (lex.flags & kLexFixedKey) != 0;
  const size_t mask = t.words->text_index.size() - 1;
  const NumberWord* words = t.words->number_blocks[b].get();
  // The texts that code back to their entries, with their hashes: their
  // slots are asked of the memory while the rest are coded.
  uint32_t hashes[kPlacesPerBlock];
  bool coded[kPlacesPerBlock] = {};
  for (size_t k = 0; k < list.entries.size(); ++k) {
    const NumberWord& w = words[k];
    if (w.length == NumberWord::kNone) continue;
    const std::string_view text = KeptText(w);
    const LexWordList::Entry& e = list.entries[k];
    const uint8_t* stored = list.bytes.data() + e.at;
    // The text must code back to the entry, and no other: then a search
    // for the text's coding finds this entry.
    uint8_t folded[kMaxWord + 1];
    if (text.size() >= sizeof folded || text.find('\0') != std::string_view::npos) {
      whole = false;
      continue;
    }
    std::memcpy(folded, text.data(), text.size());
    folded[text.size()] = 0;
    uint8_t enc[kEncodedMax];
    const int n = SpellEncodeWord(folded, enc, sizeof enc, fixed);
    if (n != e.length || std::memcmp(enc, stored, static_cast<size_t>(n)) != 0) {
      whole = false;
      continue;
    }
    coded[k] = true;
    hashes[k] = TextHash(text.data(), text.size());
    __builtin_prefetch(&t.words->text_index[hashes[k] & mask], 1);
  }
  for (size_t k = 0; k < list.entries.size(); ++k) {
    if (!coded[k]) continue;
    const std::string_view text = KeptText(words[k]);
    const size_t in_head = std::min(text.size(), LexTextWords::TextSlot::kHead);
    size_t at = hashes[k] & mask;
    bool twice = false;
    for (; t.words->text_index[at].word != 0; at = (at + 1) & mask) {
      const LexTextWords::TextSlot& other = t.words->text_index[at];
      if (other.length != text.size() || std::memcmp(other.head, text.data(), in_head) != 0) continue;
      const long on = static_cast<long>(other.word & ~kTextPlain) - 1;
      const NumberWord* in = t.words->number_blocks[static_cast<size_t>(on / kPlacesPerBlock)].get();
      if (in != nullptr && KeptText(in[static_cast<size_t>(on % kPlacesPerBlock)]) == text) {
        twice = true;
        break;
      }
    }
    if (twice) {
      whole = false;
      continue;
    }
    const LexWordList::Entry& e = list.entries[k];
    const uint8_t* flags =
        k == 0 ? index.bytes.data() + head.at + head.length : list.bytes.data() + e.at + e.length;
    const size_t flag_count = k == 0 ? head.flag_count : e.flag_count;
    const uint32_t number =
        static_cast<uint32_t>(static_cast<long>(b) * kPlacesPerBlock + static_cast<long>(k));
    LexTextWords::TextSlot& put = t.words->text_index[at];
    put.word = (number + 1) | (PlainFlags(flags, flag_count) ? kTextPlain : 0);
    put.length = static_cast<uint8_t>(text.size());
    std::memcpy(put.head, text.data(), in_head);
  }
  // Entries of fewer than two bytes are no word's coding.
  for (size_t k = 0; k < list.entries.size() && whole; ++k)
    if (list.entries[k].length >= 2 && words[k].length == NumberWord::kNone) whole = false;
  const uint8_t was = t.words->text_whole[b];
  t.words->text_whole[b] = whole ? 1 : 0;
  t.words->whole_blocks = t.words->whole_blocks - was + (whole ? 1 : 0);
}

// Whether the lexicon surely does not hold a folded word of the given
// coding: the coding decodes back to the word, and the block a search
// would look in has all its words in the text index, which does not have
// this one (asked just before).
bool SurelyAbsent(const uint8_t* folded, const uint8_t* encoded, int length) {
  const Thesaurus& t = g_thes;
  const QmPhon* phon = State().active_phon;
  if (t.words->text_whole.empty() || phon == nullptr || t.words->text_phon != phon ||
      t.words->text_language != State().active_language || t.words->number_phon != phon || length < 2)
    return false;
  const std::string text = SpellDecodeCodes(*phon, encoded + 2, encoded + length);
  if (text != reinterpret_cast<const char*>(folded)) return false;
  const int block = LexiconBlockOf(*t.lex, encoded, length);
  return block >= 0 && static_cast<size_t>(block) < t.words->text_whole.size() &&
         t.words->text_whole[static_cast<size_t>(block)] != 0;
}

// Whether every block of the lexicon has all its words in the text index,
// under the active phonetics and language.
bool AllBlocksWhole() {
  const Thesaurus& t = g_thes;
  const QmPhon* phon = State().active_phon;
  return !t.words->text_whole.empty() && t.words->whole_blocks == t.words->text_whole.size() &&
         t.words->text_whole.size() == static_cast<size_t>(t.lex->block_count) && phon != nullptr &&
         t.words->text_phon == phon && t.words->text_language == State().active_language &&
         t.words->number_phon == phon;
}

// Codes a folded word for a lexicon search into `enc`: its length, or -1
// where it has no coding; *absent where the lexicon surely does not hold it
// (asked of the text index just before). With every block whole a word
// whose letter codes decode back to it is in no block wherever its sound
// key would put it: its key is not worked out, and *keyed is cleared.
int CodeForSearch(const uint8_t* folded, uint8_t* enc, int size, bool* absent, bool* keyed) {
  const bool fixed = (g_thes.lex->flags & kLexFixedKey) != 0;
  *absent = false;
  *keyed = true;
  if (AllBlocksWhole()) {
    // The letter codes do not depend on the key.
    const int n = SpellEncodeWord(folded, enc, size, true);
    if (n < 0) return n;
    if (n >= 2 &&
        SpellCodesDecodeTo(*State().active_phon, enc + 2, enc + n, reinterpret_cast<const char*>(folded))) {
      *absent = true;
      *keyed = fixed;
      return n;
    }
    if (fixed) return n;
  }
  const int n = SpellEncodeWord(folded, enc, size, fixed);
  if (n > 0) *absent = SurelyAbsent(folded, enc, n);
  return n;
}

// Takes the words of data block `block` from the lexicon's decoding of it,
// when that holds the block whole; nothing is read from the file.
void TakeNumberBlock(QmLex& lex, long block, const QmPhon& phon) {
  Thesaurus& t = g_thes;
  if (lex.decoded.empty()) return;
  const LexDecodedBlock& slot = lex.decoded[static_cast<size_t>(block) % lex.decoded.size()];
  if (slot.block != block || slot.scan || slot.words.entries.empty() ||
      slot.words.entries.size() > static_cast<size_t>(kPlacesPerBlock))
    return;
  try {
    if (t.words->number_blocks.size() != static_cast<size_t>(lex.block_count)) {
      ForgetNumberWords();
      t.words->number_blocks.resize(static_cast<size_t>(lex.block_count));
    }
    NumberBlock words(new NumberWord[kPlacesPerBlock]);
    const LexWordList& list = slot.words;
    for (size_t k = 0; k < list.entries.size(); ++k) {
      const LexWordList::Entry& e = list.entries[k];
      if (e.length < 2) continue;
      const uint8_t* w = list.bytes.data() + e.at;
      NumberWord& out = words[k];
      out.flag = static_cast<uint8_t>(FirstCaseFlag(w + e.length, e.flag_count));
      const std::string text = SpellDecodeCodes(phon, w + 2, w + e.length);
      if (text.size() <= NumberWord::kInline) {
        out.length = static_cast<uint8_t>(text.size());
        std::memcpy(out.text, text.data(), text.size());
      } else {
        const uint32_t index = static_cast<uint32_t>(t.words->number_long.size());
        t.words->number_long.push_back(text);
        out.length = NumberWord::kLong;
        std::memcpy(out.text, &index, sizeof index);
      }
    }
    t.words->number_blocks[static_cast<size_t>(block)] = std::move(words);
    IndexBlockTexts(lex, block, slot);
  } catch (const std::bad_alloc&) {
    ForgetNumberWords();
  }
}

// Takes the words of the block a search for a coding looked in without
// finding it: once its words are indexed, a later word that would lie there
// is known absent without a search.
void TakeSearchedBlock(const uint8_t* encoded, int length) {
  const int block = LexiconBlockOf(*g_thes.lex, encoded, length);
  if (block >= 0) TakeBlockOf(static_cast<long>(block) * kPlacesPerBlock);
}

// Takes the words of a block a search found a word in, so that its words'
// texts are indexed.
void TakeBlockOf(long number) {
  Thesaurus& t = g_thes;
  const QmPhon* phon = State().active_phon;
  if (number < 0 || phon == nullptr || number / kPlacesPerBlock >= t.lex->block_count) return;
  if (phon != t.words->number_phon) {
    ForgetNumberWords();
    t.words->number_phon = phon;
  }
  const size_t block = static_cast<size_t>(number / kPlacesPerBlock);
  if (block < t.words->number_blocks.size() && t.words->number_blocks[block]) return;
  TakeNumberBlock(*t.lex, static_cast<long>(block), *phon);
}

// The text of word number `number` under the looked-up word's case, and its
// stored case flag; false when the number is invalid. A block's words are
// read from the lexicon once and answered from the thesaurus's copy after.
bool WordOfNumber(long number, std::string* folded, int* flag) {
  Thesaurus& t = g_thes;
  QmLex& lex = *t.lex;
  long block = number / kPlacesPerBlock;
  const QmPhon* phon = State().active_phon;
  if (number < 0 || block >= lex.block_count || phon == nullptr) return false;
  if (phon != t.words->number_phon) {
    ForgetNumberWords();
    t.words->number_phon = phon;
  }
  if (static_cast<size_t>(block) < t.words->number_blocks.size() &&
      t.words->number_blocks[static_cast<size_t>(block)]) {
    const NumberWord& w =
        t.words->number_blocks[static_cast<size_t>(block)][static_cast<size_t>(number % kPlacesPerBlock)];
    if (w.length == NumberWord::kNone) return false;
    if (w.length == NumberWord::kLong) {
      uint32_t index = 0;
      std::memcpy(&index, w.text, sizeof index);
      *folded = t.words->number_long[index];
    } else {
      folded->assign(w.text, w.length);
    }
    *flag = w.flag;
    return true;
  }
  // One search asks for many synonyms: their buffers are kept between calls.
  static std::vector<uint8_t> word, flags;
  if (!LexiconEntryOf(lex, number, &word, &flags) || word.size() < 2) return false;
  *folded = SpellDecodeCodes(*phon, word.data() + 2, word.data() + word.size());
  *flag = FirstCaseFlag(flags.data(), flags.size());
  TakeNumberBlock(lex, block, *phon);
  return true;
}

// Asks the memory for the kept words of a meaning's synonyms before they
// are listed: each lies in a block of its own, and the reads overlap.
void PrefetchSynonymWords(const MeaningData& m) {
  const Thesaurus& t = g_thes;
  if (State().active_phon != t.words->number_phon) return;
  for (int g = 0; g < kThesGroups; ++g) {
    if ((t.control & (1u << (16 + g))) == 0 || !m.present[g]) continue;
    for (long n : m.groups[g]) {
      const size_t block = static_cast<size_t>(n / kPlacesPerBlock);
      if (n < 0 || block >= t.words->number_blocks.size() || !t.words->number_blocks[block]) continue;
      __builtin_prefetch(&t.words->number_blocks[block][static_cast<size_t>(n % kPlacesPerBlock)]);
    }
  }
}

// Asks the memory for the section bytes of meanings a search is about to
// read, where their blocks are copied: each meaning lies apart, and the reads
// overlap.
void PrefetchMeanings(const std::vector<long>& bits) {
  const SectionCopies& copies = g_thes.section_copies;
  if (!copies.bytes) return;
  for (long bit : bits) {
    const long byte = g_thes.section + (bit >> 3);
    const long block = byte / kBlockSize;
    const size_t slot = static_cast<size_t>(block) % kSectionBlocks;
    if (copies.block[slot] == block)
      __builtin_prefetch(copies.bytes.get() + slot * kBlockSize + byte % kBlockSize);
  }
}

// Produces meanings until `wanted` are produced or the search ends.
void Produce(int wanted) {
  Thesaurus& t = g_thes;
  auto accepts = [&](int pos, const Candidate* c) {
    if (pos < 0 || pos >= 16) return false;
    if (c == nullptr) return (t.control & (1u << pos)) != 0;
    if (g_routines.accept_meaning(t.h, c->record, reinterpret_cast<const uint8_t*>(c->word.c_str()), pos) !=
        0)
      return true;
    // A candidate's parts of speech stand in for the control word's.
    uint32_t parts =
        c->record != nullptr ? static_cast<uint32_t>(c->record->parts_of_speech) : (t.control & 0xFFFF);
    if (parts & 1u) parts |= 2u;
    if (parts & 32u) parts |= 64u | 128u;
    if (parts & 1024u) parts |= 2048u | 4096u;
    if (parts & 128u) parts |= 32u;  // the data does not tell nouns of irregular plural apart
    return (parts & (1u << pos)) != 0;
  };
  while (static_cast<int>(t.produced.size()) < wanted && t.state != Search::kFinished && !t.failed) {
    if (static_cast<int>(t.produced.size()) >= t.limit) {
      t.state = Search::kFinished;
      break;
    }
    if (t.own_next < t.own.size()) {
      long bit = t.own[t.own_next++];
      const MeaningData& m = Meaning(bit);
      if (accepts(m.part_of_speech, nullptr)) t.produced.push_back({bit, -1});
      continue;
    }
    if (t.candidate_next < t.candidates.size()) {
      Candidate& c = t.candidates[t.candidate_next];
      // A noun in -ment or an adverb in -ly adds nothing after a candidate that did.
      if (t.candidate_meaning == 0 && t.candidate_next > 0 && c.record != nullptr &&
          (c.record->code == 15 || c.record->code == 17)) {
        bool earlier = false;
        for (const Produced& p : t.produced) earlier = earlier || p.candidate >= 0;
        if (earlier) {
          ++t.candidate_next;
          continue;
        }
      }
      if (t.candidate_meaning < c.meanings.size()) {
        long bit = c.meanings[t.candidate_meaning++];
        const MeaningData& m = Meaning(bit);
        if (accepts(m.part_of_speech, &c)) t.produced.push_back({bit, static_cast<int>(t.candidate_next)});
        continue;
      }
      ++t.candidate_next;
      t.candidate_meaning = 0;
      continue;
    }
    t.state = Search::kFinished;
  }
}

// Looks the current word up and lists its base-form candidates.
void StartSearch() {
  Thesaurus& t = g_thes;
  t.answers.clear();
  t.answer_next = 0;
  t.produced.clear();
  t.own.clear();
  t.candidates.clear();
  t.own_next = t.candidate_next = t.candidate_meaning = 0;
  t.state = Search::kLookedUp;
  const uint8_t* w = reinterpret_cast<const uint8_t*>(t.word.c_str());
  t.number = WordNumber(w);
  if (t.number < 0 && (t.word_flags & kCaseIrregular) != 0) {
    // An irregular word is taken as it was typed, without a final stop.
    std::string typed = t.typed;
    if (!typed.empty() && typed.back() == '.') typed.pop_back();
    t.number = WordNumber(reinterpret_cast<const uint8_t*>(typed.c_str()));
  }
  if (t.number < 0) {
    if (t.word.find(' ') == std::string::npos) {
      t.state = Search::kFinished;  // a single word that is not found
      return;
    }
    // A phrase: every part must be a word; it has no meanings of its own.
    size_t from = 0;
    while (from <= t.word.size()) {
      size_t to = t.word.find(' ', from);
      std::string part = t.word.substr(from, to == std::string::npos ? std::string::npos : to - from);
      if (!part.empty() && WordNumber(reinterpret_cast<const uint8_t*>(part.c_str())) < 0) {
        t.state = Search::kFinished;
        return;
      }
      if (to == std::string::npos) break;
      from = to + 1;
    }
  }
  if (t.number >= 0 && EntryMeanings(t.number, &t.own)) PrefetchMeanings(t.own);
  uint8_t* words[kThesCandidates] = {};
  for (const ThesInflection*& r : t.base_records) r = nullptr;
  if (static_cast<int>(t.produced.size()) >= t.limit || g_routines.base_forms(w, words, t.base_records) == 0)
    return;
  const bool all_parts = (t.control & 0xFFFF) == 0xFFFF;
  for (int k = 0; k < kThesCandidates - 1 && words[k] != nullptr; ++k) {
    Candidate c;
    c.word = reinterpret_cast<const char*>(words[k]);
    c.number = WordNumber(words[k]);
    if (c.number < 0 || g_routines.reject_base(t.h, k, all_parts ? 1 : 0) != 0) continue;
    c.record = t.base_records[k];
    if (!EntryMeanings(c.number, &c.meanings)) continue;
    PrefetchMeanings(c.meanings);
    t.candidates.push_back(std::move(c));
  }
}

// Copies `s` into the text area at *at; the copy, or null when full.
char* Keep(const std::string& s, size_t* at) {
  std::vector<uint8_t>& area = g_thes.text;
  if (*at + s.size() + 1 > area.size()) return nullptr;
  char* p = reinterpret_cast<char*>(area.data() + *at);
  std::memcpy(p, s.c_str(), s.size() + 1);
  *at += s.size() + 1;
  return p;
}

// Copies a folded word (its first kMaxWord - 1 bytes) as shown under
// `flags` into the text area at *at; the copy, or null when full.
char* KeepShown(const std::string& folded, int flags, size_t* at) {
  // A word held with its typed form shows that form.
  const size_t mark =
      (flags & kCaseIrregular) ? folded.find(static_cast<char>(kTypedFormMark)) : std::string::npos;
  const std::string_view text =
      mark == std::string::npos ? std::string_view(folded) : std::string_view(folded).substr(mark + 1);
  uint8_t f[kMaxWord];
  const size_t n = std::min(text.size(), static_cast<size_t>(kMaxWord - 1));
  std::memcpy(f, text.data(), n);
  f[n] = 0;
  uint8_t out[kDisplayMax];
  QMSPELL_undoflags(f, flags, out);
  const size_t length = std::strlen(reinterpret_cast<const char*>(out));
  std::vector<uint8_t>& area = g_thes.text;
  if (*at + length + 1 > area.size()) return nullptr;
  char* p = reinterpret_cast<char*>(area.data() + *at);
  std::memcpy(p, out, length + 1);
  *at += length + 1;
  return p;
}

// Reads the irregular entries of one block in order: (word, records).
class IrregularBlock {
 public:
  explicit IrregularBlock(size_t block) {
    const Thesaurus& t = g_thes;
    at_ = block < t.irregular_blocks.size() ? static_cast<size_t>(t.irregular_blocks[block]) * 2 : SIZE_MAX;
    left_ = block + 1 == t.irregular_blocks.size() && t.last_block_entries != 0 ? t.last_block_entries
                                                                                : t.per_block;
  }
  // The next entry; false at the block's end or on damage.
  bool Next(std::string* word, std::vector<std::pair<unsigned, unsigned>>* records) {
    if (left_ == 0 || at_ == SIZE_MAX) return false;
    --left_;
    unsigned back = Run();
    if (back > word->size() || damaged_) return false;
    word->resize(word->size() - back);
    for (int guard = 0; guard < 64; ++guard) {
      unsigned i = Run();
      if (damaged_ || i >= g_thes.pool.size()) return false;
      if (g_thes.pool[i] == 0) break;
      word->push_back(static_cast<char>(g_thes.pool[i]));
    }
    records->clear();
    for (int guard = 0; guard < 64 && !damaged_; ++guard) {
      unsigned a = Nibble(), b = Nibble(), c = Nibble(), d = Nibble(), e = Nibble();
      records->push_back({(a & 7) * 256 + b * 16 + c, (d & 7) * 16 + e});
      if (a & 8) break;
    }
    return !damaged_;
  }

 private:
  unsigned Nibble() {
    size_t byte = at_ / 2;
    if (byte >= g_thes.packed.size()) {
      damaged_ = true;
      return 0;
    }
    unsigned v = (at_ & 1) == 0 ? g_thes.packed[byte] >> 4 : g_thes.packed[byte] & 15;
    ++at_;
    return v;
  }
  unsigned Run() {
    unsigned total = 0, v;
    int guard = 0;
    do {
      v = Nibble();
      total += v;
    } while (v == 15 && ++guard < 64);
    return total;
  }
  size_t at_;
  unsigned left_;
  bool damaged_ = false;
};

// The entries of irregular block `block`, decoded on first use (none for a
// block outside the table).
const IrregularEntries& IrregularDecoded(size_t block) {
  static const IrregularEntries kNone;
  std::vector<IrregularEntries>& all = g_thes.irregular_decoded;
  if (block >= g_thes.irregular_blocks.size()) return kNone;
  if (all.size() != g_thes.irregular_blocks.size())
    all.assign(g_thes.irregular_blocks.size(), IrregularEntries());
  IrregularEntries& e = all[block];
  if (!e.decoded) {
    IrregularBlock b(block);
    std::string word;
    std::vector<std::pair<unsigned, unsigned>> recs;
    while (b.Next(&word, &recs)) {
      e.words.push_back(word);
      e.records.push_back(recs);
    }
    e.sorted = std::is_sorted(e.words.begin(), e.words.end());
    e.decoded = true;
  }
  return e;
}

// The word of irregular entry number n.
bool IrregularWord(unsigned n, std::string* word) {
  const IrregularEntries& e = IrregularDecoded(n / g_thes.per_block);
  const size_t at = n % g_thes.per_block;
  word->clear();
  if (at >= e.words.size()) return false;
  *word = e.words[at];
  return true;
}

// The hash of an irregular word for the index.
uint32_t IrregularHash(std::string_view w) {
  uint32_t h = 2166136261u;
  for (char c : w) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h ^ (h >> 15);
}

// Builds the irregular index over the whole table when every block decodes
// whole, in order and each above the one before; a search block by block
// finds a word exactly where the index has it then.
void IrregularIndexBuild() {
  Thesaurus& t = g_thes;
  t.irregular_mode = Thesaurus::IrregularIndex::kSearch;
  const size_t blocks = t.irregular_blocks.size();
  std::string_view previous;
  for (size_t b = 0; b < blocks; ++b) {
    const IrregularEntries& e = IrregularDecoded(b);
    const unsigned whole = b + 1 == blocks && t.last_block_entries != 0 ? t.last_block_entries : t.per_block;
    if (e.words.size() != whole || e.words.empty() || !e.sorted) return;
    if (b > 0 && !(previous < std::string_view(e.words.front()))) return;
    previous = e.words.back();
  }
  try {
    size_t size = 8;
    while (size < 2 * static_cast<size_t>(blocks) * t.per_block) size *= 2;
    std::vector<Thesaurus::IrregularSlot> index(size);
    const size_t mask = size - 1;
    for (size_t b = 0; b < blocks; ++b) {
      const std::vector<std::string>& words = t.irregular_decoded[b].words;
      for (size_t k = 0; k < words.size(); ++k) {
        const uint32_t h = IrregularHash(words[k]);
        size_t at = h & mask;
        for (; index[at].block != UINT32_MAX; at = (at + 1) & mask)
          if (index[at].hash == h && t.irregular_decoded[index[at].block].words[index[at].entry] == words[k])
            return;  // a word listed twice: searched as it stands
        index[at] = Thesaurus::IrregularSlot{h, static_cast<uint32_t>(b), static_cast<uint32_t>(k)};
      }
    }
    t.irregular_index = std::move(index);
    t.irregular_mode = Thesaurus::IrregularIndex::kHashed;
  } catch (const std::bad_alloc&) {
    t.irregular_index.clear();
  }
}

// The block and entry of an irregular word through the hashed index.
bool IrregularHashed(std::string_view w, size_t* block_out, size_t* entry_out) {
  const Thesaurus& t = g_thes;
  const size_t mask = t.irregular_index.size() - 1;
  const uint32_t h = IrregularHash(w);
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    const Thesaurus::IrregularSlot& slot = t.irregular_index[at];
    if (slot.block == UINT32_MAX) return false;
    if (slot.hash == h && t.irregular_decoded[slot.block].words[slot.entry] == w) {
      *block_out = slot.block;
      *entry_out = slot.entry;
      return true;
    }
  }
}

// The block and entry of an irregular word by searching the table: the last
// block whose first word is not greater than the word, then the first entry
// there not below it; false when that entry is not the word.
bool IrregularSearch(std::string_view w, size_t* block_out, size_t* entry_out) {
  const Thesaurus& t = g_thes;
  size_t lo = 0, hi = t.irregular_blocks.size();
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    const IrregularEntries& e = IrregularDecoded(mid);
    if (!e.words.empty() && std::string_view(e.words.front()) <= w) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const IrregularEntries& block = IrregularDecoded(lo);
  // By halving in a sorted block, by walking in one a damaged file left out
  // of order.
  size_t k = 0;
  if (block.sorted) {
    k = static_cast<size_t>(std::lower_bound(block.words.begin(), block.words.end(), w,
                                             [](const std::string& a, std::string_view b) { return a < b; }) -
                            block.words.begin());
  } else {
    while (k < block.words.size() && std::string_view(block.words[k]) < w) ++k;
  }
  if (k >= block.words.size() || block.words[k] != w) return false;
  *block_out = lo;
  *entry_out = k;
  return true;
}

}  // namespace

int ThesIrregularLookup(const uint8_t* word, uint8_t* out, int outsize, int code) {
  out[0] = 0;
  Thesaurus& t = g_thes;
  if (!t.open || t.irregular_blocks.empty() || outsize < 2) return -1;
  const std::string_view w = reinterpret_cast<const char*>(word);
  if (t.irregular_mode == Thesaurus::IrregularIndex::kUnbuilt) IrregularIndexBuild();
  size_t b = 0, k = 0;
  if (t.irregular_mode == Thesaurus::IrregularIndex::kHashed) {
    if (!IrregularHashed(w, &b, &k)) return -1;
  } else if (!IrregularSearch(w, &b, &k)) {
    return -1;
  }
  const IrregularEntries& block = t.irregular_decoded[b];
  int found = -1;
  size_t at = 0;
  for (const auto& [target, c] : block.records[k]) {
    bool wanted = code == 255 ? (c % 2 == 0) : static_cast<int>(c) == code;
    if (!wanted) continue;
    if (found < 0) found = static_cast<int>(c);
    if (static_cast<int>(c) != found || found == 0) break;
    std::string tw;
    if (!IrregularWord(target, &tw)) continue;
    if (at != 0 && at + 1 < static_cast<size_t>(outsize)) out[at++] = kThesSeparator;
    for (char ch : tw)
      if (at + 1 < static_cast<size_t>(outsize)) out[at++] = static_cast<uint8_t>(ch);
    out[at] = 0;
  }
  return found;
}

bool ThesWordExists(const uint8_t* folded) {
  if (!g_thes.open) return false;
  static std::vector<uint8_t> flags;  // reused: the routines ask about many forms
  QmLex& lex = *g_thes.lex;
  auto plain = [](const std::vector<uint8_t>& list) {
    for (uint8_t f : list)
      if (f == 1 || f == 2) return true;
    return false;
  };
  // The word query's refusals, and a word it passes to the loose pass, go
  // through the query itself.
  auto query = [&] { return LexiconWordQuery(lex, folded, &flags) && plain(flags); };
  if (lex.language != State().active_language ||
      std::strlen(reinterpret_cast<const char*>(folded)) >= static_cast<size_t>(kMaxWord))
    return query();
  if (const WordAnswer* a = AnswerOf(folded)) return a->exists;
  long number = -1;
  if (bool plain = false; TextIndexFind(folded, &number, &plain)) {
    KeepAnswer(folded, plain, number);
    return plain;
  }
  uint8_t enc[kEncodedMax];
  bool absent = false, keyed = true;
  const int n = CodeForSearch(folded, enc, sizeof enc, &absent, &keyed);
  if (n < 0) return query();
  if (absent) {
    flags.clear();
    number = -1;
  } else if (!LexiconLookupNumbered(lex, enc, n, &flags, &number)) {
    return false;
  } else if (number == -1) {
    TakeSearchedBlock(enc, n);
  }
  TakeBlockOf(number);
  if (flags.empty() && SpellRules().loose_pass(folded) != 0) return query();
  const bool exists = plain(flags);
  KeepAnswer(folded, exists, number);
  return exists;
}

ThesSearchView ThesSearch() {
  Thesaurus& t = g_thes;
  return ThesSearchView{!t.own.empty(), t.control, t.base_records, t.word.c_str()};
}

ThesRoutines& ThesaurusRoutines() { return g_routines; }

uint8_t* ThesWritePadded(uint8_t* line, uint8_t* p, const char* text) {
  for (const char* s = text; *s != 0; ++s) *p++ = static_cast<uint8_t>(*s);
  while (p - line < 14) *p++ = ' ';
  return p;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_thesopen(LEX* lex) {
  Thesaurus& t = g_thes;
  if (t.open || lex == nullptr) return 0;
  if ((lex->flags & kLexThesaurus) == 0) {
    SpellErrorPost(kErrFileType, kLocThesaurus);
    return 0;
  }
  if (!SpellBlockCacheEnsure()) return 0;
  t = Thesaurus();
  try {
    if (!lex->text_words) lex->text_words = std::make_shared<LexTextWords>();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  t.words = lex->text_words;
  t.lex = lex;
  t.section = (lex->first_block + lex->block_count) * static_cast<long>(kBlockSize);
  BitReader r(0);
  unsigned q[8];
  for (unsigned& v : q) v = r.Word16();
  for (unsigned i = 0; i < q[1] && !t.failed; ++i) t.pool.push_back(static_cast<uint8_t>(r.Byte()));
  for (unsigned i = 0; i < q[4] && !t.failed; ++i) t.irregular_blocks.push_back(r.Word16());
  for (unsigned i = 0; i < q[6] && !t.failed; ++i) t.packed.push_back(static_cast<uint8_t>(r.Byte()));
  t.per_block = q[2] == 0 ? 1 : q[2];
  t.last_block_entries = q[3];
  unsigned length = r.Word16();
  for (uint16_t& v : t.h) v = static_cast<uint16_t>(r.Word16());
  if (t.failed) {
    SpellErrorPost(kErrIo, kLocThesaurus);
    t = Thesaurus();
    return 0;
  }
  if (length < kThesHeaderLength || (t.h[0] & 0x300) == 0 || t.h[12] == 0 || t.h[12] > 31 || t.h[13] < 8 ||
      t.h[13] > 31) {
    SpellErrorPost(kErrVersion, kLocThesaurus);
    t = Thesaurus();
    return 0;
  }
  r.Skip(8L * (length - kThesHeaderLength));
  auto table = [&](unsigned n) {
    std::vector<unsigned> v(n);
    for (unsigned& x : v) x = r.Word16();
    return v;
  };
  std::vector<unsigned> gt = table(t.h[2]), gw = table(t.h[3]), bt = table(t.h[4]), bw = table(t.h[5]);
  if ((t.h[1] & kThesGlosses) != 0) {
    for (unsigned i = 0; i < t.h[6]; ++i) t.gloss_counts.push_back(static_cast<uint8_t>(r.Byte()));
    for (unsigned i = 0; i < t.h[7]; ++i) t.gloss_symbols.push_back(static_cast<uint8_t>(r.Byte()));
    std::string w;
    for (unsigned i = 0; i < t.h[9]; ++i) {
      unsigned b = r.Byte();
      if (b == 10) {
        t.gloss_words.push_back(w);
        w.clear();
      } else {
        w.push_back(static_cast<char>(b));
      }
    }
    GlossStepsBuild();
  }
  if (t.failed) {
    SpellErrorPost(kErrIo, kLocThesaurus);
    t = Thesaurus();
    return 0;
  }
  long d = r.position() / 8;
  for (size_t i = 0; i < gt.size(); ++i) t.groups.push_back(TableOffset(gt, gw, i, d));
  if ((t.h[1] & kThesLayoutB) != 0 && !t.groups.empty()) {
    long e = t.groups.back();
    t.groups.pop_back();
    for (size_t i = 0; i < bt.size(); ++i) t.blocks.push_back(TableOffset(bt, bw, i, e));
    if (!t.blocks.empty()) t.blocks.pop_back();
    t.groups.push_back(e);  // the end of the last group's record
  }
  t.limit = (t.h[0] & 0xFF) == 0 ? kThesDefaultMeanings : (t.h[0] & 0xFF);
  t.text.assign(static_cast<size_t>(t.h[10]) + t.h[15] + 32, 0);
  t.pointers.assign(static_cast<size_t>(t.h[11]) + 21, nullptr);
  t.control = kControlDefault;
  t.state = Search::kNew;
  t.open = true;
  return 1;
}

void QMSPELL_thesclose() {
  if (!g_thes.open) return;
  g_thes = Thesaurus();
}

void QMSPELL_thescntrl(long control) {
  uint32_t c = static_cast<uint32_t>(control);
  if ((c & 0xFFFF) == 0) c |= 0xFFFF;
  if ((c & 0xFF0000) == 0) c |= 0xFF0000;
  if ((c & 0xFFFF) != 0xFFFF) {
    if (c & 1u) c |= 2u;
    if (c & 32u) c |= 64u | 128u;
    if (c & 1024u) c |= 2048u | 4096u;
  }
  if (c & kControlInflectAll) c |= kControlInflect;
  g_thes.control = c;
  g_thes.state = Search::kNew;
}

int QMSPELL_thesword(char* word, int first, int count, char** lines) {
  Thesaurus& t = g_thes;
  if (!t.open || word == nullptr || first < 1 || count < 0) return 0;
  uint8_t folded[kMaxFoldedOutput];
  int flags = QMSPELL_doflags(reinterpret_cast<unsigned char*>(word), folded, kMaxFoldedOutput);
  if (flags < 0) return 0;
  std::string f(reinterpret_cast<const char*>(folded));
  if (t.state != Search::kNew && f == t.word && flags == t.word_flags) {
    if (first - 1 > static_cast<int>(t.produced.size())) return -1;
  } else {
    t.word = f;
    t.typed = word;
    t.word_flags = flags;
    t.failed = false;
    StartSearch();
  }
  Produce(first - 1 + count);
  if (first - 1 > static_cast<int>(t.produced.size())) return -1;
  int written = 0;
  for (int i = first - 1; i < static_cast<int>(t.produced.size()) && written < count; ++i, ++written)
    MeaningLine(t.produced[static_cast<size_t>(i)], i + 1, reinterpret_cast<uint8_t*>(lines[written]));
  return written;
}

char* QMSPELL_thesinfo(int meaning, char*** synonyms) {
  Thesaurus& t = g_thes;
  if (!t.open || t.state == Search::kNew) {
    SpellErrorPost(kErrNoSearch, kLocThesaurus);
    return nullptr;
  }
  if (meaning < 1 || meaning > static_cast<int>(t.produced.size())) {
    SpellErrorPost(kErrMeaning, kLocThesaurus);
    return nullptr;
  }
  const Produced& p = t.produced[static_cast<size_t>(meaning - 1)];
  size_t at = 0;
  uint8_t line[kDisplayMax + kLineMax];
  std::memset(line, 0, sizeof line);
  MeaningLine(p, meaning, line);
  char* text = Keep(reinterpret_cast<const char*>(line), &at);
  const MeaningData& m = Meaning(p.bit, true);
  PrefetchSynonymWords(m);
  const Candidate* c = p.candidate >= 0 ? &t.candidates[static_cast<size_t>(p.candidate)] : nullptr;
  long owner = c != nullptr ? c->number : t.number;
  int boundaries[kThesCandidates] = {};
  const ThesInflection* records[kThesCandidates] = {c != nullptr ? c->record : nullptr};
  const ThesInflection* record =
      c != nullptr ? g_routines.meaning_record(meaning - 1, m.part_of_speech, boundaries, records) : nullptr;
  const int kind = (m.part_of_speech == 5 || m.part_of_speech == 7)     ? 5
                   : (m.part_of_speech == 10 || m.part_of_speech == 11) ? 10
                                                                        : 14;
  size_t slot = 0;
  const size_t capacity = t.pointers.size();
  bool full = false;
  for (int g = 0; g < kThesGroups; ++g) {
    t.lists[g] = nullptr;
    if ((t.control & (1u << (16 + g))) == 0 || !m.present[g]) continue;
    if (slot >= capacity) break;
    char** list = &t.pointers[slot];
    t.lists[g] = reinterpret_cast<char*>(list);
    bool inflect = c != nullptr && (t.control & kControlInflect) != 0 &&
                   (g == 0 || (t.control & kControlInflectAll) != 0);
    for (long n : m.groups[g]) {
      if (full || slot + 1 >= capacity) break;
      if (n == owner || n >= (1L << t.h[12])) continue;
      std::string folded;
      int flag = 1;
      if (!WordOfNumber(n, &folded, &flag)) continue;
      if (inflect) {
        uint8_t out[kDisplayMax] = {};
        std::string s = folded.substr(0, kMaxWord - 1);
        if (g_routines.inflect(reinterpret_cast<const uint8_t*>(s.c_str()), out, kind, record) == 0) continue;
        folded.clear();
        for (const uint8_t* q = out; *q != 0; ++q) {
          if (*q == kThesSeparator) {
            folded += " or ";
          } else {
            folded.push_back(static_cast<char>(*q));
          }
        }
      }
      int shown = flag;
      int wf = t.word_flags;
      // A synonym held with its typed form (a phrase) is shown as typed: the
      // looked-up word's case would show its folded form and mark instead.
      if (!(flag & kCaseIrregular) && ((wf & 3) > (flag & 3) || (wf & 12) > (flag & 12)))
        shown = wf & ~(flag & kCaseFinalStop);
      char* kept = KeepShown(folded, shown, &at);
      if (kept == nullptr) {
        full = true;
        break;
      }
      t.pointers[slot++] = kept;
    }
    t.pointers[slot++] = nullptr;
  }
  if (synonyms != nullptr)
    for (int g = 0; g < kThesGroups; ++g) synonyms[g] = reinterpret_cast<char**>(t.lists[g]);
  return text;
}
