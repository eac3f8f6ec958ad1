#include "spell/suggest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/core_lexicon.h"
#include "spell/language_data.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"
#include "spell/suggest_internal.h"
#include "spell/user_dict.h"
#include "spell/word_coding.h"

namespace qmspell {
namespace {

struct Slot {
  uint32_t score;
  uint8_t flag;
  uint8_t word[kSuggestWordMax];
  uint8_t shown[kSuggestShowMax];
};

// Work units of the steps of a call.
constexpr long kWorkCoreWord = 1;
constexpr long kWorkKeyEntry = 2;
constexpr long kWorkWeighted = 4;
constexpr long kWorkVariantKey = 3;
constexpr size_t kSuggestNearKeys = 1024;

constexpr int kUsageSuggest = 1;
constexpr uint8_t kClassByteMin = 128;
constexpr uint8_t kSoundFirst = 16, kSoundLast = 25, kClassFirst = 17, kClassLast = 24;
constexpr uint8_t kSoundSoft = 24;  // the class that counts as a stress only in German
constexpr uint8_t kNoClass = 17;
constexpr uint8_t kMarkerBias = 39;
constexpr int kLengthSlack = 6;  // pair strings further apart in length are not compared
constexpr int kCountSlack = 2, kStressSlack = 1, kSignatureSlack = 6;
constexpr int kLcsSlackTyped = 4, kLcsSlackBest = 2;

struct SuggestState {
  Slot slots[kSuggestSlots];
  int rank[kSuggestSlots];  // slot numbers, best first
  int count;
  uint32_t t1, t2;
  bool short_weights;               // the language's short-word weights, else its long-word ones
  uint8_t typed[kMaxFoldedOutput];  // folded, cut at byte 8
  int n;
  int case_flags;
  bool initial_capital;
  bool typed_accented_capital;  // the typed word holds an accented capital other than C cedilla
  int dutch_ligature;           // the option to show this call's suggestions with, -1 to keep
  long work;
  unsigned char* result[kSuggestSlots + 1];
};

SuggestState g_sug;
SuggestSetup g_setup;

bool Spend(long units) {
  if (g_sug.work + units > kSuggestWorkBudget) {
    g_sug.work = kSuggestWorkBudget;
    return false;
  }
  g_sug.work += units;
  return true;
}

inline uint8_t Base(uint8_t c) { return kAlphaBase[c]; }

// Compares core word c with the typed word; the score, or 0 when c is no near miss.
uint32_t CoreNearMiss(const uint8_t* c, int cl) {
  const uint8_t* t = g_sug.typed;
  const int n = g_sug.n;
  int diffs = 0;
  if (cl == n) {
    int kind = 0;
    for (int i = 0; i < n;) {
      if (Base(t[i]) == Base(c[i])) {
        if (t[i] != c[i]) ++diffs;
        ++i;
        continue;
      }
      if (kind != 0) return 0;
      if (i + 1 < n && Base(t[i + 1]) != Base(c[i + 1])) {
        if (Base(t[i]) != Base(c[i + 1]) || Base(t[i + 1]) != Base(c[i])) return 0;
        diffs += (t[i] != c[i + 1]) + (t[i + 1] != c[i]);
        kind = 1;
        i += 2;
        continue;
      }
      kind = t[0] != c[0] ? 5 : 4;
      ++i;
    }
    static constexpr uint32_t kBase[] = {kScoreAccents, kScoreSwap, 0, 0, kScoreWrong, kScoreWrongFirst};
    return kBase[kind] - 2 * diffs;
  }
  if (cl == n - 1) {  // the typed word has one letter too many
    bool skipped = false;
    for (int i = 0, j = 0; j < cl;) {
      if (Base(t[i]) == Base(c[j])) {
        if (t[i] != c[j]) ++diffs;
        ++i;
        ++j;
        continue;
      }
      if (skipped) return 0;
      skipped = true;
      ++i;
    }
    return kScoreExtra - 2 * diffs;
  }
  // cl == n + 1: the typed word lacks one letter.
  bool skipped = false;
  int j = 0;
  for (int i = 0; i < n;) {
    if (Base(t[i]) == Base(c[j])) {
      if (t[i] != c[j]) ++diffs;
      ++i;
      ++j;
      continue;
    }
    if (skipped) return 0;
    skipped = true;
    ++diffs;
    ++j;
  }
  if (j < cl) ++diffs;  // the missing letter is the last
  return kScoreMissing - 2 * diffs;
}

struct Signature {
  uint8_t bytes[kPhoneticMax];
  int length = 0;
  int sounds = 0;
  int stresses = 0;
};

// The signature of a phonetic form of (character, sound code) pairs.
void MakeSignature(const uint8_t* pairs, int length, Signature* sig) {
  const int lang = State().active_language;
  const bool german = lang == kGerman || lang == kSwissGerman;
  uint8_t prev_class = kNoClass, prev_marked = kNoClass;
  int o = 0;
  sig->sounds = sig->stresses = 0;
  for (int i = 0; i + 1 < length && o + 3 < kPhoneticMax; i += 2) {
    const uint8_t ch = pairs[i], code = pairs[i + 1];
    if (ch == 0 || ch == kTypedFormMark) break;
    if (ch != kPlainSound) sig->bytes[o++] = ch;
    if (code < kSoundFirst || code > kSoundLast) continue;
    if (code < kClassFirst || code > kClassLast) {
      ++sig->sounds;
      sig->bytes[o++] = code;
      ++sig->stresses;
      continue;
    }
    if (code == prev_class) {
      if (code != kSoundSoft) ++sig->sounds;
      continue;
    }
    ++sig->sounds;
    if (german || code != kSoundSoft) ++sig->stresses;
    if (german || (code != kSoundSoft && code != prev_marked)) {
      sig->bytes[o++] = static_cast<uint8_t>(((code * 8 + prev_marked) & 0xFF) + kMarkerBias);
      prev_marked = code;
    }
    sig->bytes[o++] = code;
    prev_class = code;
  }
  sig->length = o;
}

struct Typed {
  uint8_t phonetic[kPhoneticMax];
  int phonetic_len = 0;
  Signature sig;
  uint8_t key[2] = {0, 0};
  // Keys of the word's one-edit variants that differ from its own key.
  std::vector<std::array<uint8_t, 2>> near_keys;
};

// Collects the sound keys of the typed word's one-edit variants (a letter
// dropped, two neighbours swapped, a letter of the language replaced or
// added; every letter, since the sound rules read letters in context). A
// typing slip early in a word moves it to another key; visiting these keys
// as well finds the words it was meant to be.
void CollectNearKeys(Typed* typed) {
  const QmPhon& phon = *State().active_phon;
  std::vector<uint8_t> letters;
  std::array<bool, 256> seen{};
  for (int code = 0; code < phon.k1; ++code) {
    const uint8_t ch = phon.codes[2 * code];
    if (!AlphaIsLetter(ch) || !(kAlphaClass[ch] & kClassLower) || seen[ch]) continue;
    seen[ch] = true;
    letters.push_back(ch);
  }
  const int n = g_sug.n;
  uint8_t variant[kMaxFoldedOutput + 1];
  uint8_t form[kPhoneticMax];
  // Keys with the number of variants that reach them: a key many slips
  // lead to is visited before one that a single odd variant gives.
  std::vector<std::pair<std::array<uint8_t, 2>, int>> counted;
  auto add = [&](int len) {
    if (len <= 0 || !Spend(kWorkVariantKey)) return false;
    variant[len] = 0;
    int fl = SpellPhoneticForm(variant, form, sizeof form);
    if (fl <= 0) return true;
    std::array<uint8_t, 2> key;
    SpellSoundKey(form, fl, key.data());
    if (key[0] == typed->key[0] && key[1] == typed->key[1]) return true;
    auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == key; });
    if (it != counted.end()) {
      ++it->second;
    } else {
      counted.push_back({key, 1});
    }
    return true;
  };
  // The keys on either side of the word's own: the sound skeletons that
  // sort next to the word's (connexion beside connection).
  const int own = (typed->key[0] - phon.k2) * phon.k3 + (typed->key[1] - phon.k2);
  for (int index : {own - 1, own + 1}) {
    if (index < 0 || index >= phon.k0 || phon.k3 <= 0) continue;
    typed->near_keys.push_back(
        {static_cast<uint8_t>(index / phon.k3 + phon.k2), static_cast<uint8_t>(index % phon.k3 + phon.k2)});
  }
  struct Finish {
    std::vector<std::pair<std::array<uint8_t, 2>, int>>& counted;
    Typed* typed;
    ~Finish() {
      std::stable_sort(counted.begin(), counted.end(),
                       [](const auto& a, const auto& b) { return a.second > b.second; });
      for (const auto& [key, n] : counted) {
        if (typed->near_keys.size() >= kSuggestNearKeys) break;
        if (std::find(typed->near_keys.begin(), typed->near_keys.end(), key) == typed->near_keys.end())
          typed->near_keys.push_back(key);
      }
    }
  } finish{counted, typed};
  const uint8_t* t = g_sug.typed;
  for (int i = 0; i < n; ++i) {  // drop
    std::memcpy(variant, t, i);
    std::memcpy(variant + i, t + i + 1, n - i - 1);
    if (!add(n - 1)) return;
  }
  for (int i = 0; i + 1 < n; ++i) {  // swap
    std::memcpy(variant, t, n);
    std::swap(variant[i], variant[i + 1]);
    if (!add(n)) return;
  }
  if (n + 1 < kSuggestWordMax) {
    for (int i = 0; i <= n; ++i)  // add
      for (uint8_t ch : letters) {
        std::memcpy(variant, t, i);
        variant[i] = ch;
        std::memcpy(variant + i + 1, t + i, n - i);
        if (!add(n + 1)) return;
      }
  }
  for (int i = 0; i < n; ++i)  // replace
    for (uint8_t ch : letters) {
      std::memcpy(variant, t, n);
      variant[i] = ch;
      if (!add(n)) return;
    }
}

