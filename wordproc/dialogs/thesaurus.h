// The thesaurus: looking a word up in the spelling library's thesaurus (its
// meanings, and the part of speech and synonyms of one meaning), the
// ThesaurusData block of the "Thesaurus" dialog, and the word history the
// dialog's word box shows.
//
// The block's Get opens a full speller run and the thesaurus over its
// "Spell/Dictionary"; Free closes both. The meaning and synonym lists live
// in the document record and are rebuilt by each look-up.
#ifndef WORDPROC_DIALOGS_THESAURUS_H_
#define WORDPROC_DIALOGS_THESAURUS_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

inline constexpr int32_t kThesaurusText = 128;
// The word handed to the library: 35 characters, its buffer's size.
inline constexpr int32_t kThesaurusWordMax = 35;
inline constexpr int32_t kThesaurusMeaningsMax = 40;
inline constexpr int32_t kThesaurusSynonymsMax = 32000;

typedef struct ThesaurusData {
  SList* synonyms;
  SList* meanings;
  SList* history;
  uint16_t meaning;           // the chosen meaning from 1; 0 none
  char word[kThesaurusText];  // the word looked up
  char info[kThesaurusText];  // the chosen meaning's part of speech, or the "not found" text
} ThesaurusData;

void ThesaurusLookup(DocRecord* doc, const char* word, int32_t meaning, char* info);
void ThesaurusMeaning(DocRecord* doc, int32_t meaning, char* info);
int32_t ThesaurusListFill(SList* list, char** array, int32_t count);
int32_t ThesaurusHistoryAdd(DocRecord* doc, SList* list, const char* word);

// The block: Get 0 with the block, else 1 (no text frame, busy) or the
// failure's code after it was reported (13 speller in use, 15 no
// thesaurus, 16 no speller).
int32_t ThesaurusDataGet(DocWorld* world, ThesaurusData** out);
int32_t ThesaurusDataApply(DocWorld* world, ThesaurusData* block);
int32_t ThesaurusDataLookup(DocWorld* world, const char* word, ThesaurusData* block);
int32_t ThesaurusDataFree(DocWorld* world, ThesaurusData* block);

// The Thesaurus command: the dialog on the selected word.
void ThesaurusCommand(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_THESAURUS_H_
