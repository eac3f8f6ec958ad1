// The knowledge-base record `Kb` and its operation table `KbOps`.
//
// A knowledge base stores topic nodes and the links between them. Node and
// link handles are 32-bit numbers: the row in the low 24 bits, the slot of
// the knowledge base in bits 24-29, and bit 30 set for a link. Every access to
// a node goes through the operations of its knowledge base; topic sets and
// overlays fill the same table.
//
// The record starts with its slot in the task's slot table (KbSlotAlloc), so
// that the record KbFromHandle gives for a handle is the knowledge base.
#ifndef FULLTEXT_QUERY_KB_H_
#define FULLTEXT_QUERY_KB_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/dlst.h"

using TpcNodeId = uint32_t;
using TpcLinkId = uint32_t;

inline constexpr uint32_t kTpcLinkBit = 0x40000000;
inline constexpr uint32_t kTpcRowMask = 0x00FFFFFF;

// Kinds of the record.
inline constexpr int32_t kKbKindTopicSet = 0;
inline constexpr int32_t kKbKindOverlay = 1;

// Flags of the record.
inline constexpr uint32_t kKbReadWrite = 0x01;
inline constexpr uint32_t kKbCreate = 0x02;
inline constexpr uint32_t kKbStampCheck = 0x04;
inline constexpr uint32_t kKbStampQuiet = 0x08;
inline constexpr uint32_t kKbSystemClass = 0x10;
inline constexpr uint32_t kKbUserClass = 0x20;
inline constexpr uint32_t kKbWritable = 0xC0;  // either bit allows writes
inline constexpr uint32_t kKbKindBits = 0xF0;  // class and writable bits together
inline constexpr uint32_t kKbUpgrading = 0x100;
inline constexpr uint32_t kKbReadOnlyOverlay = 0x200;

// Node attributes.
inline constexpr int kTpcOperator = 1;
inline constexpr int kTpcArgument = 2;
inline constexpr int kTpcSerial = 3;
inline constexpr int kTpcRevision = 4;      // state counter, 16 bits
inline constexpr int kTpcBaseRevision = 5;  // second counter, 16 bits
inline constexpr int kTpcFlags = 6;         // flag word, 16 bits
inline constexpr int kTpcFirstChild = 7;
inline constexpr int kTpcFirstParent = 8;
inline constexpr int kTpcName = 9;
inline constexpr int kTpcNameIndex = 10;
inline constexpr int kTpcText = 11;
inline constexpr int kTpcTextIndex = 12;
// Link attributes.
inline constexpr int kTpcLinkParent = 13;
inline constexpr int kTpcLinkChild = 14;
inline constexpr int kTpcLinkNextParent = 15;  // next link in the child's parent list
inline constexpr int kTpcLinkNextChild = 16;   // next link in the parent's child list
inline constexpr int kTpcLinkWeight = 17;
inline constexpr int kTpcLinkWeight2 = 18;

// Bits of the flag word (attribute 6).
inline constexpr uint16_t kTpcFlagChanged = 0x01;
inline constexpr uint16_t kTpcFlagMarked = 0x08;
inline constexpr uint16_t kTpcFlagOverlay = 0x10;

// Information items of InfoGet and InfoSet.
inline constexpr int kKbInfoStampMajor = 0;
inline constexpr int kKbInfoStampMinor = 1;
inline constexpr int kKbInfoMaxIid = 2;  // the serial-number counter

struct Kb;

// Every operation returns 0, or a negative number after posting a message.
struct KbOps {
  int (*GetText)(Gsv*, Kb*, uint32_t handle, int attribute, char** text, int32_t* length);
  int (*FreeText)(Gsv*, Kb*, uint32_t handle, int attribute, char* text);
  int (*SetText)(Gsv*, Kb*, uint32_t handle, int attribute, const char* text, int32_t length);
  int (*GetValue)(Gsv*, Kb*, uint32_t handle, int attribute, int32_t* value);
  int (*SetValue)(Gsv*, Kb*, uint32_t handle, int attribute, int32_t value);
  int (*NodeAlloc)(Gsv*, Kb*, TpcNodeId* node);
  int (*NodeRelease)(Gsv*, Kb*, TpcNodeId node);
  int (*NodeCreate)(Gsv*, Kb*, TpcNodeId* node, const char* name, uint32_t op);
  int (*NodeDelete)(Gsv*, Kb*, TpcNodeId node, int depth);
  int (*LinkAlloc)(Gsv*, Kb*, TpcLinkId* link);
  int (*LinkRelease)(Gsv*, Kb*, TpcLinkId link);
  int (*LinkCreate)(Gsv*, Kb*, TpcLinkId* link, TpcNodeId parent, TpcNodeId child, int position);
  int (*LinkRemove)(Gsv*, Kb*, TpcLinkId link);
  int (*Resolve)(Gsv*, Kb*, int kind, intptr_t value, intptr_t* out);
  int (*FindText)(Gsv*, Kb*, const char* text, int32_t* position);
  int (*InfoGet)(Gsv*, Kb*, int item, intptr_t* value);
  int (*InfoSet)(Gsv*, Kb*, int item, intptr_t value);
  int (*RowInBase)(Gsv*, Kb*, uint32_t handle, int query, int32_t* flag);
};

// One entry of the text ring that keeps the last texts fetched.
struct KbTextRingEntry {
  uint32_t handle;
  int attribute;
  char* text;
};

struct Kb;
// Resolves a topic name while a text is compiled into kb: 1 with *node set,
// 0 when the name is not known (the context is kb->name_hook_context).
using KbNameHook = int (*)(Gsv*, Kb* kb, const char* name, TpcNodeId* node);

// The head of every knowledge-base record; each kind keeps its own fields
// behind it.
struct Kb {
  KbSlotRecord slot;  // slot 2..62, node base (slot << 24), link base (| kTpcLinkBit)
  int32_t kind;       // kKbKindTopicSet or kKbKindOverlay
  uint32_t flags;
  KbOps ops;
  int32_t name_index_off;  // while non-zero, texts 9 and 11 leave their indexes alone
  int32_t ring_index;
  KbTextRingEntry ring[4];
  void* name_hook_context;
  KbNameHook name_hook;
};

// The knowledge base of a node or link handle through the task's slot table,
// or null.
inline Kb* KbOfHandle(Gsv* gsv, uint32_t handle) { return reinterpret_cast<Kb*>(KbFromHandle(gsv, handle)); }

#endif  // FULLTEXT_QUERY_KB_H_
