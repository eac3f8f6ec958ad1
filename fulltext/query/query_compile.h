// Query compilation: a query text turned into a topic tree under a
// query-parser option block (the 84-byte QpOptions of the preferences).
//
// The tree's nodes belong to the knowledge base they were built in and are
// released with QueryTreeRelease (TpcNodeFreeIfUnused).
#ifndef FULLTEXT_QUERY_QUERY_COMPILE_H_
#define FULLTEXT_QUERY_QUERY_COMPILE_H_

#include <cstdint>

#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/prefs.h"

inline constexpr int kMsgQueryCompile = -30628;  // Error: query text
// The preference whose section gives the task's parser options.
inline constexpr char kQueryParserPref[] = "_bplus_parser_cfg";

// Parses `text` into a topic tree of kb (null: the default). A root with a
// weight other than 127 or a Not flag is linked, with both, under a new
// unnamed And node, which is then the result. 0 with *tree, or -2 after
// posting -30628 with the text (nothing made is left behind).
int QueryTreeBuild(Gsv* gsv, Kb* kb, TpcNodeId* tree, const char* text, intptr_t unused,
                   const QpOptions* options);
// Compiles with the task's current parser options, loaded from the
// preference "_bplus_parser_cfg" when the task has none yet.
int QueryCompileDefault(Gsv* gsv, Kb* kb, TpcNodeId* tree, const char* text, intptr_t unused);
// Releases a compiled tree: TpcNodeFreeIfUnused's status.
int QueryTreeRelease(Gsv* gsv, TpcNodeId tree);
// The task's current parser options (loaded as QueryCompileDefault does), or
// null when they cannot be had.
QpOptions* QueryTaskOptions(Gsv* gsv);
// Frees the task's current parser options (its end).
void QueryTaskOptionsFree(Gsv* gsv);

#endif  // FULLTEXT_QUERY_QUERY_COMPILE_H_
