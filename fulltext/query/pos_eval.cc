#include "fulltext/query/pos_eval.h"

#include <algorithm>
#include <optional>

#include "fulltext/query/op_table.h"
#include "fulltext/query/score.h"

namespace {

constexpr int kMaxDepth = 64;
constexpr int kNearChildren = 64;
constexpr size_t kMergeChildren = 8;  // Near children merged rather than sorted
constexpr uint32_t kFar = 0x7FFFFFFF;

// The distance of two positions in words; kFar across sentences with
// packed positions.
uint32_t Distance(uint32_t a, uint32_t b, bool flat) {
  if (!flat && (a >> 8) != (b >> 8)) return kFar;
  return a > b ? a - b : b - a;
}

// The position after `p`.
uint32_t After(uint32_t p) { return p + 1; }

bool SpanLess(const PosSpan& a, const PosSpan& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// std::is_sorted over positions, without a branch for each.
bool Ascending(const uint32_t* p, size_t n) {
  uint32_t down = 0;
  for (size_t i = 1; i < n; i++) down |= p[i] < p[i - 1] ? 1u : 0u;
  return down == 0;
}

class Evaluator {
 public:
  Evaluator(Gsv* gsv, PosState* s, int flags) : gsv_(gsv), s_(s), flat_((flags & kPosFlat) != 0) {
    if (s->buffers != nullptr) {
      b_ = s->buffers;
    } else {
      b_ = &own_.emplace();
    }
  }

  PosBuffers* buffers() { return b_; }

  int Spans(int item, uint32_t low, uint32_t high, std::vector<PosSpan>* out, int depth) {
    out->clear();
    const ProxTable* t = s_->table;
    if (item <= 0 || item >= t->items_used || depth > kMaxDepth) return -2;
    const ProxItem& it = t->items[item];
    const uint32_t row = it.op & 0xFF;
    const bool order = (it.op & kOpOrder) != 0;
    if (it.child < 0 && row == kOpRowIn) {
      // The zone of an In: its instances in the range.
      const int text = -it.child;
      if (text <= 0 || text >= t->texts_used || s_->zone == nullptr) return 0;
      if (s_->zone(gsv_, s_, text, low, high, out) != 0) {
        s_->failed = 1;
        out->clear();
      }
      return 0;
    }
    if (it.child < 0 || (it.child == 0 && OpClassOf(row) == kOpClassWord)) {
      const int text = -it.child;
      if (text <= 0 || text >= t->texts_used) return 0;
      std::vector<uint32_t>& positions = b_->positions;
      if (s_->leaf(gsv_, s_, text, low, high, &positions) != 0) {
        s_->failed = 1;
        return 0;  // a leaf that cannot be read matches nothing
      }
      out->reserve(positions.size());
      for (uint32_t p : positions) out->push_back({p, p});
      return 0;
    }
    size_t kids = 0;
    for (int c = it.child, guard = 0; c > 0 && c < t->items_used && guard < t->items_used; guard++) {
      kids++;
      c = t->items[c].next;
    }
    if (kids == 0) return 0;
    if (depth < kMaxDepth && (LeafItem(row, it) || PairWindow(row, it, kids)) && AllLeaves(it) &&
        LeafSpans(it, row, order, kids, low, high, depth == 0 && first_only_, depth == 0 && score_only_,
                  out)) {
      return 0;
    }
    while (b_->levels.size() <= static_cast<size_t>(depth)) b_->levels.emplace_back();
    std::vector<std::vector<PosSpan>>& spans = b_->levels[static_cast<size_t>(depth)];
    if (spans.size() < kids) spans.resize(kids);
    // Only the first `kids` entries belong to this item.
    size_t i = 0;
    for (int c = it.child; i < kids; i++, c = t->items[c].next) {
      if (Spans(c, low, high, &spans[i], depth + 1) != 0) return -2;
      if (spans[i].empty() && row != kOpRowAny && row != kOpRowOr) return 0;
    }
    spans.resize(kids);
    switch (row) {
      case kOpRowPhrase:
        Phrase(spans, out);
        break;
      case kOpRowParagraph:
        Window(spans, order, flat_ ? 100 : 0, flat_ ? 0 : 0xFFFF0000u, out);
        break;
      case kOpRowSentence:
        Window(spans, order, flat_ ? 15 : 0, flat_ ? 0 : 0xFFFFFF00u, out);
        break;
      case kOpRowNear:
        if (it.count >= 1 && it.count <= 5) {
          Window(spans, order, it.count, 0, out);
        } else {
          Near(spans, order, it.count, out);
        }
        break;
      case kOpRowIn:
        Inside(spans, out);
        break;
      case kOpRowAll:
        if (s_->options == 0) {
          PosSpan all{kFar, 0};
          for (const auto& v : spans) {
            for (const PosSpan& p : v)
              all.start = std::min(all.start, p.start), all.end = std::max(all.end, p.end);
          }
          out->push_back(all);
          break;
        }
        [[fallthrough]];
      default:  // Any, Or and what acts like them
        for (const auto& v : spans) out->insert(out->end(), v.begin(), v.end());
        std::sort(out->begin(), out->end(), SpanLess);
        out->erase(std::unique(out->begin(), out->end(),
                               [](const PosSpan& a, const PosSpan& b) {
                                 return a.start == b.start && a.end == b.end;
                               }),
                   out->end());
        break;
    }
    return 0;
  }

  // The best width of the last Near evaluation.
  uint32_t best_width = kFar;
  // Only the first match of the top item is wanted.
  bool first_only_ = false;
  // Only the score of the top item is wanted: for Near, its best width and
  // first span.
  bool score_only_ = false;

 private:
  static int OpClassOf(uint32_t row) {
    return row == kOpRowWord || row == kOpRowStem || row == kOpRowSoundex || row == kOpRowWildcard
               ? kOpClassWord
               : -1;
  }

  // Phrase, Paragraph, Sentence and Near past 5 words (or of any width):
  // the items evaluated straight from their leaves' positions. The windows
  // of Near/1 to Near/5 measured slower that way over many small
  // partitions, so they keep the children's spans.
  static bool LeafItem(uint32_t row, const ProxItem& it) {
    return row == kOpRowPhrase || row == kOpRowParagraph || row == kOpRowSentence ||
           (row == kOpRowNear && !(it.count >= 1 && it.count <= 5));
  }

  // Near/1 to Near/5 over two word leaves with flat positions: the window
  // of each position of the first found among the second's bits.
  bool PairWindow(uint32_t row, const ProxItem& it, size_t kids) const {
    return row == kOpRowNear && it.count >= 1 && it.count <= 5 && kids == 2 && flat_;
  }

  // True when every child of the item is a word leaf (a span per position).
  bool AllLeaves(const ProxItem& it) const {
    const ProxTable* t = s_->table;
    for (int c = it.child, guard = 0; c > 0 && c < t->items_used && guard < t->items_used; guard++) {
      const ProxItem& child = t->items[c];
      const uint32_t row = child.op & 0xFF;
      const bool leaf =
          (child.child < 0 && row != kOpRowIn) || (child.child == 0 && OpClassOf(row) == kOpClassWord);
      if (!leaf) return false;
      c = child.next;
    }
    return true;
  }

  // A leaf's positions in the range, as Spans reads them; none when the
  // leaf cannot be read (the state is marked failed).
  void LeafPositions(int item, uint32_t low, uint32_t high, size_t i) {
    const int text = -s_->table->items[item].child;
    b_->leaf_at[i] = nullptr;
    b_->leaf_count[i] = 0;
    if (text <= 0 || text >= s_->table->texts_used) return;
    if (s_->leaf_view != nullptr) {
      if (s_->leaf_view(gsv_, s_, text, low, high, &b_->leaf_at[i], &b_->leaf_count[i]) != 0) {
        s_->failed = 1;
        b_->leaf_count[i] = 0;
      }
      return;
    }
    if (b_->leaf_copies.size() <= i) b_->leaf_copies.resize(i + 1);
    std::vector<uint32_t>& copy = b_->leaf_copies[i];
    if (s_->leaf(gsv_, s_, text, low, high, &copy) != 0) {
      s_->failed = 1;
      return;
    }
    b_->leaf_at[i] = copy.data();
    b_->leaf_count[i] = copy.size();
  }

  // The spans of an item over word leaves: the same as the children's spans
  // of one position each would give, without making them. With `first`,
  // only the first match; with `score`, what the score needs. False, with
  // nothing read into `out`, when the children's spans have to be made
  // after all.
  bool LeafSpans(const ProxItem& it, uint32_t row, bool order, size_t kids, uint32_t low, uint32_t high,
                 bool first, bool score, std::vector<PosSpan>* out) {
    b_->leaf_at.assign(kids, nullptr);
    b_->leaf_count.assign(kids, 0);
    const ProxTable* t = s_->table;
    size_t i = 0;
    for (int c = it.child; i < kids; i++, c = t->items[c].next) {
      LeafPositions(c, low, high, i);
      if (b_->leaf_count[i] == 0) return true;
    }
    // Two leaves of flat positions, where bits can hold them.
    if (kids == 2 && flat_) {
      switch (row) {
        case kOpRowPhrase:
          if (LeafPhrasePair(first, out)) return true;
          break;
        case kOpRowParagraph:
          if (LeafWindowPair(order, 100, first, out)) return true;
          break;
        case kOpRowSentence:
          if (LeafWindowPair(order, 15, first, out)) return true;
          break;
        default:
          if (it.count >= 1 && it.count <= 5) return LeafWindowPair(order, it.count, first, out);
          break;
      }
    }
    std::vector<uint8_t>& sorted = b_->sorted;
    sorted.assign(kids, 0);
    for (i = 1; i < kids; i++) sorted[i] = Ascending(b_->leaf_at[i], b_->leaf_count[i]);
    switch (row) {
      case kOpRowPhrase:
        LeafPhrase(kids, first, out);
        break;
      case kOpRowParagraph:
        LeafWindow(kids, order, flat_ ? 100 : 0, flat_ ? 0 : 0xFFFF0000u, first, out);
        break;
      case kOpRowSentence:
        LeafWindow(kids, order, flat_ ? 15 : 0, flat_ ? 0 : 0xFFFFFF00u, first, out);
        break;
      default:
        // Near/1 to Near/5 come here only as pairs the bits cannot hold.
        if (it.count >= 1 && it.count <= 5) return false;
        return LeafNear(kids, order, it.count, first, score, out);
    }
    return true;
  }

  // Positions of two leaves below this are looked up as bits.
  static constexpr uint32_t kPairBitsLimit = 1u << 16;
  static_assert((kPairBitsLimit & (kPairBitsLimit - 1)) == 0);
  // Pairs of leaves with at most this many position pairs are compared
  // directly, without the bits.
  static constexpr size_t kPairScanLimit = 64;

  // Marks the second leaf's positions in the pair bits, when they ascend
  // and every position of both leaves lies below kPairBitsLimit; the bits
  // reach `reach` positions past it. False, with nothing marked, otherwise.
  // PairBitsClear takes the marks away again.
  bool PairBitsMark(uint32_t reach) {
    const uint32_t* a = b_->leaf_at[0];
    const uint32_t* b = b_->leaf_at[1];
    const size_t na = b_->leaf_count[0];
    const size_t nb = b_->leaf_count[1];
    // The limit is a power of two: the positions lie below it when all
    // their bits together do, and the bits together are at least the
    // highest.
    uint32_t any_a = 0, any_b = 0;
    for (size_t i = 0; i < na; i++) any_a |= a[i];
    for (size_t i = 0; i < nb; i++) any_b |= b[i];
    if ((any_a | any_b) >= kPairBitsLimit) return false;
    // One word more than the widest look-up reaches.
    const size_t words = ((std::max(any_a, any_b) + reach) >> 6) + 2;
    std::vector<uint64_t>& bits = b_->pair_bits;
    if (bits.size() < words) bits.resize(words, 0);
    // Each word is built in a register and stored whole, so that no store
    // waits for the one before it.
    uint64_t* const w = bits.data();
    uint32_t at = b[0] >> 6;
    uint32_t before = b[0];
    uint32_t down = 0;
    uint64_t word = 0;
    for (size_t i = 0; i < nb; i++) {
      const uint32_t p = b[i];
      down |= p < before ? 1u : 0u;
      before = p;
      const uint64_t bit = uint64_t{1} << (p & 63);
      word = (p >> 6) == at ? word | bit : bit;
      at = p >> 6;
      w[at] = word;
    }
    if (down != 0) {
      PairBitsClear();
      return false;
    }
    return true;
  }

  void PairBitsClear() {
    const uint32_t* b = b_->leaf_at[1];
    uint64_t* const w = b_->pair_bits.data();
    for (size_t i = 0; i < b_->leaf_count[1]; i++) w[b[i] >> 6] = 0;
  }

  // The lowest marked position in [lo, hi], or kFar.
  uint32_t PairBitsFirst(uint32_t lo, uint32_t hi) const {
    const uint64_t* w = b_->pair_bits.data();
    for (uint32_t at = lo; at <= hi; at = (at | 63) + 1) {
      const uint64_t m = w[at >> 6] >> (at & 63);
      if (m != 0) {
        const uint32_t p = at + static_cast<uint32_t>(__builtin_ctzll(m));
        return p <= hi ? p : kFar;
      }
    }
    return kFar;
  }

  // Phrase over two leaves of flat positions (LeafPhrase's matches): each
  // position of the first whose next is marked for the second. False, with
  // nothing read, where the bits cannot hold the positions.
  bool LeafPhrasePair(bool first, std::vector<PosSpan>* out) {
    const uint32_t* a = b_->leaf_at[0];
    const size_t na = b_->leaf_count[0];
    const size_t nb = b_->leaf_count[1];
    if (na * nb <= kPairScanLimit) {
      // Few positions on both sides (a word or two in a document): the
      // second leaf's are compared with each next position directly.
      const uint32_t* bp = b_->leaf_at[1];
      for (size_t i = 0; i < na; i++) {
        const uint32_t next = After(a[i]);
        size_t j = 0;
        while (j < nb && bp[j] != next) j++;
        if (j == nb) continue;
        out->push_back({a[i], next});
        if (first) break;
      }
      return true;
    }
    if (!PairBitsMark(1)) return false;
    const uint64_t* w = b_->pair_bits.data();
    for (size_t i = 0; i < na; i++) {
      const uint32_t next = After(a[i]);
      if (((w[next >> 6] >> (next & 63)) & 1) == 0) continue;
      out->push_back({a[i], next});
      if (first) break;
    }
    PairBitsClear();
    return true;
  }

  // A window over two leaves of flat positions (LeafWindow's matches, the
  // second leaf ascending): around each position of the first, the lowest
  // marked position within the distance (after it with Order). False, with
  // nothing read, where the bits cannot hold the positions.
  bool LeafWindowPair(bool order, uint32_t distance, bool first, std::vector<PosSpan>* out) {
    if (!PairBitsMark(distance)) return false;
    const uint32_t* a = b_->leaf_at[0];
    const size_t na = b_->leaf_count[0];
    for (size_t i = 0; i < na; i++) {
      const uint32_t anchor = a[i];
      const uint32_t lo = order ? anchor + 1 : anchor > distance ? anchor - distance : 0;
      const uint32_t p = PairBitsFirst(lo, anchor + distance);
      if (p == kFar) continue;
      out->push_back({std::min(anchor, p), std::max(anchor, p)});
      if (first) break;
    }
    PairBitsClear();
    return true;
  }

  // The smallest spans over leaves (see Near), when every leaf's positions
  // ascend and, without Order, no two leaves share a position (the order of
  // the merged positions is then the only one); false otherwise. With
  // `score`, only the first span is kept, and the search ends at a width
  // that scores in full.
  bool LeafNear(size_t kids, bool order, uint32_t distance, bool first, bool score,
                std::vector<PosSpan>* out) {
    const uint32_t* const* leaf = b_->leaf_at.data();
    const size_t* count = b_->leaf_count.data();
    const size_t k = std::min(kids, static_cast<size_t>(kNearChildren));
    if (!std::is_sorted(leaf[0], leaf[0] + count[0])) return false;
    for (size_t i = 1; i < k; i++) {
      if (b_->sorted[i] == 0) return false;
    }
    if (order) {
      for (size_t f = 0; f < count[0]; f++) {
        uint32_t end = leaf[0][f];
        bool ok = true;
        for (size_t i = 1; i < k && ok; i++) {
          const uint32_t* p = std::upper_bound(leaf[i], leaf[i] + count[i], end);
          if (p == leaf[i] + count[i]) {
            ok = false;
          } else {
            end = std::max(end, *p);
          }
        }
        if (ok && NearAccept(leaf[0][f], end, distance, score, out) &&
            (first || (score && FullWidth(kids)))) {
          return true;
        }
      }
      return true;
    }
    if (k > kMergeChildren) return false;
    if (k == 2) return LeafNearPair(kids, distance, first, score, out);
    // The leaves' positions merged in ascending order, with the leaf of each.
    size_t total = 0;
    for (size_t i = 0; i < k; i++) total += count[i];
    const bool merged = MergeAscending(
        k, total, [&](size_t i) { return static_cast<size_t>(count[i]); },
        [&](size_t i, size_t ai, size_t j, size_t aj) { return leaf[i][ai] < leaf[j][aj]; },
        [&](size_t i, size_t ai) {
          const uint32_t p = leaf[i][ai];
          return PosSpan{p, p};
        });
    if (!merged) return false;
    NearWindows(k, distance, first, score ? kids : 0, out);
    return true;
  }

  // LeafNear over two leaves: their positions merged, each window of the
  // merge is two neighbours from different leaves (the smallest windows
  // that NearWindows finds over two children).
  bool LeafNearPair(size_t kids, uint32_t distance, bool first, bool score, std::vector<PosSpan>* out) {
    const uint32_t* a = b_->leaf_at[0];
    const uint32_t* b = b_->leaf_at[1];
    const uint32_t* const a_end = a + b_->leaf_count[0];
    const uint32_t* const b_end = b + b_->leaf_count[1];
    // The positions in ascending order, with the leaf (0 or 1) of each.
    std::vector<uint32_t>& merged = b_->near_positions;
    std::vector<uint32_t>& from = b_->near_children;
    const size_t total = b_->leaf_count[0] + b_->leaf_count[1];
    merged.resize(total);
    from.resize(total);
    uint32_t* m = merged.data();
    uint32_t* f = from.data();
    while (a != a_end && b != b_end) {
      const uint32_t x = *a;
      const uint32_t y = *b;
      if (x == y) return false;  // a shared position: the general order decides
      const bool second = y < x;
      *m++ = second ? y : x;
      *f++ = second ? 1 : 0;
      a += second ? 0 : 1;
      b += second ? 1 : 0;
    }
    for (; a != a_end; ++a) *m++ = *a, *f++ = 0;
    for (; b != b_end; ++b) *m++ = *b, *f++ = 1;
    m = merged.data();
    f = from.data();
    for (size_t i = 1; i < total; i++) {
      if (f[i] == f[i - 1]) continue;
      if (NearAccept(m[i - 1], m[i], distance, score, out) && (first || (score && FullWidth(kids))))
        return true;
    }
    return true;
  }

  // Phrase over leaves (see Phrase).
  void LeafPhrase(size_t kids, bool first, std::vector<PosSpan>* out) {
    std::vector<size_t>& at = b_->at;
    std::vector<uint32_t>& wanted = b_->wanted;
    at.assign(kids, 0);
    wanted.assign(kids, 0);
    const std::vector<uint8_t>& sorted = b_->sorted;
    const uint32_t* const* leaf = b_->leaf_at.data();
    const size_t* count = b_->leaf_count.data();
    for (size_t f = 0; f < count[0]; f++) {
      const uint32_t start = leaf[0][f];
      uint32_t end = start;
      bool ok = true;
      for (size_t i = 1; i < kids && ok; i++) {
        const uint32_t want = After(end);
        const uint32_t* v = leaf[i];
        const size_t n = count[i];
        if (want < wanted[i] || !sorted[i]) at[i] = 0;
        wanted[i] = want;
        size_t lo = at[i], step = 1, hi = lo;
        while (sorted[i] && hi < n && v[hi] < want) {
          lo = hi + 1;
          hi = lo + step;
          step *= 2;
        }
        hi = sorted[i] ? std::min(hi, n) : n;
        const uint32_t* p = std::lower_bound(v + lo, v + hi, want);
        at[i] = static_cast<size_t>(p - v);
        if (p == v + n || *p != want || (!flat_ && (*p >> 8) != (end >> 8))) {
          ok = false;
        } else {
          end = *p;
        }
      }
      if (!ok) continue;
      out->push_back({start, end});
      if (first) return;
    }
  }

  // A window over leaves (see Window).
  void LeafWindow(size_t kids, bool order, uint32_t distance, uint32_t mask, bool first,
                  std::vector<PosSpan>* out) {
    const std::vector<uint8_t>& sorted = b_->sorted;
    const uint32_t* const* leaf = b_->leaf_at.data();
    const size_t* count = b_->leaf_count.data();
    for (size_t f = 0; f < count[0]; f++) {
      const uint32_t anchor = leaf[0][f];
      PosSpan match{anchor, anchor};
      uint32_t last = anchor;
      bool ok = true;
      const uint32_t lowest = mask != 0 ? anchor & mask : anchor > distance ? anchor - distance : 0;
      for (size_t i = 1; i < kids && ok; i++) {
        ok = false;
        const uint32_t* v = leaf[i];
        const uint32_t* end = v + count[i];
        const uint32_t* from = v;
        if (sorted[i]) {
          uint32_t at = lowest;
          if (order && last + 1 > at) at = last + 1;
          from = std::partition_point(v, end, [at](uint32_t p) { return p < at; });
        }
        for (const uint32_t* q = from; q != end; ++q) {
          const uint32_t p = *q;
          if (order && p <= last) continue;
          if (mask != 0 ? (anchor & mask) == (p & mask) : Distance(anchor, p, flat_) <= distance) {
            ok = true;
            last = p;
            match.start = std::min(match.start, p);
            match.end = std::max(match.end, p);
            break;
          }
          if (p > anchor && Distance(anchor, p, true) > distance && mask == 0 && flat_) break;
          // In ascending positions nothing after one past the window is close.
          if (sorted[i] && p > anchor && (mask != 0 ? (p & mask) > (anchor & mask) : p - anchor > distance))
            break;
        }
      }
      if (!ok) continue;
      out->push_back(match);
      if (first) return;
    }
  }

  // Which children's spans run in order of start (the words' always do).
  static void SortedChildren(const std::vector<std::vector<PosSpan>>& spans, std::vector<uint8_t>* sorted) {
    sorted->assign(spans.size(), 0);
    for (size_t i = 1; i < spans.size(); i++) {
      (*sorted)[i] = std::is_sorted(spans[i].begin(), spans[i].end(),
                                    [](const PosSpan& a, const PosSpan& b) { return a.start < b.start; });
    }
  }

  void Phrase(const std::vector<std::vector<PosSpan>>& spans, std::vector<PosSpan>* out) {
    // Each child's search starts where its last one ended while the wanted
    // starts rise (as they do for words), galloping from there.
    std::vector<size_t>& at = b_->at;
    std::vector<uint32_t>& wanted = b_->wanted;
    at.assign(spans.size(), 0);
    wanted.assign(spans.size(), 0);
    std::vector<uint8_t>& sorted = b_->sorted;
    SortedChildren(spans, &sorted);
    for (const PosSpan& first : spans[0]) {
      PosSpan cur = first;
      bool ok = true;
      for (size_t i = 1; i < spans.size() && ok; i++) {
        const uint32_t want = After(cur.end);
        const std::vector<PosSpan>& v = spans[i];
        if (want < wanted[i] || !sorted[i]) at[i] = 0;
        wanted[i] = want;
        // Every span before at[i] starts before an earlier wanted start.
        size_t lo = at[i], step = 1, hi = lo;
        while (sorted[i] && hi < v.size() && v[hi].start < want) {
          lo = hi + 1;
          hi = lo + step;
          step *= 2;
        }
        hi = sorted[i] ? std::min(hi, v.size()) : v.size();
        auto it = std::lower_bound(v.begin() + static_cast<std::ptrdiff_t>(lo),
                                   v.begin() + static_cast<std::ptrdiff_t>(hi), PosSpan{want, 0}, SpanLess);
        at[i] = static_cast<size_t>(it - v.begin());
        if (it == v.end() || it->start != want || (!flat_ && (it->start >> 8) != (cur.end >> 8))) {
          ok = false;
        } else {
          cur.end = it->end;
        }
      }
      if (ok) out->push_back(cur);
    }
  }

  // The matches of the first content child (spans[1]) inside an instance of
  // the zone (spans[0]) that holds a match of every other content child.
  void Inside(const std::vector<std::vector<PosSpan>>& spans, std::vector<PosSpan>* out) {
    if (spans.size() < 2) return;
    auto within = [](const PosSpan& zone, const PosSpan& p) {
      return p.start >= zone.start && p.end <= zone.end;
    };
    for (const PosSpan& zone : spans[0]) {
      bool all = true;
      for (size_t i = 2; i < spans.size() && all; i++) {
        all =
            std::any_of(spans[i].begin(), spans[i].end(), [&](const PosSpan& p) { return within(zone, p); });
      }
      if (!all) continue;
      for (const PosSpan& p : spans[1]) {
        if (within(zone, p)) out->push_back(p);
      }
    }
    std::sort(out->begin(), out->end(), SpanLess);
    out->erase(
        std::unique(out->begin(), out->end(),
                    [](const PosSpan& a, const PosSpan& b) { return a.start == b.start && a.end == b.end; }),
        out->end());
  }

  bool Close(const PosSpan& anchor, const PosSpan& other, uint32_t distance, uint32_t mask) const {
    if (mask != 0) return (anchor.start & mask) == (other.start & mask);
    return Distance(anchor.start, other.start, flat_) <= distance;
  }

  // A match for every occurrence of the first child near which every other
  // child occurs (after the previous one with Order).
  void Window(const std::vector<std::vector<PosSpan>>& spans, bool order, uint32_t distance, uint32_t mask,
              std::vector<PosSpan>* out) {
    // A child whose matches run in order of start is entered at the first
    // that can be close: nothing before the lowest start near the anchor
    // (or, with Order, at or before the previous child's) can match.
    std::vector<uint8_t>& sorted = b_->sorted;
    SortedChildren(spans, &sorted);
    for (const PosSpan& anchor : spans[0]) {
      PosSpan match = anchor;
      uint32_t last = anchor.start;
      bool ok = true;
      uint32_t lowest = mask != 0                 ? anchor.start & mask
                        : anchor.start > distance ? anchor.start - distance
                                                  : 0;
      for (size_t i = 1; i < spans.size() && ok; i++) {
        ok = false;
        auto from = spans[i].begin();
        if (sorted[i]) {
          uint32_t at = lowest;
          if (order && last + 1 > at) at = last + 1;
          from = std::partition_point(spans[i].begin(), spans[i].end(),
                                      [at](const PosSpan& p) { return p.start < at; });
        }
        for (auto q = from; q != spans[i].end(); ++q) {
          const PosSpan& p = *q;
          if (order && p.start <= last) continue;
          if (Close(anchor, p, distance, mask)) {
            ok = true;
            last = p.start;
            match.start = std::min(match.start, p.start);
            match.end = std::max(match.end, p.end);
            break;
          }
          if (p.start > anchor.start && Distance(anchor.start, p.start, true) > distance && mask == 0 &&
              flat_)
            break;
        }
      }
      if (ok) out->push_back(match);
    }
  }

  uint32_t Width(uint32_t start, uint32_t end) const {
    if (!flat_ && (start >> 8) != (end >> 8)) return kFar - 1;
    return end - start;
  }

  // A span of a Near match unless it is wider than the distance (any width
  // for 0); true when it is taken. With `score`, only the first is kept.
  bool NearAccept(uint32_t start, uint32_t end, uint32_t distance, bool score, std::vector<PosSpan>* out) {
    const uint32_t w = Width(start, end);
    if (distance != 0 && w > distance) return false;
    best_width = std::min(best_width, w);
    if (!score || out->empty()) out->push_back({start, end});
    return true;
  }

  // True when the best width scores 100 over `children` children (see
  // ScoreDistance): no narrower span could raise the score.
  bool FullWidth(size_t children) const { return best_width < 256 && best_width + 1 <= children; }

  // The smallest spans holding one match of every child.
  void Near(const std::vector<std::vector<PosSpan>>& spans, bool order, uint32_t distance,
            std::vector<PosSpan>* out) {
    const size_t k = std::min(spans.size(), static_cast<size_t>(kNearChildren));
    auto accept = [&](uint32_t start, uint32_t end) { NearAccept(start, end, distance, false, out); };
    if (order) {
      for (const PosSpan& first : spans[0]) {
        PosSpan cur = first;
        bool ok = true;
        for (size_t i = 1; i < k && ok; i++) {
          auto it = std::upper_bound(spans[i].begin(), spans[i].end(), PosSpan{cur.end, kFar}, SpanLess);
          if (it == spans[i].end()) {
            ok = false;
          } else {
            cur.end = std::max(cur.end, it->end);
          }
        }
        if (ok) accept(cur.start, cur.end);
      }
      return;
    }
    std::vector<PosSpan>& all = b_->near_spans;
    std::vector<uint32_t>& child = b_->near_children;
    if (!MergeChildren(spans, k)) {
      struct Entry {
        PosSpan span;
        size_t child;
      };
      std::vector<Entry> entries;
      for (size_t i = 0; i < k; i++) {
        for (const PosSpan& p : spans[i]) entries.push_back({p, i});
      }
      std::sort(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return SpanLess(a.span, b.span); });
      all.clear();
      child.clear();
      for (const Entry& e : entries) {
        all.push_back(e.span);
        child.push_back(static_cast<uint32_t>(e.child));
      }
    }
    NearWindows(k, distance, false, 0, out);
  }

  // The smallest windows of the Near buffers (the spans of `k` children in
  // order of start) that hold one span of every child. With `first`, only
  // the first that is taken; with a score over `children` children (not 0),
  // only what the score needs.
  void NearWindows(size_t k, uint32_t distance, bool first, size_t children, std::vector<PosSpan>* out) {
    const std::vector<PosSpan>& all = b_->near_spans;
    const std::vector<uint32_t>& child = b_->near_children;
    std::vector<int>& have = b_->near_have;
    have.assign(k, 0);
    size_t covered = 0;
    size_t left = 0;
    for (size_t right = 0; right < all.size(); right++) {
      if (have[child[right]]++ == 0) covered++;
      if (covered < k) continue;
      // Shrink from the left while every child stays covered.
      while (have[child[left]] > 1) have[child[left++]]--;
      uint32_t end = 0;
      for (size_t i = left; i <= right; i++) end = std::max(end, all[i].end);
      if (NearAccept(all[left].start, end, distance, children != 0, out) &&
          (first || (children != 0 && FullWidth(children)))) {
        return;
      }
      // Advance the earliest child past this window.
      if (--have[child[left]] == 0) covered--;
      left++;
    }
  }

  // The first `k` children's spans merged in order of start into the Near
  // buffers, when each child's run in that order (words' do) and no two
  // children share a span: the order is then the only one, as a sort gives
  // it. False, with the buffers unset, for the sort to decide.
  bool MergeChildren(const std::vector<std::vector<PosSpan>>& spans, size_t k) {
    if (k > kMergeChildren) return false;
    size_t total = 0;
    for (size_t i = 0; i < k; i++) {
      if (!std::is_sorted(spans[i].begin(), spans[i].end(), SpanLess)) return false;
      total += spans[i].size();
    }
    return MergeAscending(
        k, total, [&](size_t i) { return spans[i].size(); },
        [&](size_t i, size_t ai, size_t j, size_t aj) { return SpanLess(spans[i][ai], spans[j][aj]); },
        [&](size_t i, size_t ai) { return spans[i][ai]; });
  }

  // Merges k ascending children into the Near buffers, each span with its
  // child: size(i) is child i's length, less(i, ai, j, aj) orders child i's
  // entry ai before child j's entry aj, head(i, ai) is that entry's span.
  // False where two children hold the same place.
  template <class Size, class Less, class Head>
  bool MergeAscending(size_t k, size_t total, Size size, Less less, Head head) {
    std::vector<PosSpan>& all = b_->near_spans;
    std::vector<uint32_t>& child = b_->near_children;
    std::vector<size_t>& at = b_->near_at;
    all.clear();
    child.clear();
    all.reserve(total);
    child.reserve(total);
    at.assign(k, 0);
    while (all.size() < total) {
      size_t best = k;
      for (size_t i = 0; i < k; i++) {
        if (at[i] >= size(i)) continue;
        if (best == k || less(i, at[i], best, at[best])) {
          best = i;
        } else if (!less(best, at[best], i, at[i])) {
          return false;  // two children share a place
        }
      }
      all.push_back(head(best, at[best]++));
      child.push_back(static_cast<uint32_t>(best));
    }
    return true;
  }

  Gsv* gsv_;
  PosState* s_;
  bool flat_;
  std::optional<PosBuffers> own_;  // made only without the caller's
  PosBuffers* b_ = nullptr;
};

}  // namespace

