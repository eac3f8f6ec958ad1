// How the spelling library does on real material beside Hunspell, for one
// language: false alarms in ordinary prose, real misspellings (found first,
// found among the first five, wrongly accepted) and misspellings generated
// from the language's word list (drop, swap, double or replace one letter).
//
//   spell_quality <language> [--prose FILE]... [--pairs FILE] [--generated N] [--show WORD]...
//
// A prose file is plain UTF-8 text; a pairs file holds a misspelling and its
// correction per line, separated by a tab. Hunspell reads the Debian
// dictionary of the language (hunspell-en-us, hunspell-de-de, hunspell-fr).
#include <hunspell.hxx>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "spell/alphabet.h"
#include "spell/qmspell.h"
#include "spell/suggest.h"
#include "spell/tokenizer.h"
#include "spell/tools/language_build.h"
#include "spell/tools/word_list.h"

namespace {

// UTF-8 to the library's alphabet; false when a character is missing.
bool ToAlphabet(const std::string& utf8, std::string* out) {
  // The output is emptied first, so after a false return it holds only the letters converted
  // before the character that failed.
  out->clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F, n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      // This is the longest form taken: E2 80 99 gives 2, then 0x80, then 0x2019. Four-byte
      // characters and stray continuation bytes go to the branch below and fail the whole word.
      cp = c & 0x0F, n = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string is refused before its absent bytes would be
    // read.
    if (i + n > utf8.size()) return false;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // The typographic apostrophe becomes the plain one, so a word written with either reaches the
    // library in the same form.
    if (cp == 0x2019) cp = '\'';
    int b = qmspell::AlphaFromUnicode(cp);
    // Zero is refused as well as negative results, because the output is later passed on as a
    // zero-terminated string and must hold no zero byte of its own.
    if (b <= 0) return false;
    out->push_back(static_cast<char>(b));
    i += n;
  }
  return true;
}

