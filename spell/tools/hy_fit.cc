/*
 * Extends a pattern set until plain Liang matching gives the wanted breaks over a word list, then
 * cuts it back until the encoder accepts it. The source's own patterns must encode first. Passes
 * then propose additions against the current gap values, and all words are matched again after
 * each pass because the next one builds on those values. The least useful additions go when space
 * runs out, and words that still differ get exceptions in the room left. A separate helper edits
 * the reference itself, clearing breaks that leave a piece without a vowel.
 */
#include "spell/tools/hy_fit.h"

#include "spell/alphabet.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <queue>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace qmspell::tools {
namespace {

constexpr int kPasses = 8;
constexpr int kBroadPasses = 3;
constexpr size_t kLongest = 10;  // characters of an added pattern, word edges included
// Bytes an exception group may reach by estimate; the encoder has the last word.
constexpr size_t kExceptionGroupBudget = 760;

// Gaps the library may break: after the second letter up to before the
// second-to-last one (key gaps 2 .. size − 4).
inline bool Judged(const FitWord& w, size_t m) { return m >= 2 && m + 4 <= w.key.size(); }

// One value put at one gap of one string. `gap` counts as in HyphenPattern values: gap g stands
// before chars[g]. `mended` is the number of gaps it newly put right in its pass and later ranks
// it for dropping.
struct Addition {
  std::string chars;
  uint8_t gap = 0;
  uint8_t value = 0;
  long mended = 0;
};

// A possible addition during one pass; `str` indexes the pass's own string list, so it means
// nothing outside that pass. `bad` counts the right gaps it would turn wrong.
struct Candidate {
  uint32_t str = 0;
  uint8_t gap = 0, value = 0;
  long bad = 0;
  std::vector<uint32_t> mends;  // gap ids this candidate would mend
};

// Merges the first `count` additions into the base patterns, so a caller can try any prefix of a
// ranked list. The map leaves one pattern per string, in string order.
std::vector<HyphenPattern> WithAdditions(const std::vector<HyphenPattern>& base,
                                         const std::vector<Addition>& add, size_t count) {
  std::map<std::string, std::vector<uint8_t>> by;
  for (const HyphenPattern& p : base) by.emplace(p.chars, p.values);
  for (size_t i = 0; i < count; ++i) {
    const Addition& a = add[i];
    auto [it, fresh] = by.emplace(a.chars, std::vector<uint8_t>(a.chars.size() + 1, 0));
    // The larger value wins, as it does in matching, so merging entries of one string gives the
    // same result as matching them separately.
    it->second[a.gap] = std::max(it->second[a.gap], a.value);
  }
  std::vector<HyphenPattern> out;
  out.reserve(by.size());
  for (auto& [s, v] : by) out.push_back({s, v});
  return out;
}

// One pass: the candidates around every gap that still differs, counted over
// all words, taken greedily. Returns the additions taken.
std::vector<Addition> Pass(const std::vector<FitWord>& words, const std::vector<std::vector<uint8_t>>& cur,
                           long least, long bad_weight) {
  // Numbers every gap of the list with one flat id: gap m of word i is offset[i] + m. With keys of
  // 6 and 8 characters the offsets are 0, 6 and 14, and gap 2 of the second word is 8.
  std::vector<size_t> offset(words.size() + 1, 0);
  for (size_t i = 0; i < words.size(); ++i) offset[i + 1] = offset[i] + words[i].key.size();
  // A deque, because the map below keys on views into these strings and appending to a deque
  // leaves its existing elements where they are.
  std::deque<std::string> strings;
  // Every candidate string and every prefix of one; a prefix alone maps to kNone.
  constexpr uint32_t kNone = ~0u;
  std::unordered_map<std::string_view, uint32_t> string_id;
  std::vector<std::vector<uint32_t>> of_string;
  std::vector<Candidate> cands;
  std::map<std::tuple<uint32_t, uint8_t, uint8_t>, uint32_t> cand_id;
  for (size_t i = 0; i < words.size(); ++i) {
    const FitWord& w = words[i];
    const size_t k = w.key.size();
    for (size_t m = 0; m < k; ++m) {
      if (!Judged(w, m) || (cur[i][m] & 1) == w.breaks[m]) continue;
      // One more than the current value is the smallest that wins the gap, and it flips the
      // parity: a wrong 2 (no break) is answered with 3 (break). A gap already at the format's
      // maximum can't be overruled.
      const uint8_t v = static_cast<uint8_t>(cur[i][m] + 1);
      if (v > kHyphenMaxValue) continue;
      for (size_t len = 2; len <= kLongest && len <= k; ++len) {
        // Tries each window of `len` characters that holds both key[m] and key[m + 1], so the gap
        // lies inside the string. For m = 4 and len = 3, p runs over 3 and 4. The test before the
        // subtraction keeps the unsigned value from wrapping.
        for (size_t p = m + 2 >= len ? m + 2 - len : 0; p <= m && p + len <= k; ++p) {
          std::string_view s(w.key.data() + p, len);
          auto it = string_id.find(s);
          uint32_t id;
          if (it == string_id.end() || it->second == kNone) {
            strings.emplace_back(s);
            id = static_cast<uint32_t>(of_string.size());
            std::string_view stored(strings.back());
            if (it != string_id.end()) {
              it->second = id;
            } else {
              string_id.emplace(stored, id);
            }
            // Registering the prefixes lets the counting loop stop at the first string it doesn't
            // find. Emplace leaves an existing entry alone, so a prefix that is already a
            // candidate keeps its id.
            for (size_t l = 1; l < len; ++l) string_id.emplace(stored.substr(0, l), kNone);
            of_string.emplace_back();
          } else {
            id = it->second;
          }
          // Turns the key gap into a pattern gap: the gap after key[m] stands before chars[m - p +
          // 1]. With m = 4 and p = 3 that is gap 2.
          auto key = std::make_tuple(id, static_cast<uint8_t>(m - p + 1), v);
          auto [c, fresh] = cand_id.emplace(key, static_cast<uint32_t>(cands.size()));
          if (fresh) {
            cands.push_back({id, std::get<1>(key), v, 0, {}});
            of_string[id].push_back(c->second);
          }
        }
      }
    }
  }
  // Count every candidate over every word.
  for (size_t i = 0; i < words.size(); ++i) {
    const FitWord& w = words[i];
    const size_t k = w.key.size();
    for (size_t p = 0; p + 2 <= k; ++p) {
      for (size_t len = 2; len <= kLongest && p + len <= k; ++len) {
        std::string_view s(w.key.data() + p, len);
        auto it = string_id.find(s);
        // No candidate begins with this string, so longer ones from the same place can't match
        // either.
        if (it == string_id.end()) break;
        if (it->second == kNone) continue;
        for (uint32_t ci : of_string[it->second]) {
          Candidate& c = cands[ci];
          size_t m = p + c.gap - 1;
          // A value no higher than the current one changes nothing here, because the maximum
          // decides.
          if (!Judged(w, m) || c.value <= cur[i][m]) continue;
          const uint8_t t = w.breaks[m], before = cur[i][m] & 1, after = c.value & 1;
          if (before == t && after != t) {
            ++c.bad;
          } else if (before != t && after == t) {
            c.mends.push_back(static_cast<uint32_t>(offset[i] + m));
          }
        }
      }
    }
  }
  // Lazy greedy: the candidate that mends the most gaps not yet mended, the
  // shorter first among equals; none that spoils a right gap.
  std::vector<bool> mended(offset.back(), false);
  using Entry = std::tuple<long, int, uint32_t>;  // mends, −length, candidate
  // Scores can only fall as other candidates mend the same gaps, so a queued score is an upper
  // bound and need only be recomputed when it reaches the top.
  std::priority_queue<Entry> queue;
  for (uint32_t ci = 0; ci < cands.size(); ++ci) {
    // With weight 2 and a least score of 3, a candidate that mends 10 gaps and spoils 3 scores 4
    // and is queued; one that spoils 4 scores 2 and is not. With weight 0 the test below bars any
    // spoiling.
    long score = static_cast<long>(cands[ci].mends.size()) - bad_weight * cands[ci].bad;
    if ((bad_weight > 0 || cands[ci].bad == 0) && score >= least)
      queue.emplace(score, -static_cast<int>(strings[cands[ci].str].size()), ci);
  }
  std::vector<Addition> taken;
  while (!queue.empty()) {
    auto [count, neg_len, ci] = queue.top();
    queue.pop();
    const Candidate& c = cands[ci];
    long now = -bad_weight * c.bad;
    for (uint32_t g : c.mends) now += mended[g] ? 0 : 1;
    // The score was stale: the candidate goes back with its present score if that still suffices.
    // One whose score held is at least as good as all others in the queue and is taken.
    if (now < count) {
      if (now >= least) queue.emplace(now, neg_len, ci);
      continue;
    }
    for (uint32_t g : c.mends) mended[g] = true;
    // Adding the penalty back leaves the plain count of newly mended gaps, so additions from
    // weighted and unweighted passes can be ranked together.
    taken.push_back({strings[c.str], c.gap, c.value, now + bad_weight * c.bad});
  }
  return taken;
}

// Refreshes `cur` for all words and returns how many still differ. `cur` must already have one
// entry per word.
long Recompute(const std::vector<HyphenPattern>& pats, const std::vector<FitWord>& words,
               std::vector<std::vector<uint8_t>>* cur) {
  PatternMatcher matcher(pats);
  long differ = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    matcher.Values(words[i].key, &(*cur)[i]);
    if (!FitAgrees(words[i], (*cur)[i])) ++differ;
  }
  return differ;
}

