/*
 * Keeps a user dictionary in a file of fixed-size blocks that form a tree: block 0 is the root,
 * inner blocks map a child's first word to its block number, and leaves hold words with their
 * values and link to the next leaf. Opening checks or creates the root and can put the handle on
 * the search path; lookup, add and listing then go down from block 0 through the shared block
 * cache. An add remembers the blocks it passed so that a split can insert a separator into each
 * parent in turn. Once a handle is marked damaged, later lookups, adds and listings on it are
 * refused.
 */
#include "spell/user_dict.h"

#include <algorithm>
#include <cstring>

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

constexpr int kMaxDepth = 16;                     // deeper trees are damage (or a cycle)
constexpr int kReserveFreeBytes = 100;            // an inner block with this much room will not split
// Used by clamadd on its way down to work out how many blocks a split may need.
constexpr int kMarkerFirst = 4, kMarkerLast = 7;  // marker bytes in words given to clamadd
// The form of stored code 3 after ShowEntry has added 3 to it.
constexpr uint8_t kShowMarker = 6;

// These are stored codes, not the bytes a host passes in: clamadd subtracts 3 from a marker byte,
// so 6 is stored as 3.
bool IsMarkerCode(uint8_t b) { return b >= 1 && b <= 3; }

// Nothing here clears the flag again, so one bad block blocks the handle until it is closed and
// reopened.
void Damage(QmClam& c) {
  c.state |= kClamDamaged;
  SpellErrorPost(kErrDamaged, kLocUserDict);
}

// An entry is a 2-byte value, a count of bytes to drop from the previous word, the new bytes and a
// zero, padded to an even size. After a 4-byte word, a 5-byte word that shares its first 2 bytes
// needs 3 + 3 + 1 = 7, so 8 bytes. The first entry of a block shares nothing and is stored whole.
int EntrySize(const std::vector<uint8_t>& prev, const std::vector<uint8_t>& cur, bool first) {
  size_t common = 0;
  if (!first)
    while (common < prev.size() && common < cur.size() && prev[common] == cur[common]) ++common;
  int n = 3 + static_cast<int>(cur.size() - common) + 1;
  return n + (n & 1);
}

// Visits a block's entries in order: f(value, word, length) returns false to
// stop. Leaves the leaf bit and link in *leaf and *link. False when the
// block's sizes or entries do not hold together.
template <typename F>
bool ScanEntries(const uint8_t* blk, bool* leaf, unsigned* link, F&& f) {
  *link = kro::GetLe16(blk);
  // One 16-bit word holds both the leaf bit and, in its low 15 bits, the number of bytes used
  // including the header.
  const unsigned used_word = kro::GetLe16(blk + 2);
  *leaf = (used_word & kLeafBit) != 0;
  const int used = static_cast<int>(used_word & 0x7FFF);
  // The smallest entry takes 4 bytes, so a block without entries is refused too.
  if (used < kBlockHeader + 4 || used > kBlockSize) return false;
  uint8_t word[kEncodedMax];
  int len = 0;
  int pos = kBlockHeader;
  bool first = true;
  while (pos < used) {
    if (pos + 4 > used) return false;
    const unsigned value = kro::GetLe16(blk + pos);
    const int drop = blk[pos + 2];
    // The drop count can't exceed the word built so far, and the first entry has no earlier word
    // to cut.
    if (drop > len || (first && drop != 0)) return false;
    len -= drop;
    int p = pos + 3;
    while (p < used && blk[p] != 0) {
      if (len >= kEncodedMax) return false;
      word[len++] = blk[p++];
    }
    // The zero must lie inside the used area; reaching the end first means a cut-off entry.
    if (p >= used || len == 0) return false;
    int n = p + 1 - pos;
    pos += n + (n & 1);
    first = false;
    // An early stop counts as success, and the rest of the block stays unchecked.
    if (!f(value, static_cast<const uint8_t*>(word), len)) return true;
  }
  // Padding can carry the position past the end, so only an exact landing shows that the sizes
  // agree.
  return pos == used;
}

// Reads a block and scans it; false when it cannot (errors posted).
template <typename F>
bool ScanTree(QmClam& c, long b, bool* leaf, unsigned* link, F&& f) {
  // Block numbers come from the file itself, so they are checked before the cache is asked for
  // them.
  if (b < 0 || b >= c.blocks) {
    Damage(c);
    return false;
  }
  const uint8_t* blk = SpellBlockGet(b, c.file, kBlockRead | kPriorityUserDict);
  if (blk == nullptr) return false;
  if (!ScanEntries(blk, leaf, link, f)) {
    Damage(c);
    return false;
  }
  return true;
}

