// The driver manager: drivers bound by a driver text, shared per task,
// the gateway description files read for gateway sessions, and the task's
// value record (five value slots and the task handle) that sits beside it.
//
// A driver text is up to 32 white-space separated words; the first
// is "<module>:<entry>" ("LINK:0:<entry>", "DLL:<library>:<entry>") or a bare
// entry name in "LINK:0", the others are arguments for the driver's creation
// entry. The module and its entry table come from the runtime's registry
// (DRV_libopen, DRV_libentry). A driver's entry table is a word array: the
// class name, then {name, value} pairs ended by a null name.
//
// Ownership: DRV_attach hands out a reference to a task-wide `Driver`; each
// attach is matched by one DRV_detach, and DRV_freeall (an exit function of
// the task) destroys whatever is left. Every record here lives in the task
// heap, colour 62.
#ifndef FULLTEXT_STORAGE_DRIVER_MANAGER_H_
#define FULLTEXT_STORAGE_DRIVER_MANAGER_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct DrvLibRef;

inline constexpr int kDriverMaxWords = 32;

// Messages of the driver manager.
inline constexpr int kMsgDrvNoMem = -31296;
inline constexpr int kMsgDrvNoWords = -31295;    // (driver text)
inline constexpr int kMsgDrvClass = -31290;      // (class asked, class declared)
inline constexpr int kMsgDrvText = -31289;       // (text, driver name, entry name)
inline constexpr int kMsgDrvTextError = -31278;  // (text, driver name, entry name)

// One attached driver.
struct Driver {
  Driver* next;
  char* driver_name;  // the class name the entry table declares
  char* entry_name;   // the entry table's name, inside `split`
  char* split;        // a copy of the driver text cut into words
  DrvLibRef* module;
  void* handle;   // the task, the table's "AppData", or what the creation entry stores
  void* create;   // "DriverNew" or "CREATE"
  void* destroy;  // "DriverFree" or "DESTROY"
  Gsv* gsv;
  intptr_t info;      // the creation entry may store a value here ("DriverInfo")
  char* driver_text;  // the key under which the driver is shared
  int32_t count;      // references
  int32_t word_count;
  char** words;  // the words of `split`, null-terminated
  int32_t slot_count;
  void** slots;  // one per wanted entry name, in the caller's order; null when absent
};

// The tag list handed to a creation entry: {name, value} pairs ended by a
// null name.
struct DriverTag {
  const char* name;
  void* value;
};

// Creation entry, called through API_invoke (kind 16): (address of the
// handle, word count, words, tag list) -> a 16-bit status, 0 for success.
// Destruction entry (kind 8): (handle, 0) -> a 16-bit status.
//
// The two callbacks handed to every driver. The error callback: (driver,
// message kind, text) -> 0; the yield callback: (driver) -> the task's answer.
using DriverErrorFn = long (*)(intptr_t driver, intptr_t kind, intptr_t text);
using DriverYieldFn = long (*)(intptr_t driver);
// The query layer installs its callbacks at start-up; until then drivers are
// handed null callbacks.
void DRV_setcallbacks(DriverErrorFn error, DriverYieldFn yield);

// 0 with *out, or -2 with *out null after a message. `names` is a
// null-terminated list of the entry points the caller wants.
int DRV_attach(Gsv* gsv, const char* driver_text, const char* driver_class, const char* const* names,
               Driver** out);
// 0, or -2 when the destruction entry or the module close failed.
int DRV_detach(Gsv* gsv, Driver* driver);
// Destroys at once, whatever the count; 0 or -2.
int DRV_destroy(Gsv* gsv, Driver* driver);
// Destroys every attached driver and frees the manager's state.
void DRV_freeall(Gsv* gsv);
// "LINK:0" as the module of a class; always 0.
int DRV_defaultmodule(Gsv* gsv, const char* driver_class, const char* word, const char** out);

// ---------------------------------------------------------------------------
// Gateway description files: a control file with the top section "gateway".

struct GatewayCopy {
  GatewayCopy* next;
  char* from;
  char* to;
};

struct GatewayDesc {
  char* dda;  // the gateway to use
  char* repository;
  char* user;
  char* configuration;
  char* gwkey;  // of the "table" section; null without one
  char* gwtable;
  GatewayCopy* copies;  // "copy" pairs of the "table" section, last first
  char* charmap;
};

// 0 with *out (free with GwDescFree), or -2 with *out null. A file the
// control-file reader rejects posts nothing of its own.
int GwDescRead(Gsv* gsv, GatewayDesc** out, const char* path);
void GwDescFree(Gsv* gsv, GatewayDesc* desc);

// ---------------------------------------------------------------------------
// The task's value record: five value slots (0, 1, 2, 4, 5) and the task
// handle (slot 3, read only), made by ENG_topicsinit. Its exit functions are
// the task's exit list (ENG_atexit), which runs them once; the record's own
// exit function frees it.

inline constexpr int kSlotWarned = 0;  // query operators already warned about
inline constexpr int kSlotTask = 3;    // the task handle, read only
inline constexpr int kSlotMutex = 5;   // the task mutex

// Knowledge-base calls of the query layer, installed at its start-up.
struct TopicsHooks {
  int (*registry_init)(Gsv* gsv);
  int (*open_by_name)(Gsv* gsv, const char* system_name, const char* user_name);
  void (*registry_free)(Gsv* gsv);
};
void ENG_settopicshooks(const TopicsHooks* hooks);

// Makes the record (once per task), loads and resets the preferences from
// `pref_file` when given, opens the knowledge bases named by "sys_topics" and
// "usr_topics" and registers the registry's release as an exit function.
// 0 or -2.
int ENG_topicsinit(Gsv* gsv, const char* pref_file);
// 0, or -2 for slot 3, any number but 0-5, or a task without the record.
int ENG_setslot(Gsv* gsv, int slot, intptr_t value);
// 0 with *out, or -2 with *out 0.
int ENG_getslot(Gsv* gsv, int slot, intptr_t* out);
// Takes (lock's low byte non-zero) or releases the mutex of slot 5; 0 when
// there is no record or no mutex.
int ENG_lock(Gsv* gsv, int lock);

#endif  // FULLTEXT_STORAGE_DRIVER_MANAGER_H_
