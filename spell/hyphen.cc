// Hyphenation: reading a hyphenation file, finding a word's break points by
// its patterns and exceptions, and ranking them.
#include "spell/hyphen.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "spell/alphabet.h"
#include "spell/error_ring.h"
#include "spell/hyphen_format.h"
#include "spell/language_select.h"
#include "spell/limits.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

// The key: the boundary character, at most 63 word characters, the boundary
// character again and the end byte.
inline constexpr int kHyphenWordMax = 63;
inline constexpr int kKeySize = kHyphenWordMax + 3;
inline constexpr int kEntryMax = 64;   // longest pattern or exception string decoded
inline constexpr int kCodesMax = 32;   // codes of one entry that are kept
inline constexpr int kErrLoader = 53;  // a block loader returned null

inline constexpr uint8_t kHyphen = '-';
inline constexpr uint8_t kApostrophe = '\'';
inline constexpr uint8_t kSmallEDiaeresis = 137;

void* Fail(int code) {
  SpellErrorPost(code, kLocHyphen);
  return nullptr;
}

void FreeTable(HyphenTable& t) {
  SpellFree(t.data);
  SpellFree(t.locators);
  SpellFree(t.directory);
  SpellFree(t.seconds);
  SpellFree(t.nodes);
  SpellFree(t.child_chars);
  SpellFree(t.child_nodes);
  SpellFree(t.codes);
  SpellFree(t.outs);
  t.outs = nullptr;
  t.nodes = nullptr;
  t.child_chars = nullptr;
  t.child_nodes = nullptr;
  t.codes = nullptr;
  t.data = nullptr;
  t.locators = nullptr;
  t.directory = nullptr;
  t.seconds = nullptr;
}

void FreeRecord(QmHyphen* h) {
  FreeTable(h->patterns);
  FreeTable(h->exceptions);
  SpellFree(h->special);
  SpellFree(h->suffix_data);
  SpellFree(h->suffixes);
  SpellDelete(h);
}

// Reads the locators, the directory and the second characters of a table.
// 0, or the error code.
int ReadTableIndex(HyphenTable& t, SpellFile* f) {
  t.locators = static_cast<uint16_t*>(SpellAlloc(2u * t.groups));
  if (t.locators == nullptr) return kErrIo;
  if (t.groups > 0 && SpellReadWords16(t.locators, t.groups, f) != 0) return kErrIo;
  t.directory = SpellReadBytes(t.directory_bytes, f);
  if (t.directory == nullptr) return kErrIo;
  t.seconds = SpellReadBytes(t.groups, f);
  if (t.seconds == nullptr) return kErrIo;
  // The directory must cover exactly the groups, first characters ascending.
  if (t.directory_bytes % 2 != 0) return kErrFileType;
  unsigned at = 0;
  int previous = -1;
  for (unsigned i = 0; i < t.directory_bytes; i += 2) {
    uint8_t c = t.directory[i];
    if (c <= previous) return kErrFileType;
    previous = c;
    t.start[c] = static_cast<uint16_t>(at);
    t.count[c] = t.directory[i + 1];
    at += t.directory[i + 1];
  }
  if (at != t.groups) return kErrFileType;
  return 0;
}

// Memory mode: reads the blocks that hold a table's groups one after the
// other and copies the groups into one buffer, turning each locator into the
// group's offset there. 0, or the error code.
int LoadTable(HyphenTable& t, long base_block, SpellFile* f) {
  t.data = static_cast<uint8_t*>(SpellAlloc(t.data_bytes));
  if (t.data == nullptr) return kErrIo;
  uint8_t block[kBlockSize];
  long current = -1;
  size_t fill = 0;
  for (unsigned i = 0; i < t.groups; ++i) {
    long index = t.locators[i] >> 10;
    unsigned offset = t.locators[i] & 1023u;
    if (index != current) {
      if (current == -1) {
        if (SpellFileSeek((base_block + index) * kBlockSize, f) != 0) return kErrIo;
      } else if (index != current + 1) {
        return kErrFileType;  // groups out of order or a gap between their blocks
      }
      if (SpellFileRead(block, kBlockSize, f) != static_cast<size_t>(kBlockSize)) return kErrIo;
      current = index;
    }
    const void* end = std::memchr(block + offset, 0, kBlockSize - offset);
    if (end == nullptr) return kErrFileType;
    size_t size = static_cast<size_t>(static_cast<const uint8_t*>(end) - (block + offset)) + 1;
    if (fill + size > t.data_bytes) return kErrFileType;
    std::memcpy(t.data + fill, block + offset, size);
    t.locators[i] = static_cast<uint16_t>(fill);
    fill += size;
  }
  return 0;
}

// The bytes of group g and how many of them may be read; null when the
// loader failed.
const uint8_t* GroupBytes(QmHyphen* h, const HyphenTable& t, unsigned g, size_t* avail) {
  if (h->loader == nullptr) {
    *avail = t.data_bytes - t.locators[g];
    return t.data + t.locators[g];
  }
  long index = h->block + (t.locators[g] >> 10);
  unsigned offset = t.locators[g] & 1023u;
  if (index != h->last_block || h->last_data == nullptr) {
    h->last_data = h->loader(index, h->file);
    h->last_block = h->last_data == nullptr ? -1 : index;
    if (h->last_data == nullptr) return nullptr;
  }
  *avail = kBlockSize - offset;
  return h->last_data + offset;
}

