// Control trees: checking a configuration tree against a key table, writing
// it back out as a control file, and two small services that go with them
// (the path access test and the text-mode reader of input streams).
//
// The checks are the runtime's own (cdb_check.h): CdbCheckKeys and
// CdbCheckNode are the names this layer knows them by. Each failure posts its
// message and returns -2; the tree stays as far as it was checked.
#ifndef FULLTEXT_QUERY_CONTROL_TREE_H_
#define FULLTEXT_QUERY_CONTROL_TREE_H_

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/gsv.h"

struct InStream;
struct OutWriter;

// Checks the children of `parent` against the key table; 0 or -2.
int CdbCheckKeys(Gsv* gsv, CdbNode* tree, CdbNode* parent, const CdbDef* const* keys);
// Checks one node's values and children against its key row; 0 or -2.
int CdbCheckNode(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* key);
// Checks a node against the row of its key in the table; -2 without a
// message when no row has that key.
int CdbCheckOne(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* const* keys);

// Writes one node (its values by their types, then its children between
// braces, indented two more); with `comment` the line ends in the program
// name and the current time. 0 or -2.
int CdbWriteNode(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* key, OutWriter* out, int indent,
                 bool comment);
// Writes, row by row in table order, every node from `first` on whose key is
// the row's name. 0 or -2.
int CdbWriteKeys(Gsv* gsv, CdbNode* tree, CdbNode* first, const CdbDef* const* keys, OutWriter* out,
                 int indent);
// Writes the whole tree: "$control: 1", the top-level nodes, "$$". 0 or -2.
int CdbWriteTree(Gsv* gsv, CdbNode* tree, const CdbDef* const* keys, OutWriter* out);

inline constexpr int kAccessWrite = 2;
inline constexpr int kAccessRead = 4;
// 0 when the file can be accessed as the mode asks, -1 when not, -2 for a
// mode with neither kAccessWrite nor kAccessRead.
int IO_accessmode(Gsv* gsv, const char* path, int mode);

// The next character of a text stream: CR LF and a lone CR read as LF, and
// Ctrl-Z ends the text (-1).
int InStreamGetText(Gsv* gsv, InStream* stream);

#endif  // FULLTEXT_QUERY_CONTROL_TREE_H_
