#include "spell/tools/clitic_classes.h"

#include <string_view>

#include "spell/language_select.h"
#include "spell/rule_lists.h"

namespace qmspell::tools {
namespace {

constexpr uint8_t kClassByte = 128;
// Class letters (a = 0).
constexpr uint8_t kA = 0, kB = 1, kK = 10, kN = 13;

bool EndsWith(std::string_view s, std::string_view e) { return s.size() > e.size() && s.substr(s.size() - e.size()) == e; }

}  // namespace

std::vector<std::pair<std::string, uint8_t>> CliticClasses(int code, const std::unordered_set<std::string>& words) {
  std::vector<std::pair<std::string, uint8_t>> out;
  auto has = [&](const std::string& w) { return words.count(w) != 0; };
  auto put = [&](const std::string& w, uint8_t cls) { out.emplace_back(w, static_cast<uint8_t>(kClassByte + cls)); };
  switch (code) {
    case kItalian: {
      for (const std::string& w : words) {
        if (w.size() >= 5 && (EndsWith(w, "are") || EndsWith(w, "ere") || EndsWith(w, "ire"))) put(w, kA);
        else if (w.size() >= 6 && (EndsWith(w, "ando") || EndsWith(w, "endo"))) put(w, kB);
      }
      // The truncated imperatives that double the pronoun's consonant.
      const std::pair<const char*, const char*> imperatives[] = {
          {"da'", "dare"}, {"fa'", "fare"}, {"sta'", "stare"}, {"va'", "andare"}, {"di'", "dire"}};
      for (const auto& [form, infinitive] : imperatives)
        if (has(infinitive)) put(form, kK);
      break;
    }
    case kSpanish: {
      for (const std::string& w : words) {
        if (w.size() >= 3 && (EndsWith(w, "ar") || EndsWith(w, "er") || EndsWith(w, "ir"))) {
          put(w, 0);
          // The imperative of a regular verb (its third person present).
          std::string stem = w.substr(0, w.size() - 2);
          std::string vowel = EndsWith(w, "ar") ? "a" : "e";
          if (has(stem + vowel) || has(stem + vowel + "s")) put(stem + vowel, 0);
          // Every verb in -ar has the regular gerund.
          if (EndsWith(w, "ar")) put(stem + "ando", 0);
        } else if (w.size() >= 5 && (EndsWith(w, "ando") || EndsWith(w, "iendo"))) {
          put(w, 0);
        }
      }
      // The short imperatives of the common irregular verbs.
      const std::pair<const char*, const char*> imperatives[] = {
          {"da", "dar"}, {"di", "decir"}, {"haz", "hacer"}, {"ve", "ir"}, {"pon", "poner"},
          {"sal", "salir"}, {"ten", "tener"}, {"ven", "venir"}};
      for (const auto& [form, infinitive] : imperatives)
        if (has(infinitive)) put(form, 0);
      break;
    }
    case kPortuguese:
    case kBrazilian: {
      // Before -lo, -la, -los, -las the infinitive loses its r and the
      // stem keeps the stress: dar gives dá-lo, vender vendê-lo, partir parti-lo.
      const std::pair<const char*, const char*> stems[] = {{"ar", "á"}, {"er", "ê"}, {"ir", "i"}};
      for (const std::string& w : words)
        for (const auto& [ending, stressed] : stems)
          if (w.size() >= 3 && EndsWith(w, ending)) {
            std::string form = w.substr(0, w.size() - 2) + RuleText(stressed);
            if (has(form)) put(form, kN);
          }
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace qmspell::tools
