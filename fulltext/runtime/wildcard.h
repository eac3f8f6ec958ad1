// Wildcard patterns: '*' any run, '?' and '!' one character, [set] with '^'
// negation and ranges, {alt1,alt2} alternatives (the first alternative that
// fits is taken, without backtracking), '\' escaping the next character.
// Nothing is allocated.
#ifndef FULLTEXT_RUNTIME_WILDCARD_H_
#define FULLTEXT_RUNTIME_WILDCARD_H_

#include "fulltext/runtime/gsv.h"

// 1 for a plain word, 0 for a valid pattern, -2 for a malformed one (an
// unclosed or stray set or brace, a nested opener, a trailing '\'; with the
// strict flags a '-' outside a set or a ',' outside braces).
int STR_wildcheck(Gsv* gsv, const char* pattern, int strict_dash, int strict_comma);
// 1 when at most `limit` characters of `word` (all when limit < 0) match the
// pattern; `fold` compares through the task's upper-case map. A null pattern
// matches; a null word does not.
int STR_wildmatch(Gsv* gsv, const char* pattern, const char* word, int limit, int fold);
// Copies the literal prefix of the pattern into `out` (escapes dropped); 1 when
// the pattern is that prefix followed by a single trailing '*'.
int STR_wildprefix(Gsv* gsv, const char* pattern, char* out);

#endif  // FULLTEXT_RUNTIME_WILDCARD_H_