// Turns a zero-terminated string in the library's alphabet back into UTF-8, one to three bytes per
// letter. U+00E9, for example, becomes C3 (C0 | 3) and A9 (80 | 29).
std::string ToUtf8(const unsigned char* s) {
  std::string out;
  for (; *s != 0; ++s) {
    uint32_t cp = qmspell::AlphaToUnicode(*s);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

struct Language {
  const char* name;
  const char* aff;
  const char* dic;
};
// Each name has to match one that FindLanguage knows, since main looks up both with the same
// argument and stops if either has no entry.
const Language kLanguages[] = {
    {"english", "/usr/share/hunspell/en_US.aff", "/usr/share/hunspell/en_US.dic"},
    {"british", "/usr/share/hunspell/en_GB.aff", "/usr/share/hunspell/en_GB.dic"},
    {"german", "/usr/share/hunspell/de_DE.aff", "/usr/share/hunspell/de_DE.dic"},
    {"swiss_german", "/usr/share/hunspell/de_CH.aff", "/usr/share/hunspell/de_CH.dic"},
    {"french", "/usr/share/hunspell/fr_FR.aff", "/usr/share/hunspell/fr_FR.dic"},
};

// Loads the built data of one language and stops at the first part that fails. It has to succeed
// before OursAccepts or OursSuggest is called, as those pass only the word and no handle.
bool OpenOurs(const qmspell::tools::LanguageDef& def) {
  std::string dir = std::string(KRO_BIN_DIR) + "/spell/" + def.name + "/";
  std::string core = dir + "Corelex2", dict = dir + "Dictionary";
  if (!qmspell::tools::LoadLanguage(dir + "Phonetics", def.code)) return false;
  CORELEX* lex = QMSPELL_clxread(core.data(), -1, 0, nullptr);
  if (lex == nullptr || QMSPELL_clxopen(3, 3, lex) == nullptr) return false;
  return QMSPELL_lexopen(4, 3, dict.data(), 0) != nullptr;
}

bool OursAccepts(const std::string& utf8) {
  std::string a;
  // A word with a character outside the alphabet counts as refused without asking the library, so
  // in Prose it adds to our false alarms.
  if (!ToAlphabet(utf8, &a)) return false;
  return QMSPELL_isword(reinterpret_cast<unsigned char*>(a.data())) != 0;
}

// Asks for corrections without testing first whether the word is accepted. Pairs and Generated
// make that test themselves, while --show asks directly. A word that cannot be converted gives an
// empty list.
std::vector<std::string> OursSuggest(const std::string& utf8) {
  std::vector<std::string> got;
  std::string a;
  if (!ToAlphabet(utf8, &a)) return got;
  unsigned char** r = QMSPELL_correct(reinterpret_cast<unsigned char*>(a.data()));
  // The result is an array closed by a null pointer, or null itself. The entries are copied in the
  // order given, so got[0] is the library's first suggestion.
  for (; r != nullptr && *r != nullptr; ++r) got.push_back(ToUtf8(*r));
  return got;
}

// A prose token as a reader sees a word: surrounding quotes, brackets and
// punctuation stripped; "" when it is no word (numbers, paths, addresses).
std::string Token(std::string t, bool* stop) {
  auto strip_front = [&](const char* set) {
    while (!t.empty() && std::strchr(set, t.front()) != nullptr) t.erase(0, 1);
  };
  strip_front("\"'([{<*-");
  // The opening guillemet takes two bytes and the quotation marks three, so the first byte decides
  // how much is cut. One such mark is removed, after the ASCII ones.
  if (t.rfind("\xc2\xab", 0) == 0 || t.rfind("\xe2\x80\x9e", 0) == 0 || t.rfind("\xe2\x80\x9c", 0) == 0)
    t.erase(0, t[0] == '\xc2' ? 2 : 3);
  *stop = false;
  // Closing marks can be nested in any order, so passes repeat until one removes nothing. A full
  // stop is not among them and ends the stripping: end.) becomes end. and keeps its stop.
  for (bool more = true; more && !t.empty();) {
    more = false;
    for (const char* end : {"\xc2\xbb", "\xe2\x80\x9c", "\xe2\x80\x9d", "\xe2\x80\x99"}) {
      size_t n = std::strlen(end);
      if (t.size() >= n && t.compare(t.size() - n, n, end) == 0) t.erase(t.size() - n), more = true;
    }
    if (!t.empty() && std::strchr("\",;:!?)]}>*'", t.back()) != nullptr) t.pop_back(), more = true;
  }
  if (!t.empty() && t.back() == '.') *stop = true;
  // One digit or one of these signs anywhere drops the whole token, so 3rd and and/or come back
  // empty and are not counted in Prose.
  for (char c : t)
    if ((c >= '0' && c <= '9') || std::strchr("/@_=<>$#|\\{}[]~+%&`^", c) != nullptr) return "";
  while (!t.empty() && t.back() == '.' && t.size() > 1 && t[t.size() - 2] == '.') t.pop_back();
  // A run of final full stops has been cut to one by now: wait... is returned as wait. with stop
  // set.
  return t;
}

// The prose as the word processor checks it: the text fed character by
// character to the tokenizer under the language's text environment; the
// descriptions it shows as errors (unknown punctuation, misspelt words,
// forms cut off, bracketed readings) are counted, per 1,000 words.
void ProseTokenized(const std::vector<std::string>& files, const qmspell::tools::LanguageDef& def) {
  std::string env = std::string(KRO_BIN_DIR) + "/spell/" + def.name + "/TextEnv";
  int language = QMSPELL_envread(env.data(), -1, 0);
  if (language <= 0) {
    std::printf("prose (tokenizer): no text environment\n");
    return;
  }
  long words = 0, errors = 0, repeated = 0;
  std::map<std::string, int> flagged;
  for (const std::string& file : files) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream count(text);
    // Words are counted here as the pieces between white space, numbers and lone dashes included,
    // so the total can be higher than in Prose, which leaves out what Token rejects.
    for (std::string w; count >> w;) ++words;
    std::string a;
    // The text into the alphabet a line at a time; unknown characters become spaces.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::string conv;
      // Converting one character at a time keeps the loss small: j steps over the continuation
      // bytes, and a character the alphabet lacks costs one space instead of the whole line.
      for (size_t i = 0; i < line.size();) {
        size_t j = i + 1;
        while (j < line.size() && (static_cast<unsigned char>(line[j]) & 0xC0) == 0x80) ++j;
        std::string one;
        conv += ToAlphabet(line.substr(i, j - i), &one) ? one : " ";
        i = j;
      }
      // The space stands for the line break that getline removed; without it the last word of a
      // line would run into the first word of the next.
      a += conv + " ";
    }
    TOKEN t{};
    QMSPELL_tokinit(&t, 0);
    size_t start = 0;
    // The loop goes one step past the text and feeds a zero there, so the tokenizer sees an end
    // after the last word.
    for (size_t i = 0; i <= a.size(); ++i) {
      int c = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
      // The start has to be noted before the character is fed, because the positions read further
      // down are added to it to find the token in the text.
      if (t.state == 'B') start = i;
      int r = QMSPELL_tokmake(c, 0, &t);
      if (r == qmspell::kTokError) {
        QMSPELL_tokinit(&t, 1);
        continue;
      }
      if (r != qmspell::kTokComplete) continue;
      // A complete token can have several descriptions, read until one of the closing codes comes.
      // The limit of 100 ends the loop if none does.
      for (int guard = 0; guard < 100; ++guard) {
        int code = QMSPELL_tokdesc(&t);
        if (code == qmspell::kTokDone || code == qmspell::kTokError || code == qmspell::kTokEndOfText) break;
        // Repeated words have their own count and are not part of errors.
        if (code == qmspell::kTokRepeated) ++repeated;
        if (code == qmspell::kTokBadPunct || code == qmspell::kTokMisspelt || code == qmspell::kTokFormsCut ||
            code == qmspell::kTokBracketWithout || code == qmspell::kTokBracketWith) {
          ++errors;
          // With start 120 and positions 2 and 7 the shown text is the five letters from 122 up to
          // 127. An empty span, or one past the end, still counts as an error but is not listed.
          size_t s = start + QMSPELL_tokspos(&t), e = start + QMSPELL_tokepos(&t);
          if (e > s && e <= a.size())
            ++flagged[ToUtf8(reinterpret_cast<const unsigned char*>(a.substr(s, e - s).c_str()))];
          if (code == qmspell::kTokFormsCut) QMSPELL_tokskip(&t);
        }
      }
    }
  }
  QMSPELL_envclose(language);
  std::printf("prose (tokenizer): %ld words; errors shown per 1,000 words: %.2f (repeated words %.2f)\n",
              words, words ? 1000.0 * errors / words : 0.0, words ? 1000.0 * repeated / words : 0.0);
  // The count comes first in the pair, so sorting through reverse iterators puts the highest count
  // in front and, among equal counts, the word that sorts last.
  std::vector<std::pair<int, std::string>> top;
  for (auto& [w, n] : flagged) top.push_back({n, w});
  std::sort(top.rbegin(), top.rend());
  std::printf("  most shown:");
  for (size_t i = 0; i < top.size() && i < 40; ++i)
    std::printf(" %s(%d)", top[i].second.c_str(), top[i].first);
  std::printf("\n");
}

