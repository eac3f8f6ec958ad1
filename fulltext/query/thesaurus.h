// Word expansion: the hyphen variants of a word leaf that the topic builder
// wrote with hyphen marks.
#ifndef FULLTEXT_QUERY_THESAURUS_H_
#define FULLTEXT_QUERY_THESAURUS_H_

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

// The three characters the topic builder writes for a '-' of a word.
inline constexpr char kHyphenMark[] = "[-]";

// Compiles the variants of a pattern with hyphen marks into the default
// knowledge base: one mark splitting A and B gives "AB, A B, A-B"; two marks
// (A, B, D) give "ABD, AB D, A BD, A B D, A-B-D"; further marks stay in D.
// 0 with *node, 1 when the pattern holds no mark (after leading ones), -2.
int HyphenExpand(Gsv* gsv, OpCode op, const char* pattern, int word_class, TpcNodeId* node);

#endif  // FULLTEXT_QUERY_THESAURUS_H_
