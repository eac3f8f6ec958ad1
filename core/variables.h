// The core's variables: the global table through which the host installs its
// services and settings, and the per-document variable slots of definitions.
//
// 64-bit note: every global variable and every per-document value is
// pointer-sized (intptr_t), because several of them hold function pointers,
// list and tree addresses, handles and per-document records. The host's
// per-document arrays therefore hold sizeof(intptr_t) bytes per slot.
//
// The host service (variable 10) is called as
//   HostServiceFunc(target, operation, a, b, further arguments...)
// with target a document (or null); its answer is 0 for success unless the
// operation says otherwise, and may be an address (operation 0).
#ifndef CORE_VARIABLES_H_
#define CORE_VARIABLES_H_

#include <cstdint>

#include "platform/export.h"

typedef intptr_t (*HostServiceFunc)(void* target, int32_t operation, intptr_t a, intptr_t b, ...);
typedef intptr_t (*ViewServiceFunc)(void* object, int32_t operation, intptr_t a, intptr_t b);

// Indexes of the global variables.
inline constexpr int32_t KROV_VIEWSERVICE = 0;   // the host's ViewServiceFunc
inline constexpr int32_t KROV_NUMBERFORMAT = 2;  // current unit (KROUnit); 4 at start
inline constexpr int32_t KROV_OBJECTLIST = 3;    // SList* of object definitions
inline constexpr int32_t KROV_OBJECTTREE = 4;    // AVLTree* of object definitions
inline constexpr int32_t KROV_ATTRIBLIST = 5;    // SList* of attribute definitions
inline constexpr int32_t KROV_ATTRIBTREE = 6;    // AVLTree* of attribute definitions
inline constexpr int32_t KROV_TYPEVALUE = 7;     // default of registration tag 12
inline constexpr int32_t KROV_FLAGS = 8;         // flags word
inline constexpr int32_t KROV_COMMANDTREE = 9;   // AVLTree* of command definitions
inline constexpr int32_t KROV_HOSTSERVICE = 10;  // the host's HostServiceFunc
inline constexpr int32_t KROV_UNDODEPTH = 13;    // maximum undo steps; 1 at start
inline constexpr int32_t KROV_RESERVED14 = 14;   // 2 at start; not read by the core
inline constexpr int32_t KROV_BORDERLIST = 15;   // SList* of border styles
inline constexpr int32_t KROV_BORDERTREE = 16;   // AVLTree* of border styles
inline constexpr int32_t KROV_CATALOG = 17;      // the host's catalogue handle for core texts
inline constexpr int32_t KROV_DECIMALSEP = 18;   // decimal separator character
// Number of global variables; other indexes read 0 and are not stored.
inline constexpr int32_t kKROVariableCount = 20;

// Values the core gives its variables at start.
inline constexpr intptr_t kDefaultNumberFormat = 4;
inline constexpr intptr_t kDefaultUndoDepth = 1;
inline constexpr intptr_t kDefaultReserved14 = 2;

// Host service operation 0: the two per-document memory blocks that hold the
// per-document variable arrays (size-prefixed blocks, core/memory.h).
inline constexpr int32_t kHostOpDocBlocks = 0;
inline constexpr intptr_t kDocBlockGet[2] = {0, 3};
inline constexpr intptr_t kDocBlockResize[2] = {1, 4};
inline constexpr intptr_t kDocBlockFree[2] = {2, 5};

// Command and event messages about per-document variables.
inline constexpr int32_t KROMsgVariableConstruct = 32;
inline constexpr int32_t KROMsgVariableDestruct = 33;

// Pointer argument of messages 32 and 33.
typedef struct KROVariableRecord {
  int32_t slot;
  intptr_t* value;  // the document's value of the slot
  void* document;
  int32_t table;
} KROVariableRecord;

// The value of a global variable; KROSetVariable stores one and returns the old one. Setting
// index 10 makes the core use the new host service at once.
KRO_EXPORT intptr_t KROGetVariable(int32_t index);
KRO_EXPORT intptr_t KROSetVariable(int32_t index, intptr_t value);

// Takes a slot of table 0 or 1 (a free one first) for owner, a definition of
// that kind, with that initial value; 0 or 2.
KRO_EXPORT int32_t VariableNew(void* owner, int32_t kind, intptr_t initial, int32_t* slot, int32_t table);
// Puts a slot back on the table's free list; returns 0.
KRO_EXPORT int32_t _VariableDelete(int32_t slot, int32_t table);
// Gives document its values of a table (asking the host for the array) and
// lets command and event owners make theirs (message 32). 0; 1 when the host
// gave no array; or the first owner's failure, after message 33 to the owners
// already made, newest first.
KRO_EXPORT int32_t VariablesConstruct(void* document, int32_t table);
// Lets command and event owners free their values (message 33) and asks the
// host to free the document's array of that table; returns the host's answer
// (0 when the document has no array).
KRO_EXPORT int32_t VariablesDestruct(void* document, int32_t table);

namespace kro {

// Calls the installed host service; 0 when none is installed.
intptr_t HostCall(void* target, int32_t operation, intptr_t a, intptr_t b);

// The address of document's value of a slot, or null when the document has no
// array for the table or the array does not reach the slot.
intptr_t* VariableAddress(void* document, int32_t slot, int32_t table);

// Sets the variables to their start values and empties both slot tables;
// VariablesFree frees the slot tables.
void VariablesInit();
void VariablesFree();

}  // namespace kro

#endif  // CORE_VARIABLES_H_
