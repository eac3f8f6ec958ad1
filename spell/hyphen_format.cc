/*
 * Turns patterns, exceptions, special words and suffixes into the bytes of one hyphenation data
 * set. Patterns and exceptions are grouped, written as symbol sequences, packed through symbol
 * tables that both share, and placed in blocks behind the header. The order of these steps is
 * fixed: the symbol tables need the symbols of all groups, packing needs the tables, and placing
 * needs the packed sizes and the header length, because locators count blocks from the start of
 * the data set.
 */
#include "spell/hyphen_format.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "spell/file_layer.h"
#include "spell/limits.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

// One entry of a group before coding: its string, its codes and its flags.
struct Entry {
  std::string chars;
  std::vector<uint8_t> codes;
  uint8_t flags = 0;
};

// A group's coded form: the first entry's flags and the symbol sequence of
// its entries (every symbol nonzero).
struct CodedGroup {
  uint8_t c0 = 0, c1 = 0;
  uint8_t flags = 0;
  std::vector<uint8_t> symbols;
  std::vector<uint8_t> bytes;  // filled once the symbol tables are chosen
};

using GroupMap = std::map<std::pair<uint8_t, uint8_t>, std::vector<Entry>>;

constexpr uint8_t kGroupEnd = 32;  // terminator with t & 31 == 0: the group ends

