// Topic indexes of a partition: the system index (".sid") holds the stored
// results of the session's system topics over the partition's documents, the
// user index (".uid") those of the user topics. Each is valid for the word
// index it was built over ("_DIDSTAMP") and for the revision of its topic set
// ("TOPSTAMP_MAJ", "TOPSTAMP_MIN"); an index whose word-index or major stamp
// differs is never read.
//
// Rows: row n belongs to the topic whose stamp number (topic attribute 3) is
// n. "STAMP" is the cache stamp of the result, "FLAG" its form (0x8000 |
// first document for score bytes, the first byte for bits, 0xFFFF empty) and
// "TINV" the result with its leading and trailing zeros cut off.
//
// Ownership: the tables opened here belong to the partition record; the
// session's topic batch is kept per task and freed at its exit.
#ifndef FULLTEXT_COLLECTION_TOPIC_INDEX_H_
#define FULLTEXT_COLLECTION_TOPIC_INDEX_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"

struct Coll;

inline constexpr int kMsgTopicIndexCreate = -26565;  // (collection)
inline constexpr int kMsgUserTopicsCreate = -28594;  // (partition)
inline constexpr int kMsgUserTopicsFlush = -28593;   // (partition)

// Topic flags of PartTablesLoad.
inline constexpr int kTopicsOpenRead = 0x10;
inline constexpr int kTopicsOpenUpdate = 0x20;
inline constexpr int kTopicsCreate = 0x40;
inline constexpr int kTopicsSystemMask = 0x70;
inline constexpr int kTopicsUserOpen = 0x01;
inline constexpr int kTopicsUserCreate = 0x02;
inline constexpr int kTopicsUserMask = 0x03;

// Topic-index row forms.
inline constexpr uint16_t kTopicRowEmpty = 0xFFFF;
inline constexpr uint16_t kTopicRowBytes = 0x8000;

// Writes "NUMDOCS", "PARTNAME" and the three stamps (kind 16 system, 32
// user) into a topic index. 0 or -2.
int TopicIdxStamp(Gsv* gsv, SdbTable* table, int kind, uint16_t documents, const char* part_name,
                  uint32_t did_stamp);
// Opens the partition's topic indexes that the flags ask for (see
// PartTablesLoad); `built` is the word index's build time. 1 when one was
// opened, 0 when nothing changed, -28595 when the system index failed.
int PartTopicsLoad(Gsv* gsv, Part* part, int topic_flags, uint32_t built);
// Builds the system topic index of a freshly built partition (tables open in
// the record) by evaluating the session's stamped topics over it. 0 (also
// when the session has no system topic set, or the index cannot be created:
// -26565 is posted), or -2.
int PartTopicIndexCreate(Gsv* gsv, Coll* coll, Part* part);
// Opens partition `number`'s "ddd" and "did" tables and builds its system
// topic index. 0 or -2.
int PartTopicIndexOpen(Coll* coll, int32_t number);
// Installs PartTopicsLoad into the partition tables.
void PartTopicsInstall();

#endif  // FULLTEXT_COLLECTION_TOPIC_INDEX_H_