// Trial encoding: the bytes and the message are thrown away, and only the verdict and the optional
// statistics count.
bool Fits(const HyphenSource& src, HyphenEncodeStats* stats = nullptr) {
  std::vector<uint8_t> bytes;
  std::string error;
  return HyphenEncode(src, &bytes, &error, stats);
}

bool IsVowel(char c) {
  const uint32_t base = AlphaToUnicode(kAlphaBase[static_cast<uint8_t>(c)]);
  // The test for 0 is needed because strchr also finds the string's terminator, which would make
  // an unmapped character a vowel. Note that y counts as one.
  return base != 0 && base < 0x80 && std::strchr("aeiouy", static_cast<int>(base)) != nullptr;
}

// Consonants that may open a German syllable.
bool IsOnset(const std::string& s) {
  static const char* const kClusters[] = {"bl", "br",  "ch",  "chr",  "dr",   "fl",   "fr",   "gl",   "gn",
                                          "gr", "kl",  "kn",  "kr",   "pf",   "pfl",  "pfr",  "ph",   "pl",
                                          "pr", "qu",  "sch", "schl", "schm", "schn", "schr", "schw", "sk",
                                          "sp", "spl", "spr", "st",   "str",  "th",   "tr",   "wr",   "zw"};
  // Any single character passes, so callers must make sure it is a consonant.
  if (s.size() == 1) return true;
  for (const char* c : kClusters)
    if (s == c) return true;
  return false;
}

}  // namespace

