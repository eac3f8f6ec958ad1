// Check and repair of a collection.
//
// After a failed work step, or for a collection marked REPAIR, the
// collection is checked inside its lock: its folders, access rights, work
// log, word list, about file, partition directory and partitions. Where the
// service mode allows repairs (bit 0x0200) whatever cannot be read is moved
// to the morgue folder (never deleted), a new partition directory revision
// is written without the partitions that had to go, and the DOWN/REPAIR mark
// is cleared; a repair that fails marks the collection DOWN. Without that
// bit the run only checks and changes nothing on disk.
#ifndef FULLTEXT_COLLECTION_COLL_CHECK_H_
#define FULLTEXT_COLLECTION_COLL_CHECK_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

inline constexpr int kMsgCheckStart = -26597;        // level 2
inline constexpr int kMsgCheckRepairStart = -26601;  // level 3: path
inline constexpr int kMsgCheckDirMissing = -26587;   // level 2: path
inline constexpr int kMsgCheckAccess = -26591;       // level 2: path
inline constexpr int kMsgCheckLogMoved = -26593;     // level 2: path
inline constexpr int kMsgCheckMoved = -26598;        // level 2: file, target
inline constexpr int kMsgCheckDirs = -26576;         // level 2: path (the step that failed)
inline constexpr int kMsgCheckAccessStep = -26575;
inline constexpr int kMsgCheckWorkLog = -26574;
inline constexpr int kMsgCheckWordList = -26573;
inline constexpr int kMsgCheckAbout = -26572;
inline constexpr int kMsgCheckPdd = -26571;
inline constexpr int kMsgCheckParts = -26570;
inline constexpr int kMsgCheckRepaired = -26594;      // level 3: path
inline constexpr int kMsgCheckRepairFailed = -26595;  // level 2: path

inline constexpr uint16_t kServiceRepair = 0x0200;

// 0 or -2.
int CollCheck(TaskRoot* root, Coll* coll, int check_only);
int CollRepairAfterFailure(TaskRoot* root, Coll* coll);

int CollDirsCheck(Coll* coll);
int CollAccessCheck(Coll* coll);
int DirAccessCheck(Gsv* gsv, const char* path);
int FileAccessCheck(Gsv* gsv, const char* path);

int WorkLogCheck(Coll* coll, int check_only, int* changed);
int WordListCheck(Coll* coll, int check_only, int* changed);
int AboutCheck(Coll* coll, int check_only, int* changed);
int PddCheck(Coll* coll, int check_only, int* changed);
int PartsCheck(Coll* coll, int check_only, int* changed);
int PddReinstall(Coll* coll);

// 0 readable; -3 the document table, -4 the word index, -5 the topic index
// failed; -2 anything else.
int PartVerify(Coll* coll, int32_t number);

// Copies the file to the target, then removes it: 0 (also when the file
// does not exist), -2 when the copy failed (the file stays).
int FileMoveAside(Gsv* gsv, const char* file, const char* target);
int PddMoveAside(Coll* coll);
int PartMoveAside(Coll* coll, int32_t number);
int PartTopicIndexRemove(Coll* coll, int32_t number);

// Installs the check as the work step's answer to a collection marked
// REPAIR.
void CollCheckFillSessionServices(SessionServices* services);

#endif  // FULLTEXT_COLLECTION_COLL_CHECK_H_
