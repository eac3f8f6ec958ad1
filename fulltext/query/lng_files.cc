/*
 * Installs a task's language rules from files and offers the word, case, stemming and collation
 * helpers that run on them. LngDefLoad builds tables and stemmer aside and then points gsv->lng at
 * copies held in one LngFiles record per task; the helpers read gsv->lng afresh on each call, so a
 * new load changes their answers at once. LngSet makes a named character map current in the same
 * record, while sessions keep a separate map there. Startup, LngSet and LngTableGet reach the
 * runtime through a service table that a static initialiser registers, and session hooks are
 * filled in on request.
 */
#include "fulltext/query/lng_files.h"

#include <cstring>
#include <string>
#include <vector>

#include "fulltext/query/charmap.h"
#include "fulltext/query/stem_table.h"
#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/runtime/wildcard.h"
#include "fulltext/storage/driver_manager.h"

namespace {

constexpr int kColour = 0x3E;
// Limits on the pattern in LngPhraseMatch. Words beyond either limit are dropped and the rest
// still matches.
constexpr int kPhraseWords = 32;
constexpr size_t kPhraseChars = 131;

// The task's language definition state.
struct LngFiles {
  uint8_t tables[4][256];  // ctype, toupper, tolower, sortmap from "srk10.lng"
  char* stemmer_name;      // task heap
  Driver* stemmer;         // attached "STEMMER" driver, or null
  StemTable* stem_table;
  char* charmap_name;    // the copy LngSet made current
  Charmap* session_map;  // the sessions' character map
};

// With `make` false this only looks, so asking for the session map does not create the record.
// With `make` true a null result means there was no memory, and callers must test for it.
LngFiles* Files(Gsv* gsv, bool make) {
  if (gsv->lng_files == nullptr && make) {
    gsv->lng_files = HEAP_alloc(gsv, gsv->heap, sizeof(LngFiles), kColour);
  }
  return static_cast<LngFiles*>(gsv->lng_files);
}

enum LngKey : int32_t { kKeyLanguage = 1, kKeyTable, kKeyText, kKeyStemmer, kKeyDecimal };
// The first four kinds index the rows of LngFiles::tables as kind - 1, so their order must match.
// SORTORDER has no row of its own: it is turned into weights for the SORTMAP row.
enum TableKind { kTableCtype = 1, kTableToupper, kTableTolower, kTableSortmap, kTableSortorder };

const CdbEnum kTableKinds[] = {{kTableCtype, "CTYPE"},         {kTableToupper, "TOUPPER"},
                               {kTableTolower, "TOLOWER"},     {kTableSortmap, "SORTMAP"},
                               {kTableSortorder, "SORTORDER"}, {0, nullptr}};
const CdbKind kKindEnum{3, reinterpret_cast<intptr_t>(kTableKinds), nullptr};
const CdbKind kText{0, 0, nullptr};
const CdbKind kNumber{2, 0, nullptr};
const CdbKind kCounted{1, 0, nullptr};
const CdbKind* const kEnumKinds[] = {&kKindEnum, nullptr};
const CdbKind* const kTextKinds[] = {&kText, nullptr};
const CdbKind* const kTextEntryKinds[] = {&kNumber, &kCounted, nullptr};
const CdbDef kTextDef{.name = "text",
                      .key = kKeyText,
                      .min_values = 2,
                      .max_values = 2,
                      .kinds = kTextEntryKinds,
                      .children = nullptr,
                      .flags = kDefRepeat,
                      .letter = -1};
const CdbDef* const kTableKeys[] = {&kTextDef, nullptr};
const CdbDef kTableDef{.name = "table",
                       .key = kKeyTable,
                       .min_values = 1,
                       .max_values = 1,
                       .kinds = kEnumKinds,
                       .children = kTableKeys,
                       .flags = kDefRepeat,
                       .letter = -1};
const CdbDef kStemmerDef{.name = "stemmer",
                         .key = kKeyStemmer,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTextKinds,
                         .children = nullptr,
                         .flags = 0,
                         .letter = -1};
const CdbDef kDecimalDef{.name = "decimal",
                         .key = kKeyDecimal,
                         .min_values = 1,
                         .max_values = 1,
                         .kinds = kTextKinds,
                         .children = nullptr,
                         .flags = 0,
                         .letter = -1};
// Only "table" carries the repeat flag. For a decimal, stemmer or stem table, LngDefLoad takes the
// first node it finds.
const CdbDef* const kLanguageKeys[] = {&kTableDef, &kStemmerDef, &kDecimalDef, &kStemTableDef, nullptr};
const CdbDef kLanguageDef{.name = "language",
                          .key = kKeyLanguage,
                          .min_values = 0,
                          .max_values = 0,
                          .kinds = nullptr,
                          .children = kLanguageKeys,
                          .flags = 0,
                          .letter = -1};
const CdbDef* const kLanguageFile[] = {&kLanguageDef, nullptr};

const char* const kStemEntries[] = {"STEM", "STEMCPY", nullptr};

// Fills a 256-byte buffer from the "text" entries of a table node; the number
// of bytes placed, or -1 after -31743.
int FillTable(Gsv* gsv, CdbNode* table, uint8_t* buffer) {
  const int placed = CmapFillText(gsv, table, kKeyText, buffer);
  if (placed < 0) MSG_push(gsv, kMsgError, kMsgLngTextLong, 256);
  return placed;
}

// Collation weights from a list of characters in order: listed characters
// weigh 1, 2, 3 ...; every other code 1..255 follows in code order. False
// after -31746 when a character is listed twice.
bool SortOrder(Gsv* gsv, const uint8_t* list, int count, uint8_t* sortmap) {
  bool listed[256] = {};
  int weight = 1;
  // A zero byte ends the list early, even when `count` says more bytes were placed.
  for (int i = 0; i < count && list[i] != 0; i++) {
    // A second weight for one character would overwrite the first and leave a gap in the order.
    if (listed[list[i]]) {
      MSG_push(gsv, kMsgError, kMsgLngSortTwice, static_cast<int>(list[i]));
      return false;
    }
    listed[list[i]] = true;
    sortmap[list[i]] = static_cast<uint8_t>(weight++);
  }
  sortmap[0] = 0;
  // For the list "ba", b weighs 1 and a 2; codes 1 to 96 then get 3 to 98, and c, code 99, gets
  // 99. Together 255 codes use weights 1 to 255, which just fits a byte.
  for (int c = 1; c < 256; c++) {
    if (!listed[c]) sortmap[c] = static_cast<uint8_t>(weight++);
  }
  return true;
}

// Points into the caller's text without a terminator, so it is valid only as long as that text.
struct Word {
  const char* start;
  size_t length;
};

bool WordChar(Gsv* gsv, char c) {
  // The cast keeps bytes from 0x80 up from indexing before the table.
  return (gsv->lng.ctype[static_cast<uint8_t>(c)] & (kCtypeUpper | kCtypeLower | kCtypeDigit)) != 0;
}

// Splits at characters the current ctype table does not class as letter or digit. With `wild`, "*"
// and "?" belong to words, so "bas*" stays in one piece.
std::vector<Word> Words(Gsv* gsv, const char* text, size_t length, bool wild) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < length) {
    auto in_word = [&](char c) { return WordChar(gsv, c) || (wild && (c == '*' || c == '?')); };
    while (i < length && !in_word(text[i])) i++;
    const size_t start = i;
    while (i < length && in_word(text[i])) i++;
    // The test drops the empty run at the end of the text, so no Word has length 0. LngPhraseMatch
    // relies on that when it looks at the first character.
    if (i > start) words.push_back({text + start, i - start});
  }
  return words;
}

