// Words through the language rules: compound splitting (German, Dutch,
// Swedish, Finnish), French elision and inversion, Italian, Spanish and
// Portuguese clitics. Each language has a small lexicon made in memory, so
// that splits and clitic lookups find parts; arbitrary words must neither
// crash nor hang the analysis.
#include <algorithm>
#include <cstring>

#include "fuzz/spell/spell_fuzz_util.h"
#include "spell/language_select.h"
#include "spell/lexicon_file.h"
#include "spell/rule_lists.h"
#include "spell/spell_state.h"
#include "spell/word_coding.h"

namespace {

using namespace qmspell;

// Setup builds a language file and a small lexicon for each entry of Languages, loads both and
// leaves them open for the life of the process. Each input then picks a language with its first
// byte and has its remaining bytes checked as one word. The lexicons are not rebuilt between
// inputs, so what an input meets depends on that one set-up.
struct FuzzLanguage {
  const char* name;
  std::vector<std::pair<const char*, std::vector<uint8_t>>> words;  // UTF-8, flags
};

const std::vector<FuzzLanguage>& Languages() {
  static const std::vector<FuzzLanguage> langs = {
      {"german",
       {{"zeitung", {2}},
        {"artikel", {2}},
        {"schiff", {2}},
        {"fahrt", {2}},
        {"und", {1}},
        {"auf", {1}},
        {"haus", {2}},
        {"tür", {2}},
        {"sss", {1}}}},
      {"dutch", {{"fiets", {1}}, {"deur", {1}}, {"boek", {1}}, {"kast", {1}}, {"een", {1}}, {"eee", {1}}}},
      {"swedish", {{"bil", {1}}, {"dörr", {1}}, {"aaa", {1}}}},
      {"finnish", {{"talo", {1}}, {"ovi", {1}}, {"nnn", {1}}}},
      {"french", {{"homme", {1}}, {"a", {1}}, {"parle", {1}}, {"vend", {1}}, {"école", {1}}, {"y", {1}}}},
      {"italian", {{"parlare", {1, 128}}, {"da'", {1, 138}}, {"acqua", {1}}, {"cantando", {1, 129}}}},
      {"spanish", {{"da", {1, 128}}, {"comprar", {1, 128}}, {"comprando", {1, 128}}}},
      {"portuguese", {{"dá", {1, 141}}, {"vendê", {1, 141}}, {"dáei", {1, 138}}}},
  };
  return langs;
}

bool Setup() {
  // Lexicon ids count up from 10, so the eight languages take 10 to 17 and none replaces another.
  int id = 10;
  for (const FuzzLanguage& lang : Languages()) {
    const tools::LanguageDef* def = tools::FindLanguage(lang.name);
    std::vector<uint8_t> ph = LanguageDataEncode(tools::MakeLanguageSpec(*def, {"", "\x10", "\x13"}));
    std::string path = fuzz::ScratchPath("qmspell_fuzz_rules_ph");
    fuzz::WriteScratch(path, ph.data(), ph.size());
    tools::LoadLanguage(path, def->code);
    std::remove(path.c_str());
    // The language must be active before its words are encoded and before k1 is read from
    // active_phon below.
    QMSPELL_setlanguage(def->code);
    std::vector<LexEntry> entries;
    for (const auto& [utf8, flags] : lang.words) {
      std::string w = RuleText(utf8);
      uint8_t enc[kEncodedMax];
      int n = SpellEncodeWord(reinterpret_cast<const uint8_t*>(w.c_str()), enc, sizeof enc, false);
      if (n > 0) entries.push_back({std::vector<uint8_t>(enc, enc + n), flags});
    }
    // Sorted by encoded bytes, not by the UTF-8 spelling, since the encoded form is what goes into
    // the lexicon.
    std::sort(entries.begin(), entries.end(),
              [](const LexEntry& a, const LexEntry& b) { return a.word < b.word; });
    LexiconOptions options;
    options.language = def->code;
    options.k1 = State().active_phon->k1;
    std::string error;
    std::vector<uint8_t> file = LexiconEncode(options, entries, &error);
    path = fuzz::ScratchPath("qmspell_fuzz_rules_lex");
    fuzz::WriteScratch(path, file.data(), file.size());
    QMSPELL_lexopen(id++, 3, path.data(), 0);
    std::remove(path.c_str());
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static makes Setup run once, on the first call, even if that input is empty.
  static const bool ready = Setup();
  (void)ready;
  if (size == 0) return 0;
  static const int kCodes[] = {kGerman, kSwissGerman,    kDutch,   kSwedish, kDanish,     kFinnish,
                               kFrench, kCanadianFrench, kItalian, kSpanish, kPortuguese, kBrazilian};
  // The remainder maps any byte to one of the 12 codes: 13 gives index 1, kSwissGerman.
  const int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
  unsigned char word[40];
  // The size check above keeps size - 1 from wrapping. At most 39 bytes are copied, which leaves
  // room for the closing zero.
  size_t n = std::min(size - 1, sizeof word - 1);
  std::memcpy(word, data + 1, n);
  word[n] = 0;
  if (QMSPELL_setlanguage(code) != 0) return 0;
  QMSPELL_isword(word);
  return 0;
}