// The child of the last entry not above the word in an inner block (0 when
// none), or the block is a leaf; false when it cannot be read.
bool ChildFor(QmClam& c, long b, const uint8_t* word, int len, bool* leaf, long* child, int* used) {
  unsigned link;
  // In a leaf the callback picks up a word's value instead of a block number, so callers must look
  // at the leaf result before they use the child.
  long pick = -1;
  bool ok = ScanTree(c, b, leaf, &link, [&](unsigned value, const uint8_t* w, int l) {
    if (UserDictCompare(w, l, word, len) > 0) return false;
    pick = value;
    return true;
  });
  if (!ok) return false;
  *child = pick < 0 ? 0 : pick;
  if (used != nullptr)
    *used = kro::GetLe16(SpellBlockGet(b, c.file, kBlockRead | kPriorityUserDict) + 2) & 0x7FFF;
  return true;
}

// Reads and decodes a block of the tree; false when it cannot (errors posted).
bool ReadTree(QmClam& c, long b, UserBlock* out) {
  if (b < 0 || b >= c.blocks) {
    Damage(c);
    return false;
  }
  const uint8_t* blk = SpellBlockGet(b, c.file, kBlockRead | kPriorityUserDict);
  if (blk == nullptr) return false;
  if (!UserDictDecodeBlock(blk, out)) {
    Damage(c);
    return false;
  }
  return true;
}

// Index of the last entry whose word is not above the target, or -1.
int LastNotAbove(const UserBlock& ub, const uint8_t* word, int len) {
  int pick = -1;
  for (size_t i = 0; i < ub.entries.size(); ++i) {
    const auto& w = ub.entries[i].word;
    if (UserDictCompare(w.data(), static_cast<int>(w.size()), word, len) > 0) break;
    pick = static_cast<int>(i);
  }
  return pick;
}

// Stores a block's content in the cache (dirty); with `now` also writes it.
bool Store(QmClam& c, long b, const UserBlock& ub, bool now) {
  // Set before the attempt, so that a store that fails halfway still makes clamclose sync the
  // file.
  c.written = true;
  uint8_t* buf = SpellBlockGet(b, c.file, kBlockChange | kPriorityUserDict);
  if (buf == nullptr || !UserDictEncodeBlock(ub, buf)) return false;
  // SpellBlockWriteHead takes no block number and relies on the fetch just above; no other block
  // may be fetched in between.
  return !now || SpellBlockWriteHead() == 1;
}

// Extends the file by `count` zero blocks from the block count on.
bool Reserve(QmClam& c, int count) {
  // Claiming the space first lets a full disk fail the add while the tree is still whole. The
  // block count is not raised here: the split takes the numbers one by one, and clamopen trims
  // those left unused.
  c.written = true;
  uint8_t zero[kBlockSize] = {};
  for (int i = 0; i < count; ++i) {
    if (SpellFileSeek((c.blocks + i) * kBlockSize, c.file) != 0 ||
        SpellFileWrite(zero, kBlockSize, c.file) != static_cast<size_t>(kBlockSize)) {
      SpellErrorPost(kErrIo, kLocUserDict);
      return false;
    }
  }
  return true;
}

// State shared by all levels of one add. The reserve starts at 2 because a root that is itself a
// leaf needs two new blocks when it splits.
struct AddContext {
  QmClam& clam;
  std::vector<long> path;  // block of every level, root first
  int reserve = 2;
  bool reserved = false;
  bool new_word = true;
};

