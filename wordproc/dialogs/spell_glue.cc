/*
 * Keeps the one global QMSPELL library in step with documents, stories and checks. SpellerOpen
 * builds a run in g_speller on top of a document's lexicons and holds the library lock until
 * SpellerClose. In between, learning, ignoring and suggesting swap the run's user dictionary
 * handle for a differently opened one and put it back. Words pass through the character tables on
 * their way in and out. State per document and suggestions per story live in maps keyed by pointer
 * until the matching forget call.
 */
#include "wordproc/dialogs/spell_glue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/memory.h"
#include "wordproc/text/text_services.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

SpellHostCalls g_calls;
SpellerState g_speller;
// While set, SpellLock answers 1 without asking the library, so there is no lock to give back.
bool g_refuse_lock = false;

// Search orders and use modes of the run's word sources.
constexpr int kOrderVerified = 1, kOrderIgnored = 2, kOrderCore = 3, kOrderLexicon = 4, kOrderUser = 5;
constexpr int kUseCache = 2, kUseLexicon = 3, kUseUser = 2;
constexpr unsigned kVerifiedLimit = 0x20000;  // bytes
constexpr unsigned kIgnoredLimit = 0x2000;
// Open modes of the user dictionary outside a run: off the search path, read only.
constexpr int kUserOffPath = 0;
constexpr int kUserReadOnly = 0x40;
// Characters of a word taken for learning, ignoring and suggesting.
constexpr size_t kLearnChars = 64;
constexpr size_t kSuggestChars = 30;
constexpr int kFoldedSize = 64;
constexpr int32_t kSuggestionsMax = 30000;
// Clears the low byte of a verify result: 0x412 becomes 0x400.
constexpr int kHookSkipMask = ~0xFF;

constexpr int32_t kHostBusy = 3;

// Document codes 0x80..0xFF to the library's.
constexpr uint8_t kToSpeller[128] = {
    0x98, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA9, 0xAA, 0xAB, 0xAC, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE2,
    0xE3, 0xAD, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xFB, 0xEA, 0xCB, 0xA6, 0xAE, 0xEB, 0xEC, 0xC0, 0xC4,
    0xF8, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xCA, 0xF3, 0xF4, 0xF5, 0xA7, 0xAF, 0xC5, 0xC1, 0xF6, 0xA8,
    0xB0, 0xB5, 0xBB, 0xC3, 0x8E, 0x8F, 0x92, 0x80, 0xB1, 0x90, 0xBC, 0xB9, 0xB2, 0xB6, 0xBD, 0xBA,
    0xF7, 0xA5, 0xB3, 0xB7, 0xBE, 0xC7, 0x99, 0xF9, 0xE9, 0xB4, 0xB8, 0xBF, 0x9A, 0xC9, 0xFA, 0xE1,
    0x85, 0xA0, 0x83, 0xC2, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,
    0xFC, 0xA4, 0x95, 0xA2, 0x93, 0xC6, 0x94, 0xFD, 0xED, 0x97, 0xA3, 0x96, 0x81, 0xC8, 0xFE, 0xFF,
};

// The inverse table, made once.
struct FromTable {
  // Indexed by library code minus 0x80. The first entry of kToSpeller is 0x98, so code[0x18] holds
  // 0x80. This needs every entry of kToSpeller to be 0x80 or above and to occur once; a repeated
  // one would leave another slot unset.
  uint8_t code[128];
  FromTable() {
    for (int i = 0; i < 128; ++i) code[kToSpeller[i] - 0x80] = static_cast<uint8_t>(0x80 + i);
  }
};
const FromTable& FromSpeller() {
  // Built at the first text that needs the table, and kept for the rest of the process.
  static const FromTable table;
  return table;
}

void Flash() {
  if (g_calls.flash) g_calls.flash();
}

// Null while the document's lexicons are closed.
CORELEX* Core(DocRecord* doc) { return static_cast<CORELEX*>(doc->speller); }