// Symbols of a group's bytes: each byte stands for a first and, when not 0,
// a second symbol.
class SymbolReader {
 public:
  SymbolReader(const QmHyphen& h, const uint8_t* p, size_t avail) : h_(h), p_(p), end_(p + avail) {}

  // The first byte: the first entry's flags; its second symbol opens the entries.
  int Flags() {
    if (p_ == end_ || *p_ == 0) return -1;
    uint8_t b = *p_++;
    pending_ = h_.second[b];
    return h_.first[b] & 96;
  }
  // The next symbol, 0 at the end of the group's bytes.
  int Next() {
    if (pending_ != 0) {
      int s = pending_;
      pending_ = 0;
      return s;
    }
    while (p_ < end_ && *p_ != 0) {
      uint8_t b = *p_++;
      pending_ = h_.second[b];
      if (h_.first[b] != 0) return h_.first[b];
      if (pending_ != 0) return Next();
    }
    return 0;
  }

 private:
  const QmHyphen& h_;
  const uint8_t* p_;
  const uint8_t* end_;
  int pending_ = 0;
};

// <0 when the entry sorts before s and is not its prefix, 0 when it is a
// prefix of s, >0 when it sorts after s.
int ComparePrefix(const uint8_t* entry, int len, const uint8_t* s) {
  for (int k = 0; k < len; ++k) {
    if (entry[k] != s[k]) return entry[k] < s[k] ? -1 : 1;  // s[k] == 0 sorts first
  }
  return 0;
}

// The work of one QMSPELL_sahycalc call.
struct Work {
  uint8_t key[kKeySize + 1];
  int n = 0;                 // word characters covered by the key
  uint8_t values[kKeySize];  // values[m]: the gap after key[m]
  uint8_t positions[kKeySize];
  int count = 0;
};

// Decodes the entries of one group in order, calling
// fn(str, len, codes, ncodes, flags) for each; fn returns false to stop.
// Entries longer than the decoding buffer are skipped.
template <typename Fn>
void ForEachEntry(const QmHyphen& h, const uint8_t* bytes, size_t avail, uint8_t c0, Fn fn) {
  SymbolReader r(h, bytes, avail);
  int flags = r.Flags();
  if (flags < 0) return;
  uint8_t str[kEntryMax];
  int len = 1;
  str[0] = c0;
  uint8_t codes[kCodesMax];
  for (;;) {
    int ncodes = 0;
    int s = r.Next();
    while (s != 0 && s < kHyphenBoundary) {
      if (ncodes < kCodesMax) codes[ncodes++] = static_cast<uint8_t>(s);
      s = r.Next();
    }
    if (s == 0) return;
    bool overflow = false;
    while (s >= kHyphenBoundary) {
      if (len < kEntryMax) {
        str[len++] = static_cast<uint8_t>(s);
      } else {
        overflow = true;
      }
      s = r.Next();
    }
    if (!overflow &&
        !fn(static_cast<const uint8_t*>(str), len, static_cast<const uint8_t*>(codes), ncodes, flags))
      return;
    if (s == 0 || (s & 31) == 0) return;
    int keep = (s & 31) - 1;
    if (keep < len) len = keep < 1 ? 1 : keep;
    flags = s & 96;
  }
}

// Applies the entries of one decoded group to the sorted positions run[0..k)
// whose strings start with the group's two characters.
template <typename Apply>
void MergeGroup(const QmHyphen& h, const uint8_t* bytes, size_t avail, uint8_t c0, const uint8_t* key,
                const uint8_t* run, int k, Apply apply) {
  int cur = 0;
  ForEachEntry(h, bytes, avail, c0,
               [&](const uint8_t* str, int len, const uint8_t* codes, int ncodes, int flags) {
                 while (cur < k) {
                   int cmp = ComparePrefix(str, len, key + run[cur]);
                   if (cmp > 0) {
                     ++cur;  // no later entry can be a prefix of this string
                     continue;
                   }
                   if (cmp == 0) {
                     for (int m = cur; m < k && ComparePrefix(str, len, key + run[m]) == 0; ++m)
                       apply(run[m], codes, ncodes, flags);
                   }
                   break;
                 }
                 return cur < k;
               });
}

constexpr uint32_t kNodeHasCodes = 0x80000000u;

