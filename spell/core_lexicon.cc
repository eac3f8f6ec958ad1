/*
 * Encodes, loads and searches a word list packed in half-bytes. Words are sorted by length, then
 * bytes, and cut into groups of one length; a group stores its first word whole and each later one
 * as the tail that differs from its predecessor. Loading checks the offset tables and decodes each
 * group's first word, so a lookup bisects those heads and then searches a single group. That group
 * is unpacked on first use and cached in the lexicon; if memory runs out, the packed data is
 * walked instead. Loaded lexicons can also be entered in the search path.
 */
#include "spell/core_lexicon.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "spell/error_ring.h"
#include "spell/file_layer.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/search_path.h"
#include "spell/spell_state.h"
#include "platform/win/byte_io.h"

namespace qmspell {
namespace {

// The largest half-byte doubles as "add 15 and read on", so character indexes of any size can be
// written.
constexpr int kNibbleRun = 15;

class NibbleWriter {
 public:
  // The high half goes first. Shifting leaves the low half zero, which the OR in the other branch
  // relies on, and which becomes the padding when a group ends mid-byte.
  void Put(int v) {
    if (high_) {
      bytes_.push_back(static_cast<uint8_t>(v << 4));
    } else {
      bytes_.back() |= static_cast<uint8_t>(v);
    }
    high_ = !high_;
  }
  // Indexes below 15 take one half-byte. 15 is written as 15, 0 and 32 as 15, 15, 2; the closing
  // value is below 15, so the reader knows where to stop.
  void PutChar(int index) {
    while (index >= kNibbleRun) {
      Put(kNibbleRun);
      index -= kNibbleRun;
    }
    Put(index);
  }
  // Makes the next Put start a new byte, because group offsets count whole bytes.
  void Align() { high_ = true; }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  bool high_ = true;
};

// Reads the packed data of one group, bounds-checked.
class GroupReader {
 public:
  GroupReader(const QmCoreLex& lex, int group)
      : lex_(lex),
        pos_(2 * static_cast<size_t>(lex.offsets[group])),
        end_(2 * static_cast<size_t>(lex.offsets[group + 1])) {}
  // A single half-byte left over is padding, not data: a tail length is followed by at least one
  // character and a zero by a flag index, so neither can stand last.
  bool AtEnd() const { return pos_ >= end_ || (end_ - pos_ == 1 && (pos_ & 1)); }
  bool Nibble(int* v) {
    if (pos_ >= end_) return false;
    uint8_t b = lex_.packed[pos_ / 2];
    *v = (pos_ & 1) ? (b & 15) : (b >> 4);
    ++pos_;
    return true;
  }
  bool Char(uint8_t* c) {
    int sum = 0, v;
    do {
      if (!Nibble(&v)) return false;
      sum += v;
    } while (v == kNibbleRun);
    // Damaged data can add up to an index beyond the character table.
    if (sum >= static_cast<int>(lex_.chars.size())) return false;
    *c = lex_.chars[sum];
    return true;
  }