// Whether b is one dropped, added or replaced letter away from a, or two
// neighbours swapped.
bool OneSlip(const uint8_t* a, const uint8_t* b) {
  const size_t la = std::strlen(reinterpret_cast<const char*>(a)),
               lb = std::strlen(reinterpret_cast<const char*>(b));
  if (la > lb + 1 || lb > la + 1) return false;
  size_t i = 0;
  while (i < la && i < lb && a[i] == b[i]) ++i;
  if (i == la && i == lb) return false;  // the same word
  if (la == lb) {
    if (std::memcmp(a + i + 1, b + i + 1, la - i - 1) == 0) return true;  // replaced
    return i + 1 < la && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           std::memcmp(a + i + 2, b + i + 2, la - i - 2) == 0;  // swapped
  }
  if (la + 1 == lb) return std::memcmp(a + i, b + i + 1, la - i) == 0;  // one added
  return std::memcmp(a + i + 1, b + i, lb - i) == 0;                    // one dropped
}

// Scores one entry under the sound key: codes after the key up to `end`.
void ScoreEntry(const Typed& typed, const uint8_t* codes, const uint8_t* end, const uint8_t* flags,
                int flag_count) {
  const QmPhon& phon = *State().active_phon;
  uint8_t pairs[kPhoneticMax];
  int pl = 0;
  for (const uint8_t* c = codes; c < end && *c != 0 && *c != kCodeTypedForm; ++c) {
    if (*c >= phon.k1 || pl + 2 > kPhoneticMax) return;
    pairs[pl++] = phon.codes[2 * *c];
    pairs[pl++] = phon.codes[2 * *c + 1];
  }
  if (std::abs(pl - typed.phonetic_len) > kLengthSlack) return;
  if (SuggestSimilarity(typed.phonetic, pairs, typed.phonetic_len, pl) < g_sug.t1) return;
  Signature sig;
  MakeSignature(pairs, pl, &sig);
  if (std::abs(sig.sounds - typed.sig.sounds) > kCountSlack ||
      std::abs(sig.stresses - typed.sig.stresses) > kStressSlack ||
      std::abs(sig.length - typed.sig.length) > kSignatureSlack)
    return;
  Spend(kWorkWeighted);
  uint32_t s2 = SuggestWeighted(typed.sig.bytes, sig.bytes, typed.sig.length, sig.length);
  if (s2 + (65535 - s2) / 2 < g_sug.t2) return;  // below the table even with a slip's boost
  std::string word = SpellDecodeCodes(phon, codes, end);
  size_t mark = word.find(static_cast<char>(kTypedFormMark));
  if (mark != std::string::npos) word = word.substr(mark + 1);
  if (word.empty() || word.size() >= kSuggestWordMax) return;
  // A word one slip from the typed word keeps its place among the best
  // even where its sounds differ more than a sound-alike's (gymnastisch
  // for gymnasisch): half the way to a full score.
  if (OneSlip(g_sug.typed, reinterpret_cast<const uint8_t*>(word.c_str()))) s2 += (65535 - s2) / 2;
  if (s2 < g_sug.t2) return;
  const uint8_t one = 1;
  if (flag_count == 0) {
    flags = &one;
    flag_count = 1;
  }
  int class_byte = 0;
  for (int i = 0; i < flag_count; ++i)
    if (flags[i] >= kClassByteMin) {
      class_byte = flags[i];
      break;
    }
  for (int i = 0; i < flag_count && s2 > g_sug.t2; ++i)
    if (flags[i] < kClassByteMin)
      SuggestInsertClassed(reinterpret_cast<const uint8_t*>(word.c_str()), s2, flags[i], class_byte);
}

