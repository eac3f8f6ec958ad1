// QMSPELLLIB: the spelling library's interface.
//
// Plain C functions over plain records. Every word and character that crosses
// this interface is a byte of the library's own 8-bit alphabet (see
// spell/alphabet.h); the host converts from its character set before calling
// and back after. The library keeps one static state and is not re-entrant:
// call it from one thread.
//
// Ownership: the library owns every record it returns (CLAM, CORELEX, CACHE,
// LEX, HYPHEN, PHON, DETENV) and frees it in the matching close or free call;
// the host owns TOKEN records and COREHEAD headers. Result strings stay valid
// until the next call that makes new ones.
//
// Failures come back as return values: none (null) for calls that return a
// record, -1 (or 0 where a call says so) for calls that return a number.
#ifndef SPELL_QMSPELL_H_
#define SPELL_QMSPELL_H_

#include <stdint.h>

#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Opaque records of the library.
typedef struct QmClam CLAM;        // user dictionary
typedef struct QmCoreLex CORELEX;  // core lexicon held in memory
typedef struct QmCache CACHE;      // word cache
typedef struct QmLex LEX;          // lexicon file
typedef struct QmHyphen HYPHEN;    // hyphenation data
typedef struct QmPhon PHON;        // language data
typedef struct QmDetEnv DETENV;    // text environment

// The first 14 bytes of a core lexicon data set, filled by QMSPELL_clxread.
typedef struct COREHEAD {
  uint8_t version;   // 0
  uint8_t language;  // 1-16
  uint16_t words;    // C1: word count
  uint16_t index;    // C2: entries of the length index
  uint16_t flags;    // C3: bytes of the flag table
  uint16_t chars;    // C4: bytes of the character table
  uint16_t groups;   // C5: number of word groups
  uint16_t packed;   // C6: bytes of packed word data
} COREHEAD;

// Tokenizer record, allocated by the host and filled by the library.
typedef struct TOKEN {
  uint8_t language;        // language the token was started in
  uint8_t state;           // state letter: 'B' idle, 64 collecting, 'A' complete, 'C'-'W' describing
  uint8_t status;          // 2 after start, the last description code, 4 after an error
  uint8_t end_of_text;     // set when the host signals the end of the text
  uint8_t sentence_start;  // set when the next word begins a sentence
  uint8_t count;           // characters collected
  uint8_t elision;         // set by the elision tests
  uint8_t reserved;
  unsigned char* s;        // span start in text
  unsigned char* e;        // span end in text
  unsigned char* a;        // working position
  unsigned char* b;        // working position
  unsigned char* split;    // end of the current word span or closing bracket
  unsigned char text[80];  // the token without position bytes and trailing blanks
  unsigned char scratch[80];
  unsigned char previous[80];  // last word-like token, for the repeated-word test
  unsigned char raw[80];       // characters as fed, with skip bytes
  unsigned char marks[32];     // status bytes of the last verification
  unsigned char mark_base;     // text index the marks start at
  unsigned short steps;        // descriptions given for this token (a bound)
} TOKEN;

// Hyphenation block loader given to QMSPELL_sahyread (or null): given an
// absolute 1024-byte block number and the open file (a FILE*), it returns
// that block's 1024 bytes, valid until its next call, or null on failure.
typedef const unsigned char* (*QMSPELL_BLOCKLOADER)(long block, void* file);

// Lock and release.
KRO_EXPORT int QMSPELL_LockSpeller(void);
KRO_EXPORT void QMSPELL_FreeSpeller(void);
KRO_EXPORT void QMSPELL_spclose(void);
KRO_EXPORT void QMSPELL_memfree(void);

// Languages: 0 when the language became active, -1 when its data is not loaded.
KRO_EXPORT int QMSPELL_setlanguage(int code);
KRO_EXPORT int QMSPELL_setenglish(void);
KRO_EXPORT int QMSPELL_setgerman(void);
KRO_EXPORT int QMSPELL_setfrench(void);
KRO_EXPORT int QMSPELL_setspanish(void);
KRO_EXPORT int QMSPELL_setitalian(void);
KRO_EXPORT int QMSPELL_setbritish(void);
KRO_EXPORT int QMSPELL_setswedish(void);
KRO_EXPORT int QMSPELL_setdanish(void);
KRO_EXPORT int QMSPELL_setnorwegian(void);
KRO_EXPORT int QMSPELL_setdutch(void);
KRO_EXPORT int QMSPELL_setportuguese(void);
KRO_EXPORT int QMSPELL_setbrazilian(void);
KRO_EXPORT int QMSPELL_setcanadian_french(void);
KRO_EXPORT int QMSPELL_setswiss_german(void);
KRO_EXPORT int QMSPELL_setnynorsk(void);
KRO_EXPORT int QMSPELL_setfinnish(void);
KRO_EXPORT int QMSPELL_getsclang(void);

// Language data ("PH" files).
KRO_EXPORT int QMSPELL_phonread(char* path, int language, unsigned offset);
KRO_EXPORT int QMSPELL_phonclose(int language);
KRO_EXPORT int QMSPELL_setphon(PHON* phon);

