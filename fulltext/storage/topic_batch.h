// The topic batch: the access objects of every stamped topic of a topic set
// (a node whose attribute 3 is positive), built once and evaluated over each
// new partition when its topic index is made.
//
// Ownership: the batch hangs on its owner, which frees an old batch before it
// builds a new one; TopicBatchFree frees the batch, its access objects and
// arrays and clears the owner's pointer.
#ifndef FULLTEXT_STORAGE_TOPIC_BATCH_H_
#define FULLTEXT_STORAGE_TOPIC_BATCH_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/access.h"

struct Part;

inline constexpr int kMsgBatchTopicsGrow = -28154;
inline constexpr int kStBatchBegin = 4370;
inline constexpr int kStBatchNodes = 4371;   // (node count)
inline constexpr int kStBatchTopics = 4372;  // (topic count)
inline constexpr int kStBatchEnd = 4373;
inline constexpr int kStBatchStamping = 4374;  // (partition path)
inline constexpr int kStBatchTopic = 4375;     // (number, count, stamp, name)
inline constexpr int kBatchGrowth = 64;        // slots added to the topic array at a time
inline constexpr int kBatchProgressEvery = 25;
inline constexpr int kBatchInfoNodeCount = 5;
inline constexpr int kBatchInfoRecordCount = 2;

struct TopicBatch {
  void* visited;         // value array of 1-byte entries: 1 once collected
  int32_t node_count;    // top-level nodes of the topic set
  int32_t record_count;  // the topic set's record count
  uint32_t* topics;      // collected nodes, in collection order
  int32_t capacity;
  int32_t count;
  AccessObject** access;  // one per collected topic
};

struct TopicBatchOwner {
  void* topics;  // the topic set's knowledge base
  Part* part;    // the partition to stamp
  int flag;
  TopicBatch* batch;  // made by TopicBatchNew
};

// Collects the stamped topics and builds their access objects. 0, or -2
// with no batch left behind.
int TopicBatchNew(Gsv* gsv, TopicBatchOwner* owner);
// 0; a missing batch is accepted.
int TopicBatchFree(Gsv* gsv, TopicBatchOwner* owner);
// Evaluates every topic of the batch over the owner's partition into the
// partition's system topic index. 0 or -2 (the walk goes on past a topic
// that fails).
int TopicBatchStamp(Gsv* gsv, TopicBatchOwner* owner);

#endif  // FULLTEXT_STORAGE_TOPIC_BATCH_H_
