// Key trees: B+-trees of document entries kept in the order of one or more
// sort keys, each sort key a field of the document read through a document
// list. Leaves are chained both ways and every internal entry carries the
// number of leaf entries under its child, so positions are found from the
// root.
//
// Nodes are 1,024-byte blocks: a 12-byte header (count u16, flag u8 with bit
// 0 set in a leaf, a pad byte, then two 32-bit words: next and previous leaf,
// or first child and the entries under it) and 1,012 bytes of entries. An
// internal entry is 12 bytes (separator document key, child, entries under
// the child), so an internal node holds 84 entries (85 children); a leaf
// holds 1012 / entry size entries (253 of 4 bytes). The first 32 bits of a
// leaf entry are the document key. A 64-bit pointer would not fit the
// 12-byte internal entry, so nodes live in a pool of the tree (pool.h) and
// are named by their 32-bit pool index; "child", "next" and "previous" are
// such node numbers, 0 naming none. KtreeDump prints node numbers where an
// address would stand.
//
// Filling: n entries are spread over ((n * 120 / 100 - 1) / capacity) + 1
// nodes, evenly, the first n mod nodes nodes taking one more. A batch is
// merged into the tree leaf by leaf; a leaf or internal node that overflows
// is spread over new nodes by that rule. After a removal, runs of adjacent
// siblings that hold fewer than half their capacity are re-packed into fewer
// nodes when the rule gives fewer.
//
// Comparing: a sort key with flag bit 8 is the document key itself, compared
// as an unsigned number without reading; any other is the field of that
// name, read through the document list (DlstGetFields) and compared with
// DlstValueCompare. Bit 0 set orders a key descending. Keys are taken in
// order; a tie passes to the next key. A text longer than the value record
// is compared on its stored prefix.
//
// Failures return -2 without a message. A failed call leaves a tree on which
// every invariant holds: the leaf chain, the order, the subtree sizes, the
// size and the level (an insert that runs out of memory keeps the part of
// the batch merged before the failing leaf). A failed read of an entry's
// fields counts as the entry not satisfying the search condition.
//
// Ownership: the creator owns the tree and frees it with KtreeFree. The
// tree record, its sort keys and its pool live in the task heap (the record
// in colour 34, nodes in the pool colour). Cursors point into nodes and are
// valid only until the next insert or delete.
#ifndef FULLTEXT_STORAGE_KEY_TREE_H_
#define FULLTEXT_STORAGE_KEY_TREE_H_

#include <cstdint>

#include "fulltext/runtime/gsv.h"
#include "fulltext/runtime/table_helpers.h"

struct Dlst;
struct KeyTree;

inline constexpr int kColourKeyTree = 34;
inline constexpr uint32_t kBtreeNodeBytes = 1024;
inline constexpr uint32_t kBtreeHeaderBytes = 12;
inline constexpr uint32_t kBtreeEntryBytes = kBtreeNodeBytes - kBtreeHeaderBytes;  // 1012
inline constexpr uint32_t kBtreeInnerEntry = 12;
inline constexpr uint32_t kBtreeInnerCapacity = kBtreeEntryBytes / kBtreeInnerEntry;  // 84
inline constexpr int32_t kKtreeToEnd = 0x7FFFFFFF;

// KtreeNew flags.
inline constexpr uint16_t kKtreeAddDocKey = 0x01;   // append the document key as the last key
inline constexpr uint16_t kKtreeDocKeyDesc = 0x02;  // ... descending
inline constexpr uint16_t kKtreeCompiled = 0x04;    // `sort` is compiled keys (FieldListEntry)

// Compiled sort-key flags.
inline constexpr uint32_t kSortDescending = 0x001;
inline constexpr uint32_t kSortDocKey = 0x100;
inline constexpr uint32_t kSortScore = 0x200;  // a key of no name: the entry's relevance

// The relevance of a document key (0 to 100), for keys of no name.
using KtreeScoreFn = int32_t (*)(Gsv* gsv, void* user, int32_t key);

