// The TIFF export library (libktiffx.so): turns the bitmap held in a file of
// rich-text ("CD") records into a TIFF file.
//
// Callers have the platform core load the library under the name "_TIFFX.DLL"
// (CairnLibraryLoad) and call ExportTIFF through the entry it gives them.
#ifndef ADDONS_TIFFEXPORT_KTIFFX_H_
#define ADDONS_TIFFEXPORT_KTIFFX_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes the bitmap of the CD file `source` as a TIFF file at `output`. With
// TIFFX_FLAG_KEEP_POSITION in `flags` the position of an existing output file
// is read and set again before the export; other flags are not used.
// `resource_module` (may be null) is a module from CairnLibraryLoad whose
// texts override the library's own status texts; `reserved` is not used.
// The TIFF is written beside `output` and renamed over it once whole: on any
// failure no new file is left and a file that was at `output` stays as it was.
// Returns 0, or a status. CAIRN_ERR_BAD_ARGUMENT for a null path, and the
// failures to open the output or to create the file beside it, come back as
// they are; every later failure comes back with its top bit
// (TIFFX_STATUS_REPORTED) set, after its text went to the core's error-text
// hook (number 3) when one is registered. Without the top bit the status is
// TIFFX_ERR_NO_BITMAP when the records hold no complete bitmap, another
// TIFFX_ERR_... of this library, or a core status.
typedef uint16_t (*ExportTIFFEntry)(const char* source, uint32_t flags, void* resource_module, void* reserved,
                                    const char* output);
__attribute__((visibility("default"))) uint16_t ExportTIFF(const char* source, uint32_t flags,
                                                           void* resource_module, void* reserved,
                                                           const char* output);

// The record callback ExportTIFF hands to the core's record enumerator;
// `context` is the export's bitmap state. Returns 0 to go on,
// TIFFX_STOP_COMPLETE (1540) once the bitmap (or an embedded image file) is
// whole, or the status that ends the export.
__attribute__((visibility("default"))) uint16_t LoadCDRecs(const void* record, uint16_t signature,
                                                           uint32_t length, void* context);

#define TIFFX_LIBRARY_NAME "_TIFFX.DLL"

#define TIFFX_ERR_NO_BITMAP 0x1E01          // 7681 "Document does not contain Bitmap"
#define TIFFX_ERR_UNSUPPORTED_DEPTH 0x1E02  // bits per pixel other than 1, 8 or 16
#define TIFFX_ERR_TOO_LARGE 0x1E03          // the TIFF would pass the 4 GB its offsets reach
#define TIFFX_STATUS_REPORTED 0x8000        // top bit: the status's text has been reported
#define TIFFX_STOP_COMPLETE 0x0604          // 1540: the enumeration stops, all records read
#define TIFFX_FLAG_KEEP_POSITION 0x0004

#ifdef __cplusplus
}
#endif

#endif  // ADDONS_TIFFEXPORT_KTIFFX_H_