// Inserts (word, value) at path level `level`; `lower_split` when a level
// below has been split during this add. 0, or -1.
int InsertAt(AddContext& ctx, int level, const UserEntry& entry, bool lower_split) {
  QmClam& c = ctx.clam;
  const long b = ctx.path[level];
  UserBlock ub;
  auto fail = [&]() {
    // After a lower split the new sibling has no entry in its parent yet, so stopping here leaves
    // the tree inconsistent. Without one, nothing has changed and the handle stays usable.
    if (lower_split) Damage(c);
    return -1;
  };
  if (!ReadTree(c, b, &ub)) return fail();
  const int len = static_cast<int>(entry.word.size());
  size_t at = 0;
  while (at < ub.entries.size()) {
    const auto& w = ub.entries[at].word;
    if (UserDictCompare(w.data(), static_cast<int>(w.size()), entry.word.data(), len) >= 0) break;
    ++at;
  }
  bool equal = at < ub.entries.size() &&
               UserDictCompare(ub.entries[at].word.data(), static_cast<int>(ub.entries[at].word.size()),
                               entry.word.data(), len) == 0;
  // Equality ignores marker codes, so adding a word again replaces its value and its markers
  // instead of making a second entry.
  if (equal) {
    ub.entries[at] = entry;
  } else {
    ub.entries.insert(ub.entries.begin() + at, entry);
  }
  // Only the leaf decides this; the inner levels reuse the answer when they choose their split
  // point.
  if (ub.leaf) ctx.new_word = !equal;
  if (UserDictBlockSize(ub) <= kBlockSize) {
    // A plain add stays in the cache until a flush, but a parent of split blocks is written at
    // once, as its children already were.
    if (!Store(c, b, ub, lower_split)) return fail();
    return 0;
  }
  // Split.
  if (ub.leaf && !ctx.reserved) {
    // Done once, at the leaf, for all the levels that may split above it.
    if (!Reserve(c, ctx.reserve)) return fail();
    ctx.reserved = true;
  }
  // With kClamSplitAtEnd a new word leaves the left block as full as it can be, which packs words
  // that arrive in ascending order; otherwise the cut comes at kUserDictSplitAt.
  const int split_at = ((c.state & kClamSplitAtEnd) && ctx.new_word) ? kBlockSize : kUserDictSplitAt;
  size_t crossing = 0;
  int pos = kBlockHeader;
  for (size_t k = 0; k < ub.entries.size(); ++k) {
    int n = EntrySize(k ? ub.entries[k - 1].word : ub.entries[k].word, ub.entries[k].word, k == 0);
    if (pos + n > split_at) {
      crossing = k;
      break;
    }
    pos += n;
  }
  // These two limits keep at least one entry in each half, since a block without entries can't be
  // decoded.
  if (crossing == 0) crossing = 1;
  if (crossing >= ub.entries.size()) crossing = ub.entries.size() - 1;
  UserBlock left, right;
  left.leaf = right.leaf = ub.leaf;
  left.entries.assign(ub.entries.begin(), ub.entries.begin() + crossing);
  right.entries.assign(ub.entries.begin() + crossing, ub.entries.end());
  const long sibling = c.blocks++;
  // The root's link field holds version and language, so it must not be handed on as a leaf link;
  // the right half of a split root ends the chain.
  right.link = b == 0 ? kUserDictNoLink : ub.link;
  left.link = static_cast<unsigned>(sibling);
  const std::vector<uint8_t> separator = right.entries.front().word;
  // The right half can be larger than its share of the old block, because its first word loses the
  // shared prefix and is now stored whole.
  if (UserDictBlockSize(left) > kBlockSize || UserDictBlockSize(right) > kBlockSize) {
    Damage(c);
    return -1;
  }
  // From here on the tree changes: any failure leaves it damaged.
  if (!Store(c, sibling, right, true)) {
    Damage(c);
    return -1;
  }
  if (b != 0) {
    if (!Store(c, b, left, true)) {
      Damage(c);
      return -1;
    }
    UserEntry up;
    up.value = static_cast<unsigned>(sibling);
    up.word = separator;
    // Block 0 is the only one at level 0, so a block with another number has a parent in the path.
    if (InsertAt(ctx, level - 1, up, true) != 0) {
      if (!(c.state & kClamDamaged)) Damage(c);
      return -1;
    }
    return 0;
  }
  // The root splits: its left half moves to a new block and block 0 becomes
  // an inner block over the two halves.
  const long moved = c.blocks++;
  // The root must stay at block 0, where each descent begins. If a dictionary of one block splits,
  // the sibling becomes block 1 and the left half block 2; the root then lists 2 before 1, and
  // block 2 links to block 1.
  SpellBlockRenumber(c.file, 0, moved);
  if (!Store(c, moved, left, true)) {
    Damage(c);
    return -1;
  }
  UserBlock root;
  root.leaf = false;
  // This puts the version in the file's first byte and the language in its second, as clamopen
  // reads them.
  root.link = static_cast<unsigned>(c.version) | (static_cast<unsigned>(c.language) << 8);
  UserEntry lo, hi;
  lo.value = static_cast<unsigned>(moved);
  lo.word = left.entries.front().word;
  hi.value = static_cast<unsigned>(sibling);
  hi.word = separator;
  root.entries = {lo, hi};
  if (!Store(c, 0, root, true)) {
    Damage(c);
    return -1;
  }
  return 0;
}

bool LanguageFits(QmClam& c) {
  if (c.state & kClamDamaged) {
    SpellErrorPost(kErrDamaged, kLocUserDict);
    return false;
  }
  if (c.language != State().active_language || State().active_phon == nullptr) {
    SpellErrorPost(kErrLanguage, kLocUserDict);
    return false;
  }
  return true;
}

}  // namespace