// Closes a user dictionary; a failed write flashes the main window.
void CloseUser(CLAM* user) {
  // Accepts null, so callers can pass on the result of a failed open.
  if (user && QMSPELL_clamclose(user) == -1) Flash();
}

// Null covers both a path that is too long and a file that would not open; callers treat the two
// alike.
CLAM* OpenUser(int mode) {
  char path[kSpellPathMax + 1];
  if (!SpellFilePath(kSpellUserDictionary, path)) return nullptr;
  return QMSPELL_clamopen(kOrderUser, mode, path);
}

// A word of the document's set, at most max characters, converted and folded:
// its capitalisation flags, or -1 when the word cannot be coded.
int Folded(const char* word, size_t max, unsigned char (&folded)[kFoldedSize]) {
  // The buffer is zero-filled and one longer than the longest copy, so the word stays terminated
  // even when it is cut: a word of 70 characters keeps its first 64.
  char converted[kLearnChars + 1] = {};
  std::memcpy(converted, word, strnlen(word, std::min(max, kLearnChars)));
  SpellToSpellerChars(converted, converted);
  return QMSPELL_doflags(reinterpret_cast<unsigned char*>(converted), folded, kFoldedSize);
}

struct LanguageSetter {
  int (*set)();
  int32_t code;
};
// The order matters, because the first setter that answers 0 wins: British (6) is tried before
// English (1).
constexpr LanguageSetter kLanguageOrder[] = {
    {&QMSPELL_setbritish, 6},       {&QMSPELL_setenglish, 1},    {&QMSPELL_setfrench, 3},
    {&QMSPELL_setdutch, 10},        {&QMSPELL_setdanish, 8},     {&QMSPELL_setportuguese, 11},
    {&QMSPELL_setgerman, 2},        {&QMSPELL_setitalian, 5},    {&QMSPELL_setspanish, 4},
    {&QMSPELL_setswedish, 7},       {&QMSPELL_setbrazilian, 12}, {&QMSPELL_setcanadian_french, 13},
    {&QMSPELL_setnynorsk, 15},      {&QMSPELL_setnorwegian, 9},  {&QMSPELL_setfinnish, 16},
    {&QMSPELL_setswiss_german, 14},
};

// Entries of an unordered_map keep their address when others are added, so pointers given out by
// SpellDoc hold until SpellDocForget. A record freed without that call could pass its old state to
// a new record at the same address.
std::unordered_map<DocRecord*, SpellDocState>& DocStates() {
  static std::unordered_map<DocRecord*, SpellDocState> states;
  return states;
}

std::unordered_map<TextStory*, SList>& Suggestions() {
  static std::unordered_map<TextStory*, SList> lists;
  return lists;
}

}  // namespace

void SpellReport(int32_t code, DocRecord* doc) {
  if (g_calls.report_code) g_calls.report_code(code, doc);
}
void SpellBusy(DocRecord* doc, bool on) {
  if (doc) TextHostCall(doc->world, kHostBusy, 0, on ? 1 : 0, 0);
}
// A start without a paragraph counts as empty, and so does a selection whose two ends are the same
// place.
bool SpellSelectionEmpty(const TextStory* s) {
  return !s->sel_start.para ||
         (s->sel_start.para == s->sel_end.para && s->sel_start.line == s->sel_end.line &&
          s->sel_start.offset == s->sel_end.offset);
}

// The struct is copied, so the caller need not keep it. Null sets every call back to null.
void SpellSetHostCalls(const SpellHostCalls* calls) { g_calls = calls ? *calls : SpellHostCalls{}; }
const SpellHostCalls& SpellGetHostCalls() { return g_calls; }

SpellerState& Speller() { return g_speller; }

