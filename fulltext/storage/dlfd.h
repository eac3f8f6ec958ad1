// Named descriptors: reference-counted entries that modules and the engine's
// programming interface share by name. A name chosen by the creator starts
// with '$' and is kept in the task's hash table "DFLD"; an unnamed
// descriptor gets "#" and four digits from the task's handle table. A
// descriptor holds a keyed set (keyed_table.h) and an access object of the
// storage kernel.
//
// Ownership: the descriptor table (IoState::dlfd) owns every descriptor, its
// name, its keyed set and its access object; the last DlfdRelease frees them,
// and DlfdExit (a task exit function) frees whatever is left.
#ifndef FULLTEXT_STORAGE_DLFD_H_
#define FULLTEXT_STORAGE_DLFD_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Ktab;
struct HashTable;
struct HdlTab;

inline constexpr int kMsgDlfdNotFound = -30461;  // (name)
inline constexpr int kMsgDlfdExists = -30462;    // (name)
inline constexpr int kMsgDlfdBadName = -30463;   // (name)
inline constexpr int kMsgDlfdNoMemory = -30464;
inline constexpr uint32_t kDlfdMaxNumber = 10000;  // '#' numbers stay below
inline constexpr int kDlfdNameMin = 6;             // bytes of a name buffer for DlfdNew

// Info selectors.
inline constexpr int kDlfdInfoNothing = 0;
inline constexpr int kDlfdInfoSet = 1;
inline constexpr int kDlfdInfoAccess = 4;
inline constexpr int kDlfdInfoSetType = 5;

struct Dlfd {
  char* name;
  Ktab* set;     // or null
  void* access;  // access object, or null
  int64_t size;
  Dlfd* hash_link;  // '$' table chain
  uint16_t hash;
  uint16_t refs;
  uint8_t kind;  // 1, 2 or 3
  uint8_t set_type;
  uint8_t option1;
  uint8_t option2;
  uint8_t flags;
  uint32_t number;  // '#' number, 0 for a '$' name
};

struct DlfdCreate {
  int kind;              // 1 keyed set of set_type1, 2 plain keyed set, 3 none
  const char* table;     // table to open for the access object, or null
  const void* argument;  // argument of that open
  void* access;          // an access object to take over, or null
  int64_t size;
  uint8_t set_type2;  // kept for kind 2
  uint8_t set_type1;  // 1 or 8: the set of kind 1; kept as set type for kind 3
  uint8_t option1;
  uint8_t option2;
};

// How access objects of tables are made and freed; the storage kernel
// installs these (process-wide). Without them a descriptor can only take
// over an access object it is given, and frees none.
struct DlfdAccessOps {
  int (*open)(Gsv* gsv, void** out, const char* table, const void* argument);  // 0 or an error
  void (*free)(Gsv* gsv, void* access);
};
void DlfdSetAccessOps(const DlfdAccessOps* ops);

struct DlfdTable {
  HashTable* named;
  HdlTab* numbered;
  char* current;
};

int DlfdInit(Gsv* gsv);
// `name` holds a '$' name, or is empty (at least 6 bytes) and receives the
// '#' name. 0 or -2.
int DlfdNew(Gsv* gsv, char* name, const DlfdCreate* block);
Dlfd* DlfdFind(Gsv* gsv, const char* name, int required);
int DlfdRef(Gsv* gsv, const char* name);
int DlfdRelease(Gsv* gsv, const char* name);
// Selector 1: *(Ktab**)out; 4: *(void**)out; 5: *(int*)out; 0 nothing.
int DlfdInfo(Gsv* gsv, const char* name, int selector, void* out);
// The next '$' (named) or '#' descriptor; the cursor starts at 0 and is -1
// after the last.
Dlfd* DlfdNext(Gsv* gsv, intptr_t* cursor, int named);
int DlfdAddKey(Gsv* gsv, Dlfd* descriptor, uint32_t key, uint32_t value);
// KtabNextRun on the keyed set of the descriptor named `name`; -2 when no
// descriptor has the name (posted) or it has no keyed set.
int DlfdNextRun(Gsv* gsv, const char* name, uint32_t* cursor, uint32_t* first, uint32_t* count,
                uint32_t* value);
// KtabCopy from the source's keyed set into the destination's; -2 when
// either name is not found (posted) or has no keyed set. The third argument
// is ignored.
int DlfdCopy(Gsv* gsv, const char* destination, const char* source, int ignored);
// References the descriptor and keeps its name as the task's current one;
// the current name (null when none).
const char* DlfdSetCurrent(Gsv* gsv, const char* name);
// 0; -12 (the interface's "not linked") when absent; -2 when the release failed.
int DlfdDropNamed(Gsv* gsv, void* api_object, const char* name);
void DlfdExit(Gsv* gsv);

#endif  // FULLTEXT_STORAGE_DLFD_H_