int UserDictCompare(const uint8_t* a, int la, const uint8_t* b, int lb) {
  int i = 0, j = 0;
  for (;;) {
    while (i < la && IsMarkerCode(a[i])) ++i;
    while (j < lb && IsMarkerCode(b[j])) ++j;
    // When one word runs out, the shorter sorts first; when both do, they are equal. With marker
    // code 2 skipped, 9 2 9 equals 9 9.
    if (i == la || j == lb) return (i == la ? 0 : 1) - (j == lb ? 0 : 1);
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
}

bool UserDictDecodeBlock(const uint8_t* blk, UserBlock* out) {
  out->link = kro::GetLe16(blk);
  unsigned used_word = kro::GetLe16(blk + 2);
  out->leaf = (used_word & kLeafBit) != 0;
  const int used = static_cast<int>(used_word & 0x7FFF);
  out->entries.clear();
  if (used < kBlockHeader || used > kBlockSize) return false;
  int pos = kBlockHeader;
  std::vector<uint8_t> prev;
  while (pos < used) {
    if (pos + 4 > used) return false;
    UserEntry e;
    e.value = kro::GetLe16(blk + pos);
    int drop = blk[pos + 2];
    if (drop > static_cast<int>(prev.size()) || (out->entries.empty() && drop != 0)) return false;
    // The new word starts as the previous one without its last drop bytes: 5 bytes with a drop of
    // 2 keep the first 3.
    e.word.assign(prev.begin(), prev.end() - drop);
    int p = pos + 3;
    while (p < used && blk[p] != 0) e.word.push_back(blk[p++]);
    if (p >= used || e.word.empty() || e.word.size() > static_cast<size_t>(kEncodedMax)) return false;
    int n = p + 1 - pos;
    n += n & 1;
    pos += n;
    prev = e.word;
    out->entries.push_back(std::move(e));
  }
  return pos == used && !out->entries.empty();
}

int UserDictBlockSize(const UserBlock& b) {
  int size = kBlockHeader;
  for (size_t k = 0; k < b.entries.size(); ++k)
    size += EntrySize(k ? b.entries[k - 1].word : b.entries[k].word, b.entries[k].word, k == 0);
  return size;
}

bool UserDictEncodeBlock(const UserBlock& b, uint8_t* blk) {
  const int size = UserDictBlockSize(b);
  // Checked before the buffer is touched, so a refused block leaves the cached copy as it was.
  if (size > kBlockSize) return false;
  // The zero fill also supplies each word's ending zero and the padding byte, which the loop below
  // doesn't write.
  std::memset(blk, 0, kBlockSize);
  kro::PutLe16(blk, b.link);
  kro::PutLe16(blk + 2, static_cast<unsigned>(size) | (b.leaf ? kLeafBit : 0));
  int pos = kBlockHeader;
  for (size_t k = 0; k < b.entries.size(); ++k) {
    const auto& cur = b.entries[k].word;
    size_t common = 0;
    if (k > 0) {
      const auto& prev = b.entries[k - 1].word;
      while (common < prev.size() && common < cur.size() && prev[common] == cur[common]) ++common;
    }
    kro::PutLe16(blk + pos, b.entries[k].value);
    // Prefixes are compared byte by byte with markers included, unlike UserDictCompare, because
    // decoding must give back the exact bytes.
    blk[pos + 2] = static_cast<uint8_t>(k > 0 ? b.entries[k - 1].word.size() - common : 0);
    std::memcpy(blk + pos + 3, cur.data() + common, cur.size() - common);
    pos += EntrySize(k ? b.entries[k - 1].word : cur, cur, k == 0);
  }
  return true;
}

// Gives the stored value, 0 when the word is absent and -1 after an error. An entry stored with
// value 0 therefore looks the same as a missing word.
int UserDictLookupEncoded(QmClam& c, const uint8_t* word, int len) {
  long b = 0;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    bool leaf;
    long child;
    if (!ChildFor(c, b, word, len, &leaf, &child, nullptr)) return -1;
    if (leaf) {
      int result = 0;
      unsigned link;
      if (!ScanTree(c, b, &leaf, &link, [&](unsigned value, const uint8_t* w, int l) {
            int cmp = UserDictCompare(w, l, word, len);
            if (cmp == 0) result = static_cast<int>(value);
            return cmp < 0;
          }))
        return -1;
      return result;
    }
    if (child == 0) return 0;
    b = child;
  }
  // A descent this deep has found no leaf, so the links between levels can't be right.
  Damage(c);
  return -1;
}

