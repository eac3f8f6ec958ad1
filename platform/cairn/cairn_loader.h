// The library loader: loads the platform's add-on libraries by their platform
// names.
//
// A platform name is a library name as the platform's callers write it, such
// as "_TIFFX.DLL". It maps to a shared library in the folder of libkcairn.so:
// the names of the table below map as listed, and any other plain name loses a
// leading '_' and a ".DLL" ending (any case) and becomes "libk<name>.so" in
// lower case. Names holding '/' or "..", and empty names, are refused, so only
// libraries beside the core are ever loaded.
//
//   "_TIFFX.DLL"  libktiffx.so  entry "ExportTIFF"   (the TIFF exporter)
//   "_FTQ.DLL"    libkftq.so    entry "FTQInit"      (the full-text provider)
//
// A library stays loaded for the life of the process; loading it again gives
// the same module.
#ifndef PLATFORM_CAIRN_CAIRN_LOADER_H_
#define PLATFORM_CAIRN_CAIRN_LOADER_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_LIBRARY_TIFF_EXPORT "_TIFFX.DLL"
#define CAIRN_LIBRARY_FULLTEXT "_FTQ.DLL"

// Loads the library of platform name `name`. `entry_name` names the entry to
// look up; null takes the table's entry for the name (none for other names:
// *entry is then null). *module (may be null) gets the module; *entry (may be
// null) the entry's address. CAIRN_ERR_PATH_REFUSED for a refused name,
// CAIRN_ERR_LIBRARY_NOT_FOUND when the library cannot be loaded (the reason is
// logged), CAIRN_ERR_ENTRY_NOT_FOUND when it lacks the entry.
CAIRN_API CairnStatus CairnLibraryLoad(const char* name, const char* entry_name, void** module, void** entry);
// Copies the file name a platform name maps to ("libktiffx.so") into `out`.
CAIRN_API CairnStatus CairnLibraryFileName(const char* name, char* out, uint16_t size);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_LOADER_H_
