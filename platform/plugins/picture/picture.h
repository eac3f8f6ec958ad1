// The picture object type of the picture plug-in: a picture file placed on
// a page, drawn stretched over its position with a border, stored in the
// document (link kind 0) or read again from its file (kinds 1 and 2), and
// the command that places one.
//
// A picture's pixels sit in its 'LINK' attribute (slot 12), which owns them;
// the file's bytes as read sit in the private data, so that a picture can be
// embedded unchanged whatever its link kind was.
#ifndef PLATFORM_PLUGINS_PICTURE_PICTURE_H_
#define PLATFORM_PLUGINS_PICTURE_PICTURE_H_

#include <cstdint>
#include <span>
#include <string>

#include "core/definitions.h"
#include "core/grect.h"
#include "core/objects.h"

namespace picture {

inline constexpr uint32_t kPicture = KROFourCC("PICT");

// Slots beyond the common six (border style, colour and thickness are the
// core's slots 6-8).
inline constexpr int32_t kKeepProportionsSlot = 9;  // one byte, 0 or 1
inline constexpr int32_t kLinkSlot = 12;            // 'LINK'
inline constexpr int32_t kSummarySlot = 13;         // 'STRG'

// Link kinds of the 'LINK' value.
inline constexpr int32_t kLinkNone = 0;
inline constexpr int32_t kLinkCool = 1;
inline constexpr int32_t kLinkHot = 2;

// Resolution taken for a file that gives none, pixels per inch.
inline constexpr double kDefaultPpi = 96.0;
// Internal units per inch.
inline constexpr int32_t kUnitsPerInch = 72000;

// The private data. `bytes` is the file as read (core memory, or null),
// `format` its imaging::PictureFormat number.
struct PictureData {
  uint8_t* bytes;
  uint32_t size;
  int32_t format;
  int32_t x_ppi_x100;  // the file's resolution x 100; 0 none
  int32_t y_ppi_x100;
  int32_t bits;       // the file's bits per pixel
  int32_t link_kind;  // the kind last seen (to follow a change of slot 12)
};

inline PictureData* Data(const Object* o) { return static_cast<PictureData*>(o->data); }

// Decodes `bytes` and makes them the picture's: pixels, file bytes, format,
// summary and, with `path`, the link's file name. 0, or 1 with the error
// text set (the picture keeps what it had).
int32_t PictureSetFile(Object* o, std::span<const uint8_t> bytes, const char* path);
// Reads a picture file and sets it as above. 0, or 1 with the error set.
int32_t PictureReadFile(Object* o, const char* path);
// Reads the file the picture links to again, the link's name kept as it
// is written; a relative name is taken in the folder of the document's
// file (`document` is the world being read). 0, or 1 with the error set.
int32_t PictureReadLink(Object* o, void* document);
// The picture's natural size in internal units (from its resolution),
// {0, 0} without pixels.
GPoint PictureNaturalSize(const Object* o);
// The link kind in slot 12 (0 when out of range).
int32_t PictureLinkKind(const Object* o);
// Whether the picture has pixels to draw.
bool PictureHasPixels(const Object* o);

// The message function of 'PICT'.
int32_t PictureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// The message function of the "PlacePicture" command (self: the document).
int32_t PlacePictureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace picture

// Registers the picture type and the "PlacePicture" command; 0 or the
// error, with nothing left registered. Unregisters them again.
int32_t PictureRegister();
void PictureUnregister();

#endif  // PLATFORM_PLUGINS_PICTURE_PICTURE_H_
