// The "$" template expander of control files, date templates and paths.
//
// References: "$name", "${name}", "${name+offset}", "${name?if-set:}",
// "${name:default}", and a printf-style format in parentheses after the '$'
// ("$(%5s)name"). A name is up to 63 letters, digits, '-', '_' or '$'. The
// format may come from configuration: it is applied to the value through the
// engine's typed formatter with the value as its only argument, so it can
// print that value (as text, or as a number for d/i/u/o/x/X) and nothing else;
// any other conversion is an invalid format, reported, and the value is
// dropped.
#ifndef FULLTEXT_RUNTIME_STR_EXPAND_H_
#define FULLTEXT_RUNTIME_STR_EXPAND_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

// One variable of a table (ended by a null name). `value` caches the getter's
// result; a converter also marks the value as a path.
struct ExpandVar {
  const char* name;
  const char* value;
  const char* (*getter)(Gsv*, void* argument);
  const char* (*converter)(Gsv*, void* argument);
  void* argument;
};

// Lookup callback: writes the value of `name` at `out` (room bytes, NUL
// included) and returns 0 (a text) or 1 (a path), or a negative number when it
// does not know the name.
using ExpandLookup = int (*)(Gsv*, void* argument, const char* name, char* out, size_t room);

// 0 when every reference was resolved, 1 when some were left as they stood,
// -2 when the output reached size - 1 characters (it may be cut). Value order:
// the table, the callback, the dollar value for "$$", the environment, the
// default text.
int STR_expand(Gsv* gsv, const char* text, char* out, size_t size, const char* dollar, ExpandVar* table,
               ExpandLookup lookup, void* argument);

#endif  // FULLTEXT_RUNTIME_STR_EXPAND_H_