 private:
  const QmCoreLex& lex_;
  size_t pos_, end_;
};

// Decodes group g of words of length len, visit(word, flag) returning false
// to stop; false when damaged.
template <typename Visit>
bool WalkGroup(const QmCoreLex& lex, int g, int len, const Visit& visit, bool* stopped) {
  // Callers must have checked that len is at most kCoreMaxLength. The buffer is one byte longer
  // and starts zeroed, so the visitor gets a terminated word; it is overwritten by the next one
  // and must be copied to be kept.
  GroupReader r(lex, g);
  uint8_t word[kCoreMaxLength + 1] = {};
  for (int i = 0; i < len; ++i)
    if (!r.Char(&word[i])) return false;
  // With the character table a, c, r, t, the half-bytes 1 0 2 1 3 and one of padding give "car",
  // then a tail of length 1 with index 3, which makes "cat". Each word is visited only after its
  // optional flag has been read, since the flag follows the letters.
  for (;;) {
    int flag = 1, n;
    if (r.AtEnd()) {
      *stopped = !visit(word, flag);
      return true;
    }
    if (!r.Nibble(&n)) return false;
    // A tail length is never 0, because neighbouring words differ, so 0 is free to announce a flag
    // index. Without it the flag is 1.
    if (n == 0) {
      int f;
      if (!r.Nibble(&f) || f >= static_cast<int>(lex.flags.size())) return false;
      flag = lex.flags[f];
      if (r.AtEnd()) {
        *stopped = !visit(word, flag);
        return true;
      }
      // After a flag the next value must be a real tail length; a second 0 is damage.
      if (!r.Nibble(&n) || n == 0) return false;
    }
    if (!visit(word, flag)) {
      *stopped = true;
      return true;
    }
    // A longer tail would start before the word buffer.
    if (n > len) return false;
    for (int i = len - n; i < len; ++i)
      if (!r.Char(&word[i])) return false;
  }
}

// Byte order of two words of n bytes. Core words are short and most
// comparisons end in their first bytes, so a plain loop beats a library call.
inline int CompareWords(const uint8_t* a, const uint8_t* b, int n) {
  for (int k = 0; k < n; ++k)
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  return 0;
}

// The first group and the end group of words of length len.
bool GroupRange(const QmCoreLex& lex, int len, int* first, int* end) {
  // The index entry of the following length is where this length's groups end; the last indexed
  // length runs to the group count. The empty word has no range, and an equal start and end means
  // no words of this length.
  int c2 = static_cast<int>(lex.index.size());
  if (len < 1 || len >= c2) return false;
  *first = lex.index[len];
  *end = len + 1 < c2 ? lex.index[len + 1] : lex.groups;
  return *first < *end;
}

// Group g (of words of length len) decoded whole, or null when the
// decoded groups cannot be kept.
const QmCoreLex::DecodedGroup* DecodedGroupOf(const QmCoreLex& lex, int g, int len) {
  // Fills the cache inside a const lexicon, so even a lookup modifies it. The returned pointer is
  // good only until the cache is cleared. A damaged group is kept as well, with the words that
  // came before the damage.
  try {
    if (lex.decoded.size() != static_cast<size_t>(lex.groups))
      lex.decoded.assign(static_cast<size_t>(lex.groups), {});
    QmCoreLex::DecodedGroup& d = lex.decoded[static_cast<size_t>(g)];
    if (!d.decoded) {
      bool stopped = false;
      d.damaged = !WalkGroup(
          lex, g, len,
          [&](const uint8_t* w, int flag) {
            // Notes whether each word is above the one before it, since bisection is valid only
            // then. The flags are tested first because there is no previous word to point at yet.
            if (!d.flags.empty() &&
                std::memcmp(&d.words[d.words.size() - static_cast<size_t>(len)], w, len) >= 0)
              d.ascending = false;
            d.words.insert(d.words.end(), w, w + len);
            d.flags.push_back(static_cast<uint8_t>(flag));
            return true;
          },
          &stopped);
      d.decoded = true;
    }
    return &d;
  } catch (const std::bad_alloc&) {
    // Drops every decoded group, not just this one, so no half-filled entry remains. The size
    // check above rebuilds the table on the next call.
    lex.decoded.clear();
    return nullptr;
  }
}

}  // namespace

// Returns an empty vector when the list cannot be represented: more than 16 distinct flags other
// than 1, a duplicate within a group, or a count or size above 65535. The group size must be at
// least 1, or the loop over the words would not advance.
std::vector<uint8_t> CoreLexiconEncode(int language, std::vector<CoreWord> words, int group_size) {
  // Byte order must agree with CompareWords, which the lookup's bisection uses; memcmp also
  // compares bytes as unsigned.
  std::sort(words.begin(), words.end(), [](const CoreWord& a, const CoreWord& b) {
    if (a.word.size() != b.word.size()) return a.word.size() < b.word.size();
    return std::memcmp(a.word.data(), b.word.data(), a.word.size()) < 0;
  });
  std::map<uint8_t, long> char_count;
  std::map<uint8_t, long> flag_count;
  for (const CoreWord& w : words) {
    for (unsigned char c : w.word) ++char_count[c];
    if (w.flag != 1) ++flag_count[w.flag];
  }
  std::vector<std::pair<long, uint8_t>> by_count;
  // Negated counts sort the commonest characters first, ties by byte value, so the 15 most
  // frequent get single half-byte codes.
  for (auto [c, n] : char_count) by_count.push_back({-n, c});
  std::sort(by_count.begin(), by_count.end());
  std::vector<uint8_t> chars;
  int char_index[256];
  for (auto [n, c] : by_count) {
    char_index[c] = static_cast<int>(chars.size());
    chars.push_back(c);
  }
  std::vector<uint8_t> flags;
  int flag_index[256];
  for (auto [f, n] : flag_count) {
    // A flag index has to fit one half-byte.
    if (flags.size() == 16) return {};
    flag_index[f] = static_cast<int>(flags.size());
    flags.push_back(f);
  }
  const int max_len = words.empty() ? 0 : static_cast<int>(words.back().word.size());
  NibbleWriter out;
  std::vector<size_t> offsets;
  // The extra last entry, for max_len + 1, receives the total number of groups and so closes the
  // range of the longest words.
  std::vector<int> length_index(max_len + 2, 0);
  size_t i = 0;
  for (int len = 0; len <= max_len + 1; ++len) {
    length_index[len] = static_cast<int>(offsets.size());
    while (i < words.size() && static_cast<int>(words[i].word.size()) == len) {
      out.Align();
      offsets.push_back(out.size());
      // A group is cut short where the length changes, as tails can be replaced only between words
      // of equal length.
      size_t group_end = std::min(words.size(), i + group_size);
      while (group_end > i && static_cast<int>(words[group_end - 1].word.size()) != len) --group_end;
      for (unsigned char c : words[i].word) out.PutChar(char_index[c]);
      for (size_t k = i; k < group_end; ++k) {
        bool last = k + 1 == group_end;
        const std::string& w = words[k].word;
        if (words[k].flag != 1) {
          out.Put(0);
          out.Put(flag_index[words[k].flag]);
        }
        if (last) break;
        const std::string& next = words[k + 1].word;
        size_t common = 0;
        while (common < w.size() && w[common] == next[common]) ++common;
        // The letters after the common start: "car" to "cat" shares two, so n is 1 and only the t
        // is written.
        int n = len - static_cast<int>(common);
        if (n == 0) return {};  // duplicate word
        out.Put(n);
        for (int j = static_cast<int>(common); j < len; ++j)
          out.PutChar(char_index[static_cast<uint8_t>(next[j])]);
      }
      i = group_end;
    }
  }
  // One offset more than there are groups, so that the last group also has an end.
  offsets.push_back(out.size());
  const size_t groups = offsets.size() - 1;
  if (words.size() > 65535 || out.size() > 65535 || groups > 65535) return {};
  std::vector<uint8_t> file(kCoreHeaderSize);
  file[0] = kCoreVersion;
  file[1] = static_cast<uint8_t>(language);
  kro::PutLe16(&file[2], static_cast<unsigned>(words.size()));
  kro::PutLe16(&file[4], static_cast<unsigned>(length_index.size()));
  kro::PutLe16(&file[6], static_cast<unsigned>(flags.size()));
  kro::PutLe16(&file[8], static_cast<unsigned>(chars.size()));
  kro::PutLe16(&file[10], static_cast<unsigned>(groups));
  kro::PutLe16(&file[12], static_cast<unsigned>(out.size()));
  file.insert(file.end(), chars.begin(), chars.end());
  file.insert(file.end(), out.bytes().begin(), out.bytes().end());
  uint8_t two[2];
  for (size_t o : offsets) {
    kro::PutLe16(two, static_cast<unsigned>(o));
    file.insert(file.end(), two, two + 2);
  }
  for (int g : length_index) {
    kro::PutLe16(two, static_cast<unsigned>(g));
    file.insert(file.end(), two, two + 2);
  }
  file.insert(file.end(), flags.begin(), flags.end());
  return file;
}

// Returns the flag of the word, or 0 when it is absent, too long or the data needed to decide is
// damaged; the last two also post an error.
int CoreLexiconLookup(const QmCoreLex& lex, const uint8_t* word) {
  int n = static_cast<int>(std::strlen(reinterpret_cast<const char*>(word)));
  if (n > kCoreMaxLength) {
    SpellErrorPost(kErrWordTooLong, kLocCoreLex);
    return 0;
  }
  int first, end;
  if (!GroupRange(lex, n, &first, &end)) return 0;
  // Last group whose first word is not above the word.
  int lo = first, hi = end - 1, pick = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    // A group whose first word could not be decoded gives the bisection no direction, so the
    // search ends here.
    if (!lex.head_ok[static_cast<size_t>(mid)]) {
      SpellErrorPost(kErrFileType, kLocCoreLex);  // damaged packed data
      return 0;
    }
    if (CompareWords(&lex.heads[static_cast<size_t>(mid) * kCoreHeadBytes], word, n) <= 0) {
      pick = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  // The word sorts before the first word of its length.
  if (pick < 0) return 0;
  int result = 0;
  bool stopped = false;
  // Null means there was no memory for the cache; the packed walk further down then gives the same
  // answer.
  const QmCoreLex::DecodedGroup* group = DecodedGroupOf(lex, pick, n);
  if (group != nullptr) {
    // As the walk: the first word not below the sought one ends it.
    const size_t count = group->flags.size();
    size_t at = 0;
    if (group->ascending) {
      size_t lo = 0, hi = count;
      while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CompareWords(&group->words[mid * static_cast<size_t>(n)], word, n) < 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      at = lo;
    } else {
      while (at < count && std::memcmp(&group->words[at * static_cast<size_t>(n)], word, n) < 0) ++at;
    }
    if (at < count)
      return CompareWords(&group->words[at * static_cast<size_t>(n)], word, n) == 0 ? group->flags[at] : 0;
    // Damage matters only when the search ran past all decoded words. A match, or a larger word,
    // found before it settles the answer without an error.
    if (group->damaged) SpellErrorPost(kErrFileType, kLocCoreLex);
    return 0;
  }
  if (!WalkGroup(
          lex, pick, n,
          [&](const uint8_t* w, int flag) {
            int cmp = std::memcmp(w, word, n);
            if (cmp == 0) result = flag;
            // Words ascend, so the walk goes on only while they are below the sought one.
            return cmp < 0;
          },
          &stopped))
    SpellErrorPost(kErrFileType, kLocCoreLex);
  return result;
}

// False only for damaged data, and words ahead of the damage have been visited by then. A length
// with no words, a length above the limit and a visitor that stops early all count as success.
bool CoreLexiconWalk(const QmCoreLex& lex, int length,
                     const std::function<bool(const uint8_t* word, int flag)>& visit) {
  int first, end;
  if (length > kCoreMaxLength || !GroupRange(lex, length, &first, &end)) return true;
  for (int g = first; g < end; ++g) {
    bool stopped = false;
    if (!WalkGroup(lex, g, length, visit, &stopped)) {
      SpellErrorPost(kErrFileType, kLocCoreLex);  // damaged packed data
      return false;
    }
    if (stopped) break;
  }
  return true;
}

}  // namespace qmspell

using namespace qmspell;

// A negative language accepts a lexicon of any language and is the only case in which head is
// filled; otherwise the header must carry exactly the given code. The offset lets the lexicon
// start anywhere in the file. On failure the result is null with an error posted.
CORELEX* QMSPELL_clxread(char* path, int language, unsigned offset, COREHEAD* head) {
  if (language > kLanguageCount) {
    SpellErrorPost(kErrLanguageCode, kLocCoreLex);
    return nullptr;
  }
  SpellFile* f = SpellFileOpen(path, FileMode::kRead);
  uint8_t h[kCoreHeaderSize];
  if (f == nullptr || SpellFileSeek(static_cast<long>(offset), f) != 0 ||
      SpellFileRead(h, sizeof h, f) != sizeof h) {
    if (f != nullptr) SpellFileClose(f);
    SpellErrorPost(kErrIo, kLocCoreLex);
    return nullptr;
  }
  // Shared exit for failures once the header is read: it releases the lexicon and closes the file
  // before posting the error.
  auto fail = [&](int code, QmCoreLex* lex) -> CORELEX* {
    SpellDelete(lex);
    SpellFileClose(f);
    SpellErrorPost(code, kLocCoreLex);
    return nullptr;
  };
  if (h[1] < 1 || h[1] > kLanguageCount) return fail(kErrFileType, nullptr);
  if (language >= 0 && language != h[1]) return fail(kErrLanguage, nullptr);
  if (h[0] != kCoreVersion) return fail(kErrVersion, nullptr);
  const uint16_t c1 = kro::GetLe16(h + 2), c2 = kro::GetLe16(h + 4), c3 = kro::GetLe16(h + 6),
                 c4 = kro::GetLe16(h + 8), c5 = kro::GetLe16(h + 10), c6 = kro::GetLe16(h + 12);
  QmCoreLex* lex = SpellNew<QmCoreLex>();
  if (lex == nullptr) return fail(kErrIo, nullptr);
  try {
    lex->language = h[1];
    lex->words = c1;
    lex->groups = c5;
    lex->chars.resize(c4);
    lex->packed.resize(c6);
    lex->offsets.resize(static_cast<size_t>(c5) + 1);
    lex->index.resize(c2);
    lex->flags.resize(c3);
    lex->heads.resize(static_cast<size_t>(c5) * kCoreHeadBytes);
    lex->head_ok.resize(c5);
  } catch (const std::bad_alloc&) {
    State().last_io_error = '1';
    return fail(kErrIo, lex);
  }
  // The tables are read in the order CoreLexiconEncode writes them: characters, packed data,
  // offsets, length index, flags. The reads are sequential, so the order cannot change.
  if ((c4 > 0 && SpellFileRead(lex->chars.data(), c4, f) != c4) ||
      (c6 > 0 && SpellFileRead(lex->packed.data(), c6, f, '6') != c6) ||
      SpellReadWords16(lex->offsets.data(), lex->offsets.size(), f) != 0 ||
      SpellReadWords16(lex->index.data(), c2, f) != 0 ||
      (c3 > 0 && SpellFileRead(lex->flags.data(), c3, f) != c3)) {
    return fail(kErrIo, lex);
  }
  // Offsets and the length index must stay inside the data they address.
  bool sane = true;
  // GroupReader and GroupRange use these values without checking them again. Rising offsets that
  // end within the packed data keep every group inside it, and rising index entries up to the
  // group count keep every range valid.
  for (size_t g = 0; g < c5 && sane; ++g) sane = lex->offsets[g] <= lex->offsets[g + 1];
  sane = sane && lex->offsets[c5] <= c6;
  for (size_t n = 0; n < c2 && sane; ++n)
    sane = lex->index[n] <= c5 && (n == 0 || lex->index[n - 1] <= lex->index[n]);
  if (!sane) return fail(kErrFileType, lex);
  // Each group's first word, decoded once for the lookups' bisection; a
  // damaged one is marked so that a lookup reaching it reports the damage.
  for (size_t n = 1; n < c2; ++n) {
    size_t end = n + 1 < c2 ? lex->index[n + 1] : c5;
    for (size_t g = lex->index[n]; g < end && n <= static_cast<size_t>(kCoreMaxLength); ++g) {
      GroupReader r(*lex, static_cast<int>(g));
      uint8_t* word = &lex->heads[g * kCoreHeadBytes];
      bool ok = true;
      for (size_t i = 0; i < n && ok; ++i) ok = r.Char(&word[i]);
      lex->head_ok[g] = ok;
    }
  }
  SpellFileClose(f);
  if (head != nullptr && language < 0) {
    head->version = h[0];
    head->language = h[1];
    head->words = c1;
    head->index = c2;
    head->flags = c3;
    head->chars = c4;
    head->groups = c5;
    head->packed = c6;
  }
  return lex;
}

void QMSPELL_clxfree(CORELEX* lex) { SpellDelete(lex); }

// Enters the lexicon in the search path for the given use, with bit 4 masked out. If no other bit
// is set, the lexicon is returned unregistered. Null means no place could be reserved; the lexicon
// is not freed here in that case, so the caller still holds it.
CORELEX* QMSPELL_clxopen(int id, int usage, CORELEX* lex) {
  int use = usage & ~4;
  if (usage == 0 || usage == 4) return lex;
  if (!SearchPathReserve(use)) return nullptr;
  SearchPathAdd(lex, kSourceCore, use, State().active_language, id);
  return lex;
}

void QMSPELL_clxclose(CORELEX* lex) { SearchPathRemove(lex); }
