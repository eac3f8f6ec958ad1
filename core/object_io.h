// The records the object file's saver and loader hand to object and
// attribute message functions (messages 50 and 51), and the chunk helpers a
// type uses to write and read its data through host operation 12.
//
// Message 50 (save) sub-codes: 1 size pass (add the item's bytes to the
// running size, or set it to -1 for unknown), 2 data pass (write the data).
// Message 51 (load) sub-code 1: read the item's data. The records belong to
// the saver and loader; a type only reads them and calls the helpers.
#ifndef CORE_OBJECT_IO_H_
#define CORE_OBJECT_IO_H_

#include <cstdint>

namespace kro {

inline constexpr int32_t kSaveWhole = 0;
inline constexpr int32_t kSaveSizePass = 1;
inline constexpr int32_t kSaveDataPass = 2;
inline constexpr int32_t kSaveDeferred = 3;    // inside a deferred form: write its chunks
inline constexpr int32_t kSaveClearMarks = 4;  // containers: clear the marks of what they hold
inline constexpr int32_t kLoadWhole = 0;
inline constexpr int32_t kLoadData = 1;
inline constexpr int32_t kLoadFormBegins = 2;  // a deferred form of the item begins
inline constexpr int32_t kLoadFormEnds = 3;
inline constexpr int32_t kLoadFormChunk = 4;  // one plain chunk inside that form
// A running size that is not known.
inline constexpr int32_t kSizeUnknown = -1;

}  // namespace kro

// A deferred form a type asks for during the size or data pass: allocated by
// the type (core/memory.h), put in KROSaver::pending; the saver queues it,
// writes FORM `form` after the record (message 50 sub 3 to the attribute, or
// to the object when attribute is null) and frees it.
typedef struct KRODeferRequest {
  struct KRODeferRequest* next;  // the saver's queue
  void* spare;
  uint32_t form;
  void* attribute;  // the attribute's value, or null for the object
  void* object;
} KRODeferRequest;

typedef struct KROSaver {
  void* file;  // the chunk file handle (target of host operation 12)
  void* document;
  int32_t size;  // running size of the record being counted; -1 unknown
  int32_t origin_x, origin_y;
  void* levels;              // the saver's stack of levels
  KRODeferRequest* pending;  // a request the item just asked for, taken by the saver
} KROSaver;

typedef struct KROLoader {
  void* file;
  void* document;
  int32_t page;
  int32_t origin_x, origin_y;
  void* levels;
  int32_t unknown_type;  // set when a record of an unregistered type was passed over
  uint32_t form;         // the id of the deferred form being read (messages 51 sub 2-4)
} KROLoader;

namespace kro {

// Adds n bytes to the running size unless it is unknown.
void SaveCount(KROSaver* saver, int32_t n);
// Writes n bytes into the open chunk; 0 or the chunk file's status.
int32_t SaveBytes(KROSaver* saver, const void* data, int32_t n);
// Reads n bytes of the open chunk; 0 or the chunk file's status.
int32_t LoadBytes(KROLoader* loader, void* data, int32_t n);

}  // namespace kro

#endif  // CORE_OBJECT_IO_H_
