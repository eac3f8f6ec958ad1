// Adapters that let a language driver library serve as the task's language
// handlers. A driver of class "Lng" exports "Uppercpy", "Stemcpy", "Soundex",
// "SoundexStr", "Strcmp", "Strncmp", "Stricmp" and "Strnicmp"; the language
// loader fills a LngDriverEntries record (owned by the task's language state,
// gsv->lng_driver) and puts each adapter in its handler slot only when the
// driver has that entry point. Every call goes through API_invoke with the
// driver's own session handle first; an adapter returns the low 16 bits of
// the answer (sign-extended for the compares).
#ifndef FULLTEXT_RUNTIME_LNG_ADAPTERS_H_
#define FULLTEXT_RUNTIME_LNG_ADAPTERS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct LngDriverEntries {
  intptr_t session;  // the driver's own handle
  void* uppercpy;    // (session, buffer, short length): in place
  void* stemcpy;     // (session, buffer, short length): in place
  void* soundex;     // (session, word) -> code
  void* soundexstr;  // (session, code, text out of 16 bytes)
  void* strcmp;      // (session, a, b)
  void* strncmp;     // (session, a, b, short n)
  void* stricmp;     // (session, a, b)
  void* strnicmp;    // (session, a, b, short n)
};

int LngDrvStemcpy(Gsv* gsv, char* out, const char* in, int size);
int LngDrvUppercpy(Gsv* gsv, char* out, const char* in, int size);
uint32_t LngDrvSoundex(Gsv* gsv, const char* word);
const char* LngDrvSoundexStr(Gsv* gsv, uint32_t code);
int LngDrvStrcmp(Gsv* gsv, const char* a, const char* b);
int LngDrvStrncmp(Gsv* gsv, const char* a, const char* b, size_t n);
int LngDrvStricmp(Gsv* gsv, const char* a, const char* b);
int LngDrvStrnicmp(Gsv* gsv, const char* a, const char* b, size_t n);

// Puts the adapters of the driver's present entries into gsv->lng.
void LngDrvInstall(Gsv* gsv, LngDriverEntries* entries);

#endif  // FULLTEXT_RUNTIME_LNG_ADAPTERS_H_