// The typed word's forms while a call is running, for the rules' scans.
const Typed* g_typed = nullptr;

bool SameKey(const uint8_t* word, int length, const uint8_t key[2]) {
  return length >= 2 && word[0] == key[0] && word[1] == key[1];
}

void ScanLexicon(QmLex& lex, const Typed& typed, const uint8_t key[2]) {
  const std::vector<uint8_t> from(key, key + 2);
  LexiconWalk(lex, from, [&](const uint8_t* w, int len, const uint8_t* flags, int flag_count, long) {
    if (!SameKey(w, len, key) || !Spend(kWorkKeyEntry)) return false;
    ScoreEntry(typed, w + 2, w + len, flags, flag_count);
    return true;
  });
}

void ScanUserDict(QmClam& clam, const Typed& typed, const uint8_t key[2]) {
  if (clam.language != State().active_language) return;
  const std::vector<uint8_t> from(key, key + 2);
  UserDictWalk(clam, from, [&](const UserEntry& e) {
    const int len = static_cast<int>(e.word.size());
    if (!SameKey(e.word.data(), len, key) || !Spend(kWorkKeyEntry)) return false;
    if ((e.value & 0xFF) == 0) return true;
    uint8_t codes[kEncodedMax];
    int n = 0;
    for (int i = 2; i < len && n + 1 < kEncodedMax; ++i)
      if (e.word[i] > 3 || e.word[i] == 0) codes[n++] = e.word[i];
    const uint8_t flag = static_cast<uint8_t>(e.value & 0xFF);
    ScoreEntry(typed, codes, codes + n, &flag, 1);
    return true;
  });
}

