// The built-in stemmers and the sound code of the built-in languages.
//
// Every stemmer takes (task, out, in, size): it writes the stem of `in`,
// upper-cased through the task's upper-case map, into `out` (size bytes,
// terminator included) and returns its length. A rule that would not fit the
// output is not applied. The sound code is the first letter times 0x1000
// plus three 4-bit digits; its text ("R-163") lives in the task until the
// next call.
#ifndef FULLTEXT_RUNTIME_STEMMER_H_
#define FULLTEXT_RUNTIME_STEMMER_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

// English suffix rules ("english", "7bit").
int StemEnglish(Gsv* gsv, char* out, const char* in, int size);
// Swedish and Norwegian suffix rules, code page 850 ("svenska", "norsk").
int StemSwedish(Gsv* gsv, char* out, const char* in, int size);
// The Swedish rules on ISO 8859-1 text ("sv8859").
int StemSv8859(Gsv* gsv, char* out, const char* in, int size);
// German prefixes, suffixes and umlauts ("deutsch").
int StemGerman(Gsv* gsv, char* out, const char* in, int size);
// Spanish suffix lists ("espanol").
int StemSpanish(Gsv* gsv, char* out, const char* in, int size);
// No stemming: the word upper-cased.
int StemNone(Gsv* gsv, char* out, const char* in, int size);

uint32_t StemSoundex(Gsv* gsv, const char* word);
const char* StemSoundexText(Gsv* gsv, uint32_t code);

#endif  // FULLTEXT_RUNTIME_STEMMER_H_
