// Opening, creating and closing collections.
//
// A collection is a folder tree (style, pdd, parts, trans, work, temp,
// morgue, topicidx, assists and the lock, state and log files) or, read-only,
// a single "preferences" file naming a partition directory, or a ".ft" folder
// holding partind.pdd. Every open handle takes one of the task root's 128
// slots; slot s owns the document ids (s << 24) + 1 upwards.
#ifndef FULLTEXT_COLLECTION_COLL_OPEN_H_
#define FULLTEXT_COLLECTION_COLL_OPEN_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

inline constexpr int kMsgCollPathLong = -26407;  // level 2: 235
inline constexpr int kMsgCollNoSlot = -26613;    // level 2: 128
inline constexpr int kMsgCollMissing = -26617;   // level 2: path
inline constexpr int kMsgCollStyleDdd = -26586;  // level 2: path
inline constexpr int kMsgCollStyleDid = -26585;
inline constexpr int kMsgCollStylePdd = -26584;
inline constexpr int kMsgCollNameClash = -26581;        // level 3: path
inline constexpr int kMsgCollPolicyFile = -26622;       // level 2: style.plc
inline constexpr int kMsgCollSourceNotDir = -26611;     // level 2: source
inline constexpr int kMsgCollStyleSetup = -26612;       // level 2: path
inline constexpr int kMsgCollStyleIncomplete = -26609;  // level 2: source
inline constexpr int kMsgCollMkdir = -26610;            // level 2: directory
inline constexpr int kMsgCollNoPartIndex = -26402;      // level 2: file
inline constexpr int kMsgTransLogCreate = -26481;       // level 2: path

inline constexpr int kCollPathMax = 236;  // paths of this length or more are refused
inline constexpr int kCollSlots = 128;
inline constexpr int kCollModeOpen = 10;
inline constexpr int kCollModeCreate = 11;
inline constexpr uint16_t kServiceOff = 1;
inline constexpr uint16_t kServiceCreateDirs = 0x0200;

// The fields of the engine interface's open record that the open reads.
struct CollOpenRecord {
  intptr_t app_handle;
  const char* path;
  const char* style_source;
  int32_t mode;       // 10 open, 11 create
  const char* style;  // null: "DEFAULT"
  void* status_callback;
  void* status_context;
  void* lock_hook;
  void* lock_context;
  void* occurrence_filter;
  void* occurrence_context;
};

// The collection's document gateway, opened by the layer that owns gateway
// sessions: `open` fills the handle's gateway session and its "DOCUMENTS"
// table from "<c>/style/style.qgw" (0, 14 when a stand-in gateway serves, or
// -2); `close` frees both. Without hooks a collection has no gateway table.
inline constexpr int kCollStubGateway = 14;
struct CollGatewayHooks {
  int (*open)(Coll* coll);
  void (*close)(Coll* coll);
};
void CollGatewayInstall(const CollGatewayHooks* hooks);

// 0 opened, 1 already open (*out the open handle), 10 opened with a partition
// list that could not be brought up, 14 opened on a stand-in gateway, -2
// failure (*out null).
int CollOpen(void* session, TaskRoot* root, Coll** out, const CollOpenRecord* record,
             const char* style_source, int create);
// A fresh handle in the root's list of open collections (no slot, no
// paths), or null.
Coll* CollAlloc(void* session, TaskRoot* root);
// 0, -12 when the handle is not open in its root, -2 when the final close failed.
int CollRelease(Coll* coll);
// The collection's work and disk-check intervals (its handle's polling
// words) from its selected policy: after the open and whenever the policy
// changes.
void CollIntervalsApply(Coll* coll);
// Completes the releases deferred while the root was in service.
void CollReleaseDeferred(TaskRoot* root);
int IdxService(Coll* coll, int mode);
// 0 when the path is a collection, -2 otherwise.
int CollPathCheck(TaskRoot* root, const char* path);
// Whether the path names a virtual collection ("@..." or extension "clm").
bool CollPathIsVirtual(const char* path);
// "<c>/style/style.<extension>" into a buffer of kPathMax bytes.
char* CollStylePath(Coll* coll, const char* extension, char* buffer);
int CollLayout(Coll* coll);
int CollStyleSetup(Coll* coll, const char* source);
int CollStyleCopy(Coll* coll, const char* source, const char* destination);
int DirEnsure(Gsv* gsv, const char* path, int create, int* created);
int CollDirsEnsure(Coll* coll, int create, int* created, int force);
int CollSingleFileRead(Coll* coll, const char* file, char* pdd_name);
// Removes the collection's range of document ids (0x1000000 from
// (number - 1) << 24) from every search of every session of the root (the
// engine interface's hook) and from the document set of every named
// descriptor of the task.
void CollIdRangeForget(Coll* coll, int also_unlink);
// The engine interface's part: the range leaves each search's result list
// and the collection its list of collections (with also-unlink, the
// session's list of opened collections too).
using CollForgetFn = void (*)(Coll* coll, uint32_t first, uint32_t count, int also_unlink);
void CollSetForgetHook(CollForgetFn hook);
// Writes an empty work log when data.trn does not exist. 0 or -2.
int TransLogCreate(Coll* coll);
// Writes the engine's default style files (style.ddd, style.did, style.pdd)
// into a folder. 0 or -2.
int CollDefaultStyleWrite(Gsv* gsv, const char* folder);

#endif  // FULLTEXT_COLLECTION_COLL_OPEN_H_