void Reset() {
  g_sug.count = 0;
  g_sug.result[0] = nullptr;
  g_sug.t1 = g_sug.n < kSuggestShortWord ? kSuggestThresholdShort : kSuggestThresholdLong;
  g_sug.t2 = g_sug.t1;
  g_sug.short_weights = g_sug.n < kSuggestShortWord;
  g_sug.work = 0;
}

constexpr uint8_t kCapitalCCedilla = 128;

bool AccentedCapital(uint8_t b) {
  return (kAlphaClass[b] & kClassUpper) && b != kCapitalCCedilla && kAlphaBase[b] != b &&
         kAlphaUpper[kAlphaBase[b]] != b;
}

// The compare form of a word: lower case, then base letters.
int CompareForm(const uint8_t* w, uint8_t* out) {
  int n = 0;
  for (; w[n] != 0 && n < kSuggestShowMax - 1; ++n) out[n] = kAlphaBase[kAlphaLower[w[n]]];
  return n;
}

// 0 when the words differ only in accents, 1 when one slip apart, else 2.
int Nearness(const uint8_t* a, const uint8_t* b) {
  size_t i = 0;
  while (a[i] != 0 && b[i] != 0 && kAlphaBase[a[i]] == kAlphaBase[b[i]]) ++i;
  if (a[i] == 0 && b[i] == 0) return 0;
  return OneSlip(a, b) ? 1 : 2;
}

