/*
 * Builds a language's spelling files from its word list in two passes that share the library's
 * loaded language. BuildLanguage first writes and loads language data with a single sound key,
 * because folding words and finding their sound skeletons need a loaded language. The skeletons
 * then decide the real sound keys, and the data is written and loaded again before any word is
 * encoded. The encoded words become the Dictionary, and the folded ones, as many as fit, the
 * Corelex2 file. The other functions serve these steps or give single words their folded and
 * display forms.
 */
#include "spell/tools/language_build.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "spell/alphabet.h"
#include "spell/core_lexicon.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/tools/clitic_classes.h"
#include "spell/word_coding.h"

namespace qmspell::tools {
namespace {

constexpr int kDutchCode = 10;

// Sound class of a lower-case letter (16-23), or 11 for marks.
uint8_t SoundClass(uint8_t c, const std::vector<uint8_t>& vowels) {
  // Vowels are looked up by the letter itself, before the switch on base letters, so accented
  // vowels get class 16 too.
  if (std::find(vowels.begin(), vowels.end(), c) != vowels.end()) return 16;
  switch (c) {
    case 135:
    case 225:
      return 23;  // c cedilla, sharp s
    case 164:
      return 22;  // n tilde
    default:
      break;
  }
  // Accented consonants not handled above take the class of their base letter.
  switch (kAlphaBase[c]) {
    case 'h':
    case 'j':
    case 'w':
      return 17;
    case 'b':
    case 'p':
    case 'f':
    case 'v':
      return 18;
    case 'c':
    case 'g':
    case 'k':
    case 'q':
    case 'x':
      return 19;
    case 'd':
    case 't':
      return 20;
    case 'l':
    case 'r':
      return 21;
    case 'm':
    case 'n':
      return 22;
    case 's':
    case 'z':
      return 23;
    default:
      return kPlainSound;
  }
}

std::vector<uint8_t> Vowels() {
  std::vector<uint8_t> v;
  for (int c = 0; c < 256; ++c) {
    uint8_t base = kAlphaBase[c];
    // strchr also finds the terminating zero, so a byte whose base is 0 would pass as a vowel
    // without the last test.
    if ((kAlphaClass[c] & kClassLower) && (std::strchr("aeiouy", base) != nullptr && base != 0))
      v.push_back(static_cast<uint8_t>(c));
  }
  for (uint8_t extra : {uint8_t{145}, uint8_t{237}, uint8_t{152}})
    v.push_back(extra);  // ae, o slash, y diaeresis
  return v;
}

}  // namespace

// Lays out the code table, sound rules, character classes and weights for one language. The keys
// are copied in unchanged, so BuildLanguage can call this with a single empty key and replace
// plan.keys later without redoing the rest.
LanguageDataSpec MakeLanguageSpec(const LanguageDef& lang, const std::vector<std::string>& keys) {
  LanguageDataSpec plan;
  plan.language = lang.code;
  const std::vector<uint8_t> letters = LetterBytes(lang);
  const std::vector<uint8_t> vowels = Vowels();
  // One past the last letter code, hence the size of the code table: with a first letter code of
  // 10 and 30 letters, the letters take 10 to 39 and k1 is 40.
  const int k1 = lang.first_letter_code + static_cast<int>(letters.size());
  plan.codes.assign(k1, {0, 0});
  plan.codes[1] = {1, kPlainSound};
  plan.codes[2] = {2, kPlainSound};
  plan.codes[3] = {3, kPlainSound};
  plan.codes[4] = {kTypedFormMark, kPlainSound};
  plan.codes[5] = {kDoubleMark, kPlainSound};
  plan.codes[kDefaultCode] = {kPlainSound, kPlainSound};
  plan.codes[lang.apostrophe_code] = {'\'', kPlainSound};
  plan.codes[lang.hyphen_code] = {'-', kPlainSound};
  plan.codes[lang.stop_code] = {'.', kPlainSound};
  if (lang.silent_code != 0) plan.codes[lang.silent_code] = {kPlainSound, 24};
  std::vector<SoundRule> rules;
  for (size_t i = 0; i < letters.size(); ++i) {
    uint8_t c = letters[i];
    uint8_t cls = SoundClass(c, vowels);
    plan.codes[lang.first_letter_code + i] = {c, cls};
    if (cls != kPlainSound) {
      // Rule values count from 0 where classes count from 16, so class 23 is stored as 7. The
      // doubled letter has the same value as the single one, which merges the two in sound.
      rules.push_back({std::string(1, static_cast<char>(c)), static_cast<uint8_t>(cls - 16)});
      rules.push_back({std::string(2, static_cast<char>(c)), static_cast<uint8_t>(cls - 16)});
    }
  }
  BuildSoundAutomaton(rules, &plan.base, &plan.check, &plan.value);
  plan.k2 = kKeyDigitBase;
  // The number of codes from kKeyDigitBase upwards; with k1 = 40 it is 34. BuildLanguage uses it
  // as the radix of the key count.
  plan.k3 = k1 - kKeyDigitBase;
  plan.k4 = kDefaultCode;
  plan.k6 = 0;
  plan.keys = keys;
  // Class table.
  plan.cls.assign(256, 0);
  for (uint8_t c : {uint8_t{'\''}, uint8_t{'-'}, uint8_t{'.'}}) plan.cls[c] |= kLangWordChar;
  for (uint8_t c : std::string(".,;:!?\"'()-")) plan.cls[c] |= kLangLonePunct;
  for (uint8_t c : {uint8_t{168}, uint8_t{173}, uint8_t{174}, uint8_t{175}}) plan.cls[c] |= kLangLonePunct;
  for (uint8_t c : letters) {
    // Both cases get the same bits; the vowel test uses the lower-case letter because Vowels is
    // built from lower-case bytes.
    for (uint8_t form : {c, kAlphaUpper[c]}) {
      uint8_t bits = kLangWordChar;
      if (std::find(vowels.begin(), vowels.end(), c) != vowels.end()) bits |= kLangVowel;
      if (form >= 128 && kAlphaBase[form] != form) bits |= kLangAccented | kLangAccentBearing;
      plan.cls[form] |= bits;
    }
    if (c >= 128 && kAlphaBase[c] != c) {  // its base letter bears accents in this language
      uint8_t base = kAlphaBase[c];
      plan.cls[base] |= kLangAccentBearing;
      plan.cls[kAlphaUpper[base]] |= kLangAccentBearing;
    }
  }
  // Dutch folds ij into one letter while it checks a word's case.
  if (lang.code == kDutchCode) {
    plan.cls[kDutchIj] |= kLangWordChar | kLangVowel;
    plan.cls[kDutchIJ] |= kLangWordChar | kLangVowel;
  }
  // Weights: consonants and sound classes weigh more than vowels.
  plan.weight_long.assign(256, 2 | (2 << 3));
  // Each weight packs two numbers, one in the low three bits and one shifted up by three. The
  // default 2 | (2 << 3) is 18; a consonant gets 4 | (3 << 3) = 28 in the long table and 4 | (4 <<
  // 3) = 36 in the short one.
  plan.weight_short.assign(256, 2 | (2 << 3));
  for (int b = 0; b < 256; ++b) {
    bool vowel = (plan.cls[b] & kLangVowel) || b == 16 || b == 25;
    bool consonant = ((plan.cls[b] & kLangWordChar) && AlphaIsLetter(static_cast<uint8_t>(b)) && !vowel) ||
                     (b >= 17 && b <= 24);
    if (vowel) {
      plan.weight_long[b] = 1 | (2 << 3);
      plan.weight_short[b] = 1 | (1 << 3);
    } else if (consonant) {
      plan.weight_long[b] = 4 | (3 << 3);
      plan.weight_short[b] = 4 | (4 << 3);
    }
  }
  return plan;
}

std::vector<std::string> ChooseSoundKeys(std::vector<std::string> skeletons, size_t max_keys) {
  std::sort(skeletons.begin(), skeletons.end());
  std::vector<std::string> keys = {""};
  // With no skeletons or room for one key only, the empty key covers everything. This also keeps a
  // max_keys of 0 out of the division below.
  if (skeletons.empty() || max_keys < 2) return keys;
  // The quotient is rounded up and never below 8, so a short list gets few keys instead of nearly
  // empty ones. For 20 skeletons and 2 keys the target is 10.
  size_t target = std::max<size_t>(8, (skeletons.size() + max_keys - 1) / max_keys);
  size_t in_key = 0;
  for (size_t i = 0; i < skeletons.size();) {
    size_t j = i;
    while (j < skeletons.size() && skeletons[j] == skeletons[i]) ++j;
    // A key can start only at a new skeleton, so equal ones are never split. With a target of 10
    // and runs of 6, 6 and 8, the first two fill the empty key to 12 and the third opens the next.
    // Once max_keys is reached, the last key takes all the rest.
    if (in_key >= target && keys.size() < max_keys && !skeletons[i].empty()) {
      keys.push_back(skeletons[i]);
      in_key = 0;
    }
    in_key += j - i;
    i = j;
  }
  return keys;
}

bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // The close comes first in the expression so that it runs even after a short write; its result
  // counts because buffered data may fail only then.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool LoadLanguage(const std::string& path, int code) {
  std::vector<char> p(path.begin(), path.end());
  p.push_back(0);
  if (QMSPELL_phonread(p.data(), code, 0) != 0) return false;
  return QMSPELL_setlanguage(code) == 0;
}