SpellDocState* SpellDoc(DocRecord* doc) {
  if (!doc) return nullptr;
  auto [it, made] = DocStates().try_emplace(doc);
  if (made) {
    for (SList* list : {&it->second.user_words, &it->second.meanings, &it->second.synonyms}) SListNew(list);
    // Copied only when the state is made; a later change of the preference does not reach a state
    // that already exists.
    it->second.make_suggestions = doc->prefs.bytes_r[9];
  }
  return &it->second;
}

// Pointers that SpellDoc gave out for this document are dead after this. A later SpellDoc call
// would make a fresh state.
void SpellDocForget(DocRecord* doc) {
  auto it = DocStates().find(doc);
  if (it == DocStates().end()) return;
  for (SList* list : {&it->second.user_words, &it->second.meanings, &it->second.synonyms})
    SListFreeNodes(list);
  DocStates().erase(it);
}

// 0 means the lock was obtained and must be given back with QMSPELL_FreeSpeller.
int32_t SpellLock() { return g_refuse_lock ? 1 : QMSPELL_LockSpeller(); }
void SpellLockRefuseForTests(bool refuse) { g_refuse_lock = refuse; }

bool SpellFilePath(const char* relative, char (&out)[kSpellPathMax + 1]) {
  const char* folder = g_calls.program_folder ? g_calls.program_folder() : "";
  if (!folder) folder = "";
  const int n = std::snprintf(out, sizeof out, "%s%s%s", folder, *folder ? "/" : "", relative);
  // snprintf answers the length the whole path would have had, so a cut path is noticed here. 255
  // characters still fit with their terminator, while 256 fail and leave out as "".
  if (n < 0 || n > kSpellPathMax) {
    out[0] = 0;
    return false;
  }
  return true;
}

// One character becomes one character, so the length does not change and converting in place never
// overwrites a character not yet read.
void SpellToSpellerChars(char* destination, const char* source) {
  size_t i = 0;
  for (; source[i]; ++i) {
    const auto c = static_cast<uint8_t>(source[i]);
    destination[i] = static_cast<char>(c < 0x80 ? c : kToSpeller[c - 0x80]);
  }
  destination[i] = 0;
}

void SpellFromSpellerChars(char* destination, const char* source) {
  // Most texts are plain ASCII, which converts to itself: they are found
  // so in one pass and copied whole.
  const size_t length = std::strlen(source);
  bool high = false;
  for (size_t k = 0; k < length; ++k) high |= (static_cast<uint8_t>(source[k]) & 0x80) != 0;
  if (!high) {
    if (destination == source) return;
    const auto d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
    // memcpy needs ranges that do not overlap, terminator included. With length 3 and the source
    // at 100, a destination at 96 ends at 99 and is copied whole; one at 97 would reach 100 and
    // goes through the loop instead.
    if (d + length < s || s + length < d) {
      std::memcpy(destination, source, length + 1);
      return;
    }
  }
  const FromTable& table = FromSpeller();
  size_t i = 0;
  for (; source[i]; ++i) {
    const auto c = static_cast<uint8_t>(source[i]);
    destination[i] = static_cast<char>(c < 0x80 ? c : table.code[c - 0x80]);
  }
  destination[i] = 0;
}

// When no setter answers 0, the language keeps its earlier value, which is 0 for a new state.
void SpellChooseLanguage(DocRecord* doc) {
  for (const LanguageSetter& setter : kLanguageOrder) {
    if (setter.set() == 0) {
      SpellDoc(doc)->language = setter.code;
      return;
    }
  }
}