int PosSpans(Gsv* gsv, PosState* state, int item, int flags, uint32_t low, uint32_t high,
             std::vector<PosSpan>* out) {
  Evaluator e(gsv, state, flags);
  return e.Spans(item, low, high, out, 0);
}

int PosEval(Gsv* gsv, PosState* state, int item, int flags, uint32_t low, uint32_t high) {
  Evaluator e(gsv, state, flags);
  e.first_only_ = (flags & kPosFirst) != 0;
  if (item > 0 && item < state->table->items_used) {
    const ProxItem& top = state->table->items[item];
    e.score_only_ = (flags & (kPosFirst | kPosCount)) == 0 && (top.op & 0xFF) == kOpRowNear &&
                    !(top.count >= 1 && top.count <= 5);
  }
  std::vector<PosSpan>& spans = e.buffers()->spans;
  if (e.Spans(item, low, high, &spans, 0) != 0) return -2;
  state->start = state->end = state->third = 0;
  if (spans.empty()) return 0;
  state->start = spans[0].start;
  state->end = spans[0].end;
  state->third = spans[0].end - spans[0].start + 1;
  if ((flags & kPosFirst) != 0) return 1;
  const ProxItem& it = state->table->items[item];
  if ((flags & kPosCount) == 0 && (it.op & 0xFF) == kOpRowNear && !(it.count >= 1 && it.count <= 5)) {
    int children = 0;
    for (int c = it.child, guard = 0;
         c > 0 && c < state->table->items_used && guard < state->table->items_used;
         guard++, c = state->table->items[c].next) {
      children++;
    }
    const uint8_t score = ScoreDistance(e.best_width, children, 0, (flags & kPosFlat) != 0);
    return score == 0 ? 1 : score;
  }
  return static_cast<int>(std::min<size_t>(spans.size(), 0x7FFFFFFF));
}
