/*
 * Keeps the fixed table of query operators and answers questions about an operator code, whose low
 * byte is a row of the table and whose higher bits are modifiers. Classes, arity, precedence and
 * nesting come straight from the rows. Names go through a per-task table, built on first use from
 * the message database, in which an alias can cover the display name. OpName writes a code as text
 * such as "<Many><Stem>", and OpLookup reads such text back through the same names. OpTableInit
 * hands the lookup to the preferences and the phrase matcher to the comparison code.
 */
#include "fulltext/query/op_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fulltext/query/lng_files.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/op_compare.h"

namespace {

// One operator, found by its position in kOps. Message is the number of its display text, and
// allowed and mod_bit use the same modifier bits, so the two can be tested against each other
// directly.
struct OpRow {
  const char* name;
  int16_t message;
  int16_t precedence;
  int16_t op_class;
  int16_t arity;
  int16_t arg_kind;
  int16_t allowed;  // modifier bits the operator accepts
  int16_t mod_bit;  // non-zero on the four modifier rows
};

// These are unions of the mod_bit values of the rows Not, Case, Many and Order: 0xC00 is Many with
// Order, 0x300 Not with Case, 0x600 Case with Many.
constexpr int16_t kMN = 0x400, kMO = 0xC00, kNC = 0x300, kCM = 0x600, kOr = 0x800;

// The position of a row is its operator code, so a row moved or inserted in the middle changes the
// meaning of every code after it. The literal row numbers 2, 3, 4 and 44 used below depend on it
// too.
constexpr OpRow kOps[kOpRows] = {
    {"None", 128, 0, 0, 0, 0, 0, 0},         {"_Assign", 129, 80, 0, 0, 0, 0, 0},
    {"Not", 130, 75, 0, 0, 0, 0, 0x100},     {"Case", 131, 75, 0, 0, 0, 0, 0x200},
    {"Many", 132, 75, 0, 0, 0, 0, 0x400},    {"Accrue", 133, 70, 1, 8, 0, 0, 0},
    {"Or", 134, 70, 1, 8, 0, 0, 0},          {"_Average", 135, 70, 1, 8, 4, 0, 0},
    {"And", 136, 70, 1, 8, 0, 0, 0},         {"_System", 137, 60, 0, 0, 5, 0, 0},
    {"_Sql", 138, 60, 0, 0, 5, 0, 0},        {"All", 139, 50, 2, 1, 0, kMO, 0},
    {"Paragraph", 140, 45, 2, 1, 0, kMO, 0}, {"Sentence", 141, 40, 2, 1, 0, kMO, 0},
    {"Phrase", 142, 30, 2, 1, 0, kMO, 0},    {"Any", 143, 25, 2, 1, 0, kMN, 0},
    {"Topic", 144, 20, 0, 0, 0, 0, 0},       {"Field", 145, 20, 0, 0, 0, 0, 0},
    {"Word", 146, 10, 3, 1, 1, kCM, 0},      {"Stem", 147, 10, 3, 1, 1, kMN, 0},
    {"Soundex", 148, 10, 3, 1, 1, kMN, 0},   {"Thesaurus", 149, 10, 3, 1, 3, kMN, 0},
    {"Wildcard", 150, 10, 3, 1, 1, kCM, 0},  {"=", 151, 55, 4, 1, 1, kNC, 0},
    {">", 152, 55, 4, 1, 1, kNC, 0},         {"<", 153, 55, 4, 1, 1, kNC, 0},
    {">=", 154, 55, 4, 1, 1, kNC, 0},        {"<=", 155, 55, 4, 1, 1, kNC, 0},
    {"Substring", 156, 55, 4, 1, 1, kNC, 0}, {"Starts", 157, 55, 4, 1, 1, kNC, 0},
    {"Ends", 158, 55, 4, 1, 1, kNC, 0},      {"Matches", 159, 55, 4, 1, 1, kNC, 0},
    {"_Sec", 160, 55, 4, 1, 1, kNC, 0},      {"Through", 161, 55, 4, 1, 1, kNC, 0},
    {"Contains", 162, 55, 4, 1, 1, kNC, 0},  {"Typo", 168, 10, 3, 1, 3, kMN, 0},
    {"Suggest", 167, 10, 3, 1, 3, kMN, 0},   {"_Leaf", 164, 10, 0, 0, 0, 0, 0},
    {"_Comb", 165, 70, 0, 0, 0, 0, 0},       {"_Phrs", 166, 30, 0, 0, 0, 0, 0},
    {"Near", 169, 35, 2, 8, 0, kOr, 0},      {"Recent", 170, 55, 0, 8, 5, 0, 0},
    {"_ZoneType", 172, 48, 0, 1, 0, kMO, 0}, {"In", 171, 48, 2, 1, 0, kMN, 0},
    {"Order", 173, 75, 0, 0, 0, 0, 0x800},   {"Sum", 174, 70, 1, 8, 0, 0, 0},
    {"Product", 175, 70, 1, 8, 0, 0, 0},     {"Complement", 176, 70, 1, 8, 8, 0, 0},
    {"YesNo", 177, 70, 1, 8, 8, 0, 0},
};

// The engine's own wording of messages 128..177, used where the message
// database holds no text. They are the words OpLookup accepts.
const char* DefaultText(int message) {
  // Searched by number because messages do not follow row order: Typo has 168 and the next row,
  // Suggest, 167.
  for (const OpRow& r : kOps) {
    if (r.message == message) return r.name;
  }
  return nullptr;
}

// This word and the next are extra spellings that OpLookup accepts for Any and Field; OpName does
// not produce them on its own.
constexpr char kWordgroup[] = "Wordgroup";
constexpr char kFilter[] = "Filter";
constexpr char kNotEqual[] = "!=";
constexpr int kColour = 0x3A;

// Display texts are owned by the task heap. An alias is either a heap copy or a pointer into kOps,
// and alias_owned tells which may be freed.
struct OpNameTable {
  char* display[kOpRows];
  const char* alias[kOpRows];
  bool alias_owned[kOpRows];
  // OpName takes the four result buffers in turn, so a returned name lasts until the fourth call
  // after it.
  uint32_t ring;
  char result[4][kOpNameSize];
};

// Modifier bits are ignored, and a low byte beyond the table reads as the row None.
const OpRow& Row(OpCode code) {
  const unsigned row = code & 0xFF;
  return kOps[row < kOpRows ? row : 0];
}

OpNameTable* Names(Gsv* gsv) { return static_cast<OpNameTable*>(gsv->op_names); }

// The text a row reads as: its alias when set, else its display name.
const char* Shown(OpNameTable* t, int row) {
  return t->alias[row] != nullptr ? t->alias[row] : t->display[row];
}

void DropAlias(Gsv* gsv, OpNameTable* t, int row) {
  if (t->alias_owned[row]) HEAP_free(gsv, gsv->heap, const_cast<char*>(t->alias[row]));
  t->alias[row] = nullptr;
  t->alias_owned[row] = false;
}

void Append(char* out, const char* text) {
  const size_t used = std::strlen(out);
  // At least the terminator's byte is left, so a text too long for the buffer is cut, not written
  // past its end.
  std::snprintf(out + used, kOpNameSize - used, "%s", text);
}

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
bool IsBlank(Gsv* gsv, char c) { return (gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace) != 0; }

bool AllDigits(const char* word, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    if (word[i] < '0' || word[i] > '9') return false;
  }
  return true;
}