int SessionLoad(Gsv* gsv, const char* name) {
  LngFiles* f = Files(gsv, true);
  if (f == nullptr) return -2;
  Charmap* map = nullptr;
  // The new map is loaded before the old one is freed, so a name that does not load leaves the
  // sessions' map as it was.
  if (CmapLoad(gsv, name, &map) != 0) return -2;
  CmapFree(gsv, f->session_map);
  f->session_map = map;
  return 0;
}

char* SessionImport(Gsv* gsv, const char* text) {
  // The result is allocated on the task heap, whatever session the text came from.
  return CmapImportDup(gsv, gsv->heap, kColour, LngSessionCharmap(gsv), text);
}

void SessionRelease(Gsv* gsv, void* driver) {
  if (driver != nullptr) DRV_detach(gsv, static_cast<Driver*>(driver));
}

const LngServices kServices{LngStartup, LngSet, LngTableGet};

// Registers the services during static initialisation, so no caller has to do it. This works only
// when the linker keeps this object in the program.
[[maybe_unused]] const bool kInstalled = (LngFilesInit(), true);

}  // namespace

int LngDefLoad(Gsv* gsv, const char* path) {
  LngFiles* f = Files(gsv, true);
  if (f == nullptr) return -2;
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, path, 0, kLanguageFile, &section, "language") != 0) {
    MSG_push(gsv, kMsgError, kMsgLngFile, path);
    return -2;
  }
  // Everything is built aside and made current only when the whole file is good.
  uint8_t tables[4][256];
  // Starts from the tables now in force, so a file that gives only TOUPPER keeps the other three.
  // They are copied because gsv->lng may already point into f->tables.
  std::memcpy(tables[0], gsv->lng.ctype, 256);
  std::memcpy(tables[1], gsv->lng.toupper, 256);
  std::memcpy(tables[2], gsv->lng.tolower, 256);
  std::memcpy(tables[3], gsv->lng.sortmap, 256);
  bool ok = section != nullptr;
  char decimal = 0;
  char* stemmer_name = nullptr;
  StemTable* stem_table = nullptr;
  Driver* stemmer = nullptr;
  for (CdbNode* n = section != nullptr ? CDB_findnext(gsv, section, nullptr, kKeyTable) : nullptr;
       ok && n != nullptr; n = CDB_findnext(gsv, section, n, kKeyTable)) {
    // Cleared for each table, so codes that no text entry fills become 0 and do not keep their
    // earlier value.
    uint8_t buffer[256] = {};
    const int placed = FillTable(gsv, n, buffer);
    const auto kind = static_cast<int>(CDB_value(gsv, n, 1));
    if (placed < 0) {
      ok = false;
    } else if (kind == kTableSortorder) {
      // Overwrites the same row a SORTMAP table fills, so of the two the later one in the file
      // counts.
      ok = SortOrder(gsv, buffer, placed, tables[3]);
    } else if (kind >= kTableCtype && kind <= kTableSortmap) {
      std::memcpy(tables[kind - 1], buffer, 256);
    }
  }
  if (ok) {
    if (CdbNode* d = CDB_nth(gsv, section, kKeyDecimal, 0)) {
      const char* text = reinterpret_cast<const char*>(CDB_value(gsv, d, 1));
      if (text != nullptr) decimal = text[0];
    }
    // A named stemmer driver takes precedence over a stem table in the same file. If the driver
    // does not attach, the load fails; the stem table is not tried instead.
    if (CdbNode* s = CDB_nth(gsv, section, kKeyStemmer, 0)) {
      const char* name = reinterpret_cast<const char*>(CDB_value(gsv, s, 1));
      // Copied to the task heap because the name must outlive the tree that is freed below.
      stemmer_name = name != nullptr ? HEAP_strdup(gsv, gsv->heap, name, kColour) : nullptr;
      ok = stemmer_name != nullptr && DRV_attach(gsv, stemmer_name, "STEMMER", kStemEntries, &stemmer) == 0;
    } else if (CdbNode* t = CDB_nth(gsv, section, kStemTableDef.key, 0)) {
      ok = StemTableBuild(gsv, t, &stem_table) == 0;
    }
  }
  CDB_free(gsv, root);
  if (!ok) {
    // Attaching a driver or building a stem table is the last step that can clear `ok`, so once
    // either has succeeded this branch is not taken. Only the copied name can be left to free.
    HEAP_freeif(gsv, stemmer_name);
    MSG_push(gsv, kMsgError, kMsgLngFile, path);
    return -2;
  }
  // Nothing from here on can fail, so the task does not end up with half of one file and half of
  // another.
  std::memcpy(f->tables, tables, sizeof tables);
  // A file without a stemmer leaves the one installed earlier at work.
  if (stemmer != nullptr || stem_table != nullptr) {
    // A new stemmer replaces what an earlier file installed.
    if (f->stemmer != nullptr) DRV_detach(gsv, f->stemmer);
    StemTableFree(gsv, f->stem_table);
    HEAP_freeif(gsv, f->stemmer_name);
    f->stemmer_name = stemmer_name;
    f->stemmer = stemmer;
    f->stem_table = stem_table;
  }
  LngDef& l = gsv->lng;
  // These pointers lead into the LngFiles record, which must therefore stay at its address as long
  // as gsv->lng is used.
  l.ctype = f->tables[0];
  l.toupper = f->tables[1];
  l.tolower = f->tables[2];
  l.sortmap = f->tables[3];
  if (stemmer != nullptr) {
    l.stem_driver_name = stemmer_name;
    l.stem_driver = stemmer;
    l.stem_table = nullptr;
    l.stem = LngDriverStem;
  } else if (stem_table != nullptr) {
    l.stem_table = stem_table;
    // The hook is LngStem itself, which finds the table through l.stem_table.
    l.stem = LngStem;
  }
  // Zero means the file gave no decimal character, so the earlier one stays.
  if (decimal != 0) l.decimal = decimal;
  return 0;
}