void Prose(const std::vector<std::string>& files, Hunspell& theirs) {
  long words = 0, ours = 0, hun = 0, ours_only = 0;
  std::map<std::string, int> flagged;
  for (const std::string& file : files) {
    std::ifstream in(file);
    for (std::string w; in >> w;) {
      bool stop = false;
      std::string t = Token(w, &stop);
      // These are dropped before the word is counted: empty tokens, a lone full stop, and tokens
      // with dots inside such as a..b.
      if (t.empty() || t == "." || t.find("..") != std::string::npos) continue;
      std::string bare = stop ? t.substr(0, t.size() - 1) : t;
      if (bare.empty()) continue;
      ++words;
      // A word with its full stop is tried as typed (an abbreviation), then without.
      bool ok = (stop && OursAccepts(t)) || OursAccepts(bare);
      bool hok = (stop && theirs.spell(t)) || theirs.spell(bare);
      // The words Hunspell takes are a part of those we refuse, so the third rate cannot exceed
      // the first. With 4,000 words, 12 refused by ours and 5 of these taken by Hunspell, the
      // rates are 3.00 and 1.25.
      if (!ok) {
        ++ours;
        if (hok) {
          ++ours_only;
          ++flagged[t];
        }
      }
      hun += !hok;
    }
  }
  std::printf(
      "prose: %ld words; false alarms per 1,000 words: ours %.2f, Hunspell %.2f, ours where Hunspell accepts "
      "%.2f\n",
      words, words ? 1000.0 * ours / words : 0.0, words ? 1000.0 * hun / words : 0.0,
      words ? 1000.0 * ours_only / words : 0.0);
  std::vector<std::pair<int, std::string>> top;
  for (auto& [w, n] : flagged) top.push_back({n, w});
  std::sort(top.rbegin(), top.rend());
  std::printf("  most flagged where Hunspell accepts:");
  for (size_t i = 0; i < top.size() && i < 40; ++i)
    std::printf(" %s(%d)", top[i].second.c_str(), top[i].first);
  std::printf("\n");
}