bool SameWord(Gsv* gsv, const char* word, size_t n, const char* name) {
  // Lengths are compared first, so "An" does not pass as the start of "And".
  return name != nullptr && std::strlen(name) == n && gsv->lng.fold_compare_n(gsv, word, name, n) == 0;
}

uint32_t PrefLookup(Gsv* gsv, const char* name) { return OpLookup(gsv, name, nullptr); }
bool PrefAllowsMany(Gsv*, uint32_t code) { return (Row(code).allowed & kOpMany) != 0; }
const PrefOpTable kPrefTable{PrefLookup, PrefAllowsMany};

// Runs OpTableInit during static initialization, so linking this code in is enough to install it.
[[maybe_unused]] const bool kInstalled = (OpTableInit(), true);

}  // namespace

const char* OpInternalName(int row) { return row >= 0 && row < kOpRows ? kOps[row].name : nullptr; }

int OpClass(Gsv*, OpCode code) { return Row(code).op_class; }
bool OpIsCombiner(Gsv* gsv, OpCode code) { return OpClass(gsv, code) == kOpClassCombiner; }
bool OpIsProximity(Gsv* gsv, OpCode code) { return OpClass(gsv, code) == kOpClassProximity; }
bool OpIsWordExpansion(Gsv* gsv, OpCode code) { return OpClass(gsv, code) == kOpClassWord; }
bool OpIsRelational(Gsv* gsv, OpCode code) { return OpClass(gsv, code) == kOpClassRelational; }
// Special operators fail this test as well as relational ones, so None is not simple.
bool OpIsSimple(Gsv* gsv, OpCode code) {
  const int c = OpClass(gsv, code);
  return c != kOpClassSpecial && c != kOpClassRelational;
}
// arg_kind is a set of bits: the 5 of _Sql answers yes here and no in OpLacksArgKind4, and the 3
// of Thesaurus has bits 1 and 2.
bool OpHasTextArg(Gsv*, OpCode code) { return (Row(code).arg_kind & 1) != 0; }
bool OpArgKind2(Gsv*, OpCode code) { return (Row(code).arg_kind & 2) != 0; }
bool OpLacksArgKind4(Gsv*, OpCode code) { return (Row(code).arg_kind & 4) == 0; }
bool OpArgKind8(Gsv*, OpCode code) { return (Row(code).arg_kind & 8) != 0; }

