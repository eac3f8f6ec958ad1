// Virtual collections: a small control file names other collections, which
// a search treats as one.
//
//   $control: 1
//   virtual-collection: "name"
//   {
//     node: "member name"
//     {
//       collection-path: "path"    (or host-name: "host", not served)
//     }
//   }
//
// Members are opened (or found open) once, when the virtual collection
// opens, and released with it. A definition that names itself, directly or
// through nested definitions, loses that member.
//
// Beside them live the range-set shorthands retrieval uses over number maps
// without values.
#ifndef FULLTEXT_COLLECTION_VIRTUAL_H_
#define FULLTEXT_COLLECTION_VIRTUAL_H_

#include <cstdint>

#include "fulltext/collection/coll.h"

struct Nmap;

inline constexpr int kMsgVirtualNameClash = -26300;     // level 2: open collection's name, node name
inline constexpr int kMsgVirtualMemberFailed = -26301;  // level 2: node name
inline constexpr int kMsgVirtualRemote = -26302;        // level 3: host name (or the looping path)
inline constexpr int kMsgVirtualMissing = -26303;       // level 2: definition
inline constexpr int kMsgVirtualNoMemory = -26304;      // level 2
inline constexpr int kMsgVirtualFoundByName = -26299;   // level 3: name

// A member in the tree handed to the application: all records of one tree
// sit in one block with one pointer array.
struct VirtualMember {
  const char* name;
  Coll* collection;
  uint16_t member_count;
  VirtualMember** members;
};

// The member part of a collection information record.
struct VirtualInfo {
  uint16_t member_count;
  VirtualMember** members;
  VirtualMember* block;
};

// One entry of a search's collection list.
struct CollNameRecord {
  const char* name;
  uint32_t flags;
  uint32_t rest[3];
};

int VirtualLoad(Gsv* gsv, const char* path, Coll* coll);
struct CdbNode;
int VirtualMembersLoad(Gsv* gsv, Coll* coll, CdbNode* section, const char* definition);
int VirtualTree(Gsv* gsv, Coll* coll, int depth, VirtualInfo* info);
int VirtualTreeFill(Gsv* gsv, Coll* coll, VirtualMember* record, int depth, VirtualMember** slots,
                    int* free_slot);
int VirtualTreeFree(Gsv* gsv, VirtualInfo* info);
// The non-virtual collections under a collection, in member order, into
// `out` when given (room for all of them); their number in *count.
void VirtualFlatten(Gsv* gsv, Coll* coll, Coll** out, int* count);
// Releases the members the collection opened itself, the last first.
void VirtualRelease(Coll* coll);

int CollNameIsEmpty(const CollNameRecord* first);

int IdSetNew(Gsv* gsv, Nmap** out);
void IdSetFree(Gsv* gsv, Nmap* map);
int IdSetAdd(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length);
int IdSetRemove(Gsv* gsv, Nmap* map, uint32_t start, uint32_t length);
// -2 on failure, else 1 when the count NmapStep leaves is 0 and 0 otherwise;
// *advance the distance the position moved, *rest the count left.
int IdSetStep(Gsv* gsv, Nmap* map, uint32_t start, uint32_t count, uint32_t* advance, uint32_t* rest);

#endif  // FULLTEXT_COLLECTION_VIRTUAL_H_
