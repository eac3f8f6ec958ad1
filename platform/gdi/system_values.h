// Fixed values of the platform that the system's drawing asks for: the
// system colours and the ruler font. They are the same on every machine, so
// a drawing is the same everywhere.
#ifndef PLATFORM_GDI_SYSTEM_VALUES_H_
#define PLATFORM_GDI_SYSTEM_VALUES_H_

#include "platform/gdi/font.h"
#include "platform/gdi/types.h"

namespace gdi {

enum class SystemColour {
  kAppWorkspace,    // behind the pages of a document window
  kInactiveBorder,  // ruler backgrounds, guide lines
  kHighlight,       // selected items
  kHighlightText,
  kButtonFace,  // dialogs and controls
  kWindow,      // the background of lists and fields
  kWindowText,
};

Colour GetSysColour(SystemColour which);

// The ruler font: "Arial" 6 points (through the face map) for a context of
// `dpi` pixels per inch in the text mapping. Made once per resolution and
// kept for the process; null only when no font can be made.
const Font* RulerFont(int dpi);

}  // namespace gdi

#endif  // PLATFORM_GDI_SYSTEM_VALUES_H_