void Assemble() {
  SpellState& st = State();
  const size_t prefix_len = std::strlen(reinterpret_cast<char*>(g_setup.prefix));
  int target = g_sug.case_flags & ~(kCaseFinalStop | kCaseAbbrev);
  if (g_sug.n == 1) target &= kCaseCapital;
  uint8_t typed_form[kSuggestShowMax];
  const uint8_t* typed_after = g_sug.typed;  // the set-up took the prefix off
  const int tl = CompareForm(typed_after, typed_form);
  int lcs[kSuggestSlots];
  int best = 0;
  for (int r = 0; r < g_sug.count; ++r) {
    Slot& s = g_sug.slots[g_sug.rank[r]];
    uint8_t form[kSuggestShowMax];
    int cl = CompareForm(s.word, form);
    lcs[r] = SuggestCommonLength(form, cl, typed_form, tl);  // ranks stay as scored
    best = std::max(best, lcs[r]);
  }
  // Words one slip away from the typed word (a letter dropped, added,
  // replaced, or two neighbours swapped) come first, each group in scored
  // order: a sound-alike two slips away (mistreating for mestruating) must
  // not hide the word that was meant (menstruating).
  // Words that differ only in case or accents stay ahead of them.
  int order[kSuggestSlots];
  int shown_count = 0;
  for (int pass = 0; pass < 3; ++pass)
    for (int r = 0; r < g_sug.count; ++r)
      if (Nearness(g_sug.typed, g_sug.slots[g_sug.rank[r]].word) == pass) order[shown_count++] = r;
  int out = 0;
  for (int k = 0; k < shown_count; ++k) {
    const int r = order[k];
    if (lcs[r] == 0 || lcs[r] < tl - kLcsSlackTyped || lcs[r] < best - kLcsSlackBest) continue;
    Slot& s = g_sug.slots[g_sug.rank[r]];
    const int cflag = s.flag & ~(kCaseFinalStop | kCaseAbbrev);
    int shown = target != 0 && SpellCaseFits(target, cflag) ? target : cflag;
    if (shown == kCaseLower && g_sug.initial_capital) shown = kCaseCapital;
    if (!(g_sug.case_flags & kCaseAbbrev) && !(s.flag & kCaseAbbrev)) {
      if ((g_sug.case_flags | s.flag) & kCaseFinalStop) shown |= kCaseFinalStop;
    } else {
      shown |= s.flag & (kCaseFinalStop | kCaseAbbrev);
    }
    uint8_t joined[2 * kSuggestWordMax];
    std::memcpy(joined, g_setup.prefix, prefix_len);
    std::strcpy(reinterpret_cast<char*>(joined + prefix_len), reinterpret_cast<char*>(s.word));
    QMSPELL_undoflags(joined, shown, s.shown);
    g_sug.result[out++] = s.shown;
  }
  g_sug.result[out] = nullptr;
  // French: accented capitals are shown only where the typed word had one.
  const int lang = st.active_language;
  if ((lang == kFrench || lang == kCanadianFrench) &&
      !((g_sug.case_flags & 3) != kCaseLower && g_sug.typed_accented_capital)) {
    for (int i = 0; i < out; ++i)
      for (uint8_t* b = g_sug.result[i]; *b != 0; ++b)
        if (AccentedCapital(*b)) *b = kAlphaUpper[kAlphaBase[*b]];
  }
}

}  // namespace

SuggestSetup& SpellSuggestSetup() { return g_setup; }

int SuggestCandidates(const uint8_t* words[kSuggestSlots], uint32_t scores[kSuggestSlots]) {
  for (int r = 0; r < g_sug.count; ++r) {
    words[r] = g_sug.slots[g_sug.rank[r]].word;
    scores[r] = g_sug.slots[g_sug.rank[r]].score;
  }
  return g_sug.count;
}

void SuggestReset() {
  g_sug.n = 0;
  Reset();
}
long SuggestWorkSpent() { return g_sug.work; }