// Builds a trie whose nodes carry the index of the pattern ending there; if two patterns have the
// same characters, the later one wins. The matcher keeps a reference to the vector, which must
// outlive it and stay unchanged.
PatternMatcher::PatternMatcher(const std::vector<HyphenPattern>& patterns) : patterns_(patterns) {
  nodes_.emplace_back();
  for (size_t i = 0; i < patterns.size(); ++i) {
    int n = 0;
    for (char c : patterns[i].chars) {
      auto& next = nodes_[static_cast<size_t>(n)].next;
      auto it = std::find_if(next.begin(), next.end(), [c](const auto& e) { return e.first == c; });
      if (it != next.end()) {
        n = it->second;
        continue;
      }
      int fresh = static_cast<int>(nodes_.size());
      // The link is stored before nodes_ grows, since growing may move the nodes and invalidate
      // references into them.
      nodes_[static_cast<size_t>(n)].next.emplace_back(c, fresh);
      nodes_.emplace_back();
      n = fresh;
    }
    nodes_[static_cast<size_t>(n)].pattern = static_cast<int>(i);
  }
}

// Walks the trie from every start position and keeps the highest value for each gap. A pattern
// inside a longer one still counts, because the walk goes on after a match.
void PatternMatcher::Values(const std::string& key, std::vector<uint8_t>* values) const {
  values->assign(key.size(), 0);
  for (size_t p = 0; p < key.size(); ++p) {
    int n = 0;
    for (size_t q = p; q < key.size(); ++q) {
      const auto& next = nodes_[static_cast<size_t>(n)].next;
      auto it = std::find_if(next.begin(), next.end(), [&](const auto& e) { return e.first == key[q]; });
      if (it == next.end()) break;
      n = it->second;
      int pat = nodes_[static_cast<size_t>(n)].pattern;
      if (pat < 0) continue;
      const std::vector<uint8_t>& v = patterns_[static_cast<size_t>(pat)].values;
      for (size_t g = 0; g < v.size(); ++g) {
        // Value g of a pattern matched at p belongs to the gap after key[p + g - 1]: at p = 3,
        // value 1 lands in slot 3. The gap before the first key character has no slot.
        if (v[g] == 0 || p + g < 1 || p + g - 1 >= key.size()) continue;
        uint8_t& to = (*values)[p + g - 1];
        to = std::max(to, v[g]);
      }
    }
  }
}