int UserDictLookup(QmClam& c, const uint8_t* folded) {
  if (!LanguageFits(c)) return 0;
  const size_t len = std::strlen(reinterpret_cast<const char*>(folded));
  if (len == 0 || len > static_cast<size_t>(kUserWordMax)) {
    SpellErrorPost(len == 0 ? kErrEmptyWord : kErrWordTooLong, kLocUserDict);
    return 0;
  }
  uint8_t enc[kEncodedMax];
  int n = SpellEncodeWord(folded, enc, sizeof enc, false);
  if (n < 0) return 0;
  int value = UserDictLookupEncoded(c, enc, n);
  const RuleSlots& rules = SpellRules();
  // A value of -1 also skips the loose pass, and the caller sees an error as 0, not found.
  if (value != 0 || rules.loose_pass(folded) == 0) return std::max(0, value);
  // A loose pass: the language's comparison over every entry under the key,
  // each seen as its letter codes without markers.
  uint8_t visited[kEncodedMax + 1];
  // The walk starts at the 2-byte key and ends at the first entry with another key, so only words
  // sharing it are compared.
  UserDictWalk(c, std::vector<uint8_t>(enc, enc + 2), [&](const UserEntry& e) {
    if (e.word.size() < 2 || e.word[0] != enc[0] || e.word[1] != enc[1]) return false;
    if (e.value == 0) return true;
    int m = 0;
    for (uint8_t b : e.word)
      if (!IsMarkerCode(b) && m < kEncodedMax) visited[m++] = b;
    visited[m] = 0;
    int cmp = rules.loose_compare(enc, visited);
    if (cmp == 0) {
      value = static_cast<int>(e.value & 0xFF);
      return false;
    }
    // Entries are in order, so the walk goes on only while the word still sorts after the current
    // entry.
    return cmp > 0;
  });
  return std::max(0, value);
}

bool UserDictWalk(QmClam& c, const std::vector<uint8_t>& from,
                  const std::function<bool(const UserEntry&)>& visit) {
  long b = 0;
  UserBlock ub;
  int depth = 0;
  for (;; ++depth) {
    if (depth >= kMaxDepth) {
      Damage(c);
      return false;
    }
    if (!ReadTree(c, b, &ub)) return false;
    if (ub.leaf) break;
    // A start before the first entry gives -1, which is raised to 0 so that the walk begins in the
    // leftmost child.
    int k = from.empty() ? 0 : std::max(0, LastNotAbove(ub, from.data(), static_cast<int>(from.size())));
    b = ub.entries[k].value;
    if (b == 0) return true;
  }
  // A root that is a leaf keeps version and language in its link field. For language 2 that reads
  // as 512 plus the version, which must not be followed as a block number.
  const bool root_leaf = b == 0;
  // A proper chain visits a block at most once, so more hops than blocks proves a loop.
  for (long hops = 0; hops <= c.blocks; ++hops) {
    for (const UserEntry& e : ub.entries) {
      if (!from.empty() && UserDictCompare(e.word.data(), static_cast<int>(e.word.size()), from.data(),
                                           static_cast<int>(from.size())) < 0)
        continue;
      if (!visit(e)) return true;
    }
    if (root_leaf || ub.link == kUserDictNoLink) return true;
    if (!ReadTree(c, ub.link, &ub)) return false;
  }
  Damage(c);  // a cycle of leaf links
  return false;
}

}  // namespace qmspell

using namespace qmspell;