int32_t SpellLexiconsOpen(DocRecord* doc) {
  // An open core lexicon stands for the whole set, so a second call reads nothing again.
  if (doc->speller) return 1;
  SpellBusy(doc, true);
  char path[kSpellPathMax + 1];
  if (!SpellFilePath(kSpellPhonetics, path) || QMSPELL_phonread(path, 0, 0) == -1) {
    SpellReport(kSpellErrPhonetics, doc);
    doc->speller = nullptr;
    SpellBusy(doc, false);
    return 0;
  }
  // The language has to be settled before the core lexicon is read, since both the failure path
  // below and SpellLexiconsClose hand it to QMSPELL_phonclose.
  SpellChooseLanguage(doc);
  COREHEAD head{};
  CORELEX* core = nullptr;
  if (SpellFilePath(kSpellCoreLexicon, path)) core = QMSPELL_clxread(path, -1, 0, &head);
  doc->speller = core;
  if (!core) {
    SpellReport(kSpellErrCoreLexicon, doc);
    // The phonetics were read successfully by now, so they are undone before the failure is
    // answered.
    QMSPELL_memfree();
    QMSPELL_phonclose(SpellDoc(doc)->language);
    doc->speller = nullptr;
    SpellBusy(doc, false);
    return 0;
  }
  SpellBusy(doc, false);
  return 1;
}

void SpellLexiconsClose(DocRecord* doc) {
  if (!doc->speller) return;
  // Closing uses the language stored at opening, so that field must not change while the lexicons
  // are open.
  QMSPELL_envclose(SpellDoc(doc)->language);
  QMSPELL_clxfree(Core(doc));
  doc->speller = nullptr;
  QMSPELL_memfree();
  QMSPELL_phonclose(SpellDoc(doc)->language);
}

HYPHEN* HyphenationOpen(DocRecord* doc) {
  // The old pointer is overwritten and not freed, so data already open has to go through
  // HyphenationClose first.
  doc->hyphenator = nullptr;
  char path[kSpellPathMax + 1];
  HYPHEN* hyphen = SpellFilePath(kSpellHyphenation, path) ? QMSPELL_sahyread(path, -1, 0, nullptr) : nullptr;
  doc->hyphenator = hyphen;
  if (!hyphen) SpellReport(kSpellErrEnvironment, doc);
  return hyphen;
}

void HyphenationClose(DocRecord* doc) {
  if (!doc->hyphenator) return;
  QMSPELL_sahyfree(static_cast<HYPHEN*>(doc->hyphenator));
  QMSPELL_memfree();
  doc->hyphenator = nullptr;
}