// Memory mode: decodes every group of a table once into its trie. The
// entry's flags become one more code (common code A or B). 0, or the error
// code.
int BuildTrie(const QmHyphen& h, HyphenTable& t, bool patterns) {
  struct Temp {
    std::vector<std::pair<uint8_t, uint32_t>> kids;
    std::vector<uint8_t> codes;
    int depth = 0;
    uint8_t last = 0;
    uint32_t fail = 0;
    std::vector<uint8_t> out;  // value by distance back from the end
  };
  std::vector<Temp> temp(1);
  unsigned g = 0;
  for (unsigned i = 0; i + 1 < t.directory_bytes; i += 2) {
    const uint8_t c0 = t.directory[i];
    for (unsigned k = 0; k < t.directory[i + 1]; ++k, ++g) {
      const size_t avail = t.data_bytes - t.locators[g];
      ForEachEntry(h, t.data + t.locators[g], avail, c0,
                   [&](const uint8_t* str, int len, const uint8_t* codes, int ncodes, int flags) {
                     uint32_t node = 0;
                     for (int j = 0; j < len; ++j) {
                       uint32_t next = 0;
                       // Entries come sorted, so a present child is almost always the last.
                       auto& kids = temp[node].kids;
                       for (size_t q = kids.size(); q-- > 0;)
                         if (kids[q].first == str[j]) {
                           next = kids[q].second;
                           break;
                         }
                       if (next == 0) {
                         next = static_cast<uint32_t>(temp.size());
                         temp[node].kids.push_back({str[j], next});
                         temp.emplace_back();
                         temp.back().depth = j + 1;
                         temp.back().last = str[j];
                       }
                       node = next;
                     }
                     std::vector<uint8_t>& out = temp[node].codes;
                     out.insert(out.end(), codes, codes + ncodes);
                     if ((flags & kHyphenFlagA) != 0) {
                       out.push_back(h.code_a);
                     } else if ((flags & kHyphenFlagB) != 0) {
                       out.push_back(h.code_b);
                     }
                     return true;
                   });
    }
  }
  size_t out_total = 0;
  if (patterns) {
    // Failure moves and merged values, breadth first. A two-character
    // pattern that ends at the word edge never starts at a suffix position
    // (its second character is no letter), so it adds nothing.
    auto child = [&](uint32_t node, uint8_t c) -> uint32_t {
      for (auto& [k, n] : temp[node].kids)
        if (k == c) return n;
      return 0;
    };
    std::vector<uint32_t> queue;
    for (auto& [c, n] : temp[0].kids) queue.push_back(n);
    for (size_t qi = 0; qi < queue.size(); ++qi) {
      const uint32_t node = queue[qi];
      Temp& tn = temp[node];
      tn.out = temp[tn.fail].out;
      const bool edge_pair = tn.depth == 2 && tn.last == kHyphenBoundary;
      for (uint8_t c : edge_pair ? std::vector<uint8_t>() : tn.codes) {
        int d = tn.depth - (c >> 3);
        if (d < 0 || (c & 7) == 0) continue;
        if (static_cast<size_t>(d) >= tn.out.size()) tn.out.resize(static_cast<size_t>(d) + 1, 0);
        tn.out[static_cast<size_t>(d)] = std::max<uint8_t>(tn.out[static_cast<size_t>(d)], c & 7);
      }
      for (auto& [c, n] : tn.kids) {
        uint32_t f = tn.fail;
        uint32_t next = 0;
        for (;;) {
          next = child(f, c);
          if (next != 0 && next != n) break;
          next = 0;
          if (f == 0) break;
          f = temp[f].fail;
        }
        temp[n].fail = next;
        queue.push_back(n);
      }
    }
    for (Temp& n : temp)
      for (uint8_t v : n.out) out_total += v != 0;
  }
  size_t edge_total = 0, code_total = 0;
  for (Temp& n : temp) {
    edge_total += n.kids.size();
    code_total += n.codes.size();
    if (n.codes.size() > 0xFFFF) return kErrFileType;
  }
  if (temp.size() >= kNodeHasCodes / 256) return kErrFileType;
  t.nodes = static_cast<HyphenNode*>(SpellAlloc(sizeof(HyphenNode) * temp.size()));
  t.child_chars = static_cast<uint8_t*>(SpellAlloc(edge_total + 1));
  t.child_nodes = static_cast<uint32_t*>(SpellAlloc(sizeof(uint32_t) * (edge_total + 1)));
  t.codes = static_cast<uint8_t*>(SpellAlloc(code_total + 1));
  if (t.nodes == nullptr || t.child_chars == nullptr || t.child_nodes == nullptr || t.codes == nullptr)
    return kErrIo;
  t.outs = static_cast<uint8_t*>(SpellAlloc(2 * out_total + 2));
  if (t.outs == nullptr) return kErrIo;
  uint32_t co = 0, oo = 0, ci = 0;
  auto target = [&](uint32_t node) {
    bool mark = patterns ? !temp[node].out.empty() : !temp[node].codes.empty();
    return mark ? node | kNodeHasCodes : node;
  };
  for (size_t i = 0; i < temp.size(); ++i) {
    HyphenNode& n = t.nodes[i];
    n.codes = co;
    n.code_count = static_cast<uint16_t>(temp[i].codes.size());
    for (uint8_t c : temp[i].codes) t.codes[co++] = c;
    n.fail = temp[i].fail;
    n.out = oo;
    for (size_t d = 0; d < temp[i].out.size(); ++d)
      if (temp[i].out[d] != 0) {
        t.outs[2 * oo] = static_cast<uint8_t>(d);
        t.outs[2 * oo + 1] = temp[i].out[d];
        ++oo;
      }
    n.out_count = static_cast<uint16_t>(oo - n.out);
    std::sort(temp[i].kids.begin(), temp[i].kids.end());
    n.children = ci;
    n.child_count = static_cast<uint16_t>(temp[i].kids.size());
    for (auto& [c, node] : temp[i].kids) {
      t.child_chars[ci] = c;
      t.child_nodes[ci++] = target(node);
    }
  }
  for (auto& [c, node] : temp[0].kids) t.root[c] = target(node);
  return 0;
}

