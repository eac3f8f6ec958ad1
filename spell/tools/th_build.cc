// th_build: builds a language's thesaurus file from its Debian thesaurus
// (mythes) and its built lexicon file.
//
//   th_build <language> <folder> [thesaurus .dat file]
//
// Reads Phonetics and Dictionary from the folder and writes Thesaurus there:
// a lexicon file of its own, the Dictionary's words and the thesaurus's
// phrases among the synonyms ("kitchen appliance"), with its thesaurus flag set and the
// thesaurus section after its word blocks. The phrases are held as words
// typed with a space are, folded with their typed form; the program looks
// words up in this file only for the thesaurus, so the phrases are never
// taken for spellings or offered as suggestions. Each entry's meanings keep
// their part of speech; plain synonyms form group 0, "(generic term)" group
// 1, "(similar term)" group 2, "(related term)" group 3 and "(antonym)" group
// 4; a meaning without plain synonyms shows its similar (else generic, else
// related) terms in group 0 instead. No synonym stands twice in a meaning.
// Words and synonyms that neither the lexicon holds nor fold as phrases are
// left out. English meanings carry the gloss of their WordNet sense
// (wordnet-base).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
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
#include "platform/win/tool_args.h"

namespace {

using namespace qmspell;

const char* MythesOf(int language) {
  switch (language) {
    case 1:
    case 6:
      return "/usr/share/mythes/th_en_US_v2.dat";
    case 2:
    case 14:
      return "/usr/share/mythes/th_de_DE_v2.dat";
    case 3:
    case 13:
      return "/usr/share/mythes/th_fr_FR_v2.dat";
    case 4:
      return "/usr/share/mythes/th_es_ES_v2.dat";
    case 5:
      return "/usr/share/mythes/th_it_IT_v2.dat";
    case 7:
      return "/usr/share/mythes/th_sv_SE_v2.dat";
    case 8:
      return "/usr/share/mythes/th_da_DK.dat";
    case 9:
      return "/usr/share/mythes/th_nb_NO_v2.dat";
    default:
      return nullptr;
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
  if (!p.empty() && p[0] != '(') p = std::string(1, '(') + p;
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

// The labels of a part-of-speech field: "(Adjectif Nom)" gives two.
std::vector<std::string> Labels(const std::string& field) {
  std::vector<std::string> out;
  std::string inner = field;
  size_t open = inner.find('('), close = inner.find(')');
  if (open != std::string::npos)
    inner = inner.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  std::istringstream in(inner);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The synonyms of a meaning line, without their marks and notes.
std::vector<std::string> SynonymsOf(const std::string& line) {
  std::vector<std::string> out;
  size_t at = line.find('|');
  while (at != std::string::npos) {
    size_t next = line.find('|', at + 1);
    std::string syn = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    size_t paren = syn.find('(');
    if (paren != std::string::npos) syn.erase(paren);
    while (!syn.empty() && (syn.back() == ' ' || syn.back() == '\r')) syn.pop_back();
    size_t b = syn.find_first_not_of(' ');
    if (b != std::string::npos) out.push_back(syn.substr(b));
  }
  return out;
}

// A meaning line whose field lists several parts of speech ("(Adjectif Nom)"
// over the meanings of maison) takes the one its synonyms have where they
// carry a single label; the first label when they do not tell.
int ChoosePartOfSpeech(const std::string& line, const std::unordered_map<std::string, unsigned>& single) {
  size_t bar = line.find('|');
  std::vector<std::string> labels = Labels(line.substr(0, bar));
  if (labels.size() < 2) return PartOfSpeech(line.substr(0, bar));
  std::vector<int> parts;
  for (const std::string& l : labels) parts.push_back(PartOfSpeech(l));
  std::vector<int> votes(parts.size(), 0);
  for (const std::string& syn : SynonymsOf(line)) {
    auto it = single.find(syn);
    if (it == single.end()) continue;
    for (size_t k = 0; k < parts.size(); ++k)
      if (parts[k] < 32 && (it->second & (1u << parts[k])) != 0) ++votes[k];
  }
  size_t best = 0;
  for (size_t k = 1; k < parts.size(); ++k)
    if (votes[k] > votes[best]) best = k;
  return parts[best];
}

// Per word, the parts of speech of its meaning lines that carry one label.
std::unordered_map<std::string, unsigned> SingleLabels(const char* path) {
  std::unordered_map<std::string, unsigned> out;
  std::ifstream in(path, std::ios::binary);
  std::string line, word;
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] != '(') {
      word = line.substr(0, line.rfind('|'));
      continue;
    }
    size_t bar = line.find('|');
    if (Labels(line.substr(0, bar)).size() != 1) continue;
    int p = PartOfSpeech(line.substr(0, bar));
    if (p < 32) out[word] |= 1u << p;
  }
  return out;
}

void Trim(std::string& s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  size_t b = s.find_first_not_of(' ');
  s = b == std::string::npos ? "" : s.substr(b);
}

// How often each lemma is used in WordNet's tagged texts (cntlist.rev:
// "lemma%type:... sense count" a line), by part of speech (1 noun, 2 verb,
// 3 and 5 adjective).
std::map<std::pair<std::string, int>, long> LemmaUse() {
  std::map<std::pair<std::string, int>, long> use;
  std::ifstream in("/usr/share/wordnet/cntlist.rev");
  std::string key;
  long sense = 0, count = 0;
  while (in >> key >> sense >> count) {
    size_t pct = key.find('%');
    if (pct == std::string::npos || pct + 1 >= key.size()) continue;
    int type = key[pct + 1] - '0';
    if (type == 5) type = 3;
    use[{key.substr(0, pct), type}] += count;
  }
  return use;
}

// English irregular forms from WordNet's exception lists ("form base" a
// line), keeping only forms the rules cannot derive and words the lexicon
// holds. The format holds 2048 words, fewer than the lists give: the bases
// used most in WordNet's tagged texts come first, whatever their part of
// speech (led and leaves before rare nouns' Latin plurals).
template <typename NumberOf>
IrregularForms EnglishIrregular(NumberOf number_of) {
  struct Add {
    std::string base, form;
    int code;
  };
  struct Entry {
    long use;
    std::vector<Add> adds;
  };
  std::vector<Entry> entries;
  const std::map<std::pair<std::string, int>, long> use = LemmaUse();
  auto use_of = [&](const std::string& base, int type) {
    auto it = use.find({base, type});
    return it == use.end() ? 0L : it->second;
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
  auto ends = [](const std::string& w, const std::string& e) {
    return w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0;
  };
  for (const auto& by_base : read("/usr/share/wordnet/verb.exc")) {
    // Named references, not a structured binding: the lambdas below capture
    // the base, which older compilers refuse for a binding.
    const std::string& base = by_base.first;
    const std::vector<std::string>& list = by_base.second;
    std::vector<std::string> f;
    // Forms the rules derive are left out; led, fed and fled end in -ed
    // without being regular.
    auto regular_ed = [&](const std::string& x) {
      if (!ends(x, "ed") || base.empty()) return false;
      std::string stem = x.substr(0, x.size() - 2);
      return stem == base || stem + "e" == base ||
             (stem.size() == base.size() + 1 && stem.compare(0, base.size(), base) == 0) ||
             (ends(base, "y") && stem == base.substr(0, base.size() - 1) + "i") ||
             (ends(base, "c") && stem == base + "k");
    };
    for (const std::string& x : list)
      if (!ends(x, "ing") && !regular_ed(x) && !ends(x, "es") && !ends(x, "s")) f.push_back(x);
    auto participle = [&](const std::string& x) { return ends(x, "n") || ends(x, "ne"); };
    Entry e{use_of(base, 2), {}};
    if (f.size() == 2) {
      int pp = participle(f[0]) && !participle(f[1]) ? 0
               : participle(f[1])                    ? 1
                                                     : (f[0].size() > f[1].size() ? 0 : 1);
      e.adds = {{base, f[1 - pp], 3}, {base, f[pp], 5}};
    } else if (f.size() == 1) {
      const std::string& x = f[0];
      int differ = 0;
      if (x.size() == base.size())
        for (size_t i = 0; i < x.size(); ++i) differ += x[i] != base[i];
      if (differ == 1) {
        e.adds = {{base, x, 3}};  // ran, came: the past; the participle is the base itself
      } else if (participle(x) && x != base) {
        e.adds = {{base, x, 5}};
      } else {
        e.adds = {{base, x, 1}};
      }
    }
    if (!e.adds.empty()) entries.push_back(std::move(e));
  }
  for (auto& [base, list] : read("/usr/share/wordnet/adj.exc")) {
    Entry e{use_of(base, 3), {}};
    for (const std::string& x : list) {
      if (x.compare(0, base.size() > 1 ? base.size() - 1 : 1, base, 0,
                    base.size() > 1 ? base.size() - 1 : 1) == 0)
        continue;  // derivable: happier, bigger
      e.adds.push_back({base, x, ends(x, "est") || ends(x, "st") ? 13 : 11});
    }
    if (!e.adds.empty()) entries.push_back(std::move(e));
  }
  for (auto& [base, list] : read("/usr/share/wordnet/noun.exc")) {
    Entry e{use_of(base, 1), {}};
    for (const std::string& x : list) {
      std::string stem = base.substr(0, base.size() - 1);
      // Plurals the rules derive; leaves and wolves are irregular only for
      // the inflecting direction, which needs the record.
      if (x == base + "s" || x == base + "es" || x == stem + "ies") continue;
      e.adds.push_back({base, x, 27});
    }
    if (!e.adds.empty()) entries.push_back(std::move(e));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.use > b.use; });
  IrregularForms forms;
  std::set<std::string> words;
  for (const Entry& e : entries) {
    std::set<std::string> fresh;
    for (const Add& a : e.adds)
      for (const std::string* w : {&a.base, &a.form})
        if (words.count(*w) == 0) fresh.insert(*w);
    if (words.size() + fresh.size() > static_cast<size_t>(kThesIrregularMax) - 2) continue;
    words.insert(fresh.begin(), fresh.end());
    for (const Add& a : e.adds) {
      forms[a.base].push_back({a.form, a.code});
      forms[a.form].push_back({a.base, a.code + 1});
    }
  }
  return forms;
}

// WordNet's senses of a word and part of speech ("noun", "verb", "adj",
// "adv"), in WordNet's order: each sense's words (lower case, spaces for
// underscores) and its gloss without the examples.
struct WordNetSense {
  std::set<std::string> words;
  std::string gloss;
};
using WordNetSenses = std::map<std::pair<std::string, std::string>, std::vector<const WordNetSense*>>;

std::string Lowered(std::string s) {
  for (char& c : s) c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The definition part of a WordNet gloss ("slow to learn; \"so dense he
// never...\"" gives "slow to learn"), cut at a word to what a meaning line
// shows.
std::string Definition(const std::string& gloss) {
  std::string out;
  std::istringstream parts(gloss);
  for (std::string part; std::getline(parts, part, ';');) {
    size_t b = part.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    part = part.substr(b);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty() || part[0] == '"') break;
    out += (out.empty() ? "" : "; ") + part;
  }
  if (out.size() > static_cast<size_t>(kThesGlossShown)) {
    size_t cut = out.rfind(' ', kThesGlossShown);
    out.resize(cut == std::string::npos ? kThesGlossShown : cut);
    while (!out.empty() && (out.back() == ';' || out.back() == ',' || out.back() == ' ')) out.pop_back();
  }
  return out;
}

const WordNetSenses& ReadWordNet(std::vector<std::unique_ptr<WordNetSense>>* store) {
  static WordNetSenses senses;
  for (const char* pos : {"noun", "verb", "adj", "adv"}) {
    std::unordered_map<std::string, const WordNetSense*> by_offset;
    std::ifstream data(std::string("/usr/share/wordnet/data.") + pos);
    for (std::string line; std::getline(data, line);) {
      if (line.empty() || line[0] == ' ') continue;
      const size_t bar = line.find(" | ");
      std::istringstream f(line.substr(0, bar));
      std::string offset, file, type, count;
      if (!(f >> offset >> file >> type >> count)) continue;
      auto sense = std::make_unique<WordNetSense>();
      const long n = std::strtol(count.c_str(), nullptr, 16);
      for (long i = 0; i < n; ++i) {
        std::string word, id;
        if (!(f >> word >> id)) break;
        size_t paren = word.find('(');  // adjective markers: "galore(ip)"
        if (paren != std::string::npos) word.erase(paren);
        sense->words.insert(Lowered(word));
      }
      if (bar != std::string::npos) sense->gloss = Definition(line.substr(bar + 3));
      by_offset[offset] = sense.get();
      store->push_back(std::move(sense));
    }
    std::ifstream index(std::string("/usr/share/wordnet/index.") + pos);
    for (std::string line; std::getline(index, line);) {
      if (line.empty() || line[0] == ' ') continue;
      std::istringstream f(line);
      std::vector<std::string> fields;
      for (std::string x; f >> x;) fields.push_back(x);
      if (fields.size() < 4) continue;
      const long synsets = std::atol(fields[2].c_str());
      std::vector<const WordNetSense*>& list = senses[{Lowered(fields[0]), pos}];
      for (size_t i =
               fields.size() - static_cast<size_t>(std::min<long>(synsets, static_cast<long>(fields.size())));
           i < fields.size(); ++i) {
        auto it = by_offset.find(fields[i]);
        if (it != by_offset.end()) list.push_back(it->second);
      }
    }
  }
  return senses;
}

// The gloss of the WordNet sense of `word` that a meaning line stands for:
// the sense sharing the most words with the line's plain synonyms, the one at
// the line's place among the word's meanings of that part of speech where
// that leaves a choice. Empty when WordNet has no sense for it.
std::string GlossOf(const WordNetSenses& senses, const std::string& word, const std::string& line,
                    int place) {
  std::string pos = line.rfind("(noun)", 0) == 0   ? "noun"
                    : line.rfind("(verb)", 0) == 0 ? "verb"
                    : line.rfind("(adj)", 0) == 0  ? "adj"
                    : line.rfind("(adv)", 0) == 0  ? "adv"
                                                   : "";
  if (pos.empty()) return "";
  auto it = senses.find({Lowered(word), pos});
  if (it == senses.end() || it->second.empty()) return "";
  // The plain synonyms are the sense's other words; the marked terms belong
  // to other senses.
  std::set<std::string> synonyms;
  std::istringstream fields(line);
  std::string field;
  std::getline(fields, field, '|');
  while (std::getline(fields, field, '|'))
    if (field.find('(') == std::string::npos) synonyms.insert(Lowered(field));
  const std::vector<const WordNetSense*>& list = it->second;
  size_t best = 0;
  long best_score = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    long shared = 0;
    for (const std::string& w : synonyms) shared += list[i]->words.count(w);
    const long distance = std::labs(static_cast<long>(i) - place);
    const long score = shared * 1000 - distance;
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  return list[best]->gloss;
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "th_build <language> <folder> [thesaurus .dat file]")) return 2;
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
  // The phrases among the synonyms join the words of the thesaurus file's
  // own lexicon (a phrase that is also a headword gets its meanings so); the
  // Dictionary stays as it is. Headwords that are phrases and no one's
  // synonym stay out: the English ones would take the lexicon's block index
  // beyond what its format holds.
  const std::string with_phrases = dir + "/Thesaurus.words";
  {
    std::set<std::string> phrases;
    std::ifstream pin(mythes, std::ios::binary);
    std::string pline;
    std::getline(pin, pline);
    const bool putf8 = pline.find("UTF-8") != std::string::npos || pline.find("utf-8") != std::string::npos;
    while (std::getline(pin, pline)) {
      const size_t bar = pline.rfind('|');
      if (bar == std::string::npos) continue;
      const long count = std::atol(pline.c_str() + bar + 1);
      for (long i = 0; i < count && std::getline(pin, pline); ++i)
        for (const std::string& syn : SynonymsOf(pline))
          if (syn.find(' ') != std::string::npos) phrases.insert(syn);
    }
    std::map<std::vector<uint8_t>, std::vector<uint8_t>> words;
    LexiconWalk(*lex, {}, [&](const uint8_t* w, int l, const uint8_t* f, int nf, long) {
      words[std::vector<uint8_t>(w, w + l)] = std::vector<uint8_t>(f, f + nf);
      return true;
    });
    long added = 0;
    for (const std::string& phrase : phrases) {
      std::string a;
      FoldedWord f;
      if (!ToAlphabet(phrase, putf8, &a) || !FoldListWord(a, &f)) continue;
      uint8_t enc[kEncodedMax];
      const int len = SpellEncodeWord(reinterpret_cast<const uint8_t*>(f.folded.c_str()), enc, sizeof enc,
                                      (lex->flags & kLexFixedKey) != 0);
      if (len <= 0) continue;
      if (words
              .emplace(std::vector<uint8_t>(enc, enc + len),
                       std::vector<uint8_t>{static_cast<uint8_t>(f.flags)})
              .second)
        ++added;
    }
    std::vector<LexEntry> entries;
    entries.reserve(words.size());
    for (auto& [w, f] : words) entries.push_back({w, f});
    LexiconOptions options;
    options.language = lex->language;
    options.k1 = lex->k1;
    options.flags = lex->flags & kLexFixedKey;
    options.section_step = lex->step;
    std::string error;
    const std::vector<uint8_t> image = LexiconEncode(options, entries, &error);
    QMSPELL_lexclose(lex);
    if (image.empty() || !WriteFileAtomic(with_phrases, image)) {
      std::fprintf(stderr, "th_build %s: cannot add the phrases: %s\n", lang->name, error.c_str());
      return 1;
    }
    dict = with_phrases;
    lex = QMSPELL_lexopen(0, 0, dict.data(), 0);
    if (lex == nullptr) {
      std::fprintf(stderr, "th_build %s: cannot open the lexicon with phrases\n", lang->name);
      std::remove(with_phrases.c_str());
      return 1;
    }
    std::printf("th_build %s: %ld of %zu phrases added to the thesaurus file's words\n", lang->name, added,
                phrases.size());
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
    if (text.empty() || !ToAlphabet(text, utf8, &a) || !FoldListWord(a, &f)) return -1;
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
  const std::unordered_map<std::string, unsigned> single = SingleLabels(mythes);
  ThesaurusSource src;
  src.places = static_cast<long>(lex->block_count) * 512;
  long entries = 0, kept = 0, meanings = 0, synonyms = 0;
  static const char* const kGroupMarks[kThesGroups] = {"", "(generic term)", "(similar term)",
                                                       "(related term)", "(antonym)"};
  // English meanings take their glosses from WordNet.
  std::vector<std::unique_ptr<WordNetSense>> sense_store;
  const bool english = lang->code == 1 || lang->code == 6;
  const WordNetSenses* senses = english ? &ReadWordNet(&sense_store) : nullptr;
  long glossed = 0;
  while (std::getline(in, line)) {
    size_t bar = line.rfind('|');
    if (bar == std::string::npos) continue;
    std::string word = line.substr(0, bar);
    long count = std::atol(line.c_str() + bar + 1);
    ++entries;
    long number = number_of(word, utf8);
    std::map<std::string, int> places;  // meanings so far by part of speech
    for (long i = 0; i < count && std::getline(in, line); ++i) {
      if (number < 0) continue;
      ThesaurusMeaning m;
      size_t at = line.find('|');
      m.part_of_speech = ChoosePartOfSpeech(line, single);
      if (senses != nullptr) {
        const std::string label = line.substr(0, line.find('|'));
        const std::string gloss = GlossOf(*senses, word, line, places[label]++);
        if (!gloss.empty() && ToAlphabet(gloss, utf8, &m.gloss)) ++glossed;
      }
      std::set<long> seen;  // no synonym twice in a meaning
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
        if (n < 0 || n == number || !seen.insert(n).second) continue;
        m.groups[group].push_back(n);
        ++synonyms;
      }
      if (m.groups[0].empty() && m.groups[1].empty() && m.groups[2].empty() && m.groups[3].empty() &&
          m.groups[4].empty())
        continue;
      // The word processor shows group 0. Most meanings of the English
      // thesaurus list only similar or generic terms (beautiful has no plain
      // synonym): those move to group 0 when it has none, so that the list
      // of the meaning holds each of them once.
      if (m.groups[0].empty()) {
        for (int g : {2, 1, 3})
          if (!m.groups[g].empty()) {
            m.groups[0].swap(m.groups[g]);
            break;
          }
      }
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
  din.close();
  std::remove(with_phrases.c_str());
  file = ThesaurusAttach(std::move(file), data_end, section);
  if (file.empty()) {
    std::fprintf(stderr, "th_build %s: the lexicon file is not as expected\n", lang->name);
    return 1;
  }
  if (!WriteFileAtomic(dir + "/Thesaurus", file)) {
    std::fprintf(stderr, "th_build %s: cannot write the thesaurus file\n", lang->name);
    return 1;
  }
  std::printf(
      "th_build %s: %ld entries read, %ld words with %ld meanings (%ld glossed) and %ld synonyms in %zu "
      "section "
      "bytes\n",
      lang->name, entries, kept, meanings, glossed, synonyms, section.size());
  return 0;
}
