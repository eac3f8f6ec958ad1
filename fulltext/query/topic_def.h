// Topic definition files: topics as a control-file outline, one entry a
// topic node with its children nested under it, merged into a knowledge
// base in two passes (every defined node is made first, then references
// are connected, so a topic may be used before its definition).
//
// An entry's values: an optional Not mark ("~" or the Not operator's name),
// an optional weight ("[0.5]" or a bare score), a Not mark after the weight,
// a name or a quoted word ("word" Word, 'word' Stem, @word@ Soundex; a quoted
// text with blanks a Phrase) and an optional operator word.
#ifndef FULLTEXT_QUERY_TOPIC_DEF_H_
#define FULLTEXT_QUERY_TOPIC_DEF_H_

#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/gsv.h"

// Progress (verbose, Status).
inline constexpr int kMsgDefReading = -30641;
inline constexpr int kMsgDefRead = -30640;
inline constexpr int kMsgDefPass = -30639;  // (pass 1 or 2)
inline constexpr int kMsgDefIds = -30638;
// The wrappers of entry messages (Status): (line, name, text).
inline constexpr int kMsgDefErrorUnnamed = -30602;
inline constexpr int kMsgDefWarnUnnamed = -30603;
inline constexpr int kMsgDefErrorNamed = -30604;
inline constexpr int kMsgDefWarnNamed = -30605;
// Entry messages.
inline constexpr int kMsgDefValues = -30656;
inline constexpr int kMsgDefOperator = -30655;
inline constexpr int kMsgDefEmpty = -30654;
inline constexpr int kMsgDefNode = -30653;
inline constexpr int kMsgDefLink = -30652;
inline constexpr int kMsgDefUnknown = -30651;
inline constexpr int kMsgDefNoDefinition = -30650;
inline constexpr int kMsgDefNoZonespec = -30649;
inline constexpr int kMsgDefApply = -30648;
inline constexpr int kMsgDefBadDefinition = -30647;
inline constexpr int kMsgDefBadZonespec = -30646;
inline constexpr int kMsgDefTopicOp = -30645;
inline constexpr int kMsgDefDistance = -30644;
inline constexpr int kMsgDefNoIds = -30643;
inline constexpr int kMsgDefRedefine = -30642;

// The key table of a definition file.
extern const CdbDef* const kTpcDefKeys[];

// What one entry says (filled by TpcDefEntry).
struct TpcDefRecord {
  int not_flag;
  int weight;       // 0..100, 127 none
  char name[256];   // a name, or the word of a quoted or word-expansion entry
  char quote;       // '"', '\'', '@' or 0
  OpCode quote_op;  // the leaf operator of a quoted entry
  OpCode op;        // 0 none
  long distance;
};

struct TpcDefContext;

// Reads the file at path into kb (null: KbDefault). *stamps_match is 1 when
// the file carries both stamps and, with a system kb, they equal its own.
// With mode non-zero new nodes take their "ids" from the file. 0, or -2 when
// the file cannot be read or checked or an entry failed (the others are
// merged all the same).
int TpcDefRead(Gsv* gsv, Kb* kb, const char* path, Kb* system, int* stamps_match, int mode, int verbose);
int TpcDefEntry(Gsv* gsv, TpcDefContext* context, CdbNode* entry, TpcNodeId parent, int depth, int position,
                TpcDefRecord* record);
int TpcDefMakeNode(Gsv* gsv, TpcDefContext* context, TpcNodeId* node, CdbNode* entry, TpcDefRecord* record);
// Posts number's text inside the wrapper message of the entry; grade -1 is
// a warning, 0 and 1 errors (1 also posts the saved error stack). -2.
int TpcDefMessage(Gsv* gsv, int grade, CdbNode* entry, int number, const TpcDefRecord* record);

// The reader an upgrade merges a backup definition file with.
int TpcDefUpgradeReader(Gsv* gsv, Kb* kb, const char* path, Kb* system);

#endif  // FULLTEXT_QUERY_TOPIC_DEF_H_