// The move from `node` on character c: the target (with kNodeHasCodes), 0 for none.
inline uint32_t Child(const HyphenTable& t, uint32_t node, uint8_t c) {
  const HyphenNode& n = t.nodes[node];
  const uint8_t* chars = t.child_chars + n.children;
  for (unsigned i = 0; i < n.child_count; ++i) {
    if (chars[i] == c) return t.child_nodes[n.children + i];
    if (chars[i] > c) break;  // the characters ascend
  }
  return 0;
}

// Calls fn(node, depth) for every entry that is a prefix of key[p..],
// shortest first.
template <typename Fn>
void WalkTrie(const HyphenTable& t, const uint8_t* key, int p, Fn fn) {
  uint32_t move = t.root[key[p]];
  int depth = 1;
  while (move != 0) {
    const uint32_t node = move & ~kNodeHasCodes;
    if ((move & kNodeHasCodes) != 0) fn(node, depth);
    uint8_t c = key[p + depth];
    if (c == 0) return;
    move = Child(t, node, c);
    ++depth;
  }
}

// Walks a table's groups for the sorted positions; 0 when a block could not
// be loaded.
template <typename Apply>
bool MatchTable(QmHyphen* h, const HyphenTable& t, const uint8_t* key, const uint8_t* pos, int count,
                Apply apply) {
  int i = 0;
  while (i < count) {
    uint8_t c0 = key[pos[i]], c1 = key[pos[i] + 1];
    int j = i + 1;
    while (j < count && key[pos[j]] == c0 && key[pos[j] + 1] == c1) ++j;
    unsigned first = t.start[c0];
    for (unsigned g = first; g < first + t.count[c0]; ++g) {
      if (t.seconds[g] != c1) continue;
      size_t avail = 0;
      const uint8_t* bytes = GroupBytes(h, t, g, &avail);
      if (bytes == nullptr) return false;
      MergeGroup(*h, bytes, avail, c0, key, pos + i, j - i, apply);
      break;
    }
    i = j;
  }
  return true;
}

bool IsBoundary(const Work& w, int i) { return i <= 0 || i > w.n || w.key[i] == kHyphenBoundary; }

void Blank(Work& w, int from, int to) {  // key[from..to] inclusive
  for (int i = from; i <= to; ++i) w.key[i] = kHyphenBoundary;
}

// Builds the key and its segments. Sets *hyphen and *separator.
void BuildKey(const uint8_t* word, int language, Work& w, bool* hyphen, bool* separator) {
  int n = 0;
  while (n < kHyphenWordMax && word[n] != 0) ++n;
  w.n = n;
  w.key[0] = kHyphenBoundary;
  int seg = 1;  // key index of the current segment's first character
  auto end_segment = [&](int last) {
    if (last - seg + 1 < 4) Blank(w, seg, last);
  };
  for (int i = 0; i < n; ++i) {
    uint8_t c = word[i];
    if (AlphaIsLetter(c)) {
      w.key[i + 1] = kAlphaLower[c];
      continue;
    }
    w.key[i + 1] = kHyphenBoundary;
    end_segment(i);
    if (c == kHyphen) {
      *hyphen = true;
      seg = i + 2;
      continue;
    }
    *separator = true;
    if (c == kApostrophe) {
      bool ends = language == kFrench || language == kItalian;
      if (language == kEnglish || language == kBritish) {
        // A possessive: the apostrophe ends the word or the part, alone or before s.
        const uint8_t* rest = word + i + 1;
        if (*rest == 's' || *rest == 'S') ++rest;
        ends = *rest == 0 || *rest == kHyphen;
      }
      if (ends) {
        seg = i + 2;
        continue;
      }
    }
    // The segment and everything up to the next hyphen get no breaks.
    Blank(w, seg, i);
    int j = i + 1;
    for (; j < n && word[j] != kHyphen; ++j) w.key[j + 1] = kHyphenBoundary;
    i = j - 1;
    seg = j + 1;
  }
  end_segment(n);
  w.key[n + 1] = kHyphenBoundary;
  w.key[n + 2] = 0;
}

// Special-word list lookup of l[0..len). Returns the entry's data bytes (or
// null) and whether the entry's word equals l. Without `equal_only`, the
// entry just before l's place counts when its word is a prefix of l.
const uint8_t* SpecialLookup(const QmHyphen& h, const uint8_t* l, int len, bool equal_only, bool* equal) {
  *equal = false;
  const uint8_t* before = nullptr;
  size_t at = 0;
  const size_t p = h.special_data;
  while (at + p < h.special_bytes) {
    const uint8_t* data = h.special + at;
    const uint8_t* wd = data + p;
    size_t room = h.special_bytes - at - p;
    const void* z = std::memchr(wd, 0, room);
    if (z == nullptr) break;
    size_t wl = static_cast<size_t>(static_cast<const uint8_t*>(z) - wd);
    int cmp = std::memcmp(wd, l, wl < static_cast<size_t>(len) ? wl : static_cast<size_t>(len));
    if (cmp == 0) cmp = wl < static_cast<size_t>(len) ? -1 : (wl > static_cast<size_t>(len) ? 1 : 0);
    if (cmp == 0) {
      *equal = true;
      return data;
    }
    if (cmp > 0) break;
    before = data;
    at += p + wl + 1;
  }
  if (equal_only || before == nullptr) return nullptr;
  const uint8_t* wd = before + p;
  size_t wl = std::strlen(reinterpret_cast<const char*>(wd));
  if (wl <= static_cast<size_t>(len) && std::memcmp(wd, l, wl) == 0) return before;
  return nullptr;
}

