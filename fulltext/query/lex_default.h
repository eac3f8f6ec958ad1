// The task's lexer state for built-in scanning: made on first use from the
// built-in default (no definitions, the built-in tokenizer) and kept until
// the task ends.
#ifndef FULLTEXT_QUERY_LEX_DEFAULT_H_
#define FULLTEXT_QUERY_LEX_DEFAULT_H_

#include "fulltext/query/lex_defs.h"
#include "fulltext/runtime/gsv.h"

// The state, or null when memory runs out.
LexState* LexDefaultState(Gsv* gsv);

#endif  // FULLTEXT_QUERY_LEX_DEFAULT_H_
