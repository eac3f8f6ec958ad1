/*
 * Checks a configuration tree against definition lists and leaves behind the flags, keys and
 * converted values that the tree's readers rely on. CDB_define hands the definitions one by one to
 * CheckOneDef, which settles repeated or absent nodes and passes the remaining ones to
 * CDB_checknode; that parses the values and calls CDB_define again for the children. CDB_unused
 * needs the kCdbSet flags of a finished check. CDB_usage walks the same lists to print them, and
 * STR_escape is a separate text helper.
 */
#include "fulltext/runtime/cdb_check.h"

#include <cstring>
#include <vector>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/str_format.h"

namespace {

bool IsSet(const CdbNode* n) { return (n->flags & kCdbSet) != 0; }

// Calls fn for every definition of a list, following continuations.
template <typename Fn>
bool EachDef(const CdbDef* const* defs, Fn fn, int depth = 0) {
  // Depth 16 is still walked; below that a branch ends as if empty, which stops a list that
  // continues into itself.
  if (defs == nullptr || depth > 16) return true;
  for (const CdbDef* const* d = defs; *d != nullptr; d++) {
    if ((*d)->name == nullptr) {
      if (!EachDef((*d)->children, fn, depth + 1)) return false;
      continue;
    }
    if (!fn(*d)) return false;
  }
  return true;
}

bool Defined(Gsv* gsv, const CdbDef* const* defs, const char* name) {
  bool found = false;
  EachDef(defs, [&](const CdbDef* d) {
    if (gsv->lng.fold_compare(gsv, d->name, name) == 0) found = true;
    return !found;
  });
  return found;
}

// The last kind repeats: with two kinds, positions 0, 1, 2 and 5 give kinds 0, 1, 1 and 1. Null
// means the text is kept unconverted.
const CdbKind* KindAt(const CdbDef* def, int position) {
  if (def->kinds == nullptr || def->kinds[0] == nullptr) return nullptr;
  const CdbKind* kind = def->kinds[0];
  for (int i = 1; i <= position && def->kinds[i] != nullptr; i++) kind = def->kinds[i];
  return kind;
}

int KindCount(const CdbDef* def) {
  int n = 0;
  while (def->kinds != nullptr && def->kinds[n] != nullptr) n++;
  return n;
}

int BadNode(Gsv* gsv, const CdbNode* node) {
  MSG_push(gsv, kMsgError, kMsgCheckAt, node->source_name != nullptr ? node->source_name : "",
           static_cast<int>(node->line));
  return -2;
}

// Copies the name and the default texts into the tree, one value per listed kind, then runs the
// ordinary check, so a default text that its kind refuses fails like one from a file.
int CreateDefault(Gsv* gsv, CdbNode* root, CdbNode* parent, const CdbDef* def) {
  char* name = CDB_strdup(gsv, root, def->name);
  CdbNode* node = name != nullptr ? CDB_append(gsv, root, parent, name) : nullptr;
  if (node == nullptr) return MSG_push(gsv, kMsgError, kMsgCdbNoMemory), -2;
  node->key = def->key;
  const int n = KindCount(def);
  // The count includes the name: two kinds ask for 3 and get two values.
  if (n > 0 && CDB_setcount(gsv, root, node, n + 1) != 0) return -2;
  for (int i = 0; i < n; i++) {
    const char* text = def->kinds[i]->default_text != nullptr ? def->kinds[i]->default_text : "";
    node->values[i].text = CDB_strdup(gsv, root, text);
    if (node->values[i].text == nullptr) return -2;
    node->values[i].length = static_cast<int16_t>(std::strlen(text));
  }
  node->flags |= kCdbDefault;
  return CDB_checknode(gsv, root, node, def);
}

int CheckOneDef(Gsv* gsv, CdbNode* root, CdbNode* parent, const CdbDef* def) {
  std::vector<CdbNode*> matches;
  for (CdbNode* c = parent->child; c != nullptr; c = c->next) {
    if (c->name == nullptr || (c->flags & kCdbDuplicate) != 0) continue;
    if (gsv->lng.fold_compare(gsv, c->name, def->name) == 0) matches.push_back(c);
  }
  if (matches.empty()) {
    // Required is tested before create, so a definition with both flags still fails when absent.
    if (def->flags & kDefRequired) {
      if (parent != root) {
        MSG_push(gsv, kMsgError, kMsgRequiredIn, def->name, parent->name != nullptr ? parent->name : "",
                 static_cast<int>(parent->line));
      } else {
        MSG_push(gsv, kMsgError, kMsgRequiredTop, def->name);
      }
      return -2;
    }
    if (def->flags & kDefCreate) return CreateDefault(gsv, root, parent, def);
    return 0;
  }
  // A node made from a default gives way to a real one.
  if (matches.size() > 1) {
    std::vector<CdbNode*> real;
    for (CdbNode* m : matches) {
      if ((m->flags & kCdbDefault) != 0) {
        // Without a name the node stays linked but no longer matches here, in CDB_find or in the
        // unknown-key tests.
        m->name = nullptr;
        m->flags &= static_cast<uint16_t>(~kCdbSet);
      } else {
        real.push_back(m);
      }
    }
    if (!real.empty()) matches.swap(real);
  }
  if ((def->flags & kDefUnique) && matches.size() > 1) {
    MSG_push(gsv, kMsgError, kMsgUniqueTwice, def->name);
    return BadNode(gsv, matches[1]);
  }
  // First-wins is tested ahead of repeat. The losers keep their names and are told apart by the
  // duplicate flag, which the unknown-key tests skip.
  if (def->flags & kDefFirstWins) {
    for (size_t i = 1; i < matches.size(); i++) {
      matches[i]->flags |= kCdbDuplicate;
      matches[i]->flags &= static_cast<uint16_t>(~kCdbSet);
    }
    matches.resize(1);
  } else if ((def->flags & (kDefRepeat | kDefUnique)) == 0) {
    // With neither repeat nor unique the last one wins: of three nodes the first two lose their
    // names and the third is kept.
    for (size_t i = 0; i + 1 < matches.size(); i++) {
      matches[i]->name = nullptr;
      matches[i]->flags &= static_cast<uint16_t>(~kCdbSet);
    }
    matches.erase(matches.begin(), matches.end() - 1);
  }
  for (CdbNode* m : matches) {
    // A node already set under this key is left alone, children included, so definitions can be
    // applied again without a second conversion.
    if (IsSet(m) && m->key == def->key) continue;
    if (CDB_checknode(gsv, root, m, def) != 0) return -2;
  }
  return 0;
}

}  // namespace