bool HasDouble(const uint8_t* l, int n) {
  for (int i = 0; i + 1 < n; ++i)
    if (l[i] == l[i + 1]) return true;
  return false;
}

void SpecialWordStep(const QmHyphen& h, const uint8_t* l, int n, uint8_t* marks) {
  if (h.special == nullptr || h.special_data != 1 || !HasDouble(l, n)) return;
  bool equal = false;
  const uint8_t* e = SpecialLookup(h, l, n, false, &equal);
  if (e != nullptr && e[0] < n) marks[e[0]] = kMarkSpecialWord;
}

void ElisionStep(const QmHyphen& h, const uint8_t* l, int n, uint8_t* marks) {
  if (h.special == nullptr) return;
  const void* ap = std::memchr(l, kApostrophe, static_cast<size_t>(n));
  if (ap == nullptr) return;
  int len = static_cast<int>(static_cast<const uint8_t*>(ap) - l);
  bool equal = false;
  const uint8_t* e = SpecialLookup(h, l, len, true, &equal);
  if (e == nullptr) return;
  for (int i = 0; i <= len - 2; ++i) marks[i] = 0;
  for (int k = 0; k < h.special_data; ++k)
    if (e[k] >= 1 && e[k] <= n) marks[e[k] - 1] = kRankOrdinary;
  marks[0] = 0;
}

bool BaseVowel(uint8_t c, bool with_y) {
  uint8_t b = kAlphaBase[kAlphaLower[c]];
  return b == 'a' || b == 'e' || b == 'i' || b == 'o' || b == 'u' || (with_y && b == 'y');
}

void DutchStep(const QmHyphen& h, const uint8_t* l, int n, uint8_t* marks) {
  int e = n - 2;
  if (l[n - 2] == kSmallEDiaeresis && l[n - 1] == 'n') {
    if (e >= 1) marks[e - 1] = (e < 3 || l[e - 1] != 'i') ? kMarkDutchEn : kMarkDutchIen;
    return;
  }
  if (h.special == nullptr) return;
  int j = l[n - 1] == 's' ? n - 2 : n - 1;
  if (j < 5) return;
  if (l[j] != 'e' || l[j - 1] != 'j' || l[j - 2] != 't' || marks[j - 2] != 0) return;
  if (l[j - 3] != l[j - 4] || !BaseVowel(l[j - 3], false)) return;
  bool equal = false;
  const uint8_t* entry = SpecialLookup(h, l, j - 2, true, &equal);
  if (entry == nullptr) {
    marks[j - 3] = kMarkDutchUnlisted;
  } else if (h.special_data == 0 || entry[0] != 1) {
    marks[j - 3] = kMarkDutchListed;
  }
}

// Loader mode: one merge of the word's sorted suffix positions with the
// groups, fetching each block as it is reached. False when a block could not
// be loaded.
bool MatchInBlocks(QmHyphen* h, Work& w) {
  const int n = w.n;
  // Suffix positions: every p with a letter at key[p + 1], sorted by key[p..].
  for (int p = 0; p < n; ++p) {
    if (w.key[p + 1] == kHyphenBoundary) continue;
    int i = w.count++;
    while (i > 0 && std::strcmp(reinterpret_cast<const char*>(w.key + w.positions[i - 1]),
                                reinterpret_cast<const char*>(w.key + p)) > 0) {
      w.positions[i] = w.positions[i - 1];
      --i;
    }
    w.positions[i] = static_cast<uint8_t>(p);
  }
  const uint8_t a = h->code_a, b = h->code_b;
  auto raise = [&](int p, const uint8_t* codes, int ncodes, int flags) {
    auto one = [&](uint8_t c) {
      int idx = p + (c >> 3) - 1;
      uint8_t v = c & 7;
      if (idx >= 0 && idx < kKeySize && v > w.values[idx]) w.values[idx] = v;
    };
    for (int i = 0; i < ncodes; ++i) one(codes[i]);
    if ((flags & kHyphenFlagA) != 0) {
      one(a);
    } else if ((flags & kHyphenFlagB) != 0) {
      one(b);
    }
  };
  bool ok = MatchTable(h, h->patterns, w.key, w.positions, w.count, raise);
  if (ok && h->exceptions.groups > 0) {
    // Exceptions match whole segments: the positions after a boundary.
    uint8_t starts[kKeySize];
    int k = 0;
    for (int i = 0; i < w.count; ++i)
      if (w.key[w.positions[i]] == kHyphenBoundary) starts[k++] = static_cast<uint8_t>(w.positions[i] + 1);
    auto assign = [&](int q, const uint8_t* codes, int ncodes, int flags) {
      auto one = [&](uint8_t c) {
        int idx = q - 1 + (c & 31);
        if (idx < kKeySize) w.values[idx] = (c & kHyphenExceptionNoBreak) != 0 ? 0 : 1;
      };
      for (int i = 0; i < ncodes; ++i) one(codes[i]);
      if ((flags & kHyphenFlagA) != 0) {
        one(a);
      } else if ((flags & kHyphenFlagB) != 0) {
        one(b);
      }
    };
    ok = MatchTable(h, h->exceptions, w.key, starts, k, assign);
  }
  return ok;
}

}  // namespace
}  // namespace qmspell