// Core lexicon.
KRO_EXPORT CORELEX* QMSPELL_clxread(char* path, int language, unsigned offset, COREHEAD* head);
KRO_EXPORT void QMSPELL_clxfree(CORELEX* lex);
KRO_EXPORT CORELEX* QMSPELL_clxopen(int id, int usage, CORELEX* lex);
KRO_EXPORT void QMSPELL_clxclose(CORELEX* lex);

// Lexicon files.
KRO_EXPORT LEX* QMSPELL_lexopen(int id, int usage, char* path, unsigned block);
KRO_EXPORT void QMSPELL_lexclose(LEX* lex);

// Word caches.
KRO_EXPORT CACHE* QMSPELL_cshopen(int id, int usage, unsigned size, int flags);
KRO_EXPORT int QMSPELL_cshadd(unsigned char* word, int flag, CACHE* cache);
KRO_EXPORT int QMSPELL_cshnext(unsigned char* buffer, CACHE* cache, int restart);
KRO_EXPORT void QMSPELL_cshclose(CACHE* cache);
KRO_EXPORT void QMSPELL_pusr_cshadd(void* hook);
KRO_EXPORT int QMSPELL_cshdelete(unsigned char* word, CACHE* cache);
KRO_EXPORT int QMSPELL_cshword(unsigned char* word, CACHE* cache);

// User dictionaries.
KRO_EXPORT CLAM* QMSPELL_clamopen(int id, int usage, char* path);
KRO_EXPORT int QMSPELL_clamclose(CLAM* clam);
KRO_EXPORT int QMSPELL_clamadd(unsigned char* word, int flag, CLAM* clam);
KRO_EXPORT int QMSPELL_clamnext(unsigned char* buffer, int* flag, int restart, CLAM* clam);
KRO_EXPORT int QMSPELL_cl_corrupt(CLAM* clam);

// Word coding. QMSPELL_doflags writes at most `outsize` bytes;
// QMSPELL_undoflags writes at most 200 bytes.
KRO_EXPORT int QMSPELL_doflags(unsigned char* word, unsigned char* out, int outsize);
KRO_EXPORT void QMSPELL_undoflags(unsigned char* folded, int flags, unsigned char* out);

// Verification and suggestions.
KRO_EXPORT int QMSPELL_isword(unsigned char* word);
KRO_EXPORT unsigned char** QMSPELL_correct(unsigned char* word);

// Tokenizer.
KRO_EXPORT int QMSPELL_tokinit(TOKEN* token, int mode);
KRO_EXPORT int QMSPELL_tokmake(int c, int skipped, TOKEN* token);
KRO_EXPORT int QMSPELL_tokdesc(TOKEN* token);
KRO_EXPORT void QMSPELL_tokskip(TOKEN* token);
KRO_EXPORT int QMSPELL_tokspos(TOKEN* token);
KRO_EXPORT int QMSPELL_tokepos(TOKEN* token);
KRO_EXPORT int QMSPELL_tokstring(unsigned char** string, TOKEN* token);

// Text environment.
KRO_EXPORT int QMSPELL_envread(char* path, int language, unsigned offset);
KRO_EXPORT void QMSPELL_envopen(DETENV* env);
KRO_EXPORT void QMSPELL_envclose(int language);

// Hyphenation.
KRO_EXPORT HYPHEN* QMSPELL_sahyread(char* path, int language, int block, QMSPELL_BLOCKLOADER loader);
KRO_EXPORT void QMSPELL_sahyfree(HYPHEN* hyphen);
KRO_EXPORT int QMSPELL_sahycalc(unsigned char* word, unsigned char* marks, HYPHEN* hyphen);
KRO_EXPORT void QMSPELL_sahyrank(unsigned char* word, unsigned char* marks, HYPHEN* hyphen);
KRO_EXPORT int QMSPELL_sahypref(unsigned char mark);
KRO_EXPORT int QMSPELL_sahyspcl(unsigned char mark);

// Thesaurus.
KRO_EXPORT int QMSPELL_thesopen(LEX* lex);
KRO_EXPORT void QMSPELL_thesclose(void);
KRO_EXPORT int QMSPELL_thesword(char* word, int first, int count, char** lines);
KRO_EXPORT char* QMSPELL_thesinfo(int meaning, char*** synonyms);
KRO_EXPORT void QMSPELL_thescntrl(long control);
KRO_EXPORT unsigned short QMSPELL_thstatus(void);
KRO_EXPORT void QMSPELL_engsetths(void);
KRO_EXPORT void QMSPELL_brtsetths(void);
KRO_EXPORT void QMSPELL_frnsetths(void);
KRO_EXPORT void QMSPELL_dutsetths(void);
KRO_EXPORT void QMSPELL_dansetths(void);
KRO_EXPORT void QMSPELL_grmsetths(void);
KRO_EXPORT void QMSPELL_itlsetths(void);
KRO_EXPORT void QMSPELL_spnsetths(void);
KRO_EXPORT void QMSPELL_swdsetths(void);
KRO_EXPORT void QMSPELL_nrwsetths(void);

#ifdef __cplusplus
}
#endif

#endif  // SPELL_QMSPELL_H_