// A file that is not found is no error. One that is found but does not load gives -2, yet the
// remaining steps still run, so a bad character map does not cost the task its language file.
int LngStartup(Gsv* gsv) {
  int result = 0;
  char path[kPathMax];
  if (IO_findfile(gsv, nullptr, kLngCharmapFile, path, 4) == 0) {
    CmapTable* tables = nullptr;
    if (CmapDefLoad(gsv, path, &tables) != 0) result = -2;
  }
  if (IO_findfile(gsv, nullptr, kLngLanguageFile, path, 4) == 0 && LngDefLoad(gsv, path) != 0) result = -2;
  // Set last, so that a decimal from the language file takes precedence over this default.
  if (gsv->lng.decimal == 0) gsv->lng.decimal = '.';
  return result;
}

int LngSet(Gsv* gsv, const char* name, int level) {
  // A call below the level in force is ignored and still reports success: with level 3 set, level
  // 2 changes nothing, while 3 or 4 replaces the map.
  if (level < gsv->lng.min_word_length) return 0;
  LngFiles* f = Files(gsv, true);
  if (f == nullptr || name == nullptr) return -2;
  const uint8_t* import_table = LngTableGet(gsv, name);
  const uint8_t* export_table = import_table != nullptr ? LngTableGetExport(gsv, name) : nullptr;
  // Covers both tables: the export table is looked up only when the import table was found.
  // Nothing has been changed at this point.
  if (export_table == nullptr) return -2;
  // Copied before the old name is freed, so `name` may even be the current name itself.
  char* copy = HEAP_strdup(gsv, gsv->heap, name, kColour);
  if (copy == nullptr) return -2;
  // Clears the shared pointer only when it is the copy about to be freed; a name set by someone
  // else is not touched.
  if (gsv->lng.charmap_name == f->charmap_name) gsv->lng.charmap_name = nullptr;
  HEAP_freeif(gsv, f->charmap_name);
  f->charmap_name = copy;
  gsv->lng.charmap_name = copy;
  gsv->lng.str_map = import_table;
  gsv->lng.display_map = export_table;
  gsv->lng.min_word_length = level;
  return 0;
}

