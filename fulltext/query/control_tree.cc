/*
 * Checks parsed control trees against key tables and writes them back as control text, and adds a
 * file access test and a character reader for text streams. Writing runs from CdbWriteTree through
 * CdbWriteKeys to CdbWriteNode, which calls CdbWriteKeys again for a node's children; a failed
 * write travels back up as -2 and leaves the output incomplete.
 */
#include "fulltext/query/control_tree.h"

#include <unistd.h>

#include <cstring>

#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/in_stream.h"
#include "fulltext/runtime/out_writer.h"

namespace {

constexpr int kCtrlZ = 26;

// Gives OUT_write the callback shape that CDB_kindprint expects, with the writer passed as the
// untyped argument.
int Put(Gsv* gsv, void* argument, const char* text) {
  return OUT_write(gsv, static_cast<OutWriter*>(argument), text, std::strlen(text)) < 0 ? -2 : 0;
}

// Calls fn for every row of a key table, following continuation rows.
template <typename Fn>
int EachKey(const CdbDef* const* keys, Fn fn, int depth = 0) {
  // The depth limit keeps a table whose continuation rows lead back to itself from recursing
  // forever; rows below it are skipped without an error. A nonzero result from fn ends the walk
  // and is returned.
  if (keys == nullptr || depth > 16) return 0;
  for (const CdbDef* const* k = keys; *k != nullptr; k++) {
    const int r = (*k)->name == nullptr ? EachKey((*k)->children, fn, depth + 1) : fn(*k);
    if (r != 0) return r;
  }
  return 0;
}

// The last kind repeats for the values after it: with two kinds, position 5 gets the second. Null
// means that the key lists no kinds.
const CdbKind* KindAt(const CdbDef* key, int position) {
  if (key->kinds == nullptr || key->kinds[0] == nullptr) return nullptr;
  const CdbKind* kind = key->kinds[0];
  for (int i = 1; i <= position && key->kinds[i] != nullptr; i++) kind = key->kinds[i];
  return kind;
}

bool Written(const CdbNode* n) { return n->name != nullptr && (n->flags & kCdbDuplicate) == 0; }

}  // namespace

int CdbCheckKeys(Gsv* gsv, CdbNode* tree, CdbNode* parent, const CdbDef* const* keys) {
  return CDB_define(gsv, tree, parent, keys);
}

int CdbCheckNode(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* key) {
  return CDB_checknode(gsv, tree, node, key);
}

int CdbCheckOne(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* const* keys) {
  const CdbDef* row = nullptr;
  // Returning 1 stops the walk at the first matching row. A node without a name matches none and
  // ends in -2.
  EachKey(keys, [&](const CdbDef* k) {
    if (node->name != nullptr && gsv->lng.fold_compare(gsv, k->name, node->name) == 0) row = k;
    return row != nullptr ? 1 : 0;
  });
  return row != nullptr ? CdbCheckNode(gsv, tree, node, row) : -2;
}

int CdbWriteNode(Gsv* gsv, CdbNode* tree, CdbNode* node, const CdbDef* key, OutWriter* out, int indent,
                 bool comment) {
  if (OUT_spaces(gsv, out, indent) < 0) return -2;
  if (node->name != nullptr && node->name[0] != 0 && OUT_printf(gsv, out, "%s:", node->name) < 0) return -2;
  for (int i = 0; i < node->count; i++) {
    const CdbKind* kind = KindAt(key, i);
    if (Put(gsv, out, " ") != 0) return -2;
    const int r = kind != nullptr
                      ? CDB_kindprint(gsv, kind->kind, kind->param, node->values[i].value, Put, out)
                      : Put(gsv, out, node->values[i].text != nullptr ? node->values[i].text : "");
    if (r != 0) return -2;
  }
  if (comment && OUT_printf(gsv, out, "\t# %s (%s)", gsv->progname != nullptr ? gsv->progname : "",
                            DATE_nowtext(gsv)) < 0) {
    return -2;
  }
  if (OUT_puts(gsv, out, nullptr) < 0) return -2;
  if (node->child == nullptr) return 0;
  if (OUT_spaces(gsv, out, indent) < 0 || OUT_puts(gsv, out, "{") < 0) return -2;
  // Children sit two columns deeper than the braces, which line up with the node's own name.
  if (CdbWriteKeys(gsv, tree, node->child, key->children, out, indent + 2) != 0) return -2;
  if (OUT_spaces(gsv, out, indent) < 0 || OUT_puts(gsv, out, "}") < 0) return -2;
  return 0;
}

int CdbWriteKeys(Gsv* gsv, CdbNode* tree, CdbNode* first, const CdbDef* const* keys, OutWriter* out,
                 int indent) {
  // The key table sets the order of the output, not the tree: each row scans the whole sibling
  // list, and a node that matches no row is not written.
  return EachKey(keys, [&](const CdbDef* k) {
    for (CdbNode* n = first; n != nullptr; n = n->next) {
      if (!Written(n) || gsv->lng.fold_compare(gsv, n->name, k->name) != 0) continue;
      if (CdbWriteNode(gsv, tree, n, k, out, indent, false) != 0) return -2;
    }
    return 0;
  });
}

int CdbWriteTree(Gsv* gsv, CdbNode* tree, const CdbDef* const* keys, OutWriter* out) {
  if (OUT_puts(gsv, out, "$control: 1") < 0) return -2;
  if (CdbWriteKeys(gsv, tree, tree->child, keys, out, 0) != 0) return -2;
  return OUT_puts(gsv, out, "$$") < 0 ? -2 : 0;
}

int IO_accessmode(Gsv*, const char* path, int mode) {
  // Asking for neither access gives -2, apart from the -1 for a path that is null or fails the
  // test. With both bits set, both rights are needed.
  if ((mode & (kAccessWrite | kAccessRead)) == 0) return -2;
  if (path == nullptr) return -1;
  int how = 0;
  if (mode & kAccessWrite) how |= W_OK;
  if (mode & kAccessRead) how |= R_OK;
  // Paths keep their '/' separators here.
  return access(path, how) == 0 ? 0 : -1;
}

int InStreamGetText(Gsv*, InStream* s) {
  if (s->ended) return -1;
  int c;
  // -2 marks an empty slot because -1 can be held there: a CR at the very end reads the end of the
  // stream ahead.
  if (s->pending != -2) {
    c = s->pending;
    s->pending = -2;
  } else {
    c = s->getc(s);
  }
  if (c == '\r') {
    const int next = s->getc(s);
    // CR LF and a lone CR both become one newline. For CR CR LF the second CR is held back, then
    // pairs with the LF, giving two newlines.
    if (next != '\n') s->pending = next;
    return '\n';
  }
  if (c == kCtrlZ || c < 0) {
    s->ended = true;
    return -1;
  }
  return c;
}
