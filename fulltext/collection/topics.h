// Numbered files, topic-set files, topic-index paths and stamps, and the
// session's system topic set.
//
// Numbered files are named by eight decimal digits and an extension
// ("%08ld.ext"); numbers wrap from 99999999 to 0, so "newest" compares within
// a window rather than by size. A topic set is a folder of numbered "std"
// (system) or "utd" (user) files, a "systop"/"usrtop" file of the set's name,
// or a file itself; each partition keeps a topic-index table per set, valid
// for the set revision whose stamps it records.
//
// The system topic-set record and the current stamps live in the
// knowledge-base registry, which the knowledge-base layer installs with
// KbRegistrySetOps; without it there is no system topic set and no stamp to
// compare with.
#ifndef FULLTEXT_COLLECTION_TOPICS_H_
#define FULLTEXT_COLLECTION_TOPICS_H_

#include <cstdint>
#include <string>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/session.h"

struct Coll;
struct SdbTable;

inline constexpr int kTopicsSystem = 16;
inline constexpr int kTopicsUser = 32;
inline constexpr uint32_t kNumberedWrap = 100000000;
inline constexpr int kSysTopicsPathMax = 246;

inline constexpr int kMsgTopicsPathLong = -26406;  // level 2: 246
inline constexpr int kMsgTopicsNoFile = -26566;    // level 2: path

// The system topic-set record (engine object type 8).
struct SysTopics {
  int32_t type;
  char* path;
  char current[kPathMax];  // the current file, or the "????????.std" pattern
  uint32_t time;           // modification time of the current file when loaded
};

// What the registry holds for the topic-set layer.
struct KbTopicState {
  SysTopics* system;
  uint32_t stamps[2][2];    // [0 system, 1 user][0 major, 1 minor]
  const char* user_path;    // the user topic set's path, or null
  const char* system_path;  // the system topic set's path as opened, or null
};

// The registry's operations (Part of the knowledge-base layer).
struct KbRegistryOps {
  int (*init)(Gsv*);                                                // KbRegistryInit
  void (*free)(Gsv*);                                               // KbRegistryFree
  int (*open_by_name)(Gsv*, const char* system, const char* user);  // KbOpenByName
  void* (*by_class)(Gsv*, int kb_class, int required);              // KbByClass
  intptr_t (*root_node)(Gsv*, void* kb);                            // a knowledge base's root node
  KbTopicState* (*state)(Gsv*);                                     // null before KbRegistryInit
  void (*engines_stale)(Gsv*);  // every retrieval engine rebuilds its topics
};
void KbRegistrySetOps(const KbRegistryOps* ops);

// out = "%s/%08ld.%s" of the newest numbered file of `folder` matching the
// pattern (retried with the extension in lower case); unchanged when none.
// 0, or -2 when the folder cannot be read.
int NumberedFileLatest(Gsv* gsv, const char* folder, char* out, const char* pattern, const char* extension);
// out = the name with the number after the newest (0 when none). 0 or -2.
int NumberedFileNext(Gsv* gsv, const char* folder, char* out, const char* pattern, const char* extension);
// Whether candidate b is newer than the kept number a, numbers wrapping.
bool NumberedNewer(uint32_t a, uint32_t b);
// The topic-set file of a path (flags 16 system, 32 user) into out, or null
// with out = "<path>/????????.std".
char* TopsetFind(Gsv* gsv, int flags, const char* path, char* out);
// Whether a directory holds a system topic set (the query layer's probe).
bool TopsetProbe(Gsv* gsv, const char* directory);
// The folder of the session's system topic set, empty when there is none.
std::string SysTopicsDir(Gsv* gsv);
// The topic-index table path of a partition; null (out emptied) when there
// is no such set. A null set path means the system topic set.
char* TopicIndexPath(Coll* coll, int kind, const char* topset, const char* part_name, char* out, int create);
// Check mode: 1 the word-index stamp differs or is missing (only when given),
// 2 the major, 3 the minor stamp differs, 0 current. Write mode writes the
// stamps (the word-index one only when given). -2 on failure.
int TopStampCheck(Gsv* gsv, SdbTable* table, uint32_t did_stamp, int kind, int write);
// The session's topic-set knowledge base of a kind (16 system, 32 user), or
// null when none is open.
void* TopicSetKb(Gsv* gsv, int kind);
// The path of the session's topic set of a kind, or null.
const char* TopicSetPath(Gsv* gsv, int kind);
int SysTopicsOpen(TaskRoot* root, const char* path, int required);
int SysTopicsRefresh(TaskRoot* root, int mark);
void SysTopicsClose(TaskRoot* root);

#endif  // FULLTEXT_COLLECTION_TOPICS_H_
