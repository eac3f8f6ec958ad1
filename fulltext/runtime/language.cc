/*
 * Gives a task its language: character classes, case and collation tables, and the functions that
 * compare, copy and stem text. The tables are built once, on first use, from a common ASCII base
 * and a letter order, and Record ties them to their functions in a shared record. LngSelect copies
 * such a record into gsv->lng and lays the caller's own members over the copy. The compare
 * functions and LngCompareKey read the tables through gsv->lng on each call, so they follow the
 * language selected last.
 */
#include "fulltext/runtime/language.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

#include "fulltext/runtime/stemmer.h"

namespace {

using Table = std::array<uint8_t, 256>;

struct Tables {
  Table ctype{}, toupper{}, tolower{}, sortmap{};
};

// Code page 850 case pairs (upper, lower) beyond A..Z.
constexpr uint8_t kCp850Pairs[][2] = {
    {0x9A, 0x81}, {0x90, 0x82}, {0xB6, 0x83}, {0x8E, 0x84}, {0xB7, 0x85}, {0x8F, 0x86},
    {0x80, 0x87}, {0xD2, 0x88}, {0xD3, 0x89}, {0xD4, 0x8A}, {0xD8, 0x8B}, {0xD7, 0x8C},
    {0xDE, 0x8D}, {0x92, 0x91}, {0xE2, 0x93}, {0x99, 0x94}, {0xE3, 0x95}, {0xEA, 0x96},
    {0xEB, 0x97}, {0x9D, 0x9B}, {0xB5, 0xA0}, {0xD6, 0xA1}, {0xE0, 0xA2}, {0xE9, 0xA3},
    {0xA5, 0xA4}, {0xC7, 0xC6}, {0xD1, 0xD0}, {0xE5, 0xE4}, {0xE8, 0xE7}, {0xED, 0xEC},
};
constexpr uint8_t kCp850Upper[] = {0x80, 0x8E, 0x8F, 0x90, 0x92, 0x99, 0x9A, 0x9D, 0xA5, 0xB5,
                                   0xB6, 0xB7, 0xC7, 0xD1, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8,
                                   0xDE, 0xE0, 0xE2, 0xE3, 0xE5, 0xE8, 0xE9, 0xEA, 0xEB, 0xED};
// 0x98 and 0xE1 are lower case without a partner in kCp850Pairs, so toupper leaves them as they
// are.
constexpr uint8_t kCp850Lower[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
                                   0x8C, 0x8D, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x9B, 0xA0,
                                   0xA1, 0xA2, 0xA3, 0xA4, 0xC6, 0xD0, 0xE1, 0xE4, 0xE7, 0xEC};
// Collating order of the letters in "english" after the codes 20..40.
constexpr uint8_t kEnglishOrder[] = {
    0x41, 0x61, 0xB5, 0xA0, 0xB6, 0x83, 0xB7, 0x85, 0xC7, 0xC6, 0x42, 0x62, 0x43, 0x63, 0x80, 0x87, 0x44,
    0x64, 0x45, 0x65, 0x90, 0x82, 0xD3, 0x89, 0xD2, 0x88, 0xD4, 0x8A, 0x46, 0x66, 0x47, 0x67, 0x48, 0x68,
    0x49, 0x69, 0xD6, 0xA1, 0xD8, 0x8B, 0xD7, 0x8C, 0xDE, 0x8D, 0x4A, 0x6A, 0x4B, 0x6B, 0x4C, 0x6C, 0x4D,
    0x6D, 0x4E, 0x6E, 0xA5, 0xA4, 0x4F, 0x6F, 0xE0, 0xA2, 0xE2, 0x93, 0xE3, 0x95, 0xE5, 0xE4, 0x50, 0x70,
    0x51, 0x71, 0x52, 0x72, 0x53, 0x73, 0xE1, 0x54, 0x74, 0x55, 0x75, 0xE9, 0xA3, 0x9A, 0x81, 0xEA, 0x96,
    0xEB, 0x97, 0x56, 0x76, 0x57, 0x77, 0x58, 0x78, 0x59, 0x79, 0xED, 0xEC, 0x98, 0x5A, 0x7A, 0x8F, 0x86,
    0x8E, 0x84, 0x92, 0x91, 0x99, 0x94, 0x9D, 0x9B, 0xD1, 0xD0, 0xE8, 0xE7,
};

// Starts every map as the identity, so a code that gets no case pair later maps to itself. It
// overwrites all 256 entries of the maps and must therefore run before any code page adds its
// letters.
void CommonClasses(Tables& t) {
  for (int c = 0; c < 256; c++) {
    t.toupper[c] = t.tolower[c] = static_cast<uint8_t>(c);
    t.sortmap[c] = static_cast<uint8_t>(c);
  }
  for (int c = '0'; c <= '9'; c++) t.ctype[c] = kCtypeDigit;
  for (int c = 9; c <= 13; c++) t.ctype[c] = kCtypeSpace;
  t.ctype[0x20] = kCtypeSpace;
  for (int c = 'A'; c <= 'Z'; c++) {
    t.ctype[c] = kCtypeUpper;
    t.ctype[c + 32] = kCtypeLower;
    t.toupper[c + 32] = static_cast<uint8_t>(c);
    t.tolower[c] = static_cast<uint8_t>(c + 32);
  }
}

// Code page 850 letters at their ISO 8859-1 codes, for the "sv8859" order.
constexpr uint8_t kCp850ToLatin1[][2] = {
    {0xB5, 0xC1}, {0xA0, 0xE1}, {0xB6, 0xC2}, {0x83, 0xE2}, {0xB7, 0xC0}, {0x85, 0xE0}, {0xC7, 0xC3},
    {0xC6, 0xE3}, {0x80, 0xC7}, {0x87, 0xE7}, {0x90, 0xC9}, {0x82, 0xE9}, {0xD3, 0xCB}, {0x89, 0xEB},
    {0xD2, 0xCA}, {0x88, 0xEA}, {0xD4, 0xC8}, {0x8A, 0xE8}, {0xD6, 0xCD}, {0xA1, 0xED}, {0xD8, 0xCF},
    {0x8B, 0xEF}, {0xD7, 0xCE}, {0x8C, 0xEE}, {0xDE, 0xCC}, {0x8D, 0xEC}, {0xA5, 0xD1}, {0xA4, 0xF1},
    {0xE0, 0xD3}, {0xA2, 0xF3}, {0xE2, 0xD4}, {0x93, 0xF4}, {0xE3, 0xD2}, {0x95, 0xF2}, {0xE5, 0xD5},
    {0xE4, 0xF5}, {0xE1, 0xDF}, {0xE9, 0xDA}, {0xA3, 0xFA}, {0x9A, 0xDC}, {0x81, 0xFC}, {0xEA, 0xDB},
    {0x96, 0xFB}, {0xEB, 0xD9}, {0x97, 0xF9}, {0xED, 0xDD}, {0xEC, 0xFD}, {0x98, 0xFF}, {0x8F, 0xC5},
    {0x86, 0xE5}, {0x8E, 0xC4}, {0x84, 0xE4}, {0x92, 0xC6}, {0x91, 0xE6}, {0x99, 0xD6}, {0x94, 0xF6},
    {0x9D, 0xD8}, {0x9B, 0xF8}, {0xD1, 0xD0}, {0xD0, 0xF0}, {0xE8, 0xDE}, {0xE7, 0xFE},
};

using Order = std::vector<uint8_t>;

// The "english" letter order with the pair (first, second) moved to stand
// directly after `after`.
Order MovePair(Order order, uint8_t first, uint8_t second, uint8_t after) {
  order.erase(
      std::remove_if(order.begin(), order.end(), [&](uint8_t c) { return c == first || c == second; }),
      order.end());
  auto at = std::find(order.begin(), order.end(), after);
  // `after` must be an upper-case code in the list with its lower case right behind it; the +2
  // steps over both.
  order.insert(at + 2, {first, second});  // after the letter and its lower case
  return order;
}

Order English() { return Order(std::begin(kEnglishOrder), std::end(kEnglishOrder)); }

// The list then begins 0x41, 0x61, 0x8E, 0x84, 0xB5, so 0x8E gets weight 36, which 0xB5 has in the
// English order.
Order Deutsch() { return MovePair(MovePair(English(), 0x99, 0x94, 0x4F), 0x8E, 0x84, 0x41); }

Order Norsk() {
  Order order = English();
  const auto z = std::find(order.begin(), order.end(), 0x7A);
  // Drops the 14 codes after z; the loop below puts the same 14 back in another order. A code left
  // out there would still get a weight from SortOrder, but behind all the listed ones.
  order.erase(z + 1, order.end());
  for (uint8_t c : {0x92, 0x91, 0x9D, 0x9B, 0x8F, 0x86, 0x8E, 0x84, 0x99, 0x94, 0xD1, 0xD0, 0xE8, 0xE7}) {
    order.push_back(c);
  }
  return order;
}

Order Sv8859() {
  Order order = English();
  for (uint8_t& c : order) {
    for (const auto& pair : kCp850ToLatin1) {
      if (pair[0] == c) {
        c = pair[1];
        // Without the break a converted code could match again: 0xA0 becomes 0xE1, which a later
        // pair would turn into 0xDF.
        break;
      }
    }
  }
  return order;
}

// Collation weights from an order list: 0 for code 0, then the codes 20..40
// and the listed letters 1, 2, 3 ..., then every other code in code order.
void SortOrder(Tables& t, const Order& letters) {
  bool listed[256] = {};
  int weight = 1;
  t.sortmap[0] = 0;
  // The first listing of a code wins, so the last loop below only fills gaps. The 255 nonzero
  // codes get the weights 1 to 255, which just fit a byte, and no two codes share one. In the
  // English order 0x20 to 0x40 take 1 to 33, then A is 34 and a is 35.
  auto list = [&](uint8_t c) {
    if (c != 0 && !listed[c]) {
      listed[c] = true;
      t.sortmap[c] = static_cast<uint8_t>(weight++);
    }
  };
  for (int c = 0x20; c <= 0x40; c++) list(static_cast<uint8_t>(c));
  for (uint8_t c : letters) list(c);
  for (int c = 1; c < 256; c++) list(static_cast<uint8_t>(c));
}

Tables MakeCp850(const Order& order) {
  Tables t;
  CommonClasses(t);
  for (uint8_t c : kCp850Upper) t.ctype[c] = kCtypeUpper;
  for (uint8_t c : kCp850Lower) t.ctype[c] = kCtypeLower;
  for (const auto& pair : kCp850Pairs) {
    t.toupper[pair[1]] = pair[0];
    t.tolower[pair[0]] = pair[1];
  }
  SortOrder(t, order);
  return t;
}

Tables MakeLatin1() {
  Tables t;
  CommonClasses(t);
  for (int c = 0xC0; c <= 0xDE; c++) {
    // 0xD7 and, in the loop below, 0xF7 are the multiplication and division signs, which stand
    // among the letters.
    if (c == 0xD7) continue;
    t.ctype[c] = kCtypeUpper;
    t.tolower[c] = static_cast<uint8_t>(c + 0x20);
  }
  for (int c = 0xDF; c <= 0xFF; c++) {
    if (c == 0xF7) continue;
    t.ctype[c] = kCtypeLower;
    // These two have no upper case in ISO 8859-1; subtracting 0x20 from 0xFF would give 0xDF,
    // another lower-case letter.
    if (c != 0xDF && c != 0xFF) t.toupper[c] = static_cast<uint8_t>(c - 0x20);
  }
  SortOrder(t, Sv8859());
  return t;
}

// Adds no letters above 0x7F and leaves the sort map as the identity, so texts collate by byte
// value.
Tables MakeAscii() {
  Tables t;
  CommonClasses(t);
  return t;
}

// The tables are function statics because the language records only point at them; they must
// outlive every copy of a record.
const Tables& Cp850() {
  static const Tables t = MakeCp850(English());
  return t;
}
const Tables& Cp850Deutsch() {
  static const Tables t = MakeCp850(Deutsch());
  return t;
}
const Tables& Cp850Norsk() {
  static const Tables t = MakeCp850(Norsk());
  return t;
}
const Tables& Latin1() {
  static const Tables t = MakeLatin1();
  return t;
}
const Tables& Ascii() {
  static const Tables t = MakeAscii();
  return t;
}

inline uint8_t U(char c) { return static_cast<uint8_t>(c); }

// Returns the difference of the first unequal folded weights, so only the sign of the result has a
// meaning. Reaching either terminator ends the loop, which lets FoldCompare pass SIZE_MAX as the
// count.
int FoldCompareN(Gsv* gsv, const char* a, const char* b, size_t n) {
  const uint8_t* up = gsv->lng.toupper;
  const uint8_t* w = gsv->lng.sortmap;
  for (size_t i = 0; i < n; i++) {
    int d = w[up[U(a[i])]] - w[up[U(b[i])]];
    if (d != 0) return d;
    // A loaded table may weigh a character like the terminator: the
    // compare ends at either text's end, the shorter text first.
    if (a[i] == 0 || b[i] == 0) return (a[i] != 0) - (b[i] != 0);
  }
  return 0;
}
int FoldCompare(Gsv* gsv, const char* a, const char* b) { return FoldCompareN(gsv, a, b, SIZE_MAX); }

// Case decides only when the folded texts are equal. With the English order "a" sorts before "B",
// as the folded weights are 34 and 44, while "a" against "A" ties in the first pass and gives 35 -
// 34 = 1 in the second, so "A" comes first.
int CompareN(Gsv* gsv, const char* a, const char* b, size_t n) {
  int d = FoldCompareN(gsv, a, b, n);
  if (d != 0) return d;
  const uint8_t* w = gsv->lng.sortmap;
  for (size_t i = 0; i < n; i++) {
    d = w[U(a[i])] - w[U(b[i])];
    if (d != 0) return d;
    if (a[i] == 0 || b[i] == 0) return (a[i] != 0) - (b[i] != 0);
  }
  return 0;
}
int Compare(Gsv* gsv, const char* a, const char* b) { return CompareN(gsv, a, b, SIZE_MAX); }

// `size` counts the terminator: with size 4, "abcdef" becomes "ABC" and the result is 3. A size
// below 1 writes nothing, not even the terminator.
int UpperCopy(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int n = 0;
  for (; in[n] != 0 && n < size - 1; n++) out[n] = static_cast<char>(gsv->lng.toupper[U(in[n])]);
  out[n] = 0;
  return n;
}

size_t Length(Gsv*, const char* text) { return std::strlen(text); }
char* Copy(Gsv*, char* out, const char* in) { return std::strcpy(out, in); }
char* Append(Gsv*, char* out, const char* in) { return std::strcat(out, in); }

// Stores pointers into `t`, not copies, so `t` must live as long as the record.
LngDef Record(const char* name, const Tables& t, LngStemFn stem) {
  LngDef d{};
  d.name = name;
  d.ctype = t.ctype.data();
  d.toupper = t.toupper.data();
  d.tolower = t.tolower.data();
  d.sortmap = t.sortmap.data();
  d.stem = stem;
  d.uppercpy = UpperCopy;
  d.soundex = StemSoundex;
  d.soundex_text = StemSoundexText;
  d.length = Length;
  d.copy = Copy;
  d.append = Append;
  d.compare = Compare;
  d.compare_n = CompareN;
  d.fold_compare = FoldCompare;
  d.fold_compare_n = FoldCompareN;
  d.decimal = '.';
  return d;
}

// The built-in languages, "english" first; the unnamed default follows.
const std::vector<LngDef>& Builtins() {
  static const std::vector<LngDef> records = {
      Record("english", Cp850(), StemEnglish),       Record("7bit", Ascii(), StemEnglish),
      Record("deutsch", Cp850Deutsch(), StemGerman), Record("svenska", Cp850(), StemSwedish),
      Record("sv8859", Latin1(), StemSv8859),        Record("norsk", Cp850Norsk(), StemSwedish),
      Record("espanol", Cp850(), StemSpanish),
  };
  return records;
}

// The base LngSelect uses for a name that is not built in. It stays out of Builtins() because its
// name is null and SameName would read through it.
const LngDef& Default() {
  static const LngDef d = Record(nullptr, Ascii(), StemNone);
  return d;
}

// Folds only a to z and uses no language table, so finding a language does not depend on the one
// in force. The loop stops at the shorter name; the last test then refuses a mere prefix such as
// "eng" for "english".
bool SameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

const LngServices* g_services = nullptr;

}  // namespace

