// The document's font list: the GFont records that the core's font handles
// of one document point to, shared by use count and numbered 1-255 for the
// text runs and the native file.
//
// The record (DocRecord::fonts) owns its entries. The core reaches the list
// through the four font services of the document's host record: create or
// find (DocFontAdd), release (DocFontRelease), find by number (DocFontFind)
// and number of (DocFontNumber); GFontNew with no description takes the
// document's default font (host.default_font). Entries made on demand
// (DocFontAdd) are freed when their last user lets go; entries made directly
// (DocFontCreate, such as the default font) stay until the document goes.
// A font entry is the core's GFont record; the core's GFontDropCache drops
// an entry's width tables and device fonts.
#ifndef WORDPROC_APP_DOC_FONTS_H_
#define WORDPROC_APP_DOC_FONTS_H_

#include <cstdint>

#include "core/gfont.h"
#include "wordproc/doc/doc_record.h"

// Font numbers run from 1 to 255; the numbered count is guarded at 256.
inline constexpr int32_t kFontNumberMax = 255;
inline constexpr int32_t kFontNumberedLimit = 256;

// Makes the list empty and installs the four font services in the record's
// host part.
void DocFontListInit(DocRecord* record);

// The services (callbacks of the host record).
// The first entry matching the description with one more use, or a new
// deletable entry; null when the list is full or memory runs out.
GFont* DocFontAdd(const GFontSpec* spec, int32_t wanted, GHostRecord* host);
// One use less; a deletable entry left without users is freed.
void DocFontRelease(GFont* font, GHostRecord* host);
// The entry with that number (1-255), or null.
GFont* DocFontFind(int32_t number, GHostRecord* host);
// The entry's number when it is in this document's list, else 0.
int32_t DocFontNumber(GFont* font, GHostRecord* host);

// The first entry whose face equals the description's ignoring case and whose
// size, angle, spacing and scale are equal; null when none.
GFont* DocFontMatch(const GFontSpec* spec, DocRecord* record);
// A new permanent entry with one use: the wanted number (0 means 1) or the
// next higher free one; unnumbered (0) when the description has an angle.
// Null when the list holds 256 numbered entries, no number up to 255 is free,
// or memory runs out.
GFont* DocFontCreate(const GFontSpec* spec, int32_t wanted, DocRecord* record);
GFont* DocFontRef(int32_t number, DocRecord* record);
void DocFontAddRef(GFont* font);
// Unlinks and frees an entry; DocFontFree frees an unlinked one.
void DocFontRemove(GFont* font, DocRecord* record);
void DocFontFree(GFont* font, DocRecord* record);
// Drops the cached drawing data of every entry (after a zoom, device or
// layout change); entries and numbers stay.
void DocFontsRefresh(DocRecord* record);
// Frees every deletable entry whose use count is 0 or less.
void DocFontsPurge(DocRecord* record);
// Frees every entry (document teardown).
void DocFontsFreeAll(DocRecord* record);
// The size word of the font's description, and its line height (height plus
// external leading) and ascent, internal units.
void DocFontGetMetrics(void* ignored, GFont* font, int32_t* size, int32_t* line_height, int32_t* ascent);

#endif  // WORDPROC_APP_DOC_FONTS_H_
