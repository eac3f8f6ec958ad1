// Partition directories: record tables ("pdd") with one row per partition
// (name, path, document count, document-id ranges and copies of per-partition
// fields), built or updated by PddBuild from a set of partition paths. The
// same build assigns document ids to partitions that have none, writes the
// side list of partition paths and maintains the choices table of distinct
// partition-field values.
#ifndef FULLTEXT_COLLECTION_PDD_BUILD_H_
#define FULLTEXT_COLLECTION_PDD_BUILD_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"

struct Coll;
struct OutWriter;
struct SdbTable;

inline constexpr int kMsgPddOverlap = -28082;   // level 2: partition path
inline constexpr int kMsgPddListed = -28083;    // level 2: name
inline constexpr int kMsgPddSideList = -28084;  // level 2: path
inline constexpr int kMsgPddMissing = -28085;   // level 2: path
inline constexpr int kMsgPddBadIds = -28086;    // level 2: partition path
inline constexpr int kMsgPddCreateRemove = -28087;
inline constexpr int kMsgPddNoMemory = -28088;
// Statuses.
inline constexpr int kPddStReadIds = 4416;
inline constexpr int kPddStPartition = 4417;
inline constexpr int kPddStRemoving = 4418;
inline constexpr int kPddStNotListed = 4419;
inline constexpr int kPddStDirectory = 4420;
inline constexpr int kPddStAdding = 4421;
inline constexpr int kPddStAssigning = 4422;
inline constexpr int kPddStIdsOf = 4423;
inline constexpr int kPddStIdRange = 4424;
inline constexpr int kPddStNewIds = 4425;
inline constexpr int kPddStGiven = 4426;
inline constexpr int kPddStSideList = 4427;
inline constexpr int kPddStWordList = 4428;
inline constexpr int kPddStWriting = 4430;
inline constexpr int kPddStChoicesDesc = 4431;
inline constexpr int kPddStChoices = 4432;
inline constexpr int kPddStChoicesRemoved = 4433;
inline constexpr int kPddStChoicesField = 4434;
inline constexpr int kPddStRow = 4435;
inline constexpr int kPddStFieldType = 4436;
inline constexpr int kPddStFieldSize = 4437;
inline constexpr int kPddStFieldStorage = 4438;

inline constexpr int kPddFieldValueMax = 1024;
inline constexpr int kPddChoiceTextMax = 768;

struct PddBuildArgs {
  const char* path;                // the directory ("pdd" added when missing)
  const char* add_pattern;         // files matching it are added
  const char* const* add_list;     // null-terminated paths to add (wins over the pattern)
  const char* const* remove_list;  // paths or patterns of partitions to remove
  int remove_count;
  const char* remove_one;  // or one of them
  int create_mode;         // 0 open; > 0 create (and its folder); -1 create, no folder
  int verbose;
  int64_t id_base;         // -1 leaves document ids alone
  const char* style_path;  // default: <folder>/fashion/fashion
  int wordlist_mode;       // the kind of word list built beside the directory; 0 builds none
  const char* wordlist_source;
  int choices_mode;             // 0 none, 1 new partitions, 2 all, 3 remove the file
  const char* choices_pattern;  // source fields of a new choices descriptor
  int no_side_list;
  Coll* coll;  // the owning collection
};

struct PddNode {
  PddNode* next;
  char* name;
  char* path;
  SdbTable* docs;
  int docid_field;  // -1 when the table has no "_DOCID"
  uint16_t count;
  uint32_t* ranges;  // {first, count} pairs and a 0 word, or null
  int32_t range_bytes;
  int32_t row;  // row in the old directory, -1 for a new partition
};

// A sorted list of disjoint closed intervals of ids.
struct RangeNode {
  RangeNode* next;
  uint32_t first;
  uint32_t last;
};

int PddBuild(Gsv* gsv, const PddBuildArgs* args);
// Writes the default descriptor text to `path`. 0 or -2.
int PddDescriptorWrite(Gsv* gsv, const char* path);
// Opens `path` and writes the heading comment, "$control: 1", "descriptor:"
// and "{"; null on failure.
OutWriter* DescriptorBegin(Gsv* gsv, const char* path);
// Writes "}" and "$$" and closes the writer. 0 or -2.
int DescriptorEnd(Gsv* gsv, OutWriter* writer);
int PddWriteRows(Gsv* gsv, SdbTable* table, PddNode* first, uint32_t revision);
// Opens the partition's document table (from the base folder) and fills its
// count and id ranges; mode -1 takes stored ranges first. 0 or -2.
int PddNodeReadIds(Gsv* gsv, PddNode* node, int mode, const char* base, char* buffer);
int RangeListAdd(Gsv* gsv, RangeNode** list, uint32_t first, uint32_t count);
void RangeListFree(Gsv* gsv, RangeNode** list);
int ChoicesBuild(Gsv* gsv, const char* directory, PddNode* nodes, int mode, const char* pattern,
                 char* buffer);

#endif  // FULLTEXT_COLLECTION_PDD_BUILD_H_
