// The engine's command-line option parser, shared by the task start, the
// tool back ends and the filters.
//
// Options are "-name value", "-letter value", "-flag", "/name=value" and
// "/flag"; recognised options and their values are removed from the argument
// vector, unknown ones are left in place. An option not given takes its value
// from the environment variable "srk10" followed by its name in upper case.
// Text values point into the argument vector or the environment; nothing is
// copied.
#ifndef FULLTEXT_RUNTIME_ARGS_PARSE_H_
#define FULLTEXT_RUNTIME_ARGS_PARSE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

// Value types of an option.
enum ArgKind : int {
  kArgFlag = -1,
  kArgNumber = -2,
  kArgLong = -3,
  kArgText = -4,
  kArgFileName = -5,
  kArgOpt = -6,
};

struct ArgsOption {
  int letter;        // short option letter, 0 for none
  const char* name;  // long name; a leading '_' marks a hidden option
  int kind;          // ArgKind
};

// The value of an option; a number or a text, carried pointer-sized.
struct ArgsValue {
  uint32_t set;  // 1 when given
  intptr_t value;
  const char* text() const { return reinterpret_cast<const char*>(value); }
};

// 0, or -2 for an option given twice or a valued option without its value
// (missing, or beginning with '-'). "-?" and "/?" print the usage.
int ArgsParse(Gsv* gsv, int* argc, char*** argv, int count, const ArgsOption* options, ArgsValue* values);
// Prints the option list in '-' or '/' style; hidden options only when asked.
void ArgsUsage(Gsv* gsv, int count, const ArgsOption* options, char style, int show_hidden);
// 1 when the argument is '-' followed by at least one character, or "/?".
int ArgsIsOption(const char* argument);

#endif  // FULLTEXT_RUNTIME_ARGS_PARSE_H_
