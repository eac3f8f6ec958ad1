// th_build: builds a language's thesaurus file from its Debian thesaurus
// (mythes) and its built lexicon file.
//
//   th_build <language> <folder> [thesaurus .dat file]
//
// Reads Phonetics and Dictionary from the folder and writes Thesaurus there:
// the lexicon file with its thesaurus flag set and the thesaurus section
// after its word blocks. Each entry's meanings keep their part of speech;
// plain synonyms form group 0, "(generic term)" group 1, "(similar term)"
// group 2, "(related term)" group 3 and "(antonym)" group 4. Words and
// synonyms the lexicon does not hold (phrases among them) are left out.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "spell/alphabet.h"
#include "spell/lexicon_file.h"
#include "spell/qmspell.h"
#include "spell/thesaurus_format.h"
#include "spell/tools/language_build.h"
#include "spell/word_coding.h"

namespace {

using namespace qmspell;

const char* MythesOf(int language) {
  switch (language) {
    case 1: case 6: return "/usr/share/mythes/th_en_US_v2.dat";
    case 2: case 14: return "/usr/share/mythes/th_de_DE_v2.dat";
    case 3: case 13: return "/usr/share/mythes/th_fr_FR_v2.dat";
    case 4: return "/usr/share/mythes/th_es_ES_v2.dat";
    case 5: return "/usr/share/mythes/th_it_IT_v2.dat";
    case 7: return "/usr/share/mythes/th_sv_SE_v2.dat";
    case 8: return "/usr/share/mythes/th_da_DK.dat";
    case 9: return "/usr/share/mythes/th_nb_NO_v2.dat";
    default: return nullptr;
  }
}

// Text (UTF-8 or Latin-1) into alphabet bytes; false when a character is missing.
bool ToAlphabet(const std::string& s, bool utf8, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size();) {
    unsigned long cp = static_cast<unsigned char>(s[i++]);
    if (utf8 && cp >= 0x80) {
      int more = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : -1;
      if (more < 0) return false;
      cp &= 0x3Fu >> more;
      for (int k = 0; k < more; ++k) {
        if (i >= s.size()) return false;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
      }
    }
    int b = AlphaFromUnicode(static_cast<uint32_t>(cp));
    if (b <= 0) return false;
    out->push_back(static_cast<char>(b));
  }
  return true;
}

int PartOfSpeech(std::string p) {
  for (char& c : p) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto starts = [&](const char* s) { return p.rfind(s, 0) == 0; };
  if (starts("(noun") || starts("(nom") || starts("(s.") || starts("(sust") || starts("(subst")) return 5;
  if (starts("(verb") || starts("(v.") || starts("(vb")) return 10;
  if (starts("(adj") || starts("(agg")) return 0;
  if (starts("(adv") || starts("(avv")) return 2;
  if (starts("(conj") || starts("(cong") || starts("(konj")) return 3;
  if (starts("(interj") || starts("(int")) return 4;
  if (starts("(prep") || starts("(pr\xc3\xa4p")) return 8;
  if (starts("(pron")) return 9;
  return 13;
}

void Trim(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t b = s.find_first_not_of(' ');
  s = b == std::string::npos ? "" : s.substr(b);
}