int OpArity(Gsv*, OpCode code) {
  const int arity = Row(code).arity;
  // Many turns a one-argument operator into one that takes a list: Word alone gives 1, Word with
  // Many gives 8.
  return arity == 1 && (code & kOpMany) != 0 ? 8 : arity;
}

int OpPrecedence(Gsv*, OpCode code) {
  const OpRow& r = Row(code);
  // Special operators answer 0 even where their row holds a number, as it does for Not.
  return r.op_class == kOpClassSpecial ? 0 : r.precedence;
}

OpCode OpModBit(Gsv*, int row) {
  return row >= 0 && row < kOpRows ? static_cast<OpCode>(kOps[row].mod_bit) : 0;
}
OpCode OpHasMod(Gsv* gsv, OpCode code, int row) { return code & OpModBit(gsv, row); }

// Returns 0 when the operator does not accept the modifier or the row is not a modifier. A sense
// of 0 changes nothing and only asks. For Word, 0x12, adding Many gives 0x412, while Not is
// refused because Word accepts just 0x600.
OpCode OpModSet(Gsv* gsv, OpCode code, int modifier_row, int sense) {
  const OpCode bit = OpModBit(gsv, modifier_row);
  if ((Row(code).allowed & bit) == 0) return 0;
  if (sense > 0) return code | bit;
  if (sense < 0) return code & ~bit;
  return code;
}

OpCode OpModMerge(Gsv*, OpCode code, OpCode other) {
  // Modifiers the operator does not accept are dropped silently: merging 0x300 into Word, 0x12,
  // gives 0x212.
  return code | (other & static_cast<OpCode>(Row(code).allowed) & kOpModMask);
}

// Returns 0 when the child may stand under the parent, else -2. A child of 0 asks whether the
// parent can hold children at all, which special operators and those with a text argument cannot.
int OpCanContain(Gsv*, OpCode parent, OpCode child) {
  const OpRow& p = Row(parent);
  if (p.op_class == kOpClassSpecial || (p.arg_kind & 1) != 0) return -2;
  if (child == 0) return 0;
  const OpRow& c = Row(child);
  if (c.op_class == kOpClassSpecial) return -2;
  // A combiner takes every child that is not special, whatever the precedence.
  if (p.op_class == kOpClassCombiner) return 0;
  // Any nests like All.
  auto weight = [](OpCode code, const OpRow& r) {
    // Any counts with the 50 of All in place of its own 25, so Sentence at 40 cannot hold it.
    return (code & 0xFF) == kOpRowAny ? kOps[kOpRowAll].precedence : r.precedence;
  };
  const int pw = weight(parent, p);
  const int cw = weight(child, c);
  // Near requires a strictly smaller child, which rules out a Near inside a Near; the other
  // operators accept an equal one. Phrase at 30 fits under Near at 35.
  if ((parent & 0xFF) == kOpRowNear) return cw < pw ? 0 : -2;
  return cw <= pw ? 0 : -2;
}

