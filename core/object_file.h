// The object file: the objects of a document's pages saved as a FORM 'KROD'
// inside a chunk file the host holds open, and read back.
//
// The core never sees the file or the pages: every chunk operation goes
// through host operation 12 with the handle as target, and the pages through
// host operations 10 (page count, page records, first master, printer
// offsets) and 5 (putting a loaded object on a page). Object and attribute
// types take part through messages 50 (save) and 51 (load), core/object_io.h.
//
// Layout: FORM 'KROD' holds FORM 'KRMP' for each master page (the left one
// first when the document has one) and FORM 'KROP' for each page. A page form
// holds, per object that is not a master copy, last object first: a record
// chunk named by the object's type id, followed by the deferred forms the
// object asked for ('OAnn' for attribute slot nn, 'OBJF' for the object), or
// a 4-byte 'MPLK' chunk for a copy whose position is shared with an object of
// the first master page; an empty 'WMRK' chunk follows a watermark. A record
// holds a link count byte (0 when written), the link slots, then per slot
// either a 5-byte link or a lock byte and the attribute's data (slots 0 and 1
// as 32-bit positions from the paper edge), then the object's data. All
// numbers are big-endian.
//
// Results: 0, the chunk file's status (through the host), or the core's
// error (kErrBadObjectData for a record that contradicts itself or the
// objects already loaded). A failed load frees the object it was making; the
// objects already placed stay on their pages.
#ifndef CORE_OBJECT_FILE_H_
#define CORE_OBJECT_FILE_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "platform/export.h"

inline constexpr uint32_t kObjectFileForm = KROFourCC("KROD");
inline constexpr uint32_t kMasterPageForm = KROFourCC("KRMP");
inline constexpr uint32_t kPageForm = KROFourCC("KROP");
inline constexpr uint32_t kObjectDataForm = KROFourCC("OBJF");
inline constexpr uint32_t kMasterLinkChunk = KROFourCC("MPLK");
inline constexpr uint32_t kWatermarkChunk = KROFourCC("WMRK");

// A record that names a slot, page or object that is not there.
inline constexpr int32_t kErrBadObjectData = 613;

// Attribute flag: the attribute is still to be saved (set by
// KROSaveClearAttribs, cleared when a sharing object saves it).
inline constexpr uint8_t kAttrToSave = 4;
// Object definition flag: a container (gets message 50 sub 4).
inline constexpr uint32_t KROObjectContainer = 0x100;

// Writes the 'KROD' form of document to file (a TagFile): all pages, or with
// selection set an empty form.
KRO_EXPORT int32_t KROSaveFile(void* document, int32_t selection, void* file);
// Writes the objects of list (linked through their second node with selection
// set) at the saver's current place; containers call it in their 'OBJF' form.
KRO_EXPORT int32_t KROSaveObjects(KROSaver* saver, SList* list, int32_t selection);
// Marks every attribute of the list's objects that are not master copies as
// to be saved, and sends containers message 50 sub 4.
KRO_EXPORT int32_t KROSaveClearAttribs(KROSaver* saver, SList* list, int32_t selection);
// Reads the 'KROD' form whose header the host has just opened into document.
// *unknown_type (when given) becomes 1 when records of unregistered types
// were passed over.
KRO_EXPORT int32_t KROLoadFile(void* document, void* file);
int32_t KROLoadFileEx(void* document, void* file, int32_t* unknown_type);
// Makes the object records of the current level load into list, adopted by
// parent; containers call it when their 'OBJF' form begins.
KRO_EXPORT int32_t KROLoadObjects(KROLoader* loader, SList* list, Object* parent);

namespace kro {

// The defaults of ObjectMsgFunc for message 50 and 51 sub 0: the whole record.
int32_t SaveObjectRecord(Object* object, KROSaver* saver);
int32_t LoadObjectRecord(Object* object, KROLoader* loader);

}  // namespace kro

#endif  // CORE_OBJECT_FILE_H_
