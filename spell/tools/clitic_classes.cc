#include "spell/tools/clitic_classes.h"

#include <string_view>

#include "spell/language_select.h"
#include "spell/rule_lists.h"

namespace qmspell::tools {
namespace {

constexpr uint8_t kClassByte = 128;
// Class letters (a = 0).
constexpr uint8_t kA = 0, kB = 1, kK = 10, kN = 13;

bool EndsWith(std::string_view s, std::string_view e) {
  return s.size() > e.size() && s.substr(s.size() - e.size()) == e;
}

// Spanish: the distance from the end of the stressed vowel of a verb form
// (bits 4-6 of its class), for the written accent a pronoun attached to it
// needs (da + melo gives dámelo). The stress falls on the last vowel
// nucleus but one when the form ends in a vowel, n or s, else on the last;
// a strong vowel (a, e, o) is the place of its nucleus. 0 when beyond reach.
uint8_t SpanishStress(const std::string& w) {
  auto vowel = [](char c) { return c != 0 && std::string_view("aeiou").find(c) != std::string_view::npos; };
  auto strong = [](char c) { return c != 0 && std::string_view("aeo").find(c) != std::string_view::npos; };
  int nuclei[2] = {-1, -1}, found = 0;
  for (int i = static_cast<int>(w.size()) - 1; i >= 0 && found < 2;) {
    if (!vowel(w[i])) {
      --i;
      continue;
    }
    int pos = i;
    bool strong_seen = false;
    for (; i >= 0 && vowel(w[i]); --i)
      if (strong(w[i]) && !strong_seen) {
        pos = i;
        strong_seen = true;
      }
    nuclei[found++] = pos;
  }
  if (found == 0) return 0;
  const char last = w.back();
  const int pos = (vowel(last) || last == 'n' || last == 's') && found == 2 ? nuclei[1] : nuclei[0];
  const int distance = static_cast<int>(w.size()) - pos;
  constexpr int kStressReach = 7;
  return distance <= kStressReach ? static_cast<uint8_t>(distance << 4) : 0;
}

}  // namespace

std::vector<std::pair<std::string, uint8_t>> CliticClasses(int code,
                                                           const std::unordered_set<std::string>& words) {
  std::vector<std::pair<std::string, uint8_t>> out;
  auto has = [&](const std::string& w) { return words.count(w) != 0; };
  auto put = [&](const std::string& w, uint8_t cls) {
    out.emplace_back(w, static_cast<uint8_t>(kClassByte + cls));
  };
  switch (code) {
    case kItalian: {
      for (const std::string& w : words) {
        if (w.size() >= 5 && (EndsWith(w, "are") || EndsWith(w, "ere") || EndsWith(w, "ire")))
          put(w, kA);
        else if (w.size() >= 6 && (EndsWith(w, "ando") || EndsWith(w, "endo")))
          put(w, kB);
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
          put(w, SpanishStress(w));
          // The imperative of a regular verb (its third person present).
          std::string stem = w.substr(0, w.size() - 2);
          std::string vowel = EndsWith(w, "ar") ? "a" : "e";
          if (has(stem + vowel) || has(stem + vowel + "s")) put(stem + vowel, SpanishStress(stem + vowel));
          // Every verb in -ar has the regular gerund.
          if (EndsWith(w, "ar")) put(stem + "ando", SpanishStress(stem + "ando"));
        } else if (w.size() >= 5 && (EndsWith(w, "ando") || EndsWith(w, "iendo"))) {
          put(w, SpanishStress(w));
        }
      }
      // The short imperatives of the common irregular verbs.
      const std::pair<const char*, const char*> imperatives[] = {
          {"da", "dar"},    {"di", "decir"},  {"haz", "hacer"}, {"ve", "ir"},
          {"pon", "poner"}, {"sal", "salir"}, {"ten", "tener"}, {"ven", "venir"}};
      for (const auto& [form, infinitive] : imperatives)
        if (has(infinitive)) put(form, SpanishStress(form));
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
