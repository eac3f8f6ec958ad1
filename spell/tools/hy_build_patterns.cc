#include "spell/tools/hy_build_patterns.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "spell/alphabet.h"

namespace qmspell::tools {
namespace {

// Decodes one UTF-8 character at s[*i]; -1 on a bad sequence.
long NextUtf8(const std::string& s, size_t* i) {
  unsigned char c = static_cast<unsigned char>(s[(*i)++]);
  if (c < 0x80) return c;
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (more < 0) return -1;
  long cp = c & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (*i >= s.size() || (static_cast<unsigned char>(s[*i]) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (static_cast<unsigned char>(s[(*i)++]) & 0x3F);
  }
  return cp;
}

bool IsKeyword(const std::string& line) {
  for (const char* k :
       {"LEFTHYPHENMIN", "RIGHTHYPHENMIN", "COMPOUNDLEFTHYPHENMIN", "COMPOUNDRIGHTHYPHENMIN", "NOHYPHEN"})
    if (line.rfind(k, 0) == 0) return true;
  return false;
}

enum class LineResult { kPattern, kException, kOutside, kNonstandard, kFarGap };

// Parses one pattern line into characters and values.
LineResult ParseLine(const std::string& line, bool utf8, HyphenPattern* p, HyphenException* x, bool* clamped,
                     bool* trimmed) {
  if (line.find('/') != std::string::npos) return LineResult::kNonstandard;
  std::string chars;
  std::vector<int> values(1, 0);
  size_t i = 0;
  while (i < line.size()) {
    long cp = utf8 ? NextUtf8(line, &i) : static_cast<unsigned char>(line[i++]);
    if (cp >= '0' && cp <= '9') {
      values.back() = static_cast<int>(cp - '0');
      continue;
    }
    if (cp == '.') {
      chars.push_back(static_cast<char>(kHyphenBoundary));
      values.push_back(0);
      continue;
    }
    int b = cp < 0 ? -1 : AlphaFromUnicode(static_cast<uint32_t>(cp));
    if (b < 0 || !AlphaIsLetter(static_cast<uint8_t>(b))) return LineResult::kOutside;
    uint8_t lower = kAlphaLower[static_cast<uint8_t>(b)];
    if (lower <= kHyphenBoundary) return LineResult::kOutside;
    chars.push_back(static_cast<char>(lower));
    values.push_back(0);
  }
  for (size_t k = 1; k + 1 < chars.size(); ++k)
    if (static_cast<uint8_t>(chars[k]) == kHyphenBoundary) return LineResult::kOutside;
  if (chars.empty()) return LineResult::kOutside;
  bool whole = chars.size() > 2 && static_cast<uint8_t>(chars.front()) == kHyphenBoundary &&
               static_cast<uint8_t>(chars.back()) == kHyphenBoundary;
  bool any = false, all_high = true;
  for (int v : values) {
    if (v == 0) continue;
    any = true;
    if (v < 8) all_high = false;
  }
  if (whole && any && all_high) {
    // An exception: the letters and the closing boundary; gap g after the g-th letter.
    x->chars = chars.substr(1);
    x->gaps.assign(x->chars.size() + 1, -1);
    for (size_t g = 1; g + 1 < values.size(); ++g) {
      if (values[g] == 0) continue;
      if (g - 1 > static_cast<size_t>(kHyphenMaxExceptionGap)) return LineResult::kFarGap;
      x->gaps[g - 1] = static_cast<int8_t>(values[g] & 1);
    }
    return LineResult::kException;
  }
  // A value beyond gap 11 is reached by dropping the pattern's first
  // characters when no value stands before them: the pattern then matches a
  // little more widely, which for such long strings changes next to nothing.
  size_t last = 0;
  for (size_t g = 0; g < values.size(); ++g)
    if (values[g] != 0) last = g;
  if (last > static_cast<size_t>(kHyphenMaxPatternGap)) {
    size_t cut = last - kHyphenMaxPatternGap;
    for (size_t g = 0; g < cut; ++g)
      if (values[g] != 0) return LineResult::kFarGap;
    if (chars.size() < cut + 2) return LineResult::kFarGap;
    chars.erase(0, cut);
    values.erase(values.begin(), values.begin() + static_cast<long>(cut));
    *trimmed = true;
  }
  p->chars = chars;
  p->values.assign(values.size(), 0);
  *clamped = false;
  for (size_t g = 0; g < values.size(); ++g) {
    int v = values[g];
    if (v == 0) continue;
    if (g > static_cast<size_t>(kHyphenMaxPatternGap)) return LineResult::kFarGap;
    if (v > kHyphenMaxValue) {
      v -= 2;
      *clamped = true;
    }
    p->values[g] = static_cast<uint8_t>(v);
  }
  return LineResult::kPattern;
}

// Merges patterns of equal strings (the larger value at each gap wins) and
// spreads one-character patterns over every character that can follow: the
// word edge and every lower-case letter of the alphabet, those no pattern
// names too (Spanish "1g" breaks before "gü", Italian "1z" before "zé").
std::vector<HyphenPattern> Merge(const std::vector<HyphenPattern>& in) {
  std::map<std::string, std::vector<uint8_t>> by;
  std::set<char> seconds;
  for (const HyphenPattern& p : in)
    for (char c : p.chars) seconds.insert(c);
  for (int b = kHyphenBoundary + 1; b < 256; ++b) {
    const auto c = static_cast<uint8_t>(b);
    if (AlphaIsLetter(c) && kAlphaLower[c] == c) seconds.insert(static_cast<char>(c));
  }
  auto add = [&](const std::string& s, const std::vector<uint8_t>& v) {
    auto [it, fresh] = by.emplace(s, v);
    if (!fresh)
      for (size_t g = 0; g < v.size(); ++g) it->second[g] = std::max(it->second[g], v[g]);
  };
  for (const HyphenPattern& p : in) {
    if (p.chars.size() >= 2) {
      add(p.chars, p.values);
      continue;
    }
    for (char c : seconds) add(p.chars + c, {p.values[0], p.values[1], 0});
  }
  std::vector<HyphenPattern> out;
  for (auto& [s, v] : by) out.push_back({s, v});
  return out;
}

// How many words each pattern matches somewhere in "`word`".
std::vector<long> Usefulness(const std::vector<HyphenPattern>& pats, const std::vector<std::string>& words) {
  std::unordered_map<std::string, size_t> index;
  size_t longest = 0;
  for (size_t i = 0; i < pats.size(); ++i) {
    index.emplace(pats[i].chars, i);
    longest = std::max(longest, pats[i].chars.size());
  }
  std::vector<long> count(pats.size(), 0);
  std::string key;
  for (const std::string& w : words) {
    key.assign(1, static_cast<char>(kHyphenBoundary));
    for (char c : w) key.push_back(static_cast<char>(kAlphaLower[static_cast<uint8_t>(c)]));
    key.push_back(static_cast<char>(kHyphenBoundary));
    for (size_t i = 0; i < key.size(); ++i) {
      for (size_t l = 2; l <= longest && i + l <= key.size(); ++l) {
        auto it = index.find(key.substr(i, l));
        if (it != index.end()) ++count[it->second];
      }
    }
  }
  return count;
}

// In how many words of the list each pattern decides a break: it alone holds
// the highest value at a gap between two letters, and the highest value of
// the other patterns there has the other parity, so that without it the
// word would break otherwise.
std::vector<long> Impact(const std::vector<HyphenPattern>& pats, const std::vector<std::string>& words) {
  std::unordered_map<std::string, size_t> index;
  size_t longest = 0;
  for (size_t i = 0; i < pats.size(); ++i) {
    index.emplace(pats[i].chars, i);
    longest = std::max(longest, pats[i].chars.size());
  }
  struct Gap {
    int best = 0, second = 0, holders = 0;
    size_t holder = 0;
  };
  std::vector<long> count(pats.size(), 0);
  std::vector<size_t> counted_in(pats.size(), static_cast<size_t>(-1));
  std::vector<Gap> gaps;
  std::string key;
  for (size_t wi = 0; wi < words.size(); ++wi) {
    const std::string& w = words[wi];
    key.assign(1, static_cast<char>(kHyphenBoundary));
    for (char c : w) key.push_back(static_cast<char>(kAlphaLower[static_cast<uint8_t>(c)]));
    key.push_back(static_cast<char>(kHyphenBoundary));
    gaps.assign(key.size() + 1, Gap());
    for (size_t i = 0; i < key.size(); ++i) {
      for (size_t l = 2; l <= longest && i + l <= key.size(); ++l) {
        auto it = index.find(key.substr(i, l));
        if (it == index.end()) continue;
        const std::vector<uint8_t>& values = pats[it->second].values;
        for (size_t g = 0; g < values.size(); ++g) {
          const int v = values[g];
          if (v == 0) continue;
          Gap& gap = gaps[i + g];
          if (v > gap.best) {
            gap.second = gap.best;
            gap.best = v;
            gap.holders = 1;
            gap.holder = it->second;
          } else if (v == gap.best) {
            ++gap.holders;
          } else {
            gap.second = std::max(gap.second, v);
          }
        }
      }
    }
    // Gaps between letters: before key characters 2 to size - 2.
    for (size_t k = 2; k + 1 < key.size(); ++k) {
      const Gap& gap = gaps[k];
      if (gap.holders != 1 || gap.best % 2 == gap.second % 2 || counted_in[gap.holder] == wi) continue;
      counted_in[gap.holder] = wi;
      ++count[gap.holder];
    }
  }
  return count;
}

}  // namespace

bool ReadLiangPatterns(const std::string& path, HyphenSource* src, PatternReport* report,
                       std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  // The TeX patterns (hyph-utf8's plain-text form, "hyph-xx.pat.txt") are
  // UTF-8 with one pattern a line from the first; a hyphen-* file names its
  // character set on its first line.
  const std::string tex_suffix = ".pat.txt";
  const bool tex = path.size() >= tex_suffix.size() &&
                   path.compare(path.size() - tex_suffix.size(), tex_suffix.size(), tex_suffix) == 0;
  bool utf8 = true;
  if (!tex) {
    std::getline(in, line);
    utf8 = line.find("UTF-8") != std::string::npos || line.find("utf-8") != std::string::npos;
  }
  std::vector<HyphenPattern> pats;
  std::vector<HyphenException> excs;
  PatternReport r;
  int left_min = 0, right_min = 0;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line[0] == '%' || line[0] == '#') continue;
    if (IsKeyword(line)) {
      // The margins the file asks for; the compound ones apply to the parts
      // of a compound level, which the library's segments do not have.
      const size_t space = line.find(' ');
      const int value = space == std::string::npos ? 0 : std::atoi(line.c_str() + space);
      if (line.rfind("LEFTHYPHENMIN", 0) == 0) left_min = value;
      if (line.rfind("RIGHTHYPHENMIN", 0) == 0) right_min = value;
      continue;
    }
    if (line.rfind("NEXTLEVEL", 0) == 0) {
      pats.clear();
      excs.clear();
      r = PatternReport();
      continue;
    }
    ++r.lines;
    HyphenPattern p;
    HyphenException x;
    bool clamped = false, trimmed = false;
    switch (ParseLine(line, utf8, &p, &x, &clamped, &trimmed)) {
      case LineResult::kPattern:
        pats.push_back(std::move(p));
        if (clamped) ++r.clamped;
        if (trimmed) ++r.trimmed;
        break;
      case LineResult::kException:
        excs.push_back(std::move(x));
        break;
      case LineResult::kOutside:
        ++r.outside_alphabet;
        break;
      case LineResult::kNonstandard:
        ++r.nonstandard;
        break;
      case LineResult::kFarGap:
        ++r.far_gaps;
        break;
    }
  }
  src->patterns = Merge(pats);
  std::sort(excs.begin(), excs.end(), [](const auto& a, const auto& b) { return a.chars < b.chars; });
  excs.erase(
      std::unique(excs.begin(), excs.end(), [](const auto& a, const auto& b) { return a.chars == b.chars; }),
      excs.end());
  src->exceptions = std::move(excs);
  r.patterns = static_cast<long>(src->patterns.size());
  r.exceptions = static_cast<long>(src->exceptions.size());
  r.left_min = left_min;
  r.right_min = right_min;
  *report = r;
  return true;
}