struct Scores {
  long n = 0, first = 0, top5 = 0, accepted = 0;
  // An accepted misspelling counts in n but gets no look at its suggestions, so all shares are of
  // the same total: 200 words with 20 accepted and 120 found first print 10.0 % and 60.0 %.
  void Add(bool acc, const std::vector<std::string>& got, const std::string& want) {
    ++n;
    if (acc) {
      ++accepted;
      return;
    }
    if (!got.empty() && got[0] == want) ++first;
    for (size_t i = 0; i < got.size() && i < 5; ++i)
      if (got[i] == want) ++top5;
  }
  void Print(const char* who) const {
    std::printf("  %-9s %ld words: first %.1f %%, top 5 %.1f %%, wrongly accepted %.1f %%\n", who, n,
                100.0 * first / n, 100.0 * top5 / n, 100.0 * accepted / n);
  }
};

void Pairs(const std::string& file, Hunspell& theirs) {
  std::ifstream in(file);
  Scores ours, hun;
  std::string line, misses;
  int shown = 0;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    // Lines without a tab, blank ones included, enter neither score.
    if (tab == std::string::npos) continue;
    std::string typo = line.substr(0, tab), want = line.substr(tab + 1);
    std::vector<std::string> got;
    bool acc = OursAccepts(typo);
    if (!acc) got = OursSuggest(typo);
    ours.Add(acc, got, want);
    // A miss means the correction is nowhere in the list, not merely below fifth place. The
    // counter stands last in the test so that it moves on misses alone, and the first 25 are
    // listed.
    if (!acc && std::find(got.begin(), got.end(), want) == got.end() && shown++ < 25)
      misses += " " + typo + ">" + want;
    bool hacc = theirs.spell(typo);
    hun.Add(hacc, hacc ? std::vector<std::string>() : theirs.suggest(typo), want);
  }
  std::printf("real misspellings (%s):\n", file.c_str());
  ours.Print("ours");
  hun.Print("Hunspell");
  std::printf("  ours missed:%s\n", misses.c_str());
}

