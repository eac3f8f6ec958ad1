// Languages: the character tables and text handlers of a task's language.
//
// Built in are "english" (code page 850 tables), "7bit" (ASCII tables) and an
// unnamed default (the ASCII tables under whatever name a caller asked for).
// The records and their tables are static; a task keeps a copy of the current
// record in gsv->lng.
#ifndef FULLTEXT_RUNTIME_LANGUAGE_H_
#define FULLTEXT_RUNTIME_LANGUAGE_H_

#include "fulltext/runtime/gsv.h"

// Copies the "english" record into the task.
void LngDefaultSet(Gsv* gsv);
// Selects a language by the override's name (case-insensitive; an unknown
// name takes the default record under that name), then copies every non-null
// table and handler of the override over it, and its level and decimal
// character when non-zero. 0.
int LngSelect(Gsv* gsv, const LngDef* override_record);
// The built-in record of that name, or null.
const LngDef* LngBuiltin(const char* name);

#endif  // FULLTEXT_RUNTIME_LANGUAGE_H_
