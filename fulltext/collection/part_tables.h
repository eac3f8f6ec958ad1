// Partition tables: a registered partition's document table ("ddd"), word
// index ("did") and topic indexes ("sid", "uid") are opened on first use,
// checked against each other's stamps and kept in the partition record.
//
// The tables belong to the partition record; PartTablesClose (or freeing the
// record) closes them. A failed open leaves what was opened in the record
// and the partition in state 2.
#ifndef FULLTEXT_COLLECTION_PART_TABLES_H_
#define FULLTEXT_COLLECTION_PART_TABLES_H_

#include <cstddef>
#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/storage/part.h"
#include "fulltext/storage/sdb.h"

inline constexpr int kMsgPartDocsOpen = -28602;    // (base path)
inline constexpr int kMsgPartDddStamp = -28601;    // (base path)
inline constexpr int kMsgPartCount = -28600;       // (base path)
inline constexpr int kMsgPartDocIndex = -28599;    // (base path)
inline constexpr int kMsgPartWordsOpen = -28598;   // (base path)
inline constexpr int kMsgPartWordsStamp = -28597;  // (base path)
inline constexpr int kMsgPartWordsStale = -28596;  // (base path)
inline constexpr int kMsgPartTopics = -28595;

// Kinds of PartTablesLoad.
inline constexpr int kPartLoadWords = 1;  // tables, count, index and checked word index
inline constexpr int kPartLoadDocs = 2;   // document table and document index
inline constexpr int kPartLoadCount = 3;  // document count
inline constexpr int kPartLoadIndex = 4;  // document count and document index

// The topic-index steps (topic flags 0x70 system, 0x03 user), installed by
// the topic-index layer: 1 when it opened an index, 0 when nothing changed,
// or -28595 when the system index failed. `built` is the word index's build
// time.
using PartTopicsLoadFn = int (*)(Gsv* gsv, Part* part, int topic_flags, uint32_t built);
void PartTopicsLoadInstall(PartTopicsLoadFn fn);

// 1 when what the kind asks for is already there, 0 after opening it, or a
// negative message number (posted at level Error with the base path; the
// partition's state becomes 2).
int PartTablesLoad(Gsv* gsv, Part* part, int kind, int topic_flags);
// PartTablesLoad with the partition set's default topic flags.
int PartTablesOpen(Gsv* gsv, Part* part, int level);
// Before a walk that opens the word indexes of `parts` one after another:
// asks for the start of each one not open yet (of partitions open to read
// only, as the file pool reads such a start at its first open), all at
// once, so that those requests are in flight together rather than each
// open waiting for its own in turn. Opens nothing and changes nothing.
void PartWordsAhead(Gsv* gsv, Part* const* parts, size_t count);
// Closes the four tables, frees the document-id ranges the record owns. 0.
int PartTablesClose(Gsv* gsv, Part* part);
// The registered partition after the one the cursor names (the first for a
// cursor of 0), by sequence; the cursor takes its sequence. Null at the end.
Part* PartNext(Gsv* gsv, int32_t* cursor);

// Decodes a stored document index: 8-byte entries {id, value} (32-bit
// little-endian) ended by an entry whose id is 0, within `length` bytes. Ids
// are rebased by adding `rebase`; an id that leaves the 24-bit range of a
// collection's document numbers is refused. 0 with a task heap array of
// {id, count} pairs and an ending 0 word (free with HEAP_free_huge), or -2.
int PartRangesDecode(Gsv* gsv, const uint8_t* bytes, int32_t length, uint32_t rebase, uint32_t** out);

// The document table's mark that none of its documents is marked deleted
// (bit 31 of "_SECURITY"): row 0 of "_NODELETED" is 1 only while that holds.
// A table without the field, or with any other value, may hold deleted
// documents, so a mark that was never kept up only costs time.
inline constexpr char kPartNoDeletedField[] = "_NODELETED";
bool PartNoneDeleted(Gsv* gsv, SdbTable* docs);
// Sets the mark from the first `count` rows of "_SECURITY" (after a build).
// 0 or -2.
int PartDeletedMarkSet(Gsv* gsv, SdbTable* docs, int32_t count);
// Clears the mark; done before a document is marked deleted, and committed
// with it. 0, or -2 when the mark stays set.
int PartDeletedMarkClear(Gsv* gsv, SdbTable* docs);

#endif  // FULLTEXT_COLLECTION_PART_TABLES_H_
