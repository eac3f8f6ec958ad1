// Shared libraries and system commands.
//
// LIB_load opens a library with dlopen (names carry the ".so" suffix on this
// system, LIB_suffix) and optionally resolves a table of entry points into a
// caller's record. The handle is owned by the caller and released with
// LIB_free. Failures post the system call's error, then the path or entry
// name, and return -2.
#ifndef FULLTEXT_RUNTIME_SHARED_LIB_H_
#define FULLTEXT_RUNTIME_SHARED_LIB_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

// Entry table: {name, offset} pairs ended by a null name; each resolved
// address is stored at base + offset.
struct LibEntry {
  const char* name;
  size_t offset;
};

int LIB_load(Gsv* gsv, const char* path, const LibEntry* entries, void** handle, void* base);
// 0 with *address, or -2 with null; with `post` set a missing entry posts
// -31285 and -31284 (name).
int LIB_symbol(Gsv* gsv, void* handle, const char* name, void** address, int post);
int LIB_free(Gsv* gsv, void* handle);
const char* LIB_suffix(Gsv* gsv);
// 1: libraries can be loaded at run time.
int RT_true(Gsv* gsv);

// Runs the command named by the engine's configuration: the text is split into
// words as ENG_splitargs does and the program runs from that argument vector
// (found on PATH), never through a shell. With a reserve above 0
// (negative: the task's free-file reserve) that many pooled files are closed
// first. A non-zero exit status posts -32762 ("system", status) and gives -2.
int ENG_system(Gsv* gsv, const char* command, int reserve);
// The same from an argument vector made by the caller (ended by null): each
// entry reaches the program as one argument, whatever it holds.
int ENG_systemv(Gsv* gsv, char* const* argv, int reserve);
// Posts -32760 (value): process priorities are not supported.
int ENG_nice(Gsv* gsv, int value);

#endif  // FULLTEXT_RUNTIME_SHARED_LIB_H_