void UnloadLanguage(int code) {
  // Closes repeatedly until the data is gone, since one close need not release it. A failed close
  // ends the loop.
  while (QMSPELL_phonclose(code) == 0 && PhonLoaded(code) != nullptr) {
  }
}

// The class byte of a known misspelling (class 0; the compounding languages
// have no other classes).
constexpr uint8_t kNonWordClass = 128;

bool FoldListWord(const std::string& word, FoldedWord* out) {
  unsigned char in[kFoldOutput + 1];
  unsigned char folded[kFoldOutput + 1];
  // Leaves room for the terminating zero: with kFoldOutput at 64, a word of 64 bytes passes and
  // one of 65 is refused.
  if (word.size() >= sizeof in) return false;
  std::memcpy(in, word.data(), word.size());
  in[word.size()] = 0;
  int flags = QMSPELL_doflags(in, folded, kFoldOutput);
  if (flags < 0) return false;
  out->folded = reinterpret_cast<char*>(folded);
  out->flags = flags;
  return true;
}

std::string DisplayForm(const std::string& folded, int flags) {
  unsigned char in[2 * kFoldOutput + 2];
  unsigned char out[4 * kFoldOutput + 4];
  size_t n = std::min(folded.size(), sizeof in - 1);
  std::memcpy(in, folded.data(), n);
  in[n] = 0;
  if (flags & kCaseIrregular) {
    // An irregular word shows its typed form.
    const char* typed = std::strchr(reinterpret_cast<char*>(in), kTypedFormMark);
    std::string s = typed != nullptr ? typed + 1 : reinterpret_cast<char*>(in);
    if (flags & kCaseFinalStop) s.push_back('.');
    return s;
  }
  QMSPELL_undoflags(in, flags, out);
  return reinterpret_cast<char*>(out);
}

