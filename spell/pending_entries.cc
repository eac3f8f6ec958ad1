// Entry points of verification, suggestions, the tokenizer and its text
// environment, hyphenation and the thesaurus. Their data formats and
// algorithms are not part of this library build yet: each answers as it does
// when its data is missing (nothing found, nothing loaded, nothing to do).
#include "spell/qmspell.h"



int QMSPELL_tokinit(TOKEN*, int) { return 0; }
int QMSPELL_tokmake(int, int, TOKEN*) { return 4; }
int QMSPELL_tokdesc(TOKEN*) { return 4; }
void QMSPELL_tokskip(TOKEN*) {}
int QMSPELL_tokspos(TOKEN*) { return 0; }
int QMSPELL_tokepos(TOKEN*) { return 0; }

int QMSPELL_envread(char*, int, unsigned) { return -1; }
void QMSPELL_envopen(DETENV*) {}
void QMSPELL_envclose(int) {}

HYPHEN* QMSPELL_sahyread(char*, int, int, QMSPELL_BLOCKLOADER) { return nullptr; }
void QMSPELL_sahyfree(HYPHEN*) {}
int QMSPELL_sahycalc(unsigned char*, unsigned char*, HYPHEN*) { return 0; }
void QMSPELL_sahyrank(unsigned char*, unsigned char*, HYPHEN*) {}
int QMSPELL_sahypref(unsigned char) { return 0; }
int QMSPELL_sahyspcl(unsigned char) { return 0; }

int QMSPELL_thesopen(LEX*) { return -1; }
void QMSPELL_thesclose() {}
int QMSPELL_thesword(char*, int, int, char**) { return 0; }
char* QMSPELL_thesinfo(int, char***) { return nullptr; }
void QMSPELL_thescntrl(long) {}
void QMSPELL_engsetths() {}
void QMSPELL_brtsetths() {}
void QMSPELL_frnsetths() {}
void QMSPELL_dutsetths() {}
void QMSPELL_dansetths() {}
void QMSPELL_grmsetths() {}
void QMSPELL_itlsetths() {}
void QMSPELL_spnsetths() {}
void QMSPELL_swdsetths() {}
void QMSPELL_nrwsetths() {}
