// Basic types of the database platform core (libkcairn.so).
//
// Every call of the core returns a 16-bit status, 0 for success; the codes are
// in cairn_status.h. Objects the core hands out (memory blocks, note-id tables,
// databases, notes, open files) are 32-bit handles, never pointers, so that the
// records callers keep them in hold them in one word. Handle 0 is never valid.
#ifndef PLATFORM_CAIRN_CAIRN_TYPES_H_
#define PLATFORM_CAIRN_CAIRN_TYPES_H_

#include <stddef.h>
#include <stdint.h>

// Marks the calls libkcairn.so exports (its list is kcairn.exports).
#define CAIRN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t CairnStatus;

// A memory block or note-id table handle (cairn_mem.h, cairn_idtable.h).
typedef uint32_t CairnMemHandle;
// An open database (cairn_db.h).
typedef uint32_t CairnDbHandle;
// An open note (cairn_db.h).
typedef uint32_t CairnNoteHandle;
// An open file (cairn_file.h).
typedef uint32_t CairnFileHandle;
// A note id: unique within one database, a multiple of 4. In note-id tables
// the top bit marks a deleted note.
typedef uint32_t CairnNoteId;

#define CAIRN_NULL_HANDLE 0u
#define CAIRN_NOTE_ID_DELETED 0x80000000u

// An 8-byte platform time: microseconds since 0001-01-01 00:00:00 UTC, kept as
// two 32-bit words, w[0] the low word and w[1] the high word (cairn_time.h).
typedef struct CairnTime {
  uint32_t w[2];
} CairnTime;

// An 8-byte id (a database id, a replica id, half of a UNID): two words as for
// a time.
typedef struct CairnId8 {
  uint32_t w[2];
} CairnId8;

// A note's universal id: the id of the database it was made in and a note part.
typedef struct CairnUnid {
  CairnId8 file;
  CairnId8 note;
} CairnUnid;

// A note's originator id: its UNID, its sequence number (how many times it was
// saved) and the time of its last save.
typedef struct CairnOriginatorId {
  CairnUnid unid;
  uint32_t sequence;
  CairnTime sequence_time;
} CairnOriginatorId;

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_TYPES_H_
