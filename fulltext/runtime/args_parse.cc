/*
 * Turns a command line into an array of values that runs parallel to the caller's option table,
 * shrinking the argument vector in place as options are recognised. ArgsParse walks the vector
 * once, has MatchDash or MatchSlash turn an argument into a table index, converts the text with
 * ValueOf and closes the gap with RemoveArgs. Options still unset after the walk are looked up in
 * the environment, so the command line wins. Text results are plain pointers, so the argument
 * strings and the environment must outlive the values.
 */
#include "fulltext/runtime/args_parse.h"

#include <cstring>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"

namespace {

constexpr char kEnvPrefix[] = "srk10";
constexpr int kUsageLine = 128;

const char* KindName(int kind) {
  switch (kind) {
    case kArgNumber:
      return "int";
    case kArgLong:
      return "long";
    case kArgText:
      return "str";
    case kArgFileName:
      return "fname";
    case kArgOpt:
      return "opt";
    default:
      return "";
  }
}

bool Hidden(const ArgsOption& o) { return o.name != nullptr && o.name[0] == '_'; }

int Upper(Gsv* gsv, int c) { return gsv->lng.toupper[static_cast<uint8_t>(c)]; }

// Shifts the tail down together with the null at argv[argc], so the vector must have that slot.
// With argc 4, at 1 and n 2, argv[3] moves to 1, the null to 2, and argc becomes 2.
void RemoveArgs(int* argc, char** argv, int at, int n) {
  for (int i = at; i + n <= *argc; i++) argv[i] = argv[i + n];
  *argc -= n;
}

intptr_t ValueOf(const ArgsOption& o, const char* text) {
  if (o.kind == kArgNumber || o.kind == kArgLong) return STR_atol(text);
  return reinterpret_cast<intptr_t>(text);
}

// The option a "-" argument names, or -1.
int MatchDash(Gsv* gsv, int count, const ArgsOption* options, const char* arg) {
  const char* body = arg + 1;
  bool hidden = *body == '_';
  const char* letter_part = hidden ? body + 1 : body;
  // A lone character, after an optional '_', is looked up among the short letters and does not
  // fall back to the names. The '_' must agree with the table: "-_d" finds a hidden option, "-d" a
  // visible one.
  if (letter_part[0] != 0 && letter_part[1] == 0) {
    for (int i = 0; i < count; i++) {
      if (options[i].letter != 0 && Upper(gsv, options[i].letter) == Upper(gsv, letter_part[0]) &&
          Hidden(options[i]) == hidden) {
        return i;
      }
    }
    return -1;
  }
  for (int i = 0; i < count; i++) {
    if (options[i].name != nullptr && gsv->lng.fold_compare(gsv, options[i].name, body) == 0) return i;
  }
  return -1;
}

// The option a "/" argument names (over the length of the name up to '='), or -1.
int MatchSlash(Gsv* gsv, int count, const ArgsOption* options, const char* body, size_t len) {
  for (int i = 0; i < count; i++) {
    // Equal length is required first, so a shortened name such as "/COU=5" does not match COUNT.
    if (options[i].name != nullptr && std::strlen(options[i].name) == len &&
        gsv->lng.fold_compare_n(gsv, options[i].name, body, len) == 0) {
      return i;
    }
  }
  return -1;
}

}  // namespace

int ArgsIsOption(const char* a) {
  if (a == nullptr) return 0;
  return (a[0] == '-' && a[1] != 0) || std::strcmp(a, "/?") == 0;
}

void ArgsUsage(Gsv* gsv, int count, const ArgsOption* options, char style, int show_hidden) {
  MSG_display(gsv, "Args:\n", 1);
  char line[kUsageLine + 1];
  for (int i = 0; i < count; i++) {
    const ArgsOption& o = options[i];
    if (o.name == nullptr || (Hidden(o) && !show_hidden)) continue;
    int n;
    if (o.kind == kArgFlag) {
      n = STR_sprintf(gsv, line, sizeof line, "  %c%s", style, o.name);
    } else if (style == '/') {
      n = STR_sprintf(gsv, line, sizeof line, "  /%s=<%s>", o.name, KindName(o.kind));
    } else {
      n = STR_sprintf(gsv, line, sizeof line, "  -%s <%s>", o.name, KindName(o.kind));
    }
    if (n < 0) n = 0;
    if (style == '-' && o.letter != 0) {
      // The letters line up at column 24: "  -COUNT <int>" is 14 characters, so 10 blanks are
      // added. A longer entry gets no padding.
      int pad = 24 - n;
      if (pad < 0) pad = 0;
      STR_sprintf(gsv, line + n, static_cast<long>(sizeof line) - n,
                  Hidden(o) ? "%*s (-_%c)\n" : "%*s  (-%c)\n", pad, "", o.letter);
    } else {
      STR_sprintf(gsv, line + n, static_cast<long>(sizeof line) - n, "\n");
    }
    MSG_display(gsv, line, 1);
  }
}

