#include "fulltext/runtime/language.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

using Table = std::array<uint8_t, 256>;

struct Tables {
  Table ctype{}, toupper{}, tolower{}, sortmap{};
};

// Code page 850 case pairs (upper, lower) beyond A..Z.
constexpr uint8_t kCp850Pairs[][2] = {
    {0x9A, 0x81}, {0x90, 0x82}, {0xB6, 0x83}, {0x8E, 0x84}, {0xB7, 0x85}, {0x8F, 0x86}, {0x80, 0x87},
    {0xD2, 0x88}, {0xD3, 0x89}, {0xD4, 0x8A}, {0xD8, 0x8B}, {0xD7, 0x8C}, {0xDE, 0x8D}, {0x92, 0x91},
    {0xE2, 0x93}, {0x99, 0x94}, {0xE3, 0x95}, {0xEA, 0x96}, {0xEB, 0x97}, {0x9D, 0x9B}, {0xB5, 0xA0},
    {0xD6, 0xA1}, {0xE0, 0xA2}, {0xE9, 0xA3}, {0xA5, 0xA4}, {0xC7, 0xC6}, {0xD1, 0xD0}, {0xE5, 0xE4},
    {0xE8, 0xE7}, {0xED, 0xEC},
};
constexpr uint8_t kCp850Upper[] = {0x80, 0x8E, 0x8F, 0x90, 0x92, 0x99, 0x9A, 0x9D, 0xA5, 0xB5, 0xB6, 0xB7, 0xC7,
                                   0xD1, 0xD2, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8, 0xDE, 0xE0, 0xE2, 0xE3, 0xE5, 0xE8,
                                   0xE9, 0xEA, 0xEB, 0xED};
constexpr uint8_t kCp850Lower[] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                   0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x9B, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4,
                                   0xC6, 0xD0, 0xE1, 0xE4, 0xE7, 0xEC};
// Collating order of the letters in "english" after the codes 20..40.
constexpr uint8_t kEnglishOrder[] = {
    0x41, 0x61, 0xB5, 0xA0, 0xB6, 0x83, 0xB7, 0x85, 0xC7, 0xC6, 0x42, 0x62, 0x43, 0x63, 0x80, 0x87, 0x44, 0x64,
    0x45, 0x65, 0x90, 0x82, 0xD3, 0x89, 0xD2, 0x88, 0xD4, 0x8A, 0x46, 0x66, 0x47, 0x67, 0x48, 0x68, 0x49, 0x69,
    0xD6, 0xA1, 0xD8, 0x8B, 0xD7, 0x8C, 0xDE, 0x8D, 0x4A, 0x6A, 0x4B, 0x6B, 0x4C, 0x6C, 0x4D, 0x6D, 0x4E, 0x6E,
    0xA5, 0xA4, 0x4F, 0x6F, 0xE0, 0xA2, 0xE2, 0x93, 0xE3, 0x95, 0xE5, 0xE4, 0x50, 0x70, 0x51, 0x71, 0x52, 0x72,
    0x53, 0x73, 0xE1, 0x54, 0x74, 0x55, 0x75, 0xE9, 0xA3, 0x9A, 0x81, 0xEA, 0x96, 0xEB, 0x97, 0x56, 0x76, 0x57,
    0x77, 0x58, 0x78, 0x59, 0x79, 0xED, 0xEC, 0x98, 0x5A, 0x7A, 0x8F, 0x86, 0x8E, 0x84, 0x92, 0x91, 0x99, 0x94,
    0x9D, 0x9B, 0xD1, 0xD0, 0xE8, 0xE7,
};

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

// Collation weights from an order list: 0 for code 0, then the listed codes
// 1, 2, 3 ..., then every other code in code order.
void SortOrder(Tables& t, std::initializer_list<const uint8_t*> parts, std::initializer_list<size_t> sizes) {
  bool listed[256] = {};
  int weight = 1;
  t.sortmap[0] = 0;
  auto list = [&](uint8_t c) {
    if (c != 0 && !listed[c]) {
      listed[c] = true;
      t.sortmap[c] = static_cast<uint8_t>(weight++);
    }
  };
  for (int c = 0x20; c <= 0x40; c++) list(static_cast<uint8_t>(c));
  auto size = sizes.begin();
  for (const uint8_t* part : parts) {
    for (size_t i = 0; i < *size; i++) list(part[i]);
    ++size;
  }
  for (int c = 1; c < 256; c++) list(static_cast<uint8_t>(c));
}

