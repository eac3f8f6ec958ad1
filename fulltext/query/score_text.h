// Display texts of scores and of word and field leaves, as the collection
// layer and the engine interface show them.
#ifndef FULLTEXT_QUERY_SCORE_TEXT_H_
#define FULLTEXT_QUERY_SCORE_TEXT_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

// A score (its low seven bits, above 100 counted as 100) as one digit, the
// task's decimal character and two digits: 50 -> "0.50". buffer holds at
// least 8 bytes; returns it.
char* ScoreFormat(Gsv* gsv, int score, char* buffer);
// "<Many> <Case> <Op> `word` [class]" of a word leaf: the modifiers only
// when the operator carries them, the class only when non-zero. A buffer
// smaller than the word plus 20 gets an empty text. Returns buffer.
char* TpcLeafText(Gsv* gsv, char* buffer, size_t size, const char* word, OpCode op, int word_class);
// "<Case> (field <Op> value)" of a field leaf, with the Not name before the
// operator when it carries Not; a value that is not only letters and digits
// goes between backquotes. The size check counts field and value. Returns
// buffer.
char* TpcRelText(Gsv* gsv, char* buffer, size_t size, const char* field, OpCode op, const char* value);

#endif  // FULLTEXT_QUERY_SCORE_TEXT_H_
