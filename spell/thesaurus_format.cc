/*
 * Builds the bytes of a thesaurus section in memory and joins a finished section to a lexicon file
 * image. ThesaurusEncode settles the bit widths and the gloss code first, since the meaning
 * records depend on them, then fills one bit stream with word groups and, in layout B, meaning
 * blocks. Byte offsets are noted along the way, so the header and tables, which stand ahead of the
 * stream in the result, are put together last. The irregular forms come before them all in a
 * nibble packing of their own. ThesaurusAttach takes ready section bytes and does not look into
 * them.
 */
#include "spell/thesaurus_format.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <queue>

#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

// Bits fill each byte from the top down. fill_ is the number of bits used in the last byte; 0
// means the next bit opens a new byte.
class BitWriter {
 public:
  void Put(unsigned long value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (fill_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80 >> fill_));
      fill_ = (fill_ + 1) & 7;
    }
  }
  // A 4-bit run: groups of 4 bits, 15 meaning "another group follows".
  void Run(unsigned long value) {
    // A remainder of 0 is still written, because a 15 promises another group: 15 becomes 15, 0 and
    // 32 becomes 15, 15, 2.
    while (value >= 15) {
      Put(15, 4);
      value -= 15;
    }
    Put(value, 4);
  }
  // The unused low bits stay zero. size() counts a partly filled byte as whole, so it is the place
  // of the next bit only after aligning; callers align before they note an offset.
  void Align() { fill_ = 0; }
  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int fill_ = 0;
};

// The gloss code: the symbols' code lengths and codes (canonical: by length,
// then by symbol), the gloss words (symbol 129 + i stands for word i) and
// how a gloss is cut into symbols.
class GlossCode {
 public:
  explicit GlossCode(const std::vector<const std::string*>& glosses) {
    std::map<std::string, long> words;
    for (const std::string* g : glosses)
      for (const std::string& t : Tokens(*g))
        if (t.size() >= 3) ++words[t];
    // The rank is the count times the length less one, negated so that the ascending sort puts the
    // largest first: 10 uses of a 5-letter word give -40 and come before 12 uses of a 4-letter
    // word at -36. Ties fall in byte order.
    std::vector<std::pair<long, std::string>> ranked;
    for (const auto& [t, n] : words)
      if (n >= 2) ranked.push_back({-n * static_cast<long>(t.size() - 1), t});
    std::sort(ranked.begin(), ranked.end());
    // word_index_ must be complete before Symbols is first called below, or the frequencies would
    // count letters that are later replaced by word symbols. A word's symbol also has to stay
    // below 256, the size of freq, code_ and length_.
    for (size_t i = 0; i < ranked.size() && i < static_cast<size_t>(kThesGlossWordsMax); ++i) {
      word_index_[ranked[i].second] = static_cast<int>(words_.size());
      words_.push_back(ranked[i].second);
    }
    long freq[256] = {};
    freq[0] = static_cast<long>(glosses.size());  // the end symbol ends every gloss
    for (const std::string* g : glosses)
      for (int s : Symbols(*g)) ++freq[s];
    // Huffman code lengths.
    using Node = std::pair<long, int>;  // weight, node
    // Leaves take the first node numbers, in step with leaf_, and joined nodes follow, so a leaf's
    // code length is its number of steps up through parent. Weights 5, 2 and 1 join as 1 + 2 = 3,
    // then 3 + 5 = 8, which gives lengths 1, 2 and 2. Equal weights are settled by the lower node
    // number, so the result is repeatable.
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    std::vector<int> parent;
    for (int s = 0; s < 256; ++s)
      if (freq[s] > 0) {
        queue.push({freq[s], static_cast<int>(parent.size())});
        leaf_.push_back(s);
        parent.push_back(-1);
      }
    const int leaves = static_cast<int>(leaf_.size());
    while (queue.size() > 1) {
      const Node a = queue.top();
      queue.pop();
      const Node b = queue.top();
      queue.pop();
      const int joined = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = parent[b.second] = joined;
      queue.push({a.first + b.first, joined});
    }
    std::vector<std::pair<int, int>> by_length;  // (length, symbol)
    for (int i = 0; i < leaves; ++i) {
      int len = 0;
      for (int n = i; parent[n] >= 0; n = parent[n]) ++len;
      // A lone symbol is its own root at length 0 and would write no bits, so it gets a length of
      // 1.
      by_length.push_back({std::max(len, 1), leaf_[i]});
    }
    std::sort(by_length.begin(), by_length.end());
    unsigned long code = 0;
    int len = by_length.empty() ? 0 : by_length.front().first;
    counts_.assign(static_cast<size_t>(by_length.empty() ? 0 : by_length.back().first), 0);
    for (const auto& [l, s] : by_length) {
      // Going to a longer length appends zero bits to the next free code: lengths 1, 2, 2 give 0,
      // 10, 11. The codes follow from this order alone, so the counts and the symbol order are
      // enough to rebuild them.
      code <<= (l - len);
      len = l;
      code_[s] = code++;
      length_[s] = l;
      ++counts_[static_cast<size_t>(l - 1)];
      symbols_.push_back(static_cast<uint8_t>(s));
    }
  }