// A stem table is used first, then the installed hook; -2 means neither is there.
int LngStem(Gsv* gsv, char* out, const char* in, int size) {
  const LngDef& l = gsv->lng;
  if (l.stem_table != nullptr)
    return StemTableApply(gsv, static_cast<const StemTable*>(l.stem_table), out, in, size);
  // Since LngDefLoad can install LngStem as the hook, this test keeps the function from calling
  // itself without end.
  if (l.stem != nullptr && l.stem != LngStem) return l.stem(gsv, out, in, size);
  return -2;
}

int LngDriverStem(Gsv* gsv, char* out, const char* in, int size) {
  // Fallback that returns the word unstemmed, cut to fit: with size 4, "running" becomes "run" and
  // the result is 3. A size below 1 writes nothing.
  auto copy = [&]() {
    if (size < 1) return 0;
    int n = 0;
    for (; in[n] != 0 && n < size - 1; n++) out[n] = in[n];
    out[n] = 0;
    return n;
  };
  auto* d = static_cast<Driver*>(gsv->lng.stem_driver);
  if (d == nullptr || size < 1) return copy();
  const auto handle = reinterpret_cast<intptr_t>(d->handle);
  if (d->slots[0] != nullptr) {
    const long n = API_invoke(gsv, 16, d->slots[0], handle, reinterpret_cast<intptr_t>(out),
                              reinterpret_cast<intptr_t>(in), size, 0);
    // A length equal to `size` is refused because the terminator needs a byte, so size 4 allows at
    // most 3 characters. Anything refused is overwritten by the plain copy.
    if (n >= 0 && n < size) {
      out[n] = 0;
      return static_cast<int>(n);
    }
    return copy();
  }
  if (d->slots[1] != nullptr) {
    const auto* stem = reinterpret_cast<const char*>(
        API_invoke(gsv, 8, d->slots[1], handle, reinterpret_cast<intptr_t>(in), 0, 0, 0));
    // The lambda captures `in` by reference, so the final copy() delivers this stem, cut to size.
    // A null answer leaves the input word in place.
    if (stem != nullptr) {
      in = stem;
    }
  }
  return copy();
}

