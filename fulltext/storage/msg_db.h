// The engine's message database over a record table: "srk10.rsd", one text
// field per module key ("E0", "M3" ...). Row 0 of a field holds the module's
// name, row g + 1 the name of group g, a NUL and the row where the group's
// texts begin; a message's text is at that row plus its number in the group.
// The runtime reads it through `MsgDbOps`, which SdbInstall installs.
#ifndef FULLTEXT_STORAGE_MSG_DB_H_
#define FULLTEXT_STORAGE_MSG_DB_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

struct MsgDbOps;

inline constexpr char kMsgDbTable[] = "srk10.rsd";
inline constexpr char kMsgDbDescriptor[] = "srk10.mdd";
inline constexpr int kMsgDbGroups = 32;
inline constexpr int kMsgDbGroupSize = 64;  // numbers per group
inline constexpr int kMsgDbTextMax = 255;

extern const MsgDbOps kMsgDbOps;

// The module key of a message number ("E0"); `key` holds 3 bytes.
void MsgDbKey(int number, char* key);

#endif  // FULLTEXT_STORAGE_MSG_DB_H_
