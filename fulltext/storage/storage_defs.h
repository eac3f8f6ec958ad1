// Numbers the storage kernel's in-memory containers share: message numbers,
// allocation colours of the task heap and the debug bit of the tree checks.
#ifndef FULLTEXT_STORAGE_STORAGE_DEFS_H_
#define FULLTEXT_STORAGE_STORAGE_DEFS_H_

#include <cstdint>

// Allocation colours of the task heap (HEAP_alloc's last argument).
inline constexpr int kColourTables = 30;      // hash tables, handle tables, number maps
inline constexpr int kColourRangeTree = 33;   // range-tree headers and nodes
inline constexpr int kColourKeyTree = 34;     // key trees
inline constexpr int kColourPool = 36;        // pools, their chunk arrays and chunks
inline constexpr int kColourKeyedTable = 37;  // keyed tables and their value arrays

// Debug word bit (Gsv::debug) that turns on the structure checks of range trees.
inline constexpr uint16_t kDebugTreeCheck = 0x0004;

// Messages of the hash, handle and range-tree containers.
inline constexpr int kMsgAvlNoMemory = -31808;       // tree header or node not allocated
inline constexpr int kMsgHashNoMemory = -31807;      // hash table or buckets not allocated
inline constexpr int kMsgHashNotFound = -31806;      // (table name, name)
inline constexpr int kMsgNmapNoMemory = -31805;      // number map head not allocated
inline constexpr int kMsgHdlTabNoMemory = -31804;    // handle table not created or grown
inline constexpr int kMsgKtabSideNoMemory = -31800;  // side list of a keyed table
inline constexpr int kMsgKtabSpillFailed = -31799;   // spilling into the side list
inline constexpr int kMsgAvlHeights = -31795;        // (label, node, left height, right height)
inline constexpr int kMsgAvlBalance = -31794;        // (label, balance, node, left h, right h)
inline constexpr int kMsgAvlRightFlag = -31793;      // (label, flags, node, parent, p.left, p.right)
inline constexpr int kMsgAvlParent = -31792;         // (label, parent link, node, actual, left, right)

// Messages of the name hash tables.
inline constexpr int kMsgNameHashNoMemory = -27834;
inline constexpr int kMsgNameHashNotFound = -27833;  // (table name, key)

#endif  // FULLTEXT_STORAGE_STORAGE_DEFS_H_