// English irregular forms from WordNet's exception lists ("form base" a
// line), keeping only forms the rules cannot derive and words the lexicon
// holds: verbs first (a form ending in n is the past participle of two),
// then adjectives, then nouns, up to the format's 2048 words.
template <typename NumberOf>
IrregularForms EnglishIrregular(NumberOf number_of) {
  IrregularForms forms;
  auto words = [&] {
    std::set<std::string> w;
    for (const auto& [k, recs] : forms) {
      w.insert(k);
      for (const auto& r : recs) w.insert(r.first);
    }
    return w.size();
  };
  auto read = [&](const char* file) {
    std::map<std::string, std::vector<std::string>> by_base;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string form, base;
      if (!(fields >> form >> base)) continue;
      if (form.find('_') != std::string::npos || base.find('_') != std::string::npos) continue;
      if (number_of(form, true) < 0 || number_of(base, true) < 0) continue;
      by_base[base].push_back(form);
    }
    return by_base;
  };
  auto add = [&](const std::string& base, const std::string& form, int code) {
    if (words() >= static_cast<size_t>(kThesIrregularMax) - 2) return;
    forms[base].push_back({form, code});
    forms[form].push_back({base, code + 1});
  };
  auto ends = [](const std::string& w, const std::string& e) {
    return w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0;
  };
  for (auto& [base, list] : read("/usr/share/wordnet/verb.exc")) {
    std::vector<std::string> f;
    for (const std::string& x : list)
      if (!ends(x, "ing") && !ends(x, "ed") && !ends(x, "es") && !ends(x, "s")) f.push_back(x);
    auto participle = [&](const std::string& x) { return ends(x, "n") || ends(x, "ne"); };
    if (f.size() == 2) {
      int pp = participle(f[0]) && !participle(f[1]) ? 0 : participle(f[1]) ? 1 : (f[0].size() > f[1].size() ? 0 : 1);
      add(base, f[1 - pp], 3);
      add(base, f[pp], 5);
    } else if (f.size() == 1) {
      const std::string& x = f[0];
      int differ = 0;
      if (x.size() == base.size())
        for (size_t i = 0; i < x.size(); ++i) differ += x[i] != base[i];
      if (differ == 1) {
        add(base, x, 3);  // ran, came: the past; the participle is the base itself
      } else if (participle(x) && x != base) {
        add(base, x, 5);
      } else {
        add(base, x, 1);
      }
    }
  }
  for (auto& [base, list] : read("/usr/share/wordnet/adj.exc")) {
    for (const std::string& x : list) {
      if (x.compare(0, base.size() > 1 ? base.size() - 1 : 1, base, 0, base.size() > 1 ? base.size() - 1 : 1) == 0)
        continue;  // derivable: happier, bigger
      if (ends(x, "est") || ends(x, "st")) add(base, x, 13);
      else add(base, x, 11);
    }
  }
  for (auto& [base, list] : read("/usr/share/wordnet/noun.exc")) {
    for (const std::string& x : list) {
      std::string stem = base.substr(0, base.size() - 1);
      if (x == base + "s" || x == base + "es" || x == stem + "ies" || x == stem + "ves" ||
          x == base.substr(0, base.size() > 2 ? base.size() - 2 : 0) + "ves")
        continue;
      add(base, x, 27);
    }
  }
  return forms;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qmspell::tools;
  if (argc < 3) {
    std::fprintf(stderr, "usage: th_build <language> <folder> [thesaurus .dat file]\n");
    return 2;
  }
  const LanguageDef* lang = FindLanguage(argv[1]);
  const char* mythes = lang == nullptr ? nullptr : (argc > 3 ? argv[3] : MythesOf(lang->code));
  if (lang == nullptr || mythes == nullptr) {
    std::fprintf(stderr, "th_build: no thesaurus for %s\n", argv[1]);
    return 2;
  }
  const std::string dir = argv[2];
  if (!LoadLanguage(dir + "/Phonetics", lang->code)) {
    std::fprintf(stderr, "th_build %s: cannot load the language data\n", lang->name);
    return 1;
  }
  std::string dict = dir + "/Dictionary";
  LEX* lex = QMSPELL_lexopen(0, 0, dict.data(), 0);
  if (lex == nullptr) {
    std::fprintf(stderr, "th_build %s: cannot open the lexicon file\n", lang->name);
    return 1;
  }
  std::unordered_map<std::string, long> numbers;
  LexiconWalk(*lex, {}, [&](const uint8_t* w, int l, const uint8_t*, int, long n) {
    numbers.emplace(std::string(reinterpret_cast<const char*>(w), static_cast<size_t>(l)), n);
    return true;
  });
  const bool fixed = (lex->flags & kLexFixedKey) != 0;
  auto number_of = [&](const std::string& text, bool utf8) -> long {
    std::string a;
    FoldedWord f;
    if (text.empty() || text.find(' ') != std::string::npos || !ToAlphabet(text, utf8, &a) || !FoldListWord(a, &f))
      return -1;
    uint8_t enc[kEncodedMax];
    int len = SpellEncodeWord(reinterpret_cast<const uint8_t*>(f.folded.c_str()), enc, sizeof enc, fixed);
    if (len <= 0) return -1;
    auto it = numbers.find(std::string(reinterpret_cast<const char*>(enc), static_cast<size_t>(len)));
    return it == numbers.end() ? -1 : it->second;
  };

  std::ifstream in(mythes, std::ios::binary);
  std::string line;
  std::getline(in, line);
  bool utf8 = line.find("UTF-8") != std::string::npos || line.find("utf-8") != std::string::npos;
  ThesaurusSource src;
  src.places = static_cast<long>(lex->block_count) * 512;
  long entries = 0, kept = 0, meanings = 0, synonyms = 0;
  static const char* const kGroupMarks[kThesGroups] = {"", "(generic term)", "(similar term)", "(related term)",
                                                       "(antonym)"};
  while (std::getline(in, line)) {
    size_t bar = line.rfind('|');
    if (bar == std::string::npos) continue;
    std::string word = line.substr(0, bar);
    long count = std::atol(line.c_str() + bar + 1);
    ++entries;
    long number = number_of(word, utf8);
    for (long i = 0; i < count && std::getline(in, line); ++i) {
      if (number < 0) continue;
      ThesaurusMeaning m;
      size_t at = line.find('|');
      m.part_of_speech = PartOfSpeech(line.substr(0, at));
      while (at != std::string::npos) {
        size_t next = line.find('|', at + 1);
        std::string syn = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next;
        int group = 0;
        for (int g = 1; g < kThesGroups; ++g) {
          size_t p = syn.find(kGroupMarks[g]);
          if (p != std::string::npos) {
            group = g;
            syn.erase(p);
          }
        }
        size_t paren = syn.find('(');
        if (paren != std::string::npos) syn.erase(paren);
        Trim(syn);
        long n = number_of(syn, utf8);
        if (n < 0 || n == number) continue;
        m.groups[group].push_back(n);
        ++synonyms;
      }
      if (m.groups[0].empty() && m.groups[1].empty() && m.groups[2].empty() && m.groups[3].empty() &&
          m.groups[4].empty())
        continue;
      std::vector<ThesaurusMeaning>& list = src.entries[number];
      if (list.empty()) ++kept;
      if (list.size() < 40) {
        list.push_back(std::move(m));
        ++meanings;
      }
    }
  }
  if (lang->code == 1 || lang->code == 6) src.irregular = EnglishIrregular(number_of);
  const long data_end = (lex->first_block + lex->block_count) * 1024L;
  QMSPELL_lexclose(lex);
  std::vector<uint8_t> section = ThesaurusEncode(src);
  std::ifstream din(dict, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(din)), std::istreambuf_iterator<char>());
  file = ThesaurusAttach(std::move(file), data_end, section);
  if (file.empty()) {
    std::fprintf(stderr, "th_build %s: the lexicon file is not as expected\n", lang->name);
    return 1;
  }
  if (!WriteFileAtomic(dir + "/Thesaurus", file)) {
    std::fprintf(stderr, "th_build %s: cannot write the thesaurus file\n", lang->name);
    return 1;
  }
  std::printf("th_build %s: %ld entries read, %ld words with %ld meanings and %ld synonyms in %zu section bytes\n",
              lang->name, entries, kept, meanings, synonyms, section.size());
  return 0;
}