  // The gloss's code bytes, cut at a word where they would pass 255 bytes.
  std::vector<uint8_t> Encode(const std::string& gloss) const {
    std::vector<int> symbols = Symbols(gloss);
    // The limit covers the end code too, because PutMeaning stores the byte count in 8 bits. Each
    // failed round removes at least one symbol and an empty list is accepted, so the loop ends.
    for (;;) {
      BitWriter w;
      for (int s : symbols) w.Put(code_[s], length_[s]);
      w.Put(code_[0], length_[0]);
      if (w.size() <= 255 || symbols.empty()) return w.bytes();
      // Drop the last token and the space before it.
      while (!symbols.empty() && symbols.back() != ' ') symbols.pop_back();
      while (!symbols.empty() && symbols.back() == ' ') symbols.pop_back();
    }
  }

  // The tables as the header stores them: code-length counts (the last one
  // less one), the symbols in code order, the words each ended by a line feed.
  void PutTables(std::vector<uint8_t>& out) const {
    // counts_ ends at the longest length in use, so its last count is at least 1 and the
    // subtraction cannot go below zero. Counts 1, 2 are stored as 1, 1.
    for (size_t i = 0; i < counts_.size(); ++i)
      out.push_back(static_cast<uint8_t>(counts_[i] - (i + 1 == counts_.size() ? 1 : 0)));
    out.insert(out.end(), symbols_.begin(), symbols_.end());
    for (const std::string& w : words_) {
      out.insert(out.end(), w.begin(), w.end());
      out.push_back(10);
    }
  }
  unsigned Lengths() const { return static_cast<unsigned>(counts_.size()); }
  unsigned SymbolCount() const { return static_cast<unsigned>(symbols_.size()); }
  unsigned WordCount() const { return static_cast<unsigned>(words_.size()); }
  unsigned WordBytes() const {
    unsigned n = 0;
    for (const std::string& w : words_) n += static_cast<unsigned>(w.size()) + 1;
    return n;
  }