int OpNamesInit(Gsv* gsv) {
  // Public functions that need names call this first, so repeated calls must be cheap.
  if (gsv->op_names != nullptr) return 0;
  auto* t = static_cast<OpNameTable*>(HEAP_alloc(gsv, gsv->heap, sizeof(OpNameTable), kColour));
  if (t == nullptr) return -2;
  std::memset(t, 0, sizeof *t);
  for (int row = 0; row < kOpRows; row++) {
    char text[256];
    // An empty message counts as missing and falls back to the built-in word.
    const char* name = MSG_lookup(gsv, kOps[row].message, nullptr, nullptr, text) == 0 && text[0] != 0
                           ? text
                           : DefaultText(kOps[row].message);
    t->display[row] = HEAP_strdup(gsv, gsv->heap, name, kColour);
    if (t->display[row] == nullptr) {
      // Only the rows before this one hold a string.
      for (int i = 0; i < row; i++) HEAP_free(gsv, gsv->heap, t->display[i]);
      HEAP_free(gsv, gsv->heap, t);
      return -2;
    }
  }
  // Stored only when every row has its text, so after a failure the pointer is still null and the
  // next call tries again.
  gsv->op_names = t;
  return 0;
}

const char* OpName(Gsv* gsv, OpCode code, long distance) {
  if (OpNamesInit(gsv) != 0) return "???";
  OpNameTable* t = Names(gsv);
  char* out = t->result[t->ring++ % 4];
  out[0] = 0;
  const int row = (code & 0xFF) < kOpRows ? static_cast<int>(code & 0xFF) : 0;
  const char* name = Shown(t, row);
  OpCode mods = code & kOpModMask;
  // Inequality has no row of its own: it is "=" with Not, shown as "!=". Not is then taken out of
  // the modifiers so that it is not printed twice. With the built-in names 0x317 reads "<Case>!=".
  if ((code & 0xFF) == kOpRowEqual && (code & kOpNot) != 0) {
    name = kNotEqual;
    mods &= ~kOpNot;
  }
  char part[kOpNameSize + 2];
  for (int row : {2, 4, 3, 44}) {  // Not, Many, Case, Order
    if ((mods & static_cast<OpCode>(kOps[row].mod_bit)) != 0) {
      std::snprintf(part, sizeof part, "<%s>", Shown(t, row));
      Append(out, part);
    }
  }
  const auto first = static_cast<uint8_t>(name[0]);
  // Names that begin with a sign, such as ">=", are written bare; letters, digits and a leading
  // underscore get angle brackets.
  if ((gsv->lng.ctype[first] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) == 0 && first != '_') {
    Append(out, name);
  } else if (distance != 0 && code == kOpRowNear) {
    // Gives for example "<Near/5>"; a Near that carries modifiers takes the plain form below.
    std::snprintf(part, sizeof part, "<%s/%ld>", name, distance);
    Append(out, part);
  } else {
    std::snprintf(part, sizeof part, "<%s>", name);
    Append(out, part);
  }
  return out;
}

