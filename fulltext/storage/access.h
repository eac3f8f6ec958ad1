// Access objects: the evaluation object built for one node of a query or
// topic tree. The class of the node's operator chooses the constructor and
// destructor that prepare and free the object's class data; the classes are
// registered by the layers that own them (combiners, proximity and relational
// operators by the collection layer, word expansion by the query layer).
//
// Topic nodes, operators and value arrays belong to the query layer, which
// installs its services here (AccessSetNodeOps) at start-up. Without them
// every node reads as attribute 0 and no object can be built.
//
// Ownership: AccessNew allocates the object in the task heap (default
// colour); AccessFree runs the class destructor and frees it. The class data
// belongs to the class.
#ifndef FULLTEXT_STORAGE_ACCESS_H_
#define FULLTEXT_STORAGE_ACCESS_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"

inline constexpr int kMsgAccessNoMemory = -30592;
inline constexpr int kMsgAccessLiveBlocks = -30524;

// Topic node attributes read here.
inline constexpr int kAccessAttrOperator = 1;
inline constexpr int kAccessAttrValue = 2;
inline constexpr int kAccessAttrStamp = 3;
inline constexpr int kAccessAttrWeight = 4;  // the thesaurus stamp
inline constexpr int kAccessAttrFirstLink = 7;
inline constexpr int kAccessAttrFirstParent = 8;
inline constexpr int kAccessAttrName = 9;   // text
inline constexpr int kAccessAttrWord = 11;  // text
inline constexpr int kAccessAttrLinkTarget = 14;
inline constexpr int kAccessAttrNextLink = 16;

inline constexpr int kAccessClasses = 5;  // 0 special .. 4 relational
// Access objects built inside the construction of another at most.
inline constexpr size_t kAccessMaxNesting = 200;
// Links followed from one node at most: a damaged chain that loops ends here.
inline constexpr size_t kAccessLinkLimit = 0x10000;

struct AccessObject {
  uint32_t node;   // the topic node the object was built for
  uint32_t op;     // its operator code (attribute 1)
  int16_t stamp;   // attribute 3, read after construction by AccessNew
  int16_t weight;  // attribute 4, read after construction by AccessNew
  void* data;      // class data, owned by the class
};

// (task, object, node, argument) -> 0 or a status; (task, object).
using AccessCtor = int (*)(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument);
using AccessDtor = void (*)(Gsv* gsv, AccessObject* object);

struct AccessClass {
  AccessCtor construct;
  AccessDtor destruct;
};
// Registers the constructor and destructor of an operator class (1..4);
// null clears it. Process-wide.
void AccessSetClass(int op_class, const AccessClass* entry);

// A link's weight: 0..100, 127 when none was given; the Not flag.
struct AccessLinkWeight {
  int weight;
  int not_flag;
};