 private:
  // The gloss's words: what single spaces separate, bytes 1-128 only.
  static std::vector<std::string> Tokens(const std::string& gloss) {
    std::vector<std::string> out;
    std::string t;
    for (char ch : gloss) {
      const uint8_t c = static_cast<uint8_t>(ch);
      // A line feed separates too, since PutTables uses it to end a word. Byte 0 and the bytes
      // from kThesGlossWordSymbol up are dropped below, because as symbols they would mean the end
      // of the gloss or a gloss word.
      if (c == ' ' || c == 10) {
        if (!t.empty()) out.push_back(t);
        t.clear();
      } else if (c != 0 && c < kThesGlossWordSymbol) {
        t.push_back(ch);
      }
    }
    if (!t.empty()) out.push_back(t);
    return out;
  }
  // The symbols of a gloss, without the end symbol. A word symbol brings its
  // own spaces; a space character stands only between two spelt-out words.
  std::vector<int> Symbols(const std::string& gloss) const {
    std::vector<int> out;
    // With "the" as word 0, "the big cat" becomes 129, b, i, g, space, c, a, t: no space follows
    // 129, as that symbol brings its own.
    bool last_word_symbol = true;  // nothing before the first token
    for (const std::string& t : Tokens(gloss)) {
      auto it = word_index_.find(t);
      if (it != word_index_.end()) {
        out.push_back(kThesGlossWordSymbol + it->second);
        last_word_symbol = true;
        continue;
      }
      if (!last_word_symbol) out.push_back(' ');
      for (char ch : t) out.push_back(static_cast<uint8_t>(ch));
      last_word_symbol = false;
    }
    return out;
  }

  std::vector<std::string> words_;
  std::map<std::string, int> word_index_;
  std::vector<int> leaf_;
  unsigned long code_[256] = {};
  int length_[256] = {};
  std::vector<int> counts_;
  std::vector<uint8_t> symbols_;
};

void PutMeaning(BitWriter& w, const ThesaurusMeaning& m, int number_bits, long places, int max_synonyms,
                const GlossCode* gloss) {
  // The lists are filtered first so that the counts written match the numbers that follow. Numbers
  // outside 0 to places - 1 are dropped, and max_synonyms caps all groups together, so earlier
  // groups win.
  std::vector<long> groups[kThesGroups];
  int present = 0;
  int total = 0;
  for (int g = 0; g < kThesGroups; ++g) {
    for (long n : m.groups[g])
      if (n >= 0 && n < places && total < max_synonyms) groups[g].push_back(n), ++total;
    if (g > 0 && !groups[g].empty()) present |= 1 << (g - 1);
  }
  // Group 0 has no presence bit, as its count is written even when it is 0. With groups 0 and 2
  // filled and part of speech 3, present is 2 and the field is 35.
  w.Put(static_cast<unsigned>((present << 4) | (m.part_of_speech & 15)), kThesMeaningBits);
  for (int g = 0; g < kThesGroups; ++g)
    if (g == 0 || (present & (1 << (g - 1))) != 0) w.Run(groups[g].size());
  for (int g = 0; g < kThesGroups; ++g)
    for (long n : groups[g]) w.Put(static_cast<unsigned long>(n), number_bits);
  // Once a gloss code exists, a meaning without a gloss still gets a count and the end code, so
  // the records keep one shape.
  if (gloss != nullptr) {
    const std::vector<uint8_t> code = gloss->Encode(m.gloss);
    w.Put(code.size(), 8);
    for (uint8_t b : code) w.Put(b, 8);
  }
}

// An offset table (low 16 bits) and its wrap list for ascending offsets.
void OffsetTable(const std::vector<size_t>& offsets, std::vector<unsigned>* table,
                 std::vector<unsigned>* wraps) {
  // A wrap entry is the index at which the high part goes up by one, repeated when it jumps
  // further. Offsets 100, 70000, 200000 give the table 100, 4464, 3392 and the wraps 1, 2, 2; an
  // entry's high part is the number of wraps not above its index.
  size_t high = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    while ((offsets[i] >> 16) > high) {
      wraps->push_back(static_cast<unsigned>(i));
      ++high;
    }
    table->push_back(static_cast<unsigned>(offsets[i] & 0xFFFF));
  }
}

// A form code no lookup asks for: the record a word that is only a target carries.
constexpr int kUnusedCode = 127;