Tables MakeCp850() {
  Tables t;
  CommonClasses(t);
  for (uint8_t c : kCp850Upper) t.ctype[c] = kCtypeUpper;
  for (uint8_t c : kCp850Lower) t.ctype[c] = kCtypeLower;
  for (const auto& pair : kCp850Pairs) {
    t.toupper[pair[1]] = pair[0];
    t.tolower[pair[0]] = pair[1];
  }
  SortOrder(t, {kEnglishOrder}, {sizeof kEnglishOrder});
  return t;
}

Tables MakeAscii() {
  Tables t;
  CommonClasses(t);
  return t;
}

const Tables& Cp850() {
  static const Tables t = MakeCp850();
  return t;
}
const Tables& Ascii() {
  static const Tables t = MakeAscii();
  return t;
}

inline uint8_t U(char c) { return static_cast<uint8_t>(c); }

int FoldCompareN(Gsv* gsv, const char* a, const char* b, size_t n) {
  const uint8_t* up = gsv->lng.toupper;
  const uint8_t* w = gsv->lng.sortmap;
  for (size_t i = 0; i < n; i++) {
    int d = w[up[U(a[i])]] - w[up[U(b[i])]];
    if (d != 0) return d;
    if (a[i] == 0) return 0;
  }
  return 0;
}
int FoldCompare(Gsv* gsv, const char* a, const char* b) { return FoldCompareN(gsv, a, b, SIZE_MAX); }

int CompareN(Gsv* gsv, const char* a, const char* b, size_t n) {
  int d = FoldCompareN(gsv, a, b, n);
  if (d != 0) return d;
  const uint8_t* w = gsv->lng.sortmap;
  for (size_t i = 0; i < n; i++) {
    d = w[U(a[i])] - w[U(b[i])];
    if (d != 0) return d;
    if (a[i] == 0) return 0;
  }
  return 0;
}
int Compare(Gsv* gsv, const char* a, const char* b) { return CompareN(gsv, a, b, SIZE_MAX); }

int UpperCopy(Gsv* gsv, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int n = 0;
  for (; in[n] != 0 && n < size - 1; n++) out[n] = static_cast<char>(gsv->lng.toupper[U(in[n])]);
  out[n] = 0;
  return n;
}

// No stemming: the word is copied as it stands.
int CopyStem(Gsv*, char* out, const char* in, int size) {
  if (size < 1) return 0;
  int n = 0;
  for (; in[n] != 0 && n < size - 1; n++) out[n] = in[n];
  out[n] = 0;
  return n;
}

size_t Length(Gsv*, const char* text) { return std::strlen(text); }
char* Copy(Gsv*, char* out, const char* in) { return std::strcpy(out, in); }
char* Append(Gsv*, char* out, const char* in) { return std::strcat(out, in); }

LngDef Record(const char* name, const Tables& t) {
  LngDef d{};
  d.name = name;
  d.ctype = t.ctype.data();
  d.toupper = t.toupper.data();
  d.tolower = t.tolower.data();
  d.sortmap = t.sortmap.data();
  d.stem = CopyStem;
  d.uppercpy = UpperCopy;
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

const LngDef& English() {
  static const LngDef d = Record("english", Cp850());
  return d;
}
const LngDef& SevenBit() {
  static const LngDef d = Record("7bit", Ascii());
  return d;
}
const LngDef& Default() {
  static const LngDef d = Record(nullptr, Ascii());
  return d;
}

bool SameName(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

}  // namespace

const LngDef* LngBuiltin(const char* name) {
  if (name == nullptr) return nullptr;
  for (const LngDef* d : {&English(), &SevenBit()}) {
    if (SameName(d->name, name)) return d;
  }
  return nullptr;
}

void LngDefaultSet(Gsv* gsv) { gsv->lng = English(); }

int LngSelect(Gsv* gsv, const LngDef* o) {
  if (const LngDef* d = LngBuiltin(o->name)) {
    gsv->lng = *d;
  } else {
    gsv->lng = Default();
    std::snprintf(gsv->lng_name, sizeof gsv->lng_name, "%s", o->name != nullptr ? o->name : "");
    gsv->lng.name = gsv->lng_name;
  }
  LngDef& l = gsv->lng;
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
  if (o->min_word_length != 0) l.min_word_length = o->min_word_length;
  if (o->decimal != 0) l.decimal = o->decimal;
  return 0;
}
