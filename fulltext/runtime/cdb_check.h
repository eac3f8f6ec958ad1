// Checking a configuration tree against its definitions, the usage listing
// of definitions, and the control-file escaping of texts.
//
// CDB_define gives every child of a node that matches a definition its key
// number, converts its values by their kinds, settles repeated keys (the
// first, the last or all of them are kept, as the definition's flags say),
// refuses a second unique key and adds the nodes of absent keys that are
// created from defaults. Every failure posts its own message (and -31669 with
// the node's file and line for a bad node) and returns -2; the tree stays as
// far as it was checked, and its owner frees it.
#ifndef FULLTEXT_RUNTIME_CDB_CHECK_H_
#define FULLTEXT_RUNTIME_CDB_CHECK_H_

#include <cstddef>

#include "fulltext/runtime/config_tree.h"

// Checks the children of `parent` against a definition list; 0 or -2.
int CDB_define(Gsv* gsv, CdbNode* root, CdbNode* parent, const CdbDef* const* defs);
// Checks one node's values and children against its definition; 0 or -2.
int CDB_checknode(Gsv* gsv, CdbNode* root, CdbNode* node, const CdbDef* def);
// True when a named top-level child is neither set nor a marked duplicate;
// each posts Warn -31628 (name).
bool CDB_unused(Gsv* gsv, CdbNode* root);
// Writes the usage listing of the definitions to the tree's usage writer (when
// one is open); the number of definitions listed.
int CDB_usage(Gsv* gsv, CdbNode* root, const CdbDef* const* defs);
// Copies `text` escaped for a control file into `out` (size bytes, NUL
// included) and returns where in the text it stopped. The collection layer
// knows it as TextEscape (its backslash escapes are undone by TextUnescape).
const char* STR_escape(Gsv* gsv, char* out, size_t size, const char* text);

#endif  // FULLTEXT_RUNTIME_CDB_CHECK_H_
