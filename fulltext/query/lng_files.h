// The language layer's start-up, its definition files and the text services
// that go through the task's language.
//
// LngStartup reads the engine's charmap definitions ("srk10.cmp") and its
// language definition ("srk10.lng") from the data directories when they are
// there; LngSet makes a character map the task's pair of text maps. Both are
// installed into the runtime (LngSetServices) when this layer is linked in.
#ifndef FULLTEXT_QUERY_LNG_FILES_H_
#define FULLTEXT_QUERY_LNG_FILES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct CdbNode;
struct SessionServices;

// Messages of the language block.
inline constexpr int kMsgLngFile = -31741;       // a definition file failed
inline constexpr int kMsgLngTextLong = -31743;   // a table text passes byte 256
inline constexpr int kMsgLngSortTwice = -31746;  // a character listed twice in SORTORDER
inline constexpr int kMsgLngNoMemory = -31744;

// The extensions the start-up looks for, as short names of the data directories.
inline constexpr char kLngCharmapFile[] = "cmp";
inline constexpr char kLngLanguageFile[] = "lng";

// Reads the definition files at task start; 0 or -2 (the built-in language
// stays in place).
int LngStartup(Gsv* gsv);
// Reads one language definition file into the task's language; 0 or -2.
int LngDefLoad(Gsv* gsv, const char* path);
// When the level is not below the current one, the named map's import and
// export tables become the task's text maps under a copy of the name, and the
// level is kept. 0 or -2 (after -31738 for an unknown map).
int LngSet(Gsv* gsv, const char* name, int level);

// Stems with the language of the collection being worked on, else with the
// task's; a stem table comes before the stem handler. The new length, or -2
// when neither language stems.
int LngStem(Gsv* gsv, char* out, const char* in, int size);
// Stems through the attached stemmer driver ("STEM", else "STEMCPY"); without
// one, or when it fails, copies the word.
int LngDriverStem(Gsv* gsv, char* out, const char* in, int size);
// Maps a text in place through the upper-case table.
void LngMapString(Gsv* gsv, char* text);
// 1 when the needle occurs in the text (byte for byte / through the
// upper-case table). A length of -1 measures the text.
int StrFind(Gsv* gsv, const char* needle, const char* text, long needle_length, long text_length);
int LngStrFindNoCase(Gsv* gsv, const char* needle, const char* text, long needle_length, long text_length);
// True when the words of the pattern occur consecutively in the text; words
// holding '*' or '?' match as wildcards. Case counts only with the flag.
bool LngPhraseMatch(Gsv* gsv, const char* pattern, const char* text, long pattern_length, long text_length,
                    int case_flag);
// The character of the smallest collating weight above c whose upper case
// differs from c's; c when there is none.
int LngNextCollating(Gsv* gsv, int c);
// "first second" in the task heap (a null part counts as empty), or null;
// *out_size (may be null) receives the two lengths plus 2.
char* StrJoinSpace(Gsv* gsv, const char* first, const char* second, size_t* out_size);

// The session's character map and language driver: fills the three slots of
// the runtime's session services.
void LngFillSessionServices(SessionServices* services);
// The character map loaded for the task's sessions, or null.
struct Charmap* LngSessionCharmap(Gsv* gsv);

// Installs LngStartup, LngSet and LngTableGet into the runtime.
void LngFilesInit();

#endif  // FULLTEXT_QUERY_LNG_FILES_H_