// Compares parity directly with `breaks`, so those entries must be exactly 0 or 1.
bool FitAgrees(const FitWord& w, const std::vector<uint8_t>& values) {
  for (size_t m = 0; m < w.key.size(); ++m)
    if (Judged(w, m) && (values[m] & 1) != w.breaks[m]) return false;
  return true;
}

bool FitToReference(HyphenSource* src, const std::vector<FitWord>& words, FitReport* report,
                    std::string* error) {
  {
    // Besides rejecting a set that can't be encoded, this establishes that zero additions fit,
    // which the searches below rely on as their lower end.
    std::vector<uint8_t> bytes;
    if (!HyphenEncode(*src, &bytes, error)) return false;
  }
  const std::vector<HyphenPattern> base = src->patterns;
  std::vector<std::vector<uint8_t>> cur(words.size());
  report->words = static_cast<long>(words.size());
  report->differ_before = Recompute(base, words, &cur);
  std::vector<Addition> added;
  long differ = report->differ_before;
  for (int pass = 0; pass < kPasses && differ > 0; ++pass) {
    // The first passes take only candidates that mend clearly more than they
    // spoil (patterns that say more than one word); later passes mend what
    // is left one gap at a time and spoil nothing.
    const bool broad = pass < kBroadPasses;
    std::vector<Addition> taken = Pass(words, cur, broad ? 3 : 1, broad ? 2 : 0);
    // An empty broad pass doesn't end the loop, because the stricter passes accept smaller gains
    // that the broad ones refuse.
    if (taken.empty() && !broad) break;
    added.insert(added.end(), taken.begin(), taken.end());
    differ = Recompute(WithAdditions(base, added, added.size()), words, &cur);
  }
  report->patterns_added = static_cast<long>(added.size());
  // Keep the additions that mend the most while the whole fits: first out of
  // any group over one block, then overall.
  std::stable_sort(added.begin(), added.end(),
                   [](const Addition& a, const Addition& b) { return a.mended > b.mended; });
  src->patterns = WithAdditions(base, added, added.size());
  HyphenEncodeStats stats;
  for (int round = 0; round < 200 && !Fits(*src, &stats) && !stats.oversized.empty(); ++round) {
    for (const std::string& key : stats.oversized) {
      std::vector<size_t> members;
      for (size_t i = 0; i < added.size(); ++i)
        if (added[i].chars.compare(0, 2, key) == 0) members.push_back(i);
      // Drops about a tenth of the group's additions per round, at least one: 35 members lose 3, 7
      // lose 1. The list is sorted by gain, so taking from its end removes the least useful.
      size_t drop = std::max<size_t>(1, members.size() / 10);
      // Real entries have a positive count, so -1 can serve as the removal mark. Erasing waits
      // until all groups are handled, which keeps the collected indices valid.
      for (size_t k = 0; k < drop && k < members.size(); ++k)
        added[members[members.size() - 1 - k]].mended = -1;
    }
    added.erase(std::remove_if(added.begin(), added.end(), [](const Addition& a) { return a.mended < 0; }),
                added.end());
    src->patterns = WithAdditions(base, added, added.size());
  }
  size_t keep = added.size();
  if (!Fits(*src)) {
    size_t lo = 0, hi = added.size();
    while (lo < hi) {
      // Rounds up so that `lo = mid` makes progress: with lo = 4 and hi = 5, mid is 5, while
      // rounding down would give 4 forever. The search takes it that if a prefix fits, shorter
      // ones do too.
      size_t mid = lo + (hi - lo + 1) / 2;
      src->patterns = WithAdditions(base, added, mid);
      if (Fits(*src)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    keep = lo;
  }
  // The last prefix tried need not be the one kept, so the patterns are rebuilt.
  src->patterns = WithAdditions(base, added, keep);
  report->patterns_dropped = report->patterns_added - static_cast<long>(keep);
  // Measured on the final patterns, since the exceptions below are derived from these values and
  // dropped additions may have changed them.
  report->differ_patterns = Recompute(src->patterns, words, &cur);

  // Whole-word exceptions for what still differs, spread over their groups
  // so that no group outgrows its block.
  std::vector<HyphenException> extra;
  std::map<std::string, size_t> group_bytes;
  std::set<std::string> have;
  for (const HyphenException& x : src->exceptions) have.insert(x.chars);
  std::string previous;
  for (size_t i = 0; i < words.size(); ++i) {
    const FitWord& w = words[i];
    if (FitAgrees(w, cur[i])) continue;
    HyphenException x;
    // Leaves out the leading word edge but keeps the trailing one. Gap m of the key thus stands
    // before chars[m] of the exception, and the same index serves both.
    x.chars = w.key.substr(1);
    if (have.count(x.chars)) continue;
    x.gaps.assign(x.chars.size() + 1, -1);
    size_t codes = 0;
    for (size_t m = 0; m < w.key.size(); ++m) {
      // Only the gaps the patterns get wrong are written; -1 leaves the rest unspecified and saves
      // space.
      if (!Judged(w, m) || (cur[i][m] & 1) == w.breaks[m]) continue;
      x.gaps[m] = static_cast<int8_t>(w.breaks[m]);
      ++codes;
    }
    size_t& bytes = group_bytes[x.chars.substr(0, 2)];
    // Estimates three quarters of a byte for each character and code, plus one more unit: 5
    // characters and 1 code give 7 * 3 / 4 = 5 bytes.
    size_t cost = (x.chars.size() + codes + 1) * 3 / 4;
    if (bytes + cost > kExceptionGroupBudget) {
      ++report->exceptions_left_out;
      continue;
    }
    bytes += cost;
    extra.push_back(std::move(x));
  }
  // Keep as many as fit, short words first (they cost least).
  std::stable_sort(extra.begin(), extra.end(), [](const HyphenException& a, const HyphenException& b) {
    return a.chars.size() < b.chars.size();
  });
  const std::vector<HyphenException> own = src->exceptions;
  // Starts again from the source's own exceptions each time, so it can be called with larger and
  // smaller n in any order.
  auto with = [&](size_t n) {
    src->exceptions = own;
    src->exceptions.insert(src->exceptions.end(), extra.begin(), extra.begin() + static_cast<long>(n));
    std::sort(src->exceptions.begin(), src->exceptions.end(),
              [](const HyphenException& a, const HyphenException& b) { return a.chars < b.chars; });
  };
  // The same search as for the patterns. Zero extras are known to fit, because the pattern search
  // ended with the source's own exceptions in place.
  size_t lo = 0, hi = extra.size();
  with(hi);
  if (!Fits(*src)) {
    while (lo < hi) {
      size_t mid = lo + (hi - lo + 1) / 2;
      with(mid);
      if (Fits(*src)) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    with(lo);
  } else {
    lo = hi;
  }
  report->exceptions_added = static_cast<long>(lo);
  report->exceptions_left_out += static_cast<long>(extra.size() - lo);
  // Worked out rather than measured: each exception added settles one differing word.
  report->differ_after = report->differ_patterns - report->exceptions_added;
  return true;
}

// Clears one break at a time and starts over, because joining two pieces changes what the next
// check sees. It ends because each restart has one break fewer.
bool DropVowelessPieces(FitWord* f) {
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    size_t previous_break = 0;  // key gap before the current piece (0: the word start)
    bool vowel = false;
    // Stops at the last letter, which closes the final piece even without a break there.
    for (size_t k = 1; k + 1 < f->key.size(); ++k) {
      vowel = vowel || IsVowel(f->key[k]);
      const bool end = k + 2 == f->key.size();
      if (f->breaks[k] == 0 && !end) continue;
      if (!vowel) {
        // The piece starts the next syllable when it and the consonants that
        // open that syllable make an onset ("gen-t-ei-len" gives "gen-tei-len",
        // "haus-sch-lüs-sel" "haus-schlüs-sel"); else it ends the syllable
        // before it ("stü-ck-zahl" gives "stück-zahl").
        std::string onset;
        for (size_t j = previous_break + 1; j <= k; ++j) onset.push_back(f->key[j]);
        for (size_t j = k + 1; j + 1 < f->key.size() && !IsVowel(f->key[j]); ++j) onset.push_back(f->key[j]);
        // A first piece has nothing before it and joins the next one whatever its letters. In
        // "gen-t-ei-len" the piece "t" lies between gaps 3 and 4; "t" is an onset, so gap 4 is
        // cleared and gap 3 stays.
        if (!end && (previous_break == 0 || IsOnset(onset))) {
          f->breaks[k] = 0;
        } else if (previous_break != 0) {
          f->breaks[previous_break] = 0;
        } else {
          break;  // a word without a vowel and without a break
        }
        changed = again = true;
        break;
      }
      previous_break = k;
      vowel = false;
    }
  }
  return changed;
}

}  // namespace qmspell::tools
