// The definitions the type registry holds, and the registration tags.
//
// Every kind of thing the core can hold is described by a definition that is
// registered from a tag list (KRORegister, core/registry.h) and carries a
// message function. The core owns every definition: it allocates one record
// per definition (with room for its strings and, for objects, its slot
// entries) and frees it when the definition is unregistered. The host reads
// ObjectDef and CommandDef fields directly, so the fields below keep their
// order.
//
// 64-bit note: pointers and message-function pointers are 8 bytes; ids,
// versions, flags and counts keep their 16- and 32-bit widths.
#ifndef CORE_DEFINITIONS_H_
#define CORE_DEFINITIONS_H_

#include <cstddef>
#include <cstdint>

#include "core/avl.h"
#include "core/slist.h"

// The message function of every definition: (self, message number, pointer
// argument, integer argument); 0 means success. Self is the object or
// attribute instance for object and attribute messages, the target document
// for command and event messages, and the definition itself for the event and
// border definitions' own messages.
//
// 64-bit note: the integer argument is pointer-sized, because some messages
// carry an address in it (a command's argument, such as the text of "Typing"
// or the change record of "DataChange"); numbers travel in it unchanged.
typedef int32_t (*MsgFunc)(void* self, int32_t message, void* pointer, intptr_t value);

// A four-character code from its four letters, the first in the high byte:
// KROFourCC("BRDR").
constexpr uint32_t KROFourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
         (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// Registration tags (KRORegisterTag). Tags 1, 2, 3, 4, 13 and 16 start a new
// definition; every other tag fills the record being collected; unknown tags
// are ignored.
inline constexpr uint32_t KRORegObject = 1;       // data: type id
inline constexpr uint32_t KRORegAttribute = 2;    // data: attribute id
inline constexpr uint32_t KRORegAttribGroup = 3;  // data: group id
inline constexpr uint32_t KRORegCommand = 4;      // data: const char* name
inline constexpr uint32_t KRORegName = 5;         // data: const char*, cut to 39 characters
inline constexpr uint32_t KRORegDescription = 6;  // data: const char*, cut to 63 characters
inline constexpr uint32_t KRORegVersion = 7;      // data: number; 100 until given
inline constexpr uint32_t KRORegDataSize = 8;     // data: bytes of private data
inline constexpr uint32_t KRORegMsgFunc = 9;      // data: MsgFunc
inline constexpr uint32_t KRORegDepends = 10;     // data: const uint32_t*, 0-terminated
inline constexpr uint32_t KRORegFlags = 11;       // data: flags of the definition
inline constexpr uint32_t KRORegTypeValue = 12;   // data: 32-bit value kept in ObjectDef
inline constexpr uint32_t KRORegEvent = 13;       // data: event id
inline constexpr uint32_t KRORegVariable = 14;    // data: initial value of a variable slot
inline constexpr uint32_t KRORegClaims = 15;      // data: const KROEventClaim*, ended by id 0
inline constexpr uint32_t KRORegBorder = 16;      // data: border id

// Kinds of definition, as variable slots and event claims record them (they
// equal the starting tags).
inline constexpr int32_t KROKindObject = 1;
inline constexpr int32_t KROKindAttribute = 2;
inline constexpr int32_t KROKindAttribGroup = 3;
inline constexpr int32_t KROKindCommand = 4;
inline constexpr int32_t KROKindEvent = 13;
inline constexpr int32_t KROKindBorder = 16;

// Longest name and description kept (characters, without the NUL).
inline constexpr int kDefNameMax = 39;
inline constexpr int kDefDescriptionMax = 63;
// Version of a definition registered without tag 7.
inline constexpr int32_t kDefDefaultVersion = 100;

// Object definition flags (tag 11).
inline constexpr uint32_t KROObjectFlowsText = 0x20;  // re-laid out when a repelling object moves
inline constexpr uint32_t KROObjectBordered = 0x40;   // border style, colour, width in slots 6-8

// Command definition flags (tag 11).
inline constexpr uint16_t KROCommandKeepName = 2;  // the caller's name text is kept, not copied
inline constexpr uint16_t KROCommandUndoable = 4;  // leaves an undo step

// One entry of a tag 15 list: an event claimed and the claim value given to the
// event's message function when the claimer runs.
typedef struct KROEventClaim {
  uint32_t id;
  int32_t value;
} KROEventClaim;

struct AttributeDef;
struct AttribGroupDef;
struct EventDef;

typedef struct ObjectAttribSlot {
  struct AttributeDef* attribute;
  struct AttribGroupDef* group;
  intptr_t spare;  // 0
} ObjectAttribSlot;

typedef struct ObjectDef {
  AVLNode avl;
  SListNode node;       // in the object definition list, newest first
  uint32_t datasize;    // private data bytes of each instance
  int32_t attribcount;  // number of attribute slots
  MsgFunc msgfunc;
  const char* name;  // points into this record
  uint32_t id;       // type id
  int32_t version;
  uint32_t flags;            // tag 11
  uint32_t typevalue;        // tag 12 (the type's pixel outsets)
  int32_t varslot;           // variable slot, -1 when none
  ObjectAttribSlot slots[];  // attribcount entries; then name and description
} ObjectDef;

typedef struct AttributeDef {
  AVLNode avl;
  SListNode node;     // in the attribute definition list, newest first
  uint32_t datasize;  // bytes of each instance's value
  int32_t usecount;   // object-definition slots that name it
  MsgFunc msgfunc;
  uint32_t id;
  int32_t version;
  intptr_t spare[2];  // 0
  int32_t varslot;    // -1 when none
  char name[];        // NUL-terminated, followed by the description
} AttributeDef;

typedef struct AttribGroupDef {
  AVLNode avl;
  const char* name;  // points into this record
  uint32_t id;
  intptr_t spare;    // 0
  int32_t usecount;  // 0: nothing raises it
  MsgFunc msgfunc;
  int32_t version;
  char text[];  // name, then description
} AttribGroupDef;

typedef struct CommandDef {
  AVLNode avl;
  uint16_t datasize;  // bytes of each undo step's data
  const char* name;   // the key
  MsgFunc msgfunc;
  int32_t version;
  const KROEventClaim* claimlist;  // the tag 15 list it was registered with
  int16_t varslot;                 // -1 when none
  uint16_t flags;                  // tag 11
  uint16_t eventcount;             // claimed events
  struct EventDef** events;        // eventcount entries, in tag 15 order; an
                                   // entry is null once its event is unregistered
  uint8_t state;                   // kept by the host; starts at 0
  struct EventDef* eventptrs[];    // the array events points at; then the name
} CommandDef;

// One claim of an event: who claimed it, its kind and the claim value.
typedef struct EventClaim {
  void* claimer;
  int32_t kind;
  int32_t value;
} EventClaim;

typedef struct EventDef {
  AVLNode avl;
  uint32_t id;
  MsgFunc msgfunc;
  int32_t version;
  uint16_t datasize;
  EventClaim* claims;  // growable array (core/array.h), growth 10, claim order
  uint16_t varslot;    // 0xFFFF when none
  char name[];
} EventDef;

inline constexpr uint16_t kEventNoVariable = 0xFFFF;

typedef struct BorderDef {
  AVLNode avl;
  SListNode node;  // in the border style list, newest first
  uint32_t id;
  int32_t version;
  MsgFunc msgfunc;
  uint32_t datasize;
  char name[kDefNameMax + 1];
  char description[kDefDescriptionMax + 1];
  alignas(8) unsigned char data[];  // datasize bytes, zero-filled at registration
} BorderDef;

// The definition whose list node is node (walking the published lists).
inline ObjectDef* ObjectDefFromNode(void* node) {
  return reinterpret_cast<ObjectDef*>(static_cast<char*>(node) - offsetof(ObjectDef, node));
}
inline AttributeDef* AttributeDefFromNode(void* node) {
  return reinterpret_cast<AttributeDef*>(static_cast<char*>(node) - offsetof(AttributeDef, node));
}
inline BorderDef* BorderDefFromNode(void* node) {
  return reinterpret_cast<BorderDef*>(static_cast<char*>(node) - offsetof(BorderDef, node));
}

// The description stored behind a definition's name.
inline const char* KRODefDescription(const char* name) {
  while (*name) ++name;
  return name + 1;
}

#endif  // CORE_DEFINITIONS_H_