void LngMapString(Gsv* gsv, char* text) {
  // Works in place, one byte for one byte, so the text needs no extra room.
  for (; *text != 0; text++) *text = static_cast<char>(gsv->lng.toupper[static_cast<uint8_t>(*text)]);
}

namespace {

int Find(Gsv* gsv, const char* needle, const char* text, long nl, long tl, bool fold) {
  // A negative length means the string ends at its zero byte; otherwise exactly that many bytes
  // are used and no terminator is needed.
  const size_t n = nl < 0 ? std::strlen(needle) : static_cast<size_t>(nl);
  const size_t t = tl < 0 ? std::strlen(text) : static_cast<size_t>(tl);
  // An empty needle is found in every text, the empty one included.
  if (n == 0) return 1;
  const uint8_t* up = gsv->lng.toupper;
  auto same = [&](char a, char b) {
    return fold ? up[static_cast<uint8_t>(a)] == up[static_cast<uint8_t>(b)] : a == b;
  };
  // Written as i + n <= t because t - n would wrap around for a needle longer than the text. With
  // n 3 and t 5 the starts are 0, 1 and 2.
  for (size_t i = 0; i + n <= t; i++) {
    size_t k = 0;
    while (k < n && same(text[i + k], needle[k])) k++;
    if (k == n) return 1;
  }
  return 0;
}

}  // namespace

int StrFind(Gsv* gsv, const char* needle, const char* text, long nl, long tl) {
  return Find(gsv, needle, text, nl, tl, false);
}
int LngStrFindNoCase(Gsv* gsv, const char* needle, const char* text, long nl, long tl) {
  return Find(gsv, needle, text, nl, tl, true);
}