void SuggestScoreCodes(const uint8_t* codes, const uint8_t* end, const uint8_t* flags, int flag_count) {
  if (g_typed == nullptr || State().active_phon == nullptr) return;
  ScoreEntry(*g_typed, codes, end, flags, flag_count);
}

bool SuggestScoreWord(const uint8_t* word, const uint8_t* flags, int flag_count) {
  uint8_t encoded[kEncodedMax];
  const int n = SpellEncodeWord(word, encoded, sizeof encoded, false);
  if (n < 2) return false;
  SuggestScoreCodes(encoded + 2, encoded + n, flags, flag_count);
  return true;
}

bool SuggestSoundKeyOf(const uint8_t* word, uint8_t key[2]) {
  uint8_t form[kPhoneticMax];
  const int fl = SpellPhoneticForm(word, form, sizeof form);
  if (fl <= 0) return false;
  SpellSoundKey(form, fl, key);
  return true;
}

void SuggestWalkKey(QmLex& lex, const uint8_t key[2], const SuggestEntryVisitor& visit) {
  const std::vector<uint8_t> from(key, key + 2);
  LexiconWalk(lex, from, [&](const uint8_t* w, int len, const uint8_t* flags, int flag_count, long) {
    if (!SameKey(w, len, key) || !Spend(kWorkKeyEntry)) return false;
    visit(w + 2, w + len, flags, flag_count);
    return true;
  });
}

uint8_t* SuggestTypedWord() { return g_sug.typed; }

void SuggestInsert(const uint8_t* word, uint32_t score, int flag) {
  SuggestInsertClassed(word, score, flag, 0);
}

void SuggestInsertClassed(const uint8_t* word, uint32_t score, int flag, int class_byte) {
  if (g_setup.filter_mode != 0 && SpellRules().suggest_filter(word, flag, class_byte) == 0) return;
  const size_t len = std::strlen(reinterpret_cast<const char*>(word));
  if (len == 0 || len >= static_cast<size_t>(kSuggestWordMax)) return;
  auto same = [&](int slot) {
    const Slot& s = g_sug.slots[slot];
    return s.flag == flag &&
           std::strcmp(reinterpret_cast<const char*>(s.word), reinterpret_cast<const char*>(word)) == 0;
  };
  int at = 0;
  for (; at < g_sug.count && g_sug.slots[g_sug.rank[at]].score >= score; ++at)
    if (same(g_sug.rank[at])) return;
  if (at >= kSuggestSlots) return;
  int slot = -1;
  for (int r = at; r < g_sug.count; ++r)
    if (same(g_sug.rank[r])) {
      slot = g_sug.rank[r];
      std::memmove(&g_sug.rank[at + 1], &g_sug.rank[at], sizeof(int) * (r - at));
      break;
    }
  if (slot < 0) {
    if (g_sug.count < kSuggestSlots) {
      slot = g_sug.count++;
    } else {
      slot = g_sug.rank[kSuggestSlots - 1];
    }
    const int last = g_sug.count - 1;  // the new one's rank list position is freed from the end
    std::memmove(&g_sug.rank[at + 1], &g_sug.rank[at], sizeof(int) * (last - at));
    std::memcpy(g_sug.slots[slot].word, word, len + 1);
    g_sug.slots[slot].flag = static_cast<uint8_t>(flag);
  }
  g_sug.slots[slot].score = score;
  g_sug.rank[at] = slot;
  if (at == kSuggestSlots - 1) g_sug.t2 = score;
}

uint32_t SuggestSimilarity(const uint8_t* a, const uint8_t* b, int la, int lb) {
  const uint8_t* s = la <= lb ? a : b;
  const uint8_t* l = la <= lb ? b : a;
  const int m = std::min(std::min(la, lb), kSuggestSimilarityCap);
  const int big = std::min(std::max(la, lb), kSuggestSimilarityCap);
  std::array<int, 256> count{};
  for (int j = 0; j < big - m; ++j) --count[l[j]];
  long matches = 0, sum = 0;
  for (int k = 0; k < m; ++k) {
    if (++count[s[k]] < 1) ++matches;
    if (--count[l[big - m + k]] >= 0) ++matches;
    sum += matches;
  }
  const long tri = static_cast<long>(m) * (m + 1) / 2 + static_cast<long>(big) * (big + 1) / 2;
  if (2 * sum == tri) return 65535;
  return static_cast<uint32_t>(((2 * sum + 30) * 65536) / (tri + 30));
}