// The irregular-forms preamble: Q0-Q7, the character pool, the block table
// and the packed nibble data.
void PutIrregular(std::vector<uint8_t>& out, const IrregularForms& forms) {
  // Every word and target is an entry; entries are numbered in byte order.
  std::map<std::string, int> number;
  for (const auto& [w, recs] : forms) {
    number[w] = 0;
    for (const auto& r : recs) number[r.first] = 0;
  }
  while (number.size() > static_cast<size_t>(kThesIrregularMax)) number.erase(std::prev(number.end()));
  // Numbers are given only after the cut to kThesIrregularMax, so they run without gaps and match
  // the order in which the entries are written below.
  int n = 0;
  for (auto& [w, v] : number) v = n++;
  // The pool: characters by frequency, the end byte first.
  std::map<char, long> freq;
  for (const auto& [w, v] : number)
    for (char c : w) ++freq[c];
  std::vector<std::pair<long, char>> ranked;
  for (const auto& [c, f] : freq) ranked.push_back({-f, c});
  std::sort(ranked.begin(), ranked.end());
  // A character is written as its place in the pool, so the frequent ones, at places below 15,
  // take a single nibble.
  std::string pool(1, '\0');
  for (const auto& [f, c] : ranked) pool.push_back(c);
  std::vector<uint8_t> packed;
  std::vector<unsigned> table;
  bool high = true;
  auto nibble = [&](unsigned v) {
    if (high) {
      packed.push_back(static_cast<uint8_t>((v & 15) << 4));
    } else {
      packed.back() = static_cast<uint8_t>(packed.back() | (v & 15));
    }
    high = !high;
  };
  auto run = [&](unsigned v) {
    while (v >= 15) {
      nibble(15);
      v -= 15;
    }
    nibble(v);
  };
  std::string previous;
  int index = 0;
  for (const auto& [w, v] : number) {
    if (index % kThesIrregularPerBlock == 0) {
      high = true;  // each block starts a fresh stream at a byte
      table.push_back(static_cast<unsigned>(packed.size()));
      previous.clear();
    }
    ++index;
    // An entry is stored as the number of characters to drop from the end of the previous word,
    // then the new ending and the end byte. After "geese", "goose" is 4, "oose", end. The first
    // word of a block drops 0 and is spelt in full, so a block can be read without the one before
    // it.
    size_t keep = 0;
    while (keep < previous.size() && keep < w.size() && previous[keep] == w[keep]) ++keep;
    run(static_cast<unsigned>(previous.size() - keep));
    for (size_t k = keep; k <= w.size(); ++k)
      run(static_cast<unsigned>(pool.find(k < w.size() ? w[k] : '\0')));
    previous = w;
    std::vector<std::pair<int, int>> recs;  // (target, code)
    auto it = forms.find(w);
    if (it != forms.end())
      for (const auto& [target, code] : it->second) {
        // A target lost to the size limit has no number, so its record is left out.
        auto t = number.find(target);
        if (t != number.end()) recs.push_back({t->second, code});
      }
    // The end mark sits in a record, so an entry needs at least one. This also serves a word whose
    // targets were all left out.
    if (recs.empty()) recs.push_back({0, kUnusedCode});  // a word only as a target
    for (size_t r = 0; r < recs.size(); ++r) {
      unsigned t = static_cast<unsigned>(recs[r].first), c = static_cast<unsigned>(recs[r].second);
      // Five nibbles: the last-record bit, 11 bits of target number and 7 bits of code. A last
      // record with target 300 and code 5 is 9, 2, 12, 0, 5.
      nibble(((t >> 8) & 7) | (r + 1 == recs.size() ? 8u : 0u));
      nibble((t >> 4) & 15);
      nibble(t & 15);
      nibble((c >> 4) & 7);
      nibble(c & 15);
    }
  }
  // The fourth value is the number of entries in the last block; a full last block gives the whole
  // block size, not 0.
  unsigned q[8] = {0,
                   static_cast<unsigned>(pool.size()),
                   kThesIrregularPerBlock,
                   static_cast<unsigned>(number.empty() ? 0 : (n - 1) % kThesIrregularPerBlock + 1),
                   static_cast<unsigned>(table.size()),
                   0,
                   static_cast<unsigned>(packed.size()),
                   0};
  for (unsigned v : q) kro::AppendLe16(out, v);
  out.insert(out.end(), pool.begin(), pool.end());
  for (unsigned v : table) kro::AppendLe16(out, v);
  out.insert(out.end(), packed.begin(), packed.end());
}

}  // namespace

