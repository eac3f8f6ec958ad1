// Entry points of hyphenation and the thesaurus. Their data formats and
// algorithms are not part of this library build yet: each answers as it does
// when its data is missing (nothing found, nothing loaded, nothing to do).
#include "spell/qmspell.h"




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
