// Language selection: making a loaded language the active one. The active
// language's data and rule slots are what every lookup reads.
#ifndef SPELL_LANGUAGE_SELECT_H_
#define SPELL_LANGUAGE_SELECT_H_

namespace qmspell {

// Language codes.
enum Language {
  kEnglish = 1, kGerman, kFrench, kSpanish, kItalian, kBritish, kSwedish, kDanish,
  kNorwegian, kDutch, kPortuguese, kBrazilian, kCanadianFrench, kSwissGerman, kNynorsk, kFinnish
};

// Makes language `code` active: 0, or -1 (102 at 70 when its data is not
// loaded; the active language and slots then stay as they were).
int SpellSelectLanguage(int code);

}  // namespace qmspell

#endif  // SPELL_LANGUAGE_SELECT_H_