CLAM* QMSPELL_clamopen(int id, int usage, char* path) {
  // The low four bits choose the place in the search path and the high four are flags: 35 gives
  // use 3 and flags 32. A usage of 0 opens the file without adding it to the path.
  const int use = usage & 15;
  uint8_t open_flags = static_cast<uint8_t>(usage & 0xF0);
  if (usage != 0 && !SearchPathReserve(use == 0 ? 1 : use)) return nullptr;
  const SpellState& st = State();
  QmClam* c = SpellNew<QmClam>();
  if (c == nullptr) {
    SpellErrorPost(kErrIo, kLocUserDict);
    return nullptr;
  }
  // Flushes while the file is still open, then frees the handle. Code 0 means that the failing
  // call has already posted its error.
  auto fail = [&](int code, int location) -> CLAM* {
    if (c->file != nullptr) {
      SpellBlockFlush(c->file);
      SpellFileClose(c->file);
    }
    SpellDelete(c);
    if (code != 0) SpellErrorPost(code, location);
    return nullptr;
  };
  if (open_flags & kClamCreate) {
    open_flags &= static_cast<uint8_t>(~kClamReadOnly);
    if (st.active_phon == nullptr) return fail(kErrLanguage, kLocUserDict);
    c->file = SpellFileOpen(path, FileMode::kCreate);
    if (c->file == nullptr) return fail(kErrIo, kLocUserDict);
    c->version = kUserDictVersion;
    c->language = static_cast<uint8_t>(st.active_language);
    c->blocks = 1;
    UserBlock root;
    root.leaf = true;
    root.link = c->version | (static_cast<unsigned>(c->language) << 8);
    // A placeholder with value 0 keeps the new block from being empty, and listings skip it. It
    // must sort below all words added later: a root split copies it into the root, and clamadd
    // treats a word below the root's first entry as damage.
    UserEntry lowest;
    lowest.word = {static_cast<uint8_t>(st.active_phon->k2), static_cast<uint8_t>(st.active_phon->k2)};
    root.entries.push_back(lowest);
    if (!Store(*c, 0, root, true)) return fail(0, 0);
  } else {
    if (!(open_flags & kClamReadOnly)) c->file = SpellFileOpen(path, FileMode::kUpdate);
    // When the file can't be opened for update it is opened for reading, and the handle is marked
    // so that clamadd refuses it.
    if (c->file == nullptr) {
      c->file = SpellFileOpen(path, FileMode::kRead);
      open_flags |= kClamReadOnly;
    }
    if (c->file == nullptr) return fail(kErrIo, kLocUserDict);
    long size = SpellFileSize(c->file);
    if (size < 0) return fail(kErrIo, kLocUserDict);
    c->blocks = size / kBlockSize;
    // Blocks reserved by an earlier add and never used end the file as zeros.
    while (c->blocks > 1) {
      uint8_t two[2];
      if (SpellFileSeek((c->blocks - 1) * kBlockSize, c->file) != 0 || SpellFileRead(two, 2, c->file) != 2)
        return fail(kErrIo, kLocUserDict);
      if (two[0] != 0 || two[1] != 0) break;
      --c->blocks;
    }
    if (c->blocks == 0) {
      State().last_io_error = '5';
      return fail(kErrIo, kLocUserDict);
    }
    const uint8_t* blk = SpellBlockGet(0, c->file, kBlockRead | kPriorityUserDict);
    if (blk == nullptr) return fail(0, 0);
    int version = blk[0], language = blk[1];
    // The old form has the language in the first byte and a zero in the second: 3 0 means language
    // 3. The value 255 makes the version check below fail for callers that refuse old files.
    if (blk[1] == 0) {
      language = blk[0];
      version = (usage & kClamRefuseOld) ? 255 : kUserDictOldVersion;
    }
    if (version != kUserDictVersion && version != kUserDictOldVersion) return fail(kErrVersion, kLocUserDict);
    if (language != st.active_language) return fail(kErrLanguage, kLocUserDict);
    c->version = static_cast<uint8_t>(version);
    c->language = static_cast<uint8_t>(language);
    if (version == kUserDictOldVersion && !(open_flags & kClamReadOnly)) {
      uint8_t head[2] = {kUserDictVersion, static_cast<uint8_t>(language)};
      c->written = true;
      if (SpellFileSeek(0, c->file) != 0 || SpellFileWrite(head, 2, c->file) != 2)
        return fail(kErrIo, kLocBlockCache);
      // A cached root still holds the old header, and a later change to the root would write it
      // back over the new one.
      uint8_t* cached = SpellBlockGet(0, c->file, kBlockRead | kPriorityUserDict);
      if (cached != nullptr) {
        cached[0] = head[0];
        cached[1] = head[1];
      }
      c->version = kUserDictVersion;
    }
  }
  c->state = static_cast<uint8_t>(open_flags & ~kClamRefuseOld);
  if (usage != 0) SearchPathAdd(c, kSourceUserDict, use, st.active_language, id, true);
  return c;
}

int QMSPELL_clamclose(CLAM* clam) {
  if (clam == nullptr) return -1;
  // Taken off the path before the handle is freed, so that no search can reach it. The handle is
  // gone afterwards even when the result is -1.
  SearchPathRemove(clam);
  int result = SpellBlockFlush(clam->file) == 0 ? 0 : -1;
  // Blocks written at once by a split are not dirty any more: sync anyway, so
  // that every acknowledged word survives a power loss once closed. A
  // dictionary nothing was written to since its open has nothing to make
  // durable (a check as one types opens and closes it around every word).
  if (result == 0 && !(clam->state & kClamReadOnly) && clam->written && SpellFileSync(clam->file) != 0) {
    SpellErrorPost(kErrIo, kLocBlockCache);
    result = -1;
  }
  SpellFileClose(clam->file);
  SpellDelete(clam);
  return result;
}

