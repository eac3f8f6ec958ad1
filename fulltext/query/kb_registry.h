// The task's knowledge-base registry, the references "name:word" and the
// names of attached knowledge-base files.
//
// The registry holds the four standard knowledge bases by class (16 system
// set, 32 user set, 64 working, 128 system overlay), the current one, the
// stamps of the system and user sets, the evaluation array over node rows and
// the session's value array. It is made on first use and lives until
// KbRegistryFree (or the end of the task).
#ifndef FULLTEXT_QUERY_KB_REGISTRY_H_
#define FULLTEXT_QUERY_KB_REGISTRY_H_

#include <cstdint>

#include "fulltext/collection/topics.h"
#include "fulltext/query/kb.h"
#include "fulltext/runtime/gsv.h"

struct EvalArray;

inline constexpr int kKbClassSystem = 16;
inline constexpr int kKbClassUser = 32;
inline constexpr int kKbClassWorking = 64;
inline constexpr int kKbClassOverlay = 128;

inline constexpr int kMsgKbNoDefault = -30717;  // (63)
inline constexpr int kMsgKbNoOverlay = -30719;
inline constexpr int kMsgKbSystemOpen = -30696;  // (path)
inline constexpr int kMsgKbUserOpen = -30695;    // (path)
inline constexpr int kMsgKbStampMajor = -30694;
inline constexpr int kMsgKbStampMinor = -30693;
inline constexpr int kMsgKbUpgrading = -30692;      // (path), status
inline constexpr int kMsgKbUpgradeBackup = -30691;  // (backup path), status
inline constexpr int kMsgKbUpgraded = -30690;       // status
inline constexpr int kMsgKbBadLinkName = -26560;    // (name, path)
inline constexpr int kMsgKbListMissing = -26559;    // (path)
inline constexpr int kMsgKbListNoPath = -26558;     // (entry name or "[No name]")
inline constexpr int kMsgKbListAttach = -26556;     // (status, path)

inline constexpr int kApiBadValue = -14;
inline constexpr int32_t kKbLinkType = 10;

// Merges the definitions of a backup file into a rebuilt user set (the
// topic definition-file reader installs it). 0 or negative.
using KbDefinitionReader = int (*)(Gsv* gsv, Kb* kb, const char* path, Kb* system);

struct KbRegistry {
  Kb* system;   // class 16
  Kb* user;     // class 32
  Kb* working;  // class 64
  Kb* overlay;  // class 128
  Kb* current;  // the one opened last
  char* system_path;
  char* user_path;
  KbTopicState topic_state;  // stamps[0] system, [1] user
  EvalArray* eval;           // 2-byte entries over node rows
  EvalArray* session_array;
  char ref_text[2][32];  // reference texts of nodes and links
  int32_t ref_busy;
  int32_t ref_toggle;
  char* attr_names[22];  // topic-set attribute names, read on first use
  KbDefinitionReader definition_reader;
  int32_t closes_early;  // KbRegistryFree is on the task's exit list
};

struct KbFile;

// An attached knowledge-base file of a session (engine object type 10).
struct KbLink {
  int32_t type;  // kKbLinkType
  int32_t closing;
  void* root;
  void* session;
  KbLink* next_in_session;
  KbLink* next_in_file;
  char* name;
  intptr_t app_word;
  KbFile* file;
};

// The registry of the task, made when `make` is set and it has none.
KbRegistry* KbRegistryGet(Gsv* gsv, bool make);
// Makes the registry and its evaluation array; installs the registry's
// operations and the topic-set probe for the lower layers. 0 or -2.
int KbRegistryInit(Gsv* gsv);
// When the system topic set changes, every retrieval engine of the task is
// marked stale so that it rebuilds its topic data; the engine interface
// installs the marking (without it nothing is marked).
using KbEnginesStaleFn = void (*)(Gsv* gsv);
void KbEnginesStaleInstall(KbEnginesStaleFn fn);
// The registry's operation the topic-set layer calls on such a change.
void OpsEnginesStale(Gsv* gsv);
// Opens the standard knowledge bases: the system and user sets of the
// paths (either may be null), the system overlay and the working knowledge
// base; with no set open, the working knowledge base lies over an empty user
// set in memory. A set that cannot be opened posts -30696 (system) or -30695
// (user) and is left out. 0 or -2.
int KbOpenByName(Gsv* gsv, const char* system_path, const char* user_path);
// Closes the standard knowledge bases, frees the arrays and clears the
// registry (the collection layer's system topic-set record stays).
void KbRegistryFree(Gsv* gsv);
// Rebuilds an out-of-date user set from the system set: the copy becomes the
// user set and the user's definitions are merged back from the backup file
// through the definition reader. Without a reader nothing is changed. Posts
// -30692, -30691 and -30690 (status). 0 or -2.
int KbUpgrade(Gsv* gsv, Kb* system, const char* user_path);
void KbSetDefinitionReader(Gsv* gsv, KbDefinitionReader reader);
// Fills the topic-set slots of the session services (open, close and
// refresh of the system topic set).
struct SessionServices;
void KbSessionServices(SessionServices* services);
// Has the task's end close the standard knowledge bases before the record
// tables go (once a task; a set on disk calls it when it opens).
void KbCloseBeforeTables(Gsv* gsv);
// Installs the operations the collection layer and the gateway choice call.
void KbQueryInstallHooks();

// kb when given; else working, current, user, system, the first that
// exists. With none, posts the internal error and returns null.
Kb* KbDefault(Gsv* gsv, Kb* kb);
// Class 16, 32 or 64: that knowledge base or null; 128 the system overlay
// (-30719 when required and missing); another class posts the internal
// error and gives null.
Kb* KbByClass(Gsv* gsv, int kb_class, int required);
// Records `kb` as the standard knowledge base of `kb_class` (null clears);
// a set or overlay also becomes the current one.
void KbSetClass(Gsv* gsv, int kb_class, Kb* kb);

// The default name of a file path: its last component without extension,
// each run of characters other than letters, digits, '-' and '_' made one
// '-'. Heap text, or null without memory.
char* KbDefaultName(Gsv* gsv, const char* path);
// 0 when the name holds only letters, digits, '-' and '_'; else -14 after
// posting -26560 (name, path).
int KbLinkNameCheck(Gsv* gsv, const char* name, const char* path);
// '@path' gives the text after '@', a ".kbm" path itself, else null.
const char* KbListPath(const char* path);
// Splits "name:word" into a link (searched from the last of `links`) and
// the word (a heap text the caller frees), '.' naming `current`. *word is
// null when the text is used unchanged or the name is not found (then
// *not_found is set). 0, or -2 without memory.
int KbSpecParse(Gsv* gsv, int count, KbLink* const* links, const char* text, KbLink** link, char** word,
                int* not_found, KbLink* current);

// One entry of a knowledge-base list file.
using KbListAttachFn = int (*)(Gsv* gsv, void* context, const char* name, const char* path);
// Reads the list file's section "kbases" and calls attach for every entry
// "kb" with its name and "kb-path" (relative paths after the file's folder).
// -26559 for a missing file, -26558 ends the walk at an entry without a path,
// -26556 for each failed attach; -2 when any attach failed, else 0.
int KbListAttach(Gsv* gsv, const char* path, KbListAttachFn attach, void* context);

#endif  // FULLTEXT_QUERY_KB_REGISTRY_H_