std::vector<uint8_t> ThesaurusAttach(std::vector<uint8_t> file, long data_end,
                                     const std::vector<uint8_t>& section) {
  constexpr size_t kFlags = 256 + 4;  // L2 in the lexicon header
  constexpr unsigned kThesaurusFlag = 64;
  // An empty result means refusal: the file is too short to hold the flag word, or it already
  // reaches past data_end, where the section must start.
  if (file.size() < kFlags + 2 || data_end < 0 || file.size() > static_cast<size_t>(data_end)) return {};
  unsigned flags = (file[kFlags] | (file[kFlags + 1] << 8)) | kThesaurusFlag;
  file[kFlags] = static_cast<uint8_t>(flags & 0xFF);
  file[kFlags + 1] = static_cast<uint8_t>(flags >> 8);
  file.resize(static_cast<size_t>(data_end), 0);
  file.insert(file.end(), section.begin(), section.end());
  // Rounds up to whole 1024-byte units: 5300 bytes become 6144.
  file.resize((file.size() + 1023) / 1024 * 1024, 0);
  return file;
}

// The bits needed for values 0 to limit - 1, at least 1: 256 gives 8 and 257 gives 9.
int ThesaurusBitsFor(long limit) {
  int bits = 1;
  while ((1L << bits) < limit) ++bits;
  return bits;
}

