// Registry of named entry-point tables and library references, from which
// drivers are attached.
//
// A table is registered under a name ("LINK:0" references find it); a
// library reference ("DLL:<file>") loads a shared library whose exported
// functions fill entry tables. Both are kept in the task's registry, made on
// first use; names and pairs are copied into the task heap. References are
// counted: DRV_libclose at zero unloads and frees. DRV_release (an exit
// function of the task) frees everything.
#ifndef FULLTEXT_RUNTIME_DRIVER_REGISTRY_H_
#define FULLTEXT_RUNTIME_DRIVER_REGISTRY_H_

#include <cstddef>

#include "fulltext/runtime/gsv.h"

// A table to register: its name and [label, name1, value1, ..., null].
struct DrvDescriptor {
  const char* name;
  void* const* table;
};

struct DrvLibRef;

// 0; 1 when the name is registered already (-31283 at level 3); -2.
int DRV_register(Gsv* gsv, const DrvDescriptor* descriptor);
// Registers in order; -2 at the first non-zero result.
int DRV_registerlist(Gsv* gsv, const DrvDescriptor* descriptors, int count);
// 0 with the address of the table's label slot (the label, then the pairs
// {name, value} ending with a null name), or -2.
int DRV_find(Gsv* gsv, const char* name, void*** out);
// Preference naming the folder of driver libraries; unset, the folder of
// the engine library. A "DLL:" name must be a plain base name (no "/", "\"
// or ".."), of at most kDriverNameMax characters; ".so" is added when missing.
inline constexpr char kDriverDirPref[] = "driver_dir";
inline constexpr size_t kDriverNameMax = 200;

// "LINK:0" or "DLL:<library>". 0 with *out, or -2 after a message; a refused
// library name posts -31287 and -31286 (name) and loads nothing.
int DRV_libopen(Gsv* gsv, const char* text, DrvLibRef** out);
// Makes a library path that the engine found itself (never one from data)
// known to "DLL:" as "@<n>", written to `name`. The same path keeps its
// number. 0 or -2.
int DRV_enginelib(Gsv* gsv, const char* path, char* name, size_t size);
// LINK: the registered table `name`; DLL: the library's function `name`,
// called with `out` to fill it (answering 0). 0 or -2 after -31294.
int DRV_libentry(Gsv* gsv, DrvLibRef* ref, const char* name, void*** out);
// Drops one reference; 0, or -2 when unloading failed.
int DRV_libclose(Gsv* gsv, DrvLibRef* ref);
void DRV_release(Gsv* gsv);

#endif  // FULLTEXT_RUNTIME_DRIVER_REGISTRY_H_