int ArgsParse(Gsv* gsv, int* argc, char*** argv_ptr, int count, const ArgsOption* options,
              ArgsValue* values) {
  for (int i = 0; i < count; i++) values[i] = ArgsValue{};
  char** argv = *argv_ptr;
  int i = 1;
  // Set by an unknown dash option: the plain argument after it may be its value and is stepped
  // over instead of ending the walk.
  bool after_unknown = false;
  while (argv != nullptr && i < *argc && argv[i] != nullptr) {
    char* arg = argv[i];
    if (arg[0] == '-' && arg[1] != 0) {
      if (std::strcmp(arg, "-?") == 0 || std::strcmp(arg, "-_?") == 0) {
        ArgsUsage(gsv, count, options, '-', arg[1] == '_');
        RemoveArgs(argc, argv, i, 1);
        continue;
      }
      int k = MatchDash(gsv, count, options, arg);
      if (k < 0) {
        after_unknown = true;
        i++;
        continue;
      }
      after_unknown = false;
      if (values[k].set) return -2;
      int used = 1;
      if (options[k].kind == kArgFlag) {
        values[k].value = 1;
      } else {
        const char* v = i + 1 < *argc ? argv[i + 1] : nullptr;
        // A value may not start with '-', so a negative number needs the slash form, as in
        // "/COUNT=-5".
        if (v == nullptr || v[0] == '-') return -2;
        values[k].value = ValueOf(options[k], v);
        used = 2;
      }
      values[k].set = 1;
      // The next argument has moved into slot i, so i stays as it is.
      RemoveArgs(argc, argv, i, used);
      continue;
    }
    if (arg[0] == '/' && arg[1] != 0) {
      if (std::strcmp(arg, "/?") == 0 || std::strcmp(arg, "/_?") == 0) {
        ArgsUsage(gsv, count, options, '/', arg[1] == '_');
        RemoveArgs(argc, argv, i, 1);
        continue;
      }
      const char* body = arg + 1;
      const char* eq = std::strchr(body, '=');
      size_t len = eq != nullptr ? static_cast<size_t>(eq - body) : std::strlen(body);
      int k = MatchSlash(gsv, count, options, body, len);
      // A flag must come without '=', a valued option with '=' and at least one character after
      // it. Other slash arguments stay in the vector and the walk goes on.
      bool takes =
          k >= 0 && ((options[k].kind == kArgFlag) == (eq == nullptr)) && (eq == nullptr || eq[1] != 0);
      if (!takes) {
        after_unknown = false;
        i++;
        continue;
      }
      if (values[k].set) return -2;
      values[k].set = 1;
      values[k].value = eq == nullptr ? 1 : ValueOf(options[k], eq + 1);
      RemoveArgs(argc, argv, i, 1);
      continue;
    }
    // A plain argument: the value of an unknown option, or the end of the options.
    if (!after_unknown) break;
    after_unknown = false;
    i++;
  }
  for (int k = 0; k < count; k++) {
    // For a flag the mere presence of the variable counts, whatever its text. COUNT is looked up
    // as SRK10COUNT and _DEBUG as SRK10_DEBUG.
    if (values[k].set || options[k].name == nullptr) continue;
    char name[96];
    size_t n = 0;
    for (const char* p = kEnvPrefix; *p && n < sizeof name - 1; p++)
      name[n++] = static_cast<char>(Upper(gsv, *p));
    for (const char* p = options[k].name; *p && n < sizeof name - 1; p++)
      name[n++] = static_cast<char>(Upper(gsv, *p));
    name[n] = 0;
    const char* env = UTL_getenv(gsv, name);
    if (env == nullptr) continue;
    values[k].set = 1;
    values[k].value = options[k].kind == kArgFlag ? 1 : ValueOf(options[k], env);
  }
  return 0;
}