// Splits the text into words, sorts them into modifiers, one operator and a number, and returns
// the combined code, or 0 for anything it cannot accept. "<Many><Stem>" yields 0x400 and row 19,
// together 0x413. Blanks, '-' and '/' separate words, and '>' closes one.
OpCode OpLookup(Gsv* gsv, const char* text, long* distance) {
  if (text == nullptr || OpNamesInit(gsv) != 0) return 0;
  OpNameTable* t = Names(gsv);
  auto delimiter = [](char c) { return c == '-' || c == '/' || c == '>'; };
  OpCode mods = 0;
  int op = -1;
  long dist = 0;
  const char* p = text;
  while (true) {
    while (*p != 0 && (IsBlank(gsv, *p) || *p == '-' || *p == '/')) p++;
    if (*p == 0) break;
    const char* word = p;
    // A word opening with '>' keeps that '>' (">=", ">").
    if (*p == '>') p++;
    while (*p != 0 && !IsBlank(gsv, *p) && !delimiter(*p)) p++;
    size_t n = static_cast<size_t>(p - word);
    const bool at_delimiter = *p != 0 && delimiter(*p);
    if (at_delimiter) p++;
    // The bracket is removed only if a delimiter closed the word, so "<" and "<=" before a blank
    // or the end of the text stay operators.
    if (word[0] == '<' && at_delimiter) {
      word++;
      n--;
    }
    int row = -1;
    for (int r = 0; r < kOpRows && row < 0; r++) {
      // Compares with the shown text, so an alias hides the display name it covers.
      if (SameWord(gsv, word, n, Shown(t, r))) row = r;
    }
    if (row < 0) {
      if (AllDigits(word, n)) {
        // In "<Near/5>" this is the 5. A later number replaces an earlier one.
        dist = std::strtol(word, nullptr, 10);
        continue;
      }
      if (n == 2 && std::strncmp(word, kNotEqual, 2) == 0) {
        // "!=" brings its own Not, so a Not already given makes the text invalid.
        if ((mods & kOpNot) != 0) return 0;
        mods |= kOpNot;
        row = kOpRowEqual;
      } else if (SameWord(gsv, word, n, kWordgroup)) {
        row = kOpRowAny;
      } else if (SameWord(gsv, word, n, kFilter)) {
        row = kOpRowField;
      } else {
        return 0;
      }
    }
    if (const OpCode bit = static_cast<OpCode>(kOps[row].mod_bit); bit != 0) {
      if ((mods & bit) != 0) return 0;
      mods |= bit;
    } else {
      // A second operator makes the text invalid, just as a repeated modifier does.
      if (op >= 0) return 0;
      op = row;
    }
  }
  if (op < 0) {
    // Without an operator, a single modifier yields its own row, so "Not" gives 2. Two together
    // match no row and give 0, as does an empty text.
    for (int row : {2, 3, 4, 44}) {
      if (mods == static_cast<OpCode>(kOps[row].mod_bit)) return static_cast<OpCode>(row);
    }
    return 0;
  }
  // The caller's distance is written for Near alone, as 0 when no number was given; for other
  // operators it stays untouched.
  if (op == static_cast<int>(kOpRowNear) && distance != nullptr) *distance = dist;
  // Case is dropped from Stem without complaint; otherwise the next check would refuse it, as Stem
  // accepts only Many.
  if (op == static_cast<int>(kOpRowStem)) mods &= ~kOpCase;
  if ((mods & ~static_cast<OpCode>(kOps[op].allowed)) != 0) return 0;
  return static_cast<OpCode>(op) | mods;
}

void OpAliasesReset(Gsv* gsv) {
  if (OpNamesInit(gsv) != 0) return;
  OpNameTable* t = Names(gsv);
  for (int row = 0; row < kOpRows; row++) {
    DropAlias(gsv, t, row);
    // Points into the constant table, so the alias is not marked as owned. From here on names read
    // and print as the internal words, whatever the message database says.
    t->alias[row] = kOps[row].name;
  }
}

// With no alias left, the display texts from OpNamesInit show again.
void OpAliasesClear(Gsv* gsv) {
  if (OpNamesInit(gsv) != 0) return;
  for (int row = 0; row < kOpRows; row++) DropAlias(gsv, Names(gsv), row);
}

// Finds the row by its internal name without regard to case. A null text removes the alias, and an
// unknown name does nothing.
void OpAliasSet(Gsv* gsv, const char* internal_name, const char* text) {
  if (internal_name == nullptr || OpNamesInit(gsv) != 0) return;
  OpNameTable* t = Names(gsv);
  for (int row = 0; row < kOpRows; row++) {
    if (gsv->lng.fold_compare(gsv, kOps[row].name, internal_name) != 0) continue;
    char* copy = text != nullptr ? HEAP_strdup(gsv, gsv->heap, text, kColour) : nullptr;
    // The copy is made before the old alias is dropped, so running out of memory leaves the old
    // one in force.
    if (text != nullptr && copy == nullptr) return;
    DropAlias(gsv, t, row);
    t->alias[row] = copy;
    t->alias_owned[row] = copy != nullptr;
    return;
  }
}

// Steps through the rows whose display text differs from the internal name. Start with a position
// of 0 and pass it back unchanged: it is moved just past each row returned. At the end the result
// is -2 and the outputs are not written.
int OpNameNextDiffering(Gsv* gsv, int* position, const char** internal_name, const char** display_name) {
  if (*position < 0 || *position > kOpRows - 1 || OpNamesInit(gsv) != 0) return -2;
  OpNameTable* t = Names(gsv);
  for (int row = *position; row < kOpRows; row++) {
    if (gsv->lng.fold_compare(gsv, t->display[row], kOps[row].name) == 0) continue;
    *position = row + 1;
    *internal_name = kOps[row].name;
    *display_name = t->display[row];
    return 0;
  }
  return -2;
}

// Only stores pointers to static data and functions and needs no task, so it can run before one
// exists.
void OpTableInit() {
  PREF_setoptable(&kPrefTable);
  OpCmpSetPhraseMatch(LngPhraseMatch);
}