struct KtreeDesc {
  Dlst* documents;     // the list the sort fields are read through
  int32_t bound;       // most entries kept; 0 none
  uint16_t flags;      // kKtree...
  uint8_t key_count;   // entries of `sort`
  uint8_t entry_size;  // bytes per leaf entry, 4 to 255
  // kKtreeCompiled: const FieldListEntry*; otherwise const KeyColumnSpec*
  // (name and low two flag bits are taken).
  const void* sort;
  // Answers the keys of no name; without it they hold 100 for every entry.
  KtreeScoreFn score = nullptr;
  void* score_user = nullptr;
};

// A position in the leaf chain.
struct KtreeCursor {
  uint32_t leaf;  // node number, 0 none
  int32_t index;  // entry in the leaf
};

// 0 with *out set, or -2 with *out null (nothing left allocated).
int KtreeNew(Gsv* gsv, const KtreeDesc* desc, KeyTree** out);
// Frees the nodes, the sort keys and the tree; null is accepted. 0.
int KtreeFree(Gsv* gsv, KeyTree* tree);
int32_t KtreeSize(Gsv* gsv, const KeyTree* tree);
int KtreeLevel(Gsv* gsv, const KeyTree* tree);
// Inserts `count` entries of the tree's entry size, in any order; they are
// sorted into the tree's order. A document key given twice, or one the tree
// already holds at that place in the order, is taken once. With a bound,
// entries from position bound on are then removed. 0 or -2.
int KtreeInsert(Gsv* gsv, KeyTree* tree, int32_t count, const void* entries);
// Removes the entries from the first that does not sort before the start
// key's document to the last that does not sort after the end key's
// document. An end key of kKtreeToEnd runs to the end of the tree; 0 and 0,
// or kKtreeToEnd twice, remove nothing. 0 or -2.
int KtreeDelete(Gsv* gsv, KeyTree* tree, int32_t start, int32_t end);
// Removes every entry whose document key lies in first .. first + count - 1.
int KtreeRemoveKeys(Gsv* gsv, KeyTree* tree, int32_t first, int32_t count);
// The cursor on the first entry that does not sort before the key's
// document (a zeroed cursor for an empty tree or past the end); -2 when the
// key's fields cannot be read.
int KtreeSeek(Gsv* gsv, KeyTree* tree, int32_t key, KtreeCursor* cursor);
// 0-based position of the entry with that document key, or -2.
int32_t KtreeRank(Gsv* gsv, KeyTree* tree, int32_t key);
// 1 when the tree holds an entry with that document key, else 0.
int KtreeHas(Gsv* gsv, KeyTree* tree, int32_t key);
// The document key at a 0-based position; 0 past the end.
int32_t KtreeAt(Gsv* gsv, KeyTree* tree, int32_t position);
// Copies at most `most` document keys in order; their number, -1 when empty.
int32_t KtreeKeys(Gsv* gsv, KeyTree* tree, int32_t* out, int32_t most);
// 0 on a tie of every key, 1 when a sorts after b, -1 before; -2 when a's
// fields cannot be read, -1 when b's cannot.
int KtreeCompare(Gsv* gsv, KeyTree* tree, int32_t a, int32_t b);
// A new tree with the same list, bound, keys and entries. 0, or -2 with
// *out null.
int KtreeCopy(Gsv* gsv, KeyTree* tree, KeyTree** out);
// The walk: Start/End place the walk cursor; Next/Prev return the document
// key under it and move on, 0 after the last.
void KtreeWalkStart(Gsv* gsv, KeyTree* tree);
int32_t KtreeWalkNext(Gsv* gsv, KeyTree* tree);
void KtreeWalkEnd(Gsv* gsv, KeyTree* tree);
int32_t KtreeWalkPrev(Gsv* gsv, KeyTree* tree);
// Prints the tree on the task's display output.
void KtreeDump(Gsv* gsv, KeyTree* tree);

// Read-only views of the nodes, for checks.
struct KtreeNodeView {
  bool leaf;
  int count;
  uint32_t third;   // next leaf / first child
  uint32_t fourth;  // previous leaf / entries under the first child
  const uint8_t* entries;
};
uint32_t KtreeRoot(const KeyTree* tree);
int KtreeNodeGet(Gsv* gsv, const KeyTree* tree, uint32_t node, KtreeNodeView* out);
int KtreeLeafCapacity(const KeyTree* tree);

#endif  // FULLTEXT_STORAGE_KEY_TREE_H_