int32_t SpellerOpen(int32_t mode, DocRecord* doc) {
  SpellerState& run = g_speller;
  const bool as_you_type = mode == kSpellerAsYouType;
  // Cleared before anything can fail. An as-you-type run leaves both null, and SpellVerifiedHook
  // and SpellerClose test for that.
  run.verified = run.ignored = nullptr;
  if (!SpellLexiconsOpen(doc)) {
    SpellReport(kSpellErrInit, doc);
    return 0;
  }
  auto close_lexicons = [&] {
    // A document that checks as one types keeps its lexicons loaded from word to word, so a failed
    // run does not close them either.
    if (!doc->spell_as_you_type) SpellLexiconsClose(doc);
  };
  if (SpellLock() != 0) {
    SpellReport(kSpellErrInUse, doc);
    close_lexicons();
    return 0;
  }
  if (as_you_type) {
    if (!doc->speller) {
      QMSPELL_FreeSpeller();
      close_lexicons();
      return 0;
    }
  } else {
    // The second cache is tried only when the first opened. A null run.ignored therefore covers
    // both failures, and run.verified tells whether there is a first cache to close.
    run.verified = QMSPELL_cshopen(kOrderVerified, kUseCache, kVerifiedLimit, 0);
    if (run.verified) run.ignored = QMSPELL_cshopen(kOrderIgnored, kUseCache, kIgnoredLimit, 0);
    if (!run.ignored) {
      SpellReport(kSpellErrMemory, doc);
      if (run.verified) QMSPELL_cshclose(run.verified);
      run.verified = nullptr;
      QMSPELL_FreeSpeller();
      close_lexicons();
      return 0;
    }
  }
  // Steps 1 core lexicon, 2 main lexicon, 3 user dictionary, 4 environment,
  // 5 tokenizer; failed says which one failed, and what came before is undone.
  int failed = 0;
  char path[kSpellPathMax + 1];
  if (!QMSPELL_clxopen(kOrderCore, kUseLexicon, Core(doc))) {
    SpellReport(kSpellErrCoreLexicon, doc);
    failed = 1;
  }
  if (!failed) {
    run.lexicon = SpellFilePath(kSpellDictionary, path) ? QMSPELL_lexopen(kOrderLexicon, kUseLexicon, path, 0)
                                                        : nullptr;
    if (!run.lexicon) {
      SpellReport(kSpellErrDictionary, doc);
      failed = 2;
    }
  }
  if (!failed) {
    run.user = OpenUser(kUseUser);
    if (!run.user) {
      SpellReport(kSpellErrUserDictionary, doc);
      failed = 3;
    }
  }
  if (!failed) {
    if (!SpellFilePath(kSpellEnvironment, path) || QMSPELL_envread(path, -1, 0) == -1) {
      SpellReport(kSpellErrEnvironment, doc);
      failed = 4;
    }
  }
  if (!failed && QMSPELL_tokinit(&run.token, 0) == 0) {
    SpellReport(kSpellErrInit, doc);
    // The environment was read in the step before, so it is closed here; when step 4 itself fails
    // there is none to close.
    QMSPELL_envclose(SpellDoc(doc)->language);
    failed = 5;
  }
  if (!failed) {
    // Only a full run has a verified-word cache for the hook to fill.
    if (!as_you_type) QMSPELL_pusr_cshadd(reinterpret_cast<void*>(&SpellVerifiedHook));
    return 1;
  }
  // Each step is undone only if a later one failed. With failed at 3, the user dictionary never
  // opened, so the main lexicon and then the core lexicon are closed; with failed at 1, none of
  // the three is.
  if (failed >= 4) CloseUser(run.user);
  run.user = nullptr;
  if (failed >= 3) QMSPELL_lexclose(run.lexicon);
  run.lexicon = nullptr;
  if (failed >= 2) QMSPELL_clxclose(Core(doc));
  if (!as_you_type) {
    QMSPELL_cshclose(run.ignored);
    QMSPELL_cshclose(run.verified);
    run.ignored = run.verified = nullptr;
  }
  QMSPELL_FreeSpeller();
  close_lexicons();
  return 0;
}

void SpellerClose(int32_t mode, DocRecord* doc) {
  SpellerState& run = g_speller;
  // The hook goes first, because it adds words to the verified cache that is closed further down.
  QMSPELL_pusr_cshadd(nullptr);
  QMSPELL_envclose(SpellDoc(doc)->language);
  CloseUser(run.user);
  run.user = nullptr;
  if (run.lexicon) QMSPELL_lexclose(run.lexicon);
  run.lexicon = nullptr;
  // This ends the core lexicon's part in the run only; its data stays loaded until
  // SpellLexiconsClose calls QMSPELL_clxfree.
  if (doc->speller) QMSPELL_clxclose(Core(doc));
  // An as-you-type run opened no caches, and its lexicons stay loaded for the next word, so only
  // the lock is given back.
  if (mode == kSpellerAsYouType) {
    QMSPELL_FreeSpeller();
    return;
  }
  if (run.ignored) QMSPELL_cshclose(run.ignored);
  if (run.verified) QMSPELL_cshclose(run.verified);
  run.ignored = run.verified = nullptr;
  QMSPELL_FreeSpeller();
  if (!doc->spell_as_you_type) SpellLexiconsClose(doc);
}

// On 1 the caller holds the library lock as well as the lexicons and has to call
// SpellLexiconsRelease. On 0 it holds neither through this call.
int32_t SpellLexiconsAcquire(DocRecord* doc) {
  if (SpellLock() != 0) {
    SpellReport(kSpellErrInUse, doc);
    return 0;
  }
  if (SpellLexiconsOpen(doc)) return 1;
  QMSPELL_FreeSpeller();
  return 0;
}

