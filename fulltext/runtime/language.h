// Languages: the character tables and text handlers of a task's language.
//
// Built in are "english", "deutsch", "svenska", "norsk" and "espanol" (code
// page 850 tables, each with its collating order and stemmer), "sv8859" (ISO
// 8859-1 tables), "7bit" (ASCII tables) and an unnamed default (the ASCII
// tables, no stemming, under whatever name a caller asked for).
// The records and their tables are static; a task keeps a copy of the current
// record in gsv->lng.
#ifndef FULLTEXT_RUNTIME_LANGUAGE_H_
#define FULLTEXT_RUNTIME_LANGUAGE_H_

#include <cstdint>
#include <string>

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

// The sort key of a text under the task's word compare: keys ordered as
// bytes (std::string's compare) order their texts as gsv->lng.compare does,
// and equal keys are texts it finds equal. A sort makes each text's key
// once instead of folding both texts at every comparison. False (key
// untouched) when the task compares with a handler of its own.
bool LngCompareKey(Gsv* gsv, const char* text, std::string* key);
// A key's first eight bytes as a number (zeros past its end): heads that
// differ order their keys; equal heads leave it to the whole keys.
inline uint64_t LngKeyHead(const std::string& key) {
  uint64_t head = 0;
  for (size_t i = 0; i < 8; i++) head = head << 8 | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0u);
  return head;
}

// The language layer's start-up and character maps, installed by the query
// layer. Until then a task starts without definition files and names no
// character map.
struct LngServices {
  // Reads the engine's definition files into the task; 0 or -2.
  int (*startup)(Gsv* gsv);
  // Makes the named character map the task's pair of text maps when the
  // level (1 options, 2 preference, 3 CHARMAP argument) is not below the
  // current one; 0 or -2.
  int (*set)(Gsv* gsv, const char* name, int level);
  // The import table of the named character map, or null after Error -31738.
  const uint8_t* (*table_get)(Gsv* gsv, const char* name);
};
void LngSetServices(const LngServices* services);
const LngServices* LngGetServices();

#endif  // FULLTEXT_RUNTIME_LANGUAGE_H_
