// Word expansion: the assist files of a collection (the per-task assist
// record that opens them), the expansion of a word through a thesaurus or
// synonym database, and the hyphen variants of a word leaf that the topic
// builder wrote with hyphen marks.
//
// The assist record opens each table once a task: a slot that failed stays
// failed until AssistClose. Settings name the files ("_assist_words",
// "_assist_choices", "_assist_typo", "_assist_suggest", "thesaurus"; "-"
// turns one off); without one a file is looked for next to the partition
// directory, and the thesaurus in the engine's data directories.
#ifndef FULLTEXT_QUERY_THESAURUS_H_
#define FULLTEXT_QUERY_THESAURUS_H_

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/gsv.h"

struct SdbTable;

inline constexpr int kMsgAssistDirectory = -30334;  // (path)
inline constexpr int kMsgAssistMissing = -30335;    // Warn (operator)

// Opens the partition directory path.pdd for the assist files (closing the
// one open); -1 reopens the current one; null only makes the record. 0 or -2.
int AssistOpen(Gsv* gsv, const char* path);
// Closes every table and frees the record.
void AssistClose(Gsv* gsv);
// The assist table of an operator (0: the partition directory and its
// "_PDD_PARTNAME" field). The table stays the record's. 0 or -2.
int ThesFileOpen(Gsv* gsv, OpCode op, SdbTable** table, int* field);
// The operator's database as the record read it into memory when it opened
// it (a synonym or typo database that does not read whole is refused
// there), when table is the one the record holds; else null, and the
// caller reads the table itself. The index stays the record's.
struct ThesIndex;
const ThesIndex* ThesIndexOf(Gsv* gsv, OpCode op, SdbTable* table);
// The "THDSTAMP" of the operator's table, or -1.
int32_t ThesStampCheck(Gsv* gsv, OpCode op);
// 1 the first time an operator's file is missing (posted once for each of
// Case, Stem, Soundex, Thesaurus, Typo and Suggest, every time for others).
int ThesUnavailable(Gsv* gsv, OpCode op);
// Compiles the expansion of word into topic nodes of the default knowledge
// base: the database's text under its settings, or a plain leaf when the
// word or the database is not there. 0 with *node, or -2.
int ThesExpand(Gsv* gsv, OpCode op, const char* word, int word_class, TpcNodeId* node);
// Deletes an expansion tree again when nothing else uses its root (no
// parent, no name); shared and named nodes below it stay.
void ThesExpandFree(Gsv* gsv, TpcNodeId node);

// The three characters the topic builder writes for a '-' of a word.
inline constexpr char kHyphenMark[] = "[-]";

// Compiles the variants of a pattern with hyphen marks into the default
// knowledge base: one mark splitting A and B gives "AB, A B, A-B"; two marks
// (A, B, D) give "ABD, AB D, A BD, A B D, A-B-D"; further marks stay in D.
// 0 with *node, 1 when the pattern holds no mark (after leading ones), -2.
int HyphenExpand(Gsv* gsv, OpCode op, const char* pattern, int word_class, TpcNodeId* node);

// Word leaves of evaluation (the access class of word-expansion operators).
// LeafWordOpen builds the state of a leaf: an operator that takes an
// expansion is rebuilt on its thesaurus expansion (the node's thesaurus
// stamp noted; a word with none becomes a Stem leaf with the stamp
// cleared), a Wildcard pattern with hyphen marks on its variants; any other
// leaf keeps a copy of its word and class. 0 or a status (-30592 without
// memory). LeafWordClose frees the copy.
struct AccessObject;
int LeafWordOpen(Gsv* gsv, AccessObject* state, uint32_t node, const void* argument);
void LeafWordClose(Gsv* gsv, AccessObject* state);
// The word and class a plain leaf's state keeps (null for another state).
const char* LeafWordText(const AccessObject* state, int32_t* word_class);
// Registers the two as the access class of word operators.
void LeafWordInstall();

#endif  // FULLTEXT_QUERY_THESAURUS_H_