int CDB_define(Gsv* gsv, CdbNode* root, CdbNode* parent, const CdbDef* const* defs) {
  int result = 0;
  EachDef(defs, [&](const CdbDef* d) {
    result = CheckOneDef(gsv, root, parent, d);
    return result == 0;
  });
  return result;
}

int CDB_checknode(Gsv* gsv, CdbNode* root, CdbNode* node, const CdbDef* def) {
  if (node->count > def->max_values) {
    MSG_push(gsv, kMsgError, kMsgTooManyValues, node->name, def->max_values);
    return BadNode(gsv, node);
  }
  // A key named on the command line without a value ("/_pref=datefmt") is
  // made without one; it sets nothing and is not short of values.
  const bool bare_argument = node->count == 0 && node->source == kCdbFromArgs;
  if (node->count < def->min_values && !bare_argument) {
    MSG_push(gsv, kMsgError, kMsgTooFewValues, node->name, def->min_values);
    return BadNode(gsv, node);
  }
  for (int i = 0; i < node->count; i++) {
    const CdbKind* kind = KindAt(def, i);
    CdbValue& v = node->values[i];
    if (kind == nullptr) {
      v.value = reinterpret_cast<intptr_t>(v.text);
      continue;
    }
    const char* text = v.text != nullptr ? v.text : "";
    if (CDB_kindparse(gsv, kind->kind, root, node, kind->param, text, static_cast<int>(std::strlen(text)),
                      &v.value) != 0) {
      return BadNode(gsv, node);
    }
  }
  node->flags |= kCdbSet | kCdbChanged;
  node->key = def->key;
  if (def->children != nullptr && CDB_define(gsv, root, node, def->children) != 0) return -2;
  if (def->flags & kDefAllSet) {
    // Children without a definition become visible to the readers too, though no kind parser ran
    // on their values.
    for (CdbNode* c = node->child; c != nullptr; c = c->next) c->flags |= kCdbSet;
  } else if ((def->flags & kDefAnyChild) == 0) {
    for (CdbNode* c = node->child; c != nullptr; c = c->next) {
      // Set, dropped and duplicate children are settled already; any other named child must be
      // known. A null child list knows no name, so it refuses them.
      if (IsSet(c) || c->name == nullptr || (c->flags & kCdbDuplicate) != 0) continue;
      if (Defined(gsv, def->children, c->name)) continue;
      MSG_push(gsv, kMsgError, kMsgUnknownKey, c->name);
      return BadNode(gsv, c);
    }
  }
  return 0;
}