using namespace qmspell;

HYPHEN* QMSPELL_sahyread(char* path, int language, int block, QMSPELL_BLOCKLOADER loader) {
  if (language >= 17) return static_cast<HYPHEN*>(Fail(kErrLanguageCode));
  if (block < 0) return static_cast<HYPHEN*>(Fail(kErrBadArgument));
  SpellFile* f = SpellFileOpen(path, FileMode::kRead);
  if (f == nullptr) return static_cast<HYPHEN*>(Fail(kErrIo));
  uint8_t fixed[kHyphenFixedBytes];
  int err = 0;
  if (SpellFileSeek(static_cast<long>(block) * kBlockSize, f) != 0 || SpellFileRead(fixed, 6, f) != 6) {
    err = kErrIo;
  } else if (fixed[2] != 'H' || fixed[3] != 'Y') {
    err = kErrFileType;
  } else if (fixed[0] != kHyphenVersion) {
    err = kErrVersion;
  } else if (language >= 1 && fixed[1] != language) {
    err = kErrLanguage;
  } else if (SpellFileRead(fixed + 6, kHyphenFixedBytes - 6, f) != kHyphenFixedBytes - 6) {
    err = kErrIo;
  }
  if (err != 0) {
    SpellFileClose(f);
    return static_cast<HYPHEN*>(Fail(err));
  }
  QmHyphen* h = SpellNew<QmHyphen>();
  if (h == nullptr) {
    SpellFileClose(f);
    return static_cast<HYPHEN*>(Fail(kErrIo));
  }
  h->language = fixed[1];
  h->block = block;
  h->code_a = fixed[4];
  h->code_b = fixed[5];
  h->patterns.groups = kro::GetLe16(fixed + 6);
  h->patterns.data_bytes = kro::GetLe16(fixed + 8);
  h->patterns.directory_bytes = kro::GetLe16(fixed + 10);
  h->exceptions.groups = kro::GetLe16(fixed + 12);
  h->exceptions.data_bytes = kro::GetLe16(fixed + 14);
  h->exceptions.directory_bytes = kro::GetLe16(fixed + 16);
  unsigned w6 = kro::GetLe16(fixed + 18), w7 = kro::GetLe16(fixed + 20), w8 = kro::GetLe16(fixed + 22);
  if (SpellFileRead(h->first, 256, f) != 256 || SpellFileRead(h->second, 256, f) != 256) err = kErrIo;
  if (err == 0) err = ReadTableIndex(h->patterns, f);
  if (err == 0) err = ReadTableIndex(h->exceptions, f);
  if (err == 0 && w6 != 0) {
    if (SpellFileRead(&h->special_data, 1, f) != 1) {
      err = kErrIo;
    } else {
      h->special_bytes = static_cast<uint16_t>(w6 - 1);
      h->special = SpellReadBytes(h->special_bytes, f);
      if (h->special == nullptr) err = kErrIo;
    }
  }
  if (err == 0 && w7 != 0) {
    h->suffix_data = SpellReadBytes(w7, f);
    h->suffixes = static_cast<uint8_t**>(SpellAlloc(sizeof(uint8_t*) * (w8 + 1)));
    if (h->suffix_data == nullptr || h->suffixes == nullptr) err = kErrIo;
    unsigned at = 0;
    for (unsigned i = 0; err == 0 && i < w8; ++i) {
      const void* z = at < w7 ? std::memchr(h->suffix_data + at, 0, w7 - at) : nullptr;
      if (z == nullptr) {
        err = kErrFileType;
        break;
      }
      h->suffixes[i] = h->suffix_data + at;
      at = static_cast<unsigned>(static_cast<const uint8_t*>(z) - h->suffix_data) + 1;
    }
    if (err == 0) h->suffix_count = static_cast<uint16_t>(w8);
  }
  if (err == 0 && loader != nullptr) {
    h->file = f;
    h->loader = loader;
    return h;
  }
  if (err == 0) err = LoadTable(h->patterns, block, f);
  if (err == 0) err = LoadTable(h->exceptions, block, f);
  SpellFileClose(f);
  if (err == 0) err = BuildTrie(*h, h->patterns, true);
  if (err == 0) err = BuildTrie(*h, h->exceptions, false);
  if (err != 0) {
    FreeRecord(h);
    return static_cast<HYPHEN*>(Fail(err));
  }
  return h;
}

void QMSPELL_sahyfree(HYPHEN* hyphen) {
  if (hyphen == nullptr) return;
  if (hyphen->file != nullptr && SpellFileClose(hyphen->file) != 0) SpellErrorPost(kErrIo, kLocHyphen);
  FreeRecord(hyphen);
}

