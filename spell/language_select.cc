#include "spell/language_select.h"

#include "spell/block_cache.h"
#include "spell/error_ring.h"
#include "spell/language_data.h"
#include "spell/limits.h"
#include "spell/qmspell.h"
#include "spell/spell_state.h"

namespace qmspell {
namespace {

// The shared return-0 routines the rule slots start with.
int NoLooseCompare(const uint8_t*, const uint8_t*) { return 0; }
int NoLoosePass(const uint8_t*) { return 0; }

}  // namespace

int SpellSelectLanguage(int code) {
  if (code < 1 || code > kLanguageCount) return -1;
  SpellState& st = State();
  if (!SpellBlockCacheEnsure()) return -1;
  if (st.phon[code] == nullptr) {
    SpellErrorPost(kErrNotLoaded, kLocLanguage);
    SpellBlockCacheRelease();
    return -1;
  }
  st.active_phon = st.phon[code];
  st.active_language = code;
  st.rules.loose_compare = NoLooseCompare;
  st.rules.loose_pass = NoLoosePass;
  return 0;
}

}  // namespace qmspell

using namespace qmspell;

int QMSPELL_setlanguage(int code) { return SpellSelectLanguage(code); }
int QMSPELL_setenglish() { return SpellSelectLanguage(kEnglish); }
int QMSPELL_setgerman() { return SpellSelectLanguage(kGerman); }
int QMSPELL_setfrench() { return SpellSelectLanguage(kFrench); }
int QMSPELL_setspanish() { return SpellSelectLanguage(kSpanish); }
int QMSPELL_setitalian() { return SpellSelectLanguage(kItalian); }
int QMSPELL_setbritish() { return SpellSelectLanguage(kBritish); }
int QMSPELL_setswedish() { return SpellSelectLanguage(kSwedish); }
int QMSPELL_setdanish() { return SpellSelectLanguage(kDanish); }
int QMSPELL_setnorwegian() { return SpellSelectLanguage(kNorwegian); }
int QMSPELL_setdutch() { return SpellSelectLanguage(kDutch); }
int QMSPELL_setportuguese() { return SpellSelectLanguage(kPortuguese); }
int QMSPELL_setbrazilian() { return SpellSelectLanguage(kBrazilian); }
int QMSPELL_setcanadian_french() { return SpellSelectLanguage(kCanadianFrench); }
int QMSPELL_setswiss_german() { return SpellSelectLanguage(kSwissGerman); }
int QMSPELL_setnynorsk() { return SpellSelectLanguage(kNynorsk); }
int QMSPELL_setfinnish() { return SpellSelectLanguage(kFinnish); }