void Generated(const qmspell::tools::LanguageDef& def, size_t count, Hunspell& theirs) {
  std::vector<std::string> list;
  std::ifstream in(def.list);
  for (std::string w; std::getline(in, w);) list.push_back(w);
  // The binary search below needs sorted words, and sorting a copy leaves list as it is. The pool
  // holds pointers into list, so list must not change once the pool is filled.
  std::vector<std::string> sorted = list;
  std::sort(sorted.begin(), sorted.end());
  std::vector<const std::string*> pool;
  for (const std::string& w : list) {
    std::string a;
    // A usable word has at least four bytes, converts in full and consists of letters that are
    // their own lower case; the last test also drops words with an apostrophe, hyphen, space or
    // full stop.
    bool lower = w.size() >= 4 && ToAlphabet(w, &a);
    for (char c : a)
      lower = lower && qmspell::kAlphaLower[static_cast<uint8_t>(c)] == static_cast<uint8_t>(c);
    if (lower && w.find_first_of("'- .") == std::string::npos) pool.push_back(&w);
  }
  // With a fixed seed the same word list gives the same misspellings in each run, so results can
  // be compared.
  std::mt19937 rng(20261217);
  Scores ours, hun;
  size_t made = 0;
  int shown = 0;
  std::string misses;
  while (made < count && !pool.empty()) {
    std::string a;
    const std::string& w = *pool[rng() % pool.size()];
    ToAlphabet(w, &a);
    // Edits are made in the alphabet, where a letter is one byte, so a letter of two bytes in
    // UTF-8 is dropped, doubled or moved whole.
    size_t at = rng() % a.size();
    switch (rng() % 4) {
      case 0:
        a.erase(at, 1);
        break;
      case 1:
        // The last letter has no right neighbour; the word then stays unchanged and is thrown out
        // below.
        if (at + 1 < a.size()) std::swap(a[at], a[at + 1]);
        break;
      case 2:
        a.insert(at, 1, a[at]);
        break;
      default:
        a[at] = static_cast<char>('a' + rng() % 26);
        break;
    }
    std::string t = ToUtf8(reinterpret_cast<const unsigned char*>(a.c_str()));
    // An edit that gives back the word or hits another listed word is no misspelling: form with
    // its middle letters swapped is from. Such a try does not raise made, so another is drawn in
    // its place.
    if (t == w || std::binary_search(sorted.begin(), sorted.end(), t)) continue;
    ++made;
    bool acc = OursAccepts(t);
    std::vector<std::string> got = acc ? std::vector<std::string>() : OursSuggest(t);
    ours.Add(acc, got, w);
    // Up to 30 cases are listed where another word came first, even if the right one follows
    // later. An empty list of suggestions is not shown here.
    if (!got.empty() && got[0] != w && shown++ < 30) misses += " " + t + ">" + w + "(" + got[0] + ")";
    bool hacc = theirs.spell(t);
    hun.Add(hacc, hacc ? std::vector<std::string>() : theirs.suggest(t), w);
  }
  std::printf("generated misspellings of %s words:\n", def.list);
  ours.Print("ours");
  hun.Print("Hunspell");
  std::printf("  ours first otherwise:%s\n", misses.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: spell_quality <language> [--prose FILE]... [--pairs FILE] [--generated N]\n");
    return 2;
  }
  const qmspell::tools::LanguageDef* def = qmspell::tools::FindLanguage(argv[1]);
  const Language* lang = nullptr;
  for (const Language& l : kLanguages)
    if (std::strcmp(l.name, argv[1]) == 0) lang = &l;
  if (def == nullptr || lang == nullptr) {
    std::fprintf(stderr, "spell_quality: no Hunspell peer for %s\n", argv[1]);
    return 2;
  }
  if (!OpenOurs(*def)) {
    std::fprintf(stderr, "spell_quality: the built %s data is missing\n", def->name);
    return 1;
  }
  Hunspell theirs(lang->aff, lang->dic);
  std::vector<std::string> prose;
  std::string pairs;
  size_t generated = 0;
  // Options are read as flag and value pairs. A last flag without a value is ignored, and an
  // unknown flag is passed over together with its value.
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--prose") == 0) prose.push_back(argv[i + 1]);
    if (std::strcmp(argv[i], "--pairs") == 0) pairs = argv[i + 1];
    // Text that is no number gives 0, which leaves the generated test out.
    if (std::strcmp(argv[i], "--generated") == 0) generated = std::strtoul(argv[i + 1], nullptr, 10);
    // This option is answered while the others are still being read, so its lines come before the
    // reports of the other tests.
    if (std::strcmp(argv[i], "--show") == 0) {
      std::printf("%s:", argv[i + 1]);
      for (const std::string& s : OursSuggest(argv[i + 1])) std::printf(" %s", s.c_str());
      std::printf("  | work %ld | Hunspell:", qmspell::SuggestWorkSpent());
      for (const std::string& s : theirs.suggest(argv[i + 1])) std::printf(" %s", s.c_str());
      std::printf("\n");
    }
  }
  if (!prose.empty()) {
    Prose(prose, theirs);
    ProseTokenized(prose, *def);
  }
  if (!pairs.empty()) Pairs(pairs, theirs);
  if (generated > 0) Generated(*def, generated, theirs);
  return 0;
}