// Keeps the caller's pointer for the whole process, so the services must stay valid while they are
// set.
void LngSetServices(const LngServices* services) { g_services = services; }
const LngServices* LngGetServices() { return g_services; }

const LngDef* LngBuiltin(const char* name) {
  if (name == nullptr) return nullptr;
  for (const LngDef& d : Builtins()) {
    if (SameName(d.name, name)) return &d;
  }
  return nullptr;
}

bool LngCompareKey(Gsv* gsv, const char* text, std::string* key) {
  // The key reproduces the order of Compare alone. Under a replaced compare function it would sort
  // differently, so the caller gets false and `key` is left untouched.
  if (gsv->lng.compare != Compare) return false;
  // Each character weighs twice its weight, plus one for a character that
  // is not the terminator: where weights agree and one text ends, the text
  // that ends comes first, as the compare has it. The folded weights with
  // their terminator, then the weights as they stand with theirs; equal
  // folded parts are of one length, so the second parts line up.
  const uint8_t* up = gsv->lng.toupper;
  const uint8_t* w = gsv->lng.sortmap;
  const size_t n = std::strlen(text);
  // Two parts of n + 1 weights at two bytes each. In the English order "a" gives 69, 0, 71, 0:
  // twice the folded weight 34 plus one, the terminator, twice the plain weight 35 plus one, the
  // terminator.
  key->resize(4 * (n + 1));
  char* out = key->data();
  // A value can reach 2 * 255 + 1 = 511, hence two bytes, high byte first so that comparing keys
  // as unsigned bytes follows the numbers.
  auto put = [&out](unsigned weight, bool more) {
    const unsigned v = 2 * weight + (more ? 1 : 0);
    *out++ = static_cast<char>(v >> 8);
    *out++ = static_cast<char>(v & 0xFF);
  };
  for (size_t i = 0; i <= n; i++) put(w[up[U(text[i])]], i < n);
  for (size_t i = 0; i <= n; i++) put(w[U(text[i])], i < n);
  return true;
}

