// Stamp numbering of a topic tree: every topic node that is to carry a
// stamp and has none gets the next number of the tree's counter.
//
// The collection layer sees a topic tree through the attribute operations
// below; the query layer fills them for its knowledge bases (the stamp test
// is its rule of which operators carry stamps).
#ifndef FULLTEXT_COLLECTION_TOPIC_STAMP_H_
#define FULLTEXT_COLLECTION_TOPIC_STAMP_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

// Tree attributes.
inline constexpr int kTreeCounter = 2;  // the last stamp number given
inline constexpr int kTreeRootCount = 5;
// Node attributes.
inline constexpr int kStampOperator = 1;
inline constexpr int kStampNumber = 3;  // 0 = none
inline constexpr int kStampValueA = 4;
inline constexpr int kStampValueB = 5;
inline constexpr int kStampFlags = 6;
inline constexpr int kStampFirstLink = 7;
inline constexpr int kStampRootLinks = 8;  // a root's link count
// Link attributes.
inline constexpr int kStampLinkTarget = 14;
inline constexpr int kStampLinkNext = 16;
// Tree flag: every visited node gets value A 1 (else A and B -1).
inline constexpr uint32_t kTreeMarkMode = 0x10;

// The operations of one tree; each returns 0 or a negative status.
struct TopicTreeOps {
  int (*tree_get)(Gsv* gsv, void* tree, int attribute, int32_t* value);
  int (*tree_set)(Gsv* gsv, void* tree, int attribute, int32_t value);
  int (*root)(Gsv* gsv, void* tree, int index, uint32_t* node);
  int (*get)(Gsv* gsv, void* tree, uint32_t handle, int attribute, int32_t* value);
  int (*set)(Gsv* gsv, void* tree, uint32_t handle, int attribute, int32_t value);
  // 1 when a node of this operator and flag word carries a stamp.
  int (*stamp_test)(Gsv* gsv, uint32_t op, uint32_t flags);
};

struct TopicTree {
  const TopicTreeOps* ops;
  void* tree;
  uint32_t flags;
};

// Numbers the tree's topics. A positive start sets the counter to it; a
// negative one raises the counter to -start when it is lower. Nodes that
// have a stamp keep it. 0, or -2 when an attribute cannot be read or written
// or the visited set cannot be made (the counter is then left unchanged).
int TopicStampAssign(Gsv* gsv, TopicTree* tree, int32_t start);

#endif  // FULLTEXT_COLLECTION_TOPIC_STAMP_H_
