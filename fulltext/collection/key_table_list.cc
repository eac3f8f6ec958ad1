// The syntax summary of a control-file key table.
#include "fulltext/collection/key_table_list.h"

#include <string>

namespace {

constexpr uint16_t kKeySimple = 0x04;
constexpr uint16_t kKeyPrintName = 0x08;

const char* KindName(int kind) {
  switch (kind) {
    case 0:
      return "<text>";
    case 2:
      return "<number>";
    case 3:
      return "<enum>";
    default:
      return "<value>";
  }
}

// The keys of a list, following continuation entries (a null name).
template <class F>
void EachKey(const CdbDef* const* list, F f, int depth = 0) {
  // A null list counts as empty, so callers can pass the children of a key that has none. Only
  // continuation entries raise the depth; past 8 the descent stops, which ends a chain of
  // continuations that leads back to itself.
  if (list == nullptr || depth > 8) return;
  for (const CdbDef* const* p = list; *p != nullptr; p++) {
    if ((*p)->name == nullptr) {
      EachKey((*p)->children, f, depth + 1);
    } else {
      f(*p);
    }
  }
}

// Decides whether a key fits on one "/name" line under its parent. Asking EachKey, not just
// testing the pointer, makes a child list with nothing but empty continuations count as no
// children.
bool Simple(const CdbDef* d) {
  bool children = false;
  EachKey(d->children, [&](const CdbDef*) { children = true; });
  return (d->flags & kKeySimple) && d->max_values <= 1 && !children;
}

struct Lister {
  Gsv* gsv;
  KeyListOutput* out;
  EnumTab enums{};
  const CdbDef* const* top;

  void Line(const std::string& text) { OUT_puts(gsv, out->writer, text.c_str()); }

  // " Optional:" before the first value that is not required, then each
  // value's type and its bracketed name.
  std::string Values(const CdbDef* d, bool simple_form) {
    std::string s;
    // Without a maximum the minimum sets the count, and i then never reaches min_values, so no "
    // Optional:" appears. With a minimum of 1 and a maximum of 2 it comes before the second value.
    const int n = d->max_values > 0 ? d->max_values : d->min_values;
    for (int i = 0; i < n; i++) {
      if (i == d->min_values) s += " Optional:";
      if (simple_form) s += " =";
      s += ' ';
      const CdbKind* kind = nullptr;
      if (d->kinds != nullptr) {
        // The kinds may be fewer than the values: k stops at the last one, which then serves the
        // remaining values. With one kind, i = 1 still gives k = 0.
        int k = 0;
        while (k < i && d->kinds[k] != nullptr && d->kinds[k + 1] != nullptr) k++;
        kind = d->kinds[k];
      }
      if (kind != nullptr && kind->kind == 3) {
        s += "<enum" +
             std::to_string(EnumTabIndex(gsv, &enums, reinterpret_cast<const CdbEnum*>(kind->param))) + ">";
      } else {
        s += KindName(kind != nullptr ? kind->kind : 0);
      }
      if ((d->flags & kKeyPrintName) && kind != nullptr && kind->default_text != nullptr) {
        s += "[" + std::string(kind->default_text) + "]";
      }
    }
    return s;
  }

  void List(const CdbDef* const* table, int depth) {
    EachKey(table, [&](const CdbDef* d) {
      if (d->name[0] == '_' && !out->private_keys) return;
      // The parent has already written its simple children as "/name" lines. At depth 0 there is
      // no parent, so a simple key gets a line of its own.
      if (depth > 0 && Simple(d)) return;
      const std::string indent(static_cast<size_t>(depth) * 2, ' ');
      // Going down into the top table again would never end, so "<self>" stands for it.
      if (d->children == top && depth > 0) {
        Line(indent + "<self>");
        return;
      }
      std::string head = indent;
      if (d->name[0] != 0) head += std::string(d->name) + ":";
      Line(head + Values(d, false));
      bool nested = false;
      // This pass writes the simple children and notes whether others remain; only those need the
      // braces and the recursive call.
      EachKey(d->children, [&](const CdbDef* c) {
        if (!Simple(c)) {
          nested = true;
          return;
        }
        if (c->name[0] == '_' && !out->private_keys) return;
        std::string line = indent + "  /" + c->name;
        if (c->max_values > 0) line += Values(c, true);
        Line(line);
      });
      if (nested) {
        Line(indent + "{");
        if (d->children == top) {
          Line(indent + "  <self>");
        } else {
          List(d->children, depth + 1);
        }
        Line(indent + "}");
      }
      if (d->flags & kDefRepeat) Line(indent + "...");
    });
  }
};

}  // namespace

int EnumTabIndex(Gsv*, EnumTab* list, const CdbEnum* table) {
  // Tables are matched by address, so two tables with equal contents get two numbers.
  for (int i = 0; i < list->count; i++) {
    if (list->tables[i] == table) return i + 1;
  }
  if (list->count >= kEnumTabMax) return 0;
  list->tables[list->count++] = table;
  return list->count;
}

int KeyTableList(Gsv* gsv, KeyListOutput* output, const CdbDef* const* table) {
  if (output == nullptr || output->writer == nullptr) return 0;
  Lister l{gsv, output, {}, table};
  l.Line("#");
  l.List(table, 0);
  // This has to follow List, which fills the table through Values; i + 1 gives the same numbers
  // that the key lines show.
  for (int i = 0; i < l.enums.count; i++) {
    std::string line = "<enum" + std::to_string(i + 1) + ">:";
    for (const CdbEnum* e = l.enums.tables[i]; e != nullptr && e->name != nullptr; e++)
      line += " " + std::string(e->name);
    l.Line(line);
  }
  return l.enums.count;
}
