// Entry points of the thesaurus. Its data format and algorithms are not
// part of this library build yet: each answers as it does
// when its data is missing (nothing found, nothing loaded, nothing to do).
#include "spell/qmspell.h"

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