uint32_t SuggestWeighted(const uint8_t* a, const uint8_t* b, int la, int lb) {
  const uint8_t* s = la <= lb ? a : b;
  const uint8_t* l = la <= lb ? b : a;
  const int m = std::min(la, lb), big = std::max(la, lb);
  static const std::vector<uint8_t> kFlat(256, 9);  // weight 1 both ways when no language is active
  // The weights are read from the active language each time: a language can
  // be unloaded between calls.
  const QmPhon* phon = State().active_phon;
  const std::vector<uint8_t>* table = phon == nullptr       ? nullptr
                                      : g_sug.short_weights ? &phon->weight_short
                                                            : &phon->weight_long;
  const std::vector<uint8_t>& w = table != nullptr && table->size() == 256 ? *table : kFlat;
  auto fw = [&](uint8_t c) { return static_cast<long>(w[c] & 7); };
  auto bw = [&](uint8_t c) { return static_cast<long>(w[c] >> 3); };
  std::array<int, 256> count{};
  long run = 0, grand = 0, matched = 0;
  for (int j = 0; j < big - m; ++j) {
    --count[l[j]];
    run += fw(l[j]);
    grand += run;
  }
  long weight = 0;
  for (int k = 0; k < m; ++k) {
    const uint8_t x = s[k], y = l[big - m + k];
    if (++count[x] < 1) weight += fw(x);
    if (--count[y] >= 0) weight += fw(y);
    run += fw(x) + fw(y);
    matched += weight;
    grand += run;
  }
  if ((m == 0 && grand != 0) || grand > 4 * matched) return 0;
  for (int k = 0; k < m; ++k) count[s[k]] = 0;
  run = 0;
  for (int j = big - 1; j >= m; --j) {
    --count[l[j]];
    run += bw(l[j]);
    grand += run;
  }
  weight = 0;
  for (int k = m - 1; k >= 0; --k) {
    const uint8_t x = s[k], y = l[k];
    if (++count[x] < 1) weight += bw(x);
    if (--count[y] >= 0) weight += bw(y);
    run += bw(x) + bw(y);
    matched += weight;
    grand += run;
  }
  if (2 * matched == grand) return 65535;
  if (grand == 0) return 0;
  return static_cast<uint32_t>(std::min<long>((matched * 131072) / grand, 65535));
}

int SuggestCommonLength(const uint8_t* a, int la, const uint8_t* b, int lb) {
  std::array<int, kSuggestShowMax + 1> prev{}, cur{};
  la = std::min(la, kSuggestShowMax);
  lb = std::min(lb, kSuggestShowMax);
  for (int i = 1; i <= la; ++i) {
    cur[0] = 0;
    for (int j = 1; j <= lb; ++j)
      cur[j] = a[i - 1] == b[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    prev = cur;
  }
  return prev[lb];
}

}  // namespace qmspell

using namespace qmspell;

