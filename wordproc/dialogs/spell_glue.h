// The word processor's layer over the spelling library: the spelling data
// files of the program folder, a document's lexicons and speller language,
// the speller run that brackets every check, the user dictionary, the two
// word caches, the character-set conversion between the document's set and
// the library's, and the hyphenation points the line breaker asks for.
//
// The library keeps one global state, so there is one speller run for the
// whole process (SpellerState); everything here runs on the UI thread.
// Failures are shown with the program's error codes (kSpellErr...) through
// the shell's reporter and answered as each function says; a failed open
// leaves nothing of the run open.
#ifndef WORDPROC_DIALOGS_SPELL_GLUE_H_
#define WORDPROC_DIALOGS_SPELL_GLUE_H_

#include <cstdint>

#include "core/slist.h"
#include "spell/qmspell.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/string_list.h"

struct TextStory;

namespace scrivane {

// What the writing tools need of the program shell. The shell installs the
// calls at start-up (SpellSetHostCalls); a call left null does nothing (the
// choice answers 2, the folder is "", the preferences are none).
struct SpellHostCalls {
  void (*report_code)(int32_t code, DocRecord* doc) = nullptr;  // ErrReportCode
  void (*flash)() = nullptr;                                    // AppFlash
  void (*alert)(DocRecord* doc) = nullptr;                      // AppAlert: flash and beep
  void (*status_text)(const char* text) = nullptr;              // StatusSetText
  void (*status_idle)() = nullptr;                              // StatusSetIdle
  // RequesterChoice: 1 for the first choice, 2 for the second.
  int32_t (*choice)(const char* text, const char* first, const char* second, DocRecord* doc) = nullptr;
  void (*update_window)(DocRecord* doc) = nullptr;  // ViewUpdateWindow
  void (*prefs_touch)() = nullptr;                  // PrefsTouch
  const char* (*program_folder)() = nullptr;        // AppRecord::program_folder
  AppPrefs* (*app_prefs)() = nullptr;
  // Calls visit for every open document record.
  void (*each_document)(void (*visit)(DocRecord* doc, void* context), void* context) = nullptr;
  // Refreshes every view of the program (AppRefreshAllViews) with a change code.
  void (*refresh_views)(int32_t change, DocRecord* source) = nullptr;
};
void SpellSetHostCalls(const SpellHostCalls* calls);
const SpellHostCalls& SpellGetHostCalls();

// Error codes of the program catalogue.
inline constexpr int32_t kSpellErrMemory = 0;
inline constexpr int32_t kSpellErrInUse = 13;
inline constexpr int32_t kSpellErrPhonetics = 14;
inline constexpr int32_t kSpellErrThesaurusOpen = 15;
inline constexpr int32_t kSpellErrThesaurusInit = 16;
inline constexpr int32_t kSpellErrDictionary = 17;
inline constexpr int32_t kSpellErrCoreLexicon = 18;
inline constexpr int32_t kSpellErrEnvironment = 20;
inline constexpr int32_t kSpellErrInit = 21;
inline constexpr int32_t kSpellErrUserDictionary = 22;
inline constexpr int32_t kSpellErrEndOfText = 23;

// The spelling data files, relative to the program folder.
inline constexpr char kSpellPhonetics[] = "Spell/Phonetics";
inline constexpr char kSpellCoreLexicon[] = "Spell/Corelex2";
inline constexpr char kSpellHyphenation[] = "Spell/Hyphenation";
inline constexpr char kSpellDictionary[] = "Spell/Dictionary";
// The thesaurus: a lexicon file of its own, opened off the search path.
inline constexpr char kSpellThesaurus[] = "Spell/Thesaurus";
inline constexpr char kSpellUserDictionary[] = "Spell/User_Dictionary";
inline constexpr char kSpellEnvironment[] = "Spell/Environment";
// Longest path of a spelling file; a longer one fails like a missing file.
inline constexpr int32_t kSpellPathMax = 255;

// Speller run modes: the full run of a check and the run of checking as one types.
inline constexpr int32_t kSpellerFull = 2;
inline constexpr int32_t kSpellerAsYouType = 3;

// What the tools keep per document: the lexicons' speller language, the
// "Make suggestions" setting, the spelling page's user-dictionary words and
// the last thesaurus look-up's meanings and synonyms. The document record's
// `speller` holds the open core lexicon (null while closed) and
// `hyphenator` the hyphenation data.
struct SpellDocState {
  int32_t language = 0;  // 1-16
  uint8_t make_suggestions = 0;
  SList user_words;
  SList meanings;
  SList synonyms;
};
// The document's state, made on first use ("Make suggestions" from the
// document's preferences); null for a null record.
SpellDocState* SpellDoc(DocRecord* doc);
// Frees the document's state and its lists (the document goes).
void SpellDocForget(DocRecord* doc);

// The process's one speller run (between SpellerOpen and SpellerClose).
struct SpellerState {
  CACHE* verified = nullptr;  // search order 1
  CACHE* ignored = nullptr;   // search order 2: the words of "Ignore All"
  LEX* lexicon = nullptr;     // order 4: "Spell/Dictionary"
  CLAM* user = nullptr;       // order 5: "Spell/User_Dictionary"
  TOKEN token{};              // the tokenizer state the checking walk shares
};
SpellerState& Speller();

// The path of a spelling file in the program folder: the folder, "\" when
// the folder is not empty, the relative name. False when it would be longer
// than kSpellPathMax.
bool SpellFilePath(const char* relative, char (&out)[kSpellPathMax + 1]);

// A document's lexicons (phonetics and core lexicon) and language: 1 open
// (at once when already open), 0 on failure (reported).
int32_t SpellLexiconsOpen(DocRecord* doc);
void SpellLexiconsClose(DocRecord* doc);
void SpellChooseLanguage(DocRecord* doc);
// The document's hyphenation data, or null (reported).
HYPHEN* HyphenationOpen(DocRecord* doc);
void HyphenationClose(DocRecord* doc);
// A speller run: 1 open, 0 not (reported; nothing of the run stays open).
int32_t SpellerOpen(int32_t mode, DocRecord* doc);
void SpellerClose(int32_t mode, DocRecord* doc);
// The lexicons under the speller lock (the options page): 1 or 0.
int32_t SpellLexiconsAcquire(DocRecord* doc);
void SpellLexiconsRelease(DocRecord* doc);

// The user dictionary outside a run: the document's sorted word list, and
// adding (remove: stored with flags 0) one word.
void UserDictionaryLoadList(DocRecord* doc);
void UserDictionaryListClear(DocRecord* doc);
void UserDictionaryAddWord(DocRecord* doc, const char* word, int32_t remove);
// During a run (user: the place holding the run's dictionary handle).
void SpellLearnWord(const char* word, CLAM** user, CACHE* ignored, DocRecord* doc);
void SpellIgnoreAllWord(const char* word, const char* unused, CLAM** user, CACHE* ignored, TextStory* story);
// Fills the story's suggestion list (SpellSuggestionList) for a word.
void SpellMakeSuggestions(const char* word, CLAM** user, CACHE* ignored, TextStory* story);
// The library's hook after verifying a word: 0x400 and 0x500 results go to
// the verified-word cache. Answers the result with its low byte cleared.
int32_t SpellVerifiedHook(unsigned char* folded, int32_t flags, int32_t result);

// The hyphenation points of a word of the document's character set: a
// non-zero marks[i] allows a break after character i.
void HyphenateWord(uint8_t* word, uint8_t* marks, TextStory* story);

// Character sets: document to library and back, up to the terminating zero,
// in place when the two are one buffer.
void SpellToSpellerChars(char* destination, const char* source);
void SpellFromSpellerChars(char* destination, const char* source);

// Library strings kept in word lists hold at most this many characters.
inline constexpr int32_t kSpellTextMax = 149;
// Appends a copy of at most kSpellTextMax characters of text converted back
// from the library's set; null without memory.
StringNode* SpellListAppend(SList* list, const char* library_text);

// The story's suggestion list (made on first use).
SList* SpellSuggestionList(TextStory* story);

// The shell's calls as the tools use them: an error code shown, the wait
// cursor on or off (host operation 3), whether the story's selection is empty.
void SpellReport(int32_t code, DocRecord* doc);
void SpellBusy(DocRecord* doc, bool on);
bool SpellSelectionEmpty(const TextStory* story);

// Tests: the one place the glue asks the library's lock; refuse makes every
// later ask refuse until cleared.
int32_t SpellLock();
void SpellLockRefuseForTests(bool refuse);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_SPELL_GLUE_H_