size_t SharedPrefix(const std::string& a, const std::string& b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Front-codes each group: an entry is its codes, the characters it does not share with the entry
// before, and a terminator that says how much the next one keeps. "abc" and "abd" without codes
// give b, c, terminator 3 (2 kept, plus 1), d and the end symbol 32.
std::vector<CodedGroup> CodeGroups(GroupMap& groups) {
  std::vector<CodedGroup> out;
  for (auto& [key, entries] : groups) {
    // Sorting puts shared prefixes side by side. With distinct strings no entry is a prefix of the
    // one before it, so each adds at least one character, which in a pattern separates its codes
    // from its terminator.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.chars < b.chars; });
    CodedGroup g;
    g.c0 = key.first;
    g.c1 = key.second;
    // Later entries get their flags from the terminator before them. The first has none, so
    // PackGroup puts its flags in the group's first byte.
    g.flags = entries[0].flags;
    size_t from = 1;  // the first entry starts after the group's first character
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      for (uint8_t c : e.codes) g.symbols.push_back(c);
      for (size_t k = from; k < e.chars.size(); ++k) g.symbols.push_back(static_cast<uint8_t>(e.chars[k]));
      if (i + 1 == entries.size()) {
        g.symbols.push_back(kGroupEnd);
      } else {
        // With the cap of 30, keep + 1 stays within 1 to 31, so the low five bits are never zero
        // as in the end symbol. With a flag the largest terminator is 95, still below the pattern
        // characters.
        size_t keep = std::min<size_t>(SharedPrefix(e.chars, entries[i + 1].chars), kHyphenMaxShared);
        g.symbols.push_back(static_cast<uint8_t>((keep + 1) | entries[i + 1].flags));
        from = keep;
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// The symbol tables: every symbol in use gets a byte of its own, the bytes
// left over stand for the most frequent adjacent pairs.
struct SymbolTables {
  std::array<uint8_t, 256> first{};
  std::array<uint8_t, 256> second{};
  std::array<int, 256> single{};  // byte of a symbol alone, 0 for none
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> pair;
  int pair_bytes = 0;
};

bool ChooseSymbols(const std::vector<CodedGroup>& all, SymbolTables* t, std::string* error) {
  std::array<bool, 256> used{};
  std::map<std::pair<uint8_t, uint8_t>, long> pair_count;
  for (const CodedGroup& g : all) {
    for (size_t i = 0; i < g.symbols.size(); ++i) {
      used[g.symbols[i]] = true;
      // Pairs are counted inside a group only, as packing never joins two groups. Overlaps count
      // too, so three equal symbols in a row count as two pairs but pack as one.
      if (i + 1 < g.symbols.size()) ++pair_count[{g.symbols[i], g.symbols[i + 1]}];
    }
  }
  // The first byte of a group needs a symbol whose bits 32 and 64 are the
  // entry's flags; a flags value no symbol in use carries gets its own byte.
  for (const CodedGroup& g : all) {
    bool found = false;
    for (int s = 1; s < 256 && !found; ++s) found = used[s] && (s & 96) == g.flags;
    // Flags 32 are already matched by the end symbol of every group. Flags 0 take symbol 1,
    // because 0 means no symbol in the tables.
    if (!found) used[g.flags == 0 ? 1 : g.flags] = true;
  }
  int next = 1;
  for (int s = 1; s < 256; ++s) {
    if (!used[s]) continue;
    if (next > 255) {
      *error = "more than 255 distinct symbols";
      return false;
    }
    t->first[next] = static_cast<uint8_t>(s);
    t->single[s] = next++;
  }
  std::vector<std::pair<long, std::pair<uint8_t, uint8_t>>> ranked;
  for (const auto& [p, n] : pair_count) ranked.push_back({n, p});
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [n, p] : ranked) {
    // The list is in falling order, so the rest can be dropped. With 200 single symbols, bytes 201
    // to 255 are left for pairs.
    if (next > 255 || n < 2) break;
    t->first[next] = p.first;
    t->second[next] = p.second;
    t->pair[p] = static_cast<uint8_t>(next++);
    ++t->pair_bytes;
  }
  return true;
}

void PackGroup(CodedGroup* g, const SymbolTables& t) {
  const std::vector<uint8_t>& s = g->symbols;
  size_t i = 0;
  // First byte: the flags, and the first symbol of the entries when a pair
  // byte carries both.
  uint8_t first_byte = 0;
  for (const auto& [p, b] : t.pair) {
    // Only bits 32 and 64 of the pair's first symbol matter here. When its second symbol is also
    // s[0], one byte carries both the flags and the start of the entries, and packing goes on from
    // s[1].
    if ((p.first & 96) == g->flags && !s.empty() && p.second == s[0]) {
      first_byte = b;
      i = 1;
      break;
    }
  }
  if (first_byte == 0) {
    for (int sym = 1; sym < 256; ++sym) {
      if (t.single[sym] != 0 && (sym & 96) == g->flags) {
        first_byte = static_cast<uint8_t>(t.single[sym]);
        break;
      }
    }
  }
  g->bytes.push_back(first_byte);
  while (i < s.size()) {
    if (i + 1 < s.size()) {
      auto it = t.pair.find({s[i], s[i + 1]});
      if (it != t.pair.end()) {
        g->bytes.push_back(it->second);
        i += 2;
        continue;
      }
    }
    g->bytes.push_back(static_cast<uint8_t>(t.single[s[i]]));
    ++i;
  }
}

// Directory bytes (first character, group count) and second characters.
void Directory(const std::vector<CodedGroup>& groups, std::vector<uint8_t>* dir,
               std::vector<uint8_t>* seconds) {
  for (const CodedGroup& g : groups) {
    // Groups arrive in ascending key order, so equal first characters are neighbours. Groups ab,
    // ac and ba give the pairs (a, 2) and (b, 1) and the seconds b, c, a.
    if (dir->empty() || (*dir)[dir->size() - 2] != g.c0) {
      dir->push_back(g.c0);
      dir->push_back(0);
    }
    ++dir->back();
    seconds->push_back(g.c1);
  }
}

// Places the groups in whole blocks from `block`; fills their locators.
bool PlaceGroups(const std::vector<CodedGroup>& groups, int* block, std::vector<uint16_t>* locators,
                 std::vector<uint8_t>* data, size_t* total, std::string* error) {
  int offset = 0;
  for (const CodedGroup& g : groups) {
    // The extra byte is the group's zero end, which is not copied but comes from the zero fill of
    // the resize below.
    size_t size = g.bytes.size() + 1;
    if (size > static_cast<size_t>(kHyphenMaxGroupBytes) + 1) {
      *error = "a group is larger than one block";
      return false;
    }
    // A group must not cross a block edge: at offset 1000, one of 30 bytes moves to the start of
    // the next block and the gap stays zero.
    if (offset + size > static_cast<size_t>(kBlockSize)) {
      ++*block;
      offset = 0;
    }
    if (*block >= kHyphenMaxBlocks) {
      *error = "the data needs more than 64 blocks";
      return false;
    }
    // Block 3 and offset 20 give 3 * 1024 + 20 = 3092. The checks above keep the offset within 10
    // bits and the block within 6.
    locators->push_back(static_cast<uint16_t>((*block << 10) | offset));
    size_t at = static_cast<size_t>(*block) * kBlockSize + offset;
    if (data->size() < at + size) data->resize(at + size, 0);
    std::copy(g.bytes.begin(), g.bytes.end(), data->begin() + static_cast<long>(at));
    offset += static_cast<int>(size);
    *total += size;
  }
  if (*total > 65535) {
    *error = "group data exceeds 65535 bytes";
    return false;
  }
  // Steps past the last used block, so that the next table starts in a fresh one and the final
  // value is the block count.
  if (offset > 0) ++*block;
  return true;
}

}  // namespace

// Patterns are passed over twice: the first pass checks them and counts their codes, and only then
// can the second turn the two commonest into flags. The output is written after the last check, so
// a failure leaves it unchanged.
bool HyphenEncode(const HyphenSource& src, std::vector<uint8_t>* out, std::string* error,
                  HyphenEncodeStats* stats) {
  // Common value codes A and B: the two most frequent pattern codes.
  std::map<uint8_t, long> code_count;
  GroupMap pattern_groups, exception_groups;
  std::vector<std::vector<uint8_t>> pattern_codes;
  for (const HyphenPattern& p : src.patterns) {
    if (p.chars.size() < 2 || p.values.size() != p.chars.size() + 1) {
      *error = "a pattern of fewer than two characters or with a wrong value count";
      return false;
    }
    std::vector<uint8_t> codes;
    for (size_t g = 0; g < p.values.size(); ++g) {
      if (p.values[g] == 0) continue;
      if (g > static_cast<size_t>(kHyphenMaxPatternGap) || p.values[g] > kHyphenMaxValue) {
        *error = "a pattern value outside the codes";
        return false;
      }
      // Gap 3 with value 5 gives 3 * 8 + 5 = 29. The limits keep every code at 95 or less, below
      // the pattern characters.
      codes.push_back(static_cast<uint8_t>((g << 3) | p.values[g]));
    }
    for (uint8_t c : codes) ++code_count[c];
    pattern_codes.push_back(std::move(codes));
  }
  std::vector<std::pair<long, uint8_t>> by_count;
  for (const auto& [c, n] : code_count) by_count.push_back({n, c});
  std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  uint8_t code_a = by_count.size() > 0 ? by_count[0].second : 0;
  uint8_t code_b = by_count.size() > 1 ? by_count[1].second : 0;

  for (size_t i = 0; i < src.patterns.size(); ++i) {
    const HyphenPattern& p = src.patterns[i];
    Entry e;
    e.chars = p.chars;
    for (uint8_t c : pattern_codes[i]) {
      // An entry takes one flag at most, since both bits together would lift a terminator to 96 or
      // more, where characters begin. If a pattern has both common codes, the one at the lower gap
      // becomes the flag.
      if (e.flags == 0 && code_a != 0 && c == code_a) {
        e.flags = kHyphenFlagA;
      } else if (e.flags == 0 && code_b != 0 && c == code_b) {
        e.flags = kHyphenFlagB;
      } else {
        e.codes.push_back(c);
      }
    }
    for (unsigned char ch : e.chars) {
      if (ch < kHyphenBoundary) {
        *error = "a pattern character below the boundary character";
        return false;
      }
    }
    pattern_groups[{static_cast<uint8_t>(e.chars[0]), static_cast<uint8_t>(e.chars[1])}].push_back(
        std::move(e));
  }
  for (const HyphenException& x : src.exceptions) {
    if (x.chars.size() < 2) {
      *error = "an exception of fewer than two characters";
      return false;
    }
    Entry e;
    e.chars = x.chars;
    for (size_t g = 1; g < x.gaps.size(); ++g) {
      // Unset gaps are skipped before the limit is tested, so the list may run past 31. At gap 4 a
      // break is stored as 4, a forbidden one as 36.
      if (x.gaps[g] < 0) continue;
      if (g > static_cast<size_t>(kHyphenMaxExceptionGap)) {
        *error = "an exception gap beyond 31";
        return false;
      }
      e.codes.push_back(static_cast<uint8_t>(g | (x.gaps[g] == 0 ? kHyphenExceptionNoBreak : 0)));
    }
    exception_groups[{static_cast<uint8_t>(e.chars[0]), static_cast<uint8_t>(e.chars[1])}].push_back(
        std::move(e));
  }

  std::vector<CodedGroup> pats = CodeGroups(pattern_groups);
  std::vector<CodedGroup> excs = CodeGroups(exception_groups);
  std::vector<CodedGroup> all = pats;
  all.insert(all.end(), excs.begin(), excs.end());
  SymbolTables tables;
  if (!ChooseSymbols(all, &tables, error)) return false;
  for (CodedGroup& g : pats) PackGroup(&g, tables);
  for (CodedGroup& g : excs) PackGroup(&g, tables);
  if (stats != nullptr) {
    // Collected before placing, which stops at the first group that is too large, so the caller
    // gets the whole list.
    stats->oversized.clear();
    for (const CodedGroup& g : pats)
      if (g.bytes.size() + 1 > static_cast<size_t>(kHyphenMaxGroupBytes) + 1)
        stats->oversized.push_back({static_cast<char>(g.c0), static_cast<char>(g.c1)});
  }

  std::vector<uint8_t> pdir, psec, edir, esec;
  Directory(pats, &pdir, &psec);
  Directory(excs, &edir, &esec);

  std::vector<HyphenSpecialWord> specials = src.specials;
  std::sort(specials.begin(), specials.end(),
            [](const HyphenSpecialWord& a, const HyphenSpecialWord& b) { return a.word < b.word; });
  std::vector<uint8_t> special_list;
  for (const HyphenSpecialWord& s : specials) {
    if (s.data.size() != static_cast<size_t>(src.special_bytes)) {
      *error = "a special word with the wrong number of data bytes";
      return false;
    }
    special_list.insert(special_list.end(), s.data.begin(), s.data.end());
    special_list.insert(special_list.end(), s.word.begin(), s.word.end());
    special_list.push_back(0);
  }
  std::vector<std::string> reversed;
  for (const std::string& s : src.suffixes) reversed.emplace_back(s.rbegin(), s.rend());
  std::sort(reversed.begin(), reversed.end());
  std::vector<uint8_t> suffix_list;
  for (const std::string& s : reversed) {
    suffix_list.insert(suffix_list.end(), s.begin(), s.end());
    suffix_list.push_back(0);
  }
  size_t w6 = specials.empty() ? 0 : special_list.size() + 1;

  std::vector<uint8_t> head(kHyphenHeaderBytes, 0);
  head[0] = kHyphenVersion;
  head[1] = static_cast<uint8_t>(src.language);
  head[2] = 'H';
  head[3] = 'Y';
  head[4] = code_a;
  head[5] = code_b;
  // A group takes three header bytes, two for its locator and one for its second character. The
  // size fixes the first block free for groups: a header of 1500 bytes gives block 2.
  size_t header_size = kHyphenHeaderBytes + 3 * pats.size() + pdir.size() + 3 * excs.size() + edir.size() +
                       w6 + suffix_list.size();
  int block = static_cast<int>((header_size + kBlockSize - 1) / kBlockSize);
  std::vector<uint16_t> ploc, eloc;
  std::vector<uint8_t> data;
  size_t w1 = 0, w4 = 0;
  if (!PlaceGroups(pats, &block, &ploc, &data, &w1, error)) return false;
  if (!PlaceGroups(excs, &block, &eloc, &data, &w4, error)) return false;
  const size_t words[9] = {pats.size(), w1, pdir.size(),        excs.size(),    w4,
                           edir.size(), w6, suffix_list.size(), reversed.size()};
  for (int i = 0; i < 9; ++i) {
    if (words[i] > 65535) {
      *error = "a table exceeds 65535";
      return false;
    }
    // The nine words fill bytes 6 to 23, and the symbol tables 24 to 279 and 280 to 535, so the
    // locators start at 536.
    kro::PutLe16(&head[6 + 2 * i], static_cast<unsigned>(words[i]));
  }
  std::copy(tables.first.begin(), tables.first.end(), head.begin() + 24);
  std::copy(tables.second.begin(), tables.second.end(), head.begin() + 280);
  for (uint16_t l : ploc) head.push_back(l & 0xFF), head.push_back(static_cast<uint8_t>(l >> 8));
  head.insert(head.end(), pdir.begin(), pdir.end());
  head.insert(head.end(), psec.begin(), psec.end());
  for (uint16_t l : eloc) head.push_back(l & 0xFF), head.push_back(static_cast<uint8_t>(l >> 8));
  head.insert(head.end(), edir.begin(), edir.end());
  head.insert(head.end(), esec.begin(), esec.end());
  if (w6 != 0) {
    head.push_back(static_cast<uint8_t>(src.special_bytes));
    head.insert(head.end(), special_list.begin(), special_list.end());
  }
  head.insert(head.end(), suffix_list.begin(), suffix_list.end());

  out->assign(static_cast<size_t>(block) * kBlockSize, 0);
  if (data.size() > out->size()) out->resize(data.size(), 0);
  std::copy(data.begin(), data.end(), out->begin());
  // The header is copied last, because data holds zeros over its blocks and would wipe it.
  std::copy(head.begin(), head.end(), out->begin());
  if (out->size() % kBlockSize != 0) out->resize((out->size() / kBlockSize + 1) * kBlockSize, 0);
  if (stats != nullptr) {
    stats->file_bytes = out->size();
    stats->pattern_bytes = w1;
    stats->exception_bytes = w4;
    stats->pattern_groups = static_cast<int>(pats.size());
    stats->exception_groups = static_cast<int>(excs.size());
    stats->pair_bytes = tables.pair_bytes;
    for (const CodedGroup& g : pats)
      stats->largest_group = std::max<int>(stats->largest_group, static_cast<int>(g.bytes.size() + 1));
  }
  return true;
}

}  // namespace qmspell