unsigned char** QMSPELL_correct(unsigned char* word) {
  SpellState& st = State();
  g_sug.n = 0;
  g_sug.case_flags = 0;
  Reset();
  if (word == nullptr || st.active_phon == nullptr) return g_sug.result;
  int flags = QMSPELL_doflags(word, g_sug.typed, kSuggestWordMax);
  if (flags < 0) return g_sug.result;
  g_sug.case_flags = flags;
  g_sug.initial_capital = (kAlphaClass[word[0]] & kClassUpper) != 0;
  g_sug.typed_accented_capital = false;
  for (const unsigned char* b = word; *b != 0; ++b) g_sug.typed_accented_capital |= AccentedCapital(*b);
  // Dutch: a word typed with a ligature shows its suggestions with ligatures.
  g_sug.dutch_ligature = -1;
  if (st.active_language == kDutch && SpellDutchLigature() == 0) {
    if (std::strchr(reinterpret_cast<char*>(word), kDutchIJ) != nullptr) {
      g_sug.dutch_ligature = 3;
    } else if (std::strchr(reinterpret_cast<char*>(word), kDutchIj) != nullptr) {
      g_sug.dutch_ligature = 1;
    }
  }
  uint8_t* cut =
      reinterpret_cast<uint8_t*>(std::strchr(reinterpret_cast<char*>(g_sug.typed), kTypedFormMark));
  if (cut != nullptr) *cut = 0;
  g_sug.n = static_cast<int>(std::strlen(reinterpret_cast<char*>(g_sug.typed)));
  g_setup.prefix[0] = 0;
  g_setup.filter_mode = 0;
  g_setup.word = g_sug.typed;
  RuleSlots& rules = SpellRules();
  rules.suggest_setup();
  g_sug.n = static_cast<int>(std::strlen(reinterpret_cast<char*>(g_sug.typed)));
  Reset();
  const int active = st.active_language;
  // Near misses in the core lexicons.
  for (int i = 0; i < st.path_count && g_sug.work < kSuggestWorkBudget; ++i) {
    const SearchPathEntry& e = st.path[i];
    if (e.kind != kSourceCore || e.language != active || !(e.usage & kUsageSuggest)) continue;
    const QmCoreLex& core = *static_cast<QmCoreLex*>(e.source);
    for (int len = std::max(1, g_sug.n - 1); len <= std::min(kCoreMaxLength, g_sug.n + 1); ++len) {
      CoreLexiconWalk(core, len, [&](const uint8_t* w, int flag) {
        if (!Spend(kWorkCoreWord)) return false;
        uint32_t score = CoreNearMiss(w, len);
        if (score != 0) SuggestInsert(w, score, flag);
        return true;
      });
    }
  }
  for (int r = 2; r < g_sug.count; ++r) g_sug.slots[g_sug.rank[r]].score = kSuggestDemoteBase - r;
  // Words sharing the sound key.
  Typed typed;
  typed.phonetic_len = SpellPhoneticForm(g_sug.typed, typed.phonetic, sizeof typed.phonetic);
  if (typed.phonetic_len > 0) {
    SpellSoundKey(typed.phonetic, typed.phonetic_len, typed.key);
    MakeSignature(typed.phonetic, typed.phonetic_len, &typed.sig);
    uint8_t encoded[kEncodedMax];
    const int enc_len = SpellEncodeWord(g_sug.typed, encoded, sizeof encoded, false);
    g_typed = &typed;
    // The word's own key first, then the keys of its one-edit variants.
    std::vector<std::array<uint8_t, 2>> keys = {{typed.key[0], typed.key[1]}};
    CollectNearKeys(&typed);
    keys.insert(keys.end(), typed.near_keys.begin(), typed.near_keys.end());
    for (int i = 0; i < st.path_count && g_sug.work < kSuggestWorkBudget; ++i) {
      const SearchPathEntry& e = st.path[i];
      if (e.language != active || !(e.usage & kUsageSuggest)) continue;
      if (e.kind == kSourceUserDict) {
        for (const auto& key : keys) ScanUserDict(*static_cast<QmClam*>(e.source), typed, key.data());
      } else if (e.kind == kSourceLexicon) {
        QmLex& lex = *static_cast<QmLex*>(e.source);
        if ((lex.flags & kLexFixedKey) || enc_len < 0 || rules.ending_suggest(&lex, encoded) != 0) continue;
        for (const auto& key : keys) ScanLexicon(lex, typed, key.data());
      }
    }
  }
  g_typed = nullptr;
  for (int i = 0; i < st.path_count; ++i) {
    const SearchPathEntry& e = st.path[i];
    if (e.kind != kSourceLexicon || e.language != active || !(e.usage & kUsageSuggest)) continue;
    QmLex* lex = static_cast<QmLex*>(e.source);
    if (lex->flags & kLexFixedKey) continue;
    rules.compound_suggest(lex);
    break;
  }
  if (g_sug.dutch_ligature > 0) SpellSetDutchLigature(g_sug.dutch_ligature);
  Assemble();
  if (g_sug.dutch_ligature > 0) SpellSetDutchLigature(0);
  return g_sug.result;
}