// The query layer's services, installed at its start-up. Any slot may be
// null; callers then take the answer of a missing knowledge base.
struct AccessNodeOps {
  int32_t (*get)(Gsv* gsv, uint32_t handle, int attribute);
  // A text attribute, valid until four more texts are read from the same
  // knowledge base; null when there is none.
  const char* (*get_text)(Gsv* gsv, uint32_t handle, int attribute);
  int (*set)(Gsv* gsv, uint32_t node, int attribute, int32_t value);
  int (*touch)(Gsv* gsv, uint32_t node);  // marks the node changed
  // Resolve kinds of the knowledge base (2 a name, 3 the top-level node of
  // an index); kb null is the default one.
  int (*resolve)(Gsv* gsv, void* kb, int kind, intptr_t key, intptr_t* out);
  int (*info)(Gsv* gsv, void* kb, int item, intptr_t* value);
  int (*link_weight)(Gsv* gsv, uint32_t link, AccessLinkWeight* out);
  const char* (*ref_text)(Gsv* gsv, uint32_t handle);
  // The node's text as a query, for messages; null when it has none.
  const char* (*display_text)(Gsv* gsv, uint32_t node);
  int (*op_class)(Gsv* gsv, uint32_t op);
  int (*op_arity)(Gsv* gsv, uint32_t op);
  bool (*op_text_arg)(Gsv* gsv, uint32_t op);
  bool (*op_expands)(Gsv* gsv, uint32_t op);  // takes a second, expansion argument
  // The field (cut to size - 1) and the value text of a relational node;
  // the value is a task heap copy freed with HEAP_free unless it is null.
  int (*relation)(Gsv* gsv, uint32_t node, char* field, size_t size, uint32_t* op, char** value);
  // The names of an In node as a list freed with list_free.
  int (*list)(Gsv* gsv, uint32_t node, char*** values, int* count);
  void (*list_free)(Gsv* gsv, char** values, int count);
  // The "THDSTAMP" of the thesaurus selected by the number's low byte, -1
  // when it has none.
  int32_t (*thesaurus_stamp)(Gsv* gsv, int number);
  // The replacement node of an expansion leaf, freed with leaf_free; -2 when
  // there is none.
  int (*leaf_expand)(Gsv* gsv, uint32_t op, const char* word, int32_t key, uint32_t* out);
  void (*leaf_free)(Gsv* gsv, uint32_t node);
  // Value arrays over node numbers (entry width 1, 2 or 4); kb names the
  // topic set in messages and may be null.
  int (*array_new)(Gsv* gsv, void** out, void* kb, int width);
  void (*array_free)(Gsv* gsv, void* array);
  int (*array_set)(Gsv* gsv, void* array, uint32_t node, int32_t value);
  int32_t (*array_get)(Gsv* gsv, void* array, uint32_t node);
  // Evaluation over a partition: a reader without a search over the
  // partition, validated, with its result bit set and score bytes.
  int (*reader_new)(Gsv* gsv, void* part, void** reader);
  void (*reader_free)(Gsv* gsv, void* reader);
  // The target of an arity: the bit set (arity 1) or the score bytes, and
  // its length in bytes.
  uint8_t* (*reader_target)(Gsv* gsv, void* reader, int arity, size_t* length);
  int (*evaluate)(Gsv* gsv, void* reader, AccessObject* object, uint8_t* target);
};
void AccessSetNodeOps(const AccessNodeOps* ops);
// The installed services (an empty table before the query layer starts).
const AccessNodeOps* AccessNodeOpsGet();

// Thin callers of the services.
int32_t AccessNodeGet(Gsv* gsv, uint32_t handle, int attribute);
int AccessOpClass(Gsv* gsv, uint32_t op);
int AccessOpArity(Gsv* gsv, uint32_t op);

// Allocates an object for `node` and runs its class constructor. Out of
// memory posts -30592 (level Error) and returns it. Class 0 (or a class
// without a constructor), a node whose object is being built already (a
// topic inside itself) or a nesting deeper than kAccessMaxNesting gives -2.
// A failing constructor's status is returned after the object is freed. On success attributes 3 and 4 are
// read and *out receives the object; otherwise *out is left as it was.
int AccessNew(Gsv* gsv, AccessObject** out, uint32_t node, const void* argument);
// The same over an object of the caller's: no allocation, attributes 3 and
// 4 are not read.
int AccessInit(Gsv* gsv, AccessObject* object, uint32_t node, const void* argument);
// Runs the destructor of the object's class and frees the object (null is
// accepted).
void AccessFree(Gsv* gsv, AccessObject* object);

// Sets attribute 4 of the node from the stamp of thesaurus `number`: bits 5
// to 18 of the stamp, 0x4000 when use_stamp is 0 or there is no stamp, 1 for
// 0; negated when the attribute is negative. Unchanged when equal. 0 or the
// first failing status.
int DescSetWeight(Gsv* gsv, uint32_t node, int number, int use_stamp);

// Installs AccessNew and AccessFree as the named descriptors' access
// operations: a descriptor made from a topic name opens the access object of
// the named node of the default knowledge base.
void AccessInstall();

#endif  // FULLTEXT_STORAGE_ACCESS_H_