// Meant for after an Acquire that answered 1: it closes the lexicons whoever opened them, then
// gives back the lock.
void SpellLexiconsRelease(DocRecord* doc) {
  if (!doc->speller) return;
  SpellLexiconsClose(doc);
  QMSPELL_FreeSpeller();
}

int32_t SpellVerifiedHook(unsigned char* folded, int32_t flags, int32_t result) {
  const int32_t kind = result & kHookSkipMask;
  // A result of 0x412 is cached and one of 0x612 is not. Without a verified cache the word is left
  // out, but the answer stays the same.
  if ((kind == 0x400 || kind == 0x500) && g_speller.verified)
    QMSPELL_cshadd(folded, flags, g_speller.verified);
  return kind;
}

void UserDictionaryListClear(DocRecord* doc) { SListFreeNodes(&SpellDoc(doc)->user_words); }

void UserDictionaryLoadList(DocRecord* doc) {
  UserDictionaryListClear(doc);
  CLAM* user = OpenUser(kUserReadOnly);
  // Without the file the list stays empty, as it was cleared before the open.
  if (!user) return;
  unsigned char word[kFoldedSize * 4] = {};
  int flags = 0;
  // first is 1 for the opening call and 0 afterwards, which makes QMSPELL_clamnext go on from the
  // previous word until it answers non-zero.
  for (int first = 1; QMSPELL_clamnext(word, &flags, first, user) == 0; first = 0) {
    unsigned char shown[200] = {};
    QMSPELL_undoflags(word, flags, shown);
    shown[sizeof shown - 1] = 0;
    char* text = reinterpret_cast<char*>(shown);
    SpellFromSpellerChars(text, text);
    // When no node can be made, that word is left out and the loop goes on with the next.
    if (StringNode* node = StringNodeNew(text))
      SListAddSort(&SpellDoc(doc)->user_words, node, &StringNodeCompareNoCase);
  }
  CloseUser(user);
}

void UserDictionaryAddWord(DocRecord* doc, const char* word, int32_t remove) {
  (void)doc;
  CLAM* user = OpenUser(kUserOffPath);
  if (!user) return;
  unsigned char folded[kFoldedSize] = {};
  int flags = Folded(word, kLearnChars, folded);
  if (flags != -1) {
    // The word is still folded for a removal, because the entry is found by its folded form; only
    // the capitalisation flags are replaced by 0.
    if (remove) flags = 0;
    // A failed add flashes only when the library also reports the dictionary as corrupt.
    if (QMSPELL_clamadd(folded, flags, user) == -1 && QMSPELL_cl_corrupt(user)) Flash();
  }
  CloseUser(user);
}

void SpellLearnWord(const char* word, CLAM** user, CACHE*, DocRecord*) {
  // The run's own handle is closed before the same file is opened again to add the word. Closing
  // that second handle comes before the run's is reopened, so the run goes on with the new word in
  // its dictionary. If reopening fails, *user is left null.
  CloseUser(*user);
  *user = nullptr;
  CLAM* file = OpenUser(kUserOffPath);
  unsigned char folded[kFoldedSize] = {};
  const int flags = Folded(word, kLearnChars, folded);
  if (flags != -1 && file) QMSPELL_clamadd(folded, flags, file);
  CloseUser(file);
  *user = OpenUser(kUseUser);
}

void SpellIgnoreAllWord(const char* word, const char*, CLAM** user, CACHE* ignored, TextStory*) {
  CloseUser(*user);
  *user = OpenUser(kUserOffPath);
  unsigned char folded[kFoldedSize] = {};
  const int flags = Folded(word, kLearnChars, folded);
  // The word goes to the run's cache and not to the file, so it is forgotten when SpellerClose
  // closes the cache.
  if (flags != -1 && ignored) QMSPELL_cshadd(folded, flags, ignored);
  CloseUser(*user);
  *user = OpenUser(kUseUser);
}

