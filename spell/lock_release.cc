// Lock and release entry points, and the exported stubs that answer with
// fixed values.
#include "spell/block_cache.h"
#include "spell/qmspell.h"

using namespace qmspell;

int QMSPELL_LockSpeller() { return 0; }
void QMSPELL_FreeSpeller() {}
void QMSPELL_spclose() {}
void QMSPELL_memfree() { SpellBlockCacheRelease(); }
int QMSPELL_getsclang() { return 0; }
int QMSPELL_tokstring(unsigned char**, TOKEN*) { return 0; }
unsigned short QMSPELL_thstatus() { return 0; }