bool KeepEdgeMinimums(HyphenSource* src, int left, int right, const std::vector<std::string>& words,
                      PatternReport* report, std::string* error) {
  constexpr int kOwnMargin = 2;  // the library never breaks after a first or before a last letter
  if (left <= kOwnMargin && right <= kOwnMargin) return true;
  int odd = 0;
  for (const HyphenPattern& p : src->patterns)
    for (uint8_t v : p.values)
      if (v % 2 == 1) odd = std::max<int>(odd, v);
  const int value = odd + 1;
  if (value > kHyphenMaxValue) {
    *error = "no pattern value is left above " + std::to_string(odd) + " to keep the margins";
    return false;
  }
  // The runs of letters next to each edge: a length of n letters stands for
  // the gap n letters from the edge.
  std::set<std::string> starts, ends;
  auto add_pairs = [](std::set<std::string>* to) {
    for (char a = 'a'; a <= 'z'; ++a)
      for (char b = 'a'; b <= 'z'; ++b) to->insert(std::string{a, b});
  };
  if (left > kOwnMargin) add_pairs(&starts);
  if (right > kOwnMargin) add_pairs(&ends);
  for (const std::string& w : words) {
    std::string lower;
    for (char c : w) {
      const uint8_t l = kAlphaLower[static_cast<uint8_t>(c)];
      if (!AlphaIsLetter(static_cast<uint8_t>(c)) || l <= kHyphenBoundary) {
        lower.clear();
        break;
      }
      lower.push_back(static_cast<char>(l));
    }
    for (int n = kOwnMargin; n < left && n < static_cast<int>(lower.size()); ++n)
      starts.insert(lower.substr(0, n));
    for (int n = kOwnMargin; n < right && n < static_cast<int>(lower.size()); ++n)
      ends.insert(lower.substr(lower.size() - n));
  }
  const std::string edge(1, static_cast<char>(kHyphenBoundary));
  std::vector<HyphenPattern> pats = std::move(src->patterns);
  for (const std::string& s : starts) {
    HyphenPattern p{edge + s, std::vector<uint8_t>(s.size() + 2, 0)};
    p.values[s.size() + 1] = static_cast<uint8_t>(value);  // after the run's last letter
    pats.push_back(std::move(p));
  }
  for (const std::string& s : ends) {
    HyphenPattern p{s + edge, std::vector<uint8_t>(s.size() + 2, 0)};
    p.values[0] = static_cast<uint8_t>(value);  // before the run's first letter
    pats.push_back(std::move(p));
  }
  report->edge_patterns = static_cast<long>(starts.size() + ends.size());
  src->patterns = Merge(pats);
  // Exceptions cover whole words: their breaks inside a margin go.
  for (HyphenException& x : src->exceptions) {
    if (x.chars.empty() || static_cast<uint8_t>(x.chars.back()) != kHyphenBoundary) continue;
    const int letters = static_cast<int>(x.chars.size()) - 1;
    for (int g = 1; g < letters && g < static_cast<int>(x.gaps.size()); ++g) {
      if (x.gaps[g] != 1 || (g >= left && letters - g >= right)) continue;
      x.gaps[g] = 0;
      ++report->edge_breaks;
    }
  }
  report->patterns = static_cast<long>(src->patterns.size());
  return true;
}