StringNode* SpellListAppend(SList* list, const char* library_text) {
  char text[kSpellTextMax + 1] = {};
  // At most 149 characters are copied into 150 zeroed bytes, so a longer text is cut and still
  // terminated.
  std::memcpy(text, library_text, strnlen(library_text, kSpellTextMax));
  SpellFromSpellerChars(text, text);
  return StringListAppend(list, text);
}

SList* SpellSuggestionList(TextStory* story) {
  auto [it, made] = Suggestions().try_emplace(story);
  if (made) SListNew(&it->second);
  return &it->second;
}

void SpellSuggestionListForget(TextStory* story) {
  auto it = Suggestions().find(story);
  if (it == Suggestions().end()) return;
  SListFreeNodes(&it->second);
  Suggestions().erase(it);
}

void SpellMakeSuggestions(const char* word, CLAM** user, CACHE*, TextStory* story) {
  // The run's dictionary is swapped for one off the search path while QMSPELL_correct works, and
  // the run's mode is restored at the end.
  CloseUser(*user);
  *user = OpenUser(kUserOffPath);
  char converted[kSuggestChars + 1] = {};
  std::memcpy(converted, word, strnlen(word, kSuggestChars));
  SpellToSpellerChars(converted, converted);
  unsigned char** found = QMSPELL_correct(reinterpret_cast<unsigned char*>(converted));
  SList* list = SpellSuggestionList(story);
  // Emptied even when nothing was found, so the suggestions of an earlier word do not stay on show
  // for this one.
  SListFreeNodes(list);
  if (found && found[0]) {
    // The library's array ends with a null pointer; the limit only caps a very long one.
    for (int32_t i = 0; i < kSuggestionsMax && found[i]; ++i)
      SpellListAppend(list, reinterpret_cast<const char*>(found[i]));
  }
  CloseUser(*user);
  *user = OpenUser(kUseUser);
}

void HyphenateWord(uint8_t* word, uint8_t* marks, TextStory* story) {
  // Every mark of the word is cleared first, so that no caller reads a mark
  // an earlier word left.
  const size_t length = std::strlen(reinterpret_cast<const char*>(word));
  // At least one byte is cleared, so marks needs room for one even when the word is empty.
  std::memset(marks, 0, std::max<size_t>(length, 1));
  DocRecord* doc = story ? story->document : nullptr;
  if (!doc || !doc->hyphenator) return;
  // When the lock is taken, the marks stay zero and the word simply gets no break points.
  if (SpellLock() != 0) {
    Flash();
    return;
  }
  auto quote = [](uint8_t c) { return c == 0x22 || c == 0x27 || c == 0xB4; };
  size_t skip = 0;
  size_t n = length;
  // Words of one or two characters are passed on whole. For "word". with its quotes and full stop,
  // n goes from 7 to 5 and skip is 1, which leaves the four letters.
  if (n >= 3) {
    if (quote(word[0])) skip = 1;
    const uint8_t last = word[n - 1];
    if (std::strchr("!?.,;:", last) || quote(last)) {
      // The terminator is written into the caller's buffer, so the word comes back without the
      // punctuation cut here.
      word[--n] = 0;
      if (n > skip && quote(word[n - 1])) word[--n] = 0;
    }
  }
  auto* hyphen = static_cast<HYPHEN*>(doc->hyphenator);
  // Both pointers move by skip, so marks[i] still belongs to word[i] of the word as it was passed
  // in.
  QMSPELL_sahycalc(word + skip, marks + skip, hyphen);
  QMSPELL_sahyrank(word + skip, marks + skip, hyphen);
  // Marks that the library calls special are cleared, so no break is offered at those places.
  for (size_t i = n; i-- > skip;)
    if (QMSPELL_sahyspcl(marks[i])) marks[i] = 0;
  QMSPELL_FreeSpeller();
}

}  // namespace scrivane