int QMSPELL_sahycalc(unsigned char* word, unsigned char* marks, HYPHEN* h) {
  size_t full = std::strlen(reinterpret_cast<const char*>(word));
  std::memset(marks, 0, full);
  Work w;
  bool hyphen = false, separator = false;
  BuildKey(word, h->language, w, &hyphen, &separator);
  const int n = w.n;
  std::memset(w.values, 0, sizeof w.values);
  if (n == 0) return 1;

  bool ok = true;
  if (h->patterns.nodes != nullptr) {
    // Memory mode: walk the decoded tables; values only grow, so the order
    // of the matches does not count for patterns.
    const HyphenTable& t = h->patterns;
    uint32_t state = 0;
    for (int e = 0; e <= n + 1; ++e) {
      const uint8_t c = w.key[e];
      uint32_t move;
      for (;;) {
        move = state == 0 ? t.root[c] : Child(t, state, c);
        if (move != 0 || state == 0) break;
        state = t.nodes[state].fail;
      }
      state = move & ~kNodeHasCodes;
      if ((move & kNodeHasCodes) == 0) continue;
      const HyphenNode& node = t.nodes[state];
      const uint8_t* o = t.outs + 2 * node.out;
      for (unsigned i = 0; i < node.out_count; ++i, o += 2) {
        int idx = e - o[0];
        if (idx >= 0 && o[1] > w.values[idx]) w.values[idx] = o[1];
      }
    }
    const HyphenTable& x = h->exceptions;
    if (x.nodes != nullptr && x.groups > 0) {
      // Exceptions assign, so they apply in the order of their strings (and
      // of the segment's rest for one string), as a walk of the groups does.
      struct Hit {
        int q, len;
        uint32_t node;
      };
      Hit hits[kKeySize * 2];
      int nh = 0;
      for (int q = 1; q <= n; ++q) {
        if (w.key[q - 1] != kHyphenBoundary || w.key[q] == kHyphenBoundary) continue;
        WalkTrie(x, w.key, q, [&](uint32_t node, int len) {
          if (nh < kKeySize * 2) hits[nh++] = {q, len, node};
        });
      }
      std::sort(hits, hits + nh, [&](const Hit& l, const Hit& r) {
        int c = std::memcmp(w.key + l.q, w.key + r.q, static_cast<size_t>(std::min(l.len, r.len)));
        if (c != 0) return c < 0;
        if (l.len != r.len) return l.len < r.len;
        return std::strcmp(reinterpret_cast<const char*>(w.key + l.q),
                           reinterpret_cast<const char*>(w.key + r.q)) < 0;
      });
      for (int i = 0; i < nh; ++i) {
        const uint8_t* c = x.codes + x.nodes[hits[i].node].codes;
        for (unsigned k = 0; k < x.nodes[hits[i].node].code_count; ++k) {
          int idx = hits[i].q - 1 + (c[k] & 31);
          if (idx < kKeySize) w.values[idx] = (c[k] & kHyphenExceptionNoBreak) != 0 ? 0 : 1;
        }
      }
    }
  } else {
    ok = MatchInBlocks(h, w);
  }
  if (!ok) {
    SpellErrorPost(kErrLoader, kLocHyphen);
    return 0;
  }

  w.values[1] = 0;
  if (n >= 1) w.values[n - 1] = 0;
  if (hyphen || separator) {
    for (int m = 2; m <= n; ++m) {
      bool after_boundary = IsBoundary(w, m);
      bool after_first = !IsBoundary(w, m) && IsBoundary(w, m - 1);
      bool before_last = !IsBoundary(w, m + 1) && IsBoundary(w, m + 2);
      bool after_last = !IsBoundary(w, m) && IsBoundary(w, m + 1);
      if (after_boundary || after_first || before_last || after_last) w.values[m] = 0;
    }
  }
  for (int i = 0; i + 2 <= n; ++i) marks[i] = (w.values[i + 1] & 1) != 0 ? kRankOrdinary : 0;
  uint8_t l[kKeySize];
  for (int i = 0; i < n; ++i) l[i] = kAlphaLower[word[i]];
  l[n] = 0;

  switch (h->language) {
    case kGerman:
    case kSwissGerman:
      for (int i = 0; i + 1 < n; ++i)
        if (l[i] == 'c' && l[i + 1] == 'k' && marks[i] != 0) marks[i] = static_cast<uint8_t>(marks[i] | 0x10);
      SpecialWordStep(*h, l, n, marks);
      break;
    case kSwedish:
    case kNorwegian:
    case kNynorsk:
      SpecialWordStep(*h, l, n, marks);
      break;
    case kItalian:
      ElisionStep(*h, l, n, marks);
      break;
    case kDutch:
      if (n >= 3) DutchStep(*h, l, n, marks);
      break;
    default:
      break;
  }
  if (hyphen) {
    for (int i = 0; i + 2 <= n; ++i)
      if (l[i] == kHyphen) marks[i] = kMarkAfterHyphen;
  }
  return 1;
}

