// Thesaurus and synonym databases: the control file of synonym lists, the
// database built from it (a record table of the "syd" descriptor), its
// lookup, and the writing of a database back as a control file.
//
// A database holds a row per key word ("WORD", sorted by the session's
// compare) with the rows of the synonym lists that belong to it ("EXPLIST",
// 3-byte little-endian row numbers) and their total length ("EXPLEN"); a row
// per list ("SYNONYMS"); and in row 0 the parser settings ("QPARSER") and the
// database's stamp ("THDSTAMP"). A typo or suggestion table (".thd") has no
// "EXPLIST": each word's own row holds its text.
#ifndef FULLTEXT_QUERY_SYNONYMS_H_
#define FULLTEXT_QUERY_SYNONYMS_H_

#include <cstdint>

#include "fulltext/query/op_table.h"
#include "fulltext/query/phrase_parser.h"
#include "fulltext/runtime/gsv.h"

struct SdbTable;

inline constexpr int kMsgSydMemory = -27840;
inline constexpr int kMsgSydOutput = -27839;     // (path)
inline constexpr int kMsgSydTooMany = -27838;    // (word, 1024)
inline constexpr int kMsgSydTooLong = -27837;    // (word, 8192)
inline constexpr int kMsgSydBrackets = -27836;   // (item)
inline constexpr int kMsgSydKindText = -27835;   // names the file in messages
inline constexpr int kMsgSydOpDefault = -27832;  // (word)
inline constexpr int kMsgThesMemory = -30336;

inline constexpr int kSydRowsMax = 1023;     // lists of one word
inline constexpr int kSydTextMax = 8192;     // synonym text of one word
inline constexpr int kSydQparserMax = 84;    // bytes a writer keeps "QPARSER" within
inline constexpr int kSydQparserRead = 128;  // bytes a reader looks at
inline constexpr int32_t kSydQparserMagic = 4369;
inline constexpr int kThesRowText = 4096;  // bytes of one row's text without "EXPLIST"

// One "list" of the control file, with its "keys" (null: its own items).
struct SydList {
  SydList* next;
  char* text;
  char* keys;
};

// What a synonym control file holds (task heap; SydControlFree frees it).
struct SydControl {
  SydList* lists;  // in file order
  int32_t count;
  OpCode op_default;  // 0 none
  bool has_options;
  PqOptions options;  // the "qparser" words (deffield in `deffield`)
  char* deffield;
};

// The next item of a list text from *pos: 1 with the item in out (at most
// size - 1 bytes), 0 at the end, -1 for an item refused for its brackets
// (posted, skipped). In list mode weights "[..]" and operators "<..>" are
// skipped and items with any of "[]<>(){}" refused unless accept is set.
int SydSplitItem(Gsv* gsv, const char* text, size_t* pos, bool list_mode, bool accept, char* out,
                 size_t size);

// Reads a control file's "synonyms" section. 0 with *out, or -2 after
// posting -31665 (no file), -31635 (no section) or -27840.
int SydReadControl(Gsv* gsv, const char* path, SydControl** out);
void SydControlFree(Gsv* gsv, SydControl* control);
// Writes the database into an empty table of the "syd" descriptor. 0 or -2.
int SydBuild(Gsv* gsv, SdbTable* table, const SydControl* control);
// Builds the database at path beside it and renames it over the target, so
// that a failed build leaves the old database whole. 0 or -2.
int SydBuildFile(Gsv* gsv, const char* path, const SydControl* control);
// Write a database back as a synonym control file (through a temporary name
// renamed over path). 0, or -2 after -27839 or for a database that does not
// read.
int SydDump(Gsv* gsv, SdbTable* table, const char* path);
int ThdDump(Gsv* gsv, SdbTable* table, const char* path);

// The "QPARSER" value of row 0 as options, the expansion operator and the
// flags (bit 0 options, bit 1 operator; 0 without a value). 0, or -2 for a
// value that does not read.
int ThesQparser(Gsv* gsv, SdbTable* table, PqOptions* options, OpCode* op, int* flags);
// The expansion text of word: 0 with *text (a task heap text the caller
// frees; null when the word is not in "WORD"), or -2.
// A table the assist record holds is looked up in memory (ThesIndexOf).
int ThesLookup(Gsv* gsv, OpCode op, const char* word, SdbTable* table, char** text);
// The whole database read into memory once, so that lookups make no reads.
// 0 with *out (freed with ThesIndexFree), or -2 for a table that does not
// read.
struct ThesIndex;
int ThesIndexLoad(Gsv* gsv, SdbTable* table, ThesIndex** out);
void ThesIndexFree(ThesIndex* index);

// The value-type words of the tools' usage texts: "opt" (-6), "fname" (-5),
// "str" (-4), "long" (-3), "int" (-2), else null.
const char* ArgTypeName(Gsv* gsv, int type);

#endif  // FULLTEXT_QUERY_SYNONYMS_H_