bool BuildLanguage(const LanguageDef& lang, const std::string& list_path, const std::string& dir,
                   BuildReport* report, std::string* error, const std::vector<std::string>& misspellings) {
  std::vector<std::string> words;
  if (!ReadWordList(lang, list_path, &words, &report->list)) {
    *error = "cannot read " + list_path;
    return false;
  }
  {
    // The word lists hold no abbreviations; the Hunspell dictionaries do.
    std::unordered_set<std::string> listed(words.begin(), words.end());
    // The set also grows with each abbreviation added, so one that the dictionaries give twice
    // goes in once.
    for (std::string& a : ReadAbbreviations(lang))
      if (listed.insert(a).second) {
        words.push_back(std::move(a));
        ++report->abbreviations;
      }
  }
  const std::string phon_path = dir + "/Phonetics";
  LanguageDataSpec plan = MakeLanguageSpec(lang, {""});
  if (plan.base.empty()) {
    *error = "sound rules do not fit the automaton";
    return false;
  }
  // Drops data left from an earlier load, so that the words are folded under the file written
  // next.
  UnloadLanguage(lang.code);
  if (!WriteFileAtomic(phon_path, LanguageDataEncode(plan)) || !LoadLanguage(phon_path, lang.code)) {
    *error = "cannot write or load " + phon_path;
    return false;
  }
  // First pass: fold every word and collect its sound skeleton.
  std::vector<FoldedWord> folded(words.size());
  std::vector<bool> usable(words.size(), false);
  std::vector<std::string> skeletons;
  skeletons.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (!FoldListWord(words[i], &folded[i])) {
      ++report->unfoldable;
      continue;
    }
    usable[i] = true;
    uint8_t form[kPhoneticMax], skel[kPhoneticMax];
    int n = SpellPhoneticForm(reinterpret_cast<const uint8_t*>(folded[i].folded.c_str()), form, sizeof form);
    // Such a word stays usable: it has no say in the choice of keys, but the second pass still
    // tries to encode it.
    if (n < 0) continue;
    SpellSoundSkeleton(form, n, skel, sizeof skel);
    skeletons.emplace_back(reinterpret_cast<char*>(skel));
  }
  const size_t radix = static_cast<size_t>(plan.k3);
  // Both factors equal k3, so a k3 of 34 allows 34 * 34 = 1156 keys.
  const size_t max_keys = radix * (plan.codes.size() - kKeyDigitBase);
  plan.keys = ChooseSoundKeys(std::move(skeletons), max_keys);
  report->keys = static_cast<long>(plan.keys.size());
  // The encoder works from the loaded data, so the file with the final keys must replace the
  // provisional one before the second pass.
  UnloadLanguage(lang.code);
  if (!WriteFileAtomic(phon_path, LanguageDataEncode(plan)) || !LoadLanguage(phon_path, lang.code)) {
    *error = "cannot write or load " + phon_path;
    return false;
  }
  // Second pass: encode, gather flags per word.
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> lexicon;
  std::unordered_map<std::string, int> core_flag;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!usable[i]) continue;
    const FoldedWord& fw = folded[i];
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(fw.folded.c_str()), enc, sizeof enc, false);
    if (n < 0) {
      ++report->unfoldable;
      continue;
    }
    // Words with the same encoding share one entry, and each distinct flag is stored once. The
    // ordered map later hands the entries over in ascending byte order.
    auto& flags = lexicon[std::vector<uint8_t>(enc, enc + n)];
    if (std::find(flags.begin(), flags.end(), fw.flags) == flags.end())
      flags.push_back(static_cast<uint8_t>(fw.flags));
    if (!(fw.flags & kCaseIrregular) && fw.folded.size() <= static_cast<size_t>(kCoreMaxLength)) {
      auto [it, fresh] = core_flag.emplace(fw.folded, fw.flags);
      // The core lexicon holds one flag per folded word: the first one seen, unless a lower-case
      // form turns up, which wins in either order.
      if (!fresh && fw.flags == kCaseLower) it->second = kCaseLower;
    }
  }
  // Class bytes of the verb forms the clitic rules work on.
  std::unordered_set<std::string> lower_words;
  for (size_t i = 0; i < words.size(); ++i)
    if (usable[i] && folded[i].flags == kCaseLower) lower_words.insert(folded[i].folded);
  for (const auto& [word, cls] : CliticClasses(lang.code, lower_words)) {
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(word.c_str()), enc, sizeof enc, false);
    if (n < 0) continue;
    auto& flags = lexicon[std::vector<uint8_t>(enc, enc + n)];
    // An empty list means the form was not in the lexicon until now, so it enters as a plain
    // lower-case word.
    if (flags.empty()) flags.push_back(kCaseLower);
    // Values from 128 up are class bytes; an entry that has one keeps it and takes no second.
    if (std::none_of(flags.begin(), flags.end(), [](uint8_t f) { return f >= 128; })) flags.push_back(cls);
  }
  // Known misspellings: present, so that no second walk splits them into a
  // compound, but with no case flag, so that no typed form fits them.
  for (const std::string& m : misspellings) {
    FoldedWord fw;
    if (!FoldListWord(m, &fw) || (fw.flags & kCaseIrregular)) continue;
    uint8_t enc[kEncodedMax];
    int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(fw.folded.c_str()), enc, sizeof enc, false);
    if (n < 0) continue;
    // emplace leaves an existing entry alone, so a misspelling that is also a listed word stays a
    // word. This must therefore come after the words and clitic forms.
    auto [it, fresh] =
        lexicon.emplace(std::vector<uint8_t>(enc, enc + n), std::vector<uint8_t>{kNonWordClass});
    if (fresh) ++report->misspellings;
  }
  std::vector<LexEntry> entries;
  entries.reserve(lexicon.size());
  for (auto& [word, flags] : lexicon) {
    std::sort(flags.begin(), flags.end());
    entries.push_back({word, flags});
  }
  report->lexicon_words = static_cast<long>(entries.size());
  LexiconOptions options;
  options.language = lang.code;
  // Must be the size of the code table just loaded, since the entries are made of its codes.
  options.k1 = static_cast<int>(plan.codes.size());
  std::vector<uint8_t> dictionary = LexiconEncode(options, entries, error);
  if (dictionary.empty()) return false;
  report->dictionary_bytes = static_cast<long>(dictionary.size());
  // Core lexicon: lower-case words first, shortest first, as many as fit.
  std::vector<CoreWord> core;
  for (auto& [w, f] : core_flag) core.push_back({w, static_cast<uint8_t>(f)});
  // Comparing the words last makes the order complete, so the file does not depend on the
  // iteration order of the hash map.
  std::sort(core.begin(), core.end(), [](const CoreWord& a, const CoreWord& b) {
    bool la = a.flag == kCaseLower, lb = b.flag == kCaseLower;
    if (la != lb) return la;
    if (a.word.size() != b.word.size()) return a.word.size() < b.word.size();
    return a.word < b.word;
  });
  size_t lo = 0, hi = std::min<size_t>(core.size(), 65535);
  std::vector<uint8_t> core_file;
  while (lo < hi) {  // largest prefix that fits
    // An empty result means the prefix is too long, and core_file always belongs to lo. Rounding
    // up is needed to finish: at lo = 4 and hi = 5, rounding down would give 4 again and never
    // move.
    size_t mid = (lo + hi + 1) / 2;
    std::vector<uint8_t> f = CoreLexiconEncode(lang.code, {core.begin(), core.begin() + mid});
    if (!f.empty()) {
      lo = mid;
      core_file = std::move(f);
    } else {
      hi = mid - 1;
    }
  }
  // Reached with lo = 0, when no non-empty prefix was encoded; the file is then made from no
  // words.
  if (core_file.empty()) core_file = CoreLexiconEncode(lang.code, {core.begin(), core.begin() + lo});
  report->core_words = static_cast<long>(lo);
  if (!WriteFileAtomic(dir + "/Dictionary", dictionary) || !WriteFileAtomic(dir + "/Corelex2", core_file)) {
    *error = "cannot write the lexicons into " + dir;
    return false;
  }
  UnloadLanguage(lang.code);
  return true;
}

}  // namespace qmspell::tools