// Looks for the pattern's words as a run of whole, adjacent words in the text. With "-" not a word
// character, "data bas*" matches "the data-base" from its second word on, but not "data in base".
bool LngPhraseMatch(Gsv* gsv, const char* pattern, const char* text, long pl, long tl, int case_flag) {
  const size_t plen = pl < 0 ? std::strlen(pattern) : static_cast<size_t>(pl);
  const size_t tlen = tl < 0 ? std::strlen(text) : static_cast<size_t>(tl);
  std::vector<Word> pwords = Words(gsv, pattern, plen, true);
  if (pwords.size() > kPhraseWords) pwords.resize(kPhraseWords);
  // At most 131 pattern characters in all.
  size_t total = 0;
  // Counts word characters only, not the gaps. The first word that would pass the limit ends the
  // pattern, even if a shorter one follows.
  size_t keep = 0;
  while (keep < pwords.size() && total + pwords[keep].length <= kPhraseChars) total += pwords[keep++].length;
  pwords.resize(keep);
  // Reached for a pattern without word characters, and also when its first word alone is longer
  // than 131.
  if (pwords.empty()) return false;
  const std::vector<Word> twords = Words(gsv, text, tlen, false);
  const uint8_t* up = gsv->lng.toupper;
  auto matches = [&](const Word& p, const Word& t) {
    const std::string pw(p.start, p.length);
    const std::string tw(t.start, t.length);
    // A lone "*" is a word of its own here and still stands for one text word, not for several.
    if (pw.find_first_of("*?") != std::string::npos) {
      return STR_wildmatch(gsv, pw.c_str(), tw.c_str(), -1, case_flag ? 0 : 1) == 1;
    }
    if (p.length != t.length) return false;
    // A quick test that spares most pairs the full comparison. Ignoring case, it goes by the
    // toupper table, so words whose first letters differ there never reach fold_compare_n.
    const bool first =
        case_flag ? pw[0] == tw[0] : up[static_cast<uint8_t>(pw[0])] == up[static_cast<uint8_t>(tw[0])];
    if (!first) return false;
    return (case_flag ? gsv->lng.compare_n(gsv, pw.c_str(), tw.c_str(), p.length)
                      : gsv->lng.fold_compare_n(gsv, pw.c_str(), tw.c_str(), p.length)) == 0;
  };
  for (size_t start = 0; start + pwords.size() <= twords.size(); start++) {
    size_t k = 0;
    while (k < pwords.size() && matches(pwords[k], twords[start + k])) k++;
    if (k == pwords.size()) return true;
  }
  return false;
}

int LngNextCollating(Gsv* gsv, int c) {
  const uint8_t* w = gsv->lng.sortmap;
  const uint8_t* up = gsv->lng.toupper;
  const auto own = static_cast<uint8_t>(c);
  int best = -1;
  for (int x = 0; x < 256; x++) {
    // Skips other cases of the same letter. With weights A 10, a 11, B 12 and b 13, the code after
    // A is B, not a.
    if (w[x] <= w[own] || up[x] == up[own]) continue;
    // On equal weights the lower code stays, because only a strictly smaller weight replaces it.
    if (best < 0 || w[x] < w[best]) best = x;
  }
  // The last character in the order has no successor and is returned itself, so callers can tell
  // the end by an unchanged value.
  return best < 0 ? c : best;
}

char* StrJoinSpace(Gsv* gsv, const char* first, const char* second, size_t* out_size) {
  const char* a = first != nullptr ? first : "";
  const char* b = second != nullptr ? second : "";
  // The extra 2 are the space and the terminator: "ab" and "cde" need 7 bytes. A null argument
  // counts as empty, but the space is still written.
  const size_t size = std::strlen(a) + std::strlen(b) + 2;
  // Set before the allocation, so the caller learns the size even when the result is null.
  if (out_size != nullptr) *out_size = size;
  auto* out = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, size, kColour));
  if (out == nullptr) return nullptr;
  std::memcpy(out, a, std::strlen(a));
  out[std::strlen(a)] = ' ';
  std::memcpy(out + std::strlen(a) + 1, b, std::strlen(b) + 1);
  return out;
}

Charmap* LngSessionCharmap(Gsv* gsv) {
  LngFiles* f = Files(gsv, false);
  // Null when no earlier call has made the task's record.
  return f != nullptr ? f->session_map : nullptr;
}

// Sets just these three hooks and leaves the other fields of `services` as the caller had them.
void LngFillSessionServices(SessionServices* services) {
  services->cmap_load = SessionLoad;
  services->cmap_import = SessionImport;
  services->language_release = SessionRelease;
}

// Hands over the address of a constant with static lifetime, so repeated calls register the same
// table.
void LngFilesInit() { LngSetServices(&kServices); }