bool CompileHyphenation(HyphenSource src, const std::vector<std::string>& words, std::vector<uint8_t>* out,
                        PatternReport* report, std::string* error) {
  if (HyphenEncode(src, out, error, &report->stats)) return true;
  report->first_error = *error;
  // Too large. A group over one block first loses the leading word edge of
  // its longest word-start patterns (they then match anywhere, which for such
  // long strings changes next to nothing, and move to other groups); then its
  // least useful patterns. Last, the smallest number of the least useful
  // patterns overall is dropped that lets the rest fit.
  std::vector<long> use, impact;
  auto less_useful = [&](size_t a, size_t b) {
    if (impact[a] != impact[b]) return impact[a] < impact[b];
    if (use[a] != use[b]) return use[a] < use[b];
    if (src.patterns[a].chars.size() != src.patterns[b].chars.size())
      return src.patterns[a].chars.size() > src.patterns[b].chars.size();
    return src.patterns[a].chars < src.patterns[b].chars;
  };
  long pruned = 0;
  for (int round = 0; round < 1000 && !report->stats.oversized.empty(); ++round) {
    std::vector<bool> drop(src.patterns.size(), false);
    bool stripped = false;
    for (const std::string& key : report->stats.oversized) {
      std::vector<size_t> members;
      for (size_t i = 0; i < src.patterns.size(); ++i)
        if (src.patterns[i].chars.compare(0, 2, key) == 0) members.push_back(i);
      std::vector<size_t> longest;
      for (size_t i : members)
        if (static_cast<uint8_t>(key[0]) == kHyphenBoundary && src.patterns[i].chars.size() >= 8 &&
            src.patterns[i].values[0] == 0)
          longest.push_back(i);
      if (!longest.empty()) {
        std::sort(longest.begin(), longest.end(), [&](size_t a, size_t b) {
          return src.patterns[a].chars.size() > src.patterns[b].chars.size();
        });
        for (size_t k = 0; k < std::max<size_t>(1, longest.size() / 10); ++k) {
          HyphenPattern& p = src.patterns[longest[k]];
          p.chars.erase(0, 1);
          p.values.erase(p.values.begin());
          ++report->stripped;
        }
        stripped = true;
        continue;
      }
      if (use.size() != src.patterns.size()) {
        use = Usefulness(src.patterns, words);
        impact = Impact(src.patterns, words);
      }
      std::sort(members.begin(), members.end(), less_useful);
      for (size_t k = 0; k < std::max<size_t>(1, members.size() / 20); ++k) drop[members[k]] = true;
    }
    std::vector<HyphenPattern> kept;
    for (size_t i = 0; i < src.patterns.size(); ++i) {
      if (drop[i]) {
        ++pruned;
        continue;
      }
      kept.push_back(std::move(src.patterns[i]));
    }
    src.patterns = stripped ? Merge(kept) : std::move(kept);
    use.clear();
    if (HyphenEncode(src, out, error, &report->stats)) {
      report->pruned = pruned;
      report->patterns = static_cast<long>(src.patterns.size());
      return true;
    }
  }
  use = Usefulness(src.patterns, words);
  impact = Impact(src.patterns, words);
  std::vector<size_t> order(src.patterns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), less_useful);
  const std::vector<HyphenPattern> all = src.patterns;
  auto attempt = [&](size_t drop, std::vector<uint8_t>* bytes, HyphenEncodeStats* stats) {
    std::vector<bool> dropped(all.size(), false);
    for (size_t i = 0; i < drop; ++i) dropped[order[i]] = true;
    src.patterns.clear();
    for (size_t i = 0; i < all.size(); ++i)
      if (!dropped[i]) src.patterns.push_back(all[i]);
    std::string ignored;
    return HyphenEncode(src, bytes, &ignored, stats);
  };
  size_t lo = 1, hi = all.size();
  std::vector<uint8_t> bytes;
  HyphenEncodeStats stats;
  if (!attempt(hi, &bytes, &stats)) return false;  // the error of the first attempt stands
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (attempt(mid, &bytes, &stats)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  attempt(lo, out, &report->stats);
  report->pruned = pruned + static_cast<long>(lo);
  report->patterns = static_cast<long>(all.size() - lo);
  error->clear();
  return true;
}

std::string PatternFileOf(int language) {
  static const char* const kFiles[17] = {"",
                                         "hyph_en_US",
                                         "hyph_de_DE",
                                         "hyph_fr",
                                         "hyph_es_ES",
                                         "hyph_it_IT",
                                         "hyph_en_GB",
                                         "hyph_sv_SE",
                                         "hyph_da_DK",
                                         "hyph_nb_NO",
                                         "hyph_nl_NL",
                                         "hyph_pt_PT",
                                         "hyph_pt_BR",
                                         "hyph_fr_CA",
                                         "hyph_de_CH",
                                         "hyph_nn_NO",
                                         ""};
  // Finnish has no hyphen-* package; texlive-lang-european has its patterns.
  if (language == 16)
    return "/usr/share/texlive/texmf-dist/tex/generic/hyph-utf8/patterns/txt/hyph-fi.pat.txt";
  if (language < 1 || language > 16 || kFiles[language][0] == 0) return "";
  return std::string("/usr/share/hyphen/") + kFiles[language] + ".dic";
}

}  // namespace qmspell::tools
