// 16-bit name hashes: two Pearson hashes over a fixed permutation table, the
// high byte starting from 0 and the low byte from the first character + 1.
// The empty text hashes to 1. HashNameFold hashes the text through the task's
// upper-case map, so names that differ only in case hash alike.
#ifndef FULLTEXT_RUNTIME_NAME_HASH_H_
#define FULLTEXT_RUNTIME_NAME_HASH_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

uint16_t HashName(Gsv* gsv, const char* text);
uint16_t HashNameFold(Gsv* gsv, const char* text);

#endif  // FULLTEXT_RUNTIME_NAME_HASH_H_