namespace {

inline void Promote(uint8_t& m) {
  if ((m & 15) == kRankOrdinary) m = static_cast<uint8_t>((m & 0xF0) | kRankPreferred);
}
inline void Demote(uint8_t& m) {
  if ((m & 15) == kRankOrdinary) m = static_cast<uint8_t>((m & 0xF0) | kRankDiscouraged);
}
inline void Release(uint8_t* marks, int n) {
  for (int i = 0; i < n; ++i)
    if ((marks[i] & 15) == kRankHeld) marks[i] = static_cast<uint8_t>((marks[i] & 0xF0) | kRankOrdinary);
}

bool ConsonantBeforeLe(uint8_t c) { return std::strchr("bcdfgkpstz", c) != nullptr && c != 0; }

}  // namespace

void QMSPELL_sahyrank(unsigned char* word, unsigned char* marks, HYPHEN* h) {
  const size_t length = std::strlen(reinterpret_cast<const char*>(word));
  const int n = static_cast<int>(length);
  const int lang = h->language;
  if (n == 0) return;
  auto lower = [&](int i) { return kAlphaLower[word[i]]; };
  if (lang != kFrench && std::memchr(word, kHyphen, length) != nullptr) {
    for (int i = 0; i < n; ++i) {
      if (marks[i] == 0) continue;
      if (word[i] == kHyphen) {
        Promote(marks[i]);
      } else {
        Demote(marks[i]);
      }
    }
    return;
  }
  if (lang == kGerman || lang == kSpanish || lang == kItalian || lang == kPortuguese || lang == kBrazilian ||
      lang == kSwissGerman)
    return;
  if (n >= 3) {
    Demote(marks[0]);
    Demote(marks[n - 3]);
  }
  if (lang == kFrench) return;

  // Syllables: [start, end] with end at a nonzero mark or the word's end.
  int starts[kKeySize * 4], ends[kKeySize * 4];
  int syllables = 0;
  auto split = [&]() {
    syllables = 0;
    int s = 0;
    for (int i = 0; i < n && syllables < kKeySize * 4; ++i) {
      if (marks[i] != 0 || i == n - 1) {
        starts[syllables] = s;
        ends[syllables++] = i;
        s = i + 1;
      }
    }
  };
  split();
  if (lang == kEnglish) {
    for (int k = 1; k < syllables; ++k) {
      int s = starts[k], len = ends[k] - s + 1;
      if ((len == 3 || len == 4) && ConsonantBeforeLe(lower(s)) && lower(s + 1) == 'l' &&
          lower(s + 2) == 'e' && (len == 3 || lower(s + 3) == 'd' || lower(s + 3) == 's'))
        Demote(marks[s - 1]);
    }
  }
  if (h->suffixes != nullptr) {
    int chosen = -1;
    for (int k = 0; k < h->suffix_count; ++k) {
      const uint8_t* suf = h->suffixes[k];
      int i = 0, cmp = 0;
      while (suf[i] != 0 && i < n) {
        uint8_t c = lower(n - 1 - i);
        if (suf[i] != c) {
          cmp = suf[i] < c ? -1 : 1;
          break;
        }
        ++i;
      }
      if (cmp > 0) break;  // sorts after the word's end
      if (cmp < 0) continue;
      if (i >= n) break;   // the comparison reached the word's first character
      int at = n - 1 - i;  // the character just before the suffix
      if (marks[at] == 0) continue;
      if (chosen >= 0 && (marks[chosen] & 15) == kRankOrdinary)
        marks[chosen] = static_cast<uint8_t>((marks[chosen] & 0xF0) | kRankHeld);
      chosen = at;
    }
    if (chosen >= 0) {
      Promote(marks[chosen]);
      for (int i = chosen + 1; i < n; ++i) Demote(marks[i]);
    }
  }
  if (lang == kEnglish && std::memchr(word, kApostrophe, length) != nullptr) {
    for (int i = 0; i < n; ++i) Demote(marks[i]);
    Release(marks, n);
    return;
  }
  // Only syllables that end at a nonzero mark are looked at from here on.
  int marked = syllables;
  if (marked > 0 && marks[ends[marked - 1]] == 0) --marked;
  if (lang != kDutch) {
    for (int k = 0; k + 1 < marked; ++k) {
      if (starts[k] != ends[k] || starts[k + 1] != ends[k + 1]) continue;
      if (!BaseVowel(word[starts[k]], false) || !BaseVowel(word[starts[k + 1]], false)) continue;
      if (k > 0) Demote(marks[ends[k - 1]]);
      Promote(marks[ends[k]]);
      Demote(marks[ends[k + 1]]);
    }
  }
  for (int k = 0; k < marked; ++k) {
    int e = ends[k];
    bool one = starts[k] == e;
    if (!one || lang == kDutch) {
      if (!BaseVowel(word[e], true) && e + 1 < n && lower(e) == lower(e + 1)) Promote(marks[e]);
      continue;
    }
    if (BaseVowel(word[e], true)) {
      if (lower(e) == 'e') {
        Demote(marks[e]);
      } else if (k > 0) {
        Demote(marks[ends[k - 1]]);
      }
    } else if (e + 1 < n && lower(e) == lower(e + 1)) {
      Promote(marks[e]);
    }
  }
  Release(marks, n);
}

int QMSPELL_sahypref(unsigned char mark) { return mark & 15; }
int QMSPELL_sahyspcl(unsigned char mark) { return mark & 240; }