void LngDefaultSet(Gsv* gsv) { gsv->lng = Builtins()[0]; }

// `o` must not be null, but its name may be; that selects the default record with an empty name.
int LngSelect(Gsv* gsv, const LngDef* o) {
  if (const LngDef* d = LngBuiltin(o->name)) {
    // A copy, so the overrides below change this task's language and not the shared record.
    gsv->lng = *d;
  } else {
    gsv->lng = Default();
    // The name is copied into the task's own buffer, cut to fit, so gsv->lng.name does not depend
    // on the caller's string.
    std::snprintf(gsv->lng_name, sizeof gsv->lng_name, "%s", o->name != nullptr ? o->name : "");
    gsv->lng.name = gsv->lng_name;
  }
  LngDef& l = gsv->lng;
  // A null member means "keep the base": a record named "deutsch" that sets only `stem` keeps the
  // German tables and compare functions. Tables given here are taken by pointer and must stay
  // valid while the language is in use.
  auto over = [](auto& field, auto value) {
    if (value != nullptr) field = value;
  };
  over(l.ctype, o->ctype);
  over(l.toupper, o->toupper);
  over(l.tolower, o->tolower);
  over(l.sortmap, o->sortmap);
  over(l.stem, o->stem);
  over(l.uppercpy, o->uppercpy);
  over(l.soundex, o->soundex);
  over(l.soundex_text, o->soundex_text);
  over(l.length, o->length);
  over(l.copy, o->copy);
  over(l.append, o->append);
  // Setting another compare function also makes LngCompareKey refuse to build keys.
  over(l.compare, o->compare);
  over(l.compare_n, o->compare_n);
  over(l.fold_compare, o->fold_compare);
  over(l.fold_compare_n, o->fold_compare_n);
  over(l.charmap_name, o->charmap_name);
  over(l.str_map, o->str_map);
  over(l.display_map, o->display_map);
  over(l.stem_driver_name, o->stem_driver_name);
  over(l.stem_driver, o->stem_driver);
  over(l.stem_table, o->stem_table);
  // Zero stands for "not given" in both of these, so a caller cannot use it to reset a base value
  // to zero.
  if (o->min_word_length != 0) l.min_word_length = o->min_word_length;
  if (o->decimal != 0) l.decimal = o->decimal;
  return 0;
}