std::vector<uint8_t> ThesaurusEncode(const ThesaurusSource& src) {
  const int number_bits = ThesaurusBitsFor(std::max<long>(src.places, 2));
  const long groups = (std::max<long>(src.places, 1) + 255) / 256;

  // Layout B: the meanings in blocks of up to 16, in word order.
  std::vector<const ThesaurusMeaning*> meanings;
  std::map<long, std::vector<long>> refs;  // word number -> meaning indexes
  if (src.layout_b) {
    for (const auto& [number, list] : src.entries)
      for (const ThesaurusMeaning& m : list) {
        refs[number].push_back(static_cast<long>(meanings.size()));
        meanings.push_back(&m);
      }
  }
  const long meaning_blocks =
      (static_cast<long>(meanings.size()) + kThesMeaningsPerBlock - 1) / kThesMeaningsPerBlock;
  // The extra bit marks the last reference of a word. With 40 meanings there are 3 blocks, the
  // limit is 64 and the width is 6 + 1 = 7.
  const int index_bits = ThesaurusBitsFor((meaning_blocks + 1) * kThesMeaningsPerBlock) + 1;

  // The gloss code, when any meaning has a gloss.
  std::vector<const std::string*> glosses;
  bool any_gloss = false;
  for (const auto& [number, list] : src.entries)
    for (const ThesaurusMeaning& m : list) {
      glosses.push_back(&m.gloss);
      any_gloss = any_gloss || !m.gloss.empty();
    }
  std::unique_ptr<GlossCode> gloss_code;
  if (any_gloss) gloss_code = std::make_unique<GlossCode>(glosses);
  const GlossCode* gloss = gloss_code.get();

  // Word-group records.
  BitWriter data;
  std::vector<size_t> group_offsets;
  auto it = src.entries.begin();
  for (long g = 0; g < groups; ++g) {
    data.Align();
    // A group without entries adds no bytes, so its offset equals the next one.
    group_offsets.push_back(data.size());
    auto first = it;
    while (it != src.entries.end() && it->first < (g + 1) * 256) ++it;
    if (first == it) continue;
    // The bitmap tells which of the 256 words have meanings; their records follow in the same
    // order. A word with an empty list gets a 0 bit and no record.
    bool has[256] = {};
    for (auto e = first; e != it; ++e) has[e->first - g * 256] = !e->second.empty();
    for (int k = 0; k < 256; ++k) data.Put(has[k] ? 1 : 0, 1);
    for (auto e = first; e != it; ++e) {
      if (e->second.empty()) continue;
      if (!src.layout_b) {
        data.Run(e->second.size());
        for (const ThesaurusMeaning& m : e->second)
          PutMeaning(data, m, number_bits, src.places, src.max_synonyms, gloss);
      } else {
        const std::vector<long>& r = refs[e->first];
        for (size_t i = 0; i < r.size(); ++i) {
          // Meanings were numbered in one sequence, so the index already holds block and place: 37
          // is block 2, place 5. As the last reference at a width of 7 it is written as 64 + 37 =
          // 101.
          unsigned long v = static_cast<unsigned long>(r[i]);  // block x 16 + place in the block
          if (i + 1 == r.size()) v |= 1UL << (index_bits - 1);
          data.Put(v, index_bits);
        }
      }
    }
  }
  data.Align();
  group_offsets.push_back(data.size());  // the end of the word records (E in layout B)
  std::vector<size_t> block_offsets;
  if (src.layout_b) {
    // Block offsets count from the end of the word records, not from the start of the stream, and
    // close with an end entry as the group offsets do.
    size_t e = data.size();
    for (size_t i = 0; i < meanings.size(); ++i) {
      if (i % kThesMeaningsPerBlock == 0) {
        data.Align();
        block_offsets.push_back(data.size() - e);
      }
      PutMeaning(data, *meanings[i], number_bits, src.places, src.max_synonyms, gloss);
    }
    data.Align();
    block_offsets.push_back(data.size() - e);
  }

  std::vector<unsigned> gtable, gwrap, btable, bwrap;
  OffsetTable(group_offsets, &gtable, &gwrap);
  OffsetTable(block_offsets, &btable, &bwrap);

  std::vector<uint8_t> out;
  PutIrregular(out, src.irregular);
  kro::AppendLe16(out, kThesHeaderLength);
  // Fields for parts that are not there stay 0: the gloss sizes without glosses, the block table
  // sizes outside layout B.
  unsigned h[16] = {};
  h[0] = kThesFormatBit | static_cast<unsigned>(src.max_meanings & 0xFF);
  h[1] = (src.layout_b ? kThesLayoutB : 0) | (gloss != nullptr ? kThesGlosses : 0);
  if (gloss != nullptr) {
    h[6] = gloss->Lengths();
    h[7] = gloss->SymbolCount();
    h[8] = gloss->WordCount();
    h[9] = gloss->WordBytes();
  }
  h[2] = static_cast<unsigned>(gtable.size());
  h[3] = static_cast<unsigned>(gwrap.size());
  h[4] = static_cast<unsigned>(btable.size());
  h[5] = static_cast<unsigned>(bwrap.size());
  h[10] = static_cast<unsigned>(src.text_area);
  h[11] = static_cast<unsigned>(src.max_synonyms);
  h[12] = static_cast<unsigned>(number_bits);
  h[13] = kThesMeaningBits;
  h[14] = static_cast<unsigned>(index_bits);
  for (unsigned v : h) kro::AppendLe16(out, v);
  // The tables must follow in the order of their header counts, as nothing else marks where one
  // ends. The offsets are relative to the stream appended last, so the size of what precedes it
  // does not alter them.
  for (unsigned v : gtable) kro::AppendLe16(out, v);
  for (unsigned v : gwrap) kro::AppendLe16(out, v);
  for (unsigned v : btable) kro::AppendLe16(out, v);
  for (unsigned v : bwrap) kro::AppendLe16(out, v);
  if (gloss != nullptr) gloss->PutTables(out);
  out.insert(out.end(), data.bytes().begin(), data.bytes().end());
  return out;
}

}  // namespace qmspell
