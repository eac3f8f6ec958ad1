/*
 * Matches a word against a pattern by walking both from the left, reading the pattern text
 * directly instead of compiling it first. STR_wildmatch fixes where the compared part of the word
 * ends and hands over to Matcher, whose Match deals with '*' and leaves other elements to Step,
 * which uses InSet and Alternatives. STR_wildcheck and STR_wildprefix look at the pattern alone.
 * Matching does not validate first: an unclosed set or brace just fails to match when it is
 * reached.
 */
#include "fulltext/runtime/wildcard.h"

#include <cstring>

namespace {

constexpr int kMaxAlternative = 254;

struct Matcher {
  Gsv* gsv;
  bool fold;
  const char* end;  // end of the part of the word that is compared

  uint8_t Fold(char c) const {
    auto u = static_cast<uint8_t>(c);
    return fold ? gsv->lng.toupper[u] : u;
  }

  // A set "[...]" at p (p points past '['): whether c is in it; *next gets
  // the position after ']'. False with *next null for an unclosed set.
  bool InSet(const char* p, char c, const char** next) const {
    bool negate = *p == '^';
    if (negate) p++;
    bool hit = false;
    // A ']' in first place, also after '^', is a member and does not close the set: "[]a]" holds
    // ']' and 'a'.
    bool first = true;
    uint8_t fc = Fold(c);
    while (*p != 0 && (*p != ']' || first)) {
      char lo = *p;
      if (lo == '\\' && p[1] != 0) lo = *++p;
      p++;
      first = false;
      // A '-' before the closing ']' is an ordinary member, so "[a-]" holds 'a' and '-'.
      if (*p == '-' && p[1] != 0 && p[1] != ']') {
        char hi = p[1];
        p += 2;
        if (hi == '\\' && *p != 0) hi = *p++;
        auto uc = static_cast<uint8_t>(c);
        // The raw bytes are tested even when folding, because folded bounds can cross: "[Z-a]"
        // becomes Z..A, which is empty, yet '_' lies between the raw bounds.
        if ((uc >= static_cast<uint8_t>(lo) && uc <= static_cast<uint8_t>(hi)) ||
            (fold && fc >= Fold(lo) && fc <= Fold(hi))) {
          hit = true;
        }
      } else if (Fold(lo) == fc) {
        hit = true;
      }
    }
    if (*p != ']') {
      *next = nullptr;
      return false;
    }
    *next = p + 1;
    return hit != negate;
  }

  // Alternatives "{a,b}" at p (past '{'): the first that is a prefix of the
  // word at w. *p and *w advance past it; false when none fits.
  bool Alternatives(const char*& p, const char*& w) const {
    // The scan goes on to '}' even after a fit, since p must end up behind the whole group. With
    // "{a,ab}c" and the word "abc", 'a' is taken, 'c' then meets 'b', and "ab" is not tried.
    const char* q = p;
    const char* taken = nullptr;
    size_t taken_len = 0;
    while (*q != 0 && *q != '}') {
      char alt[kMaxAlternative + 1];
      size_t n = 0;
      while (*q != 0 && *q != ',' && *q != '}') {
        if (*q == '\\' && q[1] != 0) q++;
        if (n < kMaxAlternative) alt[n++] = *q;
        q++;
      }
      alt[n] = 0;
      // The length test comes first, so neither comparison reads past the end of the compared
      // part.
      if (taken == nullptr && static_cast<size_t>(end - w) >= n) {
        bool same = fold ? gsv->lng.fold_compare_n(gsv, alt, w, n) == 0 &&
                               (n == 0 || Fold(w[n - 1]) == Fold(alt[n - 1]))
                         : std::memcmp(alt, w, n) == 0;
        if (same) {
          taken = w;
          taken_len = n;
        }
      }
      if (*q == ',') q++;
    }
    if (*q != '}' || taken == nullptr) return false;
    p = q + 1;
    w += taken_len;
    return true;
  }