bool CDB_unused(Gsv* gsv, CdbNode* root) {
  bool any = false;
  for (CdbNode* c = root->child; c != nullptr; c = c->next) {
    if (c->name == nullptr || *c->name == 0 || IsSet(c) || (c->flags & kCdbDuplicate) != 0) continue;
    MSG_push(gsv, kMsgWarn, kMsgUnusedKey, c->name);
    any = true;
  }
  return any;
}

namespace {

int WriteOut(Gsv* gsv, void* argument, const char* text) {
  return OUT_write(gsv, static_cast<OutWriter*>(argument), text, std::strlen(text));
}

}  // namespace

int CDB_usage(Gsv* gsv, CdbNode* root, const CdbDef* const* defs) {
  auto* r = reinterpret_cast<CdbRoot*>(root);
  OutWriter* w = r->usage;
  if (w == nullptr) return 0;
  OUT_write(gsv, w, "#\n", 2);
  int listed = 0;
  EachDef(defs, [&](const CdbDef* d) {
    if (d->name[0] == '_' && r->usage_flag == 0) return true;
    // Describing an enumeration may number a new table. If the count goes from 2 to 3 here, the
    // loop below prints the one table at slot 2 as number 3.
    const int before = r->enum_count;
    OUT_printf(gsv, w, "%s:", d->name);
    const int n = KindCount(d);
    for (int i = 0; i < n; i++) {
      OUT_write(gsv, w, " ", 1);
      CDB_kinddescribe(gsv, root, d->kinds[i], WriteOut, w);
    }
    OUT_write(gsv, w, "\n", 1);
    for (int i = before; i < r->enum_count; i++) CDB_kindlist(gsv, 3, i + 1, r->enum_tables[i], WriteOut, w);
    listed++;
    return true;
  });
  return listed;
}

// A caller with longer text can go on from the returned pointer; it points at the ending zero once
// all is copied.
const char* STR_escape(Gsv*, char* out, size_t size, const char* text) {
  // At most size - 1 characters and the ending zero. An escape is written
  // only while five places remain, so it is never cut in half.
  if (size < 2) {
    if (size == 1) out[0] = 0;
    return text;
  }
  const size_t limit = size - 1;
  size_t n = 0;
  const char* p = text;
  while (*p != 0 && n < limit) {
    const auto c = static_cast<uint8_t>(*p);
    if ((c >= 1 && c <= 31) || c == '"' || c == '\'' || c == '\\' || c == 127 || c == 255) {
      // The longest escape is a backslash and three digits, plus the ending zero: with size 10 an
      // escape may start at 5 but not at 6. The shorter escapes obey the same limit.
      if (n + 5 > size) break;
      out[n++] = '\\';
      switch (c) {
        case '\b':
          out[n++] = 'b';
          break;
        case '\t':
          out[n++] = 't';
          break;
        case '\n':
          out[n++] = 'n';
          break;
        case '\v':
          out[n++] = 'v';
          break;
        case '\f':
          out[n++] = 'f';
          break;
        case '\r':
          out[n++] = 'r';
          break;
        case '"':
        case '\'':
        case '\\':
          out[n++] = static_cast<char>(c);
          break;
        default:
          // Three octal digits are written in full, so a digit that follows in the text cannot be
          // taken into the escape: 27 becomes 033 and 255 becomes 377.
          out[n++] = static_cast<char>('0' + (c >> 6));
          out[n++] = static_cast<char>('0' + ((c >> 3) & 7));
          out[n++] = static_cast<char>('0' + (c & 7));
      }
    } else {
      out[n++] = static_cast<char>(c);
    }
    p++;
  }
  out[n] = 0;
  return p;
}