int QMSPELL_clamadd(unsigned char* word, int flag, CLAM* clam) {
  if (clam == nullptr || word == nullptr) {
    SpellErrorPost(kErrBadArgument, kLocUserDict);
    return -1;
  }
  if (!LanguageFits(*clam)) return -1;
  if (clam->state & kClamReadOnly) {
    SpellErrorPost(kErrReadOnly, kLocUserDict);
    return -1;
  }
  // An insert can shift entries or split blocks, so a listing in progress is cancelled and must be
  // restarted.
  clam->enum_block = -1;
  // Bit 32 is an instruction and is not stored, while bit 16 stays in the value. A flag of 48
  // keeps the markers and stores 16; a flag of 16 drops the markers and also stores 16.
  bool keep_markers = (flag & 32) != 0;
  if (keep_markers) flag &= ~32;
  const bool strip = !keep_markers && (flag & 16) != 0;
  const int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(word)));
  if (len == 0) {
    SpellErrorPost(kErrEmptyWord, kLocUserDict);
    return -1;
  }
  if (len > kUserWordMax) {
    SpellErrorPost(kErrWordTooLong, kLocUserDict);
    return -1;
  }
  // Markers out of the word, remembering the letter they stood before.
  uint8_t plain[kUserWordMax + 1];
  int markers[kUserWordMax + 1];  // marker before letter i, or 0
  int n = 0, trailing = 0;
  std::fill(markers, markers + kUserWordMax + 1, 0);
  for (int i = 0; i < len; ++i) {
    uint8_t b = word[i];
    if (b >= kMarkerFirst && b <= kMarkerLast) {
      // The marker is filed under the next letter's index; if several stand together, the last one
      // wins. For a, 6, b the plain word is ab and markers[1] is 6.
      if (!strip) markers[n] = b;
      continue;
    }
    plain[n++] = b;
  }
  trailing = markers[n];
  plain[n] = 0;
  if (n == 0) {
    SpellErrorPost(kErrEmptyWord, kLocUserDict);
    return -1;
  }
  uint8_t enc[kEncodedMax];
  int elen = SpellEncodeWord(plain, enc, sizeof enc, false);
  if (elen < 0) {
    SpellErrorPost(kErrWordTooLong, kLocUserDict);
    return -1;
  }
  const QmPhon* p = State().active_phon;
  UserEntry entry;
  entry.value = static_cast<unsigned>(flag) & 0xFFFF;
  entry.word.assign(enc, enc + 2);
  int letter = 0;
  bool raw = false;
  for (int i = 2; i < elen; ++i) {
    uint8_t code = enc[i];
    if (!raw) {
      // The encoded word can hold codes that stand for no typed letter, so the letter index moves
      // only on codes that do. Otherwise later markers would land before the wrong letter.
      bool consumes = code < p->k1 && p->codes[2 * code] != kPlainSound;
      if (consumes && letter < n && markers[letter] != 0)
        entry.word.push_back(static_cast<uint8_t>(markers[letter] - 3));
      if (consumes) ++letter;
      // What follows this code is the typed form as raw bytes, copied without reading them as
      // letter codes.
      if (code == kCodeTypedForm) raw = true;
    }
    entry.word.push_back(code);
  }
  if (trailing != 0) entry.word.push_back(static_cast<uint8_t>(trailing - 3));
  AddContext ctx{*clam, {0}, 2, false, true};
  long b = 0;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) {
      Damage(*clam);
      return -1;
    }
    bool leaf;
    long child;
    int used;
    if (!ChildFor(*clam, b, entry.word.data(), static_cast<int>(entry.word.size()), &leaf, &child, &used))
      return -1;
    if (leaf) break;
    // A parent with room stops the splitting, so only the leaf below it counts and the reserve
    // falls back to 1. A full root over a leaf gives 3: one for the leaf and two for the root.
    if (kBlockSize - used >= kReserveFreeBytes) {
      ctx.reserve = 1;
    } else {
      ++ctx.reserve;
    }
    // A lookup takes this as not found, but an add has no leaf to put the word in.
    if (child == 0) {
      Damage(*clam);
      return -1;
    }
    b = child;
    ctx.path.push_back(b);
  }
  return InsertAt(ctx, static_cast<int>(ctx.path.size()) - 1, entry, false);
}

