// Knowledge-base graphs: a display graph of how a topic name, a query text or
// a word of the collection's word list expands. Every node records its key,
// word, operator text, field and expression; edges run both ways (a child
// edge of the parent and a parent edge of the child) with a weight and a
// kind. The graph lives in a heap of its own that KbGraphFree drops whole.
//
// Expansion ends: a name inside its own expansion stays a plain node, the
// node and edge arrays stop at 8192 and 24576 entries, and the depth limit
// of the request (or a fixed bound) cuts deeper levels off.
#ifndef FULLTEXT_QUERY_KB_GRAPH_H_
#define FULLTEXT_QUERY_KB_GRAPH_H_

#include <cstdint>

#include "fulltext/query/phrase_parser.h"
#include "fulltext/runtime/gsv.h"

struct Heap;
struct KbLink;
struct SdbTable;

inline constexpr int kMsgKbGraphNodes = -26554;  // (count)
inline constexpr int kMsgKbGraphEdges = -26553;  // (count)
inline constexpr int kKbGraphParseFailed = -40;
inline constexpr int kKbGraphUnknownLink = -14;

inline constexpr int32_t kKbGraphNodeMax = 8192;
inline constexpr int32_t kKbGraphEdgeMax = 24576;
inline constexpr uint8_t kKbGraphPlain = 10;  // edge kinds
inline constexpr uint8_t kKbGraphNot = 11;
inline constexpr uint8_t kKbGraphNoWeight = 127;

// Depth limits of a request: a positive number is the deepest level that
// keeps child edges; the others are modes.
inline constexpr int kKbGraphNoLimit = -1;
inline constexpr int kKbGraphFirstLevel = -2;  // deeper names keep their text unparsed
inline constexpr int kKbGraphOwnLink = -3;     // deeper names expand through their own link
inline constexpr int kKbGraphShallow = -4;     // deeper names are parsed but show no children

struct KbGraphEdge {
  uint8_t weight;  // 0..100, 127 none
  uint8_t kind;    // kKbGraphPlain or kKbGraphNot
  int32_t node;    // the other node
};

struct KbGraphNode {
  char* key;        // the topic name as written
  char* qualified;  // link name ':' name
  char* word;       // word, value or list text
  char* op_text;    // modifiers and operator display name with its distance
  int16_t depth;
  char* field;   // field or zone
  KbLink* link;  // the link it came from; null for none
  char* expression;
  int32_t child_count, parent_count;
  int32_t child_capacity, parent_capacity;
  int32_t* children;  // edge numbers
  int32_t* parents;
};

struct KbGraph {
  Heap* heap;
  void* session;
  KbLink* link;  // the link (or null) the graph was built for
  int kind;      // the word-list kind of KbGraphFromWord, else 0
  int32_t root;
  char* text;  // the name or text it was built from
  KbGraphNode* nodes;
  int32_t node_count, node_capacity;
  KbGraphEdge* edges;
  int32_t edge_count, edge_capacity;
};

struct KbGraphRequest {
  const char* topic = nullptr;  // a topic name, optionally "link:name"
  const char* text = nullptr;   // a query text, used without a topic
  KbLink* link = nullptr;       // the link to expand in, or null for all
  int kind = 0;                 // a word-list kind -1..-6, or 0
  // Parser options: 0 or -1 the session's simple defaults, -2 its operator
  // defaults, -3 the simple defaults without automatic matching; with
  // `config` set, those options.
  int options = 0;
  const PqOptions* config = nullptr;
  int depth = kKbGraphNoLimit;
  SdbTable* words = nullptr;  // the collection's word list for kinds -1..-4
};

// The graph of a topic name (through the session's attached links) or of a
// query text. 0 with *out; -14 for a name whose link is unknown, -40 for a
// text that does not parse, else -2; a failed graph is freed.
int KbGraphFromText(Gsv* gsv, void* session, KbLink* link, const char* topic, const char* text,
                    const KbGraphRequest* request, KbGraph** out);
// The graph of a word in the word list: kind -2 Stem, -3 Word, -4 Soundex
// matches; -1 shows the word as a Word alone. 0 with *out, or -2.
int KbGraphFromWord(Gsv* gsv, void* session, int kind, const char* word, const KbGraphRequest* request,
                    KbGraph** out);
// The engine interface's worker: kinds -6 and -5 give -2, -1..-4 go to
// KbGraphFromWord, everything else to KbGraphFromText.
int KbGraphRun(Gsv* gsv, void* session, const KbGraphRequest* request, KbGraph** out);
void KbGraphFree(Gsv* gsv, KbGraph* graph);

#endif  // FULLTEXT_QUERY_KB_GRAPH_H_