  // One element other than '*'.
  bool Step(const char*& p, const char*& w) const {
    switch (*p) {
      case '?':
      case '!':
        if (w >= end) return false;
        p++;
        w++;
        return true;
      case '[': {
        if (w >= end) return false;
        const char* next;
        if (!InSet(p + 1, *w, &next)) return false;
        p = next;
        w++;
        return true;
      }
      case '{':
        p++;
        return Alternatives(p, w);
      case '\\':
        // The escaped character is compared literally by the default case; a '\' at the end of the
        // pattern stands for itself.
        if (p[1] != 0) p++;
        [[fallthrough]];
      default:
        if (w >= end || Fold(*p) != Fold(*w)) return false;
        p++;
        w++;
        return true;
    }
  }

  // Backtracking only to the last '*', which is exact for elements that
  // consume a fixed number of characters.
  bool Match(const char* p, const char* w) const {
    // The retry point: the pattern after the last '*' and the word position where that '*'
    // currently stops.
    const char* star_p = nullptr;
    const char* star_w = nullptr;
    for (;;) {
      if (*p == '*') {
        while (*p == '*') p++;
        if (*p == 0) return true;
        star_p = p;
        star_w = w;
        continue;
      }
      if (*p == 0) {
        if (w == end) return true;
      } else {
        // Step may move p past '{' or '\' before it fails, so it works on copies.
        const char* np = p;
        const char* nw = w;
        if (Step(np, nw)) {
          p = np;
          w = nw;
          continue;
        }
      }
      // On a mismatch the last '*' takes one more character. For "a*bc" and "abbc", "bc" fails at
      // position 1, is retried at 2 and fits.
      if (star_p == nullptr || star_w >= end) return false;
      p = star_p;
      w = ++star_w;
    }
  }
};

bool IsSpecial(char c) { return c == '{' || c == '[' || c == '?' || c == '!' || c == '*'; }

}  // namespace

int STR_wildcheck(Gsv*, const char* pattern, int strict_dash, int strict_comma) {
  if (pattern == nullptr) return -2;
  bool in_set = false, in_brace = false, special = false;
  for (const char* p = pattern; *p != 0; p++) {
    char c = *p;
    if (c == '\\') {
      if (p[1] == 0) return -2;
      // An escaped character is skipped whole, so "a\*" counts as a plain word and gives 1.
      p++;
      continue;
    }
    if (in_set) {
      if (c == ']')
        in_set = false;
      else if (c == '[' || c == '{')
        return -2;
      continue;
    }
    switch (c) {
      case '[':
        if (in_brace) return -2;
        in_set = true;
        special = true;
        break;
      case ']':
        return -2;
      case '{':
        if (in_brace) return -2;
        in_brace = true;
        special = true;
        break;
      case '}':
        if (!in_brace) return -2;
        in_brace = false;
        break;
      case '?':
      case '!':
      case '*':
        special = true;
        break;
      case '-':
        if (strict_dash) return -2;
        break;
      case ',':
        if (strict_comma && !in_brace) return -2;
        break;
      default:
        break;
    }
  }
  if (in_set || in_brace) return -2;
  return special ? 0 : 1;
}

int STR_wildmatch(Gsv* gsv, const char* pattern, const char* word, int limit, int fold) {
  if (pattern == nullptr) return 1;
  if (word == nullptr) return 0;
  // The word must be null-terminated even when a limit is given, because its full length is taken
  // first.
  size_t len = std::strlen(word);
  if (limit >= 0 && static_cast<size_t>(limit) < len) len = static_cast<size_t>(limit);
  // The upper-case map lives in gsv, so without one the comparison is exact whatever fold says.
  Matcher m{gsv, fold != 0 && gsv != nullptr, word + len};
  return m.Match(pattern, word) ? 1 : 0;
}

int STR_wildprefix(Gsv*, const char* pattern, char* out) {
  // The pattern must not be null, and out needs room for the whole pattern and its terminator.
  // "ab*" gives "ab" and 1; "ab*c" and "ab" both give "ab" and 0.
  const char* p = pattern;
  size_t n = 0;
  while (*p != 0 && !IsSpecial(*p)) {
    if (*p == '\\' && p[1] != 0) p++;
    out[n++] = *p++;
  }
  out[n] = 0;
  return (*p == '*' && p[1] == 0) ? 1 : 0;
}