namespace {

// Writes a user dictionary entry for the host: letter codes back to alphabet
// bytes, markers shown, and the typed form of a word stored with one.
int ShowEntry(const QmPhon& p, unsigned value, const uint8_t* word, int len, unsigned char* buffer) {
  unsigned char out[2 * kEncodedMax];
  int o = 0;
  // The first two bytes are the sorting key and are not shown.
  for (int i = 2; i < len && o < kEncodedMax; ++i) {
    uint8_t code = word[i];
    if (IsMarkerCode(code)) {
      out[o++] = static_cast<uint8_t>(code + 3);
      continue;
    }
    if (code >= p.k1) continue;
    uint8_t ch = p.codes[2 * code];
    // This code stands for a repeat of the letter before it, so the last output byte is doubled.
    if (ch == kDoubleMark) {
      if (o > 0) {
        out[o] = out[o - 1];
        ++o;
      }
    } else if (ch == kPlainSound) {
      if ((value & 16) && code == p.k4) out[o++] = kPlainSound;
    } else if (ch == kTypedFormMark) {
      const uint8_t* typed = word + i + 1;
      const int typed_len = len - i - 1;
      if ((value & 16) && (o == 0 || out[o - 1] != kShowMarker)) {
        std::memcpy(buffer, typed, typed_len);
        buffer[typed_len] = 0;
        return 0;
      }
      // After marker byte 6 this removes the marker: a, b, 6 leaves two letters, and the result
      // begins with ab and a semicolon. The return value 32 tells this combined form from a plain
      // word.
      if (o > 0) --o;
      for (int k = 0; k < o; ++k) buffer[k] = kAlphaLower[out[k]];
      buffer[o] = ';';
      unsigned char t[kEncodedMax + 1];
      std::memcpy(t, typed, typed_len);
      t[typed_len] = 0;
      QMSPELL_undoflags(t, static_cast<int>(value & 255), buffer + o + 1);
      return 32;
    } else {
      out[o++] = ch;
    }
  }
  std::memcpy(buffer, out, o);
  buffer[o] = 0;
  return 0;
}

}  // namespace

int QMSPELL_clamnext(unsigned char* buffer, int* flag, int restart, CLAM* clam) {
  if (clam == nullptr || buffer == nullptr) return -1;
  if (!LanguageFits(*clam)) return -1;
  const QmPhon* p = State().active_phon;
  // A restart goes down through the first child of each block to the leftmost leaf. Later calls
  // carry on from the position kept in the handle and give -2 at the end, then -1 until the next
  // restart.
  if (restart) {
    long b = 0;
    for (int depth = 0;; ++depth) {
      if (depth >= kMaxDepth) {
        Damage(*clam);
        return -1;
      }
      bool leaf;
      unsigned link;
      long first = 0;
      if (!ScanTree(*clam, b, &leaf, &link, [&](unsigned value, const uint8_t*, int) {
            first = value;
            return false;
          }))
        return -1;
      if (leaf) break;
      if (first == 0) {
        Damage(*clam);
        return -1;
      }
      b = first;
    }
    clam->enum_block = b;
    clam->enum_entry = 0;
    clam->enum_root_leaf = b == 0;
    clam->enum_hops = 0;
  } else if (clam->enum_block < 0) {
    return -1;
  }
  // Leaf links are followed at most once per block over the whole listing:
  // more hops than blocks means the links loop.
  for (; clam->enum_hops <= clam->blocks; ++clam->enum_hops) {
    bool leaf;
    unsigned link;
    int index = 0, result = -1;
    if (!ScanTree(*clam, clam->enum_block, &leaf, &link, [&](unsigned value, const uint8_t* w, int l) {
          // Words can only be rebuilt from the block's start, so each call scans again past those
          // already handled. With enum_entry at 2, the third entry is next and the count becomes
          // 3; entries with value 0 are counted but not shown.
          if (index++ < clam->enum_entry) return true;
          ++clam->enum_entry;
          if (value == 0) return true;
          if (flag != nullptr) *flag = static_cast<int>(value);
          result = ShowEntry(*p, value, w, l, buffer);
          return false;
        }))
      return -1;
    if (result >= 0) return result;
    if (clam->enum_root_leaf || link == kUserDictNoLink) {
      clam->enum_block = -1;
      return -2;
    }
    clam->enum_block = link;
    clam->enum_entry = 0;
  }
  Damage(*clam);
  return -1;
}

// Gives the damage bit itself, so callers should test for nonzero, not for 1.
int QMSPELL_cl_corrupt(CLAM* clam) { return clam == nullptr ? 0 : (clam->state & kClamDamaged); }
