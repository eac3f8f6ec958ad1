// Spell checking: the walk that cuts the current story's text into tokens
// with the spelling library's tokenizer and stops at each unknown piece and
// each word written twice, the SpellCheckData block of the "Spell Check"
// dialog (Get starts a check inside a full speller run, Free ends it), and
// the dialog's continuing operations (Ignore, Ignore All, Replace, Replace
// All, Learn).
//
// One check runs at a time in the process: the scan state, the replace-all
// list and the speller run are single. The same walk in its as-you-type mode
// checks the word just typed (the typing path opens a mode-3 run around it)
// and alerts on an unknown word.
#ifndef WORDPROC_DIALOGS_SPELL_CHECK_H_
#define WORDPROC_DIALOGS_SPELL_CHECK_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

struct Object;
struct TextStory;

namespace scrivane {

inline constexpr int32_t kSpellWordSize = 128;

typedef struct SpellCheckData {
  SList* suggestions;                // the story's suggestion list
  char word[kSpellWordSize];         // the unknown word; empty at the end of the text
  char replacement[kSpellWordSize];  // what Replace puts in its place
  uint8_t make_suggestions;
} SpellCheckData;

// Walk modes.
inline constexpr int32_t kWalkText = 1;       // the buffer's text (a selection)
inline constexpr int32_t kWalkFromCaret = 2;  // from the caret
inline constexpr int32_t kWalkTyped = 3;      // the word at the selection start, as one types
inline constexpr int32_t kWalkContinue = 4;   // on after the last stop
inline constexpr int32_t kWalkLearn = 5;      // learn the buffer's word, then on
// Continuing operations' modes.
inline constexpr int32_t kIgnoreOnce = 0;
inline constexpr int32_t kIgnoreAll = 6;
inline constexpr int32_t kReplaceOnce = 7;
inline constexpr int32_t kReplaceAll = 8;
// The answer of a continuing operation once the text is exhausted.
inline constexpr int32_t kSpellTextExhausted = 952;

// The walk: 1 when it stopped on an unknown word (selected, and copied into
// word, of at least kSpellWordSize bytes); 0 otherwise.
int32_t SpellCheckRun(char* word, int32_t mode, TextStory* story, Object* frame);
// The typing path's entry (mode 3 with a word buffer of its own).
void SpellCheckTyped(const char* word, int32_t mode, TextStory* story, Object* frame);

// The block (results as the data-block protocol: 0 done, 1 no text frame,
// busy, no speller, or no unknown word).
int32_t SpellCheckDataGet(DocWorld* world, SpellCheckData** out);
int32_t SpellCheckDataApply(DocWorld* world, SpellCheckData* block);
int32_t SpellCheckDataFree(DocWorld* world, SpellCheckData* block);

// The continuing operations: 952 when the text is exhausted (the block's
// word is then emptied), else 0; 1 without a text frame.
struct SpellContinuePair {
  char* word;
  int32_t end;
};
int32_t SpellCheckContinue(DocWorld* world, SpellContinuePair* pair, int32_t mode);
int32_t SpellCheckReplace(DocWorld* world, int32_t mode, char* word, const char* replacement);
int32_t SpellCheckIgnore(DocWorld* world, int32_t mode, char* word);
int32_t SpellCheckLearn(DocWorld* world, char* word);
int32_t SpellCheckSuggest(DocWorld* world, SList* list, const char* word);
int32_t SpellCheckReplaceSelection(DocWorld* world, void* unused, const char* replacement);
void SpellReplaceSelection(DocWorld* world, TextStory* story, Object* frame, const char* replacement);
void SpellShowFoundWord(char* word, TextStory* story);

// The Spell Check command: the dialog on the first unknown word.
void SpellCheckCommand(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_SPELL_CHECK_H_
