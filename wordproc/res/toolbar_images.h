// The tool bars' button images: bitmap 138 holds the images of the Standard
// and Formatting bars' commands, bitmap 139 those of the Drawing bar, each a
// strip of 16 x 15 images side by side. The button map gives each command
// its bitmap and its place in the strip.
#ifndef WORDPROC_RES_TOOLBAR_IMAGES_H_
#define WORDPROC_RES_TOOLBAR_IMAGES_H_

#include <memory>

#include "platform/gdi/bitmap.h"

namespace scrivane::res {

inline constexpr int kToolbarBitmap = 138;
inline constexpr int kDrawingBitmap = 139;
inline constexpr int kButtonWidth = 16;
inline constexpr int kButtonHeight = 15;

// Bitmap 134: the font list's marks, 16 x 15 each on white: a device font
// at x 0, an outline (TrueType) face at x 16.
inline constexpr int kFontKindBitmap = 134;
inline constexpr int kFontKindDeviceX = 0;
inline constexpr int kFontKindTrueTypeX = 16;
std::unique_ptr<gdi::Bitmap> FontKindBitmap();

// The strip of bitmap `id` (138 or 139); null for another id.
std::unique_ptr<gdi::Bitmap> ToolbarBitmap(int id);
// The bitmap and image index of a command's button; false when no button
// image shows the command.
bool ToolbarImageOf(unsigned command, int* bitmap, int* index);

}  // namespace scrivane::res

#endif  // WORDPROC_RES_TOOLBAR_IMAGES_H_
